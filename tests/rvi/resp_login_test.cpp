// The startup and login answers: golden answers written from the message layout, the table
// of refusals, the values stored in the session, its port and the connection, and every
// truncation point of the golden answers.

#include "comm/comm_dh.h"
#include "crypto/cyt_lib.h"
#include "rvi/rvi_cmd.h"
#include "rvi/rvi_dtfmt.h"
#include "rvi/rvi_resp_login.h"

#include "login_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rvi_t_resp_login_test { // own names: the test programs are unity builds

// The weak attribute lets the program link when no object defines this function; its address is
// then null, which FormatsInstalledByKind tests before relying on it. Without the attribute such a
// build would stop at link time.
extern "C" int32_t rvi_set_dtfmt_str(int32_t kind, struct rvi_con* con, const char* text, int32_t len)
    __attribute__((weak));

namespace {

using logintest::answer;
using logintest::byte;
using logintest::Bytes;
using logintest::cat;
using logintest::empty_err_block;
using logintest::le16;
using logintest::le32;
using logintest::le64;
using logintest::lt;
using logintest::put;
using logintest::text;

// Tests that generate a DH pair call this first and skip when it is false. Both conditions count:
// a handle can be present while load_error records a failure.
bool have_crypto()
{
    return cyt_lib.handle != nullptr && cyt_lib.load_error == 0;
}

// ---- startup answers ----

struct StartupHead {
    // The defaults describe the plainest accepted answer: no key exchange, no cipher, no
    // compression, selector 1 and level 9. A test sets only the fields it is about.
    int32_t ssl = 0, attr = 0, selector = 1, cpr = 0, case_flag = 0;
    uint8_t kex = 0, enc = 0, form = 0, algo = 0, crc = 0, login_form = 0;
    uint16_t level = 9;
};

// Builds the 44 bytes between the common header fields and the body. An index here plus 20 is the
// message offset, so the selector at 8 lies at 28 and kex at 20 lies at 40. Bytes without a field
// stay zero.
Bytes startup_head(const StartupHead& h)
{
    Bytes f(44, 0); // offsets 20..63
    put(f, 0, le32(static_cast<uint32_t>(h.ssl)));
    put(f, 4, le32(static_cast<uint32_t>(h.attr)));
    put(f, 8, le32(static_cast<uint32_t>(h.selector)));
    put(f, 12, le32(static_cast<uint32_t>(h.cpr)));
    put(f, 16, le32(static_cast<uint32_t>(h.case_flag)));
    f[20] = h.kex;
    f[21] = h.enc;
    f[22] = h.form;
    f[23] = h.algo;
    f[25] = h.crc;
    f[27] = h.login_form;
    put(f, 28, le16(h.level));
    return f;
}

// The caller gives what follows the version in rest, and its order matters: cipher id, key
// exchange data, digest id, then the cancel id. Which of them must be present depends on the kex
// and enc bytes in the head.
Bytes accepted(const StartupHead& h, const Bytes& rest, const std::string& version = "V8.1.3.100-peer")
{
    return answer(CMD_STARTUP_ACCEPTED, 0, startup_head(h), cat({empty_err_block(), lt(version), rest}));
}

class RespStartup : public logintest::LoginCon {
  protected:
    // Goes through the real receive buffer, so the parser sees the bytes as it would after a read.
    // The return value is the parser's own; details are left in the connection's diagnostics.
    int32_t parse(const Bytes& a)
    {
        logintest::put_answer(buf_.get(), a);
        return rvi_resp_startup(con_, buf_.get());
    }
    // A key pair on the port, as the startup request leaves it, and the server's pair.
    void key_pairs()
    {
        // A failed ASSERT here leaves only this helper, not the calling test. The client's pair is
        // copied to own_priv_ and own_pub_ because parsing an answer with key exchange overwrites
        // session_key with the common key.
        ASSERT_EQ(zv_dh_gen_respective_key(port()->session_key, port()->pub_key, &port()->pub_key_len), 1);
        int32_t n = 0;
        ASSERT_EQ(zv_dh_gen_respective_key(svr_priv_, svr_pub_, &n), 1);
        memcpy(own_priv_, port()->session_key, 64);
        memcpy(own_pub_, port()->pub_key, 64);
    }
    // Puts the port back as it was before the answer.
    void reset_port()
    {
        // The init must come first, since it resets the port and would wipe keys copied in
        // earlier. The same client pair is put back each time, so the server key in a prepared
        // answer still matches.
        comm_port_init(port());
        memcpy(port()->session_key, own_priv_, 64);
        memcpy(port()->pub_key, own_pub_, 64);
        port()->pub_key_len = 64;
    }
    Bytes svr_pub() const { return Bytes(svr_pub_, svr_pub_ + 64); }
    // Computes the common key from the server's side: server private key and client public key.
    // The parser works from the client's side, so equality shows that both ends arrive at the same
    // 64 bytes.
    Bytes shared() const
    {
        uint8_t k[64];
        EXPECT_EQ(zv_dh_gen_common_key(svr_pub_, svr_priv_, own_pub_, k), 1);
        return Bytes(k, k + 64);
    }
    // The client's pair is kept here because the port's copy does not survive a successful parse.
    uint8_t svr_priv_[64] = {}, svr_pub_[64] = {}, own_priv_[64] = {}, own_pub_[64] = {};
};

// Turns on every optional section at once, so a field read at a wrong offset or in a wrong order
// shifts all that follow and shows up in the cancel id at the end.
TEST_F(RespStartup, GoldenAnswerWithKeyExchangeCipherAndDigest)
{
    if (!have_crypto())
        GTEST_SKIP() << "libcrypto not loaded";
    key_pairs();
    StartupHead h;
    h.ssl = 2;
    h.attr = 0x11223344;
    h.selector = 0; // GB18030
    h.cpr = 1;
    h.algo = 1;
    // 7 rather than 1, to show that a nonzero flag is stored as 1 and not copied as it came.
    h.case_flag = 7;
    h.kex = 1;
    h.enc = 2;
    h.form = 1;
    h.crc = 2;
    h.login_form = 1;
    h.level = 9;
    // Cipher 514, the server's key, digest 2304 (SHA-256), cancel id.
    Bytes a = accepted(h, cat({le32(514), le32(64), svr_pub(), le32(2304), le64(0x0102030405060708ull)}));
    ASSERT_EQ(parse(a), 0) << diag_text();
    EXPECT_EQ(diag_count(), 0);
    rvi_key_info& k = key();
    EXPECT_EQ(k.ssl_mode, 2);
    EXPECT_EQ(k.attr_12421, 0x11223344);
    EXPECT_EQ(k.compress, 1);
    EXPECT_EQ(k.case_flag, 1);
    EXPECT_EQ(k.result_form, 1);
    EXPECT_EQ(k.login_form, 1);
    EXPECT_STREQ(k.version_text, "V8.1.3.100-peer");
    // Each part of the version takes one byte: 8, 1, 3 and 100 give 08, 01, 03 and 64 in
    // hexadecimal. The text after the number does not count.
    EXPECT_EQ(k.svr_version, 0x08010364);
    EXPECT_EQ(k.cancel_id, 0x0102030405060708);
    // The code page is held in the session and in the converter, and both must change together;
    // otherwise text would be converted by a page other than the one the session reports.
    EXPECT_EQ(k.svr_code, 10);
    EXPECT_EQ(con_->cnvt.svr_code, 10);
    EXPECT_EQ(con_->cnvt.to_svr, RVI_CNVT_UTF8_TO_LOCAL) << "modes follow the new server code page";
    EXPECT_EQ(con_->cnvt.from_svr, RVI_CNVT_LOCAL_TO_UTF8);
    EXPECT_EQ(con_->proto_level, 9);
    comm_port* p = port();
    EXPECT_EQ(p->cpr_mode, 1);
    EXPECT_EQ(p->cpr_algo, 1);
    EXPECT_EQ(p->crc_mode, 2);
    EXPECT_EQ(p->cipher_id, 514);
    EXPECT_EQ(p->digest_id, 2304);
    // The length comes from the digest that was looked up, not from the message: SHA-256 yields 32
    // bytes.
    EXPECT_EQ(p->digest_len, 32);
    EXPECT_EQ(p->login_enc, 0) << "the body cipher protects the credentials";
    EXPECT_EQ(Bytes(p->session_key, p->session_key + 64), shared());
}

TEST_F(RespStartup, KeyExchangeAloneEncryptsTheCredentials)
{
    if (!have_crypto())
        GTEST_SKIP() << "libcrypto not loaded";
    key_pairs();
    StartupHead h;
    h.kex = 1;
    // With enc at 0 the body holds neither cipher nor digest id, so the key's length follows the
    // version directly. There is no cancel id either, and the answer is still complete.
    ASSERT_EQ(parse(accepted(h, cat({le32(64), svr_pub()}))), 0) << diag_text();
    // login_enc is 1 only when a common key exists without a body cipher; the golden answer has
    // the same key exchange plus cipher 514 and gets 0.
    EXPECT_EQ(port()->login_enc, 1);
    EXPECT_EQ(port()->cipher_id, -1);
    EXPECT_EQ(Bytes(port()->session_key, port()->session_key + 64), shared());
    EXPECT_EQ(key().cancel_id, 0) << "no cancel id when the message ends";
}

TEST_F(RespStartup, NoKeyExchangeClearsTheKeys)
{
    // The port starts with leftovers in the keys and in login_enc, so the zeros expected below can
    // come only from the parser.
    memset(port()->session_key, 0x33, 64);
    memset(port()->pub_key, 0x44, 64);
    port()->pub_key_len = 64;
    port()->login_enc = 1;
    ASSERT_EQ(parse(accepted(StartupHead{}, {})), 0);
    // Only 64 bytes were filled, but 128 are compared, so bytes past the usual key length must be
    // zero too.
    EXPECT_EQ(Bytes(port()->session_key, port()->session_key + 128), Bytes(128, 0));
    EXPECT_EQ(Bytes(port()->pub_key, port()->pub_key + 128), Bytes(128, 0));
    EXPECT_EQ(port()->pub_key_len, 0);
    EXPECT_EQ(port()->login_enc, 0);
    EXPECT_EQ(port()->cpr_mode, 0);
    EXPECT_EQ(port()->cpr_algo, COMM_CPR_ALGO_NONE);
}

TEST_F(RespStartup, RefusalsAndMalformedAnswers)
{
    StartupHead plain;
    StartupHead kex = plain;
    kex.kex = 1;
    StartupHead enc1 = plain;
    enc1.enc = 1;
    StartupHead enc2 = plain;
    enc2.enc = 2;
    StartupHead cpr3 = plain;
    cpr3.cpr = 3;
    StartupHead algo2 = plain;
    algo2.cpr = 1;
    algo2.algo = 2;
    StartupHead crc3 = plain;
    crc3.crc = 3;
    StartupHead kex2 = plain;
    kex2.kex = 2;
    // An error block with three empty leading fields and then a message text. The row with 129
    // bytes of 'n' overfills the first of these fields instead.
    const Bytes err = cat({le32(0), le32(0), le32(0), lt("go away")});
    struct Row {
        Bytes answer;
        int32_t code;
        const char* why;
    } rows[] = {
        {answer(CMD_STARTUP_ACCEPTED, -2106, {}, err), RVI_ERR_SOCKET_CONNECT, "228 with a negative code"},
        {answer(CMD_STARTUP_REFUSED, 0, {}, empty_err_block()), RVI_ERR_SOCKET_CONNECT, "187 with code 0"},
        {answer(CMD_LOGIN, 0, {}, empty_err_block()), RVI_ERR_SOCKET_CONNECT, "another command"},
        {answer(CMD_STARTUP_REFUSED, -2106, {}, err), -2106, "a refusal: the server's code"},
        {answer(CMD_STARTUP_REFUSED, -2106, {}, cat({le32(129), Bytes(129, 'n'), le32(0), le32(0), le32(0)})),
         RVI_ERR_COMM_MESSAGE, "a refusal with a malformed error block"},
        {accepted(plain, {}, "V7.0.0.0-x"), 0, "7.0.0.0 accepted"},
        {accepted(plain, {}, "V6.9.9.9-x"), RVI_ERR_SERVER_VERSION, "6.9.9.9 too old"},
        {accepted(plain, {}, "garbage"), RVI_ERR_SERVER_VERSION, "no version number"},
        {accepted(plain, {}, std::string(129, '9')), RVI_ERR_COMM_MESSAGE, "version text above 128"},
        {accepted(kex, cat({le32(32), Bytes(32, 1)})), RVI_ERR_COMM_MESSAGE, "a DH key of 32 bytes"},
        {accepted(kex, cat({le32(64), Bytes(64, 1)})), RVI_ERR_NETWORK,
         "a DH answer to a request without one"},
        {accepted(kex2, cat({le32(129), Bytes(129, 1)})), RVI_ERR_COMM_MESSAGE, "engine data above 128"},
        {accepted(kex2, cat({le32(4), Bytes(4, 1)})), RVI_ERR_ENGINE_NAME, "engine data without an engine"},
        {accepted(enc1, le32(9999)), RVI_ERR_DECRYPT, "unknown body cipher"},
        {accepted(enc1, le32(2304)), RVI_ERR_DECRYPT, "a digest as body cipher"},
        {accepted(enc1, le32(0xFFFFFFFFu)), 0, "cipher -1: none"},
        {accepted(enc2, cat({le32(514), le32(9999)})), RVI_ERR_DECRYPT, "unknown digest"},
        {accepted(enc2, cat({le32(514), le32(514)})), RVI_ERR_DECRYPT, "a cipher as digest"},
        {accepted(cpr3, {}), RVI_ERR_COMM_MESSAGE, "compression mode 3"},
        {accepted(algo2, {}), RVI_ERR_COMM_MESSAGE, "compression algorithm 2"},
        {accepted(crc3, {}), RVI_ERR_COMM_MESSAGE, "CRC mode 3"},
        {accepted(plain, Bytes(5, 0)), RVI_ERR_COMM_MESSAGE, "a cancel id cut at 5 bytes"},
        {Bytes(63, 0), RVI_ERR_COMM_MESSAGE, "shorter than a header"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        // Diagnostics and port start fresh in every row, so no result leans on the one before. The
        // fresh port also holds no key pair, which is why a well-formed 64-byte DH key ends in
        // RVI_ERR_NETWORK here.
        rvi_diag_clear(&con_->diag);
        comm_port_init(port());
        EXPECT_EQ(parse(r.answer), r.code == 0 ? 0 : RVSQL_ERROR);
        // A failure must leave exactly one diagnostic; a second one would mean that an outer step
        // reported the same error again.
        EXPECT_EQ(diag_count(), r.code == 0 ? 0 : 1);
        EXPECT_EQ(diag_code(), r.code);
        // A refused cipher or digest never reaches the port.
        EXPECT_TRUE(port()->cipher_id == -1 || port()->cipher_id == 514);
        // No row carries a usable digest id, so the port must keep -1 even where cipher 514 was
        // good and only the digest after it was refused.
        EXPECT_EQ(port()->digest_id, -1);
    }
    // The refusal's text is the server's.
    rvi_diag_clear(&con_->diag);
    // Parsed again because the loop has left the diagnostics of its last row, not those of the
    // refusal.
    parse(answer(CMD_STARTUP_REFUSED, -2106, {}, err));
    EXPECT_EQ(diag_text(), "go away");
}

// Code-page selectors differ by answer kind.
TEST_F(RespStartup, CodePageSelectors)
{
    // An accepted answer counts from 0 and a refusal from 1: code page 10 is selector 0 in the
    // first and 1 in the second. A selector outside the table leaves the current page, so refused
    // 0 and accepted 3 both give 5.
    struct Row {
        bool refused;
        int32_t selector;
        int32_t want;
    } rows[] = {
        {false, 0, 10}, {false, 1, 1}, {false, 2, 6}, {false, 3, 5}, {false, -1, 5},
        {true, 0, 5},   {true, 1, 10}, {true, 2, 1},  {true, 3, 6},  {true, 4, 5},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.refused) + " " + std::to_string(r.selector));
        // No valid selector maps to 5, so finding 5 afterwards proves that the page was left
        // alone.
        key().svr_code = 5; // the session's current one
        con_->cnvt.svr_code = 5;
        StartupHead h;
        Bytes a;
        if (r.refused) {
            // In a refusal the selector is the first field of the fixed part, at message offset
            // 20; in an accepted answer it is at 28.
            a = answer(CMD_STARTUP_REFUSED, -1, le32(static_cast<uint32_t>(r.selector)), empty_err_block());
        } else {
            h.selector = r.selector;
            a = accepted(h, {});
        }
        // The result is not checked, as the refused rows are meant to fail. The code page must be
        // applied even then.
        parse(a);
        EXPECT_EQ(key().svr_code, r.want);
        EXPECT_EQ(con_->cnvt.svr_code, r.want);
    }
}

