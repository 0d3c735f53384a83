// The mail configuration: reading edges, validation, writers and run-time changes.
#include "os/file.h"
#include "params/cfg_text_file.h"
#include "params/ini_mail.h"
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "params_host.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace rvi_t_ini_mail_test { // own names: the test programs are unity builds

namespace {

using paramstest::ConsoleCapture;
using paramstest::ParamsTest;

// Gives each test its own directory and configuration file, together with the server parameters
// that validation compares sites against. The mail table outlives a single call, so TearDown
// destroys it before the next test starts.
class MailTest : public ParamsTest {
  protected:
    void SetUp() override
    {
        ParamsTest::SetUp();
        // mkdtemp replaces the six X characters in place, which is why it gets the string's own
        // buffer and the result is read back from tmpl.
        std::string tmpl = testing::TempDir() + "rvi_mal_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        file_ = dir_ + "/zvmal.ini";
        // Decides which site counts as this server's own; the sites below write it as "i1", since
        // names are compared without regard to case.
        ini_set_str_value(INI_P_INSTANCE_NAME, "I1");
        // Validation refuses a mail port equal to this one, so the sample sites use 7000 and
        // upwards.
        ini_set_value(INI_P_PORT_NUM, 5236);
        // A server's own default; the fixture's table starts at zero, which the reader refuses
        // when a run-time change reads the written file back.
        ini_set_value(INI_P_MAIL_VPOOL_SIZE, 128);
    }
    void TearDown() override
    {
        mal_cfg_sys_destroy();
        // With an error code the removal reports failure instead of throwing out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        ParamsTest::TearDown();
    }
    // Replaces the file with the text and loads it, returning the reader's code. A self_check of 1
    // adds the checks on the server's own site.
    int32_t read(const std::string& text, int32_t self_check = 0)
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the reader opens the file.
        std::ofstream(file_, std::ios::binary) << text;
        exec_env env{};
        return mal_cfg_sys_init(&env, file_.c_str(), self_check);
    }
    std::string dir_;
    std::string file_;
};

// One complete site. Text may be put before it or after it, because global keys are accepted on
// both sides of a section header.
const char kSite[] = "[S1]\nMAL_INST_NAME = i1\nMAL_HOST = 10.0.0.1\nMAL_PORT = 7000\n";

