// The lists and services around the parameter reader: excluded databases, HA check
// addresses, file comparison, watched error codes, debug switches and the MPP check message.
#include "params/ini_aux.h"

#include "../containers/tracking_memobj.h"
#include "errlog/elog.h"
#include "os/file_checksum.h"
#include "params/ini_read.h"
#include "params/ini_slot.h"
#include "params/ini_value.h"
#include "params_host.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace rvi_t_ini_read_aux_test { // own names: the test programs are unity builds

namespace {
using namespace paramstest;

// Fixture for services that keep process-wide state. That state is cleared both before and after a
// test, so a test neither inherits lists, switches or watched codes nor leaves them behind.
class IniAuxTest : public ParamsTest {
  protected:
    void SetUp() override
    {
        ParamsTest::SetUp();
        rvi::params::reset_read_state_for_test();
        rvi::params::reset_aux_state_for_test();
        // Fills the default record by hand, in the state a start-up read leaves it. Parameters
        // found in just one of two compared files are checked against default texts.
        ini_set_default_value(&default_ini_info);
        elog_zverr_clear();
    }
    void TearDown() override
    {
        for (const std::string& p : files_)
            unlink(p.c_str());
        rvi::params::reset_read_state_for_test();
        rvi::params::reset_aux_state_for_test();
        elog_zverr_clear();
        ParamsTest::TearDown();
    }
    // Writes a file and records it for TearDown. The process id keeps parallel runs apart, and the
    // name's ending is left as given because some tests depend on it. The stream is a temporary
    // that closes at the end of its statement, so the text is on disk when the path is returned.
    // Using a name again replaces the earlier content.
    std::string file(const std::string& name, const std::string& text)
    {
        std::string p = testing::TempDir() + std::to_string(getpid()) + "_" + name;
        std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
        files_.push_back(p);
        return p;
    }
    // Copies the names, so the result can be used after the list is rebuilt or released. On the
    // way it checks that the stored count agrees with the number of nodes.
    static std::vector<std::string> excluded()
    {
        std::vector<std::string> out;
        for (ini_exclude_db_node* n = ini_get_exclude_db_name()->first; n != nullptr; n = n->next)
            out.emplace_back(n->name);
        EXPECT_EQ(static_cast<size_t>(ini_get_exclude_db_name()->count), out.size());
        return out;
    }
    // Writes straight into the slot of the record in force, at the offset the parameter table
    // gives, without going through a setter. The parameter must be a 32-bit one.
    static void set_int(int32_t no, int32_t v)
    {
        rvi::params::slot_store_i32(global_ini_info.slots + zvini_alter_array_1[no].value_offset, v);
    }
    std::vector<std::string> files_;
};

TEST_F(IniAuxTest, ExcludedDatabaseList)
{
    const std::string l129(129, 'L');
    const std::string l128(128, 'M');
    // Splitting keeps an empty name at the start or between commas, but a comma at the end adds
    // none. Blanks belong to the name. A name of 129 characters is dropped without losing its
    // neighbours, and 128 is the longest kept.
    struct Case {
        std::string text;
        std::vector<std::string> want;
    } cases[] = {
        {"A,B", {"A", "B"}},     {"A,,B", {"A", "", "B"}},         {"A,", {"A"}},  {",A", {"", "A"}},
        {" A ,B", {" A ", "B"}}, {"A," + l129 + ",B", {"A", "B"}}, {l128, {l128}}, {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No release between the rows: each call has to replace the list of the one before. An
        // empty text gives an empty list that still counts as built.
        ini_exclude_db_name_calc(c.text.c_str());
        EXPECT_EQ(excluded(), c.want);
        EXPECT_EQ(global_ex_dbname_inited, 1);
    }
    ini_get_exclude_db_name_deinit();
    EXPECT_EQ(global_ex_dbname_inited, 0);
    EXPECT_EQ(ini_get_exclude_db_name()->first, nullptr);
}

TEST_F(IniAuxTest, ExcludedNameCaseRule)
{
    ini_exclude_db_name_calc("SALES,HR");
    // The case setting is changed after the list was built and still takes effect, so it is read
    // at the time of the lookup.
    set_int(INI_P_GLOBAL_STR_CASE_SENSITIVE, 1);
    EXPECT_EQ(is_exclude_db_name("sales"), 0);
    EXPECT_EQ(is_exclude_db_name("SALES"), 1);
    set_int(INI_P_GLOBAL_STR_CASE_SENSITIVE, 0);
    EXPECT_EQ(is_exclude_db_name("sales"), 1);
    // A shorter name is no match; names are compared whole.
    EXPECT_EQ(is_exclude_db_name("sale"), 0);
    ini_get_exclude_db_name_deinit();
    EXPECT_EQ(is_exclude_db_name("SALES"), 0);
}

TEST_F(IniAuxTest, ReaderRebuildsExcludedListForValuesInForceOnly)
{
    std::string p = file("ex.ini", "EXCLUDE_DB_NAME = A,B\n");
    // The last arguments select the mode: 1 with the reader's own record is the read that puts
    // nothing in force, so the list in force must stay empty.
    ASSERT_EQ(ini_read_info_for_posix(nullptr, p.c_str(), &temp_ini_info, 1, 0), 0);
    EXPECT_TRUE(excluded().empty());
    ini_read_info_for_posix(nullptr, p.c_str(), &global_ini_info, 0, 0); // paths refused: list released
    EXPECT_TRUE(excluded().empty());
}

TEST_F(IniAuxTest, HaCheckAddresses)
{
    const char* ips[] = {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5"};
    // Five addresses fill the list.
    for (const char* ip : ips)
        EXPECT_EQ(ini_ha_inst_check_ip_set(&global_ini_info, ip), 0);
    // The answer 100 means refused. The list is full from here on, and the five addresses must
    // come through these three calls unchanged.
    EXPECT_EQ(ini_ha_inst_check_ip_set(&global_ini_info, "10.0.0.6"), 100);
    EXPECT_EQ(ini_ha_inst_check_ip_set(&global_ini_info, std::string(65, '9').c_str()), 100);
    EXPECT_EQ(ini_ha_inst_check_ip_set(&global_ini_info, nullptr), 100);
    char buf[INI_HA_IP_ENTRY];
    // Positions count from 0, so 4 is the last address. Position 5 gives an empty text and not the
    // buffer's old content.
    ini_ha_inst_check_ip_get(4, buf);
    EXPECT_STREQ(buf, "10.0.0.5");
    ini_ha_inst_check_ip_get(5, buf);
    EXPECT_STREQ(buf, "");
    char joined[400];
    ini_ha_inst_check_ip_to_str(joined);
    EXPECT_STREQ(joined, "10.0.0.1/10.0.0.2/10.0.0.3/10.0.0.4/10.0.0.5");

    std::string p = file("ha.ini", "HA_INST_CHECK_IP = 10.0.0.1\nHA_OTHER_INST_IP = 10.0.0.2\n");
    ConsoleCapture console;
    // The result is ignored, since the file sets no paths. What counts is that the five addresses
    // are gone and that both parameters feed one list, HA_OTHER_INST_IP as its second entry.
    ini_read_info_for_posix(nullptr, p.c_str(), &global_ini_info, 0, 0);
    ini_ha_inst_check_ip_to_str(joined);
    EXPECT_STREQ(joined, "10.0.0.1/10.0.0.2") << "a read starts with no address";
}

TEST_F(IniAuxTest, DiffOfTwoFiles)
{
    tracking_obj mo;
    char out[512];
    // The report lists name(value in the first file) and a blank for each concerned parameter that
    // differs. Texts are compared, not numbers, so "0" differs from the default "0.000000". A
    // parameter present in one file is compared with its default, and a value as long as the 16
    // digits in the table leaves the brackets empty.
    struct Case {
        const char* a;
        const char* b;
        const char* want;
        const char* why;
    } cases[] = {
        {"SEL_RATE_EQU = 0.3\nMAX_SESSIONS = 5\n", "SEL_RATE_EQU = 0.4\nMAX_SESSIONS = 6\n",
         "SEL_RATE_EQU(0.3) ", "one concerned parameter; MAX_SESSIONS is not concerned"},
        {"RS_BDTA_BUF_SIZE = 64\n", "# nothing\n", "RS_BDTA_BUF_SIZE(64) ",
         "second compared with the default"},
        {"# nothing\n", "RS_BDTA_BUF_SIZE = 64\n", "RS_BDTA_BUF_SIZE(32) ", "first takes the default text"},
        {"RS_BDTA_BUF_SIZE = 32\n", "", "", "one-sided value equal to the default"},
        {"RS_CACHE_TABLES = A\n", "RS_CACHE_TABLES = B\n", "", "a text parameter is never reported"},
        {"CNNTB_MAX_LEVEL = 1234567890123456\n", "CNNTB_MAX_LEVEL = 1\n", "CNNTB_MAX_LEVEL() ", "long value"},
        {"SEL_RATE_EQU = 0\n", "", "SEL_RATE_EQU(0) ", "0 against the default text 0.000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::string a = file("a.ini", c.a);
        // An empty text is written as one line break, so the file has at least one byte. The
        // upper-case ending shows that the check of the ending ignores case.
        std::string b = file("b.INI", c.b[0] == '\0' ? "\n" : c.b);
        // The fill makes sure that even an empty report writes its own terminator.
        memset(out, 'x', sizeof out);
        ASSERT_EQ(ini_diff_ini_file(nullptr, &mo.mo, a.c_str(), b.c_str(), out, sizeof out - 1), 0);
        EXPECT_STREQ(out, c.want);
    }
}

TEST_F(IniAuxTest, DiffRefusesBadPathsAndLargeFiles)
{
    tracking_obj mo;
    char out[64] = "untouched";
    std::string good = file("g.ini", "SEL_RATE_EQU = 0.3\n");
    std::string bak = file("g.ini.bak", "SEL_RATE_EQU = 0.3\n");
    // The two sizes sit on either side of the limit: 102400 bytes are read, one more is refused.
    std::string big = file("big.ini", std::string(102401, '#'));
    std::string edge = file("edge.ini", std::string(102400, '#'));
    // The ending decides here, since the .bak file holds the same text as the good one.
    EXPECT_EQ(ini_diff_ini_file(nullptr, &mo.mo, good.c_str(), bak.c_str(), out, sizeof out), -8078);
    EXPECT_EQ(ini_diff_ini_file(nullptr, &mo.mo, good.c_str(), big.c_str(), out, sizeof out), -7119);
    EXPECT_EQ(ini_diff_ini_file(nullptr, &mo.mo, good.c_str(), "/nonexistent/x.ini", out, sizeof out), -140);
    // None of the three failures may touch the caller's buffer.
    EXPECT_STREQ(out, "untouched");
    // The file of '#' characters is a single comment line with no settings, so the good file's
    // value is compared with the default and reported.
    EXPECT_EQ(ini_diff_ini_file(nullptr, &mo.mo, good.c_str(), edge.c_str(), out, sizeof out), 0);
    EXPECT_STREQ(out, "SEL_RATE_EQU(0.3) ");
    ini_diff_entry e{};
    // A parameter outside the concerned set has no default text for the comparison and gives -2.
    EXPECT_EQ(ini_get_concerned_ini_default_value_2str(nullptr, &e, INI_P_MAX_SESSIONS), -2);
    EXPECT_EQ(ini_diff_ini_concerned(86), 1);
    EXPECT_EQ(ini_diff_ini_concerned(85), 0);
    EXPECT_EQ(ini_diff_ini_concerned(269), 0);
    EXPECT_TRUE(mo.live.empty()) << "the text is released";
}

// The items handed to the hook, in order. They show how the text was split and trimmed before any
// number was read.
std::vector<std::string> g_parsed;
// Stands in for the host's number parser: 0 and a 64-bit value, or -843 for an empty item.
int32_t parse_int(const char* text, uint32_t len, int64_t* value)
{
    g_parsed.emplace_back(text, len);
    if (len == 0)
        return -843;
    // The item is not terminated at len, as more of the list follows it. It is copied first, or
    // strtoll would read from the caller's whole text.
    char* end = nullptr;
    *value = strtoll(std::string(text, len).c_str(), &end, 10);
    return 0;
}

TEST_F(IniAuxTest, WatchedErrorCodes)
{
    FakeHooks hooks;
    hooks.table.parse_int = parse_int;
    hooks.install();
    int32_t codes[ELOG_ZVERR_MAX];

    g_parsed.clear();
    // Blanks and tabs around an item are cut before the hook sees it.
    EXPECT_EQ(ini_elog_err_arr_init(nullptr, " -503 ,\t-6001 "), 0);
    EXPECT_EQ(g_parsed, (std::vector<std::string>{"-503", "-6001"}));
    ASSERT_EQ(elog_zverr_arr_get(codes), 2);
    EXPECT_EQ(codes[0], -503);
    EXPECT_EQ(codes[1], -6001);

    // The call fails on the empty item, yet the numbers on both sides of it are watched. A failure
    // therefore does not mean that the list is unchanged.
    EXPECT_EQ(ini_elog_err_arr_init(nullptr, "1,,2"), -843) << "three items were due";
    ASSERT_EQ(elog_zverr_arr_get(codes), 2);
    EXPECT_EQ(codes[0], 1);
    EXPECT_EQ(codes[1], 2);

    // Ten codes are the most the list takes. Eleven are refused up front, which leaves the ten in
    // place, unlike the failure above.
    EXPECT_EQ(ini_elog_err_arr_init(nullptr, "1,2,3,4,5,6,7,8,9,10"), 0);
    EXPECT_EQ(elog_zverr_arr_get(codes), 10);
    EXPECT_EQ(ini_elog_err_arr_init(nullptr, "1,2,3,4,5,6,7,8,9,10,11"), -843);
    EXPECT_EQ(elog_zverr_arr_get(codes), 10) << "refused before anything is cleared";
    // The hook returns this number without complaint, as it fits in 64 bits; the caller has to
    // find that it is too large for a code.
    EXPECT_EQ(ini_elog_err_arr_init(nullptr, "99999999999"), -843) << "beyond 32 bits";
    EXPECT_EQ(ini_elog_err_arr_init(nullptr, std::string(76, '1').c_str()), -843);
    EXPECT_EQ(ini_elog_err_arr_init(nullptr, nullptr), -843);
    // An empty text is a valid, empty list, whereas a null pointer is an error.
    EXPECT_EQ(ini_elog_err_arr_init(nullptr, ""), 0);
}

TEST_F(IniAuxTest, DebugSwitches)
{
    set_int(INI_P_MAX_PARALLEL_DEGREE, 128);
    // The limit of switch 3 depends on the parallel degree: 127 passes with a degree of 128 and
    // fails with 16. The refused call leaves the stored 127 alone, even though it is now beyond
    // the limit.
    EXPECT_EQ(ini_set_global_dbg_show_info(nullptr, 3, 127), 0);
    EXPECT_EQ(ini_get_global_dbg_show_info(3), 127u);
    set_int(INI_P_MAX_PARALLEL_DEGREE, 16);
    EXPECT_EQ(ini_set_global_dbg_show_info(nullptr, 3, 127), -3503);
    EXPECT_EQ(ini_get_global_dbg_show_info(3), 127u);
    EXPECT_EQ(ini_set_global_dbg_show_info(nullptr, 1, 2), -3503);
    EXPECT_EQ(ini_set_global_dbg_show_info(nullptr, 4, 1), 0);
    EXPECT_EQ(ini_get_global_dbg_show_info(4), 1u);
    // Switch 5 reports success but stores nothing, so the getter answers 0.
    EXPECT_EQ(ini_set_global_dbg_show_info(nullptr, 5, 7), 0);
    EXPECT_EQ(ini_get_global_dbg_show_info(5), 0u);
}

TEST_F(IniAuxTest, MppCheckMessageInTheZeroState)
{
    ASSERT_EQ(ini_get_mpp_check_cnt(), 51);
    // The message starts with the number of entries in two bytes, low byte first. Each entry
    // follows as a two-byte parameter number in the same order and then its value, which is zero
    // throughout in this state.
    std::vector<unsigned char> want = {51, 0};
    for (int i = 0; i < 51; i++) {
        uint32_t no = ini_get_mpp_check_arr()[i].no;
        want.push_back(static_cast<unsigned char>(no));
        want.push_back(static_cast<unsigned char>(no >> 8));
        // The lengths add up to the expected total: 2 for the count, 51 * 2 for the numbers, 49 *
        // 4 for the ordinary values, then 8 and 1 make 309.
        size_t width = i == 32 ? 8 : i == 33 ? 1 : 4; // UNDO_RETENTION, ALLOWED_CLIENT_VERSIONS
        want.insert(want.end(), width, 0);
    }
    ASSERT_EQ(want.size(), 309u);
    // Filled with a value other than zero, so the zero bytes of the message must really have been
    // written.
    std::vector<unsigned char> buf(1024, 0xAA);
    EXPECT_EQ(ini_get_mpp_check_build_msg(buf.data()), 309u);
    buf.resize(309);
    EXPECT_EQ(buf, want);
    // Pins the two positions that the widths above rely on. A table reordered without this test
    // would otherwise fail with a confusing byte difference.
    EXPECT_EQ(ini_get_mpp_check_arr()[32].no, static_cast<uint32_t>(INI_P_UNDO_RETENTION));
    EXPECT_EQ(ini_get_mpp_check_arr()[33].no, static_cast<uint32_t>(INI_P_ALLOWED_CLIENT_VERSIONS));
    EXPECT_EQ(ini_get_mpp_check_arr()[0].code, -9517);
}

TEST_F(IniAuxTest, ClusterForbiddenList)
{
    // With no list set, nothing is forbidden.
    EXPECT_EQ(ini_rac_forbid_ini(5), 0);
    static const uint32_t arr[] = {5, 9};
    ini_rac_forbid_set(2, arr);
    EXPECT_EQ(ini_rac_forbid_ini(9), 1);
    EXPECT_EQ(ini_rac_forbid_ini(6), 0);
    // A count of 0 empties the list, whatever the array holds.
    ini_rac_forbid_set(0, arr);
    EXPECT_EQ(ini_rac_forbid_ini(9), 0);
}

TEST_F(IniAuxTest, ControlPageWithForeignChecksumIsAccepted)
{
    EventLogCapture log;
    unsigned char page[512] = {};
    // These bytes come back in the log line below as the second and third number of the page
    // address (0, 7, 9).
    page[2] = 7;
    page[4] = 9;
    EXPECT_EQ(ini_check_code(page, sizeof page), 1) << "no checksum stored";
    // Computed while the four checksum bytes at offset 24 are still zero, and stored there
    // afterwards.
    uint32_t sum = os_file_gen_page_checksum(page, 1, sizeof page);
    memcpy(page + 24, &sum, 4);
    EXPECT_EQ(ini_check_code(page, sizeof page), 1);
    EXPECT_TRUE(log.lines().empty());
    // The exclusive or with a non-zero number is sure to change the checksum, whatever its value
    // was.
    sum ^= 0x5A5A;
    memcpy(page + 24, &sum, 4);
    EXPECT_EQ(ini_check_code(page, sizeof page), 1) << "kept for servers moved between versions";
    // A mismatch leaves one log line as its trace; the return value is the same as for a matching
    // page.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("ini_check_code ctl page(0, 7, 9) failed"), std::string::npos)
        << log.lines()[0];
}

TEST_F(IniAuxTest, ReaderFallsBackOnBadCommitWriteAndWatchList)
{
    FakeHooks hooks;
    hooks.table.parse_int = parse_int;
    hooks.install();
    // One bad value of each kind: an unknown word, and a list with an empty item in the middle.
    std::string p = file("cw.ini", "COMMIT_WRITE = SOMETIMES\nELOG_ERR_ARR = 5,,6\n");
    ConsoleCapture console;
    // Bad values here do not fail the read; it returns 0 and replaces them.
    ASSERT_EQ(ini_read_info_for_posix(nullptr, p.c_str(), &temp_ini_info, 1, 0), 0);
    const char* cw = reinterpret_cast<const char*>(temp_ini_info.slots +
                                                   zvini_alter_array_1[INI_P_COMMIT_WRITE].value_offset);
    EXPECT_STREQ(cw, "IMMEDIATE,WAIT");
    // The flag derived from the text has to follow the fallback and not the rejected word.
    EXPECT_EQ(temp_ini_info.commit_write_wait, 1);
    const char* ea = reinterpret_cast<const char*>(temp_ini_info.slots +
                                                   zvini_alter_array_1[INI_P_ELOG_ERR_ARR].value_offset);
    EXPECT_STREQ(ea, "");
    int32_t codes[ELOG_ZVERR_MAX];
    EXPECT_EQ(elog_zverr_arr_get(codes), 0) << "the watched list is emptied";
    std::string out = console.text();
    // Both warnings are due although this read fills the reader's own record, a mode in which the
    // integer range rules print nothing.
    EXPECT_NE(out.find("Global parameter value of COMMIT_WRITE is illegal, use default value!"),
              std::string::npos);
    EXPECT_NE(out.find("Global parameter value of ELOG_ERR_ARR is illegal, use default value!"),
              std::string::npos);
}

TEST_F(IniAuxTest, TitleAndTeardown)
{
    // The 600 characters are too many for the buffer inside the record, so the text is kept on the
    // heap. That gives the tear-down below something to free.
    std::string p = file("t.ini", "LOAD_TABLE = " + std::string(600, 'T') +
                                      "\nUNIX_SOCKET_PATHNAME = /run/zv\n"
                                      "PORT_NUM = 5236\n");
    ConsoleCapture console;
    ini_read_info_low(nullptr, p.c_str());
    testing::internal::CaptureStdout(); // the title goes to the terminal, standard output
    ini_show_title_and_port();
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    // The escape sequence sets the title of a terminal window; it ends with the bell character.
    EXPECT_NE(out.find("\033]0;ZVSERVER " + p + " : 5236 (/run/zv)\a"), std::string::npos);
    // For a long text the slot holds a pointer to the characters and not the characters
    // themselves.
    const char* lt = static_cast<const char*>(rvi::params::slot_load_ptr(
        global_ini_info.slots + zvini_alter_array_1[INI_P_LOAD_TABLE].value_offset));
    EXPECT_EQ(strlen(lt), 600u);
    ini_destroy_only_ini(); // frees the heap copy; the sanitizer build reports a leak otherwise
    lt = static_cast<const char*>(rvi::params::slot_load_ptr(
        global_ini_info.slots + zvini_alter_array_1[INI_P_LOAD_TABLE].value_offset));
    // After the tear-down the slot points back into the record, so it doesn't keep the address of
    // freed memory.
    EXPECT_EQ(lt, global_ini_info.load_table_buf);
    ini_mutex_create(); // the lock went with the tear-down; the next tests need one
}

} // namespace

}  // namespace rvi_t_ini_read_aux_test
