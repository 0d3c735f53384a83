/* The voting disk, first on-disk version: one shared disk on which the EPs of
 * the cluster's groups publish heartbeats, statuses, commands and answers.
 *
 * One disk is open per process (g_vtd_handle).  Every position is relative
 * to the disk base (0, or 1 MiB on a version-4100 disk) and lies in one of
 * these areas:
 *   0                       disk header sector (group id 125)
 *   H                       vtd_disk_hdr, 1,024 bytes ("VTDSK", 257, n_group)
 *   A(g) = H + 1,024 + g x 135,168    group g: EP list, status, basic info
 *   E(g, i) = A(g) + 4,096 + i x 8,192  EP block i of group g (16 per group)
 * All fields are little-endian and unaligned; all I/O is in whole 512-byte
 * sectors from 512-aligned buffers.
 *
 * Every read and write makes up to 7 attempts, each under g_vtd_spin, with
 * a doubling pause (1 to 32 ms) between them, and stops the process after
 * the last: a node that cannot see its voting disk must not go on deciding
 * on stale heartbeats.  Results are 0 or a negative code (VTD_ERR_*); a
 * failing read leaves the caller's outputs as they were.
 *
 * Opening, closing, the version in force, H and the group count are set
 * from one thread while nothing else uses the disk; the block calls may run
 * on any thread, each EP block being written by its own owner. */
#ifndef RVI_CLUSTER_VTDSK_H
#define RVI_CLUSTER_VTDSK_H

#include "calc/date_value.h"
#include "os/mutex.h"
#include "os/storage.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VTD_DISK_GROUP_ID 125
#define VTD_DISK_VER_4100 4100
#define VTD_DISK_VER_OLD_MAX 4097 /* disk headers up to this version are not checked */
#define VTD_DISK_BASE_4100 1048576u
#define VTD_ASM_HEAD_SIZE 8388608u
#define VTD_SECTOR 512u
#define VTD_HDR_LEN 1024u
#define VTD_HDR_SIG "VTDSK"
#define VTD_HDR_SIG_LEN 5
#define VTD_HDR_VERSION 257u
#define VTD_HDR_VER_OFF 5
#define VTD_HDR_N_GROUP_OFF 17
#define VTD_HDR_CHKSUM_OFF 1020
#define VTD_N_GROUP_UNKNOWN 0xFFFF
#define VTD_MAX_GROUPS 20
#define VTD_MAX_EPS 16
#define VTD_GROUP_AREA_LEN 135168u /* 0x21000 */
#define VTD_GROUP_HDR_LEN 4096u
#define VTD_BLOCK_LEN 8192u
#define VTD_IO_ATTEMPTS 7
#define VTD_NONE_U8 255

/* Sectors of a group area and of an EP block (offsets from A(g) and E(g, i)). */
#define VTD_GRP_EPS_OFF 0u
#define VTD_GRP_STAS_OFF 512u
#define VTD_GRP_BINFO_OFF 1024u
#define VTD_BLK_INFO_OFF 0u
#define VTD_BLK_TS_OFF 512u
#define VTD_BLK_REQ_OFF 1024u
#define VTD_BLK_RES_OFF 1536u
#define VTD_BLK_CRASH_OFF 2048u
#define VTD_BLK_LINK_OFF 2560u
#define VTD_BLK_MASTER_OFF 3072u
#define VTD_BLK_WORK_OFF 3584u

#define VTD_EP_NAME_LEN 128
#define VTD_REQ_DATA_LEN 16
#define VTD_EP_STATUS_SHUTDOWN 6
#define VTD_STATUS_SYSHALT 172
#define VTD_RES_U32_FRESH 100
#define VTD_SYSHALT_PAUSE_MS 2000

/* Codes. */
#define VTD_ERR_ARG (-4702) /* a caller's index, peer or pointer that no disk position fits */
#define VTD_ERR_OPEN (-4546)
#define VTD_ERR_CHECK (-13217)
#define VTD_ERR_READ_HALT (-14000)
#define VTD_ERR_NOT_OPEN (-14001)
#define VTD_ERR_WRITE (-14003)
#define VTD_ERR_NOT_EXIST (-14006)
#define VTD_ERR_OPENED (-14007)
#define VTD_ERR_N_GROUP (-14008)
#define VTD_ERR_GROUP_INFO (-14009)

