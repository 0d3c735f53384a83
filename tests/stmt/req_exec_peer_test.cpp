// Execute, fetch and more-results answers from the protocol peer on loopback: a query's first
// rows and its descriptions, further rows cut by the message size the fetch names, the end of
// the rows with its total, the affected rows of a DELETE, and the end of the results.

#include "resp_exec_util.h"
#include "rvi/msg_test_util.h"
#include "rvi/rvi_cmd.h"
#include "stmt/cursor.h"
#include "stmt/rvi_req_stmt.h"
#include "stmt/rvi_resp_exec.h"
#include "stmt/rvi_resp_rs.h"

#include <string>
#include <utility>
#include <vector>

namespace rvi_t_req_exec_peer_test { // own names: the test programs are unity builds

namespace {

using peertest::Bytes;
using peertest::Peer;
using respexec::filled;
using respexec::Filled;

class ReqExecPeer : public ::testing::Test {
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

TEST_F(ReqExecPeer, QueryThenFetchesCutByTheMessageSize)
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

TEST_F(ReqExecPeer, DeleteCountsAndTheResultsEnd)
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

// A cursor statement's answer (107) handed to the parser as the server would send it: the
// follow-up execution goes to the peer, which re-runs the prepared query.
class CursorPeer : public ReqExecPeer {
  protected:
    // Parses the header-only answer of the given kind as received from the primary.
    int32_t parse(rvi_stmt* s, uint16_t stmt_code, int32_t stmt_id, uint16_t out_flag = 0)
    {
        respexec::ExecHead e;
        e.stmt_id = stmt_id;
        e.rc = 107;
        e.stmt_code = stmt_code;
        e.out_flag = out_flag;
        Bytes msg = respexec::exec_answer(e, {});
        msgbuf* b = rvi_alloc_con_msgbuf(con_);
        b->recv = msg.data();
        b->recv_len = static_cast<uint32_t>(msg.size());
        b->target = MSGBUF_TARGET_PRIMARY;
        b->stamp = con_->login_seq;
        const int32_t rc = rvi_resp_exec(s, b);
        b->recv = b->recv_inline;
        rvi_release_con_msgbuf(con_, b);
        return rc;
    }
    static int32_t first_code(rvi_stmt* s)
    {
        rvi_diag_rec* r = rvi_get_diag_nth_rec(&s->diag, 1);
        return r != nullptr && s->diag.count >= 1 ? r->code : 0;
    }
};

TEST_F(CursorPeer, AnswerWith107RunsTheQueryAgain)
{
    // The referenced statement stands on the 5th row of its own result: position 4 from 0.
    rvi_stmt* other = server_stmt();
    ASSERT_NE(other, nullptr);
    std::swap(s_, other);
    ASSERT_EQ(run("SELECT id FROM t ORDER BY id"), 0);
    std::swap(s_, other);
    ASSERT_NE(other->cursor, nullptr);
    other->cursor->pos = 5;
    other->cursor->rowset_off = 0;
    const uint16_t want_cmd = con_->svr->key.svr_version < 117506689 ? CMD_EXECUTE : CMD_EXECUTE2;
    struct Case {
        const char* why;
        uint16_t stmt_code;
        int32_t stmt_id;
        uint16_t out_flag;
        rvi_stmt* referenced;
        uint64_t requests;
        int64_t pos; // sent at 32
    } cases[] = {
        {"44 naming a statement of the connection", 200, other->svr_id[0], 0, other, 1, 4},
        {"44 naming no statement", 200, 987654, 0, nullptr, 1, -1},
        {"43 without output values", 201, 987654, 0, nullptr, 1, -1},
        {"44 with output values: they are the answer", 200, other->svr_id[0], 1, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(run("SELECT id FROM t WHERE id <= 3 ORDER BY id"), 0);
        s_->cur_of_stmt = nullptr;
        filled() = Filled{};
        const uint64_t before = msgtest::peer_requests(peer_);
        rvi::peer::peer_clear_commands(peer_.srv());
        EXPECT_EQ(parse(s_, c.stmt_code, c.stmt_id, c.out_flag), 0) << c.why;
        EXPECT_EQ(msgtest::peer_requests(peer_) - before, c.requests) << c.why;
        EXPECT_EQ(s_->cur_of_stmt, c.referenced) << c.why;
        if (c.requests == 1) {
            // A header-only execution of this statement, the cursor position of the referenced one.
            const std::vector<rvi::peer::peer_cmd_rec> sent = rvi::peer::peer_get_commands(peer_.srv());
            ASSERT_EQ(sent.size(), 1u) << c.why;
            const Bytes head(sent[0].head, sent[0].head + sizeof sent[0].head);
            EXPECT_EQ(sent[0].cmd, want_cmd) << c.why;
            EXPECT_EQ(sent[0].stmt_id, s_->svr_id[0]) << c.why;
            EXPECT_EQ(peertest::g32(head, 6), 0u) << c.why;
            EXPECT_EQ(head[20], 1) << c.why << ": autocommit";
            EXPECT_EQ(head[21], 0) << c.why;
            EXPECT_EQ(head[22], 0) << c.why;
            EXPECT_EQ(head[23], 1) << c.why << ": forward-only";
            EXPECT_EQ(peertest::g64(head, 24), 0) << c.why;
            EXPECT_EQ(peertest::g64(head, 32), c.pos) << c.why;
            // The follow-up's own answer is what the statement now holds.
            EXPECT_EQ(sent[0].rc, 0) << c.why;
            EXPECT_EQ(s_->diag.func_code, 1) << c.why;
            EXPECT_EQ(filled().calls, 1) << c.why;
            EXPECT_EQ(filled().rows, 3) << c.why;
            EXPECT_EQ(s_->cursor_open, 1) << c.why;
        } else {
            EXPECT_EQ(filled().calls, 0) << c.why;
        }
    }
}

// Statements whose every result asks for one more execution: the row filler of each level
// starts the next statement's cursor execution.
std::vector<rvi_stmt*> g_chain;
std::vector<std::pair<int32_t, int32_t>> g_chain_results; // (result, first code) per nested call
int64_t g_chain_stamp = 0;

int32_t chaining_filler(rvi_stmt* s, int64_t, int64_t, const uint8_t*, uint32_t)
{
    for (size_t i = 0; i + 1 < g_chain.size(); ++i) {
        if (g_chain[i] != s)
            continue;
        rvi_stmt* next = g_chain[i + 1];
        const int32_t rc = rvi_exec_cursor_stmt(next, MSGBUF_TARGET_PRIMARY, g_chain_stamp);
        rvi_diag_rec* r = rvi_get_diag_nth_rec(&next->diag, 1);
        g_chain_results.emplace_back(rc, r != nullptr && next->diag.count >= 1 ? r->code : 0);
    }
    return 0;
}

TEST_F(CursorPeer, NestedCursorExecutionsStopAtTheDepthLimit)
{
    g_chain.clear();
    g_chain_results.clear();
    for (int i = 0; i < 6; ++i) {
        rvi_stmt* s = i == 0 ? s_ : server_stmt();
        ASSERT_NE(s, nullptr);
        s_ = s;
        ASSERT_EQ(run("SELECT id FROM t WHERE id <= 2 ORDER BY id"), 0);
        rvi_diag_clear(&s->diag);
        g_chain.push_back(s);
    }
    g_chain_stamp = con_->login_seq;
    rvi::resp_rs_detail::set_row_filler(chaining_filler);
    const uint64_t before = msgtest::peer_requests(peer_);
    const int32_t top = rvi_exec_cursor_stmt(g_chain[0], MSGBUF_TARGET_PRIMARY, g_chain_stamp);
    rvi::resp_rs_detail::set_row_filler(respexec::record_filler);
    EXPECT_EQ(top, 0);
    // Four executions in one thread's nesting reach the peer; the fifth is refused unsent.
    EXPECT_EQ(msgtest::peer_requests(peer_) - before, 4u);
    ASSERT_EQ(g_chain_results.size(), 4u);
    // Innermost first: the refused fifth, then the three nested ones that went out.
    EXPECT_EQ(g_chain_results[0], std::make_pair(-1, static_cast<int32_t>(RVI_ERR_COMM_MESSAGE)));
    for (size_t i = 1; i < 4; ++i)
        EXPECT_EQ(g_chain_results[i], std::make_pair(0, 0)) << i;
    EXPECT_EQ(first_code(g_chain[5]), 0);

    // The limit is on nesting, not on a thread's total: the next execution goes out again.
    filled() = Filled{};
    EXPECT_EQ(rvi_exec_cursor_stmt(g_chain[4], MSGBUF_TARGET_PRIMARY, g_chain_stamp), 0);
    EXPECT_EQ(filled().rows, 2);
    g_chain.clear();
}

} // namespace

}  // namespace rvi_t_req_exec_peer_test
