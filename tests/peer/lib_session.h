// A peer on loopback and a connection logged in to it through the library's public calls, for the
// peer tests that check what an application reads from the peer's answers.
#ifndef RVI_TESTS_PEER_LIB_SESSION_H
#define RVI_TESTS_PEER_LIB_SESSION_H

#include "crypto/cyt_lib.h"
#include "rvi.h"

#include "peer_client.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace peertest {

class LibSession : public testing::Test {
  protected:
    void SetUp() override
    {
        if (cyt_lib.handle == nullptr || cyt_lib.load_error != 0)
            GTEST_SKIP() << "libcrypto not loaded: no login";
        peer_ = std::make_unique<Peer>(options());
        ASSERT_TRUE(peer_->ok());
        ASSERT_EQ(rvi_alloc_env(&env_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_con(env_, &con_), RVSQL_SUCCESS);
        std::string server = "127.0.0.1:" + std::to_string(peer_->port());
        ASSERT_EQ(rvi_login(con_, server.c_str(), "SYSDBA", "pass word 9"), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_stmt(con_, &st_), RVSQL_SUCCESS);
    }
    void TearDown() override
    {
        if (con_ != nullptr) {
            EXPECT_EQ(rvi_logout(con_), RVSQL_SUCCESS);
            EXPECT_EQ(rvi_free_con(con_), RVSQL_SUCCESS);
        }
        if (env_ != nullptr) {
            EXPECT_EQ(rvi_free_env(env_), RVSQL_SUCCESS);
        }
    }
    // The settings of the peer the session logs in to.
    virtual rvi::peer::peer_options options() { return base_options(); }
    // The text of the statement's first diagnostic record, with its code in *native.
    std::string diag_text(srint4* native)
    {
        urbyte text[512] = {};
        srint2 len = 0;
        if (rvi_get_diag_rec(RVSQL_HANDLE_STMT, st_, 1, native, text, sizeof text, &len) != RVSQL_SUCCESS)
            return "<no diagnostic>";
        return std::string(reinterpret_cast<char*>(text));
    }

    std::unique_ptr<Peer> peer_;
    rhenv env_ = nullptr;
    rhcon con_ = nullptr;
    rhstmt st_ = nullptr;
};

} // namespace peertest

#endif
