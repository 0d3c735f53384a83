// The batch sort driver's roads on one key beside what a user would write by
// hand, on the same generated data (65,536 and 1M rows; random, few
// distinct, sorted and reversed keys; without NULLs and with 10 %):
// - INTEGER keys through bdta3_sort (the client's default: comparison road)
//   and through bdta3_sort_low with the bucket sort allowed (option 2),
//   beside std::sort of a row index;
// - distinct on a 1,000-value INTEGER key (sort mode 2) on both roads,
//   beside std::sort + std::unique of a row index;
// - VARCHAR keys of 8 random letters through bdta3_sort, and with the bucket
//   sort allowed, beside std::sort of std::string (std::optional<std::string>
//   when there are NULLs).
// NULLs sort first on both sides.  Every iteration times both sides on
// fresh input (thread CPU time, setup untimed) and checks that they give the
// same sequence of keys (and distinct count); the iteration time is the
// road's, the counters give the peer's time and the ratio road/peer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "../tests/support/malloc_memobj.h"
#include "batch/bdta3.h"
#include "batch/bdta3_sort.h"
#include "batch/mem_quota.h"
#include "bench_check.h"
#include "bench_time.h"

namespace {

enum Shape { kRandom, kFew, kSorted, kReversed };
enum Road { kHeap, kBucket };

using OptInt = std::optional<int32_t>;
using OptStr = std::optional<std::string>;

// Keys of one shape; nulls: every tenth row on average is NULL.  Distinct
// keys (k1000) take 1,000 values where plain keys span the 32-bit range.
template <typename T, typename Gen>
std::vector<std::optional<T>> keys_of(uint32_t n, Shape s, bool nulls, Gen gen)
{
    std::mt19937_64 rng(n * 131u + static_cast<uint32_t>(s) * 7u + (nulls ? 1u : 0u));
    std::vector<T> pool(16);
    for (auto& p : pool)
        p = gen(rng);
    std::vector<T> v(n);
    for (auto& x : v)
        x = s == kFew ? pool[rng() % pool.size()] : gen(rng);
    if (s == kSorted)
        std::sort(v.begin(), v.end());
    if (s == kReversed)
        std::sort(v.rbegin(), v.rend());
    std::vector<std::optional<T>> out(n);
    for (uint32_t i = 0; i < n; i++)
        if (!nulls || rng() % 10 != 0)
            out[i] = v[i];
    return out;
}

struct Quota {
    Quota() { sort_init_global_sort_buf(4096); }
};

// The sort's memory object as a server's pool behaves: a freed block is kept
// and handed out again for the next request of its size, so the timings
// count the sort's work and not the first touch of fresh pages (which the
// peers, sorting in vectors kept across iterations, do not pay either).
struct PoolMo {
    std::multimap<uint32_t, void*> idle;
    std::map<void*, uint32_t> size_of;
    rt_memobj mo{};

