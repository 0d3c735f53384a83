// Decimal text beside the peers a user would pick: text -> decimal
// (xdec_from_char), decimal -> plain text (xdec_to_char2) and both in a row,
// for values of 1 to 40 digits, half of them negative.  Arguments: the digit
// count, then 0 for integers or 1 for values with a fraction.  Each iteration
// handles one of 64 different texts in turn.
//
// Peers: std::from_chars / std::to_chars on int64 (integers up to 18 digits:
// the floor, no decimal at all), strtod / snprintf("%.*g") (binary doubles:
// lossy beyond 15 to 17 digits), and GMP's mpz_set_str / mpz_get_str
// (integers) and mpf_set_str / mpf_get_str (fractions, 256-bit mantissas).
// Every benchmark checks its results against the input texts.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_check.h"
#include "calc/dec_text.h"

#ifdef RVI_HAVE_GMP
#include <gmp.h>
#endif

namespace {

// Times decimal text conversion in three shapes, read, write and round trip, for xdec and for its
// peers. A Case turns the two benchmark arguments into a reproducible set of texts before timing
// starts. The timed loops step through that set with a counter that goes on rising, so after the
// loop (i - 1) % kTexts names the entry whose result is still in the local buffer or variable.
// That last result is what the closing BENCH_CHECK compares, which keeps checking out of the
// measured time.
constexpr size_t kTexts = 64;

// 64 texts of `digits` significant digits: integers, or with a fraction
// (about half the digits after the point, at least one, the last nonzero so
// that the plain text prints back the same).
std::vector<std::string> texts(int64_t digits, bool fraction)
{
    // The seed depends only on the arguments, so xdec and peer runs with equal arguments read
    // identical texts: 9 digits give seed 18 for integers and 19 for fractions.
    std::mt19937_64 rng(static_cast<uint64_t>(digits * 2 + (fraction ? 1 : 0)));
    std::vector<std::string> out;
    for (size_t i = 0; i < kTexts; i++) {
        std::string d;
        for (int64_t k = 0; k < digits; k++) {
            d.push_back(static_cast<char>('0' + rng() % 10));
        }
        // A nonzero first digit keeps the digit count exact and the value nonzero, so no text has
        // a superfluous leading zero or reads "-0". digits must be at least 1 for this access.
        d[0] = static_cast<char>('1' + rng() % 9);
        std::string t;
        if (fraction) {
            // Nine digits split into 5 before the point and 4 after. One digit would give 0
            // places, so it is raised to 1, leaving no integer digits and a text like "0.7".
            int64_t frac = digits / 2 > 0 ? digits / 2 : 1;
            d.back() = static_cast<char>('1' + rng() % 9);
            int64_t ip = digits - frac;
            t = (ip == 0 ? std::string("0") : d.substr(0, static_cast<size_t>(ip))) + "." +
                d.substr(static_cast<size_t>(ip));
        } else {
            t = d;
        }
        // Odd entries are negative.
        out.push_back((i % 2 ? "-" : "") + t);
    }
    return out;
}

// Inputs of one benchmark run. It reads two arguments, so a benchmark using it must be registered
// with both the digit count and the fraction flag.
struct Case {
    std::vector<std::string> in;
    explicit Case(const benchmark::State& state) : in(texts(state.range(0), state.range(1) != 0)) {}
};

// Converts the whole set up front and stops on a failed read, giving the write benchmarks their
// input and the read benchmarks their reference values.
std::vector<xdec> read_all(const std::vector<std::string>& in)
{
    std::vector<xdec> v(in.size());
    for (size_t i = 0; i < in.size(); i++) {
        // The length is passed explicitly, so the reader gets the text's extent without searching
        // for a terminator.
        BENCH_CHECK(xdec_from_char(&v[i], in[i].data(), static_cast<uint32_t>(in[i].size())) == 0);
    }
    return v;
}

void BM_xdec_text_read(benchmark::State& state)
{
    Case c(state);
    std::vector<xdec> want = read_all(c.in);
    xdec v;
    size_t i = 0;
    for (auto _ : state) {
        const std::string& t = c.in[i++ % kTexts];
        // Both the return code and the record are sunk, so neither part of the work can be
        // dropped.
        benchmark::DoNotOptimize(xdec_from_char(&v, t.data(), static_cast<uint32_t>(t.size())));
        benchmark::DoNotOptimize(v);
    }
    const size_t last = (i - 1) % kTexts;
    // Only the first len bytes are compared, as the rest of value is not part of the number. want
    // comes from the same reader, so this shows that the timed call repeats the untimed one.
    BENCH_CHECK(v.len == want[last].len && memcmp(v.value, want[last].value, v.len) == 0);
    // The values themselves print back to their texts.
    char buf[64];
    // Ties the records to the texts themselves by printing them back. No length is requested, so
    // the comparison relies on the terminator in buf.
    for (size_t k = 0; k < kTexts; k++) {
        BENCH_CHECK(xdec_to_char2(&want[k], buf, 63, nullptr) == 0 && c.in[k] == buf);
    }
}

void BM_xdec_text_write(benchmark::State& state)
{
    Case c(state);
    std::vector<xdec> v = read_all(c.in);
    char buf[64];
    size_t i = 0;
    uint32_t n = 0;
    for (auto _ : state) {
        // The longest text has 42 characters (sign, 40 digits, point), well within the 63 passed.
        benchmark::DoNotOptimize(xdec_to_char2(&v[i++ % kTexts], buf, 63, &n));
        benchmark::DoNotOptimize(buf);
    }
    // Built from n, so a wrong reported length fails the check as well as a wrong character.
    BENCH_CHECK(c.in[(i - 1) % kTexts] == std::string(buf, n));
}

void BM_xdec_text_roundtrip(benchmark::State& state)
{
    Case c(state);
    char buf[64];
    size_t i = 0;
    uint32_t n = 0;
    for (auto _ : state) {
        const std::string& t = c.in[i++ % kTexts];
        // Return codes are not looked at inside the loop; a failure in the final iteration shows
        // up as a differing text below.
        xdec v;
        xdec_from_char(&v, t.data(), static_cast<uint32_t>(t.size()));
        xdec_to_char2(&v, buf, 63, &n);
        benchmark::DoNotOptimize(buf);
    }
    BENCH_CHECK(c.in[(i - 1) % kTexts] == std::string(buf, n));
}

// The scientific printer and back (exact, other text form).
void BM_xdec_text_sci_roundtrip(benchmark::State& state)
{
    Case c(state);
    std::vector<xdec> want = read_all(c.in);
    // The scientific form has its own buffer size, and here the full size is passed.
    char buf[XDEC_SCI_TEXT_BUF];
    size_t i = 0;
    uint32_t n = 0;
    // Declared outside the loop because the last record read is compared afterwards.
    xdec v;
    for (auto _ : state) {
        xdec_to_char(&want[i++ % kTexts], buf, sizeof buf, &n);
        // The printer's reported length n bounds the read, chaining the two calls without a
        // strlen.
        xdec_from_char(&v, buf, n);
        benchmark::DoNotOptimize(v);
    }
    const size_t last = (i - 1) % kTexts;
    BENCH_CHECK(v.len == want[last].len && memcmp(v.value, want[last].value, v.len) == 0);
}

// ---- int64 through <charconv>: integers up to 18 digits ----

void BM_charconv_int64_read(benchmark::State& state)
{
    Case c(state);
    int64_t x = 0;
    size_t i = 0;
    for (auto _ : state) {
        const std::string& t = c.in[i++ % kTexts];
        // from_chars takes a leading minus and needs no terminator. On failure it leaves x as it
        // was, so a failed last read would show the previous value.
        std::from_chars(t.data(), t.data() + t.size(), x);
        benchmark::DoNotOptimize(x);
    }
    BENCH_CHECK(std::to_string(x) == c.in[(i - 1) % kTexts]);
}

void BM_charconv_int64_write(benchmark::State& state)
{
    Case c(state);
    std::vector<int64_t> v;
    for (const auto& t : c.in) {
        // Parsing to int64 is setup; only to_chars is timed.
        v.push_back(std::strtoll(t.c_str(), nullptr, 10));
    }
    char buf[32];
    char* end = buf;
    size_t i = 0;
    for (auto _ : state) {
        // to_chars writes no terminator, so the returned end pointer is the only record of the
        // text's length.
        end = std::to_chars(buf, buf + sizeof buf, v[i++ % kTexts]).ptr;
        benchmark::DoNotOptimize(buf);
    }
    BENCH_CHECK(std::string(buf, end) == c.in[(i - 1) % kTexts]);
}

void BM_charconv_int64_roundtrip(benchmark::State& state)
{
    Case c(state);
    char buf[32];
    char* end = buf;
    size_t i = 0;
    for (auto _ : state) {
        const std::string& t = c.in[i++ % kTexts];
        // Reset each time so that a failed parse cannot carry over the value of the preceding
        // text.
        int64_t x = 0;
        std::from_chars(t.data(), t.data() + t.size(), x);
        end = std::to_chars(buf, buf + sizeof buf, x).ptr;
        benchmark::DoNotOptimize(buf);
    }
    BENCH_CHECK(std::string(buf, end) == c.in[(i - 1) % kTexts]);
}

// ---- doubles through strtod / snprintf ----

void BM_strtod_read(benchmark::State& state)
{
    Case c(state);
    double d = 0;
    size_t i = 0;
    for (auto _ : state) {
        // The assignment inside the argument both sinks the value and keeps it in d for the check.
        benchmark::DoNotOptimize(d = std::strtod(c.in[i++ % kTexts].c_str(), nullptr));
    }
    // The texts are never zero, so d != 0 rules out the 0 that strtod returns when it can parse
    // nothing.
    BENCH_CHECK(d == std::strtod(c.in[(i - 1) % kTexts].c_str(), nullptr) && d != 0);
}

void BM_snprintf_double_write(benchmark::State& state)
{
    Case c(state);
    std::vector<double> v;
    for (const auto& t : c.in) {
        v.push_back(std::strtod(t.c_str(), nullptr));
    }
    // 17 significant digits are enough to identify any double, so longer inputs are capped there:
    // 40 becomes 17, while 9 stays 9.
    const int digits = static_cast<int>(state.range(0) < 17 ? state.range(0) : 17);
    char buf[64];
    size_t i = 0;
    for (auto _ : state) {
        snprintf(buf, sizeof buf, "%.*g", digits, v[i++ % kTexts]);
        benchmark::DoNotOptimize(buf);
    }
    // Compares doubles and not texts, since a 40-digit input cannot be reproduced from a double.
    BENCH_CHECK(std::strtod(buf, nullptr) == v[(i - 1) % kTexts]);
}

void BM_strtod_snprintf_roundtrip(benchmark::State& state)
{
    Case c(state);
    const int digits = static_cast<int>(state.range(0) < 17 ? state.range(0) : 17);
    char buf[64];
    size_t i = 0;
    double d = 0;
    for (auto _ : state) {
        d = std::strtod(c.in[i++ % kTexts].c_str(), nullptr);
        snprintf(buf, sizeof buf, "%.*g", digits, d);
        benchmark::DoNotOptimize(buf);
    }
    // Reading the printed text must give the same double again; the original text is not expected
    // back.
    BENCH_CHECK(std::strtod(buf, nullptr) == d);
}

// ArgsProduct registers each combination, here 4 digit counts times 2 forms, or 8 runs.
BENCHMARK(BM_xdec_text_read)->ArgsProduct({{1, 9, 18, 40}, {0, 1}});
BENCHMARK(BM_xdec_text_write)->ArgsProduct({{1, 9, 18, 40}, {0, 1}});
BENCHMARK(BM_xdec_text_roundtrip)->ArgsProduct({{1, 9, 18, 40}, {0, 1}});
BENCHMARK(BM_xdec_text_sci_roundtrip)->ArgsProduct({{1, 9, 18, 40}, {0, 1}});
// Limited to 18 digits because a 19-digit text may exceed the int64_t maximum of
// 9223372036854775807, and to integers because from_chars would stop at the point.
BENCHMARK(BM_charconv_int64_read)->ArgsProduct({{1, 9, 18}, {0}});
BENCHMARK(BM_charconv_int64_write)->ArgsProduct({{1, 9, 18}, {0}});
BENCHMARK(BM_charconv_int64_roundtrip)->ArgsProduct({{1, 9, 18}, {0}});
BENCHMARK(BM_strtod_read)->ArgsProduct({{1, 9, 18, 40}, {0, 1}});
BENCHMARK(BM_snprintf_double_write)->ArgsProduct({{1, 9, 18, 40}, {0, 1}});
BENCHMARK(BM_strtod_snprintf_roundtrip)->ArgsProduct({{1, 9, 18, 40}, {0, 1}});

#ifdef RVI_HAVE_GMP

// ---- GMP: integers (mpz) and fractions (mpf, 256-bit mantissas) ----

void BM_gmp_mpz_read(benchmark::State& state)
{
    Case c(state);
    mpz_t z;
    // 40 digits need 133 bits, so 256 bits spare the loop any reallocation.
    mpz_init2(z, 256);
    size_t i = 0;
    for (auto _ : state) {
        mpz_set_str(z, c.in[i++ % kTexts].c_str(), 10);
        benchmark::ClobberMemory();
    }
    char buf[64];
    // mpz_get_str returns buf, so the call converts and supplies the comparison text. It must come
    // before mpz_clear.
    BENCH_CHECK(c.in[(i - 1) % kTexts] == mpz_get_str(buf, 10, z));
    mpz_clear(z);
}

void BM_gmp_mpz_write(benchmark::State& state)
{
    Case c(state);
    // Uses the plain struct because mpz_t is an array type, awkward as a vector element; the
    // address of an element is what the GMP calls expect.
    std::vector<__mpz_struct> v(kTexts);
    for (size_t k = 0; k < kTexts; k++) {
        // Initializes and assigns in one call, so each element owns memory that is released at the
        // end of the function.
        mpz_init_set_str(&v[k], c.in[k].c_str(), 10);
    }
    char buf[64];
    size_t i = 0;
    for (auto _ : state) {
        mpz_get_str(buf, 10, &v[i++ % kTexts]);
        benchmark::DoNotOptimize(buf);
    }
    BENCH_CHECK(c.in[(i - 1) % kTexts] == buf);
    for (auto& z : v) {
        mpz_clear(&z);
    }
}

void BM_gmp_mpz_roundtrip(benchmark::State& state)
{
    Case c(state);
    mpz_t z;
    mpz_init2(z, 256);
    char buf[64];
    size_t i = 0;
    for (auto _ : state) {
        mpz_set_str(z, c.in[i++ % kTexts].c_str(), 10);
        mpz_get_str(buf, 10, z);
        benchmark::DoNotOptimize(buf);
    }
    BENCH_CHECK(c.in[(i - 1) % kTexts] == buf);
    mpz_clear(z);
}

// The input's digits without the point and without leading and trailing
// zeros, as mpf_get_str returns them (with its sign).
std::string mpf_digits(const std::string& t)
{
    std::string d;
    for (char ch : t) {
        if (ch != '.') {
            d.push_back(ch);
        }
    }
    // Skips the sign so that leading zeros after it can be removed: "-0.7" becomes "-07" and then
    // "-7".
    size_t start = d[0] == '-' ? 1 : 0;
    while (d[start] == '0') {
        d.erase(start, 1);
    }
    // Integers lose trailing zeros too, 1200 becoming "12", because the scale is carried in
    // mpf_get_str's separate exponent. Both loops rely on the text having a nonzero digit.
    while (d.back() == '0') {
        d.pop_back();
    }
    return d;
}

void BM_gmp_mpf_read(benchmark::State& state)
{
    Case c(state);
    mpf_t f;
    mpf_init2(f, 256);
    size_t i = 0;
    for (auto _ : state) {
        mpf_set_str(f, c.in[i++ % kTexts].c_str(), 10);
        benchmark::ClobberMemory();
    }
    char buf[80];
    mp_exp_t e;
    // A fraction such as 0.1 has no exact binary form, but 256 bits carry about 77 decimal digits,
    // so rounding to the input's digit count restores its digits. The exponent goes to e, and the
    // comparison covers sign and digits.
    mpf_get_str(buf, &e, 10, static_cast<size_t>(state.range(0)), f);
    BENCH_CHECK(mpf_digits(c.in[(i - 1) % kTexts]) == buf);
    mpf_clear(f);
}

void BM_gmp_mpf_write(benchmark::State& state)
{
    Case c(state);
    std::vector<__mpf_struct> v(kTexts);
    for (size_t k = 0; k < kTexts; k++) {
        mpf_init2(&v[k], 256);
        mpf_set_str(&v[k], c.in[k].c_str(), 10);
    }
    char buf[80];
    mp_exp_t e;
    size_t i = 0;
    for (auto _ : state) {
        // The requested digit count equals the input's, so the buffer needs at most 42 bytes: 40
        // digits, a sign and the terminator.
        mpf_get_str(buf, &e, 10, static_cast<size_t>(state.range(0)), &v[i++ % kTexts]);
        benchmark::DoNotOptimize(buf);
    }
    BENCH_CHECK(mpf_digits(c.in[(i - 1) % kTexts]) == buf);
    for (auto& f : v) {
        mpf_clear(&f);
    }
}

void BM_gmp_mpf_roundtrip(benchmark::State& state)
{
    Case c(state);
    mpf_t f;
    mpf_init2(f, 256);
    char buf[80];
    mp_exp_t e;
    size_t i = 0;
    for (auto _ : state) {
        mpf_set_str(f, c.in[i++ % kTexts].c_str(), 10);
        // Asks for as many digits as the text had; passing 0 would ask GMP for all the digits the
        // mantissa can represent.
        mpf_get_str(buf, &e, 10, static_cast<size_t>(state.range(0)), f);
        benchmark::DoNotOptimize(buf);
    }
    BENCH_CHECK(mpf_digits(c.in[(i - 1) % kTexts]) == buf);
    mpf_clear(f);
}

// The mpz runs take integers only, as mpz_set_str rejects a text with a point; the mpf runs below
// cover both forms.
BENCHMARK(BM_gmp_mpz_read)->ArgsProduct({{1, 9, 18, 40}, {0}});
BENCHMARK(BM_gmp_mpz_write)->ArgsProduct({{1, 9, 18, 40}, {0}});
BENCHMARK(BM_gmp_mpz_roundtrip)->ArgsProduct({{1, 9, 18, 40}, {0}});
BENCHMARK(BM_gmp_mpf_read)->ArgsProduct({{1, 9, 18, 40}, {0, 1}});
BENCHMARK(BM_gmp_mpf_write)->ArgsProduct({{1, 9, 18, 40}, {0, 1}});
BENCHMARK(BM_gmp_mpf_roundtrip)->ArgsProduct({{1, 9, 18, 40}, {0, 1}});

#endif

} // namespace
