/* The binary MPP control file "zvmpp.ctl", the hash maps and the site changes.
 *
 * The file is a 1,024-byte header (body length, state, 2PC flag, node count, error-site
 * count, an XOR checksum of bytes 0-8 at byte 9, the failover flag) and a body: the
 * error-site list, one 258-byte record per node in ascending sequence number, the hash
 * map, then the old hash map (little-endian u16 throughout).  The body length is 16 bits,
 * so a file holds at most 98 nodes; the writer builds the whole file in memory, refuses
 * what does not fit and replaces the file whole (crash-safe), so a failed write leaves the
 * old file.
 *
 * A hash map has 10,000 entries; a row whose key folds to f belongs to bucket f modulo
 * 10,000 and the entry names the EP that owns it.  The hash map is in force; the old hash
 * map keeps the distribution from before adding, removing or taking EPs out of service.
 * When buckets must move they are dealt over the usable EPs (in use, not out of service)
 * in order-list turn.
 *
 * Reading, adding, removing and taking an EP out of service hold mpp_cfg_sys_spin, and
 * write the file before they release it; the flush takes it too.  The map operations and
 * the error-site list edits take no lock: their callers hold it. */
#ifndef RVI_COMPCONF_MPP_CTL_H
#define RVI_COMPCONF_MPP_CTL_H

#include <stddef.h>
#include <stdint.h>

#include "compconf/mpp_cfg.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MPP_CTL_HEADER 1024
#define MPP_CTL_NODE 258
#define MPP_CTL_BODY_MAX 65535u
#define MPP_CTL_MAX_FILE (MPP_CTL_HEADER + MPP_CTL_BODY_MAX)

#define MPP_ERR_CTL_BAD (-133)
#define MPP_ERR_NO_MEMORY (-503)
#define MPP_ERR_SEQNO_MAX (-538)
#define MPP_ERR_NOT_MAL (-866)
#define MPP_ERR_CTL_PATH (-2191)
#define MPP_ERR_CTL_MISSING (-2211)

/* Control file. */
int32_t mpp_cfg_sys_init(const char* path, int32_t mark_self, uint16_t load_mode);
int32_t mpp_cfg_read_from_ctl(const char* path, int32_t mark_self);
int32_t mpp_ctl_write_to_file(const char* path, const mpp_cfg_sys* sys);
int32_t mpp_ctl_flush_to_file(const char* dir);

/* Hash-map lookups and copies. */
uint16_t mpp_cfg_get_ep_seqno_by_hash_fold(uint32_t fold, int32_t use_old);
void mpp_cfg_get_mal_site_arr_by_hash_map(uint32_t modulus, uint32_t count, const uint32_t* folds,
                                          uint16_t* out, int32_t use_old);
int32_t mpp_cfg_hashmap_is_same(void);
void mpp_cfg_sync_hashmap_old_hashmap(void);
void mpp_cfg_recv_hashmap_old_hashmap(mpp_cfg_sys* sys);

/* Map building and bucket moves; a record of none is the process-wide one. */
void mpp_cfg_hash_map_init(uint16_t n, const uint16_t* sites, uint32_t entry_count, uint16_t* scratch,
                           uint16_t* target);
void mpp_cfg_hashmap_add_one_site(uint16_t ep, uint16_t old_count, uint16_t* map);
void mpp_cfg_hashmap_add_multi_sites(uint16_t n, const uint16_t* eps, uint16_t old_count, uint16_t* map);
void mpp_cfg_hashmap_delete_one_site_low(uint16_t ep, uint16_t n, const uint16_t* usable, uint16_t* map);
void mpp_cfg_hashmap_delete_one_site(mpp_cfg_sys* sys, uint16_t ep);
void mpp_cfg_hashmap_delete_multi_sites_low(uint16_t n_err, const int16_t* errs, uint16_t n,
                                            const uint16_t* usable, uint16_t* map);
void mpp_cfg_hashmap_delete_err_sites(mpp_cfg_sys* sys);
void mpp_cfg_recv_fast_hashmap_ex(void);

/* Site changes. */
int32_t mpp_cfg_sys_add(const char* service_name, const char* inst_name, const char* dir, int16_t* out_ep);
int32_t mpp_cfg_remove_site(const char* inst_name);
int32_t mpp_cfg_add_err_site(mpp_cfg_sys* sys, int16_t ep);
int32_t mpp_cfg_remove_err_site(int16_t ep);
int32_t mpp_cfg_del_err_site(int16_t ep);

#ifdef __cplusplus
}

#include <vector>

namespace rvi::compconf {

/* Reads the bytes of a control file into sys (nodes in file order in slots 0, 1, ...),
 * as mpp_cfg_read_from_ctl does with the file's bytes; path names the file in messages.
 * A refused file leaves sys as it was; -503 when no working copy can be had.  No lock is
 * taken. */
int32_t mpp_ctl_decode(const uint8_t* data, size_t len, mpp_cfg_sys* sys, int32_t mark_self,
                       const char* path);
/* The bytes of the control file of sys, or a code (-902) when it cannot be written. */
int32_t mpp_ctl_encode(const mpp_cfg_sys* sys, std::vector<uint8_t>* out);
/* The usable EPs of sys in order-list order; their number. */
uint16_t mpp_cfg_usable_list(const mpp_cfg_sys* sys, uint16_t* list);

} // namespace rvi::compconf
#endif

#endif
