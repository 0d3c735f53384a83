// The timer configuration with a fake date host: reading, schedule checks, the writer and
// the run-time changes.
#include "compconf/timer_cfg.h"
#include "os/file.h"
#include "params/cfg_text_file.h"
#include "params/ini_aux.h"
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "params/params_host.h"
#include "timer_cfg_fake_host.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace rvi_t_timer_cfg_test { // own names: the test programs are unity builds

namespace {

using paramstest::ConsoleCapture;
using paramstest::FakeHooks;
using paramstest::ParamsTest;

using timertest::fake_check;
using timertest::fake_cmp;
using timertest::fake_decode;
using timertest::fake_format;
using timertest::fake_parse;

// The tests drive the timer configuration through a real zvtimer.ini in a temporary directory,
// with the date call-backs replaced by fakes. Text goes through read into a global timer list, and
// the writer or a run-time change turns that list back into text, which many tests compare or read
// again. Direct calls of the writer stand between ntimer_cfg_sys_enter and ntimer_cfg_sys_exit,
// while the add, open, close and drop calls are made without them. This counter, reset in set-up,
// records how often the start check was asked.
int g_once_calls = 0;
// Accepts a narrow band around one minute expressed as part of a day: 1/1440 is about 0.000694.
// Zero or an hour, about 0.0417, is refused. The count goes up before the verdict, so refused
// calls are counted too.
int32_t fake_once(const void*, const void*, double day_fraction)
{
    g_once_calls++;
    return day_fraction > 0.0006 && day_fraction < 0.0007 ? 0 : -1;
}

// Refuses the text "bad" and accepts anything else, an empty interval included. Set-up does not
// install it, so type 10 timers pass without a repeat check unless a test adds it.
int32_t fake_repeat(void*, const void* timer)
{
    return strcmp(static_cast<const ntimer_cfg*>(timer)->repeat_interval, "bad") == 0 ? -1 : 0;
}

class TimerTest : public ParamsTest {
  protected:
    void SetUp() override
    {
        ParamsTest::SetUp();
        // mkdtemp replaces the six X characters in place, so the string needs a writable buffer
        // and afterwards holds the real directory name.
        std::string tmpl = testing::TempDir() + "rvi_timer_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        file_ = dir_ + "/zvtimer.ini";
        // The configuration finds its file through this parameter, so it must be set before the
        // first read.
        ini_set_str_value(INI_P_CONFIG_PATH, dir_.c_str());
        hooks_.table.dt_parse = fake_parse;
        hooks_.table.dt_check = fake_check;
        hooks_.table.dt_cmp = fake_cmp;
        hooks_.table.dt_decode = fake_decode;
        hooks_.table.dt_format = fake_format;
        hooks_.table.timer_start_check = fake_once;
        hooks_.install();
        g_once_calls = 0;
    }
    void TearDown() override
    {
        // A failed read leaves inited_ false, and then there is no list to release.
        if (inited_)
            ntimer_cfg_sys_destroy();
        std::error_code ec;
        // The error_code form does not throw, so a directory that cannot be removed does not stop
        // the base tear-down.
        std::filesystem::remove_all(dir_, ec);
        ParamsTest::TearDown();
    }
    // Replaces the file and loads it, releasing the list of an earlier successful read first.
    // Pointers to timers taken before the call are therefore dead after it. Passing 0 for check
    // loads timers without the schedule checks.
    int32_t read(const std::string& text, int32_t check = 1)
    {
        if (inited_)
            ntimer_cfg_sys_destroy();
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before the configuration opens it.
        std::ofstream(file_, std::ios::binary) << text;
        exec_env env{};
        int32_t rc = ntimer_cfg_sys_init(&env, check);
        inited_ = rc == 0;
        return rc;
    }
    std::string dir_;
    std::string file_;
    FakeHooks hooks_;
    // True while a list is loaded that tear-down must release. Tests that call the init or destroy
    // functions themselves have to keep it in step.
    bool inited_ = false;
};

// A daily timer with every key, as a host would write it.
const char kDaily[] = "[T1]\nTYPE = 2\nFREQ_MONTH_WEEK_INTERVAL = 1\nFREQ_SUB_INTERVAL = 0\n"
                      "FREQ_MINUTE_INTERVAL = 30\nSTART_TIME = 08:00:00\nEND_TIME = 20:00:00\n"
                      "DURING_START_DATE = 2024-01-01 00:00:00\nDURING_END_DATE = 2025-01-01 00:00:00\n"
                      "NO_END_DATE_FLAG = 0\nDESCRIBE = nightly\nIS_VALID = 1\n";

TEST_F(TimerTest, ReadAndCheckEdges)
{
    struct Case {
        const char* why;
        std::string text;
        int32_t rc;
    };
    // The codes separate two stages: -802 and -803 come from reading a key or value, the
    // NTIMER_ERR values from checking the finished timer. With a minute interval of 0 the day has
    // one run, so an end of 01:00 before a start of 23:00 is ignored; with 5 the same pair is
    // refused. The last two rows fix the length limit, 128 taken and 129 refused.
    const Case cases[] = {
        {"type alone keeps the sub interval at -1", "[T]\nTYPE = 1\n", NTIMER_ERR_DAY},
        {"whole daily timer", kDaily, 0},
        {"one run a day ignores the end fields",
         "[T]\nTYPE = 2\nFREQ_MONTH_WEEK_INTERVAL = 1\nFREQ_SUB_INTERVAL = 0\nFREQ_MINUTE_INTERVAL = 0\n"
         "START_TIME = 23:00:00\nEND_TIME = 01:00:00\nDURING_START_DATE = 2024-01-01 00:00:00\n"
         "DURING_END_DATE = 2020-01-01 00:00:00\n",
         0},
        {"start after end within the day",
         "[T]\nTYPE = 2\nFREQ_MONTH_WEEK_INTERVAL = 1\nFREQ_SUB_INTERVAL = 0\nFREQ_MINUTE_INTERVAL = 5\n"
         "START_TIME = 23:00:00\nEND_TIME = 01:00:00\n",
         NTIMER_ERR_START_TIME},
        {"repeat type without the host's check", "[T]\nTYPE = 10\n", 0},
        {"week type with an empty day mask",
         "[T]\nTYPE = 3\nFREQ_MONTH_WEEK_INTERVAL = 1\nFREQ_SUB_INTERVAL = 0\nFREQ_MINUTE_INTERVAL = 0\n",
         NTIMER_ERR_PARAMS},
        {"month day 32",
         "[T]\nTYPE = 4\nFREQ_MONTH_WEEK_INTERVAL = 1\nFREQ_SUB_INTERVAL = 32\nFREQ_MINUTE_INTERVAL = 0\n",
         NTIMER_ERR_PARAMS},
        {"interval 0 for a monthly timer",
         "[T]\nTYPE = 5\nFREQ_MONTH_WEEK_INTERVAL = 0\nFREQ_SUB_INTERVAL = 1\nFREQ_MINUTE_INTERVAL = 0\n",
         NTIMER_ERR_MONTH_WEEK},
        {"names that differ only in case", "[Tm]\nTYPE = 10\n[TM]\nTYPE = 10\n", NTIMER_ERR_EXIST},
        {"key of another component", "[T]\nTIMER_NAME = x\n", -802},
        {"type out of range", "[T]\nTYPE = 11\n", -803},
        {"unparsable date", "[T]\nSTART_TIME = noon\n", -803},
        {"128 characters", "[T]\nTYPE = 10\nDESCRIBE = " + std::string(128, 'd') + "\n", 0},
        {"129 characters", "[T]\nTYPE = 10\nDESCRIBE = " + std::string(129, 'd') + "\n", -803},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ConsoleCapture con;
        EXPECT_EQ(read(c.text), c.rc);
        if (c.rc != 0)
            EXPECT_EQ(ntimer_cfg_sys_get()->head, nullptr); // nothing stays configured
    }
}

TEST_F(TimerTest, NumbersAndOnceOnlyNormalisation)
{
    // Numbers follow the C prefixes: 010 is octal and gives 8, 0x9 is hexadecimal and gives 9. The
    // check is off because these timers carry nothing but a type. Looking up "a" for section A
    // also shows that case is ignored.
    ASSERT_EQ(read("[A]\nTYPE = 010\n[B]\nTYPE = 0x9\n", 0), 0);
    EXPECT_EQ(ntimer_cfg_find_by_name("a")->type, 8);
    EXPECT_EQ(ntimer_cfg_find_by_name("B")->type, 9);

    // A type 1 timer runs once, so the check clears the no-end flag even though the file sets it
    // to 1.
    ASSERT_EQ(read("[O]\nTYPE = 1\nFREQ_SUB_INTERVAL = 0\nFREQ_MINUTE_INTERVAL = 0\nNO_END_DATE_FLAG = 1\n"
                   "END_TIME = 12:00:00\nDURING_START_DATE = 2024-01-01 00:00:00\n"),
              0);
    ntimer_cfg* t = ntimer_cfg_find_by_name("O");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->no_end_date_flag, 0u);
    // Exactly one call also shows that the unchecked read above did not ask the host.
    EXPECT_EQ(g_once_calls, 1);
    ntimer_cfg_sys_enter();
    ASSERT_EQ(ntimer_cfg_sys_write_to_file(), 0);
    ntimer_cfg_sys_exit();
    const std::string text = elogtest::read_file(file_);
    EXPECT_NE(text.find("\tNO_END_DATE_FLAG     = 0        \n"), std::string::npos);
    // the time-alone END_TIME was replaced by the end of the day
    EXPECT_NE(text.find("\tEND_TIME             = 23:59:59        \n"), std::string::npos) << text;
}

