// The bucket sort of one key column against the sorts a user would otherwise
// pick on the same sort items: std::sort, std::stable_sort, pdqsort and
// Boost.Sort's spreadsort (integer, float and string sorters; when their
// headers are present).  Keys: INTEGER (uniform, 16 distinct, sorted,
// reversed), DOUBLE (uniform), and texts short (up to 16 bytes), with a
// shared 40-byte prefix, and long (over 64 bytes).  Each run checks that the
// rows come out in key order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "../tests/support/key_column.h"
#include "../tests/support/malloc_memobj.h"
#include "batch/bdta3_bucket.h"
#include "batch/mem_quota.h"
#include "bench_check.h"

#if __has_include(<pdqsort.h>)
#include <pdqsort.h>
// Set only when the header was found. The same macro guards both the benchmark body and its
// registration at the end, so the two guards have to stay alike.
#define RVI_HAVE_PDQSORT 1
#endif
#if __has_include(<boost/sort/spreadsort/spreadsort.hpp>)
#include <boost/sort/spreadsort/spreadsort.hpp>
#define RVI_HAVE_SPREADSORT 1
#endif

namespace {

constexpr int64_t kRows = 65534;

// The values double as the benchmark argument: keys() walks them from the first to the last name,
// so a new kind has to lie between those two. The Column constructor sends every kind without a
// case of its own to the text branch.
enum Keys { kIntUniform, kIntFew, kIntSorted, kIntReversed, kDouble, kStrShort, kStrPrefix, kStrLong };

// One key column with its values and the sort items over them.
struct Column {
    // Picks the comparison everywhere below: 7 reads int32 values, 11 reads doubles, and 2 reads
    // text cells. It stays 7 unless the constructor finds no integers.
    uint16_t type = 7;
    std::vector<int32_t> ints;
    std::vector<double> doubles;
    std::vector<std::string> texts;
    // Each cell points into the bytes of a string in texts, and each item points into ints,
    // doubles or cells. None of these vectors may grow or be changed once the constructor is done.
    std::vector<bdta3_colstr> cells;
    keycol::KeyColumn key;
    std::vector<bdta3_sort_item> items;

    // Fills exactly one of the three value vectors, then lays the key column and the items over
    // it. The fixed seed gives each sort the same keys for the same kind, so their times can be
    // compared.
    explicit Column(int64_t keys)
    {
        std::mt19937_64 rng(42);
        items.resize(kRows);
        const std::string alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
        for (int64_t i = 0; i < kRows; i++) {
            switch (keys) {
            case kIntUniform:
                ints.push_back(static_cast<int32_t>(rng()));
                break;
            case kIntFew:
                // Sixteen keys spread far apart, from 0 to 15 * 1000003 = 15000045, so long runs
                // of equal keys occur.
                ints.push_back(static_cast<int32_t>(rng() % 16) * 1000003);
                break;
            case kIntSorted:
                ints.push_back(static_cast<int32_t>(i * 3));
                break;
            case kIntReversed:
                // Falls from 65534 * 3 = 196602 in row 0 to 3 in the last row, without duplicates.
                ints.push_back(static_cast<int32_t>((kRows - i) * 3));
                break;
            case kDouble:
                // Going through a signed integer gives both signs: the values lie within about
                // 9.2e9 of zero and carry fractions.
                doubles.push_back(static_cast<double>(static_cast<int64_t>(rng())) / 1e9);
                break;
            default: {
                // Random characters per text: 1 to 16 for the short kind, 65 to 128 for the long
                // one. The prefix kind adds 8 to its 40 equal bytes, so a comparison has to get
                // past byte 40 before it can tell two keys apart.
                const size_t len = keys == kStrShort    ? 1 + rng() % 16
                                   : keys == kStrPrefix ? 8
                                                        : 65 + rng() % 64;
                std::string s = keys == kStrPrefix ? std::string(40, 'p') : "";
                for (size_t k = 0; k < len; k++)
                    s += alphabet[rng() % alphabet.size()];
                texts.push_back(s);
            }
            }
        }
        void* values = nullptr;
        int16_t elem = 4;
        if (!ints.empty()) {
            values = ints.data();
        } else if (!doubles.empty()) {
            type = 11;
            elem = 8;
            values = doubles.data();
        } else {
            type = 2;
            elem = sizeof(bdta3_colstr);
            // Runs only after the last push_back: a growing vector moves its strings, and a short
            // string keeps its bytes inside the object, so a pointer taken earlier could dangle.
            for (auto& s : texts)
                cells.push_back({static_cast<uint32_t>(s.size()), 0, s.data()});
            values = cells.data();
        }
        key.set(type, values, elem);
        // An item holds the address of its key and its row number. With doubles, row 3 lies 3 * 8
        // = 24 bytes into the values.
        for (uint32_t i = 0; i < kRows; i++)
            items[i] = {key.data.values + static_cast<size_t>(elem) * i, i, 1};
    }

