// RDMA connection set-up over the stand-in connection manager: the client connect and its
// failures, the connection-manager thread's life, late events after a port's release, the
// listeners with their hand-overs to the host, and frames end to end through a listener of
// the same process.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/comm_msg.h"
#include "comm/comm_rdma.h"
#include "comm/comm_rdma_cm.h"
#include "comm/rdma_standin_cm.h"
#include "mem/mem2_pool.h"
#include "mem/memobj.h"
#include "os/os_mem.h"
#include "support/deadline_thread.h"

namespace rvi_t_rdma_cm_test { // own names: the test programs are unity builds

namespace {

using namespace std::chrono_literals;
using rdmacmtest::CmTest;
using rdmacmtest::Host;
using rdmacmtest::wait_for;

class RdmaCm : public CmTest {};

TEST_F(RdmaCm, AConnectToAListenerIsEstablishedAndHandedOver)
{
    comm_rdma_listener* l = listen(7101, COMM_RDMA_LSNR_SERVICE);
    ASSERT_NE(nullptr, l);
    EXPECT_EQ(COMM_RDMA_LISTEN_BACKLOG, c_.count("listen_backlog"));
    comm_port cp;
    ASSERT_EQ(1, connect(&cp, 7101, 1500));
    EXPECT_EQ(VIO_TYPE_RDMA, cp.vio.type);
    auto* res = static_cast<comm_rdma_conn_res*>(cp.vio.rdma);
    ASSERT_NE(nullptr, res);
    EXPECT_EQ(1, res->connected);
    EXPECT_EQ(reinterpret_cast<intptr_t>(res->cm_id), cp.vio.sd);
    EXPECT_EQ(1500, c_.count("addr_timeout")) << "the port's connect time-out resolves the address";
    EXPECT_EQ(COMM_RDMA_ROUTE_TIMEOUT_MS, c_.count("route_timeout"));
    EXPECT_EQ(7, c_.count("connect_rnr_retry"));
    comm_port* sp = host().wait_port();
    ASSERT_NE(nullptr, sp);
    EXPECT_EQ(-1, host().new_port_a);
    EXPECT_EQ(1, host().new_port_b);
    EXPECT_EQ(VIO_TYPE_RDMA, sp->vio.type);
    ASSERT_NE(nullptr, sp->vio.rdma);
    EXPECT_EQ(1, static_cast<comm_rdma_conn_res*>(sp->vio.rdma)->connected);
    EXPECT_EQ(1u, static_cast<comm_rdma_conn_res*>(sp->vio.rdma)->send_wr_count) << "kind 0";
    char peer[1025] = {0};
    uint16_t pn = 0;
    EXPECT_EQ(0, viordma_peer_addr(&cp.vio, peer, &pn, 0));
    EXPECT_STREQ("127.0.0.1", peer);
    EXPECT_EQ(7101, pn);
    close_port(&cp);
    close_server_port(sp);
    stop(l);
    expect_nothing_left();
}

TEST_F(RdmaCm, AFailedConnectSetsReadyClosesThePortAndFreesEverything)
{
    struct Row {
        const char* script; // stand-in failure to arm, or null
        bool listener;
        bool waited; // failed after waiting for the thread: the port is marked closed
        const char* why;
    };
    const Row rows[] = {
        {nullptr, false, true, "nobody listens: rejected"},
        {"reject", true, true, "the listener's side rejects"},
        {"unreachable", true, true, "the peer is unreachable"},
        {"addr_error", true, true, "address resolution fails"},
        {"route_error", true, true, "route resolution fails"},
        {"rdma_resolve_route", true, true, "the route call fails in ADDR_RESOLVED"},
        {"rdma_connect", true, true, "the connect call fails in ROUTE_RESOLVED"},
        {"rdma_create_qp", true, true, "the queue pair cannot be built in ADDR_RESOLVED"},
        {"ibv_create_cq", true, true, "a completion queue cannot be built"},
        {"silent_addr", true, true, "no answer to address resolution: the bounded wait ends it"},
        {"silent_connect", true, true, "no answer to the connect: the bounded wait ends it"},
        {"rdma_resolve_addr", true, false, "address resolution cannot start"},
        {"rdma_create_id", true, false, "no identifier"},
    };
    comm_rdma_listener* l = listen(7102, COMM_RDMA_LSNR_SERVICE);
    ASSERT_NE(nullptr, l);
    const long ids = c_.count("id_live");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        if (r.script != nullptr)
            c_.fail(r.script, 1);
        comm_port cp;
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(0, connect(&cp, r.listener ? 7102 : 7199, 100));
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 20s) << "hang guard";
        EXPECT_EQ(r.waited ? VIO_TYPE_CLOSED : VIO_TYPE_RDMA, cp.vio.type);
        EXPECT_EQ(nullptr, cp.vio.rdma);
        EXPECT_EQ(0, cp.vio.sd);
        // the listener's side of a connection that never got through is gone too
        EXPECT_TRUE(wait_for([&] { return c_.count("id_live") == ids; }, 10s))
            << c_.count("id_live") << " identifiers live, " << ids << " expected";
        EXPECT_EQ(0, c_.count("qp_live"));
        EXPECT_EQ(0, c_.count("cq_live"));
        EXPECT_EQ(0, c_.count("chan_live"));
        EXPECT_EQ(0, c_.count("mr_live"));
        comm_port_deinit(nullptr, &cp);
        c_.fail(r.script != nullptr ? r.script : "none", 0);
    }
    EXPECT_EQ(nullptr, host().taken_port()) << "nothing reached the host";
    // the thread still serves connects after all of that
    comm_port cp;
    ASSERT_EQ(1, connect(&cp, 7102, 1000));
    close_port(&cp);
    close_server_port(host().wait_port());
    stop(l);
    expect_nothing_left();
}

