// TO_CHAR of timestamps by a format model parsed once, beside strftime of the
// same fields with the fraction added by snprintf: the peer a user writes by
// hand.  Both sides start from the stored fields (a zvtime on ours, a struct
// tm filled from the same fields on the peer's) and produce the whole text.
#include <benchmark/benchmark.h>

#include <ctype.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <random>
#include <vector>

#include "bench_check.h"
#include "calc/date_value.h"
#include "calc/datefmt_model.h"
#include "calc/datefmt_to_char.h"
#include "mem/heap.h"

namespace {

constexpr size_t kCount = 4096; // a power of two: the index wraps with a mask

// Gregorian timestamps (1583 .. 9999) with microsecond fractions.
const std::vector<zvtime>& values()
{
    static const std::vector<zvtime> v = [] {
        std::mt19937 rng(33);
        auto pick = [&](int32_t lo, int32_t hi) {
            return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
        };
        std::vector<zvtime> out(kCount);
        for (zvtime& e : out)
            zvtime_encode_without_check(&e, pick(1583, 9999), pick(1, 12), pick(1, 28), pick(0, 23),
                                        pick(0, 59), pick(0, 59), pick(0, 999999) * 1000, ZVTIME_TZ_NONE);
        return out;
    }();
    return v;
}

const dfm* model(const char* text)
{
    static mem_heap* heap =
        mem_heap_create_low2(nullptr, nullptr, nullptr, 4096, nullptr, __FILE__, __LINE__, 0, 0);
    dfm* m = nullptr;
    BENCH_CHECK(parse_date_fmt_low(nullptr, text, heap, -1, &m) == 0);
    return m;
}

struct tm tm_of(const zvtime& v)
{
    struct tm t;
    memset(&t, 0, sizeof t);
    t.tm_year = v.year - 1900;
    t.tm_mon = v.month - 1;
    t.tm_mday = v.day;
    t.tm_hour = v.hour;
    t.tm_min = v.minute;
    t.tm_sec = v.second;
    return t;
}

// The peer: strftime of the fields, snprintf of the fraction (format 0: the
// 12-hour form with the meridian, 1: the ISO form).
size_t peer_text(const zvtime& v, int format, char* out)
{
    const size_t cap = 64;
    const struct tm t = tm_of(v);
    const int32_t us = zvtime_get_msec(v) / 1000;
    size_t n;
    if (format == 0) {
        n = strftime(out, cap, "%d-%b-%y %I.%M.%S", &t);
        n += static_cast<size_t>(snprintf(out + n, cap - n, ".%06d", us));
        n += strftime(out + n, cap - n, " %p", &t);
    } else {
        n = strftime(out, cap, "%Y-%m-%d %H:%M:%S", &t);
        n += static_cast<size_t>(snprintf(out + n, cap - n, ".%06d", us));
    }
    return n;
}

void run_peer(benchmark::State& st, int format, const char* want)
{
    const auto& in = values();
    char out[64];
    size_t i = 0;
    size_t bytes = 0;
    for (auto _ : st) {
        bytes += peer_text(in[i++ & (kCount - 1)], format, out);
        benchmark::DoNotOptimize(out);
    }
    BENCH_CHECK(bytes == st.iterations() * strlen(want));
    st.SetItemsProcessed(st.iterations());
}

void run_model(benchmark::State& st, const char* text, const char* want, int peer_format)
{
    const dfm* m = model(text);
    const auto& in = values();
    char out[DFM_CHAR_MAX_LEN];
    zvtime first = zvtime{};
    zvtime_encode_without_check(&first, 2024, 3, 5, 13, 7, 9, 123456789, ZVTIME_TZ_NONE);
    BENCH_CHECK(dfm_char_get(&first, m, out) == 0 && strcmp(out, want) == 0);
    size_t i = 0;
    int32_t rcs = 0;
    for (auto _ : st) {
        zvtime v = in[i++ & (kCount - 1)];
        rcs |= dfm_char_get(&v, m, out);
        benchmark::DoNotOptimize(out);
    }
    BENCH_CHECK(rcs == 0);
    // Every value against the peer's text of the same fields (its month
    // abbreviation in upper case).
    for (const zvtime& e : in) {
        zvtime v = e;
        char peer[64];
        BENCH_CHECK(dfm_char_get(&v, m, out) == 0 && peer_text(e, peer_format, peer) == strlen(out));
        for (char* c = peer; *c != '\0'; ++c)
            *c = static_cast<char>(toupper(static_cast<unsigned char>(*c)));
        BENCH_CHECK(strcmp(out, peer) == 0);
    }
    st.SetItemsProcessed(st.iterations());
}

void BM_DfmCharGet_DdMonYyHh12Ff6Am(benchmark::State& st)
{
    run_model(st, "DD-MON-YY HH12.MI.SS.FF6 AM", "05-MAR-24 01.07.09.123456 PM", 0);
}
BENCHMARK(BM_DfmCharGet_DdMonYyHh12Ff6Am);

void BM_StrftimeSnprintf_DdMonYyHh12Ff6Am(benchmark::State& st)
{
    run_peer(st, 0, "05-Mar-24 01.07.09.123456 PM");
}
BENCHMARK(BM_StrftimeSnprintf_DdMonYyHh12Ff6Am);

void BM_DfmCharGet_YyyyMmDdHh24Ff6(benchmark::State& st)
{
    run_model(st, "YYYY-MM-DD HH24:MI:SS.FF6", "2024-03-05 13:07:09.123456", 1);
}
BENCHMARK(BM_DfmCharGet_YyyyMmDdHh24Ff6);

void BM_StrftimeSnprintf_YyyyMmDdHh24Ff6(benchmark::State& st)
{
    run_peer(st, 1, "2024-03-05 13:07:09.123456");
}
BENCHMARK(BM_StrftimeSnprintf_YyyyMmDdHh24Ff6);

} // namespace
