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
#include <climits>
#include <type_traits>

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

// The comparators of the integer columns and of the ROWID part order two
// values by their value words (signed integers, row numbers): such parts
// are compared here.  An index search makes this comparison per part and
// key, and the call through the pointer costs more than the comparison.
enum class Kind : uint8_t { i32, i64, row_no };

template <Kind K> using KindTag = std::integral_constant<Kind, K>;

// Two cells holding values (status 1) of a part of kind K.
template <Kind K> inline int32_t in_place(const dop_data* a, const dop_data* b)
{
    if constexpr (K == Kind::i32)
        return three_way(a->i.v, b->i.v);
    else if constexpr (K == Kind::i64)
        return three_way(a->l.v, b->l.v);
    else
        return three_way(a->rowid.v.row_no, b->rowid.v.row_no);
}

// Not an answer: the part needs its comparator or a status rule.
constexpr int32_t kNotInPlace = INT32_MIN;

// step(KindTag) for a comparator compared in place, else kNotInPlace.
// The plain comparators come first: keys with data hold them.
template <typename Step> inline int32_t by_kind(dta_cmp_fn f, Step step)
{
    if (f == dta_cmp_int)
        return step(KindTag<Kind::i32>{});
    if (f == dta_cmp_int64)
        return step(KindTag<Kind::i64>{});
    if (f == dta_cmp_real_rowid)
        return step(KindTag<Kind::row_no>{});
    if (f == dta_cmp_int_not_null)
        return step(KindTag<Kind::i32>{});
    if (f == dta_cmp_int64_not_null)
        return step(KindTag<Kind::i64>{});
    return kNotInPlace;
}

// Two cells by a comparator compared in place, when both hold values.
inline int32_t cells_in_place(dta_cmp_fn f, const dop_data* a, const dop_data* b)
{
    if (a->status != DOP_VALUE || b->status != DOP_VALUE)
        return kNotInPlace;
    return by_kind(f, [&](auto kind) { return in_place<decltype(kind)::value>(a, b); });
}

