// Batch rows written as stored records: bdta3_convert_to_nrec over every row
// of a 10,000-row batch of 10 mixed columns (INTEGER, VARCHAR, BIGINT, DATE,
// DEC, CHAR, DOUBLE, a VARCHAR NULL in every fourth row, SMALLINT,
// TIMESTAMP), with plain and with compressed fields, beside
// tuple4_convert_to_nrec of the same rows held as tuples.  Each iteration
// writes all rows and checks the summed record length.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../tests/support/malloc_memobj.h"
#include "batch/bdta3_cell.h"
#include "batch/bdta3_nrec.h"
#include "bench_check.h"
#include "calc/date_value.h"
#include "calc/dec_conv.h"
#include "params/ini_page.h"
#include "tuple/tuple4_nrec.h"

namespace {

constexpr uint32_t kRows = 10000;
// Has to match the kinds table in the constructor. In a tuple, the two cells after the columns,
// kCols and kCols + 1, are filled separately.
constexpr uint16_t kCols = 10;

// Holds the same rows twice, as tuples and as a batch, together with the descriptors that each
// writer needs. The descriptors point into the vectors here, so a copy of this object would still
// refer to the original's storage.
struct Rows {
    rt_memobj mo{};
    exec_env env{};
    std::vector<tuple4_col_desc> cols;
    std::vector<uint16_t> map;
    tuple4_tab_desc d{};
    std::vector<tuple4*> tuples;
    std::vector<bdta3_fld_desc> flds;
    std::vector<int32_t> fixed;
    bdta3_rec_layout lay{};
    bdta3* batch = nullptr;

