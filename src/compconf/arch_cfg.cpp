/* The archive record and its lock, the type names, and the reading of zvarch.ini through
 * the generic component-file reader: the section handler creates destinations, the key
 * handler checks and stores each key. */
#include "compconf/arch_cfg.h"

#include "compconf/arch_cfg_internal.h"
#include "compconf/llog_cfg_rows.h"
#include "errlog/elog.h"
#include "os/atomic.h"
#include "os/file_util.h"
#include "params/ini_line.h"
#include "params/cfg_text_file.h"
#include "params/ini_check.h"
#include "params/ini_other.h"
#include "params/ini_page.h"
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "util/aq_print.h"
#include "util/ascii.h"
#include "util/dlink.h"
#include "util/path.h"
#include "util/str.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

extern "C" {
// The one process-wide record. Functions here that take a record pointer use this one when it is
// null, and then take its mutex themselves or expect the caller to hold it. The mutex exists only
// between arch_cfg_sys_init_env and arch_cfg_sys_destroy.
arch_cfg_sys_t arch_cfg_sys;
// Indexed by archive type, in the same order as kWrittenNames. Entries 0, 7 and 8 are null, so an
// entry has to be tested before it is used as a string.
const char* const arch_cfg_name_pre[ARCH_TYPE_MAX + 1] = {
    nullptr,         "ARCHIVE_LOCAL",    "ARCHIVE_REALTIME", "ARCHIVE_SYNC",
    "ARCHIVE_ASYNC", "ARCH_TIMELY",      "ARCH_REMOTE",      nullptr,
    nullptr,         "ARCHIVE_SUBSCRIBE"};
}

