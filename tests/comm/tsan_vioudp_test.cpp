// Reliable UDP's detect list and detect thread: probes kept up by a peer
// that answers, a silent peer's connection closed by the thread (and its
// owner failing at once afterwards), owners joining and leaving while the
// thread walks, and the tear-down of the process-wide record.
#include "comm/vioudp.h"
#include "hang_guard.h"
#include "vioudp_link.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace rvi_t_tsan_vioudp_test { // own names: the test programs are unity builds

namespace {

using udplink::Bytes;
using udplink::Link;
using Clock = std::chrono::steady_clock;

// A record whose thread may outlive a client's bounded tear-down: it is
// released only when the thread was seen to end.
vioudp_sys* new_sys(uint8_t client)
{
    vioudp_sys* s = new vioudp_sys{};
    vioudp_init_sys(s, client);
    return s;
}

void end_sys(vioudp_sys* s)
{
    vioudp_deinit_sys(s);
    uint8_t st = rvi::comm::udp_sys_state(s);
    if (st == VIOUDP_THD_NONE || st == VIOUDP_THD_STOPPED)
        delete s;
    else
        ADD_FAILURE() << "detect thread still running after the tear-down";
}

vio_type type_under_lock(vioudp_sys* s, comm_port& p)
{
    vioudp_enter(s);
    vio_type t = p.vio.type;
    vioudp_leave(s);
    return t;
}

// Brings a link's client to idle: it receives a one-block message from the
// raw server end and so joins the detect list.
void make_idle(Link& l)
{
    auto rx = std::async(std::launch::async, [&] {
        uint8_t area[64];
        uint8_t* buf = area;
        uint32_t len = 0;
        return vioudp_msg_recv(nullptr, &l.client, &len, &buf, sizeof area);
    });
    l.send_raw(udplink::data_pkt(0, 5, 3, Bytes{1, 2, 3}));
    auto ack = udplink::recv_within(l.raw(), 5000);
    ASSERT_TRUE(ack.has_value());
    ASSERT_EQ((*ack)[0], VIOUDP_ACK);
    ASSERT_EQ(rx.get(), 1);
}

class UdpDetect : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { signal(SIGPIPE, SIG_IGN); }
};

TEST_F(UdpDetect, SilentPeerIsClosedAnsweringPeerIsKept)
{
    vioudp_sys* sys = new_sys(1);
    ASSERT_EQ(vioudp_detect_thread_create(sys), 1);
    {
        Link silent(sys, 1, 5);
        Link answering(sys, 1, 5);
        udplink::Answer a;
        a.max_idle = 5;
        ASSERT_TRUE(silent.connect(a));
        ASSERT_TRUE(answering.connect(a));
        make_idle(silent);
        make_idle(answering);
        EXPECT_EQ(rvi::comm::udp_sys_count(sys), 2);

        // the answering peer echoes every probe's tick
        std::atomic<bool> stop{false};
        std::atomic<int> answered{0};
        std::thread peer([&] {
            while (!stop.load()) {
                auto p = udplink::recv_within(answering.raw(), 50);
                if (p && (*p)[0] == VIOUDP_DETECT) {
                    answering.send_raw(udplink::ctl(VIOUDP_ACK_DETECT, vioudp_hdr_get_seq(p->data()),
                                                    vioudp_hdr_get_tc(p->data())));
                    answered += 1;
                }
            }
        });

        // the silent peer gets probes about once a second, then DISCONN
        int probes = 0;
        bool disconn = false;
        auto deadline = Clock::now() + std::chrono::seconds(20);
        while (!disconn && Clock::now() < deadline) {
            auto p = udplink::recv_within(silent.raw(), 200);
            if (!p)
                continue;
            if ((*p)[0] == VIOUDP_DETECT) {
                EXPECT_EQ(vioudp_hdr_get_seq(p->data()), 1u) << "a probe carries the counter";
                probes += 1;
            }
            disconn = (*p)[0] == VIOUDP_DISCONN;
        }
        ASSERT_TRUE(disconn) << "the silent peer's connection was closed";
        EXPECT_GE(probes, 3);
        EXPECT_LE(probes, 6);
        EXPECT_EQ(type_under_lock(sys, silent.client), VIO_TYPE_CLOSED);
        EXPECT_EQ(rvi::comm::udp_sys_count(sys), 1);

        // the owner of the closed connection fails at once, on no stale socket
        uint8_t q[4] = {1, 2, 3, 4};
        EXPECT_EQ(vioudp_msg_send(&silent.client, q, 4), 0);
        EXPECT_EQ(silent.client.err_code, VIOUDP_ERR_GONE);

        // the answering one outlives max idle by far
        std::this_thread::sleep_for(std::chrono::seconds(2));
        stop = true;
        peer.join();
        EXPECT_GE(answered.load(), 3);
        EXPECT_EQ(type_under_lock(sys, answering.client), VIO_TYPE_UDP);
        EXPECT_EQ(rvi::comm::udp_sys_count(sys), 1);
    }
    EXPECT_EQ(rvi::comm::udp_sys_count(sys), 0) << "closed connections left the list";
    end_sys(sys);
}

