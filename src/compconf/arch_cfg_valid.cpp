/* Validation of the archive configuration: the whole configuration (counts, type
 * combinations, collisions, consensus settings), one destination by its type, the mail
 * cross-checks, the local archive directory probe and the subscriber connection text. */
#include "compconf/arch_cfg.h"
#include "util/ascii.h"

#include "comm/localaddr.h"
#include "compconf/arch_cfg_internal.h"
#include "compconf/timer_cfg.h"
#include "errlog/elog.h"
#include "os/atomic.h"
#include "os/dir.h"
#include "os/file.h"
#include "os/file_create.h"
#include "os/file_util.h"
#include "os/storage.h"
#include "params/cfg_seam.h"
#include "params/ini_mail.h"
#include "params/ini_other.h"
#include "params/ini_page.h"
#include "params/ini_qpc.h"
#include "params/ini_read.h"
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "svcconf/svc_reader.h"
#include "util/aq_print.h"
#include "util/login_str.h"
#include "util/str.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

constexpr uint32_t kMaxPort = 65535;
// Used for an entry of a service list that gives no port.
constexpr uint32_t kDefaultPort = 5236;
// Returned when a configured type requires a LOCAL destination and there is none.
constexpr int32_t kNeedLocal = -811;
constexpr int32_t kNoMail = -9501;
// Sleeps lie between the tries, so 31 tries mean at most 30 sleeps of 100 ms, about 3 seconds for
// a directory that refuses each file.
constexpr int32_t kProbeTries = 31;
constexpr uint32_t kProbeSleepMs = 100;
constexpr uint64_t kProbeSize = 4096;
// A fixed digit string that takes the place of the time in a sample file name, so that the length
// of a complete name can be tested.
const char kSampleTime[] = "20160808121212123";

/* Where a message goes besides standard error. */
enum class Log {
    same,       // the log line has the same text
    no_newline, // the log line ends without the final "\n"
    no_period,  // the log line ends without the final ".\n"
    none,       // standard error only
};

/* Prints the message on standard error and logs it at ERROR level; returns code. */
int32_t fail(int32_t code, Log log, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// Returns the code unchanged so that a check can refuse with a single return statement. A message
// longer than 1023 characters is cut by vsnprintf.
int32_t fail(int32_t code, Log log, const char* fmt, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    // Printed before the trimming below, so standard error gets the full text whatever the log
    // variant.
    aq_fprintf_inner(stderr, "%s", text);
    size_t n = strlen(text);
    if (log == Log::none)
        return code;
    if (log == Log::no_newline && n > 0 && text[n - 1] == '\n')
        text[n - 1] = '\0';
    // Cutting at the period removes the newline behind it too: a text ending in "A1.\n" is logged
    // as ending in "A1".
    if (log == Log::no_period && n > 1 && text[n - 1] == '\n' && text[n - 2] == '.')
        text[n - 2] = '\0';
    elog_report_ex(ELOG_ERROR, "%s", text);
    return code;
}

/* The longest archive file name of the destination. */
void sample_name(const arch_cfg* a, char* out, size_t size)
{
    const char* postfix = ini_get_str_value(INI_P_LOG_FILE_POSTFIX_NAME);
    // For destination /arch, archive A1 and postfix log this gives
    // /arch/A1_20160808121212123_0.log.
    snprintf(out, size, "%s%s%s_%s_%d.%s", a->dest_text, "/", a->name, kSampleTime, 0,
             postfix != nullptr ? postfix : "");
}

/* A port text: at least min_len characters, all decimal digits, at most 65,535. */
bool port_ok(const char* text, size_t min_len, uint32_t* port)
{
    size_t n = strlen(text);
    // The limit of five characters also keeps the sum below from overflowing, as it cannot exceed
    // 99,999. The separate test for 0 matters if min_len is 0.
    if (n < min_len || n == 0 || n > 5)
        return false;
    uint32_t v = 0;
    for (size_t i = 0; i < n; i++) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        v = v * 10 + static_cast<uint32_t>(text[i] - '0');
    }
    // Five digits can still be too much: 70000 is refused here, while 05236 passes as 5236. *port
    // is written on success only.
    if (v > kMaxPort)
        return false;
    *port = v;
    return true;
}

/* -952 when host and port name this very server. */
int32_t check_not_self(const char* host, uint32_t port)
{
    // The port is compared first, so the address is looked up only if the port is this server's.
    if (static_cast<int32_t>(port) == ini_get_instance_port() && comm_is_local_ip(host) != 0)
        return ARCH_ERR_SELF;
    return 0;
}

/* The limits shared by LOCAL and REMOTE destinations. */
int32_t check_local_limits(const arch_cfg* a)
{
    if (!rvi::compconf::arch_space_limit_ok(a->space_limit))
        return fail(-956, Log::same,
                    "Local archive [%s] ARCH_SPACE_LIMIT invalid, out of scope(0,1024~2147483647)\n",
                    a->name);
    if (a->flush_buf_size > 128)
        return fail(-975, Log::same, "Local archive [%s] ARCH_FLUSH_BUF_SIZE invalid, out of scope(0,128)\n",
                    a->name);
    // The size is in megabytes, as the multiplication in check_directory shows. The bounds 64 and
    // 2048 are themselves allowed.
    if (a->file_size < 64 || a->file_size > 2048)
        return fail(-950, Log::same, "Local archive [%s] ARCH_FILE_SIZE invalid, out of scope(64~2048)\n",
                    a->name);
    if (a->hang_flag > 1)
        return fail(ARCH_ERR_HANG_FLAG, Log::same,
                    "Local archive [%s] ARCH_HANG_FLAG invalid, out of scope(0,1)\n", a->name);
    return 0;
}

