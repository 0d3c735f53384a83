// The peer's answers against bytes worked out by hand from the message layouts, and its request
// reader against well-formed and malformed requests.
#include "peer/peer_answer.h"
#include "peer/peer_request.h"

#include "peer_client.h"

#include <gtest/gtest.h>

namespace rvi_t_wire_test { // own names: the test programs are unity builds

namespace {

using namespace rvi::peer;
using peertest::body_of;
using peertest::Bytes;
using peertest::concat;
using peertest::hex;
using peertest::zeros;

// The 64 bytes run from 0x10 to 0x4F and are all different, so a key that is shifted, reordered or
// cut short in a message cannot compare equal by accident.
Bytes pub_pattern()
{
    Bytes k(64);
    for (int i = 0; i < 64; ++i)
        k[i] = (uint8_t)(0x10 + i);
    return k;
}

TEST(PeerAnswer, AcceptedStartupIsByteExact)
{
    Bytes pub = pub_pattern();
    peer_startup_ans a;
    a.version = "V8.1.3.100-peer";
    // The answer takes the key as a pointer without a length. The 64 shows up in the expected
    // bytes as the length field 40000000, so the buffer behind the pointer must hold 64 bytes and
    // stay alive until the answer is built.
    a.dh_pub = pub.data();
    wire_buf b;
    ans_startup_ok(b, -1, a);
    // Numbers are little-endian. The header opens with the statement id (-1 is FFFFFFFF), the
    // 16-bit command at offset 4 (E400 is 228), the body length at 6 (67000000 is 103) and the
    // result code at 10.
    Bytes want = concat({hex("FFFFFFFF E400 67000000 00000000 0000 0000 00 00"), // 0..19
                         hex("00000000 00000000 01000000 00000000 00000000"),    // 20..39: selector 1 at 28
                         hex("01 00 00 00 00 00 00 00 0900"),                    // 40: DH mode 1; 48: level 9
                         zeros(14),                                              // 50..63
                         zeros(16),                                              // empty error block
                         hex("0F000000"), peertest::text_bytes("V8.1.3.100-peer"), hex("40000000"), pub});
    // The body is 16 bytes of empty error block, 4 + 15 for the version text and 4 + 64 for the
    // key, which makes 103. This must agree with the length written by hand in the header above.
    ASSERT_EQ(want.size(), 64u + 103u);
    EXPECT_EQ(b, want);
}

TEST(PeerAnswer, RefusedStartupCarriesCodeAndText)
{
    wire_buf b;
    ans_startup_refused(b, -1, -2108, "no");
    // -2108 is 0xFFFFF7C4, stored as C4F7FFFF. The body length 0x12 is 18: three empty names of
    // four length bytes each, the text's own length field and the two bytes of "no".
    Bytes want = concat(
        {hex("FFFFFFFF BB00 12000000 C4F7FFFF 0000 0000 00 00"), zeros(44), zeros(12), hex("02000000 6E6F")});
    EXPECT_EQ(b, want);
}

TEST(PeerAnswer, LoginErrorIsByteExact)
{
    wire_buf b;
    // The body length 0x2D is 45, from 12 bytes of empty names, 4 of text length and 29 of text.
    // The text comes from peer_err_text, so rewording it there changes both the bytes and the
    // lengths expected here.
    ans_error(b, -1, cmd_login, 0, err_login, peer_err_text(err_login));
    // -2106 = FFFFF7C6; body = three empty names and the 29-byte text.
    Bytes want = concat({hex("FFFFFFFF 0100 2D000000 C6F7FFFF 0000 0000 00 00"), zeros(44), zeros(12),
                         hex("1D000000"), peertest::text_bytes("Invalid user name or password")});
    EXPECT_EQ(b, want);
}

TEST(PeerAnswer, LoginAnswerByLevel)
{
    peer_login_ans a;
    a.isolation = 3;
    a.mode = 1;
    a.status = 5;
    a.server_name = "rvi_peer";
    a.catalog = "main";
    a.effective_user = "SYSDBA";
    // Despite its name, this part of the body is the same at all three levels tested. The level
    // decides only what follows it, which is why each row adds its own extra bytes.
    Bytes tail9 = concat({zeros(16), hex("08000000"), peertest::text_bytes("rvi_peer"), zeros(4), zeros(24),
                          hex("04000000"), peertest::text_bytes("main"), zeros(8), hex("01 0000000000"),
                          hex("06"), peertest::text_bytes("SYSDBA")});
    // The common part is 85 bytes, so the bodies come to 98 bytes at level 9, 86 at level 8 and 85
    // at level 3. The levels sit on both sides of the two limits, above 8 and above 3.
    struct Row {
        uint16_t level;
        Bytes extra;
        const char* why;
    } rows[] = {
        {9, concat({hex("00"), zeros(12)}), "server byte and the ROWID layout"},
        {8, hex("00"), "server byte only: level not above 8"},
        {3, Bytes(), "neither: level not above 3"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        a.level = r.level;
        wire_buf b;
        ans_login_ok(b, -1, 1, a);
        Bytes body = concat({tail9, r.extra});
        Bytes h = concat({hex("FFFFFFFF 0100"), zeros(4), zeros(4), hex("0100"), zeros(48)});
        // The body length is the one header field that differs between the rows. The offsets
        // patched below are odd in places, because the header is packed without alignment.
        peertest::p32(h, 6, (uint32_t)body.size());
        peertest::p32(h, 29, 3);  // isolation echoed
        peertest::p16(h, 35, 1);  // server mode
        peertest::p16(h, 37, 5);  // server status
        peertest::p32(h, 44, 64); // default message size, KiB
        h[43] = 1;                // LOB descriptors with the row information
        h[50] = 1;                // control node
        h[51] = 1;                // 8-byte LOB lengths
        // Comparing hex text instead of byte vectors makes a failure print both messages in a form
        // that can be lined up with the layout.
        EXPECT_EQ(peertest::hexs(b), peertest::hexs(concat({h, body})));
    }
}

TEST(PeerAnswer, DescriptionIsByteExact)
{
    peer_desc d;
    d.name = "ID";
    d.table = "T";
    d.schema = "main";
    wire_buf b;
    ans_desc(b, d);
    // Only the three names are set, so type 2, the 8188 (FC1F0000) and the type name VARCHAR come
    // from the defaults of peer_desc. The last four 16-bit numbers are the lengths 2, 7, 1 and 4,
    // and the texts follow in that order with no separators.
    Bytes want = concat({hex("02000000 FC1F0000 00000000 01000000 0000 0000 0000 0000 0200 0700 0100 0400"),
                         peertest::text_bytes("IDVARCHARTmain")});
    EXPECT_EQ(b, want);
    // Names longer than the client keeps are cut at 128 bytes, never inside a UTF-8 sequence.
    d.name = std::string(127, 'a') + "\xC3\xA9";
    // ans_desc adds to the buffer so that descriptions can follow each other, so it has to be
    // emptied before the second one is checked at fixed offsets.
    b.clear();
    ans_desc(b, d);
    // The name is 127 letters plus a two-byte character, 129 bytes in all. A plain cut at 128
    // would keep C3 without its A9, so the whole character goes and 127 remain. Offset 24 holds
    // the name length, the first of the four lengths.
    EXPECT_EQ(peertest::g16(b, 24), 127u);
}

TEST(PeerAnswer, RowRecordsByLevel)
{
    const uint8_t v42[] = {'4', '2'};
    const uint8_t vab[] = {'a', 'b'};
    peer_value vals[3];
    vals[0] = peer_value{v42, 2, false};
    // A default-constructed value is the null case. It is written as the marker FEFF (-2) in place
    // of a length and has no bytes after it.
    vals[1] = peer_value{};
    vals[2] = peer_value{vab, 2, false};
    wire_buf b;
    ans_row(b, 9, 1, vals, 3);
    // The record is its total length, a 12-byte rowid with the high byte first, one 16-bit offset
    // per column, then the values. The head takes 2 + 12 + 6 = 20 bytes, so the values start at
    // 20, 24 and 26 and the record ends at 30 (1E00).
    EXPECT_EQ(b, hex("1E00 000000000000000000000001 1400 1800 1A00 0200 3432 FEFF 0200 6162"));
    b.clear();
    ans_row(b, 8, 0x0102, vals, 3);
    // At level 8 the rowid shrinks to 8 bytes and is little-endian, so 0x0102 becomes 0201. The
    // offsets each drop by 4, to 16, 20 and 22, and the total falls to 26 (1A00).
    EXPECT_EQ(b, hex("1A00 0201000000000000 1000 1400 1600 0200 3432 FEFF 0200 6162"));
}

TEST(PeerAnswer, LongRecordHasLengthZeroAndWideValueHead)
{
    std::string big(70000, 'x');
    const uint8_t vab[] = {'a', 'b'};
    peer_value vals[2];
    vals[0] = peer_value{reinterpret_cast<const uint8_t*>(big.data()), 70000, false};
    vals[1] = peer_value{vab, 2, false};
    wire_buf b;
    ans_row(b, 9, 7, vals, 2);
    // The sum is the record length, the rowid, two column offsets, the wide head of the first
    // value (FFFF and a 32-bit length), its 70000 bytes, and the short second value. The result,
    // 70028, does not fit the 16-bit record length, which is therefore sent as zero.
    ASSERT_EQ(b.size(), 2u + 12 + 4 + 6 + 70000 + 4);
    // The first value starts at 2 + 12 + 4 = 18 (1200). The second would start at 70024, beyond 16
    // bits, so its offset is zero as well and a reader has to reach it by walking over the first
    // value.
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 24),
              hex("0000 000000000000000000000007 1200 0000 FFFF 70110100")); // 70000 = 0x11170
    EXPECT_EQ(Bytes(b.end() - 4, b.end()), hex("0200 6162"));
}

TEST(PeerAnswer, ExecuteAnswerFixedPart)
{
    peer_exec_ans q;
    q.stmt_code = sc_query;
    q.ncols = 2;
    q.row_count = 10000;
    q.rows_in_msg = 300;
    q.exec_id = 7;
    wire_buf b;
    ans_exec_begin(b, 5, 0, q);
    ans_end(b);
    // After the common 20 bytes come the statement code at 20, the column count at 22, the row
    // count at 24 (10000 is 0x2710), the rows in this message at 35 (300 is 0x12C) and the
    // execution id at 51.
    Bytes h = concat({hex("05000000 0500 00000000 00000000 0000 0000 00 00"),
                      hex("A000 0200 1027000000000000"), hex("0000 00 2C010000 00000000 00 FFFF"), zeros(5),
                      hex("07000000 00000000 00"), hex("00000000")});
    ASSERT_EQ(h.size(), 64u);
    EXPECT_EQ(b, h);

    // Where the inserted rowid goes depends on the level. Level 9 sends it as a 12-byte body with
    // the high byte first; level 8 puts 8 little-endian bytes in the header at 43 and sends no
    // body.
    peer_exec_ans ins;
    ins.stmt_code = sc_insert;
    ins.row_count = 1;
    ins.has_rowid = true;
    ins.rowid_row = 0x0A0B;
    ins.level = 9;
    b.clear();
    ans_exec_begin(b, 5, 0, ins);
    ans_end(b);
    ASSERT_EQ(b.size(), 64u + 12);
    EXPECT_EQ(Bytes(b.begin() + 64, b.end()), hex("000000000000 000000000A0B"));
    ins.level = 8;
    // The buffer still holds the 76 bytes of the previous answer and is not cleared. The size of
    // 64 checked below shows that ans_exec_begin starts the message over, unlike ans_row and
    // ans_desc.
    ans_exec_begin(b, 5, 0, ins);
    ans_end(b);
    ASSERT_EQ(b.size(), 64u);
    // These eight bytes cover offsets 44 and 45, which hold FFFF in the query answer above, so
    // their meaning depends on the kind of statement.
    EXPECT_EQ(Bytes(b.begin() + 43, b.begin() + 51), hex("0B0A000000000000"));
}

TEST(PeerAnswer, FetchEndCarriesTheTotal)
{
    wire_buf b;
    ans_fetch_end(b, 9, 0, 10000);
    EXPECT_EQ(peertest::rc_of(b), -7036);
    EXPECT_EQ(peertest::cmd_of(b), 7u);
    // The total sits at offset 20 here, while the execute answer has its row count at 24. The end
    // of the rows travels as an error answer, with a negative code and a text.
    EXPECT_EQ(peertest::g64(b, 20), 10000);
    EXPECT_EQ(peertest::error_text(b), "No more rows");
}

TEST(PeerAnswer, SwitchNoticeFollowsTheBody)
{
    wire_buf b;
    ans_simple(b, -1, cmd_commit, 0);
    ASSERT_TRUE(ans_add_notice(b, "127.0.0.1:5236"));
    // The header field at 16 gives the notice's position from the start of the message. This
    // commit answer has no body of its own, so the notice begins right after the 64-byte header.
    EXPECT_EQ(peertest::g16(b, 16), 64u);
    EXPECT_EQ(Bytes(b.begin() + 64, b.end()),
              concat({hex("06000000"), peertest::text_bytes("SWITCH"), hex("0E000000"),
                      peertest::text_bytes("127.0.0.1:5236")}));
    // The body length must be raised to take in the notice, here 4 + 6 + 4 + 14 = 28 bytes, or a
    // client reading by that length would stop before it.
    EXPECT_EQ(peertest::g32(b, 6), b.size() - 64);
    // At 0x8000 bytes the notice would begin at 32,768, the first position past the limit.
    wire_buf big(0x8000, 0);
    EXPECT_FALSE(ans_add_notice(big, "")) << "an offset above 32,767 does not fit the header";
}

// ---- the request reader ----

Bytes good_login()
{
    return peertest::login_req(peertest::text_bytes("SYSDBA"), peertest::text_bytes("pw"));
}

TEST(PeerRequest, ReadsWellFormedRequests)
{
    Bytes pub = pub_pattern();
    // One request object is reused for all four commands, so after each parse only the part that
    // belongs to that command is checked.
    peer_request r;
    const char* why = nullptr;
    Bytes s = peertest::startup_req(pub.data(), 2, 1);
    ASSERT_EQ(peer_request_parse(s.data(), (uint32_t)s.size(), &r, &why), 0) << why;
    EXPECT_EQ(r.cmd, cmd_startup);
    EXPECT_EQ(r.startup.cpr_wish, 2);
    EXPECT_EQ(r.startup.cpr_algo, 1);
    EXPECT_TRUE(r.startup.has_dh);
    EXPECT_EQ(Bytes(r.startup.dh_pub.p, r.startup.dh_pub.p + 64), pub);
    EXPECT_EQ(std::string((const char*)r.startup.version.p, r.startup.version.n), "8.1.3.100");

    peertest::LoginFields lf;
    lf.isolation = 3;
    lf.read_only = 1;
    Bytes l = peertest::login_req(peertest::text_bytes("SYSDBA"), peertest::text_bytes("pw"), lf);
    ASSERT_EQ(peer_request_parse(l.data(), (uint32_t)l.size(), &r, &why), 0) << why;
    EXPECT_EQ(r.login.isolation, 3);
    EXPECT_EQ(r.login.read_only, 1);
    EXPECT_EQ(std::string((const char*)r.login.user.p, r.login.user.n), "SYSDBA");
    EXPECT_EQ(std::string((const char*)r.login.host_name.p, r.login.host_name.n), "localhost");
    EXPECT_FALSE(r.login.has_token);

    Bytes p = peertest::prepare_req(4, "select 1", true, false, 99);
    ASSERT_EQ(peer_request_parse(p.data(), (uint32_t)p.size(), &r, &why), 0) << why;
    EXPECT_EQ(r.stmt_id, 4);
    EXPECT_EQ(r.prepare.exec, 1);
    EXPECT_EQ(r.prepare.autocommit, 0);
    EXPECT_EQ(r.prepare.max_rows, 99);
    EXPECT_EQ(std::string((const char*)r.prepare.sql.p, r.prepare.sql.n), "select 1");

    // First and count add up to exactly INT64_MAX, the largest pair that does not overflow, so a
    // reader that narrowed either field or rejected large sums would fail here.
    Bytes f = peertest::fetch_req(4, 300, INT64_MAX - 300, 16);
    ASSERT_EQ(peer_request_parse(f.data(), (uint32_t)f.size(), &r, &why), 0) << why;
    EXPECT_EQ(r.fetch.first, 300);
    EXPECT_EQ(r.fetch.count, INT64_MAX - 300);
    EXPECT_EQ(r.fetch.msg_kib, 16);
}

TEST(PeerRequest, LoginWithTokenIsRead)
{
    Bytes f = peertest::head(1);
    peertest::atext(f, "///svc");
    peertest::atext(f, "");
    peertest::atext(f, "app");
    peertest::atext(f, "os");
    peertest::atext(f, "host");
    peertest::atext(f, "TOKEN");
    peertest::a8(f, 1);
    // The option text has a 16-bit length, unlike the login's other texts, whose lengths take 32
    // bits. The token sits between the host name and the standby byte.
    peertest::a16(f, 2);
    peertest::abytes(f, "op", 2);
    peertest::finish(f);
    peer_request r;
    const char* why = nullptr;
    ASSERT_EQ(peer_request_parse(f.data(), (uint32_t)f.size(), &r, &why), 0) << why;
    EXPECT_TRUE(r.login.has_token);
    EXPECT_EQ(r.login.token.n, 5u);
    EXPECT_EQ(r.login.standby, 1);
    EXPECT_EQ(r.login.option_text.n, 2u);
}

TEST(PeerRequest, RefusesMalformedRequests)
{
    Bytes pub = pub_pattern();
    struct Row {
        Bytes frame;
        int32_t code;
        const char* why;
    };
    // Overwrites bytes in a copy and leaves the header alone, so a changed inner length
    // contradicts the unchanged body length. The frame is taken by value, which keeps the shared
    // good requests intact for later rows.
    auto with = [](Bytes f, size_t off, std::initializer_list<uint8_t> b) {
        size_t i = off;
        for (uint8_t v : b)
            f[i++] = v;
        return f;
    };
    // Growing and cutting call finish to bring the header's body length back in line with the
    // frame. Without that, the reader would stop at the length mismatch and the field named in the
    // row would not be tested.
    auto grow = [](Bytes f, size_t n) {
        f.resize(f.size() + n, 0);
        return peertest::finish(f);
    };
    auto cut = [](Bytes f, size_t n) {
        f.resize(f.size() - n);
        return peertest::finish(f);
    };
    Bytes st = peertest::startup_req(pub.data());
    Bytes lg = good_login();
    Bytes pr = peertest::prepare_req(1, "select 1", true);
    // Body fields start at offset 64. For example, {0x01, 0x04} over the user length gives 0x0401
    // = 1025, one above the limit. SQL has no length and ends at its NUL, so offset 64 + 3 puts a
    // NUL in place of the fourth letter.
    std::vector<Row> rows = {
        {Bytes(63, 0), err_bad_msg, "shorter than a header"},
        {with(st, 6, {0x54}), err_bad_msg, "body length larger than the frame"},
        {with(st, 64, {0x81}), err_bad_msg, "version length 129 above 128"},
        {with(st, 64 + 4 + 9 + 1, {0x20}), err_bad_msg, "public key length 32"},
        {cut(st, 1), err_bad_msg, "public key one byte short"},
        {grow(st, 1), err_bad_msg, "a byte after the key"},
        {with(lg, 64, {0xFF, 0xFF, 0xFF, 0x7F}), err_bad_msg, "user length past the end"},
        {with(lg, 64, {0x01, 0x04, 0x00, 0x00}), err_bad_msg, "user length 1025 above the limit"},
        {cut(lg, 1), err_bad_msg, "option length without its bytes"},
        {grow(lg, 1), err_bad_msg, "a byte after the option text"},
        {cut(pr, 1), err_bad_msg, "SQL without its NUL"},
        {with(pr, 64 + 3, {0}), err_bad_msg, "NUL inside the SQL"},
        {grow(peertest::head(5, 1), 0), err_bad_msg, "prepare without SQL"},
        {grow(peertest::fetch_req(1, 0, 10), 1), err_bad_msg, "fetch with a body"},
        {grow(peertest::simple_req(8), 4), err_bad_msg, "commit with a body"},
        {peertest::simple_req(999), err_unknown_cmd, "command 999"},
        {peertest::simple_req(250), err_unknown_cmd, "command 250 is not answered"},
    };
    // The reason pointer starts out null for each row, so a refusal that forgets to set it is
    // caught as well as a wrong code.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        peer_request q;
        const char* why = nullptr;
        EXPECT_EQ(peer_request_parse(r.frame.data(), (uint32_t)r.frame.size(), &q, &why), r.code);
        EXPECT_NE(why, nullptr);
    }
}

} // namespace

