/*
 * Pins down how the type system derives result types: for operators and concatenation, for
 * comparisons, for CASE branches, for casts and for declared precision. Most tests walk a table of
 * operand descriptors and compare the return code, and on success the type, length and precision
 * written to the output descriptor. Operator rows go through one fixture helper, while other tests
 * call the rule functions directly. Settings and the global compatibility mode steer the rules and
 * stay in force for the statements after them, so the order of lines inside a test matters. The
 * last test runs the calls in child processes to see which results end the process.
 */
#include "types/ntype_rules.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>

#include "errlog/elog.h"
#include "params/ini_table.h"
#include "types/dta_err.h"
#include "types/dta_fixture.h"
#include "types/ntype_maps.h"

namespace rvi_t_ntype_rules_test { // own names: the test programs are unity builds

using dtatest::DtaTest;
using dtatest::nt;

constexpr int32_t MIS = DTA_EC_TYPE_MISMATCH;

class NtypeRules : public DtaTest {
  protected:
    // The expected outcome of one rule. With a non-zero rc the other three fields are not
    // compared, so the zeros in such rows are fillers and not claims about the output.
    struct Want {
        int32_t rc;
        uint16_t type, len, prec;
    };
    // Runs ntype_match on one operand pair. The second output is passed but not checked here, so a
    // test that cares where an interval operand lands has to call ntype_match itself. The
    // non-fatal EXPECT macros let the remaining rows run after a failure.
    void expect_match(const ntype& l, const ntype& r, uint16_t op, int32_t precise, const Want& w,
                      const char* why, int32_t str_plus = 0)
    {
        // Fresh zeroed descriptors for each call keep a result of an earlier row from satisfying
        // this one.
        ntype out{};
        ntype out2{};
        const int32_t rc = ntype_match(&l, &r, op, &out, &out2, nullptr, str_plus, precise);
        EXPECT_EQ(rc, w.rc) << why;
        // Both codes must be 0: if just one is, the line above has already failed, and comparing
        // the fields would add misleading messages.
        if (rc == 0 && w.rc == 0) {
            EXPECT_EQ(out.type, w.type) << why;
            EXPECT_EQ(out.len, w.len) << why;
            EXPECT_EQ(out.prec, w.prec) << why;
        }
    }
};

// Integers as declared: their stored sizes.
const ntype BIT = nt(NTYPE_BIT, 1), TINY = nt(NTYPE_TINYINT, 1), SMALL = nt(NTYPE_SMALLINT, 2),
            INT = nt(NTYPE_INT, 4), BIG = nt(NTYPE_BIGINT, 8), DBL = nt(NTYPE_DOUBLE, 8), RL = nt(NTYPE_REAL, 4);

// The operators are plain character codes. Operand order and operator both count: INTEGER*REAL
// gives DOUBLE, INTEGER%REAL gives REAL, and BIT&INTEGER gives BIT while INTEGER+BIT is refused. A
// NULL operand takes on the other side's type, which must still support the operator, so NULL*DATE
// is a mismatch.
TEST_F(NtypeRules, ArithmeticTable)
{
    // With precise set, decimal results carry digits; without it they come back as DEC (0, 0).
    // INTEGER+DEC(10,2): 10 integer digits, 2 of scale and 1 for the carry make 13.
    // DEC(10,2)/DEC(5,1): scale 2+5+1 = 8, length 10-2+1+8 = 17. DEC(30,2)*DEC(20,2) would need 50
    // digits and is cut to 38, with scale 2+2 = 4. The '%' row expects 39, since the limit of 38
    // is not applied there.
    struct Row {
        ntype l, r;
        uint16_t op;
        int32_t precise;
        Want want;
        const char* why;
    } rows[] = {
        {INT, SMALL, '+', 0, {0, NTYPE_INT, 4, 0}, "INTEGER+SMALLINT"},
        {BIG, TINY, '*', 0, {0, NTYPE_BIGINT, 8, 0}, "BIGINT*TINYINT"},
        {INT, INT, '/', 0, {0, NTYPE_INT, 4, 0}, "INTEGER/INTEGER"},
        {INT, BIT, '+', 0, {MIS, 0, 0, 0}, "INTEGER+BIT"},
        {BIT, INT, '&', 0, {0, NTYPE_BIT, 1, 0}, "BIT&INTEGER"},
        {INT, INT, '&', 0, {0, NTYPE_INT, 4, 0}, "INTEGER&INTEGER"},
        {INT, nt(NTYPE_DEC, 10, 2), '+', 1, {0, NTYPE_DEC, 13, 2}, "INTEGER+DEC(10,2)"},
        {nt(NTYPE_DEC, 10, 2), nt(NTYPE_DEC, 10, 3), '*', 1, {0, NTYPE_DEC, 20, 5}, "DEC*DEC"},
        {nt(NTYPE_DEC, 10, 2), nt(NTYPE_DEC, 5, 1), '/', 1, {0, NTYPE_DEC, 17, 8}, "DEC/DEC"},
        {nt(NTYPE_DEC, 38, 10), nt(NTYPE_DEC, 38, 10), '+', 1, {0, NTYPE_DEC, 38, 10}, "DEC(38,10)+DEC(38,10)"},
        {nt(NTYPE_DEC, 30, 2), nt(NTYPE_DEC, 20, 2), '*', 1, {0, NTYPE_DEC, 38, 4}, "DEC(30,2)*DEC(20,2)"},
        {INT, nt(NTYPE_DEC, 10, 2), '+', 0, {0, NTYPE_DEC, 0, 0}, "not precise"},
        {nt(NTYPE_DEC, 10, 2), nt(NTYPE_DEC, 10, 3), '*', 0, {0, NTYPE_DEC, 0, 0}, "not precise"},
        {nt(NTYPE_DEC, 10, 2), nt(NTYPE_DEC, 5, 1), '/', 0, {0, NTYPE_DEC, 0, 0}, "not precise"},
        {nt(NTYPE_DEC, 38, 10), nt(NTYPE_DEC, 38, 10), '%', 1, {0, NTYPE_DEC, 39, 10}, "DEC%DEC not capped"},
        {nt(NTYPE_DEC, 10, 2), INT, '&', 1, {MIS, 0, 0, 0}, "a scale with an integer operator"},
        {nt(NTYPE_DEC, 10, 0), INT, '&', 1, {0, NTYPE_BIGINT, 8, 0}, ""},
        {INT, RL, '%', 0, {0, NTYPE_REAL, 4, 0}, ""},
        {INT, RL, '*', 0, {0, NTYPE_DOUBLE, 8, 0}, ""},
        {RL, INT, '-', 0, {0, NTYPE_REAL, 4, 0}, ""},
        {RL, DBL, '-', 0, {0, NTYPE_DOUBLE, 8, 0}, ""},
        {DBL, nt(NTYPE_DEC, 5, 0), '+', 0, {0, NTYPE_DOUBLE, 8, 0}, ""},
        {nt(NTYPE_DEC, 5, 0), DBL, '+', 0, {0, NTYPE_DOUBLE, 8, 0}, ""},
        {nt(NTYPE_DEC, 53, NTYPE_PREC_FLOAT), DBL, '+', 0, {0, NTYPE_DEC, 0, 0}, "FLOAT(n) left"},
        {DBL, INT, '&', 0, {MIS, 0, 0, 0}, ""},
        {INT, BIG, 1011, 0, {0, NTYPE_BIGINT, 8, 0}, ""},
        {INT, nt(NTYPE_DEC, 5, 0), 1012, 0, {0, NTYPE_BIGINT, 8, 0}, ""},
        {INT, nt(NTYPE_ROWID), '+', 0, {MIS, 0, 0, 0}, "ROWID"},
        {INT, nt(NTYPE_ANY), '+', 0, {0, NTYPE_ANY, 0, 0}, "untyped"},
        {INT, nt(NTYPE_NULL), '+', 0, {0, NTYPE_INT, 4, 0}, "NULL right"},
        {nt(NTYPE_NULL), nt(NTYPE_DATE, 3), '*', 0, {MIS, 0, 0, 0}, "DATE does not multiply"},
        {nt(NTYPE_NULL), nt(NTYPE_NULL), '+', 0, {MIS, 0, 0, 0}, "two NULLs"},
        {nt(NTYPE_NULL), nt(NTYPE_NULL), NTYPE_OP_CONCAT, 0, {0, NTYPE_VARCHAR, 0, 0}, "two NULLs joined"},
    };
    // The why text is what identifies a failing row in the output; rows with an empty one can be
    // told apart just by their values.
    for (const Row& r : rows)
        expect_match(r.l, r.r, r.op, r.precise, r.want, r.why);
}

TEST_F(NtypeRules, DatesIntervalsAndStrings)
{
    const ntype date = nt(NTYPE_DATE, 3), ts = nt(NTYPE_TIMESTAMP, 8, 6), ts3 = nt(NTYPE_TIMESTAMP, 8, 3);
    // In an interval precision the high byte is the kind and the two low hex digits are separate
    // precisions. The two day-time values here differ in kind alone, 7 against 3, and that decides
    // whether a DATE accepts them.
    const ntype hour = nt(NTYPE_IVDT, 24, 0x0726), day = nt(NTYPE_IVDT, 24, 0x0326), ym = nt(NTYPE_IVYM, 12, 0x0126);
    expect_match(date, date, '-', 0, {0, NTYPE_INT, 4, 0}, "DATE-DATE");
    expect_match(date, hour, '+', 0, {MIS, 0, 0, 0}, "DATE+INTERVAL HOUR");
    ntype out{}, out2{};
    // Called directly because the second output is checked. The interval stands on the left, yet
    // the DATE goes to the first output, so '+' takes the two in either order; the '-' case below
    // does not.
    ASSERT_EQ(ntype_match(&day, &date, '+', &out, &out2, nullptr, 0, 0), 0);
    EXPECT_EQ(out.type, NTYPE_DATE);
    EXPECT_EQ(out2.type, NTYPE_IVDT) << "the interval operand goes to the second out";
    EXPECT_EQ(out2.prec, 0x0326);
    expect_match(date, ym, '-', 0, {0, NTYPE_DATE, 3, 0}, "DATE-YEAR TO MONTH");
    expect_match(ym, date, '-', 0, {MIS, 0, 0, 0}, "the date must be left of '-'");
    expect_match(ts, ts3, '-', 0, {0, NTYPE_DOUBLE, 8, 0}, "TIMESTAMP-TIMESTAMP");
    // Both settings are in force for the next two checks. The same TIMESTAMP difference that gave
    // a DOUBLE now gives an interval, but two operands with the 0x2000 flag still give a DOUBLE.
    set_para(INI_P_COMPATIBLE_MODE, 2);
    set_para(INI_P_ORA_DATE_FMT, 1);
    expect_match(ts, ts3, '-', 0, {0, NTYPE_IVDT, 24, 0x696}, "with the Oracle date format");
    expect_match(nt(NTYPE_TIMESTAMP, 8, 0x2006), nt(NTYPE_TIMESTAMP, 8, 0x2000), '-', 0, {0, NTYPE_DOUBLE, 8, 0},
                 "two DATE-flagged TIMESTAMPs");
    // This resets the compatibility mode alone; the date format setting remains 1 for the rest of
    // the test.
    set_para(INI_P_COMPATIBLE_MODE, 0);
    // 1686 is 0x0696, the same interval precision as in the TIMESTAMP case above: 6*256 + 9*16 +
    // 6.
    expect_match(nt(NTYPE_TIME, 5), nt(NTYPE_TIME, 5), '-', 0, {0, NTYPE_IVDT, 24, 1686}, "TIME-TIME");
    // The kind 7 and the last digit 6 survive the multiplication, while the middle digit is raised
    // from 2 to 9 to leave room for a larger value.
    expect_match(hour, INT, '*', 0, {0, NTYPE_IVDT, 24, 0x0796}, "interval * number");
    expect_match(INT, hour, '/', 0, {MIS, 0, 0, 0}, "number / interval");
    expect_match(ym, hour, '+', 0, {MIS, 0, 0, 0}, "two interval families");

    const ntype c10 = nt(NTYPE_CHAR, 10), v20 = nt(NTYPE_VARCHAR, 20);
    expect_match(c10, v20, '+', 0, {0, NTYPE_DEC, 0, 0}, "strings added as numbers");
    // The trailing 1 is the str_plus argument. It turns '+' on two strings from numeric addition
    // into joining, so the lengths add up: 10 + 20 = 30.
    expect_match(c10, v20, '+', 0, {0, NTYPE_VARCHAR, 30, 0}, "string-plus switch", 1);
    expect_match(c10, v20, '-', 0, {0, NTYPE_DEC, 0, 0}, "");
    expect_match(c10, v20, NTYPE_OP_CONCAT, 0, {0, NTYPE_VARCHAR, 30, 0}, "concatenation");
    expect_match(nt(NTYPE_TEXT), v20, '+', 0, {0, NTYPE_TEXT, 32630, 0}, "TEXT");
    // A string's length decides which number type it stands for. Twenty characters are too many
    // for BIGINT, so the result is DEC; the four characters of the next line imply SMALLINT, and
    // INTEGER wins over that.
    expect_match(INT, v20, '+', 0, {0, NTYPE_DEC, 0, 0}, "INTEGER with a 20-character string");
    expect_match(INT, nt(NTYPE_VARCHAR, 4), '+', 0, {0, NTYPE_INT, 4, 0}, "the larger type id wins");
    // Two bytes hold at most 65535, which is 5 digits, so the product gets 10 + 5 = 15 digits and
    // keeps the scale of 2.
    expect_match(nt(NTYPE_DEC, 10, 2), nt(NTYPE_BINARY, 2), '*', 0, {0, NTYPE_DEC, 15, 2}, "10 + 5 digits");
    // Twenty integer digits and the scale of 2 make 22.
    expect_match(nt(NTYPE_DEC, 10, 2), nt(NTYPE_BINARY, 0), '+', 0, {0, NTYPE_DEC, 22, 2},
                 "a binary without length counts 20 digits");
    // For two binaries '+' joins them, 2 + 3 = 5 bytes, and the varying type wins; '-' has no such
    // meaning and is a mismatch.
    expect_match(nt(NTYPE_BINARY, 2), nt(NTYPE_VARBINARY, 3), '+', 0, {0, NTYPE_VARBINARY, 5, 0}, "");
    expect_match(nt(NTYPE_BINARY, 2), nt(NTYPE_VARBINARY, 3), '-', 0, {MIS, 0, 0, 0}, "");
}

// The parts of the rules on their own: the number operand becomes the
// result; the concatenation of a character or TEXT operand with another.
TEST_F(NtypeRules, NumberWithCharacterAndConcatenationParts)
{
    // The character count picks the smallest type that holds that many digits: 9 digits fit
    // INTEGER and 18 fit BIGINT, but 19 can exceed BIGINT's maximum and lead to DEC. The larger
    // type id of that and the number's own type is the result.
    struct Row {
        ntype num;
        uint16_t chr_len;
        ntype want;
        const char* why;
    } rows[] = {
        {TINY, 2, nt(NTYPE_TINYINT, 1), "2 characters imply TINYINT"},
        {TINY, 4, nt(NTYPE_SMALLINT, 2), "4 characters imply SMALLINT"},
        {TINY, 9, nt(NTYPE_INT, 4), "9 characters imply INTEGER"},
        {SMALL, 18, nt(NTYPE_BIGINT, 8), "18 characters imply BIGINT"},
        {INT, 19, nt(NTYPE_DEC), "19 characters imply DEC (0, 0)"},
        {BIG, 3, nt(NTYPE_BIGINT, 8), "the number's own type is larger"},
        {nt(NTYPE_DEC, 10, 2), 3, nt(NTYPE_DEC), "DEC is the larger id: DEC (0, 0)"},
        {nt(NTYPE_DEC4, 9, 2), 3, nt(NTYPE_DEC), "a DEC in 4 bytes gives DEC (0, 0)"},
    };
    for (const Row& r : rows) {
        // The rule writes its result over its first argument, so it needs a copy of the constant
        // row.
        ntype num = r.num;
        num.clen = 9; // a descriptor made by the rule starts zeroed
        const ntype chr = nt(NTYPE_VARCHAR, r.chr_len);
        EXPECT_EQ(ntype_get_calc_result_for_int_chr(&num, &chr), 0) << r.why;
        EXPECT_EQ(num.type, r.want.type) << r.why;
        EXPECT_EQ(num.len, r.want.len) << r.why;
        // Holds for the DEC rows too: the scale of 2 they start with must be gone from the result.
        EXPECT_EQ(num.prec, 0) << r.why;
        EXPECT_EQ(num.clen, 0) << r.why;
    }

    ntype out{};
    const ntype c10 = nt(NTYPE_CHAR, 10), c20 = nt(NTYPE_CHAR, 20), text = nt(NTYPE_TEXT);
    ASSERT_EQ(ntype_match_strcon_for_char(&c10, &c20, &out), 0);
    EXPECT_EQ(out.type, NTYPE_VARCHAR);
    EXPECT_EQ(out.len, 30);
    // The longest INTEGER, -2147483648, takes 11 characters including the sign.
    ASSERT_EQ(ntype_match_strcon_for_char(&c10, &INT, &out), 0);
    EXPECT_EQ(out.type, NTYPE_VARCHAR);
    EXPECT_EQ(out.len, 21) << "10 + the 11 characters of an INTEGER";
    ASSERT_EQ(ntype_match_strcon_for_char(&c10, &text, &out), 0);
    EXPECT_EQ(out.type, NTYPE_TEXT);
    const ntype blob = nt(NTYPE_BLOB);
    EXPECT_EQ(ntype_match_strcon_for_char(&c10, &blob, &out), MIS) << "a BLOB that holds no class";
    ASSERT_EQ(ntype_match_strcon_for_text(&text, &c10, &out), 0);
    EXPECT_EQ(out.type, NTYPE_TEXT);
    // Joining TEXT with a number gives a VARCHAR, unlike TEXT with a CHAR above, which stays TEXT.
    ASSERT_EQ(ntype_match_strcon_for_text(&text, &INT, &out), 0);
    EXPECT_EQ(out.type, NTYPE_VARCHAR);
    EXPECT_EQ(out.len, 32630 + 11) << "the two text lengths";
    // The part functions above are given the character or TEXT operand first. The whole rule takes
    // the operands in either order, and the length is again 10 + 11.
    ASSERT_EQ(ntype_match_for_string_concat(&INT, &c10, &out), 0);
    EXPECT_EQ(out.len, 21) << "the whole rule finds the character operand on the right";
}

TEST_F(NtypeRules, DecimalDefine)
{
    // a counts integer digits and b the scale. While a + b is at most 38 both are kept: 15 and 5
    // give (20, 5). Beyond that the length is 38 and the scale gets what a leaves: 30 and 10 give
    // 38 - 30 = 8. The scale does not drop under 6, or under b if b is smaller: 40 and 4 keep 4,
    // 40 and 9 give 6. For a division the floor is 6 even when b is smaller, as with 40 and 2.
    struct Row {
        int32_t a, b, div;
        uint16_t len, prec;
    } rows[] = {{15, 5, 0, 20, 5}, {30, 10, 0, 38, 8}, {35, 10, 1, 38, 6}, {40, 4, 0, 38, 4},
                {40, 9, 0, 38, 6}, {40, 2, 1, 38, 6}, {36, 1, 1, 37, 1}};
    for (const Row& r : rows) {
        uint16_t len = 0, prec = 0;
        ntype_adjust_dec_define(r.a, r.b, &len, &prec, r.div);
        EXPECT_EQ(len, r.len) << r.a << "," << r.b;
        EXPECT_EQ(prec, r.prec) << r.a << "," << r.b;
    }
}

TEST_F(NtypeRules, ComparisonType)
{
    ntype out{};
    const ntype v = nt(NTYPE_VARCHAR, 10);
    ASSERT_EQ(ntype_of_cmp(&INT, &v, &out), 0);
    EXPECT_EQ(out.type, NTYPE_INT);
    EXPECT_EQ(out.len, 4);
    // With 2 even INTEGER against a short string compares as DEC. The value 1 tried next leaves
    // that pair alone and changes BIGINT against 19 characters.
    set_para(INI_P_CMP_AS_DECIMAL, 2);
    ASSERT_EQ(ntype_of_cmp(&INT, &v, &out), 0);
    EXPECT_EQ(out.type, NTYPE_DEC);
    EXPECT_EQ(out.len, 0);
    set_para(INI_P_CMP_AS_DECIMAL, 1);
    ASSERT_EQ(ntype_of_cmp(&INT, &v, &out), 0);
    EXPECT_EQ(out.type, NTYPE_INT) << "1 turns only BIGINT results with long text";
    const ntype v19 = nt(NTYPE_VARCHAR, 19);
    ASSERT_EQ(ntype_of_cmp(&BIG, &v19, &out), 0);
    EXPECT_EQ(out.type, NTYPE_DEC);
    set_para(INI_P_CMP_AS_DECIMAL, 0);

    const ntype c10 = nt(NTYPE_CHAR, 10), c20 = nt(NTYPE_CHAR, 20);
    ASSERT_EQ(ntype_of_cmp(&c10, &c20, &out), 0);
    EXPECT_EQ(out.type, NTYPE_CHAR_NOPAD) << "CHAR(20) is stored unpadded without CHAR_FIX_STORAGE";
    EXPECT_EQ(out.len, 20);
    // Not reset in this test, so the comparisons below run with it set.
    set_para(INI_P_CHAR_FIX_STORAGE, 1);
    ASSERT_EQ(ntype_of_cmp(&c10, &c20, &out), 0);
    EXPECT_EQ(out.type, NTYPE_CHAR);
    EXPECT_EQ(out.len, 20);
    const ntype t = nt(NTYPE_TEXT);
    // Two TEXT values cannot be compared in the default mode; the same call succeeds once the
    // compatibility mode is 2.
    EXPECT_EQ(ntype_of_cmp(&t, &t, &out), MIS);
    set_para(INI_P_COMPATIBLE_MODE, 2);
    // 70 kilobytes are 71680 bytes; less 65536 that leaves 6144, the length expected below.
    set_para(INI_P_CLOB_LIKE_MAX_LEN, 70);
    ASSERT_EQ(ntype_of_cmp(&t, &t, &out), 0);
    EXPECT_EQ(out.type, NTYPE_TEXT);
    EXPECT_EQ(out.len, 6 * 1024) << "70 modulo 64 kilobytes";
    set_para(INI_P_COMPATIBLE_MODE, 0);

    // The result must hold both operands: 8 integer digits from DEC(10,2) and 4 decimals from
    // DEC(5,4) make DEC(12,4).
    const ntype d1 = nt(NTYPE_DEC, 10, 2), d2 = nt(NTYPE_DEC, 5, 4);
    ASSERT_EQ(ntype_of_cmp(&d1, &d2, &out), 0);
    EXPECT_EQ(out.len, 12);
    EXPECT_EQ(out.prec, 4);
    // The second descriptor is a VARCHAR by type id, and the mark in its precision is what makes
    // it incomparable with an ordinary string.
    const ntype n = nt(NTYPE_NULL), bf = nt(NTYPE_VARCHAR, NTYPE_BFILE_LEN, NTYPE_PREC_BFILE);
    ASSERT_EQ(ntype_of_cmp(&n, &n, &out), 0);
    EXPECT_EQ(out.type, NTYPE_INT);
    EXPECT_EQ(out.len, 0);
    EXPECT_EQ(ntype_of_cmp(&bf, &v, &out), MIS);
    // Mind the names: ts6 carries fraction 3 plus the 0x1000 flag, and ts3 carries fraction 6
    // without a flag. The result combines the larger fraction of one with the flag of the other.
    const ntype ts6 = nt(NTYPE_TIMESTAMP, 8, 0x1003), ts3 = nt(NTYPE_TIMESTAMP, 8, 6);
    ASSERT_EQ(ntype_of_cmp(&ts6, &ts3, &out), 0);
    EXPECT_EQ(out.prec, 0x1006) << "larger fraction, local-zone flag kept";

    const ntype jb = nt(NTYPE_VARCHAR, 100, NTYPE_PREC_JSONB);
    // Mode 1 refuses a JSONB value against a plain string but accepts two JSONB values and keeps
    // their mark. Mode 2 allows the mixed pair and gives it the length 32767.
    set_para(INI_P_JSON_MODE, 1);
    EXPECT_EQ(ntype_of_cmp(&jb, &v, &out), NTYPE_EC_INCOMPARABLE);
    ASSERT_EQ(ntype_of_cmp(&jb, &jb, &out), 0);
    EXPECT_EQ(out.prec, NTYPE_PREC_JSONB);
    set_para(INI_P_JSON_MODE, 2);
    ASSERT_EQ(ntype_of_cmp(&jb, &v, &out), 0);
    EXPECT_EQ(out.len, 32767);
}

TEST_F(NtypeRules, ComparisonOverAllPairs)
{
    // Where the map is symmetric the two orders agree; every result is a
    // code or a type whose size the type system knows.
    for (uint16_t a = 0; a <= NTYPE_ROWID; a++)
        for (uint16_t b = 0; b <= NTYPE_ROWID; b++) {
            ntype l = nt(a), r = nt(b);
            // Bare type ids have no length yet; adjusting fills in the stored sizes, so that the
            // rules see descriptors like those of real columns.
            ntype_adjust(&l);
            ntype_adjust(&r);
            ntype x{}, y{};
            const int32_t rx = ntype_of_cmp(&l, &r, &x), ry = ntype_of_cmp(&r, &l, &y);
            // Pairs whose two map entries differ are skipped here, because their result may depend
            // on the order of the operands.
            if (ntype_cmp_map[a][b] == ntype_cmp_map[b][a]) {
                EXPECT_EQ(rx, ry) << a << "," << b;
                if (rx == 0 && ry == 0) {
                    EXPECT_EQ(x.type, y.type) << a << "," << b;
                    EXPECT_EQ(x.len, y.len) << a << "," << b;
                }
            }
            // The numbers are the character codes of + - * / % and &. The second output is null in
            // these calls, so pairs with an interval operand run without a place for it.
            for (uint16_t op : std::initializer_list<uint16_t>{43, 45, 42, 47, 37, 38, NTYPE_OP_CONCAT}) {
                ntype m{};
                const int32_t rc = ntype_match(&l, &r, op, &m, nullptr, nullptr, 0, 1);
                if (rc < 0)
                    continue;
                // NTYPE_ANY is admitted because an untyped operand passes through as the result,
                // as in the INTEGER+untyped row of the arithmetic table.
                EXPECT_TRUE(m.type <= NTYPE_ROWID || m.type == NTYPE_ANY) << a << op << b;
                if (m.type <= NTYPE_ROWID) {
                    EXPECT_TRUE(m.type != NTYPE_UNKNOWN) << a << op << b;
                }
            }
        }
}

TEST_F(NtypeRules, CastChecks)
{
    // The first argument of ntype_check_cast is the target, the second the source, and a third
    // argument of 1 asks for an implicit cast. The function returns 1 when the cast is allowed.
    const ntype ym = nt(NTYPE_IVYM, 12, 0x0126);
    EXPECT_EQ(ntype_check_cast(&ym, &TINY, 0), 1) << "explicit";
    EXPECT_EQ(ntype_check_cast(&ym, &TINY, 1), 0) << "implicit";
    EXPECT_EQ(ntype_check_cast(&ym, &BIT, 0), 0) << "BIT never to an interval";
    const ntype v = nt(NTYPE_VARCHAR, 10), blob = nt(NTYPE_BLOB), text = nt(NTYPE_TEXT);
    EXPECT_EQ(ntype_check_cast(&blob, &v, 1), 1);
    EXPECT_EQ(ntype_check_cast(&v, &text, 1), 1);
    EXPECT_EQ(ntype_check_cast(&blob, &INT, 0), 0);
    // Target and source are both VARCHAR by id here, but the BFILE mark separates them: such a
    // value casts from itself or from NULL and not from or to an ordinary string.
    const ntype bf = nt(NTYPE_VARCHAR, NTYPE_BFILE_LEN, NTYPE_PREC_BFILE);
    EXPECT_EQ(ntype_check_cast(&bf, &v, 0), 0);
    EXPECT_EQ(ntype_check_cast(&v, &bf, 0), 0);
    EXPECT_EQ(ntype_check_cast(&bf, &bf, 0), 1);
    const ntype n = nt(NTYPE_NULL);
    EXPECT_EQ(ntype_check_cast(&bf, &n, 1), 1);
    EXPECT_EQ(ntype_check_cast_ex(&v, &INT, 0, 1), 0) << "objects only";

    // Relationship runs through class ids: derived lists 300, the id of base, as its one ancestor,
    // while base and other list none.
    const uint32_t anc[] = {300};
    const ntype_cls base{"B", 1, 300, nullptr, nullptr, 0, nullptr}, derived{"D", 1, 301, nullptr, nullptr, 1, anc},
        other{"O", 1, 302, nullptr, nullptr, 0, nullptr};
    ntype cb = nt(NTYPE_CLASS), cd = nt(NTYPE_CLASS), co = nt(NTYPE_CLASS);
    // The descriptor stores a pointer to the class record, so the record must outlive it. The
    // records are const objects, so writing through ext would be undefined behaviour.
    cb.ext = const_cast<ntype_cls*>(&base);
    cd.ext = const_cast<ntype_cls*>(&derived);
    co.ext = const_cast<ntype_cls*>(&other);
    // Between related classes the implicit cast works in both directions, to the ancestor and to
    // the descendant; unrelated classes are refused.
    EXPECT_EQ(ntype_check_cast(&cb, &cd, 1), 1);
    EXPECT_EQ(ntype_check_cast(&cd, &cb, 1), 1);
    EXPECT_EQ(ntype_check_cast(&cb, &co, 1), 0);
    EXPECT_EQ(ntype_check_cast(&v, &cb, 1), 1);
    EXPECT_EQ(ntype_check_cast(&cb, &v, 1), 1);
    EXPECT_EQ(ntype_check_cast(&cb, &INT, 0), 0);
    // A BLOB that holds objects is recognised by its precision mark and names its class by id. It
    // accepts an object of the related class base and refuses the unrelated one.
    ntype cblob = nt(NTYPE_BLOB, 0, NTYPE_PREC_CLS_BLOB);
    cblob.cls_id = 301;
    cblob.ext = const_cast<ntype_cls*>(&derived);
    EXPECT_EQ(ntype_check_cast(&cblob, &cb, 0), 1) << "related classes";
    EXPECT_EQ(ntype_check_cast(&cblob, &co, 0), 0);
    EXPECT_EQ(ntype_check_cast(&blob, &cb, 0), 0) << "a plain BLOB holds no objects";
}

TEST_F(NtypeRules, StoredSizes)
{
    struct Row {
        // The columns run type, precision, length, whereas nt() takes the length before the
        // precision. INTEGER loses its precision of 5 and gets 4 bytes; DEC keeps the length it
        // was declared with; the TIMESTAMP types keep their precision.
        uint16_t type, prec, len, want_len, want_prec;
    } rows[] = {{NTYPE_INT, 5, 0, 4, 0},       {NTYPE_BIGINT, 0, 0, 8, 0},   {NTYPE_DATE, 0, 0, 3, 0},
                {NTYPE_TIMESTAMP, 6, 0, 8, 6}, {NTYPE_TIMESTAMP2, 9, 0, 9, 9}, {NTYPE_DEC, 2, 10, 10, 2},
                {NTYPE_IVDT, 0x626, 0, 24, 0x626}, {NTYPE_ROWID, 1, 0, 12, 0}};
    for (const Row& r : rows) {
        ntype t = nt(r.type, r.len, r.prec);
        ntype_adjust(&t);
        EXPECT_EQ(t.len, r.want_len) << r.type;
        EXPECT_EQ(t.prec, r.want_prec) << r.type;
    }
}

TEST_F(NtypeRules, CaseMerge)
{
    // The merged type must hold either branch. INTEGER with VARCHAR(3) becomes VARCHAR(11), as 11
    // is the larger of the two text lengths. Two CHARs of different length become VARCHAR, but
    // equal ones stay CHAR. Two decimals come back as DEC (0, 0) and not as a computed precision.
    struct Row {
        ntype a, b;
        Want want;
        const char* why;
    } rows[] = {
        {nt(NTYPE_NULL), nt(NTYPE_VARCHAR, 7), {0, NTYPE_VARCHAR, 7, 0}, "a NULL branch"},
        {INT, SMALL, {0, NTYPE_INT, 4, 0}, "map"},
        {nt(NTYPE_DEC, 10, 2), nt(NTYPE_DEC, 12, 4), {0, NTYPE_DEC, 0, 0}, "decimals"},
        {nt(NTYPE_VARCHAR, 10), nt(NTYPE_VARCHAR, 30), {0, NTYPE_VARCHAR, 30, 0}, "same type, larger len"},
        {nt(NTYPE_CHAR, 5), nt(NTYPE_CHAR, 6), {0, NTYPE_VARCHAR, 6, 0}, "two CHARs of different len"},
        {nt(NTYPE_CHAR, 5), nt(NTYPE_CHAR, 5), {0, NTYPE_CHAR, 5, 0}, "equal CHARs"},
        {INT, nt(NTYPE_VARCHAR, 3), {0, NTYPE_VARCHAR, 11, 0}, "INTEGER as text is 11 characters"},
        {nt(NTYPE_TIMESTAMP, 8, 3), nt(NTYPE_TIMESTAMP, 8, 0x1006), {0, NTYPE_TIMESTAMP, 8, 0x1006}, ""},
        {nt(NTYPE_IVDT, 24, 0x0326), nt(NTYPE_IVDT, 24, 0x0726), {0, NTYPE_IVDT, 24, 0x0626},
         "DAY vs HOUR: kinds differ, DAY TO SECOND"},
        {nt(NTYPE_BLOB), INT, {DTA_EC_INVALID_TYPE, 0, 0, 0}, "no merge"},
    };
    for (const Row& r : rows) {
        ntype out{};
        const int32_t rc = ntype_of_case(&r.a, &r.b, &out);
        EXPECT_EQ(rc, r.want.rc) << r.why;
        if (rc == 0 && r.want.rc == 0) {
            EXPECT_EQ(out.type, r.want.type) << r.why;
            EXPECT_EQ(out.len, r.want.len) << r.why;
            EXPECT_EQ(out.prec, r.want.prec) << r.why;
        }
    }
    // Set directly in the global, not through set_para; it also applies to the class merge at the
    // end of this test.
    global_dta_var.compat_mode = 1;
    const ntype c5 = nt(NTYPE_CHAR, 5), c6 = nt(NTYPE_CHAR, 6);
    ntype out{};
    ASSERT_EQ(ntype_of_case(&c5, &c6, &out), 0);
    EXPECT_EQ(out.type, NTYPE_CHAR) << "compatibility mode 1 keeps CHAR";

    const ntype_cls k{"K", 1, 300, nullptr, nullptr, 0, nullptr};
    ntype cls = nt(NTYPE_CLASS), blob = nt(NTYPE_BLOB, 0, NTYPE_PREC_CLS_BLOB);
    cls.ext = const_cast<ntype_cls*>(&k);
    // The BLOB has no class record attached, so its id 300, equal to that of the object's class,
    // is what ties the two together.
    blob.cls_id = 300;
    ASSERT_EQ(ntype_of_case(&cls, &blob, &out), 0);
    EXPECT_EQ(out.type, NTYPE_BLOB);
}

TEST_F(NtypeRules, PrecisionHelpers)
{
    // With equal kinds each low digit takes the larger value: 0x0626 and 0x0693 give 9 and 6,
    // hence 0x0696. With different kinds the day-time default 0x0626 replaces both.
    EXPECT_EQ(ntype_adjust_interval_prec(0x0326, 0x0326, 6), 0x0326);
    EXPECT_EQ(ntype_adjust_interval_prec(0x0326, 0x0923, 6), 0x0626) << "kinds differ: the default";
    EXPECT_EQ(ntype_adjust_interval_prec(0x0626, 0x0693, 6), 0x0696);
    EXPECT_EQ(ntype_interval_expand_prec(0x0326), 0x0396);
    // The larger fraction wins with its flags: 6 beats 3, so 0x1006 is the result and the loser's
    // 0x2000 flag is dropped.
    const ntype a = nt(NTYPE_TIMESTAMP, 8, 0x2003), b = nt(NTYPE_TIMESTAMP, 8, 0x1006);
    ntype out = nt(NTYPE_TIMESTAMP);
    ntype_adjust_datetime_prec(&a, &b, &out);
    EXPECT_EQ(out.prec, 0x1006);
    const ntype c = nt(NTYPE_TIMESTAMP, 8, 0x2009);
    ntype_adjust_datetime_prec(&c, &b, &out);
    EXPECT_EQ(out.prec, 0x2009) << "a DATE-flagged winner takes no local-zone flag";
    EXPECT_EQ(ntype_cast_is_equ(&INT, &c), 0);
    const ntype v5 = nt(NTYPE_VARCHAR, 5), v9 = nt(NTYPE_VARCHAR, 9);
    // The check depends on the order: length 5 fits into 9 without change, but 9 does not fit into
    // 5.
    EXPECT_EQ(ntype_cast_is_equ(&v5, &v9), 1);
    EXPECT_EQ(ntype_cast_is_equ(&v9, &v5), 0);
    EXPECT_EQ(ntype_cast_is_equ(&DBL, &v5), 1);
    EXPECT_EQ(ntype_cast_is_equ(&INT, &v5), 0);
    const ntype iv1 = nt(NTYPE_IVYM, 12, 0x0126), iv2 = nt(NTYPE_IVYM, 12, 0x0226), vc = nt(NTYPE_VARCHAR, 9);
    ntype ivo = nt(NTYPE_IVYM);
    ntype_get_interval_prec(&iv1, &iv2, &ivo);
    // 406 is 0x0196: the kinds 1 and 2 differ, so the result is of kind 1 with the middle digit
    // widened to 9. Equal operands keep their precision, and with a non-interval operand the
    // interval's own precision is used.
    EXPECT_EQ(ivo.prec, 406);
    ntype_get_interval_prec(&iv1, &iv1, &ivo);
    EXPECT_EQ(ivo.prec, 0x0126);
    ntype_get_interval_prec(&vc, &iv2, &ivo);
    EXPECT_EQ(ivo.prec, 0x0226);
    // Starting from -1 shows that the call really writes the 0.
    int32_t json = -1;
    EXPECT_EQ(ntype_of_cmp_is_json(&v5, &v9, &json), 0);
    EXPECT_EQ(json, 0);
}

TEST_F(NtypeRules, DeclaredPrecision)
{
    // The spelled name matters beside the type id: DEC spelled FLOAT gets the float mark, while
    // DEC spelled REAL is refused. FLOAT with 24 turns into a 4-byte REAL, name included; with 100
    // it stays DOUBLE. Zero is an error for VARCHAR but valid for TIMESTAMP, and TIMESTAMP with 9
    // becomes the 9-byte TIMESTAMP2. With star set, NUMBER gets the full 38 digits. A BLOB's
    // length is ignored unless len_switch is 1.
    struct Row {
        uint16_t type;
        const char* name;
        int32_t x, y, k, star, len_switch;
        int32_t rc;
        uint16_t want_type, len, prec;
        const char* want_name;
    } rows[] = {
        {NTYPE_DEC, "DECIMAL", 10, 2, 2, 0, 0, 0, NTYPE_DEC, 10, 2, "DECIMAL"},
        {NTYPE_DEC, "DECIMAL", 39, 2, 2, 0, 0, NTYPE_EC_PREC_RANGE, 0, 0, 0, nullptr},
        {NTYPE_DEC, "DECIMAL", 5, 6, 2, 0, 0, NTYPE_EC_SCALE_OVER, 0, 0, 0, nullptr},
        {NTYPE_DEC, "DECIMAL", 0, 2, 2, 0, 0, NTYPE_EC_PREC_ZERO, 0, 0, 0, nullptr},
        {NTYPE_INT, "INT", 5, 2, 2, 0, 0, DTA_EC_INVALID_TYPE, 0, 0, 0, nullptr},
        {NTYPE_IVDT, "INTERVAL", 5, 2, 2, 0, 0, 0, NTYPE_IVDT, 24, 0x626, nullptr},
        {NTYPE_DEC, "NUMBER", 0, 4, 2, 1, 0, 0, NTYPE_DEC, 38, 4, nullptr},
        {NTYPE_DEC, "NUMBER", 0, 40, 2, 1, 0, NTYPE_EC_SCALE_OVER, 0, 0, 0, nullptr},
        {NTYPE_DEC, "FLOAT", 0, 0, 1, 1, 0, DTA_EC_INVALID_TYPE, 0, 0, 0, nullptr},
        {NTYPE_VARCHAR, "VARCHAR", 40000, 0, 1, 0, 0, NTYPE_EC_PREC_RANGE, 0, 0, 0, nullptr},
        {NTYPE_VARCHAR, "VARCHAR", 0, 0, 1, 0, 0, NTYPE_EC_PREC_ZERO, 0, 0, 0, nullptr},
        {NTYPE_VARCHAR, "VARCHAR", 20, 0, 1, 0, 0, 0, NTYPE_VARCHAR, 20, 0, nullptr},
        {NTYPE_TIMESTAMP, "TIMESTAMP", 9, 0, 1, 0, 0, 0, NTYPE_TIMESTAMP2, 9, 9, nullptr},
        {NTYPE_TIMESTAMP, "TIMESTAMP", 0, 0, 1, 0, 0, 0, NTYPE_TIMESTAMP, 8, 0, nullptr},
        {NTYPE_TIMESTAMP, "TIMESTAMP", 10, 0, 1, 0, 0, NTYPE_EC_PREC_RANGE, 0, 0, 0, nullptr},
        {NTYPE_TIME, "TIME", 7, 0, 1, 0, 0, NTYPE_EC_PREC_RANGE, 0, 0, 0, nullptr},
        {NTYPE_DOUBLE, "FLOAT", 24, 0, 1, 0, 0, 0, NTYPE_REAL, 4, 0, "REAL"},
        {NTYPE_DOUBLE, "FLOAT", 100, 0, 1, 0, 0, 0, NTYPE_DOUBLE, 8, 0, "FLOAT"},
        {NTYPE_DOUBLE, "FLOAT", 127, 0, 1, 0, 0, NTYPE_EC_PREC_RANGE, 0, 0, 0, nullptr},
        {NTYPE_DEC, "FLOAT", 30, 0, 1, 0, 0, 0, NTYPE_DEC, 30, NTYPE_PREC_FLOAT, nullptr},
        {NTYPE_DEC, "REAL", 30, 0, 1, 0, 0, DTA_EC_INVALID_TYPE, 0, 0, 0, nullptr},
        {NTYPE_BLOB, "BLOB", 100, 0, 1, 0, 0, 0, NTYPE_BLOB, 0, 0, nullptr},
        {NTYPE_BLOB, "BLOB", 100, 0, 1, 0, 1, 0, NTYPE_BLOB, 100, 0, nullptr},
        {NTYPE_DATE, "DATE", 3, 0, 1, 0, 0, DTA_EC_INVALID_TYPE, 0, 0, 0, nullptr},
    };
    for (const Row& r : rows) {
        // An interval arrives with its precision and its 24 bytes already set; the matching row
        // expects both to come back unchanged.
        ntype t = nt(r.type, 0, r.type == NTYPE_IVDT ? 0x626 : 0);
        if (r.type == NTYPE_IVDT)
            t.len = 24;
        // The call may rewrite the name, as with FLOAT becoming REAL, so it gets a writable copy
        // instead of the literal.
        char name[32];
        snprintf(name, sizeof name, "%s", r.name);
        EXPECT_EQ(ntype_set_and_check_prec(&t, name, r.len_switch, r.x, r.y, r.k, r.star), r.rc)
            << r.name << " " << r.x << "," << r.y;
        if (r.rc != 0)
            continue;
        EXPECT_EQ(t.type, r.want_type) << r.name << " " << r.x;
        EXPECT_EQ(t.len, r.len) << r.name << " " << r.x;
        EXPECT_EQ(t.prec, r.prec) << r.name << " " << r.x;
        // A null want_name means that the row makes no claim about the name.
        if (r.want_name != nullptr) {
            EXPECT_STREQ(name, r.want_name);
        }
    }
}

// The entry functions hand their negative results to the error watch: with
// the code watched in halt mode the process stops there; the helpers only
// return it.
TEST_F(NtypeRules, NegativeResultsReachTheErrorWatch)
{
    // Runs inside the child process of a death test, so the core limit and the watch do not touch
    // the other tests. The watch must be set before the call. If the call does not stop the
    // process, exit(0) is reached, which EXPECT_DEATH counts as a failure and the last check
    // requires.
    auto watched = [](auto call) {
        struct rlimit none = {0, 0};
        setrlimit(RLIMIT_CORE, &none);
        elog_zverr_set(DTA_EC_TYPE_MISMATCH, 2);
        call();
        elog_zverr_clear();
        std::exit(0);
    };
    const ntype t = nt(NTYPE_TEXT), b = nt(NTYPE_BLOB);
    EXPECT_DEATH(watched([&] {
                     ntype out{};
                     ntype_match(&INT, &BIT, '+', &out, nullptr, nullptr, 0, 0);
                 }),
                 "");
    EXPECT_DEATH(watched([&] {
                     ntype out{};
                     ntype_of_cmp(&t, &t, &out);
                 }),
                 "");
    EXPECT_EXIT(watched([&] {
                    ntype out{};
                    ntype_match_for_binary(&b, &b, '-', &out);
                    ntype_match(&INT, &INT, '+', &out, nullptr, nullptr, 0, 0);
                }),
                testing::ExitedWithCode(0), "")
        << "a helper's code and a success are not reported";
}

} // namespace rvi_t_ntype_rules_test
