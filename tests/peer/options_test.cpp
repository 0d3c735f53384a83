// The peer's command line: every setting read into its option, bad values refused.
#include "peer/peer_options.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

namespace rvi_t_options_test { // own names: the test programs are unity builds

namespace {

using namespace rvi::peer;

// Puts a program name in front, because the parser expects arguments laid out as main gets them.
// The vector is taken by value, so a caller's table row is not changed by the insert. No null
// pointer follows the last argument, so the parser has to go by the count.
int32_t parse(std::vector<const char*> args, peer_options* o, std::string* err)
{
    args.insert(args.begin(), "rvi_peer");
    return peer_options_parse((int)args.size(), args.data(), o, err);
}

// All settings go through one call, so they must also be valid together: --digest needs --cipher,
// --replay-setup needs --replay, and --no-tcp needs another listener. Repeated options such as
// --user and --fault add entries in the order given.
TEST(PeerOptions, ReadsEverySetting)
{
    peer_options o;
    std::string err;
    ASSERT_EQ(parse({"--port",
                     "6236",
                     "--unix",
                     "/tmp/p.sock",
                     "--db",
                     "/tmp/p.db",
                     "--user",
                     "A:b:c",
                     "--user",
                     "B:",
                     "--mode",
                     "2",
                     "--status",
                     "3",
                     "--level",
                     "8",
                     "--code-page",
                     "0",
                     "--compress",
                     "2:snappy",
                     "--crc",
                     "1",
                     "--cipher",
                     "514",
                     "--digest",
                     "2304",
                     "--msg-kib",
                     "8",
                     "--allow-plain-login",
                     "--stmt-timeout",
                     "50",
                     "--max-result",
                     "1000",
                     "--max-value",
                     "99",
                     "--max-request",
                     "4096",
                     "--io-timeout",
                     "7",
                     "--idle-timeout",
                     "9",
                     "--busy-timeout",
                     "11",
                     "--fault",
                     "close@4",
                     "--fault",
                     "neg-length@5",
                     "--long-values",
                     "--replay-setup",
                     "create table r(x)",
                     "--replay",
                     "select x from r",
                     "--no-tcp",
                     "--udp-port",
                     "6238",
                     "--standby",
                     "[::1]:6237",
                     "--demoted",
                     "--not-control-node",
                     "--log-entries",
                     "16",
                     "--die-with-parent"},
                    &o, &err),
              0)
        << err;
    // The TCP port is stored even though --no-tcp switches that listener off; the two options do
    // not affect each other.
    EXPECT_EQ(o.port, 6236);
    EXPECT_FALSE(o.tcp);
    EXPECT_TRUE(o.udp) << "--udp-port takes UDP connections";
    EXPECT_EQ(o.udp_port, 6238);
    EXPECT_EQ(o.unix_path, "/tmp/p.sock");
    EXPECT_EQ(o.db, "/tmp/p.db");
    ASSERT_EQ(o.users.size(), 2u);
    EXPECT_EQ(o.users[0].name, "A");
    EXPECT_EQ(o.users[0].password, "b:c") << "the password is everything after the first colon";
    // A trailing colon gives an empty password, which is accepted; an empty name before the colon
    // is not, as the refusal table shows.
    EXPECT_EQ(o.users[1].password, "");
    EXPECT_EQ(o.server_mode, 2);
    EXPECT_EQ(o.server_status, 3);
    EXPECT_EQ(o.level, 8);
    EXPECT_EQ(o.cp_selector, 0);
    // One argument fills two options: "2:snappy" is split at the colon into mode 2 and an
    // algorithm name, which is stored as the number 1.
    EXPECT_EQ(o.cpr_mode, 2);
    EXPECT_EQ(o.cpr_algo, 1);
    EXPECT_EQ(o.crc_mode, 1);
    EXPECT_EQ(o.cipher_id, 514);
    EXPECT_EQ(o.digest_id, 2304);
    EXPECT_EQ(o.msg_kib, 8);
    EXPECT_TRUE(o.allow_plain_login);
    EXPECT_EQ(o.stmt_timeout_ms, 50u);
    EXPECT_EQ(o.max_result_bytes, 1000u);
    EXPECT_EQ(o.max_value_bytes, 99u);
    EXPECT_EQ(o.max_request_bytes, 4096u);
    EXPECT_EQ(o.io_timeout_ms, 7u);
    EXPECT_EQ(o.idle_timeout_ms, 9u);
    EXPECT_EQ(o.busy_ms, 11u);
    ASSERT_EQ(o.faults.size(), 2u);
    // A fault is written as name@request: "close@4" gives the kind close_conn, and the number
    // after the @ goes to the field at.
    EXPECT_EQ(o.faults[0].kind, peer_fault::close_conn);
    EXPECT_EQ(o.faults[1].kind, peer_fault::neg_length);
    EXPECT_EQ(o.faults[1].at, 5u);
    EXPECT_TRUE(o.long_values);
    EXPECT_EQ(o.replay_setup, "create table r(x)");
    EXPECT_EQ(o.replay_sql, "select x from r");
    EXPECT_TRUE(o.die_with_parent);
    // The host contains colons itself. The brackets stay part of the stored host, and the port is
    // what follows the colon after them.
    EXPECT_EQ(o.standby_host, "[::1]");
    EXPECT_EQ(o.standby_port, 6237);
    EXPECT_EQ(o.demoted, 1);
    EXPECT_EQ(o.ctrl_node, 0);
    EXPECT_EQ(o.log_entries, 16u);
    EXPECT_EQ(peer_options().log_entries, 4096u) << "the default keeps a few thousand requests";
}

// The refusal table rejects --no-tcp on its own for want of a listener; adding --udp is enough to
// make it valid, even without a port.
TEST(PeerOptions, UdpAloneIsAListener)
{
    peer_options o;
    std::string err;
    ASSERT_EQ(parse({"--user", "a:b", "--no-tcp", "--udp"}, &o, &err), 0) << err;
    EXPECT_FALSE(o.tcp);
    EXPECT_TRUE(o.udp);
    EXPECT_EQ(o.udp_port, 0) << "a free port";
}

// Only the first colon separates the mode from the directory, so "2:rel:dir" gives mode 2 and the
// directory "rel:dir".
TEST(PeerOptions, ReadsTheTlsSetting)
{
    struct Row {
        const char* value;
        uint8_t mode;
        const char* dir;
    } rows[] = {{"1:/c/server", 1, "/c/server"}, {"2:rel:dir", 2, "rel:dir"}};
    for (const Row& r : rows) {
        peer_options o;
        std::string err;
        ASSERT_EQ(parse({"--user", "a:b", "--tls", r.value}, &o, &err), 0) << r.value << ": " << err;
        EXPECT_EQ(o.tls_mode, r.mode) << r.value;
        EXPECT_EQ(o.tls_dir, r.dir) << r.value;
    }
    // Mode 0 stands for no TLS in the option, but it cannot be asked for: "0:/c" is among the
    // refused values.
    EXPECT_EQ(peer_options().tls_mode, 0) << "no TLS by default";
}

// TLCP (mode 3) takes the two key passwords from a file, one a line; without them, or with a
// file that lacks one, the setting is refused.
TEST(PeerOptions, ReadsTheTlcpSetting)
{
    std::string tmpl = rvi_test::make_temp_dir("tlcp_keys") + "/keysXXXXXX";
    // mkstemp writes the final name into the string's own buffer. The pointer stays valid only
    // while the string is neither changed nor destroyed, which is why tmpl lives to the end of the
    // test.
    char* path = tmpl.data();
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Both passwords contain a space, which shows that a line is taken whole, without its newline,
    // and not cut at the first blank.
    const std::string both = "sign pw\nenc pw\n";
    ASSERT_EQ(write(fd, both.data(), both.size()), (ssize_t)both.size());
    close(fd);
    peer_options o;
    std::string err;
    ASSERT_EQ(parse({"--user", "a:b", "--tls", "3:/c/gm", "--tlcp-keys", path}, &o, &err), 0) << err;
    EXPECT_EQ(o.tls_mode, 3);
    EXPECT_EQ(o.tls_dir, "/c/gm");
    EXPECT_EQ(o.tlcp_sign_pwd, "sign pw");
    EXPECT_EQ(o.tlcp_enc_pwd, "enc pw");

    peer_options no_keys;
    EXPECT_EQ(parse({"--user", "a:b", "--tls", "3:/c/gm"}, &no_keys, &err), -1) << "mode 3 without passwords";
    // The message has to name the option that is missing, so that the user can tell what to add.
    EXPECT_NE(err.find("--tlcp-keys"), std::string::npos) << err;
    // The three texts lack the second password, the first one and both. In the second text the
    // first line is empty, which counts as missing; the parser does not move on to the next line.
    for (const std::string& text : {std::string("sign pw\n"), std::string("\nenc pw\n"), std::string()}) {
        // Opening with "w" empties the file first, so nothing of the longer earlier content is
        // left behind the new text.
        FILE* f = fopen(path, "w");
        ASSERT_NE(f, nullptr);
        fputs(text.c_str(), f);
        fclose(f);
        peer_options p;
        EXPECT_EQ(parse({"--user", "a:b", "--tls", "3:/c/gm", "--tlcp-keys", path}, &p, &err), -1) << text;
    }
    unlink(path);
    // A key file that cannot be opened is refused like an incomplete one.
    peer_options missing;
    EXPECT_EQ(parse({"--user", "a:b", "--tls", "3:/c/gm", "--tlcp-keys", "/nonexistent/keys"}, &missing, &err),
              -1);
}

// Level 10 and message size 0 sit at the edge of what is accepted, as 11 and -1 are in the refusal
// table. The faults with LOB and array kinds are given here without an argument.
TEST(PeerOptions, ReadsTheLobSettings)
{
    peer_options o;
    std::string err;
    ASSERT_EQ(
        parse({"--user",        "a:b",         "--level",   "10",           "--msg-kib",   "0",
               "--lob-columns", "--lob-inrow", "50",        "--lob-kind4",  "--lob-fmt",   "0",
               "--lob-len64",   "0",           "--max-lob", "1000",         "--bfile-dir", "DOCS=/tmp/docs",
               "--bfile-dir",   "X=/a=b",      "--fault",   "long-piece@3", "--fault",     "lob-len@4",
               "--fault",       "arr-count@5"},
              &o, &err),
        0)
        << err;
    EXPECT_EQ(o.level, 10);
    EXPECT_EQ(o.msg_kib, 0) << "0: the client does no LOB prefetch";
    EXPECT_TRUE(o.lob_columns);
    EXPECT_EQ(o.lob_inrow, 50u);
    EXPECT_TRUE(o.lob_kind4);
    EXPECT_EQ(o.lob_fmt, 0);
    EXPECT_EQ(o.lob_len64, 0);
    EXPECT_EQ(o.max_lob_bytes, 1000u);
    ASSERT_EQ(o.bfile_dirs.size(), 2u);
    EXPECT_EQ(o.bfile_dirs[0].first, "DOCS");
    // The directory is everything after the first '=', so a path may contain that character:
    // "X=/a=b" gives the alias X and the path "/a=b".
    EXPECT_EQ(o.bfile_dirs[0].second, "/tmp/docs");
    EXPECT_EQ(o.bfile_dirs[1].second, "/a=b") << "the alias ends at the first '='";
    ASSERT_EQ(o.faults.size(), 3u);
    EXPECT_EQ(o.faults[0].kind, peer_fault::long_piece);
    EXPECT_EQ(o.faults[1].kind, peer_fault::lob_len);
    EXPECT_EQ(o.faults[2].kind, peer_fault::arr_count);
    // An untouched options object shows the defaults. They differ from what was parsed above, so
    // the checks there cannot pass on values the parser left alone.
    peer_options d;
    EXPECT_FALSE(d.lob_columns) << "off by default: BLOB and TEXT columns keep their plain types";
    EXPECT_EQ(d.lob_fmt, 1);
    EXPECT_EQ(d.lob_len64, 1);
}

// Two options have an optional second part here: --attach takes a name with or without a file, and
// the opt-fail fault takes a request number with or without a code.
TEST(PeerOptions, ReadsTheResultSettings)
{
    peer_options o;
    std::string err;
    ASSERT_EQ(parse({"--user", "a:b", "--result-form", "2", "--batch-zlib", "--updatable", "--exec-opt",
                     "--cache-section", "--attach", "S", "--attach", "T_2=/tmp/t.db", "--fault", "opt-fail@3",
                     "--fault", "opt-fail@4:-3934", "--batch-rowid", "--fault", "blk-len@6",
                     "--column-params"},
                    &o, &err),
              0)
        << err;
    EXPECT_EQ(o.result_form, 2);
    EXPECT_TRUE(o.batch_zlib);
    EXPECT_TRUE(o.batch_rowid);
    EXPECT_TRUE(o.updatable);
    EXPECT_TRUE(o.exec_opt);
    EXPECT_TRUE(o.cache_section);
    EXPECT_TRUE(o.column_params);
    EXPECT_FALSE(peer_options().column_params) << "markers are VARCHAR by default";
    ASSERT_EQ(o.attach.size(), 2u);
    EXPECT_EQ(o.attach[0].first, "S");
    // An empty file name means an in-memory schema and comes only from leaving out the '='.
    // Writing "S=" is refused, so a forgotten path does not silently become a schema in memory.
    EXPECT_EQ(o.attach[0].second, "") << "in memory";
    EXPECT_EQ(o.attach[1].second, "/tmp/t.db");
    ASSERT_EQ(o.faults.size(), 3u);
    EXPECT_EQ(o.faults[0].kind, peer_fault::opt_fail);
    EXPECT_EQ(o.faults[0].code, -6821) << "the default code";
    // The code follows a colon after the request number: "opt-fail@4:-3934" fails with -3934. It
    // has to be negative, and 5 is refused below.
    EXPECT_EQ(o.faults[1].code, -3934);
    EXPECT_EQ(o.faults[2].kind, peer_fault::blk_len);
    EXPECT_EQ(o.faults[2].at, 6u);
}

// Apart from the first three rows, which are about the user itself, each row starts with a valid
// --user, so a refusal must come from the setting under test and not from a missing user.
TEST(PeerOptions, RefusesBadValues)
{
    struct Row {
        // Several values lie just past a limit: 65536 is one more than a 16-bit port can hold, and
        // 16777217 is 2^24 + 1. Others are valid alone and fail only in combination, such as a
        // digest without a cipher or TLS with TCP switched off.
        std::vector<const char*> args;
        const char* why;
    } rows[] = {
        {{}, "no user"},
        {{"--user", "nopassword"}, "user without a colon"},
        {{"--user", ":pw"}, "empty user name"},
        {{"--user", "a:b", "--port", "65536"}, "port out of range"},
        {{"--user", "a:b", "--mode", "3"}, "mode 3"},
        {{"--user", "a:b", "--status", "2"}, "status 2"},
        {{"--user", "a:b", "--level", "0"}, "level 0"},
        {{"--user", "a:b", "--compress", "1:lz4"}, "unknown algorithm"},
        {{"--user", "a:b", "--crc", "3"}, "CRC mode 3"},
        {{"--user", "a:b", "--digest", "2304"}, "digest without cipher"},
        {{"--user", "a:b", "--no-tcp"}, "no listener"},
        {{"--user", "a:b", "--udp-port", "65536"}, "UDP port out of range"},
        {{"--user", "a:b", "--msg-kib", "-1"}, "negative message size"},
        {{"--user", "a:b", "--level", "11"}, "level 11"},
        {{"--user", "a:b", "--lob-fmt", "2"}, "descriptor form 2"},
        {{"--user", "a:b", "--lob-len64", "8"}, "LOB length flag 8"},
        {{"--user", "a:b", "--lob-inrow", "40000"}, "in-row LOBs above 32,000 bytes"},
        {{"--user", "a:b", "--bfile-dir", "DOCS"}, "an alias without its directory"},
        {{"--user", "a:b", "--bfile-dir", "=/tmp"}, "a directory without its alias"},
        {{"--user", "a:b", "--bfile-dir", "A:B=/tmp"}, "an alias with a colon"},
        {{"--user", "a:b", "--fault", "arr-count@2:1"}, "arr-count takes no argument"},
        {{"--user", "a:b", "--result-form", "3"}, "result form 3"},
        {{"--user", "a:b", "--attach", "a-b"}, "a schema name with '-'"},
        {{"--user", "a:b", "--attach", "S="}, "a schema with an empty file"},
        {{"--user", "a:b", "--db", "/tmp/x.db", "--attach", "S"}, "an in-memory schema beside a database file"},
        {{"--user", "a:b", "--fault", "opt-fail@2:5"}, "opt-fail code must be negative"},
        {{"--user", "a:b", "--port"}, "missing value"},
        {{"--user", "a:b", "--bogus", "1"}, "unknown option"},
        {{"--user", "a:b", "--fault", "close@0"}, "fault at request 0"},
        {{"--user", "a:b", "--replay-setup", "create table r(x)"}, "a replay setup without its query"},
        {{"--user", "a:b", "--replay"}, "replay without its query"},
        {{"--user", "a:b", "--standby", "host"}, "standby without a port"},
        {{"--user", "a:b", "--standby", "host:0"}, "standby port 0"},
        {{"--user", "a:b", "--log-entries", "-1"}, "a negative log size"},
        {{"--user", "a:b", "--log-entries", "16777217"}, "a log above 2^24 entries"},
        {{"--user", "a:b", "--tls", "4:/c"}, "TLS mode 4"},
        {{"--user", "a:b", "--tls", "0:/c"}, "TLS mode 0"},
        {{"--user", "a:b", "--tls", "1"}, "TLS without a directory"},
        {{"--user", "a:b", "--tls", "1:"}, "TLS with an empty directory"},
        {{"--user", "a:b", "--no-tcp", "--udp", "--tls", "1:/c"}, "TLS without TCP"},
    };
    for (const Row& r : rows) {
        // Options and message are new for each row, so a value or text left by an earlier row
        // cannot affect the result. The message must be filled in as well, since the return value
        // does not say what was wrong.
        peer_options o;
        std::string err;
        EXPECT_EQ(parse(r.args, &o, &err), -1) << r.why;
        EXPECT_FALSE(err.empty()) << r.why;
    }
}

// A column is written table.column=key:master and a key id=cipher:hex. The two are tied by the key
// id, 7 in this example.
TEST(PeerOptions, ReadsTheColumnEncryptionSettings)
{
    peer_options o;
    std::string err;
    ASSERT_EQ(parse({"--user", "a:b", "--fe-column", "t.v=7:mk1", "--fe-key", "7=2050:0xA1B2", "--fe-key",
                     "-3=2052:0x"},
                    &o, &err),
              0)
        << err;
    ASSERT_EQ(o.fe_columns.size(), 1u);
    EXPECT_EQ(o.fe_columns[0].table, "t");
    EXPECT_EQ(o.fe_columns[0].column, "v");
    EXPECT_EQ(o.fe_columns[0].key_id, 7);
    EXPECT_EQ(o.fe_columns[0].master, "mk1");
    ASSERT_EQ(o.fe_keys.size(), 2u);
    EXPECT_EQ(o.fe_keys[0].key_id, 7);
    EXPECT_EQ(o.fe_keys[0].cipher_id, 2050);
    // The wrapped key is kept as the text given, including the 0x prefix; parsing does not turn it
    // into bytes.
    EXPECT_EQ(o.fe_keys[0].wrapped_hex, "0xA1B2");
    // Key ids may be negative, and "0x" with no digits after it is accepted as a wrapped key.
    EXPECT_EQ(o.fe_keys[1].key_id, -3);
    // In order: no column name, a key id that is not a number, an empty master key name and an
    // empty table name.
    for (const char* bad : {"t=7:mk", "t.v=x:mk", "t.v=7:", ".v=7:mk"}) {
        peer_options p;
        EXPECT_NE(parse({"--user", "a:b", "--fe-column", bad}, &p, &err), 0) << bad;
    }
    // In order: no '=' between key id and cipher, an empty cipher id, and a key id that is not a
    // number.
    for (const char* bad : {"7:0x", "7=:0x", "a=1:0x"}) {
        peer_options p;
        EXPECT_NE(parse({"--user", "a:b", "--fe-key", bad}, &p, &err), 0) << bad;
    }
}

} // namespace

}  // namespace rvi_t_options_test
