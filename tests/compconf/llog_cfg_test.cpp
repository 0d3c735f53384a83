// The logical-log configuration: rows of "zvllog.ini" and their codes, the writer's text
// worked out by hand, the two-way table index, run-time removal and the data buffer.
#include "compconf/llog_cfg.h"
#include "compconf/llog_cfg_host.h"
#include "params/cfg_text_file.h"
#include "params/ini_other.h"
#include "params/params_host.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace rvi_t_llog_cfg_test { // own names: the test programs are unity builds

namespace {

using llogtest::LlogHostTest;
using paramstest::ConsoleCapture;

// The writer's exact bytes ahead of the first row, compared in full with the file. The column line
// starts with a tab and a '#', and the reader has to skip it when the file is loaded again.
const char kHeader[] = "#Zorvan Database LLOG Configuration file\n#this is comments\n\n"
                       "\n[LLOG_INFO]\n"
                       "\t#ID\tLLOG_PATH\tLOCAL_ARCH_SPACE_LIMIT(G)\tREMOTE_ARCH_FLAG\tREMOTE_ARCH_INSTNAME\t"
                       "REMOTE_ARCH_TYPE\tREMOTE_ARCH_TIMER\n";
// Starts with a newline, so a blank line separates the two sections. The writer puts it out even
// when there are no map rows.
const char kMapHeader[] = "\n[LLOG_TAB_MAP]\n\t#LLOG_ID\tSCH_ID\tTAB_ID\n";

// Works on the one global record, so a test sees whatever earlier calls in it left there. The
// helpers turn the linked lists into vectors, which lets a test compare order as well as content.
class LlogTest : public LlogHostTest {
  protected:
    // Empties the record, writes text as zvllog.ini and reads it; the console output is
    // kept in console_.
    int32_t load(const std::string& text)
    {
        // Without this, rows of the previous load would still be in the record, and a second text
        // using id 1 would fail as a duplicate.
        llog_sys_unload_info();
        write("zvllog.ini", text);
        // Capturing starts after the file is written and the text is taken before the capture
        // object goes away, so console_ holds what the read printed and nothing else.
        ConsoleCapture con;
        int32_t rc = llog_sys_load_info();
        console_ = con.text();
        return rc;
    }
    std::string file() { return elogtest::read_file(dir_ + "/zvllog.ini"); }
    std::vector<int32_t> ids()
    {
        std::vector<int32_t> out;
        // Follows the list from its head, so the result shows the order in which entries were
        // added, such as 1, 2, 3, -1 for rows in that order.
        for (const llog_cell* c = global_llog_sys.first; c != nullptr; c = c->next)
            out.push_back(c->llog->id);
        return out;
    }
    // The logical-log ids that reference table entry (s, t), in its list's order.
    std::vector<int32_t> refs(int32_t s, int32_t t)
    {
        std::vector<int32_t> out;
        // An absent table entry gives an empty vector. Tests that must prove an entry is gone
        // therefore ask for the null pointer themselves.
        const llog_tab_info* tab = llog_sys_find_tab_info_by_tabid(s, t);
        if (tab == nullptr)
            return out;
        for (const llog_ref_node* r = tab->ref_first; r != nullptr; r = r->next)
            out.push_back(r->llog->id);
        // Checks the stored counter against the cells really linked, so each use of this helper
        // also catches a count that drifted from its list.
        EXPECT_EQ(tab->n_ref, static_cast<int32_t>(out.size()));
        return out;
    }

