// Tool arguments: one argument, a vector against descriptors of every type,
// and the separated path list, with every length limit at its edge.
#include "util/tool_args.h"

#include "util/aq_print.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace rvi_t_tool_args_test { // own names: the test programs are unity builds

namespace {

// One row of the single-argument table. A null key stands for the key of 127 'k', which the loop
// builds itself. Rows with rc 0 expect an empty key and an empty value.
struct argv_row {
    std::string arg;
    int rc;
    const char* key;
    std::string value;
    const char* why;
};

TEST(ToolArgs, DecodesOneArgument)
{
    // The prefix "P=" takes two bytes, so this value brings the argument to exactly UTL_ARG_MAX.
    // The row that appends one more 'v' is the first length to be refused.
    const std::string big_value(UTL_ARG_MAX - 2, 'v');
    // Six characters of file name follow UTL_ARG_MAX - 6 slashes, so the whole path sits exactly
    // on the limit, and an 'x' in front puts it one over. The base name is still "zv.ini", so
    // length alone decides between the two rows.
    const std::string path_arg = std::string(UTL_ARG_MAX - 6, '/') + "zv.ini";
    const argv_row rows[] = {
        {"PORT=5236", 1, "PORT", "5236", "key and value"},
        {"a=b=c", 1, "a", "b=c", "the first '=' splits"},
        {"help", 1, "HELP", "1", "bare word, any case"},
        {"-noconsole", 1, "-NOCONSOLE", "1", "bare word"},
        {"Mount", 1, "MOUNT", "1", "bare word"},
        {"ignore_recover_check", 1, "IGNORE_RECOVER_CHECK", "1", "bare word"},
        {"HELPX", 0, "", "", "only whole words"},
        {"PORT=", 0, "", "", "empty value"},
        {"=5", 0, "", "", "empty key"},
        {"/opt/zv/ZV.INI", 1, "PATH", "/opt/zv/ZV.INI", "configuration file, any case"},
        {"/x/zvwatcher.ini", 1, "PATH", "/x/zvwatcher.ini", "watcher file"},
        {"/x/ZvMonitor.ini", 1, "PATH", "/x/ZvMonitor.ini", "monitor file"},
        {"/x/zvwmon.ini", 1, "PATH", "/x/zvwmon.ini", "watch-monitor file"},
        {"/x/zvcssm.ini", 1, "INI_PATH", "/x/zvcssm.ini", "cluster file"},
        {"something", 0, "", "", "anything else"},
        {"", 0, "", "", "empty argument"},
        {std::string(127, 'k') + "=1", 1, nullptr, "1", "key of 127"},
        {std::string(128, 'k') + "=1", 0, "", "", "key of 128"},
        {"P=" + big_value, 1, "P", big_value, "argument of 131,072 bytes"},
        {"P=" + big_value + "v", 0, "", "", "argument of 131,073 bytes"},
        {path_arg, 1, "PATH", path_arg, "path argument of 131,072 bytes"},
        {"x" + path_arg, 0, "", "", "path argument of 131,073 bytes"},
    };
    std::vector<char> key(UTL_ARG_KEY_SIZE), value(UTL_ARG_VALUE_SIZE);
    for (const argv_row& row : rows) {
        SCOPED_TRACE(row.why);
        // Both buffers are reused by the next row. Marking the first byte proves that a refused
        // argument still leaves two empty strings: a decoder that returned 0 without writing would
        // leave 'Z' and fail the comparisons below.
        key[0] = 'Z';
        value[0] = 'Z';
        EXPECT_EQ(row.rc, utl_decode_argv(row.arg.c_str(), key.data(), value.data()));
        if (row.key != nullptr)
            EXPECT_STREQ(row.key, key.data());
        else
            EXPECT_EQ(std::string(127, 'k'), key.data());
        EXPECT_EQ(row.value, value.data());
    }
}

// One descriptor of every type, with its own destination.
struct para_fixture {
    // Text destinations hold the descriptor's maximum plus a terminator, here 8 + 1. The start
    // value "old" differs from the default "abc", so the default must really be stored.
    char name[9] = "old";
    uint32_t port = 0;
    uint64_t size = 0;
    // Starts at 7, which no switch word gives, so a stored 0 or 1 can be told from an untouched
    // field.
    int32_t debug = 7;
    char dir[17] = "";
    uint16_t sport = 0;
    // 999 lies outside the range 5 to 100 and differs from the default "77", so an untouched
    // destination is recognisable.
    uint64_t big = 999;
    uint32_t odd = 0;
    utl_para_desc paras[8];
    // Left uninitialised, so the tests that expect "" after a success also check that the call
    // writes the terminator.
    char err[256];

