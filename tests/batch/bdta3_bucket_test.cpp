// Bucket sorts of one key column: bucket numbers worked out by hand, the
// edge rows of each kind, agreement with a stable sort by the key's
// comparator on many shapes of data, the duplicate bitmap, the declines
// that send a run to the comparison sort, and the sort quota on every path.
#include "batch_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../support/key_column.h"
#include "batch/bdta3_bucket.h"
#include "batch/mem_quota.h"
#include "calc/date_value.h"
#include "calc/mbs_len.h"

namespace rvi_t_bdta3_bucket_test {

using batchtest::BatchTest;
using keycol::KeyColumn;

// This is the sort quota in MiB that SetUp installs. TearDown compares the free size with it, so a
// test that lowers the quota or reserves part of it has to put it back before it ends.
constexpr uint32_t kQuotaMib = 4096;

using batchtest::PeakMemobj;

// One call's outcome, copied out so that the bitmap can be freed before the checks run. Check rc
// before the rest, because rows has its full length even when the sort declined.
struct Result {
    int32_t rc = 0;
    std::vector<uint32_t> rows;
    std::vector<bool> dups;             // empty without a bitmap
    std::vector<bdta3_sort_item> items; // after the call
};

// Fixture that gives each test a fresh quota and an allocator that records sizes, live blocks and
// the peak. run makes one sort call, and reference works out the expected order independently with
// the key's comparator.
class Bucket : public BatchTest {
  protected:
    void SetUp() override
    {
        BatchTest::SetUp();
        sort_init_global_sort_buf(kQuotaMib);
        set_para(INI_P_SORT_FLAG, 4); // the host's switch for bucket sorts
    }
    void TearDown() override
    {
        // The free size is a double, but the quota is counted in whole MiB, which a double holds
        // exactly, so plain equality works. The check has to come before the quota is torn down on
        // the next line.
        EXPECT_EQ(sort_get_global_sort_buf_free_size(), static_cast<double>(kQuotaMib))
            << "quota not released";
        sort_deinit_global_sort_buf();
        BatchTest::TearDown();
    }

    // Sorts values[0..n) of a column of the type; the bitmap, when built,
    // is read, freed and its reservation released as the caller would.
    template <typename T>
    Result run(uint16_t type, std::vector<T>& values, char order, dta_cmp_fn cmp, int32_t flag = 0,
               uint16_t n_keys = 1, uint16_t key_flags = 0, rt_memobj* use = nullptr)
    {
        KeyColumn kc(type, values.data(), static_cast<int16_t>(sizeof(T)));
        const auto n = static_cast<uint32_t>(values.size());
        Result r;
        // The items hold pointers into values, so the vector must not grow or move while the
        // result's items are still being compared.
        r.items.resize(n);
        for (uint32_t i = 0; i < n; i++)
            r.items[i] = {&values[i], i, 1};
        // args keeps a pointer to the order byte, so ord has to be a local that lives until the
        // call returns.
        const auto ord = static_cast<int8_t>(order);
        bdta3_sort_args args{};
        args.bdta = &kc.batch;
        args.key_col = &kc.col_no;
        args.cmp_fn = cmp;
        args.order = &ord;
        args.key_flags = key_flags;
        args.n_keys = n_keys;
        // No test has a row with this number, so an output slot that the sort failed to write
        // shows up as a mismatch and cannot pass for row 0.
        r.rows.assign(n, 0xFFFFFFFFu);
        rt_memobj* m = use != nullptr ? use : peak.get();
        r.rc = bdta3_bucket_sort_col(&env, m, &args, n, r.items.data(), flag, r.rows.data());
        // Bits are numbered by output position, not by row, with the lowest bit of a byte first.
        // Position 10, for example, is bit 2 of byte 1. A set bit means that the row there has the
        // same key as the row just before it.
        if (args.dup_bits != nullptr) {
            for (uint32_t i = 0; i < n; i++)
                r.dups.push_back(((args.dup_bits[i >> 3] >> (i & 7)) & 1) != 0);
            m->free(&env, m->target, args.dup_bits);
            // The reservation is in whole MiB, rounded down, and must match what the sort
            // reserved, or TearDown reports a difference. For 65,534 rows the bitmap is 8,192
            // bytes, which comes to 0 MiB.
            sort_free_global_sort_buf(static_cast<double>(((n + 7) / 8) >> 20));
        }
        // The scratch area belongs to the call, so it must be gone on return whether the sort
        // succeeded, declined or failed to allocate.
        EXPECT_EQ(args.scratch, nullptr);
        EXPECT_EQ(args.scratch_cap, 0u);
        return r;
    }

    // The rows in the order std::stable_sort gives by the comparator.
    template <typename T>
    std::vector<uint32_t> reference(std::vector<T>& values, char order, dta_cmp_fn cmp,
                                    uint16_t key_flags = 0)
    {
        std::vector<uint32_t> rows(values.size());
        for (uint32_t i = 0; i < rows.size(); i++)
            rows[i] = i;
        const bool desc = order == 'D' || order == 'd' || order == 'l';
        // Descending order flips the comparison and does not reverse the ascending result, because
        // reversing would also turn equal rows around. For keys 5, -1, 5 this gives rows 0, 2, 1,
        // where a reversed ascending result would give 2, 0, 1.
        std::stable_sort(rows.begin(), rows.end(), [&](uint32_t a, uint32_t b) {
            const int32_t c = cmp(&env, &values[a], &values[b], key_flags);
            return desc ? c > 0 : c < 0;
        });
        return rows;
    }

