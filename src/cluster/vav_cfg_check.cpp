/* Checks of a registry configuration before it is written onto a registry or after it was
 * read back: the settings, one group of each type, and the per-type rules of the EPs.
 * Messages go to the console; validation changes nothing but the EP arrays it rebuilds. */
#include "cluster/vav_cfg.h"
#include "util/ascii.h"

#include "cluster/vav_fmt.h"
#include "util/aq_print.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

namespace {

// Decides whether a configuration record is acceptable, working from the record down to single EPs
// and stopping at the first rule that fails. The settings and group counts come first, then the
// groups in list order, with the common group rules before those of the group's type. The group
// level answers 0 or -1 and the record level turns that into 1 or 0, so the two conventions must
// not be mixed. A DB group is judged against the CSS or ASM group of the same record, which limits
// its EP count and tells whether the EPs share a host. No lock is taken.
constexpr uint32_t kDcrvVersionFloor = 12288; // above it: DCRV disks, no per-EP load path

// Ignores ASCII case, so the hosts "Node1" and "node1" count as one machine. Two empty texts are
// equal as well, which the host comparisons below rely on.
bool same_text(const char* a, const char* b)
{
    return utl_ascii_casecmp(a, b) == 0;
}

// Accepts 1 to 32 bytes although the name fields hold 128, so a 33-byte name fits the record but
// is refused here.
bool name_len_ok(const char* name)
{
    size_t n = strlen(name);
    return n >= 1 && n <= VAV_CFG_NAME_LEN_MAX;
}

// n_ep is the stated count, n_ep_obj the number of objects in the list; n_ep 2 with three EP
// objects gives -1. The type checks run this first because they go on to use n_ep as the length of
// the list.
int32_t ep_count_matches(const vav_cfg_grp* grp)
{
    if (grp->n_ep != grp->n_ep_obj) {
        aq_fprintf_inner(stderr, "EP count in grp:[%s] is error\n", grp->grp_name);
        return -1;
    }
    return 0;
}

/* The CSS group stands for the machine layout when there is one, else the ASM group. */
struct Reference {
    const vav_cfg_grp* grp;
    // Names the type that set the EP limit in the message about too many EPs.
    const char* label;
};

/* 1 when the reference group puts its first two EPs on one host. */
bool single_host(const vav_cfg_grp* ref)
{
    if (ref->n_ep < 2)
        return false;
    // The EPs are looked up by vav_seqno, not by list position, and a missing 0 or 1 gives false.
    // Two empty hosts compare equal, so a CSS group without hosts counts as a single machine.
    const vav_cfg_ep* a = vav_cfg_find_by_vav_seqno(ref, 0);
    const vav_cfg_ep* b = vav_cfg_find_by_vav_seqno(ref, 1);
    return a != nullptr && b != nullptr && same_text(a->host, b->host);
}

// Compares an EP with those before it for sequence numbers and with those after it for ports. The
// caller must have matched n_ep with the list already.
int32_t db_ep_checks(const vav_cfg_grp* grp, bool single)
{
    for (const vav_cfg_ep* e = grp->ep_head; e != nullptr; e = e->next) {
        // Being below n_ep and unique forces the numbers to be exactly 0 to n_ep - 1: with n_ep 2
        // the EPs must carry 0 and 1, in either order.
        if (e->ep_seqno >= grp->n_ep) {
            aq_fprintf_inner(stderr, "EP_SEQNO:[%d] should be smaller than n_ep:[%d] in grp:[%s]\n",
                             e->ep_seqno, grp->n_ep, grp->grp_name);
            return -1;
        }
        for (const vav_cfg_ep* p = grp->ep_head; p != e; p = p->next) {
            if (p->ep_seqno == e->ep_seqno) {
                aq_fprintf_inner(stderr, "EP:[%s] has duplicate EP_SEQNO[%d] in grp[%s]\n", e->ep_name,
                                 e->ep_seqno, grp->grp_name);
                return -1;
            }
        }
        if (vav_port_is_valid(e->lsnr_port) == 0) {
            aq_fprintf_inner(stderr, "EP:[%s] VAV_EP_PORT:[%d] is invalid.\n", e->ep_name, e->lsnr_port);
            return -1;
        }
        // Host and VIP form a pair: both empty, or both set and different. The three tests refuse
        // a host alone, equal texts and a VIP alone.
        if (e->host[0] != '\0' && e->vip[0] == '\0') {
            aq_fprintf_inner(stderr, "EP:[%s] VAV_EP_HOST:[%s] configured but VAV_VIP not configured.\n",
                             e->ep_name, e->host);
            return -1;
        }
        if (e->host[0] != '\0' && same_text(e->host, e->vip)) {
            aq_fprintf_inner(stderr, "EP:[%s] VAV_EP_HOST:[%s] and VAV_VIP are same.\n", e->ep_name, e->host);
            return -1;
        }
        if (e->host[0] == '\0' && e->vip[0] != '\0') {
            aq_fprintf_inner(stderr, "EP:[%s] VAV_VIP:[%s] configured but VAV_EP_HOST not configured.\n",
                             e->ep_name, e->vip);
            return -1;
        }
        // Starting behind e visits a pair once; the pairs with earlier EPs were compared when
        // those were e.
        for (const vav_cfg_ep* l = e->next; l != nullptr; l = l->next) {
            // An EP without a host is taken to run on the machine of l when the reference group is
            // on one host. Two empty hosts already match as texts, so single matters when e has no
            // host and l has one.
            bool same_machine = same_text(e->host, l->host) || (e->host[0] == '\0' && single);
            if (!same_machine)
                continue;
            if (e->lsnr_port == l->lsnr_port) {
                aq_fprintf_inner(stderr, "VAV_EP_PORT of EP:[%s] and EP:[%s] are same.\n", e->ep_name,
                                 l->ep_name);
                return -1;
            }
            // A check_port of 0 is treated as not set, so two zeros do not clash.
            if (e->check_port != 0 && e->check_port == l->check_port) {
                aq_fprintf_inner(stderr, "VAV_CHECK_PORT of EP:[%s] and EP:[%s] are same.\n", e->ep_name,
                                 l->ep_name);
                return -1;
            }
        }
    }
    return 0;
}

// Compares the EPs of grp with those of the other DB groups in cfg. Names must differ whatever the
// host, while ports clash only on a shared machine.
int32_t db_cross_group_checks(const vav_cfg_rec* cfg, const vav_cfg_grp* grp, bool single)
{
    for (const vav_cfg_grp* o = cfg->grp_head; o != nullptr; o = o->next) {
        if (o == grp || o->grp_type != VAV_GRP_TYPE_DB)
            continue;
        for (const vav_cfg_ep* e = grp->ep_head; e != nullptr; e = e->next) {
            for (const vav_cfg_ep* f = o->ep_head; f != nullptr; f = f->next) {
                if (same_text(e->ep_name, f->ep_name)) {
                    aq_fprintf_inner(stderr, "Duplicate ep_name[%s] in grp[%s] && grp[%s]\n", e->ep_name,
                                     grp->grp_name, o->grp_name);
                    return -1;
                }
                // The ports are skipped only if the hosts differ and single is false; with single
                // set they are compared even where both hosts are filled in and differ.
                if (!same_text(e->host, f->host) && !single)
                    continue;
                if (e->lsnr_port == f->lsnr_port) {
                    aq_fprintf_inner(stderr, "Duplicate lsnr_port[%d] in grp[%s] && grp[%s]\n", e->lsnr_port,
                                     grp->grp_name, o->grp_name);
                    return -1;
                }
                if (e->check_port != 0 && e->check_port == f->check_port) {
                    aq_fprintf_inner(stderr, "Duplicate check_port[%d] in grp[%s] && grp[%s]\n",
                                     e->check_port, grp->grp_name, o->grp_name);
                    return -1;
                }
            }
        }
    }
    return 0;
}

} // namespace

