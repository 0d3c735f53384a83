// What a session carries across a move (switch_fixture.h), through the public calls: the cursor
// name a statement was given and the session settings the application made by SQL.  A name read
// before a redirect, a walk over the list or a failover keeps naming that statement's cursor
// after it (no other statement is given it by default), and the current schema set by SET SCHEMA
// is the new session's too, so that an unqualified name reads the same schema's table on every
// road of a move, read/write separation included.  And the notice a server may append to its
// login answer: the login reads the answer whole (single server, service list, standby).

#include "switch_fixture.h"

#include "support/deadline_thread.h"
#include "text/charset.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace rvi_t_switch_session_peer_test { // own names: the test programs are unity builds

namespace {

using rvi_test::DeadlineThread;
using switchtest::addr;
using switchtest::first_code;
using switchtest::rec_count;

constexpr std::chrono::seconds kLimit(30);

// The cursor name of s ("" when it cannot be read).
std::string cursor_name(rhstmt s)
{
    char name[160] = {};
    srint2 len = 0;
    return rvi_get_cursor_name(s, reinterpret_cast<urbyte*>(name), sizeof name, &len) == RVSQL_SUCCESS ? name
                                                                                                       : "";
}

// The first column of the first row a query on s answers, the cursor closed after; "<error N>"
// when a call failed (N the first record's code), "<none>" without a row.
std::string first_value(rhstmt s, const std::string& sql)
{
    if (rvi_exec_direct(s, sql.c_str()) != RVSQL_SUCCESS)
        return "<error " + std::to_string(first_code(RVSQL_HANDLE_STMT, s)) + ">";
    ulength got = 0;
    char v[64] = {};
    slength ind = 0;
    const srint2 rc = rvi_fetch(s, &got);
    std::string out = rc == RVSQL_NO_DATA ? "<none>" : "<error " + std::to_string(first_code(RVSQL_HANDLE_STMT, s)) + ">";
    if (rc == RVSQL_SUCCESS && rvi_get_data(s, 1, RVSQL_C_CHAR, v, sizeof v, &ind) == RVSQL_SUCCESS)
        out = ind == RVSQL_NULL_DATA ? "NULL" : v;
    rvi_close_cursor(s);
    return out;
}

// s's query of t2 in key order, fetched up to row n: the cursor stands on it.
void stand_on_row(rhstmt s, int n)
{
    ASSERT_EQ(rvi_exec_direct(s, "select a, b from t2 order by a"), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, s);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(rvi_fetch(s, nullptr), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, s);
}

class SwitchSession : public switchtest::Service {
  protected:
    rhstmt alloc()
    {
        rhstmt s = nullptr;
        EXPECT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_DBC, con_);
        return s;
    }
    // A session setting of the server that answers s's reads, as it reports it.
    static std::string setting(rhstmt s, const std::string& name)
    {
        const std::string sql = "select peer_setting('" + name + "')";
        if (rvi_exec_direct(s, sql.c_str()) != RVSQL_SUCCESS)
            return "<error " + std::to_string(first_code(RVSQL_HANDLE_STMT, s)) + ">";
        char v[2048] = {};
        slength ind = 0;
        std::string out = "<none>";
        if (rvi_fetch(s, nullptr) == RVSQL_SUCCESS &&
            rvi_get_data(s, 1, RVSQL_C_CHAR, v, sizeof v, &ind) == RVSQL_SUCCESS)
            out = ind == RVSQL_NULL_DATA ? "NULL" : v;
        rvi_close_cursor(s);
        return out;
    }
    std::string current_schema()
    {
        char v[160] = {};
        srint4 len = 0;
        return rvi_get_con_attr(con_, RVSQL_ATTR_CURRENT_SCHEMA, v, sizeof v, &len) == RVSQL_SUCCESS ? v : "<error>";
    }
};

// ---- cursor names ----

// How the session moves: a redirect to the second server, a redirect without a target (the list
// walked again: the first server, a new session), or a failover (the first server stopped).
enum class Move { named, walked, failover };
struct NameRoad {
    const char* why;
    Move move;
    int32_t share; // read/write separation's share of reads on the primary, -1 none
};

