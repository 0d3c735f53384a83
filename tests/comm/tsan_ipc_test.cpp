// Several threads of one process log in over local IPC at once: the listener mutex lets one
// handshake through at a time, and each thread then owns a channel served by a process of
// its own.
#include "comm/comm_ipc.h"
#include "comm/comm_msg.h"
#include "hang_guard.h"
#include "ipc_listener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace rvi_t_tsan_ipc_test { // own names: the test programs are unity builds

namespace {

using namespace ipctest;

TEST(TsanIpc, ConcurrentHandshakesGetChannelsOfTheirOwn)
{
    Listener l(Mode::ForkPerClient);
    if (!l.ok())
        GTEST_SKIP() << "System V IPC unavailable: " << l.why();
    constexpr int kThreads = 4;
    constexpr int kTrips = 50;
    std::atomic<int> good{0};
    std::vector<std::thread> ts;
    std::vector<int32_t> pids(kThreads, 0);
    // the ports stay attached until every thread is done: a segment detached by one thread
    // and another attached at the same address would look like shared memory to the race
    // detector
    std::vector<comm_port> ports(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        ts.emplace_back([&, t] {
            comm_port& p = ports[t];
            client_port(&p);
            p.recv_timeout = 20000; // a stuck channel fails the thread, never hangs it
            bool ok = comm_ipc_server_connect(&p) == 1;
            pids[t] = p.ipc.peer_pid;
            std::vector<uint8_t> f = make_frame(100, 1, (uint8_t)t);
            for (int i = 0; ok && i < kTrips; ++i) {
                uint8_t area[512];
                uint8_t* buf = area;
                uint32_t got = 0;
                ok = comm_msg_send(nullptr, &p, f.data(), 164) == 0 &&
                     comm_msg_recv(nullptr, &p, &got, &buf, sizeof area) == 0 && got == 164 &&
                     buf[64] == f[163] && buf[163] == f[64];
            }
            if (ok)
                good.fetch_add(1);
        });
    }
    for (auto& t : ts)
        t.join();
    for (comm_port& p : ports)
        comm_port_deinit(nullptr, &p);
    EXPECT_EQ(good.load(), kThreads);
    for (int a = 0; a < kThreads; ++a)
        for (int b = a + 1; b < kThreads; ++b)
            EXPECT_NE(pids[a], pids[b]) << "one serving process per channel";
    EXPECT_EQ(sem_value(l.dir(), IPC_KEY_LSNR_MUTEX), 1);
}

} // namespace

}  // namespace rvi_t_tsan_ipc_test
