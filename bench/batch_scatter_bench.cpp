// Scatter copy of 10,000 rows named by a shuffled row list, INTEGER and
// VARCHAR(20) columns: bdta3_col_scatter_copy beside a plain gather loop
// over the same row list (status bytes and elements; string bytes copied
// into a preallocated area).  Each iteration checks a gathered value.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "../tests/support/malloc_memobj.h"
#include "batch/bdta3_cell.h"
#include "batch/bdta3_scatter.h"
#include "bench_check.h"

namespace {

// Times moving 10,000 rows from one batch to another in shuffled order, once through the library
// call and once through a hand-written loop. Both benchmarks build a Gather before timing starts,
// so they work on equal rows and an equal list, and the benchmark argument picks the column to
// move. After each pass, destination row 17 is compared with the source row the list names for it.
constexpr uint32_t kRows = 10000;

struct Gather {
    rt_memobj mo{};
    exec_env env{};
    bdta3* src = nullptr;
    bdta3* dst = nullptr;
    std::vector<uint32_t> list;

    // Source row r holds the integer r and a text ending in r, so the expected content of a
    // destination row follows from the list alone.
    Gather()
    {
        mo = mallocmo::make();
        const uint16_t types[] = {NTYPE_INT, NTYPE_VARCHAR};
        src = bdta3_create_with_col_data(&env, &mo, 2, types, kRows);
        dst = bdta3_create_with_col_data(&env, &mo, 2, types, kRows);
        BENCH_CHECK(src != nullptr && dst != nullptr);
        for (uint32_t r = 0; r < kRows; r++) {
            dop_data v{};
            v.i.status = 1;
            v.i.v = static_cast<int32_t>(r);
            BENCH_CHECK(bdta3_put_fld_data(&env, src, &v, &mo, r, 0) == 0);
            const std::string s = "value number " + std::to_string(r);
            BENCH_CHECK(bdta3_set_str_from_str_with_len(&env, &mo, &src->cols[1], r, s.data(),
                                                        static_cast<uint32_t>(s.size())) == 0);
        }
        src->n_rows = kRows;
        list.resize(kRows);
        // Shuffling 0 to 9999 gives a permutation: each source row is copied exactly once. The
        // fixed seed gives both benchmarks the same access order.
        std::iota(list.begin(), list.end(), 0u);
        std::shuffle(list.begin(), list.end(), std::mt19937(149));
    }
};

void BM_bdta3_col_scatter_copy_10000_rows(benchmark::State& state)
{
    Gather g;
    const uint16_t c = static_cast<uint16_t>(state.range(0));
    const uint16_t type = g.src->types[c];
    for (auto _ : state) {
        // This call sits inside the timed loop and runs for both columns, so its cost is part of
        // the measured time.
        bdta3_coldata_str_free(&g.env, &g.mo, g.dst->cols[c].data, 0); // an empty area each time
        BENCH_CHECK(bdta3_col_scatter_copy(&g.env, &g.mo, &g.dst->cols[c], &g.src->cols[c], g.list.data(), kRows,
                                           type) == 0);
        benchmark::ClobberMemory();
        // The integer check is exact, since source row p holds p; the text check compares lengths
        // only. If list[17] is 42, the expected values are 42 and 15 bytes.
        if (c == 0)
            BENCH_CHECK(reinterpret_cast<int32_t*>(g.dst->cols[0].data->values)[17] ==
                        static_cast<int32_t>(g.list[17]));
        else
            BENCH_CHECK(reinterpret_cast<bdta3_colstr*>(g.dst->cols[1].data->values)[17].len ==
                        reinterpret_cast<bdta3_colstr*>(g.src->cols[1].data->values)[g.list[17]].len);
    }
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kRows,
                                                  benchmark::Counter::kIsRate);
}
// The argument is used directly as the column index: 0 is INTEGER, 1 is VARCHAR.
BENCHMARK(BM_bdta3_col_scatter_copy_10000_rows)->ArgName("varchar")->Arg(0)->Arg(1);

void BM_plain_gather_loop_10000_rows(benchmark::State& state)
{
    Gather g;
    const uint16_t c = static_cast<uint16_t>(state.range(0));
    const bdta3_coldata* sd = g.src->cols[c].data;
    bdta3_coldata* dd = g.dst->cols[c].data;
    // 480,000 bytes for texts of at most 17 bytes each, so used cannot run past the end. Longer
    // source texts would need a larger factor.
    std::vector<char> area(kRows * 48);
    for (auto _ : state) {
        size_t used = 0;
        for (uint32_t i = 0; i < kRows; i++) {
            const uint32_t p = g.list[i];
            dd->status[i] = sd->status[p];
            if (c == 0) {
                memcpy(dd->values + i * 4, sd->values + size_t{p} * 4, 4);
            } else {
                const auto* s = reinterpret_cast<const bdta3_colstr*>(sd->values) + p;
                auto* d = reinterpret_cast<bdta3_colstr*>(dd->values) + i;
                *d = *s;
                memcpy(area.data() + used, s->data, s->len);
                // The struct copy left the pointer on the source's bytes, so it is moved to the
                // copy. These bytes belong to area, and the cells must not be read once it is
                // gone.
                d->data = area.data() + used;
                used += s->len;
            }
        }
        benchmark::ClobberMemory();
        if (c == 0)
            BENCH_CHECK(reinterpret_cast<int32_t*>(dd->values)[17] == static_cast<int32_t>(g.list[17]));
        else
            BENCH_CHECK(reinterpret_cast<bdta3_colstr*>(dd->values)[17].len ==
                        reinterpret_cast<const bdta3_colstr*>(sd->values)[g.list[17]].len);
    }
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kRows,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_plain_gather_loop_10000_rows)->ArgName("varchar")->Arg(0)->Arg(1);

} // namespace
