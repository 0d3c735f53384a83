/* The batch sort driver's fast one-column roads (bdta3_sort_fast.h). */
#include "batch/bdta3_sort_fast.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

#include "batch/bdta3_internal.h"
#include "batch/bdta3_real.h"
#include "calc/mbs_len.h"
#include "types/dta_var.h"

namespace {

/* A sort item whose last four bytes hold an order-preserving key word: the
 * typed roads turn a level's items into these in place and back. */
struct KeyItem {
    void* value;
    uint32_t row;
    uint32_t key;
};
static_assert(sizeof(KeyItem) == sizeof(bdta3_sort_item) && alignof(KeyItem) == alignof(bdta3_sort_item) &&
                  offsetof(KeyItem, value) == offsetof(bdta3_sort_item, value) &&
                  offsetof(KeyItem, row) == offsetof(bdta3_sort_item, row),
              "a key item takes a sort item's place");

/* The n items as key items, key_of(value) giving each word. */
template <typename KeyOf> KeyItem* to_key_items(bdta3_sort_item* items, uint32_t n, KeyOf key_of)
{
    for (uint32_t i = 0; i < n; i++) {
        const bdta3_sort_item it = items[i];
        ::new (static_cast<void*>(items + i)) KeyItem{it.value, it.row, key_of(it.value)};
    }
    return std::launder(reinterpret_cast<KeyItem*>(items));
}

/* Back to sort items in their new order, status 1 (the driver's values). */
void to_sort_items(KeyItem* k, bdta3_sort_item* items, uint32_t n)
{
    for (uint32_t i = 0; i < n; i++) {
        const KeyItem x = k[i];
        ::new (static_cast<void*>(items + i)) bdta3_sort_item{x.value, x.row, 1};
    }
}

using rvi::batch::load;

/* ---- an introspective quicksort over swaps ----
 *
 * Every move is a swap and every scan is bounded by its range, so a
 * comparison that stops answering (a failed comparator answers "not less"
 * from then on) or a comparator that contradicts itself leaves the items a
 * permutation and never reads outside them. */

constexpr size_t kSmall = 24;    // insertion sort at or below
constexpr size_t kNinther = 128; // median of three medians above

template <typename T, typename Less> void insertion(T* a, size_t n, Less& less)
{
    for (size_t i = 1; i < n; i++)
        for (size_t j = i; j > 0 && less(a[j], a[j - 1]); j--)
            std::swap(a[j], a[j - 1]);
}

/* Insertion sort that gives up after a few moves: true when a[0, n) came
 * out sorted (the already-sorted test after a partition that moved
 * nothing). */
template <typename T, typename Less> bool insertion_bounded(T* a, size_t n, Less& less)
{
    size_t moves = 0;
    for (size_t i = 1; i < n; i++) {
        for (size_t j = i; j > 0 && less(a[j], a[j - 1]); j--) {
            std::swap(a[j], a[j - 1]);
            if (++moves > 8)
                return false;
        }
    }
    return true;
}

template <typename T, typename Less> void sift(T* a, size_t i, size_t n, Less& less)
{
    for (;;) {
        size_t c = 2 * i + 1;
        if (c >= n)
            return;
        if (c + 1 < n && less(a[c], a[c + 1]))
            c++;
        if (!less(a[i], a[c]))
            return;
        std::swap(a[i], a[c]);
        i = c;
    }
}

template <typename T, typename Less> void heap_sort(T* a, size_t n, Less& less)
{
    for (size_t i = n / 2; i-- > 0;)
        sift(a, i, n, less);
    for (size_t k = n; k-- > 1;) {
        std::swap(a[0], a[k]);
        sift(a, 0, k, less);
    }
}

/* a[i] <= a[j] <= a[k]. */
template <typename T, typename Less> void sort3(T* a, size_t i, size_t j, size_t k, Less& less)
{
    if (less(a[j], a[i]))
        std::swap(a[i], a[j]);
    if (less(a[k], a[j])) {
        std::swap(a[j], a[k]);
        if (less(a[j], a[i]))
            std::swap(a[i], a[j]);
    }
}

/* Partition around the pivot at a[0]: the elements for which left(x) holds
 * before it, the others after; the pivot's final position.  *moved: whether
 * anything but the pivot moved. */
template <typename T, typename Left> size_t partition(T* a, size_t n, Left left, bool* moved)
{
    size_t i = 1, j = n - 1;
    *moved = false;
    for (;;) {
        while (i <= j && left(a[i]))
            i++;
        while (i <= j && !left(a[j]))
            j--;
        if (i >= j)
            break;
        std::swap(a[i], a[j]);
        *moved = true;
        i++;
        j--;
    }
    const size_t p = i - 1;
    std::swap(a[0], a[p]);
    return p;
}

/* Swaps a few elements of a side that came out badly unbalanced, so that
 * one pattern cannot keep choosing bad pivots. */
template <typename T> void break_pattern(T* a, size_t n)
{
    if (n < kSmall)
        return;
    std::swap(a[0], a[n / 4]);
    std::swap(a[n - 1], a[n - n / 4]);
    if (n > kNinther) {
        std::swap(a[1], a[n / 4 + 1]);
        std::swap(a[2], a[n / 4 + 2]);
        std::swap(a[n - 2], a[n - (n / 4 + 1)]);
        std::swap(a[n - 3], a[n - (n / 4 + 2)]);
    }
}

template <typename T, typename Less> void quick_sort(T* a, size_t n, Less& less, int bad_left, bool leftmost)
{
    for (;;) {
        if (less.failed())
            return;
        if (n <= kSmall) {
            insertion(a, n, less);
            return;
        }
        const size_t h = n / 2;
        if (n > kNinther) {
            sort3(a, 0, h, n - 1, less);
            sort3(a, 1, h - 1, n - 2, less);
            sort3(a, 2, h + 1, n - 3, less);
            sort3(a, h - 1, h, h + 1, less);
            std::swap(a[0], a[h]);
        } else {
            sort3(a, h, 0, n - 1, less);
        }
        // A pivot equal to the element before the range: the range holds
        // many equal keys; put them all beside it and go on above them.
        bool moved = false;
        if (!leftmost && !less(a[-1], a[0])) {
            // Nothing in the range is below the pivot: [0, p] equal to it.
            const size_t p = partition(
                a, n, [&](const T& x) { return !less(a[0], x); }, &moved);
            a += p + 1;
            n -= p + 1;
            continue;
        }
        const size_t p = partition(
            a, n, [&](const T& x) { return less(x, a[0]); }, &moved);
        const size_t ls = p, rs = n - p - 1;
        if (ls < n / 8 || rs < n / 8) {
            if (--bad_left == 0) {
                heap_sort(a, n, less);
                return;
            }
            break_pattern(a, ls);
            break_pattern(a + p + 1, rs);
        } else if (!moved && insertion_bounded(a, ls, less) && insertion_bounded(a + p + 1, rs, less)) {
            return;
        }
        // The smaller side by recursion, the larger by the loop: the stack
        // stays within log2(n) frames.
        if (ls < rs) {
            quick_sort(a, ls, less, bad_left, leftmost);
            a += p + 1;
            n = rs;
            leftmost = false;
        } else {
            quick_sort(a + p + 1, rs, less, bad_left, false);
            n = ls;
        }
    }
}

template <typename T, typename Less> void intro_sort(T* a, size_t n, Less& less)
{
    if (n < 2)
        return;
    int log2n = 0;
    for (size_t m = n; m > 1; m >>= 1)
        log2n++;
    quick_sort(a, n, less, log2n, true);
}

/* ---- a radix sort of key items in place ----
 *
 * Most-significant digit first over the 32-bit key words, 8 bits a level
 * from the highest bit where the run's words differ, each level's buckets
 * permuted in place (not stable); runs of kRadixSmall or fewer by
 * insertion under the whole comparison, and runs whose words are all equal
 * by the quicksort under it when the words are not exact keys. */

constexpr uint32_t kRadixSmall = 32;

/* True when a[0, n) is in order under less, or was in reverse order and is
 * now reversed (equal items in any order); one pass, which stops at the
 * first pair that rules out both. */
template <typename Less> bool in_order_or_reversed(KeyItem* a, uint32_t n, Less& less)
{
    bool up = true, down = true;
    for (uint32_t i = 1; i < n && (up || down); i++) {
        up = up && !less(a[i], a[i - 1]);
        down = down && !less(a[i - 1], a[i]);
    }
    if (!up && down)
        std::reverse(a, a + n);
    return up || down;
}

/* Items whose words are all equal: the whole comparison decides. */
template <typename Less> void sort_ties(KeyItem* a, uint32_t n, Less& less)
{
    if (!in_order_or_reversed(a, n, less))
        intro_sort(a, n, less);
}

template <typename Less> void radix_level(KeyItem* a, uint32_t n, int shift, Less& less, bool exact)
{
    if (n <= kRadixSmall) {
        insertion(a, n, less);
        return;
    }
    auto digit = [shift](const KeyItem& x) { return (x.key >> shift) & 0xFFu; };
    uint32_t cnt[256] = {};
    for (uint32_t i = 0; i < n; i++)
        cnt[digit(a[i])]++;
    uint32_t next[256], end[256], sum = 0;
    for (uint32_t b = 0; b < 256; b++) {
        next[b] = sum;
        sum += cnt[b];
        end[b] = sum;
    }
    // Each item is carried along the cycle of the places it displaces
    // until one of its own bucket's places is free.
    for (uint32_t b = 0; b < 256; b++) {
        while (next[b] < end[b]) {
            KeyItem x = a[next[b]];
            uint32_t d = digit(x);
            while (d != b) {
                std::swap(x, a[next[d]++]);
                d = digit(x);
            }
            a[next[b]++] = x;
        }
    }
    for (uint32_t b = 0, at = 0; b < 256; at += cnt[b], b++) {
        if (cnt[b] < 2)
            continue;
        if (shift > 0)
            radix_level(a + at, cnt[b], std::max(shift - 8, 0), less, exact);
        else if (!exact)
            sort_ties(a + at, cnt[b], less);
    }
}

template <typename Less> void radix_sort(KeyItem* a, uint32_t n, Less& less, bool exact)
{
    if (n < 2 || in_order_or_reversed(a, n, less))
        return;
    uint32_t mn = a[0].key, mx = a[0].key;
    for (uint32_t i = 1; i < n; i++) {
        mn = std::min(mn, a[i].key);
        mx = std::max(mx, a[i].key);
    }
    if (mn == mx) {
        if (!exact)
            sort_ties(a, n, less);
        return;
    }
    const int top = 31 - __builtin_clz(mn ^ mx); // the highest bit where words differ
    radix_level(a, n, std::max(top - 7, 0), less, exact);
}

/* ---- order-preserving key words ----
 * Unsigned order of the words is the comparator's order of the values;
 * inverted for a descending sort. */

uint32_t i32_word(const void* p)
{
    return static_cast<uint32_t>(load<int32_t>(static_cast<const uint8_t*>(p))) ^ 0x80000000u;
}

uint32_t u32_word(const void* p)
{
    return load<uint32_t>(static_cast<const uint8_t*>(p));
}

/* ±0 one value and every NaN one value above +inf, as the comparators say:
 * the sign bit flipped on positives, every bit on negatives. */
template <typename F, typename U> U real_word(const void* p)
{
    constexpr U sign = U{1} << (8 * sizeof(U) - 1);
    const U b = rvi::batch::real_key_bits<F, U>(p);
    return (b & sign) != 0 ? ~b : b | sign;
}

uint32_t f32_word(const void* p)
{
    return real_word<float, uint32_t>(p);
}

uint64_t i64_word(const void* p)
{
    return static_cast<uint64_t>(load<int64_t>(static_cast<const uint8_t*>(p))) ^ 0x8000000000000000ull;
}

uint64_t f64_word(const void* p)
{
    return real_word<double, uint64_t>(p);
}

enum class KeyKind { generic, i32, u32, f32, i64, f64, text };

KeyKind kind_of_cmp(dta_cmp_fn cmp)
{
    if (cmp == sort2_cmp_simple_int || cmp == sort_cmp_int_simple)
        return KeyKind::i32;
    if (cmp == sort2_cmp_simple_ulint)
        return KeyKind::u32;
    if (cmp == sort2_cmp_simple_float)
        return KeyKind::f32;
    if (cmp == sort2_cmp_simple_int64)
        return KeyKind::i64;
    if (cmp == sort2_cmp_simple_double || cmp == sort_cmp_double_simple)
        return KeyKind::f64;
    if (cmp == sort2_cmp_simple_str || cmp == sort2_cmp_simple_str_with_blank)
        return KeyKind::text;
    return KeyKind::generic;
}

uint32_t word_of(KeyKind k, const void* p)
{
    switch (k) {
    case KeyKind::i32:
        return i32_word(p);
    case KeyKind::u32:
        return u32_word(p);
    default:
        return f32_word(p);
    }
}

uint64_t word64_of(KeyKind k, const void* p)
{
    return k == KeyKind::i64 ? i64_word(p) : f64_word(p);
}

/* ---- the comparisons of the sort ---- */

/* Any comparator, called as given. */
struct CmpLess {
    exec_env* env;
    dta_cmp_fn cmp;
    uint16_t flag;
    bool desc;
    int32_t rc = 0;

