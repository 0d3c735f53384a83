// The batch sort driver: one level per key, NULL split, one-column sort
// (bucket, count or heap), then the NULL group and the runs of equal values
// by the remaining keys, and on the last key the uniqueness check or the
// distinct step (see bdta3_sort.h).
#include "batch/bdta3_sort.h"

#include <atomic>
#include <cstring>

#include "batch/bdta3_internal.h"
#include "batch/bdta3_sort_fast.h"
#include "batch/bdta3_sort_util.h"
#include "batch/mem_quota.h"
#include "containers/mo_block.h"
#include "errlog/elog.h"
#include "errlog/errstk.h"
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "types/ntype.h"

using rvi::batch::sortutil::kSrc;
using rvi::batch::sortutil::move_behind;
using rvi::batch::sortutil::next_of;
using rvi::containers::mo_block_alloc;
using rvi::containers::mo_block_free;

namespace {

// Process-wide hook. While it is null, bdta3_sess_of_env answers null and the sort runs without
// session settings.
std::atomic<bdta3_sess_lookup_fn> g_sess_lookup{nullptr};

// -543 with the log line when the current key column is outside the batch
// or has no data; 0 otherwise.  Each level checks its own key, so a later
// key is looked at only when some rows reach its level.
int32_t check_key(const bdta3* b, uint16_t key_col, const char* name, int32_t line)
{
    // The bound is tested before cols is indexed, so a key column of n_cols or more is refused
    // without reading past the array.
    if (b == nullptr || key_col >= b->n_cols || b->cols[key_col].data == nullptr) {
        rvi::batch::internal_error(name, line);
        return -543;
    }
    return 0;
}

// The quota a fixed-width bucket sort of `seen` rows reserved for its bitmap.
double bits_mib(uint32_t seen)
{
    // Bytes round up to cover the last bits, then whole MiB round down: 8,388,608 rows give 1,
    // while 8,388,600 rows need 1,048,575 bytes and give 0.
    return static_cast<double>(((static_cast<uint64_t>(seen) + 7) / 8) >> 20);
}

// Owns one level's item array and the bitmap taken over from the bucket sort, so each return path
// of sort_level releases both. Recursive calls run while it is alive, so an outer level's memory
// stays held until the deeper levels finish.
struct Level {
    exec_env* env;
    rt_memobj* mo;
    bdta3_sort_item* items = nullptr;
    uint8_t* bits = nullptr;
    uint32_t bits_seen = 0;

    ~Level()
    {
        // Quota goes back only together with a bitmap. Its size is recomputed from bits_seen,
        // which must therefore be the row count handed to the bucket sort.
        if (bits != nullptr) {
            mo_block_free(env, mo, bits);
            sort_free_global_sort_buf(bits_mib(bits_seen));
        }
        mo_block_free(env, mo, items);
    }
};

// Step 7 of NULLs first: keeps the first NULL item and puts the others
// after the m values.  false when the scratch block cannot be had.
bool keep_one_null(exec_env* env, rt_memobj* mo, bdta3_sort_item* items, uint32_t nnull, uint32_t m)
{
    // With no values behind the group, the first NULL is already in front and the others already
    // follow it.
    if (m == 0)
        return true;
    // The caller comes here only with nnull above 1, so c is at least 1. The block is taken before
    // anything moves, so a failure leaves the items as they were.
    const uint32_t c = nnull - 1;
    auto* tmp =
        static_cast<bdta3_sort_item*>(mo_block_alloc(env, mo, sizeof(bdta3_sort_item) * c, kSrc, __LINE__));
    if (tmp == nullptr)
        return false;
    memcpy(tmp, items + 1, sizeof(bdta3_sort_item) * c);
    // With nnull 3 and m 2, N0 N1 N2 a b becomes N0 a b N1 N2. Source and target overlap when m
    // exceeds c, hence memmove.
    memmove(items + 1, items + nnull, sizeof(bdta3_sort_item) * m);
    memcpy(items + 1 + m, tmp, sizeof(bdta3_sort_item) * c);
    mo_block_free(env, mo, tmp);
    return true;
}

} // namespace

