// TO_NUMBER by format model with "9,999,999.99" beside its floor, the plain
// decimal reader on the same text with the separators taken out, and GMP's
// mpf_set_str on that cleaned text (an arbitrary-precision reader a user
// might pick instead).  Each iteration reads one of 64 different texts;
// every result is checked against the floor's value.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_check.h"
#include "calc/dec_text.h"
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
};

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
