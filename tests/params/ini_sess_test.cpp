// Session values: by-name setters with their checks and codes, the host check, and reset.
#include "params/ini_sess.h"
#include "params/ini_value.h"
#include "params_host.h"

#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>

namespace rvi_t_ini_sess_test { // own names: the test programs are unity builds

namespace {

using paramstest::FakeHooks;
using paramstest::ParamsTest;

// Fixture for the by-name session setters. It keeps two error stacks apart, one behind the
// environment handed to the setter and one behind the host session, so a test can tell on which of
// them a failure was recorded. Tests share no record: each gets a fresh sess_ and empty stacks.
class SessTest : public ParamsTest {
  protected:
    void SetUp() override
    {
        ParamsTest::SetUp();
        ini_set_default_value(&global_ini_info);
        zverr_stk_init(&env_, &stk_);
        zverr_stk_init(&sess_env_, &sess_stk_);
        // host_ points into this fixture, so a test that changes link_ changes what the next
        // setter call sees without touching host_.
        host_.link = &link_;
        host_.env = &sess_env_;
    }
    void TearDown() override
    {
        // Undone before the base tear-down, the reverse of SetUp.
        zverr_stk_deinit(&env_);
        zverr_stk_deinit(&sess_env_);
        ParamsTest::TearDown();
    }

    // The newest entry sits at count - 1. An empty stack gives "" here, because count - 1 would
    // then index outside the entries, and a failed comparison is easier to read than a bad access.
    const char* top_name() const { return stk_.count == 0 ? "" : stk_.entries[stk_.count - 1].name; }
    int32_t top_code() const { return stk_.count == 0 ? 0 : stk_.entries[stk_.count - 1].code; }