// On the first server a statement is allocated and freed (its id is gone: the next ones are 2
// and 3 there), then s1 and s2, whose names ZV7CUR2 and ZV7CUR3 the application reads.  The
// session moves; on the new one the first statements get the ids 1, 2 and 3.  A positioned UPDATE
// through each name read changes the row its own statement's cursor stands on, on the server the
// connection works on; a statement allocated after the move whose default name one of them
// holds gets another name, and its own name reaches its cursor.  After a failover s1 and s2 are
// gone with their session: their names name no cursor, and an UPDATE through one changes no row.
TEST_F(SwitchSession, ACursorNameReadBeforeAMoveNamesTheSameCursorAfterIt)
{
    const NameRoad roads[] = {
        {"a redirect to the named server", Move::named, -1},
        {"a redirect walking the list again", Move::walked, -1},
        {"a failover", Move::failover, -1},
        {"a redirect to the named server under read/write separation", Move::named, 100},
    };
    for (const NameRoad& r : roads) {
        SCOPED_TRACE(r.why);
        updatable_ = true;
        rw_share_ = r.share;
        // The first peer's requests: the login (1, 2), s0 allocated, named and freed (3 to 5),
        // s1 and s2 (6, 7), then a query or two per whoami until the notice at 20: late enough
        // that a walk back to the first server (a new session there) meets none before the
        // test ends.
        const uint32_t at = 20;
        serve(
            [&](const std::string& b) {
                return r.move == Move::failover ? std::string()
                                                : "switch@" + std::to_string(at) + (r.move == Move::named ? ":" + b : "");
            },
            {"insert into t2 values(1, 'one')", "insert into t2 values(2, 'two')", "insert into t2 values(3, 'three')"});
        if (IsSkipped() || HasFatalFailure())
            return;
        rhstmt s0 = alloc();
        ASSERT_EQ(rvi_set_cursor_name(s0, reinterpret_cast<const urbyte*>("GONE"), RVSQL_NTS), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_free_handle(RVSQL_HANDLE_STMT, s0), RVSQL_SUCCESS);
        rhstmt s1 = alloc(), s2 = alloc();
        const std::string n1 = cursor_name(s1), n2 = cursor_name(s2);
        ASSERT_EQ(n1, "ZV7CUR2");
        ASSERT_EQ(n2, "ZV7CUR3");
        peertest::Peer* now = nullptr;
        peertest::Peer* other = nullptr;
        std::vector<std::string> names;
        int32_t failover_code = 0;
        DeadlineThread t([&] {
            if (r.move == Move::failover) {
                a_.reset();
                rhstmt probe = nullptr;
                rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &probe); // meets the loss: fails over
                failover_code = first_code(RVSQL_HANDLE_DBC, con_);
            } else {
                names = whoami_through_the_switch(s2);
            }
        });
        t.join(kLimit);
        if (r.move == Move::failover) {
            ASSERT_EQ(failover_code, RVI_ERR_SWITCHED);
            now = b_.get();
        } else {
            ASSERT_FALSE(names.empty());
            ASSERT_EQ(names.back(), r.move == Move::named ? "B" : "A");
            now = r.move == Move::named ? b_.get() : a_.get();
            other = r.move == Move::named ? a_.get() : b_.get();
        }
        if (r.move != Move::failover) {
            EXPECT_EQ(cursor_name(s1), n1) << "the name read stays the statement's";
            EXPECT_EQ(cursor_name(s2), n2);
        }

        std::vector<rhstmt> fresh;
        if (r.move == Move::failover) {
            // s1 and s2 are gone: three new statements take the ids 1 to 3 of the new session.
            for (int i = 0; i < 3; ++i)
                fresh.push_back(alloc());
            if (HasFatalFailure())
                return;
            EXPECT_EQ(cursor_name(fresh[0]), "ZV7CUR1");
            EXPECT_EQ(cursor_name(fresh[1]), "ZV7CUR2_1") << "ZV7CUR2 is s1's";
            EXPECT_EQ(cursor_name(fresh[2]), "ZV7CUR3_1") << "ZV7CUR3 is s2's";
            for (int i = 0; i < 3; ++i)
                stand_on_row(fresh[i], i + 1);
        } else {
            stand_on_row(s1, 1);
            stand_on_row(s2, 3);
            fresh.push_back(alloc()); // id 3 of the new session, whose default name s2 holds
            if (HasFatalFailure())
                return;
            EXPECT_EQ(cursor_name(fresh[0]), "ZV7CUR3_1");
            stand_on_row(fresh[0], 2);
        }
        if (HasFatalFailure())
            return;
        rhstmt u = alloc();
        // A positioned statement is prepared, then executed.
        auto update = [&](const std::string& name, const char* v) {
            const std::string sql = std::string("update t2 set b = '") + v + "' where current of " + name;
            const srint2 rc = rvi_prepare(u, sql.c_str());
            return rc == RVSQL_SUCCESS ? rvi_exec(u) : rc;
        };
        if (r.move == Move::failover) {
            EXPECT_EQ(update(n1, "HIT"), RVSQL_ERROR) << "s1's cursor is gone: no other is it";
            EXPECT_EQ(update(n2, "HIT"), RVSQL_ERROR);
            EXPECT_EQ(t2_rows(*now), (std::vector<std::string>{"1|one", "2|two", "3|three"}));
            EXPECT_EQ(update(cursor_name(fresh[1]), "HIT2"), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, u);
            EXPECT_EQ(t2_rows(*now), (std::vector<std::string>{"1|one", "2|HIT2", "3|three"}));
        } else {
            EXPECT_EQ(update(n1, "HIT1"), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, u);
            EXPECT_EQ(update(n2, "HIT3"), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, u);
            EXPECT_EQ(update(cursor_name(fresh[0]), "HIT2"), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, u);
            EXPECT_EQ(t2_rows(*now), (std::vector<std::string>{"1|HIT1", "2|HIT2", "3|HIT3"}));
            EXPECT_EQ(t2_rows(*other), (std::vector<std::string>{"1|one", "2|two", "3|three"}));
            if (s_ != nullptr)
                EXPECT_EQ(t2_rows(*s_), (std::vector<std::string>{"1|one", "2|two", "3|three"}));
        }
    }
}

