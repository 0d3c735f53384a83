/* Opening, closing and changing the copy set of the version-3 voting disk.
 * The configured path is either one version-1 disk (then every version-3
 * call goes to its version-1 namesake) or a directory of DCRV "*.asm" disks:
 * the newest generation and sequence found wins, its registered members must
 * all be accounted for and more than half of them present, the voting area is
 * located on them and the engine of vtd_pio.h is started.  While open, copies
 * can be added or removed and their states and paths asked for, all under the
 * copy mutex. */
#ifndef RVI_CLUSTER_VTD3_SYS_H
#define RVI_CLUSTER_VTD3_SYS_H

#include "cluster/vtd_pio.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VTD3_MDCRV_ADD 0
#define VTD3_MDCRV_DEL 1
#define VTD3_ERR_OPENED (-14007)
#define VTD3_ERR_BAD_DIR (-11002)
#define VTD3_ERR_CONFLICT (-11055)
#define VTD3_ERR_NO_DISK (-4601)
#define VTD3_ERR_QUORUM (-11061)
#define VTD3_ERR_NOT_IN_SET (-11013)
#define VTD3_ERR_PATH_LONG (-6108)
#define VTD3_ERR_OPEN_DISK (-4546)
#define VTD3_ERR_DISK_VERSION (-13218)
#define VTD3_PATH_MAX 256

void vtd3_io_obj_init(vtd3_io_obj* o);
void vtd3_io_obj_deinit(vtd3_io_obj* o);
void vtd3_io_obj_info_set(vtd3_io_obj* o, uint16_t n_pending, uint16_t thr_no, int32_t handle,
                          int32_t new_handle, uint8_t state, const char* path, uint64_t area_base);
void vtd3_io_obj_copy(const vtd3_io_obj* src, vtd3_io_obj* dst);

int32_t vtd3_sys_open(const char* path, int32_t check_flag, uint16_t grp_idx, uint16_t ep_idx,
                      uint32_t timeout_s, int32_t tolerant);
int32_t vtd3_sys_close(void);
int32_t vtd3_sys_load_disks(const char* dir);
int32_t vtd3_sys_load_disk(const char* path, uint32_t* best_gen, uint32_t* best_seq);
int32_t vtd3_sys_mod_disk(uint8_t type, const char* path, uint16_t* n_before, uint16_t* n_after);
int32_t vtd3_sys_close_handle(uint16_t thr_no);
int32_t vtd3_dcrv_is_exist(const char* path);
int32_t vtd3_get_dcrv_stat(uint8_t* states5, int16_t thr_no);
int32_t vtd3_get_dcrv_path(char (*paths)[257]);
uint32_t vtd3_sys_get_au_size(void);
uint32_t vtd3_sys_get_version(void);
int32_t vtd_sys_inited(void);
vtd3_sys* vtd3_sys_get(void);

#ifdef __cplusplus
}
#endif

#endif
