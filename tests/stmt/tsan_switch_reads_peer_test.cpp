// Calls that read the session while another thread's call changes it (switch_fixture.h): the
// second thread's call runs inside the change's accounting or reads under the channel mutex, so
// that ThreadSanitizer sees no read of what the change rewrites; and a diagnostic read never
// refuses another thread's call.  Each case: one thread's queries meet a redirect (the first
// server's SWITCH notice) or the failover walk (the first server stopped), while another thread
// kills the connection or logs it out (the logout once the querying thread is done with its
// statements, as the header asks), ends the environment's transactions without pause, or reads
// a LOB through a locator without pause; and a positioned UPDATE on one thread naming a cursor
// whose row count another thread reads without pause; and the session's connection attributes
// read without pause while another thread redirects.  Run under ThreadSanitizer and
// AddressSanitizer.

#include "switch_fixture.h"

#include "support/deadline_thread.h"
#include "support/digit_pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace rvi_t_tsan_switch_reads_peer_test { // own names: the test programs are unity builds

namespace {

using rvi_test::DeadlineThread;
using rvi_test::wait_for;
using switchtest::first_code;
using switchtest::rec_count;

constexpr std::chrono::seconds kLimit(60);

// The notice of the first peer at its request 7: the answer to s2's first query (the login's
// two, three allocations, s1's prepare); the next query carries out the redirect.
constexpr uint32_t kNoticeAt = 7;

class SwitchReads : public switchtest::Service {
  protected:
    // Both peers, the connection logged in, s1 and s2 allocated, s1 prepared with a query; the
    // first peer asks for the switch (named) or is ready to be stopped (the walk).
    void serve_change(bool redirect)
    {
        serve([&](const std::string& b) { return redirect ? "switch@" + std::to_string(kNoticeAt) + ":" + b : ""; });
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s1_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s2_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_prepare(s1_, "select name from whoami"), RVSQL_SUCCESS);
    }
    // The connection's session has reached the second peer: its third session there, after the
    // set-up's two.  Polled: no call of the library is ordered before the caller's next one.
    bool on_b() { return wait_for([&] { return sessions(*b_) >= 3; }, kLimit); }
    rhstmt s1_ = nullptr;
    rhstmt s2_ = nullptr;
};

// A kill or a logout on one thread while another thread's queries carry out the redirect or
// walk the server list: the kill and the logout read whether the connection is logged in under
// the channel mutex, the logout releases the statements inside the change's accounting.
TEST_F(SwitchReads, KillAndLogoutWhileAnotherThreadChangesTheSession)
{
    const struct Case {
        const char* why;
        bool redirect;
        bool kill;
    } cases[] = {
        {"a kill during a redirect", true, true},
        {"a logout after a redirect", true, false},
        {"a kill during the walk", false, true},
        {"a logout after the walk", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        serve_change(c.redirect);
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!c.redirect)
            a_.reset(); // the next request meets the lost session and walks to the second
        std::atomic<bool> queried{false};
        std::vector<std::string> names;
        srint2 end_rc = RVSQL_ERROR;
        bool reached_b = false;
        DeadlineThread querying([&] {
            for (int i = 0; i < 6; ++i)
                names.push_back(whoami(s2_));
            // Not ordered before the other thread's call: it reads the session on its own.
            queried.store(true, std::memory_order_relaxed);
            if (c.kill)
                for (int i = 0; i < 4; ++i)
                    names.push_back(whoami(s2_));
        });
        DeadlineThread ending([&] {
            reached_b = on_b();
            if (!reached_b)
                return;
            if (c.kill) {
                end_rc = rvi_kill_con(con_);
                return;
            }
            wait_for([&] { return queried.load(std::memory_order_relaxed); }, kLimit);
            end_rc = rvi_logout(con_);
        });
        querying.join(kLimit);
        ending.join(kLimit);
        EXPECT_EQ(end_rc, RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_DBC, con_);
        EXPECT_TRUE(reached_b) << "the session reached the second server";
        // After a redirect s2 works on the second server (unless the kill came first); after the
        // walk it stays invalid.
        if (c.redirect && !c.kill)
            EXPECT_NE(std::find(names.begin(), names.end(), "B"), names.end());
        for (const std::string& n : names)
            EXPECT_TRUE(n.empty() || n == "A" || n == "B") << n;
        close();
    }
}

