// Batch cells through the column's functions beside direct array indexing:
// per-row get and ptr of a 10,000-row INTEGER column and a VARCHAR(20)
// column against summing the value array (cells array) by index, and the
// copier's block path (no list, no map) against its row-by-row path (an
// identity list) and against memcpy of the same bytes.  Every iteration
// checks its sum or the copied bytes; items are rows.
#include <benchmark/benchmark.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "batch/bdta3.h"
#include "batch/bdta3_cell.h"
#include "bench_check.h"
#include "../tests/support/malloc_memobj.h"

namespace {

constexpr uint32_t kRows = 10000;
// Text length without the terminator; buffers for printing add one byte.
constexpr uint32_t kStrLen = 20;

// A batch of one INTEGER and one VARCHAR(20) column, every row a value, the
// columns marked as possibly NULL so that ptr reads each status byte.
struct Fixture {
    // Writes the rows through the column setters and sets the row count by hand afterwards. The
    // benchmarks rely on these exact contents for their expected sums.
    Fixture()
    {
        mo = mallocmo::make();
        const uint16_t types[] = {7, 2};
        b = bdta3_create_with_col_data(&env, &mo, 2, types, kRows);
        BENCH_CHECK(b != nullptr);
        // Cleared and marked as a value once, then reused: only the number changes from row to
        // row.
        dop_data c;
        memset(&c, 0, sizeof c);
        c.status = 1;
        char text[kStrLen + 1];
        for (uint32_t r = 0; r < kRows; r++) {
            c.i.v = static_cast<int32_t>(r);
            BENCH_CHECK(bdta3_set_int(&env, &mo, &b->cols[0], r, &c) == 0);
            // Zero-padded to the full width: row 37 becomes eighteen zeros and "37". The last
            // character is therefore r mod 10, which the text benchmarks add up.
            snprintf(text, sizeof text, "%020u", r);
            BENCH_CHECK(bdta3_set_str_from_str(&env, &mo, &b->cols[1], r, text) == 0);
        }
        b->n_rows = kRows;
        // 10000 * 9999 / 2 = 49995000, the sum of all row numbers.
        int_sum = int64_t{kRows} * (kRows - 1) / 2;
    }
    // The destructor body runs before the members go, so the environment and the memory object are
    // still there for the call.
    ~Fixture() { bdta3_free2(&env, &mo, b); }

