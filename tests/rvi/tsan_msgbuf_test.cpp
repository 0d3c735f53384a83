// A connection's buffer pool used by several threads at once, and the read/write bookkeeping
// run by several threads: the lists change under the list mutex, the counters and the next
// target atomically.

#include "rvi.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_resp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace rvi_t_tsan_msgbuf_test { // own names: the test programs are unity builds

namespace {

class PoolThreads : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_EQ(rvi_alloc_env(&env_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_con(env_, &h_), RVSQL_SUCCESS);
        con_ = static_cast<rvi_con*>(h_);
    }
    void TearDown() override
    {
        EXPECT_EQ(rvi_free_con(h_), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_free_env(env_), RVSQL_SUCCESS);
    }
    rhenv env_ = nullptr;
    rhcon h_ = nullptr;
    rvi_con* con_ = nullptr;
};

TEST_F(PoolThreads, BuffersTakenAndGivenBack)
{
    constexpr int kThreads = 4, kRounds = 100;
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::vector<uint8_t> body(70000, static_cast<uint8_t>(t));
            for (int i = 0; i < kRounds; ++i) {
                msgbuf* b = rvi_alloc_con_msgbuf(con_);
                if (b == nullptr) {
                    bad++;
                    continue;
                }
                msgbuf_set_ncmd(b, 5);
                msgbuf_write(b, body.data(), static_cast<uint32_t>(body.size()) - i);
                if (msgbuf_set_nlen(b) != 0 || b->total != 64 + body.size() - i)
                    bad++;
                rvi_release_con_msgbuf(con_, b);
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(bad.load(), 0);
    // One kept for the next call (on the busy list while kept), the others idle.
    EXPECT_NE(con_->msgbuf_kept, nullptr);
    EXPECT_EQ(con_->msgbuf_busy.count, 1);
    EXPECT_LE(con_->msgbuf_free.count, kThreads - 1);
}

TEST_F(PoolThreads, BookkeepingCountsEveryTransaction)
{
    con_->rw_active = 1;
    con_->rw_percent = 25;
    constexpr int kThreads = 3, kRounds = 1000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i)
                rvi_resp_switch_con_svr(con_, (t + i) % 2, 0);
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(con_->trx_cnt_primary + con_->trx_cnt_standby, kThreads * kRounds);
    EXPECT_TRUE(con_->rw_target == 0 || con_->rw_target == 1);
}

} // namespace

}  // namespace rvi_t_tsan_msgbuf_test
