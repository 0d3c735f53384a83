// What the local IPC transport shares with the other users of the host, through rvi.h against the
// stand-in listener of tests/comm/ipc_listener.h serving as the protocol peer: no password crosses
// the channel in the clear (a plain login, LOGIN_ENCRYPT=(0), exchanges keys all the same; a
// server that would have it plain is refused with a record); no byte of a request stays in the
// channel once its answer is in; a channel other users could read or write, and a listener made
// by an untrusted user, are refused before anything is written to them; and another user (the
// test run as root forks a process of user nobody) can neither read nor rewrite an accepted
// channel.
#include "ipc_con.h"
#include "rvi/rvi_con.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include <string>

namespace rvi_t_ipc_secrecy_test { // own names: the test programs are unity builds

namespace {

using namespace ipctest;

class IpcSecrecy : public IpcCon {
  protected:
    // LOGIN_ENCRYPT=(0) in zv_svc.conf: the service settings a login takes.
    void plain_login_asked() { static_cast<rvi_con*>(con_)->svc_set.login_encrypt = 0; }
    // Executes a text and reads its first row; the result's code.
    srint2 run(const std::string& sql)
    {
        rhstmt st = nullptr;
        if (rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &st) != RVSQL_SUCCESS)
            return RVSQL_ERROR;
        srint2 rc = rvi_exec_direct(st, sql.c_str());
        ulength rows = 0;
        if (rc == RVSQL_SUCCESS)
            rc = rvi_fetch(st, &rows);
        rvi_free_handle(RVSQL_HANDLE_STMT, st);
        return rc;
    }
};

Behaviour watching_password(FrameServer serve = serve_peer)
{
    Behaviour b = peer_behaviour(serve);
    b.secret = kPassword;
    return b;
}

TEST_F(IpcSecrecy, APlainLoginExchangesKeysAnyway)
{
    START_LISTENER(l, watching_password());
    plain_login_asked();
    ASSERT_EQ(login(), RVSQL_SUCCESS) << con_text();
    EXPECT_GE(l.report().frames.load(), 2) << "the startup and the login";
    EXPECT_EQ(l.report().secret_seen.load(), 0) << "the password crossed the channel in the clear";
}

// The startup answer names a body cipher, which no IPC frame applies: the password would go in
// the clear, so the login is refused before it is written.
TEST_F(IpcSecrecy, ALoginWhosePasswordWouldGoInTheClearIsRefused)
{
    START_LISTENER(l, watching_password(serve_peer_ciphered));
    EXPECT_EQ(login(), RVSQL_ERROR);
    EXPECT_EQ(rvi_test::first_code(RVSQL_HANDLE_DBC, con_), RVI_ERR_CREATE_ENCRYPT_DATA) << con_text();
    EXPECT_EQ(l.report().frames.load(), 1) << "the startup alone";
    EXPECT_EQ(l.report().secret_seen.load(), 0);
}

// A request longer than its answer (a login's, a long text's): once the answer is in, the channel
// holds the answer and zeros behind it, never the rest of the request.
TEST_F(IpcSecrecy, NoByteOfARequestOutlivesItsAnswer)
{
    START_LISTENER(l, peer_behaviour());
    ASSERT_EQ(login(), RVSQL_SUCCESS) << con_text();
    const std::string mark = "request-only bytes ";
    std::string comment;
    while (comment.size() < 4000)
        comment += mark;
    // A comment ahead of the statement: no part of the answer (a column's name) repeats it.
    ASSERT_EQ(run("/* " + comment + " */ SELECT 1"), RVSQL_SUCCESS);
    const int id = seg_id(l.dir(), kSegKey);
    ASSERT_GE(id, 0);
    void* a = shmat(id, nullptr, SHM_RDONLY);
    ASSERT_NE(a, reinterpret_cast<void*>(-1));
    const auto* s = static_cast<const uint8_t*>(a);
    const uint32_t answer = 64 + get_u32(s + 6);
    EXPECT_LT(answer, 64 + comment.size()) << "the answer is shorter than the request";
    EXPECT_FALSE(holds(s, IPC_CHANNEL_SIZE, mark));
    uint32_t left = 0;
    for (uint32_t i = answer; i < IPC_CHANNEL_SIZE; ++i)
        left += s[i] != 0 ? 1 : 0;
    EXPECT_EQ(left, 0u) << "bytes behind the answer";
    shmdt(a);
}

TEST_F(IpcSecrecy, AChannelOpenToOtherUsersIsRefused)
{
    Behaviour b = watching_password();
    b.channel_mode = 0666; // what the transport's own segment call makes
    START_LISTENER(l, b);
    EXPECT_EQ(login(), RVSQL_ERROR);
    EXPECT_EQ(con_text(), "-70028 the IPC channel segment is open to other users (mode 0666)");
    EXPECT_EQ(l.report().requests.load(), 1);
    EXPECT_EQ(l.report().frames.load(), 0) << "nothing was written to it";
}

TEST_F(IpcSecrecy, AListenerOfAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the listener as another user";
    Behaviour b = watching_password();
    b.other_user = true;
    START_LISTENER(l, b);
    EXPECT_EQ(login(), RVSQL_ERROR);
    const rvi_test::ChildIds other = rvi_test::child_ids();
    EXPECT_EQ(con_text(),
              "-70028 the IPC listener segment belongs to user " + std::to_string(other.uid) + " (made by " +
                  std::to_string(other.uid) +
                  "): neither this process's user, the superuser nor the owner of the key directory");
    EXPECT_EQ(l.report().requests.load(), 0) << "no request was written to it";
}

// A process of another user tries the channel of a session that ran a query: it can attach the
// segment neither to read nor to write, nor raise the semaphore the server waits on.
TEST_F(IpcSecrecy, AnotherUserCanNeitherReadNorRewriteTheChannel)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a process as another user";
    START_LISTENER(l, peer_behaviour());
    ASSERT_EQ(login(), RVSQL_SUCCESS) << con_text();
    ASSERT_EQ(run("SELECT 'in the channel'"), RVSQL_SUCCESS);
    const int seg = seg_id(l.dir(), kSegKey);
    const key_t wk = ftok(l.dir().c_str(), kWriteKey);
    const int wsem = wk == -1 ? -1 : semget(wk, 1, 0);
    ASSERT_GE(seg, 0);
    ASSERT_GE(wsem, 0);
    rvi_test::ChildResults r;
    std::string why;
    ASSERT_TRUE(rvi_test::run_unprivileged(
        [seg, wsem](rvi_test::ChildResults& out) {
            void* ro = shmat(seg, nullptr, SHM_RDONLY);
            out.v[0] = ro == reinterpret_cast<void*>(-1) ? errno : 0;
            void* rw = shmat(seg, nullptr, 0);
            out.v[1] = rw == reinterpret_cast<void*>(-1) ? errno : 0;
            struct sembuf op = {0, 1, IPC_NOWAIT};
            out.v[2] = semop(wsem, &op, 1) != 0 ? errno : 0;
        },
        &r, &why))
        << why;
    EXPECT_EQ(r.v[0], EACCES) << "attached to read";
    EXPECT_EQ(r.v[1], EACCES) << "attached to write";
    EXPECT_EQ(r.v[2], EACCES) << "raised the server's semaphore";
    EXPECT_EQ(run("SELECT 'still served'"), RVSQL_SUCCESS);
}

} // namespace

} // namespace rvi_t_ipc_secrecy_test
