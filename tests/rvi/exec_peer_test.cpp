// Execute, fetch and more-results answers from the protocol peer on loopback: a query's first
// rows and its descriptions, further rows cut by the message size the fetch names, the end of
// the rows with its total, the affected rows of a DELETE, and the end of the results.

#include "msg_test_util.h"
#include "resp_exec_util.h"
#include "rvi/rvi_req_stmt.h"
#include "rvi/rvi_resp_exec.h"
#include "rvi/rvi_resp_rs.h"
#include "stmt/cursor.h"

#include <string>

namespace {

using peertest::Bytes;
using peertest::Peer;
using respexec::filled;
using respexec::Filled;

class ExecPeer : public ::testing::Test {
  protected:
    void SetUp() override
    {
        filled() = Filled{};
        rvi::resp_rs_detail::set_row_filler(respexec::record_filler);
        ASSERT_TRUE(peer_.ok());
        con_ = cons_.connect({peer_.port()});
        ASSERT_NE(con_, nullptr);
        con_->proto_level = 9;
        s_ = server_stmt();
        ASSERT_NE(s_, nullptr);
        ASSERT_EQ(run("CREATE TABLE t(id INTEGER, pad VARCHAR(200))"), 0);
        ASSERT_EQ(run("INSERT INTO t SELECT x, substr(hex(zeroblob(60)), 1, 100) FROM "
                      "(WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 200) "
                      "SELECT x FROM c)"),
                  0);
        EXPECT_EQ(s_->diag.row_count, 200);
    }
    void TearDown() override { rvi::resp_rs_detail::set_row_filler(nullptr); }
    rvi_stmt* server_stmt()
    {
        auto* s = static_cast<rvi_stmt*>(rvi_hndl_rec_alloc(RVSQL_HANDLE_STMT, sizeof(rvi_stmt)));
        if (s == nullptr || rvi_init_stmt(con_, s) != RVI_WARN_SUCCESS)
            return nullptr;
        os_mutex2_enter(&con_->list_mutex);
        rvi_lst_add_last(&con_->stmt_lst, s, offsetof(rvi_stmt, lnk));
        os_mutex2_exit(&con_->list_mutex);
        return msgtest::alloc_id(con_, s) < 0 ? nullptr : s;
    }
    // Prepares and executes sql at once; the execute answer's result.
    int32_t run(const char* sql)
    {
        rvi_reset_batch_info(&s_->batch_info);
        msgbuf* b = rvi_alloc_con_msgbuf(con_);
        int32_t rc = rvi_req_prepare(s_, b, sql, 1);
        if (rc == 0)
            rc = rvi_msg(con_, b) < 0 ? -100 : rvi_resp_exec(s_, b);
        rvi_release_con_msgbuf(con_, b);
        return rc;
    }
    // One CMD_FETCH of up to rows rows from start; its parse result, rows delivered and body size.
    int32_t fetch(int64_t start, int64_t rows, int64_t* got, uint32_t* body)
    {
        msgbuf* b = rvi_alloc_con_msgbuf(con_);
        rvi_req_fetch(s_, start, rows, b);
        int32_t rc = rvi_msg(con_, b);
        *body = b->recv_len - MSG_HEAD_SIZE;
        if (rc >= 0)
            rc = rvi_resp_fetch(s_, start, b, got);
        rvi_release_con_msgbuf(con_, b);
        return rc;
    }
    Peer peer_{peertest::base_options()};
    msgtest::HandCons cons_;
    rvi_con* con_ = nullptr;
    rvi_stmt* s_ = nullptr;
};

TEST_F(ExecPeer, QueryThenFetchesCutByTheMessageSize)
{
    ASSERT_EQ(run("SELECT id, pad FROM t ORDER BY id"), 0);
    EXPECT_EQ(s_->diag.func_code, 1);
    ASSERT_EQ(s_->ird.count, 2);
    ASSERT_NE(s_->cursor, nullptr);
    EXPECT_EQ(s_->cursor->valid, 1);
    EXPECT_EQ(s_->cursor_open, 1);
    ASSERT_EQ(filled().calls, 1);
    EXPECT_EQ(filled().first, 0);
    EXPECT_GT(filled().rows, 0);
    EXPECT_LE(filled().rows, 200);

    // One KiB per answer: a few of these 120-odd-byte rows, never all that were asked for.
    const int64_t from = 10;
    s_->fetch_rows = 1;
    int64_t got = 0;
    uint32_t body = 0;
    ASSERT_EQ(fetch(from, 200, &got, &body), 0);
    EXPECT_GE(got, 1);
    EXPECT_LT(got, 20);
    EXPECT_LE(body, 2048u);
    EXPECT_EQ(filled().first, from);
    EXPECT_EQ(filled().rows, got);
    EXPECT_EQ(filled().data.size(), body);

    // A larger size carries more rows in one answer.
    s_->fetch_rows = 8;
    int64_t more = 0;
    ASSERT_EQ(fetch(from + got, 200, &more, &body), 0);
    EXPECT_GT(more, got);

    // At the end: no rows, the total known.
    ASSERT_EQ(fetch(200, 10, &got, &body), RVSQL_NO_DATA);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(s_->cursor->total_rows, 200);
}

TEST_F(ExecPeer, DeleteCountsAndTheResultsEnd)
{
    ASSERT_EQ(run("DELETE FROM t WHERE id <= 5"), 0);
    EXPECT_EQ(s_->diag.func_code, 3);
    EXPECT_EQ(s_->diag.row_count, 5);
    msgbuf* b = rvi_alloc_con_msgbuf(con_);
    rvi_req_more_result(b, s_, 0);
    ASSERT_GE(rvi_msg(con_, b), 0);
    EXPECT_EQ(rvi_resp_more_result(s_, b), RVSQL_NO_DATA);
    EXPECT_EQ(s_->no_more_results, 1);
    rvi_release_con_msgbuf(con_, b);
}

} // namespace