    bool operator()(const bdta3_sort_item& a, const bdta3_sort_item& b)
    {
        if (rc != 0)
            return false;
        const int32_t r = cmp(env, a.value, b.value, flag);
        if (r < -1) {
            rc = r;
            return false;
        }
        return desc ? r > 0 : r < 0;
    }
    bool failed() const { return rc != 0; }
};

/* 32-bit kinds: the key word is the whole key. */
struct WordLess {
    bool operator()(const KeyItem& a, const KeyItem& b) const { return a.key < b.key; }
    static bool failed() { return false; }
};

/* 64-bit kinds: the key word is (key - min) >> shift, exact when shift is
 * 0; equal words compare the whole keys. */
struct Word64Less {
    KeyKind kind;
    bool desc;
    bool exact;

    uint64_t full(const KeyItem& x) const
    {
        const uint64_t w = word64_of(kind, x.value);
        return desc ? ~w : w;
    }
    bool operator()(const KeyItem& a, const KeyItem& b) const
    {
        if (a.key != b.key)
            return a.key < b.key;
        return !exact && full(a) < full(b);
    }
    static bool failed() { return false; }
};

uint8_t fold_byte(uint8_t c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c;
}

/* How the first bytes of a run's texts pack into a key word: positions
 * 0..chars-1, each a digit of the given base (0 for a text that ended, else
 * the folded byte less lo, plus 1 unless lo is 0, when an ended text and a
 * zero byte share digit 0 and the tie is settled by the bytes).  Chosen
 * from the bytes the run holds, so that a narrow alphabet packs more than
 * four positions into the word. */
struct TextPack {
    bool fold;
    uint32_t lo = 0;
    uint32_t base = 256;
    uint32_t chars = 4;