// The message does not say which challenge it carries; the connection's cred_kind decides. Kind 1
// reads a fixed 16 bytes, kind 2 a 16-bit length and that many bytes, and kind 0 reads none, so
// the 8 bytes are taken as the cancel id.
TEST_F(RespStartup, UkeyChallenge)
{
    StartupHead h;
    struct Row {
        uint8_t kind;
        Bytes rest;
        int32_t code;
        uint32_t len;
        const char* why;
    } rows[] = {
        {1, Bytes(16, 0xC1), 0, 16, "kind 1: 16 bytes"},
        {1, Bytes(15, 0xC1), RVI_ERR_COMM_MESSAGE, 0, "kind 1 cut"},
        {2, cat({le16(3), Bytes(3, 0xC2)}), 0, 3, "kind 2: length and bytes"},
        {2, cat({le16(129), Bytes(129, 0xC2)}), RVI_ERR_COMM_MESSAGE, 0, "kind 2 above 128"},
        {2, {}, 0, 0, "the message ended: cleared"},
        {0, Bytes(8, 0), 0, 0, "kind 0: no challenge, the cancel id follows"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        rvi_diag_clear(&con_->diag);
        con_->cred_kind = r.kind;
        // A stale length that no row expects, so the rows wanting 0 pass only if the parser clears
        // it.
        key().ukey_chal_len = 99;
        EXPECT_EQ(parse(accepted(h, r.rest)), r.code == 0 ? 0 : RVSQL_ERROR);
        EXPECT_EQ(diag_code(), r.code);
        // After a failure the length is left unchecked, so the 0 in those rows is only a filler.
        if (r.code == 0) {
            EXPECT_EQ(key().ukey_chal_len, r.len);
        }
    }
    con_->cred_kind = 0;
}

// Every cut of the golden answer: with the header's body length kept the message is short of
// what it announces; with the body length cut too, every field cut inside is malformed, and
// only the end of the version-less optional part (before the cancel id) stands.
TEST_F(RespStartup, EveryTruncationPoint)
{
    if (!have_crypto())
        GTEST_SKIP() << "libcrypto not loaded";
    key_pairs();
    StartupHead h;
    h.kex = 1;
    h.enc = 2;
    const Bytes full = accepted(h, cat({le32(514), le32(64), svr_pub(), le32(2304), le64(42)}));
    reset_port();
    ASSERT_EQ(parse(full), 0);
    for (size_t cut = 0; cut < full.size(); ++cut) {
        SCOPED_TRACE(cut);
        Bytes a(full.begin(), full.begin() + static_cast<long>(cut));
        // An earlier parse may have replaced the client's private key with the common key, so
        // every parse in this loop needs the pair put back first.
        reset_port();
        rvi_diag_clear(&con_->diag);
        EXPECT_EQ(parse(a), RVSQL_ERROR);
        EXPECT_EQ(diag_code(), RVI_ERR_COMM_MESSAGE);
        // Below 64 bytes the header itself is incomplete, and there is no body whose length could
        // be adjusted.
        if (cut < 64)
            continue;
        // The body length is a 32-bit little-endian value at offset 6. Rewriting it makes the
        // shortened message consistent, so the parser's field checks are tested and not just the
        // comparison of lengths.
        put(a, 6, le32(static_cast<uint32_t>(cut - 64)));
        reset_port();
        rvi_diag_clear(&con_->diag);
        // The cancel id is the last 8 bytes. A message ending just before it is complete, while 1
        // to 7 of its bytes are an error. Cipher, key and digest were announced by kex and enc, so
        // their absence is an error too.
        const bool stands = cut == full.size() - 8; // all but the optional cancel id
        EXPECT_EQ(parse(a), stands ? 0 : RVSQL_ERROR);
        EXPECT_EQ(diag_code(), stands ? 0 : RVI_ERR_COMM_MESSAGE);
    }
}

// ---- login answers ----

struct LoginHead {
    // Most values differ from each other, so two swapped fields would be noticed. The negative
    // db_tz checks the sign: -480 travels as 0xFE20 and must come back as -480.
    int32_t v20 = 0x0A0B0C0D, v24 = 0x01020304, isolation = 1, msg_rows = 64;
    uint8_t f28 = 5, case_flag = 0, f34 = 6, literal = 1, rw = 0, lob_fmt = 2, ctrl = 1, lob64 = 1,
            demoted = 1;
    int16_t mode = 1, status = 4, db_tz = -480, word = 77;
};

// The fields are packed without alignment: isolation starts at index 9 and mode at 15. Message
// offsets are again the index plus 20.
Bytes login_head(const LoginHead& h)
{
    Bytes f(44, 0);
    put(f, 0, le32(static_cast<uint32_t>(h.v20)));
    put(f, 4, le32(static_cast<uint32_t>(h.v24)));
    f[8] = h.f28;
    put(f, 9, le32(static_cast<uint32_t>(h.isolation)));
    f[13] = h.case_flag;
    f[14] = h.f34;
    put(f, 15, le16(static_cast<uint16_t>(h.mode)));
    put(f, 17, le16(static_cast<uint16_t>(h.status)));
    f[19] = h.literal;
    put(f, 20, le16(static_cast<uint16_t>(h.db_tz)));
    f[22] = h.rw;
    f[23] = h.lob_fmt;
    put(f, 24, le32(static_cast<uint32_t>(h.msg_rows)));
    put(f, 28, le16(static_cast<uint16_t>(h.word)));
    f[30] = h.ctrl;
    f[31] = h.lob64;
    f[32] = h.demoted;
    return f;
}

// The length is a single byte, so a string must stay below 256 bytes; 256 would be written as
// length 0.
Bytes u8t(const std::string& s)
{
    return cat({byte(static_cast<uint8_t>(s.size())), text(s)});
}

// A login body; ends records where each field of the optional tail ends.
struct LoginBody {
    std::string schema = "S1";
    bool standby = false;
    uint8_t fmt_flag = 1;
    std::string formats[5] = {"", "", "", "", ""};
    std::string eff_user = "SYSDBA";
    Bytes layout = cat({le32(1), le32(16), le32(0)}); // cluster, 16 nodes, no QPC
    // The positions put into ends count from the start of the message, header included, so they
    // compare directly with a cut. Index 0 is the end of the required part, 1 the end of the 8
    // bytes after it, 2 the format flag, 3 to 7 the formats, 8 the effective user and 9 the server
    // byte.
    Bytes bytes(std::vector<size_t>* ends = nullptr) const
    {
        Bytes b = cat({empty_err_block(), lt("svr1"), lt(schema), lt("AAA"), lt("BB"), le32(11), le32(12),
                       le32(13), lt("F"), lt("main")});
        // This section belongs in the body only when the head has rw set, and a test must set both
        // together. The port is sent as 32 bits with high bits set on purpose, to show that only
        // the low 16 are kept.
        if (standby)
            b = cat({b, lt("10.0.0.2"), le32(0x10005236), le16(9)});
        auto mark = [&] {
            if (ends != nullptr)
                ends->push_back(64 + b.size());
        };
        mark();
        b = cat({b, Bytes(8, 0xEE)});
        mark();
        b = cat({b, byte(fmt_flag)});
        mark();
        for (const std::string& f : formats) {
            b = cat({b, u8t(f)});
            mark();
        }
        b = cat({b, u8t(eff_user)});
        mark();
        b = cat({b, byte(0x5C)}); // the server byte
        mark();
        b = cat({b, layout});
        return b;
    }
};

class RespLogin : public logintest::LoginCon {
  protected:
    void SetUp() override
    {
        LoginCon::SetUp();
        // Normally the startup answer sets the level. These tests start at the login answer, and
        // at a lower level the parser would skip the ROWID layout.
        con_->proto_level = 9;
    }
    int32_t parse(const Bytes& a)
    {
        logintest::put_answer(buf_.get(), a);
        return rvi_resp_login(con_, buf_.get());
    }
    static Bytes login_answer(const LoginHead& h, const LoginBody& b)
    {
        return answer(CMD_LOGIN, 0, login_head(h), b.bytes());
    }
};

TEST_F(RespLogin, GoldenAnswerStoresTheSession)
{
    LoginHead h;
    h.rw = 1;
    LoginBody b;
    b.standby = true;
    ASSERT_EQ(parse(login_answer(h, b)), 0) << diag_text();
    EXPECT_EQ(diag_count(), 0) << "same isolation: no warning";
    const rvi_key_info& k = key();
    EXPECT_EQ(k.attr_12353, 0x0A0B0C0D);
    EXPECT_EQ(k.login_val24, 0x01020304);
    EXPECT_EQ(k.attr_12414, 5);
    EXPECT_EQ(k.login_flag34, 6);
    EXPECT_EQ(k.svr_mode, 1);
    EXPECT_EQ(k.svr_status, 4);
    EXPECT_EQ(k.lob_fmt, 2);
    EXPECT_EQ(k.svr_word, 77);
    EXPECT_EQ(k.ctrl_node, 1);
    EXPECT_EQ(k.lob_len64, 1);
    EXPECT_EQ(k.demoted, 1);
    EXPECT_EQ(con_->literal_param, 1);
    EXPECT_EQ(con_->db_tz, -480);
    EXPECT_EQ(con_->rw_active, 1);
    EXPECT_EQ(con_->stmt_msg_rows, 64);
    EXPECT_STREQ(k.svr_name, "svr1");
    EXPECT_STREQ(k.schema, "S1");
    EXPECT_STREQ(k.attr_12416, "AAA");
    EXPECT_STREQ(k.attr_12417, "BB");
    EXPECT_EQ(k.attr_12418, 11);
    EXPECT_EQ(k.login_val_d, 12);
    EXPECT_EQ(k.attr_12419, 13);
    EXPECT_STREQ(k.login_val_f, "F");
    EXPECT_STREQ(k.catalog, "main");
    EXPECT_STREQ(con_->standby_host, "10.0.0.2");
    EXPECT_EQ(static_cast<uint16_t>(con_->standby_port), 0x5236) << "the low 16 bits";
    EXPECT_EQ(con_->standby_port2, 9);
    EXPECT_STREQ(k.eff_user, "SYSDBA");
    EXPECT_EQ(k.has_eff_user, 1);
    EXPECT_EQ(k.attr_12423, 0x5C);
    // The format flag was sent but all five formats were empty, which gives 1;
    // FormatsInstalledByKind sends one real format and gets 2.
    EXPECT_EQ(con_->nls_flag, 1);
    // Cluster, 16 nodes, no QPC: 4 node bits, partitions up to 2^12 - 1, 48 row bits, nodes
    // up to 2^4 - 1.
    EXPECT_EQ(con_->rowid_layout.node_bits, 4);
    EXPECT_EQ(con_->rowid_layout.max_epno, 0xFFFu);
    EXPECT_EQ(con_->rowid_layout.row_bits, 48);
    EXPECT_EQ(con_->rowid_layout.max_node, 15);
}

TEST_F(RespLogin, IsolationChangedIsAWarning)
{
    // The session asks for level 1 and the server answers 3. The login still succeeds with return
    // value 0, so a caller learns of the change only from the diagnostics.
    key().isolation = 1;
    LoginHead h;
    h.isolation = 3;
    ASSERT_EQ(parse(login_answer(h, LoginBody{})), 0);
    EXPECT_EQ(key().isolation, 3) << "the server's level holds";
    EXPECT_EQ(diag_count(), 1);
    EXPECT_EQ(diag_code(), RVI_WARN_CONNECTION_ATTR_CHANGED);
}

TEST_F(RespLogin, EmptySchemaTakesTheUserInCapitals)
{
    // A non-empty effective user wins over the login user; when it is empty or absent, the login
    // user is taken. The schema can therefore be settled only after the optional tail has been
    // read.
    struct Row {
        const char* login_user;
        const char* eff_user; // null: the body ends before it
        const char* want;
    } rows[] = {
        {"sysdba", nullptr, "SYSDBA"},
        {"whoever", "sysdba", "SYSDBA"},
        {"sysdba", "", "SYSDBA"},
        {"u\xC3\xA4x", nullptr, "U\xC3\xA4X"}, // a multibyte character stays as it is
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.want);
        strcpy(key().user, r.login_user);
        // Cleared so that a row whose body ends early cannot pick up the effective user of an
        // earlier row.
        key().has_eff_user = 0;
        key().eff_user[0] = '\0';
        LoginBody b;
        b.schema = "";
        Bytes body;
        if (r.eff_user == nullptr) {
            std::vector<size_t> ends;
            b.bytes(&ends);
            body = b.bytes();
            // ends[1] counts from the start of the message, while body has no header, hence the 64
            // taken off.
            body.resize(ends[1] - 64); // ends before the format flag
        } else {
            b.eff_user = r.eff_user;
            body = b.bytes();
        }
        ASSERT_EQ(parse(answer(CMD_LOGIN, 0, login_head(LoginHead{}), body)), 0) << diag_text();
        EXPECT_STREQ(key().schema, r.want);
    }
}