TEST_F(TimerTest, RepeatIntervalThroughTheHost)
{
    // The table was installed during set-up, so a changed entry is installed again before it is
    // used.
    hooks_.table.timer_validate = fake_repeat;
    hooks_.install();
    // The fake would accept a missing interval, so this refusal comes from the configuration
    // itself. ReadAndCheckEdges accepts the same text because no call-back is set there.
    EXPECT_EQ(read("[T]\nTYPE = 10\n"), NTIMER_ERR_REPEAT);
    EXPECT_EQ(read("[T]\nTYPE = 10\nREPEAT_INTERVAL = bad\n"), NTIMER_ERR_REPEAT);
    // The value contains an equals sign of its own, which must not upset the split between key and
    // value.
    EXPECT_EQ(read("[T]\nTYPE = 10\nREPEAT_INTERVAL = FREQ=DAILY\n"), 0);
}

TEST_F(TimerTest, UnsetIntervalsSurviveARewrite)
{
    ASSERT_EQ(read("[T]\nTYPE = 10\n"), 0);
    ntimer_cfg_sys_enter();
    ASSERT_EQ(ntimer_cfg_sys_write_to_file(), 0);
    ntimer_cfg_sys_exit();
    const std::string text = elogtest::read_file(file_);
    // In memory -1 marks an interval that was not given. The writer must not print that number;
    // the re-read below shows that the mark still comes back as -1.
    EXPECT_EQ(text.find("= -1"), std::string::npos) << text;
    ASSERT_EQ(read(text), 0);
    const ntimer_cfg* t = ntimer_cfg_find_by_name("T");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->freq_month_week_interval, -1);
    EXPECT_EQ(t->freq_sub_interval, -1);
    EXPECT_EQ(t->freq_minute_interval, -1);
}

