// Day counts, their inverse, value building, comparisons and folds of the
// date/time calculus, per value or per pair, beside the well-known
// days-from-civil integer algorithm (and its inverse) as the floor: the
// conversions and sorts of date columns run these once per row.
#include <benchmark/benchmark.h>

#include <stdint.h>
#include <string.h>

#include <random>
#include <vector>

#include "bench_check.h"
#include "calc/date_calendar.h"
#include "calc/date_cmp.h"
#include "calc/date_value.h"

namespace {

constexpr size_t kCount = 4096; // a power of two: the index wraps with a mask

// Plain calendar fields, so the integer algorithm below and the zvtime calls are fed the same
// dates.
struct ymd {
    int32_t y, m, d;
};

// Days since 1970-01-01 of a Gregorian date, and back (H. Hinnant).
inline int32_t days_from_civil(int32_t y, int32_t m, int32_t d)
{
    // Years are counted from March, so a leap day falls at the end of its year and shifts no later
    // month. 2000-03-01 keeps y = 2000, while 2000-02-29 counts as 1999.
    y -= m <= 2;
    // Integer division truncates toward zero; taking 399 off a negative year first makes it round
    // down, which keeps yoe within 0..399.
    const int32_t era = (y >= 0 ? y : y - 399) / 400;
    const int32_t yoe = y - era * 400;
    // With March as month 0, (153 * mp + 2) / 5 is the number of days before month mp: 0, 31, 61,
    // 92 and so on.
    const int32_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int32_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 2000-03-01 era is 5 and doe is 0, so the result is 5 * 146097 - 719468 = 11017.
    return era * 146097 + doe - 719468;
}

inline void civil_from_days(int32_t z, int32_t& y, int32_t& m, int32_t& d)
{
    z += 719468;
    // Rounds down for negative z as well, so doe stays within 0..146096.
    const int32_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int32_t doe = z - era * 146097;
    // The divisions take out the leap days before dividing by 365. The last term matters only on
    // the final day of an era: doe = 146096 gives 145999 / 365 = 399, where without it 146000 /
    // 365 would give year 400.
    const int32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Inverse of the month formula: doy 30 gives 152 / 153 = 0 (March), doy 31 gives 157 / 153 = 1
    // (April).
    const int32_t mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February go back to the following calendar year.
    y = yoe + era * 400 + (m <= 2);
}

// Gregorian dates (1583 .. 9999), where both calendars agree:
// N = days_from_civil + 719541.
const std::vector<ymd>& dates()
{
    // Built once on the first call, since the library may enter a benchmark function several
    // times; the fixed seed keeps the input the same between those entries.
    static const std::vector<ymd> v = [] {
        std::mt19937 rng(11);
        std::uniform_int_distribution<int32_t> day(days_from_civil(1583, 1, 1),
                                                   days_from_civil(9999, 12, 31));
        std::vector<ymd> out(kCount);
        for (ymd& e : out)
            civil_from_days(day(rng), e.y, e.m, e.d);
        return out;
    }();
    return v;
}

const std::vector<int32_t>& day_counts()
{
    // Entry k belongs to dates()[k]; BM_DayCountInverse relies on that order for its check.
    static const std::vector<int32_t> v = [] {
        std::vector<int32_t> out;
        for (const ymd& e : dates())
            out.push_back(zvtime_calc_n_days_from_zero(e.y, e.m, e.d));
        return out;
    }();
    return v;
}

zvtime make(const ymd& e, int32_t h, int32_t mi, int32_t s, int32_t frac, int16_t tz)
{
    zvtime v;
    zvtime_encode_without_check(&v, e.y, e.m, e.d, h, mi, s, frac, tz);
    return v;
}

// Pairs of timestamps with zones; every fourth pair is one instant written in
// two zones, so the equal branch is timed too.
const std::vector<zvtime>& zoned_values()
{
    static const std::vector<zvtime> v = [] {
        std::mt19937 rng(12);
        auto pick = [&](int32_t lo, int32_t hi) {
            return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
        };
        std::vector<zvtime> out;
        for (size_t i = 0; i < kCount; ++i) {
            const ymd& e = dates()[i];
            // Indexes 1, 5, 9 are the second halves of the pairs (0, 1), (4, 5), (8, 9), which the
            // pair loops below compare.
            if (i % 4 == 1) {
                // A copy, since the changes below must leave the first half of the pair as it is.
                zvtime prev = out.back();
                // The same instant one hour east, when it stays on the day.
                if (prev.hour < 23 && prev.tz <= 780 && prev.tz != 1000) {
                    // 10:00 at offset 60 becomes 11:00 at offset 120, both 09:00 at offset 0. A
                    // value that can't be moved is pushed unchanged, so the pair is equal either
                    // way.
                    prev.hour++;
                    prev.tz = static_cast<int16_t>(prev.tz + 60);
                }
                out.push_back(prev);
                continue;
            }
            // About one value in eight gets 1000, which lies outside the range of the other
            // offsets.
            const int16_t tz = static_cast<int16_t>(pick(0, 7) == 0 ? 1000 : pick(-779, 840));
            out.push_back(make(e, pick(0, 23), pick(0, 59), pick(0, 59), pick(0, 999999) * 1000, tz));
        }
        return out;
    }();
    return v;
}

void BM_DaysFromCivil_Floor(benchmark::State& st)
{
    const auto& in = dates();
    int64_t sum = 0;
    size_t i = 0;
    for (auto _ : st) {
        const ymd& e = in[i++ & (kCount - 1)];
        sum += days_from_civil(e.y, e.m, e.d);
        benchmark::DoNotOptimize(sum);
    }
    BENCH_CHECK(days_from_civil(1970, 1, 1) == 0 && days_from_civil(2000, 3, 1) == 11017);
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_DaysFromCivil_Floor);

void BM_DayCount(benchmark::State& st)
{
    const auto& in = dates();
    int64_t sum = 0;
    size_t i = 0;
    for (auto _ : st) {
        const ymd& e = in[i++ & (kCount - 1)];
        sum += zvtime_calc_n_days_from_zero(e.y, e.m, e.d);
        benchmark::DoNotOptimize(sum);
    }
    // The whole table is checked after the loop, so the checks add nothing to the measured time.
    for (const ymd& e : in)
        BENCH_CHECK(zvtime_calc_n_days_from_zero(e.y, e.m, e.d) == days_from_civil(e.y, e.m, e.d) + 719541);
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_DayCount);

void BM_CivilFromDays_Floor(benchmark::State& st)
{
    const auto& in = day_counts();
    size_t i = 0;
    int64_t sum = 0;
    for (auto _ : st) {
        int32_t y, m, d;
        // Taking off 719541 turns the stored count back into days since 1970-01-01.
        civil_from_days(in[i++ & (kCount - 1)] - 719541, y, m, d);
        sum += y + m + d;
        benchmark::DoNotOptimize(sum);
    }
    int32_t y, m, d;
    civil_from_days(11017, y, m, d);
    BENCH_CHECK(y == 2000 && m == 3 && d == 1);
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_CivilFromDays_Floor);

void BM_DayCountInverse(benchmark::State& st)
{
    const auto& in = day_counts();
    const auto& want = dates();
    size_t i = 0;
    int64_t sum = 0;
    for (auto _ : st) {
        int32_t y, m, d;
        zvtime_get_date_by_ndays_from_zero(in[i++ & (kCount - 1)], &y, &m, &d);
        sum += y + m + d;
        benchmark::DoNotOptimize(sum);
    }
    for (size_t k = 0; k < kCount; ++k) {
        int32_t y, m, d;
        BENCH_CHECK(zvtime_get_date_by_ndays_from_zero(in[k], &y, &m, &d) == 0 && y == want[k].y &&
                    m == want[k].m && d == want[k].d);
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_DayCountInverse);

void BM_Encode(benchmark::State& st)
{
    const auto& in = dates();
    size_t i = 0;
    int32_t rcs = 0;
    for (auto _ : st) {
        const ymd& e = in[i++ & (kCount - 1)];
        zvtime v;
        // Return codes are ORed together, so one nonzero code anywhere survives to the check after
        // the loop.
        rcs |= zvtime_encode(&v, e.y, e.m, e.d, 13, 45, 30, 123456789, 480);
        benchmark::DoNotOptimize(v);
    }
    BENCH_CHECK(rcs == 0);
    zvtime v;
    BENCH_CHECK(zvtime_encode(&v, 2024, 2, 29, 13, 45, 30, 123456789, 480) == 0 && v.year == 2024 &&
                v.month == 2 && v.day == 29 && zvtime_get_msec(v) == 123456789 && v.tz == 480);
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_Encode);

// One comparison per pair of neighbours; the check counts the answers that
// both directions agree on.
template <int32_t (*Cmp)(zvtime, zvtime)> void cmp_pairs(benchmark::State& st)
{
    const auto& v = zoned_values();
    size_t i = 0;
    int64_t sum = 0;
    for (auto _ : st) {
        // The mask 4094 also clears the lowest bit: i = 0, 1, 2, 3 give k = 0, 0, 2, 2. So k is
        // always the first half of a pair and k + 1 stays below kCount.
        const size_t k = i++ & (kCount - 2);
        sum += Cmp(v[k], v[k + 1]);
        benchmark::DoNotOptimize(sum);
    }
    for (size_t k = 0; k + 1 < kCount; k += 2)
        BENCH_CHECK(Cmp(v[k], v[k + 1]) == -Cmp(v[k + 1], v[k]));
    st.SetItemsProcessed(st.iterations());
}

void BM_Cmp_Timestamp(benchmark::State& st)
{
    cmp_pairs<zvtime_cmp>(st);
}
BENCHMARK(BM_Cmp_Timestamp);

void BM_Cmp_TimestampWithZone(benchmark::State& st)
{
    cmp_pairs<zvtime_datetime_tz_cmp>(st);
}
BENCHMARK(BM_Cmp_TimestampWithZone);

// Fixes the third argument, giving the two-argument form that the templates take as a parameter.
int32_t time_tz_cmp_default(zvtime a, zvtime b)
{
    return zvtime_time_tz_cmp(a, b, 1000);
}

void BM_Cmp_TimeWithZone(benchmark::State& st)
{
    cmp_pairs<time_tz_cmp_default>(st);
}
BENCHMARK(BM_Cmp_TimeWithZone);

// One fold per value of each pair (two folds per iteration); the check is
// that the pairs that compare equal fold equal.
template <int32_t (*Fold)(zvtime), int32_t (*Cmp)(zvtime, zvtime)> void fold_pairs(benchmark::State& st)
{
    const auto& v = zoned_values();
    size_t i = 0;
    uint32_t acc = 0;
    for (auto _ : st) {
        const size_t k = i++ & (kCount - 2);
        // Added as unsigned, where overflow wraps; a signed sum could overflow, which is
        // undefined.
        acc ^= static_cast<uint32_t>(Fold(v[k])) + static_cast<uint32_t>(Fold(v[k + 1]));
        benchmark::DoNotOptimize(acc);
    }
    int32_t equal = 0;
    for (size_t k = 0; k + 1 < kCount; k += 2)
        if (Cmp(v[k], v[k + 1]) == 0) {
            ++equal;
            BENCH_CHECK(Fold(v[k]) == Fold(v[k + 1]));
        }
    // Without at least one equal pair the loop above would pass having checked nothing.
    BENCH_CHECK(equal > 0);
    // An item here is a pair, that is two folds.
    st.SetItemsProcessed(st.iterations());
}

void BM_Fold_TimestampWithZone(benchmark::State& st)
{
    // The comparison must be the one whose equality the fold has to follow, as a hash join or
    // grouping would need.
    fold_pairs<zvtime_datetime_tz_get_hash_fold, zvtime_datetime_tz_cmp>(st);
}
BENCHMARK(BM_Fold_TimestampWithZone);

void BM_Fold_TimestampWithZoneFnv1a(benchmark::State& st)
{
    fold_pairs<zvtime_datetime_tz_get_hash_fold_fnv1a, zvtime_datetime_tz_cmp>(st);
}
BENCHMARK(BM_Fold_TimestampWithZoneFnv1a);

void BM_Fold_TimeWithZone(benchmark::State& st)
{
    fold_pairs<zvtime_time_tz_get_hash_fold, time_tz_cmp_default>(st);
}
BENCHMARK(BM_Fold_TimeWithZone);

} // namespace