    para_fixture()
    {
        // The maximum comes before the minimum in these initialisers; for text it is a length in
        // characters. The descriptors point at members of this same object, so a copied fixture
        // would still write into the original.
        paras[0] = {"NAME", UTL_PARA_TEXT, 8, 0, name, "abc", "", 0};
        paras[1] = {"PORT", UTL_PARA_INT32, 65535, 1, &port, "5236", "", 0};
        // The maximum is 1099511627776, beyond 32 bits, so both the bound and the stored value
        // need the full 64-bit width.
        paras[2] = {"SIZE", UTL_PARA_INT64, uint64_t{1} << 40, 0, &size, "0x10", "", 0};
        paras[3] = {"DEBUG", UTL_PARA_SWITCH, 1, 0, &debug, "Yes", "", 0};
        paras[4] = {"DIR", UTL_PARA_TEXT2, 16, 0, dir, "", "", 0};
        paras[5] = {"SPORT", UTL_PARA_USINT, 20, 10, &sport, "15", "", 0};
        // The default 77 is inside the range, so a destination that stays at 999 shows that the
        // default was not applied, not that it was refused.
        paras[6] = {"BIG", UTL_PARA_UINT64, 100, 5, &big, "77", "", 0};
        // Type 9 is an unknown type and has no default text. The descriptor may stand in the array
        // without harm; the call fails once ODD is given as an argument.
        paras[7] = {"ODD", 9, 1, 0, &odd, nullptr, "", 0};
    }

