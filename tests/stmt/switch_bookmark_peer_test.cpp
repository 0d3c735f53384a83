// What a redirect does to an open result and the row positions it carries (switch_fixture.h,
// both peers serving updatable results): table t holds ids 1-5 on the first server and
// 101-105 on the second, under the same row ids, so that a bookmark or cursor position of the
// first server names a row of the second too.  A result the redirect closed serves nothing on
// the new server: bulk operations, set-position, positioned statements naming its cursor,
// fetches and get-data are refused with a record naming the switch, and nothing reaches a
// server.  A bulk or positioned operation that the redirect meets midway stops there: its
// row statuses tell which rows the first server took, and no row of the second is touched.
// The rows are read back from every server by a client of its own.

#include "switch_fixture.h"

#include "support/deadline_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace rvi_t_switch_bookmark_peer_test { // own names: the test programs are unity builds

namespace {

using rvi_test::DeadlineThread;
using switchtest::first_code;
using switchtest::rec_count;
using switchtest::rows_on;

constexpr std::chrono::seconds kLimit(30);
constexpr int kArray = 3;

const std::vector<std::string> kRowsA = {"1|a", "2|b", "3|c", "4|d", "5|e"};
const std::vector<std::string> kRowsB = {"101|v", "102|w", "103|x", "104|y", "105|z"};

// The row set of s1: the bookmark and both columns bound in arrays of three.
struct Bound {
    uint8_t bm[kArray][12] = {};
    slength bm_ind[kArray] = {};
    srint4 ids[kArray] = {};
    slength id_ind[kArray] = {};
    char names[kArray][21] = {};
    slength name_ind[kArray] = {};
    urint2 status[kArray] = {};
    ulength processed = 0;
    // New names for the three rows, for an update.
    void rename()
    {
        for (int i = 0; i < kArray; ++i) {
            snprintf(names[i], sizeof names[i], "x%d", i + 1);
            name_ind[i] = RVSQL_NTS;
        }
    }
};

class SwitchRows : public switchtest::Service {
  protected:
    // Both peers, t filled on each, s1 (the result), s2 (the queries that meet the notice) and
    // s3 (positioned statements); the notice at request `at` of the first peer's sessions
    // naming the second (0: none).
    void serve_rows(uint32_t at)
    {
        updatable_ = true;
        a_script_ = {"insert into t values(1, 'a')", "insert into t values(2, 'b')", "insert into t values(3, 'c')",
                     "insert into t values(4, 'd')", "insert into t values(5, 'e')"};
        b_script_ = {"insert into t values(101, 'v')", "insert into t values(102, 'w')",
                     "insert into t values(103, 'x')", "insert into t values(104, 'y')",
                     "insert into t values(105, 'z')"};
        serve([&](const std::string& b) { return at == 0 ? std::string() : "switch@" + std::to_string(at) + ":" + b; },
              {"create table t(id integer, name varchar(20))"});
        if (HasFatalFailure() || IsSkipped())
            return;
        for (rhstmt* s : {&s1_, &s2_, &s3_})
            ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, s), RVSQL_SUCCESS); // 3, 4, 5
        b_rows_ = Bound{};
    }
    void attr(srint4 id, intptr_t v)
    {
        ASSERT_EQ(rvi_set_stmt_attr(s1_, id, reinterpret_cast<void*>(v), 0), RVSQL_SUCCESS) << id;
    }
    // s1: a keyset cursor with bookmarks on an updatable result, row arrays of three bound to the
    // bookmark and both columns, its cursor named "c1" (prepared or executed directly), the
    // first row set fetched.
    void open_result(bool prepared)
    {
        Bound& b = b_rows_;
        attr(RVSQL_ATTR_CURSOR_TYPE, 3);
        attr(RVSQL_ATTR_USE_BOOKMARKS, 2);
        attr(RVSQL_ATTR_CONCURRENCY, 2);
        attr(RVSQL_ATTR_ROW_ARRAY_SIZE, kArray);
        attr(RVSQL_ATTR_ROW_STATUS_PTR, reinterpret_cast<intptr_t>(b.status));
        attr(RVSQL_ATTR_ROWS_FETCHED_PTR, reinterpret_cast<intptr_t>(&b.processed));
        ASSERT_EQ(rvi_set_cursor_name(s1_, reinterpret_cast<const urbyte*>("c1"), RVSQL_NTS), RVSQL_SUCCESS);
        const char* sql = "select id, name from t order by id";
        if (prepared) {
            ASSERT_EQ(rvi_prepare(s1_, sql), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, s1_);
            ASSERT_EQ(rvi_exec(s1_), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, s1_);
        } else {
            ASSERT_EQ(rvi_exec_direct(s1_, sql), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, s1_);
        }
        ASSERT_EQ(rvi_bind_col(s1_, 0, RVSQL_C_BINARY, b.bm, sizeof b.bm[0], b.bm_ind), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_bind_col(s1_, 1, RVSQL_C_SLONG, b.ids, sizeof b.ids[0], b.id_ind), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_bind_col(s1_, 2, RVSQL_C_CHAR, b.names, sizeof b.names[0], b.name_ind), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_fetch(s1_, nullptr), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, s1_);
        ASSERT_EQ(b.ids[0], 1);
        ASSERT_EQ(b.ids[2], 3);
    }
    // The rows of t on one peer, "id|name" each.
    std::vector<std::string> t_rows(peertest::Peer& p) { return rows_on(p, "select id || '|' || name from t", level_); }
    // s1 on the session in force once its result is closed: a new query answers the second
    // server's rows.
    void s1_works_on_b()
    {
        EXPECT_EQ(rvi_close_cursor(s1_), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, s1_);
        ASSERT_EQ(rvi_exec_direct(s1_, "select id, name from t order by id"), RVSQL_SUCCESS)
            << first_code(RVSQL_HANDLE_STMT, s1_);
        ASSERT_EQ(rvi_fetch(s1_, nullptr), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, s1_);
        EXPECT_EQ(b_rows_.ids[0], 101);
        EXPECT_EQ(b_rows_.ids[2], 103);
    }

    rhstmt s1_ = nullptr;
    rhstmt s2_ = nullptr;
    rhstmt s3_ = nullptr;
    Bound b_rows_;
};