TEST_F(MailTest, ReadingEdges)
{
    // Fetched once, before the first read, and used by every check below, so the test relies on
    // the table keeping its address through each init and destroy.
    const mal_cfg_sys* sys = mal_cfg_sys_get();
    struct Case {
        const char* why;
        std::string text;
        int32_t rc;
        std::function<void()> check;
    };
    // Limits are applied in different ways: an interval of 1 or 2 is raised to 3 while 0 is kept,
    // but a port outside its range is refused. 4294967297 is 2^32 + 1 and would pass as port 1 if
    // it were cut to 32 bits before the range check. RDMA clears the combine buffer whichever of
    // the two keys comes first.
    const Case cases[] = {
        {"globals only read, then no site is refused", "MAL_CHECK_INTERVAL = 5\n", MAL_ERR_NOT_CONFIGURED,
         [&] { EXPECT_EQ(sys->check_interval, 5); }},
        {"site key before any header", "MAL_PORT = 7000\n" + std::string(kSite), -104, nullptr},
        {"global key before the header is fine", "MAL_CHECK_INTERVAL = 2\n" + std::string(kSite), 0,
         [&] { EXPECT_EQ(sys->check_interval, 3); }},
        {"interval 1 becomes 3", std::string(kSite) + "MAL_CHECK_INTERVAL = 1\n", 0,
         [&] { EXPECT_EQ(sys->check_interval, 3); }},
        {"interval 0 stays 0", std::string(kSite) + "MAL_CHECK_INTERVAL = 0\n", 0,
         [&] { EXPECT_EQ(sys->check_interval, 0); }},
        {"combine buffer 64 raised to 128", std::string(kSite) + "MAL_COMBIN_BUF_SIZE = 64\n", 0,
         [&] { EXPECT_EQ(sys->combin_buf_size, 128); }},
        {"RDMA after the buffer clears it",
         std::string(kSite) + "MAL_COMBIN_BUF_SIZE = 64\nMAL_USE_RDMA = 1\n", 0,
         [&] { EXPECT_EQ(sys->combin_buf_size, 0); }},
        {"RDMA before the buffer clears it",
         "MAL_USE_RDMA = 1\nMAL_COMBIN_BUF_SIZE = 4096\n" + std::string(kSite), 0,
         [&] { EXPECT_EQ(sys->combin_buf_size, 0); }},
        {"send threshold below its range", std::string(kSite) + "MAL_SEND_THRESHOLD = 512\n", -803, nullptr},
        {"bracketed IPv6 loses its brackets", "[S1]\nMAL_INST_NAME = i1\nMAL_HOST = [::1]\nMAL_PORT = 7000\n",
         0, [&] { EXPECT_STREQ(sys->sites[0].mal_host, "::1"); }},
        {"bracketed host name is kept", "[S1]\nMAL_INST_NAME = i1\nMAL_HOST = [server1]\nMAL_PORT = 7000\n",
         0, [&] { EXPECT_STREQ(sys->sites[0].mal_host, "[server1]"); }},
        {"hexadecimal port", "[S1]\nMAL_INST_NAME = i1\nMAL_HOST = h\nMAL_PORT = 0x1F90\n", 0,
         [&] { EXPECT_EQ(sys->sites[0].mal_port, 8080); }},
        {"port 65535 outside the range", "[S1]\nMAL_INST_NAME = i1\nMAL_HOST = h\nMAL_PORT = 65535\n", -803,
         nullptr},
        {"negative port is no integer", "[S1]\nMAL_INST_NAME = i1\nMAL_HOST = h\nMAL_PORT = -1\n", -803,
         nullptr},
        {"port that wraps 32 bits to 1", "[S1]\nMAL_INST_NAME = i1\nMAL_HOST = h\nMAL_PORT = 4294967297\n",
         -803, nullptr},
        {"section names differ only in case", std::string(kSite) + "[s1]\nMAL_INST_NAME = i2\n", -801,
         nullptr},
        {"instance names differ only in case", std::string(kSite) + "[S2]\nMAL_INST_NAME = I1\n", -801,
         nullptr},
        {"host over 64 characters", "[S1]\nMAL_HOST = " + std::string(65, 'h') + "\n", -803, nullptr},
        {"key of another component", std::string(kSite) + "TYPE = 1\n", -802, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ConsoleCapture con;
        EXPECT_EQ(read(c.text), c.rc);
        // The check runs after a refusal too: the first case expects the interval to be stored
        // even though the read fails for want of a site. It must come before the destroy below.
        if (c.check)
            c.check();
        if (c.rc == -104)
            EXPECT_NE(con.text().find("Invalid [mal_name] or the file contains unrecognized characters in [" +
                                      file_ + "]!\n"),
                      std::string::npos);
        mal_cfg_sys_destroy();
    }
}

TEST_F(MailTest, SectionNamesAndTableLimit)
{
    ConsoleCapture con;
    // Sets up the table without a file, so that sections can be created directly.
    mal_cfg_sys_init_ex();
    mal_cfg* cur = nullptr;
    // 128 characters is the longest accepted name, and it is stored in upper case, as the
    // comparison with 'A' shows.
    EXPECT_EQ(mal_cfg_create(std::string(129, 'a').c_str(), &cur, nullptr, "f"), -840);
    EXPECT_EQ(mal_cfg_create(std::string(128, 'a').c_str(), &cur, nullptr, "f"), 0);
    ASSERT_NE(cur, nullptr);
    EXPECT_EQ(cur->name, std::string(128, 'A'));
    EXPECT_EQ(mal_cfg_create("", &cur, nullptr, "f"), -840);
    EXPECT_NE(con.text().find("[subname] is error in f.\n"), std::string::npos);
    mal_cfg_sys_destroy();

    // The table holds 2,048 sites; the next section is refused, not written past the end.
    std::string text;
    // Sections S0 to S2048 are 2,049 in number, one more than fit.
    for (int i = 0; i < 2049; i++)
        text += "[S" + std::to_string(i) + "]\nMAL_INST_NAME = I" + std::to_string(i) + "\n";
    EXPECT_EQ(read(text), MAL_ERR_TOO_MANY);
    // The refusal leaves the sites already taken in the table, so the count stays at the limit.
    EXPECT_EQ(mal_cfg_get_n_site(), MAL_MAX_SITES);
}

TEST_F(MailTest, SelfSiteAndLookups)
{
    // With no instance name set, the site whose instance is called MONITOR is taken as the
    // process's own, in whatever case the file spells it.
    ini_set_str_value(INI_P_INSTANCE_NAME, "");
    ASSERT_EQ(read("[A]\nMAL_INST_NAME = a\nMAL_HOST = h1\nMAL_PORT = 7000\n"
                   "[B]\nMAL_INST_NAME = Monitor\nMAL_HOST = h1\nMAL_PORT = 7001\n"
                   "[C]\nMAL_INST_NAME = c\nMAL_HOST = H2\nMAL_PORT = 7000\nMAL_INST_PORT = 8000\n"
                   "[D]\nMAL_INST_NAME = d\n"),
              0);
    ASSERT_NE(mal_cfg_get_self(), nullptr);
    EXPECT_EQ(mal_cfg_get_self_seqno(), 1);
    EXPECT_STREQ(mal_cfg_get_self_inst_name(), "MONITOR");
    // Sequence numbers are zero-based positions in file order, so C is 2. Hosts match regardless
    // of case, and the port must match as well.
    EXPECT_EQ(mal_cfg_get_seqno_by_mal_info("h2", 7000), 2);
    EXPECT_EQ(mal_cfg_get_seqno_by_mal_info("h2", 7001), -1);
    EXPECT_EQ(mal_cfg_get_seqno_by_inst_name("C"), 2);
    // validation filled C's instance host from its mail host
    EXPECT_EQ(mal_cfg_get_seqno_by_inst_info("H2", 8000), 2);
    // No match is reported as 65535 here but as -1 by the mail lookup above, so callers cannot
    // share one test for failure.
    EXPECT_EQ(mal_cfg_get_seqno_by_inst_info("", 0), 65535);
    // A and B share h1. A number beyond the table, such as 9, gives 0 like two different hosts do.
    EXPECT_EQ(mal_cfg_on_one_site(0, 1), 1);
    EXPECT_EQ(mal_cfg_on_one_site(0, 2), 0);
    EXPECT_EQ(mal_cfg_on_one_site(0, 9), 0);

    // The 99s show whether a refused call has touched the array.
    uint16_t arr[4] = {99, 99, 99, 99};
    uint16_t n = 0;
    // Room for 3 entries is too little with four sites configured, and the array is left as it
    // was.
    EXPECT_EQ(mal_cfg_get_site_arr(0, 1, 3, &n, arr), MAL_ERR_TOO_SMALL);
    EXPECT_EQ(arr[0], 99);
    ASSERT_EQ(mal_cfg_get_site_arr(1, 0, 4, &n, arr), 0); // self and the host-less D left out
    ASSERT_EQ(n, 2);
    EXPECT_EQ(arr[0], 0);
    EXPECT_EQ(arr[1], 2);
    // A count of 0 means no entry is looked at, so the answer is the not-found value. With the two
    // entries {0, 2}, site 2 is at position 1.
    EXPECT_EQ(mal_cfg_find_pos_by_site(0, arr, 0), 65535);
    EXPECT_EQ(mal_cfg_find_pos_by_site(2, arr, 2), 1);

    // Everything starts out non-empty, so the zero port and empty host seen afterwards must have
    // been written by the call. The host buffers hold 64 characters and the terminator.
    uint16_t port = 1, magic = 1;
    char host[65] = "x", inst_host[65] = "x";
    mal_cfg_get_info_by_seqno(3, &port, host, inst_host, &magic); // D has no host
    EXPECT_EQ(port, 0);
    EXPECT_STREQ(host, "");
}

// One configuration with its expected code and a piece of the console message. The piece can stop
// before the file path, which differs from run to run; a null message means that none is looked
// for.
struct ValidateCase {
    const char* why;
    const char* text;
    int32_t self_check;
    int32_t rc;
    const char* message;
};

TEST_F(MailTest, Validation)
{
    // Defaults are filled in before sites are compared: in the third case A names no instance
    // host, takes h from its mail host and so clashes with B on h, 8000. A port of 0 means none
    // and does not clash. A link magic on one site demands an instance host on the others.
    const ValidateCase cases[] = {
        {"same host in other case and same port",
         "[A]\nMAL_INST_NAME = a\nMAL_HOST = Host\nMAL_PORT = 7000\n"
         "[B]\nMAL_INST_NAME = b\nMAL_HOST = host\nMAL_PORT = 7000\n",
         0, -803, "has same mal_host & mal_port(Host, 7000) between A and B in "},
        {"two sites on one host with no data-watch port",
         "[A]\nMAL_INST_NAME = a\nMAL_HOST = h\nMAL_PORT = 7000\nMAL_DW_PORT = 0\n"
         "[B]\nMAL_INST_NAME = b\nMAL_HOST = h\nMAL_PORT = 7001\nMAL_DW_PORT = 0\n",
         0, 0, nullptr},
        {"filled instance host then compared",
         "[A]\nMAL_INST_NAME = a\nMAL_HOST = h\nMAL_PORT = 7000\nMAL_INST_PORT = 8000\n"
         "[B]\nMAL_INST_NAME = b\nMAL_HOST = g\nMAL_PORT = 7001\nMAL_INST_HOST = h\nMAL_INST_PORT = 8000\n",
         0, -803, "has same mal_inst_host & mal_inst_port(h, 8000) between A and B in "},
        {"link magic without instance host elsewhere",
         "[A]\nMAL_INST_NAME = a\nMAL_HOST = h\nMAL_PORT = 7000\nMAL_INST_HOST = h\nMAL_INST_PORT = 8000\n"
         "MAL_LINK_MAGIC = 5\n[B]\nMAL_INST_NAME = b\nMAL_HOST = g\nMAL_PORT = 7001\n",
         0, -803, "B mal_inst_host not configured when mal_link_magic set in "},
        {"mail port equal to the server port", "[A]\nMAL_INST_NAME = a\nMAL_HOST = h\nMAL_PORT = 5236\n", 0,
         -803, "A mal_port[5236] in "},
        {"missing instance name", "[A]\nMAL_HOST = h\nMAL_PORT = 7000\n", 0, -803,
         "MAL_INST_NAME not configured in A\n"},
        {"self missing", "[A]\nMAL_INST_NAME = a\nMAL_HOST = h\nMAL_PORT = 7000\n", 1, -9501,
         "self instance(I1) not found in "},
        {"self without port", "[A]\nMAL_INST_NAME = i1\nMAL_HOST = h\n", 1, -9501,
         "self instance(I1) not configured MAL_HOST or MAL_PORT in "},
        {"self instance port differs from the server's",
         "[A]\nMAL_INST_NAME = i1\nMAL_HOST = h\nMAL_PORT = 7000\nMAL_INST_HOST = h\nMAL_INST_PORT = 8000\n",
         1, -803, "A mal_inst_port[8000] in "},
        {"self with empty listen address",
         "[A]\nMAL_INST_NAME = i1\nMAL_HOST = h\nMAL_PORT = 7000\nMAL_INST_HOST = h\nMAL_INST_PORT = 5236\n",
         1, 0, nullptr},
        {"self ports clash", "[A]\nMAL_INST_NAME = i1\nMAL_HOST = h\nMAL_PORT = 7000\nMAL_DW_PORT = 7000\n",
         1, -803, "A mal_port[7000] cannot be equal with mal_dw_port[7000] in "},
    };
    for (const ValidateCase& c : cases) {
        SCOPED_TRACE(c.why);
        ConsoleCapture con;
        // The self cases depend on the fixture: I1 must be among the instances, and its instance
        // port must agree with 5236.
        EXPECT_EQ(read(c.text, c.self_check), c.rc);
        if (c.message != nullptr)
            EXPECT_NE(con.text().find(c.message), std::string::npos) << con.text();
        mal_cfg_sys_destroy();
    }
}

TEST_F(MailTest, ValidationNormalises)
{
    // Starting from 0 means that the 6001 found afterwards must have come from the file's own
    // site.
    ini_set_value(INI_P_DW_PORT, 0);
    ASSERT_EQ(read("MAL_SYS_BUF_SIZE = 10\nMAL_BUF_SIZE = 100\n"
                   "[A]\nMAL_INST_NAME = i1\nMAL_HOST = h\nMAL_PORT = 7000\nMAL_INST_DW_PORT = 6001\n",
                   1),
              0);
    EXPECT_EQ(ini_get_value(nullptr, INI_P_DW_PORT), 6001);
    // A system buffer smaller than the mail buffer is raised to it, here from 10 to 100. The next
    // read shows that 0 is exempt and stays 0.
    EXPECT_EQ(mal_cfg_get_sys_buf_size(), 100);
    mal_cfg_sys_destroy();
    ASSERT_EQ(read(std::string("MAL_SYS_BUF_SIZE = 0\n") + kSite), 0);
    EXPECT_EQ(mal_cfg_get_sys_buf_size(), 0);
    mal_cfg_sys_destroy();
    // Link magics that differ raise the flag.
    ASSERT_EQ(
        read("[A]\nMAL_INST_NAME = a\nMAL_HOST = h\nMAL_PORT = 7000\nMAL_INST_HOST = h\nMAL_INST_PORT = 1\n"
             "[B]\nMAL_INST_NAME = b\nMAL_HOST = h\nMAL_PORT = 7001\nMAL_INST_HOST = h\nMAL_INST_PORT = 2\n"
             "MAL_LINK_MAGIC = 3\n"),
        0);
    // A has no link magic and so counts as 0, against 3 for B. Both sites name an instance host
    // because a magic on either one requires it.
    EXPECT_EQ(mal_cfg_sys_get_magic_flag(), 1);
}

TEST_F(MailTest, WrittenFileMatchesHandTypedText)
{
    // The server parameters that three mail defaults come from, as a server has them.
    ini_set_value(INI_P_MAIL_BUF_SIZE, 100);
    ini_set_value(INI_P_MAIL_VPOOL_SIZE, 128);
    mal_cfg_sys_init_ex();
    // Opens the state in which sites may be changed. A second call while it is open is refused,
    // and a successful addition does not close it.
    ASSERT_EQ(mal_cfg_try_config(), 0);
    EXPECT_EQ(mal_cfg_try_config(), MAL_ERR_IN_CONFIG);
    // The addition itself writes the file into the given directory, so no separate write call is
    // needed before the comparison.
    ASSERT_EQ(mal_cfg_sys_add("S1", "i1", "10.0.0.1", 7000, "", 0, dir_.c_str(), 0, 0, 0), 0);
    // The instance appears in upper case though it was added as "i1". The instance host and port,
    // being unset, get no line at all, while other zero values are written out.
    const std::string expected = "#Zorvan Database Mail Configuration file\n#this is comments\n"
                                 "MAL_CHECK_INTERVAL     = 30\n"
                                 "MAL_COMBIN_BUF_SIZE    = 0\n"
                                 "MAL_SEND_THRESHOLD = 2048\n"
                                 "MAL_CONN_FAIL_INTERVAL = 10\n"
                                 "MAL_LOGIN_TIMEOUT      = 15\n"
                                 "MAL_BUF_SIZE           = 100\n"
                                 "MAL_SYS_BUF_SIZE       = 0\n"
                                 "MAL_VPOOL_SIZE         = 128\n"
                                 "MAL_COMPRESS_LEVEL     = 0\n"
                                 "MAL_TEMP_PATH          = \n"
                                 "\n[S1]\n"
                                 "    MAL_INST_NAME    = I1\n"
                                 "    MAL_HOST         = 10.0.0.1\n"
                                 "    MAL_PORT         = 7000\n"
                                 "    MAL_DW_PORT      = 0\n"
                                 "    MAL_LINK_MAGIC   = 0\n"
                                 "    MAL_INST_DW_PORT = 0\n";
    EXPECT_EQ(elogtest::read_file(file_), expected);
    // The named writer has no global lines.
    std::string named = dir_ + "/other.ini";
    ASSERT_EQ(mal_cfg_write_to_file_with_name(named.c_str()), 0);
    // The named file consists of the two comment lines followed by the same site text, cut from
    // the expected string at the blank line before [S1].
    EXPECT_EQ(elogtest::read_file(named), "#Zorvan Database Mail Configuration file\n#this is comments\n" +
                                              expected.substr(expected.find("\n[S1]")));
    EXPECT_EQ(mal_cfg_write_to_file_with_name((dir_ + "/no/such/dir/x").c_str()), -140);
}

TEST_F(MailTest, RoundTripWithEveryGlobalOffDefault)
{
    // The values are chosen to survive reading unchanged: 300 is not below the mail buffer's 200,
    // and the three sites share one link magic and each name an instance host. MAL_USE_RDMA is
    // absent; set to 1 it would bring the combine buffer back as 0 instead of 256.
    const std::string text =
        "MAL_CHECK_INTERVAL = 60\nMAL_COMBIN_BUF_SIZE = 256\nMAL_SEND_THRESHOLD = 4096\n"
        "MAL_CONN_FAIL_INTERVAL = 20\nMAL_LOGIN_TIMEOUT = 30\nMAL_BUF_SIZE = 200\n"
        "MAL_SYS_BUF_SIZE = 300\nMAL_VPOOL_SIZE = 400\nMAL_COMPRESS_LEVEL = 5\n"
        "MAL_TEMP_PATH = " +
        dir_ +
        "\nMAL_UTHR_FLAG = 0\nMAL_LEAK_CHECK = 1\nMAL_RDMA_N_TSK = 7\n"
        "MAL_MESSAGE_CHECK = 1\nMAL_CHECK_TIMEOUT = 9\nMAL_CHECK_IP = [::1]\n"
        "[A]\nMAL_INST_NAME = a\nMAL_HOST = h1\nMAL_PORT = 7000\nMAL_INST_HOST = ih\n"
        "MAL_INST_PORT = 8000\nMAL_DW_PORT = 9000\nMAL_LINK_MAGIC = 4\nMAL_INST_DW_PORT = 9100\n"
        "[B]\nMAL_INST_NAME = b\nMAL_HOST = h2\nMAL_PORT = 7001\nMAL_LINK_MAGIC = 4\n"
        "MAL_INST_HOST = ih2\nMAL_INST_PORT = 8001\n"
        "[C]\nMAL_INST_NAME = c\nMAL_HOST = h3\nMAL_PORT = 7002\nMAL_INST_HOST = ih3\n"
        "MAL_INST_PORT = 8002\nMAL_LINK_MAGIC = 4\n";
    ASSERT_EQ(read(text), 0);
    // Static because a table with room for 2,048 sites is large for the stack.
    static mal_cfg_sys before;
    // The copy has to be taken before the destroy below, as the second read fills the same table
    // again. The cast to void* tells the compiler that a raw byte copy is intended.
    memcpy(static_cast<void*>(&before), mal_cfg_sys_get(), sizeof before);
    ASSERT_EQ(mal_cfg_write_to_file(dir_.c_str()), 0);
    mal_cfg_sys_destroy();
    exec_env env{};
    ASSERT_EQ(mal_cfg_sys_init(&env, file_.c_str(), 0), 0);
    const mal_cfg_sys* after = mal_cfg_sys_get();
    ASSERT_EQ(after->n_site, 3);
    // mal_cfg_cmp returns 1 for equal sites, not 0 as strcmp does.
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(mal_cfg_cmp(&before.sites[i], &after->sites[i]), 1) << i;
    EXPECT_EQ(after->check_interval, 60);
    EXPECT_EQ(after->combin_buf_size, 256);
    EXPECT_EQ(after->send_threshold, 4096);
    EXPECT_EQ(after->conn_fail_interval, 20);
    EXPECT_EQ(after->login_timeout, 30);
    EXPECT_EQ(after->buf_size, 200);
    EXPECT_EQ(after->sys_buf_size, 300);
    EXPECT_EQ(after->vpool_size, 400);
    EXPECT_EQ(after->compress_level, 5);
    EXPECT_EQ(std::string(after->temp_path), dir_);
    EXPECT_EQ(after->uthr_flag, 0);
    EXPECT_EQ(after->leak_check, 1);
    EXPECT_EQ(after->rdma_n_tsk, 7);
    EXPECT_EQ(after->message_check, 1);
    EXPECT_EQ(after->check_timeout, 9);
    // The brackets typed around the address were removed on the first read, and the written form
    // must bring back the same bare address.
    EXPECT_STREQ(after->check_ip, "::1");
    EXPECT_EQ(after->use_rdma, 0);
}

TEST_F(MailTest, RunTimeAddRefusals)
{
    mal_cfg_sys_init_ex();
    struct Case {
        const char* why;
        const char* name;
        const char* inst;
        const char* host;
        uint16_t port;
        const char* inst_host;
        uint16_t inst_port;
        uint16_t magic;
        int32_t rc;
    };
    // Without mal_cfg_try_config first, even a valid site is refused.
    EXPECT_EQ(mal_cfg_sys_add("S1", "i1", "h", 7000, "", 0, dir_.c_str(), 0, 0, 0), MAL_ERR_NOT_IN_CONFIG);
    ASSERT_EQ(mal_cfg_try_config(), 0);
    // The site that the duplicate rows collide with: h, 7000 for mail and ih, 8000 for the
    // instance.
    ASSERT_EQ(mal_cfg_sys_add("S1", "i1", "h", 7000, "ih", 8000, dir_.c_str(), 0, 0, 0), 0);
    // Every row departs from an acceptable site in one respect, so its code can be traced to one
    // rule. The duplicate rows use the other case ("s1", "H", "IH") to show that case makes no
    // difference.
    const Case cases[] = {
        {"link magic above 2048", "S2", "i2", "h", 7001, "", 0, 2049, -803},
        {"no host", "S2", "i2", "", 7001, "", 0, 0, -803},
        {"instance port without instance host", "S2", "i2", "h", 7001, "", 8001, 0, -803},
        {"instance port equal to the mail port", "S2", "i2", "h", 7001, "ih", 7001, 0, -803},
        {"port 65534", "S2", "i2", "h", 65534, "", 0, 0, -803},
        {"same name", "s1", "i2", "h", 7001, "", 0, 0, MAL_ERR_SAME_NAME},
        {"same instance", "S2", "I1", "h", 7001, "", 0, 0, MAL_ERR_SAME_INST},
        {"same host and port", "S2", "i2", "H", 7000, "", 0, 0, MAL_ERR_SAME_HOST_PORT},
        {"same instance host and port", "S2", "i2", "h", 7001, "IH", 8000, 0, MAL_ERR_SAME_INST_HOST_PORT},
    };
    const std::string file_before = elogtest::read_file(file_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(mal_cfg_sys_add(c.name, c.inst, c.host, c.port, c.inst_host, c.inst_port, dir_.c_str(), 0,
                                  c.magic, 0),
                  c.rc);
        EXPECT_EQ(mal_cfg_get_n_site(), 1);
    }
    // A refused addition must not rewrite the file.
    EXPECT_EQ(elogtest::read_file(file_), file_before);
    // A rewrite that fails undoes the addition.
    EXPECT_EQ(mal_cfg_sys_add("S2", "i2", "h", 7001, "", 0, (dir_ + "/missing").c_str(), 0, 0, 0), -140);
    EXPECT_EQ(mal_cfg_get_n_site(), 1);
    // The one addition that carried a link magic was refused, so the flag must still be down.
    EXPECT_EQ(mal_cfg_sys_get_magic_flag(), 0);
}

TEST_F(MailTest, DeleteRemovesTheNamedSite)
{
    mal_cfg_sys_init_ex();
    ASSERT_EQ(mal_cfg_try_config(), 0);
    ASSERT_EQ(mal_cfg_sys_add("S1", "i1", "h1", 7000, "", 0, dir_.c_str(), 0, 0, 0), 0);
    ASSERT_EQ(mal_cfg_sys_add("S2", "i2", "h2", 7001, "", 0, dir_.c_str(), 0, 0, 0), 0);
    ASSERT_EQ(mal_cfg_sys_add("S3", "i3", "h3", 7002, "", 0, dir_.c_str(), 0, 0, 0), 0);
    const std::string before = elogtest::read_file(file_);
    // Both names exist, but I3 belongs to S3. A delete that looked at the section name alone would
    // remove S2 here.
    EXPECT_EQ(mal_cfg_sys_del("S2", "I3", dir_.c_str()), -803); // name and instance of two sites
    EXPECT_EQ(mal_cfg_sys_del("S9", "I2", dir_.c_str()), MAL_ERR_BAD_NAME);
    EXPECT_EQ(mal_cfg_sys_del("S2", "I9", dir_.c_str()), MAL_ERR_BAD_INST);
    EXPECT_EQ(mal_cfg_get_n_site(), 3);
    EXPECT_EQ(elogtest::read_file(file_), before);

    // Section and instance are matched regardless of case.
    ASSERT_EQ(mal_cfg_sys_del("s2", "i2", dir_.c_str()), 0);
    ASSERT_EQ(mal_cfg_get_n_site(), 2);
    // Removing the middle site moves S3 from position 2 to 1, and its sequence number has to
    // follow. Every field is checked because a partial move would mix two sites.
    const mal_cfg* a = mal_cfg_get_by_seqno(0);
    const mal_cfg* c = mal_cfg_get_by_seqno(1);
    EXPECT_STREQ(a->name, "S1");
    EXPECT_STREQ(a->mal_host, "h1");
    EXPECT_EQ(a->mal_port, 7000);
    EXPECT_STREQ(c->name, "S3");
    EXPECT_STREQ(c->inst_name, "I3");
    EXPECT_STREQ(c->mal_host, "h3");
    EXPECT_EQ(c->mal_port, 7002);
    EXPECT_EQ(c->seqno, 1);
    const std::string after = elogtest::read_file(file_);
    EXPECT_EQ(after.find("[S2]"), std::string::npos);
    EXPECT_NE(after.find("[S3]"), std::string::npos);
}

// Ends the process at the moment the replacement is about to be written. _exit runs no exit
// handlers or destructors, much as in a sudden death, and 9 sets this end apart from the child's
// ordinary 0.
void die_before_write(size_t, size_t)
{
    _exit(9);
}

TEST_F(MailTest, InterruptedRewriteLeavesTheOldFile)
{
    mal_cfg_sys_init_ex();
    ASSERT_EQ(mal_cfg_try_config(), 0);
    ASSERT_EQ(mal_cfg_sys_add("S1", "i1", "h1", 7000, "", 0, dir_.c_str(), 0, 0, 0), 0);
    const std::string before = elogtest::read_file(file_);
    // The child inherits the table and the open change state, so it can add a site straight away.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Set after the fork, so the hook exists in the child alone and the parent's later writes
        // are unaffected.
        rvi::params::set_replace_write_hook_for_test(die_before_write);
        mal_cfg_sys_add("S2", "i2", "h2", 7001, "", 0, dir_.c_str(), 0, 0, 0);
        // Reached only if the hook did not fire; the parent then sees 0 instead of 9 and the test
        // fails. It also keeps the child from carrying on with the rest of the test program.
        _exit(0);
    }
    int status = paramstest::wait_child(pid, 60);
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 9);
    EXPECT_EQ(elogtest::read_file(file_), before);
}