TEST_F(RdmaCm, ASecondDeviceFailsInAddressResolution)
{
    comm_rdma_listener* l = listen(7103, COMM_RDMA_LSNR_SERVICE);
    ASSERT_NE(nullptr, l);
    comm_port a;
    comm_port* sa = connect_taken(&a, 7103);
    ASSERT_NE(nullptr, sa);
    c_.fail("second_device", 1);
    const long routes = c_.count("route_calls");
    comm_port b;
    EXPECT_EQ(0, connect(&b, 7103, 1000));
    EXPECT_EQ(VIO_TYPE_CLOSED, b.vio.type);
    EXPECT_EQ(routes, c_.count("route_calls")) << "never got as far as the route";
    comm_port_deinit(nullptr, &b);
    close_port(&a);
    close_server_port(sa);
    stop(l);
    expect_nothing_left();
}

TEST_F(RdmaCm, TearDownWhileTheThreadPollsEndsItWithinItsPollPeriod)
{
    comm_port cp;
    EXPECT_EQ(0, connect(&cp, 7198, 100)); // starts the thread; nobody listens
    comm_port_deinit(nullptr, &cp);
    // Every event of the failed connect handled: the thread has nothing left but its poll.
    ASSERT_NE(nullptr, c_.cm_wait_drained);
    ASSERT_EQ(1, c_.cm_wait_drained(10000)) << "the connection-manager thread left events unacknowledged";
    // The tear-down runs on a thread of its own, so that a tear-down that waits for ever fails
    // here when its time is up instead of hanging the run: the thread looks at the stop
    // request every second.
    std::atomic<bool> done{false};
    rvi_test::DeadlineThread t([&] {
        comm_rdma_destroy(nullptr);
        done = true;
    });
    EXPECT_TRUE(rvi_test::wait_for([&] { return done.load(); }, 5s)) << "the tear-down did not end within 5 s";
    t.join(); // aborts the run when the tear-down never ends
    EXPECT_EQ(nullptr, g_rdma_ctx);
}

