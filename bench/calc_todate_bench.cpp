// TO_DATE of timestamps by a model parsed once, through the fixed layout and
// through the general reader, beside strptime of the same texts with the
// fraction (and the meridian after it) read by hand: the peer a user
// writes.  Our side yields a checked value; the peer a struct tm and the
// fraction.  Every text is checked against the value it was printed from
// before the timing, on both sides.
#include <benchmark/benchmark.h>

#include <ctype.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <random>
#include <string>
#include <vector>

#include "bench_check.h"
#include "calc/date_value.h"
#include "calc/datefmt_model.h"
#include "calc/datefmt_to_char.h"
#include "calc/datefmt_to_date.h"
#include "mem/heap.h"

namespace {

constexpr size_t kCount = 4096; // a power of two: the index wraps with a mask

mem_heap* heap()
{
    static mem_heap* h =
        mem_heap_create_low2(nullptr, nullptr, nullptr, 4096, nullptr, __FILE__, __LINE__, 0, 0);
    return h;
}

// A session-like model: FF keeps the digits TO_CHAR printed (msec).
dfm* model(const char* text, int16_t msec)
{
    dfm* m = nullptr;
    BENCH_CHECK(parse_date_fmt_low(nullptr, text, heap(), -1, &m) == 0);
    dfm_set_msec(m, msec);
    return m;
}

struct sample {
    zvtime value;
    std::string text;
};

// Timestamps with microsecond fractions printed by the model; years within
// what strptime's %y and the model's YY agree on when asked.
std::vector<sample> samples(const dfm* m, int32_t year_lo, int32_t year_hi)
{
    std::mt19937 rng(34);
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    std::vector<sample> out(kCount);
    for (sample& s : out) {
        zvtime_encode_without_check(&s.value, pick(year_lo, year_hi), pick(1, 12), pick(1, 28), pick(0, 23),
                                    pick(0, 59), pick(0, 59), pick(0, 999999) * 1000, ZVTIME_TZ_NONE);
        char buf[DFM_CHAR_MAX_LEN];
        BENCH_CHECK(dfm_char_get_without_adjust(&s.value, m, buf) == 0);
        s.text = buf;
    }
    return out;
}

bool same(const zvtime& a, const zvtime& b)
{
    return memcmp(&a, &b, sizeof a) == 0;
}

// TO_DATE over the samples; fast_layout off sends every text to the
// general reader.
void run_to_date(benchmark::State& st, const char* format, bool fast, int32_t year_lo, int32_t year_hi,
                 int32_t want_layout)
{
    dfm* m = model(format, 6);
    BENCH_CHECK(m->fast_layout == want_layout);
    const std::vector<sample> in = samples(m, year_lo, year_hi);
    dfm use = *m;
    if (!fast)
        use.fast_layout = DFM_FAST_NONE;
    for (const sample& s : in) {
        zvtime v;
        BENCH_CHECK(char_to_date_simple_with_alen(s.text.data(), static_cast<uint32_t>(s.text.size()), &use,
                                                  ZVTIME_DT_TIMESTAMP, &v, 0) == 0);
        BENCH_CHECK(same(v, s.value));
    }
    size_t i = 0;
    int32_t rcs = 0;
    for (auto _ : st) {
        const sample& s = in[i++ & (kCount - 1)];
        zvtime v;
        rcs |= char_to_date_simple_with_alen(s.text.data(), static_cast<uint32_t>(s.text.size()), &use,
                                             ZVTIME_DT_TIMESTAMP, &v, 0);
        benchmark::DoNotOptimize(v);
    }
    BENCH_CHECK(rcs == 0);
    st.SetItemsProcessed(st.iterations());
}

// The peer: strptime to the seconds, then the fraction, then (format 0) the
// meridian by hand.  The hour comes out on the 24-hour clock.
bool peer_parse(const std::string& text, int format, struct tm* tm, long* usec)
{
    memset(tm, 0, sizeof *tm);
    const char* p = strptime(text.c_str(), format == 0 ? "%d-%b-%y %I.%M.%S" : "%Y-%m-%d %H:%M:%S", tm);
    if (p == nullptr || *p != '.')
        return false;
    char* end = nullptr;
    *usec = strtol(p + 1, &end, 10);
    if (format == 0) {
        if (*end != ' ')
            return false;
        const char ap = static_cast<char>(toupper(static_cast<unsigned char>(end[1])));
        if ((ap != 'A' && ap != 'P') || toupper(static_cast<unsigned char>(end[2])) != 'M')
            return false;
        tm->tm_hour = tm->tm_hour % 12 + (ap == 'P' ? 12 : 0);
        end += 3;
    }
    return *end == '\0';
}

void run_peer(benchmark::State& st, const char* format_text, int format, int32_t year_lo, int32_t year_hi)
{
    const dfm* m = model(format_text, 6);
    const std::vector<sample> in = samples(m, year_lo, year_hi);
    for (const sample& s : in) {
        struct tm tm;
        long usec = -1;
        BENCH_CHECK(peer_parse(s.text, format, &tm, &usec));
        const zvtime& v = s.value;
        BENCH_CHECK(tm.tm_year + 1900 == v.year && tm.tm_mon + 1 == v.month && tm.tm_mday == v.day &&
                    tm.tm_hour == v.hour && tm.tm_min == v.minute && tm.tm_sec == v.second &&
                    usec * 1000 == zvtime_get_msec(v));
    }
    size_t i = 0;
    bool ok = true;
    for (auto _ : st) {
        struct tm tm;
        long usec = 0;
        ok &= peer_parse(in[i++ & (kCount - 1)].text, format, &tm, &usec);
        benchmark::DoNotOptimize(tm);
        benchmark::DoNotOptimize(usec);
    }
    BENCH_CHECK(ok);
    st.SetItemsProcessed(st.iterations());
}

constexpr const char* kIso = "YYYY-MM-DD HH24:MI:SS.FF6";
constexpr const char* kSession = "DD-MON-YY HH12.MI.SS.FF AM";

void BM_ToDateFastLayout_YyyyMmDdHh24Ff6(benchmark::State& st)
{
    run_to_date(st, kIso, true, 1, 9999, DFM_FAST_DATETIME_FRAC);
}
BENCHMARK(BM_ToDateFastLayout_YyyyMmDdHh24Ff6);

void BM_ToDateGeneral_YyyyMmDdHh24Ff6(benchmark::State& st)
{
    run_to_date(st, kIso, false, 1, 9999, DFM_FAST_DATETIME_FRAC);
}
BENCHMARK(BM_ToDateGeneral_YyyyMmDdHh24Ff6);

void BM_Strptime_YyyyMmDdHh24Ff6(benchmark::State& st)
{
    run_peer(st, kIso, 1, 1, 9999);
}
BENCHMARK(BM_Strptime_YyyyMmDdHh24Ff6);

// YY takes the century of the current date and %y puts 00 .. 68 in 2000 ..
// 2068: the years where the two agree.
void BM_ToDateGeneral_DdMonYyHh12FfAm(benchmark::State& st)
{
    run_to_date(st, kSession, true, 2000, 2068, DFM_FAST_NONE);
}
BENCHMARK(BM_ToDateGeneral_DdMonYyHh12FfAm);

void BM_Strptime_DdMonYyHh12FfAm(benchmark::State& st)
{
    run_peer(st, kSession, 0, 2000, 2068);
}
BENCHMARK(BM_Strptime_DdMonYyHh12FfAm);

} // namespace
