/*
 * Takes a comm_port through its life: reset, connect over TCP or a Unix-domain socket, disconnect,
 * and release of its buffers and engine session. Most tests take a port from fresh_port, aim it at
 * a listener made here, and check the 0 or 1 returned, the error code and text, and the descriptor
 * left in vio.sd. The kernel completes a connect while the listener's queue has room, so no
 * accepting thread is needed. The last tests change process-wide state (zone-id list, encrypt id,
 * hook table, engine list) and must put it back, because other tests share the process.
 */
#include <gtest/gtest.h>
#include "crypto/cyt_plugin.h"
#include "crypto/cyt_cipher.h"
#include "support/released_startup.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "comm/comm_inet.h"
#include "comm/comm_port.h"
#include "comm/localaddr.h"
#include "comm/viosocket.h"
#include "comm/zoneid.h"
#include "mem/mem2_pool.h"
#include "os/os_mem.h"
#include "port_peer.h"
#include "util/poll_wait.h"

namespace rvi_t_port_connect_test { // own names: the test programs are unity builds

namespace {

using namespace porttest;

int get_int_opt(int fd, int level, int name)
{
    // A failed query gives -1, which none of the option values expected in this file equals, so
    // the comparison fails rather than passing on a leftover value.
    int v = -1;
    socklen_t len = sizeof v;
    return getsockopt(fd, level, name, &v, &len) == 0 ? v : -1;
}

// A TCP port number on 127.0.0.1 where nothing listens.
uint16_t closed_port()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sin;
    // sin_port is still 0 here, so the kernel picks a free number and getsockname reads it back.
    // The socket never listens, so once it is closed a connect to that number is refused, provided
    // no other process takes it in the meantime.
    bind(fd, reinterpret_cast<sockaddr*>(&sin), len);
    getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &len);
    close(fd);
    return ntohs(sin.sin_port);
}

// A listener on 127.0.0.1 with an ephemeral port (its address in *sin).
int listen_loopback(int backlog, sockaddr_in* sin)
{
    int l = socket(AF_INET, SOCK_STREAM, 0);
    *sin = sockaddr_in{};
    sin->sin_family = AF_INET;
    sin->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof *sin;
    // The bind to port 0 picks the number, so getsockname has to come after it, and the caller
    // finds the real port in sin. On success the caller owns the descriptor; on failure it is
    // closed here and -1 is returned.
    if (bind(l, reinterpret_cast<sockaddr*>(sin), len) != 0 || listen(l, backlog) != 0 ||
        getsockname(l, reinterpret_cast<sockaddr*>(sin), &len) != 0) {
        close(l);
        return -1;
    }
    return l;
}

// A field the reset missed would still hold 0xAB bytes, so the checks for 0 and nullptr in
// PortReset would catch it. The port comes back with no socket and no buffers, so a test that
// never connects it has nothing to close.
comm_port fresh_port(vio_type type = VIO_TYPE_TCP)
{
    comm_port p;
    memset(&p, 0xAB, sizeof p); // a reset must not rely on a zeroed record
    comm_port_init_low(&p, type);
    return p;
}

TEST(PortReset, EveryFieldTakesItsResetValue)
{
    comm_port p = fresh_port(VIO_TYPE_UNIX_SOCKET);
    EXPECT_EQ(p.kind, COMM_PORT_KIND);
    EXPECT_EQ(p.vio.type, VIO_TYPE_UNIX_SOCKET);
    // A port without a socket holds 0, not -1. A connection sitting on descriptor 0 could
    // therefore not be told from no connection, which matters when the standard descriptors are
    // closed (LowDescriptorsAreNotUsedAndClosedAgain).
    EXPECT_EQ(p.vio.sd, 0);
    EXPECT_EQ(p.vio.is_local, 0);
    EXPECT_EQ(p.proxy_state, COMM_PROXY_NONE);
    EXPECT_EQ(p.proxy_text, nullptr);
    EXPECT_EQ(p.connect_timeout, 5000);
    EXPECT_EQ(p.send_timeout, 0u);
    EXPECT_EQ(p.recv_timeout, 0u);
    EXPECT_STREQ(p.err_text, "");
    EXPECT_EQ(p.err_code, 0);
    EXPECT_STREQ(p.server_name, "");
    EXPECT_EQ(p.port_num, 0);
    EXPECT_EQ(p.tcp_user_timeout, 0);
    EXPECT_EQ(p.cipher_id, -1);
    EXPECT_EQ(p.digest_id, -1);
    EXPECT_EQ(p.digest_len, 0);
    EXPECT_EQ(p.pub_key_len, 0);
    EXPECT_EQ(std::vector<uint8_t>(p.pub_key, p.pub_key + 128), std::vector<uint8_t>(128, 0));
    EXPECT_EQ(std::vector<uint8_t>(p.session_key, p.session_key + 128), std::vector<uint8_t>(128, 0));
    EXPECT_EQ(p.engine_session, nullptr);
    EXPECT_EQ(p.cipher_buf, nullptr);
    EXPECT_EQ(p.cipher_buf_cap, 0u);
    EXPECT_EQ(p.crc_mode, 0);
    EXPECT_EQ(p.cpr_mode, 0);
    EXPECT_EQ(p.cpr_algo, 255);
    EXPECT_EQ(p.cpr_buf, nullptr);
    EXPECT_EQ(p.ssl_ctx, nullptr);
    EXPECT_EQ(p.gmssl_ctx, nullptr);
    EXPECT_EQ(p.host_recv_buf, nullptr);
    // One check covers four counters: had the reset skipped them, the sum of their 0xAB patterns
    // would not come to 0.
    EXPECT_EQ(p.stat.sent_frames + p.stat.sent_bytes + p.stat.recv_frames + p.stat.recv_bytes, 0u);
    EXPECT_EQ(p.stat.timing, 0);
    EXPECT_EQ(p.vio.deadline, 0) << "no call bounds the port's waits";
    EXPECT_EQ(p.vio.armed, 0u);
    EXPECT_EQ(p.vio.brk, nullptr);
    // -1 means no limit, whereas 0 means that the time is used up; callers must keep the two
    // apart.
    EXPECT_EQ(comm_port_left_ms(&p), -1);
    // the Unix-domain row sets no keep-alive and no no-delay of the socket kind
    EXPECT_NE(p.vio.ops.setkeepalive, viosocket_setkeepalive);
    EXPECT_NE(p.vio.ops.setnodelay, viosocket_setnodelay);
    EXPECT_EQ(p.vio.ops.recv, viosocket_recv);
}

