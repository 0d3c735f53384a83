/* A statement's fetch plan: what its fills work out once and keep across fetch calls, on every
 * form of held rows (row records, stmt/fill_ard.h; batches, stmt/fill_bdta.h).
 *
 * The plan holds the bound columns within both the IRD's and the ARD's counts, each with its
 * records, its C type, its converters (the single-value member and its lean form, the
 * row-range member) and, per call, its cells; the conversion context; and, for a batch, the
 * batch columns of the columns, the status block, its scratch diagnostics and its row buffers.
 * It is made at the first fill and made again when the statement's current ARD is another one,
 * the ARD or the IRD changed (their generations: a binding, an unbinding, a descriptor field or
 * record, the record count, a new description of the columns) or a statement setting changed
 * (settings_gen: an attribute, the current descriptors, the code page); its cells are worked out
 * again when the bind offset, the bind types or the client code page differ from the last
 * call's, its batch columns when the cursor holds another batch (bdta_rs.batch_seq), and the
 * context's formats are taken again when the session's changed.  It outlives the cursor: the
 * results of execution after execution whose answers repeat the descriptions (which then leave
 * the IRD as it is, stmt/rvi_resp_prepare.h) are filled by it, and it goes with the statement
 * (rvi_free_fetch_plan).
 *
 * A statement is used by one thread at a time; nothing here locks. */
#ifndef RVI_STMT_FETCH_PLAN_H
#define RVI_STMT_FETCH_PLAN_H

#include "conv/d2c_range.h"
#include "conv/d2c_road.h"
#include "conv/rvi_text.h"
#include "conv/rvi_zone.h"
#include "rvi/rvi_diag.h"
#include "rvi/rvi_zone.h"
#include "stmt/stmt.h"

#include <stdint.h>
#include <string.h>

#define RVI_PLAN_INLINE_COLS 32 /* bound columns planned without an allocation */

/* One bound column as the fills use it: worked out once per plan (the fields down to fn_ex)
 * and its cells' bases and strides once per call (rvi_fetch_plan_cells). */
struct rvi_plan_col {
    int32_t col; /* 1-based */
    const ird_rec* ird;
    const ad_rec* ad;
    const dtype_info* dt; /* the values' wire type: the IRD record's (an output parameter's, its IPD record's) */
    d2c_conv_fn fn;   /* chosen for the column; null: rvi_dtype2ctype for every value */
    d2c_direct_fn lean; /* fn's lean form, or null */
    d2c_conv_ex_fn fn_ex; /* the row-range member; null: rvi_dtype2ctype_ex for every range */
    int16_t ctype;
    int32_t code_page; /* the record's; 0: the connection's client code page */
    uint8_t term;
    bool lob;
    /* This call's cells. */
    uintptr_t data, ind, oct, len2; /* bases with the bind offset; 0 for none */
    uint64_t data_stride, len_stride;
    int64_t cap; /* the element's capacity (rvi_ad_out_elem_len of the record) */
    /* The one cell a value written whole sets when the indicator and the octet length share it
     * and there is no third cell (the usual binding); 0: the lengths are worked out. */
    uintptr_t len_one;
    int32_t cp; /* the code page in force */
    /* This call's lean road: lean for a column whose values take no road of their own (a LOB,
     * a locator, an encrypted value, no data buffer); null otherwise. */
    d2c_direct_fn direct;
    /* The fixed road of direct (set_roads); kind D2C_ROAD_LEAN: direct is called. */
    d2c_road road;
    /* The batch column of the held batch (batch forms; rvi_fetch_plan.bcols_seq), and what the
     * lean rows read of it: its values, their size, its status bytes (null when no row is
     * NULL) and its row map. */
    const bdta3_col* bcol;
    const uint8_t* b_values;
    const uint8_t* b_status;
    const uint16_t* b_map;
    uint16_t b_elem;
    /* How a batch cell of the column reads as the row road's value (the batch's lean rows): 4 or
     * 8, an integer element's bytes; 1, a string cell's bytes; 2, a date or time element (its
     * fields) written by the column's compiled format (fixed road D2C_ROAD_DATETIME); 3, a DEC
     * element written as the member writes it where the column's fixed road is D2C_ROAD_DEC;
     * 0, never. */
    uint8_t lean_cell;
    /* This call's: lean_cell when the column has a lean road (direct), else 0. */
    uint8_t batch_lean;
    /* This call's: the bytes a value is copied as when its lean road is a plain copy of a
     * fixed-width cell (rvi_d2c_direct_width of direct: 4 or 8), which the fills then make a
     * column at a time; 0 otherwise. */
    uint8_t copy_w;
};

/* What a batch fill keeps across calls besides the columns (stmt/fill_bdta.cpp). */
struct rvi_bdta_fill_state;

