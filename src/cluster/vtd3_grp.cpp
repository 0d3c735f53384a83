/* The version-3 voting area as records: an EP's 4 KiB block decoded into
 * vtd_ep_info and written back whole, a group's sectors and blocks read in
 * one request, and the defaults of a group record. */
#include "calc/date_clock.h"
#include "cluster/vav_fmt.h"
#include "cluster/vav_sys.h"
#include "cluster/vtd3_blk.h"
#include "cluster/vtd_pio.h"
#include "errlog/elog.h"
#include "errlog/halt.h"
#include "os/os_mem.h"
#include "util/aq_print.h"

#include <stdio.h>
#include <string.h>

using namespace rvi::cluster;

namespace {

// Decodes the sectors of a group and its EP blocks into vtd_grp_info and vtd_ep_info, and encodes
// an EP block for writing. The info_get_low decoders only look at memory, so callers first fetch
// the bytes through the engine into a sector-aligned buffer. Functions with a version-1
// counterpart hand over to it when vtd3_v1_disk() says so. A group read takes its length from n_ep
// in the record it fills, so that count must be set beforehand, as vtd3_group_init does, or
// vtd3_group_info_get_ex when its reread flag is 1.
constexpr int32_t kOutOfMemory = -503;
constexpr uint32_t kZvtimeLen = 13;

/* Info sector fields. */
constexpr uint32_t kInfoSeq = 8, kInfoU81 = 9, kInfoName = 10, kInfoGuid = 138, kInfoTime = 146,
                   kInfoHost = 154;
/* Timestamp sector fields. */
constexpr uint32_t kTsSys = 8, kTsVtd = 12, kTsText = 16;

struct alignas(VTD3_SECTOR) Block {
    uint8_t b[VTD3_BLK_LEN];
};

// Must not return: vtd3_group_init has no error path after its checks and would go on to fill a
// record for an invalid group.
[[noreturn]] void group_init_halt(const char* what)
{
    aq_fprintf_inner(stderr, "%s\n", what);
    zv_sys_halt(what, VTD_ERR_GROUP_INFO);
}

/* One read of the EP-list, status and basic-info block and the record's
 * first n_ep EP blocks; 100 (copies disagree) is passed up undecoded. */
int32_t group_read(uint16_t g, vtd_grp_info* grp, bool disagree_ok)
{
    // n_ep is an input here: it sizes the read and bounds the writes into grp->eps.
    if (grp == nullptr || g >= VTD3_MAX_GROUPS || grp->n_ep > VTD_MAX_EPS)
        return VTD3_ERR_ARG;
    // One extra block covers the group sectors in front of the EP blocks: n_ep 2 gives 3 * 4096 =
    // 12288 bytes.
    uint32_t len = (grp->n_ep + 1u) * VTD3_BLK_LEN;
    void* raw = os_malloc(len + VTD3_SECTOR - 1);
    if (raw == nullptr)
        return kOutOfMemory;
    uintptr_t addr = reinterpret_cast<uintptr_t>(raw);
    // Rounds up to a sector boundary. The outer remainder turns a full sector into 0 for an
    // address already aligned, which keeps the shift within the VTD3_SECTOR - 1 spare bytes.
    uint8_t* buf = static_cast<uint8_t*>(raw) + (VTD3_SECTOR - addr % VTD3_SECTOR) % VTD3_SECTOR;
    int32_t rc = vtd3_read_buf_low(vtd3_group_pos(g) + VTD3_GRP_EPS_OFF, buf, len, 0, 0, nullptr);
    if (rc < 0)
        elog_try_report_zverr(rc, __FILE__, __LINE__);
    // Only vtd3_group_info_get accepts disagreeing copies and decodes what was read;
    // vtd3_group_info_get_ex gets the code back with no sector decoded.
    if (rc == VTD3_RC_DISAGREE && disagree_ok)
        rc = 0;
    if (rc == 0) {
        vtd3_group_info_get_low(buf, grp);
        // EP block 0 directly follows the 4 KiB of group sectors (8192 - 4096), so block i lies (i
        // + 1) * 4096 bytes into the buffer.
        for (uint8_t i = 0; i < grp->n_ep; i++)
            vtd3_blk_info_get_low(buf + VTD3_BLK_LEN + i * VTD3_BLK_LEN, &grp->eps[i]);
        grp->grp_seq = g;
    }
    os_free(raw);
    return rc;
}

} // namespace