    exec_env env{};
    rt_memobj mo{};
    bdta3* b = nullptr;
    int64_t int_sum = 0;
};

// Built on first use and shared by all benchmarks here, so they may only read it: a changed cell
// would break the sums checked by the others.
Fixture& fixture()
{
    static Fixture f;
    return f;
}

// Each get call goes through a function pointer held in the column data and fills a whole cell,
// from which the loop takes the number.
void BM_batch_int_get_through_slot(benchmark::State& state)
{
    Fixture& f = fixture();
    bdta3_col* col = &f.b->cols[0];
    dop_data c;
    for (auto _ : state) {
        int64_t sum = 0;
        for (uint32_t r = 0; r < kRows; r++) {
            col->data->get(&f.env, &f.mo, col, r, &c);
            sum += c.i.v;
        }
        BENCH_CHECK(sum == f.int_sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}

// The call returns the address of the stored value instead of filling a cell. Every row holds a
// value, so the result is read without a test.
void BM_batch_int_ptr_through_slot(benchmark::State& state)
{
    Fixture& f = fixture();
    bdta3_col* col = &f.b->cols[0];
    for (auto _ : state) {
        int64_t sum = 0;
        for (uint32_t r = 0; r < kRows; r++)
            sum += *static_cast<const int32_t*>(col->data->ptr(col, r));
        BENCH_CHECK(sum == f.int_sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}

void BM_batch_int_direct_index(benchmark::State& state)
{
    Fixture& f = fixture();
    const auto* v = reinterpret_cast<const int32_t*>(f.b->cols[0].data->values);
    for (auto _ : state) {
        // Makes the compiler treat the pointer as used and possibly changed in each pass;
        // otherwise it could work out the sum once and reuse it.
        benchmark::DoNotOptimize(v);
        int64_t sum = 0;
        for (uint32_t r = 0; r < kRows; r++)
            sum += v[r];
        BENCH_CHECK(sum == f.int_sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}

// The last digit of each 20-digit text, summed: r mod 10 over the rows.
constexpr int64_t kDigitSum = int64_t{kRows} / 10 * 45;

void BM_batch_varchar_get_through_slot(benchmark::State& state)
{
    Fixture& f = fixture();
    bdta3_col* col = &f.b->cols[1];
    dop_data c;
    // The string cell is set up once before the loop, because get writes into it, and is reused
    // for all rows.
    rvi::types::nstr_init(&c.str);
    for (auto _ : state) {
        int64_t sum = 0;
        for (uint32_t r = 0; r < kRows; r++) {
            col->data->get(&f.env, &f.mo, col, r, &c); // 20 bytes: copied inline
            // The digit's character minus '0' gives its value. Each block of ten rows adds 45, so
            // 1000 blocks give 45000.
            sum += c.str.buf[kStrLen - 1] - '0';
        }
        BENCH_CHECK(sum == kDigitSum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}

void BM_batch_varchar_ptr_through_slot(benchmark::State& state)
{
    Fixture& f = fixture();
    bdta3_col* col = &f.b->cols[1];
    for (auto _ : state) {
        int64_t sum = 0;
        for (uint32_t r = 0; r < kRows; r++) {
            const auto* cell = static_cast<const bdta3_colstr*>(col->data->ptr(col, r));
            // Taking len - 1 needs a text that is not empty; the fixture stores 20 bytes in every
            // row.
            sum += cell->data[cell->len - 1] - '0';
        }
        BENCH_CHECK(sum == kDigitSum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}

// The lower bound for the two text benchmarks above: the same bytes are read, but no function is
// called for a row.
void BM_batch_varchar_direct_index(benchmark::State& state)
{
    Fixture& f = fixture();
    const auto* cells = reinterpret_cast<const bdta3_colstr*>(f.b->cols[1].data->values);
    for (auto _ : state) {
        benchmark::DoNotOptimize(cells);
        int64_t sum = 0;
        for (uint32_t r = 0; r < kRows; r++)
            sum += cells[r].data[cells[r].len - 1] - '0';
        BENCH_CHECK(sum == kDigitSum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}

// ---------------------------------------------------------------- copies

struct CopyTarget {
    // Gives each copy benchmark a destination batch of its own with the column types and row
    // capacity of the fixture. Only a reference to the fixture is kept, and the destination is
    // freed with the fixture's memory object.
    explicit CopyTarget(Fixture& f) : f(f)
    {
        const uint16_t types[] = {7, 2};
        dst = bdta3_create_with_col_data(&f.env, &f.mo, 2, types, kRows);
        BENCH_CHECK(dst != nullptr);
        ident.resize(kRows);
        // Entry r holds r, so copying through the list yields the same rows as copying without it,
        // and one check serves both.
        std::iota(ident.begin(), ident.end(), 0u);
    }
    ~CopyTarget() { bdta3_free2(&f.env, &f.mo, dst); }
    // Compares the whole column: 4 bytes per value and one status byte per row.
    void check_int() const
    {
        BENCH_CHECK(memcmp(dst->cols[0].data->values, f.b->cols[0].data->values, kRows * 4) == 0);
        BENCH_CHECK(memcmp(dst->cols[0].data->status, f.b->cols[0].data->status, kRows) == 0);
    }
    void check_str() const
    {
        const auto* a = reinterpret_cast<const bdta3_colstr*>(dst->cols[1].data->values);
        const auto* b = reinterpret_cast<const bdta3_colstr*>(f.b->cols[1].data->values);
        // Looks at the last row, comparing the bytes behind the cells rather than the cells, whose
        // pointers differ between the batches. The length is tested first, so memcmp runs only on
        // a text of full length.
        BENCH_CHECK(a[kRows - 1].len == kStrLen && memcmp(a[kRows - 1].data, b[kRows - 1].data, kStrLen) == 0);
    }

    Fixture& f;
    bdta3* dst = nullptr;
    std::vector<uint32_t> ident;
};

// The null list selects the block path.
void BM_batch_int_copy_block(benchmark::State& state)
{
    Fixture& f = fixture();
    CopyTarget t(f);
    for (auto _ : state)
        BENCH_CHECK(bdta3_cpy_int(&f.env, &f.mo, &f.b->cols[0], 0, &t.dst->cols[0], 0, nullptr, kRows) == 0);
    t.check_int();
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}

// The list changes nothing in the result but makes the copier go row by row, so the gap to the
// block benchmark is the price of that path.
void BM_batch_int_copy_per_row(benchmark::State& state)
{
    Fixture& f = fixture();
    CopyTarget t(f);
    for (auto _ : state)
        BENCH_CHECK(bdta3_cpy_int(&f.env, &f.mo, &f.b->cols[0], 0, &t.dst->cols[0], 0, t.ident.data(), kRows) ==
                    0);
    t.check_int();
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}

void BM_batch_int_copy_memcpy(benchmark::State& state)
{
    Fixture& f = fixture();
    CopyTarget t(f);
    for (auto _ : state) {
        // Status bytes and values are both copied, since check_int compares both and the copier
        // has to deliver both.
        memcpy(t.dst->cols[0].data->status, f.b->cols[0].data->status, kRows);
        memcpy(t.dst->cols[0].data->values, f.b->cols[0].data->values, kRows * 4);
        // Tells the compiler that the written memory may be read, so it cannot drop copies that
        // the next pass overwrites.
        benchmark::ClobberMemory();
    }
    t.check_int();
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}

// Strings are copied row by row in both forms (their bytes go into the
// destination's area); the list form reads the row through it.
void varchar_copy(benchmark::State& state, bool with_list)
{
    Fixture& f = fixture();
    CopyTarget t(f);
    // Its text area is rewound before each pass. One pass stores 10000 * 20 = 200000 bytes, and
    // without the rewind the passes would pile up in the area.
    bdta3_coldata* d = t.dst->cols[1].data;
    for (auto _ : state) {
        d->str_used = d->str_start; // the area holds every row: nothing goes apart
        BENCH_CHECK(bdta3_cpy_str(&f.env, &f.mo, &f.b->cols[1], 0, &t.dst->cols[1], 0,
                                  with_list ? t.ident.data() : nullptr, kRows) == 0);
    }
    t.check_str();
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}

void BM_batch_varchar_copy_no_list(benchmark::State& state)
{
    varchar_copy(state, false);
}

void BM_batch_varchar_copy_per_row_list(benchmark::State& state)
{
    varchar_copy(state, true);
}

} // namespace

BENCHMARK(BM_batch_int_get_through_slot);
BENCHMARK(BM_batch_int_ptr_through_slot);
BENCHMARK(BM_batch_int_direct_index);
BENCHMARK(BM_batch_varchar_get_through_slot);
BENCHMARK(BM_batch_varchar_ptr_through_slot);
BENCHMARK(BM_batch_varchar_direct_index);
BENCHMARK(BM_batch_int_copy_block);
BENCHMARK(BM_batch_int_copy_per_row);
BENCHMARK(BM_batch_int_copy_memcpy);
BENCHMARK(BM_batch_varchar_copy_no_list);
BENCHMARK(BM_batch_varchar_copy_per_row_list);
