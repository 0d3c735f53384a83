// Runs of equal keys: the walkers that give every run of two or more equal
// values of the current key to a new level of the driver with the remaining
// keys, and close the gaps that distinct leaves (see bdta3_sort.h).
#include <cstring>

#include "batch/bdta3_sort.h"
#include "batch/bdta3_sort_util.h"
#include "errlog/elog.h"
#include "errlog/errstk.h"

using rvi::batch::sortutil::bit_at;
using rvi::batch::sortutil::differ;
using rvi::batch::sortutil::move_behind;
using rvi::batch::sortutil::next_of;

namespace {

// The arguments a run's level gets.
struct Next {
    exec_env* env;
    rt_memobj* mo;
    bdta3* b;
    int32_t mode;
    int8_t* orders;
    int8_t* nulls_last; /* null: the NULLs-first driver */
    uint16_t* key_flags;
    int32_t all_null_before;
    int32_t some_null_before;
    uint16_t n_keys;
    uint16_t* key_cols;
    dta_cmp_fn* cmps;
    int32_t options;

    // Sorts len rows at rows by the remaining keys; *sub: rows kept.
    int32_t run(uint32_t* rows, uint32_t len, uint32_t* sub) const
    {
        if (nulls_last == nullptr)
            return bdta3_sort_low(env, mo, b, len, rows, all_null_before, some_null_before, n_keys - 1,
                                  key_cols + 1, orders + 1, next_of(key_flags), mode, next_of(cmps), sub,
                                  options);
        return bdta3_sort_low_nullex(env, mo, b, len, rows, all_null_before, some_null_before, n_keys - 1,
                                     key_cols + 1, orders + 1, nulls_last + 1, next_of(key_flags), mode,
                                     next_of(cmps), sub);
    }
};

// Comparator walk over the non-NULL part [s0, f0) of the range [0, count).
// Removed rows go behind the whole range; with move_tail the removed rows
// of the last run are then put behind the NULL group too.
int32_t walk_cmp(const Next& nx, bdta3_sort_item* items, dta_cmp_fn cmp, uint16_t flag, uint32_t* count_io,
                 uint32_t s0, uint32_t f0, bool move_tail, uint32_t* rows, const char* name,
                 bool by_cell_move)
{
    exec_env* env = nx.env;
    uint32_t count = *count_io;
    uint32_t d = s0;
    while (d + 1 < f0) {
        uint32_t f = d + 1;
        while (f < f0) {
            const int32_t c = differ(env, cmp, items[f], items[d], flag);
            if (c < 0) {
                zverr_stk_push(env, c, name);
                return c;
            }
            if (c != 0)
                break;
            f++;
        }
        if (f == f0)
            break;
        if (f == d + 1) {
            d = f;
            continue;
        }
        uint32_t sub = 0;
        int32_t rc = nx.run(rows + d, f - d, &sub);
        if (rc < 0) {
            zverr_stk_push(env, rc, name);
            return rc;
        }
        const uint32_t r = f - d - sub;
        if (r > 0) {
            if (by_cell_move) {
                rc = bdta3_cell_move(env, nx.mo, count, items, rows, f, d + sub);
                if (rc < 0) {
                    zverr_stk_push(env, rc, name);
                    return rc;
                }
            } else {
                if (!move_behind(env, nx.mo, count, items, rows, f, d + sub)) {
                    zverr_stk_push(env, -503, name);
                    return -503;
                }
            }
            count -= r;
            f0 -= r;
            f -= r;
        }
        d = f;
    }
    if (d + 1 < f0) {
        uint32_t sub = 0;
        int32_t rc = nx.run(rows + d, f0 - d, &sub);
        if (rc < 0) {
            zverr_stk_push(env, rc, name);
            return rc;
        }
        const uint32_t r = f0 - d - sub;
        if (r > 0 && move_tail) {
            rc = bdta3_cell_move(env, nx.mo, count, items, rows, f0, f0 - r);
            if (rc < 0) {
                zverr_stk_push(env, rc, name);
                return rc;
            }
        }
        count -= r;
    }
    *count_io = count;
    return 0;
}

// Bitmap walk over the non-NULL part [s0, f0) of [0, count).  Removed rows
// are overwritten by what follows the run; with move_tail the NULL group
// (nnull rows after the non-NULL part) follows the last run's kept rows.
int32_t walk_bits(const Next& nx, const uint8_t* bits, uint32_t* count_io, uint32_t s0, uint32_t f0,
                  uint32_t nnull, bool move_tail, uint32_t* rows, const char* inner_name,
                  const char* last_name)
{
    exec_env* env = nx.env;
    uint32_t count = *count_io;
    uint32_t d = s0, i = s0 + 1, s = 0;
    while (i < f0) {
        if (bit_at(bits, i - s0 + s)) {
            i++;
            continue;
        }
        if (i == d + 1) {
            d = i++;
            continue;
        }
        uint32_t sub = 0;
        const int32_t rc = nx.run(rows + d, i - d, &sub);
        if (rc < 0) {
            elog_try_report_zverr(rc, inner_name, __LINE__);
            return rc;
        }
        const uint32_t r = i - d - sub;
        if (r > 0) {
            memmove(rows + d + sub, rows + i, sizeof(uint32_t) * (count - i));
            count -= r;
            f0 -= r;
            s += r;
            d = i - r;
        } else {
            d = i;
        }
        i = d + 1;
    }
    if (f0 - d > 1) {
        uint32_t sub = 0;
        const int32_t rc = nx.run(rows + d, f0 - d, &sub);
        if (rc < 0) {
            if (last_name != nullptr)
                zverr_stk_push(env, rc, last_name);
            else
                elog_try_report_zverr(rc, inner_name, __LINE__);
            return rc;
        }
        const uint32_t r = f0 - d - sub;
        if (r > 0 && move_tail)
            memmove(rows + f0 - r, rows + f0, sizeof(uint32_t) * nnull);
        count -= r;
    }
    *count_io = count;
    return 0;
}

} // namespace

