// The watcher file: keys and their refusals, start-command completion, the whole-file
// checks, and each group completed from its instance's zv.ini, mail and archive files in
// a scratch directory.
#include "compconf/dw2_cfg.h"

#include "dw2_cfg_test_host.h"
#include "params/ini_other.h"

#include <gtest/gtest.h>

#include <string.h>

#include <filesystem>
#include <functional>
#include <string>

namespace rvi_t_dw2_cfg_test { // own names: the test programs are unity builds

namespace {

using dw2test::mail_sites;

// Fixture whose helpers write an instance's files and return the matching group text. The files
// must therefore be created, by calling the helper, before the text is read.
class Dw2CfgTest : public dw2test::Dw2Test {
  protected:
    // A LOCAL group of instance i1 (DW_PORT 52140, no mail or archive file).
    std::string local_group(const std::string& name = "g1", const std::string& extra = "")
    {
        // The instance is i1 whatever the group's name, so two groups built by this helper share
        // both the instance and OGUID 1. The test for duplicate OGUIDs relies on that.
        std::string ini = instance("i1", "DW_PORT = 52140\nPORT_NUM = 5236\n");
        return "[" + name + "]\nINST_INI = " + ini + "\nINST_OGUID = 1\nDW_TYPE = LOCAL\n" + extra;
    }
    // The local archive directory that every archive file here needs beside its others.
    std::string local_arch(const std::string& inst = "i1")
    {
        return "[L]\nARCH_TYPE = LOCAL\nARCH_DEST = " + dir_ + "/" + inst + "/arch\n";
    }
    // A GLOBAL group of instance i1 whose archive file holds arch.
    std::string global_group(const std::string& arch, const std::string& extra = "",
                             const std::string& inst = "i1", const std::string& mail = mail_sites())
    {
        // The two settings of 1 make the instance use its mail and archive files. Without them a
        // GLOBAL group is refused for lack of arch_ini or mal_ini.
        std::string ini =
            instance(inst, "DW_PORT = 52140\nPORT_NUM = 5236\nMAL_INI = 1\nARCH_INI = 1\n", mail, arch);
        // The extra lines come last so that they can override the ones before them: a DW_TYPE =
        // TIMELY passed in replaces the GLOBAL written here.
        return "[g1]\nINST_INI = " + ini + "\nINST_OGUID = 7\nDW_TYPE = GLOBAL\n" + extra;
    }
};

TEST_F(Dw2CfgTest, LocalGroupIsCompletedFromItsInstance)
{
    // The three extra lines each need some treatment: a mode in lower case, a recovery time below
    // the minimum, which is raised from 1 to 3 and not refused, and a port with a leading zero,
    // which must not be taken as octal.
    ASSERT_EQ(read(local_group("g1", "DW_MODE = auto\nINST_RECOVER_TIME = 1\nDCS_PORT = 01024\n")), 0)
        << stack();
    ASSERT_EQ(dw2_cfg_sys.count, 1u);
    const dw2_group_cfg* g = dw2_cfg_sys.first;
    EXPECT_STREQ(g->inst_name, "I1"); // as the parameter file reader keeps it
    EXPECT_EQ(g->inst_dw_port, 52140u);
    EXPECT_EQ(g->inst_port, 5236u);
    EXPECT_EQ(g->dw_mode, DW2_MODE_AUTO);
    EXPECT_EQ(g->recover_time, 3); // raised to the least
    EXPECT_EQ(g->dcs_port, 1024);  // leading zero skipped, read as decimal
    EXPECT_EQ(g->inst_error_time, 15);
    EXPECT_EQ(g->dw_error_time, 15);
    EXPECT_EQ(g->reconnect, 1);
    // A LOCAL group has no partners, so no outgoing connection is planned for it.
    EXPECT_EQ(g->remote_count, 0);
    EXPECT_TRUE(dw2_type_is_local(g->dw_type));
    EXPECT_EQ(std::string(g->sys_path), dir_ + "/i1");
    EXPECT_STREQ(g->sys_path, g->sys_path2);
    EXPECT_EQ(std::string(dw2_cfg_sys.path), dir_ + "/zvwatcher.ini");
}

TEST_F(Dw2CfgTest, GlobalGroupFollowsRealtimeBeforeTimely)
{
    // TIMELY reads as GLOBAL; the archive file then decides.
    ASSERT_EQ(read(global_group(local_arch() + "[R]\nARCH_TYPE = REALTIME\nARCH_DEST = i2\n",
                                "DW_TYPE = TIMELY\n")),
              0)
        << stack();
    const dw2_group_cfg* g = dw2_cfg_sys.first;
    // Two types are kept: the one from the watcher file, where TIMELY has become GLOBAL, and the
    // working one, which also carries the archive type found in the instance's files.
    EXPECT_EQ(g->dw_type_cfg, DW2_TYPE_GLOBAL);
    EXPECT_TRUE(dw2_type_is_realtime(g->dw_type));
    EXPECT_EQ(g->dw_port, 52141u);
    EXPECT_STREQ(g->mal_host, "10.0.0.1");
    // The number of destinations is asserted before the first is indexed, so a missing one ends
    // the test instead of reading an unset entry.
    ASSERT_EQ(g->dest_count, 1);
    EXPECT_EQ(g->dests[0].inst_count, 1);
    EXPECT_STREQ(g->dests[0].inst_names[0], "I2"); // as the archive reader keeps it
    EXPECT_STREQ(g->dests[0].hosts[0], "10.0.0.2");
    EXPECT_EQ(g->dests[0].ports[0], 52142);
    // i1 has the lower mail number: it connects to i2.
    ASSERT_EQ(g->remote_count, 1);
    EXPECT_STREQ(g->remote_hosts[0], "10.0.0.2");
    EXPECT_EQ(g->remote_ports[0], 52142);

    // The watcher file says TIMELY in both reads and only the archive file differs. The result
    // changes from real-time to timely, which shows that the archive file decides.
    ASSERT_EQ(
        read(global_group(local_arch() + "[T]\nARCH_TYPE = TIMELY\nARCH_DEST = i3\n", "DW_TYPE = TIMELY\n")),
        0)
        << stack();
    // The second read replaces the groups, so the pointer must be fetched again before it is used.
    g = dw2_cfg_sys.first;
    EXPECT_TRUE(dw2_type_is_timely(g->dw_type));
    EXPECT_FALSE(dw2_type_is_realtime(g->dw_type));
    EXPECT_STREQ(g->dests[0].inst_names[0], "I3");
}

TEST_F(Dw2CfgTest, HigherMailNumberDoesNotConnect)
{
    // Of two partners only the one with the lower mail number opens the connection. Here i3 ships
    // to i2, and 3 is above 2, so the destination is recorded but no remote address is added.
    ASSERT_EQ(read(global_group(local_arch("i3") + "[R]\nARCH_TYPE = REALTIME\nARCH_DEST = i2\n", "", "i3")),
              0)
        << stack();
    const dw2_group_cfg* g = dw2_cfg_sys.first;
    EXPECT_EQ(g->dest_count, 1);
    EXPECT_EQ(g->remote_count, 0);
    EXPECT_EQ(g->dw_port, 52143u);
}

// A GLOBAL group's instance reads its mail file; the LOCAL group after it, whose instance
// reads none, must not see the mail sites left behind.
TEST_F(Dw2CfgTest, GroupsAreCompletedOneAfterAnother)
{
    // The order matters: the GLOBAL group has to be completed first, so that its mail sites are
    // still around when the LOCAL group's turn comes.
    std::string global = global_group(local_arch() + "[R]\nARCH_TYPE = REALTIME\nARCH_DEST = i2\n");
    std::string local = "[g2]\nINST_INI = " + instance("i9", "DW_PORT = 52199\n") + "\nINST_OGUID = 9\n";
    ASSERT_EQ(read(global + local), 0) << stack();
    ASSERT_EQ(dw2_cfg_sys.count, 2u);
    const dw2_group_cfg* g2 = dw2_cfg_find_by_name("G2");
    ASSERT_NE(g2, nullptr);
    EXPECT_STREQ(g2->inst_name, "I9");
    // A port of 0 and an empty host are what a group without a mail file should have. Values from
    // the mail sites would mean that the first group's data had leaked in.
    EXPECT_EQ(g2->dw_port, 0u);
    EXPECT_STREQ(g2->mal_host, "");
    EXPECT_EQ(dw2_cfg_sys.first->remote_count, 1);
}

TEST_F(Dw2CfgTest, InstanceConfigurationRefusals)
{
    // Each case writes its instance's files when it runs: they share the directory i1.
    const std::string realtime = local_arch() + "[R]\nARCH_TYPE = REALTIME\nARCH_DEST = i2\n";
    // The text is a function and not a string because building it also writes the files. Evaluated
    // up front, the later cases would overwrite the files of the earlier ones.
    struct Case {
        std::function<std::string()> text;
        int32_t rc;
        const char* message;
    } cases[] = {
        {[] { return std::string("[g1]\nINST_OGUID = 1\n"); }, -104,
         "INST_INI has not configured in zvwatcher.ini!\n"},
        {[&] { return "[g1]\nINST_OGUID = 1\nINST_INI = " + dir_ + "/none/zv.ini\n"; }, -104, "Read zv.ini("},
        {[&] { return global_group(realtime, "", "i1", mail_sites("")); }, -803,
         "in zvmal.ini not configured MAL_DW_PORT\n"},
        {[&] { return global_group(local_arch(), ""); }, -803,
         "has not configured REALTIME or TIMELY archive"},
        {[&] {
             return "[g1]\nINST_OGUID = 1\nDW_TYPE = GLOBAL\nINST_INI = " +
                    instance("i1", "DW_PORT = 52140\n") + "\n";
         },
         -104, "zv.ini has not configured arch_ini or mal_ini!\n"},
        {[&] { return "[g1]\nINST_OGUID = 1\nINST_INI = " + instance("i1", "PORT_NUM = 5236\n") + "\n"; },
         -803, "Instance(I1) DW_PORT in zv.ini has not configured\n"},
        {[&] {
             return "[g1]\nINST_OGUID = 1\nINST_INI = " +
                    instance("i1", "DW_PORT = 52140\nMAL_INI = 1\nARCH_INI = 1\n", mail_sites(), realtime) +
                    "\n";
         },
         -803, "cannot configured REALTIME or TIMELY archive in zvarch.ini"},
        {[&] {
             return "[g1]\nINST_OGUID = 1\nINST_INI = " +
                    instance("i1", "DW_PORT = 52141\nMAL_INI = 1\n", mail_sites()) + "\n";
         },
         -803, "Instance(I1) DW_PORT(52141) in zv.ini is same with MAL_DW_PORT in zvmal.ini\n"},
    };
    for (const Case& c : cases) {
        std::error_code ec;
        // Files of the previous case would otherwise remain, such as an archive file that the next
        // case must not find. The form with an error code does not throw if the directory cannot
        // be removed.
        std::filesystem::remove_all(dir_ + "/i1", ec);
        // Called after the directory is removed and before the read, since this is the moment at
        // which the case's files are created.
        std::string text = c.text();
        paramstest::ConsoleCapture console;
        EXPECT_EQ(read(text), c.rc) << text;
        EXPECT_NE(console.text().find(c.message), std::string::npos) << text << console.text();
        // Several cases fail only while a group is being completed, when it already exists. The
        // list must be empty even then.
        EXPECT_EQ(dw2_cfg_sys.first, nullptr); // a failed read keeps no group
        EXPECT_EQ(dw2_cfg_sys.count, 0u);
    }
}

TEST_F(Dw2CfgTest, OguidIsCheckedOnlyWithCheck)
{
    // The path does not exist, yet the result is -803 for the missing OGUID and not the -104 of an
    // unreadable zv.ini. The OGUID is therefore checked before the instance's files are opened.
    const std::string text = "[g1]\nINST_INI = /nowhere/zv.ini\n";
    {
        paramstest::ConsoleCapture console;
        EXPECT_EQ(read(text), -803);
        EXPECT_NE(console.text().find("INST_OGUID not configured in zvwatcher.ini file.\n"),
                  std::string::npos);
    }
    ASSERT_EQ(read(text, 0), 0);
    // Without the check a missing OGUID is kept as -1, a value outside the accepted range of 0 to
    // 2147483647, so it cannot be mistaken for a configured one.
    EXPECT_EQ(dw2_cfg_sys.first->inst_oguid, -1);
    EXPECT_EQ(read(local_group("g1") + local_group("g2")), -803); // the same OGUID twice
}

TEST_F(Dw2CfgTest, KeysAndTheirRefusals)
{
    // Limits are tried one step outside, such as 1025 restarts or 2147483648, which is 2^31.
    // DCS_PORT is read as decimal, so 0x400 ends at the x and gives 0. Keys that belong to other
    // files are refused with -802 like unknown ones.
    struct Case {
        const char* line;
        int32_t rc;
        const char* message;
    } cases[] = {
        {"DW_ERROR_TIME = 2", -803, "DW_ERROR_TIME invalid!\n"}, // below 3 although the table admits 0
        {"DW_ERROR_TIME = 32768", -803, "DW_ERROR_TIME invalid!\n"},
        {"INST_ERROR_TIME = 2", -803, "INST_ERROR_TIME invalid!\n"},
        {"DCS_PORT = 0x400", -803, "DCS_PORT invalid!\n"}, // reads as 0
        {"DCS_PORT = 65535", -803, "DCS_PORT invalid!\n"},
        {"INST_RECOVER_TIME = 86401", -803, "INST_RECOVER_TIME invalid, must between 3 and 86400(s)!\n"},
        {"INST_OGUID = 2147483648", -803, "oguid must between 0 and 2147483647!\n"},
        {"DW_TYPE = REMOTE", -802, "ERROR: DW_TYPE is invalid, must be LOCAL or GLOBAL!\n"},
        {"DW_MODE = SOMETIMES", -803, "ERROR: DW_MODE is invalid, must be AUTO or MANUAL!\n"},
        {"INST_AUTO_RESTART = 2", -802, "INST_AUTO_RESTART is invalid, must be 0 or 1!\n"},
        {"INST_SERVICE_IP_CHECK = 2", -803, "ERROR: INST_SERVICE_IP_CHECK is invalid, must be 0 or 1!\n"},
        {"RLOG_SEND_THRESHOLD = 86401", -803, "RLOG_SEND_THRESHOLD invalid, must between 0 and 86400!\n"},
        {"RLOG_APPLY_THRESHOLD = 600001", -803, "RLOG_APPLY_THRESHOLD invalid, must between 0 and 600000!\n"},
        {"DW_RECONNECT = 3", -803, "DW_RECONNECT invalid, must be 0 or 1 or 2!\n"},
        {"DW_FAILOVER_FORCE = 2", -803, "DW_FAILOVER_FORCE invalid, must be 0 or 1!\n"},
        {"DW_SUSPEND_CHECK = 2", -803, "DW_SUSPEND_CHECK invalid, must be 0 or 1!\n"},
        {"INST_RESTART_CNT = 1025", -803, "INST_RESTART_CNT value invalid!\n"},
        {"INST_HOST_CHECK = 77", 0, nullptr}, // accepted and ignored
        {"INST_HOST_CHECK = x", -803, nullptr},
        {"DW_UDP_PORT = 5000", -802, nullptr},
        {"INST_NAME = i1", -802, nullptr},
        {"ZVDCR_SEQNO = 1", -802, nullptr},
        {"MON_DW_IP = h:1", -802, nullptr},
        {"NO_SUCH_KEY = 1", -802, nullptr},
    };
    for (const Case& c : cases) {
        paramstest::ConsoleCapture console;
        // The check is off, so the result depends on the line under test and not on the missing
        // INST_INI.
        EXPECT_EQ(read(std::string("[g1]\nINST_OGUID = 1\n") + c.line + "\n", 0), c.rc) << c.line;
        if (c.message != nullptr)
            EXPECT_NE(console.text().find(c.message), std::string::npos) << c.line << console.text();
    }
    paramstest::ConsoleCapture console;
    // A key ahead of the first group is an error here, because there is no group to hold it; the
    // file system's client file accepts such lines.
    EXPECT_EQ(read("INST_OGUID = 1\n[g1]\n", 0), -803);
    EXPECT_NE(console.text().find("Invalid [group_name] or the file contains unrecognized characters!\n"),
              std::string::npos);
    // The slash and 128 letters make 129 characters, one more than a value may have.
    EXPECT_EQ(read("[g1]\nVAV_INI = /" + std::string(128, 'v') + "\n", 0), -803); // value over 128
}

TEST_F(Dw2CfgTest, GroupNamesAndCounts)
{
    // "State" is refused while "statement" passes, so whole names are compared and not their
    // beginnings. Names may have 16 characters: the one ending in p fits and the one ending in q
    // does not. Two groups may not name different VAV_INI files, but one may leave it out, and a
    // file without groups is refused.
    struct Case {
        std::string text;
        int32_t rc;
    } cases[] = {
        {"[State]\n", -803},
        {"[auto restart off ]\n", -803}, // trailing blank
        {"[statement]\n", 0},
        {"[g1]\n[G1]\n", -801},
        {"[abcdefghijklmnopq]\n", -803},
        {"[abcdefghijklmnop]\n", 0},
        {"[g1]\nVAV_INI = /a\n[g2]\nVAV_INI = /b\n", -803},
        {"[g1]\nVAV_INI = /a\n[g2]\n", 0},
        {"# nothing\n", -803},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read(c.text, 0), c.rc) << c.text;
    // Eight groups are the most a file may have; the ninth is refused with a code of its own.
    std::string eight;
    for (int i = 0; i < 8; i++)
        eight += "[g" + std::to_string(i) + "]\n";
    EXPECT_EQ(read(eight, 0), 0);
    EXPECT_EQ(dw2_cfg_sys.count, 8u);
    EXPECT_EQ(read(eight + "[g8]\n", 0), DW2_ERR_TOO_MANY_GROUPS);
    // The eight groups before the ninth were valid, and an earlier read had succeeded with the
    // same names. Not finding G3 shows that neither set remains.
    EXPECT_EQ(dw2_cfg_find_by_name("G3"), nullptr); // the failed read kept nothing
}

TEST_F(Dw2CfgTest, StartCommands)
{
    // The file name of the program decides. If it is zvserver in any case, the path of zv.ini is
    // appended and the kind becomes 1. A longer name such as zvserver_x, or zvserver as a mere
    // argument of service, leaves the command as it is.
    struct Case {
        const char* cmd;
        int32_t auto_restart;
        const char* used;
        int16_t kind;
    } cases[] = {
        {"/opt/bin/zvserver path", 0, "/opt/bin/zvserver path /i/zv.ini", 1},
        {"/opt/bin/ZvServer", 0, "/opt/bin/ZvServer /i/zv.ini", 1},
        {"/opt/bin/zvserver_x path", 0, "/opt/bin/zvserver_x path", 0},
        {"service zvserver start", 0, "service zvserver start", 0},
        {"/opt/bin/zvservice start", 0, "/opt/bin/zvservice start", 0},
        {"", 1, "", 0},
    };
    for (const Case& c : cases) {
        // A zeroed group for each case keeps the start kind and command of the previous one from
        // showing through.
        dw2_group_cfg g{};
        strcpy(g.name, "g");
        strcpy(g.inst_ini, "/i/zv.ini");
        strcpy(g.startup_cmd, c.cmd);
        g.auto_restart = c.auto_restart;
        paramstest::ConsoleCapture console;
        // Automatic restart without a start command is reported on the console, but it is not an
        // error, so the result is 0 in each case.
        EXPECT_EQ(dw2_cfg_cmd_str_validate(&g), 0);
        EXPECT_STREQ(g.startup_cmd, c.used) << c.cmd;
        EXPECT_EQ(g.start_kind, c.kind) << c.cmd;
        if (c.auto_restart == 1)
            EXPECT_NE(console.text().find(
                          "Group(g) INST_AUTO_RESTART value is 1, but INST_STARTUP_CMD not configured"),
                      std::string::npos);
    }
    // The DCS command follows the same pattern with its own program and file: zvdcs gets the path
    // of zvdcs.ini appended and its kind set to 1.
    dw2_group_cfg g{};
    strcpy(g.dcs_ini, "/d/zvdcs.ini");
    strcpy(g.dcs_cmd, "/bin/zvdcs");
    dw2_cfg_dcs_cmd_str_validate(&g);
    EXPECT_STREQ(g.dcs_cmd, "/bin/zvdcs /d/zvdcs.ini");
    EXPECT_EQ(g.dcs_start_kind, 1);

    // Through the file: the configured text stays as written, the used one is completed.
    ASSERT_EQ(read(local_group("g1", "INST_STARTUP_CMD = /opt/zvserver x\n")), 0) << stack();
    // Both texts are kept because the file is rewritten from the configured one. Writing the
    // completed command back would put the appended path into the file.
    EXPECT_STREQ(dw2_cfg_sys.first->startup_cmd_cfg, "/opt/zvserver x");
    EXPECT_EQ(std::string(dw2_cfg_sys.first->startup_cmd), "/opt/zvserver x " + dir_ + "/i1/zv.ini");
}

TEST_F(Dw2CfgTest, TypeWordAndNames)
{
    // The word is built in parts: the low byte is the group type, the next four bits the archive
    // type, and the MPP mark sits above them. Type 1 with archive type 2 gives 1 + 2 * 256 =
    // 0x201, and the mark adds 0x1000.
    EXPECT_EQ(dw2_cfg_set_arch_type(1, 2), 0x201);
    EXPECT_EQ(dw2_type_set_mpp(0x201, 1), 0x1201);
    EXPECT_EQ(dw2_type_set_mpp(0x201, 0), 0x201);
    EXPECT_TRUE(dw2_type_is_mpp(0x1201));
    // The mark counts only together with the real-time archive type, so 0x1501 with its timely
    // type does not qualify. In 0x3201 the upper part is 3 and not 1, so the part is compared as a
    // number and not tested for a single bit.
    EXPECT_FALSE(dw2_type_is_mpp(0x1501));
    EXPECT_FALSE(dw2_type_is_mpp(0x3201));
    // The archive type is read without the upper part, so a marked group is still real-time. The
    // low byte matters as well: 0x500 has the timely type but a LOCAL group, and is refused.
    EXPECT_TRUE(dw2_type_is_realtime(0x1201));
    EXPECT_TRUE(dw2_type_is_timely(0x501));
    EXPECT_FALSE(dw2_type_is_timely(0x500)); // LOCAL low byte
    // Only the low byte 0xFF makes the type unknown; the archive type above it plays no part.
    EXPECT_TRUE(dw2_type_is_unknown(0x2FF));
    EXPECT_STREQ(dw2_cfg_get_type_name(0x501), "GLOBAL");
    EXPECT_STREQ(dw2_cfg_get_type_name(0), "LOCAL");
    EXPECT_STREQ(dw2_cfg_get_type_name(7), "UNKNOWN");
    EXPECT_STREQ(dw2_cfg_get_arch_type_name(5), "TIMELY");
    EXPECT_STREQ(dw2_cfg_get_arch_type_name(3), "UNKNOWN");
    EXPECT_STREQ(dw2_cfg_get_mode_name(1), "AUTO");
    EXPECT_STREQ(dw2_cfg_get_mode_name(2), "UNKNOWN");
    // Names are matched without regard to case, and the word march also stands for GLOBAL. An
    // empty or unfamiliar name yields the unknown value, which leaves the refusal to the caller.
    EXPECT_EQ(dw2_cfg_get_type_by_name("march"), DW2_TYPE_GLOBAL);
    EXPECT_EQ(dw2_cfg_get_type_by_name("Local"), DW2_TYPE_LOCAL);
    EXPECT_EQ(dw2_cfg_get_type_by_name(""), DW2_TYPE_UNKNOWN);
    EXPECT_EQ(dw2_cfg_get_dw_mode_by_name("manual"), DW2_MODE_MANUAL);
    EXPECT_EQ(dw2_cfg_get_dw_mode_by_name("x"), DW2_MODE_UNKNOWN);
}

} // namespace

} // namespace rvi_t_dw2_cfg_test
