/* Server values toward the application, a range of rows at a time: the entry point of a block
 * fetch (rvi_dtype2ctype_ex), the constant table of row-range converters (d2c_map_ex), the
 * destination descriptor of a range (rvi_fill_info) and the per-row status block
 * (rvi_row_err_info) with its operations.
 *
 * A batch column (batch/bdta3.h) holds the rows; row first + j of the column goes into element
 * j of the application's arrays.  Every row's outcome goes into the status block instead of
 * failing the call: an error sets the row's flag (1 = failed), counts an error, stores 5 in
 * the application's row status array and appends a diagnostic record numbered base + j + 1; a
 * warning counts a warning and stores 6.  Only a pair that does not convert and the whole-range
 * failures of a member fail the call; the rows a failed call did not reach are then marked
 * failed (flag and status 5, no record of their own), so that no row reads as converted.
 *
 * Converter contract (d2c_conv_ex_fn), in argument order: the batch column, the first row and
 * the row count, the column's wire type, the conversion context, two optional per-row outputs
 * (source bytes consumed, bytes stored), the destination descriptor and the status block.
 * Result: 70000, or a negative code that fails the whole range.
 *
 * Diagnostic records are added through the session's hook (rvi_conv_hooks.diag_add_rec):
 * without it the status block still counts and flags, but no record is written. */
#ifndef RVI_CONV_D2C_RANGE_H
#define RVI_CONV_D2C_RANGE_H

#include "batch/bdta3.h"
#include "conv/dtype2ctype.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct rvi_diag;

/* Where the rows of a range go. */
typedef struct rvi_fill_info {
    void* buf;        /* element 0; null when the application bound no data buffer */
    int64_t elem_len; /* bytes per element (0 without a buffer) */
    int64_t* ind;     /* per row: 0 a value, -1 NULL; null none */
    int64_t* len;     /* per row: full converted length; may be ind itself; null none */
    int64_t* stored;  /* per row: bytes stored in the element; null none */
} rvi_fill_info;

/* The outcome of each row of one array operation (block fetch, bulk operation, get-data for
 * several rows).  Set up by the statement code (stmt/cursor.h). */
typedef struct rvi_row_err_info {
    struct rvi_diag* diag;
    int64_t base;   /* row i reports as base + i + 1 */
    int16_t col;    /* -1 none */
    uint8_t* flags; /* one per row, 1 once failed */
    uint64_t flags_cap;
    uint8_t flags_owned;  /* from rvi_err_info_alloc, freed by rvi_err_info_free */
    uint16_t* row_status; /* the application's array at the entry of base; null none */
    uint32_t n_err;
    uint32_t n_warn;
    int32_t lang;
    int32_t code_page;
} rvi_row_err_info;

typedef int32_t (*d2c_conv_ex_fn)(const bdta3_col* col, uint32_t first, uint32_t count, const dtype_info* dt,
                                  struct rvi_zone_info* ctx, uint32_t* consumed, int64_t* stored,
                                  const rvi_fill_info* fi, rvi_row_err_info* ei);

#define D2C_CONV_EX_DECL(name)                                                                               \
    int32_t name(const bdta3_col* col, uint32_t first, uint32_t count, const dtype_info* dt,                 \
                 struct rvi_zone_info* ctx, uint32_t* consumed, int64_t* stored, const rvi_fill_info* fi,    \
                 rvi_row_err_info* ei)

/* Class x CONV_CTYPE_ROWS + C type; null where the pair does not convert.  The 331 cells whose
 * pair converts all hold their members.  The table's builder first marks a served cell with
 * rvi_d2c_ex_not_built (which fails the whole range with -70008) and then puts its member, so a
 * served cell the builder forgot fails cleanly rather than holding null. */
extern const d2c_conv_ex_fn d2c_map_ex[CONV_CLASS_COLS * CONV_CTYPE_ROWS];
D2C_CONV_EX_DECL(rvi_d2c_ex_not_built);

