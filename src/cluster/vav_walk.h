/* The registry lookups that only walk groups and EP records.  The registry over one
 * version-1 disk (vav_sys) and the one over a copy set (vav3_sys) read their blocks
 * differently but search them the same way: each hands its block readers to these
 * walks. */
#ifndef RVI_CLUSTER_VAV_WALK_H
#define RVI_CLUSTER_VAV_WALK_H

#include "cluster/vav_fmt.h"

#include <stdint.h>

namespace rvi::cluster {

/* How one registry reads its blocks. */
struct vav_reader {
    uint16_t (*n_groups)();
    /* Group block i, re-read from the disk first when reload is not 0: 0 or a read code. */
    int32_t (*grp)(uint16_t i, vav_grp_info* out, int32_t reload);
    /* EP record s of the area of a group type: 0 or a read code. */
    int32_t (*ep)(uint16_t type, uint16_t s, vav_ep_info* out);
};

/* Formats a registry message into msg (VAV_MSG_LEN bytes) and stores its length; a null
 * msg leaves nothing but a zero length. */
void vav_set_msg(char* msg, uint32_t* msg_len, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

/* The checks of a registry's header block once it is loaded: rc is what decoding it
 * answered.  0 when it may be used, else the refusal's code with its message in msg. */
int32_t vav_check_hdr(int32_t rc, const vav_hdr_info* info, char* msg, uint32_t* msg_len);

/* Position of EP e in the group's error list, -1 when absent. */
int vav_err_pos(const vav_grp_info* grp, uint8_t e);
/* The error-list edits on a decoded group, shared by both registries: true when the
 * list changed and the block is to be written.  Adding to a full list that lacks e
 * sets *full and changes nothing. */
bool vav_err_list_add(vav_grp_info* grp, uint8_t e, bool* full);
bool vav_err_list_remove(vav_grp_info* grp, uint8_t e);
/* A bracketed IPv6 host name comes back bare, as connecting code expects it. */
void vav_strip_ipv6_brackets(char* host);

uint16_t vav_walk_find_group_seqno(const vav_reader& r, uint16_t type, uint16_t vav_seqno);
int32_t vav_walk_ep_info_by_name(const vav_reader& r, uint16_t type, const char* name, vav_ep_info* out);
int32_t vav_walk_group_seq_by_type(const vav_reader& r, uint16_t type, const char* inst_name,
                                   uint16_t* vav_seqno, uint16_t* ep_seqno, uint16_t* grp_index);
int32_t vav_walk_group_seq_by_name(const vav_reader& r, const char* name, uint8_t* grp_index);
uint16_t vav_walk_n_group(const vav_reader& r, uint16_t type);
int32_t vav_walk_ok_ep_arr(const vav_reader& r, uint16_t i, uint8_t* n_ep, uint8_t* ok_n, uint8_t* ok_arr16,
                           uint8_t* ep_arr16, uint8_t* map16, int32_t reload);
int32_t vav_walk_err_ep_arr(const vav_reader& r, uint16_t i, uint8_t* err_n, uint8_t* err_arr16,
                            uint8_t* map16);

} // namespace rvi::cluster

#endif
