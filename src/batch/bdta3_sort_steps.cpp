// The steps of the batch sort around its one-column sorts: NULL splits,
// the block move, the last-key uniqueness and distinct steps, and the
// walkers that hand runs of equal keys to the next key (see bdta3_sort.h).
#include <cstring>
#include <utility>

#include "batch/bdta3_internal.h"
#include "batch/bdta3_sort.h"
#include "batch/bdta3_sort_util.h"
#include "containers/mo_block.h"
#include "errlog/elog.h"
#include "errlog/errstk.h"

using rvi::batch::sortutil::bit_at;
using rvi::batch::sortutil::compat_mode_of;
using rvi::batch::sortutil::differ;
using rvi::batch::sortutil::Gathered;
using rvi::batch::sortutil::kSrc;
using rvi::batch::sortutil::move_behind;
using rvi::containers::mo_block_alloc;
using rvi::containers::mo_block_free;

namespace {

bool is_null(const bdta3_col* col, uint32_t p)
{
    return col->all_not_null == 0 && col->data->status[p] == 0;
}

// Tests the first eight bytes of the slot, so that many must be readable; an eight-byte number
// equal to zero counts as empty too.
bool is_empty_slot(const uint8_t* slot)
{
    static const uint8_t zero[8] = {};
    return memcmp(slot, zero, 8) == 0;
}

} // namespace

namespace rvi::batch::sortutil {

// Rotates [to, from) behind [from, count): with count 7, to 2 and from 4, a b c d e f g becomes a
// b e f g c d. Needs to <= from <= count, as the lengths are unsigned differences. Both scratch
// blocks are taken before anything moves, so a false return leaves the arrays untouched; pushing
// the error is left to the caller.
bool move_behind(exec_env* env, rt_memobj* mo, uint32_t count, bdta3_sort_item* items, uint32_t* rows,
                 uint32_t from, uint32_t to)
{
    const uint32_t c = from - to;
    if (c == 0)
        return true;
    auto* it =
        static_cast<bdta3_sort_item*>(mo_block_alloc(env, mo, sizeof(bdta3_sort_item) * c, kSrc, __LINE__));
    auto* rw = static_cast<uint32_t*>(mo_block_alloc(env, mo, sizeof(uint32_t) * c, kSrc, __LINE__));
    if (it == nullptr || rw == nullptr) {
        mo_block_free(env, mo, it);
        mo_block_free(env, mo, rw);
        return false;
    }
    memcpy(it, items + to, sizeof(bdta3_sort_item) * c);
    memcpy(rw, rows + to, sizeof(uint32_t) * c);
    memmove(items + to, items + from, sizeof(bdta3_sort_item) * (count - from));
    memmove(rows + to, rows + from, sizeof(uint32_t) * (count - from));
    memcpy(items + count - c, it, sizeof(bdta3_sort_item) * c);
    memcpy(rows + count - c, rw, sizeof(uint32_t) * c);
    mo_block_free(env, mo, it);
    mo_block_free(env, mo, rw);
    return true;
}

Gathered::~Gathered()
{
    mo_block_free(env_, mo_, block_);
}

// Appends c items and rows as one run. cap counts only on the call that takes the block, so it
// must cover the rows of later calls as well. The block holds cap items, then cap row numbers,
// then cap run ends; the last two make up the 8 bytes per row.
bool Gathered::add(const bdta3_sort_item* items, const uint32_t* rows, uint32_t from, uint32_t c,
                   uint32_t cap)
{
    if (block_ == nullptr) {
        // Every run adds a row at least: cap ends are enough.
        block_ = mo_block_alloc(env_, mo_, static_cast<uint64_t>(cap) * (sizeof(bdta3_sort_item) + 8), kSrc,
                                __LINE__);
        if (block_ == nullptr)
            return false;
        items_ = static_cast<bdta3_sort_item*>(block_);
        rows_ = reinterpret_cast<uint32_t*>(items_ + cap);
        ends_ = rows_ + cap;
    }
    memcpy(items_ + n_, items + from, sizeof(bdta3_sort_item) * c);
    memcpy(rows_ + n_, rows + from, sizeof(uint32_t) * c);
    n_ += c;
    ends_[runs_++] = n_;
    return true;
}

// Copies the runs back from the last to the first, each in its own order. Ends are running totals,
// so runs of 2 and 3 rows have ends 2 and 5: [2, 5) is written first, then [0, 2). The target
// range is overwritten, so what is kept must have left it before.
void Gathered::put_back(bdta3_sort_item* items, uint32_t* rows, uint32_t pos) const
{
    for (uint32_t r = runs_; r-- > 0;) {
        const uint32_t from = r == 0 ? 0 : ends_[r - 1], c = ends_[r] - from;
        memcpy(items + pos, items_ + from, sizeof(bdta3_sort_item) * c);
        memcpy(rows + pos, rows_ + from, sizeof(uint32_t) * c);
        pos += c;
    }
}

} // namespace rvi::batch::sortutil

