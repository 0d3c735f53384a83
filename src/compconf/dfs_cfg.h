/* The distributed-file-system client file "zvdfs.ini": up to three RS servers (host and
 * port, one per section) and the client settings, read through the generic component-file
 * reader into one process-wide record, with a default RS when the file names none.  The
 * record travels to other processes in a packed little-endian form.
 *
 * Results are 0 or a negative code of the common error table. */
#ifndef RVI_COMPCONF_DFS_CFG_H
#define RVI_COMPCONF_DFS_CFG_H

#include "params/ini_other.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DFS_RS_MAX 3
#define DFS_HOST_MAX 64
#define DFS_DEFAULT_HOST "LOCALHOST"
#define DFS_DEFAULT_PORT 3333
/* Fixed part of the packed form, and the most a packed record can take. */
#define DFS_PACK_FIXED 22u
#define DFS_PACK_MAX (DFS_PACK_FIXED + DFS_RS_MAX * (DFS_HOST_MAX + 1u + 2u))

typedef struct dfs_cfg_rec {
    uint16_t copy_num;
    int32_t trace;
    uint32_t hb_interval; /* up to 4,294,967,294: kept unsigned */
    int32_t switch_times;
    int32_t switch_interval;
    int32_t read_copy_num;
    uint16_t rs_count;
    char hosts[DFS_RS_MAX][DFS_HOST_MAX + 1];
    uint16_t ports[DFS_RS_MAX];
} dfs_cfg_rec;

extern dfs_cfg_rec dfs_cfg_sys;

dfs_cfg_rec* dfs_cfg_sys_get(void);
/* Reads path (none: CONFIG_PATH + "/zvdfs.ini"); on failure the record is zero-filled. */
int32_t dfs_cfg_sys_init(const char* path);
void dfs_cfg_sys_deinit(void);
/* Section and key handlers of the generic reader on a record (none: the process record,
 * where a key of another component is refused as a bad file, -104). */
int32_t dfs_node_create(dfs_cfg_rec* rec, const char* name);
int32_t dfs_cfg_add_value(dfs_cfg_rec* rec, const char* key, const char* value);
/* Writes the packed form of the process record into buf (DFS_PACK_MAX bytes suffice) and
 * returns its length; 0 and nothing written when the record has no RS. */
uint32_t dfs_cfg_sys_pack(uint8_t* buf);
/* Reads len bytes of a packed form into the process record: 0, or -803 (record unchanged)
 * for an RS count above 3, a host without terminator or longer than 64 bytes, or a form
 * that does not fit len. */
int32_t dfs_cfg_sys_unpack_n(const uint8_t* buf, uint32_t len);
/* The same on a whole packed form as dfs_cfg_sys_pack writes it: what its RS count and host
 * terminators describe, never more than DFS_PACK_MAX bytes. */
int32_t dfs_cfg_sys_unpack(const uint8_t* buf);

#ifdef __cplusplus
}
#endif

#endif
