// The API trace: switch, record layout, file safety, name tables and the message dumps.

#include "rvi/rvi_trace.h"
#include "rvi_test_util.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace rvi_t_trace_test { // own names: the test programs are unity builds

namespace {

// Reads in binary, so NUL bytes and CR LF pairs reach the comparison unchanged. A file that cannot
// be opened gives an empty string, the same as an empty file.
std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The microseconds tell cutting from rounding: 123999 must appear in the stamp as .123, while
// rounding to milliseconds would give .124.
void fixed_clock(int64_t* sec, int64_t* usec)
{
    *sec = 1700000000; // 2023-11-14 22:13:20 UTC
    *usec = 123999;
}
int64_t fixed_pid()
{
    return 4242;
}
// Differs from the process id, so that a stamp with the two ids swapped would not match
// [4242][77].
int64_t fixed_tid()
{
    return 77;
}

// Trace path, clock, ids and TZ all outlive a single case, so the fixture puts each of them back
// after every test. Cases that change the working directory or the umask restore those themselves.
class Trace : public ::testing::Test {
  protected:
    void SetUp() override
    {
        dir_ = rvi_test::make_temp_dir("trace");
        ASSERT_FALSE(dir_.empty());
        // The value is copied into a string before setenv, which may invalidate the pointer getenv
        // returned. The flag keeps a TZ that was unset apart from one set to an empty text.
        const char* tz = getenv("TZ");
        had_tz_ = tz != nullptr;
        if (had_tz_)
            old_tz_ = tz;
        setenv("TZ", "UTC", 1);
        // Makes the C library take up the new TZ now; a time conversion such as localtime_r need
        // not look at the variable again.
        tzset();
    }
    void TearDown() override
    {
        // The trace goes off before the directory is removed, so no later call is pointed at a
        // path inside it.
        rvi_trace_init(nullptr);
        rvi::trace::set_clock(nullptr);
        rvi::trace::set_ids(nullptr, nullptr);
        if (had_tz_)
            setenv("TZ", old_tz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        // With an error code remove_all reports a failure here instead of throwing out of the
        // teardown.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // A traced call with an input handle, a text, a secret and an output argument; the worker
    // writes 5 to the output and answers 70000, which the wrapper narrows to 16 bits.
    static int16_t demo_call(void* handle, const char* sql, const char* pwd, int32_t* out)
    {
        // The first lambda is the work, the second describes the arguments and runs for both
        // records, with exit false before the work and true after it. The result is narrowed to 16
        // bits: 70000 - 65536 = 4464.
        return rvi::trace::traced(
            "rvi_demo",
            [&] {
                if (out != nullptr)
                    *out = 5;
                return 70000;
            },
            [&](rvi::trace::Body& b, bool exit) {
                b.arg("rhenv", "%p", handle);
                b.text("urbyte*", sql);
                // Only the address and (****) reach the record, where text() writes the string
                // itself in the brackets.
                b.secret("urbyte*", pwd);
                // The output value is read only on exit, once the worker has set it; on entry the
                // address alone is recorded. A null pointer shows 0 as its value and is not read.
                if (exit)
                    b.arg("srint4*", "%p(%d)", static_cast<void*>(out), out != nullptr ? *out : 0);
                else
                    b.arg("srint4*", "%p", static_cast<void*>(out));
            });
    }

    std::string dir_;
    // Meaningful only while had_tz_ is true.
    std::string old_tz_;
    bool had_tz_ = false;
};

// Formats with the same %p as the trace, since the addresses of the test's variables are not known
// in advance.
std::string addr(const void* p)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

TEST_F(Trace, GoldenEnterAndExitRecords)
{
    rvi::trace::set_clock(fixed_clock);
    rvi::trace::set_ids(fixed_pid, fixed_tid);
    const std::string path = dir_ + "/golden.log";
    rvi_trace_init(path.c_str());
    static const char sql[] = "SELECT 1";
    static const char pwd[] = "secret";
    int32_t out = 0;
    // The handle 0x1234 is only printed, never dereferenced, so any number serves.
    EXPECT_EQ(demo_call(reinterpret_cast<void*>(0x1234), sql, pwd, &out), 4464); // 70000 in 16 bits
    EXPECT_EQ(out, 5);

    // Argument lines carry no stamp: they start with 19 blanks, as wide as the date and time down
    // to the second, and three tabs.
    const std::string lead = std::string(19, ' ') + "\t\t\t";
    const std::string stamp = "2023-11-14 22:13:20.123[4242][77]\t";
    const std::string args_in = lead + "rhenv\t0x1234\n" + lead + "urbyte*\t" + addr(sql) + "(" + sql +
                                ")\n" + lead + "urbyte*\t" + addr(pwd) + "(****)\n";
    // The exit record repeats the input arguments and shows the narrowed code, 4464 and not 70000.
    // An empty line closes each record.
    const std::string want = stamp + "ENTER rvi_demo\n" + args_in + lead + "srint4*\t" + addr(&out) + "\n\n" +
                             stamp + "EXIT rvi_demo with return code (4464)\n" + args_in + lead +
                             "srint4*\t" + addr(&out) + "(5)\n\n";
    EXPECT_EQ(slurp(path), want);
}

TEST_F(Trace, ExactRecordOfAPlainBody)
{
    rvi::trace::set_clock(fixed_clock);
    rvi::trace::set_ids(fixed_pid, fixed_tid);
    const std::string path = dir_ + "/plain.log";
    rvi_trace_init(path.c_str());
    // Null arguments must be printed without being read: %p gives (nil), as glibc writes it, and
    // text() adds (NULL). The body ignores its flag, so both records list the same lines.
    rvi::trace::traced(
        "rvi_free_env", [] { return -2; },
        [](rvi::trace::Body& b, bool) {
            b.arg("rhenv", "%p", static_cast<void*>(nullptr));
            b.text("urbyte*", nullptr);
        });
    const std::string lead = std::string(19, ' ') + "\t\t\t";
    const std::string want = "2023-11-14 22:13:20.123[4242][77]\tENTER rvi_free_env\n" + lead +
                             "rhenv\t(nil)\n" + lead + "urbyte*\t(nil)(NULL)\n\n" +
                             "2023-11-14 22:13:20.123[4242][77]\tEXIT rvi_free_env with return code (-2)\n" +
                             lead + "rhenv\t(nil)\n" + lead + "urbyte*\t(nil)(NULL)\n\n";
    EXPECT_EQ(slurp(path), want);
}

TEST_F(Trace, SwitchValues)
{
    // The slash counts too: 1 + 255 = 256 bytes is the longest path taken, and 1 + 256 = 257 is
    // the first one refused.
    const std::string p256 = "/" + std::string(255, 'p');
    const std::string p257 = "/" + std::string(256, 'p');
    struct {
        const char* value;
        const char* path;
        const char* why;
    } rows[] = {
        {"0", "", "0 switches the trace off"},
        {"1", "./rvi_trace.log", "1 is the default file in the working directory"},
        {"/var/tmp/t.log", "/var/tmp/t.log", "any other text is the path"},
        {"", "", "an empty value leaves it off"},
        {nullptr, "", "no value leaves it off"},
        {p256.c_str(), p256.c_str(), "256 bytes fit"},
        {p257.c_str(), "", "a longer path is refused, never cut"},
    };
    for (const auto& r : rows) {
        // An earlier path is set first, so a row expecting an empty path proves that the value
        // clears the old setting and does not merely leave it alone.
        rvi_trace_init("/var/tmp/previous.log");
        rvi_trace_init(r.value);
        EXPECT_STREQ(rvi_trc_dir, r.path) << r.why;
    }
}

TEST_F(Trace, OneWritesToTheWorkingDirectory)
{
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    rvi_trace_init("1");
    int32_t out = 0;
    demo_call(nullptr, "x", nullptr, &out);
    // The path is relative, so the trace is switched off before the working directory changes
    // back; a later record would otherwise land in the old directory.
    rvi_trace_init(nullptr);
    ASSERT_EQ(chdir(old), 0);
    EXPECT_NE(slurp(dir_ + "/rvi_trace.log").find("ENTER rvi_demo"), std::string::npos);
}

TEST_F(Trace, MissingDirectoryFailsQuietly)
{
    const std::string path = dir_ + "/no/such/dir/t.log";
    rvi_trace_init(path.c_str());
    int32_t out = 0;
    // A trace that cannot be written must change neither the call's result nor its output, and the
    // missing parent directories are not created.
    EXPECT_EQ(demo_call(nullptr, "x", nullptr, &out), 4464);
    EXPECT_EQ(out, 5);
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/no"));
}

TEST_F(Trace, FileIsCreatedOwnerOnly)
{
    // With the umask at 0 the mode found is the one the trace asked for; a umask of 077 would turn
    // even 0666 into 0600 and hide a wrong mode.
    mode_t old = umask(0);
    const std::string path = dir_ + "/mode.log";
    rvi_trace_init(path.c_str());
    int32_t out = 0;
    demo_call(nullptr, "x", nullptr, &out);
    umask(old);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(Trace, LinksAndSpecialFilesAreNotWritten)
{
    const std::string target = dir_ + "/target";
    {
        std::ofstream(target) << "kept";
    }
    const std::string link = dir_ + "/link.log";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    rvi_trace_init(link.c_str());
    int32_t out = 0;
    demo_call(nullptr, "ALTER USER u IDENTIFIED BY p", nullptr, &out);
    EXPECT_EQ(slurp(target), "kept");

    // A FIFO at the path would block an ordinary open; the call must come back at once.
    const std::string fifo = dir_ + "/fifo.log";
    // Nothing reads from this FIFO, so a plain open for writing would wait for a reader.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    rvi_trace_init(fifo.c_str());
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(demo_call(nullptr, "x", nullptr, &out), 4464);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30)); // hang guard
}

TEST(TraceNames, Tables)
{
    // The codes include gaps inside a table (command 10, parameter type 3), the first one past the
    // end (201 after 200) and a negative one. The fallback text differs from table to table and is
    // compared letter for letter.
    struct {
        const char* (*fn)(int16_t);
        int16_t code;
        const char* name;
    } rows[] = {
        {rvi_trc_get_cmd, 8, "CMD_COMMIT"},
        {rvi_trc_get_cmd, 200, "CMD_STARTUP"},
        {rvi_trc_get_cmd, 201, "UNKNOWN"},
        {rvi_trc_get_cmd, 10, "UNKNOWN"},
        {rvi_trc_get_cmd, 133, "CMD_GET_SUBSCRIBE_SINGLELY"},
        {rvi_trc_get_hndl_type, 0, "UNKNOWN"},
        {rvi_trc_get_hndl_type, 1, "RVSQL_HANDLE_ENV"},
        {rvi_trc_get_hndl_type, 5, "RVSQL_HANDLE_LOB_LOCATOR"},
        {rvi_trc_get_hndl_type, 8, "UNKNOWN"},
        {rvi_trc_get_fetch_type, 0, "UKNOWN"},
        {rvi_trc_get_fetch_type, 7, "RVSQL_FETCH_BY_BOOKMARK"},
        {rvi_trc_get_param_type, 4, "RVSQL_PARAM_OUTPUT"},
        {rvi_trc_get_param_type, 3, "UNKNOWN"},
        {rvi_trc_get_bulk_op, 4, "RVSQL_ADD"},
        {rvi_trc_get_bulk_op, 3, "UKNOWN"},
        {rvi_trc_get_setpos_op, 0, "RVSQL_POSITION"},
        {rvi_trc_get_setpos_op, 5, "UKNOWN"},
        {rvi_trc_get_setpos_locktype, 2, "RVSQL_LOCK_UNLOCK"},
        {rvi_trc_get_setpos_locktype, -1, "UKNOWN"},
        {rvi_trc_get_env_attr, 12345, "NOT IMP"},
        {rvi_trc_get_diag_id, 1, "NOT IMP"},
        {rvi_trc_get_c_type, 0, "NOT IMP"},
    };
    for (const auto& r : rows)
        EXPECT_STREQ(r.fn(r.code), r.name) << r.code;
}

TEST_F(Trace, MessageDumps)
{
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    // The dumps go to a fixed file name in the working directory, and they are written here
    // without any call of rvi_trace_init.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    // The NUL in the middle shows that the given length decides how much is written, not a
    // terminator.
    const char bytes[] = {'a', 'b', '\0', 'c'};
    rvi_trc_smsg(3, bytes, 4);
    rvi_trc_rmsg(3, 0);
    rvi_trc_rmsg(4, -1);
    rvi_trc_smsg(5, nullptr, 10); // no bytes: a length of 0
    ASSERT_EQ(chdir(old), 0);
    // The NUL is added as a single character because a string literal would end there when
    // converted. Sent messages close with CR LF, received ones with LF alone.
    const std::string want = std::string("Connection 3 sending 4 bytes: ab") + '\0' +
                             "c\r\nConnection 3 recving : Succeeded.\nConnection 4 recving : Failed.\n"
                             "Connection 5 sending 0 bytes: \r\n";
    EXPECT_EQ(slurp(dir_ + "/rvi_msg_trc.log"), want);
}

} // namespace

}  // namespace rvi_t_trace_test
