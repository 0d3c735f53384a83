// The SQL-log configuration in force: which modes a file gives for SVR_LOG_NAME, the public
// mode, the value rules, the USERS lists and the user table, the totals and the session
// prefix, and the modes built from the server parameters when the file is missing.
#include "compconf/slog_cfg.h"

#include "compconf/mpp_cfg.h"
#include "mem/mem2_pool.h"
#include "params/ini_check.h"
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "slog_test_host.h"

#include <gtest/gtest.h>

#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace rvi_t_slog_cfg_test { // own names: the test programs are unity builds

namespace {

// Each test runs between slog_cfg_init and slog_cfg_deinit on the configuration in force, which
// cfg_ points to. Calls that take no configuration, such as slog_need_write_item and
// slog_get_min_exec_time, therefore answer from what load has just built. A test that loads
// several times frees the modes in between wherever the next check depends on the mode list.
class SlogCfgTest : public slogtest::SlogFileTest {
  protected:
    void SetUp() override
    {
        SlogFileTest::SetUp();
        ASSERT_EQ(slog_cfg_init(nullptr), 0);
        cfg_ = slog_get_cfg();
    }
    void TearDown() override
    {
        // Teardown mirrors SetUp: the configuration is given up before the base fixture ends. cfg_
        // must not be used after this call.
        slog_cfg_deinit(nullptr);
        SlogFileTest::TearDown();
    }
    // Writes sqllog.ini and loads it with flag 1 into the configuration in force.
    int32_t load(const std::string& text, const char* names = "SLOG_ALL")
    {
        write("sqllog.ini", text);
        // A load with flag 1 writes the names it found back into SVR_LOG_NAME, so the wanted names
        // have to be set afresh before each load. The result is 1 when a file was read and 0 when
        // it is missing.
        ini_set_str_value(INI_P_SVR_LOG_NAME, names);
        return slog_cfg_load_info(nullptr, cfg_, 1, nullptr);
    }
    // Walks the list from first, so the result also shows the order in which the modes were
    // linked, and a comparison fails on a wrong order as well as on a wrong set.
    std::vector<std::string> mode_names() const
    {
        std::vector<std::string> out;
        for (slog_mode* m = cfg_->first; m != nullptr; m = m->next)
            out.emplace_back(m->name);
        return out;
    }
    // The comparison is exact, so callers must give the spelling of the file even though
    // SVR_LOG_NAME ignores letter case. A mode that was not built gives nullptr. The pointer
    // belongs to cfg_ and ends with slog_cfg_free.
    slog_mode* mode(const char* name) const
    {
        for (slog_mode* m = cfg_->first; m != nullptr; m = m->next)
            if (strcmp(m->name, name) == 0)
                return m;
        return nullptr;
    }
    static std::string svr_log_name() { return ini_get_str_value(INI_P_SVR_LOG_NAME); }

