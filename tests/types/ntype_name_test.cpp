/*
 * Tests the translation between type descriptors and their names, in both directions. Tables of
 * rows pair a type, id or keyword with the expected text or code, and parameters or the
 * compatibility mode are changed between checks to show what depends on them. A setting stays in
 * force for the checks after it in the same test, so their order matters. The interval codes found
 * from keywords are the same numbers that descriptors carry in the high byte of their precision.
 */
#include "types/ntype_name.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "types/dta_fixture.h"

namespace rvi_t_ntype_name_test { // own names: the test programs are unity builds

using dtatest::DtaTest;
using dtatest::nt;
using std::string;

class NtypeName : public DtaTest {};

struct NameRow {
    ntype t;
    const char* name;    // compatibility mode 0
    const char* oracle;  // compatibility mode 2
};

// The name can depend on length and precision as well as on the id. Type 2 is BFILE with length
// 512 and precision 6 together, not with 100 and 6. Type 9 with precision 129 is FLOAT, while type
// 24 with it stays DEC. For type 21 the high byte of the precision picks the interval: 0x0626
// holds 6, DAY TO SECOND, 0x0C26 holds 12, SECOND, and 13 is unknown.
TEST_F(NtypeName, NamesByModeAndPrecision)
{
    // clang-format off
    const NameRow rows[] = {
        {nt(0, 10), "CHAR", "CHAR"},
        {nt(1, 10), "CHAR", "CHAR"},
        {nt(2, 512, 6), "BFILE", "BFILE"},
        {nt(2, 512, 0), "VARCHAR", "VARCHAR2"},
        {nt(2, 100, 6), "VARCHAR", "VARCHAR2"},
        {nt(9, 10, 2), "DEC", "NUMBER"},
        {nt(9, 10, 129), "FLOAT", "FLOAT"},
        {nt(24, 10, 129), "DEC", "NUMBER"},
        {nt(25, 18, 2), "DEC", "NUMBER"},
        {nt(11), "DOUBLE", "DOUBLE"},
        {nt(16, 8, 6), "TIMESTAMP", "TIMESTAMP"},
        {nt(16, 8, 0x1006), "TIMESTAMP WITH LOCAL TIME ZONE", "TIMESTAMP WITH LOCAL TIME ZONE"},
        {nt(26, 12, 0x1009), "TIMESTAMP WITH LOCAL TIME ZONE", "TIMESTAMP WITH LOCAL TIME ZONE"},
        {nt(20, 12, 0x0126), "INTERVAL YEAR TO MONTH", "INTERVAL YEAR TO MONTH"},
        {nt(21, 24, 0x0626), "INTERVAL DAY TO SECOND", "INTERVAL DAY TO SECOND"},
        {nt(21, 24, 0x0C26), "INTERVAL SECOND", "INTERVAL SECOND"},
        {nt(21, 24, 0x0D26), "UNKNOWN DATATYPE", "UNKNOWN DATATYPE"},
        {nt(22), "TIME WITH TIME ZONE", "TIME WITH TIME ZONE"},
        {nt(23), "DATETIME WITH TIME ZONE", "DATETIME WITH TIME ZONE"},
        {nt(27), "DATETIME WITH TIME ZONE", "DATETIME WITH TIME ZONE"},
        {nt(4), "UNKNOWN DATATYPE", "UNKNOWN DATATYPE"},
        {nt(29), "NULL", "NULL"},
        {nt(41), "OBJTYPE", "OBJTYPE"},
        {nt(52), "BTR_POINTER", "BTR_POINTER"},
        {nt(53), "UNKNOWN DATATYPE", "UNKNOWN DATATYPE"},
        {nt(101), "UNKNOWN DATATYPE", "UNKNOWN DATATYPE"},
        {nt(117), "ARR", "ARR"},
        {nt(119), "CLASS", "CLASS"},
        {nt(122), "SARR", "SARR"},
        {nt(123), "UNKNOWN DATATYPE", "UNKNOWN DATATYPE"},
        {nt(65535), "UNKNOWN DATATYPE", "UNKNOWN DATATYPE"},
    };
    // clang-format on
    for (int mode : {0, 1, 2, 3, 4, 7}) {
        // Mode 2 alone switches to the second name; the other modes tried here give the first.
        global_dta_var.compat_mode = mode;
        for (const auto& r : rows)
            EXPECT_STREQ(ntype_to_name(&r.t), mode == 2 ? r.oracle : r.name) << "mode " << mode << " type " << r.t.type;
    }
    // With a class descriptor attached the class's own name is returned instead of the general
    // "CLASS".
    ntype_cls c{"MY_CLASS", 1, 100, nullptr, nullptr, 0, nullptr};
    ntype cls = nt(NTYPE_CLASS);
    cls.ext = &c;
    EXPECT_STREQ(ntype_to_name(&cls), "MY_CLASS");
}

TEST_F(NtypeName, BareIds)
{
    // A bare id carries no precision, so the names are coarser: 20 and 21 are both "INTERVAL", and
    // 11 is "FLOAT" here although its descriptor is named "DOUBLE".
    const std::pair<uint16_t, const char*> rows[] = {
        {2, "VARCHAR"}, {9, "DEC"},        {11, "FLOAT"},   {16, "TIMESTAMP"}, {26, "TIMESTAMP"},
        {20, "INTERVAL"}, {21, "INTERVAL"}, {119, "CLASS"}, {4, "UNKNOWN DATATYPE"}, {30, "UNKNOWN DATATYPE"},
        {40, "UNKNOWN DATATYPE"}, {41, "OBJTYPE"}, {43, "UNKNOWN DATATYPE"}, {52, "BTR_POINTER"},
        {53, "UNKNOWN DATATYPE"}, {116, "UNKNOWN DATATYPE"}, {117, "ARR"}, {118, "UNKNOWN DATATYPE"},
        {120, "UNKNOWN DATATYPE"}, {121, "RECORD"}, {122, "SARR"}, {123, "UNKNOWN DATATYPE"},
    };
    for (const auto& r : rows)
        EXPECT_STREQ(sqltype_to_name(r.first), r.second) << r.first;
    global_dta_var.compat_mode = DTA_COMPAT_ORACLE;
    EXPECT_STREQ(sqltype_to_name(2), "VARCHAR2");
    EXPECT_STREQ(sqltype_to_name(25), "NUMBER");
}

TEST_F(NtypeName, DeclarationTexts)
{
    // The text includes the declared sizes. For type 9, length and precision 0 give plain
    // "NUMBER", and a second number appears when it is not 0, as in "DEC(9, 2)". For intervals the
    // low byte of the precision holds two digits: 0x0626 gives DAY(2) and SECOND(6). Types that
    // cannot be declared return -2004.
    struct Row {
        ntype t;
        int32_t code;
        const char* text;
    } rows[] = {
        {nt(0, 10), 0, "CHAR(10)"},
        {nt(1, 20), 0, "CHAR(20)"},
        {nt(2, 30), 0, "VARCHAR(30)"},
        {nt(2, 512, 6), 0, "BFILE"},
        {nt(9, 0, 0), 0, "NUMBER"},
        {nt(9, 10, 0), 0, "DEC(10)"},
        {nt(9, 10, 129), 0, "FLOAT(10)"},
        {nt(24, 9, 2), 0, "DEC(9, 2)"},
        {nt(3), 0, "BIT"},
        {nt(8), 0, "BIGINT"},
        {nt(10), 0, "REAL"},
        {nt(11), 0, "DOUBLE"},
        {nt(13), 0, "BOOLEAN"},
        {nt(15, 5, 3), 0, "TIME(3)"},
        {nt(16, 8, 0x1006), 0, "TIMESTAMP(6) WITH LOCAL TIME ZONE"},
        {nt(16, 8, 0x2000), 0, "DATE"},
        {nt(26, 12, 9), 0, "DATETIME(9)"},
        {nt(17, 4), 0, "BINARY(4)"},
        {nt(18, 40), 0, "VARBINARY(40)"},
        {nt(19), 0, "TEXT"},
        {nt(21, 24, 0x0626), 0, "INTERVAL DAY(2) TO SECOND(6)"},
        {nt(20, 12, 0x0020), 0, "INTERVAL YEAR(2)"},
        {nt(22, 7, 3), 0, "TIME(3) WITH TIME ZONE"},
        {nt(23, 10, 6), 0, "DATETIME(6) WITH TIME ZONE"},
        {nt(27, 11, 9), 0, "DATETIME(9) WITH TIME ZONE"},
        {nt(28), 0, "ROWID"},
        {nt(4), -2004, ""},
        {nt(29), -2004, ""},
        {nt(119), -2004, ""},
        {nt(21, 24, 0x0F00), -2004, ""},
    };
    for (const auto& r : rows) {
        char out[NTYPE_TEXT_BUF];
        EXPECT_EQ(ntype_to_typedef_name(&r.t, out), r.code) << r.text;
        // On an error code the buffer is not compared, as the test expects nothing of its content.
        if (r.code == 0) {
            EXPECT_STREQ(out, r.text);
        }
    }
    set_para(INI_P_NUMBER_MODE, 1);
    char out[NTYPE_TEXT_BUF];
    const ntype real = nt(10);
    ASSERT_EQ(ntype_to_typedef_name(&real, out), 0);
    EXPECT_STREQ(out, "BINARY_FLOAT");
}

TEST_F(NtypeName, ParameterTypeTexts)
{
    char out[NTYPE_TEXT_BUF];
    // Starts at 7 so that the later 0 shows the call wrote it.
    int32_t udt = 7;
    const ntype v = nt(2, 40);
    EXPECT_EQ(ntype_get_para_type_str(&v, out, &udt, 0, 40), 0);
    EXPECT_STREQ(out, "VARCHAR(40)");
    EXPECT_EQ(udt, 0);
    // The last argument replaces the length of the descriptor, 10 instead of 40. A 1 before it
    // asks for the name without any length.
    EXPECT_EQ(ntype_get_para_type_str(&v, out, &udt, 0, 10), 0);
    EXPECT_STREQ(out, "VARCHAR(10)") << "the declared length";
    EXPECT_EQ(ntype_get_para_type_str(&v, out, &udt, 1, 10), 0);
    EXPECT_STREQ(out, "VARCHAR") << "plain name";
    const ntype d = nt(9, 12, 3);
    EXPECT_EQ(ntype_get_para_type_str(&d, out, &udt, 0, 0), 0);
    EXPECT_STREQ(out, "DEC(12, 3)");
    const ntype u = nt(4);
    EXPECT_EQ(ntype_get_para_type_str(&u, out, &udt, 0, 0), -2004);

    ntype_cls c{"EMP_T", 1, 200, nullptr, nullptr, 0, nullptr};
    ntype_cls cur{"CUR", 1, NTYPE_CLSID_CURSOR, nullptr, nullptr, 0, nullptr};
    ntype cls = nt(NTYPE_CLASS);
    cls.ext = &c;
    EXPECT_EQ(ntype_get_para_type_str(&cls, out, &udt, 0, 0), 0);
    EXPECT_STREQ(out, "EMP_T");
    EXPECT_EQ(udt, 1);
    // The same descriptor now points to a class with the cursor id, which turns the user-defined
    // flag from 1 to 0.
    cls.ext = &cur;
    EXPECT_EQ(ntype_get_para_type_str(&cls, out, &udt, 0, 0), 0);
    EXPECT_EQ(udt, 0) << "a cursor class is no user-defined type";
    // A name longer than the buffer is cut without an error: the call still returns 0 and the flag
    // is set.
    const string long_name(300, 'N');
    ntype_comp rec_desc{long_name.c_str(), 1, 0, nullptr, nullptr};
    ntype rec = nt(NTYPE_RECORD);
    rec.ext = &rec_desc;
    EXPECT_EQ(ntype_get_para_type_str(&rec, out, &udt, 0, 0), 0);
    EXPECT_EQ(string(out), long_name.substr(0, NTYPE_NAME_MAX)) << "cut to the buffer";
    EXPECT_EQ(udt, 1);
}

TEST_F(NtypeName, CharacterLengths)
{
    char out[NTYPE_TEXT_BUF];
    // The return value is the length of the text: "VARCHAR(40)" has 11 characters.
    EXPECT_EQ(ntype_get_char_org_len(nullptr, 40, 40, out), 11);
    EXPECT_STREQ(out, "VARCHAR(40)");
    // From here the byte length is printed in characters: 40 / 2 = 20, then 40 / 4 = 10 with
    // charset 1. A last length that differs from the first, 7, is printed as given.
    set_para(INI_P_LENGTH_IN_CHAR, 1);
    ntype_get_char_org_len(nullptr, 40, 40, out);
    EXPECT_STREQ(out, "VARCHAR(20)");
    set_para(INI_P_GLOBAL_CHARSET, 1);
    ntype_get_char_org_len(nullptr, 40, 40, out);
    EXPECT_STREQ(out, "VARCHAR(10)");
    ntype_get_char_org_len(nullptr, 40, 7, out);
    EXPECT_STREQ(out, "VARCHAR(7)");

    // Charset 1 is still set, so the factor is 4 and 8190 gives 32760. From 8191 on the result is
    // 32767, although 8191 * 4 would be 32764.
    EXPECT_EQ(ntype_length_char2byte(10000), 32767) << "10000 is not below 8191";
    EXPECT_EQ(ntype_length_char2byte(8190), 32760);
    EXPECT_EQ(ntype_length_char2byte(8191), 32767);
    EXPECT_EQ(ntype_length_char2byte(0x8001), 32767);
    set_para(INI_P_GLOBAL_CHARSET, 2);
    EXPECT_EQ(ntype_length_char2byte(100), 200);
    // With charset 0 the factor follows LENGTH_IN_CHAR: 2 while it is 1, and 4 once it is 0.
    set_para(INI_P_GLOBAL_CHARSET, 0);
    EXPECT_EQ(ntype_length_char2byte(100), 200) << "LENGTH_IN_CHAR";
    set_para(INI_P_LENGTH_IN_CHAR, 0);
    EXPECT_EQ(ntype_length_char2byte(100), 400);
}

TEST_F(NtypeName, FromKeywords)
{
    // Case is ignored but the rest must match in full: "CHAR " with a blank at the end fails.
    // Empty parentheses are part of some keywords, so "INTERVAL YEAR() TO MONTH" is found, while
    // "DAY(2)" with a number is not.
    const std::pair<const char*, int32_t> rows[] = {
        {"national char", 0}, {"NATIONAL CHARACTER VARYING", 2}, {"Varchar2", 2}, {"bfile", 2},
        {"XML", -1},          {"", -1},                          {"INT", 7},     {"long", 8},
        {"Money", 9},         {"DOUBLE PRECISION", 11},          {"FLOAT", 11},  {"image", 12},
        {"INTERVAL YEAR() TO MONTH", 20}, {"interval minute to second", 21},    {"INTERVAL DAY(2) TO SECOND", -1},
        {"TIMESTAMP WITH TIME ZONE", 23}, {"unknown datatype", 54},             {"VARBINARY", 18},
        {"WORD", -1},         {"zzz", -1},                       {"_INT", -1},   {"CHAR ", -1},
    };
    for (const auto& r : rows)
        EXPECT_EQ(ntype_from_name(r.first), r.second) << r.first;
    EXPECT_EQ(ntype_from_name(nullptr), -1);

    // Keywords compare by ASCII case alone, whatever locale the application set.
    const char* old = setlocale(LC_CTYPE, nullptr);
    // Copied into a string because later setlocale calls may overwrite the text that the returned
    // pointer refers to.
    const string saved = old != nullptr ? old : "C";
    // In a Turkish locale the small i does not pair with the capital I, so a comparison that
    // followed the locale would miss "int". Where neither locale is installed, these two checks
    // are skipped.
    if (setlocale(LC_CTYPE, "tr_TR.ISO-8859-9") != nullptr || setlocale(LC_CTYPE, "tr_TR.UTF-8") != nullptr) {
        EXPECT_EQ(ntype_from_name("int"), 7);
        EXPECT_EQ(ntype_from_name("bigint"), 8);
    }
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    setlocale(LC_CTYPE, saved.c_str());
}

TEST_F(NtypeName, NumberModeKeywords)
{
    EXPECT_EQ(ntype_name_is_ora_float("real"), 1);
    EXPECT_EQ(ntype_name_is_ora_float("Double Precision"), 1);
    EXPECT_EQ(ntype_name_is_ora_float("DOUBLE"), 0);
    EXPECT_EQ(ntype_name_is_ora_float(nullptr), 0);
    EXPECT_EQ(ntype_from_name_for_sys("FLOAT"), 11);
    // The DEC without length and precision matches "FLOAT" in either mode, while the one with
    // precision 129 matches it just in mode 1. In that mode the first even matches the keyword
    // "x".
    const ntype dec00 = nt(9), flt = nt(9, 10, 129), i = nt(7);
    EXPECT_EQ(ntype_number_mode_match(&flt, "FLOAT"), 0);
    EXPECT_EQ(ntype_number_mode_match(&dec00, "FLOAT"), 1);
    set_para(INI_P_NUMBER_MODE, 1);
    EXPECT_EQ(ntype_from_name_for_sys("FLOAT"), 9);
    EXPECT_EQ(ntype_from_name_for_sys("DOUBLE"), 11);
    EXPECT_EQ(ntype_number_mode_match(&flt, "FLOAT"), 1);
    EXPECT_EQ(ntype_number_mode_match(&dec00, "x"), 1) << "unconstrained DEC is FLOAT in mode 1";
    EXPECT_EQ(ntype_number_mode_match(&i, "REAL"), 0);
    EXPECT_EQ(ntype_number_mode_match(&i, "INT"), 1);
}

TEST_F(NtypeName, IntervalQualifiers)
{
    // Codes run from 0 to 12 in the order of the rows, and 13 means no match, also for an empty or
    // null text. Empty parentheses are accepted in the forms listed, a number inside them is not.
    const std::pair<const char*, int32_t> rows[] = {
        {"INTERVAL YEAR", 0},          {"interval year to month", 1},   {"INTERVAL YEAR() TO MONTH", 1},
        {"INTERVAL MONTH", 2},         {"INTERVAL DAY", 3},             {"INTERVAL DAY() TO HOUR", 4},
        {"INTERVAL DAY TO MINUTE", 5}, {"INTERVAL DAY TO SECOND", 6},   {"INTERVAL HOUR", 7},
        {"INTERVAL HOUR() TO MINUTE", 8}, {"INTERVAL HOUR TO SECOND", 9}, {"INTERVAL MINUTE", 10},
        {"INTERVAL MINUTE() TO SECOND", 11}, {"INTERVAL SECOND", 12},    {"INTERVAL DAY(2) TO SECOND", 13},
        {"", 13},
    };
    for (const auto& r : rows)
        EXPECT_EQ(ntype_interval_qua_from_name(r.first), r.second) << r.first;
    EXPECT_EQ(ntype_interval_qua_from_name(nullptr), 13);
}

TEST_F(NtypeName, SpatialClassNames)
{
    // The two families have their own lookups and ids: ST_GEOMETRY is in both, as 0x0E000064 and
    // 0x0E000071. A name known to one family alone gives -1 in the other.
    EXPECT_EQ(ntype_get_geo_clsid_by_name("ST_GEOMETRY"), 0x0E000064);
    EXPECT_EQ(ntype_get_geo_clsid_by_name("st_multipolygon"), 0x0E00006F);
    EXPECT_EQ(ntype_get_geo_clsid_by_name("ST_TIN"), -1) << "second family only";
    EXPECT_EQ(ntype_get_geo2_clsid_by_name("ST_GEOMETRY"), 0x0E000071);
    EXPECT_EQ(ntype_get_geo2_clsid_by_name("ST_TIN"), 0x0E000080);
    EXPECT_EQ(ntype_get_geo2_clsid_by_name("st_geography"), 0x0E000081);
    EXPECT_EQ(ntype_get_geo2_clsid_by_name("ST_CURVE"), -1) << "first family only";
    EXPECT_EQ(ntype_get_geo2_clsid_by_name(nullptr), -1);
    // Before this line names match in either case; with the parameter at 1 the lower-case form is
    // no longer found.
    set_para(INI_P_GLOBAL_STR_CASE_SENSITIVE, 1);
    EXPECT_EQ(ntype_get_geo_clsid_by_name("st_point"), -1);
    EXPECT_EQ(ntype_get_geo_clsid_by_name("ST_POINT"), 0x0E000065);
}

} // namespace rvi_t_ntype_name_test
