// The batch sort driver's fast roads against the orders they must keep: the
// comparison road against the comparator itself on tables of keys of every
// kind it recognises (NULL-free runs: the driver splits NULLs off first)
// and on comparators it does not; the radix road of the bucket sort against
// the stable order and duplicate bits of a stable sort by the comparator;
// the one-pass distinct step against the layout of moving each run's
// duplicates behind the range in turn.
#include "batch_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "batch/bdta3_sort.h"
#include "batch/bdta3_sort_fast.h"
#include "batch/mem_quota.h"
#include "types/dta_var.h"

namespace rvi_t_bdta3_sort_fast_test {

using batchtest::BatchTest;
namespace fast = rvi::batch::fastsort;

// Input orders a sort may treat differently: already ordered, reversed, one value, five values,
// and a rise followed by a fall.
enum Shape { kRandom, kSorted, kReversed, kEqual, kFew, kOrganPipe };
constexpr Shape kShapes[] = {kRandom, kSorted, kReversed, kEqual, kFew, kOrganPipe};

// Values of a shape drawn from gen, ordered by less where the shape asks.
template <typename T, typename Gen, typename Less>
std::vector<T> shaped(uint32_t n, Shape s, uint32_t seed, Gen gen, Less less)
{
    std::mt19937_64 rng(seed * 977u + n * 31u + static_cast<uint32_t>(s));
    std::vector<T> pool(5);
    for (auto& p : pool)
        p = gen(rng);
    std::vector<T> v(n);
    for (uint32_t i = 0; i < n; i++)
        v[i] = s == kEqual ? pool[0] : s == kFew ? pool[rng() % pool.size()] : gen(rng);
    if (s == kSorted || s == kReversed || s == kOrganPipe)
        std::stable_sort(v.begin(), v.end(), less);
    if (s == kReversed)
        std::reverse(v.begin(), v.end());
    // Turns sorted 1 2 3 4 5 6 into 1 2 3 6 5 4: the second half falls, and its smallest value is
    // still not below the first half.
    if (s == kOrganPipe)
        std::reverse(v.begin() + n / 2, v.end());
    return v;
}

// The items point into v, which must stay alive and unresized while they are used. Rows number the
// starting positions, so they are unique and identify an item after sorting.
template <typename T> std::vector<bdta3_sort_item> items_over(std::vector<T>& v)
{
    std::vector<bdta3_sort_item> it(v.size());
    for (uint32_t i = 0; i < v.size(); i++)
        it[i] = bdta3_sort_item{&v[i], i, 1};
    return it;
}

// Letters that sort descending. Any other letter, unknown ones such as 'X' included, counts as
// ascending, which the tests rely on when they pass 'X'.
bool desc_letter(char order)
{
    return order == 'D' || order == 'd' || order == 'l';
}

// Fixture for the sort checks. check_sort asks the comparator itself whether neighbours are in
// order, so it also holds for keys where a plain < would not do, such as floats with NaNs.
class SortFast : public BatchTest {
  protected:
    // sort_items on the items: a permutation in cmp's order (the key flag
    // passed to it), every status byte 1 again.
    void check_sort(std::vector<bdta3_sort_item> it, dta_cmp_fn cmp, char order, uint16_t flag = 0)
    {
        const std::vector<bdta3_sort_item> before = it;
        const auto n = static_cast<uint32_t>(it.size());
        ASSERT_EQ(fast::sort_items(&env, n, it.data(), cmp, static_cast<int8_t>(order), flag), 0);
        expect_permutation(before, it);
        const bool desc = desc_letter(order);
        for (uint32_t i = 1; i < n; i++) {
            // Ties may come out in any row order, since only the sign between neighbours is
            // tested. Stability is not checked on this road.
            const int32_t r = cmp(&env, it[i - 1].value, it[i].value, flag);
            ASSERT_TRUE(desc ? r >= 0 : r <= 0) << "position " << i << " of " << n;
        }
        for (const auto& x : it)
            ASSERT_EQ(x.status, 1);
    }

    // Sorts both copies by row and compares them pairwise. Rows must be unique in the input.
    // Comparing the value pointers too shows that a row still travels with its own key, not just
    // that no row was lost.
    static void expect_permutation(std::vector<bdta3_sort_item> a, std::vector<bdta3_sort_item> b)
    {
        auto by_row = [](const bdta3_sort_item& x, const bdta3_sort_item& y) { return x.row < y.row; };
        std::sort(a.begin(), a.end(), by_row);
        std::sort(b.begin(), b.end(), by_row);
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); i++) {
            ASSERT_EQ(a[i].row, b[i].row);
            ASSERT_EQ(a[i].value, b[i].value);
        }
    }

    template <typename T, typename Gen>
    void each_shape(dta_cmp_fn cmp, Gen gen,
                    std::initializer_list<uint32_t> sizes = {0, 1, 2, 3, 24, 25, 129, 1000, 20000})
    {
        // Shapes are built with the comparator under test, so "sorted" means sorted in its order.
        auto less = [&](const T& a, const T& b) { return cmp(&env, &a, &b, 0) < 0; };
        for (uint32_t n : sizes)
            for (Shape s : kShapes)
                for (char order : {'A', 'D', 'l', 'X'}) {
                    SCOPED_TRACE(testing::Message() << "n " << n << " shape " << s << " order " << order);
                    std::vector<T> v = shaped<T>(n, s, 1, gen, less);
                    check_sort(items_over(v), cmp, order);
                    // A failed ASSERT in check_sort returns from that helper only, so the loops
                    // have to stop themselves.
                    if (HasFatalFailure())
                        return;
                }
    }
};