    slog_cfg* cfg_ = nullptr;
};

// The differing FILE_NUM values show where a mode got its number. The last section holds a global
// key, which would change cfg_ itself if reading went on past the last wanted mode.
const char* const kThreeModes = "FILE_NUM = 7\n"
                                "[M1]\n"
                                "FILE_NUM = 8\n"
                                "[M2]\n"
                                "FILE_NUM = 9\n"
                                "[M3]\n"
                                "ASYNC_FLUSH = 0\n"
                                "[M4]\n"
                                "BUF_KEEP_CNT = 50\n";

TEST_F(SlogCfgTest, OnlyTheWantedModesAreBuiltAndReadingStopsAfterTheLastOne)
{
    // The blanks and the lower-case m1 check that wanted names are trimmed and compared without
    // letter case.
    ASSERT_EQ(load(kThreeModes, " m1 , M3 "), 1);
    EXPECT_EQ(mode_names(), (std::vector<std::string>{"M1", "M3"}));
    EXPECT_EQ(svr_log_name(), "M1,M3") << "the file's spelling, joined by ','";
    EXPECT_EQ(mode("M1")->file_num, 8);
    EXPECT_EQ(mode("M3")->file_num, 7) << "M3 starts from the public mode, not from M2";
    EXPECT_EQ(mode("M3")->async_flush, 0);
    EXPECT_EQ(cfg_->buf_keep_cnt, 6u) << "the global line after [M4] is never read";
}

TEST_F(SlogCfgTest, ModesThatAreNotModesAndTheDefaultMode)
{
    // Keys without any section: one "<DEFAULT>" mode with them.
    ASSERT_EQ(load("FILE_NUM = 11\nMIN_EXEC_TIME = 40\n"), 1);
    ASSERT_EQ(mode_names(), std::vector<std::string>{"<DEFAULT>"});
    EXPECT_EQ(mode("<DEFAULT>")->file_num, 11);
    EXPECT_EQ(svr_log_name(), "<DEFAULT>");
    EXPECT_EQ(cfg_->min_exec_time, 40);
    // Drops the modes of this load, so that the next check of the names sees only its own.
    slog_cfg_free(nullptr, cfg_);

    // "<DEFAULT>", "<PUBLIC>" and an empty name are skipped, their keys too; a section
    // not named in SVR_LOG_NAME as well.
    ASSERT_EQ(load("FILE_NUM = 3\n[<default>]\nFILE_NUM = 4\n[<PUBLIC>]\nFILE_NUM = 5\n[ ]\nFILE_NUM = 6\n"
                   "[X]\nFILE_NUM = 9\n[SLOG_ALL]\nASYNC_FLUSH = 0\n"),
              1);
    ASSERT_EQ(mode_names(), std::vector<std::string>{"SLOG_ALL"});
    // Each skipped section carries its own number, 4, 5, 6 and 9, so a key leaking out of one of
    // them would show which one it was. 3 can only come from the line before the first section.
    EXPECT_EQ(mode("SLOG_ALL")->file_num, 3);
    EXPECT_EQ(mode("SLOG_ALL")->async_flush, 0);
    slog_cfg_free(nullptr, cfg_);

    // No name wanted: reading stops at the first section and the public mode is used.
    ASSERT_EQ(load("FILE_NUM = 12\n[M1]\nFILE_NUM = 13\n", ""), 1);
    ASSERT_EQ(mode_names(), std::vector<std::string>{"<DEFAULT>"});
    EXPECT_EQ(mode("<DEFAULT>")->file_num, 12);
    slog_cfg_free(nullptr, cfg_);

    // An empty file reads as a file without lines.
    ASSERT_EQ(load(""), 1);
    ASSERT_EQ(mode_names(), std::vector<std::string>{"<DEFAULT>"});
    EXPECT_EQ(mode("<DEFAULT>")->switch_limit, 128) << "switch mode 2 with limit 0";
}

// One row of the value table: the lines put under [M], the field they should reach and the value
// expected there. The member pointer lets rows for different fields share one loop.
struct ValueCase {
    const char* lines;
    int32_t slog_mode::*field;
    int32_t want;
    const char* why;
};

TEST_F(SlogCfgTest, ModeValuesAndTheSwitchLimitRule)
{
    // A refused value falls back to the default, not to the nearest edge: FILE_NUM = 1025 gives 5,
    // not 1024. For SWITCH_LIMIT both range and fallback depend on SWITCH_MODE: 500 under mode 1
    // is below 1000 and becomes 100000, while 40000 under mode 3 is above 30000 and becomes 60.
    const ValueCase cases[] = {
        {"SWITCH_MODE = 3\nSWITCH_LIMIT = 40000", &slog_mode::switch_limit, 60, "mode 3 keeps 1..30000"},
        {"SWITCH_MODE = 3\nSWITCH_LIMIT = 30000", &slog_mode::switch_limit, 30000, "mode 3 upper edge"},
        {"SWITCH_MODE = 1\nSWITCH_LIMIT = 500", &slog_mode::switch_limit, 100000, "mode 1 keeps 1000.."},
        {"SWITCH_MODE = 1\nSWITCH_LIMIT = 10000000", &slog_mode::switch_limit, 10000000, "mode 1 upper edge"},
        {"SWITCH_LIMIT = 2000", &slog_mode::switch_limit, 2000, "mode 2 (default) keeps 1..2000"},
        {"SWITCH_LIMIT = 2001", &slog_mode::switch_limit, 128, "mode 2 beyond"},
        {"SWITCH_MODE = 0\nSWITCH_LIMIT = -5", &slog_mode::switch_limit, -5, "mode 0 is left alone"},
        {"SWITCH_MODE = 4", &slog_mode::switch_mode, 2, "out of 0..3"},
        {"FILE_NUM = 1", &slog_mode::file_num, 5, "below 2"},
        {"FILE_NUM = 1024", &slog_mode::file_num, 1024, "upper edge"},
        {"FILE_NUM = 1025", &slog_mode::file_num, 5, "above 1024"},
        {"FILE_NUM = 12abc", &slog_mode::file_num, 5, "not a number"},
        {"ASYNC_FLUSH = 0", &slog_mode::async_flush, 0, ""},
        {"ASYNC_FLUSH = 2", &slog_mode::async_flush, 1, "out of 0..1"},
        {"PART_STOR = 1", &slog_mode::part_stor, 1, ""},
        {"USER_MODE = 3", &slog_mode::user_mode, 0, "out of 0..2"},
        {"MIN_EXEC_TIME = 2147483647", &slog_mode::min_exec_time, 2147483647, "upper edge"},
        {"MIN_EXEC_TIME = 2147483648", &slog_mode::min_exec_time, 0, "beyond i32"},
        {"MIN_EXEC_TIME = -1", &slog_mode::min_exec_time, 0, "negative"},
        {"EXECTIME_PREC_FLAG = 1", &slog_mode::exectime_prec_flag, 1, ""},
        {"min_exec_time = 9", &slog_mode::min_exec_time, 9, "keys ignore letter case"},
        {"NO_SUCH_KEY = 9", &slog_mode::file_num, 5, "unknown keys are ignored"},
    };
    for (const ValueCase& c : cases) {
        // All rows share the same checks, so the trace is what names the failing row. A failing
        // ASSERT leaves the whole test, and the rows after it do not run.
        SCOPED_TRACE(c.lines);
        ASSERT_EQ(load(std::string("[M]\n") + c.lines + "\n", "M"), 1);
        ASSERT_NE(mode("M"), nullptr);
        EXPECT_EQ(mode("M")->*c.field, c.want) << c.why;
        slog_cfg_free(nullptr, cfg_);
    }
}

TEST_F(SlogCfgTest, FilePathMustBeAUsableDirectory)
{
    // The load has to make this path itself; the stat below confirms it. The second mode checks
    // that quotes around nothing count as an empty path.
    std::string made = dir_ + "/logs/sub";
    ASSERT_EQ(load("[M]\nFILE_PATH = " + made + "\n[N]\nFILE_PATH = ''\n", "M,N"), 1);
    EXPECT_STREQ(mode("M")->file_path, made.c_str());
    struct stat st {};
    EXPECT_EQ(stat(made.c_str(), &st), 0) << "the directory is created";
    EXPECT_STREQ(mode("N")->file_path, "../log") << "an empty path keeps the default";
    slog_cfg_free(nullptr, cfg_);

    // The name exists but is a plain file, so finding something at the path is not enough for it
    // to be taken.
    write("plain", "x");
    ASSERT_EQ(load("[M]\nFILE_PATH = " + dir_ + "/plain\n", "M"), 1);
    EXPECT_STREQ(mode("M")->file_path, "../log") << "a file is no directory";
}

TEST_F(SlogCfgTest, GlobalKeysAnywhereWithTheirRanges)
{
    // Two of the global keys stand under [M] and still reach cfg_. 010 would be a valid 10 if read
    // as decimal, so the 8 shows that the octal form is used; 0x800 is 2048.
    ASSERT_EQ(load("BUF_SIZE = 200000\n[M]\nBUF_TOTAL_SIZE = 0x800\nBUF_KEEP_CNT = 010\n", "M"), 1);
    EXPECT_EQ(cfg_->buf_size, 1024u) << "200000 is beyond 102400";
    EXPECT_EQ(cfg_->buf_total_size, 2048u) << "hexadecimal";
    EXPECT_EQ(cfg_->buf_keep_cnt, 8u) << "a leading 0 is octal";
    slog_cfg_free(nullptr, cfg_);
    // Puts the global values back. Otherwise 2048 and 8 from the load above could remain where the
    // refused values below are expected to leave the defaults 10240 and 6.
    slog_cfg_set_default(cfg_);

    // 50 is accepted, while 1023 and 101 each lie one step outside their range.
    ASSERT_EQ(load("BUF_SIZE = 50\nBUF_TOTAL_SIZE = 1023\nBUF_KEEP_CNT = 101\n[M]\n", "M"), 1);
    EXPECT_EQ(cfg_->buf_size, 50u);
    EXPECT_EQ(cfg_->buf_total_size, 10240u);
    EXPECT_EQ(cfg_->buf_keep_cnt, 6u);
    EXPECT_EQ(mode("M")->file_num, 5) << "a global line is no mode key";
}

TEST_F(SlogCfgTest, UsersListsAccumulateAndAnEmptyLineEmptiesThem)
{
    // A mode starts with the public list. Its first USERS line replaces that list and later ones
    // are appended with ':': JOINED goes from pub1:pub2 to a:b and then to a:b:c. An empty first
    // line replaces the list with nothing, which differs from having no line at all, as in
    // INHERIT.
    ASSERT_EQ(load("USERS = pub1:pub2\n"
                   "[INHERIT]\n"
                   "[EMPTIED]\n"
                   "USERS =\n"
                   "[JOINED]\n"
                   "USERS = a:b\n"
                   "USERS = c\n"
                   "[RESTART]\n"
                   "USERS = own\n",
                   "INHERIT,EMPTIED,JOINED,RESTART"),
              1);
    EXPECT_STREQ(mode("INHERIT")->users, "pub1:pub2");
    EXPECT_STREQ(mode("EMPTIED")->users, "");
    EXPECT_STREQ(mode("JOINED")->users, "a:b:c");
    EXPECT_STREQ(mode("RESTART")->users, "own") << "the first USERS line replaces the public list";
}

TEST_F(SlogCfgTest, UsersListsMoveToABlockAndStopAtTheirLimits)
{
    // Two lines of 300 characters and the ':' between them make 601.
    std::string u300(300, 'u');
    std::string v300(300, 'v');
    std::string many = "[COUNT]\n";
    for (int i = 0; i < 40; i++)
        many += "USERS = n" + std::to_string(i) + "\n";
    std::string big = "[BIG]\n";
    for (int i = 0; i < 20; i++)
        big += "USERS = " + std::string(2000, static_cast<char>('a' + i)) + "\n";
    ASSERT_EQ(
        load("USERS = " + u300 + "\nUSERS = " + v300 + "\n[INHERIT]\n" + many + big, "INHERIT,COUNT,BIG"), 1);
    slog_mode* inh = mode("INHERIT");
    EXPECT_NE(inh->users, inh->users_inline) << "601 characters leave the inline area";
    EXPECT_EQ(std::string(inh->users), u300 + ":" + v300);

    std::string want;
    // Only n0 to n31 are expected; the lines from n32 on are dropped. The joined text is 117
    // characters long, so this limit is met while the list is still in the inline area.
    for (int i = 0; i < 32; i++)
        want += (i ? ":n" : "n") + std::to_string(i);
    EXPECT_EQ(std::string(mode("COUNT")->users), want) << "at most 32 USERS lines";
    EXPECT_EQ(mode("COUNT")->users, mode("COUNT")->users_inline);

    // 16 names of 2000 make 32,015 characters; the 17th would pass 32,767.
    std::string b = mode("BIG")->users;
    // A name that does not fit is dropped whole, not cut: a 17th would need 32,015 + 1 + 2,000 =
    // 34,016 characters. The last one kept is number 15 counted from 0, hence the letter 'p'.
    EXPECT_EQ(b.size(), 16u * 2000u + 15u);
    EXPECT_EQ(b.back(), 'p');
}

TEST_F(SlogCfgTest, TheUserTableDecidesWhoIsLogged)
{
    ASSERT_EQ(load("[ONLY]\nUSER_MODE = 1\nUSERS = alice : Bob\n"
                   "[NOT]\nUSER_MODE = 2\nUSERS = carol\n"
                   "[ALL]\nUSERS = alice\n",
                   "ONLY,NOT,ALL"),
              1);
    // The table is built from the users lists of the modes, so this comes after the load and
    // before the first question to slog_cfg_user_need_record.
    slog_cfg_add_user(nullptr, cfg_);
    ASSERT_NE(cfg_->user_tbl, nullptr);
    // USER_MODE 1 logs only the listed users and 2 logs all but them. The mode without USER_MODE
    // ignores its list, so zed is logged there as well as alice. Names match without letter case
    // and without the blanks around ':'.
    struct Case {
        const char* mode;
        const char* user;
        int32_t want;
    } cases[] = {
        {"ONLY", "alice", 1}, {"ONLY", "BOB", 1},  {"ONLY", "carol", 0}, {"NOT", "carol", 0},
        {"NOT", "CAROL", 0},  {"NOT", "alice", 1}, {"ALL", "zed", 1},    {"ALL", "alice", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(slog_cfg_user_need_record(cfg_, mode(c.mode), c.user), c.want) << c.mode << " " << c.user;
}

TEST_F(SlogCfgTest, ItemsMasksTotalsAndTheSessionPrefix)
{
    // Set before the load, because the load puts the number into the prefix text.
    ini_set_value(INI_P_QSC_SEQNO, 3);
    ASSERT_EQ(load("[A]\nITEMS = 0\n", "A"), 1);
    // A mask of 0 means every item, not none, which is why the loop below expects 1 for each bit.
    EXPECT_EQ(mode("A")->items_mask, 0u);
    EXPECT_EQ(cfg_->items_mask, 0u);
    for (uint32_t bit = 0; bit < 16; bit++)
        EXPECT_EQ(slog_need_write_item(1u << bit), 1) << "every item is written, bit " << bit;
    EXPECT_STREQ(cfg_->nsess_prefix, "(EP[3] sess:NULL thrd:NULL user:NULL trxid:NULL stmt:NULL)");
    slog_cfg_free(nullptr, cfg_);

    ASSERT_EQ(
        load("[A]\nITEMS = 3:5\nMIN_EXEC_TIME = 30\n[B]\nITEMS = 12\nMIN_EXEC_TIME = 20\nPART_STOR = 1\n",
             "A,B"),
        1);
    // Item n sets bit n - 1: 3:5 gives 0x4 | 0x10 = 0x14, and 12 gives 0x800. The total joins the
    // masks of both modes.
    EXPECT_EQ(mode("A")->items_mask, 0x14u);
    EXPECT_EQ(cfg_->items_mask, 0x14u | 0x800u);
    EXPECT_EQ(slog_need_write_item(SLOG_ITEM_SESS), 1);
    EXPECT_EQ(slog_need_write_item(SLOG_ITEM_USER), 0);
    EXPECT_EQ(slog_need_write_item(0x10000u | SLOG_ITEM_USER), 0) << "only the low 16 bits count";
    // The total is the smaller of 30 and 20, so a statement that B wants is not held back by the
    // higher limit of A. In the same way part_stor is set although only B asks for it.
    EXPECT_EQ(slog_get_min_exec_time(), 20);
    EXPECT_EQ(cfg_->part_stor, 1u);
    EXPECT_STREQ(cfg_->nsess_prefix, "(sess:NULL thrd:NULL trxid:NULL)");
    slog_cfg_free(nullptr, cfg_);

    // Joining the bits alone would give 0x800 and lose the other items that B writes, so a mode
    // mask of 0 has to win over the union.
    ASSERT_EQ(load("[A]\nITEMS = 12\n[B]\nITEMS = 0\n", "A,B"), 1);
    EXPECT_EQ(cfg_->items_mask, 0u) << "one mode writing every item makes the total 0";
    slog_cfg_free(nullptr, cfg_);

    // The prefix depends on the items in force, so each row loads a file of its own. Item 13 gives
    // the same full prefix as ITEMS = 0 above.
    struct PrefixCase {
        const char* items;
        const char* prefix;
    } prefixes[] = {
        {"7", ")"},                       // bit 6: among bits 1..7, none of the six
        {"12", ""},                       // bit 11 alone: no item of bits 1..7
        {"2", "(EP[3])"},                 // the instance number alone
        {"6:4", "(user:NULL stmt:NULL)"}, // order is the prefix's, not the list's
        {"13", "(EP[3] sess:NULL thrd:NULL user:NULL trxid:NULL stmt:NULL)"},
    };
    for (const PrefixCase& p : prefixes) {
        ASSERT_EQ(load(std::string("[A]\nITEMS = ") + p.items + "\n", "A"), 1);
        EXPECT_STREQ(cfg_->nsess_prefix, p.prefix) << p.items;
        slog_cfg_free(nullptr, cfg_);
    }
}

TEST_F(SlogCfgTest, TraceMasksFromTheirText)
{
    // When only one mask has a bit of its own, the other gets bit 0. In 0x200010 the common bit
    // 0x200000 goes to both and 0x10 to mask 1 only, so mask 2 becomes 0x200000 | 0x1. A common
    // bit alone adds no bit 0.
    struct Case {
        uint32_t mask, m1, m2;
        const char* why;
    } cases[] = {
        {0x1u, 0x1u, 0x1u, "the default"},
        {0x10u, 0x10u, 0x1u, "mask 1 alone gives mask 2 bit 0"},
        {0x2000000u, 0x1u, 0x2000000u, "mask 2 alone gives mask 1 bit 0"},
        {0x4000000u, 0x4000000u, 0x4000000u, "a common bit goes to both"},
        {0x200010u, 0x200010u, 0x200001u, "common bit beside a mask 1 bit"},
        {0x20000u, 0x0u, 0x0u, "a bit of neither"},
    };
    for (const Case& c : cases) {
        // Both start at 7, a value no row expects, so a mask that the call failed to write would
        // be noticed, even where 0 is wanted.
        uint32_t m1 = 7, m2 = 7;
        slog_decode_trace_mask_inner(c.mask, &m1, &m2);
        EXPECT_EQ(m1, c.m1) << c.why;
        EXPECT_EQ(m2, c.m2) << c.why;
    }

    ini_set_value(INI_P_SVR_LOG, 1);
    ASSERT_EQ(
        load("[A]\nSQL_TRACE_MASK = 5:22\n[C]\nSQL_TRACE_MASK = 0\n[B]\nSQL_TRACE_MASK = 26\n", "A,B,C"), 1);
    EXPECT_STREQ(mode("A")->trace_mask_str, "5:22");
    // Items 5 and 22 are bits 4 and 21, that is 0x10 | 0x200000.
    EXPECT_EQ(mode("A")->trace_mask1, 0x200010u);
    EXPECT_EQ(mode("A")->trace_mask2, 0x200001u);
    EXPECT_STREQ(mode("C")->trace_mask_str, "1") << "0 is no trace item";
    // C keeps bit 0 in both masks: the union stops there and B adds nothing.
    EXPECT_EQ(cfg_->trace_mask1, 1u);
    EXPECT_EQ(cfg_->trace_mask2, 1u);
    slog_cfg_free(nullptr, cfg_);

    // Here each mode has bit 0 in just one of its masks: A in mask 2, B in mask 1. That does not
    // end the union, unlike mode C above with bit 0 in both, so the bits of both modes are joined.
    ASSERT_EQ(load("[A]\nSQL_TRACE_MASK = 5\n[B]\nSQL_TRACE_MASK = 26\n", "A,B"), 1);
    EXPECT_EQ(cfg_->trace_mask1, 0x10u | 0x1u);
    EXPECT_EQ(cfg_->trace_mask2, 0x1u | 0x2000000u);
    EXPECT_EQ(ini_get_sql_log_mask(), 0x11u) << "the whole-set check reads the configuration in force";
}

TEST_F(SlogCfgTest, MissingFileBuildsOneModeFromTheServerParameters)
{
    // No sqllog.ini is written in this test, so each load returns 0 and takes its values from the
    // parameters set here.
    std::string plog = dir_ + "/plog";
    ini_set_str_value(INI_P_SVR_LOG_FILE_PATH, plog.c_str());
    ini_set_value(INI_P_SVR_LOG_FILE_NUM, 9);
    ini_set_value(INI_P_SVR_LOG_ASYNC_FLUSH, 0);
    ini_set_value(INI_P_SVR_LOG_MIN_EXEC_TIME, 77);
    ini_set_value(INI_P_SVR_LOG_SWITCH_COUNT, 5000);
    ini_set_str_value(INI_P_SQL_TRACE_MASK, "3:5");
    ini_set_value(INI_P_SVR_LOG, 2);
    ini_set_str_value(INI_P_SVR_LOG_NAME, "ANY");
    ASSERT_EQ(slog_cfg_load_info(nullptr, cfg_, 1, nullptr), 0);
    ASSERT_EQ(mode_names(), std::vector<std::string>{"<DEFAULT>"});
    slog_mode* m = cfg_->first;
    EXPECT_EQ(svr_log_name(), "<DEFAULT>");
    // SVR_LOG 2 gives switch mode 1, whose range keeps 5000 as it is.
    EXPECT_EQ(m->switch_mode, 1);
    EXPECT_EQ(m->switch_limit, 5000);
    EXPECT_EQ(m->file_num, 9);
    EXPECT_EQ(m->async_flush, 0);
    EXPECT_EQ(m->min_exec_time, 77);
    EXPECT_STREQ(m->file_path, plog.c_str());
    EXPECT_STREQ(m->trace_mask_str, "3:5");
    // Items 3 and 5 are bits 2 and 4, so mask 1 is 0x4 | 0x10. Mask 2 has no bit of its own and
    // gets bit 0.
    EXPECT_EQ(m->trace_mask1, 0x14u);
    EXPECT_EQ(m->trace_mask2, 0x1u);
    EXPECT_EQ(cfg_->min_exec_time, 77);
    EXPECT_EQ(cfg_->trace_mask1, 0x14u);
    slog_cfg_free(nullptr, cfg_);

    ini_set_value(INI_P_SVR_LOG_SWITCH_COUNT, 500);
    ASSERT_EQ(slog_cfg_load_info(nullptr, cfg_, 1, nullptr), 0);
    EXPECT_EQ(cfg_->first->switch_limit, 100000) << "SVR_LOG 2 keeps 1000..10000000";
    slog_cfg_free(nullptr, cfg_);

    ini_set_value(INI_P_SVR_LOG_SWITCH_COUNT, 1500);
    ini_set_value(INI_P_SVR_LOG, 3);
    ASSERT_EQ(slog_cfg_load_info(nullptr, cfg_, 1, nullptr), 0);
    m = cfg_->first;
    EXPECT_EQ(m->switch_mode, 0);
    EXPECT_EQ(m->switch_limit, 1500) << "1..2000 is kept";
    // Under SVR_LOG 3 the items and the trace text are fixed: SQL_TRACE_MASK still holds 3:5, yet
    // the mode gets 26. Item 10 is bit 9, hence 512.
    EXPECT_STREQ(m->items_str, "10");
    EXPECT_EQ(m->items_mask, 512u);
    EXPECT_EQ(cfg_->items_mask, 512u);
    EXPECT_STREQ(m->trace_mask_str, "26");
    // Item 26 is bit 25; the masks follow the text.
    EXPECT_EQ(m->trace_mask1, 0x1u);
    EXPECT_EQ(m->trace_mask2, 0x2000000u);
    EXPECT_EQ(cfg_->trace_mask2, 0x2000000u);
    EXPECT_STREQ(cfg_->nsess_prefix, "") << "item 10 is none of the prefix items";
    slog_cfg_free(nullptr, cfg_);

    // The loads with flag 1 have replaced the name with <DEFAULT>. It is set again so that the
    // last check can tell whether flag 0 touched it.
    ini_set_str_value(INI_P_SVR_LOG_NAME, "ANY");
    ASSERT_EQ(slog_cfg_load_info(nullptr, cfg_, 0, nullptr), 0);
    EXPECT_EQ(cfg_->n_mode, 0u) << "flag 0 builds nothing";
    EXPECT_EQ(svr_log_name(), "ANY");
}

TEST_F(SlogCfgTest, FlagZeroReadsEveryModeAndHandsOutThePublicMode)
{
    // 600 characters are too long for the inline area, so the public list handed out below lies in
    // a block of its own.
    write("sqllog.ini", "FILE_NUM = 4\nUSERS = " + std::string(600, 'p') + "\n[A]\n[B]\nFILE_NUM = 6\n");
    ini_set_str_value(INI_P_SVR_LOG_NAME, "B");
    slog_mode out;
    ASSERT_EQ(slog_cfg_load_info(nullptr, cfg_, 0, &out), 1);
    EXPECT_EQ(mode_names(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(svr_log_name(), "B") << "flag 0 leaves SVR_LOG_NAME alone";
    EXPECT_STREQ(out.name, "<DEFAULT>");
    EXPECT_EQ(out.file_num, 4);
    ASSERT_NE(out.users, out.users_inline);
    EXPECT_EQ(std::string(out.users), std::string(600, 'p'));
    EXPECT_NE(out.users, mode("A")->users) << "every mode has its own block";
    // The caller owns the block handed out with the public mode and must free it. The ASSERT above
    // makes sure that users is not the inline area, which must never be passed to mem_free.
    mem_free(nullptr, out.users);
}

TEST_F(SlogCfgTest, CopyMovesTheModesAndCloseCounts)
{
    ASSERT_EQ(load("[A]\nUSER_MODE = 1\nUSERS = u1\n", "A"), 1);
    // This follows a reload: the new file is read into a separate record while the old one stays
    // in force, then the old one is closed and the new one copied over it.
    slog_cfg fresh{};
    slog_cfg_set_default(&fresh);
    ini_set_str_value(INI_P_SVR_LOG_NAME, "A");
    write("sqllog.ini", "[A]\nUSER_MODE = 1\nUSERS = u2\n");
    ASSERT_EQ(slog_cfg_load_info(nullptr, &fresh, 1, nullptr), 1);
    slog_cfg_close(nullptr, cfg_);
    EXPECT_EQ(cfg_->n_mode, 0u);
    EXPECT_EQ(cfg_->close_cnt, 1);
    slog_cfg_copy(nullptr, cfg_, &fresh);
    EXPECT_EQ(cfg_->close_cnt, 1) << "the counter of the record in force is kept";
    // The modes changed owner in the copy. fresh no longer refers to them and has nothing left to
    // free.
    EXPECT_EQ(fresh.first, nullptr);
    ASSERT_EQ(mode_names(), std::vector<std::string>{"A"});
    // The two files differ only in the user name, so logging u2 and refusing u1 shows that the
    // table comes from the new list.
    EXPECT_EQ(slog_cfg_user_need_record(cfg_, cfg_->first, "u2"), 1) << "the table is rebuilt";
    EXPECT_EQ(slog_cfg_user_need_record(cfg_, cfg_->first, "u1"), 0);
}

TEST_F(SlogCfgTest, ListSplitting)
{
    char slots[SLOG_NAMES_MAX][SLOG_NAME_MAX + 1];
    // Blanks and tabs are trimmed and pieces left empty take no slot, so b lands directly after a.
    EXPECT_EQ(slog_ini_get_str_arr(" a ,\t,b\t, ", slots, ','), 2);
    EXPECT_STREQ(slots[0], "a");
    EXPECT_STREQ(slots[1], "b");
    std::string eleven;
    for (int i = 0; i < 11; i++)
        eleven += "n" + std::to_string(i) + ":";
    // The eleventh name is dropped without an error, and the result counts only the names stored.
    EXPECT_EQ(slog_ini_get_str_arr(eleven.c_str(), slots, ':'), 10);
    EXPECT_STREQ(slots[9], "n9");
    // The skipped piece leaves no gap: the 128 characters of y go to slot 0 and fill it up to its
    // closing zero.
    std::string longs = std::string(129, 'x') + ":" + std::string(128, 'y');
    EXPECT_EQ(slog_ini_get_str_arr(longs.c_str(), slots, ':'), 1) << "a piece of 129 characters is skipped";
    EXPECT_EQ(strlen(slots[0]), 128u);
    // The last argument limits how many slots are compared. With 0 nothing can match, whatever the
    // earlier calls left in the array.
    EXPECT_EQ(slog_mode_name_in_arr("N9", slots, 0), 0);
}

TEST_F(SlogCfgTest, MppInstanceNumberInThePrefix)
{
    mpp_cfg_sys* sys = mpp_cfg_sys_get();
    // The record is shared by the whole process, so it is reset here and again at the end. The
    // checks in between use EXPECT, which does not leave the test, so that the final reset is
    // reached after a failure.
    rvi::compconf::mpp_cfg_sys_reset(sys);
    sys->nodes[7].ep_seqno = 7;
    sys->self = &sys->nodes[7];
    ini_set_value(INI_P_QSC_SEQNO, 3);
    ini_set_value(INI_P_MPP_INI, 1);
    EXPECT_EQ(load("[A]\nITEMS = 2\n", "A"), 1);
    EXPECT_EQ(std::string(cfg_->nsess_prefix), "(EP[7])") << "the MPP number, not QSC_SEQNO";
    // self still points to the node numbered 7. Only MPP_INI decides whether that number or
    // QSC_SEQNO is used.
    ini_set_value(INI_P_MPP_INI, 0);
    EXPECT_EQ(load("[A]\nITEMS = 2\n", "A"), 1);
    EXPECT_EQ(std::string(cfg_->nsess_prefix), "(EP[3])");
    rvi::compconf::mpp_cfg_sys_reset(sys);
}

} // namespace

} // namespace rvi_t_slog_cfg_test
