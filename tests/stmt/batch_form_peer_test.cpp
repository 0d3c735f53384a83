// One query answered by the protocol peer as row records (form 0), as packed blocks kept raw
// (form 1) and as packed blocks unpacked on receipt (form 2): the bound arrays (column-wise and
// row-wise), the row statuses, the diagnostics and the get-data pieces must be the same in all
// three.  Answers carry about three rows each, so row sets are put together across fetches.

#include "exec_fixture.h"
#include "peer_stmt_util.h"
#include "rvi/msg_test_util.h"
#include "rvi/rvi_cmd.h"
#include "stmt/bdta_rs.h"
#include "stmt/cursor.h"
#include "stmt/fetch_cursor.h"
#include "stmt/rvi_req_stmt.h"
#include "stmt/rvi_resp_exec.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

namespace rvi_t_batch_form_peer_test { // own names: the test programs are unity builds

namespace {

constexpr const char* kQuery = "SELECT i, v, d, ts, pad FROM t ORDER BY k"; // pad: a few rows per answer

// Everything a call left that the application can see, as one text to compare.
std::string cell_text(const void* p, size_t n)
{
    static const char* hexd = "0123456789abcdef";
    std::string s;
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) {
        s += hexd[b[i] >> 4];
        s += hexd[b[i] & 15];
    }
    return s;
}

// Every diagnostic record of the statement.
std::string diags(rvi_stmt* s)
{
    std::string out;
    for (int32_t n = 1; n <= s->diag.count; ++n) {
        rvi_diag_rec* r = rvi_get_diag_nth_rec(&s->diag, n);
        if (r != nullptr)
            out += " [" + std::to_string(r->code) + " r" + std::to_string(r->row) + " c" + std::to_string(r->col) +
                   "]";
    }
    return out;
}

class BatchForms : public ::testing::Test {
  protected:
    // A peer answering in the form, a connection and a statement over the table.
    void start(uint8_t form)
    {
        form_ = form;
        s_ = nullptr;
        con_ = nullptr;
        cons_ = std::make_unique<msgtest::HandCons>();
        rvi::peer::peer_options o = peertest::base_options();
        o.msg_kib = 1; // a few rows per answer
        o.result_form = form;
        o.batch_rowid = true;
        peer_ = std::make_unique<peertest::Peer>(o);
        ASSERT_TRUE(peer_->ok());
        con_ = cons_->connect({peer_->port()});
        ASSERT_NE(con_, nullptr);
        con_->proto_level = 9;
        con_->svr->key.result_form = form;
        s_ = server_stmt();
        ASSERT_NE(s_, nullptr);
        ASSERT_EQ(run("CREATE TABLE t(k INTEGER, i INTEGER, v VARCHAR(32), d DEC(12,2), ts TIMESTAMP, "
                      "pad VARCHAR(300))"),
                  0);
        ASSERT_EQ(run("INSERT INTO t VALUES "
                      "(1, 1, 'alpha', 12.5, '2024-01-02 03:04:05.123456', hex(zeroblob(140))),"
                      "(2, 2, NULL, -0.75, '1999-12-31 23:59:59', hex(zeroblob(140))),"
                      "(3, NULL, 'a string longer than ten bytes', NULL, '2000-02-29 12:00:00', "
                      "hex(zeroblob(140))),"
                      "(4, 4, 'x   ', 1234567890.12, NULL, hex(zeroblob(140))),"
                      "(5, -5, '', 0, '2024-06-30 00:00:00.5', hex(zeroblob(140))),"
                      "(6, 6, 'six', 99.99, '1970-01-01 00:00:00', hex(zeroblob(140))),"
                      "(7, 2147483647, 'seven  ', -12.01, '2038-01-19 03:14:07', hex(zeroblob(140)))"),
                  0);
    }
    rvi_stmt* server_stmt() { return peerstmt::server_stmt(con_); }
    int32_t run(const char* sql) { return peerstmt::run(con_, s_, sql); }
    void open(uint64_t array_size)
    {
        if (s_->cursor_open != 0)
            ASSERT_EQ(rvi_close_cursor(s_), 0);
        ASSERT_EQ(run(kQuery), 0);
        ASSERT_EQ(s_->cursor_open, 1);
        ASSERT_EQ(s_->rs_form, form_);
        ASSERT_EQ(s_->cursor->total_rows, 7);
        ASSERT_LT(s_->cursor->buf_rows, 7) << "the first answer must not hold every row";
        s_->cursor_type = 3;
        s_->cursor_scrollable = 1;
        ASSERT_EQ(rvi_set_stmt_attr(s_, 27, reinterpret_cast<void*>(array_size), 0), 0);
    }
    void TearDown() override
    {
        cons_.reset();
        peer_.reset();
    }
    uint8_t form_ = 0;
    std::unique_ptr<peertest::Peer> peer_;
    std::unique_ptr<msgtest::HandCons> cons_;
    rvi_con* con_ = nullptr;
    rvi_stmt* s_ = nullptr;
};

// Column-wise binding, array size 3: rows 1-3, 4-6, 7, then the end; VARCHAR into 8 bytes, so
// longer values warn and the row's status says so.
std::string column_wise(rvi_stmt* s)
{
    std::string out;
    int32_t ids[3];
    int64_t id_ind[3];
    char v[3][8];
    int64_t v_ind[3], v_oct[3];
    char d[3][24];
    int64_t d_ind[3];
    char ts[3][40];
    int64_t ts_ind[3];
    uint16_t status[3];
    EXPECT_EQ(rvi_bind_col(s, 1, RVSQL_C_SLONG, ids, 4, id_ind), 0);
    EXPECT_EQ(rvi_bind_col2(s, 2, RVSQL_C_CHAR, v, 8, v_ind, v_oct), 0);
    EXPECT_EQ(rvi_bind_col(s, 3, RVSQL_C_CHAR, d, 24, d_ind), 0);
    EXPECT_EQ(rvi_bind_col(s, 4, RVSQL_C_CHAR, ts, 40, ts_ind), 0);
    EXPECT_EQ(rvi_set_stmt_attr(s, 25, status, 0), 0);
    for (int step = 0; step < 4; ++step) {
        memset(ids, 0x5A, sizeof ids);
        memset(id_ind, 0x5A, sizeof id_ind);
        memset(v, 0x5A, sizeof v);
        memset(v_ind, 0x5A, sizeof v_ind);
        memset(v_oct, 0x5A, sizeof v_oct);
        memset(d, 0x5A, sizeof d);
        memset(d_ind, 0x5A, sizeof d_ind);
        memset(ts, 0x5A, sizeof ts);
        memset(ts_ind, 0x5A, sizeof ts_ind);
        memset(status, 0x5A, sizeof status);
        ulength rows = 99;
        const int16_t rc = rvi_fetch_scroll(s, RVSQL_FETCH_NEXT, 0, &rows);
        out += "\nfetch rc " + std::to_string(rc) + " rows " + std::to_string(rows) + diags(s);
        out += "\n ids " + cell_text(ids, sizeof ids) + " " + cell_text(id_ind, sizeof id_ind);
        out += "\n v " + cell_text(v, sizeof v) + " " + cell_text(v_ind, sizeof v_ind) + " " +
               cell_text(v_oct, sizeof v_oct);
        out += "\n d " + cell_text(d, sizeof d) + " " + cell_text(d_ind, sizeof d_ind);
        out += "\n ts " + cell_text(ts, sizeof ts) + " " + cell_text(ts_ind, sizeof ts_ind);
        out += "\n status " + cell_text(status, sizeof status);
    }
    EXPECT_EQ(rvi_set_stmt_attr(s, 25, nullptr, 0), 0);
    EXPECT_EQ(rvi_unbind_columns(s), 0);
    return out;
}

// Row-wise binding of a 3-row structure, one row set from ABSOLUTE 2 and one by PRIOR.
struct RowRec {
    int32_t i;
    int64_t i_ind;
    char v[12];
    int64_t v_ind;
    char d[24];
    int64_t d_ind;
    char ts[40];
    int64_t ts_ind;
};

std::string row_wise(rvi_stmt* s)
{
    std::string out;
    RowRec r[3];
    uint16_t status[3];
    EXPECT_EQ(rvi_set_stmt_attr(s, 5, reinterpret_cast<void*>(sizeof(RowRec)), 0), 0);
    EXPECT_EQ(rvi_bind_col(s, 1, RVSQL_C_SLONG, &r[0].i, 4, &r[0].i_ind), 0);
    EXPECT_EQ(rvi_bind_col(s, 2, RVSQL_C_CHAR, r[0].v, sizeof r[0].v, &r[0].v_ind), 0);
    EXPECT_EQ(rvi_bind_col(s, 3, RVSQL_C_CHAR, r[0].d, sizeof r[0].d, &r[0].d_ind), 0);
    EXPECT_EQ(rvi_bind_col(s, 4, RVSQL_C_CHAR, r[0].ts, sizeof r[0].ts, &r[0].ts_ind), 0);
    EXPECT_EQ(rvi_set_stmt_attr(s, 25, status, 0), 0);
    const struct {
        int16_t orient;
        int64_t off;
    } moves[] = {{RVSQL_FETCH_ABSOLUTE, 2}, {RVSQL_FETCH_NEXT, 0}, {RVSQL_FETCH_PRIOR, 0}, {RVSQL_FETCH_LAST, 0}};
    for (const auto& m : moves) {
        memset(r, 0x5A, sizeof r);
        memset(status, 0x5A, sizeof status);
        ulength rows = 99;
        const int16_t rc = rvi_fetch_scroll(s, m.orient, m.off, &rows);
        out += "\nfetch rc " + std::to_string(rc) + " rows " + std::to_string(rows) + diags(s);
        out += "\n rows " + cell_text(r, sizeof r) + "\n status " + cell_text(status, sizeof status);
    }
    EXPECT_EQ(rvi_set_stmt_attr(s, 25, nullptr, 0), 0);
    EXPECT_EQ(rvi_set_stmt_attr(s, 5, nullptr, 0), 0);
    EXPECT_EQ(rvi_unbind_columns(s), 0);
    return out;
}

// Get-data of every column of every row, one row at a time (each read after a fetch of its
// own, which starts every column over): VARCHAR in 4-byte pieces with an indicator and again
// without one, INTEGER as text in 3 bytes, DEC as NUMERIC and double, TIMESTAMP as the
// structure; each read runs until 100 or an error.
std::string pieces(rvi_stmt* s)
{
    std::string out;
    const struct Read {
        uint16_t col;
        int16_t ctype;
        int64_t len;
        bool ind;
    } reads[] = {{1, RVSQL_C_SLONG, 4, true}, {2, RVSQL_C_CHAR, 4, true},  {3, RVSQL_C_CHAR, 24, true},
                 {4, RVSQL_C_CHAR, 40, true}, {2, RVSQL_C_CHAR, 4, false}, {1, RVSQL_C_CHAR, 3, true},
                 {3, RVSQL_C_NUMERIC, sizeof(rvi_numeric), true},    {3, RVSQL_C_DOUBLE, 8, true},
                 {4, RVSQL_C_TIMESTAMP, sizeof(rvi_timestamp), true}};
    for (int row = 1; row <= 8; ++row) {
        for (const Read& rd : reads) {
            ulength rows = 0;
            const int16_t frc = rvi_fetch_scroll(s, RVSQL_FETCH_ABSOLUTE, row, &rows);
            out += "\nrow " + std::to_string(row) + " fetch " + std::to_string(frc) + diags(s);
            if (frc != 0)
                break;
            out += " col " + std::to_string(rd.col) + (rd.ind ? "" : " no-ind") + ":";
            for (int n = 0; n < 40; ++n) {
                char buf[64];
                memset(buf, 0x5A, sizeof buf);
                int64_t ind = 0x5A5A;
                int64_t oct = 0x5A5A;
                const int16_t rc = rvi_get_data2(s, rd.col, rd.ctype, buf, rd.len, rd.ind ? &ind : nullptr, &oct);
                out += " (" + std::to_string(rc) + " " + std::to_string(ind) + " " + std::to_string(oct) + " " +
                       cell_text(buf, static_cast<size_t>(rd.len)) + diags(s) + ")";
                if (rc == RVSQL_NO_DATA || rc == RVSQL_ERROR)
                    break;
                EXPECT_LT(n, 39) << "a piecewise read must end";
            }
        }
    }
    return out;
}

TEST_F(BatchForms, SameArraysStatusesAndPieces)
{
    std::string ref[3];
    for (uint8_t form : {0, 1, 2}) {
        SCOPED_TRACE(static_cast<int>(form));
        start(form);
        if (HasFatalFailure())
            return;
        std::string got;
        open(3);
        got += column_wise(s_);
        open(3);
        got += row_wise(s_);
        open(1);
        got += pieces(s_);
        ref[form] = got;
    }
    // The reference shows what is compared: NULLs, a truncation with its row status, pieces
    // that end with 100 with and without an indicator.
    EXPECT_NE(ref[0].find("status 000000000600"), std::string::npos) << ref[0];
    EXPECT_NE(ref[0].find("no-ind: (1 23130"), std::string::npos) << ref[0];
    EXPECT_NE(ref[0].find("(100 23130 23130"), std::string::npos) << ref[0];
    EXPECT_EQ(ref[0].find("[-70008"), std::string::npos) << "every pair compared converts: " << ref[0];
    EXPECT_EQ(ref[1], ref[0]) << "form 1";
    EXPECT_EQ(ref[2], ref[0]) << "form 2";
}

// A form-1 answer stays packed until a reader needs it: get-data on a row set that no fill has
// touched unpacks it and reads the value.
TEST_F(BatchForms, RawAnswerReadByGetDataBeforeAnyFill)
{
    start(RVI_RS_FORM_PACKED);
    open(1);
    ASSERT_EQ(s_->cursor->held.bdta.batch, nullptr) << "kept as received";
    ASSERT_GT(s_->cursor->held.bdta.packed_len, 0u);
    s_->cursor->pos = 1; // on row 1 without a fetch
    s_->cursor->rowset_sz = 1;
    char buf[16] = {};
    int64_t ind = 0;
    ASSERT_EQ(rvi_get_data(s_, 2, RVSQL_C_CHAR, buf, sizeof buf, &ind), 0) << diags(s_);
    EXPECT_STREQ(buf, "alpha");
    EXPECT_EQ(ind, 5);
    EXPECT_NE(s_->cursor->held.bdta.batch, nullptr);
    EXPECT_EQ(s_->cursor->held.bdta.packed_len, 0u);
}

// Bookmarks through the public calls in the three forms, the batch forms' blocks carrying each
// row's ROWID: the bookmark column holds the same non-zero ROWIDs in every form, and a fetch by
// bookmark, scrolled or in bulk, finds the rows they name.
class FormBookmarks : public exectest::ExecPeer, public ::testing::WithParamInterface<uint8_t> {
  protected:
    rvi::peer::peer_options options() override
    {
        rvi::peer::peer_options o = peertest::base_options();
        o.msg_kib = 1; // a few rows per answer: bookmarks are looked for beyond the first
        o.result_form = GetParam();
        o.batch_rowid = true;
        return o;
    }
    void SetUp() override
    {
        ExecPeer::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        rvi::resp_rs_detail::set_row_filler(nullptr); // rows go to the cursor
        ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE t(k INTEGER, pad VARCHAR(300))"), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rvi_exec_direct(s_, "INSERT INTO t SELECT x, hex(zeroblob(140)) FROM (WITH RECURSIVE c(x) AS "
                                      "(SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 8) SELECT x FROM c)"),
                  RVSQL_SUCCESS)
            << code(s_);
        attr(RVSQL_ATTR_CURSOR_TYPE, 3);
        attr(RVSQL_ATTR_USE_BOOKMARKS, 2);
        ASSERT_EQ(rvi_exec_direct(s_, "SELECT k, pad FROM t ORDER BY k"), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rec(s_)->rs_form, GetParam());
    }
    void attr(srint4 id, intptr_t v)
    {
        ASSERT_EQ(rvi_set_stmt_attr(s_, id, reinterpret_cast<void*>(v), 0), RVSQL_SUCCESS) << id << " " << code(s_);
    }
};

