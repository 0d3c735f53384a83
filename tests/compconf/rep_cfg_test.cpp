// The replication configuration: rows of "zvrep.ini" and their codes, the writer's text
// worked out by hand, the map indexes and lookups, and the REP_INI switch.
#include "compconf/llog_cfg_host.h"
#include "compconf/rep_cfg.h"
#include "params/cfg_text_file.h"
#include "params/ini_gen.h"
#include "params/ini_read.h"
#include "params/params_host.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace rvi_t_rep_cfg_test { // own names: the test programs are unity builds

namespace {

using llogtest::LlogHostTest;
using paramstest::ConsoleCapture;

// Tests the replication configuration through rep2_sys, the one global record that these tests
// share. load() empties the record, writes text as zvrep.ini and reads it, and the tests then look
// at the return code, the reported line, the lookups and the text the writer produces. Other tests
// add and remove masters, slaves and table maps directly, and check the indexes, the read-only
// answers and the replication switch. SetUp must register logical logs 1 and 2 before a master row
// can be accepted, and TearDown empties the record before it takes the configuration down.
class RepTest : public LlogHostTest {
  protected:
    void SetUp() override
    {
        LlogHostTest::SetUp();
        exec_env env{};
        ASSERT_EQ(rep_sys_cfg_init(&env), 0);
        ASSERT_EQ(llog_sys_add_llog_low(1, "/d/a", 5, 0, nullptr, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(llog_sys_add_llog_low(2, "/d/b", 5, 0, nullptr, nullptr, nullptr, nullptr), 0);
    }
    void TearDown() override
    {
        rep_sys_unload_info();
        exec_env env{};
        // In InitNeedsTheHashHooks this is the second deinit, after an init that failed with -503,
        // so it has to cope with a record that has no indexes.
        rep_sys_cfg_deinit(&env);
        LlogHostTest::TearDown();
    }
    // Empties the record, writes text as zvrep.ini and reads it; the console output is
    // kept in console_.
    int32_t load(const std::string& text)
    {
        rep_sys_unload_info();
        // The instance name is cleared by hand so that a text without such a row cannot pass on a
        // name left by the previous case.
        rep2_sys.rps_inst_name[0] = '\0';
        write("zvrep.ini", text);
        ConsoleCapture con;
        int32_t rc = rep_sys_load_info();
        // The output is copied to a member because the tests look for the reported line number
        // after the capture has ended.
        console_ = con.text();
        return rc;
    }
    std::string file() { return elogtest::read_file(dir_ + "/zvrep.ini"); }
    // Counts the columns by walking the list and checks n_col against it, so a column linked
    // without being counted, or the reverse, fails wherever cols() is used.
    static int32_t cols(const rep_s_tab_map* m)
    {
        int32_t n = 0;
        for (const rep_col_info* c = m->col_first; c != nullptr; c = c->next)
            n++;
        EXPECT_EQ(m->n_col, n);
        return n;
    }

    std::string console_;
};

// Input that uses the reader's freedoms: text before the first header, a section name and instance
// names in mixed case, tabs or blanks between fields, and comments after # or ;. A map row has
// seven fields with a schema name and six without; -1 in the name's place also means none. Column
// rows repeat the five numbers that identify their map and then add four of their own.
const char kFull[] = "lines before a header\n"
                     "[REP_RPS_INST_NAME]\n"
                     "rps1\n"
                     "[REP_MASTER_INFO]\n"
                     "\t#REP_ID\n"
                     "1\n"
                     "[rep_slave_info]\n"
                     "5 inst2 1000\n"
                     "6\tINST1\t-7 ; a comment\n"
                     "[REP_SLAVE_TAB_MAP]\n"
                     "5 10 SCH1 1001 20 2001 1\n"
                     "5 10 1002 20 2002 0\n"
                     "5 11 -1 1001 21 2003 0\n"
                     "6 -1 -1 -1 -1 1\n"
                     "[REP_SLAVE_SRC_COL_INFO]\n"
                     "5 10 1001 20 2001 1 2 4 0\n"
                     "5 10 1001 20 2001 2 12 50 0\n"
                     "5 11 1001 21 2003 1 2 4 0\n"
                     "6 -1 -1 -1 -1 1 2 4 0\n";

// What the writer makes of kFull: names in capitals, comments replaced by its own headings, and a
// missing schema name as an empty field between two tabs, which reads back as no name.
const char kFullWritten[] =
    "#Zorvan Database REP Configuration file\n#this is comments\n\n"
    "[REP_RPS_INST_NAME]\n\tRPS1\n"
    "\n[REP_MASTER_INFO]\n\t#REP_ID\n\t1\n"
    "\n[REP_SLAVE_INFO]\n\t#REP_ID\tMASTER_INSTNAME\tADD_TICK\n\t5\tINST2\t1000\n\t6\tINST1\t-7\n"
    "\n[REP_SLAVE_TAB_MAP]\n"
    "\t#REP_ID\tSRC_SCH_ID\tSRC_SCH_NAME\tSRC_TAB_ID\tDST_SRC_ID\tDST_TAB_ID\tREADONLY_MODE\n"
    "\t5\t10\tSCH1\t1001\t20\t2001\t1\n"
    "\t5\t10\t\t1002\t20\t2002\t0\n"
    "\t5\t11\t\t1001\t21\t2003\t0\n"
    "\t6\t-1\t\t-1\t-1\t-1\t1\n"
    "\n[REP_SLAVE_SRC_COL_INFO]\n"
    "\t#REP_ID\tSRC_TAB_ID\tCOL_ID\tSQL_PL_TYPE\tLEN\tPREC\n"
    "\t5\t10\t1001\t20\t2001\t1\t2\t4\t0\n"
    "\t5\t10\t1001\t20\t2001\t2\t12\t50\t0\n"
    "\t6\t-1\t-1\t-1\t-1\t1\t2\t4\t0\n";

TEST_F(RepTest, WriterTextByHandAndReadBack)
{
    ASSERT_EQ(load(kFull), 0) << console_;
    EXPECT_STREQ(rep2_sys.rps_inst_name, "RPS1");
    EXPECT_EQ(rep_sys_validate(), 1);
    ASSERT_NE(rep_sys_find_master_replication(1), nullptr);
    // The master is tied to the logical-log entry that has the same id.
    EXPECT_EQ(rep_sys_find_master_replication(1)->llog, llog_sys_find_llog(1));
    rep_slave* s5 = rep_sys_get_slave_by_id(5);
    ASSERT_NE(s5, nullptr);
    EXPECT_STREQ(s5->master_inst_name, "INST2");
    // The site number is looked up from the master instance name; a name without a site would give
    // 0xFFFF instead.
    EXPECT_EQ(s5->mal_seqno, 1);
    EXPECT_EQ(s5->add_tick, 1000u);
    // The tick is stored unsigned, so -7 becomes 4,294,967,289. The writer prints it as signed
    // again, which is why -7 returns in the written text.
    EXPECT_EQ(rep_sys_find_slave_replication(6)->add_tick, static_cast<uint32_t>(-7));
    EXPECT_EQ(s5->n_map, 3);
    const rep_s_tab_map* six = rep_sys_get_s_tab_map_by_id(5, 10, 1002, 20, 2002);
    ASSERT_NE(six, nullptr);
    EXPECT_STREQ(six->src_sch_name, "");
    EXPECT_STREQ(rep_sys_get_s_tab_map_by_id(5, 11, 1001, 21, 2003)->src_sch_name, "");
    EXPECT_EQ(cols(rep_sys_get_s_tab_map_by_id(5, 10, 1001, 20, 2001)), 2);
    EXPECT_EQ(cols(rep_sys_get_s_tab_map_by_id(5, 11, 1001, 21, 2003)), 1);
    // Tells whether an earlier map of the slave has the same source table. Table 1001 came up
    // under schema 10 before, and the differing schema 11 does not matter; table 1002 is new. The
    // writer leaves out the columns of a map for which this is 1.
    EXPECT_EQ(rep_s_tab_col_info_appare_before(rep_sys_get_s_tab_map_by_id(5, 11, 1001, 21, 2003)), 1);
    EXPECT_EQ(rep_s_tab_col_info_appare_before(six), 0);

    ASSERT_EQ(rep_sys_write_to_file(), 0);
    EXPECT_EQ(file(), kFullWritten);
    // Every row kind reads back and writes the same bytes; the second map of source
    // table 1001 had its columns written under the first, so it comes back without them.
    ASSERT_EQ(load(file()), 0) << console_;
    EXPECT_EQ(cols(rep_sys_get_s_tab_map_by_id(5, 11, 1001, 21, 2003)), 0);
    EXPECT_EQ(cols(rep_sys_get_s_tab_map_by_id(6, -1, -1, -1, -1)), 1);
    ASSERT_EQ(rep_sys_write_to_file(), 0);
    EXPECT_EQ(file(), kFullWritten);

    // Placed last because it points the configuration path at a missing directory, after which
    // neither reading nor writing can find a place for the file.
    ini_set_str_value(INI_P_CONFIG_PATH, (dir_ + "/missing").c_str());
    EXPECT_EQ(rep_sys_load_info(), -140);
    EXPECT_EQ(rep_sys_write_to_file(), -140);
}

TEST_F(RepTest, RowsAndTheirCodes)
{
    const std::string slave = "[REP_SLAVE_INFO]\n5 INST1 1\n";
    const std::string map = slave + "[REP_SLAVE_TAB_MAP]\n5 10 1001 20 2001 0\n";
    struct Case {
        const char* why;
        std::string text;
        int32_t rc;
        // Counted from 1, with headers and blank lines included: the repeated slave id after a
        // blank line is reported at 4. Texts that load have 0 here.
        int32_t bad_line;
        // Runs after refused texts as well, to show that rows before the bad one stay in the
        // record: with masters 1 and 3, master 1 is kept although 3 is refused.
        std::function<void()> check;
    };
    const Case cases[] = {
        {"a master without a logical-log entry", "[REP_MASTER_INFO]\n1\n3\n", -803, 3,
         [] { EXPECT_EQ(rep2_sys.n_master, 1); }},
        {"the same master twice", "[REP_MASTER_INFO]\n2\n2\n", -803, 3, nullptr},
        {"a signed master id", "[REP_MASTER_INFO]\n+1\n", -803, 2, nullptr},
        {"two fields for a master", "[REP_MASTER_INFO]\n1 2\n", -803, 2, nullptr},
        {"the same slave id twice", "[REP_SLAVE_INFO]\n5 A 1\n\n5 B 2\n", -803, 4,
         [] { EXPECT_STREQ(rep_sys_get_slave_by_id(5)->master_inst_name, "A"); }},
        {"a slave row of two fields", "[REP_SLAVE_INFO]\n5 A\n", -803, 2, nullptr},
        {"a slave id with letters", "[REP_SLAVE_INFO]\n5x A 1\n", -803, 2, nullptr},
        {"an unknown master instance is kept without a site", "[REP_SLAVE_INFO]\n5 nope 1\n", 0, 0,
         [] { EXPECT_EQ(rep_sys_get_slave_by_id(5)->mal_seqno, 0xFFFF); }},
        {"a map without its slave", "[REP_SLAVE_TAB_MAP]\n5 10 1001 20 2001 0\n", -803, 2, nullptr},
        {"the same map twice", map + "5 10 S 1001 20 2001 1\n", -803, 5, nullptr},
        {"a map of five fields", slave + "[REP_SLAVE_TAB_MAP]\n5 10 1001 20 2001\n", -803, 4, nullptr},
        {"a map of three fields", slave + "[REP_SLAVE_TAB_MAP]\n5 10 1001\n", -803, 4, nullptr},
        {"a map number with letters", slave + "[REP_SLAVE_TAB_MAP]\n5 10 S 1001 20 2x 0\n", -803, 4, nullptr},
        {"signs and a point in map numbers", slave + "[REP_SLAVE_TAB_MAP]\n+5 10 S 1001 20 2001.9 -1\n", 0, 0,
         [] {
             // Map numbers are read more loosely than ids of masters: +5 counts as 5 and 2001.9 is
             // cut to 2001, while a master id of +1 is refused. Letters, as in 2x, are refused in
             // both.
             const rep_s_tab_map* m = rep_sys_get_s_tab_map_by_id(5, 10, 1001, 20, 2001);
             ASSERT_NE(m, nullptr);
             EXPECT_EQ(m->readonly_mode, -1);
             EXPECT_STREQ(m->src_sch_name, "S");
         }},
        {"a schema name -1 in any case is none", slave + "[REP_SLAVE_TAB_MAP]\n5 10 -1 1001 20 2001 0\n", 0,
         0, [] { EXPECT_STREQ(rep_sys_get_s_tab_map_by_id(5, 10, 1001, 20, 2001)->src_sch_name, ""); }},
        {"a column without its map", map + "[REP_SLAVE_SRC_COL_INFO]\n5 10 1001 20 2002 1 2 4 0\n", -803, 6,
         nullptr},
        {"the same column twice",
         map + "[REP_SLAVE_SRC_COL_INFO]\n5 10 1001 20 2001 1 2 4 0\n5 10 1001 20 2001 1 3 4 0\n", -803, 7,
         nullptr},
        {"a column row of eight fields", map + "[REP_SLAVE_SRC_COL_INFO]\n5 10 1001 20 2001 1 2 4\n", -803, 6,
         nullptr},
        {"a negative column id", map + "[REP_SLAVE_SRC_COL_INFO]\n5 10 1001 20 2001 -1 2 4 0\n", -803, 6,
         nullptr},
        {"an empty instance-name row", "[REP_RPS_INST_NAME]\n  ;\n", 0, 0,
         [] { EXPECT_EQ(rep_sys_validate(), 0); }},
        {"two instance names in one row", "[REP_RPS_INST_NAME]\na b\n", -803, 2, nullptr},
        {"a row under an unknown section", "[REP_X]\n[REP_RPS_INST_NAME]\nr\n[REP_X]\n1\n", -803, 5,
         [] { EXPECT_STREQ(rep2_sys.rps_inst_name, "R"); }},
        {"an empty section name", "[]\n", -803, 1, nullptr},
        {"an empty file", "", 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(load(c.text), c.rc);
        llogtest::expect_line_message(console_, "zvrep.ini", c.bad_line);
        if (c.check)
            c.check();
    }
}

TEST_F(RepTest, IndexesAndRemoval)
{
    // The expected values agree with rep_id x 4 + schema x 65,536 + table, modulo 2^32: here 20 +
    // 655,360 + 1,001 = 656,381. With schema and table at -1 the sum wraps below zero to
    // 0xFFFEFFFF.
    EXPECT_EQ(rep_tab_map_get_fold(5, 10, 1001), 656381u);
    EXPECT_EQ(rep_tab_map_get_fold(0, -1, -1), 0xFFFEFFFFu);
    EXPECT_EQ(rep_tab_map_get_fold(1, 0, 0), 4u);
    ASSERT_EQ(load(kFull), 0);
    // Maps whose source folds collide ((1, 0, 4) and (2, 0, 0) fold to 8) stay apart.
    char a[] = "INST1";
    ASSERT_EQ(rep_sys_add_slave_low(1, a, 0), 0);
    ASSERT_EQ(rep_sys_add_slave_low(2, a, 0), 0);
    ASSERT_EQ(rep_sys_add_tab_map_low(rep_s_tab_map_create(1, 0, "", 4, 0, 7000, 0)), 0);
    ASSERT_EQ(rep_sys_add_tab_map_low(rep_s_tab_map_create(2, 0, "", 0, 0, 7000, 0)), 0);
    // Both maps sit under fold 8, and also share destination table 7000, so the lookup has to
    // compare the full ids and not stop at the first entry with that fold.
    EXPECT_EQ(rep_sys_get_s_tab_map_by_id(1, 0, 4, 0, 7000)->rep_id, 1);
    EXPECT_EQ(rep_sys_get_s_tab_map_by_id(2, 0, 0, 0, 7000)->rep_id, 2);
    // Mixes the ids of the two maps. Its own fold is 2 x 4 + 4 = 12, under which nothing was
    // added.
    EXPECT_EQ(rep_sys_get_s_tab_map_by_id(2, 0, 4, 0, 7000), nullptr);
    rep_s_tab_map* bad = rep_s_tab_map_create(1, 0, "a b", 5, 0, 7000, 0);
    EXPECT_EQ(rep_sys_add_tab_map_low(bad), -803); // a name that would split its row
    // A refused map still belongs to the caller and is destroyed here, whereas the two accepted
    // above are left to the record.
    rep_s_tab_map_destroy(bad);

    EXPECT_EQ(rep_sys_is_rep_dst_tab(2001), 1);
    EXPECT_EQ(rep_sys_is_rep_dst_tab(7000), 1);
    // The last argument says whether to rewrite the file; 0 changes the record alone.
    EXPECT_EQ(rep_sys_remove_tab_map(1, 0, 4, 0, 7000, 0), 0);
    EXPECT_EQ(rep_sys_get_s_tab_map_by_id(1, 0, 4, 0, 7000), nullptr);
    // Slave 2 still has a map into table 7000, so removing the first of the two must not drop the
    // destination from its index.
    EXPECT_EQ(rep_sys_is_rep_dst_tab(7000), 1);
    EXPECT_EQ(rep_sys_remove_tab_map(2, 0, 0, 0, 7000, 0), 0);
    EXPECT_EQ(rep_sys_is_rep_dst_tab(7000), 0);
    EXPECT_EQ(rep_sys_remove_tab_map(2, 0, 0, 0, 7000, 1), 0); // gone: no rewrite either
    // The file still holds the text as load() put it there. One rewrite would have replaced it
    // with the writer's own form, so equality shows that none took place.
    EXPECT_EQ(file(), kFull);

    // Removing a slave takes its maps out of both indexes.
    EXPECT_EQ(rep_sys_remove_slave(rep_sys_get_slave_by_id(5), 1), 0);
    EXPECT_EQ(rep_sys_get_s_tab_map_by_id(5, 10, 1001, 20, 2001), nullptr);
    EXPECT_EQ(rep_sys_is_rep_dst_tab(2001), 0);
    // The removal was called with the write flag, so the file is now the writer's text. No
    // remaining row has a field equal to 5, which makes this short search enough.
    EXPECT_EQ(file().find("\t5\t"), std::string::npos);
    // Removing a null slave or master counts as success, so the result of a failed lookup can be
    // passed straight on.
    EXPECT_EQ(rep_sys_remove_slave(nullptr, 1), 0);
    EXPECT_EQ(rep_sys_remove_master(rep_sys_find_master_replication(1), 0), 0);
    EXPECT_EQ(rep_sys_find_master_replication(1), nullptr);
    EXPECT_EQ(rep_sys_remove_master(nullptr, 0), 0);
    EXPECT_EQ(rep_sys_get_master_by_id(1), nullptr);

    // Run-time adds: codes, write flag, upper-casing in place.
    EXPECT_EQ(rep_sys_add_master(2, 1), 0);
    // Two refusals with one code: master 2 is already there, and 9 has no logical-log entry.
    EXPECT_EQ(rep_sys_add_master(2, 0), -803);
    EXPECT_EQ(rep_sys_add_master(9, 0), -803);
    // An array and not a literal, as the call writes the capitals back into the caller's buffer.
    char name[] = "inst2";
    EXPECT_EQ(rep_sys_add_slave(8, name, 1), 0);
    EXPECT_STREQ(name, "INST2");
    // The id alone makes a duplicate; the name is the same valid one as before.
    EXPECT_EQ(rep_sys_add_slave(8, name, 0), -803);
    char blank[] = "a b";
    // A name with a blank is refused because its row would be read back with one field too many.
    EXPECT_EQ(rep_sys_add_slave(9, blank, 0), -803);
    EXPECT_NE(file().find("\n\t2\n"), std::string::npos);
    EXPECT_NE(file().find("\t8\tINST2\t"), std::string::npos);
    // A logical-log entry removed under its master leaves the master's id in place.
    llog_sys_remove_llog(2);
    // The link to the logical log may go while the master stays. The writer then still has the id
    // to print, and the row is not lost from the file.
    ASSERT_NE(rep_sys_find_master_replication(2), nullptr);
    EXPECT_EQ(rep_sys_write_to_file(), 0);
    EXPECT_NE(file().find("[REP_MASTER_INFO]\n\t#REP_ID\n\t2\n"), std::string::npos);
}

// Every master instance name a slave add takes is read back as it was once written.
TEST_F(RepTest, EveryNameASlaveAddTakesReadsBack)
{
    // The names probe characters with a meaning in the file: the comment signs # and ;, a quote,
    // and the greatest length. They are in capitals already, so upper-casing cannot blur the
    // comparison with the original.
    const std::string names[] = {"INST2", "IN#ST", "#I", "I;'Q", std::string(REP_NAME_MAX, 'N')};
    int32_t id = 20;
    for (const std::string& n : names) {
        SCOPED_TRACE(n);
        // The add takes a writable, terminated string, so the name is copied into a vector and
        // given its own zero byte.
        std::vector<char> name(n.begin(), n.end());
        name.push_back('\0');
        int32_t rc = rep_sys_add_slave(id, name.data(), 1);
        // Either outcome is allowed: a name may be refused with -803, but one that is accepted
        // must survive the trip through the file. A name cut short at a comment sign would fail
        // below.
        if (rc != 0) {
            EXPECT_EQ(rc, -803) << "refused with the reader's code";
            id++;
            continue;
        }
        // Emptying the record first ensures that the name found afterwards came from the file,
        // which the add wrote because its last argument is 1.
        rep_sys_unload_info();
        ASSERT_EQ(rep_sys_load_info(), 0) << file();
        const rep_slave* s = rep_sys_find_slave_replication(id);
        ASSERT_NE(s, nullptr) << file();
        EXPECT_EQ(std::string(s->master_inst_name), n) << file();
        // The id moves on after refusals too. Slaves accepted earlier return with the reload, so a
        // reused id would be refused as a duplicate and hide the name's own result.
        id++;
    }
}

TEST_F(RepTest, ReadOnlyTablesAndDestinations)
{
    // Three kinds of map: a read-only table, a writable table, and a destination table of -1 that
    // covers schema 30 as a whole.
    ASSERT_EQ(load("[REP_SLAVE_INFO]\n5 INST1 1\n"
                   "[REP_SLAVE_TAB_MAP]\n"
                   "5 10 1001 20 2001 1\n"
                   "5 10 1002 20 2002 0\n"
                   "5 10 1003 30 -1 1\n"),
              0);
    // Table and schema are those of the destination. 998 and 999 sit on either side of the border
    // between system and user tables.
    struct Case {
        int32_t enabled, tab, sch, expected;
        const char* why;
    };
    const Case cases[] = {
        {0, 2001, 20, 0, "flag clear"},
        {1, 2001, 20, 1, "read-only map of the table"},
        {1, 2001, 99, 1, "the table id alone decides"},
        {1, 2002, 20, 0, "a map that is not read-only"},
        {1, 5000, 30, 1, "every table of schema 30"},
        {1, 5000, 31, 0, "another schema"},
        {1, 998, 30, 0, "system tables are never read-only"},
        {1, 999, 30, 1, "the first user table"},
    };
    for (const Case& c : cases) {
        // The flag is set directly in the record, so the first case can show that a read-only map
        // has no effect while it is clear.
        rep2_sys.enabled = c.enabled;
        EXPECT_EQ(rep_sys_tab_is_readonly(c.tab, c.sch), c.expected) << c.why;
    }
    // The -1 of the schema-wide map is found like an ordinary destination number. That map does
    // not make other tables destinations, as 2003 shows.
    EXPECT_EQ(rep_sys_is_rep_dst_tab(-1), 1);
    EXPECT_EQ(rep_sys_is_rep_dst_tab(2003), 0);
    // A wildcard map for any schema makes every user table read-only.
    ASSERT_EQ(rep_sys_add_tab_map_low(rep_s_tab_map_create(5, 11, "", 1, -1, -1, 1)), 0);
    rep2_sys.enabled = 1;
    EXPECT_EQ(rep_sys_tab_is_readonly(5000, 31), 1);
    // With schema and table both -1, neither number is compared any more, so even a negative
    // schema matches. The border at 999 still holds for 998 below.
    EXPECT_EQ(rep_sys_tab_is_readonly(123456, -7), 1);
    EXPECT_EQ(rep_sys_tab_is_readonly(998, 31), 0);
}

// Globals, because the switch hook is a plain function that cannot carry test state. The -1 below
// is a value the test does not expect from a call, so it would show that none was made.
int32_t g_switch_calls = 0;
int32_t g_switch_word = -1;
void on_switch(void*, int32_t word)
{
    g_switch_calls++;
    g_switch_word = word;
}

TEST_F(RepTest, ReplicationSwitchFollowsTheRecord)
{
    const std::string ini = dir_ + "/zv.ini";
    // The file starts with REP_INI = 1, so the 0 read back later must have been written by the
    // switch.
    write("zv.ini", "INSTANCE_NAME = REPT\nREP_INI = 1\n");
    ini_set_default_value(&global_ini_info);
    snprintf(global_ini_info.ini_path, sizeof global_ini_info.ini_path, "%s", ini.c_str());
    global_cfg_hook.rep_switch = on_switch;
    g_switch_calls = 0;
    exec_env env{};

    // The record holds no master, slave or map yet, so a parameter of 1 contradicts it and has to
    // be turned off. That takes effect in three places: the parameter in memory, the hook, and the
    // file.
    ini_set_value(INI_P_REP_INI, 1);
    EXPECT_EQ(rep_sys_open_or_close_if_necessary(&env), 0);
    EXPECT_EQ(ini_get_value(nullptr, INI_P_REP_INI), 0);
    EXPECT_EQ(g_switch_calls, 1);
    EXPECT_EQ(g_switch_word, 0);
    // Reads the file into the temporary values, apart from those in use, so the next check speaks
    // for what was stored on disk.
    EXPECT_EQ(ini_read_tmp_ini_info(nullptr), 0);
    EXPECT_EQ(ini_get_tmp_ini_value(INI_P_REP_INI), 0);
    // Nothing to do while the switch matches.
    EXPECT_EQ(rep_sys_open_or_close_if_necessary(&env), 0);
    EXPECT_EQ(g_switch_calls, 1);

    char a[] = "INST1";
    // One slave is enough to make the record count as in use and turn the parameter back on.
    ASSERT_EQ(rep_sys_add_slave_low(3, a, 0), 0);
    EXPECT_EQ(rep_sys_open_or_close_if_necessary(&env), 0);
    EXPECT_EQ(ini_get_value(nullptr, INI_P_REP_INI), 1);
    // The hook is called when replication is turned off but not when it is turned on, so the count
    // stays at 1.
    EXPECT_EQ(g_switch_calls, 1);
    EXPECT_EQ(ini_read_tmp_ini_info(nullptr), 0);
    EXPECT_EQ(ini_get_tmp_ini_value(INI_P_REP_INI), 1);
}

TEST_F(RepTest, InitNeedsTheHashHooks)
{
    exec_env env{};
    // SetUp has already initialised the record with its indexes; they have to go before an init
    // without the hook can be tried.
    rep_sys_cfg_deinit(&env);
    global_cfg_hook.hash_create = nullptr;
    EXPECT_EQ(rep_sys_cfg_init(&env), -503);
    EXPECT_EQ(rep2_sys.src_index, nullptr);
    // Without indexes the record still works through its lists.
    char a[] = "INST1";
    ASSERT_EQ(rep_sys_add_slave_low(5, a, 0), 0);
    ASSERT_EQ(rep_sys_add_tab_map_low(rep_s_tab_map_create(5, 1, "", 2, 3, 4000, 1)), 0);
    // With no index to ask, the lookup has to find the map through the slave's list, and the
    // read-only check below likewise.
    EXPECT_NE(rep_sys_get_s_tab_map_by_id(5, 1, 2, 3, 4000), nullptr);
    rep2_sys.enabled = 1;
    EXPECT_EQ(rep_sys_tab_is_readonly(4000, 3), 1);
    EXPECT_EQ(rep_sys_is_open(), 1);
    EXPECT_EQ(rep_sys_get(), &rep2_sys);
    EXPECT_EQ(rep_sys_get_sys(), &rep2_sys);
    // These calls return nothing to check; the test shows that open, message and close can run in
    // this order.
    rep_debug_record_open_file();
    rep_debug_record_msg("%d", 1);
    rep_debug_record_close_file();
}

TEST_F(RepTest, InterruptedRewriteLeavesTheOldFile)
{
    ASSERT_EQ(load(kFull), 0);
    // Writes once first, so the file to be preserved is the writer's own text and can be compared
    // with kFullWritten.
    ASSERT_EQ(rep_sys_write_to_file(), 0);
    llogtest::expect_interrupted_rewrite_keeps(dir_ + "/zvrep.ini",
                                               [] { rep_sys_remove_slave(rep_sys_get_slave_by_id(5), 1); });
    // The old text must be there byte for byte, including the rows of slave 5 that the interrupted
    // rewrite was leaving out.
    EXPECT_EQ(file(), kFullWritten);
}

} // namespace

} // namespace rvi_t_rep_cfg_test
