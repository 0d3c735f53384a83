/*
 * Checks the conversions that turn a constant compared with a column into the column's own type,
 * so that the comparison can be rewritten. Decimal constants run through one table that covers =,
 * <, <=, > and >= for INTEGER and BIGINT columns; floating, BIGINT and REAL cases have their own
 * tests. Each call gives two answers: the return code describes the fit, and the output's status
 * tells whether the converted value may be used. The two vary independently, so the tests check
 * both and read the value mainly where the status allows it.
 */
#include "types/dop_cast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "calc/dec_text.h"
#include "types/dta_err.h"
#include "types/dta_fixture.h"

namespace rvi_t_dop_cvt_test { // own names: the test programs are unity builds

// Range conversions.  Every expected column below was worked out by hand
// from the rewrite each conversion serves, with n the decimal truncated
// toward zero: column < -5.5 is column <= -6, column > -5.5 is column >= -5,
// column >= 5.5 is column >= 6.  Status 1 means the output value may stand
// in for the constant; the result tells exact (1), rounded (0) or beyond
// the column's range (-6102).

constexpr int32_t OV = DTA_EC_OVERFLOW;
// Held as 64-bit values so that they fit the table's n column, which serves both INTEGER and
// BIGINT outputs.
constexpr int64_t I32MAX = INT32_MAX, I32MIN = INT32_MIN;

using DecCvt = int32_t (*)(const dop_data*, dop_data*);

// One constant for one conversion. The constant stays text so that it reaches the decimal parser
// exactly, without first being rounded to a double.
struct DecRow {
    const char* fn_name;
    DecCvt fn;
    // Selects the member that holds the result: l when true, i when false. A wrong flag would make
    // the test read a member the conversion did not write.
    bool wide; // output is BIGINT
    const char* d;
    int32_t rc;
    int32_t status;
    int64_t n; // checked when status is 1
};

// Produces the first three fields from a single name, so the label printed on failure always
// belongs to the function that was called.
#define F(name, wide) #name, name, wide
// The status, not the return code, decides whether the value is usable. column < 1e20 returns OV
// with status 1 and INT32_MAX, since every INTEGER satisfies it; column < -1e20 returns OV with
// status 0, since none does. Moving the bound by one can also leave the range: column > 2147483647
// would need 2147483648, so INTEGER gives status 0 while BIGINT takes that value. For equality a
// fraction has no match, so 5.5 gives status 0, yet as column < 5.5 it becomes column <= 5.
const DecRow kDecRows[] = {
    // column = d
    {F(dop_cvt_for_e_dec_to_e_int, false), "-5", 1, 1, -5},
    {F(dop_cvt_for_e_dec_to_e_int, false), "-5.5", 0, 0, 0},
    {F(dop_cvt_for_e_dec_to_e_int, false), "-1e20", OV, 0, 0},
    {F(dop_cvt_for_e_dec_to_e_int, false), "0", 1, 1, 0},
    {F(dop_cvt_for_e_dec_to_e_int, false), "5", 1, 1, 5},
    {F(dop_cvt_for_e_dec_to_e_int, false), "5.5", 0, 0, 0},
    {F(dop_cvt_for_e_dec_to_e_int, false), "3000000000", OV, 0, 0},
    {F(dop_cvt_for_e_dec_to_e_int64, true), "-5", 1, 1, -5},
    {F(dop_cvt_for_e_dec_to_e_int64, true), "-5.5", 0, 0, 0},
    {F(dop_cvt_for_e_dec_to_e_int64, true), "-1e20", OV, 0, 0},
    {F(dop_cvt_for_e_dec_to_e_int64, true), "0", 1, 1, 0},
    {F(dop_cvt_for_e_dec_to_e_int64, true), "3000000000", 1, 1, 3000000000},
    {F(dop_cvt_for_e_dec_to_e_int64, true), "5.5", 0, 0, 0},
    {F(dop_cvt_for_e_dec_to_e_int64, true), "1e20", OV, 0, 0},

    // column < d  ->  column <= n
    {F(dop_cvt_for_l_dec_to_le_int, false), "-5", OV, 1, -6},
    {F(dop_cvt_for_l_dec_to_le_int, false), "-5.5", OV, 1, -6},
    {F(dop_cvt_for_l_dec_to_le_int, false), "-1e20", OV, 0, 0},
    {F(dop_cvt_for_l_dec_to_le_int, false), "-2147483648", OV, 0, 0},
    {F(dop_cvt_for_l_dec_to_le_int, false), "0", 1, 1, -1},
    {F(dop_cvt_for_l_dec_to_le_int, false), "5", 1, 1, 4},
    {F(dop_cvt_for_l_dec_to_le_int, false), "5.5", 0, 1, 5},
    {F(dop_cvt_for_l_dec_to_le_int, false), "5.9", 0, 1, 5},
    {F(dop_cvt_for_l_dec_to_le_int, false), "1e20", OV, 1, I32MAX},
    {F(dop_cvt_for_l_dec_to_le_int64, true), "-5.5", OV, 1, -6},
    {F(dop_cvt_for_l_dec_to_le_int64, true), "-1e20", OV, 0, 0},
    {F(dop_cvt_for_l_dec_to_le_int64, true), "0", 1, 1, -1},
    {F(dop_cvt_for_l_dec_to_le_int64, true), "3000000000", 1, 1, 2999999999},
    {F(dop_cvt_for_l_dec_to_le_int64, true), "5.5", 0, 1, 5},
    {F(dop_cvt_for_l_dec_to_le_int64, true), "1e20", OV, 1, INT64_MAX},

    // column <= d  ->  column <= n
    {F(dop_cvt_for_le_dec_to_le_int, false), "-5", 1, 1, -5},
    {F(dop_cvt_for_le_dec_to_le_int, false), "-5.5", 0, 1, -6},
    {F(dop_cvt_for_le_dec_to_le_int, false), "-5.1", 0, 1, -6},
    {F(dop_cvt_for_le_dec_to_le_int, false), "-1e20", OV, 0, 0},
    {F(dop_cvt_for_le_dec_to_le_int, false), "-2147483648.5", 0, 0, 0},
    {F(dop_cvt_for_le_dec_to_le_int, false), "0", 1, 1, 0},
    {F(dop_cvt_for_le_dec_to_le_int, false), "5", 1, 1, 5},
    {F(dop_cvt_for_le_dec_to_le_int, false), "5.9", 1, 1, 5},
    {F(dop_cvt_for_le_dec_to_le_int, false), "1e20", OV, 1, I32MAX},
    {F(dop_cvt_for_le_dec_to_le_int64, true), "-5.5", 0, 1, -6},
    {F(dop_cvt_for_le_dec_to_le_int64, true), "-1e20", OV, 0, 0},
    {F(dop_cvt_for_le_dec_to_le_int64, true), "0", 1, 1, 0},
    {F(dop_cvt_for_le_dec_to_le_int64, true), "5.5", 1, 1, 5},
    {F(dop_cvt_for_le_dec_to_le_int64, true), "1e20", OV, 1, INT64_MAX},

    // column > d  ->  column >= n
    {F(dop_cvt_for_g_dec_to_ge_int, false), "-5", 1, 1, -4},
    {F(dop_cvt_for_g_dec_to_ge_int, false), "-5.5", 0, 1, -5},
    {F(dop_cvt_for_g_dec_to_ge_int, false), "-5.9", 0, 1, -5},
    {F(dop_cvt_for_g_dec_to_ge_int, false), "-1e20", OV, 1, I32MIN},
    {F(dop_cvt_for_g_dec_to_ge_int, false), "0", OV, 1, 1},
    {F(dop_cvt_for_g_dec_to_ge_int, false), "5", OV, 1, 6},
    {F(dop_cvt_for_g_dec_to_ge_int, false), "5.5", OV, 1, 6},
    {F(dop_cvt_for_g_dec_to_ge_int, false), "2147483647", OV, 0, 0},
    {F(dop_cvt_for_g_dec_to_ge_int, false), "1e20", OV, 0, 0},
    {F(dop_cvt_for_g_dec_to_ge_int64, true), "-5.5", 0, 1, -5},
    {F(dop_cvt_for_g_dec_to_ge_int64, true), "-1e20", OV, 1, INT64_MIN},
    {F(dop_cvt_for_g_dec_to_ge_int64, true), "0", OV, 1, 1},
    {F(dop_cvt_for_g_dec_to_ge_int64, true), "2147483647", OV, 1, 2147483648},
    {F(dop_cvt_for_g_dec_to_ge_int64, true), "1e20", OV, 0, 0},

    // column >= d  ->  column >= n
    {F(dop_cvt_for_ge_dec_to_ge_int, false), "-5", 1, 1, -5},
    {F(dop_cvt_for_ge_dec_to_ge_int, false), "-5.5", 1, 1, -5},
    {F(dop_cvt_for_ge_dec_to_ge_int, false), "-1e20", OV, 1, I32MIN},
    {F(dop_cvt_for_ge_dec_to_ge_int, false), "0", 1, 1, 0},
    {F(dop_cvt_for_ge_dec_to_ge_int, false), "5", 1, 1, 5},
    {F(dop_cvt_for_ge_dec_to_ge_int, false), "5.1", 0, 1, 6},
    {F(dop_cvt_for_ge_dec_to_ge_int, false), "2147483647.5", 0, 0, 0},
    {F(dop_cvt_for_ge_dec_to_ge_int, false), "1e20", OV, 0, 0},
    {F(dop_cvt_for_ge_dec_to_ge_int64, true), "-5.5", 1, 1, -5},
    {F(dop_cvt_for_ge_dec_to_ge_int64, true), "-1e20", OV, 1, INT64_MIN},
    {F(dop_cvt_for_ge_dec_to_ge_int64, true), "0", 1, 1, 0},
    {F(dop_cvt_for_ge_dec_to_ge_int64, true), "2147483647.5", 0, 1, 2147483648},
    {F(dop_cvt_for_ge_dec_to_ge_int64, true), "1e20", OV, 0, 0},
};
#undef F

TEST(DopCvt, DecimalConstants)
{
    for (const DecRow& r : kDecRows) {
        dop_data in{};
        in.status = 1;
        ASSERT_EQ(xdec_from_char(&in.dec.v, r.d, static_cast<uint32_t>(strlen(r.d))), 0) << r.d;
        dop_data out{};
        // 99 is no status the table expects, so a conversion that returned without setting the
        // status would be caught, also in the failing rows.
        out.status = 99;
        EXPECT_EQ(r.fn(&in, &out), r.rc) << r.fn_name << " " << r.d;
        EXPECT_EQ(out.status, r.status) << r.fn_name << " " << r.d;
        // Both sides must be 1 before the value is compared. If the statuses differ, the check
        // above has already reported it, and the value would only add noise.
        if (out.status == 1 && r.status == 1) {
            EXPECT_EQ(r.wide ? out.l.v : out.i.v, r.n) << r.fn_name << " " << r.d;
        }
    }
}

TEST(DopCvt, FloatingConstantsForAnIntegerColumn)
{
    // Status 1 means that the double equals an INTEGER exactly. The value n is checked even with
    // status 0: 5.5 leaves 5, and 1e20 leaves the nearest limit.
    struct Row {
        double d;
        int32_t status;
        int32_t n;
    } rows[] = {
        {-5.0, 1, -5}, {-5.5, 0, -5}, {-1e20, 0, INT32_MIN}, {0.0, 1, 0},     {-0.0, 1, 0},
        {5.0, 1, 5},   {5.5, 0, 5},   {1e20, 0, INT32_MAX},  {2147483647.0, 1, INT32_MAX},
        {NAN, 0, 0},
    };
    for (const Row& r : rows) {
        dop_data in{}, out{};
        in.status = 1;
        in.d.v = r.d;
        // The return code is 0 for each row, including NaN and 1e20, unlike the decimal
        // conversions, which report OV. Only the status tells these apart.
        EXPECT_EQ(dop_cvt_for_e_double_to_e_int(&in, &out), 0) << r.d;
        EXPECT_EQ(out.status, r.status) << r.d;
        // For NaN just the status is fixed; the integer left behind is not checked.
        if (!std::isnan(r.d)) {
            EXPECT_EQ(out.i.v, r.n) << r.d;
        }
        // The remaining rows are exact as floats and can share the expected values. 2147483647
        // cannot, because the nearest float is 2147483648.
        if (std::isnan(r.d) || std::fabs(r.d) == 1e20 || r.d == 2147483647.0)
            continue; // not a float value
        in.f.v = static_cast<float>(r.d);
        // Clears the results of the double conversion, so that the float conversion cannot pass on
        // values left from it.
        out = {};
        EXPECT_EQ(dop_cvt_for_e_float_to_e_int(&in, &out), 0) << r.d;
        EXPECT_EQ(out.status, r.status) << r.d;
        EXPECT_EQ(out.i.v, r.n) << r.d;
    }
    // 2^31 as a float lies just past the column: the limit does not convert back.
    dop_data in{}, out{};
    // A comparison made in float would miss this case: INT32_MAX itself rounds to 2^31 as a float
    // and would look equal to the constant. Status 0 is expected all the same.
    in.f.v = 2147483648.0f;
    EXPECT_EQ(dop_cvt_for_e_float_to_e_int(&in, &out), 0);
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.i.v, INT32_MAX);
}

