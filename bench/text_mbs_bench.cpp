// Character counting and stepping over mixed text (ASCII with 2-, 3- and
// 4-byte characters) through the selected length functions, per character
// set; bytes of text per second.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_check.h"
#include "calc/calc_var.h"
#include "calc/mbs_len.h"
#include "calc/mbs_ops.h"

namespace {

constexpr size_t kTextBytes = 64 * 1024;

// Mixed text of the set: mostly ASCII words with a multibyte character in
// every few bytes.  *chars receives its number of characters.
std::string mixed_text(int32_t set, uint32_t* chars = nullptr)
{
    const std::string ascii = "order 42 shipped to ";
    // UTF-8: e-acute, a BMP ideograph, an emoji; GB18030: a two-, a four- and
    // a two-byte character; Korean: two two-byte characters.
    const std::string mb = set == CALC_CHARSET_UTF8      ? "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"
                           : set == CALC_CHARSET_GB18030 ? "\xB0\xA1\x81\x30\x81\x30\xA3\xC1"
                                                         : "\xB0\xA1\xC7\xD1";
    const uint32_t mb_chars = set == CALC_CHARSET_UTF8 || set == CALC_CHARSET_GB18030 ? 3 : 2;
    std::string s;
    uint32_t n = 0;
    while (s.size() + ascii.size() + mb.size() <= kTextBytes) {
        s += ascii + mb;
        n += static_cast<uint32_t>(ascii.size()) + mb_chars;
    }
    if (chars != nullptr)
        *chars = n;
    return s;
}

void select_set(int32_t set)
{
    global_calc_var.char_code = set;
    zv_init_mb_char_fun();
    zv_init_mb_char_fun_ex();
}

void restore()
{
    select_set(CALC_CHARSET_GB18030);
}

void BM_count_chars(benchmark::State& st)
{
    const int32_t set = static_cast<int32_t>(st.range(0));
    select_set(set);
    uint32_t want = 0;
    const std::string s = mixed_text(set, &want);
    uint32_t chars = 0, bytes = 0;
    for (auto _ : st) {
        BENCH_CHECK(zv_mbget_valid_chars(s.data(), static_cast<uint32_t>(s.size()), &chars, &bytes) == 0);
        BENCH_CHECK(chars == want && bytes == s.size());
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(s.size()));
    restore();
}

void BM_strlen_end(benchmark::State& st)
{
    const int32_t set = static_cast<int32_t>(st.range(0));
    select_set(set);
    uint32_t want = 0;
    const std::string s = mixed_text(set, &want);
    int32_t cut = 0;
    for (auto _ : st) {
        BENCH_CHECK(zv_mbstrlen_end(s.data(), static_cast<uint32_t>(s.size()), &cut) == want);
        BENCH_CHECK(cut == 0);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(s.size()));
    restore();
}

void BM_step_nul_terminated(benchmark::State& st)
{
    const int32_t set = static_cast<int32_t>(st.range(0));
    select_set(set);
    const std::string s = mixed_text(set);
    // Stepping over every character ends at the NUL.
    for (auto _ : st)
        BENCH_CHECK(zv_mbsninc(s.c_str(), 0xFFFFFFFFu) == s.c_str() + s.size());
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(s.size()));
    restore();
}

void BM_byte_offset(benchmark::State& st)
{
    const int32_t set = static_cast<int32_t>(st.range(0));
    select_set(set);
    uint32_t n = 0;
    const std::string s = mixed_text(set, &n);
    // The offset after the last character is the length.
    for (auto _ : st)
        BENCH_CHECK(zv_mbget_byte_offset(s.data(), static_cast<uint32_t>(s.size()), n) ==
                    static_cast<int32_t>(s.size()));
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(s.size()));
    restore();
}

void BM_upper_case(benchmark::State& st)
{
    const int32_t set = static_cast<int32_t>(st.range(0));
    select_set(set);
    const std::string lower = mixed_text(set);
    std::string upper = lower;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    std::string s = lower;
    // After the first pass the text is upper case already; the pass over it
    // is the same work (every character is looked at).
    for (auto _ : st) {
        zv_mbsupper_ex(s.data(), static_cast<uint32_t>(s.size()));
        BENCH_CHECK(s == upper);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(s.size()));
    restore();
}

// 0 GB18030, 1 UTF-8, 2 Korean.
BENCHMARK(BM_count_chars)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_strlen_end)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_step_nul_terminated)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_byte_offset)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_upper_case)->Arg(0)->Arg(1);

} // namespace