// An application's cursor name of the default form ("ZV7CUR<id>", in any letter case) beside the
// default names a session gives: no statement is given by default, or handed out of the pool
// under, a name another statement holds.  The statement whose default it would be gets
// "ZV7CUR<id>_1" (set on the server), a pooled one whose name the application takes is released,
// and a live one whose name the application took is not pooled when it is freed.  A positioned
// UPDATE through the application's name changes its own statement's row, and one through the
// other's name that statement's.
TEST_F(SwitchSession, ADefaultCursorNameNeverEqualsANameAnotherStatementHolds)
{
    const struct {
        const char* why;
        int road;
    } cases[] = {
        {"the name of a statement allocated later", 0},
        {"the name of a pooled statement", 1},
        {"the name of a live statement released afterwards", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        updatable_ = true;
        serve([](const std::string&) { return std::string(); },
              {"insert into t2 values(1, 'one')", "insert into t2 values(2, 'two')", "insert into t2 values(3, 'three')"});
        if (IsSkipped() || HasFatalFailure())
            return;
        const auto set_name = [](rhstmt st, const char* name) {
            return rvi_set_cursor_name(st, reinterpret_cast<const urbyte*>(name), RVSQL_NTS);
        };
        rhstmt x = nullptr, other = nullptr;
        std::string taken;
        if (c.road == 0) {
            x = alloc(); // server id 1; the fourth statement gets id 4
            taken = "ZV7CUR4";
            ASSERT_EQ(set_name(x, "zv7cur4"), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, x);
            rhstmt s2 = alloc(), s3 = alloc();
            other = alloc();
            if (HasFatalFailure())
                return;
            EXPECT_EQ(cursor_name(s2), "ZV7CUR2");
            EXPECT_EQ(cursor_name(s3), "ZV7CUR3");
            EXPECT_EQ(cursor_name(other), "ZV7CUR4_1") << "ZV7CUR4 is the application's";
        } else {
            rhstmt p = alloc(); // server id 1: ZV7CUR1
            x = alloc();        // server id 2
            if (HasFatalFailure())
                return;
            taken = "ZV7CUR1";
            if (c.road == 1)
                ASSERT_EQ(rvi_free_handle(RVSQL_HANDLE_STMT, p), RVSQL_SUCCESS); // into the pool
            ASSERT_EQ(set_name(x, "ZV7CUR1"), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, x);
            if (c.road == 2)
                ASSERT_EQ(rvi_free_handle(RVSQL_HANDLE_STMT, p), RVSQL_SUCCESS);
            other = alloc();
            if (HasFatalFailure())
                return;
            EXPECT_NE(cursor_name(other), "ZV7CUR1") << "the pool handed out a name the application took";
        }
        EXPECT_EQ(cursor_name(x), c.road == 0 ? "zv7cur4" : "ZV7CUR1");
        stand_on_row(x, 1);
        stand_on_row(other, 3);
        if (HasFatalFailure())
            return;
        rhstmt u = alloc();
        const auto update = [&](const std::string& name, const char* v) {
            const std::string sql = std::string("update t2 set b = '") + v + "' where current of " + name;
            const srint2 rc = rvi_prepare(u, sql.c_str());
            return rc == RVSQL_SUCCESS ? rvi_exec(u) : rc;
        };
        EXPECT_EQ(update(taken, "X"), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, u);
        EXPECT_EQ(update(cursor_name(other), "OTHER"), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, u);
        EXPECT_EQ(t2_rows(*a_), (std::vector<std::string>{"1|X", "2|two", "3|OTHER"}));
    }
}

// ---- the current schema ----

// How the session moves, and where the notice rides: on the first server's answer at the request
// named (after the login, 1 and 2, and two statements, 3 and 4: 5 the SET SCHEMA's own, or its
// replay from the standby when reads go there; 7 the first query's) or on the standby's (5: the
// SET SCHEMA's, or its replay there when reads go to the primary); none for a failover, which
// stops the first server.  The share is that of reads on the primary (0: all on the standby).
struct SchemaRoad {
    const char* why;
    Move move;
    int32_t share;
    bool on_standby;
    uint32_t at;
};

// Every server holds t2 in its main schema and in schema S2, each row naming its server and
// schema; the standby of a read/write pair holds a row only in S2.  SET SCHEMA S2, then the move:
// every query of the unqualified t2 reads S2's row, before the move and after it, of the server
// that answers it (the standby when reads go there), by direct execution and by a statement
// prepared before the move; the current-schema attribute reads S2 throughout.
TEST_F(SwitchSession, TheSchemaSetBySqlIsTheNewSessionsToo)
{
    const SchemaRoad roads[] = {
        {"a redirect, the notice on the SET SCHEMA's answer", Move::named, -1, false, 5},
        {"a redirect, the notice on the first query's answer", Move::named, -1, false, 7},
        {"a redirect walking the list again", Move::walked, -1, false, 7},
        {"a failover", Move::failover, -1, false, 0},
        {"separation, reads on the primary, the notice on its SET SCHEMA answer", Move::named, 100, false, 5},
        {"separation, reads on the primary, the notice on the standby's replay of it", Move::named, 100, true, 5},
        {"separation, reads on the standby, the notice on the primary's replay", Move::named, 0, false, 5},
        {"separation, reads on the standby, the notice on its SET SCHEMA answer", Move::named, 0, true, 5},
        {"separation, reads on the standby, a failover", Move::failover, 0, false, 0},
        {"separation, reads on the primary, a failover", Move::failover, 100, false, 0},
    };
    for (const SchemaRoad& r : roads) {
        SCOPED_TRACE(r.why);
        attach_ = {{"S2", ""}};
        rw_share_ = r.share;
        notice_on_standby_ = r.on_standby;
        a_script_ = {"insert into t2 values(1, 'A-main')", "insert into S2.t2 values(1, 'A-S2')"};
        b_script_ = {"insert into t2 values(1, 'B-main')", "insert into S2.t2 values(1, 'B-S2')"};
        serve(
            [&](const std::string& b) {
                return r.move == Move::failover ? std::string()
                                                : "switch@" + std::to_string(r.at) + (r.move == Move::named ? ":" + b : "");
            },
            {"create table S2.t2(a integer, b varchar(20))"});
        if (IsSkipped() || HasFatalFailure())
            return;
        if (s_ != nullptr)
            switchtest::run_on(*s_, {"insert into S2.t2 values(1, 'S-S2')"});
        const uint64_t a_before = sessions(*a_), b_before = sessions(*b_);
        rhstmt s = alloc();
        rhstmt prepared = alloc();
        if (HasFatalFailure())
            return;
        // The notice may ride on the SET SCHEMA's own answer, and the replay to the other server
        // of a pair may then meet the redirect: the call says so (the move), and the schema is
        // set on the new pair all the same.
        const srint2 set = rvi_exec_direct(s, "SET SCHEMA S2");
        if (set != RVSQL_SUCCESS)
            EXPECT_EQ(first_code(RVSQL_HANDLE_STMT, s), RVI_ERR_SWITCHED);
        EXPECT_EQ(current_schema(), "S2");
        ASSERT_EQ(rvi_prepare(prepared, "select b from t2"), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, prepared);

        // The server whose row a read of the new session gives.
        const std::string reader = r.share == 0 ? "S" : r.move == Move::walked ? "A" : "B";
        std::vector<std::string> before, after;
        std::string after_prepared;
        int32_t failover_code = 0;
        DeadlineThread t([&] {
            if (r.move == Move::failover) {
                a_.reset();
                // The next call that goes to the primary (a write: also when reads go to the
                // standby, which refuses it) meets the loss and fails over; the statements go with
                // the session.
                if (rvi_exec_direct(s, "insert into t2 values(9, 'x')") == RVSQL_ERROR)
                    failover_code = first_code(RVSQL_HANDLE_STMT, s);
                rvi_free_handle(RVSQL_HANDLE_STMT, s);
                rvi_free_handle(RVSQL_HANDLE_STMT, prepared);
                prepared = nullptr;
                s = nullptr;
                if (rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s) == RVSQL_SUCCESS)
                    for (int i = 0; i < 3; ++i)
                        after.push_back(first_value(s, "select b from t2"));
                return;
            }
            for (int i = 0; i < 20; ++i) {
                const bool moved = r.move == Move::named ? sessions(*b_) > b_before : sessions(*a_) > a_before;
                (moved ? after : before).push_back(first_value(s, "select b from t2"));
                if (after.size() >= 3)
                    break;
            }
            if (rvi_exec(prepared) == RVSQL_SUCCESS) {
                char v[64] = {};
                slength ind = 0;
                if (rvi_fetch(prepared, nullptr) == RVSQL_SUCCESS &&
                    rvi_get_data(prepared, 1, RVSQL_C_CHAR, v, sizeof v, &ind) == RVSQL_SUCCESS)
                    after_prepared = v;
                rvi_close_cursor(prepared);
            } else {
                after_prepared = "<error " + std::to_string(first_code(RVSQL_HANDLE_STMT, prepared)) + ">";
            }
        });
        t.join(kLimit);
        if (r.move == Move::failover)
            EXPECT_EQ(failover_code, RVI_ERR_SWITCHED);
        // Before the move the first server's S2 (or the standby's); the query that carried out
        // the redirect is answered by the new session.
        const std::string first_reader = r.share == 0 ? "S" : "A";
        for (const std::string& v : before)
            EXPECT_TRUE(v == first_reader + "-S2" || v == reader + "-S2") << "before the move: " << v;
        ASSERT_EQ(after.size(), 3u) << "the session moved";
        for (const std::string& v : after)
            EXPECT_EQ(v, reader + "-S2") << "after the move";
        if (r.move != Move::failover)
            EXPECT_EQ(after_prepared, reader + "-S2") << "prepared before the move";
        EXPECT_EQ(current_schema(), "S2");
        if (r.move == Move::named)
            EXPECT_GT(sessions(*b_), b_before) << "the session moved to the second server";
        if (s != nullptr)
            rvi_free_handle(RVSQL_HANDLE_STMT, s);
        if (prepared != nullptr)
            rvi_free_handle(RVSQL_HANDLE_STMT, prepared);
    }
}

