// The generic component-file reader (dispatch by file type, headers, keys before the first
// section, the watch-monitor's pending sections, failures and their messages) and the
// shared parsing functions: section headers, integer texts and the integer reader, the key
// table, the row splitters and the banners.
#include "params/ini_other.h"
#include "params/ini_value.h"
#include "params_host.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace rvi_t_ini_other_test { // own names: the test programs are unity builds

namespace {

using paramstest::ConsoleCapture;
using paramstest::EventLogCapture;
using paramstest::ParamsTest;

// What the observing operations saw, in order.
std::vector<std::string> g_calls;
int32_t g_fail_on_key = 0; // a key named FAIL answers this
int32_t g_key_result = 0;  // every other key answers this

// The log prefixes tell the two pairs of operations apart: "S:" and "K:" come from the section and
// key operations, "IS:" and "IK:" from the instance pair. A test can thus see which route the
// reader took for a line, as well as the order of the calls.
int32_t rec_section(ini_other_ctx* ctx, const char* name)
{
    g_calls.push_back("S:" + std::string(name));
    ctx->current = ctx; // any object: the reader only hands it on
    return 0;
}
int32_t rec_key(ini_other_ctx*, const char* key, const char* value)
{
    // The call is logged before the result is chosen, so a failing key still shows up as the last
    // entry, as in "K:FAIL=1".
    g_calls.push_back("K:" + std::string(key) + "=" + value);
    return std::string(key) == "FAIL" ? g_fail_on_key : g_key_result;
}
int32_t rec_inst_section(ini_other_ctx*, const char* name)
{
    g_calls.push_back("IS:" + std::string(name));
    return 0;
}
int32_t rec_inst_key(ini_other_ctx*, const char* key, const char* value)
{
    g_calls.push_back("IK:" + std::string(key) + "=" + value);
    return 0;
}

// Installs the observing operations on every file type while it lives.
class ObservingOps {
  public:
    // Resets the shared log and both results as well as installing the operations. A test that
    // wants another key result must therefore set g_key_result after constructing this object.
    ObservingOps()
    {
        g_calls.clear();
        g_fail_on_key = -5;
        g_key_result = 0;
        for (uint32_t t = 1; t <= INI_OTHER_TYPE_MAX; t++) {
            // Types 4 and 5 have no component: they keep their empty operations.
            ini_other_ops ops = (t == 4 || t == 5)
                                    ? ini_other_ops{}
                                    : ini_other_ops{rec_section, rec_key, rec_inst_section, rec_inst_key};
            rvi::params::set_other_ops(t, ops, &saved_[t]);
        }
    }
    // Puts back what set_other_ops stored in saved_ when the observers went in. Later tests in the
    // same process would otherwise run against the recorders.
    ~ObservingOps()
    {
        for (uint32_t t = 1; t <= INI_OTHER_TYPE_MAX; t++)
            rvi::params::set_other_ops(t, saved_[t], nullptr);
    }
    // A copy would restore the saved operations a second time from its own destructor, possibly
    // while the first object is still in use.
    ObservingOps(const ObservingOps&) = delete;
    ObservingOps& operator=(const ObservingOps&) = delete;

