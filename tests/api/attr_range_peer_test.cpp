// Attribute values out of range, through the public calls on a logged-in connection: a value the
// field cannot hold as given is stored as its limit with RVSQL_SUCCESS_WITH_INFO (70007) or
// refused with a record, and what reads back is what was stored; never a value cut or changed
// without a word.

#include "login_fixture.h"
#include "support/first_code.h"

#include <gtest/gtest.h>

#include <stdint.h>

#include <string>

namespace rvi_t_attr_range_peer_test { // own names: the test programs are unity builds

namespace {

using rvi_test::first_code;

rpointer num(int64_t v)
{
    return reinterpret_cast<rpointer>(static_cast<intptr_t>(v));
}

constexpr int64_t kMax32 = INT32_MAX;
constexpr int64_t kTwo31 = int64_t{1} << 31;
constexpr int64_t kTwo32 = int64_t{1} << 32;

class AttrRange : public apitest::LoggedIn {
  protected:
    // Reads a number of the given width back (as the getter writes it: only those bytes).
    int64_t read_con(srint4 id)
    {
        int64_t v = 0;
        srint4 len = 0;
        EXPECT_EQ(rvi_get_con_attr(con_, id, &v, 8, &len), RVSQL_SUCCESS) << id;
        return len == 4 ? static_cast<int32_t>(v) : v;
    }
    int64_t read_stmt(srint4 id)
    {
        int64_t v = 0;
        srint4 len = 0;
        EXPECT_EQ(rvi_get_stmt_attr(st_, id, &v, 8, &len), RVSQL_SUCCESS) << id;
        return len == 4 ? static_cast<int32_t>(v) : v;
    }
};

struct Row {
    srint4 id;
    int64_t value;
    srint2 rc;
    int32_t code; // the record's code, 0 for none
    int64_t back; // what reads back afterwards
    const char* why;
};

// Connection attributes settable at any time, on the session.
TEST_F(AttrRange, ConnectionNumbers)
{
    const Row rows[] = {
        {RVSQL_ATTR_LOGIN_TIMEOUT, 15, 0, 0, 15, "a time-out in range"},
        {RVSQL_ATTR_LOGIN_TIMEOUT, kMax32, 0, 0, kMax32, "2^31 - 1 fits"},
        {RVSQL_ATTR_LOGIN_TIMEOUT, kTwo31, 1, RVI_WARN_OPTION_VALUE_CHANGED, kMax32, "2^31 would read back negative"},
        {RVSQL_ATTR_LOGIN_TIMEOUT, kTwo32 + 1, 1, RVI_WARN_OPTION_VALUE_CHANGED, kMax32, "2^32 + 1 would read back 1"},
        {RVSQL_ATTR_LOGIN_TIMEOUT, -1, 1, RVI_WARN_OPTION_VALUE_CHANGED, kMax32, "a count passed unsigned"},
        {RVSQL_ATTR_LOGIN_TIMEOUT, 0, 0, 0, 0, "0"},
        {RVSQL_ATTR_CONNECTION_TIMEOUT, 9, 0, 0, 9, "a time-out in range"},
        {RVSQL_ATTR_CONNECTION_TIMEOUT, kTwo31, 1, RVI_WARN_OPTION_VALUE_CHANGED, kMax32, "2^31"},
        {RVSQL_ATTR_CONNECTION_TIMEOUT, kTwo32 + 1, 1, RVI_WARN_OPTION_VALUE_CHANGED, kMax32, "2^32 + 1"},
        {RVSQL_ATTR_CONNECTION_TIMEOUT, INT64_MIN, 1, RVI_WARN_OPTION_VALUE_CHANGED, kMax32, "the most negative"},
        {RVSQL_ATTR_QUERY_TIMEOUT, kTwo32 + 1, 1, RVI_WARN_OPTION_VALUE_CHANGED, kMax32, "as it always did"},
        {RVSQL_ATTR_MAX_ROWS, 500, 0, 0, 500, "a limit"},
        {RVSQL_ATTR_MAX_ROWS, -1, 1, RVI_WARN_OPTION_VALUE_CHANGED, 0, "past 2^63 - 1 rows: no limit, said"},
        {RVSQL_ATTR_MAX_ROWS, INT64_MIN, 1, RVI_WARN_OPTION_VALUE_CHANGED, 0, "the most negative"},
        {RVSQL_ATTR_MAX_ROWS, 0, 0, 0, 0, "no limit asked for"},
        {RVSQL_ATTR_MAX_ROWS, INT64_MAX, 0, 0, 0, "the largest count is no limit already"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.id) + ": " + r.why);
        EXPECT_EQ(rvi_set_con_attr(con_, r.id, num(r.value), 0), r.rc);
        EXPECT_EQ(first_code(RVSQL_HANDLE_DBC, con_), r.code);
        EXPECT_EQ(read_con(r.id), r.back);
    }
}

// The switches settable before login: a fresh connection of the same environment.
TEST_F(AttrRange, SwitchesBeforeLogin)
{
    rhcon c = nullptr;
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_DBC, env_, &c), RVSQL_SUCCESS);
    const bool compressor = rvi_set_con_attr(c, RVSQL_ATTR_COMPRESS_MSG, num(1), 0) == RVSQL_SUCCESS;
    const Row rows[] = {
        {RVSQL_ATTR_STMT_POOL, 1, 0, 0, 1, "on"},
        {RVSQL_ATTR_STMT_POOL, 2, 1, RVI_WARN_OPTION_VALUE_CHANGED, 0, "2 is off, said"},
        {RVSQL_ATTR_STMT_POOL, 1, 0, 0, 1, "on again"},
        {RVSQL_ATTR_STMT_POOL, -1, 1, RVI_WARN_OPTION_VALUE_CHANGED, 0, "-1 is off, said"},
        {RVSQL_ATTR_STMT_POOL, 0, 0, 0, 0, "off"},
        {RVSQL_ATTR_COMPRESS_MSG, 1, 0, 0, 1, "compression on"},
        {RVSQL_ATTR_COMPRESS_MSG, 5, 1, RVI_WARN_OPTION_VALUE_CHANGED, 0, "5 is off, said"},
        {RVSQL_ATTR_COMPRESS_MSG, 1, 0, 0, 1, "on again"},
        {RVSQL_ATTR_COMPRESS_MSG, kTwo32 + 1, 1, RVI_WARN_OPTION_VALUE_CHANGED, 0, "2^32 + 1 is not 1"},
        {RVSQL_ATTR_COMPRESS_MSG, 0, 0, 0, 0, "off"},
    };
    for (const Row& r : rows) {
        if (r.id == RVSQL_ATTR_COMPRESS_MSG && !compressor)
            continue; // refused whatever the value without zlib or snappy
        SCOPED_TRACE(std::to_string(r.id) + ": " + r.why);
        EXPECT_EQ(rvi_set_con_attr(c, r.id, num(r.value), 0), r.rc);
        EXPECT_EQ(first_code(RVSQL_HANDLE_DBC, c), r.code);
        int32_t v = -1;
        EXPECT_EQ(rvi_get_con_attr(c, r.id, &v, 4, nullptr), RVSQL_SUCCESS);
        EXPECT_EQ(v, r.back);
    }
    // A connection timed out at the maximum logs in: the value sent is the one stored.
    EXPECT_EQ(rvi_set_con_attr(c, RVSQL_ATTR_CONNECTION_TIMEOUT, num(kTwo32 + 1), 0), RVSQL_SUCCESS_WITH_INFO);
    const std::string server = server_text();
    EXPECT_EQ(rvi_login(c, server.c_str(), user(), password()), RVSQL_SUCCESS);
    int32_t t = 0;
    EXPECT_EQ(rvi_get_con_attr(c, RVSQL_ATTR_CONNECTION_TIMEOUT, &t, 4, nullptr), RVSQL_SUCCESS);
    EXPECT_EQ(t, kMax32);
    rvi_logout(c);
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_DBC, c), RVSQL_SUCCESS);
}

