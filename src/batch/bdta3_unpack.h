/* Packed batch blocks into batches: the reader of the plain and extended
 * forms.
 *
 * A packed block carries rows of one batch as one byte string: a 15-byte
 * header `bdta3_pack_hdr` (rows, columns, the stored block length, the
 * expanded length, flags: bit 0 a zlib body, bit 1 the auto form), then the
 * body: the u16 type id of each column, in the extended form a table of
 * u32 column positions (skipped: nothing depends on it), and per column an
 * i32 all_not_null, one status byte per row when it is 0, and one value per
 * row that is not NULL in the type's layout (strings as blank count, length
 * and bytes; decimals as a 28-byte image, or in the extended form a length
 * and the stored form; dates in a 12-byte form or, for the nanosecond
 * types, as the 13-byte value; ROWIDs as 12 big-endian bytes; the version
 * cell as 24 bytes).  Plain and extended form are agreed out of band: it is
 * an argument of every reader.  All numbers are little-endian and unaligned.
 *
 * The block comes from a server and is checked whole before a batch is
 * made or a row is touched: the body must lie within the block's own
 * length (the caller makes sure that blk_len bytes are readable, as it does
 * when it steps from block to block; org_len is read only to bound a
 * compressed body's expansion, which then ends where the stream does), and
 * every type list, status run, length and value must lie within the body.
 * What the body holds is taken as a writer may have left it: any type id
 * (one without values travels as its flag and status bytes; a CLASS column
 * is -7150, as its data cannot be made), any status, any date, time or
 * interval field; a decimal whose stored form is not one becomes zero.  A
 * character value's blank count above 32,767 (the longest value) is
 * refused.  A block that fails the check is BDTA3_EC_BAD_BLOCK; nothing is
 * appended.
 *
 * Results are 0 or a negative code, pushed on the environment's error
 * stack with the function's name (-503 for the expanded body, the type list
 * copy or the batch is not pushed).  Everything is allocated through the
 * caller's memory object; the temporary buffers of a call are given back
 * before it returns. */
#ifndef RVI_BATCH_BDTA3_UNPACK_H
#define RVI_BATCH_BDTA3_UNPACK_H

#include <stdint.h>

#include "batch/bdta3.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BDTA3_PACK_HDR_LEN 15
#define BDTA3_PACK_ZLIB 0x01 /* flags: the body is one zlib stream */
#define BDTA3_PACK_AUTO 0x02 /* flags: the auto form (not read here) */

#define BDTA3_EC_TYPE_DIFFERS (-838)  /* a column's type differs from the batch's */
#define BDTA3_EC_ROWS_BEYOND (-9505)  /* more rows than the batch's capacity */
#define BDTA3_EC_COLS_DIFFER (-9523)  /* the column count differs from the batch's */
#define BDTA3_EC_BAD_BLOCK (-9524)    /* the block does not read as a packed block */

typedef struct __attribute__((packed)) bdta3_pack_hdr {
    uint32_t n_rows;
    uint16_t n_cols;
    uint32_t blk_len; /* the whole block as stored, header included */
    uint32_t org_len; /* compressed: the body expanded; else = blk_len */
    uint8_t flags;
} bdta3_pack_hdr;

/* ---- the header ---- */
uint32_t bdta3_unpack_n_rows(const uint8_t* block);
/* The stored length: blk_len for a compressed body, else org_len. */
uint32_t bdta3_unpack_len(const uint8_t* block);
/* The length with the body expanded: org_len + 15 for a compressed body
 * (at most 0xFFFFFFFF), else org_len. */
uint32_t bdta3_unpack_org_len(const uint8_t* block);

/* ---- blocks ----
 * A new batch of the block's rows, its column data made for capacity rows
 * (0: the block's rows).  A block of 0 rows, or of more rows than a
 * non-zero capacity, gives null and *code 0 with nothing pushed; otherwise
 * null with *code negative on failure. */