TEST_F(TimerTest, MissingFileIsCreatedEmpty)
{
    exec_env env{};
    // Init is called directly because read would create the file first. inited_ is then set by
    // hand so that tear-down releases the list.
    ASSERT_EQ(ntimer_cfg_sys_init(&env, 1), 0);
    inited_ = true;
    EXPECT_EQ(ntimer_cfg_sys_get()->count, 0);
    struct stat st;
    ASSERT_EQ(stat(file_.c_str(), &st), 0);
    // Size 0 means that not even the header comments of the writer are put into a new file.
    EXPECT_EQ(st.st_size, 0);
}

TEST_F(TimerTest, SecondReadWithoutDestroyReplacesTheList)
{
    // LeakSanitizer reports the first list if the second read drops it unfreed.
    std::ofstream(file_, std::ios::binary) << "[A]\nTYPE = 8\n[B]\nTYPE = 9\n";
    exec_env env{};
    ASSERT_EQ(ntimer_cfg_sys_init(&env, 0), 0);
    inited_ = true;
    std::ofstream(file_, std::ios::binary) << "[C]\nTYPE = 8\n";
    // Calling init directly matters here: read would destroy the first list beforehand and hide
    // the case. The file now holds C alone, so A and B must be gone and the count is 1, not 3.
    ASSERT_EQ(ntimer_cfg_sys_init(&env, 0), 0);
    EXPECT_EQ(ntimer_cfg_sys_get()->count, 1);
    EXPECT_EQ(ntimer_cfg_find_by_name("A"), nullptr);
    EXPECT_NE(ntimer_cfg_find_by_name("C"), nullptr);
}