// What the application does with s1 after another statement met the redirect: each asks for
// the result the first server gave, which the redirect closed.  The record goes to s1, or to
// s3 for a positioned statement of s3.
struct Use {
    const char* why;
    srint2 (*call)(rhstmt s1, rhstmt s3, Bound& b);
    bool on_s3;
    srint2 (*before)(rhstmt s3) = nullptr; // before the switch, on s3
};

constexpr const char kPositioned[] = "update t set name = 'p' where current of c1";

const Use kUses[] = {
    {"bulk update by bookmark",
     [](rhstmt s1, rhstmt, Bound& b) {
         b.rename();
         return rvi_bulk_operation(s1, RVSQL_UPDATE_BY_BOOKMARK);
     },
     false},
    {"bulk delete by bookmark", [](rhstmt s1, rhstmt, Bound&) { return rvi_bulk_operation(s1, RVSQL_DELETE_BY_BOOKMARK); },
     false},
    {"bulk fetch by bookmark", [](rhstmt s1, rhstmt, Bound&) { return rvi_bulk_operation(s1, RVSQL_FETCH_BY_BOOKMARK); },
     false},
    {"bulk add", [](rhstmt s1, rhstmt, Bound&) { return rvi_bulk_operation(s1, RVSQL_ADD); }, false},
    {"set-position update",
     [](rhstmt s1, rhstmt, Bound& b) {
         b.rename();
         return rvi_set_pos(s1, 2, RVSQL_UPDATE, RVSQL_LOCK_NO_CHANGE);
     },
     false},
    {"set-position delete", [](rhstmt s1, rhstmt, Bound&) { return rvi_set_pos(s1, 1, RVSQL_DELETE, RVSQL_LOCK_NO_CHANGE); },
     false},
    {"set-position to a row",
     [](rhstmt s1, rhstmt, Bound&) { return rvi_set_pos(s1, 1, RVSQL_POSITION, RVSQL_LOCK_NO_CHANGE); }, false},
    {"fetch of the next row set", [](rhstmt s1, rhstmt, Bound&) { return rvi_fetch(s1, nullptr); }, false},
    {"fetch by bookmark",
     [](rhstmt s1, rhstmt, Bound& b) {
         rvi_set_stmt_attr(s1, RVSQL_ATTR_FETCH_BOOKMARK_PTR, b.bm[2], 0);
         return rvi_fetch_scroll(s1, RVSQL_FETCH_BOOKMARK, 0, nullptr);
     },
     false},
    {"get-data of the fetched row",
     [](rhstmt s1, rhstmt, Bound&) {
         char name[21] = {};
         slength ind = 0;
         return rvi_get_data(s1, 2, RVSQL_C_CHAR, name, sizeof name, &ind);
     },
     false},
    {"an update naming the cursor, prepared after the switch",
     [](rhstmt, rhstmt s3, Bound&) {
         const srint2 rc = rvi_prepare(s3, kPositioned);
         return rc != RVSQL_SUCCESS ? rc : rvi_exec(s3);
     },
     true},
    {"an update naming the cursor, prepared before the switch", [](rhstmt, rhstmt s3, Bound&) { return rvi_exec(s3); },
     true, [](rhstmt s3) { return rvi_prepare(s3, kPositioned); }},
};

