// The multi-instance initialisation file: values and their refusals, standby resolution
// and the cross-instance checks.
#include "compconf/minit_cfg.h"

#include "cfg_file_host.h"

#include <gtest/gtest.h>

#include <string>

namespace rvi_t_minit_cfg_test { // own names: the test programs are unity builds

namespace {

// The tests share the one global record minit_cfg_sys, so the fixture has to empty it after each
// test. Configuration text is passed to the reader by file path, so one call runs the parser, the
// standby resolution and the cross-instance checks together.
class MinitCfgTest : public cfgtest::CfgFileTest {
  protected:
    void TearDown() override
    {
        // Without this, instances made by one test would count in the next; the test of the 1024
        // limit, for example, leaves the record full.
        minit_cfg_sys_destroy();
        CfgFileTest::TearDown();
    }
    // The table tests call this again and again without destroying the record, and their rows
    // reuse section names such as [a]. They therefore rely on a read starting from an empty
    // record.
    int32_t read(const std::string& text)
    {
        return minit_cfg_sys_init(nullptr, write("minit.ini", text).c_str());
    }
    // One instance section; ports and sequence number derived from n unless given.
    static std::string inst(const std::string& name, int n, const std::string& mode = "NORMAL",
                            const std::string& extra = "")
    {
        // For n = 1 this gives host1, ports 5001 and 6001 and number 1, so instances with
        // different n do not clash. The extra lines come last and still belong to this section;
        // they may repeat a key, as the rows that add a second SYS_MODE or INST_HOST_ADDR do.
        return "[" + name + "]\nINST_HOST_ADDR = host" + std::to_string(n) +
               "\nINST_LSNR_PORT = " + std::to_string(5000 + n) +
               "\nMAL_LSNR_PORT = " + std::to_string(6000 + n) + "\nDB_PATH = /d/" + name +
               "/\nMPP_SEQNO = " + std::to_string(n) + "\nSYS_MODE = " + mode + "\n" + extra;
    }
};

TEST_F(MinitCfgTest, ReadsSystemAndInstancesWithDefaults)
{
    ASSERT_EQ(read("PAGE_SIZE = 16\nDB_NAME = zdb\nARCH_SPACE_LIMIT = 0\n" + inst("ep1", 1) +
                   "LOG_SIZE = 0x100\n" + inst("Ep2", 2)),
              0);
    const minit_cfg_rec* s = minit_cfg_sys_get();
    EXPECT_EQ(s->count, 2);
    EXPECT_EQ(s->page_size, 16);
    EXPECT_EQ(s->log_size, 256); // a system key inside a section still goes to the system
    // The file gives no extent size, archive file size or hang flag: the first stays at -1 as not
    // set, the other two get real defaults. The space limit of 0 below was given and must not be
    // replaced by a default.
    EXPECT_EQ(s->extent_size, -1);
    EXPECT_EQ(s->arch_file_size, 128);
    EXPECT_EQ(s->arch_hang_flag, 1);
    EXPECT_EQ(s->arch_space_limit, 0);
    EXPECT_STREQ(s->db_name, "zdb");
    EXPECT_EQ(s->ps_system, 0); // all NORMAL: no monitor needed
    // Section names are stored in upper case. The path keeps its case but loses the closing slash,
    // so /d/ep1/ becomes /d/ep1.
    EXPECT_STREQ(s->first->name, "EP1");
    EXPECT_STREQ(s->first->db_path, "/d/ep1");
    EXPECT_EQ(s->first->next, s->last);
    // The lookup ignores case too: the section was written Ep2 and is asked for as ep2.
    EXPECT_EQ(minit_cfg_find_by_name("ep2"), s->last);
}

TEST_F(MinitCfgTest, RefusedValuesAndSections)
{
    // A valid instance goes with nearly all rows; without it a row expecting -803 could pass
    // merely because the file has no instance.
    const std::string one = inst("a", 1);
    // Several rows stand in pairs on the two sides of a limit: a host of 64 bytes is taken and 65
    // refused, a database name of 128 and 129, a section name of 127 and 128. ARCH_SPACE_LIMIT
    // refuses 1 but takes 1024, and also 0, as the test above shows.
    const struct {
        std::string text;
        int32_t code;
    } rows[] = {
        {"DB_NAME = x\n", -803}, // only system keys: no instance
        {"ARCH_SPACE_LIMIT = 1\n" + one, -803},
        {"ARCH_SPACE_LIMIT = 1024\n" + one, 0},
        {"PAGE_SIZE = 12\n" + one, -803},
        {"EXTENT_SIZE = 24\n" + one, -803},
        {"LOG_SIZE = 4294967360\n" + one, -803}, // would be 64 if cut to 32 bits
        {"LOG_SIZE = 6x\n" + one, -803},
        {"INST_HOST_ADDR = h\n" + one, -104}, // instance key before any section
        {"NO_SUCH = 1\n" + one, -802},
        {"MP_HOST = h\n" + one, -802},
        {one + "SYS_MODE = BOSS\n", -104},
        {one + "PRIMARY_INST = " + std::string(129, 'p') + "\n", -104},
        {one + "INST_HOST_ADDR = " + std::string(65, 'h') + "\n", -803},
        {one + "INST_HOST_ADDR = " + std::string(64, 'h') + "\n", 0},
        {"DB_NAME = " + std::string(129, 'n') + "\n" + one, -803},
        {"DB_NAME = " + std::string(128, 'n') + "\n" + one, 0},
        {one + "DB_PATH = /\n", -803},
        {one + "[A]\n", -801},
        {"[" + std::string(127, 'n') + "]\n" + one, 0},
        {"[" + std::string(128, 'n') + "]\n" + one, -840},
    };
    for (const auto& row : rows) {
        paramstest::ConsoleCapture console;
        EXPECT_EQ(read(row.text), row.code) << row.text.substr(0, 80);
        // A row that succeeds leaves its instance in the record, so the count is checked only
        // after a refusal. In the row that appends [A], instance a is already complete when the
        // repeat is found, and it must go as well.
        if (row.code < 0)
            EXPECT_EQ(minit_cfg_sys.count, 0) << "a failed read keeps nothing";
    }
    minit_inst* made = nullptr;
    // The record is empty here because the last row failed, so the name of 127 bytes is new again
    // although the row before that one used it.
    EXPECT_EQ(minit_cfg_create(std::string(128, 'n').c_str(), &made), -840);
    EXPECT_EQ(minit_cfg_create(std::string(127, 'n').c_str(), &made), 0);
    EXPECT_EQ(minit_cfg_create("", &made), -840);
}

TEST_F(MinitCfgTest, InstanceCountStopsAt1024)
{
    minit_inst* made = nullptr;
    // The names i0 to i1023 are all different, so a repeated name cannot end the loop before the
    // limit does.
    for (int i = 0; i < MINIT_INST_MAX; i++)
        ASSERT_EQ(minit_cfg_create(("i" + std::to_string(i)).c_str(), &made), 0) << i;
    EXPECT_EQ(minit_cfg_create("one_more", &made), -860);
    EXPECT_EQ(minit_cfg_sys.count, MINIT_INST_MAX);
}

TEST_F(MinitCfgTest, OnlyValidationMessageForAnEmptySystem)
{
    paramstest::ConsoleCapture console;
    // The code -803 is also used for refused values, so only the message shows that the cause was
    // the lack of an instance.
    EXPECT_EQ(read("PAGE_SIZE = 8\n"), -803);
    EXPECT_NE(console.text().find("ERROR: minit_cfg_sys contains 0 inst\n"), std::string::npos);
}

TEST_F(MinitCfgTest, HostsMaySharePortsAndPathsButNeverASequenceNumber)
{
    // Ports and both paths are fixed, so two sections differ only in name, host and sequence
    // number. With hosts h1 and h2 and numbers 0 and 1 they are accepted, which shows that those
    // clashes are judged per host.
    auto same = [](const std::string& name, const std::string& host, int seq) {
        return "[" + name + "]\nINST_HOST_ADDR = " + host +
               "\nINST_LSNR_PORT = 5236\nMAL_LSNR_PORT = 5237\nDB_PATH = /db\nARCH_PATH = /arch\nMPP_SEQNO "
               "= " +
               std::to_string(seq) + "\n";
    };
    // The refusals share the code -803, so the message tells them apart. The path rows use four
    // different ports so that the port check cannot fire first. Paths are compared without case or
    // closing slash: /X clashes with /x, and /ar with /AR/.
    const struct {
        std::string text;
        int32_t code;
        const char* message;
    } rows[] = {
        {same("a", "h1", 0) + same("b", "h2", 1), 0, nullptr},
        {same("a", "h1", 0) + same("b", "h2", 0), -803,
         "ERROR: mpp_seqno is same between instance B and A\n"},
        {same("a", "h1", 0) + same("b", "h1", 1), -803, "ERROR: port is same on same host\n"},
        {"[a]\nINST_HOST_ADDR=h\nINST_LSNR_PORT=7\nMAL_LSNR_PORT=7\n", -803,
         "ERROR: lsnr port is same with mal port\n"},
        {"[a]\nINST_HOST_ADDR=h\nINST_LSNR_PORT=1\nMAL_LSNR_PORT=2\nDB_PATH=/X\n"
         "[b]\nINST_HOST_ADDR=h\nINST_LSNR_PORT=3\nMAL_LSNR_PORT=4\nDB_PATH=/x\n",
         -803, "ERROR: db path is same on same host\n"},
        {"[a]\nINST_HOST_ADDR=h\nINST_LSNR_PORT=1\nMAL_LSNR_PORT=2\nDB_PATH=/1\nARCH_PATH=/ar\n"
         "[b]\nINST_HOST_ADDR=h\nINST_LSNR_PORT=3\nMAL_LSNR_PORT=4\nDB_PATH=/2\nARCH_PATH=/AR/\n",
         -803, "ERROR: arch path is same on same host\n"},
    };
    for (const auto& row : rows) {
        paramstest::ConsoleCapture console;
        EXPECT_EQ(read(row.text), row.code) << row.text;
        if (row.message != nullptr)
            EXPECT_NE(console.text().find(row.message), std::string::npos) << console.text();
    }
}

TEST_F(MinitCfgTest, StandbysResolveToPrimariesAnywhereInTheFile)
{
    // One standby stands before its primary and one after it, so links can be made only once the
    // whole file is read. They write the name as p and P, which must find the same instance.
    std::string text = inst("s1", 1, "STANDBY", "PRIMARY_INST = p\n") + inst("monitor", 2) +
                       inst("p", 3, "PRIMARY") + inst("s2", 4, "STANDBY", "PRIMARY_INST = P\n");
    ASSERT_EQ(read(text), 0);
    const minit_inst* p = minit_cfg_find_by_name("P");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(minit_cfg_sys.ps_system, 1);
    EXPECT_EQ(p->standby_count, 2);
    // The standbys of a primary form their own doubly linked chain in file order, s1 then s2,
    // separate from the next chain that runs through the instances.
    EXPECT_EQ(p->first_standby, minit_cfg_find_by_name("s1"));
    EXPECT_EQ(p->last_standby, minit_cfg_find_by_name("s2"));
    EXPECT_EQ(p->first_standby->next_standby, p->last_standby);
    EXPECT_EQ(p->last_standby->prev_standby, p->first_standby);
}

TEST_F(MinitCfgTest, StandbyResolutionRefusals)
{
    // The monitor and the primary get numbers 90 and 91, well clear of the standbys, which count
    // from 0. That way a refusal comes from the standby rules and not from a repeated number.
    auto primary_with = [&](int standbys) {
        std::string t = inst("monitor", 90) + inst("p", 91, "PRIMARY");
        for (int i = 0; i < standbys; i++)
            t += inst("s" + std::to_string(i), i, "STANDBY", "PRIMARY_INST = p\n");
        return t;
    };
    // Refusals here all give -104, so each row also names its message. Eight standbys fit and the
    // ninth is refused. The section [p] that holds only SYS_MODE has no sequence number, which is
    // what its row needs. In the last row x is found but is NORMAL, so it cannot serve as a
    // primary.
    const struct {
        std::string text;
        int32_t code;
        const char* message;
    } rows[] = {
        {primary_with(8), 0, nullptr},
        {primary_with(9), -104, "P inst has too many standby\n"},
        {inst("n", 1) + primary_with(1), 0, nullptr}, // NORMAL before the first PRIMARY
        {primary_with(1) + inst("n", 1), -104, "N is normal mode, mpp system is primary&standby mode.\n"},
        {inst("p", 1, "PRIMARY") + inst("s", 2, "STANDBY", "PRIMARY_INST = p\n"), -104,
         "mpp system dose not configured monitor\n"},
        {inst("monitor", 1, "PRIMARY"), -104, "monitor inst MONITOR mode is not normal\n"},
        {primary_with(0), -104, "primary P dose not configured standby\n"},
        {inst("monitor", 1) + "[p]\nSYS_MODE = PRIMARY\n", -104,
         "P primary inst dose not configured mpp seqno\n"},
        {inst("monitor", 1) + inst("s", 2, "STANDBY"), -104, "standby S does not configured primary inst\n"},
        {inst("monitor", 1) + inst("s", 2, "STANDBY", "PRIMARY_INST = s\n"), -104,
         "S's primary inst is monitor or self.\n"},
        {inst("monitor", 1) + inst("s", 2, "STANDBY", "PRIMARY_INST = nobody\n"), -104,
         "can't find primary inst of S\n"},
        {inst("monitor", 1) + inst("x", 3) + inst("s", 2, "STANDBY", "PRIMARY_INST = x\n"), -104,
         "X inst not in primary mode\n"},
    };
    for (const auto& row : rows) {
        paramstest::ConsoleCapture console;
        EXPECT_EQ(read(row.text), row.code) << row.text.substr(0, 120);
        if (row.message != nullptr)
            EXPECT_NE(console.text().find(row.message), std::string::npos) << console.text();
    }
}

} // namespace

} // namespace rvi_t_minit_cfg_test
