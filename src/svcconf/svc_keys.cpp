/*
 * Turns the key and value texts of a configuration into typed fields of svc_conf and global_conf,
 * and keeps the service and remap lists of global_conf. A key is upper-cased, searched in a table
 * sorted at compile time and tested against the caller's mask; its KeyId then picks the field and
 * the value rule in apply_svc or apply_global. A value its rule refuses leaves the field as it
 * was. A svc_conf has to pass through conf_init_svc_conf before its first set, because setting a
 * heap text frees the pointer found there. List nodes carry their texts in their own allocation,
 * and a redefinition replaces the older node.
 */
#include "svcconf/svc_keys.h"

#include "util/ascii.h"
#include "util/dlink.h"
#include "util/str.h"

#include <algorithm>
#include <array>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <string_view>

namespace {

/* Every key of this reader. */
enum KeyId : uint8_t {
    /* svc_conf */
    K_TIME_ZONE,
    K_LANGUAGE,
    K_CHAR_CODE,
    K_COMPRESS_MSG,
    K_LOGIN_ENCRYPT,
    K_ENABLE_RS_CACHE,
    K_RS_CACHE_SIZE,
    K_RS_REFRESH_FREQ,
    K_LOGIN_MODE,
    K_EP_SELECTION,
    K_AUTO_RECONNECT,
    K_SWITCH_TIMES,
    K_SWITCH_INTERVAL,
    K_DEC2DOUB,
    K_CHAR_CHK,
    K_RW_SEPARATE,
    K_RW_PERCENT,
    K_PROTOCOL_TYPE,
    K_UDP_MODE,
    K_UDP_TRACE_MODE,
    K_IPV6_ZID_FLAG,
    K_IPV6_ZID,
    K_CONNECT_TIMEOUT,
    K_KEYWORDS,
    K_LOGIN_CERTIFICATE,
    K_SHAKE_CRYPTO,
    K_LOGIN_QSC_CTRL,
    K_TCP_ACK_TIMEOUT,
    K_RECONNECTERRORS,
    // Shared by OCI_MODE and QCI_MODE: the mask decides which of the two spellings is accepted,
    // and both write driver_mode.
    K_DRIVER_MODE,
    K_BATCH_ERRORS_ADAPTIVE,
    /* global_conf only */
    K_RVI_TRACE,
    K_USE_CON_POOL,
    K_CON_CACHE_SIZE,
    K_UDP_MAX_IDLE,
    K_UDP_BTU_COUNT,
    K_SSL_CONFIG,
    K_WALLET_LOCATION,
    K_ADDRESS_REMAP,
    K_USER_REMAP,
    K_TCP_DETECT,
    K_FNUM2CHAR_MODE,
    K_DETECT_TIMEOUT,
    // The K_DRV_ ids each serve an OCI_ and a QCI_ name in the same way, so one field holds
    // whichever the mask admits.
    K_DRV_TRACE,
    K_DRV_ERR_MAP,
    K_DRV_ERRCODE_MODE,
    K_DRV_ERRMSG_MODE,
    K_DRV_VERSION,
    K_DUMMY,
    K_DIRECT,
    K_DUMP_CONN_STR,
    K_DUMP_PASSWORD,
    K_QPC_TRACE,
    K_CIPHER_PATH,
    K_AUTO_LOGIN,
    K_XA_TRACE,
    K_LOGMNR_TRACE,
};

// Zero has no bit in common with a mask, so selected() has to test for it before the bit test.
constexpr uint32_t kAny = 0;

// One accepted spelling of a key. Several spellings may carry the same id: LOGIN_PRIMARY and
// LOGIN_MODE write one field, and the last valid value given wins.
struct KeyDef {
    std::string_view name;
    KeyId id;
    uint32_t mask; /* kAny: under every mask */
    bool svc;      /* a svc_conf key (may appear in a service section) */
};

// The order here is free, since kKeys is a sorted copy. Names must be upper case, because a key is
// upper-cased before the search, and must not repeat. The svc flag has to agree with the switch
// that handles the id: true leads to apply_svc, false to apply_global, and an id missing there
// falls into its default and is dropped without notice.
constexpr KeyDef kKeyList[] = {
    {"TIME_ZONE", K_TIME_ZONE, CONF_MASK_RVI, true},
    {"LANGUAGE", K_LANGUAGE, kAny, true},
    {"CHAR_CODE", K_CHAR_CODE, kAny, true},
    {"COMPRESS_MSG", K_COMPRESS_MSG, CONF_MASK_RVI, true},
    {"LOGIN_ENCRYPT", K_LOGIN_ENCRYPT, CONF_MASK_RVI, true},
    {"ENABLE_RS_CACHE", K_ENABLE_RS_CACHE, CONF_MASK_RVI, true},
    {"RS_CACHE_SIZE", K_RS_CACHE_SIZE, CONF_MASK_RVI, true},
    {"RS_REFRESH_FREQ", K_RS_REFRESH_FREQ, CONF_MASK_RVI, true},
    {"LOGIN_MODE", K_LOGIN_MODE, CONF_MASK_RVI, true},
    {"LOGIN_PRIMARY", K_LOGIN_MODE, CONF_MASK_RVI, true},
    {"EP_SELECTION", K_EP_SELECTION, CONF_MASK_RVI, true},
    {"EP_SELECTOR", K_EP_SELECTION, CONF_MASK_RVI, true},
    {"AUTO_RECONNECT", K_AUTO_RECONNECT, CONF_MASK_RVI, true},
    {"SWITCH_TIME", K_SWITCH_TIMES, CONF_MASK_RVI, true},
    {"SWITCH_TIMES", K_SWITCH_TIMES, CONF_MASK_RVI, true},
    {"SWITCH_INTERVAL", K_SWITCH_INTERVAL, CONF_MASK_RVI, true},
    {"DEC2DOUB", K_DEC2DOUB, CONF_MASK_RVI, true},
    {"CHAR_CHK", K_CHAR_CHK, CONF_MASK_RVI, true},
    {"RW_SEPARATE", K_RW_SEPARATE, CONF_MASK_RVI, true},
    {"RW_PERCENT", K_RW_PERCENT, CONF_MASK_RVI, true},
    {"PROTOCOL_TYPE", K_PROTOCOL_TYPE, CONF_MASK_RVI, true},
    {"UDP_MODE", K_UDP_MODE, CONF_MASK_RVI, true},
    {"UDP_TRACE_MODE", K_UDP_TRACE_MODE, CONF_MASK_RVI, true},
    {"IPV6_ZID_FLAG", K_IPV6_ZID_FLAG, kAny, true},
    {"IPV6_ZID", K_IPV6_ZID, kAny, true},
    {"CONNECT_TIMEOUT", K_CONNECT_TIMEOUT, CONF_MASK_RVI, true},
    {"KEYWORDS", K_KEYWORDS, CONF_MASK_RVI, true},
    {"KEY_WORDS", K_KEYWORDS, CONF_MASK_RVI, true},
    {"PRIMARY_KEY", K_KEYWORDS, CONF_MASK_RVI, true},
    {"LOGIN_CERTIFICATE", K_LOGIN_CERTIFICATE, CONF_MASK_RVI, true},
    {"SHAKE_CRYPTO", K_SHAKE_CRYPTO, CONF_MASK_RVI, true},
    {"LOGIN_QSC_CTRL", K_LOGIN_QSC_CTRL, CONF_MASK_RVI, true},
    {"TCP_ACK_TIMEOUT", K_TCP_ACK_TIMEOUT, CONF_MASK_RVI, true},
    {"RECONNECTERRORS", K_RECONNECTERRORS, CONF_MASK_RVI, true},
    {"OCI_MODE", K_DRIVER_MODE, CONF_MASK_OCI, true},
    {"QCI_MODE", K_DRIVER_MODE, CONF_MASK_QCI, true},
    {"BATCH_ERRORS_ADAPTIVE", K_BATCH_ERRORS_ADAPTIVE, CONF_MASK_OCI | CONF_MASK_QCI, true},

    {"RVI_TRACE", K_RVI_TRACE, CONF_MASK_RVI, false},
    {"USE_CON_POOL", K_USE_CON_POOL, CONF_MASK_RVI, false},
    {"CON_CACHE_SIZE", K_CON_CACHE_SIZE, CONF_MASK_RVI, false},
    {"UDP_MAX_IDLE", K_UDP_MAX_IDLE, CONF_MASK_RVI, false},
    {"UDP_BTU_COUNT", K_UDP_BTU_COUNT, CONF_MASK_RVI, false},
    {"SSL_CONFIG", K_SSL_CONFIG, CONF_MASK_RVI, false},
    {"WALLET_LOCATION", K_WALLET_LOCATION, CONF_MASK_RVI, false},
    {"ADDRESS_REMAP", K_ADDRESS_REMAP, CONF_MASK_RVI, false},
    {"USER_REMAP", K_USER_REMAP, CONF_MASK_RVI, false},
    {"RVI_TCP_DETECT", K_TCP_DETECT, CONF_MASK_RVI, false},
    {"FNUM2CHAR_MODE", K_FNUM2CHAR_MODE, CONF_MASK_RVI, false},
    {"DETECT_TIMEOUT", K_DETECT_TIMEOUT, CONF_MASK_RVI, false},
    {"OCI_TRACE", K_DRV_TRACE, CONF_MASK_OCI, false},
    {"QCI_TRACE", K_DRV_TRACE, CONF_MASK_QCI, false},
    {"OCI_ERR_MAP", K_DRV_ERR_MAP, CONF_MASK_OCI, false},
    {"QCI_ERR_MAP", K_DRV_ERR_MAP, CONF_MASK_QCI, false},
    {"OCI_ERRCODE_MODE", K_DRV_ERRCODE_MODE, CONF_MASK_OCI, false},
    {"QCI_ERRCODE_MODE", K_DRV_ERRCODE_MODE, CONF_MASK_QCI, false},
    {"OCI_ERRMSG_MODE", K_DRV_ERRMSG_MODE, CONF_MASK_OCI, false},
    {"QCI_ERRMSG_MODE", K_DRV_ERRMSG_MODE, CONF_MASK_QCI, false},
    {"OCI_VERSION", K_DRV_VERSION, CONF_MASK_OCI, false},
    {"QCI_VERSION", K_DRV_VERSION, CONF_MASK_QCI, false},
    {"DUMMY", K_DUMMY, CONF_MASK_DUMP, false},
    {"DIRECT", K_DIRECT, CONF_MASK_DUMP, false},
    {"DUMP_CONN_STR", K_DUMP_CONN_STR, CONF_MASK_DUMP, false},
    {"DUMP_PASSWORD", K_DUMP_PASSWORD, CONF_MASK_DUMP, false},
    {"QPC_TRACE", K_QPC_TRACE, CONF_MASK_QPC, false},
    {"CIPHER_PATH", K_CIPHER_PATH, CONF_MASK_CIPHER, false},
    {"AUTO_LOGIN", K_AUTO_LOGIN, CONF_MASK_AUTOLOG, false},
    {"XA_TRACE", K_XA_TRACE, CONF_MASK_XA, false},
    {"LOGMNR_TRACE", K_LOGMNR_TRACE, CONF_MASK_LOGMNR, false},
};

/* Keys of other drivers: recognised, then skipped under every mask. */
constexpr std::string_view kForeignList[] = {
    "ALWAYS_ALLOW_COMMIT", "APP_NAME", "AUTO_COMMIT", "BATCH_ALLOW_MAX_ERRORS", "BATCH_CONTINUE_ON_ERROR",
    "BATCH_NOT_ON_CALL", "BATCH_TYPE", "BUFFER_TYPE", "BUF_PREFETCH", "CLOB_AS_STRING", "CLUSTER",
    "COLUMN_NAME_CASE", "COLUMN_NAME_UPPER_CASE", "COMMAND_TIMEOUT", "COMPATIBLE_MODE", "COMPRESS",
    "COMPRESS_ID", "CONN_POOLING", "CONN_POOLSIZE", "CONN_POOL_CHECK", "CONTINUE_BATCH_ON_ERROR",
    "DATABASE_PRODUCT_NAME", "DBMD_CHK_PRV", "DB_ALIVE_CHECK_FREQ", "DOSWITCH", "DO_SWITCH", "ESCAPE_PROCESS",
    "HOST", "IGNORE_CASE", "IS_BDTA_RS", "KERBEROS_LOGIN_CONF_PATH", "LOB_MODE", "LOGIN_STATUS", "LOG_DIR",
    "LOG_FLUSH_FREQ", "LOG_LEVEL", "LOG_SIZE", "MARK_CONF", "MAX_ROWS", "MPP_LOCAL", "MPP_OPT", "OS_AUTH_TYPE",
    "OS_NAME", "PASSWORD", "PORT", "PSTMT_POOLING", "PSTMT_POOL_SIZE", "PSTMT_POOL_VALID_TIME", "RESULT_SET_TYPE",
    "RW_AUTO_DISTRIBUTE", "RW_FILTER_TYPE", "RW_HA", "RW_IGNORE_SQL", "RW_STANDBY_RECOVER_TIME", "SCHEMA",
    "SERVER", "SESSION_TIMEOUT", "SESS_ENCODE", "SOCKET_TIMEOUT", "SSL_FILES_PATH", "SSL_KEYSTORE_PASS",
    "STAT_DIR", "STAT_ENABLE", "STAT_FLUSH_FREQ", "STAT_HIGH_FREQ_SQL_COUNT", "STAT_SLOW_SQL_COUNT",
    "STAT_SQL_MAX_COUNT", "STAT_SQL_REMOVE_MODE", "STMT_POOLING", "STMT_POOL_SIZE",
};
// Adding or dropping a name above means changing this number too, so that a slip in the list stops
// the build.
static_assert(std::size(kForeignList) == 70);

constexpr size_t kKeyCount = std::size(kKeyList);
constexpr size_t kForeignCount = std::size(kForeignList);

/* Both tables sorted by name, so a key is found by its first letter and a
 * binary search among the candidates of that letter. */
constexpr auto kKeys = [] {
    std::array<KeyDef, kKeyCount> a{};
    std::copy(std::begin(kKeyList), std::end(kKeyList), a.begin());
    // Runs while compiling, which needs the constexpr std::sort of C++20; the table is ready
    // before any code runs, with no initialisation order to respect. find_sorted relies on exactly
    // this ordering by name.
    std::sort(a.begin(), a.end(), [](const KeyDef& x, const KeyDef& y) { return x.name < y.name; });
    return a;
}();

constexpr auto kForeign = [] {
    std::array<std::string_view, kForeignCount> a{};
    std::copy(std::begin(kForeignList), std::end(kForeignList), a.begin());
    std::sort(a.begin(), a.end());
    return a;
}();

// Taken over both tables, because upper_key serves both with one buffer size. It comes to 24 at
// present, from names such as KERBEROS_LOGIN_CONF_PATH, and follows the tables when they grow.
constexpr size_t kLongestKey = [] {
    size_t m = 0;
    for (const KeyDef& k : kKeyList)
        m = std::max(m, k.name.size());
    for (std::string_view k : kForeignList)
        m = std::max(m, k.size());
    return m;
}();

/* Upper-cases key into buf; false when it is too long to be any known key. */
bool upper_key(const char* key, char (&buf)[kLongestKey + 1], std::string_view* out)
{
    if (key == nullptr)
        return false;
    size_t n = 0;
    for (; key[n] != '\0'; n++) {
        // Here key[n] is a character beyond the longest name, so the key cannot match. The test
        // comes before the write, which keeps the last byte for the terminator: a key of 24
        // characters fills buf[0] to buf[23] and buf[24] takes the zero.
        if (n == kLongestKey)
            return false;
        buf[n] = static_cast<char>(zvupper(key[n]));
    }
    buf[n] = '\0';
    *out = std::string_view(buf, n);
    // An empty key is no key. On success *out points into buf, so the caller's buffer has to
    // outlive the view.
    return n != 0;
}

// The range must be sorted by the text that name returns. For PORT among the foreign keys, the
// first search stops at PASSWORD, the first entry not below "P", and the second starts from there
// and lands on PORT.
template <typename T, typename Name>
const T* find_sorted(const T* begin, const T* end, std::string_view k, Name name)
{
    /* First letter, then the candidates of that letter. */
    const T* lo = std::lower_bound(begin, end, k.substr(0, 1),
                                   [&](const T& e, std::string_view v) { return name(e) < v; });
    const T* it = std::lower_bound(lo, end, k, [&](const T& e, std::string_view v) { return name(e) < v; });
    // lower_bound gives the first entry not below k, which may be another name: OS among the
    // foreign keys lands on OS_AUTH_TYPE, so equality still has to be checked.
    if (it != end && name(*it) == k)
        return it;
    return nullptr;
}

// Finds a key without regard to case; null, empty and overlong keys give null. The result points
// into the constant table, so it stays valid and is not to be freed.
const KeyDef* find_key(const char* key)
{
    char buf[kLongestKey + 1];
    std::string_view k;
    if (!upper_key(key, buf, &k))
        return nullptr;
    return find_sorted(kKeys.data(), kKeys.data() + kKeys.size(), k, [](const KeyDef& d) { return d.name; });
}

bool is_foreign_key(const char* key)
{
    char buf[kLongestKey + 1];
    std::string_view k;
    if (!upper_key(key, buf, &k))
        return false;
    return find_sorted(kForeign.data(), kForeign.data() + kForeign.size(), k,
                       [](std::string_view d) { return d; }) != nullptr;
}

// One shared bit is enough: BATCH_ERRORS_ADAPTIVE is taken under the OCI mask, the QCI mask or
// both. A mask of 0 admits only the kAny keys.
bool selected(const KeyDef& d, uint32_t mask)
{
    return d.mask == kAny || (d.mask & mask) != 0;
}

/* ---------------------------------------------------------------- values */

/* A decimal number read like strtol (leading blanks skipped, trailing text
 * ignored).  A value with no digits or one that overflows 64 bits is
 * refused rather than read as 0 or as the clamped limit. */
bool parse_num(const char* v, int64_t* out)
{
    // strtoll sets errno on overflow but does not clear it on success, so an ERANGE left by an
    // earlier call would refuse a good number.
    errno = 0;
    char* end = nullptr;
    long long n = strtoll(v, &end, 10);
    // With no digits strtoll leaves end at the start, as for "abc" or an empty text; "30s" gives
    // 30.
    if (end == v || errno == ERANGE)
        return false;
    *out = n;
    return true;
}

/* A number within [lo, hi]. */
bool num_in(const char* v, int64_t lo, int64_t hi, int64_t* out)
{
    int64_t n;
    // The order matters: a refused text leaves n unset, and the short circuit keeps it from being
    // compared.
    if (!parse_num(v, &n) || n < lo || n > hi)
        return false;
    *out = n;
    return true;
}

// The bounds lo and hi must themselves fit 32 bits, which is what makes the cast lossless. Both
// ends are included: with 1 to 65534, "65534" is stored and "65535" leaves the field alone.
void set_i32_range(int32_t* f, const char* v, int64_t lo, int64_t hi)
{
    int64_t n;
    if (num_in(v, lo, hi, &n))
        *f = static_cast<int32_t>(n);
}

/* Switch: exactly "0" or "1". */
template <typename T>
void set_switch(T* f, const char* v)
{
    if (strcmp(v, "0") == 0)
        *f = 0;
    else if (strcmp(v, "1") == 0)
        *f = 1;
}

/* One of the listed words (case-insensitive) gives its value. */
struct Word {
    const char* text;
    int32_t value;
};

// The table's length comes from its type, so a word can be added to a table without touching a
// count. No match leaves *f unchanged, which apply_svc uses to notice a refused LOGIN_MODE.
template <size_t N>
void set_word(int32_t* f, const char* v, const Word (&words)[N])
{
    for (const Word& w : words) {
        if (utl_ascii_casecmp(v, w.text) == 0) {
            *f = w.value;
            return;
        }
    }
}

// The array at dst must have max + 1 bytes: a text of exactly max characters is stored with its
// terminator. A longer one is refused whole rather than cut short.
void set_inline(char* dst, size_t max, const char* v)
{
    size_t n = strlen(v);
    if (n > max)
        return;
    memcpy(dst, v, n + 1);
}

/* A heap text given again replaces the earlier one; a value that is too
 * long (max 0: any length) or cannot be copied keeps the earlier one. */
void set_heap(char** f, const char* v, size_t max)
{
    size_t n = strlen(v);
    if (max != 0 && n > max)
        return;
    // The copy is complete before the old text goes, so a failed allocation loses nothing and v
    // may even point into the text being replaced. *f must be null or come from malloc.
    char* copy = static_cast<char*>(malloc(n + 1));
    if (copy == nullptr)
        return;
    memcpy(copy, v, n + 1);
    conf_text_free(*f);
    *f = copy;
}

void set_yes_no(int32_t* f, const char* v)
{
    if (strcmp(v, "Y") == 0 || strcmp(v, "y") == 0)
        *f = 1;
    else if (strcmp(v, "N") == 0 || strcmp(v, "n") == 0)
        *f = 0;
}

constexpr Word kLanguages[] = {{"CN", 0}, {"EN", 1}, {"CNT_HK", 2}};
// The values are codes to store, not positions: 8 is followed by 10, so an index into this table
// must not stand in for them.
constexpr Word kCodePages[] = {{"PG_UTF8", 1},       {"PG_GBK", 2},         {"PG_BIG5", 3},   {"PG_ISO_8859_9", 4},
                               {"PG_EUC_JP", 5},     {"PG_EUC_KR", 6},      {"PG_KOI8R", 7},  {"PG_ISO_8859_1", 8},
                               {"PG_GB18030", 10},   {"PG_ISO_8859_11", 11}};
constexpr Word kProtocols[] = {{"TCP", 0}, {"UDP", 1}, {"IPC", 2}, {"RDMA", 3}};
// Matching ignores case, so "true" and "True" count as well as "TRUE".
constexpr Word kQscCtrl[] = {{"TRUE", 1}, {"1", 1}, {"FALSE", 0}, {"0", 0}};
// Digits listed as words must match whole: "01" and "2x" are refused here, where parse_num would
// read 1 and 2.
constexpr Word kLoginModes[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"3", 3}, {"4", 4}};
// The accepted values have a gap, 2 and 3 being refused, which a plain range could not express.
constexpr Word kRwSeparate[] = {{"0", 0}, {"1", 1}, {"4", 4}};
constexpr Word kDriverModes[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"3", 3}};

