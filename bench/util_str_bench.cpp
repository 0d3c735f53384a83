#include "util/path.h"
#include "util/str.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

/* Quoting a name for an SQL literal: one quote in a typical identifier. */
static void BM_DupChr(benchmark::State& st)
{
    std::string src(static_cast<size_t>(st.range(0)), 'n');
    src[src.size() / 2] = '\'';
    std::string dst(2 * src.size() + 1, '\0');
    for (auto _ : st)
        benchmark::DoNotOptimize(dup_chr(src.c_str(), dst.data(), '\''));
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}
BENCHMARK(BM_DupChr)->Arg(16)->Arg(256);

static void BM_ZvSnprintf(benchmark::State& st)
{
    char buf[64];
    for (auto _ : st)
        benchmark::DoNotOptimize(zv_snprintf(buf, sizeof buf, "%s:%d", "localhost", 5236));
}
BENCHMARK(BM_ZvSnprintf);

/* Lines of a configuration file are trimmed one by one. */
static void BM_TrimLrSpace(benchmark::State& st)
{
    const char line[] = "  \t PORT_NUM = 5236 \r\n";
    char buf[sizeof line];
    for (auto _ : st) {
        memcpy(buf, line, sizeof line);
        char* p = buf;
        utl_trim_lr_space(&p);
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_TrimLrSpace);

static void BM_SimplifiedPath(benchmark::State& st)
{
    const char path[] = "/opt/zv/data/./inst1/../inst2//log/zv_inst2_202612.log";
    char buf[257];
    for (auto _ : st) {
        memcpy(buf, path, sizeof path);
        benchmark::DoNotOptimize(utl_get_simplified_path(buf));
    }
}
BENCHMARK(BM_SimplifiedPath);