// Copies the first sizeof v bytes of b. For a float on a little-endian machine those are the low
// 32 bits, which is where the callers put the pattern.
template <typename T> T from_bits(uint64_t b)
{
    T v;
    memcpy(&v, &b, sizeof v);
    return v;
}

// ---- the comparison road over the recognised comparators ----

TEST_F(SortFast, IntegerComparators)
{
    // The extremes catch an order made by subtraction: INT32_MAX - INT32_MIN doesn't fit in 32
    // bits. The values -3 to 3 add ties and sign changes around zero.
    auto int_gen = [](auto& g) {
        const uint64_t r = g();
        switch (r % 6) {
        case 0:
            return INT32_MIN;
        case 1:
            return INT32_MAX;
        case 2:
            return static_cast<int32_t>(r % 7) - 3;
        default:
            return static_cast<int32_t>(r >> 16);
        }
    };
    each_shape<int32_t>(sort2_cmp_simple_int, int_gen);
    each_shape<int32_t>(sort_cmp_int_simple, int_gen, {1000});
    // 0x80000000 and 0xFFFFFFFF have the top bit set and would sort as negative if the key were
    // read as signed.
    each_shape<uint32_t>(sort2_cmp_simple_ulint, [](auto& g) {
        const uint64_t r = g();
        return r % 5 == 0 ? 0xFFFFFFFFu : r % 5 == 1 ? 0x80000000u : static_cast<uint32_t>(r >> 20);
    });
}

TEST_F(SortFast, BigintComparatorNarrowAndWideSpans)
{
    // Wide: the key word is the top of the span, equal words compare the
    // whole keys; narrow (a span below 2^32): the word is exact.
    each_shape<int64_t>(sort2_cmp_simple_int64, [](auto& g) {
        // Both extremes in one run stretch the span to 2^64 - 1. A word made from the top of such
        // a span can't tell the values of case 2 apart, as they differ only in their low 8 bits,
        // so their order must come from the whole keys.
        const uint64_t r = g();
        switch (r % 5) {
        case 0:
            return INT64_MIN;
        case 1:
            return INT64_MAX;
        case 2:
            return static_cast<int64_t>(0x123456700000000ll + (r & 0xFF)); // same top, low bits differ
        default:
            return static_cast<int64_t>(r);
        }
    });
    // Spans can reach almost 5,000,000,000, a little over 2^32 (4,294,967,296), where an exact
    // 32-bit word no longer fits.
    each_shape<int64_t>(sort2_cmp_simple_int64, [](auto& g) {
        return static_cast<int64_t>(1000000000000ll + static_cast<int64_t>(g() % 5000000000ull));
    });
    each_shape<int64_t>(sort2_cmp_simple_int64,
                        [](auto& g) { return -static_cast<int64_t>(g() % 3000000000ull); });
}

TEST_F(SortFast, RealAndDoubleComparatorsWithZerosAndNaNs)
{
    // ±0 compare equal and every NaN sorts after +inf, equal to the other
    // NaNs, as the comparators say; the check is the comparator itself.
    each_shape<float>(sort2_cmp_simple_float, [](auto& g) {
        const uint64_t r = g();
        switch (r % 8) {
        case 0:
            return (r & 8) ? 0.0F : -0.0F;
        case 1:
            // The OR sets the whole exponent and the lowest fraction bit, which makes a NaN
            // whatever the other bits are; the sign bit stays random.
            return from_bits<float>(static_cast<uint32_t>(r >> 32) | 0x7F800001u); // NaNs of both signs
        case 2:
            return (r & 8) ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
        case 3:
            return (r & 8) ? std::numeric_limits<float>::denorm_min() : -std::numeric_limits<float>::max();
        default:
            return from_bits<float>(static_cast<uint32_t>(r >> 24));
        }
    });
    for (dta_cmp_fn cmp : {sort2_cmp_simple_double, sort_cmp_double_simple})
        each_shape<double>(cmp,
                           [](auto& g) {
                               const uint64_t r = g();
                               switch (r % 8) {
                               case 0:
                                   return (r & 8) ? 0.0 : -0.0;
                               case 1:
                                   return from_bits<double>(r | 0x7FF0000000000001ull);
                               case 2:
                                   // The sign bit is set. Ordered by raw bits such a NaN would
                                   // land below -inf, while the comparator puts it after +inf.
                                   return from_bits<double>(0xFFF0000000000000ull |
                                                            (r & 0xFFFFFFFFull)); // -inf or a NaN
                               default:
                                   return static_cast<double>(static_cast<int64_t>(r)) / 1e6;
                               }
                           },
                           {0, 2, 25, 1000, 20000});
}

// ---- texts ----

// Texts with their cells (trailing-blank counts apart) and sort items.
struct Texts {
    // cells point into store and items into cells, so nothing may be added after seal. Moving a
    // Texts keeps these pointers valid because the vectors hand over their buffers; a copy's items
    // would still point at the source.
    std::vector<std::string> store;
    std::vector<uint32_t> blanks;
    std::vector<bdta3_colstr> cells;
    std::vector<bdta3_sort_item> items;

