// What a handle names of one server session, across a change of session, through the public
// calls (switch_fixture.h): a LOB locator delivered by the first peer, and the results, the
// cursor, the values at execution and the output values of a statement there; and the fast
// loader's load that a set-up began there, whose row blocks, commit, messages of the
// application's own, LOB pieces and end are refused unsent once that session is gone, while a
// new load starts on the new one.  The session goes
// by the redirect a SWITCH notice asks for, by the walk after the first peer is stopped, or by a
// logout and a new login on the handle; the second peer then holds a LOB of its own under the
// same ids (a locator of it fetched and in place).  Every call through the old locator answers
// -1 with RVI_ERR_SWITCHED (a released one RVSQL_INVALID_HANDLE) and sends nothing; the second
// peer's LOB, read from a connection of its own, is as it was.  Under read/write separation a
// locator of a value the standby delivered is read, measured, written and cut there, never on
// the primary, whose LOB of the same ids stays as it was.

#include "switch_fixture.h"

#include "peer/batch_golden.h"
#include "support/deadline_thread.h"
#include "support/digit_pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace rvi_t_switch_lob_peer_test { // own names: the test programs are unity builds

namespace {

using rvi_test::DeadlineThread;
using switchtest::first_code;
using switchtest::rows_on;

constexpr std::chrono::seconds kLimit(60);
constexpr uint16_t kGetLobData = 32;
const std::string kOld(1000, 'q');
const std::string kSecret = "secret-of-B-lt2";

// How the session that delivered the old locator goes.
enum class Gone { redirect, failover, new_login };

struct Road {
    const char* why;
    Gone gone;
    uint16_t level;
    uint32_t inrow; // values of at most this many bytes travel in the row
};

const Road kRoads[] = {
    {"a redirect, protocol level 9", Gone::redirect, 9, 0},
    {"a redirect, protocol level 10", Gone::redirect, 10, 0},
    {"a redirect, the value held in the row", Gone::redirect, 9, 4096},
    {"a failover walk, protocol level 9", Gone::failover, 9, 0},
    {"a failover walk, protocol level 10", Gone::failover, 10, 0},
    {"a logout and a new login, protocol level 9", Gone::new_login, 9, 0},
};

// What the calls of one road use: the old locator, one of the second peer's LOB, an unbound one,
// the statement whose result delivered the old locator, one prepared on the new session to
// bind a locator as a parameter.
struct Ctx {
    rhloblctr old = nullptr;
    rhloblctr fresh = nullptr;
    rhloblctr spare = nullptr;
    rhstmt s1 = nullptr;
    rhstmt upd = nullptr;
    std::vector<char> buf = std::vector<char>(4096);
    slength ind = 8;
};

// Whose call it is: the old locator's, a statement's made on the new session (upd) or the
// statement's whose result delivered the old locator (s1).
enum class On { locator, new_statement, old_statement };

// One call through the old locator, or naming it: its answer, and the handle whose record says
// why.
struct Call {
    const char* name;
    On on;
    std::function<srint2(Ctx&)> run;
    std::function<std::pair<srint2, rhandle>(Ctx&)> record;
};

std::pair<srint2, rhandle> on_old(Ctx& c)
{
    return {RVSQL_HANDLE_LOB_LOCATOR, c.old};
}

const rwchar kWideZ[3] = {'Z', 'Z', 'Z'};

const std::vector<Call>& calls()
{
    static const std::vector<Call> k = {
        {"rvi_lob_read", On::locator,
         [](Ctx& c) {
             slength n = -7;
             return rvi_lob_read(c.old, 1, RVSQL_C_CHAR, 0, c.buf.data(), static_cast<slength>(c.buf.size()),
                                 &n);
         },
         on_old},
        {"rvi_lob_read2", On::locator,
         [](Ctx& c) {
             slength n = -7;
             return rvi_lob_read2(c.old, 1, RVSQL_C_CHAR, 10, c.buf.data(),
                                  static_cast<slength>(c.buf.size()), &n);
         },
         on_old},
        {"rvi_lob_read3", On::locator,
         [](Ctx& c) {
             slength n = -7, b = -7;
             return rvi_lob_read3(c.old, 2, RVSQL_C_CHAR, 0, c.buf.data(), static_cast<slength>(c.buf.size()),
                                  &n, &b);
         },
         on_old},
        {"rvi_lob_readW", On::locator,
         [](Ctx& c) {
             slength n = -7;
             return rvi_lob_readW(c.old, 1, RVSQL_C_CHAR, 0, c.buf.data(), static_cast<slength>(c.buf.size()),
                                  &n);
         },
         on_old},
        {"rvi_lob_readW2", On::locator,
         [](Ctx& c) {
             slength n = -7;
             return rvi_lob_readW2(c.old, 1, RVSQL_C_CHAR, 5, c.buf.data(),
                                   static_cast<slength>(c.buf.size()), &n);
         },
         on_old},
        {"rvi_lob_readW3", On::locator,
         [](Ctx& c) {
             slength n = -7, b = -7;
             return rvi_lob_readW3(c.old, 1, RVSQL_C_CHAR, 0, c.buf.data(),
                                   static_cast<slength>(c.buf.size()), &n, &b);
         },
         on_old},
        {"rvi_lob_get_length", On::locator,
         [](Ctx& c) {
             slength n = -7;
             return rvi_lob_get_length(c.old, &n);
         },
         on_old},
        {"rvi_lob_get_length2", On::locator,
         [](Ctx& c) {
             slength n = -7;
             return rvi_lob_get_length2(c.old, &n);
         },
         on_old},
        {"rvi_lob_write", On::locator,
         [](Ctx& c) {
             ulength w = 0;
             return rvi_lob_write(c.old, 1, RVSQL_C_CHAR, const_cast<char*>("ZZZ"), 3, &w);
         },
         on_old},
        {"rvi_lob_write2", On::locator,
         [](Ctx& c) {
             ulength w = 0;
             return rvi_lob_write2(c.old, 4, RVSQL_C_CHAR, const_cast<char*>("ZZZ"), 3, &w);
         },
         on_old},
        {"rvi_lob_writeW", On::locator,
         [](Ctx& c) {
             ulength w = 0;
             return rvi_lob_writeW(c.old, 1, RVSQL_C_CHAR, const_cast<rwchar*>(kWideZ), sizeof kWideZ, &w);
         },
         on_old},
        {"rvi_lob_writeW2", On::locator,
         [](Ctx& c) {
             ulength w = 0;
             return rvi_lob_writeW2(c.old, 1, RVSQL_C_CHAR, const_cast<rwchar*>(kWideZ), sizeof kWideZ, &w);
         },
         on_old},
        {"rvi_lob_truncate", On::locator,
         [](Ctx& c) {
             ulength n = 0;
             return rvi_lob_truncate(c.old, 3, &n);
         },
         on_old},
        {"rvi_lob_truncate2", On::locator,
         [](Ctx& c) {
             ulength n = 0;
             return rvi_lob_truncate2(c.old, 0, &n);
         },
         on_old},
        {"rvi_lob_assign from it", On::locator, [](Ctx& c) { return rvi_lob_assign(c.old, c.spare); },
         on_old},
        {"rvi_lob_is_equal with the new server's", On::locator,
         [](Ctx& c) {
             srint4 flag = -1;
             return rvi_lob_is_equal(c.old, c.fresh, &flag);
         },
         on_old},
        {"bound as a parameter of an UPDATE of the new server's LOB", On::new_statement,
         [](Ctx& c) {
             srint2 rc = rvi_bind_param(c.upd, 1, RVSQL_PARAM_INPUT, RVSQL_C_LOB_LOCATOR, RVSQL_TEXT, 0, 0,
                                        &c.old, 8, &c.ind);
             return rc == RVSQL_SUCCESS ? rvi_exec(c.upd) : rc;
         },
         [](Ctx& c) {
             return std::pair<srint2, rhandle>{RVSQL_HANDLE_STMT, c.upd};
         }},
        {"get-data of the locator column that delivered it", On::old_statement,
         [](Ctx& c) {
             slength ind = 0;
             return rvi_get_data(c.s1, 1, RVSQL_C_LOB_LOCATOR, &c.spare, 8, &ind);
         },
         [](Ctx& c) {
             return std::pair<srint2, rhandle>{RVSQL_HANDLE_STMT, c.s1};
         }},
    };
    return k;
}

// The whole value of a locator as text, or the call's failure.
std::string read_all(rhloblctr lob)
{
    std::vector<char> buf(8192);
    slength n = -7;
    const srint2 rc = rvi_lob_read(lob, 1, RVSQL_C_CHAR, 0, buf.data(), static_cast<slength>(buf.size()), &n);
    if (rc != RVSQL_SUCCESS)
        return "<" + std::to_string(rc) + " " + std::to_string(first_code(RVSQL_HANDLE_LOB_LOCATOR, lob)) +
               ">";
    return std::string(buf.data(), static_cast<size_t>(n));
}

// s's query of one LOB column fetched into *lob.
srint2 query_locator(rhstmt s, const char* sql, rhloblctr* lob)
{
    return switchtest::query_into(s, sql, RVSQL_C_LOB_LOCATOR, lob);
}

class SwitchLob : public switchtest::Service {
  protected:
    // The peers of a road: lt holds kOld on the first, lt2 kSecret on the second.
    void serve_road(const Road& r)
    {
        level_ = r.level;
        lob_columns_ = true;
        lob_inrow_ = r.inrow;
        a_script_ = {"insert into lt values(1, '" + kOld + "')"};
        b_script_ = {"insert into lt2 values(1, '" + kSecret + "')"};
        const std::vector<std::string> both = {"create table lt(id integer, c text)",
                                               "create table lt2(id integer, c text)"};
        if (r.gone == Gone::redirect)
            serve(switchtest::Notice{"", 12, true}, both);
        else
            serve([](const std::string&) { return std::string(); }, both);
    }
    // The second peer's lt2 as a connection of its own reads it.
    std::vector<std::string> lt2_on_b()
    {
        return rows_on(*b_, "select substr(c, 1, 40) || '|' || length(c) from lt2", level_);
    }
    // The requests of the connection's session on the second peer.
    size_t sent_to_b() { return last_session_commands(*b_).size(); }
    // The session of the old locator goes; the connection works on the second peer after it.
    void leave(const Road& r, rhstmt s2, Ctx& c);
};

void SwitchLob::leave(const Road& r, rhstmt s2, Ctx& c)
{
    switch (r.gone) {
    case Gone::redirect: {
        std::vector<std::string> names;
        DeadlineThread t([&] { names = whoami_through_the_switch(s2); });
        t.join(kLimit);
        ASSERT_FALSE(names.empty());
        ASSERT_EQ(names.back(), "B");
        break;
    }
    case Gone::failover: {
        a_.reset(); // the first peer stops: the next request meets the lost session
        std::string first, then;
        DeadlineThread t([&] {
            first = whoami(s2);
            // The statements of the lost session stay invalid: a new one works on the new server.
            rhstmt s4 = nullptr;
            if (rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s4) == RVSQL_SUCCESS)
                then = whoami(s4);
        });
        t.join(kLimit);
        ASSERT_EQ(first, "") << "the query that met the lost session";
        ASSERT_EQ(then, "B") << "the walk logged in to the second server";
        break;
    }
    case Gone::new_login: {
        // Two more locators after the old one: the logout releases the three in their order, and
        // the two allocated after the new login take the records released last, so that the old
        // handle stays a released one rather than becoming one of them.
        rhloblctr pad1 = nullptr, pad2 = nullptr;
        ASSERT_EQ(rvi_alloc_lob_locator2(con_, &pad1), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_lob_locator2(con_, &pad2), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_logout(con_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_login(con_, switchtest::addr(b_->port()).c_str(), "SYSDBA", "pass word 9"),
                  RVSQL_SUCCESS);
        c.s1 = nullptr;
        break;
    }
    }
}

// For each road, the table of calls through the old locator (or naming it), with a locator of
// the second peer's LOB of the same id in place.
TEST_F(SwitchLob, CallsThroughALocatorOfASessionThatIsGoneAreRefusedUnsent)
{
    for (const Road& r : kRoads) {
        SCOPED_TRACE(r.why);
        serve_road(r);
        if (IsSkipped() || HasFatalFailure())
            return;
        Ctx c;
        rhstmt s2 = nullptr;
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &c.s1), RVSQL_SUCCESS); // 3
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s2), RVSQL_SUCCESS);   // 4
        ASSERT_EQ(rvi_alloc_lob_locator(c.s1, &c.old), RVSQL_SUCCESS);
        ASSERT_EQ(query_locator(c.s1, "select c from lt", &c.old), RVSQL_SUCCESS)
            << first_code(RVSQL_HANDLE_STMT, c.s1);
        ASSERT_EQ(read_all(c.old), kOld);
        if (r.gone == Gone::redirect)
            ASSERT_LT(last_session_commands(*a_).size(), 12u) << "the notice comes after the locator's value";
        leave(r, s2, c);
        if (HasFatalFailure())
            return;

        // The second peer's LOB under the same id, an unbound locator, an UPDATE of it prepared.
        rhstmt s3 = nullptr;
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s3), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_lob_locator(s3, &c.fresh), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_lob_locator(s3, &c.spare), RVSQL_SUCCESS);
        ASSERT_NE(c.fresh, c.old);
        ASSERT_NE(c.spare, c.old);
        ASSERT_EQ(query_locator(s3, "select c from lt2", &c.fresh), RVSQL_SUCCESS)
            << first_code(RVSQL_HANDLE_STMT, s3);
        ASSERT_EQ(read_all(c.fresh), kSecret);
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &c.upd), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_prepare(c.upd, "update lt2 set c = ? where id = 1"), RVSQL_SUCCESS)
            << first_code(RVSQL_HANDLE_STMT, c.upd);

        for (const Call& call : calls()) {
            SCOPED_TRACE(call.name);
            // After the logout only the locator's own calls: the statements and the old locator
            // went with it, and a call naming a released handle is the application's fault.
            if (call.on != On::locator && r.gone == Gone::new_login)
                continue;
            const size_t before = sent_to_b();
            const srint2 rc = call.run(c);
            EXPECT_EQ(sent_to_b(), before) << "nothing sent";
            if (r.gone == Gone::new_login || (r.gone == Gone::failover && call.on == On::old_statement)) {
                // Released with the logout, or a statement left invalid by the lost session.
                EXPECT_EQ(rc, RVSQL_INVALID_HANDLE);
                continue;
            }
            EXPECT_EQ(rc, RVSQL_ERROR);
            const auto [kind, h] = call.record(c);
            EXPECT_EQ(first_code(kind, h), RVI_ERR_SWITCHED);
        }
        // The locator the refused assignment was to take stays unbound.
        slength len = -7;
        EXPECT_EQ(rvi_lob_get_length(c.spare, &len), RVSQL_ERROR);
        EXPECT_EQ(first_code(RVSQL_HANDLE_LOB_LOCATOR, c.spare), RVI_ERR_HANDLE_STATUS);
        // The new server's LOB is as it was, to the locator in place and to a connection of its own.
        EXPECT_EQ(read_all(c.fresh), kSecret);
        EXPECT_EQ(lt2_on_b(), std::vector<std::string>{kSecret + "|15"});
    }
}

