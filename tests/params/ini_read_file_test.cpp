// The parameter file reader: value rules in both modes, text rules, lists, start-up path
// checks, the found-in-file list and hostile files.
#include "params/ini_read.h"

#include "compconf/ctl_file.h"
#include "params/ini_aux.h"
#include "params/ini_slot.h"
#include "params/ini_value.h"
#include "params_host.h"
#include "support/host_locale.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace rvi_t_ini_read_file_test { // own names: the test programs are unity builds

namespace {
using namespace paramstest;

// Fixture for the two ways to read a file. startup() fills the record in force, checks paths and
// prints messages; file_mode() fills the reader's own record. Both write the same file at path_
// again for each call, and value() and text() then look into the slots directly.
class IniReadTest : public ParamsTest {
  protected:
    void SetUp() override
    {
        ParamsTest::SetUp();
        fresh();
        path_ = testing::TempDir() + "zvini_read_" + std::to_string(getpid()) + ".ini";
    }
    // A process that read no file yet, its defaults filled as the start-up read leaves them.
    static void fresh()
    {
        // The three resets cover separate state: values, the reader, and the lists around it.
        // Defaults are filled last, as a reset would wipe them.
        rvi::params::reset_for_test();
        rvi::params::reset_read_state_for_test();
        rvi::params::reset_aux_state_for_test();
        ini_set_default_value(&default_ini_info);
    }
    void TearDown() override
    {
        unlink(path_.c_str());
        rvi::params::reset_read_state_for_test();
        rvi::params::reset_aux_state_for_test();
        // A start-up read registers its control file in a process-wide list, which the other
        // resets do not cover.
        rvi::compconf::ctl_sys_reset_for_test();
        ParamsTest::TearDown();
    }
    const char* write(const std::string& text)
    {
        // Replaces the previous content. The stream closes when the function returns, so the
        // reader sees the whole text, and the returned pointer stays valid as long as path_ is not
        // changed.
        std::ofstream f(path_, std::ios::binary | std::ios::trunc);
        f << text;
        return path_.c_str();
    }
    // Start-up read with configured paths that pass their checks (storage-manager paths
    // are not looked up on disk).
    int32_t startup(const std::string& lines)
    {
        // The path lines come first. Since a later line wins, a test can still override either
        // path in its own lines.
        return ini_read_info_for_posix(nullptr,
                                       write("CTL_PATH = +DATA/zv.ctl\nTEMP_PATH = +DATA/temp\n" + lines),
                                       &global_ini_info, 0, 0);
    }
    int32_t file_mode(const std::string& lines)
    {
        // Mode 1 with the reader's own record: the values in force stay untouched, and no valid
        // paths are needed.
        return ini_read_info_for_posix(nullptr, write(lines), &temp_ini_info, 1, 0);
    }
    static uint32_t value(ini_info* rec, int32_t no)
    {
        // Returned as unsigned so that one comparison serves large and negative values alike: -300
        // and 3000000000 are both compared by their 32 bits.
        return static_cast<uint32_t>(
            rvi::params::slot_load_i32(rec->slots + zvini_alter_array_1[no].value_offset));
    }
    static std::string text(ini_info* rec, int32_t no)
    {
        // Works for texts stored in the slot itself. Long texts have a pointer there and are read
        // with slot_load_ptr instead.
        return std::string(reinterpret_cast<const char*>(rec->slots + zvini_alter_array_1[no].value_offset));
    }
    std::string path_;
};

// One parameter with its expected value in each mode. The two columns differ where start-up
// adjusts a value that a plain read keeps, as with PARALLEL_POLICY, where 4 becomes 5.
struct ValueCase {
    const char* lines;
    int32_t no;
    uint32_t startup_value;
    uint32_t file_value;
    const char* startup_message; // "" when none is due
    const char* why;
};

TEST_F(IniReadTest, IntegerRulesInBothModes)
{
    // A value out of range takes the nearer limit or the default, depending on the parameter:
    // MAX_OS_MEMORY = 200 becomes 100, while BUFFER_MODE = 5 goes back to 0. Whether the range is
    // signed decides how a minus is read: -300 is a valid TIME_ZONE, but -5 for MEMORY_POOL takes
    // the minimum 64.
    const ValueCase cases[] = {
        {"MAX_SESSIONS = 100\nmax_sessions = 200\n", INI_P_MAX_SESSIONS, 200, 200, "",
         "later line wins, any case"},
        {"MEMORY_POOL = 0x100\n", INI_P_MEMORY_POOL, 256, 256, "", "hexadecimal"},
        {"memory_pool = -5\n", INI_P_MEMORY_POOL, 64, 64, "memory_pool is illegal, use min value",
         "negative"},
        {"MAX_OS_MEMORY = 200\n", INI_P_MAX_OS_MEMORY, 100, 100, "use max value", "above max"},
        {"MAX_OS_MEMORY = 0\n", INI_P_MAX_OS_MEMORY, 100, 100, "use default value", "zero takes the default"},
        {"DW_PORT = 0\n", INI_P_DW_PORT, 0, 0, "", "zero switches the feature off: ignored"},
        {"DW_PORT = 80\n", INI_P_DW_PORT, 1024, 1024, "use min value", "below min"},
        {"BUFFER_MODE = 5\n", INI_P_BUFFER_MODE, 0, 0, "use default value", "0..1 range takes the default"},
        {"PARALLEL_POLICY = 4\n", INI_P_PARALLEL_POLICY, 5, 4, "", "start-up adds bit 0"},
        {"PARALLEL_POLICY = 3\n", INI_P_PARALLEL_POLICY, 0, 0, "use default value", "bits 0 and 1 together"},
        {"TIME_ZONE = -300\n", INI_P_TIME_ZONE, static_cast<uint32_t>(-300), static_cast<uint32_t>(-300), "",
         "negative within a signed range"},
        {"TIME_ZONE = -781\n", INI_P_TIME_ZONE, static_cast<uint32_t>(-780), static_cast<uint32_t>(-780),
         "use min value", "below a negative min"},
        {"TIME_ZONE = 900\n", INI_P_TIME_ZONE, 780, 780, "use max value", "above max of a signed range"},
        {"TIME_ZONE = 0x10\n", INI_P_TIME_ZONE, 16, 16, "", "hexadecimal in a signed range"},
        {"QSC_NODE = 1\n", INI_P_QSC_NODE, 1, 1, "", "the default below min is kept"},
        {"QSC_NODE = 1000\n", INI_P_QSC_NODE, 16, 16, "use max value", "above max"},
        {"SORT_BUF_GLOBAL_SIZE = 3000000000\n", INI_P_SORT_BUF_GLOBAL_SIZE, 3000000000u, 3000000000u, "",
         "above 2^31 is not negative"},
        {"PTX_ROLLBACK = 1500\n", INI_P_PTX_ROLLBACK, 1500, 1500, "", "inside the kept band"},
        {"PTX_ROLLBACK = 5\n", INI_P_PTX_ROLLBACK, 0, 0, "use default value", "outside the band"},
        {"RS_BDTA_FLAG = 1\n", INI_P_RS_BDTA_FLAG, 0, 0, "", "only 2 is kept"},
        {"NO_SUCH_KEY = 5\nMAX_SESSIONS 300\nMAX_SESSIONS = 40\n", INI_P_MAX_SESSIONS, 40, 40, "",
         "unknown key and a line without = ignored"},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.why);
        // Values the file does not set would otherwise carry over from the previous row.
        fresh();
        {
            // Each mode has its own capture in its own block, so the start-up message can't be
            // taken for one printed in file mode.
            ConsoleCapture console;
            int32_t rc = startup(c.lines);
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(value(&global_ini_info, c.no), c.startup_value);
            std::string out = console.text();
            // A row without an expected message still checks something: no parameter in the file
            // may be called illegal.
            if (c.startup_message[0] != '\0')
                EXPECT_NE(out.find(c.startup_message), std::string::npos) << out;
            else
                EXPECT_EQ(out.find("is illegal"), std::string::npos) << out;
        }
        {
            ConsoleCapture console;
            EXPECT_EQ(file_mode(c.lines), 0);
            EXPECT_EQ(value(&temp_ini_info, c.no), c.file_value);
            EXPECT_EQ(console.text().find("is illegal"), std::string::npos) << "file mode is silent";
        }
    }
}