TEST(PortReset, VariantsSetTheirOneField)
{
    comm_port p;
    memset(&p, 0, sizeof p);
    comm_port_init2(&p, VIO_TYPE_TCP, 1);
    EXPECT_EQ(p.stat.timing, 1);
    // timing is 1 from the init before, so the 0 expected below shows that this variant runs the
    // whole reset and then sets its own field. Anything set on the port earlier is lost.
    comm_port_init_with_ack_timeout(&p, 7);
    EXPECT_EQ(p.vio.type, VIO_TYPE_TCP);
    EXPECT_EQ(p.tcp_user_timeout, 7);
    EXPECT_EQ(p.stat.timing, 0);
    comm_port_set_msg_cpr(&p, 2, 1);
    EXPECT_EQ(p.cpr_mode, 2);
    EXPECT_EQ(p.cpr_algo, 1);
    comm_port_init(&p);
    EXPECT_EQ(p.vio.ops.setnodelay, viosocket_setnodelay);
}

TEST(PortErrors, TableRowsAreTheCodesMinus2000)
{
    // A code finds its text by subtracting 2000, so 24 rows serve 2000 to 2023, and 2008 reads row
    // 8. A row inserted in the middle would give every later code the wrong text.
    ASSERT_EQ(sizeof zv_client_errors / sizeof zv_client_errors[0], 24u);
    EXPECT_STREQ(zv_client_errors[0], "Unknown Client error");
    EXPECT_STREQ(zv_client_errors[CR_CONN_HOST_ERROR - 2000],
                 "Can't connect to ZV server on '%-.100s' port(%d) errno(%d)");
    EXPECT_STREQ(zv_client_errors[2008 - 2000], "ZV client ran out of memory");
    EXPECT_STREQ(zv_client_errors[23], "CR_RDMA_WC_FAILED");

    comm_port p = fresh_port();
    // 600 characters are more than err_text takes: 511 are kept and the text still ends in a
    // terminator, which strlen relies on.
    std::string longer(600, 'x');
    rvi::comm::port_set_error(&p, 2000, "%s", longer.c_str());
    EXPECT_EQ(p.err_code, 2000);
    EXPECT_EQ(strlen(p.err_text), 511u);
}

TEST(PortDispatch, ClosedAndNullPortsDoNotConnect)
{
    EXPECT_EQ(comm_server_connect_port(nullptr, nullptr, "127.0.0.1", 1), 0);
    comm_port p = fresh_port(VIO_TYPE_CLOSED);
    // Marker values: a closed port is turned down before its error fields are written, so 77 and
    // "kept" survive. A caller has to go by the returned 0, since the error fields may stem from
    // an earlier call.
    p.err_code = 77;
    strcpy(p.err_text, "kept");
    EXPECT_EQ(comm_server_connect_port(nullptr, &p, "127.0.0.1", 1), 0);
    EXPECT_EQ(p.err_code, 77);
    EXPECT_STREQ(p.err_text, "kept");
    EXPECT_EQ(p.port_num, 0);
}

TEST(PortDispatch, DisconnectByType)
{
    comm_port ipc = fresh_port(VIO_TYPE_IPC);
    EXPECT_EQ(comm_server_disconnect_port(&ipc), 1);
    EXPECT_EQ(ipc.vio.type, VIO_TYPE_IPC);
    // Disconnecting a port that is already closed counts as done and gives 1, so a repeated
    // disconnect is no error; a null port gives 0.
    comm_port closed = fresh_port(VIO_TYPE_CLOSED);
    EXPECT_EQ(comm_server_disconnect_port(&closed), 1);
    EXPECT_EQ(comm_server_disconnect_port(nullptr), 0);
    // a TLCP port (the last type) connects and closes like a TCP one
    ScriptedPeer peer({});
    comm_port t = fresh_port(VIO_TYPE_GMSSL);
    ASSERT_EQ(comm_server_connect_port(nullptr, &t, "127.0.0.1", peer.port()), 1);
    EXPECT_GT(t.vio.sd, 2);
    EXPECT_EQ(comm_server_disconnect_port(&t), 1);
    EXPECT_EQ(t.vio.type, VIO_TYPE_CLOSED);
}