    // Takes the arguments by value because argv needs writable characters. Slot 0 gets a program
    // name, which the parser must not read as an argument.
    int run(std::vector<std::string> args)
    {
        std::vector<char*> argv;
        args.insert(args.begin(), "tool");
        // The pointers are taken after the insert above, since inserting moves the strings and
        // would leave earlier pointers dangling.
        for (auto& a : args)
            argv.push_back(a.data());
        return utl_analyse_para(paras, 8, static_cast<int>(argv.size()), argv.data(), err, sizeof err);
    }
};

TEST(ToolArgs, DefaultsOfEveryType)
{
    para_fixture f;
    ASSERT_EQ(0, f.run({}));
    EXPECT_STREQ("abc", f.name);
    EXPECT_EQ(5236u, f.port);
    EXPECT_EQ(16u, f.size) << "base 0 reads hexadecimal";
    EXPECT_EQ(1, f.debug);
    EXPECT_STREQ("", f.dir);
    EXPECT_EQ(15u, f.sport);
    EXPECT_EQ(999u, f.big) << "range-checked 64-bit values take no default";
    EXPECT_STREQ("", f.err);
    // Storing a default does not set is_set, so a caller can tell a given value from a default
    // one.
    for (const utl_para_desc& d : f.paras)
        EXPECT_EQ(0, d.is_set);
}

// The expected message is compared whole, including its final newline, and is empty when rc is 0.
struct para_row {
    std::vector<std::string> args;
    int rc;
    const char* err;
    const char* why;
};

TEST(ToolArgs, AnalysesTheTable)
{
    // Keys match in any case, but the repeat message shows the key as typed, "port". The DIR value
    // has 17 characters, eight pairs such as "/a" plus a final separator; without that separator
    // it has 16, the maximum. The last row would also repeat PORT, but "junk" comes first and ends
    // the parsing.
    const para_row rows[] = {
        {{"PORT=1", "port=2"}, -3503, "Parameter[port] has setup, repeat setting is not allowed\n", "repeat"},
        {{"PORT=1"}, 0, "", "lower bound"},
        {{"PORT=65535"}, 0, "", "upper bound"},
        {{"PORT=0"}, -3503, "Parameter [PORT]'s value[0] Invalid\n", "below min"},
        {{"PORT=65536"}, -3503, "Parameter [PORT]'s value[65536] Invalid\n", "above max"},
        {{"PORT=x1"}, -3503, "Parameter [PORT]'s value[x1] Invalid\n", "not a number"},
        {{"PORT=-1"}, -3503, "Parameter [PORT]'s value[-1] Invalid\n", "negative"},
        {{"SIZE=1099511627776"}, 0, "", "64-bit upper bound"},
        {{"SIZE=1099511627777"},
         -3503,
         "Parameter [SIZE]'s value[1099511627777] Invalid\n",
         "64-bit above max"},
        {{"DEBUG=n"}, 0, "", "switch off"},
        {{"DEBUG=maybe"}, -3503, "Parameter [DEBUG]'s value[maybe] Invalid\n", "switch word"},
        {{"SPORT=10"}, 0, "", "16-bit lower bound"},
        {{"SPORT=9"}, -3503, "Parameter [SPORT]'s value[9] Invalid\n", "16-bit below min"},
        {{"SPORT=70000"}, -3503, "Parameter [SPORT]'s value[70000] Invalid\n", "beyond 16 bits"},
        {{"BIG=100"}, 0, "", "range-checked upper bound"},
        {{"BIG=101"}, -3503, "Parameter [BIG]'s value[101] Invalid\n", "range-checked above max"},
        {{"NAME=12345678"}, 0, "", "text of max"},
        {{"NAME=123456789"}, -3503, "Invalid parameter length\n", "text of max + 1"},
        {{"DIR=/a/b/c/d/e/f/g/h/"}, 0, "", "one trailing separator removed before the length test"},
        {{"FOO=1"}, -3503, "Invalid parameter[FOO] \n", "unknown key"},
        {{"ODD=1"}, -3503, "Invalid parameter[ODD] \n", "unknown type"},
        {{"junk"}, -3503, "Invalid input junk\n", "not KEY=value"},
        {{"PORT=5", "junk", "PORT=6"}, -3503, "Invalid input junk\n", "stops at the first error"},
    };
    for (const para_row& row : rows) {
        SCOPED_TRACE(row.why);
        // Fresh descriptors and destinations for each row, so no is_set mark or stored value
        // carries over into the next.
        para_fixture f;
        EXPECT_EQ(row.rc, f.run(row.args));
        EXPECT_STREQ(row.err, f.err);
    }
}

TEST(ToolArgs, StoresEachTypeInItsWidth)
{
    para_fixture f;
    // The values are picked to expose a wrong width or base: 4294967296 is 2^32 and would become 0
    // in 32 bits, and 0x10 must read as 16. "/d/" loses its trailing separator.
    ASSERT_EQ(0,
              f.run({"NAME=n", "PORT=0x10", "SIZE=4294967296", "DEBUG=0", "DIR=/d/", "SPORT=20", "BIG=6"}));
    EXPECT_STREQ("n", f.name);
    EXPECT_EQ(16u, f.port);
    EXPECT_EQ(uint64_t{1} << 32, f.size);
    EXPECT_EQ(0, f.debug);
    EXPECT_STREQ("/d", f.dir);
    EXPECT_EQ(20u, f.sport);
    EXPECT_EQ(6u, f.big);
    // Stops before the eighth descriptor, ODD, which was not given and would be refused for its
    // type.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(1, f.paras[i].is_set) << f.paras[i].name;
}

TEST(ToolArgs, MessagesFitASmallBuffer)
{
    para_fixture f;
    // With 300 digits the full message is far longer than the buffer, so it has to be cut.
    std::string arg = "PORT=" + std::string(300, '9');
    std::vector<char*> argv = {const_cast<char*>("tool"), arg.data()};
    char err[16];
    memset(err, 'Z', sizeof err);
    // The size passed is 10 although the array has 16 bytes. Nine characters, "Parameter", and the
    // terminator fill it, and the 'Z' at index 10 is the first byte that must survive.
    EXPECT_EQ(-3503, utl_analyse_para(f.paras, 8, 2, argv.data(), err, 10));
    EXPECT_STREQ("Parameter", err);
    EXPECT_EQ('Z', err[10]) << "nothing written past errsize";
}

TEST(ToolArgs, NullDescriptorArray)
{
    char err[64];
    char* argv[] = {const_cast<char*>("tool")};
    // A null array is an error even with a count of 0 and no arguments beyond the program name.
    EXPECT_EQ(-3503, utl_analyse_para(nullptr, 0, 1, argv, err, sizeof err));
    EXPECT_STREQ("Invalid parameters array.\n", err);
}

TEST(ToolArgs, VersionArgumentIsTakenOut)
{
    para_fixture f;
    std::string a0 = "tool", a1 = "-id", a2 = "PORT=7", a3 = "DEBUG=n";
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data()};
    // The print switch is shared by the whole process. It is restored before the first ASSERT,
    // which would return early and leave printing on for later tests.
    const int32_t saved = enable_aq_print;
    enable_aq_print = 1;
    testing::internal::CaptureStderr();
    int rc = utl_analyse_para(f.paras, 8, 4, argv, f.err, sizeof f.err);
    std::string out = testing::internal::GetCapturedStderr();
    enable_aq_print = saved;
    ASSERT_EQ(0, rc);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(0u, out.rfind("RA Zurorazi 64 V8 03", 0)) << out;
    EXPECT_EQ('\n', out.back());
    // The parser edits the caller's argv: "-id" was in slot 1 and "DEBUG=n" now stands there. PORT
    // and DEBUG are still both read, so the order of the arguments may change but none is lost.
    EXPECT_EQ(argv[1], a3.data()) << "the last argument takes its place";
    EXPECT_EQ(7u, f.port);
    EXPECT_EQ(0, f.debug);
}

