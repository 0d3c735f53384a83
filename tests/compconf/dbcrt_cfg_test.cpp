// Database creation in a scratch working directory with a fake host: the control file's
// options go to the host's parser, nodes are capped at four, and validation fills the
// defaults from the working directory and creates the directories.
#include "compconf/dbcrt_cfg.h"

#include "cfg_file_host.h"
#include "params/ini_table.h"
#include "params/ini_value.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace rvi_t_dbcrt_cfg_test { // own names: the test programs are unity builds

namespace {

// The hooks are plain functions without access to the fixture, so the record and the list of
// options they work on are static. SetUp points rec_ at this test's own record, which makes rec_
// valid only as long as the fixture lives.
class DbcrtCfgTest : public cfgtest::CfgFileTest {
  protected:
    static inline init_ctl_cfg* rec_ = nullptr;
    static inline std::vector<std::string> options_;

    // Stands in for the host's parser: it logs each text and stores nothing but VAV_SEQNO, so
    // other options show up in options_ and not in the record. A name of BAD gives the error code
    // -9999.
    static int32_t parse_option(void*, const char* text)
    {
        options_.push_back(text);
        std::string t = text;
        // rfind with position 0 is a prefix test. The prefix is 10 characters long, so for
        // "VAV_SEQNO=1" atoi starts at the "1".
        if (t.rfind("VAV_SEQNO=", 0) == 0)
            rec_->vav_seqno = static_cast<int16_t>(atoi(t.c_str() + 10));
        return t.rfind("BAD=", 0) == 0 ? -9999 : 0;
    }
    static void* config() { return rec_; }

    void SetUp() override
    {
        CfgFileTest::SetUp();
        // Saved before the switch so that TearDown can return to it; validation builds its default
        // paths from the current directory, here dir_.
        cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        rec_ = rec_store_.get();
        // The static list outlives a test and would otherwise still hold the options of the
        // previous one.
        options_.clear();
        hooks_.table.dbc_option = parse_option;
        hooks_.table.dbc_config = config;
        hooks_.install();
        init_ctl_cfg_init(rec_);
    }
    void TearDown() override
    {
        std::filesystem::current_path(cwd_);
        CfgFileTest::TearDown();
    }
    // Writes text to dbcrt.ini and parses it into rec_, with any message left in msg_. The record
    // is not reset here; a test that needs a fresh one calls init_ctl_cfg_init itself.
    int32_t parse(const std::string& text)
    {
        return init_ctl_cfg_parse(nullptr, rec_, write("dbcrt.ini", text).c_str(), msg_);
    }

