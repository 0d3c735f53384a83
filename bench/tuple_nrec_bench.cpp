// Rows written as stored records: tuple4_convert_to_nrec of a row of 5 and
// of 50 mixed columns (INTEGER, VARCHAR, BIGINT, DATE, DEC, CHAR, DOUBLE, a
// NULL VARCHAR, BOOLEAN, TIMESTAMP in turn), without and with one column
// encrypted (AES-128-CBC with a SHA-256 digest, a prepared key set as a
// server keeps one), beside memcpy of the same record bytes.  Each
// iteration checks the record's length.  Reading back: tuple4_from_nrec of
// the same records into a new tuple (freed each time) through the tests'
// reference field locator, which finds each field by walking the record
// from its start (a host keeping page offsets does less).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../tests/support/malloc_memobj.h"
#include "bench_check.h"
#include "calc/date_value.h"
#include "calc/dec_text.h"
#include "crypto/cyt_enc.h"
#include "crypto/cyt_lib.h"
#include "types/nrec_cyt.h"
#include "tuple/tuple4_free.h"
#include "tuple/tuple4_nrec.h"
#include "tuple/tuple4_nrec_read.h"
#include "../tests/tuple/nrec_ref_host.h"

namespace {

// A table of n mixed columns and one row of values, kept for the run.
struct Row {
    rt_memobj mo{};
    exec_env env{};
    std::vector<tuple4_col_desc> cols;
    std::vector<uint16_t> map;
    tuple4_tab_desc d{};
    tuple4* tp = nullptr;
    // These three structures form a chain: the encrypted column points to cd, cd to info, and info
    // to enc. The tuple descriptor likewise points into cols and map. A copied Row would still
    // point into its source, so a Row stays where it is built.
    cyt_col_desc cd{};
    cyt_key_set enc{};
    cyt_cache_info info{};

