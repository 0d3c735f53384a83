// Round trips of frames over loopback TCP: the port's framed send and
// receive beside a raw write/read ping-pong of the same bytes.  The peer is
// one echo thread that reads a frame (header, then the announced body) and
// writes it back.  Most of each trip waits for the echo: wall time.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "bench_check.h"
#include "comm/comm_port.h"
#include "comm/comm_stream.h"
#include "mem/mem2_pool.h"

namespace {

// False on end of stream or error, with p possibly part filled. For n = 0 it returns true without
// reading, so a frame with no body passes.
bool read_all(int fd, uint8_t* p, size_t n)
{
    while (n > 0) {
        ssize_t r = read(fd, p, n);
        if (r <= 0)
            return false;
        p += r;
        n -= (size_t)r;
    }
    return true;
}

bool write_all(int fd, const uint8_t* p, size_t n)
{
    while (n > 0) {
        // With MSG_NOSIGNAL a peer that has gone gives an error here instead of a SIGPIPE that
        // would end the process.
        ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
        if (r <= 0)
            return false;
        p += r;
        n -= (size_t)r;
    }
    return true;
}

// A listener on 127.0.0.1 whose one connection echoes whole frames.
class EchoPeer {
  public:
    EchoPeer()
    {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sin;
        // Listening starts before the thread does, so a client may connect as soon as the
        // constructor returns.
        BENCH_CHECK(bind(listener_, reinterpret_cast<sockaddr*>(&sin), len) == 0 && listen(listener_, 1) == 0 &&
                    getsockname(listener_, reinterpret_cast<sockaddr*>(&sin), &len) == 0);
        port_ = ntohs(sin.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~EchoPeer()
    {
        // Waits until run() ends, which takes a client that has connected and then closed its end.
        // The benchmarks therefore close their connection before peer goes out of scope.
        thread_.join();
        close(listener_);
    }
    uint16_t port() const { return port_; }

  private:
    void run()
    {
        int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0)
            return;
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::vector<uint8_t> buf(64);
        // The whole frame is read before any of it is written back. A client that sends all of a 1
        // MiB frame before reading thus can't end up with both sides stuck in send.
        for (;;) {
            if (!read_all(fd, buf.data(), 64))
                break;
            uint32_t body;
            memcpy(&body, buf.data() + COMM_MSG_LEN_OFFSET, 4);
            // resize keeps the 64 header bytes already read, so header and body go back in one
            // piece: a body of 100 makes 164 bytes. The size never drops below 64, which the next
            // header needs.
            buf.resize(64 + (size_t)body);
            if (!read_all(fd, buf.data() + 64, body) || !write_all(fd, buf.data(), buf.size()))
                break;
        }
        close(fd);
    }

    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

// The length field holds the body size without the header, as EchoPeer::run() expects it.
std::vector<uint8_t> make_frame(uint32_t body)
{
    std::vector<uint8_t> f(64 + (size_t)body, 0x5A);
    memset(f.data(), 0, 64);
    memcpy(f.data() + COMM_MSG_LEN_OFFSET, &body, 4);
    return f;
}

void BM_FramedRoundTrip(benchmark::State& state)
{
    EchoPeer peer;
    comm_port port;
    memset(&port, 0, sizeof port);
    comm_port_init(&port);
    BENCH_CHECK(comm_server_connect_port(nullptr, &port, "127.0.0.1", peer.port()) == 1);
    std::vector<uint8_t> f = make_frame((uint32_t)state.range(0));
    std::vector<uint8_t> area(32768);
    for (auto _ : state) {
        uint8_t* buf = area.data();
        uint32_t len = 0;
        BENCH_CHECK(comm_inet_msg_send(&port, f.data(), (uint32_t)f.size()) == 1);
        // Frames of 60064 bytes and of 1 MiB + 64 don't fit the 32768-byte area. They come back in
        // another buffer, which is given back with mem_free below.
        BENCH_CHECK(comm_inet_msg_recv(nullptr, nullptr, &port, &len, &buf, (uint32_t)area.size(),
                                       COMM_MSG_LEN_OFFSET, COMM_MSG_HEAD_LEN) == 1);
        BENCH_CHECK(len == f.size() && memcmp(buf + 64, f.data() + 64, f.size() - 64) == 0);
        if (buf != area.data())
            mem_free(nullptr, buf);
    }
    // Both directions count: a body of 100 is a frame of 164 and 328 bytes per trip.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)f.size() * 2);
    // Must come before peer is destroyed, as its destructor joins a thread that is still reading
    // from this connection.
    comm_server_disconnect_port(&port);
}

void BM_RawPingPong(benchmark::State& state)
{
    EchoPeer peer;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sin.sin_port = htons(peer.port());
    BENCH_CHECK(connect(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) == 0);
    // The raw side needs a real frame too, since the echo thread takes the body length from the
    // header.
    std::vector<uint8_t> f = make_frame((uint32_t)state.range(0));
    std::vector<uint8_t> back(f.size());
    for (auto _ : state)
        BENCH_CHECK(write_all(fd, f.data(), f.size()) && read_all(fd, back.data(), back.size()));
    // Checks the last echo only, so the comparison costs no timed work.
    BENCH_CHECK(back == f);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)f.size() * 2);
    close(fd);
}

BENCHMARK(BM_FramedRoundTrip)->Arg(100)->Arg(4000)->Arg(60000)->Arg(1 << 20)->UseRealTime();
BENCHMARK(BM_RawPingPong)->Arg(100)->Arg(4000)->Arg(60000)->Arg(1 << 20)->UseRealTime();

} // namespace