    PoolMo()
    {
        mo.alloc = [](void*, void* self, uint32_t len, const char*, int32_t) -> void* {
            auto* pm = static_cast<PoolMo*>(self);
            auto it = pm->idle.find(len);
            if (it != pm->idle.end()) {
                void* p = it->second;
                pm->idle.erase(it);
                return p;
            }
            void* p = malloc(len == 0 ? 1 : len);
            pm->size_of[p] = len;
            return p;
        };
        mo.free = [](void*, void* self, void* p) {
            auto* pm = static_cast<PoolMo*>(self);
            pm->idle.emplace(pm->size_of.at(p), p);
        };
        mo.target = this;
    }
    ~PoolMo()
    {
        for (auto& b : idle)
            free(b.second);
    }
    PoolMo(const PoolMo&) = delete;
    PoolMo& operator=(const PoolMo&) = delete;
};

// One key column over the keys: INTEGER, or VARCHAR whose cells point into
// the strings kept here.
template <typename T> struct Column {
    std::vector<std::optional<T>> keys;
    exec_env env{};
    rt_memobj batch_mo = mallocmo::make();
    PoolMo pool;
    rt_memobj& mo = pool.mo;
    bdta3* b = nullptr;

    explicit Column(std::vector<std::optional<T>> k) : keys(std::move(k))
    {
        static Quota quota;
        const auto n = static_cast<uint32_t>(keys.size());
        const uint16_t type = std::is_same_v<T, int32_t> ? 7 : 2;
        b = bdta3_create_with_col_data(&env, &batch_mo, 1, &type, n);
        BENCH_CHECK(b != nullptr);
        b->n_rows = n;
        bdta3_coldata* d = b->cols[0].data;
        b->cols[0].all_not_null = 0;
        for (uint32_t r = 0; r < n; r++) {
            d->status[r] = keys[r].has_value() ? 1 : 0;
            if constexpr (std::is_same_v<T, int32_t>) {
                const int32_t v = keys[r].value_or(0);
                memcpy(d->values + 4u * r, &v, 4);
            } else {
                auto* cell = reinterpret_cast<bdta3_colstr*>(d->values) + r;
                *cell = keys[r] ? bdta3_colstr{static_cast<uint32_t>(keys[r]->size()), 0, keys[r]->data()}
                                : bdta3_colstr{0, 0, nullptr};
            }
        }
    }
    ~Column()
    {
        if constexpr (!std::is_same_v<T, int32_t>) // the bytes are the strings', not the batch's
            memset(b->cols[0].data->values, 0, sizeof(bdta3_colstr) * keys.size());
        bdta3_free2(&env, &batch_mo, b);
    }
    Column(const Column&) = delete;
    Column& operator=(const Column&) = delete;
};

using IntColumn = Column<int32_t>;
using TextColumn = Column<std::string>;

std::vector<OptInt> int_keys(uint32_t n, Shape s, bool nulls, bool k1000)
{
    return keys_of<int32_t>(n, s, nulls, [k1000](auto& g) {
        return k1000 ? static_cast<int32_t>(g() % 1000) : static_cast<int32_t>(g());
    });
}

std::vector<OptStr> text_keys(uint32_t n, Shape s, bool nulls)
{
    return keys_of<std::string>(n, s, nulls, [](auto& g) {
        std::string t(8, 'a');
        for (char& ch : t)
            ch = static_cast<char>('a' + g() % 26);
        return t;
    });
}

// The column of the last run, kept for the next one when it asks for the
// same keys (the roads of one shape run one after the other), so that a
// run builds 1M keys only when they change.
template <typename T, typename Make>
Column<T>& column_for(std::tuple<uint32_t, int, bool, bool> what, Make make)
{
    static std::tuple<uint32_t, int, bool, bool> have;
    static std::unique_ptr<Column<T>> col;
    if (!col || have != what) {
        col.reset();
        col = std::make_unique<Column<T>>(make());
        have = what;
    }
    return *col;
}

// The road: the driver on rows 0..n-1 of the column, one ascending key.
template <typename T>
uint32_t run_road(Column<T>& c, Road road, int32_t mode, std::vector<uint32_t>& rows, double* secs)
{
    uint16_t key[] = {0};
    int8_t order[] = {'A'};
    uint32_t out = 0;
    const auto n = static_cast<uint32_t>(rows.size());
    std::iota(rows.begin(), rows.end(), 0u);
    const double t0 = bench_thread_seconds();
    const int32_t rc = road == kHeap ? bdta3_sort(&c.env, &c.mo, c.b, n, rows.data(), 1, key, order, nullptr,
                                                  nullptr, mode, nullptr, &out, 0)
                                     : bdta3_sort_low(&c.env, &c.mo, c.b, n, rows.data(), 1, 0, 1, key, order,
                                                      nullptr, mode, nullptr, &out, 2);
    *secs = bench_thread_seconds() - t0;
    BENCH_CHECK(rc == 0);
    benchmark::DoNotOptimize(rows.data());
    return out;
}

// NULLs first, then by value.
template <typename T> bool null_first_less(const std::optional<T>& x, const std::optional<T>& y)
{
    return x.has_value() ? (y.has_value() && *x < *y) : y.has_value();
}

// The road's and the peer's times and the check of each iteration.
struct Timing {
    double road = 0, peer = 0;