    // make_unique value-initialises the record, and tests that read a slot nobody has set expect 0
    // from it.
    std::unique_ptr<ini_info> sess_ = std::make_unique<ini_info>();
    exec_env env_{};
    zverr_stk stk_{};
    exec_env sess_env_{};
    zverr_stk sess_stk_{};
    ini_sess_link link_{1}; // the host check is skipped unless a test clears the flag
    ini_host_sess host_{};
};

TEST_F(SessTest, ResultSetLimitRange)
{
    struct Case {
        // Wider than the stored 32 bits on purpose: the last row is 4294967396, whose low 32 bits
        // are 100. A setter that narrowed before checking would accept it as the minimum.
        int64_t value;
        int32_t rc;
        const char* why;
    } cases[] = {
        {0, 0, "0 means no limit"},
        {99, -838, "below the minimum"},
        {100, 0, "the minimum"},
        {65000, 0, "the maximum"},
        {65001, -838, "above the maximum"},
        {-1, -838, "negative"},
        {int64_t{1} << 32 | 100, -838, "a 64-bit value is not cut to 32 bits"},
    };
    // Carries the last accepted value from row to row, so a refused row must leave both copies as
    // they were. After 65000 is stored, the three refusals that follow must still read 65000.
    int32_t expected = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(ini_set_sess_ini_para_value(&env_, &host_, sess_.get(), "RESULT_SET_LIMIT", c.value), c.rc)
            << c.why;
        if (c.rc == 0)
            expected = static_cast<int32_t>(c.value);
        EXPECT_EQ(ini_get_sess_value(sess_.get(), INI_P_RESULT_SET_LIMIT), expected) << c.why;
        EXPECT_EQ(ini_get_tmp_ini_value(INI_P_RESULT_SET_LIMIT), expected) << "mirrored into the file values";
    }
    // The last row is a refusal, so the top entry belongs to it.
    EXPECT_EQ(top_code(), -838);
    EXPECT_STREQ(top_name(), "ini_set_sess_ini_para_value");
}

TEST_F(SessTest, OnlySessionLevelParametersAndKnownNames)
{
    // Two failures are told apart: -842 for a name that exists but may not be set per session,
    // -837 for a name that is not found. The value is 5 in each row, so the name alone decides.
    struct Case {
        const char* name;
        int32_t rc;
        const char* why;
    } cases[] = {
        {"CTL_PATH", -842, "kind 0"},           {"PORT_NUM", -842, "kind 1"}, {"CTL_BAK_NUM", -842, "kind 2"},
        {"NO_SUCH_PARAMETER", -837, "unknown"}, {"", -837, "empty"},
    };
    for (const Case& c : cases) {
        // Emptied for each row, so that a count of 1 shows that this failure pushed exactly one
        // entry.
        stk_.count = 0;
        EXPECT_EQ(ini_set_sess_ini_para_value(&env_, &host_, sess_.get(), c.name, 5), c.rc) << c.why;
        ASSERT_EQ(stk_.count, 1u) << c.why;
        EXPECT_EQ(top_code(), c.rc) << c.why;
        EXPECT_STREQ(top_name(), "ini_set_sess_ini_para_value") << c.why;
    }
    EXPECT_EQ(ini_get_sess_value(sess_.get(), INI_P_CTL_BAK_NUM), 0) << "the slot is not touched";
    EXPECT_EQ(ini_get_sess_value_double(sess_.get(), INI_P_SEL_RATE_EQU), 0.0);
    // Session-level doubles and texts take no integer, even one inside their bounds.
    ASSERT_EQ(ini_set_sess_ini_para_value_string(&env_, sess_.get(), "SQLTUNE_CATEGORY", "ABC"), 0);
    // The double setter accepts 1.0 for this same name, so the refusal here comes from the
    // parameter's type and not from its range.
    EXPECT_EQ(ini_set_sess_ini_para_value(&env_, &host_, sess_.get(), "SEL_RATE_EQU", 1), -838);
    EXPECT_EQ(ini_set_sess_ini_para_value(&env_, &host_, sess_.get(), "SQLTUNE_CATEGORY", 0), -838);
    EXPECT_STREQ(ini_get_sess_value_string(sess_.get(), INI_P_SQLTUNE_CATEGORY), "ABC");
    // The result of the by-index setter is not looked at; the slot itself is read back to show
    // that nothing was written.
    ini_set_sess_value(sess_.get(), INI_P_SEL_RATE_EQU, 1); // by index: ignored as well
    EXPECT_EQ(ini_get_sess_value_double(sess_.get(), INI_P_SEL_RATE_EQU), 0.0);
    stk_.count = 0;
    int32_t out = 0;
    EXPECT_EQ(ini_get_sess_ini_para_value(&env_, sess_.get(), "NO_SUCH", &out), -837);
    EXPECT_STREQ(top_name(), "ini_get_sess_ini_para_value");
    EXPECT_EQ(ini_reset_sess_ini_para_value(&env_, sess_.get(), "PORT_NUM"), -842);
    EXPECT_STREQ(top_name(), "ini_reset_sess_ini_para_value");
    EXPECT_EQ(ini_set_sess_ini_para_value(nullptr, &host_, sess_.get(), "NO_SUCH", 1), -837)
        << "no environment: the code is only returned";
}

namespace hostcheck {
// The hook is a plain function pointer and can capture nothing, so its answers and records live at
// namespace scope. A test sets answer and replace_with before each call that depends on them.
// Nothing resets calls, which is why it is compared with an earlier reading.
int32_t answer = 0;
// A negative number means that the caller's value is left alone.
int64_t replace_with = -1;
int calls = 0;
std::string seen_name;
// EXPECT and not ASSERT inside, because the ASSERT macros need a function that returns void.
int32_t check(void* sess, int32_t zero, const char* name, int64_t* value, void* a, void* b, int32_t* o1,
              int32_t* o2)
{
    calls++;
    seen_name = name;
    EXPECT_NE(sess, nullptr);
    EXPECT_EQ(zero, 0);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_NE(o1, nullptr);
    EXPECT_NE(o2, nullptr);
    if (replace_with >= 0)
        *value = replace_with;
    return answer;
}
} // namespace hostcheck

TEST_F(SessTest, HostCheckRunsFirstAndMayChangeTheValue)
{
    FakeHooks hooks;
    hooks.table.sess_para_check = hostcheck::check;
    hooks.install();
    link_.check_skip = 0;

    // A refusal wins before any lookup and goes on the session's own stack.
    hostcheck::answer = -9001;
    hostcheck::replace_with = -1;
    // Without the check this name would give -837, so getting -9001 shows that the check ran
    // before the lookup.
    EXPECT_EQ(ini_set_sess_ini_para_value(&env_, &host_, sess_.get(), "NO_SUCH", 1), -9001);
    EXPECT_EQ(hostcheck::seen_name, "NO_SUCH");
    ASSERT_EQ(sess_stk_.count, 1u);
    EXPECT_EQ(sess_stk_.entries[0].code, -9001);
    EXPECT_STREQ(sess_stk_.entries[0].name, "ini_set_sess_ini_para_value");
    EXPECT_EQ(stk_.count, 0u);

    // A changing check: the range applies to the caller's value, the changed one is stored.
    hostcheck::answer = 3;
    hostcheck::replace_with = 5;
    // A positive answer does not stop the setter: 3 comes back as the result and the value is
    // stored. The caller's 200 passes the range, and the replacement 5 is stored although it is
    // below the minimum of 100.
    EXPECT_EQ(ini_set_sess_ini_para_value(&env_, &host_, sess_.get(), "RESULT_SET_LIMIT", 200), 3);
    EXPECT_EQ(ini_get_sess_value(sess_.get(), INI_P_RESULT_SET_LIMIT), 5);
    hostcheck::replace_with = 200;
    // The opposite case: 99 is refused although the check would replace it with a valid 200. The
    // range error also takes the place of the answer 3, and the slot keeps 5.
    EXPECT_EQ(ini_set_sess_ini_para_value(&env_, &host_, sess_.get(), "RESULT_SET_LIMIT", 99), -838);
    EXPECT_EQ(ini_get_sess_value(sess_.get(), INI_P_RESULT_SET_LIMIT), 5);

    // With the host's flag set the check is skipped and the result is 0.
    int before = hostcheck::calls;
    link_.check_skip = 1;
    // answer is still 3 and replace_with still 200, so a result of 0 and a stored 300 show that
    // neither was used.
    EXPECT_EQ(ini_set_sess_ini_para_value(&env_, &host_, sess_.get(), "RESULT_SET_LIMIT", 300), 0);
    EXPECT_EQ(hostcheck::calls, before);
    EXPECT_EQ(ini_get_sess_value(sess_.get(), INI_P_RESULT_SET_LIMIT), 300);
}

TEST_F(SessTest, DoubleSetter)
{
    struct Case {
        const char* name;
        double value;
        int32_t rc;
        const char* why;
    } cases[] = {
        {"SEL_RATE_EQU", 0.5, 0, "in range"},
        {"SEL_RATE_EQU", 1.0, 0, "the maximum"},
        {"SEL_RATE_EQU", 1.5, -843, "above"},
        {"SEL_RATE_EQU", -0.1, -843, "below"},
        {"LPQ_MOTION_FACTOR", 0.5, -843, "below 1"},
        {"LPQ_MOTION_FACTOR", 1073741824.0, 0, "the maximum"},
        {"RESULT_SET_LIMIT", 1.0, -6803, "an integer parameter"},
        {"CKPT_FLUSH_RATE", 1.0, -842, "a double that is not session-level"},
        {"NO_SUCH", 1.0, -837, "unknown"},
    };
    // Rows build on each other: SEL_RATE_EQU takes 0.5, then 1.0, and the two refusals after that
    // must leave 1.0 for the check below the loop.
    for (const Case& c : cases) {
        EXPECT_EQ(ini_set_sess_ini_para_value_double(&env_, sess_.get(), c.name, c.value), c.rc) << c.why;
        if (c.rc != 0) {
            EXPECT_STREQ(top_name(), "ini_set_sess_ini_para_value_double") << c.why;
        }
    }
    EXPECT_EQ(ini_get_sess_value_double(sess_.get(), INI_P_SEL_RATE_EQU), 1.0);
    EXPECT_EQ(ini_get_tmp_ini_double_value(INI_P_LPQ_MOTION_FACTOR), 1073741824.0);
    double out = 0;
    EXPECT_EQ(ini_get_sess_ini_para_value_double(&env_, sess_.get(), "LPQ_MOTION_FACTOR", &out), 0);
    EXPECT_EQ(out, 1073741824.0);
    // Asking for an integer parameter as a double gives -838 from the getter, whereas the setter
    // answers the same mismatch with -6803.
    EXPECT_EQ(ini_get_sess_ini_para_value_double(&env_, sess_.get(), "RESULT_SET_LIMIT", &out), -838);
}

TEST_F(SessTest, TextSetter)
{
    // The lower-case name finds the parameter, so the lookup ignores case.
    EXPECT_EQ(ini_set_sess_ini_para_value_string(&env_, sess_.get(), "sqltune_category", "BATCH"), 0);
    EXPECT_STREQ(ini_get_sess_value_string(sess_.get(), INI_P_SQLTUNE_CATEGORY), "BATCH");
    EXPECT_STREQ(ini_get_tmp_ini_str_value(INI_P_SQLTUNE_CATEGORY), "BATCH");
    char out[INI_SESS_TEXT_SLOT] = "junk";
    EXPECT_EQ(ini_get_sess_ini_para_value_string(&env_, sess_.get(), "SQLTUNE_CATEGORY", out), 0);
    EXPECT_STREQ(out, "BATCH");

    // 127 characters and the terminator make 128 bytes, the longest text accepted.
    std::string max(127, 'c');
    EXPECT_EQ(ini_set_sess_ini_para_value_string(&env_, sess_.get(), "SQLTUNE_CATEGORY", max.c_str()), 0);
    EXPECT_EQ(std::string(ini_get_sess_value_string(sess_.get(), INI_P_SQLTUNE_CATEGORY)), max);
    std::string over(128, 'o');
    EXPECT_EQ(ini_set_sess_ini_para_value_string(&env_, sess_.get(), "SQLTUNE_CATEGORY", over.c_str()), -838)
        << "128 characters do not fit with the terminator";
    // A text that is too long is refused whole; it is not cut to fit.
    EXPECT_EQ(std::string(ini_get_sess_value_string(sess_.get(), INI_P_SQLTUNE_CATEGORY)), max)
        << "unchanged";

    EXPECT_EQ(ini_set_sess_ini_para_value_string(&env_, sess_.get(), "RESULT_SET_LIMIT", "1"), -838);
    EXPECT_EQ(ini_set_sess_ini_para_value_string(&env_, sess_.get(), "CTL_PATH", "/x"), -842);
    EXPECT_EQ(ini_get_sess_ini_para_value_string(&env_, sess_.get(), "RESULT_SET_LIMIT", out), -838);
    EXPECT_STREQ(top_name(), "ini_get_sess_ini_para_value_string");
    // By index, a null text clears the slot to an empty string.
    ini_set_sess_value_string(sess_.get(), INI_P_SQLTUNE_CATEGORY, nullptr);
    EXPECT_STREQ(ini_get_sess_value_string(sess_.get(), INI_P_SQLTUNE_CATEGORY), "");
}

TEST_F(SessTest, ResetRestoresTheValueInForce)
{
    // These are the values in force that the reset must bring back. The setters below also write
    // their values into the file values, so a reset that read from there would return 200 and not
    // 10000.
    ini_set_value_low(INI_P_RESULT_SET_LIMIT, 10000, 0);
    ini_set_double_value_low(INI_P_SEL_RATE_EQU, 0, 0.25);
    ini_set_str_value(INI_P_SQLTUNE_CATEGORY, "DEFAULT");

    ASSERT_EQ(ini_set_sess_ini_para_value(&env_, &host_, sess_.get(), "RESULT_SET_LIMIT", 200), 0);
    ASSERT_EQ(ini_set_sess_ini_para_value_double(&env_, sess_.get(), "SEL_RATE_EQU", 0.75), 0);
    ASSERT_EQ(ini_set_sess_ini_para_value_string(&env_, sess_.get(), "SQLTUNE_CATEGORY", "MINE"), 0);
    int32_t v = 0;
    ASSERT_EQ(ini_get_sess_ini_para_value(&env_, sess_.get(), "RESULT_SET_LIMIT", &v), 0);
    EXPECT_EQ(v, 200);
    // Given a session record, the general getter prefers the session's 200 to the 10000 in force.
    EXPECT_EQ(ini_get_value(sess_.get(), INI_P_RESULT_SET_LIMIT), 200);

    // One reset function serves integer, double and text parameters alike.
    for (const char* name : {"RESULT_SET_LIMIT", "SEL_RATE_EQU", "SQLTUNE_CATEGORY"})
        EXPECT_EQ(ini_reset_sess_ini_para_value(&env_, sess_.get(), name), 0) << name;
    EXPECT_EQ(ini_get_sess_value(sess_.get(), INI_P_RESULT_SET_LIMIT), 10000);
    EXPECT_EQ(ini_get_sess_value_double(sess_.get(), INI_P_SEL_RATE_EQU), 0.25);
    EXPECT_STREQ(ini_get_sess_value_string(sess_.get(), INI_P_SQLTUNE_CATEGORY), "DEFAULT");
    EXPECT_EQ(stk_.count, 0u);
}

TEST_F(SessTest, DdlAutoCommitInForce)
{
    // Starts at a value that is neither expected result, so the first check proves that the word
    // was written.
    int32_t word = -5;
    ini_set_sess_para_value(&word);
    EXPECT_EQ(word, 1) << "the default";
    ini_set_value_low(INI_P_DDL_AUTO_COMMIT, 0, 0);
    ini_set_sess_para_value(&word);
    EXPECT_EQ(word, 0);
}

} // namespace

}  // namespace rvi_t_ini_sess_test
