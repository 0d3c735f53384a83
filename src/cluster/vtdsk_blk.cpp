/* The voting disk, first version: group sectors, EP blocks and their
 * records.  Every call reads or writes whole sectors at A(g) or E(g, i)
 * through vtd_read_buf / vtd_write_buf. */
#include "cluster/vav_fmt.h"
#include "cluster/vav_sys.h"
#include "cluster/vtdsk.h"
#include "errlog/elog.h"
#include "errlog/halt.h"
#include "os/os_mem.h"
#include "util/aq_print.h"

#include <stdio.h>
#include <string.h>

using namespace rvi::cluster;

namespace {

// Packs group and EP records into fixed byte offsets of disk sectors and unpacks them again. A
// one-sector call goes through helpers that check the indexes and add the offset, and these end in
// read_at or write_at, where a failed transfer is logged. Whole-record calls move an EP block or a
// group area in one transfer and leave the decoding to the _low functions, which work on memory
// alone. EP start-up and the heartbeat watch take their disk functions as pointers. A flush
// replaces the whole sector, so its fields must be supplied together.
constexpr int32_t kOutOfMemory = -503;
constexpr uint16_t kTypeCss = 2;
constexpr uint16_t kTypeAsm = 3;
constexpr uint16_t kTypeDb = 4;
constexpr uint32_t kLinkTailOff = 16;
constexpr uint32_t kInfoGuidOff = 130;
constexpr uint32_t kInfoHostOff = 138;
constexpr uint8_t kPeerAll = 255;

// Aligned in memory to the sector size as well as being one sector long; vtd_group_info_get gives
// its heap buffer the same alignment by hand.
struct alignas(VTD_SECTOR) Sector {
    uint8_t b[VTD_SECTOR];
};

struct alignas(VTD_SECTOR) Block {
    uint8_t b[VTD_BLOCK_LEN];
};

/* Group and EP indexes come from callers: a group past the largest count or
 * an EP past 15 would address the areas of other groups (EP 16 of group g is
 * the EP-list sector of group g + 1), so neither reaches the disk. */
bool ids_ok(uint16_t g, uint8_t ep)
{
    return g < VTD_MAX_GROUPS && ep < VTD_MAX_EPS;
}

// Reports a failed read once, here, and hands the code back unchanged, so callers return it
// without logging again.
int32_t read_at(uint32_t pos, uint8_t* buf, uint32_t len)
{
    int32_t rc = vtd_read_buf(pos, buf, len);
    if (rc != 0)
        elog_try_report_zverr(rc, __FILE__, __LINE__);
    return rc;
}

int32_t write_at(uint32_t pos, const uint8_t* buf, uint32_t len)
{
    int32_t rc = vtd_write_buf(pos, buf, len);
    if (rc != 0)
        elog_try_report_zverr(rc, __FILE__, __LINE__);
    return rc;
}

// The indexes are checked before the position is computed; a refused pair gives VTD_ERR_ARG and,
// unlike a failed read, no log entry.
int32_t read_blk_sector(uint16_t g, uint8_t ep, uint32_t off, Sector* s)
{
    if (!ids_ok(g, ep))
        return VTD_ERR_ARG;
    return read_at(vtd_block_pos(g, ep) + off, s->b, VTD_SECTOR);
}

int32_t write_blk_sector(uint16_t g, uint8_t ep, uint32_t off, const Sector& s)
{
    if (!ids_ok(g, ep))
        return VTD_ERR_ARG;
    return write_at(vtd_block_pos(g, ep) + off, s.b, VTD_SECTOR);
}

int32_t read_grp_sector(uint16_t g, uint32_t off, Sector* s)
{
    if (g >= VTD_MAX_GROUPS)
        return VTD_ERR_ARG;
    return read_at(vtd_area_pos(g) + off, s->b, VTD_SECTOR);
}

int32_t write_grp_sector(uint16_t g, uint32_t off, const Sector& s)
{
    if (g >= VTD_MAX_GROUPS)
        return VTD_ERR_ARG;
    return write_at(vtd_area_pos(g) + off, s.b, VTD_SECTOR);
}

/* The first byte of a one-byte sector. */
int32_t read_blk_byte(uint16_t g, uint8_t ep, uint32_t off, uint8_t* v)
{
    Sector s{};
    int32_t rc = read_blk_sector(g, ep, off, &s);
    if (rc == 0)
        *v = s.b[0];
    return rc;
}

/* Writes a sector holding one byte at its start. */
int32_t write_blk_byte(uint16_t g, uint8_t ep, uint32_t off, uint8_t v)
{
    Sector s{};
    s.b[0] = v;
    return write_blk_sector(g, ep, off, s);
}

// Sets the bytes of an empty request that differ from zero: an id of all ones and the none marks
// at 18 and 19. Command, argument and data keep what the buffer holds, so req must come in zeroed.
void fill_request_none(uint8_t* req)
{
    put_u64(req, 0, ~0ull);
    req[18] = VTD_NONE_U8;
    req[19] = VTD_NONE_U8;
}

/* Stops the process for a group that vtd_group_init cannot stand on: the
 * console line carries a line end, the halt message does not. */
[[noreturn]] void group_init_halt(const char* what)
{
    aq_fprintf_inner(stderr, "%s\n", what);
    zv_sys_halt(what, VTD_ERR_GROUP_INFO);
}

} // namespace