inline bool values_in_place(const dop_data* a, const dop_data* b, dta_cmp_fn f, int32_t* r)
{
    *r = cells_in_place(f, a, b);
    return *r != kNotInPlace;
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

// One part of the fast forms: the comparator with flags 0, no status test.
inline int32_t part_cmp_bare(exec_env* ctx, const dop_data* a, const dop_data* b, dta_cmp_fn f)
{
    if (f == nullptr)
        return 0;
    if (int32_t r; values_in_place(a, b, f, &r))
        return r;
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
// cleared, each written only when set.
inline void open_frame(exec_env* ctx, tuple4_key* k1, tuple4_key* k2)
{
    if (ctx != nullptr && (ctx->flags & DTA_CMP_FLAG_BLANK_DIFF) != 0)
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

// key2's comparators while VARCHAR compares blank-padded (word 2).
bool ex_cmps_of_key2()
{
    return global_dta_var.varchar_blank_cmp == 1;
}

// With the bound markers (the full, without-ROWID and prefix forms) or
// without any status rule (the fast forms).
enum class Rules : uint8_t { markers, bare };

// Parts from to n - 1 by the rules, then the frame's end: key1's main
// parts against key2's (own: against key1's bound parts), the comparators
// key2's when cmps_of_key2 (the _ex forms), else key1's.  Out of line and
// reached by a jump, so that the in-place path, which calls nothing, saves
// no registers.
template <Rules R, bool Own>
[[gnu::noinline]] int32_t rest(exec_env* ctx, tuple4_key* k1, tuple4_key* k2, bool cmps_of_key2, int32_t n,
                               int32_t from)
{
    const tuple4_key_part* a = k1->main;
    const tuple4_key_part* b = Own ? k1->bound : k2->main;
    const tuple4_key_part* cmps = cmps_of_key2 ? k2->main : k1->main;
    for (int32_t i = from; i < n; i++) {
        const dop_data* va = a[i].value;
        const dop_data* vb = b[i].value;
        const dta_cmp_fn f = cmps[i].cmp;
        const int32_t r = R == Rules::markers ? part_cmp(ctx, va, vb, f) : part_cmp_bare(ctx, va, vb, f);
        if (r != 0)
            return r;
    }
    return close_frame(ctx, k1, k2);
}

// Whether two words differ, tested so that the compiler learns nothing
// from the answer: where they are equal, the code goes on with the word it
// computed rather than the one it loaded, and the loads that follow need
// not wait for that load.
inline bool differ(uintptr_t x, uintptr_t y)
{
    uintptr_t d = x ^ y;
    asm("" : "+r"(d));
    return d != 0;
}

inline uintptr_t addr(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}

// The comparison of two keys.  A key with its own cells is laid out by its
// descriptor: its main parts follow the 48-byte header, and two keys of one
// index have their cells at the same offsets.  While that holds, each
// key's cell address is computed from the other key's offset, so that the
// cells of a key not yet in cache are fetched together with its part array
// instead of after it.  Anything else (markers, NULLs, a call, another
// layout) goes on along the general path from the part where it appears.
template <Rules R>
inline int32_t two_keys(exec_env* ctx, tuple4_key* k1, tuple4_key* k2, bool cmps_of_key2, int32_t n)
{
    open_frame(ctx, k1, k2);
    const uintptr_t base1 = addr(k1), base2 = addr(k2);
    const auto* a = reinterpret_cast<const tuple4_key_part*>(base1 + sizeof(tuple4_key));
    const auto* b = reinterpret_cast<const tuple4_key_part*>(base2 + sizeof(tuple4_key));
    if (differ(addr(a), addr(k1->main)) || differ(addr(b), addr(k2->main)))
        return rest<R, false>(ctx, k1, k2, cmps_of_key2, n, 0);
    const tuple4_key_part* cmps = cmps_of_key2 ? b : a;
    for (int32_t i = 0; i < n; i++) {
        const uintptr_t off1 = addr(a[i].value) - base1;
        const uintptr_t off2 = addr(b[i].value) - base2;
        const int32_t r = by_kind(cmps[i].cmp, [&](auto kind) {
            if (differ(off1, off2))
                return kNotInPlace;
            const auto* va = reinterpret_cast<const dop_data*>(base1 + off2);
            const auto* vb = reinterpret_cast<const dop_data*>(base2 + off1);
            if (va->status != DOP_VALUE || vb->status != DOP_VALUE)
                return kNotInPlace;
            return in_place<decltype(kind)::value>(va, vb);
        });
        if (r == kNotInPlace)
            return rest<R, false>(ctx, k1, k2, cmps_of_key2, n, i);
        if (r != 0)
            return r;
    }
    return close_frame(ctx, k1, k2);
}

// A key's main parts against its own bound parts: the same in-place path
// over the cells the parts point at.
template <Rules R> inline int32_t own_bound(exec_env* ctx, tuple4_key* k, int32_t n)
{
    open_frame(ctx, k, k);
    const tuple4_key_part* a = k->main;
    const tuple4_key_part* b = k->bound;
    for (int32_t i = 0; i < n; i++) {
        const int32_t r = cells_in_place(a[i].cmp, a[i].value, b[i].value);
        if (r == kNotInPlace)
            return rest<R, true>(ctx, k, k, false, n, i);
        if (r != 0)
            return r;
    }
    return close_frame(ctx, k, k);
}

} // namespace

extern "C" {

int32_t tuple4_key_cmp(exec_env* ctx, tuple4_key* key1, tuple4_key* key2)
{
    return two_keys<Rules::markers>(ctx, key1, key2, false, shared_parts(key1, key2));
}

int32_t tuple4_key_cmp_ex(exec_env* ctx, tuple4_key* key1, tuple4_key* key2)
{
    return two_keys<Rules::markers>(ctx, key1, key2, ex_cmps_of_key2(), shared_parts(key1, key2));
}

int32_t tuple4_key_cmp_tmp_key(exec_env* ctx, tuple4_key* key)
{
    return own_bound<Rules::markers>(ctx, key, key->n);
}

int32_t tuple4_key_full_same(exec_env* ctx, tuple4_key* key1, tuple4_key* key2)
{
    const int32_t r = two_keys<Rules::markers>(ctx, key1, key2, false, shared_parts(key1, key2));
    return r == 0 && key1->blank_flag == 0 ? 1 : 0;
}

int32_t tuple4_key_cmp_without_rowid(exec_env* ctx, tuple4_key* key1, tuple4_key* key2)
{
    return two_keys<Rules::markers>(ctx, key1, key2, false, key_columns(key1, key2));
}

int32_t tuple4_key_cmp_without_rowid_ex(exec_env* ctx, tuple4_key* key1, tuple4_key* key2)
{
    return two_keys<Rules::markers>(ctx, key1, key2, ex_cmps_of_key2(), key_columns(key1, key2));
}

int32_t tuple4_key_cmp_tmp_key_without_rowid(exec_env* ctx, tuple4_key* key)
{
    return own_bound<Rules::markers>(ctx, key, key_columns(key, key));
}

int32_t tuple4_prefix_key_cmp(exec_env* ctx, tuple4_key* key1, tuple4_key* key2, uint16_t n)
{
    return two_keys<Rules::markers>(ctx, key1, key2, false, std::min<int32_t>(n, shared_parts(key1, key2)));
}

int32_t tuple4_key_cmp_fast(exec_env* ctx, tuple4_key* key1, tuple4_key* key2)
{
    return two_keys<Rules::bare>(ctx, key1, key2, false, shared_parts(key1, key2));
}

int32_t tuple4_key_cmp_tmp_key_fast(exec_env* ctx, tuple4_key* key)
{
    return own_bound<Rules::bare>(ctx, key, key->n);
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
