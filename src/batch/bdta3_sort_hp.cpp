/* The heap sort of a row list with NULL and high-marker rows (bdta3_sort_hp.h). */
#include "batch/bdta3_sort_hp.h"

#include "batch/bdta3_internal.h"
#include "containers/mo_block.h"
#include "types/dta_err.h"

using rvi::containers::mo_block_alloc;
using rvi::containers::mo_block_free;
using rvi::types::dta_push;

namespace {

constexpr uint8_t kNull = 0;
constexpr uint8_t kHigh = 2;

/* NULL below everything, the high marker above, each equal to itself;
 * any other two statuses by value. */
int32_t status_cmp(exec_env* env, dta_cmp_fn cmp, const bdta3_sort_item& a, const bdta3_sort_item& b)
{
    // NULL is tested before the high marker, so NULL against high gives 0 - 1 = -1. This branch
    // also keeps cmp away from the null value pointer the split stores for a NULL row.
    if (a.status == kNull || b.status == kNull)
        return (a.status != kNull) - (b.status != kNull);
    // Neither side is NULL here, so high against a value gives 1 - 0 = 1. Status results stay
    // within -1 to 1, so callers can read anything below -1 as a failure of cmp.
    if (a.status == kHigh || b.status == kHigh)
        return (a.status == kHigh) - (b.status == kHigh);
    return cmp(env, a.value, b.value, 0);
}

auto by_status(exec_env* env, dta_cmp_fn cmp)
{
    // env and cmp are captured by value because the lambda outlives this function's parameters.
    return [env, cmp](const bdta3_sort_item& a, const bdta3_sort_item& b) { return status_cmp(env, cmp, a, b); };
}

bool desc_order(int8_t order)
{
    return sort2_order_is_desc(static_cast<uint8_t>(order)) != 0;
}

} // namespace

