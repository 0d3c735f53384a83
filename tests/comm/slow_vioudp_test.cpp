// Reliable UDP's time-outs at their real length: a peer that never answers
// a send or never starts its answer.
#include "comm/vioudp.h"
#include "hang_guard.h"
#include "vioudp_link.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <future>
#include <vector>

namespace rvi_t_slow_vioudp_test { // own names: the test programs are unity builds

namespace {

using udplink::Bytes;
using udplink::Link;
using Clock = std::chrono::steady_clock;

class UdpSilent : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { signal(SIGPIPE, SIG_IGN); }
    void SetUp() override { vioudp_init_sys(&sys_, 1); }
    void TearDown() override { vioudp_deinit_sys(&sys_); }
    vioudp_sys sys_{};
};

double secs(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

TEST_F(UdpSilent, SendGivesUpAfterFiveSendsWithBackedOffWaits)
{
    Link l(&sys_);
    ASSERT_TRUE(l.connect());
    Bytes q = udplink::pattern(700);
    auto t0 = Clock::now();
    auto tx = std::async(std::launch::async, [&] { return vioudp_msg_send(&l.client, q.data(), 700); });
    std::vector<Clock::time_point> sends;
    while (tx.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        auto p = udplink::recv_within(l.raw(), 200);
        if (p && (*p)[0] == VIOUDP_DATA) {
            EXPECT_EQ(vioudp_hdr_get_seq(p->data()), 0u) << "always the first block";
            EXPECT_EQ(p->size(), 512u);
            sends.push_back(Clock::now());
        }
        ASSERT_LT(Clock::now() - t0, std::chrono::seconds(90)) << "the send never gave up";
    }
    auto failed = Clock::now();
    EXPECT_EQ(tx.get(), 0);
    EXPECT_EQ(l.client.err_code, ETIMEDOUT);
    ASSERT_EQ(sends.size(), 5u);
    // waits of a fresh estimator: 3, 6, 10, 10, then 10 before the failure
    const double want[] = {3, 6, 10, 10};
    for (size_t i = 0; i < 4; ++i) {
        double gap = secs(sends[i + 1] - sends[i]);
        EXPECT_GT(gap, want[i] - 0.3) << "wait " << i;
        EXPECT_LT(gap, want[i] + 2.0) << "wait " << i;
    }
    EXPECT_GT(secs(failed - sends[4]), 9.7);
}

TEST_F(UdpSilent, ReceiveGivesUpAfterFiveTimeOutsButProbesKeepItWaiting)
{
    Link l(&sys_);
    ASSERT_TRUE(l.connect());
    auto rx = [&] {
        return std::async(std::launch::async, [&] {
            uint8_t area[64];
            uint8_t* buf = area;
            uint32_t len = 0;
            return vioudp_msg_recv(nullptr, &l.client, &len, &buf, sizeof area);
        });
    };
    // nothing ever arrives: 3 + 6 + 10 + 10 + 10 s
    auto t0 = Clock::now();
    auto r1 = rx();
    ASSERT_EQ(r1.wait_for(std::chrono::seconds(90)), std::future_status::ready);
    EXPECT_EQ(r1.get(), 0);
    EXPECT_GT(secs(Clock::now() - t0), 38.0);
    EXPECT_FALSE(udplink::recv_within(l.raw(), 0)) << "a waiting receive sends nothing";

    // a peer that probes while it works: each probe is answered and keeps the
    // receive waiting past five time-outs (max idle 15 s since the last one)
    auto r2 = rx();
    auto until = Clock::now() + std::chrono::seconds(45);
    uint32_t tick = 100;
    int answers = 0;
    while (Clock::now() < until) {
        l.send_raw(udplink::ctl(VIOUDP_DETECT, 0, tick));
        auto p = udplink::recv_within(l.raw(), 5000);
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ((*p)[0], VIOUDP_ACK_DETECT);
        EXPECT_EQ(vioudp_hdr_get_tc(p->data()), tick);
        answers += 1;
        tick += 1;
        std::this_thread::sleep_for(std::chrono::seconds(4));
    }
    ASSERT_EQ(r2.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "still waiting";
    l.send_raw(udplink::data_pkt(0, 9, 2, Bytes{7, 8}));
    ASSERT_EQ(r2.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(r2.get(), 1);
    EXPECT_GE(answers, 9);
}

} // namespace

}  // namespace rvi_t_slow_vioudp_test
