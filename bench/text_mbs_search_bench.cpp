// Occurrence counts and first-occurrence search over UTF-8 text (ASCII words
// with a multibyte character every few bytes) for 3-, 31- and 48-byte ASCII
// patterns, beside std::string_view::find doing the same; bytes of text per
// second.  The searched patterns begin characters wherever they occur, so
// every form must find the same as the peer, which each run checks.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "bench_check.h"
#include "calc/calc_var.h"
#include "calc/mbs_len.h"
#include "calc/mbs_search.h"

namespace {

const char kWords[] = "the order of 42 parts shipped to the north depot \xC3\xA9t\xC3\xA9 \xE4\xB8\xAD ";

// A text of the given size whose last bytes hold a pattern found nowhere
// else (the first-occurrence search then crosses the whole text), with
// repeated occurrences of the counted pattern.
std::string make_text(size_t bytes, const std::string& tail)
{
    std::string s;
    while (s.size() + sizeof kWords - 1 + tail.size() <= bytes)
        s += kWords;
    s += tail;
    return s;
}

std::string pattern(size_t len)
{
    // Taken from the repeated words, so it occurs once a repetition.
    const std::string w = std::string(kWords) + kWords;
    return w.substr(4, len);
}

const std::string kTail = "#unique-tail-pattern-of-forty-eight-bytes-zzzz#!";

struct CaseSensitive {
    calc_var saved = global_calc_var;
    CaseSensitive()
    {
        global_calc_var.char_code = CALC_CHARSET_UTF8;
        global_calc_var.case_sensitive = 1;
        zv_init_mb_char_fun();
        zv_init_mb_char_fun_ex();
    }
    ~CaseSensitive()
    {
        global_calc_var = saved;
        zv_init_mb_char_fun();
        zv_init_mb_char_fun_ex();
    }
};

size_t std_count(std::string_view t, std::string_view p)
{
    size_t n = 0;
    for (size_t at = t.find(p); at != std::string_view::npos; at = t.find(p, at + 1))
        ++n;
    return n;
}

// Third argument 1: comparisons ignore case, so text and pattern are
// upper-cased copies on every call.
void BM_occur_num(benchmark::State& st)
{
    CaseSensitive cs;
    global_calc_var.case_sensitive = st.range(2) ? 0 : 1;
    zv_init_mb_char_fun();
    const std::string t = make_text(static_cast<size_t>(st.range(0)) * 1024, kTail);
    const std::string p = pattern(static_cast<size_t>(st.range(1)));
    const size_t want = std_count(t, p);
    BENCH_CHECK(want > 0);
    BENCH_CHECK(zv_get_occur_num(t.data(), static_cast<uint32_t>(t.size()), p.data(),
                                 static_cast<uint32_t>(p.size())) == want);
    for (auto _ : st)
        benchmark::DoNotOptimize(zv_get_occur_num(t.data(), static_cast<uint32_t>(t.size()), p.data(),
                                                  static_cast<uint32_t>(p.size())));
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(t.size()));
}

void BM_std_string_view_count(benchmark::State& st)
{
    const std::string t = make_text(static_cast<size_t>(st.range(0)) * 1024, kTail);
    const std::string p = pattern(static_cast<size_t>(st.range(1)));
    BENCH_CHECK(std_count(t, p) > 0);
    for (auto _ : st)
        benchmark::DoNotOptimize(std_count(t, p));
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(t.size()));
}

// First occurrence: the pattern stands only at the text's end.
void BM_mbsstr(benchmark::State& st)
{
    CaseSensitive cs;
    const std::string t = make_text(static_cast<size_t>(st.range(0)) * 1024, kTail);
    const std::string p = kTail.substr(kTail.size() - static_cast<size_t>(st.range(1)));
    const size_t want = t.find(p);
    BENCH_CHECK(want == t.size() - p.size());
    BENCH_CHECK(zv_mbsstr(t.c_str(), p.c_str()) == t.c_str() + want);
    for (auto _ : st)
        benchmark::DoNotOptimize(zv_mbsstr(t.c_str(), p.c_str()));
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(t.size()));
}

void BM_std_string_view_find(benchmark::State& st)
{
    const std::string t = make_text(static_cast<size_t>(st.range(0)) * 1024, kTail);
    const std::string p = kTail.substr(kTail.size() - static_cast<size_t>(st.range(1)));
    const std::string_view tv(t);
    BENCH_CHECK(tv.find(p) == t.size() - p.size());
    for (auto _ : st)
        benchmark::DoNotOptimize(tv.find(p));
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(t.size()));
}

// (text KiB, pattern bytes)
void search_args(benchmark::internal::Benchmark* b)
{
    for (int kib : {4, 64})
        for (int len : {3, 31, 48})
            b->Args({kib, len});
}

// (text KiB, pattern bytes, case folded)
void occur_args(benchmark::internal::Benchmark* b)
{
    for (int fold : {0, 1})
        for (int kib : {4, 64})
            for (int len : {3, 31, 48})
                b->Args({kib, len, fold});
}

BENCHMARK(BM_occur_num)->Apply(occur_args);
BENCHMARK(BM_std_string_view_count)->Apply(search_args);
BENCHMARK(BM_mbsstr)->Apply(search_args);
BENCHMARK(BM_std_string_view_find)->Apply(search_args);

} // namespace
