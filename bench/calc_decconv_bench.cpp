// Decimal conversions with integers and doubles, per value, beside the peers
// a user would pick: GMP integers (mpz_set_si / mpz_get_si, and its text
// paths mpz_get_str / mpz_set_str) for the integer paths, and the C
// library's snprintf and strtod, the text route the double paths replace.
// Every benchmark walks the same 1024 values (integers of 1 to 19 digits,
// either sign; doubles of everyday and wide magnitudes) and checks what it
// computed: integers come back unchanged, doubles equal strtod of the text.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_check.h"
#include "calc/dec_arith.h"
#include "calc/dec_conv.h"

#ifdef RVI_HAVE_GMP
#include <gmp.h>
#endif

namespace {

// Times conversions between xdec records and native numbers over seeded inputs, next to GMP and C
// library routes. ints() and doubles() build their tables once and hand out references, so xdec
// and peer runs see identical inputs. A benchmark prepares its records or texts before the timed
// loop, walks them with a masked counter, sinks results so the work is kept, and runs BENCH_CHECK
// after the loop. The double checks lean on canon_of_record and canon_of_text, which bring stored
// bytes and printf text to one comparable spelling.
constexpr size_t kValues = 1024;
// Works as a wrap-around only while kValues is a power of two: i & 1023 equals i % 1024 without a
// division in the timed loops.
constexpr size_t kMask = kValues - 1;

// Integers of every digit count, both signs.
const std::vector<int64_t>& ints()
{
    // Built on first use and kept for the whole run; the fixed seed makes repeated runs draw the
    // same values.
    static const std::vector<int64_t> v = [] {
        std::mt19937_64 rng(11);
        std::vector<int64_t> out;
        for (size_t i = 0; i < kValues; i++) {
            // Cycles through 1 to 19. As 19 is odd and the sign below alternates with i, each
            // digit count meets both signs.
            int digits = 1 + static_cast<int>(i % 19);
            uint64_t lim = 1;
            for (int k = 0; k < digits; k++) {
                lim *= 10;
            }
            // lim is 10^digits; 10^19 still fits uint64_t but not int64_t, so it is clamped to the
            // int64_t maximum. The remainder is below lim, hence the largest value is one under
            // that maximum and its negation cannot overflow. Shorter numbers can turn up: 1000 as
            // the limit may yield 7.
            int64_t x =
                static_cast<int64_t>(rng() % (lim > 9223372036854775807ull ? 9223372036854775807ull : lim));
            out.push_back(i & 1 ? -x : x);
        }
        return out;
    }();
    return v;
}

// Prices with two places, ratios, and magnitudes from 1e-20 to 1e20.
const std::vector<double>& doubles()
{
    static const std::vector<double> v = [] {
        std::mt19937_64 rng(12);
        std::vector<double> out;
        for (size_t i = 0; i < kValues; i++) {
            double d;
            switch (i % 3) {
            case 0:
                // Hundredths from 0 to 9999999, that is 0.00 to 99999.99.
                d = static_cast<double>(rng() % 10000000) / 100.0;
                break;
            case 1:
                d = static_cast<double>(rng() % 1000000 + 1) / static_cast<double>(rng() % 999 + 1);
                break;
            default:
                // The top 53 bits scaled by 2^-53 give a fraction in [0, 1) with full double
                // precision; the power of ten then runs from 1e-20 to 1e20.
                d = std::ldexp(static_cast<double>(rng() >> 11), -53) *
                    std::pow(10.0, static_cast<int>(rng() % 41) - 20);
                break;
            }
            // The sign follows a period of 4 and the kind a period of 3, so all three kinds appear
            // with both signs. A zero negated here becomes -0.0, which both canonical forms spell
            // "0".
            out.push_back(i & 2 ? -d : d);
        }
        return out;
    }();
    return v;
}

// Fresh records for a benchmark to own; a failed conversion is caught here, before any timing
// starts.
std::vector<xdec> int_decimals()
{
    std::vector<xdec> out(kValues);
    for (size_t i = 0; i < kValues; i++) {
        BENCH_CHECK(xdec_from_int64(&out[i], ints()[i], XDEC_NO_DIGIT_LIMIT) == 0);
    }
    return out;
}

// Uses the conversion without a declared precision or scale. The 40-digit benchmark overwrites its
// copy, so the records are returned by value.
std::vector<xdec> double_decimals()
{
    std::vector<xdec> out(kValues);
    for (size_t i = 0; i < kValues; i++) {
        BENCH_CHECK(xdec_from_double(&out[i], doubles()[i]) == 0);
    }
    return out;
}

// Canonical "[-]DIGITSeEXP" (no leading or trailing zero digits) of a
// record, read from its stored bytes here and not by the code under test.
std::string canon_of_record(const xdec& x)
{
    // Zero is told by its first byte alone and has no digit pairs to read.
    if (x.value[0] == 128) {
        return "0";
    }
    bool neg = x.value[0] < 128;
    // The first byte holds the sign and the base-100 exponent of the first pair. Positive values
    // count up from 193 and negative ones down from 62, so 194 and 61 both mean weight 1.
    int weight = neg ? 62 - x.value[0] : x.value[0] - 193;
    std::string digits;
    int pairs = 0;
    // len counts the first byte too, so pairs start at index 1. A negative record may end in a 102
    // byte, which is a terminator and not a digit pair.
    for (int k = 1; k < x.len && !(neg && x.value[k] == 102); k++, pairs++) {
        // Pairs are stored as digit + 1 when positive and 101 - digit when negative. The bytes
        // 194, 2, 24 give the pairs 01 and 23 with weight 1, so exp is 0 and the result is
        // "123e0".
        int d = neg ? 101 - x.value[k] : x.value[k] - 1;
        digits.push_back(static_cast<char>('0' + d / 10));
        digits.push_back(static_cast<char>('0' + d % 10));
    }
    // Power of ten of the last digit read: the last pair has weight (weight - pairs + 1), and each
    // base-100 step is two decimal places.
    int exp = 2 * (weight - pairs + 1);
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
        exp++;
    }
    // Only the first pair can bring a leading zero, as 01 does for 1; dropping it leaves the
    // exponent alone.
    digits.erase(0, digits.find_first_not_of('0'));
    return (neg ? "-" : "") + digits + "e" + std::to_string(exp);
}

