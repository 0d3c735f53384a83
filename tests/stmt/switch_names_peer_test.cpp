// The names one server session gives, through the public calls (switch_fixture.h): a LOB
// locator's value, a BFILE handle's stored id and a statement's id bound as a cursor parameter.
// Each names an object of its connection's session only, whose ids another connection's server
// or a session after a switch gives to other objects.  Every road that takes one (parameters,
// the fills of a bound column and of get-data in each result form, assign, compare, the wide
// forms, the handle's own calls) refuses one of another connection (RVI_ERR_HANDLE_STATUS) or
// of a session that is gone (RVI_ERR_SWITCHED) and sends nothing; the session goes by a redirect
// (the first peer's SWITCH notice), by the walk after the first peer stops, or, under
// read/write separation, by a redirect that replaces the pair.  Each peer holds a LOB and a
// BFILE file of its own under the ids the other gives its own, so that a name taken across
// would read or store the wrong server's value; rows are read back from every server.  Also:
// a standby's locator in a write, the subscription log's calls after a switch, and a statement
// handle bound to a character parameter.

#include "switch_fixture.h"

#include "support/deadline_thread.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace rvi_t_switch_names_peer_test { // own names: the test programs are unity builds

namespace {

using rvi_test::DeadlineThread;
using switchtest::first_code;
using switchtest::query_into;
using switchtest::rec_count;
using switchtest::rows_on;

constexpr std::chrono::seconds kLimit(60);
constexpr uint16_t kCmdPrepare = 5;
// The first peer's notice comes with this answer of the connection's session there: after the
// names are made (fewer requests, checked), before the writes that carry out the switch.
constexpr uint32_t kNoticeAt = 20;

// A directory of its own under TMPDIR (else /tmp) whose f.txt holds one text; removed with it.
class FileDir {
  public:
    explicit FileDir(const std::string& text)
    {
        const char* t = getenv("TMPDIR");
        std::string tmpl = std::string(t != nullptr && t[0] != '\0' ? t : "/tmp") + "/rvi_names_XXXXXX";
        std::vector<char> name(tmpl.begin(), tmpl.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr)
            return;
        dir_ = name.data();
        if (FILE* f = fopen(file().c_str(), "wb")) {
            ok_ = fputs(text.c_str(), f) >= 0;
            ok_ = fclose(f) == 0 && ok_;
        }
    }
    ~FileDir()
    {
        if (dir_.empty())
            return;
        unlink(file().c_str());
        rmdir(dir_.c_str());
    }
    FileDir(const FileDir&) = delete;
    FileDir& operator=(const FileDir&) = delete;
    bool ok() const { return ok_; }
    const std::string& path() const { return dir_; }