TEST_F(RdmaCm, ADisconnectedEventProcessedAfterThePortsReleaseTouchesNothingFreed)
{
    // The event thread, acknowledging a DISCONNECTED, is held just after the acknowledgement
    // while the port is released; whatever it did with the event after acknowledging it
    // would then work on freed memory.  Both sides: the connection-manager thread (the
    // server closes, the client's port goes) and the listener thread (the other way round).
    struct Row {
        bool client_released;
        const char* why;
    };
    const Row rows[] = {{true, "the client's port, under the connection-manager thread"},
                        {false, "the listener's port, under the listener thread"}};
    comm_rdma_listener* l = listen(7104, COMM_RDMA_LSNR_SERVICE);
    ASSERT_NE(nullptr, l);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        comm_port cp;
        comm_port* sp = connect_taken(&cp, 7104);
        ASSERT_NE(nullptr, sp);
        comm_port* gone = r.client_released ? &cp : sp;
        comm_port* closer = r.client_released ? sp : &cp;
        c_.cm_hold_ack(reinterpret_cast<comm_cm_id*>(gone->vio.sd));
        ASSERT_EQ(1, comm_server_disconnect_port(closer)); // DISCONNECTED to both sides
        ASSERT_TRUE(wait_for([&] { return c_.count("ack_holding") == 1; }, 10s));
        comm_port_deinit(nullptr, gone); // frees the resources and destroys the identifier
        EXPECT_EQ(VIO_TYPE_RDMA, gone->vio.type) << "the port was never closed by its owner";
        c_.cm_hold_ack(nullptr);
        ASSERT_TRUE(wait_for([&] { return c_.count("ack_holding") == 0; }, 10s));
        // one more round of both threads: anything they did with the late event is done
        comm_port cp2;
        comm_port* sp2 = connect_taken(&cp2, 7104);
        ASSERT_NE(nullptr, sp2);
        close_port(&cp2);
        close_server_port(sp2);
        comm_port_deinit(nullptr, closer);
        os_free(sp); // the listener's port record, released either way above
    }
    stop(l);
    expect_nothing_left();
}

TEST_F(RdmaCm, AConnectAfterTheThreadDiedStartsAFreshOne)
{
    comm_rdma_listener* l = listen(7105, COMM_RDMA_LSNR_SERVICE);
    ASSERT_NE(nullptr, l);
    comm_port a;
    comm_port* sa = connect_taken(&a, 7105);
    ASSERT_NE(nullptr, sa);
    const long channels = c_.count("channels_created");
    // the next fetch on the client channel fails: the thread ends
    c_.fail("rdma_get_cm_event", 1);
    c_.cm_push(reinterpret_cast<comm_cm_id*>(a.vio.sd), COMM_CM_EVENT_TIMEWAIT_EXIT, 0);
    ASSERT_EQ(1, os_event2_wait_timeout(&g_rdma_ctx->cm_exit, 10000)) << "the thread ended";
    comm_port b;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(1, connect(&b, 7105, 1000)) << "served by a fresh channel and thread";
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 20s) << "hang guard";
    EXPECT_EQ(channels + 1, c_.count("channels_created"));
    comm_port* sb = host().wait_port();
    ASSERT_NE(nullptr, sb);
    close_port(&b);
    close_server_port(sb);
    close_port(&a); // made on the old channel, still released cleanly
    close_server_port(sa);
    stop(l);
    expect_nothing_left();
}