namespace {

// Uniqueness check by comparator over items [lo, hi).
int32_t unique_by_cmp(exec_env* env, const bdta3_sort_item* items, uint32_t lo, uint32_t hi, dta_cmp_fn cmp,
                      int32_t some_null_before, uint16_t flag, const char* name)
{
    // With some_null_before set, modes 4 and 7 skip the check, so equal values pass.
    const int32_t cm = compat_mode_of(env);
    if (some_null_before != 0 && (cm == 4 || cm == 7))
        return 0;
    // The range must be sorted: equal values are then neighbours, and comparing each with the next
    // finds them. Writing i + 1 < hi avoids hi - 1, which would wrap for hi 0.
    for (uint32_t i = lo; i + 1 < hi; i++) {
        const int32_t d = differ(env, cmp, items[i], items[i + 1], flag);
        if (d <= 0) {
            const int32_t rc = d == 0 ? -6612 : d;
            zverr_stk_push(env, rc, name);
            return rc;
        }
    }
    return 0;
}

// Uniqueness check by bitmap over nvals values.
int32_t unique_by_bits(exec_env* env, const uint8_t* bits, uint32_t nvals, int32_t some_null_before,
                       const char* name)
{
    const int32_t cm = compat_mode_of(env);
    if (some_null_before != 0 && (cm == 4 || cm == 7))
        return 0;
    // A set bit k means value k equals value k - 1, so the test starts at 1.
    for (uint32_t k = 1; k < nvals; k++) {
        if (bit_at(bits, k)) {
            zverr_stk_push(env, -6612, name);
            return -6612;
        }
    }
    return 0;
}

// Distinct by comparator over [lo, hi): the first value of each run of
// equal values stays, in order, at the front; the duplicates follow as they
// would if each run's were moved behind the range when the next value is
// met: the last run's first, then the earlier runs' from the last to the
// first, each in its own order.  One pass, and one scratch block taken
// when the first duplicates must move (none when only the last run has
// any).  The number kept, or a negative code.
int64_t distinct_by_cmp(exec_env* env, rt_memobj* mo, uint32_t* rows, bdta3_sort_item* items, uint32_t lo,
                        uint32_t hi, dta_cmp_fn cmp, uint16_t flag, const char* name)
{
    constexpr uint32_t kNone = UINT32_MAX;
    Gathered g{env, mo};
    if (hi - lo < 2)
        return hi - lo;
    bdta3_sort_item head = items[lo];
    uint32_t w = lo + 1;   // where the next kept value goes
    uint32_t dups = kNone; // first duplicate of the current run
    // Take a1 a2 b1 b2 b3 c1 c2, equal letters being equal values. a2 is gathered when b1 is met,
    // b2 b3 when c1 is met, and the front becomes a1 b1 c1. Then c2 follows, and the gathered runs
    // come back as b2 b3 a2; the result is 3.
    for (uint32_t i = lo + 1; i < hi; i++) {
        const int32_t d = differ(env, cmp, items[i], head, flag);
        if (d < 0) {
            zverr_stk_push(env, d, name);
            return d;
        }
        if (d == 0) {
            if (dups == kNone)
                dups = i;
            continue;
        }
        // The duplicates must be gathered before the copy below, which can overwrite them. The
        // block is taken at the first gather, when nothing has changed place yet, so a failed
        // allocation leaves both arrays as they were.
        if (dups != kNone) {
            // Every later duplicate lies in [dups, hi).
            if (!g.add(items, rows, dups, i - dups, hi - dups)) {
                zverr_stk_push(env, -503, name);
                return -503;
            }
            dups = kNone;
        }
        head = items[i];
        // w <= i holds here, so no item still to be read is overwritten.
        items[w] = items[i];
        rows[w] = rows[i];
        w++;
    }
    uint32_t pos = w;
    if (dups != kNone) { // the last run's duplicates stay right after the values
        const uint32_t c = hi - dups;
        memmove(items + pos, items + dups, sizeof(bdta3_sort_item) * c);
        memmove(rows + pos, rows + dups, sizeof(uint32_t) * c);
        pos += c;
    }
    g.put_back(items, rows, pos);
    return static_cast<int64_t>(w - lo);
}

// Distinct by bitmap over the nvals row numbers at rows: the kept ones
// compacted to the front; their number.
uint32_t distinct_by_bits(uint32_t* rows, uint32_t nvals, const uint8_t* bits)
{
    // Position 0 is kept without a test. Removed rows are overwritten, not moved behind as in the
    // comparator version: rows 8, 3, 5, 2 with bits 1 and 3 set give 8, 5 and a count of 2.
    uint32_t w = 1;
    for (uint32_t k = 1; k < nvals; k++)
        if (!bit_at(bits, k))
            rows[w++] = rows[k];
    return nvals == 0 ? 0 : w;
}

} // namespace

