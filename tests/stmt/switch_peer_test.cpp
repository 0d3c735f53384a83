// A server switch met by one thread through the public calls (switch_fixture.h): the redirect
// a SWITCH notice asks for is carried out by the next request of the connection, here on
// another statement than one that waits with work of its own: a data-at-execution sequence
// waiting for its next value, rows collected with add-batch; and the notice itself may come with
// an answer that carries rows, which the call answers whole.  Every call returns within its
// deadline, and no row is lost, doubled or stored where the application was not told.

#include "switch_fixture.h"

#include "support/deadline_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace rvi_t_switch_peer_test { // own names: the test programs are unity builds

namespace {

using rvi_test::DeadlineThread;
using switchtest::first_code;
using switchtest::Notice;
using switchtest::rec_count;
using switchtest::rows_on;

constexpr std::chrono::seconds kLimit(30);

// Request 12 of the first peer's session is s2's seventh query: login (1, 2), s1 and s2 (3, 4),
// s1's prepare (5), a request per query.  Without a target the walk starts at the first server
// again, whose new session meets no notice before the test ends: its login (1, 2), the rebuild
// (3 to 5), and fewer than seven requests after it.
const Notice kNotices[] = {
    {"a notice naming the second server", 12, true},
    {"a notice naming no server: the list walked again", 12, false},
};

// Each notice on servers of protocol levels 8 (the login asks the cluster's parameters), 9 and
// 10 (values at execution of LOB types stream).
struct Road {
    Notice n;
    uint16_t level;
};
const Road kRoads[] = {{kNotices[0], 8}, {kNotices[0], 9}, {kNotices[0], 10},
                       {kNotices[1], 8}, {kNotices[1], 9}, {kNotices[1], 10}};

class Switch : public switchtest::Service {
  protected:
    void serve_with_statements(const Notice& n, const std::vector<std::string>& script = {})
    {
        serve(n, script);
        if (HasFatalFailure())
            return;
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s1_), RVSQL_SUCCESS); // 3
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s2_), RVSQL_SUCCESS); // 4
    }
    // The server that answers a query on s2: its name, or "" when the call failed.
    std::string whoami() { return Service::whoami(s2_); }
    // Queries on s2, in a thread with a deadline, until one has met the notice and the next one
    // the redirect; the names answered.
    std::vector<std::string> queries_through_the_switch()
    {
        std::vector<std::string> names;
        DeadlineThread t([&] { names = whoami_through_the_switch(s2_); });
        t.join(kLimit);
        return names;
    }
    // The road's servers and statements with the script run on both: false when the test cannot
    // go on.
    bool start_road(const Notice& n, uint16_t level, const std::vector<std::string>& script = {})
    {
        level_ = level;
        serve_with_statements(n, script);
        return !IsSkipped() && !HasFatalFailure();
    }
    // Queries on s2 until one met the redirect, which must reach the server n names: the
    // requests the connection's session there took until then (0 after a failure).
    size_t switch_by_s2(const Notice& n)
    {
        const std::vector<std::string> names = queries_through_the_switch();
        EXPECT_FALSE(names.empty());
        EXPECT_EQ(names.empty() ? "" : names.back(), n.named ? "B" : "A");
        return names.empty() ? 0 : last_session_commands(current(n)).size();
    }
    // s1 prepared with an INSERT of two values bound to key and text (its length in *text_len).
    void prepare_insert(srint4* key, char* text, slength text_cap, slength* text_len)
    {
        ASSERT_EQ(rvi_prepare(s1_, "insert into t2 values(?, ?)"), RVSQL_SUCCESS); // 5
        ASSERT_EQ(
            rvi_bind_param(s1_, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, key, 0, &key_len_),
            RVSQL_SUCCESS);
        ASSERT_EQ(rvi_bind_param(s1_, 2, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_VARCHAR, 20, 0, text,
                                 text_cap, text_len),
                  RVSQL_SUCCESS);
    }
    // The road's servers and statements, s1 prepared with the INSERT of key_ and text_: false
    // when the test cannot go on.
    bool batch_road(const Notice& n, uint16_t level)
    {
        level_ = level;
        serve_with_statements(n);
        if (IsSkipped() || HasFatalFailure())
            return false;
        key_ = 0;
        memset(text_, 0, sizeof text_);
        text_len_ = RVSQL_NTS;
        prepare_insert(&key_, text_, sizeof text_, &text_len_);
        return !HasFatalFailure();
    }
    // The redirect met while s1 waits in a sequence of values at execution, after steps of it.
    void redirect_while_waiting(const Notice& n, int steps);
    // The peer the connection works on after the switch.
    peertest::Peer& current(const Notice& n) { return n.named ? *b_ : *a_; }

    // The requests the first peer took on the connection's session (the last one it accepted), by
    // command word in arrival order.
    std::vector<uint16_t> commands_on_a() { return last_session_commands(*a_); }

    rhstmt s1_ = nullptr;
    rhstmt s2_ = nullptr;
    slength key_len_ = 0;
    srint4 key_ = 0;
    char text_[8] = {};
    slength text_len_ = RVSQL_NTS;
};