struct rvi_fetch_plan {
    const rvi_desc* ard;
    uint64_t ard_gen;
    uint64_t ird_gen;
    int16_t ird_count;
    uint32_t settings_gen;
    rvi_zone_info ctx;
    int32_t n_cols;
    rvi_plan_col* cols; /* inline_cols or an ri_malloc block */
    rvi_plan_col inline_cols[RVI_PLAN_INLINE_COLS];
    /* What the columns' cells were worked out for (rvi_fetch_plan_cells); cells_set 0: not yet. */
    uint8_t cells_set;
    uint8_t cells_bad_len; /* a column with a data buffer has a negative buffer length */
    int32_t n_copy;        /* columns with copy_w set */
    /* Columns, every one copied (copy_w) with the one length cell of the usual binding (len_one)
     * and, under column-wise binding, elements of its width. */
    uint8_t copy_usual;
    int64_t cells_off;
    uint64_t cells_bind_type, cells_ind_bind_type;
    uint64_t cells_len_step; /* every column's len_stride */
    int32_t cells_client_code;
    /* What the columns' fixed roads were decided for (set_roads); roads_set 0: not yet. */
    uint8_t roads_set;
    int16_t roads_sess_tz, roads_db_tz;
    int32_t roads_from_svr;
    int64_t roads_fmt_gen;
    /* The batch the columns' bcol were looked up in (bdta_rs.batch_seq); 0: not yet. */
    uint64_t bcols_seq;
    /* For that batch: every column copied (copy_w) from elements of its width read as its lean
     * road reads them (batch_lean); what a one-row fill of a copy_usual plan needs. */
    uint8_t bcols_copied;
    /* The batch fill's own (null until its first fill); kept when the plan is made again. */
    struct rvi_bdta_fill_state* bdta;
};

#ifdef __cplusplus
extern "C" {
#endif

/* The statement's plan made (again) for a fill over its current ARD ard, with a new context;
 * null when memory is short.  Fills take the plan through rvi_fetch_plan_get, which decides
 * whether the plan in force still stands. */
struct rvi_fetch_plan* rvi_fetch_plan_make(rvi_stmt* stmt, const rvi_desc* ard);
/* This call's cells of every planned column worked out under bind offset off and client code
 * page client_code (rvi_fetch_plan_cells_get decides when: they or the bind types differ from
 * the last call's). */
void rvi_fetch_plan_cells(struct rvi_fetch_plan* plan, const rvi_desc* ard, int64_t off, int32_t client_code);
/* The fixed road of every column with a lean road (rvi_plan_col.road) decided (again)
 * (rvi_fetch_plan_roads_get decides when: the cells were worked out again, or the context's
 * formats, time zones or conversion from the server changed). */
void rvi_fetch_plan_roads(struct rvi_fetch_plan* plan);
/* Frees a batch fill's state (null: nothing). */
void rvi_free_bdta_fill_state(struct rvi_bdta_fill_state* st);

#ifdef __cplusplus
}

/* The plan in force for a fill over the statement's current ARD ard, made again
 * (rvi_fetch_plan_make) when it does not stand (see above); null when memory is short.  Its
 * context is not yet synchronised with the session: rvi_fetch_plan_ready does that, before the
 * first value that reads the context or a fixed road (a fill whose columns are all copied never
 * does).  Inline: a fetch of one row pays only these compares. */
inline rvi_fetch_plan* rvi_fetch_plan_get(rvi_stmt* stmt, const rvi_desc* ard)
{
    rvi_fetch_plan* plan = stmt->fetch_plan;
    if (plan != nullptr && plan->ard == ard && plan->ard_gen == ard->gen &&
        plan->ird_gen == stmt->ird.gen && plan->ird_count == stmt->ird.count &&
        plan->settings_gen == stmt->settings_gen)
        return plan;
    return rvi_fetch_plan_make(stmt, ard);
}

/* The cells of element a of a planned column for a value written whole with n bytes (never
 * -1), as rvi_set_ind_oct_len_body sets them: the three cells share one stride, so the
 * indicator and the octet length are one cell exactly when their bases are equal. */
inline void rvi_plan_set_lens(const rvi_plan_col& p, uint64_t a, int64_t n)
{
    const auto at = static_cast<uintptr_t>(a * p.len_stride);
    if (p.len_one != 0) {
        *reinterpret_cast<int64_t*>(p.len_one + at) = n;
        return;
    }
    if (p.ind != p.oct) {
        if (p.ind != 0)
            *reinterpret_cast<int64_t*>(p.ind + at) = 0;
        if (p.oct != 0)
            *reinterpret_cast<int64_t*>(p.oct + at) = n;
    } else if (p.ind != 0) {
        *reinterpret_cast<int64_t*>(p.ind + at) = n;
    }
    if (p.len2 != 0)
        *reinterpret_cast<int64_t*>(p.len2 + at) = n;
}