    PeakMemobj peak;
};

// The row numbers 0 to n-1, which is the expected output wherever all keys tie and input order has
// to survive.
std::vector<uint32_t> iota_rows(uint32_t n)
{
    std::vector<uint32_t> v(n);
    for (uint32_t i = 0; i < n; i++)
        v[i] = i;
    return v;
}

// Builds a timestamp from its fields. Unset fields start at zero, and the fraction goes in through
// the library's own setter, so the test does not depend on how it is stored.
zvtime ts(int16_t year, uint8_t month = 1, uint8_t day = 1, uint8_t hour = 0, uint8_t minute = 0,
          uint8_t second = 0, uint32_t frac = 0, int16_t tz = 0)
{
    zvtime t{};
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    rvi::calc::zvtime_put_frac(t, static_cast<int32_t>(frac));
    t.tz = tz;
    return t;
}

// Copies the bits as they are, since a literal cannot give a NaN with a chosen sign and payload.
// Both matter to the bucket numbers tested below.
float f32(uint32_t bits)
{
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

double f64(uint64_t bits)
{
    double f;
    memcpy(&f, &bits, 8);
    return f;
}

// ---------------------------------------------------------------- numbers

TEST(BucketNumbers, IntegersByHand)
{
    struct Row {
        int64_t v;
        uint16_t level;
        uint16_t b32, b64;
    };
    // At level 0 negatives take buckets 0 to 128 and the rest 129 to 256. The negative side needs
    // 129 buckets because the magnitude of INT32_MIN has 0x80 as its top byte, one above the 0x7F
    // that positive values reach. Deeper levels use one byte of the magnitude, and negatives take
    // 255 minus it, so a larger magnitude sorts earlier.
    const Row rows[] = {
        {INT32_MIN, 0, 0, 128}, // m = 2^31: 128 - 128; as BIGINT a small negative
        {-1, 0, 128, 128},        {0, 0, 129, 129},      {INT32_MAX, 0, 256, 129}, // 0x7F + 129
        {-1, 1, 255, 255},                                                         // 255 - byte 1 of m = 1
        {0x01020304, 1, 2, 0},    {0x01020304, 3, 4, 0}, {-0x01020304, 3, 251, 0}, // 255 - 4
        {-0x01020304, 2, 252, 0},                                                  // 255 - 3
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.v << " level " << r.level);
        const auto v32 = static_cast<int32_t>(r.v);
        EXPECT_EQ(r.level == 0 ? sort_get_bucket_seq_int32_first(v32)
                               : sort_get_bucket_seq_int32(v32, r.level),
                  r.b32);
        // The BIGINT number is compared at level 0 only, so b64 in the rows of deeper levels is
        // never read.
        if (r.level == 0)
            EXPECT_EQ(sort_get_bucket_seq_int64_first(r.v), r.b64);
    }
    EXPECT_EQ(sort_get_bucket_seq_int64_first(INT64_MIN), 0);
    EXPECT_EQ(sort_get_bucket_seq_int64_first(INT64_MAX), 256);
    // Level 7 is the last byte of a BIGINT, here 0x08. The negative value mirrors it to 247, and
    // -1 has magnitude 1, hence 254.
    EXPECT_EQ(sort_get_bucket_seq_int64(0x0102030405060708LL, 7), 8);
    EXPECT_EQ(sort_get_bucket_seq_int64(-0x0102030405060708LL, 7), 255 - 8);
    EXPECT_EQ(sort_get_bucket_seq_int64(-1, 7), 254);
}

TEST(BucketNumbers, RealAndDoubleByHand)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        float v;
        uint16_t level, bucket;
    };
    // The bucket numbers of the bits as they are: the sorts normalise ±0
    // and NaNs before they ask (ZerosAndNaNsGroupAsTheComparatorSays).
    const Row rows[] = {
        {-inf, 0, 0},
        {-0.0F, 0, 127}, // 0x80000000: 127 - 0, just below +0.0
        {0.0F, 0, 128},
        {inf, 0, 255},
        {std::nanf(""), 0, 255},    // 0x7FC00000: 0x7F + 128
        {f32(0xFFC00001u), 0, 255}, // a negative NaN joins the top bucket
        {1.0F, 0, 191},             // 0x3F800000: 0x3F + 128
        {-1.0F, 0, 64},             // 127 - 0x3F
        {1.0F, 1, 0x80},
        {-1.0F, 1, 127}, // 255 - 0x80
        {-0.0F, 1, 255}, // 255 - 0
        {std::nanf(""), 1, 0xC0},
        {f32(0xFFC00001u), 1, 0xC0}, // a NaN's bytes are not reversed
        {f32(0xFFC00001u), 3, 0x01},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.v << " level " << r.level);
        EXPECT_EQ(r.level == 0 ? sort_get_bucket_seq_float_first(&r.v)
                               : sort_get_bucket_seq_float(&r.v, r.level),
                  r.bucket);
    }
    const double dinf = std::numeric_limits<double>::infinity();
    struct DRow {
        double v;
        uint16_t level, bucket;
    };
    // Same scheme as for REAL, over eight bytes. Levels 0 to 3 walk the high word and 4 to 7 the
    // low word, each from its most significant byte. 1.0 is 0x3FF0000000000000, so level 1 gives
    // 0xF0, and -1.0 gives 255 - 0xF0 = 0x0F.
    const DRow drows[] = {
        {-dinf, 0, 0},
        {-0.0, 0, 127},
        {0.0, 0, 128},
        {dinf, 0, 255},
        {std::nan(""), 0, 255},
        {1.0, 0, 191},
        {1.0, 1, 0xF0},
        {-1.0, 1, 0x0F},
        {-0.0, 5, 255},                     // 255 - byte 1 of the low word
        {f64(0x0000000100000002ull), 7, 2}, // byte 3 of the low word
        {f64(0x8000000100000002ull), 7, 253},
        // Exponent all set, sign set, zero high fraction, low word set: the
        // high word alone is looked at, so it counts as negative, not NaN,
        // and sorts with -inf (before it: 255 - 1 at level 7).
        {f64(0xFFF0000000000001ull), 0, 0},
        {f64(0xFFF0000000000001ull), 7, 254},
        {-dinf, 7, 255},
        {f64(0xFFF8000000000001ull), 0, 255}, // a negative NaN by its high word
        {f64(0xFFF8000000000001ull), 7, 1},
    };
    for (const DRow& r : drows) {
        SCOPED_TRACE(testing::Message() << r.v << " level " << r.level);
        EXPECT_EQ(r.level == 0 ? sort_get_bucket_seq_double_first(&r.v)
                               : sort_get_bucket_seq_double(&r.v, r.level),
                  r.bucket);
    }
}

