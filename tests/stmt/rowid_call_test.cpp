// The ROWID calls through their public names: the bytes a build writes (worked out by hand from
// the 12-byte big-endian form: node 2 bytes, partition 4, row 6), the argument bounds, the empty
// text of the zero and undefined ROWIDs, the buffer rules of both conversions and round trips.

#include "rvi.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

namespace rvi_t_rowid_call_test { // own names: the test programs are unity builds

namespace {

// Gives each test a fresh environment and connection that it never logs in, so the conversions run
// with no server. The connection serves as the handle argument and as the place where a failed
// call leaves its error record, which code() reads.
class RowidCall : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // A failed ASSERT here skips the test body, but TearDown still runs, so it can meet
        // handles that are still null.
        ASSERT_EQ(rvi_alloc_env(&env_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_con(env_, &con_), RVSQL_SUCCESS);
    }
    void TearDown() override
    {
        // The connection goes first because it was allocated from the environment.
        if (con_ != nullptr)
            rvi_free_con(con_);
        if (env_ != nullptr)
            rvi_free_env(env_);
    }
    // The code of the connection's first record; 0 when there is none.
    int32_t code()
    {
        // A failed lookup gives 0, so a test expecting an error code fails instead of comparing an
        // unset value.
        srint4 native = 0;
        urbyte text[256];
        srint2 len = 0;
        if (rvi_get_diag_rec(RVSQL_HANDLE_DBC, con_, 1, &native, text, sizeof text, &len) != RVSQL_SUCCESS)
            return 0;
        return native;
    }
    rhenv env_ = nullptr;
    rhcon con_ = nullptr;
};

using Bytes = std::vector<uint8_t>;

// The inputs are wider than the fields they fill, so a row of the table can hold values past the
// bounds, such as node 65536 or row 2^48.
struct BuildCase {
    int32_t node;
    int64_t part;
    uint64_t row;
    Bytes want; // empty: refused with RVI_ERR_ARGUMENT
    const char* why;
};

TEST_F(RowidCall, BuildWritesBigEndianFieldsAndChecksItsBounds)
{
    // The refused rows sit one step outside the accepted ones: node runs from -1 to 65535,
    // partition stops at 65534, and row runs from 1 to 2^48 - 1. In the 0x0102030405 case the row
    // has five significant bytes, so the first of its six is 00 and the others, all different,
    // would show a swapped order.
    const BuildCase cases[] = {
        {1, 2, 3, {0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 3}, "plain parts"},
        {-1, -1, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "node and partition -1 are written as 0"},
        {65535, 65534, (uint64_t{1} << 48) - 1,
         {0xFF, 0xFF, 0, 0, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "largest parts"},
        {0x1234, 0, 0x0102030405, {0x12, 0x34, 0, 0, 0, 0, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05}, "row bytes in order"},
        // Kept as callers know it: the partition bound is signed, so -2 passes as its low 32 bits.
        {0, -2, 1, {0, 0, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 0, 0, 1}, "negative partition passes"},
        {0, 0, 0, {}, "row 0"},
        {0, 0, uint64_t{1} << 48, {}, "row 2^48"},
        {-2, 0, 1, {}, "node below -1"},
        {65536, 0, 1, {}, "node above 65535"},
        {0, 65535, 1, {}, "partition above 65534"},
    };
    for (const BuildCase& c : cases) {
        SCOPED_TRACE(c.why);
        uint8_t buf[16];
        // No expected result starts with 0xAA, so the pattern tells an untouched buffer from a
        // written one. The four bytes beyond the 12 act as a guard.
        memset(buf, 0xAA, sizeof buf);
        // 99 is no valid answer, so a later 12 must come from the call.
        urint4 len = 99;
        // Passes 12, not sizeof buf, to show that the exact size is enough.
        const srint2 rc = rvi_build_rowid(con_, c.node, c.part, c.row, reinterpret_cast<srbyte*>(buf), 12, &len);
        if (c.want.empty()) {
            EXPECT_EQ(rc, RVSQL_ERROR);
            EXPECT_EQ(code(), RVI_ERR_ARGUMENT);
            EXPECT_EQ(buf[0], 0xAA) << "nothing written";
            continue;
        }
        ASSERT_EQ(rc, RVSQL_SUCCESS);
        EXPECT_EQ(len, 12u);
        EXPECT_EQ(Bytes(buf, buf + 12), c.want);
        EXPECT_EQ(buf[12], 0xAA) << "nothing past the 12 bytes";
    }
    // From here each call spoils one argument of an otherwise valid build, so a refusal can only
    // come from that argument.
    uint8_t buf[12];
    urint4 len = 0;
    EXPECT_EQ(rvi_build_rowid(con_, 1, 2, 3, reinterpret_cast<srbyte*>(buf), 11, &len), RVSQL_ERROR);
    EXPECT_EQ(code(), RVI_ERR_ARGUMENT) << "short buffer";
    EXPECT_EQ(rvi_build_rowid(con_, 1, 2, 3, nullptr, 12, &len), RVSQL_ERROR);
    EXPECT_EQ(rvi_build_rowid(con_, 1, 2, 3, reinterpret_cast<srbyte*>(buf), 12, nullptr), RVSQL_ERROR);
    EXPECT_EQ(code(), RVI_ERR_ARGUMENT) << "no length cell";
    EXPECT_EQ(rvi_build_rowid(nullptr, 1, 2, 3, reinterpret_cast<srbyte*>(buf), 12, &len), RVSQL_INVALID_HANDLE);
    // The environment is a live handle of the wrong kind, so a check for null alone would not pass
    // this.
    EXPECT_EQ(rvi_build_rowid(env_, 1, 2, 3, reinterpret_cast<srbyte*>(buf), 12, &len), RVSQL_INVALID_HANDLE);
}

TEST_F(RowidCall, ToTextEmptyForZeroAndUndefinedAndBufferRules)
{
    const uint8_t zero[12] = {};
    uint8_t ones[12];
    memset(ones, 0xFF, sizeof ones);
    // The cast gives both list elements the type const uint8_t*; without it the list's element
    // type could not be deduced.
    for (const uint8_t* rid : {zero, static_cast<const uint8_t*>(ones)}) {
        char text[32];
        // Filled with 'x' so that the terminator checked below must have been written by the call.
        memset(text, 'x', sizeof text);
        urint4 len = 99;
        ASSERT_EQ(rvi_rowid_to_char(con_, reinterpret_cast<const srbyte*>(rid), 12, reinterpret_cast<srbyte*>(text),
                                    sizeof text, &len),
                  RVSQL_SUCCESS);
        EXPECT_EQ(len, 0u);
        EXPECT_EQ(text[0], '\0');
        // Set again so that the 0 comes from the length query and not from the conversion before
        // it.
        len = 99;
        ASSERT_EQ(rvi_rowid_to_char(con_, reinterpret_cast<const srbyte*>(rid), 12, nullptr, 0, &len), RVSQL_SUCCESS);
        EXPECT_EQ(len, 0u) << "length query";
    }
    // Node 1, partition 2, row 3: groups node 000001 "AAAB", partition high 00 "AA", partition
    // low 000002 "AAAC", row high 000000 "AAAA", row low 000003 "AAAD".
    const uint8_t rid[12] = {0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 3};
    char text[19];
    urint4 len = 0;
    EXPECT_EQ(rvi_rowid_to_char(con_, reinterpret_cast<const srbyte*>(rid), 12, reinterpret_cast<srbyte*>(text), 18,
                                &len),
              RVSQL_ERROR);
    EXPECT_EQ(code(), RVI_ERR_STRING_LENGTH) << "18 bytes leave no room for the terminator";
    ASSERT_EQ(rvi_rowid_to_char(con_, reinterpret_cast<const srbyte*>(rid), 12, reinterpret_cast<srbyte*>(text), 19,
                                &len),
              RVSQL_SUCCESS);
    EXPECT_EQ(len, 18u);
    EXPECT_STREQ(text, "AAABAAAAACAAAAAAAD");
    EXPECT_EQ(rvi_rowid_to_char(con_, reinterpret_cast<const srbyte*>(rid), 12, reinterpret_cast<srbyte*>(text), 19,
                                nullptr),
              RVSQL_SUCCESS)
        << "the length cell is optional with a buffer";
    // With neither a buffer nor a length cell there is nowhere to put an answer, which has its own
    // code, distinct from the one for a bad ROWID argument.
    EXPECT_EQ(rvi_rowid_to_char(con_, reinterpret_cast<const srbyte*>(rid), 12, nullptr, 0, nullptr), RVSQL_ERROR);
    EXPECT_EQ(code(), RVI_ERR_INDICATOR_POINTER);
    EXPECT_EQ(rvi_rowid_to_char(con_, reinterpret_cast<const srbyte*>(rid), 11, reinterpret_cast<srbyte*>(text), 19,
                                &len),
              RVSQL_ERROR);
    EXPECT_EQ(code(), RVI_ERR_ARGUMENT);
    EXPECT_EQ(rvi_rowid_to_char(con_, nullptr, 12, reinterpret_cast<srbyte*>(text), 19, &len), RVSQL_ERROR);
    EXPECT_EQ(code(), RVI_ERR_ARGUMENT);
}

TEST_F(RowidCall, FromTextRulesAndRoundTrips)
{
    uint8_t out[12];
    // The pattern must survive the three refused conversions below that are given this buffer;
    // out[0] is checked after the last.
    memset(out, 0xAA, sizeof out);
    urint4 len = 0;
    // A length query decodes nothing, so even a text that would not decode answers 12.
    ASSERT_EQ(rvi_char_to_rowid(con_, reinterpret_cast<const srbyte*>("!!!!!!!!!!!!!!!!!!"), 18, nullptr, 0, &len),
              RVSQL_SUCCESS);
    EXPECT_EQ(len, 12u);
    EXPECT_EQ(rvi_char_to_rowid(con_, reinterpret_cast<const srbyte*>("AAABAAAAACAAAAAAAD"), 18, nullptr, 0, nullptr),
              RVSQL_ERROR);
    EXPECT_EQ(code(), RVI_ERR_INDICATOR_POINTER);
    EXPECT_EQ(rvi_char_to_rowid(con_, reinterpret_cast<const srbyte*>("AAABAAAAACAAAAAAAD"), 17,
                                reinterpret_cast<srbyte*>(out), 12, &len),
              RVSQL_ERROR);
    EXPECT_EQ(code(), RVI_ERR_ARGUMENT) << "text length 17";
    EXPECT_EQ(rvi_char_to_rowid(con_, reinterpret_cast<const srbyte*>("AAABAAAAACAAAAAAAD"), 18,
                                reinterpret_cast<srbyte*>(out), 11, &len),
              RVSQL_ERROR);
    EXPECT_EQ(code(), RVI_ERR_ARGUMENT) << "short buffer";
    // The bad character is the 17th, in the last group. The groups before it are valid and would
    // make out[0] 0, so finding 0xAA there shows that nothing is stored before the whole text has
    // been accepted.
    EXPECT_EQ(rvi_char_to_rowid(con_, reinterpret_cast<const srbyte*>("AAABAAAAACAAAAAA!D"), 18,
                                reinterpret_cast<srbyte*>(out), 12, &len),
              RVSQL_ERROR);
    EXPECT_EQ(code(), RVI_ERR_CONVERT_STRING);
    EXPECT_EQ(out[0], 0xAA) << "nothing decoded";

    // None of these is the zero or the undefined ROWID, so each must give 18 characters. Even the
    // largest parts keep 00 00 in the partition's high bytes. Row 987654321 is 0x3ADE68B1, which
    // reaches across the split between the two 24-bit row groups, and the last row has six
    // different nonzero bytes.
    const struct {
        int32_t node;
        int64_t part;
        uint64_t row;
    } parts[] = {{1, 2, 3}, {65535, 65534, (uint64_t{1} << 48) - 1}, {7, 0, 1}, {0, 60000, 987654321}, {0x1234, 0x00AB, 0x0000ABCDEF012345}};
    for (const auto& p : parts) {
        uint8_t rid[12];
        ASSERT_EQ(rvi_build_rowid(con_, p.node, p.part, p.row, reinterpret_cast<srbyte*>(rid), 12, &len),
                  RVSQL_SUCCESS);
        char text[19];
        ASSERT_EQ(rvi_rowid_to_char(con_, reinterpret_cast<const srbyte*>(rid), 12, reinterpret_cast<srbyte*>(text),
                                    sizeof text, &len),
                  RVSQL_SUCCESS);
        ASSERT_EQ(len, 18u);
        uint8_t back[12] = {};
        // len still holds 18 from the text conversion; clearing it makes the 12 below the
        // decoder's own answer.
        len = 0;
        ASSERT_EQ(rvi_char_to_rowid(con_, reinterpret_cast<const srbyte*>(text), 18, reinterpret_cast<srbyte*>(back),
                                    12, &len),
                  RVSQL_SUCCESS);
        EXPECT_EQ(len, 12u);
        // Compares with the built bytes, whose layout the first test checks against values worked
        // out by hand, so an error made alike in both conversions can hide here but not from the
        // fixed text above.
        EXPECT_EQ(Bytes(back, back + 12), Bytes(rid, rid + 12)) << text;
    }
}

} // namespace

} // namespace rvi_t_rowid_call_test
