/* The mail configuration record: start-up reading, the reader's handlers, lookups and the
 * getters of the global values. */
#include "params/ini_mail.h"

#include "comm/ipaddr.h"
#include "errlog/elog.h"
#include "params/ini_other.h"
#include "params/ini_page.h"
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "util/aq_print.h"
#include "util/ascii.h"
#include "util/str.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

namespace {

// Keeps the process-wide mail configuration: settings common to all sites and a table of sites,
// one for each section of the file. mal_cfg_sys_init sets defaults, creates the mutex, installs
// the reader's handlers, reads the file and validates the result. The handlers pass sections to
// mal_cfg_create and keys to mal_cfg_add_value, which work on the record they are given, or on
// this one under its mutex when given null. Of the lookups, those named mal_cfg_get_by and the
// functions built on them lock for themselves; the mal_cfg_sys_find functions and the simple
// getters do not.
mal_cfg_sys g_mal;

// Keys that may stand before the first section because they describe the whole record. A key
// missing here is refused by mal_cfg_add_value unless a site is open. The null entry ends the
// search.
const char* const kGlobalKeys[] = {"MAL_CHECK_INTERVAL", "MAL_CONN_FAIL_INTERVAL", "MAL_COMBIN_BUF_SIZE",
                                   "MAL_SEND_THRESHOLD", "MAL_COMPRESS_LEVEL",     "MAL_LOGIN_TIMEOUT",
                                   "MAL_BUF_SIZE",       "MAL_SYS_BUF_SIZE",       "MAL_VPOOL_SIZE",
                                   "MAL_UTHR_FLAG",      "MAL_TEMP_PATH",          "MAL_LEAK_CHECK",
                                   "MAL_USE_RDMA",       "MAL_RDMA_N_TSK",         "MAL_MESSAGE_CHECK",
                                   "MAL_CHECK_TIMEOUT",  "MAL_CHECK_IP",           nullptr};

/* Key numbers of the mail rows of the component-key table. */
enum MalKey {
    // mal_cfg_add_value switches directly on the index that the component-key table returns, so
    // these numbers must stay equal to the table's rows; a shifted row would store its value in
    // another field.
    kInstName = 0,
    kHost = 1,
    kPort = 2,
    kCheckInterval = 3,
    kCombinBuf = 4,
    kSendThreshold = 5,
    kConnFail = 6,
    kCompress = 7,
    kInstHost = 8,
    kInstPort = 9,
    kLoginTimeout = 10,
    kUthr = 11,
    kBufSize = 12,
    kVpool = 13,
    kSysBuf = 14,
    kTempPath = 15,
    kLeakCheck = 16,
    kMessageCheck = 17,
    kDwPort = 18,
    kLinkMagic = 19,
    kUseRdma = 20,
    kRdmaTsk = 21,
    kInstDwPort = 22,
    kCheckTimeout = 23,
    // The last mail row. A larger index belongs to another component, and mal_cfg_add_value
    // refuses it.
    kCheckIp = 24,
};

// Ignores case, as key names in the file may be written either way.
bool is_global_key(const char* key)
{
    for (const char* const* k = kGlobalKeys; *k != nullptr; k++) {
        if (utl_ascii_casecmp(key, *k) == 0)
            return true;
    }
    return false;
}

/* A bracketed IPv6 address loses its brackets; any other host text stays as written. */
void copy_host(char* dst, const char* src)
{
    size_t n = strlen(src);
    // "[::1]" has length 5, so three bytes, "::1", are copied. This copy has no bound of its own
    // and relies on mal_cfg_add_value having limited host texts to MAL_HOST_MAX.
    if (n >= 2 && src[0] == '[' && src[n - 1] == ']' && ipv6_validate(src)) {
        memcpy(dst, src + 1, n - 2);
        dst[n - 2] = '\0';
        return;
    }
    rvi::util::copy_bounded(dst, src, MAL_HOST_MAX);
}

/* Decimal digits, or hexadecimal digits after 0x / 0X (a port such as 0x1F90 is a
 * number here), trailing blanks cut off. */
bool is_number(char* text)
{
    // text may be changed, so callers pass a copy and not the reader's value.
    if (ini_is_integer(text) != 0)
        return true;
    // The tests stop at the first mismatch, so a short text such as "0" is not read past its
    // terminator. "0x" without digits is no number, while 0x1F90 passes and stands for 8080.
    if (text[0] != '0' || (text[1] != 'x' && text[1] != 'X') || text[2] == '\0')
        return false;
    for (const char* c = text + 2; *c != '\0'; c++) {
        if (!utl_ascii_is_xdigit(static_cast<unsigned char>(*c)))
            return false;
    }
    return true;
}

// Sends one message to both the console and the error log. fmt must take exactly two strings.
void report(const char* fmt, const char* a, const char* b)
{
    aq_fprintf_inner(stderr, fmt, a, b);
    elog_report_ex(ELOG_ERROR, fmt, a, b);
}

// Returns the error code so that a caller can report and leave in one statement.
int32_t bad_value(const char* key, const char* path)
{
    report("Value of [%s] is invalid in [%s]!\n", key, path);
    return INI_OTHER_ERR_VALUE;
}

/* Locks the process-wide record for a handler that works on it. */
struct SysLock {
    // False for a record supplied by the caller, which makes the guard do nothing; only the shared
    // record has its mutex taken.
    bool held;
    explicit SysLock(bool take) : held(take)
    {
        if (held)
            os_mutex2_enter(&g_mal.mutex);
    }
    // Releasing in the destructor covers the many early returns of mal_cfg_create and
    // mal_cfg_add_value.
    ~SysLock()
    {
        if (held)
            os_mutex2_exit(&g_mal.mutex);
    }
    // A copy would release the mutex a second time.
    SysLock(const SysLock&) = delete;
    SysLock& operator=(const SysLock&) = delete;
};

// Opens a site for a section header and makes it the current one for the keys that follow.
int32_t reader_section(ini_other_ctx* ctx, const char* name)
{
    mal_cfg* cur = nullptr;
    int32_t rc = mal_cfg_create(name, &cur, static_cast<mal_cfg_sys*>(ctx->target), ctx->path);
    // Stored even on failure, when it is null, so that later keys cannot land in the previous
    // section's site.
    ctx->current = cur;
    if (rc < 0)
        zverr_stk_push(ctx->env, rc, "mal_cfg_create");
    return rc;
}

// Hands a key to the site opened by reader_section. Before the first section there is none, and
// only the global keys are accepted.
int32_t reader_key(ini_other_ctx* ctx, const char* key, const char* value)
{
    int32_t rc = mal_cfg_add_value(static_cast<mal_cfg_sys*>(ctx->target),
                                   static_cast<mal_cfg*>(ctx->current), key, value, ctx->path);
    if (rc < 0)
        zverr_stk_push(ctx->env, rc, "mal_cfg_add_value");
    return rc;
}

/* Sites that match a predicate, first in table order. */
template <class Pred> mal_cfg* find_site(mal_cfg_sys* sys, Pred pred)
{
    // Bounded by the array size as well as by the count. The result points into the table, so
    // changes made through it change the record.
    for (uint16_t i = 0; i < sys->n_site && i < MAL_MAX_SITES; i++) {
        if (pred(sys->sites[i]))
            return &sys->sites[i];
    }
    return nullptr;
}

} // namespace