/* In-memory record of one EP block (shared with version 3). */
typedef struct vtd_ep_info {
    uint8_t ep_seqno;
    uint8_t ep_u8_1;
    char ep_name[VTD_EP_NAME_LEN + 1]; /* terminated */
    uint8_t work_status;
    uint64_t ep_guid;
    zvtime ep_time; /* filled by version 3 only */
    uint64_t ts;
    uint32_t sys_status;
    uint32_t vtd_status;
    char status_text[257]; /* filled by version 3 only */
    uint8_t master_ep;
    uint8_t crash_over;
    uint8_t link_lost[VTD_MAX_EPS];
    uint8_t link_lost_tail;
    uint16_t ep_host_word;
} vtd_ep_info;

/* In-memory record of one group (shared with version 3). */
typedef struct vtd_grp_info {
    uint16_t group_type;
    uint16_t grp_seq;
    uint8_t stas_u8_0;
    uint8_t stas_u8_1;
    uint8_t n_ep;
    vtd_ep_info eps[VTD_MAX_EPS];
    uint8_t eps_u8_0;
    uint8_t eps_u8_1;
    uint8_t eps_map[VTD_MAX_EPS];
    uint8_t eps_u8_2;
    uint64_t eps_word;
} vtd_grp_info;

extern int32_t g_vtd_handle;
extern int32_t g_vtd_type;
extern int32_t g_vtd_ver;
extern char g_vtd_path[257];
extern uint16_t g_n_group;
extern uint32_t vtd_asm_head_size;
extern os_mutex2 g_vtd_spin;

/* ---- disk, version and header ---- */
int32_t vtd_sys_open(const char* path, int32_t check_flag);
int32_t vtd_sys_close(void);
int32_t vtd_close(void);
int32_t vtd_set_disk_version(void);
int32_t vtd_set_disk_version_ex(int32_t version);
void vtd_asm_head_size_set(uint32_t pos);
int32_t vtd_hdr_check_checksum(void);
int32_t vtd_hdr_set_checksum(void);
int32_t vtd_n_group_get(uint16_t* out);
int32_t vtd_n_group_set(uint16_t count);
int32_t vtd_read_buf(uint64_t pos, void* buf, uint32_t len);
int32_t vtd_write_buf(uint64_t pos, const void* buf, uint32_t len);
void vtd_enter(void);
void vtd_exit(void);
int32_t vtd_guid_ts_gen(uint64_t old_value, uint64_t* out);

/* ---- group sectors ---- */
int32_t vtd_group_binfo_read(uint16_t g, uint16_t* group_type, uint8_t* n_ep);
int32_t vtd_group_binfo_flush(uint16_t g, uint16_t group_type, uint8_t n_ep);
int32_t vtd_group_eps_read(uint16_t g, uint8_t* eps_u8_0, uint8_t* eps_u8_1, uint8_t* eps_map16,
                           uint8_t* eps_u8_2, uint64_t* eps_word);
int32_t vtd_group_eps_flush(uint16_t g, uint8_t eps_u8_0, uint8_t eps_u8_1, const uint8_t* eps_map16,
                            uint8_t eps_u8_2, uint64_t eps_word);
int32_t vtd_group_stas_read(uint16_t g, uint8_t* stas_u8_0, uint8_t* stas_u8_1);
int32_t vtd_group_stas_flush(uint16_t g, uint8_t stas_u8_0, uint8_t stas_u8_1);
int32_t vtd_group_hdr_flush(const vtd_grp_info* grp);
int32_t vtd_group_info_get(uint16_t g, vtd_grp_info* out);
int32_t vtd_group_info_get_low(const uint8_t* buf, vtd_grp_info* out);
int32_t vtd_group_init(uint16_t g, vtd_grp_info* out, int32_t halt_flag);

/* ---- EP blocks ---- */
int32_t vtd_blk_info_get(uint16_t g, uint8_t ep, vtd_ep_info* out);
int32_t vtd_blk_info_get_low(const uint8_t* blk, vtd_ep_info* out);
int32_t vtd_blk_info_flush(uint16_t g, uint8_t ep, const vtd_ep_info* info);
int32_t vtd_blk_info_init(uint16_t g, uint8_t ep, uint64_t* guid, uint32_t sys_status, uint16_t group_type,
                          uint16_t host_word);