TEST(BucketNumbers, TimestampByHand)
{
    const zvtime t = ts(2024, 7, 15, 13, 45, 59, 0x11223344u, 480);
    // The year takes two levels. The first is the year shifted right by 8, plus 19 to lift the
    // negative years: 2024 is 0x7E8, so 7 + 19 = 26, followed by the low byte 0xE8. Month to
    // second take one level each, and the fraction takes four bytes from the top. The zone of 480
    // appears in no level.
    const uint16_t want[11] = {26, 0xE8, 7, 15, 13, 45, 59, 0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(sort_get_bucket_seq_datetime_first(&t), want[0]);
    for (uint16_t level = 1; level <= 10; level++)
        EXPECT_EQ(sort_get_bucket_seq_datetime(&t, level), want[level]) << "level " << level;
    // These are the two ends of the year range. -4712 shifted right by 8 rounds down to -19, which
    // gives bucket 0, and 9999 gives 39 + 19 = 58.
    const zvtime lo = ts(-4712), hi = ts(9999);
    EXPECT_EQ(sort_get_bucket_seq_datetime_first(&lo), 0);
    EXPECT_EQ(sort_get_bucket_seq_datetime_first(&hi), 58);
    // Highest bucket walked at each level. A field above its top would land in a bucket that is
    // never collected, which is why such values have to be declined before the sort starts. Hour,
    // minute and second have one bucket more than the values 23 and 59 need.
    const uint16_t tops[11] = {58, 255, 12, 31, 24, 60, 60, 255, 255, 255, 255};
    for (uint16_t level = 0; level <= 10; level++) {
        uint16_t top = 0;
        sort_get_bucket_range_datetime(level, &top);
        EXPECT_EQ(top, tops[level]);
    }
}

// ---------------------------------------------------------------- fixed width

TEST_F(Bucket, DescendingIntegersKeepEqualRowsInOrder)
{
    std::vector<int32_t> keys = {5, -1, 5, -7, 0};
    // The three letters mean the same descending order. The two 5s, rows 0 and 2, come first in
    // input order, so the duplicate bit is set at output position 1.
    for (char order : {'D', 'd', 'l'}) {
        Result r = run(7, keys, order, sort2_cmp_simple_int, 1);
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.rows, std::vector<uint32_t>({0, 2, 4, 1, 3}));
        EXPECT_EQ(r.dups, std::vector<bool>({false, true, false, false, false}));
    }
    Result a = run(7, keys, 'A', sort2_cmp_simple_int);
    EXPECT_EQ(a.rows, std::vector<uint32_t>({3, 1, 4, 0, 2}));
    EXPECT_TRUE(a.dups.empty()); // one key, plain sort: no bitmap
}

TEST_F(Bucket, EqualRowsKeepInputOrderWithDuplicateBits)
{
    // Nine rows push the bitmap into a second byte. As all keys are the same, no byte level ever
    // splits the rows. The bitmap is built here because a second key follows, although the flag is
    // 0.
    for (uint32_t n : {2u, 9u, 1000u}) {
        SCOPED_TRACE(n);
        std::vector<int64_t> keys(n, -123456789012LL);
        Result r = run(8, keys, 'A', sort2_cmp_simple_int64, 0, 2);
        ASSERT_EQ(r.rc, 0);
        EXPECT_EQ(r.rows, iota_rows(n));
        ASSERT_EQ(r.dups.size(), n);
        EXPECT_FALSE(r.dups[0]);
        for (uint32_t i = 1; i < n; i++)
            EXPECT_TRUE(r.dups[i]) << i;
    }
}

TEST_F(Bucket, OneRowTouchesNothing)
{
    std::vector<int32_t> keys = {42};
    // With no quota at all, any reservation would be refused, so success shows that a single row
    // returns before the quota and the allocator are reached. The quota is restored below for
    // TearDown.
    sort_update_global_sort_buf(0); // not even an empty quota is asked
    Result r = run(7, keys, 'A', sort2_cmp_simple_int, 2);
    sort_update_global_sort_buf(kQuotaMib);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.rows, std::vector<uint32_t>({0}));
    EXPECT_TRUE(peak.sizes.empty());
}

TEST_F(Bucket, TimestampsDifferingOnlyInZoneAreDuplicates)
{
    // Rows 0, 2 and 4 differ in their zone alone. Neither the comparator nor the buckets look at
    // it, so the three tie, stay in input order and set the bits at positions 3 and 4.
    std::vector<zvtime> keys = {ts(2024, 3, 1, 10, 0, 0, 5, 480), ts(2024, 3, 1, 9),
                                ts(2024, 3, 1, 10, 0, 0, 5, -300), ts(-4712), ts(2024, 3, 1, 10, 0, 0, 5, 0)};
    Result r = run(16, keys, 'A', sort2_cmp_simple_datetime, 2);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.rows, std::vector<uint32_t>({3, 1, 0, 2, 4}));
    EXPECT_EQ(r.dups, std::vector<bool>({false, false, false, true, true}));
}

