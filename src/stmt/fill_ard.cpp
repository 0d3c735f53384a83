// Filling bound columns from held row records, and storing bookmarks.

#include "stmt/fill_ard.h"

#include "conv/d2c_road.h"
#include "conv/dtype2ctype.h"
#include "conv/rvi_types.h"
#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_env.h"
#include "rvi/rvi_hhead.h"
#include "rvi/rvi_zone.h"
#include "stmt/cursor.h"
#include "stmt/fenc.h"
#include "stmt/fetch_plan.h"
#include "stmt/fill_bdta.h"
#include "stmt/lob_data.h"
#include "stmt/rowbuf.h"
#include "stmt/rvi_bind.h"
#include "stmt/rvi_req_stmt.h"
#include "stmt/rvi_resp_prepare.h"

#include <memory>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {

constexpr int32_t kStopOnFailA = 7; // vendor attribute 88888 values that stop at a failed row
constexpr int32_t kStopOnFailB = 8;
constexpr int64_t kCopyPassRows = 8; // rows from which a run's copied columns go a column at a time

using col_plan = rvi_plan_col;

struct row_cells {
    void* data;
    int64_t* ind;
    int64_t* oct;
    int64_t* len2;
};

uintptr_t base_of(const void* p, int64_t off)
{
    return p == nullptr ? 0 : reinterpret_cast<uintptr_t>(p) + static_cast<uintptr_t>(off);
}

template <class T> T* cell(uintptr_t base, uint64_t a, uint64_t stride)
{
    return base == 0 ? nullptr : reinterpret_cast<T*>(base + static_cast<uintptr_t>(a * stride));
}

row_cells cells_of(const col_plan& p, uint64_t a)
{
    return row_cells{cell<void>(p.data, a, p.data_stride), cell<int64_t>(p.ind, a, p.len_stride),
                     cell<int64_t>(p.oct, a, p.len_stride), cell<int64_t>(p.len2, a, p.len_stride)};
}

void add_rec(rvi_stmt* stmt, int32_t code, int32_t col, int64_t row)
{
    rvi_stmt_add_rec(stmt, code, col, row);
}

int32_t fail(rvi_stmt* stmt, int32_t code)
{
    return rvi_stmt_fail(stmt, code);
}

void drop_plan(rvi_fetch_plan* plan)
{
    rvi_deinit_zone_info(&plan->ctx);
    if (plan->cols != plan->inline_cols)
        ri_free(&rvi_mem_mgmt, plan->cols);
    plan->cols = plan->inline_cols;
    plan->n_cols = 0;
}

// The fields of a column's plan that come from its records.
void plan_col(col_plan* p, int32_t col, const ird_rec* ir, const ad_rec* ad)
{
    p->col = col;
    p->ird = ir;
    p->ad = ad;
    p->dt = &ir->id.dtype;
    p->ctype = ad->type.concise;
    p->code_page = ad->code_page;
    p->term = ad->term;
    p->lob = rvi_dtype_is_lob(ir->id.dtype.type) != 0;
}

} // namespace