// A new server that cannot take the schema: the new primary (B) or the new standby (T, the second
// server's own) has no schema S2.  SET SCHEMA S2 on the first pair, then writes (each naming its
// table's schema) until one meets the move: a redirect the first server asks for, or the walk
// after it stopped.  Either the setting is carried to every server the connection works on, or
// the call that met the move answers RVI_ERR_SWITCHED with its request unsent and the connection
// works where the setting holds: where the new primary refused it, on the server's default
// schema on both servers (an unqualified write stored there, as the attribute says); where only
// the new standby refused it, on the primary alone, in S2.  Rows are read back from every server.
TEST_F(SwitchSession, ASchemaANewServerCannotTakeIsCarriedOrTheMoveIsReported)
{
    const struct {
        const char* why;
        int32_t share;  // -1: no separation
        char lacks;     // the server without S2: 'b', 't' or none (0)
        bool failover;  // the first server stops, instead of asking for the redirect
        bool reported;  // the call that met the move answers RVI_ERR_SWITCHED
        const char* schema_after; // the attribute after the move ("" the login's default)
        const char* read_after;   // an unqualified read's row after it
    } cases[] = {
        {"separation, both new servers hold it", 0, 0, false, false, "S2", "T-S2"},
        {"separation, the new standby lacks it", 0, 't', false, true, "S2", "B-S2"},
        {"separation, the new standby lacks it, reads on the primary", 100, 't', false, true, "S2", "B-S2"},
        {"separation, the new standby lacks it, a failover", 0, 't', true, true, "S2", "B-S2"},
        {"separation, the new primary refuses it", 0, 'b', false, true, "", "T-main"},
        {"separation, the new primary refuses it, a failover", 0, 'b', true, true, "", "T-main"},
        {"no separation, the new primary refuses it", -1, 'b', false, true, "", "B-main"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        attach_ = {{"S2", ""}};
        rw_share_ = c.share;
        b_standby_ = true;
        tune_ = [&](char peer, rvi::peer::peer_options* o) {
            if (peer == c.lacks)
                o->attach.clear();
        };
        const auto rows = [&](char who, bool s2) {
            const std::string w(1, who);
            std::vector<std::string> out = {"insert into t2 values(1, '" + w + "-main')"};
            if (s2)
                out.insert(out.end(), {"create table S2.t2(a integer, b varchar(20))",
                                       "insert into S2.t2 values(1, '" + w + "-S2')"});
            return out;
        };
        a_script_ = rows('A', true);
        b_script_ = rows('B', c.lacks != 'b');
        s_script_ = rows('S', true);
        t_script_ = rows('T', c.lacks != 't');
        serve([&](const std::string& b) { return c.failover ? std::string() : "switch@12:" + b; });
        if (IsSkipped() || HasFatalFailure())
            return;
        const std::string login_schema = current_schema();
        rhstmt s = alloc();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(rvi_exec_direct(s, "SET SCHEMA S2"), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, s);
        EXPECT_EQ(current_schema(), "S2");
        EXPECT_EQ(first_value(s, "select b from t2 where a = 1"), c.share == 0 ? "S-S2" : "A-S2");

        // Writes naming their schema, until one meets the move (at most 30).
        const uint64_t b_before = sessions(*b_);
        int met = -1;
        int32_t met_code = 0;
        DeadlineThread t([&] {
            if (c.failover)
                a_.reset();
            for (int i = 10; i < 40 && met < 0; ++i) {
                const std::string w = "insert into main.t2 values(" + std::to_string(i) + ", 'w')";
                if (rvi_exec_direct(s, w.c_str()) != RVSQL_SUCCESS) {
                    met = i;
                    met_code = first_code(RVSQL_HANDLE_STMT, s);
                } else if (sessions(*b_) > b_before) {
                    break;
                }
            }
        });
        t.join(kLimit);
        ASSERT_GT(sessions(*b_), b_before) << "the session moved to the second server";
        if (c.reported || c.failover) {
            EXPECT_GE(met, 0) << "the call that met the move failed";
            EXPECT_EQ(met_code, RVI_ERR_SWITCHED);
            const std::string probe = "select count(*) from main.t2 where a = " + std::to_string(met);
            for (peertest::Peer* p : {b_.get(), s_.get(), t_.get()})
                if (p != nullptr)
                    EXPECT_EQ(switchtest::rows_on(*p, probe), std::vector<std::string>{"0"}) << "the request unsent";
        } else {
            EXPECT_EQ(met, -1) << "the request went on to the new pair: " << met_code;
        }
        EXPECT_EQ(current_schema(), std::string(c.schema_after).empty() ? login_schema : c.schema_after);
        if (c.failover) {
            // The statements went with the lost session.
            rvi_free_handle(RVSQL_HANDLE_STMT, s);
            s = alloc();
            if (HasFatalFailure())
                return;
        }
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(first_value(s, "select b from t2 where a = 1"), c.read_after) << "read " << i;
        if (std::string(c.schema_after).empty()) {
            // The setting is the server's default: an unqualified write is stored there.
            ASSERT_EQ(rvi_exec_direct(s, "insert into t2 values(99, 'after')"), RVSQL_SUCCESS)
                << first_code(RVSQL_HANDLE_STMT, s);
            EXPECT_EQ(switchtest::rows_on(*b_, "select b from main.t2 where a = 99"),
                      std::vector<std::string>{"after"});
        }
        if (t_ != nullptr)
            EXPECT_EQ(switchtest::rows_on(*t_, "select count(*) from main.t2 where a >= 10"),
                      std::vector<std::string>{"0"})
                << "the standby stored nothing";
        rvi_free_handle(RVSQL_HANDLE_STMT, s);
    }
}

// ---- the settings carried by value ----

// The session settings the library sets again on a new session are its own statements, one per
// setting, written from the value the server's answer reported (the schema a quoted identifier,
// the others quoted literals, a quote in them doubled): never the application's text, which may
// have done other work besides.  The application's SET SCHEMA comes at the end of a script whose
// INSERT runs once, on the first server: not again on the new one, nor on a standby.  Each
// server that serves reads reports the settings its session holds (PEER_SETTING) and the setting
// statements it ran.
TEST_F(SwitchSession, ASettingIsCarriedByTheLibrarysOwnStatementOnly)
{
    const char* const kOwn = "SET SCHEMA \"S2\"\n"
                             "ALTER SESSION SET TIME_ZONE = '+05:30'\n"
                             "ALTER SESSION SET NLS_DATE_FORMAT = 'YYYY-MM-DD \"it''s\"'\n"
                             "ALTER SESSION SET NLS_DATE_LANGUAGE = 'SIMPLIFIED CHINESE'";
    const struct {
        const char* why;
        Move move;
        int32_t share;
    } roads[] = {
        {"a redirect", Move::named, -1},
        {"a failover", Move::failover, -1},
        {"a redirect that replaces the pair, reads on the standby", Move::named, 0},
        {"a redirect that replaces the pair, reads on the primary", Move::named, 100},
    };
    for (const auto& r : roads) {
        SCOPED_TRACE(r.why);
        attach_ = {{"S2", ""}};
        rw_share_ = r.share;
        b_standby_ = true;
        for (auto* script : {&a_script_, &b_script_, &s_script_, &t_script_})
            *script = {"create table S2.t2(a integer, b varchar(20))"};
        serve([&](const std::string& b) { return r.move == Move::failover ? std::string() : "switch@16:" + b; });
        if (IsSkipped() || HasFatalFailure())
            return;
        rhstmt s = alloc();
        if (HasFatalFailure())
            return;
        for (const char* sql : {"insert into main.t2 values(7, 'side'); SET SCHEMA S2",
                                "ALTER SESSION SET TIME_ZONE = '+05:30'",
                                "ALTER SESSION SET NLS_DATE_FORMAT = 'YYYY-MM-DD \"it''s\"'",
                                "alter session set nls_date_language = 'simplified chinese'"})
            ASSERT_EQ(rvi_exec_direct(s, sql), RVSQL_SUCCESS) << sql << ": " << first_code(RVSQL_HANDLE_STMT, s);
        EXPECT_EQ(current_schema(), "S2");
        const std::string side = "select count(*) from main.t2 where a = 7";
        EXPECT_EQ(switchtest::rows_on(*a_, side), std::vector<std::string>{"1"});
        if (r.share == 0) {
            // The standby refused the script (its INSERT): the primary ran it, and the standby
            // was given the library's statement of its setting, where the others came to it
            // first.
            EXPECT_EQ(setting(s, "SCHEMA"), "S2");
            EXPECT_EQ(setting(s, "HISTORY").substr(0, 16), "SET SCHEMA \"S2\"\n");
        }

        const uint64_t b_before = sessions(*b_);
        int32_t met_code = 0;
        DeadlineThread t([&] {
            if (r.move == Move::failover)
                a_.reset();
            for (int i = 10; i < 40 && sessions(*b_) == b_before; ++i) {
                const std::string w = "insert into main.t2 values(" + std::to_string(i) + ", 'w')";
                if (rvi_exec_direct(s, w.c_str()) != RVSQL_SUCCESS)
                    met_code = first_code(RVSQL_HANDLE_STMT, s);
            }
        });
        t.join(kLimit);
        ASSERT_GT(sessions(*b_), b_before) << "the session moved to the second server";
        EXPECT_EQ(met_code, r.move == Move::failover ? RVI_ERR_SWITCHED : 0) << "a redirect carried them";
        if (r.move == Move::failover) {
            rvi_free_handle(RVSQL_HANDLE_STMT, s);
            s = alloc();
            if (HasFatalFailure())
                return;
        }
        EXPECT_EQ(current_schema(), "S2");
        // The server that answers reads: the new standby, or the new primary.
        EXPECT_EQ(setting(s, "HISTORY"), kOwn);
        EXPECT_EQ(setting(s, "SCHEMA"), "S2");
        EXPECT_EQ(setting(s, "TIME_ZONE"), "+05:30");
        EXPECT_EQ(setting(s, "NLS_DATE_FORMAT"), "YYYY-MM-DD \"it's\"");
        EXPECT_EQ(setting(s, "NLS_DATE_LANGUAGE"), "SIMPLIFIED CHINESE");
        for (peertest::Peer* p : {b_.get(), s_.get(), t_.get()})
            if (p != nullptr)
                EXPECT_EQ(switchtest::rows_on(*p, side), std::vector<std::string>{"0"}) << "the INSERT ran once";
        if (a_ != nullptr)
            EXPECT_EQ(switchtest::rows_on(*a_, side), std::vector<std::string>{"1"});
        rvi_free_handle(RVSQL_HANDLE_STMT, s);
    }
}

// A setting whose value no statement of the library's carries (a date language the library has
// no name for) is not carried: the call that met the redirect answers RVI_ERR_SWITCHED, its
// request unsent, the new session keeps the server's default, and the settings that can be
// carried are.
TEST_F(SwitchSession, ASettingNoStatementCarriesIsReported)
{
    serve(switchtest::Notice{"", 8, true});
    if (IsSkipped() || HasFatalFailure())
        return;
    rhstmt s = alloc();
    if (HasFatalFailure())
        return;
    for (const char* sql :
         {"ALTER SESSION SET NLS_DATE_LANGUAGE = 'TRADITIONAL CHINESE'", "ALTER SESSION SET TIME_ZONE = '-03:00'"})
        ASSERT_EQ(rvi_exec_direct(s, sql), RVSQL_SUCCESS) << sql << ": " << first_code(RVSQL_HANDLE_STMT, s);
    EXPECT_EQ(setting(s, "NLS_DATE_LANGUAGE"), "TRADITIONAL CHINESE");
    const uint64_t b_before = sessions(*b_);
    int met = -1;
    int32_t met_code = 0;
    DeadlineThread t([&] {
        for (int i = 10; i < 30 && met < 0 && sessions(*b_) == b_before; ++i) {
            const std::string w = "insert into t2 values(" + std::to_string(i) + ", 'w')";
            if (rvi_exec_direct(s, w.c_str()) != RVSQL_SUCCESS) {
                met = i;
                met_code = first_code(RVSQL_HANDLE_STMT, s);
            }
        }
    });
    t.join(kLimit);
    ASSERT_GT(sessions(*b_), b_before) << "the session moved to the second server";
    EXPECT_EQ(met_code, RVI_ERR_SWITCHED);
    ASSERT_GE(met, 0);
    EXPECT_EQ(switchtest::rows_on(*b_, "select count(*) from t2 where a = " + std::to_string(met)),
              std::vector<std::string>{"0"})
        << "the request unsent";
    EXPECT_EQ(setting(s, "NLS_DATE_LANGUAGE"), "ENGLISH") << "the server's default";
    EXPECT_EQ(setting(s, "TIME_ZONE"), "-03:00");
    EXPECT_EQ(setting(s, "HISTORY"), "ALTER SESSION SET TIME_ZONE = '-03:00'");
    rvi_free_handle(RVSQL_HANDLE_STMT, s);
}

// ---- an extended call met by a redirect ----

// The first server speaks UTF-8, the second GB18030; both hold the table 表甲.  The fast loader's
// column description of 表甲 is asked for right after an answer that carried a SWITCH notice
// naming the second server: the call carries out the redirect, and its request, whose table name
// was converted for the first server, is built again for the second, which answers with the
// table's columns (its name read back in the client's UTF-8).  The call goes on as a statement's
// request does; the whole name reaches the second server, never the first server's bytes.
TEST_F(SwitchSession, AnExtendedCallMetByARedirectIsBuiltForTheNewServer)
{
    const std::string table = "\xE8\xA1\xA8\xE7\x94\xB2"; // 表甲 in UTF-8
    tune_ = [](char peer, rvi::peer::peer_options* o) {
        if (peer == 'b')
            o->cp_selector = 0; // GB18030
    };
    // The login (requests 1, 2), the first description (3), whose answer carries the notice.
    serve(switchtest::Notice{"", 3, true}, {"create table \"" + table + "\"(a integer, b varchar(8))"});
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_CLIENT_CODE, reinterpret_cast<rpointer>(intptr_t{PG_UTF8}), 0),
              RVSQL_SUCCESS);
    std::string first, second;
    ASSERT_EQ(switchtest::col_info(con_, table, &first), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_DBC, con_);
    ASSERT_NE(first.find(table), std::string::npos) << "the first server's answer names the table";
    const uint64_t b_before = sessions(*b_);
    EXPECT_EQ(switchtest::col_info(con_, table, &second), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_DBC, con_);
    EXPECT_GT(sessions(*b_), b_before) << "the call carried out the redirect";
    EXPECT_EQ(second, first) << "the second server answers for the same table, its name converted back";
}

