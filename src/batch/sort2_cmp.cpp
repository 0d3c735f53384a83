/* Raw-value comparators, equality tests and their tables, row comparisons
 * and binary searches of the batch sorts (sort2_cmp.h).
 *
 * Each equality test is its comparator's answer 0, not a byte comparison:
 * the sorts group rows with the comparator and the group and distinct code
 * with the equality test, and the two must agree, or +0, -0, +0 (or one
 * instant in two zones) would sort together yet make three groups. */
#include "batch/sort2_cmp.h"

#include <cstring>

#include "batch/bdta3_str.h"
#include "calc/date_cmp.h"
#include "calc/dec_arith.h"
#include "calc/interval_value.h"
#include "calc/rowid.h"
#include "errlog/errstk.h"
#include "types/dta_var.h"
#include "types/nstr.h"

namespace {

// Copies the value out of the column bytes instead of dereferencing a cast pointer, so an element
// needs no particular alignment and no strict-aliasing rule is broken.
template <typename T> T load(const void* p)
{
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

// Two comparisons instead of a subtraction, which could overflow: for INT32_MIN and 1 this gives 0
// - 1 = -1, where x - y has no int32 result. The answer stays within -1 to 1, which matters
// because callers read anything below -1 as a failure code.
template <typename T> int32_t three_way(T x, T y)
{
    return (x > y) - (x < y);
}

/* NaN after every number, two NaNs equal; -0 == +0: the value cells' order. */
template <typename T> int32_t cmp_real(const void* a, const void* b)
{
    return rvi::types::dta_real_cmp(load<T>(a), load<T>(b));
}

// Only casts, so the string header is read where it stands; unlike load, it needs p to point at a
// real bdta3_colstr.
const bdta3_colstr* cs(const void* p)
{
    return static_cast<const bdta3_colstr*>(p);
}

zvtime zvt(const void* p)
{
    return load<zvtime>(p);
}

// Wraps both column strings as nstr and has the host compare them. Two numbers come back: rc says
// whether the comparison worked, and result holds the order and is used only when rc is not
// negative. The name goes on the error stack to show which comparator failed.
int32_t cmp_lob(exec_env* env, const void* a, const void* b, int32_t mode, const char* name)
{
    nstr va{}, vb{};
    bdta3_colstr_to_nstr_fast(cs(a), &va);
    bdta3_colstr_to_nstr_fast(cs(b), &vb);
    int32_t rc = 0, result = 0;
    // When the host could not be asked there is no order to report, so the two values count as
    // equal and nothing is pushed on the error stack.
    if (!rvi::types::dta_lob_cmp_ask(env, &va, &vb, mode, &rc, &result))
        return 0;
    if (rc < 0) {
        // A failed comparison is not "equal": the caller fails with the code
        // (a code is always below -1, so it cannot pass for an answer).
        zverr_stk_push(env, rc, name);
        return rc;
    }
    // Reduces the host's answer to its sign: 5 becomes 1 and -5 becomes -1. Passed on unreduced,
    // -5 would look like a failure code to the callers.
    return three_way(result, 0);
}

dta_cmp_fn cmp_slot(int32_t type)
{
    // The range test must come before the index. Null therefore has two causes, an id outside the
    // table or an empty slot such as 4 or 29, and a caller must test for it before calling through
    // the pointer.
    return type >= 0 && type < SORT2_N_TYPES ? sort2_cmp_fun_cluster[type] : nullptr;
}

// The same check for either equality table. Slot 13 is empty in both although it has a comparator,
// so a type found by cmp_slot may still give null here.
sort2_equ_fn equ_slot(const sort2_equ_fn* table, int32_t type)
{
    return type >= 0 && type < SORT2_N_TYPES ? table[type] : nullptr;
}

} // namespace

extern "C" {

/* ---- comparators ---- */

int32_t sort2_cmp_simple_int(exec_env*, const void* a, const void* b, uint32_t)
{
    return three_way(load<int32_t>(a), load<int32_t>(b));
}

int32_t sort_cmp_int_simple(exec_env* env, const void* a, const void* b, uint32_t flags)
{
    return sort2_cmp_simple_int(env, a, b, flags);
}

// No table slot holds this one, so a lookup by type never returns it and callers have to name it.
// It differs from the signed version from 0x80000000 up: that value sorts after 1 here and before
// 1 there.
int32_t sort2_cmp_simple_ulint(exec_env*, const void* a, const void* b, uint32_t)
{
    return three_way(load<uint32_t>(a), load<uint32_t>(b));
}

int32_t sort2_cmp_simple_int64(exec_env*, const void* a, const void* b, uint32_t)
{
    return three_way(load<int64_t>(a), load<int64_t>(b));
}

int32_t sort2_cmp_simple_float(exec_env*, const void* a, const void* b, uint32_t)
{
    return cmp_real<float>(a, b);
}

int32_t sort2_cmp_simple_double(exec_env*, const void* a, const void* b, uint32_t)
{
    return cmp_real<double>(a, b);
}

int32_t sort_cmp_double_simple(exec_env* env, const void* a, const void* b, uint32_t flags)
{
    return sort2_cmp_simple_double(env, a, b, flags);
}

int32_t sort2_cmp_simple_str(exec_env*, const void* a, const void* b, uint32_t flags)
{
    // The flags reach the string comparison unchanged, while the equality tests and the row
    // comparisons pass 0. A sort that passes other flags is not covered by the agreement between
    // comparator and equality test.
    return bdta3_colstr_cmp(cs(a), cs(b), flags);
}

int32_t sort2_cmp_simple_str_with_blank(exec_env*, const void* a, const void* b, uint32_t flags)
{
    return bdta3_colstr_cmp_with_blank(cs(a), cs(b), flags);
}

int32_t sort2_cmp_binary(exec_env*, const void* a, const void* b, uint32_t)
{
    return bdta3_col_bin_cmp(cs(a), cs(b));
}

int32_t sort2_cmp_simple_dec(exec_env*, const void* a, const void* b, uint32_t)
{
    return xdec_cmp(static_cast<const xdec*>(a), static_cast<const xdec*>(b));
}

int32_t sort2_cmp_simple_date(exec_env*, const void* a, const void* b, uint32_t)
{
    return zvtime_date_cmp(zvt(a), zvt(b));
}

int32_t sort2_cmp_simple_time(exec_env*, const void* a, const void* b, uint32_t)
{
    return zvtime_time_cmp(zvt(a), zvt(b));
}

int32_t sort2_cmp_simple_datetime(exec_env*, const void* a, const void* b, uint32_t)
{
    return zvtime_cmp(zvt(a), zvt(b));
}

int32_t sort2_cmp_simple_time_tz(exec_env*, const void* a, const void* b, uint32_t)
{
    // The last argument is the default zone in minutes, 480 being 8 hours. The equality test calls
    // this function, so the default is kept in one place and both change together.
    return zvtime_time_tz_cmp(zvt(a), zvt(b), 480);
}

int32_t sort2_cmp_simple_datetime_tz(exec_env*, const void* a, const void* b, uint32_t)
{
    return zvtime_datetime_tz_cmp(zvt(a), zvt(b));
}

int32_t sort2_cmp_simple_ivym(exec_env*, const void* a, const void* b, uint32_t)
{
    // The interval comparison takes pointers, so it is given aligned local copies rather than
    // addresses inside the column.
    interval_ym x = load<interval_ym>(a), y = load<interval_ym>(b);
    return interval_ym_cmp(&x, &y);
}

int32_t sort2_cmp_simple_ivdt(exec_env*, const void* a, const void* b, uint32_t)
{
    interval_dt x = load<interval_dt>(a), y = load<interval_dt>(b);
    return interval_dt_cmp(&x, &y);
}

int32_t sort2_cmp_simple_rowid(exec_env*, const void* a, const void* b, uint32_t)
{
    return zvrd_cmp(static_cast<const zvrd*>(a), static_cast<const zvrd*>(b));
}

int32_t sort2_cmp_blob(exec_env* env, const void* a, const void* b, uint32_t)
{
    // Mode 0 asks the host for the binary comparison; the CLOB version passes 1 for text.
    return cmp_lob(env, a, b, 0, "sort2_cmp_blob");
}

int32_t sort2_cmp_clob(exec_env* env, const void* a, const void* b, uint32_t)
{
    return cmp_lob(env, a, b, 1, "sort2_cmp_clob");
}

/* ---- equality tests ---- */

int32_t sort2_equ_str_cmp(exec_env*, const void* a, const void* b, uint16_t)
{
    return bdta3_colstr_cmp(cs(a), cs(b), 0) == 0;
}

int32_t sort2_equ_str_cmp_with_blank(exec_env*, const void* a, const void* b, uint16_t)
{
    return bdta3_colstr_cmp_with_blank(cs(a), cs(b), 0) == 0;
}

int32_t sort2_equ_binary_cmp(exec_env*, const void* a, const void* b, uint16_t)
{
    return bdta3_col_bin_cmp(cs(a), cs(b)) == 0;
}

int32_t sort2_equ_xdec_cmp(exec_env* env, const void* a, const void* b, uint16_t)
{
    return sort2_cmp_simple_dec(env, a, b, 0) == 0;
}

int32_t sort2_equ_date_cmp(exec_env* env, const void* a, const void* b, uint16_t)
{
    return sort2_cmp_simple_date(env, a, b, 0) == 0;
}

int32_t sort2_equ_time_cmp(exec_env* env, const void* a, const void* b, uint16_t)
{
    return sort2_cmp_simple_time(env, a, b, 0) == 0;
}

int32_t sort2_equ_datetime_cmp(exec_env* env, const void* a, const void* b, uint16_t)
{
    return sort2_cmp_simple_datetime(env, a, b, 0) == 0;
}

int32_t sort2_equ_time_tz_cmp(exec_env* env, const void* a, const void* b, uint16_t)
{
    return sort2_cmp_simple_time_tz(env, a, b, 0) == 0;
}

int32_t sort2_equ_datetime_tz_cmp(exec_env* env, const void* a, const void* b, uint16_t)
{
    return sort2_cmp_simple_datetime_tz(env, a, b, 0) == 0;
}

int32_t sort2_equ_rowid_cmp(exec_env* env, const void* a, const void* b, uint16_t)
{
    return sort2_cmp_simple_rowid(env, a, b, 0) == 0;
}

int32_t sort2_equ_normal_cmp(exec_env*, const void* a, const void* b, uint16_t len)
{
    // Fits only types whose equal values have equal bytes, and len must be the full element width.
    // With len 4 on little-endian int64 data, 1 and 0x100000001 would pass as equal; with len 0
    // any two values do.
    return memcmp(a, b, len) == 0;
}

int32_t sort2_equ_float_cmp(exec_env*, const void* a, const void* b, uint16_t)
{
    return cmp_real<float>(a, b) == 0;
}

int32_t sort2_equ_double_cmp(exec_env*, const void* a, const void* b, uint16_t)
{
    return cmp_real<double>(a, b) == 0;
}

int32_t sort2_equ_blob_cmp(exec_env* env, const void* a, const void* b, uint16_t)
{
    // A failure code is not 0, so it comes out as "not equal" and the caller sees no code; the
    // entry pushed on the error stack is the only trace of it.
    return sort2_cmp_blob(env, a, b, 0) == 0;
}

int32_t sort2_equ_clob_cmp(exec_env* env, const void* a, const void* b, uint16_t)
{
    return sort2_cmp_clob(env, a, b, 0) == 0;
}

/* ---- tables ---- */

const dta_cmp_fn sort2_cmp_fun_cluster[SORT2_N_TYPES] = {
    sort2_cmp_simple_str,         sort2_cmp_simple_str,         sort2_cmp_simple_str,      // 0 1 2
    sort2_cmp_simple_int,         nullptr,                      sort2_cmp_simple_int,      // 3 4 5
    sort2_cmp_simple_int,         sort2_cmp_simple_int,         sort2_cmp_simple_int64,    // 6 7 8
    sort2_cmp_simple_dec,         sort2_cmp_simple_float,       sort2_cmp_simple_double,   // 9 10 11
    sort2_cmp_blob,               sort2_cmp_simple_int,         sort2_cmp_simple_date,     // 12 13 14
    sort2_cmp_simple_time,        sort2_cmp_simple_datetime,    sort2_cmp_binary,          // 15 16 17
    sort2_cmp_binary,             sort2_cmp_clob,               sort2_cmp_simple_ivym,     // 18 19 20
    sort2_cmp_simple_ivdt,        sort2_cmp_simple_time_tz,     sort2_cmp_simple_datetime_tz, // 21 22 23
    sort2_cmp_simple_dec,         sort2_cmp_simple_dec,         sort2_cmp_simple_datetime, // 24 25 26
    sort2_cmp_simple_datetime_tz, sort2_cmp_simple_rowid,       nullptr,                   // 27 28 29
};

// One slot list for both equality tables, so they can differ only in the test for the character
// kinds 0 to 2. Position is the type id and must line up with sort2_cmp_fun_cluster: a slot moved
// in one table only would pair a type's sort order with another type's equality.
#define SORT2_EQU_TABLE(STR)                                                                                    \
    {                                                                                                           \
        STR, STR, STR,                                                      /* 0 1 2 */                        \
            sort2_equ_normal_cmp, nullptr, sort2_equ_normal_cmp,            /* 3 4 5 */                        \
            sort2_equ_normal_cmp, sort2_equ_normal_cmp, sort2_equ_normal_cmp, /* 6 7 8 */                      \
            sort2_equ_xdec_cmp, sort2_equ_float_cmp, sort2_equ_double_cmp,  /* 9 10 11 */                      \
            sort2_equ_blob_cmp, nullptr, sort2_equ_date_cmp,                /* 12 13 14 */                     \
            sort2_equ_time_cmp, sort2_equ_datetime_cmp, sort2_equ_binary_cmp, /* 15 16 17 */                   \
            sort2_equ_binary_cmp, sort2_equ_clob_cmp, sort2_equ_normal_cmp, /* 18 19 20 */                     \
            sort2_equ_normal_cmp, sort2_equ_time_tz_cmp, sort2_equ_datetime_tz_cmp, /* 21 22 23 */             \
            sort2_equ_xdec_cmp, sort2_equ_xdec_cmp, sort2_equ_datetime_cmp, /* 24 25 26 */                     \
            sort2_equ_datetime_tz_cmp, sort2_equ_rowid_cmp, nullptr,        /* 27 28 29 */                     \
    }

const sort2_equ_fn sort2_equ_cmp_fun_cluster[SORT2_N_TYPES] = SORT2_EQU_TABLE(sort2_equ_str_cmp);
const sort2_equ_fn sort2_equ_cmp_fun_cluster_2[SORT2_N_TYPES] = SORT2_EQU_TABLE(sort2_equ_str_cmp_with_blank);

/* ---- lookups ---- */

dta_cmp_fn sort2_simple_fun_search(int32_t type)
{
    // The setting is read at lookup time and the returned pointer does not follow later changes.
    // Take the comparator and the equality test from matching lookups under the same setting, or
    // rows that sort as equal may be split into different groups.
    if (type == 2 && rvi::types::dta_blank_pad_on())
        return sort2_cmp_simple_str_with_blank;
    return cmp_slot(type);
}

dta_cmp_fn sort2_simple_fun_search_ex(int32_t type)
{
    // Tests a single word, so when padding is on only through the other word, this returns the
    // plain comparator and sort2_simple_fun_search the blank-aware one.
    if (type == 2 && global_dta_var.varchar_blank_cmp == 1)
        return sort2_cmp_simple_str_with_blank;
    return cmp_slot(type);
}

dta_cmp_fn sort2_simple_fun_search_2(int32_t type)
{
    if (type >= 0 && type <= 2)
        return sort2_cmp_simple_str_with_blank;
    // Types 0 to 2 have already returned, so the padding setting never affects this path and the
    // call comes down to the table slot.
    return sort2_simple_fun_search(type);
}

sort2_equ_fn sort2_equ_fun_search(int32_t type)
{
    if (type == 2 && rvi::types::dta_blank_pad_on())
        return sort2_equ_str_cmp_with_blank;
    return equ_slot(sort2_equ_cmp_fun_cluster, type);
}

sort2_equ_fn sort2_equ_fun_search_ex(int32_t type)
{
    if (type == 2 && global_dta_var.varchar_blank_cmp == 1)
        return sort2_equ_str_cmp_with_blank;
    return equ_slot(sort2_equ_cmp_fun_cluster, type);
}

sort2_equ_fn sort2_equ_fun_search_2(int32_t type)
{
    // Reads no setting: the second table already holds the blank-aware test in slots 0 to 2, which
    // makes this the partner of sort2_simple_fun_search_2.
    return equ_slot(sort2_equ_cmp_fun_cluster_2, type);
}

/* ---- row comparisons ---- */

int32_t sort2_order_is_desc(uint16_t order)
{
    // Every other value, 0 included, means ascending.
    return order == 'D' || order == 'd' || order == 'l';
}

} // extern "C"

namespace {

/* One key of rows a and b, the order applied; failures pass unchanged. */
int32_t key_cmp(exec_env* env, const bdta3* a, uint32_t row_a, const bdta3* b, uint32_t row_b, uint16_t col,
                dta_cmp_fn cmp, uint16_t order)
{
    const bdta3_col& ca = a->cols[col];
    const bdta3_col& cb = b->cols[col];
    // A null pointer stands for an absent value. The same column index is used in both batches, so
    // their key columns must sit at the same positions.
    const void* pa = ca.data->ptr(&ca, row_a);
    const void* pb = cb.data->ptr(&cb, row_b);
    int32_t r;
    if (pa != nullptr && pb != nullptr) {
        r = cmp(env, pa, pb, 0);
        // Failures leave before the order is applied: negated under a descending key, a code of
        // -700 would become 700 and read as "a after b".
        if (r < -1)
            return r;
    } else if (pa == nullptr && pb == nullptr) {
        return 0;
    } else {
        // The absent side is first only before the order is applied. NULL against 5 gives -1 in an
        // ascending key and 1 in a descending one, so NULLs come last there.
        r = pa == nullptr ? -1 : 1;
    }
    // 'd' and 'l' are descending as 'D' is: inverting only 'D' sorted them
    // ascending here while the batch sorts ordered them descending.
    return sort2_order_is_desc(order) ? -r : r;
}

} // namespace

extern "C" {

int32_t sort2_col_cmp(exec_env* env, const bdta3* a, uint32_t row_a, const bdta3* b, uint32_t row_b,
                      const uint16_t* cols, const dta_cmp_fn* cmps, const uint16_t* orders, uint16_t n)
{
    // cols, cmps and orders run in parallel, one entry per key, and no comparator is checked for
    // null. With n 0 the rows are equal.
    for (uint16_t i = 0; i < n; i++) {
        int32_t r = key_cmp(env, a, row_a, b, row_b, cols[i], cmps[i], orders[i]);
        // Ends at the first key that is not equal. A failure code takes the same way out, so
        // callers must test for below -1 before using the sign.
        if (r != 0)
            return r;
    }
    return 0;
}

int32_t sort2_row_cmp(exec_env* env, const bdta3* a, uint32_t row_a, const bdta3* b, uint32_t row_b,
                      const uint16_t* cols, const dta_cmp_fn* cmps, const uint16_t* orders, uint16_t n)
{
    for (uint16_t i = 0; i < n; i++) {
        uint16_t c = cols[i];
        bool ha = a->cols[c].data->status[row_a] == 2;
        bool hb = b->cols[c].data->status[row_b] == 2;
        // Returned directly, without key_cmp, which is why a descending order does not turn it
        // round: the marked row comes last either way.
        if (ha != hb)
            return ha ? 1 : -1;
        if (ha) {
            // Both high markers: equal at the first and the last key; in
            // between the last key decides.
            if (i == 0 || i == n - 1)
                return 0;
            // The loop's increment then lands on the last key. With n = 5 and both rows marked at
            // key 1, i becomes 3, then 4, and keys 2 and 3 are skipped. The first and last keys
            // have returned above, so n is at least 3 here and n - 2 cannot wrap.
            i = static_cast<uint16_t>(n - 2);
            continue;
        }
        int32_t r = key_cmp(env, a, row_a, b, row_b, c, cmps[i], orders[i]);
        if (r != 0)
            return r;
    }
    return 0;
}

} // extern "C"

namespace {

// Shared search loop; at(i) yields the address of element i, so pointer arrays and strided records
// use the same code. The elements must already be in ascending order as cmp sees it.
template <typename At>
int64_t bsearch_generic(exec_env* env, const void* key, int64_t count, int32_t* found, dta_cmp_fn cmp, At at)
{
    *found = 0;
    // With count 0, hi starts at -1, the loop is skipped and the insertion point is 0.
    int64_t lo = 0, hi = count - 1;
    while (lo <= hi) {
        int64_t mid = lo + (hi - lo) / 2;
        int32_t r = cmp(env, at(mid), key, 0);
        // The code is returned in place of a position, so callers must check for a negative result
        // before using it as an index.
        if (r < -1)
            return r;
        if (r == 0) {
            *found = 1;
            // Among duplicates this is whichever one the halving meets, not the first: in 7 7 7 a
            // search for 7 returns position 1.
            return mid;
        }
        if (r > 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    // Everything before lo is below the key and everything from lo on is above it. In 10 20 30
    // with key 25: 20 is below, so lo = 2; 30 is above, so hi = 1; the result is 2, between 20 and
    // 30.
    return lo;
}

} // namespace

extern "C" {

int64_t search_binary_generic_pnt_arr(exec_env* env, const void* const* elems, const void* key, int64_t count,
                                      int32_t* found, const dta_cmp_fn* cmp)
{
    // The comparator is read through its pointer once, before the search. A null entry in elems
    // would be handed to it as it is.
    return bsearch_generic(env, key, count, found, *cmp, [elems](int64_t i) { return elems[i]; });
}

int64_t search_binary_generic(exec_env* env, const void* base, const void* key, int64_t count, int32_t* found,
                              const sort2_search_desc* desc)
{
    // Moves the base to the key field of the first element, so element i has its key at offset + i
    // * stride: with offset 8 and stride 24, element 3 is at byte 80.
    const char* p = static_cast<const char*>(base) + desc->offset;
    int64_t stride = desc->stride;
    return bsearch_generic(env, key, count, found, desc->cmp,
                           [p, stride](int64_t i) { return static_cast<const void*>(p + i * stride); });
}

} // extern "C"