/* Records one row's result: a negative code is an error of the row, 0 to 70000 nothing, above
 * 70000 a warning (see above). */
void rvi_set_err_info_code(rvi_row_err_info* ei, int32_t code, uint32_t j);
/* Marks row j failed unless code is 0 (success) or 1 (success with information); writes no
 * record (the caller wrote its own). */
void rvi_set_err_info_code_ex(rvi_row_err_info* ei, int16_t code, uint32_t j);
/* Marks rows j .. count - 1 that are not flagged yet as failed, without records: what a
 * whole-range failure leaves of the rows it did not reach. */
void rvi_err_info_fail_rest(rvi_row_err_info* ei, uint32_t j, uint32_t count);
/* 1 when batch row row (row j of the range) is to be converted: its flag is clear and it holds
 * a value.  A NULL row gets -1 in ind[j], or -70032 recorded when there is no indicator array. */
int32_t rvi_check_data_valid(const bdta3_col* col, uint32_t row, rvi_row_err_info* ei, int64_t* ind, uint32_t j);

/* Stores a delivered length: with two cells and a length other than -1, indicator 0 and
 * octet length = len; with one cell (or none) or for NULL, the indicator gets len and the
 * octet length is left alone.  The third cell gets written.  Absent cells are skipped. */
void rvi_set_ind_oct_len(int64_t len, int64_t written, int64_t* ind, int64_t* oct_len, int64_t* third);
/* Its body, inline for the loops over every value (a call of an exported name inside the
 * library goes through the PLT).  -1 is the indicator of NULL data. */
static inline void rvi_set_ind_oct_len_body(int64_t len, int64_t written, int64_t* ind, int64_t* oct_len,
                                            int64_t* third)
{
    if (ind != oct_len && len != -1) {
        if (ind != 0)
            *ind = 0;
        if (oct_len != 0)
            *oct_len = len;
    } else if (ind != 0) {
        *ind = len;
    }
    if (third != 0)
        *third = written;
}
/* The same on element row of each array. */
void rvi_set_ind_oct_len_ex(int64_t len, int64_t written, int64_t* ind, int64_t* oct_len, int64_t* third,
                            int64_t row);

/* Converts rows first .. first + count - 1 of a batch column of wire type dt into the
 * application's arrays as C type ctype.  -70035 for a missing column, wire type, context,
 * descriptor or status block; BFILE columns as text (C type 0) or into BFILE handles (30,
 * 1002), -70008 for a BFILE column toward another C type or a pair that does not convert
 * (no row is touched); otherwise the member's result.  Empty or blank text toward a C type
 * other than 0, 12 and 30 is -70014 for its row before the member runs. */
int32_t rvi_dtype2ctype_ex(const dtype_info* dt, const bdta3_col* col, uint32_t first, uint32_t count,
                           int16_t ctype, struct rvi_zone_info* ctx, uint32_t* consumed, int64_t* stored,
                           const rvi_fill_info* fi, rvi_row_err_info* ei);
/* The member rvi_dtype2ctype_ex calls for every range of a column of wire type dt read as C
 * type ctype, chosen once per result: null where its checks answer for the column (a pair that
 * does not convert, a BFILE column) or look at the values first (text toward a C type that
 * refuses blank text); a caller that gets null calls rvi_dtype2ctype_ex for each range. */
d2c_conv_ex_fn rvi_d2c_choose_ex(const dtype_info* dt, int16_t ctype);

#ifdef __cplusplus
}

/* One row's destination and the lengths its member reports: dst is element j (null without a
 * buffer), cap the element length. */
struct d2c_row_out {
    void* dst;
    int64_t cap;
    uint32_t consumed;
    int64_t stored;
    int64_t full;
};