extern "C" {

// The plan of the statement's fills over its current ARD: the bound columns within both the
// IRD's and the ARD's counts, each with its converter, and the context.
rvi_fetch_plan* rvi_fetch_plan_make(rvi_stmt* stmt, const rvi_desc* ard)
{
    rvi_fetch_plan* plan = stmt->fetch_plan;
    if (plan == nullptr) {
        plan = static_cast<rvi_fetch_plan*>(ri_malloc(&rvi_mem_mgmt, sizeof(rvi_fetch_plan), __FILE__, __LINE__));
        if (plan == nullptr)
            return nullptr;
        plan->cols = plan->inline_cols;
        plan->n_cols = 0;
        plan->bdta = nullptr;
        stmt->fetch_plan = plan;
    } else {
        drop_plan(plan);
    }
    const rvi_desc* ird = &stmt->ird;
    const int32_t last = ird->count < ard->count ? ird->count : ard->count;
    if (last > RVI_PLAN_INLINE_COLS) {
        auto* cols = static_cast<col_plan*>(
            ri_malloc(&rvi_mem_mgmt, static_cast<uint64_t>(last) * sizeof(col_plan), __FILE__, __LINE__));
        if (cols == nullptr) {
            rvi_free_fetch_plan(stmt);
            return nullptr;
        }
        plan->cols = cols;
    }
    int32_t k = 0;
    for (int32_t c = 1; c <= last; ++c) {
        auto* ad = static_cast<const ad_rec*>(rvi_desc_find_rec(ard, c));
        auto* ir = static_cast<const ird_rec*>(rvi_desc_find_rec(ird, c));
        if (ad == nullptr || ir == nullptr || ad->bound == 0)
            continue;
        col_plan& p = plan->cols[k++];
        plan_col(&p, c, ir, ad);
        p.fn =
            rvi_d2c_choose(&ir->id.dtype, p.ctype, rvi_ad_out_elem_len(p.ctype, &ir->id.dtype, ad->buf_len));
        p.lean = rvi_d2c_direct_of(p.fn);
        p.fn_ex = rvi_d2c_choose_ex(&ir->id.dtype, p.ctype);
        p.bcol = nullptr;
        const int32_t t = ir->id.dtype.type;
        p.lean_cell = t == DT_INT      ? 4
                      : t == DT_BIGINT ? 8
                      : t == DT_CHAR || t == DT_CHAR_NOPAD || t == DT_VARCHAR || t == DT_BINARY || t == DT_VARBINARY
                          ? 1
                      : t == DT_DATE || t == DT_TIME || t == DT_DATETIME ? 2
                      : t == DT_DEC                                      ? 3
                                                                          : 0;
    }
    plan->n_cols = k;
    plan->cells_set = 0;
    plan->bcols_seq = 0;
    rvi_init_zone_info(&plan->ctx, stmt->con);
    plan->ard = ard;
    plan->ard_gen = ard->gen;
    plan->ird_gen = ird->gen;
    plan->ird_count = ird->count;
    plan->settings_gen = stmt->settings_gen;
    return plan;
}

void rvi_fetch_plan_cells(rvi_fetch_plan* plan, const rvi_desc* ard, int64_t off, int32_t client_code)
{
    plan->cells_set = 1;
    plan->roads_set = 0; // the lean roads below may change
    plan->cells_off = off;
    plan->cells_bind_type = ard->bind_type;
    plan->cells_ind_bind_type = ard->ind_bind_type;
    plan->cells_client_code = client_code;
    plan->cells_bad_len = 0;
    plan->n_copy = 0;
    plan->copy_usual = plan->n_cols > 0 ? 1 : 0;
    plan->bcols_seq = 0; // the batch columns' copy (bcols_copied) follows the cells
    const uint64_t ls = rvi_ard_len_stride(ard);
    plan->cells_len_step = ls;
    for (int32_t k = 0; k < plan->n_cols; ++k) {
        col_plan& p = plan->cols[k];
        const ad_rec* ad = p.ad;
        p.data = base_of(ad->data, off);
        p.ind = base_of(ad->ind, off);
        p.oct = base_of(ad->oct_len, off);
        p.len2 = base_of(ad->len2, off);
        // A fixed-width C type is delivered at its width and its array steps by it, whatever
        // buffer length was bound with it, the default C type as the column's own type
        // (rvi_ad_out_elem_len): a length of 1 for a 4-byte integer would have row 2 written
        // over row 1.
        const int64_t elem = rvi_ad_out_elem_len(p.ctype, &p.ird->id.dtype, ad->buf_len);
        p.data_stride = ard->bind_type != 0 ? ard->bind_type : static_cast<uint64_t>(elem);
        p.len_stride = ls;
        p.cap = elem;
        p.len_one = p.ind == p.oct && p.len2 == 0 ? p.ind : 0;
        p.cp = p.code_page != 0 ? p.code_page : client_code;
        p.direct = p.data != 0 && !p.lob && p.ctype != RVI_CTYPE_LOB_LOCATOR && p.ird->encrypted == 0 ? p.lean
                                                                                                    : nullptr;
        p.batch_lean = p.direct != nullptr ? p.lean_cell : 0;
        p.copy_w = p.direct != nullptr && elem >= 0 ? static_cast<uint8_t>(rvi_d2c_direct_width(p.direct)) : 0;
        plan->n_copy += p.copy_w != 0 ? 1 : 0;
        if (p.copy_w == 0 || p.len_one == 0 || (ard->bind_type == 0 && p.data_stride != p.copy_w))
            plan->copy_usual = 0;
        if (p.data != 0 && elem < 0)
            plan->cells_bad_len = 1;
    }
}

// The fixed road of every column with a lean road: decided again when the cells were worked
// out again (the lean road, code page or terminator may differ) or the context's formats or
// time zones are not the ones the roads were decided for (rvi_sync_zone_info takes them again
// on each call; a new context, with a new plan, comes with cells to work out).
void rvi_fetch_plan_roads(rvi_fetch_plan* plan)
{
    rvi_zone_info& ctx = plan->ctx;
    plan->roads_set = 1;
    plan->roads_fmt_gen = ctx.fmt_gen;
    plan->roads_sess_tz = ctx.sess_tz;
    plan->roads_db_tz = ctx.db_tz;
    plan->roads_from_svr = ctx.cnvt->from_svr;
    for (int32_t k = 0; k < plan->n_cols; ++k) {
        col_plan& p = plan->cols[k];
        if (p.direct == nullptr) {
            p.road.kind = D2C_ROAD_LEAN;
            continue;
        }
        ctx.client_code = p.cp;
        ctx.term = p.term;
        rvi_d2c_road_of(p.direct, p.dt, &ctx, &p.road);
    }
}

} // extern "C"

