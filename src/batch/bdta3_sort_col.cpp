/* Heap, counting and radix sorts of one key column (bdta3_sort_col.h). */
#include "batch/bdta3_sort_col.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "batch/bdta3_internal.h"
#include "batch/mem_quota.h"
#include "containers/mo_block.h"
#include "types/dta_ini.h"

using rvi::containers::mo_block_alloc;
using rvi::containers::mo_block_free;

namespace {

bool desc_order(int8_t order)
{
    return sort2_order_is_desc(static_cast<uint8_t>(order)) != 0;
}

// Only these three letters ascend. The counting sort and the sign split take any other character
// as descending, so callers should pass a known letter.
bool asc_order(int8_t order)
{
    return order == 'A' || order == 'a' || order == 'L';
}

// Type 8 is read as 8 bytes, any other type as a signed 4-byte value widened to 64 bits, so
// negative keys keep their order. memcpy avoids any alignment demand on the value pointer.
int64_t int_key(uint16_t type, const void* p)
{
    if (type == 8) {
        int64_t v;
        memcpy(&v, p, 8);
        return v;
    }
    int32_t v;
    memcpy(&v, p, 4);
    return v;
}

/* The item comparison of the plain heap sorts: the comparator on the values. */
auto by_value(exec_env* env, dta_cmp_fn cmp, uint16_t key_flag)
{
    // Captures by value, so the returned lambda stays usable after this function ends. Comparator
    // results pass through unchanged, error codes included.
    return [env, cmp, key_flag](const bdta3_sort_item& a, const bdta3_sort_item& b) {
        return cmp(env, a.value, b.value, key_flag);
    };
}

/* Sort quota of one call: reserved on construction, released once. */
class QuotaHold {
  public:
    // Whole MiB only, rounded down: 1.5 MiB reserves 1, and a request below 1 MiB reserves 0.
    explicit QuotaHold(uint64_t bytes) : mib_(static_cast<double>(bytes >> 20))
    {
        granted_ = sort_alloc_global_sort_buf(mib_) != 0;
    }
    ~QuotaHold()
    {
        // A refused reservation must not be given back, or the shared total would drop below what
        // is really in use.
        if (granted_)
            sort_free_global_sort_buf(mib_);
    }
    // A copy would release the same quota twice.
    QuotaHold(const QuotaHold&) = delete;
    QuotaHold& operator=(const QuotaHold&) = delete;
    bool granted() const { return granted_; }

