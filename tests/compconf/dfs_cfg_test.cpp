// The distributed-file-system client file: reading, the default RS, refused values and
// the packed form against bytes laid out by hand.
#include "compconf/dfs_cfg.h"

#include "cfg_file_host.h"
#include "params/ini_table.h"
#include "params/ini_value.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace rvi_t_dfs_cfg_test { // own names: the test programs are unity builds

namespace {

// Fixture whose tests share one process-wide record, dfs_cfg_sys, which a read fills and the tests
// then inspect directly or through dfs_cfg_sys_get.
class DfsCfgTest : public cfgtest::CfgFileTest {
  protected:
    // The record outlives a test, so it is emptied here even when an assertion ended the test
    // early. Otherwise the RS count of one test would carry over into the next.
    void TearDown() override
    {
        dfs_cfg_sys_deinit();
        CfgFileTest::TearDown();
    }
    // The path string that write returns is a temporary; it lives until the full expression ends,
    // so the pointer handed to the initialiser stays valid for the whole call.
    int32_t read(const std::string& text) { return dfs_cfg_sys_init(write("zvdfs.ini", text).c_str()); }
};

TEST_F(DfsCfgTest, FileWithoutRsGetsTheDefaultRsAndDefaults)
{
    ASSERT_EQ(read("# nothing but a comment\nDFS_TRACE = 1\n"), 0);
    const dfs_cfg_rec* rec = dfs_cfg_sys_get();
    EXPECT_EQ(rec->rs_count, 1);
    EXPECT_STREQ(rec->hosts[0], "LOCALHOST");
    EXPECT_EQ(rec->ports[0], 3333);
    EXPECT_EQ(rec->copy_num, 3);
    EXPECT_EQ(rec->trace, 1);
    EXPECT_EQ(rec->hb_interval, 60u);
    EXPECT_EQ(rec->switch_times, 5);
    EXPECT_EQ(rec->switch_interval, 2000);
    EXPECT_EQ(rec->read_copy_num, 1);
}

TEST_F(DfsCfgTest, ConfigPathNamesTheFileWhenNoPathIsGiven)
{
    // The port is written in hexadecimal to show that the prefix selects the base: 0x1000 is 1 *
    // 16^3 = 4096, well inside the accepted port range.
    write("zvdfs.ini", "[rs1]\nDFS_HOST = h1\nDFS_PORT = 0x1000\n");
    // The directory must be set before the initialiser runs: with a null path it looks for
    // zvdfs.ini under this parameter.
    ini_set_str_value(INI_P_CONFIG_PATH, dir_.c_str());
    ASSERT_EQ(dfs_cfg_sys_init(nullptr), 0);
    EXPECT_STREQ(dfs_cfg_sys.hosts[0], "h1");
    EXPECT_EQ(dfs_cfg_sys.ports[0], 4096); // base chosen by the text
}

TEST_F(DfsCfgTest, HostLinesBeforeTheFirstSectionFillRsZero)
{
    // Lines ahead of a section open entry 0 themselves, so [rs] becomes entry 1 and the count is
    // 2. The heartbeat belongs to the record as a whole although it stands under [rs]; 4294967294
    // is the largest value accepted, one below the refused 4294967295.
    ASSERT_EQ(read("DFS_HOST = early\nDFS_PORT = 2000\n[rs]\nDFS_HOST = late\nDFS_PORT = 3000\n"
                   "DFS_HB_INTERVAL = 4294967294\n"),
              0);
    EXPECT_EQ(dfs_cfg_sys.rs_count, 2);
    EXPECT_STREQ(dfs_cfg_sys.hosts[0], "early");
    EXPECT_EQ(dfs_cfg_sys.ports[0], 2000);
    EXPECT_STREQ(dfs_cfg_sys.hosts[1], "late");
    EXPECT_EQ(dfs_cfg_sys.ports[1], 3000);
    EXPECT_EQ(dfs_cfg_sys.hb_interval, 4294967294u);

    // A shorter second host replaces the first whole: no tail of it is left to pack.  (The
    // initialiser keeps the RS count, so the record is emptied first.)
    dfs_cfg_sys_deinit();
    ASSERT_EQ(read("[rs]\nDFS_HOST = longhost\nDFS_HOST = ab\nDFS_PORT = 2000\n"), 0);
    // Nine bytes cover "longhost" and its terminator. A string comparison would stop after "ab"
    // and miss a leftover "nghost" behind it.
    EXPECT_EQ(memcmp(dfs_cfg_sys.hosts[0], "ab\0\0\0\0\0\0\0", 9), 0);
}

TEST_F(DfsCfgTest, FourthSectionFailsAndZeroFillsTheRecord)
{
    paramstest::ConsoleCapture console;
    // Sections count towards the limit of three even without a host, as [b] and [c] show, so [d]
    // is the one refused. By then [a] has stored a host, which the comparison with a zeroed record
    // below proves is wiped.
    EXPECT_EQ(read("[a]\nDFS_HOST=a\n[b]\n[c]\n[d]\nDFS_HOST=d\n"), -803);
    std::string out = console.text();
    EXPECT_NE(out.find("Too many RS configured, should not be more than 3\n"), std::string::npos) << out;
    dfs_cfg_rec zero{};
    EXPECT_EQ(memcmp(&dfs_cfg_sys, &zero, sizeof zero), 0);
}

TEST_F(DfsCfgTest, ReadCopyCountOutsideItsRangeBecomesTen)
{
    // The range is 1 to 10, and a value outside it is replaced by 10 instead of failing the read,
    // unlike the refused values of the next test. The row "5" between the tens shows that a valid
    // value is really taken over.
    const struct {
        const char* text;
        int32_t want;
    } rows[] = {{"0", 10}, {"11", 10}, {"5", 5}, {"1", 1}, {"10", 10}};
    for (const auto& row : rows) {
        ASSERT_EQ(read(std::string("DFS_READ_COPY_NUM = ") + row.text + "\n"), 0) << row.text;
        EXPECT_EQ(dfs_cfg_sys.read_copy_num, row.want) << row.text;
    }
}

TEST_F(DfsCfgTest, RefusedValuesFailTheReadWithTheirMessage)
{
    // Many rows sit just past a limit, such as 100001 switch times or a host longer than 64
    // characters. A known key with a bad value gives -803; a key this file does not have gives
    // -802, even if another configuration file uses it.
    const struct {
        const char* line;
        int32_t code;
        const char* message; // null: no message of its own
    } rows[] = {
        {"DFS_PORT = 80", -803, "Invalid DFS_PORT value!\n"},
        {"DFS_PORT = 65535", -803, "Invalid DFS_PORT value!\n"},
        {"DFS_COPY_NUM = 0", -803, "Invalid DFS_COPY_NUM value!\n"},
        {"DFS_TRACE = 2", -803, "Invalid DFS_TRACE value!\n"},
        {"DFS_HB_INTERVAL = 4294967295", -803, "Invalid DFS_HB_INTERVAL value!\n"},
        {"DFS_SWITCH_TIMES = 100001", -803, "Invalid DFS_SWITCH_TIMES value!\n"},
        {"DFS_SWITCH_INTERVAL = 9", -803, "Invalid DFS_SWITCH_INTERVAL value!\n"},
        {"DFS_HOST = 12345678901234567890123456789012345678901234567890123456789012345", -803,
         "Invalid DFS_HOST value!\n"},
        {"DFS_PORT = 12ab", -803, nullptr},                    // not an integer
        {"DFS_PORT = 99999999999999999999999", -803, nullptr}, // overflows
        {"DFS_NOPE = 1", -802, "Invalid para:[DFS_NOPE]\n"},
        {"MP_HOST = h", -802, nullptr}, // a key of another file
    };
    for (const auto& row : rows) {
        // A fresh capture for each row keeps a message printed by an earlier row from satisfying
        // the search for this one.
        paramstest::ConsoleCapture console;
        EXPECT_EQ(read(std::string("[rs]\n") + row.line + "\n"), row.code) << row.line;
        if (row.message != nullptr)
            EXPECT_NE(console.text().find(row.message), std::string::npos) << row.line << console.text();
        // The [rs] line had already opened an entry when the bad line was met, so a count of 0
        // shows that the failed read also discards what came before the error.
        EXPECT_EQ(dfs_cfg_sys.rs_count, 0) << row.line;
    }
}

TEST_F(DfsCfgTest, HandlerWithoutRecordRefusesForeignKeysAsABadFile)
{
    // With a null first argument a foreign or unknown key gives -104 instead of the -802 seen when
    // a whole file is read. A known key is still stored, and it lands in the global record.
    EXPECT_EQ(dfs_cfg_add_value(nullptr, "MP_HOST", "h"), -104);
    EXPECT_EQ(dfs_cfg_add_value(nullptr, "garbage", "h"), -104);
    EXPECT_EQ(dfs_cfg_add_value(nullptr, "DFS_TRACE", "1"), 0);
    EXPECT_EQ(dfs_cfg_sys.trace, 1);
    EXPECT_EQ(dfs_node_create(nullptr, ""), -803);
}

std::vector<uint8_t> two_rs_by_hand()
{
    // Numbers are packed low byte first without padding: 2000 is 0x07D0, hence D0 07. The fixed
    // part takes 2 + 4 * 4 + 2 + 2 = 22 bytes, then each RS adds its host, a zero byte and a
    // two-byte port, here 5 and 8 bytes, 35 in total.
    return {
        0x03, 0x00,                                     // copy count 3
        0x01, 0x00, 0x00, 0x00,                         // trace 1
        0x3C, 0x00, 0x00, 0x00,                         // heartbeat 60
        0x05, 0x00, 0x00, 0x00,                         // switch times 5
        0xD0, 0x07, 0x00, 0x00,                         // switch interval 2000
        0x02, 0x00,                                     // two RS
        0x04, 0x00,                                     // read copy count 4
        'h',  '1',  0x00, 0x10, 0x27,                   // "h1", 10000
        'h',  'o',  's',  't',  '2',  0x00, 0x11, 0x27, // "host2", 10001
    };
}

TEST_F(DfsCfgTest, PackLaysTheRecordOutAsWorkedByHand)
{
    ASSERT_EQ(read("DFS_TRACE=1\nDFS_READ_COPY_NUM=4\n[a]\nDFS_HOST=h1\nDFS_PORT=10000\n"
                   "[b]\nDFS_HOST=host2\nDFS_PORT=10001\n"),
              0);
    std::vector<uint8_t> want = two_rs_by_hand();
    uint8_t buf[DFS_PACK_MAX];
    // The packer is given no buffer size, so the caller must provide DFS_PACK_MAX bytes; the
    // result is the number of bytes used.
    uint32_t n = dfs_cfg_sys_pack(buf);
    ASSERT_EQ(n, 35u);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + n), want);

    // The copy is taken before the record is emptied, so the unpacked record has to be rebuilt
    // from the bytes alone. Comparing whole records also covers the unused third RS entry.
    dfs_cfg_rec packed = dfs_cfg_sys;
    dfs_cfg_sys_deinit();
    ASSERT_EQ(dfs_cfg_sys_unpack_n(want.data(), static_cast<uint32_t>(want.size())), 0);
    EXPECT_EQ(memcmp(&dfs_cfg_sys, &packed, sizeof packed), 0);

    // The documented form reads the form from exactly its bytes.
    dfs_cfg_sys_deinit();
    ASSERT_EQ(dfs_cfg_sys_unpack(want.data()), 0);
    EXPECT_EQ(memcmp(&dfs_cfg_sys, &packed, sizeof packed), 0);

    dfs_cfg_sys_deinit();
    EXPECT_EQ(dfs_cfg_sys_pack(buf), 0u); // no RS: nothing
}

