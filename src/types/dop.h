/* The value cell `dop_data`: one typed SQL value in memory, and its memory.
 *
 * A cell is a 32-bit status word followed by the value; it never carries its
 * type: every operation is given the type id or descriptor beside it.
 * Status 0 NULL, 1 a value, 3 a special value below every value, 5 and 6
 * the bound markers (types/nstr.h).  Layout by type id (cell size):
 *
 *   0, 1, 2, 12, 17, 18, 19  80  the cell is an nstr; BLOB and TEXT carry a
 *                                LOB handle (types/nblob.h) as their bytes
 *   3, 5, 6, 7                8  i32 value (narrow integers widened)
 *   13 BOOLEAN                8  i32 value 0 or 1; NULL is status 0, as for
 *                                every type (0 in the node-size table)
 *   10 REAL                   8  float
 *   8 BIGINT, 11 DOUBLE      16  i64 / double at offset 8
 *   9, 24, 25                36  xdec at offset 4
 *   14-16, 22, 23, 26, 27    20  13-byte zvtime at offset 4
 *   20                       16  interval_ym at offset 4
 *   21                       28  interval_dt at offset 4
 *   28 ROWID                 24  zvrd at offset 8
 *   29 NULL type              8  status only (0 in the node-size table)
 *   52 B-tree pointer         6  i32 then i16, no status word of its own:
 *                                the status tests read its first word
 *   53 MVCC                  32  dop_mvcc, no status word (all bytes 0: NULL)
 *   4 and other ids           -  no cell
 *
 * Cells and their separately allocated string bytes come from the caller's
 * memory object; they go back only when it has a target and a free
 * operation.  Failures are pushed on the environment's error stack with the
 * function's name. */
#ifndef RVI_TYPES_DOP_H
#define RVI_TYPES_DOP_H

#include <stdint.h>

#include "calc/date_value.h"
#include "calc/dec_value.h"
#include "calc/interval_value.h"
#include "calc/rowid.h"
#include "mem/heap.h"
#include "types/nstr.h"
#include "types/ntype.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The version cell (type 53): 32 bytes, 8-aligned, no status word.  The
 * roll-back pointer's three parts sit where the 24-byte packed form keeps
 * them: the low two bytes and the high four bytes of the third 64-bit word,
 * the low two bytes of the fourth; the other bytes are 0. */
typedef struct dop_mvcc {
    uint64_t trx1;     /* 0: first transaction word */
    uint64_t trx2;     /* 8: second transaction word */
    uint16_t roll1;    /* 16: roll-back pointer, first part */
    uint16_t zero18;   /* 18 */
    uint32_t roll2;    /* 20: second part */
    uint16_t roll3;    /* 24: third part */
    uint16_t zero26;   /* 26 */
    uint32_t zero28;   /* 28 */
} dop_mvcc;

typedef union dop_data {
    int32_t status;
    nstr str;
    struct { int32_t status; int32_t v; } i;           /* 3, 5, 6, 7, 13 */
    struct { int32_t status; float v; } f;             /* 10 */
    struct { int32_t status; int64_t v; } l;           /* 8 */
    struct { int32_t status; double v; } d;            /* 11 */
    struct { int32_t status; xdec v; } dec;            /* 9, 24, 25 */
    struct { int32_t status; zvtime v; } dt;           /* date/time types */
    struct { int32_t status; interval_ym v; } ym;      /* 20 */
    struct { int32_t status; interval_dt v; } ds;      /* 21 */
    struct { int32_t status; zvrd v; } rowid;          /* 28 */
    struct { int32_t w0; int16_t w1; } bt_p;          /* 52: 6 bytes, no more */
    dop_mvcc mvcc;                                     /* 53 */
} dop_data;

#define DOP_NODE_SIZE_N 30
#define DOP_MVCC_SIZE 32
#define DOP_BTR_POINTER_SIZE 6 /* type 52: its cell is no larger; never copy it as a struct */
#define DOP_LEN_NULL 0xFFFFFFFFu /* dop_data_get_len of a NULL value */

#define DOP_SMALL_CELL 8 /* BOOLEAN and the NULL type where cells are made and copied */

/* The node-size table: cell sizes of ids 0 to 29, 0 for 4, 13 (BOOLEAN) and
 * 29 (the NULL type); 53 is DOP_MVCC_SIZE apart.  dop_calc_node_size and
 * dop_estimate_row_max_size read it as it is; the operations that make,
 * copy and free cells give BOOLEAN and the NULL type DOP_SMALL_CELL bytes
 * (dop_node_size), since a cell of 0 bytes would have no room for its
 * status word. */