TEST(PortConnect, TcpConnectSetsTheSocketUp)
{
    ScriptedPeer peer({});
    comm_port p;
    memset(&p, 0, sizeof p);
    comm_port_init_with_ack_timeout(&p, 3);
    // These three start out non-zero so that the zeros expected below prove the connect clears
    // them. A caller that wants its own send_timeout or recv_timeout has to set it after
    // connecting.
    p.err_code = 5;
    p.send_timeout = 10;
    p.recv_timeout = 20;
    ASSERT_EQ(comm_server_connect_port(nullptr, &p, "127.0.0.1", peer.port()), 1);
    // Kept apart from the port, because the last check needs the number after the disconnect to
    // ask the kernel whether it is still open.
    int fd = (int)p.vio.sd;
    EXPECT_GT(fd, 2);
    EXPECT_STREQ(p.server_name, "127.0.0.1");
    EXPECT_EQ(p.port_num, peer.port());
    EXPECT_EQ(p.err_code, 0);
    EXPECT_EQ(p.send_timeout, 0u);
    EXPECT_EQ(p.recv_timeout, 0u);
    EXPECT_EQ(get_int_opt(fd, IPPROTO_TCP, TCP_NODELAY), 1);
    EXPECT_EQ(get_int_opt(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
    // Taken by themselves, these values give up on a silent peer after about 5 + 5 x 3 = 20
    // seconds: 5 idle, then five probes 3 seconds apart.
    EXPECT_EQ(get_int_opt(fd, IPPROTO_TCP, TCP_KEEPIDLE), 5);
    EXPECT_EQ(get_int_opt(fd, IPPROTO_TCP, TCP_KEEPINTVL), 3);
    EXPECT_EQ(get_int_opt(fd, IPPROTO_TCP, TCP_KEEPCNT), 5);
    // The port keeps this limit in seconds but the socket option counts milliseconds, so the 3
    // given to the init arrives as 3000.
    EXPECT_EQ(get_int_opt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT), 3000);
    linger lg{};
    socklen_t len = sizeof lg;
    ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, &len), 0);
    // Linger switched on with a time of 0 makes close drop unsent data and reset the connection,
    // so the port's side does not stay behind in TIME_WAIT.
    EXPECT_EQ(lg.l_onoff, 1);
    EXPECT_EQ(lg.l_linger, 0);
    // the connect time limit stays as the send limit
    EXPECT_EQ(p.vio.send_limit, 5000u);

    EXPECT_EQ(comm_server_disconnect_port(&p), 1);
    EXPECT_EQ(p.vio.type, VIO_TYPE_CLOSED);
    // F_GETFD fails when the number is not an open descriptor, so -1 shows that the disconnect
    // really closed the socket and did not just mark the port.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    comm_port_deinit(nullptr, &p);
}

TEST(PortConnect, RefusedConnectLeaves2003AndNoSocket)
{
    uint16_t port_num = closed_port();
    comm_port p = fresh_port();
    EXPECT_EQ(comm_server_connect_port_low(nullptr, &p, "127.0.0.1", port_num, 0, 0, nullptr), 0);
    EXPECT_EQ(p.err_code, CR_CONN_HOST_ERROR);
    std::string want = "Can't connect to ZV server on '127.0.0.1' port(" + std::to_string(port_num) +
                       ") errno(" + std::to_string(ECONNREFUSED) + ")";
    EXPECT_EQ(std::string(p.err_text), want);
    EXPECT_EQ(p.vio.sd, 0);
    // A failed connect closes the port as well. comm_server_connect_port turns down a port of this
    // type (ClosedAndNullPortsDoNotConnect), so a retry on the same record needs its type set up
    // again first.
    EXPECT_EQ(p.vio.type, VIO_TYPE_CLOSED);
}

TEST(PortConnect, UnresolvableHostKeepsTheErrorFields)
{
    comm_port p = fresh_port();
    p.err_code = 42;
    // The zone names an interface that does not exist, so the address cannot be resolved and no
    // connect is tried. The server name is stored before that point, but err_code keeps its 42:
    // here the returned 0 is the one sign of failure.
    EXPECT_EQ(comm_server_connect_port_low(nullptr, &p, "fe80::2%rvinoif0", 1, 0, 0, nullptr), 0);
    EXPECT_EQ(p.err_code, 42);
    EXPECT_STREQ(p.server_name, "fe80::2%rvinoif0");
}