  private:
    double mib_;
    bool granted_;
};

/* A block of the caller's memory object, given back on scope exit. */
class Block {
  public:
    // A failed allocation shows up as a null pointer, which the users test through as<void>()
    // before the first access.
    Block(exec_env* env, rt_memobj* mo, uint64_t len)
        : env_(env), mo_(mo), p_(mo_block_alloc(env, mo, len, __FILE__, __LINE__))
    {
    }
    ~Block() { mo_block_free(env_, mo_, p_); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    template <typename T> T* as() const { return static_cast<T*>(p_); }

  private:
    exec_env* env_;
    rt_memobj* mo_;
    void* p_;
};

} // namespace

extern "C" {

uint32_t bdta3_count_sort_limit(void)
{
    // Largest key range the counting sorts accept, in units of 262,144 values. The mask keeps the
    // result within 32 bits: 16383 shifted by 18 is 4,294,705,152. A setting of 0 gives limit 0,
    // which rejects any range.
    return (static_cast<uint32_t>(rvi::types::ini_value(rvi::types::Para::SORT_OPT_SIZE)) & 0x3FFF) << 18;
}

int32_t bdta3_heap_adjust(exec_env* env, dta_cmp_fn cmp, int8_t order, uint16_t key_flag, bdta3_sort_item* items,
                          int32_t start, int32_t last)
{
    return rvi::batch::heap_adjust_by(items, start, last, desc_order(order), by_value(env, cmp, key_flag));
}

int32_t bdta3_heap_sort_col(exec_env* env, uint32_t n, bdta3_sort_item* items, const bdta3_col*, dta_cmp_fn cmp,
                            int8_t order, uint16_t key_flag)
{
    return rvi::batch::heap_sort_by(items, n, desc_order(order), by_value(env, cmp, key_flag));
}

// Moves the first k items of the order, plus all ties with the k-th, to the end of the array in
// reverse: the best is at items[n-1] and out tells how many there are. With 'A', k 1 and values 5
// 1 3 1 2, both 1s are popped, the 2 differs and out is 2. A k of 0 sorts everything and gives n.
int32_t bdta3_heap_part_sort_col(exec_env* env, uint32_t n, uint32_t k, bdta3_sort_item* items, const bdta3_col*,
                                 dta_cmp_fn cmp, int8_t order, uint32_t* out)
{
    *out = 0;
    if (n == 0)
        return 0;
    // Only 'A' selects the smallest values (a min-heap); every other
    // character, 'a' and 'L' included, selects the largest.
    const int8_t heap_order = order == 'A' ? 'D' : 'A';
    const int32_t last = static_cast<int32_t>(n - 1);
    // Sifts from the last parent down to the root. A single item gives a start of -1 and skips the
    // loop.
    for (int32_t i = static_cast<int32_t>(n / 2) - 1; i >= 0; i--) {
        int32_t rc = bdta3_heap_adjust(env, cmp, heap_order, 0, items, i, last);
        if (rc < 0)
            return rc;
    }
    for (uint32_t p = 0; p < n; p++) {
        const uint32_t h = n - p; // heap size before this pop
        std::swap(items[0], items[h - 1]);
        // The k-th popped item stays at items[n - k], so from then on each new pop is compared
        // with it and the first difference ends the tie group.
        if (p >= k && k >= 1) {
            int32_t r = cmp(env, items[h - 1].value, items[n - k].value, 0);
            // A result of -1 is an ordinary "less"; anything lower is an error code and is
            // returned with out still 0.
            if (r < -1)
                return r;
            if (r != 0) {
                *out = p;
                return 0;
            }
        }
        if (h >= 2) {
            // The popped item leaves the heap, so the last valid index falls from h - 1 to h - 2.
            int32_t rc = bdta3_heap_adjust(env, cmp, heap_order, 0, items, 0, static_cast<int32_t>(h - 2));
            if (rc < 0)
                return rc;
        }
    }
    *out = n;
    return 0;
}

int32_t bdta3_count_sort_col_int_with_space(exec_env*, rt_memobj*, uint16_t type, uint32_t n,
                                            bdta3_sort_item* items, int8_t order, bdta3_sort_item* scratch,
                                            uint32_t* counts, int64_t min, int64_t max)
{
    // A result of 1 means the items are in order, 0 that nothing was touched and another sort is
    // needed. The caller supplies counts for the whole range, scratch for n items, and a min and
    // max that bound every key.
    if (n <= 1 || min == max)
        return 1;
    // Unsigned subtraction stays defined even from the lowest to the highest 64-bit key. The limit
    // test also keeps span + 1 from wrapping.
    const uint64_t span = static_cast<uint64_t>(max) - static_cast<uint64_t>(min); // range - 1
    if (span >= bdta3_count_sort_limit())
        return 0;
    const uint64_t range = span + 1;
    memset(counts, 0, range * sizeof *counts);
    auto slot = [&](const bdta3_sort_item& it) {
        return static_cast<uint64_t>(int_key(type, it.value)) - static_cast<uint64_t>(min);
    };
    for (uint32_t i = 0; i < n; i++)
        counts[slot(items[i])]++;
    // Turns the counts into end positions: counts[i] becomes the number of items with a key at or
    // below slot i.
    for (uint64_t i = 1; i < range; i++)
        counts[i] += counts[i - 1];
    // Walking backwards while the end positions count down keeps equal keys in input order. Keys
    // 3a 5 3b give sums 2 2 3: 3b goes to index 1, 5 to 2 and 3a to 0. The radix passes depend on
    // this stability.
    if (asc_order(order)) {
        for (uint32_t i = n; i-- > 0;)
            scratch[--counts[slot(items[i])]] = items[i];
        memcpy(items, scratch, n * sizeof *items);
    } else {
        // Placed front to back and copied back reversed: equal keys keep
        // their input order in the descending result too.
        for (uint32_t i = 0; i < n; i++)
            scratch[--counts[slot(items[i])]] = items[i];
        // For the same keys the forward walk leaves 3b 3a 5, and the reversal turns that into 5 3a
        // 3b.
        for (uint32_t i = 0; i < n; i++)
            items[i] = scratch[n - 1 - i];
    }
    return 1;
}

int32_t bdta3_count_sort_col_int(exec_env* env, rt_memobj* mo, uint16_t type, uint32_t n, bdta3_sort_item* items,
                                 int8_t order)
{
    if (n <= 1)
        return 1;
    int64_t mn = int_key(type, items[0].value), mx = mn;
    for (uint32_t i = 1; i < n; i++) {
        int64_t v = int_key(type, items[i].value);
        mn = std::min(mn, v);
        mx = std::max(mx, v);
    }
    // Equal keys need no work, so this returns before any quota or memory is claimed.
    if (mn == mx)
        return 1;
    const uint64_t span = static_cast<uint64_t>(mx) - static_cast<uint64_t>(mn);
    if (span >= bdta3_count_sort_limit())
        return 0;
    const uint64_t range = span + 1;
    QuotaHold quota(range * 4 + static_cast<uint64_t>(n) * 16);
    // Refused quota or memory is no error: 0 tells bdta3_sort_col to use the heap sort, and the
    // items are still unchanged.
    if (!quota.granted())
        return 0;
    Block counts(env, mo, range * 4);
    Block scratch(env, mo, static_cast<uint64_t>(n) * sizeof(bdta3_sort_item));
    if (counts.as<void>() == nullptr || scratch.as<void>() == nullptr)
        return 0;
    return bdta3_count_sort_col_int_with_space(env, mo, type, n, items, order, scratch.as<bdta3_sort_item>(),
                                               counts.as<uint32_t>(), mn, mx);
}

} // extern "C"

namespace {

// Each slice is a first and last bit counted from the most significant, where bit 0 is the sign.
// The lowest bits come first, as a radix sort from the least significant end needs. Bit 0 is in no
// slice because sign_split has already dealt with it.
constexpr bdta3_radix_slice kRealSlices[] = {{20, 31}, {9, 19}, {1, 8}};
constexpr bdta3_radix_slice kDoubleSlices[] = {{48, 63}, {30, 47}, {12, 29}, {1, 11}};

template <typename T> bool real_lt0(const void* p)
{
    T v;
    memcpy(&v, p, sizeof v);
    return v < 0;
}

template <typename T> bool real_gt0(const void* p)
{
    T v;
    memcpy(&v, p, sizeof v);
    return v > 0;
}

/* Splits the items by sign: ascending puts values below 0 in front,
 * descending values above 0; zeros and NaNs stay where the scans leave them.
 * Gives the size of the front part. */
template <typename T> uint32_t sign_split(bdta3_sort_item* items, uint32_t n, int8_t order)
{
    // Ascending 2 -1 0 -3 swaps the ends to -3 -1 0 2 and returns 3. The zero may fall on either
    // side, since its magnitude sorts next to the border in both parts.
    const bool asc = asc_order(order);
    auto front_wrong = [asc](const void* p) { return asc ? real_gt0<T>(p) : real_lt0<T>(p); };
    auto back_wrong = [asc](const void* p) { return asc ? real_lt0<T>(p) : real_gt0<T>(p); };
    int64_t i = 0, b = static_cast<int64_t>(n) - 1;
    for (;;) {
        while (i <= b && !front_wrong(items[i].value))
            i++;
        while (b >= i && !back_wrong(items[b].value))
            b--;
        if (i >= b)
            break;
        std::swap(items[i], items[b]);
        i++;
        b--;
    }
    return static_cast<uint32_t>(i);
}

template <typename T>
int32_t radix_real(exec_env* env, rt_memobj* mo, uint32_t n, bdta3_sort_item* items, int8_t order, int32_t narrow,
                   const bdta3_radix_slice* slices, uint16_t passes)
{
    if (n < 2)
        return 1;
    // If the radix sort then answers 0, the items are the same set but already regrouped by sign,
    // so a fallback cannot count on the input order.
    uint32_t split = sign_split<T>(items, n, order);
    return bdta3_count_sort_col_right_move_to_int_cmp(env, mo, n, split, items, narrow, slices, passes);
}

} // namespace

extern "C" {

int32_t bdta3_count_sort_col_float(exec_env* env, rt_memobj* mo, const bdta3_col*, uint32_t n,
                                   bdta3_sort_item* items, int8_t order)
{
    return radix_real<float>(env, mo, n, items, order, 1, kRealSlices, 3);
}

int32_t bdta3_count_sort_col_double(exec_env* env, rt_memobj* mo, const bdta3_col*, uint32_t n,
                                    bdta3_sort_item* items, int8_t order)
{
    return radix_real<double>(env, mo, n, items, order, 0, kDoubleSlices, 4);
}

int32_t bdta3_count_sort_col_right_move_to_int_cmp(exec_env* env, rt_memobj* mo, uint32_t n, uint32_t split,
                                                   bdta3_sort_item* items, int32_t narrow,
                                                   const bdta3_radix_slice* slices, uint16_t passes)
{
    if (n == 0)
        return 1;
    if (split > n)
        return 0;
    // The parts are sorted one after the other and share the key array, so it only needs room for
    // the larger one.
    const uint64_t part_max = std::max(split, n - split);
    uint64_t cnt = 0;
    if (narrow == 1 && passes == 3)
        cnt = 16384;
    else if (narrow == 0 && passes == 4)
        cnt = 1048576;
    // A table other than the two built-in ones: the count array of its widest slice.
    for (uint16_t p = 0; p < passes; p++) {
        // The cap of 28 bits bounds the count array at 1 GiB. A slice with hi below lo counts as 0
        // bits.
        uint32_t bits = slices[p].hi >= slices[p].lo ? slices[p].hi - slices[p].lo + 1u : 0u;
        if (bits > 28)
            return 0;
        cnt = std::max<uint64_t>(cnt, (uint64_t{1} << bits) * 4);
    }
    QuotaHold quota(part_max * 4 + static_cast<uint64_t>(n) * 32 + cnt);
    if (!quota.granted())
        return 0;
    Block keys(env, mo, part_max * 4);
    Block work_a(env, mo, static_cast<uint64_t>(n) * sizeof(bdta3_sort_item));
    Block work_b(env, mo, static_cast<uint64_t>(n) * sizeof(bdta3_sort_item));
    Block counts(env, mo, cnt);
    if (keys.as<void>() == nullptr || work_a.as<void>() == nullptr || work_b.as<void>() == nullptr ||
        counts.as<void>() == nullptr)
        return 0;
    uint32_t* key = keys.as<uint32_t>();
    bdta3_sort_item* work = work_a.as<bdta3_sort_item>();
    bdta3_sort_item* scratch = work_b.as<bdta3_sort_item>();
    const unsigned width = narrow == 1 ? 32 : 64;
    auto slice_key = [&](const void* p, const bdta3_radix_slice& s) -> uint32_t {
        // The left shift drops the bits above the slice and the right shift those below it. For
        // the float 1.0, 0x3F800000, slice 1 to 8 gives a shift of 24 and the key 127, its biased
        // exponent.
        unsigned shift = width - 1 - s.hi + s.lo;
        if (narrow == 1) {
            uint32_t v;
            memcpy(&v, p, 4);
            return static_cast<uint32_t>(v << s.lo) >> shift;
        }
        uint64_t v;
        memcpy(&v, p, 8);
        return static_cast<uint32_t>((v << s.lo) >> shift);
    };
    for (uint32_t i = 0; i < n; i++)
        work[i].row = i; // the item's position; value points at its slice key
    // The front part is sorted by falling magnitude and the back part by rising magnitude. That
    // fits both orders: -3 -1 then 2 5 when ascending, 5 2 then -1 -3 when descending.
    const uint32_t part_lo[2] = {0, split}, part_n[2] = {split, n - split};
    for (uint16_t p = 0; p < passes; p++) {
        for (int part = 0; part < 2; part++) {
            const uint32_t base = part_lo[part], m = part_n[part];
            if (m == 0)
                continue;
            uint32_t mn = UINT32_MAX, mx = 0;
            for (uint32_t i = 0; i < m; i++) {
                // The key is read through the recorded position, so each pass works on the order
                // left by the previous one. The value pointer is set again in every pass because
                // the key array is overwritten.
                bdta3_sort_item& w = work[base + i];
                key[i] = slice_key(items[w.row].value, slices[p]);
                w.value = &key[i];
                mn = std::min(mn, key[i]);
                // The real minimum and maximum keep the counted range small. If it still exceeds
                // the limit, the function returns 0 with the items untouched, as only the work
                // array has been reordered.
                mx = std::max(mx, key[i]);
            }
            // Slice keys are below 2^28, so they fit the INTEGER counting sort.
            if (bdta3_count_sort_col_int_with_space(env, mo, 7, m, work + base, part == 0 ? 'D' : 'A', scratch,
                                                    counts.as<uint32_t>(), mn, mx) == 0)
                return 0;
        }
    }
    // The final order of the recorded positions, through the scratch array.
    for (uint32_t i = 0; i < n; i++)
        scratch[i] = items[work[i].row];
    // The first write to items in this function; every failure return lies before it.
    memcpy(items, scratch, n * sizeof *items);
    return 1;
}

int32_t bdta3_sort_col(exec_env* env, rt_memobj* mo, uint16_t type, uint32_t n, bdta3_sort_item* items,
                       const bdta3_col* col, dta_cmp_fn cmp, int8_t order, uint16_t key_flag)
{
    if (n == 0)
        return 0;
    // Counting pays off only for integer types and at least 100 items, and a limit of 0 skips its
    // min and max scan. Its nonzero result means sorted, whereas this function reports success as
    // 0.
    if (n >= 100 && type >= 5 && type <= 8 && bdta3_count_sort_limit() != 0 &&
        bdta3_count_sort_col_int(env, mo, type, n, items, order) != 0)
        return 0;
    return bdta3_heap_sort_col(env, n, items, col, cmp, order, key_flag);
}

} // extern "C"
