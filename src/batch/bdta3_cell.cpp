// The get, cpy and ptr functions of the column data, and the operations
// that reach a cell by batch, row and column (see bdta3_cell.h).
//
// One template per slot over the kind traits of bdta3_internal.h; the
// named members only pick the traits.  Every function is called per row on
// the batch roads, so each is one map test, one status read and one
// fixed-size copy.
#include "batch/bdta3_cell.h"

#include <algorithm>
#include <cstring>

#include "batch/bdta3_internal.h"
#include "containers/mo_block.h"
#include "types/dta_err.h"
#include "types/ntype.h"

using rvi::batch::elem_at;
using rvi::batch::phys_row;
using rvi::batch::str_cell;
using namespace rvi::batch::traits;

namespace {

// A floor, not a cap: a 100-byte string gets 32767 bytes of room, while one of 40000 bytes gets
// 40000.
constexpr uint32_t kLongStrRoom = 32767; // the room of a long non-TEXT string read by maximum

// Moves one element, without its status, to the byte offset K::off inside the cell. p must already
// be a physical row, since no row map is applied here.
template <typename K> void copy_value(const bdta3_coldata* d, uint32_t p, dop_data* out)
{
    memcpy(reinterpret_cast<uint8_t*>(out) + K::off, elem_at(d, p), K::size);
}

// Copies the element whatever its status is, which saves a branch per row. For a NULL row the
// value bytes in out therefore mean nothing, and a caller must test the status before using them.
template <typename K> int32_t get_fixed(const bdta3_col* col, uint32_t row, dop_data* out)
{
    const bdta3_coldata* d = col->data;
    const uint32_t p = phys_row(col, row);
    out->status = d->status[p];
    copy_value<K>(d, p, out);
    return 0;
}

// Kinds without a status: the raw element alone.
template <typename K> int32_t get_raw(const bdta3_col* col, uint32_t row, dop_data* out)
{
    // The status array is not consulted here, although cpy_fixed still carries the status bytes
    // along when columns of these kinds are copied.
    copy_value<K>(col->data, phys_row(col, row), out);
    return 0;
}

// Gives an address inside the value block, not a copy, so a write through it changes the column.
// With Size 8, physical row 5 lies 40 bytes into the block.
template <size_t Size> void* ptr_fixed(const bdta3_col* col, uint32_t row)
{
    const bdta3_coldata* d = col->data;
    const uint32_t p = phys_row(col, row);
    // A non-zero all_not_null vouches for the whole column and spares the status read. Otherwise
    // any status but DOP_VALUE gives a null pointer, so code that stores a NULL has to keep the
    // flag at 0.
    if (col->all_not_null == 0 && d->status[p] != DOP_VALUE)
        return nullptr;
    return d->values + static_cast<uint64_t>(p) * Size;
}

// Maps the k-th row of a copy to its physical source row. With a list, start is a position in the
// list and is not added to the row numbers: for start 2, k 1 and the list 7, 4, 9, 3 the logical
// row is list[3] = 3. The column's row map is applied after that.
uint32_t src_row(const bdta3_col* src, uint32_t start, const uint32_t* list, uint32_t k)
{
    return phys_row(src, list != nullptr ? list[start + k] : start + k);
}

// Copies n rows of a fixed-size kind, one status byte and Size value bytes each. Only the source
// goes through a row map; the destination rows d_start to d_start + n - 1 are taken as physical
// and must already have storage.
template <size_t Size>
int32_t cpy_fixed(const bdta3_col* src, uint32_t s_start, bdta3_col* dst, uint32_t d_start, const uint32_t* list,
                  uint32_t n)
{
    const bdta3_coldata* s = src->data;
    bdta3_coldata* d = dst->data;
    if (s->values == nullptr) { // data without a value block: the statuses alone
        for (uint32_t k = 0; k < n; k++)
            d->status[d_start + k] = s->status[src_row(src, s_start, list, k)];
        return 0;
    }
    // With neither a list nor a row map the source rows are contiguous, so two block moves do the
    // work: 100 rows of 8 bytes from row 10 are 100 status bytes and 800 value bytes starting at
    // byte 80. memmove keeps the result right when both ranges lie in the same column data.
    if (list == nullptr && src->row_map == nullptr) {
        memmove(d->status + d_start, s->status + s_start, n);
        memmove(d->values + uint64_t{d_start} * Size, s->values + uint64_t{s_start} * Size, uint64_t{n} * Size);
        return 0;
    }
    // Scattered rows go one at a time. The value bytes are copied for NULL rows too, since the
    // status travels with them and tells readers to ignore them.
    for (uint32_t k = 0; k < n; k++) {
        const uint32_t r = src_row(src, s_start, list, k);
        d->status[d_start + k] = s->status[r];
        memcpy(d->values + uint64_t{d_start + k} * Size, s->values + uint64_t{r} * Size, Size);
    }
    return 0;
}

// The string in place: up to 48 bytes copied inline, longer ones pointed at.
void get_str_in_place(const bdta3_col* col, uint32_t row, dop_data* out)
{
    const bdta3_coldata* d = col->data;
    const uint32_t p = phys_row(col, row);
    nstr* v = &out->str;
    v->status = d->status[p];
    // A NULL leaves len, n_blanks and data as they were, so callers must look at the status before
    // any of them.
    if (v->status == DOP_NULL)
        return;
    const bdta3_colstr* c = str_cell(d, p);
    v->len = c->len;
    v->n_blanks = c->n_blanks;
    if (c->len <= NSTR_INLINE) {
        // An empty string skips the copy, because memcpy needs valid pointers even for a length of
        // zero.
        if (c->len > 0)
            memcpy(v->buf, c->data, c->len);
        // data now points into the cell itself, so a bytewise copy of the cell would still refer
        // to this one's buffer.
        v->data = v->buf;
    } else {
        // The bytes stay the column's: the cell is good only as long as the column's string
        // storage is, and must not free them.
        v->data = c->data;
    }
}

// Recognises a string column by its get function rather than by a type code. The calls ending in 2
// use this to read strings in place and so avoid the allocation in bdta3_get_str.
bool reads_str(const bdta3_coldata* d)
{
    return d->get == bdta3_get_str;
}

} // namespace

