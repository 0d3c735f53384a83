/*
 * Ends the process after a last round of logging. A halt writes its messages to the event log,
 * calls the host's hooks for open files, and then chooses by code: some codes exit at once, the
 * others may first get a backtrace and then abort or exit. The backtrace comes from a gdb child
 * attached to this very process, whose filtered output is read through a pipe and appended to a
 * log file. Hooks are optional, and each is tested before its call.
 */
#include "errlog/halt.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "errlog/elog.h"
#include "util/aq_print.h"
#include "util/env.h"

namespace {

constexpr size_t kGdbChunk = 32640;

/* ../log/zv_<instance>_<YYYYMM>.log relative to the working directory; when it cannot be
 * opened, ../log is made through the host and ../log/zv_<instance>_00.log tried. */
FILE* open_backtrace_file()
{
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 give the name part 202403.
    struct tm tm;
    rvi::util::local_tm_now(&tm);
    char path[512];
    snprintf(path, sizeof path, "..%s%s%s%s_%s_%04d%02d.%s", "/", "log", "/", "zv", global_elog_var.inst_name,
             tm.tm_year + 1900, tm.tm_mon + 1, "log");
    FILE* f = aq_fopen_inner(path, "a");
    if (f != nullptr)
        return f;
    if (global_elog_hook.make_dir != nullptr)
        global_elog_hook.make_dir("../log");
    snprintf(path, sizeof path, "..%s%s%s%s_%s_00.%s", "/", "log", "/", "zv", global_elog_var.inst_name, "log");
    return aq_fopen_inner(path, "a");
}

} // namespace

extern "C" {

void zv_sys_halt(const char* msg, int32_t code) { zv_sys_halt_low_inner(msg, code, 1, ELOG_NO_EID); }

void zv_sys_halt_low_inner(const char* msg, int32_t code, int32_t bt_request, int32_t eid)
{
    rvi::errlog::mark_thread_halting();
    elog_halt_notice notice;
    memset(&notice, 0, sizeof notice);
    notice.thread_id = elog_thread_self_id();
    notice.state = 1;

    elog_report_ex(ELOG_FATAL, "[for zvmon]SYSTEM SHUTDOWN ABORT.");
    // The text goes in as an argument of "%s", so a percent sign inside it is not taken as a
    // format.
    if (msg != nullptr && msg[0] != '\0')
        elog_fatal_report(eid, 0, "%s", msg);
    if (code < 0)
        elog_report_ex(ELOG_FATAL, "code = %d, zv_sys_halt now!!!", code);

    if (global_elog_hook.count_open_files != nullptr) {
        int32_t n = global_elog_hook.count_open_files();
        elog_report_ex(ELOG_INFO, "total %d rfil opened!", n);
    }
    if (global_elog_hook.flush_files != nullptr)
        global_elog_hook.flush_files();

    // These codes leave before the backtrace step, while positive codes still pass through it.
    // _exit runs no atexit handlers and flushes no stdio buffers.
    if (code == 0 || code == -109)
        _exit(-1);

    if (global_elog_var.enabled != 0 && global_elog_var.gdb_flag != 0 && bt_request == 1) {
        elog_report_ex(ELOG_INFO, "begin generate gdb thread info...");
        zv_sys_halt_gdb(bt_request);
        elog_report_ex(ELOG_INFO, "generate gdb thread info end!");
    }

    if (code < 0) {
        if (global_elog_hook.halt_notice != nullptr)
            global_elog_hook.halt_notice(&notice);
        aq_printf_inner("sys halt %d\n", 0);
        abort();
    }
    _exit(-1);
}

int32_t zv_sys_halt_gdb(int32_t bt_request)
{
    /* Only the process id enters the command. */
    char cmd[512];
    int pid = static_cast<int>(getpid());
    // gdb reads its command from the here-document with stderr joined to its output; sed strips
    // the prompt and keeps only thread headings and frame lines.
    snprintf(cmd, sizeof cmd,
             "gdb --quiet -nx /proc/%d/exe %d <<EOF 2>&1 |\nthread apply all bt\nEOF\n"
             "sed -n -e 's/^(gdb) //' -e '/^#/p' -e '/^Thread/p'",
             pid, pid);
    FILE* pipe = popen(cmd, "re");
    if (pipe == nullptr)
        return 0;

    char chunk[kGdbChunk];
    // The first read comes before the log file is opened, so a gdb run without output creates no
    // file.
    size_t n = fread(chunk, 1, sizeof chunk, pipe);
    if (n == 0)
        return pclose(pipe);

    elog_report_ex(ELOG_INFO, "gdb thread info");
    FILE* f = open_backtrace_file();
    if (f == nullptr)
        return pclose(pipe);
    while (n > 0) {
        fwrite(chunk, 1, n, f);
        n = fread(chunk, 1, sizeof chunk, pipe);
    }
    fflush(f);
    fclose(f);
    return pclose(pipe);
}

} // extern "C"