    void add(const std::string& s, uint32_t n_blanks)
    {
        store.push_back(s);
        blanks.push_back(n_blanks);
    }
    // Builds the cells once the strings have their final places: growing store would move them,
    // and short strings may keep their bytes inside the string object itself.
    void seal()
    {
        cells.resize(store.size());
        items.resize(store.size());
        for (uint32_t i = 0; i < store.size(); i++) {
            cells[i] = bdta3_colstr{static_cast<uint32_t>(store[i].size()), blanks[i],
                                    store[i].empty() ? nullptr : store[i].data()};
            items[i] = bdta3_sort_item{&cells[i], i, 1};
        }
    }
};

// n texts from an alphabet: lengths 0 to max_len, some with a long shared
// prefix, some repeated, some with trailing blanks.
Texts texts_of(uint32_t n, const std::string& alphabet, uint32_t max_len, uint32_t seed)
{
    std::mt19937 rng(seed);
    Texts t;
    std::vector<std::string> pool;
    for (uint32_t i = 0; i < n; i++) {
        std::string s;
        // 0 repeats an earlier text, 1 starts with 40 equal letters so that two such texts can
        // differ only after byte 40, and 2 to 5 are plain random. With an empty pool 0 falls
        // through to a random one.
        const uint32_t kind = rng() % 6;
        if (kind == 0 && !pool.empty()) {
            s = pool[rng() % pool.size()];
        } else {
            if (kind == 1)
                s = std::string(40, alphabet[0]);
            const uint32_t len = rng() % (max_len + 1);
            for (uint32_t k = 0; k < len; k++)
                s += alphabet[rng() % alphabet.size()];
            while (!s.empty() && s.back() == ' ')
                s.pop_back(); // the stored text never ends in a blank
            pool.push_back(s);
        }
        // About a quarter of the texts draw a blank count of 0, 1 or 2. It is kept beside the
        // text, so equal strings may differ in blanks alone.
        t.add(s, rng() % 4 == 0 ? rng() % 3 : 0);
    }
    t.seal();
    return t;
}

TEST_F(SortFast, TextsInByteOrderPlainAndBlankAware)
{
    const std::string letters = "abcdefghijklmnopqrstuvwxyz";
    const std::string bytes = std::string("a\x01\x7f\x80\xff z", 7) + std::string(1, '\0');
    for (const std::string* alphabet : {&letters, &bytes})
        for (uint32_t n : {0u, 2u, 30u, 3000u})
            for (dta_cmp_fn cmp : {sort2_cmp_simple_str, sort2_cmp_simple_str_with_blank})
                for (char order : {'A', 'd'}) {
                    SCOPED_TRACE(testing::Message()
                                 << "n " << n << " alphabet " << alphabet->size() << " order " << order
                                 << (cmp == sort2_cmp_simple_str ? " plain" : " blanks"));
                    Texts t = texts_of(n, *alphabet, 12, n + 7);
                    check_sort(t.items, cmp, order);
                }
}

TEST_F(SortFast, TextsUnderCaseFoldAndBlankPadding)
{
    // The fold (key flag 0x200) allows bytes 0x01-0x7F only: texts with
    // others go through the comparator itself.  (Under blank padding bytes
    // below a blank are refused too, but there the comparator is no order
    // to check against: "a" < "a\x05" < "a" with a trailing blank, which
    // equals "a".)
    const std::string mixed = "aAbBzZ_`{ ";
    const std::string high = std::string("aA\x80\xc3", 4);
    for (int pad : {0, 1}) {
        global_dta_var.varchar_blank_cmp = pad;
        for (const std::string* alphabet : {&mixed, &high})
            for (uint16_t flag : {uint16_t{0x200}, uint16_t{0x100}, uint16_t{0}})
                for (char order : {'A', 'D'}) {
                    SCOPED_TRACE(testing::Message() << "pad " << pad << " flag " << flag << " order " << order
                                                    << " alphabet " << alphabet->size());
                    Texts t = texts_of(2000, *alphabet, 10, flag + pad);
                    // '_' and '`' in the mixed alphabet lie between 'Z' and 'a', so folding to
                    // upper case and to lower case order them differently against letters, and a
                    // fold in the wrong direction shows up here.
                    check_sort(t.items, sort2_cmp_simple_str, order, flag);
                    check_sort(t.items, sort2_cmp_simple_str_with_blank, order, flag);
                }
    }
}

