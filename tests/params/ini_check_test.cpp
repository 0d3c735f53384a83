// Whole-set checks of the values in force, trace masks and COMMIT_WRITE.
#include "params/ini_check.h"
#include "params/ini_value.h"
#include "params_host.h"

#include <string>

namespace rvi_t_ini_check_test { // own names: the test programs are unity builds

namespace {

using paramstest::ConsoleCapture;
using paramstest::ParamsTest;

// Runs the checks on parameter values and the small text parsers beside them, mostly from case
// tables where each row gives an input and the result it must produce. Tests that touch the shared
// parameter records use ParamsTest; the pure parsers need no fixture. Env ties an execution
// environment to an error stack, so a test can see which code was pushed and under which function
// name. The whole-set check both judges and rewrites the records, so its table resets them before
// each row and its adjustments are read back afterwards.
struct Env {
    exec_env env{};
    zverr_stk stk{};
    Env() { zverr_stk_init(&env, &stk); }
    ~Env() { zverr_stk_deinit(&env); }
    // An empty stack reads as 0, the value that also means success. Without this test, count - 1
    // would index outside the entries.
    int32_t top() const { return stk.count == 0 ? 0 : stk.entries[stk.count - 1].code; }
};

// The kind picks the bounds. Kind 1 takes items 1 to 31 and no 0; kind 0 stops at 12 and takes a 0
// only in last place, so "5:0" passes and "0:5" does not.
TEST(IniMask, CheckKindOneAndZero)
{
    std::string all31;
    // Builds "31:30:...:1". The colon is left out after the 1 because an empty last item is
    // refused, as the "1:2:" row shows.
    for (int i = 31; i >= 1; i--)
        all31 += std::to_string(i) + (i > 1 ? ":" : "");
    struct Case {
        const char* text;
        int32_t kind;
        int32_t valid;
        const char* why;
    } cases[] = {
        {"1", 1, 1, "one item"},
        {"1:2", 1, 1, "two items"},
        {"2:3:31", 1, 1, "the top item"},
        {"1:02", 1, 1, "a leading zero in the last item"},
        {"3 :4", 1, 1, "a blank before the colon"},
        {all31.c_str(), 1, 1, "every item, in reverse"},
        {"", 1, 0, "empty"},
        {"0", 1, 0, "kind 1 has no item 0"},
        {"32", 1, 0, "past the top"},
        {"1:1", 1, 0, "repeated"},
        {"1:2:", 1, 0, "empty last item"},
        {"1::2", 1, 0, "empty middle item"},
        {":1", 1, 0, "empty first item"},
        {"001:2", 1, 0, "an item of three characters"},
        {"100", 1, 0, "a number past the top"},
        {"99999999999999999999", 1, 0, "a number that would wrap"},
        {"0", 0, 1, "a final 0 for kind 0"},
        {"5:0", 0, 1, "a final 0 after items"},
        {"12", 0, 1, "top of kind 0"},
        {"13", 0, 0, "past the top of kind 0"},
        {"0:5", 0, 0, "0 only as the last item"},
        {"12", 2, 1, "kind 2 bound"},
        {"0", 2, 1, "kind 2 has no lower bound"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini_check_sql_log_mask(c.text, c.kind), c.valid) << c.why << ": '" << c.text << "'";
    // Blanks pad a valid item, so length alone decides the result: 126 blanks and a digit make 127
    // characters and pass, 128 blanks and a digit make 129 and fail.
    std::string long_text(126, ' ');
    long_text += "1";
    EXPECT_EQ(ini_check_sql_log_mask(long_text.c_str(), 1), 1) << "127 characters";
    long_text = std::string(128, ' ') + "1";
    EXPECT_EQ(ini_check_sql_log_mask(long_text.c_str(), 1), 0) << "129 characters";
    EXPECT_EQ(ini_check_sql_log_mask(nullptr, 1), 0);
}

// Item n sets bit n - 1, so "2:3:31" gives 0x2 + 0x4 + 0x40000000 = 0x40000006. A final 0 is
// accepted but adds no bit.
TEST(IniMask, ConvertKindOne)
{
    // Conversion is looser than the check: "1:2:" still yields both its bits. Texts such as "32"
    // or "0:5" come back as 1, which is also the mask of item 1, so a result of 1 does not prove
    // that the text was good.
    struct Case {
        const char* text;
        uint32_t bits;
    } cases[] = {
        {"31", 0x40000000u}, {"2:3:31", 0x40000006u},
        {"5:0", 0x10u},      {"1:2:", 0x3u},
        {"32", 1u},          {"0:5", 1u},
        {"0", 0u},           {"1:1", 1u},
        {"123:1", 1u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini_convert_sql_log_mask(c.text, 1), c.bits) << c.text;
    // Kind 0 ends at 12 here too: 13 falls back to 1, while 12 sets bit 11, which is 0x800.
    EXPECT_EQ(ini_convert_sql_log_mask("13", 0), 1u);
    EXPECT_EQ(ini_convert_sql_log_mask("12", 0), 0x800u);
}

// The flag is 1 for WAIT and 0 for NOWAIT, and 1 when only BATCH is given. IMMEDIATE or BATCH must
// come before the wait word; either part may stand alone, and letter case and surrounding white
// space do not matter.
TEST(IniCommitWrite, Validate)
{
    // 10 characters, 110 blanks and "WAIT" make 124, then 5 blanks bring the text to 129. The
    // words are valid, so only the length can cause the refusal.
    std::string long_text = "IMMEDIATE," + std::string(110, ' ') + "WAIT";
    long_text += std::string(129 - long_text.size(), ' ');
    struct Case {
        const char* text;
        int32_t rc;
        int32_t flag;
    } cases[] = {
        {"IMMEDIATE,WAIT", 0, 1},
        {"BATCH,WAIT", 0, 1},
        {"IMMEDIATE,NOWAIT", 0, 0},
        {"BATCH , NOWAIT", 0, 0},
        {"immediate,nowait", 0, 0},
        {"WAIT", 0, 1},
        {"NOWAIT", 0, 0},
        {"\tBATCH\r\n", 0, 1},
        {"WAIT,IMMEDIATE", -843, -7},
        {"IMMEDIATE,BATCH", -843, -7},
        {"BATCH,WAIT,WAIT", -843, -7},
        {"IMM", -843, -7},
        {long_text.c_str(), -843, -7},
        {",WAIT", -843, -7},
        {"BATCH,", -843, -7},
        {"", -843, -7},
    };
    for (const Case& c : cases) {
        // -7 is no valid flag, so finding it afterwards proves that a refused text leaves the
        // output untouched.
        int32_t flag = -7;
        EXPECT_EQ(ini_commit_write_str_validate(nullptr, c.text, &flag), c.rc) << "'" << c.text << "'";
        EXPECT_EQ(flag, c.flag) << "'" << c.text << "'";
    }
    ASSERT_EQ(long_text.size(), 129u);
    // Dropping one trailing blank gives 128 characters with the same words. The null flag pointer
    // shows that a caller may ask for the verdict alone.
    EXPECT_EQ(ini_commit_write_str_validate(nullptr, long_text.substr(0, 128).c_str(), nullptr), 0)
        << "128 characters pass";
}

TEST_F(ParamsTest, CommitWriteSetterKeepsTextAndFlagTogether)
{
    Env e;
    // The plain string setter stores only the text, and -1 then marks the flag as not known. The
    // getter has to derive 0 from NOWAIT and keep it in the record.
    ini_set_str_value(INI_P_COMMIT_WRITE, "BATCH,NOWAIT");
    global_ini_info.commit_write_wait = -1;
    EXPECT_EQ(ini_get_commit_write_value(&e.env), 0) << "computed from the text when not yet known";
    EXPECT_EQ(global_ini_info.commit_write_wait, 0);

    EXPECT_EQ(ini_set_commit_write_value(&e.env, "immediate,wait"), 0);
    EXPECT_STREQ(ini_get_str_value(INI_P_COMMIT_WRITE), "immediate,wait");
    EXPECT_EQ(ini_get_commit_write_value(&e.env), 1);

    // Both words are valid but in the wrong order. The setter has to check before it stores
    // anything, or text and flag could disagree after a refusal.
    EXPECT_EQ(ini_set_commit_write_value(&e.env, "WAIT,BATCH"), -843);
    EXPECT_EQ(e.top(), -843);
    EXPECT_STREQ(e.stk.entries[e.stk.count - 1].name, "ini_set_commit_write_value");
    EXPECT_STREQ(ini_get_str_value(INI_P_COMMIT_WRITE), "immediate,wait") << "a refused text changes nothing";
    EXPECT_EQ(ini_get_commit_write_value(&e.env), 1);
}

TEST(IniRange, PageEncryptionSliceSizes)
{
    for (uint32_t v : {0u, 512u, 4096u})
        EXPECT_EQ(ini_check_global_page_enc_slice_size(v), 1) << v;
    // 1024 and 8192 are refused although they are powers of two, so the rule is a fixed set of
    // sizes and not a power-of-two or range test.
    for (uint32_t v : {1u, 1024u, 8192u, 0xFFFFFFFFu})
        EXPECT_EQ(ini_check_global_page_enc_slice_size(v), 0) << v;
}

TEST_F(ParamsTest, StackDistanceAgainstTheCheckSize)
{
    // Distance counts in both directions. The far addresses lie 1 MiB away, 16 times this 64 KiB
    // limit, so ordinary frame sizes cannot change the outcome.
    global_ini_info.stack_check_size = 64 * 1024;
    char here = 0;
    EXPECT_EQ(ini_check_work_thrd_stack_overflow(&here), 0) << "the caller's own frame";
    EXPECT_EQ(ini_check_work_thrd_stack_overflow(&here - 1024 * 1024), 1) << "far below";
    EXPECT_EQ(ini_check_work_thrd_stack_overflow(&here + 1024 * 1024), 1) << "far above";
}

// A set of values in force that passes the whole check.
void sound_values()
{
    // After a reset this is the one value that must be set for the whole check to pass. Rows about
    // other rules call it first, so that the instance name rule does not answer for them.
    ini_set_str_value(INI_P_INSTANCE_NAME, "ZV01");
}

TEST_F(ParamsTest, WholeCheckRefusesAndAdjusts)
{
    struct Case {
        // A plain function pointer, so the setup lambdas cannot capture anything and work only on
        // the global records.
        void (*setup)();
        int32_t rc;
        const char* message;
        const char* why;
    } cases[] = {
        {[] { ini_set_str_value(INI_P_INSTANCE_NAME, "ABCDEFGHIJKLMNOP"); }, 0, nullptr, "16 characters"},
        {[] { ini_set_str_value(INI_P_INSTANCE_NAME, "ABCDEFGHIJKLMNOPQ"); }, -803,
         "ERROR: the length of instance_name must less than 17 and more than 0\n", "17 characters"},
        {[] { ini_set_str_value(INI_P_INSTANCE_NAME, ""); }, -803,
         "ERROR: the length of instance_name must less than 17 and more than 0\n", "empty"},
        {[] {
             sound_values();
             ini_set_value(INI_P_DW_PORT, 5236);
             ini_set_str_value(INI_P_VAV_PATH, "/dev/vav");
         },
         -803, "ERROR: when dw_port configured, cannot configure VAV_PATH\n",
         "watch port with a voting disk"},
        {[] {
             sound_values();
             ini_set_value(INI_P_DW_PORT, 5236);
         },
         0, nullptr, "watch port alone"},
        {[] {
             sound_values();
             ini_set_value(INI_P_MPP_INI, 1);
         },
         -803, "ERROR: has configured mpp_ini, but not configured mal_ini in zv.ini\n", "MPP without mail"},
        {[] {
             sound_values();
             ini_set_value(INI_P_ARCH_INI, 1);
             // The archive switch alone does not tell local from remote; the installed source
             // does, and its 1 makes the mail configuration mandatory.
             rvi::params::set_remote_archive_source([] { return 1; });
         },
         -803, "ERROR: has configured non-local archive, but not configured mal_ini in zv.ini\n",
         "remote archive without mail"},
        {[] {
             sound_values();
             // Passes only if the reset before this row has also dropped the remote archive source
             // set by the row above.
             ini_set_value(INI_P_ARCH_INI, 1);
         },
         0, nullptr, "local archive only"},
        {[] {
             sound_values();
             ini_set_value(INI_P_DFS_INI, 1);
             // A plain local path is refused once the distributed store is on; the adjustment part
             // below passes with "$/db".
             ini_set_str_value(INI_P_DFS_PATH, "/local/path");
         },
         -803, "ERROR: invalid dfs_path\n", "a distributed store needs its path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        rvi::params::reset_for_test();
        c.setup();
        Env e;
        // The capture has to be in place before the check runs, because the message is compared in
        // full.
        ConsoleCapture console;
        EXPECT_EQ(ini_info_valid(&e.env), c.rc);
        if (c.message != nullptr) {
            EXPECT_EQ(console.text(), c.message);
            EXPECT_EQ(e.top(), -803);
            EXPECT_STREQ(e.stk.entries[0].name, "ini_info_valid");
        } else {
            EXPECT_EQ(e.stk.count, 0u);
        }
    }

    rvi::params::reset_for_test();
    sound_values();
    // From here on the values are corrected, not refused: the check returns 0 and rewrites the
    // records. The file count 1 becomes 5, the view setting 9 becomes 0 and 100 task threads
    // become 64, while 8 worker threads stay.
    ini_set_value(INI_P_SVR_LOG, 2);
    ini_set_value(INI_P_SVR_LOG_FILE_NUM, 1);
    ini_set_value(INI_P_HASH_ACTIVE_TRX_VIEW, 9);
    ini_set_value(INI_P_UTHR_FLAG, 1);
    ini_set_value(INI_P_TASK_THREADS, 100);
    ini_set_value(INI_P_WORKER_THREADS, 8);
    ini_set_value(INI_P_DFS_INI, 1);
    ini_set_value(INI_P_DFS_HUGE_SUPPORT, 1);
    ini_set_str_value(INI_P_DFS_PATH, "$/db");
    EXPECT_EQ(ini_info_valid(nullptr), 0);
    EXPECT_EQ(ini_get_value_ex(INI_P_SVR_LOG_FILE_NUM, 0), 5);
    EXPECT_EQ(ini_get_value_ex(INI_P_HASH_ACTIVE_TRX_VIEW, 0), 0);
    EXPECT_EQ(ini_get_value_ex(INI_P_TASK_THREADS, 0), 64);
    EXPECT_EQ(ini_get_value_ex(INI_P_WORKER_THREADS, 0), 8);
    // This value and the two below were not set by the test, yet all must read 1 after the check.
    EXPECT_EQ(ini_get_value_ex(INI_P_HUGE_WITH_DELTA, 0), 1);
    EXPECT_EQ(ini_get_value_ex(INI_P_RLOG_GEN_FOR_HUGE, 0), 1);
    EXPECT_EQ(ini_get_value_ex(INI_P_ISOLATION_LEVEL, 0), 1);
}

TEST_F(ParamsTest, NlsFormatsLoseTimeZoneElementsOnlyWhereTheyMeanNothing)
{
    sound_values();
    // The same text is given to a plain date and to a timestamp with time zone; the first must
    // lose it and the second must keep it.
    const char* tz = "YYYY-MM-DD HH24:MI:SS TZH:TZM";
    ini_set_str_value(INI_P_NLS_DATE_FORMAT, tz);
    ini_set_str_value(INI_P_NLS_TIME_FORMAT, "HH24:MI TZM");
    ini_set_str_value(INI_P_NLS_TIMESTAMP_FORMAT, "YYYY-MM-DD HH24:MI:SS.FF6");
    ini_set_str_value(INI_P_NLS_TIMESTAMP_TZ_FORMAT, tz);
    ini_set_str_value(INI_P_NLS_TIME_TZ_FORMAT, "YYYY-MM-DD XQJZ");
    ConsoleCapture console;
    EXPECT_EQ(ini_info_valid(nullptr), 0) << "format faults never fail the whole check";
    EXPECT_STREQ(ini_get_str_value(INI_P_NLS_DATE_FORMAT), "");
    EXPECT_STREQ(ini_get_str_value(INI_P_NLS_TIME_FORMAT), "");
    EXPECT_STREQ(ini_get_str_value(INI_P_NLS_TIMESTAMP_FORMAT), "YYYY-MM-DD HH24:MI:SS.FF6");
    EXPECT_STREQ(ini_get_str_value(INI_P_NLS_TIMESTAMP_TZ_FORMAT), tz);
    EXPECT_STREQ(ini_get_str_value(INI_P_NLS_TIME_TZ_FORMAT), "") << "an unparsable format is emptied";
    // Several formats are reported in one run, so the messages are searched for in the captured
    // text and not compared as a whole.
    std::string text = console.text();
    EXPECT_NE(text.find(std::string("ERROR: NLS_DATE/TIME/TIMESTAMP_FORMAT value : ") + tz +
                        " can't contain tzh/tzm flag! \n"),
              std::string::npos);
    EXPECT_NE(
        text.find("ERROR: NLS_DATE/TIME/TIMESTAMP_FORMAT/TIMESTAMP_TZ/TIME_TZ value : YYYY-MM-DD XQJZ is "
                  "illegal!\n"),
        std::string::npos);
}

TEST_F(ParamsTest, SqlLogMaskNeedsTheServerLog)
{
    // The source offers 0x24 from the start, but the getter answers 0 until SVR_LOG is on. A null
    // source also gives 0, even with the log on.
    rvi::params::set_sql_log_mask_source([] { return 0x24u; });
    EXPECT_EQ(ini_get_sql_log_mask(), 0u);
    ini_set_value(INI_P_SVR_LOG, 1);
    EXPECT_EQ(ini_get_sql_log_mask(), 0x24u);
    rvi::params::set_sql_log_mask_source(nullptr);
    EXPECT_EQ(ini_get_sql_log_mask(), 0u);
}

} // namespace

}  // namespace rvi_t_ini_check_test
