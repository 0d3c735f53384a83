// Thread-to-CPU bindings on a machine of 8 cores (a fake /proc/cpuinfo): range parsing and
// correction, the cores handed out in turn, refused lines and the switch-off answer.
#include "compconf/thrd_cfg.h"

#include "cfg_file_host.h"
#include "os/sysinfo.h"
#include "params/ini_table.h"
#include "params/ini_value.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace rvi_t_thrd_cfg_test { // own names: the test programs are unity builds

namespace {

// The fixture builds a small root directory whose proc/cpuinfo lists eight processors, points the
// system information reader at it and switches thread binding on. A test then passes configuration
// text to read, which stores it in a file and builds the binding table, and calls next to draw
// cores from that table. The table, the root and the switch live outside the fixture, so tear-down
// frees the table and resets the root before the base class finishes.
class ThrdCfgTest : public cfgtest::CfgFileTest {
  protected:
    void SetUp() override
    {
        CfgFileTest::SetUp();
        std::filesystem::create_directories(dir_ + "/root/proc");
        std::string cpuinfo;
        for (int i = 0; i < 8; i++)
            cpuinfo += "processor\t: " + std::to_string(i) + "\nmodel name\t: test\n\n";
        write("root/proc/cpuinfo", cpuinfo);
        os_sysinfo_set_root((dir_ + "/root").c_str());
        ini_set_value(INI_P_ZVTHRD_INI, 1);
    }
    void TearDown() override
    {
        zvthd_cpu_cfg_sys_destory(nullptr);
        os_sysinfo_set_root(nullptr);
        CfgFileTest::TearDown();
    }
    int32_t read(const std::string& text)
    {
        // The path returned by write lives until the end of this full expression, so its c_str
        // pointer holds for the call and no longer.
        return zvthd_cpu_cfg_sys_init(nullptr, write("zvthrd.ini", text).c_str());
    }
    // Makes n separate lookups, so the result shows the order of the cores and where the sequence
    // wraps.
    static std::vector<int32_t> next(const char* name, int n)
    {
        std::vector<int32_t> out;
        for (int i = 0; i < n; i++)
            out.push_back(zvthd_cpu_cfg_find_seq_next(name));
        return out;
    }
};

TEST_F(ThrdCfgTest, RangesAreHandedOutInTurnAndCorrectedToTheMachine)
{
    // A right end past the machine is cut to the last core, 7, so [6,12] yields 6, 7, 6. A left
    // end above the right one is then lowered to it: [5,2] gives core 2 alone, and [9,12] first
    // becomes 9 to 7 and then 7 to 7. The warning still quotes the range as written.
    const struct {
        const char* value;
        std::vector<int32_t> cores;
        const char* warning; // null: none
    } rows[] = {
        {"[2,5]", {2, 3, 4, 5, 2, 3}, nullptr},
        {"[ 2 , 5 ]", {2, 3, 4, 5, 2}, nullptr},
        {"[3]", {3, 3, 3}, nullptr},
        {"[6,12]", {6, 7, 6}, "[6,12] is invalid! Right value 12 should be less than machine cpu num 8\n"},
        {"[5,2]", {2, 2, 2}, "[5,2] is invalid! Left value should be less than right value \n"},
        {"[9,12]", {7, 7}, "[9,12] is invalid! Left value should be less than right value \n"},
    };
    for (const auto& row : rows) {
        paramstest::ConsoleCapture console;
        // Reading again starts the turn afresh: the first row stops after core 3, yet the second
        // row begins at 2.
        ASSERT_EQ(read(std::string("zv_sql_thd = ") + row.value + "\n"), 0) << row.value;
        EXPECT_EQ(zvthd_cpu_cfg_sys.cpu_num, 8);
        EXPECT_EQ(next("zv_sql_thd", static_cast<int>(row.cores.size())), row.cores) << row.value;
        if (row.warning != nullptr)
            EXPECT_NE(console.text().find(row.warning), std::string::npos) << console.text();
    }
}

TEST_F(ThrdCfgTest, WarningsGoToTheEventLogWithoutTheTrailingBlank)
{
    paramstest::EventLogCapture log;
    ASSERT_EQ(read("zv_sql_thd = [5,2]\n"), 0);
    bool found = false;
    // Both conditions must hold for the same line: it carries the message and does not have the
    // blank and line end that the console text has.
    for (const std::string& l : log.lines())
        found |=
            l.find("[5,2] is invalid! Left value should be less than right value") != std::string::npos &&
            l.find("value \n") == std::string::npos;
    EXPECT_TRUE(found);
}

TEST_F(ThrdCfgTest, MalformedRangesAndUnknownTypesFailTheRead)
{
    // Two messages are told apart here: a bracketed text with a wrong separator, [2-5], adds
    // "Range format error", while the other bad ranges get the plain one. 99999999999 has the
    // right form but exceeds the 32-bit maximum of 2147483647.
    const struct {
        const char* line;
        const char* message;
    } rows[] = {
        {"zv_sql_thd = 2,5", "Bind cpu core range value 2,5 is invalid!\n"},
        {"zv_sql_thd = [2,5,7]", "Bind cpu core range value [2,5,7] is invalid!\n"},
        // The line reader takes ';' for a comment mark, leaving an unclosed range.
        {"zv_sql_thd = [2;5]", "Bind cpu core range value [2 is invalid!\n"},
        {"zv_sql_thd = [2-5]", "Bind cpu core range value [2-5] is invalid! Range format error\n"},
        {"zv_sql_thd = [[2,5]", "Bind cpu core range value [[2,5] is invalid!\n"},
        {"zv_sql_thd = [2,5", "Bind cpu core range value [2,5 is invalid!\n"},
        {"zv_sql_thd = []", "Bind cpu core range value [] is invalid!\n"},
        {"zv_sql_thd = [,5]", "Bind cpu core range value [,5] is invalid!\n"},
        {"zv_sql_thd = [99999999999]", "Bind cpu core range value [99999999999] is invalid!\n"},
        {"zv_nope_thd = [1]", "Thread type name value zv_nope_thd is invalid!\n"},
    };
    for (const auto& row : rows) {
        paramstest::ConsoleCapture console;
        EXPECT_EQ(read(std::string(row.line) + "\n"), -803) << row.line;
        EXPECT_NE(console.text().find(row.message), std::string::npos) << row.line << console.text();
        EXPECT_EQ(zvthd_cpu_cfg_sys.table, nullptr) << "a failed read frees the table";
    }
    // The binding line is valid by itself; the section header before it is enough to fail the
    // read.
    EXPECT_EQ(read("[section]\nzv_sql_thd = [1]\n"), -803);
}

TEST_F(ThrdCfgTest, NamesAreFoundInAnyCaseAndEveryTypeHasANode)
{
    ASSERT_EQ(read("ZV_SQL_THD = [1,2]\nRlog4_Enc_Cmpr_Thd = [4]\n"), 0);
    EXPECT_EQ(next("zv_sql_thd", 3), (std::vector<int32_t>{1, 2, 1}));
    EXPECT_EQ(next("rlog4_enc_cmpr_thd", 1), std::vector<int32_t>{4});
    // The file bound two names, yet a node must exist for each entry of the name map, spelled
    // exactly as the map has it.
    for (const auto& name : zvthd_name_map) {
        zvthd_cpu_node* node = zvthd_cpu_cfg_find_hash_node(name);
        ASSERT_NE(node, nullptr) << name;
        EXPECT_STREQ(node->name, name);
    }
}

TEST_F(ThrdCfgTest, NoBindingAnswersMinusOne)
{
    ASSERT_EQ(read("zv_sql_thd = [1]\n"), 0);
    EXPECT_EQ(zvthd_cpu_cfg_find_seq_next("zv_aux_thd"), -1); // not bound
    EXPECT_EQ(zvthd_cpu_cfg_find_seq_next("zv_nope_thd"), -1);
    // The switch is consulted at lookup time and leaves the table alone, so setting it back to 1
    // brings core 1 back without another read.
    ini_set_value(INI_P_ZVTHRD_INI, 0);
    EXPECT_EQ(zvthd_cpu_cfg_find_seq_next("zv_sql_thd"), -1);
    ini_set_value(INI_P_ZVTHRD_INI, 1);
    EXPECT_EQ(zvthd_cpu_cfg_find_seq_next("zv_sql_thd"), 1);
    // Tear-down calls the same function again, so destroying a table that is already gone has to
    // be harmless.
    zvthd_cpu_cfg_sys_destory(nullptr);
    EXPECT_EQ(zvthd_cpu_cfg_find_seq_next("zv_sql_thd"), -1); // not set up
}

} // namespace

} // namespace rvi_t_thrd_cfg_test