// Connection attributes of the session read without pause on one thread (the server name, its
// version and host, the user, the schema, the server mode) while another thread's queries carry
// out the redirect, whose login rewrites them in place: each is read once no switch runs, under
// the lock the switch takes, so that ThreadSanitizer sees no read of what the redirect writes and
// each text is one server's whole.  A setting that goes with the login, set meanwhile, is refused
// as on any logged-in connection; a setting of the connection's own is taken.
TEST_F(SwitchReads, SessionAttributesReadWhileAnotherThreadRedirects)
{
    named_peers_ = true;
    serve_change(true);
    if (IsSkipped() || HasFatalFailure())
        return;
    const auto text = [&](srint4 id) {
        char buf[160] = {};
        srint4 len = 0;
        return rvi_get_con_attr(con_, id, buf, sizeof buf, &len) == RVSQL_SUCCESS ? std::string(buf) : "<failed>";
    };
    std::atomic<bool> stop{false};
    std::vector<std::string> odd;
    int reads = 0;
    std::vector<std::string> names;
    DeadlineThread reading([&] {
        while (!stop.load()) {
            const std::string name = text(RVSQL_ATTR_SERVER_NAME), version = text(RVSQL_ATTR_SERVER_VERSION);
            if (name != "peer_a" && name != "peer_b")
                odd.push_back("server name " + name);
            if (version != "V8.1.3.100-a" && version != "V8.1.3.100-b")
                odd.push_back("version " + version);
            if (text(RVSQL_ATTR_SERVER_HOST) != "127.0.0.1")
                odd.push_back("host " + text(RVSQL_ATTR_SERVER_HOST));
            if (text(RVSQL_ATTR_LOGIN_USER) != "SYSDBA")
                odd.push_back("user " + text(RVSQL_ATTR_LOGIN_USER));
            if (text(RVSQL_ATTR_CURRENT_SCHEMA) == "<failed>")
                odd.push_back("schema");
            srint2 mode = -1;
            srint4 len = 0;
            if (rvi_get_con_attr(con_, RVSQL_ATTR_SERVER_MODE, &mode, sizeof mode, &len) != RVSQL_SUCCESS)
                odd.push_back("server mode");
            if (rvi_set_con_attr(con_, RVSQL_ATTR_APP_NAME, const_cast<char*>("app"), RVSQL_NTS) != RVSQL_ERROR)
                odd.push_back("the application name taken after login");
            if (rvi_set_con_attr(con_, RVSQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<rpointer>(30), 0) != RVSQL_SUCCESS)
                odd.push_back("query timeout");
            ++reads;
        }
    });
    DeadlineThread querying([&] {
        names = whoami_through_the_switch(s2_);
        if (!names.empty() && names.back() != "B")
            names.push_back(whoami(s2_));
        stop.store(true);
    });
    querying.join(kLimit);
    reading.join(kLimit);
    EXPECT_TRUE(odd.empty()) << odd.size() << " odd reads, the first: " << odd.front();
    EXPECT_GT(reads, 0);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), "B");
    EXPECT_EQ(text(RVSQL_ATTR_SERVER_NAME), "peer_b") << "the session is the second server's";
    EXPECT_EQ(text(RVSQL_ATTR_SERVER_VERSION), "V8.1.3.100-b");
}