// The byte-order test decides the road: the two plain text comparators
// only, the fold read from the comparator's rule, bytes the fold or the
// padding would compare otherwise refused.
TEST_F(SortFast, TextByteOrderTest)
{
    // One text per row with the expected verdict. fold is the expected output as well, and it's
    // checked even where the verdict is a refusal.
    struct Row {
        const char* text;
        uint32_t len;
        uint16_t flag;
        int pad;
        bool want;
        int32_t fold;
        const char* why;
    };
    const Row rows[] = {
        {"Ab\x80", 3, 0x100, 0, true, 0, "byte comparison: any byte"},
        {"Ab\x00", 3, 0x100, 0, true, 0, "a zero byte compares as a byte"},
        {"Ab~", 3, 0x200, 0, true, 1, "fold on ASCII"},
        {"Ab\x80", 3, 0x200, 0, false, 1, "fold: a byte above 0x7F may be a letter"},
        {"Ab\x00", 3, 0x200, 0, false, 1, "fold: a zero byte ends the comparison"},
        {"a b", 3, 0x100, 1, true, 0, "padding: a blank is a byte"},
        {"a\x1f", 2, 0x100, 1, false, 0, "padding: a byte below a blank"},
        {"A~ b", 4, 0x200, 1, true, 1, "fold and padding"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        global_dta_var.varchar_blank_cmp = r.pad;
        bdta3_colstr c{r.len, 0, const_cast<char*>(r.text)};
        bdta3_sort_item it{&c, 0, 1};
        // Neither 0 nor 1, so the check fails if the call leaves it unwritten.
        int32_t fold = -1;
        EXPECT_EQ(fast::text_in_byte_order(sort2_cmp_simple_str, r.flag, &it, 1, &fold), r.want);
        EXPECT_EQ(fold, r.fold);
    }
    int32_t fold = 0;
    bdta3_colstr c{1, 0, const_cast<char*>("a")};
    bdta3_sort_item it{&c, 0, 1};
    EXPECT_FALSE(fast::text_in_byte_order(sort2_cmp_binary, 0, &it, 1, &fold));
}

// ---- other comparators ----

int32_t cmp_by_div(exec_env*, const void* a, const void* b, uint32_t flags)
{
    int32_t x, y;
    memcpy(&x, a, 4);
    memcpy(&y, b, 4);
    // The flag is the divisor, so a result sorted by this rule shows that the flag arrived. With
    // 1000, keys 12345 and 12999 both give 12 and tie; 0 is read as 1 to avoid a division by zero.
    const auto d = static_cast<int32_t>(flags == 0 ? 1 : flags);
    return (x / d > y / d) - (x / d < y / d);
}

// State of cmp_failing_later: calls so far and how many may succeed. Both must be set before each
// sort, since the comparator doesn't reset the count.
int g_calls = 0, g_fail_after = 0;
int32_t cmp_failing_later(exec_env* env, const void* a, const void* b, uint32_t flags)
{
    // With g_fail_after 0 the first call fails, with 50 the 51st. Later calls go on failing.
    return ++g_calls > g_fail_after ? -7001 : sort2_cmp_simple_int(env, a, b, flags);
}

std::mt19937 g_rng(5);
// Answers -1, 0 or 1 without looking at the keys, so it may say a < b and b < a in turn. The
// generator's fixed seed keeps a run repeatable.
int32_t cmp_random(exec_env*, const void*, const void*, uint32_t)
{
    return static_cast<int32_t>(g_rng() % 3) - 1;
}

TEST_F(SortFast, OtherComparatorsAreCalledAsGiven)
{
    // A comparator the road does not know, with its key flag.
    std::mt19937 rng(9);
    std::vector<int32_t> v(5000);
    for (auto& x : v)
        x = static_cast<int32_t>(rng() % 100000);
    check_sort(items_over(v), cmp_by_div, 'A', 1000);
    check_sort(items_over(v), cmp_by_div, 'D', 7);
    std::vector<int32_t> w(300);
    for (auto& x : w)
        x = static_cast<int32_t>(rng() % 50);
    check_sort(items_over(w), cmp_by_div, 'A', 0);
}

TEST_F(SortFast, FailingComparatorStopsAndKeepsAPermutation)
{
    std::vector<int32_t> v(3000);
    // Filled from the back: v[0] is 2999 and v[2999] is 0, the reverse of the order asked for.
    // Sorting 3000 rows takes at least 2999 comparisons, so the limit of 2000 is also met before
    // the sort can finish.
    std::iota(v.rbegin(), v.rend(), 0);
    for (int after : {0, 1, 50, 2000}) {
        SCOPED_TRACE(after);
        auto it = items_over(v);
        const auto before = it;
        g_calls = 0;
        g_fail_after = after;
        EXPECT_EQ(fast::sort_items(&env, 3000, it.data(), cmp_failing_later, 'A', 0), -7001);
        // An item held outside the array when the comparator fails must be put back, or one row
        // would be missing and another doubled.
        expect_permutation(before, it);
    }
}

TEST_F(SortFast, ContradictoryComparatorStaysInBounds)
{
    // Random answers: no order to reach, but every read stays inside the
    // items (the sanitizer build checks) and none is lost or doubled.
    for (uint32_t n : {2u, 25u, 200u, 10000u}) {
        std::vector<int32_t> v(n, 0);
        auto it = items_over(v);
        const auto before = it;
        EXPECT_EQ(fast::sort_items(&env, n, it.data(), cmp_random, 'A', 0), 0);
        expect_permutation(before, it);
    }
}

// ---- the radix road of the bucket sort ----

// The stable order of a sort by cmp in the direction and the duplicate bits
// of neighbours cmp finds equal, as the byte passes give them.
template <typename T>
void expect_radix(exec_env* env, uint16_t type, std::vector<T>& v, char order, dta_cmp_fn cmp)
{
    const auto n = static_cast<uint32_t>(v.size());
    auto it = items_over(v);
    for (auto& x : it)
        x.row += 1000; // output rows are the items' row numbers, not positions
    std::vector<uint32_t> want(n);
    std::iota(want.begin(), want.end(), 0u);
    const bool desc = desc_letter(order);
    // Descending swaps the test to r > 0 rather than reversing an ascending result, so equal keys
    // keep their input order in both directions.
    std::stable_sort(want.begin(), want.end(), [&](uint32_t a, uint32_t b) {
        const int32_t r = cmp(env, &v[a], &v[b], 0);
        return desc ? r > 0 : r < 0;
    });
    // Two 64-bit words per row as scratch, and one spare word so that the area can be passed again
    // 4 bytes in.
    std::vector<uint64_t> area(2 * static_cast<size_t>(n) + 1);
    // A fill no expected row number reaches (the largest is 70999), so a place left unwritten is
    // caught.
    std::vector<uint32_t> out(n, 0xEEEEEEEEu);
    std::vector<uint8_t> bits((n + 7) / 8, 0);
    ASSERT_TRUE(fast::radix_fixed(type, n, it.data(), static_cast<int8_t>(order), area.data(), out.data(),
                                  bits.data()));
    for (uint32_t i = 0; i < n; i++) {
        ASSERT_EQ(out[i], want[i] + 1000) << "position " << i;
        // Bit i says that sorted row i equals row i - 1. Sorted keys 4, 4, 9, 9 give bits 0, 1, 0,
        // 1; bit 0 stays clear as it has no row before it.
        const bool dup = i > 0 && cmp(env, &v[want[i - 1]], &v[want[i]], 0) == 0;
        ASSERT_EQ(((bits[i / 8] >> (i % 8)) & 1) != 0, dup) << "bit " << i;
    }
    // A misaligned area is refused, nothing written.
    std::vector<uint32_t> untouched(n, 7);
    EXPECT_FALSE(fast::radix_fixed(type, n, it.data(), 'A', reinterpret_cast<uint8_t*>(area.data()) + 4,
                                   untouched.data(), nullptr));
    EXPECT_EQ(untouched, std::vector<uint32_t>(n, 7));
}

class RadixFixed : public SortFast {
  protected:
    template <typename T, typename Gen> void each(uint16_t type, dta_cmp_fn cmp, Gen gen)
    {
        auto less = [&](const T& a, const T& b) { return cmp(&env, &a, &b, 0) < 0; };
        // Across the small-run insertion sort (48), the 8-bit digits and the
        // 11-bit digits (from 65,536 rows).
        for (uint32_t n : {2u, 48u, 49u, 3000u, 70000u})
            for (Shape s : kShapes)
                for (char order : {'A', 'D', 'X'}) {
                    SCOPED_TRACE(testing::Message()
                                 << "type " << type << " n " << n << " shape " << s << " " << order);
                    // The shape is built ascending whatever the order letter, so kSorted under 'D'
                    // is a reversed input and kReversed an ordered one.
                    std::vector<T> v = shaped<T>(n, s, type, gen, less);
                    expect_radix(&env, type, v, order, cmp);
                    if (HasFatalFailure())
                        return;
                }
    }
};

TEST_F(RadixFixed, Int32AndBigint)
{
    each<int32_t>(7, sort2_cmp_simple_int, [](auto& g) {
        const uint64_t r = g();
        return r % 9 == 0 ? INT32_MIN : r % 9 == 1 ? INT32_MAX : static_cast<int32_t>(r);
    });
    // Just 256 distinct values from -128 to 127 in four-byte cells: at 3000 rows ties are certain,
    // and the upper three bytes hold nothing but copies of the sign bit.
    each<int32_t>(5, sort2_cmp_simple_int, [](auto& g) { return static_cast<int32_t>(g() % 256) - 128; });
    // Wide BIGINT spans (positions sorted by their keys) and narrow ones
    // (keys less their minimum as 32-bit pairs).
    each<int64_t>(8, sort2_cmp_simple_int64, [](auto& g) {
        const uint64_t r = g();
        return r % 7 == 0 ? INT64_MIN : r % 7 == 1 ? INT64_MAX : static_cast<int64_t>(r);
    });
    each<int64_t>(8, sort2_cmp_simple_int64,
                  [](auto& g) { return static_cast<int64_t>(g() % 4000000000ull) - 2000000000000ll; });
}

TEST_F(RadixFixed, RealAndDouble)
{
    each<float>(10, sort2_cmp_simple_float, [](auto& g) {
        const uint64_t r = g();
        switch (r % 6) {
        case 0:
            return (r & 8) ? 0.0F : -0.0F;
        case 1:
            return from_bits<float>(static_cast<uint32_t>(r >> 32) | 0x7F800001u);
        default:
            return from_bits<float>(static_cast<uint32_t>(r >> 28));
        }
    });
    each<double>(11, sort2_cmp_simple_double, [](auto& g) {
        const uint64_t r = g();
        switch (r % 6) {
        case 0:
            return (r & 8) ? 0.0 : -0.0;
        case 1:
            return from_bits<double>(r | 0x7FF0000000000001ull);
        case 2:
            return from_bits<double>(0xFFF0000000000000ull | (r & 0xFFFFFFFFull));
        default:
            return static_cast<double>(static_cast<int64_t>(r)) / 1e6;
        }
    });
}

TEST_F(RadixFixed, OtherTypesAreLeftToThePasses)
{
    std::vector<int32_t> v = {2, 1};
    auto it = items_over(v);
    uint64_t area[4];
    uint32_t out[2];
    for (uint16_t type : {0, 2, 9, 14, 16, 28})
        EXPECT_FALSE(fast::radix_fixed(type, 2, it.data(), 'A', area, out, nullptr)) << type;
    EXPECT_FALSE(fast::radix_fixed(7, 1, it.data(), 'A', area, out, nullptr));
}

// ---- the one-pass distinct step ----

// The layout of the Part's walk: each run's duplicates are moved behind the
// range when the next value is met (the range then ends before them).
uint32_t distinct_by_moves(std::vector<bdta3_sort_item>& items, std::vector<uint32_t>& rows, uint32_t lo,
                           uint32_t hi)
{
    auto same = [](const bdta3_sort_item& a, const bdta3_sort_item& b) {
        return *static_cast<const int32_t*>(a.value) == *static_cast<const int32_t*>(b.value);
    };
    // [lo, f] holds the distinct rows kept so far, f being the first row of the current run, i is
    // the next row to look at, and end is where the rows moved away begin. The caller must pass a
    // non-empty range, as the result is at least 1.
    uint32_t end = hi, f = lo, i = lo + 1;
    while (i < end) {
        if (same(items[i], items[f])) {
            i++;
            continue;
        }
        if (i == f + 1) {
            f = i++;
            continue;
        }
        const uint32_t c = i - (f + 1);
        // Puts the c duplicates last within the range that is left, ahead of those moved earlier.
        // Keys 1 1 2 3 3 become 1 2 3 3 1 and end drops to 4.
        std::rotate(items.begin() + f + 1, items.begin() + i, items.begin() + end);
        std::rotate(rows.begin() + f + 1, rows.begin() + i, rows.begin() + end);
        end -= c;
        f = f + 1;
        i = f + 1;
    }
    // Duplicates of the last run never meet a next value and stay in place: 1 2 3 3 1 gives 3 with
    // the second 3 still at position 3.
    return f - lo + 1;
}

TEST_F(SortFast, DistinctLeavesTheLayoutOfMovingEachRun)
{
    std::mt19937 rng(17);
    for (int iter = 0; iter < 300; iter++) {
        // lo is at most n / 4, so for n above 0 the range is never empty. The rows before lo are
        // unsorted and must be left alone.
        const uint32_t n = rng() % 200, lo = n == 0 ? 0 : rng() % (n / 4 + 1);
        const uint32_t range = 1 + rng() % 40;
        std::vector<int32_t> v(n);
        for (auto& x : v)
            x = static_cast<int32_t>(rng() % range);
        std::sort(v.begin() + lo, v.end());
        if (iter % 3 == 0 && n > lo + 2) // duplicates in the last run only
            std::fill(v.end() - 2, v.end(), v[n - 3] + 1000);
        std::vector<bdta3_sort_item> items = items_over(v), want = items;
        std::vector<uint32_t> rows(n), want_rows;
        for (uint32_t i = 0; i < n; i++)
            rows[i] = items[i].row;
        want_rows = rows;
        const uint32_t kept = n == lo ? 0 : distinct_by_moves(want, want_rows, lo, n);
        SCOPED_TRACE(testing::Message() << "iter " << iter << " n " << n << " lo " << lo);
        for (int variant = 0; variant < 2; variant++) {
            std::vector<bdta3_sort_item> it = items;
            std::vector<uint32_t> r = rows;
            uint32_t out = n;
            // The first variant gets whole arrays and the start lo, and its count includes the lo
            // rows in front. The second gets pointers already advanced by lo and counts from
            // there.
            const int32_t rc =
                variant == 0 ? bdta3_last_col_distinct_process(&env, mo(), r.data(), n, lo, n - lo, it.data(),
                                                               sort2_cmp_simple_int, 2, &out, 0, 0)
                             : bdta3_last_col_distinct_process_null_last(&env, mo(), r.data() + lo, n - lo, 0,
                                                                         n - lo, it.data() + lo,
                                                                         sort2_cmp_simple_int, 2, &out, 0, 0);
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(out, variant == 0 ? lo + kept : kept);
            EXPECT_EQ(r, want_rows) << variant;
            for (uint32_t i = lo; i < n; i++)
                ASSERT_EQ(it[i].row, want[i].row) << variant << " position " << i;
        }
    }
}

// The scratch is needed once a duplicate has to move. In 1 2 3 3 3 the three kept rows are already
// in front; in 1 1 2 3 3 the second 1 stands before the 2.
TEST_F(SortFast, DistinctTakesScratchOnlyToMoveDuplicates)
{
    std::vector<int32_t> v = {1, 2, 3, 3, 3};
    for (int32_t last_only : {1, 0}) {
        if (last_only == 0)
            v = {1, 1, 2, 3, 3};
        batchtest::PeakMemobj m;
        m.fail_at = 1;
        auto it = items_over(v);
        std::vector<uint32_t> rows = {0, 1, 2, 3, 4};
        uint32_t out = 5;
        const int32_t rc = bdta3_last_col_distinct_process(&env, m.get(), rows.data(), 5, 0, 5, it.data(),
                                                           sort2_cmp_simple_int, 2, &out, 0, 0);
        if (last_only != 0) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(out, 3u);
            EXPECT_TRUE(m.sizes.empty()) << "the last run's duplicates stay where they are";
        } else {
            EXPECT_EQ(rc, -503);
            EXPECT_EQ(top_name(), "bdta3_last_col_distinct_process");
        }
        // Nothing may stay allocated, on success or on failure.
        EXPECT_TRUE(m.live.empty());
    }
}