TEST_F(Bucket, DeclinesBeforeAllocating)
{
    // DATE has no bucket sort; a TIMESTAMP field outside its calendar range
    // would fall outside the walked buckets.
    std::vector<zvtime> dates = {ts(2024), ts(2023)};
    // -503 is the decline on which the caller falls back to the comparison sort. It has to come
    // before any allocation, which the empty size list checks further down.
    EXPECT_EQ(run(14, dates, 'A', sort2_cmp_simple_date).rc, -503);
    std::vector<zvtime> bad = {ts(2024), ts(2024, 13), ts(2023)};
    EXPECT_EQ(run(16, bad, 'A', sort2_cmp_simple_datetime).rc, -503);
    // The year 12000 would give bucket 46 + 19 = 65, beyond the top bucket 58. Month 13 above is
    // likewise past the top bucket 12.
    std::vector<zvtime> far = {ts(2024), ts(12000)};
    EXPECT_EQ(run(16, far, 'A', sort2_cmp_simple_datetime).rc, -503);
    EXPECT_TRUE(peak.sizes.empty());
    EXPECT_EQ(top_code(), -503);

    // The quota at its limit: 65,536 rows need 1 MiB of nodes.
    ASSERT_EQ(sort_alloc_global_sort_buf(kQuotaMib - 1), 1);
    // 65,536 nodes of 16 bytes are exactly the 1 MiB still free, and the request is still expected
    // to be refused. The bitmap must not have been allocated by then either.
    std::vector<int32_t> keys(65536, 1);
    EXPECT_EQ(run(7, keys, 'A', sort2_cmp_simple_int, 1).rc, -503);
    EXPECT_TRUE(peak.sizes.empty());
    // The hand-made reservation is given back, both for the successful run that follows and for
    // the check in TearDown.
    sort_free_global_sort_buf(kQuotaMib - 1);
    EXPECT_EQ(run(7, keys, 'A', sort2_cmp_simple_int, 1).rc, 0); // and with room it runs

    // A key column outside the batch.
    KeyColumn kc(7, keys.data(), 4);
    // The batch has no column 3. This is an error with a code of its own, -543, not a decline.
    // args leaves the comparator and the order null, so the column has to be checked before either
    // is used.
    const uint16_t col = 3;
    bdta3_sort_args args{};
    args.bdta = &kc.batch;
    args.key_col = &col;
    std::vector<bdta3_sort_item> items = {{&keys[0], 0, 1}, {&keys[1], 1, 1}};
    uint32_t out[2];
    EXPECT_EQ(bdta3_bucket_sort_col(&env, peak.get(), &args, 2, items.data(), 0, out), -543);
}

TEST_F(Bucket, ZerosAndNaNsGroupAsTheComparatorSays)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Zeros of both signs and NaNs with different bits lie in different raw buckets, yet the
    // comparator treats each group as equal. The sort has to keep the input order inside a group
    // and set the duplicate bits across it.
    std::vector<float> f = {0.0F, -0.0F, std::nanf(""), f32(0xFFC00001u), 1.0F,
                            -inf, inf,   -0.0F,         f32(0x7FC00002u)};
    for (char order : {'A', 'D'}) {
        Result r = run(10, f, order, sort2_cmp_simple_float, 2);
        ASSERT_EQ(r.rc, 0);
        EXPECT_EQ(r.rows, reference(f, order, sort2_cmp_simple_float)) << order;
        for (uint32_t i = 1; i < f.size(); i++)
            EXPECT_EQ(r.dups[i], sort2_cmp_simple_float(&env, &f[r.rows[i - 1]], &f[r.rows[i]], 0) == 0) << i;
    }
    const double dinf = std::numeric_limits<double>::infinity();
    std::vector<double> d = {-0.0, 0.0, f64(0xFFF0000000000001ull), -dinf, std::nan(""), 2.5, dinf, -0.0};
    Result r = run(11, d, 'A', sort2_cmp_simple_double, 1);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.rows, reference(d, 'A', sort2_cmp_simple_double));
    // The sorted rows are 3, then the zeros 0, 1, 7, then 5, 6, then the NaNs 2 and 4. That puts
    // the bits at positions 2, 3 and 7. Row 2 would share a bucket with -inf by its raw bits, so
    // this fails if the sort stops normalising NaNs before asking for the bucket.
    EXPECT_EQ(r.dups, std::vector<bool>({false, false, true, true, false, false, false, true}));
}

// ---------------------------------------------------------------- properties

enum Shape { kRandom, kAllEqual, kSorted, kReversed, kSixteen };

// Makes n values by shape. kSorted and kReversed come out random here, and order_shape arranges
// them afterwards, since that needs the comparator.
template <typename T, typename Gen> std::vector<T> shaped(uint32_t n, Shape s, Gen gen)
{
    // The seed depends only on the size and the shape, so a failing case can be repeated with the
    // same data.
    std::mt19937_64 rng(n * 31 + s);
    std::vector<T> pool(16);
    for (auto& p : pool)
        p = gen(rng);
    std::vector<T> v(n);
    for (uint32_t i = 0; i < n; i++)
        v[i] = s == kAllEqual ? pool[0] : s == kSixteen ? pool[rng() % 16] : gen(rng);
    return v;
}

// Arranges the two ordered shapes and leaves the others alone. It takes the key's comparator
// rather than the operator < because NaNs would break the ordering that std::stable_sort relies
// on.
template <typename T, typename Less> void order_shape(std::vector<T>& v, Shape s, Less less)
{
    if (s == kSorted)
        std::stable_sort(v.begin(), v.end(), less);
    if (s == kReversed) {
        std::stable_sort(v.begin(), v.end(), less);
        std::reverse(v.begin(), v.end());
    }
}

class BucketProperty : public Bucket {
  protected:
    // Runs one key type over each size, shape and direction and demands the exact rows of the
    // stable reference, not just a sorted result. The flag 1 asks for the bitmap although there is
    // a single key.
    template <typename T, typename Gen> void check_kind(uint16_t type, dta_cmp_fn cmp, Gen gen)
    {
        for (uint32_t n : {2u, 3u, 300u, 5000u, 65534u}) {
            for (Shape s : {kRandom, kAllEqual, kSorted, kReversed, kSixteen}) {
                std::vector<T> v = shaped<T>(n, s, gen);
                order_shape(v, s, [&](const T& a, const T& b) { return cmp(&env, &a, &b, 0) < 0; });
                for (char order : {'A', 'D'}) {
                    SCOPED_TRACE(testing::Message()
                                 << "type " << type << " n " << n << " shape " << s << " " << order);
                    // The peak is reset for each run, so the memory bound below applies to one
                    // sort and not to the largest so far.
                    peak.peak = 0;
                    Result r = run(type, v, order, cmp, 1);
                    ASSERT_EQ(r.rc, 0);
                    ASSERT_EQ(r.rows, reference(v, order, cmp));
                    for (uint32_t i = 1; i < n; i++)
                        ASSERT_EQ(r.dups[i], cmp(&env, &v[r.rows[i - 1]], &v[r.rows[i]], 0) == 0) << i;
                    EXPECT_FALSE(r.dups[0]);
                    // A fixed-width sort may hold one 16-byte node per row and one bit per row,
                    // rounded up to bytes, and nothing more. For 300 rows that is 4,800 + 38
                    // bytes, which leaves no room for a scratch area.
                    EXPECT_LE(peak.peak, 16ull * n + (n + 7) / 8);
                    EXPECT_TRUE(peak.live.empty());
                }
            }
        }
    }
};