/* Space and probe of a LOCAL directory or a REMOTE incoming path. */
int32_t check_directory(const arch_cfg* a, int32_t asm_flag, bool remote)
{
    if (strlen(a->dest_text) > ARCH_DEST_MAX)
        return fail(ARCH_ERR_DEST, Log::same, "ARCH_DEST name %s too long(max %d)\n", a->dest_text,
                    ARCH_DEST_MAX);
    char sample[ARCH_DEST_MAX * 2 + 64];
    sample_name(a, sample, sizeof sample);
    // Widened to 64 bits before multiplying, because file_size has not passed check_local_limits
    // yet. A size of 4096 would give 2 to the power of 32, which a 32-bit product would turn into
    // 0.
    const uint64_t bytes = static_cast<uint64_t>(a->file_size) * 1024u * 1024u;
    // Asks whether one complete archive file would fit at the destination, using the sample name
    // for the path.
    if (os_file_check_overflow(sample, arch_cfg_sys.asm_mirror, bytes) != 0)
        return remote ? fail(-523, Log::same, "ARCH_DEST name %s will be out of space.\n", a->dest_text)
                      : fail(-523, Log::same, "ARCH_DEST[%s] will be out of space.\n", a->dest_text);
    // Comes last because it can have effects: a missing directory is created, and a probe file may
    // be written and deleted.
    if (arch_cfg_local_dest_check(a->dest_text, asm_flag) == 0)
        return remote ? fail(ARCH_ERR_DEST, Log::same,
                             "ARCH_INCOMING_PATH %s invalid or has not directory privilege.\n", a->dest_text)
                      : fail(ARCH_ERR_DEST, Log::same,
                             "ARCH_DEST[%s] invalid, check dest directory privilege.\n", a->dest_text);
    return 0;
}

// The directory is checked first, then the link to the mail configuration, then the limits shared
// with LOCAL. With INI_P_ARCH_INI off, the mail configuration is not consulted, but the instance
// name must still be present and short enough.
int32_t check_remote(const arch_cfg* a, int32_t asm_flag)
{
    int32_t rc = check_directory(a, asm_flag, true);
    if (rc < 0)
        return rc;
    const bool arch_ini = rvi::compconf::arch_param_on(INI_P_ARCH_INI);
    if (arch_ini && !rvi::compconf::arch_param_on(INI_P_MAL_INI))
        return fail(kNoMail, Log::same, "Mal sys not configured, please check MAL_INI in zv.ini\n");
    if (a->timer_or_inst_name[0] == '\0')
        return fail(ARCH_ERR_DEST, Log::same, "ARCH_DEST instance name is not configured\n");
    if (strlen(a->timer_or_inst_name) > ARCH_INST_NAME_MAX)
        return fail(ARCH_ERR_DEST, Log::same, "ARCH_DEST name %s too long(max %d)\n", a->timer_or_inst_name,
                    ARCH_INST_NAME_MAX);
    // At this point INI_P_MAL_INI is known to be on whenever arch_ini is true, because the
    // combination without it was refused above.
    if (arch_ini && mal_cfg_get_by_inst_name(a->timer_or_inst_name) == nullptr)
        return fail(ARCH_ERR_DEST, Log::same, "Instance %s cannot find in zvmal.ini\n",
                    a->timer_or_inst_name);
    return check_local_limits(a);
}

// Fills in unset values as well as checking, which is why the destination is not const here.
// check_each relies on this, since it tests wait_apply and failover afterwards.
int32_t check_realtime_timely(arch_cfg* a)
{
    // The destination's own value wins, then the global one, then a default by type: 1 for TIMELY,
    // 0 for REALTIME. In a check of the whole configuration check_counts has already set the
    // global value, so the default by type serves a destination validated on its own.
    if (a->wait_apply == ARCH_UNSET_255) {
        if (arch_cfg_sys.wait_apply != ARCH_UNSET_255)
            a->wait_apply = arch_cfg_sys.wait_apply;
        else
            a->wait_apply = a->type == ARCH_TYPE_TIMELY ? 1 : 0;
    }
    if (a->type == ARCH_TYPE_REALTIME && a->inst_count > 1 && a->wait_apply == 1)
        return fail(ARCH_ERR_VALUE, Log::same,
                    "Archive [%s] is REALTIME type, and archive dest is QSC cluster, not allowed to set "
                    "ARCH_WAIT_APPLY or WAIT_APPLY to 1.\n",
                    a->name);
    // Unset becomes 0 for these two types only; check_common requires the unset value for the
    // others. Relaxed order keeps the access itself atomic and promises nothing about other
    // fields.
    if (__atomic_load_n(&a->failover, __ATOMIC_RELAXED) == ARCH_UNSET_255)
        __atomic_store_n(&a->failover, 0u, __ATOMIC_RELAXED);
    return arch_cfg_inst_check_in_mal(a, a->type);
}

// Shared by ASYNC and SUBSCRIBE destinations; kind only goes into the messages.
int32_t check_timer(const arch_cfg* a, int32_t timer_check, const char* kind)
{
    if (a->timer_or_inst_name[0] == '\0')
        return fail(ARCH_ERR_VALUE, Log::same,
                    "Archive [%s] is %s type, but not configured timer ARCH_TIMER_NAME in zvarch.ini.\n",
                    a->name, kind);
    // With timer_check other than 1 the name must be present, but the timer itself need not exist.
    if (timer_check == 1 && ntimer_cfg_find_by_name(a->timer_or_inst_name) == nullptr)
        return fail(
            ARCH_ERR_TIMER, Log::same,
            "Archive [%s] is %s type, but timer %s not found, please check zvtimer.ini configuration and "
            "TIMER_INI in zv.ini.\n",
            a->name, kind, a->timer_or_inst_name);
    if (a->send_delay > 1440)
        return fail(-971, Log::same,
                    "Archive [%s] is %s type, but ARCH_SEND_DELAY is not valid value in zvarch.ini.\n",
                    a->name, kind);
    return 0;
}