// Locators bound to the rows of one parameter set, after a redirect: rows whose locators are all
// of the new session go to it in one message; a row whose locator is of the session that is gone
// (first, last or between rows of the new one) is refused, and the set with it, unsent.
TEST_F(SwitchLob, ARowOfAParameterSetWhoseLocatorIsOfASessionThatIsGoneIsRefused)
{
    serve_road(kRoads[0]);
    if (IsSkipped() || HasFatalFailure())
        return;
    Ctx c;
    rhstmt s2 = nullptr;
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &c.s1), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s2), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_alloc_lob_locator(c.s1, &c.old), RVSQL_SUCCESS);
    ASSERT_EQ(query_locator(c.s1, "select c from lt", &c.old), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, c.s1);
    leave(kRoads[0], s2, c);
    if (HasFatalFailure())
        return;
    rhstmt s3 = nullptr;
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s3), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_alloc_lob_locator(s3, &c.fresh), RVSQL_SUCCESS);
    ASSERT_EQ(query_locator(s3, "select c from lt2", &c.fresh), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, s3);
    rhstmt ins = nullptr;
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &ins), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_prepare(ins, "insert into lt2 values(?, ?)"), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, ins);

    struct Set {
        const char* why;
        std::vector<bool> old; // per row: the locator of the session that is gone
    };
    const Set kSets[] = {
        {"three rows of the new session", {false, false, false}},
        {"the gone session's between two", {false, true, false}},
        {"the gone session's first", {true, false, false}},
        {"the gone session's last", {false, false, true}},
    };
    int32_t next_id = 10;
    size_t stored = 1; // lt2's row of the second peer's script
    for (const Set& set : kSets) {
        SCOPED_TRACE(set.why);
        constexpr size_t kRows = 3;
        srint4 ids[kRows] = {};
        rhloblctr lobs[kRows] = {};
        slength id_ind[kRows] = {}, lob_ind[kRows] = {};
        urint2 status[kRows] = {};
        for (size_t i = 0; i < kRows; ++i) {
            ids[i] = next_id++;
            lobs[i] = set.old[i] ? c.old : c.fresh;
            id_ind[i] = 4;
            lob_ind[i] = 8;
        }
        ASSERT_EQ(rvi_set_stmt_attr(ins, RVSQL_ATTR_PARAMSET_SIZE, reinterpret_cast<rpointer>(kRows), 0),
                  RVSQL_SUCCESS);
        ASSERT_EQ(rvi_set_stmt_attr(ins, RVSQL_ATTR_PARAM_STATUS_PTR, status, 0), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_bind_param(ins, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, ids, 4, id_ind),
                  RVSQL_SUCCESS);
        ASSERT_EQ(rvi_bind_param(ins, 2, RVSQL_PARAM_INPUT, RVSQL_C_LOB_LOCATOR, RVSQL_TEXT, 0, 0, lobs, 8, lob_ind),
                  RVSQL_SUCCESS);
        const size_t before = sent_to_b();
        const srint2 rc = rvi_exec(ins);
        const bool any_gone = std::find(set.old.begin(), set.old.end(), true) != set.old.end();
        if (!any_gone) {
            EXPECT_EQ(rc, RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, ins);
            stored += kRows;
        } else {
            // The refused row ends the execution: no row of the set is sent.
            EXPECT_EQ(rc, RVSQL_ERROR);
            EXPECT_EQ(sent_to_b(), before) << "nothing sent";
            EXPECT_EQ(first_code(RVSQL_HANDLE_STMT, ins), RVI_ERR_SWITCHED);
        }
        for (size_t i = 0; i < kRows; ++i) {
            SCOPED_TRACE("row " + std::to_string(i + 1));
            if (set.old[i])
                EXPECT_EQ(status[i], RVSQL_PARAM_ERROR);
            else
                EXPECT_EQ(status[i], any_gone ? RVSQL_PARAM_UNUSED : RVSQL_PARAM_SUCCESS);
        }
        // Only the new server's value, in the rows its session took.
        const std::vector<std::string> rows = lt2_on_b();
        EXPECT_EQ(rows.size(), stored);
        for (const std::string& row : rows)
            EXPECT_EQ(row, kSecret + "|15");
    }
}