// Expects a non-null conf and value, which conf_set_svc_value has checked. Nothing is returned, so
// a refused value goes unreported.
void apply_svc(svc_conf* c, KeyId id, const char* v)
{
    int64_t n;
    switch (id) {
    case K_TIME_ZONE:
        // The bounds fit int16_t, so the cast keeps the value; -780 and 841 are ignored.
        if (num_in(v, -779, 840, &n))
            c->time_zone = static_cast<int16_t>(n);
        break;
    case K_LANGUAGE:
        set_word(&c->language, v, kLanguages);
        break;
    case K_CHAR_CODE:
        set_word(&c->code_page, v, kCodePages);
        break;
    case K_COMPRESS_MSG:
        set_switch(&c->compress_msg, v);
        break;
    case K_LOGIN_ENCRYPT:
        set_switch(&c->login_encrypt, v);
        break;
    case K_ENABLE_RS_CACHE:
        set_switch(&c->rs_cache, v);
        break;
    case K_RS_CACHE_SIZE:
        set_i32_range(&c->rs_cache_size, v, 1, 65534);
        break;
    case K_RS_REFRESH_FREQ:
        set_i32_range(&c->rs_refresh_freq, v, 0, 10000);
        break;
    case K_LOGIN_MODE: {
        // set_word writes an int32_t while the field is 16 bits wide, hence the detour. The words
        // give 0 to 4, so -1 can only mean that nothing matched.
        int32_t m = -1;
        set_word(&m, v, kLoginModes);
        if (m >= 0)
            c->login_mode = static_cast<uint16_t>(m);
        break;
    }
    case K_EP_SELECTION:
        /* Read as 64 bits; a value that does not fit the 32-bit field is
         * refused instead of turning negative. */
        set_i32_range(&c->ep_selection, v, 0, INT32_MAX);
        break;
    case K_AUTO_RECONNECT:
        set_switch(&c->auto_reconnect, v);
        break;
    case K_SWITCH_TIMES:
        // The upper bound refuses nothing by itself, since parse_num already turns away what
        // overflows 64 bits; the lower one drops 0 and negative numbers.
        if (num_in(v, 1, INT64_MAX, &n))
            c->switch_times = n;
        break;
    case K_SWITCH_INTERVAL:
        if (num_in(v, 1, INT64_MAX, &n))
            c->switch_interval = n;
        break;
    case K_DEC2DOUB:
        set_switch(&c->dec2doub, v);
        break;
    case K_CHAR_CHK:
        set_switch(&c->char_chk, v);
        break;
    case K_RW_SEPARATE:
        set_word(&c->rw_separate, v, kRwSeparate);
        break;
    case K_RW_PERCENT:
        set_i32_range(&c->rw_percent, v, 0, 100);
        break;
    case K_PROTOCOL_TYPE:
        set_word(&c->protocol, v, kProtocols);
        break;
    case K_UDP_MODE:
        set_i32_range(&c->udp_mode, v, 1, 2);
        break;
    case K_UDP_TRACE_MODE:
        // Read as a number, unlike the set_switch keys: "1x" or " 1" is taken as 1 here but
        // ignored there.
        set_i32_range(&c->udp_trace_mode, v, 0, 1);
        break;
    case K_IPV6_ZID_FLAG:
        set_switch(&c->ipv6_zid_flag, v);
        break;
    case K_IPV6_ZID:
        set_inline(c->ipv6_zid, CONF_ZID_MAX, v);
        break;
    case K_CONNECT_TIMEOUT:
        set_i32_range(&c->connect_timeout, v, 0, INT32_MAX);
        break;
    case K_KEYWORDS:
        set_heap(&c->keywords, v, 0);
        break;
    case K_LOGIN_CERTIFICATE:
        set_inline(c->login_cert, CONF_CERT_MAX, v);
        break;
    case K_SHAKE_CRYPTO:
        set_inline(c->shake_crypto, CONF_SHAKE_MAX, v);
        break;
    case K_LOGIN_QSC_CTRL:
        set_word(&c->login_qsc_ctrl, v, kQscCtrl);
        break;
    case K_TCP_ACK_TIMEOUT:
        set_i32_range(&c->tcp_ack_timeout, v, 0, 100);
        break;
    case K_RECONNECTERRORS:
        // Adds to the codes already held instead of replacing them, so the key may be given
        // several times.
        conf_add_reconnect_codes(c, v);
        break;
    case K_DRIVER_MODE:
        set_word(&c->driver_mode, v, kDriverModes);
        break;
    case K_BATCH_ERRORS_ADAPTIVE:
        set_switch(&c->batch_errors_adaptive, v);
        break;
    default:
        break;
    }
}

