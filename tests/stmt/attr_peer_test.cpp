// Attributes on a session of the protocol peer: the access mode told to the server through a
// statement of the library's own (kept only when the server agreed), the isolation change and
// the liveness request in the peer's command log, the refusal of connection dead on old
// servers, the values a login brings, the cursor rules while a result is open, the fetch
// budget's session default, and explicit descriptors shared between statements.

#include "rvi/rvi_con.h"
#include "stmt/desc.h"

#include "exec_fixture.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>

namespace rvi_t_attr_peer_test { // own names: the test programs are unity builds

namespace {

using exectest::ExecPeer;

rpointer num(intptr_t v)
{
    return reinterpret_cast<rpointer>(v);
}

class AttrPeer : public ExecPeer {
  protected:
    void SetUp() override
    {
        ExecPeer::SetUp();
        rvi::resp_rs_detail::set_row_filler(nullptr); // rows go to the cursor: these tests fetch
    }
    rvi_con* con() const { return static_cast<rvi_con*>(con_); }
    int32_t con_code(int32_t n = 1) const
    {
        rvi_diag_rec* r = rvi_get_diag_nth_rec(&con()->diag, n);
        return r == nullptr || con()->diag.count < n ? 0 : r->code;
    }
    int64_t get(int32_t id)
    {
        int64_t v = 0;
        srint4 len = 0;
        EXPECT_EQ(rvi_get_con_attr(con_, id, &v, 8, &len), RVSQL_SUCCESS) << id << " " << con_code();
        return len == 2 ? static_cast<int16_t>(v) : len == 4 ? static_cast<int32_t>(v) : v;
    }
    std::string text(int32_t id)
    {
        char buf[300] = {};
        EXPECT_EQ(rvi_get_con_attr(con_, id, buf, sizeof buf, nullptr), RVSQL_SUCCESS) << id << " " << con_code();
        return buf;
    }
    // The header of the last request of a command from this connection; empty when none.
    std::vector<uint8_t> last_head(uint16_t cmd)
    {
        std::vector<uint8_t> h;
        for (const rvi::peer::peer_cmd_rec& r : rvi::peer::peer_get_commands(peer_->srv()))
            if (r.conn == conn_no_ && r.cmd == cmd)
                h.assign(r.head, r.head + 64);
        return h;
    }
};

// 1 makes the session read-only on the server, 0 writable again; the mode is kept only when
// the server agreed.
TEST_F(AttrPeer, AccessModeOnTheSession)
{
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE t (a INTEGER)"), RVSQL_SUCCESS);
    clear_log();
    ASSERT_EQ(rvi_set_con_attr(con_, 101, num(1), 0), RVSQL_SUCCESS) << con_code();
    EXPECT_EQ(get(101), 1);
    const std::vector<uint16_t> sent = my_cmds();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), 5) << "the call goes as a direct execution";
    const std::vector<uint8_t> h = last_head(5);
    ASSERT_EQ(h.size(), 64u);
    EXPECT_EQ(h[21], 1) << "executed at once";
    EXPECT_EQ(h[45], 1) << "a statement of the library's own";
    EXPECT_EQ(rvi_exec_direct(s_, "INSERT INTO t VALUES (1)"), RVSQL_ERROR) << "a read-only session";
    ASSERT_EQ(rvi_set_con_attr(con_, 101, num(0), 0), RVSQL_SUCCESS) << con_code();
    EXPECT_EQ(get(101), 0);
    EXPECT_EQ(rvi_exec_direct(s_, "INSERT INTO t VALUES (2)"), RVSQL_SUCCESS);
    EXPECT_EQ(peer_value("SELECT COUNT(*) FROM t"), "1");
    EXPECT_EQ(rvi_set_con_attr(con_, 101, num(2), 0), RVSQL_ERROR);
    EXPECT_EQ(con_code(), RVI_ERR_ATTRIBUTE_VALUE);
}

