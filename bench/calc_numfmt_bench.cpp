// TO_NUMBER by format model with "9,999,999.99" beside its floor, the plain
// decimal reader on the same text with the separators taken out, and GMP's
// mpf_set_str on that cleaned text (an arbitrary-precision reader a user
// might pick instead).  Each iteration reads one of 64 different texts;
// every result is checked against the floor's value.
//
// TO_CHAR by format model with "FM9,999,999.99" and "9.99EEEE" (model parse
// per call included) beside the C library's snprintf with "%'.2f" and
// "%.2E" of the same values as doubles, the printer a user would pick for
// binary numbers.  The grouping flag needs a locale with a thousands
// separator; where none is installed snprintf runs in the C locale and
// groups nothing, which makes it a little cheaper.
#include <benchmark/benchmark.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_check.h"
#include "calc/dec_text.h"
#include "calc/numfmt_to_char.h"
#include "calc/numfmt_to_number.h"

#ifdef RVI_HAVE_GMP
#include <gmp.h>
#endif

namespace {

constexpr size_t kTexts = 64;
constexpr const char kModel[] = "9,999,999.99";

struct Texts {
    std::vector<std::string> formatted; // 1,234,567.89
    std::vector<std::string> cleaned;   // 1234567.89
    std::vector<xdec> values;
    std::vector<double> doubles;
    std::vector<std::string> fm_text;   // FM9,999,999.99: 1,234,567.8
    std::vector<std::string> eeee_text; // 9.99EEEE: "  1.23E+06"
};

// The 9.99EEEE text of cents in 100000000..999999999 (nine digits, so the
// exponent is 6), rounded half up on the digits.
std::string eeee_of_cents(uint64_t cents)
{
    uint64_t m = cents / 1000000; // first three digits
    if (cents / 100000 % 10 >= 5) {
        m++;
    }
    int exp10 = 6;
    if (m == 1000) {
        m = 100;
        exp10++;
    }
    char buf[32];
    snprintf(buf, sizeof buf, "  %u.%02uE+%02d", static_cast<unsigned>(m / 100),
             static_cast<unsigned>(m % 100), exp10);
    return buf;
}

const Texts& texts()
{
    static const Texts t = [] {
        Texts r;
        std::mt19937_64 rng(2059);
        for (size_t i = 0; i < kTexts; i++) {
            uint64_t cents = 100000000ULL + rng() % 899999999ULL;
            std::string ip = std::to_string(cents / 100);
            char frac[3];
            snprintf(frac, sizeof frac, "%02u", static_cast<unsigned>(cents % 100));
            std::string grouped;
            for (size_t k = 0; k < ip.size(); k++) {
                if (k > 0 && (ip.size() - k) % 3 == 0) {
                    grouped += ',';
                }
                grouped += ip[k];
            }
            r.formatted.push_back(grouped + "." + frac);
            std::string fm = r.formatted.back();
            while (fm.back() == '0') {
                fm.pop_back(); // fill mode drops fraction zeros in '9' positions
            }
            r.fm_text.push_back(fm);
            r.eeee_text.push_back(eeee_of_cents(cents));
            r.doubles.push_back(static_cast<double>(cents) / 100.0);
            r.cleaned.push_back(ip + "." + frac);
            xdec v;
            BENCH_CHECK(xdec_from_char(&v, r.cleaned.back().data(),
                                       static_cast<uint32_t>(r.cleaned.back().size())) == 0);
            r.values.push_back(v);
        }
        return r;
    }();
    return t;
}

bool same(const xdec& a, const xdec& b)
{
    return a.len == b.len && memcmp(a.value, b.value, a.len) == 0;
}

void BM_NumFmt_CharToDecWithFmt_9999999_99(benchmark::State& state)
{
    const Texts& t = texts();
    size_t i = 0;
    for (auto _ : state) {
        const std::string& s = t.formatted[i];
        xdec v;
        int32_t rc = char_to_dec_with_fmt(nullptr, s.data(), static_cast<uint16_t>(s.size()), kModel,
                                          sizeof kModel - 1, &v);
        BENCH_CHECK(rc == 0 && same(v, t.values[i]));
        i = (i + 1) % kTexts;
    }
}
BENCHMARK(BM_NumFmt_CharToDecWithFmt_9999999_99);

void BM_NumFmt_Floor_XdecFromCharCleaned(benchmark::State& state)
{
    const Texts& t = texts();
    size_t i = 0;
    for (auto _ : state) {
        const std::string& s = t.cleaned[i];
        xdec v;
        BENCH_CHECK(xdec_from_char(&v, s.data(), static_cast<uint32_t>(s.size())) == 0 &&
                    same(v, t.values[i]));
        i = (i + 1) % kTexts;
    }
}
BENCHMARK(BM_NumFmt_Floor_XdecFromCharCleaned);

constexpr const char kFmModel[] = "FM9,999,999.99";
constexpr const char kEeeeModel[] = "9.99EEEE";

// Prints every value under one model and checks the text against want.
void to_char_loop(benchmark::State& state, const char* model, const std::vector<std::string>& want)
{
    const Texts& t = texts();
    auto len = static_cast<uint16_t>(strlen(model));
    size_t i = 0;
    char out[NUMFMT_OUT_BUF];
    for (auto _ : state) {
        int32_t rc = xdec_to_char_with_fmt(nullptr, &t.values[i], out, model, len);
        BENCH_CHECK(rc == 0 && want[i] == out);
        i = (i + 1) % kTexts;
    }
}

void BM_NumFmt_XdecToCharWithFmt_FM9999999_99(benchmark::State& state)
{
    to_char_loop(state, kFmModel, texts().fm_text);
}
BENCHMARK(BM_NumFmt_XdecToCharWithFmt_FM9999999_99);

void BM_NumFmt_XdecToCharWithFmt_9_99EEEE(benchmark::State& state)
{
    to_char_loop(state, kEeeeModel, texts().eeee_text);
}
BENCHMARK(BM_NumFmt_XdecToCharWithFmt_9_99EEEE);

// A locale that groups thousands, when one is installed.
void grouping_locale()
{
    for (const char* name : {"en_US.UTF-8", "en_US.utf8"}) {
        if (setlocale(LC_NUMERIC, name) != nullptr) {
            return;
        }
    }
}

void BM_NumFmt_Peer_SnprintfGroupedF2(benchmark::State& state)
{
    grouping_locale();
    const Texts& t = texts();
    size_t i = 0;
    char out[64];
    for (auto _ : state) {
        int n = snprintf(out, sizeof out, "%'.2f", t.doubles[i]);
        BENCH_CHECK(n > 0);
        // With or without grouping, the digits are those of the value.
        std::string digits;
        for (const char* p = out; *p != '\0'; p++) {
            if (*p != ',') {
                digits += *p;
            }
        }
        BENCH_CHECK(digits == t.cleaned[i]);
        i = (i + 1) % kTexts;
    }
    setlocale(LC_NUMERIC, "C");
}
BENCHMARK(BM_NumFmt_Peer_SnprintfGroupedF2);

void BM_NumFmt_Peer_SnprintfE2(benchmark::State& state)
{
    const Texts& t = texts();
    size_t i = 0;
    char out[64];
    for (auto _ : state) {
        int n = snprintf(out, sizeof out, "%.2E", t.doubles[i]);
        BENCH_CHECK(n == 8 && out[4] == 'E' && std::fabs(strtod(out, nullptr) / t.doubles[i] - 1.0) < 0.01);
        i = (i + 1) % kTexts;
    }
}
BENCHMARK(BM_NumFmt_Peer_SnprintfE2);

#ifdef RVI_HAVE_GMP
void BM_NumFmt_Peer_GmpMpfSetStrCleaned(benchmark::State& state)
{
    const Texts& t = texts();
    mpf_t f;
    mpf_init2(f, 256);
    size_t i = 0;
    for (auto _ : state) {
        BENCH_CHECK(mpf_set_str(f, t.cleaned[i].c_str(), 10) == 0);
        // The integer part must match the text's.
        BENCH_CHECK(mpf_get_ui(f) == strtoul(t.cleaned[i].c_str(), nullptr, 10));
        i = (i + 1) % kTexts;
    }
    mpf_clear(f);
}
BENCHMARK(BM_NumFmt_Peer_GmpMpfSetStrCleaned);
#endif

} // namespace
