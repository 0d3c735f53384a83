// The registry daemon file: reading, ranges, startup-command classes, the restart
// interval and the configuration text.
#include "cluster/zvdcr_cfg.h"
#include "compconf/cfg_file_host.h"
#include "params/ini_line.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace rvi_t_zvdcr_cfg_test { // own names: the test programs are unity builds

namespace {

// The configuration record is shared by the whole process, so it is destroyed before and after
// each test. Without that, values read by one test would be visible in the next one.
class ZvdcrCfgTest : public cfgtest::CfgFileTest {
  protected:
    void SetUp() override
    {
        CfgFileTest::SetUp();
        zvdcr_cfg_sys_destroy();
    }
    // Undoes SetUp in reverse order: the record goes first, then the base fixture.
    void TearDown() override
    {
        zvdcr_cfg_sys_destroy();
        CfgFileTest::TearDown();
    }
    // Writes the text as zvdcr.ini, loads it into the shared record and returns the loader's code.
    // A test may call it several times; pointers from zvdcr_cfg_sys_get then show the newest
    // values, so anything to be compared later must be copied first.
    int32_t read_text(const std::string& text)
    {
        path_ = write("zvdcr.ini", text);
        return zvdcr_cfg_sys_init(nullptr, path_.c_str());
    }
    std::string path_;
};

const std::string kBase = "ZVDCR_PATH = /dev/raw/vav\nZVDCR_SEQNO = 1\n";

TEST_F(ZvdcrCfgTest, MinimalFileTakesTheInitialValues)
{
    ASSERT_EQ(read_text(kBase), 0);
    const zvdcr_cfg_rec* r = zvdcr_cfg_sys_get();
    EXPECT_STREQ(r->vav_path, "/dev/raw/vav");
    EXPECT_EQ(r->ini_path, path_);
    EXPECT_EQ(zvdcr_cfg_get_vav_seqno(), 1);
    // This and the following values are what the record holds when the file does not name the key.
    EXPECT_EQ(r->auto_open_check, 0xFFFFFFFFu);
    EXPECT_EQ(r->ipc_control, 2u);
    EXPECT_EQ(r->au_pre_load_num, 0xFFFF);
    EXPECT_EQ(zvdcr_cfg_get_message_check(), 0u);
    // No startup commands: both restart intervals are replaced by 0.
    EXPECT_EQ(r->asm_restart_itvl, 0u);
    EXPECT_EQ(r->db_restart_itvl, 0u);
    // The path getter is expected to give the address of the record itself, so the comparison is
    // between pointers.
    EXPECT_EQ(zvdcr_cfg_get_vav_path(), r);
}

// Both settings are required, and leaving out either gives -104. Unlike a refused value, this
// failure does not clear the record: the path from the first file is still there. After the second
// file the number getter gives -1, not the 3 that the file contains.
TEST_F(ZvdcrCfgTest, MissingPathOrSequenceNumberIsAnInvalidFile)
{
    EXPECT_EQ(read_text("ZVDCR_PATH = /dev/raw/vav\n"), -104);
    // What was read stays.
    EXPECT_STREQ(zvdcr_cfg_sys_get()->vav_path, "/dev/raw/vav");
    EXPECT_EQ(read_text("ZVDCR_SEQNO = 3\n"), -104);
    EXPECT_EQ(zvdcr_cfg_get_vav_seqno(), -1);
}

// One extra line for the base file, the code the load must return and the start of the console
// output. An empty message makes the prefix comparison pass with any output, so such rows check
// only the code and the reader's line.
struct RangeCase {
    std::string line;
    int32_t rc;
    const char* message;
};

TEST_F(ZvdcrCfgTest, ValuesAreHeldToTheirRanges)
{
    // Rows worth knowing: 0x20 must be read as hexadecimal 32, because stopping at the x would
    // give 0, which is below 30. 4294967297 is 2^32 + 1 and would wrap to an acceptable 1 in 32
    // bits, so it has to be refused before narrowing. ZVDCR_SEQNO = 16 follows the 1 already set
    // by the base text, which shows that a repeated key is checked again.
    const RangeCase cases[] = {
        {"ZVDCR_SEQNO = 16", -803, "ZVDCR_SEQNO must between 0 and 15!\n"},
        {"ZVDCR_AUTO_OPEN_CHECK = 29", -803, "ZVDCR_AUTO_OPEN_CHECK must not less than 30 seconds!\n"},
        {"ZVDCR_AUTO_OPEN_CHECK = 30", 0, ""},
        {"ZVDCR_AUTO_OPEN_CHECK = 0x20", 0, ""},
        {"ZVDCR_AUTO_OPEN_CHECK = 036", 0, ""},
        {"ZVDCR_ASM_RESTART_INTERVAL = 86401", -803,
         "ZVDCR_ASM_RESTART_INTERVAL must between 0 and 86400!\n"},
        {"ZVDCR_MESSAGE_CHECK = 2", -803, "ZVDCR_MESSAGE_CHECK must between 0 and 1!\n"},
        {"ZVDCR_IPC_CONTROL = 3", -803, "ZVDCR_IPC_CONTROL must between 0 and 2!\n"},
        {"ZVDCR_ASM_TRACE_LEVEL = 6", -803, "ZVDCR_ASM_TRACE_LEVEL must between 0 and 5!\n"},
        {"ZVDCR_ASM_TRACE_LEVEL = 65535", 0, ""},
        {"ZVDCR_AU_PRE_LOAD_NUM = 1025", -803, "ZVDCR_AU_PRE_LOAD_NUM must between 0 and 1024!\n"},
        {"ZVDCR_CSS_PORT = 1023", -803, "ZVDCR_CSS_PORT 1023 is invalid!\n"},
        {"ZVDCR_ASM_PORT = 65535", -803, "ZVDCR_ASM_PORT 65535 is invalid!\n"},
        {"ZVDCR_CRASH_CHECK_OPT_COUNT = 31", -803, "ZVDCR_CRASH_CHECK_OPT_COUNT must between 0 and 30!\n"},
        {"ZVDCR_DB_NREAD_CHECK = 4294967295", 0, ""},
        {"ZVDCR_MESSAGE_CHECK = 4294967297", -803, "ZVDCR_MESSAGE_CHECK must between 0 and 1!\n"},
        {"ZVDCR_SEQNO = one", -803, ""},
        {"ZVDCR_NOPE = 1", -802, ""},
        {"VAV_N_GRP = 1", -802, ""},
        {"ZVDCR_MAL_PATH = " + std::string(257, 'm'), -803, ""},
    };
    for (const auto& c : cases) {
        // Created anew for each row, so the captured text belongs to that row's load alone.
        paramstest::ConsoleCapture err;
        EXPECT_EQ(read_text(kBase + c.line + "\n"), c.rc) << c.line;
        // The handler's own line, then the reader's line naming the failing line.
        std::string text = err.text();
        EXPECT_EQ(text.substr(0, strlen(c.message)), c.message) << c.line;
        if (c.rc != 0)
            EXPECT_NE(text.find("error in line 3, code(" + std::to_string(c.rc) + ")"), std::string::npos)
                << text;
        if (c.rc != 0)
            EXPECT_EQ(zvdcr_cfg_sys_get()->vav_path[0], '\0') << "a refused file leaves the record cleared";
    }
}

// The value is handed straight to the setter, without a file, so the handler's message is the only
// output. The limit it prints ends in 294 and the refused value in 295, so the search for the
// value cannot match the limit by accident.
TEST_F(ZvdcrCfgTest, StubKeyMessageNeverShowsTheValue)
{
    paramstest::ConsoleCapture err;
    enable_aq_print = 0; // written whatever the console switch says
    EXPECT_EQ(zvdcr_cfg_add_value("ZVDCR_ZVSTUB_KEY", "4294967295"), -803);
    std::string text = err.text();
    EXPECT_EQ(text, "ZVDCR_ZVSTUB_KEY must between 0 and 4294967294!\n");
    EXPECT_EQ(text.find("4294967295"), std::string::npos);
}

// Type 1 is a known program name followed by a blank, type 2 is another non-empty command, and
// type 0 stands for no command or one naming both programs.
TEST(ZvdcrRestartType, CommandsAreClassified)
{
    struct Case {
        const char* cmd;
        uint32_t type;
        const char* why;
    };
    // The rows also fix which rule comes first. "zvserver zvasmsvr" has a blank after the server
    // name, yet naming both programs gives 0, not 1. With the service word in front, the same pair
    // gives 2.
    const Case cases[] = {
        {"/opt/zv/bin/zvasmsvr dcr_ini=/opt/zv/zvdcr.ini", 1, "the storage manager and a blank"},
        {"/opt/zv/bin/zvasmsvr.sh", 2, "the storage manager and a dot"},
        {"/opt/zv/bin/zvasmsvr", 2, "the storage manager at the end"},
        {"/opt/zv/bin/ZvServer path=/x", 1, "the server and a blank, any case"},
        {"/opt/zv/bin/zvserver", 2, "the server at the end"},
        {"zvserver zvasmsvr", 0, "both programs"},
        {"start ZvAsmSvr zvserver", 0, "both programs in any order and case"},
        {"/etc/init.d/Service zvserver zvasmsvr", 2, "the service word wins"},
        {"/usr/bin/other", 2, "neither program"},
        {"", 0, "empty"},
        {nullptr, 0, "none"},
    };
    // The reason is streamed instead of the command, because the command is null in the last row.
    for (const auto& c : cases) {
        EXPECT_EQ(zvdcr_get_restart_type(c.cmd), c.type) << c.why;
    }
}

// The storage manager command has an interval in the file and keeps its 90. The server command has
// none and gets 60, whereas a file without a startup command ends with 0. "service zvserver start"
// is type 2 although a blank follows the program name, because of the service word.
TEST_F(ZvdcrCfgTest, StartupCommandsSetTheirRestartTypes)
{
    ASSERT_EQ(read_text(kBase +
                        "ZVDCR_ASM_RESTART_INTERVAL = 90\nZVDCR_ASM_STARTUP_CMD = \"/bin/zvasmsvr x\"\n"
                        "ZVDCR_DB_STARTUP_CMD = service zvserver start\n"),
              0);
    const zvdcr_cfg_rec* r = zvdcr_cfg_sys_get();
    EXPECT_EQ(r->asm_restart_type, 1u);
    EXPECT_EQ(r->asm_restart_itvl, 90u);
    EXPECT_EQ(r->db_restart_type, 2u);
    EXPECT_EQ(r->db_restart_itvl, 60u);
    {
        paramstest::ConsoleCapture err;
        // The plus sign keeps the command free of blanks, but it still names both programs and so
        // classifies as 0. That is found after all lines were read, which is why the message comes
        // without a line number, and the record is cleared all the same.
        EXPECT_EQ(read_text(kBase + "ZVDCR_DB_STARTUP_CMD = zvserver+zvasmsvr\n"), -803);
        EXPECT_EQ(err.text(), "ZVDCR_DB_STARTUP_CMD(zvserver+zvasmsvr) value is invalid!\n")
            << "no reader line: the file read";
        EXPECT_EQ(zvdcr_cfg_sys_get()->vav_path[0], '\0');
    }
}

// With 60 stored, a caller passing 100 raises the interval to 100 + 5 = 105 and gets 105 back.
// With 120 stored, already above 100, the record stays as it is and the caller gets its own 100
// back.
TEST_F(ZvdcrCfgTest, DbRestartIntervalIsRaisedPastTheCaller)
{
    ASSERT_EQ(read_text(kBase + "ZVDCR_DB_STARTUP_CMD = zvserver\n"), 0);
    ASSERT_EQ(zvdcr_cfg_sys_get()->db_restart_itvl, 60u);
    EXPECT_EQ(zvdcr_db_restart_itvl_set(100), 105u);
    EXPECT_EQ(zvdcr_cfg_sys_get()->db_restart_itvl, 105u);
    // The getter returns the live record, so the test can change a field in place without loading
    // another file.
    zvdcr_cfg_sys_get()->db_restart_itvl = 120;
    EXPECT_EQ(zvdcr_db_restart_itvl_set(100), 100u);
    EXPECT_EQ(zvdcr_cfg_sys_get()->db_restart_itvl, 120u);
}

// The texts of the record, read from quoted values where they needed quotes, are written so
// that they read back as they were: a path with "#" or ";", a command with blanks at its end.
TEST_F(ZvdcrCfgTest, EveryTextOfTheWrittenFileReadsBack)
{
    // The quotes in the fourth path belong to the value itself, and the fifth ends in a blank.
    // Adding "/mal" for the second key moves that quote or blank into the middle of the text, so
    // both positions are tried.
    const std::string paths[] = {"/dev/raw/vav", "/opt/v#1", "/opt/v;2", "'/opt/v3'", "/opt/v4 "};
    for (const std::string& p : paths) {
        SCOPED_TRACE(p);
        std::string text = "ZVDCR_PATH = ";
        ASSERT_TRUE(rvi::params::append_line_value(text, p.c_str()));
        std::string cmd = "ZVDCR_MAL_PATH = ";
        ASSERT_TRUE(rvi::params::append_line_value(cmd, (p + "/mal").c_str()));
        ASSERT_EQ(read_text(text + "\nZVDCR_SEQNO = 1\n" + cmd + "\n"), 0);
        // Checked before the writer is involved, so a failure here points to the input line or the
        // reader and a later one to the written text.
        ASSERT_EQ(std::string(zvdcr_cfg_sys_get()->vav_path), p) << "as read";
        std::vector<char> buf(8192);
        ASSERT_EQ(zvdcr_cfg_sys_write_to_rec_cap(buf.data(), static_cast<uint32_t>(buf.size())), 0);
        // This load replaces the record, so the comparisons below see only what came through the
        // written text.
        ASSERT_EQ(read_text(buf.data()), 0) << buf.data();
        EXPECT_EQ(std::string(zvdcr_cfg_sys_get()->vav_path), p) << buf.data();
        EXPECT_EQ(std::string(zvdcr_cfg_sys_get()->mal_path), p + "/mal") << buf.data();
    }
}

// Three things are pinned down: the exact layout of the written text, a full round trip through
// the reader, and the result when the buffer is too small.
TEST_F(ZvdcrCfgTest, WrittenTextHasTheFixedFormAndReadsBackEqual)
{
    const std::string text =
        kBase + "ZVDCR_MAL_PATH = /opt/zvmal.ini\nZVDCR_LINK_CHECK_IP = 10.1.1.1\n"
                "ZVDCR_AUTO_OPEN_CHECK = 40\nZVDCR_AUTO_RBL_TIME = 600\n"
                "ZVDCR_ASM_RESTART_INTERVAL = 10\nZVDCR_ASM_STARTUP_CMD = /bin/zvasmsvr\n"
                "ZVDCR_DB_RESTART_INTERVAL = 20\nZVDCR_DB_STARTUP_CMD = /bin/zvserver\n"
                "ZVDCR_ZVSTUB_KEY = 77\nZVDCR_ASM_TRACE_LEVEL = 3\nZVDCR_MESSAGE_CHECK = 1\n"
                "ZVDCR_NEED_PRE_LOAD = 1\nZVDCR_AU_PRE_LOAD_NUM = 12\nZVDCR_IPC_CONTROL = 1\n"
                "ZVDCR_ASM_MAX_FILE_OPEN = 5000\nZVDCR_DB_NREAD_CHECK = 7\nZVDCR_CSS_PORT = 9341\n"
                "ZVDCR_ASM_PORT = 9349\nZVDCR_CHECK_CSS_ACTIVE = 1\nZVDCR_CRASH_CHECK_OPT_COUNT = 9\n";
    ASSERT_EQ(read_text(text), 0);
    // Copied by value, because the second load overwrites the same shared record.
    zvdcr_cfg_rec first = *zvdcr_cfg_sys_get();
    std::vector<char> buf(8192, '\x7f');
    ASSERT_EQ(zvdcr_cfg_sys_write_to_rec_cap(buf.data(), 8192), 0);
    std::string out(buf.data());
    // Key names are padded to 20 characters before " =". Longer ones, such as the 21 characters of
    // ZVDCR_AUTO_OPEN_CHECK, simply push the equals sign along. The reader has to drop the blanks
    // after each value for the round trip to hold.
    const std::string head = "#Zorvan ASM ZVDCR Configuration file\n#this is comments\n"
                             "\tZVDCR_PATH           = /dev/raw/vav        \n"
                             "\tZVDCR_MAL_PATH       = /opt/zvmal.ini        \n"
                             "\tZVDCR_LINK_CHECK_IP  = 10.1.1.1        \n"
                             "\tZVDCR_SEQNO          = 1        \n";
    EXPECT_EQ(out.substr(0, head.size()), head);
    // Starts again at the sequence number line, so the numeric settings are shown to follow the
    // head directly and in this order.
    EXPECT_NE(out.find("\tZVDCR_SEQNO          = 1        \n\tZVDCR_AUTO_OPEN_CHECK = 40        \n"
                       "\tZVDCR_AUTO_RBL_TIME  = 600        \n\tZVDCR_ASM_RESTART_INTERVAL = 10        \n"),
              std::string::npos)
        << out;
    ASSERT_EQ(read_text(out), 0);
    zvdcr_cfg_rec second = *zvdcr_cfg_sys_get();
    // The file's own location is not part of the written text, so it is blanked in both copies
    // before they are compared.
    memset(first.ini_path, 0, sizeof first.ini_path);
    memset(second.ini_path, 0, sizeof second.ini_path);
    // Compares the records byte by byte. A field set in the text above but skipped by the writer
    // would come back with its initial value and differ here.
    EXPECT_EQ(memcmp(&first, &second, sizeof first), 0) << out;

    // A buffer too small gets nothing past its end.
    std::vector<char> small(16, '\x7f');
    // The vector has 16 bytes but the call is told 10. Failure gives -503 and an empty string, and
    // bytes 10 to 15 must keep their fill.
    EXPECT_EQ(zvdcr_cfg_sys_write_to_rec_cap(small.data(), 10), -503);
    EXPECT_EQ(small[0], '\0');
    for (size_t i = 10; i < 16; i++)
        EXPECT_EQ(small[i], '\x7f');
}

// The documented form writes into a buffer of ZVDCR_TEXT_MAX bytes, which holds the longest
// text a record can give: every text field full of characters that need quoting and every
// number at its widest.
TEST_F(ZvdcrCfgTest, LongestTextFitsTheDocumentedBuffer)
{
    // The record is filled directly, not from a file, so the range checks do not apply and each
    // field can take its widest form.
    zvdcr_cfg_rec* r = zvdcr_cfg_sys_get();
    memset(r, 0, sizeof *r);
    for (char* f : {r->vav_path, r->mal_path, r->asm_startup_cmd, r->db_startup_cmd})
        memset(f, '#', ZVDCR_PATH_MAX);
    memset(r->link_check_ip, '#', ZVDCR_IP_MAX);
    // Three digits, the widest a byte can print, although a file may not set more than 15.
    r->seqno = 255;
    // 4294967294 has the full ten digits but differs from 0xFFFFFFFF, which auto_open_check holds
    // when a file does not set it. The 16-bit fields use 65534 for the same reason, as 0xFFFF is
    // the initial au_pre_load_num.
    for (uint32_t* v :
         {&r->auto_open_check, &r->asm_restart_itvl, &r->asm_max_file_open, &r->db_restart_itvl,
          &r->message_check, &r->ipc_control, &r->asm_trace_level, &r->db_nread_check, &r->need_pre_load,
          &r->zvstub_key, &r->auto_rbl_time, &r->check_css_active, &r->crash_check_opt_count})
        *v = 4294967294u;
    r->au_pre_load_num = r->css_port = r->asm_port = 65534;
    std::vector<char> buf(ZVDCR_TEXT_MAX, '\x7f');
    ASSERT_EQ(zvdcr_cfg_sys_write_to_rec(buf.data()), 0);
    // The bounded search cannot run off the buffer if the terminator is missing. A result below
    // the buffer size proves that the terminator was written inside it.
    size_t n = strnlen(buf.data(), buf.size());
    ASSERT_LT(n, buf.size());
    EXPECT_NE(std::string(buf.data(), n).find("\tZVDCR_CRASH_CHECK_OPT_COUNT"), std::string::npos);
    // The form that is told the capacity must succeed with exactly ZVDCR_TEXT_MAX bytes and
    // produce the same text.
    std::vector<char> same(ZVDCR_TEXT_MAX);
    ASSERT_EQ(zvdcr_cfg_sys_write_to_rec_cap(same.data(), ZVDCR_TEXT_MAX), 0);
    EXPECT_STREQ(same.data(), buf.data());
}

} // namespace

} // namespace rvi_t_zvdcr_cfg_test
