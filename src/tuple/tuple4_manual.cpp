// Manual column-encryption cells (see tuple4_manual.h).
#include "tuple/tuple4_manual.h"

#include <algorithm>

#include "containers/mo_block.h"
#include "types/nrec_cyt.h"
#include "types/dop_rec.h"
#include "types/dta_err.h"
#include "types/dta_var.h"
#include "types/nrec_fmt.h"

using rvi::containers::mo_block_alloc;
using rvi::containers::mo_block_free;
using rvi::tuple::col_is_manual;

namespace {

// The entries must start as NULL, because the rest of the code takes a non-null entry for a live
// cell.
dop_data** null_array(exec_env* env, rt_memobj* mo, uint32_t n)
{
    auto* a = static_cast<dop_data**>(mo_block_alloc(env, mo, uint64_t{n} * sizeof(dop_data*), __FILE__, __LINE__));
    if (a != nullptr)
        std::fill(a, a + n, nullptr);
    return a;
}

ntype manual_type()
{
    ntype t{};
    tuple4_fillinfo_get_cyt_manual_ntype(&t);
    return t;
}

// The column of a fill-information entry, or NULL for a pseudo column or
// an id beyond the table.
const tuple4_col_desc* entry_col(const tuple4_tab_desc* d, const tuple4_fillinfo* fi, uint16_t idx)
{
    const uint16_t id = fi->ids[idx];
    return id < d->ncols ? &d->cols[id] : nullptr;
}

// Empties the cells but keeps them and the array for the next row; entries without a cell are
// skipped.
int32_t clear_all(exec_env* env, rt_memobj* mo, dop_data** arr, uint32_t n)
{
    if (arr == nullptr)
        return 0;
    for (uint32_t i = 0; i < n; i++)
        if (arr[i] != nullptr)
            dop_data_clear_ex(env, mo, arr[i], TUPLE4_MANUAL_TYPE);
    return 0;
}

void free_all(exec_env* env, rt_memobj* mo, dop_data** arr, uint32_t n)
{
    for (uint32_t i = 0; i < n; i++) {
        dop_data_free(env, mo, arr[i], TUPLE4_MANUAL_TYPE);
        // Needed when the array outlives its cells, as with keep in tuple4_cyt_manual_free: a
        // stale pointer would be cleared or freed again.
        arr[i] = nullptr;
    }
}

// An entry's own manual cell: set and not its value cell.
int32_t own_manual(const tuple4_tab_desc* d, dop_data* const* manual, dop_data* const* cells, uint16_t idx,
                   const tuple4_col_desc* col)
{
    // When the manual entry is the value cell itself, there is no second cell to look after.
    if (manual == nullptr || manual[idx] == cells[idx])
        return 0;
    // Without a descriptor the column cannot be asked, so the pointers alone decide.
    if (d == nullptr)
        return 1;
    return col != nullptr && col_is_manual(col) ? 1 : 0;
}

} // namespace

namespace rvi::tuple {

bool col_is_manual(const tuple4_col_desc* col)
{
    return col->cyt != nullptr && col->cyt->key_mode == CYT_KEY_MANUAL;
}

} // namespace rvi::tuple

