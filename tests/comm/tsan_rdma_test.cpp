// A receiver whose ring is full stalls the sender (receiver not ready) until the reader
// frees a slot; the stand-in's paired queue pairs deliver across the two threads.  And the waits
// of a port's call: a read ends with the call's deadline however its frame arrives, and a read,
// or a send stalled by a full ring, ends within a step once the port's break word is set (a
// kill of the owner's connection), where they would otherwise wait for ever.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "comm/comm_msg.h"
#include "comm/comm_rdma.h"
#include "comm/comm_stream.h"
#include "comm/rdma_standin.h"
#include "mem/mem2_pool.h"
#include "support/deadline_thread.h"
#include "util/poll_wait.h"

#include <errno.h>

#include <vector>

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

class RdmaCall : public rdmatest::StandinTest {};

int64_t ms_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
        .count();
}

// A frame whose header comes a byte every 40 ms (each byte a block of its own, each read a wait of
// its own): the framed receive of a call with a 400 ms deadline ends with it, ETIMEDOUT, the frame
// still short; and a read with nothing to come ends the same way.
TEST_F(RdmaCall, AReadEndsWithTheCallsDeadline)
{
    End a, b;
    pair(&a, &b, COMM_RDMA_KIND_CLIENT);
    std::atomic<bool> stop{false};
    rvi_test::DeadlineThread dripper([&] {
        uint8_t header[COMM_MSG_HEAD_LEN] = {0};
        header[COMM_MSG_LEN_OFFSET] = 16;
        for (uint8_t byte : header) {
            for (int i = 0; i < 40 && !stop.load(); ++i)
                std::this_thread::sleep_for(1ms);
            if (stop.load() || viordma_send(&a.port.vio, &byte, 1) != 1)
                return;
        }
    });
    comm_port_set_deadline(&b.port, zv_deadline_in(400));
    std::vector<uint8_t> area(32768);
    uint8_t* buf = area.data();
    uint32_t len = 0;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(comm_inet_msg_recv(nullptr, nullptr, &b.port, &len, &buf, (uint32_t)area.size(),
                                 COMM_MSG_LEN_OFFSET, COMM_MSG_HEAD_LEN),
              0);
    const int64_t took = ms_since(t0);
    EXPECT_EQ(b.port.err_code, ETIMEDOUT);
    EXPECT_GE(took, 390);
    EXPECT_LE(took, 1400);
    EXPECT_GT(b.port.recv_partial, 0u) << "part of the header had come";
    EXPECT_LT(b.port.recv_partial, (uint32_t)COMM_MSG_HEAD_LEN);
    stop = true;
    dripper.join();
    if (buf != area.data())
        mem_free(nullptr, buf);

    comm_port_set_deadline(&a.port, zv_deadline_in(200));
    uint8_t byte = 0;
    const auto t1 = std::chrono::steady_clock::now();
    EXPECT_EQ(viordma_recv(&a.port.vio, &byte, 1), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_LE(ms_since(t1), 1200);
    close_end(&a);
    close_end(&b);
}

// The break word ends a send waiting for room in a full ring, and a read waiting for a block.
TEST_F(RdmaCall, TheBreakWordEndsAStalledSendAndARead)
{
    End a, b;
    pair(&a, &b, COMM_RDMA_KIND_CLIENT);
    uint32_t word = 0;
    comm_port_set_break(&a.port, &word);
    comm_port_set_break(&b.port, &word);
    std::atomic<int> sent{0};
    std::atomic<int64_t> send_rc{1};
    std::atomic<int> send_err{0};
    rvi_test::DeadlineThread sender([&] {
        // Sixteen blocks fill the reader's ring; the seventeenth waits for room.
        for (int i = 0; i < 17; ++i) {
            uint8_t byte = (uint8_t)i;
            const int64_t r = viordma_send(&a.port.vio, &byte, 1);
            if (r != 1) {
                send_rc = r;
                send_err = errno;
                return;
            }
            sent++;
        }
    });
    ASSERT_TRUE(wait_for([&] { return c_.count("sends") == 17; }, 30s)) << "the last send was not posted";
    EXPECT_EQ(sent.load(), 16) << "the last send waits for room";
    const auto t0 = std::chrono::steady_clock::now();
    __atomic_store_n(&word, 1u, __ATOMIC_RELEASE);
    sender.join();
    EXPECT_EQ(send_rc.load(), -1);
    EXPECT_EQ(send_err.load(), ECONNABORTED);
    EXPECT_LE(ms_since(t0), 1000);
    // The blocks that came are read (the abandoned one may land once there is room), until a
    // short deadline; then a read waiting for more ends with the word.
    __atomic_store_n(&word, 0u, __ATOMIC_RELEASE);
    uint8_t buf[32];
    int blocks = 0;
    comm_port_set_deadline(&b.port, zv_deadline_in(300));
    while (viordma_recv(&b.port.vio, buf, sizeof buf) == 1)
        ++blocks;
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_GE(blocks, 16);
    comm_port_set_deadline(&b.port, 0);
    std::atomic<int64_t> read_rc{0};
    std::atomic<int> read_err{0};
    rvi_test::DeadlineThread reader([&] {
        uint8_t byte = 0;
        read_rc = viordma_recv(&b.port.vio, &byte, 1);
        read_err = errno;
    });
    std::this_thread::sleep_for(100ms); // the read waits (it would for ever): not an order the test relies on
    const auto t1 = std::chrono::steady_clock::now();
    __atomic_store_n(&word, 1u, __ATOMIC_RELEASE);
    reader.join();
    EXPECT_EQ(read_rc.load(), -1);
    EXPECT_EQ(read_err.load(), ECONNABORTED);
    EXPECT_LE(ms_since(t1), 1000);
    comm_port_set_break(&a.port, nullptr);
    comm_port_set_break(&b.port, nullptr);
    close_end(&a);
    close_end(&b);
}

} // namespace

}  // namespace rvi_t_tsan_rdma_test
