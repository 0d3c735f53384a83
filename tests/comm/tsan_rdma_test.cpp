// A receiver whose ring is full stalls the sender (receiver not ready) until the reader
// frees a slot; the stand-in's paired queue pairs deliver across the two threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "comm/comm_rdma.h"
#include "comm/rdma_standin.h"
#include "support/deadline_thread.h"

namespace rvi_t_tsan_rdma_test { // own names: the test programs are unity builds

namespace {

using rdmatest::End;
using namespace std::chrono_literals;

class RdmaStall : public rdmatest::StandinTest {};

using rvi_test::wait_for;

TEST_F(RdmaStall, SixteenFullSlotsStallTheSenderUntilOneIsRead)
{
    End a, b;
    pair(&a, &b, COMM_RDMA_KIND_CLIENT);
    std::atomic<int> sent{0};
    std::atomic<bool> failed{false};
    rvi_test::DeadlineThread sender([&] {
        for (int i = 0; i < 17; ++i) {
            uint8_t byte = (uint8_t)i;
            if (viordma_send(&a.port.vio, &byte, 1) != 1) {
                failed = true;
                return;
            }
            sent++;
        }
    });
    // sixteen blocks fill the reader's sixteen slots; the seventeenth is posted and waits
    bool posted = wait_for([&] { return c_.count("sends") == 17; }, 30s);
    EXPECT_TRUE(posted);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(16, sent.load()) << "the seventeenth send has no receive to land in";
    uint8_t buf[8];
    ASSERT_EQ(1, viordma_recv(&b.port.vio, buf, sizeof buf));
    EXPECT_EQ(0, buf[0]);
    bool done = wait_for([&] { return sent.load() == 17 || failed.load(); }, 30s);
    EXPECT_TRUE(done) << "reading one slot lets the waiting block in";
    if (!done)
        g_rdma_funs.rdma_disconnect(b.id); // flushes the waiting send, so the thread ends
    sender.join();
    EXPECT_FALSE(failed.load());
    for (int i = 1; i < 17 && done; ++i) {
        ASSERT_EQ(1, viordma_recv(&b.port.vio, buf, sizeof buf));
        EXPECT_EQ(i, buf[0]) << "blocks are read in the order sent";
    }
    close_end(&a);
    close_end(&b);
}

TEST_F(RdmaStall, AReaderWaitsForBlocksThatArriveLater)
{
    End a, b;
    pair(&a, &b, COMM_RDMA_KIND_CLIENT);
    std::vector<uint8_t> msg(100000);
    for (size_t i = 0; i < msg.size(); ++i)
        msg[i] = (uint8_t)(i * 7);
    std::vector<uint8_t> got;
    std::atomic<bool> reader_done{false};
    rvi_test::DeadlineThread reader([&] {
        std::vector<uint8_t> buf(65536);
        while (got.size() < msg.size()) {
            int64_t r = viordma_recv(&b.port.vio, buf.data(), buf.size());
            if (r <= 0)
                break;
            got.insert(got.end(), buf.begin(), buf.begin() + r);
        }
        reader_done = true;
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ((int64_t)msg.size(), viordma_send(&a.port.vio, msg.data(), msg.size()));
    bool done = wait_for([&] { return c_.count("sends") == 4; }, 30s);
    EXPECT_TRUE(done);
    // a reader still waiting for blocks that never come is freed by flushing its receives
    if (!wait_for([&] { return reader_done.load(); }, 30s))
        g_rdma_funs.rdma_disconnect(b.id);
    reader.join();
    EXPECT_EQ(msg, got);
    close_end(&a);
    close_end(&b);
}

} // namespace

}  // namespace rvi_t_tsan_rdma_test
