// The peer's session ids and the cancel call: the id ends the startup answer when asked for, a
// cancel names a session by it, a session between requests ignores a cancel (its next statement
// runs), and an unknown id is refused.

#include "peer/peer_client.h"

#include <string>

namespace rvi_t_cancel_test { // own names: the test programs are unity builds

namespace {

using peertest::Bytes;
using peertest::Client;
using peertest::Peer;

constexpr int32_t kNoSession = -6816;

rvi::peer::peer_options with_ids()
{
    rvi::peer::peer_options o = peertest::base_options();
    o.session_ids = true;
    return o;
}

// The session id at the end of a startup answer (no body cipher, so nothing follows it).
int64_t session_id(const Bytes& startup)
{
    return startup.size() >= 72 ? peertest::g64(startup, startup.size() - 8) : -1;
}

TEST(PeerCancel, SessionIdsAreDistinctAndOnlySentWhenAskedFor)
{
    Peer plain(peertest::base_options());
    Client c0;
    ASSERT_TRUE(c0.connect_tcp(plain.port()));
    Bytes a0 = c0.startup();
    Peer peer(with_ids());
    Client c1, c2;
    ASSERT_TRUE(c1.connect_tcp(peer.port()));
    ASSERT_TRUE(c2.connect_tcp(peer.port()));
    Bytes a1 = c1.startup(), a2 = c2.startup();
    EXPECT_EQ(a1.size(), a0.size() + 8);
    EXPECT_GT(session_id(a1), 0);
    EXPECT_GT(session_id(a2), 0);
    EXPECT_NE(session_id(a1), session_id(a2));
}

TEST(PeerCancel, AnIdleSessionIgnoresTheCancelAndAnUnknownIdIsRefused)
{
    Peer peer(with_ids());
    Client victim, other;
    ASSERT_TRUE(victim.connect_tcp(peer.port()));
    int64_t id = session_id(victim.startup());
    ASSERT_EQ(peertest::rc_of(victim.login("SYSDBA", "pass word 9")), 0);
    ASSERT_TRUE(other.open(peer.port()));
    int32_t vs = victim.alloc_stmt();
    int32_t os = other.alloc_stmt();

    Bytes a = other.exec(os, "SP_CANCEL_SESSION_OPERATION(" + std::to_string(id) + ")");
    EXPECT_EQ(peertest::rc_of(a), 0);
    EXPECT_EQ(peertest::rc_of(victim.exec(vs, "CREATE TABLE t(a INTEGER)")), 0)
        << "a late cancel stops nothing";

    a = other.exec(os, "sp_cancel_session_operation(987654);");
    EXPECT_EQ(peertest::rc_of(a), kNoSession);
    a = other.exec(os, "SP_CANCEL_SESSION_OPERATION(x)");
    EXPECT_NE(peertest::rc_of(a), 0) << "not a cancel call: SQLite refuses the text";
}

} // namespace

}  // namespace rvi_t_cancel_test
