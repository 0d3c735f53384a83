// RDMA connection set-up from several threads at once: first connects racing to start the
// connection-manager thread, connects served together, ports released while the event
// threads process their disconnects, and a peer disconnect while a release waits for a held
// event.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "comm/comm_rdma.h"
#include "comm/comm_rdma_cm.h"
#include "comm/rdma_standin_cm.h"
#include "os/os_mem.h"
#include "support/deadline_thread.h"

namespace rvi_t_tsan_rdma_cm_test { // own names: the test programs are unity builds

namespace {

using namespace std::chrono_literals;
using rdmacmtest::wait_for;

class RdmaCmThreads : public rdmacmtest::CmTest {};

constexpr int kThreads = 8;

TEST_F(RdmaCmThreads, FirstConnectsAtOnceStartOneThreadAndConnectsRunTogether)
{
    // nobody listens yet: every connect is rejected, and the racing first connects must
    // have made one channel between them
    std::atomic<int> go{0};
    std::atomic<int> results{0};
    std::vector<rvi_test::DeadlineThread> ts;
    for (int i = 0; i < kThreads; ++i)
        ts.emplace_back([&] {
            while (go.load() == 0)
                std::this_thread::yield();
            comm_port cp;
            results += connect(&cp, 7201, 1000);
            comm_port_deinit(nullptr, &cp);
        });
    go = 1;
    for (auto& t : ts)
        t.join();
    EXPECT_EQ(0, results.load());
    EXPECT_EQ(1, c_.count("channels_created")) << "one channel, so one connection-manager thread";

    comm_rdma_listener* l = listen(7201, COMM_RDMA_LSNR_SERVICE);
    ASSERT_NE(nullptr, l);
    std::vector<comm_port> ports(kThreads);
    std::vector<int32_t> rc(kThreads, 0);
    ts.clear();
    go = 0;
    for (int i = 0; i < kThreads; ++i)
        ts.emplace_back([&, i] {
            while (go.load() == 0)
                std::this_thread::yield();
            rc[(size_t)i] = connect(&ports[(size_t)i], 7201, 2000);
        });
    go = 1;
    for (auto& t : ts)
        t.join();
    std::vector<comm_port*> taken;
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(1, rc[(size_t)i]) << i;
        comm_port* sp = host().wait_port();
        EXPECT_NE(nullptr, sp);
        if (sp != nullptr)
            taken.push_back(sp);
    }
    EXPECT_EQ(2, c_.count("channels_created")) << "the client's and the listener's";
    // each pair exchanges a block while the others close
    ts.clear();
    for (int i = 0; i < kThreads; ++i)
        ts.emplace_back([&, i] {
            comm_port* cp = &ports[(size_t)i];
            uint8_t v = (uint8_t)i;
            if (rc[(size_t)i] == 1) {
                EXPECT_EQ(1, viordma_send(&cp->vio, &v, 1));
            }
            close_port(cp);
        });
    for (auto& t : ts)
        t.join();
    for (comm_port* sp : taken)
        close_server_port(sp);
    stop(l);
    expect_nothing_left();
}

TEST_F(RdmaCmThreads, PortsReleasedWhileTheEventThreadsProcessTheirDisconnects)
{
    comm_rdma_listener* l = listen(7202, COMM_RDMA_LSNR_SERVICE);
    ASSERT_NE(nullptr, l);
    for (int round = 0; round < 20; ++round) {
        comm_port cp;
        comm_port* sp = connect_taken(&cp, 7202);
        ASSERT_NE(nullptr, sp) << round;
        // the server closes: DISCONNECTED reaches both event threads while both owners
        // release their ports
        rvi_test::DeadlineThread server([&] { close_server_port(sp); });
        comm_port_deinit(nullptr, &cp);
        server.join();
    }
    stop(l);
    expect_nothing_left();
}

TEST_F(RdmaCmThreads, APeerDisconnectWhileADestroyWaitsForAHeldEventRaisesNothingOnTheIdentifier)
{
    // The window the test above hits now and then, held open: an event thread has fetched an
    // event of one side's identifier and not acknowledged it yet, so that side's release
    // waits in the identifier's destruction; meanwhile the other side disconnects.  No event
    // may be raised on the identifier being destroyed: one would stay queued after it is gone
    // and reach the event thread as freed memory.  The thread is then held after its
    // acknowledgement until the destruction is over, so that it cannot take such an event
    // while the identifier still lives; the last connect, whose events queue behind, shows
    // that both threads have been through whatever was left.
    struct Row {
        bool client_released;
        const char* why;
    };
    const Row rows[] = {{true, "the client's identifier, its event held by the connection-manager thread"},
                        {false, "the listener's identifier, its event held by the listener thread"}};
    comm_rdma_listener* l = listen(7203, COMM_RDMA_LSNR_SERVICE);
    ASSERT_NE(nullptr, l);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        comm_port cp;
        comm_port* sp = connect_taken(&cp, 7203);
        ASSERT_NE(nullptr, sp);
        comm_port* gone = r.client_released ? &cp : sp;
        comm_port* closer = r.client_released ? sp : &cp;
        auto* id = reinterpret_cast<comm_cm_id*>(gone->vio.sd);
        c_.cm_hold_fetch(id);
        c_.cm_push(id, COMM_CM_EVENT_TIMEWAIT_EXIT, 0);
        EXPECT_TRUE(wait_for([&] { return c_.count("fetch_holding") == 1; }, 10s));
        const long waited = c_.count("destroy_waited");
        rvi_test::DeadlineThread releaser([&] { comm_port_deinit(nullptr, gone); });
        EXPECT_TRUE(wait_for([&] { return c_.count("destroy_waited") == waited + 1; }, 10s))
            << "the release waits for the held event";
        EXPECT_EQ(1, comm_server_disconnect_port(closer));
        c_.cm_hold_ack(id);
        c_.cm_hold_fetch(nullptr);
        releaser.join();
        c_.cm_hold_ack(nullptr);
        comm_port_deinit(nullptr, closer);
        os_free(sp); // the listener's port record, released either way above
    }
    // both event threads go on serving
    comm_port cp;
    comm_port* sp = connect_taken(&cp, 7203);
    ASSERT_NE(nullptr, sp);
    close_port(&cp);
    close_server_port(sp);
    stop(l);
    expect_nothing_left();
}

} // namespace

}  // namespace rvi_t_tsan_rdma_cm_test