TEST_F(TimerTest, WriterTextWorkedOutByHand)
{
    ASSERT_EQ(read(kDaily), 0);
    ntimer_cfg_sys_enter();
    ASSERT_EQ(ntimer_cfg_sys_write_to_file(), 0);
    ntimer_cfg_sys_exit();
    // Keys are padded to 20 characters, the longer FREQ_MONTH_WEEK_INTERVAL is followed by eight
    // blanks, and so is each value. REPEAT_INTERVAL appears with an empty value although the input
    // has no such key.
    const std::string expected = "#Zorvan Database Timer Configuration file\n#this is comments\n\n"
                                 "[T1]\n"
                                 "\tTYPE                 = 2        \n"
                                 "\tFREQ_MONTH_WEEK_INTERVAL        = 1        \n"
                                 "\tFREQ_SUB_INTERVAL    = 0        \n"
                                 "\tFREQ_MINUTE_INTERVAL = 30        \n"
                                 "\tREPEAT_INTERVAL      =         \n"
                                 "\tSTART_TIME           = 08:00:00        \n"
                                 "\tEND_TIME             = 20:00:00        \n"
                                 "\tDURING_START_DATE    = 2024-01-01 00:00:00        \n"
                                 "\tDURING_END_DATE      = 2025-01-01 00:00:00        \n"
                                 "\tNO_END_DATE_FLAG     = 0        \n"
                                 "\tDESCRIBE             = nightly        \n"
                                 "\tIS_VALID             = 1        \n"
                                 "\n";
    const std::string first = elogtest::read_file(file_);
    EXPECT_EQ(first, expected);
    // Read back and written again: the same text.
    ASSERT_EQ(read(first), 0);
    // The second pass shows that the reader drops the padding blanks; kept, they would become part
    // of the texts and the file would grow with each rewrite.
    ntimer_cfg_sys_enter();
    ASSERT_EQ(ntimer_cfg_sys_write_to_file(), 0);
    ntimer_cfg_sys_exit();
    EXPECT_EQ(elogtest::read_file(file_), expected);
}

// The times and dates of the timers added at run time: 06:00 to 07:00, February 2024.
struct RunTimeDates {
    // Each buffer has the 13 bytes that fake_parse clears and fills; a shorter one would be
    // overrun.
    unsigned char start[13], end[13], ds[13], de[13];
    // EXPECT is used because the ASSERT macros contain a return statement that a constructor
    // cannot hold.
    RunTimeDates()
    {
        EXPECT_EQ(fake_parse("06:00:00", 8, start), 1);
        EXPECT_EQ(fake_parse("07:00:00", 8, end), 1);
        EXPECT_EQ(fake_parse("2024-02-01 00:00:00", 19, ds), 1);
        EXPECT_EQ(fake_parse("2024-03-01 00:00:00", 19, de), 1);
    }
};