namespace {

using rvi::compconf::copy_bounded;

/* Whether the archive lock exists: destroying it twice, or entering it after a destroy,
 * must not reach the OS mutex. */
bool g_lock_made = false;

// Pairs an accepted spelling with its type; several spellings may share one type.
struct TypeName {
    const char* name;
    uint16_t type;
};

// MARCH is read as a second spelling of REALTIME. Because arch_cfg_get_arch_name_by_type uses
// kWrittenNames instead, such a destination is named REALTIME from then on.
const TypeName kTypeNames[] = {
    {"LOCAL", ARCH_TYPE_LOCAL},         {"REALTIME", ARCH_TYPE_REALTIME}, {"MARCH", ARCH_TYPE_REALTIME},
    {"SYNC", ARCH_TYPE_SYNC},           {"ASYNC", ARCH_TYPE_ASYNC},       {"TIMELY", ARCH_TYPE_TIMELY},
    {"REMOTE", ARCH_TYPE_REMOTE},       {"RAFT", ARCH_TYPE_RAFT},         {"LEARNER", ARCH_TYPE_LEARNER},
    {"SUBSCRIBE", ARCH_TYPE_SUBSCRIBE},
};

// Indexed directly by type number, so the order here has to follow the ARCH_TYPE_ constants.
const char* const kWrittenNames[ARCH_TYPE_MAX + 1] = {"NONE",   "LOCAL",  "REALTIME", "SYNC",    "ASYNC",
                                                      "TIMELY", "REMOTE", "RAFT",     "LEARNER", "SUBSCRIBE"};

/* Key numbers of the component-key table. */
enum Key : int32_t {
    // These values are compared with what ini_get_other_ini_array_index returns, so they have to
    // move together with that table. K_TYPE and K_STANDBY_APPLY also serve as the ends of the
    // range that add_value_low accepts; a new key outside 25 to 57 would be refused unless it is
    // listed in kGlobalKeys.
    K_TYPE = 25,
    K_DEST = 26,
    K_TIMER_NAME = 27,
    K_FILE_SIZE = 28,
    K_SPACE_LIMIT = 29,
    K_HANG_FLAG = 30,
    K_WAIT_APPLY_SYS = 31,
    K_RESERVE_TIME = 32,
    K_INCOMING_PATH = 33,
    K_FLUSH_BUF_SIZE = 34,
    K_XMAL_HB = 35,
    K_RAFT_HB = 36,
    K_RAFT_VOTE = 37,
    K_DEST_IP = 38,
    K_DEST_PORT = 39,
    K_XMAL_IP = 40,
    K_XMAL_PORT = 41,
    K_LOCAL_SHARE = 42,
    K_LOCAL_SHARE_CHECK = 43,
    K_SEND_DELAY = 44,
    K_RAFT_SELF_ID = 45,
    K_DEST_ID = 46,
    K_RAFT_LEARNER = 47,
    K_WAIT_APPLY = 48,
    K_RECOVER_TIME = 49,
    K_RAFT_PKG = 50,
    K_SELF_CENTER_ID = 51,
    K_CENTER_ID = 52,
    K_FAILOVER = 53,
    K_SUBSCRIBE_MODE = 54,
    K_THRESHOLD = 55,
    K_RECV_PATH = 56,
    K_STANDBY_APPLY = 57,
    // This key and the next lie outside the K_TYPE to K_STANDBY_APPLY range and are accepted only
    // because their names stand in kGlobalKeys.
    K_ASM_MIRROR = 259,
    K_ASM_STRIPING = 260,
};

/* The keys accepted before the first section. */
const char* const kGlobalKeys[] = {"ARCH_WAIT_APPLY",  "ARCH_RESERVE_TIME",  "XMAL_HB_INTERVAL",
                                   "RAFT_HB_INTERVAL", "RAFT_VOTE_INTERVAL", "XMAL_IP",
                                   "XMAL_PORT",        "ARCH_LOCAL_SHARE",   "ARCH_LOCAL_SHARE_CHECK",
                                   "RAFT_SELF_ID",     "RAFT_LEARNER",       "RAFT_PKG_INTERVAL",
                                   "SELF_CENTER_ID",   "ARCH_ASM_MIRROR",    "ARCH_ASM_STRIPING"};

bool is_global_key(const char* key)
{
    for (const char* k : kGlobalKeys) {
        if (utl_ascii_casecmp(key, k) == 0)
            return true;
    }
    return false;
}

// Path types hold a file system path as destination. They get the longer ARCH_DEST_MAX limit and
// the path check, where other types are held to ARCH_NAME_MAX.
bool is_path_type(uint16_t type)
{
    return type == ARCH_TYPE_LOCAL || type == ARCH_TYPE_REMOTE;
}

/* A destination key met before ARCH_TYPE. */
int32_t before_type(const char* key, const char* value)
{
    // A subscriber's connection text (user/password@server) may stand here before its
    // type is known: such a text is not shown.
    const char* shown = strchr(value, '@') != nullptr ? "(hidden)" : value;
    aq_fprintf_inner(stderr, "%s %s can not config before ARCH_TYPE\n", key, shown);
    elog_report_ex(ELOG_ERROR, "%s %s can not config before ARCH_TYPE\n", key, shown);
    return ARCH_ERR_KEY;
}

// The type decides both the check and the field that receives the text, which is why ARCH_TYPE has
// to come first in a section. arch_uses_text looks in the same fields when it searches for a used
// destination, so the two have to be changed together.
int32_t apply_dest(exec_env* env, arch_cfg_sys_t* record, arch_cfg* a, const char* value)
{
    switch (a->type) {
    case ARCH_TYPE_NONE:
        return before_type("ARCH_DEST", value);
    case ARCH_TYPE_SUBSCRIBE: {
        // The text carries a password: it is checked and kept, never printed.
        char buf[ARCH_DEST_MAX + 1];
        // Trimming works on this private copy, since value is const and belongs to the caller.
        copy_bounded(buf, value, ARCH_DEST_MAX);
        char* text = buf;
        utl_trim_lr_space(&text);
        int32_t rc = arch_cfg_check_subscb_dest(env, text);
        if (rc == 0)
            copy_bounded(a->dest_text, text, ARCH_DEST_MAX);
        // Runs on success and failure alike, before the return. A plain memset of a buffer that is
        // about to go out of scope could be optimised away.
        explicit_bzero(buf, sizeof buf);
        return rc;
    }
    case ARCH_TYPE_LOCAL: {
        int32_t rc = arch_cfg_check_dest_validate(record, value, ARCH_TYPE_LOCAL);
        if (rc < 0)
            return rc;
        copy_bounded(a->dest_text, value, ARCH_DEST_MAX);
        cut_path_end_dir(a->dest_text);
        return 0;
    }
    case ARCH_TYPE_REMOTE: {
        int32_t rc = arch_cfg_check_dest_validate(record, value, ARCH_TYPE_REMOTE);
        if (rc < 0)
            return rc;
        copy_bounded(a->timer_or_inst_name, value, ARCH_DEST_MAX);
        zv_strupr(a->timer_or_inst_name);
        cut_path_end_dir(a->dest_text);
        return 0;
    }
    default:
        // The remaining types take one or more instance names separated by '/'.
        return arch_cfg_inst_dests_validate(record, a, value);
    }
}

/* The integer keys' store, after the bounds check; 16-bit fields take the low bits. */
int32_t apply_number(arch_cfg_sys_t* record, arch_cfg* a, int32_t no, uint32_t v)
{
    arch_cfg_sys_t* sys = &arch_cfg_sys;
    // The keys of this switch belong to the whole record and return before a is touched. That
    // matters because a is null when they stand before the first section.
    switch (no) {
    case K_WAIT_APPLY_SYS:
        record->wait_apply = v;
        return 0;
    case K_RESERVE_TIME:
        record->reserve_time = v;
        return 0;
    case K_LOCAL_SHARE:
        record->local_share = v;
        return 0;
    case K_LOCAL_SHARE_CHECK:
        record->local_share_check = v;
        return 0;
    case K_ASM_MIRROR:
        record->asm_mirror = static_cast<uint8_t>(v);
        return 0;
    case K_ASM_STRIPING:
        if (v != 0 && v != 32 && v != 64 && v != 128 && v != 256) {
            aq_fprintf_inner(stderr, "ARCH_ASM_STRIPING value is invalid(must be 0/8/16/32/64/128/256\n");
            return ARCH_ERR_VALUE;
        }
        record->asm_striping = static_cast<uint16_t>(v);
        return 0;
    case K_XMAL_HB:
        sys->xmal_hb_interval = v;
        return 0;
    case K_RAFT_HB:
        sys->raft_hb_interval = v;
        return 0;
    case K_RAFT_VOTE:
        // An atomic store, as for raft_learner and failover, so that an atomic reader that does
        // not hold the archive lock sees either the old or the new value.
        os_interlock_write(&sys->raft_vote_interval, static_cast<int32_t>(v));
        return 0;
    case K_XMAL_PORT:
        sys->xmal_port = static_cast<uint16_t>(v);
        return 0;
    case K_RAFT_SELF_ID:
        sys->raft_self_id = v;
        return 0;
    case K_RAFT_LEARNER:
        os_interlock_write(&sys->raft_learner, static_cast<int32_t>(v));
        return 0;
    case K_RAFT_PKG:
        sys->raft_pkg_interval = v;
        return 0;
    case K_SELF_CENTER_ID:
        sys->self_center_id = static_cast<uint16_t>(v);
        return 0;
    default:
        break;
    }
    // From here on a is dereferenced. arch_cfg_add_value guarantees that it is not null, as it
    // refuses a non-global key without a current destination.
    switch (no) {
    case K_FILE_SIZE:
        a->file_size = v;
        break;
    case K_SPACE_LIMIT:
        a->space_limit = v;
        break;
    case K_HANG_FLAG:
        a->hang_flag = static_cast<uint16_t>(v);
        break;
    case K_FLUSH_BUF_SIZE:
        a->flush_buf_size = v;
        break;
    case K_DEST_PORT:
        a->dest_port = static_cast<uint16_t>(v);
        break;
    case K_SEND_DELAY:
        // This limit applies on top of the range in the key table: 1440 is stored, 1441 is
        // refused.
        if (v > 1440)
            return ARCH_ERR_VALUE;
        a->send_delay = v;
        break;
    case K_DEST_ID:
        a->dest_id = static_cast<uint16_t>(v);
        break;
    case K_WAIT_APPLY:
        if (v > 1)
            return ARCH_ERR_VALUE;
        a->wait_apply = v;
        break;
    case K_RECOVER_TIME:
        a->recover_time = v;
        break;
    case K_CENTER_ID:
        a->center_id = static_cast<uint16_t>(v);
        break;
    case K_FAILOVER:
        // Relaxed order makes only this field atomic; a reader cannot conclude from it that other
        // fields of the destination are already written.
        __atomic_store_n(&a->failover, v, __ATOMIC_RELAXED);
        break;
    case K_SUBSCRIBE_MODE:
        a->subscribe_mode = v;
        break;
    case K_THRESHOLD:
        a->threshold_per_second = v;
        break;
    case K_STANDBY_APPLY:
        a->standby_apply = v;
        break;
    default:
        return ARCH_ERR_KEY;
    }
    return 0;
}

int32_t apply_text(exec_env* env, arch_cfg_sys_t* record, arch_cfg* a, int32_t no, const char* value)
{
    switch (no) {
    case K_TYPE: {
        uint16_t type = arch_cfg_get_arch_type_by_name(value);
        // Stored before the test, so an unknown name leaves the type at NONE and a later ARCH_DEST
        // in the section would be refused as coming before its type.
        a->type = type;
        if (type == ARCH_TYPE_NONE)
            return ARCH_ERR_KEY;
        // Counted when the type key is read, not when the destination is created. raft_count_now
        // hands this number to the parameter system.
        if (type == ARCH_TYPE_RAFT)
            os_interlock_inc(&arch_cfg_sys.raft_count);
        return 0;
    }
    case K_DEST:
        return apply_dest(env, record, a, value);
    case K_TIMER_NAME:
        if (a->type == ARCH_TYPE_NONE)
            return before_type("ARCH_TIMER_NAME", value);
        // Only ASYNC insists on a timer name; other known types may carry an empty one.
        if (a->type == ARCH_TYPE_ASYNC && value[0] == '\0')
            return ARCH_ERR_TIMER;
        copy_bounded(a->timer_or_inst_name, value, ARCH_DEST_MAX);
        return 0;
    case K_INCOMING_PATH: {
        if (a->type == ARCH_TYPE_NONE)
            return before_type("ARCH_INCOMING_PATH", value);
        // The incoming path ends up in dest_text, the field that arch_uses_text compares for some
        // types, so it passes the same checks as a destination, including the search for one
        // already in use.
        int32_t rc = arch_cfg_check_dest_validate(record, value, a->type);
        if (rc < 0)
            return rc;
        copy_bounded(a->dest_text, value, ARCH_DEST_MAX);
        cut_path_end_dir(a->dest_text);
        return 0;
    }
    case K_XMAL_IP:
    case K_DEST_IP: {
        if (strlen(value) > ARCH_IP_MAX) {
            aq_fprintf_inner(stderr,
                             no == K_XMAL_IP ? "XMAL_IP value is too long, must be smaller than %d!\n"
                                             : "ARCH_DEST_IP value is too long, must be smaller than %d!\n",
                             ARCH_IP_MAX);
            return ARCH_ERR_VALUE;
        }
        // XMAL_IP is a global key and may arrive with a null, so this choice has to be made before
        // a is used.
        if (no == K_XMAL_IP)
            copy_bounded(arch_cfg_sys.xmal_ip, value, ARCH_IP_MAX);
        else
            copy_bounded(a->dest_ip, value, ARCH_IP_MAX);
        return 0;
    }
    case K_RECV_PATH:
        if (strlen(value) > ARCH_RECV_PATH_MAX) {
            aq_fprintf_inner(stderr, "ARCH_RECV_PATH is too long!\n");
            return ARCH_ERR_VALUE;
        }
        copy_bounded(a->recv_path, value, ARCH_RECV_PATH_MAX);
        return 0;
    default:
        return ARCH_ERR_KEY;
    }
}

// For these keys 0 is accepted even when the table's minimum is higher. Any other value still has
// to lie within the table's range.
bool zero_skips_range(int32_t no)
{
    return no == K_SPACE_LIMIT || no == K_XMAL_HB || no == K_RAFT_VOTE;
}

/* The checks and the store of one key, under the lock when the caller wants it. */
int32_t add_value_low(exec_env* env, arch_cfg_sys_t* record, arch_cfg* a, const char* key, const char* value)
{
    // The position in the key table drives everything below: it selects the range, the text or
    // number path and the field to store in. A negative position means an unknown key.
    int32_t no = ini_get_other_ini_array_index(key);
    if (no < 0)
        return ARCH_ERR_KEY;
    const other_ini_item* item = ini_get_other_ini_info_by_index(no);
    bool global = is_global_key(key);
    // The table is shared with other component files, so finding the key is not enough. It must be
    // a global key of this file or have a number from 25 to 57.
    if (!global && !(no >= K_TYPE && no <= K_STANDBY_APPLY))
        return ARCH_ERR_KEY; // a key of another file
    // Text keys check their own values; only numeric keys go through the integer test and the
    // table range below.
    if (item->is_str != 0)
        return apply_text(env, record, a, no, value);
    char text[ARCH_DEST_MAX + 1];
    copy_bounded(text, value, ARCH_DEST_MAX);
    if (ini_is_integer(text) == 0)
        return ARCH_ERR_VALUE;
    uint64_t num = 0;
    int32_t conv = ini_str_to_uint(text, INI_NUM_AUTO, &num);
    // The number is compared as 64 bits before it is narrowed. Without the UINT32_MAX test,
    // 5000000000 could reach the cast below and be stored as 705032704.
    bool in_range = conv == INI_NUM_OK && num <= UINT32_MAX && num >= item->min && num <= item->max;
    if (!in_range && !(conv == INI_NUM_OK && num == 0 && zero_skips_range(no))) {
        aq_fprintf_inner(stderr, "arch_cfg %s value %s is invalid\n", key, value);
        elog_report_ex(ELOG_ERROR, "arch_cfg %s value %s is invalid\n", key, value);
        return ARCH_ERR_VALUE;
    }
    return apply_number(record, a, no, static_cast<uint32_t>(num));
}

// arch_cfg_create clears its result first, so a failed section leaves ctx->current null and later
// keys cannot land in the previous destination.
int32_t reader_section(ini_other_ctx* ctx, const char* name)
{
    arch_cfg* a = nullptr;
    int32_t rc = arch_cfg_create(static_cast<arch_cfg_sys_t*>(ctx->target), name, &a);
    ctx->current = a;
    if (rc < 0)
        zverr_stk_push(ctx->env, rc, "arch_cfg_create");
    return rc;
}

// ctx->current is the destination made by the last reader_section call. While it is null,
// arch_cfg_add_value lets only global keys through.
int32_t reader_key(ini_other_ctx* ctx, const char* key, const char* value)
{
    int32_t rc = arch_cfg_add_value(ctx->env, static_cast<arch_cfg_sys_t*>(ctx->target),
                                    static_cast<arch_cfg*>(ctx->current), key, value);
    if (rc < 0)
        zverr_stk_push(ctx->env, rc, "arch_cfg_add_value");
    return rc;
}

const ini_other_ops kReaderOps{reader_section, reader_key, nullptr, nullptr};

// Answers 1 as soon as one SYNC, ASYNC, REALTIME or TIMELY destination is found; REMOTE does not
// count. It walks the list without taking the archive lock.
int32_t remote_archive_present()
{
    for (arch_cfg* a = arch_cfg_sys.head; a != nullptr; a = a->next) {
        if (a->type == ARCH_TYPE_SYNC || a->type == ARCH_TYPE_ASYNC || a->type == ARCH_TYPE_REALTIME ||
            a->type == ARCH_TYPE_TIMELY)
            return 1;
    }
    return 0;
}

// Keeps the low 16 bits of the counter: 3 gives 3, 65537 would give 1.
int32_t raft_count_now()
{
    return os_interlock_read(&arch_cfg_sys.raft_count) & 0xFFFF;
}

// Takes no lock, because its callers run it while the mutex is being set up or is already gone. No
// other thread may be using the list then.
void free_list()
{
    arch_cfg* a = arch_cfg_sys.head;
    while (a != nullptr) {
        // Read before the free, as a is gone afterwards.
        arch_cfg* next = a->next;
        arch_cfg_destroy(a);
        free(a);
        a = next;
    }
    arch_cfg_sys.head = nullptr;
    arch_cfg_sys.tail = nullptr;
    arch_cfg_sys.dest_count = 0;
}

} // namespace