  private:
    std::string file() const { return dir_ + "/f.txt"; }
    std::string dir_;
    bool ok_ = false;
};

// How the names' session goes, or who takes them.
enum class Move { other_connection, redirect, failover, rw_pair, new_login };

const struct MoveCase {
    const char* why;
    Move move;
} kMoves[] = {
    {"another connection takes them", Move::other_connection},
    {"a redirect", Move::redirect},
    {"a failover walk", Move::failover},
    {"a redirect that replaces the read/write pair", Move::rw_pair},
};

// Text of a whole LOB value through a locator (its first count characters when count is not 0),
// or "<rc code>".
std::string read_lob(rhloblctr lob, size_t count = 0)
{
    std::vector<char> buf(4096);
    slength n = -7;
    const srint2 rc = rvi_lob_read(lob, 1, RVSQL_C_CHAR, static_cast<slength>(count), buf.data(),
                                   static_cast<slength>(buf.size()), &n);
    if (rc != RVSQL_SUCCESS)
        return "<" + std::to_string(rc) + " " + std::to_string(first_code(RVSQL_HANDLE_LOB_LOCATOR, lob)) + ">";
    return std::string(buf.data(), static_cast<size_t>(n));
}

// Text of a whole BFILE file, or "<rc code>".
std::string read_bfile(rhbfile bf)
{
    char buf[256] = {};
    slength n = -7;
    const srint2 rc = rvi_bfile_read(bf, 1, RVSQL_C_BINARY, 0, buf, sizeof buf, &n);
    if (rc != RVSQL_SUCCESS)
        return "<" + std::to_string(rc) + " " + std::to_string(first_code(RVSQL_HANDLE_BFILE, bf)) + ">";
    return std::string(buf, static_cast<size_t>(n));
}

// s's query of one column fetched, the column taken by get-data (wide: rvi_get_dataW) into the
// handle whose address the cell holds (C type ctype).
srint2 get_data_into(rhstmt s, const char* sql, srint2 ctype, void* handle_place, bool wide = false)
{
    slength ind = 0;
    srint2 rc = rvi_exec_direct(s, sql);
    if (rc == RVSQL_SUCCESS)
        rc = rvi_fetch(s, nullptr);
    if (rc == RVSQL_SUCCESS)
        rc = (wide ? rvi_get_dataW : rvi_get_data)(s, 1, ctype, handle_place, 8, &ind);
    return rc;
}

// s without its cursor, bound columns and parameters.
void clear_stmt(rhstmt s)
{
    rvi_close_cursor(s);
    rvi_unbind_columns(s);
    rvi_unbind_params(s);
}

// The text of a statement's first record ("" without one).
std::string first_text(rhstmt s)
{
    urbyte text[512] = {};
    srint4 native = 0;
    srint2 len = 0;
    return rvi_get_diag_rec(RVSQL_HANDLE_STMT, s, 1, &native, text, sizeof text, &len) == RVSQL_SUCCESS
               ? reinterpret_cast<char*>(text)
               : "";
}

// The first column of the first row of a query on s with one parameter, bound to the handle whose
// address the cell holds (C type ctype, SQL type sql_type); "<rc code>" when a call failed.
std::string one_row_with(rhstmt s, const char* sql, srint2 ctype, srint2 sql_type, void* handle_place)
{
    static slength ind = 8;
    srint2 rc = rvi_prepare(s, sql);
    if (rc == RVSQL_SUCCESS)
        rc = rvi_bind_param(s, 1, RVSQL_PARAM_INPUT, ctype, sql_type, 0, 0, handle_place, 8, &ind);
    if (rc == RVSQL_SUCCESS)
        rc = rvi_exec(s);
    if (rc == RVSQL_SUCCESS)
        rc = rvi_fetch(s, nullptr);
    char got[32] = {};
    slength got_ind = 0;
    if (rc == RVSQL_SUCCESS)
        rc = rvi_get_data(s, 1, RVSQL_C_CHAR, got, sizeof got, &got_ind);
    if (rc != RVSQL_SUCCESS)
        return "<" + std::to_string(rc) + " " + std::to_string(first_code(RVSQL_HANDLE_STMT, s)) + ">";
    return got;
}

// A read of the first 64 characters through the locator (wide: rvi_lob_readW): the call's result.
srint2 read_some(rhloblctr lob, bool wide)
{
    std::vector<char> buf(64);
    slength n = -7;
    return (wide ? rvi_lob_readW : rvi_lob_read)(lob, 1, RVSQL_C_CHAR, 0, buf.data(), 64, &n);
}

// The last session a peer opened (the one of the connection's last login or switch there, until
// a client of the test's own opens another), and the requests one session took, in order.
uint64_t last_conn(peertest::Peer& p)
{
    uint64_t conn = 0;
    for (const rvi::peer::peer_cmd_rec& r : rvi::peer::peer_get_commands(p.srv()))
        conn = std::max(conn, r.conn);
    return conn;
}

std::vector<uint16_t> on_conn(peertest::Peer& p, uint64_t conn)
{
    std::vector<uint16_t> out;
    for (const rvi::peer::peer_cmd_rec& r : rvi::peer::peer_get_commands(p.srv()))
        if (r.conn == conn)
            out.push_back(r.cmd);
    return out;
}

class Names : public switchtest::Service {
  protected:
    void TearDown() override
    {
        drop_other();
        switchtest::Service::TearDown();
    }
    // The peers: table lt (a TEXT column, values out of the row) with row 1 the first or second
    // server's own value and row 2 one every server holds, table bf with D:f.txt, where alias D
    // of each server names a directory of its own; for rw_pair both primaries announce the
    // standby (which holds row 2 and D:f.txt of its own).  The first peer asks for the switch
    // at its answer kNoticeAt when the session goes by a redirect.
    void serve_for(Move m, uint8_t form = 0)
    {
        drop_other();
        level_ = 9;
        result_form_ = form;
        lob_columns_ = true;
        lob_inrow_ = 0;
        rw_share_ = m == Move::rw_pair ? 0 : -1;
        tune_ = [this](char peer, rvi::peer::peer_options* o) {
            o->bfile_dirs.emplace_back("D", (peer == 'a' ? dir_a_ : peer == 'b' ? dir_b_ : dir_s_).path());
        };
        a_script_ = {"insert into lt values(1, 'value-of-A')"};
        b_script_ = {"insert into lt values(1, 'value-of-B')", "create table bg(f bfile)",
                     "insert into bg values('D:g.txt')"};
        const std::vector<std::string> all = {"create table lt(id integer, c text)",
                                              "insert into lt values(2, 'value-of-every-server')",
                                              "create table bf(f bfile)", "insert into bf values('D:f.txt')"};
        ASSERT_TRUE(dir_a_.ok() && dir_b_.ok() && dir_s_.ok());
        if (m == Move::redirect || m == Move::rw_pair)
            serve(switchtest::Notice{"", kNoticeAt, true}, all);
        else
            serve([](const std::string&) { return std::string(); }, all);
    }
    // A connection of its own logged in to the second peer.
    void open_other()
    {
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, handles_.env, &other_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_login(other_, switchtest::addr(b_->port()).c_str(), "SYSDBA", "pass word 9"),
                  RVSQL_SUCCESS);
    }
    void drop_other()
    {
        if (other_ == nullptr)
            return;
        rvi_logout(other_);
        rvi_free_handle(RVSQL_HANDLE_DBC, other_);
        other_ = nullptr;
    }
    // The session the names came from goes: writes of t2 (which reach the first primary also
    // under separation, the standby refusing them) until the connection has a session on the
    // second server; or the first server stops and a query meets the lost session.
    void leave(Move m)
    {
        if (m == Move::failover) {
            rhstmt s = nullptr;
            ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s), RVSQL_SUCCESS);
            a_.reset();
            std::string first = "?";
            DeadlineThread t([&] { first = whoami(s); });
            t.join(kLimit);
            ASSERT_EQ(first, "") << "the query that met the lost session";
            return;
        }
        const uint64_t before = sessions(*b_);
        bool moved = false;
        DeadlineThread t([&] {
            rhstmt s = nullptr;
            if (rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s) != RVSQL_SUCCESS)
                return;
            for (int i = 0; i < 30 && !moved; ++i) {
                const std::string w = "insert into t2 values(" + std::to_string(100 + i) + ", 'w')";
                rvi_exec_direct(s, w.c_str());
                moved = sessions(*b_) > before;
            }
            rvi_free_handle(RVSQL_HANDLE_STMT, s);
        });
        t.join(kLimit);
        ASSERT_TRUE(moved) << "the connection's session reached the second server";
    }
    // The sessions that now serve the taker, once its last requests went there: the second
    // peer's last session and, under separation, the standby's (before a client of the test's
    // own opens another).
    void mark_sessions()
    {
        taker_b_ = last_conn(*b_);
        taker_s_ = s_ != nullptr ? last_conn(*s_) : 0;
    }
    // The requests those sessions took.
    struct Sent {
        std::vector<uint16_t> b, s;
        size_t size() const { return b.size() + s.size(); }
        bool operator==(const Sent&) const = default;
    };
    Sent sent() { return {on_conn(*b_, taker_b_), s_ != nullptr ? on_conn(*s_, taker_s_) : std::vector<uint16_t>{}}; }
    // What they took since before, in a call that ran nothing: nothing, or, when it came to
    // executing a write the standby had prepared, that write's prepare on the primary.
    std::vector<uint16_t> ran_since(const Sent& before)
    {
        const Sent now = sent();
        std::vector<uint16_t> out;
        for (size_t i = before.b.size(); i < now.b.size(); ++i)
            if (now.b[i] != kCmdPrepare)
                out.push_back(now.b[i]);
        out.insert(out.end(), now.s.begin() + static_cast<std::ptrdiff_t>(before.s.size()), now.s.end());
        return out;
    }
    // What each live server holds of lt and bf (rows read back by a client of its own).
    std::map<std::string, std::vector<std::string>> stored()
    {
        std::map<std::string, std::vector<std::string>> out;
        const std::pair<const char*, peertest::Peer*> peers[] = {{"A", a_.get()}, {"B", b_.get()}, {"S", s_.get()}};
        for (const auto& [name, p] : peers) {
            if (p == nullptr)
                continue;
            std::vector<std::string> rows = rows_on(*p, "select id || '|' || c from lt", level_);
            for (const std::string& f : rows_on(*p, "select f || '' from bf", level_))
                rows.push_back("bf " + f.substr(0, 7));
            out[name] = rows;
        }
        return out;
    }

    FileDir dir_a_{"file-of-A"};
    FileDir dir_b_{"file-of-B"};
    FileDir dir_s_{"file-of-S"};
    rhcon other_ = nullptr;
    uint64_t taker_b_ = 0;
    uint64_t taker_s_ = 0;
};

