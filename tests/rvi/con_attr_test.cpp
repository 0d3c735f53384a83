// Connection attributes on a connection that is not logged in: every row of the setting table
// with its rule, refusal code and read-back; the read-only, unbuilt and unknown identifiers;
// texts cut on the way out; the secrets, which never come back and never reach the trace; and
// the values set before login in the startup and login requests, byte by byte.

#include "rvi/rvi_con_attr.h"
#include "rvi/rvi_module.h"
#include "rvi/rvi_req_login.h"
#include "rvi/rvi_trace.h"

#include "login_util.h"
#include "rvi_test_util.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace rvi_t_con_attr_test { // own names: the test programs are unity builds

namespace {

using logintest::Bytes;
using logintest::cat;
using logintest::hex;
using logintest::lt;

// The attribute setters take a number in the pointer argument itself, not through its address, so
// the value is cast as it stands. The parameter is as wide as a pointer, which lets a test pass
// 3000000000 or -1 without cutting it first.
rpointer num(intptr_t v)
{
    return reinterpret_cast<rpointer>(v);
}

// Each test gets its own environment and connection and never logs in, so whatever a test reads is
// either a default or something it set itself. The public calls go through the handle, while the
// typed pointer to the same record lets a test check fields that no getter returns before login.
class ConAttr : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_EQ(rvi_alloc_env(&env_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_con(env_, &h_), RVSQL_SUCCESS);
        con_ = static_cast<rvi_con*>(h_);
    }
    // The connection goes first because it was allocated from the environment.
    void TearDown() override
    {
        EXPECT_EQ(rvi_free_con(h_), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_free_env(env_), RVSQL_SUCCESS);
    }
    // Gives the code of the n-th diagnostic record, or 0 when there is none. The count is checked
    // as well as the pointer, so a record beyond the current count is never taken for a live one.
    int32_t code(int32_t n = 1) const
    {
        rvi_diag_rec* r = rvi_get_diag_nth_rec(&con_->diag, n);
        return r == nullptr || con_->diag.count < n ? 0 : r->code;
    }
    // Reads a number into eight zeroed bytes and uses the returned length to pick the sign
    // extension. The server mode, for example, comes back as two bytes FF FF, which is 65535 in
    // the wide variable and -1 once narrowed to 16 bits. The same rule makes a two-byte port above
    // 32767 look negative here: 40000 would read as -25536.
    int64_t get_num(int32_t id, srint4* len_out = nullptr)
    {
        int64_t v = 0;
        // Starts at a length no attribute has, so a getter that forgets to report its width fails
        // the caller's width check.
        srint4 len = -1;
        EXPECT_EQ(rvi_get_con_attr(h_, id, &v, 8, &len), RVSQL_SUCCESS) << id << " " << code();
        if (len_out != nullptr)
            *len_out = len;
        // Only the bytes of the width are written; widen by that width.
        if (len == 2)
            return static_cast<int16_t>(v);
        if (len == 4)
            return static_cast<int32_t>(v);
        return v;
    }
    // The buffer is larger than the longest text the setters accept in these tests, 256 bytes, so
    // nothing is cut here and plain success is expected. The reported length must leave out the
    // terminator.
    std::string get_text(int32_t id)
    {
        char buf[600];
        srint4 len = -1;
        EXPECT_EQ(rvi_get_con_attr(h_, id, buf, sizeof buf, &len), RVSQL_SUCCESS) << id << " " << code();
        EXPECT_EQ(len, static_cast<srint4>(strlen(buf))) << id;
        return buf;
    }
    rhenv env_ = nullptr;
    // Same record as the typed pointer below; this one is what the public calls are given.
    rhcon h_ = nullptr;
    rvi_con* con_ = nullptr;
};

