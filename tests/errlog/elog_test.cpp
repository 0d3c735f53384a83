/*
 * Checks the main log of the library, first with nothing set up and then with a test host that
 * supplies the directory, names, clock and process id. Because these are fixed, most tests can
 * compare whole lines, built from header() plus the message, with what reached the file. Further
 * groups cover the in-memory ring of recent messages, the list of watched error codes, and the
 * path checks. Settings, hooks, ring and watch list are global, so tests outside the fixture reset
 * the log state where they depend on it, and the ring tests reset it and install the host again
 * with 1 to get a ring.
 */
#include "errlog/elog.h"

#include "elog_host.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pwd.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

namespace rvi_t_elog_test { // own names: the test programs are unity builds

namespace {

using elogtest::g_root;
using elogtest::header;
using elogtest::HostLog;
using elogtest::Lines;

// ---------------------------------------------------------------- without a host

// The state of this library: nothing set up, so no report writes anything, even when the
// log directory points at a place where the file could be created.
TEST(ElogSilent, DisabledLogWritesNothing)
{
    elogtest::reset_log_state();
    std::string root = rvi_test::make_temp_dir("elog");
    ASSERT_FALSE(root.empty());
    ASSERT_EQ(mkdir((root + "/log").c_str(), 0755), 0);
    // Directory and instance name are written straight into the global settings, with no host
    // set-up. The target is usable, so the enabled flag, still 0, is what keeps the reports from
    // writing.
    snprintf(global_elog_var.log_dir, sizeof global_elog_var.log_dir, "%s", root.c_str());
    snprintf(global_elog_var.inst_name, sizeof global_elog_var.inst_name, "%s", "inst");

    char out[ELOG_LINE_OUT_MIN] = "untouched";
    elog_report_ex(ELOG_FATAL, "fatal %d", 1);
    elog_report_ex2(ELOG_ERROR, "error");
    elog_report_print(ELOG_INFO, "print");
    elog_report_out(ELOG_WARNING, out, "out");
    elog_report_ex3(ELOG_INFO, "fn", "ex3");
    elog_warn_report(7, 0, "warn");
    elog_error_report(7, 0, "error");
    elog_fatal_report(7, 0, "fatal");
    elog_info_report(7, 0, 0, "info");
    elog_report_dlerror("libnothing.so");
    // The marker text shows that a disabled report leaves the caller's buffer as it was, without
    // even clearing it.
    EXPECT_STREQ(out, "untouched");
    EXPECT_TRUE(std::filesystem::is_empty(root + "/log"));
    EXPECT_EQ(global_history_data.ready, 0);

    elogtest::reset_log_state();
    std::filesystem::remove_all(root);
}

// These are the values a program sees before a host has set anything up. The process id is all
// ones, that is -1 as an unsigned number, and the path is "..", the parent of the working
// directory.
TEST(ElogSilent, DefaultsWithoutHost)
{
    elogtest::reset_log_state();
    EXPECT_EQ(global_elog_var.enabled, 0);
    EXPECT_STREQ(global_elog_var.proc_name, "unknown");
    EXPECT_STREQ(elog_dll_get_inst_name(), "unknown");
    EXPECT_STREQ(elog_dll_get_log_path(), "..");
    EXPECT_EQ(global_elog_var.pid, 0xFFFFFFFFu);
    EXPECT_STREQ(elog_process_name_prefix, "P");
    EXPECT_STREQ(elog_thread_name_prefix, "T");
    EXPECT_EQ(global_elog_hook.make_dir, nullptr);
    EXPECT_EQ(global_elog_hook.halt_notice, nullptr);
    // The position of each name is its level number, from 0 for TRACE to 5 for FATAL. Numbers
    // outside that range give an empty string and not null, so the result can be printed without a
    // check.
    const char* names[] = {"TRACE", "DEBUG", "INFO", "WARNING", "ERROR", "FATAL"};
    for (int i = 0; i < 6; i++)
        EXPECT_STREQ(elog_get_level_desc(i), names[i]);
    EXPECT_STREQ(elog_get_level_desc(6), "");
    EXPECT_STREQ(elog_get_level_desc(-1), "");
}

// ---------------------------------------------------------------- line format

TEST_F(HostLog, SetUpTakesLogDirectoryFromHostAndUserName)
{
    EXPECT_STREQ(elog_dll_get_log_path(), g_root.c_str());
    EXPECT_STREQ(global_elog_var.proc_name, "rvitest");
    EXPECT_STREQ(elog_dll_get_inst_name(), "inst");
    EXPECT_EQ(global_elog_var.pid, 1234u);
    EXPECT_EQ(elog_dll_get_flag(), 0);
    EXPECT_STREQ(global_elog_var.listen_ip, "");
    // The expected name is looked up for the real user id. An account without an entry in the user
    // database stops the test here instead of crashing on the null pointer.
    struct passwd* pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_STREQ(elog_get_os_user_name(), pw->pw_name);
}

// One row of the level test: eid_text is the exact text expected between header and message, empty
// where no id may appear.
struct EidCase {
    elog_level level;
    int32_t eid;
    const char* level_name;
    const char* eid_text;
};

// Event ids appear only above INFO and only when not -1.
TEST_F(HostLog, HeaderAndEventIdForEachLevel)
{
    // The ids 0 and -2 are there to show that -1 alone means "no id"; a check for positive or
    // non-zero ids would fail on them.
    const EidCase cases[] = {
        {ELOG_TRACE, 7, "TRACE", ""},        {ELOG_DEBUG, 7, "DEBUG", ""},
        {ELOG_INFO, 7, "INFO", ""},          {ELOG_WARNING, 7, "WARNING", "[EID:7]"},
        {ELOG_ERROR, -1, "ERROR", ""},       {ELOG_ERROR, 0, "ERROR", "[EID:0]"},
        {ELOG_FATAL, 121, "FATAL", "[EID:121]"}, {ELOG_WARNING, -2, "WARNING", "[EID:-2]"},
    };
    for (const auto& c : cases) {
        char out[ELOG_LINE_OUT_MIN];
        out[0] = '\0';
        // elog_report_low takes a va_list, so a variadic lambda is needed to make one from
        // ordinary arguments. It picks up the level, id and buffer of the current row.
        auto write = [&](const char* fmt, ...) {
            va_list ap;
            va_start(ap, fmt);
            elog_report_low(c.level, 0, fmt, out, ap, c.eid);
            va_end(ap);
        };
        write("value %d of %s", 42, "x");
        EXPECT_EQ(std::string(out), header(c.level_name) + c.eid_text + "value 42 of x\n")
            << c.level_name << " " << c.eid;
    }
    auto lines = log_lines();
    ASSERT_EQ(lines.size(), std::size(cases));
    // Spells out one full line, so that a mistake in the header() helper cannot hide one in the
    // log. The process id is padded to ten digits, and two blanks follow the thread name.
    EXPECT_EQ(lines[3], "2026-03-04 05:06:07.089 [WARNING] rvitest P0000001234 worker-1  [EID:7]value 42 of x");
}

// Each call has its level built in or passed, and its line must carry that level. The ids 7 and 9
// show on WARNING and FATAL, -1 leaves ERROR without one, and INFO drops its 7. elog_report_ex3
// puts the function name and a blank before the message.
TEST_F(HostLog, ReportersUseTheirLevelsAndIds)
{
    elog_warn_report(7, 0, "w %s", "a");
    elog_error_report(-1, 0, "e");
    elog_fatal_report(9, 0, "f");
    elog_info_report(7, 0, 0, "i");
    elog_report_ex(ELOG_DEBUG, "d");
    elog_report_ex2(ELOG_TRACE, "t");
    elog_report_ex3(ELOG_ERROR, "os_file_open", "open error!");
    EXPECT_EQ(log_lines(), (Lines{header("WARNING") + "[EID:7]w a", header("ERROR") + "e",
                                  header("FATAL") + "[EID:9]f", header("INFO") + "i", header("DEBUG") + "d",
                                  header("TRACE") + "t", header("ERROR") + "os_file_open open error!"}));
}

TEST_F(HostLog, MessageIsCutAt2048AndEndsWithOneNewline)
{
    std::string big(3000, 'x');
    // A repeating alphabet makes lost or shifted characters visible, which a run of one letter
    // would not. The last character kept has index 2047, and 2047 % 26 is 19, so the line ends in
    // t.
    for (size_t i = 0; i < big.size(); i++)
        big[i] = static_cast<char>('a' + i % 26);
    elog_report_ex(ELOG_INFO, "%s", big.c_str());
    elog_report_ex(ELOG_INFO, "ends with newline\n");
    elog_report_ex(ELOG_INFO, "%s", "");
    // The raw file is compared because the newlines are the point here: one is added where
    // missing, none is doubled, and an empty message still gives a header line.
    std::string file = elogtest::read_file(log_file());
    std::string expect = header("INFO") + big.substr(0, 2048) + "\n" + header("INFO") + "ends with newline\n" +
                         header("INFO") + "\n";
    EXPECT_EQ(file, expect);
}

// A long function name gives way to the message; the line never passes the out buffer.
TEST_F(HostLog, LongFunctionNameNeverOverflowsTheLine)
{
    // The name alone is longer than the message limit, and the message is exactly at that limit,
    // so both cannot be kept whole.
    std::string fn(5000, 'f');
    std::string msg(2048, 'm');
    elog_report_ex3(ELOG_WARNING, fn.c_str(), "%s", msg.c_str());
    auto lines = log_lines();
    ASSERT_EQ(lines.size(), 1u);
    // The 1 stands for the newline that log_lines takes off, and the strict comparison leaves room
    // for the terminating zero.
    EXPECT_LT(lines[0].size() + 1, static_cast<size_t>(ELOG_LINE_OUT_MIN));
    // The last 2049 characters are the blank and the complete message, so whatever was cut came
    // from the function name.
    EXPECT_EQ(lines[0].substr(lines[0].size() - 2049), " " + msg);
}

// Covers three sources of the thread name: the hook's own answer, "main_thread" when the hook
// gives an empty name, and the kernel thread id when the ulock flag is 0, although the hook is
// still installed.
TEST_F(HostLog, ThreadNameFromHookOrKernelId)
{
    elog_report_ex(ELOG_INFO, "a");
    elogtest::g_thread_name = "";
    elog_report_ex(ELOG_INFO, "b");
    elog_dll_set_ulock_inited(0);
    elog_report_ex(ELOG_INFO, "c");
    char tid[64];
    // The id is padded with zeros to 19 digits, the width of the largest signed 64-bit number.
    snprintf(tid, sizeof tid, "T%019lld", static_cast<long long>(syscall(SYS_gettid)));
    EXPECT_EQ(elog_thread_self_id(), static_cast<int64_t>(syscall(SYS_gettid)));
    EXPECT_EQ(log_lines(), (Lines{header("INFO") + "a", header("INFO", "main_thread") + "b",
                                  header("INFO", tid) + "c"}));
}

// The out buffer receives the full line with header and newline. Standard output gets just the
// message and a newline, while the file gets a line for all three calls.
TEST_F(HostLog, OutBufferAndPrintFlag)
{
    char out[ELOG_LINE_OUT_MIN] = "";
    elog_report_out(ELOG_ERROR, out, "code %d", -2);
    EXPECT_EQ(std::string(out), header("ERROR") + "code -2\n");
    testing::internal::CaptureStdout();
    elog_report_print(ELOG_INFO, "to both %d", 1);
    elog_warn_report(3, 1, "warn both");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "to both 1\nwarn both\n");
    EXPECT_EQ(log_lines().size(), 3u);
}

TEST_F(HostLog, NullFormatWritesNothing)
{
    elog_report_ex(ELOG_FATAL, nullptr);
    elog_fatal_report(1, 0, nullptr);
    EXPECT_FALSE(log_exists());
}

// Setting the flag drops the date from the file name. The name is formed from the current instance
// name at each report, so after a rename the next line goes to the new file.
TEST_F(HostLog, OneFileModeUsesInstanceFileName)
{
    elog_dll_set_elog_flag(1);
    EXPECT_EQ(elog_dll_get_flag(), 1);
    elog_report_ex(ELOG_INFO, "single");
    EXPECT_FALSE(log_exists());
    EXPECT_EQ(elogtest::read_file(g_root + "/log/zv_inst.log"), header("INFO") + "single\n");
    elog_dll_set_inst_name("other");
    elog_report_ex(ELOG_INFO, "renamed");
    EXPECT_EQ(elogtest::read_file(g_root + "/log/zv_other.log"), header("INFO") + "renamed\n");
}

TEST_F(HostLog, MissingLogDirectoryIsMadeThroughHost)
{
    // remove takes away an empty directory only, which is enough as nothing has been logged yet.
    // Further down the directory holds a log file and needs remove_all.
    std::filesystem::remove(g_root + "/log");
    elog_report_ex(ELOG_INFO, "first");
    // The report that finds the directory missing has it made by the hook and then still writes
    // its own line, as the count of one line shows.
    EXPECT_EQ(elogtest::g_make_dir_calls, 1);
    EXPECT_EQ(log_lines().size(), 1u);

    // Without the hook the line is dropped.
    std::filesystem::remove_all(g_root + "/log");
    global_elog_hook.make_dir = nullptr;
    elog_report_ex(ELOG_INFO, "dropped");
    EXPECT_FALSE(std::filesystem::exists(g_root + "/log"));
}

TEST_F(HostLog, ResolvedPathLongerThan256WritesNothing)
{
    std::string dir = g_root;
    // Adds 41 characters at a time until the directory has at least 250. "/log/" and the file name
    // then take the path past 256, so the reports must write nothing.
    while (dir.size() < 250)
        dir += "/" + std::string(40, 'd');
    std::filesystem::create_directories(dir + "/log");
    snprintf(global_elog_var.log_dir, sizeof global_elog_var.log_dir, "%s", dir.c_str());
    elog_report_ex(ELOG_FATAL, "too deep");
    EXPECT_TRUE(std::filesystem::is_empty(dir + "/log"));
    // The same directory reached through a short symbolic link is refused too: the test is on
    // the resolved path.
    ASSERT_EQ(symlink(dir.c_str(), (g_root + "/s").c_str()), 0);
    snprintf(global_elog_var.log_dir, sizeof global_elog_var.log_dir, "%s", (g_root + "/s").c_str());
    elog_report_ex(ELOG_FATAL, "too deep");
    EXPECT_TRUE(std::filesystem::is_empty(dir + "/log"));
}

TEST_F(HostLog, DlerrorLine)
{
    // The failed load leaves the loader's error text pending, and the report picks it up. Another
    // dl call in between could replace or clear that text.
    void* h = dlopen("/nonexistent/librvi_missing.so", RTLD_NOW);
    ASSERT_EQ(h, nullptr);
    elog_report_dlerror("/nonexistent/librvi_missing.so");
    auto lines = log_lines();
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 tests for a prefix. The rest of the line is worded by the system's
    // loader and is not compared.
    EXPECT_EQ(lines[0].rfind(header("WARNING") + "fail to load /nonexistent/librvi_missing.so, /nonexistent/", 0),
              0u)
        << lines[0];
}

// Stands in for a source of translated texts that knows event 5 with one argument. Null tells the
// log to keep the caller's format, which also protects against a text whose argument count does
// not match.
const char* chinese_text(int32_t eid, int32_t argc)
{
    if (eid == 5 && argc == 1)
        return "translated %d";
    return nullptr;
}

// The first report comes before the language flag is set, so it keeps its own text although a
// translation exists. With the flag on, event 5 with one argument is replaced, while a different
// count or an unknown event is not.
TEST_F(HostLog, InfoEventTextReplacesFormatOnlyWithLanguageFlag)
{
    rvi::errlog::set_event_text_source(chinese_text);
    elog_info_report(5, 0, 1, "original %d", 1);
    elog_dll_set_elog_language_flag(1);
    elog_info_report(5, 0, 1, "original %d", 2);
    elog_info_report(5, 0, 2, "count differs %d %d", 3, 4);
    elog_info_report(6, 0, 1, "no text %d", 5);
    EXPECT_EQ(log_lines(), (Lines{header("INFO") + "original 1", header("INFO") + "translated 2",
                                  header("INFO") + "count differs 3 4", header("INFO") + "no text 5"}));
}

TEST_F(HostLog, ListenAddressTextStaysWithin255)
{
    elog_listen_ip_init("10.0.0.1");
    EXPECT_STREQ(global_elog_var.listen_ip, " 10.0.0.1");
    // Each address is added after a blank: the first makes 9 characters, and a blank plus 245 more
    // makes 255. The next one would need 257, so the text must not grow.
    std::string big(245, '1');
    elog_listen_ip_init(big.c_str());
    EXPECT_STREQ(global_elog_var.listen_ip, (" 10.0.0.1 " + big).c_str());  // 255 characters exactly
    elog_listen_ip_init("1");
    EXPECT_EQ(strlen(global_elog_var.listen_ip), 255u);
}

// ---------------------------------------------------------------- ring

TEST_F(HostLog, RingKeepsTheLast10000AndSequenceNumbersCount)
{
    elogtest::reset_log_state();
    install(1);
    elog_history* h = elog_mutex_var_get();
    ASSERT_EQ(h->ready, 1);
    ASSERT_NE(h->mutex, nullptr);
    EXPECT_EQ(h->free_count, ELOG_RING_SIZE);
    // global_seqno holds the last number given out, so the first message below gets the next one.
    int32_t first_seq = global_seqno + 1;
    // Writes one message more than the ring holds, m0 to m10000. The last one reuses the oldest
    // record, so m0 is gone, m1 is the oldest, and the sequence numbers run on without starting
    // over.
    for (int i = 0; i < ELOG_RING_SIZE + 1; i++)
        elog_report_ex(ELOG_WARNING, "m%d", i);
    EXPECT_EQ(h->used_count, ELOG_RING_SIZE);
    EXPECT_EQ(h->free_count, 0);
    ASSERT_NE(h->used_oldest, nullptr);
    EXPECT_STREQ(h->used_oldest->msg, "m1");
    EXPECT_EQ(h->used_oldest->seqno, first_seq + 1);
    EXPECT_STREQ(h->used_newest->msg, "m10000");
    EXPECT_EQ(h->used_newest->seqno, first_seq + ELOG_RING_SIZE);
    EXPECT_EQ(h->used_newest->level, ELOG_WARNING);
    EXPECT_EQ(h->used_newest->pid, 1234u);
    EXPECT_EQ(h->used_newest->year, 2026);
    EXPECT_EQ(h->used_newest->msec, 89);
    EXPECT_STREQ(h->used_newest->thread_name, "worker-1");
    int walked = 0;
    // Following next leads from the oldest record to the newest and must end in null after exactly
    // one full ring, which would show a broken or circular chain.
    for (elog_history_rec* r = h->used_oldest; r != nullptr; r = r->next)
        walked++;
    EXPECT_EQ(walked, ELOG_RING_SIZE);

    // Destroying the log releases the record block and clears the hooks. The control structure
    // behind h stays readable, which is why its fields can still be checked.
    elog_sys_destroy();
    EXPECT_EQ(h->ready, 0);
    EXPECT_EQ(h->block, nullptr);
    EXPECT_EQ(global_elog_hook.thread_name, nullptr);
}

TEST_F(HostLog, RingKeepsMessagesCutAt2048)
{
    // The fixture's own set-up is replaced by one with the ring switched on, so that the cut can
    // be checked on the stored message as well as in the file.
    elogtest::reset_log_state();
    install(1);
    std::string big(3000, 'q');
    elog_report_ex(ELOG_INFO, "%s", big.c_str());
    ASSERT_NE(global_history_data.used_newest, nullptr);
    EXPECT_EQ(strlen(global_history_data.used_newest->msg), 2048u);
}

// ---------------------------------------------------------------- watch list

TEST_F(HostLog, WatchListSetRemoveAndFull)
{
    int32_t codes[ELOG_ZVERR_MAX];
    EXPECT_EQ(elog_zverr_set(-100, 1), 0);
    EXPECT_EQ(elog_zverr_set(-100, 2), 0);  // present: only the mode changes
    EXPECT_EQ(elog_zverr_arr_get(codes), 1);
    EXPECT_EQ(g_elog_err.mode, 2);
    // Fills the remaining places with -101 to -109. The mode belongs to the whole list and not to
    // a code, so these calls also turn it from 2 back to 1.
    for (int i = 1; i < ELOG_ZVERR_MAX; i++)
        EXPECT_EQ(elog_zverr_set(-100 - i, 1), 0);
    EXPECT_EQ(elog_zverr_arr_get(codes), ELOG_ZVERR_MAX);
    EXPECT_EQ(elog_zverr_set(-200, 1), -3878);
    EXPECT_EQ(elog_zverr_set(-100, 1), -3878);  // full: refused even for a present code
    EXPECT_EQ(g_elog_err.mode, 1);

    EXPECT_EQ(elog_zverr_set(-102, 0), 0);  // removal: the last code takes its place
    ASSERT_EQ(elog_zverr_arr_get(codes), ELOG_ZVERR_MAX - 1);
    // The list ran from -100 to -109 with -102 at index 2. Removal moves the last code, -109, into
    // that place instead of shifting the rest, so the order of the codes is not kept.
    EXPECT_EQ(codes[2], -109);
    EXPECT_EQ(elog_zverr_set(-555, 3), 0);  // absent code: nothing happens
    EXPECT_EQ(elog_zverr_arr_get(codes), ELOG_ZVERR_MAX - 1);

    elog_zverr_clear();
    EXPECT_EQ(elog_zverr_arr_get(codes), 0);
}

// A code that is not on the list leaves no trace, not even an empty log file. A watched one gives
// a single warning with code, place and mode, and the program goes on.
TEST_F(HostLog, WatchedCodeInWarnModeWritesOneLine)
{
    ASSERT_EQ(elog_zverr_set(-6001, 1), 0);
    elog_try_report_zverr(-6002, "comm.cpp", 10);
    EXPECT_FALSE(log_exists());
    elog_try_report_zverr(-6001, "comm.cpp", 77);
    auto lines = log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], header("WARNING") + "zverr, code[-6001] file_name[comm.cpp : line 77], elog_mode[1]");
}

