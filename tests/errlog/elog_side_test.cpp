// Side files of the event log: the trace file, the dumps, header prefixes, event texts, and the
// naming and listing of dated log files, written by a test host with a fixed clock.
#include "elog_host.h"

#include "errlog/elog_side.h"
#include "text/charset.h"

#include <gtest/gtest.h>

#include <stdarg.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <set>
#include <string>

namespace rvi_t_elog_side_test { // own names: the test programs are unity builds

namespace {

using namespace elogtest;

// Wraps the variable arguments in a va_list, which is the form elog_report_trc takes, so the tests
// can trace with a plain printf-style call.
void trc(int32_t print, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    elog_report_trc(print, fmt, ap);
    va_end(ap);
}

// Builds the expected start of a trace line from the fixed clock, the host's process id 1234 and
// the kernel thread id. The id is read at the time of the call, so the helper must run on the
// thread that wrote the trace.
std::string trc_head()
{
    return "[2026-03-04 05:06:07.089](P1234:T" + std::to_string(static_cast<long long>(syscall(SYS_gettid))) +
           ")  ";
}

// access follows symbolic links, so a link whose target is missing counts as absent. The link
// tests therefore ask about the target path itself.
bool exists(const std::string& p)
{
    return access(p.c_str(), F_OK) == 0;
}
// Keeps the permission bits and drops the file type. A file that cannot be examined gives 0, which
// fails the comparison with 0600 instead of passing unnoticed.
mode_t mode_of(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

using ElogSide = HostLog;

// The clock stands at March 2026, hence 202603 in the name. The first message gets a newline
// added, while the second brings its own and must not get another. The file is readable and
// writable by its owner alone.
TEST_F(ElogSide, TraceLineGoesToTheMonthlyTraceFile)
{
    trc(0, "hello %d", 42);
    trc(0, "ends with newline\n");
    std::string file = g_root + "/log/zv_inst_202603.trc";
    EXPECT_EQ(read_file(file), trc_head() + "hello 42\n" + trc_head() + "ends with newline\n");
    EXPECT_EQ(mode_of(file), 0600u);
}

// The message has 2048 letters a followed by 952 letters b, 3000 in all. A single b in the file
// would show that the cut came too late, and a missing a that it came too early.
TEST_F(ElogSide, TraceMessageKeepsItsFirst2048Characters)
{
    std::string msg(2048, 'a');
    msg += std::string(952, 'b');
    trc(0, "%s", msg.c_str());
    EXPECT_EQ(read_file(g_root + "/log/zv_inst_202603.trc"), trc_head() + std::string(2048, 'a') + "\n");
}

// With the directory gone the dated file cannot be opened. The host hook makes the directory once,
// and the line then goes to the name with 00 in place of the date, so it is not lost.
TEST_F(ElogSide, TraceFallsBackToTheUndatedNameAfterMakingTheDirectory)
{
    std::filesystem::remove_all(g_root + "/log");
    trc(0, "x");
    EXPECT_EQ(g_make_dir_calls, 1);
    EXPECT_FALSE(exists(g_root + "/log/zv_inst_202603.trc"));
    EXPECT_EQ(read_file(g_root + "/log/zv_inst_00.trc"), trc_head() + "x\n");
}

TEST_F(ElogSide, TraceNeverWritesThroughALink)
{
    // The target's own name would pass the trace-file check.
    ASSERT_EQ(mkdir((g_root + "/other").c_str(), 0700), 0);
    std::string target = g_root + "/other/zv_target.trc";
    ASSERT_EQ(symlink(target.c_str(), (g_root + "/log/zv_inst_202603.trc").c_str()), 0);
    // The fallback name has to be a link too. Otherwise a refused first open could be followed by
    // an ordinary write to zv_inst_00.trc, and the second open would go untested.
    ASSERT_EQ(symlink(target.c_str(), (g_root + "/log/zv_inst_00.trc").c_str()), 0);
    trc(0, "x");
    EXPECT_FALSE(exists(target));
}

TEST_F(ElogSide, DisabledLogWritesNoTraceAndNoBinaryDumpButStillDumpsData)
{
    global_elog_var.enabled = 0;
    std::string cwd = std::filesystem::current_path().string();
    ASSERT_EQ(mkdir((g_root + "/work").c_str(), 0700), 0);
    // Binary dumps go to ../log relative to the working directory. From g_root/work that is
    // g_root/log, so a dump written by mistake would turn up in the listing below.
    ASSERT_EQ(chdir((g_root + "/work").c_str()), 0);
    trc(0, "x");
    char out[ELOG_PATH_BUF] = "untouched";
    elog_report_binary("abc", 3, out);
    elog_dump_data("d1", "xyz", 3);
    // The working directory belongs to the whole process, so it is put back before the results are
    // checked and before another test runs.
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    EXPECT_STREQ(out, "untouched");
    std::set<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(g_root + "/log"))
        names.insert(e.path().filename().string());
    // Comparing the whole set shows that d1 is there and also that neither a trace file nor a
    // binary dump was created beside it.
    EXPECT_EQ(names, std::set<std::string>{"d1"});
    EXPECT_EQ(read_file(g_root + "/log/d1"), "xyz");
}

// The name joins date and time with the milliseconds unpadded: 20260304050607 and then 89, not
// 089. With the fixed clock both dumps get the same name, so the second one is appended to the
// first. A null out pointer is allowed when the caller does not want the name.
TEST_F(ElogSide, BinaryDumpNamesItsFileFromTheTimeBesideTheWorkingDirectory)
{
    std::string cwd = std::filesystem::current_path().string();
    ASSERT_EQ(mkdir((g_root + "/work").c_str(), 0700), 0);
    std::filesystem::remove_all(g_root + "/log");
    ASSERT_EQ(chdir((g_root + "/work").c_str()), 0);
    char out[ELOG_PATH_BUF] = {};
    elog_report_binary("\x01\x02\x00\x03", 4, out);
    elog_report_binary("\x04", 1, nullptr);
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    EXPECT_STREQ(out, "../log/zv_BINARY_2026030405060789.log");
    EXPECT_EQ(g_make_dir_calls, 1) << "the directory is made once, on the first failed open";
    std::string file = g_root + "/log/zv_BINARY_2026030405060789.log";
    // The length 5 is given because the data holds a zero byte, at which a string built from the
    // bare literal would end.
    EXPECT_EQ(read_file(file), std::string("\x01\x02\x00\x03\x04", 5));
    EXPECT_EQ(mode_of(file), 0600u);
}

// The names start with the time down to microseconds, 20260304050607 and then 089000, followed by
// the numbers passed in. The largest 64-bit and 32-bit unsigned values must appear in full;
// printed as signed numbers they would come out as -1.
TEST_F(ElogSide, DataDumpsAndTheirNames)
{
    elog_report_validate_page_error(7, 18446744073709551615ull, 3, 4294967295u, "page", 4);
    elog_report_read_extra_validate_error(nullptr, 1, 2, 3, 4, 5, "extra", 5);
    std::string page = g_root + "/log/20260304050607089000_7_18446744073709551615_3_4294967295";
    std::string extra = g_root + "/log/20260304050607089000_extra_chk(1,2)3_(4,5)";
    EXPECT_EQ(read_file(page), "page");
    EXPECT_EQ(read_file(extra), "extra");
    EXPECT_EQ(mode_of(page), 0600u);
    // "wb": a second dump under the same name replaces the first.
    elog_dump_data("20260304050607089000_extra_chk(1,2)3_(4,5)", "E", 1);
    EXPECT_EQ(read_file(extra), "E");
}

TEST_F(ElogSide, DataDumpRefusesPathsAndAMissingLogDirectory)
{
    // The subdirectory really exists, so a plain open of sub/f would succeed. That leaves the
    // check of the name as the reason why no file appears.
    ASSERT_EQ(mkdir((g_root + "/log/sub").c_str(), 0700), 0);
    struct Row {
        const char* name;
        const char* why;
    } rows[] = {
        {"sub/f", "a directory part"}, {"../f", "a parent step"}, {"..", "the parent itself"},
        {"a..b", "two dots anywhere"}, {"", "no name"},
    };
    for (const Row& r : rows)
        elog_dump_data(r.name, "x", 1);
    elog_dump_data(nullptr, "x", 1);
    EXPECT_FALSE(exists(g_root + "/log/sub/f"));
    EXPECT_FALSE(exists(g_root + "/f"));
    EXPECT_FALSE(exists(g_root + "/log/a..b"));

    std::string target = g_root + "/target";
    ASSERT_EQ(symlink(target.c_str(), (g_root + "/log/link").c_str()), 0);
    elog_dump_data("link", "x", 1);
    EXPECT_FALSE(exists(target)) << "a link is never followed";

    // With an empty log_dir the joined path would start at the root of the file system, as
    // /log/rootless, so the dump must be dropped.
    global_elog_var.log_dir[0] = '\0';
    elog_dump_data("rootless", "x", 1);
    EXPECT_FALSE(exists("/log/rootless"));
}

TEST_F(ElogSide, HeaderPrefixesInEveryForm)
{
    elog_dll_hook_init(host_make_dir, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, host_thread_name,
                       host_log_path, LocalToUtf, UtfToLocal, nullptr);
    // In these rows form 1 asks for UTF-8 and form 3 for BIG5, which need the conversion hooks,
    // while 0 and 2 yield the built-in GB18030 bytes. The order matters: the last row leaves the
    // prefixes that the check without hooks expects to find unchanged.
    struct Row {
        int32_t traditional;
        int32_t form;
        const char* proc;
        const char* thrd;
        const char* why;
    } rows[] = {
        {0, 1, "\xE8\xBF\x9B\xE7\xA8\x8B", "\xE7\xBA\xBF\xE7\xA8\x8B", "Simplified in UTF-8"},
        {1, 3, "\xB6\x69\xB5\x7B", "\xBD\x75\xB5\x7B", "Traditional in BIG5"},
        {0, 2, "\xBD\xF8\xB3\xCC", "\xCF\xDF\xB3\xCC", "Simplified, GB18030 as built in"},
        {1, 0, "\xDF\x4D\xB3\xCC", "\xBE\x80\xB3\xCC", "Traditional, GB18030 as built in"},
    };
    for (const Row& r : rows) {
        elog_set_header_prefix_cn(r.traditional, r.form);
        EXPECT_STREQ(elog_process_name_prefix, r.proc) << r.why;
        EXPECT_STREQ(elog_thread_name_prefix, r.thrd) << r.why;
    }
    // Without the conversion hooks a converted form cannot be had: the prefixes stay.
    elog_dll_hook_init(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr);
    elog_set_header_prefix_cn(0, 1);
    EXPECT_STREQ(elog_process_name_prefix, "\xDF\x4D\xB3\xCC");
    // The prefixes are global arrays that go into log headers, so the plain P and T are put back
    // for the tests that follow.
    strcpy(elog_process_name_prefix, "P");
    strcpy(elog_thread_name_prefix, "T");
}

TEST_F(ElogSide, EventTextsInEveryForm)
{
    // Event ids must equal their table positions, and these host texts take no arguments. The
    // checks further down rely on both.
    for (int32_t i = 0; i < ELOG_INFO_COUNT; i++) {
        ASSERT_EQ(elog_info_arr[i].id, i);
        ASSERT_EQ(elog_info_arr[i].n_args, 0);
        ASSERT_EQ(std::string(elog_info_arr[i].cn), "\xCA\xC2\xBC\xFE" + std::to_string(i));
    }
    elog_dll_hook_init(host_make_dir, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, host_thread_name,
                       host_log_path, LocalToUtf, UtfToLocal, nullptr);
    elog_info_arr_init(1);
    // The literal is split because a hex escape takes in all hex digits that follow it; written in
    // one piece, the digits 12 would become part of the escape.
    EXPECT_STREQ(elog_info_arr[12].cn_use, "\xE4\xBA\x8B\xE4\xBB\xB6"
                                           "12");
    EXPECT_STREQ(elog_info_arr[12].cnt_use, "\xE4\xBA\x8B\xE4\xBB\xB6"
                                            "12");
    elog_info_arr_init(0);
    // EXPECT_EQ on two char pointers compares addresses, so this proves that the form in use is
    // the built-in text itself and not a converted copy.
    EXPECT_EQ(elog_info_arr[121].cn_use, elog_info_arr[121].cn);
    EXPECT_STREQ(elog_info_arr[121].cnt_use, "\xA8\xC6\xA5\xF3"
                                             "121");

    // An INFO event of the table takes its text while the language flag is 1 and the counts agree.
    elog_dll_set_elog_language_flag(1);
    elog_info_report(7, 0, 0, "own text");
    // One argument against the table's count of 0: the table text is not used, and the caller's
    // format prints "own text 1".
    elog_info_report(7, 0, 1, "own text %d", 1);
    elog_info_report(122, 0, 0, "beyond the table");
    Lines lines = log_lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], header("INFO") + "\xCA\xC2\xBC\xFE"
                                         "7");
    EXPECT_EQ(lines[1], header("INFO") + "own text 1");
    EXPECT_EQ(lines[2], header("INFO") + "beyond the table");

