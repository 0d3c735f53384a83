// Column and batch copy and append, clone, size estimates (see bdta3_copy.h).
#include "batch/bdta3_copy.h"

#include <cstring>

#include "batch/bdta3_cell.h"
#include "batch/bdta3_internal.h"
#include "containers/mo_block.h"
#include "types/dta_err.h"
#include "types/dta_var.h"
#include "types/nblob.h"

using rvi::batch::Kind;
using rvi::batch::kind_of;
using rvi::batch::str_cell;
using rvi::containers::mo_block_alloc;
using rvi::types::dta_push;

namespace {

constexpr uint32_t kCell = sizeof(bdta3_colstr);

// Recognises string storage by its reader function instead of a type id, so it covers each type id
// that shares this storage, binaries and LOBs included.
bool is_str_data(const bdta3_coldata* d)
{
    return d->get == bdta3_get_str;
}

// At dst_start 0 no earlier rows are kept, so the source's flag replaces the old one. Otherwise
// the column is free of NULLs only if both parts are: a flag of 1 appended with a source flag of 0
// becomes 0.
void take_flag(bdta3_col* dst, const bdta3_col* src, uint32_t dst_start)
{
    dst->all_not_null = dst_start == 0 ? src->all_not_null : (dst->all_not_null != 0 && src->all_not_null != 0);
}

// Cells copied as a block from src point at src's bytes: each present one
// is pointed at the same place in dst's copy of the area, or copied apart.
int32_t repoint_strings(exec_env* env, rt_memobj* mo, bdta3_col* dst, const bdta3_col* src, uint32_t n)
{
    bdta3_coldata* dd = dst->data;
    const bdta3_coldata* sd = src->data;
    for (uint32_t r = 0; r < n; r++) {
        bdta3_colstr* c = str_cell(dd, r);
        // Covers NULL rows and empty strings. A NULL row's length is reset to 0, while the other
        // statuses keep theirs.
        if (dd->status[r] == 0 || c->data == nullptr || c->len == 0) {
            c->data = nullptr; // never a pointer into the source
            c->len = dd->status[r] == 0 ? 0 : c->len;
            continue;
        }
        // The bytes were in the source's own area, which the caller has already copied to the same
        // offsets. A string 4,096 bytes past sd->values is therefore found 4,096 bytes past
        // dd->values.
        if (bdta3_str_is_in_local(sd, c->data)) {
            c->data = reinterpret_cast<char*>(dd->values + (reinterpret_cast<uint8_t*>(c->data) - sd->values));
            continue;
        }
        // The bytes lie outside the source's area, in a block of their own. The destination needs
        // a separate copy, or its cell would depend on how long the source's block lives.
        auto* p = static_cast<char*>(mo_block_alloc(env, mo, c->len, __FILE__, __LINE__));
        if (p == nullptr) {
            // Rows from r on still hold pointers into the source, so they are all turned into
            // NULLs before the error is returned. Rows before r already have their own bytes and
            // stay valid.
            for (uint32_t k = r; k < n; k++) {
                dd->status[k] = 0;
                str_cell(dd, k)->data = nullptr;
                str_cell(dd, k)->len = 0;
            }
            return dta_push(env, DTA_EC_OUT_OF_MEMORY, "bdta3_col_copy");
        }
        memcpy(p, c->data, c->len);
        c->data = p;
    }
    return 0;
}

// A destination column that borrowed its data gets data of its own.
int32_t own_data(exec_env* env, rt_memobj* mo, bdta3_col* col, uint16_t type, uint32_t rows)
{
    if (col->attached == 0 && col->data != nullptr)
        return 0;
    // The new capacity is the larger of the borrowed one and the rows needed, and at least 1:
    // borrowed 900 with 1,000 rows gives 1,000, and no data with 0 rows gives 1.
    const uint32_t cap = col->data != nullptr && col->data->capacity > rows ? col->data->capacity : rows;
    col->data = nullptr;
    const int32_t rc = bdta3_col_data_create_low(env, mo, col, type, cap == 0 ? 1 : cap);
    col->attached = 0;
    col->row_map = nullptr;
    return rc;
}

// Walks the source's columns, so dst needs at least as many, with matching types: new storage is
// created from dst->types while the bytes come from src. It stops at the first failure, leaving
// earlier columns copied and dst->n_rows for the caller to handle.
int32_t copy_columns(exec_env* env, rt_memobj* mo, const bdta3* src, bdta3* dst, const char* name)
{
    for (uint16_t i = 0; i < src->n_cols; i++) {
        bdta3_col* d = &dst->cols[i];
        if (const int32_t rc = own_data(env, mo, d, dst->types[i], src->n_rows); rc < 0)
            return dta_push(env, rc, name);
        d->attached = 0;
        d->row_map = nullptr; // rows are written and read at their places
        d->all_not_null = src->cols[i].all_not_null;
        if (const int32_t rc = bdta3_col_copy(env, mo, d, &src->cols[i], src->n_rows); rc < 0)
            return dta_push(env, rc, name);
    }
    return 0;
}

} // namespace