// Environment-wide ends without pause while another thread's queries carry out the redirect:
// each end reads its answer against the session inside the change's accounting.  Every end
// answers success or a failure with the environment's record.
TEST_F(SwitchReads, EnvironmentEndsWhileAnotherThreadRedirects)
{
    serve_change(true);
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_AUTOCOMMIT, nullptr, 0), RVSQL_SUCCESS);
    std::atomic<bool> done{false};
    std::vector<std::string> names;
    int ends = 0, unsound = 0;
    int32_t last_code = 0;
    DeadlineThread querying([&] {
        names = whoami_through_the_switch(s2_);
        // The redirect loses the open transaction of the first server, and until an end has run
        // every query is refused unsent with -70022; the other thread's next end lets it through.
        const auto until = std::chrono::steady_clock::now() + kLimit;
        for (int i = 0; i < 3; ++i) {
            std::string name;
            while ((name = whoami(s2_)).empty() &&
                   (last_code = first_code(RVSQL_HANDLE_STMT, s2_)) == RVI_ERR_TRANSACTION_UNKNOWN &&
                   std::chrono::steady_clock::now() < until) {
            }
            names.push_back(name);
        }
        done.store(true, std::memory_order_relaxed);
    });
    DeadlineThread ending([&] {
        while (!done.load(std::memory_order_relaxed)) {
            const srint2 rc = rvi_end_tran(RVSQL_HANDLE_ENV, handles_.env, 0);
            ++ends;
            if (rc != RVSQL_SUCCESS && rec_count(RVSQL_HANDLE_ENV, handles_.env) < 1)
                ++unsound;
        }
    });
    querying.join(kLimit);
    ending.join(kLimit);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), "B") << "the last refused query's record: " << last_code;
    EXPECT_GT(ends, 0);
    EXPECT_EQ(unsound, 0) << "a failed end without a record";
}

// A LOB read in three pieces through a locator of the first server, again and again on one
// thread, while another thread's queries carry out the redirect (the notice on whichever of the
// two threads' requests comes twelfth): a read builds its requests and converts its pieces with
// the session's protocol level, LOB forms and code pages, which the redirect's login rewrites,
// only while the change waits for it or after it.  Every read delivers the whole value of the
// first server or, once the session is gone, is refused with the switch's record; none mixes in
// anything of the second server.
TEST_F(SwitchReads, LobReadsWhileAnotherThreadRedirects)
{
    const std::string value = rvi_test::digit_pattern(20000);
    for (const uint16_t level : {9, 10}) {
        SCOPED_TRACE("protocol level " + std::to_string(level));
        level_ = level;
        lob_columns_ = true;
        lob_inrow_ = 0;
        a_script_ = {"insert into lt values(1, " + rvi_test::digit_pattern_sql(value.size()) + ")"};
        b_script_ = {"insert into lt values(1, 'secret-of-B')"};
        serve([](const std::string& b) { return "switch@12:" + b; }, {"create table lt(id integer, c text)"});
        if (IsSkipped() || HasFatalFailure())
            return;
        rhstmt s1 = nullptr, s2 = nullptr;
        rhloblctr lob = nullptr;
        slength ind = 0;
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s1), RVSQL_SUCCESS); // 3
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s2), RVSQL_SUCCESS); // 4
        ASSERT_EQ(rvi_alloc_lob_locator(s1, &lob), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_exec_direct(s1, "select c from lt"), RVSQL_SUCCESS); // 5
        ASSERT_EQ(rvi_bind_col(s1, 1, RVSQL_C_LOB_LOCATOR, &lob, 8, &ind), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_fetch(s1, nullptr), RVSQL_SUCCESS);
        std::atomic<int> whole{0};
        int refused = 0, other = 0;
        std::string odd;
        std::vector<std::string> names;
        DeadlineThread reading([&] {
            std::vector<char> buf(value.size() + 1);
            for (int i = 0; i < 40 && refused == 0; ++i) {
                slength n = 0;
                const srint2 rc =
                    rvi_lob_read(lob, 1, RVSQL_C_CHAR, 0, buf.data(), static_cast<slength>(buf.size()), &n);
                if (rc == RVSQL_SUCCESS && std::string(buf.data(), static_cast<size_t>(n)) == value) {
                    whole.fetch_add(1, std::memory_order_relaxed);
                } else if (rc == RVSQL_ERROR && first_code(RVSQL_HANDLE_LOB_LOCATOR, lob) == RVI_ERR_SWITCHED) {
                    ++refused;
                } else {
                    ++other;
                    odd = std::to_string(rc) + " " + std::to_string(first_code(RVSQL_HANDLE_LOB_LOCATOR, lob));
                }
            }
        });
        DeadlineThread querying([&] {
            // Once the reads are under way; not ordered before them otherwise.
            wait_for([&] { return whole.load(std::memory_order_relaxed) > 0; }, kLimit);
            names = whoami_through_the_switch(s2);
        });
        querying.join(kLimit);
        reading.join(kLimit);
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(names.back(), "B");
        EXPECT_GT(whole.load(), 0);
        EXPECT_EQ(refused, 1) << "the reads end at the first refusal";
        EXPECT_EQ(other, 0) << odd;
        close();
    }
}