extern "C" {

int32_t bdta3_heap_adjust_with_null_flag(exec_env* env, dta_cmp_fn cmp, int8_t order, bdta3_sort_item* items,
                                         int32_t start, int32_t last)
{
    return rvi::batch::heap_adjust_by(items, start, last, desc_order(order), by_status(env, cmp));
}

int32_t bdta3_heap_sort_col_with_null_flag(exec_env* env, uint32_t n, bdta3_sort_item* items, dta_cmp_fn cmp,
                                           int8_t order)
{
    return rvi::batch::heap_sort_by(items, n, desc_order(order), by_status(env, cmp));
}

bdta3_sort_item* bdta3_split_null_with_null_flag(bdta3_sort_item* items, const bdta3_coldata* data,
                                                 const uint32_t* rows, int32_t n, uint32_t* nnull)
{
    uint32_t nn = 0;
    // Going from the end fills both groups in one pass: with nn NULL rows met so far, slot i + nn
    // is the highest still free. For rows 4, 7, 9 with 7 NULL, 9 goes to slot 2, 7 to slot 0 and 4
    // to slot 0 + 1 = 1, giving 7, 4, 9.
    for (int32_t i = n - 1; i >= 0; i--) {
        const uint32_t r = rows[i];
        const uint8_t st = data->status[r];
        if (st == kNull) {
            items[nn] = {nullptr, r, kNull};
            nn++;
        } else {
            items[static_cast<uint32_t>(i) + nn] = {rvi::batch::elem_at(data, r), r, st};
        }
    }
    *nnull = nn;
    return items;
}

void* bdta3_get_data_arr_by_type(const bdta3_col* col, uint16_t type)
{
    const bool has = (type <= 3) || (type >= 5 && type <= 29) || type == 52 || type == 53;
    if (!has || col == nullptr || col->data == nullptr)
        return nullptr;
    return col->data->values;
}

int32_t bdta3_sort_next_key_for_hp(exec_env* env, rt_memobj* mo, const bdta3* batch, bdta3_sort_item* items,
                                   dta_cmp_fn cmp, uint32_t* count, uint32_t start, int32_t pass,
                                   const int8_t* orders, uint16_t n_keys, const uint16_t* key_cols,
                                   const dta_cmp_fn* cmps, uint32_t* rows)
{
    const uint32_t n = *count;
    auto sort_run = [&](uint32_t d, uint32_t end) -> int32_t {
        if (end - d < 2)
            return 0;
        uint32_t scratch = 0;
        // The deeper level reorders rows in place within this run, with the key arrays stepped on
        // by one. Its count goes to scratch because this sort drops no rows.
        int32_t rc = bdta3_sort_for_hp(env, mo, batch, end - d, rows + d, static_cast<uint16_t>(n_keys - 1),
                                       key_cols + 1, orders + 1, pass, cmps + 1, &scratch);
        return rc < 0 ? dta_push(env, rc, "bdta3_sort_next_key_for_hp") : 0;
    };
    uint32_t d = start;
    // items[d] stands for the current run, and a differing row i closes it as [d, i): sorted keys
    // 3, 3, 5, 5, 5 give [0, 2) and [2, 5). NULL rows equal each other, as do high rows, so they
    // form runs too and are ordered by the later keys.
    for (uint32_t i = start + 1; i < n; i++) {
        int32_t r = status_cmp(env, cmp, items[d], items[i]);
        if (r < -1)
            return dta_push(env, r, "bdta3_sort_next_key_for_hp");
        if (r == 0)
            continue;
        int32_t rc = sort_run(d, i);
        if (rc < 0)
            return rc;
        d = i;
    }
    return d < n ? sort_run(d, n) : 0;
}

int32_t bdta3_sort_for_hp(exec_env* env, rt_memobj* mo, const bdta3* batch, uint32_t n, uint32_t* rows,
                          uint16_t n_keys, const uint16_t* key_cols, const int8_t* orders, int32_t pass,
                          const dta_cmp_fn* cmps, uint32_t* out_count)
{
    *out_count = n;
    if (n_keys == 0 || n == 0)
        return 0;
    const dta_cmp_fn cmp = cmps[0];
    auto* items = static_cast<bdta3_sort_item*>(
        mo_block_alloc(env, mo, static_cast<uint64_t>(n) * sizeof(bdta3_sort_item), __FILE__, __LINE__));
    if (items == nullptr)
        return DTA_EC_OUT_OF_MEMORY;
    const uint16_t col = key_cols[0];
    if (col >= batch->n_cols || batch->cols[col].data == nullptr) {
        rvi::batch::internal_error("bdta3_sort_for_hp", __LINE__);
        mo_block_free(env, mo, items);
        return dta_push(env, DTA_EC_INTERNAL, "bdta3_sort_for_hp");
    }
    uint32_t nnull = 0;
    bdta3_split_null_with_null_flag(items, batch->cols[col].data, rows, static_cast<int32_t>(n), &nnull);
    // NULL rows take part in the sort, so their place at the front after the split is not final: a
    // descending key puts them at the end.
    int32_t rc = bdta3_heap_sort_col_with_null_flag(env, n, items, cmp, orders[0]);
    if (rc < 0) {
        // A comparator failed: the row list is left as it was.
        mo_block_free(env, mo, items);
        return dta_push(env, rc, "bdta3_sort_for_hp");
    }
    // Rows must be written back before the next key runs, because deeper levels read and reorder
    // their run there. items stays as it is, which is enough to find the runs, since values within
    // a run are equal.
    for (uint32_t i = 0; i < n; i++)
        rows[i] = items[i].row;
    if (n_keys > 1 && n >= 2) {
        uint32_t count = n;
        rc = bdta3_sort_next_key_for_hp(env, mo, batch, items, cmp, &count, 0, pass, orders, n_keys, key_cols, cmps,
                                        rows);
    }
    mo_block_free(env, mo, items);
    return rc < 0 ? dta_push(env, rc, "bdta3_sort_for_hp") : 0;
}

} // extern "C"