int32_t check_consensus(const arch_cfg* a)
{
    if (a->dest_text[0] == '\0' || strlen(a->dest_text) > ARCH_DEST_MAX)
        return fail(ARCH_ERR_DEST, Log::same, "ARCH_DEST name %s is empty or too long(max %d)\n",
                    a->dest_text, ARCH_DEST_MAX);
    // Address and port are required only when is_qpc_bp_or_mp_or_bs gives 0. check_peers leaves
    // them out of its comparison under the same condition.
    if (is_qpc_bp_or_mp_or_bs() == 0 && (a->dest_ip[0] == '\0' || a->dest_port == 0))
        return fail(
            ARCH_ERR_VALUE, Log::same,
            "Current database is not in BP mode, need config ARCH_DEST_IP and ARCH_DEST_PORT in zvarch.ini, "
            "ARCH_NAME is %s\n",
            a->name);
    // The id is unsigned, so one test covers the range 0 to 31. The same holds for center_id and 0
    // to 18 below.
    if (a->dest_id > 31)
        return fail(ARCH_ERR_VALUE, Log::same,
                    "ARCH_DEST_ID not config or value is invalid in [%s], must between %d and %d.\n", a->name,
                    0, 31);
    if (a->center_id > 18)
        return a->type == ARCH_TYPE_RAFT
                   ? fail(ARCH_ERR_VALUE, Log::same,
                          "ARCH_CENTER_ID value is invalid in [%s], must between %d and %d.\n", a->name, 0,
                          18)
                   : fail(ARCH_ERR_VALUE, Log::same,
                          "ARCH_CENTER_ID not value is invalid in [%s], must between %d and %d.\n", a->name,
                          0, 18);
    return 0;
}

// Reached through the default branch of arch_cfg_validate. It asks for a timer like ASYNC does,
// then for a mode of 1 to 3 and a threshold of at most 1024.
int32_t check_subscriber(const arch_cfg* a, int32_t timer_check)
{
    if (a->dest_text[0] == '\0' || strlen(a->dest_text) > ARCH_DEST_MAX)
        // The text carries a password: only its length is shown.
        return fail(ARCH_ERR_DEST, Log::same, "ARCH_DEST name %s is empty or too long(max %d)\n",
                    a->dest_text[0] == '\0' ? "" : "(hidden)", ARCH_DEST_MAX);
    int32_t rc = check_timer(a, timer_check, "SUBSCRIBE");
    if (rc < 0)
        return rc;
    if (a->subscribe_mode < 1 || a->subscribe_mode > 3)
        return fail(
            ARCH_ERR_VALUE, Log::same,
            "Archive [%s] is SUBSCRIBE type, but ARCH_SUBSCRIBE_MODE is not valid value in zvarch.ini.\n",
            a->name);
    if (a->threshold_per_second > 1024)
        return fail(ARCH_ERR_VALUE, Log::same,
                    "Archive [%s] is SUBSCRIBE type, but ARCH_THRESHOLD_PER_SECOND is not valid value in "
                    "zvarch.ini.\n",
                    a->name);
    return 0;
}

/* The checks every destination passes before its type's own. */
int32_t check_common(const arch_cfg* a)
{
    const uint16_t t = a->type;
    // An empty destination text is accepted if more than one instance name is present, since the
    // instance names then say where to send.
    if (a->dest_text[0] == '\0' && a->inst_count <= 1)
        return t == ARCH_TYPE_REMOTE ? fail(ARCH_ERR_DEST, Log::no_period,
                                            "ARCH_INCOMING_PATH not configured in archive %s.\n", a->name)
                                     : fail(ARCH_ERR_DEST, Log::no_period,
                                            "ARCH_DEST not configured in archive %s.\n", a->name);
    // For the two types that hold a directory, the length of a complete file name is tested, not
    // just that of the directory. A directory of exactly ARCH_DEST_MAX characters is therefore
    // refused.
    if (t == ARCH_TYPE_LOCAL || t == ARCH_TYPE_REMOTE) {
        char sample[ARCH_DEST_MAX * 2 + 64];
        sample_name(a, sample, sizeof sample);
        if (strlen(sample) > ARCH_DEST_MAX || is_valid_pathname(sample, 1) == 0)
            return fail(ARCH_ERR_DEST, Log::same, "ARCH_DEST name %s too long(max %d)\n", a->dest_text,
                        ARCH_DEST_MAX);
        if (os_file_path_is_dfs(a->dest_text) != 0)
            return fail(ARCH_ERR_DEST, Log::same, "DFS path is not supported for ARCH_DEST(%s)\n",
                        a->dest_text);
    }
    // SUBSCRIBE may have a delay as well as ASYNC; check_timer limits it to 1440 for both.
    if (t != ARCH_TYPE_ASYNC && t != ARCH_TYPE_SUBSCRIBE && a->send_delay != 0)
        return fail(ARCH_ERR_DEST, Log::same, "ARCH_SEND_DELAY is only supported for async archive type\n");
    // Other types must still hold the unset value, so an explicit 0 is refused for them too.
    if (t != ARCH_TYPE_REALTIME && t != ARCH_TYPE_TIMELY &&
        __atomic_load_n(&a->failover, __ATOMIC_RELAXED) != ARCH_UNSET_255)
        return fail(ARCH_ERR_KEY, Log::same, "Only realtime or timely archive can configure ARCH_FAILOVER\n");
    if ((t == ARCH_TYPE_LOCAL || t == ARCH_TYPE_REMOTE || t == ARCH_TYPE_LEARNER ||
         t == ARCH_TYPE_SUBSCRIBE) &&
        a->standby_apply != 0)
        return fail(ARCH_ERR_VALUE, Log::same,
                    "Only realtime/timely/sync/async/raft archive can configure ARCH_STANDBY_APPLY\n");
    // arch_cfg_validate depends on this range test, because its default branch treats a type it
    // does not list as a subscriber.
    if (t < ARCH_TYPE_LOCAL || t > ARCH_TYPE_MAX)
        return fail(ARCH_ERR_TYPE, Log::same, "Invalid ARCH_TYPE in archive %s ", a->name);
    return 0;
}

// Indexed directly by type number. Types start at 1, so element 0 stays 0 and the array has one
// element more than the highest type.
struct Counts {
    int32_t n[ARCH_TYPE_MAX + 1] = {};
};