TEST_F(IniReadTest, DoubleIsClampedWithoutMessage)
{
    ConsoleCapture console;
    ASSERT_EQ(file_mode("SEL_RATE_EQU = 5\n"), 0);
    const ini_para_desc& d = zvini_alter_array_1[INI_P_SEL_RATE_EQU];
    // The limit is taken from the parameter table, so the test holds if the table's maximum
    // changes.
    EXPECT_DOUBLE_EQ(rvi::params::slot_load_f64(temp_ini_info.slots + d.value_offset),
                     static_cast<double>(d.max));
    EXPECT_EQ(console.text(), "");
}

// A double parameter's text is read with a point whatever locale the host set: under de_DE.UTF-8
// the C library's strtod stops at the '.' of "0.25" and read 0.
TEST_F(IniReadTest, DoubleIsReadWithAPointUnderACommaLocale)
{
    RVI_HOST_LOCALE_OR_SKIP(de, rvi_test::kCommaLocale);
    ASSERT_EQ(file_mode("SEL_RATE_EQU = 0.25\n"), 0);
    const ini_para_desc& d = zvini_alter_array_1[INI_P_SEL_RATE_EQU];
    // Makes sure that 0.25 is not below the minimum. A clamped value would hide what the locale
    // does to the parsing.
    ASSERT_LE(d.min, 0);
    EXPECT_DOUBLE_EQ(rvi::params::slot_load_f64(temp_ini_info.slots + d.value_offset), 0.25);
}

