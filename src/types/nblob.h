/* LOB handles and binary values.
 *
 * BLOB and TEXT values travel as a LOB handle `nblob` held in the bytes of
 * a string value (types/nstr.h): a byte layout, little-endian and unaligned,
 * whose first byte is its kind (1 data in the row, 2 reference, 4 reference
 * with a 64-bit length):
 *
 *   0  kind            13  kinds 2, 4: reference bytes (kind 1: 0 when read)
 *   1  LOB id (i64)    21  extension word (i32, -1 unset)
 *   9  kind 1: data    25  extension half-word (i16, -1 unset)
 *      length (u32);   27  ROWID of the owning row, 12 bytes big-endian
 *      kinds 2, 4:         (twelve 0xFF bytes unset)
 *      reference       39  kind 4: the 64-bit length; else 0
 *                      47  kind 1: the data
 *
 * A kind-1 handle occupies 47 + length bytes, kinds 2 and 4 occupy 47.  In
 * memory the top 16 bits of the LOB id carry the sequence number of the
 * cluster node that owns it; the stored id never does.
 *
 * Stored form in a record field: kind 1 the 13-byte head (kind, id, length)
 * and the data; kind 2 bytes 0 to 20; kind 4 bytes 0 to 20 and the 64-bit
 * length.  A stored field is outside input: its kind and lengths are checked
 * against the field before any byte is copied (-9114 when they disagree).
 *
 * Failures (-503, -6124, -9114, the host's LOB check) are pushed on the
 * environment's error stack with the function's name. */
#ifndef RVI_TYPES_NBLOB_H
#define RVI_TYPES_NBLOB_H

#include <stdint.h>

#include "types/nstr.h"

#ifdef __cplusplus
extern "C" {
#endif

#define NBLOB_KIND_INROW 1
#define NBLOB_KIND_REF 2
#define NBLOB_KIND_REF_LEN 4

#define NBLOB_OFF_ID 1
#define NBLOB_OFF_LEN 9
#define NBLOB_OFF_REF 13
#define NBLOB_OFF_EXT_WORD 21
#define NBLOB_OFF_EXT_HALF 25
#define NBLOB_OFF_ROWID 27
#define NBLOB_OFF_LEN64 39
#define NBLOB_HEAD 47 /* in-memory handle without its data */

#define NBLOB_REC_HEAD 13    /* stored kind 1 without its data */
#define NBLOB_REC_REF 21     /* stored kind 2 */
#define NBLOB_REC_REF_LEN 29 /* stored kind 4 */

#define NBLOB_FLD_NULL 0xFFFEu     /* a field length that means NULL, or a form too long */
#define NBLOB_FLD_FAILED 0xFFFFu   /* the LOB check failed */
#define NBLOB_EC_FORMAT (-9114)    /* "Invalid lob data format" */

/* ---- building handles ---- */
/* Replaces v by a kind-1 handle of the bytes (id -1, extension unset):
 * inline up to 48 bytes, else a new block. */
int32_t nblob_assign_const(exec_env* env, rt_memobj* mo, nstr* v, const char* bytes, uint32_t len);
/* The same for the bytes followed by n blanks. */
int32_t nblob_assign_const_with_blank(exec_env* env, rt_memobj* mo, nstr* v, const char* bytes, uint32_t len,
                                      uint32_t n);
/* Writes the unset extension (bytes 21 to 46; byte 39 on only below kind 4). */
void nstr_lob_fill_extend_data_invalid(uint8_t* handle);

/* ---- stored fields ---- */
/* Reads a stored field into a handle in v, adding this node's sequence to
 * the id. */
int32_t nstr_lob_assign_const_ex(exec_env* env, rt_memobj* mo, nstr* v, uint32_t field_len, const uint8_t* field);
/* Writes the handle's stored form to out and returns its length: 0xFFFF
 * when the check failed, 0xFFFE when it is longer than 0xFFFE (-6124);
 * *code is 0 or the failure.  out holds up to 0xFFFE bytes. */
uint16_t nstr_lob_to_rec_fld(exec_env* env, const uint8_t* handle, uint32_t handle_len, uint8_t* out,
                             int32_t* code);
/* Writes only the head (13 bytes of kind 1, the whole form of kinds 2 and
 * 4) without the node sequence; the bytes written, 0 for another kind. */
uint32_t nstr_lob_hdr_to_rec_fld(const uint8_t* handle, uint8_t* out);
/* The stored size by kind: 1 length + 13, 2 21, 4 29, otherwise 0. */
uint32_t nstr_lob_calc_rec_len(const uint8_t* handle);
uint32_t dop_lob_size_calc_to_rec(const uint8_t* handle);
/* The in-memory size of a stored field: kind 1 its length + 34, else 47. */
uint32_t dop_lob_size_calc_from_rec(const uint8_t* field, uint32_t field_len);
/* The stored form of a handle (kind 1 with head_only: the 13-byte head);
 * its length. */
uint32_t dop_lob_data_to_rec(uint8_t* out, const uint8_t* handle, int32_t head_only);
/* A handle from a checked stored field; its length.  Another kind copies
 * nothing and answers 47. */
uint32_t dop_lob_data_from_rec(uint8_t* handle, const uint8_t* field, uint32_t field_len);

/* ---- node sequence in LOB ids ---- */
/* ORs this instance's node sequence into the top 16 bits of the id (nothing
 * when there is none); removing clears those bits.  The unassigned id -1 is
 * left as it is by both. */
void nblob_blobid_append_ep_seq(uint8_t* handle);
void nblob_blobid_remove_ep_seq(uint8_t* handle);

/* ---- binary values ---- */
/* -1, 0, 1; 2 when either is NULL.  Unsigned bytes over the shorter value,
 * the shorter first on a tie; compatibility mode 3 ignores trailing zero
 * bytes. */
int32_t nbin_cmp(exec_env* ctx, const nstr* a, const nstr* b);

#ifdef __cplusplus
}

namespace rvi::types {

/* 0 when a stored field holds a whole form of its kind (kind 1: at least the
 * head, and the data length its head names), else -9114. */
int32_t nblob_field_check(const uint8_t* field, uint32_t field_len);
/* 0 when an in-memory handle of len bytes holds its head and, for kind 1,
 * the data its length field names; else -9114. */
int32_t nblob_handle_check(const uint8_t* handle, uint32_t len);

/* The host's LOB check (slot DTA_HOOK_LOB_CHECK): (env, bytes, length,
 * 1 reading / 0 writing) -> 0 or a negative code. */
using dta_lob_check_fn = int32_t (*)(exec_env* env, const uint8_t* bytes, uint32_t len, int32_t reading);
/* The host's node sequence (slot DTA_HOOK_LOB_SEQ), 0xFFFF for none. */
using dta_lob_seq_fn = uint16_t (*)();

} // namespace rvi::types
#endif

#endif