void apply_global(global_conf* g, KeyId id, const char* v)
{
    switch (id) {
    case K_RVI_TRACE:
        // A text of 257 characters or more is ignored and the earlier one stays.
        set_heap(&g->rvi_trace, v, 256);
        break;
    case K_USE_CON_POOL:
        set_switch(&g->use_con_pool, v);
        break;
    case K_CON_CACHE_SIZE:
        set_i32_range(&g->con_cache_size, v, 1, INT32_MAX);
        break;
    case K_UDP_MAX_IDLE:
        set_i32_range(&g->udp_max_idle, v, 5, 60);
        break;
    case K_UDP_BTU_COUNT:
        set_i32_range(&g->udp_btu_count, v, 4, 32);
        break;
    case K_SSL_CONFIG:
        set_heap(&g->ssl_config, v, 0);
        break;
    case K_WALLET_LOCATION:
        set_inline(g->wallet_location, CONF_WALLET_MAX, v);
        break;
    case K_ADDRESS_REMAP:
        // Each use of the key adds or replaces one pair. The result is dropped, so a pair without
        // a comma is skipped while the caller still reports the key as taken.
        conf_resolve_remap_obj(&g->addr_remap, v);
        break;
    case K_USER_REMAP:
        conf_resolve_remap_obj(&g->user_remap, v);
        break;
    case K_TCP_DETECT:
        set_switch(&g->tcp_detect, v);
        break;
    case K_FNUM2CHAR_MODE:
        set_switch(&g->fnum2char_mode, v);
        break;
    case K_DETECT_TIMEOUT:
        set_i32_range(&g->detect_timeout, v, 0, INT32_MAX);
        break;
    case K_DRV_TRACE:
        set_heap(&g->drv_trace, v, 256);
        break;
    case K_DRV_ERR_MAP:
        set_heap(&g->drv_err_map, v, 0);
        break;
    case K_DRV_ERRCODE_MODE:
        set_switch(&g->drv_errcode_mode, v);
        break;
    case K_DRV_ERRMSG_MODE:
        set_switch(&g->drv_errmsg_mode, v);
        break;
    case K_DRV_VERSION:
        set_switch(&g->drv_version, v);
        break;
    case K_DUMMY:
        set_yes_no(&g->dummy, v);
        break;
    case K_DIRECT:
        set_yes_no(&g->direct, v);
        break;
    case K_DUMP_CONN_STR:
        set_heap(&g->dump_conn_str, v, 0);
        break;
    case K_DUMP_PASSWORD:
        set_heap(&g->dump_password, v, 0);
        break;
    case K_QPC_TRACE:
        set_heap(&g->qpc_trace, v, 0);
        break;
    case K_CIPHER_PATH:
        set_heap(&g->cipher_path, v, 0);
        break;
    case K_AUTO_LOGIN:
        set_heap(&g->auto_login, v, 0);
        break;
    case K_XA_TRACE:
        set_switch(&g->xa_trace, v);
        break;
    case K_LOGMNR_TRACE:
        set_heap(&g->logmnr_trace, v, 255);
        break;
    default:
        break;
    }
}