// The same form of printf text ("-1.25e+03", "0.00125", "1e+20").
std::string canon_of_text(const char* t)
{
    bool neg = *t == '-';
    if (neg) {
        t++;
    }
    std::string digits;
    int exp = 0;
    bool point = false;
    for (; *t != 0 && *t != 'e'; t++) {
        if (*t == '.') {
            point = true;
        } else {
            digits.push_back(*t);
            // Each digit after the point lowers the exponent by one. "-1.25e+03" collects 125 with
            // -2, adds 3 and ends as "-125e1"; "0.00125" ends as "125e-5".
            exp -= point ? 1 : 0;
        }
    }
    if (*t == 'e') {
        exp += std::atoi(t + 1);
    }
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
        exp++;
    }
    digits.erase(0, digits.find_first_not_of('0'));
    // A text of zeros has lost all its digits by now. Returning before the sign is added makes
    // "-0" equal to the zero record.
    if (digits.empty()) {
        return "0";
    }
    return (neg ? "-" : "") + digits + "e" + std::to_string(exp);
}

// The printf text a double's decimal is made from (word 9 set).
std::string printed(double d)
{
    char buf[40];
    double a = std::fabs(d);
    // %.15e prints 16 significant digits and %.15g at most 15, so the magnitude decides how many
    // digits are expected in the decimal. Zero takes the first form, being below 1e-4.
    snprintf(buf, sizeof buf, a >= 1e15 || a < 1e-4 ? "%.15e" : "%.15g", d);
    return buf;
}

// The scientific texts of the doubles' decimals, for the strtod peer.
std::vector<std::string> double_texts()
{
    std::vector<std::string> out;
    for (double d : doubles()) {
        // The canonical form is itself valid strtod input, such as "125e1", so the peer reads the
        // same spelling check_doubles builds from a record.
        out.push_back(canon_of_text(printed(d).c_str()));
    }
    return out;
}

