// Index-key comparison inside a binary search: 64K sorted keys of
// (INTEGER, BIGINT, ROWID) searched with std::lower_bound through
// tuple4_key_cmp, against std::lower_bound over the same values as
// std::tuple<int32_t, int64_t, int64_t>, the peer a user would pick.  Each
// search's position is checked against the peer's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <tuple>
#include <vector>

#include "bench_check.h"
#include "bench_time.h"
#include "tuple/tuple4_free.h"
#include "tuple/tuple4_key.h"

namespace {

constexpr size_t kKeys = 1 << 16;
constexpr size_t kProbes = 1024;

using Native = std::tuple<int32_t, int64_t, int64_t>;

void* bench_alloc(void*, void*, uint32_t len, const char*, int32_t)
{
    return std::malloc(len);
}

void bench_free(void*, void*, void* p)
{
    std::free(p);
}

int bench_target;

struct KeyInput {
    rt_memobj mo{};
    std::vector<tuple4_col_desc> cols;
    std::vector<tuple4_key_col> key_cols;
    tuple4_idx_desc d{};
    std::vector<tuple4_key*> keys, probes;
    std::vector<Native> native, native_probes;
    std::vector<size_t> want; // each probe's position by the peer

    KeyInput() : cols(2), key_cols{{'A', 0, 0}, {'A', 0, 1}}
    {
        mo.alloc = bench_alloc;
        mo.free = bench_free;
        mo.target = &bench_target;
        cols[0].type.type = NTYPE_INT;
        cols[1].type.type = NTYPE_BIGINT;
        d.ncols = 2;
        d.cols = cols.data();
        d.n_keys = 2;
        d.keys = key_cols.data();
        d.key_data_size = 8 + 16 + 24;
        std::mt19937_64 rng(155);
        for (size_t i = 0; i < kKeys + kProbes; i++) {
            // Few distinct leading values, so that later parts decide often.
            Native v{static_cast<int32_t>(rng() % 64), static_cast<int64_t>(rng() % 1024),
                     static_cast<int64_t>(rng() % (int64_t{1} << 40))};
            (i < kKeys ? native : native_probes).push_back(v);
        }
        std::sort(native.begin(), native.end());
        for (const Native& v : native)
            keys.push_back(make(v));
        for (const Native& v : native_probes) {
            probes.push_back(make(v));
            want.push_back(static_cast<size_t>(std::lower_bound(native.begin(), native.end(), v) - native.begin()));
        }
    }
    ~KeyInput()
    {
        for (tuple4_key* k : keys)
            tuple4_key_free(nullptr, &mo, k, &d);
        for (tuple4_key* k : probes)
            tuple4_key_free(nullptr, &mo, k, &d);
    }
    tuple4_key* make(const Native& v)
    {
        tuple4_key* k = tuple4_key_space_create_with_flinfo(nullptr, &mo, &d, __FILE__, __LINE__);
        BENCH_CHECK(k != nullptr);
        k->main[0].value->status = DOP_VALUE;
        k->main[0].value->i.v = std::get<0>(v);
        k->main[1].value->status = DOP_VALUE;
        k->main[1].value->l.v = std::get<1>(v);
        k->main[2].value->status = DOP_VALUE;
        k->main[2].value->rowid.v = zvrd{0, 0, std::get<2>(v)};
        return k;
    }
};

KeyInput& input()
{
    static KeyInput in;
    return in;
}

void BM_TupleKeyCmp_LowerBound64K(benchmark::State& state)
{
    KeyInput& in = input();
    exec_env env{};
    for (auto _ : state) {
        size_t sum = 0;
        for (size_t p = 0; p < kProbes; p++) {
            tuple4_key* probe = in.probes[p];
            auto it = std::lower_bound(in.keys.begin(), in.keys.end(), probe,
                                       [&env](tuple4_key* a, tuple4_key* b) { return tuple4_key_cmp(&env, a, b) < 0; });
            const size_t pos = static_cast<size_t>(it - in.keys.begin());
            BENCH_CHECK(pos == in.want[p]);
            sum += pos;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kProbes));
}
BENCHMARK(BM_TupleKeyCmp_LowerBound64K);

// The two searches in turn within each iteration, on the same keys and
// probes, each timed as bench_time.h says, so that each runs on its own warm
// caches as a benchmark of its own would: the iteration time is
// tuple4_key_cmp's, the counters give std::tuple's rate and the ratio of the
// times.  Every position of both is checked against the peer's.
void BM_TupleKeyCmp_VsStdTuple64K(benchmark::State& state)
{
    KeyInput& in = input();
    exec_env env{};
    std::vector<size_t> pos(kProbes), peer_pos(kProbes);
    auto keys = [&] {
        for (size_t p = 0; p < kProbes; p++) {
            tuple4_key* probe = in.probes[p];
            auto it = std::lower_bound(in.keys.begin(), in.keys.end(), probe,
                                       [&env](tuple4_key* a, tuple4_key* b) { return tuple4_key_cmp(&env, a, b) < 0; });
            pos[p] = static_cast<size_t>(it - in.keys.begin());
        }
        benchmark::ClobberMemory();
    };
    auto peer = [&] {
        for (size_t p = 0; p < kProbes; p++)
            peer_pos[p] = static_cast<size_t>(
                std::lower_bound(in.native.begin(), in.native.end(), in.native_probes[p]) - in.native.begin());
        benchmark::ClobberMemory();
    };
    double key_s = 0, peer_s = 0;
    for (auto _ : state) {
        const double k = bench_timed_passes(keys, 16);
        peer_s += bench_timed_passes(peer, 16);
        BENCH_CHECK(pos == in.want && peer_pos == in.want);
        key_s += k;
        state.SetIterationTime(k);
    }
    state.counters["std_tuple_Msearch/s"] = static_cast<double>(state.iterations() * kProbes) / peer_s / 1e6;
    state.counters["key/std_tuple"] = key_s / peer_s;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kProbes));
}
BENCHMARK(BM_TupleKeyCmp_VsStdTuple64K)->UseManualTime();

void BM_StdTuple_LowerBound64K(benchmark::State& state)
{
    KeyInput& in = input();
    for (auto _ : state) {
        size_t sum = 0;
        for (size_t p = 0; p < kProbes; p++) {
            const auto pos = static_cast<size_t>(
                std::lower_bound(in.native.begin(), in.native.end(), in.native_probes[p]) - in.native.begin());
            BENCH_CHECK(pos == in.want[p]);
            sum += pos;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kProbes));
}
BENCHMARK(BM_StdTuple_LowerBound64K);

} // namespace
