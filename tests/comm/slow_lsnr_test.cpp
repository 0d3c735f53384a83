#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "comm/comm_lsnr.h"
#include "hang_guard.h"

namespace rvi_t_slow_lsnr_test { // own names: the test programs are unity builds

namespace {

// Another process holds the port: the listener tries again six times, 2 s
// apart, and then fails with -2129.
TEST(ListenerSlow, HeldPortRetriesThenFails)
{
    int holder = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    socklen_t l = sizeof a;
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(holder, 1), 0);
    ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr*>(&a), &l), 0);

    int32_t s4 = -1, s6 = -1;
    socklen_t l4 = 0, l6 = 0;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(comm_create_lsnr_sockets_low("127.0.0.1", ntohs(a.sin_port), &s4, &s6, &l4, &l6, SOCK_STREAM),
              COMM_LSNR_ERR);
    auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(s4, -1);
    EXPECT_EQ(s6, -1);
    // six waits of 2 s: a structural count, not a speed
    EXPECT_GE(waited, std::chrono::milliseconds(COMM_LSNR_RETRIES * COMM_LSNR_RETRY_WAIT_MS));
    close(holder);
}

} // namespace

}  // namespace rvi_t_slow_lsnr_test
