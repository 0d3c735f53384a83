// The watcher file's run-time changes (checked requests, the whole file rewritten, the old
// value kept on a failed or killed rewrite), its text byte for byte, and the monitor lines
// that a watch monitor's file reads back.
#include "compconf/dw2_cfg.h"

#include "cluster/vav_cfg_test_host.h" // StdoutCapture
#include "compconf/dwmon_cfg.h"
#include "dw2_cfg_test_host.h"
#include "os/file.h"
#include "params/ini_line.h"
#include "params/ini_other.h"
#include "support/killing_pwrite.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace rvi_t_dw2_alter_test { // own names: the test programs are unity builds

namespace {

using dw2test::mail_sites;
using paramstest::wait_child;
using vavcfgtest::StdoutCapture;

// Reads in binary mode so that the comparisons see the file's exact bytes. A file that cannot be
// opened yields an empty string, which then fails the comparison with the expected text.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class Dw2AlterTest : public dw2test::Dw2Test {
  protected:
    // The write hook is process-wide and a failed assertion leaves a test early, so it is removed
    // here before the base class cleans up. Otherwise later tests would write through it.
    void TearDown() override
    {
        rvi::os::set_pwrite_for_test(nullptr);
        Dw2Test::TearDown();
    }
    // Two groups read without the instance check.
    void two_groups()
    {
        // The final 0 skips completion from the instance, so /i1/zv.ini and /i2/zv.ini need not
        // exist. The first group sets a command and a port while the second leaves them out, which
        // lets the tests cover both filled and blank values.
        ASSERT_EQ(read("[g1]\nINST_INI = /i1/zv.ini\nINST_OGUID = 1\nDW_TYPE = LOCAL\nDW_MODE = AUTO\n"
                       "INST_STARTUP_CMD = /bin/zvserver x\nDCS_PORT = 5000\n"
                       "[g2]\nINST_INI = /i2/zv.ini\nINST_OGUID = 2\nDW_TYPE = GLOBAL\n",
                       0),
                  0);
        path_ = dir_ + "/zvwatcher.ini";
    }
    // Set by two_groups once its read has succeeded, and used as the target of the rewrites;
    // TextsOfTheFileSurviveARewrite sets it itself.
    std::string path_;
};

// Expected text of the first group. Keys absent from the input appear with their defaults, such as
// INST_RECOVER_TIME = 60, and unset texts appear as an empty value. Key names are padded to 22
// columns, and the comparison is exact, so the blanks count too.
const char kG1[] = "\n[g1]\n"
                   "    DW_TYPE               = LOCAL\n"
                   "    DW_MODE               = AUTO\n"
                   "    DW_ERROR_TIME         = 15\n"
                   "    INST_ERROR_TIME       = 15\n"
                   "    INST_RECOVER_TIME     = 60\n"
                   "    INST_INI              = /i1/zv.ini\n"
                   "    VAV_INI               = \n"
                   "    INST_OGUID            = 1\n"
                   "    INST_STARTUP_CMD      = /bin/zvserver x\n"
                   "    INST_AUTO_RESTART     = 0\n"
                   "    INST_SERVICE_IP_CHECK = 0\n"
                   "    RLOG_SEND_THRESHOLD   = 0\n"
                   "    RLOG_APPLY_THRESHOLD  = 0\n"
                   "\n"
                   "    DCS_PORT              = 5000\n"
                   "    DCS_INI               = \n"
                   "    DCS_STARTUP_CMD       = \n"
                   "    DW_RECONNECT          = 1\n"
                   "    DW_FAILOVER_FORCE     = 1\n"
                   "    DW_SUSPEND_CHECK      = 1\n"
                   "    INST_RESTART_CNT      = 0\n";

