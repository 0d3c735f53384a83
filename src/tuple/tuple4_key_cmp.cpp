// Key comparison and the key status tests (see tuple4_key.h).
//
// Every comparison runs in one frame: the blank bit of the context and the
// keys' blank flags are cleared, the parts are compared in order until one
// differs, and a comparison that found the keys equal only because trailing
// blanks were ignored marks both keys.  These run inside index searches: no
// allocation, no store to a key whose flag is already clear, and at most
// one indirect call per part (none for integer and ROWID parts holding
// values, compared in place).
#include <algorithm>

#include "tuple/tuple4_key.h"
#include "types/dta_cmp.h"
#include "types/dta_var.h"

namespace {

// A part's comparator may be nstr_cmp, nstr_cmp_with_blank or nbin_cmp,
// held as they are: their C types name the string value (and nbin_cmp
// takes no flags), but the call passes the same registers, so clang's
// function-type check is left out of this one call.
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
inline int32_t call(dta_cmp_fn f, exec_env* ctx, const dop_data* a, const dop_data* b)
{
    return f(ctx, a, b, 0);
}

bool is_marker(int32_t status)
{
    return status == DOP_MIN_BOUND || status == DOP_MAX_BOUND;
}

template <typename T> int32_t three_way(T x, T y)
{
    return (x > y) - (x < y);
}

// Two values under the comparators of the integer columns and of the ROWID
// part: their value order (signed integers, row numbers) taken here.  An
// index search makes this comparison per part and key, and the call through
// the pointer costs more than the comparison itself.
inline bool values_in_place(const dop_data* a, const dop_data* b, dta_cmp_fn f, int32_t* r)
{
    if (a->status != DOP_VALUE || b->status != DOP_VALUE)
        return false;
    if (f == dta_cmp_int || f == dta_cmp_int_not_null)
        *r = three_way(a->i.v, b->i.v);
    else if (f == dta_cmp_int64 || f == dta_cmp_int64_not_null)
        *r = three_way(a->l.v, b->l.v);
    else if (f == dta_cmp_real_rowid)
        *r = three_way(a->rowid.v.row_no, b->rowid.v.row_no);
    else
        return false;
    return true;
}

// One part with the bound markers decided before the comparator: 5 below
// everything, NULL included; 6 above everything.
inline int32_t part_cmp(exec_env* ctx, const dop_data* a, const dop_data* b, dta_cmp_fn f)
{
    if (f == nullptr)
        return 0;
    if (int32_t r; values_in_place(a, b, f, &r))
        return r;
    if (a->status == DOP_NULL) {
        if (b->status == DOP_NULL)
            return 0;
        if (b->status == DOP_MIN_BOUND)
            return 1;
        if (b->status == DOP_MAX_BOUND)
            return -1;
        return call(f, ctx, a, b);
    }
    if (a->status == DOP_MIN_BOUND)
        return -1;
    if (b->status == DOP_MIN_BOUND || a->status == DOP_MAX_BOUND)
        return 1;
    if (b->status == DOP_MAX_BOUND)
        return -1;
    return call(f, ctx, a, b);
}

// Clears a blank flag without writing a flag already clear: a search reads
// many keys, and a store would dirty every cache line it passes.
inline void clear_blank_flag(tuple4_key* k)
{
    if (k->blank_flag != 0)
        k->blank_flag = 0;
}

// The frame's start: the context's blank bit and the keys' blank flags
// cleared.
inline void open_frame(exec_env* ctx, tuple4_key* k1, tuple4_key* k2)
{
    if (ctx != nullptr)
        ctx->flags &= ~uint64_t{DTA_CMP_FLAG_BLANK_DIFF};
    clear_blank_flag(k1);
    clear_blank_flag(k2);
}

// The frame's end when every part was equal: a blank bit set meanwhile
// marks both keys.  Returns 0.
inline int32_t close_frame(exec_env* ctx, tuple4_key* k1, tuple4_key* k2)
{
    if (ctx != nullptr && (ctx->flags & DTA_CMP_FLAG_BLANK_DIFF) != 0) {
        ctx->flags &= ~uint64_t{DTA_CMP_FLAG_BLANK_DIFF};
        k1->blank_flag = 1;
        k2->blank_flag = 1;
    }
    return 0;
}

// The frame: cmp(i) for parts 0 to n - 1 (n may be negative: nothing).
template <typename Cmp> int32_t frame(exec_env* ctx, tuple4_key* k1, tuple4_key* k2, int32_t n, Cmp cmp)
{
    open_frame(ctx, k1, k2);
    for (int32_t i = 0; i < n; i++) {
        const int32_t r = cmp(static_cast<uint16_t>(i));
        if (r != 0)
            return r;
    }
    return close_frame(ctx, k1, k2);
}

// Parts both keys have: a pair of keys of different shapes is compared over
// the shorter one rather than read past it.
int32_t shared_parts(const tuple4_key* k1, const tuple4_key* k2)
{
    return std::min(k1->n, k2->n);
}

// The key columns of key1: all parts but the ROWID part and the extra part.
int32_t key_columns(const tuple4_key* k1, const tuple4_key* k2)
{
    const int32_t k = int32_t{k1->n} - 1 - (k1->extra_part == 1 ? 1 : 0);
    return std::min(k, shared_parts(k1, k2));
}

// Parts with markers over n parts of a against b (main parts of two keys,
// or a key's main against its bound parts), comparators from cmps.
// Written out rather than through frame(): index searches run it, and the
// whole comparison must stay one function.
inline int32_t marked(exec_env* ctx, tuple4_key* k1, tuple4_key* k2, const tuple4_key_part* a,
                      const tuple4_key_part* b, const tuple4_key_part* cmps, int32_t n)
{
    open_frame(ctx, k1, k2);
    for (int32_t i = 0; i < n; i++) {
        const int32_t r = part_cmp(ctx, a[i].value, b[i].value, cmps[i].cmp);
        if (r != 0)
            return r;
    }
    return close_frame(ctx, k1, k2);
}

// key2's comparators while VARCHAR compares blank-padded (word 2).
const tuple4_key_part* ex_cmps(const tuple4_key* k1, const tuple4_key* k2)
{
    return global_dta_var.varchar_blank_cmp == 1 ? k2->main : k1->main;
}

int32_t fast(exec_env* ctx, tuple4_key* k1, tuple4_key* k2, const tuple4_key_part* a, const tuple4_key_part* b,
             int32_t n)
{
    return frame(ctx, k1, k2, n, [&](uint16_t i) {
        const dta_cmp_fn f = a[i].cmp;
        if (int32_t r; f != nullptr && values_in_place(a[i].value, b[i].value, f, &r))
            return r;
        return f == nullptr ? 0 : call(f, ctx, a[i].value, b[i].value);
    });
}

} // namespace