    std::string console_;
};

// Each case is a whole file read into an empty record. It fixes the return code, the line named on
// the console and, where check is set, what the record holds, including after a failed read: the
// duplicate id case still finds the first row's path.
TEST_F(LlogTest, RowsAndTheirCodes)
{
    struct Case {
        const char* why;
        // Value of INI_P_LLOG_INI for the read. Each case sets it, so a 2 does not carry over into
        // the next one.
        int32_t llog_ini;
        std::string text;
        int32_t rc;
        int32_t bad_line; // line of the message, 0 for none
        std::function<void()> check;
    };
    const Case cases[] = {
        {"three fields: no remote part", 0, "[LLOG_INFO]\n1 /d/a 5\n", 0, 0,
         [] {
             llog_cfg* l = llog_sys_find_llog(1);
             ASSERT_NE(l, nullptr);
             EXPECT_EQ(l->remote, nullptr);
             EXPECT_EQ(l->remote_flag, 0);
             EXPECT_EQ(l->space_limit, 5);
             EXPECT_STREQ(l->path, "/d/a");
         }},
        {"id -1 never has a remote part", 0, "[LLOG_INFO]\n-1 /d/a 5 1 INST1 SYNC NULL\n", 0, 0,
         [] {
             // The row carries a valid instance and flag 1, yet both the remote part and the flag
             // are dropped for this id.
             llog_cfg* l = llog_sys_find_llog(-1);
             ASSERT_NE(l, nullptr);
             EXPECT_EQ(l->remote, nullptr);
             EXPECT_EQ(l->remote_flag, 0);
         }},
        {"LLOG_INI 2 takes -1 with a path alone", 2, "[LLOG_INFO]\n-1 /d/a\n", 0, 0,
         [] {
             llog_cfg* l = llog_sys_find_llog(-1);
             ASSERT_NE(l, nullptr);
             // The row has no limit field, so the limit takes the value 1, the same as for a
             // written 0.
             EXPECT_EQ(l->space_limit, 1);
             EXPECT_EQ(l->remote, nullptr);
         }},
        {"LLOG_INI 2 drops the remote part of -1", 2, "[LLOG_INFO]\n-1 /d/a 3 1 NOPE\n", 0, 0,
         [] { EXPECT_EQ(llog_sys_find_llog(-1)->remote, nullptr); }},
        {"a plus sign is no integer", 0, "[LLOG_INFO]\n+5 /d/a 5\n", -803, 2, nullptr},
        {"trailing letters", 0, "[LLOG_INFO]\n5a /d/a 5\n", -803, 2, nullptr},
        {"only -1 of the negatives", 0, "[LLOG_INFO]\n-2 /d/a 5\n", -803, 2, nullptr},
        {"0x5 passes the test and converts to 0", 0, "[LLOG_INFO]\n0x5 /d/a 5\n", 0, 0,
         [] { EXPECT_NE(llog_sys_find_llog(0), nullptr); }},
        {"space limit 0 is 1", 0, "[LLOG_INFO]\n1 /d/a 0\n", 0, 0,
         [] { EXPECT_EQ(llog_sys_find_llog(1)->space_limit, 1); }},
        {"sync in any case", 0, "[LLOG_INFO]\n1 /d/a 5 1 INST2 sYnC T9\n", 0, 0,
         [] {
             // T9 does not exist, but a SYNC row passes because its timer field is not checked.
             // The expected sequence number 1 belongs to INST2, the second section of the mail
             // file that SetUp writes.
             const llog_remote_info* r = llog_sys_find_llog(1)->remote;
             ASSERT_NE(r, nullptr);
             EXPECT_EQ(r->type, LLOG_REMOTE_SYNC);
             EXPECT_EQ(r->mal_seqno, 1);
             EXPECT_STREQ(r->inst_name, "INST2");
         }},
        {"ASYNC with an existing timer", 0, "[LLOG_INFO]\n1 /d/a 5 1 INST1 ASYNC T1\n", 0, 0,
         [] {
             // T1 is the timer SetUp creates. The same row with T9 fails with -503 further down.
             const llog_remote_info* r = llog_sys_find_llog(1)->remote;
             ASSERT_NE(r, nullptr);
             EXPECT_EQ(r->type, LLOG_REMOTE_ASYNC);
             EXPECT_STREQ(r->timer_name, "T1");
             EXPECT_EQ(llog_sys_find_llog(1)->remote_flag, 1);
         }},
        {"any other type is ASYNC with a timer", 0, "[LLOG_INFO]\n1 /d/a 5 2 INST1 later T1\n", 0, 0,
         [] { EXPECT_EQ(llog_sys_find_llog(1)->remote->type, LLOG_REMOTE_ASYNC); }},
        {"ASYNC without the timer", 0, "[LLOG_INFO]\n1 /d/a 5 1 INST1 ASYNC T9\n", -503, 2, nullptr},
        {"unknown remote instance", 0, "[LLOG_INFO]\n1 /d/a 5 1 NOPE SYNC NULL\n", -503, 2, nullptr},
        {"four fields are no row", 0, "[LLOG_INFO]\n1 /d/a 5 1\n", -803, 2, nullptr},
        {"duplicate id", 0, "[LLOG_INFO]\n1 /d/a 5\n\n1 /d/b 5\n", -803, 4,
         [] { EXPECT_STREQ(llog_sys_find_llog(1)->path, "/d/a"); }},
        {"paths equal but for case", 0, "[LLOG_INFO]\n1 /d/A 5\n2 /d/a 5\n", -803, 3, nullptr},
        {"map of an unknown id", 0, "[LLOG_INFO]\n1 /d/a 5\n[LLOG_TAB_MAP]\n2 10 1001\n", -803, 4, nullptr},
        {"the same map twice", 0, "[LLOG_INFO]\n1 /d/a 5\n[LLOG_TAB_MAP]\n1 10 1001\n1 10 1001\n", -803, 5,
         nullptr},
        {"lines before a header, comments, names in any case", 0,
         "1 junk\n[llog_info]\n\t#ID\tPATH\n; note\n1 /d/a 5\n[Llog_Tab_Map]\n1 -1 -1\n", 0, 0,
         [] { EXPECT_NE(llog_sys_find_tab_info_by_tabid(-1, -1), nullptr); }},
        {"unknown section without rows", 0, "[OTHER]\n[LLOG_INFO]\n1 /d/a 5\n", 0, 0,
         [] { EXPECT_NE(llog_sys_find_llog(1), nullptr); }},
        {"a row under an unknown section", 0, "[LLOG_INFO]\n1 /d/a 5\n[OTHER]\nx\n", -803, 4,
         [] { EXPECT_NE(llog_sys_find_llog(1), nullptr); }},
        {"an empty section name", 0, "[ ]\n", -803, 1, nullptr},
        {"a field over 127 characters", 0, "[LLOG_INFO]\n1 /" + std::string(127, 'p') + " 5\n", -803, 2,
         nullptr},
        {"an empty file", 0, "", 0, 0, [] { EXPECT_EQ(global_llog_sys.n_llog, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Must come before load, since the setting decides how the row with id -1 is read.
        ini_set_value(INI_P_LLOG_INI, c.llog_ini);
        EXPECT_EQ(load(c.text), c.rc);
        llogtest::expect_line_message(console_, "zvllog.ini", c.bad_line);
        // Cases given nullptr hold an empty function, and calling that would throw.
        if (c.check)
            c.check();
    }
    // The table above searches for the line message inside the output. Here the whole console text
    // is compared, which also fixes the section message and its place before the line message.
    EXPECT_EQ(load("[ ]\n"), -803);
    EXPECT_EQ(console_,
              "Invalid [subname], empty or length more than 128!\nRead zvllog.ini error in line 1\n");
    EXPECT_EQ(load("[LLOG_INFO]\n1 /d/a 5\n"), 0);
    // The directory does not exist, so the file cannot be opened. This gives -140 rather than the
    // -803 of a malformed row.
    ini_set_str_value(INI_P_CONFIG_PATH, (dir_ + "/missing").c_str());
    EXPECT_EQ(llog_sys_load_info(), -140);
}

TEST_F(LlogTest, WriterTextByHandAndReadBack)
{
    // The rows are chosen to change on the way through: limit 0 becomes 1, "sync" is stored as a
    // type and written in capitals, its timer X is dropped, "later" becomes ASYNC, and id -1 loses
    // its remote part. The instance name inst1 matches INST1 but keeps its own spelling.
    ASSERT_EQ(load("[LLOG_INFO]\n"
                   "1 /d/a 0\n"
                   "2\t/d/b 20 1 inst1 sync X\n"
                   "3 /d/c 5 1 INST2 later T1\n"
                   "-1 /d/m 7 1 INST1 SYNC NULL\n"
                   "[LLOG_TAB_MAP]\n"
                   "1 10 1001\n"
                   "2 10 1001\n"
                   "1 -1 5\n"),
              0);
    ASSERT_EQ(llog_sys_write_to_file(), 0);
    // Map rows come out grouped by logical log, not in the order they were read: the input order
    // 1, 2, 1 is written as 1, 1, 2.
    const std::string expected = std::string(kHeader) +
                                 "\t1\t/d/a\t1\t0\t\tNULL\t\tNULL\t\tNULL\n"
                                 "\t2\t/d/b\t20\t1\t\tinst1\t\tSYNC\t\tNULL\n"
                                 "\t3\t/d/c\t5\t1\t\tINST2\t\tASYNC\t\tT1\n"
                                 "\t-1\t/d/m\t7\t0\t\tNULL\t\tNULL\t\tNULL\n" +
                                 kMapHeader +
                                 "\t1\t10\t1001\n"
                                 "\t1\t-1\t5\n"
                                 "\t2\t10\t1001\n";
    EXPECT_EQ(file(), expected);
    // Every row kind reads back into the same entries and writes the same bytes.
    llog_sys_unload_info();
    ASSERT_EQ(llog_sys_load_info(), 0);
    EXPECT_EQ(ids(), (std::vector<int32_t>{1, 2, 3, -1}));
    EXPECT_EQ(llog_sys_find_llog(1)->remote, nullptr);
    EXPECT_EQ(llog_sys_find_llog(2)->remote->type, LLOG_REMOTE_SYNC);
    EXPECT_STREQ(llog_sys_find_llog(3)->remote->timer_name, "T1");
    EXPECT_EQ(refs(10, 1001), (std::vector<int32_t>{1, 2}));
    // A second write must give identical bytes, which shows that the written form is stable and
    // loses nothing more on each round.
    ASSERT_EQ(llog_sys_write_to_file(), 0);
    EXPECT_EQ(file(), expected);
    // Nothing but the headers for an empty record.
    llog_sys_unload_info();
    ASSERT_EQ(llog_sys_write_to_file(), 0);
    EXPECT_EQ(file(), std::string(kHeader) + kMapHeader);
}

TEST_F(LlogTest, TableIndexBothWays)
{
    EXPECT_EQ(llog_sys_find_tab_info_by_tabid(10, 1001), nullptr);
    // The arguments are id, path, space limit, remote flag, instance, type, timer, write flag and
    // an optional out pointer. With write flag 0 the record changes and no file is touched.
    ASSERT_EQ(llog_sys_add_llog(1, "/d/a", 5, 0, nullptr, nullptr, nullptr, 0, nullptr), 0);
    ASSERT_EQ(llog_sys_add_llog(2, "/d/b", 5, 0, nullptr, nullptr, nullptr, 0, nullptr), 0);
    // Valid until llog_sys_remove_llog(1) below; the test does not use it after that.
    llog_cfg* one = llog_sys_find_llog(1);
    // Ids that share a bucket's fold bits only in part stay apart: (1, 0x10001) and
    // (1, 1) fold alike, the lookup compares both full ids.
    ASSERT_EQ(llog_sys_add_tab_info(1, 1, 0x10001, 0), 0);
    ASSERT_EQ(llog_sys_add_tab_info(1, 1, 1, 0), 0);
    ASSERT_EQ(llog_sys_add_tab_info(2, 1, 1, 0), 0);
    ASSERT_EQ(llog_sys_add_tab_info(1, 7, -1, 0), 0);
    // The pair of entry 2 and table (1, 1) exists already. The next call fails with the same code
    // because no entry has id 9.
    EXPECT_EQ(llog_sys_add_tab_info(2, 1, 1, 0), -803);
    EXPECT_EQ(llog_sys_add_tab_info(9, 1, 1, 0), -803);
    EXPECT_EQ(refs(1, 1), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(refs(1, 0x10001), (std::vector<int32_t>{1}));
    // The three are (1, 0x10001), (1, 1) and (7, -1). The table id -1 of the last one sets the
    // wildcard flag.
    EXPECT_EQ(one->n_tab, 3);
    EXPECT_EQ(one->wildcard_flag, 1u);
    EXPECT_EQ(llog_sys_find_llog(2)->wildcard_flag, 0u);

    // The wildcard flag outlives the reference that set it.
    EXPECT_EQ(llog_sys_remove_tab_info(1, 7, -1, 0), 0);
    EXPECT_EQ(one->wildcard_flag, 1u);
    EXPECT_EQ(llog_sys_find_tab_info_by_tabid(7, -1), nullptr);
    // Removing a reference that is no longer there is an error, unlike removing a missing entry
    // with llog_sys_remove_llog, which does nothing.
    EXPECT_EQ(llog_sys_remove_tab_info(1, 7, -1, 0), -803);
    EXPECT_EQ(llog_sys_remove_tab_info(9, 1, 1, 0), -803);

    // A table entry with another reference stays; its last reference takes it away.
    EXPECT_EQ(llog_sys_remove_tab_info(1, 1, 1, 0), 0);
    EXPECT_EQ(refs(1, 1), (std::vector<int32_t>{2}));
    EXPECT_EQ(llog_sys_remove_tab_info(2, 1, 1, 0), 0);
    EXPECT_EQ(llog_sys_find_tab_info_by_tabid(1, 1), nullptr);
    EXPECT_NE(llog_sys_find_tab_info_by_tabid(1, 0x10001), nullptr);
    // Three references less the two removed, (7, -1) and (1, 1), leaves (1, 0x10001).
    EXPECT_EQ(one->n_tab, 1);

    // Removing an entry takes it out of every table entry.
    ASSERT_EQ(llog_sys_add_tab_info(2, 1, 0x10001, 0), 0);
    ASSERT_EQ(llog_sys_add_tab_info(1, 3, 3, 0), 0);
    // Entry 1 now shares (1, 0x10001) with entry 2 and holds (3, 3) alone, so one call covers both
    // outcomes: the first table entry stays with a shorter list, the second disappears.
    llog_sys_remove_llog(1);
    EXPECT_EQ(llog_sys_find_llog(1), nullptr);
    EXPECT_EQ(refs(1, 0x10001), (std::vector<int32_t>{2}));
    EXPECT_EQ(llog_sys_find_tab_info_by_tabid(3, 3), nullptr);
    llog_sys_remove_llog(1); // gone: nothing happens
    llog_sys_remove_llog(2);
    EXPECT_EQ(global_llog_sys.n_llog, 0);
}

TEST_F(LlogTest, DeletingAnEntryThatStillHasReferences)
{
    ASSERT_EQ(load("[LLOG_INFO]\n1 /d/a 5\n2 /d/b 5\n[LLOG_TAB_MAP]\n1 10 1001\n1 10 1002\n2 10 1002\n"), 0);
    llog_cfg* one = llog_sys_find_llog(1);
    // The second argument asks for the file to be rewritten, and the comparison of the file below
    // depends on it.
    ASSERT_EQ(llog_sys_del_llog(one, 1), 0);
    // No table entry keeps a cell for the freed entry (AddressSanitizer reports any read
    // of it): (10, 1001) had only entry 1 and is gone, (10, 1002) lists entry 2 alone.
    EXPECT_EQ(llog_sys_find_tab_info_by_tabid(10, 1001), nullptr);
    EXPECT_EQ(refs(10, 1002), (std::vector<int32_t>{2}));
    EXPECT_EQ(ids(), (std::vector<int32_t>{2}));
    EXPECT_EQ(file(), std::string(kHeader) + "\t2\t/d/b\t5\t0\t\tNULL\t\tNULL\t\tNULL\n" + kMapHeader +
                          "\t2\t10\t1002\n");
    // The other direction: the entry's own cells go with a table entry that is destroyed.
    llog_tab_info* tab = llog_sys_find_tab_info_by_tabid(10, 1002);
    // Takes the address of the pointer so that it can set it to null. The cell in entry 2's own
    // list must go too, or that list would still lead to freed memory.
    llog_tab_info_destroy(&tab);
    EXPECT_EQ(tab, nullptr);
    EXPECT_EQ(llog_sys_find_llog(2)->n_tab, 0);
    EXPECT_EQ(llog_sys_find_llog(2)->tab_first, nullptr);
}

TEST_F(LlogTest, RunTimeAddsCheckWhatTheFileCanCarry)
{
    struct Case {
        const char* why;
        int32_t id;
        std::string path;
        int32_t remote;
        const char* inst;
        const char* type;
        const char* timer;
        int32_t rc;
    };
    // One character over the 127 a field may have. It is a named variable because the cases keep
    // its c_str pointer, which must stay valid through the loop.
    const std::string long_field(128, 'x');
    const Case cases[] = {
        {"empty type text is ASYNC with its timer", 1, "/d/a", 1, "INST1", "", "T1", 0},
        {"ASYNC with no timer name", 2, "/d/b", 1, "INST1", "ASYNC", "", -503},
        {"empty path", 3, "", 0, nullptr, nullptr, nullptr, -803},
        {"blank in the path", 4, "/d/x y", 0, nullptr, nullptr, nullptr, -803},
        {"path longer than a field", 5, "/" + long_field, 0, nullptr, nullptr, nullptr, -803},
        {"instance name longer than a field", 6, "/d/f", 1, long_field.c_str(), "SYNC", nullptr, -803},
        {"a long instance name needs no check without a remote part", 7, "/d/g", 0, long_field.c_str(),
         "SYNC", nullptr, 0},
        {"remote flag other than 1", 8, "/d/h", 3, "INST2", "sync", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Starts as a non-null junk value, its own address, so a failing call passes only if it
        // really stores nullptr.
        llog_cfg* out = reinterpret_cast<llog_cfg*>(&out);
        int32_t rc = llog_sys_add_llog(c.id, c.path.c_str(), 0, c.remote, c.inst, c.type, c.timer, 0, &out);
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(out, rc == 0 ? llog_sys_find_llog(c.id) : nullptr);
    }
    // The case passed 3; a remote flag other than 0 is stored as 1.
    EXPECT_EQ(llog_sys_find_llog(8)->remote_flag, 1);
    EXPECT_EQ(llog_sys_find_llog(1)->remote->type, LLOG_REMOTE_ASYNC);
    // The write flag rewrites the file and returns its result.
    EXPECT_EQ(llog_sys_add_llog(9, "/d/i", 2, 0, nullptr, nullptr, nullptr, 1, nullptr), 0);
    EXPECT_NE(file().find("\t9\t/d/i\t2\t0\t\tNULL\t\tNULL\t\tNULL\n"), std::string::npos);
    EXPECT_EQ(llog_sys_add_tab_info(9, 4, 4, 1), 0);
    EXPECT_NE(file().find("\t9\t4\t4\n"), std::string::npos);
    ini_set_str_value(INI_P_CONFIG_PATH, (dir_ + "/missing").c_str());
    // The change to the record comes first and the write after it, so -140 reports the file alone
    // and does not undo the removal.
    EXPECT_EQ(llog_sys_remove_tab_info(9, 4, 4, 1), -140);
    EXPECT_EQ(llog_sys_find_tab_info_by_tabid(4, 4), nullptr); // the record changed all the same
}

// Every path an add takes is read back as it was after the file is written (the instance
// and timer of a remote part must name a mail site and a timer, which decide those).
TEST_F(LlogTest, EveryPathAnAddTakesReadsBack)
{
    // Paths the reader could mistake for something else: comment characters at the start or
    // inside, a quote, the word NULL that stands for an empty column, and a path of exactly
    // INI_OTHER_FIELD_MAX characters.
    const std::string paths[] = {
        "/d/a", "/d/#b", "#c", "/d/;'d", "NULL", "/" + std::string(INI_OTHER_FIELD_MAX - 1, 'p'),
    };
    int32_t id = 1;
    for (const std::string& p : paths) {
        SCOPED_TRACE(p);
        // Just the first path gets a remote part, so rows with and without one are both read back.
        const bool remote = id == 1;
        ASSERT_EQ(llog_sys_add_llog(id, p.c_str(), 0, remote ? 1 : 0, remote ? "INST1" : nullptr,
                                    remote ? "ASYNC" : nullptr, remote ? "T1" : nullptr, 1, nullptr),
                  0);
        // Empties the record so that what is found next can only come from the file. It also means
        // each file holds a single row.
        llog_sys_unload_info();
        ASSERT_EQ(llog_sys_load_info(), 0) << file();
        const llog_cfg* l = llog_sys_find_llog(id);
        ASSERT_NE(l, nullptr) << file();
        EXPECT_EQ(std::string(l->path), p) << file();
        if (remote) {
            ASSERT_NE(l->remote, nullptr) << file();
            EXPECT_STREQ(l->remote->inst_name, "INST1");
            EXPECT_STREQ(l->remote->timer_name, "T1");
        }
        id++;
    }
}

TEST_F(LlogTest, InitNeedsTheHashHooksAndBuildsThePaths)
{
    exec_env env{};
    // SetUp has already initialised the record, so it is released before being set up again with
    // another system path.
    llog_sys_cfg_deinit(&env);
    // Set before the init call, because that is where the two log paths are built from it.
    ini_set_str_value(INI_P_SYSTEM_PATH, "/sys/p");
    ASSERT_EQ(llog_sys_cfg_init(&env), 0);
    EXPECT_STREQ(global_llog_sys.llog_path1, "/sys/p/llog_01.log");
    EXPECT_STREQ(global_llog_sys.llog_path2, "/sys/p/llog_02.log");
    EXPECT_NE(global_llog_sys.index2, nullptr);
    EXPECT_EQ(llog_sys_get(), &global_llog_sys);
    llog_sys_cfg_deinit(&env);
    EXPECT_EQ(global_llog_sys.tab_index, nullptr);
    global_cfg_hook.hash_create = nullptr;
    // After this failure TearDown still calls the unload and the deinit, so both have to cope with
    // a record whose tab_index is null.
    EXPECT_EQ(llog_sys_cfg_init(&env), -503);
    EXPECT_EQ(global_llog_sys.tab_index, nullptr);
}

TEST_F(LlogTest, InterruptedRewriteLeavesTheOldFile)
{
    ASSERT_EQ(load("[LLOG_INFO]\n1 /d/a 5\n"), 0);
    // Puts the file into the writer's own form first, so the bytes compared later are those of a
    // complete earlier write.
    ASSERT_EQ(llog_sys_write_to_file(), 0);
    // The add runs in the child process, so the parent's record does not gain entry 2. Exit code 9
    // shows that the write flag led to the replacement step; 0 would mean it was never reached.
    llogtest::expect_interrupted_rewrite_keeps(dir_ + "/zvllog.ini", [] {
        llog_sys_add_llog(2, "/d/b", 5, 0, nullptr, nullptr, nullptr, 1, nullptr);
    });
}

// Needs no fixture, as it uses neither the record nor a file. The expected numbers rest on the
// page size and buffer size asserted first.
TEST(LlogBuf, GrowsAlignedAndKeepsItsContents)
{
    ASSERT_EQ(global_llog_page_size, 1024u);
    ASSERT_EQ(global_llog_buf_size, 262144);
    llog_buf* b = llog_sys_buf_create();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->capacity, 262144u);
    EXPECT_EQ(b->used, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b->data) % 1024, 0u);
    // The data starts at the first 1024-byte boundary inside a larger allocation, so it lies less
    // than one page after alloc. The pointer to release is alloc, not data.
    EXPECT_GE(b->data, b->alloc);
    EXPECT_LT(b->data, b->alloc + 1024);
    // Gives 3, 10, 17 and so on, wrapping at 256. Neighbouring bytes differ, so a copy that is
    // lost or shifted by a few bytes shows up after the growth.
    for (uint32_t i = 0; i < b->capacity; i++)
        b->data[i] = static_cast<unsigned char>(i * 7 + 3);
    b->used = 262144;
    // The argument is the total size needed, not an amount to add: 262144 already fits, so nothing
    // grows.
    EXPECT_EQ(llog_sys_buf_append_if_necessary(b, 262144), 0);
    EXPECT_EQ(b->capacity, 262144u);
    // One byte more than 256 pages of 1024 rounds up to 257 pages, which is 263168.
    ASSERT_EQ(llog_sys_buf_append_if_necessary(b, 262145), 0);
    EXPECT_EQ(b->capacity, 263168u);
    EXPECT_EQ(b->used, 262144u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b->data) % 1024, 0u);
    // Counts the differences so that a broken copy gives one failure instead of up to 262144.
    uint32_t bad = 0;
    for (uint32_t i = 0; i < 262144; i++)
        bad += b->data[i] != static_cast<unsigned char>(i * 7 + 3);
    EXPECT_EQ(bad, 0u);
    b->data[263167] = 1; // the whole capacity is addressable
    // Rounding this size up to a whole page does not fit in 32 bits. The call has to fail and
    // leave the buffer as it was.
    EXPECT_EQ(llog_sys_buf_append_if_necessary(b, UINT32_MAX), -503);
    EXPECT_EQ(b->capacity, 263168u);
    llog_sys_buf_free(b);
    llog_sys_buf_free(nullptr);
}

} // namespace

} // namespace rvi_t_llog_cfg_test