// A read that goes in two requests whose first answer carries the notice: 16,384 characters
// through a locator (8,192 a request), or 40,000 bytes of the column by get-data (31,616 a
// request).  The second would name the first server's LOB to the new server: the read is refused
// whole, nothing handed out and nothing asked of the second server.
struct SplitRead {
    const char* why;
    bool locator;
    uint16_t cmd; // the request of each piece
};
const SplitRead kSplitReads[] = {{"through a locator", true, kGetLobData}, {"by get-data", false, 15}};

TEST_F(SwitchLob, AReadSplitByARedirectIsRefusedWhole)
{
    const std::string value = rvi_test::digit_pattern(50000);
    for (const SplitRead& road : kSplitReads)
        for (uint16_t level : {9, 10}) {
            SCOPED_TRACE(std::string(road.why) + ", protocol level " + std::to_string(level));
            const size_t want = road.locator ? 16384 : 40000;
            // A run without the notice counts the requests before the read's first.
            uint32_t first_piece = 0;
            for (int pass = 0; pass < 2; ++pass) {
                level_ = level;
                lob_columns_ = true;
                lob_inrow_ = 0;
                a_script_ = {"insert into lt values(1, " + rvi_test::digit_pattern_sql(value.size()) + ")"};
                b_script_ = {"insert into lt values(1, '" + kSecret + "')"};
                serve(
                    [&](const std::string& b) {
                        return pass == 0 ? std::string() : "switch@" + std::to_string(first_piece) + ":" + b;
                    },
                    {"create table lt(id integer, c text)"});
                if (IsSkipped() || HasFatalFailure())
                    return;
                rhstmt s = nullptr;
                rhloblctr lob = nullptr;
                ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s), RVSQL_SUCCESS);
                if (road.locator) {
                    ASSERT_EQ(rvi_alloc_lob_locator(s, &lob), RVSQL_SUCCESS);
                    ASSERT_EQ(query_locator(s, "select c from lt", &lob), RVSQL_SUCCESS);
                } else {
                    ASSERT_EQ(rvi_exec_direct(s, "select c from lt"), RVSQL_SUCCESS);
                    ASSERT_EQ(rvi_fetch(s, nullptr), RVSQL_SUCCESS);
                }
                std::vector<char> buf(want + 1, '\0');
                slength n = -7;
                srint2 rc = RVSQL_ERROR;
                const size_t before = last_session_commands(*a_).size();
                DeadlineThread t([&] {
                    rc = road.locator ? rvi_lob_read(lob, 1, RVSQL_C_CHAR, static_cast<slength>(want),
                                                     buf.data(), static_cast<slength>(buf.size()), &n)
                                      : rvi_get_data(s, 1, RVSQL_C_CHAR, buf.data(),
                                                     static_cast<slength>(buf.size()), &n);
                });
                t.join(kLimit);
                if (pass == 0) {
                    ASSERT_EQ(rc, road.locator ? RVSQL_SUCCESS : RVSQL_SUCCESS_WITH_INFO);
                    ASSERT_EQ(std::string(buf.data(), want), value.substr(0, want));
                    const std::vector<uint16_t> cmds = last_session_commands(*a_);
                    ASSERT_EQ(cmds.size(), before + 2) << "two pieces";
                    ASSERT_EQ(cmds[before], road.cmd);
                    first_piece = static_cast<uint32_t>(before + 1);
                    continue;
                }
                EXPECT_EQ(rc, RVSQL_ERROR);
                EXPECT_EQ(road.locator ? first_code(RVSQL_HANDLE_LOB_LOCATOR, lob)
                                       : first_code(RVSQL_HANDLE_STMT, s),
                          RVI_ERR_SWITCHED);
                EXPECT_EQ(n, -7) << "nothing handed out";
                EXPECT_EQ(last_session_commands(*a_).size(), before + 1) << "the first piece only";
                for (uint16_t cmd : last_session_commands(*b_))
                    EXPECT_NE(cmd, road.cmd) << "nothing asked of the new server";
                // The connection is on the second server, where the locator is refused from now on.
                rhstmt s2 = nullptr;
                ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s2), RVSQL_SUCCESS);
                EXPECT_EQ(whoami(s2), "B");
                if (road.locator) {
                    slength len = -7;
                    EXPECT_EQ(rvi_lob_get_length(lob, &len), RVSQL_ERROR);
                    EXPECT_EQ(first_code(RVSQL_HANDLE_LOB_LOCATOR, lob), RVI_ERR_SWITCHED);
                }
            }
        }
}

