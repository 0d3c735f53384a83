// More results, the row count and cursor names against the protocol peer: the canned
// procedure's results one after another (then RVSQL_NO_DATA, or RVSQL_PARAM_DATA_AVAILABLE with
// output values waiting), the row count of DML, DDL and a forward-only query as it moves, and
// the cursor name's rules and its way to the server.

#include "exec_fixture.h"

#include "rvi/msg_test_util.h"
#include "stmt/stmt.h"

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

namespace rvi_t_results_peer_test { // own names: the test programs are unity builds

namespace {

// Command codes as the peer logs them: the tests compare the log with 27 for a cursor name being
// set and 44 for a request for the next result.
constexpr uint16_t kCmdSetCurName = 27;
constexpr uint16_t kCmdMoreResult = 44;

// Runs each test against the live protocol peer through the fixture's statement s_ and connection
// con_. The two helpers fold a failed call into -999, a value no test expects, so a failure shows
// up as a plain mismatch in the comparison that uses it.
class Results : public exectest::ExecPeer {
  protected:
    // Column 1 of the current row as an integer; -999 when get-data fails.
    int32_t int_col(rhstmt s)
    {
        int32_t v = -999;
        int64_t ind = 0;
        // Just a negative code counts as failure here, so a call that succeeds with a warning
        // still hands back its value.
        if (rvi_get_data(s, 1, RVSQL_C_SLONG, &v, 4, &ind) < 0)
            return -999;
        return v;
    }
    int64_t count(rhstmt s)
    {
        int64_t v = -999;
        // Failure is -999 and not -1 because -1 is a real answer: DDL and an unread forward-only
        // query report it.
        return rvi_row_count(s, &v) == RVSQL_SUCCESS ? v : -999;
    }
};

TEST_F(Results, MoreResultsWalksTheProcedureResultsThenEnds)
{
    ASSERT_EQ(rvi_exec_direct(s_, "CALL RVI_PROC('SELECT 11', 'SELECT 22 UNION ALL SELECT 23')"), RVSQL_SUCCESS)
        << code(s_);
    // Null selects the library's own row filler, so the fetched rows are stored in the cursor and
    // int_col reads real values.
    rvi::resp_rs_detail::set_row_filler(nullptr);
    ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(int_col(s_), 11);
    clear_log();
    // The first result is left without fetching up to its end; the next one opens all the same, at
    // the cost of one command.
    ASSERT_EQ(rvi_more_results(s_), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(my_cmds(), std::vector<uint16_t>{kCmdMoreResult});
    EXPECT_EQ(rec(s_)->cursor_open, 1);
    ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(int_col(s_), 22);
    ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(int_col(s_), 23);
    EXPECT_EQ(rvi_more_results(s_), RVSQL_NO_DATA) << code(s_);
    EXPECT_EQ(rec(s_)->cursor_open, 0) << "the cursor is closed past the last result";
    // Emptying the log here separates the call that learned of the end from its repeat, which has
    // to answer from what the statement remembers.
    clear_log();
    EXPECT_EQ(rvi_more_results(s_), RVSQL_NO_DATA) << "asked again";
    EXPECT_TRUE(my_cmds().empty()) << "the server said no result is left: nothing is sent";
    // A null handle has a return code of its own, as there is no statement to hold a diagnostic
    // record.
    EXPECT_EQ(rvi_more_results(nullptr), RVSQL_INVALID_HANDLE);
}

TEST_F(Results, PendingOutputValuesFollowTheLastResult)
{
    ASSERT_EQ(rvi_prepare(s_, "CALL RVI_PROC(?, 'SELECT 5')"), RVSQL_SUCCESS) << code(s_);
    int32_t io = 41;
    int64_t ind = 4;
    // Bound as a streamed input/output parameter: 41 is read from io at execution, but the output
    // is not expected in io; the caller collects it through rvi_param_data and rvi_get_data.
    ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT_OUTPUT_STREAM, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &io, 4, &ind),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec(s_), RVSQL_SUCCESS) << code(s_);
    rvi::resp_rs_detail::set_row_filler(nullptr);
    ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(int_col(s_), 5);
    // The output values come after the last result set, so this call returns neither RVSQL_SUCCESS
    // nor RVSQL_NO_DATA but the code that sends the caller on to rvi_param_data.
    ASSERT_EQ(rvi_more_results(s_), RVSQL_PARAM_DATA_AVAILABLE) << code(s_);
    rpointer got = nullptr;
    ASSERT_EQ(rvi_param_data(s_, &got), RVSQL_PARAM_DATA_AVAILABLE) << code(s_);
    // rvi_param_data hands back the pointer given at bind time, which tells the caller which
    // parameter is waiting. int_col then reads that value as column 1, 41 + 1 = 42, although no
    // row is current.
    EXPECT_EQ(got, &io);
    EXPECT_EQ(int_col(s_), 42) << "the procedure's output is the input plus 1";
    EXPECT_EQ(rvi_param_data(s_, &got), RVSQL_SUCCESS) << "no further output value";
}

TEST_F(Results, RowCountOfDmlDdlAndAForwardOnlyQuery)
{
    rvi::resp_rs_detail::set_row_filler(nullptr);
    rhstmt fresh = nullptr;
    ASSERT_EQ(rvi_alloc_stmt(con_, &fresh), RVSQL_SUCCESS);
    int64_t n = 0;
    // Called directly rather than through count(), which would turn the sequence error into -999
    // and hide the return code.
    EXPECT_EQ(rvi_row_count(fresh, &n), RVSQL_ERROR);
    EXPECT_EQ(code(fresh), RVI_ERR_FUNCTION_SEQUENCE);
    EXPECT_EQ(rvi_free_stmt(fresh), RVSQL_SUCCESS);

    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE t(id INTEGER)"), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(count(s_), -1) << "DDL";
    ASSERT_EQ(rvi_exec_direct(s_, "INSERT INTO t VALUES (1), (2), (3), (4), (5)"), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(count(s_), 5);
    // Ids 1, 2 and 3 match and become 11, 12 and 13. The table keeps five rows, which the total of
    // the query below relies on.
    ASSERT_EQ(rvi_exec_direct(s_, "UPDATE t SET id = id + 10 WHERE id <= 3"), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(count(s_), 3);
    EXPECT_EQ(rvi_row_count(s_, nullptr), RVSQL_SUCCESS) << "no cell: nothing to store";

    ASSERT_EQ(rvi_exec_direct(s_, "SELECT id FROM t ORDER BY id"), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(count(s_), -1) << "forward-only, before the first fetch";
    // Starts at 0 so that reading -1 proves the call stored something. Record number 0 addresses
    // the diagnostic header, where the row count lives.
    int64_t field = 0;
    ASSERT_EQ(rvi_get_diag_field(RVSQL_HANDLE_STMT, s_, 0, RVSQL_DIAG_ROW_COUNT, &field, 0, nullptr), RVSQL_SUCCESS);
    EXPECT_EQ(field, -1);
    uint64_t got = 0;
    // Has to run past the last row: the total replaces -1 by the time the end of the rows has been
    // reported.
    while (rvi_fetch(s_, &got) == RVSQL_SUCCESS) {
    }
    EXPECT_EQ(count(s_), 5) << "after the last row: the total";
    ASSERT_EQ(rvi_get_diag_field(RVSQL_HANDLE_STMT, s_, 0, RVSQL_DIAG_ROW_COUNT, &field, 0, nullptr), RVSQL_SUCCESS);
    EXPECT_EQ(field, 5) << "the diagnostic field answers the same";
    EXPECT_EQ(rvi_row_count(nullptr, &n), RVSQL_INVALID_HANDLE);
}

std::string name_of(rhstmt s)
{
    // 200 bytes leave room for the longest accepted name, 128 characters, and its terminator, so a
    // truncation warning here is unexpected and yields "<failed>" like an error. The string is
    // built from the reported length, so a wrong length spoils the comparison too.
    char buf[200] = {};
    int16_t len = 0;
    if (rvi_get_cursor_name(s, reinterpret_cast<urbyte*>(buf), sizeof buf, &len) != RVSQL_SUCCESS)
        return "<failed>";
    return std::string(buf, static_cast<size_t>(len));
}

TEST_F(Results, CursorNameRules)
{
    const std::string first = name_of(s_);
    // The number is the statement's id on the primary server, slot 0 of svr_id: an id of 3 would
    // give ZV7CUR3.
    EXPECT_EQ(first, "ZV7CUR" + std::to_string(rec(s_)->svr_id[0])) << "the default name";
    // The length is passed apart from the string, so a case can count fewer characters than it
    // holds or give RVSQL_NTS, which relies on the terminator from c_str().
    const auto set = [&](const std::string& n, int16_t len) {
        return rvi_set_cursor_name(s_, reinterpret_cast<const urbyte*>(n.c_str()), len);
    };
    const std::string c128(128, 'c');
    const std::string c129(129, 'c');
    struct Case {
        std::string name;
        int16_t len;
        int32_t rc;
        int32_t code;
        const char* why;
    } cases[] = {
        {c129, RVSQL_NTS, RVSQL_ERROR, RVI_ERR_PARAMETER_VALUE, "129 characters, terminated"},
        {c129, 129, RVSQL_ERROR, RVI_ERR_PARAMETER_VALUE, "129 characters, counted"},
        {"abc", -5, RVSQL_ERROR, RVI_ERR_PARAMETER_VALUE, "negative length other than NTS"},
        {"", RVSQL_NTS, RVSQL_ERROR, RVI_ERR_CURSOR_NAME_EXISTS, "empty name"},
        {first, RVSQL_NTS, RVSQL_ERROR, RVI_ERR_CURSOR_NAME_EXISTS, "the default name again"},
        // Kept as callers know the call: a case-insensitive prefix of the held name is refused.
        {"zv7", 3, RVSQL_ERROR, RVI_ERR_CURSOR_NAME_EXISTS, "a prefix of the held name"},
        {c128, RVSQL_NTS, RVSQL_SUCCESS, 0, "128 characters"},
        {"MyCursor", RVSQL_NTS, RVSQL_SUCCESS, 0, "a plain name"},
        {"MYCURSOR", RVSQL_NTS, RVSQL_ERROR, RVI_ERR_CURSOR_NAME_EXISTS, "same name, other case"},
        {"Other-xyz", 5, RVSQL_SUCCESS, 0, "the first five characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Cleared for each case so the log shows this call alone: nothing for a refusal, exactly
        // one command for an accepted name.
        clear_log();
        EXPECT_EQ(set(c.name, c.len), c.rc) << code(s_);
        if (c.rc == RVSQL_ERROR) {
            EXPECT_EQ(code(s_), c.code);
            EXPECT_TRUE(my_cmds().empty()) << "refused before anything is sent";
        } else {
            EXPECT_EQ(my_cmds(), std::vector<uint16_t>{kCmdSetCurName});
        }
    }
    EXPECT_EQ(name_of(s_), "Other");
    EXPECT_EQ(rvi_set_cursor_name(s_, nullptr, 3), RVSQL_ERROR);
    EXPECT_EQ(code(s_), RVI_ERR_PARAMETER_VALUE);

    // Five bytes hold four characters and the terminator, so the five-character name is cut to
    // "Othe" while len still reports the full 5.
    char small[5];
    int16_t len = 0;
    EXPECT_EQ(rvi_get_cursor_name(s_, reinterpret_cast<urbyte*>(small), sizeof small, &len), RVSQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(small, "Othe");
    EXPECT_EQ(len, 5);
    EXPECT_EQ(code(s_), RVI_WARN_STRING_TRUNCATE);
    EXPECT_EQ(rvi_get_cursor_name(s_, reinterpret_cast<urbyte*>(small), 0, &len), RVSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(len, 5) << "an empty buffer still learns the length";
    // Zero is a valid size that asks for the length; below zero the size itself is an error.
    EXPECT_EQ(rvi_get_cursor_name(s_, reinterpret_cast<urbyte*>(small), -1, &len), RVSQL_ERROR);
    EXPECT_EQ(code(s_), RVI_ERR_PARAMETER_VALUE);
    EXPECT_EQ(rvi_get_cursor_name(s_, nullptr, 5, &len), RVSQL_ERROR);
    // The buffer is still one byte short, hence the warning and not plain success.
    EXPECT_EQ(rvi_get_cursor_name(s_, reinterpret_cast<urbyte*>(small), sizeof small, nullptr),
              RVSQL_SUCCESS_WITH_INFO)
        << "the length cell may be null";
}

TEST_F(Results, TheServerKnowsTheNewName)
{
    // A positioned statement of another statement names the cursor: the peer finds it by the
    // name it was given.
    rvi::resp_rs_detail::set_row_filler(nullptr);
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE n(a INTEGER)"), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rvi_exec_direct(s_, "INSERT INTO n VALUES (1), (2)"), RVSQL_SUCCESS) << code(s_);
    // The name is set before the query opens the cursor, and the fetch then puts the cursor on a
    // row.
    ASSERT_EQ(rvi_set_cursor_name(s_, reinterpret_cast<const urbyte*>("Cur_One"), RVSQL_NTS), RVSQL_SUCCESS)
        << code(s_);
    ASSERT_EQ(rvi_exec_direct(s_, "SELECT a FROM n"), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS) << code(s_);
    rhstmt pos = nullptr;
    ASSERT_EQ(rvi_alloc_stmt(con_, &pos), RVSQL_SUCCESS);
    // Preparing is enough to test the lookup, because the unknown cur_two already fails there.
    // Cur_One is found as cur_one, so case does not matter to the peer either.
    EXPECT_EQ(rvi_prepare(pos, "DELETE FROM n WHERE CURRENT OF cur_one"), RVSQL_SUCCESS) << code(pos);
    EXPECT_EQ(rvi_prepare(pos, "DELETE FROM n WHERE CURRENT OF cur_two"), RVSQL_ERROR);
    EXPECT_EQ(rvi_free_stmt(pos), RVSQL_SUCCESS);
}

// Under read/write separation the name goes to both servers.
class ResultsRw : public ::testing::Test {
  protected:
    // Two separate peers, each with its own command log. Members are destroyed in reverse order,
    // so cons_ goes before the peers its connection talks to.
    peertest::Peer primary_{peertest::base_options()};
    peertest::Peer standby_{peertest::base_options()};
    msgtest::HandCons cons_;
    // Obtained from cons_ and not freed here. It stays null if an assertion ends the test before
    // the connection is made, hence the check in TearDown.
    rvi_con* con_ = nullptr;

    static std::vector<rvi::peer::peer_cmd_rec> of(peertest::Peer& p, uint16_t cmd)
    {
        std::vector<rvi::peer::peer_cmd_rec> out;
        for (const rvi::peer::peer_cmd_rec& r : rvi::peer::peer_get_commands(p.srv()))
            if (r.cmd == cmd)
                out.push_back(r);
        return out;
    }
    void TearDown() override
    {
        // TearDown runs before the members are destroyed, so the connection is out of read/write
        // separation by the time cons_ is torn down.
        if (con_ != nullptr)
            con_->rw_active = 0;
    }
};

TEST_F(ResultsRw, TheNameIsSetOnBothServers)
{
    ASSERT_TRUE(primary_.ok());
    ASSERT_TRUE(standby_.ok());
    con_ = cons_.connect({primary_.port()});
    ASSERT_NE(con_, nullptr);
    // The connection was made to the primary alone; the standby is attached by hand, and rw_active
    // is switched on last, once its port and state are filled in.
    con_->svr_standby = rvi_alloc_con_svr_info();
    ASSERT_NE(con_->svr_standby, nullptr);
    con_->svr_standby->port = msgtest::hand_port(standby_.port());
    ASSERT_NE(con_->svr_standby->port, nullptr);
    con_->svr_standby->key.svr_mode = 0;
    con_->svr_standby->key.svr_status = 4;
    con_->rw_active = 1;
    rvi_stmt* s = msgtest::new_stmt(con_);
    ASSERT_NE(s, nullptr);
    rvi::peer::peer_clear_commands(primary_.srv());
    rvi::peer::peer_clear_commands(standby_.srv());

    ASSERT_EQ(rvi_set_cursor_name(s, reinterpret_cast<const urbyte*>("TWIN"), RVSQL_NTS), RVSQL_SUCCESS)
        << (s->diag.count > 0 ? rvi_get_diag_nth_rec(&s->diag, 1)->code : 0);
    EXPECT_EQ(of(primary_, kCmdSetCurName).size(), 1u);
    EXPECT_EQ(of(standby_, kCmdSetCurName).size(), 1u);
    EXPECT_STREQ(s->cur_name, "TWIN");
    // The standby's copy of the name is updated even though that server refused it;
    // cur_name_unsynced records the difference.
    EXPECT_STREQ(s->cur_name_other, "TWIN");
    // The standby does not know the statement yet: its refusal fails nothing and is remembered.
    EXPECT_LT(of(standby_, kCmdSetCurName).at(0).rc, 0) << "refused by the standby";
    EXPECT_EQ(s->cur_name_unsynced, 1);
    // The held name decides, whatever the standby answered, so repeating it in another case is
    // refused. The later attempt therefore uses a different name, PAIR.
    EXPECT_EQ(rvi_set_cursor_name(s, reinterpret_cast<const urbyte*>("twin"), RVSQL_NTS), RVSQL_ERROR);

    // Once the statement lives on the standby too, the name is taken there.
    msgbuf* b = rvi_alloc_con_msgbuf(con_);
    // Allocates one statement on the standby with a hand-built message; the length is set after
    // the command and the count are in place.
    msgbuf_set_ncmd(b, RVI_CMD_STMT_ALLOCATE);
    msgbuf_set_head_4bytes(b, MSG_ALLOC_STMT_ONE, 1);
    msgbuf_set_nlen(b);
    b->target = MSGBUF_TARGET_STANDBY;
    ASSERT_GE(rvi_msg_without_rw_switch(con_, b), 0);
    // The new id is the 32-bit value at the start of the answer. It must be copied out before the
    // buffer is released, and slot 1 is where the standby's id belongs.
    s->svr_id[1] = static_cast<int32_t>(peertest::g32(peertest::Bytes(b->recv, b->recv + b->recv_len), 0));
    rvi_release_con_msgbuf(con_, b);
    ASSERT_GT(s->svr_id[1], 0);
    rvi::peer::peer_clear_commands(standby_.srv());
    ASSERT_EQ(rvi_set_cursor_name(s, reinterpret_cast<const urbyte*>("PAIR"), RVSQL_NTS), RVSQL_SUCCESS);
    const std::vector<rvi::peer::peer_cmd_rec> log = of(standby_, kCmdSetCurName);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].stmt_id, s->svr_id[1]) << "the standby's own statement id";
    EXPECT_EQ(log[0].rc, RVI_WARN_SUCCESS);
    // Accepted this time, so the mark left by the earlier refusal is cleared.
    EXPECT_EQ(s->cur_name_unsynced, 0);
    EXPECT_STREQ(s->cur_name_other, "PAIR");
}

} // namespace

} // namespace rvi_t_results_peer_test