int32_t vtd_blk_timestamp_read(uint16_t g, uint8_t ep, uint64_t* ts);
int32_t vtd_blk_timestamp_flush(uint16_t g, uint8_t ep, uint64_t ts, uint32_t sys_status,
                                uint32_t vtd_status);
int32_t vtd_blk_req_cmd_read(uint16_t g, uint8_t ep, uint64_t* req_id, uint16_t* req_cmd, uint64_t* req_arg,
                             uint8_t* req_u8_0, uint8_t* req_u8_1, uint8_t* req_data16);
int32_t vtd_blk_req_cmd_flush(uint16_t g, uint64_t req_id, uint8_t ep, uint16_t req_cmd, uint64_t req_arg,
                              uint8_t req_u8_0, uint8_t req_u8_1, const uint8_t* req_data16);
int32_t vtd_blk_res_cmd_read(uint16_t g, uint8_t ep, uint16_t* res_u16_0, uint16_t* res_u16_1,
                             uint32_t* res_u32);
int32_t vtd_blk_res_cmd_flush(uint16_t g, uint8_t ep, uint16_t res_u16_0, uint16_t res_u16_1,
                              uint32_t res_u32);
int32_t vtd_blk_crash_over_read(uint16_t g, uint8_t ep, int32_t* out);
int32_t vtd_blk_crash_over_flush(uint16_t g, uint8_t ep, uint8_t flag);
int32_t vtd_blk_master_ep_read(uint16_t g, uint8_t ep, uint8_t* out);
int32_t vtd_blk_master_ep_flush(uint16_t g, uint8_t ep, uint8_t master);
int32_t vtd_blk_work_sta_flush(uint16_t g, uint8_t ep, int32_t unused, uint8_t work_status);
int32_t vtd_blk_mal_link_lost_flush(uint16_t g, uint8_t ep, uint8_t peer, uint8_t tail);
int32_t vtd_check_self_started(uint8_t ep, uint16_t g, int32_t* err);

#ifdef __cplusplus
}

namespace rvi::cluster {

/* Positions from the disk base, as unsigned 32-bit values like every
 * position on this disk. */
inline uint32_t vtd_area_pos(uint16_t g)
{
    return vtd_asm_head_size + VTD_HDR_LEN + static_cast<uint32_t>(g) * VTD_GROUP_AREA_LEN;
}

inline uint32_t vtd_block_pos(uint16_t g, uint8_t ep)
{
    return vtd_area_pos(g) + VTD_GROUP_HDR_LEN + static_cast<uint32_t>(ep) * VTD_BLOCK_LEN;
}

/* What the EP-block initialisation and the heartbeat watch of the two voting-disk
 * versions share; each version passes its block access and the rules that differ. */
struct ep_init_rules {
    int32_t (*get)(uint16_t g, uint8_t ep, vtd_ep_info* out);
    int32_t (*flush)(uint16_t g, uint8_t ep, const vtd_ep_info* info);
    bool pause_for_css_at_work; /* a CSS holder still at work may be finishing writes too */
    bool crash_over_always;     /* else 0 for a database group */
};
/* Takes over an EP's block: a new GUID and timestamp, the given status and host word, no
 * master, nothing at work, no lost links; pauses first when the last holder halted. */
int32_t ep_info_init(uint16_t g, uint8_t ep, uint64_t* guid, uint32_t sys_status, uint16_t group_type,
                     uint16_t host_word, const ep_init_rules& rules);
/* The part of a group record that a group's initialisation fills alike on both versions:
 * no EP known, every EP shut down, the status flag of ASM and database groups. */
void group_init_fill(vtd_grp_info* out);
/* Watches an EP's heartbeat for 1.6 s: 1 when it moves (another holder is alive), else 0,
 * with *err the code of a failed read. */
int32_t watch_heartbeat(uint8_t ep, uint16_t g, int32_t* err,
                        int32_t (*read_ts)(uint16_t g, uint8_t ep, uint64_t* ts));

} // namespace rvi::cluster
#endif

#endif
