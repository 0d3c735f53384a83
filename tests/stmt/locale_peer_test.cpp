// Text under a UTF-8 locale that the code-page table does not list reaches the server as the
// same UTF-8 bytes: the library takes its code page from LANG at start-up, and LANG=C.UTF-8
// (the default in containers) or de_DE.UTF-8 used to be taken for GB18030, so every non-ASCII
// character was converted as if it were GB18030 and stored garbled.  LANG is read only as text
// by the library (it never calls setlocale), so the tests do not need the locales installed.

#include "exec_fixture.h"

#include "rvi/rvi_init.h"
#include "rvi/rvi_module.h"
#include "text/charset.h"

#include <stdlib.h>
#include <string.h>

#include <string>

namespace rvi_t_locale_peer_test { // own names: the test programs are unity builds

namespace {

// 'Grüße 你好' in UTF-8, and the same bytes as SQLite's hex() prints them.
const char kText[] = "Gr\xc3\xbc\xc3\x9f"
                     "e \xe4\xbd\xa0\xe5\xa5\xbd";
const char kHex[] = "4772C3BCC39F6520E4BDA0E5A5BD";

// The library started again under a LANG value, and as loading left it afterwards.
class LocalePeer : public exectest::ExecPeer, public ::testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override
    {
        const char* old = getenv("LANG");
        had_lang_ = old != nullptr;
        if (had_lang_)
            old_lang_ = old;
        setenv("LANG", GetParam(), 1);
        restart();
        EXPECT_EQ(rvi_mdl_get_local_coding(), PG_UTF8) << "the start-up read LANG=" << GetParam();
        ExecPeer::SetUp();
    }
    void TearDown() override
    {
        ExecPeer::TearDown();
        if (had_lang_)
            setenv("LANG", old_lang_.c_str(), 1);
        else
            unsetenv("LANG");
        restart();
    }
    static void restart()
    {
        while (rvi_mdl_get_initialized() != 0)
            rvi_deinit();
        ASSERT_EQ(rvi_init(), 0);
    }

    bool had_lang_ = false;
    std::string old_lang_;
};

TEST_P(LocalePeer, TextOfTheStatementAndOfABoundParameterIsStoredAsTheSameUtf8Bytes)
{
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE g(id INTEGER, v VARCHAR(40))"), RVSQL_SUCCESS) << code(s_);
    // In the SQL text itself.
    std::string sql = std::string("INSERT INTO g VALUES (1, '") + kText + "')";
    ASSERT_EQ(rvi_exec_direct(s_, sql.c_str()), RVSQL_SUCCESS) << code(s_);
    // Through a bound character parameter.
    char text[41] = {};
    strcpy(text, kText);
    int64_t ind = RVSQL_NTS;
    ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_VARCHAR, 40, 0, text, sizeof text, &ind),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_direct(s_, "INSERT INTO g VALUES (2, ?)"), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rvi_unbind_params(s_), RVSQL_SUCCESS);

    EXPECT_EQ(peer_value("SELECT hex(v) FROM g WHERE id = 1"), kHex) << "SQL text";
    EXPECT_EQ(peer_value("SELECT hex(v) FROM g WHERE id = 2"), kHex) << "bound parameter";
    EXPECT_EQ(peer_value("SELECT length(v) FROM g WHERE id = 2"), "8") << "eight characters";

    // And back into a character buffer unchanged, through the cursor.
    rvi::resp_rs_detail::set_row_filler(nullptr);
    ASSERT_EQ(rvi_exec_direct(s_, "SELECT v FROM g ORDER BY id"), RVSQL_SUCCESS) << code(s_);
    for (int row = 1; row <= 2; ++row) {
        ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS) << row;
        char out[64] = {};
        int64_t out_ind = 0;
        ASSERT_EQ(rvi_get_data(s_, 1, RVSQL_C_CHAR, out, sizeof out, &out_ind), RVSQL_SUCCESS) << row;
        EXPECT_EQ(std::string(out), kText) << row;
        EXPECT_EQ(out_ind, (int64_t)strlen(kText)) << row;
    }
}

INSTANTIATE_TEST_SUITE_P(Utf8Locales, LocalePeer, ::testing::Values("C.UTF-8", "de_DE.UTF-8"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                             return p.index == 0 ? std::string("C_UTF8") : std::string("de_DE_UTF8");
                         });

} // namespace

} // namespace rvi_t_locale_peer_test
