// The command log: every request that arrived whole, in order, with its connection, statement id
// and the answer's return code; a client's requests are told apart from another client's.

#include "peer/peer_client.h"

#include <gtest/gtest.h>

#include <vector>

namespace rvi_t_command_log_test { // own names: the test programs are unity builds

namespace {

using namespace peertest;
using rvi::peer::peer_cmd_rec;

TEST(CommandLog, ListsEveryRequestWithItsConnectionStatementAndAnswer)
{
    Peer p(base_options());
    ASSERT_TRUE(p.ok());
    Client a;
    ASSERT_TRUE(a.open(p.port()));
    int32_t s = a.alloc_stmt();
    ASSERT_GT(s, 0);
    Client b;
    ASSERT_TRUE(b.open(p.port()));
    rvi::peer::peer_clear_commands(p.srv());

    a.call(simple_req(8));       // commit
    b.call(simple_req(70));      // liveness, from the second connection
    a.call(simple_req(4, s));    // statement free
    a.call(simple_req(4, 9999)); // free of an unknown statement: refused
    std::vector<peer_cmd_rec> log = rvi::peer::peer_get_commands(p.srv());
    ASSERT_EQ(log.size(), 4u);
    struct Want {
        uint64_t conn;
        uint16_t cmd;
        int32_t stmt;
        bool refused;
    } want[] = {{1, 8, -1, false}, {2, 70, -1, false}, {1, 4, s, false}, {1, 4, 9999, true}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(log[i].conn, want[i].conn) << i;
        EXPECT_EQ(log[i].cmd, want[i].cmd) << i;
        EXPECT_EQ(log[i].stmt_id, want[i].stmt) << i;
        EXPECT_EQ(log[i].rc < 0, want[i].refused) << i << " rc " << log[i].rc;
    }

    rvi::peer::peer_clear_commands(p.srv());
    EXPECT_TRUE(rvi::peer::peer_get_commands(p.srv()).empty());
}

} // namespace

}  // namespace rvi_t_command_log_test
