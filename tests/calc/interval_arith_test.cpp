#include "calc/interval_arith.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <ostream>

#include "calc/interval_testing.h"

namespace {

// ---- zvtime_trunc_msec ----

TEST(IntervalRounding, TruncMsecRoundsHalfUp)
{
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
    for (const row& r : rows)
        EXPECT_EQ(zvtime_trunc_msec(r.ns, r.prec), r.want) << r.ns << " to " << r.prec;
}

// ---- zv_interval_round ----

TEST(IntervalRounding, FractionToPrecisionWithItsCarry)
{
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
    for (const row& r : rows) {
        dt5 v = r.in;
        EXPECT_EQ(zv_interval_round(&v.d, &v.h, &v.mi, &v.s, &v.us, r.n, r.seventh, r.prec, r.bound, r.kind),
                  r.rc)
            << r.in << ": " << r.why;
        EXPECT_EQ(v, r.want) << r.in << ": " << r.why;
    }
}

TEST(IntervalRounding, AddAtAUnitCarriesUpwards)
{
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
        interval_ym out = {777, 777, r.target};
        EXPECT_EQ(cast_interval_ym(&out, &src, r.round), r.rc) << r.why;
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
    interval_ym v = {1, 6, 406};
    v.type = 0xABCD0000u | T(0, 2, 0);
    EXPECT_EQ(cast_interval_ym(&v, &v, 1), 0);
    EXPECT_EQ(v.years, 2);
    EXPECT_EQ(v.months, 0);
    EXPECT_EQ(v.type, T(0, 2, 0));
}

TEST(IntervalCast, DaySecondAcrossEveryUnitBoundary)
{
    const uint32_t dm = T(5, 9, 6), hs = T(9, 9, 6), ms = T(11, 9, 6);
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
        interval_dt out = {777, 777, 777, 777, 777, r.target};
        EXPECT_EQ(cast_interval_dt(&out, &src, r.round), r.rc) << r.in << ": " << r.why;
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

    interval_dt self = src;
    self.type = T(6, 2, 6);
    interval_dt same = self;
    same.type = T(4, 2, 0);
    EXPECT_EQ(cast_interval_dt(&same, &same, 1), 0) << "in place";
    EXPECT_EQ(fields(same), (dt5{1, 2, 0, 0, 0}));
}

} // namespace
