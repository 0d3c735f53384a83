// One range for the client code page, through the public calls against the protocol peer: the
// environment takes the code pages a connection takes (UTF-16 is no narrow code page), a
// connection allocated from it reads the same value and may set it again, and a login from any
// code page either side takes succeeds with the right password, whatever code page the server
// answers with; the password alone is blamed for a wrong password.

#include "crypto/cyt_lib.h"
#include "peer/peer_client.h"
#include "rvi.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace rvi_t_code_page_peer_test { // own names: the test programs are unity builds

namespace {

rpointer num(intptr_t v)
{
    return reinterpret_cast<rpointer>(v);
}

// The code of the handle's first diagnostic record, 0 when it has none.
srint4 first_code(srint2 kind, void* h)
{
    srint4 native = 0;
    urbyte text[512] = {};
    srint2 len = 0;
    return rvi_get_diag_rec(kind, h, 1, &native, text, sizeof text, &len) == RVSQL_SUCCESS ? native : 0;
}

int32_t read_code_page(srint2 kind, void* h)
{
    int32_t v = -1;
    srint4 len = 0;
    const srint2 rc = kind == RVSQL_HANDLE_ENV ? rvi_get_env_attr(h, RVSQL_ATTR_LOCAL_CODE, &v, 4, &len)
                                               : rvi_get_con_attr(h, RVSQL_ATTR_CLIENT_CODE, &v, 4, &len);
    EXPECT_EQ(rc, RVSQL_SUCCESS);
    return v;
}

TEST(CodePagePeer, EnvironmentAndConnectionTakeOneRangeAndEveryOneLogsIn)
{
    if (cyt_lib.handle == nullptr || cyt_lib.load_error != 0)
        GTEST_SKIP() << "libcrypto not loaded: no login";
    // The server's code page by the startup answer's selector: 1 UTF-8, 0 GB18030.
    for (int32_t selector : {1, 0}) {
        rvi::peer::peer_options o = peertest::base_options();
        o.cp_selector = selector;
        peertest::Peer peer(o);
        ASSERT_TRUE(peer.ok());
        const std::string server = "127.0.0.1:" + std::to_string(peer.port());
        for (intptr_t cp = 0; cp <= 13; ++cp) {
            SCOPED_TRACE("server selector " + std::to_string(selector) + ", code page " + std::to_string(cp));
            const bool taken = cp >= RVSQL_CODE_UTF8 && cp <= RVSQL_CODE_ISO_8859_11;
            rhenv env = nullptr;
            ASSERT_EQ(rvi_alloc_env(&env), RVSQL_SUCCESS);
            ASSERT_EQ(rvi_set_env_attr(env, RVSQL_ATTR_LOCAL_CODE, num(RVSQL_CODE_UTF8), 0), RVSQL_SUCCESS);
            const srint2 env_rc = rvi_set_env_attr(env, RVSQL_ATTR_LOCAL_CODE, num(cp), 0);
            EXPECT_EQ(env_rc, taken ? RVSQL_SUCCESS : RVSQL_ERROR);
            EXPECT_EQ(first_code(RVSQL_HANDLE_ENV, env), taken ? 0 : RVI_ERR_PARAMETER_VALUE);
            const int32_t start = taken ? static_cast<int32_t>(cp) : RVSQL_CODE_UTF8;
            EXPECT_EQ(read_code_page(RVSQL_HANDLE_ENV, env), start) << "a refused value leaves the last one";

            rhcon con = nullptr;
            ASSERT_EQ(rvi_alloc_con(env, &con), RVSQL_SUCCESS);
            EXPECT_EQ(read_code_page(RVSQL_HANDLE_DBC, con), start)
                << "the connection starts from the environment";
            EXPECT_EQ(rvi_login(con, server.c_str(), "SYSDBA", "wrong"), RVSQL_ERROR);
            EXPECT_NE(first_code(RVSQL_HANDLE_DBC, con), 0) << "a wrong password is refused";
            EXPECT_EQ(rvi_login(con, server.c_str(), "SYSDBA", "pass word 9"), RVSQL_SUCCESS)
                << "code " << first_code(RVSQL_HANDLE_DBC, con);
            rhstmt st = nullptr;
            ASSERT_EQ(rvi_alloc_stmt(con, &st), RVSQL_SUCCESS);
            // The statement's own code page: the same range, and a refused value leaves it able to run.
            EXPECT_EQ(rvi_set_stmt_attr(st, RVSQL_ATTR_SQL_CODE, num(cp), 0), env_rc);
            ASSERT_EQ(rvi_exec_direct(st, "select 'ok'"), RVSQL_SUCCESS) << first_code(RVSQL_HANDLE_STMT, st);
            ASSERT_EQ(rvi_fetch(st, nullptr), RVSQL_SUCCESS);
            char got[8] = {};
            slength ind = 0;
            EXPECT_EQ(rvi_get_data(st, 1, RVSQL_C_CHAR, got, sizeof got, &ind), RVSQL_SUCCESS);
            EXPECT_STREQ(got, "ok");
            EXPECT_EQ(rvi_free_stmt(st), RVSQL_SUCCESS);
            EXPECT_EQ(rvi_logout(con), RVSQL_SUCCESS);
            EXPECT_EQ(rvi_set_con_attr(con, RVSQL_ATTR_CLIENT_CODE, num(start), 0), RVSQL_SUCCESS)
                << "what it started from it may set again";
            EXPECT_EQ(rvi_set_con_attr(con, RVSQL_ATTR_CLIENT_CODE, num(cp), 0), env_rc) << "the same range";
            EXPECT_EQ(read_code_page(RVSQL_HANDLE_DBC, con), start);
            EXPECT_EQ(rvi_free_con(con), RVSQL_SUCCESS);
            EXPECT_EQ(rvi_free_env(env), RVSQL_SUCCESS);
        }
    }
}

} // namespace

} // namespace rvi_t_code_page_peer_test
