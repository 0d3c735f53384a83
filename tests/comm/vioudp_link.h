// A reliable-UDP link on loopback for the transport's tests: a listening
// half that answers one connect request, a relay between the client and the
// server end that can drop, duplicate or hold back (reorder) chosen
// datagrams, and the server end itself, either a port run by the transport
// (client flag 0) or a raw socket the test drives packet by packet.
//
//   client port --> front (answers the set-up) --relay--> back --> server socket
//
// Every wait here is bounded: set-up waits at most kSetupWaitMs, the relay
// polls in short steps and stops with the link.
#ifndef RVI_TESTS_COMM_VIOUDP_LINK_H
#define RVI_TESTS_COMM_VIOUDP_LINK_H

#include "comm/vioudp.h"
#include "hang_guard.h"
#include "mem/mem2_pool.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace udplink {

using Bytes = std::vector<uint8_t>;

constexpr int kSetupWaitMs = 5000;

enum class Dir { c2s, s2c };
enum class Act { pass, drop, dup, hold };

// Decides the fate of the n-th datagram (from 0) of one direction.
using Filter = std::function<Act(Dir dir, int index, const Bytes& pkt)>;

inline int udp_socket_on_loopback()
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
}

inline sockaddr_in local_addr(int fd)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return a;
}

inline uint16_t local_port(int fd)
{
    return ntohs(local_addr(fd).sin_port);
}

inline void connect_to(int fd, int other)
{
    sockaddr_in a = local_addr(other);
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

// A datagram within ms, or nothing.
inline std::optional<Bytes> recv_within(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0)
        return std::nullopt;
    Bytes b(2048);
    ssize_t n = recv(fd, b.data(), b.size(), 0);
    if (n < 0)
        return std::nullopt;
    b.resize((size_t)n);
    return b;
}

inline Bytes ctl(uint8_t type, uint32_t seq, uint32_t tc)
{
    Bytes b(VIOUDP_CTL_LEN);
    vioudp_init_hdr(b.data(), type, seq, tc);
    return b;
}

inline Bytes data_pkt(uint32_t seq, uint32_t tc, uint32_t total, const Bytes& payload)
{
    Bytes b(VIOUDP_HDR_LEN + payload.size());
    vioudp_hdr_set_type(b.data(), VIOUDP_DATA);
    vioudp_hdr_set_tc(b.data(), tc);
    vioudp_hdr_set_len(b.data(), total);
    vioudp_init_send(b.data(), seq, payload.data(), (uint32_t)payload.size());
    return b;
}

inline Bytes pattern(size_t n, uint8_t salt = 0)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = (uint8_t)(i * 31 + i / 499 + salt);
    return b;
}

// The process-wide records of a client and a server end, without a detect
// thread; they outlive every link made with them.
struct Ends {
    Ends()
    {
        vioudp_init_sys(&client, 1);
        vioudp_init_sys(&server, 0);
    }
    ~Ends()
    {
        vioudp_deinit_sys(&client);
        vioudp_deinit_sys(&server);
    }
    vioudp_sys client{};
    vioudp_sys server{};
};

// One message received on a port (empty on failure, *ok tells).
inline Bytes recv_msg(comm_port* p, int32_t* ok)
{
    uint8_t area[600];
    uint8_t* buf = area;
    uint32_t len = 0;
    *ok = vioudp_msg_recv(nullptr, p, &len, &buf, sizeof area);
    Bytes out;
    if (*ok)
        out.assign(buf, buf + len);
    if (buf != area)
        mem_free(nullptr, buf);
    return out;
}

// The answer the listening half gives; length below 67 sends a cut answer.
struct Answer {
    int32_t result = 0;
    uint8_t mode = 1;
    uint8_t max_idle = 15;
    uint8_t win = 8;
    int length = VIOUDP_RES_LEN;
    bool silent = false; // never answer
};

class Link {
  public:
    // Sets up listener, relay and server socket, and a client port with its
    // connection state (mode, idle, window proposed in the request).
    explicit Link(vioudp_sys* client_sys, uint8_t mode = 1, uint8_t max_idle = 15, uint8_t win = 8)
    {
        lsn_ = udp_socket_on_loopback();
        front_ = udp_socket_on_loopback();
        back_ = udp_socket_on_loopback();
        srv_ = udp_socket_on_loopback();
        connect_to(back_, srv_);
        connect_to(srv_, back_);
        comm_port_init2(&client, VIO_TYPE_UDP, 0);
        vioudp_udp_create(nullptr, &client.vio, client_sys, 0, mode, max_idle, win);
    }

