// Round trips of messages over reliable UDP on loopback, stop-and-wait and
// windowed (also with 1% of the datagrams lost), beside the same round trips
// over a TCP port: the client sends a
// message, a server end run by the transport receives it and sends it back.
// Messages and bytes are counted both ways; most of a trip waits for the
// other end: wall time.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "bench_check.h"
#include "comm/comm_port.h"
#include "comm/comm_stream.h"
#include "comm/vioudp.h"
#include "mem/mem2_pool.h"

namespace {

int loopback_socket(int type)
{
    int fd = socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    BENCH_CHECK(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0);
    return fd;
}

void connect_sockets(int a, int b)
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    BENCH_CHECK(getsockname(b, reinterpret_cast<sockaddr*>(&sa), &len) == 0);
    BENCH_CHECK(connect(a, reinterpret_cast<sockaddr*>(&sa), len) == 0);
}

std::vector<uint8_t> message(size_t n)
{
    std::vector<uint8_t> m(n);
    for (size_t i = 0; i < n; ++i)
        m[i] = (uint8_t)(i * 13 + 1);
    return m;
}

// Receives a message on a port and returns it; stops on a failed receive.
void udp_echo(comm_port* port)
{
    std::vector<uint8_t> area(1024);
    for (;;) {
        uint8_t* buf = area.data();
        uint32_t len = 0;
        if (!vioudp_msg_recv(nullptr, port, &len, &buf, (uint32_t)area.size()))
            return;
        int32_t ok = vioudp_msg_send(port, buf, len);
        if (buf != area.data())
            mem_free(nullptr, buf);
        if (!ok)
            return;
    }
}

// A datagram relay between the two ends that drops every n-th datagram of
// each direction (0: none).
class LossyRelay {
  public:
    LossyRelay(int to_a, int to_b, int every) : a_(to_a), b_(to_b), every_(every)
    {
        thread_ = std::thread([this] { run(); });
    }
    ~LossyRelay()
    {
        stop_ = true;
        thread_.join();
    }

  private:
    void run()
    {
        uint64_t count[2] = {0, 0};
        uint8_t buf[2048];
        while (!stop_) {
            pollfd p[2] = {{a_, POLLIN, 0}, {b_, POLLIN, 0}};
            if (poll(p, 2, 20) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if (!(p[i].revents & POLLIN))
                    continue;
                ssize_t n = recv(p[i].fd, buf, sizeof buf, 0);
                if (n <= 0)
                    continue;
                if (every_ > 0 && ++count[i] % (uint64_t)every_ == 0)
                    continue;
                ssize_t ignored = send(i == 0 ? b_ : a_, buf, (size_t)n, 0);
                (void)ignored;
            }
        }
    }
    int a_, b_, every_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Two ports of the transport in one mode, their sockets connected to each
// other directly or through a lossy relay, and the server end echoing.
class UdpPair {
  public:
    UdpPair(uint8_t mode, uint8_t win, int drop_every)
    {
        vioudp_init_sys(&csys_, 1);
        vioudp_init_sys(&ssys_, 0);
        int a = loopback_socket(SOCK_DGRAM), b = loopback_socket(SOCK_DGRAM);
        if (drop_every > 0) {
            ra_ = loopback_socket(SOCK_DGRAM);
            rb_ = loopback_socket(SOCK_DGRAM);
            connect_sockets(a, ra_);
            connect_sockets(ra_, a);
            connect_sockets(b, rb_);
            connect_sockets(rb_, b);
            relay_ = std::make_unique<LossyRelay>(ra_, rb_, drop_every);
        } else {
            connect_sockets(a, b);
            connect_sockets(b, a);
        }
        comm_port_init2(&client, VIO_TYPE_UDP, 0);
        comm_port_init2(&server_, VIO_TYPE_UDP, 0);
        zv_vio_setsocket(&client.vio, a);
        zv_vio_setsocket(&server_.vio, b);
        BENCH_CHECK(vioudp_udp_create(nullptr, &client.vio, &csys_, 0, mode, 15, win) == 1);
        BENCH_CHECK(vioudp_udp_create(nullptr, &server_.vio, &ssys_, 0, mode, 15, win) == 1);
        echo_ = std::thread([this] { udp_echo(&server_); });
    }
    ~UdpPair()
    {
        client.vio.ops.close(&client.vio); // the DISCONN ends the echo
        echo_.join();
        relay_.reset();
        server_.vio.ops.close(&server_.vio);
        comm_port_deinit(nullptr, &client);
        comm_port_deinit(nullptr, &server_);
        if (ra_ >= 0)
            close(ra_), close(rb_);
        vioudp_deinit_sys(&csys_);
        vioudp_deinit_sys(&ssys_);
    }
    comm_port client{};

