// Threads on one connection: eight threads exchanging at once never interleave their bytes (the peer
// checks every frame and answers each request on its own statement), a failover walk holds every
// other thread back until the new session stands, and queued session statements are replayed by one
// thread at a time.
#include "msg_test_util.h"

#include "rvi/rvi_sync_tsk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace rvi_t_tsan_msg_test { // own names: the test programs are unity builds

namespace {

using msgtest::Bytes;
using msgtest::HandCons;
using peertest::Peer;

constexpr int kThreads = 8;
constexpr int kRounds = 60;

// One request of thread t in round i and the value its answer must carry.  Every tenth request
// is longer than the buffer's first chunk, every tenth answer longer than the receive area.
std::string request_of(int t, int i, std::string* want)
{
    std::string tag = std::to_string(t) + "-" + std::to_string(i);
    if (i % 10 == 3) {
        *want = tag;
        return "select '" + tag + "' /*" + std::string(40000, 'y') + "*/";
    }
    if (i % 10 == 7) {
        *want = tag + std::string(40000, 'x');
        return "select '" + tag + "' || printf('%.40000c', 'x')";
    }
    *want = tag;
    return "select '" + tag + "'";
}

TEST(MsgThreads, EightThreadsOnOneConnectionNeverInterleave)
{
    Peer a(peertest::base_options());
    ASSERT_TRUE(a.ok());
    HandCons h;
    rvi_con* con = h.connect({a.port()});
    ASSERT_NE(con, nullptr);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            rvi_stmt* s = msgtest::new_stmt(con);
            for (int i = 0; i < kRounds; ++i) {
                std::string want;
                std::string sql = request_of(t, i, &want);
                Bytes ans;
                if (msgtest::exec(con, s, sql, true, &ans) != RVI_WARN_SUCCESS ||
                    msgtest::first_value(ans) != want)
                    wrong.fetch_add(1);
            }
        });
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(msgtest::peer_requests(a), 2u + kThreads + kThreads * kRounds)
        << "login, allocations, executes";
    EXPECT_EQ(msgtest::peer_connections(a), 1u) << "the peer never dropped the session for a bad frame";
    EXPECT_EQ(con->port_alive, 1);
}

TEST(MsgThreads, WalkHoldsTheOtherThreadsBack)
{
    rvi::peer::peer_options o = peertest::base_options();
    rvi::peer::peer_fault f;
    f.kind = rvi::peer::peer_fault::close_conn;
    f.at = 30;
    o.faults.push_back(f);
    Peer a(o);
    Peer b(peertest::base_options());
    ASSERT_TRUE(a.ok() && b.ok());
    HandCons h;
    rvi_con* con = h.connect({a.port(), b.port()}, 1, 1, 2);
    ASSERT_NE(con, nullptr);
    constexpr int kWorkers = 6, kWanted = 20, kGiveUp = 200;
    std::atomic<int> short_of{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kWorkers; ++t)
        threads.emplace_back([&, t] {
            rvi_stmt* s = msgtest::stmt_record(con);
            bool have_id = msgtest::alloc_id(con, s) > 0;
            int done = 0;
            for (int tries = 0; done < kWanted && tries < kGiveUp; ++tries) {
                if (!have_id) {
                    // The session was replaced: a statement of the new one.
                    s = msgtest::stmt_record(con);
                    have_id = msgtest::alloc_id(con, s) > 0;
                    continue;
                }
                std::string tag = std::to_string(t) + "." + std::to_string(done);
                Bytes ans;
                int32_t rc = msgtest::exec(con, s, "select '" + tag + "'", true, &ans);
                if (rc == RVI_WARN_SUCCESS && msgtest::first_value(ans) == tag)
                    ++done;
                else if (rc == RVI_ERR_SWITCHED || rc == RVI_ERR_STATEMENT_INVALID ||
                         rc == RVI_ERR_TRANSACTION_UNKNOWN) // the one in flight when the session went
                    have_id = false;
                else
                    break;
            }
            if (done < kWanted)
                short_of.fetch_add(1);
        });
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(short_of.load(), 0);
    EXPECT_EQ(msgtest::record().attempts, std::vector<uint16_t>{b.port()}) << "one walk for all threads";
    EXPECT_EQ(con->switching, 0);
    EXPECT_EQ(con->port_alive, 1);
    EXPECT_EQ(msgtest::peer_connections(b), 1u);
}

// A replay that holds its first task until the test lets it go.
struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool inside = false;
    bool open = false;
    std::atomic<int> runs{0};
};
Gate* g_gate = nullptr;

int32_t gated_syn(rvi_stmt*, int32_t, int64_t, uint8_t)
{
    g_gate->runs.fetch_add(1);
    std::unique_lock<std::mutex> l(g_gate->mu);
    g_gate->inside = true;
    g_gate->cv.notify_all();
    g_gate->cv.wait_for(l, std::chrono::seconds(20), [] { return g_gate->open; });
    return 0;
}

int32_t tmp_alloc(rhcon h, rhstmt* out)
{
    *out = msgtest::stmt_record(static_cast<rvi_con*>(h));
    return 0;
}

int32_t tmp_free(rhstmt h, uint8_t)
{
    auto* s = static_cast<rvi_stmt*>(h);
    os_mutex2_enter(&s->con->list_mutex);
    rvi_lst_remove(&s->con->stmt_lst, s, offsetof(rvi_stmt, lnk));
    os_mutex2_exit(&s->con->list_mutex);
    rvi_free_stmt_low(s);
    return 0;
}

TEST(MsgThreads, QueuedStatementsAreReplayedByOneThread)
{
    Gate gate;
    g_gate = &gate;
    HandCons h;
    h.table().syn_rw_sql = gated_syn;
    h.table().alloc_stmt_inner = tmp_alloc;
    h.table().free_stmt_inner = tmp_free;
    rhenv env = nullptr;
    rhcon hc = nullptr;
    ASSERT_EQ(rvi_alloc_env(&env), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_alloc_con(env, &hc), RVSQL_SUCCESS);
    auto* con = static_cast<rvi_con*>(hc);
    con->rw_active = 1;
    con->login_seq = 3;
    rvi_add_one_sync_tsk(con, RVI_SYNC_TSK_SQL, 1, 3, "SET SCHEMA S1");

    std::atomic<int> first_result{-1}, second_result{-1};
    std::thread owner([&] { first_result = rvi_deal_sync_tsks(con); });
    {
        std::unique_lock<std::mutex> l(gate.mu);
        ASSERT_TRUE(gate.cv.wait_for(l, std::chrono::seconds(20), [&] { return gate.inside; }));
    }
    std::thread other([&] { second_result = rvi_deal_sync_tsks(con); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // room for a wrong early return
    EXPECT_EQ(second_result.load(), -1) << "the second thread waits for the replay in progress";
    {
        std::lock_guard<std::mutex> l(gate.mu);
        gate.open = true;
    }
    gate.cv.notify_all();
    owner.join();
    other.join();
    EXPECT_EQ(first_result.load(), 1);
    EXPECT_EQ(second_result.load(), 1);
    EXPECT_EQ(gate.runs.load(), 1) << "the task ran once";
    EXPECT_EQ(con->sync_owner, -1);
    EXPECT_EQ(rvi_free_con(con), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_env(env), RVSQL_SUCCESS);
    g_gate = nullptr;
}

} // namespace

}  // namespace rvi_t_tsan_msg_test