extern "C" {

int32_t vtd3_blk_info_get_low(const uint8_t* blk, vtd_ep_info* out)
{
    if (blk == nullptr || out == nullptr)
        return VTD3_ERR_ARG;
    const uint8_t* info = blk + VTD_BLK_INFO_OFF;
    out->ep_seqno = info[kInfoSeq];
    out->ep_u8_1 = info[kInfoU81];
    // The name on disk need not end in a zero byte when it fills its field, so the terminator is
    // added here.
    memcpy(out->ep_name, info + kInfoName, VTD_EP_NAME_LEN);
    out->ep_name[VTD_EP_NAME_LEN] = '\0';
    out->ep_guid = get_u64(info, kInfoGuid);
    memcpy(&out->ep_time, info + kInfoTime, kZvtimeLen);
    out->ep_host_word = get_u16(info, kInfoHost);
    const uint8_t* ts = blk + VTD_BLK_TS_OFF;
    // ts is no stored field but the write version of the timestamp sector, so it changes when that
    // sector is rewritten.
    out->ts = get_u64(ts, VTD3_SEC_VER_OFF);
    out->sys_status = get_u32(ts, kTsSys);
    out->vtd_status = get_u32(ts, kTsVtd);
    // The length is bounded because a text of the full 256 bytes has no terminator on disk.
    size_t n = strnlen(reinterpret_cast<const char*>(ts + kTsText), VTD3_STATUS_TEXT_LEN);
    memcpy(out->status_text, ts + kTsText, n);
    out->status_text[n] = '\0';
    // Only the value 1 counts as set; other bytes decode to 0, as for the link-lost flags below.
    out->crash_over = blk[VTD_BLK_CRASH_OFF + 8] == 1 ? 1 : 0;
    const uint8_t* link = blk + VTD_BLK_LINK_OFF;
    for (int k = 0; k < VTD_MAX_EPS; k++)
        out->link_lost[k] = link[8 + k] == 1 ? 1 : 0;
    out->link_lost_tail = link[24];
    out->master_ep = blk[VTD_BLK_MASTER_OFF + 8];
    out->work_status = blk[VTD_BLK_WORK_OFF + 8];
    return 0;
}

int32_t vtd3_blk_info_get(uint16_t g, uint8_t ep, vtd_ep_info* out)
{
    if (vtd3_v1_disk())
        return vtd_blk_info_get(g, ep, out);
    if (out == nullptr || !vtd3_ids_ok(g, ep))
        return VTD3_ERR_ARG;
    Block blk{};
    int32_t rc = vtd3_read_buf(vtd3_block_pos(g, ep), blk.b, VTD3_BLK_LEN);
    // A positive code is not an error here: the block is still decoded and the code is not passed
    // on.
    if (rc < 0) {
        elog_try_report_zverr(rc, __FILE__, __LINE__);
        return rc;
    }
    return vtd3_blk_info_get_low(blk.b, out);
}

/* The command sectors are rewritten fresh (no request, answer 100), the
 * link-lost tail is 1 and the write version stands in for ts. */
int32_t vtd3_blk_info_flush_low(uint16_t g, uint8_t ep, const vtd_ep_info* info, int32_t init)
{
    if (info == nullptr || !vtd3_ids_ok(g, ep))
        return VTD3_ERR_ARG;
    // Starting from zeros matters: it pads a short name and clears the fields not set below, such
    // as the status text.
    Block blk{};
    uint8_t* p = blk.b + VTD_BLK_INFO_OFF;
    p[kInfoSeq] = info->ep_seqno;
    p[kInfoU81] = info->ep_u8_1;
    memcpy(p + kInfoName, info->ep_name, strnlen(info->ep_name, VTD_EP_NAME_LEN));
    put_u64(p, kInfoGuid, info->ep_guid);
    zvtime now = zvtime_now(0);
    // The time has to go in before the host word: its 13 bytes cover offsets 146 to 158 and would
    // otherwise overwrite the word at 154.
    memcpy(p + kInfoTime, &now, kZvtimeLen);
    put_u16(p, kInfoHost, info->ep_host_word); /* over bytes 8-9 of the time, zero in whole seconds */
    p = blk.b + VTD_BLK_TS_OFF;
    put_u32(p, kTsSys, info->sys_status);
    put_u32(p, kTsVtd, info->vtd_status);
    put_u32(p, VTD3_SEC_KIND_OFF, VTD3_KIND_TIMESTAMP);
    p = blk.b + VTD_BLK_REQ_OFF;
    put_u64(p, 8, ~0ull);
    p[26] = VTD_NONE_U8;
    p[27] = VTD_NONE_U8;
    put_u32(p, VTD3_SEC_KIND_OFF, VTD3_KIND_REQ_CMD);
    put_u32(blk.b + VTD_BLK_RES_OFF, 12, VTD_RES_U32_FRESH);
    blk.b[VTD_BLK_CRASH_OFF + 8] = info->crash_over;
    memcpy(blk.b + VTD_BLK_LINK_OFF + 8, info->link_lost, VTD_MAX_EPS);
    blk.b[VTD_BLK_LINK_OFF + 24] = 1;
    blk.b[VTD_BLK_MASTER_OFF + 8] = info->master_ep;
    blk.b[VTD_BLK_WORK_OFF + 8] = info->work_status;
    // init is only passed through: vtd3_blk_info_flush gives 1, the write rule of
    // vtd3_blk_info_init gives 0.
    return vtd3_write_buf(vtd3_block_pos(g, ep), blk.b, VTD3_BLK_LEN, init, nullptr);
}

int32_t vtd3_blk_info_flush(uint16_t g, uint8_t ep, const vtd_ep_info* info)
{
    if (vtd3_v1_disk())
        return vtd_blk_info_flush(g, ep, info);
    return vtd3_blk_info_flush_low(g, ep, info, 1);
}

int32_t vtd3_blk_info_init(uint16_t g, uint8_t ep, uint64_t* guid, uint32_t sys_status, uint16_t group_type,
                           uint16_t host_word)
{
    if (vtd3_v1_disk())
        return vtd_blk_info_init(g, ep, guid, sys_status, group_type, host_word);
    // Version 3 also pauses for a CSS holder still at work and always marks a crash over.
    static const rvi::cluster::ep_init_rules kRules{
        vtd3_blk_info_get,
        [](uint16_t grp, uint8_t e, const vtd_ep_info* info) { return vtd3_blk_info_flush_low(grp, e, info, 0); },
        true, true};
    return rvi::cluster::ep_info_init(g, ep, guid, sys_status, group_type, host_word, kRules);
}

/* Watches the EP's heartbeat for 1.6 s: a value that moves means another
 * holder of this EP is alive. */
int32_t vtd3_check_self_started(uint8_t ep, uint16_t g, int32_t* err)
{
    // The EP comes before the group here, the reverse of the block functions, so swapped arguments
    // would compile unnoticed.
    if (vtd3_v1_disk())
        return vtd_check_self_started(ep, g, err);
    return rvi::cluster::watch_heartbeat(ep, g, err, [](uint16_t grp, uint8_t e, uint64_t* ts) {
        return vtd3_blk_timestamp_read(grp, e, ts, 1);
    });
}

int32_t vtd3_guid_ts_gen(uint64_t old_value, uint64_t* out)
{
    return vtd_guid_ts_gen(old_value, out);
}

int32_t vtd3_group_info_get_low(const uint8_t* buf, vtd_grp_info* out)
{
    if (buf == nullptr || out == nullptr)
        return VTD3_ERR_ARG;
    out->eps_u8_0 = buf[8];
    out->eps_u8_1 = buf[9];
    out->eps_u8_2 = buf[10];
    out->eps_word = get_u64(buf, 11);
    memcpy(out->eps_map, buf + 19, VTD_MAX_EPS);
    // The status sector lies 4608 - 4096 = 512 bytes into the buffer, so buf must start at the EP
    // list and hold at least both sectors.
    const uint8_t* st = buf + (VTD3_GRP_STAS_OFF - VTD3_GRP_EPS_OFF);
    out->stas_u8_0 = st[8];
    out->stas_u8_1 = st[9];
    return 0;
}

int32_t vtd3_group_info_get(uint16_t g, vtd_grp_info* grp)
{
    if (vtd3_v1_disk())
        return vtd_group_info_get(g, grp);
    return group_read(g, grp, true);
}

int32_t vtd3_group_info_get_ex(uint16_t g, vtd_grp_info* grp, uint8_t* reread)
{
    // On a version-1 disk reread is neither looked at nor cleared.
    if (vtd3_v1_disk())
        return vtd_group_info_get(g, grp);
    if (grp == nullptr || reread == nullptr)
        return VTD3_ERR_ARG;
    // The basic info is refreshed first because n_ep decides how many EP blocks group_read
    // fetches. The flag is cleared only after a successful read, so a failed one is repeated on
    // the next call.
    if (*reread == 1) {
        int32_t rc = vtd3_group_binfo_read(g, &grp->group_type, &grp->n_ep, 1);
        elog_report_ex(ELOG_INFO, "vtd3_group_info_get_ex grp_seq:%d n_ep:%d code:%d", g, grp->n_ep, rc);
        if (rc < 0)
            return rc;
        *reread = 0;
    }
    return group_read(g, grp, false);
}

int32_t vtd3_group_init(uint16_t g, vtd_grp_info* out, int32_t halt_flag)
{
    if (vtd3_v1_disk())
        return vtd_group_init(g, out, halt_flag);
    if (out == nullptr)
        return VTD3_ERR_ARG;
    memset(out, 0, sizeof *out);
    uint16_t n_group = 0;
    // This check halts whatever halt_flag says. Valid ids run from 0 to n_group - 1, so with two
    // groups g = 2 halts.
    if (vtd3_n_group_get(&n_group) != 0 || g >= n_group || g >= VTD3_MAX_GROUPS)
        group_init_halt("vtd3_group_init check group seq failed, please check and retry");
    out->grp_seq = g;
    // Only halt_flag 1 makes a failed read of the basic info fatal; with other values the defaults
    // are still filled in and 0 is returned.
    if (vtd3_group_binfo_read(g, &out->group_type, &out->n_ep, halt_flag) != 0 && halt_flag == 1)
        group_init_halt("vtd3_group_init check group info failed, please check and retry");

    rvi::cluster::group_init_fill(out);
    return 0;
}

} // extern "C"
