// Fetching a canned answer of 1,000 row records (INTEGER, VARCHAR) into bound arrays: the row
// buffer's copy and index (rvi_fill_cursor), its take-over and index of a fetch answer's block
// (rvi_fill_cursor_from_answer) and the fill of both columns (rvi_fill_ard), per
// row, and the fixed cost of a fetch call of one held row.  The same rows answered in batch
// form (one packed block): unpacked and filled, and filled alone from the held batch.  Beside
// them, the floor a hand-written reader of the same records would need: copy the answer once
// and pick each row's two values out by their offsets.
#include "bench_check.h"

#include "conv/rvi_text.h"
#include "mem/mem2_pool.h"
#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_handle.h"
#include "rvi/rvi_module.h"
#include "stmt/bdta_rs.h"
#include "stmt/fill_ard.h"
#include "stmt/rowbuf.h"
#include "stmt/rvi_resp_rs.h"
#include "text/charset.h"

#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

namespace {

constexpr int kRows = 1000;
constexpr int kNameCap = 24;

// Level-9 records: length, ROWID, two offsets, a 4-byte integer and a short text.
std::vector<uint8_t> canned_rows()
{
    std::vector<uint8_t> out;
    for (int i = 1; i <= kRows; ++i) {
        char name[16];
        const int n = snprintf(name, sizeof name, "name-%d", i);
        const uint16_t len = static_cast<uint16_t>(18 + 6 + 2 + n);
        uint8_t rec[64] = {};
        rec[0] = static_cast<uint8_t>(len);
        rec[1] = static_cast<uint8_t>(len >> 8);
        rec[12] = static_cast<uint8_t>(i >> 8);
        rec[13] = static_cast<uint8_t>(i);
        rec[14] = 18;
        rec[16] = 24;
        rec[18] = 4;
        memcpy(rec + 20, &i, 4);
        rec[24] = static_cast<uint8_t>(n);
        memcpy(rec + 26, name, static_cast<size_t>(n));
        out.insert(out.end(), rec, rec + len);
    }
    return out;
}

// The same rows as one packed block of the extended form: INTEGER, VARCHAR, each a column
// section with no NULL; strings as blank count, length and bytes.
std::vector<uint8_t> canned_block()
{
    std::vector<uint8_t> b(15, 0);
    auto put = [&b](uint32_t v, int bytes) {
        for (int k = 0; k < bytes; ++k)
            b.push_back(static_cast<uint8_t>(v >> (8 * k)));
    };
    auto put32 = [&put](uint32_t v) { put(v, 4); };
    put(DT_INT, 2);
    put(DT_VARCHAR, 2);
    put32(0);
    put32(0);
    put32(1);
    for (int i = 1; i <= kRows; ++i)
        put32(static_cast<uint32_t>(i));
    put32(1);
    for (int i = 1; i <= kRows; ++i) {
        char name[16];
        const int n = snprintf(name, sizeof name, "name-%d", i);
        put32(0);
        put32(static_cast<uint32_t>(n));
        for (int k = 0; k < n; ++k)
            b.push_back(static_cast<uint8_t>(name[k]));
    }
    const auto len = static_cast<uint32_t>(b.size());
    const uint8_t head[15] = {static_cast<uint8_t>(kRows & 0xFF), static_cast<uint8_t>(kRows >> 8), 0, 0, 2, 0,
                              static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len >> 16),
                              0, static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8),
                              static_cast<uint8_t>(len >> 16), 0, 0};
    memcpy(b.data(), head, sizeof head);
    return b;
}