namespace {

using namespace rvi::peer;
using peertest::Bytes;
using peertest::hex;

TEST(PeerRequest, ReadsAnExecuteRequestAndWalksItsRows)
{
    // Three parameters: VARCHAR input, INTEGER output (no cell), BIGINT input and output.
    Bytes f = peertest::head(13, 7);
    // The fixed fields lie in the header: autocommit at 20, parameter count at 21, row count at
    // 24, cursor position at 32, row limit at 40, continue-on-error at 49, timeout at 52 and the
    // internal flag at 60.
    f[20] = 1;
    peertest::p16(f, 21, 3);
    f[23] = 1;
    peertest::p64(f, 24, 2);
    peertest::p64(f, 32, 5);
    peertest::p64(f, 40, 100);
    f[49] = 1;
    peertest::p32(f, 52, 9);
    f[60] = 1;
    Bytes body = hex("00 02000000 FC1F0000 00000000"   // VARCHAR(8188), input
                     "01 07000000 04000000 00000000"   // INTEGER, output: no cell
                     "02 08000000 08000000 00000000"   // BIGINT, input and output
                     "0200 6162 0800 0100000000000000" // row 1: "ab", 1
                     "FEFF FAFF");                     // row 2: NULL, an empty LOB locator
    f.insert(f.end(), body.begin(), body.end());
    peertest::finish(f);
    peer_request r;
    const char* why = nullptr;
    ASSERT_EQ(peer_request_parse(f.data(), (uint32_t)f.size(), &r, &why), 0) << why;
    const peer_execute_req& q = r.execute;
    EXPECT_EQ(r.stmt_id, 7);
    EXPECT_EQ(q.autocommit, 1);
    EXPECT_EQ(q.nparams, 3);
    EXPECT_EQ(q.rows, 2);
    EXPECT_EQ(q.cursor_pos, 5);
    EXPECT_EQ(q.max_rows, 100);
    EXPECT_EQ(q.continue_on_error, 1);
    EXPECT_EQ(q.query_timeout, 9);
    EXPECT_EQ(q.internal, 1);
    ASSERT_EQ(q.params.size(), 3u);
    EXPECT_EQ(q.params[1].direction, 1);
    EXPECT_EQ(q.params[1].type, 7);
    EXPECT_EQ(q.params[2].precision, 8);
    EXPECT_EQ(q.ncells, 2u) << "the output parameter sends no cell";
    // Each description takes 13 bytes, a direction byte and three 32-bit numbers. What follows the
    // 39 bytes of descriptions is row data: row 1 takes 4 + 10 bytes and row 2 takes 2 + 2, since
    // its markers have no bytes after them.
    EXPECT_EQ(q.row_data.n, 18u);

    // The reader keeps the position between calls, so each call returns the next row and replaces
    // the contents of cells. Whatever is needed from a row must be taken before the next call.
    wire_reader rd = rd_open(q.row_data.p, q.row_data.n);
    std::vector<peer_cell> cells;
    ASSERT_TRUE(peer_exec_next_row(rd, q, cells));
    // Cells are numbered without the output parameter, so cells[1] belongs to params[2], the
    // BIGINT.
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0].kind, peer_cell::value);
    EXPECT_EQ(std::string((const char*)cells[0].v.p, cells[0].v.n), "ab");
    EXPECT_EQ(cells[1].v.n, 8u);
    ASSERT_TRUE(peer_exec_next_row(rd, q, cells));
    EXPECT_EQ(cells[0].kind, peer_cell::null);
    EXPECT_EQ(cells[1].kind, peer_cell::empty_lob);
    EXPECT_FALSE(peer_exec_next_row(rd, q, cells)) << "no third row";
}

