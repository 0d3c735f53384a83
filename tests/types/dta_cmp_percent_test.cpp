// Position-in-range estimators: one table of (low, value, high) cases per
// kind of measure, the string and binary leading-byte rules, and the table.
#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "types/dop.h"
#include "types/dop_samples.h"
#include "types/dta_cmp_percent.h"
#include "types/dta_var.h"

namespace rvi_t_dta_cmp_percent_test {

using dtatest::CellTest;
using std::string;

// Fixture shared by the tests below. Each helper packs low, value and high into three freshly
// requested cells and hands back the estimator's raw result, so a test row holds just plain inputs
// and one expected fraction.
class Percent : public CellTest {
  protected:
    // Three cells of the type filled by set(cell, index).
    template <typename Set> double run(dta_cmp_percent_fn fn, uint16_t type, Set set)
    {
        // Index 0 is low, 1 is value and 2 is high. The callbacks and their arrays must keep this
        // order, because the estimator receives the cells by position. Every cell is marked
        // DOP_VALUE, so null inputs are not exercised here.
        dop_data* c[3];
        for (int i = 0; i < 3; i++) {
            c[i] = cell(type);
            c[i]->status = DOP_VALUE;
            set(c[i], i);
        }
        return fn(&env, c[0], c[1], c[2]);
    }
    double ints(int32_t l, int32_t v, int32_t h)
    {
        const int32_t x[] = {l, v, h};
        return run(dta_cmp_percent_int, NTYPE_INT, [&](dop_data* c, int i) { c->i.v = x[i]; });
    }
    double doubles(double l, double v, double h)
    {
        const double x[] = {l, v, h};
        return run(dta_cmp_percent_double, NTYPE_DOUBLE, [&](dop_data* c, int i) { c->d.v = x[i]; });
    }
    // Strings (binary false) or binaries given as bytes.
    double bytes(bool binary, const string& l, const string& v, const string& h)
    {
        // Pointers suffice because the strings are the caller's arguments and outlive the call to
        // run.
        const string* x[] = {&l, &v, &h};
        // Estimator and cell type switch on the same flag; both kinds then store their bytes
        // through c->str.
        return run(binary ? dta_cmp_percent_bin : dta_cmp_percent_str, binary ? NTYPE_VARBINARY : NTYPE_VARCHAR,
                   [&](dop_data* c, int i) {
                       // The length is passed explicitly, and a failed assignment is reported
                       // without stopping the run.
                       EXPECT_EQ(binary_assign_const_ex(&env, mo.get(), &c->str, static_cast<uint32_t>(x[i]->size()),
                                                        x[i]->data()),
                                 0);
                   });
    }
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The basic rule is (value - low) / (high - low), with 1.0 when the bounds are equal or the
// quotient would be meaningless.
TEST_F(Percent, Numbers)
{
    // Doubles hold every int32_t exactly, so the casts back to int32_t below lose nothing.
    struct Row {
        double l, v, h, want;
    };
    // Results outside the range are not clamped: (5 - 10) / 10 is -0.5 and (30 - 10) / 10 is 2.0.
    // The last row's width, 4294967295, does not fit in int32_t, so the subtraction has to happen
    // in a wider type.
    const Row int_rows[] = {{10, 15, 20, 0.5}, {10, 15, 10, 1.0}, {10, 5, 20, -0.5}, {10, 30, 20, 2.0},
                            {INT32_MIN, 0, INT32_MAX, 2147483648.0 / 4294967295.0}};
    for (const Row& r : int_rows)
        EXPECT_DOUBLE_EQ(ints(static_cast<int32_t>(r.l), static_cast<int32_t>(r.v), static_cast<int32_t>(r.h)),
                         r.want)
            << r.l << " " << r.v << " " << r.h;
    // The width 2^64 - 1 overflows int64_t. The exact quotient lies a hair above 0.5, hence the
    // tolerance instead of an exact match.
    const int64_t big[] = {INT64_MIN, 0, INT64_MAX};
    EXPECT_NEAR(run(dta_cmp_percent_int64, NTYPE_BIGINT, [&](dop_data* c, int i) { c->l.v = big[i]; }), 0.5, 1e-12);

    // Plain division would give 1 / inf = 0 in the first row, and NaN in the rows holding a NaN;
    // both must come out as 1.0. From -DBL_MAX to DBL_MAX the width itself overflows to infinity,
    // which also gives 1.0.
    const Row double_rows[] = {{0, 1, kInf, 1.0}, {0, kNaN, 1, 1.0}, {kNaN, 0.5, 1, 1.0}, {2, 2, 2, 1.0},
                               {0, 0.25, 1, 0.25}, {-DBL_MAX, 0, DBL_MAX, 1.0}, {1, 0, 3, -0.5}};
    for (const Row& r : double_rows)
        EXPECT_DOUBLE_EQ(doubles(r.l, r.v, r.h), r.want) << r.l << " " << r.v << " " << r.h;
    // REAL: a difference beyond the finite floats gives 1.0.
    const float f_over[] = {-FLT_MAX, 0.0f, FLT_MAX};
    // The same values subtracted as doubles would give 0.5, so this pins the overflow check to the
    // float range.
    EXPECT_DOUBLE_EQ(run(dta_cmp_percent_float, NTYPE_REAL, [&](dop_data* c, int i) { c->f.v = f_over[i]; }), 1.0);
    const float f_mid[] = {1.0f, 1.75f, 2.0f};
    EXPECT_DOUBLE_EQ(run(dta_cmp_percent_float, NTYPE_REAL, [&](dop_data* c, int i) { c->f.v = f_mid[i]; }), 0.75);

    // Decimals: the quotient of the two decimal differences.
    struct DecRow {
        const char *l, *v, *h;
        double want;
    };
    // Worked rows: (-3 - -1) / (1 - -1) is -2 / 2 = -1.0, and equal bounds of 7 give 1.0 even for
    // 100. One third has no finite decimal form, so the comparison allows 1e-15.
    const DecRow dec_rows[] = {{"1.0", "1.5", "2.0", 0.5}, {"7", "100", "7", 1.0}, {"-1", "-3", "1", -1.0},
                               {"0", "1", "3", 1.0 / 3}};
    for (const DecRow& r : dec_rows) {
        const char* x[] = {r.l, r.v, r.h};
        EXPECT_NEAR(run(dta_cmp_percent_dec, NTYPE_DEC, [&](dop_data* c, int i) { c->dec.v = dtatest::dec(x[i]); }),
                    r.want, 1e-15)
            << r.v;
    }
}

TEST_F(Percent, DatesTimesAndIntervals)
{
    using dtatest::dt;
    // The function travels with the type because one estimator serves several types, with or
    // without a time zone.
    struct Row {
        dta_cmp_percent_fn fn;
        uint16_t type;
        zvtime l, v, h;
        double want;
    };
    const int16_t none = ZVTIME_TZ_NONE;
    // 2024 is a leap year, so 20 February to 1 March is 10 of 20 days. Zoned values are compared
    // in UTC, with the offset in minutes: 03:00 at 120 is 01:00, one hour of four, or 0.25.
    const Row rows[] = {
        // DATE counts days; the same day as both bounds gives 1.0 whatever the value.
        {dta_cmp_percent_date, NTYPE_DATE, dt(2024, 1, 1, 0, 0, 0, 0, none), dt(2030, 5, 5, 0, 0, 0, 0, none),
         dt(2024, 1, 1, 23, 0, 0, 0, none), 1.0},
        {dta_cmp_percent_date, NTYPE_DATE, dt(2024, 2, 20, 0, 0, 0, 0, none), dt(2024, 3, 1, 0, 0, 0, 0, none),
         dt(2024, 3, 11, 0, 0, 0, 0, none), 0.5},
        // TIME: seconds.
        {dta_cmp_percent_time, NTYPE_TIME, dt(1900, 1, 1, 0, 0, 0, 0, none), dt(1900, 1, 1, 6, 0, 0, 0, none),
         dt(1900, 1, 1, 12, 0, 0, 0, none), 0.5},
        // TIME WITH TIME ZONE: 09:00 at +08:00 is 01:00 UTC.
        {dta_cmp_percent_time, NTYPE_TIME_TZ, dt(1900, 1, 1, 0, 0, 0, 0, 0), dt(1900, 1, 1, 9, 0, 0, 0, 480),
         dt(1900, 1, 1, 2, 0, 0, 0, 0), 0.5},
        {dta_cmp_percent_time, NTYPE_TIME, dt(1900, 1, 1, 5, 0, 0, 0, none), dt(1900, 1, 1, 1, 0, 0, 0, none),
         dt(1900, 1, 1, 5, 0, 0, 0, none), 1.0},
        // TIMESTAMP kinds over days.
        {dta_cmp_percent_timestamp, NTYPE_TIMESTAMP, dt(2000, 1, 1, 0, 0, 0, 0, none),
         dt(2000, 1, 2, 0, 0, 0, 0, none), dt(2000, 1, 3, 0, 0, 0, 0, none), 0.5},
        {dta_cmp_percent_timestamp, NTYPE_DATETIME_TZ, dt(2000, 1, 1, 0, 0, 0, 0, 0), dt(2000, 1, 1, 3, 0, 0, 0, 120),
         dt(2000, 1, 1, 4, 0, 0, 0, 0), 0.25},
        {dta_cmp_percent_timestamp, NTYPE_TIMESTAMP, dt(2000, 1, 1, 0, 0, 0, 0, none),
         dt(1999, 12, 31, 0, 0, 0, 0, none), dt(2000, 1, 3, 0, 0, 0, 0, none), -0.5},
    };
    for (const Row& r : rows) {
        const zvtime x[] = {r.l, r.v, r.h};
        EXPECT_DOUBLE_EQ(run(r.fn, r.type, [&](dop_data* c, int i) { c->dt.v = x[i]; }), r.want)
            << "type " << r.type << " want " << r.want;
    }

    const uint32_t ym = INTERVAL_TYPE(INTERVAL_KIND_YEAR_TO_MONTH, 9, 0);
    // Counted in months: (18 - 12) / (24 - 12) = 0.5.
    const interval_ym yms[] = {{1, 0, ym}, {1, 6, ym}, {2, 0, ym}};
    EXPECT_DOUBLE_EQ(run(dta_cmp_percent_ivym, NTYPE_IVYM, [&](dop_data* c, int i) { c->ym.v = yms[i]; }), 0.5);
    // Equal bounds give 1.0, even with the value four years above them.
    const interval_ym empty_ym[] = {{1, 0, ym}, {5, 0, ym}, {1, 0, ym}};
    EXPECT_DOUBLE_EQ(run(dta_cmp_percent_ivym, NTYPE_IVYM, [&](dop_data* c, int i) { c->ym.v = empty_ym[i]; }), 1.0);
    const uint32_t ds = INTERVAL_TYPE(INTERVAL_KIND_DAY_TO_SECOND, 9, 6);
    // 30 of 120 seconds is 0.25; keeping the fraction would give 30.9 / 120 = 0.2575.
    const interval_dt dts[] = {{0, 0, 0, 0, 0, ds}, {0, 0, 0, 30, 900000, ds}, {0, 0, 2, 0, 0, ds}};
    EXPECT_DOUBLE_EQ(run(dta_cmp_percent_ivdt, NTYPE_IVDT, [&](dop_data* c, int i) { c->ds.v = dts[i]; }), 0.25)
        << "whole seconds: 30.9 s counts as 30";
}

TEST_F(Percent, StringsAndBinariesFromTheirLeadingBytes)
{
    // With one letter in front, these make 60-byte values whose tails are identical, so the first
    // byte alone decides the result.
    const string m59(59, 'm');
    struct Row {
        bool binary;
        string l, v, h;
        double want;
    };
    // The first differing bytes drive the result: for "ab", "ba", "cc" it is ('b' - 'a') / ('c' -
    // 'a') = 1 / 2. In the 30-byte row the difference sits in the last byte, past the 20 that are
    // read, so value equals high. Binaries keep the raw quotient: (5 - 1) / (3 - 1) = 2.0 and (1 -
    // 5) / (9 - 5) = -1.0.
    const Row rows[] = {
        {false, "b", "a", "c", 0.0},       // below the low bound at once
        {false, "a", "b", "c", 0.5},
        {false, "abc", "abd", "abc", 1.0}, // no difference from the high bound, lengths equal
        {false, "a", "c", "b", 1.0},       // capped at 1.0
        {false, "ab", "ba", "cc", 0.5},    // past the low bound, then a smaller byte stops the sum
        {false, "a", "ab", "abc", 1.0},    // further bytes of value and high: 'b' / 'b'
        {false, "a", "a", "ab", 0.0},      // no further byte of value
        {false, "a" + m59, "b" + m59, "c" + m59, 0.5}, // long values, read from their blocks
        {false, string(30, 'k'), string(29, 'k') + "l", string(30, 'k'), 1.0}, // the first 20 bytes only
        {true, "\x01", "\x05", "\x03", 2.0}, // binaries are not capped
        {true, "\x05", "\x01", "\x09", -1.0}, // nor stopped below the low bound
        {true, "ab", "ab", "ab", 1.0},
    };
    for (const Row& r : rows)
        EXPECT_DOUBLE_EQ(bytes(r.binary, r.l, r.v, r.h), r.want) << r.l << " / " << r.v << " / " << r.h;

    // Letters fold to lower case unless strings are case-sensitive (word 5).
    EXPECT_DOUBLE_EQ(bytes(false, "A", "b", "c"), 33.0 / 34.0);
    // Unfolded, 'A' is 65, giving (98 - 65) / (99 - 65) = 33 / 34; folded to 'a' it is 1 / 2. The
    // flag is global and stays 0 for the rest of this test, so case-sensitive checks belong above
    // this line.
    global_dta_var.case_sensitive = 0;
    EXPECT_DOUBLE_EQ(bytes(false, "A", "b", "c"), 0.5);
    EXPECT_DOUBLE_EQ(bytes(true, "A", "b", "c"), 33.0 / 34.0) << "binaries never fold";
}

TEST_F(Percent, TableAndLookup)
{
    struct Slot {
        uint16_t type;
        dta_cmp_percent_fn fn;
    };
    // The null entries cover codes without an estimator, both between used ones and far past the
    // table, so a caller of the lookup has to be ready for a null pointer.
    const Slot slots[] = {
        {0, dta_cmp_percent_str},        {1, dta_cmp_percent_str},        {2, dta_cmp_percent_str},
        {3, dta_cmp_percent_int},        {5, dta_cmp_percent_int},        {6, dta_cmp_percent_int},
        {7, dta_cmp_percent_int},        {8, dta_cmp_percent_int64},      {9, dta_cmp_percent_dec},
        {24, dta_cmp_percent_dec},       {25, dta_cmp_percent_dec},       {10, dta_cmp_percent_float},
        {11, dta_cmp_percent_double},    {14, dta_cmp_percent_date},      {15, dta_cmp_percent_time},
        {22, dta_cmp_percent_time},      {16, dta_cmp_percent_timestamp}, {23, dta_cmp_percent_timestamp},
        {26, dta_cmp_percent_timestamp}, {27, dta_cmp_percent_timestamp}, {17, dta_cmp_percent_bin},
        {18, dta_cmp_percent_bin},       {20, dta_cmp_percent_ivym},      {21, dta_cmp_percent_ivdt},
        {4, nullptr},                    {12, nullptr},                   {13, nullptr},
        {19, nullptr},                   {28, nullptr},                   {29, nullptr},
        {30, nullptr},                   {0xFFFF, nullptr},
    };
    for (const Slot& s : slots) {
        EXPECT_EQ(dta_cmp_percent_fun_search(s.type), s.fn) << s.type;
        // The lookup must cope with any code, but direct indexing has no bounds check: without
        // this guard 0xFFFF would read past the array.
        if (s.type < DTA_CMP_PERCENT_N_SLOTS)
            EXPECT_EQ(dta_cmp_percent_fun_cluster[s.type], s.fn) << s.type;
    }
}

} // namespace rvi_t_dta_cmp_percent_test