struct Setup {
    explicit Setup(uint8_t form = RVI_RS_FORM_ROWS)
    {
        BENCH_CHECK(rvi_alloc_env(&env) == RVSQL_SUCCESS);
        rhcon h = nullptr;
        BENCH_CHECK(rvi_alloc_con(env, &h) == RVSQL_SUCCESS);
        con = static_cast<rvi_con*>(h);
        con->proto_level = 9;
        con->cnvt.client_code = PG_UTF8;
        con->cnvt.svr_code = PG_UTF8;
        con->cnvt.from_svr = rvi_need_cnvt(&con->cnvt, 0);
        s = static_cast<rvi_stmt*>(rvi_hndl_rec_alloc(RVSQL_HANDLE_STMT, sizeof(rvi_stmt)));
        BENCH_CHECK(s != nullptr && rvi_init_stmt(con, s) == RVI_WARN_SUCCESS);
        s->valid = 1;
        BENCH_CHECK(rvi_set_desc_count(&s->ird, 2) == RVI_WARN_SUCCESS);
        auto* c1 = static_cast<ird_rec*>(rvi_desc_find_rec(&s->ird, 1));
        c1->id.dtype = dtype_info{DT_INT, 4, 0, nullptr};
        auto* c2 = static_cast<ird_rec*>(rvi_desc_find_rec(&s->ird, 2));
        c2->id.dtype = dtype_info{DT_VARCHAR, 20, 0, nullptr};
        s->cursor = static_cast<cursor*>(ri_malloc(&rvi_mem_mgmt, sizeof(cursor), __FILE__, __LINE__));
        BENCH_CHECK(s->cursor != nullptr);
        rvi_init_cursor(s->cursor, form);
        s->cursor->valid = 1;
        s->cursor->total_rows = kRows;
        s->rs_form = form;
        s->cursor_open = 1;
        BENCH_CHECK(rvi_set_stmt_attr(s, 27, reinterpret_cast<void*>(static_cast<intptr_t>(kRows)), 0) == 0);
        BENCH_CHECK(rvi_bind_col(s, 1, RVSQL_C_SLONG, ids.data(), 4, id_len.data()) == 0);
        BENCH_CHECK(rvi_bind_col(s, 2, RVSQL_C_CHAR, names.data(), kNameCap, name_len.data()) == 0);
    }
    ~Setup()
    {
        rvi_clear_stmt_rt_info(s);
        rvi_free_stmt_low(s);
        rvi_free_con(con);
        rvi_free_env(env);
    }
    rhenv env = nullptr;
    rvi_con* con = nullptr;
    rvi_stmt* s = nullptr;
    std::vector<int32_t> ids = std::vector<int32_t>(kRows);
    std::vector<int64_t> id_len = std::vector<int64_t>(kRows);
    std::vector<char> names = std::vector<char>(static_cast<size_t>(kRows) * kNameCap);
    std::vector<int64_t> name_len = std::vector<int64_t>(kRows);
};