// The server's refusal of the call reaches the connection with its own code; the mode stays.
class AccessModeRefused : public AttrPeer {
  protected:
    rvi::peer::peer_options options() override
    {
        rvi::peer::peer_options o = peertest::base_options();
        rvi::peer::peer_fault f;
        std::string err;
        // Startup, login, the fixture's statement, the call's statement, the call.
        EXPECT_EQ(rvi::peer::peer_fault_parse("refuse@5:-2106", &f, &err), 0) << err;
        o.faults.push_back(f);
        return o;
    }
};

TEST_F(AccessModeRefused, TheServersCodeReachesTheConnection)
{
    clear_log();
    EXPECT_EQ(rvi_set_con_attr(con_, 101, num(1), 0), RVSQL_ERROR);
    EXPECT_EQ(con_code(), -2106);
    EXPECT_EQ(get(101), 0) << "not kept";
    std::vector<rvi::peer::peer_cmd_rec> log = rvi::peer::peer_get_commands(peer_->srv());
    bool refused = false;
    for (const rvi::peer::peer_cmd_rec& r : log)
        refused = refused || (r.conn == conn_no_ && r.cmd == 5 && r.rc == -2106);
    EXPECT_TRUE(refused) << "the prepare of the call was the refused request";
}

TEST_F(AttrPeer, IsolationAndLivenessInTheCommandLog)
{
    clear_log();
    ASSERT_EQ(rvi_set_con_attr(con_, 108, num(3), 0), RVSQL_SUCCESS) << con_code();
    std::vector<uint8_t> h = last_head(52);
    ASSERT_EQ(h.size(), 64u) << "CMD_SESS_ISO sent";
    EXPECT_EQ(peertest::g32(h, 20), 3u);
    EXPECT_EQ(get(108), 3);
    EXPECT_EQ(rvi_set_con_attr(con_, 108, num(2), 0), RVSQL_ERROR);
    EXPECT_EQ(con_code(), RVI_ERR_ATTRIBUTE_VALUE);
    EXPECT_EQ(get(108), 3);

    clear_log();
    EXPECT_EQ(get(1209), 0) << "alive";
    EXPECT_EQ(my_cmds(), std::vector<uint16_t>{70});
}

TEST_F(AttrPeer, SessionValuesAndBeforeLoginRows)
{
    EXPECT_EQ(text(12352), "SYSDBA");
    EXPECT_EQ(text(12355), "rvi_peer");
    EXPECT_EQ(text(12400), "V8.1.3.100-peer");
    EXPECT_EQ(get(12349), 1) << "UTF-8 server";
    EXPECT_EQ(get(12404), 0) << "autocommit on";
    const std::string name = text(12357);
    EXPECT_EQ(rvi_set_con_attr(con_, 12357, const_cast<char*>("other"), RVSQL_NTS), RVSQL_ERROR);
    EXPECT_EQ(con_code(), RVI_ERR_CONNECTION_IN_USE);
    EXPECT_EQ(text(12357), name) << "the name is kept";
    for (int32_t id : {12346, 12350, 12358, 12401, 12402, 12408, 12409, 12413, 12415, 12428}) {
        EXPECT_EQ(rvi_set_con_attr(con_, id, num(1), 0), RVSQL_ERROR) << id;
        EXPECT_EQ(con_code(), RVI_ERR_CONNECTION_IN_USE) << id;
    }
    // Open work with autocommit off.
    ASSERT_EQ(rvi_set_con_attr(con_, 102, num(0), 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE w (a INTEGER)"), RVSQL_SUCCESS);
    EXPECT_EQ(get(12404), 1);
    ASSERT_EQ(rvi_set_con_attr(con_, 102, num(1), 0), RVSQL_SUCCESS) << "commits first";
    EXPECT_EQ(get(12404), 0);
}

TEST_F(AttrPeer, CursorRulesWithAResultOpen)
{
    ASSERT_EQ(rvi_exec_direct(s_, "SELECT 1 UNION ALL SELECT 2"), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_set_stmt_attr(s_, 6, num(2), 0), RVSQL_ERROR);
    EXPECT_EQ(code(s_), RVI_ERR_CURSOR_STATUS);
    int64_t row = 0;
    EXPECT_EQ(rvi_get_stmt_attr(s_, 14, &row, 8, nullptr), RVSQL_ERROR) << "before the first fetch";
    EXPECT_EQ(code(s_), RVI_ERR_CURSOR_STATUS);
    ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_get_stmt_attr(s_, 14, &row, 8, nullptr), RVSQL_SUCCESS);
    EXPECT_EQ(row, 1);
    ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_get_stmt_attr(s_, 14, &row, 8, nullptr), RVSQL_SUCCESS);
    EXPECT_EQ(row, 2);
    ASSERT_EQ(rvi_close_cursor(s_), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_set_stmt_attr(s_, 6, num(2), 0), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_get_stmt_attr(s_, 14, &row, 8, nullptr), RVSQL_ERROR) << "no result";
    EXPECT_EQ(code(s_), RVI_ERR_CURSOR_STATUS);
}