// s1 waits in a data-at-execution sequence for the second value of an INSERT when s2's query
// meets the notice; the next query carries out the redirect and gets its answer from the new
// session.  s1's sequence is given up as a prepare would give it up (its next calls are refused,
// sending nothing, with a record that names the switch), its value never reaches a server, and
// s1 works again on the new session.  The sequence stands where the execution asked for the
// value, where rvi_param_data handed it out, or where a piece was put.
TEST_F(Switch, RedirectWhileAValueAtExecutionIsAwaited)
{
    const char* const kStates[] = {"the value wanted", "the value handed out", "a piece put"};
    for (const auto& [n, level] : kRoads)
        for (int steps = 1; steps <= 3; ++steps) {
            SCOPED_TRACE(std::string(n.why) + ", protocol level " + std::to_string(level) + ", " +
                         kStates[steps - 1]);
            level_ = level;
            serve_with_statements(n);
            if (IsSkipped() || HasFatalFailure())
                return;
            redirect_while_waiting(n, steps);
            if (HasFatalFailure())
                return;
        }
}

void Switch::redirect_while_waiting(const Notice& n, int steps)
{
    srint4 key = 1;
    slength at_exec = RVSQL_DATA_AT_EXEC;
    char text[8] = "xyz";
    prepare_insert(&key, text, sizeof text, &at_exec);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(rvi_exec(s1_), RVSQL_NEED_DATA);
    rpointer wanted = nullptr;
    if (steps >= 2)
        ASSERT_EQ(rvi_param_data(s1_, &wanted), RVSQL_NEED_DATA);
    if (steps >= 3)
        ASSERT_EQ(rvi_put_data(s1_, const_cast<char*>("abc"), 3), RVSQL_SUCCESS);

    const std::vector<std::string> names = queries_through_the_switch(); // 12 carries the notice
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), n.named ? "B" : "A") << "the query that met the redirect was answered";
    EXPECT_EQ(std::count(names.begin(), names.end(), ""), 0) << "no query failed";
    EXPECT_EQ(sessions(*a_), n.named ? 3u : 4u)
        << "two sessions of the set-up, the connection's, and one more only when the list was walked";

    // The sequence is gone with the session: its next calls say so, and nothing was stored.
    const size_t sent = last_session_commands(current(n)).size();
    EXPECT_EQ(rvi_put_data(s1_, const_cast<char*>("def"), 3), RVSQL_ERROR);
    EXPECT_EQ(first_code(RVSQL_HANDLE_STMT, s1_), RVI_ERR_SWITCHED);
    EXPECT_EQ(rvi_param_data(s1_, &wanted), RVSQL_ERROR);
    EXPECT_EQ(first_code(RVSQL_HANDLE_STMT, s1_), RVI_ERR_SWITCHED);
    EXPECT_EQ(last_session_commands(current(n)).size(), sent) << "nothing sent";

    // s1 is prepared on the new session: the same sequence again stores its row there.
    key = 2;
    ASSERT_EQ(rvi_exec(s1_), RVSQL_NEED_DATA) << first_code(RVSQL_HANDLE_STMT, s1_);
    ASSERT_EQ(rvi_param_data(s1_, &wanted), RVSQL_NEED_DATA);
    ASSERT_EQ(rvi_put_data(s1_, const_cast<char*>("def"), 3), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_param_data(s1_, &wanted), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, s1_);
    EXPECT_EQ(t2_rows(current(n)), std::vector<std::string>{"2|def"});
    if (n.named)
        EXPECT_TRUE(t2_rows(*a_).empty());
}

// Three rows collected on s1 before s2 meets the notice go out with rvi_exec_batch after the
// redirect, to the new session, and are counted.
TEST_F(Switch, RowsCollectedBeforeARedirectGoToTheNewSession)
{
    for (const auto& [n, level] : kRoads) {
        SCOPED_TRACE(std::string(n.why) + ", protocol level " + std::to_string(level));
        if (!batch_road(n, level))
            return;
        srint4& key = key_;
        char* const text = text_;
        for (key = 1; key <= 3; ++key) {
            snprintf(text, sizeof text_, "r%d", static_cast<int>(key));
            ASSERT_EQ(rvi_exec_add_batch(s1_), RVSQL_SUCCESS);
        }
        const std::vector<std::string> names = queries_through_the_switch();
        ASSERT_FALSE(names.empty());
        ASSERT_EQ(names.back(), n.named ? "B" : "A");

        srint2 rc = RVSQL_ERROR;
        DeadlineThread send([&] { rc = rvi_exec_batch(s1_); });
        send.join(kLimit);
        EXPECT_EQ(rc, RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, s1_);
        slength count = -9;
        EXPECT_EQ(rvi_row_count(s1_, &count), RVSQL_SUCCESS);
        EXPECT_EQ(count, 3);
        EXPECT_EQ(t2_rows(current(n)), (std::vector<std::string>{"1|r1", "2|r2", "3|r3"}));
        if (n.named)
            EXPECT_TRUE(t2_rows(*a_).empty());
    }
}

