// The UKEY and key-exchange engine paths of the startup and login requests and answers, with
// two small plug-ins built for the test: a UKEY ("UkeyT", type 2) whose certificate, key,
// signatures and unwrapping are plain recognisable bytes, and an engine ("EngT", type 1) that
// offers "PUBDATA" and agrees only on "SRV".

#include "crypto/cyt_plugin.h"
#include "rvi/rvi_cmd.h"
#include "rvi/rvi_req_login.h"
#include "rvi/rvi_resp_login.h"

#include "crypto/plugin_host.h"
#include "login_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace rvi_t_ukey_engine_test { // own names: the test programs are unity builds

namespace {

using logintest::Bytes;
using logintest::cat;
using logintest::hex;
using logintest::le16;
using logintest::le32;
using logintest::lt;
using logintest::text;

// The PIN chooses the authentication kind the plug-in reports: "kind2" gives 2, "bad" is
// refused, anything else gives 1.
const char* kUkeySource = R"SRC(
extern "C" {
static int g_kind = 1;
int crypto_login(void** h, const char* pin, uint32_t len)
{
    if (len == 3 && memcmp(pin, "bad", 3) == 0) return 0;
    g_kind = len == 5 && memcmp(pin, "kind2", 5) == 0 ? 2 : 1;
    *h = (void*)0x1234;
    return 1;
}
int cipher_get_auth_type(void) { return g_kind; }
int crypto_read_cert(void* h, unsigned char* out, uint32_t* len)
{
    if (h != (void*)0x1234 || *len < 4) return 0;
    memcpy(out, "CERT", 4);
    *len = 4;
    return 1;
}
int cipher_user_auth_gen_key(int z, void** key, unsigned char* out, uint32_t* len, const char* user, uint32_t n)
{
    *key = (void*)0x5678;
    out[0] = 'K';
    memcpy(out + 1, user, n);
    *len = n + 1;
    return 1;
}
int cipher_asym_sign(int z, void* none, int z2, const unsigned char* chal, uint32_t n, unsigned char* out, uint32_t* len)
{
    out[0] = 'S';
    memcpy(out + 1, chal, n);
    *len = n + 1;
    return 1;
}
int cipher_user_auth_sign(int z, void* key, const char* pwd, uint32_t pn, const unsigned char* chal, uint32_t n,
                          unsigned char* out, uint32_t* len)
{
    if (key != (void*)0x5678) return 0;
    out[0] = 'U';
    memcpy(out + 1, pwd, pn);
    memcpy(out + 1 + pn, chal, n);
    *len = 1 + pn + n;
    return 1;
}
int cipher_user_auth_check_digest(int z, void* key, const unsigned char* in, uint32_t n, unsigned char* out, uint32_t* len)
{
    if (key != (void*)0x5678 || n > *len) return 0;
    for (uint32_t i = 0; i < n; i++) out[i] = in[i] ^ 0x5A;
    *len = n;
    return 1;
}
}
)SRC";

const char* kEngineSource = R"SRC(
extern "C" {
int cipher_gen_respective_key(void** s, unsigned char* out, uint32_t* len, void* z1, void* z2)
{
    *s = malloc(1);
    memcpy(out, "PUBDATA", 7);
    *len = 7;
    return 1;
}
int cipher_gen_common_key(void* s, const unsigned char* d, uint32_t n, void* z1, void* z2, void* z3, void* z4)
{
    return s != 0 && n == 3 && memcmp(d, "SRV", 3) == 0;
}
int cipher_trans_destroy_key(void* s) { free(s); return 1; }
}
)SRC";

class Plugins : public logintest::LoginCon {
  protected:
    void SetUp() override
    {
        LoginCon::SetUp();
        dir_ = rvi_test::make_temp_dir("login_plug");
        plugtest::Spec ukey;
        ukey.table = plugtest::alg(5101, "UK_SUM", CYT_TYPE_HASH, 0, 8, 0);
        ukey.name = "UkeyT";
        ukey.type = CYT_ENGINE_LOGIN_TOKEN;
        ukey.extra = kUkeySource;
        plugtest::Spec eng;
        eng.table = plugtest::alg(5102, "EN_SUM", CYT_TYPE_HASH, 0, 8, 0);
        eng.name = "EngT";
        eng.type = CYT_ENGINE_KEY_EXCHANGE;
        eng.extra = kEngineSource;
        PLUG_BUILD_OR_SKIP(ukey, dir_ + "/ukey.so");
        PLUG_BUILD_OR_SKIP(eng, dir_ + "/eng.so");
        plugtest::load_in_order(dir_, {"ukey.so", "eng.so"});
        ASSERT_NE(cyt_find_crypto("UkeyT", CYT_ENGINE_LOGIN_TOKEN), nullptr);
        ASSERT_NE(cyt_find_crypto("EngT", CYT_ENGINE_KEY_EXCHANGE), nullptr);
        con_->svc_set.login_encrypt = 0;
    }
    void TearDown() override
    {
        // The port's engine session goes back to its engine while the engine is loaded.
        if (con_ != nullptr && port() != nullptr)
            comm_port_free_psess(port(), "EngT");
        plugtest::clear_registry();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        LoginCon::TearDown();
    }
    Bytes body() const
    {
        Bytes all = logintest::request_bytes(buf_.get());
        return Bytes(all.begin() + 64, all.end());
    }
    std::string dir_;
};

const Bytes kVersion = cat({le32(8), text("8.1.3.12")});