// Every settable number: the value, the result and record, and what reads back (with its
// width) afterwards.
TEST_F(ConAttr, NumbersBeforeLogin)
{
    // The rows run in order on one connection, so each depends on those before it. A refused row
    // expects the value the last accepted row left: language 2 is stored, 3 is refused, and 2
    // still reads back. Inserting or moving a row can therefore change what its neighbours must
    // expect.
    struct Row {
        int32_t id;
        // Pointer width is needed for the query timeout row of 3000000000, which does not fit in
        // 32 bits.
        intptr_t value;
        // 0 is success, 1 is success with a warning record and -1 is a refusal.
        int16_t rc;
        int32_t code;
        // For a refused port this also shows that nothing was cut: 0x12345 reduced to 16 bits
        // would read 0x2345, or 9029, instead of the earlier 5237.
        int64_t back;
        // Bytes the getter reports, or 0 for an attribute that cannot be read before login, in
        // which case the read-back is skipped.
        int32_t width;
        const char* why;
    } rows[] = {
        {12346, 2, 0, 0, 2, 4, "language 2"},
        {12346, 3, -1, RVI_ERR_PARAMETER_VALUE, 2, 4, "a language above 2 is refused and the old one kept"},
        {12350, 5237, 0, 0, 5237, 2, "server port"},
        {12350, 0x12345, -1, RVI_ERR_PARAMETER_VALUE, 5237, 2, "a port past 16 bits is refused, not cut"},
        {12359, 0, 0, 0, 0, 4, "statement pool off"},
        {12359, 7, 1, RVI_WARN_OPTION_VALUE_CHANGED, 0, 4, "only 1 turns it on: 7 is off, said"},
        {12359, 1, 0, 0, 1, 4, "statement pool on"},
        {12403, 1, 0, 0, 1, 4, "login byte 39"},
        {12403, 2, -1, RVI_ERR_PARAMETER_VALUE, 1, 4, "0 or 1"},
        {12408, 4, 0, 0, 0, 0, "separation mode 4 (read back only after login)"},
        {12408, 2, -1, RVI_ERR_ATTRIBUTE_VALUE, 0, 0, "0, 1 or 4"},
        {12410, 1, 0, 0, 1, 4, "statements reset after a rollback"},
        {12410, 0, -1, RVI_ERR_PARAMETER_VALUE, 1, 4, "1 or 2"},
        {12411, 2, 0, 0, 2, 4, "windowed UDP"},
        {12411, 3, -1, RVI_ERR_ATTRIBUTE_VALUE, 2, 4, "1 or 2"},
        {12412, 5, 0, 0, 5, 4, "authentication kind 5"},
        {12412, 6, -1, RVI_ERR_PARAMETER_VALUE, 5, 4, "0 to 5"},
        {12412, 0, 0, 0, 0, 4, "back to user and password"},
        {12413, 4, 0, 0, 4, 4, "Unix-domain socket"},
        {12413, 5, -1, RVI_ERR_ATTRIBUTE_VALUE, 4, 4, "0 to 4"},
        {12413, -1, -1, RVI_ERR_ATTRIBUTE_VALUE, 4, 4, "negative"},
        {12422, 0, 0, 0, 0, 4, "blank flag off"},
        {12422, 2, -1, RVI_ERR_PARAMETER_VALUE, 0, 4, "0 or 1"},
        {12424, 1, 0, 0, 1, 4, "hex flag"},
        {12425, 1, 0, 0, 1, 4, "lower-case names"},
        {12425, -1, -1, RVI_ERR_PARAMETER_VALUE, 1, 4, "0 or 1"},
        {12428, 1, 0, 0, 1, 4, "field encryption"},
        {0, 30, 0, 0, 30, 8, "query timeout"},
        {0, 3000000000, 1, RVI_WARN_OPTION_VALUE_CHANGED, 2147483647, 8, "above 2^31 - 1: the maximum"},
        {0, -1, 1, RVI_WARN_OPTION_VALUE_CHANGED, 2147483647, 8, "an unsigned count: the maximum too"},
        {1, 500, 0, 0, 500, 8, "max rows"},
        {1, 0, 0, 0, 0, 8, "no limit"},
        {101, 1, 0, 0, 1, 4, "read-only before login"},
        {101, 2, -1, RVI_ERR_ATTRIBUTE_VALUE, 1, 4, "0 or 1"},
        {102, 0, 0, 0, 0, 4, "autocommit off"},
        {102, 1, 0, 0, 1, 4, "autocommit on: nothing to commit before login"},
        {103, 15, 0, 0, 15, 4, "login timeout"},
        {108, 3, 0, 0, 3, 4, "isolation 3 before login"},
        {108, 2, -1, RVI_ERR_ATTRIBUTE_VALUE, 3, 4, "0, 1 or 3"},
        {113, 9, 0, 0, 9, 4, "connection timeout"},
        {12345, 10, 0, 0, 10, 4, "client code page"},
        {12345, 12, -1, RVI_ERR_PARAMETER_VALUE, 10, 4, "not UTF-16"},
        {12345, 13, -1, RVI_ERR_PARAMETER_VALUE, 10, 4, "an unknown code page"},
        {12427, 1, 0, 0, 1, 4, "quote replacement default"},
        {12427, 2, -1, RVI_ERR_PARAMETER_VALUE, 1, 4, "0 or 1"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(rvi_set_con_attr(h_, r.id, num(r.value), 0), r.rc);
        // An exact count also proves that each call drops the records of the one before: a good
        // row straight after a refused one must find none.
        EXPECT_EQ(con_->diag.count, r.code != 0 ? 1 : 0);
        if (r.code != 0) {
            EXPECT_EQ(code(), r.code);
        }
        if (r.width == 0)
            continue;
        srint4 len = 0;
        EXPECT_EQ(get_num(r.id, &len), r.back);
        EXPECT_EQ(len, r.width);
    }
    // The separation mode has no getter before login, so the field is checked directly. It is
    // still 4 because the later attempt to store 2 was refused.
    EXPECT_EQ(con_->svc_set.rw_sep, 4);
    EXPECT_EQ(con_->cnvt.date_lang, 2) << "both language copies";
}

TEST_F(ConAttr, TextsBeforeLogin)
{
    // Pairs of texts exactly at a limit and one byte over it. Each uses a different letter, so a
    // refused text that was stored anyway, even cut, could not pass for the one kept. The table
    // holds pointers into these strings, so they must outlive it.
    const std::string s128(128, 'a'), s129(129, 'b'), s256(256, 'c'), s257(257, 'd');
    struct Row {
        int32_t id;
        const char* value;
        // Either the marker for a terminated text or a count of bytes; a count of 3 takes only
        // "abc" from "abcdef".
        srint4 len;
        int16_t rc;
        // What must read back after the row, which for a refused one is the text the last accepted
        // row for that attribute stored.
        const char* back;
        const char* why;
    } rows[] = {
        {12357, "my app", RVSQL_NTS, 0, "my app", "application name"},
        {12357, "abcdef", 3, 0, "abc", "an explicit length"},
        {12357, s128.c_str(), RVSQL_NTS, 0, s128.c_str(), "128 bytes"},
        {12357, s129.c_str(), RVSQL_NTS, -1, s128.c_str(), "129 bytes: refused, the name kept"},
        {12357, nullptr, RVSQL_NTS, -1, s128.c_str(), "a null terminated text"},
        {12357, "x", -5, -1, s128.c_str(), "a negative length"},
        {12357, "", RVSQL_NTS, 0, "", "empty"},
        {12401, s256.c_str(), RVSQL_NTS, 0, s256.c_str(), "TLS directory of 256 bytes"},
        {12401, s257.c_str(), RVSQL_NTS, -1, s256.c_str(), "257 bytes"},
        {12405, "ukey", RVSQL_NTS, 0, "ukey", "UKEY name"},
        {12405, s129.c_str(), 129, -1, "ukey", "129 bytes"},
        {12415, "/etc/cert.pem", RVSQL_NTS, 0, "/etc/cert.pem", "login certificate"},
        {12415, "", 0, -1, "/etc/cert.pem", "at least one byte"},
        {12415, nullptr, RVSQL_NTS, -1, "/etc/cert.pem", "null"},
        {12415, s257.c_str(), RVSQL_NTS, -1, "/etc/cert.pem", "257 bytes"},
        {12426, "engine", RVSQL_NTS, 0, "engine", "key-exchange engine"},
        {12426, "", RVSQL_NTS, -1, "engine", "at least one byte"},
        {12426, s129.c_str(), RVSQL_NTS, -1, "engine", "129 bytes"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(rvi_set_con_attr(h_, r.id, const_cast<char*>(r.value), r.len), r.rc);
        if (r.rc != 0) {
            // Checked before the read-back makes another call on the same handle, so the code
            // belongs to the setting.
            EXPECT_EQ(code(), RVI_ERR_PARAMETER_VALUE);
        }
        EXPECT_EQ(get_text(r.id), r.back);
    }
}

TEST_F(ConAttr, ReadPercentWantsSeparation)
{
    // Taken from the record, so the test does not depend on what the default share is.
    const int32_t before = con_->svc_set.rw_percent;
    EXPECT_EQ(rvi_set_con_attr(h_, 12409, num(50), 0), RVSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(code(), RVI_WARN_OPTION_VALUE_CHANGED);
    EXPECT_EQ(con_->svc_set.rw_percent, before) << "nothing stored while separation is off";
    // Separation is still off here, yet 101 gives an error and not the warning that 50 got, so the
    // range is judged before the separation mode.
    EXPECT_EQ(rvi_set_con_attr(h_, 12409, num(101), 0), RVSQL_ERROR);
    EXPECT_EQ(code(), RVI_ERR_ATTRIBUTE_VALUE);
    ASSERT_EQ(rvi_set_con_attr(h_, 12408, num(1), 0), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_set_con_attr(h_, 12409, num(50), 0), RVSQL_SUCCESS);
    EXPECT_EQ(con_->svc_set.rw_percent, 50);
    int32_t v = 0;
    EXPECT_EQ(rvi_get_con_attr(h_, 12409, &v, 4, nullptr), RVSQL_ERROR) << "the share in force: a session's";
    EXPECT_EQ(code(), RVI_ERR_CONNECTION_NOT_OPENED);
}

TEST_F(ConAttr, CompressionNeedsACompressor)
{
    // The compressor choice is set without a handle and so is shared by every connection in the
    // program. It is saved here and put back at the end, or later tests would run with this test's
    // choice.
    const uint8_t saved = rvi_mdl_get_msgcpr_fun_id();
    rvi_mdl_set_msgcpr_fun_id(RVI_MSGCPR_NONE);
    EXPECT_EQ(rvi_set_con_attr(h_, 12358, num(1), 0), RVSQL_ERROR);
    EXPECT_EQ(code(), RVI_ERR_COMPRESS_NOT_LOADED);
    rvi_mdl_set_msgcpr_fun_id(RVI_MSGCPR_ZLIB);
    EXPECT_EQ(rvi_set_con_attr(h_, 12358, num(1), 0), RVSQL_SUCCESS);
    // The field does not hold the attribute's own number: asking for 1 stores 2, and the getter
    // turns it back into 1.
    EXPECT_EQ(con_->svr->key.compress, 2);
    EXPECT_EQ(get_num(12358), 1);
    // Unlike a refused value, which leaves the old one in place, 5 does change the setting:
    // compression was on and is now off, with a warning.
    EXPECT_EQ(rvi_set_con_attr(h_, 12358, num(5), 0), RVSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(code(), RVI_WARN_OPTION_VALUE_CHANGED) << "5 was not taken as asked";
    EXPECT_EQ(con_->svr->key.compress, 0) << "any value but 1 turns it off";
    EXPECT_EQ(get_num(12358), 0);
    rvi_mdl_set_msgcpr_fun_id(saved);
}

TEST_F(ConAttr, IdentifiersWithoutASetterOrAGetter)
{
    int64_t v = 0;
    // Read-only does not mean readable at this point. Of these, 1209, 10001 and 12349 can be read
    // before login, while the others are refused further down because they need a session.
    for (int32_t id : {109, 1209, 10001, 12349, 12351, 12352, 12353, 12354, 12355, 12356, 12404, 12414, 12416,
                       12417, 12418, 12419, 12420, 12421}) {
        EXPECT_EQ(rvi_set_con_attr(h_, id, num(1), 0), RVSQL_ERROR) << id;
        EXPECT_EQ(code(), RVI_ERR_ATTRIBUTE_READONLY) << id;
    }
    for (int32_t id : {4, 104, 105, 112}) {
        EXPECT_EQ(rvi_set_con_attr(h_, id, num(1), 0), RVSQL_ERROR) << id;
        EXPECT_EQ(code(), RVI_ERR_NOT_IMPLEMENTED) << id;
        EXPECT_EQ(rvi_get_con_attr(h_, id, &v, 8, nullptr), RVSQL_ERROR) << id;
        EXPECT_EQ(code(), RVI_ERR_NOT_IMPLEMENTED) << id;
    }
    // Unknown both ways; the two secrets have no getter, 12348 and 12407 no setter.
    for (int32_t id : {-1, 2, 12347, 12348, 12407, 20000, 88888}) {
        EXPECT_EQ(rvi_set_con_attr(h_, id, num(1), 0), RVSQL_ERROR) << id;
        EXPECT_EQ(code(), RVI_ERR_ATTRIBUTE) << id;
    }
    // 12402 and 12406 can be set but not read, so to a reader they are as unknown as a made-up
    // number.
    for (int32_t id : {-1, 2, 12347, 12402, 12406, 20000, 88888}) {
        EXPECT_EQ(rvi_get_con_attr(h_, id, &v, 8, nullptr), RVSQL_ERROR) << id;
        EXPECT_EQ(code(), RVI_ERR_ATTRIBUTE) << id;
    }
    // Values of a session: not before login.
    for (int32_t id : {109, 12351, 12352, 12353, 12354, 12355, 12356, 12400, 12404, 12408, 12409, 12414, 12416,
                       12417, 12418, 12419, 12420, 12421}) {
        // Two hundred bytes leave room for any number, and the code checked below shows that the
        // refusal comes from the missing session and not from the buffer. 12408 and 12409 are in
        // this list although they can be set before login.
        char buf[200];
        EXPECT_EQ(rvi_get_con_attr(h_, id, buf, sizeof buf, nullptr), RVSQL_ERROR) << id;
        EXPECT_EQ(code(), RVI_ERR_CONNECTION_NOT_OPENED) << id;
    }
    EXPECT_EQ(get_num(1209), 1) << "dead without a session";
    EXPECT_EQ(get_num(10001), 1);
    EXPECT_EQ(rvi_set_con_attr(nullptr, 0, num(1), 0), RVSQL_INVALID_HANDLE);
    // An environment handle is valid in itself but of the wrong kind for a connection call, and is
    // refused just as a null one is.
    EXPECT_EQ(rvi_get_con_attr(env_, 0, &v, 8, nullptr), RVSQL_INVALID_HANDLE);
}

TEST_F(ConAttr, ValuesReadBeforeLogin)
{
    srint4 len = 0;
    EXPECT_EQ(get_num(0, &len), 0);
    EXPECT_EQ(len, 8);
    EXPECT_EQ(get_num(1), 0) << "no limit reads as 0";
    EXPECT_EQ(get_num(102), 1);
    EXPECT_EQ(get_num(108), 1);
    EXPECT_EQ(get_num(12350, &len), 5236);
    EXPECT_EQ(len, 2);
    // Compared with the record's own field because the time zone is no fixed number, unlike the
    // defaults around it.
    EXPECT_EQ(get_num(12348, &len), con_->svc_set.tz);
    EXPECT_EQ(len, 2);
    EXPECT_EQ(get_num(12349), 0) << "no server code page yet";
    EXPECT_EQ(get_num(12360, &len), -1) << "server mode unknown";
    EXPECT_EQ(len, 2);
    EXPECT_EQ(get_num(12410), 2);
    EXPECT_EQ(get_num(12422), 1);
    EXPECT_EQ(get_num(12423), 0);
    EXPECT_EQ(get_text(12357), rvi_mdl_get_app_name());
    EXPECT_EQ(get_text(12407), rvi_build_text());
}

TEST_F(ConAttr, TextsCutToTheBuffer)
{
    char buf[10];
    // Filled with a letter so that a terminator found in the buffer must have been written by the
    // call.
    memset(buf, 'x', sizeof buf);
    srint4 len = 0;
    EXPECT_EQ(rvi_get_con_attr(h_, 12407, buf, sizeof buf, &len), RVSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(code(), RVI_WARN_STRING_TRUNCATE);
    EXPECT_EQ(std::string(buf), std::string(rvi_build_text()).substr(0, 9));
    // The length is that of the whole text, not of the 9 characters that fitted beside the
    // terminator, so a caller can size a second buffer from it.
    EXPECT_EQ(len, 39) << "the whole build text";
    EXPECT_EQ(len, static_cast<srint4>(strlen(rvi_build_text())));
    char exact[40];
    EXPECT_EQ(rvi_get_con_attr(h_, 12407, exact, sizeof exact, &len), RVSQL_SUCCESS) << "39 and a terminator";
    // A size of zero with a good pointer is an error, not a cut to nothing. A null pointer with a
    // good size gives the same code, for texts and numbers alike.
    EXPECT_EQ(rvi_get_con_attr(h_, 12407, buf, 0, &len), RVSQL_ERROR);
    EXPECT_EQ(code(), RVI_ERR_DATA_BUFFER);
    EXPECT_EQ(rvi_get_con_attr(h_, 12407, nullptr, 10, &len), RVSQL_ERROR);
    EXPECT_EQ(code(), RVI_ERR_DATA_BUFFER);
    EXPECT_EQ(rvi_get_con_attr(h_, 102, nullptr, 4, &len), RVSQL_ERROR);
    EXPECT_EQ(code(), RVI_ERR_DATA_BUFFER);
}

// The TLS key password and the UKEY PIN: stored whole up to 512 bytes, never read back, the
// old one wiped when a shorter one replaces it, and only addresses in the trace.
TEST_F(ConAttr, SecretsStayInside)
{
    const std::string dir = rvi_test::make_temp_dir("conattr");
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/trace.log";
    // Tracing must be on before the first secret is set, or the search of the trace at the end
    // would prove nothing.
    rvi_trace_init(path.c_str());
    const std::string s512(512, 'p');
    const rvi_key_info& k = con_->svr->key;
    struct Row {
        int32_t id;
        // Points into the live connection record, so it shows the new contents after each call.
        // The capacity beside it is the size of the whole array, not the length of the text in it.
        const char* slot;
        size_t cap;
    } rows[] = {{12402, k.ssl_pwd, sizeof k.ssl_pwd}, {12406, k.ukey_pin, sizeof k.ukey_pin}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        EXPECT_EQ(rvi_set_con_attr(h_, r.id, const_cast<char*>(s512.c_str()), RVSQL_NTS), RVSQL_SUCCESS);
        EXPECT_EQ(std::string(r.slot), s512);
        EXPECT_EQ(rvi_set_con_attr(h_, r.id, const_cast<char*>("Sesame-42"), RVSQL_NTS), RVSQL_SUCCESS);
        EXPECT_STREQ(r.slot, "Sesame-42");
        // "Sesame-42" takes 9 bytes and its terminator one more, so everything from offset 10 to
        // the end of the slot must be zero. Comparing the strings alone would stop at the
        // terminator and miss the tail of the 512-byte secret.
        EXPECT_EQ(std::string(r.slot + 10, r.cap - 10), std::string(r.cap - 10, '\0'))
            << "nothing of the longer one is left";
        const std::string s513(513, 'q');
        EXPECT_EQ(rvi_set_con_attr(h_, r.id, const_cast<char*>(s513.c_str()), RVSQL_NTS), RVSQL_ERROR);
        EXPECT_STREQ(r.slot, "Sesame-42");
        // Starts empty so that the last check can tell whether the refused read wrote anything.
        char buf[600] = {};
        EXPECT_EQ(rvi_get_con_attr(h_, r.id, buf, sizeof buf, nullptr), RVSQL_ERROR);
        EXPECT_EQ(code(), RVI_ERR_ATTRIBUTE);
        EXPECT_STREQ(buf, "");
    }
    // The trace is turned away from the file before the file is read and its directory removed.
    rvi_trace_init(nullptr);
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string trace = ss.str();
    // Proves that the calls really were traced; without it an empty file would pass the two
    // searches that follow.
    EXPECT_NE(trace.find("ENTER rvi_set_con_attr"), std::string::npos);
    EXPECT_EQ(trace.find("Sesame"), std::string::npos);
    // Five letters are enough to catch even a shortened copy of the 512-byte secret.
    EXPECT_EQ(trace.find("ppppp"), std::string::npos);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// ---- the requests ----

class ConAttrRequest : public logintest::LoginCon {
  protected:
    // The assertion inside ends only this helper, not the test that called it.
    void set(int32_t id, intptr_t v) { ASSERT_EQ(rvi_set_con_attr(con_, id, num(v), 0), RVSQL_SUCCESS) << id; }
    // Reads the shared message buffer, so it has to be called after the request has been built.
    Bytes bytes() const { return logintest::request_bytes(buf_.get()); }
};

// Values set before login are what the login request carries: header bytes 20 to 43 and the
// application name of the body.
TEST_F(ConAttrRequest, LoginCarriesTheAttributes)
{
    // With login encryption off, the body can be compared with plain expected bytes.
    con_->svc_set.login_encrypt = 0;
    key().login_form = 1; // the startup answer asked for the environment's value
    // Four different bytes make the order visible: 0x01020304 has to appear in the header as 04 03
    // 02 01. The number is an attribute of the environment only; on a connection it is unknown.
    ASSERT_EQ(rvi_set_env_attr(env_, 88888, num(0x01020304), 0), RVSQL_SUCCESS);
    set(108, 3);
    set(101, 1);
    set(12346, 2);
    set(113, 9);
    set(12403, 1);
    set(12408, 4);
    set(12412, 2);
    ASSERT_EQ(rvi_set_con_attr(con_, 12357, const_cast<char*>("myapp"), RVSQL_NTS), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_req_login(con_, buf_.get(), nullptr, 0), 0) << diag_code();
    // The slice compared first is 24 bytes long, and its fields add up to that: 4, 4, 4, 1, 2, 4
    // and five single bytes. The time zone is the pair E0 01, low byte first, which is 0x01E0 or
    // 480. The body starts at byte 64.
    Bytes all = bytes();
    // Vendor value, isolation 3, language 2, read-only, time zone 480, timeout 9, 12403 1,
    // separation 4, 1, authentication kind 2, 1.
    EXPECT_EQ(Bytes(all.begin() + 20, all.begin() + 44),
              hex("04030201 03000000 02000000 01 E001 09000000 01 04 01 02 01"));
    // Authentication kind 2 sends no password.
    EXPECT_EQ(Bytes(all.begin() + 64, all.end()),
              cat({lt("SYSDBA"), logintest::le32(0), lt("myapp"), lt("Linux"), lt("h"), hex("00 0000")}));
}

TEST_F(ConAttrRequest, StartupCarriesCompressionAndCertificate)
{
    con_->svc_set.login_encrypt = 0;
    // Program-wide setting again, restored at the end of the test.
    const uint8_t saved = rvi_mdl_get_msgcpr_fun_id();
    rvi_mdl_set_msgcpr_fun_id(RVI_MSGCPR_SNAPPY);
    set(12358, 1);
    // In the part of the startup request checked here the path shows only as a single byte saying
    // that there is a certificate.
    ASSERT_EQ(rvi_set_con_attr(con_, 12415, const_cast<char*>("/x/login.pem"), RVSQL_NTS), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_req_startup(con_, buf_.get(), 0), 0) << diag_code();
    Bytes all = bytes();
    // Compression wished (2) at 24, snappy (1) at 31, a login certificate at 32.
    EXPECT_EQ(Bytes(all.begin() + 24, all.begin() + 28), hex("02000000"));
    // This byte names the compressor chosen for the program, while the four bytes at 24 carry the
    // connection's wish, as the stored 2 and not the 1 that was set.
    EXPECT_EQ(all[31], 1);
    EXPECT_EQ(all[32], 1);
    rvi_mdl_set_msgcpr_fun_id(saved);
}

} // namespace

} // namespace rvi_t_con_attr_test