// The second group gives no mode and gets MANUAL. Its unset DCS_PORT is written blank and not as
// 0, because the reader refuses a port of 0 and the rewritten file has to be readable again.
const char kG2[] = "\n[g2]\n"
                   "    DW_TYPE               = GLOBAL\n"
                   "    DW_MODE               = MANUAL\n"
                   "    DW_ERROR_TIME         = 15\n"
                   "    INST_ERROR_TIME       = 15\n"
                   "    INST_RECOVER_TIME     = 60\n"
                   "    INST_INI              = /i2/zv.ini\n"
                   "    VAV_INI               = \n"
                   "    INST_OGUID            = 2\n"
                   "    INST_STARTUP_CMD      = \n"
                   "    INST_AUTO_RESTART     = 0\n"
                   "    INST_SERVICE_IP_CHECK = 0\n"
                   "    RLOG_SEND_THRESHOLD   = 0\n"
                   "    RLOG_APPLY_THRESHOLD  = 0\n"
                   "\n"
                   "    DCS_PORT              = \n"
                   "    DCS_INI               = \n"
                   "    DCS_STARTUP_CMD       = \n"
                   "    DW_RECONNECT          = 1\n"
                   "    DW_FAILOVER_FORCE     = 1\n"
                   "    DW_SUSPEND_CHECK      = 1\n"
                   "    INST_RESTART_CNT      = 0\n";

TEST_F(Dw2AlterTest, GroupTextByteForByte)
{
    two_groups();
    char buf[4096];
    // The length is both input and output: it says where the next group starts and grows by what
    // was added. The second call therefore appends behind the first, and the buffer ends up
    // holding both groups back to back.
    uint32_t len = 0;
    ASSERT_EQ(dw2_cfg_to_buf_cap(buf, sizeof buf, &len, dw2_cfg_sys.first), 0);
    ASSERT_EQ(dw2_cfg_to_buf_cap(buf, sizeof buf, &len, dw2_cfg_sys.first->next), 0);
    EXPECT_EQ(std::string(buf, len), std::string(kG1) + kG2);
    // Too small an area: nothing of the group is kept.
    uint32_t small = 3;
    // The group's text is far longer than 100 bytes. The call must fail without moving the length,
    // so a caller still knows that only its first 3 bytes are valid.
    EXPECT_EQ(dw2_cfg_to_buf_cap(buf, 100, &small, dw2_cfg_sys.first), INI_OTHER_ERR_MEMORY);
    EXPECT_EQ(small, 3u);
}

// The documented forms work in the file text's area and a message buffer of the fixed sizes.
TEST_F(Dw2AlterTest, DocumentedFormsUseTheTextAreaAndMessageBuffer)
{
    two_groups();
    // This form takes neither a size nor a length. It finds the end of the text by its terminator
    // and assumes an area of DW2_TEXT_MAX bytes, so the first byte must be zero before the first
    // group is added.
    std::vector<char> area(DW2_TEXT_MAX, 'X');
    area[0] = '\0';
    ASSERT_EQ(dw2_cfg_to_buf(area.data(), dw2_cfg_sys.first), 0);
    ASSERT_EQ(dw2_cfg_to_buf(area.data(), dw2_cfg_sys.first->next), 0);
    EXPECT_EQ(std::string(area.data()), std::string(kG1) + kG2);
    std::vector<char> full(DW2_TEXT_MAX, 'X'); // no terminator in the area: no room left
    EXPECT_EQ(dw2_cfg_to_buf(full.data(), dw2_cfg_sys.first), INI_OTHER_ERR_MEMORY);
    // Comparing the whole area shows that the refusal wrote nothing, not even a terminator.
    EXPECT_EQ(full, std::vector<char>(DW2_TEXT_MAX, 'X'));
    // The message parameter has no size here, so the buffer must have the full DW2_MSG_MAX bytes.
    char msg[DW2_MSG_MAX];
    EXPECT_EQ(dw2_cfg_alter(path_.c_str(), "nope", "INST_RECOVER_TIME", 5, msg), INI_OTHER_ERR_VALUE);
    EXPECT_STREQ(msg, "Group(nope)'s configuration info not found!\n");
}

