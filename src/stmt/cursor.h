/* The cursor of a statement's current result, and the per-row status block of array
 * operations.
 *
 * A cursor says where the application stands in the result (1-based position of the row set,
 * -1 before the first row, -2 after the last), how many rows the result has (INT64_MAX while
 * unknown) and holds the rows of the last server message in one of two forms:
 *
 *   form 0     fetched row records: the records (in the heap block of the answer that
 *              brought them, taken over from the message buffer, or in a copy of the row
 *              buffer's own) and, per held row, a pointer to its record and arrays of value
 *              offsets and lengths (rowbuf);
 *   form 1, 2  batches: the memory pool of the result's batch, the unpacked batch (form 2)
 *              or the packed block as received (form 1) (bdta_rs).
 *
 * The two forms share one storage.  A cursor records the form it was set up for and hands
 * out its storage only through that road (rvi_cursor_rowbuf, rvi_cursor_bdta_rs answer null
 * for the other), since a batch read as row records, or the reverse, would follow foreign
 * pointers.  Releasing goes by the recorded form too, whatever form the caller names.
 *
 * Beside the rows a cursor may own a LOB result set (lob_rs): the result's LOB columns and a
 * window of LOB values fetched ahead for them.
 *
 * The cursor record is allocated (ri_malloc) by the response parser for the statement's first
 * result and reused for later ones; rvi_deinit_cursor releases everything the cursor holds
 * (whether or not a result was described since: buffers attached to a cursor not yet marked
 * valid are freed too) and may be called any number of times; rvi_destroy_cursor frees the
 * record as well.
 *
 * rvi_row_err_info records the outcome of each row of one array operation (block fetch, bulk
 * operation, get-data for several rows): a byte per row, 1 once the row failed, the
 * application's row status array and the error and warning counts.  Phase 1 (or the simple
 * initialisation with a caller's flag buffer) once, phase 2 for each range of rows, phase 3
 * before each column.
 *
 * Every block comes from ri_malloc, except a row buffer's answer block (see rowbuf).  No
 * locks: a cursor belongs to its statement. */
#ifndef RVI_STMT_CURSOR_H
#define RVI_STMT_CURSOR_H

#include "conv/d2c_range.h"
#include "mem/memobj.h"
#include "rvi/rvi_diag.h"
#include "stmt/desc.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_RS_FORM_ROWS 0
#define RVI_RS_FORM_PACKED 1
#define RVI_RS_FORM_BATCH 2

#define RVI_CURSOR_BEFORE_FIRST (-1)
#define RVI_CURSOR_AFTER_LAST (-2)
#define RVI_VALUE_NULL_LEN (-2) /* value length of a NULL in the row index */

struct bdta3;
struct rvi_stmt;

/* Held row records (form 0): buf_len bytes at data, with buf_cap bytes of room from data on.
 * With blk set, data lies inside blk, a block of blk_cap bytes taken over from an answer (the
 * frame layer's allocator: mem_free); else data is the buffer's own block (ri_malloc). */
typedef struct rowbuf {
    uint32_t buf_cap;
    uint32_t buf_len;
    uint8_t* data;
    uint8_t* blk;
    uint32_t blk_cap;
    uint8_t** recs;    /* per held row: its record */
    int64_t arr_cap;   /* rows the three arrays hold */
    int32_t arr_cols;  /* columns the offset and length arrays were laid out for */
    int32_t** offs;    /* per held row: value offsets, one per column */
    int32_t** lens;    /* per held row: value lengths; RVI_VALUE_NULL_LEN for NULL */
    int64_t laid_rows; /* the shape the per-row pointers were last laid out for (a grow lays */
    int32_t laid_cols; /*   them out anew) */
} rowbuf;