  private:
    // One slot more than the highest type, so that a file type is its own index; types start at 1
    // and slot 0 stays empty.
    ini_other_ops saved_[INI_OTHER_TYPE_MAX + 1];
};

// Gives the reader tests real files on disk. write() remembers each path it creates and TearDown
// removes them, also when an ASSERT has ended the test early.
class IniOtherReader : public ParamsTest {
  protected:
    std::string write(const std::string& text)
    {
        // The process number keeps test programs running side by side apart, and the counter keeps
        // the files of one test apart.
        std::string path = testing::TempDir() + "rvi_other_" + std::to_string(getpid()) + "_" +
                           std::to_string(files_++) + ".ini";
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the reader finds the complete text. Binary mode keeps the bytes as given, which matters
        // for the line-number and length cases.
        std::ofstream(path, std::ios::binary) << text;
        paths_.push_back(path);
        return path;
    }
    void TearDown() override
    {
        for (const std::string& p : paths_)
            unlink(p.c_str());
        // FilesThatCannotBeRead installs a failing allocator. Dropping the hook here keeps it from
        // reaching the next test if an ASSERT returns before the test removes it itself.
        rvi::params::set_other_alloc_for_test(nullptr);
        ParamsTest::TearDown();
    }
    std::vector<std::string> paths_;
    int files_ = 0;
};

// Each row is written to its own file and read with the observing operations in place. The result
// code, the exact sequence of handler calls and the whole console text are then compared, so an
// extra call or an extra message fails the row too.
TEST_F(IniOtherReader, EdgeFilesToHandlerCallsAndCodes)
{
    // The longest section name accepted for the ordinary types. The row that appends one more 'n'
    // makes 129 bytes and expects -803.
    const std::string name128(128, 'n');
    // With "K=" in front the line has 5002 bytes. The row expects 4093 bytes of the value to
    // arrive, which together with the two bytes of "K=" makes 4095 bytes kept. The following "L=1"
    // must still be read as a line of its own, not as the rest of the cut one.
    const std::string long_value(5000, 'v');
    struct Case {
        const char* why;
        uint32_t type;
        std::string text;
        int32_t code;
        std::vector<std::string> calls;
        int32_t fail_line; // the line the failure message names (0: no failure)
    } cases[] = {
        {"empty file", 1, "", 0, {}, 0},
        {"comments and banner only",
         2,
         "#Zorvan Database Archive Configuration file\n#this is comments\n\n; x\n  \t\n",
         0,
         {},
         0},
        {"blanks around the name go, a tab stays",
         1,
         "[ \tSITE1  ]\nMAL_PORT = 5\n",
         0,
         {"S:\tSITE1", "K:MAL_PORT=5"},
         0},
        {"empty brackets", 1, "\n[]\n", -803, {}, 2},
        {"brackets of blanks only", 9, "[   ]\n", -803, {}, 1},
        {"header then comment", 1, "[A]  # c\n[B]\t; c\n", 0, {"S:A", "S:B"}, 0},
        {"header then text is no header and no key", 1, "[A] text\n", 0, {}, 0},
        {"128-byte name", 20, "[" + name128 + "]\n", 0, {"S:" + name128}, 0},
        {"129-byte name", 20, "\n\n[" + name128 + "n]\n", -803, {}, 3},
        {"timer: key before the first header skipped, values undecoded",
         6,
         "TYPE=1\n[T1]\nTYPE = 'x' ;c\n",
         0,
         {"S:T1", "K:TYPE='x' ;c"},
         0},
        {"mail: key before the first header reaches the handler",
         1,
         "MAL_CHECK_INTERVAL=9\n[S1]\n",
         0,
         {"K:MAL_CHECK_INTERVAL=9", "S:S1"},
         0},
        {"registry daemon refuses headers",
         21,
         "ZVDCR_SEQNO=1\n[X]\nZVDCR_PATH=/p\n",
         -803,
         {"K:ZVDCR_SEQNO=1"},
         2},
        {"cluster-synchronisation monitor refuses headers", 22, "[X]\n", -803, {}, 1},
        {"thread binding refuses headers", 25, "# c\n[X]\n", -803, {}, 2},
        {"type 4: headers accepted, nothing called", 4, "K=1\n[X]\nL=2\n", 0, {}, 0},
        {"type 7: no handlers", 7, "K=1\n", 0, {}, 0},
        {"type 7: a header fails", 7, "[X]\n", -803, {}, 1},
        {"unknown type", 99, "K=1\n[X]\n", -803, {}, 2},
        {"undecodable key lines are skipped", 1, "[S]\nNOEQ\n= 1\nK =\nK = 'open\n", 0, {"S:S"}, 0},
        {"a failing handler ends the read at its line",
         3,
         "[N]\nA=1\nFAIL=1\nB=2\n",
         -5,
         {"S:N", "K:A=1", "K:FAIL=1"},
         3},
        {"a 5,000-byte line is cut, the next line read",
         1,
         "[S]\nK=" + long_value + "\nL=1\n",
         0,
         {"S:S", "K:K=" + long_value.substr(0, 4093), "K:L=1"},
         0},
        {"watch-monitor sections become groups or instances by their first key",
         18,
         "MON_LOG_PATH=/log\n[G1]\nMON_INST_OGUID=5\nMON_NAME=m\n[I1]\nMON_HOST=h\nMON_PORT=1\n"
         "[G2]\nMON_DW_IP=ip\nMON_HOST=x\n",
         0,
         {"K:MON_LOG_PATH=/log", "S:G1", "K:MON_INST_OGUID=5", "K:MON_NAME=m", "IS:I1", "IK:MON_HOST=h",
          "IK:MON_PORT=1", "S:G2", "K:MON_DW_IP=ip"},
         0},
        {"watch-monitor: a later header replaces a pending one",
         18,
         "[P]\n[Q]\nmon_host=h\n",
         0,
         {"IS:Q", "IK:mon_host=h"},
         0},
        {"watch-monitor: instance key before any section is skipped",
         18,
         "MON_PORT=1\nMON_DW_IP=i\n",
         0,
         {},
         0},
        {"watch-monitor: bad header names a group", 18, "[]\n", -803, {}, 1},
    };
    ObservingOps ops;
    for (const Case& c : cases) {
        // The constructor of ObservingOps clears the log once for the whole loop, so the calls of
        // the previous row have to be dropped here.
        g_calls.clear();
        std::string path = write(c.text);
        std::string console;
        int32_t code;
        {
            // The capture lives in its own block and its text is copied out before the block ends,
            // so that the messages of failing checks below are not mixed into the text under test.
            ConsoleCapture cap;
            code = ini_read_other_info_for_posix(nullptr, path.c_str(), c.type);
            console = cap.text();
        }
        EXPECT_EQ(code, c.code) << c.why;
        EXPECT_EQ(g_calls, c.calls) << c.why;
        std::string tail = c.fail_line == 0
                               ? ""
                               : "Read ini file(" + path + ") error in line " + std::to_string(c.fail_line) +
                                     ", code(" + std::to_string(c.code) + ")\n";
        std::string head;
        // A malformed name gets a message of its own before the closing one, and the watch-monitor
        // has a different text with a limit of 16. A header that the file type merely refuses,
        // such as "[X]" for type 22, gets the closing message alone. The choice depends on the
        // words "bad header" in the row's description, so rewording that row changes what is
        // expected here.
        if (std::string(c.why).find("bad header") != std::string::npos)
            head = "Invalid [group_name], empty or length more than 16!\n";
        else if (c.code == -803 &&
                 (c.text.find("[]") != std::string::npos || c.text.find("[   ]") != std::string::npos ||
                  c.text.find(name128 + "n") != std::string::npos))
            head = "Invalid [subname], empty or length more than 128!\n";
        EXPECT_EQ(console, head + tail) << c.why;
    }
}

// Covers what the handlers are given and what becomes of their results: a positive result does not
// stop the read and is handed back to the caller, while a negative one ends it and is written to
// the event log.
TEST_F(IniOtherReader, ResultsTargetAndEventLog)
{
    ObservingOps ops;
    // Set after ObservingOps is constructed, because its constructor puts this back to 0.
    g_key_result = 7;
    int target = 0;
    // These are static because a lambda used as a plain function pointer cannot capture locals.
    static void* seen_target = nullptr;
    static const char* seen_path = nullptr;
    ini_other_ops probe{nullptr,
                        [](ini_other_ctx* ctx, const char*, const char*) -> int32_t {
                            seen_target = ctx->target;
                            seen_path = ctx->path;
                            return 3;
                        },
                        nullptr, nullptr};
    ini_other_ops old{};
    // old receives the observing operations that ObservingOps installed for type 22; they go back
    // in below, once the probe has been used.
    rvi::params::set_other_ops(22, probe, &old);
    std::string path = write("CSSM_OGUID=1\n");
    EXPECT_EQ(ini_read_other_info_for_posix_low(nullptr, path.c_str(), 22, &target), 3) << "the last result";
    EXPECT_EQ(seen_target, &target);
    // Both sides are plain char pointers, so this compares addresses, not text: the context must
    // carry the caller's own path pointer.
    EXPECT_EQ(seen_path, path.c_str());
    rvi::params::set_other_ops(22, old, nullptr);

    // The section handler answers 0 and the key after it answers 7, so 7 is the result. The
    // temporary string from write() lives until the end of the full expression, which keeps the
    // path valid during the read.
    EXPECT_EQ(ini_read_other_info_for_posix(nullptr, write("[S]\nA=1\n").c_str(), 1), 7);

    EventLogCapture log;
    std::string bad = write("[S]\nFAIL=1\n");
    EXPECT_EQ(ini_read_other_info_for_posix(nullptr, bad.c_str(), 1), -5);
    std::vector<std::string> lines = log.lines();
    // Must stop the test on a mismatch, since lines[0] is read next.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Read ini file(" + bad + ") error in line 2, code(-5)"), std::string::npos)
        << lines[0];
}

// Goes through the ways a read can end before a handler is called: file not opened, not a regular
// file, too large, or memory refused. The codes differ (-140, -104, -503), and the empty call log
// shows that no part of a file was acted on.
TEST_F(IniOtherReader, FilesThatCannotBeRead)
{
    ObservingOps ops;
    zverr_stk stk;
    exec_env env{};
    // Ties the stack to env, so that codes pushed by calls given &env can be inspected in stk.
    zverr_stk_init(&env, &stk);

    // Missing: one message, the code pushed with the reader's name.
    std::string missing = testing::TempDir() + "rvi_no_such_file.ini";
    {
        ConsoleCapture cap;
        EXPECT_EQ(ini_read_other_info_for_posix(&env, missing.c_str(), 1), -140);
        EXPECT_EQ(cap.text(), "Can not open ini file " + missing + "!\n");
    }
    ASSERT_EQ(stk.count, 1u);
    EXPECT_EQ(stk.entries[0].code, -140);
    EXPECT_STREQ(stk.entries[0].name, "ini_read_other_info_for_posix_low");
    // Emptied so that the entry for the missing file is not counted in later checks.
    zverr_stk_clear(&env);

    // A directory has no size to take; a pipe is never waited on.
    std::string dir = testing::TempDir() + "rvi_other_dir_" + std::to_string(getpid());
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    EXPECT_EQ(ini_read_other_info_for_posix(&env, dir.c_str(), 1), -140);
    rmdir(dir.c_str());
    std::string fifo = testing::TempDir() + "rvi_other_fifo_" + std::to_string(getpid());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A plain blocking open of a pipe for reading waits until a writer appears. None ever does
    // here, so a reader that opened it that way would hang the test instead of failing it.
    EXPECT_EQ(ini_read_other_info_for_posix(&env, fifo.c_str(), 1), -140);
    unlink(fifo.c_str());

    // Above 64 MiB: refused before anything is allocated (a sparse file costs no disk).
    std::string big = write("");
    // truncate extends the empty file to one byte above the limit without writing data.
    ASSERT_EQ(truncate(big.c_str(), INI_OTHER_FILE_MAX + 1), 0);
    static int allocs = 0;
    allocs = 0;
    // Counts the requests while still serving them, so the check for zero below proves that the
    // size was tested before memory was asked for.
    rvi::params::set_other_alloc_for_test([](size_t n) -> void* {
        allocs++;
        return malloc(n);
    });
    EXPECT_EQ(ini_read_other_info_for_posix(&env, big.c_str(), 1), -104);
    EXPECT_EQ(allocs, 0);
    EXPECT_EQ(g_calls.size(), 0u);
    // Exactly the limit is accepted; the bound is inclusive.
    ASSERT_EQ(truncate(big.c_str(), INI_OTHER_FILE_MAX), 0);
    rvi::params::set_other_alloc_for_test(nullptr);
    EXPECT_EQ(ini_read_other_info_for_posix(&env, big.c_str(), 1), 0) << "64 MiB of zero bytes is read";

    // Memory refused for the content, then for the line buffers: -503, no handler called.
    std::string ok = write("[S]\nA=1\n");
    static int fail_at = 0;
    // The number is that of the allocation to refuse: with 1 the first request gets null, with 2
    // the first succeeds and the second gets null. In the second round the content is already held
    // when the failure comes.
    for (int at : {1, 2}) {
        fail_at = at;
        // The lambda counts from here, so a count left from the previous round would make it miss
        // the request it should refuse.
        allocs = 0;
        rvi::params::set_other_alloc_for_test(
            [](size_t n) -> void* { return ++allocs == fail_at ? nullptr : malloc(n); });
        // Without this the entry of the previous failure would remain and the count below would be
        // 2.
        zverr_stk_clear(&env);
        g_calls.clear();
        EXPECT_EQ(ini_read_other_info_for_posix(&env, ok.c_str(), 1), -503) << "allocation " << at;
        EXPECT_TRUE(g_calls.empty());
        ASSERT_EQ(stk.count, 1u);
        EXPECT_EQ(stk.entries[0].code, -503);
    }
    zverr_stk_deinit(&env);
}

// The result says whether the line has the form of a header, not whether its name is usable. "[]"
// and "[ ]" give 1 with an empty name, and it is the reader that turns them into -803. Blanks
// inside the brackets are trimmed at both ends, but tabs stay.
TEST(IniDecodeSubname, Headers)
{
    struct Case {
        const char* line;
        int32_t result;
        const char* name;
    } cases[] = {
        {"[A]", 1, "A"},
        {"[ a b ]", 1, "a b"},
        {"[\tA\t]", 1, "\tA\t"},
        {"[A] \t# c", 1, "A"},
        {"[A];c", 1, "A"},
        {"[A] x", 0, ""},
        {"[A", 0, ""},
        {"[A[B]", 0, ""},
        {" [A]", 0, "" /* the reader skips leading blanks first */},
        {"A]", 0, ""},
        {"[]", 1, ""},
        {"[ ]", 1, ""},
        {"[A]]", 0, ""},
    };
    for (const Case& c : cases) {
        // The old content shows that the name is overwritten even when the answer is 0: those rows
        // expect an empty string, not "stale".
        char name[INI_OTHER_SECTION_BUF] = "stale";
        EXPECT_EQ(ini_decode_subname(c.line, name), c.result) << c.line;
        EXPECT_STREQ(name, c.name) << c.line;
    }
}

// The check cuts trailing blanks in the caller's buffer, so both the answer and the remaining text
// are compared. Cutting applies to spaces and not to tabs, as "12\t" shows. After a 0x prefix just
// decimal digits pass: "0x10" is accepted, "0x1F" is not.
TEST(IniIsInteger, Table)
{
    struct Case {
        const char* text;
        int32_t want;
        const char* after; // the text once trailing blanks are cut
    } cases[] = {
        {"123", 1, "123"},   {"123  ", 1, "123"}, {"0x10", 1, "0x10"}, {"0X10", 1, "0X10"}, {"0", 1, "0"},
        {"", 0, ""},         {"   ", 0, ""},      {"0x", 0, "0x"},     {"-1", 0, "-1"},     {" 1", 0, " 1"},
        {"0x1F", 0, "0x1F"}, {"1 2", 0, "1 2"},   {"12\t", 0, "12\t"}, {"+1", 0, "+1"},
    };
    for (const Case& c : cases) {
        char buf[32];
        // The text is copied because the function writes to its argument, and a string literal
        // must not be modified.
        strcpy(buf, c.text);
        EXPECT_EQ(ini_is_integer(buf), c.want) << "'" << c.text << "'";
        EXPECT_STREQ(buf, c.after) << "'" << c.text << "'";
    }
    EXPECT_EQ(ini_is_integer(nullptr), 0);
}

// The same texts are run through the modes to show where they part. "010" is 8 in the automatic
// mode but 10 in the other two, and "09" stops at the 9 in the automatic mode, because the leading
// 0 selects octal, yet reads as 9 elsewhere.
TEST(IniStrToUint, ThreeModes)
{
    struct Case {
        const char* text;
        int32_t mode;
        int32_t result;
        uint64_t value;
        const char* why;
    } cases[] = {
        {"010", INI_NUM_AUTO, INI_NUM_OK, 8, "leading 0: octal"},
        {"0x10", INI_NUM_AUTO, INI_NUM_OK, 16, "0x: hexadecimal"},
        {"09", INI_NUM_AUTO, INI_NUM_STOPPED, 0, "9 is no octal digit"},
        {"0x9", INI_NUM_AUTO, INI_NUM_OK, 9, ""},
        {"4294967297", INI_NUM_AUTO, INI_NUM_OK, 4294967297ull, "never wrapped to 32 bits"},
        {"010", INI_NUM_DEC, INI_NUM_OK, 10, ""},
        {"0x10", INI_NUM_DEC, INI_NUM_STOPPED, 0, "decimal stops at the x"},
        {"09", INI_NUM_DEC, INI_NUM_OK, 9, ""},
        {"0x9", INI_NUM_DEC, INI_NUM_STOPPED, 0, ""},
        {"4294967297", INI_NUM_DEC, INI_NUM_OK, 4294967297ull, ""},
        {"010", INI_NUM_SKIP_ZEROS, INI_NUM_OK, 10, "zeros skipped: decimal as written"},
        {"0x10", INI_NUM_SKIP_ZEROS, INI_NUM_STOPPED, 0, "a 0x prefix reads as 0"},
        {"09", INI_NUM_SKIP_ZEROS, INI_NUM_OK, 9, ""},
        {"0x9", INI_NUM_SKIP_ZEROS, INI_NUM_STOPPED, 0, ""},
        {"4294967297", INI_NUM_SKIP_ZEROS, INI_NUM_OK, 4294967297ull, ""},
        {"000", INI_NUM_SKIP_ZEROS, INI_NUM_OK, 0, "only zeros"},
        {"0", INI_NUM_AUTO, INI_NUM_OK, 0, ""},
        {"0xfF", INI_NUM_AUTO, INI_NUM_OK, 255, "hexadecimal letters either case"},
        {"0x", INI_NUM_AUTO, INI_NUM_STOPPED, 0, "prefix alone"},
        {"", INI_NUM_AUTO, INI_NUM_STOPPED, 0, "no digits"},
        {"12ab", INI_NUM_DEC, INI_NUM_STOPPED, 12, "digits before the stop"},
        {"18446744073709551615", INI_NUM_DEC, INI_NUM_OK, UINT64_MAX, "largest"},
        {"18446744073709551616", INI_NUM_DEC, INI_NUM_OVERFLOW, UINT64_MAX, "one more"},
        {"0x10000000000000000", INI_NUM_AUTO, INI_NUM_OVERFLOW, UINT64_MAX, ""},
        {"-1", INI_NUM_DEC, INI_NUM_STOPPED, 0, "no sign in the unsigned reader"},
        {"1", 7, INI_NUM_BAD, 0, "unknown mode"},
    };
    for (const Case& c : cases) {
        // No row expects 12345, so an outcome that left the value unwritten would be noticed. A
        // stopped read yields the digits before the stop (12 for "12ab"), an overflow the largest
        // value, and an unknown mode 0.
        uint64_t v = 12345;
        EXPECT_EQ(ini_str_to_uint(c.text, c.mode, &v), c.result)
            << c.text << " mode " << c.mode << " " << c.why;
        EXPECT_EQ(v, c.value) << c.text << " mode " << c.mode << " " << c.why;
    }
    uint64_t v = 0;
    EXPECT_EQ(ini_str_to_uint(nullptr, INI_NUM_DEC, &v), INI_NUM_BAD);
}

// The negative range reaches one further than the positive one: 9223372036854775808 overflows
// without a sign but is valid with a minus. An overflow is clamped to the limit on the side of its
// sign, and "-12.5" stops at the point with -12 kept.
TEST(IniStrToInt, Signs)
{
    struct Case {
        const char* text;
        int32_t result;
        int64_t value;
    } cases[] = {
        {"-1", INI_NUM_OK, -1},
        {"+17", INI_NUM_OK, 17},
        {"-9223372036854775808", INI_NUM_OK, INT64_MIN},
        {"9223372036854775808", INI_NUM_OVERFLOW, INT64_MAX},
        {"-9223372036854775809", INI_NUM_OVERFLOW, INT64_MIN},
        {"-12.5", INI_NUM_STOPPED, -12},
    };
    for (const Case& c : cases) {
        int64_t v = 99;
        EXPECT_EQ(ini_str_to_int(c.text, INI_NUM_DEC, &v), c.result) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

// The sample names are spread over the table, so an entry inserted or removed in the middle shifts
// the numbers after it and fails here. Lookup ignores case ("mal_port" is 2) and compares whole
// names: neither "MAL_POR" nor "MAL_PORTX" finds MAL_PORT.
TEST(IniOtherKeys, TableAndLookup)
{
    struct Case {
        const char* name;
        int32_t no;
    } cases[] = {
        {"MAL_INST_NAME", 0},
        {"mal_port", 2},
        {"ARCH_TYPE", 25},
        {"TIMER_NAME", 58},
        {"DW_TYPE", 71},
        {"ZVDCR_PATH", 79},
        {"DW_TCP_PORT", 101},
        {"MON_BRO_ADDR", 131},
        {"RWW_BRO_ADDR", 158},
        {"MPP_SEQ_NO", 169},
        {"EXTENT_SIZE", 171},
        {"RWM_BRO_ADDR", 187},
        {"VAV_VER", 200},
        {"CSSM_OGUID", 224},
        {"RACM_GROUP_OGUID", 231},
        {"MDW_BRO_ADDR", 234},
        {"MMON_UDP_TTL", 247},
        {"DFS_HOST", 248},
        {"MP_HOST", 256},
        {"ARCH_ASM_STRIPING", 260},
        {"", -1},
        {"MAL_PORTX", -1},
        {"MAL_POR", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini_get_other_ini_array_index(c.name), c.no) << c.name;
    EXPECT_EQ(ini_get_other_ini_array_index(nullptr), -1);

    EXPECT_EQ(ini_get_other_ini_info_by_index(-1), nullptr);
    // The last key, ARCH_ASM_STRIPING, has number 260, so 261 is the first index past the end.
    EXPECT_EQ(ini_get_other_ini_info_by_index(261), nullptr);
    const other_ini_item* port = ini_get_other_ini_info_by_index(2);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->is_str, 0u);
    EXPECT_EQ(port->min, 0u);
    EXPECT_EQ(port->max, 65534u);
    EXPECT_STREQ(port->write_format, "\tMAL_PORT             = %d        \n");
    const other_ini_item* rww = ini_get_other_ini_info_by_index(159); // RWW_UDP_PORT
    EXPECT_EQ(rww->min, 1024u);
    EXPECT_EQ(rww->max, 65534u);
    EXPECT_EQ(ini_get_other_ini_info_by_index(158)->is_str, 1u); // RWW_BRO_ADDR

    // Every entry: a unique name that its format writes, text keys without a range.
    for (int32_t i = 0; i < INI_OTHER_KEY_COUNT; i++) {
        const other_ini_item& k = other_ini_alter_array[i];
        // This also proves the names unique: of two entries with the same name, a lookup could
        // return just one number, and the other entry would fail.
        EXPECT_EQ(ini_get_other_ini_array_index(k.name), i) << k.name << " is found at its own number";
        std::string fmt = k.write_format;
        // rfind with position 0 tests for a prefix. The space after the name makes sure the format
        // writes this key and not a longer one that begins the same way.
        EXPECT_EQ(fmt.rfind(std::string("\t") + k.name + " ", 0), 0u) << fmt;
        EXPECT_EQ(fmt.back(), '\n') << k.name;
        if (k.is_str != 0) {
            EXPECT_EQ(k.max, 0u) << k.name;
            EXPECT_NE(fmt.find("%s"), std::string::npos) << k.name;
        } else {
            EXPECT_LE(k.min, k.max) << k.name;
            // A number passed to a "%s" format would be taken for a pointer, so the kind of key
            // and its format have to agree.
            EXPECT_EQ(fmt.find("%s"), std::string::npos) << k.name;
        }
    }
}

class IniRowSplit : public ParamsTest {};

// Rows of three or seven fields pass and other counts give -803, except that the tested short rows
// of two and six pass while LLOG_INI is 2. After the seventh field a '#' or ';' that follows a
// blank starts a comment; without the blank it belongs to the field, so "g;c" is the seventh
// field.
TEST_F(IniRowSplit, SevenFields)
{
    struct Case {
        const char* line;
        int32_t llog_ini;
        int32_t result;
        const char* why;
    } cases[] = {
        {"a b c", 0, 0, "three fields"},
        {"a b c d", 0, -803, "four"},
        {"a b c d e", 0, -803, "five"},
        {"a b c d e f", 0, -803, "six"},
        {"a b c d e f", 2, 0, "six while LLOG_INI is 2"},
        {"a b", 2, 0, "two while LLOG_INI is 2"},
        {"a b", 0, -803, "two"},
        {"", 0, -803, "none"},
        {"a b c d e f g   # c", 0, 0, "seven and a comment"},
        {"a b c d e f g;c", 0, 0, "';' right after a field is part of it"},
        {"a\tb c d e f g ;", 0, 0, "tabs separate, ';' comment"},
        {"a b c d e f g h", 0, -803, "eight"},
        {"# b c", 0, 0, "a '#' that begins a field is a field"},
    };
    for (const Case& c : cases) {
        // Set for every row, also to 0, so that a 2 from an earlier row does not loosen the count
        // for the next one.
        ini_set_value_low(INI_P_LLOG_INI, c.llog_ini, 0);
        char buf[7][INI_OTHER_FIELD_BUF];
        // The splitter takes an array of pointers to the field buffers, not the two-dimensional
        // array itself.
        char* fields[7];
        for (int i = 0; i < 7; i++)
            fields[i] = buf[i];
        zverr_stk stk;
        exec_env env{};
        zverr_stk_init(&env, &stk);
        EXPECT_EQ(ini_decode_line_to_str_array(&env, c.line, 7, fields), c.result) << c.why;
        // A refused row pushes exactly one entry under the splitter's name and an accepted row
        // pushes none. The stack is set up anew for each row, so the counts do not add up.
        if (c.result < 0) {
            ASSERT_EQ(stk.count, 1u) << c.why;
            EXPECT_STREQ(stk.entries[0].name, "ini_decode_line_to_str_array");
        } else {
            EXPECT_EQ(stk.count, 0u) << c.why;
        }
        zverr_stk_deinit(&env);
    }
}

// The buffers are reused between rows on purpose. After seven fields a row of three must blank
// fields four to seven, otherwise the caller would take "4" to "7" from the previous row as part
// of this one.
TEST_F(IniRowSplit, ShortRowAfterLongRowLeavesNoStaleFields)
{
    char buf[7][INI_OTHER_FIELD_BUF];
    char* fields[7];
    for (int i = 0; i < 7; i++)
        fields[i] = buf[i];
    ASSERT_EQ(ini_decode_line_to_str_array(nullptr, "1 2 3 4 5 6 7", 7, fields), 0);
    EXPECT_STREQ(fields[6], "7");
    ASSERT_EQ(ini_decode_line_to_str_array(nullptr, "  x\ty z  ", 7, fields), 0);
    EXPECT_STREQ(fields[0], "x");
    EXPECT_STREQ(fields[1], "y");
    EXPECT_STREQ(fields[2], "z");
    for (int i = 3; i < 7; i++)
        EXPECT_STREQ(fields[i], "") << "field " << i + 1;
}

// A field may have 127 bytes; one more gives -803 instead of a shortened field. The splitter for a
// single field has the same limit but accepts an empty row, answering 0 with an empty field, and
// refuses a second field.
TEST_F(IniRowSplit, FieldLengthAndOneField)
{
    char buf[3][INI_OTHER_FIELD_BUF];
    char* fields[3] = {buf[0], buf[1], buf[2]};
    std::string f127(127, 'f');
    EXPECT_EQ(ini_decode_line_to_str_array(nullptr, ("a " + f127 + " c").c_str(), 3, fields), 0);
    EXPECT_EQ(std::string(fields[1]), f127);
    EXPECT_EQ(ini_decode_line_to_str_array(nullptr, ("a " + f127 + "f c").c_str(), 3, fields), -803);

    struct Case {
        std::string line;
        int32_t result;
        std::string field;
    } cases[] = {
        {"", 0, ""},           {"  \t", 0, ""},       {" abc ", 0, "abc"},
        {"abc # c", 0, "abc"}, {"abc;c", 0, "abc;c"}, {"abc ;c", 0, "abc"},
        {"a b", -803, ""},     {f127, 0, f127},       {f127 + "x", -803, ""},
    };
    for (const Case& c : cases) {
        // The refused rows expect an empty field, so the old text must be gone after a failure as
        // well.
        char field[INI_OTHER_FIELD_BUF] = "stale";
        EXPECT_EQ(ini_decode_line_to_str(nullptr, c.line.c_str(), field), c.result) << c.line;
        EXPECT_EQ(std::string(field), c.field) << c.line;
    }
}

// The last argument adds an empty line after the banner: "Mail" without it ends in one line break,
// "Archive" with it in two.
TEST(IniOtherBanner, Forms)
{
    char buf[128];
    size_t n = rvi::params::write_banner(buf, sizeof buf, "Mail", false);
    EXPECT_STREQ(buf, "#Zorvan Database Mail Configuration file\n#this is comments\n");
    EXPECT_EQ(n, strlen(buf));
    rvi::params::write_banner(buf, sizeof buf, "Archive", true);
    EXPECT_STREQ(buf, "#Zorvan Database Archive Configuration file\n#this is comments\n\n");
    // A buffer of 8 bytes holds 7 characters and the terminating zero. The returned length counts
    // what was stored ("#Zorvan"), not what the full banner would have needed.
    EXPECT_EQ(rvi::params::write_banner(buf, 8, "Timer", true), 7u);
    EXPECT_STREQ(buf, "#Zorvan");
    EXPECT_STREQ(rvi::params::kBannerDcr, "#Zorvan ASM ZVDCR Configuration file\n#this is comments\n");
    EXPECT_STREQ(rvi::params::kBannerWatcher, "#Zvwatcher Configuration file\n");
}

} // namespace

}  // namespace rvi_t_ini_other_test
