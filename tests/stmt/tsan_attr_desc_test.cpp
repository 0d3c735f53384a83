// Explicit descriptors attached and detached through the statement attributes (10010 and
// 10011) by statements of several threads at once: each thread's statements take the shared
// descriptors in both roles, switch between them, give them back or are released while
// attached; the descriptors' user lists change only under their mutexes and end empty.

#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_handle.h"
#include "stmt/desc.h"
#include "stmt/stmt.h"

#include "support/deadline_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace rvi_t_tsan_attr_desc_test { // own names: the test programs are unity builds

namespace {

rvi_stmt* new_stmt(rvi_con* con)
{
    auto* s = static_cast<rvi_stmt*>(rvi_hndl_rec_alloc(RVSQL_HANDLE_STMT, sizeof(rvi_stmt)));
    if (s != nullptr)
        rvi_init_stmt(con, s);
    return s;
}

void release(rvi_stmt* s)
{
    rvi_clear_stmt_rt_info(s); // leaves the descriptors it still uses
    rvi_free_stmt_low(s);
}

TEST(AttrDescThreads, AttachAndDetachThroughTheAttributes)
{
    rhenv env = nullptr;
    rhcon h = nullptr;
    ASSERT_EQ(rvi_alloc_env(&env), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_alloc_con(env, &h), RVSQL_SUCCESS);
    auto* con = static_cast<rvi_con*>(h);
    rvi_desc d[2] = {};
    for (auto& x : d)
        rvi_init_desc_u(&x, con);

    constexpr int kThreads = 4, kRounds = 400;
    std::atomic<int> bad{0};
    {
        std::vector<rvi_test::DeadlineThread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                rvi_stmt* s = new_stmt(con);
                for (int i = 0; i < kRounds && s != nullptr; ++i) {
                    rvi_desc* a = &d[(i + t) % 2];
                    rvi_desc* b = &d[(i + t + 1) % 2];
                    if (rvi_set_stmt_attr(s, 10010, a, 0) != RVSQL_SUCCESS ||
                        rvi_set_stmt_attr(s, 10011, b, 0) != RVSQL_SUCCESS)
                        bad++;
                    if (s->cur_ard != a || s->cur_apd != b || rvi_desc_stmt_count(a) < 1)
                        bad++;
                    // The other descriptor as the row descriptor: the first one is left.
                    if (rvi_set_stmt_attr(s, 10010, b, 0) != RVSQL_SUCCESS || s->cur_ard != b)
                        bad++;
                    switch (i % 3) {
                    case 0: // both given back
                        rvi_set_stmt_attr(s, 10010, nullptr, 0);
                        rvi_set_stmt_attr(s, 10011, &s->apd, 0);
                        if (s->cur_ard != &s->ard || s->cur_apd != &s->apd)
                            bad++;
                        break;
                    case 1: // released while attached
                        release(s);
                        s = new_stmt(con);
                        break;
                    default: // kept into the next round
                        break;
                    }
                }
                if (s != nullptr)
                    release(s);
                else
                    bad++;
            });
        for (auto& th : threads)
            th.join();
    }
    EXPECT_EQ(bad.load(), 0);
    for (auto& x : d) {
        EXPECT_EQ(rvi_desc_stmt_count(&x), 0);
        EXPECT_EQ(x.ard_stmts.head, nullptr);
        EXPECT_EQ(x.apd_stmts.head, nullptr);
        rvi_deinit_desc_u(&x);
    }
    EXPECT_EQ(rvi_free_con(h), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_env(env), RVSQL_SUCCESS);
}

} // namespace

} // namespace rvi_t_tsan_attr_desc_test
