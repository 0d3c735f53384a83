// The startup, login and password-change requests byte by byte; the credential cipher against
// a vector computed independently and against the protocol peer's reader; the refusal to send
// a password in the clear when protection was asked for; the login certificate's RSA path.

#include "comm/comm_dh.h"
#include "comm/comm_msg.h"
#include "crypto/cyt_lib.h"
#include "peer/peer_session.h"
#include "rvi/rvi_cmd.h"
#include "rvi/rvi_module.h"
#include "rvi/rvi_req_login.h"

#include "login_util.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <string>

namespace rvi_t_req_login_test { // own names: the test programs are unity builds

namespace {

using logintest::Bytes;
using logintest::cat;
using logintest::hex;
using logintest::le32;
using logintest::lt;
using logintest::text;

// True when libcrypto was loaded with no load error. The tests that need a key pair or a cipher
// ask this first and skip otherwise; the plain-login and header tests set login_encrypt to 0 and
// do without it.
bool have_crypto()
{
    return cyt_lib.handle != nullptr && cyt_lib.load_error == 0;
}

class ReqLogin : public logintest::LoginCon {
  protected:
    void SetUp() override
    {
        LoginCon::SetUp();
        rvi::req_login::set_build_text_for_test("V8.1.3.100-Build(2026.01.01-1)");
        // The compression function id is set without a connection, so it outlasts the fixture. It
        // is saved here and put back in TearDown, or a test that sets it would change the startup
        // bytes of the tests after it.
        saved_cpr_id_ = rvi_mdl_get_msgcpr_fun_id();
    }
    void TearDown() override
    {
        rvi::req_login::set_build_text_for_test(nullptr);
        rvi_mdl_set_msgcpr_fun_id(saved_cpr_id_);
        LoginCon::TearDown();
    }
    // The request after its 64-byte header. The iterator arithmetic needs a request of at least 64
    // bytes, so call this and head() after the builder has succeeded.
    Bytes body() const
    {
        Bytes all = logintest::request_bytes(buf_.get());
        return Bytes(all.begin() + 64, all.end());
    }
    Bytes head() const
    {
        Bytes all = logintest::request_bytes(buf_.get());
        return Bytes(all.begin(), all.begin() + 64);
    }
    // The credentials' key: 01 02 .. 08, as if agreed.
    void fixed_key()
    {
        // login_enc is the switch that makes rvi_req_login encrypt the credentials. The loop fills
        // the first 8 bytes of the session key, the same 8 that are later handed to the peer.
        port()->login_enc = 1;
        for (int i = 0; i < 8; ++i)
            port()->session_key[i] = static_cast<uint8_t>(i + 1);
    }
    uint8_t saved_cpr_id_ = 0;
};

// ---- CMD_STARTUP ----

TEST_F(ReqLogin, StartupWithKeyExchangeAndSnappy)
{
    if (!have_crypto())
        GTEST_SKIP() << "libcrypto not loaded: no key pair";
    // The two settings surface in different header places: the wish 2 as a 32-bit value at 24, the
    // function id 1 as the single byte at 31.
    key().compress = 2;
    rvi_mdl_set_msgcpr_fun_id(1);
    ASSERT_EQ(rvi_req_startup(con_, buf_.get(), 0), 0);
    Bytes all = logintest::request_bytes(buf_.get());
    // The 82 body bytes are 4 for the version's length, 9 for the version, 1 for the UKEY byte, 4
    // for the key length and 64 for the key. The key therefore starts 18 bytes into the body, at
    // offset 64 + 18 = 82 of the whole request.
    ASSERT_EQ(all.size(), 64u + 82u);
    // Header: command C8 00, body 82 (52 00 00 00), compression wish 2 at 24, key exchange
    // 1/2 at 28-29, 2 at 30, snappy (01) at 31, no certificate at 32, 1 at 34, 11 at 35.
    Bytes want_head = hex("00000000 C800 52000000 00000000 0000 0000 00 00"
                          "00000000 02000000 01 02 02 01 00 00 01 0B00 00"
                          "0000000000000000000000000000000000000000000000000000");
    EXPECT_EQ(logintest::hexs(Bytes(all.begin(), all.begin() + 64)), logintest::hexs(want_head));
    // Body: version 09 00 00 00 "8.1.3.100", no UKEY (00), key length 40 00 00 00, the key.
    Bytes want_body = cat({hex("09000000"), text("8.1.3.100"), hex("00 40000000")});
    EXPECT_EQ(Bytes(all.begin() + 64, all.begin() + 64 + 18), want_body);
    // The key on the wire must be the one left in the port, since the port's copy is what remains
    // on this side once the request has gone out.
    EXPECT_EQ(Bytes(all.begin() + 82, all.end()), Bytes(port()->pub_key, port()->pub_key + 64));
    EXPECT_EQ(port()->pub_key_len, 64);
    // The private key waits in the session-key area.
    EXPECT_NE(Bytes(port()->session_key, port()->session_key + 64), Bytes(64, 0));
    // Framed, the check byte (XOR of bytes 0..18) is C8 ^ 52 = 9A, with or without the
    // statement id stamped.
    EXPECT_EQ(comm_msg_check_byte(all.data(), static_cast<uint32_t>(all.size())), 0x9A);
    // The first four bytes hold the statement id. Four equal bytes cancel under XOR, FF ^ FF ^ FF
    // ^ FF = 0, so the check byte stays 9A.
    memset(all.data(), 0xFF, 4);
    EXPECT_EQ(comm_msg_check_byte(all.data(), static_cast<uint32_t>(all.size())), 0x9A);
}

TEST_F(ReqLogin, StartupWithoutKeyExchange)
{
    // With login_encrypt 0 no key pair is made, so this test has no need of libcrypto. Bytes 28
    // and 29 drop to 0 and the body loses the key length and the key.
    con_->svc_set.login_encrypt = 0;
    key().compress = 0;
    ASSERT_EQ(rvi_req_startup(con_, buf_.get(), 0), 0);
    Bytes h = head();
    EXPECT_EQ(h[28], 0);
    EXPECT_EQ(h[29], 0);
    // Without a compression wish byte 31 is FF, not a function id. The 13 bytes compared run from
    // offset 24 through the 0B 00 at 35.
    EXPECT_EQ(Bytes(h.begin() + 24, h.begin() + 37), hex("00000000 00 00 02 FF 00 00 01 0B00"));
    // The body ends after the UKEY byte.
    EXPECT_EQ(body(), cat({hex("09000000"), text("8.1.3.100"), hex("00")}));
    // The length must be 0 here because the login request reads pub_key_len to tell whether a key
    // exchange completed.
    EXPECT_EQ(port()->pub_key_len, 0);
}

TEST_F(ReqLogin, StartupMarksTheLoginCertificate)
{
    con_->svc_set.login_encrypt = 0;
    // Either source of a certificate path is enough to set byte 32. Each row writes both strings,
    // so a path from the row before can't linger.
    struct Row {
        const char* attr;
        const char* setting;
        uint8_t want;
    } rows[] = {{"", "", 0}, {"/x/cert.pem", "", 1}, {"", "/y/cert.pem", 1}};
    for (const Row& r : rows) {
        strcpy(con_->attr_12415, r.attr);
        strcpy(con_->svc_set.login_cert, r.setting);
        ASSERT_EQ(rvi_req_startup(con_, buf_.get(), 0), 0);
        EXPECT_EQ(head()[32], r.want) << r.attr << "|" << r.setting;
    }
    strcpy(con_->attr_12415, "/x/a.pem");
    strcpy(con_->svc_set.login_cert, "/y/b.pem");
    EXPECT_STREQ(rvi_con_login_cert(con_), "/x/a.pem") << "the attribute before the setting";
}

TEST_F(ReqLogin, StartupPluginRefusals)
{
    // Each row names one plugin that can't be found and blanks the other name, so the second row
    // isn't stopped by the first row's engine. The code tells which of the two lookups failed.
    struct Row {
        const char* engine;
        const char* ukey;
        int32_t code;
    } rows[] = {
        {"no_such_engine", "", RVI_ERR_ENGINE_NAME},
        {"", "no_such_ukey", RVI_ERR_UKEY_NAME},
    };
    for (const Row& r : rows) {
        rvi_diag_clear(&con_->diag);
        strcpy(con_->svc_set.shake_crypto, r.engine);
        strcpy(key().ukey_name, r.ukey);
        EXPECT_EQ(rvi_req_startup(con_, buf_.get(), 0), RVSQL_ERROR);
        EXPECT_EQ(diag_count(), 1);
        EXPECT_EQ(diag_code(), r.code);
    }
}

TEST_F(ReqLogin, StartupWithoutPort)
{
    // The last argument picks the session: 0 the primary, 1 the standby. The refusal has to come
    // as a diagnostic record, before any use of the absent session's port.
    EXPECT_EQ(rvi_req_startup(con_, buf_.get(), 1), RVSQL_ERROR) << "no standby session";
    EXPECT_EQ(diag_code(), RVI_ERR_CONNECTION_NOT_OPENED);
}

// ---- CMD_LOGIN ----

TEST_F(ReqLogin, PlainLoginBytes)
{
    // Plain login has to be allowed explicitly: with login_encrypt 1 and no protection in the
    // answer, the same call is refused, as the downgrade test shows.
    con_->svc_set.login_encrypt = 0; // plain, as configured
    strcpy(key().password, "pw");
    ASSERT_EQ(rvi_req_login(con_, buf_.get(), nullptr, 0), 0);
    // Header: command 01 00; form 1 at 20, isolation 1 at 24, language 1 at 28, read-write
    // (00) at 32, time zone 480 (E0 01) at 33, time-out 0 at 35, 12403 0 at 39, separation 0
    // at 40, 1 at 41, authentication kind 0 at 42, 1 at 43.
    Bytes h = head();
    EXPECT_EQ(Bytes(h.begin() + 4, h.begin() + 6), hex("0100"));
    EXPECT_EQ(Bytes(h.begin() + 20, h.begin() + 44),
              hex("01000000 01000000 01000000 00 E001 00000000 00 00 01 00 01"));
    EXPECT_EQ(Bytes(h.begin() + 44, h.end()), Bytes(20, 0));
    // Body: user, password, application, OS and host names, standby flag 0, no option text.
    EXPECT_EQ(body(), cat({lt("SYSDBA"), lt("pw"), lt("app"), lt("Linux"), lt("h"), hex("00 0000")}));
}

// Shows which header values belong to the session and which to the connection. Login form,
// isolation, access mode and attribute 12403 come from the standby's key; time zone, time-out,
// separation and authentication kind come from the connection.
TEST_F(ReqLogin, HeaderValuesFromTheStandbySession)
{
    con_->svc_set.login_encrypt = 0;
    con_->svr_standby = rvi_alloc_con_svr_info();
    ASSERT_NE(con_->svr_standby, nullptr);
    // The standby starts from a copy of the primary's key and is then changed. A builder that read
    // the primary by mistake would send isolation 1 where 3 is expected.
    con_->svr_standby->key = key();
    con_->svr_standby->port = new_port();
    rvi_key_info& k = con_->svr_standby->key;
    k.login_form = 1; // the startup answer asked for the environment's value
    static_cast<rvi_env*>(env_)->vendor_attr = 0x01020304;
    k.isolation = 3;
    k.access_mode = 1;
    k.attr_12403 = 1;
    // The time zone is a signed 16-bit count of minutes: -300 is 65536 - 300 = 65236 = FED4, sent
    // low byte first as D4 FE.
    con_->svc_set.tz = -300;
    con_->con_timeout = 9;
    con_->svc_set.rw_sep = 4;
    con_->auth_kind = 2;
    ASSERT_EQ(rvi_req_login(con_, buf_.get(), nullptr, 1), 0) << diag_code();
    Bytes h = head();
    EXPECT_EQ(Bytes(h.begin() + 20, h.begin() + 44),
              hex("04030201 03000000 01000000 01 D4FE 09000000 01 04 01 02 01"));
    // Authentication kind 2: no password; the standby flag is 1.
    EXPECT_EQ(body(), cat({lt("SYSDBA"), le32(0), lt("app"), lt("Linux"), lt("h"), hex("01 0000")}));
}

TEST_F(ReqLogin, LoginTokenAndOptionText)
{
    con_->svc_set.login_encrypt = 0;
    uint8_t token[] = {0xAA, 0xBB};
    zv_auth_info krb{};
    krb.token = token;
    krb.token_len = sizeof token;
    strcpy(con_->login_opt, "opt");
    // The token is sent when the user name starts with three slashes and has at least one
    // character after them. "///" has the prefix but nothing behind it, and "//ab" lacks the third
    // slash.
    struct Row {
        const char* user;
        bool sent;
        const char* why;
    } rows[] = {
        {"///", false, "the prefix alone names no principal"},
        {"///a", true, "a principal after the prefix"},
        {"//ab", false, "two slashes only"},
        {"SYSDBA", false, "not a Kerberos user"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        strcpy(key().user, r.user);
        ASSERT_EQ(rvi_req_login(con_, buf_.get(), &krb, 0), 0);
        // The token sits after the host name, with a 4-byte length before it. Then come the
        // standby flag 00 and the option text with a 2-byte length, 03 00 for "opt".
        Bytes tail = r.sent ? hex("02000000 AABB 00 0300") : hex("00 0300");
        tail.insert(tail.end(), {'o', 'p', 't'});
        Bytes b = body();
        ASSERT_GE(b.size(), tail.size());
        EXPECT_EQ(Bytes(b.end() - static_cast<long>(tail.size()), b.end()), tail);
        // The tail alone can't prove that a token was left out, because a body with a token also
        // ends in 00 03 00 "opt". The total length settles it: a stray token would add 6 bytes.
        EXPECT_EQ(b.size(), lt(r.user).size() + lt("pass word 9").size() + lt("app").size() +
                                lt("Linux").size() + lt("h").size() + tail.size());
    }
}

// "SYSDBA" and "pass word 9" under DES-CFB with key 0102030405060708 and IV 3A7BC57BECC027EF,
// computed with OpenSSL's command line (enc -des-cfb): no terminator is encrypted.
TEST_F(ReqLogin, DesCfbVectorAndThePeerAcceptsIt)
{
    if (!have_crypto())
        GTEST_SKIP() << "libcrypto not loaded";
    fixed_key();
    ASSERT_EQ(rvi_req_login(con_, buf_.get(), nullptr, 0), 0);
    Bytes b = body();
    // CFB keeps the length, so 6 and 11 plain bytes give 6 and 11 cipher bytes. Each credential
    // starts again from the IV: 'S' (53) becomes E6 and 'p' (70) becomes C5, both by XOR with B5.
    // A cipher state carried from the user to the password would break the second field.
    Bytes creds = cat({le32(6), hex("e65a6803b19f"), le32(11), hex("c5624834d3a9adb947aa32")});
    ASSERT_GE(b.size(), creds.size());
    EXPECT_EQ(Bytes(b.begin(), b.begin() + static_cast<long>(creds.size())), creds);

    // The peer's own reader takes the request and logs the user in.
    rvi::peer::peer_options o;
    o.users.push_back({"SYSDBA", "pass word 9"});
    rvi::peer::peer_session s;
    rvi::peer::peer_session_init(&s, &o, "file:/rvi_login_des?vfs=memdb", true,
                                 rvi::peer::peer_transport::tcp, false);
    // The peer session is placed by hand where a startup exchange would have left it: started,
    // expecting encrypted credentials and holding the same 8 key bytes. Without this the login
    // would reach it in the wrong state or with another key.
    s.state = rvi::peer::st_started;
    s.cred_encrypted = true;
    memcpy(s.key, port()->session_key, 8);
    Bytes req = logintest::request_bytes(buf_.get());
    rvi::peer::wire_buf ans;
    EXPECT_EQ(rvi::peer::peer_session_handle(&s, req.data(), static_cast<uint32_t>(req.size()), &ans),
              rvi::peer::act_send);
    ASSERT_GE(ans.size(), 64u);
    // The answer's return code is a little-endian 32-bit value at offset 10, and 0 means accepted.
    // The state is checked as well, so that a zero code without a login doesn't pass.
    EXPECT_EQ(ans[10] | ans[11] << 8 | ans[12] << 16 | ans[13] << 24, 0);
    EXPECT_EQ(s.state, rvi::peer::st_logged_in);
    rvi::peer::peer_session_free(&s);
}

TEST_F(ReqLogin, EncryptedUserWithoutPassword)
{
    if (!have_crypto())
        GTEST_SKIP() << "libcrypto not loaded";
    fixed_key();
    // Authentication kind 3 sends no password, yet the user name is still encrypted. The 14 bytes
    // are 4 + 6 for the user and a bare length of 0 for the password.
    con_->auth_kind = 3;
    ASSERT_EQ(rvi_req_login(con_, buf_.get(), nullptr, 0), 0);
    Bytes b = body();
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 14), cat({le32(6), hex("e65a6803b19f"), le32(0)}));
}

TEST_F(ReqLogin, EmptyPasswordUnderTheKey)
{
    if (!have_crypto())
        GTEST_SKIP() << "libcrypto not loaded";
    fixed_key();
    // An empty password gives a length of 0 and no cipher bytes, the same 14 bytes as a login that
    // sends no password.
    key().password[0] = '\0';
    ASSERT_EQ(rvi_req_login(con_, buf_.get(), nullptr, 0), 0);
    Bytes b = body();
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 14), cat({le32(6), hex("e65a6803b19f"), le32(0)}));
}