// Walks the list once per type. The lock held by the caller of arch_validate_locked makes the
// counts agree with each other.
Counts count_types()
{
    Counts c;
    for (uint16_t t = 1; t <= ARCH_TYPE_MAX; t++)
        c.n[t] = arch_cfg_get_cnt_by_type(t);
    return c;
}

/* Steps of the whole-configuration check that look at counts and combinations only. */
int32_t check_counts(const Counts& c)
{
    const int32_t local = c.n[ARCH_TYPE_LOCAL], realtime = c.n[ARCH_TYPE_REALTIME],
                  sync = c.n[ARCH_TYPE_SYNC], async = c.n[ARCH_TYPE_ASYNC], timely = c.n[ARCH_TYPE_TIMELY],
                  remote = c.n[ARCH_TYPE_REMOTE], raft = c.n[ARCH_TYPE_RAFT];
    arch_cfg_sys_t* sys = &arch_cfg_sys;
    // The order of the tests decides which code is returned when several rules are broken. Where a
    // bare number is returned, nothing is printed or logged, and the caller has the code alone to
    // go by.
    if (sync > 8)
        return -977;
    if (sync > 0 && (raft > 0 || remote > 0))
        return fail(-855, Log::same, "SYNC archive cannot coexist with RAFT or QSC\n");
    if (local > 8)
        return -812;
    if ((async > 0 || sync > 0) && local == 0)
        return kNeedLocal;
    if (async > 8)
        return -813;
    if (realtime > 0) {
        if (realtime > 8)
            return -814;
        if (local == 0)
            return kNeedLocal;
        // An unset global value gets its default here, 0 with REALTIME and 1 with TIMELY
        // destinations. It has to happen before check_each, where check_realtime_timely passes the
        // value on to destinations without one of their own.
        if (sys->wait_apply == ARCH_UNSET_255)
            sys->wait_apply = 0;
        if (raft > 0)
            return fail(ARCH_ERR_VALUE, Log::same,
                        "Can not configure realtime and raft arch at the same time\n");
        // REALTIME and TIMELY exclude each other, so the branch below handles TIMELY without
        // REALTIME.
        if (timely > 0)
            return -846;
    } else if (timely > 0) {
        if (timely > 8)
            return -845;
        if (local == 0)
            return kNeedLocal;
        if (sys->wait_apply == ARCH_UNSET_255)
            sys->wait_apply = 1;
        if (raft > 0)
            return fail(ARCH_ERR_VALUE, Log::same,
                        "Can not configure timely and raft arch at the same time\n");
    }
    if (remote > 0) {
        if (remote > 8)
            return -812;
        if (local == 0)
            return kNeedLocal;
        if (raft > 0)
            return fail(ARCH_ERR_VALUE, Log::same,
                        "Can not configure remote and raft arch at the same time\n");
    }
    return 0;
}

int32_t check_consensus_settings()
{
    const arch_cfg_sys_t* s = &arch_cfg_sys;
    // These four rows supply the minimum and maximum for the messages. The settings are tested
    // against their unset values here, not against these limits.
    const other_ini_item* hb = ini_get_other_ini_info_by_index(36);
    const other_ini_item* xhb = ini_get_other_ini_info_by_index(35);
    const other_ini_item* vote = ini_get_other_ini_info_by_index(37);
    const other_ini_item* self = ini_get_other_ini_info_by_index(45);
    if (is_qpc_bp_or_mp_or_bs() == 0 && (s->xmal_ip[0] == '\0' || s->xmal_port == 0))
        return fail(ARCH_ERR_VALUE, Log::same,
                    "Current database is not in BP mode, need config XMAL_IP and XMAL_PORT in zvarch.ini!\n");
    if (s->xmal_hb_interval == ARCH_UNSET_U32)
        return fail(ARCH_ERR_VALUE, Log::same,
                    "Please check XMAL_HB_INTERVAL[%d] value, must be configured between %d and %d!\n",
                    static_cast<int32_t>(s->xmal_hb_interval), static_cast<int32_t>(xhb->min),
                    static_cast<int32_t>(xhb->max));
    if (s->raft_hb_interval == 0)
        return fail(ARCH_ERR_VALUE, Log::same,
                    "Please check RAFT_HB_INTERVAL[%d] value, must be configured between %d and %d!\n",
                    static_cast<int32_t>(s->raft_hb_interval), static_cast<int32_t>(hb->min),
                    static_cast<int32_t>(hb->max));
    // Read once into a local, so that both tests and the message use the same value even if
    // another thread changes it.
    const uint32_t v = static_cast<uint32_t>(os_interlock_read(&arch_cfg_sys.raft_vote_interval));
    if (v == ARCH_UNSET_U32)
        return fail(
            ARCH_ERR_VALUE, Log::same,
            "Please check RAFT_VOTE_INTERVAL value, must be configured between %d and %d and must be at "
            "least twice as large as the RAFT_HB_INTERVAL value!\n",
            static_cast<int32_t>(vote->min), static_cast<int32_t>(vote->max));
    // With a heartbeat of 500, a vote interval of 999 is refused and 1000 accepted; 0 is let
    // through. The product is formed in 64 bits, so a large heartbeat cannot wrap around and pass.
    if (v != 0 && static_cast<uint64_t>(v) < 2ull * s->raft_hb_interval)
        return fail(ARCH_ERR_VALUE, Log::no_newline,
                    "Please check RAFT_VOTE_INTERVAL[%d] and RAFT_HB_INTERVAL[%d] value, the "
                    "RAFT_VOTE_INTERVAL value "
                    "must be at least twice as large as the RAFT_HB_INTERVAL value!\n",
                    static_cast<int32_t>(v), static_cast<int32_t>(s->raft_hb_interval));
    if (s->raft_self_id == ARCH_UNSET_U16)
        return fail(ARCH_ERR_VALUE, Log::same,
                    "Please check RAFT_SELF_ID[%d] value, must be configured between %d and %d!\n",
                    static_cast<int32_t>(s->raft_self_id), static_cast<int32_t>(self->min),
                    static_cast<int32_t>(self->max));
    return 0;
}

