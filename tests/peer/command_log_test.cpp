// The command log: every request that arrived whole, in order, with its connection, statement id
// and the answer's return code; a client's requests are told apart from another client's.

#include "peer/peer_client.h"

#include <gtest/gtest.h>

#include <vector>

namespace rvi_t_command_log_test { // own names: the test programs are unity builds

namespace {

using namespace peertest;
using rvi::peer::peer_cmd_rec;
using rvi::peer::peer_options;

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

// The log is a ring of the last log_entries requests: older entries fall off in arrival order and are
// counted; clearing empties it and the count.
TEST(CommandLog, KeepsTheLastRequestsAndCountsWhatFellOff)
{
    peer_options o = base_options();
    o.log_entries = 5;
    Peer p(o);
    ASSERT_TRUE(p.ok());
    Client a;
    ASSERT_TRUE(a.open(p.port()));
    rvi::peer::peer_clear_commands(p.srv());

    auto stmt_ids = [&] {
        std::vector<int32_t> ids;
        for (const peer_cmd_rec& r : rvi::peer::peer_get_commands(p.srv()))
            ids.push_back(r.stmt_id);
        return ids;
    };
    struct Step {
        int32_t upto; // liveness checks sent so far, numbered 1 .. upto by their statement id
        std::vector<int32_t> kept;
        uint64_t dropped;
    } steps[] = {
        {3, {1, 2, 3}, 0},           // not yet full
        {5, {1, 2, 3, 4, 5}, 0},     // exactly full
        {6, {2, 3, 4, 5, 6}, 1},     // the oldest falls off
        {13, {9, 10, 11, 12, 13}, 8} // more than once around the ring
    };
    int32_t sent = 0;
    for (const Step& st : steps) {
        for (; sent < st.upto; ++sent)
            ASSERT_EQ(rc_of(a.call(simple_req(70, sent + 1))), 0);
        EXPECT_EQ(stmt_ids(), st.kept) << "after " << st.upto;
        EXPECT_EQ(rvi::peer::peer_commands_dropped(p.srv()), st.dropped) << "after " << st.upto;
    }
    rvi::peer::peer_clear_commands(p.srv());
    EXPECT_TRUE(stmt_ids().empty());
    EXPECT_EQ(rvi::peer::peer_commands_dropped(p.srv()), 0u);
    ASSERT_EQ(rc_of(a.call(simple_req(70, 99))), 0);
    EXPECT_EQ(stmt_ids(), std::vector<int32_t>{99}) << "the ring starts again from empty";

    // A log of no entries keeps nothing and counts every request.
    o.log_entries = 0;
    Peer none(o);
    ASSERT_TRUE(none.ok());
    Client b;
    ASSERT_TRUE(b.open(none.port()));
    EXPECT_TRUE(rvi::peer::peer_get_commands(none.srv()).empty());
    EXPECT_EQ(rvi::peer::peer_commands_dropped(none.srv()), 2u) << "startup and login";
}

} // namespace

}  // namespace rvi_t_command_log_test
