/*
 * Checks the basic facts about type ids and descriptors: sizes, predicates, small setters and
 * range tests. The size functions are run against one transcribed table for each id from 0 to 130,
 * and shorter lists of ids per value are then held against the same functions, so a changed size
 * has to be changed in both places. Predicates are tested on bare ids through function pointers
 * and on descriptors through rows of expected answers. Several results depend on global settings
 * or parameters, so those tests change a setting between calls and ask again.
 */
#include "types/ntype.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>

#include "types/dta_fixture.h"

namespace rvi_t_ntype_test { // own names: the test programs are unity builds

using dtatest::DtaTest;
using dtatest::nt;

// ---------------------------------------------------------------- size tables

// The per-type size table of the type descriptor, transcribed once from its
// description.  Markers: kL the declared len, kD the decimal text rule, kB
// the hex text rule; -1 in deflen: no entry.
constexpr int kL = -1, kD = -2, kB = -3;

// The columns stand in the order of the checks in EveryIdAgreesWithTheTable. The negative markers
// apply to text and stored alone; in deflen, -1 means that the id has no entry, although it is the
// same number as kL.
struct SizeRow {
    int id, fixed, nstr, deflen, text, stored, cell, slots, pop, bdta, mem;
};

// clang-format off
const SizeRow kSizes[] = {
    // id fix nstr deflen  text   stored  cell slots pop bdta mem
    {0,   1, 1, 32767, kL,    kL,     80, 10, 10, 48, 0},
    {1,   0, 1, 32767, kL,    kL,     80, 10, 10, 48, 0},
    {2,   0, 1, 32767, kL,    kL,     80, 10, 10, 48, 0},
    {3,   1, 0, 32767, 1,     1,      8,  1,  1,  1,  4},
    {4,   0, 0, 32767, 32767, 0,      0,  0,  0,  0,  0},
    {5,   1, 0, 1,     4,     1,      8,  1,  1,  1,  4},
    {6,   1, 0, 2,     6,     2,      8,  1,  1,  2,  4},
    {7,   1, 0, 4,     11,    4,      8,  1,  1,  4,  4},
    {8,   1, 0, 8,     20,    8,      16, 2,  2,  8,  8},
    {9,   0, 0, 0,     kD,    21,     36, 5,  5,  30, 30},
    {10,  1, 0, 4,     30,    4,      8,  1,  1,  4,  4},
    {11,  1, 0, 8,     50,    8,      16, 2,  2,  8,  8},
    {12,  0, 1, 32767, 0,     32635,  80, 10, 10, 48, 0},
    {13,  1, 0, 1,     1,     4,      8,  1,  1,  4,  4},
    {14,  1, 0, 3,     10,    3,      20, 3,  3,  13, 13},
    {15,  1, 0, 5,     15,    5,      20, 3,  3,  13, 13},
    {16,  1, 0, 8,     26,    8,      20, 3,  3,  13, 13},
    {17,  1, 1, 32767, kB,    kL,     80, 10, 10, 48, 0},
    {18,  0, 1, 32767, kB,    kL,     80, 10, 10, 48, 0},
    {19,  0, 1, 32767, 32630, 32635,  80, 10, 10, 48, 0},
    {20,  1, 0, 12,    46,    12,     16, 2,  2,  12, 12},
    {21,  1, 0, 24,    67,    24,     28, 4,  4,  24, 24},
    {22,  1, 0, 7,     22,    7,      20, 3,  3,  13, 13},
    {23,  1, 0, 8,     33,    10,     20, 3,  3,  13, 13},
    {24,  1, 0, 0,     kD,    4,      36, 5,  5,  30, 30},
    {25,  1, 0, 0,     kD,    8,      36, 5,  5,  30, 30},
    {26,  1, 0, 12,    29,    9,      20, 3,  3,  13, 13},
    {27,  1, 0, 0,     36,    11,     20, 3,  3,  13, 13},
    {28,  1, 0, 0,     18,    12,     24, 3,  3,  12, 16},
    {29,  1, 0, -1,    0,     4,      8,  1,  0,  4,  4},
    {31,  1, 0, -1,    0,     0,      0,  0,  0,  0,  0},
    {32,  1, 0, -1,    0,     0,      0,  0,  0,  0,  0},
    {33,  1, 0, -1,    0,     0,      0,  0,  0,  0,  0},
    {40,  0, 0, -1,    0,     0,      0,  0,  0,  4,  0},
    {41,  0, 0, -1,    0,     0,      0,  0,  0,  4,  0},
    {42,  0, 0, -1,    0,     0,      0,  0,  0,  4,  0},
    {52,  1, 0, -1,    0,     6,      6,  0,  0,  6,  6},
    {53,  1, 0, -1,    0,     0,      32, 0,  0,  0,  32},
    {54,  1, 0, -1,    32767, 0,      0,  1,  0,  4,  0},
    {101, 0, 0, -1,    0,     0,      8,  1,  1,  0,  0},
    {117, 0, 0, -1,    0,     0,      8,  1,  1,  0,  0},
    {119, 0, 0, -1,    32767, 32635,  8,  1,  1,  0,  0},
    {120, 0, 0, -1,    0,     0,      104, 13, 13, 0, 0},
    {121, 0, 0, -1,    0,     0,      0,  0,  0,  0,  0},
    {122, 0, 0, -1,    0,     0,      0,  0,  0,  0,  0},
};
// clang-format on

const SizeRow* row_of(int id)
{
    // A null result means the id is not in the table, as for 30 or 130. The caller then uses a row
    // of zeros.
    for (const auto& r : kSizes)
        if (r.id == id)
            return &r;
    return nullptr;
}

// Separate empty fixtures group the size tests and the predicate tests under their own suite
// names.
class NtypeSizes : public DtaTest {};

// Every id 0 to 130 against the transcribed table; ids it does not list read
// 0 everywhere.
TEST_F(NtypeSizes, EveryIdAgreesWithTheTable)
{
    // The row for unlisted ids has deflen -1 and not 0, because the check for ids above 28 demands
    // -1.
    const SizeRow none{0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0};
    for (int id = 0; id <= 130; id++) {
        const SizeRow& r = row_of(id) != nullptr ? *row_of(id) : none;
        const uint16_t u = static_cast<uint16_t>(id);
        // No fixed size in the table is 77, so a function that returns the declared len where it
        // should return a constant, or the reverse, is noticed.
        const uint16_t len = 77;
        ntype t = nt(u, len);
        SCOPED_TRACE(id);
        // The flag arrays have NTYPE_ID_COUNT entries while the loop runs on to 130, so this test
        // keeps the index inside them. The functions further down take any id.
        if (id < NTYPE_ID_COUNT) {
            EXPECT_EQ(ntype_represent_fixed_flag_arr[id], r.fixed);
            EXPECT_EQ(ntype_represent_nstr_flag_arr[id], r.nstr);
        }
        // The default lengths are read for ids up to 28. Above that the branch checks the table
        // itself, which must not claim a length there.
        if (id <= 28) {
            EXPECT_EQ(ntype_default_len_arr[id], r.deflen);
        } else {
            EXPECT_EQ(r.deflen, -1);
        }
        // The markers are resolved before the comparison, since a negative number would turn into
        // a huge unsigned one. With len 77 the text length is 77 for kL, 77 + 2 = 79 for kD and 2
        // * 77 + 2 = 156 for kB.
        const uint32_t text = r.text == kL ? len : r.text == kD ? len + 2u : r.text == kB ? 2u * len + 2 : r.text;
        EXPECT_EQ(ntype_get_char_len(&t), text);
        EXPECT_EQ(ntype_get_max_len(&t), r.stored == kL ? len : static_cast<uint32_t>(r.stored));
        EXPECT_EQ(ntype_get_dop_length_by_plsql_type(u), r.cell);
        EXPECT_EQ(ntype_get_length_low(u), r.slots);
        EXPECT_EQ(ntype_get_length(&t), r.slots);
        EXPECT_EQ(ntype_get_pop_size_by_plsql_type(u), r.pop);
        EXPECT_EQ(ntype_get_bdta_len_low(u), r.bdta);
        EXPECT_EQ(ntype_get_bdta_len(&t), r.bdta);
        EXPECT_EQ(ntype_get_mem_len_low(u), r.mem);
    }
    // Ids well past the known ones, up to the largest 16-bit value, must give 0 and not an index
    // outside a table.
    for (uint16_t id : {200, 1000, 65535}) {
        ntype t = nt(id, 5);
        EXPECT_EQ(ntype_get_dop_length_by_plsql_type(id), 0);
        EXPECT_EQ(ntype_get_bdta_len_low(id), 0);
        EXPECT_EQ(ntype_get_mem_len_low(id), 0);
        EXPECT_EQ(ntype_get_char_len(&t), 0u);
        EXPECT_EQ(ntype_get_max_len(&t), 0u);
    }
}

// The copies of these tables that the batch and tuple chapters quote (as
// lists of ids per value).  They agree with the table above; where a copy says
// nothing about an id, it is not compared.
struct Listed {
    // One size and the ids that share it. A list of these is turned around by check_lists into one
    // check per id.
    int value;
    std::set<int> ids;
};

// Each listed id is checked and remembered in seen. With rest_zero set, the ids from 0 to 129 that
// were not remembered must give 0; without it they are left alone. The name in what goes into the
// message, because all lists share this code.
void check_lists(const char* what, uint16_t (*get)(uint16_t), const std::vector<Listed>& lists, bool rest_zero)
{
    std::set<int> seen;
    for (const auto& l : lists)
        for (int id : l.ids) {
            EXPECT_EQ(get(static_cast<uint16_t>(id)), l.value) << what << " id " << id;
            seen.insert(id);
        }
    if (rest_zero)
        for (int id = 0; id < 130; id++)
            if (seen.count(id) == 0) {
                EXPECT_EQ(get(static_cast<uint16_t>(id)), 0) << what << " id " << id;
            }
}

TEST_F(NtypeSizes, AgreeWithTheCopiesTheBatchChapterQuotes)
{
    // The last argument is false because this list is silent on some ids that do have a size: the
    // table gives 8 for 101, 117 and 119 and 104 for 120. Demanding 0 for the rest would fail on
    // them.
    check_lists("cell", ntype_get_dop_length_by_plsql_type,
                {{80, {0, 1, 2, 12, 17, 18, 19}},
                 {8, {3, 5, 6, 7, 10, 13, 29}},
                 {16, {8, 11, 20}},
                 {36, {9, 24, 25}},
                 {20, {14, 15, 16, 22, 23, 26, 27}},
                 {28, {21}},
                 {24, {28}},
                 {6, {52}},
                 {32, {53}}},
                false);
    // Here the list is complete, so unlisted ids must be 0. The batch size can differ from the
    // memory size: id 28 has 12 here and 16 in the next list, and id 3 has 1 against 4.
    check_lists("batch", ntype_get_bdta_len_low,
                {{48, {0, 1, 2, 12, 17, 18, 19}},
                 {1, {3, 5}},
                 {2, {6}},
                 {4, {7, 10, 13, 29, 40, 41, 42, 54}},
                 {8, {8, 11}},
                 {30, {9, 24, 25}},
                 {13, {14, 15, 16, 22, 23, 26, 27}},
                 {12, {20, 28}},
                 {24, {21}},
                 {6, {52}}},
                true);
    check_lists("memory", ntype_get_mem_len_low,
                {{4, {3, 5, 6, 7, 10, 13, 29}},
                 {8, {8, 11}},
                 {30, {9, 24, 25}},
                 {13, {14, 15, 16, 22, 23, 26, 27}},
                 {12, {20}},
                 {24, {21}},
                 {16, {28}},
                 {6, {52}},
                 {32, {53}}},
                true);
    // The two flags are independent. Ids 0 and 17 are in both sets, and id 9 is in neither.
    const std::set<int> nstr = {0, 1, 2, 12, 17, 18, 19};
    const std::set<int> fixed = {0,  3,  5,  6,  7,  8,  10, 11, 13, 14, 15, 16, 17, 20, 21,
                                 22, 23, 24, 25, 26, 27, 28, 29, 31, 32, 33, 52, 53, 54};
    for (int id = 0; id < NTYPE_ID_COUNT; id++) {
        EXPECT_EQ(ntype_represent_nstr_flag_arr[id], nstr.count(id) ? 1 : 0) << id;
        EXPECT_EQ(ntype_represent_fixed_flag_arr[id], fixed.count(id) ? 1 : 0) << id;
    }
}

TEST_F(NtypeSizes, TextLengthRules)
{
    // A decimal needs two more characters than its digits, so DEC4(10,2) gives 12. Two cases leave
    // that rule: len 0 gives 130 instead of 2, and FLOAT(10) gives 11.
    ntype dec0 = nt(NTYPE_DEC, 0), float10 = nt(NTYPE_DEC, 10, NTYPE_PREC_FLOAT), dec10 = nt(NTYPE_DEC4, 10, 2);
    // Binary text takes two characters per byte plus two: 2 * 100 + 2 = 202. For 5000 bytes that
    // would be 10,002, which is above the cap of 1024.
    ntype vb100 = nt(NTYPE_VARBINARY, 100), bin5000 = nt(NTYPE_BINARY, 5000);
    EXPECT_EQ(ntype_get_char_len(&dec0), 130u);
    EXPECT_EQ(ntype_get_char_len(&float10), 11u);
    EXPECT_EQ(ntype_get_char_len(&dec10), 12u);
    EXPECT_EQ(ntype_get_char_len(&vb100), 202u);
    EXPECT_EQ(ntype_get_char_len(&bin5000), 1024u) << "capped at word 4";
    // The smaller of the limits wins: 202 is under 1024 but above 150, so the result drops to 150.
    global_dta_var.derived_str_len = 150;
    EXPECT_EQ(ntype_get_char_len(&vb100), 150u) << "the in-row limit is smaller";
}

TEST_F(NtypeSizes, Length2AddsUpComposites)
{
    // The lengths are in slots. INT takes 1 and BIGINT 2; the 10 for VARCHAR is the size of a
    // string cell and just happens to equal the declared len, since a VARCHAR(77) takes 10 as
    // well.
    const ntype_field fields[] = {{"a", nt(NTYPE_INT), 0, {}, 0, nullptr, nullptr},
                                  {"b", nt(NTYPE_VARCHAR, 10), 0, {}, 0, nullptr, nullptr},
                                  {"c", nt(NTYPE_BIGINT), 0, {}, 0, nullptr, nullptr}};
    ntype_comp rec_desc{"R", 1, 3, nullptr, fields};
    ntype rec = nt(NTYPE_RECORD);
    rec.ext = &rec_desc;
    EXPECT_EQ(ntype_get_length2(&rec), 1u + 10u + 2u);
    // The static array multiplies the length of its element, here the whole record: 4 * 13 = 52.
    // The sum therefore has to go down through nested composites.
    ntype_comp sarr_desc{"S", 1, 4, &rec, nullptr};
    ntype sarr = nt(NTYPE_SARR);
    sarr.ext = &sarr_desc;
    EXPECT_EQ(ntype_get_length2(&sarr), 4u * 13u);
    // Without a descriptor there are no fields to add up, and the result is 0 instead of a read
    // through a null pointer.
    ntype bare = nt(NTYPE_RECORD);
    EXPECT_EQ(ntype_get_length2(&bare), 0u);
    // A scalar gives the same slots as the plain length function, 5 for DEC.
    ntype dec = nt(NTYPE_DEC);
    EXPECT_EQ(ntype_get_length2(&dec), 5u);
}

// ---------------------------------------------------------------- predicates on ids

struct IdPredicate {
    // The set holds the ids that must answer 1. All other ids tried must answer 0, so a predicate
    // that grows too wide fails as well as one that misses an id.
    const char* name;
    int32_t (*fn)(uint16_t);
    std::set<int> true_ids;
};

class NtypePredicates : public DtaTest {};

TEST_F(NtypePredicates, OnBareIds)
{
    const IdPredicate preds[] = {
        {"charactor", ntype_is_charactor, {0, 1, 2}},
        {"fix_charactor", ntype_is_fix_charactor, {0, 1}},
        {"binary", ntype_is_binary, {17, 18}},
        {"present_by_integer", ntype_is_present_by_integer, {3, 5, 6, 7}},
        {"integer", ntype_is_integer, {3, 5, 6, 7, 8}},
        {"digit", ntype_is_digit, {5, 6, 7, 8, 9, 10, 11, 24, 25}},
        {"interval", ntype_is_interval, {20, 21}},
        {"datetime", ntype_is_datetime, {14, 15, 16, 26}},
        {"date_tz", ntype_is_date_tz, {22, 23, 27}},
        {"datetime_with_prec", ntype_is_datetime_with_prec, {15, 16, 26, 22, 23, 27}},
        {"define_datetime", ntype_is_define_datetime, {16, 26}},
        {"define_datetime_tz", ntype_is_define_datetime_tz, {23, 27}},
        {"pltype", ntype_is_pltype, {13, 101, 116, 117, 119, 120, 121, 122}},
        {"packable", ntype_is_packable, {1, 2, 7, 8, 9, 11, 14, 17, 18, 24, 25}},
    };
    // The range runs to 299, past the ids in use, to see that unknown ids are refused too.
    for (const auto& p : preds)
        for (int id = 0; id < 300; id++)
            EXPECT_EQ(p.fn(static_cast<uint16_t>(id)), p.true_ids.count(id) ? 1 : 0) << p.name << " " << id;
    // This predicate works the other way round: it refuses ids 12 and 19 and accepts the rest,
    // including ids that name no type.
    for (int id = 0; id < 300; id++)
        EXPECT_EQ(ntype_is_packable_vertical(static_cast<uint16_t>(id)), id == 12 || id == 19 ? 0 : 1) << id;
}

TEST_F(NtypePredicates, ZonedTypesAreDateTimeInCompatibilityModeOne)
{
    // In this mode the zoned ids 22, 23 and 27 join 14, 15, 16 and 26 as date/time types. Id 14
    // still has no fraction, so the predicate on precision stays at 0 for it.
    global_dta_var.compat_mode = DTA_COMPAT_SQL92;
    for (uint16_t id : {14, 15, 16, 22, 23, 26, 27})
        EXPECT_EQ(ntype_is_datetime(id), 1) << id;
    EXPECT_EQ(ntype_is_datetime_with_prec(14), 0);
    // The mode is read at each call, so changing it takes effect at once and id 22 drops out
    // again.
    global_dta_var.compat_mode = DTA_COMPAT_ORACLE;
    EXPECT_EQ(ntype_is_datetime(22), 0);
}

TEST_F(NtypePredicates, FractionDigitsAndParameterTypes)
{
    // The test asks for more than 6 fraction digits on a type in its short form: 7 passes and 6
    // does not. For 0x1007 the low 12 bits are 7, so the flag above them changes nothing. Id 26
    // answers 0 even with 9 digits, and for the zoned types 23 and 27 behave in the same way.
    EXPECT_EQ(ntype_is_dt2_low(16, 7), 1);
    EXPECT_EQ(ntype_is_dt2_low(16, 6), 0);
    EXPECT_EQ(ntype_is_dt2_low(16, 0x1007), 1) << "flags above the low 12 bits ignored";
    EXPECT_EQ(ntype_is_dt2_low(26, 9), 0);
    EXPECT_EQ(ntype_is_dt2_tz_low(23, 9), 1);
    EXPECT_EQ(ntype_is_dt2_tz_low(27, 9), 0);
    ntype ts = nt(NTYPE_TIMESTAMP, 8, 9), tz = nt(NTYPE_DATETIME_TZ, 8, 3);
    EXPECT_EQ(ntype_is_dt2(&ts), 1);
    EXPECT_EQ(ntype_is_dt2_tz(&tz), 0);
    // The order of the two ids counts: 9 followed by 10 or 11 is accepted, and 9 followed by
    // itself is not. Id 24 is refused in first place although it is a decimal id too.
    EXPECT_EQ(ntype_param_is_double_to_dec(9, 10), 1);
    EXPECT_EQ(ntype_param_is_double_to_dec(9, 11), 1);
    EXPECT_EQ(ntype_param_is_double_to_dec(9, 9), 0);
    EXPECT_EQ(ntype_param_is_double_to_dec(24, 11), 0);
    EXPECT_EQ(ntype_param_can_cvt_double_to_dec(11, 0x100), 1);
    EXPECT_EQ(ntype_param_can_cvt_double_to_dec(10, 1), 0);
    EXPECT_EQ(ntype_param_can_cvt_double_to_dec(9, 0), 0);
}

// ---------------------------------------------------------------- predicates on descriptors

struct DescRow {
    // The expected answers follow in the order of the column heading above the rows. Each row runs
    // through all nine predicates, so a row made for one of them also proves that the others stay
    // quiet.
    ntype t;
    int32_t clen, fix_clen, varchar2, outtext, json, xml, number00, float_dec, empty_str;
    const char* why;
};

TEST_F(NtypePredicates, OnDescriptors)
{
    // Written with its raw len and prec. This one combination takes the VARCHAR out of both the
    // JSON and the out-of-row text answers.
    const ntype bfile = nt(NTYPE_VARCHAR, 512, 6);
    // clang-format off
    const DescRow rows[] = {
        //                                   clen fix v2 out json xml n00 flt empty
        {nt(NTYPE_CHAR, 500),                 0, 0, 0, 0, 1, 0, 0, 0, 0, "CHAR(500): the CHAR length that stays"},
        {nt(NTYPE_CHAR, 8),                   0, 0, 1, 0, 1, 0, 0, 0, 0, "CHAR(8) becomes unpadded"},
        {nt(NTYPE_CHAR, 7),                   0, 0, 0, 0, 1, 0, 0, 0, 0, "CHAR(7) stays"},
        {nt(NTYPE_CHAR, 20, 8),               1, 1, 1, 0, 1, 0, 0, 0, 0, "fixed character length"},
        {nt(NTYPE_VARCHAR, 20, 7),            1, 0, 0, 0, 0, 0, 0, 0, 0, "character-length VARCHAR is no JSON"},
        {nt(NTYPE_VARCHAR, 48),               0, 0, 0, 1, 1, 0, 0, 0, 0, "VARCHAR(48) may use the out-of-row text"},
        {nt(NTYPE_VARCHAR, 47),               0, 0, 0, 0, 1, 0, 0, 0, 0, "VARCHAR(47) may not"},
        {bfile,                               0, 0, 0, 0, 0, 0, 0, 0, 0, "BFILE"},
        {nt(NTYPE_VARBINARY, 100),            0, 0, 0, 1, 0, 0, 0, 0, 0, "VARBINARY"},
        {nt(NTYPE_BINARY, 100),               0, 0, 0, 0, 0, 0, 0, 0, 0, "BINARY never"},
        {nt(NTYPE_BLOB, 100),                 0, 0, 0, 1, 0, 0, 0, 0, 0, "BLOB"},
        {nt(NTYPE_TEXT, 48, 8),               0, 0, 0, 1, 1, 1, 0, 0, 0, "XML"},
        {nt(NTYPE_NULL),                      0, 0, 0, 0, 1, 0, 0, 0, 0, "NULL type"},
        {nt(NTYPE_ANY),                       0, 0, 0, 0, 1, 0, 0, 0, 0, "untyped"},
        {nt(NTYPE_DEC),                       0, 0, 0, 0, 0, 0, 1, 0, 0, "unconstrained DEC"},
        {nt(NTYPE_DEC, 10, 129),              0, 0, 0, 0, 0, 0, 0, 1, 0, "FLOAT(10)"},
        {nt(NTYPE_DEC4, 10, 129),             0, 0, 0, 0, 0, 0, 0, 0, 0, "24 is never FLOAT"},
    };
    // clang-format on
    for (const auto& r : rows) {
        // What prec means depends on the type: 8 on CHAR is a fixed character length, while 8 on
        // TEXT is XML and gives 0 here. VARCHAR with prec 7 counts for this test but not for the
        // fixed-length one below.
        EXPECT_EQ(ntype_is_clen(&r.t), r.clen) << r.why;
        EXPECT_EQ(ntype_is_fix_clen(&r.t), r.fix_clen) << r.why;
        EXPECT_EQ(ntype_is_varchar2(&r.t), r.varchar2) << r.why;
        EXPECT_EQ(ntype_can_using_outtext(&r.t), r.outtext) << r.why;
        EXPECT_EQ(ntype_can_be_json(&r.t), r.json) << r.why;
        EXPECT_EQ(ntype_is_xmltype(&r.t), r.xml) << r.why;
        EXPECT_EQ(ntype_is_number_00(&r.t), r.number00) << r.why;
        EXPECT_EQ(ntype_is_float_dec(&r.t), r.float_dec) << r.why;
        EXPECT_EQ(ntype_is_empty_str(&r.t), r.empty_str) << r.why;
    }
}

TEST_F(NtypePredicates, SettingsAndParametersTheyRead)
{
    ntype c8 = nt(NTYPE_CHAR, 8), c300 = nt(NTYPE_CHAR, 300), vc = nt(NTYPE_VARCHAR, 30);
    ntype bfile = nt(NTYPE_VARCHAR, 512, 6), dec00 = nt(NTYPE_DEC), empty = nt(NTYPE_VARCHAR);
    // The parameter is put back to 0 afterwards, because while it is 1 no CHAR is treated as
    // unpadded and the next two checks would not show what the length setting does.
    set_para(INI_P_CHAR_FIX_STORAGE, 1);
    EXPECT_EQ(ntype_is_varchar2(&c8), 0) << "CHAR_FIX_STORAGE keeps every CHAR padded";
    set_para(INI_P_CHAR_FIX_STORAGE, 0);
    // One CHAR length is exempt from becoming unpadded, and this global sets it. At 300, CHAR(300)
    // stays as it is while CHAR(8) still changes.
    ntype_non_varchar2_len = 300;
    EXPECT_EQ(ntype_is_varchar2(&c300), 0);
    EXPECT_EQ(ntype_is_varchar2(&c8), 1);

    EXPECT_EQ(ntype_varchar_need_adjust_len(&vc), 0);
    // The answer turns from 0 to 1 for an ordinary VARCHAR. The BFILE is exempt, since its len is
    // part of what marks it and must not be adjusted.
    set_para(INI_P_LENGTH_IN_CHAR, 1);
    EXPECT_EQ(ntype_varchar_need_adjust_len(&vc), 1);
    EXPECT_EQ(ntype_varchar_need_adjust_len(&bfile), 0);

    // The same DEC(0,0) gives 0 in the descriptor table above, so callers cannot treat this answer
    // as a property of the type alone.
    set_para(INI_P_NUMBER_MODE, 1);
    EXPECT_EQ(ntype_is_float_dec(&dec00), 1) << "unconstrained DEC is FLOAT in NUMBER_MODE 1";

    EXPECT_EQ(ntype_is_empty_str(&empty), 0);
    // A VARCHAR of len 0 counts as an empty string just in this mode; the line before shows 0 for
    // the same descriptor.
    global_dta_var.compat_mode = DTA_COMPAT_ORACLE;
    EXPECT_EQ(ntype_is_empty_str(&empty), 1);
}

TEST_F(NtypePredicates, JsonAndAssignment)
{
    ntype jb = nt(NTYPE_VARCHAR, 100, NTYPE_PREC_JSONB), js = nt(NTYPE_TEXT, 0, NTYPE_PREC_JSON);
    ntype plain = nt(NTYPE_VARCHAR, 100), num = nt(NTYPE_INT, 4, NTYPE_PREC_JSONB);
    // The second argument picks the question: 0 asks for JSONB, 1 for JSON, 2 for either, and 3
    // matches nothing here. The INT row carries the JSONB prec but is refused, because on a number
    // that word has no such meaning.
    EXPECT_EQ(ntype_is_jsonb(&jb, 0), 1);
    EXPECT_EQ(ntype_is_jsonb(&jb, 1), 0);
    EXPECT_EQ(ntype_is_jsonb(&js, 1), 1);
    EXPECT_EQ(ntype_is_jsonb(&js, 2), 1);
    EXPECT_EQ(ntype_is_jsonb(&js, 3), 0);
    EXPECT_EQ(ntype_is_jsonb(&num, 2), 0) << "only character types and TEXT";
    // The call returns the prec it is given, not the one in the descriptor: 5 comes back as 5 for
    // a plain type. For a JSONB descriptor it returns 0, which drops the mark.
    EXPECT_EQ(ntype_ignore_jsonb_prec(&jb, 0x4000), 0);
    EXPECT_EQ(ntype_ignore_jsonb_prec(&plain, 5), 5);

    ntype c10 = nt(NTYPE_CHAR, 10), c10b = nt(NTYPE_CHAR_NOPAD, 10), c12 = nt(NTYPE_CHAR, 12), v10 = nt(2, 10);
    // Only a CHAR target asks for a cast in these cases: from VARCHAR even at equal length, and
    // from CHAR when the lengths differ (10 and 12). The two CHAR ids with equal length need none,
    // and neither does a VARCHAR target.
    EXPECT_EQ(ntype_need_cast_char_for_assign(&c10, &v10), 1);
    EXPECT_EQ(ntype_need_cast_char_for_assign(&c10, &c10b), 0);
    EXPECT_EQ(ntype_need_cast_char_for_assign(&c10, &c12), 1);
    EXPECT_EQ(ntype_need_cast_char_for_assign(&v10, &c12), 0);

    ntype i4 = nt(NTYPE_INT, 4), i2 = nt(NTYPE_SMALLINT, 2), v20 = nt(NTYPE_VARCHAR, 20);
    // The target stands first: INT can take SMALLINT but not the reverse. VARCHAR(20) can take
    // CHAR(10), and an integer never fits the character type.
    EXPECT_EQ(ntype_is_real_compatible(&i4, &i2), 1);
    EXPECT_EQ(ntype_is_real_compatible(&i2, &i4), 0);
    EXPECT_EQ(ntype_is_real_compatible(&v20, &c10), 1);
    EXPECT_EQ(ntype_is_real_compatible(&v20, &i2), 0);
}

TEST_F(NtypePredicates, ClassesAndCollections)
{
    const ntype any = nt(NTYPE_ANY), integer = nt(NTYPE_INT);
    // The element type is the second value and the limit the last. An index table also fills the
    // first value, which stays null for the other two kinds.
    const ntype_cltn varray{nullptr, &integer, NTYPE_CLTN_VARRAY, 10};
    const ntype_cltn anytab{nullptr, &any, NTYPE_CLTN_NSTTAB, 0};
    const ntype_cltn indtab{&integer, &integer, NTYPE_CLTN_INDTAB, 0};
    // The second value is the schema id that ntype_get_pltype_schid returns later, 6 in the case
    // of the point. The third is the class id, which the cursor, collection and spatial predicates
    // go by.
    const ntype_cls cursor{"C", 3, NTYPE_CLSID_CURSOR, nullptr, nullptr, 0, nullptr};
    const ntype_cls cl_varray{"V", 4, NTYPE_CLSID_CLTN, &varray, nullptr, 0, nullptr};
    const ntype_cls cl_any{"N", 4, NTYPE_CLSID_CLTN, &anytab, nullptr, 0, nullptr};
    const ntype_cls cl_ind{"I", 4, NTYPE_CLSID_CLTN, &indtab, nullptr, 0, nullptr};
    const ntype_cls anytp{"T", 5, NTYPE_CLSID_ANYTYPE, nullptr, nullptr, 0, nullptr};
    const ntype_cls anydts{"D", 5, NTYPE_CLSID_ANYDATASET, nullptr, nullptr, 0, nullptr};
    const ntype_cls point{"ST_POINT", 6, 0x0E000065u, nullptr, nullptr, 0, nullptr};
    const ntype_cls tin{"ST_TIN", 6, 0x0E000080u, nullptr, nullptr, 0, nullptr};
    const ntype_cls geog{"ST_GEOGRAPHY", 6, 0x0E000081u, nullptr, nullptr, 0, nullptr};
    // Each descriptor is wrapped into a CLASS type. t_unsure below skips this step on purpose and
    // keeps a null ext, which is what makes its type unsure.
    auto cls = [](const ntype_cls* c) {
        ntype t = nt(NTYPE_CLASS);
        t.ext = const_cast<ntype_cls*>(c);
        return t;
    };
    const ntype t_cursor = cls(&cursor), t_varray = cls(&cl_varray), t_any = cls(&cl_any), t_ind = cls(&cl_ind);
    const ntype t_anytp = cls(&anytp), t_anydts = cls(&anydts), t_point = cls(&point), t_tin = cls(&tin);
    const ntype t_geog = cls(&geog), t_unsure = nt(NTYPE_CLASS);

    EXPECT_EQ(ntype_is_cursor(&t_cursor), 1);
    EXPECT_EQ(ntype_is_cursor(&t_varray), 0);
    EXPECT_EQ(ntype_is_collection(&t_varray), 1);
    EXPECT_EQ(ntype_is_varray(&t_varray), 1);
    EXPECT_EQ(ntype_is_nsttab(&t_any), 1);
    EXPECT_EQ(ntype_is_indtab(&t_ind), 1);
    EXPECT_EQ(ntype_is_indtab(&t_varray), 0);
    // This needs both a collection and an element of the untyped id, so the varray of INTEGER
    // fails.
    EXPECT_EQ(ntype_is_any_cltn(&t_any), 1);
    EXPECT_EQ(ntype_is_any_cltn(&t_varray), 0);
    EXPECT_EQ(ntype_is_anytp(&t_anytp), 1);
    EXPECT_EQ(ntype_is_anydts(&t_anydts), 1);
    EXPECT_EQ(ntype_is_unsure_pltype(&t_unsure), 1);
    EXPECT_EQ(ntype_is_unsure_pltype(&t_cursor), 0);
    // The kind of a collection is read through two pointers, from the ntype to the class and on to
    // the collection. Either may be missing, and both cases must give 0 without following a null
    // pointer.
    for (const ntype* t : {&t_unsure, &t_anytp}) { // no descriptor, or not a collection
        EXPECT_EQ(ntype_is_collection(t), 0);
        EXPECT_EQ(ntype_is_varray(t), 0);
    }
    EXPECT_EQ(ntype_is_geo_cls(&t_point), 1);
    // The spatial classes are split by id. 0x0E000065 counts as spatial but not as
    // second-generation geometry, and the neighbours 0x0E000080 and 0x0E000081 fall on different
    // sides, geometry and geography.
    EXPECT_EQ(ntype_is_geo2_geometry_cls(&t_point), 0);
    EXPECT_EQ(ntype_is_geo2_geometry_cls(&t_tin), 1);
    EXPECT_EQ(ntype_is_geo2_geography_cls(&t_geog), 1);
    EXPECT_EQ(ntype_is_geo2_geography_cls(&t_tin), 0);

    ntype blob = nt(NTYPE_BLOB, 0, NTYPE_PREC_CLS_BLOB);
    // A BLOB has no class descriptor here, so the id in cls_id decides. Moving from 0x0E00006F to
    // 0x0E000071 leaves the first spatial range and enters the second.
    blob.cls_id = 0x0E00006F;
    EXPECT_EQ(ntype_is_geo_blob(&blob), 1);
    blob.cls_id = 0x0E000071;
    EXPECT_EQ(ntype_is_geo_blob(&blob), 0);
    EXPECT_EQ(ntype_is_geo2_geometry_blob(&blob), 1);
    blob.cls_id = 0x0E000081;
    EXPECT_EQ(ntype_is_geo2_geography_blob(&blob), 1);
    // The class id stays the same and just the mark in prec is removed, so cls_id must not be
    // looked at without that mark.
    blob.prec = 0;
    EXPECT_EQ(ntype_is_geo2_geography_blob(&blob), 0) << "only a class BLOB";

    // Records and classes use different descriptor types, so the schema id has to be read by the
    // type of the ntype. No descriptor, a scalar and a null pointer all give -1.
    const ntype_comp rec_desc{"R", 42, 0, nullptr, nullptr};
    ntype rec = nt(NTYPE_RECORD);
    rec.ext = const_cast<ntype_comp*>(&rec_desc);
    EXPECT_EQ(ntype_get_pltype_schid(&rec), 42);
    EXPECT_EQ(ntype_get_pltype_schid(&t_point), 6);
    EXPECT_EQ(ntype_get_pltype_schid(&t_unsure), -1);
    EXPECT_EQ(ntype_get_pltype_schid(&integer), -1);
    EXPECT_EQ(ntype_get_pltype_schid(nullptr), -1);
}

// ---------------------------------------------------------------- setters

TEST(NtypeSetters, StoreOneFieldEach)
{
    // The value is built up from step to step, so the order matters: the len set to 30 must
    // survive the conversion to VARCHAR, and the prec 8 is what makes the conversion happen.
    ntype t = nt(NTYPE_CHAR, 20, 8);
    uint16_t id = 0;
    // This setter works on a bare type id through a pointer and not on a descriptor.
    ntype_set_ntype(&id, 21);
    EXPECT_EQ(id, 21);
    ntype_set_len(&t, 30);
    EXPECT_EQ(t.len, 30);
    // The return value tells whether anything changed. The first call turns the fixed character
    // length into VARCHAR, clears prec and returns 1; the second finds nothing to do.
    EXPECT_EQ(ntype_fix_clen_to_vchar(&t), 1);
    EXPECT_EQ(t.type, NTYPE_VARCHAR);
    EXPECT_EQ(t.prec, 0);
    EXPECT_EQ(t.len, 30);
    EXPECT_EQ(ntype_fix_clen_to_vchar(&t), 0) << "already VARCHAR";
    ntype_set_prec(&t, 7);
    EXPECT_EQ(t.prec, 7);
    // The JSONB mark 0x4000 replaces the earlier prec of 7 and is not added to it. It is also
    // written to a second word if the caller passes one, and null is allowed there.
    uint16_t second = 0;
    ntype_set_jsonb(&t, &second);
    EXPECT_EQ(t.prec, 0x4000);
    EXPECT_EQ(second, 0x4000);
    ntype_set_jsonb(&t, nullptr);
}

// ---------------------------------------------------------------- range checks

TEST(NtypeRange, IntegersNarrowerThan64Bits)
{
    // A code of 0 means the value fits, and -6102 is the overflow code. The bounds are tested from
    // both sides, as with 127 and 128. For 0x10000 and INT64_MIN the low 16 or 32 bits are all
    // zero, so a check made after narrowing the value would wrongly let them pass.
    struct Row {
        int32_t (*fn)(int64_t);
        int64_t v;
        int32_t code;
    } rows[] = {
        {ntype_is_tint_overflow, 127, 0},          {ntype_is_tint_overflow, 128, -6102},
        {ntype_is_tint_overflow, -128, 0},         {ntype_is_tint_overflow, -129, -6102},
        {ntype_is_sint_overflow, 32767, 0},        {ntype_is_sint_overflow, 32768, -6102},
        {ntype_is_sint_overflow, -32768, 0},       {ntype_is_sint_overflow, -32769, -6102},
        {ntype_is_lint_overflow, 2147483647, 0},   {ntype_is_lint_overflow, 2147483648LL, -6102},
        {ntype_is_lint_overflow, -2147483648LL, 0}, {ntype_is_lint_overflow, -2147483649LL, -6102},
        {ntype_is_lint_overflow, INT64_MIN, -6102}, {ntype_is_sint_overflow, 0x10000, -6102},
    };
    for (const auto& r : rows)
        EXPECT_EQ(r.fn(r.v), r.code) << r.v;
}

TEST(NtypeRange, Doubles)
{
    // 2^63 is exact as a double, while 9,223,372,036,854,775,807 is not and rounds up to it.
    const double two63 = 9223372036854775808.0;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 2^63 passes "above 9223372036854775807" read as a double, yet does not
    // fit an int64: it and NaN are overflows.
    EXPECT_EQ(ntype_is_lint64_overflow(two63), -6102);
    // Above 2^63 in size, neighbouring doubles are 2048 apart, so this is the first one below the
    // smallest int64.
    EXPECT_EQ(ntype_is_lint64_overflow(-two63 - 2048), -6102);
    EXPECT_EQ(ntype_is_lint64_overflow(nan), -6102);
    EXPECT_EQ(ntype_is_lint64_overflow(inf), -6102);
    // Just under 2^63 the step is 1024, which makes this the largest double that still fits. The
    // negative bound itself, -2^63, is a valid int64.
    EXPECT_EQ(ntype_is_lint64_overflow(two63 - 1024), 0);
    EXPECT_EQ(ntype_is_lint64_overflow(-two63), 0);
    EXPECT_EQ(ntype_is_lint64_overflow(-0.5), 0);

    EXPECT_EQ(ntype_is_double_overflow(inf), -6102);
    EXPECT_EQ(ntype_is_double_overflow(-inf), -6102);
    // NaN passes here and in the float check, unlike in the int64 check: it exists in both
    // floating types, but no integer can hold it.
    EXPECT_EQ(ntype_is_double_overflow(nan), 0);
    EXPECT_EQ(ntype_is_double_overflow(1.7976931348623157e308), 0);

    // The largest float is about 3.4028235e38, so 3.5e38 is beyond it in either sign. An infinity
    // also counts as an overflow, although a float could represent it.
    EXPECT_EQ(ntype_is_float_overflow(3.5e38), -6102);
    EXPECT_EQ(ntype_is_float_overflow(-3.5e38), -6102);
    EXPECT_EQ(ntype_is_float_overflow(3.4028234e38), 0);
    EXPECT_EQ(ntype_is_float_overflow(nan), 0);
    EXPECT_EQ(ntype_is_float_overflow(inf), -6102);
    // Around the rounding edge between FLT_MAX and 2^128.
    const double flt_max = std::numeric_limits<float>::max();
    // FLT_MAX is 2^128 - 2^104, and the constant is 2^128 - 2^103, exactly halfway to 2^128. The
    // next double below it still rounds to FLT_MAX, so a value can lie above FLT_MAX and yet fit.
    // A plain comparison with FLT_MAX would refuse it.
    EXPECT_EQ(ntype_is_float_overflow(std::nextafter(0x1.ffffffp127, 0.0)), 0) << "rounds down to FLT_MAX";
    EXPECT_EQ(ntype_is_float_overflow(0x1.ffffffp127), -6102) << "a tie goes to 2^128";
    EXPECT_EQ(ntype_is_float_overflow(flt_max), 0);
}

} // namespace rvi_t_ntype_test