namespace {

// The final result of a fill (stopped: a failed row ended it early).
int32_t final_result(const rvi_desc* ard, int64_t done, uint64_t n_err, uint64_t n_warn, bool stopped)
{
    if (done == 0)
        return stopped ? RVSQL_ERROR : RVSQL_NO_DATA;
    if (n_err != 0 && ard->array_size == 1)
        return RVSQL_ERROR;
    return n_err != 0 || n_warn != 0 ? RVSQL_SUCCESS_WITH_INFO : RVSQL_SUCCESS;
}

// Counts the rows of the row set without filling anything.
int32_t count_rows(rvi_stmt* stmt, rvi_rowset_req* req)
{
    int64_t done = 0;
    while (static_cast<uint64_t>(done) < req->wanted) {
        uint8_t** recs = nullptr;
        int32_t** offs = nullptr;
        int32_t** lens = nullptr;
        int64_t n = 0;
        const int32_t rc = rvi_get_rec_arr_from_rowbuf(stmt, req->first + done, &recs, &offs, &lens, &n);
        if (rc == RVSQL_NO_DATA)
            break;
        if (rc != 0 && rc != 1) {
            req->fetched = done;
            return rc;
        }
        const uint64_t left = req->wanted - static_cast<uint64_t>(done);
        done += static_cast<uint64_t>(n) < left ? n : static_cast<int64_t>(left);
    }
    req->fetched = done;
    return done == 0 ? RVSQL_NO_DATA : RVSQL_SUCCESS;
}

// The held rows from the one being filled on, for the LOB prefetch (recs null: no window, as
// over a batch), and the LOB descriptor layout flag when the caller gave one (-1: the
// session's, looked up by the LOB roads themselves through rvi_stmt_lob_fmt, so that a fill
// without LOB values never asks for it).
struct lob_row {
    int64_t abs_row;
    uint8_t* const* recs;
    int32_t* const* offs;
    int32_t* const* lens;
    int64_t held;
    int16_t lob_fmt;
};

uint8_t lob_fmt_of(const rvi_stmt* stmt, const lob_row& lr)
{
    return lr.lob_fmt >= 0 ? static_cast<uint8_t>(lr.lob_fmt) : rvi_stmt_lob_fmt(stmt);
}

// A LOB-locator element (C type 999): the handle it holds is filled from the value.
int32_t fill_locator(rvi_stmt* stmt, const col_plan& p, const row_cells& c, const uint8_t* val, int32_t vlen,
                     int64_t row_no, const lob_row& lr)
{
    void* lctr = nullptr;
    if (c.data != nullptr)
        memcpy(&lctr, c.data, sizeof lctr);
    const int32_t filled = c.data == nullptr ? RVI_ERR_DATA_BUFFER
                                             : rvi_fill_loblctr_info_id(lctr, vlen, &p.ird->id, p.ird->lob, val,
                                                                        lob_fmt_of(stmt, lr), stmt->con,
                                                                        stmt->exec_svr, stmt->id_gen);
    if (filled != 0) {
        add_rec(stmt, rvi_fill_refusal(filled), p.col, row_no);
        return -1;
    }
    if (vlen == RVI_VALUE_NULL_LEN)
        rvi_set_ind_oct_len(RVSQL_NULL_DATA, 0, c.ind, c.oct, c.len2);
    else
        rvi_set_ind_oct_len(8, 8, c.ind, c.oct, c.len2);
    return 0;
}

// An out-of-row LOB value (a prefetched one when the window holds it) into its cells: as much as
// the element takes.  0, 1 or -1 as fill_value.
int32_t fill_outrow_lob(rvi_stmt* stmt, const col_plan& p, const row_cells& c, lob_info* li, const uint8_t* val,
                        int32_t vlen, int64_t row_no, const lob_row& lr, rvi_zone_info* ctx)
{
    const lob_rs_elmt* el = nullptr;
    if (lr.recs != nullptr && rvi_get_lob_rs_elmt_n(stmt, lr.abs_row, static_cast<uint16_t>(p.col), lr.recs,
                                                    lr.offs, lr.lens, lr.held, &el) != 0)
        return -1;
    ctx->client_code = p.cp;
    ctx->term = p.term;
    const auto len = static_cast<uint32_t>(vlen);
    const int64_t cap = c.data != nullptr ? p.cap : 0;
    const dtype_info* dt = &p.ird->id.dtype;
    rvi_lob_out o{};
    const uint8_t lob_fmt = lob_fmt_of(stmt, lr);
    // Row numbers of diagnostics are row-set index + 1: the readers add the 1.
    const int32_t rc = el != nullptr
                           ? rvi_fill_lob_data_with_local_rs_n(stmt, lob_fmt, el, li, row_no - 1, p.col,
                                                               p.ctype, dt, ctx, val, len, c.data, cap,
                                                               RVI_LOB_TO_BOUND, &o)
                           : rvi_fill_lob_data_n(stmt, lob_fmt, li, row_no - 1, p.col, p.ctype, dt, ctx, val,
                                                 len, c.data, cap, RVI_LOB_TO_BOUND, &o);
    rvi_reset_lob_info(li);
    if (rc != RVSQL_SUCCESS && rc != RVSQL_SUCCESS_WITH_INFO)
        return -1;
    rvi_set_ind_oct_len(o.len, o.stored, c.ind, c.oct, c.len2);
    return rc == RVSQL_SUCCESS_WITH_INFO ? 1 : 0;
}

// One value of a held row into its bound cells.  Returns 0, 1 (warned) or -1 (the row failed;
// a record is added).
int32_t fill_value(rvi_stmt* stmt, const col_plan& p, const row_cells& c, const uint8_t* val, int32_t vlen,
                   int64_t row_no, rvi_zone_info* ctx, const lob_row& lr)
{
    if (p.ctype == RVI_CTYPE_LOB_LOCATOR && !p.lob) {
        add_rec(stmt, RVI_ERR_C_TYPE, p.col, row_no);
        return -1;
    }
    if (vlen == RVI_VALUE_NULL_LEN) {
        if (c.ind == nullptr) {
            add_rec(stmt, RVI_ERR_INDICATOR_POINTER, p.col, row_no);
            return -1;
        }
        if (p.ctype == RVI_CTYPE_LOB_LOCATOR)
            return fill_locator(stmt, p, c, val, vlen, row_no, lr);
        rvi_set_ind_oct_len(RVSQL_NULL_DATA, 0, c.ind, c.oct, c.len2);
        return 0;
    }
    // The plain bytes of an encrypted value, converted below in its place.  A locator would
    // read the cipher text the server holds: an encrypted value is only delivered decrypted.
    const bool encrypted = p.ird->encrypted != 0;
    if (encrypted && p.ctype == RVI_CTYPE_LOB_LOCATOR) {
        add_rec(stmt, RVI_ERR_FE_DECRYPT, p.col, row_no);
        return -1;
    }
    if (p.ctype == RVI_CTYPE_LOB_LOCATOR)
        return fill_locator(stmt, p, c, val, vlen, row_no, lr);
    std::unique_ptr<uint8_t, void (*)(void*)> plain(nullptr, free);
    if (encrypted) {
        plain.reset(static_cast<uint8_t*>(malloc(RVI_FE_VALUE_MAX + 1)));
        if (plain == nullptr) {
            add_rec(stmt, RVI_ERR_OUT_OF_MEMORY, p.col, row_no);
            return -1;
        }
        uint32_t n = 0;
        const int32_t rc = rvi_fenc_decrypt(stmt, val, static_cast<uint32_t>(vlen),
                                            static_cast<const rvi_fe_col_info*>(p.ird->fe_ref), plain.get(), &n);
        if (rc != RVI_WARN_SUCCESS) {
            add_rec(stmt, rc, p.col, row_no);
            return -1;
        }
        val = plain.get();
        vlen = static_cast<int32_t>(n);
    }
    // The plain bytes of an encrypted LOB are its whole value, with no descriptor before them.
    if (p.lob && !encrypted) {
        auto* ir = const_cast<ird_rec*>(p.ird); // the column's LOB state is the statement's
        if (ir->lob == nullptr && (ir->lob = rvi_alloc_lob_info()) == nullptr) {
            add_rec(stmt, RVI_ERR_OUT_OF_MEMORY, p.col, row_no);
            return -1;
        }
        rvi_reset_lob_info(ir->lob);
        if (vlen > 0 && (val[0] == RVI_LOB_KIND_OUTROW || val[0] == RVI_LOB_KIND_OUTROW_LEN64))
            return fill_outrow_lob(stmt, p, c, ir->lob, val, vlen, row_no, lr, ctx);
        const int32_t n = rvi_read_inrow_lob_info_n(stmt->con, ir->lob, val, static_cast<uint32_t>(vlen),
                                                    lob_fmt_of(stmt, lr));
        if (n < 0) {
            add_rec(stmt, n, p.col, row_no);
            return -1;
        }
        val += n;
        vlen = static_cast<int32_t>(ir->lob->total_len);
    }
    ctx->client_code = p.cp;
    ctx->term = p.term;
    if (c.data == nullptr) {
        // A LOB's length is told in the C type as on its other roads (its bytes as UTF-16 text
        // or hex digits are not its own); other values keep their own length.
        int64_t len = vlen;
        uint32_t consumed = 0;
        int64_t stored = 0, needed = 0;
        if (p.lob && rvi_dtype2ctype(&p.ird->id.dtype, val, static_cast<uint32_t>(vlen), p.ctype, nullptr, 0, ctx,
                                     &consumed, &stored, &needed) >= 0)
            len = needed;
        rvi_set_ind_oct_len(len, 0, c.ind, c.oct, c.len2);
        return 0;
    }
    uint32_t consumed = 0;
    int64_t stored = 0;
    int64_t needed = 0;
    const int32_t rc = p.fn != nullptr
                           ? p.fn(val, static_cast<uint32_t>(vlen), &p.ird->id.dtype, c.data, p.cap, ctx,
                                  &consumed, &stored, &needed)
                           : rvi_dtype2ctype(&p.ird->id.dtype, val, static_cast<uint32_t>(vlen), p.ctype,
                                             c.data, p.cap, ctx, &consumed, &stored, &needed);
    if (rc < 0) {
        add_rec(stmt, rc, p.col, row_no);
        return -1;
    }
    rvi_set_ind_oct_len_body(needed, stored, c.ind, c.oct, c.len2);
    if (rc > RVI_WARN_SUCCESS) {
        add_rec(stmt, rc, p.col, row_no);
        return 1;
    }
    return 0;
}

// A run of held rows being filled: what a value the lean roads did not write needs besides
// its column, kept apart so that the loop over the values holds only what it uses.
struct held_run {
    rvi_stmt* stmt;
    rvi_fetch_plan* plan;
    bool sync; // the plan's context not synchronised by the fill (rvi_fetch_plan_ready)
    uint8_t** recs;
    int32_t** offs;
    int32_t** lens;
    int64_t held;
    int64_t abs_row; // the absolute row of recs[0]
    int64_t done;    // the rows of the row set done before recs[0]
};

// Value i of the run by fill_value, with its cells and the LOB window from its row on, the
// plan's context made ready first.  Out of line: most values never come here.
[[gnu::noinline]] int32_t fill_value_of_run(const held_run& r, const col_plan& p, uint64_t a, int64_t i,
                                            const uint8_t* val, int32_t vlen)
{
    if (r.sync)
        rvi_fetch_plan_ready(r.plan, r.stmt);
    const lob_row lr{r.abs_row + i, r.recs + i, r.offs + i, r.lens + i, r.held - i, -1};
    return fill_value(r.stmt, p, cells_of(p, a), val, vlen, r.done + i + 1, &r.plan->ctx, lr);
}

// The bound bookmark of element a from the ROWID of record rec: rvi_fill_bookmark_with_zvrd_bin's
// result.
[[gnu::noinline]] int32_t fill_bookmark_of(rvi_stmt* stmt, const rvi_con* con, const uint8_t* rec, uint64_t a,
                                           int64_t off)
{
    uint8_t rid[ZVRD_BIN_LEN];
    rvi_get_rowid(con, rec, rid);
    return rvi_fill_bookmark_with_zvrd_bin(stmt, rid, a, off);
}

// The held rows from absolute row `row` on.  A reader moving row by row finds its row held:
// that is read straight from the cursor, as rvi_get_rec_arr_from_rowbuf would; any other row
// takes that call, which asks the server.
int32_t held_rows(rvi_stmt* stmt, cursor* cur, int64_t row, uint8_t*** recs, int32_t*** offs, int32_t*** lens,
                  int64_t* held)
{
    const int64_t at = row >= 0 && row < cur->total_rows ? rvi_row_held_at(cur, row) : -1;
    if (at >= 0) {
        rowbuf* rb = &cur->held.rows;
        *recs = rb->recs + at;
        *offs = rb->offs + at;
        *lens = rb->lens + at;
        *held = cur->buf_rows - at;
        return 0;
    }
    return rvi_get_rec_arr_from_rowbuf(stmt, row, recs, offs, lens, held);
}

// Column p's values of held rows 0 .. count - 1 (records recs, indexed by offs and lens) copied
// as they stand into elements a0 on, a column at a time: each a fixed-width cell of W bytes
// (rvi_plan_col.copy_w) whose lean road would copy it so, a NULL as (-1, 0) into the
// indicator.  The first row whose value takes another road (shorter than W, a NULL without an
// indicator cell), count when none; that row and the ones after it are left to the row loop.
template <uint32_t W>
int64_t copy_run(const col_plan& p, uint8_t* const* recs, int32_t* const* offs, int32_t* const* lens, int64_t count,
                 uint64_t a0)
{
    const int32_t c = p.col - 1;
    const uint64_t ds = p.data_stride;
    const uint64_t ls = p.len_stride;
    auto* d = reinterpret_cast<uint8_t*>(p.data + static_cast<uintptr_t>(a0 * ds));
    if (p.len_one != 0) {
        // The usual binding: one cell holds the length or -1.
        auto* n_cell = reinterpret_cast<uint8_t*>(p.len_one + static_cast<uintptr_t>(a0 * ls));
        for (int64_t i = 0; i < count; ++i, d += ds, n_cell += ls) {
            const int32_t n = lens[i][c];
            int64_t len = W;
            if (n >= static_cast<int32_t>(W))
                memcpy(d, recs[i] + offs[i][c], W);
            else if (n == RVI_VALUE_NULL_LEN)
                len = RVSQL_NULL_DATA;
            else
                return i;
            memcpy(n_cell, &len, sizeof len);
        }
        return count;
    }
    for (int64_t i = 0; i < count; ++i, d += ds) {
        const int32_t n = lens[i][c];
        const uint64_t a = a0 + static_cast<uint64_t>(i);
        if (n >= static_cast<int32_t>(W)) {
            memcpy(d, recs[i] + offs[i][c], W);
            rvi_plan_set_lens(p, a, W);
        } else if (n == RVI_VALUE_NULL_LEN && p.ind != 0) {
            const auto at = static_cast<uintptr_t>(a * ls);
            *reinterpret_cast<int64_t*>(p.ind + at) = RVSQL_NULL_DATA;
            if (p.len2 != 0)
                *reinterpret_cast<int64_t*>(p.len2 + at) = 0;
        } else {
            return i;
        }
    }
    return count;
}

// How copy_columns groups a copied column with others: 1, the usual binding column-wise (W-byte
// elements and 8-byte length cells back to back, the one length cell len_one); 2, row-wise with
// the one length cell in the row's structure (elements and cells one row size apart); 0, alone.
int copy_group(const col_plan& p)
{
    if (p.len_one == 0)
        return 0;
    if (p.data_stride == p.copy_w && p.len_stride == sizeof(int64_t))
        return 1;
    return p.data_stride == p.len_stride ? 2 : 0;
}

// copy_run for K columns of one width W and one grouping (copy_group: kPacked, else row-wise with
// the common step `step`) over the same rows at once: each row's record and index are read once
// for the K values, and the elements and cells are reached by the row's index (column-wise) or
// one offset of the row (row-wise).  The first row with a value the copy does not take (its
// columns before it may be written; the row loop writes them again alike), count when none.
template <uint32_t W, int K, bool kPacked>
int64_t copy_group_run(const col_plan* const* ps, uint64_t step, uint8_t* const* recs, int32_t* const* offs,
                       int32_t* const* lens, int64_t count, uint64_t a0)
{
    int32_t c[K];
    for (int k = 0; k < K; ++k)
        c[k] = ps[k]->col - 1;
    if (kPacked) {
        uint8_t* d[K];
        int64_t* n_cell[K];
        for (int k = 0; k < K; ++k) {
            d[k] = reinterpret_cast<uint8_t*>(ps[k]->data) + a0 * W;
            n_cell[k] = reinterpret_cast<int64_t*>(ps[k]->len_one) + a0;
        }
        for (int64_t i = 0; i < count; ++i) {
            const uint8_t* rec = recs[i];
            const int32_t* ro = offs[i];
            const int32_t* rl = lens[i];
            for (int k = 0; k < K; ++k) {
                const int32_t n = rl[c[k]];
                if (n >= static_cast<int32_t>(W)) {
                    memcpy(d[k] + static_cast<uint64_t>(i) * W, rec + ro[c[k]], W);
                    n_cell[k][i] = W;
                } else if (n == RVI_VALUE_NULL_LEN) {
                    n_cell[k][i] = RVSQL_NULL_DATA;
                } else {
                    return i;
                }
            }
        }
        return count;
    }
    uint8_t* d[K];
    uint8_t* n_cell[K];
    for (int k = 0; k < K; ++k) {
        d[k] = reinterpret_cast<uint8_t*>(ps[k]->data) + a0 * step;
        n_cell[k] = reinterpret_cast<uint8_t*>(ps[k]->len_one) + a0 * step;
    }
    for (int64_t i = 0; i < count; ++i) {
        const uint8_t* rec = recs[i];
        const int32_t* ro = offs[i];
        const int32_t* rl = lens[i];
        const uint64_t at = static_cast<uint64_t>(i) * step;
        for (int k = 0; k < K; ++k) {
            const int32_t n = rl[c[k]];
            auto* len = reinterpret_cast<int64_t*>(n_cell[k] + at);
            if (n >= static_cast<int32_t>(W)) {
                memcpy(d[k] + at, rec + ro[c[k]], W);
                *len = W;
            } else if (n == RVI_VALUE_NULL_LEN) {
                *len = RVSQL_NULL_DATA;
            } else {
                return i;
            }
        }
    }
    return count;
}

// copy_group_run of a pair (K 2) or a column left alone at the end (K 1) of a grouping g.
template <int K>
int64_t copy_group_of(int g, const col_plan* const* ps, uint8_t* const* recs, int32_t* const* offs,
                      int32_t* const* lens, int64_t count, uint64_t a0)
{
    const uint64_t step = ps[0]->data_stride;
    if (ps[0]->copy_w == 4)
        return g == 1 ? copy_group_run<4, K, true>(ps, step, recs, offs, lens, count, a0)
                      : copy_group_run<4, K, false>(ps, step, recs, offs, lens, count, a0);
    return g == 1 ? copy_group_run<8, K, true>(ps, step, recs, offs, lens, count, a0)
                  : copy_group_run<8, K, false>(ps, step, recs, offs, lens, count, a0);
}

// The copied columns (copy_w) of held rows 0 .. count - 1 into elements a0 on: the rows from 0
// whose copied values are all delivered (count when every one is).  Columns of one width and
// grouping (copy_group) go two at a time, the others one by one (copy_run).
[[gnu::noinline]] int64_t copy_columns(const rvi_fetch_plan* plan, uint8_t* const* recs, int32_t* const* offs,
                                       int32_t* const* lens, int64_t count, uint64_t a0)
{
    int64_t clean = count;
    // A grouped column waiting for its pair, by width and grouping: a pair shares its steps.
    const col_plan* pending[2][2] = {{nullptr, nullptr}, {nullptr, nullptr}};
    for (int32_t k = 0; k < plan->n_cols; ++k) {
        const col_plan& p = plan->cols[k];
        if (p.copy_w == 0)
            continue;
        int64_t got = count;
        const int g = copy_group(p);
        if (g != 0) {
            const col_plan*& wait = pending[p.copy_w == 4 ? 0 : 1][g - 1];
            if (wait != nullptr && (wait->data_stride != p.data_stride || wait->len_stride != p.len_stride)) {
                got = copy_group_of<1>(g, &wait, recs, offs, lens, count, a0);
                clean = got < clean ? got : clean;
                wait = nullptr;
            }
            if (wait == nullptr) {
                wait = &p;
                continue;
            }
            const col_plan* pair[2] = {wait, &p};
            got = copy_group_of<2>(g, pair, recs, offs, lens, count, a0);
            wait = nullptr;
        } else {
            got = p.copy_w == 4 ? copy_run<4>(p, recs, offs, lens, count, a0) : copy_run<8>(p, recs, offs, lens, count, a0);
        }
        clean = got < clean ? got : clean;
    }
    for (int w = 0; w < 2; ++w) {
        for (int g = 0; g < 2; ++g) {
            if (pending[w][g] == nullptr)
                continue;
            const int64_t got = copy_group_of<1>(g + 1, &pending[w][g], recs, offs, lens, count, a0);
            clean = got < clean ? got : clean;
        }
    }
    return clean;
}

// Held row rec (indexed by ro and rl) of a plan whose columns are all copied, each with the one
// length cell of the usual binding (rvi_fetch_plan.copy_usual), into element a: copy_run's
// cells.  False at the first value the copy does not take, the row then left to the row loop.
[[gnu::always_inline]] inline bool copy_row(const rvi_fetch_plan* plan, const uint8_t* rec, const int32_t* ro,
                                            const int32_t* rl, uint64_t a)
{
    const uint64_t at_len = a * plan->cells_len_step;
    const col_plan* const cols = plan->cols;
    const int32_t n_cols = plan->n_cols;
    for (int32_t k = 0; k < n_cols; ++k) {
        const col_plan& p = cols[k];
        const int32_t n = rl[p.col - 1];
        if (n >= p.copy_w)
            rvi_plan_copy_put(p, rec + ro[p.col - 1], a, at_len);
        else if (n == RVI_VALUE_NULL_LEN)
            rvi_plan_copy_put(p, nullptr, a, at_len);
        else
            return false;
    }
    return true;
}

// copy_row over held rows 0 .. count - 1 into elements a0 on: the first row with a value the copy
// does not take (left to the row loop, with the rows after it), count when none.
[[gnu::noinline]] int64_t copy_rows(const rvi_fetch_plan* plan, uint8_t* const* recs, int32_t* const* offs,
                                    int32_t* const* lens, int64_t count, uint64_t a0)
{
    for (int64_t i = 0; i < count; ++i)
        if (!copy_row(plan, recs[i], offs[i], lens[i], a0 + static_cast<uint64_t>(i)))
            return i;
    return count;
}

// A row set of one held row (a fetch of one row at a time) into element array_base, when the
// plan stands as an earlier call left it, with its cells, and every column of it is copied with
// the usual binding (copy_usual) and no bookmark is bound: copy_row's cells, its status 0 and
// req->fetched 1.  False, with nothing promised written, when any of that does not hold or a
// value takes another road: fill_from_rowbuf then fills the row set.  Apart from
// fill_from_rowbuf, so that the call a reader makes for every row pays no more than this.
inline bool fill_one_copied(rvi_stmt* stmt, cursor* cur, rvi_rowset_req* req, uint64_t array_base)
{
    const rvi_fetch_plan* plan = stmt->fetch_plan;
    const rvi_desc* ard = stmt->cur_ard;
    if (req->wanted != 1 || plan == nullptr || plan->copy_usual == 0 || ard->bookmark.bound != 0 ||
        !rvi_fetch_plan_stands(plan, stmt, ard))
        return false;
    const int64_t row = req->first;
    const int64_t at = row >= 0 && row < cur->total_rows ? rvi_row_held_at(cur, row) : -1;
    if (at < 0)
        return false;
    const rowbuf* rb = &cur->held.rows;
    if (!copy_row(plan, rb->recs[at], rb->offs[at], rb->lens[at], array_base))
        return false;
    if (uint16_t* status = stmt->ird.array_status)
        status[array_base] = RVSQL_ROW_SUCCESS;
    req->fetched = 1;
    return true;
}

// The row-record fill over a cursor holding rows; req->fetched is 0.
int32_t fill_from_rowbuf(rvi_stmt* stmt, cursor* cur, rvi_rowset_req* req, uint64_t array_base)
{
    rvi_desc* ard = stmt->cur_ard;
    // A bound bookmark is a column to fill as well, so only a wholly unbound ARD just counts.
    if (ard->count == 0 && ard->bookmark.bound == 0)
        return count_rows(stmt, req);

    rvi_fetch_plan* plan = rvi_fetch_plan_get(stmt, ard);
    if (plan == nullptr)
        return fail(stmt, RVI_ERR_OUT_OF_MEMORY);
    rvi_con* con = stmt->con;
    const int64_t off = ard->bind_offset != nullptr ? *ard->bind_offset : 0;
    rvi_fetch_plan_cells_get(plan, ard, off, con->cnvt.client_code);
    const col_plan* plans = plan->cols;
    const int32_t n_cols = plan->n_cols;
    rvi_zone_info& ctx = plan->ctx;
    ctx.cur_svr = stmt->exec_svr;
    ctx.cur_gen = stmt->id_gen;
    const int32_t vendor = con->env != nullptr ? con->env->vendor_attr : 0;
    const bool stop_on_fail = vendor == kStopOnFailA || vendor == kStopOnFailB;
    uint16_t* status = stmt->ird.array_status;
    const bool bookmark = ard->bookmark.bound != 0;
    // The copied columns of a run of many rows go a column at a time, before the rows' other
    // values; a run of a few rows (a fetch of one) copies them in the row loop, where a pass of
    // its own would cost more than the cells.  A fill that stops at a failed row must not have
    // written the rows after it: it takes every value by row.
    const bool pass = plan->n_copy != 0 && !stop_on_fail;
    // Whether a run's whole work is its copied columns, each with the usual binding's length
    // cell (copy_rows), with nothing else to write or sum up.
    const bool copy_usual = plan->copy_usual != 0 && !bookmark;
    // The context synchronised and the fixed roads decided before the first value other than a
    // copied cell.  A fill whose columns are all copied with the usual binding needs them only
    // for a value the copy does not take, which goes to fill_value_of_run: that makes them ready
    // (again for each such value, which never comes in the usual result).
    if (!copy_usual)
        rvi_fetch_plan_ready(plan, stmt);

    int64_t done = 0;
    uint64_t n_err = 0;
    uint64_t n_warn = 0;
    bool stopped = false;
    int32_t rc = 0;
    while (static_cast<uint64_t>(done) < req->wanted && !stopped) {
        uint8_t** recs = nullptr;
        int32_t** offs = nullptr;
        int32_t** lens = nullptr;
        int64_t held = 0;
        rc = held_rows(stmt, cur, req->first + done, &recs, &offs, &lens, &held);
        if (rc == RVSQL_NO_DATA) {
            rc = 0;
            break;
        }
        if (rc != 0 && rc != 1)
            break;
        rc = 0;
        const uint64_t left = req->wanted - static_cast<uint64_t>(done);
        const int64_t count = static_cast<uint64_t>(held) < left ? held : static_cast<int64_t>(left);
        // Rows 0 .. copied - 1 of the run have their copied columns delivered.
        const uint64_t a0 = array_base + static_cast<uint64_t>(done);
        int64_t copied = 0;
        if (pass && count >= kCopyPassRows)
            copied = copy_columns(plan, recs, offs, lens, count, a0);
        else if (copy_usual)
            copied = copy_rows(plan, recs, offs, lens, count, a0);
        // Rows whose whole work was the copied columns.
        if (copied == count && plan->n_copy == n_cols && !bookmark) {
            if (status != nullptr)
                memset(status + array_base + static_cast<uint64_t>(done), 0, static_cast<size_t>(count) * sizeof *status);
            done += count;
            continue;
        }
        for (int64_t i = 0; i < count; ++i) {
            const uint64_t a = array_base + static_cast<uint64_t>(done);
            const bool skip_copied = i < copied;
            // Bit 0: a value failed; bit 1: a value warned.
            unsigned marks = 0;
            const uint8_t* rec = recs[i];
            const int32_t* roffs = offs[i];
            const int32_t* rlens = lens[i];
            for (int32_t k = 0; k < n_cols; ++k) {
                const col_plan& p = plans[k];
                const uint8_t* val = rec + roffs[p.col - 1];
                const int32_t vlen = rlens[p.col - 1];
                if (p.copy_w != 0) {
                    if (skip_copied)
                        continue;
                    if (vlen >= p.copy_w && p.len_one != 0) {
                        rvi_plan_copy_put(p, val, a, a * p.len_stride);
                        continue;
                    }
                }
                if (vlen >= 0 && !copy_usual) {
                    // The usual value: written whole by the column's fixed road or the member's
                    // lean form (a column without a lean road has no fixed road either).
                    if (rvi_plan_lean_fill(p, &ctx, val, static_cast<uint32_t>(vlen), a))
                        continue;
                }
                const held_run run{stmt, plan, copy_usual, recs, offs, lens, held, req->first + done - i, done - i};
                const int32_t v = fill_value_of_run(run, p, a, i, val, vlen);
                marks |= v < 0 ? 1u : v > 0 ? 2u : 0u;
            }
            bool failed = (marks & 1) != 0;
            if (bookmark && fill_bookmark_of(stmt, con, rec, a, off) != 0)
                failed = true;
            if (status != nullptr)
                status[a] = failed ? RVSQL_ROW_ERROR : (marks & 2) != 0 ? RVSQL_ROW_SUCCESS_WITH_INFO : RVSQL_ROW_SUCCESS;
            if (failed) {
                ++n_err;
                if (stop_on_fail) {
                    stopped = true;
                    break;
                }
            } else if ((marks & 2) != 0) {
                ++n_warn;
            }
            ++done;
        }
    }
    req->fetched = done;
    if (rc != 0)
        return rc;
    return final_result(ard, done, n_err, n_warn, stopped);
}

} // namespace