// The count is the number of parts the caller demands, not a capacity to fill up to. The parts
// list holds the texts expected in the slots, also when rc is an error, because parts split before
// the failure stay stored.
struct path_row {
    std::string text;
    char sep;
    uint32_t count;
    int rc;
    std::vector<std::string> parts;
    const char* why;
};

// The value buffer of the vector parser is as long as the longest argument needs: each row
// is parsed alone and with short arguments beside it, before and after it, and must give the
// same result and text as a buffer of UTL_ARG_VALUE_SIZE would.
TEST(ToolArgs, ValueBufferFitsEveryArgument)
{
    const std::string longest(UTL_ARG_MAX - 5, 'd'); // "LONG=" + it is the longest argument
    const std::string path_arg = std::string(UTL_ARG_MAX - 6, '/') + "zv.ini";
    struct row {
        std::string arg;
        int rc;
        std::string stored; // LONG's or PATH's text
        const char* why;
    } rows[] = {
        {"LONG=" + longest, 0, longest, "value of an argument of 131,072 bytes"},
        {"LONG=" + longest + "d", -3503, "", "argument of 131,073 bytes"},
        {path_arg, 0, path_arg, "path argument of 131,072 bytes, copied whole"},
        {"LONG=v", 0, "v", "one-character value"},
        {"help", 0, "", "bare word: the value \"1\" is longer than nothing"},
        {"/a/zv.ini", 0, "/a/zv.ini", "short path argument"},
    };
    for (const row& r : rows) {
        // Place 0 runs the argument alone, place 1 puts "P=7" before it and place 2 after it, so
        // the longest argument is met first as well as last.
        for (int place = 0; place < 3; place++) {
            SCOPED_TRACE(std::string(r.why) + ", place " + std::to_string(place));
            // One byte more than the longest argument, for the terminator; the path argument is
            // stored whole and needs the full length.
            std::vector<char> long_dest(UTL_ARG_MAX + 1, '\0'), path_dest(UTL_ARG_MAX + 1, '\0');
            int32_t help = 0, port = 0;
            // A configuration file argument decodes to the key PATH and a bare "help" to HELP, so
            // both need a descriptor here. P defaults to 0, which the check for place 0 relies on.
            utl_para_desc paras[4] = {
                {"LONG", UTL_PARA_TEXT, UTL_ARG_MAX, 0, long_dest.data(), "", "", 0},
                {"PATH", UTL_PARA_TEXT, UTL_ARG_MAX, 0, path_dest.data(), "", "", 0},
                {"HELP", UTL_PARA_SWITCH, 1, 0, &help, "N", "", 0},
                {"P", UTL_PARA_INT32, 9, 0, &port, "0", "", 0},
            };
            std::vector<std::string> args = {"tool", r.arg};
            if (place == 1)
                args.insert(args.begin() + 1, "P=7");
            if (place == 2)
                args.push_back("P=7");
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            char err[64];
            EXPECT_EQ(r.rc, utl_analyse_para(paras, 4, static_cast<int>(argv.size()), argv.data(), err,
                                             sizeof err));
            if (r.rc != 0) {
                // The message quotes an argument much longer than the 64 bytes of err, so just the
                // first 15 characters are compared: the fixed text and the 'L' of LONG.
                EXPECT_EQ(0, strncmp(err, "Invalid input L", 15));
                continue;
            }
            // is_set tells which text was given. For "help" neither is set, and path_dest holds
            // its empty default, which matches the row's empty text.
            EXPECT_EQ(r.stored, std::string(paras[0].is_set ? long_dest.data() : path_dest.data()));
            EXPECT_EQ(r.arg == "help" ? 1 : 0, help);
            EXPECT_EQ(place == 0 ? 0 : 7, port);
        }
    }
}