TEST(DopCvt, BigintConstantForAnIntegerColumn)
{
    struct Row {
        int64_t d;
        int32_t rc, status;
    } rows[] = {{-5, 0, 1}, {0, 0, 1}, {5, 0, 1}, {INT32_MIN, 0, 1}, {INT32_MAX, 0, 1},
                {-3000000000LL, OV, 0}, {3000000000LL, OV, 0}};
    for (const Row& r : rows) {
        dop_data in{}, out{};
        // The input's status stays 0 here, yet in-range rows expect status 1, so the output status
        // follows from the value and not from the input.
        in.l.v = r.d;
        EXPECT_EQ(dop_cvt_for_e_int64_to_e_int(&in, &out), r.rc) << r.d;
        EXPECT_EQ(out.status, r.status) << r.d;
        if (r.status == 1) {
            EXPECT_EQ(out.i.v, r.d);
        }
    }
}

TEST(DopCvt, ConstantsForARealColumn)
{
    // Status 1 requires that a REAL holds the constant exactly. 5.5 is 11/2 and fits, 0.1 has no
    // finite binary form, 16777217 is 2^24 + 1 and needs one bit more than a REAL has, and 1e39 is
    // beyond its range.
    struct Row {
        const char* d;
        int32_t status;
    } rows[] = {{"-5", 1}, {"-5.5", 1}, {"-0.1", 0}, {"0", 1}, {"0.1", 0}, {"16777217", 0}, {"1e39", 0},
                {"-1e39", 0}};
    for (const Row& r : rows) {
        dop_data in{}, out{};
        ASSERT_EQ(xdec_from_char(&in.dec.v, r.d, static_cast<uint32_t>(strlen(r.d))), 0);
        EXPECT_EQ(dop_cvt_for_e_dec_to_e_float(&in, &out), 0) << r.d;
        EXPECT_EQ(out.status, r.status) << r.d;
        if (r.status == 1) {
            // Exact equality is right here, because only constants that a REAL represents without
            // rounding get this far.
            EXPECT_EQ(static_cast<double>(out.f.v), strtod(r.d, nullptr));
        }
        dop_data din{}, dout{};
        // Repeats the row with the constant as a DOUBLE. 0.1 is already rounded then, but to more
        // bits than a REAL keeps, so the expected status is the same for both sources.
        din.d.v = strtod(r.d, nullptr);
        EXPECT_EQ(dop_cvt_for_e_double_to_e_float(&din, &dout), 0) << r.d;
        EXPECT_EQ(dout.status, r.status) << r.d;
    }
    dop_data din{}, dout{};
    // NaN equals nothing, itself included, so no REAL value can stand in for it.
    din.d.v = NAN;
    EXPECT_EQ(dop_cvt_for_e_double_to_e_float(&din, &dout), 0);
    EXPECT_EQ(dout.status, 0);
}

} // namespace rvi_t_dop_cvt_test