// Each child adds its own 50 sites to one file; the directory lock and the re-read under
// it keep every child's sites.
TEST_F(MailTest, TwoProcessesAddingSitesKeepAll)
{
    // Done before the fork, so both children start from the same empty table.
    mal_cfg_sys_init_ex();
    pid_t pids[2];
    for (int k = 0; k < 2; k++) {
        pids[k] = fork();
        ASSERT_GE(pids[k], 0);
        if (pids[k] == 0) {
            // The change state belongs to a process, so each child opens its own; both can hold it
            // at once. Failures are counted into the exit status, and the highest count, 51, fits
            // its 8 bits.
            int bad = mal_cfg_try_config() != 0 ? 1 : 0;
            for (int i = 0; i < 50; i++) {
                // The child's number is part of the section, instance and host names, and the port
                // grows with i, so no addition can be refused as a duplicate. Any failure
                // therefore comes from the sharing itself.
                std::string name = "P" + std::to_string(k) + "_" + std::to_string(i);
                std::string host = "h" + std::to_string(k);
                if (mal_cfg_sys_add(name.c_str(), (name + "I").c_str(), host.c_str(),
                                    static_cast<uint16_t>(10000 + i), "", 0, dir_.c_str(), 0, 0, 0) != 0)
                    bad++;
            }
            _exit(bad);
        }
    }
    for (pid_t pid : pids) {
        int status = paramstest::wait_child(pid, 120);
        ASSERT_NE(status, -1) << "a child hung";
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "failed additions";
    }
    // This process's next change starts from the file and so sees all of them too.
    ASSERT_EQ(mal_cfg_try_config(), 0);
    ASSERT_EQ(mal_cfg_sys_add("OWN", "OWNI", "h9", 9000, "", 0, dir_.c_str(), 0, 0, 0), 0);
    // 2 * 50 + 1: the children's sites, which this process's table had not held before, and its
    // own.
    EXPECT_EQ(mal_cfg_get_n_site(), 101);
    // The argument is evaluated first, so the text is in memory before read() truncates the file
    // it came from. Loading it again shows that the file holds the 101 sites, not just the table.
    ASSERT_EQ(read(elogtest::read_file(file_)), 0);
    ASSERT_EQ(mal_cfg_get_n_site(), 101);
    for (int k = 0; k < 2; k++) {
        for (int i = 0; i < 50; i++) {
            std::string name = "P" + std::to_string(k) + "_" + std::to_string(i);
            const mal_cfg* s = mal_cfg_sys_find_mal(nullptr, name.c_str());
            ASSERT_NE(s, nullptr) << name;
            EXPECT_EQ(s->mal_port, 10000 + i);
            EXPECT_EQ(std::string(s->mal_host), "h" + std::to_string(k));
        }
    }
}