/* Held batches (forms 1 and 2). */
typedef struct bdta_rs {
    rt_memobj* pool;     /* the result's batch pool */
    struct bdta3* batch; /* form 2, in pool */
    /* The batch of an answer given up, emptied and kept in pool for the next answer of the same
     * columns and types and no more rows: its column data then serve again.  Never read. */
    struct bdta3* spare;
    int16_t rowid_col;   /* batch column of each row's ROWID; -1 none */
    int64_t svr_total;   /* INT64_MAX while open */
    int64_t rows_recv;
    int64_t rows_msg;
    /* Form 1: the packed blocks of the last answer (packed_len bytes, packed_cap bytes of room
     * from packed on).  With packed_blk set, packed lies inside packed_blk, a block of
     * packed_blk_cap bytes taken over from a fetch answer (the frame layer's allocator:
     * mem_free), as a row buffer takes one; else packed is the cursor's own block (ri_malloc). */
    uint8_t* packed;
    uint32_t packed_cap;
    uint32_t packed_len;
    uint8_t* packed_blk;
    uint32_t packed_blk_cap;
    /* Names the batch held: a value no batch of any cursor held before, 0 while none is held,
     * so that what a fill worked out over one batch's columns is never taken for another's. */
    uint64_t batch_seq;
} bdta_rs;

typedef struct lob_rs_elmt {
    int64_t row; /* -1 while empty */
    int16_t col; /* -1 while empty */
    int32_t len;
    uint8_t* data;
} lob_rs_elmt;

typedef struct lob_rs {
    uint16_t* cols; /* LOB column numbers, 1-based, ascending */
    uint16_t n_cols;
    int64_t win_start_row; /* -1: nothing prefetched */
    uint16_t win_start_col;
    int64_t win_end_row;
    uint16_t win_end_col;
    lob_rs_elmt* elmts;
    uint32_t n_elmts;
} lob_rs;

typedef struct cursor {
    uint8_t valid;
    int64_t total_rows; /* INT64_MAX while unknown */
    int64_t pos;        /* 1-based first row of the row set; -1 before, -2 after */
    int64_t rowset_sz;
    uint64_t rowset_off;
    int64_t buf_first; /* 0-based first row held */
    int64_t buf_rows;
    uint8_t form; /* the form the held-row storage was set up for */
    union {
        rowbuf rows;
        bdta_rs bdta;
    } held;
    lob_rs* lob;
} cursor;

/* Sets up a cursor (a new one, or one rvi_destroy_cursor's release left) for a result of form:
 * no rows, the held-row storage of form empty. */
void rvi_init_cursor(cursor* cur, uint8_t form);
/* rvi_deinit_cursor, then rvi_init_cursor for a result of form, the small row-record storage the
 * last result left kept when both are of row records. */
void rvi_reopen_cursor(cursor* cur, uint8_t form);
/* Releases the held rows (by the form recorded at rvi_init_cursor; form is only the caller's
 * belief) and the LOB result set, and clears the valid flag; small row-record storage is kept
 * for the cursor's next result (rvi_reopen_cursor reuses it, rvi_destroy_cursor frees it).
 * Idempotent. */
void rvi_deinit_cursor(cursor* cur, uint8_t form);

/* What a closed result of row records leaves for the next one: the records' own block and the
 * index arrays when they are small, so that a result of a few rows opened execution after
 * execution reuses them; a block taken over from an answer, and anything larger, goes. */
#define RVI_ROWBUF_KEPT_RECORDS 4096u
#define RVI_ROWBUF_KEPT_INDEX 4096u
static inline int rvi_rowbuf_records_kept(const rowbuf* rb)
{
    return rb->blk == NULL && rb->buf_cap <= RVI_ROWBUF_KEPT_RECORDS;
}
static inline int rvi_rowbuf_index_kept(const rowbuf* rb)
{
    const uint64_t index = (uint64_t)rb->arr_cap * sizeof(uint8_t*) +
                           2 * (uint64_t)rb->arr_cap * ((uint64_t)rb->arr_cols + 2) * 4;
    return index <= RVI_ROWBUF_KEPT_INDEX;
}
/* True when rvi_deinit_cursor would change nothing: no result described, no LOB result set,
 * row-record storage holding no row and nothing it would give back.  Every execution's reset
 * asks it first: a statement without a result set (an insert) passes with these loads. */