TEST_F(IniReadTest, IsolationLevelStopsTheLinesButKeepsEarlierOnes)
{
    for (int32_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        ConsoleCapture console;
        // One setting before the bad line and one after it, to show where reading stops.
        const std::string lines = "MAX_SESSIONS = 77\nISOLATION_LEVEL = 2\nMEMORY_POOL = 300\n";
        int32_t rc = mode == 0 ? startup(lines) : file_mode(lines);
        EXPECT_EQ(rc, -3503);
        ini_info* rec = mode == 0 ? &global_ini_info : &temp_ini_info;
        // The value read before the error stays in the record although the call fails, so a caller
        // that gets -3503 holds a partly filled record.
        EXPECT_EQ(value(rec, INI_P_MAX_SESSIONS), 77u);
        // The default, 500, and not the 300 of the third line.
        EXPECT_EQ(value(rec, INI_P_MEMORY_POOL), 500u) << "lines after the error are not read";
        EXPECT_NE(console.text().find("Read ini error: name:ISOLATION_LEVEL value:2"), std::string::npos);
    }
}

TEST_F(IniReadTest, CtlPathDerivesPathsAndRegistersTheControlFile)
{
    // A real directory and file, so the control file path given to both reads exists.
    std::string dir = testing::TempDir() + "zvdb_" + std::to_string(getpid());
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    std::string ctl = dir + "/zv.ctl";
    {
        std::ofstream(ctl) << "x";
    }
    ASSERT_EQ(file_mode("CTL_PATH = " + ctl + "/\n"), 0);
    EXPECT_EQ(text(&temp_ini_info, INI_P_CTL_PATH), ctl) << "one trailing / cut";
    // The system and configuration paths were not in the file; both are taken from the control
    // file's directory.
    EXPECT_EQ(text(&temp_ini_info, INI_P_SYSTEM_PATH), dir);
    EXPECT_EQ(text(&temp_ini_info, INI_P_CONFIG_PATH), dir);
    // Made from the last part of that directory, with "$/" in front.
    EXPECT_EQ(text(&temp_ini_info, INI_P_DFS_PATH), "$/zvdb_" + std::to_string(getpid()));
    EXPECT_EQ(ctl_sys_file_exist(ctl.c_str()), 0) << "file mode registers nothing";

    // The start-up read registers it (and then refuses the temporary directory).
    EXPECT_EQ(ini_read_info_for_posix(nullptr, write("CTL_PATH = " + ctl + "\n"), &global_ini_info, 0, 0),
              -803);
    // Registered even though the read returned -803, so registration comes before the check that
    // fails.
    EXPECT_EQ(ctl_sys_file_exist(ctl.c_str()), 1);
    // The file goes first, because rmdir removes just empty directories.
    unlink(ctl.c_str());
    rmdir(dir.c_str());
}