int32_t check_learner_and_subscribe(const Counts& c)
{
    const int32_t local = c.n[ARCH_TYPE_LOCAL];
    if (c.n[ARCH_TYPE_LEARNER] > 9) {
        // Printed and logged separately because the logged text drops the period but keeps the
        // newline, which none of the Log variants does.
        aq_fprintf_inner(stderr, "The number of LEARNER archive configurations cannot be more than 9.\n");
        elog_report_ex(ELOG_ERROR, "The number of LEARNER archive configurations cannot be more than 9\n");
        return -853;
    }
    if (c.n[ARCH_TYPE_LEARNER] > 0 && local == 0)
        return kNeedLocal;
    if (c.n[ARCH_TYPE_SUBSCRIBE] > 0) {
        int32_t senders = 0;
        // Relies on the numbering of the types: those from REALTIME to LEARNER are added up as the
        // ones that rule out a subscriber. check_each uses the same range, so a new type number
        // has to fit both.
        for (uint16_t t = ARCH_TYPE_REALTIME; t <= ARCH_TYPE_LEARNER; t++)
            senders += c.n[t];
        if (senders > 0)
            return -856;
        if (local == 0)
            return kNeedLocal;
        // The searches for a subscriber return the first one on the list, and this limit makes
        // that the only one.
        if (c.n[ARCH_TYPE_SUBSCRIBE] > 1)
            return -858;
    }
    return 0;
}

/* The consensus peers compared with each other and with this instance. */
int32_t check_peers(const std::vector<const arch_cfg*>& peers)
{
    const bool qpc = is_qpc_bp_or_mp_or_bs() != 0;
    const arch_cfg_sys_t* s = &arch_cfg_sys;
    for (size_t i = 0; i < peers.size(); i++) {
        const arch_cfg* p = peers[i];
        // Starting at i + 1 compares each pair once and no peer with itself. Three peers make
        // three comparisons.
        for (size_t j = i + 1; j < peers.size(); j++) {
            const arch_cfg* q = peers[j];
            if (utl_ascii_casecmp(p->dest_text, q->dest_text) == 0)
                return fail(ARCH_ERR_VALUE, Log::same, "Config error,has same ARCH_DEST name %s\n",
                            p->dest_text);
            if (!qpc && utl_ascii_casecmp(p->dest_ip, q->dest_ip) == 0 && p->dest_port == q->dest_port)
                return fail(ARCH_ERR_VALUE, Log::same,
                            "Config error, has same ARCH_DEST_IP(%s) and ARCH_DEST_PORT(%d)\n", p->dest_ip,
                            p->dest_port);
            if (p->dest_id == q->dest_id)
                return fail(ARCH_ERR_VALUE, Log::same, "Config error, has same ARCH_DEST_ID(%d)\n",
                            p->dest_id);
        }
        // The same collisions are then looked for between the peer and this instance, whose
        // address and id are in the settings and not on the list.
        if (!qpc && utl_ascii_casecmp(s->xmal_ip, p->dest_ip) == 0 && s->xmal_port == p->dest_port)
            return fail(
                ARCH_ERR_VALUE, Log::same,
                "Config error, has same XMAL_IP(%s)/XMAL_PORT(%d) with ARCH_DEST_IP(%s)/ARCH_DEST_PORT(%d)\n",
                s->xmal_ip, s->xmal_port, p->dest_ip, p->dest_port);
        if (s->raft_self_id == p->dest_id)
            return fail(ARCH_ERR_VALUE, Log::same, "Config error, has same ARCH_DEST_ID(%d)\n", p->dest_id);
    }
    return 0;
}

/* Step through every destination in list order. */
int32_t check_each(const Counts& c, int32_t timer_check, int32_t asm_flag, bool* sends)
{
    const bool sync = c.n[ARCH_TYPE_SYNC] > 0;
    const bool remote = c.n[ARCH_TYPE_REMOTE] > 0;
    const bool mpp = ini_get_value(nullptr, INI_P_MPP_INI) == 1;
    bool first_local = true;
    std::vector<const arch_cfg*> peers;
    for (arch_cfg* a = arch_cfg_sys.head; a != nullptr; a = a->next) {
        // A SYNC destination rules out clusters anywhere on the list, so the test applies to
        // destinations of the other types as well.
        if (sync && a->inst_count > 1)
            return -855;
        // Must come before the tests further down: it fills in wait_apply and failover where they
        // are unset, and those tests compare the final values.
        int32_t rc = arch_cfg_validate(a, timer_check, asm_flag);
        if (rc < 0)
            return rc;
        if (rvi::compconf::arch_is_self(a->dest_text))
            return fail(ARCH_ERR_VALUE, Log::same,
                        "Config error in [%s], ARCH_DEST cannot be self instance.\n", a->name);
        if (a->type >= ARCH_TYPE_REALTIME && a->type <= ARCH_TYPE_LEARNER) {
            *sends = true;
            // The parameter INI_P_MPP_INI rules out TIMELY and REMOTE destinations.
            if (mpp && (a->type == ARCH_TYPE_TIMELY || a->type == ARCH_TYPE_REMOTE))
                return -848;
        }
        if (a->type == ARCH_TYPE_LOCAL || a->type == ARCH_TYPE_REMOTE) {
            // Looks only at later destinations, so each pair is compared once. Paths must differ
            // with regard to case, instance names of two REMOTE destinations without regard to it.
            for (const arch_cfg* b = a->next; b != nullptr; b = b->next) {
                if (b->type != ARCH_TYPE_LOCAL && b->type != ARCH_TYPE_REMOTE)
                    continue;
                if (strcmp(a->dest_text, b->dest_text) == 0)
                    return ARCH_ERR_DEST_USED;
                if (a->type == ARCH_TYPE_REMOTE && b->type == ARCH_TYPE_REMOTE &&
                    utl_ascii_casecmp(a->timer_or_inst_name, b->timer_or_inst_name) == 0)
                    return ARCH_ERR_DEST_USED;
            }
        }
        if (a->type == ARCH_TYPE_RAFT || a->type == ARCH_TYPE_LEARNER)
            peers.push_back(a);
        // The first LOCAL destination on the list gets hang_flag 1 whatever was configured; later
        // ones keep their own value.
        if (a->type == ARCH_TYPE_LOCAL && first_local) {
            a->hang_flag = 1;
            first_local = false;
        }
        if (a->wait_apply == 1 && __atomic_load_n(&a->failover, __ATOMIC_RELAXED) == 1)
            return fail(
                -982, Log::same,
                "Config error in [%s], ARCH_FAILOVER and WAIT_APPLY can not be configured as 1 at the same "
                "time.\n",
                a->name);
        if (remote && a->type == ARCH_TYPE_REALTIME && a->wait_apply == 1)
            return fail(ARCH_ERR_VALUE, Log::same,
                        "Archive [%s] is REALTIME type, and self is QSC cluster, not allowed to set "
                        "ARCH_WAIT_APPLY or "
                        "WAIT_APPLY to 1.\n",
                        a->name);
    }
    // The peers are compared after the walk, when each has passed its own check and its address
    // and id are known to be in range.
    return check_peers(peers);
}

} // namespace