TEST_F(Plugins, StartupUkeyBlocks)
{
    strcpy(key().ukey_name, "UkeyT");
    struct Row {
        const char* pin;
        uint8_t kind;
        Bytes data;
    } rows[] = {
        {"1234", 1, text("CERT")}, {"kind2", 2, text("KSYSDBA")}, // the key generated for the user name
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pin);
        strcpy(key().ukey_pin, r.pin);
        ASSERT_EQ(rvi_req_startup(con_, buf_.get(), 0), 0) << diag_code();
        EXPECT_EQ(con_->cred_kind, r.kind);
        // kind, the name with its i32 length, the data with its i32 length; no key exchange.
        EXPECT_EQ(body(), cat({kVersion, Bytes{r.kind}, lt("UkeyT"),
                               le32(static_cast<uint32_t>(r.data.size())), r.data}));
    }
    EXPECT_EQ(con_->ukey_key, 0x5678);
    EXPECT_EQ(con_->ukey_session, 0x1234);
    strcpy(key().ukey_pin, "bad");
    EXPECT_EQ(rvi_req_startup(con_, buf_.get(), 0), RVSQL_ERROR);
    EXPECT_EQ(diag_code(), RVI_ERR_UKEY_PIN);
}

TEST_F(Plugins, LoginSignaturesOverTheChallenge)
{
    strcpy(key().ukey_name, "UkeyT");
    memcpy(key().ukey_chal, "0123456789abcdef", 16);
    key().ukey_chal_len = 16;
    // Kind 1: the certificate signs the challenge; the password goes as configured.
    strcpy(key().ukey_pin, "1234");
    ASSERT_EQ(rvi_req_startup(con_, buf_.get(), 0), 0);
    con_->svc_set.login_encrypt = 0;
    ASSERT_EQ(rvi_req_login(con_, buf_.get(), nullptr, 0), 0) << diag_code();
    EXPECT_EQ(body(), cat({lt("SYSDBA"), lt("pass word 9"), lt("app"), lt("Linux"), lt("h"),
                           lt("S0123456789abcdef"), hex("00 0000")}));
    // Kind 2: no password field, the key signs password and challenge.
    strcpy(key().ukey_pin, "kind2");
    ASSERT_EQ(rvi_req_startup(con_, buf_.get(), 0), 0);
    ASSERT_EQ(rvi_req_login(con_, buf_.get(), nullptr, 0), 0) << diag_code();
    EXPECT_EQ(body(), cat({lt("SYSDBA"), le32(0), lt("app"), lt("Linux"), lt("h"),
                           lt("Upass word 90123456789abcdef"), hex("00 0000")}));
}

TEST_F(Plugins, WrappedLoginAnswer)
{
    strcpy(key().ukey_name, "UkeyT");
    strcpy(key().ukey_pin, "kind2");
    ASSERT_EQ(rvi_req_startup(con_, buf_.get(), 0), 0);
    con_->proto_level = 9;
    // The inner body: empty error block, names, values, catalog; the wire carries it XOR 5A.
    Bytes inner = cat({logintest::empty_err_block(), lt("svr"), lt("SCH"), le32(0), le32(0), le32(1), le32(2),
                       le32(3), le32(0), lt("cat")});
    Bytes wire = inner;
    for (uint8_t& c : wire)
        c ^= 0x5A;
    logintest::put_answer(buf_.get(), logintest::answer(CMD_LOGIN, 0, Bytes(10, 0), wire));
    ASSERT_EQ(rvi_resp_login(con_, buf_.get()), 0) << diag_code();
    EXPECT_STREQ(key().svr_name, "svr");
    EXPECT_STREQ(key().schema, "SCH");
    EXPECT_STREQ(key().catalog, "cat");
    EXPECT_EQ(key().attr_12419, 3);
}

TEST_F(Plugins, EngineKeyExchange)
{
    strcpy(con_->svc_set.shake_crypto, "EngT");
    ASSERT_EQ(rvi_req_startup(con_, buf_.get(), 0), 0) << diag_code();
    Bytes all = logintest::request_bytes(buf_.get());
    EXPECT_EQ(all[28], 2);
    EXPECT_EQ(all[29], 3);
    // No UKEY, then the engine's name with a u16 length and its data with an i32 length.
    EXPECT_EQ(body(), cat({kVersion, hex("00"), le16(4), text("EngT"), lt("PUBDATA")}));
    EXPECT_NE(port()->engine_session, nullptr);

    struct Row {
        Bytes key_material;
        int32_t code;
    } rows[] = {{lt("SRV"), 0}, {lt("XXX"), RVI_ERR_NETWORK}};
    for (const Row& r : rows) {
        rvi_diag_clear(&con_->diag);
        Bytes head(44, 0);
        head[8] = 1;  // UTF-8
        head[20] = 2; // the engine's exchange
        head[28] = 9;
        logintest::put_answer(buf_.get(), logintest::answer(CMD_STARTUP_ACCEPTED, 0, head,
                                                            cat({logintest::empty_err_block(),
                                                                 lt("V8.1.3.100-x"), r.key_material})));
        EXPECT_EQ(rvi_resp_startup(con_, buf_.get()), r.code == 0 ? 0 : RVSQL_ERROR);
        EXPECT_EQ(diag_code(), r.code);
        EXPECT_EQ(port()->login_enc, 0) << "the engine's exchange keys no credential cipher here";
    }
}

} // namespace

}  // namespace rvi_t_ukey_engine_test
