// Logins through a UKEY that keeps a key for the user (a stand-in plug-in found through
// CIPHER_PATH, tests/rvi/ukey_plugin.h) against peers that take such logins, through rvi.h: the
// UKEY session that authenticated the login is still open when the new password rvi_login2 asks
// for is encoded with its key, and it ends after the change; without a change it ends with the
// attempt.  A walk that tries a server it then passes over ends that attempt's session before the
// next one opens its own, and the password changes on the server chosen.

#include "crypto/cyt_lib.h"
#include "peer/peer_client.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi_test_util.h"
#include "support/first_code.h"
#include "ukey_plugin.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace rvi_t_ukey_login_peer_test { // own names: the test programs are unity builds

namespace {

using rvi_test::first_code;

constexpr const char* kOldPwd = "pass word 9";
constexpr const char* kNewPwd = "new pass 7";

class UkeyLogin : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (cyt_lib.handle == nullptr || cyt_lib.load_error != 0)
            GTEST_SKIP() << "libcrypto not loaded: no login";
        dir_ = rvi_test::make_temp_dir("ukey_login");
        PLUG_BUILD_OR_SKIP(ukeytest::spec(), dir_ + "/ukey.so");
        log_ = dir_ + "/calls.log";
        setenv("RVI_UKEY_LOG", log_.c_str(), 1);
        // The library starts with the plug-in before any peer does (a peer holds the cipher
        // module, whose plug-ins load with its first start).
        const std::string global = "CIPHER_PATH=(" + dir_ + "/)\nEP_SELECTION=(1)\n";
        svc_.write(global);
        rvitest::release_all();
        ASSERT_EQ(rvi_init(), 0);
        ASSERT_NE(cyt_find_crypto(ukeytest::kName, CYT_ENGINE_LOGIN_TOKEN), nullptr) << "the plug-in is loaded";
        for (uint16_t mode : {uint16_t{2}, uint16_t{0}}) { // a standby, then a normal server
            rvi::peer::peer_options o = peertest::base_options();
            o.ukey_xor = ukeytest::kUkeyXor;
            o.server_mode = mode;
            peers_.push_back(std::make_unique<peertest::Peer>(o));
            ASSERT_TRUE(peers_.back()->ok());
        }
        // The service "two" lists both, the walk starting at the standby; the file's time
        // changes, so that the next resolution reads its services again.
        svc_.write(global + "two=(" + addr(0) + "," + addr(1) + ")\n");
        const struct timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) + 100, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (svc_.path() + "/zv_svc.conf").c_str(), times, 0), 0);
        ASSERT_TRUE(h_.open());
        ASSERT_EQ(rvi_set_con_attr(h_.con, RVSQL_ATTR_UKEY_NAME, const_cast<char*>(ukeytest::kName), RVSQL_NTS),
                  RVSQL_SUCCESS);
        ASSERT_EQ(rvi_set_con_attr(h_.con, RVSQL_ATTR_UKEY_PIN, const_cast<char*>(ukeytest::kPin), RVSQL_NTS),
                  RVSQL_SUCCESS);
    }
    void TearDown() override
    {
        h_.close();
        peers_.clear();
        unsetenv("RVI_UKEY_LOG");
        // The next test starts from a library without the plug-in.
        svc_.write("");
        rvitest::release_all();
        rvi_init();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string addr(size_t i) const { return "127.0.0.1:" + std::to_string(peers_[i]->port()); }
    // rvi_login2 asking for the new password (none when null).
    srint2 login2(const std::string& server, const char* new_pwd)
    {
        auto opt = std::make_unique<rvi_login2_opt>();
        memset(opt.get(), 0, sizeof *opt);
        opt->auth_kind = 0;
        if (new_pwd != nullptr)
            snprintf(opt->new_pwd, sizeof opt->new_pwd, "%s", new_pwd);
        return rvi_login2(h_.con, server.c_str(), "SYSDBA", kOldPwd, opt.get());
    }
    // A login with a password alone (no UKEY), on a connection of its own.
    srint2 plain_login(size_t peer, const char* pwd)
    {
        rvitest::EnvCon c;
        if (!c.open())
            return -99;
        srint2 rc = rvi_login(c.con, addr(peer).c_str(), "SYSDBA", pwd);
        if (rc >= 0)
            rvi_logout(c.con);
        return rc;
    }
    std::vector<std::string> calls() const { return ukeytest::calls(log_); }
    const rvi_con* con() const { return static_cast<const rvi_con*>(h_.con); }

    std::string dir_, log_;
    rvitest::SvcDir svc_;
    std::vector<std::unique_ptr<peertest::Peer>> peers_;
    rvitest::EnvCon h_;
};

