// Date/time plus a day-second interval, the rounded difference of two
// timestamps in seconds (DATEDIFF's unit 6) and the sum of two day-second
// intervals, per value, each beside the same computation written on
// std::chrono (sys_days, year_month_day, hh_mm_ss and durations), the tool a
// C++ caller would pick: from fields to fields, the result checked against
// what the other side worked out.  Expression evaluation and conversions of
// date and interval columns run these once per row.
#include <benchmark/benchmark.h>

#include <stdint.h>
#include <string.h>

#include <chrono>
#include <random>
#include <vector>

#include "bench_check.h"
#include "calc/date_arith.h"
#include "calc/date_diff.h"
#include "calc/interval_arith.h"

namespace {

namespace chr = std::chrono;

constexpr size_t kCount = 4096; // a power of two: the index wraps with a mask
constexpr uint32_t kDayToSecond = INTERVAL_TYPE(INTERVAL_KIND_DAY_TO_SECOND, 9, 6);

struct fields {
    int32_t y, mo, d, h, mi, s, ns;
    bool operator==(const fields& o) const
    {
        return y == o.y && mo == o.mo && d == o.d && h == o.h && mi == o.mi && s == o.s && ns == o.ns;
    }
};

zvtime to_zv(const fields& f)
{
    zvtime v;
    zvtime_encode_without_check(&v, f.y, f.mo, f.d, f.h, f.mi, f.s, f.ns, ZVTIME_TZ_NONE);
    return v;
}

// ---- the chrono side ----

chr::sys_time<chr::nanoseconds> to_sys(const fields& f)
{
    const chr::sys_days day{chr::year{f.y} / chr::month{static_cast<unsigned>(f.mo)} /
                            chr::day{static_cast<unsigned>(f.d)}};
    return day + chr::hours{f.h} + chr::minutes{f.mi} + chr::seconds{f.s} + chr::nanoseconds{f.ns};
}

fields from_sys(chr::sys_time<chr::nanoseconds> t)
{
    const chr::sys_days day = chr::floor<chr::days>(t);
    const chr::year_month_day ymd{day};
    const chr::hh_mm_ss<chr::nanoseconds> clock{t - day};
    return {static_cast<int32_t>(ymd.year()),
            static_cast<int32_t>(static_cast<unsigned>(ymd.month())),
            static_cast<int32_t>(static_cast<unsigned>(ymd.day())),
            static_cast<int32_t>(clock.hours().count()),
            static_cast<int32_t>(clock.minutes().count()),
            static_cast<int32_t>(clock.seconds().count()),
            static_cast<int32_t>(clock.subseconds().count())};
}

chr::microseconds to_dur(const interval_dt& v)
{
    return chr::days{v.days} + chr::hours{v.hours} + chr::minutes{v.minutes} + chr::seconds{v.seconds} +
           chr::microseconds{v.microseconds};
}

// Truncating splits keep the one sign of a normalised interval.
interval_dt from_dur(chr::microseconds u)
{
    const auto d = chr::duration_cast<chr::days>(u);
    u -= d;
    const auto h = chr::duration_cast<chr::hours>(u);
    u -= h;
    const auto m = chr::duration_cast<chr::minutes>(u);
    u -= m;
    const auto s = chr::duration_cast<chr::seconds>(u);
    u -= s;
    return {static_cast<int32_t>(d.count()), static_cast<int32_t>(h.count()), static_cast<int32_t>(m.count()),
            static_cast<int32_t>(s.count()), static_cast<int32_t>(u.count()), kDayToSecond};
}

// The rounded second difference: whole seconds, plus or minus one when the
// fractions differ by half a second or more.
int64_t chrono_diff_seconds(const fields& a, const fields& b)
{
    const auto whole = chr::floor<chr::seconds>(to_sys(b)) - chr::floor<chr::seconds>(to_sys(a));
    const int64_t fd = static_cast<int64_t>(b.ns) - a.ns;
    return whole.count() + (fd >= 500000000 ? 1 : (fd <= -500000000 ? -1 : 0));
}

bool same(const interval_dt& a, const interval_dt& b)
{
    return memcmp(&a, &b, sizeof a) == 0;
}

// ---- samples: Gregorian values 1600 .. 9000, intervals of either sign within 30 years ----

struct sample {
    fields a, b;
    interval_dt iv, iv2;
    fields a_plus_iv; // chrono's a + iv
    int64_t diff_s;   // chrono's b - a in rounded seconds
    interval_dt sum;  // chrono's iv + iv2
};

fields random_fields(std::mt19937& rng)
{
    const chr::sys_days lo{chr::year{1600} / 1 / 1}, hi{chr::year{9000} / 1 / 1};
    const chr::sys_days day = lo + chr::days{static_cast<int32_t>(rng() % (hi - lo).count())};
    return from_sys(day + chr::nanoseconds{static_cast<int64_t>(rng() % 86400000000000ull)});
}

interval_dt random_iv(std::mt19937& rng)
{
    const int64_t sign = rng() % 2 ? -1 : 1;
    return from_dur(chr::microseconds{sign * static_cast<int64_t>(rng() % 946080000000000ull)});
}

const std::vector<sample>& samples()
{
    static const std::vector<sample> v = [] {
        std::mt19937 rng(57);
        std::vector<sample> out(kCount);
        for (sample& s : out) {
            s.a = random_fields(rng);
            s.b = random_fields(rng);
            s.iv = random_iv(rng);
            s.iv2 = random_iv(rng);
            s.a_plus_iv = from_sys(to_sys(s.a) + to_dur(s.iv));
            s.diff_s = chrono_diff_seconds(s.a, s.b);
            s.sum = from_dur(to_dur(s.iv) + to_dur(s.iv2));
        }
        return out;
    }();
    return v;
}

// ---- timestamp + interval ----

void BM_DatetimeAddIntervalDt(benchmark::State& st)
{
    const std::vector<sample>& in = samples();
    std::vector<zvtime> zv(kCount), want(kCount);
    for (size_t k = 0; k < kCount; ++k) {
        zv[k] = to_zv(in[k].a);
        want[k] = to_zv(in[k].a_plus_iv);
    }
    size_t i = 0;
    for (auto _ : st) {
        const size_t k = i++ & (kCount - 1);
        zvtime out;
        BENCH_CHECK(datetime_add_interval_dt(zv[k], &in[k].iv, &out) == 0);
        benchmark::DoNotOptimize(out);
        BENCH_CHECK(memcmp(&out, &want[k], sizeof out) == 0);
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_DatetimeAddIntervalDt);

void BM_ChronoSysDays_AddDuration(benchmark::State& st)
{
    const std::vector<sample>& in = samples();
    size_t i = 0;
    for (auto _ : st) {
        const sample& s = in[i++ & (kCount - 1)];
        const fields out = from_sys(to_sys(s.a) + to_dur(s.iv));
        benchmark::DoNotOptimize(out);
        BENCH_CHECK(out == s.a_plus_iv);
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_ChronoSysDays_AddDuration);

// ---- rounded difference in seconds ----

void BM_ZvtimeDatediff_Seconds(benchmark::State& st)
{
    const std::vector<sample>& in = samples();
    std::vector<zvtime> za(kCount), zb(kCount);
    for (size_t k = 0; k < kCount; ++k) {
        za[k] = to_zv(in[k].a);
        zb[k] = to_zv(in[k].b);
    }
    size_t i = 0;
    for (auto _ : st) {
        const size_t k = i++ & (kCount - 1);
        zvtime a = za[k], b = zb[k];
        const int64_t d = zvtime_datediff(ZVTIME_UNIT_SECOND, &a, &b);
        benchmark::DoNotOptimize(d);
        BENCH_CHECK(d == in[k].diff_s);
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_ZvtimeDatediff_Seconds);

void BM_ChronoSysDays_DiffSeconds(benchmark::State& st)
{
    const std::vector<sample>& in = samples();
    size_t i = 0;
    for (auto _ : st) {
        const sample& s = in[i++ & (kCount - 1)];
        const int64_t d = chrono_diff_seconds(s.a, s.b);
        benchmark::DoNotOptimize(d);
        BENCH_CHECK(d == s.diff_s);
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_ChronoSysDays_DiffSeconds);

// ---- interval + interval ----

void BM_IntervalDtAdd(benchmark::State& st)
{
    const std::vector<sample>& in = samples();
    size_t i = 0;
    for (auto _ : st) {
        const sample& s = in[i++ & (kCount - 1)];
        interval_dt out;
        BENCH_CHECK(interval_dt_add(&s.iv, &s.iv2, &out) == 0);
        benchmark::DoNotOptimize(out);
        BENCH_CHECK(same(out, s.sum));
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_IntervalDtAdd);

void BM_ChronoDurations_AddAndSplit(benchmark::State& st)
{
    const std::vector<sample>& in = samples();
    size_t i = 0;
    for (auto _ : st) {
        const sample& s = in[i++ & (kCount - 1)];
        const interval_dt out = from_dur(to_dur(s.iv) + to_dur(s.iv2));
        benchmark::DoNotOptimize(out);
        BENCH_CHECK(same(out, s.sum));
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_ChronoDurations_AddAndSplit);

} // namespace
