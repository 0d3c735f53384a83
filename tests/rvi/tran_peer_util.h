// Helpers of the transaction tests against protocol peers: one statement of its own run on a
// connection (its result, or the code of its first record when a failure is expected), the
// integers of a one-column query, a connection of its own for a fresh look at a server's rows,
// the requests a peer received that run or end anything, a peer's fault script, and a fixture
// of peers and a connection over a service of two of them.
#ifndef RVI_TESTS_RVI_TRAN_PEER_UTIL_H
#define RVI_TESTS_RVI_TRAN_PEER_UTIL_H

#include "crypto/cyt_lib.h"
#include "peer/peer_client.h"
#include "peer/peer_server.h"
#include "rvi.h"
#include "support/first_code.h"
#include "svc_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tranpeer {

using Ints = std::vector<int32_t>;
using rvi_test::first_code;
using rvi_test::first_text;

inline rpointer num(intptr_t v)
{
    return reinterpret_cast<rpointer>(v);
}

inline std::string addr(uint16_t port)
{
    return "127.0.0.1:" + std::to_string(port);
}

inline int32_t con_int(rhcon con, srint4 attr)
{
    srint4 v = -999;
    srint4 len = 0;
    return rvi_get_con_attr(con, attr, &v, sizeof v, &len) == RVSQL_SUCCESS ? v : -999;
}

// One statement of its own on con: the call's result.
inline srint2 run(rhcon con, const std::string& sql)
{
    rhstmt st = nullptr;
    if (rvi_alloc_handle(RVSQL_HANDLE_STMT, con, &st) != RVSQL_SUCCESS)
        return -99;
    srint2 rc = rvi_exec_direct(st, sql.c_str());
    if (rc != RVSQL_SUCCESS && rc != RVSQL_SUCCESS_WITH_INFO)
        ADD_FAILURE() << sql << ": " << first_text(RVSQL_HANDLE_STMT, st);
    rvi_free_handle(RVSQL_HANDLE_STMT, st);
    return rc;
}

// The code of the first record the last run_quiet left on its statement (0 without one).
inline int32_t g_quiet_code = 0;

// One statement of its own on con whose failure is expected: the call's result, the code of
// its first record in g_quiet_code.
inline srint2 run_quiet(rhcon con, const std::string& sql)
{
    rhstmt st = nullptr;
    if (rvi_alloc_handle(RVSQL_HANDLE_STMT, con, &st) != RVSQL_SUCCESS) {
        g_quiet_code = first_code(RVSQL_HANDLE_DBC, con);
        return -99;
    }
    srint2 rc = rvi_exec_direct(st, sql.c_str());
    g_quiet_code = first_code(RVSQL_HANDLE_STMT, st);
    rvi_free_handle(RVSQL_HANDLE_STMT, st);
    return rc;
}

// The integers of a one-column query, in order; {-999} when it fails.
inline Ints ints(rhcon con, const std::string& sql)
{
    rhstmt st = nullptr;
    if (rvi_alloc_handle(RVSQL_HANDLE_STMT, con, &st) != RVSQL_SUCCESS)
        return {-999};
    Ints out;
    srint4 v = 0;
    slength ind = 0;
    ulength rows = 0;
    if (rvi_exec_direct(st, sql.c_str()) != RVSQL_SUCCESS || rvi_bind_col(st, 1, RVSQL_C_SLONG, &v, 4, &ind) != 0) {
        out = {-999};
    } else {
        srint2 f;
        while ((f = rvi_fetch(st, &rows)) == RVSQL_SUCCESS)
            out.push_back(v);
        if (f != RVSQL_NO_DATA)
            out.push_back(-999);
    }
    rvi_free_handle(RVSQL_HANDLE_STMT, st);
    return out;
}