  private:
    vioudp_sys csys_{}, ssys_{};
    comm_port server_{};
    int ra_ = -1, rb_ = -1;
    std::unique_ptr<LossyRelay> relay_;
    std::thread echo_;
};

void udp_round_trips(benchmark::State& state, uint8_t mode, uint8_t win, int drop_every)
{
    UdpPair pair(mode, win, drop_every);
    std::vector<uint8_t> m = message((size_t)state.range(0));
    std::vector<uint8_t> area(1024);
    for (auto _ : state) {
        uint8_t* buf = area.data();
        uint32_t len = 0;
        BENCH_CHECK(vioudp_msg_send(&pair.client, m.data(), (uint32_t)m.size()) == 1);
        BENCH_CHECK(vioudp_msg_recv(nullptr, &pair.client, &len, &buf, (uint32_t)area.size()) == 1);
        BENCH_CHECK(len == m.size() && memcmp(buf, m.data(), len) == 0);
        if (buf != area.data())
            mem_free(nullptr, buf);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * 2);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)m.size() * 2);
}

void BM_UdpStopAndWaitRoundTrip(benchmark::State& state)
{
    udp_round_trips(state, 1, 8, 0);
}

// Windowed mode; the second argument is the window in blocks.
void BM_UdpWindowedRoundTrip(benchmark::State& state)
{
    udp_round_trips(state, 2, (uint8_t)state.range(1), 0);
}

// Windowed mode (window 8) with every hundredth datagram of each direction
// lost: the cost of recovery.
void BM_UdpWindowedRoundTripLoss1Pct(benchmark::State& state)
{
    udp_round_trips(state, 2, 8, 100);
}

// The same trip over TCP ports on both ends.
void BM_TcpPortRoundTrip(benchmark::State& state)
{
    int lsn = loopback_socket(SOCK_STREAM);
    BENCH_CHECK(listen(lsn, 1) == 0);
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    getsockname(lsn, reinterpret_cast<sockaddr*>(&sa), &len);
    comm_port client{}, server{};
    comm_port_init(&client);
    BENCH_CHECK(comm_server_connect_port(nullptr, &client, "127.0.0.1", ntohs(sa.sin_port)) == 1);
    comm_port_init(&server);
    zv_vio_setsocket(&server.vio, accept(lsn, nullptr, nullptr));
    BENCH_CHECK(server.vio.sd > 0);
    server.vio.ops.setnodelay(&server.vio);
    std::thread echo([&] {
        std::vector<uint8_t> area(1024);
        for (;;) {
            uint8_t* buf = area.data();
            uint32_t n = 0;
            if (!comm_inet_msg_recv(nullptr, nullptr, &server, &n, &buf, (uint32_t)area.size(),
                                    COMM_MSG_LEN_OFFSET, COMM_MSG_HEAD_LEN))
                return;
            int32_t ok = comm_inet_msg_send(&server, buf, n);
            if (buf != area.data())
                mem_free(nullptr, buf);
            if (!ok)
                return;
        }
    });
    // a frame of the same size: header with the body length, then the body
    std::vector<uint8_t> m = message((size_t)state.range(0));
    uint32_t body = (uint32_t)m.size() - COMM_MSG_HEAD_LEN;
    memcpy(m.data() + COMM_MSG_LEN_OFFSET, &body, 4);
    std::vector<uint8_t> area(1024);
    for (auto _ : state) {
        uint8_t* buf = area.data();
        uint32_t n = 0;
        BENCH_CHECK(comm_inet_msg_send(&client, m.data(), (uint32_t)m.size()) == 1);
        BENCH_CHECK(comm_inet_msg_recv(nullptr, nullptr, &client, &n, &buf, (uint32_t)area.size(),
                                       COMM_MSG_LEN_OFFSET, COMM_MSG_HEAD_LEN) == 1);
        BENCH_CHECK(n == m.size() && memcmp(buf, m.data(), n) == 0);
        if (buf != area.data())
            mem_free(nullptr, buf);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * 2);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)m.size() * 2);
    comm_server_disconnect_port(&client);
    echo.join();
    comm_server_disconnect_port(&server);
    close(lsn);
}

BENCHMARK(BM_UdpStopAndWaitRoundTrip)->Arg(64)->Arg(4096)->Arg(65536)->Arg(1 << 20)->UseRealTime();
BENCHMARK(BM_UdpWindowedRoundTrip)
    ->Args({64, 8})
    ->Args({4096, 8})
    ->Args({65536, 8})
    ->Args({1 << 20, 8})
    ->Args({65536, 32})
    ->Args({1 << 20, 32})
    ->UseRealTime();
BENCHMARK(BM_UdpWindowedRoundTripLoss1Pct)->Arg(65536)->Arg(1 << 20)->UseRealTime();
BENCHMARK(BM_TcpPortRoundTrip)->Arg(64)->Arg(4096)->Arg(65536)->Arg(1 << 20)->UseRealTime();

} // namespace
