// A SWITCH notice on every kind of answer (switch_fixture.h): a server appends the notice to
// whatever it answers, and the call whose answer carries it gets the answer whole, as it would
// without the notice; the redirect follows at the next request, here another statement's query.
// Each road is a list of steps, each one call of the application, with a query on s2 after
// every step; the notice goes, in turn, on the answer to the last request of each step, and
// the steps up to that one answer as they do without a notice, the query after it on the
// second server: LOB locators read and written in pieces, a LOB column read by get-data, a
// LOB parameter's value supplied at execution, the fast loader, XA and the catalog.  Where the
// road runs with autocommit off, the transaction open on the first server is lost with its
// session: the query is refused until the application ends it, and runs on the second server
// once rvi_rollback did.

#include "switch_fixture.h"

#include "peer/batch_golden.h"
#include "support/deadline_thread.h"
#include "support/digit_pattern.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace rvi_t_switch_answer_peer_test { // own names: the test programs are unity builds

namespace {

using rvi_test::DeadlineThread;
using switchtest::first_code;

constexpr std::chrono::seconds kLimit(60);
constexpr size_t kPiece = 16384;
constexpr size_t kLobLen = 4 * kPiece;
constexpr int32_t kTmSuccess = 0x04000000;
constexpr int32_t kTmScan = 0x01000000 | 0x00800000;
constexpr srint2 kLocator = RVSQL_C_LOB_LOCATOR;

std::string pattern_insert(const char* table, size_t n)
{
    return std::string("insert into ") + table + " values(1, " + rvi_test::digit_pattern_sql(n) + ")";
}

std::string digest(const char* p, size_t n)
{
    return std::to_string(n) + "#" + std::to_string(std::hash<std::string>{}(std::string(p, n)));
}

// What the steps of one run share.
struct Ctx {
    rhcon con = nullptr;
    rhstmt s1 = nullptr;
    rhloblctr lob = nullptr;
    std::string value = rvi_test::digit_pattern(kLobLen);
    std::vector<char> buf = std::vector<char>(kPiece + 1);
    slength at_exec = RVSQL_DATA_AT_EXEC;
    srint4 key = 1;
    slength key_len = 0;
    rvi_xid xid{};
    std::string code(srint2 rc) const
    {
        return std::to_string(rc) + (rc < 0 ? " code " + std::to_string(first_code(RVSQL_HANDLE_STMT, s1)) : "");
    }
};

using Step = std::function<std::string(Ctx&)>;

struct Road {
    const char* why;
    bool lob_columns;
    std::vector<std::string> script; // on both peers
    std::vector<Step> steps;
};

std::string con_rc(Ctx& c, srint2 rc)
{
    return std::to_string(rc) + (rc < 0 ? " code " + std::to_string(first_code(RVSQL_HANDLE_DBC, c.con)) : "");
}

std::string lob_rc(Ctx& c, srint2 rc)
{
    return std::to_string(rc) + (rc < 0 ? " code " + std::to_string(first_code(RVSQL_HANDLE_LOB_LOCATOR, c.lob)) : "");
}

// s1's query of one LOB column, fetched into the locator.
Step query_locator(const char* sql)
{
    return [sql](Ctx& c) {
        srint2 rc = rvi_exec_direct(c.s1, sql);
        slength ind = 0;
        if (rc == RVSQL_SUCCESS)
            rc = rvi_bind_col(c.s1, 1, kLocator, &c.lob, 8, &ind);
        if (rc == RVSQL_SUCCESS)
            rc = rvi_fetch(c.s1, nullptr);
        return c.code(rc);
    };
}

Step lob_read(size_t piece)
{
    return [piece](Ctx& c) {
        slength count = 0;
        const srint2 rc = rvi_lob_read(c.lob, piece * kPiece + 1, RVSQL_C_CHAR, static_cast<slength>(kPiece),
                                       c.buf.data(), static_cast<slength>(c.buf.size()), &count);
        return lob_rc(c, rc) + " " + digest(c.buf.data(), count > 0 ? static_cast<size_t>(count) : 0);
    };
}

Step lob_write(size_t piece)
{
    return [piece](Ctx& c) {
        ulength written = 0;
        const srint2 rc = rvi_lob_write(c.lob, piece * kPiece + 1, RVSQL_C_CHAR, c.value.data() + piece * kPiece,
                                        kPiece, &written);
        return lob_rc(c, rc) + " " + std::to_string(written);
    };
}

Step get_data_piece()
{
    return [](Ctx& c) {
        slength ind = 0;
        const srint2 rc = rvi_get_data(c.s1, 1, RVSQL_C_CHAR, c.buf.data(), static_cast<slength>(c.buf.size()), &ind);
        const size_t n = rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO ? strlen(c.buf.data()) : 0;
        return c.code(rc) + " " + digest(c.buf.data(), n);
    };
}

Step put_piece(size_t piece)
{
    return [piece](Ctx& c) {
        return c.code(rvi_put_data(c.s1, c.value.data() + piece * kPiece, static_cast<slength>(kPiece)));
    };
}

Step param_data()
{
    return [](Ctx& c) {
        rpointer p = nullptr;
        return c.code(rvi_param_data(c.s1, &p));
    };
}

Step xa(srint4 verb, srint4 flags)
{
    return [verb, flags](Ctx& c) {
        srint4 result = -1;
        urint4 count = 0;
        rvi_xid* ids = nullptr;
        const srint2 rc = rvi_xa(c.con, verb, flags, &c.xid, &result, verb == RVI_XA_RECOVER ? &count : nullptr,
                                 verb == RVI_XA_RECOVER ? &ids : nullptr);
        std::string out = con_rc(c, rc) + " xa " + std::to_string(result) + " ids " + std::to_string(count);
        for (urint4 i = 0; i < count; ++i)
            out += " " + std::string(ids[i].data, static_cast<size_t>(ids[i].gtrid_length + ids[i].bqual_length));
        if (ids != nullptr)
            os_free(ids);
        return out;
    };
}

Step exec(const char* sql)
{
    return [sql](Ctx& c) { return c.code(rvi_exec_direct(c.s1, sql)); };
}

// Every row of s1's result, its first column as text, or the call's failure.
Step fetch_all()
{
    return [](Ctx& c) {
        std::string out;
        for (;;) {
            const srint2 rc = rvi_fetch(c.s1, nullptr);
            if (rc == RVSQL_NO_DATA)
                break;
            char v[256] = {};
            slength ind = 0;
            const srint2 g = rc == RVSQL_SUCCESS ? rvi_get_data(c.s1, 3, RVSQL_C_CHAR, v, sizeof v, &ind) : rc;
            if (g != RVSQL_SUCCESS)
                return out + " " + c.code(g);
            out += std::string(v) + ";";
        }
        rvi_close_cursor(c.s1);
        return out;
    };
}

const std::vector<uint8_t> kBlock(batch_golden::ext_81, batch_golden::ext_81 + sizeof batch_golden::ext_81);

const Road kRoads[] = {
    {"a LOB read through its locator in pieces",
     true,
     {"create table lt(id integer, c text)", pattern_insert("lt", kLobLen)},
     {query_locator("select c from lt"),
      [](Ctx& c) {
          slength len = 0;
          return lob_rc(c, rvi_lob_get_length(c.lob, &len)) + " " + std::to_string(len);
      },
      lob_read(0), lob_read(1), lob_read(2), lob_read(3)}},
    {"a LOB written through its locator in pieces and cut",
     true,
     {"create table lw(id integer, c text)", "insert into lw values(1, 'abc')"},
     {query_locator("select c from lw"), lob_write(0), lob_write(1),
      [](Ctx& c) {
          ulength out = 0;
          return lob_rc(c, rvi_lob_truncate(c.lob, 20000, &out)) + " " + std::to_string(out);
      },
      [](Ctx& c) {
          slength len = 0;
          return lob_rc(c, rvi_lob_get_length(c.lob, &len)) + " " + std::to_string(len);
      }}},
    {"a LOB column read by get-data in pieces",
     true,
     {"create table lt(id integer, c text)", pattern_insert("lt", kLobLen)},
     {[](Ctx& c) {
          srint2 rc = rvi_exec_direct(c.s1, "select c from lt");
          return c.code(rc == RVSQL_SUCCESS ? rvi_fetch(c.s1, nullptr) : rc);
      },
      get_data_piece(), get_data_piece(), get_data_piece(), get_data_piece(), get_data_piece()}},
    {"a LOB parameter's value supplied at execution in pieces",
     true,
     {"create table lp(id integer, c text)"},
     {[](Ctx& c) {
          srint2 rc = rvi_prepare(c.s1, "insert into lp values(?, ?)");
          if (rc == RVSQL_SUCCESS)
              rc = rvi_bind_param(c.s1, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &c.key, 0, &c.key_len);
          if (rc == RVSQL_SUCCESS)
              rc = rvi_bind_param(c.s1, 2, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_TEXT, kLobLen, 0, &c.at_exec,
                                  0, &c.at_exec);
          return c.code(rc);
      },
      [](Ctx& c) { return c.code(rvi_exec(c.s1)); }, param_data(), put_piece(0), put_piece(1), put_piece(2),
      put_piece(3), param_data(),
      [](Ctx& c) {
          srint2 rc = rvi_exec_direct(c.s1, "select length(c) from lp");
          srint4 n = 0;
          slength ind = 0;
          if (rc == RVSQL_SUCCESS)
              rc = rvi_fetch(c.s1, nullptr);
          if (rc == RVSQL_SUCCESS)
              rc = rvi_get_data(c.s1, 1, RVSQL_C_SLONG, &n, 4, &ind);
          rvi_close_cursor(c.s1);
          return c.code(rc) + " " + std::to_string(n);
      }}},
    {"the fast loader",
     false,
     {"create table t(a integer, b varchar(8), c dec(5,1))"},
     {[](Ctx& c) {
          urint2 n1 = 0, n2 = 0, n3 = 0;
          srint4 f1 = 0, f2 = 0;
          urbyte f3 = 0;
          srint2 io = 0;
          urint4 len = 0;
          const srint2 rc = rvi_fldr_get_table_info(c.con, 0, "SYSDBA", "t", &n1, &n2, &n3,
                                                    reinterpret_cast<urbyte*>(c.buf.data()),
                                                    static_cast<urint4>(c.buf.size()), &len, &f1, &f2, &f3, &io);
          return con_rc(c, rc) + " " + std::to_string(n1) + "," + std::to_string(n2) + "," + std::to_string(n3) + " " +
                 digest(c.buf.data(), len);
      },
      [](Ctx& c) {
          srint2 s = 0;
          srint4 i = 0;
          urint4 len = 0;
          const srint2 rc = rvi_fldr_get_col_info(c.con, "SYSDBA", "t", reinterpret_cast<urbyte*>(c.buf.data()),
                                                  static_cast<urint4>(c.buf.size()), &len, &s, &i);
          return con_rc(c, rc) + " " + digest(c.buf.data(), len);
      },
      [](Ctx& c) {
          return con_rc(c, rvi_fldr_set(c.con, "SYSDBA", "t", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "", 0, 0, 0, 0, 0, nullptr,
                                        nullptr, nullptr));
      },
      [](Ctx& c) { return con_rc(c, rvi_fldr_insert(c.con, 1, kBlock.data(), static_cast<urint4>(kBlock.size()))); },
      [](Ctx& c) { return con_rc(c, rvi_fldr_insert(c.con, -1, nullptr, 0)); },
      [](Ctx& c) {
          srint4 cleared = -1;
          urint4 len = 0;
          const srint2 rc =
              rvi_fldr_clear(c.con, 0, &cleared, reinterpret_cast<urbyte*>(c.buf.data()), 64, &len);
          return con_rc(c, rc) + " " + std::to_string(cleared);
      }}},
    {"a global transaction branch",
     false,
     {"create table xt(a integer)"},
     {[](Ctx& c) {
          c.xid.format_id = 0x1234;
          c.xid.gtrid_length = 3;
          c.xid.bqual_length = 2;
          memcpy(c.xid.data, "abcde", 5);
          return con_rc(c, rvi_set_con_attr(c.con, RVSQL_ATTR_AUTOCOMMIT, nullptr, 0));
      },
      xa(RVI_XA_START, 0), exec("insert into xt values(1)"), xa(2, kTmSuccess), xa(4, 0), xa(RVI_XA_RECOVER, kTmScan),
      xa(1, 0)}},
    {"the catalog",
     false,
     {"create table ct(a integer, b varchar(8))"},
     {[](Ctx& c) {
          return c.code(rvi_tables(c.s1, nullptr, 0, nullptr, 0, reinterpret_cast<urbyte*>(const_cast<char*>("CT")),
                                   RVSQL_NTS, nullptr, 0));
      },
      fetch_all(),
      [](Ctx& c) {
          return c.code(rvi_columns(c.s1, nullptr, 0, nullptr, 0, reinterpret_cast<urbyte*>(const_cast<char*>("CT")),
                                    RVSQL_NTS, nullptr, 0));
      },
      fetch_all()}},
};

class SwitchAnswer : public switchtest::Service {
  protected:
    // One run of the road with the notice at request `at` of the first peer's sessions (0: none):
    // each step's answer, the first peer's count of the connection's requests after it, and the
    // server s2's query after it met.  Stops after the first query the second server answered.
    struct Outcome {
        std::vector<std::string> answers;
        size_t start = 0;              // the connection's requests before the first step
        std::vector<size_t> requests;  // after each step
        std::vector<size_t> after;     // after the query that follows it
        std::vector<std::string> servers;
    };
    Outcome run(const Road& road, uint32_t at)
    {
        Outcome o;
        lob_columns_ = road.lob_columns;
        lob_inrow_ = 0;
        serve([&](const std::string& b) { return at == 0 ? std::string() : "switch@" + std::to_string(at) + ":" + b; },
              road.script);
        if (IsSkipped() || HasFatalFailure())
            return o;
        Ctx c;
        c.con = con_;
        rhstmt s2 = nullptr;
        EXPECT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &c.s1), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s2), RVSQL_SUCCESS);
        if (road.lob_columns)
            EXPECT_EQ(rvi_alloc_lob_locator(c.s1, &c.lob), RVSQL_SUCCESS);
        DeadlineThread t([&] {
            o.start = last_session_commands(*a_).size();
            for (const Step& step : road.steps) {
                o.answers.push_back(step(c));
                o.requests.push_back(last_session_commands(*a_).size());
                std::string who = whoami(s2);
                if (who.empty() && first_code(RVSQL_HANDLE_STMT, s2) == RVI_ERR_TRANSACTION_UNKNOWN &&
                    rvi_rollback(c.con) == RVSQL_SUCCESS)
                    who = whoami(s2);
                o.servers.push_back(who);
                o.after.push_back(last_session_commands(*a_).size());
                if (o.servers.back() != "A")
                    break;
            }
        });
        t.join(kLimit);
        if (c.lob != nullptr)
            rvi_free_lob_locator(c.lob);
        return o;
    }
};

