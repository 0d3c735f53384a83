// The two statement services of read/write separation, against two peers: the simple request
// sent on to the other server (taken, refused, or lost on the way) and the re-prepare of an
// execute request before it is sent again to the primary.

#include "rvi/msg_test_util.h"

#include "stmt/exec.h"
#include "stmt/rvi_resp_prepare.h"

#include <string>
#include <vector>

namespace rvi_t_exec_rw_test { // own names: the test programs are unity builds

namespace {

using peertest::Peer;

constexpr uint16_t kCommit = 8;
constexpr uint16_t kPrepare = 5;

rvi::peer::peer_options refusing_at(int at)
{
    rvi::peer::peer_options o = peertest::base_options();
    rvi::peer::peer_fault f;
    std::string err;
    EXPECT_EQ(rvi::peer::peer_fault_parse("refuse@" + std::to_string(at) + ":-6808", &f, &err), 0) << err;
    o.faults.push_back(f);
    return o;
}

class ExecRw : public ::testing::Test {
  protected:
    void start(const rvi::peer::peer_options& standby_opt)
    {
        standby_ = std::make_unique<Peer>(standby_opt);
        ASSERT_TRUE(primary_.ok());
        ASSERT_TRUE(standby_->ok());
        con_ = cons_.connect({primary_.port()});
        ASSERT_NE(con_, nullptr);
        con_->svr_standby = rvi_alloc_con_svr_info();
        ASSERT_NE(con_->svr_standby, nullptr);
        con_->svr_standby->port = msgtest::hand_port(standby_->port());
        ASSERT_NE(con_->svr_standby->port, nullptr);
        // The mode the standby peer answers in, or its first answer would read as a switch.
        con_->svr_standby->key.svr_mode = 0;
        con_->svr_standby->key.svr_status = 4;
        con_->rw_active = 1;
        rvi::peer::peer_clear_commands(primary_.srv());
        rvi::peer::peer_clear_commands(standby_->srv());
    }
    void TearDown() override
    {
        if (con_ != nullptr)
            con_->rw_active = 0;
    }
    static std::vector<uint16_t> cmds(Peer& p)
    {
        std::vector<uint16_t> out;
        for (const rvi::peer::peer_cmd_rec& r : rvi::peer::peer_get_commands(p.srv()))
            out.push_back(r.cmd);
        return out;
    }
    // A commit built for the primary, as the transaction layer hands it on.
    msgbuf* commit_request()
    {
        msgbuf* b = rvi_alloc_con_msgbuf(con_);
        msgbuf_set_ncmd(b, kCommit);
        msgbuf_set_nlen(b);
        b->target = MSGBUF_TARGET_PRIMARY;
        return b;
    }

    Peer primary_{peertest::base_options()};
    std::unique_ptr<Peer> standby_;
    msgtest::HandCons cons_;
    rvi_con* con_ = nullptr;
};

TEST_F(ExecRw, ASimpleRequestGoesToTheOtherServer)
{
    start(peertest::base_options());
    msgbuf* b = commit_request();
    uint8_t ok = 9;
    EXPECT_EQ(rvi_rw_syn_simple_op(con_, &con_->diag, b, &ok), 0);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(cmds(*standby_), std::vector<uint16_t>{kCommit});
    EXPECT_TRUE(cmds(primary_).empty());
    rvi_release_con_msgbuf(con_, b);
}

TEST_F(ExecRw, ARefusalOfTheOtherServerIsNoFailure)
{
    // Requests 1 and 2 of the standby's connection are its startup and login.
    start(refusing_at(3));
    msgbuf* b = commit_request();
    rvi_con_add_rec(con_, RVI_ERR_NETWORK, nullptr); // an older record goes with the refusal's
    uint8_t ok = 9;
    EXPECT_EQ(rvi_rw_syn_simple_op(con_, &con_->diag, b, &ok), 0);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(con_->diag.count, 0) << "the refusal left no record";
    EXPECT_EQ(cmds(*standby_), std::vector<uint16_t>{kCommit});
    rvi_release_con_msgbuf(con_, b);
}

TEST_F(ExecRw, ALostOtherServerIsAFailureWithItsCode)
{
    start(peertest::base_options());
    rvi_deinit_comm_port(con_, con_->svr_standby);
    msgbuf* b = commit_request();
    uint8_t ok = 9;
    EXPECT_EQ(rvi_rw_syn_simple_op(con_, &con_->diag, b, &ok), RVSQL_ERROR);
    EXPECT_EQ(ok, 0);
    ASSERT_EQ(con_->diag.count, 1);
    EXPECT_EQ(rvi_get_diag_nth_rec(&con_->diag, 1)->code, RVI_ERR_CONNECTION_NOT_OPENED);
    rvi_release_con_msgbuf(con_, b);
}

TEST_F(ExecRw, AnExecuteIsPreparedAgainOnTheServerItIsResentTo)
{
    start(peertest::base_options());
    rvi_stmt* s = msgtest::new_stmt(con_);
    ASSERT_NE(s, nullptr);
    ASSERT_GT(s->svr_id[0], 0);
    ASSERT_EQ(msgtest::exec(con_, s, "CREATE TABLE w(a INTEGER)"), RVI_WARN_SUCCESS);
    strcpy(s->sql_inline, "INSERT INTO w VALUES (1)");
    s->sql = s->sql_inline;
    rvi::peer::peer_clear_commands(primary_.srv());

    // Anything but an execute request is re-sent as it is.
    msgbuf* b = commit_request();
    b->stmt = s;
    EXPECT_EQ(rvi_msg_reprepare_if_necessary(b), RVI_WARN_SUCCESS);
    EXPECT_TRUE(cmds(primary_).empty());

    // An execute request: its statement is prepared on the primary first.
    msgbuf_set_ncmd(b, RVI_CMD_EXECUTE2);
    stmt_init_prepared_flag(s);
    EXPECT_GE(rvi_msg_reprepare_if_necessary(b), 0) << rvi_get_diag_nth_rec(&s->diag, 1)->code;
    std::vector<rvi::peer::peer_cmd_rec> log = rvi::peer::peer_get_commands(primary_.srv());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].cmd, kPrepare);
    EXPECT_EQ(log[0].stmt_id, s->svr_id[0]) << "the primary's statement id";
    EXPECT_EQ(log[0].head[21], 0) << "prepared, not executed";
    EXPECT_EQ(s->prepared[0], 1);
    EXPECT_TRUE(cmds(*standby_).empty());

    // A prepare the server refuses: the statement's first record is the result.
    strcpy(s->sql_inline, "INSERT INTO no_such_table VALUES (1)");
    EXPECT_LT(rvi_msg_reprepare_if_necessary(b), 0);
    EXPECT_GT(s->diag.count, 0);
    rvi_release_con_msgbuf(con_, b);
}

} // namespace

}  // namespace rvi_t_exec_rw_test
