// Fitting a value cell to its column definition (see dop_adjust.h).
#include "types/dop_adjust.h"

#include <cstring>

#include "calc/date_value.h"
#include "calc/dec_round.h"
#include "types/dop_text.h"
#include "types/dta_err.h"
#include "types/dta_var.h"
#include "types/nblob.h"
#include "util/validate.h"

using rvi::types::dta_push;
using rvi::types::nstr_bytes;

namespace {

constexpr char kAdjust[] = "dop_adjust_value";
constexpr char kAdjustClen[] = "dop_adjust_clen_value";

// Over-long values may be cut.  A session may forbid it in its own settings
// block, but that block's layout is the host's and the layer has no reader
// for it, so the process-wide word decides.
bool may_cut()
{
    return global_dta_var.trunc_str == 1;
}

bool blank_change_refused()
{
    return global_dta_var.compat_mode == DTA_COMPAT_ORACLE;
}

// The BFILE locator: "dir:file" with an optional ":" and ten-character id,
// which is dropped together with the trailing blanks.
int32_t adjust_bfile(exec_env* env, rt_memobj* mo, nstr* v)
{
    // The checker counts in 16 bits; no valid locator comes near that, and
    // a longer value must not wrap into a short one that passes.
    if (v->len > UINT16_MAX)
        return dta_push(env, UTL_EC_INVALID_BFILE, kAdjust);
    uint16_t len = static_cast<uint16_t>(v->len);
    if (utl_trunc_bfile_id_ex(nstr_bytes(v), &len) < 0)
        return dta_push(env, UTL_EC_INVALID_BFILE, kAdjust);
    nstr_trunc_value(env, mo, v, len);
    v->n_blanks = 0;
    return 0;
}

int32_t adjust_varchar(exec_env* env, rt_memobj* mo, const ntype* t, dop_data* cell)
{
    nstr* v = &cell->str;
    if (rvi::types::ntype_bfile(t))
        return adjust_bfile(env, mo, v);
    if (ntype_is_fix_clen(t)) {
        const int32_t rc = nstr_adjust_char_clen(env, mo, v, t);
        return rc < 0 ? dta_push(env, rc, kAdjust) : 0;
    }
    const uint32_t limit = t->len;
    if (v->len > limit) {
        if (!may_cut())
            return dta_push(env, DTA_EC_STR_TRUNC, kAdjust);
        nstr_trunc_value(env, mo, v, limit);
    }
    if (uint64_t{v->len} + v->n_blanks > limit) {
        if (blank_change_refused())
            return dta_push(env, DTA_EC_STR_TRUNC, kAdjust);
        v->n_blanks = limit - v->len;
    }
    if (!ntype_is_clen(t) || t->clen >= uint64_t{v->len} + v->n_blanks)
        return 0;
    uint32_t incomplete = 0;
    const uint32_t chars = dop_data_get_clen(nstr_bytes(v), v->len, &incomplete) - incomplete;
    if (uint64_t{chars} + incomplete + v->n_blanks <= t->clen)
        return 0;
    const int32_t rc = dop_adjust_clen_value(env, mo, cell, chars, incomplete, t->clen);
    return rc < 0 ? dta_push(env, rc, kAdjust) : 0;
}

// BINARY shorter than its column: zero bytes up to the length.
int32_t pad_binary(exec_env* env, rt_memobj* mo, nstr* v, uint32_t to)
{
    const uint32_t len = v->len;
    if (to <= NSTR_INLINE) {
        memset(v->buf + len, 0, to - len);
    } else {
        // A new block: the bytes move before the old block goes back.
        char* old = len > NSTR_INLINE ? v->data : nullptr;
        char* block = rvi::types::nstr_room(env, mo, v, to);
        if (block == nullptr)
            return dta_push(env, DTA_EC_OUT_OF_MEMORY, kAdjust);
        memcpy(block, nstr_bytes(v), len);
        memset(block + len, 0, to - len);
        v->data = block;
        nstr_data_free(env, mo, old);
    }
    v->len = to;
    v->n_blanks = 0;
    if (to <= NSTR_INLINE)
        v->data = v->buf;
    return 0;
}

// A binary value longer than its column: its first `to` bytes.
int32_t cut_binary(exec_env* env, rt_memobj* mo, nstr* v, uint32_t to)
{
    const int32_t rc = binary_assign_const_ex(env, mo, v, to, nstr_bytes(v));
    return rc < 0 ? dta_push(env, rc, kAdjust) : 0;
}

int32_t adjust_binary(exec_env* env, rt_memobj* mo, const ntype* t, nstr* v)
{
    const uint32_t limit = t->len;
    if (v->len < limit && t->type == NTYPE_BINARY)
        return pad_binary(env, mo, v, limit);
    if (v->len <= limit)
        return 0;
    if (!may_cut())
        return dta_push(env, DTA_EC_STR_TRUNC, kAdjust);
    return cut_binary(env, mo, v, limit);
}

int32_t adjust_lob(exec_env* env, const nstr* v)
{
    using rvi::types::dta_lob_check_fn;
    // Without a host nothing can look inside a LOB: the value is kept.
    auto check = rvi::types::dta_hook_get<dta_lob_check_fn>(DTA_HOOK_LOB_CHECK);
    if (check == nullptr)
        return 0;
    const int32_t rc = check(env, reinterpret_cast<const uint8_t*>(nstr_bytes(v)), v->len, 0);
    return rc < 0 ? dta_push(env, rc, kAdjust) : 0;
}

int32_t round_fraction(exec_env* env, const ntype* t, dop_data* cell, uint32_t full)
{
    if ((t->prec & ZVTIME_PREC_DIGITS_MASK) >= full)
        return 0;
    const int32_t rc = zvtime_round_by_prec(cell->dt.v, t->prec, &cell->dt.v);
    return rc < 0 ? dta_push(env, rc, kAdjust) : 0;
}

} // namespace

