// Number texts of the interface: double to text in both number-text modes beside snprintf
// with the same format, NUMERIC structure to text and back beside a 128-bit integer printed
// by snprintf and a text read by strtod.
#include <benchmark/benchmark.h>

#include "bench_check.h"
#include "conv/rvi_num.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// The loops step through these with `i++ & 7`, so the count has to stay a power of two that fits
// the mask: index 8 gives 8 & 7 = 0 and starts again at 0.1.
const double kValues[8] = {0.1, 12345.678, -1.0e-7, 3.141592653589793, 1.0e20, 42.0, -0.5, 6.02214076e23};

void BM_rvi_double_to_char(benchmark::State& state)
{
    const int32_t sci = static_cast<int32_t>(state.range(0));
    char text[64];
    size_t i = 0;
    int32_t n = 0;
    for (auto _ : state) {
        n = rvi_double_to_char(sci, text, sizeof text, kValues[i++ & 7]);
        benchmark::DoNotOptimize(text[0]);
    }
    // n keeps the result of the last round only; the exact text is therefore checked on a fixed
    // value, which does not depend on where the loop stopped.
    BENCH_CHECK(n > 0);
    BENCH_CHECK(rvi_double_to_char(sci, text, sizeof text, 12345.0) > 0 &&
                strcmp(text, sci ? "1.2345E+04" : "12345") == 0);
}
BENCHMARK(BM_rvi_double_to_char)->Arg(0)->Arg(1);

void BM_snprintf_double(benchmark::State& state)
{
    // Chosen before the loop so that the choice is not timed. %.15E writes 15 digits after the
    // point, trailing zeros included, while %.15g drops them.
    const char* fmt = state.range(0) ? "%.15E" : "%.15g";
    char text[64];
    size_t i = 0;
    int n = 0;
    for (auto _ : state) {
        n = snprintf(text, sizeof text, fmt, kValues[i++ & 7]);
        benchmark::DoNotOptimize(text[0]);
    }
    BENCH_CHECK(n > 0);
}
BENCHMARK(BM_snprintf_double)->Arg(0)->Arg(1);

void BM_rvi_numeric_to_string(benchmark::State& state)
{
    rvi_numeric num{};
    num.precision = 38;
    num.scale = 6;
    // A sign of 0 means negative here, as the check for a leading '-' after the loop shows.
    num.sign = 0;
    // 15 bytes of 0x5A make a number of 36 digits, inside the precision of 38; scale 6 puts the
    // point before the last six.
    memset(num.val, 0x5A, 15);
    char text[RVI_NUMERIC_TEXT_MAX];
    for (auto _ : state) {
        BENCH_CHECK(rvi_numeric_to_string(&num, text) == 70000);
        benchmark::DoNotOptimize(text[0]);
    }
    BENCH_CHECK(text[0] == '-' && strchr(text, '.') != nullptr);
}
BENCHMARK(BM_rvi_numeric_to_string);

// The same 15-byte magnitude as an unsigned 128-bit integer through two 64-bit halves.
void BM_snprintf_u128(benchmark::State& state)
{
    unsigned __int128 v = 0;
    for (int i = 14; i >= 0; --i)
        v = v << 8 | 0x5A;
    // 10^19 is the largest power of ten below 2^64, so the remainder fits one 64-bit half, and
    // %019llu keeps its leading zeros. The quotient, about 4.7e16, fits the other. No decimal
    // point is written.
    const unsigned __int128 e19 = 10000000000000000000ULL;
    char text[64];
    for (auto _ : state) {
        unsigned __int128 x = v;
        snprintf(text, sizeof text, "-%llu%019llu", static_cast<unsigned long long>(x / e19),
                 static_cast<unsigned long long>(x % e19));
        benchmark::DoNotOptimize(text[0]);
    }
    BENCH_CHECK(text[0] == '-');
}
BENCHMARK(BM_snprintf_u128);

void BM_rvi_string_to_numeric(benchmark::State& state)
{
    const char* text = "  -1234567890123456789.123456  ";
    rvi_numeric num{};
    for (auto _ : state) {
        // num is reused, so both are set again to give each round the same request, whatever the
        // last call left there. The text needs 19 + 6 = 25 digits.
        num.precision = 38;
        num.scale = 6;
        BENCH_CHECK(rvi_string_to_numeric(text, RVI_NTS, &num) == 70000);
        benchmark::DoNotOptimize(num.val[0]);
    }
    BENCH_CHECK(num.sign == 0);
}
BENCHMARK(BM_rvi_string_to_numeric);

void BM_strtod(benchmark::State& state)
{
    // The text given to rvi_string_to_numeric; strtod skips the leading blanks, stops at the
    // trailing ones and rounds the 25 digits to a double.
    const char* text = "  -1234567890123456789.123456  ";
    double d = 0;
    for (auto _ : state) {
        d = strtod(text, nullptr);
        benchmark::DoNotOptimize(d);
    }
    BENCH_CHECK(d < 0);
}
BENCHMARK(BM_strtod);

} // namespace