    uint8_t byte(const bdta3_colstr* s, uint32_t k) const
    {
        const auto c = static_cast<uint8_t>(s->data[k]);
        return fold ? fold_byte(c) : c;
    }
    uint32_t digit(const bdta3_colstr* s, uint32_t k) const
    {
        if (k >= s->len)
            return 0;
        return byte(s, k) - lo + (lo != 0 ? 1 : 0);
    }
    uint32_t word(const bdta3_colstr* s) const
    {
        uint64_t w = 0;
        for (uint32_t k = 0; k < chars; k++)
            w = w * base + digit(s, k);
        return static_cast<uint32_t>(w);
    }
};

constexpr uint32_t kPackScan = 8; // positions whose bytes choose the packing

TextPack text_pack(const bdta3_sort_item* items, uint32_t n, bool fold)
{
    TextPack tp{fold};
    uint32_t lo = 255, hi = 0;
    for (uint32_t i = 0; i < n; i++) {
        const auto* s = static_cast<const bdta3_colstr*>(items[i].value);
        for (uint32_t k = 0; k < std::min(s->len, kPackScan); k++) {
            const uint8_t c = tp.byte(s, k);
            lo = std::min<uint32_t>(lo, c);
            hi = std::max<uint32_t>(hi, c);
        }
    }
    if (lo > hi)
        return tp; // no bytes at all: every word is 0
    tp.lo = lo;
    tp.base = hi - lo + (lo != 0 ? 2 : 1);
    uint64_t span = tp.base;
    tp.chars = 1;
    while (tp.chars < kPackScan && span * tp.base <= (uint64_t{1} << 32)) {
        span *= tp.base;
        tp.chars++;
    }
    return tp;
}

/* Texts in byte order: the key word packs the first bytes; equal words
 * compare the further bytes, a shorter text first.  Texts with the same
 * bytes are equal for the plain comparator and ordered by their trailing
 * blanks for the blank-aware one, as those comparators decide them, so no
 * comparator is called. */
struct TextLess {
    bool desc;
    bool blanks;
    uint32_t chars;
    bool fold;

