/* The voting area of the version-3 voting disk: header, per-group sectors,
 * 4 KiB EP blocks and the fail-version sectors, read and written through the
 * parallel engine of vtd_pio.h so every sector carries a write version and a
 * checksum.  Positions are relative to each copy's area base:
 *
 *   0                      header (signature "VTDSK" at 8, version 258 at 13,
 *                          n_group at 25), 4 KiB
 *   G(g) = g * 0x11000     group g: EP list +4096, status +4608,
 *                          basic info +5120, zero to +8192
 *   G(g) + 8192 + i * 4096 EP block i: info, timestamp, request, response,
 *                          crash-over, link-lost, master EP, work status
 *   0x34000 / 0x34200      fail-version / previous-fail-version sectors
 *
 * The fail-version sectors sit where a fourth group would begin, so a
 * version-3 area holds at most three groups.  Functions that have a
 * version-1 namesake call it when the open disk is of version 12288 or
 * lower. */
#ifndef RVI_CLUSTER_VTD3_BLK_H
#define RVI_CLUSTER_VTD3_BLK_H

#include "cluster/vtd_pio.h"
#include "cluster/vtdsk.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VTD3_HDR_LEN 4096u
#define VTD3_HDR_SIG_OFF 8u
#define VTD3_HDR_VER_OFF 13u
#define VTD3_HDR_N_GROUP_OFF 25u
#define VTD3_HDR_VERSION 258u
#define VTD3_GROUP_STRIDE 0x11000u
#define VTD3_GRP_EPS_OFF 4096u
#define VTD3_GRP_STAS_OFF 4608u
#define VTD3_GRP_BINFO_OFF 5120u
#define VTD3_GRP_ZERO_OFF 5632u
#define VTD3_GRP_ZERO_LEN 2560u
#define VTD3_GRP_BLK_OFF 8192u
#define VTD3_BLK_LEN 4096u
#define VTD3_FAIL_VER_POS 0x34000u
#define VTD3_PRE_FAIL_VER_POS 0x34200u
#define VTD3_MAX_GROUPS 3 /* the fail-version sectors follow the third group */
#define VTD3_V1_MAX_VERSION 12288u
#define VTD3_DCRV_VERSION 12289u
#define VTD3_STATUS_TEXT_LEN 256u

int32_t vtdsk3_check_chksum(const void* buf, uint32_t n);

/* ---- the voting area on a DCRV copy set (vtd3_dcrv.cpp) ---- */
#define VTD3_ERR_DCRV_DISK                                                                                   \
    (-11009) /* bad copy number, group id, state, AU size, kind, generation or sequence */
#define VTD3_ERR_DCRV_COPY (-11055) /* a disk of no copy set, or a copy number seen twice */
#define VTD3_DCRV_FIRST_FILE 13u
#define VTD3_DCRV_LAST_FILE 17u
int32_t vtdsk3_read_xdesc_on_disk(os_file_handle h, uint32_t n, uint8_t* buf, uint8_t** desc,
                                  uint32_t au_size);
int32_t vtdsk3_dcrv_check_and_get(uint16_t n, const os_file_handle* handles, uint64_t* area_bases,
                                  uint16_t* copy_nos, uint32_t* seq, int32_t* version, uint32_t* au_size);

/* ---- header and group count ---- */
int32_t vtd3_n_group_get(uint16_t* out);
int32_t vtd3_n_group_set(uint16_t count);
int32_t vtd3_hdr_set_checksum(void);
int32_t vtd3_hdr_check_checksum(void);

/* ---- fail versions ---- */
uint32_t vtd3_grp_fail_ver_get(uint16_t g);
uint32_t vtd3_grp_pre_fail_ver_get(uint16_t g);
int32_t vtd3_grp_fail_ver_set(uint16_t g, uint32_t value);
int32_t vtd3_grp_pre_fail_ver_set(uint16_t g, uint32_t value);
int32_t vtd3_other_info_init(void);

/* ---- group sectors ---- */
int32_t vtd3_group_binfo_read(uint16_t g, uint16_t* group_type, uint8_t* n_ep, int32_t halt_flag);
int32_t vtd3_group_binfo_flush(uint16_t g, uint16_t group_type, uint16_t n_ep);
int32_t vtd3_group_eps_read(uint16_t g, uint8_t* eps_u8_0, uint8_t* eps_u8_1, uint8_t* eps_map16,
                            uint8_t* eps_u8_2, uint64_t* eps_word);
int32_t vtd3_group_eps_flush(uint16_t g, uint8_t eps_u8_0, uint8_t eps_u8_1, const uint8_t* eps_map16,
                             uint8_t eps_u8_2, uint64_t eps_word);
int32_t vtd3_group_eps_flush_low(uint16_t g, uint8_t eps_u8_0, uint8_t eps_u8_1, const uint8_t* eps_map16,
                                 uint8_t eps_u8_2, uint64_t eps_word, int32_t init);