namespace rvi::compconf {

// The caller holds the lock, because this both reads the list and writes defaults into it. Counts
// and combinations are checked before single destinations, so a wrong combination is refused
// without any directory being probed.
int32_t arch_validate_locked(int32_t timer_check, int32_t asm_flag)
{
    const Counts c = count_types();
    int32_t rc = check_counts(c);
    if (rc < 0)
        return rc;
    // The consensus settings are required only with at least one RAFT destination; LEARNER
    // destinations alone do not call for them.
    if (c.n[ARCH_TYPE_RAFT] > 0) {
        if (c.n[ARCH_TYPE_LOCAL] == 0)
            return kNeedLocal;
        rc = check_consensus_settings();
        if (rc < 0)
            return rc;
    }
    rc = check_learner_and_subscribe(c);
    if (rc < 0)
        return rc;
    bool sends = false;
    rc = check_each(c, timer_check, asm_flag, &sends);
    if (rc < 0)
        return rc;
    // The result is ignored on purpose of what the call is for: mail sites without a destination
    // lead to a log entry, not to a refused configuration.
    if (sends && (os_interlock_read(&arch_cfg_sys.raft_count) & 0xFFFF) == 0)
        mal_cfg_inst_check_in_arch();
    // Still unset at this point means that there is no REALTIME or TIMELY destination, as
    // check_counts would have set it otherwise.
    if (arch_cfg_sys.wait_apply == ARCH_UNSET_255)
        arch_cfg_sys.wait_apply = 0;
    return 0;
}

} // namespace rvi::compconf

namespace {

/* A number that keeps the probe files of different processes apart. */
unsigned probe_tag()
{
    return static_cast<unsigned>(getpid());
}

// The innermost scope of this thread, or null outside one. Being per thread it needs no lock, and
// a check running in another thread does not see these answers.
thread_local rvi::compconf::ArchProbeScope* t_probes = nullptr;

/* The slow part of the probe: a file created and deleted in the directory, up to 31
 * tries 100 ms apart. */
int32_t probe_files(const char* dir)
{
    char probe[ARCH_DEST_MAX + 64];
    for (int32_t i = 0; i < kProbeTries; i++) {
        if (i > 0)
            rvi::params::cfg_sleep_ms(kProbeSleepMs);
        // The tick count is taken anew for each try, so a later try normally uses another name.
        // For directory /arch, process 4660 and tick 77 the file is /arch/.ARCHIVE_1234_77.DAT,
        // the process number being in hex.
        snprintf(probe, sizeof probe, "%s%s.ARCHIVE_%x_%d.DAT", dir, "/", probe_tag(),
                 static_cast<int32_t>(rvi::params::cfg_tick_count()));
        os_file_handle h = os_file_create_with_init(probe, kProbeSize, 0, 1);
        // Being able to create the file is the whole test. It is closed first and then deleted, so
        // nothing is meant to stay in the directory.
        if (h != OS_FILE_INVALID_HANDLE) {
            os_file_close_normal(h);
            os_file_delete(probe);
            return 1;
        }
    }
    return 0;
}

} // namespace

namespace rvi::compconf {

// Scopes can be nested: the new one remembers the one before and takes its place, and the
// destructor puts that back. They must therefore end in reverse order on the thread that made
// them, as local variables do. Only the innermost one is asked for answers.
ArchProbeScope::ArchProbeScope() : outer_(t_probes)
{
    t_probes = this;
}

ArchProbeScope::~ArchProbeScope()
{
    t_probes = outer_;
}

void ArchProbeScope::probe(const char* dir, int32_t asm_flag)
{
    int32_t ok = 0;
    // Nothing is stored for a directory that is already known or once the scope is full. That
    // costs no correctness: arch_cfg_local_dest_check then runs the file probe itself when it gets
    // there.
    if (dir == nullptr || strlen(dir) > ARCH_DEST_MAX || answer(dir, asm_flag, &ok) || n_ >= kRoom)
        return;
    // Only the file probe of an existing ordinary directory runs ahead: creating a
    // directory, the temporary-directory refusal with its message and storage-manager
    // paths stay where the checks under the lock reach them, so a request refused there
    // has no other effect than before.
    struct stat st;
    if (os_file_path_is_asm(dir) != 0 || ini_path_is_os_tmpdir(dir, 0) != 0 || stat(dir, &st) != 0 ||
        !S_ISDIR(st.st_mode))
        return;
    Probed& p = items_[n_];
    copy_bounded(p.dir, dir, ARCH_DEST_MAX);
    p.asm_flag = asm_flag;
    p.ok = probe_files(dir);
    n_++;
}

// Copies the directories under the lock and probes them after releasing it, so the slow file work
// holds up no other thread. At most kRoom directories are taken, in list order.
void ArchProbeScope::probe_configured(int32_t asm_flag)
{
    char dirs[kRoom][ARCH_DEST_MAX + 1];
    uint32_t n = 0;
    arch_cfg_sys_enter();
    for (const arch_cfg* a = arch_cfg_sys.head; a != nullptr && n < kRoom; a = a->next) {
        if (a->type == ARCH_TYPE_LOCAL || a->type == ARCH_TYPE_REMOTE)
            copy_bounded(dirs[n++], a->dest_text, ARCH_DEST_MAX);
    }
    arch_cfg_sys_exit();
    for (uint32_t i = 0; i < n; i++)
        probe(dirs[i], asm_flag);
}

// The return value says whether an answer is known, *ok what it is; a directory that failed its
// probe gives true with *ok 0. The flag is part of the key, so an answer obtained with another
// asm_flag is not used.
bool ArchProbeScope::answer(const char* dir, int32_t asm_flag, int32_t* ok) const
{
    for (uint32_t i = 0; i < n_; i++) {
        if (items_[i].asm_flag == asm_flag && strcmp(items_[i].dir, dir) == 0) {
            *ok = items_[i].ok;
            return true;
        }
    }
    return false;
}

} // namespace rvi::compconf

