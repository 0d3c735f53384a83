/* Run-time changes of the consensus (RAFT and LEARNER) destinations and settings, and the
 * configuration-change flags.  The membership changes alter the record at once and leave
 * the new file text in the caller's buffer; the host writes it when the cluster agrees. */
#include "compconf/arch_cfg.h"
#include "util/ascii.h"

#include "compconf/arch_cfg_internal.h"
#include "errlog/elog.h"
#include "os/atomic.h"
#include "params/ini_line.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

namespace {

using rvi::compconf::copy_bounded;

// The limit is tested with >= before a new one is linked, so the ninth LEARNER is accepted and the
// tenth refused. check_learner_and_subscribe applies the same limit of nine to the whole
// configuration.
constexpr int32_t kLearnerMax = 9;
// Counts the RAFT destinations, that is the peers; this instance has no destination of its own and
// comes on top.
constexpr int32_t kRaftMax = 8;
constexpr int32_t kErrIp = -2158;
// Lies just above the low eight bits, in which bit n belongs to seqno n. So 0x100 alone is a
// change under ARCH_CHANGING_ALL, while 0x104 is a change held by seqno 2.
constexpr uint16_t kChangeBit = 0x100;

// The caller holds the lock. Both type and name must match, so asking for a LEARNER does not
// return a RAFT destination of the same name.
arch_cfg* find_typed(const char* name, uint16_t type)
{
    for (arch_cfg* a = arch_cfg_sys.head; a != nullptr; a = a->next) {
        if (a->type == type && utl_ascii_casecmp(a->dest_text, name) == 0)
            return a;
    }
    return nullptr;
}

// The names form one flat array of n slots of ARCH_NAME_MAX + 1 bytes, so slot i starts at i *
// (ARCH_NAME_MAX + 1). Each slot must hold a terminated text.
bool named(uint32_t n, const char* names, const char* text)
{
    for (uint32_t i = 0; i < n; i++) {
        if (utl_ascii_casecmp(names + static_cast<size_t>(i) * (ARCH_NAME_MAX + 1), text) == 0)
            return true;
    }
    return false;
}

/* The consensus settings, saved so that a refused update leaves them as they were. */
struct RaftSettings {
    uint32_t hb;
    // Signed because the interlocked functions work on a signed value; the unsigned interval is
    // cast on its way in and out.
    int32_t vote;
    uint32_t xmal_hb;
    // Must be as large as the field in the global record: take and put copy whole arrays, each
    // using the size of its own destination.
    char xmal_ip[ARCH_IP_MAX + 2];
    uint16_t xmal_port;
    uint32_t self_id;
    uint16_t center;

    // Call it with the lock held, so that the saved values belong together.
    static RaftSettings take()
    {
        const arch_cfg_sys_t& s = arch_cfg_sys;
        RaftSettings r{s.raft_hb_interval, os_interlock_read(&arch_cfg_sys.raft_vote_interval),
                       s.xmal_hb_interval, {},
                       s.xmal_port,        s.raft_self_id,
                       s.self_center_id};
        memcpy(r.xmal_ip, s.xmal_ip, sizeof r.xmal_ip);
        return r;
    }
    // Writes back the set that take reads and touches nothing else in the record,
    // raft_pkg_interval included. The caller holds the lock.
    void put() const
    {
        arch_cfg_sys_t& s = arch_cfg_sys;
        s.raft_hb_interval = hb;
        // The vote interval is read elsewhere with os_interlock_read, so it is written with the
        // matching call instead of a plain store.
        os_interlock_write(&arch_cfg_sys.raft_vote_interval, vote);
        s.xmal_hb_interval = xmal_hb;
        memcpy(s.xmal_ip, xmal_ip, sizeof s.xmal_ip);
        s.xmal_port = xmal_port;
        s.raft_self_id = self_id;
        s.self_center_id = center;
    }
};

// The reset values are the ones check_consensus_settings treats as not configured, and they differ
// by field: 0 for the heartbeat and the port, ARCH_UNSET_U32 for xmal_hb_interval, ARCH_UNSET_U16
// for the own id. The callers hold the lock.
void clear_settings()
{
    arch_cfg_sys_t& s = arch_cfg_sys;
    s.raft_hb_interval = 0;
    os_interlock_write(&arch_cfg_sys.raft_vote_interval, 0);
    s.xmal_hb_interval = ARCH_UNSET_U32;
    s.xmal_ip[0] = '\0';
    s.xmal_port = 0;
    s.raft_self_id = ARCH_UNSET_U16;
    s.raft_pkg_interval = 0;
    s.self_center_id = 0;
}

} // namespace

