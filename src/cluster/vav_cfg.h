/* The registry configuration: what is to be written onto a cluster registry (settings,
 * groups, and the EPs of each group), read from "zvdcr_cfg.ini" through the generic
 * component-file reader or back from registry disks (cluster/vav_ctl.h).
 *
 * A configuration is a record with a list of group objects, each holding a list of EP
 * objects, all in creation order.  Group and EP objects share their first field, the
 * object kind: an EP made from the file has kind 5, a group has its group type there (0
 * until VAV_GRP_TYPE, 2 CSS, 3 ASM, 4 DB, 0xFFFF after a bad type), an EP read back from a
 * disk carries its group's type.  The key handler tells the two apart by that field.
 *
 * The process-wide configuration vav_cfg_sys has a lock that the section and key handlers
 * take; the finders, checks and copies take none and serve the one thread that owns the
 * configuration.  Caller-owned records (copies, disk reads) need no lock at all.
 *
 * Results are 0 or a negative code of the common error table; the validators answer 1
 * (valid) or 0. */
#ifndef RVI_CLUSTER_VAV_CFG_H
#define RVI_CLUSTER_VAV_CFG_H

#include "errlog/errstk.h"
#include "os/mutex.h"
#include "params/ini_other.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VAV_CFG_NAME_MAX 128
#define VAV_CFG_PATH_MAX 256
#define VAV_CFG_ARR_LEN 16
#define VAV_CFG_MAX_GRP_OBJ 48
#define VAV_CFG_OBJ_EP 5
#define VAV_CFG_TYPE_INVALID 0xFFFFu
#define VAV_CFG_DSKCHK_DEFAULT 60
#define VAV_CFG_NAME_LEN_MAX 32 /* names that validation accepts */

/* Codes of the key and section handlers. */
#define VAV_CFG_ERR_PORT (-2129)
#define VAV_CFG_ERR_GRP_NAME (-2174)
#define VAV_CFG_ERR_GRP_DUP (-2176)
#define VAV_CFG_ERR_EP_SEQNO (-902)
#define VAV_CFG_ERR_INST_NAME (-904)
#define VAV_CFG_ERR_GRP_TYPE (-13213)
#define VAV_CFG_ERR_NO_EP (-13214)
#define VAV_CFG_ERR_NO_GRP (-13215)

typedef struct vav_cfg_grp vav_cfg_grp;
typedef struct vav_cfg_ep vav_cfg_ep;

struct vav_cfg_ep {
    uint16_t kind;
    char ep_name[VAV_CFG_NAME_MAX + 1];
    uint16_t vav_seqno;
    uint16_t ep_seqno;
    char host[VAV_CFG_NAME_MAX + 1];
    uint16_t lsnr_port;
    uint32_t shm_key;
    uint32_t shm_size;
    char asm_load_path[VAV_CFG_PATH_MAX + 1];
    char bak_path[VAV_CFG_PATH_MAX + 1];
    uint32_t checksum;
    char vip[VAV_CFG_NAME_MAX + 1];
    uint16_t check_port;
    uint64_t timestamp;
    vav_cfg_grp* grp;
    vav_cfg_ep* prev;
    vav_cfg_ep* next;
};

struct vav_cfg_grp {
    uint16_t grp_type;
    char grp_name[VAV_CFG_NAME_MAX + 1];
    uint16_t grp_seqno;
    uint8_t n_ep;
    uint8_t ep_arr[VAV_CFG_ARR_LEN];
    uint8_t n_err_ep;
    uint8_t err_ep_arr[VAV_CFG_ARR_LEN];
    uint32_t dskchk_cnt;
    uint32_t checksum;
    uint64_t timestamp;
    uint32_t n_ep_obj;
    vav_cfg_ep* ep_head;
    vav_cfg_ep* ep_tail;
    vav_cfg_grp* prev;
    vav_cfg_grp* next;
};

