#include "errlog/halt.h"

#include "elog_host.h"
#include "errlog/elog.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>

namespace rvi_t_halt_test { // own names: the test programs are unity builds

namespace {

using elogtest::g_root;
using elogtest::HostLog;
using elogtest::Lines;
using elogtest::header;

// Ends the process through the halt without leaving a core file behind.
[[noreturn]] void halt_no_core(const char* msg, int32_t code, int32_t bt = 1, int32_t eid = -1)
{
    elogtest::no_core_dump();
    zv_sys_halt_low_inner(msg, code, bt, eid);
}

// Host hooks that leave evidence of their calls in marker files under the test directory
// (written with plain system calls: the process is about to end).
void mark(const std::string& name, const std::string& text)
{
    std::string p = elogtest::g_root + "/" + name;
    int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        ssize_t w = write(fd, text.data(), text.size());
        (void)w;
        close(fd);
    }
}
int32_t host_count_files() { return 3; }
void host_flush() { mark("flushed", "1"); }
void host_notice(elog_halt_notice* rec)
{
    mark("notice", std::to_string(rec->thread_id) + " " + std::to_string(rec->state) + " " +
                       std::to_string(rec->reserved0 + rec->reserved[0] + rec->reserved[5]));
}

void install_halt_hooks()
{
    elog_dll_hook_init(elogtest::host_make_dir, host_count_files, host_flush, nullptr, nullptr, nullptr,
                       nullptr, elogtest::host_thread_name, elogtest::host_log_path, nullptr, nullptr,
                       host_notice);
}

// ---------------------------------------------------------------- without a host

struct EndCase {
    int32_t code;
    bool by_abort;
};

class HaltEnding : public testing::TestWithParam<EndCase> {};

TEST_P(HaltEnding, EndsTheProcessByTheCode)
{
    const EndCase c = GetParam();
    if (c.by_abort)
        EXPECT_EXIT(halt_no_core("lock failure", c.code), testing::KilledBySignal(SIGABRT), "");
    else
        EXPECT_EXIT(halt_no_core("lock failure", c.code), testing::ExitedWithCode(255), "");
}

INSTANTIATE_TEST_SUITE_P(Codes, HaltEnding,
                         testing::Values(EndCase{0, false}, EndCase{-109, false}, EndCase{5, false},
                                         EndCase{1, false}, EndCase{-1, true}, EndCase{-503, true},
                                         EndCase{-543, true}, EndCase{-108, true}, EndCase{-110, true}));

TEST(Halt, OrdinaryEntryEndsTheSameWay)
{
    EXPECT_EXIT(zv_sys_halt(nullptr, 0), testing::ExitedWithCode(255), "");
    EXPECT_EXIT(zv_sys_halt("", -109), testing::ExitedWithCode(255), "");
    auto plain_halt = [] {
        elogtest::no_core_dump();
        zv_sys_halt("os_mutex_enter failure, code = 22", -1);
    };
    EXPECT_EXIT(plain_halt(), testing::KilledBySignal(SIGABRT), "");
}

// Without a host the halt writes nothing anywhere: no log file, nothing on the standard streams.
TEST(Halt, WithoutHostWritesNothing)
{
    std::string root = rvi_test::make_temp_dir("elog");
    ASSERT_FALSE(root.empty());
    ASSERT_EQ(mkdir((root + "/log").c_str(), 0755), 0);
    snprintf(global_elog_var.log_dir, sizeof global_elog_var.log_dir, "%s", root.c_str());
    ASSERT_EQ(global_elog_var.enabled, 0);
    EXPECT_EXIT(halt_no_core("message %s", 7), testing::ExitedWithCode(255), "^$");
    EXPECT_EXIT(halt_no_core("message %s", -503), testing::KilledBySignal(SIGABRT), "^$");
    EXPECT_TRUE(std::filesystem::is_empty(root + "/log"));
    snprintf(global_elog_var.log_dir, sizeof global_elog_var.log_dir, "%s", "..");
    std::filesystem::remove_all(root);
}

// ---------------------------------------------------------------- with a test host

using HaltLog = HostLog;

TEST_F(HaltLog, NegativeCodeWritesAllLinesCallsHooksAndAborts)
{
    install_halt_hooks();
    const char* msg = "disk 100% full %s %n %d";
    EXPECT_EXIT(halt_no_core(msg, -503), testing::KilledBySignal(SIGABRT), "");

    EXPECT_EQ(log_lines(), (Lines{header("FATAL") + "[for zvmon]SYSTEM SHUTDOWN ABORT.",
                                  header("FATAL") + "disk 100% full %s %n %d",
                                  header("FATAL") + "code = -503, zv_sys_halt now!!!",
                                  header("INFO") + "total 3 rfil opened!"}));
    EXPECT_EQ(elogtest::read_file(g_root + "/flushed"), "1");
    // The notice names the halting thread (here the only one: the process id) with state 1.
    std::string notice = elogtest::read_file(g_root + "/notice");
    EXPECT_NE(notice.find(" 1 0"), std::string::npos) << notice;
    EXPECT_GT(std::stol(notice), 0);
}

TEST_F(HaltLog, EventIdIsAttachedToTheMessageLine)
{
    EXPECT_EXIT(halt_no_core("parameter file write failed", -523, 1, 47), testing::KilledBySignal(SIGABRT),
                "");
    auto lines = log_lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], header("FATAL") + "[EID:47]parameter file write failed");
}