// The names the old session (or the connection that is not the taker) gave.
struct Made {
    rhloblctr lob = nullptr;
    rhbfile bf = nullptr;
    rhstmt cur = nullptr; // a statement of that session
};

// One road that takes a name, with the code it answers with (0: the request goes): a call of
// the name's own handle (sql null), or the name bound as parameter param_no of the taker's
// statement prepared with sql (an integer first when param_no is 2), executed.
struct Road {
    const char* name;
    const char* sql;
    srint2 ctype;
    srint2 sql_type;
    urint2 param_no;
    std::function<void*(Made&)> bound; // where the bound handle's address is
    std::function<srint2(const Made&)> own;
    std::function<std::pair<srint2, rhandle>(const Made&)> own_record;
    std::function<int32_t(Move)> want;
};

int32_t across_or_gone(Move mv)
{
    return mv == Move::other_connection ? RVI_ERR_HANDLE_STATUS : RVI_ERR_SWITCHED;
}

const std::vector<Road>& roads()
{
    static const std::vector<Road> k = {
        {"a read through the locator", nullptr, 0, 0, 0, nullptr,
         [](const Made& m) { return read_some(m.lob, false); },
         [](const Made& m) { return std::pair<srint2, rhandle>{RVSQL_HANDLE_LOB_LOCATOR, m.lob}; },
         [](Move) { return RVI_ERR_SWITCHED; }},
        {"a wide read through the locator", nullptr, 0, 0, 0, nullptr,
         [](const Made& m) { return read_some(m.lob, true); },
         [](const Made& m) { return std::pair<srint2, rhandle>{RVSQL_HANDLE_LOB_LOCATOR, m.lob}; },
         [](Move) { return RVI_ERR_SWITCHED; }},
        {"the locator bound as a parameter of an INSERT", "insert into lt values(?, ?)", RVSQL_C_LOB_LOCATOR,
         RVSQL_TEXT, 2, [](Made& m) -> void* { return &m.lob; }, nullptr, nullptr, across_or_gone},
        {"a read of the BFILE's file", nullptr, 0, 0, 0, nullptr,
         [](const Made& m) {
             char buf[64];
             slength n = -7;
             return rvi_bfile_read(m.bf, 1, RVSQL_C_BINARY, 0, buf, sizeof buf, &n);
         },
         [](const Made& m) { return std::pair<srint2, rhandle>{RVSQL_HANDLE_BFILE, m.bf}; },
         [](Move) { return RVI_ERR_SWITCHED; }},
        {"the BFILE bound as a parameter of an INSERT", "insert into bf values(?)", RVSQL_C_BFILE, RVSQL_BFILE, 1,
         [](Made& m) -> void* { return &m.bf; }, nullptr, nullptr, across_or_gone},
        {"the statement bound as a cursor parameter", "insert into t2 values(?, ?)", RVSQL_C_HANDLE, RVSQL_RESULT_SET, 2,
         [](Made& m) -> void* { return &m.cur; }, nullptr, nullptr,
         [](Move mv) {
             switch (mv) {
             case Move::other_connection:
                 return RVI_ERR_HANDLE_STATUS;
             case Move::failover:
                 return RVI_ERR_STATEMENT_INVALID; // left invalid by the lost session
             case Move::rw_pair:
                 return RVI_ERR_DATA_BUFFER; // no cursor parameter under separation
             default:
                 break;
             }
             return 0; // rebuilt by the redirect: a statement of the new session
         }},
    };
    return k;
}

