/* Validation of changes: a consensus peer being added, a consensus destination named by a
 * host, an existing destination changed by an archive statement, the standby check, and
 * the check that every other node of the shared cluster has a REMOTE destination here. */
#include "compconf/arch_cfg.h"
#include "util/ascii.h"

#include "cluster/vav3_sys.h"
#include "compconf/arch_cfg_internal.h"
#include "compconf/timer_cfg.h"
#include "errlog/elog.h"
#include "msgtab/errtab.h"
#include "params/ini_mail.h"
#include "params/ini_page.h"
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "util/aq_print.h"
#include "util/str.h"
#include "params/ini_line.h"
#include "params/ini_other.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

namespace {

using rvi::compconf::copy_bounded;

// Returned when a change to a destination needs the mail system, but mail is off or has no entry
// for the old destination's site.
constexpr int32_t kNoMail = -9501;
// Returned by the consensus destination check when no configured destination carries the given
// name.
constexpr int32_t kNotFound = -953;
// Returned, with the node's number in the message, when another node of the group has no REMOTE
// destination here.
constexpr int32_t kOtherNode = -8219;

/* The mail site named by an old destination: its REMOTE instance, else its text. */
bool old_site_known(const arch_cfg* old)
{
    // A REMOTE record keeps its instance name in timer_or_inst_name and a directory in dest_text,
    // so looking up dest_text would never match a mail entry for that type.
    const char* name = old->type == ARCH_TYPE_REMOTE ? old->timer_or_inst_name : old->dest_text;
    return mal_cfg_get_by_inst_name(name) != nullptr;
}

/* The mail check of a change into an instance-sending type. */
int32_t mail_check_for(const arch_cfg* old, uint16_t type)
{
    // With archiving switched off no mail entry is demanded, so the change can be prepared before
    // mail is configured.
    if (!rvi::compconf::arch_param_on(INI_P_ARCH_INI))
        return 0;
    // An old REMOTE record is tested here because its instance name sits in another field. The
    // other types go through arch_cfg_inst_check_in_mal with the target type.
    if (old->type == ARCH_TYPE_REMOTE)
        return rvi::compconf::arch_param_on(INI_P_MAL_INI) && old_site_known(old) ? 0 : kNoMail;
    return arch_cfg_inst_check_in_mal(old, type);
}

// REALTIME and TIMELY exclude each other, so a change into one is refused while a destination of
// the other would remain. The result is 0 or a negative code, and nothing is modified.
int32_t modify_to_realtime_or_timely(const arch_cfg* old, uint16_t target)
{
    // The record being changed may itself be the one of the other type. With a single TIMELY
    // destination turned into REALTIME, others is 1 and the change passes; with two, one would
    // stay behind and the result is -846.
    const uint16_t other = target == ARCH_TYPE_REALTIME ? ARCH_TYPE_TIMELY : ARCH_TYPE_REALTIME;
    const int32_t others = arch_cfg_get_cnt_by_type(other);
    if ((old->type != other && others > 0) || (old->type == other && others > 1))
        return -846;
    // The limit of 8 counts only when the type really changes, since a record already of the
    // target type is part of the count. Editing one of eight REALTIME destinations passes, while
    // turning another record into a ninth gives -814.
    if (old->type != target && arch_cfg_get_cnt_by_type(target) >= 8)
        return target == ARCH_TYPE_REALTIME ? -814 : -845;
    return mail_check_for(old, target);
}

// The incoming buffer is both input and output: the caller passes neu's timer_or_inst_name, so a
// directory filled in here lands in the new record. The LOCAL branch does not read it.
int32_t modify_to_local_or_remote(const arch_cfg* neu, const arch_cfg* old, char* incoming)
{
    if (neu->type == ARCH_TYPE_LOCAL) {
        if (old->type != ARCH_TYPE_LOCAL && arch_cfg_get_cnt_by_type(ARCH_TYPE_LOCAL) >= 8)
            return -812;
        // Both LOCAL and REMOTE describe a single place, so a record that lists several instances
        // cannot be turned into either.
        if (old->inst_count > 1)
            return -963;
    } else {
        if (old->type != ARCH_TYPE_REMOTE && arch_cfg_get_cnt_by_type(ARCH_TYPE_REMOTE) >= 8)
            return -847;
        if (old->inst_count > 1)
            return -963;
        // A statement that leaves the directory out keeps the old one, but only if the old record
        // was REMOTE. For the other types dest_text is not an incoming directory, so the next test
        // refuses the change with -964.
        if (old->type == ARCH_TYPE_REMOTE && incoming[0] == '\0')
            copy_bounded(incoming, old->dest_text, ARCH_DEST_MAX);
        if (incoming[0] == '\0')
            return -964;
        // With archiving on, the sending instance must be reachable by mail, so both the mail
        // parameter and a mail entry for the old site are required.
        if (rvi::compconf::arch_param_on(INI_P_ARCH_INI) &&
            (!rvi::compconf::arch_param_on(INI_P_MAL_INI) || !old_site_known(old)))
            return kNoMail;
        // While local_share is 1 the directory may not change. The comparison comes after the
        // fill-in above, so a REMOTE record whose statement omits the directory compares equal and
        // passes.
        if (arch_cfg_sys.local_share == 1 && strcmp(incoming, old->dest_text) != 0)
            return -972;
    }
    // The space and file size limits hold for LOCAL and REMOTE alike, which is why they follow the
    // branches.
    if (!rvi::compconf::arch_space_limit_ok(neu->space_limit))
        return -956;
    // Both ends are allowed: 64 and 2048 pass, 63 and 2049 give -950.
    if (neu->file_size < 64 || neu->file_size > 2048)
        return -950;
    return 0;
}

// Checks the limit first, then the single-instance rule, then mail. Only the old record is needed,
// because nothing of the new one is tested for SYNC.
int32_t modify_to_sync(const arch_cfg* old)
{
    if (old->type != ARCH_TYPE_SYNC && arch_cfg_get_cnt_by_type(ARCH_TYPE_SYNC) >= 8)
        return -977;
    if (old->inst_count > 1)
        return -963;
    if (rvi::compconf::arch_param_on(INI_P_ARCH_INI) &&
        (!rvi::compconf::arch_param_on(INI_P_MAL_INI) || !old_site_known(old)))
        return kNoMail;
    return 0;
}

// Unlike the SYNC check, this one may write to neu: a missing timer name is taken over from the
// old record.
int32_t modify_to_async(arch_cfg* neu, const arch_cfg* old)
{
    if (old->type != ARCH_TYPE_ASYNC && arch_cfg_get_cnt_by_type(ARCH_TYPE_ASYNC) >= 8)
        return -813;
    int32_t rc = mail_check_for(old, ARCH_TYPE_ASYNC);
    if (rc < 0)
        return rc;
    // The field is shared: in a REMOTE record it holds an instance name, not a timer, so it is not
    // inherited from one. A change from REMOTE must therefore name its timer or ends with -955.
    if (neu->timer_or_inst_name[0] == '\0') {
        if (old->type != ARCH_TYPE_REMOTE)
            copy_bounded(neu->timer_or_inst_name, old->timer_or_inst_name, ARCH_DEST_MAX);
        if (neu->timer_or_inst_name[0] == '\0') {
            aq_fprintf_inner(stderr, "Archive type is ASYNC, but not configured timer.\n");
            return -955;
        }
    }
    // A name alone is not enough; the timer must already exist in the timer configuration.
    return ntimer_cfg_find_by_name(neu->timer_or_inst_name) != nullptr ? 0 : ARCH_ERR_TIMER;
}

// Reports a bad value on stderr and in the log, because either may be the only one watched. The
// second argument is the key name as it is spelled in the file.
void subscribe_fail(const char* name, const char* what)
{
    aq_fprintf_inner(stderr, "Archive [%s] is SUBSCRIBE type, but %s is not valid value in zvarch.ini.\n",
                     name, what);
    elog_report_ex(ELOG_ERROR, "Archive [%s] is SUBSCRIBE type, but %s is not valid value in zvarch.ini.\n",
                   name, what);
}

// Merges the statement with the old record and then checks the result. The flags tell which values
// the statement gave, and text is trimmed in place.
int32_t modify_to_subscribe(exec_env* env, arch_cfg* neu, const arch_cfg* old, uint16_t flags, char* text)
{
    // Only one SUBSCRIBE destination may exist. A record that already has this type is that one,
    // so it is exempt.
    if (old->type != ARCH_TYPE_SUBSCRIBE && arch_cfg_find_subscribe_without_enter() != nullptr)
        return -858;
    char* trimmed = text;
    utl_trim_lr_space(&trimmed);
    // The trimmed text starts inside the same buffer, so the regions overlap and memmove is
    // needed. The extra byte carries the terminator along.
    if (trimmed != text)
        memmove(text, trimmed, strlen(trimmed) + 1);
    if (text[0] == '\0')
        copy_bounded(text, old->dest_text, ARCH_DEST_MAX);
    int32_t rc = arch_cfg_check_subscb_dest(env, text);
    if (rc < 0)
        return rc;
    if (neu->timer_or_inst_name[0] == '\0')
        copy_bounded(neu->timer_or_inst_name, old->timer_or_inst_name, ARCH_DEST_MAX);
    if (ntimer_cfg_find_by_name(neu->timer_or_inst_name) == nullptr)
        return ARCH_ERR_TIMER;
    // The flag decides, not the value, because 0 is a delay a statement may legitimately give.
    // Values not named are inherited before the range checks, so those judge the record as it will
    // be stored.
    if ((flags & ARCH_CHG_SEND_DELAY) == 0)
        neu->send_delay = old->send_delay;
    if ((flags & ARCH_CHG_SUBSCRIBE_MODE) == 0)
        neu->subscribe_mode = old->subscribe_mode;
    if ((flags & ARCH_CHG_THRESHOLD) == 0)
        neu->threshold_per_second = old->threshold_per_second;
    // The limits are inclusive: a delay of 1440 and a threshold of 1024 pass, and the mode must be
    // 1, 2 or 3.
    if (neu->send_delay > 1440) {
        subscribe_fail(old->name, "ARCH_SEND_DELAY");
        return -971;
    }
    if (neu->subscribe_mode < 1 || neu->subscribe_mode > 3) {
        subscribe_fail(old->name, "ARCH_SUBSCRIBE_MODE");
        return ARCH_ERR_VALUE;
    }
    if (neu->threshold_per_second > 1024) {
        subscribe_fail(old->name, "ARCH_THRESHOLD_PER_SECOND");
        return ARCH_ERR_VALUE;
    }
    return 0;
}

/* A registry lookup that failed: its code, with its text and no argument. */
int32_t registry_failed(int32_t rc, int32_t lang, int32_t* code, char* msg)
{
    *code = rc;
    zverr_get_err_desc_with_langage(rc, lang, nullptr, msg, 0);
    return rc;
}

/* One list of the database group (its working or its failed EPs, as VAV sequence numbers): the
 * instance of every EP but this one must be a REMOTE destination here. */
int32_t check_ep_list(const uint8_t* vav_arr, uint8_t n, const uint8_t* map16, uint16_t self_ep, int32_t lang,
                      int32_t* code, char* msg)
{
    // The count comes from the registry, so it is also capped at VAV_MAX_EPS, the size of the
    // caller's arrays.
    for (uint8_t k = 0; k < n && k < VAV_MAX_EPS; k++) {
        // Two numberings are in play. The EP number, translated through map16, is compared with
        // self_ep and shown in the message, while the information lookup below takes the VAV
        // number.
        const uint8_t ep_no = vav3_dll_get_ep_seqno_by_vav_seqno(vav_arr[k], map16);
        if (ep_no == self_ep)
            continue;
        vav_ep_info ep;
        int32_t rc = vav3_dll_get_ep_info_by_type(VAV_GRP_TYPE_DB, vav_arr[k], &ep);
        if (rc != 0)
            return registry_failed(rc, lang, code, msg);
        // The first node without a REMOTE destination ends the check, so one message names one
        // node even if several are missing.
        if (arch_cfg_find_remote_by_inst_name(ep.ep_name) != nullptr)
            continue;
        *code = kOtherNode;
        zverr_get_err_desc_with_langage(kOtherNode, lang, nullptr, msg, 1, static_cast<int32_t>(ep_no));
        return kOtherNode;
    }
    return 0;
}

} // namespace

