/*
 * Checks which configuration keys are accepted under which mask, what each stores and what a
 * refused value leaves behind. Most tests parse a short text into a fresh Conf and then read
 * fields of its global_conf, so no case sees what another one set. Others call the setters and
 * name checks directly, to pin down return codes that parsing hides. Two tests compare whole
 * global_conf objects byte by byte against a newly initialised one, which makes them depend on
 * initialisation and destruction giving every byte a fixed value. The tables put accepted and
 * refused values side by side at the range limits, so a changed limit has to be changed there too.
 */
#include "svcconf/svc_keys.h"

#include "conf_fixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace rvi_t_svc_keys_test { // own names: the test programs are unity builds

using conftest::Conf;

namespace {

using Field = std::function<int64_t(const global_conf&)>;

// Wraps an expression over g in a lambda, so that a table row can name the field it reads.
// Widening to int64_t lets fields of different widths and signs share one table and one
// comparison. The expression must call the configuration g, the lambda's parameter.
#define F(expr) [](const global_conf& g) -> int64_t { return (expr); }

// The values a field holds while nothing has been accepted for it. Which one applies follows the
// field, not the look of the key: RW_SEPARATE takes 4 yet rests at kBool, and UDP_TRACE_MODE takes
// 0 or 1 yet rests at kInt.
constexpr int64_t kTz = CONF_NOT_SET_TZ;
constexpr int64_t kU16 = CONF_NOT_SET_U16;
constexpr int64_t kEnum = CONF_NOT_SET_ENUM;
constexpr int64_t kInt = CONF_NOT_SET_INT;
constexpr int64_t kBool = CONF_NOT_SET_BOOL;

// One parse and the one number it must leave behind.
struct NumCase {
    const char* text; /* one or more lines */
    // Decides whether the key counts at all: TIME_ZONE=(480) gives 480 under 0x1 and stays unset
    // under 0x2, while LANGUAGE is taken even under 0.
    uint32_t mask;
    Field field;
    // The stored value, or the field's not-set constant when the key or its value must be refused.
    int64_t want;
};

TEST(ConfKeys, NumbersSwitchesAndWords)
{
    // Rows come in pairs around a limit, such as 840 stored and 841 refused. Some values catch a
    // range check made after narrowing: 65536 cut to 16 bits would be 0, a valid time zone, and
    // 2147483648 does not fit a signed 32-bit field. Numbers and words are read differently:
    // TIME_ZONE accepts 480x as 480, but COMPRESS_MSG refuses 1x and LOGIN_MODE refuses 04,
    // because those must match the whole text. The last two rows use two lines each: a refused 400
    // keeps the earlier 40, while a valid -60 replaces 60.
    const NumCase cases[] = {
        /* time zone: minutes -779..840, read like strtol */
        {"TIME_ZONE=(480)", 0x1, F(g.svc.time_zone), 480},
        {"TIME_ZONE=(841)", 0x1, F(g.svc.time_zone), kTz},
        {"TIME_ZONE=(-780)", 0x1, F(g.svc.time_zone), kTz},
        {"TIME_ZONE=(-779)", 0x1, F(g.svc.time_zone), -779},
        {"TIME_ZONE=(840)", 0x1, F(g.svc.time_zone), 840},
        {"TIME_ZONE=(480x)", 0x1, F(g.svc.time_zone), 480},
        {"TIME_ZONE=(abc)", 0x1, F(g.svc.time_zone), kTz},
        {"TIME_ZONE=(99999999999999999999)", 0x1, F(g.svc.time_zone), kTz},
        {"TIME_ZONE=(65536)", 0x1, F(g.svc.time_zone), kTz},
        {"TIME_ZONE=(480)", 0x2, F(g.svc.time_zone), kTz},
        /* language and code page under every mask */
        {"LANGUAGE=(en)", 0x0, F(g.svc.language), 1},
        {"language=(CNT_HK)", 0x0, F(g.svc.language), 2},
        {"LANGUAGE=(cn)", 0x100, F(g.svc.language), 0},
        {"LANGUAGE=(JP)", 0x1, F(g.svc.language), kEnum},
        {"CHAR_CODE=(PG_UTF8)", 0x0, F(g.svc.code_page), 1},  // first word of the list
        {"CHAR_CODE=(pg_gb18030)", 0x0, F(g.svc.code_page), 10},
        {"CHAR_CODE=(PG_ISO_8859_11)", 0x0, F(g.svc.code_page), 11},
        {"CHAR_CODE=(PG_KOI8R)", 0x0, F(g.svc.code_page), 7},
        {"CHAR_CODE=(PG_SQL_ASCII)", 0x1, F(g.svc.code_page), kEnum},
        {"CHAR_CODE=(PG_UTF16)", 0x1, F(g.svc.code_page), kEnum},
        /* switches: exactly "0" or "1" */
        {"COMPRESS_MSG=(1)", 0x1, F(g.svc.compress_msg), 1},
        {"COMPRESS_MSG=(0)", 0x1, F(g.svc.compress_msg), 0},
        {"COMPRESS_MSG=(2)", 0x1, F(g.svc.compress_msg), kBool},
        {"COMPRESS_MSG=(1x)", 0x1, F(g.svc.compress_msg), kBool},
        {"LOGIN_ENCRYPT=(0)", 0x1, F(g.svc.login_encrypt), 0},
        {"ENABLE_RS_CACHE=(1)", 0x1, F(g.svc.rs_cache), 1},
        {"AUTO_RECONNECT=(1)", 0x1, F(g.svc.auto_reconnect), 1},
        {"DEC2DOUB=(1)", 0x1, F(g.svc.dec2doub), 1},
        {"CHAR_CHK=(0)", 0x1, F(g.svc.char_chk), 0},
        {"IPV6_ZID_FLAG=(1)", 0x0, F(g.svc.ipv6_zid_flag), 1},
        /* result-set cache */
        {"RS_CACHE_SIZE=(65534)", 0x1, F(g.svc.rs_cache_size), 65534},
        {"RS_CACHE_SIZE=(65535)", 0x1, F(g.svc.rs_cache_size), kInt},
        {"RS_CACHE_SIZE=(0)", 0x1, F(g.svc.rs_cache_size), kInt},
        {"RS_CACHE_SIZE=(1)", 0x1, F(g.svc.rs_cache_size), 1},
        {"RS_REFRESH_FREQ=(0)", 0x1, F(g.svc.rs_refresh_freq), 0},
        {"RS_REFRESH_FREQ=(-1)", 0x1, F(g.svc.rs_refresh_freq), kInt},
        {"RS_REFRESH_FREQ=(10000)", 0x1, F(g.svc.rs_refresh_freq), 10000},
        {"RS_REFRESH_FREQ=(10001)", 0x1, F(g.svc.rs_refresh_freq), kInt},
        /* login mode "0".."4", two keys */
        {"LOGIN_MODE=(4)", 0x1, F(g.svc.login_mode), 4},
        {"LOGIN_PRIMARY=(0)", 0x1, F(g.svc.login_mode), 0},
        {"LOGIN_MODE=(5)", 0x1, F(g.svc.login_mode), kU16},
        {"LOGIN_MODE=(04)", 0x1, F(g.svc.login_mode), kU16},
        /* endpoint selection: non-negative, must fit the 32-bit field */
        {"EP_SELECTION=(7)", 0x1, F(g.svc.ep_selection), 7},
        {"EP_SELECTION=(0)", 0x1, F(g.svc.ep_selection), 0},
        {"EP_SELECTOR=(2147483647)", 0x1, F(g.svc.ep_selection), INT32_MAX},
        {"EP_SELECTOR=(2147483648)", 0x1, F(g.svc.ep_selection), kInt},
        {"EP_SELECTION=(-1)", 0x1, F(g.svc.ep_selection), kInt},
        /* switch times and interval: 64 bits, above 0 */
        {"SWITCH_TIME=(3)", 0x1, F(g.svc.switch_times), 3},
        {"SWITCH_TIMES=(9000000000)", 0x1, F(g.svc.switch_times), 9000000000LL},
        {"SWITCH_TIMES=(0)", 0x1, F(g.svc.switch_times), kInt},
        {"SWITCH_TIMES=(1)", 0x1, F(g.svc.switch_times), 1},
        {"SWITCH_INTERVAL=(250)", 0x1, F(g.svc.switch_interval), 250},
        {"SWITCH_INTERVAL=(1)", 0x1, F(g.svc.switch_interval), 1},
        {"SWITCH_INTERVAL=(0)", 0x1, F(g.svc.switch_interval), kInt},
        {"SWITCH_INTERVAL=(-5)", 0x1, F(g.svc.switch_interval), kInt},
        /* read/write separation */
        {"RW_SEPARATE=(2)", 0x1, F(g.svc.rw_separate), kBool},
        {"RW_SEPARATE=(4)", 0x1, F(g.svc.rw_separate), 4},
        {"RW_SEPARATE=(1)", 0x1, F(g.svc.rw_separate), 1},
        {"RW_PERCENT=(100)", 0x1, F(g.svc.rw_percent), 100},
        {"RW_PERCENT=(101)", 0x1, F(g.svc.rw_percent), kInt},
        {"RW_PERCENT=(0)", 0x1, F(g.svc.rw_percent), 0},
        {"RW_PERCENT=(-1)", 0x1, F(g.svc.rw_percent), kInt},
        /* protocol and UDP */
        {"PROTOCOL_TYPE=(tcp)", 0x1, F(g.svc.protocol), 0},  // first word of the list
        {"PROTOCOL_TYPE=(rdma)", 0x1, F(g.svc.protocol), 3},
        {"PROTOCOL_TYPE=(IPC)", 0x1, F(g.svc.protocol), 2},
        {"PROTOCOL_TYPE=(SCTP)", 0x1, F(g.svc.protocol), kInt},
        {"UDP_MODE=(2)", 0x1, F(g.svc.udp_mode), 2},
        {"UDP_MODE=(3)", 0x1, F(g.svc.udp_mode), kInt},
        {"UDP_MODE=(1)", 0x1, F(g.svc.udp_mode), 1},
        {"UDP_MODE=(0)", 0x1, F(g.svc.udp_mode), kInt},
        {"UDP_TRACE_MODE=(1)", 0x1, F(g.svc.udp_trace_mode), 1},
        {"UDP_TRACE_MODE=(2)", 0x1, F(g.svc.udp_trace_mode), kInt},
        {"UDP_TRACE_MODE=(0)", 0x1, F(g.svc.udp_trace_mode), 0},
        {"UDP_TRACE_MODE=(-1)", 0x1, F(g.svc.udp_trace_mode), kInt},
        /* time-outs */
        {"CONNECT_TIMEOUT=(0)", 0x1, F(g.svc.connect_timeout), 0},
        {"CONNECT_TIMEOUT=(-1)", 0x1, F(g.svc.connect_timeout), kInt},
        {"CONNECT_TIMEOUT=(2147483647)", 0x1, F(g.svc.connect_timeout), INT32_MAX},
        {"CONNECT_TIMEOUT=(2147483648)", 0x1, F(g.svc.connect_timeout), kInt},
        {"TCP_ACK_TIMEOUT=(100)", 0x1, F(g.svc.tcp_ack_timeout), 100},
        {"TCP_ACK_TIMEOUT=(101)", 0x1, F(g.svc.tcp_ack_timeout), kInt},
        {"TCP_ACK_TIMEOUT=(0)", 0x1, F(g.svc.tcp_ack_timeout), 0},
        {"TCP_ACK_TIMEOUT=(-1)", 0x1, F(g.svc.tcp_ack_timeout), kInt},
        {"LOGIN_QSC_CTRL=(true)", 0x1, F(g.svc.login_qsc_ctrl), 1},
        {"LOGIN_QSC_CTRL=(0)", 0x1, F(g.svc.login_qsc_ctrl), 0},
        {"LOGIN_QSC_CTRL=(FALSE)", 0x1, F(g.svc.login_qsc_ctrl), 0},
        {"LOGIN_QSC_CTRL=(yes)", 0x1, F(g.svc.login_qsc_ctrl), kBool},
        /* driver keys */
        {"OCI_MODE=(3)", 0x2, F(g.svc.driver_mode), 3},
        {"OCI_MODE=(0)", 0x2, F(g.svc.driver_mode), 0},
        {"OCI_MODE=(3)", 0x4, F(g.svc.driver_mode), kInt},
        {"QCI_MODE=(2)", 0x4, F(g.svc.driver_mode), 2},
        {"QCI_MODE=(4)", 0x4, F(g.svc.driver_mode), kInt},
        {"OCI_MODE=(1)", 0x1, F(g.svc.driver_mode), kInt},
        {"BATCH_ERRORS_ADAPTIVE=(1)", 0x4, F(g.svc.batch_errors_adaptive), 1},
        {"BATCH_ERRORS_ADAPTIVE=(1)", 0x1, F(g.svc.batch_errors_adaptive), kInt},
        /* global-only numbers */
        {"USE_CON_POOL=(1)", 0x1, F(g.use_con_pool), 1},
        {"CON_CACHE_SIZE=(1)", 0x1, F(g.con_cache_size), 1},
        {"CON_CACHE_SIZE=(0)", 0x1, F(g.con_cache_size), kInt},
        {"UDP_MAX_IDLE=(5)", 0x1, F(g.udp_max_idle), 5},
        {"UDP_MAX_IDLE=(61)", 0x1, F(g.udp_max_idle), kInt},
        {"UDP_MAX_IDLE=(60)", 0x1, F(g.udp_max_idle), 60},
        {"UDP_MAX_IDLE=(4)", 0x1, F(g.udp_max_idle), kInt},
        {"UDP_BTU_COUNT=(32)", 0x1, F(g.udp_btu_count), 32},
        {"UDP_BTU_COUNT=(3)", 0x1, F(g.udp_btu_count), kInt},
        {"UDP_BTU_COUNT=(4)", 0x1, F(g.udp_btu_count), 4},
        {"UDP_BTU_COUNT=(33)", 0x1, F(g.udp_btu_count), kInt},
        {"RVI_TCP_DETECT=(0)", 0x1, F(g.tcp_detect), 0},
        {"FNUM2CHAR_MODE=(1)", 0x1, F(g.fnum2char_mode), 1},
        {"DETECT_TIMEOUT=(0)", 0x1, F(g.detect_timeout), 0},
        {"DETECT_TIMEOUT=(-1)", 0x1, F(g.detect_timeout), kInt},
        {"DETECT_TIMEOUT=(30)", 0x2, F(g.detect_timeout), kInt},
        {"OCI_ERRCODE_MODE=(1)", 0x2, F(g.drv_errcode_mode), 1},
        {"QCI_ERRCODE_MODE=(1)", 0x2, F(g.drv_errcode_mode), kInt},
        {"QCI_ERRMSG_MODE=(0)", 0x4, F(g.drv_errmsg_mode), 0},
        {"OCI_ERRMSG_MODE=(2)", 0x2, F(g.drv_errmsg_mode), kU16},
        {"OCI_VERSION=(1)", 0x2, F(g.drv_version), 1},
        {"DUMMY=(y)", 0x8, F(g.dummy), 1},
        {"DUMMY=(N)", 0x8, F(g.dummy), 0},
        {"DUMMY=(yes)", 0x8, F(g.dummy), kBool},
        {"DIRECT=(Y)", 0x8, F(g.direct), 1},
        {"DIRECT=(Y)", 0x1, F(g.direct), kBool},
        {"XA_TRACE=(1)", 0x80, F(g.xa_trace), 1},
        {"XA_TRACE=(1)", 0x1, F(g.xa_trace), kBool},
        /* a refused value leaves the earlier one */
        {"RW_PERCENT=(40)\nRW_PERCENT=(400)", 0x1, F(g.svc.rw_percent), 40},
        {"TIME_ZONE=(60)\nTIME_ZONE=(-60)", 0x1, F(g.svc.time_zone), -60},
    };
    for (const NumCase& c : cases) {
        Conf conf(c.text, c.mask);
        EXPECT_EQ(c.field(conf.g), c.want) << c.text << " mask " << c.mask;
        // A known key that the mask shuts out must be dropped, not taken for a service name:
        // OCI_MODE=(3) under 0x4 must not create a service called OCI_MODE.
        EXPECT_EQ(conf.g.svc_list.count, 0u) << c.text;
    }
}

using TextField = std::function<const char*(const global_conf&)>;
// The text counterpart of F. It returns a pointer into g without copying, so the result is valid
// only as long as the Conf it was read from.
#define T(expr) [](const global_conf& g) -> const char* { return (expr); }

// One parse and the text it must leave behind. The input is a std::string because many rows build
// it around a value of exact length.
struct TextCase {
    std::string text;
    uint32_t mask;
    TextField field;
    // Rows with long values point into the strings declared ahead of the table, which therefore
    // have to outlive it.
    const char* want; /* null: not set (null or empty) */
};

TEST(ConfKeys, Texts)
{
    // Each length limit is tested from both sides: 128 characters pass and 129 are refused for
    // IPV6_ZID and SHAKE_CRYPTO, 256 and 257 for the certificate, wallet and most trace texts, but
    // 255 and 256 for LOGMNR_TRACE. An overlong value is refused whole, not cut, so an earlier "a"
    // stays in place.
    const std::string s128(128, 'z');
    const std::string s129(129, 'z');
    const std::string s255(255, 'l');
    const std::string s256(256, 'l');
    const std::string s257(257, 'l');
    const TextCase cases[] = {
        {"IPV6_ZID=(eth0)", 0x0, T(g.svc.ipv6_zid), "eth0"},
        {"IPV6_ZID=(" + s128 + ")", 0x0, T(g.svc.ipv6_zid), s128.c_str()},
        {"IPV6_ZID=(a)\nIPV6_ZID=(" + s129 + ")", 0x0, T(g.svc.ipv6_zid), "a"},
        {"LOGIN_CERTIFICATE=(" + s256 + ")", 0x1, T(g.svc.login_cert), s256.c_str()},
        {"LOGIN_CERTIFICATE=(" + s257 + ")", 0x1, T(g.svc.login_cert), nullptr},
        {"SHAKE_CRYPTO=(" + s129 + ")", 0x1, T(g.svc.shake_crypto), nullptr},
        {"SHAKE_CRYPTO=(" + s128 + ")", 0x1, T(g.svc.shake_crypto), s128.c_str()},
        {"SHAKE_CRYPTO=(sm4)", 0x1, T(g.svc.shake_crypto), "sm4"},
        {"WALLET_LOCATION=(/w)", 0x1, T(g.wallet_location), "/w"},
        {"WALLET_LOCATION=(" + s257 + ")", 0x1, T(g.wallet_location), nullptr},
        {"WALLET_LOCATION=(" + s256 + ")", 0x1, T(g.wallet_location), s256.c_str()},
        {"KEYWORDS=(a)\nPRIMARY_KEY=(a,b)", 0x1, T(g.svc.keywords), "a,b"},
        {"KEY_WORDS=(x y)", 0x1, T(g.svc.keywords), "x y"},
        {"KEYWORDS=(x)", 0x2, T(g.svc.keywords), nullptr},
        {"RVI_TRACE=(" + s256 + ")", 0x1, T(g.rvi_trace), s256.c_str()},
        {"RVI_TRACE=(a)\nRVI_TRACE=(" + s257 + ")", 0x1, T(g.rvi_trace), "a"},
        {"SSL_CONFIG=((SSL_PATH=(/c))(SSL_PWD=(pw)))", 0x1, T(g.ssl_config), "(SSL_PATH=(/c))(SSL_PWD=(pw))"},
        {"OCI_TRACE=(o)", 0x2, T(g.drv_trace), "o"},
        {"QCI_TRACE=(q)", 0x2, T(g.drv_trace), nullptr},
        {"QCI_TRACE=(" + s257 + ")", 0x4, T(g.drv_trace), nullptr},
        {"QCI_TRACE=(" + s256 + ")", 0x4, T(g.drv_trace), s256.c_str()},
        {"QCI_ERR_MAP=(m)", 0x4, T(g.drv_err_map), "m"},
        {"DUMP_CONN_STR=(c)", 0x8, T(g.dump_conn_str), "c"},
        {"DUMP_PASSWORD=(p1)\nDUMP_PASSWORD=(p2)", 0x8, T(g.dump_password), "p2"},
        {"DUMP_PASSWORD=(p)", 0x1, T(g.dump_password), nullptr},
        {"QPC_TRACE=(t)", 0x10, T(g.qpc_trace), "t"},
        {"CIPHER_PATH=(/lib/c)", 0x20, T(g.cipher_path), "/lib/c"},
        {"CIPHER_PATH=(/lib/c)", 0x1, T(g.cipher_path), nullptr},
        {"AUTO_LOGIN=(u/p)", 0x40, T(g.auto_login), "u/p"},
        {"LOGMNR_TRACE=(" + s255 + ")", 0x100, T(g.logmnr_trace), s255.c_str()},
        {"LOGMNR_TRACE=(a)\nLOGMNR_TRACE=(" + s256 + ")", 0x100, T(g.logmnr_trace), "a"},
    };
    for (const TextCase& c : cases) {
        Conf conf(c.text, c.mask);
        // Points into conf, so it has to be checked before this iteration ends and conf is
        // destroyed.
        const char* got = c.field(conf.g);
        // The text is cut to 60 characters because some rows carry values of over 250, which would
        // bury the key name in a failure message.
        SCOPED_TRACE(c.text.substr(0, 60));
        // Unset has two forms, a null pointer or an empty string, and either one passes.
        if (c.want == nullptr)
            EXPECT_TRUE(got == nullptr || got[0] == '\0');
        else
            EXPECT_STREQ(got, c.want);
        EXPECT_EQ(conf.g.svc_list.count, 0u);
    }
}

TEST(ConfKeys, Classification)
{
    struct Case {
        const char* key;
        int32_t want;
    };
    // Names must match as a whole, in either case: TIME_ZONE gives 1, while the shorter TIME and
    // the longer TIME_ZONES both give 2. A result of 0 marks names such as PORT and COMPRESS,
    // which are recognised but kept apart from those giving 1; COMPRESS_MSG beside COMPRESS shows
    // that a common beginning does not confuse the two.
    const Case cases[] = {
        {"TIME_ZONE", 1},       {"time_zone", 1},        {"OCI_MODE", 1},   {"LOGMNR_TRACE", 1},
        {"SSL_CONFIG", 1},      {"BATCH_ERRORS_ADAPTIVE", 1}, {"PORT", 0},  {"port", 0},
        {"STMT_POOL_SIZE", 0},  {"ALWAYS_ALLOW_COMMIT", 0}, {"COMPRESS", 0}, {"COMPRESS_MSG", 1},
        {"TIME_ZONES", 2},      {"TIME", 2},             {"", 2},           {"S1", 2},
        {"ALWAYS_ALLOW_COMMITX", 2}, {"Z", 2},
        {"ADDRESS_REMAP", 1},   {"XA_TRACE", 1},         {"xa_trace", 1},   // first and last of the table
        {"KERBEROS_LOGIN_CONF_PATH", 0},  {"KERBEROS_LOGIN_CONF_PATHS", 2},  // the longest key and one more
    };
    for (const Case& c : cases)
        EXPECT_EQ(conf_is_preset_item_name(c.key), c.want) << c.key;
    // A name far longer than the 24 characters of the longest key listed above must simply be
    // unknown, whatever the lookup does with its length.
    EXPECT_EQ(conf_is_preset_item_name(std::string(5000, 'A').c_str()), 2);
    // Any nonzero answer means yes here, so the test does not fix a particular value.
    EXPECT_NE(conf_is_unsupport_preset_item_name("ssl_keystore_pass"), 0);
    EXPECT_EQ(conf_is_unsupport_preset_item_name("SSL_CONFIG"), 0);
}

TEST(ConfKeys, MaskZeroYieldsOnlyLanguageCodePageAndZoneIds)
{
    // Four of these settings may take effect: LANGUAGE, CHAR_CODE, IPV6_ZID_FLAG and IPV6_ZID. The
    // end of the text checks services as well: S must not be created, and the LANGUAGE=(CN) in its
    // section must not overwrite the global value, which would turn 1 into 0.
    const char* text = "TIME_ZONE=(480)\nLANGUAGE=(EN)\nCHAR_CODE=(PG_UTF8)\nCOMPRESS_MSG=(1)\n"
                       "IPV6_ZID_FLAG=(1)\nIPV6_ZID=(eth1)\nKEYWORDS=(k)\nRVI_TRACE=(t)\nCIPHER_PATH=(c)\n"
                       "DUMP_PASSWORD=(p)\nAUTO_LOGIN=(a)\nXA_TRACE=(1)\nLOGMNR_TRACE=(l)\nQPC_TRACE=(q)\n"
                       "OCI_MODE=(1)\nADDRESS_REMAP=(a,b)\nRECONNECTERRORS=(-1)\nS=(h)\n[S]\nLANGUAGE=(CN)\n";
    Conf got(text, 0x0);
    // Starts from the same initialisation as the parsed object, then gets the four expected values
    // by hand.
    Conf want;
    want.g.svc.language = 1;
    want.g.svc.code_page = 1;
    want.g.svc.ipv6_zid_flag = 1;
    strcpy(want.g.svc.ipv6_zid, "eth1");
    // Compares every byte, including padding and the unused tail of ipv6_zid. A text, list entry
    // or service stored by mistake would show up as a pointer or count that differs from the
    // initial one.
    EXPECT_EQ(memcmp(&got.g, &want.g, sizeof want.g), 0);
}

// The return value tells whether the key belongs to the table under this mask, not whether its
// value was good. A refused value thus still returns 1, and only the field shows the refusal.
TEST(ConfKeys, SetterResults)
{
    // Conf wraps a global_conf only, so this svc_conf is initialised and destroyed by hand.
    svc_conf s;
    conf_init_svc_conf(&s);
    EXPECT_EQ(conf_set_svc_value(0x1, &s, "RW_PERCENT", "500"), 1); /* refused, still this table */
    EXPECT_EQ(s.rw_percent, -1);
    EXPECT_EQ(conf_set_svc_value(0x1, &s, "RVI_TRACE", "t"), 0);   /* global only */
    EXPECT_EQ(conf_set_svc_value(0x1, &s, "OCI_MODE", "1"), 0);
    // Code page keys are taken even under mask 0, as they are when a text is parsed.
    EXPECT_EQ(conf_set_svc_value(0x0, &s, "CHAR_CODE", "PG_GBK"), 1);
    EXPECT_EQ(s.code_page, 2);
    conf_destory_svc_conf(&s, 0);

    Conf c;
    EXPECT_EQ(conf_set_global_value(1, 0x1, &c.g, "RVI_TRACE", "t"), 1);
    // The same key is stored under 0x2 in the Texts test; here the mask alone makes it return 0.
    EXPECT_EQ(conf_set_global_value(1, 0x1, &c.g, "OCI_TRACE", "t"), 0);
    EXPECT_EQ(conf_set_global_value(1, 0x1, &c.g, "NOT_A_KEY", "t"), 0);
    // With 2 as the first argument the name is taken as a service, and the mask decides: 0x8
    // refuses S, 0x4 adds it. The count of 1 afterwards shows that the refused call left no entry
    // behind.
    EXPECT_EQ(conf_set_global_value(2, 0x8, &c.g, "S", "h"), 0);
    EXPECT_EQ(conf_set_global_value(2, 0x4, &c.g, "S", "h"), 1);
    EXPECT_EQ(c.g.svc_list.count, 1u);
}

TEST(ConfKeys, RemapLists)
{
    // Each line tries one rule: blanks around both texts are trimmed, the split is at the first
    // comma only (so "b,c" stays whole), a missing comma or an empty side refuses the line, and
    // each side may have at most 128 characters. Eleven lines leave four address entries and one
    // user entry.
    Conf c("ADDRESS_REMAP=( h1:1 , h2:2 )\n"
           "ADDRESS_REMAP=(x,y)\n"
           "ADDRESS_REMAP=(H1:1,h3:3)\n" /* replaces the first entry */
           "ADDRESS_REMAP=(nocomma)\n"
           "ADDRESS_REMAP=(,y)\n"
           "ADDRESS_REMAP=(x, )\n"
           "ADDRESS_REMAP=(" + std::string(129, 'a') + ",b)\n"
           "ADDRESS_REMAP=(" + std::string(128, 'a') + ",b,c)\n"
           "ADDRESS_REMAP=(t," + std::string(129, 't') + ")\n" /* the second text too long */
           "ADDRESS_REMAP=(u," + std::string(128, 'u') + ")\n"
           "USER_REMAP=(u1,u2)\n",
           0x1);
    // Walks from last through prev, which gives the entries from the oldest to the newest.
    std::vector<std::pair<std::string, std::string>> got;
    for (const conf_remap_obj* o = c.g.addr_remap.last; o != nullptr; o = o->prev)
        got.emplace_back(o->from, o->to);
    // H1:1 comes after x although h1:1 was given first: a repeated source drops the old entry and
    // adds the new one at the newest end. That match also relies on trimming, since the first line
    // wrote the name with blanks around it.
    const std::vector<std::pair<std::string, std::string>> want = {
        {"x", "y"}, {"H1:1", "h3:3"}, {std::string(128, 'a'), "b,c"}, {"u", std::string(128, 'u')}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(c.g.addr_remap.count, 4u);
    // Stops the test if the list is empty, because the next lines dereference its first entry.
    ASSERT_EQ(c.g.user_remap.count, 1u);
    EXPECT_STREQ(c.g.user_remap.first->from, "u1");
    EXPECT_STREQ(c.g.user_remap.first->to, "u2");
    // The stored spelling is H1:1, so this lookup succeeds only if it ignores case.
    EXPECT_NE(conf_rempa_obj_exist(&c.g.addr_remap, "h1:1"), nullptr);
}

TEST(ConfKeys, ReconnectCodes)
{
    struct Case {
        std::string text;
        std::vector<int32_t> want;
    };
    // Builds -1 to -25 and then repeats the first and the last, so the expected result is 25
    // codes: the list must grow that far and find duplicates at both of its ends.
    std::string many = "RECONNECTERRORS=(";
    std::vector<int32_t> many_want;
    for (int i = 1; i <= 25; i++) {
        many += (i > 1 ? "," : "") + std::to_string(-i);
        many_want.push_back(-i);
    }
    many += ",-1,-25)";
    // Only whole negative 32-bit numbers are kept, each once, in order of first appearance. In the
    // second row -7x, --8, "-9 " with its trailing blank, 0 and the empty item are dropped, " -10"
    // passes because a leading blank is allowed, and -2147483648 fits while -2147483649 does not.
    // In the third row a second line adds to the list instead of replacing it: -2 is appended and
    // -1 is already there.
    const Case cases[] = {
        {"RECONNECTERRORS=(-1,5,-2,-1,x,-3)", {-1, -2, -3}},
        {"RECONNECTERRORS=(-7x,--8,-9 ,0, -10,,-2147483648,-2147483649)", {-10, INT32_MIN}},
        {"RECONNECTERRORS=(-1)\nRECONNECTERRORS=(-2,-1)", {-1, -2}},
        {many, many_want},
    };
    for (const Case& c : cases) {
        Conf conf(c.text, 0x1);
        EXPECT_EQ(conf.codes(), c.want) << c.text;
    }
}

TEST(ConfKeys, DestroyFreesEverythingAndResets)
{
    // Fills texts, code lists, both remap lists and a service with settings of its own, so that
    // destruction has something to release at each level.
    std::string text = "KEYWORDS=(k)\nRECONNECTERRORS=(-1)\nRVI_TRACE=(t)\nSSL_CONFIG=((SSL_PWD=(s)))\n"
                       "ADDRESS_REMAP=(a,b)\nUSER_REMAP=(c,d)\nS=(h)\n[S]\nKEYWORDS=(q)\nRECONNECTERRORS=(-4)\n";
    // A plain global_conf instead of Conf, because the test has to inspect the object after it was
    // destroyed.
    global_conf g;
    conf_init_global_conf(&g);
    // The mask 0x1ff sets all nine bits that the other tests use one at a time, from 0x1 to 0x100.
    conf_read_text(0x1ff, text.data(), text.size(), &g);
    // Makes sure that the service and its own configuration exist; without them the comparison
    // below could pass with little to destroy.
    ASSERT_NE(g.svc_list.first, nullptr);
    ASSERT_NE(g.svc_list.first->conf, nullptr);
    conf_destroy_global_conf(&g);
    Conf want;
    // Equality with a fresh object means that no old pointer or count remains, which is also what
    // lets the second destroy find nothing to free. A field added to global_conf must be reset on
    // destruction to its initial value, or this fails.
    EXPECT_EQ(memcmp(&g, &want.g, sizeof g), 0);
    conf_destroy_global_conf(&g); /* a second destroy is harmless */
}

} // namespace

}  // namespace rvi_t_svc_keys_test
