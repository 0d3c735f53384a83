// Fitting a 1,000-row batch column to its column definition with
// bdta3_col_adjust_values: a VARCHAR column of mixed ASCII and Chinese UTF-8
// text checked against a character limit of 12 (every value passes, so each
// row is measured in bytes, then counted in characters), beside the plain
// loop a C++ caller would write over the same cells (count the bytes that do
// not continue a UTF-8 character); and a DEC column rounded to DEC(12, 2),
// beside rounding the same values held as doubles with std::round.  The DEC
// column is restored from a pristine copy before every pass on both sides (a
// rounded column would only be checked on the next pass); items are rows.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "batch/bdta3.h"
#include "batch/bdta3_adjust.h"
#include "batch/bdta3_cell.h"
#include "bench_check.h"
#include "calc/calc_var.h"
#include "calc/dec_conv.h"
#include "calc/dec_text.h"
#include "calc/mbs_len.h"
#include "../tests/support/malloc_memobj.h"

namespace {

constexpr uint32_t kRows = 1000;
constexpr uint16_t kCharLimit = 12;

struct Columns {
    Columns()
    {
        // The UTF-8 character set of the value calculus.
        global_calc_var.char_code = 1;
        zv_init_mb_char_fun();
        zv_init_mb_char_fun_ex();
        mo = mallocmo::make();
        const uint16_t types[] = {NTYPE_VARCHAR, NTYPE_DEC};
        b = bdta3_create_with_col_data(&env, &mo, 2, types, kRows);
        BENCH_CHECK(b != nullptr);
        std::mt19937 rng(3);
        const char* pieces[] = {"a", "Q", "7", "\xE4\xB8\xAD", "\xE6\x96\x87"};
        dop_data c{};
        c.status = DOP_VALUE;
        for (uint32_t r = 0; r < kRows; r++) {
            std::string s;
            for (uint32_t k = 1 + rng() % kCharLimit; k > 0; k--)
                s += pieces[rng() % 5];
            b->cols[0].data->status[r] = DOP_VALUE;
            BENCH_CHECK(bdta3_col_assign_str(&env, &mo, &b->cols[0], r, s.data(), static_cast<uint32_t>(s.size()),
                                             0) == 0);
            text.push_back(s);
            const std::string d = std::to_string(rng() % 100000000) + "." + std::to_string(100 + rng() % 900);
            BENCH_CHECK(xdec_from_char(&c.dec.v, d.data(), static_cast<uint32_t>(d.size())) == 0);
            BENCH_CHECK(bdta3_set_dec(&env, &mo, &b->cols[1], r, &c) == 0);
            doubles.push_back(std::stod(d));
            rounded.push_back(std::round(doubles.back() * 100) / 100);
        }
        b->n_rows = kRows;
        pristine.assign(b->cols[1].data->values, b->cols[1].data->values + kRows * sizeof(xdec));
    }
    exec_env env{};
    rt_memobj mo{};
    bdta3* b = nullptr;
    std::vector<std::string> text;
    std::vector<uint8_t> pristine;
    std::vector<double> doubles, rounded;
};

Columns& columns()
{
    static Columns c;
    return c;
}

double dec_at(const Columns& c, uint32_t row)
{
    int32_t code = 0;
    const auto* v = reinterpret_cast<const xdec*>(c.b->cols[1].data->values + row * sizeof(xdec));
    const double d = xdec_get_double(v, &code, 0);
    BENCH_CHECK(code == 0);
    return d;
}

void BM_bdta3_adjust_varchar_clen_1000(benchmark::State& state)
{
    Columns& c = columns();
    ntype t{};
    t.type = NTYPE_VARCHAR;
    t.len = 64;
    t.prec = NTYPE_PREC_CLEN;
    t.clen = kCharLimit;
    for (auto _ : state)
        BENCH_CHECK(bdta3_col_adjust_values(&c.b->cols[0], kRows, &t) == 0);
    // A limit of 0 characters refuses the first value.
    t.clen = 0;
    BENCH_CHECK(bdta3_col_adjust_values(&c.b->cols[0], kRows, &t) == -6108);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}

void BM_plain_utf8_count_1000(benchmark::State& state)
{
    Columns& c = columns();
    for (auto _ : state) {
        bool ok = true;
        for (uint32_t r = 0; r < kRows; r++) {
            const bdta3_colstr* cell = reinterpret_cast<const bdta3_colstr*>(c.b->cols[0].data->values) + r;
            if (c.b->cols[0].data->status[r] == DOP_NULL || cell->len + cell->n_blanks <= kCharLimit)
                continue;
            uint32_t chars = 0;
            for (uint32_t i = 0; i < cell->len; i++)
                chars += (static_cast<uint8_t>(cell->data[i]) & 0xC0) != 0x80;
            ok &= chars + cell->n_blanks <= kCharLimit;
        }
        BENCH_CHECK(ok);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}

void BM_bdta3_adjust_dec_round_1000(benchmark::State& state)
{
    Columns& c = columns();
    ntype t{};
    t.type = NTYPE_DEC;
    t.len = 12;
    t.prec = 2;
    for (auto _ : state) {
        memcpy(c.b->cols[1].data->values, c.pristine.data(), c.pristine.size());
        BENCH_CHECK(bdta3_col_adjust_values(&c.b->cols[1], kRows, &t) == 0);
    }
    for (uint32_t r = 0; r < kRows; r += 97)
        BENCH_CHECK(std::fabs(dec_at(c, r) - c.rounded[r]) < 1e-6);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}

void BM_plain_double_round_1000(benchmark::State& state)
{
    Columns& c = columns();
    std::vector<double> work(kRows);
    for (auto _ : state) {
        memcpy(work.data(), c.doubles.data(), kRows * sizeof(double));
        for (uint32_t r = 0; r < kRows; r++)
            work[r] = std::round(work[r] * 100) / 100;
        benchmark::DoNotOptimize(work.data());
    }
    for (uint32_t r = 0; r < kRows; r += 97)
        BENCH_CHECK(work[r] == c.rounded[r]);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}

} // namespace

BENCHMARK(BM_bdta3_adjust_varchar_clen_1000);
BENCHMARK(BM_plain_utf8_count_1000);
BENCHMARK(BM_bdta3_adjust_dec_round_1000);
BENCHMARK(BM_plain_double_round_1000);