TEST_F(RdmaCm, ListenersHandRequestsToTheHostByType)
{
    struct Row {
        int32_t type;
        bool mail;
        int32_t mode; // mail mode the host reports
        bool big;     // the first message arrives in a buffer the hook allocated
        bool taken;
        const char* why;
    };
    const Row rows[] = {
        {0, false, 0, false, true, "service port: the new-port hook"},
        {2, false, 0, false, true, "type 2: first message, then the mail processing"},
        {3, false, 0, true, true, "type 3, the first message in a larger buffer"},
        {4, false, 0, false, true, "type 4"},
        {5, false, 0, true, true, "type 5"},
        {6, false, 0, false, true, "type 6"},
        {1, false, 0, false, false, "type 1 is no listener type: disconnected and freed"},
        {7, false, 0, false, false, "type 7 is no listener type"},
        {0, true, 0, false, true, "mail listener, mode 0"},
        {0, true, 3, false, true, "mail listener, mode 3"},
    };
    uint16_t port = 7110;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        host().reset();
        host().mode = r.mode;
        host().first_big = r.big;
        const long ids = c_.count("id_live");
        comm_rdma_listener* l = listen(port, r.type, r.mail);
        ASSERT_NE(nullptr, l);
        comm_port cp;
        int32_t rc = connect(&cp, port, 1000);
        // a connection the host does not take is established and at once disconnected: the
        // connect may see either
        if (r.taken) {
            ASSERT_EQ(1, rc);
        }
        const bool ap = !r.mail && r.type >= 2 && r.type <= 6;
        if (ap) {
            std::vector<uint8_t> hello(r.big ? 3000 : 200);
            for (size_t i = 0; i < hello.size(); ++i)
                hello[i] = (uint8_t)(i * 7 + (size_t)r.type);
            ASSERT_EQ((int64_t)hello.size(), viordma_send(&cp.vio, hello.data(), hello.size()));
            comm_port* sp = host().wait_port();
            ASSERT_NE(nullptr, sp);
            EXPECT_EQ(r.type, host().xmal_type);
            EXPECT_EQ(hello, host().xmal_msg);
            EXPECT_EQ(0u, sp->send_timeout);
            EXPECT_EQ(0u, sp->recv_timeout);
            EXPECT_EQ(1, host().memobj_allocs);
            close_server_port(sp);
        } else if (r.taken) {
            comm_port* sp = host().wait_port();
            ASSERT_NE(nullptr, sp);
            EXPECT_EQ((r.mail ? 128u : 1u), static_cast<comm_rdma_conn_res*>(sp->vio.rdma)->send_wr_count);
            close_server_port(sp);
        } else {
            // the accepted connection is disconnected and its side freed at once
            const long want = ids + 1 + (rc == 1 ? 1 : 0);
            EXPECT_TRUE(wait_for([&] { return c_.count("id_live") == want; }, 10s))
                << "only the listener's and the client's identifiers are left";
            EXPECT_EQ(nullptr, host().taken_port());
        }
        close_port(&cp);
        if (rc != 1) {
            EXPECT_EQ(VIO_TYPE_CLOSED, cp.vio.type);
        }
        stop(l);
        expect_nothing_left();
        ++port;
    }
}

TEST_F(RdmaCm, AFailedHandOverDisconnectsAndFrees)
{
    struct Row {
        int32_t type;
        bool mail;
        void (*arm)(Host&);
        const char* why;
    };
    const Row rows[] = {
        {0, false, [](Host& h) { h.accept_result = 1; }, "the host's accept check refuses"},
        {0, false, [](Host& h) { h.new_port_result = -1; }, "the new-port hook refuses"},
        {0, false, [](Host& h) { h.install_new_port = false; }, "no new-port hook"},
        {2, false, [](Host& h) { h.memobj_null = true; }, "no memory object for the port"},
        {3, false, [](Host& h) { h.first_result = -1; }, "the first message cannot be read"},
        {4, false, [](Host& h) { h.xmal_result = -1; }, "the mail processing refuses"},
        {0, true, [](Host& h) { h.mail_result = -1; }, "the mail-port hook refuses"},
    };
    uint16_t port = 7130;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        host().reset();
        r.arm(host());
        host().install();
        const long ids = c_.count("id_live");
        const long disc = c_.count("disconnects");
        comm_rdma_listener* l = listen(port, r.type, r.mail);
        ASSERT_NE(nullptr, l);
        comm_port cp;
        int32_t rc = connect(&cp, port, 1000); // established, then disconnected: either result
        if (rc == 1 && r.type >= 2)
            viordma_send(&cp.vio, "x", 1);             // a first message, for a host that reads one
        const long want = ids + 1 + (rc == 1 ? 1 : 0); // the listener's, and the client's if it stands
        EXPECT_TRUE(wait_for([&] { return c_.count("id_live") == want; }, 10s));
        EXPECT_GT(c_.count("disconnects"), disc);
        EXPECT_EQ(nullptr, host().taken_port());
        EXPECT_EQ(host().memobj_allocs, host().memobj_frees) << "a port from the memory object went back";
        close_port(&cp);
        stop(l);
        expect_nothing_left();
        ++port;
    }
}

