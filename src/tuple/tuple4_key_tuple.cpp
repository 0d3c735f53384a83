// Index keys from tuples and back (see tuple4_key_tuple.h).
#include "tuple/tuple4_key_tuple.h"

#include "containers/mo_block.h"
#include "tuple/tuple4_free.h"
#include "types/dop_adjust.h"
#include "types/dta_err.h"
#include "types/dta_var.h"

using namespace rvi::tuple;
using rvi::containers::mo_block_alloc;
using rvi::containers::mo_block_free;
using rvi::types::dta_hook_get;
using rvi::types::dta_push;

namespace {

// Copies the value instead of the pointer, so the target must be a cell of its own and stays valid
// when the source goes. The source's status is not looked at.
void rowid_copy(dop_data* dst, const dop_data* src)
{
    dst->rowid.v = src->rowid.v;
    dst->rowid.status = 1;
}

// Counts the leading parts that hold key columns, leaving out the ROWID part and, when extra_part
// is 1, the extra part before it. With n = 5 and an extra part that is 3; a key too short for its
// parts gives 0.
uint16_t key_cols(const tuple4_key* key)
{
    const uint16_t extra = key->extra_part == 1 ? 1 : 0;
    return key->n > extra ? static_cast<uint16_t>(key->n - 1 - extra) : 0;
}

void set_extra(dop_data* cell, int32_t v)
{
    cell->i.status = 1;
    cell->i.v = v;
}

// The cell of a column of tp, NULL for one the tuple does not have (its
// last two cells are the MVCC and ROWID cells).
dop_data* col_cell(tuple4* tp, uint16_t c)
{
    // A tuple of 6 cells has columns 0 to 3. Column 4 gives NULL here rather than the MVCC cell.
    return tp->n >= 2 && c < tp->n - 2 ? tp->cells[c] : nullptr;
}

// Makes the key borrow tp's cells in the order of the index object's chain; only the ROWID is
// copied. With call_host false the extra cell is attached with whatever value the caller already
// put there. Key parts beyond a short chain keep their old pointers.
void sec_point(tuple4* tp, tuple4_sec_index* idx, tuple4_key* key, dop_data* extra, bool call_host)
{
    const uint16_t k = key_cols(key);
    const tuple4_sec_col* node = idx->cols;
    for (uint16_t i = 0; i < k && node != nullptr; i++, node = node->next)
        key->main[i].value = col_cell(tp, node->col);
    if (key->extra_part == 1 && key->n >= 2) {
        if (call_host) {
            // The result is not used, but the call must stay ahead of reading idx->extra: the host
            // gets the index object itself and may change it.
            if (auto host = dta_hook_get<sec_host_rec_fn>(DTA_HOOK_SEC_FLD))
                host(idx);
            set_extra(extra, idx->extra);
        }
        // The key now points at the caller's extra cell, which must live as long as the key is
        // used.
        key->main[key->n - 2].value = extra;
    }
    rowid_copy(key->main[key->n - 1].value, tp->cells[tp->n - 1]);
}

} // namespace