// The notice comes with the answer of one of s2's queries (the first peer's requests after the
// login's two, three allocations, s1's query, for a prepared s1 its execution, and a prepare
// on s3); the next query carries out the redirect.
constexpr uint32_t kNoticeOnAQuery = 10;

// Each use of s1's result after s2 met the redirect, with s1 prepared or executed directly: the
// call is refused with the switch's record (-70065), nothing changes on either server, and s1
// works on the second server once the application closed its result.
TEST_F(SwitchRows, AResultTheRedirectClosedServesNothingOnTheNewServer)
{
    for (const bool prepared : {false, true})
        for (const Use& u : kUses) {
            SCOPED_TRACE(std::string(u.why) + (prepared ? ", prepared" : ", executed directly"));
            serve_rows(kNoticeOnAQuery + (prepared ? 1 : 0));
            if (IsSkipped() || HasFatalFailure())
                return;
            open_result(prepared);
            if (HasFatalFailure())
                return;
            if (u.before != nullptr)
                ASSERT_EQ(u.before(s3_), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, s3_);
            std::vector<std::string> names;
            srint2 rc = RVSQL_SUCCESS;
            int32_t code = 0;
            DeadlineThread t([&] {
                names = whoami_through_the_switch(s2_);
                rc = u.call(s1_, s3_, b_rows_);
                code = first_code(RVSQL_HANDLE_STMT, u.on_s3 ? s3_ : s1_);
            });
            t.join(kLimit);
            ASSERT_FALSE(names.empty());
            ASSERT_EQ(names.back(), "B") << "the redirect was met by s2's query";
            EXPECT_EQ(rc, RVSQL_ERROR);
            EXPECT_EQ(code, RVI_ERR_SWITCHED) << "the record names the switch";
            EXPECT_EQ(t_rows(*a_), kRowsA);
            EXPECT_EQ(t_rows(*b_), kRowsB);
            s1_works_on_b();
            if (HasFatalFailure())
                return;
        }
}


// A bulk or positioned operation on s1's three rows whose own requests meet the redirect: the
// work statement's allocation, each row's prepare and execution and the work statement's release.
// The operation stops at the request that met it, refused unsent: the rows before it are the
// first server's (their statuses say so), none after it is sent anywhere, and a record names the
// switch; a notice on the last answer lets the operation end whole.  The call after runs on the
// second server, and s1's result is closed.
struct Op {
    const char* why;
    srint2 (*call)(rhstmt s1, Bound& b);
    urint2 done; // the status of a row the first server took
};
const Op kOps[] = {
    {"bulk update by bookmark",
     [](rhstmt s1, Bound& b) {
         b.rename();
         return rvi_bulk_operation(s1, RVSQL_UPDATE_BY_BOOKMARK);
     },
     RVSQL_ROW_UPDATED},
    {"bulk delete by bookmark", [](rhstmt s1, Bound&) { return rvi_bulk_operation(s1, RVSQL_DELETE_BY_BOOKMARK); },
     RVSQL_ROW_DELETED},
    {"set-position update of the row set",
     [](rhstmt s1, Bound& b) {
         b.rename();
         return rvi_set_pos(s1, 0, RVSQL_UPDATE, RVSQL_LOCK_NO_CHANGE);
     },
     RVSQL_ROW_UPDATED},
    {"set-position delete of the row set", [](rhstmt s1, Bound&) { return rvi_set_pos(s1, 0, RVSQL_DELETE, RVSQL_LOCK_NO_CHANGE); },
     RVSQL_ROW_DELETED},
};