namespace rvi::batch::sortutil {

int32_t compat_mode_of(exec_env* env)
{
    // A session's own setting wins over the parameter table, which is read only when no session is
    // found.
    const bdta3_host_sess* s = bdta3_sess_of_env(env);
    return s != nullptr ? s->compat_mode : ini_get_value(nullptr, INI_P_COMPATIBLE_MODE);
}

int32_t sort_flag_of(exec_env* env)
{
    const bdta3_host_sess* s = bdta3_sess_of_env(env);
    return s != nullptr ? s->sort_flag : ini_get_value(nullptr, INI_P_SORT_FLAG);
}

} // namespace rvi::batch::sortutil

extern "C" {

bdta3_sess_lookup_fn bdta3_set_sess_lookup(bdta3_sess_lookup_fn fn)
{
    // Swapping in one atomic step lets the installer keep the previous lookup and put it back
    // later.
    return g_sess_lookup.exchange(fn);
}

bdta3_host_sess* bdta3_sess_of_env(exec_env* env)
{
    // Loaded once into a local, so a lookup replaced by another thread cannot turn null between
    // the test and the call.
    const bdta3_sess_lookup_fn fn = g_sess_lookup.load(std::memory_order_acquire);
    return fn != nullptr && env != nullptr ? fn(env) : nullptr;
}

// Keeps the key_col and order pointers without copying the arrays, so both must outlive args.
// Fields not assigned here keep their old content; sort_level clears the struct first for that
// reason.
int32_t bdta3_sort_args_init(bdta3_sort_args* args, bdta3* b, const uint16_t* key_col, uint64_t word,
                             dta_cmp_fn cmp, const int8_t* order, uint16_t key_flags, uint16_t n_keys)
{
    args->bdta = b;
    args->key_col = key_col;
    args->unused = word;
    args->cmp_fn = cmp;
    args->order = order;
    args->key_flags = key_flags;
    args->n_keys = n_keys;
    return 0;
}

int32_t bdta3_sort_need_bucket(const bdta3* b, const uint16_t* key_cols, uint32_t, uint16_t key_flag)
{
    // Only the first key column decides; the row count parameter is ignored. Missing input or a
    // column out of range answers 0, which sends the caller to the other sorts.
    if (b == nullptr || key_cols == nullptr || key_cols[0] >= b->n_cols)
        return 0;
    switch (b->types[key_cols[0]]) {
    case 5:
    case 6:
    case 7:
    case 8:
    case 10:
    case 11:
    case 16:
        return 1;
    case 0:
    case 1:
    case 2:
        // For these three types the 0x200 flag makes the answer depend on the global charset:
        // charset 0 refuses the bucket sort, any other value allows it.
        if ((key_flag & 0x200) != 0)
            return ini_get_value(nullptr, INI_P_GLOBAL_CHARSET) != 0 ? 1 : 0;
        return 1;
    default:
        return 0;
    }
}

} // extern "C"