TEST_F(DfsCfgTest, UnpackRefusesAnOverLimitCountOrACutFormAndKeepsTheRecord)
{
    ASSERT_EQ(read("[a]\nDFS_HOST=keep\nDFS_PORT=1024\n"), 0);
    dfs_cfg_rec before = dfs_cfg_sys;
    std::vector<uint8_t> form = two_rs_by_hand();

    std::vector<uint8_t> four = form;
    // Offset 18 is the low byte of the RS count, after the two-byte copy count and four four-byte
    // numbers; 4 is one above the limit.
    four[18] = 4;
    EXPECT_EQ(dfs_cfg_sys_unpack_n(four.data(), static_cast<uint32_t>(four.size())), -803);
    // Cuts of 0 to 34 bytes end inside the fixed part, inside a host or inside a port, and each
    // must be refused before the record is touched.
    for (uint32_t cut = 0; cut < form.size(); cut++)
        EXPECT_EQ(dfs_cfg_sys_unpack_n(form.data(), cut), -803) << cut;
    // The first 22 bytes are kept, so the form still promises two RS entries, but the 70 bytes
    // after them hold no zero to end a host.
    std::vector<uint8_t> unterminated(form.begin(), form.begin() + 22);
    unterminated.insert(unterminated.end(), 70, 'x'); // a host past 64 bytes
    EXPECT_EQ(dfs_cfg_sys_unpack_n(unterminated.data(), static_cast<uint32_t>(unterminated.size())), -803);
    EXPECT_EQ(dfs_cfg_sys_unpack_n(nullptr, 0), -803);
    EXPECT_EQ(dfs_cfg_sys_unpack(unterminated.data()), -803) << "no terminator within a host's 65 bytes";
    EXPECT_EQ(dfs_cfg_sys_unpack(nullptr), -803);
    // One comparison at the end is enough: a refused call that had stored even a single byte would
    // leave the record different from the copy.
    EXPECT_EQ(memcmp(&dfs_cfg_sys, &before, sizeof before), 0);
}

} // namespace

} // namespace rvi_t_dfs_cfg_test