TEST_F(AttrRange, StatementNumbers)
{
    const Row rows[] = {
        {RVSQL_ATTR_MAX_ROWS, 7, 0, 0, 7, "a limit"},
        {RVSQL_ATTR_MAX_ROWS, -5, 1, RVI_WARN_OPTION_VALUE_CHANGED, 0, "negative: no limit, said"},
        {RVSQL_ATTR_MAX_ROWS, 0, 0, 0, 0, "no limit asked for"},
        {RVSQL_ATTR_QUERY_TIMEOUT, kTwo32 + 1, 1, RVI_WARN_OPTION_VALUE_CHANGED, kMax32, "the maximum"},
        {RVSQL_ATTR_EXEC_WORD, 77, 0, 0, 77, "a word"},
        {RVSQL_ATTR_EXEC_WORD, -1, 0, 0, -1, "a signed 32-bit word"},
        {RVSQL_ATTR_EXEC_WORD, 0xFFFFFFFFll, 0, 0, 0xFFFFFFFFll, "an unsigned 32-bit word"},
        {RVSQL_ATTR_EXEC_WORD, kTwo32 + 1, -1, RVI_ERR_PARAMETER_VALUE, 0xFFFFFFFFll, "would go out as 1"},
        {RVSQL_ATTR_EXEC_WORD, INT32_MIN - int64_t{1}, -1, RVI_ERR_PARAMETER_VALUE, 0xFFFFFFFFll, "below -2^31"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.id) + ": " + r.why);
        EXPECT_EQ(rvi_set_stmt_attr(st_, r.id, num(r.value), 0), r.rc);
        EXPECT_EQ(first_code(RVSQL_HANDLE_STMT, st_), r.code);
        EXPECT_EQ(read_stmt(r.id), r.back);
    }
    // The statement still works with the word it kept.
    EXPECT_EQ(rvi_exec_direct(st_, "SELECT 1"), RVSQL_SUCCESS);
}

TEST_F(AttrRange, EnvironmentVendorValue)
{
    const Row rows[] = {
        {RVSQL_ATTR_VENDOR, 7, 0, 0, 0, "a value"},
        {RVSQL_ATTR_VENDOR, INT32_MIN, 0, 0, 0, "the most negative 32-bit value"},
        {RVSQL_ATTR_VENDOR, kTwo32 + 7, -1, RVI_ERR_PARAMETER_VALUE, 0, "would be kept as 7"},
        {RVSQL_ATTR_VENDOR, kTwo31, -1, RVI_ERR_PARAMETER_VALUE, 0, "would be kept negative"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(rvi_set_env_attr(env_, r.id, num(r.value), 0), r.rc);
        EXPECT_EQ(first_code(RVSQL_HANDLE_ENV, env_), r.code);
    }
}

} // namespace

} // namespace rvi_t_attr_range_peer_test