// The texts a rewrite carries over (paths and commands, as read from the file, quoted
// there when they needed it) read back as they were after the rewrite.
TEST_F(Dw2AlterTest, TextsOfTheFileSurviveARewrite)
{
    // These cover what a line of the file could lose or misread: inner blanks, the signs # and ;,
    // a text that itself carries quotes, a trailing blank, a lone apostrophe and an empty value.
    const std::string texts[] = {
        "/bin/zvserver x",
        "/bin/zvserver --note #1",
        "/bin/zv; echo",
        "'/opt/zv'",
        "/opt/zv/run ",
        "it's",
        "",
    };
    for (const std::string& t : texts) {
        SCOPED_TRACE(t);
        std::string cmd = "INST_STARTUP_CMD = ";
        // The value goes through the same kind of quoting that a file needs, so the first read
        // receives exactly t. Writing t bare would let its # or trailing blank change the input
        // before the rewrite is even reached.
        ASSERT_TRUE(rvi::params::append_line_value(cmd, t.c_str()));
        std::string dcs = "DCS_STARTUP_CMD = ";
        ASSERT_TRUE(rvi::params::append_line_value(dcs, t.c_str()));
        ASSERT_EQ(read("[g1]\nINST_INI = /i1/zv.ini\nINST_OGUID = 1\nDW_TYPE = LOCAL\nDW_MODE = AUTO\n" +
                           cmd + "\n" + dcs + "\n",
                       0),
                  0);
        // Checking the first read separately means that a mismatch further down can be put down to
        // the rewrite or the second read.
        ASSERT_EQ(dw2_cfg_sys.first->startup_cmd_cfg, t) << "the file's text as read";
        path_ = dir_ + "/zvwatcher.ini";
        char msg[DW2_MSG_MAX];
        // The change concerns a different key, yet the file is written anew as a whole, so both
        // command texts pass through the writer.
        ASSERT_EQ(dw2_cfg_alter_cap(path_.c_str(), "g1", "INST_RECOVER_TIME", 77, msg, sizeof msg), 0) << msg;
        const std::string rewritten = slurp(path_);
        // The rewritten text is read in again, so the values compared below come from the file and
        // not from the groups that were in memory before.
        ASSERT_EQ(read(rewritten, 0), 0) << rewritten;
        EXPECT_EQ(std::string(dw2_cfg_sys.first->startup_cmd_cfg), t) << rewritten;
        EXPECT_EQ(std::string(dw2_cfg_sys.first->dcs_cmd_cfg), t) << rewritten;
        EXPECT_EQ(dw2_cfg_sys.first->recover_time, 77);
    }
}

TEST_F(Dw2AlterTest, ChangeRewritesTheWholeFile)
{
    two_groups();
    char msg[DW2_MSG_MAX];
    // Group and key are both matched without regard to case: "G2" finds g2 and dw_error_time is
    // accepted. The message repeats the key as the caller wrote it.
    ASSERT_EQ(dw2_cfg_alter_cap(path_.c_str(), "G2", "dw_error_time", 20, msg, sizeof msg), 0);
    EXPECT_STREQ(msg, "Set zvwatcher parameter(dw_error_time) from 15 to 20 success.\n");
    std::string g2 = kG2;
    // The replaced piece is 26 characters long: the key padded to 22 columns, then "= 15".
    // Searching for it cannot hit INST_ERROR_TIME, whose name does not contain DW_ERROR_TIME.
    g2.replace(g2.find("DW_ERROR_TIME         = 15"), 26, "DW_ERROR_TIME         = 20");
    // The rewrite puts a comment line first and then the groups in their order. Comparing the
    // complete text shows that g1 is carried over unchanged although the request named g2.
    EXPECT_EQ(slurp(path_), "#Zvwatcher Configuration file\n" + std::string(kG1) + g2);
    // The file reads back to the same groups.
    ASSERT_EQ(dw2_cfg_sys_init(nullptr, path_.c_str(), 0), 0);
    EXPECT_EQ(dw2_cfg_find_by_name("g2")->dw_error_time, 20);
    EXPECT_EQ(dw2_cfg_find_by_name("g1")->dcs_port, 5000);
    EXPECT_STREQ(dw2_cfg_find_by_name("g1")->startup_cmd_cfg, "/bin/zvserver x");
}

