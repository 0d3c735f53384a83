// Text under a UTF-8 locale that the code-page table does not list reaches the server as the
// same UTF-8 bytes: the library takes its code page at start-up from the first of LC_ALL,
// LC_CTYPE and LANG that is set, and LANG=C.UTF-8 (the default in containers) or de_DE.UTF-8,
// a locale that names no code set (C) or none at all used to be taken for GB18030, so every
// non-ASCII character was converted as if it were GB18030 and stored garbled; so was a UTF-8
// LC_ALL or LC_CTYPE beside another LANG, which was read alone.  The variables are read only as
// text by the library (it never calls setlocale), so the tests do not need the locales
// installed.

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

// The locale variables of one case (null: unset) and the case's name.
struct Vars {
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    const char* name;
};

const char* const kNames[] = {"LC_ALL", "LC_CTYPE", "LANG"};

// The library started again under the case's variables, and as loading left it afterwards.
class LocalePeer : public exectest::ExecPeer, public ::testing::WithParamInterface<Vars> {
  protected:
    void SetUp() override
    {
        const Vars& v = GetParam();
        const char* want[] = {v.lc_all, v.lc_ctype, v.lang};
        for (int i = 0; i < 3; ++i) {
            const char* old = getenv(kNames[i]);
            had_[i] = old != nullptr;
            if (had_[i])
                old_[i] = old;
            if (want[i] != nullptr)
                setenv(kNames[i], want[i], 1);
            else
                unsetenv(kNames[i]);
        }
        restart();
        EXPECT_EQ(rvi_mdl_get_local_coding(), PG_UTF8) << "the start-up read " << v.name;
        ExecPeer::SetUp();
    }
    void TearDown() override
    {
        ExecPeer::TearDown();
        for (int i = 0; i < 3; ++i) {
            if (had_[i])
                setenv(kNames[i], old_[i].c_str(), 1);
            else
                unsetenv(kNames[i]);
        }
        restart();
    }
    static void restart()
    {
        while (rvi_mdl_get_initialized() != 0)
            rvi_deinit();
        ASSERT_EQ(rvi_init(), 0);
    }

    bool had_[3] = {};
    std::string old_[3];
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

INSTANTIATE_TEST_SUITE_P(Utf8Locales, LocalePeer,
                         ::testing::Values(Vars{nullptr, nullptr, "C.UTF-8", "LANG_C_UTF8"},
                                           Vars{nullptr, nullptr, "de_DE.UTF-8", "LANG_de_DE_UTF8"},
                                           Vars{nullptr, nullptr, "C", "LANG_C"},
                                           Vars{nullptr, nullptr, nullptr, "no_locale"},
                                           Vars{"C.UTF-8", nullptr, "zh_CN.GBK", "LC_ALL_over_LANG"},
                                           Vars{nullptr, "en_US.UTF-8", "zh_CN.GBK", "LC_CTYPE_over_LANG"},
                                           Vars{"", "C.UTF-8", "zh_CN.GBK", "empty_LC_ALL"}),
                         [](const ::testing::TestParamInfo<Vars>& p) { return std::string(p.param.name); });

} // namespace

} // namespace rvi_t_locale_peer_test