extern "C" {

// The probes run first and the checks follow under the lock. If the list changes in between, a new
// directory simply has no prepared answer and is probed by the check itself.
int32_t arch_cfg_sys_validate(int32_t timer_check, int32_t asm_flag)
{
    rvi::compconf::ArchProbeScope probes;
    probes.probe_configured(asm_flag);
    arch_cfg_sys_enter();
    int32_t rc = rvi::compconf::arch_validate_locked(timer_check, asm_flag);
    arch_cfg_sys_exit();
    return rc < 0 ? rc : 0;
}

// Checks one destination and may also fill in its unset values. The common checks come first, so
// the code for each type can rely on a known type and on a destination being present. A null
// pointer counts as valid.
int32_t arch_cfg_validate(arch_cfg* arch, int32_t timer_check, int32_t asm_flag)
{
    if (arch == nullptr)
        return 0;
    int32_t rc = check_common(arch);
    if (rc < 0)
        return rc;
    switch (arch->type) {
    case ARCH_TYPE_LOCAL:
        rc = check_directory(arch, asm_flag, false);
        return rc < 0 ? rc : check_local_limits(arch);
    case ARCH_TYPE_REMOTE:
        return check_remote(arch, asm_flag);
    case ARCH_TYPE_REALTIME:
    case ARCH_TYPE_TIMELY:
        return check_realtime_timely(arch);
    case ARCH_TYPE_ASYNC:
        rc = check_timer(arch, timer_check, "ASYNC");
        return rc < 0 ? rc : arch_cfg_inst_check_in_mal(arch, ARCH_TYPE_ASYNC);
    case ARCH_TYPE_SYNC:
        if (strlen(arch->dest_text) > ARCH_INST_NAME_MAX)
            return fail(ARCH_ERR_DEST, Log::no_newline, "ARCH_DEST name %s too long(max %d)\n",
                        arch->dest_text, ARCH_INST_NAME_MAX);
        // Tested here although arch_cfg_inst_check_in_mal does it again: that function prints its
        // message without logging it, while this one reaches the log and names the destination.
        if (rvi::compconf::arch_param_on(INI_P_ARCH_INI) && !rvi::compconf::arch_param_on(INI_P_MAL_INI))
            return fail(
                kNoMail, Log::same,
                "Mal sys not configured, MAL_INI not configured in zv.ini or archive dest(%s) not configured "
                "in zvmal.ini\n",
                arch->dest_text);
        return arch_cfg_inst_check_in_mal(arch, ARCH_TYPE_SYNC);
    case ARCH_TYPE_RAFT:
    case ARCH_TYPE_LEARNER:
        return check_consensus(arch);
    default:
        return check_subscriber(arch, timer_check);
    }
}

// Looks up the instances of one destination in the mail configuration. With INI_P_ARCH_INI off the
// answer is 0 without a look. Its messages go to standard error only.
int32_t arch_cfg_inst_check_in_mal(const arch_cfg* arch, uint16_t type)
{
    if (!rvi::compconf::arch_param_on(INI_P_ARCH_INI))
        return 0;
    if (!rvi::compconf::arch_param_on(INI_P_MAL_INI))
        return fail(kNoMail, Log::none, "Mal sys not configured, please check MAL_INI in zv.ini\n");
    for (uint32_t i = 0; i < arch->inst_count && i < ARCH_INST_NAMES; i++) {
        const mal_cfg* site = mal_cfg_get_by_inst_name(arch->inst_names[i]);
        if (site == nullptr)
            return fail(ARCH_ERR_DEST, Log::none, "Instance %s cannot find in zvmal.ini\n",
                        arch->inst_names[i]);
        // A TIMELY destination needs the host and port of the instance itself, so a site entry
        // without them is not enough.
        if (type == ARCH_TYPE_TIMELY && (site->inst_host[0] == '\0' || site->inst_port == 0))
            return fail(kNoMail, Log::none,
                        "Timely arch %s has not configured MAL_INST_HOST or MAL_INST_PORT in zvmal.ini\n",
                        arch->inst_names[i]);
    }
    return 0;
}

// The reverse of arch_cfg_inst_check_in_mal: goes through the mail sites and logs a warning for
// those without a destination. Missing destinations do not change the result, which is 0.
int32_t mal_cfg_inst_check_in_arch(void)
{
    if (!rvi::compconf::arch_param_on(INI_P_ARCH_INI))
        return 0;
    if (!rvi::compconf::arch_param_on(INI_P_MAL_INI))
        return fail(kNoMail, Log::none, "Mal sys not configured, please check MAL_INI in zv.ini\n");
    // arch_validate_locked calls this with the archive lock held, so the order is archive lock
    // first, mail lock second. Code that takes both the other way round could deadlock with it.
    mal_cfg_sys_enter();
    const mal_cfg_sys* mal = mal_cfg_sys_get();
    for (uint32_t i = 0; i < mal->n_site; i++) {
        const char* inst = mal->sites[i].inst_name;
        // The form without locking is used because the caller already holds the archive lock.
        if (rvi::compconf::arch_is_self(inst) ||
            arch_cfg_find_by_dest_low_without_enter(nullptr, inst) != nullptr)
            continue;
        elog_report_ex(
            ELOG_WARNING,
            "Instance(%s) not configured in local zvarch.ini, if it is not in data watch system, you can "
            "ignore this warnning info!",
            inst);
    }
    mal_cfg_sys_exit();
    return 0;
}

int32_t arch_cfg_check_local_path_validate(const char* dir, int32_t asm_flag)
{
    if (dir == nullptr || dir[0] == '\0' || strlen(dir) > ARCH_DEST_MAX)
        return 0;
    // A storage-manager path is accepted as it stands when asm_flag is 0; neither stat nor the
    // creation of a directory is tried on it.
    if (asm_flag == 0 && os_file_path_is_asm(dir) != 0)
        return 1;
    if (ini_path_is_os_tmpdir(dir, 0) != 0) {
        aq_fprintf_inner(stderr, "arch_cfg_check_local_path_validate is tmp directory[%s]\n", dir);
        return 0;
    }
    struct stat st;
    // An existing path must be a directory. A missing one is created, so this check can change the
    // file system, and its result then depends on whether that worked.
    if (stat(dir, &st) == 0)
        return S_ISDIR(st.st_mode) ? 1 : 0;
    return os_dir_create(dir) != 0 ? 1 : 0;
}

// Returns 1 for a usable directory and 0 otherwise. The path check runs even if an answer has been
// prepared, so a directory that has since been replaced by a file is still refused.
int32_t arch_cfg_local_dest_check(const char* dir, int32_t asm_flag)
{
    if (arch_cfg_check_local_path_validate(dir, asm_flag) == 0)
        return 0;
    if (asm_flag == 0 && os_file_path_is_asm(dir) != 0)
        return 1;
    int32_t ok = 0;
    // The prepared answer counts in both directions: a failed early probe is not repeated here
    // under the lock.
    if (t_probes != nullptr && t_probes->answer(dir, asm_flag, &ok))
        return ok;
    return probe_files(dir);
}

// Splits the connection text and looks at the server part. With a colon it is host and port, which
// must not be this server; without one it is localhost or the name of a service, which
// arch_cfg_check_subscb_svc resolves.
int32_t arch_cfg_check_subscb_dest(exec_env* env, const char* text)
{
    if (text == nullptr || text[0] == '\0')
        return ARCH_ERR_DEST;
    char user[129];
    char pwd[129];
    char server[129];
    uint8_t last = 0;
    int rc = utl_resolve_userid_low(text, user, pwd, server, nullptr, &last);
    // The password is of no use here: no copy of it stays on the stack.
    explicit_bzero(pwd, sizeof pwd);
    // The result is tested only after the password has been wiped, so the wipe also happens for a
    // text that could not be split.
    if (rc != 0)
        return ARCH_ERR_VALUE;
    char* colon = strrchr(server, ':');
    if (colon == nullptr) {
        if (utl_ascii_casecmp(server, "localhost") == 0)
            return 0;
        return arch_cfg_check_subscb_svc(env, server);
    }
    *colon = '\0';
    uint32_t port = 0;
    // At least two digits are required here, so host:5 is refused, while an entry of a service
    // list may have a port of one digit.
    if (!port_ok(colon + 1, 2, &port))
        return ARCH_ERR_PORT;
    return check_not_self(server, port);
}

int32_t arch_cfg_check_subscb_svc(exec_env*, const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return ARCH_ERR_DEST;
    global_conf conf;
    conf_get_global_conf_value(CONF_MASK_SVC_LIST, &conf);
    // Stays in place if no entry has the wanted name and an address list, so an unknown service is
    // reported as a wrong destination.
    int32_t rc = ARCH_ERR_DEST;
    // A bad port or an address of this very server ends the search. Otherwise it goes on, so
    // further entries of the same name are checked too.
    for (svc_node* node = conf.svc_list.first; node != nullptr && rc != ARCH_ERR_PORT && rc != ARCH_ERR_SELF;
         node = node->next) {
        if (node->name == nullptr || utl_ascii_casecmp(node->name, name) != 0 || node->addr == nullptr)
            continue;
        rc = 0;
        // Works on a copy because strtok_r and the cut at the colon write into the text, and the
        // original belongs to conf.
        char* list = strdup(node->addr);
        if (list == nullptr) {
            rc = ARCH_ERR_MEMORY;
            break;
        }
        char* save = nullptr;
        // For the list "h1:5300, h2" this checks h1 with port 5300 and then h2 with the default
        // port 5236. Spaces around the host and the port are trimmed.
        for (char* entry = strtok_r(list, ",", &save); entry != nullptr;
             entry = strtok_r(nullptr, ",", &save)) {
            char* colon = strrchr(entry, ':');
            uint32_t port = kDefaultPort;
            if (colon != nullptr) {
                *colon = '\0';
                char* ptext = colon + 1;
                utl_trim_lr_space(&ptext);
                if (!port_ok(ptext, 1, &port)) {
                    rc = ARCH_ERR_PORT;
                    break;
                }
            }
            utl_trim_lr_space(&entry);
            // One entry that points to this server is enough to refuse the whole service.
            rc = check_not_self(entry, port);
            if (rc < 0)
                break;
        }
        // The copy is freed after the inner loop, which an error leaves by break and not by
        // return, so this line is reached in that case too.
        free(list);
    }
    // Once conf is loaded there is no return before this line; even the out-of-memory case leaves
    // by break, so the loaded values are released on each path.
    conf_destroy_global_conf(&conf);
    return rc;
}

} // extern "C"