bdta3* bdta3_unpack_low(exec_env* env, rt_memobj* mo, const uint8_t* block, uint32_t capacity, int32_t ext_form,
                        int32_t* code);
/* Appends the block's rows at start_row (reserved is not read).  The column
 * count must equal the batch's (BDTA3_EC_COLS_DIFFER, in every mode), the
 * rows must fit capacity and every column's data (BDTA3_EC_ROWS_BEYOND), and
 * each type id equal the batch's, two decimal kinds passing and leaving the
 * batch's id 9 (else BDTA3_EC_TYPE_DIFFERS); each column's all_not_null
 * becomes the AND of its own and the block's.  On success n_rows and
 * row_counter grow by the block's rows; on failure they are unchanged. */
int32_t bdta3_unpack_with_bdta_low(exec_env* env, rt_memobj* mo, bdta3* batch, const uint8_t* block,
                                   uint32_t start_row, void* reserved, uint32_t capacity, int32_t ext_form);

/* ---- one column ----
 * These read a body that bdta3_unpack_low / _with_bdta_low have checked
 * (they do not compare positions with an end): the values of rows
 * start_row .. start_row + n - 1 that are not NULL (all of them when the
 * entry's all_not_null is set), from body + *pos, advancing *pos.  The
 * status bytes and all_not_null must be in place.  0, or the code of a
 * string cell that could not be stored (pushed). */
int32_t bdta3_unpack_col(exec_env* env, rt_memobj* mo, bdta3* batch, uint16_t col, uint32_t start_row, uint32_t n,
                         const uint8_t* body, uint32_t* pos, int32_t ext_form);
int32_t bdta3_unpack_col_str(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t start_row, uint32_t n,
                             const uint8_t* body, uint32_t* pos);
int32_t bdta3_unpack_col_bin(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t start_row, uint32_t n,
                             const uint8_t* body, uint32_t* pos);
int32_t bdta3_unpack_col_int(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t start_row, uint32_t n,
                             const uint8_t* body, uint32_t* pos);
int32_t bdta3_unpack_col_int64(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t start_row, uint32_t n,
                               const uint8_t* body, uint32_t* pos);
int32_t bdta3_unpack_col_float(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t start_row, uint32_t n,
                               const uint8_t* body, uint32_t* pos);
int32_t bdta3_unpack_col_double(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t start_row, uint32_t n,
                                const uint8_t* body, uint32_t* pos);
int32_t bdta3_unpack_col_xdec(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t start_row, uint32_t n,
                              const uint8_t* body, uint32_t* pos);
int32_t bdta3_unpack_col_xdec_ex(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t start_row, uint32_t n,
                                 const uint8_t* body, uint32_t* pos);
/* The 12-byte date-time form of types 14, 15, 16, 22 and 23 (the fraction
 * in microseconds).  The nanosecond types 26 and 27 travel as the 13-byte
 * value itself, which bdta3_unpack_col copies. */
int32_t bdta3_unpack_col_date(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t start_row, uint32_t n,
                              const uint8_t* body, uint32_t* pos);
int32_t bdta3_unpack_col_ivym(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t start_row, uint32_t n,
                              const uint8_t* body, uint32_t* pos);
int32_t bdta3_unpack_col_ivdt(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t start_row, uint32_t n,
                              const uint8_t* body, uint32_t* pos);
int32_t bdta3_unpack_col_ivdt_ex(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t start_row, uint32_t n,
                                 const uint8_t* body, uint32_t* pos);
int32_t bdta3_unpack_col_rowid(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t start_row, uint32_t n,
                               const uint8_t* body, uint32_t* pos);
int32_t bdta3_unpack_col_ptr(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t start_row, uint32_t n,
                             const uint8_t* body, uint32_t* pos);
int32_t bdta3_unpack_col_mvcc(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t start_row, uint32_t n,
                              const uint8_t* body, uint32_t* pos);

#ifdef __cplusplus
}
#endif

#endif