// For each way the names' session goes (or another connection takes them), every road that
// takes a name: refused unsent with the move's code, each server holding what its script
// stored; the one exception, a statement the redirect rebuilt, is a name of the new session
// and goes.
TEST_F(Names, ANameOfAnotherConnectionOrOfASessionThatIsGoneIsRefusedUnsent)
{
    for (const MoveCase& mc : kMoves) {
        SCOPED_TRACE(mc.why);
        serve_for(mc.move);
        if (IsSkipped() || HasFatalFailure())
            return;
        const bool rw = mc.move == Move::rw_pair;
        Made m;
        rhstmt s1 = nullptr, s2 = nullptr;
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s1), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s2), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &m.cur), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_lob_locator(s1, &m.lob), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_bfile(con_, &m.bf), RVSQL_SUCCESS);
        // Under separation (read share 0) both queries are the standby's.
        ASSERT_EQ(query_into(s1, rw ? "select c from lt where id = 2" : "select c from lt where id = 1",
                             RVSQL_C_LOB_LOCATOR, &m.lob),
                  RVSQL_SUCCESS)
            << first_code(RVSQL_HANDLE_STMT, s1);
        ASSERT_EQ(query_into(s2, "select f from bf", RVSQL_C_BFILE, &m.bf), RVSQL_SUCCESS)
            << first_code(RVSQL_HANDLE_STMT, s2);
        ASSERT_EQ(read_lob(m.lob), rw ? "value-of-every-server" : "value-of-A");
        ASSERT_EQ(read_bfile(m.bf), rw ? "file-of-S" : "file-of-A");
        if (mc.move == Move::redirect || rw)
            ASSERT_LT(last_session_commands(*a_).size(), kNoticeAt) << "the notice comes after the names";

        rhcon taker = con_;
        if (mc.move == Move::other_connection) {
            open_other();
            taker = other_;
        } else {
            leave(mc.move);
        }
        if (HasFatalFailure())
            return;
        // The second server gives its own value and file the ids the first gave its own: a
        // name taken across would read those.
        rhstmt fresh = nullptr;
        rhbfile own_bf = nullptr;
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, taker, &fresh), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_bfile(taker, &own_bf), RVSQL_SUCCESS);
        ASSERT_EQ(query_into(fresh, "select f from bf", RVSQL_C_BFILE, &own_bf), RVSQL_SUCCESS)
            << first_code(RVSQL_HANDLE_STMT, fresh);
        EXPECT_EQ(read_bfile(own_bf), rw ? "file-of-S" : "file-of-B");
        mark_sessions();
        const std::map<std::string, std::vector<std::string>> before = stored();

        for (const Road& road : roads()) {
            if (road.sql == nullptr && mc.move == Move::other_connection)
                continue; // the name's own calls are its own connection's
            SCOPED_TRACE(road.name);
            rhstmt st = nullptr;
            if (road.sql != nullptr) {
                ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, taker, &st), RVSQL_SUCCESS);
                ASSERT_EQ(rvi_prepare(st, road.sql), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, st);
                static srint4 id = 7;
                static slength id_ind = 4, ind = 8;
                if (road.param_no == 2)
                    ASSERT_EQ(rvi_bind_param(st, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &id, 4,
                                             &id_ind),
                              RVSQL_SUCCESS);
                ASSERT_EQ(rvi_bind_param(st, road.param_no, RVSQL_PARAM_INPUT, road.ctype, road.sql_type, 0, 0,
                                         road.bound(m), 8, &ind),
                          RVSQL_SUCCESS);
            }
            const Sent sent_before = sent();
            const srint2 rc = road.sql != nullptr ? rvi_exec(st) : road.own(m);
            const int32_t want = road.want(mc.move);
            const auto [kind, h] =
                road.sql != nullptr ? std::pair<srint2, rhandle>{RVSQL_HANDLE_STMT, st} : road.own_record(m);
            if (want == 0) {
                EXPECT_EQ(sent().size(), sent_before.size() + 1)
                    << "the execution went: " << rc << " " << first_code(kind, h);
                EXPECT_NE(first_code(kind, h), RVI_ERR_SWITCHED);
                EXPECT_NE(first_code(kind, h), RVI_ERR_HANDLE_STATUS);
            } else {
                EXPECT_EQ(rc, RVSQL_ERROR);
                EXPECT_EQ(first_code(kind, h), want);
                EXPECT_EQ(ran_since(sent_before), std::vector<uint16_t>{}) << "nothing sent but a prepare";
                if (!rw)
                    EXPECT_TRUE(sent() == sent_before) << "nothing sent";
            }
            if (st != nullptr)
                rvi_free_handle(RVSQL_HANDLE_STMT, st);
        }
        // Two locators of two connections are neither assigned nor compared.
        if (mc.move == Move::other_connection) {
            ASSERT_EQ(rvi_close_cursor(fresh), RVSQL_SUCCESS);
            rhloblctr theirs = nullptr;
            ASSERT_EQ(rvi_alloc_lob_locator(fresh, &theirs), RVSQL_SUCCESS);
            ASSERT_EQ(query_into(fresh, "select c from lt where id = 1", RVSQL_C_LOB_LOCATOR, &theirs),
                      RVSQL_SUCCESS);
            ASSERT_EQ(read_lob(theirs), "value-of-B");
            srint4 flag = -1;
            EXPECT_EQ(rvi_lob_is_equal(m.lob, theirs, &flag), RVSQL_ERROR);
            EXPECT_EQ(first_code(RVSQL_HANDLE_LOB_LOCATOR, m.lob), RVI_ERR_HANDLE_STATUS);
            EXPECT_EQ(first_code(RVSQL_HANDLE_LOB_LOCATOR, theirs), RVI_ERR_HANDLE_STATUS);
            EXPECT_EQ(flag, -1) << "no answer";
            EXPECT_EQ(rvi_lob_assign(m.lob, theirs), RVSQL_ERROR);
            EXPECT_EQ(first_code(RVSQL_HANDLE_LOB_LOCATOR, theirs), RVI_ERR_HANDLE_STATUS);
            EXPECT_EQ(read_lob(theirs), "value-of-B") << "left as it was";
            EXPECT_EQ(read_lob(m.lob), "value-of-A") << "the name works on its own connection";
            EXPECT_EQ(read_bfile(m.bf), "file-of-A");
        }
        EXPECT_EQ(stored(), before) << "no server stored anything";
    }
}

