/* The process-wide cluster registry over one version-1 registry disk (disk
 * version 4099 or 4100).
 *
 * vav_sys_init opens and checks the disk and loads an image of its first
 * 12 MiB and 4 KiB (from the disk base offset on); afterwards every query
 * reloads the one block it needs, because other nodes change the disk
 * without telling this process.  A group change writes back that one 4 KiB
 * block and nothing else, so it cannot overwrite what another node wrote to
 * other blocks.  An edit of a group's failed-EP list re-reads, changes and
 * writes the block within one holding of the registry lock, so two threads
 * editing the same group never lose each other's change.
 *
 * Results: 0 or a negative code of the common error table (VAV_ERR_* in
 * cluster/vav_fmt.h).  Disk reads and writes that fail after initialisation
 * stop the process ("flush vav file fail.\n", code -1): a node that can no
 * longer see the registry must not go on with stale answers. */
#ifndef RVI_CLUSTER_VAV_SYS_H
#define RVI_CLUSTER_VAV_SYS_H

#include "cluster/vav_fmt.h"
#include "mem/memobj.h"
#include "os/mutex.h"
#include "os/storage.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VAV_IMAGE_LEN 0xC01000u     /* disk bytes kept from the disk base offset on */
#define VAV_IMAGE_RAW_LEN 0xC01200u /* room for aligning the image to a sector */
#define VAV_MUTEX_LEVEL (-51)
#define VAV_MSG_LEN 400 /* every message, path included, fits below this */
#define VAV_GRP_RELOAD_TRIES 6
#define VAV_GRP_RELOAD_PAUSE_MS 1000
#define VAV_DFS_READ_PIECE 32767u

typedef struct vav_sys {
    os_mutex2 mutex;
    rt_memobj* memobj;
    os_file_handle handle;
    uint8_t* raw_buf;
    uint8_t* image;    /* aligned to 512 inside raw_buf */
    uint8_t* vav_area; /* image + 8 MiB: the header block */
    uint32_t disk_version;
    char path[257];
    uint16_t n_group;
    uint32_t inited;
} vav_sys;

extern vav_sys global_vav_sys;

int32_t vav_sys_init(void* env, const char* path, uint32_t* disk_version, char* msg, uint32_t* msg_len);
void vav_sys_destroy(void* env);
void vav_sys_enter(void);
void vav_sys_exit(void);
os_file_handle vav_open_vav_file(const char* path);
void vav_close_vav_file(void);
void vav_load_from_disk(uint8_t* dest, uint32_t area_off, uint32_t len);
void vav_flush_to_disk(uint32_t area_off, uint32_t len);
uint32_t vav_get_disk_offset(void);

int32_t vav_dll_get_hdr_info(vav_hdr_info* out);
int32_t vav_dll_get_vtd_path(char* dest);
int32_t vav_dll_get_grp_info(uint16_t i, vav_grp_info* out);
int32_t vav_dll_set_grp_info(uint16_t i, const vav_grp_info* grp);
int32_t vav_dll_get_ep_info_by_type(uint16_t type, uint16_t s, vav_ep_info* out);
uint16_t vav_dll_find_group_seqno(uint16_t type, uint16_t vav_seqno);
int32_t vav_dll_get_ep_info_by_name(uint16_t type, const char* name, vav_ep_info* out);
int32_t vav_dll_get_group_seq_by_type(uint16_t type, const char* inst_name, uint16_t* vav_seqno,
                                      uint16_t* ep_seqno, uint16_t* grp_index);
int32_t vav_dll_get_group_seq_by_name(const char* name, uint8_t* grp_index);
uint16_t vav_dll_get_n_group(uint16_t type);
int32_t vav_dll_group_get_err_ep_arr(uint16_t i, uint8_t* err_n, uint8_t* err_arr16, uint8_t* map16);
int32_t vav_dll_group_get_ok_ep_arr_ex(uint16_t i, uint8_t* n_ep, uint8_t* ok_n, uint8_t* ok_arr16,
                                       uint8_t* ep_arr16, uint8_t* map16);
int32_t vav_dll_group_get_ok_ep_arr(uint16_t i, uint8_t* ok_n, uint8_t* ok_arr16, uint8_t* map16);
int32_t vav_dll_group_append_err_ep(uint16_t i, uint8_t p);
int32_t vav_dll_group_remove_err_ep(uint16_t i, uint8_t p);
int32_t vav_dll_group_err_ep_clear(uint16_t i);
uint16_t vav_dll_get_version(void);
uint8_t vav_dll_get_vav_seqno_by_ep_seqno(uint32_t x, const uint8_t* table16);
uint8_t vav_dll_get_ep_seqno_by_vav_seqno(uint32_t x, const uint8_t* table16);

#ifdef __cplusplus
}

namespace rvi::cluster {
/* Replaces every pause of the cluster modules (the reloads of a group block
 * that fails its checksum, the voting disk's retry back-off and heartbeat
 * waits); null restores the real sleep, so tests never wait. */
void set_sleep_for_test(void (*sleep_ms)(uint32_t ms));
/* Replaces the allocation of the registry image (VAV_IMAGE_RAW_LEN bytes at each load); the
 * image goes back to free_fn when the registry is destroyed or its load fails, even if the
 * allocator was changed meanwhile.  Both null (or either) restores the heap.  For fuzz
 * programs that hand every load one reused, poisoned-between-uses block instead of a fresh
 * 12 MiB mapping per load. */
void vav_sys_set_image_alloc_for_test(void* (*alloc)(size_t len), void (*free_fn)(void* p));
/* Reads len bytes at pos of a registry disk; a handle of the distributed file system
 * takes at most VAV_DFS_READ_PIECE bytes a request. */
bool vav_read_disk(os_file_handle h, uint64_t pos, uint8_t* dst, uint32_t len);
/* Sleeps through the replaceable pause above. */
void cluster_sleep(uint32_t ms);
} // namespace rvi::cluster
#endif

#endif