// Scrollable and sensitivity move the cursor type and concurrency: like those two they stay
// as they are while a result is open, which keeps the result scrollable as it was opened.
TEST_F(AttrPeer, CursorSettingsStayWhileAResultIsOpen)
{
    ASSERT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_CURSOR_TYPE, num(3), 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_direct(s_, "SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3"), RVSQL_SUCCESS);
    const int32_t ids[] = {RVSQL_ATTR_CURSOR_SCROLLABLE, RVSQL_ATTR_CURSOR_SENSITIVITY, RVSQL_ATTR_CURSOR_TYPE,
                           RVSQL_ATTR_CONCURRENCY};
    int64_t before[4] = {};
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(rvi_get_stmt_attr(s_, ids[i], &before[i], 8, nullptr), RVSQL_SUCCESS);
    struct Case {
        int32_t id;
        intptr_t v;
    } cases[] = {{RVSQL_ATTR_CURSOR_SCROLLABLE, 0}, {RVSQL_ATTR_CURSOR_SCROLLABLE, 1},
                 {RVSQL_ATTR_CURSOR_SENSITIVITY, 0}, {RVSQL_ATTR_CURSOR_SENSITIVITY, 1},
                 {RVSQL_ATTR_CURSOR_SENSITIVITY, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " := " + std::to_string(c.v));
        EXPECT_EQ(rvi_set_stmt_attr(s_, c.id, num(c.v), 0), RVSQL_ERROR);
        EXPECT_EQ(code(s_), RVI_ERR_CURSOR_STATUS);
        for (int i = 0; i < 4; ++i) {
            int64_t now = -9;
            ASSERT_EQ(rvi_get_stmt_attr(s_, ids[i], &now, 8, nullptr), RVSQL_SUCCESS);
            EXPECT_EQ(now, before[i]) << ids[i];
        }
    }
    int32_t v = 0;
    int64_t ind = 0;
    ASSERT_EQ(rvi_bind_col(s_, 1, RVSQL_C_SLONG, &v, 4, &ind), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_fetch_scroll(s_, RVSQL_FETCH_LAST, 0, nullptr), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(rvi_fetch_scroll(s_, RVSQL_FETCH_PRIOR, 0, nullptr), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(v, 2);
    ASSERT_EQ(rvi_close_cursor(s_), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_CURSOR_SCROLLABLE, num(0), 0), RVSQL_SUCCESS);
    int64_t type = -9;
    ASSERT_EQ(rvi_get_stmt_attr(s_, RVSQL_ATTR_CURSOR_TYPE, &type, 8, nullptr), RVSQL_SUCCESS);
    EXPECT_EQ(type, 0) << "no result open: forward-only";
    EXPECT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_CURSOR_SENSITIVITY, num(1), 0), RVSQL_SUCCESS);
}

