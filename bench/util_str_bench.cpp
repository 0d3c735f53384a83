#include "util/path.h"
#include "util/str.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench_check.h"

/* Quoting a name for an SQL literal: one quote in a typical identifier is doubled. */
static void BM_DupChr(benchmark::State& st)
{
    std::string src(static_cast<size_t>(st.range(0)), 'n');
    src[src.size() / 2] = '\'';
    std::string want = src;
    want.insert(want.size() / 2, 1, '\'');
    std::string dst(2 * src.size() + 1, '\0');
    for (auto _ : st) {
        BENCH_CHECK(dup_chr(src.c_str(), dst.data(), '\'') == want.size());
        BENCH_CHECK(std::memcmp(dst.data(), want.data(), want.size() + 1) == 0);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}
BENCHMARK(BM_DupChr)->Arg(16)->Arg(256);

/* A host and port formatted into a caller's buffer. */
static void BM_ZvSnprintf(benchmark::State& st)
{
    char buf[64];
    for (auto _ : st) {
        BENCH_CHECK(zv_snprintf(buf, sizeof buf, "%s:%d", "localhost", 5236) == 14);
        BENCH_CHECK(std::memcmp(buf, "localhost:5236", 15) == 0);
    }
}
BENCHMARK(BM_ZvSnprintf);

/* Lines of a configuration file are trimmed one by one (copy of the line and trim). */
static void BM_TrimLrSpace(benchmark::State& st)
{
    const char line[] = "  \t PORT_NUM = 5236 \r\n";
    char buf[sizeof line];
    for (auto _ : st) {
        memcpy(buf, line, sizeof line);
        char* p = buf;
        utl_trim_lr_space(&p);
        BENCH_CHECK(p == buf + 4 && std::strcmp(p, "PORT_NUM = 5236") == 0);
    }
}
BENCHMARK(BM_TrimLrSpace);

/* Simplifying a path with '.', '..' and a doubled separator (copy of the path and simplification). */
static void BM_SimplifiedPath(benchmark::State& st)
{
    const char path[] = "/opt/zv/data/./inst1/../inst2//log/zv_inst2_202612.log";
    const char want[] = "/opt/zv/data/inst2/log/zv_inst2_202612.log";
    char buf[257];
    for (auto _ : st) {
        memcpy(buf, path, sizeof path);
        BENCH_CHECK(utl_get_simplified_path(buf) == static_cast<int>(sizeof want - 1));
        BENCH_CHECK(std::memcmp(buf, want, sizeof want) == 0);
    }
}
BENCHMARK(BM_SimplifiedPath);