extern const uint16_t dop_node_size_array[DOP_NODE_SIZE_N];

/* ---- making and copying ---- */
/* A NULL cell of the type (a string cell set empty); null when the type has
 * no cell or the memory runs out. */
dop_data* dop_null_data_create(exec_env* env, rt_memobj* mo, uint16_t type);
/* A new cell with a deep copy of src; null when memory runs out. */
dop_data* dop_data_copy(exec_env* env, rt_memobj* mo, uint16_t type, const dop_data* src);
/* The copy kept in the bind-parameter history, in a heap: at most
 * BP_ITEM_MAXSIZE kilobytes of the heap are used (strings are cut to fit);
 * *code 0, or -503 (refused or no memory) with null. */
dop_data* dop_data_copy_for_bp(exec_env* env, mem_heap* heap, uint16_t type, const dop_data* src, int32_t* code);
/* Deep copy into an existing cell: 0, or -503. */
int32_t dop_data_duplicate(exec_env* env, rt_memobj* mo, dop_data* dst, const dop_data* src, uint16_t type);
/* Statuses 0, 3, 5 and 6 are copied alone; strings deep.  0 or -503. */
int32_t dop_assign(exec_env* env, rt_memobj* mo, const dop_data* src, dop_data* dst, const ntype* t);

/* ---- clearing and freeing ---- */
/* A non-NULL cell becomes NULL (string bytes freed; other value bytes
 * kept); status 3, type 4 and ids above 28 are left alone. */
void dop_data_clear(exec_env* env, rt_memobj* mo, dop_data* cell, const ntype* t);
void dop_data_clear_ex(exec_env* env, rt_memobj* mo, dop_data* cell, uint16_t type);
/* String bytes, then the cell, back to the object. */
void dop_data_free(exec_env* env, rt_memobj* mo, dop_data* cell, uint16_t type);

/* ---- sizes and lengths ---- */
uint16_t dop_calc_node_size(const ntype* t);
/* Cell sizes of n types plus the declared length of each string type. */
uint32_t dop_estimate_row_max_size(const ntype* types, uint16_t n);
/* Bytes of the value's stored form; DOP_LEN_NULL for NULL. */
uint32_t dop_data_get_len(const dop_data* cell, const ntype* t);
/* Bytes of a BLOB, VARBINARY or TEXT value; 0 for NULL and other types. */
uint32_t dop_data_get_blob_len(const dop_data* cell, const ntype* t);
/* A character value without bytes and blanks, a binary value without bytes. */
int32_t dop_data_without_alen(uint16_t type, const dop_data* cell);
/* A NULL LOB cell, or one whose handle holds its data in the row. */
int32_t dop_lob_is_in_row(const dop_data* cell);

/* ---- space for calculation ---- */
/* One item of an evaluation step: a negative mark asks for a work cell. */
typedef struct dop_calc_item {
    int16_t mark;
    uint16_t type;
    struct dop_calc_item* next;
} dop_calc_item;

typedef struct dop_calc_step {
    dop_calc_item* items;
} dop_calc_step;

/* cells has one slot per item, in list order; slots of items that need no
 * cell are not touched.  0, or -503 at the first cell that cannot be had. */
int32_t dop_data_space_create_for_calc(exec_env* env, rt_memobj* mo, dop_data** cells, const dop_calc_step* step);
/* Also a flag per item (1: its cell is a string) and the item count. */
int32_t dop_data_space_create_for_calc_with_free_flag(exec_env* env, rt_memobj* mo, dop_data** cells,
                                                      const dop_calc_step* step, uint16_t* count, uint8_t* flags);
void dop_data_space_free_for_calc(exec_env* env, rt_memobj* mo, dop_data** cells, const dop_calc_step* step);
void dop_data_space_free_for_calc_with_free_flag(exec_env* env, rt_memobj* mo, dop_data** cells, uint16_t count,
                                                 const uint8_t* flags);
void dop_data_space_clear_for_calc(exec_env* env, rt_memobj* mo, dop_data** cells, const dop_calc_step* step);

#ifdef __cplusplus
}

namespace rvi::types {

/* Bytes of a cell of the type where cells are made and copied:
 * dop_node_size_array, DOP_SMALL_CELL for BOOLEAN and the NULL type, 32 for
 * 53; 0 without a cell. */
uint16_t dop_node_size(uint16_t type);

} // namespace rvi::types
#endif

#endif
