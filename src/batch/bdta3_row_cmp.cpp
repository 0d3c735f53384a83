/* Row comparators with keys (bdta3_row_cmp.h).
 *
 * Every member reads a row's status through the column's row map, as its
 * value is read: reading the status of the logical row as a physical row
 * would decide NULLs and markers on another row than the value compared. */
#include "batch/bdta3_row_cmp.h"

#include <utility>

#include "batch/bdta3_cell.h"
#include "batch/bdta3_internal.h"
#include "batch/sort2_cmp.h"

using rvi::batch::elem_at;
using rvi::batch::phys_row;
using rvi::batch::status_at;

namespace {

// Status byte of the high marker. key_ptr gives no address for such a row, so compare_keys would
// take it for a NULL; the member that orders markers has to test this status before it compares
// values.
constexpr uint8_t kHigh = 2;

// The row's value address by the column's ptr slot, or null when there is no value to compare. row
// is the logical row: the slot applies the row map itself, so a caller that mapped first would map
// twice.
inline const void* key_ptr(const bdta3* b, uint16_t col, uint32_t row)
{
    const bdta3_col& c = b->cols[col];
    return c.data->ptr(&c, row);
}

/* How keys are named: two lists, or columns 0 .. n - 1 (null list); with
 * by_col the comparator and flag of a key are those of its column. */
struct Keys {
    const uint16_t* a;
    const uint16_t* b;
    bool by_col;
    // With a null list key i is column i; with the list {4, 1} key 0 is column 4 and key 1 is
    // column 1.
    uint16_t col_a(uint16_t i) const { return a != nullptr ? a[i] : i; }
    uint16_t col_b(uint16_t i) const { return b != nullptr ? b[i] : i; }
};

// What compare_keys does with a key that lacks a value on at least one side. "Met" is the
// *null_met report; it can be 1 beside a non-zero result too, when a later key decides.
enum class Nulls : uint8_t {
    base,   /* one absent sorts first; both absent: met, equal */
    either, /* any absent: met, equal */
    hj,     /* as base, but met only where the NULL-equal entry is 0 */
};

// Walks the keys in order and stops at the first that decides, so *null_met covers the keys up to
// that one. For (NULL, 5) against (NULL, 7) under base, key 0 sets the flag, key 1 goes to the
// comparator, and the caller gets a negative result together with *null_met 1. null_equ is read
// under hj alone; callers with another rule pass null.
int32_t compare_keys(exec_env* env, const bdta3* a, uint32_t ra, const bdta3* b, uint32_t rb, uint16_t n,
                     const Keys& k, const dta_cmp_fn* cmps, const uint16_t* flags, Nulls rule,
                     const uint16_t* null_equ, int32_t* null_met)
{
    // Takes the flag when null_met is null, so the loop can write it without testing the pointer.
    int32_t unused = 0;
    int32_t* met = null_met != nullptr ? null_met : &unused;
    *met = 0;
    for (uint16_t i = 0; i < n; i++) {
        const uint16_t ca = k.col_a(i);
        const uint16_t cb = k.col_b(i);
        // cmps and flags are indexed by this slot, null_equ further down by the key's position i.
        const uint16_t slot = k.by_col ? ca : i;
        const void* pa = key_ptr(a, ca, ra);
        const void* pb = key_ptr(b, cb, rb);
        if (pa != nullptr && pb != nullptr) {
            int32_t r = cmps[slot](env, pa, pb, flags != nullptr ? flags[slot] : 0);
            if (r != 0)
                return r;
            continue;
        }
        // Under either, one absent side is enough; under base and hj both must be absent. The key
        // then counts as equal and later keys go on deciding: under either, (NULL, 3) against (8,
        // 3) gives 0 with the flag set, so a caller that must tell this from real equality has to
        // look at the flag.
        if (rule == Nulls::either || (pa == nullptr && pb == nullptr)) {
            // Under hj a non-zero null_equ entry lets two NULLs match without a report; an entry
            // of 0 reports them, and the key still counts as equal.
            if (rule != Nulls::hj || null_equ[i] == 0)
                *met = 1;
            continue;
        }
        return pa == nullptr ? -1 : 1;
    }
    return 0;
}

/* The answer of a descending key: -1 and 1 swap; a failure stays. */
inline int32_t invert(int32_t r)
{
    // Codes below -1 are failures and must reach the caller as they are: 1 becomes -1, -1 becomes
    // 1, -7 stays -7. A comparator used with a descending key therefore has to say "smaller" with
    // exactly -1.
    return r >= -1 ? -r : r;
}

/* The ordered members: order_of(i) gives {descending, NULLs last}. */
template <typename OrderOf>
int32_t compare_ordered(exec_env* env, const bdta3* a, uint32_t ra, const uint16_t* ka, const bdta3* b,
                        uint32_t rb, const uint16_t* kb, uint16_t n, const dta_cmp_fn* cmps, OrderOf order_of)
{
    for (uint16_t i = 0; i < n; i++) {
        const auto [desc, nulls_last] = order_of(i);
        const void* pa = key_ptr(a, ka[i], ra);
        const void* pb = key_ptr(b, kb[i], rb);
        if (pa != nullptr && pb != nullptr) {
            int32_t r = cmps[i](env, pa, pb, 0);
            if (r != 0)
                return desc ? invert(r) : r;
            continue;
        }
        // Two NULLs are equal whatever the order, and unlike in compare_keys nothing reports them.
        if (pa == nullptr && pb == nullptr)
            continue;
        // The direction has no part in this: with NULLs last, A's NULL against 4 gives 1 and 4
        // against B's NULL gives -1, for an ascending and a descending key alike.
        const int32_t null_side = nulls_last ? 1 : -1; /* where A's NULL goes */
        return pa == nullptr ? null_side : -null_side;
    }
    return 0;
}

// compare_ordered unpacks this by position, so swapping the two fields would exchange their
// meaning there without a compile error.
struct Order {
    bool desc;
    bool nulls_last;
};

/* One neighbouring pair of the order checks: -1 in order, 0 equal on every
 * key, 1 out of order (or a comparator failure). */
int32_t pair_order(exec_env* env, const bdta3* batch, uint32_t r, const uint16_t* keys, uint16_t n,
                   const dta_cmp_fn* cmps, const int8_t* orders, int32_t* dup)
{
    // r is a physical row and row r + 1 must exist, since status and value are read straight from
    // the column data.
    for (uint16_t i = 0; i < n; i++) {
        const bdta3_coldata* d = batch->cols[keys[i]].data;
        const bool desc = sort2_order_is_desc(static_cast<uint8_t>(orders[i])) != 0;
        const bool null0 = d->status[r] == 0;
        const bool null1 = d->status[r + 1] == 0;
        int32_t c;
        if (!null0 && !null1) {
            c = cmps[i](env, elem_at(d, r), elem_at(d, r + 1), 0);
            // A failure counts as out of order, so both order checks answer 0 for it instead of
            // passing the code on.
            if (c < -1)
                return 1;
        } else if (null0 && null1) {
            c = 0;
        } else {
            // Set before the direction is applied: under a descending order 4 followed by NULL
            // gives c 1, which is the wanted order, and NULL followed by 4 gives -1, which is not.
            c = null0 ? -1 : 1; /* NULL below every value */
        }
        if (c == 0) {
            *dup = 1;
            continue;
        }
        *dup = 0;
        // In order means c is exactly -1 ascending or exactly 1 descending. The rows 3, 7 give c
        // -1: in order ascending, out of order descending.
        return c == (desc ? 1 : -1) ? -1 : 1;
    }
    *dup = 1;
    // No key told the rows apart, or n was 0; the two checks below judge this 0 differently.
    return 0;
}

} // namespace