/* The element of batch row row (through the column's row map), and its status byte. */
inline const uint8_t* d2c_ex_elem(const bdta3_col* col, uint32_t row)
{
    const uint32_t phys = col->row_map != nullptr ? col->row_map[row] : row;
    return col->data->values + static_cast<size_t>(phys) * static_cast<uint16_t>(col->data->elem_size);
}

/* f(const uint8_t* elem, d2c_row_out& out, bool& stop) -> int32_t row result.  With stop set
 * the result fails the whole range: the rows from this one on are marked failed and the loop
 * answers the code. */
template <typename F>
int32_t d2c_each_row(const bdta3_col* col, uint32_t first, uint32_t count, uint32_t* consumed, int64_t* stored,
                     const rvi_fill_info* fi, rvi_row_err_info* ei, F&& f)
{
    // What the loop reads of the column, the destination and the block is taken once: a store
    // into an element could otherwise be any of them, and each would be read again every row.
    const uint8_t* status = col->data->status;
    const bool all = col->all_not_null != 0;
    const bool mapped = col->row_map != nullptr;
    uint8_t* const flags = ei->flags;
    auto* const buf = static_cast<uint8_t*>(fi->buf);
    const int64_t cap = buf != nullptr ? fi->elem_len : 0;
    int64_t* const ind = fi->ind;
    int64_t* const len = fi->len;
    int64_t* const sto = fi->stored;
    auto cell = [](int64_t* base, uint32_t j) -> int64_t* { return base == nullptr ? nullptr : base + j; };
    for (uint32_t j = 0; j < count; ++j) {
        // The common row (not failed, not NULL) is decided here; the rest by the full check.
        const uint32_t r = first + j;
        const bool plain = flags[j] == 0 && (all || (!mapped && status[r] != 0));
        if (!plain && rvi_check_data_valid(col, r, ei, ind, j) == 0)
            continue;
        d2c_row_out o{buf != nullptr ? buf + static_cast<size_t>(j) * static_cast<size_t>(cap) : nullptr, cap, 0, 0,
                      0};
        bool stop = false;
        const int32_t rc = f(d2c_ex_elem(col, r), o, stop);
        if (stop) {
            rvi_err_info_fail_rest(ei, j, count);
            return rc;
        }
        // A failed row keeps the lengths it had: its status tells the application not to read them.
        if (rc >= 0)
            rvi_set_ind_oct_len_body(o.full, o.stored, cell(ind, j), cell(len, j), cell(sto, j));
        if (consumed != nullptr)
            consumed[j] = o.consumed;
        if (stored != nullptr)
            stored[j] = o.stored;
        if (rc != RVI_WARN_SUCCESS)
            rvi_set_err_info_code(ei, rc, j);
    }
    return RVI_WARN_SUCCESS;
}

/* A fixed-width member: the element length is checked once for the range (-70018 and every
 * row marked failed when it is below width), then each row is put(element, destination), one
 * store of width bytes; lengths width, consumed src_width. */
template <typename Put>
int32_t d2c_fixed_rows(const bdta3_col* col, uint32_t first, uint32_t count, uint32_t* consumed, int64_t* stored,
                       const rvi_fill_info* fi, rvi_row_err_info* ei, uint32_t width, uint32_t src_width, Put put)
{
    if (fi->buf != nullptr && fi->elem_len < static_cast<int64_t>(width)) {
        rvi_err_info_fail_rest(ei, 0, count);
        return RVI_ERR_BUFFER_NOT_ENOUGH;
    }
    return d2c_each_row(col, first, count, consumed, stored, fi, ei,
                        [&](const uint8_t* elem, d2c_row_out& o, bool&) -> int32_t {
                            o.full = width;
                            if (o.dst == nullptr)
                                return RVI_WARN_STRING_TRUNCATE;
                            put(elem, static_cast<uint8_t*>(o.dst));
                            o.stored = width;
                            o.consumed = src_width;
                            return RVI_WARN_SUCCESS;
                        });
}
#endif

#endif