// A batch whose first part went out to the old session before the redirect (the collected
// rows filled the batch's area, some 75,000 of them): the rest is not sent to a session that
// never saw the first part, and the batch says so with a record (the switch's -70065) instead
// of answering success; no row of it reaches the server the connection works on after a switch
// to the second.
TEST_F(Switch, ABatchPartlySentBeforeARedirectFailsWithARecord)
{
    for (const auto& [n, level] : kRoads) {
        SCOPED_TRACE(std::string(n.why) + ", protocol level " + std::to_string(level));
        if (!batch_road(n, level))
            return;
        srint4& key = key_;
        char* const text = text_;
        const size_t before = commands_on_a().size();
        int32_t sent_after = 0; // the rows collected when the first part went out
        for (key = 1; key <= 200000 && sent_after == 0; ++key) {
            snprintf(text, sizeof text_, "r%d", static_cast<int>(key % 100000));
            ASSERT_EQ(rvi_exec_add_batch(s1_), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, s1_);
            if (key % 1000 == 0 && commands_on_a().size() > before)
                sent_after = key;
        }
        ASSERT_GT(sent_after, 0) << "no part of the batch went out while it was collected";
        // Counted by the server: an answer of the fixture's sessions holds at most 16 KiB of rows.
        const std::vector<std::string> first_part = rows_on(*a_, "select count(*) from t2", level);
        ASSERT_NE(first_part, std::vector<std::string>{"0"});
        const std::vector<std::string> names = queries_through_the_switch();
        ASSERT_FALSE(names.empty());
        ASSERT_EQ(names.back(), n.named ? "B" : "A");

        srint2 rc = RVSQL_SUCCESS;
        DeadlineThread send([&] { rc = rvi_exec_batch(s1_); });
        send.join(kLimit);
        EXPECT_EQ(rc, RVSQL_ERROR);
        EXPECT_GE(rec_count(RVSQL_HANDLE_STMT, s1_), 1);
        EXPECT_EQ(first_code(RVSQL_HANDLE_STMT, s1_), -70065); // the session was switched
        EXPECT_EQ(rows_on(*a_, "select count(*) from t2", level), first_part);
        if (n.named)
            EXPECT_EQ(rows_on(*b_, "select count(*) from t2", level), std::vector<std::string>{"0"});
        // The statement works on the new session.
        key = 999999;
        snprintf(text, sizeof text_, "after");
        EXPECT_EQ(rvi_exec(s1_), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, s1_);
        EXPECT_EQ(rows_on(current(n), "select b from t2 where a = 999999", level),
                  std::vector<std::string>{"after"});
    }
}

// The rows of the table the notice tests read: a key and a text of some 200 bytes, so that 100 rows
// fill more than one 16 KiB answer in every result form.
constexpr int kBigRows = 100;
std::string big_text(int i)
{
    return std::to_string(i) + ":" + std::string(200, static_cast<char>('a' + i % 26));
}
std::vector<std::string> big_script()
{
    std::vector<std::string> script = {"create table big(a integer, b varchar(250))"};
    for (int i = 1; i <= kBigRows; ++i)
        script.push_back("insert into big values(" + std::to_string(i) + ", '" + big_text(i) + "')");
    return script;
}
std::vector<std::string> big_rows(int n)
{
    std::vector<std::string> out;
    for (int i = 1; i <= n; ++i)
        out.push_back(std::to_string(i) + "|" + big_text(i));
    return out;
}

// Every row of the open result of s, "a|b" each; a failed call ends the list with its code.
std::vector<std::string> fetch_all(rhstmt s)
{
    std::vector<std::string> out;
    for (;;) {
        ulength got = 0;
        const srint2 rc = rvi_fetch(s, &got);
        if (rc == RVSQL_NO_DATA)
            return out;
        srint4 a = 0;
        char b[300] = {};
        slength ind = 0;
        if (rc != RVSQL_SUCCESS || rvi_get_data(s, 1, RVSQL_C_SLONG, &a, sizeof a, &ind) != RVSQL_SUCCESS ||
            rvi_get_data(s, 2, RVSQL_C_CHAR, b, sizeof b, &ind) != RVSQL_SUCCESS) {
            out.push_back("<error " + std::to_string(first_code(RVSQL_HANDLE_STMT, s)) + ">");
            return out;
        }
        out.push_back(std::to_string(a) + "|" + b);
    }
}

// A SWITCH notice on an answer that carries rows: the query's first answer, or the answer of
// the fetch that brings the rest of the result.  On each result form (row buffers, packed
// blocks kept or unpacked on receipt), with or without the result-set cache section after the
// rows, and on protocol levels 8 to 10, the call that met the notice answers its rows as it
// would without it, and the next call runs on the server the notice names.
struct RowsRoad {
    uint8_t form;
    bool cache_section;
    bool fetch; // the notice comes with the first fetch's answer, not the query's
};
const RowsRoad kRowsRoads[] = {{0, false, false}, {1, false, false}, {2, false, false},
                               {0, true, false},  {1, true, false},  {2, true, false},
                               {0, false, true},  {1, false, true},  {2, false, true}};