// ---- the run walkers in one pass ----

// Runs of a sub-level as the walkers sort them.
struct SubLevel {
    exec_env* env;
    rt_memobj* mo;
    bdta3* b;
    int32_t mode;
    int8_t* orders;
    int8_t* last; // null: the NULLs-first driver
    uint16_t* keys;

    // Sorts len rows by the second key and puts the number that remain into sub, which can be less
    // than len. It is given the row numbers only, not the items.
    void run(uint32_t* rows, uint32_t len, uint32_t* sub) const
    {
        const int32_t rc = last == nullptr
                               ? bdta3_sort_low(env, mo, b, len, rows, 0, 0, 1, keys + 1, orders + 1, nullptr,
                                                mode, nullptr, sub, 0)
                               : bdta3_sort_low_nullex(env, mo, b, len, rows, 0, 0, 1, keys + 1, orders + 1,
                                                       last + 1, nullptr, mode, nullptr, sub);
        ASSERT_EQ(rc, 0);
    }
};

// The comparator walk as moving each run's removed rows behind the range
// when the next run is met (with move_tail the last run's too).
uint32_t walk_by_moves(const SubLevel& sl, std::vector<bdta3_sort_item>& items, std::vector<uint32_t>& rows,
                       uint32_t count, uint32_t s0, uint32_t f0, bool move_tail)
{
    auto same = [](const bdta3_sort_item& a, const bdta3_sort_item& b) {
        return *static_cast<const int32_t*>(a.value) == *static_cast<const int32_t*>(b.value);
    };
    // Moves the block [to, from) to the end of [to, end) and closes the gap. Items and rows shift
    // by the same counts, though a sub-level sort has reordered just the rows.
    auto behind = [&](uint32_t from, uint32_t to, uint32_t end) {
        std::rotate(items.begin() + to, items.begin() + from, items.begin() + end);
        std::rotate(rows.begin() + to, rows.begin() + from, rows.begin() + end);
    };
    uint32_t d = s0;
    while (d + 1 < f0) {
        uint32_t f = d + 1;
        while (f < f0 && same(items[f], items[d]))
            f++;
        if (f == f0)
            break;
        if (f > d + 1) {
            uint32_t sub = 0;
            sl.run(rows.data() + d, f - d, &sub);
            // Say a run at d = 4 ends at f = 7 and sub is 2: r is 1, the row at 6 goes behind the
            // range, and the next run starts at 6. That's why count, f0 and f each drop by r.
            const uint32_t r = f - d - sub;
            behind(f, d + sub, count);
            count -= r;
            f0 -= r;
            f -= r;
        }
        d = f;
    }
    if (d + 1 < f0) {
        uint32_t sub = 0;
        sl.run(rows.data() + d, f0 - d, &sub);
        const uint32_t r = f0 - d - sub;
        // Without move_tail the NULLs stand in front and f0 equals count, so the removed rows are
        // already at the end. With it the NULL rows behind f0 must close up first.
        if (move_tail)
            behind(f0, f0 - r, count);
        count -= r;
    }
    return count;
}