/* A value (val, vlen bytes in its column's transfer form, not NULL) into element a of a planned
 * column by its fixed road or its member's lean form, with its lengths: true when written so
 * (exactly what the member would have delivered), false when the member must decide (no lean
 * road, or the lean form declined the value). */
inline bool rvi_plan_lean_fill(const rvi_plan_col& p, rvi_zone_info* ctx, const void* val, uint32_t vlen, uint64_t a)
{
    void* dst = reinterpret_cast<void*>(p.data + static_cast<uintptr_t>(a * p.data_stride));
    int64_t n = -1;
    if (p.road.kind != D2C_ROAD_LEAN) {
        n = rvi_d2c_road_write(&p.road, val, vlen, dst, p.cap);
    } else if (p.direct != nullptr) {
        ctx->client_code = p.cp;
        ctx->term = p.term;
        n = p.direct(val, vlen, p.dt, dst, p.cap, ctx);
    }
    if (n < 0)
        return false;
    rvi_plan_set_lens(p, a, n);
    return true;
}

/* A value of a copied column (copy_w) whose lengths go to the one cell of the usual binding
 * (len_one) into element a, whose length cells lie at_len bytes from their bases (a times the
 * plan's cells_len_step, the same for every column): its copy_w bytes at val with that length,
 * or for val null a NULL (-1, the data element untouched), as the column's lean road and the
 * fills store them. */
inline void rvi_plan_copy_put(const rvi_plan_col& p, const uint8_t* val, uint64_t a, uint64_t at_len)
{
    // Every field read before the first store, which the compiler must take to reach anything.
    const uint8_t w = p.copy_w;
    auto* n_cell = reinterpret_cast<void*>(p.len_one + static_cast<uintptr_t>(at_len));
    int64_t len = RVSQL_NULL_DATA;
    if (val != nullptr) {
        auto* d = reinterpret_cast<void*>(p.data + static_cast<uintptr_t>(a * p.data_stride));
        if (w == 4)
            memcpy(d, val, 4);
        else
            memcpy(d, val, 8);
        len = w;
    }
    memcpy(n_cell, &len, sizeof len);
}

/* The fixed roads brought up to date: rvi_fetch_plan_roads when they are stale, decided inline
 * (the usual call changes nothing). */
inline void rvi_fetch_plan_roads_get(rvi_fetch_plan* plan)
{
    const rvi_zone_info& ctx = plan->ctx;
    if (plan->roads_set != 0 && plan->roads_fmt_gen == ctx.fmt_gen && plan->roads_sess_tz == ctx.sess_tz &&
        plan->roads_db_tz == ctx.db_tz && plan->roads_from_svr == ctx.cnvt->from_svr)
        return;
    rvi_fetch_plan_roads(plan);
}

/* Whether the statement's plan stands for a fill over its current ARD ard with the cells an
 * earlier call worked out (what rvi_fetch_plan_get and rvi_fetch_plan_cells_get would keep):
 * the check of a fill that takes a short road when nothing changed since the last call. */
inline bool rvi_fetch_plan_stands(const rvi_fetch_plan* plan, const rvi_stmt* stmt, const rvi_desc* ard)
{
    return plan != nullptr && plan->ard == ard && plan->ard_gen == ard->gen &&
           plan->ird_gen == stmt->ird.gen && plan->ird_count == stmt->ird.count &&
           plan->settings_gen == stmt->settings_gen && plan->cells_set != 0 &&
           plan->cells_bind_type == ard->bind_type && plan->cells_ind_bind_type == ard->ind_bind_type &&
           plan->cells_client_code == stmt->con->cnvt.client_code &&
           plan->cells_off == (ard->bind_offset != nullptr ? *ard->bind_offset : 0);
}

/* The plan's context synchronised with the session (rvi_sync_zone_info) and its fixed roads
 * brought up to date with it: what a value other than a copied cell needs first. */
inline void rvi_fetch_plan_ready(rvi_fetch_plan* plan, rvi_stmt* stmt)
{
    rvi_sync_zone_info(&plan->ctx, stmt->con);
    rvi_fetch_plan_roads_get(plan);
}

/* This call's cells brought up to date: rvi_fetch_plan_cells when they differ from the last
 * call's, decided inline (the usual call changes nothing). */
inline void rvi_fetch_plan_cells_get(rvi_fetch_plan* plan, const rvi_desc* ard, int64_t off, int32_t client_code)
{
    if (plan->cells_set != 0 && plan->cells_off == off && plan->cells_bind_type == ard->bind_type &&
        plan->cells_ind_bind_type == ard->ind_bind_type && plan->cells_client_code == client_code)
        return;
    rvi_fetch_plan_cells(plan, ard, off, client_code);
}
#endif

#endif
