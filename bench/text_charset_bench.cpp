// Conversion speed in bytes of input per second, each case side by side with
// glibc iconv on the same text.
#include "text/charset.h"

#include <benchmark/benchmark.h>
#include <iconv.h>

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

// Level-1 hanzi of GBK (B0A1..D7F9) in a scrambled order, no ASCII.
std::string gbk_text() {
    std::string s;
    uint32_t k = 0;
    while (s.size() + 2 <= kTextBytes) {
        uint32_t lead = 0xB0 + (k * 7) % 0x28;
        uint32_t trail = 0xA1 + (k * 13) % 0x5E;
        if (lead == 0xD7 && trail > 0xF9) trail = 0xA1;
        s.push_back(static_cast<char>(lead));
        s.push_back(static_cast<char>(trail));
        ++k;
    }
    return s;
}

// UTF-8 Chinese with one supplementary character (CJK extension B) in four.
std::string utf8_supplementary_text() {
    std::string s;
    uint32_t k = 0;
    while (s.size() + 4 <= kTextBytes) {
        uint32_t cp = (k % 4 == 3) ? 0x20000 + (k * 31) % 0xA6D0 : 0x4E00 + (k * 37) % 0x51A0;
        uint32_t u = zv_unicode2utf8(cp);
        for (int b = 3; b >= 0; --b)
            if ((u >> (8 * b)) || b == 0) s.push_back(static_cast<char>(u >> (8 * b)));
        ++k;
    }
    return s;
}

void run_ours(benchmark::State& st, const std::string& in, bool to_utf8, int32_t cp) {
    std::vector<char> out(in.size() * 4 + 16);
    for (auto _ : st) {
        uint32_t chars, consumed, written;
        int32_t rc = to_utf8 ? LocalToUtf(in.data(), uint32_t(in.size()), cp, out.data(),
                                          uint32_t(out.size()), &chars, &consumed, &written)
                             : UtfToLocal(in.data(), uint32_t(in.size()), cp, out.data(),
                                          uint32_t(out.size()), &chars, &consumed, &written);
        if (rc != 0 || consumed != in.size()) st.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(out.data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(in.size()));
}

void run_iconv(benchmark::State& st, const std::string& in, const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1)) {
        st.SkipWithError("iconv_open failed");
        return;
    }
    std::vector<char> out(in.size() * 4 + 16);
    for (auto _ : st) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* ip = const_cast<char*>(in.data());
        size_t il = in.size();
        char* op = out.data();
        size_t ol = out.size();
        if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1) || il != 0) st.SkipWithError("iconv failed");
        benchmark::DoNotOptimize(out.data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(in.size()));
    iconv_close(cd);
}

const std::string& ascii() {
    static const std::string s = ascii_text();
    return s;
}
const std::string& gbk() {
    static const std::string s = gbk_text();
    return s;
}
const std::string& utf8_supp() {
    static const std::string s = utf8_supplementary_text();
    return s;
}

void BM_Charset_Ascii_GbkToUtf8(benchmark::State& st) { run_ours(st, ascii(), true, PG_GBK); }
void BM_Iconv_Ascii_GbkToUtf8(benchmark::State& st) { run_iconv(st, ascii(), "UTF-8", "GBK"); }
void BM_Charset_Ascii_Utf8ToGb18030(benchmark::State& st) {
    run_ours(st, ascii(), false, PG_GB18030);
}
void BM_Iconv_Ascii_Utf8ToGb18030(benchmark::State& st) {
    run_iconv(st, ascii(), "GB18030", "UTF-8");
}
void BM_Charset_Chinese_GbkToUtf8(benchmark::State& st) { run_ours(st, gbk(), true, PG_GBK); }
void BM_Iconv_Chinese_GbkToUtf8(benchmark::State& st) { run_iconv(st, gbk(), "UTF-8", "GBK"); }
void BM_Charset_Supplementary_Utf8ToGb18030(benchmark::State& st) {
    run_ours(st, utf8_supp(), false, PG_GB18030);
}
void BM_Iconv_Supplementary_Utf8ToGb18030(benchmark::State& st) {
    run_iconv(st, utf8_supp(), "GB18030", "UTF-8");
}

}  // namespace

BENCHMARK(BM_Charset_Ascii_GbkToUtf8);
BENCHMARK(BM_Iconv_Ascii_GbkToUtf8);
BENCHMARK(BM_Charset_Ascii_Utf8ToGb18030);
BENCHMARK(BM_Iconv_Ascii_Utf8ToGb18030);
BENCHMARK(BM_Charset_Chinese_GbkToUtf8);
BENCHMARK(BM_Iconv_Chinese_GbkToUtf8);
BENCHMARK(BM_Charset_Supplementary_Utf8ToGb18030);
BENCHMARK(BM_Iconv_Supplementary_Utf8ToGb18030);
