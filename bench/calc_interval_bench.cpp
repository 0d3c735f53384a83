// Day-second interval text read into a value and written back, per value:
// the bare signed form (+000000001 02:03:04.500000) through the public reader
// and through the bare reader, beside sscanf and snprintf of the same fields
// (what a caller would write by hand), and the default literal form through
// the literal reader.  Column conversions of interval columns run these once
// per row.
#include <benchmark/benchmark.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "bench_check.h"
#include "calc/interval_text.h"

namespace {

constexpr size_t kCount = 4096; // a power of two: the index wraps with a mask
constexpr uint32_t kType = INTERVAL_TYPE(INTERVAL_KIND_DAY_TO_SECOND, 9, 6);

struct sample {
    interval_dt value;
    std::string bare;    // +ddddddddd hh:mm:ss.ffffff
    std::string literal; // INTERVAL '...' DAY(9) TO SECOND(6)
};

const std::vector<sample>& samples()
{
    static const std::vector<sample> v = [] {
        std::mt19937 rng(31);
        std::vector<sample> out(kCount);
        for (sample& s : out) {
            const int32_t sign = rng() % 2 ? -1 : 1;
            s.value = {
                sign * static_cast<int32_t>(rng() % 1000000000), sign * static_cast<int32_t>(rng() % 24),
                sign * static_cast<int32_t>(rng() % 60),         sign * static_cast<int32_t>(rng() % 60),
                sign * static_cast<int32_t>(rng() % 1000000),    kType};
            char buf[INTERVAL_DT_TEXT_LEN];
            zv_interval_dt_to_char_oracle(&s.value, buf, 0);
            s.bare = buf;
            zv_interval_dt_to_char(&s.value, buf, 0);
            s.literal = buf;
        }
        return out;
    }();
    return v;
}

bool same(const interval_dt& a, const interval_dt& b)
{
    return memcmp(&a, &b, sizeof a) == 0;
}

void BM_IntervalDtBareText_PublicReader_ThenBareWriter(benchmark::State& st)
{
    const std::vector<sample>& in = samples();
    exec_env env{nullptr, 0, 0, 0};
    char out[INTERVAL_DT_BARE_LEN];
    size_t i = 0;
    for (auto _ : st) {
        const sample& s = in[i++ & (kCount - 1)];
        interval_dt v;
        BENCH_CHECK(zv_interval_dt_from_char(&env, s.bare.c_str(), &v, kType) == 0);
        zv_interval_dt_to_char_oracle(&v, out, 0);
        benchmark::DoNotOptimize(out);
        BENCH_CHECK(same(v, s.value) && s.bare == out);
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_IntervalDtBareText_PublicReader_ThenBareWriter);

void BM_IntervalDtBareText_BareReader_ThenBareWriter(benchmark::State& st)
{
    const std::vector<sample>& in = samples();
    char out[INTERVAL_DT_BARE_LEN];
    size_t i = 0;
    for (auto _ : st) {
        const sample& s = in[i++ & (kCount - 1)];
        interval_dt v;
        BENCH_CHECK(zv_dt_from_char_ex(s.bare.c_str(), &v, kType) == 0);
        zv_interval_dt_to_char_oracle(&v, out, 0);
        benchmark::DoNotOptimize(out);
        BENCH_CHECK(same(v, s.value) && s.bare == out);
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_IntervalDtBareText_BareReader_ThenBareWriter);

// The peer: the same five fields and sign by sscanf, the same text by
// snprintf.
void BM_IntervalDtBareText_Sscanf_ThenSnprintf(benchmark::State& st)
{
    const std::vector<sample>& in = samples();
    char out[INTERVAL_DT_BARE_LEN];
    size_t i = 0;
    for (auto _ : st) {
        const sample& s = in[i++ & (kCount - 1)];
        char sg;
        int d, h, mi, se, us;
        BENCH_CHECK(sscanf(s.bare.c_str(), "%c%d %d:%d:%d.%d", &sg, &d, &h, &mi, &se, &us) == 6);
        const int k = sg == '-' ? -1 : 1;
        const interval_dt v = {k * d, k * h, k * mi, k * se, k * us, kType};
        snprintf(out, sizeof out, "%c%09d %02d:%02d:%02d.%06d", sg, d, h, mi, se, us);
        benchmark::DoNotOptimize(out);
        BENCH_CHECK(same(v, s.value) && s.bare == out);
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_IntervalDtBareText_Sscanf_ThenSnprintf);

void BM_IntervalDtLiteralText_PublicReader_ThenDefaultWriter(benchmark::State& st)
{
    const std::vector<sample>& in = samples();
    exec_env env{nullptr, 0, 0, 0};
    char out[INTERVAL_DT_TEXT_LEN];
    size_t i = 0;
    for (auto _ : st) {
        const sample& s = in[i++ & (kCount - 1)];
        interval_dt v;
        BENCH_CHECK(zv_interval_dt_from_char(&env, s.literal.c_str(), &v, kType) == 0);
        zv_interval_dt_to_char(&v, out, 0);
        benchmark::DoNotOptimize(out);
        BENCH_CHECK(same(v, s.value) && s.literal == out);
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_IntervalDtLiteralText_PublicReader_ThenDefaultWriter);

} // namespace