extern "C" {

/* ---- group sectors ---- */

int32_t vtd_group_binfo_read(uint16_t g, uint16_t* group_type, uint8_t* n_ep)
{
    Sector s{};
    int32_t rc = read_grp_sector(g, VTD_GRP_BINFO_OFF, &s);
    if (rc != 0)
        return rc;
    uint16_t type = get_u16(s.b, 0);
    uint8_t n = s.b[2]; /* written as 16 bits, the low byte is the count */
    // A value is checked if the caller asked for it, and both checks come before the first store,
    // so a refused sector changes neither output. Types 2 to 4 and counts 1 to 16 pass.
    if (group_type != nullptr && (type < kTypeCss || type > kTypeDb)) {
        elog_report_ex(ELOG_FATAL, "Group %d check group_type failed", g);
        return VTD_ERR_GROUP_INFO;
    }
    if (n_ep != nullptr && (n < 1 || n > VTD_MAX_EPS)) {
        elog_report_ex(ELOG_FATAL, "Group %d check seqno failed", g);
        return VTD_ERR_GROUP_INFO;
    }
    if (group_type != nullptr)
        *group_type = type;
    if (n_ep != nullptr)
        *n_ep = n;
    return 0;
}

int32_t vtd_group_binfo_flush(uint16_t g, uint16_t group_type, uint8_t n_ep)
{
    Sector s{};
    put_u16(s.b, 0, group_type);
    put_u16(s.b, 2, n_ep);
    return write_grp_sector(g, VTD_GRP_BINFO_OFF, s);
}

int32_t vtd_group_eps_read(uint16_t g, uint8_t* eps_u8_0, uint8_t* eps_u8_1, uint8_t* eps_map16,
                           uint8_t* eps_u8_2, uint64_t* eps_word)
{
    if (eps_u8_0 == nullptr || eps_u8_1 == nullptr || eps_map16 == nullptr || eps_u8_2 == nullptr ||
        eps_word == nullptr)
        return VTD_ERR_ARG;
    Sector s{};
    int32_t rc = read_grp_sector(g, VTD_GRP_EPS_OFF, &s);
    if (rc != 0)
        return rc;
    *eps_u8_0 = s.b[0];
    *eps_u8_1 = s.b[1];
    *eps_u8_2 = s.b[2];
    *eps_word = get_u64(s.b, 3);
    memcpy(eps_map16, s.b + 11, VTD_MAX_EPS);
    return 0;
}

/* Without a map the 16 map bytes are written as zero, like every byte the
 * caller gave no value for. */
int32_t vtd_group_eps_flush(uint16_t g, uint8_t eps_u8_0, uint8_t eps_u8_1, const uint8_t* eps_map16,
                            uint8_t eps_u8_2, uint64_t eps_word)
{
    Sector s{};
    s.b[0] = eps_u8_0;
    s.b[1] = eps_u8_1;
    s.b[2] = eps_u8_2;
    put_u64(s.b, 3, eps_word);
    if (eps_map16 != nullptr)
        memcpy(s.b + 11, eps_map16, VTD_MAX_EPS);
    return write_grp_sector(g, VTD_GRP_EPS_OFF, s);
}

int32_t vtd_group_stas_read(uint16_t g, uint8_t* stas_u8_0, uint8_t* stas_u8_1)
{
    Sector s{};
    int32_t rc = read_grp_sector(g, VTD_GRP_STAS_OFF, &s);
    if (rc != 0)
        return rc;
    if (stas_u8_0 != nullptr)
        *stas_u8_0 = s.b[0];
    if (stas_u8_1 != nullptr)
        *stas_u8_1 = s.b[1];
    return 0;
}

int32_t vtd_group_stas_flush(uint16_t g, uint8_t stas_u8_0, uint8_t stas_u8_1)
{
    Sector s{};
    s.b[0] = stas_u8_0;
    s.b[1] = stas_u8_1;
    return write_grp_sector(g, VTD_GRP_STAS_OFF, s);
}

// Writes three sectors in turn and stops at the first failure, so a nonzero return can leave the
// earlier ones new and the later ones old. The target group is the record's own grp_seq.
int32_t vtd_group_hdr_flush(const vtd_grp_info* grp)
{
    if (grp == nullptr)
        return VTD_ERR_ARG;
    uint16_t g = grp->grp_seq;
    int32_t rc = vtd_group_binfo_flush(g, grp->group_type, grp->n_ep);
    if (rc == 0)
        rc = vtd_group_eps_flush(g, grp->eps_u8_0, grp->eps_u8_1, grp->eps_map, grp->eps_u8_2, grp->eps_word);
    if (rc == 0)
        rc = vtd_group_stas_flush(g, grp->stas_u8_0, grp->stas_u8_1);
    return rc;
}

// Decodes the EP-list and status sectors from a buffer that starts at the group area. Type, count,
// grp_seq and the EP entries are not set here; vtd_group_info_get fills them.
int32_t vtd_group_info_get_low(const uint8_t* buf, vtd_grp_info* out)
{
    if (buf == nullptr || out == nullptr)
        return VTD_ERR_ARG;
    out->eps_u8_0 = buf[0];
    out->eps_u8_1 = buf[1];
    out->eps_u8_2 = buf[2];
    out->eps_word = get_u64(buf, 3);
    memcpy(out->eps_map, buf + 11, VTD_MAX_EPS);
    out->stas_u8_0 = buf[VTD_GRP_STAS_OFF];
    out->stas_u8_1 = buf[VTD_GRP_STAS_OFF + 1];
    return 0;
}

/* One read of the group's sectors and its first n_ep EP blocks: 135,168
 * bytes, the whole area, for a group of 16. */
int32_t vtd_group_info_get(uint16_t g, vtd_grp_info* out)
{
    if (out == nullptr || g >= VTD_MAX_GROUPS)
        return VTD_ERR_ARG;
    uint16_t type = 0;
    uint8_t n_ep = 0;
    // The count has to be known first because it sets the length of the large read; a count out of
    // range ends the call before it can size the buffer.
    int32_t rc = vtd_group_binfo_read(g, &type, &n_ep);
    if (rc != 0)
        return rc;
    uint32_t len = VTD_GROUP_HDR_LEN + n_ep * VTD_BLOCK_LEN;
    void* raw = os_malloc(len + VTD_SECTOR - 1);
    if (raw == nullptr)
        return kOutOfMemory;
    uintptr_t addr = reinterpret_cast<uintptr_t>(raw);
    // The spare VTD_SECTOR - 1 bytes allow this shift: an address 16 bytes past a boundary moves
    // up by VTD_SECTOR - 16, and one on a boundary moves by 0 thanks to the outer remainder. raw
    // is kept because os_free needs the pointer that os_malloc returned.
    uint8_t* buf = static_cast<uint8_t*>(raw) + (VTD_SECTOR - addr % VTD_SECTOR) % VTD_SECTOR;
    rc = read_at(vtd_area_pos(g), buf, len);
    // A failed read leaves out as it was. After a good one, the entries from n_ep on still hold
    // their old contents.
    if (rc == 0) {
        vtd_group_info_get_low(buf, out);
        for (uint8_t k = 0; k < n_ep; k++)
            vtd_blk_info_get_low(buf + VTD_GROUP_HDR_LEN + k * VTD_BLOCK_LEN, &out->eps[k]);
        out->group_type = type;
        out->n_ep = n_ep;
        out->grp_seq = g;
    }
    os_free(raw);
    return rc;
}

int32_t vtd_group_init(uint16_t g, vtd_grp_info* out, int32_t halt_flag)
{
    if (out == nullptr)
        return VTD_ERR_ARG;
    memset(out, 0, sizeof *out);
    uint16_t n_group = g_n_group;
    // When g_n_group is not known yet, the count is fetched into the local and the global stays
    // unchanged. A failed fetch or a group past the count halts whatever halt_flag says.
    if (n_group == VTD_N_GROUP_UNKNOWN && vtd_n_group_get(&n_group) != 0)
        group_init_halt("vtd_group_init check group seq failed, please check and retry");
    if (g >= n_group)
        group_init_halt("vtd_group_init check group seq failed, please check and retry");
    out->grp_seq = g;
    // With another halt_flag a failed read is passed over: type and count stay 0 from the memset
    // and the call returns 0, so such a caller has to look at group_type.
    if (vtd_group_binfo_read(g, &out->group_type, &out->n_ep) != 0 && halt_flag == 1)
        group_init_halt("vtd_group_init check group info failed, please check and retry");

    rvi::cluster::group_init_fill(out);
    return 0;
}

/* ---- EP blocks ---- */

int32_t vtd_blk_info_get_low(const uint8_t* blk, vtd_ep_info* out)
{
    if (blk == nullptr || out == nullptr)
        return VTD_ERR_ARG;
    const uint8_t* info = blk + VTD_BLK_INFO_OFF;
    out->ep_seqno = info[0];
    out->ep_u8_1 = info[1];
    memcpy(out->ep_name, info + 2, VTD_EP_NAME_LEN);
    // A name that fills its field has no terminator on disk, so the record keeps one extra byte
    // for it.
    out->ep_name[VTD_EP_NAME_LEN] = '\0';
    out->ep_guid = get_u64(info, kInfoGuidOff);
    out->ep_host_word = get_u16(info, kInfoHostOff);
    const uint8_t* ts = blk + VTD_BLK_TS_OFF;
    out->ts = get_u64(ts, 0);
    out->sys_status = get_u32(ts, 8);
    out->vtd_status = get_u32(ts, 12);
    // Any byte but 1 counts as not set, so the 255 of a formatted sector reads as 0; the link
    // flags below follow the same rule.
    out->crash_over = blk[VTD_BLK_CRASH_OFF] == 1 ? 1 : 0;
    const uint8_t* link = blk + VTD_BLK_LINK_OFF;
    for (int k = 0; k < VTD_MAX_EPS; k++)
        out->link_lost[k] = link[k] == 1 ? 1 : 0;
    out->link_lost_tail = link[kLinkTailOff];
    out->master_ep = blk[VTD_BLK_MASTER_OFF];
    out->work_status = blk[VTD_BLK_WORK_OFF];
    return 0;
}

int32_t vtd_blk_info_get(uint16_t g, uint8_t ep, vtd_ep_info* out)
{
    if (out == nullptr || !ids_ok(g, ep))
        return VTD_ERR_ARG;
    Block blk{};
    int32_t rc = read_at(vtd_block_pos(g, ep), blk.b, VTD_BLOCK_LEN);
    if (rc != 0)
        return rc;
    return vtd_blk_info_get_low(blk.b, out);
}

/* The command sectors are rewritten fresh (no request, answer 100) and the
 * link-lost tail is always 1, whatever the record holds. */
int32_t vtd_blk_info_flush(uint16_t g, uint8_t ep, const vtd_ep_info* info)
{
    if (info == nullptr || !ids_ok(g, ep))
        return VTD_ERR_ARG;
    Block blk{};
    uint8_t* p = blk.b + VTD_BLK_INFO_OFF;
    p[0] = info->ep_seqno;
    p[1] = info->ep_u8_1;
    // strnlen stops at the terminator or at the field's end. The rest of the field stays zero from
    // the fresh block, so a short name leaves no trace of a longer one.
    memcpy(p + 2, info->ep_name, strnlen(info->ep_name, VTD_EP_NAME_LEN));
    put_u64(p, kInfoGuidOff, info->ep_guid);
    put_u16(p, kInfoHostOff, info->ep_host_word);
    p = blk.b + VTD_BLK_TS_OFF;
    put_u64(p, 0, info->ts);
    put_u32(p, 8, info->sys_status);
    put_u32(p, 12, info->vtd_status);
    fill_request_none(blk.b + VTD_BLK_REQ_OFF);
    put_u32(blk.b + VTD_BLK_RES_OFF, 4, VTD_RES_U32_FRESH);
    blk.b[VTD_BLK_CRASH_OFF] = info->crash_over;
    memcpy(blk.b + VTD_BLK_LINK_OFF, info->link_lost, VTD_MAX_EPS);
    blk.b[VTD_BLK_LINK_OFF + kLinkTailOff] = 1;
    blk.b[VTD_BLK_MASTER_OFF] = info->master_ep;
    blk.b[VTD_BLK_WORK_OFF] = info->work_status;
    return write_at(vtd_block_pos(g, ep), blk.b, VTD_BLOCK_LEN);
}

int32_t vtd_blk_info_init(uint16_t g, uint8_t ep, uint64_t* guid, uint32_t sys_status, uint16_t group_type,
                          uint16_t host_word)
{
    // The first version runs with both switches off: no pause for a CSS group found at work, and
    // crash_over is 0 for a DB group.
    static const rvi::cluster::ep_init_rules kRules{vtd_blk_info_get, vtd_blk_info_flush, false, false};
    return rvi::cluster::ep_info_init(g, ep, guid, sys_status, group_type, host_word, kRules);
}

int32_t vtd_blk_timestamp_read(uint16_t g, uint8_t ep, uint64_t* ts)
{
    Sector s{};
    int32_t rc = read_blk_sector(g, ep, VTD_BLK_TS_OFF, &s);
    if (rc == 0 && ts != nullptr)
        *ts = get_u64(s.b, 0);
    return rc;
}

// The statuses share the sector with the heartbeat, so a caller that just moves ts must still pass
// both current statuses or they are overwritten.
int32_t vtd_blk_timestamp_flush(uint16_t g, uint8_t ep, uint64_t ts, uint32_t sys_status, uint32_t vtd_status)
{
    Sector s{};
    put_u64(s.b, 0, ts);
    put_u32(s.b, 8, sys_status);
    put_u32(s.b, 12, vtd_status);
    return write_blk_sector(g, ep, VTD_BLK_TS_OFF, s);
}

// The id is in bytes 0 to 7, the command in 8 and 9, the argument in 10 to 17, single bytes at 18
// and 19, and the data from 20. Null outputs are skipped.
int32_t vtd_blk_req_cmd_read(uint16_t g, uint8_t ep, uint64_t* req_id, uint16_t* req_cmd, uint64_t* req_arg,
                             uint8_t* req_u8_0, uint8_t* req_u8_1, uint8_t* req_data16)
{
    Sector s{};
    int32_t rc = read_blk_sector(g, ep, VTD_BLK_REQ_OFF, &s);
    if (rc != 0)
        return rc;
    if (req_id != nullptr)
        *req_id = get_u64(s.b, 0);
    if (req_cmd != nullptr)
        *req_cmd = get_u16(s.b, 8);
    if (req_arg != nullptr)
        *req_arg = get_u64(s.b, 10);
    if (req_u8_0 != nullptr)
        *req_u8_0 = s.b[18];
    if (req_u8_1 != nullptr)
        *req_u8_1 = s.b[19];
    if (req_data16 != nullptr)
        memcpy(req_data16, s.b + 20, VTD_REQ_DATA_LEN);
    return 0;
}

// req_id comes before ep here, while the read function takes ep second; integers convert silently,
// so swapped arguments would still compile.
int32_t vtd_blk_req_cmd_flush(uint16_t g, uint64_t req_id, uint8_t ep, uint16_t req_cmd, uint64_t req_arg,
                              uint8_t req_u8_0, uint8_t req_u8_1, const uint8_t* req_data16)
{
    Sector s{};
    put_u64(s.b, 0, req_id);
    put_u16(s.b, 8, req_cmd);
    put_u64(s.b, 10, req_arg);
    s.b[18] = req_u8_0;
    s.b[19] = req_u8_1;
    if (req_data16 != nullptr)
        memcpy(s.b + 20, req_data16, VTD_REQ_DATA_LEN);
    return write_blk_sector(g, ep, VTD_BLK_REQ_OFF, s);
}

int32_t vtd_blk_res_cmd_read(uint16_t g, uint8_t ep, uint16_t* res_u16_0, uint16_t* res_u16_1,
                             uint32_t* res_u32)
{
    Sector s{};
    int32_t rc = read_blk_sector(g, ep, VTD_BLK_RES_OFF, &s);
    if (rc != 0)
        return rc;
    if (res_u16_0 != nullptr)
        *res_u16_0 = get_u16(s.b, 0);
    if (res_u16_1 != nullptr)
        *res_u16_1 = get_u16(s.b, 2);
    if (res_u32 != nullptr)
        *res_u32 = get_u32(s.b, 4);
    return 0;
}

int32_t vtd_blk_res_cmd_flush(uint16_t g, uint8_t ep, uint16_t res_u16_0, uint16_t res_u16_1,
                              uint32_t res_u32)
{
    Sector s{};
    put_u16(s.b, 0, res_u16_0);
    put_u16(s.b, 2, res_u16_1);
    put_u32(s.b, 4, res_u32);
    return write_blk_sector(g, ep, VTD_BLK_RES_OFF, s);
}

int32_t vtd_blk_crash_over_read(uint16_t g, uint8_t ep, int32_t* out)
{
    uint8_t v = 0;
    int32_t rc = read_blk_byte(g, ep, VTD_BLK_CRASH_OFF, &v);
    if (rc == 0 && out != nullptr)
        *out = v == 1 ? 1 : 0;
    return rc;
}

int32_t vtd_blk_crash_over_flush(uint16_t g, uint8_t ep, uint8_t flag)
{
    return write_blk_byte(g, ep, VTD_BLK_CRASH_OFF, flag);
}

int32_t vtd_blk_master_ep_read(uint16_t g, uint8_t ep, uint8_t* out)
{
    uint8_t v = 0;
    int32_t rc = read_blk_byte(g, ep, VTD_BLK_MASTER_OFF, &v);
    if (rc == 0 && out != nullptr)
        *out = v;
    return rc;
}

int32_t vtd_blk_master_ep_flush(uint16_t g, uint8_t ep, uint8_t master)
{
    return write_blk_byte(g, ep, VTD_BLK_MASTER_OFF, master);
}

int32_t vtd_blk_work_sta_flush(uint16_t g, uint8_t ep, int32_t unused, uint8_t work_status)
{
    (void)unused;
    return write_blk_byte(g, ep, VTD_BLK_WORK_OFF, work_status);
}

/* A peer index past 15 (other than 255, "all") has no flag: it would land on
 * the tail byte or beyond, so it is refused before anything is read. */
int32_t vtd_blk_mal_link_lost_flush(uint16_t g, uint8_t ep, uint8_t peer, uint8_t tail)
{
    if (peer >= VTD_MAX_EPS && peer != kPeerAll)
        return VTD_ERR_ARG;
    Sector s{};
    // The present flags are read first because the sector is rewritten whole and the flags of the
    // other peers must survive.
    int32_t rc = read_blk_sector(g, ep, VTD_BLK_LINK_OFF, &s);
    if (rc != 0)
        return rc;
    /* A sector never written since the disk was formatted holds 255s. */
    if (s.b[0] == VTD_NONE_U8 || peer == kPeerAll)
        memset(s.b, 0, VTD_MAX_EPS);
    // On a fresh sector, peer 3 with tail 1 gives zeros in bytes 0 to 15 except a 1 at byte 3,
    // then a 1 at byte 16. Peer 255 leaves all 16 flags at zero.
    if (peer != kPeerAll)
        s.b[peer] = 1;
    s.b[kLinkTailOff] = tail;
    return write_blk_sector(g, ep, VTD_BLK_LINK_OFF, s);
}

/* Watches the EP's heartbeat for 1.6 s: a value that moves means another
 * holder of this EP is alive. */
int32_t vtd_check_self_started(uint8_t ep, uint16_t g, int32_t* err)
{
    return rvi::cluster::watch_heartbeat(ep, g, err, vtd_blk_timestamp_read);
}

} // extern "C"