TEST_F(UkeyLogin, AChangeAtLoginIsMadeWithTheKeyThatAuthenticatedIt)
{
    ASSERT_EQ(login2(addr(1), kNewPwd), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_DBC, h_.con);
    const std::vector<std::string> want = {"login", "gen_key", "sign",        "unwrap",
                                           "update", "unwrap", "destroy_key", "logout"};
    EXPECT_EQ(calls(), want) << "the session is open for the change and ends after it";
    EXPECT_EQ(con()->ukey_key, 0);
    EXPECT_EQ(con()->ukey_session, 0);
    rhstmt st = nullptr;
    EXPECT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, h_.con, &st), RVSQL_SUCCESS) << "the session works";
    EXPECT_EQ(rvi_logout(h_.con), RVSQL_SUCCESS);

    EXPECT_EQ(plain_login(1, kNewPwd), RVSQL_SUCCESS) << "the server took the new password";
    EXPECT_EQ(plain_login(1, kOldPwd), RVSQL_ERROR);
}

TEST_F(UkeyLogin, WithoutAChangeTheUkeySessionEndsWithTheAttempt)
{
    ASSERT_EQ(login2(addr(1), nullptr), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_DBC, h_.con);
    const std::vector<std::string> want = {"login", "gen_key", "sign", "unwrap", "destroy_key", "logout"};
    EXPECT_EQ(calls(), want);
    EXPECT_EQ(con()->ukey_session, 0);
    EXPECT_EQ(rvi_logout(h_.con), RVSQL_SUCCESS);
    EXPECT_EQ(plain_login(1, kOldPwd), RVSQL_SUCCESS) << "the password is unchanged";
}

// A change the UKEY refuses fails the login with the record that says so, and the session that
// was kept for it ends all the same.
TEST_F(UkeyLogin, AChangeTheUkeyRefusesFailsTheLoginAndEndsTheSession)
{
    EXPECT_EQ(login2(addr(1), "refuse"), RVSQL_ERROR);
    EXPECT_EQ(first_code(RVSQL_HANDLE_DBC, h_.con), RVI_WARN_CHANGE_PASSWORD_FAILURE);
    const std::vector<std::string> want = {"login",          "gen_key",     "sign",  "unwrap",
                                           "update refused", "destroy_key", "logout"};
    EXPECT_EQ(calls(), want);
    EXPECT_EQ(con()->ukey_key, 0);
    EXPECT_EQ(con()->logged_in, 0);
    EXPECT_EQ(plain_login(1, kOldPwd), RVSQL_SUCCESS) << "the password is unchanged";
}

// The walk logs in to the standby first (a rating it may pass over), then to the normal server,
// which it takes: the first attempt's session ends as the second begins, and the change is
// made once, on the server taken, with the second session's key.
TEST_F(UkeyLogin, AWalkEndsTheSessionOfTheServerItPassesOver)
{
    ASSERT_EQ(login2("two", kNewPwd), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_DBC, h_.con);
    EXPECT_EQ(con()->svr->key.port_no, peers_[1]->port()) << "the normal server is taken";
    const std::vector<std::string> want = {"login",  "gen_key", "sign",   "unwrap",      "destroy_key",
                                           "logout", "login",   "gen_key", "sign",       "unwrap",
                                           "update", "unwrap",  "destroy_key", "logout"};
    EXPECT_EQ(calls(), want);
    EXPECT_EQ(rvi_logout(h_.con), RVSQL_SUCCESS);
    EXPECT_EQ(plain_login(1, kNewPwd), RVSQL_SUCCESS);
    EXPECT_GE(plain_login(0, kOldPwd), 0) << "the server passed over (a standby) keeps the old password";
}

} // namespace

} // namespace rvi_t_ukey_login_peer_test