// ---- a notice on the login answer ----

// The first server appends a SWITCH notice (naming the second, or none) to its answer of every
// login, or the standby of a read/write pair does: the login through the service list, one
// straight to the first server, and the standby's login read the answer whole; the notice asks
// nothing of a session that has not begun, and the connection works where it logged in.
TEST_F(SwitchSession, ANoticeOnTheLoginAnswerIsReadWhole)
{
    const struct {
        const char* why;
        bool named;
        int32_t share;
        bool on_standby;
    } roads[] = {
        {"naming the second server", true, -1, false},
        {"naming none", false, -1, false},
        {"on the standby's login answer", true, 0, true},
    };
    for (const auto& r : roads) {
        SCOPED_TRACE(r.why);
        rw_share_ = r.share;
        notice_on_standby_ = r.on_standby;
        serve(switchtest::Notice{"the login's answer", 2, r.named}); // logs in through "svc"
        if (IsSkipped() || HasFatalFailure())
            return;
        EXPECT_EQ(rec_count(RVSQL_HANDLE_DBC, con_), 0);
        rhstmt s = alloc();
        if (HasFatalFailure())
            return;
        EXPECT_EQ(whoami(s), r.on_standby ? "S" : "A");
        srint4 rw = -1, len = 0;
        ASSERT_EQ(rvi_get_con_attr(con_, RVSQL_ATTR_RW_SEPARATE, &rw, sizeof rw, &len), RVSQL_SUCCESS);
        EXPECT_EQ(rw, r.share < 0 ? 0 : 1) << "the standby's login was read whole: separation runs";
        EXPECT_EQ(sessions(*b_), 2u) << "the set-up's sessions only: the second server was never asked";

        // One server, named by its address.
        rhcon single = nullptr;
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, handles_.env, &single), RVSQL_SUCCESS);
        const std::string a = addr(r.on_standby ? s_->port() : a_->port());
        // A standby logged in to as a server of its own says what it is (a warning).
        EXPECT_EQ(rvi_login(single, a.c_str(), "SYSDBA", "pass word 9"),
                  r.on_standby ? RVSQL_SUCCESS_WITH_INFO : RVSQL_SUCCESS)
            << first_code(RVSQL_HANDLE_DBC, single);
        rhstmt t = nullptr;
        if (rvi_alloc_handle(RVSQL_HANDLE_STMT, single, &t) == RVSQL_SUCCESS) {
            EXPECT_EQ(whoami(t), r.on_standby ? "S" : "A");
            rvi_free_handle(RVSQL_HANDLE_STMT, t);
        }
        rvi_logout(single);
        rvi_free_handle(RVSQL_HANDLE_DBC, single);
        rvi_free_handle(RVSQL_HANDLE_STMT, s);
    }
}

