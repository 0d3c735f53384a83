// The ROWID layout of an old server (protocol level 8): after the walk the login asks the
// server's cluster parameters with a statement of its own and sets the connection's layout
// from them; a server that cannot answer leaves the defaults and the login still succeeds.

#include "login_walk_util.h"
#include "rvi_test_util.h"
#include "util/version.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdlib.h>
#include <string>
#include <unistd.h>

namespace rvi_t_login_rowid_test { // own names: the test programs are unity builds

namespace {

using namespace logintest;

// A SQLite file in a directory of its own, removed with it.
class DbFile {
  public:
    DbFile()
    {
        char tmpl[] = "/tmp/rvi_rowid_dbXXXXXX";
        if (mkdtemp(tmpl) != nullptr)
            dir_ = tmpl;
    }
    ~DbFile()
    {
        unlink(path().c_str());
        if (!dir_.empty())
            rmdir(dir_.c_str());
    }
    std::string path() const { return dir_ + "/cluster.db"; }
    bool run(const char* sql) const
    {
        sqlite3* db = nullptr;
        bool ok = sqlite3_open(path().c_str(), &db) == SQLITE_OK &&
                  sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return ok;
    }

  private:
    std::string dir_;
};

class RowidLayout : public testing::Test {
  protected:
    void SetUp() override
    {
        if (!have_crypto())
            GTEST_SKIP() << "libcrypto not loaded: no login";
        ASSERT_TRUE(h_.open());
    }
    void TearDown() override
    {
        h_.close();
    }
    const rvi_rowid_layout& layout() const { return static_cast<rvi_con*>(h_.con)->rowid_layout; }

    rvitest::EnvCon h_;
};

TEST_F(RowidLayout, TakenFromTheClusterParametersOfALevelEightServer)
{
    DbFile db;
    ASSERT_TRUE(db.run("CREATE TABLE \"V$ZV_INI\"(PARA_NAME VARCHAR(128) COLLATE NOCASE, PARA_VALUE INTEGER);"
                       "INSERT INTO \"V$ZV_INI\" VALUES ('mpp_ini', 1), ('MAX_EP_SITES', 16), "
                       "('QPC_MODE', 0), ('OTHER', 7);"));
    rvi::peer::peer_options o = peertest::base_options();
    o.level = 8;
    o.db = db.path();
    peertest::Peer peer(o);
    ASSERT_TRUE(peer.ok());
    ASSERT_EQ(rvi_login(h_.con, addr(peer.port()).c_str(), "SYSDBA", "pass word 9"), RVSQL_SUCCESS);
    // The server hands the name back in its own case ("mpp_ini"): names are matched without regard
    // to case; the row the query does not ask for never came.
    EXPECT_EQ(layout().max_epno, utl_rowid_get_max_hpno_org(16, 1, 0));
    EXPECT_EQ(layout().node_bits, utl_rowid_get_n_bits_for_epno_org(16, 1, 0));
    EXPECT_EQ(layout().row_bits, utl_rowid_get_n_bits_for_real_org(16, 1, 0));
    EXPECT_NE(layout().node_bits, 0) << "sixteen nodes need node bits";

    // The statement was the library's own: allocated, run, fetched and freed on the server.
    bool freed = false, ran = false;
    for (const rvi::peer::peer_cmd_rec& r : rvi::peer::peer_get_commands(peer.srv())) {
        ran = ran || r.cmd == CMD_PREPARE;
        freed = freed || r.cmd == CMD_STMT_FREE;
    }
    EXPECT_TRUE(ran);
    EXPECT_TRUE(freed);
}

TEST_F(RowidLayout, DefaultsWhenTheServerCannotAnswer)
{
    rvi::peer::peer_options o = peertest::base_options();
    o.level = 8;
    peertest::Peer peer(o); // no such view: the query fails on the server
    ASSERT_TRUE(peer.ok());
    ASSERT_EQ(rvi_login(h_.con, addr(peer.port()).c_str(), "SYSDBA", "pass word 9"), RVSQL_SUCCESS)
        << "the failed query leaves no record behind";
    EXPECT_EQ(layout().max_epno, utl_rowid_get_max_hpno_org(1024, 0, 0));
    EXPECT_EQ(layout().node_bits, utl_rowid_get_n_bits_for_epno_org(1024, 0, 0));
    EXPECT_EQ(layout().row_bits, utl_rowid_get_n_bits_for_real_org(1024, 0, 0));
}

} // namespace

}  // namespace rvi_t_login_rowid_test