TEST_F(TimerTest, RunTimeChanges)
{
    ASSERT_EQ(read(kDaily), 0);
    exec_env env{};
    RunTimeDates d;
    const unsigned char *start = d.start, *end = d.end, *ds = d.ds, *de = d.de;
    ntimer_cfg* out = nullptr;
    // A repeat interval the reader would refuse at the next start is refused now.
    EXPECT_EQ(ntimer_cfg_add_timer(&env, &out, "R", 10, 0, 0, 0, std::string(129, 'r').c_str(), start, end,
                                   ds, de, 0, "", 0),
              -803);
    EXPECT_EQ(ntimer_cfg_add_timer(&env, &out, "R", 10, 0, 0, 0, std::string(128, 'r').c_str(), start, end,
                                   ds, de, 0, "", 0),
              0);
    ASSERT_NE(out, nullptr);
    // "t1" clashes with T1 from the file, since names are compared without regard to case. The
    // refused call must also clear out, which still points at R from the addition before.
    EXPECT_EQ(ntimer_cfg_add_timer(&env, &out, "t1", 10, 0, 0, 0, "", start, end, ds, de, 0, "", 0),
              NTIMER_ERR_EXIST);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(ntimer_cfg_add_timer(&env, &out, "W", 0, 0, 0, 0, "", start, end, ds, de, 0, "", 0),
              NTIMER_ERR_TYPE);

    // R was added with a last argument of 0, that is closed, so the first opening succeeds. The
    // second one, by the name "r", is refused and must leave the file text unchanged.
    EXPECT_EQ(ntimer_cfg_open_timer_cfg("R"), 0);
    const std::string opened = elogtest::read_file(file_);
    EXPECT_EQ(ntimer_cfg_open_timer_cfg("r"), NTIMER_ERR_OPENED);
    EXPECT_EQ(elogtest::read_file(file_), opened);
    EXPECT_EQ(ntimer_cfg_close_timer_cfg("R"), 0);
    EXPECT_EQ(ntimer_cfg_close_timer_cfg("R"), NTIMER_ERR_CLOSED);
    EXPECT_EQ(ntimer_cfg_drop("nope"), NTIMER_ERR_NOT_EXIST);
    EXPECT_EQ(ntimer_cfg_open_timer_cfg("nope"), NTIMER_ERR_NOT_EXIST);

    // The file mirrors the list: reading it back gives both timers, R closed.
    ASSERT_EQ(read(elogtest::read_file(file_)), 0);
    EXPECT_EQ(ntimer_cfg_sys_get()->count, 2);
    ntimer_cfg* r = ntimer_cfg_find_by_name("R");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->is_valid, 0u);
    EXPECT_EQ(std::string(r->repeat_interval), std::string(128, 'r'));
    // The drop must reach the file as well as the list, which the re-read after it proves.
    EXPECT_EQ(ntimer_cfg_drop("T1"), 0);
    ASSERT_EQ(read(elogtest::read_file(file_)), 0);
    EXPECT_EQ(ntimer_cfg_sys_get()->count, 1);
    EXPECT_EQ(ntimer_cfg_find_by_name("T1"), nullptr);
}

