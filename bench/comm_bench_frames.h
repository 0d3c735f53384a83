// Frames and timed round trips shared by the transport benchmarks: a frame of mixed text and
// noise, and the loop that sends it on a port and waits for the answer.
#pragma once

#include "bench_check.h"
#include "comm/comm_msg.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace commbench {

// Connects port a to a fresh loopback listener with the port's own connect
// and wraps the accepted end (no delay) in port b; both are marked remote.
inline void loopback_ports(comm_port* a, comm_port* b)
{
    int l = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sin;
    BENCH_CHECK(bind(l, reinterpret_cast<sockaddr*>(&sin), len) == 0 && listen(l, 1) == 0 &&
                getsockname(l, reinterpret_cast<sockaddr*>(&sin), &len) == 0);
    memset(a, 0, sizeof *a);
    comm_port_init(a);
    BENCH_CHECK(comm_server_connect_port(nullptr, a, "127.0.0.1", ntohs(sin.sin_port)) == 1);
    int fd = accept(l, nullptr, nullptr);
    close(l);
    BENCH_CHECK(fd >= 0);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    memset(b, 0, sizeof *b);
    comm_port_init(b);
    zv_vio_setsocket(&b->vio, fd);
    a->vio.is_local = 0;
    b->vio.is_local = 0;
}

// A frame of len bytes (header included) with 4 spare bytes behind it.
inline std::vector<uint8_t> frame(uint32_t len)
{
    std::vector<uint8_t> f(len + 4, 0);
    f[4] = 1;
    uint32_t body = len - 64;
    memcpy(&f[6], &body, 4);
    uint32_t x = 7;
    for (uint32_t i = 64; i < len; ++i) {
        x = x * 1103515245u + 12345u;
        f[i] = (i / 256) % 2 ? (uint8_t)(x >> 24) : (uint8_t)("column text "[i % 12]);
    }
    return f;
}

// Sends the frame on port a and waits for the answer of want bytes, once per iteration; the
// last answer stays in area.
inline void trips(benchmark::State& st, comm_port* a, std::vector<uint8_t>& f, uint32_t len, uint32_t want,
                  std::vector<uint8_t>& area)
{
    for (auto _ : st) {
        BENCH_CHECK(comm_msg_send(nullptr, a, f.data(), len) == 0);
        uint8_t* buf = area.data();
        uint32_t got = 0;
        BENCH_CHECK(comm_msg_recv(nullptr, a, &got, &buf, (uint32_t)area.size()) == 0);
        BENCH_CHECK(got == want && buf == area.data());
    }
}

} // namespace commbench
