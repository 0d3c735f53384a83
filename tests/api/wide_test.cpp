// The conversions and diagnostic routines behind the wide-character calls, without a server:
// cuts at character boundaries, code pages without a UTF-16 converter, handle kinds.

#include "api/wide.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_env.h"
#include "text/charset.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

namespace rvi_t_wide_test { // own names: the test programs are unity builds

namespace {

// Checks conversion between UTF-16 and narrow code pages, and the diagnostic records kept on
// handles, all without a server. The plain tests call the converters directly with short literals
// and exact byte lengths, so that each cut and each refusal shows up as a return code and as
// buffer content. The fixture tests go through the handle calls instead: an environment owns a
// connection, the connection owns a LOB locator, and each test gets a fresh set. There the
// connection's client code page decides which conversion a wide call uses.
std::u16string from(const void* p, size_t units)
{
    return std::u16string(static_cast<const char16_t*>(p), units);
}

TEST(WideConvert, OutputIsCutAtCharacterBoundariesAndTerminated)
{
    // UTF-8 'a', U+20089 (four bytes, a surrogate pair) and 'b'.
    const char text[] = "a\xf0\xa0\x82\x89"
                        "b";
    // Six bytes, without the literal's own terminator. The literal is in two pieces because a 'b'
    // directly after \x89 would be read as another hex digit.
    const uint32_t len = sizeof text - 1;
    uint64_t full = 0;
    ASSERT_EQ(rvi::wide::wide_count(text, len, PG_UTF8, &full), 0);
    // One unit for 'a', two for the pair and one for 'b' make 8 bytes; the terminator is not
    // counted.
    EXPECT_EQ(full, 8u);
    struct Case {
        int64_t buf_len;
        int32_t rc;
        std::u16string out;
        const char* why;
    } cases[] = {
        {10, 0, u"a\U00020089b", "fits with the terminator"},
        {9, 1, u"a\U00020089", "an odd length holds no half unit"},
        {8, 1, u"a\U00020089", "no room for the terminator behind b"},
        {7, 1, u"a", "a surrogate pair is never split"},
        {4, 1, u"a", "one unit and the terminator"},
        {3, 1, u"", "only the terminator"},
    };
    // Buffer lengths are bytes and include the terminator. With 9, four whole units fit and one
    // goes to the terminator, which leaves three for 'a' and the pair. With 7, two units are left,
    // but after 'a' the pair would need both, so the text ends at 'a'.
    for (const Case& c : cases) {
        char16_t buf[8];
        // The fill is non-zero so that a terminator found later must have been written by the
        // call.
        memset(buf, 0x55, sizeof buf);
        uint64_t written = 99;
        EXPECT_EQ(rvi::wide::to_wide(text, len, PG_UTF8, buf, c.buf_len, &written), c.rc) << c.why;
        EXPECT_EQ(written, 2 * c.out.size()) << c.why;
        // Compares one unit more than the text, which covers the terminator.
        EXPECT_EQ(from(buf, c.out.size() + 1), c.out + u'\0') << c.why;
    }
}

TEST(WideConvert, InputLengthsAndLimits)
{
    const std::u16string s = u"ab\u4e2d";
    uint32_t n = 0;
    EXPECT_TRUE(rvi::wide::input_len(s.c_str(), RVSQL_NTS, &n));
    EXPECT_EQ(n, 6u);
    EXPECT_TRUE(rvi::wide::input_len(s.c_str(), 5, &n));
    EXPECT_EQ(n, 4u) << "odd lengths are rounded down";
    // A negative length other than RVSQL_NTS is refused, not taken as a request to search for the
    // terminator.
    EXPECT_FALSE(rvi::wide::input_len(s.c_str(), -1, &n));

    // Into GBK: '中' takes two bytes; a limit counts converted bytes.
    rvi::wide::Narrow a;
    ASSERT_EQ(a.take(s.c_str(), 6, PG_GBK), 0);
    EXPECT_EQ(std::string(a.data(), a.size()), "ab\xd6\xd0");
    rvi::wide::Narrow b;
    // The converted text needs four bytes, two for "ab" and two for the third character, so a
    // limit of 3 fails instead of shortening it.
    EXPECT_EQ(b.take(s.c_str(), 6, PG_GBK, 3), RVI_ERR_PARAMETER_VALUE);
    // Longer than the stack buffer: converted whole on the heap.
    const std::u16string big(3000, u'\u4e2d');
    rvi::wide::Narrow c;
    ASSERT_EQ(c.take(big.c_str(), 6000, PG_UTF8), 0);
    // Each of the 3000 characters becomes three bytes in UTF-8. The size leaves out the
    // terminator, which therefore sits at index 9000.
    EXPECT_EQ(c.size(), 9000u);
    EXPECT_EQ(c.data()[9000], '\0');
    // A lone surrogate towards UTF-8 is the converter's error.
    const std::u16string lone = u"x\xd800y";
    rvi::wide::Narrow d;
    EXPECT_EQ(d.take(lone.c_str(), 6, PG_UTF8), RVI_ERR_PARAMETER_VALUE);
}

TEST(WideConvert, CodePagesWithoutAConverterPassAsciiOnly)
{
    for (int32_t cp : {PG_BIG5, PG_EUC_JP, PG_KOI8R, PG_SQL_ASCII}) {
        const std::u16string ascii = u"plain";
        rvi::wide::Narrow a;
        ASSERT_EQ(a.take(ascii.c_str(), 10, cp), 0) << cp;
        EXPECT_EQ(std::string(a.data(), a.size()), "plain") << cp;
        // One character outside ASCII fails the whole text, even though the rest could be passed.
        const std::u16string other = u"pl\u00e4in";
        rvi::wide::Narrow b;
        EXPECT_EQ(b.take(other.c_str(), 10, cp), RVI_ERR_PARAMETER_VALUE) << cp;

        char16_t buf[8];
        uint64_t written = 0;
        EXPECT_EQ(rvi::wide::to_wide("plain", 5, cp, buf, sizeof buf, &written), 0) << cp;
        EXPECT_EQ(from(buf, 6), ascii + u'\0') << cp;
        // Eight bytes hold four units, one of them the terminator, so three of the seven
        // characters remain and 1 reports the cut.
        EXPECT_EQ(rvi::wide::to_wide("plainer", 7, cp, buf, 8, &written), 1) << cp;
        EXPECT_EQ(from(buf, 4), std::u16string(u"pla") + u'\0') << cp;
        memset(buf, 0x55, sizeof buf);
        EXPECT_EQ(rvi::wide::to_wide("\xa4\xa4", 2, cp, buf, sizeof buf, &written), RVI_ERR_PARAMETER_VALUE)
            << cp;
        EXPECT_EQ(buf[0], 0) << cp << ": an empty text, nothing undefined";
        uint64_t full = 0;
        EXPECT_EQ(rvi::wide::wide_count("\xa4\xa4", 2, cp, &full), RVI_ERR_PARAMETER_VALUE) << cp;
    }
}

class WideHandles : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_EQ(rvi_alloc_env(&env_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_con(env_, &con_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_lob_locator2(con_, &lob_), RVSQL_SUCCESS);
    }
    // Frees children before their parents. googletest runs this even when SetUp stopped at a
    // failed assertion, hence the null checks, and EXPECT lets the remaining handles still be
    // freed.
    void TearDown() override
    {
        if (lob_ != nullptr)
            EXPECT_EQ(rvi_free_lob_locator(lob_), RVSQL_SUCCESS);
        if (con_ != nullptr)
            EXPECT_EQ(rvi_free_con(con_), RVSQL_SUCCESS);
        if (env_ != nullptr)
            EXPECT_EQ(rvi_free_env(env_), RVSQL_SUCCESS);
    }
    static int32_t count(srint2 kind, rhandle h)
    {
        // Starts at -1 so that a call that stores nothing is not mistaken for an empty list.
        // Record 0 addresses the header, where the count is read.
        srint4 n = -1;
        rvi_get_diag_field(kind, h, 0, RVSQL_DIAG_NUMBER, &n, 0, nullptr);
        return n;
    }
    rhenv env_ = nullptr;
    rhcon con_ = nullptr;
    rhloblctr lob_ = nullptr;
};

TEST_F(WideHandles, DiagnosticRoutinesByKind)
{
    // The code page travels as an integer inside the pointer argument. The locator was allocated
    // before this call and is still expected to report PG_GBK, so it must follow its connection's
    // current setting.
    ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_CLIENT_CODE, reinterpret_cast<rpointer>(intptr_t{PG_GBK}), 0),
              RVSQL_SUCCESS);
    struct Case {
        int32_t kind;
        rhandle h;
        int32_t code_page;
    } cases[] = {
        {RVSQL_HANDLE_ENV, env_, static_cast<rvi_env*>(env_)->local_code},
        {RVSQL_HANDLE_DBC, con_, PG_GBK},
        {RVSQL_HANDLE_LOB_LOCATOR, lob_, PG_GBK},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rvi_get_local_coding(c.kind, c.h), c.code_page) << c.kind;
        rvi_add_diag_info(c.kind, c.h, RVI_WARN_STRING_TRUNCATE);
        rvi_add_diag_info(c.kind, c.h, RVI_ERR_PARAMETER_VALUE);
        EXPECT_EQ(count(static_cast<srint2>(c.kind), c.h), 2) << c.kind;
        srint4 native = 0;
        // Records are numbered from 1, so number 2 is the later of the two added and shows that
        // order is kept.
        EXPECT_EQ(
            rvi_get_diag_field(static_cast<srint2>(c.kind), c.h, 2, RVSQL_DIAG_NATIVE, &native, 0, nullptr),
            0);
        EXPECT_EQ(native, RVI_ERR_PARAMETER_VALUE) << c.kind;
        // Clearing also prepares the wrong-kind checks below, which rely on the count starting at
        // 0.
        EXPECT_EQ(rvi_clear_diag_info(c.kind, c.h), 0) << c.kind;
        EXPECT_EQ(count(static_cast<srint2>(c.kind), c.h), 0) << c.kind;
        // Another kind's tag, or no handle: refused, nothing recorded.
        const int32_t other = c.kind == RVSQL_HANDLE_ENV ? RVSQL_HANDLE_DBC : RVSQL_HANDLE_ENV;
        EXPECT_EQ(rvi_clear_diag_info(other, c.h), RVSQL_INVALID_HANDLE) << c.kind;
        EXPECT_EQ(rvi_get_local_coding(other, c.h), 0) << c.kind;
        rvi_add_diag_info(other, c.h, RVI_ERR_PARAMETER_VALUE);
        EXPECT_EQ(count(static_cast<srint2>(c.kind), c.h), 0) << c.kind;
    }
    EXPECT_EQ(rvi_clear_diag_info(RVSQL_HANDLE_DBC, nullptr), RVSQL_INVALID_HANDLE);
    // The handle here is a live connection, so the refusal comes from the kind argument.
    EXPECT_EQ(rvi_clear_diag_info(RVSQL_HANDLE_OBJDESC, con_), RVSQL_INVALID_HANDLE);
    EXPECT_EQ(rvi_clear_diag_info(9, con_), RVSQL_INVALID_HANDLE);
    EXPECT_EQ(rvi_get_local_coding(RVSQL_HANDLE_OBJDESC, con_), 0);
}