extern "C" {

// Checks a new consensus peer against this instance and against each configured destination.
// Nothing is changed; 0 means it may be added, and most refusals are logged.
int32_t arch_cfg_validate_raft_info(const char* name, const char* dest, const char* ip, uint16_t port,
                                    uint16_t dest_id)
{
    if (strlen(dest) > ARCH_NAME_MAX) {
        elog_report_ex(ELOG_ERROR, "Add learner failed, arch_dest[%s] is too long.\n", dest);
        return ARCH_ERR_TOO_LONG;
    }
    // The destination names its section: a name the header reader would not give back
    // (brackets, line ends, blanks at an end) or an IP with a line end makes the file
    // unreadable once written.
    if (!rvi::params::section_name_reads_back(name, INI_OTHER_SECTION_MAX) ||
        !rvi::params::value_can_be_written(dest) || !rvi::params::value_can_be_written(ip)) {
        elog_report_ex(ELOG_ERROR, "Add learner failed, arch_dest[%s] or its IP cannot be written.\n", dest);
        return ARCH_ERR_VALUE;
    }
    if (rvi::compconf::arch_is_self(dest)) {
        elog_report_ex(ELOG_ERROR, "Add learner failed, arch_dest[%s] can not be self instance.\n", dest);
        return ARCH_ERR_SELF;
    }
    const arch_cfg_sys_t* s = &arch_cfg_sys;
    // This instance's own address and id live in arch_cfg_sys and not in a list record, so they
    // are compared before the loop.
    if (utl_ascii_casecmp(ip, s->xmal_ip) == 0 && port == s->xmal_port) {
        elog_report_ex(
            ELOG_ERROR,
            "Add learner[%s] failed, has same ARCH_DEST_IP(%s) and ARCH_DEST_PORT(%d) in zvarch.ini\n", name,
            ip, port);
        return ARCH_ERR_VALUE;
    }
    if (dest_id == s->raft_self_id) {
        elog_report_ex(ELOG_ERROR, "Add learner[%s] failed, has same ARCH_DEST_ID(%d) in zvarch.ini\n", name,
                       dest_id);
        return ARCH_ERR_VALUE;
    }
    // The name is compared before the type is looked at, since section names must be unique even
    // against LOCAL destinations. The address and id tests apply to consensus records only.
    for (const arch_cfg* a = s->head; a != nullptr; a = a->next) {
        if (utl_ascii_casecmp(a->name, name) == 0) {
            elog_report_ex(ELOG_ERROR, "Add learner[%s] failed, has same subname(%s) in zvarch.ini\n", name,
                           a->name);
            return ARCH_ERR_REPEATED;
        }
        if (a->type == ARCH_TYPE_LOCAL)
            continue;
        // Consensus destinations can share the configuration with LOCAL ones only, so any other
        // type refuses the addition.
        if (a->type != ARCH_TYPE_RAFT && a->type != ARCH_TYPE_LEARNER)
            return ARCH_ERR_VALUE;
        if (utl_ascii_casecmp(a->dest_text, dest) == 0) {
            elog_report_ex(ELOG_ERROR, "Add learner[%s] failed, has same ARCH_DEST(%s) in zvarch.ini\n", name,
                           dest);
            return ARCH_ERR_DEST_USED;
        }
        // Address and port must both match to collide, so two peers on one host with different
        // ports are accepted.
        if (utl_ascii_casecmp(a->dest_ip, ip) == 0 && a->dest_port == port) {
            elog_report_ex(
                ELOG_ERROR,
                "Add learner[%s] failed, has same ARCH_DEST_IP(%s) and ARCH_DEST_PORT(%d) in zvarch.ini\n",
                name, ip, port);
            return ARCH_ERR_VALUE;
        }
        if (a->dest_id == dest_id) {
            elog_report_ex(ELOG_ERROR, "Add learner[%s] failed, has same ARCH_DEST_ID(%d) in zvarch.ini\n",
                           name, dest_id);
            return ARCH_ERR_VALUE;
        }
    }
    return 0;
}

// A type of 0 means that either RAFT or LEARNER will do; any other value demands exactly that
// type.
int32_t arch_cfg_check_raft_dest_validate(const char* dest, uint16_t type)
{
    static const char mismatch[] =
        "arch_cfg_check_raft_dest_validate, arch[%s]'s type[%s] mismatch, code:%d!";
    if (strlen(dest) > ARCH_NAME_MAX) {
        elog_report_ex(ELOG_ERROR, "arch_cfg_check_raft_dest_validate, check dest[%s] too long, code:%d!",
                       dest, -3872);
        return -3872;
    }
    // This instance is accepted without a list lookup, unless it is asked for as a LEARNER.
    if (rvi::compconf::arch_is_self(dest)) {
        if (type != ARCH_TYPE_LEARNER)
            return 0;
        elog_report_ex(ELOG_ERROR, mismatch, dest, "LEARNER", -3874);
        return -3874;
    }
    const arch_cfg* a = arch_cfg_find_by_dest_low(dest);
    if (a == nullptr) {
        elog_report_ex(ELOG_ERROR, "arch_cfg_check_raft_dest_validate, arch_dest[%s] not exist, code:%d!",
                       dest, kNotFound);
        return kNotFound;
    }
    if (type != 0) {
        if (a->type == type)
            return 0;
        // The code depends on what was asked for: a RAFT destination checked as LEARNER gives
        // -3873, a LEARNER checked as RAFT gives -3874.
        int32_t code = type == ARCH_TYPE_LEARNER ? -3873 : -3874;
        elog_report_ex(ELOG_ERROR, mismatch, a->name, arch_cfg_get_arch_name_by_type(a->type), code);
        return code;
    }
    if (a->type == ARCH_TYPE_RAFT || a->type == ARCH_TYPE_LEARNER)
        return 0;
    elog_report_ex(ELOG_ERROR,
                   "arch_cfg_check_raft_dest_validate, arch[%s]'s arch_type[%s] is invalid, code:%d!",
                   a->name, arch_cfg_get_arch_name_by_type(a->type), -3875);
    return -3875;
}

// Gathers the group's working and failed nodes and passes both lists to check_ep_list. The code
// and msg outputs are written only on failure.
int32_t arch_cfg_remote_all_other_ep_check(int32_t lang, int32_t* code, char* msg)
{
    // A single node has no others to archive from, so nothing is checked, and the same holds when
    // INI_P_DFS_INI is 1.
    if ((ini_get_value(nullptr, INI_P_QSC_NODE) & 0xFFFF) <= 1 || ini_get_value(nullptr, INI_P_DFS_INI) == 1)
        return 0;
    uint16_t self_ep = 0;
    uint16_t group = 0;
    int32_t rc =
        vav3_dll_get_group_seq_by_type(VAV_GRP_TYPE_DB, ini_get_instance_name(), nullptr, &self_ep, &group);
    if (rc != 0)
        return registry_failed(rc, lang, code, msg);
    uint8_t n = 0;
    uint8_t eps[VAV_MAX_EPS];
    uint8_t map16[VAV_MAX_EPS];
    rc = vav3_dll_group_get_ok_ep_arr(group, &n, eps, map16);
    if (rc != 0)
        return registry_failed(rc, lang, code, msg);
    // This list must be checked before the next query, which reuses n, eps and map16 for the
    // failed nodes. A failed node still needs its REMOTE destination.
    rc = check_ep_list(eps, n, map16, self_ep, lang, code, msg);
    if (rc != 0)
        return rc;
    rc = vav3_dll_group_get_err_ep_arr(group, &n, eps, map16);
    if (rc != 0)
        return registry_failed(rc, lang, code, msg);
    return check_ep_list(eps, n, map16, self_ep, lang, code, msg);
}

// Entry point for a changed destination: tests the failover rules common to all types, then hands
// over to the check of the new type. Missing fields of neu may be filled in from old on the way.
int32_t arch_cfg_validate_for_modify(exec_env* env, arch_cfg* neu, const arch_cfg* old, uint16_t flags,
                                     char* text)
{
    if (neu == nullptr || old == nullptr)
        return 0;
    // True only if ARCH_CHG_OTHER is all that the high byte of flags holds. The failover rules
    // then look at the type and wait_apply of the new record, otherwise at those of the old one.
    const bool only_other = (flags & 0xFF00) == ARCH_CHG_OTHER;
    const uint16_t type = only_other ? neu->type : old->type;
    const uint32_t wait = only_other ? neu->wait_apply : old->wait_apply;
    // Failover is a setting of REALTIME and TIMELY destinations only.
    if ((flags & ARCH_CHG_FAILOVER) != 0 && type != ARCH_TYPE_REALTIME && type != ARCH_TYPE_TIMELY)
        return ARCH_ERR_KEY;
    // A failover of 1 and a wait_apply of 1 exclude each other.
    if (__atomic_load_n(&neu->failover, __ATOMIC_RELAXED) == 1 && wait == 1)
        return -982;
    switch (neu->type) {
    case ARCH_TYPE_LOCAL:
    case ARCH_TYPE_REMOTE:
        return modify_to_local_or_remote(neu, old, neu->timer_or_inst_name);
    case ARCH_TYPE_REALTIME:
    case ARCH_TYPE_TIMELY:
        return modify_to_realtime_or_timely(old, neu->type);
    case ARCH_TYPE_SYNC:
        return modify_to_sync(old);
    case ARCH_TYPE_ASYNC:
        return modify_to_async(neu, old);
    case ARCH_TYPE_SUBSCRIBE: {
        char empty[1] = "";
        return modify_to_subscribe(env, neu, old, flags, text != nullptr ? text : empty);
    }
    default:
        return ARCH_ERR_TYPE;
    }
}

// In mode 2 a SYNC destination is allowed only beside a REALTIME or TIMELY one. One SYNC and no
// others is refused; one SYNC with one TIMELY passes.
int32_t arch_cfg_sys_check_low(int32_t mode)
{
    const int32_t sync = arch_cfg_get_cnt_by_type(ARCH_TYPE_SYNC);
    const int32_t others =
        arch_cfg_get_cnt_by_type(ARCH_TYPE_REALTIME) + arch_cfg_get_cnt_by_type(ARCH_TYPE_TIMELY);
    if (mode == 2 && sync > 0 && others == 0) {
        aq_fprintf_inner(stderr, "Can not configure sync arch on SYNC or ASYNC standby database\n");
        elog_report_ex(ELOG_ERROR, "Can not configure sync arch on SYNC or ASYNC standby database\n");
        return ARCH_ERR_TYPE;
    }
    return 0;
}

} // extern "C"
