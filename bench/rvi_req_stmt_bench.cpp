// Statement requests and the prepare answer: an execute request of 1,000 parameter rows
// (INTEGER and a 10-byte VARCHAR) built from bound arrays, beside writing the same cells
// straight into a message buffer (the floor: no binding lookup, no conversion); a prepare
// answer of 20 column descriptions read into the IRD with every bounds check and text
// conversion, beside a walk of the same bytes that trusts the lengths.
#include <benchmark/benchmark.h>

#include "bench_check.h"
#include "rvi.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_handle.h"
#include "stmt/rvi_req_stmt.h"
#include "stmt/rvi_resp_prepare.h"
#include "stmt/stmt.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

constexpr int kRows = 1000;

// Handles for one benchmark, made without a login: environment, connection, statement and a
// message buffer taken from the connection. What a login would settle is written into the
// connection by hand, before the statement is initialised on it.
struct Setup {
    rhenv env = nullptr;
    rvi_con* con = nullptr;
    rvi_stmt* stmt = nullptr;
    msgbuf* buf = nullptr;
    Setup()
    {
        rhcon h = nullptr;
        BENCH_CHECK(rvi_alloc_env(&env) == RVSQL_SUCCESS && rvi_alloc_con(env, &h) == RVSQL_SUCCESS);
        con = static_cast<rvi_con*>(h);
        // The server version is written through svr just below, so the record has to exist by
        // then.
        if (con->svr == nullptr)
            con->svr = rvi_alloc_con_svr_info();
        con->svr->key.svr_version = 0x07010590;
        con->proto_level = 9;
        stmt = static_cast<rvi_stmt*>(rvi_hndl_rec_alloc(RVSQL_HANDLE_STMT, sizeof(rvi_stmt)));
        BENCH_CHECK(stmt != nullptr && rvi_init_stmt(con, stmt) == RVI_WARN_SUCCESS);
        buf = rvi_alloc_con_msgbuf(con);
    }
    // Releases in reverse order of creation: the buffer goes back while its connection still
    // lives, the statement's run-time data goes before the statement, and the environment goes
    // last.
    ~Setup()
    {
        rvi_release_con_msgbuf(con, buf);
        rvi_clear_stmt_rt_info(stmt);
        rvi_free_stmt_low(stmt);
        rvi_free_con(con);
        rvi_free_env(env);
    }
};

// Fills IPD record k (counted from 1) by hand, since no prepare runs here to describe the
// parameter. The record is used without a test, so the descriptor count must be set to at least k
// first.
void declare(rvi_stmt* s, int32_t k, int16_t sql, uint64_t size)
{
    auto* r = static_cast<ipd_rec*>(rvi_desc_find_rec(&s->ipd, k));
    r->described = 1;
    r->id.direction = 0;
    r->type.concise = sql;
    r->type.length = size;
}

// Binds APD record k to a caller's array, which must outlive the executions. ind and oct_len share
// one array, so a single entry per row serves as both indicator and byte length, such as 10 for
// each name.
void bind(rvi_stmt* s, int32_t k, int32_t ctype, void* data, int64_t buf_len, int64_t* ind)
{
    auto* r = static_cast<ad_rec*>(rvi_desc_find_rec(&s->apd, k));
    rvi_set_ad_rec_type_info(r, ctype);
    r->data = data;
    r->buf_len = buf_len;
    r->ind = ind;
    r->oct_len = ind;
    r->bound = 1;
}

void BM_rvi_req_exec_1000_rows(benchmark::State& state)
{
    Setup su;
    std::vector<int32_t> ids(kRows);
    // Names lie end to end without terminators: row i starts at byte 10 * i, and its length comes
    // from name_ind.
    std::vector<char> names(kRows * 10, 'n');
    std::vector<int64_t> id_ind(kRows, 0), name_ind(kRows, 10);
    for (int i = 0; i < kRows; ++i)
        ids[i] = i;
    // The counts come first because declare and bind look up records 1 and 2.
    rvi_set_desc_count(&su.stmt->ipd, 2);
    rvi_set_desc_count(&su.stmt->apd, 2);
    declare(su.stmt, 1, 7, 4);
    declare(su.stmt, 2, 2, 20);
    bind(su.stmt, 1, RVSQL_C_SLONG, ids.data(), 4, id_ind.data());
    bind(su.stmt, 2, RVSQL_C_CHAR, names.data(), 10, name_ind.data());
    // Makes one execute request carry all 1,000 rows instead of one.
    su.stmt->apd.array_size = kRows;
    for (auto _ : state) {
        BENCH_CHECK(rvi_req_exec(su.stmt, su.buf, 0) == 0);
        BENCH_CHECK(rvi_req_exec_final(su.stmt, su.buf) == 0);
        benchmark::DoNotOptimize(su.buf->total);
    }
    // 64 bytes of head, two parameter descriptions of 13 bytes, then per row 2 + 4 for the integer
    // and 2 + 10 for the name: 64 + 26 + 18,000 = 18,090. The hand-written version must reach the
    // same total.
    BENCH_CHECK(su.buf->total == 64u + 26u + kRows * (6u + 12u));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_rvi_req_exec_1000_rows);

