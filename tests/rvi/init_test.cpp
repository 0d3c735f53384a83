// Start-up from zv_svc.conf into the module record, the load counter, and tear-down.

#include "cpr/cpr.h"
#include "rvi/rvi_init.h"
#include "rvi/rvi_keyword.h"
#include "rvi/rvi_module.h"
#include "rvi/rvi_ssl_cfg.h"
#include "rvi/rvi_trace.h"
#include "rvi_test_util.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string.h>

#include <functional>
#include <string>

namespace rvi_t_init_test { // own names: the test programs are unity builds

namespace {

using rvitest::release_all;
using rvitest::SvcDir;

// Tells whether this machine can load a library under either of two names, trying a before b and
// closing it at once. The start-up test takes its expected compression settings from the answer,
// so it holds on machines with and without the libraries.
bool can_open(const char* a, const char* b)
{
    for (const char* n : {a, b}) {
        if (void* h = dlopen(n, RTLD_NOW)) {
            dlclose(h);
            return true;
        }
    }
    return false;
}

// Tests here take the library down and up again, so TearDown puts back a running one. The order
// matters: the module is released, then a library name still overridden by a row that stopped
// early is undone, and only then does rvi_init run, as start-up is when the compression libraries
// are looked for.
class Startup : public ::testing::Test {
  protected:
    void TearDown() override
    {
        release_all();
        rvi::cpr::set_lib_names(nullptr, nullptr);
        rvi_init(); // the rest of the program finds the library as loading left it
    }
};

// One start-up case: the text of the service file, whether zlib is hidden, and the checks run
// while the library is up. The file member is a bare pointer, so the text behind it must outlive
// the row.
struct Row {
    const char* why;
    const char* file; // null: no file at all
    bool hide_zlib;
    std::function<void(const SvcDir&)> check;
};

std::string repeat(char c, size_t n)
{
    return std::string(n, c);
}

TEST_F(Startup, ServiceFileAgainstModuleRecord)
{
    const bool zlib = can_open("libz.so", "libz.so.1");
    const bool snappy = can_open("libsnappy.so", "libsnappy.so.1");
    // The three bytes of "/c/" and 253 more make 256, the longest value taken; with 254 it is 257,
    // one too many.
    const std::string cert256 = "/c/" + repeat('a', 253);
    const std::string cert257 = "/c/" + repeat('a', 254);
    // Named strings, because the rows keep only their c_str(); a temporary would be gone before
    // the loop reads it.
    const std::string cert256_file = "LOGIN_CERTIFICATE=(" + cert256 + ")\n";
    const std::string cert257_file = "LOGIN_CERTIFICATE=(" + cert257 + ")\n";

    const Row rows[] = {
        {"no file: every default, compression by the libraries found", nullptr, false,
         [&](const SvcDir&) {
             int64_t mtime = -1;
             EXPECT_STREQ(rvi_mdl_get_zvsvc_infos(&mtime), "");
             EXPECT_EQ(mtime, 0);
             EXPECT_EQ(rvi_mdl_get_connect_timeout(), 5000u);
             EXPECT_EQ(rvi_mdl_get_login_mode(), 4);
             EXPECT_EQ(rvi_mdl_get_switch_time(), 1);
             EXPECT_EQ(rvi_mdl_get_switch_intv(), 200);
             EXPECT_EQ(rvi_mdl_get_rw_sep_percent(), 25u);
             EXPECT_EQ(rvi_mdl_get_enable_udp(), 2u);
             EXPECT_EQ(rvi_mdl_get_udp_max_idle(), 15u);
             EXPECT_EQ(rvi_mdl_get_udp_btu_count(), 8u);
             EXPECT_EQ(rvi_mdl_get_ipv6_zid_flag(), 1u);
             EXPECT_EQ(rvi_mdl_get_tcp_detect(), 1);
             EXPECT_EQ(rvi_mdl_get_fnum2char_mode(), 1);
             EXPECT_EQ(rvi_mdl_get_chr_chk(), 1);
             EXPECT_EQ(rvi_mdl_get_chr_trunc(), 1);
             EXPECT_EQ(rvi_mdl_get_login_encrypt(), 1);
             EXPECT_EQ(rvi_mdl_get_can_modify(), 1);
             // Zlib alone decides whether messages are compressed. With it the function id is 1 if
             // snappy loads too and 0 if not; without it the id is 255, even where snappy is
             // present.
             EXPECT_EQ(rvi_mdl_get_compress_msg(), zlib ? 1 : 0);
             EXPECT_EQ(rvi_mdl_get_msgcpr_fun_id(), zlib ? (snappy ? 1 : 0) : 255);
             EXPECT_STREQ(rvi_mdl_get_os(), "Linux");
             EXPECT_STREQ(rvi_mdl_get_app_name(), "test_rvi");
             EXPECT_EQ(rvi_mdl_get_svc_name_lst()->count, 0u);
             EXPECT_EQ(rvi_mdl_get_enable_keyword_replace("any", nullptr), 0);
             EXPECT_EQ(global_rvi_ssl_cfg.ssl_cnt, 0);
             EXPECT_EQ(rvi_mdl_get_pending_rs_cache()->enable, 2);
             EXPECT_EQ(rvi_trc_dir[0], '\0');
             EXPECT_GE(rvi_mdl_get_langid(), 0);
             EXPECT_LE(rvi_mdl_get_langid(), 2);
         }},
        {"COMPRESS_MSG=(1) on a machine without zlib ends with compression off", "COMPRESS_MSG=(1)\n", true,
         [&](const SvcDir&) {
             EXPECT_EQ(rvi_mdl_get_compress_msg(), 0);
             EXPECT_EQ(rvi_mdl_get_msgcpr_fun_id(), 255);
         }},
        {"USE_CON_POOL=(1) records 20 cached sessions and still pools nothing", "USE_CON_POOL=(1)\n", false,
         [&](const SvcDir&) {
             // Read from the field itself, because the getter answers 0 even while the switch is
             // on. Turning the switch on is also what sets the cache number to 20.
             EXPECT_EQ(rvi_module.use_sess_pool, 1);
             EXPECT_EQ(rvi_mdl_get_sess_cache_num(), 20);
             EXPECT_EQ(rvi_mdl_get_use_sess_pool(), 0);
         }},
        {"CON_CACHE_SIZE after the pool switch is recorded", "USE_CON_POOL=(1)\nCON_CACHE_SIZE=(7)\n", false,
         [&](const SvcDir&) { EXPECT_EQ(rvi_mdl_get_sess_cache_num(), 7); }},
        {"CON_CACHE_SIZE without the pool switch is ignored", "CON_CACHE_SIZE=(7)\n", false,
         [&](const SvcDir&) { EXPECT_EQ(rvi_mdl_get_sess_cache_num(), 0); }},
        {"a LOGIN_CERTIFICATE of 256 bytes stays whole", cert256_file.c_str(), false,
         [&](const SvcDir&) { EXPECT_EQ(std::string(rvi_mdl_get_login_cert()), cert256); }},
        {"a LOGIN_CERTIFICATE of 257 bytes is refused by the reader: none", cert257_file.c_str(), false,
         [&](const SvcDir&) { EXPECT_STREQ(rvi_mdl_get_login_cert(), ""); }},
        {"every global key reaches its field; lists and secrets move to the module",
         "LANGUAGE=(CNT_HK)\nCHAR_CODE=(PG_BIG5)\nTIME_ZONE=(-300)\nCOMPRESS_MSG=(0)\n"
         "SWITCH_TIMES=(3)\nSWITCH_INTERVAL=(700)\nEP_SELECTOR=(2)\nAUTO_RECONNECT=(1)\nDEC2DOUB=(1)\n"
         "CHAR_CHK=(0)\nLOGIN_PRIMARY=(1)\nENABLE_RS_CACHE=(1)\nRS_CACHE_SIZE=(33)\nKEYWORDS=(select,from)\n"
         "LOGIN_ENCRYPT=(0)\nRW_SEPARATE=(4)\nRW_PERCENT=(60)\nUDP_MODE=(1)\nPROTOCOL_TYPE=(UDP)\n"
         "UDP_TRACE_MODE=(1)\nCONNECT_TIMEOUT=(9000)\nIPV6_ZID_FLAG=(0)\nSHAKE_CRYPTO=(engine1)\n"
         "LOGIN_QSC_CTRL=(TRUE)\nTCP_ACK_TIMEOUT=(40)\nRECONNECTERRORS=(-6001,-6002)\n"
         "UDP_MAX_IDLE=(30)\nUDP_BTU_COUNT=(16)\nADDRESS_REMAP=(h1:5236,h2:5237)\nUSER_REMAP=(u1,u2)\n"
         "WALLET_LOCATION=(/w/dir)\nSSL_CONFIG=((USER=(u) SSL_PATH=(/p) SSL_PWD=(pw)))\n"
         "RVI_TCP_DETECT=(0)\nFNUM2CHAR_MODE=(0)\nDETECT_TIMEOUT=(12)\nsvc_a=(10.0.0.1:5236)\n"
         "[svc_a]\nKEYWORDS=(user)\n",
         false,
         [&](const SvcDir& d) {
             int64_t mtime = 0;
             EXPECT_EQ(std::string(rvi_mdl_get_zvsvc_infos(&mtime)), d.path() + "/zv_svc.conf");
             EXPECT_GT(mtime, 0);
             // Names in the file end up as numbers: CNT_HK as language 2, PG_BIG5 as code page 3
             // and, further down, protocol UDP as inet type 1.
             EXPECT_EQ(rvi_mdl_get_langid(), 2);
             EXPECT_EQ(rvi_mdl_get_local_coding(), 3);
             EXPECT_EQ(rvi_mdl_get_tz(), -300);
             EXPECT_EQ(rvi_mdl_get_compress_msg(), 0);
             EXPECT_EQ(rvi_mdl_get_switch_time(), 3);
             EXPECT_EQ(rvi_mdl_get_switch_intv(), 700);
             EXPECT_EQ(rvi_mdl_get_ep_selection(), 2u);
             EXPECT_EQ(rvi_mdl_get_auto_reconnect(), 1u);
             EXPECT_EQ(rvi_mdl_get_dec2doub(), 1);
             EXPECT_EQ(rvi_mdl_get_chr_chk(), 0);
             EXPECT_EQ(rvi_mdl_get_login_mode(), 1);
             EXPECT_EQ(rvi_mdl_get_pending_rs_cache()->enable, 1);
             EXPECT_EQ(rvi_mdl_get_pending_rs_cache()->size, 33);
             EXPECT_EQ(rvi_mdl_get_pending_rs_cache()->refresh_freq, -1);
             hash_table* global_words = nullptr;
             // No service is called "other", so the lookup falls back on the global list. Its two
             // words are select and from; the word user in the [svc_a] section is not counted
             // there.
             EXPECT_EQ(rvi_mdl_get_enable_keyword_replace("other", &global_words), 1);
             EXPECT_EQ(rvi_module.key_words_lst.count, 2);
             EXPECT_EQ(rvi_mdl_get_login_encrypt(), 0);
             EXPECT_EQ(rvi_mdl_get_rw_sep(), 4);
             EXPECT_EQ(rvi_mdl_get_rw_sep_percent(), 60u);
             EXPECT_EQ(rvi_mdl_get_enable_udp(), 1u);
             EXPECT_EQ(rvi_mdl_get_inet_type(), 1u);
             EXPECT_EQ(rvi_mdl_get_udp_trace_mode(), 1u);
             EXPECT_EQ(rvi_mdl_get_connect_timeout(), 9000u);
             EXPECT_EQ(rvi_mdl_get_ipv6_zid_flag(), 0u);
             EXPECT_STREQ(rvi_mdl_get_shake_crypto(), "engine1");
             EXPECT_EQ(rvi_mdl_get_login_qsc_ctrl(), 1);
             EXPECT_EQ(rvi_mdl_get_tcp_ack_timeout(), 40u);
             uint32_t n = 0;
             int32_t* codes = rvi_mdl_get_reconnect_errors(&n);
             ASSERT_EQ(n, 2u);
             EXPECT_EQ(codes[0], -6001);
             EXPECT_EQ(codes[1], -6002);
             EXPECT_EQ(rvi_mdl_get_udp_max_idle(), 30u);
             EXPECT_EQ(rvi_mdl_get_udp_btu_count(), 16u);
             // The file says h1 and the lookup H1: case does not matter.
             conf_remap_obj* a = rvi_mdl_get_address_remap_node("H1:5236");
             ASSERT_NE(a, nullptr);
             EXPECT_STREQ(a->to, "h2:5237");
             conf_remap_obj* u = rvi_mdl_get_user_remap_node("u1");
             ASSERT_NE(u, nullptr);
             EXPECT_STREQ(u->to, "u2");
             // A remap works one way: u2 is the target of u1 and no key itself.
             EXPECT_EQ(rvi_mdl_get_user_remap_node("u2"), nullptr);
             char wallet[257];
             EXPECT_STREQ(rvi_mdl_get_wallet_dir(wallet), "/w/dir");
             const char* pwd = nullptr;
             const char* dir = nullptr;
             // The lookup hands out the directory but an empty password; the password comes from
             // the separate call below, which takes the user and the directory and copies it into
             // the caller's buffer.
             ASSERT_EQ(rvi_mdl_get_ssl_user("U", &pwd, &dir), 1);
             EXPECT_STREQ(pwd, "") << "read again by a login that takes it";
             EXPECT_STREQ(dir, "/p");
             char key_pwd[16];
             EXPECT_EQ(rvi_mdl_read_ssl_pwd("U", "/p", key_pwd, sizeof key_pwd), 1);
             EXPECT_STREQ(key_pwd, "pw");
             EXPECT_EQ(rvi_mdl_get_tcp_detect(), 0);
             EXPECT_EQ(rvi_mdl_get_fnum2char_mode(), 0);
             EXPECT_EQ(rvi_mdl_get_detect_timeout(), 12u);
             svc_list* svcs = rvi_mdl_get_svc_name_lst();
             // The svc_a line and the [svc_a] section make one service, with the section's
             // settings hanging on its conf.
             ASSERT_EQ(svcs->count, 1u);
             EXPECT_STREQ(svcs->first->name, "svc_a");
             ASSERT_NE(svcs->first->conf, nullptr);
             EXPECT_STREQ(svcs->first->conf->keywords, "user");
             hash_table* svc_words = nullptr;
             EXPECT_EQ(rvi_mdl_get_enable_keyword_replace("SVC_A", &svc_words), 1);
             EXPECT_NE(svc_words, global_words);
         }},
    };

    // Each row writes its file and hides zlib before rvi_init, since settings are taken at
    // start-up, and releases the library first, because rvi_init on a running one only counts
    // another load. An ASSERT that fails inside check leaves the lambda alone, so the clean-up
    // below still runs.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        SvcDir dir;
        if (r.file != nullptr)
            dir.write(r.file);
        release_all();
        if (r.hide_zlib)
            rvi::cpr::set_lib_names("librvi_test_no_such_zlib.so", nullptr);
        ASSERT_EQ(rvi_init(), 0);
        EXPECT_EQ(rvi_mdl_get_initialized(), 1);
        r.check(dir);
        release_all();
        rvi::cpr::set_lib_names(nullptr, nullptr);
    }
}

TEST_F(Startup, RepeatedLoadCountsAndOnlyTheLastUnloadTearsDown)
{
    release_all();
    ASSERT_EQ(rvi_init(), 0);
    ASSERT_EQ(rvi_init(), 0); // a second load of the library in this process
    EXPECT_EQ(rvi_module.load_cnt, 2);
    // Two loads need two unloads: this one takes the count from 2 to 1 and keeps the service hash,
    // the next takes it to 0 and drops it.
    rvi_deinit();
    EXPECT_EQ(rvi_mdl_get_initialized(), 1); // the module stays
    EXPECT_EQ(rvi_module.load_cnt, 1);
    EXPECT_NE(rvi_mdl_get_svc_hash(), nullptr);
    rvi_deinit();
    EXPECT_EQ(rvi_mdl_get_initialized(), 0);
    EXPECT_EQ(rvi_mdl_get_svc_hash(), nullptr);
    rvi_deinit(); // nothing left to release
    EXPECT_EQ(rvi_module_deinit(), 0);
    EXPECT_EQ(rvi_mdl_get_initialized(), 0);
}

// Unlike rvi_init, which adds a load each time, rvi_module_init leaves the count at 1 when the
// module is up, so a single rvi_module_deinit brings it down.
TEST_F(Startup, ModuleInitStartsAgainAfterATearDownAndCountsNothingWhenUp)
{
    release_all();
    EXPECT_EQ(rvi_module_init(), 0);
    EXPECT_EQ(rvi_mdl_get_initialized(), 1);
    EXPECT_EQ(rvi_module.load_cnt, 1);
    EXPECT_EQ(rvi_module_init(), 0); // already up: not another load
    EXPECT_EQ(rvi_module.load_cnt, 1);
    EXPECT_EQ(rvi_module_deinit(), 0);
    EXPECT_EQ(rvi_mdl_get_initialized(), 0);
}

// The reader goes to the service file on each call, with no start-up in between: the first call
// finds no file and leaves both outputs alone, the second finds the one just written. The zone
// list comes back as one text with its comma, not split.
TEST_F(Startup, ZoneIdSettingsAreReadOnlyWhenSet)
{
    SvcDir dir;
    int32_t flag = 7;
    char text[RVI_ZID_TEXT_LEN + 1] = "keep";
    rvi_read_cfg_ipv6_zid_flag(nullptr, &flag, text); // no file
    EXPECT_EQ(flag, 7);
    EXPECT_STREQ(text, "keep");
    dir.write("IPV6_ZID_FLAG=(0)\nIPV6_ZID=(eth0,eth1)\n");
    rvi_read_cfg_ipv6_zid_flag(nullptr, &flag, text);
    EXPECT_EQ(flag, 0);
    EXPECT_STREQ(text, "eth0,eth1");
}

// Setters of the module record that bound or refuse what they are given.
TEST(ModuleRecord, SettersKeepTheirLimits)
{
    // Longer than every limit below; the setters return the stored text, so its length shows the
    // cut: 300 bytes become 256, 128 and 256.
    const std::string long_text(300, 'x');
    std::string saved_cert = rvi_mdl_get_login_cert();
    EXPECT_EQ(strlen(rvi_mdl_set_login_cert(long_text.c_str())), 256u);
    EXPECT_EQ(strlen(rvi_mdl_set_shake_crypto(long_text.c_str())), 128u);
    EXPECT_EQ(strlen(rvi_mdl_set_wallet_dir(long_text.c_str())), 256u);
    char wallet[257];
    EXPECT_EQ(strlen(rvi_mdl_get_wallet_dir(wallet)), 256u);
    rvi_mdl_set_login_cert(saved_cert.c_str());
    rvi_mdl_set_shake_crypto(nullptr);
    rvi_mdl_set_wallet_dir(nullptr);

    // Saved from the fields and put back there at the end: the getter would report the switch as 0
    // whatever it is, and the size setter is ignored while the switch is off.
    uint8_t pool = rvi_module.use_sess_pool;
    int32_t num = rvi_module.sess_cache_num;
    rvi_mdl_set_use_sess_pool(0);
    rvi_module.sess_cache_num = 0;
    EXPECT_EQ(rvi_mdl_set_sess_cache_num(9), 0); // ignored while the switch is off
    rvi_mdl_set_use_sess_pool(1);
    // The number was 0 before the switch went on, so 20 comes from the switch itself; the 9
    // ignored a moment ago is accepted now.
    EXPECT_EQ(rvi_mdl_get_sess_cache_num(), 20);
    EXPECT_EQ(rvi_mdl_set_sess_cache_num(9), 9);
    EXPECT_EQ(rvi_mdl_get_use_sess_pool(), 0);
    rvi_module.use_sess_pool = pool;
    rvi_module.sess_cache_num = num;
}

// The table covers bytes above ASCII too: 0x80 and 0xFF count with letters, digits and the
// underscore as class 1. The row's character is unsigned so that they index entries 128 and 255,
// not negative ones.
TEST(ModuleRecord, KeyMarkClasses)
{
    const uint8_t* m = rvi_mdl_get_key_mark_array();
    struct {
        unsigned char c;
        uint8_t cls;
    } rows[] = {{'A', 1},  {'z', 1}, {'0', 1}, {'9', 1}, {'_', 1}, {0x80, 1}, {0xFF, 1},
                {'\'', 2}, {'"', 3}, {' ', 0}, {'$', 0}, {0, 0},   {'[', 0},  {'`', 0}};
    for (const auto& r : rows)
        EXPECT_EQ(m[r.c], r.cls) << static_cast<int>(r.c);
}

} // namespace

}  // namespace rvi_t_init_test