extern "C" {

// Lets a caller hold the record steady over several of the functions that take no lock.
void mal_cfg_sys_enter(void)
{
    os_mutex2_enter(&g_mal.mutex);
}

void mal_cfg_sys_exit(void)
{
    os_mutex2_exit(&g_mal.mutex);
}

mal_cfg_sys* mal_cfg_sys_get(void)
{
    return &g_mal;
}

void mal_cfg_sys_set_def_ini(void)
{
    // Sets the common settings only; the site table and the self pointer are left alone.
    rvi::params::mal_set_defaults(&g_mal);
}

// Brings the record up with defaults and no sites, without reading a file.
int32_t mal_cfg_sys_init_ex(void)
{
    // Zeroing comes before the mutex is created because it would wipe a live one. It also empties
    // the site count and the self pointer, which the defaults do not touch.
    memset(static_cast<void*>(&g_mal), 0, sizeof(g_mal));
    mal_cfg_sys_set_def_ini();
    os_mutex2_create(&g_mal.mutex);
    g_mal.in_config = 0;
    return 0;
}

// On failure the mutex is already freed, so mal_cfg_sys_destroy must not follow and the locking
// functions must not be used. On success the record keeps its mutex until mal_cfg_sys_destroy.
int32_t mal_cfg_sys_init(exec_env* env, const char* path, int32_t self_check)
{
    memset(static_cast<void*>(&g_mal), 0, sizeof(g_mal));
    mal_cfg_sys_set_def_ini();
    os_mutex2_create(&g_mal.mutex);
    // Room for a full path plus a slash, the file name and the terminator.
    char file[MAL_PATH_MAX + 1 + 16 + 1];
    if (path != nullptr) {
        rvi::util::copy_bounded(file, path, MAL_PATH_MAX);
    } else {
        const char* dir = ini_get_str_value(INI_P_CONFIG_PATH);
        snprintf(file, sizeof file, "%s%s%s", dir != nullptr ? dir : "", "/", "zvmal.ini");
    }
    // The handlers must be in place before the read, which delivers sections and keys through
    // them.
    rvi::params::mal_install_reader_ops();
    int32_t rc = ini_read_other_info_for_posix(env, file, INI_OTHER_MAL);
    if (rc < 0) {
        os_mutex2_free(&g_mal.mutex);
        return rc;
    }
    // Checks that need the whole record can run only now, since the keys arrive one at a time.
    rc = mal_cfg_sys_validate(self_check, file);
    if (rc < 0) {
        os_mutex2_free(&g_mal.mutex);
        aq_fprintf_inner(stderr, "Read %s error.\n", file);
        zverr_stk_push(env, rc, "mal_cfg_sys_init");
        return rc;
    }
    g_mal.in_config = 0;
    return 0;
}

void mal_cfg_sys_destroy(void)
{
    os_mutex2_free(&g_mal.mutex);
}

// Clears all fields, so a port of 0 or an empty host later means the key was not given. The name
// is kept in upper case.
void mal_cfg_init(mal_cfg* site, const char* name)
{
    memset(site, 0, sizeof *site);
    rvi::params::mal_upper_copy(site->name, name != nullptr ? name : "", MAL_NAME_MAX);
}

// Adds a site and returns it through current, which is null after any failure. The name must have
// 1 to MAL_NAME_MAX characters.
int32_t mal_cfg_create(const char* name, mal_cfg** current, mal_cfg_sys* target, const char* path)
{
    const char* p = path != nullptr ? path : "";
    if (current != nullptr)
        *current = nullptr;
    if (name == nullptr || name[0] == '\0' || strnlen(name, MAL_NAME_MAX + 1) > MAL_NAME_MAX) {
        aq_fprintf_inner(stderr, "[subname] is error in %s.\n", p);
        elog_report_ex(ELOG_ERROR, "[subname] is error in %s.", p);
        return INI_OTHER_ERR_SECTION;
    }
    mal_cfg_sys* sys = target != nullptr ? target : &g_mal;
    SysLock lock(target == nullptr);
    // The comparison ignores case, so [mal1] after [MAL1] is a duplicate. The search takes no lock
    // of its own, as the guard above already covers the shared record.
    if (mal_cfg_sys_find_mal(sys, name) != nullptr) {
        aq_fprintf_inner(stderr, "[%s] is duplicated in %s.\n", name, p);
        elog_report_ex(ELOG_ERROR, "[%s] is duplicated in %s.", name, p);
        return INI_OTHER_ERR_REPEATED;
    }
    // The table is full: a further section is refused rather than written past it.
    if (sys->n_site >= MAL_MAX_SITES)
        return MAL_ERR_TOO_MANY;
    mal_cfg* site = &sys->sites[sys->n_site];
    mal_cfg_init(site, name);
    // The number is the site's index in the table: the first section gets 0, the second 1. Only
    // then does the count grow to include the new site.
    site->seqno = sys->n_site;
    sys->n_site++;
    if (current != nullptr)
        *current = site;
    return 0;
}

// Checks one key in stages (section, length, known key, number and range) and stores it only when
// all of them pass, so a refused value leaves the record unchanged.
int32_t mal_cfg_add_value(mal_cfg_sys* target, mal_cfg* current, const char* key, const char* value,
                          const char* path)
{
    const char* p = path != nullptr ? path : "";
    if (key == nullptr)
        return INI_OTHER_ERR_KEY;
    if (!is_global_key(key) && current == nullptr) {
        aq_fprintf_inner(stderr, "Invalid [mal_name] or the file contains unrecognized characters in [%s]!\n",
                         p);
        elog_report_ex(ELOG_ERROR,
                       "Invalid [mal_name] or the file contains unrecognized characters in [%s]!\n", p);
        return INI_OTHER_ERR_FILE;
    }
    // Counting stops just past the longest accepted text, so an overlong value is not scanned to
    // its end. A null value counts as empty and is refused with it.
    size_t len = value != nullptr ? strnlen(value, MAL_PATH_MAX + 1) : 0;
    bool host_key = utl_ascii_casecmp(key, "MAL_HOST") == 0 || utl_ascii_casecmp(key, "MAL_INST_HOST") == 0 ||
                    utl_ascii_casecmp(key, "MAL_CHECK_IP") == 0;
    if (len == 0 || len > MAL_NAME_MAX || (host_key && len > MAL_HOST_MAX))
        return bad_value(key, p);
    mal_cfg_sys* sys = target != nullptr ? target : &g_mal;
    SysLock lock(target == nullptr);
    int32_t no = ini_get_other_ini_array_index(key);
    if (no < 0)
        return INI_OTHER_ERR_KEY;
    const other_ini_item* item = ini_get_other_ini_info_by_index(no);
    uint64_t num = 0;
    // The table row says whether the key is a text or a number and gives a number's range. The
    // stores below cast without further tests, so a row's maximum must fit its field, 65535 for
    // the ports.
    if (item->is_str == 0) {
        char text[MAL_NAME_MAX + 1];
        rvi::util::copy_bounded(text, value, MAL_NAME_MAX);
        if (!is_number(text))
            return bad_value(key, p);
        if (ini_str_to_uint(text, INI_NUM_AUTO, &num) != INI_NUM_OK || num < item->min || num > item->max)
            return bad_value(key, p);
    }
    if (no > kCheckIp)
        return INI_OTHER_ERR_KEY;
    int32_t v = static_cast<int32_t>(num);
    switch (no) {
    case kInstName: {
        // Instance names must be unique over all sites, ignoring case, because lookups by instance
        // name return the first match.
        if (mal_cfg_sys_find_inst(sys, value) != nullptr) {
            report("MAL_INST_NAME:[%s] is duplicated in [%s]!\n", value, p);
            return INI_OTHER_ERR_REPEATED;
        }
        rvi::params::mal_upper_copy(current->inst_name, value, MAL_NAME_MAX);
        // Must follow the copy above, since the test reads the name from the site. This is where
        // the record learns which site is its own.
        if (mal_cfg_is_self(current))
            sys->self = current;
        break;
    }
    case kHost:
        copy_host(current->mal_host, value);
        break;
    case kPort:
        current->mal_port = static_cast<uint16_t>(v);
        break;
    case kInstHost:
        copy_host(current->inst_host, value);
        break;
    case kInstPort:
        current->inst_port = static_cast<uint16_t>(v);
        break;
    case kDwPort:
        current->dw_port = static_cast<uint16_t>(v);
        break;
    case kLinkMagic:
        current->link_magic = static_cast<uint16_t>(v);
        break;
    case kInstDwPort:
        current->inst_dw_port = static_cast<uint16_t>(v);
        break;
    case kCheckInterval:
        // Intervals of 1 and 2 are raised to 3, while 0 is kept as it is.
        sys->check_interval = v == 1 || v == 2 ? 3 : v;
        break;
    case kCombinBuf:
        // With RDMA on, the size is forced to 0. Otherwise 1 to 127 is raised to 128, so 64
        // becomes 128, while 0 and 512 stay.
        sys->combin_buf_size = sys->use_rdma != 0 ? 0 : (v > 0 && v < 128 ? 128 : v);
        break;
    case kSendThreshold:
        sys->send_threshold = v;
        break;
    case kConnFail:
        sys->conn_fail_interval = v;
        break;
    case kCompress:
        sys->compress_level = static_cast<uint8_t>(v);
        break;
    case kLoginTimeout:
        sys->login_timeout = v;
        break;
    case kUthr:
        sys->uthr_flag = v;
        break;
    case kBufSize:
        sys->buf_size = v;
        break;
    case kVpool:
        sys->vpool_size = v;
        break;
    case kSysBuf:
        sys->sys_buf_size = v;
        break;
    case kTempPath:
        rvi::util::copy_bounded(sys->temp_path, value, MAL_PATH_MAX);
        break;
    case kLeakCheck:
        sys->leak_check = v;
        break;
    case kMessageCheck:
        sys->message_check = static_cast<uint8_t>(v);
        break;
    case kUseRdma:
        sys->use_rdma = v;
        // Together with the test in kCombinBuf this makes the order of the two keys irrelevant: a
        // size read earlier is cleared here, one read later is stored as 0.
        if (v != 0)
            sys->combin_buf_size = 0;
        break;
    case kRdmaTsk:
        sys->rdma_n_tsk = v;
        break;
    case kCheckTimeout:
        sys->check_timeout = v;
        break;
    case kCheckIp:
        copy_host(sys->check_ip, value);
        break;
    default:
        return INI_OTHER_ERR_KEY;
    }
    return 0;
}

// Null sys means the shared record, and no lock is taken for it; the caller holds the mutex where
// others may change the table.
mal_cfg* mal_cfg_sys_find_mal(mal_cfg_sys* sys, const char* name)
{
    if (name == nullptr)
        return nullptr;
    return find_site(sys != nullptr ? sys : &g_mal,
                     [name](const mal_cfg& s) { return utl_ascii_casecmp(s.name, name) == 0; });
}

mal_cfg* mal_cfg_sys_find_inst(mal_cfg_sys* sys, const char* inst_name)
{
    if (inst_name == nullptr)
        return nullptr;
    return find_site(sys != nullptr ? sys : &g_mal,
                     [inst_name](const mal_cfg& s) { return utl_ascii_casecmp(s.inst_name, inst_name) == 0; });
}

// Takes no lock; mal_cfg_get_by_host_name is the locking form.
mal_cfg* mal_cfg_sys_find_host_port(const char* host, uint16_t port)
{
    return rvi::params::mal_find_host_port_in(&g_mal, host, port);
}

mal_cfg* mal_cfg_sys_find_inst_host_port(const char* inst_host, uint16_t port)
{
    return rvi::params::mal_find_inst_host_port_in(&g_mal, inst_host, port);
}

// The mutex covers only the reading of the count. The returned pointer leads into the table itself
// and is not a copy. A number past the count gives null.
mal_cfg* mal_cfg_get_by_seqno(uint16_t seqno)
{
    os_mutex2_enter(&g_mal.mutex);
    uint16_t n = g_mal.n_site;
    os_mutex2_exit(&g_mal.mutex);
    return seqno < n ? &g_mal.sites[seqno] : nullptr;
}

// Copies the values out under the mutex, so they belong together. Any output may be null; host and
// inst_host need MAL_HOST_MAX + 1 bytes.
void mal_cfg_get_info_by_seqno(uint16_t seqno, uint16_t* port, char* host, char* inst_host, uint16_t* magic)
{
    if (port != nullptr)
        *port = 0;
    if (host != nullptr)
        host[0] = '\0';
    if (inst_host != nullptr)
        inst_host[0] = '\0';
    if (magic != nullptr)
        *magic = 0;
    os_mutex2_enter(&g_mal.mutex);
    if (seqno < g_mal.n_site) {
        const mal_cfg& s = g_mal.sites[seqno];
        // A site without a port or host cannot be reached, so all outputs keep their cleared
        // values, as for an unknown number.
        if (s.mal_port != 0 && s.mal_host[0] != '\0') {
            if (port != nullptr)
                *port = s.mal_port;
            if (host != nullptr)
                memcpy(host, s.mal_host, strlen(s.mal_host) + 1);
            if (inst_host != nullptr)
                memcpy(inst_host, s.inst_host, strlen(s.inst_host) + 1);
            if (magic != nullptr)
                *magic = s.link_magic;
        }
    }
    os_mutex2_exit(&g_mal.mutex);
}

mal_cfg* mal_cfg_get_by_inst_name(const char* inst_name)
{
    os_mutex2_enter(&g_mal.mutex);
    mal_cfg* s = mal_cfg_sys_find_inst(&g_mal, inst_name);
    os_mutex2_exit(&g_mal.mutex);
    return s;
}

// Gives -1 for an unknown name, which no 16-bit site number can equal.
int32_t mal_cfg_get_seqno_by_inst_name(const char* inst_name)
{
    mal_cfg* s = mal_cfg_get_by_inst_name(inst_name);
    return s != nullptr ? s->seqno : -1;
}

mal_cfg* mal_cfg_get_by_host_name(const char* host, uint16_t port)
{
    os_mutex2_enter(&g_mal.mutex);
    mal_cfg* s = mal_cfg_sys_find_host_port(host, port);
    os_mutex2_exit(&g_mal.mutex);
    return s;
}

int32_t mal_cfg_get_seqno_by_mal_info(const char* host, uint16_t port)
{
    mal_cfg* s = mal_cfg_get_by_host_name(host, port);
    return s != nullptr ? s->seqno : -1;
}

// The unsigned result has no room for -1, so 65535 stands for no such site.
uint16_t mal_cfg_get_seqno_by_inst_info(const char* inst_host, uint16_t port)
{
    os_mutex2_enter(&g_mal.mutex);
    mal_cfg* s = mal_cfg_sys_find_inst_host_port(inst_host, port);
    uint16_t no = s != nullptr ? s->seqno : 65535;
    os_mutex2_exit(&g_mal.mutex);
    return no;
}

const char* mal_cfg_get_inst_name_by_site(uint16_t seqno)
{
    mal_cfg* s = mal_cfg_get_by_seqno(seqno);
    return s != nullptr ? s->inst_name : nullptr;
}

int32_t mal_cfg_is_self(const mal_cfg* site)
{
    if (site == nullptr)
        return 0;
    const char* self = ini_get_instance_name();
    // A process without an instance name takes part as "monitor" and so matches a site whose
    // MAL_INST_NAME is that word in any case.
    if (self == nullptr || self[0] == '\0')
        self = "monitor";
    return utl_ascii_casecmp(site->inst_name, self) == 0 ? 1 : 0;
}

// Null until a site's instance name has matched this process; the two functions below turn that
// into -1 and null.
mal_cfg* mal_cfg_get_self(void)
{
    return g_mal.self;
}

int32_t mal_cfg_get_self_seqno(void)
{
    return g_mal.self != nullptr ? g_mal.self->seqno : -1;
}

const char* mal_cfg_get_self_inst_name(void)
{
    return g_mal.self != nullptr ? g_mal.self->inst_name : nullptr;
}

uint16_t mal_cfg_get_n_site(void)
{
    return g_mal.n_site;
}

// Collects site numbers in table order. A null arr only counts, and count is not written when the
// capacity is too small.
int32_t mal_cfg_get_site_arr(int32_t mode, int32_t include_self, uint16_t capacity, uint16_t* count,
                             uint16_t* arr)
{
    // Tested against all sites before any are left out: with three sites a capacity of 2 fails
    // even if leaving out the own site would make the result fit.
    if (g_mal.n_site > capacity)
        return MAL_ERR_TOO_SMALL;
    uint16_t n = 0;
    for (uint16_t i = 0; i < g_mal.n_site; i++) {
        const mal_cfg& s = g_mal.sites[i];
        // s refers to the table entry itself, so comparing addresses is enough to recognise the
        // own site.
        if (&s == g_mal.self && include_self == 0)
            continue;
        // Mode 1 keeps only sites that have both a host and a port.
        if (mode == 1 && (s.mal_host[0] == '\0' || s.mal_port == 0))
            continue;
        if (arr != nullptr)
            arr[n] = s.seqno;
        n++;
    }
    if (count != nullptr)
        *count = n;
    return 0;
}

// Compares host texts, not resolved addresses, so two spellings of one machine count as different.
// An unknown site number gives 0.
int32_t mal_cfg_on_one_site(uint16_t a, uint16_t b)
{
    mal_cfg* x = mal_cfg_get_by_seqno(a);
    mal_cfg* y = mal_cfg_get_by_seqno(b);
    return x != nullptr && y != nullptr && utl_ascii_casecmp(x->mal_host, y->mal_host) == 0 ? 1 : 0;
}

// Answers 1 for equal and 0 for different, not an ordering. The number counts too, so the same
// site at another place in the table is different.
int32_t mal_cfg_cmp(const mal_cfg* a, const mal_cfg* b)
{
    if (a == nullptr || b == nullptr)
        return 0;
    return utl_ascii_casecmp(a->name, b->name) == 0 && utl_ascii_casecmp(a->mal_host, b->mal_host) == 0 &&
                   a->mal_port == b->mal_port && utl_ascii_casecmp(a->inst_name, b->inst_name) == 0 &&
                   utl_ascii_casecmp(a->inst_host, b->inst_host) == 0 && a->inst_port == b->inst_port &&
                   a->inst_dw_port == b->inst_dw_port && a->dw_port == b->dw_port && a->seqno == b->seqno &&
                   a->link_magic == b->link_magic
               ? 1
               : 0;
}

// Returns the index in arr, not a site number; 65535 means not found or no array.
uint16_t mal_cfg_find_pos_by_site(uint16_t n, const uint16_t* arr, uint16_t value)
{
    if (arr == nullptr)
        return 65535;
    for (uint16_t i = 0; i < n; i++) {
        if (arr[i] == value)
            return i;
    }
    return 65535;
}

// This and the simple getters after it read one field without the mutex; mal_cfg_sys_info_get
// returns several settings from one locked read.
int32_t mal_cfg_get_check_interval(void)
{
    return g_mal.check_interval;
}
int32_t mal_cfg_get_conn_fail_interval(void)
{
    return g_mal.conn_fail_interval;
}
int32_t mal_cfg_get_login_timeout(void)
{
    return g_mal.login_timeout;
}
int32_t mal_cfg_get_uthr_flag(void)
{
    return g_mal.uthr_flag;
}
int32_t mal_cfg_get_combin_buf_size(void)
{
    return g_mal.combin_buf_size;
}
int32_t mal_cfg_get_send_threshold(void)
{
    return g_mal.send_threshold;
}
int32_t mal_cfg_get_check_timeout(void)
{
    return g_mal.check_timeout;
}
void mal_cfg_get_check_ip(char* buf)
{
    // The caller's buffer needs MAL_HOST_MAX + 1 bytes. The text is empty when no check address
    // was configured.
    if (buf != nullptr)
        memcpy(buf, g_mal.check_ip, strlen(g_mal.check_ip) + 1);
}
int32_t mal_cfg_get_sys_buf_size(void)
{
    return g_mal.sys_buf_size;
}
int32_t mal_cfg_get_buf_size(void)
{
    return g_mal.buf_size;
}
int32_t mal_cfg_get_vpool_size(void)
{
    return g_mal.vpool_size;
}
uint8_t mal_cfg_get_compress_level(void)
{
    return g_mal.compress_level;
}
const char* mal_cfg_get_tmp_path(void)
{
    // Points into the record and is not a copy, so the text changes when the record is initialised
    // again.
    return g_mal.temp_path;
}
int32_t mal_cfg_get_leak_check(void)
{
    return g_mal.leak_check;
}
void mal_cfg_set_leak_check(int32_t value)
{
    g_mal.leak_check = value;
}
uint8_t mal_cfg_get_message_check(void)
{
    return g_mal.message_check;
}
int32_t mal_cfg_use_rdma(void)
{
    return g_mal.use_rdma;
}
void mal_cfg_set_rdma_flag(int32_t value)
{
    g_mal.use_rdma = value;
}
int32_t mal_cfg_rdma_n_tsk(void)
{
    return g_mal.rdma_n_tsk;
}
void mal_cfg_set_rdma_n_tsk(int32_t value)
{
    g_mal.rdma_n_tsk = value;
}
int32_t mal_cfg_get_print_flag(void)
{
    return g_mal.print_flag;
}
void mal_cfg_set_print_flag(int32_t value)
{
    g_mal.print_flag = value;
}
int32_t mal_cfg_sys_get_magic_flag(void)
{
    return g_mal.magic_differs;
}

// Any output may be null and is then skipped; temp_path needs MAL_PATH_MAX + 1 bytes.
void mal_cfg_sys_info_get(int32_t* check_interval, int32_t* conn_fail_interval, int32_t* compress_level,
                          int32_t* sys_buf_size, int32_t* buf_size, int32_t* vpool_size,
                          int32_t* combin_buf_size, int32_t* send_threshold, char* temp_path)
{
    os_mutex2_enter(&g_mal.mutex);
    if (check_interval != nullptr)
        *check_interval = g_mal.check_interval;
    if (conn_fail_interval != nullptr)
        *conn_fail_interval = g_mal.conn_fail_interval;
    if (compress_level != nullptr)
        *compress_level = g_mal.compress_level;
    if (sys_buf_size != nullptr)
        *sys_buf_size = g_mal.sys_buf_size;
    if (buf_size != nullptr)
        *buf_size = g_mal.buf_size;
    if (vpool_size != nullptr)
        *vpool_size = g_mal.vpool_size;
    if (combin_buf_size != nullptr)
        *combin_buf_size = g_mal.combin_buf_size;
    if (send_threshold != nullptr)
        *send_threshold = g_mal.send_threshold;
    if (temp_path != nullptr)
        memcpy(temp_path, g_mal.temp_path, strlen(g_mal.temp_path) + 1);
    os_mutex2_exit(&g_mal.mutex);
}

} // extern "C"

