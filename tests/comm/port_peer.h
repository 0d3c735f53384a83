// A scripted loopback peer for the port and stream tests: a listening socket
// on 127.0.0.1 and a thread that accepts one connection and plays a script
// of steps (send bytes, pause, read bytes, close), then waits for the other
// end to close.  Plus builders of frames and of connected ports.
#ifndef RVI_TESTS_COMM_PORT_PEER_H
#define RVI_TESTS_COMM_PORT_PEER_H

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "comm/comm_port.h"
#include "hang_guard.h"

namespace porttest {

using Bytes = std::string;

struct Step {
    enum Kind { send, pause, read, close, hold } kind;
    Bytes data;        // send
    int ms = 0;        // pause; hold: its deadline
    size_t n = 0;      // read
    bool flag = false; // send: raise `sent` afterwards
};

inline Step send(Bytes b, bool mark = false)
{
    return Step{Step::send, std::move(b), 0, 0, mark};
}
inline Step pause(int ms)
{
    return Step{Step::pause, {}, ms, 0, false};
}
// Reads nothing until the test ends the peer, or the deadline passes.
inline Step hold(int deadline_ms = 30000)
{
    return Step{Step::hold, {}, deadline_ms, 0, false};
}
inline Step read(size_t n)
{
    return Step{Step::read, {}, 0, n, false};
}
inline Step close_conn()
{
    return Step{Step::close, {}, 0, 0, false};
}

class ScriptedPeer {
  public:
    explicit ScriptedPeer(std::vector<Step> script) : script_(std::move(script))
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sin;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&sin), len) != 0 || listen(listener_, 4) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&sin), &len) != 0) {
            ADD_FAILURE() << "peer: cannot listen";
            return;
        }
        port_ = ntohs(sin.sin_port);
        thread_ = std::thread([this] { run(); });
    }

    ~ScriptedPeer()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (listener_ >= 0)
            ::close(listener_);
    }

    uint16_t port() const { return port_; }
    bool sent() const { return sent_.load(); }
    // Ends the peer (the script must be done) and returns every byte it read.
    Bytes finish()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        return got_;
    }
    // Waits for the script to end; fails the test after 30 s instead of hanging.
    bool wait_done()
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done_.load()) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "peer: script still running after 30 s";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

  private:
    void run()
    {
        pollfd p{listener_, POLLIN, 0};
        while (!stop_ && poll(&p, 1, 20) == 0) {
        }
        if (stop_) {
            done_ = true;
            return;
        }
        int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0) {
            done_ = true;
            return;
        }
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // A send or read step that the port never answers gives up after 30 s,
        // so that the peer's thread always ends and can be joined.
        timeval limit{30, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        bool open = true;
        for (const Step& s : script_) {
            if (!open)
                break;
            switch (s.kind) {
            case Step::send: {
                size_t off = 0;
                while (off < s.data.size()) {
                    ssize_t r = ::send(fd, s.data.data() + off, s.data.size() - off, MSG_NOSIGNAL);
                    if (r <= 0)
                        break;
                    off += (size_t)r;
                }
                if (s.flag)
                    sent_ = true;
                break;
            }
            case Step::pause:
                std::this_thread::sleep_for(std::chrono::milliseconds(s.ms));
                break;
            case Step::hold: {
                auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(s.ms);
                while (!stop_ && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                break;
            }
            case Step::read: {
                std::vector<char> buf(65536);
                size_t want = s.n;
                while (want > 0) {
                    ssize_t r = ::read(fd, buf.data(), want < buf.size() ? want : buf.size());
                    if (r <= 0)
                        break;
                    got_.append(buf.data(), (size_t)r);
                    want -= (size_t)r;
                }
                break;
            }
            case Step::close:
                ::close(fd);
                open = false;
                break;
            }
        }
        done_ = true;
        if (open) { // keep reading until the other end closes or the test ends
            pollfd q{fd, POLLIN, 0};
            char buf[4096];
            while (!stop_) {
                if (poll(&q, 1, 20) <= 0)
                    continue;
                ssize_t r = ::read(fd, buf, sizeof buf);
                if (r <= 0)
                    break;
                got_.append(buf, (size_t)r);
            }
            ::close(fd);
        }
    }

    std::vector<Step> script_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::atomic<bool> sent_{false};
    Bytes got_;
};

// A frame: 64-byte header with the command at 4 and the body length at 6
// (both little-endian), a recognisable header pattern, then the body.
inline Bytes frame(uint32_t body_len, uint16_t cmd = 1, char fill = 'b')
{
    Bytes f(64 + (size_t)body_len, fill);
    for (int i = 0; i < 64; ++i)
        f[i] = (char)(0xA0 + i);
    f[4] = (char)(cmd & 0xFF);
    f[5] = (char)(cmd >> 8);
    for (int i = 0; i < 4; ++i)
        f[6 + i] = (char)((body_len >> (8 * i)) & 0xFF);
    for (uint32_t i = 0; i < body_len; ++i)
        f[64 + i] = (char)(fill + (i % 7));
    return f;
}

// A header alone that announces a body length.
inline Bytes header(uint32_t body_len, uint16_t cmd = 1)
{
    return frame(0, cmd).substr(0, 6) +
           Bytes{(char)(body_len & 0xFF), (char)((body_len >> 8) & 0xFF), (char)((body_len >> 16) & 0xFF),
                 (char)(body_len >> 24)} +
           frame(0, cmd).substr(10);
}

// Length-prefixed message: u32 total length (itself included), then fill.
inline Bytes ecs_msg(uint32_t total, char fill = 'e')
{
    Bytes m(total < 4 ? 4 : total, fill);
    for (int i = 0; i < 4; ++i)
        m[i] = (char)((total >> (8 * i)) & 0xFF);
    return m;
}

// Waits until at least n bytes are waiting on the port's socket.
inline bool wait_pending(const comm_port& port, int n)
{
    for (int i = 0; i < 5000; ++i) {
        int avail = 0;
        if (ioctl((int)port.vio.sd, FIONREAD, &avail) == 0 && avail >= n)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Fixture helper: a TCP port connected to the peer through the port's own
// connect code.
inline bool connect_port(comm_port& port, uint16_t peer_port)
{
    memset(&port, 0, sizeof port);
    comm_port_init(&port);
    return comm_server_connect_port(nullptr, &port, "127.0.0.1", peer_port) == 1;
}

// Fixture: a port connected to a scripted peer by start(); the tear-down disconnects and
// releases the port, then lets the peer finish.
class PortPeerTest : public testing::Test {
  protected:
    void start(std::vector<Step> script)
    {
        peer_ = std::make_unique<ScriptedPeer>(std::move(script));
        ASSERT_TRUE(connect_port(port_, peer_->port()));
    }
    void TearDown() override
    {
        comm_server_disconnect_port(&port_);
        comm_port_deinit(nullptr, &port_);
        if (peer_)
            peer_->finish();
    }
    std::unique_ptr<ScriptedPeer> peer_;
    comm_port port_{};
};

} // namespace porttest

#endif