TEST_F(BucketProperty, Int32Kinds)
{
    // Types 5 and 6 are stored in int32_t cells like type 7 but hold just the 8-bit and 16-bit
    // ranges. Their upper bytes therefore separate little more than the sign, and small ranges
    // bring many duplicates.
    check_kind<int32_t>(5, sort2_cmp_simple_int,
                        [](auto& g) { return static_cast<int32_t>(g() % 256) - 128; });
    check_kind<int32_t>(6, sort2_cmp_simple_int,
                        [](auto& g) { return static_cast<int32_t>(g() % 65536) - 32768; });
    // One value in seven is an extreme. INT32_MIN matters most, because its magnitude does not fit
    // in an int32_t.
    check_kind<int32_t>(7, sort2_cmp_simple_int, [](auto& g) {
        const uint64_t r = g();
        return r % 7 == 0 ? (r % 2 ? INT32_MIN : INT32_MAX) : static_cast<int32_t>(r);
    });
}

TEST_F(BucketProperty, BigintKind)
{
    // One value in five is a small number from -500 to 495, which gives duplicates and long runs
    // of equal upper bytes on both sides of zero. The others span the full 64 bits.
    check_kind<int64_t>(8, sort2_cmp_simple_int64, [](auto& g) {
        const uint64_t r = g();
        return r % 5 == 0 ? static_cast<int64_t>(r % 1000) - 500 : static_cast<int64_t>(r);
    });
}

TEST_F(BucketProperty, RealAndDoubleKinds)
{
    check_kind<float>(10, sort2_cmp_simple_float, [](auto& g) {
        const uint64_t r = g();
        switch (r % 8) {
        case 0:
            return (r & 8) ? 0.0F : -0.0F;
        case 1:
            return f32(static_cast<uint32_t>(r >> 32) | 0x7F800001u); // NaNs of both signs
        case 2:
            return (r & 8) ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
        default:
            // The mask clears the lowest exponent bit, so the exponent can never be all ones and
            // this branch yields finite values only. NaNs and infinities come from the cases
            // above.
            return f32((static_cast<uint32_t>(r >> 16) & 0xFF7FFFFFu) | static_cast<uint32_t>((r & 1) << 31));
        }
    });
    check_kind<double>(11, sort2_cmp_simple_double, [](auto& g) {
        const uint64_t r = g();
        switch (r % 8) {
        case 0:
            return (r & 8) ? 0.0 : -0.0;
        case 1:
            return f64(r | 0x7FF0000000000001ull);
        case 2:
            return f64(0xFFF0000000000000ull |
                       (r & 0xFFFFFFFFull)); // -inf or a NaN with a zero high fraction
        default:
            return static_cast<double>(static_cast<int64_t>(r)) / 1e6;
        }
    });
}

TEST_F(BucketProperty, TimestampKind)
{
    check_kind<zvtime>(16, sort2_cmp_simple_datetime, [](auto& g) {
        const uint64_t r = g();
        // Each field stays inside its calendar range, as a single bad one would make the sort
        // decline the column. The year runs from -4712 to 14711 - 4712 = 9999, and the day stops
        // at 28, which exists in every month.
        return ts(static_cast<int16_t>(static_cast<int32_t>(r % 14712) - 4712),
                  static_cast<uint8_t>(1 + r % 12), static_cast<uint8_t>(1 + (r >> 8) % 28),
                  static_cast<uint8_t>((r >> 16) % 24), static_cast<uint8_t>((r >> 24) % 60),
                  static_cast<uint8_t>((r >> 32) % 60), (r & 16) ? 0 : static_cast<uint32_t>(r >> 20),
                  static_cast<int16_t>((r >> 40) % 900));
    });
}

TEST_F(Bucket, FailedAllocationReleasesEverything)
{
    // Allocation 1 is the bitmap, 2 the node area (a bitmap is built for
    // a uniqueness check and for a key with keys after it).
    for (uint16_t n_keys : {1, 2}) {
        for (uint32_t fail_at : {1u, 2u}) {
            PeakMemobj m;
            m.fail_at = fail_at;
            // 70,000 nodes of 16 bytes are more than 1 MiB, so a reservation that was not given
            // back is visible in the free size. With fewer rows it could round down to nothing.
            std::vector<int32_t> keys(70000);
            for (uint32_t i = 0; i < keys.size(); i++)
                keys[i] = static_cast<int32_t>(i * 7919 % 1000);
            // One key gets its bitmap through the flag and two keys get it through the second key,
            // so both ways of asking for a bitmap meet a failure.
            const int32_t flag = n_keys == 1 ? 1 : 0;
            Result r = run(7, keys, 'A', sort2_cmp_simple_int, flag, n_keys, 0, m.get());
            // The failure is judged only if the sort got as far as that allocation. The quota
            // check below holds either way.
            if (fail_at <= m.sizes.size()) {
                EXPECT_EQ(r.rc, -503) << "keys " << n_keys << " fail at " << fail_at;
                EXPECT_TRUE(r.dups.empty());
                EXPECT_TRUE(m.live.empty());
            }
            EXPECT_EQ(sort_get_global_sort_buf_free_size(), static_cast<double>(kQuotaMib));
        }
    }
}

// ---------------------------------------------------------------- strings

// Texts stored as a column of bdta3_colstr over strings the test owns; the
// trailing blanks of each text are counted apart, as the column does.
struct Texts {
    // The cells point straight into these strings. A short string may keep its characters inside
    // the string object, so bytes must not be resized after construction, and copying is ruled out
    // below.
    std::vector<std::string> bytes;
    std::vector<bdta3_colstr> cells;

    Texts(const Texts&) = delete; // the cells point into bytes
    Texts& operator=(const Texts&) = delete;
    explicit Texts(const std::vector<std::string>& texts) : bytes(texts), cells(texts.size())
    {
        for (size_t i = 0; i < texts.size(); i++) {
            std::string& s = bytes[i];
            uint32_t blanks = 0;
            // "x" with two blanks becomes length 1 and a blank count of 2, and a text of blanks
            // alone becomes length 0. The data pointer is taken after the trimming.
            while (!s.empty() && s.back() == ' ') {
                s.pop_back();
                blanks++;
            }
            cells[i] = {static_cast<uint32_t>(s.size()), blanks, s.data()};
        }
    }
};