TEST_F(UdpDetect, OwnersJoinAndLeaveWhileTheThreadWalks)
{
    vioudp_sys* sys = new_sys(1);
    ASSERT_EQ(vioudp_detect_thread_create(sys), 1);
    constexpr int kOwners = 4;
    int sink = udplink::udp_socket_on_loopback();
    std::vector<std::thread> owners;
    for (int i = 0; i < kOwners; ++i) {
        owners.emplace_back([&] {
            comm_port p{};
            comm_port_init2(&p, VIO_TYPE_UDP, 0);
            int fd = udplink::udp_socket_on_loopback();
            udplink::connect_to(fd, sink);
            zv_vio_setsocket(&p.vio, fd);
            vioudp_udp_create(nullptr, &p.vio, sys, 0, 1, 5, 8);
            auto end = Clock::now() + std::chrono::milliseconds(2500);
            while (Clock::now() < end) {
                vioudp_add_detect(&p.vio);
                vioudp_add_detect(&p.vio); // a receive completing twice
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                vioudp_remove_detect(&p.vio, 1);
            }
            vioudp_add_detect(&p.vio);
            std::this_thread::sleep_for(std::chrono::milliseconds(2500)); // long enough to be probed
            p.vio.ops.close(&p.vio);
            comm_port_deinit(nullptr, &p);
        });
    }
    for (auto& t : owners)
        t.join();
    EXPECT_EQ(rvi::comm::udp_sys_count(sys), 0);
    int detects = 0;
    while (auto p = udplink::recv_within(sink, 50))
        detects += (*p)[0] == VIOUDP_DETECT;
    EXPECT_GE(detects, 1) << "the thread probed the idle connections";
    close(sink);
    end_sys(sys);
}

TEST_F(UdpDetect, JoiningTwiceListsOnce)
{
    vioudp_sys* sys = new_sys(0);
    comm_port p{};
    comm_port_init2(&p, VIO_TYPE_UDP, 0);
    vioudp_udp_create(nullptr, &p.vio, sys, 0, 1, 5, 8);
    vioudp_conn* c = static_cast<vioudp_conn*>(p.vio.udp);
    EXPECT_EQ(c->probe_tc, VIOUDP_NO_TICK);
    vioudp_add_detect(&p.vio);
    vioudp_add_detect(&p.vio);
    EXPECT_EQ(rvi::comm::udp_sys_count(sys), 1);
    vioudp_enter(sys);
    EXPECT_EQ(sys->head, c);
    EXPECT_EQ(sys->tail, c);
    EXPECT_EQ(c->in_detect, 1);
    EXPECT_EQ(c->probe_tc, c->probe_ack_tc);
    vioudp_leave(sys);
    vioudp_remove_detect(&p.vio, 1);
    vioudp_remove_detect(&p.vio, 1);
    EXPECT_EQ(rvi::comm::udp_sys_count(sys), 0);
    EXPECT_EQ(sys->head, nullptr);
    comm_port_deinit(nullptr, &p);
    end_sys(sys);
}

TEST_F(UdpDetect, FirstUsersStartOneThread)
{
    // Logins racing to be the first over UDP: one thread is started, and every caller finds
    // it running.  A second thread would walk the same list and end the tear-down's wait
    // with a thread still running.
    vioudp_sys* sys = new_sys(1);
    std::atomic<bool> go{false};
    std::vector<std::thread> users;
    for (int i = 0; i < 8; ++i)
        users.emplace_back([&] {
            while (!go.load())
                std::this_thread::yield();
            rvi::comm::udp_detect_start_once(sys);
            EXPECT_EQ(rvi::comm::udp_sys_state(sys), VIOUDP_THD_RUNNING);
        });
    go.store(true);
    for (std::thread& t : users)
        t.join();
    rvi::comm::udp_detect_start_once(sys); // started already: nothing happens
    end_sys(sys);
}

TEST_F(UdpDetect, TearDown)
{
    // before any thread: nothing to wait for
    vioudp_sys* idle = new_sys(1);
    auto t0 = Clock::now();
    end_sys(idle);
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(1));

    // a client while its thread sleeps between walks: bounded by 3 s, and the
    // thread ends within its one-second sleep
    vioudp_sys* client = new_sys(1);
    ASSERT_EQ(vioudp_detect_thread_create(client), 1);
    comm_port p{};
    comm_port_init2(&p, VIO_TYPE_UDP, 0);
    int sink = udplink::udp_socket_on_loopback();
    int fd = udplink::udp_socket_on_loopback();
    udplink::connect_to(fd, sink);
    zv_vio_setsocket(&p.vio, fd);
    vioudp_udp_create(nullptr, &p.vio, client, 0, 1, 5, 8);
    vioudp_add_detect(&p.vio); // the thread walks and sleeps
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    p.vio.ops.close(&p.vio);
    comm_port_deinit(nullptr, &p);
    t0 = Clock::now();
    end_sys(client);
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(3500));
    close(sink);

    // a server waits for its thread to end
    vioudp_sys* server = new_sys(0);
    ASSERT_EQ(vioudp_detect_thread_create(server), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    vioudp_deinit_sys(server);
    EXPECT_EQ(rvi::comm::udp_sys_state(server), VIOUDP_THD_STOPPED);
    delete server;
}

} // namespace

}  // namespace rvi_t_tsan_vioudp_test
