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
using rvi::batch::sortutil::Gathered;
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

// Moves c items and rows from position from down to to (to <= from).
void move_down(bdta3_sort_item* items, uint32_t* rows, uint32_t from, uint32_t to, uint32_t c)
{
    if (c == 0 || from == to)
        return;
    memmove(items + to, items + from, sizeof(bdta3_sort_item) * c);
    memmove(rows + to, rows + from, sizeof(uint32_t) * c);
}

// Comparator walk over the non-NULL part [s0, f0) of the range [0, count)
// (the NULL group, when NULLs are last, is [f0, count)).  The result is the
// layout of moving each run's removed rows behind the whole range as the
// next run is met (with move_tail the last run's too): the kept rows, the
// NULL group, then the removed rows from the last run's to the first's.
// It is built in one pass: kept rows move down as they come, removed ones
// are gathered aside.  Items move with their rows position by position.
int32_t walk_cmp(const Next& nx, bdta3_sort_item* items, dta_cmp_fn cmp, uint16_t flag, uint32_t* count_io,
                 uint32_t s0, uint32_t f0, bool move_tail, uint32_t* rows, const char* name,
                 bool by_cell_move)
{
    exec_env* env = nx.env;
    const uint32_t count = *count_io;
    Gathered g{env, nx.mo};
    auto no_room = [&]() {
        if (by_cell_move)
            zverr_stk_push(env, -503, "bdta3_cell_move");
        zverr_stk_push(env, -503, name);
        return -503;
    };
    uint32_t dst = s0, removed = 0;
    uint32_t last_from = 0, last_n = 0; // the last run's removed rows, left in place
    uint32_t d = s0;
    while (d < f0) {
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
        uint32_t sub = f - d;
        if (f - d >= 2) {
            const int32_t rc = nx.run(rows + d, f - d, &sub);
            if (rc < 0) {
                zverr_stk_push(env, rc, name);
                return rc;
            }
        }
        const uint32_t r = f - d - sub;
        move_down(items, rows, d, dst, sub);
        dst += sub;
        if (r > 0) {
            removed += r;
            if (f < f0) {
                if (!g.add(items, rows, d + sub, r, f0 - (d + sub)))
                    return no_room();
            } else if (move_tail && count > f0) {
                // The last run's, behind the NULL group as well.
                if (!g.add(items, rows, d + sub, r, r))
                    return no_room();
            } else {
                last_from = d + sub;
                last_n = r;
            }
        }
        d = f;
    }
    // The last run's removed rows stay at the end of the non-NULL part, then
    // come the NULL group (when last) and the gathered runs.
    move_down(items, rows, last_from, dst, last_n);
    move_down(items, rows, f0, dst + last_n, count - f0);
    g.put_back(items, rows, dst + last_n + (count - f0));
    *count_io = count - removed;
    return 0;
}

// Bitmap walk over the non-NULL part [s0, f0) of [0, count): the kept rows
// of each run move down behind the ones before (the removed ones are
// overwritten), and with move_tail the NULL group (nnull rows after the
// non-NULL part) follows them.  A run is a row whose bit (its position
// counted from s0) is clear and the rows after it whose bits are set.
int32_t walk_bits(const Next& nx, const uint8_t* bits, uint32_t* count_io, uint32_t s0, uint32_t f0,
                  uint32_t nnull, bool move_tail, uint32_t* rows, const char* inner_name,
                  const char* last_name)
{
    exec_env* env = nx.env;
    uint32_t dst = s0, removed = 0;
    uint32_t d = s0;
    while (d < f0) {
        uint32_t i = d + 1;
        while (i < f0 && bit_at(bits, i - s0))
            i++;
        uint32_t sub = i - d;
        if (i - d >= 2) {
            const int32_t rc = nx.run(rows + d, i - d, &sub);
            if (rc < 0) {
                if (i < f0 || last_name == nullptr)
                    elog_try_report_zverr(rc, inner_name, __LINE__);
                else
                    zverr_stk_push(env, rc, last_name);
                return rc;
            }
        }
        if (dst != d)
            memmove(rows + dst, rows + d, sizeof(uint32_t) * sub);
        dst += sub;
        removed += i - d - sub;
        d = i;
    }
    if (move_tail && dst != f0)
        memmove(rows + dst, rows + f0, sizeof(uint32_t) * nnull);
    *count_io -= removed;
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
