// The cursor: held rows in row-record or batch form, the LOB result set and the per-row
// status block of array operations.

#include "stmt/cursor.h"

#include "batch/bdta3.h"
#include "mem/mem2_pool.h"
#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_module.h"
#include "stmt/stmt.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace {

void free_block(void* p)
{
    if (p != nullptr)
        ri_free(&rvi_mem_mgmt, p);
}

// The three index arrays; capacity 0.
void drop_index(rowbuf* rb)
{
    free_block(rb->recs);
    free_block(rb->offs);
    free_block(rb->lens);
    rb->recs = nullptr;
    rb->offs = nullptr;
    rb->lens = nullptr;
    rb->arr_cap = 0;
    rb->arr_cols = 0;
}

void release_rowbuf(rowbuf* rb)
{
    rvi_rowbuf_drop_records(rb);
    drop_index(rb);
}

// What a closed result of row records leaves for the next one (rvi_rowbuf_records_kept,
// rvi_rowbuf_index_kept): the records' own block and the index arrays when they are small.
void keep_rowbuf(rowbuf* rb)
{
    if (!rvi_rowbuf_records_kept(rb))
        rvi_rowbuf_drop_records(rb);
    rb->buf_len = 0;
    if (!rvi_rowbuf_index_kept(rb))
        drop_index(rb);
}

void empty_window(lob_rs* lrs)
{
    lrs->win_start_row = -1;
    lrs->win_start_col = 0xFFFF;
    lrs->win_end_row = -1;
    lrs->win_end_col = 0xFFFF;
}

void* alloc_block(uint64_t bytes)
{
    return ri_malloc(&rvi_mem_mgmt, bytes, __FILE__, __LINE__);
}

// The cursor's position and counts before any result, the held-row storage left as it is.
void init_position(cursor* cur, uint8_t form)
{
    cur->valid = 0;
    cur->total_rows = 0;
    cur->pos = RVI_CURSOR_BEFORE_FIRST;
    cur->rowset_sz = 0;
    cur->rowset_off = 0;
    cur->buf_first = 0;
    cur->buf_rows = 0;
    cur->lob = nullptr;
    cur->form = form;
}

} // namespace