TEST_F(Switch, ANoticeOnAnAnswerWithRowsLeavesTheRowsWhole)
{
    constexpr uint16_t kCmdPrepare = 5;
    constexpr uint16_t kCmdFetch = 7;
    for (const RowsRoad& road : kRowsRoads)
        for (const uint16_t level : {8, 9, 10}) {
            SCOPED_TRACE("result form " + std::to_string(road.form) +
                         (road.cache_section ? ", cache section" : "") +
                         (road.fetch ? ", the fetch's answer" : ", the query's answer") +
                         ", protocol level " + std::to_string(level));
            level_ = level;
            result_form_ = road.form;
            cache_section_ = road.cache_section;
            // The login's requests (at level 8 also the three of its query of the cluster's
            // parameters), s1's and s2's allocation, s1's query, its first fetch.
            const uint32_t login = level == 8 ? 5 : 2;
            const Notice n = {"", login + (road.fetch ? 4 : 3), true};
            serve_with_statements(n, big_script());
            if (IsSkipped() || HasFatalFailure())
                return;
            const int want = road.fetch ? kBigRows : 3;
            const std::string sql = road.fetch ? "select a, b from big order by a"
                                               : "select a, b from big where a <= 3 order by a";
            srint2 rc = RVSQL_ERROR;
            std::vector<std::string> got;
            std::string next;
            DeadlineThread t([&] {
                rc = rvi_exec_direct(s1_, sql.c_str());
                if (rc == RVSQL_SUCCESS)
                    got = fetch_all(s1_);
                next = whoami();
            });
            t.join(kLimit);
            EXPECT_EQ(rc, RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, s1_);
            EXPECT_TRUE(got == big_rows(want))
                << got.size() << " rows, the last " << (got.empty() ? "none" : got.back().substr(0, 20));
            EXPECT_EQ(next, "B") << "the call after the notice";
            EXPECT_EQ(sessions(*a_), 3u) << "the set-up's two sessions and the connection's";
            // The road was the one named: the notice came with that request's answer.
            const std::vector<uint16_t> cmds = commands_on_a();
            EXPECT_EQ(cmds.size(), n.at) << "no request went to the first server after the notice";
            if (!cmds.empty())
                EXPECT_EQ(cmds.back(), road.fetch ? kCmdFetch : kCmdPrepare);
        }
}

// A redirect that loses the session it switched to, or never gets one: the notice names the
// second server, which closes the session while the rebuild allocates a statement or prepares
// one again (exchanges without failover), or has stopped before the switch.  The call that
// carried out the redirect fails; the next ordinary call fails over as it would on meeting the
// loss itself (to the first server: -70065, the request unanswered), and the connection works
// on from there.
TEST_F(Switch, ASessionLostDuringARedirectIsFailedOverByTheNextCall)
{
    constexpr uint16_t kStartup = 200, kLogin = 1, kAlloc = 3, kPrepare = 5;
    const struct Road {
        const char* why;
        const char* b_fault; // the second peer's sessions close at that request
        bool prepared;       // s1 and s2 prepared: the rebuild prepares them again
        bool stop_b;         // the second peer stops before the switch
        // What the second peer answered the connection before it closed at the next request.
        std::vector<uint16_t> b_answered;
    } roads[] = {
        {"the rebuild allocates a statement on a server that died",
         "close@6",
         false,
         false,
         {kStartup, kLogin, kAlloc, kAlloc, kAlloc}},
        {"the rebuild prepares a statement again on a server that died",
         "close@6",
         true,
         false,
         {kStartup, kLogin, kAlloc, kPrepare, kAlloc}},
        {"the switch meets a server that stopped", "", false, true, {}},
    };
    for (const Road& r : roads) {
        SCOPED_TRACE(r.why);
        b_fault_ = r.b_fault;
        // The first peer's requests: the login (1, 2), s1 to s4 (3 to 6), the prepares (7, 8),
        // then s4's query, which carries the notice.
        const Notice n = {"", r.prepared ? 9u : 7u, true};
        serve_with_statements(n);
        if (IsSkipped() || HasFatalFailure())
            return;
        rhstmt s3 = nullptr, s4 = nullptr;
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s3), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s4), RVSQL_SUCCESS);
        if (r.prepared) {
            ASSERT_EQ(rvi_prepare(s1_, "select name from whoami"), RVSQL_SUCCESS);
            ASSERT_EQ(rvi_prepare(s2_, "select name from whoami"), RVSQL_SUCCESS);
        }
        std::swap(s2_, s4); // whoami() asks on s4, the last of the list
        int32_t redirect_code = 0, next_code = 0, alloc_code = 0;
        srint2 redirect_rc = RVSQL_SUCCESS, next_rc = RVSQL_SUCCESS, alloc_rc = RVSQL_ERROR;
        std::string first, after;
        DeadlineThread t([&] {
            first = whoami(); // meets the notice
            if (r.stop_b)
                b_.reset();
            redirect_rc = rvi_exec_direct(s2_, "select name from whoami");
            redirect_code = first_code(RVSQL_HANDLE_STMT, s2_);
            // A statement allocation is the next call that talks to a server.
            rhstmt fresh = nullptr;
            next_rc = rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &fresh);
            next_code = first_code(RVSQL_HANDLE_DBC, con_);
            alloc_rc = rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &fresh);
            alloc_code = first_code(RVSQL_HANDLE_DBC, con_);
            if (alloc_rc == RVSQL_SUCCESS) {
                std::swap(s2_, fresh);
                after = whoami();
                std::swap(s2_, fresh);
                rvi_free_handle(RVSQL_HANDLE_STMT, fresh);
            }
        });
        t.join(kLimit);
        std::swap(s2_, s4);
        EXPECT_EQ(first, "A");
        EXPECT_EQ(redirect_rc, RVSQL_ERROR) << "the redirect lost its session";
        EXPECT_NE(redirect_code, 0);
        if (!r.b_answered.empty()) {
            // The road was the one named: the connection's session on the second peer (its
            // third, after the set-up's) ended in the rebuild.
            std::vector<uint16_t> answered;
            for (const rvi::peer::peer_cmd_rec& c : rvi::peer::peer_get_commands(b_->srv()))
                if (c.conn == 3)
                    answered.push_back(c.cmd);
            EXPECT_EQ(answered, r.b_answered);
        }
        EXPECT_EQ(next_rc, RVSQL_ERROR);
        EXPECT_EQ(next_code, RVI_ERR_SWITCHED) << "the next call failed over, unanswered";
        EXPECT_EQ(alloc_rc, RVSQL_SUCCESS) << alloc_code;
        EXPECT_EQ(after, "A") << "the connection works on the first server";
        EXPECT_EQ(sessions(*a_), 4u) << "the set-up's two, the connection's first and its failover";
        rvi_free_handle(RVSQL_HANDLE_STMT, s3);
        rvi_free_handle(RVSQL_HANDLE_STMT, s4);
    }
}