TEST(PortConnect, EmptyServerAndPortZeroMeanLoopbackDefaultPort)
{
    comm_port p = fresh_port();
    int l = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    // Lets the bind succeed while connections of an earlier run on this fixed port are still in
    // TIME_WAIT.
    setsockopt(l, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sin.sin_port = htons(5236);
    // The default port may already be taken on this machine. In that case the result of the
    // connect depends on whoever listens there, so only the stored host and port are checked and
    // the test ends as skipped.
    bool listening = bind(l, reinterpret_cast<sockaddr*>(&sin), sizeof sin) == 0 && listen(l, 4) == 0;
    int r = comm_server_connect_port_low(nullptr, &p, "", 0, 0, 0, nullptr);
    EXPECT_STREQ(p.server_name, "127.0.0.1");
    EXPECT_EQ(p.port_num, 5236);
    if (listening) {
        EXPECT_EQ(r, 1);
        int s = accept(l, nullptr, nullptr);
        EXPECT_GE(s, 0);
        if (s >= 0)
            close(s);
        comm_server_disconnect_port(&p);
    }
    close(l);
    // A null server has to give the same defaults as the empty one. The listener is gone by now,
    // so the result of this connect is not looked at.
    comm_port q = fresh_port();
    comm_server_connect_port_low(nullptr, &q, nullptr, 0, 0, 0, nullptr);
    EXPECT_STREQ(q.server_name, "127.0.0.1");
    EXPECT_EQ(q.port_num, 5236);
    comm_server_disconnect_port(&q);
    if (!listening)
        GTEST_SKIP() << "127.0.0.1:5236 is taken; only the stored host and port were checked";
}

TEST(PortConnect, FullBacklogFailsAfterTheConnectTimeLimit)
{
    sockaddr_in sin{};
    socklen_t len = sizeof sin;
    int l = listen_loopback(0, &sin);
    ASSERT_GE(l, 0);
    // fill the accept queue; further handshakes are dropped
    std::vector<int> fillers;
    // With a backlog of 0 Linux queues one connection, so four fillers are more than enough. They
    // are non-blocking because those that find the queue full would otherwise hang in connect
    // themselves.
    for (int i = 0; i < 4; ++i) {
        int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(c, reinterpret_cast<sockaddr*>(&sin), len);
        fillers.push_back(c);
    }
    // Gives the fillers' handshakes time to finish; without the pause the port's own connect might
    // still find room in the queue and succeed.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    comm_port p = fresh_port();
    // Shorter than the 5000 ms a reset gives, to keep the test quick.
    p.connect_timeout = 400;
    EXPECT_EQ(comm_server_connect_port_low(nullptr, &p, "127.0.0.1", ntohs(sin.sin_port), 0, 0, nullptr), 0);
    EXPECT_EQ(p.err_code, CR_CONN_HOST_ERROR);
    // The connect ran into its time limit (a blocking connect bounded by the
    // send time-out ends with EINPROGRESS), rather than being refused
    // (ECONNREFUSED) or giving up on the system's own time-out (ETIMEDOUT).
    EXPECT_EQ(std::string(p.err_text), "Can't connect to ZV server on '127.0.0.1' port(" +
                                           std::to_string(ntohs(sin.sin_port)) + ") errno(" +
                                           std::to_string(EINPROGRESS) + ")");
    EXPECT_EQ(p.vio.sd, 0);
    for (int c : fillers)
        close(c);
    close(l);
}

// A listener whose queue is full, of either kind: a TCP connect to it waits (its SYNs dropped),
// a Unix-socket connect is refused for now (a blocking one would wait with no time limit).
struct FullQueue {
    // The defaults let the destructor run after an open that stopped half-way: -1 and the empty
    // strings mark what was never made and need not be closed or removed.
    int listener = -1;
    std::vector<int> fillers;
    uint16_t port = 0;
    std::string dir, path;
    bool open(vio_type type)
    {
        if (type == VIO_TYPE_UNIX_SOCKET) {
            char tmpl[] = "/tmp/rvi_full_XXXXXX";
            if (mkdtemp(tmpl) == nullptr)
                return false;
            dir = tmpl;
            path = dir + "/s";
            sockaddr_un sun{};
            sun.sun_family = AF_UNIX;
            strcpy(sun.sun_path, path.c_str());
            listener = socket(AF_UNIX, SOCK_STREAM, 0);
            if (bind(listener, reinterpret_cast<sockaddr*>(&sun), sizeof sun) != 0 ||
                listen(listener, 0) != 0)
                return false;
            // One filler is enough, as a backlog of 0 leaves room for a single waiting connection.
            // It may be a blocking socket because it takes that free place at once; the next
            // connect is the one that finds the queue full.
            int c = socket(AF_UNIX, SOCK_STREAM, 0);
            // Stored before the connect, so the destructor closes it even if the connect fails.
            fillers.push_back(c);
            return connect(c, reinterpret_cast<sockaddr*>(&sun), sizeof sun) == 0;
        }
        sockaddr_in sin{};
        listener = listen_loopback(0, &sin);
        port = ntohs(sin.sin_port);
        for (int i = 0; i < 4; ++i) {
            int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(c, reinterpret_cast<sockaddr*>(&sin), sizeof sin);
            fillers.push_back(c);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the handshakes the queue takes
        // A failed listen_loopback is reported only here; the fillers are in the vector by then,
        // so the destructor still closes them.
        return listener >= 0;
    }
    ~FullQueue()
    {
        for (int c : fillers)
            close(c);
        if (listener >= 0)
            close(listener);
        // The socket file goes first, because rmdir removes only an empty directory.
        if (!path.empty())
            unlink(path.c_str());
        if (!dir.empty())
            rmdir(dir.c_str());
    }
};

// The port's call bounds a connect as it bounds every wait: with a connect time-out of 30 s, a
// deadline 300 ms ahead ends a connect to a full queue then (ETIMEDOUT), and the break word set
// by another thread ends it within a step (ECONNABORTED); no socket is left on the port.  Without
// either, a Unix-socket connect to a full queue gives up with its connect time-out (EAGAIN).
TEST(PortConnect, TheCallsDeadlineAndBreakWordEndAConnectToAFullQueue)
{
    struct Row {
        const char* why;
        vio_type type;
        bool deadline;
        bool brk;
        int32_t connect_ms;
        int err;
    } rows[] = {
        {"TCP, deadline", VIO_TYPE_TCP, true, false, 30000, ETIMEDOUT},
        {"TCP, kill", VIO_TYPE_TCP, false, true, 30000, ECONNABORTED},
        {"Unix socket, deadline", VIO_TYPE_UNIX_SOCKET, true, false, 30000, ETIMEDOUT},
        {"Unix socket, kill", VIO_TYPE_UNIX_SOCKET, false, true, 30000, ECONNABORTED},
        {"Unix socket, connect time-out", VIO_TYPE_UNIX_SOCKET, false, false, 300, EAGAIN},
    };
    for (const Row& r : rows) {
        FullQueue q;
        ASSERT_TRUE(q.open(r.type)) << r.why;
        comm_port p = fresh_port(r.type);
        p.connect_timeout = r.connect_ms;
        // The port keeps the address of this word, so the word must live for as long as the port
        // may wait on it; both last for one round of the loop.
        uint32_t word = 0;
        if (r.deadline)
            comm_port_set_deadline(&p, zv_deadline_in(300));
        if (r.brk)
            comm_port_set_break(&p, &word);
        // Started for every row, even those without a break, so that the join below needs no
        // condition. Up to that join only EXPECT may be used: an ASSERT would leave the function
        // with the thread still joinable, which ends the whole program.
        std::thread breaker([&] {
            if (!r.brk)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(300)); // mid-connect, or before: the same
            // Stored atomically because the connecting thread reads the word while it waits.
            __atomic_store_n(&word, 1u, __ATOMIC_RELEASE);
        });
        const auto t0 = std::chrono::steady_clock::now();
        const char* server = r.type == VIO_TYPE_UNIX_SOCKET ? q.path.c_str() : "127.0.0.1";
        EXPECT_EQ(comm_server_connect_port_low(nullptr, &p, server, q.port, 0, 0, nullptr), 0) << r.why;
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
                .count();
        breaker.join();
        // The clock starts after the deadline is set and the thread launched, so a wait of 300 ms
        // can measure a little less; hence 250. The upper bound lies far below the 30000 ms
        // connect time-out, so a connect that ignored the deadline or the break word would fail
        // here.
        EXPECT_GE(took, 250) << r.why;
        EXPECT_LE(took, 1500) << r.why;
        const std::string text = p.err_text;
        // Looks for the number in its brackets, which both message forms have: "errno(N)" for TCP
        // and "(N)" for a Unix socket. The brackets also keep a code from matching inside a longer
        // number.
        EXPECT_NE(text.find("(" + std::to_string(r.err) + ")"), std::string::npos) << r.why << ": " << text;
        EXPECT_EQ(p.vio.sd, 0) << r.why;
        comm_port_deinit(nullptr, &p);
    }
}

// Follows the rule behind the port's waits: comm_port_wait_ms gives the shorter of the caller's
// own wait and what is left of the call, with -1 for no limit on either side. With 60000 ms left,
// a wait of 700 stays 700 and a wait of -1 becomes about 60000.
TEST(PortCall, WhatIsLeftOfTheCall)
{
    comm_port p = fresh_port();
    EXPECT_EQ(comm_port_left_ms(&p), -1) << "no deadline";
    EXPECT_EQ(comm_port_wait_ms(&p, 700), 700);
    EXPECT_EQ(comm_port_wait_ms(&p, -1), -1);
    comm_port_set_deadline(&p, zv_deadline_in(60000));
    const int32_t left = comm_port_left_ms(&p);
    EXPECT_GT(left, 59000);
    EXPECT_LE(left, 60000);
    EXPECT_EQ(comm_port_wait_ms(&p, 700), 700) << "a shorter wait of its own stands";
    EXPECT_LE(comm_port_wait_ms(&p, -1), 60000) << "no wait of its own: what is left";
    EXPECT_GT(comm_port_wait_ms(&p, -1), 59000);
    // One step before the present, so the deadline has passed for certain. What is left must then
    // read 0 and not a negative number, since -1 would mean no limit and the wait would never end.
    comm_port_set_deadline(&p, zv_deadline_in(0) - 1);
    // Cleared first, so that the ETIMEDOUT checked below can only come from the call itself.
    errno = 0;
    EXPECT_EQ(comm_port_left_ms(&p), 0) << "passed";
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_EQ(comm_port_wait_ms(&p, 700), 0);
    comm_port_set_deadline(&p, 0);
    EXPECT_EQ(comm_port_left_ms(&p), -1) << "cleared";
    uint32_t word = 0;
    comm_port_set_break(&p, &word);
    EXPECT_EQ(comm_port_left_ms(&p), -1) << "a break word that is 0 leaves it";
    word = 1;
    errno = 0;
    EXPECT_EQ(comm_port_left_ms(&p), 0) << "a kill leaves nothing";
    // Both a passed deadline and a break leave 0; errno tells them apart, ETIMEDOUT for the first
    // and ECONNABORTED for the second.
    EXPECT_EQ(errno, ECONNABORTED);
    // Taking the word away lifts the break, even though the word itself is still 1.
    comm_port_set_break(&p, nullptr);
    EXPECT_EQ(comm_port_left_ms(&p), -1);
    comm_port_deinit(nullptr, &p);
}

TEST(PortConnect, LowDescriptorsAreNotUsedAndClosedAgain)
{
    // a listener without an accepting thread: nothing else opens descriptors
    sockaddr_in sin{};
    int l = listen_loopback(4, &sin);
    ASSERT_GE(l, 0);
    // all three standard descriptors closed: none of 0, 1 and 2 may carry the connection
    int saved[3];
    // dup returns the lowest free number, so a copy at 3 or above shows that 0, 1 and 2 were open
    // to begin with; the restore below depends on these copies.
    for (int fd = 0; fd < 3; ++fd) {
        saved[fd] = dup(fd);
        ASSERT_GE(saved[fd], 3);
    }
    // From here until the restore nothing may print, because standard output and error are closed.
    // The results therefore go into r, low_free and sd, and the checks wait until the descriptors
    // are back.
    for (int fd = 0; fd < 3; ++fd)
        close(fd);
    comm_port p = fresh_port();
    // The kernel hands out the lowest free number, so a new socket would land on 0. The connect
    // has to end up above 2 and must close again any low numbers it was given on the way, which
    // low_free records.
    int r = comm_server_connect_port(nullptr, &p, "127.0.0.1", ntohs(sin.sin_port));
    bool low_free = fcntl(0, F_GETFD) == -1 && fcntl(1, F_GETFD) == -1 && fcntl(2, F_GETFD) == -1;
    int64_t sd = p.vio.sd;
    for (int fd = 0; fd < 3; ++fd) {
        dup2(saved[fd], fd);
        close(saved[fd]);
    }
    EXPECT_EQ(r, 1);
    EXPECT_GT(sd, 2);
    EXPECT_TRUE(low_free);
    comm_server_disconnect_port(&p);
    close(l);
}

TEST(PortConnect, ZoneIdsAreAppendedToLinkLocalServers)
{
    comm_zid_adapt* list = comm_zid_adapt_create(nullptr, 0, "rvinoif0,rvinoif1");
    ASSERT_NE(list, nullptr);
    comm_port p = fresh_port();
    p.err_code = 9;
    // The list has two zones, but the server name still ends in rvinoif0 afterwards: an address
    // that cannot be resolved ends the walk, and rvinoif1 is not tried.
    EXPECT_EQ(comm_server_connect_port_inner(nullptr, &p, "fe80::1", 7, list), 0);
    // the unknown interface cannot be resolved: the walk stops there
    EXPECT_STREQ(p.server_name, "fe80::1%rvinoif0");
    EXPECT_EQ(p.err_code, 9);
    EXPECT_EQ(list->learned_count, 0);

    comm_port q = fresh_port();
    // An address that already carries a zone gets none from the list, even if its own zone is not
    // listed there.
    comm_server_connect_port_inner(nullptr, &q, "fe80::1%rvinoif9", 7, list);
    EXPECT_STREQ(q.server_name, "fe80::1%rvinoif9"); // used unchanged
    comm_zid_adapt_free(nullptr, list);

    // The last zone id that fails is reported like any failed connect.
    if (if_nametoindex("lo") == 0)
        GTEST_SKIP() << "interface lo is missing on this machine";
    list = comm_zid_adapt_create(nullptr, 0, "lo");
    ASSERT_NE(list, nullptr);
    comm_port z = fresh_port();
    EXPECT_EQ(comm_server_connect_port_inner(nullptr, &z, "fe80::1", 7, list), 0);
    EXPECT_STREQ(z.server_name, "fe80::1%lo");
    // The zone lo can be resolved, unlike the names above, so this failure has to set an error
    // code where the earlier one left err_code as it was.
    EXPECT_TRUE(z.err_code == CR_CONN_HOST_ERROR || z.err_code == CR_IPSOCK_ERROR) << z.err_code;
    comm_zid_adapt_free(nullptr, list);
}

// Gives each test a listening Unix socket in a new directory of its own, so runs side by side do
// not meet on one path. GoogleTest runs TearDown even when an ASSERT in SetUp has failed, so the
// clean-up has to cope with a set-up that stopped early.
class UnixConnect : public testing::Test {
  protected:
    void SetUp() override
    {
        std::string tmpl = testing::TempDir() + "rvi_port_XXXXXX";
        // mkdtemp writes the final name over the X's, so it needs a writable copy that ends in a
        // NUL.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        dir_ = buf.data();
        path_ = dir_ + "/s";
        listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un sun{};
        sun.sun_family = AF_UNIX;
        // Guards the strcpy below: the temporary directory may have a long name, and the path has
        // to fit into sun_path together with its terminator.
        ASSERT_LT(path_.size(), sizeof sun.sun_path);
        strcpy(sun.sun_path, path_.c_str());
        ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&sun), sizeof sun), 0);
        ASSERT_EQ(listen(listener_, 4), 0);
    }
    void TearDown() override
    {
        close(listener_);
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }
    std::string dir_, path_;
    int listener_ = -1;
};

