// A protocol peer on loopback and a connection logged in to it through the public calls, for
// the tests of prepare, execute, direct execution and cancel: the peer's command log tells what
// the library sent, a connection of the peer tests' own client reads tables back, and the rows
// of a query's first answer are caught where the cursor would take them.
#ifndef RVI_TESTS_STMT_EXEC_FIXTURE_H
#define RVI_TESTS_STMT_EXEC_FIXTURE_H

#include "crypto/cyt_lib.h"
#include "os/rwlock.h"
#include "peer/peer_client.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_module.h"
#include "stmt/rs_cache.h"
#include "stmt/rvi_resp_rs.h"
#include "stmt/stmt.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace exectest {

using peertest::Bytes;

// The row records the last query's answer handed over, as the cursor would get them.
struct Caught {
    std::mutex mu;
    int64_t rows = 0;
    Bytes data;
};
inline Caught& caught()
{
    static Caught c;
    return c;
}
inline int32_t catch_rows(rvi_stmt*, int64_t, int64_t rows, const uint8_t* data, uint32_t len)
{
    Caught& c = caught();
    std::lock_guard<std::mutex> g(c.mu);
    c.rows = rows;
    c.data.assign(data, data + len);
    return 0;
}

// Turns the result-set cache of every connection on or off (refresh_freq: seconds between the
// checks of a cached result's tables, 0 never).
inline void set_global_rs_cache(int32_t enable, int32_t refresh_freq)
{
    os_rwlock* l = rvi_mdl_get_svc_rw_lock();
    os_rwlock_x_lock(l);
    rvi_mdl_set_enable_rs_cache(nullptr, enable, -1, refresh_freq, 1);
    os_rwlock_x_unlock(l);
}

// 1, 2, ..., n: the ids of the first n rows of the peer tests' numbered tables.
inline std::vector<int32_t> one_to(int32_t n)
{
    std::vector<int32_t> v;
    for (int32_t i = 1; i <= n; ++i)
        v.push_back(i);
    return v;
}

class ExecPeer : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (cyt_lib.handle == nullptr || cyt_lib.load_error != 0)
            GTEST_SKIP() << "libcrypto not loaded: no login";
        opts_ = options();
        peer_ = std::make_unique<peertest::Peer>(opts_);
        ASSERT_TRUE(peer_->ok());
        rvi::resp_rs_detail::set_row_filler(catch_rows);
        ASSERT_EQ(rvi_alloc_env(&env_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_con(env_, &con_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_login(con_, server().c_str(), "SYSDBA", "pass word 9"), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_stmt(con_, &s_), RVSQL_SUCCESS);
        conn_no_ = last_conn();
    }
    void TearDown() override
    {
        rvi::resp_rs_detail::set_row_filler(nullptr);
        if (con_ != nullptr) {
            if (static_cast<rvi_con*>(con_)->logged_in != 0) {
                EXPECT_EQ(rvi_logout(con_), RVSQL_SUCCESS);
            }
            EXPECT_EQ(rvi_free_con(con_), RVSQL_SUCCESS);
        }
        if (env_ != nullptr) {
            EXPECT_EQ(rvi_free_env(env_), RVSQL_SUCCESS);
        }
    }
    virtual rvi::peer::peer_options options() { return peertest::base_options(); }

    std::string server() const { return "127.0.0.1:" + std::to_string(peer_->port()); }
    uint64_t last_conn()
    {
        std::vector<rvi::peer::peer_cmd_rec> log = rvi::peer::peer_get_commands(peer_->srv());
        return log.empty() ? 0 : log.back().conn;
    }
    void clear_log() { rvi::peer::peer_clear_commands(peer_->srv()); }
    // Commands of connection conn (0: every connection) since the log was cleared.
    std::vector<uint16_t> cmds(uint64_t conn)
    {
        std::vector<uint16_t> out;
        for (const rvi::peer::peer_cmd_rec& r : rvi::peer::peer_get_commands(peer_->srv()))
            if (conn == 0 || r.conn == conn)
                out.push_back(r.cmd);
        return out;
    }
    std::vector<uint16_t> my_cmds() { return cmds(conn_no_); }
    static int32_t code(rhstmt s, int32_t n = 1)
    {
        auto* st = static_cast<rvi_stmt*>(s);
        rvi_diag_rec* r = rvi_get_diag_nth_rec(&st->diag, n);
        return r == nullptr || st->diag.count < n ? 0 : r->code;
    }
    static rvi_stmt* rec(rhstmt s) { return static_cast<rvi_stmt*>(s); }
    // The first value of a one-column query run on a connection of the peer tests' own client.
    std::string peer_value(const std::string& sql)
    {
        peertest::Client c;
        if (!c.open(peer_->port()))
            return "<no login>";
        Bytes a = c.exec(c.alloc_stmt(), sql);
        if (a.size() < 64 || peertest::rc_of(a) != 0 || peertest::g16(a, 22) != 1)
            return "<no result>";
        size_t off = 64 + peertest::g32(a, 39);
        off += peertest::desc_len(a, off);
        std::vector<peertest::Row> rows = peertest::read_rows(a, off, a.size(), 1, opts_.level);
        return rows.empty() || rows[0].vals.empty() ? "<no row>" : rows[0].vals[0].text;
    }

    rvi::peer::peer_options opts_; // what the peer was started with
    std::unique_ptr<peertest::Peer> peer_;
    rhenv env_ = nullptr;
    rhcon con_ = nullptr;
    rhstmt s_ = nullptr;
    uint64_t conn_no_ = 0;
};

} // namespace exectest

#endif
