/*
 * Puts the PROXY header receive path and the self-link check under several threads at once, and
 * fails if one thread's data shows up in another's result. The first test accepts its loopback
 * clients one by one on the main thread, then gives each connection a sender and a receiver
 * thread. Receivers store results by index, and the main thread matches them to clients after the
 * joins. The second test adds up the results of parallel checks.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "comm/comm_lsnr.h"
#include "comm/comm_port.h"
#include "comm/comm_proxy.h"
#include "comm/comm_stream.h"
#include "hang_guard.h"

namespace rvi_t_tsan_lsnr_test { // own names: the test programs are unity builds

namespace {

constexpr int kClients = 4;

// Several accepted ports receive behind PROXY headers at once, each on its
// own thread: nothing of one port's header reaches another's.
TEST(ListenerThreads, PortsReceiveBehindProxyHeadersInParallel)
{
    int32_t s4 = -1, s6 = -1;
    socklen_t l4 = 0, l6 = 0;
    ASSERT_EQ(comm_create_lsnr_sockets_low("127.0.0.1", 0, &s4, &s6, &l4, &l6, SOCK_STREAM), 0);
    ASSERT_EQ(comm_listen_one_sock(nullptr, s4), 1);
    sockaddr_in a{};
    socklen_t al = sizeof a;
    getsockname(s4, reinterpret_cast<sockaddr*>(&a), &al);

    // The loopback address is set as trusted before any receiver starts and cleared only after all
    // have joined, so the setting does not change while headers are being read.
    ASSERT_EQ(comm_proxy_set_trusted("127.0.0.1"), 0);
    std::vector<int> clients;
    std::vector<comm_port> ports(kClients);
    for (int i = 0; i < kClients; ++i) {
        int c = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        clients.push_back(c);
        pollfd p{s4, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 10000), 1);
        ASSERT_EQ(comm_lsnr_accept_sock(&s4, l4, &ports[i]), 1);
        ports[i].vio.ops.settimeout(&ports[i].vio, VIO_TIMEOUT_RECV, 10000);
        ports[i].proxy_state = COMM_PROXY_EXPECTED;
    }
    // Client i speaks from 10.0.0.<i + 1>; which port got which client is
    // read back from the port's own peer port number.
    std::vector<std::thread> senders;
    for (int i = 0; i < kClients; ++i) {
        senders.emplace_back([c = clients[i], i] {
            std::string h = "PROXY TCP4 10.0.0." + std::to_string(i + 1) + " 10.0.0.99 4000 5236\r\n";
            std::string f(64, '\0');
            // Byte 6 holds the body length, 1, so header and body make 64 + 1 = 65 bytes, the
            // length the receiver demands.
            f[6] = 1;
            f += (char)('a' + i);
            std::string all = h + f;
            for (char ch : all) // byte by byte: every receive sees a cut header
                if (write(c, &ch, 1) != 1)
                    return;
        });
    }
    // Each receiver writes only its own index, so the slots need no lock; the joins below make the
    // values visible to the main thread.
    std::vector<std::string> source(kClients), body(kClients);
    std::vector<uint16_t> peer_port(kClients);
    std::atomic<int> ok{0};
    std::vector<std::thread> receivers;
    for (int i = 0; i < kClients; ++i) {
        receivers.emplace_back([&, i] {
            std::vector<uint8_t> store(4096);
            uint8_t* buf = store.data();
            uint32_t len = 0;
            if (check_new_connection(&ports[i], 0, 0) != 1)
                return;
            // This has to be the client's real socket port, not the 4000 named in the header,
            // because it is compared with the clients' own getsockname results below.
            peer_port[i] = ports[i].port_num;
            if (comm_inet_msg_recv(nullptr, nullptr, &ports[i], &len, &buf, 4096, COMM_MSG_LEN_OFFSET,
                                   COMM_MSG_HEAD_LEN) != 1 ||
                len != 65)
                return;
            source[i] = ports[i].proxy_text;
            body[i] = std::string(1, (char)buf[64]);
            ok.fetch_add(1);
        });
    }
    for (auto& t : senders)
        t.join();
    for (auto& t : receivers)
        t.join();
    comm_proxy_set_trusted(nullptr);
    ASSERT_EQ(ok.load(), kClients);
    for (int i = 0; i < kClients; ++i) {
        int k = -1;
        for (int j = 0; j < kClients; ++j) {
            sockaddr_in me{};
            socklen_t ml = sizeof me;
            getsockname(clients[j], reinterpret_cast<sockaddr*>(&me), &ml);
            if (ntohs(me.sin_port) == peer_port[i])
                k = j;
        }
        ASSERT_GE(k, 0);
        EXPECT_EQ(source[i], "10.0.0." + std::to_string(k + 1));
        EXPECT_EQ(body[i], std::string(1, (char)('a' + k)));
    }
    for (int i = 0; i < kClients; ++i) {
        close(clients[i]);
        comm_server_disconnect_port(&ports[i]);
        comm_port_deinit(nullptr, &ports[i]);
    }
    close(s4);
}

// Each thread's raw socket sees every thread's echo replies; each check
// must count only its own.
TEST(ListenerThreads, SelfLinkChecksRunSideBySide)
{
    // Opened only to learn whether the process may use raw sockets; without that right the test is
    // skipped.
    int raw = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (raw < 0)
        GTEST_SKIP() << "raw ICMP sockets are not allowed here";
    close(raw);
    std::atomic<int> passed{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < kClients; ++i)
        ts.emplace_back([&] { passed.fetch_add(comm_self_link_check(5000, "127.0.0.1")); });
    for (auto& t : ts)
        t.join();
    EXPECT_EQ(passed.load(), kClients);
}

} // namespace

}  // namespace rvi_t_tsan_lsnr_test