TEST_F(RespLogin, ProtocolLevels)
{
    // The body is the same in all rows; only the level differs. The server byte is read from level
    // 4 and the layout from level 9, and at lower levels the bytes left over are not an error.
    struct Row {
        uint16_t level;
        bool svr_byte;
        bool layout;
    } rows[] = {{3, false, false}, {4, true, false}, {8, true, false}, {9, true, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.level);
        con_->proto_level = r.level;
        // Both targets are zeroed first, so a value found afterwards was stored by this row's
        // parse.
        key().attr_12423 = 0;
        con_->rowid_layout = rvi_rowid_layout{};
        ASSERT_EQ(parse(login_answer(LoginHead{}, LoginBody{})), 0) << diag_text();
        EXPECT_EQ(key().attr_12423, r.svr_byte ? 0x5C : 0);
        EXPECT_EQ(con_->rowid_layout.row_bits, r.layout ? 48 : 0);
    }
}

TEST_F(RespLogin, RefusalsAndMalformedAnswers)
{
    LoginBody fmt76;
    fmt76.formats[2] = std::string(76, 'D');
    LoginBody user129;
    user129.eff_user = std::string(129, 'u');
    LoginBody layout5;
    layout5.layout = Bytes(5, 0);
    LoginBody schema129;
    schema129.schema = std::string(129, 's');
    LoginHead rw;
    rw.rw = 1;
    Bytes no_standby = LoginBody{}.bytes();
    // The tail with default values has 34 bytes: 8 fixed, the flag, five empty formats of one
    // length byte each, 7 for SYSDBA with its length, the server byte and 12 for the layout. A
    // change to the defaults in LoginBody must be carried over here.
    no_standby.resize(no_standby.size() - (8 + 1 + 5 + 7 + 1 + 12)); // ends after the catalog
    struct Row {
        Bytes answer;
        int32_t code;
        const char* why;
    } rows[] = {
        {answer(CMD_LOGIN, -2106, {}, cat({le32(0), le32(0), le32(0), lt("Invalid user name or password")})),
         -2106, "the server's refusal"},
        {answer(CMD_LOGIN, -2106, {}, cat({le32(0), le32(0), le32(0), le32(2049)})), RVI_ERR_COMM_MESSAGE,
         "a refusal with a message above 2,048"},
        {answer(CMD_LOGIN, 0, login_head(LoginHead{}), fmt76.bytes()), RVI_ERR_COMM_MESSAGE,
         "a format of 76 bytes"},
        {answer(CMD_LOGIN, 0, login_head(LoginHead{}), user129.bytes()), RVI_ERR_COMM_MESSAGE,
         "an effective user of 129 bytes"},
        {answer(CMD_LOGIN, 0, login_head(LoginHead{}), schema129.bytes()), RVI_ERR_COMM_MESSAGE,
         "a schema of 129 bytes"},
        {answer(CMD_LOGIN, 0, login_head(LoginHead{}), layout5.bytes()), RVI_ERR_COMM_MESSAGE,
         "the ROWID layout with 5 bytes left"},
        {answer(CMD_LOGIN, 0, login_head(rw), no_standby), RVI_ERR_COMM_MESSAGE,
         "separation announced, no standby section"},
        {answer(CMD_LOGIN, 0, login_head(LoginHead{}), no_standby), 0, "the tail is optional"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        rvi_diag_clear(&con_->diag);
        EXPECT_EQ(parse(r.answer), r.code == 0 ? 0 : RVSQL_ERROR);
        EXPECT_EQ(diag_code(), r.code);
    }
    rvi_diag_clear(&con_->diag);
    parse(rows[0].answer);
    EXPECT_EQ(diag_text(), "Invalid user name or password");
}

TEST_F(RespLogin, UkeyWrappedAnswerWithoutThePlugin)
{
    // The answer itself is well formed, so the error has to come from the named plugin that cannot
    // be loaded. It must fail rather than read the body as if it were not wrapped.
    con_->cred_kind = 2;
    strcpy(key().ukey_name, "no_such_ukey");
    EXPECT_EQ(parse(login_answer(LoginHead{}, LoginBody{})), RVSQL_ERROR);
    EXPECT_EQ(diag_code(), RVI_ERR_CRYPTO_DEVICE);
    con_->cred_kind = 0;
}

// Unlike the startup answer, the tail may stop after any whole field. A cut 12 bytes short ends
// after the server byte and stands; a cut 11 bytes short leaves one byte of the layout and is
// malformed.
TEST_F(RespLogin, EveryTruncationPoint)
{
    LoginHead h;
    h.rw = 1;
    LoginBody b;
    b.standby = true;
    std::vector<size_t> ends;
    const Bytes full = answer(CMD_LOGIN, 0, login_head(h), b.bytes(&ends));
    ends.push_back(full.size());
    ASSERT_EQ(parse(full), 0);
    for (size_t cut = 0; cut < full.size(); ++cut) {
        SCOPED_TRACE(cut);
        Bytes a(full.begin(), full.begin() + static_cast<long>(cut));
        // Only the diagnostics are cleared; session values from earlier parses remain, so this
        // loop checks results and codes, not stored fields.
        rvi_diag_clear(&con_->diag);
        EXPECT_EQ(parse(a), RVSQL_ERROR);
        EXPECT_EQ(diag_code(), RVI_ERR_COMM_MESSAGE);
        if (cut < 64)
            continue;
        put(a, 6, le32(static_cast<uint32_t>(cut - 64)));
        rvi_diag_clear(&con_->diag);
        bool stands = false;
        for (size_t e : ends)
            stands = stands || e == cut;
        EXPECT_EQ(parse(a), stands ? 0 : RVSQL_ERROR);
        EXPECT_EQ(diag_code(), stands ? 0 : RVI_ERR_COMM_MESSAGE);
    }
}

// The five formats go through rvi_set_dtfmt_str (the date-format unit).
TEST_F(RespLogin, FormatsInstalledByKind)
{
    if (&rvi_set_dtfmt_str == nullptr)
        GTEST_SKIP() << "the date-format unit is not part of this build";
    LoginBody b;
    // The order in the message is not the order of the slots: the third format sent ends up in
    // slot 1. The empty ones leave their slots at the built-in formats checked below.
    b.formats[2] = "YYYY-MM-DD HH24:MI:SS";
    ASSERT_EQ(parse(login_answer(LoginHead{}, b)), 0) << diag_text();
    EXPECT_EQ(con_->nls_flag, 2);
    // Slots: date, timestamp, time, timestamp with zone, time with zone.
    EXPECT_STREQ(con_->nls_formats[0], "DD-MON-YY");
    EXPECT_STREQ(con_->nls_formats[1], "YYYY-MM-DD HH24:MI:SS");
    EXPECT_STREQ(con_->nls_formats[2], "HH12.MI.SS.FF AM");
    EXPECT_STREQ(con_->nls_formats[4], "HH12.MI.SS.FF AM TZH:TZM");
}

TEST_F(RespLogin, NoFormatsLeaveTheConnectionsFormats)
{
    // Flag 0 must leave both the flag and the formats as they were, unlike flag 1 with empty
    // formats, after which nls_flag is 1.
    con_->nls_flag = 2;
    strcpy(con_->nls_formats[0], "YYYY");
    LoginBody b;
    b.fmt_flag = 0;
    ASSERT_EQ(parse(login_answer(LoginHead{}, b)), 0);
    EXPECT_EQ(con_->nls_flag, 2);
    EXPECT_STREQ(con_->nls_formats[0], "YYYY");
}

} // namespace

}  // namespace rvi_t_resp_login_test