extern "C" {

// Column parts are borrowed from tp, so the key must not outlive the tuple or free those cells as
// its own. A column the tuple lacks leaves a NULL pointer, not an error. The extra and ROWID parts
// are written by value and need cells in the key already.
void tuple4_key_from_tuple_fast(tuple4* tp, const tuple4_idx_desc* d, tuple4_key* key)
{
    const uint16_t k = key_cols(key);
    for (uint16_t i = 0; i < k && i < d->n_keys; i++)
        key->main[i].value = col_cell(tp, d->keys[i].col);
    if (key->extra_part == 1 && key->n >= 2 && tp->n >= 3) {
        // The extra cell stands just before the MVCC and ROWID cells: with n = 6 it is cells[3].
        const dop_data* src = tp->cells[tp->n - 3];
        set_extra(key->main[key->n - 2].value, src->i.v);
    }
    rowid_copy(key->main[key->n - 1].value, tp->cells[tp->n - 1]);
}

tuple4_key* tuple4_key_from_tuple(exec_env* env, rt_memobj* mo, tuple4* tp, const tuple4_idx_desc* d)
{
    tuple4_key* key = tuple4_key_space_without_data_create(env, mo, d);
    if (key != nullptr)
        tuple4_key_from_tuple_fast(tp, d, key);
    return key;
}

tuple4_key* tuple4_key_from_inner_tuple(exec_env* env, rt_memobj* mo, tuple4* inner, const tuple4_idx_desc* d)
{
    tuple4_key* key = tuple4_key_space_without_data_create(env, mo, d);
    if (key == nullptr)
        return nullptr;
    const uint16_t k = key_cols(key);
    // An inner tuple already has its cells in key order, so they are taken by position and the
    // descriptor's column numbers are not consulted.
    for (uint16_t i = 0; i < k && i < inner->n; i++)
        key->main[i].value = inner->cells[i];
    // Matches the layout tuple4_inner_from_key builds: a key of two columns, extra part and ROWID
    // gives 5 cells, with the extra at cells[5 - 3] = cells[2] and the type-52 cell between it and
    // the ROWID.
    if (d->extra_part == 1 && key->n >= 2 && inner->n >= 3)
        set_extra(key->main[key->n - 2].value, inner->cells[inner->n - 3]->i.v);
    rowid_copy(key->main[key->n - 1].value, inner->cells[inner->n - 1]);
    return key;
}

void tuple4_key_sec_from_tuple_fast(tuple4* tp, void*, tuple4_sec_index* idx, tuple4_key* key, dop_data* extra)
{
    sec_point(tp, idx, key, extra, true);
}

// For callers that have set the extra cell themselves: neither the host nor idx->extra is
// consulted.
void tuple4_key_sec_from_tuple_fast2(tuple4* tp, void*, tuple4_sec_index* idx, tuple4_key* key, dop_data* extra)
{
    sec_point(tp, idx, key, extra, false);
}

// Copies into the key's own cells, so the key no longer depends on tp's column cells. The chain
// names the source column, while the i-th key column of d gives the type to copy by, so both lists
// must run in the same order.
int32_t tuple4_key_sec_from_tuple(exec_env* env, rt_memobj* mo, tuple4* tp, const tuple4_idx_desc* d,
                                  tuple4_sec_index* idx, tuple4_key* key)
{
    static const char* const name = "tuple4_key_sec_from_tuple";
    const uint16_t k = key_cols(key);
    const tuple4_sec_col* node = idx->cols;
    for (uint16_t i = 0; i < k && node != nullptr; i++, node = node->next) {
        const dop_data* src = col_cell(tp, node->col);
        // A column the tuple lacks is an error here, where the pointing variants merely store
        // NULL.
        if (src == nullptr || i >= d->n_keys || d->keys[i].col >= d->ncols)
            return dta_push(env, DTA_EC_INTERNAL, name);
        const int32_t rc = dop_assign(env, mo, src, key->main[i].value, &d->cols[d->keys[i].col].type);
        if (rc < 0)
            return dta_push(env, rc, name);
    }
    // Taken from the descriptor, not from the index object, so no host call is needed first.
    if (key->extra_part == 1 && key->n >= 2)
        set_extra(key->main[key->n - 2].value, static_cast<int32_t>(d->extra));
    rowid_copy(key->main[key->n - 1].value, tp->cells[tp->n - 1]);
    return 0;
}

void tuple4_tuple_sec_from_tuple_fast(tuple4* src, const tuple4_idx_desc* d, tuple4_sec_index* idx, tuple4* dst,
                                      dop_data* extra)
{
    uint16_t j = 0;
    // With dst->n = 5 there are 4 cells to hand out. Both loops below stop at this limit, and
    // columns that do not fit are dropped without notice.
    const uint16_t room = dst->n >= 1 ? static_cast<uint16_t>(dst->n - 1) : 0; // the ROWID cell stays
    for (const tuple4_sec_col* node = idx->cols; node != nullptr && j < room; node = node->next)
        dst->cells[j++] = col_cell(src, node->col);
    for (uint16_t i = 0; i < d->n_keys && j < room; i++)
        dst->cells[j++] = col_cell(src, d->keys[i].col);
    void* rec = nullptr;
    // Called before idx->extra is read further down. With the slot empty rec stays NULL, and no
    // extra cell is added.
    if (auto host = dta_hook_get<sec_host_rec_fn>(DTA_HOOK_SEC_FLD))
        rec = host(idx);
    // Either bit is enough: flags 0x5 & 0xC = 0x4 allows the extra cell without asking the host.
    bool allowed = (idx->flags & 0xCu) != 0;
    if (!allowed) {
        auto test = dta_hook_get<sec_extra_allowed_fn>(DTA_HOOK_SEC_EXTRA);
        allowed = test != nullptr && test(idx->flags) != 0;
    }
    // The host record's seventh pointer names its table descriptor.
    const auto* td = rec != nullptr ? static_cast<const tuple4_tab_desc*>(static_cast<void* const*>(rec)[6]) : nullptr;
    // When a condition fails, cells[j] is left as it was; dst->n is not lowered to show the gap.
    if (allowed && td != nullptr && td->extra_part == 1 && j < room && extra != nullptr) {
        dst->cells[j] = extra;
        set_extra(extra, idx->extra);
    }
    rowid_copy(dst->cells[dst->n - 1], src->cells[src->n - 1]);
}

int32_t tuple4_key_sec_from_fillinfo(exec_env* env, rt_memobj* mo, tuple4_sec_index* idx, const tuple4_idx_desc* d,
                                     tuple4_key* key, const tuple4_fillinfo* fi, int64_t row_no, int32_t* found)
{
    static const char* const name = "tuple4_key_sec_from_fillinfo";
    const uint16_t k = key_cols(key);
    const tuple4_sec_col* node = idx->cols;
    for (uint16_t i = 0; i < k && node != nullptr; i++, node = node->next) {
        int16_t pos = 0;
        // A column missing from the fill information is skipped, not refused, so its key part
        // keeps its former value.
        if (fi == nullptr || fi->count == 0 || tuple4_colid_is_in_fillinfo(fi, node->col, &pos) == 0)
            continue;
        if (i >= d->n_keys || d->keys[i].col >= d->ncols)
            return dta_push(env, DTA_EC_INTERNAL, name);
        const ntype* t = &d->cols[d->keys[i].col].type;
        // The new cell is attached to the key at once, so it remains the key's even if the copy
        // below fails.
        if (key->main[i].value == nullptr) {
            key->main[i].value = tuple4_fld_data_alloc(env, mo, t);
            if (key->main[i].value == nullptr)
                return dta_push(env, DTA_EC_OUT_OF_MEMORY, name);
        }
        const int32_t rc = dop_assign(env, mo, fi->cells[pos], key->main[i].value, t);
        if (rc < 0)
            return dta_push(env, rc, name);
        // Set only after a successful copy and not cleared anywhere here, so the caller must start
        // it at 0.
        if (found != nullptr)
            *found = 1;
    }
    // Written even when no column was found.
    dop_data* r = key->main[key->n - 1].value;
    r->rowid.status = 1;
    r->rowid.v = zvrd{0, 0, row_no};
    return 0;
}

// Every part of the key is taken as a column, with no extra or ROWID part set aside, so the chain
// needs at least key->n entries. The whole chain is checked before anything is allocated.
tuple4_fillinfo* tuple4_fillinfo_from_sec_key(exec_env* env, rt_memobj* mo, const tuple4_key* key,
                                              tuple4_sec_index* idx, const tuple4_tab_desc* d)
{
    const uint16_t p = key->n;
    const tuple4_sec_col* node = idx->cols;
    for (uint16_t i = 0; i < p; i++, node = node->next)
        if (node == nullptr || node->col >= d->ncols)
            return nullptr; // the list must name p columns of the table
    tuple4_fillinfo* fi = tuple4_fillinfo_space_without_data_create(env, mo, p, 0, 0);
    if (fi == nullptr)
        return nullptr;
    node = idx->cols;
    for (uint16_t i = 0; i < p; i++, node = node->next) {
        const uint16_t type = d->cols[node->col].type.type;
        fi->ids[i] = node->col;
        fi->cells[i] = key->main[i].value != nullptr ? dop_data_copy(env, mo, type, key->main[i].value) : nullptr;
        // A key part without a value ends up here too, just like a failed copy.
        if (fi->cells[i] == nullptr) {
            for (uint16_t j = 0; j < i; j++)
                dop_data_free(env, mo, fi->cells[j], fi->ids[j] < d->ncols ? d->cols[fi->ids[j]].type.type : 0);
            // The copies were freed just above by their column types; a count of 0 keeps the
            // release below from going over them again.
            fi->count = 0;
            tuple4_fillinfo_free_no_desc(env, mo, fi, nullptr);
            return nullptr;
        }
    }
    return fi;
}

// Builds a tuple with one cell more than the key has parts. With n = 3, cells[0] and cells[1] are
// the leading parts, cells[2] the new type-52 cell and cells[3] the ROWID part. All but the
// type-52 cell are borrowed, so the key must outlive the use of the tuple.
tuple4* tuple4_inner_from_key(exec_env* env, rt_memobj* mo, tuple4_key* key)
{
    if (key->n < 1)
        return nullptr;
    tuple4* inner = tuple4_memobj_alloc(env, mo);
    if (inner == nullptr)
        return nullptr;
    const uint16_t n = static_cast<uint16_t>(key->n + 1);
    inner->n = n;
    inner->app = nullptr;
    inner->manual = nullptr;
    inner->cells = static_cast<dop_data**>(mo_block_alloc(env, mo, uint64_t{n} * sizeof(dop_data*), __FILE__,
                                                          __LINE__));
    if (inner->cells == nullptr) {
        mo_block_free(env, mo, inner);
        return nullptr;
    }
    for (uint16_t i = 0; i + 1 < key->n; i++)
        inner->cells[i] = key->main[i].value;
    inner->cells[n - 2] = tuple4_fld_data_alloc_low(env, mo, TUPLE4_INNER_BTP_TYPE);
    if (inner->cells[n - 2] == nullptr) {
        mo_block_free(env, mo, inner->cells);
        mo_block_free(env, mo, inner);
        return nullptr;
    }
    inner->cells[n - 1] = key->main[key->n - 1].value;
    return inner;
}

// Releases only what tuple4_inner_from_key allocated: the type-52 cell, the pointer array and the
// tuple. The other cells are the key's and would be freed twice if released here. They are not
// even read, so the key may be freed before or after.
void tuple4_free_inner_from_key(exec_env* env, rt_memobj* mo, tuple4* inner)
{
    if (inner == nullptr)
        return;
    if (inner->cells != nullptr) {
        if (inner->n >= 2 && inner->cells[inner->n - 2] != nullptr)
            mo_block_free(env, mo, inner->cells[inner->n - 2]); // a type-52 cell holds no block
        mo_block_free(env, mo, inner->cells);
    }
    mo_block_free(env, mo, inner);
}

int32_t tuple4_key_adjust_fbi(exec_env* env, rt_memobj* mo, tuple4_key* key, const tuple4_idx_desc* d)
{
    static const char* const name = "tuple4_key_adjust_fbi";
    const uint16_t k = key_cols(key);
    for (uint16_t i = 0; i < k && i < d->n_keys; i++) {
        if (d->keys[i].col >= d->ncols || key->main[i].value == nullptr)
            return dta_push(env, DTA_EC_INTERNAL, name);
        // Works on the cell the part points at; for a key that borrows its cells this is the
        // tuple's own cell.
        const int32_t rc = dop_adjust_value(env, mo, &d->cols[d->keys[i].col].type, key->main[i].value);
        if (rc < 0)
            return dta_push(env, rc, name);
    }
    return 0;
}

} // extern "C"