// The fills of another connection's handle: a locator or a BFILE handle of the second
// connection (bound to its own server's value first) named in the first connection's get-data
// (narrow and wide), bound column (in each result form) or output parameter.  The fill is refused with
// RVI_ERR_HANDLE_STATUS and the handle keeps its own value; the same fills into the first
// connection's own handles work.
TEST_F(Names, AHandleOfAnotherConnectionIsNotFilled)
{
    for (const uint8_t form : {0, 1, 2}) {
        SCOPED_TRACE("result form " + std::to_string(form));
        serve_for(Move::other_connection, form);
        if (IsSkipped() || HasFatalFailure())
            return;
        open_other();
        if (HasFatalFailure())
            return;
        rhstmt theirs_s = nullptr, s = nullptr;
        rhloblctr theirs = nullptr, mine = nullptr;
        rhbfile theirs_bf = nullptr, mine_bf = nullptr;
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, other_, &theirs_s), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_lob_locator(theirs_s, &theirs), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_bfile(other_, &theirs_bf), RVSQL_SUCCESS);
        // The second server names g.txt first: its id for f.txt is not the first server's, so
        // that a handle given the first server's id reads nothing there.
        ASSERT_EQ(query_into(theirs_s, "select f from bg", RVSQL_C_BFILE, &theirs_bf), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_close_cursor(theirs_s), RVSQL_SUCCESS);
        ASSERT_EQ(query_into(theirs_s, "select c from lt where id = 1", RVSQL_C_LOB_LOCATOR, &theirs),
                  RVSQL_SUCCESS);
        ASSERT_EQ(rvi_close_cursor(theirs_s), RVSQL_SUCCESS);
        ASSERT_EQ(query_into(theirs_s, "select f from bf", RVSQL_C_BFILE, &theirs_bf), RVSQL_SUCCESS);
        ASSERT_EQ(read_lob(theirs), "value-of-B");
        ASSERT_EQ(read_bfile(theirs_bf), "file-of-B");
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_lob_locator(s, &mine), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_bfile(con_, &mine_bf), RVSQL_SUCCESS);
        // The first connection's session names another LOB first: its id for row 1's value is
        // not the second's, which a locator given it would read under the second's session.
        ASSERT_EQ(query_into(s, "select c from lt where id = 2", RVSQL_C_LOB_LOCATOR, &mine), RVSQL_SUCCESS);
        ASSERT_EQ(read_lob(mine), "value-of-every-server");
        ASSERT_EQ(rvi_close_cursor(s), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_unbind_columns(s), RVSQL_SUCCESS);

        struct Fill {
            const char* why;
            bool lob;
            std::function<srint2(void* place)> run;
            const char* mine; // what the first connection's own handle then holds
        };
        const Fill fills[] = {
            {"get-data of a LOB column", true,
             [&](void* place) { return get_data_into(s, "select c from lt where id = 1", RVSQL_C_LOB_LOCATOR, place); },
             "value-of-A"},
            {"wide get-data of a LOB column", true,
             [&](void* place) {
                 return get_data_into(s, "select c from lt where id = 1", RVSQL_C_LOB_LOCATOR, place, true);
             },
             "value-of-A"},
            {"a LOB column bound for the fetch", true,
             [&](void* place) { return query_into(s, "select c from lt where id = 1", RVSQL_C_LOB_LOCATOR, place); },
             "value-of-A"},
            {"get-data of a BFILE column", false,
             [&](void* place) { return get_data_into(s, "select f from bf", RVSQL_C_BFILE, place); },
             "file-of-A"},
            {"a BFILE column bound for the fetch", false,
             [&](void* place) { return query_into(s, "select f from bf", RVSQL_C_BFILE, place); }, "file-of-A"},
            // The peer's procedure answers an output TEXT out of the row, "ABC..." up to 1 MiB; an
            // output value is no result, the same in every form.
            {"a LOB output value", true,
             [&](void* place) {
                 static slength ind = 0;
                 srint2 rc = rvi_prepare(s, "CALL RVI_PROC(OUT ?)");
                 if (rc == RVSQL_SUCCESS)
                     rc = rvi_bind_param(s, 1, RVSQL_PARAM_OUTPUT, RVSQL_C_LOB_LOCATOR, RVSQL_TEXT, 12, 0, place, 8,
                                         &ind);
                 if (rc == RVSQL_SUCCESS)
                     rc = rvi_exec(s);
                 return rc;
             },
             "ABCDEFGHIJKL"},
        };
        for (const Fill& f : fills) {
            if (form != 0 && strcmp(f.why, "a LOB output value") == 0)
                continue;
            SCOPED_TRACE(f.why);
            void* place = f.lob ? static_cast<void*>(theirs) : static_cast<void*>(theirs_bf);
            EXPECT_NE(f.run(&place), RVSQL_SUCCESS);
            EXPECT_EQ(first_code(RVSQL_HANDLE_STMT, s), RVI_ERR_HANDLE_STATUS);
            clear_stmt(s);
            EXPECT_EQ(read_lob(theirs), "value-of-B") << "the other connection's locator keeps its value";
            EXPECT_EQ(read_bfile(theirs_bf), "file-of-B") << "the other connection's BFILE keeps its file";
            place = f.lob ? static_cast<void*>(mine) : static_cast<void*>(mine_bf);
            EXPECT_EQ(f.run(&place), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, s);
            clear_stmt(s);
            EXPECT_EQ(f.lob ? read_lob(mine, strlen(f.mine)) : read_bfile(mine_bf), f.mine);
        }
    }
}