namespace rvi::compconf {

void arch_register_reader()
{
    rvi::params::set_other_ops(INI_OTHER_ARCH, kReaderOps, nullptr);
}

// Appends, so the list keeps the order of the sections in the file. The record takes over the
// destination, and the caller holds the lock if the record is shared.
void arch_link_tail(arch_cfg_sys_t* sys, arch_cfg* a)
{
    a->prev = sys->tail;
    a->next = nullptr;
    if (sys->tail != nullptr)
        sys->tail->next = a;
    else
        sys->head = a;
    sys->tail = a;
    sys->dest_count++;
}

// Works on the process-wide list only, unlike arch_link_tail, which takes a record. The caller
// holds the lock, and a must be on that list, since dest_count drops in any case. The destination
// itself is not freed.
void arch_unlink(arch_cfg* a)
{
    rvi::util::dlink_unlink(arch_cfg_sys.head, arch_cfg_sys.tail, a);
    a->prev = nullptr;
    a->next = nullptr;
    arch_cfg_sys.dest_count--;
}

// The pointer is invalid after this call. The caller holds the archive lock.
void arch_remove(arch_cfg* a)
{
    arch_unlink(a);
    arch_cfg_destroy(a);
    free(a);
}

// Compares without regard to case, in the field where the type keeps its destination. SUBSCRIBE
// and NONE never match, so their texts are not seen as used.
bool arch_uses_text(const arch_cfg* a, const char* text)
{
    switch (a->type) {
    case ARCH_TYPE_LOCAL:
    case ARCH_TYPE_RAFT:
    case ARCH_TYPE_LEARNER:
        return utl_ascii_casecmp(a->dest_text, text) == 0;
    case ARCH_TYPE_REMOTE:
        return utl_ascii_casecmp(a->timer_or_inst_name, text) == 0;
    case ARCH_TYPE_REALTIME:
    case ARCH_TYPE_SYNC:
    case ARCH_TYPE_ASYNC:
    case ARCH_TYPE_TIMELY:
        // The second bound keeps the walk inside the array whatever inst_count holds.
        for (uint32_t i = 0; i < a->inst_count && i < ARCH_INST_NAMES; i++) {
            if (utl_ascii_casecmp(a->inst_names[i], text) == 0)
                return true;
        }
        return false;
    default:
        return false;
    }
}

// Gives false when the instance name or the text is null, so the self check is simply passed in
// that case.
bool arch_is_self(const char* text)
{
    const char* self = ini_get_instance_name();
    return self != nullptr && text != nullptr && utl_ascii_casecmp(self, text) == 0;
}

void arch_file_path(char* out, size_t size)
{
    snprintf(out, size, "%s", row_file_path("zvarch.ini").c_str());
}

bool arch_param_on(int32_t no)
{
    return ini_get_value(nullptr, no) != 0;
}

// 0 is allowed besides the range: 0 and 1024 pass, 512 does not.
bool arch_space_limit_ok(uint32_t v)
{
    return v == 0 || (v >= 1024 && v <= 2147483647u);
}

} // namespace rvi::compconf