class BucketStr : public Bucket {
  protected:
    // Note the argument order: the key flags come before the flag and the number of keys here,
    // while run takes them last.
    Result sort_texts(Texts& t, char order, dta_cmp_fn cmp, uint16_t key_flags = 0, int32_t flag = 0,
                      uint16_t n_keys = 1)
    {
        return run(2, t.cells, order, cmp, flag, n_keys, key_flags);
    }
    std::vector<std::string> texts_of(const Texts& t, const std::vector<uint32_t>& rows)
    {
        std::vector<std::string> v;
        for (uint32_t r : rows)
            v.push_back(batchtest::BatchTest::text(&t.cells[r]));
        return v;
    }
    // Sorted by the comparator and a permutation of the rows.
    void expect_cmp_order(Texts& t, const Result& r, char order, dta_cmp_fn cmp, uint16_t key_flags = 0)
    {
        // Unlike the comparison with reference, this accepts any order among equal texts. The
        // permutation check comes first, because a row written twice could still look sorted pair
        // by pair.
        ASSERT_EQ(r.rc, 0);
        std::vector<uint32_t> sorted = r.rows;
        std::sort(sorted.begin(), sorted.end());
        ASSERT_EQ(sorted, iota_rows(static_cast<uint32_t>(t.cells.size())));
        const bool desc = order == 'D';
        for (size_t i = 1; i < r.rows.size(); i++) {
            const int32_t c = cmp(&env, &t.cells[r.rows[i - 1]], &t.cells[r.rows[i]], key_flags);
            ASSERT_LE(desc ? -c : c, 0) << "positions " << i - 1 << ", " << i;
        }
    }
    void case_sensitive(bool on)
    {
        // The setting is global and stays in force after this returns. The character functions are
        // set up again after the change so that they follow it.
        global_calc_var.case_sensitive = on ? 1 : 0;
        zv_init_mb_char_fun();
    }
};

TEST_F(BucketStr, SmallExamples)
{
    Texts t({"b", "a", "ab", ""});
    // A text sorts before a longer one that starts with it, so the empty text comes first, then
    // "a", "ab" and "b".
    EXPECT_EQ(sort_texts(t, 'A', sort2_cmp_simple_str, 0x100).rows, std::vector<uint32_t>({3, 1, 2, 0}));
    EXPECT_EQ(sort_texts(t, 'D', sort2_cmp_simple_str, 0x100).rows, std::vector<uint32_t>({0, 2, 1, 3}));
    // Bytes rank unsigned across buckets.
    Texts hi({"\x80", "\x7F",
              "\x80"
              "a",
              "\x01"});
    // \x7F comes before \x80. A comparison of signed chars would put the high bytes first and give
    // a different order.
    EXPECT_EQ(sort_texts(hi, 'A', sort2_cmp_simple_str, 0x100).rows, std::vector<uint32_t>({3, 1, 0, 2}));
}

TEST_F(BucketStr, CaseFoldFollowsTheComparator)
{
    std::vector<std::string> base = {"Ab", "ab", "Ab", "b", "AB", "a_", "A", "aB"};
    struct Case {
        uint16_t key_flags;
        bool session_cs;
        bool fold;
    };
    // 0x100 keeps bytes as they are and 0x200 folds case, whatever the session says. With neither
    // bit set the session's case setting decides, as the last two cases show.
    const Case cases[] = {{0x100, false, false}, {0x200, true, true}, {0, true, false}, {0, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.key_flags << " session cs " << c.session_cs);
        case_sensitive(c.session_cs);
        // Enough copies that the buckets go past the comparison sort.
        std::vector<std::string> many;
        // 2,400 rows. Even unfolded, the bucket of 'A' holds 1,200 rows and that of 'a' 900.
        for (int k = 0; k < 300; k++)
            for (const auto& s : base)
                many.push_back(s);
        Texts t(many);
        for (char order : {'A', 'D'}) {
            Result r = sort_texts(t, order, sort2_cmp_simple_str, c.key_flags, 2);
            expect_cmp_order(t, r, order, sort2_cmp_simple_str, c.key_flags);
        }
        // '_' (0x5F) lies between 'A'..'Z' and 'a'..'z': folded, "a_" sorts
        // before "AB" (as "ab"); unfolded, after it.
        Result r = sort_texts(t, 'A', sort2_cmp_simple_str, c.key_flags);
        const auto got = texts_of(t, r.rows);
        const auto pos = [&](const std::string& s) {
            return std::find(got.begin(), got.end(), s) - got.begin();
        };
        // This also fixes the direction of folding. In lower case 'b' is 0x62, above '_' at 0x5F.
        // Folding to upper case would compare 'B', 0x42, and put "a_" after "AB".
        EXPECT_EQ(pos("a_") < pos("AB"), c.fold);
    }
}

TEST_F(BucketStr, DeclinesWhenTheComparatorIsNotByteOrder)
{
    struct Case {
        std::vector<std::string> texts;
        uint16_t key_flags;
        bool pad;
        int32_t rc;
    };
    // The sort may run only where byte order gives the comparator's order. In the first padding
    // case, bytes put "a" ahead of "a\x10" as its prefix, but the comparator pads "a" with a
    // blank, 0x20, and puts "a\x10" first.
    const Case cases[] = {
        {{"a\xC3\x84", "a\xC3\xA4"}, 0x200, false, -503},    // folding beyond ASCII
        {{std::string("a\0b", 3), "a"}, 0x200, false, -503}, // a zero byte under folding
        {{"a\x80", "a"}, 0x100, false, 0},                   // no folding: bytes are fine
        {{"a\x10", "a"}, 0x100, true, -503},                 // blank padding puts \x10 below the blank
        {{"a b", "a"}, 0x100, true, 0},
        {{"a\x80", "a", "a\x7F"}, 0x100, true, 0}, // high bytes rank above the blank
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.texts[0]);
        global_dta_var.varchar_blank_cmp = c.pad ? 1 : 0;
        Texts t(c.texts);
        Result r = sort_texts(t, 'A', sort2_cmp_simple_str, c.key_flags);
        EXPECT_EQ(r.rc, c.rc);
        if (c.rc == 0)
            expect_cmp_order(t, r, 'A', sort2_cmp_simple_str, c.key_flags);
    }
    // An unknown comparator: its order is not known to be byte order.
    peak.sizes.clear();
    Texts t({"b", "a"});
    EXPECT_EQ(sort_texts(t, 'A', sort2_cmp_binary).rc, -503);
    EXPECT_TRUE(peak.sizes.empty());
}