// Read/write separation (read share 0): a locator the standby delivered names a LOB of the
// standby, which a statement that runs on the primary cannot be given.  A write bound with it
// (prepared on the standby, or prepared on the primary once the standby refused it, or an
// UPDATE) is refused unsent with a record that says why; a read that runs on the standby takes
// it there.  Rows read back: nothing stored on either server.
class RwNames : public switchtest::Service {
  protected:
    void serve_pair()
    {
        level_ = 9;
        lob_columns_ = true;
        lob_inrow_ = 0;
        rw_share_ = 0;
        a_script_ = {"create table only_p(id integer, c text)"};
        serve([](const std::string&) { return std::string(); },
              {"create table lt(id integer, c text)", "insert into lt values(1, 'value-of-every-server')",
               "create table lt2(id integer, c text)"});
    }
    // What each server holds of lt, lt2 and only_p.
    std::vector<std::string> rows(peertest::Peer& p)
    {
        std::vector<std::string> out = rows_on(p, "select 'lt ' || id || '|' || c from lt");
        for (const std::string& r : rows_on(p, "select 'lt2 ' || id || '|' || c from lt2"))
            out.push_back(r);
        if (&p == a_.get())
            for (const std::string& r : rows_on(p, "select 'only_p ' || id from only_p"))
                out.push_back(r);
        return out;
    }
};

TEST_F(RwNames, AStandbysLocatorIsNeverSentToThePrimaryNorAWriteToTheStandby)
{
    serve_pair();
    if (IsSkipped() || HasFatalFailure())
        return;
    rhstmt s = nullptr;
    rhloblctr lob = nullptr;
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_alloc_lob_locator(s, &lob), RVSQL_SUCCESS);
    ASSERT_EQ(query_into(s, "select c from lt where id = 1", RVSQL_C_LOB_LOCATOR, &lob), RVSQL_SUCCESS);
    ASSERT_EQ(read_lob(lob), "value-of-every-server");
    ASSERT_EQ(rvi_close_cursor(s), RVSQL_SUCCESS);
    const uint64_t conn_p = last_conn(*a_), conn_s = last_conn(*s_);
    const std::vector<std::string> on_p = rows(*a_), on_s = rows(*s_);

    struct Write {
        const char* why;
        const char* sql;
    } writes[] = {
        {"an INSERT the standby prepared", "insert into lt2 values(?, ?)"},
        {"an INSERT the primary prepared after the standby refused to",
         "insert into only_p values(?, ?)"},
        {"an UPDATE", "update lt set c = ? where id = ?"},
    };
    for (const Write& w : writes) {
        SCOPED_TRACE(w.why);
        rhstmt ins = nullptr;
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &ins), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_prepare(ins, w.sql), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, ins);
        srint4 id = 5;
        slength id_ind = 4, ind = 8;
        const bool update = strncmp(w.sql, "update", 6) == 0;
        ASSERT_EQ(rvi_bind_param(ins, update ? 2 : 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &id, 4,
                                 &id_ind),
                  RVSQL_SUCCESS);
        ASSERT_EQ(rvi_bind_param(ins, update ? 1 : 2, RVSQL_PARAM_INPUT, RVSQL_C_LOB_LOCATOR, RVSQL_TEXT, 0, 0, &lob,
                                 8, &ind),
                  RVSQL_SUCCESS);
        const size_t p_before = on_conn(*a_, conn_p).size(), s_before = on_conn(*s_, conn_s).size();
        EXPECT_EQ(rvi_exec(ins), RVSQL_ERROR);
        EXPECT_EQ(first_code(RVSQL_HANDLE_STMT, ins), RVI_ERR_HANDLE_STATUS);
        const std::string text = first_text(ins);
        for (const char* word : {"standby", "primary"})
            EXPECT_NE(text.find(word), std::string::npos) << text;
        // The primary may have been asked to prepare the write; nothing ran anywhere.
        const std::vector<uint16_t> p_cmds = on_conn(*a_, conn_p);
        for (size_t i = p_before; i < p_cmds.size(); ++i)
            EXPECT_EQ(p_cmds[i], 5) << "only a prepare on the primary";
        EXPECT_EQ(on_conn(*s_, conn_s).size(), s_before) << "nothing sent to the standby";
        rvi_free_handle(RVSQL_HANDLE_STMT, ins);
    }
    EXPECT_EQ(rows(*a_), on_p);
    EXPECT_EQ(rows(*s_), on_s);
    // A read that runs on the standby takes the standby's locator there.
    rhstmt q = nullptr;
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &q), RVSQL_SUCCESS);
    EXPECT_EQ(one_row_with(q, "select length(?) || '|' || name from whoami", RVSQL_C_LOB_LOCATOR, RVSQL_TEXT, &lob),
              "21|S")
        << "the standby read its own value";
}

