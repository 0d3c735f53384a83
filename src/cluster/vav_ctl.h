/* Registry contents and configuration: writing a registry configuration (cluster/vav_cfg.h)
 * onto the registry area of a version-1 registry disk or of a DCRV disk, reading one back
 * from such a disk, and moving the 48-byte stored credential of the header block in and
 * out.  Everything works on disk handles of its own and needs no loaded registry.
 *
 * A write leaves the header block's signature cleared while it writes EP records and group
 * blocks and writes the signed header last, so a writer that dies half-way leaves a disk
 * that every reader refuses, never a mix of two configurations; the caller repeats the
 * whole write.
 *
 * The credential is an enciphered value of the host: it is copied byte for byte and never
 * interpreted, shown or logged here.
 *
 * Results are 0 or a negative code of the common error table. */
#ifndef RVI_CLUSTER_VAV_CTL_H
#define RVI_CLUSTER_VAV_CTL_H

#include "cluster/vav_cfg.h"
#include "os/storage.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VAV_CTL_ERR_PATH (-2191)
#define VAV_CTL_ERR_READ (-4601)
#define VAV_CTL_ERR_WRITE (-4602)
#define VAV_CTL_ERR_MEMORY (-503)
#define VAV_CTL_ERR_INVALID (-802)
#define VAV_CTL_ERR_NO_VAV_FILE (-11009)
#define VAV_CTL_ERR_CHECK (-13210)
#define VAV_CTL_CRED_OFF 274
#define VAV_CTL_CRED_LEN 48
#define VAV_CTL_MAX_DISKS 5
#define VAV_CTL_MIN_AU 288u /* descriptors 0 to 8 of AU 0 */

/* ---- reading ---- */
int32_t vav_cfg_sys_init_from_vav(const char* path, uint32_t version);
int32_t vav_cfg_init_from_dcrv(os_file_handle h, uint32_t au_size, vav_cfg_rec* cfg, int64_t* area_start);
int32_t vav_cfg_get_grp_info(os_file_handle h);
int32_t vav_cfg_get_ep_info(os_file_handle h, uint16_t grp_seqno);
int32_t vav_cfg_get_grp_info_low(os_file_handle h, int64_t area_start, vav_cfg_rec* cfg, uint8_t* buf4k);
int32_t vav_cfg_get_ep_info_low(os_file_handle h, int64_t area_start, uint32_t version, vav_cfg_rec* cfg,
                                uint16_t grp_seqno, uint8_t* buf64k);

/* ---- writing ---- */
int32_t vav_ctl_write_to_file(uint32_t count, const char* const* paths, vav_cfg_rec* cfg);
int32_t vav_ctl_write_to_file_low(os_file_handle h, int64_t area_start, vav_cfg_rec* cfg);
int32_t vav_ctl_write_grp_infos(vav_cfg_rec* cfg, uint32_t count, const os_file_handle* handles,
                                const int64_t* area_starts, uint32_t first_off, uint8_t* buf4k,
                                int32_t unused);
int32_t vav_ctl_write_ep_infos(uint32_t count, const os_file_handle* handles, const int64_t* area_starts,
                               uint32_t first_off, vav_cfg_ep* eps, uint8_t* buf64k, uint32_t version);

/* ---- stored credential ----
 * hdr_pos is the header block's position without the disk base offset (8 MiB on a
 * version-1 disk, the registry area's start on a DCRV disk); both add the base offset that
 * the disk's own header gives (1 MiB on a version-4100 disk).  On failure code and msg
 * (512 bytes) receive the code and its text. */
int32_t vav_ctl_write_enc_pwd(const char* path, int64_t hdr_pos, const uint8_t* blk48, int32_t* code,
                              char* msg);
int32_t vav_ctl_read_enc_pwd(const char* path, int64_t hdr_pos, uint8_t* blk48, int32_t* code, char* msg);

#ifdef __cplusplus
}

namespace rvi::cluster {
/* Finds the registry area of each of n open registry disks (one version-1 disk, or the
 * members of one DCRV copy set) and the disk version (in: a hint, 0 to let the disk tell):
 * 0 (DCRV) or 100 (version 1) with the area starts, else a negative code. */
int32_t cfg_locate_disks(uint32_t n, const os_file_handle* handles, int64_t* area_starts, uint32_t* version);
/* Makes vav_cfg_sys empty with a fresh lock. */
void cfg_sys_reset();
} // namespace rvi::cluster
#endif

#endif