TEST_F(BucketStr, TrailingBlanks)
{
    std::vector<std::string> v;
    // Each blank count from 0 to 3 occurs 250 times, so ascending position i must hold a text with
    // i / 250 blanks and descending 3 - i / 250. The plain comparator ignores trailing blanks, so
    // there all rows tie and keep their input order.
    for (int i = 0; i < 1000; i++)
        v.push_back("x" + std::string(static_cast<size_t>(i % 4), ' '));
    Texts t(v);
    Result with = sort_texts(t, 'A', sort2_cmp_simple_str_with_blank, 0x100);
    ASSERT_EQ(with.rc, 0);
    for (uint32_t i = 0; i < 1000; i++)
        ASSERT_EQ(t.cells[with.rows[i]].n_blanks, i / 250) << i;
    Result desc = sort_texts(t, 'D', sort2_cmp_simple_str_with_blank, 0x100);
    for (uint32_t i = 0; i < 1000; i++)
        ASSERT_EQ(t.cells[desc.rows[i]].n_blanks, 3 - i / 250) << i;
    Result plain = sort_texts(t, 'A', sort2_cmp_simple_str, 0x100);
    EXPECT_EQ(plain.rows, iota_rows(1000));
}

TEST_F(BucketStr, RoutingOfLargeBuckets)
{
    // The first scratch area has room for 2,000 entries of 16 bytes. An allocation of that size
    // marks the use of the comparison sort, and no node area in this test is that large.
    const uint32_t scratch_bytes = 16 * 2000;
    auto scratch_used = [&] { return std::count(peak.sizes.begin(), peak.sizes.end(), scratch_bytes) > 0; };
    // Makes texts with first letters from 'c' on. For 20 of them each letter occurs once, so none
    // joins the bucket of 'a'.
    auto singles = [](uint32_t k) {
        std::vector<std::string> v;
        for (uint32_t i = 0; i < k; i++)
            v.push_back(std::string(1, static_cast<char>('c' + i % 20)) + std::to_string(i));
        return v;
    };
    // 500 equal rows and singles: the comparison sort takes the bucket.
    std::vector<std::string> v(500, "a");
    for (auto& s : singles(20))
        v.push_back(s);
    Texts t500(v);
    Result r = sort_texts(t500, 'A', sort2_cmp_simple_str, 0x100);
    expect_cmp_order(t500, r, 'A', sort2_cmp_simple_str, 0x100);
    EXPECT_TRUE(scratch_used());
    // 501 rows holding 0.8 of the pass (the quick sort step) or less (one
    // level deeper): neither touches the scratch area, and equal rows keep
    // their order.
    for (uint32_t others : {125u, 200u}) {
        // 501 of 626 rows is just over 0.8 and 501 of 701 is about 0.71, so the two counts fall on
        // either side of the limit. With 200 others the byte wraps past 0xFF to 0x00 to 0x47,
        // which still stays below 'a', 0x61.
        peak.sizes.clear();
        std::vector<std::string> w(501, "a");
        for (uint32_t i = 0; i < others; i++)
            w.push_back(std::string(1, static_cast<char>(0x80 + i))); // never 'a'
        Texts t(w);
        Result q = sort_texts(t, 'A', sort2_cmp_simple_str, 0x100);
        ASSERT_EQ(q.rc, 0);
        EXPECT_FALSE(scratch_used()) << others;
        std::vector<uint32_t> a_rows;
        for (uint32_t row : q.rows)
            if (row < 501)
                a_rows.push_back(row);
        EXPECT_EQ(a_rows, iota_rows(501));
        expect_cmp_order(t, q, 'A', sort2_cmp_simple_str, 0x100);
    }
    // 10,000 copies: one bucket, all on the pivot's equal list.
    Texts same(std::vector<std::string>(10000, "same text"));
    // Equal rows must keep their input order in a descending sort too, so the expected rows are
    // the same as for an ascending one.
    EXPECT_EQ(sort_texts(same, 'D', sort2_cmp_simple_str, 0x100).rows, iota_rows(10000));
}

TEST_F(BucketStr, ScratchGrowth)
{
    // Walks the growth rule: at least 2,000 entries, no new area while the old one is large
    // enough, then double, or the requested count if that is more. 2,500 gives 4,000, while
    // 100,000 exceeds twice 4,000 and is taken as it is.
    bdta3_sort_args args{};
    EXPECT_EQ(bucket_extend_heap_size(&env, peak.get(), &args, 10), 0);
    EXPECT_EQ(args.scratch_cap, 2000u);
    EXPECT_EQ(bucket_extend_heap_size(&env, peak.get(), &args, 2000), 0);
    EXPECT_EQ(peak.sizes.size(), 1u);
    EXPECT_EQ(bucket_extend_heap_size(&env, peak.get(), &args, 2500), 0);
    EXPECT_EQ(args.scratch_cap, 4000u);
    EXPECT_EQ(bucket_extend_heap_size(&env, peak.get(), &args, 100000), 0);
    EXPECT_EQ(args.scratch_cap, 100000u);
    EXPECT_EQ(peak.sizes, std::vector<uint32_t>({32000, 64000, 1600000}));
    EXPECT_EQ(sort_get_global_sort_buf_free_size(), kQuotaMib - 1.0); // 1.6 MB holds 1 MiB
    // Growth refused by the quota: no area and no reservation left.
    sort_update_global_sort_buf(1);
    // 200,000 entries need 3 MiB against a quota of 1. The old area is given up as well, so after
    // a refusal the caller must not count on the previous scratch.
    EXPECT_EQ(bucket_extend_heap_size(&env, peak.get(), &args, 200000), -503);
    EXPECT_EQ(args.scratch, nullptr);
    EXPECT_EQ(args.scratch_cap, 0u);
    EXPECT_EQ(sort_get_global_sort_buf_free_size(), 1.0);
    EXPECT_TRUE(peak.live.empty());
    sort_update_global_sort_buf(kQuotaMib);
}