    Row(int n, bool encrypted)
    {
        mo = mallocmo::make();
        // Column i takes kind i % 10, so a 5-column row stops at DEC, while 50 columns hold each
        // kind five times.
        static const uint16_t kinds[10] = {NTYPE_INT,    NTYPE_VARCHAR, NTYPE_BIGINT, NTYPE_DATE,    NTYPE_DEC,
                                           NTYPE_CHAR,   NTYPE_DOUBLE,  NTYPE_VARCHAR, NTYPE_BOOLEAN, NTYPE_TIMESTAMP};
        uint32_t size = 56;
        for (int i = 0; i < n; i++) {
            tuple4_col_desc c{};
            c.fix_off = TUPLE4_NO_FIX_OFF;
            c.def_len = TUPLE4_DEF_NULL;
            c.type.type = kinds[i % 10];
            c.type.len = c.type.type == NTYPE_DEC ? 12 : c.type.type == NTYPE_CHAR ? 8 : 40;
            c.type.prec = c.type.type == NTYPE_DEC ? 2 : 0;
            cols.push_back(c);
            map.push_back(static_cast<uint16_t>(i));
            // Each cell's length is rounded up to a multiple of 8 before it is added: a length of
            // 5 adds (5 + 7) / 8 * 8 = 8, and 24 stays 24. The sum must cover every column, since
            // it becomes data_size, set before the tuple is created.
            size += (ntype_get_dop_length_by_plsql_type(c.type.type) + 7u) / 8u * 8u;
        }
        if (encrypted) {
            cd.algo_id = 514;
            cd.key_mode = 'C';
            for (int i = 0; i < 16; i++)
                cd.key[i] = static_cast<uint8_t>(i);
            cd.key_len = 16;
            cd.hash_id = 2304;
            cd.digest_len = 32;
            // This call reports success as 1, unlike the neighbouring calls that return 0. It gets
            // the same algorithm id and 16-byte key as the column descriptor, so the prepared set
            // and the descriptor agree.
            BENCH_CHECK(cyt_encrypt_init(nullptr, 514, cd.key, 16, &enc, 0) == 1);
            info.id = 514;
            info.enc_set = &enc;
            cd.enc_info = &info;
            cols[1].encrypted = 1; // the first VARCHAR
            cols[1].cyt = &cd;
        }
        d.ncols = static_cast<uint16_t>(n);
        d.n_flds = static_cast<uint16_t>(n);
        // The addresses are taken only after the last push_back; a later one could reallocate the
        // vectors and leave the descriptor with dangling pointers.
        d.cols = cols.data();
        d.fld_map = map.data();
        d.data_size = size;
        tp = tuple4_space_create(&env, &mo, &d);
        BENCH_CHECK(tp != nullptr);
        for (int i = 0; i < n; i++) {
            dop_data* c = tp->cells[i];
            switch (cols[i].type.type) {
            case NTYPE_INT: c->i.v = 123456 + i; break;
            case NTYPE_BIGINT: c->l.v = 9876543210LL * i; break;
            case NTYPE_BOOLEAN: c->i.v = i & 1; break;
            case NTYPE_DOUBLE: c->d.v = 3.25 * i; break;
            case NTYPE_DATE: zvtime_encode_without_check(&c->dt.v, 2024, 2, 29, 0, 0, 0, 0, ZVTIME_TZ_NONE); break;
            case NTYPE_TIMESTAMP:
                zvtime_encode_without_check(&c->dt.v, 2024, 2, 29, 12, 30, 15, 250000000, ZVTIME_TZ_NONE);
                break;
            case NTYPE_DEC: BENCH_CHECK(xdec_from_char(&c->dec.v, "1234.56", 7) == 0); break;
            case NTYPE_CHAR: BENCH_CHECK(nstr_assign_const_ex(&env, &mo, &c->str, 3, "abc") == 0); break;
            case NTYPE_VARCHAR:
                // Skips the status assignment below, so this cell is never marked DOP_VALUE. It
                // happens at columns 7, 17, 27, 37 and 47 of the wide row, and not at all in the
                // 5-column row.
                if (i % 10 == 7)
                    continue; // the NULL one
                BENCH_CHECK(nstr_assign_const_ex(&env, &mo, &c->str, 24, "a row of some stored text") == 0);
                break;
            default: break;
            }
            c->status = DOP_VALUE;
        }
        // The row number sits past the column cells, at index n + 1 (cells[6] for 5 columns). The
        // read benchmark expects the same 42 back, so the two must change together.
        tp->cells[n + 1]->rowid.v.row_no = 42;
    }
};

// A record begins with its total length in two bytes, high byte first: 0x01 0x2C gives 256 + 44 =
// 300.
uint32_t rec_len(const uint8_t* r)
{
    return (uint32_t{r[0]} << 8) | r[1];
}

// The library is initialised once per process, on the first call, and the result is reused. On
// failure the run is marked as skipped, and the caller must return before building an encrypted
// Row.
bool crypto_ready(benchmark::State& state)
{
    static const bool ok = cyt_sys_init(nullptr) == 0;
    if (!ok)
        state.SkipWithError("libcrypto not available");
    return ok;
}

void BM_tuple4_convert_to_nrec(benchmark::State& state)
{
    const bool encrypted = state.range(1) != 0;
    if (encrypted && !crypto_ready(state))
        return;
    Row row(static_cast<int>(state.range(0)), encrypted);
    std::vector<uint8_t> rec(TUPLE4_REC_ROOM);
    int32_t code = 0;
    // One conversion before timing fixes the expected length; the loop then rewrites the same
    // buffer and compares lengths, not contents.
    BENCH_CHECK(tuple4_convert_to_nrec(&row.env, &row.mo, row.tp, &row.d, rec.data(), &code) != nullptr);
    const uint32_t want = rec_len(rec.data());
    for (auto _ : state) {
        BENCH_CHECK(tuple4_convert_to_nrec(&row.env, &row.mo, row.tp, &row.d, rec.data(), &code) != nullptr);
        BENCH_CHECK(rec_len(rec.data()) == want);
        benchmark::ClobberMemory();
    }
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
    state.counters["bytes"] = want;
}
BENCHMARK(BM_tuple4_convert_to_nrec)->ArgNames({"cols", "encrypted"})->Args({5, 0})->Args({50, 0})
    ->Args({5, 1})->Args({50, 1});

void BM_memcpy_of_the_record(benchmark::State& state)
{
    Row row(static_cast<int>(state.range(0)), false);
    std::vector<uint8_t> rec(TUPLE4_REC_ROOM), copy(TUPLE4_REC_ROOM);
    int32_t code = 0;
    BENCH_CHECK(tuple4_convert_to_nrec(&row.env, &row.mo, row.tp, &row.d, rec.data(), &code) != nullptr);
    const uint32_t n = rec_len(rec.data());
    for (auto _ : state) {
        memcpy(copy.data(), rec.data(), n);
        benchmark::ClobberMemory();
        // Reading the last byte confirms the copy reached the record's end; n must be at least 1
        // here.
        BENCH_CHECK(copy[n - 1] == rec[n - 1]);
    }
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
    state.counters["bytes"] = n;
}
BENCHMARK(BM_memcpy_of_the_record)->ArgName("cols")->Arg(5)->Arg(50);

void BM_tuple4_from_nrec_with_reference_locator(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Row row(n, false);
    std::vector<uint8_t> rec(TUPLE4_REC_ROOM);
    int32_t code = 0;
    BENCH_CHECK(tuple4_convert_to_nrec(&row.env, &row.mo, row.tp, &row.d, rec.data(), &code) != nullptr);
    nrechost::Host host;
    void* saved[DTA_HOOK_N];
    // The hook table is global to the process, so its slots are saved before the reference host is
    // installed and put back after the loop. Otherwise later benchmarks would run with this host's
    // hooks, even after host has gone out of scope.
    memcpy(saved, global_dta_hook.slot, sizeof saved);
    host.install();
    for (auto _ : state) {
        tuple4* tp = tuple4_from_nrec(&row.env, &row.mo, rec.data(), &row.d, &code);
        BENCH_CHECK(tp != nullptr);
        BENCH_CHECK(tp->cells[n + 1]->rowid.v.row_no == 42 && tp->cells[0]->i.v == 123456);
        // Freeing inside the loop keeps memory from growing with the iteration count, so the
        // reported rate covers creating, filling and releasing a tuple.
        tuple4_free(&row.env, &row.mo, tp, &row.d);
    }
    memcpy(global_dta_hook.slot, saved, sizeof saved);
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
    state.counters["bytes"] = rec_len(rec.data());
}
BENCHMARK(BM_tuple4_from_nrec_with_reference_locator)->ArgName("cols")->Arg(5)->Arg(50);

} // namespace
