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
 * Every block writer into a caller's buffer takes its capacity (the length
 * argument, capacity in, block length out) and refuses a block that would
 * not fit it with -503 (DTA_EC_OUT_OF_MEMORY), writing nothing past the
 * capacity.  A packed block holds at most 10,000 rows (BDTA3_PACK_MAX_ROWS);
 * more are refused the same way.  The writers of one column's values take
 * no capacity: their callers give the room the values take, which is all
 * they write.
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
 * *pos (the column's all_not_null word and status bytes are the caller's).
 * The caller gives the room the values take: their part of the column's
 * packed byte length (bdta3_get_byte_len_low_ex, less the flag word and the
 * status bytes); nothing is written past it.  0, or a ROWID conversion's
 * code (extended form, old ROWIDs). */
int32_t bdta3_pack_coldata(exec_env* env, uint8_t* block, uint32_t* pos, bdta3* batch, const uint32_t* list,
                           uint16_t col, uint32_t start_row, uint32_t n, int32_t ext_form);

/* The writers by type that bdta3_pack_coldata chooses from, for the rows
 * of a column entry (through the row list, then its row map), each value
 * of a row that is not NULL (every row when the entry's all_not_null is
 * set) at buf + *pos in its packed layout; *pos advances.  The caller
 * gives the room the values take, as for bdta3_pack_coldata.  _str serves
 * the character and the binary kinds; _xdec writes the 28-byte image,
 * _xdec_ex the length and stored form; _ivdt the plain order, _ivdt_ex the
 * record.  _time writes the 12-byte date-time form (types 14, 15, 16, 22,
 * 23): the nanosecond types 26 and 27 go as the 13-byte value, which
 * bdta3_pack_coldata writes. */
void bdat3_pack_coldata_str(uint8_t* buf, uint32_t* pos, const bdta3_col* col, const uint32_t* list,
                            uint32_t start_row, uint32_t n);
void bdat3_pack_coldata_int(uint8_t* buf, uint32_t* pos, const bdta3_col* col, const uint32_t* list,
                            uint32_t start_row, uint32_t n);
void bdat3_pack_coldata_int64(uint8_t* buf, uint32_t* pos, const bdta3_col* col, const uint32_t* list,
                              uint32_t start_row, uint32_t n);
void bdat3_pack_coldata_float(uint8_t* buf, uint32_t* pos, const bdta3_col* col, const uint32_t* list,
                              uint32_t start_row, uint32_t n);
void bdat3_pack_coldata_double(uint8_t* buf, uint32_t* pos, const bdta3_col* col, const uint32_t* list,
                               uint32_t start_row, uint32_t n);
void bdat3_pack_coldata_xdec(uint8_t* buf, uint32_t* pos, const bdta3_col* col, const uint32_t* list,
                             uint32_t start_row, uint32_t n);
void bdat3_pack_coldata_xdec_ex(uint8_t* buf, uint32_t* pos, const bdta3_col* col, const uint32_t* list,
                                uint32_t start_row, uint32_t n);
void bdat3_pack_coldata_time(uint8_t* buf, uint32_t* pos, const bdta3_col* col, const uint32_t* list,
                             uint32_t start_row, uint32_t n);
void bdat3_pack_coldata_ivym(uint8_t* buf, uint32_t* pos, const bdta3_col* col, const uint32_t* list,
                             uint32_t start_row, uint32_t n);
void bdat3_pack_coldata_ivdt(uint8_t* buf, uint32_t* pos, const bdta3_col* col, const uint32_t* list,
                             uint32_t start_row, uint32_t n);
void bdat3_pack_coldata_ivdt_ex(uint8_t* buf, uint32_t* pos, const bdta3_col* col, const uint32_t* list,
                                uint32_t start_row, uint32_t n);
void bdat3_pack_coldata_ptr(uint8_t* buf, uint32_t* pos, const bdta3_col* col, const uint32_t* list,
                            uint32_t start_row, uint32_t n);
void bdat3_pack_coldata_mvcc(uint8_t* buf, uint32_t* pos, const bdta3_col* col, const uint32_t* list,
                             uint32_t start_row, uint32_t n);
/* ROWIDs: the 12 big-endian bytes; in the extended form (ext_form
 * non-zero) the host's old 8-byte form when it says the 12-byte form is
 * not in force.  0, or the conversion's code (reported to the error watch
 * and pushed; the values before it are written). */
int32_t bdat3_pack_coldata_rowid(exec_env* env, uint8_t* buf, uint32_t* pos, const bdta3_col* col,
                                 const uint32_t* list, uint32_t start_row, uint32_t n, int32_t ext_form);
/* One ROWID at buf + *pos: 12 big-endian bytes, or with old_form non-zero
 * the host's 8-byte old form as a little-endian i64 (room for 12 bytes).
 * 0, or the conversion's code with nothing written. */
int32_t bdta3_pack_coldata_rowid_single(exec_env* env, uint8_t* buf, uint32_t* pos, const zvrd* rowid,
                                        int32_t old_form);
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
