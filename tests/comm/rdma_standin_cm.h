// Connection set-up tests over the stand-in connection manager: a host whose hooks record
// what the listeners hand over, and a fixture that listens, connects and closes.
#ifndef RVI_TESTS_COMM_RDMA_STANDIN_CM_H
#define RVI_TESTS_COMM_RDMA_STANDIN_CM_H

#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "comm/comm_port.h"
#include "comm/comm_rdma.h"
#include "comm/comm_rdma_cm.h"
#include "comm/rdma_standin.h"
#include "mem/memobj.h"
#include "os/os_mem.h"
#include "support/deadline_thread.h"

namespace rdmacmtest {

using rvi_test::wait_for;

// The host's side of the hook table: answers as set, and keeps the ports it took.
struct Host {
    std::mutex m;
    std::vector<comm_port*> ports;
    std::atomic<int32_t> state{0};
    std::atomic<int32_t> mode{0};
    int32_t accept_result = 0;
    int32_t new_port_result = 0;
    int32_t mail_result = 0;
    int32_t first_result = 0; // negative: the first message cannot be read
    int32_t xmal_result = 0;
    bool install_new_port = true;
    bool memobj_null = false;
    bool first_big = false;
    int32_t first_claim = 0; // above 0: the length the hook answers for a message read into buf
    std::atomic<int32_t> new_port_a{0};
    std::atomic<int32_t> new_port_b{0};
    std::atomic<int> memobj_allocs{0};
    std::atomic<int> memobj_frees{0};
    int32_t xmal_type = -1;
    std::vector<uint8_t> xmal_msg;
    rt_memobj mo{};

    void reset()
    {
        std::lock_guard<std::mutex> g(m);
        ports.clear();
        state = 0;
        mode = 0;
        accept_result = new_port_result = mail_result = first_result = xmal_result = 0;
        install_new_port = true;
        memobj_null = first_big = false;
        first_claim = 0;
        new_port_a = new_port_b = 0;
        memobj_allocs = memobj_frees = 0;
        xmal_type = -1;
        xmal_msg.clear();
    }

    void take(comm_port* p)
    {
        std::lock_guard<std::mutex> g(m);
        ports.push_back(p);
    }

    // The oldest port taken and not yet collected, or null.
    comm_port* taken_port()
    {
        std::lock_guard<std::mutex> g(m);
        if (ports.empty())
            return nullptr;
        comm_port* p = ports.front();
        ports.erase(ports.begin());
        return p;
    }

    comm_port* wait_port()
    {
        comm_port* p = nullptr;
        wait_for([&] { return (p = taken_port()) != nullptr; }, std::chrono::seconds(10));
        return p;
    }

    void install();
};

inline Host g_host;

inline int32_t h_state(void)
{
    return g_host.state.load();
}
inline int32_t h_accept(void*, comm_cm_id*)
{
    return g_host.accept_result;
}
inline int32_t h_mode(void)
{
    return g_host.mode.load();
}
inline int32_t h_mail_port(void*, comm_port* port)
{
    if (g_host.mail_result < 0)
        return g_host.mail_result;
    // the port lives on the listener's stack: the host keeps a copy
    auto* p = static_cast<comm_port*>(os_malloc(sizeof(comm_port)));
    memcpy(p, port, sizeof *p);
    g_host.take(p);
    return 0;
}
inline int32_t h_new_port(int32_t a, int32_t b, comm_port* port)
{
    g_host.new_port_a = a;
    g_host.new_port_b = b;
    if (g_host.new_port_result < 0)
        return g_host.new_port_result;
    g_host.take(port);
    return 0;
}
inline int32_t h_first_msg(comm_port* port, uint8_t* buf, uint32_t cap, uint8_t** big)
{
    if (g_host.first_result < 0)
        return g_host.first_result;
    std::vector<uint8_t> block(COMM_RDMA_MBLK_SIZE);
    int64_t n = viordma_recv(&port->vio, block.data(), block.size());
    if (n < 0)
        return -1;
    if (g_host.first_big) {
        *big = static_cast<uint8_t*>(os_malloc((uint64_t)n + 1));
        memcpy(*big, block.data(), (size_t)n);
    } else {
        if ((uint64_t)n > cap)
            return -1;
        memcpy(buf, block.data(), (size_t)n);
        if (g_host.first_claim > 0)
            return g_host.first_claim; // a host that answers more than it was given room for
    }
    return (int32_t)n;
}
inline void* h_memobj(int32_t)
{
    return g_host.memobj_null ? nullptr : &g_host.mo;
}
inline int32_t h_xmal(void*, comm_port* port, uint8_t* msg, int32_t len, int32_t type)
{
    if (g_host.xmal_result < 0)
        return g_host.xmal_result;
    {
        std::lock_guard<std::mutex> g(g_host.m);
        g_host.xmal_type = type;
        g_host.xmal_msg.assign(msg, msg + len);
    }
    g_host.take(port);
    return 0;
}
inline void* h_mo_alloc(void*, void*, uint32_t len, const char*, int32_t)
{
    g_host.memobj_allocs++;
    return os_malloc(len);
}
inline void h_mo_free(void*, void*, void* p)
{
    g_host.memobj_frees++;
    os_free(p);
}

inline void Host::install()
{
    mo.alloc = h_mo_alloc;
    mo.free = h_mo_free;
    auto f = [](auto fn) { return reinterpret_cast<comm_hook_fn>(fn); };
    comm_dll_hook_init(f(h_state), f(h_accept), f(h_mode), f(h_mail_port),
                       install_new_port ? f(h_new_port) : nullptr, nullptr, f(h_first_msg), f(h_memobj),
                       f(h_xmal));
}

class CmTest : public rdmatest::StandinTest {
  protected:
    void SetUp() override
    {
        rdmatest::StandinTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        g_host.reset();
        g_host.install();
    }