    std::unique_ptr<init_ctl_cfg> rec_store_ = std::make_unique<init_ctl_cfg>();
    paramstest::FakeHooks hooks_;
    std::filesystem::path cwd_;
    char msg_[INIT_CTL_MSG_MAX] = {};
};

TEST_F(DbcrtCfgTest, EmptyFileGivesOneDefaultNodeUnderTheWorkingDirectory)
{
    // The parameter supplies the ending of the default log names: database name, two-digit number,
    // then this, as in ZORVAN01.log.
    ini_set_str_value(INI_P_LOG_FILE_POSTFIX_NAME, "log");
    ASSERT_EQ(parse(""), 0);
    // last_node is the index of the last node, so -1 means none. Validation then adds the default
    // node and it becomes 0.
    EXPECT_EQ(rec_->last_node, -1);
    EXPECT_EQ(rec_->from_ctl_file, 1);
    ASSERT_EQ(init_ctl_cfg_validate(rec_, msg_), 0) << msg_;
    const std::string db = dir_ + "/ZORVAN";
    EXPECT_STREQ(rec_->db_path, db.c_str());
    EXPECT_STREQ(rec_->db_name, "ZORVAN");
    EXPECT_EQ(rec_->last_node, 0);
    const init_ctl_node& n = rec_->nodes[0];
    EXPECT_STREQ(n.inst_name, "ZVSERVER");
    EXPECT_EQ(n.port, 5236);
    EXPECT_EQ(n.seqno, 0);
    EXPECT_STREQ(rec_->system_path, (db + "/SYSTEM.DBF").c_str());
    EXPECT_EQ(rec_->system_size, 10);
    EXPECT_STREQ(rec_->roll_path, (db + "/ROLL.DBF").c_str());
    EXPECT_EQ(rec_->roll_size, 128);
    EXPECT_STREQ(rec_->main_path, (db + "/MAIN.DBF").c_str());
    EXPECT_EQ(rec_->main_size, 128);
    EXPECT_STREQ(rec_->huge_path, (db + "/HMAIN").c_str());
    EXPECT_EQ(rec_->ctl_count, 1);
    EXPECT_STREQ(rec_->ctl_paths[0], (db + "/zv.ctl").c_str());
    EXPECT_STREQ(n.ini_path, (db + "/zv.ini").c_str());
    EXPECT_STREQ(n.sqllog_path, (db + "/sqllog.ini").c_str());
    EXPECT_STREQ(n.bak_path, (db + "/bak").c_str());
    EXPECT_EQ(n.log_count, 2);
    EXPECT_STREQ(n.log_paths[0], (db + "/ZORVAN01.log").c_str());
    EXPECT_STREQ(n.log_paths[1], (db + "/ZORVAN02.log").c_str());
    EXPECT_TRUE(std::filesystem::is_directory(db));
    EXPECT_TRUE(std::filesystem::is_directory(db + "/bak"));
}

TEST_F(DbcrtCfgTest, OptionsGoToTheHostParserAsNameValueTexts)
{
    ASSERT_EQ(parse("PAGE_SIZE = 16\n[ep1]\nPORT_NUM = 5300\n"), 0);
    // The blanks around "=" are gone, and the [ep1] header is not passed on as an option; it opens
    // node 0 instead.
    EXPECT_EQ(options_, (std::vector<std::string>{"PAGE_SIZE=16", "PORT_NUM=5300"}));
    EXPECT_EQ(rec_->last_node, 0);
    EXPECT_STREQ(rec_->nodes[0].inst_name, "EP1");
    // Only parsing has run, and the node still has 255; the default node in the test above has 0
    // after validation.
    EXPECT_EQ(rec_->nodes[0].seqno, 255);
    // Node names are stored in upper case and found in any case: "ep1" became "EP1" and "Ep1"
    // finds it.
    EXPECT_EQ(init_ctl_node_find_by_name(rec_, "Ep1"), &rec_->nodes[0]);
    EXPECT_EQ(parse("BAD = 1\n"), -9999); // the parser's code passes through
    EXPECT_STREQ(msg_, "invalid control file.\n");
    EXPECT_EQ(parse("K = " + std::string(1000, 'v') + "\n"), -2206);
}

TEST_F(DbcrtCfgTest, FifthNodeIsRefusedNamingTheLimit)
{
    // The message goes to the process's standard output, so descriptor 1 is pointed at a file.
    // Flushing first keeps text buffered earlier out of that file.
    fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    std::string out_path = dir_ + "/stdout.txt";
    FILE* out = fopen(out_path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    dup2(fileno(out), STDOUT_FILENO);
    paramstest::ConsoleCapture console; // switches console printing on
    int32_t rc = parse("[a]\n[b]\n[c]\n[d]\n[e]\n");
    // Flushed before the descriptor is put back, or buffered text would miss the file and go to
    // the real output.
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    fclose(out);
    EXPECT_EQ(rc, -2206);
    // Index 3 is the fourth node: the four before the limit stay in the record.
    EXPECT_EQ(rec_->last_node, 3);
    std::ifstream in(out_path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("EP count of QSC can not exceed 4 with current release.\n"), std::string::npos)
        << text;
    // Names that differ only in case count as the same node.
    EXPECT_EQ(parse("[a]\n[A]\n"), -801);
    EXPECT_EQ(parse("[" + std::string(128, 'n') + "]\n"), 0);
}

TEST_F(DbcrtCfgTest, RegistrySequenceWithoutPathIsRefused)
{
    // The sequence number is refused both without a node section and with two nodes, as neither
    // text gives a VAV_PATH.
    for (const char* text : {"VAV_SEQNO = 1\n", "VAV_SEQNO = 1\n[a]\n[b]\n"}) {
        init_ctl_cfg_init(rec_);
        ASSERT_EQ(parse(text), 0);
        paramstest::ConsoleCapture console;
        EXPECT_EQ(init_ctl_cfg_validate(rec_, msg_), -1) << text;
        EXPECT_NE(console.text().find("VAV_PATH or VAV_SEQNO is invalid!\n"), std::string::npos);
    }
}

TEST_F(DbcrtCfgTest, HostGivenLogFilesAreKeptAndTheirDirectoriesMade)
{
    // The record is filled directly, without parsing: last_node 0 means one node, and its three
    // log files must survive instead of the default two.
    rec_->last_node = 0;
    rec_->nodes[0].log_count = 3;
    for (int i = 0; i < 3; i++)
        snprintf(rec_->nodes[0].log_paths[i], sizeof rec_->nodes[0].log_paths[i], "%s/logs%d/l.log",
                 dir_.c_str(), i);
    ASSERT_EQ(init_ctl_cfg_validate(rec_, msg_), 0) << msg_;
    EXPECT_EQ(rec_->nodes[0].log_count, 3);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(rec_->nodes[0].log_paths[i], dir_ + "/logs" + std::to_string(i) + "/l.log");
        EXPECT_TRUE(std::filesystem::is_directory(dir_ + "/logs" + std::to_string(i)));
    }
    init_ctl_cfg_init(rec_);
    // With no log files given, the first test gets two by default, but a given count of 1 is
    // refused and not topped up.
    rec_->nodes[0].log_count = 1;
    EXPECT_EQ(init_ctl_cfg_validate(rec_, msg_), -1);
    EXPECT_STREQ(msg_, "the log file number must be equal to or more than 2.\n");
}

TEST_F(DbcrtCfgTest, DatabaseFilesInTheHugePathAreRefused)
{
    // The huge path is not set, so it takes its default, ZORVAN/HMAIN under the working directory,
    // and this file would lie inside it.
    snprintf(rec_->system_path, sizeof rec_->system_path, "%s/ZORVAN/HMAIN/SYSTEM.DBF", dir_.c_str());
    EXPECT_EQ(init_ctl_cfg_validate(rec_, msg_), -7039);
    EXPECT_STREQ(msg_, "Invalid SYSTEM_DBF_PATH, cannot set dbf path in huge path\n");
    init_ctl_cfg_init(rec_);
    snprintf(rec_->system_path, sizeof rec_->system_path, "%s/ZORVAN/HMAINX/SYSTEM.DBF", dir_.c_str());
    EXPECT_EQ(init_ctl_cfg_validate(rec_, msg_), 0) << msg_; // a sibling, not under it
}

TEST_F(DbcrtCfgTest, HelpRequests)
{
    const struct {
        const char* text;
        // 1 needs the whole word in any case; extra characters, an empty text and null give 0.
        int32_t want;
    } rows[] = {{"help", 1}, {"HELP", 1}, {"HeLp", 1}, {"help=x", 0}, {"helpme", 0}, {"", 0}, {nullptr, 0}};
    for (const auto& row : rows)
        EXPECT_EQ(init_para_str_is_help(row.text), row.want) << (row.text ? row.text : "(null)");
    EXPECT_EQ(init_path_is_parent("/a/b", "/a"), 1);
    // A path counts as its own parent, while "/ab" merely shares the letters of "/a": the match
    // has to end at a path separator or at the end of the text.
    EXPECT_EQ(init_path_is_parent("/a", "/a"), 1);
    EXPECT_EQ(init_path_is_parent("/ab", "/a"), 0);
}

} // namespace

} // namespace rvi_t_dbcrt_cfg_test