// Read/write separation: the standby (mode 2) and the primary (mode 1, naming it) each hold a
// table lt of their own, the primary also lt2, which the standby lacks; with the read share 0 a
// query goes to the standby, and one the standby refuses is sent again to the primary.  A locator of each,
// each the first LOB of its session: the standby's is read, measured, written and cut on the standby,
// compared unequal to the primary's, and none of its requests reaches the primary, whose LOB stays as it was;
// bound to a write, which runs on the primary, it is refused.
class RwLob : public switchtest::Service {
  protected:
    void serve_pair(uint16_t level)
    {
        close();
        rvi::peer::peer_options so = peertest::base_options();
        so.level = level;
        so.server_mode = 2;
        so.lob_columns = true;
        so.lob_inrow = 0;
        b_ = std::make_unique<peertest::Peer>(so); // the standby
        ASSERT_TRUE(b_->ok());
        rvi::peer::peer_options po = so;
        po.server_mode = 1;
        po.standby_host = "127.0.0.1";
        po.standby_port = b_->port();
        a_ = std::make_unique<peertest::Peer>(po); // the primary
        ASSERT_TRUE(a_->ok());
        switchtest::run_on(
            *b_, {"create table lt(id integer, c text)", "insert into lt values(1, '" + kOld + "')"});
        switchtest::run_on(*a_, {"create table lt(id integer, c text)", "insert into lt values(1, 'P-one')",
                                 "create table lt2(id integer, c text)",
                                 "insert into lt2 values(1, 'secret-of-P-lt2')"});
        start("");
        ASSERT_TRUE(handles_.open());
        con_ = handles_.con;
        ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_RW_SEPARATE, reinterpret_cast<rpointer>(intptr_t{1}), 0),
                  RVSQL_SUCCESS);
        ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_RW_PERCENT, reinterpret_cast<rpointer>(intptr_t{0}), 0),
                  RVSQL_SUCCESS);
        ASSERT_EQ(rvi_login(con_, switchtest::addr(a_->port()).c_str(), "SYSDBA", "pass word 9"),
                  RVSQL_SUCCESS);
        srint4 rw = 0, len = 0;
        ASSERT_EQ(rvi_get_con_attr(con_, RVSQL_ATTR_RW_SEPARATE, &rw, sizeof rw, &len), RVSQL_SUCCESS);
        ASSERT_EQ(rw, 1) << "the standby session is open";
    }
    // The LOB requests (29 to 32) the primary took on the connection's session.
    size_t lob_requests_on_primary()
    {
        size_t n = 0;
        for (uint16_t cmd : last_session_commands(*a_))
            n += cmd >= 29 && cmd <= 32 ? 1 : 0;
        return n;
    }
};