    // Describes the columns first, then fills both forms in one loop. The flag only reaches the
    // batch's field descriptors; the tuples are the same either way.
    explicit Rows(bool compressed)
    {
        ini_set_global_page_size(32768);
        mo = mallocmo::make();
        static const uint16_t kinds[kCols] = {NTYPE_INT, NTYPE_VARCHAR, NTYPE_BIGINT,  NTYPE_DATE,     NTYPE_DEC,
                                              NTYPE_CHAR, NTYPE_DOUBLE, NTYPE_VARCHAR, NTYPE_SMALLINT, NTYPE_TIMESTAMP};
        uint32_t size = 56;
        std::vector<uint16_t> ids;
        for (uint16_t i = 0; i < kCols; i++) {
            tuple4_col_desc c{};
            c.fix_off = TUPLE4_NO_FIX_OFF;
            c.def_len = TUPLE4_DEF_NULL;
            c.type.type = kinds[i];
            // Lengths are 12 for DEC, 8 for CHAR and 40 for all other types. Only DEC gets a
            // scale, 2.
            c.type.len = c.type.type == NTYPE_DEC ? 12 : c.type.type == NTYPE_CHAR ? 8 : 40;
            c.type.prec = c.type.type == NTYPE_DEC ? 2 : 0;
            cols.push_back(c);
            map.push_back(i);
            ids.push_back(kinds[i]);
            // Adds the cell length rounded up to a multiple of 8: a length of 12 counts as (12 +
            // 7) / 8 * 8 = 16, while 16 stays 16.
            size += (ntype_get_dop_length_by_plsql_type(c.type.type) + 7u) / 8u * 8u;
            bdta3_fld_desc f{};
            f.type = c.type;
            f.compressed = compressed ? 1 : 0;
            flds.push_back(f);
            // One flag per column, looked up by type and later passed to the batch writer; its
            // order must follow the columns.
            fixed.push_back(ntype_represent_fixed_flag_arr[kinds[i]]);
        }
        d.ncols = kCols;
        d.n_flds = kCols;
        // The addresses are taken only now that the loop has finished, because a growing vector
        // may move its elements.
        d.cols = cols.data();
        d.fld_map = map.data();
        d.data_size = size;
        d.rbp_flag = 1;
        lay.n_flds = kCols;
        lay.first_var = kCols;
        lay.n_cols = kCols;
        lay.flds = flds.data();
        lay.fld_map = map.data();
        lay.mvcc_flag = 1;
        batch = bdta3_create_with_col_data(&env, &mo, kCols, ids.data(), kRows);
        BENCH_CHECK(batch != nullptr);
        static const char* const texts[] = {"a row of some stored text", "SHIP", "pending", "12345"};
        for (uint32_t r = 0; r < kRows; r++) {
            tuple4* tp = tuple4_space_create(&env, &mo, &d);
            BENCH_CHECK(tp != nullptr);
            for (uint16_t i = 0; i < kCols; i++) {
                dop_data* c = tp->cells[i];
                c->status = DOP_VALUE;
                switch (kinds[i]) {
                // Spreads the values below 70000, so they go beyond the 16-bit range: row 2000
                // gives 74000 % 70000 = 4000.
                case NTYPE_INT: c->i.v = static_cast<int32_t>(r * 37 % 70000); break;
                case NTYPE_SMALLINT: c->i.v = static_cast<int32_t>(r % 300); break;
                case NTYPE_BIGINT: c->l.v = 1000LL * r; break;
                // Quarters from 0 to 1249.75, which a double holds exactly.
                case NTYPE_DOUBLE: c->d.v = (r % 5000) / 4.0; break;
                // The encoder does not check its input, so the parts are kept valid: years 1990 to
                // 2039, months 1 to 12, and days up to 28, which every month has.
                case NTYPE_DATE: zvtime_encode_without_check(&c->dt.v, 1990 + r % 50, 1 + r % 12, 1 + r % 28, 0, 0, 0,
                                                             0, ZVTIME_TZ_NONE); break;
                case NTYPE_TIMESTAMP:
                    zvtime_encode_without_check(&c->dt.v, 2024, 2, 29, r % 24, 30, 15, 0, ZVTIME_TZ_NONE);
                    break;
                case NTYPE_DEC: BENCH_CHECK(xdec_from_int64(&c->dec.v, r * 7, 255) == 0); break;
                case NTYPE_CHAR: BENCH_CHECK(nstr_assign_const_ex(&env, &mo, &c->str, 3, "abc") == 0); break;
                default: {
                    // Only the second VARCHAR column gets NULLs, in rows 0, 4, 8 and so on, 2500
                    // in all. The break leaves just the switch, so the NULL still reaches the
                    // batch below.
                    if (i == 7 && r % 4 == 0) {
                        c->status = DOP_NULL;
                        break;
                    }
                    // Row and column together choose the text, so neighbouring rows differ in
                    // length: in column 1, row 0 takes "SHIP" and row 1 takes "pending".
                    const char* t = texts[(r + i) % 4];
                    BENCH_CHECK(nstr_assign_const_ex(&env, &mo, &c->str, static_cast<uint32_t>(strlen(t)), t) == 0);
                }
                }
                // Stores the cell just filled for the tuple, which keeps the two forms equal value
                // by value.
                BENCH_CHECK(bdta3_put_fld_data(&env, batch, c, &mo, r, i) == 0);
            }
            // The same number that write_batch passes for this row, so both writers are given
            // equal row numbers.
            tp->cells[kCols + 1]->rowid.v.row_no = r;
            dop_mvcc& m = tp->cells[kCols]->mvcc;
            m.roll1 = 0xFF;
            m.roll2 = 0x7FFFFFFF;
            m.roll3 = 0xFFFF;
            tuples.push_back(tp);
        }
        batch->n_rows = kRows;
    }
};

// Reads the record length from its first two bytes, high byte first: 0x01 0x2C gives 300.
uint32_t rec_len(const uint8_t* r)
{
    return (uint32_t{r[0]} << 8) | r[1];
}

// Writes every row into the same buffer, each record over the last, and returns the summed
// lengths. The buffer needs room for one record only; a null result stops the run.
uint64_t write_batch(Rows& rows, uint8_t* rec)
{
    uint64_t total = 0;
    int32_t code = 0;
    for (uint32_t r = 0; r < kRows; r++) {
        BENCH_CHECK(bdta3_convert_to_nrec(&rows.env, &rows.mo, rows.batch, r, 0, &rows.lay, rec, rows.fixed.data(), r,
                                          &code, 0, 0, 1, 0, nullptr) != nullptr);
        total += rec_len(rec);
    }
    return total;
}

void BM_bdta3_convert_to_nrec_10000_rows(benchmark::State& state)
{
    Rows rows(state.range(0) != 0);
    std::vector<uint8_t> rec(BDTA3_NREC_ROOM);
    // An untimed pass sets the total that each timed pass must reach again. It depends on the
    // compressed argument, so it is measured rather than fixed.
    const uint64_t want = write_batch(rows, rec.data());
    for (auto _ : state) {
        BENCH_CHECK(write_batch(rows, rec.data()) == want);
        benchmark::ClobberMemory();
    }
    // The library divides a rate counter by the measured time, so the total number of rows is
    // given here.
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kRows,
                                                  benchmark::Counter::kIsRate);
    state.counters["bytes/row"] = static_cast<double>(want) / kRows;
}
// Argument 0 writes plain fields and 1 compressed ones.
BENCHMARK(BM_bdta3_convert_to_nrec_10000_rows)->ArgName("compressed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_tuple4_convert_to_nrec_10000_rows(benchmark::State& state)
{
    // Plain fields are required here, because the expected total comes from the batch writer and
    // is compared with that of the tuple writer.
    Rows rows(false);
    // Each writer gets a buffer of the size its own header asks for.
    std::vector<uint8_t> rec(TUPLE4_REC_ROOM), brec(BDTA3_NREC_ROOM);
    const uint64_t want = write_batch(rows, brec.data()); // the same bytes as the batch writer's plain records
    for (auto _ : state) {
        uint64_t total = 0;
        int32_t code = 0;
        for (tuple4* tp : rows.tuples) {
            BENCH_CHECK(tuple4_convert_to_nrec(&rows.env, &rows.mo, tp, &rows.d, rec.data(), &code) != nullptr);
            total += rec_len(rec.data());
        }
        // Compares the summed record lengths of one whole pass, which ties the tuple writer's
        // output to the batch writer's.
        BENCH_CHECK(total == want);
        benchmark::ClobberMemory();
    }
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kRows,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_tuple4_convert_to_nrec_10000_rows)->Unit(benchmark::kMillisecond);

} // namespace