TEST_F(WideHandles, TextAttributeOnAConnectionWithoutAConverter)
{
    ASSERT_EQ(
        rvi_set_con_attr(con_, RVSQL_ATTR_CLIENT_CODE, reinterpret_cast<rpointer>(intptr_t{PG_BIG5}), 0),
        RVSQL_SUCCESS);
    const std::u16string ascii = u"tool";
    ASSERT_EQ(rvi_set_con_attrW(con_, RVSQL_ATTR_APP_NAME, const_cast<char16_t*>(ascii.c_str()), RVSQL_NTS),
              RVSQL_SUCCESS);
    char16_t buf[8];
    srint4 len = 0;
    ASSERT_EQ(rvi_get_con_attrW(con_, RVSQL_ATTR_APP_NAME, buf, sizeof buf, &len), RVSQL_SUCCESS);
    EXPECT_EQ(from(buf, 5), ascii + u'\0');
    // The length is in bytes without the terminator: four characters of two bytes.
    EXPECT_EQ(len, 8);

    const std::u16string other = u"\u4e2d";
    EXPECT_EQ(rvi_set_con_attrW(con_, RVSQL_ATTR_APP_NAME, const_cast<char16_t*>(other.c_str()), RVSQL_NTS),
              RVSQL_ERROR);
    // A BIG5 name set narrowly cannot be given as UTF-16 here: an empty text and the error.
    ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_APP_NAME, const_cast<char*>("\xa4\xa4"), RVSQL_NTS),
              RVSQL_SUCCESS);
    memset(buf, 0x55, sizeof buf);
    // The narrow setter accepted these bytes, so the failure appears only when they are read back
    // as UTF-16.
    EXPECT_EQ(rvi_get_con_attrW(con_, RVSQL_ATTR_APP_NAME, buf, sizeof buf, &len), RVSQL_ERROR);
    EXPECT_EQ(buf[0], 0);
    srint4 native = 0;
    // The call itself returns just RVSQL_ERROR; the specific code has to be read from the
    // connection's first record.
    rvi_get_diag_field(RVSQL_HANDLE_DBC, con_, 1, RVSQL_DIAG_NATIVE, &native, 0, nullptr);
    EXPECT_EQ(native, RVI_ERR_PARAMETER_VALUE);
}

} // namespace

} // namespace rvi_t_wide_test