static inline int rvi_cursor_at_rest(const cursor* cur)
{
    const rowbuf* rb = &cur->held.rows;
    return cur->valid == 0 && cur->lob == NULL && cur->form == RVI_RS_FORM_ROWS && rb->buf_len == 0 &&
           rvi_rowbuf_records_kept(rb) && rvi_rowbuf_index_kept(rb);
}
/* When *ref is a cursor: deinitialises it, frees it and clears *ref. */
void rvi_destroy_cursor(cursor** ref, uint8_t form);

/* True when cur (not null) was set up for batches (forms 1 and 2): the test behind
 * rvi_cursor_bdta_rs, inline for the fetch of every row. */
static inline int rvi_cursor_holds_batches(const cursor* cur)
{
    return cur->form != RVI_RS_FORM_ROWS;
}

/* The held-row storage through its own road; null when the cursor was set up for the other. */
rowbuf* rvi_cursor_rowbuf(cursor* cur);
bdta_rs* rvi_cursor_bdta_rs(cursor* cur);
/* Frees the held records' storage (the answer block or the buffer's own block): no records,
 * no room; the index arrays stay. */
void rvi_rowbuf_drop_records(rowbuf* rb);
/* Makes the row index hold rows rows of cols columns: the record pointers, and the offset
 * and length arrays (each one block of rows x (cols + 2) x 4 bytes, the per-row pointers
 * first and the rows' column arrays behind them, each row's pointers aimed at its slice).
 * Grows when either the rows or the columns exceed what the arrays were laid out for; the
 * per-row pointers are laid out anew for every new shape (rows, cols).  70000, or -70017 with
 * no arrays (capacity 0). */
int32_t rvi_rowbuf_ensure_index(rowbuf* rb, int64_t rows, int32_t cols);

void rvi_set_cursor_total_rows(cursor* cur, int64_t total);
int64_t rvi_get_cursor_total_rows(const cursor* cur);
void rvi_set_cursor_rowset_off(cursor* cur, uint64_t off);
uint64_t rvi_get_cursor_rowset_off(const cursor* cur);
int64_t rvi_get_cursor_rowset_sz(const cursor* cur);
void rvi_set_cursor_valid(cursor* cur, uint8_t valid);
/* 0 for a null cursor. */
uint8_t rvi_get_cursor_valid(const cursor* cur);
/* The 0-based absolute current row: pos - 1 + rowset_off; -1 and -2 as they are. */
int64_t rvi_get_cursor_pos(const cursor* cur);

void rvi_init_bdta_rs(bdta_rs* rs);
void rvi_destroy_bdta_rs(bdta_rs* rs);

void rvi_init_lob_rs(lob_rs* lrs);
/* When the statement's cursor has no LOB result set and the IRD has LOB columns: creates it
 * with their numbers.  0, or -1 with -70017 on the statement. */
int32_t rvi_create_lob_rs_if_necessary(struct rvi_stmt* stmt);
/* n empty elements: 70000, or -70017 (none). */
int32_t rvi_create_lob_rs_elmts(lob_rs* lrs, uint32_t n);
void rvi_free_lob_rs_elmts(lob_rs* lrs);
/* An empty window, no elements. */
void rvi_clear_lob_rs_data(lob_rs* lrs);
void rvi_free_lob_rs(lob_rs* lrs);

/* rvi_row_err_info is declared with the row-range conversions that write it (conv/d2c_range.h). */

void rvi_init_err_info_phase1(rvi_row_err_info* ei, rvi_diag* diag, int32_t lang, int32_t code_page);
void rvi_init_err_info_simple(rvi_row_err_info* ei, rvi_diag* diag, uint8_t* flags, uint64_t cap,
                              int32_t lang, int32_t code_page);
/* For rows rows from base: counts 0, column -1, the IRD's status entries base..base+rows-1
 * zeroed, flags sized and zeroed.  0, or -1 with -70017 in the block's diagnostics. */
int32_t rvi_init_err_info_phase2(rvi_row_err_info* ei, const rvi_desc* ird, int64_t base, uint64_t rows);
/* 0, or -1 when memory is short. */
int32_t rvi_err_info_alloc(rvi_row_err_info* ei, uint64_t size);
void rvi_init_err_info_phase3(rvi_row_err_info* ei, int16_t col);
void rvi_err_info_free(rvi_row_err_info* ei);

#ifdef __cplusplus
}
#endif

#endif
