/* Finding and checking the DCRV copy set that holds a version-3 cluster
 * registry.
 *
 * A copy set is named by a directory: the "*.asm" files in it, or the raw
 * devices of a directory under "/dev".  Every member says in its disk header
 * and descriptor sector which copy set it belongs to (generation, sequence,
 * copy count) and which copy number it is, and holds the table of the paths
 * of all registered members.  Discovery keeps the newest set found (larger
 * generation, then larger sequence) and refuses two disks that claim the same
 * place in it.  The check of an open member list makes sure they all belong
 * to one set, finds the registry area through the directory of the first
 * member and, when asked, elects a member whose registry area a strict
 * majority of the members holds byte for byte.
 *
 * Arrays passed in and out have five slots, slot k for copy number k during
 * discovery: handles (-1 none), paths of 257 bytes, area starts (-1 until
 * known).  Nothing here halts the process; results are 0, 1 or 100 as each
 * function says, or a negative code of the common error table. */
#ifndef RVI_CLUSTER_VAV3_DCRV_H
#define RVI_CLUSTER_VAV3_DCRV_H

#include "os/storage.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VAV3_MAX_COPIES 5
#define VAV3_PATH_SLOT 257
#define VAV3_PATH_MAX 256
#define VAV3_NO_COPY 0xFFFF
/* Smallest file that can be a DCRV disk: anything up to 32 MiB - 1 is not looked at. */
#define VAV3_DCRV_MIN_FILE 33554432ull

#define VAV3_ERR_BAD_DIR (-11002)
#define VAV3_ERR_BAD_DISK (-11009)
#define VAV3_ERR_NOT_IN_SET (-11013)
#define VAV3_ERR_TOO_MANY (-11055)
#define VAV3_ERR_QUORUM (-11061)

/* 1 when the slot holds exactly the path (case-sensitive), else 0. */
int32_t vav3_path_cmp(const char* slot257, const char* path);

/* Takes one disk into the copy set being discovered: 1 to go on (taken or
 * passed over), 0 on a conflict, which leaves every handle closed. */
int32_t vav3_dll_load_disk(const char* path, uint32_t* best_gen, uint32_t* best_seq, os_file_handle* handles5,
                           char (*paths5)[VAV3_PATH_SLOT], uint16_t* n_copy);

/* Finds the newest copy set in a directory.  With handles the named members
 * are packed to the front in copy-number order, their handles returned and
 * global_vav3_sys's copy numbers set; without them every disk is closed
 * again and only the found paths are returned.  *n_copy must be 0 on entry.
 * 0, -11002, -11055, -4601, -503 or -11061. */
int32_t vav3_dll_load_disks(const char* dir, os_file_handle* handles5, char (*paths5)[VAV3_PATH_SLOT],
                            uint16_t* n_opened, uint16_t* n_copy, uint32_t* seq);

/* Checks n (1 to 5) distinct open members: 0 for a consistent version-3 copy
 * set (with an elected source member when compare is 1 and n >= 2), 100 for
 * a single valid version-1 registry disk, or a negative code. */
int32_t vav3_dcrv_check_and_get(uint16_t n, const os_file_handle* handles, int64_t* area_starts,
                                uint16_t* copy_no, uint32_t* seq, uint32_t* version, uint32_t* au_size,
                                int32_t compare, uint16_t* src_index);

/* 1 when the path is a DCRV disk (a raw device or a file of at least 32 MiB
 * whose header says so), else 0. */
int32_t vav3_dll_is_dcrv_asmdisk(const char* path, uint32_t* gen, uint16_t* n_copy);

#ifdef __cplusplus
}

namespace rvi::cluster {

/* What one DCRV disk says of itself, read by dcrv_probe_disk. */
struct dcrv_probe {
    os_file_handle handle;
    uint32_t gen;
    uint32_t seq;
    uint16_t copy_no;
    uint16_t n_copy;
    char table[VAV3_MAX_COPIES][VAV3_PATH_SLOT]; /* registered member paths by copy number */
};

/* The checks that registry and voting-disk discovery share: the path opens
 * (with the given open flags), its header and descriptor sector are sound
 * and of a disk with 1-MiB AUs, its generation is not below min_gen, its copy
 * number is at most 4, and its own slot of the path table names exactly this
 * path.  True with the handle open; false with nothing left open. */
bool dcrv_probe_disk(const char* path, uint32_t open_flags, uint32_t min_gen, dcrv_probe* out);

/* Calls take("dir/name") for every "*.asm" file of dir, or for every raw
 * device when dir begins with "/dev" (names that make a path longer than 256
 * bytes are passed over); stops at the first non-zero answer and returns it.
 * 0 when every call answered 0, -503 when the device list cannot be held. */
int32_t dcrv_scan_dir(const char* dir, int32_t (*take)(const char* path, void* ctx), void* ctx);

} // namespace rvi::cluster
#endif

#endif