TEST_F(RwLob, ALocatorOfTheStandbysValueWorksOnTheStandbyAlone)
{
    for (uint16_t level : {9, 10}) {
        SCOPED_TRACE("protocol level " + std::to_string(level));
        serve_pair(level);
        if (IsSkipped() || HasFatalFailure())
            return;
        rhstmt sp = nullptr, ss = nullptr, upd = nullptr;
        rhloblctr onp = nullptr, ons = nullptr, copy = nullptr;
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &sp), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &ss), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_lob_locator(sp, &onp), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_lob_locator(ss, &ons), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_lob_locator(ss, &copy), RVSQL_SUCCESS);
        ASSERT_EQ(query_locator(sp, "select c from lt2", &onp), RVSQL_SUCCESS)
            << first_code(RVSQL_HANDLE_STMT, sp);
        ASSERT_EQ(read_all(onp), "secret-of-P-lt2");
        ASSERT_EQ(query_locator(ss, "select c from lt", &ons), RVSQL_SUCCESS)
            << first_code(RVSQL_HANDLE_STMT, ss);
        const size_t before = lob_requests_on_primary();

        EXPECT_EQ(read_all(ons), kOld);
        slength len = -7;
        EXPECT_EQ(rvi_lob_get_length(ons, &len), RVSQL_SUCCESS);
        EXPECT_EQ(len, 1000);
        ulength written = 0;
        EXPECT_EQ(rvi_lob_write(ons, 1, RVSQL_C_CHAR, const_cast<char*>("ZZZ"), 3, &written), RVSQL_SUCCESS)
            << first_code(RVSQL_HANDLE_LOB_LOCATOR, ons);
        EXPECT_EQ(written, 3u);
        ulength cut = 0;
        EXPECT_EQ(rvi_lob_truncate(ons, 500, &cut), RVSQL_SUCCESS)
            << first_code(RVSQL_HANDLE_LOB_LOCATOR, ons);
        EXPECT_EQ(cut, 500u);
        srint4 flag = -1;
        EXPECT_EQ(rvi_lob_is_equal(ons, onp, &flag), RVSQL_SUCCESS);
        EXPECT_EQ(flag, 0) << "LOBs of two sessions";
        EXPECT_EQ(rvi_lob_assign(ons, copy), RVSQL_SUCCESS);
        EXPECT_EQ(read_all(copy), "ZZZ" + std::string(497, 'q'));
        // A locator of another connection would send the value to that connection's server.
        rhcon other = nullptr;
        rhloblctr elsewhere = nullptr;
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, handles_.env, &other), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_lob_locator2(other, &elsewhere), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_lob_assign(ons, elsewhere), RVSQL_ERROR);
        EXPECT_EQ(first_code(RVSQL_HANDLE_LOB_LOCATOR, elsewhere), RVI_ERR_HANDLE_STATUS);
        slength other_len = -7;
        EXPECT_EQ(rvi_lob_get_length(elsewhere, &other_len), RVSQL_ERROR) << "left unbound";
        EXPECT_EQ(first_code(RVSQL_HANDLE_LOB_LOCATOR, elsewhere), RVI_ERR_HANDLE_STATUS);
        EXPECT_EQ(rvi_free_lob_locator(elsewhere), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_DBC, other), RVSQL_SUCCESS);
        // Bound as a parameter of a write, which runs on the primary: refused, the execution sent
        // to neither server.
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &upd), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_prepare(upd, "update lt set c = ? where id = 1"), RVSQL_SUCCESS)
            << first_code(RVSQL_HANDLE_STMT, upd);
        slength ind = 8;
        ASSERT_EQ(
            rvi_bind_param(upd, 1, RVSQL_PARAM_INPUT, RVSQL_C_LOB_LOCATOR, RVSQL_TEXT, 0, 0, &ons, 8, &ind),
            RVSQL_SUCCESS);
        const size_t exec_before = last_session_commands(*a_).size();
        const size_t standby_before = last_session_commands(*b_).size();
        EXPECT_EQ(rvi_exec(upd), RVSQL_ERROR);
        EXPECT_EQ(first_code(RVSQL_HANDLE_STMT, upd), RVI_ERR_HANDLE_STATUS);
        // The primary may be asked to prepare the UPDATE; it never runs it.
        const std::vector<uint16_t> on_p = last_session_commands(*a_);
        for (size_t i = exec_before; i < on_p.size(); ++i)
            EXPECT_EQ(on_p[i], 5) << "only the UPDATE's prepare on the primary";
        EXPECT_EQ(last_session_commands(*b_).size(), standby_before) << "nothing sent to the standby";

        EXPECT_EQ(lob_requests_on_primary(), before) << "no request of the standby's locator on the primary";
        EXPECT_EQ(read_all(onp), "secret-of-P-lt2");
        EXPECT_EQ(rows_on(*a_, "select c || '' from lt2", level),
                  std::vector<std::string>{"secret-of-P-lt2"});
        EXPECT_EQ(rows_on(*a_, "select c || '' from lt", level), std::vector<std::string>{"P-one"});
        EXPECT_EQ(rows_on(*b_, "select substr(c, 1, 5) || '|' || length(c) from lt", level),
                  std::vector<std::string>{"ZZZqq|500"});
    }
}