TEST_F(UnixConnect, ConnectsThroughThePath)
{
    comm_port p = fresh_port(VIO_TYPE_UNIX_SOCKET);
    // The connection waits in the listener's queue, so the connect returns before accept is called
    // and one thread can play both sides.
    ASSERT_EQ(comm_server_connect_port(nullptr, &p, path_.c_str(), 0), 1);
    EXPECT_GT(p.vio.sd, 0);
    int s = accept(listener_, nullptr, nullptr);
    ASSERT_GE(s, 0);
    ASSERT_EQ(write(s, "hi", 2), 2);
    char buf[2];
    EXPECT_EQ(p.vio.ops.recv(&p.vio, buf, 2), 2);
    close(s);
    EXPECT_EQ(comm_server_disconnect_port(&p), 1);
}

TEST_F(UnixConnect, FailuresGive2002)
{
    struct Case {
        std::string path;
        int err;
    } cases[] = {
        {dir_ + "/missing", ENOENT},
        {dir_ + "/" + std::string(150, 'p'), ENAMETOOLONG},
        {"/" + std::string(106, 'p'), ENOENT},        // 107 bytes: the longest path
        {"/" + std::string(107, 'p'), ENAMETOOLONG}, // 108 bytes
        {"", ENOENT},
    };
    // The length limit comes from sun_path, which holds 108 bytes on Linux with the terminator:
    // 107 characters still fit and fail only because the file is missing, while 108 are turned
    // down as too long.
    for (const Case& c : cases) {
        comm_port p = fresh_port(VIO_TYPE_UNIX_SOCKET);
        EXPECT_EQ(comm_unix_socket_server_connect(&p, c.path.c_str(), 0), 0) << c.path;
        EXPECT_EQ(p.err_code, CR_CONNECTION_ERROR);
        // The text quotes at most 100 characters of the path, although the length is judged on the
        // whole of it. The 107-byte row thus shows its slash and 99 of its 106 p's.
        std::string want = "Can't connect to local ZV server through socket '" + c.path.substr(0, 100) +
                           "' (" + std::to_string(c.err) + ")";
        EXPECT_EQ(std::string(p.err_text), want);
        EXPECT_EQ(p.vio.sd, 0);
    }
}