extern "C" {

int32_t bdta3_sort_next_key(exec_env* env, rt_memobj* mo, bdta3* b, bdta3_sort_item* items, dta_cmp_fn cmp,
                            uint32_t* count, uint32_t nnull, int32_t mode, int8_t* orders,
                            uint16_t* key_flags, int32_t all_null_before, int32_t some_null_before,
                            uint16_t n_keys, uint16_t* key_cols, dta_cmp_fn* cmps, uint32_t* rows,
                            int32_t options)
{
    const Next nx{
        env,    mo,       b,    mode,   orders, nullptr, key_flags, all_null_before, some_null_before,
        n_keys, key_cols, cmps, options};
    const uint16_t flag = key_flags != nullptr ? key_flags[0] : 0;
    return walk_cmp(nx, items, cmp, flag, count, nnull, *count, false, rows, "bdta3_sort_next_key", false);
}

int32_t bdta3_sort_next_key_with_same_flag(exec_env* env, rt_memobj* mo, bdta3* b, bdta3_sort_item*,
                                           dta_cmp_fn, uint32_t* count, uint32_t nnull, int32_t mode,
                                           int8_t* orders, uint16_t* key_flags, int32_t all_null_before,
                                           int32_t some_null_before, uint16_t n_keys, uint16_t* key_cols,
                                           dta_cmp_fn* cmps, uint32_t* rows, const uint8_t* bits,
                                           int32_t options)
{
    const Next nx{
        env,    mo,       b,    mode,   orders, nullptr, key_flags, all_null_before, some_null_before,
        n_keys, key_cols, cmps, options};
    return walk_bits(nx, bits, count, nnull, *count, 0, false, rows, "bdta3_sort_next_key_with_same_flag",
                     "bdta3_sort_next_key_with_same_flag");
}

int32_t bdta3_sort_next_key_nullex(exec_env* env, rt_memobj* mo, bdta3* b, bdta3_sort_item* items,
                                   dta_cmp_fn cmp, uint32_t* count, uint32_t nnull, int32_t mode,
                                   int8_t* orders, int8_t* nulls_last, uint16_t* key_flags,
                                   int32_t all_null_before, int32_t some_null_before, uint16_t n_keys,
                                   uint16_t* key_cols, dta_cmp_fn* cmps, uint32_t* rows)
{
    const Next nx{
        env,    mo,       b,    mode, orders, nulls_last, key_flags, all_null_before, some_null_before,
        n_keys, key_cols, cmps, 0};
    const uint16_t flag = key_flags != nullptr ? key_flags[0] : 0;
    const bool last = nulls_last[0] != 0;
    const uint32_t s0 = last ? 0 : nnull;
    const uint32_t f0 = last ? *count - nnull : *count;
    return walk_cmp(nx, items, cmp, flag, count, s0, f0, last, rows, "bdta3_sort_next_key_nullex", true);
}

int32_t bdta3_sort_next_key_nullex_with_same_flag(exec_env* env, rt_memobj* mo, bdta3* b, bdta3_sort_item*,
                                                  dta_cmp_fn, uint32_t* count, uint32_t nnull, int32_t mode,
                                                  int8_t* orders, int8_t* nulls_last, uint16_t* key_flags,
                                                  int32_t all_null_before, int32_t some_null_before,
                                                  uint16_t n_keys, uint16_t* key_cols, dta_cmp_fn* cmps,
                                                  uint32_t* rows, const uint8_t* bits)
{
    const Next nx{
        env,    mo,       b,    mode, orders, nulls_last, key_flags, all_null_before, some_null_before,
        n_keys, key_cols, cmps, 0};
    const bool last = nulls_last[0] != 0;
    const uint32_t s0 = last ? 0 : nnull;
    const uint32_t f0 = last ? *count - nnull : *count;
    return walk_bits(nx, bits, count, s0, f0, last ? nnull : 0, last, rows,
                     "bdta3_sort_next_key_nullex_with_same_flag", nullptr);
}

} // extern "C"
