// The replaceable allocator of the RDMA receive rings: what a connection asks of it, that its
// blocks carry the data path and go back to it once, wiped, a refusal, and the heap restored.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "comm/comm_rdma.h"
#include "comm/rdma_standin.h"

namespace rvi_t_rdma_ring_alloc_test { // own names: the test programs are unity builds

namespace {

using rdmatest::End;

// Shared record of what the two replacement functions below saw. asked and given pair up by index,
// which rec_free relies on to find a block's length; a refused request adds to asked alone, so a
// record that has seen a refusal no longer pairs up for later blocks.
struct Recorder {
    std::vector<size_t> asked;
    std::vector<void*> given;
    std::vector<void*> returned;
    std::vector<size_t> dirty; // per block returned: its bytes that were not zero
    bool refuse = false;
};
Recorder g_rec;

void* rec_alloc(size_t len)
{
    g_rec.asked.push_back(len);
    if (g_rec.refuse)
        return nullptr;
    void* p = malloc(len);
    g_rec.given.push_back(p);
    return p;
}

void rec_free(void* p)
{
    g_rec.returned.push_back(p);
    // The free function gets no length, so it is looked up through given. A pointer that rec_alloc
    // did not hand out still shows in returned but adds no entry to dirty.
    for (size_t i = 0; i < g_rec.given.size(); ++i) {
        if (g_rec.given[i] != p)
            continue;
        const uint8_t* b = static_cast<const uint8_t*>(p);
        // Counted before free, while the bytes may still be read, and over the whole length asked,
        // alignment slack included.
        g_rec.dirty.push_back((size_t)std::count_if(b, b + g_rec.asked[i], [](uint8_t c) { return c != 0; }));
    }
    free(p);
}

class RdmaRingAlloc : public rdmatest::StandinTest {
  protected:
    void SetUp() override
    {
        g_rec = Recorder{};
        rdmatest::StandinTest::SetUp();
    }
    void TearDown() override
    {
        // The replacement is process-wide, so it is cleared here to keep later tests off the
        // recorder.
        rvi::comm::rdma_set_ring_alloc_for_test(nullptr, nullptr);
        rdmatest::StandinTest::TearDown();
    }
};

TEST_F(RdmaRingAlloc, EachKindAsksForItsSlotsAndTheAlignmentSlackAndGivesTheBlockBackOnce)
{
    struct Row {
        int kind;
        size_t len; // slots x 29,696 bytes, plus 512 to align the ring inside the block
    };
    // 475,648 bytes for the client kind and 15,204,864 for mail. Aligning up to 512 skips at most
    // 511 bytes, so the slack covers any block address.
    const Row rows[] = {{COMM_RDMA_KIND_CLIENT, 16 * 29696 + 512}, {COMM_RDMA_KIND_MAIL, 512 * 29696 + 512}};
    rvi::comm::rdma_set_ring_alloc_for_test(rec_alloc, rec_free);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.kind);
        // A fresh record per row, so that the checks below see this connection's single request
        // and given[0] is its block.
        g_rec = Recorder{};
        c_.reset();
        End e;
        ASSERT_TRUE(rdmatest::open_end(c_, &e, r.kind));
        ASSERT_EQ(std::vector<size_t>{r.len}, g_rec.asked);
        uint8_t* block = static_cast<uint8_t*>(g_rec.given[0]);
        EXPECT_EQ(block, e.res->buf_raw);
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(e.res->buf) % 512);
        EXPECT_GE(e.res->buf, block);
        EXPECT_LE(e.res->buf + e.res->buf_len, block + r.len) << "the aligned ring lies inside the block";
        EXPECT_TRUE(g_rec.returned.empty());
        close_end(&e);
        EXPECT_EQ(std::vector<void*>{block}, g_rec.returned);
    }
}

TEST_F(RdmaRingAlloc, BlocksFromTheReplacementCarryTheDataPath)
{
    rvi::comm::rdma_set_ring_alloc_for_test(rec_alloc, rec_free);
    End a, b;
    pair(&a, &b, COMM_RDMA_KIND_CLIENT);
    // More than one slot holds: after a first block of 29,696 bytes, 10,304 remain.
    std::vector<uint8_t> msg(40000);
    for (size_t i = 0; i < msg.size(); ++i)
        msg[i] = (uint8_t)(i * 37 + 11);
    ASSERT_EQ((int64_t)msg.size(), viordma_send(&a.port.vio, msg.data(), msg.size()));
    std::vector<uint8_t> got;
    std::vector<uint8_t> buf(msg.size());
    // A receive may return part of the message; the assertion inside ends the test on 0 or an
    // error instead of looping for ever.
    while (got.size() < msg.size()) {
        int64_t r = viordma_recv(&b.port.vio, buf.data(), buf.size());
        ASSERT_GT(r, 0);
        got.insert(got.end(), buf.begin(), buf.begin() + r);
    }
    EXPECT_EQ(msg, got);
    // the first block landed in the receiving end's ring, inside the replacement's block
    EXPECT_EQ(0, memcmp(b.res->buf, msg.data(), 29696));
    close_end(&a);
    close_end(&b);
    EXPECT_EQ(2u, g_rec.returned.size());
    EXPECT_EQ((std::vector<size_t>{0, 0}), g_rec.dirty) << "each ring is wiped before it goes back";
}

TEST_F(RdmaRingAlloc, ARefusedRingFailsTheResourcesAndNothingGoesBack)
{
    rvi::comm::rdma_set_ring_alloc_for_test(rec_alloc, rec_free);
    g_rec.refuse = true;
    comm_cm_id* id = nullptr;
    ASSERT_EQ(0, g_rdma_funs.rdma_create_id(nullptr, &id, nullptr, COMM_RDMA_PS_TCP));
    EXPECT_EQ(nullptr, comm_rdma_alloc_conn_res(nullptr, id, COMM_RDMA_KIND_CLIENT));
    // The single request shows that the failure came from the refused ring, not an earlier step,
    // and that it was not retried.
    EXPECT_EQ(1u, g_rec.asked.size());
    EXPECT_TRUE(g_rec.returned.empty()) << "no null block handed to the free function";
    g_rdma_funs.rdma_destroy_id(id);
}

TEST_F(RdmaRingAlloc, ClearingOrHalfSettingItLeavesTheHeap)
{
    struct Row {
        rvi::comm::RdmaRingAllocFn alloc;
        rvi::comm::RdmaRingFreeFn free;
    };
    const Row rows[] = {{nullptr, nullptr}, {rec_alloc, nullptr}, {nullptr, rec_free}};
    for (const Row& r : rows) {
        // A full pair goes in first, so each row has to displace a working replacement rather than
        // start from the heap.
        rvi::comm::rdma_set_ring_alloc_for_test(rec_alloc, rec_free);
        rvi::comm::rdma_set_ring_alloc_for_test(r.alloc, r.free);
        g_rec = Recorder{};
        c_.reset();
        End e;
        ASSERT_TRUE(rdmatest::open_end(c_, &e, COMM_RDMA_KIND_CLIENT));
        close_end(&e);
        // For the row with only rec_alloc this shows that half a pair is not used; for the row
        // with only rec_free, the next check shows that a heap block does not reach it.
        EXPECT_TRUE(g_rec.asked.empty());
        EXPECT_TRUE(g_rec.returned.empty());
    }
}

} // namespace

}  // namespace rvi_t_rdma_ring_alloc_test