    // Without hooks the built-in texts serve.
    elog_dll_hook_init(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr);
    elog_info_arr_init(1);
    EXPECT_EQ(elog_info_arr[3].cn_use, elog_info_arr[3].cn);
    EXPECT_EQ(elog_info_arr[3].cnt_use, elog_info_arr[3].cnt);
}

TEST_F(ElogSide, GeneratedFileNames)
{
    std::string dir = global_elog_var.log_dir;
    // A value of -1 marks a part as absent. Each part brings its own separator: year and month
    // give _202401, the day 31, the hour _23 and the minute _59. The last row has no month, so the
    // year goes too, and 05 and _07 directly follow the instance name.
    struct Row {
        int32_t y, mo, d, h, mi;
        const char* tail;
    } rows[] = {
        {2024, 1, 31, 23, 59, "zv_inst_20240131_23_59.log"},
        {2024, 1, 31, 23, -1, "zv_inst_20240131_23.log"},
        {2024, 1, 31, -1, -1, "zv_inst_20240131.log"},
        {2024, 1, -1, -1, -1, "zv_inst_202401.log"},
        {-1, -1, -1, -1, -1, "zv_inst.log"},
        {-1, 1, -1, -1, -1, "zv_inst.log"},       // a year without its month (or back) is left out
        {2024, -1, 5, -1, 7, "zv_inst05_07.log"}, // every other part stands on its own
    };
    for (const Row& r : rows) {
        char out[ELOG_PATH_BUF];
        ASSERT_EQ(elog_dll_gen_file_name(out, r.y, r.mo, r.d, r.h, r.mi), 1) << r.tail;
        EXPECT_EQ(std::string(out), dir + "/log/" + r.tail);
    }
    char out[ELOG_PATH_BUF];
    ASSERT_EQ(elog_dll_gen_cur_file_name(out, 2024, 2), 1);
    EXPECT_EQ(std::string(out), dir + "/log/zv_inst_202402.log");
    // In one-file mode the year and month passed in are ignored and the undated name comes back.
    elog_dll_set_elog_flag(1);
    ASSERT_EQ(elog_dll_gen_cur_file_name(out, 2024, 2), 1);
    EXPECT_EQ(std::string(out), dir + "/log/zv_inst.log");

    // 256 characters fit, 257 do not.
    std::string dir240 = "/" + std::string(239, 'd');
    // The directory has 240 characters; "/log/" adds 5 and "zv_inst.log" 11, which makes exactly
    // 256. The dated name needs 7 more, so it is refused with 0 and an emptied buffer.
    snprintf(global_elog_var.log_dir, sizeof global_elog_var.log_dir, "%s", dir240.c_str());
    EXPECT_EQ(elog_dll_gen_file_name(out, -1, -1, -1, -1, -1), 1);
    EXPECT_EQ(strlen(out), 256u);
    EXPECT_EQ(elog_dll_gen_file_name(out, 2024, 1, -1, -1, -1), 0);
    EXPECT_STREQ(out, "");
}

