// Fitting batch column values to column definitions (see bdta3_adjust.h).
#include "batch/bdta3_adjust.h"

#include "batch/bdta3_internal.h"
#include "calc/date_value.h"
#include "calc/dec_round.h"
#include "types/dop_text.h"
#include "types/dta_err.h"
#include "types/dta_var.h"
#include "util/validate.h"

using rvi::batch::elem_at;
using rvi::batch::phys_row;
using rvi::batch::str_cell;

namespace {

int32_t watched(int32_t rc, const char* name, int32_t line)
{
    elog_try_report_zverr(rc, name, line);
    return rc;
}

// Calls fn(data, physical row) for the non-NULL rows of logical rows start
// to start + n - 1 until it fails; its failure, else 0.
template <typename Fn> int32_t each_value(const bdta3_col* col, uint32_t start, uint32_t n, Fn fn)
{
    const bdta3_coldata* data = col->data;
    if (data == nullptr)
        return 0;
    const bool all = col->all_not_null == 1;
    for (uint32_t i = 0; i < n; i++) {
        const uint32_t row = phys_row(col, start + i);
        if (!all && data->status[row] == DOP_NULL)
            continue;
        const int32_t rc = fn(data, row);
        if (rc < 0)
            return rc;
    }
    return 0;
}

// Characters of a cell's stored bytes, a cut-short last character counted
// byte by byte; *incomplete gets that character's bytes.
uint32_t stored_chars(const bdta3_colstr* cell, uint32_t* incomplete)
{
    return dop_data_get_clen(cell->data, cell->len, incomplete);
}

int32_t adjust_dec_values(bdta3_col* col, uint32_t n, const ntype* t)
{
    return each_value(col, 0, n, [t](const bdta3_coldata* data, uint32_t row) {
        auto* v = reinterpret_cast<xdec*>(elem_at(data, row));
        const int32_t rc = xdec_format(v, t->len, t->prec);
        return rc < 0 ? watched(rc, "bdta3_col_adjust_values", __LINE__) : 0;
    });
}

int32_t adjust_time_values(bdta3_col* col, uint32_t n, const ntype* t)
{
    if ((t->prec & ZVTIME_PREC_DIGITS_MASK) > 8)
        return 0;
    return each_value(col, 0, n, [t](const bdta3_coldata* data, uint32_t row) {
        auto* v = reinterpret_cast<zvtime*>(elem_at(data, row));
        const int32_t rc = zvtime_round_by_prec(*v, t->prec, v);
        return rc < 0 ? watched(rc, "bdta3_col_adjust_values", __LINE__) : 0;
    });
}

// A cut to len bytes (a cut of many multibyte characters may pass 16 bits).
void trunc_value(bdta3_colstr* cell, uint32_t len)
{
    cell->len = len;
    cell->n_blanks = 0;
}

} // namespace

extern "C" {

void bdta3_trunc_value(bdta3_colstr* cell, uint16_t len)
{
    trunc_value(cell, len);
}

int32_t bdta3_adjust_fix_clen_value(bdta3_colstr* cell, uint16_t limit)
{
    // Counted in 32 bits: a 16-bit count of a long value wraps and lets it
    // pass a small limit.
    uint32_t incomplete = 0;
    const uint32_t chars = stored_chars(cell, &incomplete);
    if (chars > limit) {
        if (global_dta_var.trunc_str != 1)
            return DTA_EC_STR_TRUNC;
        trunc_value(cell, rvi::types::dop_clen_prefix(cell->data, cell->len, chars - incomplete, incomplete,
                                                            limit));
        return 0;
    }
    const uint32_t room = limit - chars;
    if (cell->n_blanks > room && global_dta_var.compat_mode == DTA_COMPAT_ORACLE)
        return DTA_EC_STR_TRUNC;
    cell->n_blanks = room;
    return 0;
}

int32_t bdta3_col_adjust_vclen_values(bdta3_col* col, uint32_t start, uint32_t n, uint16_t limit)
{
    return each_value(col, start, n, [limit](const bdta3_coldata* data, uint32_t row) {
        const bdta3_colstr* cell = str_cell(data, row);
        // Lengths and blank counts at their full width: read as 16-bit
        // numbers a 65,540-byte value would pass a limit of 10.
        if (uint64_t{cell->len} + cell->n_blanks <= limit)
            return 0;
        if (uint64_t{stored_chars(cell, nullptr)} + cell->n_blanks <= limit)
            return 0;
        return watched(DTA_EC_STR_TRUNC, "bdta3_col_adjust_vclen_values", __LINE__);
    });
}

int32_t bdta3_col_adjust_clen_values(bdta3_col* col, uint32_t start, uint32_t n, const ntype* t)
{
    const bool fixed = t->prec == NTYPE_PREC_FIX_CLEN && ntype_is_charactor(t->type);
    if (!fixed)
        return bdta3_col_adjust_vclen_values(col, start, n, t->clen);
    return each_value(col, start, n, [t](const bdta3_coldata* data, uint32_t row) {
        const int32_t rc = bdta3_adjust_fix_clen_value(str_cell(data, row), t->clen);
        return rc < 0 ? watched(rc, "bdta3_col_adjust_clen_values", __LINE__) : 0;
    });
}

int32_t bdta3_col_adjust_bfile_values(bdta3_col* col, uint32_t start, uint32_t n)
{
    return each_value(col, start, n, [](const bdta3_coldata* data, uint32_t row) {
        bdta3_colstr* cell = str_cell(data, row);
        // The checker counts in 16 bits; no valid locator comes near that.
        uint16_t len = static_cast<uint16_t>(cell->len);
        if (cell->len > UINT16_MAX || utl_trunc_bfile_id_ex(cell->data, &len) < 0)
            return watched(UTL_EC_INVALID_BFILE, "bdta3_col_adjust_bfile_values", __LINE__);
        trunc_value(cell, len);
        return 0;
    });
}

int32_t bdta3_col_adjust_bit_values(bdta3_col* col, uint32_t n)
{
    return each_value(col, 0, n, [](const bdta3_coldata* data, uint32_t row) {
        uint8_t* e = elem_at(data, row);
        if (rvi::batch::load<int32_t>(e) != 0) {
            const int32_t one = 1;
            memcpy(e, &one, sizeof one);
        }
        return 0;
    });
}

int32_t bdta3_col_adjust_values(bdta3_col* col, uint32_t n, const ntype* t)
{
    switch (t->type) {
    case NTYPE_VARCHAR:
        if (rvi::types::ntype_bfile(t))
            return bdta3_col_adjust_bfile_values(col, 0, n);
        return bdta3_col_adjust_clen_values(col, 0, n, t);
    case NTYPE_BIT:
        return bdta3_col_adjust_bit_values(col, n);
    case NTYPE_DEC: case NTYPE_DEC4: case NTYPE_DEC8:
        return adjust_dec_values(col, n, t);
    default:
        return ntype_is_datetime_with_prec(t->type) ? adjust_time_values(col, n, t) : 0;
    }
}

} // extern "C"
