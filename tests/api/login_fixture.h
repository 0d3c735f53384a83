// A logged-in connection to the protocol peer on loopback with one statement, made and
// released through the public calls; skipped when libcrypto (needed by the login) is absent.
#ifndef RVI_TESTS_API_LOGIN_FIXTURE_H
#define RVI_TESTS_API_LOGIN_FIXTURE_H

#include "crypto/cyt_lib.h"
#include "peer/peer_client.h"
#include "rvi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace apitest {

// Frees the statement and logs the connection out and frees it, each where there is one; the
// environment is the caller's.
inline void close_session(rhstmt st, rhcon con)
{
    if (st != nullptr)
        rvi_free_handle(RVSQL_HANDLE_STMT, st);
    if (con != nullptr) {
        rvi_logout(con);
        rvi_free_handle(RVSQL_HANDLE_DBC, con);
    }
}

class LoggedIn : public ::testing::Test {
  public:
    void SetUp() override
    {
        if (cyt_lib.handle == nullptr || cyt_lib.load_error != 0)
            GTEST_SKIP() << "libcrypto not loaded: no login";
        peer_ = std::make_unique<peertest::Peer>(options());
        ASSERT_TRUE(peer_->ok());
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_ENV, nullptr, &env_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, env_, &con_), RVSQL_SUCCESS);
        before_login();
        if (HasFatalFailure())
            return;
        const std::string server = server_text();
        ASSERT_EQ(rvi_login(con_, server.c_str(), user(), password()), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &st_), RVSQL_SUCCESS);
    }
    void TearDown() override
    {
        close_session(st_, con_);
        if (env_ != nullptr)
            rvi_free_handle(RVSQL_HANDLE_ENV, env_);
    }

    // The connection attributes a test sets before the login (RVSQL_ATTR_STMT_POOL, ...).
    virtual void before_login() {}
    // The peer's settings, the server text logged in to (its TCP port by default) and the
    // credentials.
    virtual rvi::peer::peer_options options() { return peertest::base_options(); }
    virtual std::string server_text() { return "127.0.0.1:" + std::to_string(peer_->port()); }
    virtual const char* user() const { return "SYSDBA"; }
    virtual const char* password() const { return "pass word 9"; }

    std::unique_ptr<peertest::Peer> peer_;
    rhenv env_ = nullptr;
    rhcon con_ = nullptr;
    rhstmt st_ = nullptr;
};

// The answers of many threads that were not what a call should answer: how many, and the
// first of them in words.
struct Odd {
    std::atomic<int> count{0};
    std::mutex mu;
    std::string first;
    void note(const std::string& what)
    {
        if (count.fetch_add(1) == 0) {
            std::lock_guard<std::mutex> g(mu);
            first = what;
        }
    }
};

} // namespace apitest

#endif