// The row array size refuses no rows and negative counts (a count beyond the signed range)
// through the statement attributes and through the application descriptors' field alike; the
// size in force stays, and a fetch never delivers more rows than the arrays hold.
TEST_F(AttrPeer, RowArraySizeRefusesNoRowsAndNegativeCountsOnEveryRoad)
{
    rhdesc ard = nullptr, apd = nullptr;
    ASSERT_EQ(rvi_get_stmt_attr(s_, RVSQL_ATTR_APP_ROW_DESC, &ard, 8, nullptr), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_get_stmt_attr(s_, RVSQL_ATTR_APP_PARAM_DESC, &apd, 8, nullptr), RVSQL_SUCCESS);
    rhdesc own = nullptr;
    ASSERT_EQ(rvi_alloc_desc(con_, &own), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_ROW_ARRAY_SIZE, num(4), 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_PARAMSET_SIZE, num(2), 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_desc_field(own, 0, RVSQL_DESC_ARRAY_SIZE, num(3), 0), RVSQL_SUCCESS);
    const intptr_t bad[] = {0, -1, INTPTR_MIN, -(intptr_t{1} << 32)};
    for (intptr_t v : bad) {
        SCOPED_TRACE(v);
        for (int32_t id : {9, 27, 22}) {
            EXPECT_EQ(rvi_set_stmt_attr(s_, id, num(v), 0), RVSQL_ERROR) << id;
            EXPECT_EQ(code(s_), RVI_ERR_ATTRIBUTE_VALUE) << id;
        }
        for (rhdesc d : {ard, apd, own}) {
            EXPECT_EQ(rvi_set_desc_field(d, 0, RVSQL_DESC_ARRAY_SIZE, num(v), 0), RVSQL_ERROR);
            EXPECT_EQ(static_cast<rvi_desc*>(d)->diag.count, 1);
            EXPECT_EQ(rvi_get_diag_nth_rec(&static_cast<rvi_desc*>(d)->diag, 1)->code, RVI_ERR_ATTRIBUTE_VALUE);
        }
        const std::pair<rhdesc, uint64_t> kept[] = {{ard, 4}, {apd, 2}, {own, 3}};
        for (const auto& [d, want] : kept) {
            uint64_t size = 0;
            ASSERT_EQ(rvi_get_desc_field(d, 0, RVSQL_DESC_ARRAY_SIZE, &size, 8, nullptr), RVSQL_SUCCESS);
            EXPECT_EQ(size, want);
        }
    }
    ASSERT_EQ(rvi_free_desc(own), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_CURSOR_TYPE, num(3), 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_direct(s_, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 9) "
                                  "SELECT i FROM n"),
              RVSQL_SUCCESS);
    int32_t v[4] = {};
    int64_t ind[4] = {};
    ASSERT_EQ(rvi_bind_col(s_, 1, RVSQL_C_SLONG, v, 4, ind), RVSQL_SUCCESS);
    ulength got = 0;
    ASSERT_EQ(rvi_fetch_scroll(s_, RVSQL_FETCH_NEXT, 0, &got), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(v[3], 4);
}

