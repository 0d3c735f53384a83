// Commit, rollback, the transaction end over a connection or an environment, the autocommit
// attribute, kill, logout, liveness and the server probe, against the protocol peer: what
// reaches the wire (the peer's command log) and what it does to the data.

#include "tran_util.h"

#include "rvi/rvi_trace.h"
#include "rvi/rvi_tran.h"
#include "svc_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace rvi_t_tran_test { // own names: the test programs are unity builds

namespace {

using trantest::alloc_stmt;
using trantest::PeerSession;
using trantest::rec_code;

// The peer logs each request by its command number, and these two are what a commit and a rollback
// show up as. The tests compare the whole log with an expected list, so one extra or missing
// request fails them too.
constexpr uint16_t kCommit = 8;
constexpr uint16_t kRollback = 9;

// The attribute's value travels in the pointer argument itself, not behind it: 1 becomes the
// pointer value 1 and 0 a null pointer, so nothing here is ever dereferenced as an address.
int32_t set_autocommit(rvi_con* con, intptr_t v)
{
    return rvi_set_con_attr(con, RVSQL_ATTR_AUTOCOMMIT, reinterpret_cast<rpointer>(v), 0);
}

// One case of ending a transaction: the state to set up, how to end it, and the complete list of
// commands the peer may see for it. An empty list means the end must succeed without a request.
struct WireRow {
    bool autocommit;
    bool leave_work; // an execution with autocommit off before the end
    int completion;  // 0 commit, 1 rollback
    std::vector<uint16_t> sent;
    const char* why;
};

// Each row gets its own peer and connection, so no open work leaks from one case into the next.
// The transaction is then ended twice, first through rvi_end_tran and then through rvi_commit or
// rvi_rollback. For the fifth row the log reads {8} after the first end and is empty after the
// second, because the first left nothing open.
TEST(Transaction, CommitAndRollbackReachTheWireOnlyWithWorkOpen)
{
    const WireRow rows[] = {
        {true, false, 0, {}, "autocommit on: nothing to commit"},
        {true, false, 1, {}, "autocommit on: nothing to roll back"},
        {false, false, 0, {}, "autocommit off but nothing executed"},
        {false, false, 1, {}, "autocommit off but nothing executed"},
        {false, true, 0, {kCommit}, "work open: a commit is sent"},
        {false, true, 1, {kRollback}, "work open: a rollback is sent"},
    };
    for (const WireRow& r : rows) {
        PeerSession p;
        rvi_con* con = p.connect();
        ASSERT_NE(con, nullptr);
        ASSERT_EQ(set_autocommit(con, r.autocommit ? 1 : 0), RVSQL_SUCCESS) << r.why;
        rvi_stmt* s = alloc_stmt(con);
        ASSERT_NE(s, nullptr);
        // The statement is allocated in every row, yet the rows without this execution expect an
        // empty log: allocating alone does not open work, while even a plain select does.
        if (r.leave_work) {
            ASSERT_EQ(msgtest::exec(con, s, "select 1", false), RVI_WARN_SUCCESS);
        }
        // Drops the login, the allocation and the execution from the log, so that what follows
        // holds the requests of the end alone.
        p.clear_log();
        EXPECT_EQ(rvi_end_tran(RVSQL_HANDLE_DBC, con, static_cast<srint2>(r.completion)), RVSQL_SUCCESS)
            << r.why;
        EXPECT_EQ(p.cmds(), r.sent) << r.why;
        p.clear_log();
        EXPECT_EQ(r.completion == 0 ? rvi_commit(con) : rvi_rollback(con), RVSQL_SUCCESS) << r.why;
        EXPECT_TRUE(p.cmds().empty()) << r.why << ": the transaction is clean after the end";
    }
}

// Follows the rows themselves through a rollback, a commit and a switch of autocommit. The table
// is created while autocommit is still on, so the rollback further down undoes the insert and not
// the table.
TEST(Transaction, CommitKeepsAndRollbackUndoesTheRows)
{
    PeerSession p;
    rvi_con* con = p.connect();
    ASSERT_NE(con, nullptr);
    rvi_stmt* s = alloc_stmt(con);
    ASSERT_EQ(msgtest::exec(con, s, "create table t(a int)"), RVI_WARN_SUCCESS);
    ASSERT_EQ(set_autocommit(con, 0), RVSQL_SUCCESS);

    ASSERT_EQ(msgtest::exec(con, s, "insert into t values(1)", false), RVI_WARN_SUCCESS);
    EXPECT_EQ(rvi_rollback(con), RVSQL_SUCCESS);
    EXPECT_EQ(p.query_elsewhere("select count(*) from t"), "0");

    ASSERT_EQ(msgtest::exec(con, s, "insert into t values(2)", false), RVI_WARN_SUCCESS);
    EXPECT_EQ(rvi_commit(con), RVSQL_SUCCESS);
    // A sum of 2, not 3, shows both that the second insert was kept and that the rolled back 1 did
    // not come along with it.
    EXPECT_EQ(p.query_elsewhere("select sum(a) from t"), "2");

    // Turning autocommit on commits what is open first.
    ASSERT_EQ(msgtest::exec(con, s, "insert into t values(3)", false), RVI_WARN_SUCCESS);
    p.clear_log();
    EXPECT_EQ(set_autocommit(con, 1), RVSQL_SUCCESS);
    EXPECT_EQ(p.cmds(), std::vector<uint16_t>{kCommit});
    // 2 from the earlier commit plus the 3 that the switch committed.
    EXPECT_EQ(p.query_elsewhere("select sum(a) from t"), "5");
    int32_t v = -1, len = 0;
    // The attribute reads back as a 4-byte integer with its length reported. Starting from -1 and
    // 0 makes sure both were really written.
    EXPECT_EQ(rvi_get_con_attr(con, RVSQL_ATTR_AUTOCOMMIT, &v, 4, &len), RVSQL_SUCCESS);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(len, 4);
}

// A failed commit fails the call that turns autocommit on, and autocommit stays off: the work
// the refused commit left open is the application's to end, not the next statement's to commit.
TEST(Transaction, FailedCommitWhileTurningAutocommitOnFailsAndLeavesItOff)
{
    rvi::peer::peer_options o = peertest::base_options();
    // Requests 1 and 2 are the startup and the login; 3 the statement, 4 the execution.
    rvi::peer::peer_fault f;
    f.kind = rvi::peer::peer_fault::refuse;
    // Turning autocommit off with nothing open sends no request, so the fifth one is the commit
    // that the switch back to on makes. Any request added before that point moves the fault onto
    // another call, and this number must move with it.
    f.at = 5;
    f.code = -6500;
    o.faults.push_back(f);
    PeerSession p(o);
    rvi_con* con = p.connect();
    ASSERT_NE(con, nullptr);
    ASSERT_EQ(set_autocommit(con, 0), RVSQL_SUCCESS);
    rvi_stmt* s = alloc_stmt(con);
    ASSERT_EQ(msgtest::exec(con, s, "select 1", false), RVI_WARN_SUCCESS);
    EXPECT_EQ(set_autocommit(con, 1), RVSQL_ERROR);
    // The order of the records matters: the server's own code comes first, and the driver's
    // statement about the transaction follows it.
    EXPECT_EQ(rec_code(&con->diag, 1), -6500) << "the server's refusal";
    EXPECT_EQ(rec_code(&con->diag, 2), RVI_ERR_TRANSACTION_UNKNOWN);
    EXPECT_EQ(con->autocommit, 0) << "autocommit stays off";
    EXPECT_EQ(con->tran_clean, 0) << "the work is still open";
}

// Covers values and states in which the attribute may not change. None of the refused calls may
// touch the setting, which is why autocommit is still expected to be 1 after both of them.
TEST(Transaction, AutocommitAttributeRefusals)
{
    PeerSession p;
    rvi_con* con = p.connect();
    ASSERT_NE(con, nullptr);
    EXPECT_EQ(set_autocommit(con, 2), RVSQL_ERROR);
    EXPECT_EQ(rec_code(&con->diag), RVI_ERR_ATTRIBUTE_VALUE);
    // The mark is set by hand instead of starting a branch: the refusal depends on the
    // connection's own field, and here even a valid value, 0, is turned down.
    con->xa_active = 1;
    EXPECT_EQ(set_autocommit(con, 0), RVSQL_ERROR);
    EXPECT_EQ(rec_code(&con->diag), RVI_ERR_XA_AUTOCOMMIT);
    con->xa_active = 0;
    EXPECT_EQ(con->autocommit, 1);
    EXPECT_EQ(rvi_get_con_attr(con, RVSQL_ATTR_AUTOCOMMIT, nullptr, 4, nullptr), RVSQL_ERROR);
    EXPECT_EQ(rec_code(&con->diag), RVI_ERR_DATA_BUFFER);
    EXPECT_EQ(rvi_set_con_attr(nullptr, RVSQL_ATTR_AUTOCOMMIT, nullptr, 0), RVSQL_INVALID_HANDLE);
}

// Autocommit is on and nothing was executed, a state in which a commit outside a branch sends
// nothing. The branch mark alone makes the request go out.
TEST(Transaction, InsideAnXaBranchACommitIsAlwaysSent)
{
    PeerSession p;
    rvi_con* con = p.connect();
    ASSERT_NE(con, nullptr);
    con->xa_active = 1;
    EXPECT_EQ(rvi_commit(con), RVSQL_SUCCESS);
    EXPECT_EQ(p.cmds(), std::vector<uint16_t>{kCommit});
    con->xa_active = 0;
}

// With the attribute at 1, a rollback resets the local cursor state of the connection's
// statements; at 2 it leaves that state as it was. In both modes the statements on the server
// survive, so their ids must not change and they can run again.
TEST(Transaction, RollbackResetOfStatementsFollowsAttribute12410)
{
    for (int32_t mode : {1, 2}) {
        PeerSession p;
        rvi_con* con = p.connect();
        ASSERT_NE(con, nullptr);
        con->attr_12410 = mode;
        ASSERT_EQ(set_autocommit(con, 0), RVSQL_SUCCESS);
        rvi_stmt* a = alloc_stmt(con);
        rvi_stmt* b = alloc_stmt(con);
        ASSERT_EQ(msgtest::exec(con, a, "select 1", false), RVI_WARN_SUCCESS);
        const int32_t id_a = a->svr_id[0], id_b = b->svr_id[0];
        // Both statements get the same state by hand, including b, which never ran. That way the
        // check covers a reset over all statements of the connection and not only the one that
        // took part in the transaction.
        for (rvi_stmt* s : {a, b}) {
            s->cursor_open = 1;
            s->exec_svr = 0;
        }
        p.clear_log();
        EXPECT_EQ(rvi_rollback(con), RVSQL_SUCCESS);
        EXPECT_EQ(p.cmds(), std::vector<uint16_t>{kRollback}) << "no statement is freed on the wire";
        for (rvi_stmt* s : {a, b}) {
            EXPECT_EQ(s->cursor_open, mode == 1 ? 0 : 1) << mode;
            EXPECT_EQ(s->exec_svr, mode == 1 ? -1 : 0) << mode;
            // In mode 2 the rollback keeps the flag set above, so it is taken back here before b
            // is executed again.
            s->cursor_open = 0;
        }
        // The server statements stay: the same ids run again.
        EXPECT_EQ(a->svr_id[0], id_a);
        EXPECT_EQ(b->svr_id[0], id_b);
        peertest::Bytes ans;
        EXPECT_EQ(msgtest::exec(con, b, "select 7", true, &ans), RVI_WARN_SUCCESS);
        EXPECT_EQ(msgtest::first_value(ans), "7") << mode;
    }
}

// Ends the transactions of three connections through their shared environment: first with
// arguments that must be refused, then with one session dead, then with all three usable. The
// phases build on each other, since each relies on the transaction state the one before left.
TEST(Transaction, EndOverAnEnvironment)
{
    PeerSession p;
    rvi_con* cons[3];
    for (rvi_con*& c : cons) {
        c = p.connect();
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(set_autocommit(c, 0), RVSQL_SUCCESS);
        rvi_stmt* s = alloc_stmt(c);
        ASSERT_EQ(msgtest::exec(c, s, "select 1", false), RVI_WARN_SUCCESS);
    }
    auto* env = static_cast<rvi_env*>(cons[0]->env);

    // 5 is neither commit nor rollback. The error lands on the handle that was passed, the
    // environment here and the connection below, and the work stays open: the two commits expected
    // later depend on that.
    EXPECT_EQ(rvi_end_tran(RVSQL_HANDLE_ENV, env, 5), RVSQL_ERROR);
    EXPECT_EQ(rec_code(&env->diag), RVI_ERR_OPERATION);
    EXPECT_EQ(rvi_end_tran(RVSQL_HANDLE_DBC, cons[0], 5), RVSQL_ERROR);
    EXPECT_EQ(rec_code(&cons[0]->diag), RVI_ERR_OPERATION);
    EXPECT_EQ(rvi_end_tran(RVSQL_HANDLE_STMT, env, 0), RVSQL_INVALID_HANDLE);
    // The handle is a live environment passed as a connection. It has to be recognised as the
    // wrong kind and rejected before it is used as one.
    EXPECT_EQ(rvi_end_tran(RVSQL_HANDLE_DBC, env, 0), RVSQL_INVALID_HANDLE) << "mistagged";
    EXPECT_EQ(rvi_end_tran(RVSQL_HANDLE_ENV, nullptr, 0), RVSQL_INVALID_HANDLE);

    // The middle connection has lost its session: the others are still committed, and the
    // environment learns that its transaction state is unknown.
    ASSERT_EQ(rvi_kill_con(cons[1]), RVSQL_SUCCESS);
    // Removes the record of the refused call above, so the count of 1 below belongs to this end
    // alone.
    rvi_diag_clear(&env->diag);
    p.clear_log();
    EXPECT_EQ(rvi_end_tran(RVSQL_HANDLE_ENV, env, 0), RVSQL_ERROR);
    EXPECT_EQ(rec_code(&env->diag), RVI_ERR_TRANSACTION_UNKNOWN);
    EXPECT_EQ(env->diag.count, 1);
    // One commit each from the first and the third connection. The failure in the middle neither
    // stops the loop nor puts a request of its own on the wire.
    EXPECT_EQ(p.cmds(), (std::vector<uint16_t>{kCommit, kCommit}));
    // Each connection is left with the records of its own end: the failure on the one that
    // failed, none on the others (the record of the first's earlier call cleared).
    EXPECT_EQ(rec_code(&cons[1]->diag), RVI_ERR_CONNECTION_NOT_OPENED);
    EXPECT_EQ(cons[1]->diag.count, 1);
    EXPECT_EQ(cons[0]->diag.count, 0);
    EXPECT_EQ(cons[2]->diag.count, 0);

    // All of them fine (the killed one logged out and in again): the last connection's result.
    ASSERT_EQ(rvi_logout(cons[1]), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_ip_info(&cons[1]->svr_lst, "127.0.0.1", p.peer.port(), 5236), RVI_WARN_SUCCESS);
    char err[RVI_SWITCH_ERR_TEXT_LEN + 1];
    ASSERT_EQ(msgtest::hand_switch_server(cons[1], err, &cons[1]->svr_lst.ents[0]), RVI_WARN_SUCCESS);
    rvi_set_con_login(cons[1]);
    rvi_diag_clear(&env->diag);
    p.clear_log();
    // The first and third were committed in the previous phase and the second has a new session
    // without work, so this rollback has nothing to send and still succeeds.
    EXPECT_EQ(rvi_end_tran(RVSQL_HANDLE_ENV, env, 1), RVSQL_SUCCESS);
    EXPECT_EQ(env->diag.count, 0);
    EXPECT_TRUE(p.cmds().empty()) << "both transactions are clean";
}

// With no connection to end, the call reports an error instead of an empty success, and the
// environment can still be freed afterwards.
TEST(Transaction, EndOverAnEnvironmentWithoutConnections)
{
    rhenv env = nullptr;
    ASSERT_EQ(rvi_alloc_env(&env), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_end_tran(RVSQL_HANDLE_ENV, env, 0), RVSQL_ERROR);
    EXPECT_EQ(rec_code(&static_cast<rvi_env*>(env)->diag), RVI_ERR_TRANSACTION_UNKNOWN);
    EXPECT_EQ(rvi_free_env(env), RVSQL_SUCCESS);
}

// Walks a connection through kill, use after the kill, logout, and calls after the logout. A kill
// ends the session but not the login: until the logout the connection cannot be freed, and a
// second kill or logout after it is an error.
TEST(Connection, KillThenCommitFailsAndLogoutSucceeds)
{
    PeerSession p;
    rvi_con* con = p.connect();
    ASSERT_NE(con, nullptr);
    rvi_stmt* s = alloc_stmt(con);
    ASSERT_NE(s, nullptr);
    p.clear_log();
    EXPECT_EQ(rvi_con_is_active(con), 1);
    // The liveness check asks the server instead of trusting local state: it costs exactly one
    // request, number 70.
    EXPECT_EQ(p.cmds(), std::vector<uint16_t>{70});

    p.clear_log();
    EXPECT_EQ(rvi_kill_con(con), RVSQL_SUCCESS);
    EXPECT_EQ(con->logged_in, 1) << "still logged in until the logout";
    EXPECT_EQ(rvi_commit(con), RVSQL_ERROR);
    EXPECT_EQ(rec_code(&con->diag), RVI_ERR_CONNECTION_NOT_OPENED);
    EXPECT_EQ(rvi_rollback(con), RVSQL_ERROR);
    EXPECT_EQ(rvi_con_is_active(con), 0);
    EXPECT_EQ(rvi_free_con(con), RVSQL_ERROR);
    EXPECT_EQ(rec_code(&con->diag), RVI_ERR_CONNECTION_IN_USE);
    EXPECT_EQ(rvi_logout(con), RVSQL_SUCCESS);
    // The log was last cleared before the kill, so this covers the failed commit and rollback, the
    // liveness check and the logout together.
    EXPECT_TRUE(p.cmds().empty()) << "a killed connection sends nothing, not even at logout";
    EXPECT_EQ(rvi_free_stmt(s), RVSQL_INVALID_HANDLE) << "the logout freed it";
    EXPECT_EQ(rvi_kill_con(con), RVSQL_ERROR);
    EXPECT_EQ(rec_code(&con->diag), RVI_ERR_CONNECTION_NOT_OPENED);
    EXPECT_EQ(rvi_logout(con), RVSQL_ERROR);
    EXPECT_EQ(rvi_kill_con(nullptr), RVSQL_INVALID_HANDLE);
    EXPECT_EQ(rvi_con_is_active(nullptr), 0);
}

// Logout has to release everything that hangs on the connection, including a statement the
// application has already freed. Freeing a statement only puts it in the pool and keeps its server
// side, so both ids appear among the frees sent at logout, the live one first.
TEST(Connection, LogoutOverTcpFreesEverythingAndClosesThePort)
{
    PeerSession p;
    rvi_con* con = p.connect();
    ASSERT_NE(con, nullptr);
    rvi_stmt* live = alloc_stmt(con);
    rvi_stmt* pooled = alloc_stmt(con);
    ASSERT_TRUE(live != nullptr && pooled != nullptr);
    // The ids are copied now because the statements are given up before the comparison with what
    // the peer saw freed.
    const int32_t live_id = live->svr_id[0], pooled_id = pooled->svr_id[0];
    ASSERT_EQ(rvi_free_stmt(pooled), RVSQL_SUCCESS);
    rhdesc d = nullptr;
    rhloblctr l = nullptr;
    rhbfile b = nullptr;
    ASSERT_EQ(rvi_alloc_desc(con, &d), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_alloc_lob_locator(live, &l), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_alloc_bfile(con, &b), RVSQL_SUCCESS);
    p.clear_log();

    EXPECT_EQ(rvi_logout(con), RVSQL_SUCCESS);
    EXPECT_EQ(p.cmds(), (std::vector<uint16_t>{4, 4})) << "no CMD_LOGOUT over TCP";
    EXPECT_EQ(p.freed_ids(), (std::vector<int32_t>{live_id, pooled_id}));
    EXPECT_EQ(con->logged_in, 0);
    EXPECT_EQ(con->port_alive, 0);
    // The counts are added up so that one comparison covers all five lists; the sum is zero when
    // each of them is empty.
    EXPECT_EQ(con->stmt_lst.count + con->stmt_pool.count + con->desc_lst.count + con->lob_lst.count +
                  con->bfile_lst.count,
              0u);
    EXPECT_EQ(rvi_free_stmt(live), RVSQL_INVALID_HANDLE);
    EXPECT_EQ(rvi_free_desc(d), RVSQL_INVALID_HANDLE);
    EXPECT_EQ(rvi_free_lob_locator(l), RVSQL_INVALID_HANDLE);
    EXPECT_EQ(rvi_free_bfile(b), RVSQL_INVALID_HANDLE);
    // The peer sees the connection end.
    bool closed = false;
    // The peer notices the closed socket on its own time, so the check polls, at most 500 times 10
    // ms or about five seconds.
    for (int i = 0; i < 500 && !closed; ++i) {
        closed = rvi::peer::peer_get_stats(p.peer.srv()).open == 0;
        if (!closed)
            usleep(10000);
    }
    EXPECT_TRUE(closed);
    EXPECT_EQ(rvi_commit(con), RVSQL_ERROR);
    EXPECT_EQ(rec_code(&con->diag), RVI_ERR_CONNECTION_NOT_OPENED);
    rhstmt h = nullptr;
    EXPECT_EQ(rvi_alloc_stmt(con, &h), RVSQL_ERROR);
    EXPECT_EQ(rec_code(&con->diag), RVI_ERR_CONNECTION_NOT_OPENED);
}

class ServerProbe : public svctest::SvcModule {};

// Probes servers by service name and by address. The dead ports come first in the service "three",
// so a result of 1 shows that the probe goes on past servers that refuse.
TEST_F(ServerProbe, ServiceOfThreeAndPlainAddresses)
{
    peertest::Peer peer(peertest::base_options());
    ASSERT_TRUE(peer.ok());
    const uint16_t dead1 = msgtest::closed_port(), dead2 = msgtest::closed_port();
    const std::string live = std::to_string(peer.port());
    start("three=(127.0.0.1:" + std::to_string(dead1) + ",127.0.0.1:" + std::to_string(dead2) +
          ",127.0.0.1:" + live + ")\n" + "none=(127.0.0.1:" + std::to_string(dead1) +
          ",127.0.0.1:" + std::to_string(dead2) + ")\n");
    // Taken before the first probe, so that the final check counts only the connections the probes
    // made.
    const uint64_t conns = msgtest::peer_connections(peer);
    // The expected result is 1 when a server accepted, 0 when none did, and a negative code when
    // the text itself is refused. In the row with the port in the text, the argument is 1, where
    // success shows that the text's port wins. "h:" plus 126 characters makes exactly 128, the
    // longest text still taken.
    struct Row {
        std::string text;
        uint16_t port;
        int32_t want;
        const char* why;
    } rows[] = {
        {"three", 0, 1, "the third server of the service accepts"},
        {"none", 0, 0, "no server of the service accepts"},
        {"127.0.0.1", peer.port(), 1, "a plain address with the default port"},
        {"127.0.0.1:" + live, 1, 1, "a plain address with its port"},
        {"127.0.0.1", dead1, 0, "nothing listens"},
        {"fe80::1", 1, 0, "a text that does not resolve"},
        {std::string(129, 'h'), 1, RVI_ERR_PARAMETER_VALUE, "a text over 128 bytes is refused"},
        {"h:" + std::string(126, 'x'), 1, 0, "128 bytes is still a text (this one names no port)"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(rvi_server_is_alive(r.text.c_str(), r.port), r.want) << r.why;
    EXPECT_EQ(rvi_server_is_alive(nullptr, 1), RVI_ERR_PARAMETER_VALUE);
    // The peer accepts on its own thread: its count may trail the probes a little.
    for (int i = 0; i < 500 && msgtest::peer_connections(peer) < conns + 3; ++i)
        usleep(10000);
    // The three are the rows that expect 1: the service and the two spellings of the plain
    // address. The wait above only ends early once the count is reached; this equality also
    // catches a connection too many.
    EXPECT_EQ(msgtest::peer_connections(peer), conns + 3) << "one connection per probe that found it";
    EXPECT_EQ(msgtest::peer_requests(peer), 0u) << "a probe never logs in";
}

} // namespace

namespace {

// A file that cannot be opened yields an empty string, so the searches in the log then fail
// instead of passing by accident.
std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The refusal code -70023 does not fit in 16 bits; cut down to them it would read -4487. The trace
// therefore has to print it at full width, and the exact text is compared.
TEST(TransactionTrace, ProbeRecordsKeepTheFullRefusalCode)
{
    const std::string dir = rvi_test::make_temp_dir("trantrace");
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/t.log";
    rvi_trace_init(path.c_str());
    // At 129 characters the text is one over the limit, so the call is refused without a server,
    // yet the trace must still hold all of it along with the port.
    const std::string text(129, 'h');
    EXPECT_EQ(rvi_server_is_alive(text.c_str(), 7), RVI_ERR_PARAMETER_VALUE);
    EXPECT_EQ(rvi_commit(nullptr), RVSQL_INVALID_HANDLE);
    // Tracing is switched off before the file is read, so the two calls above are the last ones it
    // can contain.
    rvi_trace_init(nullptr);
    const std::string log = slurp(path);
    EXPECT_NE(log.find("ENTER rvi_server_is_alive\n"), std::string::npos) << log;
    EXPECT_NE(log.find("EXIT rvi_server_is_alive with return code (-70023)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("(" + text + ")\n"), std::string::npos) << "the server text";
    EXPECT_NE(log.find("urint2\t7\n"), std::string::npos) << "the port";
    EXPECT_NE(log.find("EXIT rvi_commit with return code (-2)\n"), std::string::npos) << log;
    // The error code form of the removal does not throw, so a directory that cannot be deleted
    // does not fail the test.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

} // namespace

}  // namespace rvi_t_tran_test