// Every text a timer added at run time carries is read back as it was: the file is read
// without quoting, so what would not come back ("#", blanks at an end, line ends, a name no
// section header holds) is refused before it is written.
TEST_F(TimerTest, EveryTextTheWriterTakesReadsBack)
{
    exec_env env{};
    RunTimeDates d;
    const unsigned char *start = d.start, *end = d.end, *ds = d.ds, *de = d.de;
    // A row that is taken must come back letter for letter; one that is not must leave the file
    // untouched. The comment mark is refused in a description but allowed in a name, because a
    // section header keeps it. A closing bracket would end the header early, so a name cannot
    // contain one.
    struct Row {
        const char* why;
        std::string name, describe;
        bool taken;
    } rows[] = {
        {"plain", "N1", "a timer", true},
        {"a semicolon and a quote: no comment mark here", "N;'2", "it's; fine", true},
        {"the longest texts", std::string(NTIMER_NAME_MAX, 'n'), std::string(NTIMER_VALUE_MAX, 'd'), true},
        {"a comment mark in the description", "N3", "a#b", false},
        {"a blank at the end of the description", "N4", "ab ", false},
        {"a blank first in the description", "N5", " ab", false},
        {"a line end in the description", "N6", "a\nb", false},
        {"a comment mark in the name", "N#7", "x", true},
        {"a bracket in the name", "N]8", "x", false},
        {"a blank at the end of the name", "N9 ", "x", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        // Starting again from one timer keeps the rows independent of each other.
        ASSERT_EQ(read(kDaily), 0);
        const std::string before = elogtest::read_file(file_);
        ntimer_cfg* out = nullptr;
        // Type 10 needs no schedule fields and no repeat call-back is installed, so the name and
        // the description are all that can be refused here.
        int32_t rc = ntimer_cfg_add_timer(&env, &out, r.name.c_str(), 10, 0, 0, 0, "", start, end, ds, de, 0,
                                          r.describe.c_str(), 0);
        if (!r.taken) {
            EXPECT_EQ(rc, -803);
            EXPECT_EQ(elogtest::read_file(file_), before) << "nothing written";
            continue;
        }
        ASSERT_EQ(rc, 0);
        ASSERT_EQ(read(elogtest::read_file(file_)), 0);
        // The re-read released the list that out pointed into, so the timer is looked up again by
        // name.
        ntimer_cfg* t = ntimer_cfg_find_by_name(r.name.c_str());
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(std::string(t->name), r.name);
        EXPECT_EQ(std::string(t->describe), r.describe);
    }
}

// Ends the process at the moment the new text is about to be written. The status 9 tells the
// parent that this point was reached.
void die_before_write(size_t, size_t)
{
    _exit(9);
}

TEST_F(TimerTest, InterruptedRewriteLeavesTheOldFile)
{
    ASSERT_EQ(read(kDaily), 0);
    ntimer_cfg_sys_enter();
    ASSERT_EQ(ntimer_cfg_sys_write_to_file(), 0);
    ntimer_cfg_sys_exit();
    // The snapshot is taken after one clean rewrite, so it is the writer's own text that must
    // survive the broken one.
    const std::string before = elogtest::read_file(file_);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The hook is set after the fork and so exists in the child alone. Had the close not
        // reached it, the child would leave with 0 and the status check would fail.
        rvi::params::set_replace_write_hook_for_test(die_before_write);
        ntimer_cfg_close_timer_cfg("T1");
        _exit(0);
    }
    int status = paramstest::wait_child(pid, 60);
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 9);
    EXPECT_EQ(elogtest::read_file(file_), before);
    // A rewrite that cannot be made leaves the list as the file says.
    ini_set_str_value(INI_P_CONFIG_PATH, (dir_ + "/missing").c_str());
    EXPECT_EQ(ntimer_cfg_close_timer_cfg("T1"), -140);
    EXPECT_EQ(ntimer_cfg_find_by_name("T1")->is_valid, 1u);
}

// A type-10 timer of name for the adding tests (accepted without the repeat call-back).
int32_t add_repeat_timer(const std::string& name, ntimer_cfg** out)
{
    unsigned char start[13], end[13], ds[13], de[13];
    fake_parse("06:00:00", 8, start);
    fake_parse("07:00:00", 8, end);
    fake_parse("2024-02-01 00:00:00", 19, ds);
    fake_parse("2024-03-01 00:00:00", 19, de);
    exec_env env{};
    return ntimer_cfg_add_timer(&env, out, name.c_str(), 10, 0, 0, 0, "", start, end, ds, de, 0, "d", 0);
}