TEST_F(Dw2AlterTest, RefusedRequests)
{
    two_groups();
    const std::string before = slurp(path_);
    // The numeric cases lie just outside their ranges, for example 86401 against a limit of 86400.
    // DW_MODE and DCS_PORT are valid in the file but cannot be changed at run time, so they give
    // -802, while an empty key or an unknown group gives -803. A null msg means that the exact
    // text is not compared.
    struct Case {
        const char* group;
        const char* key;
        int32_t value;
        int32_t rc;
        const char* msg;
    } cases[] = {
        {"g1", "DW_ERROR_TIME", 2, -803,
         "Invalid parameter name or parameter value, parameter name: DW_ERROR_TIME value:2.\n"},
        {"g1", "INST_RECOVER_TIME", 86401, -803, nullptr},
        {"g1", "INST_AUTO_RESTART", -1, -803, nullptr},
        {"g1", "DW_MODE", 1, -802,
         "Invalid parameter name or parameter value, parameter name: DW_MODE value:1.\n"},
        {"g1", "DCS_PORT", 5001, -802, nullptr},
        {"g1", "", 1, -803, nullptr},
        {"g9", "DW_ERROR_TIME", 20, -803, "Group(g9)'s configuration info not found!\n"},
    };
    for (const Case& c : cases) {
        // The buffer starts empty for each case, so the check that some message was written cannot
        // be met by the previous one.
        char msg[DW2_MSG_MAX] = "";
        EXPECT_EQ(dw2_cfg_alter_cap(path_.c_str(), c.group, c.key, c.value, msg, sizeof msg), c.rc) << c.key;
        if (c.msg != nullptr)
            EXPECT_STREQ(msg, c.msg);
        EXPECT_NE(msg[0], '\0') << c.key;
    }
    // Refusals must come before anything is stored or written: the file is compared after the
    // whole series, and the value in memory is still the default 15.
    EXPECT_EQ(slurp(path_), before);
    EXPECT_EQ(dw2_cfg_sys.first->dw_error_time, 15);
}

TEST_F(Dw2AlterTest, RequestCheckReadsValueTexts)
{
    // A text, when given, takes precedence over int_value: "3" with 99 yields 3. The integer
    // counts only if the text is null; an empty text is refused and does not fall back to 5. The
    // base follows the prefix, so 0x14 is 20 and 010 is 8.
    struct Case {
        const char* key;
        const char* text;
        int32_t int_value;
        int32_t rc;
        int32_t no;
        int32_t value;
    } cases[] = {
        {"RLOG_APPLY_THRESHOLD", "0x14", 0, 0, 123, 20},
        {"RLOG_APPLY_THRESHOLD", "010", 0, 0, 123, 8}, // a leading 0 is octal here
        {"RLOG_APPLY_THRESHOLD", nullptr, 600000, 0, 123, 600000},
        {"RLOG_APPLY_THRESHOLD", nullptr, 600001, -803, -1, 0},
        {"INST_ERROR_TIME", "3", 99, 0, 118, 3},
        {"INST_ERROR_TIME", "", 5, -803, -1, 0},
        {"INST_ERROR_TIME", "5x", 5, -803, -1, 0},
        {"INST_ERROR_TIME", "99999999999999999999", 5, -803, -1, 0},
        {"INST_SERVICE_IP_CHECK", "1", 0, 0, 120, 1},
        {"DW_TYPE", "1", 0, -802, -1, 0},
    };
    for (const Case& c : cases) {
        // Both outputs start at 7, a value no case expects, so the -1 and 0 after a refusal are
        // shown to be set by the call itself.
        int32_t no = 7, value = 7;
        EXPECT_EQ(dw2_cfg_check_alter_for_dwmon(c.key, c.text, c.int_value, &no, &value), c.rc) << c.key;
        EXPECT_EQ(no, c.no) << c.key;
        EXPECT_EQ(value, c.value) << c.key;
    }
    int32_t no = 0, value = 0;
    // A key of 128 characters is refused with -803, not with the -802 that DW_TYPE gets for being
    // unchangeable.
    EXPECT_EQ(dw2_cfg_check_alter_for_dwmon(std::string(128, 'K').c_str(), nullptr, 1, &no, &value), -803);
}

// Takes the place of the real positioned write and fails at once with an input/output error,
// without storing a byte. Its signature has to match the hook's.
long failing_pwrite(int, const void*, unsigned long, long long)
{
    errno = EIO;
    return -1;
}