// A connected pair of sockets from `client_ip` to a listener on `server_ip`.
struct Pair {
    // -1 marks an end that was not opened, so the destructor can clean up after an open that
    // failed at any step.
    int l = -1, c = -1, s = -1;
    bool open(const char* server_ip, const char* client_ip)
    {
        l = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        inet_pton(AF_INET, server_ip, &sin.sin_addr);
        socklen_t len = sizeof sin;
        if (bind(l, reinterpret_cast<sockaddr*>(&sin), len) != 0 || listen(l, 2) != 0 ||
            getsockname(l, reinterpret_cast<sockaddr*>(&sin), &len) != 0)
            return false;
        c = socket(AF_INET, SOCK_STREAM, 0);
        // Binding the client fixes its source address and leaves the port to the kernel. Without a
        // client_ip the kernel chooses the address too.
        if (client_ip != nullptr) {
            sockaddr_in me{};
            me.sin_family = AF_INET;
            inet_pton(AF_INET, client_ip, &me.sin_addr);
            if (bind(c, reinterpret_cast<sockaddr*>(&me), sizeof me) != 0)
                return false;
        }
        if (connect(c, reinterpret_cast<sockaddr*>(&sin), len) != 0)
            return false;
        s = accept(l, nullptr, nullptr);
        return s >= 0;
    }
    ~Pair()
    {
        // The pair owns all three descriptors. A port that borrows one must not be disconnected,
        // or the number would be closed twice.
        for (int fd : {l, c, s})
            if (fd >= 0)
                close(fd);
    }
};