TEST_F(HostLog, WatchedCodeInHaltModeHalts)
{
    ASSERT_EQ(elog_zverr_set(-6001, 2), 0);
    // The lambda is run by EXPECT_EXIT in a child process, since halting ends the process that
    // reports. Core dumps are switched off there as well.
    auto report = [] {
        elogtest::no_core_dump();
        elog_try_report_zverr(-6001, "zverr_stk_push", 0);
    };
    EXPECT_EXIT(report(), testing::KilledBySignal(SIGABRT), "");
    // The log file outlives the child, so the parent can read it. The warning about the code must
    // come before the three FATAL lines of the halt.
    EXPECT_EQ(log_lines(),
              (Lines{header("WARNING") + "zverr, code[-6001] file_name[zverr_stk_push : line 0], elog_mode[2]",
                     header("FATAL") + "[for zvmon]SYSTEM SHUTDOWN ABORT.",
                     header("FATAL") + "halt in elog_try_report_zverr",
                     header("FATAL") + "code = -543, zv_sys_halt now!!!"}));
}

// ---------------------------------------------------------------- paths

struct PathCase {
    const char* path;
    int32_t kind;
    int32_t valid;
};

// The last component decides. Kind 0 wants exactly "log"; kinds 1 and 2 want a name that starts
// with zv and has the ending .log or .trc; kind 3 is refused even with a good name. Extra
// characters after .log pass, but a second dot before it does not.
TEST(ElogPath, ValidityOfLastComponent)
{
    const PathCase cases[] = {
        {"", 0, 0},
        {"/a/log", 0, 1},
        {"log", 0, 1},
        {"/a/logs", 0, 0},
        {"/a/log/", 0, 0},
        {"/a/log/zv_inst_202603.log", 1, 1},
        {"/a/log/zv_inst.log", 1, 1},
        {"zv.log", 1, 1},
        {"/a/log/zv_inst.logx", 1, 1},
        {"/a/log/zv_a.b.log", 1, 0},
        {"/a/log/xzv_inst.log", 1, 0},
        {"/a/log/zv_inst", 1, 0},
        {"/a/log/zv_inst.trc", 1, 0},
        {"/a/log/zv_inst_202603.trc", 2, 1},
        {"/a/log/zv_inst.log", 2, 0},
        {"/a/log/zv_inst.log", 3, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(elog_path_valid(c.path, c.kind), c.valid) << c.path << " kind " << c.kind;
    EXPECT_EQ(elog_path_valid(nullptr, 0), 0);
}

TEST_F(HostLog, RealPathResolvesOrRefuses)
{
    char p[PATH_MAX];
    // A file that does not exist yet in an existing log directory: resolved in place.
    snprintf(p, sizeof p, "%s/conf/../log/./zv_a.log", g_root.c_str());
    // The conf directory must exist before the call, because a path through conf/.. can be
    // resolved only when conf is there.
    std::filesystem::create_directories(g_root + "/conf");
    EXPECT_EQ(elog_get_real_path(p, ELOG_PATH_LOG), 1);
    // The temporary root may itself be reached through a link, so the expected text starts from
    // its resolved form.
    std::string resolved = std::filesystem::canonical(g_root).string() + "/log/zv_a.log";
    EXPECT_STREQ(p, resolved.c_str());
    // A log directory that does not exist yet: accepted as given.
    snprintf(p, sizeof p, "%s/new/log/zv_a.log", g_root.c_str());
    std::filesystem::create_directories(g_root + "/new");
    std::string given = p;
    EXPECT_EQ(elog_get_real_path(p, ELOG_PATH_LOG), 1);
    EXPECT_EQ(given, p);
    // The directory kind, and names of the wrong kind.
    snprintf(p, sizeof p, "%s/log", g_root.c_str());
    EXPECT_EQ(elog_get_real_path(p, ELOG_PATH_DIR), 1);
    snprintf(p, sizeof p, "%s/log/other.log", g_root.c_str());
    EXPECT_EQ(elog_get_real_path(p, ELOG_PATH_LOG), 0);
    // The file name is right but its directory is not called log, so the path is refused although
    // that directory does not exist either.
    snprintf(p, sizeof p, "%s/nolog/zv_a.log", g_root.c_str());
    EXPECT_EQ(elog_get_real_path(p, ELOG_PATH_LOG), 0);
    // A symbolic link named like a log file that points elsewhere is judged by its target.
    ASSERT_EQ(symlink((g_root + "/conf/target").c_str(), (g_root + "/log/zv_link.log").c_str()), 0);
    snprintf(p, sizeof p, "%s/log/zv_link.log", g_root.c_str());
    EXPECT_EQ(elog_get_real_path(p, ELOG_PATH_LOG), 0);
    p[0] = '\0';
    EXPECT_EQ(elog_get_real_path(p, ELOG_PATH_LOG), 0);
    // A resolved path of 256 characters is taken, one of 257 is not.
    const std::string base = std::filesystem::canonical(g_root).string();
    const std::string tail = "/log/zv_a.log";
    for (size_t want : {size_t{256}, size_t{257}}) {
        // Keeps the unsigned subtraction below from wrapping round to a huge length when the
        // temporary root is very long.
        ASSERT_LT(base.size() + 1 + tail.size(), want);
        // The filler makes up the difference: root, one slash, filler and the 13 characters of the
        // tail add up to exactly the wanted length.
        std::string dir = base + "/" + std::string(want - base.size() - 1 - tail.size(), 'f');
        std::filesystem::create_directories(dir + "/log");
        snprintf(p, sizeof p, "%s%s", dir.c_str(), tail.c_str());
        ASSERT_EQ(strlen(p), want);
        EXPECT_EQ(elog_get_real_path(p, ELOG_PATH_LOG), want == 256 ? 1 : 0) << want;
    }
}

// The time is the current one, so ranges are all that can be checked. The copy moves two bytes
// over "abc", which leaves the c and the terminating zero in place.
TEST(ElogTime, NowIsPlausibleAndMemcpyCopies)
{
    int32_t y, mo, d, h, mi, s, ms;
    elog_time_now(&y, &mo, &d, &h, &mi, &s, &ms);
    EXPECT_GE(y, 2024);
    EXPECT_TRUE(mo >= 1 && mo <= 12);
    EXPECT_TRUE(d >= 1 && d <= 31);
    EXPECT_TRUE(h >= 0 && h <= 23);
    EXPECT_TRUE(ms >= 0 && ms <= 999);
    char dst[4] = "abc";
    EXPECT_EQ(zv_sys_memcpy(dst, "xy", 2), dst);
    EXPECT_STREQ(dst, "xyc");
}

} // namespace

}  // namespace rvi_t_elog_test