TEST_F(Dw2AlterTest, FailedRewriteKeepsTheOldValueInMemoryAndOnDisk)
{
    two_groups();
    char msg[DW2_MSG_MAX];
    // A first successful change moves the value from the default 60 to 100. After the failure, 100
    // therefore proves that the old value was kept and not reset to the default.
    ASSERT_EQ(dw2_cfg_alter_cap(path_.c_str(), "g1", "INST_RECOVER_TIME", 100, msg, sizeof msg), 0);
    const std::string before = slurp(path_);
    rvi::os::set_pwrite_for_test(failing_pwrite);
    EXPECT_EQ(dw2_cfg_alter_cap(path_.c_str(), "g1", "INST_RECOVER_TIME", 200, msg, sizeof msg),
              INI_OTHER_ERR_FILE);
    // The hook goes away before the next attempt, so that failure can come from the absent
    // directory alone.
    rvi::os::set_pwrite_for_test(nullptr);
    EXPECT_EQ(std::string(msg), "Open zvwatcher ini file failed, path: " + path_ + ".\n");
    EXPECT_EQ(dw2_cfg_sys.first->recover_time, 100);
    EXPECT_EQ(slurp(path_), before);
    // A directory that does not exist cannot take the file either.
    const std::string nowhere = dir_ + "/none/zvwatcher.ini";
    EXPECT_EQ(dw2_cfg_alter_cap(nowhere.c_str(), "g1", "INST_RECOVER_TIME", 300, msg, sizeof msg),
              INI_OTHER_ERR_FILE);
    // Still 100 after requests for 200 and 300: the value in memory may change only if the file
    // was written, or memory and disk would disagree.
    EXPECT_EQ(dw2_cfg_sys.first->recover_time, 100);
}

TEST_F(Dw2AlterTest, KilledHalfwayLeavesTheOldFileAndAfterwardsTheNewOne)
{
    two_groups();
    char msg[DW2_MSG_MAX];
    ASSERT_EQ(dw2_cfg_alter_cap(path_.c_str(), "g1", "RLOG_SEND_THRESHOLD", 11, msg, sizeof msg), 0);
    const std::string before = slurp(path_);
    // The rewrite runs in a child process because it is to be killed in the middle. The parent
    // survives to look at the file left behind.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The limit is half the size of the current file, and the new text has the same length
        // because 22 replaces 11, so the child dies with the text partly written. The hook is set
        // after the fork and thus affects only the child.
        rvi_test::killing_pwrite::after_bytes(static_cast<long>(before.size() / 2));
        char m[DW2_MSG_MAX];
        dw2_cfg_alter_cap(path_.c_str(), "g1", "RLOG_SEND_THRESHOLD", 22, m, sizeof m);
        _exit(0);
    }
    int status = wait_child(pid, 60);
    ASSERT_NE(status, -1);
    // Had the rewrite finished, the child would have left through _exit(0). Insisting on death by
    // a signal proves that the interruption took place; without it the next comparison would mean
    // little.
    ASSERT_TRUE(WIFSIGNALED(status));
    // The old text is complete, so the partial text did not go into the file itself. The new
    // content takes the file's name only once it has been written.
    EXPECT_EQ(slurp(path_), before);

    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        char m[DW2_MSG_MAX];
        dw2_cfg_alter_cap(path_.c_str(), "g1", "RLOG_SEND_THRESHOLD", 33, m, sizeof m);
        // SIGKILL cannot be caught, so no exit handler or buffered stream can finish the work
        // afterwards. The file must be complete by the time the change call returns.
        kill(getpid(), SIGKILL); // dies right after the rename
        _exit(0);
    }
    status = wait_child(pid, 60);
    ASSERT_NE(status, -1);
    EXPECT_NE(slurp(path_).find("RLOG_SEND_THRESHOLD   = 33\n"), std::string::npos);
    // The child altered its own copy of memory and the parent still holds 11, so the parent has to
    // read the file before it can see 33.
    ASSERT_EQ(dw2_cfg_sys_init(nullptr, path_.c_str(), 0), 0);
    EXPECT_EQ(dw2_cfg_sys.first->rlog_send_threshold, 33);
}

