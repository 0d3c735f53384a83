// The command table (codes, names, which ones the trace names) and the header-only requests,
// byte by byte.

#include "rvi/rvi_cmd.h"
#include "rvi/rvi_req_login.h"
#include "rvi/rvi_trace.h"

#include "login_util.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace rvi_t_cmd_test { // own names: the test programs are unity builds

namespace {

using logintest::Bytes;
using logintest::hex;

TEST(CmdTable, NamesAndTraceNames)
{
    struct Row {
        uint16_t code;
        const char* name;  // null: unknown to the library
        const char* trace; // what rvi_trc_get_cmd prints
        const char* why;
    } rows[] = {
        {1, "CMD_LOGIN", "CMD_LOGIN", "first row"},
        {8, "CMD_COMMIT", "CMD_COMMIT", "also ends a fast-loader session"},
        {11, "CMD_CANCLE", "CMD_CANCLE", "trace name only, spelled as the trace prints it"},
        {133, "CMD_GET_SUBSCRIBE_SINGLELY", "CMD_GET_SUBSCRIBE_SINGLELY", "last row below the startup"},
        {200, "CMD_STARTUP", "CMD_STARTUP", "the startup closes the traced rows"},
        {25, "CMD_PWD_CHG", "UNKNOWN", "known to the builders, not to the trace"},
        {52, "CMD_SESS_ISO", "UNKNOWN", "after the startup row"},
        {462, "CMD_LINK_GET_TV", "UNKNOWN", "above 255"},
        {463, "CMD_LINK_GET_PROC", "UNKNOWN", "last row"},
        {10, nullptr, "UNKNOWN", "a gap"},
        {201, nullptr, "UNKNOWN", "past the startup"},
        {228, nullptr, "UNKNOWN", "an answer code, not a request"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        const rvi_cmd_info* c = rvi_cmd_get_info(r.code);
        if (r.name == nullptr) {
            EXPECT_EQ(c, nullptr);
        } else {
            ASSERT_NE(c, nullptr);
            EXPECT_STREQ(c->name, r.name);
        }
        EXPECT_STREQ(rvi_trc_get_cmd(static_cast<int16_t>(r.code)), r.trace);
    }
}

TEST(CmdTable, CodesAndNamesAreUnique)
{
    std::set<std::string> names;
    int rows = 0, traced = 0;
    for (uint32_t code = 0; code <= 0xFFFF; ++code) {
        const rvi_cmd_info* c = rvi_cmd_get_info(static_cast<uint16_t>(code));
        if (c == nullptr)
            continue;
        ++rows;
        traced += c->traced;
        EXPECT_EQ(c->code, code);
        EXPECT_TRUE(names.insert(c->name).second) << c->name;
        // Only codes up to the startup's carry a trace name.
        EXPECT_TRUE(c->traced == 0 || code <= 200) << c->name;
    }
    EXPECT_EQ(rows, 67);
    EXPECT_EQ(traced, 49);
}

class HeaderOnly : public logintest::LoginCon {};

TEST_F(HeaderOnly, SimpleAndStatementAllocation)
{
    // A commit: command 08 00, body length 0, bytes 20..63 zero.
    ASSERT_EQ(rvi_req_nsimple(buf_.get(), CMD_COMMIT, nullptr), 0);
    Bytes want(64, 0);
    want[4] = 0x08;
    EXPECT_EQ(logintest::request_bytes(buf_.get()), want);
    EXPECT_EQ(buf_->stmt, nullptr);

    // Statement allocation: command 03 00 and i32 1 at 20.
    ASSERT_EQ(rvi_req_alloc_stmt(buf_.get()), 0);
    want = Bytes(64, 0);
    want[4] = 0x03;
    want[20] = 0x01;
    EXPECT_EQ(logintest::request_bytes(buf_.get()), want);
}

TEST_F(HeaderOnly, PasswordChange)
{
    const uint8_t pwd[] = {'n', 'e', 'w', 0x00, 0xFF};
    ASSERT_EQ(rvi_req_pwd_chg(buf_.get(), pwd, sizeof pwd), 0);
    Bytes got = logintest::request_bytes(buf_.get());
    // Command 19 00, body 9 bytes: the length 05 00 00 00 and the bytes as given.
    EXPECT_EQ(Bytes(got.begin() + 4, got.begin() + 10), hex("1900 09000000"));
    EXPECT_EQ(Bytes(got.begin() + 64, got.end()), hex("05000000 6E657700FF"));
}

} // namespace

}  // namespace rvi_t_cmd_test