    void add(benchmark::State& state, double r, double p)
    {
        road += r;
        peer += p;
        state.SetIterationTime(r);
    }
    void report(benchmark::State& state, uint32_t n) const
    {
        const auto it = static_cast<double>(state.iterations());
        state.counters["peer_ms"] = peer / it * 1e3;
        state.counters["road/peer"] = road / peer;
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
    }
};

// INTEGER sort or distinct beside std::sort (+ std::unique) of a row index.
void int_road(benchmark::State& state, Road road, int32_t mode)
{
    const auto n = static_cast<uint32_t>(state.range(0));
    const auto shape = static_cast<Shape>(state.range(1));
    const bool nulls = state.range(2) != 0;
    const bool k1000 = mode == 2;
    IntColumn& c =
        column_for<int32_t>({n, shape, nulls, k1000}, [&] { return int_keys(n, shape, nulls, k1000); });
    const std::vector<OptInt>& k = c.keys;
    std::vector<uint32_t> rows(n), idx(n);
    Timing t;
    double warm = 0;
    run_road(c, road, mode, rows, &warm); // the pool's blocks, once
    for (auto _ : state) {
        double road_s = 0;
        const uint32_t out = run_road(c, road, mode, rows, &road_s);
        std::iota(idx.begin(), idx.end(), 0u);
        const double t0 = bench_thread_seconds();
        std::sort(idx.begin(), idx.end(),
                  [&k](uint32_t x, uint32_t y) { return null_first_less(k[x], k[y]); });
        uint32_t peer_out = n;
        if (mode == 2)
            peer_out = static_cast<uint32_t>(
                std::unique(idx.begin(), idx.end(), [&k](uint32_t x, uint32_t y) { return k[x] == k[y]; }) -
                idx.begin());
        const double peer_s = bench_thread_seconds() - t0;
        benchmark::DoNotOptimize(idx.data());
        BENCH_CHECK(out == peer_out);
        for (uint32_t i = 0; i < out; i++)
            BENCH_CHECK(k[rows[i]] == k[idx[i]]);
        t.add(state, road_s, peer_s);
    }
    t.report(state, n);
}

// VARCHAR sort beside std::sort of the strings themselves.
template <typename S> double sort_strings(const std::vector<OptStr>& keys, std::vector<S>& v)
{
    v.clear();
    for (const OptStr& s : keys) {
        if constexpr (std::is_same_v<S, std::string>)
            v.push_back(*s);
        else
            v.push_back(s);
    }
    const double t0 = bench_thread_seconds();
    if constexpr (std::is_same_v<S, std::string>)
        std::sort(v.begin(), v.end());
    else
        std::sort(v.begin(), v.end(), null_first_less<std::string>);
    const double secs = bench_thread_seconds() - t0;
    benchmark::DoNotOptimize(v.data());
    return secs;
}

void text_road(benchmark::State& state, Road road)
{
    const auto n = static_cast<uint32_t>(state.range(0));
    const auto shape = static_cast<Shape>(state.range(1));
    const bool nulls = state.range(2) != 0;
    TextColumn& c =
        column_for<std::string>({n, shape, nulls, false}, [&] { return text_keys(n, shape, nulls); });
    std::vector<uint32_t> rows(n);
    std::vector<std::string> plain;
    std::vector<OptStr> opt;
    Timing t;
    double warm = 0;
    run_road(c, road, 0, rows, &warm);
    for (auto _ : state) {
        double road_s = 0;
        BENCH_CHECK(run_road(c, road, 0, rows, &road_s) == n);
        const double peer_s = nulls ? sort_strings(c.keys, opt) : sort_strings(c.keys, plain);
        for (uint32_t i = 0; i < n; i++)
            BENCH_CHECK(nulls ? c.keys[rows[i]] == opt[i] : *c.keys[rows[i]] == plain[i]);
        t.add(state, road_s, peer_s);
    }
    t.report(state, n);
}

void BM_SortInt_VsStdSortIndex(benchmark::State& s)
{
    int_road(s, static_cast<Road>(s.range(3)), 0);
}
void BM_Distinct1000_VsSortUnique(benchmark::State& s)
{
    int_road(s, static_cast<Road>(s.range(3)), 2);
}
void BM_SortText8_VsStdSortString(benchmark::State& s)
{
    text_road(s, static_cast<Road>(s.range(3)));
}

// rows x shape (random, few, sorted, reversed) x NULLs (0, 10 %) x road
// (0 comparison, 1 bucket sort allowed).
void shapes(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"rows", "shape", "nulls", "bucket"});
    for (int64_t n : {65536, 1 << 20})
        for (int64_t s = kRandom; s <= kReversed; s++)
            for (int64_t nl : {0, 1})
                for (int64_t road : {kHeap, kBucket})
                    b->Args({n, s, nl, road});
    b->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_SortInt_VsStdSortIndex)->Apply(shapes);
BENCHMARK(BM_Distinct1000_VsSortUnique)->Apply(shapes);
BENCHMARK(BM_SortText8_VsStdSortString)->Apply(shapes);

} // namespace