// A positioned UPDATE on s3 naming s1's cursor, executed again and again while another thread
// reads s1's row count again and again: the reads never make an execution fail with a cursor
// error, and every execution updates the row.
TEST_F(SwitchReads, ARowCountReadNeverRefusesAPositionedUpdate)
{
    updatable_ = true;
    serve([](const std::string&) { return std::string(); },
          {"create table t(id integer, name varchar(20))", "insert into t values(1, 'a')",
           "insert into t values(2, 'b')"});
    if (IsSkipped() || HasFatalFailure())
        return;
    rhstmt s1 = nullptr, s3 = nullptr;
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s1), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s3), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_stmt_attr(s1, RVSQL_ATTR_CURSOR_TYPE, reinterpret_cast<rpointer>(3), 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_stmt_attr(s1, RVSQL_ATTR_CONCURRENCY, reinterpret_cast<rpointer>(2), 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_cursor_name(s1, reinterpret_cast<const urbyte*>("c1"), RVSQL_NTS), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_direct(s1, "select id, name from t order by id"), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_fetch(s1, nullptr), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_prepare(s3, "update t set name = name || 'x' where current of c1"), RVSQL_SUCCESS)
        << first_code(RVSQL_HANDLE_STMT, s3);
    constexpr int kUpdates = 300;
    std::atomic<bool> done{false};
    int refused = 0, other = 0, reads = 0;
    DeadlineThread reading([&] {
        while (!done.load(std::memory_order_relaxed)) {
            slength rows = 0;
            if (rvi_get_diag_field(RVSQL_HANDLE_STMT, s1, 0, RVSQL_DIAG_ROW_COUNT, &rows, 0, nullptr) ==
                RVSQL_SUCCESS)
                ++reads;
        }
    });
    DeadlineThread updating([&] {
        for (int i = 0; i < kUpdates; ++i) {
            const srint2 rc = rvi_exec(s3);
            if (rc == RVSQL_ERROR && first_code(RVSQL_HANDLE_STMT, s3) == RVI_ERR_CURSOR_STATUS)
                ++refused;
            else if (rc != RVSQL_SUCCESS)
                ++other;
        }
        done.store(true, std::memory_order_relaxed);
    });
    updating.join(kLimit);
    reading.join(kLimit);
    EXPECT_EQ(refused, 0) << "of " << kUpdates << " executions against " << reads << " reads";
    EXPECT_EQ(other, 0);
    EXPECT_EQ(switchtest::rows_on(*a_, "select length(name) from t where id = 1", level_),
              std::vector<std::string>{std::to_string(1 + kUpdates)});
}

} // namespace

} // namespace rvi_t_tsan_switch_reads_peer_test
