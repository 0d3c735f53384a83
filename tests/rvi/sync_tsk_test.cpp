// Sync tasks of read/write separation: what a queued task holds, which tasks a replay runs and on
// which server, what comes back to the queue when a replay fails, and the exchange's answer then.
#include "msg_test_util.h"

#include "rvi/rvi_sync_tsk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rvi_t_sync_tsk_test { // own names: the test programs are unity builds

namespace {

// Runs the queue of sync tasks against test functions put in place of statement allocation,
// statement freeing and the sending of SQL. rvi_deal_sync_tsks gets one temporary statement from
// alloc_tmp, passes each current task to syn, and returns the statement through free_tmp. These
// functions take their orders from, and record their calls in, the Stage that g_stage points to,
// which the tests read afterwards. The fixture installs them before it makes the connection and
// removes them after freeing it.
struct Replayed {
    int32_t answering;
    std::string sql;
    int64_t stamp;
    uint8_t no_queue;
};

struct Stage {
    std::vector<Replayed> runs;
    // Compared with the whole text; left empty, no replay fails, as the tests queue no empty text.
    std::string fail_on;         // the replay of this text fails
    bool alloc_fails = false;    // the temporary statement cannot be had
    std::string queue_meanwhile; // queued by "another thread" during the first replay
    int32_t allocs = 0;
    int32_t frees = 0;
    rvi_con* con = nullptr;
};

// The replaced functions are plain function pointers without a context argument, so they reach the
// running test's stage through this global.
Stage* g_stage = nullptr;

// On failure it leaves a record on the connection's diagnostics, which lets a test check that the
// replay clears it away.
int32_t alloc_tmp(rhcon h, rhstmt* out)
{
    auto* con = static_cast<rvi_con*>(h);
    rvi_diag_clear(&con->diag);
    if (g_stage->alloc_fails) {
        rvi_diag_add_rec(&con->diag, RVI_ERR_OUT_OF_MEMORY, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr,
                         con->cnvt.lang, con->cnvt.client_code);
        return RVSQL_ERROR;
    }
    // Counts successes only, so allocs and frees match when each statement was returned.
    ++g_stage->allocs;
    *out = msgtest::stmt_record(con);
    return RVSQL_SUCCESS;
}

int32_t free_tmp(rhstmt h, uint8_t pool)
{
    EXPECT_EQ(pool, 0) << "a temporary statement is never pooled";
    auto* s = static_cast<rvi_stmt*>(h);
    EXPECT_EQ(s->sql, nullptr) << "the task's text is not left on the statement";
    // The statement leaves the connection's list, under the list's mutex, before it is freed;
    // otherwise the list would still lead to freed memory.
    os_mutex2_enter(&s->con->list_mutex);
    rvi_lst_remove(&s->con->stmt_lst, s, offsetof(rvi_stmt, lnk));
    os_mutex2_exit(&s->con->list_mutex);
    rvi_free_stmt_low(s);
    ++g_stage->frees;
    return RVSQL_SUCCESS;
}

int32_t syn(rvi_stmt* s, int32_t answering, int64_t stamp, uint8_t no_queue)
{
    // The text is copied into a std::string, so the record outlives the task and the statement.
    g_stage->runs.push_back({answering, s->sql, stamp, no_queue});
    if (!g_stage->queue_meanwhile.empty()) {
        rvi_add_one_sync_tsk(g_stage->con, RVI_SYNC_TSK_SQL, 0, stamp, g_stage->queue_meanwhile.c_str());
        // Emptied so that only the first replay queues it, not each later one.
        g_stage->queue_meanwhile.clear();
    }
    return g_stage->fail_on == s->sql ? -1 : 0;
}

class SyncTasks : public testing::Test {
  protected:
    void SetUp() override
    {
        table_ = msgtest::hand_table();
        // Only these three entries differ from the table that hand_table() supplies.
        table_.alloc_stmt_inner = alloc_tmp;
        table_.free_stmt_inner = free_tmp;
        table_.syn_rw_sql = syn;
        rvi::msg::set_collaborators_for_test(&table_);
        g_stage = &stage_;
        ASSERT_EQ(rvi_alloc_env(&env_), RVSQL_SUCCESS);
        rhcon h = nullptr;
        ASSERT_EQ(rvi_alloc_con(env_, &h), RVSQL_SUCCESS);
        con_ = static_cast<rvi_con*>(h);
        stage_.con = con_;
        con_->rw_active = 1; // a standby session exists
        // The current session's number: tasks stamped 5 are replayed, one stamped 4 is from an
        // earlier session.
        con_->login_seq = 5;
    }
    void TearDown() override
    {
        EXPECT_EQ(rvi_free_con(con_), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_free_env(env_), RVSQL_SUCCESS);
        rvi::msg::set_collaborators_for_test(nullptr);
        g_stage = nullptr;
    }
    // Lists the texts waiting in the queue from head to tail, which is the order of replay,
    // without changing it.
    std::vector<std::string> queued()
    {
        std::vector<std::string> out;
        for (auto* t = static_cast<rvi_sync_tsk*>(con_->sync_tsk_lst.head); t != nullptr;
             t = static_cast<rvi_sync_tsk*>(rvi_lst_next(t, offsetof(rvi_sync_tsk, lnk))))
            out.push_back(rvi_sync_tsk_sql(t));
        return out;
    }
    Stage stage_;
    rvi::msg::collaborators table_{};
    rhenv env_ = nullptr;
    rvi_con* con_ = nullptr;
};

TEST_F(SyncTasks, TaskHoldsTargetGenerationAndText)
{
    // Five different bytes make the order visible: the generation is stored as 05 04 03 02 01 00
    // 00 00.
    EXPECT_EQ(rvi_add_one_sync_tsk(con_, RVI_SYNC_TSK_SQL, 1, 0x0102030405LL, "SET SCHEMA S1"), 0);
    ASSERT_EQ(con_->sync_tsk_lst.count, 1);
    auto* t = static_cast<rvi_sync_tsk*>(con_->sync_tsk_lst.head);
    EXPECT_EQ(t->kind, RVI_SYNC_TSK_SQL);
    // target 1, generation little-endian, the text and its terminator
    const msgtest::Bytes want = peertest::hex("01 0504030201000000 53455420534348454D4120533100");
    // Compares 23 bytes: 1 for the target, 8 for the generation, and 14 for the 13 characters of
    // text with their terminator.
    msgtest::Bytes got(t->data, t->data + want.size());
    EXPECT_EQ(peertest::hexs(got), peertest::hexs(want));
}

TEST_F(SyncTasks, ReplayRunsCurrentTasksOnTheServerThatMissedThem)
{
    rvi_add_one_sync_tsk(con_, RVI_SYNC_TSK_SQL, 1, 4, "OLD");
    rvi_add_one_sync_tsk(con_, RVI_SYNC_TSK_SQL, 1, 5, "FOR STANDBY");
    rvi_add_one_sync_tsk(con_, RVI_SYNC_TSK_SQL, 0, 5, "FOR PRIMARY");
    // Returns 1 when nothing is left to replay and 0 when the replay could not finish.
    EXPECT_EQ(rvi_deal_sync_tsks(con_), 1);
    ASSERT_EQ(stage_.runs.size(), 2u) << "a task of an earlier session is dropped unreplayed";
    EXPECT_EQ(stage_.runs[0].sql, "FOR STANDBY");
    // A task names the server that missed the statement, while syn is told the one that answered
    // it, so target 1 becomes answering 0 and target 0 becomes 1.
    EXPECT_EQ(stage_.runs[0].answering, 0) << "answered by the primary, so sent to the standby";
    EXPECT_EQ(stage_.runs[1].sql, "FOR PRIMARY");
    EXPECT_EQ(stage_.runs[1].answering, 1);
    EXPECT_EQ(stage_.runs[1].stamp, 5);
    EXPECT_EQ(stage_.runs[1].no_queue, 1) << "a replay never queues again";
    EXPECT_EQ(con_->sync_tsk_lst.count, 0);
    EXPECT_EQ(con_->sync_owner, -1);
    EXPECT_EQ(stage_.allocs, 1);
    EXPECT_EQ(stage_.frees, 1);
    EXPECT_EQ(rvi_deal_sync_tsks(con_), 1);
    EXPECT_EQ(stage_.allocs, 1) << "an empty queue needs no statement";
}

TEST_F(SyncTasks, FailedReplayPutsTheRestBackInFront)
{
    stage_.fail_on = "B";
    stage_.queue_meanwhile = "LATER";
    for (const char* q : {"A", "B", "C"})
        rvi_add_one_sync_tsk(con_, RVI_SYNC_TSK_SQL, 1, 5, q);
    EXPECT_EQ(rvi_deal_sync_tsks(con_), 0);
    // A succeeded and is gone. B failed and C was never tried, so both return ahead of LATER,
    // which was queued during A's replay; a retry thus keeps the original order.
    EXPECT_EQ(queued(), (std::vector<std::string>{"B", "C", "LATER"}));
    EXPECT_EQ(con_->sync_owner, -1);
    EXPECT_EQ(stage_.frees, 1);
}

TEST_F(SyncTasks, NoStatementForTheReplay)
{
    stage_.alloc_fails = true;
    rvi_add_one_sync_tsk(con_, RVI_SYNC_TSK_SQL, 1, 5, "A");
    EXPECT_EQ(rvi_deal_sync_tsks(con_), 0);
    EXPECT_EQ(queued(), std::vector<std::string>{"A"});
    EXPECT_EQ(con_->diag.count, 0) << "the failed allocation's record is not the caller's";
    EXPECT_EQ(con_->sync_owner, -1);

    // The task is still queued and allocation still fails, so the replay ahead of this commit
    // cannot succeed.
    msgbuf* b = rvi_alloc_con_msgbuf(con_);
    msgbuf_set_ncmd(b, RVI_CMD_COMMIT);
    msgbuf_set_nlen(b);
    EXPECT_EQ(rvi_msg(con_, b), RVI_ERR_PRIMARY_STANDBY_LINK) << "the exchange refuses to go on";
    rvi_release_con_msgbuf(con_, b);
}

TEST_F(SyncTasks, StandbyGoneDropsTheQueue)
{
    rvi_add_one_sync_tsk(con_, RVI_SYNC_TSK_SQL, 1, 5, "A");
    // The standby session ends after the task was queued. With no second server to bring up to
    // date, the call empties the queue and still reports success.
    con_->rw_active = 0;
    EXPECT_EQ(rvi_deal_sync_tsks(con_), 1);
    EXPECT_TRUE(stage_.runs.empty());
    EXPECT_EQ(con_->sync_tsk_lst.count, 0);
}

} // namespace

}  // namespace rvi_t_sync_tsk_test
