// Text to integer beside the peers a user would pick: str2int64 against
// std::from_chars on plain integer texts of 1 to 19 digits (half negative),
// the rounding reader on texts with a fraction, and the exponent road
// (str2int64 through the decimal reader, nstr_to_digit) beside strtod.  Each
// iteration reads one of 64 different texts in turn and checks the value.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_check.h"
#include "types/str2int.h"

namespace {

constexpr size_t kTexts = 64;

struct Text {
    std::string s;
    int64_t value;
};

// 64 integers of exactly `digits` digits, every other one negative.
std::vector<Text> integer_texts(int64_t digits)
{
    std::mt19937_64 rng(static_cast<uint64_t>(digits));
    std::vector<Text> out;
    for (size_t i = 0; i < kTexts; i++) {
        std::string d(1, static_cast<char>('1' + rng() % 9));
        for (int64_t k = 1; k < digits; k++)
            d.push_back(static_cast<char>('0' + rng() % 10));
        if (digits == 19)
            d[0] = static_cast<char>('1' + rng() % 8); // stays below 9.2e18
        std::string t(i % 2 ? "-" : "");
        t.append(d);
        int64_t v = 0;
        std::from_chars(t.data(), t.data() + t.size(), v);
        out.push_back({t, v});
    }
    return out;
}

uint32_t u(const std::string& s)
{
    return static_cast<uint32_t>(s.size());
}

// Times read (text, out) -> whether it succeeded over the texts in turn,
// checking each value.
template <typename Read> void time_reads(benchmark::State& state, const std::vector<Text>& texts, Read read)
{
    size_t i = 0;
    for (auto _ : state) {
        const Text& t = texts[i++ % kTexts];
        int64_t v;
        BENCH_CHECK(read(t.s, &v));
        BENCH_CHECK(v == t.value);
        benchmark::DoNotOptimize(v);
    }
}

void BM_str2int64_plain(benchmark::State& state)
{
    time_reads(state, integer_texts(state.range(0)),
               [](const std::string& s, int64_t* v) { return str2int64(s.data(), u(s), v) == 0; });
}
BENCHMARK(BM_str2int64_plain)->Arg(1)->Arg(4)->Arg(9)->Arg(14)->Arg(19);

void BM_from_chars_plain(benchmark::State& state)
{
    time_reads(state, integer_texts(state.range(0)), [](const std::string& s, int64_t* v) {
        return std::from_chars(s.data(), s.data() + s.size(), *v).ec == std::errc();
    });
}
BENCHMARK(BM_from_chars_plain)->Arg(1)->Arg(4)->Arg(9)->Arg(14)->Arg(19);

// Client conversions of bound character parameters go through the trimming
// form; same texts.
void BM_str2int64_with_blank_plain(benchmark::State& state)
{
    time_reads(state, integer_texts(state.range(0)),
               [](const std::string& s, int64_t* v) { return str2int64_with_blank(s.data(), u(s), v) == 0; });
}
BENCHMARK(BM_str2int64_with_blank_plain)->Arg(9)->Arg(19);

// "<digits>.<d>7": rounded at the first fraction digit.
void BM_str2int64_fraction(benchmark::State& state)
{
    auto texts = integer_texts(state.range(0));
    std::mt19937_64 rng(7);
    for (auto& t : texts) {
        const int d = static_cast<int>(rng() % 10);
        t.s.push_back('.');
        t.s.push_back(static_cast<char>('0' + d));
        t.s.push_back('7');
        if (d >= 5)
            t.value += t.value < 0 ? -1 : 1;
    }
    time_reads(state, texts,
               [](const std::string& s, int64_t* v) { return str2int64(s.data(), u(s), v) == 0; });
}
BENCHMARK(BM_str2int64_fraction)->Arg(9);

// Exponent form: "<d>.<ddd>e<k>", k from 3 to 9, a whole number in both
// readers.
std::vector<Text> exponent_texts()
{
    std::mt19937_64 rng(11);
    std::vector<Text> out;
    for (size_t i = 0; i < kTexts; i++) {
        const int64_t m = 1000 + static_cast<int64_t>(rng() % 9000); // 4 digits
        const int k = 3 + static_cast<int>(rng() % 7);
        int64_t v = m;
        for (int j = 3; j < k; j++)
            v *= 10;
        const std::string ms = std::to_string(m);
        std::string t(1, ms[0]);
        t.push_back('.');
        t.append(ms, 1, std::string::npos);
        t.push_back('e');
        t.push_back(static_cast<char>('0' + k));
        out.push_back({t, v});
    }
    return out;
}

void BM_str2int64_exponent(benchmark::State& state)
{
    time_reads(state, exponent_texts(),
               [](const std::string& s, int64_t* v) { return str2int64(s.data(), u(s), v) == 0; });
}
BENCHMARK(BM_str2int64_exponent);

void BM_nstr_to_digit_exponent(benchmark::State& state)
{
    const auto texts = exponent_texts();
    size_t i = 0;
    for (auto _ : state) {
        const Text& t = texts[i++ % kTexts];
        double v;
        BENCH_CHECK(nstr_to_digit(t.s.data(), u(t.s), &v) == 0);
        BENCH_CHECK(v == static_cast<double>(t.value));
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_nstr_to_digit_exponent);

void BM_strtod_exponent(benchmark::State& state)
{
    const auto texts = exponent_texts();
    size_t i = 0;
    for (auto _ : state) {
        const Text& t = texts[i++ % kTexts];
        char* end;
        const double v = strtod(t.s.c_str(), &end);
        BENCH_CHECK(end == t.s.c_str() + t.s.size());
        BENCH_CHECK(v == static_cast<double>(t.value));
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_strtod_exponent);

} // namespace