TEST_F(IniReadTest, CacheListsKeepThirtyTwoElements)
{
    std::string lines;
    // A repeated key adds to the list here, unlike an integer parameter, where the later line
    // replaces the earlier one.
    for (int i = 0; i < 33; i++)
        lines += "RS_CACHE_TABLES = T" + std::to_string(i) + "\n";
    ASSERT_EQ(file_mode(lines), 0);
    // The 33rd element is dropped without an error.
    EXPECT_EQ(temp_ini_info.rs_cache_tables_list.count, 32);
    std::string want = "T0";
    for (int i = 1; i < 32; i++)
        want += ",T" + std::to_string(i);
    const char* got = static_cast<const char*>(rvi::params::slot_load_ptr(
        temp_ini_info.slots + zvini_alter_array_1[INI_P_RS_CACHE_TABLES].value_offset));
    EXPECT_EQ(std::string(got), want);
    // The last one kept is "T31", three characters.
    EXPECT_EQ(temp_ini_info.rs_cache_tables_list.lens[31], 3);
}

TEST_F(IniReadTest, LongCacheListMovesToTheHeap)
{
    std::string elem(300, 'A');
    // Two elements of 300 and a comma make 601 characters, more than the record's own buffer
    // takes.
    ASSERT_EQ(file_mode("CLT_CACHE_TABLES = " + elem + "\nCLT_CACHE_TABLES = " + elem + "\n"), 0);
    const char* got = static_cast<const char*>(rvi::params::slot_load_ptr(
        temp_ini_info.slots + zvini_alter_array_1[INI_P_CLT_CACHE_TABLES].value_offset));
    // The slot must no longer point into the record. Code that copies a record has to treat such a
    // slot as a pointer.
    EXPECT_NE(got, temp_ini_info.clt_cache_tables_buf);
    EXPECT_EQ(std::string(got), elem + "," + elem);
}

TEST_F(IniReadTest, FileNameConversionPairs)
{
    ini_load_list list{};
    // Names come in pairs, so three are refused with -915. "a,b," has an even number of items, but
    // the last is empty, which gives the other error.
    EXPECT_EQ(ini_file_name_convert_insert(nullptr, "a,b,c", &list), -915);
    EXPECT_EQ(ini_file_name_convert_insert(nullptr, "a,b,", &list), -3503);
    EXPECT_EQ(list.count, 0u);
    // Blanks around an item are cut, except after the last one.
    ASSERT_EQ(ini_file_name_convert_insert(nullptr, " /a/ , /b/,\t/c ,/d \n", &list), 0);
    ASSERT_EQ(list.count, 4u);
    const char* want[] = {"/a/", "/b/", "/c", "/d \n"}; // the last keeps its trailing blanks
    int i = 0;
    for (ini_load_node* n = list.first; n != nullptr; n = n->next)
        EXPECT_STREQ(n->name, want[i++]);
    // Leaves the list ready for use again, as the next call shows.
    ini_file_name_convert_lst_destroy(&list);
    std::string long_elem(257, 'x');
    // The first item is valid and the second is too long. A failure must not leave the first
    // behind.
    EXPECT_EQ(ini_file_name_convert_insert(nullptr, ("a," + long_elem).c_str(), &list), -3503);
    EXPECT_EQ(list.count, 0u) << "the list is freed";
}