// A password goes in the clear only when nothing asked for protection, or something else
// protects it.
TEST_F(ReqLogin, NoPasswordInTheClearAfterADowngrade)
{
    // The first three fields ask for protection: login encryption, a TLS path or a login
    // certificate. The next three say what the session got. A password with none of the first set
    // may go plain; with one of them set it needs TLS mode 1 or 3, or a body cipher together with
    // an agreed key.
    struct Row {
        uint8_t login_encrypt;
        const char* ssl_path;
        const char* cert;
        int32_t cipher;      // body cipher of the answer
        // A completed exchange isn't enough by itself: with length 64 and cipher -1 the login is
        // refused, with 64 and cipher 514 it goes out. Cipher 514 with length 0 is refused too, as
        // there is no key for it.
        int32_t pub_key_len; // a key exchange completed
        int32_t ssl_mode;    // TLS from the answer
        int32_t auth_kind;
        const char* password;
        int32_t want; // 0 or the code
        const char* why;
    } rows[] = {
        {1, "", "", -1, 64, 0, 0, "pw", RVI_ERR_CREATE_ENCRYPT_DATA,
         "LOGIN_ENCRYPT 1, the answer offered none"},
        {0, "./ssl", "", -1, 0, 0, 0, "pw", RVI_ERR_CREATE_ENCRYPT_DATA,
         "TLS configured, the answer has none"},
        {0, "", "/c.pem", -1, 0, 0, 0, "pw", RVI_ERR_CREATE_ENCRYPT_DATA, "a login certificate configured"},
        {1, "", "", 514, 0, 0, 0, "pw", RVI_ERR_CREATE_ENCRYPT_DATA, "a body cipher without an agreed key"},
        {1, "", "", 514, 64, 0, 0, "pw", 0, "a body cipher under the agreed key"},
        {1, "./ssl", "", -1, 0, 1, 0, "pw", 0, "TLS in force"},
        {1, "", "", -1, 0, 3, 0, "pw", 0, "TLCP in force"},
        {1, "./ssl", "", -1, 0, 2, 0, "pw", RVI_ERR_CREATE_ENCRYPT_DATA,
         "TLS authentication only: the session goes on in the clear"},
        {1, "./ssl", "", -1, 64, 2, 0, "pw", RVI_ERR_CREATE_ENCRYPT_DATA,
         "TLS authentication only, an agreed key not offered for the credentials"},
        {1, "", "", -1, 0, 4, 0, "pw", RVI_ERR_CREATE_ENCRYPT_DATA, "an unknown TLS mode protects nothing"},
        {0, "", "", -1, 0, 0, 0, "pw", 0, "plain logins allowed by the configuration"},
        {1, "", "", -1, 0, 0, 3, "pw", 0, "no password is sent"},
        {1, "", "", -1, 0, 0, 0, "", 0, "an empty password"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        rvi_diag_clear(&con_->diag);
        con_->svc_set.login_encrypt = r.login_encrypt;
        strcpy(key().ssl_path, r.ssl_path);
        strcpy(con_->svc_set.login_cert, r.cert);
        // In all the rows the answer offers no encryption of the credentials, which leaves the
        // decision to the other fields. Every field a row covers is written anew each round, so
        // the order of the rows doesn't matter.
        port()->login_enc = 0;
        port()->cipher_id = r.cipher;
        port()->pub_key_len = r.pub_key_len;
        key().ssl_mode = r.ssl_mode;
        con_->auth_kind = r.auth_kind;
        strcpy(key().password, r.password);
        if (r.want == 0) {
            EXPECT_EQ(rvi_req_login(con_, buf_.get(), nullptr, 0), 0);
            // A permitted login must leave no record at all, so a warning added to this path would
            // fail here.
            EXPECT_EQ(diag_count(), 0);
            continue;
        }
        EXPECT_EQ(rvi_req_login(con_, buf_.get(), nullptr, 0), RVSQL_ERROR);
        EXPECT_EQ(diag_count(), 1);
        EXPECT_EQ(diag_code(), r.want);
        EXPECT_EQ(diag_text(), "Create encrypt data failure");
    }
}

TEST_F(ReqLogin, CredentialsThatDoNotConvert)
{
    con_->svc_set.login_encrypt = 0;
    con_->cnvt.svr_code = 10; // GB18030: UTF-8 text is converted toward it
    con_->cnvt.to_svr = RVI_CNVT_UTF8_TO_LOCAL;
    // The code depends on the field that fails: a broken user name gives the credentials error, a
    // broken application name the attribute error. E4 B8 is two bytes of a three-byte character;
    // in the last row a whole character is followed by a lone lead byte.
    struct Row {
        const char* user;
        const char* app;
        int32_t code;
    } rows[] = {
        {"\xE4\xB8\xAD", "app", 0},                              // a whole character converts
        {"SYS\xE4\xB8", "app", RVI_ERR_USER_OR_PASSWORD},        // cut at the end
        {"SYSDBA", "\xE4\xB8\xAD\xE4", RVI_ERR_ATTRIBUTE_VALUE}, // the application name
    };
    for (const Row& r : rows) {
        rvi_diag_clear(&con_->diag);
        strcpy(key().user, r.user);
        strcpy(con_->app_name, r.app);
        int32_t got = rvi_req_login(con_, buf_.get(), nullptr, 0);
        EXPECT_EQ(got, r.code == 0 ? 0 : RVSQL_ERROR) << r.user;
        EXPECT_EQ(diag_code(), r.code) << r.user;
    }
    // The converted user is two GB18030 bytes, D6 D0.
    strcpy(key().user, "\xE4\xB8\xAD");
    // The loop's last row left an application name that doesn't convert, so it must be replaced
    // before a login can succeed again.
    strcpy(con_->app_name, "app");
    ASSERT_EQ(rvi_req_login(con_, buf_.get(), nullptr, 0), 0);
    Bytes b = body();
    // The length counts converted bytes: three UTF-8 bytes go in, and 2 is written before D6 D0.
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 6), hex("02000000 D6D0"));
}