extern "C" {

bdta3_sort_item* bdta3_split_null(bdta3_sort_item* items, const bdta3_col* col, const uint32_t* rows,
                                  int32_t n, uint32_t* nnull, uint32_t* nzero, int32_t split_empty,
                                  int32_t use_row_map)
{
    const bdta3_coldata* data = col->data;
    uint32_t nn = 0, nz = 0;
    for (int32_t i = n - 1; i >= 0; i--) {
        const uint32_t r = rows[i];
        // p is the storage position for status and slot, while the item keeps the list's row
        // number r.
        const uint32_t p = use_row_map != 0 && col->row_map != nullptr ? col->row_map[r] : r;
        uint8_t* slot = rvi::batch::elem_at(data, p);
        if (is_null(col, p)) {
            items[nn + nz] = bdta3_sort_item{nullptr, r, 0};
            nn++;
        } else if (split_empty != 0 && is_empty_slot(slot)) {
            items[nn + nz] = bdta3_sort_item{slot, r, 1};
            nz++;
        } else {
            // NULL and empty rows share the front while values fill down from the end, so i + nn +
            // nz is the highest slot still free.
            items[static_cast<uint32_t>(i) + nn + nz] = bdta3_sort_item{slot, r, 1};
        }
    }
    // The front holds NULL and empty rows mixed; swapping from both ends puts the NULLs first.
    // Statuses 1, 0, 1, 0 become 0, 0, 1, 1 after one swap. The order within either group may
    // change. Both counts are nonzero, so nn + nz - 1 cannot wrap.
    if (split_empty != 0 && nn != 0 && nz != 0) {
        uint32_t j = 0, k = nn + nz - 1;
        while (k > j) {
            if (items[j].status == 0) {
                j++;
            } else if (items[k].status != 0) {
                k--;
            } else {
                std::swap(items[j], items[k]);
                j++;
                k--;
            }
        }
    }
    *nnull = nn;
    *nzero = nz;
    return items;
}

bdta3_sort_item* bdta3_split_null_null_last(bdta3_sort_item* items, const bdta3_coldata* data,
                                            const uint32_t* rows, uint32_t n, uint32_t* nnull,
                                            uint32_t* nzero, int32_t split_empty)
{
    uint32_t nn = 0, nz = 0;
    // Values pack from the front in list order, while NULL and empty rows fill from the end down
    // and so come out reversed. Rows 4, 7, 9 with 7 NULL give 4, 9, 7.
    for (uint32_t i = 0; i < n; i++) {
        const uint32_t r = rows[i];
        uint8_t* slot = rvi::batch::elem_at(data, r);
        if (data->status != nullptr && data->status[r] == 0) {
            items[n - 1 - nz - nn] = bdta3_sort_item{nullptr, r, 0};
            nn++;
        } else if (split_empty != 0 && is_empty_slot(slot)) {
            items[n - 1 - nz - nn] = bdta3_sort_item{slot, r, 1};
            nz++;
        } else {
            items[i - nn - nz] = bdta3_sort_item{slot, r, 1};
        }
    }
    // Here the swap test is the other way round: empty rows end up next to the values and NULLs at
    // the very end.
    if (split_empty != 0 && nn != 0 && nz != 0) {
        uint32_t j = n - (nn + nz), k = n - 1;
        while (k > j) {
            if (items[j].status != 0) {
                j++;
            } else if (items[k].status == 0) {
                k--;
            } else {
                std::swap(items[j], items[k]);
                j++;
                k--;
            }
        }
    }
    *nnull = nn;
    *nzero = nz;
    return items;
}

int32_t bdta3_cell_move(exec_env* env, rt_memobj* mo, uint32_t count, bdta3_sort_item* items, uint32_t* rows,
                        uint32_t from, uint32_t to)
{
    if (!move_behind(env, mo, count, items, rows, from, to)) {
        zverr_stk_push(env, -503, "bdta3_cell_move");
        return -503;
    }
    return 0;
}

int32_t bdta3_last_col_distinct_process(exec_env* env, rt_memobj* mo, uint32_t* rows, uint32_t count,
                                        uint32_t start, uint32_t, bdta3_sort_item* items, dta_cmp_fn cmp,
                                        int32_t mode, uint32_t* out_count, int32_t some_null_before,
                                        uint16_t key_flag)
{
    static const char* const kName = "bdta3_last_col_distinct_process";
    // Mode 1 only checks uniqueness, and modes other than 1 and 2 do nothing; in both cases
    // out_count keeps what the caller put there.
    if (mode == 1)
        return unique_by_cmp(env, items, start, count, cmp, some_null_before, key_flag, kName);
    if (mode != 2 || count <= start)
        return 0;
    // The rows before start are not compared and all stay: start 2 with 3 distinct values gives a
    // count of 5.
    const int64_t kept = distinct_by_cmp(env, mo, rows, items, start, count, cmp, key_flag, kName);
    if (kept < 0)
        return static_cast<int32_t>(kept);
    *out_count = start + static_cast<uint32_t>(kept);
    return 0;
}

int32_t bdta3_last_col_distinct_process_null_last(exec_env* env, rt_memobj* mo, uint32_t* rows, uint32_t,
                                                  uint32_t nnull, uint32_t m, bdta3_sort_item* items,
                                                  dta_cmp_fn cmp, int32_t mode, uint32_t* out_count,
                                                  int32_t some_null_before, uint16_t key_flag)
{
    static const char* const kName = "bdta3_last_col_distinct_process_null_last";
    if (mode == 1)
        return unique_by_cmp(env, items, 0, m, cmp, some_null_before, key_flag, kName);
    if (mode != 2 || m == 0)
        return 0;
    const int64_t kept = distinct_by_cmp(env, mo, rows, items, 0, m, cmp, key_flag, kName);
    if (kept < 0)
        return static_cast<int32_t>(kept);
    const auto k = static_cast<uint32_t>(kept);
    // out_count must hold m + nnull on entry, so a difference means duplicates were found. They
    // lie in [k, m) and go behind the NULL rows: with m 5, nnull 2 and k 3, positions 3 and 4 move
    // to 5 and 6, and out_count becomes 5.
    if (k + nnull != *out_count) {
        const int32_t rc = bdta3_cell_move(env, mo, m + nnull, items, rows, m, k);
        if (rc < 0) {
            zverr_stk_push(env, rc, kName);
            return rc;
        }
    }
    *out_count = k + nnull;
    return 0;
}

int32_t bdta3_last_col_distinct_process_with_same_flag(exec_env* env, rt_memobj*, uint32_t* rows,
                                                       uint32_t count, uint32_t start, uint32_t, int32_t mode,
                                                       uint32_t* out_count, int32_t some_null_before,
                                                       const uint8_t* bits)
{
    // Bits count from start, so bit 0 belongs to rows[start]. The comparison keeps the unsigned
    // difference from wrapping.
    const uint32_t nvals = count > start ? count - start : 0;
    if (mode == 1)
        return unique_by_bits(env, bits, nvals, some_null_before,
                              "bdta3_last_col_distinct_process_with_same_flag");
    if (mode != 2 || nvals == 0)
        return 0;
    *out_count = start + distinct_by_bits(rows + start, nvals, bits);
    return 0;
}

int32_t bdta3_last_col_distinct_process_null_last_with_same_flag(exec_env* env, rt_memobj*, uint32_t* rows,
                                                                 uint32_t, uint32_t nnull, uint32_t m,
                                                                 int32_t mode, uint32_t* out_count,
                                                                 int32_t some_null_before,
                                                                 const uint8_t* bits)
{
    if (mode == 1)
        return unique_by_bits(env, bits, m, some_null_before,
                              "bdta3_last_col_distinct_process_null_last_with_same_flag");
    if (mode != 2 || m == 0)
        return 0;
    const uint32_t k = distinct_by_bits(rows, m, bits);
    // Brings the NULL rows down over the removed ones. Source and target overlap when m - k is
    // less than nnull, hence memmove.
    memmove(rows + k, rows + m, sizeof(uint32_t) * nnull);
    *out_count = k + nnull;
    return 0;
}

} // extern "C"
