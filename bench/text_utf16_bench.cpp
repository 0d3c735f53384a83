// UTF-16 conversion and byte-count estimation speed, in bytes of input per
// second.  Every result is checked against the output length known from how
// the text was built (two bytes of UTF-16 per BMP character, four per
// supplementary one).
#include "text/charset.h"
#include "text/cvt_len.h"
#include "text/utf16.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_check.h"

namespace {

constexpr size_t kTextBytes = 64 * 1024;

// A text and the bytes it takes in UTF-16 and in the local code pages the
// benchmarks convert it back to.
struct Text {
    std::string bytes;
    uint32_t utf16_bytes = 0;
    uint32_t local_bytes = 0; // GBK, or GB18030 for the UTF-8 text
};

Text ascii_text() {
    const std::string line = "SELECT id, name, price FROM orders WHERE id = 42 AND note <> 'x';\n";
    Text t;
    while (t.bytes.size() + line.size() <= kTextBytes) t.bytes += line;
    t.utf16_bytes = 2 * uint32_t(t.bytes.size());
    t.local_bytes = uint32_t(t.bytes.size());
    return t;
}

// Level-1 hanzi of GBK in a scrambled order.
Text gbk_text() {
    Text t;
    for (uint32_t k = 0; t.bytes.size() + 2 <= kTextBytes; ++k) {
        t.bytes.push_back(static_cast<char>(0xB0 + (k * 7) % 0x27));
        t.bytes.push_back(static_cast<char>(0xA1 + (k * 13) % 0x5E));
    }
    t.utf16_bytes = t.local_bytes = uint32_t(t.bytes.size());
    return t;
}

// UTF-8 Chinese with one supplementary character in four: a BMP ideograph
// is 3 bytes of UTF-8, 2 of UTF-16 and 2 of GB18030; a supplementary one is
// 4 bytes in each.
Text utf8_text() {
    Text t;
    for (uint32_t k = 0; t.bytes.size() + 4 <= kTextBytes; ++k) {
        const bool supp = k % 4 == 3;
        uint32_t cp = supp ? 0x20000 + (k * 31) % 0xA6D0 : 0x4E00 + (k * 37) % 0x51A0;
        uint8_t b[4];
        t.bytes.append(reinterpret_cast<char*>(b), utf16_to_utf8_low(cp, b));
        t.utf16_bytes += supp ? 4 : 2;
        t.local_bytes += supp ? 4 : 2;
    }
    return t;
}

// Five ASCII digits and one character of 1, 2, 3 or 4 bytes of UTF-8 by turns, as in the
// large LOB value of the LOB benchmark: short ASCII runs between characters of every width.
Text mixed_text() {
    static const char* const wide[] = {"a", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"};
    Text t;
    char digits[8];
    for (uint32_t x = 0; t.bytes.size() + 9 <= kTextBytes; ++x) {
        snprintf(digits, sizeof digits, "%05u", x % 100000);
        t.bytes += digits;
        t.bytes += wide[x % 4];
        t.utf16_bytes += 10 + (x % 4 == 3 ? 4 : 2);
    }
    return t;
}

std::string to_utf16(const Text& in, int32_t cp) {
    std::vector<char> out(in.bytes.size() * 4);
    uint32_t ch, used, wr;
    BENCH_CHECK(LocalToUtf16(in.bytes.data(), uint32_t(in.bytes.size()), cp, out.data(),
                             uint32_t(out.size()), &ch, &used, &wr) == 0);
    BENCH_CHECK(wr == in.utf16_bytes);
    return std::string(out.data(), wr);
}

void convert(benchmark::State& st, const std::string& in, bool to16, int32_t cp, uint32_t want) {
    std::vector<char> out(in.size() * 4 + 16);
    for (auto _ : st) {
        uint32_t ch, used, wr;
        int32_t rc = to16 ? LocalToUtf16(in.data(), uint32_t(in.size()), cp, out.data(),
                                         uint32_t(out.size()), &ch, &used, &wr)
                          : Utf16ToLocal(in.data(), uint32_t(in.size()), cp, out.data(),
                                         uint32_t(out.size()), &ch, &used, &wr);
        BENCH_CHECK(rc == 0 && used == in.size() && wr == want);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(in.size()));
}

void BM_Utf16_AsciiToUtf16(benchmark::State& st) {
    const Text t = ascii_text();
    convert(st, t.bytes, true, PG_GBK, t.utf16_bytes);
}
void BM_Utf16_GbkToUtf16(benchmark::State& st) {
    const Text t = gbk_text();
    convert(st, t.bytes, true, PG_GBK, t.utf16_bytes);
}
void BM_Utf16_Utf16ToGbk(benchmark::State& st) {
    const Text t = gbk_text();
    convert(st, to_utf16(t, PG_GBK), false, PG_GBK, t.local_bytes);
}
void BM_Utf16_Utf8ToUtf16(benchmark::State& st) {
    const Text t = utf8_text();
    convert(st, t.bytes, true, PG_UTF8, t.utf16_bytes);
}
void BM_Utf16_Utf16ToUtf8(benchmark::State& st) {
    const Text t = utf8_text();
    convert(st, to_utf16(t, PG_UTF8), false, PG_UTF8, uint32_t(t.bytes.size()));
}
// Arg 1: the 16-byte vector steps only, where the processor has 32-byte ones.
void BM_Utf16_Utf16ToUtf8Mixed(benchmark::State& st) {
    const Text t = mixed_text();
    zv_walk_chars_narrow_for_test(int32_t(st.range(0)));
    convert(st, to_utf16(t, PG_UTF8), false, PG_UTF8, uint32_t(t.bytes.size()));
    zv_walk_chars_narrow_for_test(0);
}
void BM_Utf16_Utf16ToGb18030(benchmark::State& st) {
    const Text t = utf8_text();
    convert(st, to_utf16(t, PG_UTF8), false, PG_GB18030, t.local_bytes);
}

void BM_CvtLen_GbkToUtf8(benchmark::State& st) {
    const Text t = gbk_text();
    const uint64_t want = t.bytes.size() / 2 * 3; // every hanzi is 3 bytes of UTF-8
    for (auto _ : st) {
        uint64_t n = 0;
        BENCH_CHECK(zv_get_local_to_utf8_byte_num(t.bytes.data(), uint32_t(t.bytes.size()), PG_GBK, &n) == 0);
        BENCH_CHECK(n == want);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(t.bytes.size()));
}

void BM_CvtLen_Utf8ToUtf16(benchmark::State& st) {
    const Text t = utf8_text();
    for (auto _ : st) {
        uint64_t n = 0;
        BENCH_CHECK(zv_get_local_to_utf16_byte_num(t.bytes.data(), uint32_t(t.bytes.size()), PG_UTF8, &n) == 0);
        BENCH_CHECK(n == t.utf16_bytes);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(t.bytes.size()));
}

BENCHMARK(BM_Utf16_AsciiToUtf16);
BENCHMARK(BM_Utf16_GbkToUtf16);
BENCHMARK(BM_Utf16_Utf16ToGbk);
BENCHMARK(BM_Utf16_Utf8ToUtf16);
BENCHMARK(BM_Utf16_Utf16ToUtf8);
BENCHMARK(BM_Utf16_Utf16ToUtf8Mixed)->ArgName("narrow")->Arg(0)->Arg(1);
BENCHMARK(BM_Utf16_Utf16ToGb18030);
BENCHMARK(BM_CvtLen_GbkToUtf8);
BENCHMARK(BM_CvtLen_Utf8ToUtf16);

}  // namespace
