/* The MPP configuration as a byte string, exchanged between EPs and the tools that watch
 * them: the full EP information (optionally with each EP's mail site, then the old and the
 * new hash map) and a compact form that carries only the periodic start of the hash map
 * (P = 1 entry for one node, node count x (node count - 1) for more, so at most 100 nodes).
 *
 * Little-endian, unaligned; texts carry their length and no terminator.  The bounded decoders
 * are given the length of what arrived and check all of it before they store anything: a
 * count or a text running past the end, a sequence number beyond 1,023 or a name longer
 * than 128 bytes is refused with -133 and the record stays as it was. */
#ifndef RVI_COMPCONF_MPP_CFG_ENC_H
#define RVI_COMPCONF_MPP_CFG_ENC_H

#include <stdint.h>

#include "compconf/mpp_cfg.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MPP_ENC_BAD (-133)
#define MPP_ENC_SIMPLE_MAX_NODES 100

/* An upper bound of the full encoding of the process-wide record. */
uint32_t mpp_cfg_calc_encode_space(int32_t with_mail);
/* Writes the full encoding at buf + *pos (room: mpp_cfg_calc_encode_space) and advances
 * *pos; 0. */
int32_t mpp_cfg_ep_info_encode(uint8_t* buf, uint32_t* pos, int32_t with_mail);
/* Reads a full encoding of len bytes without mail sites into the process-wide record; 0 or
 * -133. */
int32_t mpp_cfg_ep_info_decode_n(const uint8_t* buf, uint32_t len);
/* Reads a full encoding of len bytes into a record, with or without mail sites; 0 or -133. */
int32_t mpp_cfg_ep_info_decode_ex_n(const uint8_t* buf, uint32_t len, mpp_cfg_sys* sys, int32_t with_mail);

/* The exact length of the compact encoding of a record. */
uint32_t mpp_cfg_sys_calc_simple_len(const mpp_cfg_sys* sys);
/* 0, or -902 for more than 100 nodes (nothing written). */
int32_t mpp_cfg_sys_encode_simple(const mpp_cfg_sys* sys, uint8_t* buf, uint32_t* out_len);
/* Reads a compact encoding of len bytes into a record; 0 or -133.  The third argument is not
 * used. */
int32_t mpp_cfg_sys_decode_simple_n(const uint8_t* buf, uint32_t len, void* unused, mpp_cfg_sys* sys);

/* The three decoders on a whole encoding: they read what its counts and text lengths
 * describe, never more than the longest encoding a peer can send (every node and error site
 * with names of 128 bytes, and for the compact form 100 nodes). */
int32_t mpp_cfg_ep_info_decode(const uint8_t* buf);
int32_t mpp_cfg_ep_info_decode_ex(const uint8_t* buf, mpp_cfg_sys* sys, int32_t with_mail);
int32_t mpp_cfg_sys_decode_simple(const uint8_t* buf, void* unused, mpp_cfg_sys* sys);

#ifdef __cplusplus
}
#endif

#endif
