// A liveness check that meets a dead server reports it and leaves failover on: with a service of
// two peers and AUTO_RECONNECT, the first server stops, rvi_con_is_active (or a read of
// RVSQL_ATTR_CONNECTION_DEAD) says the session is dead, and the next ordinary call fails over
// to the second server as it does when it meets the dead server itself.  Also with one thread
// polling the attribute while others run statements.  Run under ThreadSanitizer too.

#include "crypto/cyt_lib.h"
#include "peer/peer_client.h"
#include "rvi.h"
#include "support/deadline_thread.h"
#include "svc_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace rvi_t_tsan_liveness_peer_test { // own names: the test programs are unity builds

namespace {

using rvi_test::DeadlineThread;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kLimit(20);

std::string addr(uint16_t port)
{
    return "127.0.0.1:" + std::to_string(port);
}

int32_t first_code(srint2 kind, rhandle h)
{
    srint4 native = 0;
    urbyte text[512];
    srint2 len = 0;
    return rvi_get_diag_rec(kind, h, 1, &native, text, sizeof text, &len) == RVSQL_SUCCESS ? native : 0;
}

// 1 dead, 0 alive, -1 the read failed.
int32_t dead_attr(rhcon con)
{
    srint4 v = -1;
    srint4 len = 0;
    return rvi_get_con_attr(con, RVSQL_ATTR_CONNECTION_DEAD, &v, sizeof v, &len) == RVSQL_SUCCESS ? v : -1;
}

// Logged in to "svc" = (a, b) with AUTO_RECONNECT; the session on a.
class Liveness : public svctest::SvcModule {
  protected:
    void SetUp() override
    {
        if (cyt_lib.handle == nullptr || cyt_lib.load_error != 0)
            GTEST_SKIP() << "libcrypto not loaded: no login";
        a_ = std::make_unique<peertest::Peer>(peertest::base_options());
        b_ = std::make_unique<peertest::Peer>(peertest::base_options());
        ASSERT_TRUE(a_->ok() && b_->ok());
        start("svc=(" + addr(a_->port()) + "," + addr(b_->port()) +
              ")\n[svc]\nAUTO_RECONNECT=(1)\nEP_SELECTION=(1)\nSWITCH_TIMES=(1)\nSWITCH_INTERVAL=(0)\n");
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_ENV, nullptr, &env_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, env_, &con_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_login(con_, "svc", "SYSDBA", "pass word 9"), RVSQL_SUCCESS);
        srint4 len = 0;
        char port[16] = {0};
        ASSERT_EQ(rvi_get_con_attr(con_, RVSQL_ATTR_SERVER_PORT, port, sizeof port, &len), RVSQL_SUCCESS);
        ASSERT_EQ(*reinterpret_cast<uint16_t*>(port), a_->port()) << "the login landed on the first server";
    }
    void TearDown() override
    {
        rvitest::close_env_con(&env_, &con_);
        a_.reset();
        b_.reset();
        svctest::SvcModule::TearDown();
    }
    // "select 1" on st: the call's result, the record's code in *code.
    static srint2 select1(rhstmt st, int32_t* code)
    {
        srint2 rc = rvi_exec_direct(st, "select 1");
        *code = rc == RVSQL_SUCCESS ? 0 : first_code(RVSQL_HANDLE_STMT, st);
        if (rc == RVSQL_SUCCESS)
            rvi_close_cursor(st);
        return rc;
    }

    std::unique_ptr<peertest::Peer> a_, b_;
    rhenv env_ = nullptr;
    rhcon con_ = nullptr;
};

TEST_F(Liveness, CheckThatMeetsTheDeadServerLeavesFailoverOn)
{
    const struct Check {
        const char* name;
        std::function<bool(rhcon)> dead; // the check says the session is dead
        std::function<bool(rhcon)> alive;
    } checks[] = {
        {"rvi_con_is_active", [](rhcon c) { return rvi_con_is_active(c) == 0; },
         [](rhcon c) { return rvi_con_is_active(c) == 1; }},
        {"RVSQL_ATTR_CONNECTION_DEAD", [](rhcon c) { return dead_attr(c) == 1; },
         [](rhcon c) { return dead_attr(c) == 0; }},
    };
    for (const Check& c : checks) {
        SCOPED_TRACE(c.name);
        TearDown();
        con_ = nullptr;
        env_ = nullptr;
        SetUp();
        rhstmt st = nullptr;
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &st), RVSQL_SUCCESS);
        int32_t code = 0;
        ASSERT_EQ(select1(st, &code), RVSQL_SUCCESS);
        EXPECT_TRUE(c.alive(con_));
        a_.reset(); // the first server stops: its connections close
        EXPECT_TRUE(c.dead(con_)) << "the check reports the dead session";
        EXPECT_TRUE(c.dead(con_)) << "and again";
        // The next call meets the dead session and fails over (its statement went with the
        // session); a new statement runs on b.
        EXPECT_EQ(select1(st, &code), RVSQL_ERROR);
        EXPECT_EQ(code, RVI_ERR_SWITCHED);
        rvi_free_handle(RVSQL_HANDLE_STMT, st);
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &st), RVSQL_SUCCESS)
            << first_code(RVSQL_HANDLE_DBC, con_);
        EXPECT_EQ(select1(st, &code), RVSQL_SUCCESS) << code;
        EXPECT_TRUE(c.alive(con_)) << "the new session answers";
        rvi_free_handle(RVSQL_HANDLE_STMT, st);
    }
}

// One thread reads RVSQL_ATTR_CONNECTION_DEAD without pause while another runs statements; the
// first server stops.  The worker runs a statement on the second server within the time limit.
TEST_F(Liveness, PollingThreadDoesNotStrandTheWorkers)
{
    constexpr int kWorkers = 1;
    rhstmt st[kWorkers] = {};
    for (rhstmt& s : st)
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s), RVSQL_SUCCESS);
    std::atomic<bool> stopped{false}, done{false};
    std::atomic<int> recovered{0}, polls{0};
    DeadlineThread poller([&] {
        while (!done.load()) {
            dead_attr(con_);
            polls.fetch_add(1);
        }
    });
    std::vector<DeadlineThread> workers;
    for (int i = 0; i < kWorkers; ++i) {
        workers.emplace_back([&, i] {
            const auto end = Clock::now() + kLimit;
            int32_t code = 0;
            while (!stopped.load() && Clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Later than the poller, which meets the dead server first most of the time.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // A statement that went with the lost session is replaced.
            while (Clock::now() < end) {
                if (st[i] == nullptr && rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &st[i]) != RVSQL_SUCCESS)
                    st[i] = nullptr;
                if (st[i] != nullptr && select1(st[i], &code) == RVSQL_SUCCESS) {
                    recovered.fetch_add(1);
                    return;
                }
                if (st[i] != nullptr) {
                    rvi_free_handle(RVSQL_HANDLE_STMT, st[i]);
                    st[i] = nullptr;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ASSERT_TRUE(rvi_test::wait_for([&] { return polls.load() > 10; }, kLimit));
    a_.reset();
    stopped.store(true);
    for (DeadlineThread& w : workers)
        w.join(kLimit + std::chrono::seconds(10));
    done.store(true);
    poller.join(kLimit);
    EXPECT_EQ(recovered.load(), kWorkers) << "the worker ran a statement on the second server";
    EXPECT_EQ(dead_attr(con_), 0);
    for (rhstmt s : st)
        if (s != nullptr)
            rvi_free_handle(RVSQL_HANDLE_STMT, s);
}

} // namespace

} // namespace rvi_t_tsan_liveness_peer_test