void BM_hand_written_cells_1000_rows(benchmark::State& state)
{
    Setup su;
    char name[10];
    memset(name, 'n', sizeof name);
    for (auto _ : state) {
        msgbuf* b = su.buf;
        msgbuf_reset(b);
        msgbuf_set_ncmd(b, 13);
        // One description per parameter: 1 + 4 + 4 + 4 = 13 bytes, with the same types and sizes
        // that declare is given above (7 and 4, then 2 and 20).
        for (int k = 0; k < 2; ++k) {
            msgbuf_write_1byte(b, 0);
            msgbuf_write_4bytes(b, k == 0 ? 7 : 2);
            msgbuf_write_4bytes(b, k == 0 ? 4 : 20);
            msgbuf_write_4bytes(b, 0);
        }
        // Each cell is a 2-byte length followed by its bytes.
        for (int i = 0; i < kRows; ++i) {
            msgbuf_write_2bytes(b, 4);
            msgbuf_write_4bytes(b, static_cast<uint32_t>(i));
            msgbuf_write_2bytes(b, 10);
            msgbuf_write(b, name, 10);
        }
        // Row count and length are set after the body, because the length is known only once the
        // last cell is written.
        msgbuf_set_nrownum(b, kRows);
        BENCH_CHECK(msgbuf_set_nlen(b) == 0);
        benchmark::DoNotOptimize(b->total);
    }
    BENCH_CHECK(su.buf->total == 64u + 26u + kRows * (6u + 12u));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_hand_written_cells_1000_rows);

constexpr int kCols = 20;

// A prepare answer of kCols VARCHAR columns named C0 .. C19 of table T in schema S.
std::vector<uint8_t> prepare_answer()
{
    std::vector<uint8_t> a(MSG_HEAD_SIZE, 0);
    // Only the low byte of the column count is written, the rest of the head staying zero, so
    // kCols must stay below 256.
    a[24] = kCols;
    // Appends the low byte first: 0x00320008 becomes 08 00 32 00.
    auto u32 = [&a](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            a.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto u16 = [&a](uint16_t v) {
        a.push_back(static_cast<uint8_t>(v));
        a.push_back(static_cast<uint8_t>(v >> 8));
    };
    // Each column is 32 fixed bytes (four 4-byte values, four zero 2-byte values, four 2-byte name
    // lengths) and then the four names without terminators. C0 takes 32 + 2 + 7 + 1 + 1 = 43
    // bytes, C10 takes 44.
    for (int c = 0; c < kCols; ++c) {
        char name_text[8];
        snprintf(name_text, sizeof name_text, "C%d", c);
        const std::string name(name_text);
        u32(2);
        u32(50);
        u32(0x00320008);
        u32(1);
        for (int i = 0; i < 4; ++i)
            u16(0);
        u16(static_cast<uint16_t>(name.size()));
        u16(7);
        u16(1);
        u16(1);
        a.insert(a.end(), name.begin(), name.end());
        // Type, table and schema names run together; the lengths 7, 1 and 1 above split them into
        // VARCHAR, T and S, so text and lengths must change together.
        for (char ch : std::string("VARCHARTS"))
            a.push_back(static_cast<uint8_t>(ch));
    }
    return a;
}

void BM_rvi_resp_prepare_20_columns(benchmark::State& state)
{
    Setup su;
    std::vector<uint8_t> a = prepare_answer();
    // Copied once, outside the loop: each round parses the same received bytes into the same IRD.
    memcpy(su.buf->recv, a.data(), a.size());
    su.buf->recv_len = static_cast<uint32_t>(a.size());
    for (auto _ : state) {
        BENCH_CHECK(rvi_resp_prepare(su.stmt, su.buf) == 0);
        benchmark::DoNotOptimize(su.stmt->ird.count);
    }
    // Checking the last column covers the whole walk, since a column starts where the names of the
    // one before it end.
    BENCH_CHECK(su.stmt->ird.count == kCols &&
                strcmp(static_cast<ird_rec*>(rvi_desc_find_rec(&su.stmt->ird, kCols))->id.name, "C19") == 0);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kCols);
}
BENCHMARK(BM_rvi_resp_prepare_20_columns);

// The same bytes walked trusting every length: fixed fields read, names copied.
void BM_trusting_desc_walk_20_columns(benchmark::State& state)
{
    std::vector<uint8_t> a = prepare_answer();
    struct Col {
        int32_t type, len, scale;
        // Room for 128 bytes and a terminator; the longest name in this answer has 7.
        char names[4][129];
    };
    std::vector<Col> cols(kCols);
    for (auto _ : state) {
        size_t off = MSG_HEAD_SIZE;
        for (int c = 0; c < kCols; ++c) {
            Col& col = cols[c];
            memcpy(&col.type, &a[off], 4);
            memcpy(&col.len, &a[off + 4], 4);
            memcpy(&col.scale, &a[off + 8], 4);
            uint16_t lens[4];
            // The four lengths sit at offset 24 of the fixed part. Copying them as they are relies
            // on a little-endian host, as the answer is written low byte first.
            memcpy(lens, &a[off + 24], 8);
            off += 32;
            for (int i = 0; i < 4; ++i) {
                memcpy(col.names[i], &a[off], lens[i]);
                col.names[i][lens[i]] = '\0';
                off += lens[i];
            }
        }
        benchmark::DoNotOptimize(cols.data());
    }
    BENCH_CHECK(strcmp(cols[kCols - 1].names[0], "C19") == 0);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kCols);
}
BENCHMARK(BM_trusting_desc_walk_20_columns);

} // namespace
