// Building a 1 MiB text from small appends: zvstr over a memory object on
// malloc, then joined once with zvstr_getstr, beside std::string with +=;
// bytes of text per second.  Each run checks the joined text.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <string.h>

#include <string>

#include "bench_check.h"
#include "containers/zvstr.h"
#include "mem/memobj.h"

namespace {

constexpr size_t kTotal = 1u << 20;

rt_memobj malloc_memobj()
{
    rt_memobj mo{};
    mo.alloc = [](void*, void*, uint32_t len, const char*, int32_t) -> void* { return malloc(len); };
    mo.free = [](void*, void*, void* p) { free(p); };
    mo.type = RT_MEMOBJ_POOL;
    return mo;
}

std::string piece_of(size_t len)
{
    std::string p;
    for (size_t i = 0; i < len; ++i)
        p += static_cast<char>('a' + i % 26);
    return p;
}

void BM_zvstr_small_appends_1MiB(benchmark::State& st)
{
    rt_memobj mo = malloc_memobj();
    mo.target = &mo; // any target: with one, blocks go back through free
    const std::string piece = piece_of(static_cast<size_t>(st.range(0)));
    const size_t n = kTotal / piece.size();
    for (auto _ : st) {
        zvstr* s = zvstr_create(nullptr, &mo, 64);
        for (size_t i = 0; i < n; ++i)
            zvstr_append_with_length(nullptr, &mo, s, piece.data(), static_cast<uint32_t>(piece.size()));
        const char* joined = zvstr_getstr(nullptr, &mo, s);
        BENCH_CHECK(joined != nullptr && s->len == n * piece.size());
        BENCH_CHECK(memcmp(joined + s->len - piece.size(), piece.data(), piece.size()) == 0);
        benchmark::DoNotOptimize(joined);
        zvstr_free(nullptr, &mo, s);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(n * piece.size()));
}

void BM_std_string_small_appends_1MiB(benchmark::State& st)
{
    const std::string piece = piece_of(static_cast<size_t>(st.range(0)));
    const size_t n = kTotal / piece.size();
    for (auto _ : st) {
        std::string s;
        for (size_t i = 0; i < n; ++i)
            s += piece;
        const char* joined = s.c_str();
        BENCH_CHECK(s.size() == n * piece.size());
        BENCH_CHECK(memcmp(joined + s.size() - piece.size(), piece.data(), piece.size()) == 0);
        benchmark::DoNotOptimize(joined);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(n * piece.size()));
}

// Piece sizes in bytes.
BENCHMARK(BM_zvstr_small_appends_1MiB)->Arg(8)->Arg(16)->Arg(64);
BENCHMARK(BM_std_string_small_appends_1MiB)->Arg(8)->Arg(16)->Arg(64);

} // namespace