bool same_double(double a, double b)
{
    // Compares bits, so 0.0 and -0.0 differ here although == calls them equal.
    return memcmp(&a, &b, sizeof a) == 0;
}

// ---- integers ----

void BM_xdec_get_int64(benchmark::State& state)
{
    std::vector<xdec> x = int_decimals();
    size_t i = 0;
    int64_t sum = 0;
    for (auto _ : state) {
        int64_t v;
        xdec_get_int64(&x[i & kMask], &v);
        sum += v;
        // Sinking the running sum keeps the compiler from dropping conversions whose result is
        // otherwise unused.
        benchmark::DoNotOptimize(sum);
        i++;
    }
    // The timed loop ignores return codes; this untimed pass checks both the code and the value
    // for the whole table.
    for (size_t k = 0; k < kValues; k++) {
        int64_t v = 0;
        BENCH_CHECK(xdec_get_int64(&x[k], &v) == 0 && v == ints()[k]);
    }
}

// The two benchmark arguments are the declared precision and scale. Records are built inside the
// loop, so this measures the direction opposite to BM_xdec_get_int64.
void BM_xdec_from_int64_with_len_prec(benchmark::State& state)
{
    const std::vector<int64_t>& v = ints();
    uint32_t prec = static_cast<uint32_t>(state.range(0));
    uint32_t scale = static_cast<uint32_t>(state.range(1));
    xdec r;
    size_t i = 0;
    for (auto _ : state) {
        xdec_from_int64_with_len_prec(v[i & kMask], prec, scale, &r);
        benchmark::DoNotOptimize(r);
        i++;
    }
    for (size_t k = 0; k < kValues; k++) {
        int64_t back = 0;
        BENCH_CHECK(xdec_from_int64_with_len_prec(v[k], prec, scale, &r) == 0);
        // Values must come back unchanged only for the fixed scales; with XDEC_FLOAT_SCALE just
        // the return code is checked. Precision 38 with scale 10 leaves 28 integer digits, enough
        // for the 19 needed.
        if (scale != XDEC_FLOAT_SCALE) {
            BENCH_CHECK(xdec_get_int64(&r, &back) == 0 && back == v[k]);
        }
    }
}

// The text route the 19-digit border took: text in, strtoll.
void BM_peer_strtoll(benchmark::State& state)
{
    std::vector<std::string> t;
    for (int64_t v : ints()) {
        // Formatting happens ahead of the loop, so only the parse is timed.
        t.push_back(std::to_string(v));
    }
    size_t i = 0;
    int64_t sum = 0;
    for (auto _ : state) {
        sum += strtoll(t[i & kMask].c_str(), nullptr, 10);
        benchmark::DoNotOptimize(sum);
        i++;
    }
    BENCH_CHECK(strtoll(t[5].c_str(), nullptr, 10) == ints()[5]);
}

void BM_peer_snprintf_lld(benchmark::State& state)
{
    const std::vector<int64_t>& v = ints();
    char buf[32];
    size_t i = 0;
    for (auto _ : state) {
        snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v[i & kMask]));
        benchmark::DoNotOptimize(buf);
        i++;
    }
    // i counts the iterations run, so buf still holds the text of entry i - 1.
    BENCH_CHECK(strtoll(buf, nullptr, 10) == v[(i - 1) & kMask]);
}

#ifdef RVI_HAVE_GMP

// Owns one initialized GMP integer per table entry. The vector is sized once and never grows,
// since its elements are arrays that cannot be assigned.
struct MpzVec {
    std::vector<mpz_t> z;
    MpzVec() : z(kValues)
    {
        for (size_t k = 0; k < kValues; k++) {
            // Reserving 128 bits up front leaves room for any 64-bit value, so later sets need no
            // reallocation.
            mpz_init2(z[k], 128);
            // mpz_set_si takes a long, so the full range survives only where long has 64 bits.
            mpz_set_si(z[k], static_cast<long>(ints()[k]));
        }
    }
    ~MpzVec()
    {
        for (auto& e : z) {
            mpz_clear(e);
        }
    }
    // A copy would share the limb pointers, and the second destructor would free them again.
    MpzVec(const MpzVec&) = delete;
    MpzVec& operator=(const MpzVec&) = delete;
};