extern "C" {

int32_t rvi_fill_lob_elem(rvi_stmt* stmt, const ird_rec* ir, const ad_rec* ad, int32_t col, int16_t ctype,
                          uint8_t lob_fmt, int32_t client_code, void* data, int64_t cap, int64_t* ind,
                          int64_t* oct, int64_t* len2, const uint8_t* val, int32_t vlen, int64_t row_no,
                          rvi_zone_info* ctx)
{
    col_plan p{};
    plan_col(&p, col, ir, ad); // no converter chosen: rvi_dtype2ctype converts an in-row value
    p.ctype = ctype;
    p.cap = data != nullptr ? rvi_ad_out_elem_len(ctype, &ir->id.dtype, cap) : cap;
    p.cp = ad->code_page != 0 ? ad->code_page : client_code;
    const row_cells c{data, ind, oct, len2};
    const lob_row lr{row_no - 1, nullptr, nullptr, nullptr, 0, lob_fmt};
    return fill_value(stmt, p, c, val, vlen, row_no, ctx, lr);
}

void rvi_free_fetch_plan(rvi_stmt* stmt)
{
    rvi_fetch_plan* plan = stmt->fetch_plan;
    if (plan == nullptr)
        return;
    drop_plan(plan);
    rvi_free_bdta_fill_state(plan->bdta);
    ri_free(&rvi_mem_mgmt, plan);
    stmt->fetch_plan = nullptr;
}

int32_t rvi_get_bookmark_ad_info(rvi_stmt* stmt, uint64_t idx, int64_t off, void** data, int64_t** ind,
                                 int64_t** oct_len, int64_t** len2)
{
    const rvi_desc* ard = stmt->cur_ard;
    const desc_bookmark& bm = ard->bookmark;
    if (stmt->use_bookmarks == 0)
        return fail(stmt, RVI_ERR_DESCRIBE_INDEX);
    if (bm.buf_len < RVI_BOOKMARK_LEN) {
        add_rec(stmt, RVI_ERR_DATA_BUFFER, 0, static_cast<int64_t>(idx) + 1);
        return RVSQL_ERROR;
    }
    const uint64_t ls = rvi_ard_len_stride(ard);
    *data = rvi_ard_elem<void>(bm.data, off, idx,
                          ard->bind_type != 0 ? ard->bind_type : static_cast<uint64_t>(bm.buf_len));
    *ind = rvi_ard_elem<int64_t>(bm.ind, off, idx, ls);
    *oct_len = rvi_ard_elem<int64_t>(bm.oct_len, off, idx, ls);
    *len2 = rvi_ard_elem<int64_t>(bm.len2, off, idx, ls);
    return 0;
}

int32_t rvi_fill_bookmark_with_zvrd_bin(rvi_stmt* stmt, const uint8_t* rowid, uint64_t idx, int64_t off)
{
    void* data = nullptr;
    int64_t* ind = nullptr;
    int64_t* oct = nullptr;
    int64_t* len2 = nullptr;
    if (rvi_get_bookmark_ad_info(stmt, idx, off, &data, &ind, &oct, &len2) != 0)
        return RVSQL_ERROR;
    if (data != nullptr) {
        memcpy(data, rowid, RVI_BOOKMARK_LEN);
        rvi_set_ind_oct_len(RVI_BOOKMARK_LEN, RVI_BOOKMARK_LEN, ind, oct, len2);
    } else {
        rvi_set_ind_oct_len(RVI_BOOKMARK_LEN, 0, ind, oct, len2);
    }
    return 0;
}

int32_t rvi_fill_bookmark_with_zvrd(rvi_stmt* stmt, const zvrd* rowid, uint64_t idx, int64_t off)
{
    uint8_t bin[ZVRD_BIN_LEN];
    zvrd_to_bin(rowid, bin);
    return rvi_fill_bookmark_with_zvrd_bin(stmt, bin, idx, off);
}

int32_t rvi_fill_ard(rvi_stmt* stmt, rvi_rowset_req* req, uint64_t array_base)
{
    req->fetched = 0;
    // The cursor's own form decides: a form-1 answer is unpacked and read as the batch it is,
    // never taken for row records.
    cursor* cur = stmt->cursor;
    if (cur == nullptr)
        return fail(stmt, RVI_ERR_TYPE_NOT_CONVERTIBLE);
    if (rvi_cursor_holds_batches(cur))
        return rvi_fill_ard_from_bdta(stmt, req, array_base);
    if (fill_one_copied(stmt, cur, req, array_base))
        return RVSQL_SUCCESS;
    return fill_from_rowbuf(stmt, cur, req, array_base);
}

int32_t rvi_fill_ard_from_rowbuf(rvi_stmt* stmt, rvi_rowset_req* req, uint64_t array_base)
{
    req->fetched = 0;
    cursor* cur = stmt->cursor;
    if (rvi_cursor_rowbuf(cur) == nullptr)
        return fail(stmt, RVI_ERR_TYPE_NOT_CONVERTIBLE);
    return fill_from_rowbuf(stmt, cur, req, array_base);
}

} // extern "C"