TEST(PortLocalFlag, OneForLocalZeroForNotLocal)
{
    struct Case {
        const char* server;
        const char* client;
        int want;
    } cases[] = {
        {"127.0.0.1", nullptr, 1},     // loopback text
        {"127.0.0.2", "127.0.0.2", 1}, // the peer is this socket's own address
        {"127.0.0.2", "127.0.0.3", 0}, // another address
    };
    for (const Case& c : cases) {
        Pair pair;
        ASSERT_TRUE(pair.open(c.server, c.client)) << c.server;
        comm_port p = fresh_port();
        zv_vio_setsocket(&p.vio, pair.c);
        EXPECT_EQ(comm_port_set_local_flag(&p), c.want) << c.server;
        EXPECT_EQ(comm_port_get_local_flag(&p), c.want);
        // The port holds the connecting end, so its peer is the listener's address.
        EXPECT_STREQ(p.vio.peer_text, c.server);
        zv_vio_setsocket(&p.vio, 0); // the pair closes its own descriptors
    }
    comm_port none = fresh_port();
    EXPECT_EQ(comm_port_set_local_flag(&none), 0); // no socket: no address, not local
    EXPECT_EQ(comm_port_get_local_flag(&none), 0);
}

TEST(PortLife, DeinitReleasesBuffersAndKeepsTheSocket)
{
    Pair pair;
    ASSERT_TRUE(pair.open("127.0.0.1", nullptr));
    comm_port p = fresh_port();
    zv_vio_setsocket(&p.vio, pair.c);
    p.cpr_buf = static_cast<uint8_t*>(mem_malloc_ex(nullptr, 100, __FILE__, __LINE__));
    p.cpr_buf_cap = 96;
    p.cipher_buf = static_cast<uint8_t*>(mem_malloc_ex(nullptr, 100, __FILE__, __LINE__));
    p.cipher_buf_cap = 96;
    p.proxy_text = static_cast<char*>(mem_malloc_ex(nullptr, COMM_PROXY_TEXT_LEN, __FILE__, __LINE__));
    char initial[8];
    // This array lives on the stack, so deinit may not free it. It has to point host_recv_buf back
    // at it in place of the block from os_malloc.
    p.host_recv_buf_init = initial;
    p.host_recv_buf = os_malloc(64);
    comm_port_deinit(nullptr, &p);
    EXPECT_EQ(p.cpr_buf, nullptr);
    EXPECT_EQ(p.cpr_buf_cap, 0u);
    EXPECT_EQ(p.cipher_buf, nullptr);
    EXPECT_EQ(p.proxy_text, nullptr);
    EXPECT_EQ(p.host_recv_buf, initial);
    EXPECT_NE(fcntl(pair.c, F_GETFD), -1); // callers disconnect first
}