int32_t vtd3_group_stas_read(uint16_t g, int32_t unused, uint8_t* stas_u8_0, uint8_t* stas_u8_1);
int32_t vtd3_group_stas_flush(uint16_t g, uint8_t stas_u8_0, uint8_t stas_u8_1);
int32_t vtd3_group_stas_flush_low(uint16_t g, uint8_t stas_u8_0, uint8_t stas_u8_1, int32_t init);
int32_t vtd3_group_hdr_flush(const vtd_grp_info* grp);

/* ---- EP block sectors ---- */
int32_t vtd3_blk_timestamp_read(uint16_t g, uint8_t ep, uint64_t* ts, int32_t unchecked);
int32_t vtd3_blk_timestamp_check(uint16_t g, uint8_t ep, uint64_t ts, uint32_t sys_status,
                                 uint32_t vtd_status);
int32_t vtd3_blk_timestamp_flush(uint16_t g, uint8_t ep, uint64_t ts, uint32_t sys_status,
                                 uint32_t vtd_status, const char* status_text, uint64_t* version);
int32_t vtd3_blk_master_ep_read(uint16_t g, uint8_t ep, uint8_t* out);
int32_t vtd3_blk_master_ep_flush(uint16_t g, uint8_t ep, uint8_t master);
int32_t vtd3_blk_crash_over_read(uint16_t g, uint8_t ep, int32_t* out);
int32_t vtd3_blk_crash_over_flush(uint16_t g, uint8_t ep, uint8_t flag);
int32_t vtd3_blk_res_cmd_read(uint16_t g, uint8_t ep, uint16_t* res_u16_0, uint16_t* res_u16_1,
                              uint32_t* res_u32);
int32_t vtd3_blk_res_cmd_flush(uint16_t g, uint8_t ep, uint16_t res_u16_0, uint16_t res_u16_1,
                               uint32_t res_u32);
int32_t vtd3_blk_work_sta_flush(uint16_t g, uint8_t ep, int32_t unused, uint8_t work_status);
int32_t vtd3_blk_req_cmd_read(uint16_t g, uint8_t ep, uint64_t* req_id, uint16_t* req_cmd, uint64_t* req_arg,
                              uint8_t* req_u8_0, uint8_t* req_u8_1, uint8_t* req_data16, char* req_text257);
int32_t vtd3_blk_req_cmd_flush(uint16_t g, uint64_t req_id, uint8_t ep, uint16_t req_cmd, uint64_t req_arg,
                               uint8_t req_u8_0, uint8_t req_u8_1, const uint8_t* req_data16,
                               const char* req_text);
int32_t vtd3_blk_mal_link_lost_flush(uint16_t g, uint8_t ep, uint8_t peer, uint8_t tail);

/* ---- EP block and group records (vtd3_grp.cpp) ---- */
int32_t vtd3_blk_info_get_low(const uint8_t* blk, vtd_ep_info* out);
int32_t vtd3_blk_info_get(uint16_t g, uint8_t ep, vtd_ep_info* out);
int32_t vtd3_blk_info_flush_low(uint16_t g, uint8_t ep, const vtd_ep_info* info, int32_t init);
int32_t vtd3_blk_info_flush(uint16_t g, uint8_t ep, const vtd_ep_info* info);
int32_t vtd3_blk_info_init(uint16_t g, uint8_t ep, uint64_t* guid, uint32_t sys_status, uint16_t group_type,
                           uint16_t host_word);
int32_t vtd3_check_self_started(uint8_t ep, uint16_t g, int32_t* err);
int32_t vtd3_guid_ts_gen(uint64_t old_value, uint64_t* out);
int32_t vtd3_group_info_get_low(const uint8_t* buf, vtd_grp_info* out);
int32_t vtd3_group_info_get(uint16_t g, vtd_grp_info* grp);
int32_t vtd3_group_info_get_ex(uint16_t g, vtd_grp_info* grp, uint8_t* reread);
int32_t vtd3_group_init(uint16_t g, vtd_grp_info* out, int32_t halt_flag);

#ifdef __cplusplus
}

namespace rvi::cluster {
/* Area positions, in 32 bits like every position of the area. */
inline uint32_t vtd3_group_pos(uint16_t g)
{
    return static_cast<uint32_t>(g) * VTD3_GROUP_STRIDE;
}
inline uint32_t vtd3_block_pos(uint16_t g, uint8_t ep)
{
    return vtd3_group_pos(g) + VTD3_GRP_BLK_OFF + static_cast<uint32_t>(ep) * VTD3_BLK_LEN;
}
/* A single version-1 disk is open: the version-1 namesakes answer. */
inline bool vtd3_v1_disk()
{
    return g_vtd_sys.disk_version <= VTD3_V1_MAX_VERSION;
}
/* A group past the third or an EP past 15 would address another group's
 * sectors or the fail versions. */
inline bool vtd3_ids_ok(uint16_t g, uint8_t ep)
{
    return g < VTD3_MAX_GROUPS && ep < VTD_MAX_EPS;
}
} // namespace rvi::cluster
#endif

#endif
