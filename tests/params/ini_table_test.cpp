// The parameter table: name lookup, type tests, the counted invariants of the table, the
// shared slots, the option list and the defaults.
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "params_host.h"

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <set>

namespace rvi_t_ini_table_test { // own names: the test programs are unity builds

namespace {

using paramstest::ParamsTest;

// Lookup ignores case but otherwise needs the exact name. Unknown, empty and null names all give
// -1, so a caller must test the result before indexing the table. The two names of a shared slot
// still have their own numbers, 607 and 608.
TEST(IniLookup, NamesAnswerTheirNumbersWithoutRegardToCase)
{
    struct Case {
        const char* name;
        int32_t expected;
        const char* why;
    } cases[] = {
        {"CTL_PATH", 0, "upper case"},
        {"ctl_path", 0, "lower case"},
        {"Ctl_PaTh", 0, "mixed case"},
        {"", -1, "empty name"},
        {"NO_SUCH_PARAMETER", -1, "unknown name"},
        {"CTL_PATH ", -1, "a trailing blank is part of the name"},
        {"MAIL_INI", 607, "first name of a shared slot"},
        {"MAL_INI", 608, "second name of a shared slot"},
        {"RESULT_SET_LIMIT", 95, "session-level parameter"},
        {"QPC_MODE", 720, "role of the instance"},
        {"SQLTUNE_CATEGORY", 927, "session-level text"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini_get_zvini_array_index(c.name), c.expected) << c.why;
    EXPECT_EQ(ini_get_zvini_array_index(nullptr), -1);
    EXPECT_STREQ(ini_get_para_name(9), "INSTANCE_NAME");
    EXPECT_EQ(ini_get_para_num(), 952);
    EXPECT_EQ(ini_get_zvini_count(), 952);
}

TEST(IniTypes, TypeIsFixedByNumber)
{
    struct Case {
        int32_t no;
        int32_t is_string, is_double, is_integer;
        const char* why;
    } cases[] = {
        {2, 0, 0, 1, "CTL_BAK_NUM sits between text parameters"},
        {0, 1, 0, 0, "CTL_PATH"},
        {236, 0, 1, 0, "SEL_RATE_EQU"},
        {927, 1, 0, 0, "last text number"},
        {691, 0, 1, 0, "last double number"},
        {951, 0, 0, 1, "last position"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ini_para_is_string(c.no), c.is_string) << c.why;
        EXPECT_EQ(ini_para_is_double(c.no), c.is_double) << c.why;
        EXPECT_EQ(ini_para_is_integer(c.no), c.is_integer) << c.why;
    }
    // The three tests answer 0 or 1, so a sum of 1 means that a number has exactly one type. The
    // totals cover the table: 56 + 11 + 885 = 952.
    int texts = 0, doubles = 0, integers = 0;
    for (int32_t i = 0; i < INI_PARA_COUNT; i++) {
        texts += ini_para_is_string(i);
        doubles += ini_para_is_double(i);
        integers += ini_para_is_integer(i);
        EXPECT_EQ(ini_para_is_string(i) + ini_para_is_double(i) + ini_para_is_integer(i), 1) << i;
    }
    EXPECT_EQ(texts, 56);
    EXPECT_EQ(doubles, 11);
    EXPECT_EQ(integers, 885);
}

// Totals of the whole table, counted from the descriptors.
struct Totals {
    // Indexed by the descriptor's kind, 0 to 4, and below it by write mode, 0 to 2. Each sync
    // field counts the rows with that one mask. A value outside these sets shows up as a sum
    // smaller than rows.
    int kinds[5] = {};
    int write_modes[3] = {};
    int sync_7 = 0, sync_0 = 0, sync_4 = 0, sync_1 = 0;
    int no_modify = 0;
    int rows = 0;
};

Totals count_rows()
{
    Totals t;
    for (int32_t i = 0; i < INI_PARA_COUNT; i++) {
        const ini_para_desc& d = zvini_alter_array_1[i];
        // A row without a name counts nowhere, so rows falls below INI_PARA_COUNT as soon as one
        // is present.
        if (d.name[0] == '\0')
            continue;
        t.rows++;
        // The test keeps the index inside the array. A row of unknown kind has already been
        // counted in rows, which is how the sums give it away.
        if (d.kind <= 4)
            t.kinds[d.kind]++;
        if (d.write_mode >= 0 && d.write_mode <= 2)
            t.write_modes[d.write_mode]++;
        t.sync_7 += d.sync_mask == 7;
        t.sync_0 += d.sync_mask == 0;
        t.sync_4 += d.sync_mask == 4;
        t.sync_1 += d.sync_mask == 1;
        t.no_modify += d.no_modify;
    }
    return t;
}

// Every written row must be consistent with the totals of the full table: no count may
// pass its total, and every row carries a known kind, write mode and sync mask.
TEST(IniInvariants, WrittenRowsStayWithinTheTableTotals)
{
    // Upper limits alone would let an unknown value slip through uncounted, so each group must
    // also add up to rows. A full table meets both: 80 + 276 + 323 + 0 + 273 = 952, and 176 + 710
    // + 66 = 952.
    Totals t = count_rows();
    const int kinds[5] = {80, 276, 323, 0, 273};
    for (int k = 0; k < 5; k++)
        EXPECT_LE(t.kinds[k], kinds[k]) << "kind " << k;
    EXPECT_EQ(t.kinds[0] + t.kinds[1] + t.kinds[2] + t.kinds[3] + t.kinds[4], t.rows) << "unknown kind";
    const int modes[3] = {176, 710, 66};
    for (int m = 0; m < 3; m++)
        EXPECT_LE(t.write_modes[m], modes[m]) << "write mode " << m;
    EXPECT_EQ(t.write_modes[0] + t.write_modes[1] + t.write_modes[2], t.rows) << "unknown write mode";
    EXPECT_LE(t.sync_7, 785);
    EXPECT_LE(t.sync_0, 162);
    EXPECT_LE(t.sync_4, 4);
    EXPECT_LE(t.sync_1, 1);
    EXPECT_EQ(t.sync_7 + t.sync_0 + t.sync_4 + t.sync_1, t.rows) << "unknown sync mask";
    EXPECT_LE(t.no_modify, 13);
    // The rows whose numbers the configuration code uses are all present.
    for (const char* name :
         {"UTHR_FLAG", "REDOS_PRE_LOAD", "TRX_MODE", "PURGE_WAIT_TIME", "MONITOR_TIME", "MONITOR_SYNC_EVENT",
          "RAC_GBS_REVOKE_OPT", "QSC_GBS_REVOKE_OPT", "QSC_FILE_INIT_ASYNC"}) {
        int32_t no = ini_get_zvini_array_index(name);
        ASSERT_GE(no, 0) << name;
        EXPECT_EQ(zvini_alter_array_1[no].no_modify, 1) << name;
        EXPECT_EQ(ini_can_not_modify(no), 1) << name;
    }
}

// Every position has its row and the table holds its exact totals.
TEST(IniInvariants, CompleteTableMatchesItsTotals)
{
    // The test above accepts missing rows; this one demands all 952 before it compares, since a
    // gap would throw the later totals off as well.
    Totals t = count_rows();
    ASSERT_EQ(t.rows, INI_PARA_COUNT);
    EXPECT_EQ(t.kinds[0], 80);
    EXPECT_EQ(t.kinds[1], 276);
    EXPECT_EQ(t.kinds[2], 323);
    EXPECT_EQ(t.kinds[3], 0);
    EXPECT_EQ(t.kinds[4], 273);
    EXPECT_EQ(t.write_modes[0], 176);
    EXPECT_EQ(t.write_modes[1], 710);
    EXPECT_EQ(t.write_modes[2], 66);
    EXPECT_EQ(t.sync_7, 785);
    EXPECT_EQ(t.sync_0, 162);
    EXPECT_EQ(t.sync_4, 4);
    EXPECT_EQ(t.sync_1, 1);
    EXPECT_EQ(t.no_modify, 13);
}

TEST(IniInvariants, DescriptorsPointAtTheirOffsetInEveryRecord)
{
    // A parameter has the same offset in the records for values in force, file values and
    // defaults. Insertion fails for an offset seen before, so shared counts the second name of
    // each pair.
    std::set<uint64_t> offsets;
    int shared = 0;
    for (int32_t i = 0; i < INI_PARA_COUNT; i++) {
        const ini_para_desc& d = zvini_alter_array_1[i];
        EXPECT_EQ(d.value, global_ini_info.slots + d.value_offset) << i;
        EXPECT_EQ(d.file_value, temp_ini_info.slots + d.value_offset) << i;
        EXPECT_EQ(d.default_value, default_ini_info.slots + d.value_offset) << i;
        EXPECT_LE(d.value_offset + rvi::params::slot_width(i), uint64_t{INI_SLOT_AREA}) << i;
        if (ini_para_is_integer(i)) {
            EXPECT_EQ(d.value_offset % 4, 0u) << i;
        }
        if (ini_para_is_double(i)) {
            EXPECT_EQ(d.value_offset % 8, 0u) << i;
        }
        if (!offsets.insert(d.value_offset).second)
            shared++;
    }
    // Thirteen number pairs and one text pair, all exercised in SharedSlotsChangeTogether, so 952
    // parameters use 938 slots. Adding another shared name means raising this number.
    EXPECT_EQ(shared, 14) << "fourteen pairs share a slot; every other slot is its own";
}

TEST(IniInvariants, NoTwoSlotsOverlap)
{
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    std::set<uint64_t> seen;
    for (int32_t i = 0; i < INI_PARA_COUNT; i++) {
        uint64_t off = zvini_alter_array_1[i].value_offset;
        // The second name of a shared slot is left out, since its span would be reported as
        // overlapping the first.
        if (seen.insert(off).second)
            spans.push_back({off, off + rvi::params::slot_width(i)});
    }
    // Once sorted by start, comparing neighbours is enough: if each span ends at or before the
    // next begins, no two overlap. The end is exclusive, so slots that touch pass.
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); i++)
        EXPECT_LE(spans[i - 1].second, spans[i].first) << "slot at " << spans[i].first;
}

TEST_F(ParamsTest, SharedSlotsChangeTogether)
{
    const char* pairs[][2] = {
        {"RLOG_BUF_SIZE", "LOG_BUF_SIZE"},
        {"RLOG_POOL_SIZE", "LOG_POOL_SIZE"},
        {"DW_ERROR_TIME", "DW_INACTIVE_INTERVAL"},
        {"MAIL_INI", "MAL_INI"},
        {"RAC_N_CTLS", "QSC_N_CTLS"},
        {"RAC_N_POOLS", "QSC_N_POOLS"},
        {"RAC_USE_SBT", "QSC_USE_SBT"},
        {"RAC_TRX_CMT_LSN_SYNC", "QSC_TRX_CMT_LSN_SYNC"},
        {"RAC_ENABLE_MONITOR", "QSC_ENABLE_MONITOR"},
        {"RAC_GBS_REVOKE_OPT", "QSC_GBS_REVOKE_OPT"},
        {"HA_OTHER_INST_PORT", "HA_INST_CHECK_PORT"},
        {"MPP_UPD_DEL_OPT", "UPD_DEL_OPT"},
        {"MONITOR_TIME", "MONITOR_SYNC_EVENT"},
    };
    // v rises by 2 per pair: the first writes 1 and reads it under the other name, then writes 2
    // the other way round; the next pair uses 3 and 4. A value left from an earlier step cannot
    // pass for the new one.
    int32_t v = 1;
    for (auto& p : pairs) {
        int32_t a = ini_get_zvini_array_index(p[0]);
        int32_t b = ini_get_zvini_array_index(p[1]);
        ASSERT_GE(a, 0) << p[0];
        ASSERT_GE(b, 0) << p[1];
        EXPECT_NE(a, b);
        // ini_set_value_low also writes names for which ini_can_not_modify answers 1, such as
        // MONITOR_TIME, so it must not be taken for a checked setter.
        ini_set_value_low(a, v, 0);
        EXPECT_EQ(ini_get_value(nullptr, b), v) << p[1];
        ini_set_value_low(b, v + 1, 0);
        EXPECT_EQ(ini_get_value(nullptr, a), v + 1) << p[0];
        v += 2;
    }
    // The shared text slot.
    ini_set_str_value(INI_P_HA_OTHER_INST_IP, "10.0.0.7");
    EXPECT_STREQ(ini_get_str_value(INI_P_HA_INST_CHECK_IP), "10.0.0.7");
}

TEST(IniOptionList, FixedEntries)
{
    // Asserted because the loop reads 27 entries. Order is part of the check: a rearranged list
    // fails even with the same members. Type 2 marks text, 0 the rest.
    ASSERT_EQ(ini_get_option_paras_count(), 27);
    const ini_option_para* p = ini_get_option_paras();
    const uint32_t nos[27] = {0,   639, 623, 621, 635, 651, 9,   294, 650, 346, 624, 625, 626, 631,
                              633, 632, 630, 634, 608, 609, 613, 652, 622, 641, 642, 644, 826};
    for (int i = 0; i < 27; i++) {
        EXPECT_EQ(p[i].no, nos[i]) << i;
        EXPECT_EQ(p[i].type, ini_para_is_string(static_cast<int32_t>(nos[i])) ? 2u : 0u) << i;
    }
}

// Kind 0 or the no_modify mark is enough to forbid a change: TRX_MODE is kind 1 and still refused.
// Visibility is a separate matter, as SVR_LOG_FILE_PATH is hidden yet can be modified, while
// CTL_PATH is listed and cannot.
TEST(IniQueries, DerivedTests)
{
    struct Case {
        const char* name;
        int32_t can_not_modify, sys, visible, secini;
    } cases[] = {
        {"CTL_PATH", 1, 0, 1, 0},          // kind 0
        {"CTL_BAK_NUM", 0, 1, 1, 0},       // kind 2
        {"UTHR_FLAG", 1, 0, 1, 0},         // kind 0 and no_modify
        {"TRX_MODE", 1, 0, 1, 0},          // kind 1 but no_modify
        {"SVR_LOG_FILE_PATH", 0, 1, 0, 0}, // hidden from listings
        {"GLOBAL_DB_KEY", 1, 0, 0, 0},     {"PWD_MIN_LEN", 0, 1, 1, 1},
        {"MAC_LABEL_OPTION", 0, 0, 1, 1},  {"RESULT_SET_LIMIT", 0, 0, 1, 0}, // kind 4
    };
    for (const Case& c : cases) {
        int32_t no = ini_get_zvini_array_index(c.name);
        ASSERT_GE(no, 0) << c.name;
        EXPECT_EQ(ini_can_not_modify(no), c.can_not_modify) << c.name;
        EXPECT_EQ(ini_is_sys_para(no), c.sys) << c.name;
        EXPECT_EQ(ini_is_visible(no), c.visible) << c.name;
        EXPECT_EQ(ini_is_secini(no), c.secini) << c.name;
    }
    // The lower limit is signed and the upper one unsigned. Comparing the two directly would go
    // wrong, as -780 converts to a huge unsigned number.
    int32_t min = 0;
    uint32_t max = 0;
    ini_get_integer_min_max_value(INI_P_TIME_ZONE, &min, &max);
    EXPECT_EQ(min, -780);
    EXPECT_EQ(max, 780u);
}

// The role is the second argument of ini_set_default_value_low. Some defaults follow it, such as
// 58.0 turning into 2.0 for role 3, while REDOS_BUF_SIZE stays at 1024. The 3 passed to
// ini_get_value_ex is not a role: it selects the default record.
TEST_F(ParamsTest, DefaultsDependOnTheRole)
{
    ini_info* rec = &default_ini_info;
    ini_set_default_value_low(rec, 0);
    EXPECT_EQ(ini_get_value_ex(INI_P_REDOS_BUF_SIZE, 3), 1024);
    EXPECT_EQ(ini_get_value_ex(INI_P_PARALLEL_POLICY, 3), 0);
    EXPECT_EQ(ini_get_default_double_value(INI_P_LPQ_MOTION_FACTOR), 58.0);
    EXPECT_EQ(ini_get_value_ex(INI_P_ENHANCED_BEXP_TRANS_GEN, 3), 3);

    ini_set_default_value_low(rec, 3);
    EXPECT_EQ(ini_get_value_ex(INI_P_PARALLEL_POLICY, 3), 1);
    EXPECT_EQ(ini_get_default_double_value(INI_P_LPQ_MOTION_FACTOR), 2.0);
    EXPECT_EQ(ini_get_value_ex(INI_P_ENHANCED_BEXP_TRANS_GEN, 3), 7);
    EXPECT_EQ(ini_get_value_ex(INI_P_REDOS_BUF_SIZE, 3), 1024);

    // With RAFT archive destinations the standby redo buffer is smaller.
    rvi::params::set_raft_count_source([]() -> int32_t { return 2; });
    // The number of destinations enters while defaults are being filled in, so the record is
    // filled again; with 2 of them 1024 becomes 128.
    ini_set_default_value_low(rec, 0);
    EXPECT_EQ(ini_get_value_ex(INI_P_REDOS_BUF_SIZE, 3), 128);
}

TEST_F(ParamsTest, DefaultsOfTheWholeRecord)
{
    ini_info* rec = &default_ini_info;
    ini_set_default_value_low(rec, 0);
    EXPECT_EQ(ini_get_value_ex(INI_P_CTL_BAK_NUM, 3), 10);
    EXPECT_EQ(ini_get_value_ex(INI_P_SMALL_TABLE_THRESHOLD, 3), 2560) << "1000 x 1024 / 8 x 0.02";
    EXPECT_EQ(ini_get_value_ex(INI_P_MAL_INI, 3), 0);
    EXPECT_EQ(ini_get_value_ex(INI_P_HA_INST_CHECK_PORT, 3), 65534);
    EXPECT_EQ(ini_get_default_double_value(INI_P_INDEX_SKIP_SCAN_RATE), 0.0025);
    // These are fields of the record beside its parameter slots, filled by the same call, so
    // reading parameters alone would not cover them.
    EXPECT_EQ(rec->commit_write_wait, -1);
    EXPECT_EQ(rec->sql_trace_mask, 1u);
    EXPECT_EQ(rec->stack_check_size, 8126464u) << "(8192 - 256) x 1024";
    EXPECT_EQ(rec->temp_dbs, 1u);
    const char* commit =
        reinterpret_cast<const char*>(rec->slots + zvini_alter_array_1[INI_P_COMMIT_WRITE].value_offset);
    EXPECT_STREQ(commit, "IMMEDIATE,WAIT");
    const char* svr_log =
        reinterpret_cast<const char*>(rec->slots + zvini_alter_array_1[INI_P_SVR_LOG_NAME].value_offset);
    EXPECT_STREQ(svr_log, "SLOG_ALL");
    // A text default is padded with zero bytes over its whole slot.
    uint32_t cap = rvi::params::text_capacity(INI_P_COMMIT_WRITE);
    for (uint32_t i = strlen("IMMEDIATE,WAIT"); i <= cap; i++)
        ASSERT_EQ(commit[i], '\0') << i;
    // A long text points at the record's own buffer, emptied.
    void* slot = rec->slots + zvini_alter_array_1[INI_P_LOAD_TABLE].value_offset;
    // The slot of a long text holds a pointer, not characters, and memcpy fetches it without
    // assuming the slot is aligned for one. As it leads into the record itself, a plain byte copy
    // of a record would still point at the old record's buffer.
    char* buf;
    memcpy(&buf, slot, sizeof buf);
    EXPECT_EQ(buf, rec->load_table_buf);
}

TEST_F(ParamsTest, DefaultsLeaveSomeSlotsAsTheyAre)
{
    ini_info* rec = &temp_ini_info;
    ini_set_value_low(INI_P_QPC_MODE, 0, 0);
    // For a number the value itself travels in the pointer argument; 480 is not an address.
    ini_set_tmp_para_value(INI_P_TIME_ZONE, reinterpret_cast<const void*>(intptr_t{480}));
    ini_set_tmp_para_value(INI_P_DW_PORT, reinterpret_cast<const void*>(intptr_t{5000}));
    ini_set_tmp_para_value(INI_P_CTL_BAK_NUM, reinterpret_cast<const void*>(intptr_t{55}));
    // Takes no role, unlike ini_set_default_value_low. TIME_ZONE and DW_PORT come through a refill
    // unchanged, so this call cannot be used to reset them, while CTL_BAK_NUM loses its 55.
    ini_set_default_value(rec);
    EXPECT_EQ(ini_get_tmp_ini_value(INI_P_TIME_ZONE), 480);
    EXPECT_EQ(ini_get_tmp_ini_value(INI_P_DW_PORT), 5000);
    EXPECT_EQ(ini_get_tmp_ini_value(INI_P_CTL_BAK_NUM), 10) << "an ordinary parameter gets its default";
}

TEST_F(ParamsTest, SecurityDefaultsAreKeptOnceTheSystemInformationIsLoaded)
{
    ini_info* rec = &temp_ini_info;
    ini_set_tmp_para_value(INI_P_PWD_MIN_LEN, reinterpret_cast<const void*>(intptr_t{12}));
    ini_set_default_value_low(rec, 0);
    EXPECT_EQ(ini_get_tmp_ini_value(INI_P_PWD_MIN_LEN), 8) << "before: the default";

    // Set again because the first fill replaced the 12 with 8.
    ini_set_tmp_para_value(INI_P_PWD_MIN_LEN, reinterpret_cast<const void*>(intptr_t{12}));
    ini_set_tmp_para_value(INI_P_MAC_LABEL_OPTION, reinterpret_cast<const void*>(intptr_t{2}));
    // Set by hand here; ini_sysinfo_ajust_global_ini leaves it at 1 after applying the recorded
    // settings. From then on a refill must not undo the security values, while ordinary defaults
    // are still written.
    global_sysinfo_load = 1;
    ini_set_default_value_low(rec, 0);
    EXPECT_EQ(ini_get_tmp_ini_value(INI_P_PWD_MIN_LEN), 12) << "after: kept";
    EXPECT_EQ(ini_get_tmp_ini_value(INI_P_MAC_LABEL_OPTION), 2);
    EXPECT_EQ(ini_get_tmp_ini_value(INI_P_CTL_BAK_NUM), 10);
}

// Two of the three records are filled. Port 5236 appears among the defaults and the file values,
// while the value in force keeps its 0, so bringing it into force takes a separate step.
TEST_F(ParamsTest, InitFillsDefaultsAndFileValues)
{
    ini_set_default_value_for_init();
    EXPECT_EQ(ini_get_value_ex(INI_P_PORT_NUM, 3), 5236);
    EXPECT_EQ(ini_get_tmp_ini_value(INI_P_PORT_NUM), 5236);
    EXPECT_EQ(ini_get_value(nullptr, INI_P_PORT_NUM), 0) << "the values in force are not touched";
    EXPECT_STREQ(ini_get_tmp_ini_str_value(INI_P_COMMIT_WRITE), "IMMEDIATE,WAIT");
    EXPECT_EQ(temp_ini_info.commit_write_wait, -1);
}

} // namespace

}  // namespace rvi_t_ini_table_test
