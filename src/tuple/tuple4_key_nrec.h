/* Index keys straight from stored records: the key columns, the extra part
 * and the row number of a row, without building the row's tuple; the key
 * columns of a secondary-index record; and the length bound of the inner
 * record (tuple4_nrec.h) that a record's key would give.
 *
 * Fields are located and converted by the host's slots as the record
 * readers do (tuple4_nrec_read.h); a secondary-index record's key fields
 * through slot 0.  Every field's decoding is checked: the first failure is
 * pushed with the reader's name and returned (a key that tuple4_key_from_nrec
 * made is freed first), so a half-filled key is never taken for a good one.
 *
 * The row number: the last 6 bytes with the ROWID-only flag, slot 2 with
 * the implicit-ROWID flag (no row number is stored then), else end - 19
 * with the roll-back flag, else end - 12; a record shorter than its header
 * and trailer is refused (-2665). */
#ifndef RVI_TUPLE_TUPLE4_KEY_NREC_H
#define RVI_TUPLE_TUPLE4_KEY_NREC_H

#include <stdint.h>

#include "tuple/tuple4.h"
#include "tuple/tuple4_key.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A host index object's column list: a chain of column numbers. */
typedef struct tuple4_sec_col {
    uint16_t col;
    struct tuple4_sec_col* next; /* NULL ends the chain */
} tuple4_sec_col;

/* A host index object (read only). */
typedef struct tuple4_sec_index {
    int32_t extra;         /* the extra part's value for keys of this index */
    uint32_t flags;
    tuple4_sec_col* cols;
} tuple4_sec_index;

/* A new key with its own cells, filled from rec; NULL when it cannot be
 * made or a field fails (the failure pushed). */
tuple4_key* tuple4_key_from_nrec(exec_env* env, rt_memobj* mo, const uint8_t* rec, const tuple4_idx_desc* d);
/* Fills an existing key's main parts: 0 or the first failure. */
int32_t tuple4_key_from_nrec_with_space(exec_env* env, rt_memobj* mo, const uint8_t* rec, tuple4_key* key,
                                        const tuple4_idx_desc* d);
/* Entries 0 to k - 1 of parts, then (extra non-zero) the extra part, then
 * the ROWID part: 0 or the first failure. */
int32_t tuple4_tmp_key_from_nrec(exec_env* env, rt_memobj* mo, const uint8_t* rec, const tuple4_idx_desc* d,
                                 tuple4_key_part* parts, int32_t extra);
/* Key columns by the index object's column list (columns of the record
 * descriptor rd), each through slot 11: 0 or the first failure. */
int32_t tuple4_key_sec_from_nrec(exec_env* env, rt_memobj* mo, tuple4_key* key, const uint8_t* rec,
                                 const tuple4_tab_desc* rd, const tuple4_sec_index* idx);
int32_t tuple4_key_sec_from_nrec_with_rowid(exec_env* env, rt_memobj* mo, tuple4_key* key, const uint8_t* rec,
                                            const tuple4_tab_desc* rd, const tuple4_sec_index* idx, int64_t row_no);
/* Key column i from field K + i of a secondary-index record (slot 0), K
 * the record descriptor's key count; the row number from end - 12. */
int32_t tuple4_key_from_sec_nrec(exec_env* env, rt_memobj* mo, tuple4_key* key, const uint8_t* rec,
                                 const tuple4_tab_desc* rd, const tuple4_idx_desc* d);
/* An upper bound of the inner record's length for rec's key: the length
 * word, ceil(T / 4) marks, each key field as the inner writer writes it
 * (fixed kinds at their plain or encrypted width, variable kinds with a
 * 2-byte head and their plain or encrypted length), 4 extra bytes, the two
 * 6-byte words, and 6 bytes to spare; 0xFFFF when a field cannot be sized
 * or the record is refused. */
uint16_t tuple4_inner_rec_len_by_nrec(exec_env* env, const uint8_t* rec, const tuple4_idx_desc* d);

#ifdef __cplusplus
}

namespace rvi::tuple {

/* The host's secondary-record field (slot 0). */
using nrec_sec_fld_fn = const uint8_t* (*)(exec_env* env, const tuple4_tab_desc* rd, const uint8_t* rec,
                                           uint16_t pos, uint8_t* scratch, uint16_t* len);

} // namespace rvi::tuple
#endif

#endif