// The fast loader's load, begun by rvi_fldr_set on the first peer: the calls that act on it
// (row blocks, the commit a block number of -1 sends, a message of the application's own, LOB
// pieces, the load's end) go to that session alone.  Table t of both peers takes the golden
// block of two rows.
const std::vector<uint8_t> kBlock(batch_golden::ext_81, batch_golden::ext_81 + sizeof batch_golden::ext_81);
constexpr uint16_t kCmdFldrInsert = 55;
constexpr uint16_t kCmdFldrClear = 56;
constexpr uint16_t kCmdCommit = 8;
constexpr uint16_t kCmdLobPut = 62;
constexpr uint16_t kCmdFldrSet = 111;

// The block as a whole request of the application's own: CMD_FLDR_INSERT, block number 2.
std::vector<uint8_t> direct_insert()
{
    std::vector<uint8_t> m(64, 0);
    peertest::p32(m, 0, 0xFFFFFFFFu);
    peertest::p16(m, 4, kCmdFldrInsert);
    peertest::p32(m, 6, static_cast<uint32_t>(kBlock.size()));
    peertest::p32(m, 20, 2);
    m.insert(m.end(), kBlock.begin(), kBlock.end());
    return m;
}

// A LOB descriptor that asks for a new LOB (id -1, length 0).
void new_lob(urbyte* desc)
{
    memset(desc, 0, RVI_FLDR_LOB_DESC_CAP);
    desc[0] = 2;
    memset(desc + 1, 0xFF, 8);
}

struct LoadCtx {
    rhcon con = nullptr;
    std::vector<uint8_t> direct = direct_insert();
    urbyte piece[RVI_FLDR_LOB_DESC_CAP] = {}; // a LOB the load's session made
    urbyte fresh[RVI_FLDR_LOB_DESC_CAP] = {};
    srint4 cleared = -1;
};