TEST_F(IniReadTest, ConversionListDoesNotAccumulateOverReads)
{
    const std::string lines = "DB_FILE_NAME_CONVERT = /a,/b,/c,/d\nMAX_SESSIONS = 9\nLOAD_HTABLE = H1\n";
    ASSERT_EQ(file_mode(lines), 0);
    EXPECT_EQ(temp_ini_info.db_file_name_convert_list.count, 4u);
    // Just the slots are copied; the rest of this block is never set and must not be read. The
    // second read uses the same global record, so the first result has to be kept elsewhere.
    ini_info* first = static_cast<ini_info*>(malloc(sizeof(ini_info)));
    memcpy(first->slots, temp_ini_info.slots, sizeof first->slots);
    ASSERT_EQ(file_mode(lines), 0);
    // Still four and not eight: a read starts with an empty list.
    EXPECT_EQ(temp_ini_info.db_file_name_convert_list.count, 4u);
    EXPECT_EQ(temp_ini_info.load_htable_list.count, 1u);
    for (int32_t no = 0; no < INI_PARA_COUNT; no++) {
        // Two reads may put the same long text at different addresses, so comparing these slots
        // would prove nothing.
        if (rvi::params::is_long_text(no))
            continue; // pointers
        size_t off = zvini_alter_array_1[no].value_offset;
        // Slots differ in size, so each is compared over its own width.
        ASSERT_EQ(memcmp(first->slots + off, temp_ini_info.slots + off, rvi::params::slot_width(no)), 0)
            << ini_get_para_name(no);
    }
    free(first);
    // The pair rule applies to a file as well and fails the whole read.
    EXPECT_EQ(file_mode("DB_FILE_NAME_CONVERT = /a,/b,/c\n"), -915);
}

TEST_F(IniReadTest, FoundInFileListRestoresTableWriteModes)
{
    ASSERT_EQ(file_mode("SVR_LOG_NAME = MINE\nTIME_ZONE = 60\n"), 0);
    // The table is shared by the whole process, and a read changes it: a row found in the file is
    // set to mode 1.
    EXPECT_EQ(zvini_alter_array_1[INI_P_TIME_ZONE].write_mode, 1);
    EXPECT_EQ(zvini_alter_array_1[INI_P_SVR_LOG_NAME].write_mode, 1);
    // The second file names neither row. The read first undoes what the previous one changed, then
    // applies its own lines.
    ASSERT_EQ(file_mode("MAX_SESSIONS = 9\n"), 0);
    EXPECT_EQ(zvini_alter_array_1[INI_P_TIME_ZONE].write_mode, 0) << "back to the table's mode";
    EXPECT_EQ(zvini_alter_array_1[INI_P_SVR_LOG_NAME].write_mode, 1) << "a row written always stays so";
    // A file with just MAX_SESSIONS leaves this list empty.
    EXPECT_EQ(infile_num, 0u);
}

