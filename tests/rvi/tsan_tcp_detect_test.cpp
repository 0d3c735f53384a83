// TCP detection under load: sixteen owners register, count and drop their ports over and
// over while the thread passes on its own, probes live and dead servers and breaks ports that
// waited too often.  Run under ThreadSanitizer too.

#include "msg_test_util.h"
#include "support/deadline_thread.h"
#include "tcp_detect_util.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace rvi_t_tsan_tcp_detect_test { // own names: the test programs are unity builds

namespace {

using detecttest::Port;
namespace td = rvi::tcp_detect;

TEST(TcpDetectLoad, SixteenOwnersRegisterWhileTheThreadPasses)
{
    if (!detecttest::have_crypto())
        GTEST_SKIP() << "libcrypto not loaded: no peer";
    // Passes as fast as registrations come, every server probed at nearly every pass, and a
    // DETECT_TIMEOUT of 8: a port that waited twice is broken.
    static const rvi_tcp_detect_times busy = {100, 5, 10, 200};
    detecttest::Scope scope(8, false, &busy);
    peertest::Peer live_a(peertest::base_options()), live_b(peertest::base_options());
    ASSERT_TRUE(live_a.ok() && live_b.ok());
    const uint16_t dead_a = msgtest::closed_port();
    uint16_t dead_b = msgtest::closed_port();
    for (int i = 0; i < 100 && dead_b == dead_a; ++i)
        dead_b = msgtest::closed_port();
    ASSERT_NE(dead_a, dead_b);
    const uint16_t servers[4] = {live_a.port(), live_b.port(), dead_a, dead_b};
    const td::stats s0 = td::stats_for_test();

    constexpr int kOwners = 16;
    constexpr int kRounds = 150;
    std::vector<std::unique_ptr<Port>> ports;
    for (int i = 0; i < kOwners; ++i) {
        ports.push_back(std::make_unique<Port>());
        if (i % 4 < 2)
            ASSERT_TRUE(ports.back()->connect(servers[i % 4]));
        else
            ports.back()->name("127.0.0.1", servers[i % 4]);
    }
    {
        std::vector<rvi_test::DeadlineThread> owners;
        owners.reserve(kOwners);
        for (int i = 0; i < kOwners; ++i) {
            owners.emplace_back([&, i] {
                Port& p = *ports[static_cast<size_t>(i)];
                for (int r = 0; r < kRounds; ++r) {
                    p.time_out(1 + r % 3); // one exchange timing out once or more
                    if (r % 5 == 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    rvi_tcp_detect_drop_port(p.get()); // the exchange ends
                    if (i % 4 < 2 && r % 25 == 24) {
                        // The session is released and a new one connected in the same record,
                        // while the thread may just have broken the old connection.
                        comm_server_disconnect_port(p.get());
                        comm_port_deinit(nullptr, p.get());
                        comm_port_init(p.get());
                        EXPECT_TRUE(p.connect(servers[i % 4]));
                    }
                }
                p.time_out(1); // left registered for the thread
            });
        }
        for (auto& t : owners)
            t.join(std::chrono::seconds(120));
    }
    ASSERT_TRUE(rvi_test::wait_for(
        [&] {
            for (auto& p : ports)
                if (os_interlock_read(&p->get()->detect_reg) != 0)
                    return false;
            return true;
        },
        std::chrono::seconds(30)))
        << "the thread took every port that was left registered";
    EXPECT_EQ(td::servers_for_test(), 4);
    const td::stats s1 = td::stats_for_test();
    EXPECT_GT(s1.passes, s0.passes);
    EXPECT_GT(s1.probes, s0.probes);
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(td::waiting_for_test("127.0.0.1", servers[s]), 0);
}

} // namespace

} // namespace rvi_t_tsan_tcp_detect_test