void BM_peer_gmp_mpz_get_si(benchmark::State& state)
{
    MpzVec m;
    size_t i = 0;
    long sum = 0;
    for (auto _ : state) {
        sum += mpz_get_si(m.z[i & kMask]);
        benchmark::DoNotOptimize(sum);
        i++;
    }
    BENCH_CHECK(mpz_get_si(m.z[7]) == ints()[7]);
}

void BM_peer_gmp_mpz_set_si(benchmark::State& state)
{
    MpzVec m;
    const std::vector<int64_t>& v = ints();
    size_t i = 0;
    for (auto _ : state) {
        mpz_set_si(m.z[i & kMask], static_cast<long>(v[i & kMask]));
        // The result lives in GMP's own memory, so a memory clobber makes the stores count as
        // observed.
        benchmark::ClobberMemory();
        i++;
    }
    // The vector starts out holding these same values, so the check also holds when the loop ran
    // fewer than ten iterations.
    BENCH_CHECK(mpz_get_si(m.z[9]) == v[9]);
}

// Decimal text to and from a GMP integer: the text paths of a decimal
// library without a binary integer entry.
void BM_peer_gmp_mpz_set_str(benchmark::State& state)
{
    MpzVec m;
    std::vector<std::string> t;
    for (int64_t v : ints()) {
        t.push_back(std::to_string(v));
    }
    size_t i = 0;
    for (auto _ : state) {
        mpz_set_str(m.z[i & kMask], t[i & kMask].c_str(), 10);
        benchmark::ClobberMemory();
        i++;
    }
    BENCH_CHECK(mpz_get_si(m.z[18]) == ints()[18]);
}

void BM_peer_gmp_mpz_get_str(benchmark::State& state)
{
    MpzVec m;
    char buf[32];
    size_t i = 0;
    for (auto _ : state) {
        // 32 bytes cover the longest text: a sign, 19 digits and the terminator.
        mpz_get_str(buf, 10, m.z[i & kMask]);
        benchmark::DoNotOptimize(buf);
        i++;
    }
    BENCH_CHECK(strtoll(buf, nullptr, 10) == ints()[(i - 1) & kMask]);
}

BENCHMARK(BM_peer_gmp_mpz_get_si);
BENCHMARK(BM_peer_gmp_mpz_set_si);
BENCHMARK(BM_peer_gmp_mpz_set_str);
BENCHMARK(BM_peer_gmp_mpz_get_str);

#endif

// ---- doubles ----

// Every decimal read as strtod reads its text.
void check_doubles(const std::vector<xdec>& x)
{
    for (const xdec& v : x) {
        // Starts nonzero so that a call which never writes the code fails the check.
        int32_t code = 1;
        double d = xdec_get_double(&v, &code, 1);
        BENCH_CHECK(code == 0 && same_double(d, strtod(canon_of_record(v).c_str(), nullptr)));
    }
}

void BM_xdec_get_double(benchmark::State& state)
{
    std::vector<xdec> x = double_decimals();
    size_t i = 0;
    double sum = 0;
    for (auto _ : state) {
        int32_t code;
        sum += xdec_get_double(&x[i & kMask], &code, 1);
        benchmark::DoNotOptimize(sum);
        i++;
    }
    check_doubles(x);
}

// The decimals of 40 digits that arithmetic leaves: each value divided by 3.
void BM_xdec_get_double_40_digits(benchmark::State& state)
{
    std::vector<xdec> x = double_decimals();
    xdec three;
    // Made once outside the loop; the division is setup and is not timed.
    BENCH_CHECK(xdec_from_int64(&three, 3, XDEC_NO_DIGIT_LIMIT) == 0);
    for (xdec& v : x) {
        xdec q;
        BENCH_CHECK(xdec_div(&v, &three, &q) == 0);
        // check_doubles later derives the expected double from the quotient's own bytes, so no
        // separate list of expected values is needed. A value such as 0.03 divides evenly and
        // stays short.
        v = q;
    }
    size_t i = 0;
    double sum = 0;
    for (auto _ : state) {
        int32_t code;
        sum += xdec_get_double(&x[i & kMask], &code, 1);
        benchmark::DoNotOptimize(sum);
        i++;
    }
    check_doubles(x);
}