TEST_F(IniReadTest, TextRules)
{
    ConsoleCapture console;
    // Several rules in one file. In this part a text that breaks its rule is skipped and the read
    // still succeeds, whereas the three reads at the end of the test fail.
    ASSERT_EQ(file_mode("INSTANCE_NAME = zv_1\nLISTEN_IP = " + std::string(65, '1') +
                        "\nCONFIG_PATH = +DATA\nDFS_PATH = /x\nLOG_FILE_POSTFIX_NAME = 01234567890\n"
                        "HA_INST_CHECK_IP = 10.0.0.1\nHA_OTHER_INST_IP = 10.0.0.2\nGLOBAL_DB_KEY = 123\n"),
              0);
    // The instance name is stored in upper case.
    EXPECT_EQ(text(&temp_ini_info, INI_P_INSTANCE_NAME), "ZV_1");
    EXPECT_EQ(text(&temp_ini_info, INI_P_LISTEN_IP), "") << "too long: unchanged";
    EXPECT_EQ(text(&temp_ini_info, INI_P_CONFIG_PATH).find('+'), std::string::npos);
    EXPECT_EQ(text(&temp_ini_info, INI_P_DFS_PATH), "");
    EXPECT_EQ(text(&temp_ini_info, INI_P_LOG_FILE_POSTFIX_NAME), "log") << "11 characters: unchanged";
    EXPECT_EQ(text(&temp_ini_info, INI_P_GLOBAL_DB_KEY), "") << "keys come from the system files";
    // The slot holds entries of 65 bytes one after another, 64 characters and a terminator. The
    // second parameter writes to the second entry.
    const unsigned char* ha = temp_ini_info.slots + zvini_alter_array_1[INI_P_HA_INST_CHECK_IP].value_offset;
    EXPECT_STREQ(reinterpret_cast<const char*>(ha), "10.0.0.1");
    EXPECT_STREQ(reinterpret_cast<const char*>(ha + 65), "10.0.0.2");

    // A bad instance name ends the read at its line: the 5 before it is kept, the 6 after it is
    // not reached.
    EXPECT_EQ(file_mode("MAX_SESSIONS = 5\nINSTANCE_NAME = 1abc\nMAX_SESSIONS = 6\n"), -9401);
    EXPECT_EQ(value(&temp_ini_info, INI_P_MAX_SESSIONS), 5u);
    // Too long a path fails the read, unlike the listen address above, which is just left
    // unchanged.
    EXPECT_EQ(file_mode("BCT_PATH = " + std::string(300, 'b') + "\n"), -802);
    EXPECT_EQ(file_mode("INSTANCE_ADDR = " + std::string(129, 'a') + "\n"), -9424);
    std::string out = console.text();
    EXPECT_NE(out.find("invalid instance name: 1abc"), std::string::npos);
    EXPECT_NE(out.find("invalid instance address"), std::string::npos);
}

TEST_F(IniReadTest, LongLineIsCut)
{
    std::string v(5000, 'Q');
    ASSERT_EQ(file_mode("EXCLUDE_RESERVED_WORDS = " + v + "\nMAX_SESSIONS = 8\n"), 0);
    std::string got = text(&temp_ini_info, INI_P_EXCLUDE_RESERVED_WORDS);
    // The limit of 4095 characters counts the whole line, including the name and the equals sign.
    // Those take 25, so 4070 of the 5000 remain.
    EXPECT_EQ(got.size(), 4095u - strlen("EXCLUDE_RESERVED_WORDS = "));
    // The rest of the cut line must be skipped; read as a line of its own, it would get in the way
    // of the next setting.
    EXPECT_EQ(value(&temp_ini_info, INI_P_MAX_SESSIONS), 8u) << "the next line is read whole";
}

TEST_F(IniReadTest, HostileFiles)
{
    ConsoleCapture console;
    EXPECT_EQ(file_mode(""), -104);
    EXPECT_EQ(ini_read_info_for_posix(nullptr, "/nonexistent/zv.ini", &temp_ini_info, 1, 0), -140);
    // The path itself is 301 characters long and gets its own error, not the one for a file that
    // can't be opened.
    EXPECT_EQ(ini_read_info_for_posix(nullptr, ("/" + std::string(300, 'p')).c_str(), &temp_ini_info, 1, 0),
              -6108);
    std::string bin;
    // 37 is odd, so the sequence runs through all 256 byte values before it repeats. The file thus
    // contains zero bytes, line breaks and equals signs, and the read must still succeed.
    for (int i = 0; i < 4096; i++)
        bin.push_back(static_cast<char>(i * 37 + 11));
    EXPECT_EQ(file_mode(bin), 0);
    // The length is given because the text contains zero bytes, and a plain literal would end at
    // the first. A zero byte ends its line's text: the first line sets 1, and the second is left
    // without an equals sign and is ignored.
    EXPECT_EQ(file_mode(std::string("MAX_SESSIONS = 1\0 = 2\nMAX_SESSIONS\0 = 3\n", 40)), 0);
    EXPECT_EQ(value(&temp_ini_info, INI_P_MAX_SESSIONS), 1u);
    // A single line of 10 MiB. It is passed over, and the setting behind it is still found.
    EXPECT_EQ(file_mode("MAX_SESSIONS = 7\n" + std::string(10 << 20, 'z') + "\nMEMORY_POOL = 99\n"), 0);
    EXPECT_EQ(value(&temp_ini_info, INI_P_MEMORY_POOL), 99u);
    EXPECT_NE(console.text().find("is empty!"), std::string::npos);
    // A pipe has no size to take and is never waited on.
    std::string fifo = testing::TempDir() + "rvi_ini_fifo_" + std::to_string(getpid());
    // Nobody writes to this pipe, so an ordinary blocking open would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(ini_read_info_for_posix(nullptr, fifo.c_str(), &temp_ini_info, 1, 0), -140);
    unlink(fifo.c_str());
}

