// UTF-16 conversion and byte-count estimation speed, in bytes of input per
// second.
#include "text/charset.h"
#include "text/cvt_len.h"
#include "text/utf16.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr size_t kTextBytes = 64 * 1024;

std::string ascii_text() {
    const std::string line = "SELECT id, name, price FROM orders WHERE id = 42 AND note <> 'x';\n";
    std::string s;
    while (s.size() + line.size() <= kTextBytes) s += line;
    return s;
}

// Level-1 hanzi of GBK in a scrambled order.
std::string gbk_text() {
    std::string s;
    for (uint32_t k = 0; s.size() + 2 <= kTextBytes; ++k) {
        s.push_back(static_cast<char>(0xB0 + (k * 7) % 0x27));
        s.push_back(static_cast<char>(0xA1 + (k * 13) % 0x5E));
    }
    return s;
}

// UTF-8 Chinese with one supplementary character in four.
std::string utf8_text() {
    std::string s;
    for (uint32_t k = 0; s.size() + 4 <= kTextBytes; ++k) {
        uint32_t cp = (k % 4 == 3) ? 0x20000 + (k * 31) % 0xA6D0 : 0x4E00 + (k * 37) % 0x51A0;
        uint8_t b[4];
        s.append(reinterpret_cast<char*>(b), utf16_to_utf8_low(cp, b));
    }
    return s;
}

std::string to_utf16(const std::string& in, int32_t cp) {
    std::vector<char> out(in.size() * 4);
    uint32_t ch, used, wr;
    LocalToUtf16(in.data(), uint32_t(in.size()), cp, out.data(), uint32_t(out.size()), &ch, &used,
                 &wr);
    return std::string(out.data(), wr);
}

void convert(benchmark::State& st, const std::string& in, bool to16, int32_t cp) {
    std::vector<char> out(in.size() * 4 + 16);
    for (auto _ : st) {
        uint32_t ch, used, wr;
        int32_t rc = to16 ? LocalToUtf16(in.data(), uint32_t(in.size()), cp, out.data(),
                                         uint32_t(out.size()), &ch, &used, &wr)
                          : Utf16ToLocal(in.data(), uint32_t(in.size()), cp, out.data(),
                                         uint32_t(out.size()), &ch, &used, &wr);
        if (rc != 0 || used != in.size()) st.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(out.data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(in.size()));
}

void BM_Utf16_AsciiToUtf16(benchmark::State& st) { convert(st, ascii_text(), true, PG_GBK); }
void BM_Utf16_GbkToUtf16(benchmark::State& st) { convert(st, gbk_text(), true, PG_GBK); }
void BM_Utf16_Utf16ToGbk(benchmark::State& st) {
    convert(st, to_utf16(gbk_text(), PG_GBK), false, PG_GBK);
}
void BM_Utf16_Utf8ToUtf16(benchmark::State& st) { convert(st, utf8_text(), true, PG_UTF8); }
void BM_Utf16_Utf16ToUtf8(benchmark::State& st) {
    convert(st, to_utf16(utf8_text(), PG_UTF8), false, PG_UTF8);
}
void BM_Utf16_Utf16ToGb18030(benchmark::State& st) {
    convert(st, to_utf16(utf8_text(), PG_UTF8), false, PG_GB18030);
}

void BM_CvtLen_GbkToUtf8(benchmark::State& st) {
    const std::string in = gbk_text();
    for (auto _ : st) {
        uint64_t n;
        benchmark::DoNotOptimize(zv_get_local_to_utf8_byte_num(in.data(), uint32_t(in.size()),
                                                               PG_GBK, &n));
        benchmark::DoNotOptimize(n);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(in.size()));
}

void BM_CvtLen_Utf8ToUtf16(benchmark::State& st) {
    const std::string in = utf8_text();
    for (auto _ : st) {
        uint64_t n;
        benchmark::DoNotOptimize(zv_get_local_to_utf16_byte_num(in.data(), uint32_t(in.size()),
                                                                PG_UTF8, &n));
        benchmark::DoNotOptimize(n);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(in.size()));
}

BENCHMARK(BM_Utf16_AsciiToUtf16);
BENCHMARK(BM_Utf16_GbkToUtf16);
BENCHMARK(BM_Utf16_Utf16ToGbk);
BENCHMARK(BM_Utf16_Utf8ToUtf16);
BENCHMARK(BM_Utf16_Utf16ToUtf8);
BENCHMARK(BM_Utf16_Utf16ToGb18030);
BENCHMARK(BM_CvtLen_GbkToUtf8);
BENCHMARK(BM_CvtLen_Utf8ToUtf16);

}  // namespace