// Read/write separation (read share 0): a BFILE handle filled from the standby's row holds the
// id the standby gave the stored file, which names another file (or none) on the primary,
// though the pair shares one session generation.  Bound (SQL type RVSQL_BFILE) to a write,
// which runs on the primary, it is refused unsent with a record that says why; nothing is stored
// on either server.  A read that runs on the standby takes it there.
TEST_F(Names, AStandbysBfileIsNeverSentToThePrimary)
{
    serve_for(Move::rw_pair);
    if (IsSkipped() || HasFatalFailure())
        return;
    rhstmt s = nullptr;
    rhbfile bf = nullptr;
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_alloc_bfile(con_, &bf), RVSQL_SUCCESS);
    ASSERT_EQ(query_into(s, "select f from bf", RVSQL_C_BFILE, &bf), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, s);
    ASSERT_EQ(read_bfile(bf), "file-of-S") << "the standby delivered it";
    clear_stmt(s);
    mark_sessions();
    const uint64_t conn_a = last_conn(*a_);
    const std::map<std::string, std::vector<std::string>> before = stored();
    for (const char* sql : {"insert into bf values(?)", "update bf set f = ? where f is not null"}) {
        SCOPED_TRACE(sql);
        rhstmt w = nullptr;
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &w), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_prepare(w, sql), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, w);
        slength ind = 8;
        ASSERT_EQ(rvi_bind_param(w, 1, RVSQL_PARAM_INPUT, RVSQL_C_BFILE, RVSQL_BFILE, 0, 0, &bf, 8, &ind),
                  RVSQL_SUCCESS);
        const size_t a_before = on_conn(*a_, conn_a).size();
        const Sent sent_before = sent();
        EXPECT_EQ(rvi_exec(w), RVSQL_ERROR);
        EXPECT_EQ(first_code(RVSQL_HANDLE_STMT, w), RVI_ERR_HANDLE_STATUS);
        const std::string text = first_text(w);
        for (const char* word : {"BFILE", "standby", "primary"})
            EXPECT_NE(text.find(word), std::string::npos) << text;
        EXPECT_EQ(ran_since(sent_before), std::vector<uint16_t>{}) << "nothing sent but a prepare";
        const std::vector<uint16_t> a_cmds = on_conn(*a_, conn_a);
        for (size_t i = a_before; i < a_cmds.size(); ++i)
            EXPECT_EQ(a_cmds[i], kCmdPrepare) << "only a prepare on the primary";
        rvi_free_handle(RVSQL_HANDLE_STMT, w);
    }
    EXPECT_EQ(stored(), before) << "no server stored anything";
    // A read that runs on the standby takes the standby's BFILE there.
    EXPECT_EQ(one_row_with(s, "select name from whoami where ? is not null", RVSQL_C_BFILE, RVSQL_BFILE, &bf), "S");
}

// A statement handle (C type RVSQL_C_HANDLE) goes only as a cursor parameter: bound to a
// character parameter it is refused (RVI_ERR_TYPE_NOT_CONVERTIBLE) and nothing is sent or
// stored, where its server id went as the value before.
TEST_F(Names, AStatementHandleForACharacterParameterIsRefused)
{
    serve_for(Move::failover);
    if (IsSkipped() || HasFatalFailure())
        return;
    rhstmt cur = nullptr, ins = nullptr;
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &cur), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &ins), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_prepare(ins, "insert into t2 values(1, ?)"), RVSQL_SUCCESS);
    for (const srint2 sql : {RVSQL_VARCHAR, RVSQL_CHAR}) {
        SCOPED_TRACE(sql);
        slength ind = 8;
        ASSERT_EQ(rvi_bind_param(ins, 1, RVSQL_PARAM_INPUT, RVSQL_C_HANDLE, sql, 20, 0, &cur, 8, &ind), RVSQL_SUCCESS);
        const size_t before = last_session_commands(*a_).size();
        EXPECT_EQ(rvi_exec(ins), RVSQL_ERROR);
        EXPECT_EQ(first_code(RVSQL_HANDLE_STMT, ins), RVI_ERR_TYPE_NOT_CONVERTIBLE);
        EXPECT_EQ(last_session_commands(*a_).size(), before) << "nothing sent";
    }
    EXPECT_EQ(t2_rows(*a_), std::vector<std::string>{});
}