// Each child adds its own 50 timers to one file; the directory lock and the re-read under
// it keep every child's timers.
TEST_F(TimerTest, TwoProcessesAddingTimersKeepAll)
{
    ASSERT_EQ(read(kDaily), 0);
    pid_t pids[2];
    for (int k = 0; k < 2; k++) {
        pids[k] = fork();
        ASSERT_GE(pids[k], 0);
        if (pids[k] == 0) {
            int bad = 0;
            // The number of failures is at most 50 and so fits the eight bits of an exit status.
            for (int i = 0; i < 50; i++) {
                ntimer_cfg* out = nullptr;
                if (add_repeat_timer("C" + std::to_string(k) + "_" + std::to_string(i), &out) != 0)
                    bad++;
            }
            // Leaving through _exit skips the fixture's tear-down, which would otherwise delete
            // the directory while the other child and the parent still use it.
            _exit(bad);
        }
    }
    for (pid_t pid : pids) {
        int status = paramstest::wait_child(pid, 120);
        ASSERT_NE(status, -1) << "a child hung";
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "failed additions";
    }
    // This process's next change starts from the file and so takes all of them in.
    ntimer_cfg* own = nullptr;
    ASSERT_EQ(add_repeat_timer("OWN", &own), 0);
    // T1, 50 timers from each child and OWN make 1 + 100 + 1 = 102. The parent's list held just T1
    // before this addition.
    EXPECT_EQ(ntimer_cfg_sys_get()->count, 102);
    EXPECT_EQ(ntimer_cfg_find_by_name("OWN"), own);
    // From here on own is a dead pointer, since read destroys the old list.
    ASSERT_EQ(read(elogtest::read_file(file_)), 0);
    EXPECT_EQ(ntimer_cfg_sys_get()->count, 102);
    for (int k = 0; k < 2; k++) {
        for (int i = 0; i < 50; i++) {
            std::string name = "C" + std::to_string(k) + "_" + std::to_string(i);
            EXPECT_NE(ntimer_cfg_find_by_name(name.c_str()), nullptr) << name;
        }
    }
}

// Stands in for the positioned write and fails at once, so a replacement file can never be
// completed.
long eio_pwrite(int, const void*, unsigned long, long long)
{
    errno = EIO;
    return -1;
}

// The leading line end keeps the section header on a line of its own when this is appended to an
// existing file.
const char kOther[] = "\n[X]\nTYPE = 10\nREPEAT_INTERVAL = \nSTART_TIME = 01:00:00\nEND_TIME = 02:00:00\n"
                      "DURING_START_DATE = 2024-01-01 00:00:00\nDURING_END_DATE = 2025-01-01 00:00:00\n"
                      "NO_END_DATE_FLAG = 0\nDESCRIBE = other\nIS_VALID = 1\n";

