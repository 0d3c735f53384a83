// Whole characters of a LOB piece: counted (rvi_cacl_chars, as the LOB readers count each
// piece) and the byte offset of a character found (rvi_locate_pos), per code page, over text
// like the LOB benchmark's (five ASCII digits and one character of 1 to 4 bytes), all-ASCII
// and all-multibyte text; bytes of text per second.  Beside it glibc's count of the same UTF-8
// text, mbstowcs(NULL, text, 0) in the C.UTF-8 locale (it also checks the encoding).  Every
// run is checked against the counts known from how the text was built.
#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "bench_check.h"
#include "conv/rvi_text.h"
#include "rvi.h"
#include "text/charset.h"

namespace {

constexpr size_t kTextBytes = 1024 * 1024;

struct Text {
    std::string bytes;
    int64_t chars = 0;
};

// Units "%05d" and one character of units[x % n] until the text is kTextBytes long at most.
Text units_text(const std::initializer_list<const char*>& wide, bool digits)
{
    Text t;
    const std::vector<std::string> w(wide.begin(), wide.end());
    char b[8];
    for (uint32_t x = 0;; ++x) {
        std::string u;
        if (digits) {
            snprintf(b, sizeof b, "%05u", x % 100000);
            u = b;
        }
        u += w[x % w.size()];
        if (t.bytes.size() + u.size() > kTextBytes)
            break;
        t.bytes += u;
        t.chars += (digits ? 5 : 0) + 1;
    }
    return t;
}

// 0 UTF-8 like the LOB benchmark's, 1 ASCII, 2 UTF-8 Chinese, 3 GBK mixed, 4 GB18030 mixed
// (two- and four-byte), 5 EUC-KR Korean, 6 ISO-8859-1 (one byte a character).
struct Case {
    int32_t cp;
    Text text;
};

Case case_of(int64_t k)
{
    switch (k) {
    case 0:
        return {PG_UTF8, units_text({"a", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"}, true)};
    case 1:
        return {PG_UTF8, units_text({"x"}, true)};
    case 2:
        return {PG_UTF8, units_text({"\xE4\xB8\xAD", "\xE6\x96\x87", "\xE5\xAD\x97"}, false)};
    case 3:
        return {PG_GBK, units_text({"a", "\xB0\xA1", "\xD6\xD0"}, true)};
    case 4:
        return {PG_GB18030, units_text({"\xB0\xA1", "\x81\x30\x81\x30"}, true)};
    case 5:
        return {PG_EUC_KR, units_text({"\xB0\xA1", "\xC7\xD1"}, false)};
    default:
        return {PG_ISO_8859_1, units_text({"\xE9", "a"}, true)};
    }
}

void BM_count(benchmark::State& st)
{
    const Case c = case_of(st.range(0));
    const std::string& s = c.text.bytes;
    for (auto _ : st) {
        int64_t chars = 0, bytes = 0;
        BENCH_CHECK(rvi_cacl_chars(s.data(), static_cast<int64_t>(s.size()), c.cp, &chars, &bytes) ==
                    RVI_WARN_SUCCESS);
        BENCH_CHECK(chars == c.text.chars && bytes == static_cast<int64_t>(s.size()));
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(s.size()));
}

// The last character: the walk goes over the whole text.
void BM_locate_last(benchmark::State& st)
{
    const Case c = case_of(st.range(0));
    const std::string& s = c.text.bytes;
    const int64_t len = static_cast<int64_t>(s.size());
    // The last character starts where counting all but it ends.
    uint64_t at = 0;
    BENCH_CHECK(zv_walk_chars(s.data(), static_cast<uint64_t>(len), c.cp,
                              static_cast<uint64_t>(c.text.chars - 1), nullptr, &at) == 0);
    for (auto _ : st) {
        const char* p = nullptr;
        int32_t code = 0;
        BENCH_CHECK(rvi_locate_pos(s.data(), len, c.text.chars, c.cp, &p, &code) == 0);
        BENCH_CHECK(p == s.data() + at && s.size() - at <= 4);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * len);
}

// glibc's count of the same UTF-8 text.
void BM_glibc_mbstowcs(benchmark::State& st)
{
    const Case c = case_of(st.range(0));
    const std::string& s = c.text.bytes;
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
        st.SkipWithError("no C.UTF-8 locale");
        return;
    }
    for (auto _ : st)
        BENCH_CHECK(std::mbstowcs(nullptr, s.c_str(), 0) == static_cast<size_t>(c.text.chars));
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(s.size()));
    std::setlocale(LC_CTYPE, "C");
}

BENCHMARK(BM_count)->DenseRange(0, 6);
BENCHMARK(BM_locate_last)->DenseRange(0, 6);
BENCHMARK(BM_glibc_mbstowcs)->DenseRange(0, 2);

} // namespace