    ~Link()
    {
        stop_.store(true);
        if (relay_.joinable())
            relay_.join();
        // a close of a closed vio does nothing; the type is read under the
        // detect list's mutex, the detect thread may be closing it too
        client.vio.ops.close(&client.vio);
        comm_port_deinit(nullptr, &client);
        if (server_made_) { // the server port owns the server socket
            server.vio.ops.close(&server.vio);
            comm_port_deinit(nullptr, &server);
        } else {
            close(srv_);
        }
        for (int fd : {lsn_, front_, back_})
            close(fd);
    }

    uint16_t listen_port() const { return local_port(lsn_); }

    // Answers one request (in a thread, while the client connects), then
    // starts the relay.  The request the client sent is kept in `request`.
    bool connect(Answer ans = Answer{}, Filter f = nullptr)
    {
        filter_ = std::move(f);
        std::thread lsn([this, ans] { listen_once(ans); });
        int32_t ok = vioudp_connect_server(nullptr, &client, "127.0.0.1", listen_port(), nullptr);
        lsn.join();
        if (ok)
            relay_ = std::thread([this] { relay(); });
        return ok == 1;
    }

    // Makes the server end a port run by the transport with client flag 0.
    void make_server(vioudp_sys* server_sys, uint8_t mode = 1, uint8_t max_idle = 15, uint8_t win = 8)
    {
        comm_port_init2(&server, VIO_TYPE_UDP, 0);
        zv_vio_setsocket(&server.vio, srv_);
        vioudp_udp_create(nullptr, &server.vio, server_sys, 0, mode, max_idle, win);
        server_made_ = true;
    }

    int raw() const { return srv_; }
    void send_raw(const Bytes& b) const { ASSERT_EQ(send(srv_, b.data(), b.size(), 0), (ssize_t)b.size()); }

    // Datagrams the relay saw, per direction (before the filter acted).
    std::vector<Bytes> seen(Dir d)
    {
        std::lock_guard<std::mutex> g(mu_);
        return d == Dir::c2s ? c2s_ : s2c_;
    }
    int count(Dir d, uint8_t type)
    {
        int n = 0;
        for (const Bytes& b : seen(d))
            n += !b.empty() && b[0] == type;
        return n;
    }

    Bytes request;
    comm_port client{};
    comm_port server{};

  private:
    void listen_once(const Answer& ans)
    {
        pollfd p{lsn_, POLLIN, 0};
        if (poll(&p, 1, kSetupWaitMs) <= 0)
            return;
        Bytes req(2048);
        sockaddr_in from{};
        socklen_t flen = sizeof from;
        ssize_t n = recvfrom(lsn_, req.data(), req.size(), 0, reinterpret_cast<sockaddr*>(&from), &flen);
        if (n < 0)
            return;
        req.resize((size_t)n);
        request = req;
        client_addr_ = from;
        if (ans.silent)
            return;
        uint8_t out[VIOUDP_RES_LEN];
        vioudp_build_res_conn(out, sizeof out, ans.mode, ans.max_idle, ans.win, ans.result);
        sendto(front_, out, (size_t)ans.length, 0, reinterpret_cast<sockaddr*>(&from), flen);
    }

    void forward(Dir d, const Bytes& b)
    {
        if (d == Dir::c2s)
            send(back_, b.data(), b.size(), 0);
        else
            sendto(front_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&client_addr_),
                   sizeof client_addr_);
    }

    void relay()
    {
        int index[2] = {0, 0};
        std::optional<Bytes> held[2];
        while (!stop_.load()) {
            pollfd p[2] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}};
            if (poll(p, 2, 20) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if (!(p[i].revents & POLLIN))
                    continue;
                Bytes b(2048);
                ssize_t n = recv(p[i].fd, b.data(), b.size(), 0);
                if (n < 0)
                    continue;
                b.resize((size_t)n);
                Dir d = i == 0 ? Dir::c2s : Dir::s2c;
                {
                    std::lock_guard<std::mutex> g(mu_);
                    (d == Dir::c2s ? c2s_ : s2c_).push_back(b);
                }
                Act a = filter_ ? filter_(d, index[i], b) : Act::pass;
                index[i] += 1;
                if (a == Act::drop)
                    continue;
                if (a == Act::hold && !held[i]) {
                    held[i] = b;
                    continue;
                }
                forward(d, b);
                if (a == Act::dup)
                    forward(d, b);
                if (held[i]) { // the held datagram goes out behind a later one
                    forward(d, *held[i]);
                    held[i].reset();
                }
            }
        }
    }

    int lsn_ = -1, front_ = -1, back_ = -1, srv_ = -1;
    bool server_made_ = false;
    sockaddr_in client_addr_{};
    Filter filter_;
    std::thread relay_;
    std::atomic<bool> stop_{false};
    std::mutex mu_;
    std::vector<Bytes> c2s_, s2c_;
};

} // namespace udplink

#endif
