// A connection set to the local IPC transport (RVSQL_ATTR_PROTOCOL_TYPE 2) through rvi.h, for the
// tests against the stand-in listener of tests/comm/ipc_listener.h serving as the protocol peer
// (tests/comm/ipc_peer_serve.h): logged out and released afterwards.
#ifndef RVI_TESTS_RVI_IPC_CON_H
#define RVI_TESTS_RVI_IPC_CON_H

#include "comm/ipc_peer_serve.h"
#include "crypto/cyt_lib.h"
#include "rvi.h"
#include "support/first_code.h"

#include <gtest/gtest.h>

#include <stdint.h>

#include <cctype>
#include <string>

namespace ipctest {

class IpcCon : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (cyt_lib.handle == nullptr || cyt_lib.load_error != 0)
            GTEST_SKIP() << "libcrypto not loaded: no key exchange";
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_ENV, nullptr, &env_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, env_, &con_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_PROTOCOL_TYPE, reinterpret_cast<rpointer>(2), 0),
                  RVSQL_SUCCESS);
    }
    void TearDown() override
    {
        if (con_ != nullptr) {
            rvi_logout(con_);
            EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_DBC, con_), RVSQL_SUCCESS);
        }
        if (env_ != nullptr)
            EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_ENV, env_), RVSQL_SUCCESS);
    }
    void login_timeout(int s)
    {
        ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_LOGIN_TIMEOUT,
                                   reinterpret_cast<rpointer>(static_cast<intptr_t>(s)), 0),
                  RVSQL_SUCCESS);
    }
    // The host text names no socket: the keys come from ZV_HOME.
    srint2 login(const char* password = kPassword) { return rvi_login(con_, "127.0.0.1", kUser, password); }
    std::string con_text() { return rvi_test::first_text(RVSQL_HANDLE_DBC, con_); }
    rhenv env_ = nullptr;
    rhcon con_ = nullptr;
};

// A test name of the letters and digits of a text.
inline std::string name_of(const char* text)
{
    std::string n;
    for (const char* c = text; *c != '\0'; ++c)
        if (isalnum(static_cast<unsigned char>(*c)))
            n += *c;
    return n;
}

} // namespace ipctest

#define START_LISTENER(var, ...)                                                                             \
    ipctest::Listener var(__VA_ARGS__);                                                                      \
    if (!var.ok())                                                                                           \
    GTEST_SKIP() << "System V IPC unavailable: " << var.why()

#endif