extern "C" {

void tuple4_fillinfo_get_cyt_manual_ntype(ntype* out)
{
    *out = ntype{};
    out->type = TUPLE4_MANUAL_TYPE;
    out->len = TUPLE4_MANUAL_LEN;
}

// A second call keeps the array that is there, with its cells. The array gets tp->n entries, so n
// must be set beforehand.
int32_t tuple4_cyt_manual_create(exec_env* env, rt_memobj* mo, tuple4* tp)
{
    if (tp->manual != nullptr)
        return 0;
    tp->manual = null_array(env, mo, tp->n);
    return tp->manual != nullptr ? 0 : DTA_EC_OUT_OF_MEMORY;
}

int32_t tuple4_fillinfo_cyt_manual_create(exec_env* env, rt_memobj* mo, uint16_t count, tuple4_fillinfo* fi)
{
    // Overwrites the pointer without freeing it, unlike the tuple variant, so an array still in
    // use must be released first. A count of 0 succeeds and leaves it NULL.
    fi->manual = nullptr;
    if (count == 0)
        return 0;
    fi->manual = null_array(env, mo, count);
    return fi->manual != nullptr ? 0 : DTA_EC_OUT_OF_MEMORY;
}

int32_t tuple4_fillinfo_has_cyt_manual(const tuple4_tab_desc* d, const tuple4_fillinfo* fi, uint16_t idx,
                                       int32_t* flag, dop_data** cell)
{
    const tuple4_col_desc* col = entry_col(d, fi, idx);
    *flag = col != nullptr && col_is_manual(col) ? 1 : 0;
    // *cell is written only for a manual column; for others the caller must go by *flag and leave
    // *cell alone.
    if (*flag != 0)
        *cell = fi->manual != nullptr ? fi->manual[idx] : nullptr;
    return 0;
}

int32_t tuple4_fillinfo_cyt_manual_check(const tuple4_tab_desc* d, const tuple4_fillinfo* fi, uint16_t idx)
{
    // entry_col reads the descriptor, so it is called only when there is one.
    return own_manual(d, fi->manual, fi->cells, idx, d != nullptr ? entry_col(d, fi, idx) : nullptr);
}

int32_t tuple4_cyt_manual_check(const tuple4_tab_desc* d, const tuple4* tp, uint16_t idx)
{
    // For a tuple the index is the column number itself. Cells past the table's columns get no
    // column here and so do not count as manual while a descriptor is given.
    const tuple4_col_desc* col = d != nullptr && idx < d->ncols ? &d->cols[idx] : nullptr;
    return own_manual(d, tp->manual, tp->cells, idx, col);
}

uint32_t tuple4_get_cyt_manual_len(const dop_data* cell)
{
    return cell->str.len;
}

int32_t tuple4_fill_from_nrec_cyt_manual(exec_env* env, rt_memobj* mo, uint16_t idx, const uint8_t* field,
                                         uint16_t len, dop_data** arr)
{
    const ntype mt = manual_type();
    if (arr[idx] != nullptr) {
        // A cell left from an earlier row is emptied and used again, so filling row after row
        // allocates only once per entry.
        dop_data_clear(env, mo, arr[idx], &mt);
    } else {
        arr[idx] = tuple4_fld_data_alloc(env, mo, &mt);
        if (arr[idx] == nullptr) {
            zverr_stk_push(env, DTA_EC_OUT_OF_MEMORY, "tuple4_fill_from_nrec_cyt_manual");
            return DTA_EC_OUT_OF_MEMORY;
        }
    }
    // The decoder's code is returned without being pushed; only the failed allocation above is.
    // After either failure a cell in arr[idx] still belongs to the array.
    return dop_from_rec_fld(env, mo, field, len, arr[idx], &mt);
}

// Writes with the same manual type that tuple4_fill_from_nrec_cyt_manual reads with; the two must
// stay in step.
int32_t tuple4_set_cyt_manual_data_to_rec(exec_env* env, uint8_t* out, const dop_data* cell, uint16_t* len)
{
    const ntype mt = manual_type();
    return dop_to_rec_fld(env, out, cell, &mt, len);
}

// Moves the cell in *cell to the manual array and puts a new one of the column's type in its
// place, both in fi->cells and in *cell. The caller can then fill *cell as the value while the
// manual cell keeps its content.
int32_t tuple4_fillinfo_set_cyt_manual(exec_env* env, rt_memobj* mo, const tuple4_tab_desc* d, uint16_t idx,
                                       tuple4_fillinfo* fi, dop_data** cell)
{
    static const char kName[] = "tuple4_fillinfo_set_cyt_manual";
    const tuple4_col_desc* col = entry_col(d, fi, idx);
    if (col == nullptr) {
        zverr_stk_push(env, DTA_EC_INTERNAL, kName);
        return DTA_EC_INTERNAL;
    }
    // Both allocations come before the first change, so a failure leaves fi and *cell as they
    // were.
    dop_data* fresh = tuple4_fld_data_alloc(env, mo, &col->type);
    if (fresh == nullptr || (fi->manual == nullptr && tuple4_fillinfo_cyt_manual_create(env, mo, fi->count, fi) < 0)) {
        dop_data_free(env, mo, fresh, col->type.type);
        zverr_stk_push(env, DTA_EC_OUT_OF_MEMORY, kName);
        return DTA_EC_OUT_OF_MEMORY;
    }
    // A former manual cell is released, unless it is the very cell being stored, which would then
    // be kept after its release.
    if (fi->manual[idx] != nullptr && fi->manual[idx] != *cell)
        dop_data_free(env, mo, fi->manual[idx], TUPLE4_MANUAL_TYPE);
    fi->manual[idx] = *cell;
    // The application view follows the value cell it showed: left on the
    // moved cell it would be taken for a cell of its own and freed twice.
    if (fi->app != nullptr && fi->app[idx] == fi->cells[idx])
        fi->app[idx] = fresh;
    // Must follow the application-view test above, which still compares with the old pointer.
    fi->cells[idx] = fresh;
    *cell = fresh;
    return 0;
}

// Returns whatever the host returned and reports the manual value separately. *len is
// TUPLE4_MANUAL_NOT unless the field belongs to a manual column, TUPLE4_MANUAL_EMPTY for a length
// of 0, and otherwise the length, with *addr pointing into rec.
const uint8_t* tuple4_nrec_get_nth_fld_cyt_manual(exec_env* env, const tuple4_tab_desc* d, const uint8_t* rec,
                                                  uint16_t fld_no, void* a1, void* a2, void* a3,
                                                  const uint8_t** addr, int32_t* len)
{
    *addr = nullptr;
    *len = TUPLE4_MANUAL_NOT;
    auto host = rvi::types::dta_hook_get<rvi::tuple::dta_rec_fld_fn>(DTA_HOOK_VAR_FLD_FIRST);
    if (host == nullptr)
        return nullptr;
    // 0xFFFF stands for "not placed"; if the host leaves it so, the position is worked out below.
    uint16_t off = 0xFFFF;
    uint16_t flen = 0;
    const uint8_t* ret = host(env, d, rec, fld_no, static_cast<uint8_t*>(a1), &off, static_cast<uint16_t*>(a2), &flen,
                              static_cast<uint8_t*>(a3));
    // Field numbers go through fld_map to reach a column, so both steps are bounded before cols is
    // indexed. The host's result is still returned.
    if (fld_no >= d->n_flds || d->fld_map[fld_no] >= d->ncols)
        return ret;
    const tuple4_col_desc* col = &d->cols[d->fld_map[fld_no]];
    if (!col_is_manual(col))
        return ret;
    if (flen == 0) {
        *len = TUPLE4_MANUAL_EMPTY;
        return ret;
    }
    const uint16_t type = col->type.type;
    // Only a fixed kind with a known offset can be placed without the host: a header of 8 bytes
    // and a fix_off of 10 would give 18. The type is bounded before it indexes the flag array.
    if (off == 0xFFFF && type < NTYPE_ID_COUNT && ntype_represent_fixed_flag_arr[type] != 0 &&
        col->fix_off != TUPLE4_NO_FIX_OFF)
        off = static_cast<uint16_t>(rvi::types::nrec_header_size(d->n_flds) + col->fix_off);
    if (off == 0xFFFF)
        return ret; // placed by neither the host nor the layout
    *addr = rec + off;
    *len = flen;
    return ret;
}

int32_t tuple4_fillinfo_cyt_manual_clear(exec_env* env, rt_memobj* mo, const tuple4_tab_desc*, tuple4_fillinfo* fi)
{
    return clear_all(env, mo, fi->manual, fi->count);
}

int32_t tuple4_cyt_manual_clear(exec_env* env, rt_memobj* mo, const tuple4_tab_desc*, tuple4* tp)
{
    return clear_all(env, mo, tp->manual, tp->n);
}

// Frees the cells before the array that leads to them. The NULL left behind makes a repeated call
// harmless.
int32_t tuple4_fillinfo_cyt_manual_free(exec_env* env, rt_memobj* mo, const tuple4_tab_desc*, tuple4_fillinfo* fi)
{
    if (fi->manual == nullptr)
        return 0;
    free_all(env, mo, fi->manual, fi->count);
    mo_block_free(env, mo, fi->manual);
    fi->manual = nullptr;
    return 0;
}

int32_t tuple4_cyt_manual_free(exec_env* env, rt_memobj* mo, const tuple4_tab_desc*, tuple4* tp, int32_t keep)
{
    if (tp->manual == nullptr)
        return 0;
    free_all(env, mo, tp->manual, tp->n);
    // With keep non-zero the array stays, all entries NULL, and tuple4_cyt_manual_create then has
    // nothing to allocate.
    if (keep == 0) {
        mo_block_free(env, mo, tp->manual);
        tp->manual = nullptr;
    }
    return 0;
}

int32_t tuple4_fld_cyt_manual_free(exec_env* env, rt_memobj* mo, void*, tuple4* tp, uint16_t idx)
{
    // An index beyond the tuple, or a tuple without an array, is quietly accepted.
    if (tp->manual != nullptr && idx < tp->n) {
        dop_data_free(env, mo, tp->manual[idx], TUPLE4_MANUAL_TYPE);
        // Keeps a later tuple4_cyt_manual_free from releasing the same cell again; the array
        // itself stays.
        tp->manual[idx] = nullptr;
    }
    return 0;
}

} // extern "C"