// Numbers a narrower field keeps: the server port (2 bytes) and a descriptor record's 2-byte
// type fields, PRECISION and SCALE among them, and its 4-byte leading precision.  A value the
// field cannot hold is refused and the field keeps what it had; the limits themselves are taken.
TEST_F(AttrPeer, NarrowFieldsRefuseWhatTheyCannotHold)
{
    rhcon fresh = nullptr;
    ASSERT_EQ(rvi_alloc_con(env_, &fresh), RVSQL_SUCCESS);
    auto port = [&] {
        int32_t p = 0;
        EXPECT_EQ(rvi_get_con_attr(fresh, RVSQL_ATTR_SERVER_PORT, &p, 4, nullptr), RVSQL_SUCCESS);
        return static_cast<uint16_t>(p);
    };
    ASSERT_EQ(rvi_set_con_attr(fresh, RVSQL_ATTR_SERVER_PORT, num(5236), 0), RVSQL_SUCCESS);
    for (intptr_t v : {intptr_t{70000}, intptr_t{65536}, intptr_t{-1}}) {
        EXPECT_EQ(rvi_set_con_attr(fresh, RVSQL_ATTR_SERVER_PORT, num(v), 0), RVSQL_ERROR) << v;
        rvi_diag& d = static_cast<rvi_con*>(fresh)->diag;
        EXPECT_EQ(d.count, 1);
        EXPECT_EQ(rvi_get_diag_nth_rec(&d, 1)->code, RVI_ERR_PARAMETER_VALUE);
        EXPECT_EQ(port(), 5236) << v;
    }
    EXPECT_EQ(rvi_set_con_attr(fresh, RVSQL_ATTR_SERVER_PORT, num(65535), 0), RVSQL_SUCCESS);
    EXPECT_EQ(port(), 65535);
    ASSERT_EQ(rvi_free_con(fresh), RVSQL_SUCCESS);

    rhdesc ard = nullptr, ipd = nullptr;
    ASSERT_EQ(rvi_get_stmt_attr(s_, RVSQL_ATTR_APP_ROW_DESC, &ard, 8, nullptr), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_get_stmt_attr(s_, RVSQL_ATTR_IMP_PARAM_DESC, &ipd, 8, nullptr), RVSQL_SUCCESS);
    struct Case {
        int16_t field;
        intptr_t over;  // one past what the field holds
        intptr_t limit; // the most it holds
        int32_t width;
    } cases[] = {
        {RVSQL_DESC_PRECISION, 70000, INT16_MAX, 2},
        {RVSQL_DESC_PRECISION, INT16_MIN - 1, INT16_MIN, 2},
        {RVSQL_DESC_SCALE, INT16_MAX + 1, INT16_MAX, 2},
        {RVSQL_DESC_DATETIME_INTERVAL_PRECISION, intptr_t{INT32_MAX} + 1, INT32_MAX, 4},
    };
    for (rhdesc d : {ard, ipd}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.field) + " := " + std::to_string(c.over));
            ASSERT_EQ(rvi_set_desc_field(d, 1, c.field, num(7), 0), RVSQL_SUCCESS);
            EXPECT_EQ(rvi_set_desc_field(d, 1, c.field, num(c.over), 0), RVSQL_ERROR);
            EXPECT_EQ(rvi_get_diag_nth_rec(&static_cast<rvi_desc*>(d)->diag, 1)->code, RVI_ERR_PARAMETER_VALUE);
            int64_t got = 0;
            ASSERT_EQ(rvi_get_desc_field(d, 1, c.field, &got, 8, nullptr), RVSQL_SUCCESS);
            EXPECT_EQ(c.width == 2 ? static_cast<int16_t>(got) : static_cast<int32_t>(got), 7);
            EXPECT_EQ(rvi_set_desc_field(d, 1, c.field, num(c.limit), 0), RVSQL_SUCCESS);
            ASSERT_EQ(rvi_get_desc_field(d, 1, c.field, &got, 8, nullptr), RVSQL_SUCCESS);
            EXPECT_EQ(c.width == 2 ? static_cast<int16_t>(got) : static_cast<int32_t>(got), c.limit);
        }
        // The type fields are 2 bytes too, and so is an IPD's unnamed flag: beyond them the
        // field keeps its value (an application record refuses the unnamed flag whatever it is).
        const int16_t types[] = {RVSQL_DESC_CONCISE_TYPE, RVSQL_DESC_TYPE, RVSQL_DESC_DATETIME_INTERVAL_CODE,
                                 RVSQL_DESC_UNNAMED};
        for (int16_t field : types) {
            for (intptr_t over : {intptr_t{70000}, intptr_t{INT16_MIN} - 1}) {
                SCOPED_TRACE(std::to_string(field) + " := " + std::to_string(over));
                if (field == RVSQL_DESC_UNNAMED && d == ard) { // neither read nor written there
                    EXPECT_EQ(rvi_set_desc_field(d, 1, field, num(over), 0), RVSQL_ERROR);
                    EXPECT_EQ(rvi_get_diag_nth_rec(&static_cast<rvi_desc*>(d)->diag, 1)->code,
                              RVI_ERR_DESCRIPTOR_FIELD);
                    continue;
                }
                int64_t before = 0, after = 0;
                ASSERT_EQ(rvi_get_desc_field(d, 1, field, &before, 8, nullptr), RVSQL_SUCCESS);
                EXPECT_EQ(rvi_set_desc_field(d, 1, field, num(over), 0), RVSQL_ERROR);
                EXPECT_EQ(rvi_get_diag_nth_rec(&static_cast<rvi_desc*>(d)->diag, 1)->code, RVI_ERR_PARAMETER_VALUE);
                ASSERT_EQ(rvi_get_desc_field(d, 1, field, &after, 8, nullptr), RVSQL_SUCCESS);
                EXPECT_EQ(static_cast<int16_t>(after), static_cast<int16_t>(before));
            }
        }
        // The count is a record number: one beyond 32,767 is refused, not cut to another.
        EXPECT_EQ(rvi_set_desc_field(d, 0, RVSQL_DESC_COUNT, num((intptr_t{1} << 32) + 1), 0), RVSQL_ERROR);
        EXPECT_EQ(rvi_get_diag_nth_rec(&static_cast<rvi_desc*>(d)->diag, 1)->code, RVI_ERR_TOO_MANY_PARAMETERS);
        int16_t count = 0;
        ASSERT_EQ(rvi_get_desc_field(d, 0, RVSQL_DESC_COUNT, &count, 2, nullptr), RVSQL_SUCCESS);
        EXPECT_EQ(count, 1);
    }
}