// A connection of its own, logged in without separation: set-up and a fresh look at rows.
class Plain {
  public:
    explicit Plain(uint16_t port)
    {
        EXPECT_EQ(rvi_alloc_handle(RVSQL_HANDLE_ENV, nullptr, &env_), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, env_, &con_), RVSQL_SUCCESS);
        // A standby answers with a warning about its mode.
        const srint2 rc = rvi_login(con_, addr(port).c_str(), "SYSDBA", "pass word 9");
        ok_ = rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO;
        EXPECT_TRUE(ok_) << first_text(RVSQL_HANDLE_DBC, con_);
    }
    ~Plain()
    {
        rvi_logout(con_);
        rvi_free_handle(RVSQL_HANDLE_DBC, con_);
        rvi_free_handle(RVSQL_HANDLE_ENV, env_);
    }
    void exec(const std::string& sql) { EXPECT_EQ(run(con_, sql), RVSQL_SUCCESS) << sql; }
    Ints rows(const std::string& table) { return ok_ ? ints(con_, "select a from " + table + " order by a") : Ints{-999}; }

  private:
    rhenv env_ = nullptr;
    rhcon con_ = nullptr;
    bool ok_ = false;
};

// XA verbs of the peer (include/rvi.h names start and recover) and their flags.
constexpr srint4 kXaCommit = 1;
constexpr srint4 kXaEnd = 2;
constexpr srint4 kXaPrepare = 4;
constexpr srint4 kXaRollback = 6;
constexpr srint4 kTmSuccess = 0x04000000;
constexpr srint4 kTmOnePhase = 0x40000000;

inline rvi_xid xid_of(const char* gtrid)
{
    rvi_xid x{};
    x.format_id = 1;
    x.gtrid_length = static_cast<srint4>(strlen(gtrid));
    x.bqual_length = 1;
    memcpy(x.data, gtrid, strlen(gtrid));
    x.data[strlen(gtrid)] = 'b';
    return x;
}

inline bool crypto_missing()
{
    return cyt_lib.handle == nullptr || cyt_lib.load_error != 0;
}

// Requests a peer received that run or end anything: every request but a session's startup
// (200) and login (1), a statement's allocation (3), release (4), cursor close (17) and cursor
// name (27) and a prepare without execution (5 with header byte 21 at 0).
inline size_t work_requests(peertest::Peer& p)
{
    size_t n = 0;
    for (const auto& r : rvi::peer::peer_get_commands(p.srv())) {
        const bool runs_nothing = r.cmd == 200 || r.cmd == 1 || r.cmd == 3 || r.cmd == 4 || r.cmd == 17 ||
                                  r.cmd == 27 || (r.cmd == 5 && r.head[21] == 0);
        n += runs_nothing ? 0 : 1;
    }
    return n;
}

// Faults in the script form of the peer, separated by blanks ("close@12 refuse@5"), added to o.
inline void add_faults(rvi::peer::peer_options* o, const std::string& faults)
{
    std::istringstream in(faults);
    for (std::string spec; in >> spec;) {
        rvi::peer::peer_fault f;
        std::string err;
        EXPECT_EQ(rvi::peer::peer_fault_parse(spec, &f, &err), 0) << err;
        o->faults.push_back(f);
    }
}

// A service "svc" of two servers with AUTO_RECONNECT, whose login lands on the first and whose
// walk tries each once, without a pause.
inline std::string service_text(uint16_t first, uint16_t second)
{
    return "svc=(" + addr(first) + "," + addr(second) +
           ")\n[svc]\nAUTO_RECONNECT=(1)\nEP_SELECTION=(1)\nSWITCH_TIMES=(1)\nSWITCH_INTERVAL=(0)\n";
}

// The peers of one test and a connection handle (env_, con_), released at its end, the
// connection logged out first.
class ServiceTest : public svctest::SvcModule {
  public: // the cases' tables reach the fixture through a reference
    void SetUp() override
    {
        if (crypto_missing())
            GTEST_SKIP() << "libcrypto not loaded: no login";
    }
    void TearDown() override
    {
        release_con();
        peers_.clear();
        svctest::SvcModule::TearDown();
    }
    void release_con() { rvitest::close_env_con(&env_, &con_); }

    std::vector<std::unique_ptr<peertest::Peer>> peers_;
    rhenv env_ = nullptr;
    rhcon con_ = nullptr;
};

} // namespace tranpeer

#endif