srint2 load_set(rhcon con)
{
    return rvi_fldr_set(con, "SYSDBA", "t", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "", 0, 0, 0, 0, 0, nullptr, nullptr,
                        nullptr);
}

srint2 load_block(rhcon con)
{
    return rvi_fldr_insert(con, 1, kBlock.data(), static_cast<urint4>(kBlock.size()));
}

srint2 load_clear(rhcon con, srint4* cleared)
{
    urbyte buf[64];
    urint4 len = 0;
    return rvi_fldr_clear(con, 0, cleared, buf, sizeof buf, &len);
}

struct LoadCall {
    const char* name;
    std::vector<uint16_t> sent; // the requests it makes when its load is the session's
    std::function<srint2(LoadCtx&)> run;
};

// The load's calls, the end last.
const std::vector<LoadCall>& load_calls()
{
    static const std::vector<LoadCall> k = {
        {"rvi_fldr_insert", {kCmdFldrInsert}, [](LoadCtx& c) { return load_block(c.con); }},
        {"rvi_fldr_insert, the commit of block number -1", {kCmdCommit},
         [](LoadCtx& c) { return rvi_fldr_insert(c.con, -1, nullptr, 0); }},
        {"rvi_fldr_insert_direct", {kCmdFldrInsert},
         [](LoadCtx& c) {
             return rvi_fldr_insert_direct(c.con, c.direct.data(), static_cast<urint4>(c.direct.size()));
         }},
        {"rvi_fldr_put_lob, the next piece of the load's LOB", {kCmdLobPut},
         [](LoadCtx& c) {
             return rvi_fldr_put_lob(c.con, "SYSDBA", "t", 1, c.piece, sizeof c.piece,
                                     reinterpret_cast<const urbyte*>("def"), 3);
         }},
        {"rvi_fldr_put_lob, a new LOB", {kCmdLobPut},
         [](LoadCtx& c) {
             new_lob(c.fresh);
             return rvi_fldr_put_lob(c.con, "SYSDBA", "t", 1, c.fresh, sizeof c.fresh,
                                     reinterpret_cast<const urbyte*>("gh"), 2);
         }},
        {"rvi_fldr_clear", {kCmdFldrClear}, [](LoadCtx& c) { return load_clear(c.con, &c.cleared); }},
    };
    return k;
}

class SwitchLoad : public SwitchLob {
  protected:
    void serve_load(Gone gone)
    {
        level_ = 9;
        const std::vector<std::string> both = {"create table t(a integer, b varchar(8), c dec(5,1))"};
        if (gone == Gone::redirect)
            serve(switchtest::Notice{"", 12, true}, both);
        else
            serve([](const std::string&) { return std::string(); }, both);
    }
    // A load on the connection's session: set up, a block of two rows and a LOB's first piece.
    void begin_load(LoadCtx& c)
    {
        c.con = con_;
        ASSERT_EQ(load_set(con_), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_DBC, con_);
        ASSERT_EQ(load_block(con_), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_DBC, con_);
        new_lob(c.piece);
        ASSERT_EQ(rvi_fldr_put_lob(con_, "SYSDBA", "t", 1, c.piece, sizeof c.piece,
                                   reinterpret_cast<const urbyte*>("abc"), 3),
                  RVSQL_SUCCESS)
            << first_code(RVSQL_HANDLE_DBC, con_);
    }
    // The rows of t on one peer, as a connection of its own counts them.
    std::vector<std::string> t_rows(peertest::Peer& p) { return rows_on(p, "select count(*) from t", level_); }
    // The requests of the fast loader (and the commit) among the last session's on p: the
    // connection's while no other client has opened one since.
    static std::vector<uint16_t> load_requests(peertest::Peer& p)
    {
        std::vector<uint16_t> out;
        for (uint16_t cmd : last_session_commands(p))
            if (cmd == kCmdFldrInsert || cmd == kCmdFldrClear || cmd == kCmdCommit || cmd == kCmdLobPut ||
                cmd == 63 || cmd == kCmdFldrSet || cmd == 118)
                out.push_back(cmd);
        return out;
    }
    // A load begun on the first peer (with autocommit off first: open work), then its session
    // gone; with open work the first peer stops and a query meets the lost session (the
    // transaction lost with it refuses every query after).
    void load_then_leave(Gone gone, LoadCtx& c, bool open_work = false)
    {
        serve_load(gone);
        if (IsSkipped() || HasFatalFailure())
            return;
        rhstmt s2 = nullptr;
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s2), RVSQL_SUCCESS);
        if (open_work)
            ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_AUTOCOMMIT, nullptr, 0), RVSQL_SUCCESS);
        ASSERT_NO_FATAL_FAILURE(begin_load(c));
        if (gone == Gone::redirect)
            ASSERT_LT(last_session_commands(*a_).size(), 12u) << "the notice comes after the set-up";
        if (!open_work) {
            Ctx unused;
            leave(Road{"", gone, 9, 0}, s2, unused);
            return;
        }
        ASSERT_EQ(gone, Gone::failover);
        a_.reset();
        std::string who = "?";
        DeadlineThread t([&] { who = whoami(s2); });
        t.join(kLimit);
        ASSERT_EQ(who, "") << "the query that met the lost session";
    }
    // A new load on the connection's session: set up, one block, its end counting the two rows.
    void load_again()
    {
        EXPECT_EQ(load_set(con_), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_DBC, con_);
        EXPECT_EQ(load_block(con_), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_DBC, con_);
        srint4 cleared = -1;
        EXPECT_EQ(load_clear(con_, &cleared), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_DBC, con_);
        EXPECT_EQ(cleared, 2);
    }
};