extern "C" {

// ---------------------------------------------------------------- get

int32_t bdta3_get_int(exec_env*, rt_memobj*, const bdta3_col* col, uint32_t row, dop_data* out)
{
    return get_fixed<IntKind>(col, row, out);
}

int32_t bdta3_get_int64(exec_env*, rt_memobj*, const bdta3_col* col, uint32_t row, dop_data* out)
{
    return get_fixed<Int64Kind>(col, row, out);
}

int32_t bdta3_get_float(exec_env*, rt_memobj*, const bdta3_col* col, uint32_t row, dop_data* out)
{
    return get_fixed<FloatKind>(col, row, out);
}

int32_t bdta3_get_double(exec_env*, rt_memobj*, const bdta3_col* col, uint32_t row, dop_data* out)
{
    return get_fixed<DoubleKind>(col, row, out);
}

int32_t bdta3_get_datetime(exec_env*, rt_memobj*, const bdta3_col* col, uint32_t row, dop_data* out)
{
    return get_fixed<DtKind>(col, row, out);
}

int32_t bdta3_get_ivym(exec_env*, rt_memobj*, const bdta3_col* col, uint32_t row, dop_data* out)
{
    return get_fixed<IvymKind>(col, row, out);
}

int32_t bdta3_get_ivdt(exec_env*, rt_memobj*, const bdta3_col* col, uint32_t row, dop_data* out)
{
    return get_fixed<IvdtKind>(col, row, out);
}

int32_t bdta3_get_dec(exec_env*, rt_memobj*, const bdta3_col* col, uint32_t row, dop_data* out)
{
    get_fixed<DecKind>(col, row, out);
    // Only a length outside 1 to XDEC_REC_MAX takes the slower validation call, which works on the
    // caller's copy and not on the column. NULL cells are left out because their bytes need not
    // form a number.
    if (out->status != DOP_NULL && (out->dec.v.len < 1 || out->dec.v.len > XDEC_REC_MAX))
        xdec_validate_for_calc(&out->dec.v, "bdta3_get_dec");
    return 0;
}

int32_t bdta3_get_rowid(exec_env*, rt_memobj*, const bdta3_col* col, uint32_t row, dop_data* out)
{
    // Unlike get_fixed, this leaves the value part of out untouched when the row is NULL.
    const uint32_t p = phys_row(col, row);
    out->status = col->data->status[p];
    if (out->status != DOP_NULL)
        copy_value<RowidKind>(col->data, p, out);
    return 0;
}

int32_t bdta3_get_bt_p(exec_env*, rt_memobj*, const bdta3_col* col, uint32_t row, dop_data* out)
{
    return get_raw<BtpKind>(col, row, out);
}

int32_t bdta3_get_mvcc(exec_env*, rt_memobj*, const bdta3_col* col, uint32_t row, dop_data* out)
{
    return get_raw<MvccKind>(col, row, out);
}

int32_t bdta3_get_str(exec_env* env, rt_memobj* mo, const bdta3_col* col, uint32_t row, dop_data* out)
{
    // Starts from the in-place view and then replaces a borrowed pointer with a copy from mo, so a
    // long string no longer depends on the column's storage. Strings of up to 48 bytes are already
    // inline and need no allocation.
    get_str_in_place(col, row, out);
    nstr* v = &out->str;
    v->owner = nullptr;
    // The status has to be tested first, since len is not set for a NULL.
    if (v->status == DOP_NULL || v->len <= NSTR_INLINE)
        return 0;
    auto* p = static_cast<char*>(rvi::containers::mo_block_alloc(env, mo, v->len, __FILE__, __LINE__));
    if (p == nullptr) {
        // Left NULL, as every string value a failed allocation leaves.
        v->status = DOP_NULL;
        v->len = 0;
        v->data = v->buf;
        zverr_stk_push(env, DTA_EC_OUT_OF_MEMORY, "bdta3_get_str");
        return DTA_EC_OUT_OF_MEMORY;
    }
    // v->data still points at the column's bytes here, so the copy must come before the pointer is
    // switched.
    memcpy(p, v->data, v->len);
    v->data = p;
    return 0;
}

// ---------------------------------------------------------------- cpy

int32_t bdta3_cpy_int(exec_env*, rt_memobj*, const bdta3_col* src, uint32_t src_start, bdta3_col* dst,
                      uint32_t dst_start, const uint32_t* list, uint32_t n)
{
    return cpy_fixed<IntKind::size>(src, src_start, dst, dst_start, list, n);
}

int32_t bdta3_cpy_int64(exec_env*, rt_memobj*, const bdta3_col* src, uint32_t src_start, bdta3_col* dst,
                        uint32_t dst_start, const uint32_t* list, uint32_t n)
{
    return cpy_fixed<Int64Kind::size>(src, src_start, dst, dst_start, list, n);
}

int32_t bdta3_cpy_dec(exec_env*, rt_memobj*, const bdta3_col* src, uint32_t src_start, bdta3_col* dst,
                      uint32_t dst_start, const uint32_t* list, uint32_t n)
{
    // The numbers move as raw bytes; the length check of bdta3_get_dec is not made on this path.
    return cpy_fixed<DecKind::size>(src, src_start, dst, dst_start, list, n);
}

int32_t bdta3_cpy_float(exec_env*, rt_memobj*, const bdta3_col* src, uint32_t src_start, bdta3_col* dst,
                        uint32_t dst_start, const uint32_t* list, uint32_t n)
{
    return cpy_fixed<FloatKind::size>(src, src_start, dst, dst_start, list, n);
}

int32_t bdta3_cpy_double(exec_env*, rt_memobj*, const bdta3_col* src, uint32_t src_start, bdta3_col* dst,
                         uint32_t dst_start, const uint32_t* list, uint32_t n)
{
    return cpy_fixed<DoubleKind::size>(src, src_start, dst, dst_start, list, n);
}

int32_t bdta3_cpy_datetime(exec_env*, rt_memobj*, const bdta3_col* src, uint32_t src_start, bdta3_col* dst,
                           uint32_t dst_start, const uint32_t* list, uint32_t n)
{
    return cpy_fixed<DtKind::size>(src, src_start, dst, dst_start, list, n);
}

int32_t bdta3_cpy_ivym(exec_env*, rt_memobj*, const bdta3_col* src, uint32_t src_start, bdta3_col* dst,
                       uint32_t dst_start, const uint32_t* list, uint32_t n)
{
    return cpy_fixed<IvymKind::size>(src, src_start, dst, dst_start, list, n);
}

int32_t bdta3_cpy_ivdt(exec_env*, rt_memobj*, const bdta3_col* src, uint32_t src_start, bdta3_col* dst,
                       uint32_t dst_start, const uint32_t* list, uint32_t n)
{
    return cpy_fixed<IvdtKind::size>(src, src_start, dst, dst_start, list, n);
}

int32_t bdta3_cpy_rowid(exec_env*, rt_memobj*, const bdta3_col* src, uint32_t src_start, bdta3_col* dst,
                        uint32_t dst_start, const uint32_t* list, uint32_t n)
{
    return cpy_fixed<RowidKind::size>(src, src_start, dst, dst_start, list, n);
}

int32_t bdta3_cpy_bt_p(exec_env*, rt_memobj*, const bdta3_col* src, uint32_t src_start, bdta3_col* dst,
                       uint32_t dst_start, const uint32_t* list, uint32_t n)
{
    return cpy_fixed<BtpKind::size>(src, src_start, dst, dst_start, list, n);
}

int32_t bdta3_cpy_mvcc(exec_env*, rt_memobj*, const bdta3_col* src, uint32_t src_start, bdta3_col* dst,
                       uint32_t dst_start, const uint32_t* list, uint32_t n)
{
    return cpy_fixed<MvccKind::size>(src, src_start, dst, dst_start, list, n);
}

int32_t bdta3_cpy_str(exec_env* env, rt_memobj* mo, const bdta3_col* src, uint32_t src_start, bdta3_col* dst,
                      uint32_t dst_start, const uint32_t* list, uint32_t n)
{
    const bdta3_coldata* s = src->data;
    bdta3_coldata* d = dst->data;
    // Strings go row by row because each descriptor points at bytes that have to be stored for the
    // destination as well. As in cpy_fixed, the destination rows are physical.
    for (uint32_t k = 0; k < n; k++) {
        const uint32_t r = src_row(src, src_start, list, k);
        const uint32_t w = dst_start + k;
        const uint8_t st = s->status[r];
        d->status[w] = st;
        // Just these two statuses carry a text. Any other one clears the destination's
        // all_not_null, without which ptr_fixed would skip the status test and hand out a
        // descriptor that was never filled for this row.
        if (st != DOP_VALUE && st != rvi::batch::kStatusZero) {
            dst->all_not_null = 0;
            continue;
        }
        const bdta3_colstr* from = str_cell(s, r);
        bdta3_colstr* to = str_cell(d, w);
        // The length must be in place before store_str_bytes, which is given the descriptor and
        // the source bytes but no separate length.
        to->len = from->len;
        to->n_blanks = from->n_blanks;
        // A failure ends the copy at once: the earlier rows are complete, and row w already has
        // its status and length, so after a negative result the destination range is only partly
        // filled.
        const int32_t rc = rvi::batch::store_str_bytes(env, mo, d, to, from->data);
        if (rc < 0)
            return rc;
    }
    return 0;
}

// ---------------------------------------------------------------- ptr

void* bdta3_ptr_str(const bdta3_col* col, uint32_t row)
{
    // The result is the bdta3_colstr descriptor, not the characters; readers follow its data and
    // len.
    return ptr_fixed<sizeof(bdta3_colstr)>(col, row);
}

void* bdta3_ptr_int(const bdta3_col* col, uint32_t row)
{
    return ptr_fixed<IntKind::size>(col, row);
}

void* bdta3_ptr_int64(const bdta3_col* col, uint32_t row)
{
    return ptr_fixed<Int64Kind::size>(col, row);
}

void* bdta3_ptr_dec(const bdta3_col* col, uint32_t row)
{
    return ptr_fixed<DecKind::size>(col, row);
}

void* bdta3_ptr_float(const bdta3_col* col, uint32_t row)
{
    return ptr_fixed<FloatKind::size>(col, row);
}

void* bdta3_ptr_double(const bdta3_col* col, uint32_t row)
{
    return ptr_fixed<DoubleKind::size>(col, row);
}

void* bdta3_ptr_datetime(const bdta3_col* col, uint32_t row)
{
    return ptr_fixed<DtKind::size>(col, row);
}

void* bdta3_ptr_ivym(const bdta3_col* col, uint32_t row)
{
    return ptr_fixed<IvymKind::size>(col, row);
}

void* bdta3_ptr_ivdt(const bdta3_col* col, uint32_t row)
{
    return ptr_fixed<IvdtKind::size>(col, row);
}

void* bdta3_ptr_rowid(const bdta3_col* col, uint32_t row)
{
    return ptr_fixed<RowidKind::size>(col, row);
}

void* bdta3_ptr_bt_p(const bdta3_col* col, uint32_t row)
{
    return ptr_fixed<BtpKind::size>(col, row);
}

void* bdta3_ptr_mvcc(const bdta3_col* col, uint32_t row)
{
    return ptr_fixed<MvccKind::size>(col, row);
}

// ---------------------------------------------------------------- by batch, row and column

int32_t bdta3_put_fld_data(exec_env* env, bdta3* batch, const dop_data* cell, rt_memobj* mo, uint32_t row,
                           uint16_t col)
{
    // The column's own set function does the conversion to its storage form. col is used as an
    // index without a check, so it must lie inside the batch.
    bdta3_col* c = &batch->cols[col];
    return c->data->set(env, mo, c, row, cell);
}

int32_t bdta3_col_put_fld_data(exec_env* env, bdta3_col* col, const dop_data* cell, rt_memobj* mo, uint32_t row)
{
    return col->data->set(env, mo, col, row, cell);
}

int32_t bdta3_get_fld_data(exec_env* env, const bdta3* batch, rt_memobj* mo, dop_data* out, uint32_t row,
                           uint16_t col)
{
    // A long string comes back as a copy allocated from mo, and the get function's code is passed
    // on, so an allocation failure is visible here. The calls ending in 2 give neither.
    const bdta3_col* c = &batch->cols[col];
    return c->data->get(env, mo, c, row, out);
}

dop_data* bdta3_col_get_fld_data2(exec_env* env, const bdta3_col* col, dop_data* out, uint32_t row)
{
    // Strings are read in place because there is no memory object to copy them into. The
    // fixed-size get functions above ignore that argument and return 0, so passing null and
    // dropping the result loses nothing for them.
    if (reads_str(col->data))
        get_str_in_place(col, row, out);
    else
        col->data->get(env, nullptr, col, row, out);
    return out;
}

dop_data* bdta3_get_fld_data2(exec_env* env, const bdta3* batch, rt_memobj* mo, dop_data* out, uint32_t row,
                              uint16_t col)
{
    const bdta3_col* c = &batch->cols[col];
    // Same choice as in bdta3_col_get_fld_data2: a string longer than 48 bytes is borrowed from
    // the batch even though mo is at hand, so the cell must not outlive the batch's string
    // storage.
    if (reads_str(c->data))
        get_str_in_place(c, row, out);
    else
        c->data->get(env, mo, c, row, out);
    return out;
}

int32_t bdta3_cpy_fld_data(exec_env* env, rt_memobj* mo, const bdta3_col* src, uint32_t src_row, bdta3* dst,
                           uint32_t dst_row, uint16_t dst_col)
{
    bdta3_col* d = &dst->cols[dst_col];
    // A copy of one row without a list. The destination's function fixes the element size, so the
    // source column must hold the same kind; nothing here compares the two.
    return d->data->cpy(env, mo, src, src_row, d, dst_row, nullptr, 1);
}

void* bdta3_col_get_fld_ptr(const bdta3_col* col, uint32_t row)
{
    // Data of a type without a kind has no functions and no elements.
    return col->data->ptr != nullptr ? col->data->ptr(col, row) : nullptr;
}

void* bdta3_get_fld_ptr(const bdta3* batch, uint32_t row, uint16_t col)
{
    return bdta3_col_get_fld_ptr(&batch->cols[col], row);
}

nstr* bdta3_get_str_data_with_max_len(exec_env* env, const bdta3* batch, rt_memobj* mo, nstr* out, uint32_t row,
                                      uint16_t col)
{
    // Initialising first settles two cases: a NULL cell returns out just as nstr_init leaves it,
    // and a short string relies on data already pointing at the inline buffer. A null return
    // therefore means a failed allocation, never a NULL cell.
    rvi::types::nstr_init(out);
    const auto* c = static_cast<const bdta3_colstr*>(bdta3_get_fld_ptr(batch, row, col));
    if (c == nullptr)
        return out;
    out->status = DOP_VALUE;
    out->len = c->len;
    out->n_blanks = c->n_blanks;
    if (c->len > NSTR_INLINE) {
        // A 100-byte text gets 100 bytes in a TEXT column and 32767 in any other, which leaves
        // room for the string to grow in place. Strings of up to 48 bytes stay in the inline
        // buffer and get no such room.
        const uint32_t room = batch->types[col] == NTYPE_TEXT ? c->len : std::max(kLongStrRoom, c->len);
        out->data = static_cast<char*>(rvi::containers::mo_block_alloc(env, mo, room, __FILE__, __LINE__));
        if (out->data == nullptr) {
            // Resetting drops the length set above, so out does not describe text without bytes
            // behind it.
            rvi::types::nstr_init(out);
            return nullptr;
        }
    }
    if (c->len > 0)
        memcpy(out->data, c->data, c->len);
    return out;
}

} // extern "C"
