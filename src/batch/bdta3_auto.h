/* The auto form of packed batch blocks: the writer and its two readers
 * (a new batch, an append), for long streams of blocks between nodes.
 *
 * An auto block has the 15-byte header of batch/bdta3_unpack.h with bit 1
 * of the flags set (bit 0 when the body is zlib), then the body: one byte
 * per column, the low byte of its type id, and per column a flag byte, its
 * status part and its values part.  Flag bit 0: every row has a value, no
 * status part; else bit 1: ceil(rows / 8) bytes of status bits (row k at
 * bit k mod 8 of byte k / 8, 1 a value), else one status byte per row.
 * Bits 2-4 are the encoding of the values: 0 the plain form's values
 * (one per row that is not NULL), 1 one value for every row, 2 a run (row
 * k is first + k), 3 a base and one u16 delta per row.  Encodings other
 * than 0 come only with bit 0 and only for the 4-byte integer kinds,
 * BIGINT (i64 values) and the character kinds (one value: blank count,
 * length, bytes); bits 5-7 are 0.  The writer produces the flags 0 (a
 * status other than 0 and 1, or a column left out of the analysis), 2
 * (NULLs), 3 (no NULL, plain values), 7, 11 and 15 (no NULL, encodings
 * 1 to 3; integer columns of 200 rows or more whose values span at most
 * 65,533, character columns whose every value is the same).
 *
 * The writer keeps its trial cycle in the caller's state: blocks whose
 * counter's low byte is 0 to 3 are analysed column by column and
 * compressed, and the running compression ratio (the whole compressed
 * block against the body, in percent) decides at 4 whether the rest of the
 * cycle is compressed (26 or less) and from then on only the columns that
 * earned an encoding are analysed; the cycle starts again at blocks 257,
 * 513, ...  The state's buffer is the writer's body buffer and the readers'
 * expansion buffer, kept across calls; the caller gives buf and col_bitmap
 * back through the memory object when the stream ends.
 *
 * The readers check the whole body before a batch is made or a row is
 * touched (flag bytes, status parts and lengths within the body, as the
 * plain reader checks its body, batch/bdta3_unpack.h: any type byte, any
 * value): a block that fails is BDTA3_EC_BAD_BLOCK, an encoding on a column
 * of another type -543 (DTA_EC_INTERNAL, reported to the error watch). */
#ifndef RVI_BATCH_BDTA3_AUTO_H
#define RVI_BATCH_BDTA3_AUTO_H

#include <stdint.h>

#include "batch/bdta3.h"
#include "batch/bdta3_pack.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BDTA3_AUTO_ALL_VALUES 0x01 /* flag byte: every row has a value */
#define BDTA3_AUTO_NULL_BITS 0x02  /* flag byte: status bits instead of bytes */
#define BDTA3_AUTO_ENC_SHIFT 2     /* flag byte: the encoding in bits 2-4 */
#define BDTA3_AUTO_ENC_ONE 1
#define BDTA3_AUTO_ENC_RUN 2
#define BDTA3_AUTO_ENC_DELTA 3
#define BDTA3_AUTO_MIN_ROWS 200      /* fewer rows are not analysed for an encoding */
#define BDTA3_AUTO_MAX_SPAN 65533    /* the widest range of base and deltas */
#define BDTA3_AUTO_KEEP_RATIO 26     /* compression stays on at this ratio or less */

/* Writes rows start_row .. start_row + n - 1 (through each column's row
 * map) as an auto block into block, whose capacity is *len; *len receives
 * the block length.  0, or -503 when the block does not fit or the state's
 * buffers cannot be had (-543 without a state).  Every batch of one state
 * must have the column count of its first: the column bits were sized
 * from it. */
int32_t bdta3_package_with_buf_auto_mode(exec_env* env, rt_memobj* mo, bdta3* batch, uint32_t start_row,
                                         uint32_t n, uint8_t* block, uint32_t* len, bdta3_auto_state* state);