extern "C" {

int32_t bdta3_row_cmp_with_key_and_null_flag_ret(exec_env* env, const bdta3* a, uint32_t row_a,
                                                 const uint16_t* keys_a, const bdta3* b, uint32_t row_b,
                                                 const uint16_t* keys_b, uint16_t n, const dta_cmp_fn* cmps,
                                                 int32_t* null_met, const uint16_t* key_flags)
{
    // Comparators and flags go by key position, so keys_a[i] and keys_b[i] may name different
    // columns as long as cmps[i] fits both.
    return compare_keys(env, a, row_a, b, row_b, n, Keys{keys_a, keys_b, false}, cmps, key_flags, Nulls::base,
                        nullptr, null_met);
}

int32_t bdta3_row_cmp_with_key(exec_env* env, const bdta3* a, uint32_t row_a, const uint16_t* keys_a,
                               const bdta3* b, uint32_t row_b, const uint16_t* keys_b, uint16_t n,
                               const dta_cmp_fn* cmps, const uint16_t* key_flags)
{
    // The flag is dropped, so a result of 0 here may rest on two NULLs.
    int32_t met = 0;
    return bdta3_row_cmp_with_key_and_null_flag_ret(env, a, row_a, keys_a, b, row_b, keys_b, n, cmps, &met,
                                                    key_flags);
}

int32_t bdta3_row_cmp_with_key_all_not_null(exec_env* env, const bdta3* a, uint32_t row_a, const uint16_t* keys_a,
                                            const bdta3* b, uint32_t row_b, const uint16_t* keys_b, uint16_t n,
                                            const dta_cmp_fn* cmps, const uint16_t* key_flags)
{
    for (uint16_t i = 0; i < n; i++) {
        const bdta3_col& ca = a->cols[keys_a[i]];
        const bdta3_col& cb = b->cols[keys_b[i]];
        // elem_at takes a physical row, so the row map is applied here by hand. For a NULL row the
        // comparator would get whatever bytes the slot holds.
        int32_t r = cmps[i](env, elem_at(ca.data, phys_row(&ca, row_a)), elem_at(cb.data, phys_row(&cb, row_b)),
                            key_flags != nullptr ? key_flags[i] : 0);
        if (r != 0)
            return r;
    }
    return 0;
}

int32_t bdta3_row_cmp_with_key_and_null_is_equ(exec_env* env, const bdta3* a, uint32_t row_a,
                                               const uint16_t* keys_a, const bdta3* b, uint32_t row_b,
                                               const uint16_t* keys_b, uint16_t n, const dta_cmp_fn* cmps,
                                               int32_t* null_met)
{
    // This result cannot serve to sort rows: 1 and 2 both equal NULL, yet differ from each other.
    return compare_keys(env, a, row_a, b, row_b, n, Keys{keys_a, keys_b, false}, cmps, nullptr, Nulls::either,
                        nullptr, null_met);
}

int32_t bdta3_row_cmp_with_key_and_adflag(exec_env* env, const bdta3* a, uint32_t row_a, const uint16_t* keys_a,
                                          const bdta3* b, uint32_t row_b, const uint16_t* keys_b,
                                          const int32_t* orders, uint16_t n, const dta_cmp_fn* cmps)
{
    return compare_ordered(env, a, row_a, keys_a, b, row_b, keys_b, n, cmps, [orders](uint16_t i) {
        // The order character sits in the low byte. 'l' is 0x6C: descending, and with bit 0x20
        // cleared it is 0x4C, 'L', so NULLs go last; 'd' becomes 'D' and leaves them first.
        const uint8_t ch = static_cast<uint8_t>(orders[i] & 0xFF);
        return Order{sort2_order_is_desc(ch) != 0, (orders[i] & ~0x20) == 'L'};
    });
}

int32_t bdta3_row_cmp_with_key_and_nulls_flag(exec_env* env, const bdta3* a, uint32_t row_a,
                                              const uint16_t* keys_a, const bdta3* b, uint32_t row_b,
                                              const uint16_t* keys_b, uint16_t n, const int8_t* orders,
                                              const uint8_t* nulls_last, const dta_cmp_fn* cmps)
{
    return compare_ordered(env, a, row_a, keys_a, b, row_b, keys_b, n, cmps, [orders, nulls_last](uint16_t i) {
        // NULL placement has its own byte here; an 'L' or 'l' in orders counts for the direction
        // alone.
        return Order{sort2_order_is_desc(static_cast<uint8_t>(orders[i])) != 0, nulls_last[i] != 0};
    });
}

int32_t bdta3_row_cmp_with_key_and_null_flag_ret_ex(exec_env* env, const bdta3* a, uint32_t row_a,
                                                    const uint16_t* keys_a, const bdta3* b, uint32_t row_b,
                                                    const uint16_t* keys_b, uint16_t n, const dta_cmp_fn* cmps,
                                                    int32_t* null_met)
{
    *null_met = 0;
    // The first lambda tells which sides hold the marker at key i, the second compares key i alone
    // by the base rules.
    return rvi::batch::high_marker_keys(
        n,
        [&](uint16_t i) {
            return std::pair{status_at(&a->cols[keys_a[i]], row_a) == kHigh,
                             status_at(&b->cols[keys_b[i]], row_b) == kHigh};
        },
        [&](uint16_t i) {
            // compare_keys clears the flag it is given on entry. With null_met passed directly, a
            // NULL pair at key 0 would be forgotten once key 1 is compared, so a key reports into
            // its own met and the reports are gathered.
            int32_t met = 0;
            int32_t r = compare_keys(env, a, row_a, b, row_b, 1, Keys{keys_a + i, keys_b + i, false}, cmps + i,
                                     nullptr, Nulls::base, nullptr, &met);
            if (met != 0)
                *null_met = 1;
            return r;
        });
}

int32_t bdta3_row_cmp_with_key_ex(exec_env* env, const bdta3* a, uint32_t row_a, const uint16_t* keys_a,
                                  const bdta3* b, uint32_t row_b, const uint16_t* keys_b, uint16_t n,
                                  const dta_cmp_fn* cmps)
{
    int32_t met = 0;
    return bdta3_row_cmp_with_key_and_null_flag_ret_ex(env, a, row_a, keys_a, b, row_b, keys_b, n, cmps, &met);
}

int32_t bdta3_row_cmp_with_key_for_hj_key_null_equ(exec_env* env, const bdta3* a, uint32_t row_a,
                                                   const uint16_t* keys_a, const bdta3* b, uint32_t row_b,
                                                   const uint16_t* keys_b, uint16_t n, const dta_cmp_fn* cmps,
                                                   const uint16_t* null_equ, int32_t* null_met)
{
    return compare_keys(env, a, row_a, b, row_b, n, Keys{keys_a, keys_b, false}, cmps, nullptr, Nulls::hj,
                        null_equ, null_met);
}

int32_t bdta3_row_cmp_for_hj_key_null_equ(exec_env* env, const bdta3* a, uint32_t row_a, const bdta3* b,
                                          uint32_t row_b, const dta_cmp_fn* cmps, const uint16_t* null_equ,
                                          int32_t* null_met, const uint16_t* key_flags)
{
    // Null lists make key i column i on both sides, so b needs at least a's column count; cmps,
    // key_flags and null_equ are then indexed by column.
    return compare_keys(env, a, row_a, b, row_b, a->n_cols, Keys{nullptr, nullptr, false}, cmps, key_flags,
                        Nulls::hj, null_equ, null_met);
}

int32_t bdta3_row_cmp_with_null_flag_ret(exec_env* env, const bdta3* a, uint32_t row_a, const bdta3* b,
                                         uint32_t row_b, const dta_cmp_fn* cmps, int32_t* null_met,
                                         const uint16_t* key_flags)
{
    return compare_keys(env, a, row_a, b, row_b, a->n_cols, Keys{nullptr, nullptr, false}, cmps, key_flags,
                        Nulls::base, nullptr, null_met);
}

int32_t bdta3_row_cmp(exec_env* env, const bdta3* a, uint32_t row_a, const bdta3* b, uint32_t row_b,
                      const dta_cmp_fn* cmps, const uint16_t* key_flags)
{
    int32_t met = 0;
    return bdta3_row_cmp_with_null_flag_ret(env, a, row_a, b, row_b, cmps, &met, key_flags);
}

int32_t bdta3_row_cmp_with_null_flag_ret_extend_key(exec_env* env, uint16_t n, const bdta3* a, uint32_t row_a,
                                                    const bdta3* b, uint32_t row_b, const uint16_t* keys,
                                                    const dta_cmp_fn* cmps, int32_t* null_met,
                                                    const uint16_t* key_flags)
{
    // With keys {4, 1}, key 0 compares column 4 of both rows by cmps[4] and key_flags[4], so both
    // arrays must reach the highest column named, not merely n entries.
    return compare_keys(env, a, row_a, b, row_b, n, Keys{keys, keys, true}, cmps, key_flags, Nulls::base, nullptr,
                        null_met);
}

int32_t bdta3_row_cmp_extend_key(exec_env* env, uint16_t n, const bdta3* a, uint32_t row_a, const bdta3* b,
                                 uint32_t row_b, const uint16_t* keys, const dta_cmp_fn* cmps,
                                 const uint16_t* key_flags)
{
    int32_t met = 0;
    return bdta3_row_cmp_with_null_flag_ret_extend_key(env, n, a, row_a, b, row_b, keys, cmps, &met, key_flags);
}

int32_t bdta3_row_cmp_with_dop_data_arr_with_asc_flag(exec_env* env, rt_memobj* mo, const bdta3* batch,
                                                      uint32_t row, const uint16_t* keys, uint16_t n,
                                                      const dop_data* const* cells, const dta_cmp_fn* cmps,
                                                      const int8_t* orders)
{
    for (uint16_t i = 0; i < n; i++) {
        const bool desc = orders != nullptr && sort2_order_is_desc(static_cast<uint8_t>(orders[i])) != 0;
        // Decided before the row's cell is read, so a null entry differs even from a NULL in the
        // row.
        if (cells[i] == nullptr)
            return desc ? 1 : -1;
        dop_data cell;
        bdta3_get_fld_data2(env, batch, mo, &cell, row, keys[i]);
        // These comparators take value cells on both sides, not the raw batch values of the other
        // members, so the two kinds of list cannot be exchanged.
        int32_t r = cmps[i](env, cells[i], &cell, 0);
        if (r != 0)
            return desc ? invert(r) : r;
    }
    return 0;
}

int32_t bdta3_cmp_with_key_and_null_flag_ret_with_asc_flag(exec_env* env, const bdta3* batch, const uint16_t* keys,
                                                           uint16_t n, const dta_cmp_fn* cmps,
                                                           const int8_t* orders)
{
    int32_t dup = 0;
    // Written as r + 1 < n_rows because n_rows - 1 would wrap for an empty batch; with 0 or 1 rows
    // there is no pair and the answer is 1. The test > 0 lets equal neighbours pass.
    for (uint32_t r = 0; r + 1 < batch->n_rows; r++)
        if (pair_order(env, batch, r, keys, n, cmps, orders, &dup) > 0)
            return 0;
    return 1;
}

int32_t bdta3_cmp_with_key_and_null_flag_ret_with_asc_flag_ex(exec_env* env, const bdta3* batch,
                                                              const uint16_t* keys, uint16_t n,
                                                              const dta_cmp_fn* cmps, const int8_t* orders,
                                                              int32_t* dup)
{
    *dup = 0;
    // The test >= 0 turns away equal neighbours as well. When the loop runs through, *dup is 0: a
    // pair in order clears it.
    for (uint32_t r = 0; r + 1 < batch->n_rows; r++)
        if (pair_order(env, batch, r, keys, n, cmps, orders, dup) >= 0)
            return 0;
    return 1;
}

} // extern "C"