// ---- the login certificate ----

class LoginCert : public ReqLogin {
  protected:
    void SetUp() override
    {
        ReqLogin::SetUp();
        // A skip here keeps the test body from running, but TearDown still runs. That is why
        // TearDown checks the key and the path before it releases them: RSA_free may not have been
        // loaded.
        if (!have_crypto() || cyt_lib.RSA_size == nullptr || cyt_lib.RSA_generate_key_ex == nullptr)
            GTEST_SKIP() << "libcrypto without RSA";
    }
    void TearDown() override
    {
        if (rsa_ != nullptr)
            cyt_lib.RSA_free(rsa_);
        if (!path_.empty())
            unlink(path_.c_str());
        ReqLogin::TearDown();
    }
    // A fresh key pair of bits; its public half in a PEM file named by attribute 12415.
    void make_key(int bits)
    {
        // Tests call this several times, so the earlier key is freed first. The file name depends
        // on the process id alone, which means a new key overwrites the old file and TearDown has
        // one file to remove.
        if (rsa_ != nullptr)
            cyt_lib.RSA_free(rsa_);
        rsa_ = cyt_lib.RSA_new();
        cyt_ossl_bignum* e = cyt_lib.BN_new();
        cyt_lib.BN_set_word(e, 65537);
        ASSERT_EQ(cyt_lib.RSA_generate_key_ex(rsa_, bits, e, nullptr), 1);
        cyt_lib.BN_free(e);
        path_ = testing::TempDir() + "rvi_login_cert_" + std::to_string(getpid()) + ".pem";
        cyt_ossl_bio* bio = cyt_lib.BIO_new_file(path_.c_str(), "w");
        ASSERT_NE(bio, nullptr);
        // This writes a bare public key in PEM form, not an X.509 certificate, so these tests
        // cover a login certificate file that holds just a key.
        ASSERT_EQ(cyt_lib.PEM_write_bio_RSA_PUBKEY(bio, rsa_), 1);
        // Freeing the BIO closes the file and flushes it; until then a reader could find it empty
        // or cut short.
        cyt_lib.BIO_free(bio);
        strcpy(con_->attr_12415, path_.c_str());
    }
    // Returns the plain bytes with their exact length, so an encrypted terminator would show up as
    // a seventh character of "SYSDBA". A failed decryption gives "<failed>", which makes the
    // comparison fail with a readable text.
    std::string decrypt(const uint8_t* in, uint32_t n)
    {
        uint8_t out[1024];
        int m = cyt_lib.RSA_private_decrypt(static_cast<int>(n), in, out, rsa_, 1);
        return m < 0 ? std::string("<failed>")
                     : std::string(reinterpret_cast<char*>(out), static_cast<size_t>(m));
    }
    cyt_ossl_rsa* rsa_ = nullptr;
    std::string path_;
};