namespace {

// One level of either driver; nulls_last null for the NULLs-first driver.
int32_t sort_level(exec_env* env, rt_memobj* mo, bdta3* b, uint32_t n, uint32_t* rows, int32_t all_nb,
                   int32_t some_nb, uint16_t n_keys, uint16_t* key_cols, int8_t* orders, int8_t* nulls_last,
                   uint16_t* key_flags, int32_t mode, dta_cmp_fn* cmps, uint32_t* out_count, int32_t options,
                   const char* name)
{
    *out_count = n;
    // out_count already holds n, so a level without keys reports all rows as kept and leaves their
    // order alone.
    if (n_keys == 0)
        return 0;
    // The mere presence of the nulls_last array selects the driver, while its first entry places
    // the NULLs of this key alone. One sort can therefore mix both placements across its keys.
    const bool nullex = nulls_last != nullptr;
    const bool nl = nullex && nulls_last[0] != 0;
    if (check_key(b, key_cols[0], name, __LINE__) < 0) {
        if (nullex)
            zverr_stk_push(env, -543, name);
        return -543;
    }
    const uint16_t col_no = key_cols[0];
    const uint16_t type = b->types[col_no];
    bdta3_col* col = &b->cols[col_no];
    // A caller's comparator takes precedence. Otherwise the second search function is used only by
    // the NULLs-first driver in modes other than 0.
    const dta_cmp_fn cmp = cmps != nullptr         ? cmps[0]
                           : (nullex || mode == 0) ? sort2_simple_fun_search(type)
                                                   : sort2_simple_fun_search_2(type);
    const uint16_t flag = key_flags != nullptr ? key_flags[0] : 0;

    bdta3_host_sess* sess = bdta3_sess_of_env(env);
    int32_t split_empty = 0;
    // Empty strings are split off only for character columns of a session in mode 3. The register
    // step runs before the test for n being 0, so an empty row list still reaches it.
    if (sess != nullptr) {
        split_empty = sess->empty_str_mode == 3 && ntype_is_charactor(type) != 0 ? 1 : 0;
        const int32_t rc = bdta3_calc_stat_hll_register(sess, col, b, type);
        if (rc < 0) {
            elog_try_report_zverr(rc, name, __LINE__);
            return rc;
        }
    }
    if (n == 0)
        return 0;

    Level lv{env, mo};
    lv.items =
        static_cast<bdta3_sort_item*>(mo_block_alloc(env, mo, sizeof(bdta3_sort_item) * n, kSrc, __LINE__));
    if (lv.items == nullptr)
        return -503;
    bdta3_sort_item* items = lv.items;
    uint32_t nnull = 0, nzero = 0;
    if (nl)
        bdta3_split_null_null_last(items, col->data, rows, n, &nnull, &nzero, split_empty);
    else
        bdta3_split_null(items, col, rows, static_cast<int32_t>(n), &nnull, &nzero, split_empty,
                         nullex ? 0 : (options & 1));
    // At this point m still includes the nzero empty strings; they are taken out only after the
    // distinct step below.
    uint32_t m = n - nnull;
    uint32_t count = n;

    // Distinct on the last key keeps a single NULL. With NULLs last the surplus already sits at
    // the tail, so cutting count is enough; with NULLs first it must be moved behind the values.
    if (mode == 2 && n_keys == 1 && nnull > 1) {
        if (!nl && !keep_one_null(env, mo, items, nnull, m))
            return -503;
        count = m + 1;
        nnull = 1;
    }
    // Empty strings equal one another, so they join the NULL group and skip the sort. For 10 rows
    // with 3 NULLs and 2 empties, NULLs first, mode 2 and one key: m is 7 and count 8, then nnull
    // becomes 3 and m 5, so the sorted values take slots 3 to 7 and the spare NULLs 8 and 9.
    nnull += nzero;
    m -= nzero;

    // The one-column sort of the m values (NULLs first: after the group).
    const uint32_t vpos = nl ? 0 : nnull;
    bool bucket_done = false;
    if (m > 0) {
        // Bit 2 of options lets the plain driver use the bucket sort even without a session; the
        // other driver depends on the session's flag alone.
        const bool allowed = nullex ? (sess != nullptr && (sess->sort_flag & 4) != 0)
                                    : ((options & 2) != 0 || (sess != nullptr && (sess->sort_flag & 4) != 0));
        if (allowed && bdta3_sort_need_bucket(b, key_cols, m, flag) != 0) {
            bdta3_sort_args args;
            // dup_bits is read after the sort but not set by the init call, so it has to start out
            // null.
            memset(&args, 0, sizeof args);
            bdta3_sort_args_init(&args, b, key_cols, 0, cmp, orders, flag, n_keys);
            // The bucket sort gets its own slice of rows to fill, so a success needs no copy back
            // for the values. Any result other than 0 falls through to sort_run.
            if (bdta3_bucket_sort_col(env, mo, &args, m, items + vpos, mode, rows + vpos) == 0) {
                bucket_done = true;
                // Ownership passes to lv at once, so later error returns release the bitmap. The
                // count is recorded here because m grows again below.
                lv.bits = args.dup_bits;
                lv.bits_seen = m;
                // The rows outside the sorted values keep their items' order.
                for (uint32_t i = 0; i < n; i++)
                    if (i < vpos || i >= vpos + m)
                        rows[i] = items[i].row;
            }
        }
        if (!bucket_done)
            rvi::batch::fastsort::sort_run(env, mo, type, m, items + vpos, cmp, orders[0], flag);
    }
    if (!bucket_done)
        for (uint32_t i = 0; i < n; i++)
            rows[i] = items[i].row;

    *out_count = count;
    // The empties count as values again, so the steps below treat them as a run of equal values
    // and nnull means true NULLs only.
    nnull -= nzero;
    m += nzero;
    int32_t rc = 0;
    if (n_keys == 1) {
        // Fewer than two values cannot clash, so only the NULLs are left to check. Two of them
        // break uniqueness unless the compatibility mode is 4 or 7, or all_nb is 1, meaning that
        // every earlier key was NULL as well.
        if (m < 2) {
            const int32_t cm = rvi::batch::sortutil::compat_mode_of(env);
            if (mode == 1 && nnull >= 2 && cm != 4 && cm != 7 && all_nb != 1) {
                zverr_stk_push(env, -6612, name);
                return -6612;
            }
            return 0;
        }
        // With a bitmap the last-key step gets neither items nor comparator and relies on the
        // bits; without one it compares neighbouring values itself.
        if (nl)
            rc = lv.bits != nullptr
                     ? bdta3_last_col_distinct_process_null_last_with_same_flag(
                           env, mo, rows, count, nnull, m, mode, out_count, some_nb, lv.bits)
                     : bdta3_last_col_distinct_process_null_last(env, mo, rows, count, nnull, m, items, cmp,
                                                                 mode, out_count, some_nb, flag);
        else
            rc = lv.bits != nullptr ? bdta3_last_col_distinct_process_with_same_flag(
                                          env, mo, rows, count, nnull, m, mode, out_count, some_nb, lv.bits)
                                    : bdta3_last_col_distinct_process(env, mo, rows, count, nnull, m, items,
                                                                      cmp, mode, out_count, some_nb, flag);
        if (rc < 0)
            zverr_stk_push(env, rc, name);
        return rc;
    }

    // The NULL group by the remaining keys.
    if (nnull >= 2) {
        // Every row here is NULL in this key, so some_nb becomes 1 while all_nb is passed on
        // unchanged. The key arrays advance by one for the recursion.
        uint32_t sub = 0;
        uint32_t* grp = nl ? rows + m : rows;
        rc = nullex ? bdta3_sort_low_nullex(env, mo, b, nnull, grp, all_nb, 1, n_keys - 1, key_cols + 1,
                                            orders + 1, nulls_last + 1, next_of(key_flags), mode,
                                            next_of(cmps), &sub)
                    : bdta3_sort_low(env, mo, b, nnull, grp, all_nb, 1, n_keys - 1, key_cols + 1, orders + 1,
                                     next_of(key_flags), mode, next_of(cmps), &sub, options);
        if (rc < 0) {
            zverr_stk_push(env, rc, name);
            return rc;
        }
        // The recursion dropped rows. With nnull 4, m 3 and sub 2, count becomes 5. With NULLs
        // first the two dropped rows lie between the kept NULLs and the values, so they are moved
        // behind; with NULLs last they are already at the end.
        if (sub < nnull) {
            if (!nl && !move_behind(env, mo, nnull + m, items, rows, nnull, sub))
                return -503;
            nnull = sub;
            count = sub + m;
        }
    }
    // The runs of the values.
    if (m >= 2) {
        // Unlike the recursion above, the walkers get the full key arrays and n_keys. They take
        // all_null_before as 0, since this key holds a value, and may lower count through the
        // pointer.
        if (nullex)
            rc = lv.bits != nullptr
                     ? bdta3_sort_next_key_nullex_with_same_flag(env, mo, b, items, cmp, &count, nnull, mode,
                                                                 orders, nulls_last, key_flags, 0, some_nb,
                                                                 n_keys, key_cols, cmps, rows, lv.bits)
                     : bdta3_sort_next_key_nullex(env, mo, b, items, cmp, &count, nnull, mode, orders,
                                                  nulls_last, key_flags, 0, some_nb, n_keys, key_cols, cmps,
                                                  rows);
        else
            rc = lv.bits != nullptr
                     ? bdta3_sort_next_key_with_same_flag(env, mo, b, items, cmp, &count, nnull, mode, orders,
                                                          key_flags, 0, some_nb, n_keys, key_cols, cmps, rows,
                                                          lv.bits, options)
                     : bdta3_sort_next_key(env, mo, b, items, cmp, &count, nnull, mode, orders, key_flags, 0,
                                           some_nb, n_keys, key_cols, cmps, rows, options);
    }
    *out_count = count;
    if (rc < 0)
        zverr_stk_push(env, rc, name);
    return rc;
}

} // namespace