    int32_t bytes_cmp(const bdta3_colstr* x, const bdta3_colstr* y) const
    {
        const uint32_t n = std::min(x->len, y->len);
        const auto* p = reinterpret_cast<const uint8_t*>(x->data);
        const auto* q = reinterpret_cast<const uint8_t*>(y->data);
        // The positions the key words packed hold equal bytes where both
        // texts have one.
        uint32_t k = std::min(chars, n);
        if (!fold) {
            if (n > k) {
                const int r = memcmp(p + k, q + k, n - k);
                if (r != 0)
                    return r < 0 ? -1 : 1;
            }
        } else {
            for (; k < n; k++) {
                const uint8_t c = fold_byte(p[k]), d = fold_byte(q[k]);
                if (c != d)
                    return c < d ? -1 : 1;
            }
        }
        if (x->len != y->len)
            return x->len < y->len ? -1 : 1;
        if (blanks && x->n_blanks != y->n_blanks)
            return x->n_blanks < y->n_blanks ? -1 : 1;
        return 0;
    }
    bool operator()(const KeyItem& a, const KeyItem& b) const
    {
        if (a.key != b.key)
            return a.key < b.key;
        const int32_t r =
            bytes_cmp(static_cast<const bdta3_colstr*>(a.value), static_cast<const bdta3_colstr*>(b.value));
        return desc ? r > 0 : r < 0;
    }
    static bool failed() { return false; }
};

void sort_words64(uint32_t n, bdta3_sort_item* items, KeyKind kind, bool desc)
{
    auto word = [kind, desc](const void* p) {
        const uint64_t w = word64_of(kind, p);
        return desc ? ~w : w;
    };
    uint64_t mn = UINT64_MAX, mx = 0;
    for (uint32_t i = 0; i < n; i++) {
        const uint64_t w = word(items[i].value);
        mn = std::min(mn, w);
        mx = std::max(mx, w);
    }
    // The word: the key less the run's minimum, shifted into 32 bits.
    const uint64_t span = mx - mn;
    const int shift = (span >> 32) == 0 ? 0 : 32 - __builtin_clzll(span);
    KeyItem* k =
        to_key_items(items, n, [&](const void* p) { return static_cast<uint32_t>((word(p) - mn) >> shift); });
    Word64Less less{kind, desc, shift == 0};
    radix_sort(k, n, less, shift == 0);
    to_sort_items(k, items, n);
}

/* ---- the radix sort of the bucket road ---- */

struct Digits {
    int bits;   // per pass
    int passes; // over the key's width
};

Digits digits_for(uint32_t n, int width)
{
    // Small runs: 256 counts per pass are cheaper to clear than 2048.
    const int bits = n < 65536 ? 8 : 11;
    return {bits, (width + bits - 1) / bits};
}

/* Keys already in order, or in reverse order: the positions of their stable
 * sort written to out (the identity, or the runs of equal keys from the last
 * to the first, each in input order); false otherwise.  One pass, which
 * stops at the first pair that rules out both. */
template <typename KeyAt> bool presorted(uint32_t n, KeyAt key, uint32_t* out)
{
    bool up = true, down = true;
    for (uint32_t i = 1; i < n && (up || down); i++) {
        const auto x = key(i - 1), y = key(i);
        up = up && x <= y;
        down = down && x >= y;
    }
    if (up) {
        for (uint32_t i = 0; i < n; i++)
            out[i] = i;
        return true;
    }
    if (!down)
        return false;
    uint32_t w = 0;
    for (uint32_t e = n; e > 0;) {
        uint32_t s = e - 1;
        while (s > 0 && key(s - 1) == key(e - 1))
            s--;
        for (uint32_t j = s; j < e; j++)
            out[w++] = j;
        e = s;
    }
    return true;
}

/* Digit counts into the first output position of each digit. */
void start_offsets(uint32_t* c, uint32_t width)
{
    uint32_t sum = 0;
    for (uint32_t d = 0; d < width; d++) {
        const uint32_t t = c[d];
        c[d] = sum;
        sum += t;
    }
}

/* Stable sort of n pairs {key in the high 32 bits, position in the low}:
 * the sorted pairs, in a or b. */
uint64_t* lsd_pairs(uint64_t* a, uint64_t* b, uint32_t n)
{
    if (n <= 48) {
        for (uint32_t i = 1; i < n; i++) {
            const uint64_t x = a[i];
            uint32_t j = i;
            for (; j > 0 && (a[j - 1] >> 32) > (x >> 32); j--)
                a[j] = a[j - 1];
            a[j] = x;
        }
        return a;
    }
    const Digits dg = digits_for(n, 32);
    const uint32_t width = 1u << dg.bits, mask = width - 1;
    uint32_t cnt[3 * 2048]; // every pass's counts: 4 x 256 or 3 x 2048
    memset(cnt, 0, sizeof(uint32_t) * width * static_cast<uint32_t>(dg.passes));
    for (uint32_t i = 0; i < n; i++) {
        const auto k = static_cast<uint32_t>(a[i] >> 32);
        for (int p = 0; p < dg.passes; p++)
            cnt[static_cast<uint32_t>(p) * width + ((k >> (p * dg.bits)) & mask)]++;
    }
    for (int p = 0; p < dg.passes; p++) {
        const int shift = 32 + p * dg.bits;
        uint32_t* c = cnt + static_cast<uint32_t>(p) * width;
        if (c[(a[0] >> shift) & mask] == n)
            continue; // every key has this digit
        start_offsets(c, width);
        for (uint32_t i = 0; i < n; i++)
            b[c[(a[i] >> shift) & mask]++] = a[i];
        std::swap(a, b);
    }
    return a;
}

/* Stable sort of the positions idx by the 64-bit keys key[position]: the
 * sorted positions, in idx or tmp. */
uint32_t* lsd_index64(const uint64_t* key, uint32_t* idx, uint32_t* tmp, uint32_t n)
{
    if (n <= 48) {
        for (uint32_t i = 1; i < n; i++) {
            const uint32_t x = idx[i];
            uint32_t j = i;
            for (; j > 0 && key[idx[j - 1]] > key[x]; j--)
                idx[j] = idx[j - 1];
            idx[j] = x;
        }
        return idx;
    }
    const Digits dg = digits_for(n, 64);
    const uint32_t width = 1u << dg.bits;
    const uint64_t mask = width - 1;
    uint32_t c[2048]; // one pass's counts, taken again for each pass
    for (int p = 0; p < dg.passes; p++) {
        const int shift = p * dg.bits;
        memset(c, 0, sizeof(uint32_t) * width);
        for (uint32_t i = 0; i < n; i++)
            c[(key[i] >> shift) & mask]++;
        if (c[(key[0] >> shift) & mask] == n)
            continue; // every key has this digit
        start_offsets(c, width);
        for (uint32_t i = 0; i < n; i++) {
            const uint32_t x = idx[i];
            tmp[c[(key[x] >> shift) & mask]++] = x;
        }
        std::swap(idx, tmp);
    }
    return idx;
}

void set_bit(uint8_t* bits, uint32_t k)
{
    bits[k >> 3] = static_cast<uint8_t>(bits[k >> 3] | (1u << (k & 7)));
}

bool order_desc(int8_t order)
{
    return sort2_order_is_desc(static_cast<uint8_t>(order)) != 0;
}

} // namespace