TEST_F(LoginCert, OutputSizedByTheKey)
{
    for (int bits : {1024, 2048}) {
        SCOPED_TRACE(bits);
        make_key(bits);
        uint8_t out[RVI_REQ_RSA_OUT_MAX];
        // n goes in as the room in the output area and comes back as the length written: 128 for a
        // 1024-bit key, 256 for a 2048-bit one.
        uint32_t n = sizeof out;
        ASSERT_EQ(rvi_enc_with_login_cert_n(con_, reinterpret_cast<const uint8_t*>("SYSDBA"), 6, out, &n), 0);
        EXPECT_EQ(n, static_cast<uint32_t>(bits / 8));
        EXPECT_EQ(decrypt(out, n), "SYSDBA") << "no terminator";
        // A key whose output would not fit the area is refused, nothing written past it.
        uint8_t small[128 + 8];
        memset(small, 0x5A, sizeof small);
        // One byte less than the smaller key's block. The 5A at index 127, the first byte past the
        // room offered, must survive for both key sizes.
        n = 128 - 1;
        EXPECT_EQ(rvi_enc_with_login_cert_n(con_, reinterpret_cast<const uint8_t*>("x"), 1, small, &n),
                  RVSQL_ERROR);
        EXPECT_EQ(diag_code(), RVI_ERR_ENCRYPT);
        EXPECT_EQ(small[127], 0x5A);
        rvi_diag_clear(&con_->diag);
    }
    // The form for a terminated text fills the 256-byte block of a 2048-bit key; a larger key's
    // block would pass the area it is given and is refused.
    for (int bits : {2048, 3072}) {
        SCOPED_TRACE(bits);
        make_key(bits);
        // This form takes no room argument, so its limit is fixed. The 8 extra bytes act as a
        // guard, and the first of them is checked after success and after refusal: a 3072-bit key
        // would need 384 bytes.
        uint8_t block[RVI_REQ_RSA_OUT_LOGIN + 8];
        memset(block, 0x5A, sizeof block);
        uint32_t got = 0;
        if (bits == 2048) {
            ASSERT_EQ(rvi_enc_with_login_cert(con_, "SYSDBA", block, &got), 0);
            EXPECT_EQ(got, 256u);
            EXPECT_EQ(decrypt(block, got), "SYSDBA");
        } else {
            EXPECT_EQ(rvi_enc_with_login_cert(con_, "SYSDBA", block, &got), RVSQL_ERROR);
            EXPECT_EQ(diag_code(), RVI_ERR_ENCRYPT);
            EXPECT_EQ(block[0], 0x5A) << "nothing written";
            rvi_diag_clear(&con_->diag);
        }
        EXPECT_EQ(block[RVI_REQ_RSA_OUT_LOGIN], 0x5A);
    }
    // Input too long for the key's padding.
    make_key(1024);
    // PKCS#1 v1.5 padding takes at least 11 bytes, so a 1024-bit key accepts 128 - 11 = 117 bytes
    // of input. The output area is large enough here, so the refusal comes from the 200-byte
    // input.
    std::string big(200, 'x');
    uint8_t out[RVI_REQ_RSA_OUT_MAX];
    uint32_t n = sizeof out;
    EXPECT_EQ(rvi_enc_with_login_cert_n(con_, reinterpret_cast<const uint8_t*>(big.data()), 200, out, &n),
              RVSQL_ERROR);
    EXPECT_EQ(diag_code(), RVI_ERR_ENCRYPT);
}