extern "C" {

// Copies the first n rows to rows 0 to n - 1 in one of three ways: row by row through the copier,
// as plain blocks for fixed-width kinds, or as blocks with the string pointers then corrected.
int32_t bdta3_col_copy(exec_env* env, rt_memobj* mo, bdta3_col* dst, const bdta3_col* src, uint32_t n)
{
    // Must come before the copier runs, because the string copier can lower this flag to 0;
    // setting it afterwards would lose that.
    dst->all_not_null = src->all_not_null;
    bdta3_coldata* dd = dst->data;
    const bdta3_coldata* sd = src->data;
    // With a row map, row r is not at position r, so a block copy would take the wrong rows. The
    // copier goes through the map.
    if (src->attached != 0 || src->row_map != nullptr || sd->ptr == nullptr)
        return dd->cpy == nullptr ? 0 : dd->cpy(env, mo, src, 0, dst, 0, nullptr, n);
    if (n == 0)
        return 0;
    const bool str = is_str_data(sd);
    // Strings may go as blocks only when both areas start and end at the same offsets, since
    // repoint_strings carries offsets over unchanged. A batch that is not exactly batch_rows long
    // takes the copier instead.
    const bool fast = !str || (n == static_cast<uint32_t>(global_dta_var.batch_rows) && dd->capacity == sd->capacity &&
                               dd->str_start == sd->str_start && dd->str_end == sd->str_end);
    if (!fast) {
        // Every cell the copier leaves alone must not keep an old pointer.
        memset(dd->values, 0, size_t{n} * kCell);
        return dd->cpy(env, mo, src, 0, dst, 0, nullptr, n);
    }
    memcpy(dd->status, sd->status, n);
    memcpy(dd->values, sd->values, size_t{n} * static_cast<uint16_t>(sd->elem_size));
    if (!str)
        return 0;
    // The area as one block, at the same offsets.
    if (sd->str_used > sd->str_start)
        memcpy(dd->values + sd->str_start, sd->values + sd->str_start, sd->str_used - sd->str_start);
    // The counters follow the copied area, so that later strings are placed behind the bytes just
    // copied and not over them.
    dd->str_used = sd->str_used;
    dd->str_freed = sd->str_freed;
    // Until this call the copied cells still point at the source's bytes, so it must follow the
    // copy of the area.
    return repoint_strings(env, mo, dst, src, n);
}

int32_t bdta3_col_append(exec_env* env, rt_memobj* mo, bdta3_col* dst, const bdta3_col* src, uint32_t n,
                         uint32_t dst_start)
{
    return bdta3_col_append_ex(env, mo, dst, src, n, 0, dst_start);
}

int32_t bdta3_col_append_ex(exec_env* env, rt_memobj* mo, bdta3_col* dst, const bdta3_col* src, uint32_t n,
                            uint32_t src_start, uint32_t dst_start)
{
    // Set before the copy so that a flag lowered by the string copier survives. It is also updated
    // when n is 0.
    take_flag(dst, src, dst_start);
    if (n == 0 || dst->data->cpy == nullptr)
        return 0;
    return dst->data->cpy(env, mo, src, src_start, dst, dst_start, nullptr, n);
}

// Repeats one source row: src_row 7 with n 3 and dst_start 10 fills rows 10, 11 and 12. Each goes
// through a one-row copy; after a failure the rows already written remain.
int32_t bdta3_col_append_from_one_row(exec_env* env, rt_memobj* mo, bdta3_col* dst, const bdta3_col* src,
                                      uint32_t n, uint32_t src_row, uint32_t dst_start)
{
    take_flag(dst, src, dst_start);
    if (dst->data->cpy == nullptr)
        return 0;
    for (uint32_t k = 0; k < n; k++) {
        const int32_t rc = dst->data->cpy(env, mo, src, src_row, dst, dst_start + k, nullptr, 1);
        if (rc < 0)
            return dta_push(env, rc, "bdta3_col_append_from_one_row");
    }
    return 0;
}

// Appends up to n rows behind dst's present ones. Destination column i takes source column map[i],
// or column i without a map. The number of rows is cut to the room in dst but not to the rows left
// in src, so the caller must keep src_start + n within src->n_rows. The capacity passed must not
// exceed that of the columns, because the copiers do not check rows.
int32_t bdta3_append_low(exec_env* env, rt_memobj* mo, bdta3* dst, uint32_t capacity, const bdta3* src,
                         const uint16_t* map, uint32_t src_start, uint32_t n, uint32_t* count)
{
    // Nothing to append; count keeps the value the caller gave it.
    if (src_start >= src->n_rows)
        return 0;
    const uint32_t d = dst->n_rows;
    // The test keeps the unsigned subtraction from wrapping. With capacity 1,000, 990 rows present
    // and n 25, room and k are both 10.
    const uint32_t room = d < capacity ? capacity - d : 0;
    const uint32_t k = n < room ? n : room;
    *count = k;
    for (uint16_t i = 0; i < dst->n_cols; i++) {
        const bdta3_col* s = &src->cols[map != nullptr ? map[i] : i];
        const int32_t rc = bdta3_col_append_ex(env, mo, &dst->cols[i], s, k, src_start, d);
        if (rc < 0)
            return dta_push(env, rc, "bdta3_append_low");
    }
    // Raised only after every column has its rows, so a failure part-way leaves the partly written
    // rows outside the batch's row count.
    dst->n_rows += k;
    return 0;
}

int32_t bdta3_append(exec_env* env, rt_memobj* mo, bdta3* dst, uint32_t capacity, const bdta3* src,
                     uint32_t src_start, uint32_t n, uint32_t* count)
{
    return bdta3_append_low(env, mo, dst, capacity, src, nullptr, src_start, n, count);
}

int32_t bdta3_set_clob_from_str(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t row, const char* text)
{
    static const char kName[] = "bdta3_set_clob_from_str";
    bdta3_coldata* d = col->data;
    bdta3_coldata_nth_valid(d, row);
    bdta3_colstr* cell = str_cell(d, row);
    if (text == nullptr || (text[0] == '\0' && global_dta_var.compat_mode == DTA_COMPAT_ORACLE)) {
        d->status[row] = 0;
        col->all_not_null = 0;
        return 0;
    }
    d->status[row] = 1;
    nstr v{};
    // Builds the LOB value in a local nstr. Whether its bytes end up in v.buf or in a block
    // depends on the length, and the two cases below store them differently.
    if (const int32_t rc = nblob_assign_const(env, mo, &v, text, static_cast<uint32_t>(strlen(text))); rc < 0) {
        d->status[row] = 0;
        return dta_push(env, rc, kName);
    }
    cell->len = v.len;
    cell->n_blanks = 0;
    if (v.len > NSTR_INLINE) {
        cell->data = v.data; // the handle's block of the memory object
        return 0;
    }
    // Short values sit in v.buf, which disappears on return, so they are moved to the column's
    // string space.
    char* p = bdta3_col_space_alloc(env, mo, d, v.len);
    if (p == nullptr) {
        d->status[row] = 0;
        cell->len = 0;
        cell->data = nullptr;
        return dta_push(env, DTA_EC_OUT_OF_MEMORY, kName);
    }
    memcpy(p, v.buf, v.len);
    cell->data = p;
    return 0;
}

// dst is cleared first, and its row count is set only once all columns are copied.
int32_t bdta3_copy(exec_env* env, rt_memobj* mo, const bdta3* src, bdta3* dst)
{
    bdta3_clear(env, mo, dst);
    if (const int32_t rc = copy_columns(env, mo, src, dst, "bdta3_copy"); rc < 0)
        return rc;
    dst->n_rows = src->n_rows;
    return 0;
}

// Creates the columns with the requested capacity and then fills them as bdta3_copy does, so
// capacity must cover src->n_rows. out is written on success only; a failure frees the partly
// built batch.
int32_t bdta3_clone(exec_env* env, rt_memobj* mo, const bdta3* src, bdta3** out, uint32_t capacity)
{
    static const char kName[] = "bdta3_clone";
    bdta3* b = bdta3_create(env, mo, src->n_cols, src->types);
    if (b == nullptr)
        return dta_push(env, DTA_EC_OUT_OF_MEMORY, kName);
    int32_t rc = 0;
    for (uint16_t i = 0; i < src->n_cols && rc == 0; i++)
        rc = bdta3_col_data_create_low(env, mo, &b->cols[i], src->types[i], capacity);
    if (rc == 0)
        rc = copy_columns(env, mo, src, b, kName);
    if (rc < 0) {
        bdta3_free2(env, mo, b);
        return dta_push(env, rc, kName);
    }
    b->n_rows = src->n_rows;
    *out = b;
    return 0;
}

// Without a column list n is ignored and the whole batch is looked at. Listed indexes beyond the
// batch's columns are skipped.
int32_t bdta3_fields_contain_blob(const bdta3* batch, const uint16_t* cols, uint16_t n)
{
    const uint16_t count = cols != nullptr ? n : batch->n_cols;
    for (uint16_t i = 0; i < count; i++) {
        const uint16_t c = cols != nullptr ? cols[i] : i;
        if (c < batch->n_cols && (batch->types[c] == NTYPE_BLOB || batch->types[c] == NTYPE_TEXT))
            return 1;
    }
    return 0;
}

// Sums an estimate per column: the type's fixed length for most types, and for the three character
// types either a figure from the layout of the string area or, once that area is full, an average
// of the stored lengths.
uint32_t bdta3_calc_avg_row_size(const bdta3* batch)
{
    if (batch == nullptr || batch->n_rows == 0 || batch->n_cols == 0)
        return 0;
    uint32_t total = 0;
    for (uint16_t i = 0; i < batch->n_cols; i++) {
        const bdta3_col* c = &batch->cols[i];
        const bdta3_coldata* d = c->data;
        if (d == nullptr || d->block == nullptr)
            continue; // a shell without storage
        const uint16_t t = batch->types[i];
        if (t != NTYPE_CHAR && t != NTYPE_CHAR_NOPAD && t != NTYPE_VARCHAR) {
            total += ntype_get_bdta_len_low(t);
            continue;
        }
        const uint32_t area = d->str_end - d->str_start;
        if (d->str_used < d->str_end) {
            // The inner division tells how many rows' shares fit the area, the outer one spreads
            // the area over them: an area of 2.5 shares gives 2.5 / 2 = 1.25 shares. An area below
            // one share would divide by zero, hence the 0.
            total += area < BDTA3_STR_AREA_PER_ROW ? 0 : area / (area / BDTA3_STR_AREA_PER_ROW);
            continue;
        }
        uint32_t sum = 0;
        bool over = false;
        for (uint32_t r = 0; r < batch->n_rows; r++) {
            const uint32_t p = rvi::batch::phys_row(c, r);
            if (c->all_not_null == 0 && d->status[p] == 0)
                continue;
            const uint32_t len = str_cell(d, p)->len;
            // The first string that no longer fits sets the sum to the full area; it and each
            // later one then count len + 56. With area 1,000 and sum 900, a length of 200 gives
            // 1,000 + 256 = 1,256.
            if (!over && sum + len > area) {
                over = true;
                sum = area;
            }
            sum += over ? len + 56 : len;
        }
        // NULL rows add nothing to the sum but still count in the divisor.
        total += sum / batch->n_rows;
    }
    return total;
}

uint32_t bdta3_calc_rows_by_size(const void* cols_desc, uint16_t n_cols, uint32_t row_size, uint64_t budget,
                                 int32_t kind)
{
    if (n_cols == 0 || cols_desc == nullptr)
        return 0;
    // The last term rounds two bytes per column up to a multiple of 8. For 3 columns: 32 + 336 + 8
    // = 376.
    const uint64_t overhead = 32 + uint64_t{112} * n_cols + ((uint64_t{2} * n_cols + 7) & ~uint64_t{7});
    // Adds one byte per column to the row size, and 4 more for kind 5. With 3 columns, row_size 97
    // and another kind, a row takes 100 bytes, so a budget of 10,376 yields (10,376 - 376) / 100 =
    // 100 rows.
    const uint64_t per_row = uint64_t{row_size} + n_cols + (kind == 5 ? 4 : 0);
    if (budget <= overhead || per_row == 0)
        return 1; // a budget below the overhead would wrap
    const auto rows = static_cast<uint32_t>((budget - overhead) / per_row);
    // A budget too small for a single row still yields 1; 0 is returned only without columns or a
    // description.
    return rows == 0 ? 1 : rows;
}

} // extern "C"
