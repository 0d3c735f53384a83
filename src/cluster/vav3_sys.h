/* The cluster registry as the rest of the system sees it, over either one
 * version-1 registry disk or a DCRV copy set of up to five members.
 *
 * vav3_sys_init takes a registry path: a path that is not a directory is
 * handed to the version-1 registry (cluster/vav_sys.h) and every lookup below
 * then forwards to its vav_dll_ namesake; a directory holds a copy set
 * (cluster/vav3_dcrv.h), whose registry area is read once into an image from
 * a member that a strict majority of the members agrees with.  Lookups
 * answer from that image; their reload forms re-read one block from every
 * copy and settle a disagreement by the blocks' write counters.  Writes go to
 * every copy (through the voting disk's parallel engine while a version-3
 * voting disk is open) and need a majority; a registry that can no longer be
 * read or written by a majority stops the process.
 *
 * The registry lock (level -51) guards the image and the copy table. */
#ifndef RVI_CLUSTER_VAV3_SYS_H
#define RVI_CLUSTER_VAV3_SYS_H

#include "cluster/vav3_dcrv.h"
#include "cluster/vav_fmt.h"
#include "mem/memobj.h"
#include "os/mutex.h"
#include "os/storage.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VAV3_RAW_LEN 0x402000u /* room for aligning the image to 4,096 */
#define VAV3_IMAGE_ALIGN 4096u
#define VAV3_READ_TIMEOUT_MS 60000u
#define VAV3_REREAD_PAUSE_MS 10u
#define VAV3_GRP_CHECKS 6
#define VAV3_LOAD_PLAIN 0
#define VAV3_LOAD_GRP 1
#define VAV3_LOAD_EP 2
#define VAV3_LOAD_MAX_LEN 65536u

/* One member of the loaded copy set. */
typedef struct vav3_copy {
    char path[VAV3_PATH_SLOT];
    os_file_handle handle; /* -1 while closed */
    int64_t area_start;
    uint16_t copy_no;
} vav3_copy;

typedef struct vav3_sys {
    os_mutex2 mutex;
    rt_memobj* memobj;
    uint32_t disk_version; /* 0, 4099, 4100 or 12289 */
    uint8_t* raw_buf;
    uint8_t* image; /* the registry area, aligned to 4,096 inside raw_buf */
    uint16_t n_copy;
    uint32_t seq;
    vav3_copy copies[VAV3_MAX_COPIES];
    uint16_t n_group;
    uint16_t own_grp;
    uint16_t own_no;
    uint32_t au_size;
    uint32_t cmd_mode;
    uint32_t timeout_ms;
    uint32_t inited;
} vav3_sys;

extern vav3_sys global_vav3_sys;

/* ---- life cycle and copies ---- */
int32_t vav3_sys_init(void* env, const char* path, uint16_t type, uint16_t own_no, char* msg,
                      uint32_t* msg_len);
void vav3_sys_destroy(void* env);
void vav3_sys_enter(void);
void vav3_sys_exit(void);
uint32_t vav3_sys_get_ver(void);
void vav3_sys_set_cmd_flag(uint32_t flag);
int64_t vav3_sys_get_vav_offset(void);
int32_t vav3_dll_get_disk_path(uint16_t* n, char (*paths5)[VAV3_PATH_SLOT]);
os_file_handle vav3_sys_reopen_disk(const char* path);
int32_t vav3_sys_mod_disk(int32_t remove, const char* path, uint16_t* n_old, uint16_t* n_new);
int32_t vav3_sys_close_handle(uint16_t copy_no);
int32_t vav3_dcrv_disk_auto_open(char (*paths)[VAV3_PATH_SLOT]);

/* ---- reading and writing copies ---- */
int32_t vav3_load_from_disk_low(uint8_t* dest, uint32_t area_off, uint32_t len, uint32_t kind,
                                uint8_t** bufs5);
int32_t vav3_load_from_disk(uint8_t* dest, uint32_t area_off, uint32_t len, uint32_t kind);
void vav3_flush_to_disk(uint32_t area_off, uint32_t len);

/* ---- lookups ---- */
int32_t vav3_dll_get_hdr_info(vav_hdr_info* out);
int32_t vav3_dll_get_vtd_path(char* dest);
int32_t vav3_dll_get_grp_info_ex(uint16_t i, vav_grp_info* out, int32_t reload);
int32_t vav3_dll_get_grp_info(uint16_t i, vav_grp_info* out);
int32_t vav3_dll_set_grp_info(uint16_t i, vav_grp_info* grp);
int32_t vav3_dll_get_ep_info_by_type_ex(uint16_t type, uint16_t s, vav_ep_info* out, int32_t reload);
int32_t vav3_dll_get_ep_info_by_type(uint16_t type, uint16_t s, vav_ep_info* out);
uint16_t vav3_dll_find_group_seqno(uint16_t type, uint16_t vav_seqno);
int32_t vav3_dll_get_ep_info_by_name(uint16_t type, const char* name, vav_ep_info* out);
int32_t vav3_dll_get_group_seq_by_type(uint16_t type, const char* inst_name, uint16_t* vav_seqno,
                                       uint16_t* ep_seqno, uint16_t* grp_index);
int32_t vav3_dll_get_group_seq_by_name(const char* name, uint8_t* grp_index);
uint16_t vav3_dll_get_n_group(uint16_t type);
int32_t vav3_dll_group_get_ok_ep_arr_ex(uint16_t i, uint8_t* n_ep, uint8_t* ok_n, uint8_t* ok_arr16,
                                        uint8_t* ep_arr16, uint8_t* map16, int32_t reload);
int32_t vav3_dll_group_get_ok_ep_arr(uint16_t i, uint8_t* ok_n, uint8_t* ok_arr16, uint8_t* map16);
int32_t vav3_dll_group_get_err_ep_arr(uint16_t i, uint8_t* err_n, uint8_t* err_arr16, uint8_t* map16);
int32_t vav3_dll_group_append_err_ep(uint16_t i, uint8_t p);
int32_t vav3_dll_group_remove_err_ep(uint16_t i, uint8_t p);
int32_t vav3_dll_group_err_ep_clear(uint16_t i);
uint16_t vav3_dll_get_version(void);
uint32_t vav3_dll_get_disk_err_cnt(uint16_t i);
uint8_t vav3_dll_get_ep_seqno_by_vav_seqno(uint32_t x, const uint8_t* table16);

#ifdef __cplusplus
}

namespace rvi::cluster {
/* Millisecond clock of the registry's re-read time-out (zv_get_tick_count
 * unless replaced; null restores it), so tests drive the time-out without
 * waiting.  The pauses go through cluster_sleep (cluster/vav_sys.h). */
void set_vav3_ticks_for_test(uint32_t (*ticks)(void));
} // namespace rvi::cluster
#endif

#endif