TEST_F(HaltLog, ZeroCodeWithoutMessageWritesOnlyTheAbortLine)
{
    EXPECT_EXIT(halt_no_core(nullptr, 0), testing::ExitedWithCode(255), "");
    EXPECT_EXIT(halt_no_core("", 0), testing::ExitedWithCode(255), "");
    auto lines = log_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], header("FATAL") + "[for zvmon]SYSTEM SHUTDOWN ABORT.");
    EXPECT_EQ(lines[1], lines[0]);
}

TEST_F(HaltLog, PositiveCodeHasNoCodeLineAndSkipsNoticeHook)
{
    install_halt_hooks();
    EXPECT_EXIT(halt_no_core("bad state", 5), testing::ExitedWithCode(255), "");
    auto lines = log_lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], header("FATAL") + "bad state");
    EXPECT_EQ(lines[2], header("INFO") + "total 3 rfil opened!");
    EXPECT_EQ(access((g_root + "/notice").c_str(), F_OK), -1);
    EXPECT_EQ(elogtest::read_file(g_root + "/flushed"), "1");
}

// The backtrace runs from the working directory's ../log; the test works in <root>/work so
// that it lands in the test's own directory.
TEST_F(HaltLog, BacktraceOnlyWhenAllowedAndNotForZeroOrMinus109)
{
    elog_dll_set_gdb_flag(1);
    ASSERT_EQ(mkdir((g_root + "/work").c_str(), 0755), 0);
    auto in_work = [](const char* msg, int32_t code, int32_t bt) {
        if (chdir((g_root + "/work").c_str()) != 0)
            _exit(3);
        halt_no_core(msg, code, bt);
    };
    EXPECT_EXIT(in_work("no trace", -109, 1), testing::ExitedWithCode(255), "");
    EXPECT_EXIT(in_work("refused", 5, 0), testing::ExitedWithCode(255), "");
    std::string before = elogtest::read_file(log_file());
    EXPECT_EQ(before.find("gdb"), std::string::npos);

    EXPECT_EXIT(in_work("traced", 5, 1), testing::ExitedWithCode(255), "");
    auto lines = log_lines();
    size_t begin = 0;
    while (begin < lines.size() && lines[begin] != header("INFO") + "begin generate gdb thread info...")
        begin++;
    ASSERT_LT(begin, lines.size());
    EXPECT_EQ(lines.back(), header("INFO") + "generate gdb thread info end!");
    // Between them stands "gdb thread info" exactly when the debugger produced output; that
    // output is filtered down to thread and frame lines in ../log/zv_inst_<YYYYMM>.log.
    size_t between = lines.size() - begin - 2;
    ASSERT_LE(between, 1u);
    if (between == 1) {
        EXPECT_EQ(lines[begin + 1], header("INFO") + "gdb thread info");
        std::string trace;
        for (const auto& e : std::filesystem::directory_iterator(g_root + "/log"))
            if (e.path().filename() != "zv_inst_202603.log")
                trace += elogtest::read_file(e.path().string());
        ASSERT_FALSE(trace.empty());
        for (const auto& l : elogtest::split_lines(trace))
            EXPECT_TRUE(l.rfind("Thread", 0) == 0 || l.rfind("#", 0) == 0) << l;
    }
}

// A host whose mutex cannot be entered halts from inside its hook while a line is being
// written to the ring: the halt's own lines must not go through that mutex again.
void failing_enter(void*) { zv_sys_halt("host mutex enter failed", -1); }

TEST_F(HaltLog, HaltFromRingMutexDoesNotReenterIt)
{
    elogtest::reset_log_state();
    install(1);
    global_elog_hook.mutex_enter = failing_enter;
    auto write = [] {
        elogtest::no_core_dump();
        elog_report_ex(ELOG_INFO, "never written");
    };
    EXPECT_EXIT(write(), testing::KilledBySignal(SIGABRT), "");
    EXPECT_EQ(log_lines(), (Lines{header("FATAL") + "[for zvmon]SYSTEM SHUTDOWN ABORT.",
                                  header("FATAL") + "host mutex enter failed",
                                  header("FATAL") + "code = -1, zv_sys_halt now!!!"}));
}

} // namespace

}  // namespace rvi_t_halt_test