namespace rvi::cluster {

// Takes over an EP block at start-up: reads the record, renews guid, heartbeat and run state, and
// writes it back through the functions in rules. The name, ep_u8_1 and vtd_status are handed back
// as read.
int32_t ep_info_init(uint16_t g, uint8_t ep, uint64_t* guid, uint32_t sys_status, uint16_t group_type,
                     uint16_t host_word, const ep_init_rules& rules)
{
    // The caller sees all ones until a new guid exists. The new value is stored before the flush,
    // so the return code decides whether the guid counts.
    if (guid != nullptr)
        *guid = ~0ull;
    vtd_ep_info info{};
    int32_t rc = rules.get(g, ep, &info);
    if (rc != 0)
        return rc;
    // A block that names another EP, or still holds 255s, is refused before anything is written.
    if (info.ep_seqno != ep)
        return VTD_ERR_GROUP_INFO;
    uint64_t v = 0;
    vtd_guid_ts_gen(info.ep_guid, &v);
    info.ep_guid = v;
    info.ts = v;
    if (guid != nullptr)
        *guid = v;
    info.sys_status = sys_status;
    info.ep_host_word = host_word;
    /* A holder that halted may still be finishing its last writes. */
    if (info.vtd_status == VTD_STATUS_SYSHALT ||
        (rules.pause_for_css_at_work && group_type == kTypeCss && info.work_status == 1))
        cluster_sleep(VTD_SYSHALT_PAUSE_MS);
    // The pause test above reads work_status, so this reset has to follow it.
    info.master_ep = VTD_NONE_U8;
    info.work_status = 0;
    memset(info.link_lost, 0, sizeof info.link_lost);
    // The || binds before the ?:, so the flag is 1 with crash_over_always or for any type other
    // than DB.
    info.crash_over = rules.crash_over_always || group_type != kTypeDb ? 1 : 0;
    return rules.flush(g, ep, &info);
}

// Expects group_type to be set and the rest of out to be zeroed beforehand. It covers every entry
// of eps, not just the first n_ep.
void group_init_fill(vtd_grp_info* out)
{
    out->eps_u8_0 = VTD_NONE_U8;
    out->eps_u8_1 = 0;
    out->eps_u8_2 = VTD_NONE_U8;
    out->eps_word = 0;
    memset(out->eps_map, 0xFF, sizeof out->eps_map);
    // ASM and DB groups get 1; CSS, and the type 0 left by a failed read, get 0.
    out->stas_u8_0 = out->group_type == kTypeAsm || out->group_type == kTypeDb ? 1 : 0;
    out->stas_u8_1 = 0;
    for (vtd_ep_info& ep : out->eps) {
        ep.ep_seqno = VTD_NONE_U8;
        ep.ep_u8_1 = VTD_NONE_U8;
        ep.sys_status = VTD_EP_STATUS_SHUTDOWN;
        ep.master_ep = VTD_NONE_U8;
    }
}

// Returns 1 when a later read differs from the first. A return of 0 means no change or a failed
// read, told apart through err, which is written on failure alone, so the caller must clear it
// beforehand.
int32_t watch_heartbeat(uint8_t ep, uint16_t g, int32_t* err,
                        int32_t (*read_ts)(uint16_t g, uint8_t ep, uint64_t* ts))
{
    // Leaving out the time of the reads, the first is at 0 ms and the comparisons fall at 1000,
    // 1200 and 1400 ms; a beat seen at the first comparison ends the watch after one second.
    static const uint32_t kPauses[] = {1000, 200, 200};
    uint64_t t0 = 0;
    int32_t rc = read_ts(g, ep, &t0);
    for (uint32_t pause : kPauses) {
        if (rc != 0)
            break;
        cluster_sleep(pause);
        uint64_t t = 0;
        rc = read_ts(g, ep, &t);
        if (rc == 0 && t != t0)
            return 1;
    }
    if (rc != 0) {
        if (err != nullptr)
            *err = rc;
        return 0;
    }
    // 1000 + 200 + 200 and this pause make up the 1.6 s of a quiet watch.
    cluster_sleep(200);
    return 0;
}

} // namespace rvi::cluster