namespace rvi::batch::fastsort {

bool text_in_byte_order(dta_cmp_fn cmp, uint16_t key_flags, const bdta3_sort_item* items, uint32_t n,
                        int32_t* fold)
{
    if (cmp != sort2_cmp_simple_str && cmp != sort2_cmp_simple_str_with_blank)
        return false;
    // A zero byte ends the ASCII fold's comparison and bytes from 0x80 may
    // fold as multibyte letters, so folding is byte order on 0x01-0x7F
    // only.  Under blank padding a text is compared with a longer one as if
    // padded with blanks, which puts bytes below 0x20 before its end.
    *fold = zv_mbsncmp_with_flag_f("A", "a", 1, key_flags) == 0 ? 1 : 0;
    const bool pad = rvi::types::dta_blank_pad_on();
    if (*fold == 0 && !pad)
        return true;
    const uint8_t lo = pad ? 0x20 : 0x01;
    const uint8_t hi = *fold != 0 ? 0x7F : 0xFF;
    for (uint32_t i = 0; i < n; i++) {
        const auto* s = static_cast<const bdta3_colstr*>(items[i].value);
        const auto* p = reinterpret_cast<const uint8_t*>(s->data);
        for (uint32_t k = 0; k < s->len; k++) {
            if (p[k] < lo || p[k] > hi)
                return false;
        }
    }
    return true;
}

int32_t sort_items(exec_env* env, uint32_t n, bdta3_sort_item* items, dta_cmp_fn cmp, int8_t order,
                   uint16_t key_flag)
{
    if (n < 2)
        return 0;
    const bool desc = order_desc(order);
    const KeyKind kind = kind_of_cmp(cmp);
    switch (kind) {
    case KeyKind::i32:
    case KeyKind::u32:
    case KeyKind::f32: {
        KeyItem* k = to_key_items(items, n, [kind, desc](const void* p) {
            const uint32_t w = word_of(kind, p);
            return desc ? ~w : w;
        });
        WordLess less;
        radix_sort(k, n, less, true);
        to_sort_items(k, items, n);
        return 0;
    }
    case KeyKind::i64:
    case KeyKind::f64:
        sort_words64(n, items, kind, desc);
        return 0;
    case KeyKind::text: {
        int32_t fold = 0;
        if (!text_in_byte_order(cmp, key_flag, items, n, &fold))
            break;
        const TextPack tp = text_pack(items, n, fold != 0);
        KeyItem* k = to_key_items(items, n, [&tp, desc](const void* p) {
            const uint32_t w = tp.word(static_cast<const bdta3_colstr*>(p));
            return desc ? ~w : w;
        });
        TextLess less{desc, cmp == sort2_cmp_simple_str_with_blank, tp.chars, fold != 0};
        radix_sort(k, n, less, false);
        to_sort_items(k, items, n);
        return 0;
    }
    case KeyKind::generic:
        break;
    }
    CmpLess less{env, cmp, key_flag, desc};
    intro_sort(items, n, less);
    return less.rc;
}

int32_t sort_run(exec_env* env, rt_memobj* mo, uint16_t type, uint32_t n, bdta3_sort_item* items,
                 dta_cmp_fn cmp, int8_t order, uint16_t key_flag)
{
    // The counting sort orders by the integer value whatever the comparator
    // says, so it is taken only under the plain integer comparators.
    const KeyKind kind = kind_of_cmp(cmp);
    const bool plain_int =
        (type >= 5 && type <= 7 && kind == KeyKind::i32) || (type == 8 && kind == KeyKind::i64);
    if (n >= 100 && plain_int && bdta3_count_sort_limit() != 0 &&
        bdta3_count_sort_col_int(env, mo, type, n, items, order_desc(order) ? 'D' : 'A') != 0)
        return 0;
    return sort_items(env, n, items, cmp, order, key_flag);
}

bool radix_fixed(uint16_t type, uint32_t n, const bdta3_sort_item* items, int8_t order, void* area,
                 uint32_t* out, uint8_t* bits)
{
    if (n < 2 || (reinterpret_cast<uintptr_t>(area) & 7) != 0)
        return false;
    const bool desc = order_desc(order);
    auto* a = static_cast<uint64_t*>(area);
    uint64_t* b = a + n;
    KeyKind kind;
    switch (type) {
    case 5:
    case 6:
    case 7:
        kind = KeyKind::i32;
        break;
    case 10:
        kind = KeyKind::f32;
        break;
    case 8:
        kind = KeyKind::i64;
        break;
    case 11:
        kind = KeyKind::f64;
        break;
    default:
        return false;
    }
    // The rows of the sorted pairs, and their duplicate bits; a run already
    // in order (or reversed) needs no radix pass.
    auto emit_pairs = [&]() {
        auto* pos = reinterpret_cast<uint32_t*>(b);
        if (presorted(
                n, [a](uint32_t i) { return a[i] >> 32; }, pos)) {
            for (uint32_t i = 0; i < n; i++) {
                out[i] = items[pos[i]].row;
                if (bits != nullptr && i > 0 && (a[pos[i]] >> 32) == (a[pos[i - 1]] >> 32))
                    set_bit(bits, i);
            }
            return;
        }
        const uint64_t* r = lsd_pairs(a, b, n);
        for (uint32_t i = 0; i < n; i++) {
            out[i] = items[static_cast<uint32_t>(r[i])].row;
            if (bits != nullptr && i > 0 && (r[i] >> 32) == (r[i - 1] >> 32))
                set_bit(bits, i);
        }
    };
    if (kind == KeyKind::i32 || kind == KeyKind::f32) {
        for (uint32_t i = 0; i < n; i++) {
            const uint32_t w = word_of(kind, items[i].value);
            a[i] = (static_cast<uint64_t>(desc ? ~w : w) << 32) | i;
        }
        emit_pairs();
        return true;
    }
    uint64_t mn = UINT64_MAX, mx = 0;
    for (uint32_t i = 0; i < n; i++) {
        uint64_t w = word64_of(kind, items[i].value);
        w = desc ? ~w : w;
        a[i] = w;
        mn = std::min(mn, w);
        mx = std::max(mx, w);
    }
    if (mx - mn <= UINT32_MAX) {
        // A span of 32 bits: the keys less their minimum sort as pairs.
        for (uint32_t i = 0; i < n; i++)
            a[i] = ((a[i] - mn) << 32) | i;
        emit_pairs();
        return true;
    }
    // The keys stay in a (8n bytes); two position arrays share b (4n each).
    auto* idx = reinterpret_cast<uint32_t*>(b);
    uint32_t* tmp = idx + n;
    const uint32_t* r = idx;
    if (!presorted(
            n, [a](uint32_t i) { return a[i]; }, idx)) {
        for (uint32_t i = 0; i < n; i++)
            idx[i] = i;
        r = lsd_index64(a, idx, tmp, n);
    }
    for (uint32_t i = 0; i < n; i++) {
        out[i] = items[r[i]].row;
        if (bits != nullptr && i > 0 && a[r[i]] == a[r[i - 1]])
            set_bit(bits, i);
    }
    return true;
}

} // namespace rvi::batch::fastsort