// For each road, the notice on the answer to the last request of each step that makes one: that
// step answers as without the notice (and so do the steps before it), and the query after it
// runs on the second server.
TEST_F(SwitchAnswer, EveryAnswerThatCarriesTheNoticeIsDeliveredWhole)
{
    for (const Road& road : kRoads) {
        SCOPED_TRACE(road.why);
        const Outcome plain = run(road, 0);
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(plain.answers.size(), road.steps.size());
        for (const std::string& s : plain.servers)
            ASSERT_EQ(s, "A");
        int tried = 0;
        for (size_t k = 0; k < road.steps.size(); ++k) {
            // The step's last request is the count after it; a step that made none (answered
            // from what the client holds) has no answer to carry the notice.
            const size_t last = plain.requests[k];
            if (last == (k == 0 ? plain.start : plain.after[k - 1]))
                continue;
            SCOPED_TRACE("the notice on the answer to step " + std::to_string(k) + ", request " + std::to_string(last));
            const Outcome o = run(road, static_cast<uint32_t>(last));
            if (HasFatalFailure())
                return;
            ++tried;
            ASSERT_GE(o.answers.size(), k + 1);
            for (size_t i = 0; i <= k; ++i)
                EXPECT_EQ(o.answers[i], plain.answers[i]) << "step " << i;
            EXPECT_EQ(o.servers[k], "B") << "the query after the step that met the notice";
        }
        EXPECT_GT(tried, 0);
    }
}

} // namespace

} // namespace rvi_t_switch_answer_peer_test