TEST_F(IniReadTest, StartupRefusesTemporaryDirectories)
{
    ConsoleCapture console;
    // The control file path passes its check, which leaves the temporary path as the one to be
    // refused.
    EXPECT_EQ(ini_read_info_for_posix(nullptr, write("CTL_PATH = +DATA/zv.ctl\nTEMP_PATH = /var/tmp\n"),
                                      &global_ini_info, 0, 0),
              -803);
    EXPECT_NE(console.text().find("Read ini error, name:TEMP_PATH, value:/var/tmp"), std::string::npos);
}

TEST_F(IniReadTest, StartupJoinedBackupPathTooLongIsRefused)
{
    // SYSTEM_PATH alone has 253 characters. The backup path is not in the file, so it is derived
    // by appending "/bak", and the joined result is what exceeds the limit.
    std::string sys = "+" + std::string(252, 's'); // "+sss.../bak" is 257 characters
    ConsoleCapture console;
    EXPECT_EQ(
        ini_read_info_for_posix(
            nullptr,
            write("CTL_PATH = +DATA/zv.ctl\nCTL_BAK_PATH = +DATA/cb\nTEMP_PATH = +DATA/t\nSYSTEM_PATH = " +
                  sys + "\n"),
            &global_ini_info, 0, 0),
        -803);
    EXPECT_NE(console.text().find("name:BAK_PATH"), std::string::npos);
}

TEST_F(IniReadTest, StartupDerivedValues)
{
    // Settings that don't fit together, each corrected after the lines are read. The block size 20
    // is cut to the buffer size 10, the global buffer is raised from 10 to 500, and COUNT_64BIT is
    // cleared under compatibility mode 1.
    ASSERT_EQ(startup("HJ_BUF_SIZE = 10\nHJ_BLK_SIZE = 20\nHJ_BUF_GLOBAL_SIZE = 10\nCOMPATIBLE_MODE = 1\n"
                      "COUNT_64BIT = 1\nSTHD_FLAG = 3\n"),
              0);
    EXPECT_EQ(value(&global_ini_info, INI_P_HJ_BLK_SIZE), 10u);
    EXPECT_EQ(value(&global_ini_info, INI_P_HJ_BUF_GLOBAL_SIZE), 500u);
    EXPECT_EQ(value(&global_ini_info, INI_P_COUNT_64BIT), 0u);
    // Bit 1 of the flag, value 2, is removed from the 3 in the file.
    EXPECT_EQ(value(&global_ini_info, INI_P_STHD_FLAG) & 2u, 0u);
    // Neither this path nor the next two are in the file; they are built from "+DATA", the
    // directory part of CTL_PATH.
    EXPECT_EQ(text(&global_ini_info, INI_P_BAK_PATH), "+DATA/bak");
    EXPECT_EQ(text(&global_ini_info, INI_P_BCT_PATH), "+DATA");
    EXPECT_EQ(text(&global_ini_info, INI_P_TRACE_PATH), "+DATA/trace")
        << "default trace path (asm: CONFIG_PATH)";
}