// A server that refuses the login: logged in to through a service list, the walk ends without a
// server and says so (-70019 "No matching server to login"), and the server's own record (its
// code and text, as a login straight to it reports them) follows; nothing is left logged in.
TEST_F(SwitchSession, ARefusedLoginThroughAServiceListKeepsTheServersRecord)
{
    constexpr int32_t kRefusal = -6808;
    rvi::peer::peer_options o = peertest::base_options();
    add_fault(&o, "refuse@2:" + std::to_string(kRefusal));
    if (HasFatalFailure())
        return;
    peertest::Peer refusing(o), other(peertest::base_options());
    ASSERT_TRUE(refusing.ok() && other.ok());
    start("svc=(" + addr(refusing.port()) + "," + addr(other.port()) + ")\n[svc]\nEP_SELECTION=(1)\n");
    ASSERT_TRUE(handles_.open());
    con_ = handles_.con;

    auto record = [&](int n, int32_t* code) {
        char text[512] = {};
        srint2 len = 0;
        *code = 0;
        if (rvi_get_diag_rec(RVSQL_HANDLE_DBC, con_, static_cast<srint2>(n), code, reinterpret_cast<urbyte*>(text),
                             sizeof text, &len) != RVSQL_SUCCESS)
            return std::string("<none>");
        return std::string(text);
    };
    const std::string straight = addr(refusing.port());
    ASSERT_EQ(rvi_login(con_, straight.c_str(), "SYSDBA", "pass word 9"), RVSQL_ERROR);
    int32_t code = 0;
    const std::string server_text = record(1, &code);
    EXPECT_EQ(code, kRefusal) << "one server: its own record";
    EXPECT_FALSE(server_text.empty());

    ASSERT_EQ(rvi_login(con_, "svc", "SYSDBA", "pass word 9"), RVSQL_ERROR);
    EXPECT_EQ(rec_count(RVSQL_HANDLE_DBC, con_), 2);
    EXPECT_EQ(record(1, &code), "No matching server to login");
    EXPECT_EQ(code, RVI_ERR_NETWORK);
    EXPECT_EQ(record(2, &code), server_text) << "the server's record follows";
    EXPECT_EQ(code, kRefusal);
    EXPECT_EQ(rvi::peer::peer_get_stats(other.srv()).connections, 0u) << "a refusal ends the walk";
    rhstmt s = nullptr;
    EXPECT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s), RVSQL_ERROR) << "not logged in";
}

} // namespace

} // namespace rvi_t_switch_session_peer_test