/* Trimmed part [b, e) of a remap value: blanks, tabs, CR and LF removed. */
void trim_range(const char*& b, const char*& e)
{
    auto white = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    // A range of nothing but blanks ends with b equal to e, and the second loop then does not run;
    // blanks inside the text stay.
    while (b < e && white(*b))
        b++;
    while (e > b && white(e[-1]))
        e--;
}

/* Both lists (services, remap entries) keep a count, the newest entry in
 * front and the oldest at the back; next leads towards older entries. */
template <typename List, typename Node>
void list_unlink(List* list, Node* n)
{
    // The node must belong to this list, because the count drops without a check. It is only taken
    // out, not freed: that is left to the caller.
    rvi::util::dlink_unlink(list->first, list->last, n);
    list->count--;
}

template <typename List, typename Node>
void list_push_front(List* list, Node* n)
{
    n->prev = nullptr;
    n->next = list->first;
    // In an empty list the new node becomes both ends. Leaving last unset would hide it from the
    // lookups, which start at the back.
    if (list->first != nullptr)
        list->first->prev = n;
    else
        list->last = n;
    list->first = n;
    list->count++;
}

template <typename List, typename FreeNode>
void list_free(List* list, FreeNode free_node)
{
    auto* n = list->first;
    while (n != nullptr) {
        // The link is read before free_node releases the node that holds it.
        auto* next = n->next;
        free_node(n);
        n = next;
    }
    // Resetting the head leaves an empty list that can be filled, or freed again, without touching
    // the released nodes.
    list->count = 0;
    list->first = nullptr;
    list->last = nullptr;
}

} // namespace

