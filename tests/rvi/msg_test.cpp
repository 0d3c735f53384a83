// The message exchange against the protocol peer, on connections logged in by hand: refusals that
// never reach the network, the statement id on every road, the transaction-clean flag, the
// frame-layer codes, a session lost with and without AUTO_RECONNECT, the commit after lost work,
// the walk over the server list, SWITCH notices with listed, unlisted and missing targets, and the
// caller-built direct exchange.
#include "msg_test_util.h"

#include "peer/peer_wire.h"
#include "rvi/rvi_switch.h"

#include <gtest/gtest.h>

#include <functional>

namespace rvi_t_msg_test { // own names: the test programs are unity builds

namespace {

using msgtest::Bytes;
using msgtest::HandCons;
using msgtest::record;
using peertest::Peer;
using peertest::rc_of;
using rvi::peer::peer_fault;
using rvi::peer::peer_options;

peer_options with_fault(peer_fault::kind_t kind, uint32_t at, const std::string& target = "")
{
    peer_options o = peertest::base_options();
    peer_fault f;
    f.kind = kind;
    f.at = at;
    f.target = target;
    o.faults.push_back(f);
    return o;
}

std::string target_of(uint16_t port)
{
    return "127.0.0.1:" + std::to_string(port);
}

// Creates a table on a peer through a client of its own.
void make_table(uint16_t port, const std::string& name)
{
    peertest::Client c;
    ASSERT_TRUE(c.open(port));
    int32_t s = c.alloc_stmt();
    ASSERT_EQ(rc_of(c.exec(s, "create table " + name + "(a)")), 0);
}

// A server with a fault script, a healthy second one, and a connection to both logged in by hand
// to the first.  Members go in reverse: the connection before the servers.
struct TwoServers {
    TwoServers(const peer_options& first, int32_t auto_reconnect, int32_t ep_selection)
        : a(first), b(peertest::base_options())
    {
        EXPECT_TRUE(a.ok() && b.ok());
        if (a.ok() && b.ok())
            con = h.connect({a.port(), b.port()}, auto_reconnect, 1, ep_selection);
    }
    Peer a;
    Peer b;
    HandCons h;
    rvi_con* con = nullptr;
};

int32_t first_record_code(rvi_con* con, std::string* text = nullptr)
{
    rvi_diag_rec* r = rvi_get_diag_nth_rec(&con->diag, 1);
    if (r == nullptr || con->diag.count < 1)
        return 0;
    if (text != nullptr)
        *text = r->text;
    return r->code;
}

TEST(MsgExchange, RefusalsNeverReachTheNetwork)
{
    struct Row {
        const char* why;
        std::function<int32_t(rvi_con*, rvi_stmt*)> call;
        int32_t want;
    };
    const Row rows[] = {
        {"a buffer of an earlier session generation",
         [](rvi_con* con, rvi_stmt*) {
             msgbuf* b = rvi_alloc_con_msgbuf(con);
             msgbuf_set_ncmd(b, RVI_CMD_COMMIT);
             msgbuf_set_nlen(b);
             b->stamp = con->login_seq;
             rvi_set_con_login(con); // a switch happened since the buffer was first sent
             int32_t rc = rvi_msg(con, b);
             rvi_release_con_msgbuf(con, b);
             return rc;
         },
         RVI_ERR_SWITCHED},
        {"a port that is not alive",
         [](rvi_con* con, rvi_stmt*) {
             rvi_set_port_alive_false(con);
             return msgtest::simple(con, RVI_CMD_COMMIT);
         },
         RVI_ERR_CONNECTION_NOT_OPENED},
        {"a statement left invalid by a switch",
         [](rvi_con* con, rvi_stmt* s) {
             s->valid = 0;
             return msgtest::exec(con, s, "select 1");
         },
         RVI_ERR_STATEMENT_INVALID},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        Peer a(peertest::base_options());
        ASSERT_TRUE(a.ok());
        HandCons h;
        rvi_con* con = h.connect({a.port()});
        ASSERT_NE(con, nullptr);
        rvi_stmt* s = msgtest::new_stmt(con);
        uint64_t before = msgtest::peer_requests(a);
        EXPECT_EQ(r.call(con, s), r.want);
        EXPECT_EQ(msgtest::peer_requests(a), before) << "nothing was sent";
    }
}

TEST(MsgExchange, EveryRoadNamesTheStatementOfItsTarget)
{
    Peer a(peertest::base_options());
    ASSERT_TRUE(a.ok());
    HandCons h;
    rvi_con* con = h.connect({a.port()});
    ASSERT_NE(con, nullptr);
    ASSERT_GE(msgtest::alloc_id(con, nullptr), 1); // the statement below gets a later id
    rvi_stmt* s = msgtest::new_stmt(con);
    ASSERT_EQ(s->svr_id[0], 2);

    Bytes ans;
    uint32_t sent = 0;
    EXPECT_EQ(msgtest::exec(con, s, "select 1", true, &ans, &sent), RVI_WARN_SUCCESS);
    EXPECT_EQ(sent, 2u);
    EXPECT_EQ(rc_of(ans), 0) << "the peer knows statement 2";

    EXPECT_EQ(msgtest::simple(con, RVI_CMD_COMMIT, &ans, &sent), RVI_WARN_SUCCESS);
    EXPECT_EQ(sent, 0xFFFFFFFFu) << "no statement: -1";

    // The road without failover stamps it too, over whatever the buffer held before.
    msgbuf* b = rvi_alloc_con_msgbuf(con);
    msgbuf_set_stmt(b, s);
    msgbuf_set_ncmd(b, 17); // close the statement's cursor
    msgbuf_set_nlen(b);
    memset(b->first_data, 0x55, 4);
    EXPECT_EQ(rvi_msg_without_switch(con, b, 0), RVI_WARN_SUCCESS);
    EXPECT_EQ(peertest::g32(Bytes(b->first_data, b->first_data + 4), 0), 2u);
    EXPECT_EQ(peertest::g32(Bytes(b->recv, b->recv + b->recv_len), 10), 0u);
    rvi_release_con_msgbuf(con, b);
}

// The tag each exchange publishes for a cancel (rvi_con.inflight) comes from a counter that
// wraps: exchanges across its top and across the tag's own range answer as any other, and none
// is left in flight.
TEST(MsgExchange, ExchangesAcrossTheCountersTopAnswerAndLeaveNothingInFlight)
{
    Peer a(peertest::base_options());
    ASSERT_TRUE(a.ok());
    HandCons h;
    rvi_con* con = h.connect({a.port()});
    ASSERT_NE(con, nullptr);
    rvi_stmt* s = msgtest::new_stmt(con);
    for (int32_t start : {0x1FFFFFFD, 0x3FFFFFFD, 0x7FFFFFFD, -3}) {
        SCOPED_TRACE(start);
        con->exchange_no = start;
        for (int i = 0; i < 5; ++i) {
            Bytes ans;
            EXPECT_EQ(msgtest::exec(con, s, "select 1", true, &ans), RVI_WARN_SUCCESS);
            EXPECT_EQ(rc_of(ans), 0);
            EXPECT_EQ(con->inflight, 0);
        }
    }
}

TEST(MsgExchange, TransactionCleanFlagFollowsWorkWithAutocommitOff)
{
    Peer a(peertest::base_options());
    ASSERT_TRUE(a.ok());
    HandCons h;
    rvi_con* on = h.connect({a.port()});
    rvi_con* off = h.connect({a.port()});
    ASSERT_TRUE(on != nullptr && off != nullptr);
    off->autocommit = 0;
    rvi_stmt* s1 = msgtest::new_stmt(on);
    rvi_stmt* s2 = msgtest::new_stmt(off);
    EXPECT_EQ(off->tran_clean, 1) << "a statement allocation leaves no work";
    EXPECT_EQ(msgtest::exec(on, s1, "select 1"), RVI_WARN_SUCCESS);
    EXPECT_EQ(msgtest::exec(off, s2, "select 1", false), RVI_WARN_SUCCESS);
    EXPECT_EQ(on->tran_clean, 1) << "autocommit on";
    EXPECT_EQ(off->tran_clean, 0) << "autocommit off: an execute leaves the session with work";
}

TEST(MsgExchange, FrameLayerCodesBecomeInterfaceCodes)
{
    struct Row {
        int32_t frame;
        int32_t want;
        const char* why;
    };
    const Row rows[] = {
        {0, RVI_WARN_SUCCESS, "success"},
        {-6007, RVI_ERR_NETWORK, "transport"},
        {-6009, RVI_ERR_COMPRESS, "compression"},
        {-6148, RVI_ERR_ENCRYPT, "encryption"},
        {-6008, RVI_ERR_DECOMPRESS, "decompression"},
        {-6153, RVI_ERR_DECRYPT, "decryption"},
        {-1, RVI_ERR_CRC, "check byte or CRC"},
        {-7039, RVI_ERR_NETWORK, "a failure this layer does not know is a failure"},
        {-2, RVI_ERR_NETWORK, "so is any other negative code"},
        {1, RVI_ERR_NETWORK, "and a positive one: nothing unknown maps to success"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(rvi_comm_code(r.frame), r.want) << r.why;
}

TEST(MsgExchange, LostSessionWithoutReconnectDisconnects)
{
    Peer a(with_fault(peer_fault::close_conn, 4));
    ASSERT_TRUE(a.ok());
    HandCons h;
    rvi_con* con = h.connect({a.port()}, 0);
    ASSERT_NE(con, nullptr);
    rvi_stmt* s = msgtest::new_stmt(con); // request 3
    EXPECT_EQ(msgtest::exec(con, s, "select 1"), RVI_ERR_NETWORK);
    EXPECT_EQ(con->port_alive, 0);
    EXPECT_EQ(con->svr->port, nullptr) << "the session's port is released";
    EXPECT_EQ(s->valid, 0);
    EXPECT_TRUE(record().attempts.empty()) << "no walk";
    EXPECT_EQ(msgtest::simple(con, RVI_CMD_COMMIT), RVI_ERR_CONNECTION_NOT_OPENED);
}

TEST(MsgExchange, SilentServerEndsAtThePortsDeadline)
{
    Peer a(with_fault(peer_fault::silent, 4));
    ASSERT_TRUE(a.ok());
    HandCons h;
    rvi_con* con = h.connect({a.port()}, 0);
    ASSERT_NE(con, nullptr);
    // The session's receive deadline, as a login sets it: a server that stops answering makes
    // the exchange fail, never hang.
    timeval tv{0, 300 * 1000};
    ASSERT_EQ(setsockopt(static_cast<int>(con->svr->port->vio.sd), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv),
              0);
    con->svr->port->vio.recv_limit = 300;
    rvi_stmt* s = msgtest::new_stmt(con);
    EXPECT_EQ(msgtest::exec(con, s, "select 1"), RVI_ERR_NETWORK);
    EXPECT_EQ(con->port_alive, 0);
}

TEST(MsgExchange, LostSessionWithReconnectWalksToAWorkingServer)
{
    TwoServers t(with_fault(peer_fault::close_conn, 4), 1, 2);
    rvi_con* con = t.con;
    ASSERT_NE(con, nullptr);
    rvi_stmt* s = msgtest::new_stmt(con);
    int64_t seq = con->login_seq;
    // Sent and never answered, with autocommit on: its outcome is unknown, not to be issued
    // again on the session the walk found.
    EXPECT_EQ(msgtest::exec(con, s, "select 1"), RVI_ERR_TRANSACTION_UNKNOWN);
    EXPECT_EQ(record().attempts, std::vector<uint16_t>{t.b.port()});
    EXPECT_GT(con->login_seq, seq) << "a new generation";
    EXPECT_EQ(con->port_alive, 1);
    EXPECT_EQ(con->switching, 0);
    EXPECT_EQ(msgtest::exec(con, s, "select 1"), RVI_ERR_STATEMENT_INVALID) << "not rebuilt after a walk";
    rvi_stmt* s2 = msgtest::new_stmt(con);
    Bytes ans;
    ASSERT_EQ(msgtest::exec(con, s2, "select 7", true, &ans), RVI_WARN_SUCCESS);
    EXPECT_EQ(msgtest::first_value(ans), "7");
    EXPECT_EQ(msgtest::peer_connections(t.b), 1u);
}

TEST(MsgExchange, WalkWithoutAnyServerDisconnects)
{
    auto a = std::make_unique<Peer>(peertest::base_options());
    ASSERT_TRUE(a->ok());
    uint16_t pa = a->port();
    HandCons h;
    rvi_con* con = h.connect({pa}, 1);
    ASSERT_NE(con, nullptr);
    a.reset(); // the server goes away with the session
    EXPECT_EQ(msgtest::simple(con, RVI_CMD_COMMIT), RVI_ERR_SWITCH_FAILED);
    EXPECT_EQ(record().attempts, std::vector<uint16_t>{pa});
    EXPECT_EQ(con->port_alive, 0);
    EXPECT_EQ(con->svr->port, nullptr);
    EXPECT_EQ(msgtest::simple(con, RVI_CMD_COMMIT), RVI_ERR_CONNECTION_NOT_OPENED);
}

// The walk after a lost session goes over the list in ring order from EP_SELECTION's server,
// but for the server the session was lost on (the first here), which each pass tries last.
TEST(MsgExchange, WalkOverThreeServersTwiceSleepsOnce)
{
    struct Row {
        int64_t times;
        int32_t ep;
        std::vector<int> pass; // the order of one pass: 0 the lost server, 1 and 2 the others
        size_t passes;
        size_t sleeps;
        const char* why;
    };
    const Row rows[] = {
        {2, 1, {1, 2, 0}, 2, 1, "two passes over three servers: a pause after the first pass only"},
        {1, 1, {1, 2, 0}, 1, 0, "one pass: no pause; the start, the lost server, is tried last"},
        {1, 2, {1, 2, 0}, 1, 0, "from the second server: the lost one is last in the ring already"},
        {1, 3, {2, 1, 0}, 1, 0, "from the third server: the lost one moves behind the second"},
        {0, 1, {}, 0, 0, "SWITCH_TIMES 0: no attempt at all"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        auto a = std::make_unique<Peer>(peertest::base_options());
        ASSERT_TRUE(a->ok());
        uint16_t pa = a->port(), px = msgtest::closed_port(), py = msgtest::closed_port();
        const uint16_t ports[] = {pa, px, py};
        HandCons h;
        rvi_con* con = h.connect({pa, px, py}, 1, r.times, r.ep);
        ASSERT_NE(con, nullptr);
        con->svc_set.switch_intv = 250;
        a.reset();
        EXPECT_EQ(msgtest::simple(con, RVI_CMD_COMMIT), RVI_ERR_SWITCH_FAILED);
        std::vector<uint16_t> want;
        for (size_t k = 0; k < r.passes; ++k)
            for (int i : r.pass)
                want.push_back(ports[i]);
        EXPECT_EQ(record().attempts, want);
        EXPECT_EQ(record().sleeps, std::vector<uint32_t>(r.sleeps, 250u));
        EXPECT_EQ(con->port_alive, 0);
    }
}

// The application's end of the transaction (rvi_commit, rvi_rollback): a header-only request
// marked as such through rvi_msg.
int32_t app_end(rvi_con* con, uint16_t cmd)
{
    msgbuf* b = rvi_alloc_con_msgbuf(con);
    msgbuf_set_ncmd(b, cmd);
    msgbuf_set_nlen(b);
    b->tran_role = MSGBUF_TRAN_ROLE_END;
    const int32_t rc = rvi_msg(con, b);
    rvi_release_con_msgbuf(con, b);
    return rc;
}

TEST(MsgExchange, CommitAfterLostWorkReportsTransactionStateUnknown)
{
    TwoServers t(with_fault(peer_fault::close_conn, 5), 1, 2);
    rvi_con* con = t.con;
    ASSERT_NE(con, nullptr);
    con->autocommit = 0;
    rvi_stmt* s = msgtest::new_stmt(con);                                           // 3
    ASSERT_EQ(msgtest::exec(con, s, "create table t(a)", false), RVI_WARN_SUCCESS); // 4: work
    EXPECT_EQ(con->tran_clean, 0);
    // 5: sent, and the session closed before its answer: lost, its outcome unknown.
    EXPECT_EQ(msgtest::exec(con, s, "insert into t values(1)", false), RVI_ERR_TRANSACTION_UNKNOWN);
    EXPECT_EQ(con->tran_clean, 0) << "a commit must reach the exchange, not report success unsent";
    EXPECT_EQ(con->tran_lost, 1);
    EXPECT_EQ(con->tran_unknown, 1);

    // Work on the new session is refused unsent, and so is a commit that is not the
    // application's end (the fast loader's): neither ends the mark.
    rvi_stmt* s2 = msgtest::new_stmt(con);
    EXPECT_EQ(msgtest::exec(con, s2, "create table u(a)", false), RVI_ERR_TRANSACTION_UNKNOWN);
    EXPECT_EQ(msgtest::simple(con, RVI_CMD_COMMIT), RVI_ERR_TRANSACTION_UNKNOWN);
    EXPECT_EQ(con->tran_lost, 1);
    // The application's commit is rolled back instead and ends it.
    EXPECT_EQ(app_end(con, RVI_CMD_COMMIT), RVI_ERR_TRANSACTION_UNKNOWN);
    EXPECT_EQ(con->tran_lost, 0);
    EXPECT_EQ(con->tran_unknown, 0);
    EXPECT_EQ(con->tran_clean, 1);
    Bytes ans;
    ASSERT_EQ(msgtest::exec(con, s2, "select count(*) from sqlite_master where name = 'u'", true, &ans),
              RVI_WARN_SUCCESS);
    EXPECT_EQ(msgtest::first_value(ans), "0") << "nothing of the transaction was committed";
    EXPECT_EQ(app_end(con, RVI_CMD_COMMIT), RVI_WARN_SUCCESS) << "the next commit is a commit";
}

TEST(MsgExchange, RollbackAfterLostWorkClearsTheMark)
{
    TwoServers t(with_fault(peer_fault::close_conn, 5), 1, 2);
    rvi_con* con = t.con;
    ASSERT_NE(con, nullptr);
    con->autocommit = 0;
    rvi_stmt* s = msgtest::new_stmt(con);
    ASSERT_EQ(msgtest::exec(con, s, "create table t(a)", false), RVI_WARN_SUCCESS);
    // Sent, its answer never came: whatever the text, it may have committed some of the work.
    ASSERT_EQ(msgtest::exec(con, s, "select 1", false), RVI_ERR_TRANSACTION_UNKNOWN);
    ASSERT_EQ(con->tran_lost, 1);
    EXPECT_EQ(msgtest::simple(con, RVI_CMD_ROLLBACK), RVI_ERR_TRANSACTION_UNKNOWN) << "not the application's";
    EXPECT_EQ(con->tran_lost, 1);
    EXPECT_EQ(app_end(con, RVI_CMD_ROLLBACK), RVI_WARN_SUCCESS);
    EXPECT_EQ(con->tran_lost, 0);
}

// The cursor-name request of a statement with a name of its own, as the statement requests will
// build it: name, NUL, i32 flag.  The malformed twin leaves the NUL out, which the peer refuses.
int32_t cur_name_request(msgbuf* b, rvi_stmt* s, const char* name, int32_t len, int32_t flag, bool nul)
{
    msgbuf_reset(b);
    msgbuf_set_stmt(b, s);
    msgbuf_set_ncmd(b, 27);
    msgbuf_write(b, name, static_cast<uint32_t>(len));
    if (nul)
        msgbuf_write_1byte(b, 0);
    msgbuf_write_4bytes(b, static_cast<uint32_t>(flag));
    return msgbuf_set_nlen(b);
}

int32_t set_cur_name_by_hand(msgbuf* b, rvi_stmt* s, const char* name, int32_t len, int32_t flag)
{
    return cur_name_request(b, s, name, len, flag, true);
}

int32_t set_cur_name_without_nul(msgbuf* b, rvi_stmt* s, const char* name, int32_t len, int32_t flag)
{
    return cur_name_request(b, s, name, len, flag, false);
}

TEST(MsgExchange, NoticeWithListedTargetMovesTheNextRequest)
{
    Peer b(peertest::base_options());
    ASSERT_TRUE(b.ok());
    make_table(b.port(), "tb");
    Peer a(with_fault(peer_fault::notice, 4, target_of(b.port())));
    ASSERT_TRUE(a.ok());
    HandCons h;
    h.table().req_set_cur_name = set_cur_name_by_hand;
    rvi_con* con = h.connect({a.port(), b.port()});
    ASSERT_NE(con, nullptr);
    ASSERT_EQ(msgtest::alloc_id(con, nullptr), 1); // 3
    rvi_stmt* s = msgtest::new_stmt(con);          // 4: its answer carries the notice
    ASSERT_EQ(s->svr_id[0], 2);
    EXPECT_EQ(con->switch_notice, 1) << "recorded, not yet acted on";
    EXPECT_TRUE(record().attempts.empty());
    int64_t seq = con->login_seq;

    Bytes ans;
    uint32_t sent = 0;
    ASSERT_EQ(msgtest::exec(con, s, "select count(*) from tb", true, &ans, &sent), RVI_WARN_SUCCESS);
    EXPECT_EQ(rc_of(ans), 0) << "the table exists only on the target";
    EXPECT_EQ(msgtest::first_value(ans), "0");
    EXPECT_EQ(record().attempts, std::vector<uint16_t>{b.port()});
    EXPECT_EQ(s->svr_id[0], 1) << "rebuilt on the new session";
    EXPECT_EQ(sent, 1u) << "the request names the rebuilt statement";
    EXPECT_STREQ(s->cur_name, "ZV7CUR2") << "the default cursor name it had stays the statement's";
    EXPECT_GT(con->login_seq, seq) << "a new generation";
    EXPECT_EQ(con->port_alive, 1);
    EXPECT_EQ(con->switch_notice, 0);
    EXPECT_EQ(con->redirect_busy, 0);
    EXPECT_EQ(msgtest::exec(con, s, "select count(*) from tb"), RVI_WARN_SUCCESS) << "the session stays";
}

TEST(MsgExchange, NoticeWithUnlistedTargetIsRefused)
{
    Peer b(peertest::base_options());
    ASSERT_TRUE(b.ok());
    struct Row {
        std::function<std::string(uint16_t a)> target;
        const char* why;
    };
    const Row rows[] = {
        {[&](uint16_t) { return target_of(b.port()); }, "a server the user did not name"},
        {[](uint16_t pa) { return "localhost:" + std::to_string(pa); }, "the host not as configured"},
        {[](uint16_t pa) { return "127.0.0.1:" + std::to_string(pa == 65535 ? 1 : pa + 1); }, "another port"},
        {[](uint16_t) { return std::string("127.0.0.1"); }, "no port"},
        {[](uint16_t) { return std::string("127.0.0.1:99999"); }, "a port out of range"},
    };
    for (const Row& r : rows) {
        // The peer's port is known only once it listens: start it, learn the port, and start
        // the one with the fault on the port it had.
        uint16_t pa = 0;
        {
            Peer probe(peertest::base_options());
            ASSERT_TRUE(probe.ok());
            pa = probe.port();
        }
        std::string target = r.target(pa);
        SCOPED_TRACE(std::string(r.why) + ": " + target);
        peer_options o = with_fault(peer_fault::notice, 4, target);
        o.port = pa;
        Peer a(o);
        ASSERT_TRUE(a.ok());
        HandCons h;
        rvi_con* con = h.connect({a.port()});
        ASSERT_NE(con, nullptr);
        rvi_stmt* s = msgtest::new_stmt(con);                                     // 3
        ASSERT_EQ(msgtest::exec(con, s, "create table ta(a)"), RVI_WARN_SUCCESS); // 4: notice
        ASSERT_EQ(con->switch_notice, 1);
        Bytes ans;
        EXPECT_EQ(msgtest::exec(con, s, "select count(*) from ta", true, &ans), RVI_WARN_SUCCESS);
        EXPECT_EQ(msgtest::first_value(ans), "0") << "the request stays with the current server";
        EXPECT_TRUE(record().attempts.empty()) << "no connection to the named host";
        EXPECT_EQ(msgtest::peer_connections(b), 0u);
        std::string text;
        EXPECT_EQ(first_record_code(con, &text), RVI_ERR_SWITCH_FAILED);
        EXPECT_NE(text.find(target), std::string::npos) << text;
        EXPECT_EQ(con->switch_notice, 0);
        EXPECT_EQ(con->port_alive, 1);
    }
}

TEST(MsgExchange, NoticeWithoutTargetOnOneServerDisconnects)
{
    Peer a(with_fault(peer_fault::notice, 4));
    ASSERT_TRUE(a.ok());
    HandCons h;
    rvi_con* con = h.connect({a.port()}, 1);
    ASSERT_NE(con, nullptr);
    rvi_stmt* s = msgtest::new_stmt(con);
    ASSERT_EQ(msgtest::exec(con, s, "select 1"), RVI_WARN_SUCCESS);
    ASSERT_EQ(con->switch_notice, 1);
    EXPECT_EQ(msgtest::exec(con, s, "select 1"), RVI_ERR_NETWORK);
    EXPECT_EQ(con->svr->port, nullptr);
    EXPECT_EQ(con->redirect_busy, 0);
    EXPECT_TRUE(record().attempts.empty());
}

TEST(MsgExchange, NoticeWithoutTargetWalksTheListAndRebuilds)
{
    TwoServers t(with_fault(peer_fault::notice, 4), 0, 2);
    rvi_con* con = t.con;
    ASSERT_NE(con, nullptr);
    rvi_stmt* s = msgtest::new_stmt(con);
    ASSERT_EQ(msgtest::exec(con, s, "create table ta(a)"), RVI_WARN_SUCCESS);
    Bytes ans;
    EXPECT_EQ(msgtest::exec(con, s, "select count(*) from ta", true, &ans), RVI_WARN_SUCCESS);
    EXPECT_EQ(record().attempts, std::vector<uint16_t>{t.b.port()});
    EXPECT_EQ(rc_of(ans), rvi::peer::err_syntax)
        << "the request went to the other server, which has no such table: "
        << (ans.size() > 64 ? peertest::error_text(ans) : "");
    EXPECT_EQ(s->valid, 1);
    EXPECT_EQ(con->port_alive, 1);
}

// A statement with a cursor name of its own is rebuilt on the new server with that name: when
// the server takes it the statement stays usable, when it refuses it the statement is invalid.
TEST(MsgExchange, CursorNameIsRebuiltOrTheStatementInvalid)
{
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "accepted");
        Peer b(peertest::base_options());
        ASSERT_TRUE(b.ok());
        Peer a(with_fault(peer_fault::notice, 4, target_of(b.port())));
        ASSERT_TRUE(a.ok());
        HandCons h;
        h.table().req_set_cur_name = refused ? set_cur_name_without_nul : set_cur_name_by_hand;
        rvi_con* con = h.connect({a.port(), b.port()});
        ASSERT_NE(con, nullptr);
        rvi_stmt* named = msgtest::new_stmt(con); // 3
        snprintf(named->cur_name, sizeof named->cur_name, "%s", "MY_CURSOR");
        rvi_stmt* plain = msgtest::new_stmt(con);                           // 4: notice
        EXPECT_EQ(msgtest::exec(con, plain, "select 1"), RVI_WARN_SUCCESS); // redirect, then sent
        EXPECT_EQ(plain->valid, 1);
        EXPECT_EQ(named->valid, refused ? 0 : 1);
        EXPECT_EQ(msgtest::exec(con, named, "select 1"),
                  refused ? RVI_ERR_STATEMENT_INVALID : RVI_WARN_SUCCESS);
    }
}

TEST(MsgExchange, DirectExchangeKeepsTheTrailerOffTheCallersBytes)
{
    peer_options o = peertest::base_options();
    o.crc_mode = 1; // every frame carries a 4-byte CRC trailer
    Peer a(o);
    ASSERT_TRUE(a.ok());
    HandCons h;
    rvi_con* con = h.connect({a.port()});
    ASSERT_NE(con, nullptr);
    ASSERT_EQ(con->svr->port->crc_mode, COMM_CRC_MODE_TRAILER);
    // Exactly the frame, nothing behind it: a trailer written in place would overrun it.
    std::unique_ptr<uint8_t[]> frame(new uint8_t[64]());
    frame[0] = frame[1] = frame[2] = frame[3] = 0xFF;
    frame[4] = RVI_CMD_COMMIT;
    std::vector<uint8_t> area(MSGBUF_RECV_CAP);
    uint8_t* recv = area.data();
    uint32_t len = static_cast<uint32_t>(area.size());
    ASSERT_EQ(rvi_msg_direct(con, frame.get(), 64, &recv, &len), RVI_WARN_SUCCESS);
    EXPECT_EQ(recv, area.data());
    ASSERT_EQ(len, 64u);
    EXPECT_EQ(peertest::g32(Bytes(recv, recv + len), 10), 0u);
    EXPECT_EQ(peertest::g16(Bytes(recv, recv + len), 4), RVI_CMD_COMMIT);

    rvi_set_port_alive_false(con);
    len = static_cast<uint32_t>(area.size());
    EXPECT_EQ(rvi_msg_direct(con, frame.get(), 64, &recv, &len), RVI_ERR_CONNECTION_NOT_OPENED);
}

TEST(MsgExchange, ReturnCodesOfNetworkErrors)
{
    EXPECT_TRUE(rvi_retcode_is_net_error(RVI_ERR_NETWORK));
    EXPECT_TRUE(rvi_retcode_is_net_error(RVI_ERR_SWITCHED));
    EXPECT_TRUE(rvi_retcode_is_net_error(RVI_ERR_SWITCH_FAILED));
    EXPECT_FALSE(rvi_retcode_is_net_error(RVI_ERR_CONNECTION_NOT_OPENED));
    EXPECT_FALSE(rvi_retcode_is_net_error(RVI_ERR_CRC));
    EXPECT_TRUE(rvi_rw_sqlcode_need_switch(-2007));
    EXPECT_FALSE(rvi_rw_sqlcode_need_switch(RVI_RETCODE_NO_MORE_ROWS)) << "the end of a result is no error";
    EXPECT_FALSE(rvi_rw_sqlcode_need_switch(0));
    EXPECT_FALSE(rvi_rw_sqlcode_need_switch(100));
}

} // namespace

} // namespace rvi_t_msg_test