// Fails as pwrite does on a disk error: -1 with errno set, nothing written.
long eio_pwrite(int, const void*, unsigned long, long long)
{
    errno = EIO;
    return -1;
}

// Another process added S2 to the file; a change whose replacement fails takes nothing
// from the file into the table and leaves the file as it was, and the next change that
// succeeds carries S2 along.
TEST_F(MailTest, FailedReplacementChangesNeitherTableNorFile)
{
    mal_cfg_sys_init_ex();
    ASSERT_EQ(mal_cfg_try_config(), 0);
    ASSERT_EQ(mal_cfg_sys_add("S1", "i1", "h1", 7000, "", 0, dir_.c_str(), 0, 0, 0), 0);
    // Appended directly to the file, so the table still knows S1 alone.
    std::ofstream(file_, std::ios::app) << "\n[S2]\nMAL_INST_NAME = I2\nMAL_HOST = h2\nMAL_PORT = 7001\n";
    const std::string before = elogtest::read_file(file_);

    // The replacement applies to the whole process until it is reset. Without the reset below, the
    // additions that should succeed would fail as well.
    rvi::os::set_pwrite_for_test(eio_pwrite);
    EXPECT_EQ(mal_cfg_sys_add("S3", "i3", "h3", 7002, "", 0, dir_.c_str(), 0, 0, 0), -140);
    EXPECT_EQ(mal_cfg_sys_del("S1", "I1", dir_.c_str()), -140);
    rvi::os::set_pwrite_for_test(nullptr);
    EXPECT_EQ(elogtest::read_file(file_), before);
    // One site, not two: S2 was in the file when both changes failed, but it must not enter the
    // table unless the new file is in place.
    ASSERT_EQ(mal_cfg_get_n_site(), 1);
    EXPECT_STREQ(mal_cfg_get_by_seqno(0)->name, "S1");

    // The file decides the duplicates: S2 is taken although the table never held it.
    EXPECT_EQ(mal_cfg_sys_add("S2", "i9", "h9", 7009, "", 0, dir_.c_str(), 0, 0, 0), MAL_ERR_SAME_NAME);
    ASSERT_EQ(mal_cfg_sys_add("S3", "i3", "h3", 7002, "", 0, dir_.c_str(), 0, 0, 0), 0);
    ASSERT_EQ(mal_cfg_get_n_site(), 3);
    // The order is that of the file, with the new site at the end, and the sequence numbers run on
    // without a gap.
    const char* const names[] = {"S1", "S2", "S3"};
    for (uint16_t i = 0; i < 3; i++) {
        EXPECT_STREQ(mal_cfg_get_by_seqno(i)->name, names[i]);
        EXPECT_EQ(mal_cfg_get_by_seqno(i)->seqno, i);
    }
    EXPECT_EQ(mal_cfg_get_by_seqno(1)->mal_port, 7001);
    // A site that another process removed cannot be deleted here either.
    std::string text = elogtest::read_file(file_);
    // Cuts from the line end before [S1] up to the one before [S2], so the global lines and the
    // other two sites remain. Both positions are found before anything is erased.
    text.erase(text.find("\n[S1]"), text.find("\n[S2]") - text.find("\n[S1]"));
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << text;
    // The table still holds S1 at this point, yet the name is unknown, because the lookup goes by
    // the file's contents.
    EXPECT_EQ(mal_cfg_sys_del("S1", "I1", dir_.c_str()), MAL_ERR_BAD_NAME);
    ASSERT_EQ(mal_cfg_sys_del("S2", "I2", dir_.c_str()), 0);
    // Three sites less one deletion would leave two. S1 is gone as well, because the successful
    // change took over the file's list of sites.
    ASSERT_EQ(mal_cfg_get_n_site(), 1);
    EXPECT_STREQ(mal_cfg_get_by_seqno(0)->name, "S3");
}

} // namespace

}  // namespace rvi_t_ini_mail_test