// Read/write separation (switch_fixture.h: both servers primaries announcing one standby, which
// refuses writes of t2) with a redirect: the notice names the second primary and rides on the
// n-th answer of the first primary's session or of the standby's, at each read share, with the
// field-encryption mode's prepared road too.  The redirect is carried out as without separation:
// the primary session moves to the second server and the standby is logged in again as that
// server's login answer names it.  Every call answers, every row the application wrote is on a
// primary once (none on the standby, none twice), the rows written after the switch are on the
// second server, and the connection works on, alive.
TEST_F(Switch, ARedirectUnderReadWriteSeparationMovesThePrimaryAndKeepsTheStandby)
{
    constexpr int kWrites = 10;
    // The standby's notice comes with that answer of each of its sessions, the one each redirect
    // logs in too: at the third, the first allocation of every session (the one a redirect's
    // rebuild makes) would carry one, and no allocation could end but on a redirect.
    for (const bool on_standby : {false, true})
        for (const uint32_t at : {3u, 4u, 6u, 7u, 10u, 11u})
            for (const int32_t share : {-1, 0, 25})
                for (const bool fenc : {false, true}) {
                    // Without separation only the prepared road of field encryption: the plain
                    // one is the other tests' of this program.
                    if ((on_standby && (share < 0 || at == 3)) || (!on_standby && at == 4) || (share < 0 && !fenc))
                        continue;
                    SCOPED_TRACE(std::string(on_standby ? "the standby's" : "the primary's") + " answer " +
                                 std::to_string(at) +
                                 (share < 0 ? ", no separation" : ", read share " + std::to_string(share)) +
                                 (fenc ? ", field encryption" : ""));
                    rw_share_ = share;
                    notice_on_standby_ = on_standby;
                    field_encrypt_ = fenc;
                    serve(Notice{"", at, true});
                    if (IsSkipped() || HasFatalFailure())
                        return;
                    const uint64_t b_before = sessions(*b_), s_before = s_ != nullptr ? sessions(*s_) : 0;
                    std::vector<std::string> failed;
                    srint4 dead = -1, rw = -1;
                    srint4 active = -1;
                    bool fresh_ok = false;
                    DeadlineThread t([&] {
                        rhstmt st = nullptr;
                        if (rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &st) != RVSQL_SUCCESS) {
                            failed.push_back("alloc: " + std::to_string(first_code(RVSQL_HANDLE_DBC, con_)));
                            return;
                        }
                        for (int i = 1; i <= kWrites; ++i) {
                            const std::string w = "insert into t2 values(" + std::to_string(i) + ", 'w')";
                            if (rvi_exec_direct(st, w.c_str()) != RVSQL_SUCCESS)
                                failed.push_back(w + ": " + std::to_string(first_code(RVSQL_HANDLE_STMT, st)));
                            // A read between the writes: the standby's to answer at a read share.
                            if (rvi_exec_direct(st, "select count(*) from whoami") != RVSQL_SUCCESS)
                                failed.push_back("read " + std::to_string(i) + ": " +
                                                 std::to_string(first_code(RVSQL_HANDLE_STMT, st)));
                            rvi_close_cursor(st);
                        }
                        rvi_free_handle(RVSQL_HANDLE_STMT, st);
                        srint4 len = 0;
                        rvi_get_con_attr(con_, RVSQL_ATTR_CONNECTION_DEAD, &dead, sizeof dead, &len);
                        rvi_get_con_attr(con_, RVSQL_ATTR_RW_SEPARATE, &rw, sizeof rw, &len);
                        active = rvi_con_is_active(con_);
                        rhstmt fresh = nullptr;
                        fresh_ok = rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &fresh) == RVSQL_SUCCESS &&
                                   rvi_exec_direct(fresh, "insert into t2 values(99, 'x')") == RVSQL_SUCCESS;
                        rvi_free_handle(RVSQL_HANDLE_STMT, fresh);
                    });
                    t.join(kLimit);
                    EXPECT_TRUE(failed.empty()) << failed.size() << " calls failed, the first " << failed.front();
                    // The standby's notice comes again on its later sessions: a redirect to the
                    // second server each time.
                    if (on_standby) {
                        EXPECT_GT(sessions(*b_), b_before) << "the primary session moved to the second server";
                        EXPECT_EQ(sessions(*s_) - s_before, sessions(*b_) - b_before)
                            << "the standby logged in again with each new primary";
                    } else {
                        EXPECT_EQ(sessions(*b_), b_before + 1) << "the primary session moved to the second server";
                        if (s_ != nullptr)
                            EXPECT_EQ(sessions(*s_), s_before + 1) << "the standby logged in again for the second primary";
                    }
                    EXPECT_EQ(dead, 0);
                    EXPECT_EQ(active, 1);
                    EXPECT_EQ(rw, share < 0 ? 0 : 1) << "separation goes on";
                    EXPECT_TRUE(fresh_ok);
                    // Every row once, on a primary; the last ones on the second.
                    std::vector<std::string> on_a = rows_on(*a_, "select a || '' from t2");
                    std::vector<std::string> on_b = rows_on(*b_, "select a || '' from t2");
                    std::vector<std::string> all = on_a;
                    all.insert(all.end(), on_b.begin(), on_b.end());
                    std::sort(all.begin(), all.end());
                    std::vector<std::string> want;
                    for (int i = 1; i <= kWrites; ++i)
                        want.push_back(std::to_string(i));
                    want.push_back("99");
                    std::sort(want.begin(), want.end());
                    EXPECT_EQ(all, want);
                    EXPECT_TRUE(std::find(on_b.begin(), on_b.end(), "99") != on_b.end());
                    EXPECT_TRUE(std::find(on_b.begin(), on_b.end(), std::to_string(kWrites)) != on_b.end());
                    if (s_ != nullptr)
                        EXPECT_EQ(rows_on(*s_, "select a || '' from t2"), std::vector<std::string>{});
                }
}

