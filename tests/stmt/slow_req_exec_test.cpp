// The real cut of a parameter batch: rows of 30,002 bytes each (one 30,000-byte text cell) are
// sent in a first part as soon as the message passes 526,385,151 bytes, and the rest starts
// again with the execute head and the description.  Needs about 600 MB of memory.

#include "stmt/rvi_req_stmt.h"

#include "stmt_req_util.h"

#include <string>
#include <vector>

namespace rvi_t_slow_req_exec_test { // own names: the test programs are unity builds

namespace {

using namespace stmtreq;

struct Part {
    uint32_t total;
    int64_t rows;
    Bytes start; // head and description
};
std::vector<Part> g_parts;

int32_t record_part(rvi_stmt*, msgbuf* b)
{
    Bytes head(b->first_data, b->first_data + MSG_HEAD_SIZE + 13);
    g_parts.push_back(Part{b->total, peertest::g64(head, 24), head});
    return 0;
}

class SlowReqExec : public StmtFixture {};

TEST_F(SlowReqExec, BatchIsCutOncePastTheFrameMargin)
{
    rvi_stmt* s = new_stmt();
    constexpr int64_t kRows = 17600;
    std::string value(30000, 'v');
    std::vector<int64_t> ind(kRows, 30000);
    declare(s, 1, 2, 30000);
    // Element size 0: every row reads the same value.
    bind(s, 1, RVSQL_C_CHAR, value.data(), 0, ind.data());
    s->apd.array_size = kRows;
    g_parts.clear();
    rvi::req_stmt_detail::set_part_sender(record_part);
    int32_t rc = rvi_req_exec(s, buf_, 0);
    rvi::req_stmt_detail::set_part_sender(nullptr);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(rvi_req_exec_final(s, buf_), 0);
    ASSERT_EQ(g_parts.size(), 1u);
    // 77 bytes of head and description, then 17,545 rows: the first count past the margin.
    EXPECT_EQ(g_parts[0].rows, 17545);
    EXPECT_EQ(g_parts[0].total, 77u + 17545u * 30002u);
    EXPECT_GT(g_parts[0].total, MSGBUF_NEARLY_MAX);
    EXPECT_LE(g_parts[0].total - 30002u, MSGBUF_NEARLY_MAX);
    Bytes second(buf_->first_data, buf_->first_data + MSG_HEAD_SIZE + 13);
    EXPECT_EQ(peertest::g64(second, 24), kRows - 17545);
    EXPECT_EQ(buf_->total, 77u + (kRows - 17545) * 30002u);
    EXPECT_EQ(Bytes(second.begin() + 64, second.end()), hex("00 02000000 30750000 00000000"));
    EXPECT_EQ(Bytes(g_parts[0].start.begin() + 64, g_parts[0].start.end()),
              hex("00 02000000 30750000 00000000"));
}

} // namespace

}  // namespace rvi_t_slow_req_exec_test
