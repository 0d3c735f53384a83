/*
 * Checks which fold function is chosen for a column type under given flags and global settings,
 * and how the folds of several columns are combined. Fixed-width types are held against one table
 * under many settings. String types are checked twice, first as a bfd_str_fold choice and then as
 * the function it maps to; a separate test pins that mapping, and the string cases rest on it.
 */
#include "tuple/bfd_select.h"
#include "tuple/bfd_str.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "types/dta_fixture.h"
#include "types/dta_var.h"

namespace rvi_t_bfd_select_test { // own names: the test programs are unity builds

using rvi::tuple::bfd_str_fold;
using rvi::tuple::bfd_str_fold_choice;
using rvi::tuple::bfd_str_fold_fn;
using S = bfd_str_fold;

// Settings are changed per test; the fixture puts the built-in words back.
class BfdSelect : public dtatest::DtaTest {};

// Expected answers for one type: f1, f2 and f3 from bfd_get_fold_fun and its variants 2 and 3, wl
// from the variant that takes a length. Null means no fold, as for type 13, where only f1 is set.
// f1 and wl can differ: type 14 gives bfd_date without a length and bfd_ge4 with one.
struct Row {
    uint16_t type;
    bfd_fold_fn f1, wl, f2, f3;
};

// Fixed-width rows of the decision table.
const std::vector<Row> kFixed = {
    {3, bfd_l4, bfd_l4, bfd_l4_fnv1a, bfd_l4_fnv1a},
    {5, bfd_l4, bfd_l4, bfd_l4_fnv1a, bfd_l4_fnv1a},
    {6, bfd_l4, bfd_l4, bfd_l4_fnv1a, bfd_l4_fnv1a},
    {29, bfd_l4, bfd_l4, bfd_l4_fnv1a, bfd_l4_fnv1a},
    {7, bfd_ge4, bfd_ge4, bfd_ge4_fnv1a, bfd_ge4_fnv1a},
    {10, bfd_float, bfd_float, bfd_float_fnv1a, bfd_float_fnv1a},
    {8, bfd_int64, bfd_int64, bfd_int64_fnv1a, bfd_int64_fnv1a},
    {9, bfd_dec, bfd_dec, bfd_dec_fnv1a, bfd_dec_fnv1a},
    {24, bfd_dec, bfd_dec, bfd_dec_fnv1a, bfd_dec_fnv1a},
    {25, bfd_dec, bfd_dec, bfd_dec_fnv1a, bfd_dec_fnv1a},
    {11, bfd_double, bfd_double, bfd_double_fnv1a, bfd_double_fnv1a},
    {13, bfd_ge4, nullptr, nullptr, nullptr},
    {14, bfd_date, bfd_ge4, bfd_date_fnv1a, bfd_date_fnv1a},
    {15, bfd_time, bfd_time, bfd_time_fnv1a, bfd_time_fnv1a},
    {16, bfd_datetime, bfd_datetime, bfd_datetime_fnv1a, bfd_datetime_fnv1a},
    {26, bfd_datetime, bfd_datetime, bfd_datetime_fnv1a, bfd_datetime_fnv1a},
    {20, bfd_ivym, bfd_ivym, bfd_ivym_fnv1a, bfd_ivym_fnv1a},
    {21, bfd_ivdt, bfd_ivdt, bfd_ivdt_fnv1a, bfd_ivdt_fnv1a},
    // With the length the zoned types fold their fields as stored, zone left out.
    {22, bfd_time_with_tz, bfd_time, bfd_time_with_tz_fnv1a, bfd_time_with_tz_fnv1a},
    {23, bfd_datetime_with_tz, bfd_datetime, bfd_datetime_with_tz_fnv1a, bfd_datetime_with_tz_fnv1a},
    {27, bfd_datetime_with_tz, bfd_datetime, bfd_datetime_with_tz_fnv1a, bfd_datetime_with_tz_fnv1a},
    {28, bfd_rowid, bfd_rowid, bfd_rowid_fnv1a, bfd_rowid_fnv1a},
};

// Fills in only type and length; the rest of the descriptor is zero.
bfd_fold_fn with_len(uint16_t type, uint16_t len, uint16_t flags = 0)
{
    ntype t{};
    t.type = type;
    t.len = len;
    return bfd_get_fold_fun_with_len(&t, flags);
}

TEST_F(BfdSelect, FixedWidthTypesWhateverTheSwitchAndFlags)
{
    for (int sw : {0, 1, 2})
        for (uint16_t flags : {0, 0x100, 0x200, 0x300}) {
            global_dta_var.fnv_fold = static_cast<uint8_t>(sw);
            // Mode 3 redirects the binary types 17 and 18, so it is on here to show that
            // fixed-width types ignore it.
            global_dta_var.compat_mode = 3;
            for (const Row& r : kFixed) {
                const std::string at = "type " + std::to_string(r.type) + " switch " + std::to_string(sw);
                EXPECT_EQ(bfd_get_fold_fun(r.type, flags), r.f1) << at;
                EXPECT_EQ(with_len(r.type, 8, flags), r.wl) << at;
                EXPECT_EQ(bfd_get_fold_fun2(r.type, flags), r.f2) << at;
                EXPECT_EQ(bfd_get_fold_fun3(r.type, flags), r.f3) << at;
            }
        }
    // This setting reaches only the selector without a length; the other two checked here keep
    // their usual answer for type 11.
    global_dta_var.double_fold_alt = 1;
    EXPECT_EQ(bfd_get_fold_fun(11, 0), bfd_double_lpq);
    EXPECT_EQ(with_len(11, 8), bfd_double);
    EXPECT_EQ(bfd_get_fold_fun2(11, 0), bfd_double_fnv1a);
}

TEST_F(BfdSelect, TypesWithoutAFold)
{
    // An unknown type is answered with null, so a caller has to test the pointer before calling
    // through it.
    for (uint16_t type : {4, 30, 41, 54, 55, 117, 0xFFFF}) {
        EXPECT_EQ(bfd_get_fold_fun(type, 0), nullptr) << type;
        EXPECT_EQ(with_len(type, 1), nullptr) << type;
        EXPECT_EQ(bfd_get_fold_fun2(type, 0), nullptr) << type;
        EXPECT_EQ(bfd_get_fold_fun3(type, 0), nullptr) << type;
    }
}

TEST_F(BfdSelect, StringChoicesFollowCaseRuleSwitchAndBlankWord)
{
    // word5, sw and word2 are loaded into case_sensitive, fnv_fold and varchar_blank_cmp. For CHAR
    // and VARCHAR, flag 0x100 forces case-sensitive and beats 0x200, which forces case-folding;
    // with neither, word 5 decides. A switch of exactly 1 trades the FNV-1a and plain folds
    // between selector 1 and the other two.
    struct {
        const char* what;
        int word5, sw, word2;
        uint16_t type, flags;
        // Expected choices for selectors 1 to 3. Selector 3 takes a with-blank fold except for
        // LOBs, where it gives a varlen fold; selector 2 does so only for type 2 with word 2 equal
        // to 1. With switch 1, word 2 at 1, type 2 and flag 0x200, selector 1 gives
        // varlen_ncs_fnv1a and the others varlen_with_blank_ncs. LOBs ignore the flags, and
        // binaries stay case-sensitive whatever word 5 and the flags say.
        S s1, s2, s3;
    } cases[] = {
        {"built-in VARCHAR", 1, 0, 0, 2, 0, S::varlen_cs, S::varlen_cs_fnv1a, S::varlen_cs_with_blank_fnv1a},
        {"0x200", 1, 0, 0, 2, 0x200, S::varlen_ncs, S::varlen_ncs_fnv1a, S::varlen_ncs_with_blank_fnv1a},
        {"0x100 wins", 1, 0, 0, 2, 0x300, S::varlen_cs, S::varlen_cs_fnv1a, S::varlen_cs_with_blank_fnv1a},
        {"word 5 off", 0, 0, 0, 1, 0, S::varlen_ncs, S::varlen_ncs_fnv1a, S::varlen_ncs_with_blank_fnv1a},
        {"word 5 off, 0x100", 0, 0, 0, 1, 0x100, S::varlen_cs, S::varlen_cs_fnv1a, S::varlen_cs_with_blank_fnv1a},
        {"switch 2 is off", 1, 2, 0, 0, 0, S::varlen_cs, S::varlen_cs_fnv1a, S::varlen_cs_with_blank_fnv1a},
        {"switch on", 1, 1, 0, 2, 0, S::varlen_cs_fnv1a, S::varlen_cs, S::varlen_with_blank_cs},
        {"switch on, ncs", 1, 1, 0, 2, 0x200, S::varlen_ncs_fnv1a, S::varlen_ncs, S::varlen_with_blank_ncs},
        {"word 2, VARCHAR", 1, 0, 1, 2, 0, S::varlen_cs, S::varlen_cs_with_blank_fnv1a,
         S::varlen_cs_with_blank_fnv1a},
        {"word 2, CHAR", 1, 0, 1, 0, 0, S::varlen_cs, S::varlen_cs_fnv1a, S::varlen_cs_with_blank_fnv1a},
        {"word 2, VARCHAR, on", 1, 1, 1, 2, 0x200, S::varlen_ncs_fnv1a, S::varlen_with_blank_ncs,
         S::varlen_with_blank_ncs},
        {"word 2 holding 2", 1, 0, 2, 2, 0, S::varlen_cs, S::varlen_cs_fnv1a, S::varlen_cs_with_blank_fnv1a},
        {"CLOB", 1, 0, 0, 12, 0x200, S::lob_cs, S::lob_cs_fnv1a, S::varlen_cs_fnv1a},
        {"CLOB word 5 off", 0, 0, 0, 19, 0x100, S::lob_ncs, S::lob_ncs_fnv1a, S::varlen_ncs_fnv1a},
        {"CLOB on", 1, 1, 0, 12, 0, S::lob_cs_fnv1a, S::lob_cs, S::varlen_cs},
        {"CLOB on, word 5 off", 0, 1, 0, 19, 0, S::lob_ncs_fnv1a, S::lob_ncs, S::varlen_ncs},
        {"BINARY", 0, 0, 0, 17, 0x200, S::varlen_cs, S::varlen_cs_fnv1a, S::varlen_cs_with_blank_fnv1a},
        {"VARBINARY on", 0, 1, 0, 18, 0x200, S::varlen_cs_fnv1a, S::varlen_cs, S::varlen_with_blank_cs},
    };
    for (const auto& c : cases) {
        // All three settings are written for each case, so none depends on the case before.
        global_dta_var.case_sensitive = c.word5;
        global_dta_var.fnv_fold = static_cast<uint8_t>(c.sw);
        global_dta_var.varchar_blank_cmp = c.word2;
        EXPECT_EQ(bfd_str_fold_choice(1, c.type, c.flags), c.s1) << c.what;
        EXPECT_EQ(bfd_str_fold_choice(2, c.type, c.flags), c.s2) << c.what;
        EXPECT_EQ(bfd_str_fold_choice(3, c.type, c.flags), c.s3) << c.what;
        EXPECT_EQ(bfd_get_fold_fun(c.type, c.flags), bfd_str_fold_fn(c.s1)) << c.what;
        EXPECT_EQ(bfd_get_fold_fun2(c.type, c.flags), bfd_str_fold_fn(c.s2)) << c.what;
        EXPECT_EQ(bfd_get_fold_fun3(c.type, c.flags), bfd_str_fold_fn(c.s3)) << c.what;
    }
    // The last case left word 5 off and the switch on; the VARCHAR check below needs both put back
    // to get varlen_cs.
    global_dta_var.case_sensitive = 1;
    global_dta_var.fnv_fold = 0;
    global_dta_var.compat_mode = 3;
    for (uint16_t type : {17, 18})
        for (int sel : {1, 2, 3}) EXPECT_EQ(bfd_str_fold_choice(sel, type, 0), S::binary_sqlserver_mode);
    EXPECT_EQ(bfd_str_fold_choice(1, 2, 0), S::varlen_cs) << "mode 3 moves binaries only";
}

TEST_F(BfdSelect, CharOfLengthOneAndBoolean)
{
    // The switch is on to show that CHAR(1) bypasses it. Length 2, another type or no length at
    // all gives the FNV-1a string fold.
    global_dta_var.fnv_fold = 1;
    EXPECT_EQ(with_len(0, 1), bfd_char1);
    EXPECT_EQ(with_len(0, 2), bfd_str_fold_fn(S::varlen_cs_fnv1a));
    EXPECT_EQ(with_len(1, 1), bfd_str_fold_fn(S::varlen_cs_fnv1a)) << "VARCHAR(1) is no CHAR(1)";
    EXPECT_EQ(bfd_get_fold_fun(0, 0), bfd_str_fold_fn(S::varlen_cs_fnv1a));
}

TEST(BfdSelectNames, EachStringFoldNameIsItsFunction)
{
    // Must follow the enum's order, because the loop below casts the index to the enum.
    const bfd_fold_fn fns[] = {bfd_varlen_cs,
                               bfd_varlen_ncs,
                               bfd_varlen_cs_fnv1a,
                               bfd_varlen_ncs_fnv1a,
                               bfd_varlen_with_blank_cs,
                               bfd_varlen_with_blank_ncs,
                               bfd_varlen_cs_with_blank_fnv1a,
                               bfd_varlen_ncs_with_blank_fnv1a,
                               bfd_lob_cs,
                               bfd_lob_ncs,
                               bfd_lob_cs_fnv1a,
                               bfd_lob_ncs_fnv1a,
                               bfd_get_binary_fold_in_sqlserver_mode};
    static_assert(sizeof fns / sizeof fns[0] == static_cast<size_t>(S::count));
    for (int i = 0; i < static_cast<int>(S::count); i++)
        EXPECT_EQ(bfd_str_fold_fn(static_cast<S>(i)), fns[i]) << i;
}

TEST(BfdMakeup, CombinesColumnsFourTimesPlus)
{
    // Each row has its own array of column folds, and each column does out = out * 4 + fold. Row 0
    // gives 5, then 5 * 4 + 7 = 27. In row 1, four times 0xFFFFFFFF wraps to 0xFFFFFFFC before 1
    // is added.
    const uint32_t e0[] = {5, 7}, e1[] = {0xFFFFFFFF, 1}, e2[] = {9, 0};
    const uint32_t* folds[] = {e0, e1, e2};
    // The function continues from what out holds, so a fresh fold needs zeros first. Row 2 starts
    // at 0x40000000, which the first * 4 turns into 0, then reaches 9 and 36.
    uint32_t out[3] = {0, 0, 0x40000000};
    bfd_makeup_folds(folds, 2, out, 3);
    EXPECT_EQ(out[0], 27u);
    EXPECT_EQ(out[1], 0xFFFFFFFDu) << "wraps at 32 bits";
    EXPECT_EQ(out[2], 36u) << "an earlier fold is extended: 0x40000000 * 16 drops out";
    uint32_t one[2] = {0, 0};
    bfd_makeup_folds(folds, 1, one, 2);
    EXPECT_EQ(one[0], 5u);
    EXPECT_EQ(one[1], 0xFFFFFFFFu);
    bfd_makeup_folds(folds, 0, one, 2);
    EXPECT_EQ(one[0], 5u) << "no columns: unchanged";
    // With no rows, neither null pointer may be followed.
    bfd_makeup_folds(nullptr, 2, nullptr, 0);
}

} // namespace rvi_t_bfd_select_test