typedef struct vav_cfg_rec {
    os_mutex2 mutex;
    uint16_t n_grp;
    char vtd_path[VAV_CFG_PATH_MAX + 1];
    uint32_t sig;
    uint16_t ver;
    uint32_t checksum;
    int64_t oguid;
    uint32_t n_grp_obj;
    vav_cfg_grp* grp_head;
    vav_cfg_grp* grp_tail;
} vav_cfg_rec;

extern vav_cfg_rec vav_cfg_sys;

/* ---- reader handlers (file type 20) ---- */
/* Section handler: a group for "GRP", else an EP of the group named by the label.  *out is
 * cleared first and receives the new object.  0, -840 or -1. */
int32_t vav_obj_create(const char* label, void** out);
int32_t vav_obj_init(void* obj, const char* label);
/* Key handler; obj is the object of the current section, or null before any section. */
int32_t vav_cfg_add_value(void* obj, const char* key, const char* value);

uint16_t vav_cfg_type_by_label(const char* text);
const char* vav_get_type_str_by_id(uint16_t type);

/* EP-number lists: "{a, b, ...}" for count n into 16 bytes; 0, -803 or -902.  A count above
 * 16 is refused (-803): the array has 16 places. */
int32_t vav_cfg_encode_to_byte_array(uint32_t n, uint8_t* out16, const char* text);
/* The n bytes as "a,b,..." (n at most 16); out needs 4 bytes a number. */
void vav_cfg_decode_from_byte_array(char* out, uint32_t ignored, uint32_t n, const uint8_t* bytes);

vav_cfg_rec* vav_cfg_sys_get(void);
void vav_cfg_sys_enter(void);
void vav_cfg_sys_exit(void);

/* ---- finders (no lock) ---- */
vav_cfg_grp* vav_grp_find_by_name(const char* name);
vav_cfg_grp* vav_grp_find_by_type(uint16_t type);
vav_cfg_grp* vav_grp_find_by_seqno(uint16_t seqno);
vav_cfg_grp* vav_grp_find_by_type_low(const vav_cfg_rec* cfg, uint16_t type);
vav_cfg_ep* vav_cfg_find_by_inst_name(const vav_cfg_grp* grp, const char* name);
vav_cfg_ep* vav_cfg_find_by_vav_seqno(const vav_cfg_grp* grp, uint16_t vav_seqno);
uint16_t vav_cfg_get_n_ep(uint16_t type);
int32_t vav_port_is_valid(uint32_t port);

/* ---- validation: 1 valid, 0 invalid; groups 0 or -1 ---- */
int32_t vav_cfg_sys_validate(int32_t ignored, uint32_t version);
int32_t vav_cfg_sys_validate_low(vav_cfg_rec* cfg, int32_t ignored, uint32_t version);
int32_t vav_grp_validate(vav_cfg_rec* cfg, vav_cfg_grp* grp, uint32_t version);
int32_t vav_css_grp_validate(vav_cfg_grp* grp);
int32_t vav_asm_grp_validate(vav_cfg_grp* grp, uint32_t version);
int32_t vav_db_grp_validate(vav_cfg_rec* cfg, vav_cfg_grp* grp);

/* ---- reading, copying, freeing ---- */
int32_t vav_cfg_sys_init_from_ctl(exec_env* env, const char* path, uint32_t version);
int32_t vav_cfg_init_from_ctl(exec_env* env, const char* path, vav_cfg_rec* copy);
int32_t vav_cfg_copy(vav_cfg_rec* dst, const vav_cfg_rec* src);
void vav_cfg_lst_free(vav_cfg_ep* head);
void vav_cfg_sys_destroy_low(vav_cfg_rec* cfg);
void vav_cfg_sys_destroy(void);

#ifdef __cplusplus
}

namespace rvi::cluster {
/* Appends a new zeroed group (kind and sequence number set by the caller) to cfg; null
 * when out of memory.  The disk readers build their objects with these. */
vav_cfg_grp* cfg_grp_append(vav_cfg_rec* cfg);
vav_cfg_ep* cfg_ep_append(vav_cfg_grp* grp);
/* Clears cfg (its lock is not touched) and frees its groups. */
void cfg_clear(vav_cfg_rec* cfg);
} // namespace rvi::cluster
#endif

#endif
