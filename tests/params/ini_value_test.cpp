// Single values by number: selectors, event lines of changes, texts and their slots, the
// long and list texts, the checkpoint rate and the redo-log write timeout.
#include "params/ini_sess.h"
#include "params/ini_value.h"
#include "params_host.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

namespace rvi_t_ini_value_test { // own names: the test programs are unity builds

namespace {

using paramstest::EventLogCapture;
using paramstest::ParamsTest;

// Reads the address held in a parameter's slot, finding the slot by the byte offset that the
// parameter table gives. Only meaningful for parameters whose slot holds a pointer to the text,
// such as LOAD_TABLE. The tests compare this address with the record's own array to tell whether
// the text sits there or on the heap.
void* slot_ptr(ini_info* rec, int32_t no)
{
    void* p;
    // The offset counts bytes, so the pointer is copied out bytewise instead of being read through
    // a cast.
    memcpy(&p, rec->slots + zvini_alter_array_1[no].value_offset, sizeof p);
    return p;
}

// In a process that read no parameter file every getter answers from the zero records.
TEST_F(ParamsTest, ZeroRecordsAnswerZero)
{
    // Each number goes to the getter of its own type. The assertions stop at the first wrong
    // parameter and print its number.
    for (int32_t i = 0; i < INI_PARA_COUNT; i++) {
        if (ini_para_is_integer(i))
            ASSERT_EQ(ini_get_value(nullptr, i), 0) << i;
        else if (ini_para_is_double(i))
            ASSERT_EQ(ini_get_double_value(i), 0.0) << i;
        else
            ASSERT_STREQ(ini_get_str_value(i), "") << i;
    }
    EXPECT_EQ(ini_mem_pool_size(), 0u);
    EXPECT_EQ(ini_sys_buffer_size(), 0u);
    EXPECT_EQ(ini_temp_dbs(), 0u);
    EXPECT_STREQ(ini_temp_path(), "");
    EXPECT_STREQ(ini_get_tmp_ini_str_value(INI_P_LOAD_HTABLE), "");
    EXPECT_EQ(ini_rlog_write_timeout_get(), 0);
    EXPECT_EQ(ini_ckpt_flush_rate(), 0.0);
    EXPECT_EQ(ini_get_ckpt_flush_pages(), 0);
    // The accessors must hand out the global records themselves, because other tests write through
    // the setters and then inspect these records directly.
    EXPECT_EQ(ini_info_get(), &global_ini_info);
    EXPECT_EQ(ini_global_temp_ini_info_get(), &temp_ini_info);
    EXPECT_EQ(ini_default_ini_info_get(), &default_ini_info);
}

TEST_F(ParamsTest, SessionRecordAnswersOnlyForSessionParameters)
{
    ini_info* sess = new ini_info();
    ini_set_value_low(INI_P_HJ_BUF_SIZE, 500, 0);         // kind 4
    ini_set_value_low(INI_P_HJ_BUF_GLOBAL_SIZE, 5000, 0); // kind 2
    // 77 goes into the session record only, so the global record still answers 500 to a caller
    // without a session.
    ini_set_sess_value(sess, INI_P_HJ_BUF_SIZE, 77);
    ini_set_sess_value(sess, INI_P_HJ_BUF_GLOBAL_SIZE, 99); // not session-level: ignored
    EXPECT_EQ(ini_get_value(sess, INI_P_HJ_BUF_SIZE), 77);
    EXPECT_EQ(ini_get_value(sess, INI_P_HJ_BUF_GLOBAL_SIZE), 5000);
    EXPECT_EQ(ini_get_value(nullptr, INI_P_HJ_BUF_SIZE), 500);
    // Reading the session record directly shows that 99 was never stored. The 5000 above would
    // also appear if the getter merely passed over a stored value.
    EXPECT_EQ(ini_get_sess_value(sess, INI_P_HJ_BUF_GLOBAL_SIZE), 0);
    delete sess;
}

TEST_F(ParamsTest, SelectorPicksValueLimitsOrDefault)
{
    ini_set_default_value_for_init();
    // 42 differs from the minimum 1, the maximum 100 and the default 10, so each selector's answer
    // shows which source it came from.
    ini_set_value_low(INI_P_CTL_BAK_NUM, 42, 0);
    struct Case {
        uint32_t selector;
        int32_t expected;
        const char* why;
    } cases[] = {
        {0, 42, "value in force"},
        {1, 1, "min"},
        {2, 100, "max"},
        {3, 10, "default"},
        {255, 10, "any above 2"},
        {0x100, 42, "only the low 8 bits count"},
        {0x102, 100, "0x102 is 2"},
    };
    // The selector is cut to its low byte before it is compared: 0x100 becomes 0 and gives the
    // value in force, 0x102 becomes 2 and gives the maximum.
    for (const Case& c : cases)
        EXPECT_EQ(ini_get_value_ex(INI_P_CTL_BAK_NUM, c.selector), c.expected) << c.why;
}

TEST_F(ParamsTest, ChangesOfWrittenParametersGoToTheEventLog)
{
    // The capture has to exist before the first change, since it sets up the log that the setters
    // write to.
    EventLogCapture log;
    ini_set_value_low(INI_P_CTL_BAK_NUM, 10, 0);              // unlogged set-up
    ini_set_value(INI_P_CTL_BAK_NUM, 10);                     // same value: no line
    ini_set_value(INI_P_MAX_BUFFER, 7);                       // write mode 0: no line
    ini_set_value(INI_P_DW_ERROR_TIME, 7);                    // write mode 2: no line
    ini_set_value_low(INI_P_CTL_BAK_NUM, 11, 0);              // log flag 0: no line
    // The line reports 11 as the original value, not 10, because the unlogged change just before
    // still took effect.
    ini_set_value(INI_P_CTL_BAK_NUM, 20);                     // the one line
    // Here the log flag is the second argument and the value the third, while the integer setter
    // takes the value first and the flag last.
    ini_set_double_value_low(INI_P_CKPT_FLUSH_RATE, 1, 12.5); // double line
    ini_set_double_value_low(INI_P_CKPT_FLUSH_RATE, 1, 12.5); // unchanged: none
    std::vector<std::string> lines = log.lines();
    // An assertion rather than an expectation, because the checks below index the first two lines.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "INI parameter CTL_BAK_NUM changed, the original value 11, new value 20");
    EXPECT_EQ(lines[1],
              "INI parameter CKPT_FLUSH_RATE changed, the original value 0.000000, new value 12.500000");
    // Leaving out the event line does not leave out the change: the value set in write mode 0 is
    // in force.
    EXPECT_EQ(ini_get_value(nullptr, INI_P_MAX_BUFFER), 7);
    EXPECT_EQ(ini_get_value(nullptr, INI_P_CTL_BAK_NUM), 20);
}

TEST_F(ParamsTest, FileValuesAreSeparateFromValuesInForce)
{
    // Goes to the record of file values only. The record in force was never written in this test,
    // so it still answers 0.
    ini_set_file_value(INI_P_CTL_BAK_NUM, 33);
    EXPECT_EQ(ini_get_tmp_ini_value(INI_P_CTL_BAK_NUM), 33);
    EXPECT_EQ(ini_get_value(nullptr, INI_P_CTL_BAK_NUM), 0);
    double rate = 7.25;
    // The setter takes an untyped pointer whose meaning depends on the parameter's type: a double
    // is passed by address, a text as its own pointer, and an integer as the pointer value itself.
    ini_set_tmp_para_value(INI_P_CKPT_FLUSH_RATE, &rate);
    EXPECT_EQ(ini_get_tmp_ini_double_value(INI_P_CKPT_FLUSH_RATE), 7.25);
    ini_set_tmp_para_value(INI_P_INSTANCE_NAME, "ZV01");
    EXPECT_STREQ(ini_get_tmp_ini_str_value(INI_P_INSTANCE_NAME), "ZV01");
    EXPECT_STREQ(ini_get_str_value(INI_P_INSTANCE_NAME), "");
    // The detour through intptr_t widens -480 with its sign, so the setter gets the negative
    // number back from the pointer value.
    ini_set_tmp_para_value(INI_P_TIME_ZONE, reinterpret_cast<const void*>(intptr_t{-480}));
    EXPECT_EQ(ini_get_tmp_ini_value(INI_P_TIME_ZONE), -480);
}

TEST_F(ParamsTest, TextsStayInsideTheirSlots)
{
    struct Case {
        int32_t no;
        std::string in;
        std::string expected;
        const char* why;
    } cases[] = {
        {INI_P_SVR_LOG_FILE_PATH, "/var/log/", "/var/log", "one trailing slash removed"},
        {INI_P_SVR_LOG_FILE_PATH, "/var/log//", "/var/log/", "only one"},
        {INI_P_SVR_LOG_FILE_PATH, "/", "/", "a single slash stays"},
        {INI_P_TRACE_PATH, "/var/log/", "/var/log/", "the rule is SVR_LOG_FILE_PATH's only"},
        {INI_P_INSTANCE_NAME, std::string(128, 'n'), std::string(128, 'n'), "exactly the capacity"},
        {INI_P_LOG_FILE_POSTFIX_NAME, "arclog", "arclog", "short slot"},
        {INI_P_REDO_UNTIL_LSN, "123", "123", "31-character slot"},
    };
    // The rows share one set of records without a reset in between. The checks after the loop rely
    // on what the last rows left: "arclog" in the postfix slot and 128 letters in INSTANCE_NAME.
    for (const Case& c : cases) {
        ini_set_str_value(c.no, c.in.c_str());
        EXPECT_EQ(std::string(ini_get_str_value(c.no)), c.expected) << c.why;
    }
    // A text longer than its slot is not stored, and the slot keeps its terminator.
    ini_set_str_value(INI_P_LOG_FILE_POSTFIX_NAME, "abcdefghijk"); // 11 > 10
    EXPECT_STREQ(ini_get_str_value(INI_P_LOG_FILE_POSTFIX_NAME), "arclog");
    // One character over the capacity of 128. The whole text is refused, not cut to fit, so the
    // earlier 128 letters remain.
    ini_set_str_value(INI_P_INSTANCE_NAME, std::string(129, 'x').c_str());
    EXPECT_EQ(std::string(ini_get_str_value(INI_P_INSTANCE_NAME)), std::string(128, 'n'));
    // None gives the empty text.
    ini_set_str_value(INI_P_INSTANCE_NAME, nullptr);
    EXPECT_STREQ(ini_get_str_value(INI_P_INSTANCE_NAME), "");
    // An explicit length ends the text there, even inside a longer string.
    ini_set_str_value_with_len(INI_P_INSTANCE_NAME, "ZV01-extra", 4);
    EXPECT_STREQ(ini_get_str_value(INI_P_INSTANCE_NAME), "ZV01");
    // The neighbour of a full slot is untouched.
    ini_set_str_value(INI_P_CTL_PATH, std::string(256, 'p').c_str());
    // Written after the full slot on purpose. If CTL_PATH had lost its terminator to a neighbour
    // directly behind it, its length would run on through "/bak" to 260 instead of 256.
    ini_set_str_value(INI_P_CTL_BAK_PATH, "/bak");
    EXPECT_EQ(strlen(ini_get_str_value(INI_P_CTL_PATH)), 256u);
    EXPECT_STREQ(ini_get_str_value(INI_P_CTL_BAK_PATH), "/bak");
}

TEST_F(ParamsTest, LongTextMovesToTheHeapAndStaysThere)
{
    ini_set_default_value(&global_ini_info);
    std::string t600(600, 'a');
    // 600 characters are more than the record's own array takes, so the slot must now point to a
    // heap block.
    ini_set_long_str_value(INI_P_LOAD_TABLE, 0, t600.c_str(), 600);
    void* heap = slot_ptr(&global_ini_info, INI_P_LOAD_TABLE);
    EXPECT_NE(heap, static_cast<void*>(global_ini_info.load_table_buf));
    EXPECT_EQ(std::string(ini_get_str_value(INI_P_LOAD_TABLE)), t600);

    std::string t100(100, 'b');
    ini_set_long_str_value(INI_P_LOAD_TABLE, 0, t100.c_str(), 100);
    // Going from 600 to 100 characters neither frees the block nor returns to the record's array;
    // the shorter text is written into the same block.
    EXPECT_EQ(slot_ptr(&global_ini_info, INI_P_LOAD_TABLE), heap) << "same heap buffer";
    EXPECT_EQ(std::string(ini_get_str_value(INI_P_LOAD_TABLE)), t100);

    // A text the heap buffer cannot hold moves to a new one.
    std::string t700(700, 'c');
    // Uses the general text setter, which must grow the long text just as the long-text setter
    // does. Only the content is compared, not the address.
    ini_set_str_value(INI_P_LOAD_TABLE, t700.c_str());
    EXPECT_EQ(std::string(ini_get_str_value(INI_P_LOAD_TABLE)), t700);

    // Other parameters are ignored by the long-text setter.
    ini_set_long_str_value(INI_P_INSTANCE_NAME, 0, "x", 1);
    EXPECT_STREQ(ini_get_str_value(INI_P_INSTANCE_NAME), "");
    // The length is bounded by the text's terminator.
    ini_set_long_str_value(INI_P_LOAD_TABLE, 0, "T1", 5000);
    EXPECT_STREQ(ini_get_str_value(INI_P_LOAD_TABLE), "T1");
}

TEST_F(ParamsTest, LongTextOfAZeroRecordStartsInItsOwnArray)
{
    // The second argument picks the record: 0 is the one in force, 1 the file values. No defaults
    // were loaded first, so the setter itself has to point the slot at the record's own array.
    ini_set_long_str_value(INI_P_DB_FILE_NAME_CONVERT, 1, "/a,/b", 5);
    EXPECT_STREQ(ini_get_tmp_ini_str_value(INI_P_DB_FILE_NAME_CONVERT), "/a,/b");
    EXPECT_EQ(slot_ptr(&temp_ini_info, INI_P_DB_FILE_NAME_CONVERT),
              static_cast<void*>(temp_ini_info.db_file_name_convert_buf));
    EXPECT_STREQ(ini_get_str_value(INI_P_DB_FILE_NAME_CONVERT), "") << "record 1 is the file values";
}

TEST_F(ParamsTest, ListTextKeepsItsBufferAndCount)
{
    ini_set_default_value(&global_ini_info);
    ini_set_str_value(INI_P_RS_CACHE_TABLES, "SYSDBA.T1");
    EXPECT_EQ(global_ini_info.rs_cache_tables_list.count, 1);
    // The list is derived from the text when it is set: one entry, with the nine characters of
    // "SYSDBA.T1" as its length.
    EXPECT_EQ(global_ini_info.rs_cache_tables_list.lens[0], 9);

    std::string big(40000, 't');
    // Too long for a list text. The setter refuses it whole instead of cutting it, and both the
    // text and the derived list keep their old state.
    ini_set_long_str_value(INI_P_RS_CACHE_TABLES, 0, big.c_str(), 40000);
    EXPECT_STREQ(ini_get_str_value(INI_P_RS_CACHE_TABLES), "SYSDBA.T1") << "40,000 characters change nothing";
    EXPECT_EQ(global_ini_info.rs_cache_tables_list.lens[0], 9);

    std::string mid(1000, 'm');
    ini_set_long_str_value(INI_P_RS_CACHE_TABLES, 0, mid.c_str(), 1000);
    void* heap = slot_ptr(&global_ini_info, INI_P_RS_CACHE_TABLES);
    EXPECT_NE(heap, static_cast<void*>(global_ini_info.rs_cache_tables_buf));
    EXPECT_EQ(std::string(ini_get_str_value(INI_P_RS_CACHE_TABLES)), mid);
    std::string max(32767, 'z');
    ini_set_long_str_value(INI_P_RS_CACHE_TABLES, 0, max.c_str(), 32767);
    // The block made for 1000 characters also takes 32767, so the first move must reserve room for
    // the longest accepted text. LOAD_TABLE, in contrast, gets a new block when its text outgrows
    // the old one.
    EXPECT_EQ(slot_ptr(&global_ini_info, INI_P_RS_CACHE_TABLES), heap) << "moved once";
    EXPECT_EQ(std::string(ini_get_str_value(INI_P_RS_CACHE_TABLES)), max);

    ini_set_str_value(INI_P_CLT_CACHE_TABLES, "");
    // An empty text gives no entries, not one entry of length 0.
    EXPECT_EQ(global_ini_info.clt_cache_tables_list.count, 0);
}

TEST_F(ParamsTest, LoadHtableReadsBackThroughItsJoinedCopy)
{
    ini_set_default_value(&global_ini_info);
    // The value is kept as a linked list of names. The getter answers from a separate joined text,
    // which has a smaller capacity than a list entry.
    ini_set_str_value(INI_P_LOAD_HTABLE, "SYSDBA.H1");
    EXPECT_STREQ(ini_get_str_value(INI_P_LOAD_HTABLE), "SYSDBA.H1");
    ASSERT_EQ(global_ini_info.load_htable_list.count, 1u);
    EXPECT_STREQ(global_ini_info.load_htable_list.first->name, "SYSDBA.H1");
    std::string t600(600, 'h');
    ini_set_str_value(INI_P_LOAD_HTABLE, t600.c_str());
    // Of 600 characters the getter shows the first 511, while the list entry checked below still
    // holds all 600. Code that needs the full name has to read the list.
    EXPECT_EQ(std::string(ini_get_str_value(INI_P_LOAD_HTABLE)), std::string(511, 'h'))
        << "joined copy holds 511";
    ASSERT_EQ(global_ini_info.load_htable_list.count, 1u);
    EXPECT_EQ(std::string(global_ini_info.load_htable_list.first->name), t600);
}

TEST_F(ParamsTest, CheckpointFlushRateAcceptsOnlyUpToAHundred)
{
    // The rows build on each other: each previous rate is what the row before left in force, so
    // their order must not change.
    struct Case {
        double in;
        double previous;
        double after;
    } cases[] = {
        {5.0, 0.0, 5.0},  {0.0, 5.0, 5.0},     {150.0, 5.0, 5.0},
        {-1.0, 5.0, 5.0}, {100.0, 5.0, 100.0}, {0.5, 100.0, 0.5},
    };
    for (const Case& c : cases) {
        // The setter returns the previous rate whether or not it accepts the new one. Setting 150
        // over 5 returns 5 and leaves 5, so a refusal only shows when the rate is read again.
        EXPECT_EQ(ini_ckpt_flush_rate_set(c.in), c.previous) << c.in;
        EXPECT_EQ(ini_ckpt_flush_rate(), c.after) << c.in;
    }
}

TEST_F(ParamsTest, RedoLogWriteTimeout)
{
    // With two or more EPs and both timeouts set, the result is the smaller of the two halves: 300
    // and 100 give min(150, 50) = 50, and 7 and 100 give min(3, 50) = 3. A zero timeout drops out
    // of the comparison.
    struct Case {
        int32_t ok_ep, io_timeout, slot_wait, expected;
        const char* why;
    } cases[] = {
        {2, 0, 10, 5, "no IO timeout: half the slot wait"},
        {1, 300, 10, 300, "single EP: the IO timeout"},
        {0, 300, 10, 300, "no EP count"},
        {2, 300, 0, 150, "no slot wait: half the IO timeout"},
        {2, 300, 600, 150, "the smaller half"},
        {3, 300, 100, 50, "slot wait half is smaller"},
        {2, 7, 100, 3, "integer halves"},
    };
    for (const Case& c : cases) {
        ini_set_value_low(INI_P_QSC_N_OK_EP, c.ok_ep, 0);
        ini_set_value_low(INI_P_IO_TIMEOUT, c.io_timeout, 0);
        ini_set_value_low(INI_P_QSC_SLOT_WAIT_TIMEOUT, c.slot_wait, 0);
        EXPECT_EQ(ini_rlog_write_timeout_get(), c.expected) << c.why;
    }
}

TEST_F(ParamsTest, ByNameTypeTests)
{
    // The lookup ignores case, as the table's name is in capitals.
    EXPECT_EQ(ini_para_is_integer_from_name("ctl_bak_num"), 1);
    EXPECT_EQ(ini_para_is_integer_from_name("CTL_PATH"), 0);
    // An unknown name answers 0, the same as a known parameter of another type, so 0 does not
    // prove that the parameter exists.
    EXPECT_EQ(ini_para_is_integer_from_name("NO_SUCH"), 0);
    EXPECT_EQ(ini_para_is_double_from_name("SEL_RATE_EQU"), 1);
    EXPECT_EQ(ini_para_is_double_from_name("CTL_BAK_NUM"), 0);
    EXPECT_EQ(ini_para_is_double_from_name(""), 0);
}

TEST_F(ParamsTest, SpNodeLeavesOutFourPaths)
{
    // These four numbers answer 0 and the two other paths below answer 1. CTL_BAK_NUM belongs to
    // the group although it is an integer.
    for (int32_t no : {INI_P_CTL_BAK_PATH, INI_P_CTL_BAK_NUM, INI_P_BAK_PATH, INI_P_DFS_PATH})
        EXPECT_EQ(ini_index_invalid_for_sp(no), 0) << no;
    EXPECT_EQ(ini_index_invalid_for_sp(INI_P_CTL_PATH), 1);
    EXPECT_EQ(ini_index_invalid_for_sp(INI_P_SYSTEM_PATH), 1);
}

TEST_F(ParamsTest, MemoryLeakCheckSwitch)
{
    // Repeating a value must succeed as well, and 5 is stored as given, not reduced to 1. The last
    // row switches the check back to 0.
    struct Case {
        int32_t in;
        int32_t after;
    } cases[] = {{1, 1}, {1, 1}, {0, 0}, {0, 0}, {5, 5}, {0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(ini_set_mem_leak_check(nullptr, INI_P_MEMORY_LEAK_CHECK, c.in), 0);
        EXPECT_EQ(ini_get_value(nullptr, INI_P_MEMORY_LEAK_CHECK), c.after);
    }
}

TEST_F(ParamsTest, LockIsUsableBeforeItIsCreated)
{
    ini_enter();
    ini_leave();
    ini_mutex_create();
    ini_enter();
    ini_leave();
    ini_mutex_free();
    ini_mutex_create(); // leave a usable lock behind for the other tests
}

} // namespace

namespace {

// The edge cases of value access, one row each: the row sets up what it needs on fresh
// records (defaults in force) and answers whether the expected outcome was seen.
struct EdgeRow {
    const char* why;
    // Takes no arguments, so a row can reach the parameters only through the process-wide records,
    // which the loop renews before each call.
    bool (*holds)();
};

bool session_value_for_kind4_only()
{
    ini_info* sess = new ini_info();
    ini_set_value_low(INI_P_HJ_BUF_SIZE, 500, 0);         // kind 4
    ini_set_value_low(INI_P_HJ_BUF_GLOBAL_SIZE, 5000, 0); // kind 2
    ini_set_sess_value(sess, INI_P_HJ_BUF_SIZE, 9);
    // The result is worked out before the session record is deleted, because the getter reads from
    // it.
    bool ok =
        ini_get_value(sess, INI_P_HJ_BUF_SIZE) == 9 && ini_get_value(sess, INI_P_HJ_BUF_GLOBAL_SIZE) == 5000;
    delete sess;
    return ok;
}

bool selector_3_is_default()
{
    ini_set_value_low(INI_P_CTL_BAK_NUM, 50, 0);
    return ini_get_value_ex(INI_P_CTL_BAK_NUM, 3) == 10 && ini_get_value_ex(INI_P_CTL_BAK_NUM, 200) == 10;
}

bool no_event_lines()
{
    EventLogCapture log;
    // Needs no set-up, unlike the fixture's test: the loop has loaded the defaults, and the
    // default here is 10.
    ini_set_value(INI_P_CTL_BAK_NUM, 10);    // the value already in force
    ini_set_value(INI_P_MAX_BUFFER, 2000);   // write mode 0
    ini_set_value(INI_P_DW_ERROR_TIME, 120); // write mode 2
    ini_set_value(INI_P_CTL_BAK_NUM, 11);    // the one line
    // The one logged change also proves that the capture works; with a dead log, an expected count
    // of zero would pass unnoticed.
    return log.lines().size() == 1;
}

bool svr_log_path_loses_one_slash()
{
    ini_set_str_value(INI_P_SVR_LOG_FILE_PATH, "/opt/zv/log/");
    // Compared at once and kept, since the next set replaces the text that the getter answers
    // with.
    bool dir = strcmp(ini_get_str_value(INI_P_SVR_LOG_FILE_PATH), "/opt/zv/log") == 0;
    ini_set_str_value(INI_P_SVR_LOG_FILE_PATH, "/");
    return dir && strcmp(ini_get_str_value(INI_P_SVR_LOG_FILE_PATH), "/") == 0;
}

bool load_table_keeps_its_heap_buffer()
{
    std::string t600(600, 'x'), t100(100, 'y');
    ini_set_long_str_value(INI_P_LOAD_TABLE, 0, t600.c_str(), 600);
    // For this parameter the getter returns the address of the stored text itself, so comparing
    // pointers shows whether the buffer was kept.
    const char* heap = ini_get_str_value(INI_P_LOAD_TABLE);
    ini_set_long_str_value(INI_P_LOAD_TABLE, 0, t100.c_str(), 100);
    return heap != global_ini_info.load_table_buf && ini_get_str_value(INI_P_LOAD_TABLE) == heap &&
           t100 == ini_get_str_value(INI_P_LOAD_TABLE);
}

bool rs_cache_tables_ignores_40000()
{
    ini_set_str_value(INI_P_RS_CACHE_TABLES, "T1");
    std::string big(40000, 'r');
    ini_set_long_str_value(INI_P_RS_CACHE_TABLES, 0, big.c_str(), 40000);
    return strcmp(ini_get_str_value(INI_P_RS_CACHE_TABLES), "T1") == 0;
}

bool flush_rate_refuses_0_and_150()
{
    ini_ckpt_flush_rate_set(5.0);
    // The second call returning 5 also shows that the refused 0 was not stored in between.
    return ini_ckpt_flush_rate_set(0) == 5.0 && ini_ckpt_flush_rate_set(150) == 5.0 &&
           ini_ckpt_flush_rate() == 5.0;
}

bool redo_timeout_is_5()
{
    ini_set_value_low(INI_P_QSC_N_OK_EP, 2, 0);
    // Set explicitly because defaults are in force here. With no IO timeout, only half the slot
    // wait counts: 10 / 2 = 5.
    ini_set_value_low(INI_P_IO_TIMEOUT, 0, 0);
    ini_set_value_low(INI_P_QSC_SLOT_WAIT_TIMEOUT, 10, 0);
    return ini_rlog_write_timeout_get() == 5;
}

const EdgeRow k_edge_rows[] = {
    {"a session record answers for kind 4, not for kind 2", session_value_for_kind4_only},
    {"selector 3 (and any above 2) gives the default", selector_3_is_default},
    {"same value, write mode 0 or 2: no event line", no_event_lines},
    {"SVR_LOG_FILE_PATH loses one trailing slash; \"/\" stays", svr_log_path_loses_one_slash},
    {"LOAD_TABLE 600 then 100 characters share one heap buffer", load_table_keeps_its_heap_buffer},
    {"RS_CACHE_TABLES of 40,000 characters leaves the value", rs_cache_tables_ignores_40000},
    {"flush rate 0 or 150 changes nothing", flush_rate_refuses_0_and_150},
    {"2 EPs, IO_TIMEOUT 0, slot wait 10: timeout 5", redo_timeout_is_5},
};

// A plain test without the fixture, so it does the resetting itself: once per row, which keeps the
// rows independent of their order.
TEST(IniValueEdges, EveryRowHolds)
{
    for (const EdgeRow& row : k_edge_rows) {
        // The reset has to come before the defaults, as it would wipe them again.
        rvi::params::reset_for_test();
        ini_set_default_value_for_init();
        ini_set_default_value(&global_ini_info);
        EXPECT_TRUE(row.holds()) << row.why;
    }
    // Does what the fixture's teardown does elsewhere, so the last row's values do not reach later
    // tests in the same process.
    rvi::params::reset_for_test();
}

} // namespace

}  // namespace rvi_t_ini_value_test
