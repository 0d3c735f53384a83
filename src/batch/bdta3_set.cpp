// The set functions of the column data and the row check before them, and
// the setters that take a string from plain text (see bdta3_cell.h).
//
// The fixed-width writers are one template over the kind traits of
// bdta3_internal.h: where the value sits in a cell, its size, its zero, and
// which statuses store the zero.
#include "batch/bdta3_cell.h"

#include <cstddef>
#include <cstring>

#include "batch/bdta3_internal.h"
#include "calc/mbs_ops.h"
#include "errlog/elog.h"
#include "errlog/halt.h"
#include "types/dta_err.h"
#include "types/dta_var.h"

using rvi::batch::elem_at;
using rvi::batch::str_cell;
using namespace rvi::batch::traits;

namespace {

// Writes single cells into batch columns at physical rows. The typed setters take a dop_data cell,
// and the text setters trim and measure plain text first. Apart from the two raw copies,
// bdta3_set_bt_p and bdta3_set_mvcc, a write checks the row against the column data's capacity,
// then sets the status byte, then the element. String writes can also fail for lack of string
// space, and the row then ends up NULL, so a half-written cell is not read as a value.
constexpr int32_t kRowCheckEid = 46;

template <typename K> int32_t set_fixed(bdta3_col* col, uint32_t row, const dop_data* cell)
{
    // The element is copied whatever the status, so a NULL row still receives the cell's bytes;
    // readers must go by the status byte. The zero is written last because it has to replace what
    // the copy brought in.
    bdta3_coldata* d = col->data;
    bdta3_coldata_nth_valid(d, row);
    const auto st = static_cast<uint8_t>(cell->status);
    d->status[row] = st;
    uint8_t* e = elem_at(d, row);
    memcpy(e, reinterpret_cast<const uint8_t*>(cell) + K::off, K::size);
    if (st == rvi::batch::kStatusZero || (K::markers_zero && (st == DOP_MIN_BOUND || st == DOP_MAX_BOUND)))
        K::zero(e);
    return 0;
}

// Bytes of a column's string space for a cell whose lengths are set; on
// failure the row is NULL.
int32_t store_or_null(exec_env* env, rt_memobj* mo, bdta3_coldata* d, uint32_t row, const char* bytes,
                      const char* push_name)
{
    // The cell's lengths must already be set, since no length is passed here and the store takes
    // it from the cell. A null push_name returns the code without pushing it.
    const int32_t rc = rvi::batch::store_str_bytes(env, mo, d, str_cell(d, row), bytes);
    if (rc < 0) {
        d->status[row] = DOP_NULL;
        if (push_name != nullptr)
            zverr_stk_push(env, rc, push_name);
    }
    return rc;
}

void set_null_row(bdta3_col* col, uint32_t row)
{
    bdta3_coldata_nth_valid(col->data, row);
    col->data->status[row] = DOP_NULL;
}

// A text of n bytes into the row, at most limit of them stored.
int32_t store_text(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t row, const char* text, uint32_t n,
                   uint32_t limit, const char* push_name)
{
    // Trailing blanks are held as a count, not as bytes, and do not count against limit. With
    // limit 3, "ab" plus two blanks has n = 4, blanks = 2 and g = 2, so it fits and is stored as
    // len 2, n_blanks 2.
    bdta3_coldata* d = col->data;
    bdta3_coldata_nth_valid(d, row);
    d->status[row] = DOP_VALUE;
    bdta3_colstr* cell = str_cell(d, row);
    const uint32_t blanks = rvi::types::trailing_blanks(text, n);
    const uint32_t g = n - blanks;
    if (g <= limit) {
        cell->len = g;
        cell->n_blanks = blanks;
        return store_or_null(env, mo, d, row, text, push_name);
    }
    // Too long: the longest run of whole characters in limit bytes, whose
    // own trailing blanks become the count (the text's are dropped).
    cell->len = 0;
    // The cell is made a well-formed empty string before the allocation. With limit 0 it stays
    // that way: a non-NULL value of length 0.
    cell->n_blanks = 0;
    cell->data = nullptr;
    if (limit == 0)
        return 0;
    // Space for the full limit is taken up front, because the bytes used are known only after the
    // copy has stopped at a character boundary.
    char* p = bdta3_col_space_alloc(env, mo, d, limit);
    if (p == nullptr) {
        d->status[row] = DOP_NULL;
        if (push_name != nullptr)
            zverr_stk_push(env, DTA_EC_OUT_OF_MEMORY, push_name);
        return DTA_EC_OUT_OF_MEMORY;
    }
    uint32_t bytes = 0, chars = 0;
    zv_mbcpy_chars(text, g, UINT32_MAX, p, limit, &bytes, &chars);
    // Cutting can expose new trailing blanks. "ab cd" with limit 3 copies "ab" and one blank, so
    // bytes is 3, kept_blanks 1, and the cell gets len 2, n_blanks 1.
    const uint32_t kept_blanks = rvi::types::trailing_blanks(p, bytes);
    cell->len = bytes - kept_blanks;
    cell->n_blanks = kept_blanks;
    cell->data = cell->len > 0 ? p : nullptr;
    return 0;
}

bool null_text(const char* text)
{
    // A null pointer is NULL in every mode; an empty text is NULL only in Oracle mode and
    // otherwise becomes a zero-length value.
    return text == nullptr || (text[0] == '\0' && global_dta_var.compat_mode == DTA_COMPAT_ORACLE);
}

} // namespace