// An accepted name is zv_, the instance, an optional date of six or eight digits, an hour and
// minute that need the eight-digit form, an optional part in parentheses, and .log. Case is
// ignored in the prefix and ending but counts in the instance name.
TEST(ElogFileCheck, InstanceLogNames)
{
    reset_log_state();
    elog_dll_set_inst_name("inst");
    struct Row {
        const char* name;
        int32_t want;
        const char* why;
    } rows[] = {
        {"zv_inst.log", 1, "no date"},
        {"ZV_inst_202401.LOG", 1, "prefix and ending in any case"},
        {"zv_inst_20240131.log", 1, "day"},
        {"zv_inst_20240131_23.log", 1, "hour"},
        {"zv_inst_20240131_23_59(1).log", 1, "minute and a part"},
        {"zv_inst(2).log", 1, "undated with a part"},
        {"zv_inst_2024.log", 0, "four digits"},
        {"zv_inst_2024013.log", 0, "seven digits"},
        {"zv_inst_20240131_2.log", 0, "one-digit hour"},
        {"zv_inst_202401(1.log", 0, "unclosed part"},
        {"zv_other_202401.log", 0, "another instance"},
        {"zv_inst_202401.trc", 0, "trace file"},
        {"zv_inst_202401_23.log", 0, "hour without a day"},
        {"zv_inst_20240131_23_59_00.log", 0, "seconds"},
        {"zv_INST_202401.log", 0, "instance case"},
        {"zv_inst_2024o1.log", 0, "a letter among the digits"},
        {"zv_inst", 0, "no ending"},
        {"zv_.log", 0, "shorter than the instance"},
        {"", 0, "empty"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(elog_file_check_inst_name(r.name), r.want) << r.name << ": " << r.why;
    EXPECT_EQ(elog_file_check_inst_name(nullptr), 0);
    reset_log_state();
}

TEST_F(ElogSide, FileListKeepsTheInstanceLogsWithinTheLengthLimit)
{
    std::string log = g_root + "/log/";
    // The limit applies to the whole path, not the file name. The fixed text
    // "zv_inst_202401().log" has 20 characters, so the filler brings the path to exactly 263 here
    // and to 264 for long_name, which must be left out of the list.
    std::string max_name =
        "zv_inst_202401(" + std::string(263 - log.size() - strlen("zv_inst_202401().log"), 'x') + ").log";
    std::string long_name =
        "zv_inst_202401(" + std::string(264 - log.size() - strlen("zv_inst_202401().log"), 'x') + ").log";
    for (const std::string& n : {std::string("zv_inst_202401.log"), std::string("zv_inst_20240131_23.log"),
                                 std::string("zv_other_202401.log"), std::string("notes.txt"),
                                 std::string("zv_inst_202401.trc"), max_name, long_name}) {
        FILE* f = fopen((log + n).c_str(), "w");
        ASSERT_NE(f, nullptr) << n;
        fclose(f);
    }
    elog_file_lst lst;
    ASSERT_EQ(elog_file_lst_build(&lst), 1);
    // A directory is read in no fixed order, so the paths are compared as a set; the separate
    // count would reveal a path listed twice.
    std::set<std::string> got;
    uint32_t walked = 0;
    const elog_file_node* prev = nullptr;
    for (const elog_file_node* n = lst.first; n != nullptr; n = n->next) {
        // Checks the back links on the way forward. After the loop prev is the final node and must
        // be the list's last.
        EXPECT_EQ(n->prev, prev);
        prev = n;
        got.insert(n->path);
        walked++;
    }
    EXPECT_EQ(lst.last, prev);
    EXPECT_EQ(lst.count, walked);
    EXPECT_EQ(got, (std::set<std::string>{log + "zv_inst_202401.log", log + "zv_inst_20240131_23.log",
                                          log + max_name}));
    elog_file_lst_free(&lst);
    EXPECT_EQ(lst.count, 0u);
    EXPECT_EQ(lst.first, nullptr);

    // A missing directory gives 0 and an empty list, so the caller finds no leftover nodes.
    std::filesystem::remove_all(g_root + "/log");
    EXPECT_EQ(elog_file_lst_build(&lst), 0);
    EXPECT_EQ(lst.count, 0u);
}

} // namespace

}  // namespace rvi_t_elog_side_test
