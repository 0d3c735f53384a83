// The length the host's first-message hook answers is checked against the 1,024-byte
// buffer the listener gave it: exactly full is handed on, one byte more is refused and the
// connection disconnected and freed (before, the bytes past the buffer were handed on).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "comm/comm_rdma.h"
#include "comm/comm_rdma_cm.h"
#include "comm/rdma_standin_cm.h"

namespace rvi_t_rdma_first_msg_test { // own names: the test programs are unity builds

namespace {

using namespace std::chrono_literals;
using rdmacmtest::CmTest;
using rdmacmtest::wait_for;

class RdmaFirstMsg : public CmTest {};

TEST_F(RdmaFirstMsg, TheHooksLengthMustFitTheListenersBuffer)
{
    struct Row {
        uint32_t sent;  // bytes the client sends as its first message
        int32_t claim;  // the length the hook answers (0: what it read)
        bool taken;
        const char* why;
    } rows[] = {
        {COMM_RDMA_FIRST_MSG_LEN, 0, true, "a message filling the buffer exactly"},
        {COMM_RDMA_FIRST_MSG_LEN, COMM_RDMA_FIRST_MSG_LEN, true, "the buffer's length answered"},
        {COMM_RDMA_FIRST_MSG_LEN, COMM_RDMA_FIRST_MSG_LEN + 1, false, "one byte past the buffer"},
        {10, 0x7FFFFFFF, false, "a length far past the buffer"},
    };
    uint16_t port = 7170;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        host().reset();
        host().first_claim = r.claim;
        host().install();
        const long ids = c_.count("id_live");
        comm_rdma_listener* l = listen(port, 2);
        ASSERT_NE(nullptr, l);
        comm_port cp;
        int32_t rc = connect(&cp, port, 1000);
        ASSERT_EQ(1, rc);
        std::vector<uint8_t> hello(r.sent);
        for (size_t i = 0; i < hello.size(); ++i)
            hello[i] = (uint8_t)(i * 13 + 1);
        ASSERT_EQ((int64_t)hello.size(), viordma_send(&cp.vio, hello.data(), hello.size()));
        if (r.taken) {
            comm_port* sp = host().wait_port();
            ASSERT_NE(nullptr, sp);
            EXPECT_EQ(hello, host().xmal_msg);
            close_server_port(sp);
        } else {
            EXPECT_TRUE(wait_for([&] { return c_.count("id_live") == ids + 2; }, 10s))
                << "the accepted connection is disconnected and freed: the listener's and the client's are left";
            EXPECT_EQ(nullptr, host().taken_port());
            EXPECT_EQ(-1, host().xmal_type) << "nothing handed on";
            EXPECT_EQ(host().memobj_allocs, host().memobj_frees);
        }
        close_port(&cp);
        stop(l);
        expect_nothing_left();
        ++port;
    }
}

} // namespace

} // namespace rvi_t_rdma_first_msg_test
