// Fuzzed datagrams from a reliable-UDP peer: each goes through the set-up
// parsers, then all of them, followed by a DISCONN, arrive at a connection
// in a stop-and-wait or windowed receive (the first one optionally as the packet saved
// by the previous send).  The receive must end on the DISCONN or with a
// whole message, never read outside a datagram or write outside the
// message.
//
// Input: a flag byte (bit 0: the first datagram is the saved packet; bit 1:
// the windowed receive, window 4 + bits 2-6 clamped to 32, instead of
// stop-and-wait), then datagrams as a u16 length (little-endian) and that
// many bytes.
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "comm/vioudp.h"
#include "mem/mem2_pool.h"

namespace {

constexpr size_t kMaxDatagrams = 64;
volatile uint8_t g_sink;

struct Pair {
    vioudp_sys sys{};
    comm_port port{};
    int peer = -1;
    bool ok = false;
};

Pair& pair()
{
    static Pair p;
    static bool done = false;
    if (done)
        return p;
    done = true;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_DGRAM, 0, sv) != 0)
        return p;
    int big = 1 << 20;
    setsockopt(sv[0], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    vioudp_init_sys(&p.sys, 1);
    comm_port_init2(&p.port, VIO_TYPE_UDP, 0);
    zv_vio_setsocket(&p.port.vio, sv[0]);
    vioudp_udp_create(nullptr, &p.port.vio, &p.sys, 0, 1, 5, 8);
    p.peer = sv[1];
    p.ok = true;
    return p;
}

void drain(int fd)
{
    uint8_t b[2048];
    while (recv(fd, b, sizeof b, MSG_DONTWAIT) >= 0) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Pair& p = pair();
    if (!p.ok || size < 1)
        return 0;
    const bool first_saved = data[0] & 1;
    std::vector<std::vector<uint8_t>> grams;
    size_t at = 1;
    while (at + 2 <= size && grams.size() < kMaxDatagrams) {
        size_t n = (size_t)data[at] | (size_t)data[at + 1] << 8;
        at += 2;
        if (n > size - at)
            n = size - at;
        grams.emplace_back(data + at, data + at + n);
        at += n;
    }

    for (const auto& g : grams) {
        uint8_t m, i, w;
        vioudp_parse_req_conn(g.data(), (uint32_t)g.size(), &m, &i, &w);
        vioudp_parse_res_conn(g.data(), (uint32_t)g.size(), &m, &i, &w);
        if (!g.empty())
            (void)vioudp_get_msg_type(g[0]);
    }

    vioudp_conn* c = static_cast<vioudp_conn*>(p.port.vio.udp);
    c->seq = 0;
    c->saved_len = 0;
    c->mode = (data[0] & 2) ? 2 : 1;
    uint32_t win = 4u + ((data[0] >> 2) & 31u);
    c->btu_count = (uint8_t)(win > 32 ? 32 : win);
    rtt_init(&c->rtt);
    size_t k = 0;
    if (first_saved && !grams.empty() && !grams[0].empty() && grams[0].size() <= VIOUDP_PKT_MAX) {
        memcpy(c->saved, grams[0].data(), grams[0].size());
        c->saved_len = (int32_t)grams[0].size();
        k = 1;
    }
    for (; k < grams.size(); ++k)
        send(p.peer, grams[k].data(), grams[k].size(), 0);
    uint8_t disconn[16];
    int32_t dn = vioudp_init_disconn(disconn);
    send(p.peer, disconn, (size_t)dn, 0);

    uint8_t area[600];
    uint8_t* buf = area;
    uint32_t len = 0;
    if (vioudp_msg_recv(nullptr, &p.port, &len, &buf, sizeof area) == 1) {
        uint8_t sum = 0; /* every block of the message was written */
        for (uint32_t j = 0; j < len; j += 499)
            sum = (uint8_t)(sum ^ buf[j]);
        g_sink = sum;
    }
    if (buf != area)
        mem_free(nullptr, buf);
    drain(p.port.vio.sd);
    drain(p.peer);
    return 0;
}