extern "C" {

// Linking is the last step that changes the list, so a refusal at an earlier one leaves the list
// as it was. text may be null; otherwise it receives the whole file text including the new
// destination, and the file itself is not written here.
int32_t arch_cfg_add_learner_or_raft(const char* dest, const char* ip, uint16_t port, uint16_t dest_id,
                                     uint16_t center_id, uint16_t type, arch_cfg** out, char* text)
{
    // Both outputs are cleared before the first possible return, so they are defined after a
    // refusal too.
    if (out != nullptr)
        *out = nullptr;
    if (text != nullptr)
        text[0] = '\0';
    if (dest == nullptr || ip == nullptr)
        return ARCH_ERR_DEST;
    arch_cfg_sys_enter();
    int32_t rc = 0;
    arch_cfg* a = nullptr;
    // Counted under the same hold of the lock as the link below. Otherwise two callers could both
    // see one free place and exceed the limit together.
    if (type == ARCH_TYPE_LEARNER && arch_cfg_get_cnt_by_type(ARCH_TYPE_LEARNER) >= kLearnerMax) {
        elog_report_ex(
            ELOG_ERROR,
            "Add learner failed, the number of Learner archive is over %d, please check zvarch.ini "
            "configuration!",
            kLearnerMax);
        rc = -853;
    } else if (type == ARCH_TYPE_RAFT && arch_cfg_get_cnt_by_type(ARCH_TYPE_RAFT) >= kRaftMax) {
        elog_report_ex(
            ELOG_ERROR,
            "Add RAFT failed, the number of raft archive is over %d, please check zvarch.ini configuration!",
            kRaftMax);
        rc = -850;
    }
    char name[ARCH_NAME_MAX + 1];
    if (rc == 0) {
        // The archive name is derived from the destination: NODE2 becomes ARCHIVE_NODE2. snprintf
        // cuts it to the size of the buffer.
        snprintf(name, sizeof name, "ARCHIVE_%s", dest);
        rc = arch_cfg_validate_raft_info(name, dest, ip, port, dest_id);
    }
    if (rc == 0) {
        a = static_cast<arch_cfg*>(malloc(sizeof(arch_cfg)));
        if (a == nullptr) {
            elog_report_ex(ELOG_ERROR, "Add learner failed, out of memory!");
            rc = ARCH_ERR_MEMORY;
        } else if (strlen(ip) > ARCH_IP_MAX) {
            elog_report_ex(ELOG_ERROR, "IP length invalid!");
            rc = kErrIp;
        }
    }
    if (rc == 0) {
        arch_init(a, name);
        a->type = type;
        copy_bounded(a->dest_text, dest, ARCH_DEST_MAX);
        copy_bounded(a->dest_ip, ip, ARCH_IP_MAX);
        a->dest_port = port;
        a->dest_id = dest_id;
        a->center_id = center_id;
        // Both flags can be 0 because the RAFT and LEARNER checks use neither the timer nor the
        // directory probe. What is tested is the name, the address, the id (at most 31) and
        // center_id (at most 18).
        rc = arch_cfg_validate(a, 0, 0);
    }
    if (rc < 0) {
        // The pointer is still null if the refusal came before the allocation, and free accepts
        // null.
        free(a);
        arch_cfg_sys_exit();
        return rc;
    }
    // From here on the node belongs to the list, so the pointer returned in *out must not be freed
    // by the caller.
    rvi::compconf::arch_link_tail(&arch_cfg_sys, a);
    // Written while the lock is still held, so the text shows the list just as this change left
    // it.
    if (text != nullptr)
        arch_cfg_sys_write_to_rec(text);
    arch_cfg_sys_exit();
    if (out != nullptr)
        *out = a;
    return 0;
}

// Turns the named LEARNER destinations into RAFT ones and reports their ids. out_ids is touched
// only if out_count is given, and then needs room for n ids. A name that is not on the list ends
// the run with ARCH_ERR_NOT_FOUND, and text stays empty.
int32_t arch_cfg_change_learner_to_raft(uint32_t n, const char* names, char* text, uint32_t* out_count,
                                        uint16_t* out_ids)
{
    text[0] = '\0';
    if (out_count != nullptr)
        *out_count = 0;
    arch_cfg_sys_enter();
    for (uint32_t i = 0; i < n; i++) {
        const char* name = names + static_cast<size_t>(i) * (ARCH_NAME_MAX + 1);
        // This instance has no destination on the list, so its own move from learner to member is
        // just a matter of the flag.
        if (rvi::compconf::arch_is_self(name) && os_interlock_read(&arch_cfg_sys.raft_learner) == 1) {
            os_interlock_write(&arch_cfg_sys.raft_learner, 0);
            elog_report_ex(ELOG_INFO, "arch_cfg_change_learner_to_raft, set raft_learner to FALSE.");
            continue;
        }
        arch_cfg* a = nullptr;
        // The search ignores the type on purpose of the test below: a destination that is already
        // RAFT is found, left alone and yields no id, so it does not count as an error.
        for (arch_cfg* p = arch_cfg_sys.head; p != nullptr && a == nullptr; p = p->next) {
            if (utl_ascii_casecmp(p->dest_text, name) == 0)
                a = p;
        }
        if (a == nullptr) {
            arch_cfg_sys_exit();
            elog_report_ex(ELOG_ERROR,
                           "arch_cfg_change_learner_to_raft, new node[%s] not found in arch cfg sys.", name);
            return ARCH_ERR_NOT_FOUND;
        }
        if (a->type == ARCH_TYPE_LEARNER) {
            a->type = ARCH_TYPE_RAFT;
            elog_report_ex(ELOG_INFO,
                           "arch_cfg_change_learner_to_raft, set dest[%s]'s arch_type from LEARNER to RAFT.",
                           name);
            if (out_count != nullptr)
                out_ids[(*out_count)++] = a->dest_id;
        }
    }
    arch_cfg_sys_write_to_rec(text);
    arch_cfg_sys_exit();
    return 0;
}

// Keeps the RAFT destinations named in the array and removes the other RAFT ones. LEARNER
// destinations stay even if they are not named, and names without a destination are not added.
// With three names raft_count becomes 2.
int32_t arch_cfg_change_to_new(uint32_t n, const char* names, char* text)
{
    text[0] = '\0';
    arch_cfg_sys_enter();
    arch_cfg* a = arch_cfg_sys.head;
    while (a != nullptr) {
        // The link is read first, because arch_remove takes the current node off the list.
        arch_cfg* next = a->next;
        if (a->type == ARCH_TYPE_RAFT && !named(n, names, a->dest_text)) {
            elog_report_ex(ELOG_INFO, "arch_cfg_change_to_new, delete arch dest[%s]", a->dest_text);
            rvi::compconf::arch_remove(a);
        }
        a = next;
    }
    arch_cfg_sys_write_to_rec(text);
    // The names include this instance.
    os_interlock_write(&arch_cfg_sys.raft_count, n > 0 ? static_cast<int32_t>(n - 1) : 0);
    arch_cfg_sys_exit();
    return 0;
}

// An unknown name is not an error: the result is 0 and text still receives the file text of the
// unchanged list.
int32_t arch_cfg_delete_learner(const char* name, char* text)
{
    arch_cfg_sys_enter();
    arch_cfg* a = find_typed(name, ARCH_TYPE_LEARNER);
    if (a != nullptr) {
        elog_report_ex(ELOG_INFO, "arch_cfg_delete_learner, delete arch dest[%s]", a->dest_text);
        rvi::compconf::arch_remove(a);
    }
    arch_cfg_sys_write_to_rec(text);
    arch_cfg_sys_exit();
    return 0;
}

// Unlike arch_cfg_delete_learner this produces no file text. It does not write raft_count itself;
// arch_cfg_set_raft_cnt recounts it from the list.
int32_t arch_cfg_delete_raft(const char* name)
{
    arch_cfg_sys_enter();
    arch_cfg* a = find_typed(name, ARCH_TYPE_RAFT);
    if (a != nullptr) {
        elog_report_ex(ELOG_INFO, "arch_cfg_delete_raft, delete arch dest[%s]", a->dest_text);
        rvi::compconf::arch_remove(a);
    }
    arch_cfg_sys_exit();
    return 0;
}

// Resets the settings in memory only. The RAFT and LEARNER destinations, raft_count and the file
// are left alone; arch_delete_raft_info deals with those as well.
int32_t arch_cfg_sys_delete_raft_info(void)
{
    arch_cfg_sys_enter();
    clear_settings();
    arch_cfg_sys_exit();
    return 0;
}

int32_t arch_delete_raft_info(void)
{
    arch_cfg_sys_enter();
    os_interlock_write(&arch_cfg_sys.raft_count, 0);
    arch_cfg* a = arch_cfg_sys.head;
    while (a != nullptr) {
        arch_cfg* next = a->next;
        if (a->type == ARCH_TYPE_RAFT || a->type == ARCH_TYPE_LEARNER)
            rvi::compconf::arch_remove(a);
        a = next;
    }
    // The settings are reset before the file is written, so the new file holds neither the removed
    // destinations nor the old settings. A failed write is reported to the caller, but the changes
    // in memory remain.
    clear_settings();
    int32_t rc = arch_cfg_sys_write_to_file();
    arch_cfg_sys_exit();
    return rc;
}

// Brings the stored counter in line with the list. LEARNER destinations are not included, and
// neither is this instance, which matches the n - 1 in arch_cfg_change_to_new.
void arch_cfg_set_raft_cnt(void)
{
    arch_cfg_sys_enter();
    os_interlock_write(&arch_cfg_sys.raft_count, arch_cfg_get_cnt_by_type(ARCH_TYPE_RAFT));
    arch_cfg_sys_exit();
}

int32_t arch_cfg_sys_update_raft_info(uint32_t hb_interval, uint32_t vote_interval, uint32_t xmal_hb_interval,
                                      const char* xmal_ip, uint16_t xmal_port, uint32_t self_id,
                                      uint16_t self_center_id)
{
    // Refused as the reader refuses it (the record would hold one character more).
    if (xmal_ip != nullptr && (strlen(xmal_ip) > ARCH_IP_MAX || !rvi::params::value_can_be_written(xmal_ip)))
        return ARCH_ERR_VALUE;
    // The scope must live until the validation below is over, since arch_cfg_local_dest_check
    // looks up the prepared answers in it.
    rvi::compconf::ArchProbeScope probes;
    // Runs before the lock is taken: a directory that does not respond can cost 31 tries 100 ms
    // apart, and other threads would wait all that time.
    probes.probe_configured(0);
    arch_cfg_sys_enter();
    const RaftSettings old = RaftSettings::take();
    RaftSettings neu{
        hb_interval,   static_cast<int32_t>(vote_interval), xmal_hb_interval, {}, xmal_port, self_id,
        self_center_id};
    // A null address becomes an empty one. With RAFT destinations present,
    // check_consensus_settings refuses that unless is_qpc_bp_or_mp_or_bs is non-zero.
    copy_bounded(neu.xmal_ip, xmal_ip != nullptr ? xmal_ip : "", ARCH_IP_MAX);
    neu.put();
    // Checked with the new settings in place and under the same hold of the lock, so that
    // no other thread sees settings that fail; a refusal puts the old ones back.
    int32_t rc = rvi::compconf::arch_validate_locked(0, 0);
    if (rc < 0)
        old.put();
    arch_cfg_sys_exit();
    return rc < 0 ? rc : 0;
}

// Stores the value without comparing it. The rule that a value other than 0 is at least twice
// raft_hb_interval is applied by check_consensus_settings when the configuration is validated.
void arch_cfg_sys_set_raft_vote_interval(uint32_t vote_interval)
{
    arch_cfg_sys_enter();
    os_interlock_write(&arch_cfg_sys.raft_vote_interval, static_cast<int32_t>(vote_interval));
    arch_cfg_sys_exit();
}

// Changes address and port in memory only, either of this instance or of a RAFT or LEARNER peer.
// It takes no lock itself, so the caller must see to that. A name that matches nothing changes
// nothing and gives 0.
int32_t arch_cfg_update_raft_info(const char* name, const char* ip, uint16_t port)
{
    if (name == nullptr || ip == nullptr || !rvi::params::value_can_be_written(ip))
        return ARCH_ERR_VALUE;
    if (rvi::compconf::arch_is_self(name)) {
        // The reader's limit, not the record's room (one more): an IP it would refuse makes
        // the file unreadable at the next start once it is written.
        if (strlen(ip) > ARCH_IP_MAX)
            return ARCH_ERR_VALUE;
        copy_bounded(arch_cfg_sys.xmal_ip, ip, ARCH_IP_MAX);
        arch_cfg_sys.xmal_port = port;
        return 0;
    }
    for (arch_cfg* a = arch_cfg_sys.head; a != nullptr; a = a->next) {
        if ((a->type == ARCH_TYPE_RAFT || a->type == ARCH_TYPE_LEARNER) &&
            utl_ascii_casecmp(a->dest_text, name) == 0) {
            // Tested before the first of the two fields is written, so a refused address leaves
            // the old port in place as well.
            if (strlen(ip) > ARCH_IP_MAX)
                return ARCH_ERR_VALUE;
            copy_bounded(a->dest_ip, ip, ARCH_IP_MAX);
            a->dest_port = port;
            return 0;
        }
    }
    return 0;
}

// A change is held either by ARCH_CHANGING_ALL alone or by one or more of seqno 0 to 7 together.
// From 0, seqno 2 gives 0x104 and then seqno 0 gives 0x105; ARCH_CHANGING_ALL is refused at that
// point. From 0x100 a single seqno is refused, because the low byte is empty.
int32_t arch_set_cfg_changing(uint8_t seqno)
{
    arch_cfg_sys_enter();
    const uint16_t flags = arch_cfg_sys.cfg_changing;
    const bool busy = (flags & kChangeBit) != 0;
    const bool nodes = (flags & 0xFF) != 0;
    int32_t rc = 0;
    if (seqno == ARCH_CHANGING_ALL) {
        if (busy)
            rc = ARCH_ERR_CHANGING;
        else
            arch_cfg_sys.cfg_changing = kChangeBit;
    } else if (seqno < 8 && (!busy || nodes)) {
        arch_cfg_sys.cfg_changing = static_cast<uint16_t>(flags | kChangeBit | (1u << seqno));
    } else {
        rc = ARCH_ERR_CHANGING;
    }
    if (rc < 0)
        elog_report_ex(ELOG_INFO, "arch_set_cfg_changing failed, qsc_seqno:%d, arch_cfg_changing:%d", seqno,
                       flags);
    arch_cfg_sys_exit();
    return rc;
}

// Ends the change of one seqno, or of all with ARCH_CHANGING_ALL; another seqno of 8 or more does
// nothing.
void arch_reset_cfg_changing(uint8_t seqno)
{
    arch_cfg_sys_enter();
    if (seqno == ARCH_CHANGING_ALL) {
        arch_cfg_sys.cfg_changing = 0;
    } else if (seqno < 8) {
        uint16_t flags = static_cast<uint16_t>(arch_cfg_sys.cfg_changing & ~(1u << seqno));
        // The change bit goes together with the last seqno bit: 0x105 without seqno 2 is 0x101,
        // and without seqno 0 as well the value becomes 0, not 0x100, which would look like a
        // change under ARCH_CHANGING_ALL.
        arch_cfg_sys.cfg_changing = (flags & 0xFF) == 0 ? 0 : flags;
    }
    arch_cfg_sys_exit();
}

} // extern "C"