    std::string_view text(uint32_t row) const { return {cells[row].data, cells[row].len}; }
    // Rows in key order (unsigned bytes for texts).
    bool in_order(const std::vector<uint32_t>& rows) const
    {
        // Compares neighbours only, which is enough for a total order. Equal keys pass, so no
        // order among duplicates is asked for.
        for (size_t i = 1; i < rows.size(); i++) {
            const uint32_t a = rows[i - 1], b = rows[i];
            const bool ok = type == 7    ? ints[a] <= ints[b]
                            : type == 11 ? doubles[a] <= doubles[b]
                                         : text(a) <= text(b);
            if (!ok)
                return false;
        }
        return true;
    }
};

// Held as a function-local static, so the buffer is set up once however often the library calls
// the benchmark again. run_peer is a template: each lambda type has its own static and makes the
// call once more.
struct Setup {
    Setup() { sort_init_global_sort_buf(1024); }
};

// Brings the sorted items of a peer into the form that the bucket sort writes directly, so
// in_order can check both.
std::vector<uint32_t> rows_of(const std::vector<bdta3_sort_item>& it)
{
    std::vector<uint32_t> r(it.size());
    for (size_t i = 0; i < it.size(); i++)
        r[i] = it[i].row;
    return r;
}

// The item order of the peers: the key under the item.
struct ItemLess {
    uint16_t type;
    // Strictly less, as the standard sorts require: equal keys give false both ways round. Texts
    // compare as unsigned bytes, and a text that is a prefix of another comes first.
    bool operator()(const bdta3_sort_item& a, const bdta3_sort_item& b) const
    {
        if (type == 7)
            return *static_cast<const int32_t*>(a.value) < *static_cast<const int32_t*>(b.value);
        if (type == 11)
            return *static_cast<const double*>(a.value) < *static_cast<const double*>(b.value);
        const auto* x = static_cast<const bdta3_colstr*>(a.value);
        const auto* y = static_cast<const bdta3_colstr*>(b.value);
        return std::string_view(x->data, x->len) < std::string_view(y->data, y->len);
    }
};

// Times one comparison sort, given as a callable that sorts the items in place with the ItemLess
// passed to it.
template <typename Sort> void run_peer(benchmark::State& state, Sort sort)
{
    static Setup setup;
    Column c(state.range(0));
    std::vector<bdta3_sort_item> items;
    for (auto _ : state) {
        state.PauseTiming();
        // The previous pass left the items sorted, so the unsorted ones are copied back with the
        // clock stopped; otherwise later passes would measure sorted input.
        items = c.items;
        state.ResumeTiming();
        sort(items, ItemLess{c.type});
        benchmark::DoNotOptimize(items.data());
    }
    BENCH_CHECK(c.in_order(rows_of(items)));
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_bucket_sort_col(benchmark::State& state)
{
    static Setup setup;
    Column c(state.range(0));
    rt_memobj mo = mallocmo::make();
    std::vector<bdta3_sort_item> items;
    std::vector<uint32_t> out(kRows);
    // The arguments keep only the address of this value, so it has to live as long as they are
    // used. One entry is enough for the single key.
    const int8_t order = 'A';
    bdta3_sort_args args{};
    args.bdta = &c.key.batch;
    args.key_col = &c.key.col_no;
    args.cmp_fn = c.type == 2 ? sort2_cmp_simple_str : nullptr;
    args.order = &order;
    args.key_flags = 0x100; // texts in byte order, as the peers compare them
    args.n_keys = 1;
    for (auto _ : state) {
        state.PauseTiming();
        // The items are handed over as writable memory, so each pass starts from a fresh copy, as
        // it does for the peers.
        items = c.items;
        state.ResumeTiming();
        BENCH_CHECK(bdta3_bucket_sort_col(nullptr, &mo, &args, kRows, items.data(), 0, out.data()) == 0);
        benchmark::DoNotOptimize(out.data());
    }
    // The output already holds row numbers, so it needs no rows_of. The check sees the result of
    // the last pass.
    BENCH_CHECK(c.in_order(out));
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_std_sort(benchmark::State& state)
{
    run_peer(state,
             [](std::vector<bdta3_sort_item>& it, ItemLess less) { std::sort(it.begin(), it.end(), less); });
}

void BM_std_stable_sort(benchmark::State& state)
{
    run_peer(state, [](std::vector<bdta3_sort_item>& it, ItemLess less) {
        std::stable_sort(it.begin(), it.end(), less);
    });
}

#ifdef RVI_HAVE_PDQSORT
void BM_pdqsort(benchmark::State& state)
{
    run_peer(state,
             [](std::vector<bdta3_sort_item>& it, ItemLess less) { pdqsort(it.begin(), it.end(), less); });
}
#endif

#ifdef RVI_HAVE_SPREADSORT
// Spreadsort distributes items by parts of the key and falls back on comparisons for small groups,
// so each branch passes a key accessor as well as less. The two must agree on the order.
void BM_spreadsort(benchmark::State& state)
{
    namespace ss = boost::sort::spreadsort;
    run_peer(state, [](std::vector<bdta3_sort_item>& it, ItemLess less) {
        if (less.type == 7) {
            ss::integer_sort(
                it.begin(), it.end(),
                [](const bdta3_sort_item& x, unsigned off) {
                    return *static_cast<const int32_t*>(x.value) >> off;
                },
                less);
        } else if (less.type == 11) {
            ss::float_sort(
                it.begin(), it.end(),
                [](const bdta3_sort_item& x, unsigned off) {
                    // A double cannot be shifted, so its bits are taken as a 64-bit integer first.
                    return ss::float_mem_cast<double, int64_t>(*static_cast<const double*>(x.value)) >> off;
                },
                less);
        } else {
            ss::string_sort(
                it.begin(), it.end(),
                [](const bdta3_sort_item& x, size_t off) {
                    // The cast to unsigned keeps bytes above 0x7F behind the ASCII ones, matching
                    // the order that less gives.
                    return static_cast<unsigned char>(static_cast<const bdta3_colstr*>(x.value)->data[off]);
                },
                [](const bdta3_sort_item& x) {
                    return static_cast<size_t>(static_cast<const bdta3_colstr*>(x.value)->len);
                },
                less);
        }
    });
}
#endif

// Registers one run per kind, with arguments 0 to 7.
void keys(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"keys"});
    for (int64_t k = kIntUniform; k <= kStrLong; k++)
        b->Args({k});
}

} // namespace

BENCHMARK(BM_bucket_sort_col)->Apply(keys);
BENCHMARK(BM_std_sort)->Apply(keys);
BENCHMARK(BM_std_stable_sort)->Apply(keys);
#ifdef RVI_HAVE_PDQSORT
BENCHMARK(BM_pdqsort)->Apply(keys);
#endif
#ifdef RVI_HAVE_SPREADSORT
BENCHMARK(BM_spreadsort)->Apply(keys);
#endif
