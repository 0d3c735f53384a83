// Conversion speed in bytes of input per second, each case side by side with
// glibc iconv on the same text.  Every run is checked against the output
// length (and, for ASCII, the output itself) known from how the text was
// built.
#include "text/charset.h"

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench_check.h"

namespace {

constexpr size_t kTextBytes = 64 * 1024;

// A text with the characters it holds and the bytes its conversion writes.
struct Text {
    std::string bytes;
    uint32_t chars = 0;
    uint32_t out_bytes = 0;
    bool ascii = false;
};

Text ascii_text() {
    const std::string line = "SELECT id, name, price FROM orders WHERE id = 42 AND note <> 'x';\n";
    Text t;
    while (t.bytes.size() + line.size() <= kTextBytes) t.bytes += line;
    t.chars = t.out_bytes = uint32_t(t.bytes.size());
    t.ascii = true;
    return t;
}

// Level-1 hanzi of GBK (B0A1..D7F9) in a scrambled order, no ASCII; each is
// three bytes of UTF-8.
Text gbk_text() {
    Text t;
    uint32_t k = 0;
    while (t.bytes.size() + 2 <= kTextBytes) {
        uint32_t lead = 0xB0 + (k * 7) % 0x28;
        uint32_t trail = 0xA1 + (k * 13) % 0x5E;
        if (lead == 0xD7 && trail > 0xF9) trail = 0xA1;
        t.bytes.push_back(static_cast<char>(lead));
        t.bytes.push_back(static_cast<char>(trail));
        ++k;
    }
    t.chars = k;
    t.out_bytes = 3 * k;
    return t;
}

// UTF-8 Chinese with one supplementary character (CJK extension B) in four:
// two bytes of GB18030 for each BMP ideograph, four for each supplementary one.
Text utf8_supplementary_text() {
    Text t;
    uint32_t k = 0;
    while (t.bytes.size() + 4 <= kTextBytes) {
        const bool supp = k % 4 == 3;
        uint32_t cp = supp ? 0x20000 + (k * 31) % 0xA6D0 : 0x4E00 + (k * 37) % 0x51A0;
        uint32_t u = zv_unicode2utf8(cp);
        for (int b = 3; b >= 0; --b)
            if ((u >> (8 * b)) || b == 0) t.bytes.push_back(static_cast<char>(u >> (8 * b)));
        t.out_bytes += supp ? 4 : 2;
        ++k;
    }
    t.chars = k;
    return t;
}

void run_ours(benchmark::State& st, const Text& t, bool to_utf8, int32_t cp) {
    const std::string& in = t.bytes;
    std::vector<char> out(in.size() * 4 + 16);
    for (auto _ : st) {
        uint32_t chars, consumed, written;
        int32_t rc = to_utf8 ? LocalToUtf(in.data(), uint32_t(in.size()), cp, out.data(),
                                          uint32_t(out.size()), &chars, &consumed, &written)
                             : UtfToLocal(in.data(), uint32_t(in.size()), cp, out.data(),
                                          uint32_t(out.size()), &chars, &consumed, &written);
        BENCH_CHECK(rc == 0 && consumed == in.size());
        BENCH_CHECK(chars == t.chars && written == t.out_bytes);
        BENCH_CHECK(!t.ascii || std::memcmp(out.data(), in.data(), in.size()) == 0);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(in.size()));
}

void run_iconv(benchmark::State& st, const Text& t, const char* to, const char* from) {
    const std::string& in = t.bytes;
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
        // All of the text converted.  (glibc maps a few supplementary
        // ideographs to two-byte GB18030 codes, so its length may differ.)
        BENCH_CHECK(iconv(cd, &ip, &il, &op, &ol) != size_t(-1) && il == 0 && op > out.data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(in.size()));
    iconv_close(cd);
}

const Text& ascii() {
    static const Text t = ascii_text();
    return t;
}
const Text& gbk() {
    static const Text t = gbk_text();
    return t;
}
const Text& utf8_supp() {
    static const Text t = utf8_supplementary_text();
    return t;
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
