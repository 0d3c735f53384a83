/* Batches into packed batch blocks: the writers of the plain and extended
 * forms (the reader is batch/bdta3_unpack.h, which describes the block).
 *
 * A writer packs n rows of a batch: row k is logical row start_row + k, or
 * the logical row named by entry start_row + k of a row list, turned into a
 * position in the column data through the column's row map.  Each column
 * gets its all_not_null word, its status bytes when that word is 0, and one
 * value per row that is not NULL (every row when the column's own flag is
 * set).  With compression the body is assembled apart and deflated into
 * the block after the header; a body that does not deflate into the room
 * left is stored as it is, with bit 0 of the flags clear.
 *
 * Every writer into a caller's buffer takes its capacity (the length
 * argument, capacity in, block length out) and refuses a block that would
 * not fit it with -503 (DTA_EC_OUT_OF_MEMORY), writing nothing past the
 * capacity.  A packed block holds at most 10,000 rows (BDTA3_PACK_MAX_ROWS);
 * more are refused the same way.
 *
 * The auto form (mode 2 of bdta3_package_with_buf with a state) is
 * batch/bdta3_auto.h. */
#ifndef RVI_BATCH_BDTA3_PACK_H
#define RVI_BATCH_BDTA3_PACK_H

#include <stdint.h>

#include "batch/bdta3.h"
#include "batch/bdta3_unpack.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BDTA3_PACK_MAX_ROWS 10000
#define BDTA3_EC_NOT_SUPPORTED (-2004) /* an old ROWID without the host's converter */

/* The caller-owned state of a stream of blocks, zero-filled before its
 * first call.  bdta3_package_with_buf in modes 0 and 1 uses only buf_size
 * and buf: a compression buffer kept across calls, given back by the
 * caller.  The other fields are the auto form's (batch/bdta3_auto.h): its
 * trial cycle and the columns written with an encoding; col_bitmap too is
 * given back by the caller. */
typedef struct bdta3_auto_state {
    uint16_t n_blocks;
    uint8_t cpr_ratio;
    uint8_t auto_flags;
    uint32_t buf_size;
    uint8_t* buf;
    uint8_t* col_bitmap;
} bdta3_auto_state;

/* A block allocated from mo (give it back with the memory object): plain
 * form, decimal kinds 24 and 25 written as 9, compress 0 or 1.  Null when
 * memory is short or n is above the limit; *len receives the block length. */
uint8_t* bdta3_package(exec_env* env, rt_memobj* mo, bdta3* batch, uint32_t* len, uint32_t start_row, uint32_t n,
                       int32_t compress);
/* Into the caller's block: plain form, type ids as they are, header_rows as
 * the header's row count.  Mode bit 0 compresses; the body buffer is kept
 * in state when one is given.  Mode 2 with a state writes the auto form
 * (bdta3_package_with_buf_auto_mode; header_rows is not used), without a
 * state the plain form uncompressed.  0 or -503. */
int32_t bdta3_package_with_buf(exec_env* env, rt_memobj* mo, bdta3* batch, uint32_t start_row, uint32_t n,
                               uint8_t* block, uint32_t* len, uint32_t header_rows, int32_t mode,
                               bdta3_auto_state* state);
/* Into the caller's block with a row list (may be null): plain form, type
 * ids as they are.  0 or -503. */
int32_t bdta3_package_with_buf_ex(exec_env* env, rt_memobj* mo, bdta3* batch, uint32_t start_row, uint32_t n,
                                  uint8_t* block, uint32_t* len, int32_t compress, const uint32_t* list);
/* Into the caller's block, plain or extended (ext_form non-zero), decimal
 * kinds as 9, ROWIDs in the extended form as BIGINT old ROWIDs when the
 * host says so.  Returns the block; *code (may be null) receives 0 or the
 * failing code (-503 when the block does not fit, a ROWID conversion's
 * code).  Without room for a body buffer the block is written uncompressed. */
uint8_t* bdta3_package_with_space_low(exec_env* env, rt_memobj* mo, bdta3* batch, uint32_t start_row, uint32_t n,
                                      uint8_t* block, uint32_t* len, uint32_t flags, const uint32_t* list,
                                      int32_t ext_form, int32_t* code);
uint8_t* bdta3_package_with_space(exec_env* env, rt_memobj* mo, bdta3* batch, uint32_t start_row, uint32_t n,
                                  uint8_t* block, uint32_t* len, uint32_t flags, const uint32_t* list);

/* The values of one column for the packed rows at block + *pos, advancing
 * *pos; cap is the buffer's capacity.  0, -503 when they do not fit, or a
 * ROWID conversion's code. */
int32_t bdta3_pack_coldata(exec_env* env, uint8_t* block, uint32_t* pos, uint32_t cap, bdta3* batch,
                           const uint32_t* list, uint16_t col, uint32_t start_row, uint32_t n, int32_t ext_form);
/* The all_not_null word of a column (see the all-not-null rule). */
int32_t bdta3_pack_coldata_get_is_all_not_null(const bdta3_col* col, uint32_t start_row, uint32_t n,
                                               int32_t ext_form);
/* 1 when a status byte of logical rows start_row .. start_row + n - 1 is a
 * bound marker (5 or 6). */
int32_t bdta3_col_has_minmax(const bdta3_col* col, uint32_t start_row, uint32_t n);

#ifdef __cplusplus
}
#endif

#endif