TEST_F(RdmaCm, ListenerThreadsStopOnRequestAndOnHostShutdown)
{
    comm_rdma_listener* l = listen(7150, COMM_RDMA_LSNR_SERVICE);
    ASSERT_NE(nullptr, l);
    EXPECT_EQ(1, __atomic_load_n(&l->running, __ATOMIC_ACQUIRE));
    comm_rdma_exit_lsnr_thread(l);
    EXPECT_EQ(0, __atomic_load_n(&l->running, __ATOMIC_ACQUIRE));
    comm_rdma_close_listener(nullptr, l);

    comm_rdma_listener* m = listen(7151, COMM_RDMA_LSNR_SERVICE, true);
    ASSERT_NE(nullptr, m);
    host().state = COMM_RDMA_HOST_SHUTDOWN;
    EXPECT_TRUE(wait_for([&] { return __atomic_load_n(&m->running, __ATOMIC_ACQUIRE) == 0; }, 10s))
        << "the thread ends by itself when the host shuts down";
    comm_rdma_exit_lsnr_thread(m);
    comm_rdma_close_listener(nullptr, m);
    host().state = 0;

    comm_rdma_listener* n = listen(7154, COMM_RDMA_LSNR_SERVICE, true);
    ASSERT_NE(nullptr, n);
    host().mode = 1;
    EXPECT_TRUE(wait_for([&] { return __atomic_load_n(&n->running, __ATOMIC_ACQUIRE) == 0; }, 10s))
        << "the mail listener ends when the host's mail mode is neither 0 nor 3";
    comm_rdma_exit_lsnr_thread(n);
    comm_rdma_close_listener(nullptr, n);
    host().mode = 0;

    // a port taken twice cannot be listened on
    comm_rdma_listener* a = nullptr;
    comm_rdma_listener* b = nullptr;
    ASSERT_EQ(1, comm_rdma_create_listener(nullptr, 7152, 0, &a));
    EXPECT_EQ(0, comm_rdma_create_listener(nullptr, 7152, 0, &b));
    EXPECT_EQ(nullptr, b);
    comm_rdma_close_listener(nullptr, a);
    for (const char* call :
         {"rdma_create_event_channel", "rdma_create_id", "rdma_bind_addr", "rdma_listen"}) {
        SCOPED_TRACE(call);
        c_.fail(call, 1);
        EXPECT_EQ(0, comm_rdma_create_listener(nullptr, 7153, 0, &b));
        EXPECT_EQ(nullptr, b);
    }
    expect_nothing_left();
}