TEST_F(SwitchRows, AnOperationTheRedirectMeetsMidwayStopsThere)
{
    for (const Op& op : kOps) {
        // Where the operation's requests lie among the first peer's: a run without a notice.
        serve_rows(0);
        if (IsSkipped() || HasFatalFailure())
            return;
        open_result(false);
        if (HasFatalFailure())
            return;
        const size_t before = last_session_commands(*a_).size();
        ASSERT_EQ(op.call(s1_, b_rows_), RVSQL_SUCCESS) << op.why << " " << first_code(RVSQL_HANDLE_STMT, s1_);
        const size_t after = last_session_commands(*a_).size();
        ASSERT_GT(after, before);
        int cut_whole = 0, cut_partly = 0;
        for (size_t at = before + 1; at <= after; ++at) {
            SCOPED_TRACE(std::string(op.why) + ", the notice on the answer to request " + std::to_string(at));
            serve_rows(static_cast<uint32_t>(at));
            if (HasFatalFailure())
                return;
            open_result(false);
            if (HasFatalFailure())
                return;
            srint2 rc = RVSQL_SUCCESS;
            int32_t code = 0, records = 0;
            std::string next;
            DeadlineThread t([&] {
                rc = op.call(s1_, b_rows_);
                code = first_code(RVSQL_HANDLE_STMT, s1_);
                records = rec_count(RVSQL_HANDLE_STMT, s1_);
                next = whoami(s2_);
            });
            t.join(kLimit);
            // The rows the first server took come first; from the one that met the switch on,
            // none was sent.
            int took = 0;
            while (took < kArray && b_rows_.status[took] == op.done)
                ++took;
            for (int i = took; i < kArray; ++i)
                EXPECT_EQ(b_rows_.status[i], RVSQL_ROW_ERROR) << "row " << i;
            std::vector<std::string> want_a;
            for (int i = 0; i < 5; ++i) {
                const bool changed = i < took && op.done == RVSQL_ROW_UPDATED;
                const bool gone = i < took && op.done == RVSQL_ROW_DELETED;
                if (!gone)
                    want_a.push_back(changed ? std::to_string(i + 1) + "|x" + std::to_string(i + 1) : kRowsA[i]);
            }
            std::sort(want_a.begin(), want_a.end());
            EXPECT_EQ(t_rows(*a_), want_a);
            EXPECT_EQ(t_rows(*b_), kRowsB);
            if (took == kArray) {
                ++cut_whole;
                EXPECT_EQ(rc, RVSQL_SUCCESS) << code;
            } else {
                ++cut_partly;
                EXPECT_EQ(rc, took > 0 ? RVSQL_SUCCESS_WITH_INFO : RVSQL_ERROR);
                EXPECT_EQ(code, RVI_ERR_SWITCHED) << "the first record names the switch (" << records << " records)";
            }
            EXPECT_EQ(next, "B");
            EXPECT_EQ(rvi_fetch(s1_, nullptr), RVSQL_ERROR) << "the result went with the first server";
            EXPECT_EQ(first_code(RVSQL_HANDLE_STMT, s1_), RVI_ERR_SWITCHED);
        }
        EXPECT_GT(cut_partly, 0) << op.why;
        EXPECT_GT(cut_whole, 0) << op.why;
    }
}

} // namespace

} // namespace rvi_t_switch_bookmark_peer_test