extern "C" {

int32_t bdta3_sort_low(exec_env* env, rt_memobj* mo, bdta3* b, uint32_t n, uint32_t* rows,
                       int32_t all_null_before, int32_t some_null_before, uint16_t n_keys, uint16_t* key_cols,
                       int8_t* orders, uint16_t* key_flags, int32_t mode, dta_cmp_fn* cmps,
                       uint32_t* out_count, int32_t options)
{
    return sort_level(env, mo, b, n, rows, all_null_before, some_null_before, n_keys, key_cols, orders,
                      nullptr, key_flags, mode, cmps, out_count, options, "bdta3_sort_low");
}

int32_t bdta3_sort_low_nullex(exec_env* env, rt_memobj* mo, bdta3* b, uint32_t n, uint32_t* rows,
                              int32_t all_null_before, int32_t some_null_before, uint16_t n_keys,
                              uint16_t* key_cols, int8_t* orders, int8_t* nulls_last, uint16_t* key_flags,
                              int32_t mode, dta_cmp_fn* cmps, uint32_t* out_count)
{
    // The array is required as soon as there is a key; a null here would otherwise select the
    // NULLs-first driver in sort_level.
    if (nulls_last == nullptr && n_keys > 0) {
        *out_count = n;
        rvi::batch::internal_error("bdta3_sort_low_nullex", __LINE__);
        zverr_stk_push(env, -543, "bdta3_sort_low_nullex");
        return -543;
    }
    return sort_level(env, mo, b, n, rows, all_null_before, some_null_before, n_keys, key_cols, orders,
                      nulls_last, key_flags, mode, cmps, out_count, 0, "bdta3_sort_low_nullex");
}

int32_t bdta3_sort(exec_env* env, rt_memobj* mo, bdta3* b, uint32_t n, uint32_t* rows, uint16_t n_keys,
                   uint16_t* key_cols, int8_t* orders, int8_t* nulls_last, uint16_t* key_flags, int32_t mode,
                   dta_cmp_fn* cmps, uint32_t* out_count, int32_t two_tail_keys)
{
    // Starts with all_nb 1 and some_nb 0: before the first key no earlier key has held a value or
    // a NULL.
    auto pass = [&](uint16_t keys, int32_t md, uint32_t cnt) {
        return nulls_last != nullptr
                   ? bdta3_sort_low_nullex(env, mo, b, cnt, rows, 1, 0, keys, key_cols, orders, nulls_last,
                                           key_flags, md, cmps, out_count)
                   : bdta3_sort_low(env, mo, b, cnt, rows, 1, 0, keys, key_cols, orders, key_flags, md, cmps,
                                    out_count, 0);
    };
    *out_count = n;
    if (n_keys == 0)
        return 0;
    // Mode 1 takes two passes. With 3 keys and two_tail_keys 1, the first checks uniqueness on key
    // 1 alone and the second orders the rows by all 3 keys in mode 0, without a check.
    if (mode != 1)
        return pass(n_keys, mode, n);
    // The check runs on all keys but the tail; without a leading key it
    // would check nothing.
    const uint16_t tail = two_tail_keys == 1 ? 2 : 1;
    if (n_keys <= tail) {
        rvi::batch::internal_error("bdta3_sort", __LINE__);
        zverr_stk_push(env, -543, "bdta3_sort");
        return -543;
    }
    const int32_t rc = pass(static_cast<uint16_t>(n_keys - tail), 1, n);
    if (rc < 0) {
        zverr_stk_push(env, rc, "bdta3_sort");
        return rc;
    }
    return pass(n_keys, 0, *out_count);
}

int32_t bdta3_sort_for_fins(exec_env* env, rt_memobj* mo, bdta3* b, uint32_t n, uint32_t* rows,
                            uint16_t n_keys, uint16_t* key_cols, int8_t* orders, uint32_t* out_count)
{
    // Bit 1 asks the NULL split for the row map and bit 2 allows the bucket sort. Since
    // sort_flag_of falls back to the parameter, the bucket sort can be allowed here without a
    // session.
    const int32_t options = (rvi::batch::sortutil::sort_flag_of(env) & 4) != 0 ? 3 : 1;
    return bdta3_sort_low(env, mo, b, n, rows, 1, 0, n_keys, key_cols, orders, nullptr, 0, nullptr, out_count,
                          options);
}

} // extern "C"