TEST_F(RdmaCm, FramesTravelBothWaysThroughAListenerOfTheSameProcess)
{
    comm_rdma_listener* l = listen(7160, COMM_RDMA_LSNR_SERVICE);
    ASSERT_NE(nullptr, l);
    comm_port cp;
    comm_port_init_low(&cp, VIO_TYPE_RDMA);
    cp.connect_timeout = 1000;
    ASSERT_EQ(1, comm_server_connect_port(nullptr, &cp, "", 7160)) << "an empty host is 127.0.0.1";
    comm_port* sp = host().wait_port();
    ASSERT_NE(nullptr, sp);
    struct Dir {
        comm_port* from;
        comm_port* to;
        uint32_t body;
    };
    const Dir dirs[] = {{&cp, sp, 100}, {sp, &cp, 50000}, {&cp, sp, 29696}, {sp, &cp, 0}};
    for (const Dir& d : dirs) {
        SCOPED_TRACE(d.body);
        std::vector<uint8_t> f(MSG_HEAD_LEN + d.body + COMM_MSG_TRAILER_LEN);
        f[4] = 9;
        f[6] = (uint8_t)d.body;
        f[7] = (uint8_t)(d.body >> 8);
        f[8] = (uint8_t)(d.body >> 16);
        for (uint32_t i = 0; i < d.body; ++i)
            f[MSG_HEAD_LEN + i] = (uint8_t)(i * 5 + 1);
        std::vector<uint8_t> want(f.begin(), f.begin() + MSG_HEAD_LEN + d.body);
        ASSERT_EQ(0, comm_msg_send(nullptr, d.from, f.data(), MSG_HEAD_LEN + d.body));
        uint8_t small[256];
        uint8_t* buf = small;
        uint32_t len = 0;
        ASSERT_EQ(0, comm_msg_recv(nullptr, d.to, &len, &buf, sizeof small));
        ASSERT_EQ(MSG_HEAD_LEN + d.body, len);
        EXPECT_EQ(0, memcmp(buf + MSG_HEAD_LEN, want.data() + MSG_HEAD_LEN, d.body));
        if (buf != small)
            mem_free(nullptr, buf);
    }
    close_port(&cp);
    close_server_port(sp);
    stop(l);
    expect_nothing_left();
}

// The stand-in keeps the documented rule that the transport's fixes rely on.
TEST_F(RdmaCm, StandinDestroyWaitsForFetchedEventsAndDropsUnfetchedOnes)
{
    comm_cm_event_channel* ch = g_rdma_funs.rdma_create_event_channel();
    ASSERT_NE(nullptr, ch);
    comm_cm_id* id = nullptr;
    ASSERT_EQ(0, g_rdma_funs.rdma_create_id(ch, &id, nullptr, COMM_RDMA_PS_TCP));
    c_.cm_push(id, COMM_CM_EVENT_TIMEWAIT_EXIT, 0);
    c_.cm_push(id, COMM_CM_EVENT_DISCONNECTED, 0);
    comm_cm_event* ev = nullptr;
    ASSERT_EQ(0, g_rdma_funs.rdma_get_cm_event(ch, &ev));
    EXPECT_EQ(COMM_CM_EVENT_TIMEWAIT_EXIT, ev->event);
    std::atomic<bool> done{false};
    const long waited = c_.count("destroy_waited");
    rvi_test::DeadlineThread t([&] {
        g_rdma_funs.rdma_destroy_id(id);
        done = true;
    });
    // The stand-in counts a destroy that finds a fetched event unacknowledged under its lock
    // and then waits; the acknowledgement below needs that lock, so it comes only once the
    // destroy is waiting.
    EXPECT_TRUE(wait_for([&] { return c_.count("destroy_waited") == waited + 1; }, 10s))
        << "the destroy did not wait for the fetched event";
    EXPECT_FALSE(done.load()) << "the fetched event is not acknowledged yet";
    EXPECT_EQ(1, c_.count("events_dropped")) << "the unfetched one went";
    g_rdma_funs.rdma_ack_cm_event(ev);
    EXPECT_TRUE(wait_for([&] { return done.load(); }, 10s));
    t.join();
    g_rdma_funs.rdma_destroy_event_channel(ch);
}

} // namespace

}  // namespace rvi_t_rdma_cm_test