// The subscription of the log lives on the session that accepted rvi_set_subscribe_log: its
// reads and its clear go there, and once that session is gone (a redirect, a failover walk, a
// logout and a new login) they answer RVI_ERR_SWITCHED and send nothing; the refused clear
// forgets the subscription, and a new one works on the new session.
constexpr uint16_t kCmdSetSub = 130, kCmdClearSub = 131, kCmdOrderly = 132, kCmdSinglely = 133;

srint2 sub_set(rhstmt s)
{
    return rvi_set_subscribe_log(s, 1, 2, 3, 4, 5, 6, 7, 8);
}

srint2 sub_orderly(rhstmt s)
{
    urbyte buf[256];
    urint4 len = 0;
    srint8 v[4];
    srint4 w[3];
    urbyte has = 0;
    rvi_log_time t1{}, t2{};
    return rvi_get_subscribe_log_orderly(s, buf, sizeof buf, &len, &v[0], &v[1], &v[2], &v[3], &w[0], &w[1], &w[2],
                                         &has, &t1, &t2);
}

srint2 sub_singlely(rhstmt s)
{
    alignas(512) static urbyte buf[512];
    urint4 len = 0;
    srint8 v[4];
    srint4 w[3];
    urbyte has = 0;
    rvi_log_time t1{}, t2{};
    return rvi_get_subscribe_log_singlely(s, 1, buf, sizeof buf, &len, &v[0], &v[1], &v[2], &v[3], &w[0], &w[1],
                                          &w[2], &has, &t1, &t2);
}

// The subscription requests among those of the last session on p.
std::vector<uint16_t> sub_requests(const std::vector<uint16_t>& cmds)
{
    std::vector<uint16_t> out;
    for (uint16_t cmd : cmds)
        if (cmd >= kCmdSetSub && cmd <= kCmdSinglely)
            out.push_back(cmd);
    return out;
}

TEST_F(Names, TheSubscriptionsCallsGoToItsSessionAlone)
{
    const struct {
        const char* why;
        Move move;
    } cases[] = {
        {"a redirect", Move::redirect},
        {"a failover walk", Move::failover},
        {"a logout and a new login", Move::new_login},
        {"a redirect that replaces the read/write pair", Move::rw_pair},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        serve_for(c.move == Move::new_login ? Move::failover : c.move);
        if (IsSkipped() || HasFatalFailure())
            return;
        // The subscription requests the connection's sessions on the servers in force took:
        // the primary's and, under separation, the standby's.
        const auto subs = [&](peertest::Peer& primary) {
            std::vector<uint16_t> out = sub_requests(last_session_commands(primary));
            if (s_ != nullptr) {
                const std::vector<uint16_t> more = sub_requests(last_session_commands(*s_));
                out.insert(out.end(), more.begin(), more.end());
            }
            std::sort(out.begin(), out.end());
            return out;
        };
        rhstmt s = nullptr;
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s), RVSQL_SUCCESS);
        ASSERT_EQ(sub_set(s), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, s);
        ASSERT_EQ(sub_orderly(s), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, s);
        ASSERT_EQ(sub_singlely(s), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, s);
        // Under separation the reads go where the set-up went, whatever the read share says.
        ASSERT_EQ(sub_requests(last_session_commands(*a_)).size() % 3, 0u) << "all on one session";
        ASSERT_EQ(subs(*a_), (std::vector<uint16_t>{kCmdSetSub, kCmdOrderly, kCmdSinglely}));
        if (c.move == Move::new_login) {
            ASSERT_EQ(rvi_logout(con_), RVSQL_SUCCESS);
            ASSERT_EQ(rvi_login(con_, switchtest::addr(b_->port()).c_str(), "SYSDBA", "pass word 9"),
                      RVSQL_SUCCESS);
        } else {
            leave(c.move);
        }
        if (HasFatalFailure())
            return;
        // A statement of the new session; after a redirect the old one, rebuilt there, too.
        rhstmt s2 = nullptr;
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s2), RVSQL_SUCCESS);
        std::vector<rhstmt> on = {s2};
        if (c.move == Move::redirect)
            on.push_back(s);
        mark_sessions();
        const Sent before = sent();
        for (rhstmt st : on) {
            EXPECT_EQ(sub_orderly(st), RVSQL_ERROR);
            EXPECT_EQ(first_code(RVSQL_HANDLE_STMT, st), RVI_ERR_SWITCHED);
            EXPECT_EQ(sub_singlely(st), RVSQL_ERROR);
            EXPECT_EQ(first_code(RVSQL_HANDLE_STMT, st), RVI_ERR_SWITCHED);
        }
        EXPECT_EQ(rvi_clear_subscribe_log(s2), RVSQL_ERROR);
        EXPECT_EQ(first_code(RVSQL_HANDLE_DBC, con_), RVI_ERR_SWITCHED) << "the clear reports on the connection";
        EXPECT_EQ(rec_count(RVSQL_HANDLE_DBC, con_), 1);
        EXPECT_TRUE(sent() == before) << "nothing sent";
        // The refused clear forgot the subscription: a new one lives on the new session.
        EXPECT_EQ(sub_set(s2), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, s2);
        EXPECT_EQ(sub_orderly(s2), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, s2);
        EXPECT_EQ(rvi_clear_subscribe_log(s2), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_DBC, con_);
        EXPECT_EQ(subs(*b_), (std::vector<uint16_t>{kCmdSetSub, kCmdClearSub, kCmdOrderly}));
    }
}

} // namespace

} // namespace rvi_t_switch_names_peer_test