// Another process added X to the file; a change whose replacement fails takes nothing from
// the file into the list and leaves the file as it was.  A change that succeeds brings the
// list to the file's timers while the timers this process handed out keep their records.
TEST_F(TimerTest, FailedReplacementChangesNeitherListNorFile)
{
    ASSERT_EQ(read(kDaily), 0);
    // This pointer is kept for the whole test: later changes must update the record in place, not
    // build a new one for T1.
    ntimer_cfg* t1 = ntimer_cfg_find_by_name("T1");
    ASSERT_NE(t1, nullptr);
    std::ofstream(file_, std::ios::app) << kOther;
    const std::string before = elogtest::read_file(file_);

    // The three changes below use EXPECT, which does not leave the test, so the normal write is
    // always put back afterwards.
    rvi::os::set_pwrite_for_test(eio_pwrite);
    ntimer_cfg* out = nullptr;
    EXPECT_EQ(add_repeat_timer("N", &out), -140);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(ntimer_cfg_close_timer_cfg("T1"), -140);
    EXPECT_EQ(ntimer_cfg_drop("T1"), -140);
    rvi::os::set_pwrite_for_test(nullptr);
    EXPECT_EQ(elogtest::read_file(file_), before);
    // The file already holds two timers, but the failed changes must not have brought X into the
    // list.
    EXPECT_EQ(ntimer_cfg_sys_get()->count, 1);
    EXPECT_EQ(ntimer_cfg_find_by_name("T1"), t1);
    EXPECT_EQ(t1->is_valid, 1u);

    // The file decides the duplicates and the names known.
    EXPECT_EQ(add_repeat_timer("x", &out), NTIMER_ERR_EXIST);
    ASSERT_EQ(ntimer_cfg_close_timer_cfg("T1"), 0);
    ASSERT_EQ(ntimer_cfg_sys_get()->count, 2);
    // The successful close took X in from the file, and T1 is still the same record at the head of
    // the list.
    EXPECT_EQ(ntimer_cfg_sys_get()->head, t1);
    EXPECT_EQ(t1->is_valid, 0u);
    ntimer_cfg* x = ntimer_cfg_find_by_name("X");
    ASSERT_NE(x, nullptr);
    EXPECT_STREQ(x->describe, "other");
    ASSERT_EQ(add_repeat_timer("N", &out), 0);
    EXPECT_EQ(ntimer_cfg_sys_get()->tail, out);

    // Another process drops X and opens T1: this process's next change follows both.
    std::string text = elogtest::read_file(file_);
    // The cut runs from the header of X up to that of N and relies on N having been written after
    // X.
    text.erase(text.find("[X]"), text.find("[N]") - text.find("[X]"));
    // The search for IS_VALID starts at T1's header so that another timer's key is not hit. The
    // first 0 after the key is its value, which becomes 1.
    const size_t valid = text.find("IS_VALID", text.find("[T1]"));
    text.replace(text.find('0', valid), 1, "1");
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << text;
    // These three refusals are decided by the file: X is gone, T1 is already open and N was added
    // closed. The list is compared after the opening of N, the first change that succeeds.
    EXPECT_EQ(ntimer_cfg_open_timer_cfg("X"), NTIMER_ERR_NOT_EXIST);
    EXPECT_EQ(ntimer_cfg_open_timer_cfg("T1"), NTIMER_ERR_OPENED);
    ASSERT_EQ(ntimer_cfg_close_timer_cfg("N"), NTIMER_ERR_CLOSED);
    ASSERT_EQ(ntimer_cfg_open_timer_cfg("N"), 0);
    ASSERT_EQ(ntimer_cfg_sys_get()->count, 2);
    EXPECT_EQ(ntimer_cfg_find_by_name("X"), nullptr);
    EXPECT_EQ(ntimer_cfg_find_by_name("T1"), t1);
    EXPECT_EQ(t1->is_valid, 1u);
    // The record handed out when N was added is still the one in the list, now marked open.
    EXPECT_EQ(ntimer_cfg_find_by_name("N"), out);
    EXPECT_EQ(out->is_valid, 1u);
}

} // namespace

namespace {

// The parameter system's tear-down releases the timer list when the timer file is in use
// (TIMER_INI); LeakSanitizer would report the nodes otherwise.
TEST_F(TimerTest, ParameterTearDownReleasesTheTimers)
{
    ASSERT_EQ(read(kDaily), 0);
    // Without a loaded list the checks after ini_destroy would pass for nothing.
    ASSERT_NE(g_timer_cfg_sys.head, nullptr);
    ini_set_value(INI_P_TIMER_INI, 1);
    ini_destroy();
    // The parameter system has already released the list, so tear-down must not destroy it a
    // second time.
    inited_ = false;
    EXPECT_EQ(g_timer_cfg_sys.head, nullptr);
    EXPECT_EQ(g_timer_cfg_sys.count, 0);
}

} // namespace

} // namespace rvi_t_timer_cfg_test
