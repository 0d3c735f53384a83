// The cluster-synchronisation monitor file: defaults, the address rule (IPv6 in brackets,
// ports), refused values with their messages, and the checks after the read.
#include "compconf/cssm_cfg.h"

#include "cfg_file_host.h"
#include "params/ini_other.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

namespace rvi_t_cssm_cfg_test { // own names: the test programs are unity builds

namespace {

// Checks how the text of a monitor configuration file becomes a cssm_cfg record. A test passes its
// text to read, which writes it to the scratch directory and parses that file into rec_; the test
// then looks at the return code, the record or the message held by a ConsoleCapture. rec_ is not
// cleared between the reads of one test, so tests with several reads also show that a new read
// starts the address list over. The address splitter is called directly, without a file.
class CssmCfgTest : public cfgtest::CfgFileTest {
  protected:
    int32_t read(const std::string& text)
    {
        return cssm_cfg_sys_init(nullptr, &rec_, write("zvcssm.ini", text).c_str());
    }
    cssm_cfg rec_{};
};

TEST_F(CssmCfgTest, ReadsEveryKeyOverDefaults)
{
    // The first address uses a lower-case key and still takes slot 0, so key names match in either
    // case. The three addresses share one key and are stored in file order, which gives the
    // indexes checked below.
    ASSERT_EQ(read("# cluster monitor\n"
                   "CSSM_OGUID = 9223372036854775807\n"
                   "cssm_css_ip = 192.168.0.1:9341\n"
                   "CSSM_CSS_IP = [::1]:9341\n"
                   "CSSM_CSS_IP = ::1:9342\n"
                   "CSSM_LOG_PATH = /tmp/cssm_log/\n"
                   "CSSM_LOG_SPACE_LIMIT = 256\n"
                   "CSSM_MESSAGE_CHECK = 1\n"),
              0);
    EXPECT_EQ(rec_.oguid, INT64_MAX);
    ASSERT_EQ(rec_.css_count, 3u);
    EXPECT_STREQ(rec_.css_hosts[0], "192.168.0.1");
    EXPECT_EQ(rec_.css_ports[0], 9341u);
    EXPECT_STREQ(rec_.css_hosts[1], "[::1]");
    EXPECT_EQ(rec_.css_ports[1], 9341u);
    EXPECT_STREQ(rec_.css_hosts[2], "::1"); // split at the last colon
    EXPECT_EQ(rec_.css_ports[2], 9342u);
    EXPECT_STREQ(rec_.log_path, "/tmp/cssm_log"); // one trailing separator removed
    EXPECT_EQ(rec_.log_interval, 1u);             // defaults stay
    EXPECT_EQ(rec_.log_file_size, 64u);
    EXPECT_EQ(rec_.log_space_limit, 256u);
    EXPECT_EQ(rec_.message_check, 1u);
}

TEST_F(CssmCfgTest, NoAddressFailsTheCount)
{
    EXPECT_EQ(read("CSSM_OGUID = 5\n"), INI_OTHER_ERR_VALUE);
}

TEST_F(CssmCfgTest, SameAddressInOtherLetterCaseIsARepeat)
{
    paramstest::ConsoleCapture console;
    EXPECT_EQ(read("CSSM_CSS_IP = NodeA:9341\nCSSM_CSS_IP = nodea:9341\n"), INI_OTHER_ERR_VALUE);
    EXPECT_NE(console.text().find("Has same CSSM_IP value zvcssm.ini!\n"), std::string::npos);
    // Another port is another address.
    EXPECT_EQ(read("CSSM_CSS_IP = NodeA:9341\nCSSM_CSS_IP = nodea:9342\n"), 0);
}

TEST_F(CssmCfgTest, SeventeenthAddressIsRefused)
{
    std::string text;
    // The host names must differ: a repeated address gives the same error code and would hide
    // which rule refused the read.
    for (int i = 0; i < 16; i++)
        text += "CSSM_CSS_IP = h" + std::to_string(i) + ":9341\n";
    ASSERT_EQ(read(text), 0);
    EXPECT_EQ(rec_.css_count, 16u);
    EXPECT_EQ(read(text + "CSSM_CSS_IP = h16:9341\n"), INI_OTHER_ERR_VALUE);
}

TEST_F(CssmCfgTest, IntegerKeysByTheirRanges)
{
    // The rows sit on both sides of the limits: 5 and 3600 pass while 4 and 3601 fail, and 0 and 1
    // are accepted outside that range. A row with a null message expects success and skips the
    // console check. 9223372036854775808 is one above the signed 64-bit maximum.
    struct Case {
        const char* line;
        int32_t rc;
        const char* message;
    } cases[] = {
        {"CSSM_LOG_INTERVAL = 0", 0, nullptr},
        {"CSSM_LOG_INTERVAL = 1", 0, nullptr},
        {"CSSM_LOG_INTERVAL = 5", 0, nullptr},
        {"CSSM_LOG_INTERVAL = 3600", 0, nullptr},
        {"CSSM_LOG_INTERVAL = 4", -803, "CSSM_LOG_INTERVAL value is invalid(must be 0 or 1 or 5~3600)!\n"},
        {"CSSM_LOG_INTERVAL = 3601", -803, "CSSM_LOG_INTERVAL value is invalid(must be 0 or 1 or 5~3600)!\n"},
        {"CSSM_LOG_FILE_SIZE = 15", -803, "CSSM_LOG_FILE_SIZE value is invalid(must between 16~2048)!\n"},
        {"CSSM_LOG_FILE_SIZE = 2048", 0, nullptr},
        {"CSSM_LOG_SPACE_LIMIT = 255", -803,
         "CSSM_LOG_SPACE_LIMIT value is invalid(must be 0 or 256~4096)!\n"},
        {"CSSM_LOG_SPACE_LIMIT = 4097", -803,
         "CSSM_LOG_SPACE_LIMIT value is invalid(must be 0 or 256~4096)!\n"},
        {"CSSM_MESSAGE_CHECK = 2", -803, "CSSM_MESSAGE_CHECK value is invalid(must be 0 or 1)!\n"},
        {"CSSM_OGUID = 9223372036854775808", -803, "Invalid CSSM_OGUID value!\n"},
        {"CSSM_OGUID = 99999999999999999999", -803, "Invalid CSSM_OGUID value!\n"}, // overflows 64 bits
        {"CSSM_OGUID = 12ab", -803, "Invalid CSSM_OGUID value!\n"},                 // no integer text
        {"CSSM_LOG_PATH = /a\x01/b", -803, "CSSM_LOG_PATH is invalid!\n"},
    };
    // A valid address goes in front of the tested line, otherwise the missing address would fail
    // the rows that expect 0. The capture is made anew per row, so a message from an earlier row
    // cannot satisfy this one.
    for (const Case& c : cases) {
        paramstest::ConsoleCapture console;
        int32_t rc = read(std::string("CSSM_CSS_IP = h:1\n") + c.line + "\n");
        EXPECT_EQ(rc, c.rc) << c.line;
        if (c.message != nullptr)
            EXPECT_NE(console.text().find(c.message), std::string::npos) << c.line;
    }
}

TEST_F(CssmCfgTest, KeysOfNoOrAnotherComponent)
{
    {
        paramstest::ConsoleCapture console;
        EXPECT_EQ(read("CSSM_CSS_IP = h:1\nNO_SUCH_KEY = 1\n"), INI_OTHER_ERR_KEY);
        EXPECT_NE(console.text().find(
                      "Invalid para_name:[NO_SUCH_KEY] or the file contains unrecognized characters!\n"),
                  std::string::npos);
    }
    {
        paramstest::ConsoleCapture console;
        // MON_ID gets the same code as the unknown key but not the message, so the console text is
        // what tells the two cases apart.
        EXPECT_EQ(read("CSSM_CSS_IP = h:1\nMON_ID = 1\n"), INI_OTHER_ERR_KEY);
        EXPECT_EQ(console.text().find("Invalid para_name"), std::string::npos);
    }
    // Sections have no place in this file.
    EXPECT_EQ(read("CSSM_CSS_IP = h:1\n[css]\n"), INI_OTHER_ERR_VALUE);
    // A value over 128 characters.
    EXPECT_EQ(read("CSSM_CSS_IP = h:1\nCSSM_LOG_PATH = /" + std::string(128, 'a') + "\n"),
              INI_OTHER_ERR_VALUE);
}

TEST_F(CssmCfgTest, AddressSplitting)
{
    // 70000 would become 4464 if cut to 16 bits and pass as a port, so the range has to be tested
    // before narrowing. 65535 fits 16 bits but is refused, which makes 65534 the highest port.
    struct Case {
        const char* text;
        int32_t rc;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"host:5236", 0, "host", 5236},
        {"[::1]:9341", 0, "[::1]", 9341},
        {"[fe80::1%eth0]:1", 0, "[fe80::1%eth0]", 1},
        {"::1:5236", 0, "::1", 5236},
        {"h:65534", 0, "h", 65534},
        {"h:65535", -803, nullptr, 0}, // the one port value that means none
        {"h:70000", -803, nullptr, 0}, // beyond 16 bits, never wrapped
        {"h:-1", -803, nullptr, 0},
        {"h:", -803, nullptr, 0},
        {":5236", -803, nullptr, 0}, // colon first
        {"host", -803, nullptr, 0},  // no colon
        {"h:12x", -803, nullptr, 0},
        {"[::1:9341", -803, nullptr, 0}, // bracket not closed before the port
        {"[zz::g]:9341", -803, nullptr, 0},
        {"[]:1", -803, nullptr, 0},
    };
    for (const Case& c : cases) {
        // The preset values differ from what the rows expect, so a successful call that left an
        // output unwritten would show. After a refusal the outputs are not examined.
        char host[CSSM_HOST_MAX + 1] = "unchanged";
        uint16_t port = 7;
        EXPECT_EQ(cssm_cfg_split_ip_port(c.text, host, &port), c.rc) << c.text;
        if (c.rc == 0) {
            EXPECT_STREQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
    // The host limit is 64 characters: 65 are refused and 64 pass with the same valid port, so the
    // length alone decides.
    std::string long_host = std::string(65, 'h') + ":1";
    char host[CSSM_HOST_MAX + 1];
    uint16_t port = 0;
    EXPECT_EQ(cssm_cfg_split_ip_port(long_host.c_str(), host, &port), -803);
    EXPECT_EQ(cssm_cfg_split_ip_port((std::string(64, 'h') + ":1").c_str(), host, &port), 0);
}

TEST_F(CssmCfgTest, MissingPathOrRecord)
{
    // A path that is not given has its own code, -7039, distinct from that of a path naming an
    // absent file.
    EXPECT_EQ(cssm_cfg_sys_init(nullptr, &rec_, nullptr), -7039);
    EXPECT_EQ(cssm_cfg_sys_init(nullptr, &rec_, ""), -7039);
    EXPECT_EQ(cssm_cfg_sys_init(nullptr, &rec_, (dir_ + "/absent.ini").c_str()), INI_OTHER_ERR_OPEN);
}

} // namespace

} // namespace rvi_t_cssm_cfg_test