TEST_F(Dw2AlterTest, MonitorLinesReadBackByTheMonitorFile)
{
    // i1 ships to i2 and i3 in real time; i4 and i5 send their logs here.
    std::string arch = "[L]\nARCH_TYPE = LOCAL\nARCH_DEST = " + dir_ +
                       "/i1/arch\n"
                       "[R]\nARCH_TYPE = REALTIME\nARCH_DEST = i2/i3\n"
                       "[M4]\nARCH_TYPE = REMOTE\nARCH_DEST = i4\nARCH_INCOMING_PATH = " +
                       dir_ +
                       "/i1/in4\n"
                       "[M5]\nARCH_TYPE = REMOTE\nARCH_DEST = i5\nARCH_INCOMING_PATH = " +
                       dir_ + "/i1/in5\n";
    // The instance's own DW_PORT is 52140 while its mail entry uses 52141. They must differ, and
    // the lines expected below show that the mail file's port is the one printed.
    std::string ini =
        instance("i1", "DW_PORT = 52140\nMAL_INI = 1\nARCH_INI = 1\n", mail_sites("52141", 5), arch);
    ASSERT_EQ(read("[g1]\nINST_INI = " + ini + "\nINST_OGUID = 7\nDW_TYPE = GLOBAL\n", 0), 0);
    dw2_group_cfg* g = dw2_cfg_sys.first;
    // The group was read without completion, so its instance name is still unset. The name is
    // needed to find the instance's own entry among the mail sites.
    strcpy(g->inst_name, "I1"); // as completing the group would set it
    std::string text;
    {
        // The capture lives only in this block, so the text is fetched and standard output is
        // given back before the comparisons start.
        StdoutCapture out;
        ASSERT_EQ(dw2_cfg_sys_show_mon_conf(&env_), 0) << stack();
        text = out.text();
    }
    // The first line holds the instance itself followed by i4 and i5, whose logs arrive here. The
    // second holds the real-time targets i2 and i3. Addresses within a line are joined by slashes,
    // and the ports are those of the mail sites.
    EXPECT_EQ(text, "[g1]\n"
                    "MON_INST_OGUID          = 7\n"
                    "MON_DW_IP               = 10.0.0.1:52141/10.0.0.4:52144/10.0.0.5:52145\n"
                    "MON_DW_IP               = 10.0.0.2:52142/10.0.0.3:52143\n"
                    "\n");
    dwmon_cfg mon{};
    std::string mon_path = dir_ + "/zvmonitor.ini";
    write(mon_path, text);
    // The printed text is stored as a monitor file and parsed by that file's own reader, so a
    // change of format on one side alone makes this test fail.
    ASSERT_EQ(dwmon_cfg_sys_init(nullptr, &mon, mon_path.c_str()), 0);
    ASSERT_NE(mon.grp_first, nullptr);
    EXPECT_EQ(mon.grp_first->inst_oguid, 7u);
    ASSERT_EQ(mon.grp_first->line_count, 2u);
    const dwmon_dw_line& first = mon.grp_first->lines[0];
    ASSERT_EQ(first.addr_count, 3u);
    EXPECT_STREQ(first.hosts[2], "10.0.0.5");
    EXPECT_EQ(first.ports[2], 52145);
    EXPECT_EQ(mon.grp_first->lines[1].ports[1], 52143);
    // The reference named first points into mon, so the groups are released only after its last
    // use.
    dwmon_cfg_sys_destroy(&mon);
}

TEST_F(Dw2AlterTest, MonitorLinesOfALocalGroupAndRefusals)
{
    std::string ini = instance("i1", "DW_PORT = 52140\n");
    // No DW_TYPE is given, so the group counts as LOCAL. Such a group prints a notice and its
    // OGUID but no MON_DW_IP line, and the call still succeeds.
    ASSERT_EQ(read("[g1]\nINST_INI = " + ini + "\nINST_OGUID = 3\n", 0), 0);
    {
        StdoutCapture out;
        ASSERT_EQ(dw2_cfg_group_show_mon_conf(&env_, dw2_cfg_sys.first), 0);
        EXPECT_EQ(out.text(),
                  "Group(g1) zvwatcher type is local, zvmonitor's configuration info may be not full\n"
                  "[g1]\nMON_INST_OGUID          = 3\n\n");
    }
    // GLOBAL without the mail and archive files.
    dw2_cfg_sys.first->dw_type = DW2_TYPE_GLOBAL;
    // The type was switched in memory, which leaves the instance's files as they were: its zv.ini
    // names neither a mail nor an archive file, and a GLOBAL group needs both.
    paramstest::ConsoleCapture console;
    EXPECT_EQ(dw2_cfg_group_show_mon_conf(&env_, dw2_cfg_sys.first), INI_OTHER_ERR_FILE);
    EXPECT_NE(console.text().find("zv.ini has not configured arch_ini or mal_ini!\n"), std::string::npos);
    // Now zv.ini itself cannot be read. The error code is the same as before, so the message is
    // what tells the two failures apart.
    strcpy(dw2_cfg_sys.first->inst_ini, (dir_ + "/none/zv.ini").c_str());
    EXPECT_EQ(dw2_cfg_group_show_mon_conf(&env_, dw2_cfg_sys.first), INI_OTHER_ERR_FILE);
    EXPECT_NE(console.text().find("Read zv.ini("), std::string::npos);
}

} // namespace

} // namespace rvi_t_dw2_alter_test