extern "C" {

// The buffer dst needs room for the trimmed text and its terminator; end - begin + 1 bytes
// suffice. A null or reversed range gives an empty text.
void trim_str(const char* begin, const char* end, char* dst)
{
    if (dst == nullptr)
        return;
    if (begin == nullptr || end == nullptr || end < begin) {
        dst[0] = '\0';
        return;
    }
    trim_range(begin, end);
    size_t n = static_cast<size_t>(end - begin);
    // memmove lets dst overlap the source, so a text can be trimmed in place.
    memmove(dst, begin, n);
    dst[n] = '\0';
}

void conf_text_free(char* text)
{
    if (text == nullptr)
        return;
    // The text is wiped before its memory is given back; a plain memset just before free could be
    // optimised away. The length comes from strlen, so the text must be terminated and what
    // follows its first zero byte is not cleared.
    explicit_bzero(text, strlen(text));
    free(text);
}

// A result of 0 says only that the key is not in the foreign list; it may be a key of this reader
// or a wholly unknown one.
int32_t conf_is_unsupport_preset_item_name(const char* key)
{
    return is_foreign_key(key) ? 1 : 0;
}

// Gives 1 for a key of this reader, 0 for a foreign one and 2 for anything else, null and empty
// included. The mask plays no part: OCI_MODE gives 1 even where a set call would refuse it.
int32_t conf_is_preset_item_name(const char* key)
{
    if (find_key(key) != nullptr)
        return 1;
    if (is_foreign_key(key))
        return 0;
    return 2;
}

// Overwrites the pointers without freeing them, so a conf that already owns texts or codes has to
// go through conf_destory_svc_conf instead.
void conf_init_svc_conf(svc_conf* c)
{
    if (c == nullptr)
        return;
    // Zero is right for the pointers, the inline texts and the code count. The numeric settings
    // then get their not-set marks, since 0 is a valid value for many of them.
    memset(c, 0, sizeof *c);
    c->time_zone = CONF_NOT_SET_TZ;
    c->language = CONF_NOT_SET_ENUM;
    c->code_page = CONF_NOT_SET_ENUM;
    c->compress_msg = CONF_NOT_SET_BOOL;
    c->login_encrypt = CONF_NOT_SET_BOOL;
    c->rs_cache = CONF_NOT_SET_BOOL;
    c->rs_cache_size = CONF_NOT_SET_INT;
    c->rs_refresh_freq = CONF_NOT_SET_INT;
    c->login_mode = CONF_NOT_SET_U16;
    c->ep_selection = CONF_NOT_SET_INT;
    c->auto_reconnect = CONF_NOT_SET_INT;
    c->switch_times = CONF_NOT_SET_INT;
    c->switch_interval = CONF_NOT_SET_INT;
    c->dec2doub = CONF_NOT_SET_BOOL;
    c->char_chk = CONF_NOT_SET_BOOL;
    c->rw_separate = CONF_NOT_SET_BOOL;
    c->rw_percent = CONF_NOT_SET_INT;
    c->protocol = CONF_NOT_SET_INT;
    c->udp_mode = CONF_NOT_SET_INT;
    c->udp_trace_mode = CONF_NOT_SET_INT;
    c->ipv6_zid_flag = CONF_NOT_SET_BOOL;
    c->connect_timeout = CONF_NOT_SET_INT;
    c->login_qsc_ctrl = CONF_NOT_SET_BOOL;
    c->tcp_ack_timeout = CONF_NOT_SET_INT;
    c->driver_mode = CONF_NOT_SET_INT;
    c->batch_errors_adaptive = CONF_NOT_SET_INT;
}

// A non-zero free_rec releases the record too, which must then come from malloc. With 0 the record
// returns to its initial state and can be used again.
void conf_destory_svc_conf(svc_conf* c, int32_t free_rec)
{
    if (c == nullptr)
        return;
    conf_text_free(c->keywords);
    c->keywords = nullptr;
    free(c->reconnect_codes);
    c->reconnect_codes = nullptr;
    c->n_reconnect_codes = 0;
    if (free_rec != 0)
        free(c);
    else
        conf_init_svc_conf(c);
}

// A result of 1 means that the key was accepted, not that the value was: RW_PERCENT with "150"
// returns 1 and leaves rw_percent unchanged. A null, unknown, global or unselected key gives 0.
int32_t conf_set_svc_value(uint32_t mask, svc_conf* conf, const char* key, const char* value)
{
    if (conf == nullptr || value == nullptr)
        return 0;
    const KeyDef* d = find_key(key);
    if (d == nullptr || !d->svc || !selected(*d, mask))
        return 0;
    apply_svc(conf, d->id, value);
    return 1;
}

int32_t conf_set_global_value(int32_t cls, uint32_t mask, global_conf* conf, const char* key, const char* value)
{
    if (conf == nullptr || key == nullptr || value == nullptr)
        return 0;
    // For class 2 the key is a service name and the value its address, so the key tables are not
    // consulted.
    if (cls == 2) {
        if ((mask & CONF_MASK_SVC_LIST) == 0)
            return 0;
        return conf_add_svc_node(&conf->svc_list, key, value);
    }
    if (cls != 1)
        return 0;
    // The service keys are tried first, on the embedded svc. One refused there because of the mask
    // is refused again below by its svc flag, so it never reaches apply_global.
    if (conf_set_svc_value(mask, &conf->svc, key, value) != 0)
        return 1;
    const KeyDef* d = find_key(key);
    if (d == nullptr || d->svc || !selected(*d, mask))
        return 0;
    apply_global(conf, d->id, value);
    return 1;
}

/* ------------------------------------------------------------ service list */

svc_node* conf_svc_node_create(const char* name, const char* addr)
{
    if (name == nullptr || addr == nullptr)
        return nullptr;
    size_t ln = strlen(name);
    size_t la = strlen(addr);
    // One block holds the node and both texts, so a single free releases them together. A name of
    // 2 and an address of 3 characters add 3 + 4 = 7 bytes to the node.
    auto* n = static_cast<svc_node*>(malloc(sizeof(svc_node) + ln + 1 + la + 1));
    if (n == nullptr)
        return nullptr;
    char* t = reinterpret_cast<char*>(n + 1);
    memcpy(t, name, ln + 1);
    memcpy(t + ln + 1, addr, la + 1);
    n->name = t;
    n->addr = t + ln + 1;
    // A conf attached later belongs to the node: conf_svc_node_free releases the record itself, so
    // it must come from malloc.
    n->conf = nullptr;
    n->next = nullptr;
    n->prev = nullptr;
    return n;
}

void conf_svc_node_free(svc_node* node)
{
    if (node == nullptr)
        return;
    conf_destory_svc_conf(node->conf, 1);
    free(node);
}

svc_node* conf_get_svc_node(svc_list* list, const char* name)
{
    if (list == nullptr || name == nullptr)
        return nullptr;
    // Runs from the oldest entry to the newest. As conf_add_svc_node replaces a name that differs
    // only in case, a list built through it has at most one match.
    for (svc_node* n = list->last; n != nullptr; n = n->prev) {
        if (utl_ascii_casecmp(n->name, name) == 0)
            return n;
    }
    return nullptr;
}

int32_t conf_add_svc_node(svc_list* list, const char* name, const char* addr)
{
    if (list == nullptr)
        return 0;
    /* The new node is made first, so a failed allocation leaves the
     * earlier definition in place. */
    svc_node* n = conf_svc_node_create(name, addr);
    if (n == nullptr)
        return 0;
    // Searched before the new node is linked in, or the lookup could find the new one. The old
    // node takes its own conf with it, so a redefined service starts without settings, and at the
    // front of the list.
    svc_node* old = conf_get_svc_node(list, name);
    if (old != nullptr) {
        list_unlink(list, old);
        conf_svc_node_free(old);
    }
    list_push_front(list, n);
    return 1;
}

/* ------------------------------------------------------------- remap lists */

conf_remap_obj* conf_rempa_obj_exist(conf_remap_list* list, const char* from)
{
    if (list == nullptr || from == nullptr)
        return nullptr;
    for (conf_remap_obj* o = list->last; o != nullptr; o = o->prev) {
        if (utl_ascii_casecmp(o->from, from) == 0)
            return o;
    }
    return nullptr;
}

int32_t conf_resolve_remap_obj(conf_remap_list* list, const char* value)
{
    if (list == nullptr || value == nullptr)
        return 0;
    const char* b = value;
    const char* e = value + strlen(value);
    trim_range(b, e);
    // The first comma splits the pair: " a , b,c " gives from "a" and to "b,c". A blank value has
    // length 0 by now and finds no comma.
    const char* comma = static_cast<const char*>(memchr(b, ',', static_cast<size_t>(e - b)));
    if (comma == nullptr)
        return 0;
    const char* fb = b;
    const char* fe = comma;
    const char* tb = comma + 1;
    const char* te = e;
    trim_range(fb, fe);
    trim_range(tb, te);
    size_t lf = static_cast<size_t>(fe - fb);
    size_t lt = static_cast<size_t>(te - tb);
    // Both sides are measured after trimming, so ",x" and "x, " are refused, as is a side longer
    // than CONF_REMAP_TEXT_MAX.
    if (lf < 1 || lf > CONF_REMAP_TEXT_MAX || lt < 1 || lt > CONF_REMAP_TEXT_MAX)
        return 0;
    auto* o = static_cast<conf_remap_obj*>(malloc(sizeof(conf_remap_obj) + lf + 1 + lt + 1));
    if (o == nullptr)
        return 0;
    char* t = reinterpret_cast<char*>(o + 1);
    memcpy(t, fb, lf);
    t[lf] = '\0';
    memcpy(t + lf + 1, tb, lt);
    t[lf + 1 + lt] = '\0';
    o->from = t;
    o->to = t + lf + 1;
    // Looks up the copy in the new node, since the part at fb is not terminated. With the new node
    // already complete, no failure from here on can lose the earlier mapping.
    conf_remap_obj* old = conf_rempa_obj_exist(list, o->from);
    if (old != nullptr) {
        list_unlink(list, old);
        free(old);
    }
    list_push_front(list, o);
    return 1;
}

void conf_remap_list_free(conf_remap_list* list)
{
    // A plain free is enough, as both texts lie in the node's own block.
    if (list != nullptr)
        list_free(list, [](conf_remap_obj* o) { free(o); });
}

void conf_svc_list_free(svc_list* list)
{
    // Frees the nodes with their confs; the list head itself stays with the caller.
    if (list != nullptr)
        list_free(list, conf_svc_node_free);
}

/* ---------------------------------------------------------- reconnect codes */

void conf_add_reconnect_codes(svc_conf* c, const char* value)
{
    if (c == nullptr || value == nullptr)
        return;
    // Items are judged one by one, and a bad one does not stop the rest: "-10, -20 ,30" adds only
    // -10, as -20 has a blank after its digits and 30 is not negative.
    const char* p = value;
    for (;;) {
        const char* comma = strchr(p, ',');
        size_t len = comma != nullptr ? static_cast<size_t>(comma - p) : strlen(p);
        /* A whole decimal number: strtol's leading blanks, nothing after
         * the digits, negative and within 32 bits. */
        char item[32];
        // Skips empty items, such as the one after a trailing comma, and those of 32 characters or
        // more, which would not fit with the terminator.
        if (len > 0 && len < sizeof item) {
            memcpy(item, p, len);
            item[len] = '\0';
            errno = 0;
            char* end = nullptr;
            long long n = strtoll(item, &end, 10);
            bool whole = end != item && *end == '\0' && errno != ERANGE;
            if (whole && n < 0 && n >= INT32_MIN) {
                bool known = false;
                // Compared with the codes stored so far, including those of this same value, so a
                // repeated code takes no second place.
                for (uint32_t i = 0; i < c->n_reconnect_codes && !known; i++)
                    known = c->reconnect_codes[i] == n;
                if (!known) {
                    uint32_t cnt = c->n_reconnect_codes;
                    bool room = true;
                    // The capacity is not stored but implied: the array is full exactly when the
                    // count is a multiple of 10. Counts 0 and 10 allocate 10 and 20 places, while
                    // 11 to 19 need nothing. Changing the count elsewhere, or the step in one
                    // place only, would break this.
                    if (cnt % 10 == 0) {
                        auto* grown = static_cast<int32_t*>(malloc((cnt + 10) * sizeof(int32_t)));
                        if (grown == nullptr) {
                            // Only this code is lost; the old array and its count stay valid, and
                            // the next item tries again.
                            room = false;
                        } else {
                            if (cnt != 0)
                                memcpy(grown, c->reconnect_codes, cnt * sizeof(int32_t));
                            free(c->reconnect_codes);
                            c->reconnect_codes = grown;
                        }
                    }
                    if (room) {
                        c->reconnect_codes[cnt] = static_cast<int32_t>(n);
                        c->n_reconnect_codes = cnt + 1;
                    }
                }
            }
        }
        if (comma == nullptr)
            break;
        p = comma + 1;
    }
}

} // extern "C"
