// Index-key comparison inside a binary search: sorted keys of (INTEGER,
// BIGINT, ROWID) searched with std::lower_bound through tuple4_key_cmp,
// against std::lower_bound over the same values as
// std::tuple<int32_t, int64_t, int64_t>, the peer a user would pick.  Each
// search's position is checked against the peer's.  64K keys (about 16 MB
// of key blocks) is the size the goal is set at; 1,024 keys (256 KB) stay
// in the second-level cache and so separate the comparison's own work from
// the misses of the larger set.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

#include "bench_check.h"
#include "bench_time.h"
#include "tuple/tuple4_free.h"
#include "tuple/tuple4_key.h"

namespace {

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

    explicit KeyInput(size_t n_keys) : cols(2), key_cols{{'A', 0, 0}, {'A', 0, 1}}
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
        // Few distinct leading values, so that later parts decide often;
        // the second part's range grows with the key count, so that each
        // set has about as many keys per pair of leading values.
        const uint64_t second = std::max<uint64_t>(n_keys / 64, 16);
        for (size_t i = 0; i < n_keys + kProbes; i++) {
            Native v{static_cast<int32_t>(rng() % 64), static_cast<int64_t>(rng() % second),
                     static_cast<int64_t>(rng() % (int64_t{1} << 40))};
            (i < n_keys ? native : native_probes).push_back(v);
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

// The key sets, one per key count, built on first use.
KeyInput& input(size_t n_keys)
{
    static std::map<size_t, std::unique_ptr<KeyInput>> sets;
    std::unique_ptr<KeyInput>& in = sets[n_keys];
    if (!in)
        in = std::make_unique<KeyInput>(n_keys);
    return *in;
}

// The two searches in turn within each iteration, on the same keys and
// probes, each timed as bench_time.h says, so that each runs on its own warm
// caches as a benchmark of its own would: the iteration time is that of the
// searches through cmp, the counters give std::tuple's rate and the ratio of
// the times.  Every position of both is checked against the peer's.
template <class Cmp> void vs_std_tuple(benchmark::State& state, Cmp cmp)
{
    KeyInput& in = input(static_cast<size_t>(state.range(0)));
    std::vector<size_t> pos(kProbes), peer_pos(kProbes);
    auto keys = [&] {
        for (size_t p = 0; p < kProbes; p++) {
            auto it = std::lower_bound(in.keys.begin(), in.keys.end(), in.probes[p], cmp);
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

// Timed: std::lower_bound through tuple4_key_cmp.
void BM_LowerBoundByTupleKeyCmp_VsStdTuple(benchmark::State& state)
{
    exec_env env{};
    vs_std_tuple(state, [&env](tuple4_key* a, tuple4_key* b) { return tuple4_key_cmp(&env, a, b) < 0; });
}
BENCHMARK(BM_LowerBoundByTupleKeyCmp_VsStdTuple)->ArgName("keys")->Arg(1024)->Arg(1 << 16)->UseManualTime();

template <typename T> int32_t three_way(T x, T y)
{
    return (x > y) - (x < y);
}

// Timed: std::lower_bound over the same key blocks through a hand-written
// inline comparison that knows the three types and reads neither header,
// status nor comparator, only each part's cell through the main part
// array.  Not a road of the library (it ignores NULLs, markers, order
// letters and the blank flags): it shows what the key's layout alone costs,
// beside what tuple4_key_cmp costs.
void BM_LowerBoundByInlineCellCmp_VsStdTuple(benchmark::State& state)
{
    vs_std_tuple(state, [](const tuple4_key* a, const tuple4_key* b) {
        const tuple4_key_part* pa = a->main;
        const tuple4_key_part* pb = b->main;
        int32_t r = three_way(pa[0].value->i.v, pb[0].value->i.v);
        if (r == 0)
            r = three_way(pa[1].value->l.v, pb[1].value->l.v);
        if (r == 0)
            r = three_way(pa[2].value->rowid.v.row_no, pb[2].value->rowid.v.row_no);
        return r < 0;
    });
}
BENCHMARK(BM_LowerBoundByInlineCellCmp_VsStdTuple)->ArgName("keys")->Arg(1024)->Arg(1 << 16)->UseManualTime();

} // namespace