namespace rvi::params {

// dst needs cap + 1 bytes. Longer text is cut and a null src gives an empty string, so "mal1"
// becomes "MAL1".
void mal_upper_copy(char* dst, const char* src, size_t cap)
{
    size_t n = src != nullptr ? strnlen(src, cap) : 0;
    for (size_t i = 0; i < n; i++)
        dst[i] = static_cast<char>(utl_ascii_upper(static_cast<unsigned char>(src[i])));
    dst[n] = '\0';
}

// Four settings (uthr_flag, buf_size, vpool_size and leak_check) start from server parameters,
// which therefore have to be loaded first; a key in the mail file overrides them later.
void mal_set_defaults(mal_cfg_sys* sys)
{
    sys->check_interval = 30;
    sys->conn_fail_interval = 10;
    sys->login_timeout = 15;
    sys->uthr_flag = ini_get_value(nullptr, INI_P_MAL_UTHR_FLAG);
    sys->combin_buf_size = 0;
    sys->send_threshold = 2048;
    sys->check_timeout = 0;
    sys->check_ip[0] = '\0';
    sys->sys_buf_size = 0;
    sys->buf_size = ini_get_value(nullptr, INI_P_MAIL_BUF_SIZE);
    sys->vpool_size = ini_get_value(nullptr, INI_P_MAIL_VPOOL_SIZE);
    sys->compress_level = 0;
    sys->temp_path[0] = '\0';
    sys->leak_check = ini_get_value(nullptr, INI_P_MAL_LEAK_CHECK);
    sys->message_check = 0;
    sys->use_rdma = 0;
    sys->rdma_n_tsk = 10;
    sys->print_flag = 0;
    sys->magic_differs = 0;
}

// Works on any record, not just the shared one, but has no fallback for a null sys. The host has
// to match as stored, that is, without IPv6 brackets.
mal_cfg* mal_find_host_port_in(mal_cfg_sys* sys, const char* host, uint16_t port)
{
    if (host == nullptr)
        return nullptr;
    return find_site(sys, [host, port](const mal_cfg& s) {
        return s.mal_port == port && utl_ascii_casecmp(s.mal_host, host) == 0;
    });
}

mal_cfg* mal_find_inst_host_port_in(mal_cfg_sys* sys, const char* inst_host, uint16_t port)
{
    // A site with neither instance key set holds exactly an empty host and port 0, so this pair
    // would match it by accident.
    if (inst_host == nullptr || (inst_host[0] == '\0' && port == 0))
        return nullptr;
    return find_site(sys, [inst_host, port](const mal_cfg& s) {
        return s.inst_port == port && utl_ascii_casecmp(s.inst_host, inst_host) == 0;
    });
}

// Registers the two handlers for mail files; needed before ini_read_other_info_for_posix is called
// with INI_OTHER_MAL.
void mal_install_reader_ops()
{
    ini_other_ops ops{};
    ops.section = reader_section;
    ops.key = reader_key;
    set_other_ops(INI_OTHER_MAL, ops, nullptr);
}

} // namespace rvi::params