// The bitmap walk as closing each gap when a run loses rows.
uint32_t walk_bits_by_moves(const SubLevel& sl, const std::vector<uint8_t>& bits, std::vector<uint32_t>& rows,
                            uint32_t count, uint32_t s0, uint32_t f0, uint32_t nnull, bool move_tail)
{
    auto bit = [&](uint32_t k) { return ((bits[k / 8] >> (k % 8)) & 1) != 0; };
    uint32_t d = s0, i = s0 + 1, s = 0;
    while (i < f0) {
        // The bitmap isn't shifted when rows go, so s, the number removed so far, turns the
        // present position back into the original one. With s0 0, after a run of 3 has lost 1 row,
        // position 3 reads bit 4.
        if (bit(i - s0 + s)) {
            i++;
            continue;
        }
        if (i == d + 1) {
            d = i++;
            continue;
        }
        uint32_t sub = 0;
        sl.run(rows.data() + d, i - d, &sub);
        const uint32_t r = i - d - sub;
        // Overwrites the removed rows instead of keeping them behind the range, so rows past the
        // returned count mean nothing.
        std::copy(rows.begin() + i, rows.begin() + count, rows.begin() + d + sub);
        count -= r;
        f0 -= r;
        s += r;
        d = i - r;
        i = d + 1;
    }
    if (f0 - d > 1) {
        uint32_t sub = 0;
        sl.run(rows.data() + d, f0 - d, &sub);
        // r rows of the last run go; where NULLs come last, the nnull rows behind f0 then move
        // left over them.
        const uint32_t r = f0 - d - sub;
        if (r > 0 && move_tail)
            std::copy(rows.begin() + f0, rows.begin() + f0 + nnull, rows.begin() + f0 - r);
        count -= r;
    }
    return count;
}