extern "C" {

int32_t dop_adjust_value(exec_env* env, rt_memobj* mo, const ntype* t, dop_data* cell)
{
    if (cell->status == DOP_NULL || cell->status == DOP_LOWEST)
        return 0;
    switch (t->type) {
    case NTYPE_CHAR: case NTYPE_CHAR_NOPAD: {
        const int32_t rc = nstr_adjust_n_blanks(env, mo, &cell->str, t);
        return rc < 0 ? dta_push(env, rc, kAdjust) : 0;
    }
    case NTYPE_VARCHAR:
        return adjust_varchar(env, mo, t, cell);
    case NTYPE_BIT:
        if (cell->i.v != 0)
            cell->i.v = 1;
        return 0;
    case NTYPE_DEC: case NTYPE_DEC4: case NTYPE_DEC8: {
        const int32_t rc = xdec_format(&cell->dec.v, t->len, t->prec);
        return rc < 0 ? dta_push(env, rc, kAdjust) : 0;
    }
    case NTYPE_BLOB: case NTYPE_TEXT:
        return adjust_lob(env, &cell->str);
    case NTYPE_TIME: case NTYPE_TIMESTAMP: case NTYPE_TIME_TZ: case NTYPE_DATETIME_TZ:
        return round_fraction(env, t, cell, 6);
    case NTYPE_TIMESTAMP2: case NTYPE_DATETIME2_TZ:
        return round_fraction(env, t, cell, 9);
    case NTYPE_BINARY: case NTYPE_VARBINARY:
        return adjust_binary(env, mo, t, &cell->str);
    default:
        return 0;
    }
}

int32_t dop_adjust_clen_value(exec_env* env, rt_memobj* mo, dop_data* cell, uint32_t chars, uint32_t incomplete,
                              uint32_t limit)
{
    nstr* v = &cell->str;
    if (limit < uint64_t{chars} + incomplete) {
        if (!may_cut())
            return dta_push(env, DTA_EC_STR_TRUNC, kAdjustClen);
        const uint32_t keep = rvi::types::dop_clen_prefix(nstr_bytes(v), v->len, chars, incomplete, limit);
        nstr_trunc_value(env, mo, v, keep);
        return 0;
    }
    if (blank_change_refused())
        return dta_push(env, DTA_EC_STR_TRUNC, kAdjustClen);
    v->n_blanks = limit - chars - incomplete;
    return 0;
}

int32_t dop_should_adjust_value_for_fbtr(const ntype* t)
{
    const uint32_t frac = t->prec & ZVTIME_PREC_DIGITS_MASK;
    switch (t->type) {
    case NTYPE_VARCHAR:
        return rvi::types::ntype_bfile(t) || ntype_is_clen(t) ? 1 : 0;
    case NTYPE_BIT:
        return 1;
    case NTYPE_DEC: case NTYPE_DEC4: case NTYPE_DEC8:
        return t->len != 0 || t->prec != 0 ? 1 : 0;
    case NTYPE_TIME: case NTYPE_TIMESTAMP: case NTYPE_TIME_TZ: case NTYPE_DATETIME_TZ:
        return frac != 6 ? 1 : 0;
    case NTYPE_TIMESTAMP2: case NTYPE_DATETIME2_TZ:
        return frac != 9 ? 1 : 0;
    default:
        return 0;
    }
}

} // extern "C"