    void TearDown() override
    {
        // a test that failed while a fetch or an acknowledgement was held must not leave an
        // event thread held: the tear-down waits for the connection-manager thread to end.
        // Looked up afresh: a test may have unloaded the libraries.
        if (g_rdma_funs.verbs_handle != nullptr)
            for (const char* hold : {"standin_cm_hold_ack", "standin_cm_hold_fetch"}) {
                void (*release)(comm_cm_id*) = nullptr;
                rdmatest::find(g_rdma_funs.verbs_handle, release, hold);
                if (release != nullptr)
                    release(nullptr);
            }
        global_comm_hook = comm_hook{};
        rdmatest::StandinTest::TearDown();
        // ports a failed test left behind
        while (comm_port* p = g_host.taken_port())
            os_free(p);
    }

    Host& host() { return g_host; }

    comm_rdma_listener* listen(uint16_t port, int32_t type, bool mail = false)
    {
        comm_rdma_listener* l = nullptr;
        if (!comm_rdma_create_listener(nullptr, port, type, &l))
            return nullptr;
        int32_t ok = mail ? comm_rdma_create_mal_listener_thread(l) : comm_rdma_create_listener_thread(l);
        if (!ok) {
            comm_rdma_close_listener(nullptr, l);
            return nullptr;
        }
        return l;
    }

    static void stop(comm_rdma_listener* l)
    {
        comm_rdma_exit_lsnr_thread(l);
        comm_rdma_close_listener(nullptr, l);
    }

    static int32_t connect(comm_port* cp, uint16_t port, int32_t timeout_ms)
    {
        comm_port_init_low(cp, VIO_TYPE_RDMA);
        cp->connect_timeout = timeout_ms;
        return comm_server_connect_port_low(nullptr, cp, "127.0.0.1", port, 1, 0, nullptr);
    }

    // Connects to a listener's port; the port the host took for the connection, or null.
    static comm_port* connect_taken(comm_port* cp, uint16_t port)
    {
        return connect(cp, port, 1000) == 1 ? g_host.wait_port() : nullptr;
    }

    static void close_port(comm_port* cp)
    {
        comm_server_disconnect_port(cp);
        comm_port_deinit(nullptr, cp);
    }

    static void close_server_port(comm_port* sp)
    {
        if (sp == nullptr)
            return;
        close_port(sp);
        os_free(sp);
    }

    // Every identifier, queue, channel and region of the connections is gone; only the
    // client's connection-manager channel stays until the tear-down.
    void expect_nothing_left()
    {
        EXPECT_TRUE(wait_for([&] { return c_.count("id_live") == 0; }, std::chrono::seconds(10)))
            << c_.count("id_live") << " identifiers left";
        EXPECT_EQ(0, c_.count("qp_live"));
        EXPECT_EQ(0, c_.count("cq_live"));
        EXPECT_EQ(0, c_.count("chan_live"));
        EXPECT_EQ(0, c_.count("mr_live"));
    }
};

} // namespace rdmacmtest

#endif