TEST(PortLife, InitAndDestroyBuildTheProcessWideLists)
{
    // The test needs to start without a list, since an existing one would be kept and the names
    // given below ignored.
    ASSERT_EQ(comm_get_zid_adapt(), nullptr);
    EXPECT_EQ(comm_init(nullptr, 0, " rvi0 , rvi1 "), 0);
    comm_zid_adapt* list = comm_get_zid_adapt();
    ASSERT_NE(list, nullptr);
    // The text is split at the comma and the blanks around each name are dropped, so " rvi0 , rvi1
    // " gives two entries and the second reads "rvi1".
    EXPECT_EQ(list->count, 2u);
    EXPECT_STREQ(list->zids[1], "rvi1");
    EXPECT_NE(gbl_localhost, nullptr);
    EXPECT_EQ(comm_sys_init(nullptr, 0, 0, "other"), list); // an existing list stays
    // Clears the list and gbl_localhost together; until then a further init, like the one with
    // "other", changes nothing in the list.
    comm_destroy(nullptr);
    EXPECT_EQ(comm_get_zid_adapt(), nullptr);
    EXPECT_EQ(gbl_localhost, nullptr);
}

// Never called here; only its address is compared.
void hook_a() {}

TEST(PortLife, HooksAndEncryptId)
{
    EXPECT_EQ(comm_get_global_comm_encrypt_id(), -1);
    comm_set_global_comm_encrypt_id(514);
    EXPECT_EQ(comm_get_global_comm_encrypt_id(), 514);
    comm_set_global_comm_encrypt_id(-1);
    // The nine arguments fill the slots in order, so the ninth lands in slot 8. The call with nine
    // nulls below clears the table again for later tests.
    comm_dll_hook_init(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, hook_a);
    EXPECT_EQ(global_comm_hook.slot[8], hook_a);
    EXPECT_EQ(global_comm_hook.slot[0], nullptr);
    comm_dll_hook_init(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);

    comm_port p = fresh_port();
    // Set right before the call that copies it into the port, because library calls in between
    // could overwrite errno.
    errno = EPIPE;
    comm_inet_set_errno(&p);
    EXPECT_EQ(p.err_code, EPIPE);
}

} // namespace

namespace {

// The engine calls back through a plain function pointer that receives only the handle, so the
// count and the last handle have to be kept in globals.
int g_destroyed = 0;
void* g_destroyed_handle = nullptr;
int destroy_session(void* h)
{
    ++g_destroyed;
    g_destroyed_handle = h;
    return 0;
}

// Releasing a port's engine session goes to the key-exchange engine of that
// name, once; without a name, a session or such an engine nothing happens.
TEST(PortSession, ReleasedThroughTheNamedKeyExchangeEngine)
{
    crypto_engine eng;
    memset(&eng, 0, sizeof eng);
    eng.name = "KX_TEST";
    eng.type = 1;
    int (*fn)(void*) = &destroy_session;
    // Copies the pointer's bytes, which works without a cast whatever function type the field is
    // declared with.
    memcpy(&eng.cipher_trans_destroy_key, &fn, sizeof fn);
    // A single node that is both first and last, which with the count of 1 makes a complete list
    // of one engine.
    cyt_engine_node node{&eng, nullptr, nullptr};
    cyt_external_ciphers saved = zv_external_ciphers;
    zv_external_ciphers.engine_first = zv_external_ciphers.engine_last = &node;
    zv_external_ciphers.engine_count = 1;
    zv_external_ciphers.loaded = 1;

    comm_port p;
    memset(&p, 0, sizeof p);
    int token = 0;
    g_destroyed = 0;
    p.engine_session = &token;
    comm_port_free_psess(&p, "");
    comm_port_free_psess(&p, nullptr);
    comm_port_free_psess(&p, "OTHER");
    // An empty, a null and an unknown name all leave the session on the port, so it can still be
    // released later under the right name.
    EXPECT_EQ(g_destroyed, 0);
    EXPECT_EQ(p.engine_session, &token);

    eng.type = 2; // a login-token engine of that name does not count
    comm_port_free_psess(&p, "KX_TEST");
    EXPECT_EQ(g_destroyed, 0);
    eng.type = 1;

    // Lower case still finds "KX_TEST", so the engine's name is matched without regard to case.
    // The session pointer is cleared along with the release, which keeps the next call from
    // destroying the same handle twice.
    comm_port_free_psess(&p, "kx_test");
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(g_destroyed_handle, &token);
    EXPECT_EQ(p.engine_session, nullptr);
    comm_port_free_psess(&p, "KX_TEST"); // no session left
    EXPECT_EQ(g_destroyed, 1);

    // The list points at eng and node, which are locals, so it must be put back before the
    // function returns. The test uses only EXPECT for that reason: an ASSERT that failed would
    // skip these lines.
    zv_external_ciphers.engine_first = saved.engine_first;
    zv_external_ciphers.engine_last = saved.engine_last;
    zv_external_ciphers.engine_count = saved.engine_count;
    zv_external_ciphers.loaded = saved.loaded;
}

} // namespace

}  // namespace rvi_t_port_connect_test