extern "C" {

int32_t tuple4_key_cmp(exec_env* ctx, tuple4_key* key1, tuple4_key* key2)
{
    return marked(ctx, key1, key2, key1->main, key2->main, key1->main, shared_parts(key1, key2));
}

int32_t tuple4_key_cmp_ex(exec_env* ctx, tuple4_key* key1, tuple4_key* key2)
{
    return marked(ctx, key1, key2, key1->main, key2->main, ex_cmps(key1, key2), shared_parts(key1, key2));
}

int32_t tuple4_key_cmp_tmp_key(exec_env* ctx, tuple4_key* key)
{
    return marked(ctx, key, key, key->main, key->bound, key->main, key->n);
}

int32_t tuple4_key_full_same(exec_env* ctx, tuple4_key* key1, tuple4_key* key2)
{
    return tuple4_key_cmp(ctx, key1, key2) == 0 && key1->blank_flag == 0 ? 1 : 0;
}

int32_t tuple4_key_cmp_without_rowid(exec_env* ctx, tuple4_key* key1, tuple4_key* key2)
{
    return marked(ctx, key1, key2, key1->main, key2->main, key1->main, key_columns(key1, key2));
}

int32_t tuple4_key_cmp_without_rowid_ex(exec_env* ctx, tuple4_key* key1, tuple4_key* key2)
{
    return marked(ctx, key1, key2, key1->main, key2->main, ex_cmps(key1, key2), key_columns(key1, key2));
}

int32_t tuple4_key_cmp_tmp_key_without_rowid(exec_env* ctx, tuple4_key* key)
{
    return marked(ctx, key, key, key->main, key->bound, key->main, key_columns(key, key));
}

int32_t tuple4_prefix_key_cmp(exec_env* ctx, tuple4_key* key1, tuple4_key* key2, uint16_t n)
{
    return marked(ctx, key1, key2, key1->main, key2->main, key1->main,
                  std::min<int32_t>(n, shared_parts(key1, key2)));
}

int32_t tuple4_key_cmp_fast(exec_env* ctx, tuple4_key* key1, tuple4_key* key2)
{
    return fast(ctx, key1, key2, key1->main, key2->main, shared_parts(key1, key2));
}

int32_t tuple4_key_cmp_tmp_key_fast(exec_env* ctx, tuple4_key* key)
{
    return fast(ctx, key, key, key->main, key->bound, key->n);
}

int32_t tuple4_n_key_cmp(exec_env* ctx, tuple4_key* key1, tuple4_key* key2, uint16_t start, uint16_t end,
                         const uint8_t* nulls_equal)
{
    const int32_t stop = std::min<int32_t>(end, shared_parts(key1, key2));
    return frame(ctx, key1, key2, stop - start, [&](uint16_t j) {
        const uint16_t i = static_cast<uint16_t>(start + j);
        const dop_data* a = key1->main[i].value;
        const dop_data* b = key2->main[i].value;
        if (a->status == DOP_NULL)
            return 0;
        if (nulls_equal != nullptr && b->status == DOP_NULL)
            return nulls_equal[i] == 2 ? 0 : 1;
        const dta_cmp_fn f = key1->main[i].cmp;
        return f == nullptr ? 0 : call(f, ctx, a, b);
    });
}

int32_t tuple4_n_key_cmp_ex(exec_env* ctx, tuple4_key* key1, tuple4_key* key2, uint16_t n, uint16_t skip,
                            int16_t* pos)
{
    bool null_seen = false;
    return frame(ctx, key1, key2, std::min<int32_t>(n, shared_parts(key1, key2)), [&](uint16_t i) {
        if (i == skip)
            return 0;
        const dop_data* a = key1->main[i].value;
        const dop_data* b = key2->main[i].value;
        if (a->status == DOP_NULL || b->status == DOP_NULL) {
            null_seen = true;
            return 0;
        }
        const dta_cmp_fn f = key1->main[i].cmp;
        const int32_t r = f == nullptr ? 0 : call(f, ctx, a, b);
        if (r == 0)
            return 0;
        if (null_seen)
            return -1;
        *pos = static_cast<int16_t>(i);
        return r;
    });
}

int32_t tuple4_key_cmp_for_stat(exec_env* ctx, tuple4_key* key1, tuple4_key* key2, int16_t* count)
{
    *count = -1;
    return frame(ctx, key1, key2, shared_parts(key1, key2) - 1, [&](uint16_t i) {
        const dop_data* a = key1->main[i].value;
        const dop_data* b = key2->main[i].value;
        const dta_cmp_fn f = key1->main[i].cmp;
        if (a->status == DOP_NULL && b->status == DOP_NULL) {
            ++*count;
            return 0;
        }
        if (f == nullptr)
            return 0; // passed over, not counted
        const int32_t r = call(f, ctx, a, b);
        if (r == 0)
            ++*count;
        return r;
    });
}

int32_t tuple4_key_is_null(const tuple4_key* key)
{
    for (uint16_t i = 0; i < key->n; i++) {
        const int32_t s = key->main[i].value->status;
        if (s != DOP_NULL && s != DOP_LOWEST)
            return 0;
    }
    return 1;
}

int32_t tuple4_key_has_null_or_maxmin(const tuple4_key* key)
{
    for (uint16_t i = 0; i < key->n; i++) {
        const int32_t s = key->main[i].value->status;
        if (s == DOP_NULL || s == DOP_LOWEST || is_marker(s))
            return 1;
    }
    return 0;
}

} // extern "C"
