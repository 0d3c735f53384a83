// Explicit descriptors shared by statements of several threads: each thread's statements join
// and leave the descriptors' lists in both roles and are released while the others work; the
// lists change only under each descriptor's mutex.

#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_handle.h"
#include "stmt/desc.h"
#include "stmt/stmt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace rvi_t_tsan_desc_test { // own names: the test programs are unity builds

namespace {

TEST(DescThreads, StatementsJoinAndLeaveSharedDescriptors)
{
    rhenv env = nullptr;
    rhcon h = nullptr;
    ASSERT_EQ(rvi_alloc_env(&env), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_alloc_con(env, &h), RVSQL_SUCCESS);
    auto* con = static_cast<rvi_con*>(h);
    rvi_desc d[2] = {};
    for (auto& x : d)
        rvi_init_desc_u(&x, con);

    constexpr int kThreads = 4, kRounds = 300;
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                auto* s = static_cast<rvi_stmt*>(rvi_hndl_rec_alloc(RVSQL_HANDLE_STMT, sizeof(rvi_stmt)));
                if (s == nullptr) {
                    bad++;
                    continue;
                }
                rvi_init_stmt(con, s);
                rvi_desc* apd = &d[(i + t) % 2];
                rvi_desc* ard = &d[(i + t + 1) % 2];
                s->cur_apd = apd;
                rvi_desc_attach_stmt(apd, s, 0);
                s->cur_ard = ard;
                rvi_desc_attach_stmt(ard, s, 1);
                if (rvi_desc_stmt_count(apd) < 1 || rvi_desc_stmt_count(ard) < 1)
                    bad++;
                if (i % 2 == 0) {
                    rvi_desc_detach_stmt(apd, s, 0);
                    rvi_desc_detach_stmt(ard, s, 1);
                }
                rvi_clear_stmt_rt_info(s); // takes it off what is left
                rvi_free_stmt_low(s);
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(bad.load(), 0);
    for (auto& x : d) {
        EXPECT_EQ(rvi_desc_stmt_count(&x), 0);
        rvi_deinit_desc_u(&x);
    }
    EXPECT_EQ(rvi_free_con(h), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_env(env), RVSQL_SUCCESS);
}

} // namespace

}  // namespace rvi_t_tsan_desc_test