TEST_P(FormBookmarks, BookmarksNameTheRowsInEveryForm)
{
    uint8_t bm[8][12] = {};
    int64_t bm_ind[8] = {};
    int32_t k[8] = {};
    int64_t k_ind[8] = {};
    attr(RVSQL_ATTR_ROW_ARRAY_SIZE, 8);
    ASSERT_EQ(rvi_bind_col(s_, 0, RVSQL_C_BINARY, bm, 12, bm_ind), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rvi_bind_col(s_, 1, RVSQL_C_SLONG, k, 4, k_ind), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS) << code(s_);
    // The peer's rows are SQLite's rowids 1..8: node 0, partition 0, the row number in the last
    // six bytes.
    for (int r = 0; r < 8; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(k[r], r + 1);
        EXPECT_EQ(bm_ind[r], 12);
        uint8_t want[12] = {};
        want[11] = static_cast<uint8_t>(r + 1);
        EXPECT_EQ(memcmp(bm[r], want, 12), 0) << cell_text(bm[r], 12);
    }

    // A scrolled fetch by bookmark: row 6, and one row past it.
    attr(RVSQL_ATTR_ROW_ARRAY_SIZE, 1);
    uint8_t target[12];
    memcpy(target, bm[5], 12);
    attr(RVSQL_ATTR_FETCH_BOOKMARK_PTR, reinterpret_cast<intptr_t>(target));
    for (const auto& c : {std::pair<int64_t, int32_t>{0, 6}, {1, 7}, {-5, 1}}) {
        k[0] = 0;
        EXPECT_EQ(rvi_fetch_scroll(s_, RVSQL_FETCH_BOOKMARK, c.first, nullptr), RVSQL_SUCCESS)
            << c.first << ": " << code(s_);
        EXPECT_EQ(k[0], c.second) << c.first;
    }

    // A bulk fetch by bookmark of rows 8, 2 and 4 into the arrays.
    attr(RVSQL_ATTR_ROW_ARRAY_SIZE, 3);
    uint8_t saved[8][12];
    memcpy(saved, bm, sizeof saved);
    memcpy(bm[0], saved[7], 12);
    memcpy(bm[1], saved[1], 12);
    memcpy(bm[2], saved[3], 12);
    memset(k, 0, sizeof k);
    EXPECT_EQ(rvi_bulk_operation(s_, RVSQL_FETCH_BY_BOOKMARK), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(std::vector<int32_t>(k, k + 3), (std::vector<int32_t>{8, 2, 4}));
}

// Get-data of the bookmark column needs 12 bytes in every form (form 0 reads the row record's
// ROWID, the batch forms the block's ROWID column): 11 bytes fail with the data-buffer error
// at column 0 and nothing is written, seen by a guard byte after an 11-byte length and by a
// heap buffer of exactly 11 bytes, whose 12th byte the sanitizers watch.  Then 12 bytes take
// the row's bookmark.
TEST_P(FormBookmarks, GetDataOfTheBookmarkNeedsTwelveBytes)
{
    uint8_t guarded[12];
    memset(guarded, 0xA5, sizeof guarded);
    std::unique_ptr<uint8_t[]> exact(new uint8_t[11]);
    memset(exact.get(), 0xA5, 11);
    for (uint8_t* buf : {exact.get(), guarded}) {
        SCOPED_TRACE(buf == guarded ? "guard byte" : "exact heap buffer");
        // Each read on a fresh fetch: a read that wrongly succeeded would end the column's get-data.
        ASSERT_EQ(rvi_fetch_scroll(s_, RVSQL_FETCH_ABSOLUTE, 6, nullptr), RVSQL_SUCCESS) << code(s_);
        int64_t ind = 0x5A5A;
        EXPECT_EQ(rvi_get_data(s_, 0, RVSQL_C_BINARY, buf, 11, &ind), RVSQL_ERROR);
        EXPECT_EQ(code(s_), RVI_ERR_DATA_BUFFER);
        const rvi_diag_rec* r = rvi_get_diag_nth_rec(&rec(s_)->diag, 1);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->col, 0);
        EXPECT_EQ(r->row, 6);
        EXPECT_EQ(ind, 0x5A5A) << "no length stored";
        for (int i = 0; i < 11; ++i)
            EXPECT_EQ(buf[i], 0xA5) << "byte " << i;
    }
    EXPECT_EQ(guarded[11], 0xA5) << "the 12th byte";

    uint8_t bm[12];
    int64_t ind = 0;
    ASSERT_EQ(rvi_get_data(s_, 0, RVSQL_C_BINARY, bm, sizeof bm, &ind), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(ind, 12);
    const uint8_t want[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6}; // node 0, partition 0, row 6
    EXPECT_EQ(memcmp(bm, want, sizeof want), 0) << cell_text(bm, sizeof bm);
}

INSTANTIATE_TEST_SUITE_P(Forms, FormBookmarks, ::testing::Values(uint8_t{0}, uint8_t{1}, uint8_t{2}),
                         [](const ::testing::TestParamInfo<uint8_t>& i) { return "form" + std::to_string(i.param); });

} // namespace

} // namespace rvi_t_batch_form_peer_test