// Without a switch every call of the load goes to its session as it always did.
TEST_F(SwitchLoad, TheCallsOfALoadGoToItsSession)
{
    serve_load(Gone::failover);
    if (IsSkipped() || HasFatalFailure())
        return;
    LoadCtx c;
    ASSERT_NO_FATAL_FAILURE(begin_load(c));
    for (const LoadCall& call : load_calls()) {
        SCOPED_TRACE(call.name);
        const std::vector<uint16_t> before = load_requests(*a_);
        EXPECT_EQ(call.run(c), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_DBC, con_);
        std::vector<uint16_t> want = before;
        want.insert(want.end(), call.sent.begin(), call.sent.end());
        EXPECT_EQ(load_requests(*a_), want);
    }
    EXPECT_EQ(c.cleared, 6) << "three blocks of two rows";
    EXPECT_EQ(t_rows(*a_), std::vector<std::string>{"6"});
    EXPECT_EQ(t_rows(*b_), std::vector<std::string>{"0"});
    // The next load works as the first.
    load_again();
    EXPECT_EQ(t_rows(*a_), std::vector<std::string>{"8"});
}

// For each way the load's session goes (a redirect, the walk after the first peer stopped, a
// logout and a new login on the second), every call of the load answers RVSQL_ERROR with
// RVI_ERR_SWITCHED and sends nothing, the end included, which also forgets the load: a new one
// then starts on the second peer and stores its rows there.
TEST_F(SwitchLoad, TheCallsOfALoadWhoseSessionIsGoneAreRefusedUnsent)
{
    for (const Gone gone : {Gone::redirect, Gone::failover, Gone::new_login}) {
        SCOPED_TRACE(gone == Gone::redirect ? "a redirect" : gone == Gone::failover ? "a failover walk" : "a new login");
        LoadCtx c;
        load_then_leave(gone, c);
        if (IsSkipped() || HasFatalFailure())
            return;
        const size_t on_a = gone == Gone::redirect ? last_session_commands(*a_).size() : 0;
        for (const LoadCall& call : load_calls()) {
            SCOPED_TRACE(call.name);
            const size_t before = last_session_commands(*b_).size();
            EXPECT_EQ(call.run(c), RVSQL_ERROR);
            EXPECT_EQ(first_code(RVSQL_HANDLE_DBC, con_), RVI_ERR_SWITCHED);
            EXPECT_EQ(switchtest::rec_count(RVSQL_HANDLE_DBC, con_), 1);
            EXPECT_EQ(last_session_commands(*b_).size(), before) << "nothing sent";
        }
        EXPECT_EQ(c.cleared, 0);
        if (gone == Gone::redirect)
            EXPECT_EQ(last_session_commands(*a_).size(), on_a) << "nothing sent to the first peer either";
        EXPECT_EQ(load_requests(*b_), std::vector<uint16_t>{}) << "nothing of the load on the second peer";
        // The end forgot the load: a new one works on the second peer, which holds its rows alone.
        load_again();
        EXPECT_EQ(load_requests(*b_), (std::vector<uint16_t>{kCmdFldrSet, kCmdFldrInsert, kCmdFldrClear}));
        EXPECT_EQ(t_rows(*b_), std::vector<std::string>{"2"});
    }
}

// A new set-up replaces the load whose session is gone without its end.
TEST_F(SwitchLoad, ANewSetUpAfterASwitchStartsALoadOnTheNewSession)
{
    LoadCtx c;
    load_then_leave(Gone::failover, c);
    if (IsSkipped() || HasFatalFailure())
        return;
    EXPECT_EQ(load_block(con_), RVSQL_ERROR);
    EXPECT_EQ(first_code(RVSQL_HANDLE_DBC, con_), RVI_ERR_SWITCHED);
    load_again();
    EXPECT_EQ(t_rows(*b_), std::vector<std::string>{"2"});
}

// Both refusals apply when the load's session was lost with open work (autocommit off): the
// load's calls answer for the switch (RVI_ERR_SWITCHED), which is checked first, and the lost
// transaction still refuses everything else, a new set-up included, until it is rolled back.
TEST_F(SwitchLoad, ALoadWhoseSessionWentWithOpenWorkAnswersForTheSwitchFirst)
{
    LoadCtx c;
    load_then_leave(Gone::failover, c, true);
    if (IsSkipped() || HasFatalFailure())
        return;
    const size_t before = last_session_commands(*b_).size();
    for (const LoadCall& call : load_calls()) {
        SCOPED_TRACE(call.name);
        EXPECT_EQ(call.run(c), RVSQL_ERROR);
        EXPECT_EQ(first_code(RVSQL_HANDLE_DBC, con_), RVI_ERR_SWITCHED);
    }
    EXPECT_EQ(last_session_commands(*b_).size(), before) << "nothing sent";
    srint4 open = -1, len = 0;
    EXPECT_EQ(rvi_get_con_attr(con_, RVSQL_ATTR_TRX_OPEN, &open, sizeof open, &len), RVSQL_SUCCESS);
    EXPECT_EQ(open, 1) << "the lost transaction waits to be ended";
    EXPECT_EQ(load_set(con_), RVSQL_ERROR);
    EXPECT_EQ(first_code(RVSQL_HANDLE_DBC, con_), RVI_ERR_TRANSACTION_UNKNOWN);
    EXPECT_EQ(last_session_commands(*b_).size(), before) << "nothing sent";
    ASSERT_EQ(rvi_rollback(con_), RVSQL_SUCCESS);
    load_again();
    EXPECT_EQ(t_rows(*b_), std::vector<std::string>{"2"});
}

} // namespace

} // namespace rvi_t_switch_lob_peer_test
