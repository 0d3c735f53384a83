// The channel lock of a connection is shared with processes forked after the connection was
// made.  A holder that dies with it (a process killed in the middle of an exchange) leaves the
// session's byte stream in an unknown state: the next call of the connection takes the lock,
// gives the session up as lost and fails with a record, and nothing waits for ever.  The library
// never lets a child of its own take that lock (a child's calls on what it inherited are refused
// first): the holder here is made with the lock call itself, the one way a process can die
// holding it.

#include "crypto/cyt_lib.h"
#include "peer/peer_client.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "support/child_wait.h"
#include "support/first_code.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace rvi_t_chan_owner_death_peer_test { // own names: the test programs are unity builds

namespace {

using rvi_test::first_code;

TEST(ChanOwnerDeath, TheNextCallFailsWithARecordAndTheSessionIsGivenUp)
{
    if (cyt_lib.handle == nullptr || cyt_lib.load_error != 0)
        GTEST_SKIP() << "libcrypto not loaded: no login";
    peertest::Peer peer(peertest::base_options());
    ASSERT_TRUE(peer.ok());
    const std::string server = "127.0.0.1:" + std::to_string(peer.port());
    rhenv env = nullptr;
    rhcon con = nullptr;
    rhstmt st = nullptr;
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_ENV, nullptr, &env), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, env, &con), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_login(con, server.c_str(), "SYSDBA", "pass word 9"), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con, &st), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_direct(st, "SELECT 1"), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_close_cursor(st), RVSQL_SUCCESS);

    auto* c = static_cast<rvi_con*>(con);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        os_shared_mutex_enter(&c->chan_mutex);
        _exit(0); // dies holding it
    }
    const int status = rvi_test::wait_child(pid, 20);
    ASSERT_TRUE(status >= 0 && WIFEXITED(status));

    EXPECT_EQ(rvi_exec_direct(st, "SELECT 2"), RVSQL_ERROR);
    EXPECT_EQ(first_code(RVSQL_HANDLE_STMT, st), RVI_ERR_NETWORK) << "the broken session's record";
    // The session is gone; the connection logs out and in again.
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_STMT, st), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_logout(con), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_login(con, server.c_str(), "SYSDBA", "pass word 9"), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con, &st), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_exec_direct(st, "SELECT 3"), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_STMT, st), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_logout(con), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_DBC, con), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_ENV, env), RVSQL_SUCCESS);
}

} // namespace

} // namespace rvi_t_chan_owner_death_peer_test