TEST(IniTmpDir, TemporaryDirectories)
{
    const char* saved = getenv("TMPDIR");
    // Copied at once, because the pointer from getenv may not survive the change to the
    // environment below.
    std::string keep = saved != nullptr ? saved : "";
    unsetenv("TMPDIR");
    // A match needs a whole path component: "/tmp" counts, "/tmpdata" does not. Case is ignored.
    // With is_file set, the last component is a file name and the directory before it is what is
    // tested.
    struct Case {
        const char* path;
        int32_t is_file;
        int32_t want;
    } cases[] = {
        {"/var/tmp/db", 0, 1}, {"/TMP/db", 0, 1},   {"/tmp", 0, 1},
        {"/tmpdata/db", 0, 0}, {"/var/tmpx", 0, 0}, {"/tmp/zv.ctl", 1, 1},
        {"/data/db", 0, 0},    {"relative", 0, 0},  {"", 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini_path_is_os_tmpdir(c.path, c.is_file), c.want) << c.path;
    // The trailing slash must neither prevent the match with "/scratch/db" nor let "/scratchy"
    // through.
    setenv("TMPDIR", "/scratch/", 1);
    EXPECT_EQ(ini_path_is_os_tmpdir("/scratch/db", 0), 1);
    EXPECT_EQ(ini_path_is_os_tmpdir("/scratchy/db", 0), 0);
    unsetenv("TMPDIR");

    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // Below a temporary directory the link would be reported as temporary whether it was followed
    // or not, so the check would prove nothing.
    if (ini_path_is_os_tmpdir(cwd, 0) == 1)
        GTEST_SKIP() << "the working directory is itself temporary";
    std::string link = std::string(cwd) + "/zvini_link_" + std::to_string(getpid());
    ASSERT_EQ(symlink("/var/tmp", link.c_str()), 0);
    // "db/sub" does not exist behind the link. The function must still resolve the part of the
    // path that does, and find /var/tmp there.
    EXPECT_EQ(ini_path_is_os_tmpdir((link + "/db/sub").c_str(), 0), 1);
    unlink(link.c_str());
    if (!keep.empty())
        setenv("TMPDIR", keep.c_str(), 1);
}

TEST(IniChecks, StrParaAndDoubleRange)
{
    EXPECT_EQ(ini_str_para_is_valid(nullptr, INI_P_INSTANCE_NAME, ""), -838);
    // Sixteen characters are the longest instance name, and seventeen are refused below. An empty
    // name is refused too.
    EXPECT_EQ(ini_str_para_is_valid(nullptr, INI_P_INSTANCE_NAME, "ABCDEFGHIJKLMNOP"), 0);
    EXPECT_EQ(ini_str_para_is_valid(nullptr, INI_P_INSTANCE_NAME, "ABCDEFGHIJKLMNOPQ"), -838);
    EXPECT_EQ(ini_str_para_is_valid(nullptr, INI_P_SVR_LOG_NAME, "a\nb"), -838);
    // This check sets no limit on the length of the control path, so a result of 0 does not mean
    // that the path will fit.
    EXPECT_EQ(ini_str_para_is_valid(nullptr, INI_P_CTL_PATH, std::string(5000, 'c').c_str()), 0);
    const ini_para_desc& d = zvini_alter_array_1[INI_P_SEL_RATE_EQU];
    // The limit itself is within the range. Note the opposite convention: 1 means valid here,
    // while the text check above returns 0 for that.
    EXPECT_EQ(ini_check_value(INI_P_SEL_RATE_EQU, static_cast<double>(d.max)), 1);
    EXPECT_EQ(ini_check_value(INI_P_SEL_RATE_EQU, static_cast<double>(d.max) + 1), 0);
}

TEST(IniChecks, ReleaseComparedNumerically)
{
    // Compared as text, "10.1.0" would sort before "2.6.0"; compared by numbers, 10 is above 2.
    EXPECT_FALSE(rvi::params::os_release_below("10.1.0", "2.6.0"));
    EXPECT_TRUE(rvi::params::os_release_below("2.4.21", "2.6.0"));
    // What follows the numbers, here "-754.el6", must not disturb the comparison: 32 against 0 in
    // the third part decides.
    EXPECT_FALSE(rvi::params::os_release_below("2.6.32-754.el6", "2.6.0"));
    // A release with two parts is accepted; 5 against 6 settles it before a third is needed.
    EXPECT_TRUE(rvi::params::os_release_below("2.5", "2.6.0"));
}

} // namespace

}  // namespace rvi_t_ini_read_file_test