TEST_F(LoginCert, LoginRequestCarriesBothCredentials)
{
    make_key(1024);
    // No session key is set: with a certificate configured the credentials go through RSA, even
    // though login_enc is the same switch that otherwise selects the session-key cipher.
    port()->login_enc = 1;
    ASSERT_EQ(rvi_req_login(con_, buf_.get(), nullptr, 0), 0);
    Bytes b = body();
    ASSERT_GE(b.size(), 4u + 128u + 4u + 128u);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), le32(128));
    EXPECT_EQ(decrypt(b.data() + 4, 128), "SYSDBA");
    // Each credential has its own RSA block, 4 + 128 bytes, so the password's length is at 132 and
    // its block at 136.
    EXPECT_EQ(Bytes(b.begin() + 132, b.begin() + 136), le32(128));
    EXPECT_EQ(decrypt(b.data() + 136, 128), "pass word 9");
}

TEST_F(LoginCert, UnreadableCertificate)
{
    struct Row {
        const char* content; // null: no file
        const char* why;
    } rows[] = {{nullptr, "no file"}, {"not a key\n", "no key in it"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        rvi_diag_clear(&con_->diag);
        // Kept in path_ so that TearDown removes the file. The unlink that follows clears any file
        // of that name, or the "no file" row might find one.
        path_ = testing::TempDir() + "rvi_login_cert_bad_" + std::to_string(getpid()) + ".pem";
        unlink(path_.c_str());
        if (r.content != nullptr) {
            FILE* f = fopen(path_.c_str(), "w");
            ASSERT_NE(f, nullptr);
            fputs(r.content, f);
            fclose(f);
        }
        strcpy(con_->attr_12415, path_.c_str());
        port()->login_enc = 1;
        // An unusable certificate ends the login with a single record; the request doesn't fall
        // back to another way of sending the credentials.
        EXPECT_EQ(rvi_req_login(con_, buf_.get(), nullptr, 0), RVSQL_ERROR);
        EXPECT_EQ(diag_count(), 1);
        EXPECT_EQ(diag_code(), RVI_ERR_ENCRYPT);
    }
}

} // namespace

}  // namespace rvi_t_req_login_test