extern "C" {

// Row numbers are zero-based, so a row equal to capacity is already beyond the end. Such a row is
// reported and the process halted rather than an error returned, which is why the setters have no
// code for it.
__attribute__((noinline)) void bdta3_coldata_nth_valid(const bdta3_coldata* data, uint32_t row)
{
    if (row < data->capacity)
        return;
    elog_fatal_report(kRowCheckEid, 0, "bdta coldata access row %u beyond size %u", row, data->capacity);
    zv_sys_halt("bdta coldata access row beyond size", -1);
}

int32_t bdta3_set_int(exec_env*, rt_memobj*, bdta3_col* col, uint32_t row, const dop_data* cell)
{
    return set_fixed<IntKind>(col, row, cell);
}

int32_t bdta3_set_int64(exec_env*, rt_memobj*, bdta3_col* col, uint32_t row, const dop_data* cell)
{
    return set_fixed<Int64Kind>(col, row, cell);
}

int32_t bdta3_set_float(exec_env*, rt_memobj*, bdta3_col* col, uint32_t row, const dop_data* cell)
{
    return set_fixed<FloatKind>(col, row, cell);
}

int32_t bdta3_set_double(exec_env*, rt_memobj*, bdta3_col* col, uint32_t row, const dop_data* cell)
{
    return set_fixed<DoubleKind>(col, row, cell);
}

int32_t bdta3_set_datetime(exec_env*, rt_memobj*, bdta3_col* col, uint32_t row, const dop_data* cell)
{
    return set_fixed<DtKind>(col, row, cell);
}

int32_t bdta3_set_ivym(exec_env*, rt_memobj*, bdta3_col* col, uint32_t row, const dop_data* cell)
{
    return set_fixed<IvymKind>(col, row, cell);
}

int32_t bdta3_set_ivdt(exec_env*, rt_memobj*, bdta3_col* col, uint32_t row, const dop_data* cell)
{
    return set_fixed<IvdtKind>(col, row, cell);
}

int32_t bdta3_set_dec(exec_env*, rt_memobj*, bdta3_col* col, uint32_t row, const dop_data* cell)
{
    // The result can be ignored because set_fixed returns 0 on every path. A length outside 1 to
    // XDEC_REC_MAX is then handed to the validator; NULL rows are skipped, as their copied bytes
    // carry no meaning.
    set_fixed<DecKind>(col, row, cell);
    auto* v = reinterpret_cast<xdec*>(elem_at(col->data, row));
    if (col->data->status[row] != DOP_NULL && (v->len < 1 || v->len > XDEC_REC_MAX))
        xdec_validate_for_calc(v, "bdta3_set_dec");
    return 0;
}

int32_t bdta3_set_rowid(exec_env*, rt_memobj*, bdta3_col* col, uint32_t row, const dop_data* cell)
{
    bdta3_coldata* d = col->data;
    bdta3_coldata_nth_valid(d, row);
    const auto st = static_cast<uint8_t>(cell->status);
    d->status[row] = st;
    auto* e = reinterpret_cast<zvrd*>(elem_at(d, row));
    // Unlike the fixed-width template, the element is touched only for a value or the zero status;
    // under any other status the old element stays in place.
    if (st == DOP_VALUE)
        *e = cell->rowid.v;
    else if (st == rvi::batch::kStatusZero)
        *e = zvrd_zero_create();
    return 0;
}

int32_t bdta3_set_str(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t row, const dop_data* cell)
{
    bdta3_coldata* d = col->data;
    bdta3_coldata_nth_valid(d, row);
    const auto st = static_cast<uint8_t>(cell->status);
    d->status[row] = st;
    // A NULL row leaves the string cell as it was, so its lengths and pointer may be stale and
    // must not be read.
    if (st == DOP_NULL)
        return 0;
    bdta3_colstr* c = str_cell(d, row);
    if (st == rvi::batch::kStatusZero) {
        c->len = 0;
        c->n_blanks = 0;
        c->data = nullptr;
        return 0;
    }
    // The lengths go in before the bytes because store_or_null relies on them. A failure comes
    // back unpushed, with the row NULL.
    c->len = cell->str.len;
    c->n_blanks = cell->str.n_blanks;
    return store_or_null(env, mo, d, row, rvi::types::nstr_bytes(&cell->str), nullptr);
}

int32_t bdta3_set_bt_p(exec_env*, rt_memobj*, bdta3_col* col, uint32_t row, const dop_data* cell)
{
    // The bytes come from the very start of the cell structure, not from one of its members, and
    // no status byte is set.
    memcpy(elem_at(col->data, row), cell, 6);
    return 0;
}

int32_t bdta3_set_mvcc(exec_env*, rt_memobj*, bdta3_col* col, uint32_t row, const dop_data* cell)
{
    memcpy(elem_at(col->data, row), &cell->mvcc, sizeof(dop_mvcc));
    return 0;
}

int32_t bdta3_set_str_from_str(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t row, const char* text)
{
    if (null_text(text)) {
        set_null_row(col, row);
        return 0;
    }
    // With UINT32_MAX as the limit the cutting branch of store_text cannot be reached, as a 32-bit
    // length never exceeds it.
    return store_text(env, mo, col, row, text, static_cast<uint32_t>(strlen(text)), UINT32_MAX,
                      "bdta3_set_str_from_str");
}

int32_t bdta3_set_str_from_str_ex(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t row, const char* text,
                                  uint32_t limit)
{
    if (null_text(text)) {
        set_null_row(col, row);
        return 0;
    }
    return store_text(env, mo, col, row, text, static_cast<uint32_t>(strlen(text)), limit,
                      "bdta3_set_str_from_str_ex");
}

int32_t bdta3_set_str_from_str_with_len(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t row,
                                        const char* text, uint32_t len)
{
    // Only a null pointer gives NULL here; a len of 0 stores an empty value even in Oracle mode.
    // The text need not be terminated, since len alone bounds it.
    if (text == nullptr) {
        set_null_row(col, row);
        return 0;
    }
    return store_text(env, mo, col, row, text, len, UINT32_MAX, nullptr);
}

} // extern "C"