TEST_F(AttrPeer, FetchBudgetFollowsTheLoginAnswer)
{
    const int32_t def = con()->stmt_msg_rows;
    ASSERT_NE(def, 0) << "the peer's login answer gives a default";
    int32_t kib = 0;
    ASSERT_EQ(rvi_get_stmt_attr(s_, 20005, &kib, 4, nullptr), RVSQL_SUCCESS);
    EXPECT_EQ(kib, def);
    EXPECT_EQ(rvi_set_stmt_attr(s_, 20005, num(10), 0), RVSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(code(s_), RVI_WARN_OPTION_VALUE_CHANGED);
    ASSERT_EQ(rvi_get_stmt_attr(s_, 20005, &kib, 4, nullptr), RVSQL_SUCCESS);
    EXPECT_EQ(kib, 32);
    // The fetch request carries it (header i32 38).
    ASSERT_EQ(rvi_exec_direct(s_, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                                  "SELECT i, 'abcdefghijklmnopqrstuvwxyz' FROM n"),
              RVSQL_SUCCESS);
    clear_log();
    ulength got = 0;
    for (int i = 0; i < 5000 && rvi_fetch(s_, &got) == RVSQL_SUCCESS; ++i) {
    }
    std::vector<uint8_t> h = last_head(7);
    ASSERT_EQ(h.size(), 64u) << "the rows came in more than one answer";
    EXPECT_EQ(peertest::g32(h, 38), 32u);
}

// One explicit descriptor as the row descriptor of two statements: freeing one statement
// takes it off the descriptor's users, the other keeps it; freeing the descriptor gives the
// other its own back.
TEST_F(AttrPeer, ExplicitDescriptorSharedByTwoStatements)
{
    rhdesc d = nullptr;
    ASSERT_EQ(rvi_alloc_desc(con_, &d), RVSQL_SUCCESS);
    auto* desc = static_cast<rvi_desc*>(d);
    rhstmt t = nullptr;
    ASSERT_EQ(rvi_alloc_stmt(con_, &t), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_stmt_attr(s_, 10010, d, 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_stmt_attr(t, 10010, d, 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_stmt_attr(s_, 10011, d, 0), RVSQL_SUCCESS) << "the same descriptor in both roles";
    EXPECT_EQ(desc->ard_stmts.count, 2);
    EXPECT_EQ(desc->apd_stmts.count, 1);
    EXPECT_EQ(rec(s_)->cur_ard, desc);
    EXPECT_EQ(rec(s_)->cur_apd, desc);

    // Setting the descriptor in place again changes nothing.
    EXPECT_EQ(rvi_set_stmt_attr(s_, 10010, d, 0), RVSQL_SUCCESS);
    EXPECT_EQ(desc->ard_stmts.count, 2);
    EXPECT_EQ(rvi_desc_stmt_count(desc), 3);

    // Not an explicit descriptor: the other statement's own, an implementation descriptor, a
    // freed one, a statement.
    void* ird = nullptr;
    ASSERT_EQ(rvi_get_stmt_attr(t, 10012, &ird, 8, nullptr), RVSQL_SUCCESS);
    for (void* bad : {static_cast<void*>(&rec(t)->ard), ird, static_cast<void*>(t)}) {
        EXPECT_EQ(rvi_set_stmt_attr(s_, 10010, bad, 0), RVSQL_ERROR);
        EXPECT_EQ(code(s_), RVI_ERR_ATTRIBUTE_VALUE);
        EXPECT_EQ(rec(s_)->cur_ard, desc) << "a refusal changes nothing";
    }

    // Its own parameter descriptor back (its own handle restores it); the row role keeps the
    // explicit one.
    ASSERT_EQ(rvi_set_stmt_attr(s_, 10011, &rec(s_)->apd, 0), RVSQL_SUCCESS);
    EXPECT_EQ(rec(s_)->cur_apd, &rec(s_)->apd);
    EXPECT_EQ(desc->apd_stmts.count, 0);
    EXPECT_EQ(desc->ard_stmts.count, 2);

    // A column bound through the statement lands in the explicit descriptor and is filled.
    char v[8] = {};
    slength ind = 0;
    ASSERT_EQ(rvi_bind_col(s_, 1, RVSQL_C_CHAR, v, sizeof v, &ind), RVSQL_SUCCESS);
    EXPECT_EQ(desc->count, 1);
    EXPECT_EQ(rec(s_)->ard.count, 0);
    ASSERT_EQ(rvi_exec_direct(s_, "SELECT 42"), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS) << code(s_);
    EXPECT_STREQ(v, "42");
    ASSERT_EQ(rvi_close_cursor(s_), RVSQL_SUCCESS);

    ASSERT_EQ(rvi_free_stmt(t), RVSQL_SUCCESS);
    EXPECT_EQ(desc->ard_stmts.count, 1);
    EXPECT_EQ(desc->ard_stmts.head, rec(s_));

    // Null restores the statement's own.
    ASSERT_EQ(rvi_set_stmt_attr(s_, 10010, nullptr, 0), RVSQL_SUCCESS);
    EXPECT_EQ(rec(s_)->cur_ard, &rec(s_)->ard);
    EXPECT_EQ(desc->ard_stmts.count, 0);

    ASSERT_EQ(rvi_set_stmt_attr(s_, 10010, d, 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_free_desc(d), RVSQL_SUCCESS);
    EXPECT_EQ(rec(s_)->cur_ard, &rec(s_)->ard) << "the statement has its own back";
    EXPECT_EQ(rvi_set_stmt_attr(s_, 10010, d, 0), RVSQL_ERROR) << "a freed descriptor";
    EXPECT_EQ(code(s_), RVI_ERR_ATTRIBUTE_VALUE);
}

// Servers before version 7.1.5.199 have no liveness request.
class OldServer : public AttrPeer {
  protected:
    rvi::peer::peer_options options() override
    {
        rvi::peer::peer_options o = peertest::base_options();
        o.version = "V7.1.5.198-peer";
        return o;
    }
};

TEST_F(OldServer, ConnectionDeadIsNotBuilt)
{
    clear_log();
    int32_t dead = -1;
    EXPECT_EQ(rvi_get_con_attr(con_, 1209, &dead, 4, nullptr), RVSQL_ERROR);
    EXPECT_EQ(con_code(), RVI_ERR_NOT_IMPLEMENTED);
    EXPECT_TRUE(my_cmds().empty()) << "nothing is asked";
    EXPECT_EQ(text(12400), "V7.1.5.198-peer");
}

} // namespace

} // namespace rvi_t_attr_peer_test
