// Helpers of the TCP-detection tests: the detection's settings scaled down for the life of a
// scope (the thread restarted so that it reads DETECT_TIMEOUT again), and ports connected to a
// server on loopback through the transport's own connect code.
#ifndef RVI_TESTS_RVI_TCP_DETECT_UTIL_H
#define RVI_TESTS_RVI_TCP_DETECT_UTIL_H

#include "comm/comm_port.h"
#include "crypto/cyt_lib.h"
#include "os/atomic.h"
#include "rvi/rvi_module.h"
#include "rvi/rvi_tcp_detect.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>
#include <sys/socket.h>

#include <memory>

namespace detecttest {

inline bool have_crypto()
{
    return cyt_lib.handle != nullptr && cyt_lib.load_error == 0;
}

// Port time-out 100 ms, probe age 400 ms, idle wait 50 ms, probe connect 300 ms.
inline const rvi_tcp_detect_times* fast_times()
{
    static const rvi_tcp_detect_times t = {100, 400, 50, 300};
    return &t;
}

// The thread stopped and started again, so that it reads DETECT_TIMEOUT anew.
inline void restart_thread(uint32_t detect_timeout)
{
    rvi_destroy_tcp_detect_thread();
    rvi_mdl_set_detect_timeout(detect_timeout);
    ASSERT_EQ(rvi_create_tcp_detect_thread(), 0);
    ASSERT_EQ(rvi_mdl_get_tcp_detect_info()->creator, static_cast<int32_t>(getpid()));
}

// Detection on with the given settings while the scope lives; afterwards the defaults, a
// DETECT_TIMEOUT of 0 and a thread that passes on its own again.
class Scope {
  public:
    Scope(uint32_t detect_timeout, bool manual, const rvi_tcp_detect_times* times = fast_times())
    {
        old_detect_ = rvi_mdl_get_tcp_detect();
        rvi_mdl_set_tcp_detect(1);
        rvi::tcp_detect::set_times_for_test(times);
        rvi::tcp_detect::set_manual_for_test(manual);
        restart_thread(detect_timeout);
    }
    ~Scope()
    {
        rvi::tcp_detect::set_manual_for_test(false);
        rvi::tcp_detect::set_times_for_test(nullptr);
        restart_thread(0);
        rvi_mdl_set_tcp_detect(old_detect_);
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

  private:
    uint8_t old_detect_ = 1;
};

// A TCP port of its own, connected to 127.0.0.1:port (or left unconnected with the given
// peer text), unregistered and released at the end.
class Port {
  public:
    Port() : p_(std::make_unique<comm_port>())
    {
        memset(p_.get(), 0, sizeof *p_);
        comm_port_init(p_.get());
    }
    ~Port()
    {
        rvi_tcp_detect_drop_port(p_.get());
        comm_server_disconnect_port(p_.get());
        comm_port_deinit(nullptr, p_.get());
    }
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    bool connect(uint16_t port) { return comm_server_connect_port(nullptr, p_.get(), "127.0.0.1", port) == 1; }
    // The peer text a connect would have stored, without a connection.
    void name(const char* host, uint16_t port)
    {
        snprintf(p_->server_name, sizeof p_->server_name, "%s", host);
        p_->port_num = port;
    }
    // The owner's receive timed out n times and registered each time.
    void time_out(int n)
    {
        for (int i = 0; i < n; ++i) {
            p_->err_code = ETIMEDOUT;
            rvi_add_port_tcp_detect(p_.get());
        }
    }
    // True when the port's connection was broken: its socket reads the end at once.
    bool broken() const
    {
        char c;
        return ::recv(static_cast<int>(p_->vio.sd), &c, 1, MSG_DONTWAIT) == 0;
    }
    int32_t reg() const { return p_->detect_reg; }
    int32_t waits() const { return p_->detect_wait; }
    comm_port* get() { return p_.get(); }

  private:
    std::unique_ptr<comm_port> p_;
};

} // namespace detecttest

#endif