TEST(ToolArgs, SplitsPathLists)
{
    const std::string p256(256, 'p');
    // A trailing separator fails with a count of 3 and also with 2, so "a,b," is never accepted as
    // two parts. Blanks go at both ends of the list and after a separator, but not before one,
    // hence "b " in the fourth row.
    const path_row rows[] = {
        {"a,b,c", ',', 3, 0, {"a", "b", "c"}, "three parts"},
        {"a,b,c", ',', 2, -5402, {"a", "b"}, "more parts than count"},
        {"a,b,c", ',', 4, -5402, {"a", "b", "c"}, "fewer parts than count"},
        {"  a, b ,c  ", ',', 3, 0, {"a", "b ", "c"}, "trimmed, blanks after a separator skipped"},
        {"a,,c", ',', 3, 0, {"a", "", "c"}, "empty part kept"},
        {"a,b,", ',', 3, -5402, {"a", "b"}, "trailing separator"},
        {"a,b,   ", ',', 3, -5402, {"a", "b"}, "trailing separator and blanks"},
        {"a,b,", ',', 2, -5402, {"a", "b"}, "trailing separator with matching count"},
        {p256 + ";x", ';', 2, 0, {p256, "x"}, "part of 256"},
        {p256 + "p;x", ';', 2, -3503, {}, "part of 257"},
        {"", ',', 0, 0, {}, "empty list"},
        {"solo", '\0', 1, 0, {"solo"}, "NUL separator: one part"},
    };
    for (const path_row& row : rows) {
        SCOPED_TRACE(row.why);
        // The splitter gets a writable copy with its own terminator, as the rows are const.
        std::vector<char> text(row.text.begin(), row.text.end());
        text.push_back('\0');
        // One slot more than count serves as a guard, and it also keeps parts[0] valid when count
        // is 0.
        const uint32_t slots = row.count + 1;
        std::vector<std::array<char, UTL_PATH_PART_SIZE>> parts(slots);
        for (auto& p : parts)
            p.fill('Z');
        int32_t n = -1;
        EXPECT_EQ(row.rc,
                  utl_path_arg_decode(text.data(), row.sep, row.count, &n,
                                      reinterpret_cast<char(*)[UTL_PATH_PART_SIZE]>(parts[0].data())));
        // The count is written on success only; after a failure n must still be -1.
        EXPECT_EQ(row.rc == 0 ? static_cast<int32_t>(row.count) : -1, n);
        for (size_t i = 0; i < row.parts.size(); ++i)
            EXPECT_STREQ(row.parts[i].c_str(), parts[i].data()) << i;
        EXPECT_EQ('Z', parts[row.count][0]) << "nothing written past slot count - 1";
    }
}

} // namespace

}  // namespace rvi_t_tool_args_test
