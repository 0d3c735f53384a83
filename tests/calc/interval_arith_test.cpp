/*
 * Checks interval values made of years and months or of days down to microseconds: rounding,
 * casts, result types, sums, products, quotients and fractions of a month. Most tests walk a table
 * of literal operands, call one function and compare the return code, the fields and the type
 * word. Output variables start with marker values, which shows whether a failing call leaves them
 * alone, as casts do, or clears them, as sums and products do. The last tests draw random values
 * and compare totals instead of literals. They rely on the kSpans table, which gives the first and
 * last unit of each kind.
 */
#include "calc/interval_arith.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <limits>
#include <ostream>
#include <random>

#include "calc/date_arith.h"
#include "calc/dec_arith.h"
#include "calc/dec_text.h"
#include "calc/interval_testing.h"

namespace rvi_t_interval_arith_test { // own names: the test programs are unity builds

namespace {

// ---- zvtime_trunc_msec ----

TEST(IntervalRounding, TruncMsecRoundsHalfUp)
{
    // A row holds nanoseconds, the digits to keep and the expected nanoseconds. The unit is 10^(9
    // - prec): at 8 digits it is 10, so 123456789 plus half a unit is 123456794, cut to 123456790.
    // A precision of 9 or more returns the input, and -3 acts like 0.
    struct row {
        int64_t ns;
        int32_t prec;
        int64_t want;
    } rows[] = {
        {123456789, 3, 123000000},  {123499999, 3, 123000000},   {123500000, 3, 124000000},
        {999500000, 3, 1000000000}, {499999999, 0, 0},           {500000000, 0, 1000000000},
        {999999999, 0, 1000000000}, {123456789, 8, 123456790},   {123456789, 9, 123456789},
        {123456789, 12, 123456789}, {500000000, -3, 1000000000}, {0, 0, 0},
    };
    // A carry stays inside the result: 999500000 at 3 digits gives 1000000000, a whole second that
    // the caller has to move into its seconds.
    for (const row& r : rows)
        EXPECT_EQ(zvtime_trunc_msec(r.ns, r.prec), r.want) << r.ns << " to " << r.prec;
}

// ---- zv_interval_round ----

TEST(IntervalRounding, FractionToPrecisionWithItsCarry)
{
    // n is how many fraction digits the value had, seventh the digit after the microseconds, prec
    // the digits to keep, bound the largest leading field and kind the interval kind. With prec 6
    // the seventh digit decides: 123456 followed by 7 becomes 123457, followed by 4 it stays.
    // Below 6 the microseconds decide alone.
    struct row {
        dt5 in;
        int32_t n, seventh, prec, bound, kind;
        int32_t rc;
        dt5 want;
        const char* why;
    } rows[] = {
        {{0, 0, 0, 5, 123000}, 3, 0, 6, 99, 12, 0, {0, 0, 0, 5, 123000}, "fewer digits than the precision"},
        {{0, 0, 0, 5, 123456}, 6, 0, 3, 99, 12, 0, {0, 0, 0, 5, 123000}, "cut below half"},
        {{0, 0, 0, 5, 123500}, 6, 0, 3, 99, 12, 0, {0, 0, 0, 5, 124000}, "half rounds up"},
        {{0, 0, 0, 5, 123456},
         6,
         9,
         2,
         99,
         12,
         0,
         {0, 0, 0, 5, 120000},
         "the seventh digit plays no part below 6"},
        {{0, 0, 0, 5, 123456}, 6, 7, 6, 99, 12, 0, {0, 0, 0, 5, 123457}, "the seventh digit at precision 6"},
        {{0, 0, 0, 5, 123456}, 6, 4, 6, 99, 12, 0, {0, 0, 0, 5, 123456}, ""},
        {{0, 0, 0, 5, 120000}, 2, 9, 2, 99, 12, 0, {0, 0, 0, 5, 120000}, "n = p below 6 changes nothing"},
        {{0, 0, 0, 5, 700000}, 1, 0, 0, 99, 12, 0, {0, 0, 0, 6, 0}, "to whole seconds"},
        {{0, 0, 0, 98, 999999}, 6, 5, 6, 99, 12, 0, {0, 0, 0, 99, 0}, "SECOND may reach its bound"},
        {{0, 0, 0, 99, 999999},
         6,
         5,
         6,
         99,
         12,
         INTERVAL_EC_LEAD_OVERFLOW,
         {0, 0, 0, 99, 999999},
         "and not pass it; nothing changes"},
        {{0, 0, 1, 59, 999999}, 6, 9, 6, 99, 11, 0, {0, 0, 2, 0, 0}, "seconds into minutes"},
        {{0, 0, 99, 59, 999999},
         6,
         9,
         6,
         99,
         11,
         INTERVAL_EC_LEAD_OVERFLOW,
         {0, 0, 99, 59, 999999},
         "MINUTE TO SECOND bounds the minutes"},
        {{0, 150, 59, 59, 999999}, 6, 9, 6, 999, 9, 0, {0, 151, 0, 0, 0}, "HOUR TO SECOND: hours pass 23"},
        {{0, 999, 59, 59, 999999}, 6, 9, 6, 999, 9, INTERVAL_EC_LEAD_OVERFLOW, {0, 999, 59, 59, 999999}, ""},
        {{0, 23, 59, 59, 999999}, 6, 9, 6, 99, 6, 0, {1, 0, 0, 0, 0}, "through every unit into days"},
        {{99, 23, 59, 59, 999999},
         6,
         9,
         6,
         99,
         6,
         INTERVAL_EC_LEAD_OVERFLOW,
         {99, 23, 59, 59, 999999},
         "days beyond the bound"},
        {{INT32_MAX, 23, 59, 59, 999999},
         6,
         9,
         6,
         INT32_MAX,
         6,
         INTERVAL_EC_DAY,
         {INT32_MAX, 23, 59, 59, 999999},
         "days leaving 32 bits"},
        {{0, 0, 0, -5, -123500}, 6, 0, 3, 99, 12, 0, {0, 0, 0, -5, -124000}, "negative: on the magnitude"},
        {{-1, -23, -59, -59, -999999}, 6, 5, 6, 99, 6, 0, {-2, 0, 0, 0, 0}, "negative carry"},
        {{0, 0, 0, -99, -999999}, 6, 5, 6, 99, 12, INTERVAL_EC_LEAD_OVERFLOW, {0, 0, 0, -99, -999999}, ""},
    };
    // A carry climbs until it reaches the kind's leading unit. For kind 6, 23:59:59.999999 rounded
    // up becomes one day; for kind 9 the hours lead, so 150 hours go to 151 without turning into
    // days.
    for (const row& r : rows) {
        // The function changes the fields through pointers, so it works on a copy. Failing rows
        // expect the input back, which means no field may be stored before the bound has been
        // checked.
        dt5 v = r.in;
        EXPECT_EQ(zv_interval_round(&v.d, &v.h, &v.mi, &v.s, &v.us, r.n, r.seventh, r.prec, r.bound, r.kind),
                  r.rc)
            << r.in << ": " << r.why;
        EXPECT_EQ(v, r.want) << r.in << ": " << r.why;
    }
}

TEST(IntervalRounding, AddAtAUnitCarriesUpwards)
{
    // unit 3 is days, 4 hours, 5 minutes and 6 seconds. Adding 130 seconds to 10 gives 140, stored
    // as 2 minutes 20 for kind 11. The INT64_MAX rows check that scaling a huge amount ends in an
    // error and does not wrap round to a small value.
    struct row {
        dt5 in;
        int32_t unit;
        int64_t amount;
        int32_t bound, kind, rc;
        dt5 want;
        const char* why;
    } rows[] = {
        {{0, 0, 0, 59, 7}, 6, 1, 99, 6, 0, {0, 0, 1, 0, 7}, "one second; microseconds untouched"},
        {{0, 0, 0, 59, 0}, 6, 1, 99, 12, 0, {0, 0, 0, 60, 0}, "SECOND keeps its seconds"},
        {{0, 0, 0, 10, 0}, 6, 130, 99, 11, 0, {0, 0, 2, 20, 0}, "an amount of seconds"},
        {{1, 23, 0, 0, 0}, 4, 1, 99, 6, 0, {2, 0, 0, 0, 0}, "an hour"},
        {{0, 5, 0, 0, 0}, 3, 1, 99, 8, 0, {0, 29, 0, 0, 0}, "a day folded into hours for an hour-led kind"},
        {{0, 0, 5, 0, 0}, 5, 2, 99, 10, 0, {0, 0, 7, 0, 0}, "minutes"},
        {{0, 0, 0, 0, 0}, 6, INT64_MAX, 99, 6, INTERVAL_EC_DAY, {0, 0, 0, 0, 0}, "days beyond 32 bits"},
        {{0, 0, 0, 0, 0}, 3, INT64_MAX, 99, 12, INTERVAL_EC_LEAD_OVERFLOW, {0, 0, 0, 0, 0}, ""},
        {{1, 2, 3, 4, 5}, 7, 1, 99, 6, 0, {1, 2, 3, 4, 5}, "other units change nothing"},
    };
    for (const row& r : rows) {
        // As above, a copy is changed in place, and the overflow rows require it to come back as
        // it was.
        dt5 v = r.in;
        EXPECT_EQ(
            zv_interval_add_by_fmt_inl(&v.d, &v.h, &v.mi, &v.s, &v.us, r.unit, r.amount, r.bound, r.kind),
            r.rc)
            << r.why;
        EXPECT_EQ(v, r.want) << r.why;
    }
}

// ---- casts ----

TEST(IntervalCast, YearMonth)
{
    // The value is brought to one sign and fewer than 12 months before it is fitted to the target:
    // 2 years -3 months is 21 months, so 1 year 9. Into YEAR, six months or more round away from
    // zero if round is set. 200000000 years are 2400000000 months, too many for 32 bits.
    struct row {
        int32_t y, m;
        uint32_t src_type, target;
        int32_t round, rc, wy, wm;
        const char* why;
    } rows[] = {
        {1, 6, 406, T(0, 2, 0), 1, 0, 2, 0, "six months round a year up"},
        {1, 6, 406, T(0, 2, 0), 0, 0, 1, 0, "without rounding they are cut"},
        {1, 5, 406, T(0, 2, 0), 1, 0, 1, 0, "five do not"},
        {-1, -6, 406, T(0, 2, 0), 1, 0, -2, 0, "half a year away from zero"},
        {-1, -5, 406, T(0, 2, 0), 1, 0, -1, 0, ""},
        {0, 15, 656, 406, 0, 0, 1, 3, "months re-split"},
        {1, 13, 406, 406, 0, 0, 2, 1, "a value out of normal form"},
        {2, -3, 406, 406, 0, 0, 1, 9, "mixed signs come back to one"},
        {-2, 3, 406, 406, 0, 0, -1, -9, ""},
        {1, 2, 406, 656, 0, 0, 0, 14, "into MONTH"},
        {200000000, 0, 406, 656, 0, INTERVAL_EC_OVERFLOW, 0, 0, "months beyond 32 bits"},
        {100, 0, 406, T(1, 2, 6), 0, INTERVAL_EC_OVERFLOW, 0, 0, "validated against the target"},
        {99, 11, 406, T(1, 2, 6), 1, 0, 99, 11, ""},
        {99, 6, 406, T(0, 2, 6), 1, INTERVAL_EC_OVERFLOW, 0, 0, "rounding into a third digit"},
        {1, 0, 406, T(3, 9, 6), 0, INTERVAL_EC_OVERFLOW, 0, 0, "a day-second target"},
        {1, 0, 406, T(1, 11, 6), 0, INTERVAL_EC_OVERFLOW, 0, 0, "a lead nibble above 9"},
    };
    for (const row& r : rows) {
        const interval_ym src = {r.y, r.m, r.src_type};
        // The result's type word is an input here: the caller sets the wanted type before the
        // call. The 777 in the other fields shows whether a failing cast wrote to them.
        interval_ym out = {777, 777, r.target};
        EXPECT_EQ(cast_interval_ym(&out, &src, r.round), r.rc) << r.why;
        // On failure the expected fields of the row mean nothing, so the loop moves on after
        // checking that years was left alone.
        if (r.rc != 0) {
            EXPECT_EQ(out.years, 777) << "nothing written on failure: " << r.why;
            continue;
        }
        EXPECT_EQ(out.years, r.wy) << r.why;
        EXPECT_EQ(out.months, r.wm) << r.why;
        EXPECT_EQ(out.type, r.target) << r.why;
    }
}

TEST(IntervalCast, YearMonthStoresTheLow16BitsAndMayWorkInPlace)
{
    // Source and result are one object, so the cast has to read both fields before it stores
    // either of them. The six months still round the year up to 2.
    interval_ym v = {1, 6, 406};
    // The upper half holds bits that do not belong to the type and must be gone from the stored
    // word.
    v.type = 0xABCD0000u | T(0, 2, 0);
    EXPECT_EQ(cast_interval_ym(&v, &v, 1), 0);
    EXPECT_EQ(v.years, 2);
    EXPECT_EQ(v.months, 0);
    EXPECT_EQ(v.type, T(0, 2, 0));
}

TEST(IntervalCast, DaySecondAcrossEveryUnitBoundary)
{
    // Source types used in many rows: day to minute, hour to second and minute to second.
    const uint32_t dm = T(5, 9, 6), hs = T(9, 9, 6), ms = T(11, 9, 6);
    // Rounding looks at the units just below the last one kept: 1 day 22:29:59 cut to hours stays
    // at 22, while 23:30 carries into the next day. A kind led by a smaller unit collects the
    // larger ones: 1 day 2:03 is 1563 minutes. The leading field must then fit the target's
    // digits, so 5 days, or 120 hours, do not fit HOUR(2).
    struct row {
        dt5 in;
        uint32_t src_type, target;
        int32_t round, rc;
        dt5 want;
        const char* why;
    } rows[] = {
        {{1, 12, 0, 0, 0}, dm, T(3, 9, 0), 1, 0, {2, 0, 0, 0, 0}, "half a day rounds up"},
        {{1, 12, 0, 0, 0}, dm, T(3, 9, 0), 0, 0, {1, 0, 0, 0, 0}, "without rounding it is cut"},
        {{1, 11, 59, 0, 0}, dm, T(3, 9, 0), 1, 0, {1, 0, 0, 0, 0}, "11:59 does not"},
        {{-1, -12, 0, 0, 0}, dm, T(3, 9, 0), 1, 0, {-2, 0, 0, 0, 0}, "away from zero"},
        {{1, 23, 30, 0, 0}, dm, T(4, 9, 0), 1, 0, {2, 0, 0, 0, 0}, "DAY TO HOUR: hour 23 + 1 carries"},
        {{1, 22, 29, 59, 0}, 1686, T(4, 9, 0), 1, 0, {1, 22, 0, 0, 0}, "29:59 is below half an hour"},
        {{-1, -23, -30, 0, 0}, dm, T(4, 9, 0), 1, 0, {-2, 0, 0, 0, 0}, "and down"},
        {{0, 1, 30, 0, 0}, dm, T(7, 9, 0), 1, 0, {0, 2, 0, 0, 0}, "HOUR"},
        {{1, 23, 30, 0, 0}, dm, T(7, 9, 0), 1, 0, {0, 48, 0, 0, 0}, "HOUR passes 23 without a carry"},
        {{0, 23, 59, 30, 0}, 1686, dm, 1, 0, {1, 0, 0, 0, 0}, "DAY TO MINUTE: minute and hour carry"},
        {{0, 23, 59, 29, 999999}, 1686, dm, 1, 0, {0, 23, 59, 0, 0}, "the fraction plays no part"},
        {{0, -23, -59, -30, 0}, 1686, dm, 1, 0, {-1, 0, 0, 0, 0}, ""},
        {{0, 2, 59, 45, 0}, hs, T(8, 9, 0), 1, 0, {0, 3, 0, 0, 0}, "2:59:45 to HOUR TO MINUTE is 3:00"},
        {{0, 2, 59, 45, 0}, hs, T(8, 9, 0), 0, 0, {0, 2, 59, 0, 0}, ""},
        {{0, 0, 59, 30, 0}, ms, T(10, 9, 0), 1, 0, {0, 0, 60, 0, 0}, "MINUTE passes 59"},
        {{1, 0, 0, 0, 0}, 1686, T(12, 9, 6), 1, 0, {0, 0, 0, 86400, 0}, "SECOND takes every second"},
        {{1, 2, 3, 4, 5}, 1686, T(11, 9, 6), 0, 0, {0, 0, 1563, 4, 5}, "MINUTE TO SECOND"},
        {{0, 0, 0, 125, 7},
         T(12, 9, 6),
         T(6, 9, 6),
         0,
         0,
         {0, 0, 2, 5, 7},
         "seconds of a SECOND source spread"},
        {{0, 0, 0, 59, 999999},
         T(6, 2, 6),
         T(6, 2, 2),
         1,
         0,
         {0, 0, 1, 0, 0},
         "59.999999 into SECOND(2) rounds to 1:00.00"},
        {{0, 0, 0, 59, 999999},
         T(6, 2, 6),
         T(6, 2, 2),
         0,
         0,
         {0, 0, 0, 59, 999999},
         "without rounding it stays"},
        {{0, -23, -59, -59, -999999}, 1686, T(6, 9, 3), 1, 0, {-1, 0, 0, 0, 0}, "negative fraction carry"},
        {{0, 0, 0, 99, 999999},
         T(12, 2, 6),
         T(12, 2, 0),
         1,
         INTERVAL_EC_LEAD_OVERFLOW,
         {},
         "the carry's bound"},
        {{0, 0, 0, 1, 123456},
         T(12, 2, 2),
         T(12, 2, 6),
         1,
         0,
         {0, 0, 0, 1, 123456},
         "a source with fewer digits is not rounded"},
        {{5, 0, 0, 0, 0}, 1686, T(7, 2, 0), 0, INTERVAL_EC_OVERFLOW, {}, "120 hours in HOUR(2)"},
        {{999999999, 0, 0, 0, 0}, 1686, T(12, 9, 6), 0, INTERVAL_EC_OVERFLOW, {}, "seconds beyond 32 bits"},
        {{999999999, 0, 0, 0, 0}, 1686, T(10, 9, 6), 0, INTERVAL_EC_OVERFLOW, {}, "minutes beyond 32 bits"},
        {{999999999, 12, 0, 0, 0}, dm, T(3, 9, 0), 1, INTERVAL_EC_OVERFLOW, {}, "rounding past the bound"},
        {{1, 0, 0, 0, 0}, 1686, T(1, 9, 6), 0, INTERVAL_EC_OVERFLOW, {}, "a year-month target"},
        {{1, 0, 0, 0, 0}, 1686, T(13, 9, 6), 0, INTERVAL_EC_OVERFLOW, {}, "no kind"},
        {{1, 0, 0, 0, 0}, 1686, T(3, 10, 0), 0, INTERVAL_EC_OVERFLOW, {}, "a lead nibble above 9"},
    };
    for (const row& r : rows) {
        const interval_dt src = {r.in.d, r.in.h, r.in.mi, r.in.s, r.in.us, r.src_type};
        // As in the year-month test, the target type goes in through the result, and 777 marks
        // fields that a failing cast must not touch.
        interval_dt out = {777, 777, 777, 777, 777, r.target};
        EXPECT_EQ(cast_interval_dt(&out, &src, r.round), r.rc) << r.in << ": " << r.why;
        // The empty braces in failing rows are fillers, not an expected zero value; nothing is
        // compared with them.
        if (r.rc != 0) {
            EXPECT_EQ(out.days, 777) << "nothing written on failure: " << r.why;
            continue;
        }
        EXPECT_EQ(fields(out), r.want) << r.in << ": " << r.why;
        EXPECT_EQ(out.type, r.target) << r.why;
    }
}

TEST(IntervalCast, KindByteZeroMeansTheSourcesOwnType)
{
    const interval_dt src = {1, 2, 3, 4, 567890, T(6, 2, 6)};
    interval_dt out{};
    out.type = 0x0031; // kind byte 0: the other nibbles do not count either
    EXPECT_EQ(cast_interval_dt(&out, &src, 1), 0);
    EXPECT_EQ(fields(out), (dt5{1, 2, 3, 4, 567890}));
    EXPECT_EQ(out.type, T(6, 2, 6));

    // Casting in place with day to hour as the type: the old minutes, seconds and microseconds
    // have to be cleared, and 3 minutes are too few to round the hour up.
    interval_dt self = src;
    self.type = T(6, 2, 6);
    interval_dt same = self;
    same.type = T(4, 2, 0);
    EXPECT_EQ(cast_interval_dt(&same, &same, 1), 0) << "in place";
    EXPECT_EQ(fields(same), (dt5{1, 2, 0, 0, 0}));
}

// ---- result types ----

// Fields spanned by each kind: YEAR 0, MONTH 1, DAY 2, HOUR 3, MINUTE 4,
// SECOND 5.
struct span {
    // Both ends are included, so a kind with a single unit has first equal to last.
    int32_t first, last;
};
// Indexed by kind, 0 to 12. Kinds 0 to 2 form the year-month family and 3 to 12 the day-second
// family. The random tests use the table too, so a wrong entry would bend their idea of a normal
// value.
constexpr span kSpans[13] = {{0, 0}, {0, 1}, {1, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5},
                             {3, 3}, {3, 4}, {3, 5}, {4, 4}, {4, 5}, {5, 5}};

// Checks all 169 cells of the flat 13 by 13 table against a rule: the result starts at the larger
// leading unit and ends at the smaller last unit of the two operands. HOUR, units 3 to 3, with
// SECOND, 5 to 5, must give 3 to 5, which is kind 9.
TEST(IntervalOpType, ResultKindSpansBothOperands)
{
    for (int32_t i = 0; i < 13; ++i)
        for (int32_t j = 0; j < 13; ++j) {
            const int32_t got = zvtime_interval_op_map[i * 13 + j];
            // Tested first because 0 has two meanings in the table: no common kind for mixed
            // families, but also the true kind YEAR for 0 with 0.
            if ((i <= 2) != (j <= 2)) {
                EXPECT_EQ(got, 0) << i << " with " << j << ": the families do not mix";
                continue;
            }
            // The value is used as an index into kSpans next, so the test stops here if it is out
            // of range.
            ASSERT_TRUE(got >= 0 && got <= 12) << i << " with " << j;
            const span want = {std::min(kSpans[i].first, kSpans[j].first),
                               std::max(kSpans[i].last, kSpans[j].last)};
            EXPECT_EQ(kSpans[got].first, want.first) << i << " with " << j;
            EXPECT_EQ(kSpans[got].last, want.last) << i << " with " << j;
        }
    // A few cells written out as literals, so that the rule above is not the sole witness and a
    // slip in kSpans can show.
    struct cell {
        int32_t a, b, want;
    } telling[] = {{0, 2, 1}, {2, 2, 2}, {3, 7, 4}, {10, 3, 5}, {7, 12, 9}, {12, 4, 6}, {11, 8, 9}};
    for (const cell& c : telling)
        EXPECT_EQ(zvtime_interval_op_map[c.a * 13 + c.b], c.want) << c.a << " with " << c.b;
}

// The leading precision comes from the operand whose leading unit is also the result's; if both
// qualify, the larger one wins. The fraction precision is the larger of the two.
TEST(IntervalOpType, PrecisionsOfTheResult)
{
    // Kind 6 with lead 2 and kind 9 with lead 5 give kind 6 with lead 2, since only the first
    // starts at days. The expanded column raises the lead to 9, but one already above 9, such as
    // 11, is kept.
    struct row {
        uint32_t a, b, op, expanded;
        const char* why;
    } rows[] = {
        {T(0, 2, 0), T(0, 4, 0), T(0, 4, 0), T(0, 9, 0), "same leading kind: the larger lead"},
        {T(6, 2, 3), T(9, 5, 6), T(6, 2, 6), T(6, 9, 6), "the result leads like the first: its lead"},
        {T(7, 5, 0), T(3, 3, 0), T(4, 3, 0), T(4, 9, 0), "the result leads like the second"},
        {T(4, 2, 0), T(3, 7, 0), T(4, 7, 0), T(4, 9, 0), ""},
        {T(12, 4, 2), T(12, 6, 5), T(12, 6, 5), T(12, 9, 5), "the larger fraction"},
        {T(1, 2, 6), T(2, 3, 0), T(1, 2, 6), T(1, 9, 6), ""},
        {T(3, 11, 0), T(3, 2, 0), T(3, 11, 0), T(3, 11, 0), "a lead above 9 is kept"},
        {T(14, 2, 0), T(3, 2, 0), T(0, 2, 0), T(0, 9, 0), "no kind: kind 0"},
    };
    for (const row& r : rows) {
        // A marker value, so the check below fails if the function returns the type without
        // storing it.
        uint32_t w = 0xDEAD;
        EXPECT_EQ(get_interval_op_prec(r.a, r.b, &w), r.op) << r.why;
        EXPECT_EQ(w, r.op) << r.why;
        // The third argument may be null. Expansion is a separate step, and the sums below report
        // types with the expanded lead.
        EXPECT_EQ(interval_expand_prec(get_interval_op_prec(r.a, r.b, nullptr)), r.expanded) << r.why;
    }
    EXPECT_EQ(interval_expand_prec(0x70000u | T(3, 2, 1)), T(3, 9, 1)) << "upper half cleared";
}

// ---- sums and differences ----

struct ym_row {
    // Left operand, right operand, operation, then what is expected. Each operand carries its own
    // type, since the result's type depends on both.
    int32_t ay, am;
    uint32_t at;
    int32_t by, bm;
    uint32_t bt;
    bool sub;
    int32_t rc, wy, wm;
    uint32_t wt;
    const char* why;
};

// The sum is brought to one sign and its months carried into years unless the kind is MONTH alone,
// which keeps a plain count such as 15.
TEST(IntervalArith, YearMonthSums)
{
    // 1 year 6 and 7 months are 25 months, so 2 years 1. One YEAR less 13 months gives -1 month in
    // a kind that holds both units. The result has room for nine digits whatever the operands
    // declare, so 99 + 1 works for YEAR(2), but 999999999 years 11 months plus one month needs a
    // tenth digit and fails.
    const ym_row rows[] = {
        {99, 0, T(0, 2, 0), 1, 0, T(0, 2, 0), false, 0, 100, 0, T(0, 9, 0), "YEAR(2) 99 + 1: 100 of YEAR(9)"},
        {1, 6, T(1, 2, 6), 0, 7, T(1, 3, 0), false, 0, 2, 1, T(1, 9, 6), "months carried"},
        {-1, -6, T(1, 2, 0), 0, -7, T(1, 2, 0), false, 0, -2, -1, T(1, 9, 0), "and negative"},
        {0, 7, T(2, 2, 0), 0, 8, T(2, 2, 0), false, 0, 0, 15, T(2, 9, 0), "MONTH keeps its months"},
        {1, 0, T(0, 2, 0), 0, 13, T(2, 2, 0), true, 0, 0, -1, T(1, 9, 0), "YEAR - MONTH is YEAR TO MONTH"},
        {1, 0, T(1, 2, 0), 0, 1, T(1, 2, 0), true, 0, 0, 11, T(1, 9, 0), ""},
        {-2, 0, T(1, 2, 0), -1, -6, T(1, 2, 0), true, 0, 0, -6, T(1, 9, 0), ""},
        {999999999, 11, T(1, 9, 0), 0, 1, T(1, 9, 0), false, INTERVAL_EC_OVERFLOW, 0, 0, 0,
         "the carry lifts the years past nine digits"},
        {0, 999999999, T(2, 9, 0), 0, 1, T(2, 9, 0), false, INTERVAL_EC_OVERFLOW, 0, 0, 0, ""},
        {INT32_MAX, 0, T(0, 9, 0), INT32_MAX, 0, T(0, 9, 0), false, INTERVAL_EC_OVERFLOW, 0, 0, 0,
         "a sum beyond 32 bits"},
        {INT32_MIN, 0, T(0, 9, 0), INT32_MAX, 0, T(0, 9, 0), true, INTERVAL_EC_OVERFLOW, 0, 0, 0, ""},
        {1, 0, T(0, 2, 0), 1, 0, T(3, 2, 0), false, INTERVAL_EC_INVALID, 0, 0, 0, "a day-second operand"},
        {1, 0, T(13, 2, 0), 1, 0, T(0, 2, 0), false, INTERVAL_EC_INVALID, 0, 0, 0, "no kind"},
    };
    for (const ym_row& r : rows) {
        const interval_ym a = {r.ay, r.am, r.at}, b = {r.by, r.bm, r.bt};
        // Unlike a cast, a failing sum clears its result, type word included, so the marker 5 has
        // to be gone in every row.
        interval_ym out = {5, 5, 5};
        EXPECT_EQ(r.sub ? interval_ym_sub(&a, &b, &out) : interval_ym_add(&a, &b, &out), r.rc) << r.why;
        EXPECT_EQ(out.years, r.wy) << r.why;
        EXPECT_EQ(out.months, r.wm) << r.why;
        EXPECT_EQ(out.type, r.wt) << r.why << ": cleared on failure";
    }
}

// The same layout as ym_row, with the five day-second fields of an operand kept together in one
// value.
struct dt_row {
    dt5 a;
    uint32_t at;
    dt5 b;
    uint32_t bt;
    bool sub;
    int32_t rc;
    dt5 want;
    uint32_t wt;
    const char* why;
};

// Operands of different kinds are added as amounts of time, and the result is then spread over the
// units of the combined kind.
TEST(IntervalArith, DaySecondSums)
{
    // -1 day plus 2 hours is -22 hours: the sign is settled for the whole value, so no row mixes
    // -1 day with +2 hours. For 999999999:59:59 plus one second the carry is what breaks the
    // limit, so the digits have to be checked after carrying and not on the operands.
    const dt_row rows[] = {
        {{1, 23, 0, 0, 0},
         T(6, 2, 6),
         {0, 2, 0, 0, 0},
         T(7, 2, 0),
         false,
         0,
         {2, 1, 0, 0, 0},
         T(6, 9, 6),
         "1 day 23:00 + 2 hours"},
        {{1, 0, 0, 0, 0},
         T(6, 2, 6),
         {0, 0, 0, 1, 0},
         T(12, 2, 0),
         true,
         0,
         {0, 23, 59, 59, 0},
         T(6, 9, 6),
         "borrowing across the fields"},
        {{-1, 0, 0, 0, 0},
         T(3, 2, 0),
         {0, 2, 0, 0, 0},
         T(7, 2, 0),
         false,
         0,
         {0, -22, 0, 0, 0},
         T(4, 9, 0),
         "one sign"},
        {{0, 0, 0, 0, 600000},
         T(12, 2, 6),
         {0, 0, 0, 0, 600000},
         T(12, 2, 6),
         false,
         0,
         {0, 0, 0, 1, 200000},
         T(12, 9, 6),
         "SECOND carries its microseconds"},
        {{0, 0, 30, 0, 0},
         T(10, 2, 0),
         {0, 0, 40, 0, 0},
         T(10, 2, 0),
         false,
         0,
         {0, 0, 70, 0, 0},
         T(10, 9, 0),
         "MINUTE passes 59"},
        {{0, 1, 30, 0, 0},
         T(8, 2, 0),
         {0, 0, 45, 30, 500000},
         T(11, 2, 6),
         false,
         0,
         {0, 2, 15, 30, 500000},
         T(9, 9, 6),
         "HOUR TO MINUTE + MINUTE TO SECOND"},
        {{0, 0, 0, -1, -500000},
         T(12, 2, 6),
         {0, 0, 0, -1, -700000},
         T(12, 2, 6),
         true,
         0,
         {0, 0, 0, 0, 200000},
         T(12, 9, 6),
         "a difference of negatives"},
        {{0, 999999999, 59, 59, 0},
         T(9, 9, 0),
         {0, 0, 0, 1, 0},
         T(12, 2, 0),
         false,
         INTERVAL_EC_OVERFLOW,
         {},
         0,
         "the carry lifts the hours past nine digits"},
        {{999999999, 0, 0, 0, 0},
         T(3, 9, 0),
         {1, 0, 0, 0, 0},
         T(3, 9, 0),
         false,
         INTERVAL_EC_OVERFLOW,
         {},
         0,
         ""},
        {{INT32_MAX, 0, 0, 0, 0},
         T(3, 9, 0),
         {INT32_MAX, 0, 0, 0, 0},
         T(3, 9, 0),
         false,
         INTERVAL_EC_OVERFLOW,
         {},
         0,
         "beyond 32 bits"},
        {{1, 0, 0, 0, 0},
         T(3, 9, 0),
         {1, 0, 0, 0, 0},
         T(1, 9, 0),
         false,
         INTERVAL_EC_INVALID,
         {},
         0,
         "a year-month operand"},
    };
    for (const dt_row& r : rows) {
        const interval_dt a = {r.a.d, r.a.h, r.a.mi, r.a.s, r.a.us, r.at};
        const interval_dt b = {r.b.d, r.b.h, r.b.mi, r.b.s, r.b.us, r.bt};
        interval_dt out = {5, 5, 5, 5, 5, 5};
        // Both functions take the result last, after the two operands; the products further down
        // take it before the factor.
        EXPECT_EQ(r.sub ? interval_dt_sub(&a, &b, &out) : interval_dt_add(&a, &b, &out), r.rc) << r.why;
        EXPECT_EQ(fields(out), r.want) << r.why;
        EXPECT_EQ(out.type, r.wt) << r.why << ": cleared on failure";
    }
}

// ---- products ----

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Infinity reaches the products from a caller's factor, and zero times infinity is not a number in
// IEEE arithmetic, so a zero interval does not make such a factor acceptable.
constexpr double kInf = std::numeric_limits<double>::infinity();
// A power of two, so the double is exact: the smallest positive value that no longer fits a signed
// 64-bit integer.
constexpr double kTwo63 = 9223372036854775808.0;

// Multiplies the total in months and cuts the fraction toward zero before splitting it into years
// and months again.
TEST(IntervalArith, YearMonthProducts)
{
    // 1 year 1 month is 13 months; times 1.5 is 19.5, cut to 19, so 1 year 7. Two codes tell the
    // failures apart: 999999999 years doubled fits 32 bits but has ten digits, which is
    // INTERVAL_EC_OVERFLOW, while tripled it passes 32 bits and gives INTERVAL_EC_DATA_OVERFLOW.
    struct row {
        int32_t y, m;
        uint32_t t;
        double x;
        bool div;
        int32_t rc, wy, wm;
        uint32_t wt;
        const char* why;
    } rows[] = {
        {1, 1, T(1, 2, 6), 1.5, false, 0, 1, 7, T(1, 9, 6), "19.5 months truncated"},
        {1, 1, T(1, 2, 0), -1, false, 0, -1, -1, T(1, 9, 0), ""},
        {5, 0, T(0, 2, 0), 0.5, false, 0, 2, 0, T(0, 9, 0), "YEAR drops the months"},
        {0, 7, T(2, 2, 0), 2, false, 0, 0, 14, T(2, 9, 0), ""},
        {1, 0, T(1, 2, 0), 4, true, 0, 0, 3, T(1, 9, 0), "division"},
        {0, -7, T(2, 2, 0), 2, true, 0, 0, -3, T(2, 9, 0), "truncated toward zero"},
        {999999999, 0, T(0, 9, 0), 2, false, INTERVAL_EC_OVERFLOW, 0, 0, 0, "nine digits of years exceeded"},
        {999999999, 0, T(0, 9, 0), 3, false, INTERVAL_EC_DATA_OVERFLOW, 0, 0, 0, "years beyond 32 bits"},
        {0, 1, T(2, 9, 0), kTwo63, false, INTERVAL_EC_OVERFLOW, 0, 0, 0, "2^63 months do not convert"},
        {0, 1, T(2, 9, 0), kTwo63 / 2, false, INTERVAL_EC_DATA_OVERFLOW, 0, 0, 0, "2^62 months do"},
        {0, 1, T(2, 9, 0), kNaN, false, INTERVAL_EC_OVERFLOW, 0, 0, 0, "not a number"},
        {0, 1, T(2, 9, 0), kInf, false, INTERVAL_EC_OVERFLOW, 0, 0, 0, ""},
        {0, 1, T(2, 9, 0), 0, true, INTERVAL_EC_OVERFLOW, 0, 0, 0, "divided by zero"},
        {0, 0, T(2, 9, 0), 0, true, INTERVAL_EC_OVERFLOW, 0, 0, 0, "zero divided by zero"},
        {0, 0, T(2, 9, 0), kInf, false, INTERVAL_EC_OVERFLOW, 0, 0, 0, ""},
        {1, 0, T(3, 9, 0), 2, false, INTERVAL_EC_INVALID, 0, 0, 0, "a day-second value"},
    };
    for (const row& r : rows) {
        const interval_ym a = {r.y, r.m, r.t};
        interval_ym out = {5, 5, 5};
        // The factor comes last, after the result, in both functions.
        EXPECT_EQ(r.div ? interval_ym_div(&a, &out, r.x) : interval_ym_mul(&a, &out, r.x), r.rc) << r.why;
        EXPECT_EQ(out.years, r.wy) << r.why;
        EXPECT_EQ(out.months, r.wm) << r.why;
        EXPECT_EQ(out.type, r.wt) << r.why;
    }
}

// Works on the total in microseconds and cuts below one microsecond, then spreads the product over
// the units of the operand's kind.
TEST(IntervalArith, DaySecondProducts)
{
    // One second times 1.0000001 is 1000000.1 microseconds, cut to exactly one second. The factors
    // 1 and -1 are special: the fields are copied or negated and the type keeps its lead of 2,
    // where other factors raise it to 9. Negating still needs a range check, because -INT32_MIN
    // does not fit 32 bits.
    struct row {
        dt5 a;
        uint32_t t;
        double x;
        bool div;
        int32_t rc;
        dt5 want;
        uint32_t wt;
        const char* why;
    } rows[] = {
        {{1, 0, 0, 0, 0}, T(6, 2, 6), 0.5, false, 0, {0, 12, 0, 0, 0}, T(6, 9, 6), "half a day"},
        {{0, 0, 0, 1, 0}, T(12, 2, 6), 1.0000001, false, 0, {0, 0, 0, 1, 0}, T(12, 9, 6), "0.1 us truncated"},
        {{1, 2, 3, 4, 5},
         T(6, 2, 6),
         1,
         false,
         0,
         {1, 2, 3, 4, 5},
         T(6, 2, 6),
         "x 1 copies the type word too"},
        {{1, 2, 3, 4, 5}, T(6, 2, 6), -1, false, 0, {-1, -2, -3, -4, -5}, T(6, 2, 6), "x -1 keeps the lead"},
        {{0, 12, 30, 30, 500000}, T(6, 2, 6), 2, false, 0, {1, 1, 1, 1, 0}, T(6, 9, 6), "carried upwards"},
        {{-1, 0, 0, 0, 0}, T(6, 2, 6), 0.25, false, 0, {0, -6, 0, 0, 0}, T(6, 9, 6), ""},
        {{1, 0, 0, 0, 0}, T(3, 2, 0), 0.5, false, 0, {0, 0, 0, 0, 0}, T(3, 9, 0), "DAY cuts the hours"},
        {{0, 10, 0, 0, 0}, T(7, 2, 0), 20, false, 0, {0, 200, 0, 0, 0}, T(7, 9, 0), "past HOUR(2)"},
        {{0, 0, 0, 3, 0}, T(12, 2, 6), 2, true, 0, {0, 0, 0, 1, 500000}, T(12, 9, 6), "division"},
        {{1, 0, 0, 0, 0}, T(3, 9, 0), 1e10, false, INTERVAL_EC_OVERFLOW, {}, 0, "days beyond 32 bits"},
        {{0, 0, 0, 0, 1}, T(12, 9, 6), kTwo63, false, INTERVAL_EC_OVERFLOW, {}, 0, "a product of 2^63"},
        {{0, 0, 0, 0, -1}, T(12, 9, 6), kTwo63, false, INTERVAL_EC_OVERFLOW, {}, 0, "and of -2^63"},
        {{0, 0, 0, 1, 0}, T(12, 9, 6), kNaN, false, INTERVAL_EC_OVERFLOW, {}, 0, "not a number"},
        {{0, 0, 0, 1, 0}, T(12, 9, 6), 0, true, INTERVAL_EC_OVERFLOW, {}, 0, "divided by zero"},
        {{0, 0, 0, 0, 0}, T(12, 9, 6), 0, true, INTERVAL_EC_OVERFLOW, {}, 0, "zero divided by zero"},
        {{INT32_MIN, 0, 0, 0, 0},
         T(3, 9, 0),
         -1,
         false,
         INTERVAL_EC_OVERFLOW,
         {},
         0,
         "negation beyond 32 bits"},
        {{1, 0, 0, 0, 0}, T(1, 9, 0), 2, false, INTERVAL_EC_INVALID, {}, 0, "a year-month value"},
    };
    for (const row& r : rows) {
        const interval_dt a = {r.a.d, r.a.h, r.a.mi, r.a.s, r.a.us, r.t};
        interval_dt out = {5, 5, 5, 5, 5, 5};
        EXPECT_EQ(r.div ? interval_dt_div(&a, &out, r.x) : interval_dt_mul(&a, &out, r.x), r.rc) << r.why;
        EXPECT_EQ(fields(out), r.want) << r.why;
        EXPECT_EQ(out.type, r.wt) << r.why;
    }
}

// ---- quotients ----

TEST(IntervalArith, Quotients)
{
    // Both operands are reduced to whole seconds before dividing. So half a second counts as zero
    // and is refused as a divisor, and 1.999999 seconds by one second gives 1.
    struct dt_q {
        dt5 a, b;
        int32_t rc, want;
        const char* why;
    } dts[] = {
        {{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, 0, 24, "a day by an hour"},
        {{1, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, INTERVAL_EC_DIVIDE_ZERO, 0, "by zero"},
        {{1, 0, 0, 0, 0},
         {0, 0, 0, 0, 500000},
         INTERVAL_EC_DIVIDE_ZERO,
         0,
         "whole seconds: half a second is 0"},
        {{0, -1, 0, 0, 0}, {0, 0, 7, 0, 0}, 0, -8, "truncated toward zero"},
        {{24855, 3, 14, 8, 0}, {0, 0, 0, -1, 0}, 0, INT32_MIN, "2^31 seconds by -1 second"},
        {{24855, 3, 14, 8, 0}, {0, 0, 0, 1, 0}, INTERVAL_EC_DATA_OVERFLOW, 0, "and by 1: beyond 32 bits"},
        {{999999999, 0, 0, 0, 0}, {0, 0, 0, 1, 0}, INTERVAL_EC_DATA_OVERFLOW, 0, "not its low 32 bits"},
        {{0, 0, 0, 0, 1999999}, {0, 0, 0, 1, 0}, 0, 1, "the microseconds truncated"},
    };
    for (const dt_q& r : dts) {
        // The type is day to second for all rows, so the kind plays no part in the expected
        // quotients.
        const interval_dt a = {r.a.d, r.a.h, r.a.mi, r.a.s, r.a.us, T(6, 9, 6)};
        const interval_dt b = {r.b.d, r.b.h, r.b.mi, r.b.s, r.b.us, T(6, 9, 6)};
        // The marker must survive a failing division: the quotient is written only on success,
        // unlike the results of sums and products, which are cleared.
        int32_t q = -99;
        EXPECT_EQ(interval_dt_division(&a, &b, &q), r.rc) << r.why;
        EXPECT_EQ(q, r.rc == 0 ? r.want : -99) << r.why;
    }
    // The same rules on totals in months. 178956970 years 8 months are 2147483648 months, 2^31,
    // which fits 32 bits only when divided by -1.
    struct ym_q {
        int32_t ay, am, by, bm, rc, want;
        const char* why;
    } yms[] = {
        {1, 0, 0, 1, 0, 12, ""},
        {-2, -1, 1, 0, 0, -2, "truncated toward zero"},
        {1, 0, 0, 0, INTERVAL_EC_DIVIDE_ZERO, 0, ""},
        {999999999, 0, 0, 1, INTERVAL_EC_DATA_OVERFLOW, 0, "beyond 32 bits"},
        {178956970, 8, 0, -1, 0, INT32_MIN, "2^31 months by -1"},
    };
    for (const ym_q& r : yms) {
        const interval_ym a = {r.ay, r.am, T(1, 9, 0)}, b = {r.by, r.bm, T(1, 9, 0)};
        int32_t q = -99;
        EXPECT_EQ(interval_ym_division(&a, &b, &q), r.rc) << r.why;
        EXPECT_EQ(q, r.rc == 0 ? r.want : -99) << r.why;
    }
    const interval_ym ym = {1, 0, T(1, 9, 0)};
    const interval_dt dt = {1, 0, 0, 0, 0, T(6, 9, 6)};
    // A year-month structure whose type word names a day-second kind: the word decides the family,
    // not the C++ type, so the division has to look at both operands' words.
    const interval_ym dt_as_ym = {1, 0, T(6, 9, 6)};
    int32_t q = -99;
    EXPECT_EQ(interval_ym_division(&ym, &dt_as_ym, &q), INTERVAL_EC_INVALID);
    const interval_dt ym_as_dt = {1, 0, 0, 0, 0, T(1, 9, 0)};
    EXPECT_EQ(interval_dt_division(&dt, &ym_as_dt, &q), INTERVAL_EC_INVALID);
}

// ---- fractions of a month ----

xdec dec(const char* text)
{
    // Turns the decimal texts of the table below into records.
    xdec v;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used
    // in a function that returns one. The length excludes the terminating zero.
    EXPECT_EQ(xdec_from_char(&v, text, static_cast<uint32_t>(strlen(text))), 0) << text;
    return v;
}

// The interval holds whole months and a separate decimal holds the part of a month below one. The
// tests check that the two stay in step when the fraction carries or borrows.
TEST(IntervalArith, YearMonthWithAFractionOfAMonth)
{
    enum op { kAdd, kSub, kMul, kDiv };
    // 6.5 less 2.75 months is 3.75: the fraction 0.5 - 0.75 borrows a month, leaving 3 and 0.75.
    // 11.5 plus 0.5 carries twice, into the months and then into the years. Add and subtract rows
    // ignore x; multiply and divide rows ignore the second operand.
    struct row {
        int32_t ay, am;
        const char* af;
        int32_t by, bm;
        const char* bf;
        op o;
        double x;
        int32_t rc, wy, wm;
        const char* wf;
        const char* why;
    } rows[] = {
        {0, 6, "0.5", 0, 2, "0.75", kSub, 0, 0, 0, 3, "0.75", "a month borrowed"},
        {0, 6, "0.75", 0, 2, "0.5", kSub, 0, 0, 0, 4, "0.25", ""},
        {0, 6, "0.5", 0, 2, "0.75", kAdd, 0, 0, 0, 9, "0.25", "a month carried"},
        {0, 11, "0.5", 0, 0, "0.5", kAdd, 0, 0, 1, 0, "0", "into the years"},
        {0, 6, "0.25", 0, 2, "0.5", kAdd, 0, 0, 0, 8, "0.75", ""},
        {0, 1, "0.5", 0, 0, "0", kMul, 3, 0, 0, 4, "0.5", "4.5 months"},
        {1, 0, "0", 0, 0, "0", kMul, 0.5, 0, 0, 6, "0", "whole"},
        {0, 3, "0", 0, 0, "0", kDiv, 2, 0, 0, 1, "0.5", ""},
        {0, 1, "0", 0, 0, "0", kMul, kNaN, INTERVAL_EC_OVERFLOW, 0, 0, "0", "not a number"},
        {0, 0, "0", 0, 0, "0", kDiv, 0, INTERVAL_EC_OVERFLOW, 0, 0, "0", "zero divided by zero"},
        {999999999, 11, "0.5", 0, 0, "0.5", kAdd, 0, INTERVAL_EC_OVERFLOW, 0, 0, "0",
         "the carried month overflows"},
    };
    for (const row& r : rows) {
        const interval_ym a = {r.ay, r.am, T(1, 2, 0)}, b = {r.by, r.bm, T(1, 2, 0)};
        const xdec af = dec(r.af), bf = dec(r.bf);
        // Copies taken before the call. The fractions are passed by pointer, so the comparison
        // afterwards shows that borrowing or carrying did not alter the caller's operands.
        const xdec af_before = af, bf_before = bf;
        interval_ym out = {5, 5, 5};
        // Starts at 9, which no fraction of a month can be, so a result that was never stored does
        // not pass by chance.
        xdec of = dec("9");
        int32_t rc;
        switch (r.o) {
        case kAdd:
            rc = interval_ym_add_with_pointpart(&a, &af, &b, &bf, &out, &of);
            break;
        case kSub:
            rc = interval_ym_sub_with_pointpart(&a, &af, &b, &bf, &out, &of);
            break;
        case kMul:
            rc = interval_ym_mul_with_pointpart(&a, &af, &out, &of, r.x);
            break;
        default:
            rc = interval_ym_div_with_pointpart(&a, &af, &out, &of, r.x);
            break;
        }
        EXPECT_EQ(rc, r.rc) << r.why;
        EXPECT_EQ(xdec_cmp(&af, &af_before), 0);
        EXPECT_EQ(xdec_cmp(&bf, &bf_before), 0);
        // A failing call clears the interval. The fraction is not compared then, so the table
        // promises nothing about it.
        if (r.rc != 0) {
            EXPECT_EQ(out.years, 0) << "cleared: " << r.why;
            continue;
        }
        EXPECT_EQ(out.years, r.wy) << r.why;
        EXPECT_EQ(out.months, r.wm) << r.why;
        EXPECT_EQ(out.type, T(1, 9, 0)) << r.why;
        const xdec want = dec(r.wf);
        EXPECT_EQ(xdec_cmp(&of, &want), 0) << r.why;
    }
}

// ---- properties on random values ----

constexpr int32_t kMaxField[5] = {0, 23, 59, 59, 999999};

// One sign; the fields after the leading one in their clock ranges; the
// fields the kind does not hold zero; the leading field within nine digits.
::testing::AssertionResult normal_form(const interval_dt& v)
{
    // Works for kinds 3 to 12. A year-month kind would make lead negative and index in front of
    // the array.
    const int32_t kind = INTERVAL_TYPE_KIND(v.type);
    const int32_t f[5] = {v.days, v.hours, v.minutes, v.seconds, v.microseconds};
    const int32_t lead = kSpans[kind].first - 2; // days 0 .. seconds 3
    // A kind that ends in seconds also holds the microseconds, so its last index is 4. Kind 5 ends
    // in minutes, unit 4, which gives index 2.
    const int32_t last = kSpans[kind].last == 5 ? 4 : kSpans[kind].last - 2;
    bool pos = false, neg = false;
    for (int32_t i = 0; i < 5; ++i) {
        pos |= f[i] > 0;
        neg |= f[i] < 0;
        if ((i < lead || i > last) && f[i] != 0)
            return ::testing::AssertionFailure() << "field " << i << " not held by kind " << kind;
        // The leading field is exempt, since it may pass its clock range: 70 minutes are normal
        // for MINUTE. The 0 for days in kMaxField is never applied, because index 0 cannot lie
        // after the lead.
        if (i > lead && (f[i] > kMaxField[i] || f[i] < -kMaxField[i]))
            return ::testing::AssertionFailure() << "field " << i << " out of range: " << f[i];
    }
    if (pos && neg)
        return ::testing::AssertionFailure() << "mixed signs";
    // The largest leading value with nine digits is 999999999, on either side of zero.
    if (f[lead] >= 1000000000 || f[lead] <= -1000000000)
        return ::testing::AssertionFailure() << "leading field past nine digits";
    return ::testing::AssertionSuccess();
}

// A value of kind in normal form, leading field below 10^8.
interval_dt random_dt(std::mt19937_64& rng, int32_t kind)
{
    const int64_t sign = rng() % 2 ? -1 : 1;
    int32_t f[5];
    // Adding one makes the range inclusive, so 23 hours and 59 minutes do occur and carries get
    // exercised. Days come out as 0 here and are set below if they lead.
    for (int32_t i = 0; i < 5; ++i)
        f[i] = static_cast<int32_t>(rng() % (kMaxField[i] + 1));
    const int32_t lead = kSpans[kind].first - 2;
    // Staying below 10^8 leaves headroom: two such leads sum to less than 2 * 10^8, and a factor
    // of at most 10 keeps the product within nine digits. A larger range would make the tests meet
    // genuine overflows.
    f[lead] = static_cast<int32_t>(rng() % 100000000);
    interval_dt v = {f[0], f[1], f[2], f[3], f[4], T(kind, 9, 6)};
    // Random numbers were drawn for all the fields, so those outside the kind have to be cleared
    // before the value counts as normal.
    interval_set_useless_field_zero(kind, &v);
    // One sign goes to all five fields, which keeps the value free of mixed signs.
    for (int32_t* p : {&v.days, &v.hours, &v.minutes, &v.seconds, &v.microseconds})
        *p = static_cast<int32_t>(sign * *p);
    return v;
}

// Microseconds of a value of any kind (its fields as they stand).
__int128 total_us(const interval_dt& v)
{
    // Needs 128 bits: 10^8 days are 8.64 * 10^18 microseconds, and the sum of two such values
    // passes the 64-bit limit of about 9.22 * 10^18. The cast on the first factor widens the whole
    // chain.
    return ((((static_cast<__int128>(v.days) * 24 + v.hours) * 60 + v.minutes) * 60) + v.seconds) * 1000000 +
           v.microseconds;
}

// Adds two random values of any day-second kinds, takes the second away again, and also tries a
// difference and a product. Results must be normal, and sums must match totals computed here in
// plain integers.
TEST(IntervalProperties, DaySecondSumsUndoAndStayNormal)
{
    std::mt19937_64 rng(4118);
    for (int32_t i = 0; i < 20000; ++i) {
        // Gives kinds 3 to 12, drawn separately, so most rounds combine two different kinds.
        const int32_t ka = 3 + static_cast<int32_t>(rng() % 10), kb = 3 + static_cast<int32_t>(rng() % 10);
        const interval_dt a = random_dt(rng, ka), b = random_dt(rng, kb);
        ASSERT_TRUE(normal_form(a));
        interval_dt s, back, d;
        ASSERT_EQ(interval_dt_add(&a, &b, &s), 0);
        ASSERT_TRUE(normal_form(s)) << fields(a) << " + " << fields(b) << " = " << fields(s);
        ASSERT_EQ(total_us(s), total_us(a) + total_us(b)) << fields(a) << " + " << fields(b);
        ASSERT_EQ(interval_dt_sub(&s, &b, &back), 0);
        ASSERT_TRUE(normal_form(back));
        // Totals are compared and not fields, because the result may have a wider kind than a:
        // HOUR plus DAY less DAY comes back as day to hour, where 30 hours read 1 day 6.
        ASSERT_EQ(total_us(back), total_us(a)) << "(a + b) - b: " << fields(a) << ", " << fields(b);
        ASSERT_EQ(interval_dt_sub(&a, &b, &d), 0);
        ASSERT_TRUE(normal_form(d)) << fields(a) << " - " << fields(b) << " = " << fields(d);
        interval_dt p;
        // Gives -10.00 to 10.00 in steps of 0.01. The cast to a signed type has to come before
        // subtracting 1000, since the generator returns unsigned numbers and 5 - 1000 would wrap
        // to a huge one.
        const double x = static_cast<double>(static_cast<int64_t>(rng() % 2001) - 1000) / 100;
        // Only success and the normal form are checked: the factor is a double and the product is
        // truncated, so there is no exact total to compare with.
        ASSERT_EQ(interval_dt_mul(&a, &p, x), 0);
        ASSERT_TRUE(normal_form(p)) << fields(a) << " x " << x << " = " << fields(p);
    }
}

TEST(IntervalProperties, YearMonthSumsUndoAndStayNormal)
{
    std::mt19937_64 rng(4109);
    for (int32_t i = 0; i < 20000; ++i) {
        // The operands get their signs separately, so about half of the sums have to settle
        // opposite signs.
        const int64_t sa = rng() % 2 ? -1 : 1, sb = rng() % 2 ? -1 : 1;
        // Years and months share one sign and the months stay below 12, so each operand is already
        // in normal form.
        const interval_ym a = {static_cast<int32_t>(sa * static_cast<int64_t>(rng() % 100000000)),
                               static_cast<int32_t>(sa * static_cast<int64_t>(rng() % 12)), T(1, 9, 0)};
        const interval_ym b = {static_cast<int32_t>(sb * static_cast<int64_t>(rng() % 100000000)),
                               static_cast<int32_t>(sb * static_cast<int64_t>(rng() % 12)), T(1, 9, 0)};
        interval_ym s, back;
        ASSERT_EQ(interval_ym_add(&a, &b, &s), 0);
        ASSERT_FALSE((s.years > 0 && s.months < 0) || (s.years < 0 && s.months > 0)) << "one sign";
        ASSERT_TRUE(s.months > -12 && s.months < 12);
        // The total is summed in 64 bits, except that b.years * 12 is still a 32-bit product. It
        // fits because the years stay below 10^8, giving at most 1199999988; a wider range would
        // need the cast there too.
        ASSERT_EQ(s.years * int64_t{12} + s.months,
                  a.years * int64_t{12} + a.months + b.years * 12 + b.months);
        ASSERT_EQ(interval_ym_sub(&s, &b, &back), 0);
        // Here the fields can be compared directly: all the values have the same kind, and one
        // total in months has just one normal form.
        ASSERT_EQ(back.years, a.years) << "(a + b) - b";
        ASSERT_EQ(back.months, a.months) << "(a + b) - b";
    }
}

} // namespace

}  // namespace rvi_t_interval_arith_test