extern "C" {

// Nothing but the EP count is asked of a CSS group; its hosts, ports and keys are not looked at.
int32_t vav_css_grp_validate(vav_cfg_grp* grp)
{
    return grp != nullptr ? ep_count_matches(grp) : -1;
}

// Tests the EPs one by one and then in pairs, so the pair loop sees only EPs that have a host, a
// valid port and a nonzero key.
int32_t vav_asm_grp_validate(vav_cfg_grp* grp, uint32_t version)
{
    if (grp == nullptr || ep_count_matches(grp) != 0)
        return -1;
    for (const vav_cfg_ep* e = grp->ep_head; e != nullptr; e = e->next) {
        // Holds the name of the first bad field for the shared message below; null means that the
        // EP passed.
        const char* bad = nullptr;
        // A text of one character is refused like an empty one. The load path is required up to
        // version 12288 and no longer from 12289 on; shm_size may run from 10 to 4000, both ends
        // included.
        if (strlen(e->host) < 2)
            bad = "VAV_EP_HOST";
        else if (vav_port_is_valid(e->lsnr_port) == 0)
            bad = "VAV_EP_PORT";
        else if (version <= kDcrvVersionFloor && strlen(e->asm_load_path) < 2)
            bad = "VAV_EP_ASM_LOAD_PATH";
        else if (e->shm_key == 0)
            bad = "VAV_EP_SHM_KEY";
        else if (e->shm_size < 10 || e->shm_size > 4000)
            bad = "VAV_EP_SHM_SIZE";
        if (bad != nullptr) {
            aq_fprintf_inner(stderr, "EP:[%s] %s configure error!\n", e->ep_name, bad);
            return -1;
        }
    }
    for (const vav_cfg_ep* a = grp->ep_head; a != nullptr; a = a->next) {
        for (const vav_cfg_ep* b = a->next; b != nullptr; b = b->next) {
            // Keys and ports are compared only within one host: two EPs with the same shm_key pass
            // on different hosts and fail on the same one. Both sequence numbers must differ
            // throughout the group.
            bool same_host = same_text(a->host, b->host);
            if (same_host && a->shm_key == b->shm_key) {
                aq_fprintf_inner(stderr,
                                 "SHM_KEY should not be same when multi asm instances on same machine!\n");
                return -1;
            }
            if (a->vav_seqno == b->vav_seqno) {
                aq_fprintf_inner(stderr, "VAV_SEQ should not be same between different site!\n");
                return -1;
            }
            if (a->ep_seqno == b->ep_seqno) {
                aq_fprintf_inner(stderr, "QSC_SEQ should not be same between different site!\n");
                return -1;
            }
            if (same_host && a->lsnr_port == b->lsnr_port) {
                aq_fprintf_inner(stderr,
                                 "both VAV_EP_PORT and VAV_EP_HOST of EP:[%s] and EP:[%s] are same.\n",
                                 a->ep_name, b->ep_name);
                return -1;
            }
        }
    }
    return 0;
}

// cfg supplies the reference group and the other DB groups to compare with. The ep_arr of grp
// stays rewritten even if a later check fails.
int32_t vav_db_grp_validate(vav_cfg_rec* cfg, vav_cfg_grp* grp)
{
    if (cfg == nullptr || grp == nullptr || ep_count_matches(grp) != 0)
        return -1;
    // CSS is preferred and ASM used only without it; with neither of them a DB group cannot be
    // valid.
    Reference ref{vav_grp_find_by_type_low(cfg, VAV_GRP_TYPE_CSS), "CSS"};
    if (ref.grp == nullptr) {
        ref = {vav_grp_find_by_type_low(cfg, VAV_GRP_TYPE_ASM), "ASM"};
        if (ref.grp == nullptr) {
            aq_fprintf_inner(stderr, "grp ASM is not configured.\n");
            return -1;
        }
    }
    // Fewer EPs than the reference are accepted here, more are not: 2 against 4 passes, 4 against
    // 2 fails. vav_cfg_sys_validate_low is stricter and wants equal counts when there is a CSS
    // group.
    if (ref.grp->n_ep < grp->n_ep) {
        aq_fprintf_inner(stderr, "EP count in grp:[%s] exceed count in %s: [%s]\n", grp->grp_name, ref.label,
                         ref.grp->grp_name);
        return -1;
    }
    bool single = single_host(ref.grp);
    // Entry [EP sequence number] names the EP's slot; numbers past the array are refused
    // below and never index it.
    for (const vav_cfg_ep* e = grp->ep_head; e != nullptr; e = e->next) {
        // Replaces the list-order entries written by vav_grp_validate: two EPs listed with
        // ep_seqno 1 and 0 and vav_seqno 5 and 6 turn the entries 5, 6 into 6, 5.
        if (e->ep_seqno < VAV_CFG_ARR_LEN)
            grp->ep_arr[e->ep_seqno] = static_cast<uint8_t>(e->vav_seqno);
    }
    if (db_ep_checks(grp, single) != 0)
        return -1;
    return db_cross_group_checks(cfg, grp, single);
}

// Applies the rules common to the group types, fills ep_arr in list order and then hands over to
// the check for grp_type.
int32_t vav_grp_validate(vav_cfg_rec* cfg, vav_cfg_grp* grp, uint32_t version)
{
    if (grp == nullptr)
        return -1;
    const char* type = vav_get_type_str_by_id(grp->grp_type);
    if (!name_len_ok(grp->grp_name)) {
        aq_printf_inner("VAV_GRP_NAME length invalid(type: %s), must between (0, %d]\n", type,
                        VAV_CFG_NAME_LEN_MAX);
        return -1;
    }
    if (grp->dskchk_cnt < 5 || grp->dskchk_cnt > 600) {
        aq_printf_inner("VAV_GRP_DSKCHK_CNT invalid(type: %s), must between [5, 600]\n", type);
        return -1;
    }
    // The limit is 4 although the arrays have 16 places, so a group of 5 EPs can be read from a
    // disk but does not pass here.
    if (grp->n_ep < 1 || grp->n_ep > 4) {
        aq_printf_inner("Check grp:[%s] failed, VAV_GRP_N_EP=%d\n", grp->grp_name, grp->n_ep);
        return -1;
    }
    uint32_t pos = 0;
    for (const vav_cfg_ep* e = grp->ep_head; e != nullptr; e = e->next, pos++) {
        if (!name_len_ok(e->ep_name)) {
            aq_printf_inner("VAV_EP_NAME length invalid(group: %s, type: %s), must between (0, %d]\n",
                            grp->grp_name, type, VAV_CFG_NAME_LEN_MAX);
            return -1;
        }
        // The list has not been compared with n_ep yet and may be longer than 16 even when n_ep is
        // 4 or less; the guard keeps the write inside ep_arr.
        if (pos < VAV_CFG_ARR_LEN)
            grp->ep_arr[pos] = static_cast<uint8_t>(e->vav_seqno);
    }
    switch (grp->grp_type) {
    case VAV_GRP_TYPE_CSS:
        return vav_css_grp_validate(grp);
    case VAV_GRP_TYPE_ASM:
        return vav_asm_grp_validate(grp, version);
    case VAV_GRP_TYPE_DB:
        return vav_db_grp_validate(cfg, grp);
    // Other types, such as 0 before VAV_GRP_TYPE, get the common rules alone, without the
    // comparison of n_ep with the list.
    default:
        return 0;
    }
}

// Returns 1 for valid, unlike the group functions it calls. A null record or one without groups
// gives 0 with no message.
int32_t vav_cfg_sys_validate_low(vav_cfg_rec* cfg, int32_t, uint32_t version)
{
    if (cfg == nullptr || cfg->n_grp == 0)
        return 0;
    if (strlen(cfg->vtd_path) < 2) {
        aq_fprintf_inner(stderr, "VAV_VTD_PATH [%s] is invalid\n", cfg->vtd_path);
        return 0;
    }
    if (cfg->oguid == 0) {
        // oguid is known to be 0 here and is 64 bits wide, which %d does not take, so the literal
        // is printed.
        aq_fprintf_inner(stderr, "VAV_OGUID [%d] is invalid\n", 0);
        return 0;
    }
    // The stated count must equal the number of group objects: 3 announced and 2 defined is
    // invalid.
    if (cfg->n_grp != cfg->n_grp_obj) {
        aq_fprintf_inner(stderr, "VAV_N_GRP is invalid!\n");
        return 0;
    }
    const vav_cfg_grp* css = vav_grp_find_by_type_low(cfg, VAV_GRP_TYPE_CSS);
    const vav_cfg_grp* asmg = vav_grp_find_by_type_low(cfg, VAV_GRP_TYPE_ASM);
    const vav_cfg_grp* db = vav_grp_find_by_type_low(cfg, VAV_GRP_TYPE_DB);
    if (css != nullptr && asmg != nullptr && css->n_ep != asmg->n_ep) {
        aq_fprintf_inner(stderr, "GRP num is not same between asm && css\n");
        return 0;
    }
    if (css != nullptr && db != nullptr && css->n_ep != db->n_ep) {
        aq_fprintf_inner(stderr, "GRP num is not same between db && css\n");
        return 0;
    }
    uint32_t n_css = 0;
    uint32_t n_asm = 0;
    uint32_t n_db = 0;
    for (vav_cfg_grp* g = cfg->grp_head; g != nullptr; g = g->next) {
        const char* twice = nullptr;
        // The type test comes before the increment, so a counter moves only for its own type. The
        // second group of a type raises it to 2 and is refused before its own rules run.
        if (g->grp_type == VAV_GRP_TYPE_CSS && ++n_css > 1)
            twice = "Only one CSS grp can be configured\n";
        else if (g->grp_type == VAV_GRP_TYPE_ASM && ++n_asm > 1)
            twice = "Only one ASM grp can be configured\n";
        else if (g->grp_type == VAV_GRP_TYPE_DB && ++n_db > 1)
            twice = "Only one db grp can be configured\n";
        if (twice != nullptr) {
            aq_fprintf_inner(stderr, "%s", twice);
            return 0;
        }
        if (vav_grp_validate(cfg, g, version) != 0)
            return 0;
    }
    return 1;
}

// Reads vav_cfg_sys without its mutex, so the call belongs to the thread that owns the
// configuration.
int32_t vav_cfg_sys_validate(int32_t ignored, uint32_t version)
{
    return vav_cfg_sys_validate_low(&vav_cfg_sys, ignored, version);
}

} // extern "C"