extern "C" {

void arch_cfg_sys_init_env(void)
{
    // A record set up again without a destroy first must not lose its destinations.
    free_list();
    // The old mutex has to be released before the memset below wipes its state.
    if (g_lock_made)
        os_mutex2_free(&arch_cfg_sys.mutex);
    memset(static_cast<void*>(&arch_cfg_sys), 0, sizeof arch_cfg_sys);
    os_mutex2_create(&arch_cfg_sys.mutex);
    os_mutex2_set_level(&arch_cfg_sys.mutex, -51);
    g_lock_made = true;
    // These fields start at an unset mark that fits their width, so that a key missing from the
    // file can be told from one given as 0. Fields not listed here start at 0 from the memset.
    arch_cfg_sys.wait_apply = ARCH_UNSET_255;
    arch_cfg_sys.xmal_hb_interval = ARCH_UNSET_U32;
    arch_cfg_sys.raft_vote_interval = static_cast<int32_t>(ARCH_UNSET_U32);
    arch_cfg_sys.raft_self_id = ARCH_UNSET_U16;
    arch_cfg_sys.reserve_time = ARCH_UNSET_U32;
    arch_cfg_sys.local_share = ARCH_UNSET_255;
    arch_cfg_sys.local_share_check = ARCH_UNSET_255;
    arch_cfg_sys.asm_mirror = ARCH_UNSET_U8;
    arch_cfg_sys.asm_striping = ARCH_UNSET_U16;
    // The parameter system's whole-set check and REDOS_BUF_SIZE default ask these.
    rvi::params::set_remote_archive_source(remote_archive_present);
    rvi::params::set_raft_count_source(raft_count_now);
}

int32_t arch_cfg_sys_init(exec_env* env, const char* path, int32_t timer_check, int32_t asm_flag)
{
    return arch_cfg_sys_init_with_check(env, path, timer_check, 1, asm_flag);
}

// Rebuilds the record from scratch, reads the file and, if asked, validates the whole. A failed
// read or validation destroys the record along with its mutex, so arch_cfg_sys_enter must not be
// called until the record is set up again.
int32_t arch_cfg_sys_init_with_check(exec_env* env, const char* path, int32_t timer_check, int32_t validate,
                                     int32_t asm_flag)
{
    static const char fn[] = "arch_cfg_sys_init_with_check";
    arch_cfg_sys_init_env();
    // With the parameter off the result is still success: an empty record with a working mutex,
    // and no file is touched.
    if (ini_get_value(nullptr, INI_P_ARCH_INI) == 0)
        return 0;
    char file[ARCH_DEST_MAX * 2 + 16];
    if (path != nullptr) {
        copy_bounded(file, path, sizeof file - 1);
    } else {
        rvi::compconf::arch_file_path(file, sizeof file);
        struct stat st;
        // Only the default file is created, as an empty one, when it does not exist. A path given
        // by the caller is left as it is, and other stat errors are left for the reader to meet.
        if (stat(file, &st) != 0 && errno == ENOENT && rvi::params::cfg_replace_text_file(file, "", 0) != 0) {
            zverr_stk_push(env, ARCH_ERR_OPEN, fn);
            return ARCH_ERR_OPEN;
        }
    }
    rvi::params::set_other_ops(INI_OTHER_ARCH, kReaderOps, nullptr);
    int32_t rc = ini_read_other_info_for_posix(env, file, INI_OTHER_ARCH);
    if (rc < 0) {
        arch_cfg_sys_destroy();
        return rc;
    }
    // The caller may skip the whole-set check; each key was still checked on its own as it was
    // read.
    if (validate == 0)
        return 0;
    rc = arch_cfg_sys_validate(timer_check, asm_flag);
    if (rc < 0) {
        arch_cfg_sys_destroy();
        aq_fprintf_inner(stderr, "Validate zvarch.ini error, code=%d\n", rc);
        zverr_stk_push(env, rc, fn);
        return rc;
    }
    return 0;
}

// May be called repeatedly: the flag keeps the mutex from being freed twice and the emptied list
// has nothing left to free. The list is released without a lock, so other threads must be done
// with the record by now.
void arch_cfg_sys_destroy(void)
{
    if (g_lock_made) {
        os_mutex2_free(&arch_cfg_sys.mutex);
        g_lock_made = false;
    }
    os_interlock_write(&arch_cfg_sys.raft_count, 0);
    free_list();
}

void arch_cfg_sys_enter(void)
{
    os_mutex2_enter(&arch_cfg_sys.mutex);
}

void arch_cfg_sys_exit(void)
{
    os_mutex2_exit(&arch_cfg_sys.mutex);
}

// Returns with the lock held, so each call needs a matching arch_cfg_sys_release. Passing the
// returned pointer to arch_cfg_create or arch_cfg_add_value keeps them from entering the mutex
// again.
arch_cfg_sys_t* arch_cfg_sys_get(void)
{
    arch_cfg_sys_enter();
    return &arch_cfg_sys;
}

void arch_cfg_sys_release(void)
{
    arch_cfg_sys_exit();
}

// Whatever the file leaves out keeps these values. The type stays 0 from the memset until
// ARCH_TYPE is read.
void arch_init(arch_cfg* arch, const char* name)
{
    memset(arch, 0, sizeof *arch);
    copy_bounded(arch->name, name, ARCH_NAME_MAX);
    arch->inst_count = 1;
    arch->file_size = 1024;
    arch->hang_flag = 1;
    arch->status = 1;
    arch->dest_id = ARCH_UNSET_U16;
    arch->recover_time = 1;
    arch->wait_apply = ARCH_UNSET_255;
    arch->failover = ARCH_UNSET_255;
}

// A null record means the process-wide one, locked here; with a given record the locking is the
// caller's business. The list keeps ownership of the new destination, and out only borrows it. On
// failure the list is unchanged and *out is null.
int32_t arch_cfg_create(arch_cfg_sys_t* record, const char* name, arch_cfg** out)
{
    if (out != nullptr)
        *out = nullptr;
    if (name == nullptr)
        return ARCH_ERR_VALUE;
    // Refuses the word anywhere in the name, so MY_STANDBY_ARCHIVE1 fails too. The comparison is
    // case-sensitive.
    if (strstr(name, "STANDBY_ARCHIVE") != nullptr) {
        aq_printf_inner("Invalid archive name, cannot include 'STANDBY_ARCHIVE'!\n");
        return ARCH_ERR_VALUE;
    }
    bool lock = record == nullptr;
    arch_cfg_sys_t* sys = lock ? &arch_cfg_sys : record;
    if (lock)
        arch_cfg_sys_enter();
    int32_t rc = 0;
    for (arch_cfg* a = sys->head; a != nullptr; a = a->next) {
        // Names differing only in case count as the same: arch1 is refused after ARCH1.
        if (utl_ascii_casecmp(a->name, name) == 0) {
            rc = ARCH_ERR_REPEATED;
            break;
        }
    }
    if (rc == 0) {
        arch_cfg* a = static_cast<arch_cfg*>(malloc(sizeof(arch_cfg)));
        if (a == nullptr) {
            rc = ARCH_ERR_MEMORY;
        } else {
            arch_init(a, name);
            rvi::compconf::arch_link_tail(sys, a);
            if (out != nullptr)
                *out = a;
        }
    }
    if (lock)
        arch_cfg_sys_exit();
    return rc;
}

// Releases nothing. Its callers take the destination off the list and free the memory themselves.
int32_t arch_cfg_destroy(arch_cfg*)
{
    return 0;
}

// Takes the lock itself, for the unlinking only. The memory is freed after the lock is released,
// when the list no longer leads to it.
void arch_cfg_destroy_for_drs(arch_cfg* arch)
{
    if (arch == nullptr)
        return;
    arch_cfg_sys_enter();
    rvi::compconf::arch_unlink(arch);
    arch_cfg_sys_exit();
    arch_cfg_destroy(arch);
    free(arch);
}

// Removes the first destination whose owner_seqno matches and stops there; having none is not an
// error.
void arch_cfg_sys_destroy_one_ep(uint16_t seqno)
{
    arch_cfg_sys_enter();
    arch_cfg* a = arch_cfg_sys.head;
    while (a != nullptr && a->owner_seqno != seqno)
        a = a->next;
    if (a != nullptr)
        rvi::compconf::arch_remove(a);
    arch_cfg_sys_exit();
}

int32_t arch_cfg_add_value(exec_env* env, arch_cfg_sys_t* record, arch_cfg* current, const char* key,
                           const char* value)
{
    if (key == nullptr || value == nullptr)
        return ARCH_ERR_KEY;
    // Tested before the lock is taken and before the value is looked at. Beyond this point a null
    // current implies a global key.
    if (current == nullptr && !is_global_key(key)) {
        aq_fprintf_inner(stderr, "Invalid [arch_name] or the file contains unrecognized characters!\n");
        return ARCH_ERR_FILE;
    }
    // The limit depends on the type known so far, so a long LOCAL or REMOTE path needs ARCH_TYPE
    // to stand before it. Scanning one character past the limit is enough to detect an overlong
    // value without reading it all.
    size_t cap = current != nullptr && is_path_type(current->type) ? ARCH_DEST_MAX : ARCH_NAME_MAX;
    if (strnlen(value, cap + 1) > cap)
        return ARCH_ERR_VALUE;
    bool lock = record == nullptr;
    if (lock) {
        record = &arch_cfg_sys;
        arch_cfg_sys_enter();
    }
    int32_t rc = add_value_low(env, record, current, key, value);
    if (lock)
        arch_cfg_sys_exit();
    return rc;
}

// Cuts one name off a '/' list and moves the cursor on, with null meaning the end. From "A1/B2" it
// gives "A1" and leaves the cursor at "B2"; the next call gives "B2" and a null cursor. "A1/"
// yields "A1" and then an empty name. buf needs ARCH_NAME_MAX + 1 bytes, and an overlong name
// leaves the cursor unmoved.
int32_t arch_cfg_calc_next_inst_dest(const char** cursor, char* buf)
{
    buf[0] = '\0';
    if (cursor == nullptr || *cursor == nullptr)
        return 0;
    const char* s = *cursor;
    const char* slash = strchr(s, '/');
    size_t n = slash != nullptr ? static_cast<size_t>(slash - s) : strlen(s);
    if (n > ARCH_NAME_MAX)
        return ARCH_ERR_TOO_LONG;
    memcpy(buf, s, n);
    buf[n] = '\0';
    *cursor = slash != nullptr ? slash + 1 : nullptr;
    return 0;
}

// Checks and stores the names one by one in arch. On an error, the names stored up to then stay in
// place, so the destination should not be used further.
int32_t arch_cfg_inst_dests_validate(arch_cfg_sys_t* record, arch_cfg* arch, const char* value)
{
    if (value[0] == '\0') {
        arch->inst_count = 0;
        arch->dest_text[0] = '\0';
        return 0;
    }
    const char* cursor = value;
    char part[ARCH_NAME_MAX + 1];
    uint32_t count = 0;
    int32_t rc = 0;
    while (cursor != nullptr) {
        rc = arch_cfg_calc_next_inst_dest(&cursor, part);
        if (rc < 0)
            break;
        // Tested before the store, so a list of exactly ARCH_INST_NAMES names passes and one more
        // is refused before it could be written past the array.
        if (count == ARCH_INST_NAMES) {
            rc = ARCH_ERR_INST_COUNT;
            break;
        }
        rc = arch_cfg_check_dest_validate(record, part, arch->type);
        if (rc < 0)
            break;
        // A name that passed the check above may have up to ARCH_NAME_MAX characters; this
        // separate limit is what makes the memcpy below fit.
        if (strlen(part) > ARCH_INST_NAME_MAX) {
            aq_fprintf_inner(stderr, "ARCH_DEST name %s too long(max %d)\n", part, ARCH_INST_NAME_MAX);
            rc = ARCH_ERR_DEST;
            break;
        }
        zv_strupr(part);
        memcpy(arch->inst_names[count], part, strlen(part) + 1);
        count++;
        // Counted as it grows, so a name repeated within the list is a used destination.
        arch->inst_count = static_cast<uint8_t>(count);
    }
    if (rc < 0) {
        elog_try_report_zverr(rc, "arch_cfg_inst_dests_validate", __LINE__);
        return rc;
    }
    arch->inst_count = static_cast<uint8_t>(count);
    // dest_text holds the name only when there is exactly one; with several it is empty and
    // inst_names has to be read. SYNC permits a single instance.
    if (count > 1) {
        if (arch->type == ARCH_TYPE_SYNC)
            return ARCH_ERR_INST_COUNT;
        arch->dest_text[0] = '\0';
    } else {
        copy_bounded(arch->dest_text, arch->inst_names[0], ARCH_DEST_MAX);
    }
    return 0;
}

// The length is bounded first, so the later checks work on a text of known size. The search for a
// used destination covers the whole record, including the destination being filled, and the path
// check applies only to LOCAL and REMOTE.
int32_t arch_cfg_check_dest_validate(arch_cfg_sys_t* record, const char* text, uint16_t type)
{
    if (text == nullptr)
        return ARCH_ERR_DEST;
    size_t cap = type == ARCH_TYPE_NONE || is_path_type(type) ? ARCH_DEST_MAX : ARCH_NAME_MAX;
    if (strnlen(text, cap + 1) > cap)
        return ARCH_ERR_TOO_LONG;
    // No line of the file can carry a line end (a file read never gives one).
    if (!rvi::params::value_can_be_written(text))
        return ARCH_ERR_VALUE;
    if (rvi::compconf::arch_is_self(text)) {
        aq_fprintf_inner(stderr, "archive_dest can not be self instance!\n");
        return ARCH_ERR_SELF;
    }
    if (arch_cfg_find_by_dest_low_without_enter(record, text) != nullptr)
        return ARCH_ERR_DEST_USED;
    if (is_path_type(type) && is_valid_pathname(text, 0) == 0) {
        aq_fprintf_inner(stderr, "%s arch dest path %s Invalid!\n",
                         type == ARCH_TYPE_LOCAL ? "Local" : "Remote", text);
        return ARCH_ERR_PATH;
    }
    return 0;
}

// Takes no lock even for the process-wide record, so the caller has to hold it for as long as the
// returned pointer is used.
arch_cfg* arch_cfg_find_by_dest_low_without_enter(arch_cfg_sys_t* record, const char* text)
{
    if (text == nullptr)
        return nullptr;
    const arch_cfg_sys_t* sys = record != nullptr ? record : &arch_cfg_sys;
    for (arch_cfg* a = sys->head; a != nullptr; a = a->next) {
        if (rvi::compconf::arch_uses_text(a, text))
            return a;
    }
    return nullptr;
}

// NONE doubles as the answer for a null or unknown name, and apply_text turns it into an error.
uint16_t arch_cfg_get_arch_type_by_name(const char* name)
{
    if (name == nullptr)
        return ARCH_TYPE_NONE;
    for (const TypeName& t : kTypeNames) {
        if (utl_ascii_casecmp(name, t.name) == 0)
            return t.type;
    }
    return ARCH_TYPE_NONE;
}

// Never returns null: a number beyond the table gives "NONE". The text is static and must not be
// freed.
const char* arch_cfg_get_arch_name_by_type(uint16_t type)
{
    return type <= ARCH_TYPE_MAX ? kWrittenNames[type] : "NONE";
}

} // extern "C"
