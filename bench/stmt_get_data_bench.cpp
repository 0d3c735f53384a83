// Get-data of one column of a held row, per call (the handle and cursor gates, the position,
// the conversion context and the converter), beside the peer a user would otherwise pick for
// the same value: the single-value converter rvi_dtype2ctype called directly on the value with a
// context made once.  The difference is what get-data adds per value.  Each call reads the
// value whole from position 0 (a fetch resets the positions; here the benchmark does), and every
// result is checked.
#include <benchmark/benchmark.h>

#include <string.h>

#include "bench_check.h"
#include "conv/dtype2ctype.h"
#include "conv/rvi_text.h"
#include "conv/rvi_types.h"
#include "conv_bench_ctx.h"
#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_handle.h"
#include "stmt/cursor.h"
#include "stmt/desc.h"
#include "stmt/get_data.h"
#include "stmt/stmt.h"
#include "text/charset.h"

namespace {

// Level 9 record of two columns: "a value of 24 characters" and INTEGER 123456.  Length 50;
// offsets 18 and 44.
// clang-format off
const uint8_t kRec[] = {
    50, 0,                                  // length
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,     // ROWID
    18, 0, 44, 0,                           // offsets
    24, 0, 'a', ' ', 'v', 'a', 'l', 'u', 'e', ' ', 'o', 'f', ' ', '2', '4', ' ',
    'c', 'h', 'a', 'r', 'a', 'c', 't', 'e', 'r', 's',
    4, 0, 0x40, 0xE2, 0x01, 0x00,
};
// clang-format on
const char kText[] = "a value of 24 characters";

// A statement on a connection that never logs in, standing on the one held row.
struct HeldRow {
    HeldRow()
    {
        BENCH_CHECK(rvi_alloc_env(&env) == RVSQL_SUCCESS);
        rhcon c = nullptr;
        BENCH_CHECK(rvi_alloc_con(env, &c) == RVSQL_SUCCESS);
        con = static_cast<rvi_con*>(c);
        con->proto_level = 9;
        con->cnvt.client_code = PG_UTF8;
        con->cnvt.svr_code = PG_UTF8;
        con->cnvt.to_svr = rvi_need_cnvt(&con->cnvt, 1);
        con->cnvt.from_svr = rvi_need_cnvt(&con->cnvt, 0);
        s = static_cast<rvi_stmt*>(rvi_hndl_rec_alloc(RVSQL_HANDLE_STMT, sizeof(rvi_stmt)));
        BENCH_CHECK(s != nullptr && rvi_init_stmt(con, s) == RVI_WARN_SUCCESS);
        s->valid = 1;
        BENCH_CHECK(rvi_set_desc_count(&s->ird, 2) == RVI_WARN_SUCCESS);
        const dtype_info types[] = {{DT_VARCHAR, 32, 0, nullptr}, {DT_INT, 4, 0, nullptr}};
        for (int i = 0; i < 2; ++i)
            static_cast<ird_rec*>(rvi_desc_find_rec(&s->ird, i + 1))->id.dtype = types[i];
        auto* cur = static_cast<cursor*>(ri_malloc(&rvi_mem_mgmt, sizeof(cursor), __FILE__, __LINE__));
        BENCH_CHECK(cur != nullptr);
        memset(cur, 0, sizeof(cursor));
        rvi_init_cursor(cur, RVI_RS_FORM_ROWS);
        rowbuf* rb = rvi_cursor_rowbuf(cur);
        rb->data = static_cast<uint8_t*>(ri_malloc(&rvi_mem_mgmt, sizeof kRec, __FILE__, __LINE__));
        BENCH_CHECK(rb->data != nullptr);
        memcpy(rb->data, kRec, sizeof kRec);
        rb->buf_len = rb->buf_cap = sizeof kRec;
        BENCH_CHECK(rvi_rowbuf_ensure_index(rb, 1, 2) == RVI_WARN_SUCCESS);
        rb->recs[0] = rb->data;
        rb->offs[0][0] = 20;
        rb->lens[0][0] = 24;
        rb->offs[0][1] = 46;
        rb->lens[0][1] = 4;
        cur->valid = 1;
        cur->total_rows = 1;
        cur->buf_rows = 1;
        cur->pos = 1;
        s->cursor = cur;
        s->cursor_open = 1;
    }
    ~HeldRow()
    {
        rvi_clear_stmt_rt_info(s);
        rvi_free_stmt_low(s);
        rvi_free_con(con);
        rvi_free_env(env);
    }
    HeldRow(const HeldRow&) = delete;
    HeldRow& operator=(const HeldRow&) = delete;
    ird_rec* col(int n) { return static_cast<ird_rec*>(rvi_desc_find_rec(&s->ird, n)); }
    rhenv env = nullptr;
    rvi_con* con = nullptr;
    rvi_stmt* s = nullptr;
};

void BM_GetData_IntegerToCInt32(benchmark::State& st)
{
    HeldRow h;
    ird_rec* ir = h.col(2);
    int32_t out = 0;
    int64_t ind = 0;
    for (auto _ : st) {
        ir->getdata_off = 0;
        const int16_t rc = rvi_get_data(h.s, 2, RVSQL_C_SLONG, &out, 4, &ind);
        BENCH_CHECK(rc == RVSQL_SUCCESS && out == 123456 && ind == 4);
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_GetData_IntegerToCInt32);

void BM_GetData_IntegerToCInt32_ConverterPeer(benchmark::State& st)
{
    convbench::Ctx ctx;
    const dtype_info dt = {DT_INT, 4, 0, nullptr};
    int32_t out = 0;
    uint32_t consumed = 0;
    int64_t stored = 0;
    int64_t needed = 0;
    for (auto _ : st) {
        const int32_t rc =
            rvi_dtype2ctype(&dt, kRec + 46, 4, RVSQL_C_SLONG, &out, 4, &ctx.z, &consumed, &stored, &needed);
        BENCH_CHECK(rc == RVI_WARN_SUCCESS && out == 123456 && needed == 4);
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_GetData_IntegerToCInt32_ConverterPeer);

void BM_GetData_Varchar24ToText(benchmark::State& st)
{
    HeldRow h;
    ird_rec* ir = h.col(1);
    char out[64];
    int64_t ind = 0;
    for (auto _ : st) {
        ir->getdata_off = 0;
        const int16_t rc = rvi_get_data(h.s, 1, RVSQL_C_CHAR, out, sizeof out, &ind);
        BENCH_CHECK(rc == RVSQL_SUCCESS && ind == 24 && memcmp(out, kText, sizeof kText) == 0);
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_GetData_Varchar24ToText);

void BM_GetData_Varchar24ToText_ConverterPeer(benchmark::State& st)
{
    convbench::Ctx ctx;
    const dtype_info dt = {DT_VARCHAR, 32, 0, nullptr};
    char out[64];
    uint32_t consumed = 0;
    int64_t stored = 0;
    int64_t needed = 0;
    for (auto _ : st) {
        const int32_t rc = rvi_dtype2ctype(&dt, kRec + 20, 24, RVSQL_C_CHAR, out, sizeof out, &ctx.z,
                                           &consumed, &stored, &needed);
        BENCH_CHECK(rc == RVI_WARN_SUCCESS && needed == 24 && memcmp(out, kText, sizeof kText) == 0);
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_GetData_Varchar24ToText_ConverterPeer);

} // namespace