extern "C" {

void rvi_init_cursor(cursor* cur, uint8_t form)
{
    init_position(cur, form);
    if (form == RVI_RS_FORM_ROWS)
        memset(&cur->held.rows, 0, sizeof cur->held.rows);
    else
        rvi_init_bdta_rs(&cur->held.bdta);
}

void rvi_reopen_cursor(cursor* cur, uint8_t form)
{
    // A cursor its close left at rest (the usual one: a close, then the next execution) has
    // nothing to give back.
    if (!rvi_cursor_at_rest(cur))
        rvi_deinit_cursor(cur, cur->form);
    // Row-record storage the closed result left serves the next result in that form.
    if (form == RVI_RS_FORM_ROWS && cur->form == RVI_RS_FORM_ROWS) {
        init_position(cur, form);
        return;
    }
    if (cur->form == RVI_RS_FORM_ROWS)
        release_rowbuf(&cur->held.rows);
    rvi_init_cursor(cur, form);
}

void rvi_deinit_cursor(cursor* cur, uint8_t form)
{
    (void)form; // the storage is released by the form it was set up for
    // Released whether or not a result was described since: the parsers attach buffers
    // before they mark the cursor valid, and a failure between the two must not leak them.
    if (cur->form == RVI_RS_FORM_ROWS)
        keep_rowbuf(&cur->held.rows);
    else
        rvi_destroy_bdta_rs(&cur->held.bdta);
    if (cur->lob != nullptr)
        rvi_free_lob_rs(cur->lob);
    cur->lob = nullptr;
    cur->valid = 0;
}

void rvi_destroy_cursor(cursor** ref, uint8_t form)
{
    if (*ref == nullptr)
        return;
    rvi_deinit_cursor(*ref, form);
    if ((*ref)->form == RVI_RS_FORM_ROWS)
        release_rowbuf(&(*ref)->held.rows);
    ri_free(&rvi_mem_mgmt, *ref);
    *ref = nullptr;
}

void rvi_rowbuf_drop_records(rowbuf* rb)
{
    // The records lie in an answer block taken over, or in the buffer's own block.
    if (rb->blk != nullptr)
        mem_free(rvi_mdl_get_env(), rb->blk);
    else
        free_block(rb->data);
    rb->blk = nullptr;
    rb->blk_cap = 0;
    rb->data = nullptr;
    rb->buf_cap = 0;
    rb->buf_len = 0;
}

rowbuf* rvi_cursor_rowbuf(cursor* cur)
{
    return cur != nullptr && !rvi_cursor_holds_batches(cur) ? &cur->held.rows : nullptr;
}

bdta_rs* rvi_cursor_bdta_rs(cursor* cur)
{
    return cur != nullptr && rvi_cursor_holds_batches(cur) ? &cur->held.bdta : nullptr;
}

int32_t rvi_rowbuf_ensure_index(rowbuf* rb, int64_t rows, int32_t cols)
{
    if (cols < 0)
        cols = 0;
    if (rows <= 0)
        return RVI_WARN_SUCCESS;
    // The arrays grow by rows and by columns: rows laid out for fewer columns than a new
    // result has would overrun into the next row's slice and past the block.
    if (rows > rb->arr_cap || cols > rb->arr_cols) {
        drop_index(rb);
        uint64_t per_row = (static_cast<uint64_t>(cols) + 2) * 4;
        if (static_cast<uint64_t>(rows) > UINT32_MAX || static_cast<uint64_t>(rows) > SIZE_MAX / per_row)
            return RVI_ERR_OUT_OF_MEMORY;
        uint64_t block = static_cast<uint64_t>(rows) * per_row;
        rb->recs = static_cast<uint8_t**>(alloc_block(static_cast<uint64_t>(rows) * sizeof(uint8_t*)));
        rb->offs = static_cast<int32_t**>(alloc_block(block));
        rb->lens = static_cast<int32_t**>(alloc_block(block));
        if (rb->recs == nullptr || rb->offs == nullptr || rb->lens == nullptr) {
            drop_index(rb);
            return RVI_ERR_OUT_OF_MEMORY;
        }
        rb->arr_cap = rows;
        rb->arr_cols = cols;
    } else if (rows == rb->laid_rows && cols == rb->laid_cols) {
        return RVI_WARN_SUCCESS; // a run of the last shape: the pointers stand as laid out
    }
    auto* obase = reinterpret_cast<char*>(rb->offs) + static_cast<size_t>(rows) * sizeof(int32_t*);
    auto* lbase = reinterpret_cast<char*>(rb->lens) + static_cast<size_t>(rows) * sizeof(int32_t*);
    size_t stride = static_cast<size_t>(cols) * sizeof(int32_t);
    for (int64_t i = 0; i < rows; ++i) {
        rb->offs[i] = reinterpret_cast<int32_t*>(obase + static_cast<size_t>(i) * stride);
        rb->lens[i] = reinterpret_cast<int32_t*>(lbase + static_cast<size_t>(i) * stride);
    }
    rb->laid_rows = rows;
    rb->laid_cols = cols;
    return RVI_WARN_SUCCESS;
}

void rvi_set_cursor_total_rows(cursor* cur, int64_t total)
{
    cur->total_rows = total;
}

int64_t rvi_get_cursor_total_rows(const cursor* cur)
{
    return cur->total_rows;
}

void rvi_set_cursor_rowset_off(cursor* cur, uint64_t off)
{
    cur->rowset_off = off;
}

uint64_t rvi_get_cursor_rowset_off(const cursor* cur)
{
    return cur->rowset_off;
}

int64_t rvi_get_cursor_rowset_sz(const cursor* cur)
{
    return cur->rowset_sz;
}

void rvi_set_cursor_valid(cursor* cur, uint8_t valid)
{
    cur->valid = valid;
}

uint8_t rvi_get_cursor_valid(const cursor* cur)
{
    return cur != nullptr ? cur->valid : 0;
}

int64_t rvi_get_cursor_pos(const cursor* cur)
{
    if (cur->pos == RVI_CURSOR_BEFORE_FIRST || cur->pos == RVI_CURSOR_AFTER_LAST)
        return cur->pos;
    return cur->pos - 1 + static_cast<int64_t>(cur->rowset_off);
}

void rvi_init_bdta_rs(bdta_rs* rs)
{
    rs->pool = nullptr;
    rs->batch = nullptr;
    rs->spare = nullptr;
    rs->rowid_col = -1;
    rs->svr_total = 0;
    rs->rows_recv = 0;
    rs->rows_msg = 0;
    rs->packed = nullptr;
    rs->packed_cap = 0;
    rs->packed_len = 0;
    rs->packed_blk = nullptr;
    rs->packed_blk_cap = 0;
    rs->batch_seq = 0;
}

void rvi_destroy_bdta_rs(bdta_rs* rs)
{
    if (rs->pool != nullptr) {
        void* env = rvi_mdl_get_env();
        if (rs->batch != nullptr)
            bdta3_free2(static_cast<exec_env*>(env), rs->pool, rs->batch);
        if (rs->spare != nullptr)
            bdta3_free2(static_cast<exec_env*>(env), rs->pool, rs->spare);
        rt_memobj_destroy(env, rs->pool);
    }
    rs->pool = nullptr;
    rs->batch = nullptr;
    rs->spare = nullptr;
    rs->batch_seq = 0;
    if (rs->packed_blk != nullptr)
        mem_free(rvi_mdl_get_env(), rs->packed_blk);
    else
        free_block(rs->packed);
    rs->packed = nullptr;
    rs->packed_cap = 0;
    rs->packed_len = 0;
    rs->packed_blk = nullptr;
    rs->packed_blk_cap = 0;
}

void rvi_init_lob_rs(lob_rs* lrs)
{
    lrs->cols = nullptr;
    lrs->n_cols = 0;
    empty_window(lrs);
    lrs->elmts = nullptr;
    lrs->n_elmts = 0;
}

int32_t rvi_create_lob_rs_if_necessary(rvi_stmt* stmt)
{
    cursor* cur = stmt->cursor;
    const rvi_desc* ird = &stmt->ird;
    if (cur == nullptr || cur->lob != nullptr || ird->count <= 0)
        return 0;
    // Columns described by descriptions the statement keeps are of no LOB type (rvi_ird_kept).
    if (stmt->ird_kept.bytes != nullptr && stmt->ird_kept.gen == ird->gen)
        return 0;
    uint16_t n = 0;
    for (int32_t i = 1; i <= ird->count; ++i) {
        auto* r = static_cast<const ird_rec*>(rvi_desc_find_rec(ird, i));
        if (r != nullptr && rvi_dtype_is_lob(r->id.dtype.type))
            ++n;
    }
    if (n == 0)
        return 0;
    // The list is as long as the result's LOB columns, not a fixed 2,048 entries: the IRD
    // itself bounds it at 32,767.
    auto* lrs = static_cast<lob_rs*>(alloc_block(sizeof(lob_rs)));
    uint16_t* cols = nullptr;
    if (lrs != nullptr) {
        rvi_init_lob_rs(lrs);
        cur->lob = lrs;
        cols = static_cast<uint16_t*>(alloc_block(static_cast<uint64_t>(n) * sizeof(uint16_t)));
    }
    if (cols == nullptr) {
        const rvi_con* con = stmt->con;
        rvi_diag_add_rec(&stmt->diag, RVI_ERR_OUT_OF_MEMORY, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr,
                         con != nullptr ? con->cnvt.lang : 0, con != nullptr ? con->cnvt.client_code : 0);
        return RVSQL_ERROR;
    }
    uint16_t k = 0;
    for (int32_t i = 1; i <= ird->count; ++i) {
        auto* r = static_cast<const ird_rec*>(rvi_desc_find_rec(ird, i));
        if (r != nullptr && rvi_dtype_is_lob(r->id.dtype.type))
            cols[k++] = static_cast<uint16_t>(i);
    }
    lrs->cols = cols;
    lrs->n_cols = k;
    return 0;
}

int32_t rvi_create_lob_rs_elmts(lob_rs* lrs, uint32_t n)
{
    rvi_free_lob_rs_elmts(lrs);
    if (n == 0)
        return RVI_WARN_SUCCESS;
    auto* e = static_cast<lob_rs_elmt*>(alloc_block(static_cast<uint64_t>(n) * sizeof(lob_rs_elmt)));
    if (e == nullptr)
        return RVI_ERR_OUT_OF_MEMORY;
    for (uint32_t i = 0; i < n; ++i)
        e[i] = lob_rs_elmt{-1, -1, 0, nullptr};
    lrs->elmts = e;
    lrs->n_elmts = n;
    return RVI_WARN_SUCCESS;
}

void rvi_free_lob_rs_elmts(lob_rs* lrs)
{
    for (uint32_t i = 0; i < lrs->n_elmts; ++i)
        free_block(lrs->elmts[i].data);
    free_block(lrs->elmts);
    lrs->elmts = nullptr;
    lrs->n_elmts = 0;
}

void rvi_clear_lob_rs_data(lob_rs* lrs)
{
    empty_window(lrs);
    rvi_free_lob_rs_elmts(lrs);
}

void rvi_free_lob_rs(lob_rs* lrs)
{
    free_block(lrs->cols);
    rvi_free_lob_rs_elmts(lrs);
    ri_free(&rvi_mem_mgmt, lrs);
}

void rvi_init_err_info_phase1(rvi_row_err_info* ei, rvi_diag* diag, int32_t lang, int32_t code_page)
{
    rvi_init_err_info_simple(ei, diag, nullptr, 0, lang, code_page);
}

void rvi_init_err_info_simple(rvi_row_err_info* ei, rvi_diag* diag, uint8_t* flags, uint64_t cap,
                              int32_t lang, int32_t code_page)
{
    ei->diag = diag;
    ei->base = 0;
    ei->col = -1;
    ei->flags = flags;
    ei->flags_cap = flags != nullptr ? cap : 0;
    ei->flags_owned = 0;
    ei->row_status = nullptr;
    ei->n_err = 0;
    ei->n_warn = 0;
    ei->lang = lang;
    ei->code_page = code_page;
}

int32_t rvi_init_err_info_phase2(rvi_row_err_info* ei, const rvi_desc* ird, int64_t base, uint64_t rows)
{
    ei->base = base;
    ei->col = -1;
    ei->n_err = 0;
    ei->n_warn = 0;
    ei->row_status = nullptr;
    if (ird != nullptr && ird->array_status != nullptr && base >= 0) {
        ei->row_status = ird->array_status + base;
        memset(ei->row_status, 0, rows * sizeof(uint16_t));
    }
    if (rvi_err_info_alloc(ei, rows) != 0) {
        rvi_diag_add_rec(ei->diag, RVI_ERR_OUT_OF_MEMORY, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr, ei->lang,
                         ei->code_page);
        return RVSQL_ERROR;
    }
    return 0;
}

int32_t rvi_err_info_alloc(rvi_row_err_info* ei, uint64_t size)
{
    if (ei->flags == nullptr || ei->flags_cap < size) {
        auto* f = static_cast<uint8_t*>(alloc_block(size != 0 ? size : 1));
        if (f == nullptr)
            return -1;
        // Only a buffer of the block's own is freed; one the caller lent stays the caller's.
        if (ei->flags_owned != 0)
            free_block(ei->flags);
        ei->flags = f;
        ei->flags_cap = size;
        ei->flags_owned = 1;
    }
    memset(ei->flags, 0, size);
    return 0;
}

void rvi_init_err_info_phase3(rvi_row_err_info* ei, int16_t col)
{
    ei->col = col;
}

void rvi_err_info_free(rvi_row_err_info* ei)
{
    if (ei->flags_owned != 0)
        free_block(ei->flags);
    if (ei->flags_owned != 0 || ei->flags == nullptr) {
        ei->flags = nullptr;
        ei->flags_cap = 0;
    }
    ei->flags_owned = 0;
}

} // extern "C"
