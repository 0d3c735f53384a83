// The watch-monitor file: groups and instances decided by their first key, the monitor
// instance added when there is none, the watcher-line rules and the checks after the read.
#include "compconf/dwmon_cfg.h"

#include "cfg_file_host.h"
#include "params/ini_other.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
// Clang reports its sanitizers through __has_feature. The test is nested because a compiler
// without that operator could not parse the call if it stood on the same #if line as the defined()
// check.
#define DWMON_TEST_LSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with this macro instead. A compiler that satisfies both tests
// defines DWMON_TEST_LSAN twice with the same value, which the preprocessor allows.
#define DWMON_TEST_LSAN 1
#endif
#ifdef DWMON_TEST_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace rvi_t_dwmon_cfg_test { // own names: the test programs are unity builds

namespace {

// Holds the one record under test. GoogleTest builds a new fixture for each test, so rec_ starts
// zeroed every time, and dwmon_cfg_sys_destroy has to accept that zeroed state as well as a record
// whose read failed.
class DwmonCfgTest : public cfgtest::CfgFileTest {
  protected:
    void TearDown() override
    {
        dwmon_cfg_sys_destroy(&rec_);
        CfgFileTest::TearDown();
    }
    // Destroys what an earlier read left, writes the text as zvmonitor.ini and reads it into rec_,
    // giving back the return code. Tests can therefore call it many times in a row. A test about
    // repeated init must call dwmon_cfg_sys_init directly, since the destroy here would hide the
    // effect.
    int32_t read(const std::string& text)
    {
        dwmon_cfg_sys_destroy(&rec_);
        return dwmon_cfg_sys_init(nullptr, &rec_, write("zvmonitor.ini", text).c_str());
    }
    dwmon_cfg rec_{};
};

// The text ends inside [grp1], so whatever is appended without a new section header becomes a key
// of that group. Monitor-wide keys have to be put in front of it, instance sections behind it.
const char kOneGroup[] = "[grp1]\nMON_INST_OGUID = 45331\nMON_DW_IP = 10.0.0.1:52141/10.0.0.2:52141\n";

// The ids 1 to 3 and the hosts differ while the port is shared, so neither the same-id nor the
// same-host-and-port check refuses these sections. Callers cut the text at "[m3]" to get two
// instances.
std::string three_instances()
{
    return "[m1]\nMON_INST_ID = 1\nMON_HOST = h1\nMON_PORT = 5236\n"
           "[m2]\nMON_INST_ID = 2\nMON_HOST = h2\nMON_PORT = 5236\n"
           "[m3]\nMON_INST_ID = 3\nMON_HOST = h3\nMON_PORT = 5236\n";
}

TEST_F(DwmonCfgTest, OneGroupWithoutInstanceGetsMon0)
{
    // Both intervals lie inside their accepted ranges (5~600 and 10~3600000), so the read
    // succeeds. They are still replaced by 100 and 300 below, because no instance section is given
    // and MON0 is added.
    ASSERT_EQ(read(std::string("MON_BRO_INTERVAL = 7\nMON_VOTE_INTERVAL = 50\n") + kOneGroup), 0);
    ASSERT_EQ(rec_.grp_count, 1u);
    const dwmon_grp_cfg* g = rec_.grp_first;
    EXPECT_STREQ(g->name, "grp1");
    EXPECT_EQ(g->inst_oguid, 45331u);
    ASSERT_EQ(g->line_count, 1u);
    EXPECT_EQ(g->lines[0].addr_count, 2u);
    EXPECT_STREQ(g->lines[0].hosts[1], "10.0.0.2");
    EXPECT_EQ(g->lines[0].ports[1], 52141);
    // A line without the "(n," prefix gets priority 8.
    EXPECT_EQ(g->lines[0].priority, 8u);
    ASSERT_NE(rec_.inst_first, nullptr);
    EXPECT_STREQ(rec_.inst_first->name, "MON0");
    EXPECT_EQ(rec_.inst_first->vote_priority, 1u);
    EXPECT_EQ(rec_.bro_interval, 100); // whatever the file said
    EXPECT_EQ(rec_.vote_interval, 300u);
    EXPECT_EQ(rec_.log_interval, 1u);
    EXPECT_EQ(rec_.log_file_size, 64u);
}

TEST_F(DwmonCfgTest, InstanceNumberRules)
{
    paramstest::ConsoleCapture console;
    // The value 2 lies within the accepted 1~5, so this reaches the separate rule that the number
    // is odd.
    EXPECT_EQ(read(std::string("MON_INST_NUM = 2\n") + kOneGroup), INI_OTHER_ERR_VALUE);
    EXPECT_NE(console.text().find("MON_INST_NUM must be odd!\n"), std::string::npos);

    // Three instances need every one of the settings below; each is dropped in turn.
    const std::string full = "MON_INST_NUM = 3\nMON_ID = 2\nMON_DW_CONFIRM = 1\nMON_VOTE_INTERVAL = 3600000\n"
                             "MON_BRO_INTERVAL = 600\nMON_NAME = mon\n";
    // MON_ID = 2 has to name one of the instance sections, here [m2]. This full text must be
    // accepted first, otherwise the refusals below would not show which missing line caused them.
    ASSERT_EQ(read(full + kOneGroup + three_instances()), 0);
    // The value needs more than 16 bits: cut to 16 it would read 61056.
    EXPECT_EQ(rec_.vote_interval, 3600000u); // kept whole
    // The broadcast interval keeps its 600 because it is not above the vote interval;
    // BroadcastIntervalLoweredToVote covers the other case.
    EXPECT_EQ(rec_.bro_interval, 600);
    EXPECT_EQ(rec_.inst_count, 3u);
    // Each drop string must match a line of full exactly, newline included, because erase throws
    // when find gives npos. Without its line MON_ID counts as 0, which no instance has, hence the
    // "(0)" in the last message.
    struct Case {
        const char* drop;
        const char* message;
    } cases[] = {
        {"MON_DW_CONFIRM = 1\n", "Current monitor must be in CONFIRM mode"},
        {"MON_VOTE_INTERVAL = 3600000\n", "MON_VOTE_INTERVAL must configurated"},
        {"MON_BRO_INTERVAL = 600\n", "MON_BRO_INTERVAL must configurated"},
        {"MON_NAME = mon\n", "MON_NAME must configurated"},
        {"MON_ID = 2\n", "Invalid MON_ID(0). No such inst!.\n"},
    };
    for (const Case& c : cases) {
        std::string text = full;
        text.erase(text.find(c.drop), strlen(c.drop));
        // A new capture per case keeps a message printed for an earlier case from satisfying this
        // one.
        paramstest::ConsoleCapture cap;
        EXPECT_EQ(read(text + kOneGroup + three_instances()), INI_OTHER_ERR_VALUE) << c.drop;
        EXPECT_NE(cap.text().find(c.message), std::string::npos) << c.drop;
        EXPECT_EQ(rec_.grp_first, nullptr); // a failed read keeps nothing
        EXPECT_EQ(rec_.inst_first, nullptr);
    }
    // Two instances for three.
    std::string two = three_instances();
    // Cutting from "[m3]" to the end leaves m1 and m2, so MON_ID = 2 still finds its instance and
    // only the count falls short of 3.
    two.erase(two.find("[m3]"));
    EXPECT_EQ(read(full + kOneGroup + two), INI_OTHER_ERR_VALUE);
    // More instances than the number.
    EXPECT_EQ(read("MON_INST_NUM = 1\nMON_ID = 1\n" + std::string(kOneGroup) + three_instances()),
              INI_OTHER_ERR_VALUE);
}

TEST_F(DwmonCfgTest, InstanceChecks)
{
    // Each text follows a valid group, with MON_ID and MON_INST_NUM both 1. A section's first key
    // decides its kind: [GRP1] starts with MON_HOST, so it is an instance and clashes with group
    // grp1 despite the letter case (-801), while in the last row MON_HOST comes first and the
    // later MON_DW_IP does no harm. The first row is used again after the loop and must stay
    // first.
    struct Case {
        const char* insts;
        int32_t rc;
    } cases[] = {
        {"[m1]\nMON_INST_ID = 1\nMON_HOST = h1\nMON_PORT = 05236\n", 0},
        {"[m1]\nMON_INST_ID = 1\nMON_PORT = 5236\n", -803},                      // no host
        {"[m1]\nMON_INST_ID = 1\nMON_HOST = h1\n", -803},                        // no port
        {"[m1]\nMON_INST_ID = 1\nMON_HOST = h1\nMON_PORT = 1023\n", -803},       // port below range
        {"[m1]\nMON_INST_ID = 10\n", -803},                                      // id range
        {"[m1]\nMON_HOST = h1\nMON_PORT = 5236\nMON_VOTE_PRIORITY = 0\n", -803}, // priority range
        {"[m1]\nMON_INST_ID = 1\nMON_HOST = h1\nMON_PORT = 5236\n"
         "[m2]\nMON_INST_ID = 1\nMON_HOST = h2\nMON_PORT = 5236\n",
         -803}, // same id
        {"[m1]\nMON_INST_ID = 1\nMON_HOST = Host\nMON_PORT = 5236\n"
         "[m2]\nMON_INST_ID = 2\nMON_HOST = hOST\nMON_PORT = 5236\n",
         -803}, // same host and port
        {"[m1]\nMON_INST_ID = 1\nMON_HOST = h1\nMON_PORT = 5236\n[GRP1]\nMON_HOST = h2\n",
         -801},                                                                          // shared names
        {"[m1]\nMON_HOST = h1\nMON_DW_IP = x:1\nMON_PORT = 5236\nMON_INST_ID = 1\n", 0}, // group key ignored
    };
    for (const Case& c : cases) {
        std::string text = std::string("MON_ID = 1\nMON_INST_NUM = 1\n") + kOneGroup + c.insts;
        EXPECT_EQ(read(text), c.rc) << c.insts;
    }
    ASSERT_EQ(read(std::string("MON_ID = 1\nMON_INST_NUM = 1\n") + kOneGroup + cases[0].insts), 0);
    // Read as octal, 05236 would give 2718.
    EXPECT_EQ(rec_.inst_first->port, 5236); // leading zero skipped, read as decimal
    EXPECT_STREQ(rec_.inst_first->host, "h1");
    // Starts at -1, which is neither answer, so the 0 and the 1 expected below must have been
    // written by the call.
    int32_t is_group = -1;
    // The lookup hands back the entry in the record's own list, not a copy, so the pointer is good
    // only until the record is destroyed or read again.
    EXPECT_EQ(dwmon_cfg_find_by_name_kind(&rec_, "M1", &is_group), rec_.inst_first);
    EXPECT_EQ(is_group, 0);
    EXPECT_EQ(dwmon_cfg_find_by_name_kind(&rec_, "GRP1", &is_group), rec_.grp_first);
    EXPECT_EQ(is_group, 1);
    EXPECT_EQ(dwmon_cfg_find_by_name(&rec_, "none"), nullptr);
    EXPECT_EQ(dwmon_cfg_find_by_name(&rec_, "grp1"), rec_.grp_first) << "letter case ignored";
}

TEST_F(DwmonCfgTest, WatcherLines)
{
    // The three lines cover a priority prefix with two addresses, a bracketed address with blanks
    // around it, and a bare IPv6 address. In the last one the final colon parts host and port:
    // "::1:5236" gives host "::1" and port 5236. Brackets stay part of the stored host.
    ASSERT_EQ(read("[g]\nMON_DW_IP = (2,host1:5236/host2:5236)\nMON_DW_IP =  [::1]:5236 \n"
                   "MON_DW_IP = ::1:5236\n"),
              0);
    const dwmon_grp_cfg* g = rec_.grp_first;
    ASSERT_EQ(g->line_count, 3u);
    EXPECT_EQ(g->lines[0].priority, 2u);
    EXPECT_EQ(g->lines[0].addr_count, 2u);
    EXPECT_STREQ(g->lines[0].hosts[0], "host1");
    EXPECT_STREQ(g->lines[0].hosts[1], "host2");
    EXPECT_STREQ(g->lines[1].hosts[0], "[::1]");
    EXPECT_EQ(g->lines[1].ports[0], 5236);
    EXPECT_STREQ(g->lines[2].hosts[0], "::1");

    // A priority is one digit from 1 to 8, so the comma has to be the third character. Port 70000
    // would become 4464 in 16 bits, and 65535 is refused too. An address error quotes the single
    // piece at fault, which is empty for "h:1//k:2". The same-address check ignores letter case,
    // spans lines and groups, and quotes the later spelling.
    struct Case {
        const char* lines;
        const char* message;
    } cases[] = {
        {"MON_DW_IP = (9,host1:5236/host2:5236)\n", "Invalid MON_DW_IP value: (9,host1:5236/host2:5236)!\n"},
        {"MON_DW_IP = (0,h:1)\n", "Invalid MON_DW_IP value"},
        {"MON_DW_IP = (2, h:1\n", "Invalid MON_DW_IP value"},  // no closing parenthesis
        {"MON_DW_IP = (22,h:1)\n", "Invalid MON_DW_IP value"}, // the comma is not third
        {"MON_DW_IP = (h:1\n", "Invalid MON_DW_IP value"},
        {"MON_DW_IP = h:1)\n", "Invalid MON_DW_IP value"},
        {"MON_DW_IP = h:70000\n", "Invalid MON_DW_IP value: h:70000!\n"}, // never wrapped to 4464
        {"MON_DW_IP = h:65535\n", "Invalid MON_DW_IP value: h:65535!\n"},
        {"MON_DW_IP = h:1//k:2\n", "Invalid MON_DW_IP value: !\n"},
        {"MON_DW_IP = [::1:5236\n", "Invalid MON_DW_IP value"},
        {"MON_DW_IP = Host1:5236/host1:5236\n", "Configured same ip:port[host1:5236]!\n"},
        {"MON_DW_IP = h1:1\n[g2]\nMON_DW_IP = H1:1\n", "Configured same ip:port[H1:1]!\n"},
        {"MON_DW_IP = h1:1\nMON_DW_IP = h1:1\n", "Configured same ip:port[h1:1]!\n"},
    };
    for (const Case& c : cases) {
        paramstest::ConsoleCapture console;
        EXPECT_EQ(read(std::string("[g]\n") + c.lines), INI_OTHER_ERR_VALUE) << c.lines;
        EXPECT_NE(console.text().find(c.message), std::string::npos) << c.lines << console.text();
    }
}

TEST_F(DwmonCfgTest, AddressAndLineCounts)
{
    // Builds h0:5236 to h15:5236 joined by slashes, the most addresses one line may hold. The
    // hosts differ, so the 17th address below is refused for the count and not as a repeat.
    std::string sixteen;
    for (int i = 0; i < 16; i++)
        sixteen += (i > 0 ? "/h" : "h") + std::to_string(i) + ":5236";
    ASSERT_EQ(read("[g]\nMON_DW_IP = " + sixteen + "\n"), 0);
    EXPECT_EQ(rec_.grp_first->lines[0].addr_count, 16u);
    {
        paramstest::ConsoleCapture console;
        EXPECT_EQ(read("[g]\nMON_DW_IP = " + sixteen + "/h16:5236\n"), INI_OTHER_ERR_VALUE);
        EXPECT_NE(console.text().find("MON_DW_IP"), std::string::npos);
    }
    // Lines w0 to w32 make the 33 that a group may hold; adding w33 makes the 34th, which is
    // refused.
    std::string lines;
    for (int i = 0; i < 33; i++)
        lines += "MON_DW_IP = w" + std::to_string(i) + ":1\n";
    ASSERT_EQ(read("[g]\n" + lines), 0);
    EXPECT_EQ(rec_.grp_first->line_count, 33u);
    paramstest::ConsoleCapture console;
    EXPECT_EQ(read("[g]\n" + lines + "MON_DW_IP = w33:1\n"), INI_OTHER_ERR_VALUE);
    EXPECT_NE(console.text().find("Num of MON_DW_IP in group(g) invalid, cannot be more than 33!"),
              std::string::npos);
}

TEST_F(DwmonCfgTest, GroupCountBounds)
{
    // MON_ID = 1 is a valid setting by itself, so what fails here is the absence of a group.
    EXPECT_EQ(read("MON_ID = 1\n"), INI_OTHER_ERR_VALUE); // no group
    std::string text;
    // Every group gets its own MON_INST_OGUID and host because repeats of either are refused. That
    // leaves the number of groups as the only difference between the accepted 128 and the refused
    // 129.
    for (int i = 0; i < 128; i++)
        text += "[g" + std::to_string(i) + "]\nMON_INST_OGUID = " + std::to_string(i) + "\nMON_DW_IP = h" +
                std::to_string(i) + ":1\n";
    ASSERT_EQ(read(text), 0);
    EXPECT_EQ(rec_.grp_count, 128u);
    EXPECT_EQ(read(text + "[g128]\nMON_INST_OGUID = 128\nMON_DW_IP = h128:1\n"), INI_OTHER_ERR_VALUE);
}

TEST_F(DwmonCfgTest, GroupChecks)
{
    // -801 is a repeated section name, letter case ignored, and -802 a key that a group does not
    // take. The same unknown key ahead of the first section gives -803 with its own message.
    // 2147483648 is one above the largest MON_INST_OGUID, and "12a" is refused as a whole instead
    // of being read as 12. A null message means only the code is checked.
    struct Case {
        const char* text;
        int32_t rc;
        const char* message;
    } cases[] = {
        {"[State]\nMON_DW_IP = h:1\n", -803, "Invalid group name[State], cannot use same string"},
        {"[auto restart on]\nMON_DW_IP = h:1\n", -803, "cannot use same string"},
        {"[g]\nMON_INST_OGUID = 1\n", -803, nullptr}, // no watcher line
        {"[g]\nMON_INST_OGUID = 1\nMON_DW_IP = h:1\n[h]\nMON_INST_OGUID = 1\nMON_DW_IP = k:1\n", -803,
         "Can not configure same INST_OGUID value in different group!.\n"},
        {"[g]\nMON_DW_IP = h:1\n[G]\nMON_DW_IP = k:1\n", -801, "subname [G] is duplicated in "},
        {"[g]\nMON_INST_OGUID = 2147483648\n", -803, "MON_INST_OGUID must between 0 and 2147483647!\n"},
        {"[g]\nMON_DW_IP = h:1\nMON_UDP_PORT = 5000\n", -802, nullptr},
        {"[g]\nMON_DW_IP = h:1\nNO_SUCH = 5000\n", -802, nullptr},
        {"NO_SUCH = 5000\n[g]\nMON_DW_IP = h:1\n", -803,
         "Invalid [group_name] or the file contains unrecognized characters!\n"},
        {"[g]\nMON_DW_IP = h:1\nMON_INST_OGUID = 12a\n", -803, nullptr},
    };
    for (const Case& c : cases) {
        paramstest::ConsoleCapture console;
        EXPECT_EQ(read(c.text), c.rc) << c.text;
        if (c.message != nullptr)
            EXPECT_NE(console.text().find(c.message), std::string::npos) << c.text << console.text();
    }
}

TEST_F(DwmonCfgTest, MonitorWideKeys)
{
    // Most refused values sit right next to a bound, or in a gap: MON_LOG_INTERVAL takes 0, 1 and
    // 5~3600, so 4 fails and 5 passes. The 17 letters of MON_NAME are one too many, and the
    // control byte makes MON_LOG_PATH invalid.
    struct Case {
        const char* line;
        int32_t rc;
        const char* message;
    } cases[] = {
        {"MON_DW_CONFIRM = 2", -803, "MON_DW_CONFIRM must be 0 or 1!\n"},
        {"MON_MESSAGE_CHECK = 2", -803, "MON_MESSAGE_CHECK must be 0 or 1!\n"},
        {"MON_LOG_INTERVAL = 4", -803, "MON_LOG_INTERVAL value is invalid(must be 0 or 1 or 5~3600)!\n"},
        {"MON_LOG_INTERVAL = 5", 0, nullptr},
        {"MON_LOG_FILE_SIZE = 2049", -803, "MON_LOG_FILE_SIZE value is invalid(must between 16~2048)!\n"},
        {"MON_LOG_SPACE_LIMIT = 100", -803, "MON_LOG_SPACE_LIMIT value is invalid(must be 0 or 256~4096)!\n"},
        {"MON_TAKEOVER_SHUTDOWN = 86401", -803, "MON_TAKEOVER_SHUTDOWN is invalid(must between 0~86400)!\n"},
        {"MON_HB_INTERVAL = 4", -803, "MON_HB_INTERVAL is invalid(must between 5~600)!\n"},
        {"MON_BRO_INTERVAL = 601", -803, "MON_BRO_INTERVAL is invalid(must between 5~600)!\n"},
        {"MON_VOTE_INTERVAL = 3600001", -803, "MON_VOTE_INTERVAL is invalid(must between 10~3600000)!\n"},
        {"MON_INST_NUM = 7", -803, "MON_INST_NUM is invalid(must between 1~5)!\n"},
        {"MON_ID = 0", -803, "MON_ID is invalid(must between 1~9)!\n"},
        {"MON_MID = 2147483648", -803, "MON_MID must between 1 and 2147483647!\n"},
        {"MON_MID = 99999999999999999999999", -803, "MON_MID must between"}, // overflow is out of range
        {"MON_NAME = abcdefghijklmnopq", -803, "MON_NAME is invalid!\n"},
        {"MON_LOG_PATH = /a\x01", -803, "MON_LOG_PATH is invalid!\n"},
        {"MON_HB_INTERVAL = 0x10", -803, "MON_HB_INTERVAL is invalid"}, // 0x reads as 0
        {"MON_HB_INTERVAL = 0010", 0, nullptr},
    };
    for (const Case& c : cases) {
        paramstest::ConsoleCapture console;
        // The key goes ahead of the group section; after it, the key would belong to grp1.
        EXPECT_EQ(read(std::string(c.line) + "\n" + kOneGroup), c.rc) << c.line;
        if (c.message != nullptr)
            EXPECT_NE(console.text().find(c.message), std::string::npos) << c.line << console.text();
    }
    // The accepted side of the table above: the largest MON_TAKEOVER_SHUTDOWN and MON_MID, and a
    // MON_NAME of exactly 16 letters.
    ASSERT_EQ(read(std::string(
                       "MON_LOG_PATH = /var/mon/\nMON_WALLET_LOCATION = /w/\nMON_HB_INTERVAL = 0010\n"
                       "MON_TAKEOVER_SHUTDOWN = 86400\nMON_MID = 2147483647\nMON_NAME = abcdefghijklmnop\n") +
                   kOneGroup),
              0);
    // One trailing slash is taken off both paths when they are stored.
    EXPECT_STREQ(rec_.log_path, "/var/mon");
    EXPECT_STREQ(rec_.wallet_location, "/w");
    // Decimal despite the leading zeros; octal would give 8, which is also in range and would pass
    // the table's check unnoticed.
    EXPECT_EQ(rec_.hb_interval, 10);
    EXPECT_EQ(rec_.takeover_shutdown, 86400u);
    EXPECT_EQ(rec_.mid, 2147483647u);
    EXPECT_STREQ(rec_.mon_name, "abcdefghijklmnop");
}

TEST_F(DwmonCfgTest, BroadcastIntervalLoweredToVote)
{
    // The instance section matters here: without it MON0 would be added and the intervals would be
    // 100 and 300. With it the file's values count, and 600 is lowered to the vote interval of 60.
    ASSERT_EQ(
        read(std::string("MON_INST_NUM = 1\nMON_ID = 1\nMON_BRO_INTERVAL = 600\nMON_VOTE_INTERVAL = 60\n") +
             kOneGroup + "[m1]\nMON_INST_ID = 1\nMON_HOST = h\nMON_PORT = 1024\n"),
        0);
    EXPECT_EQ(rec_.bro_interval, 60);
    EXPECT_EQ(rec_.vote_interval, 60u);
}

TEST_F(DwmonCfgTest, MissingPath)
{
    // A null and an empty path give the same code, and neither touches a file of the test.
    EXPECT_EQ(dwmon_cfg_sys_init(nullptr, &rec_, nullptr), -7039);
    EXPECT_EQ(dwmon_cfg_sys_init(nullptr, &rec_, ""), -7039);
}

// A second init of a record without a destroy frees the lists the first one gave it (they
// leaked); a record of uninitialised bytes is only cleared, never freed from.
TEST_F(DwmonCfgTest, ASecondInitFreesTheListsOfTheFirst)
{
    // Calls init directly from here on, because read() would destroy the record in between. The
    // counts of 1 after the second init show that it starts afresh and does not add to the first
    // lists.
    const std::string path = write("zvmonitor.ini", kOneGroup);
    ASSERT_EQ(dwmon_cfg_sys_init(nullptr, &rec_, path.c_str()), 0);
    ASSERT_EQ(rec_.grp_count, 1u);
    ASSERT_EQ(dwmon_cfg_sys_init(nullptr, &rec_, path.c_str()), 0) << "again, without a destroy";
    EXPECT_EQ(rec_.grp_count, 1u);
    EXPECT_EQ(rec_.inst_count, 1u) << "MON0";
    // A failed second init leaves no list either.
    const std::string bad = write("zvmonitor_bad.ini", std::string(kOneGroup) + "MON_INST_NUM = x\n");
    EXPECT_LT(dwmon_cfg_sys_init(nullptr, &rec_, bad.c_str()), 0);
    EXPECT_EQ(rec_.grp_first, nullptr);

    // Uninitialised bytes: the list fields hold no list of an init.
    dwmon_cfg* raw = static_cast<dwmon_cfg*>(malloc(sizeof(dwmon_cfg)));
    ASSERT_NE(raw, nullptr);
    // The fill makes the list pointers non-null garbage. An init that followed them to free old
    // lists would crash or be reported by the sanitizer.
    memset(raw, 0xA5, sizeof *raw);
    ASSERT_EQ(dwmon_cfg_sys_init(nullptr, raw, path.c_str()), 0);
    EXPECT_EQ(raw->inst_count, 1u);
    // A copy of a filled record is not the record the lists were given to.
    dwmon_cfg copy = *raw;
    // Overwrites the only other reference to the first lists, so from here they can be reached
    // through copy alone. The next init gives raw new lists, and each set is then freed exactly
    // once: the first through copy, the second through raw.
    memset(raw, 0xA5, sizeof *raw);
    ASSERT_EQ(dwmon_cfg_sys_init(nullptr, raw, path.c_str()), 0);
    dwmon_cfg_sys_destroy(&copy);
    dwmon_cfg_sys_destroy(raw);
    free(raw);
#ifdef DWMON_TEST_LSAN
    // The check covers the whole heap of the process and returns non-zero when it finds a leak,
    // without ending the program. It has to come after both destroys and the free.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

} // namespace

} // namespace rvi_t_dwmon_cfg_test