TEST_F(SortFast, RunWalkersLeaveTheLayoutOfMovingEachRun)
{
    std::mt19937 rng(23);
    sort_init_global_sort_buf(4096);
    for (int iter = 0; iter < 400; iter++) {
        const uint32_t n = 1 + rng() % 120;
        // Small ranges give long runs in the first column and repeats inside a run in the second,
        // so that sub-levels have duplicates to deal with.
        const uint32_t range_a = 1 + rng() % 12, range_b = 1 + rng() % 4;
        bdta3* b = make({7, 7}, n);
        b->n_rows = n;
        for (uint16_t c = 0; c < 2; c++) {
            b->cols[c].all_not_null = 0;
            for (uint32_t r = 0; r < n; r++) {
                const bool null = rng() % 6 == 0;
                b->cols[c].data->status[r] = null ? 0 : 1;
                const auto v = static_cast<int32_t>(rng() % (c == 0 ? range_a : range_b));
                memcpy(b->cols[c].data->values + 4u * r, &v, 4);
            }
        }
        const bool nullex = (rng() & 1) != 0;
        // last[0] may be set only with the nullex driver; the other one is given no such array and
        // has its NULLs first. The nullex driver is also run with 0 here.
        int8_t last[] = {static_cast<int8_t>(nullex ? rng() & 1 : 0), static_cast<int8_t>(rng() & 1)};
        // The first key stays 'A' because the level is built below with an ascending stable sort;
        // the second goes either way.
        int8_t orders[] = {'A', (rng() & 1) ? 'A' : 'D'};
        uint16_t keys[] = {0, 1};
        const int32_t mode = (rng() % 3 == 0) ? 0 : 2;
        const SubLevel sl{&env, mo(), b, mode, orders, nullex ? last : nullptr, keys};
        // The level as the driver leaves it: split, values in key order.
        std::vector<uint32_t> rows(n);
        std::iota(rows.begin(), rows.end(), 0u);
        std::vector<bdta3_sort_item> items(n);
        uint32_t nnull = 0, nzero = 0;
        if (last[0] != 0)
            bdta3_split_null_null_last(items.data(), b->cols[0].data, rows.data(), n, &nnull, &nzero, 0);
        else
            bdta3_split_null(items.data(), &b->cols[0], rows.data(), static_cast<int32_t>(n), &nnull, &nzero,
                             0, 0);
        // [s0, f0) are the non-NULL rows. With n 10 and nnull 3 that is 0 to 7 when NULLs come
        // last and 3 to 10 when they come first.
        const uint32_t s0 = last[0] != 0 ? 0 : nnull, f0 = s0 + n - nnull;
        std::stable_sort(items.begin() + s0, items.begin() + f0, [](const auto& x, const auto& y) {
            return *static_cast<const int32_t*>(x.value) < *static_cast<const int32_t*>(y.value);
        });
        for (uint32_t i = 0; i < n; i++)
            rows[i] = items[i].row;
        // Bit k belongs to the k-th non-NULL row, counted from s0, and says it equals the one
        // before. Bit 0 stays clear.
        std::vector<uint8_t> bits((n + 7) / 8 + 1, 0);
        for (uint32_t k = 1; k < f0 - s0; k++)
            if (*static_cast<int32_t*>(items[s0 + k].value) ==
                *static_cast<int32_t*>(items[s0 + k - 1].value))
                bits[k / 8] |= static_cast<uint8_t>(1u << (k % 8));
        SCOPED_TRACE(testing::Message() << "iter " << iter << " n " << n << " nnull " << nnull << " nullex "
                                        << nullex << " last " << int(last[0]) << " mode " << mode);

        for (const bool by_bits : {false, true}) {
            std::vector<bdta3_sort_item> it = items, want_it = items;
            std::vector<uint32_t> r = rows, want = rows;
            uint32_t count = n;
            const uint32_t want_count =
                by_bits ? walk_bits_by_moves(sl, bits, want, n, s0, f0, nnull, last[0] != 0)
                        : walk_by_moves(sl, want_it, want, n, s0, f0, last[0] != 0);
            const dta_cmp_fn cmp = sort2_cmp_simple_int;
            int32_t rc = 0;
            if (!nullex && !by_bits)
                rc = bdta3_sort_next_key(&env, mo(), b, it.data(), cmp, &count, nnull, mode, orders, nullptr,
                                         0, 0, 2, keys, nullptr, r.data(), 0);
            else if (!nullex)
                rc = bdta3_sort_next_key_with_same_flag(&env, mo(), b, it.data(), cmp, &count, nnull, mode,
                                                        orders, nullptr, 0, 0, 2, keys, nullptr, r.data(),
                                                        bits.data(), 0);
            else if (!by_bits)
                rc = bdta3_sort_next_key_nullex(&env, mo(), b, it.data(), cmp, &count, nnull, mode, orders,
                                                last, nullptr, 0, 0, 2, keys, nullptr, r.data());
            else
                rc = bdta3_sort_next_key_nullex_with_same_flag(&env, mo(), b, it.data(), cmp, &count, nnull,
                                                               mode, orders, last, nullptr, 0, 0, 2, keys,
                                                               nullptr, r.data(), bits.data());
            ASSERT_EQ(rc, 0) << by_bits;
            ASSERT_EQ(count, want_count) << by_bits;
            if (by_bits) { // rows past the count are left unspecified
                EXPECT_EQ(std::vector<uint32_t>(r.begin(), r.begin() + count),
                          std::vector<uint32_t>(want.begin(), want.begin() + count));
            } else {
                // The comparator walks also fix the places of the removed rows, so the whole
                // arrays are compared.
                EXPECT_EQ(r, want);
                for (uint32_t i = 0; i < n; i++)
                    ASSERT_EQ(it[i].row, want_it[i].row) << "item " << i;
            }
        }
    }
    sort_deinit_global_sort_buf();
}

} // namespace rvi_t_bdta3_sort_fast_test