void BM_FetchFill_RowRecords1000(benchmark::State& state)
{
    const std::vector<uint8_t> answer = canned_rows();
    Setup st;
    BENCH_CHECK(rvi_fill_cursor(st.s, 0, kRows, answer.data(), static_cast<uint32_t>(answer.size())) == 0);
    const rowbuf* rb = rvi_cursor_rowbuf(st.s->cursor);
    const uint8_t* data = rb->data;
    uint8_t** recs = rb->recs;
    for (auto _ : state) {
        const int32_t rc =
            rvi_fill_cursor(st.s, 0, kRows, answer.data(), static_cast<uint32_t>(answer.size()));
        rvi_rowset_req req{0, kRows, 0};
        const int32_t f = rvi_fill_ard(st.s, &req, 0);
        BENCH_CHECK(rc == 0 && f == 0 && req.fetched == kRows);
        benchmark::DoNotOptimize(st.ids.data());
    }
    // The buffer and the index were made once: later answers of the same size reuse them.
    BENCH_CHECK(rb->data == data && rb->recs == recs);
    BENCH_CHECK(st.ids[kRows - 1] == kRows && st.id_len[0] == 4);
    BENCH_CHECK(strcmp(&st.names[static_cast<size_t>(kRows - 1) * kNameCap], "name-1000") == 0);
    BENCH_CHECK(st.name_len[kRows - 1] == 9);
    state.SetItemsProcessed(state.iterations() * kRows);
    state.counters["ns_per_row"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kRows,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FetchFill_RowRecords1000)->Unit(benchmark::kMicrosecond);

// The row buffer's part alone: the copy of the answer and the index of every row's values,
// beside a plain copy of the same bytes (the least any holder of the rows pays).
void BM_FetchFill_CopyAndIndex1000(benchmark::State& state)
{
    const std::vector<uint8_t> answer = canned_rows();
    Setup st;
    const rowbuf* rb = rvi_cursor_rowbuf(st.s->cursor);
    for (auto _ : state) {
        const int32_t rc =
            rvi_fill_cursor(st.s, 0, kRows, answer.data(), static_cast<uint32_t>(answer.size()));
        BENCH_CHECK(rc == 0 && rb->lens[kRows - 1][1] == 9 && rb->offs[kRows - 1][1] == 26);
        benchmark::DoNotOptimize(rb->offs);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_FetchFill_CopyAndIndex1000)->Unit(benchmark::kMicrosecond);

// The row buffer's part on the fetch road: the answer's heap block taken over from the message
// buffer, the former rows' block given back as the area of the next answer, every row indexed.
// The two blocks pass back and forth; both hold the same answer, as a receive would leave it.
void BM_FetchFill_TakeAndIndex1000(benchmark::State& state)
{
    const std::vector<uint8_t> rows = canned_rows();
    std::vector<uint8_t> answer(MSG_HEAD_SIZE, 0);
    answer.insert(answer.end(), rows.begin(), rows.end());
    const auto n = static_cast<uint32_t>(answer.size());
    BENCH_CHECK(n > MSGBUF_RECV_CAP); // a heap block, not the inline area
    Setup st;
    const rowbuf* rb = rvi_cursor_rowbuf(st.s->cursor);
    msgbuf* b = static_cast<msgbuf*>(malloc(sizeof(msgbuf)));
    BENCH_CHECK(b != nullptr);
    msgbuf_init(b, MSGBUF_KIND_HEAP);
    for (auto _ : state) {
        const uint32_t cap = msgbuf_recv_area(b);
        if (b->recv == b->recv_inline) {
            // The first two answers, before a block comes back: blocks of the frame layer's own.
            b->recv = static_cast<uint8_t*>(mem_malloc_ex(rvi_mdl_get_env(), n, __FILE__, __LINE__));
            BENCH_CHECK(b->recv != nullptr);
            memcpy(b->recv, answer.data(), n);
        } else {
            BENCH_CHECK(cap >= n);
        }
        b->recv_len = n;
        msgbuf_recv_landed(b);
        const uint8_t* landed = b->recv;
        const int32_t rc = rvi_fill_cursor_from_answer(st.s, 0, kRows, b, MSG_HEAD_SIZE);
        BENCH_CHECK(rc == 0 && rb->data == landed + MSG_HEAD_SIZE && rb->lens[kRows - 1][1] == 9 &&
                    rb->offs[kRows - 1][1] == 26);
        benchmark::DoNotOptimize(rb->offs);
    }
    msgbuf_free_tail(b);
    free(b);
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_FetchFill_TakeAndIndex1000)->Unit(benchmark::kMicrosecond);

void BM_FetchFill_CopyAndIndex1000_MemcpyPeer(benchmark::State& state)
{
    const std::vector<uint8_t> answer = canned_rows();
    std::vector<uint8_t> held(answer.size());
    for (auto _ : state) {
        memcpy(held.data(), answer.data(), answer.size());
        benchmark::DoNotOptimize(held.data());
        BENCH_CHECK(held.back() == answer.back());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_FetchFill_CopyAndIndex1000_MemcpyPeer)->Unit(benchmark::kMicrosecond);

// The checks of a fill of every row into the bound arrays.
void check_filled(const Setup& st)
{
    BENCH_CHECK(st.ids[0] == 1 && st.ids[kRows - 1] == kRows && st.id_len[0] == 4);
    BENCH_CHECK(strcmp(&st.names[static_cast<size_t>(kRows - 1) * kNameCap], "name-1000") == 0);
    BENCH_CHECK(st.name_len[kRows - 1] == 9);
}

void per_row(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * kRows);
    state.counters["ns_per_row"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kRows,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Batch form: the answer's packed block unpacked into the cursor's batch (rvi_resp_rs_bdta_data,
// with the check of the block loop) and both columns filled column-wise through the row-range
// converters, per row.
void BM_FetchFill_Form2UnpackAndFill1000(benchmark::State& state)
{
    const std::vector<uint8_t> block = canned_block();
    Setup st(RVI_RS_FORM_BATCH);
    for (auto _ : state) {
        const int32_t rc = rvi_resp_rs_bdta_data(st.s, kRows, kRows, block.data(), static_cast<uint32_t>(block.size()));
        st.s->cursor->buf_first = 0;
        rvi_rowset_req req{0, kRows, 0};
        const int32_t f = rvi_fill_ard(st.s, &req, 0);
        BENCH_CHECK(rc == 0 && f == 0 && req.fetched == kRows);
        benchmark::DoNotOptimize(st.ids.data());
    }
    check_filled(st);
    per_row(state);
}
BENCHMARK(BM_FetchFill_Form2UnpackAndFill1000)->Unit(benchmark::kMicrosecond);

// Batch form, the fill alone: a row set of 1,000 rows from the batch the cursor holds.
void BM_FetchFill_Form2FillHeld1000(benchmark::State& state)
{
    const std::vector<uint8_t> block = canned_block();
    Setup st(RVI_RS_FORM_BATCH);
    BENCH_CHECK(rvi_resp_rs_bdta_data(st.s, kRows, kRows, block.data(), static_cast<uint32_t>(block.size())) == 0);
    st.s->cursor->buf_first = 0;
    for (auto _ : state) {
        rvi_rowset_req req{0, kRows, 0};
        const int32_t f = rvi_fill_ard(st.s, &req, 0);
        BENCH_CHECK(f == 0 && req.fetched == kRows);
        benchmark::DoNotOptimize(st.ids.data());
    }
    check_filled(st);
    per_row(state);
}
BENCHMARK(BM_FetchFill_Form2FillHeld1000)->Unit(benchmark::kMicrosecond);

// The fixed cost of one fetch call: rvi_fetch of one row the cursor already holds (row array
// 1, nothing asked of a server), through the public call with its handle and cursor checks,
// diagnostics, plan and fill of both columns.  The cursor goes back before the first row
// every 1,000 calls.
void BM_FetchCall_OneHeldRow(benchmark::State& state)
{
    const std::vector<uint8_t> answer = canned_rows();
    Setup st;
    BENCH_CHECK(rvi_set_stmt_attr(st.s, 27, reinterpret_cast<void*>(static_cast<intptr_t>(1)), 0) == 0);
    BENCH_CHECK(rvi_fill_cursor(st.s, 0, kRows, answer.data(), static_cast<uint32_t>(answer.size())) == 0);
    st.s->cursor->pos = RVI_CURSOR_BEFORE_FIRST;
    int64_t sum = 0;
    int n = 0;
    for (auto _ : state) {
        if (n == kRows) {
            st.s->cursor->pos = RVI_CURSOR_BEFORE_FIRST;
            st.s->cursor->rowset_sz = 0;
            n = 0;
        }
        ulength got = 0;
        BENCH_CHECK(rvi_fetch(st.s, &got) == RVSQL_SUCCESS && got == 1);
        sum += st.ids[0];
        ++n;
    }
    // Rows 1, 2, ... came back in turn.
    const int64_t it = static_cast<int64_t>(state.iterations());
    const int64_t full = it / kRows, rest = it % kRows;
    BENCH_CHECK(sum == full * (static_cast<int64_t>(kRows) * (kRows + 1) / 2) + rest * (rest + 1) / 2);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FetchCall_OneHeldRow);

// The floor: one copy of the answer and each row's values taken by their offsets, with no
// checks, no conversion and no lengths beyond the text's.
void BM_FetchFill_HandReaderFloor1000(benchmark::State& state)
{
    const std::vector<uint8_t> answer = canned_rows();
    std::vector<uint8_t> copy(answer.size());
    std::vector<int32_t> ids(kRows);
    std::vector<char> names(static_cast<size_t>(kRows) * kNameCap);
    for (auto _ : state) {
        memcpy(copy.data(), answer.data(), answer.size());
        const uint8_t* p = copy.data();
        for (int i = 0; i < kRows; ++i) {
            const uint16_t len = static_cast<uint16_t>(p[0] | p[1] << 8);
            memcpy(&ids[i], p + 20, 4);
            const uint16_t n = static_cast<uint16_t>(p[24] | p[25] << 8);
            memcpy(&names[static_cast<size_t>(i) * kNameCap], p + 26, n);
            names[static_cast<size_t>(i) * kNameCap + n] = '\0';
            p += len;
        }
        benchmark::DoNotOptimize(ids.data());
        benchmark::DoNotOptimize(names.data());
    }
    BENCH_CHECK(ids[kRows - 1] == kRows);
    BENCH_CHECK(strcmp(&names[static_cast<size_t>(kRows - 1) * kNameCap], "name-1000") == 0);
    state.SetItemsProcessed(state.iterations() * kRows);
    state.counters["ns_per_row"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kRows,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FetchFill_HandReaderFloor1000)->Unit(benchmark::kMicrosecond);

} // namespace