// What a statement had under way on the old session and the redirect (carried out by s2's query)
// closed: the results a CALL still had to give, the cursor a positioned statement names, the
// output values an execution left to stream, a LOB value put in pieces.  Every call that needs
// them answers -1 with RVI_ERR_SWITCHED and sends nothing, and keeps answering so until a new
// execution or a close; no row changes on either server.
const Road kNamedRoads[] = {{kNotices[0], 9}, {kNotices[0], 10}, {kNotices[1], 9}};

TEST_F(Switch, ResultsACallStillHadAfterARedirectAreGone)
{
    for (const auto& [n, level] : kNamedRoads) {
        SCOPED_TRACE(std::string(n.why) + ", protocol level " + std::to_string(level));
        if (!start_road(n, level))
            return;
        // The first result open and read in part, the second waiting on the first server.
        ASSERT_EQ(rvi_exec_direct(s1_, "CALL RVI_PROC('SELECT 11 UNION ALL SELECT 12', 'SELECT 22')"),
                  RVSQL_SUCCESS)
            << first_code(RVSQL_HANDLE_STMT, s1_); // 5
        ASSERT_EQ(rvi_fetch(s1_, nullptr), RVSQL_SUCCESS);
        const size_t sent = switch_by_s2(n);
        peertest::Peer& now = current(n);
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE("asked again: " + std::to_string(i));
            EXPECT_EQ(rvi_more_results(s1_), RVSQL_ERROR) << "not the end of the results";
            EXPECT_EQ(first_code(RVSQL_HANDLE_STMT, s1_), RVI_ERR_SWITCHED);
        }
        EXPECT_EQ(rvi_fetch(s1_, nullptr), RVSQL_ERROR);
        EXPECT_EQ(first_code(RVSQL_HANDLE_STMT, s1_), RVI_ERR_SWITCHED) << "the closed mark stays";
        EXPECT_EQ(last_session_commands(now).size(), sent) << "nothing sent";
        // Closed by the application, the statement has nothing more to give, and runs anew.
        EXPECT_EQ(rvi_close_cursor(s1_), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_more_results(s1_), RVSQL_NO_DATA);
        EXPECT_EQ(Service::whoami(s1_), n.named ? "B" : "A");
    }
}