/* A new batch from a block: the auto form with the state (its buffer
 * expands a compressed body; a null state expands into a buffer of the
 * call), any other block as bdta3_unpack_low in the plain form.  Capacity
 * and rows as bdta3_unpack_low; *code receives 0 or the negative code. */
bdta3* bdta3_unpack(exec_env* env, rt_memobj* mo, const uint8_t* block, uint32_t capacity, int32_t* code,
                    bdta3_auto_state* state);
/* Appends a block at start_row: the auto form through
 * bdta3_unpack_with_bdta_auto_mode, any other block through
 * bdta3_unpack_with_bdta_low in the plain form. */
int32_t bdta3_unpack_with_bdta(exec_env* env, rt_memobj* mo, bdta3* batch, const uint8_t* block,
                               uint32_t start_row, void* reserved, uint32_t capacity, bdta3_auto_state* state);
/* Appends an auto block: -9523 for another column count, -9505 for rows
 * beyond capacity or a column's data, -838 for another type (two decimal
 * kinds pass and leave 9), none of them pushed; other failures are
 * reported to the error watch.  On success n_rows and row_counter grow. */
int32_t bdta3_unpack_with_bdta_auto_mode(exec_env* env, rt_memobj* mo, bdta3* batch, const uint8_t* block,
                                         uint32_t start_row, void* reserved, uint32_t capacity,
                                         bdta3_auto_state* state);

/* The values part of an encoded column at body + *pos, advancing *pos:
 * one value or the first of a run (the first packed row's, through the row
 * map), or base and the n deltas (value - base, 16 bits each).  The caller
 * gives the room it takes (4 or 8 bytes, or 8 and the bytes of a
 * character value; with deltas 2n more).  0, or -543 for a type without
 * encodings or the flag's encoding 0 (nothing written). */
int32_t bdta3_pack_coldata_optimize(uint8_t* body, uint16_t type, uint32_t* pos, const bdta3_col* col,
                                    uint32_t start_row, uint32_t n, int64_t base, uint8_t flag);
/* The same for a 4-byte integer column (base as i32) and a BIGINT one. */
void bdat3_pack_coldata_int_optimize(uint8_t* body, uint32_t* pos, const bdta3_col* col, uint32_t start_row,
                                     uint32_t n, int32_t base, uint8_t flag);
void bdat3_pack_coldata_int64_optimize(uint8_t* body, uint32_t* pos, const bdta3_col* col, uint32_t start_row,
                                       uint32_t n, int64_t base, uint8_t flag);
/* Reads an encoded values part of a checked body into rows start_row ..
 * start_row + n - 1.  0, -503 (a character value not stored) or -543 (a
 * type without encodings), both reported to the error watch. */
int32_t bdta3_unpack_col_optimize(exec_env* env, rt_memobj* mo, uint16_t type, bdta3_col* col, uint32_t start_row,
                                  uint32_t n, const uint8_t* body, uint32_t* pos, uint8_t flag);
/* The readers it chooses from, by the encoding in the flag (bits 2-4): the
 * 4-byte integer kinds, BIGINT (any encoding other than one value and run
 * reads base and deltas) and the character kinds (one value stored into
 * every row; 0 or -503, reported to the error watch). */
int32_t bdta3_unpack_col_int_optimize(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t start_row, uint32_t n,
                                      const uint8_t* body, uint32_t* pos, uint8_t flag);
int32_t bdta3_unpack_col_int64_optimize(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t start_row, uint32_t n,
                                        const uint8_t* body, uint32_t* pos, uint8_t flag);
int32_t bdta3_unpack_col_str_optimize(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t start_row, uint32_t n,
                                      const uint8_t* body, uint32_t* pos, uint8_t flag);
/* One character value into rows start_row .. start_row + n - 1, each its
 * own copy (the rules of bdta3_col_assign_str: trailing blanks join the
 * count, an empty value on a row of status 1 is NULL under compatibility
 * mode 2).  0 or -503. */
int32_t bdta3_col_duplicate_str(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t start_row, uint32_t n,
                                const char* bytes, uint32_t len, uint32_t n_blanks);

#ifdef __cplusplus
}
#endif

#endif