TEST(PeerRequest, RefusesMalformedExecuteRequests)
{
    // One VARCHAR parameter, row count at 24, rows as given.
    auto req = [](int64_t rows, const std::string& row_hex, uint16_t nparams = 1,
                  const std::string& descs = "00 02000000 0A000000 00000000") {
        // The row count is written as given and is not derived from the row bytes, which lets a
        // case announce more or fewer rows than it sends.
        Bytes f = peertest::head(13, 1);
        peertest::p16(f, 21, nparams);
        peertest::p64(f, 24, (uint64_t)rows);
        Bytes b = hex(descs + row_hex);
        f.insert(f.end(), b.begin(), b.end());
        return peertest::finish(f);
    };
    // A cell takes at least 2 bytes, so 0x4000000000000000 rows would need 2^63, one more than a
    // signed 64-bit product can hold; the count must be refused and not wrap to something small.
    // For the object types 0x77 and 0x79 the second number is the descriptor's length: 0x10
    // announces 16 bytes where 12 follow.
    struct Row {
        Bytes frame;
        int32_t code;
        const char* why;
    } rows[] = {
        {req(1, "0300 6162"), err_bad_msg, "a cell longer than the bytes left"},
        {req(2, "0200 6162"), err_bad_msg, "a second row announced, not sent"},
        {req(1, "0200 6162 00"), err_bad_msg, "a byte after the last row"},
        {req(1, "02"), err_bad_msg, "a row ending inside a cell length"},
        {req(-1, ""), err_bad_msg, "a negative row count"},
        {req(0x4000000000000000, "0000"), err_bad_msg, "more rows than the body could hold"},
        {req(1, "FDFF"), err_bad_msg, "cell length -3"},
        {req(1, "0080"), err_bad_msg, "cell length -32768"},
        {req(1, "FBFF 00"), err_bad_msg, "a LOB locator's descriptor cut short"},
        {req(1, "0000", 2), err_bad_msg, "a second description missing"},
        {req(0, "", 1, "03 02000000 0A000000 00000000"), err_bad_msg, "direction 3"},
        {req(0, "", 1, "00 77000000 00000000 00000000"), err_bad_msg, "an object type without its descriptor"},
        {req(0, "", 1, "00 79000000 0C000000 00000000 77000000 00000000 00000000"), err_bad_msg,
         "a descriptor of another object type"},
        {req(0, "", 1, "00 79000000 10000000 00000000 79000000 00000000 00000000"), err_bad_msg,
         "a descriptor longer than the body"},
        {req(0, "", 1, "00 29000000 00000000 00000000"), err_param_type, "an object type the peer does not read"},
        {req(2, "", 1, "01 02000000 0A000000 00000000"), err_bad_msg, "two rows without a cell"},
        {req(0, "", 0xFFFF, ""), err_bad_msg, "65,535 descriptions in an empty body"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        peer_request q;
        const char* why = nullptr;
        EXPECT_EQ(peer_request_parse(r.frame.data(), (uint32_t)r.frame.size(), &q, &why), r.code);
        EXPECT_NE(why, nullptr);
    }
    peer_request q;
    const char* why = nullptr;
    // A row made up of output parameters takes no bytes, so the body cannot bound the row count.
    // One such row is accepted here, while two are refused in the table above.
    Bytes ok = req(1, "0000", 1, "01 02000000 0A000000 00000000");
    // Drops the two bytes of the "0000" cell, which leaves a body of just the 13-byte description.
    ok.resize(ok.size() - 2);
    peertest::finish(ok);
    EXPECT_EQ(peer_request_parse(ok.data(), (uint32_t)ok.size(), &q, &why), 0)
        << "one row of an output parameter alone takes no bytes";
}

TEST(PeerRequest, ReadsTheSmallStatementRequests)
{
    peer_request r;
    const char* why = nullptr;
    Bytes n = peertest::head(27, 3);
    peertest::abytes(n, "CUR", 3);
    peertest::a8(n, 0);
    peertest::a32(n, 1);
    peertest::finish(n);
    ASSERT_EQ(peer_request_parse(n.data(), (uint32_t)n.size(), &r, &why), 0) << why;
    EXPECT_EQ(std::string((const char*)r.cursor_name.name.p, r.cursor_name.name.n), "CUR");
    EXPECT_EQ(r.cursor_name.flag, 1);

    Bytes iso = peertest::head(52);
    // The isolation level is a 32-bit number in the header at 20. Command 44 below keeps its
    // option at the same offset but in 16 bits.
    peertest::p32(iso, 20, 3);
    peertest::finish(iso);
    ASSERT_EQ(peer_request_parse(iso.data(), (uint32_t)iso.size(), &r, &why), 0) << why;
    EXPECT_EQ(r.isolation, 3);

    Bytes more = peertest::head(44, 3);
    peertest::p16(more, 20, 1);
    peertest::finish(more);
    ASSERT_EQ(peer_request_parse(more.data(), (uint32_t)more.size(), &r, &why), 0) << why;
    EXPECT_EQ(r.more_option, 1);

    // These commands have their arguments in the header, so a single extra byte must be refused
    // even though finish has made the body length match it.
    for (uint16_t cmd : {21, 44, 52, 70}) {
        Bytes f = peertest::head(cmd, 3);
        f.push_back(0);
        peertest::finish(f);
        EXPECT_EQ(peer_request_parse(f.data(), (uint32_t)f.size(), &r, &why), err_bad_msg)
            << cmd << " takes no body";
    }
    Bytes bare = peertest::head(27, 3);
    // Five zero bytes are an empty name's NUL and a 32-bit flag of 0, so the framing is complete
    // and the empty name is the one thing left to refuse. The length is passed explicitly because
    // the literal is all NULs.
    peertest::abytes(bare, "\0\0\0\0\0", 5);
    peertest::finish(bare);
    EXPECT_EQ(peer_request_parse(bare.data(), (uint32_t)bare.size(), &r, &why), err_bad_msg)
        << "an empty name";
}

} // namespace

}  // namespace rvi_t_wire_test
