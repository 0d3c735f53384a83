// The MP list: reading, host brackets, refused sections and values, run-time replacement
// with the rewritten file, and the byte form against bytes laid out by hand.
#include "compconf/mp_cfg.h"

#include "cfg_file_host.h"
#include "params/ini_table.h"
#include "params/ini_value.h"

#include <gtest/gtest.h>

#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace rvi_t_mp_cfg_test { // own names: the test programs are unity builds

namespace {

// The record keeps its instances in an array inside itself, so zeroing it is enough to clear it
// between tests.
class MpCfgTest : public cfgtest::CfgFileTest {
  protected:
    void TearDown() override
    {
        memset(&mp_cfg_sys, 0, sizeof mp_cfg_sys);
        CfgFileTest::TearDown();
    }
    // The path is given explicitly here. The refresh tests pass a null path instead and must first
    // set the configuration directory.
    int32_t read(const std::string& text) { return mp_cfg_sys_init(nullptr, write("mp.ini", text).c_str()); }
    // A file that cannot be opened gives an empty string, so a comparison fails with readable
    // output instead of stopping the program.
    static std::string slurp(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(MpCfgTest, ReadsInstancesAndUnbracketsOnlyValidIpv6Hosts)
{
    // The host [::1] is a valid IPv6 address and loses its brackets; [zz] is not and keeps them.
    // The ports check number bases: 0x1000 is 16 to the third power and 010000 is 8 to the fourth,
    // both 4096.
    ASSERT_EQ(read("MP_RECONN_TIMEOUT = 0\n[mp1]\nMP_HOST = [::1]\nMP_PORT = 0x1000\n"
                   "[MP2]\nMP_HOST = [zz]\nMP_PORT = 010000\n"),
              0);
    ASSERT_EQ(mp_cfg_sys.count, 2); // the timeout belongs to the record, not to an instance
    // A timeout of 0 in the file is raised to 1, the same rule the byte form follows when it is
    // decoded.
    EXPECT_EQ(mp_cfg_get_reconn_timeout(), 1u);
    EXPECT_STREQ(mp_cfg_get(0)->host, "::1");
    EXPECT_EQ(mp_cfg_get(0)->port, 4096);
    EXPECT_STREQ(mp_cfg_get(1)->host, "[zz]");
    EXPECT_EQ(mp_cfg_get(1)->port, 4096); // octal
    // Valid indexes run from 0 to count - 1, so the count itself already gives null.
    EXPECT_EQ(mp_cfg_get(2), nullptr);
}

TEST_F(MpCfgTest, KeyBeforeAnySectionMakesAnUnnamedInstanceThatEndsSearches)
{
    ASSERT_EQ(read("MP_HOST = early\n"), 0);
    ASSERT_EQ(mp_cfg_sys.count, 1);
    EXPECT_STREQ(mp_cfg_get(0)->name, "");
    EXPECT_STREQ(mp_cfg_get(0)->host, "early");
    // The plain search stops at an entry with an empty name and returns it, whatever name was
    // asked for. The other form, called with 0 as its last argument, gives null for the same
    // record.
    EXPECT_EQ(mp_cfg_find_by_name("anything"), mp_cfg_get(0));
    EXPECT_EQ(mp_cfg_find_by_name_ex(&mp_cfg_sys, "anything", 0), nullptr);
}

TEST_F(MpCfgTest, LookupIgnoresCaseAndAbsentTimeoutStaysUnset)
{
    // The ports 1024 and 65534 are the two ends of the accepted range; the refusal table below
    // tries the numbers just outside it.
    ASSERT_EQ(read("[Alpha]\nMP_HOST=h\nMP_PORT=1024\n[beta]\nMP_PORT=65534\n"), 0);
    EXPECT_EQ(mp_cfg_get_reconn_timeout(), MP_RECONN_UNSET);
    EXPECT_EQ(mp_cfg_find_by_name("ALPHA"), mp_cfg_get(0));
    EXPECT_EQ(mp_cfg_find_by_name("Beta"), mp_cfg_get(1));
    // With named instances only, an unknown name gives null, unlike in the test above where an
    // empty name ends the search.
    EXPECT_EQ(mp_cfg_find_by_name("gamma"), nullptr);
    // After a read the current instance is the last section of the file.
    EXPECT_EQ(mp_cfg_get_curr_inst(), mp_cfg_get(1));
}

TEST_F(MpCfgTest, RefusedLinesGiveTheirCodes)
{
    std::string host65(65, 'h');
    std::string value257(257, '1');
    // A port out of range has its own code, -2129, while text that is no number gives -803.
    // 4294967296 is 2 to the 32nd, one more than 32 bits can hold. The last row follows from the
    // search rule: the early key makes an unnamed instance, the search for a stops there, and so
    // [a] is reported as a duplicate.
    const struct {
        std::string text;
        int32_t code;
        const char* message; // null: none of its own
    } rows[] = {
        {"[a]\nMP_PORT = 1023\n", -2129, nullptr},
        {"[a]\nMP_PORT = 65535\n", -2129, nullptr},
        {"[a]\nMP_PORT = 12x\n", -803, nullptr},
        {"[a]\nMP_HOST = " + host65 + "\n", -803, "Invalid MP_HOST value!\n"},
        {"[a]\nMP_RECONN_TIMEOUT = " + value257 + "\n", -803, nullptr},
        {"[a]\nMP_RECONN_TIMEOUT = 4294967296\n", -803, nullptr},
        {"[a]\nDFS_HOST = x\n", -802, nullptr},
        {"[a]\n[A]\n", -801, "[A] is duplicated in "},
        {"MP_PORT = 2000\n[a]\n", -801, "[a] is duplicated in "},
    };
    for (const auto& row : rows) {
        paramstest::ConsoleCapture console;
        EXPECT_EQ(read(row.text), row.code) << row.text;
        if (row.message != nullptr)
            EXPECT_NE(console.text().find(row.message), std::string::npos) << row.text << console.text();
    }
}

TEST_F(MpCfgTest, NineSectionsFitAndTheTenthIsRefused)
{
    std::string nine;
    // The ports 5001 to 5009 are valid and the names differ, so only the number of sections can
    // cause a refusal.
    for (int i = 1; i <= 9; i++)
        nine += "[mp" + std::to_string(i) + "]\nMP_PORT = " + std::to_string(5000 + i) + "\n";
    ASSERT_EQ(read(nine), 0);
    EXPECT_EQ(mp_cfg_sys.count, 9);
    // The captures start after the accepted read, so whatever they hold comes from the refused
    // one.
    paramstest::EventLogCapture log;
    paramstest::ConsoleCapture console;
    // The tenth section has no keys: its header alone is enough to be refused.
    EXPECT_EQ(read(nine + "[mp10]\n"), -2206);
    EXPECT_NE(console.text().find("Too many mp config in " + dir_ + "/mp.ini.\n"), std::string::npos)
        << console.text();
    bool logged = false;
    // The message must reach the event log as well as the console. Other lines may be logged too,
    // so one match anywhere is enough.
    for (const std::string& l : log.lines())
        logged |= l.find("Too many mp config in " + dir_ + "/mp.ini.") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(MpCfgTest, MissingFileGivesTheOpenCode)
{
    EXPECT_EQ(mp_cfg_sys_init(nullptr, (dir_ + "/absent.ini").c_str()), -140);
}

TEST_F(MpCfgTest, CreateTwoRefusesATenthInstanceAndOverlongFields)
{
    // These calls fill a record of the caller's own and leave the global one alone, so no file is
    // needed.
    mp_cfg_rec rec{};
    for (int i = 0; i < 9; i++)
        ASSERT_EQ(mp_cfg_inst_create2(&rec, ("n" + std::to_string(i)).c_str(), "h", 2000), 0);
    EXPECT_EQ(mp_cfg_inst_create2(&rec, "tenth", "h", 2000), -2206);
    // A refused instance must not raise the count, or later code would walk past the nine entries.
    EXPECT_EQ(rec.count, 9);
    // A fresh record is needed, since the full one would answer -2206 before showing anything
    // about lengths. The last call below succeeds with port 1: the range limit of the file reader
    // does not apply here.
    mp_cfg_rec small{};
    EXPECT_EQ(mp_cfg_inst_create2(&small, std::string(129, 'n').c_str(), "h", 1), -803);
    EXPECT_EQ(mp_cfg_inst_create2(&small, "n", std::string(65, 'h').c_str(), 1), -803);
    EXPECT_EQ(mp_cfg_inst_create2(&small, std::string(128, 'n').c_str(), std::string(64, 'h').c_str(), 1), 0);
}

// Numbers are stored low byte first, so port 2000, which is 0x07D0, becomes D0 07. Texts have a
// length of two bytes and no closing zero. Each instance here takes 9 bytes, and with 4 for the
// timeout and 2 for the count that makes 24.
std::vector<uint8_t> ab_by_hand()
{
    return {
        0x1E, 0x00, 0x00, 0x00,                             // timeout 30
        0x02, 0x00,                                         // two instances
        0x01, 0x00, 'A',  0x02, 0x00, 'h', '1', 0xD0, 0x07, // A, h1, 2000
        0x01, 0x00, 'B',  0x02, 0x00, 'h', '2', 0xD1, 0x07, // B, h2, 2001
    };
}

TEST_F(MpCfgTest, EncodingIsLaidOutAsWorkedByHandAndDecodesBack)
{
    // The record starts zeroed because the comparison below covers all its bytes, including unused
    // entries and the space behind each text.
    mp_cfg_rec rec{};
    rec.reconn_timeout = 30;
    ASSERT_EQ(mp_cfg_inst_create2(&rec, "A", "h1", 2000), 0);
    ASSERT_EQ(mp_cfg_inst_create2(&rec, "B", "h2", 2001), 0);
    uint8_t buf[MP_ENCODE_MAX];
    uint32_t n = mp_cfg_sys_encode(&rec, buf);
    ASSERT_EQ(n, 24u);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + n), ab_by_hand());
    mp_cfg_rec back{};
    ASSERT_EQ(mp_cfg_sys_decode_n(&back, buf, n), 0);
    // This also shows that decoding leaves nothing stray behind the texts or in the seven unused
    // entries.
    EXPECT_EQ(memcmp(&back, &rec, sizeof rec), 0);

    // The timeout is 30, so only its lowest byte is set, and clearing that one makes the whole
    // number 0.
    buf[0] = 0; // a stored timeout of 0 reads as 1
    ASSERT_EQ(mp_cfg_sys_decode_n(&back, buf, n), 0);
    EXPECT_EQ(back.reconn_timeout, 1u);

    // The documented form reads what the form describes, here from exactly its bytes.
    std::vector<uint8_t> exact = ab_by_hand();
    mp_cfg_rec whole{};
    // This form is given no length, so it must take its end from the counts and lengths inside the
    // data. The vector holds exactly 24 bytes, and reading further would leave it.
    ASSERT_EQ(mp_cfg_sys_decode(&whole, exact.data()), 0);
    EXPECT_EQ(memcmp(&whole, &rec, sizeof rec), 0);
    // Byte 4 is the low byte of the instance count. Ten has to be refused from the count alone,
    // because only two instances follow.
    exact[4] = 10; // ten instances
    EXPECT_EQ(mp_cfg_sys_decode(&whole, exact.data()), -803);
}

TEST_F(MpCfgTest, DecodeRefusesOverLimitCountsLongFieldsAndCutFormsKeepingTheRecord)
{
    std::vector<uint8_t> form = ab_by_hand();
    mp_cfg_rec rec{};
    // The value 77 is a mark: the form holds 30, so a decoder that wrote into the record before it
    // had checked the whole form would be noticed.
    rec.reconn_timeout = 77;
    mp_cfg_rec before = rec;
    // The form is cut at each length from 0 to 23, so the end falls once inside or between each of
    // its fields.
    for (uint32_t cut = 0; cut < form.size(); cut++)
        EXPECT_EQ(mp_cfg_sys_decode_n(&rec, form.data(), cut), -803) << cut;
    std::vector<uint8_t> ten = form;
    ten[4] = 10;
    EXPECT_EQ(mp_cfg_sys_decode_n(&rec, ten.data(), static_cast<uint32_t>(ten.size())), -803);
    // A host length of 65 with 65 bytes present still does not fit the field.
    std::vector<uint8_t> long_host = {0, 0, 0, 0, 1, 0, 1, 0, 'A', 65, 0};
    long_host.insert(long_host.end(), 65, 'h');
    long_host.insert(long_host.end(), {0x10, 0x27});
    EXPECT_EQ(mp_cfg_sys_decode_n(&rec, long_host.data(), static_cast<uint32_t>(long_host.size())), -803);
    // A single comparison at the end is enough for all the refusals above, since a change made by
    // one of them would still be there.
    EXPECT_EQ(memcmp(&rec, &before, sizeof rec), 0);
}

TEST_F(MpCfgTest, RefreshReplacesTheRecordAndRewritesTheFileThatReadsBackEqual)
{
    // The refresh takes no path; it writes mp.ini in the directory this parameter names, so the
    // parameter must be set first.
    ini_set_str_value(INI_P_CONFIG_PATH, dir_.c_str());
    mp_cfg_rec rec{};
    rec.reconn_timeout = 45;
    ASSERT_EQ(mp_cfg_inst_create2(&rec, "one", "10.0.0.1", 5236), 0);
    ASSERT_EQ(mp_cfg_inst_create2(&rec, "two", "::1", 5237), 0);
    ASSERT_EQ(mp_cfg_sys_refresh(nullptr, &rec, 1), 0);
    // Keys are padded to 24 columns before the equals sign. The IPv6 host is written without
    // brackets, and the read below must still give back the same host.
    EXPECT_EQ(slurp(dir_ + "/mp.ini"),
              "MP_RECONN_TIMEOUT       = 45\n"
              "\n[one]\nMP_HOST                 = 10.0.0.1\nMP_PORT                 = 5236\n"
              "\n[two]\nMP_HOST                 = ::1\nMP_PORT                 = 5237\n");
    mp_cfg_rec copy{};
    mp_cfg_sys_get2(nullptr, &copy);
    EXPECT_EQ(memcmp(&copy, &rec, sizeof rec), 0);
    // With a null path the reader opens mp.ini in the configured directory, which is the file just
    // written.
    ASSERT_EQ(mp_cfg_sys_init(nullptr, nullptr), 0);
    EXPECT_EQ(memcmp(&mp_cfg_sys, &rec, sizeof rec), 0);

    rec.reconn_timeout = MP_RECONN_UNSET; // unset: no timeout line
    ASSERT_EQ(mp_cfg_sys_refresh(nullptr, &rec, 1), 0);
    // Searching backwards from position 0 can match only at the start of the text, so this checks
    // that nothing stands before the first section.
    EXPECT_EQ(slurp(dir_ + "/mp.ini").rfind("\n[one]\n", 0), 0u);

    ini_set_str_value(INI_P_CONFIG_PATH, (dir_ + "/no/such/dir").c_str());
    EXPECT_EQ(mp_cfg_sys_refresh(nullptr, &rec, 1), -9728);
    // With 0 as the last argument the refresh touches no file, so the same bad directory does no
    // harm.
    EXPECT_EQ(mp_cfg_sys_refresh(nullptr, &rec, 0), 0); // no write, no file needed
}

// Every name and host the writer takes reads back as it was; what no line of the file can
// carry is refused before the record or the file changes.
TEST_F(MpCfgTest, EveryNameAndHostTheWriterTakesReadsBack)
{
    ini_set_str_value(INI_P_CONFIG_PATH, dir_.c_str());
    struct Row {
        std::string name, host;
        int32_t rc;
        const char* why;
    } rows[] = {
        {"one", "10.0.0.1", 0, "plain"},
        {"a#b", "h#1", 0, "comment marks: the host is quoted"},
        {"c", "'h2", 0, "a quote first"},
        {std::string(MP_NAME_MAX, 'n'), std::string(MP_HOST_MAX, 'h'), 0, "the longest texts"},
        {"d]", "h3", -803, "a bracket in the name"},
        {"e ", "h4", -803, "a blank at the end of the name"},
        {"f", "h\n5", -803, "a line end in the host"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        mp_cfg_rec rec{};
        rec.reconn_timeout = MP_RECONN_UNSET;
        // The tried instance comes second, after a good one. A refusal therefore has to hold back
        // the whole file, not just the entry that cannot be written.
        ASSERT_EQ(mp_cfg_inst_create2(&rec, "first", "10.9.9.9", 5000), 0);
        // The entry is filled by hand so that the name and host meet no check before the refresh
        // looks at them.
        mp_cfg_inst& inst = rec.insts[rec.count++];
        snprintf(inst.name, sizeof inst.name, "%s", r.name.c_str());
        snprintf(inst.host, sizeof inst.host, "%s", r.host.c_str());
        inst.port = 5236;
        // A file left by an earlier row would make the check for nothing written fail, or hide a
        // write that never took place.
        remove((dir_ + "/mp.ini").c_str());
        ASSERT_EQ(mp_cfg_sys_refresh(nullptr, &rec, 1), r.rc);
        if (r.rc != 0) {
            EXPECT_NE(access((dir_ + "/mp.ini").c_str(), F_OK), 0) << "nothing written";
            continue;
        }
        ASSERT_EQ(mp_cfg_sys_init(nullptr, nullptr), 0) << slurp(dir_ + "/mp.ini");
        ASSERT_EQ(mp_cfg_sys.count, 2u);
        EXPECT_EQ(std::string(mp_cfg_sys.insts[1].name), r.name);
        EXPECT_EQ(std::string(mp_cfg_sys.insts[1].host), r.host);
    }
}

} // namespace

} // namespace rvi_t_mp_cfg_test