void BM_peer_strtod(benchmark::State& state)
{
    std::vector<std::string> t = double_texts();
    size_t i = 0;
    double sum = 0;
    for (auto _ : state) {
        sum += strtod(t[i & kMask].c_str(), nullptr);
        benchmark::DoNotOptimize(sum);
        i++;
    }
    BENCH_CHECK(same_double(strtod(t[3].c_str(), nullptr), std::stod(t[3])));
}

// The arguments are precision and scale again, but here they lead the call, with the output and
// then the value after them, unlike the int64 counterpart.
void BM_xdec_from_double_with_len_prec(benchmark::State& state)
{
    const std::vector<double>& v = doubles();
    uint32_t prec = static_cast<uint32_t>(state.range(0));
    uint32_t scale = static_cast<uint32_t>(state.range(1));
    xdec r;
    size_t i = 0;
    for (auto _ : state) {
        xdec_from_double_with_len_prec(prec, scale, &r, v[i & kMask]);
        benchmark::DoNotOptimize(r);
        i++;
    }
    // Without a declared type the decimal is exactly the printed text.
    for (size_t k = 0; k < kValues; k++) {
        BENCH_CHECK(xdec_from_double_with_len_prec(0, 0, &r, v[k]) == 0);
        BENCH_CHECK(canon_of_record(r) == canon_of_text(printed(v[k]).c_str()));
        // Under the declared type the value may be rounded, so only success is required. The
        // magnitudes stay below 1e20, and precision 38 with scale 2 leaves 36 integer digits.
        BENCH_CHECK(xdec_from_double_with_len_prec(prec, scale, &r, v[k]) == 0);
    }
}

void BM_peer_snprintf_15g(benchmark::State& state)
{
    const std::vector<double>& v = doubles();
    char buf[40];
    size_t i = 0;
    for (auto _ : state) {
        snprintf(buf, sizeof buf, "%.15g", v[i & kMask]);
        benchmark::DoNotOptimize(buf);
        i++;
    }
    double back = strtod(buf, nullptr);
    double src = v[(i - 1) & kMask];
    // Rounding to 15 significant digits moves a value by at most 5e-15 of its size, so 1e-14
    // leaves a factor of two. The comparison is <= because for zero both sides are 0.
    BENCH_CHECK(std::fabs(back - src) <= std::fabs(src) * 1e-14);
}

// The route the double paths replace: the number printed, the text read.
void BM_peer_snprintf_then_strtod(benchmark::State& state)
{
    const std::vector<double>& v = doubles();
    char buf[40];
    size_t i = 0;
    double sum = 0;
    for (auto _ : state) {
        snprintf(buf, sizeof buf, "%.15g", v[i & kMask]);
        sum += strtod(buf, nullptr);
        benchmark::DoNotOptimize(sum);
        i++;
    }
    // buf holds the last text printed; the bound is the one used for the print-only peer.
    BENCH_CHECK(std::fabs(strtod(buf, nullptr) - v[(i - 1) & kMask]) <=
                std::fabs(v[(i - 1) & kMask]) * 1e-14);
}

BENCHMARK(BM_xdec_get_int64);
// Each Args pair registers a separate run and arrives as state.range(0) and state.range(1).
BENCHMARK(BM_xdec_from_int64_with_len_prec)->Args({20, 0})->Args({38, 10})->Args({126, XDEC_FLOAT_SCALE});
BENCHMARK(BM_peer_strtoll);
BENCHMARK(BM_peer_snprintf_lld);
BENCHMARK(BM_xdec_get_double);
BENCHMARK(BM_xdec_get_double_40_digits);
BENCHMARK(BM_peer_strtod);
BENCHMARK(BM_xdec_from_double_with_len_prec)->Args({0, 0})->Args({38, 2})->Args({53, XDEC_FLOAT_SCALE});
BENCHMARK(BM_peer_snprintf_15g);
BENCHMARK(BM_peer_snprintf_then_strtod);

} // namespace