// The answer of the CALL carries the notice: rvi_more_results is the call that meets the
// redirect, and its request, which asks the old session for the next result, is not sent to
// the new one.
TEST_F(Switch, MoreResultsThatMeetsTheRedirectAsksTheNewServerNothing)
{
    constexpr uint16_t kMoreResult = 44;
    for (const uint16_t level : {9, 10}) {
        SCOPED_TRACE("protocol level " + std::to_string(level));
        level_ = level;
        serve_with_statements(Notice{"the CALL's answer", 5, true});
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(rvi_exec_direct(s1_, "CALL RVI_PROC('SELECT 11', 'SELECT 22')"), RVSQL_SUCCESS); // 5
        ASSERT_EQ(rvi_fetch(s1_, nullptr), RVSQL_SUCCESS);
        srint2 rc = RVSQL_SUCCESS;
        DeadlineThread t([&] { rc = rvi_more_results(s1_); });
        t.join(kLimit);
        EXPECT_EQ(rc, RVSQL_ERROR);
        EXPECT_EQ(first_code(RVSQL_HANDLE_STMT, s1_), RVI_ERR_SWITCHED);
        for (uint16_t cmd : last_session_commands(*b_))
            EXPECT_NE(cmd, kMoreResult) << "the next result asked of the new server";
        EXPECT_EQ(rvi_more_results(s1_), RVSQL_ERROR);
        EXPECT_EQ(first_code(RVSQL_HANDLE_STMT, s1_), RVI_ERR_SWITCHED) << "the closed mark stays";
        EXPECT_EQ(rvi_fetch(s1_, nullptr), RVSQL_ERROR);
        EXPECT_EQ(first_code(RVSQL_HANDLE_STMT, s1_), RVI_ERR_SWITCHED);
        EXPECT_EQ(whoami(), "B");
    }
}

// s1's cursor C1 stands on a row of t2 when the redirect closes it: a direct UPDATE ... WHERE
// CURRENT OF it, under the name as set, in other letter case or quoted, is refused before
// anything is sent, and no row of t2 changes on either server.
TEST_F(Switch, APositionedUpdateOfACursorTheRedirectClosedIsRefusedUnsent)
{
    const char* const kTexts[] = {"update t2 set b = 'x' where current of C1",
                                  "UPDATE t2 SET b = 'x' WHERE CURRENT OF c1",
                                  "update t2 set b = 'x' where current /* the cursor */ of \"C1\""};
    for (const auto& [n, level] : kNamedRoads) {
        SCOPED_TRACE(std::string(n.why) + ", protocol level " + std::to_string(level));
        updatable_ = true;
        if (!start_road(n, level, {"insert into t2 values(1, 'one')", "insert into t2 values(2, 'two')"}))
            return;
        ASSERT_EQ(rvi_set_cursor_name(s1_, reinterpret_cast<const urbyte*>("C1"), RVSQL_NTS),
                  RVSQL_SUCCESS);                                                         // 5
        ASSERT_EQ(rvi_exec_direct(s1_, "select a, b from t2 order by a"), RVSQL_SUCCESS); // 6
        ASSERT_EQ(rvi_fetch(s1_, nullptr), RVSQL_SUCCESS);
        const size_t sent = switch_by_s2(n);
        peertest::Peer& now = current(n);
        for (const char* sql : kTexts) {
            SCOPED_TRACE(sql);
            EXPECT_EQ(rvi_exec_direct(s2_, sql), RVSQL_ERROR);
            EXPECT_EQ(first_code(RVSQL_HANDLE_STMT, s2_), RVI_ERR_SWITCHED);
        }
        EXPECT_EQ(last_session_commands(now).size(), sent) << "nothing sent";
        EXPECT_EQ(t2_rows(*a_), (std::vector<std::string>{"1|one", "2|two"}));
        if (n.named)
            EXPECT_EQ(t2_rows(*b_), (std::vector<std::string>{"1|one", "2|two"}));
        // A text naming another cursor, or none, still goes.
        EXPECT_EQ(rvi_exec_direct(s2_, "update t2 set b = 'current of C1' where a = 2"), RVSQL_SUCCESS)
            << first_code(RVSQL_HANDLE_STMT, s2_);
        EXPECT_EQ(t2_rows(now), (std::vector<std::string>{"1|one", "2|current of C1"}));
    }
}