TEST_F(BucketStr, PartitionAroundTheFirstMember)
{
    Texts t({"m", "a", "m", "z", "b", "m"});
    std::vector<bdta3_sort_item> items(6);
    std::vector<bdta3_bucket_node> nodes(6);
    for (uint32_t i = 0; i < 6; i++) {
        items[i] = {&t.cells[i], i, 1};
        // The nodes form one linked list in input order. A list ends at a node whose next is
        // itself, not at a null link, and BDTA3_BUCKET_NONE as a head means an empty list.
        nodes[i] = {i == 5 ? 5 : i + 1, i};
    }
    for (char order : {'A', 'D'}) {
        // The call relinks the nodes in place, so each direction starts from its own copy.
        std::vector<bdta3_bucket_node> n = nodes;
        uint32_t bh, ah, bc, ac;
        ASSERT_EQ(bdta3_quick_sort_col_three_low(&env, peak.get(), 6, items.data(), 0, n.data(),
                                                 sort2_cmp_simple_str, static_cast<int8_t>(order), 0x100, &bh,
                                                 &ah, &bc, &ac),
                  0);
        auto list = [&](uint32_t h) {
            std::vector<uint32_t> v;
            for (uint32_t p = h; p != BDTA3_BUCKET_NONE;) {
                v.push_back(n[p].item);
                if (n[p].next == p)
                    break;
                p = n[p].next;
            }
            return v;
        };
        const std::vector<uint32_t> low = {1, 4}, high = {3};
        EXPECT_EQ(list(bh), order == 'A' ? low : high);
        EXPECT_EQ(list(ah), order == 'A' ? high : low);
        // Both counts together cover the three texts that differ from the pivot "m". Its equals
        // are not counted and stay on the list that starts at node 0.
        EXPECT_EQ(bc + ac, 3u);
        EXPECT_EQ(list(0), std::vector<uint32_t>({0, 2, 5})); // the equal list
    }
}

TEST_F(BucketStr, RandomTextsAgreeWithTheComparator)
{
    std::mt19937 rng(11);
    const std::string alphabet = "aAbB_ z";
    for (uint32_t n : {2u, 700u, 5000u, 65534u}) {
        for (Shape s : {kRandom, kAllEqual, kSorted, kReversed, kSixteen}) {
            // The texts come from the outer generator with its fixed seed, not from the one shaped
            // passes in. They therefore depend on the order in which the cases run.
            auto gen = [&](auto&) {
                // Long shared prefixes now and then, for the quick sort step.
                std::string x = (rng() % 3 == 0) ? std::string(40, 'p') : "";
                const uint32_t len = rng() % (rng() % 4 == 0 ? 80 : 6);
                for (uint32_t i = 0; i < len; i++)
                    x += alphabet[rng() % alphabet.size()];
                return x;
            };
            std::vector<std::string> v = shaped<std::string>(n, s, gen);
            if (s == kSorted || s == kReversed) {
                // order_shape cannot be used here, because the comparator works on cells and not
                // on std::string. The row numbers are sorted instead and the texts are gathered in
                // that order.
                Texts base(v);
                std::vector<uint32_t> ord = iota_rows(n);
                std::stable_sort(ord.begin(), ord.end(), [&](uint32_t a, uint32_t b) {
                    return sort2_cmp_simple_str(&env, &base.cells[a], &base.cells[b], 0x200) < 0;
                });
                if (s == kReversed)
                    std::reverse(ord.begin(), ord.end());
                std::vector<std::string> w;
                for (uint32_t i : ord)
                    w.push_back(v[i]);
                v = w;
            }
            for (dta_cmp_fn cmp : {sort2_cmp_simple_str, sort2_cmp_simple_str_with_blank}) {
                Texts t(v);
                for (char order : {'A', 'D'}) {
                    SCOPED_TRACE(testing::Message() << "n " << n << " shape " << s << " " << order);
                    for (uint16_t flags : {0x100, 0x200}) {
                        // Two keys with flag 0, since the sort of the next key works on the items,
                        // which must then stand in the same order as the rows.
                        Result r = sort_texts(t, order, cmp, flags, 0, 2);
                        expect_cmp_order(t, r, order, cmp, flags);
                        // Two keys: the items come back in sorted order.
                        for (uint32_t i = 0; i < n; i++) {
                            ASSERT_EQ(r.items[i].row, r.rows[i]);
                            ASSERT_EQ(r.items[i].value, &t.cells[r.rows[i]]);
                        }
                        EXPECT_TRUE(peak.live.empty());
                    }
                }
            }
        }
    }
}

TEST_F(BucketStr, FailuresReleaseEverything)
{
    // Texts that need the scratch area: allocation 1 is the node area, 2
    // the scratch area.
    std::vector<std::string> v;
    // 100 different texts, 30 times each. A first digit from 1 to 9 covers 11 texts, so its bucket
    // has 330 rows, few enough for the comparison sort and its scratch area.
    for (int i = 0; i < 3000; i++)
        v.push_back(std::to_string(i * 7 % 100));
    for (uint32_t fail_at : {1u, 2u}) {
        PeakMemobj m;
        m.fail_at = fail_at;
        Texts t(v);
        Result r = run(2, t.cells, 'A', sort2_cmp_simple_str, 2, 2, 0x100, m.get());
        EXPECT_EQ(r.rc, -503) << fail_at;
        EXPECT_TRUE(m.live.empty());
        for (uint32_t i = 0; i < r.items.size(); i++) // not rewritten on failure
            ASSERT_EQ(r.items[i].row, i);
    }
}

} // namespace rvi_t_bdta3_bucket_test