// An execution left an output value to stream when the redirect came: rvi_param_data and the
// get-data of the value answer with the switch's record, nothing sent.
TEST_F(Switch, AStreamedOutputValueTheRedirectDroppedIsRefused)
{
    for (const auto& [n, level] : kNamedRoads) {
        SCOPED_TRACE(std::string(n.why) + ", protocol level " + std::to_string(level));
        if (!start_road(n, level))
            return;
        char streamed[64] = {};
        slength streamed_ind = 0;
        ASSERT_EQ(rvi_prepare(s1_, "CALL RVI_PROC(OUT ?)"), RVSQL_SUCCESS)
            << first_code(RVSQL_HANDLE_STMT, s1_);
        ASSERT_EQ(rvi_bind_param(s1_, 1, RVSQL_PARAM_OUTPUT_STREAM, RVSQL_C_CHAR, RVSQL_VARCHAR, 50, 0,
                                 streamed, sizeof streamed, &streamed_ind),
                  RVSQL_SUCCESS);
        ASSERT_EQ(rvi_exec(s1_), RVSQL_PARAM_DATA_AVAILABLE) << first_code(RVSQL_HANDLE_STMT, s1_);
        const size_t sent = switch_by_s2(n);
        peertest::Peer& now = current(n);
        rpointer got = nullptr;
        EXPECT_EQ(rvi_param_data(s1_, &got), RVSQL_ERROR);
        EXPECT_EQ(first_code(RVSQL_HANDLE_STMT, s1_), RVI_ERR_SWITCHED);
        slength ind = 0;
        EXPECT_EQ(rvi_get_data(s1_, 1, RVSQL_C_CHAR, streamed, sizeof streamed, &ind), RVSQL_ERROR);
        EXPECT_EQ(first_code(RVSQL_HANDLE_STMT, s1_), RVI_ERR_SWITCHED);
        EXPECT_EQ(rvi_param_data(s1_, &got), RVSQL_ERROR);
        EXPECT_EQ(first_code(RVSQL_HANDLE_STMT, s1_), RVI_ERR_SWITCHED) << "the mark stays";
        EXPECT_EQ(last_session_commands(now).size(), sent) << "nothing sent";
        // Executed again on the new session, the value streams from there.
        ASSERT_EQ(rvi_exec(s1_), RVSQL_PARAM_DATA_AVAILABLE) << first_code(RVSQL_HANDLE_STMT, s1_);
        EXPECT_EQ(rvi_param_data(s1_, &got), RVSQL_PARAM_DATA_AVAILABLE)
            << first_code(RVSQL_HANDLE_STMT, s1_);
    }
}

// A TEXT value put in pieces at execution (streamed to the server piece by piece at protocol
// level 10, held by the client at 9) when the redirect comes between two pieces: the next piece
// and the end of the sequence answer with the switch's record, nothing is sent, and no row is
// stored on either server.
TEST_F(Switch, APieceOfALobValuePutAfterARedirectIsRefusedUnsent)
{
    constexpr size_t kPiece = 16384;
    const std::string value = std::string(2 * kPiece, 'v');
    for (const auto& [n, level] : kNamedRoads) {
        SCOPED_TRACE(std::string(n.why) + ", protocol level " + std::to_string(level));
        lob_columns_ = true;
        lob_inrow_ = 0;
        // After the login (1, 2), s1 and s2 (3, 4), the prepare (5), the execution's start and
        // the first piece (at most four requests): s2's queries meet the notice at 12.
        if (!start_road(n, level, {"create table lp(id integer, c text)"}))
            return;
        srint4 key = 1;
        slength key_len = 0, at_exec = RVSQL_DATA_AT_EXEC;
        ASSERT_EQ(rvi_prepare(s1_, "insert into lp values(?, ?)"), RVSQL_SUCCESS);
        ASSERT_EQ(
            rvi_bind_param(s1_, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &key, 0, &key_len),
            RVSQL_SUCCESS);
        ASSERT_EQ(rvi_bind_param(s1_, 2, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_TEXT, value.size(), 0,
                                 &at_exec, 0, &at_exec),
                  RVSQL_SUCCESS);
        ASSERT_EQ(rvi_exec(s1_), RVSQL_NEED_DATA);
        rpointer wanted = nullptr;
        ASSERT_EQ(rvi_param_data(s1_, &wanted), RVSQL_NEED_DATA);
        ASSERT_EQ(rvi_put_data(s1_, const_cast<char*>(value.data()), kPiece), RVSQL_SUCCESS);
        ASSERT_LT(commands_on_a().size(), 12u) << "the notice comes after the first piece";
        const size_t sent = switch_by_s2(n);
        peertest::Peer& now = current(n);
        EXPECT_EQ(rvi_put_data(s1_, const_cast<char*>(value.data() + kPiece), kPiece), RVSQL_ERROR);
        EXPECT_EQ(first_code(RVSQL_HANDLE_STMT, s1_), RVI_ERR_SWITCHED);
        EXPECT_EQ(rvi_param_data(s1_, &wanted), RVSQL_ERROR);
        EXPECT_EQ(first_code(RVSQL_HANDLE_STMT, s1_), RVI_ERR_SWITCHED);
        EXPECT_EQ(last_session_commands(now).size(), sent) << "nothing sent";
        EXPECT_EQ(rows_on(*a_, "select count(*) from lp", level), std::vector<std::string>{"0"});
        if (n.named)
            EXPECT_EQ(rows_on(*b_, "select count(*) from lp", level), std::vector<std::string>{"0"});
    }
}

} // namespace

} // namespace rvi_t_switch_peer_test
