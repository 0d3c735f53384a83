/*
 * Runs addition and subtraction, which write into the left cell, and division, which writes a
 * whole-number quotient into a third cell, over tables of operands and expected results. The
 * fixture's helpers make cells with value and status set, and a test passes them with type
 * descriptors that decide how they are read. Failures come back as return codes, and the tests
 * check that the target's value is then unchanged. Unsupported pairs of types give -2004, overflow
 * -6102 and a zero divisor -6103. A second fixture adds a log directory and a log host, to see
 * which failures also reach the error watch.
 */
#include "types/dop_arith.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>

#include "calc/dec_text.h"
#include "calc/interval_value.h"
#include "errlog/elog_host.h"
#include "types/dop_samples.h"

namespace rvi_t_dop_arith_test { // own names: the test programs are unity builds

using dtatest::CellTest;
using dtatest::dec;
using dtatest::dt;
using dtatest::full_text;
using dtatest::nt;
using std::string;

// Serves both as the type word inside the interval values and as the precision of their ntype, so
// that value and descriptor agree.
constexpr uint32_t kYm = INTERVAL_TYPE(INTERVAL_KIND_YEAR_TO_MONTH, 2, 0);
constexpr uint32_t kDs = INTERVAL_TYPE(INTERVAL_KIND_DAY_TO_SECOND, 2, 6);

// Lets decimals be compared as text. A failed conversion is reported without ending the test, and
// len starts at 0 so that it is never read unset.
string dec_text(const xdec& v)
{
    char buf[64];
    uint32_t len = 0;
    EXPECT_EQ(xdec_to_char(&v, buf, sizeof buf, &len), 0);
    return string(buf, len);
}

// Compares the whole structure, zone included: the same instant written in two zones is not equal
// here.
bool same_time(const zvtime& a, const zvtime& b)
{
    return memcmp(&a, &b, sizeof a) == 0;
}

class DopArith : public CellTest {
  protected:
    // Serves the types whose value is an i32, BIT and the narrow integers included. The status can
    // be chosen so that NULL and bound operands can be made.
    dop_data* int_cell(uint16_t type, int32_t v, int32_t status = DOP_VALUE)
    {
        dop_data* c = cell(type);
        c->i.v = v;
        c->status = status;
        return c;
    }
    dop_data* int64_cell(int64_t v)
    {
        dop_data* c = cell(NTYPE_BIGINT);
        c->l.v = v;
        c->status = DOP_VALUE;
        return c;
    }
    dop_data* double_cell(double v)
    {
        dop_data* c = cell(NTYPE_DOUBLE);
        c->d.v = v;
        c->status = DOP_VALUE;
        return c;
    }
    dop_data* real_cell(float v)
    {
        dop_data* c = cell(NTYPE_REAL);
        c->f.v = v;
        c->status = DOP_VALUE;
        return c;
    }
    // One test passes such a cell with a DEC4 type as well, since both hold their value as an
    // xdec.
    dop_data* dec_cell(const char* text)
    {
        dop_data* c = cell(NTYPE_DEC);
        c->dec.v = dec(text);
        c->status = DOP_VALUE;
        return c;
    }
    dop_data* time_cell(uint16_t type, const zvtime& v)
    {
        dop_data* c = cell(type);
        c->dt.v = v;
        c->status = DOP_VALUE;
        return c;
    }
    // Years and months are stored as given, with no carry from months to years.
    dop_data* ym_cell(int32_t y, int32_t m)
    {
        dop_data* c = cell(NTYPE_IVYM);
        c->ym.v = interval_ym{y, m, kYm};
        c->status = DOP_VALUE;
        return c;
    }
    // The last number is microseconds, so two cells with 500000 add up to one second. Nothing is
    // carried here, and 36 hours stay 36 hours.
    dop_data* ds_cell(int32_t d, int32_t h, int32_t mi, int32_t s, int32_t us)
    {
        dop_data* c = cell(NTYPE_IVDT);
        c->ds.v = interval_dt{d, h, mi, s, us, kDs};
        c->status = DOP_VALUE;
        return c;
    }
    // As elsewhere, bytes and trailing blanks are given apart, and the length does not include the
    // blanks.
    dop_data* str_cell(uint16_t type, const string& bytes, uint32_t blanks)
    {
        dop_data* c = cell(type);
        EXPECT_EQ(nstr_assign_const_ex2_no_clear(&env, mo.get(), &c->str, static_cast<uint32_t>(bytes.size()),
                                                 blanks, bytes.data()),
                  0);
        return c;
    }
};

// ---------------------------------------------------------------- integers

struct IntRow {
    bool sub;
    uint16_t lt;
    int32_t a;
    uint16_t rt;
    int32_t b;
    int32_t code;
    int32_t want; // the left value afterwards
    const char* why;
};

// Each row works on fresh cells and checks the left value after failures too, so an overflow must
// be found before anything is written.
TEST_F(DopArith, IntegerSumsAndDifferences)
{
    const int32_t max = std::numeric_limits<int32_t>::max(), min = std::numeric_limits<int32_t>::min();
    // -1 - min is -1 + 2^31 = max, which fits. Negating min first and then adding would overflow
    // on the way, so the check has to look at the true difference.
    const IntRow rows[] = {
        {false, NTYPE_INT, max, NTYPE_INT, 1, -6102, max, "INTEGER max + 1 overflows, left unchanged"},
        {false, NTYPE_INT, max - 1, NTYPE_INT, 1, 0, max, "up to the edge"},
        {true, NTYPE_INT, min, NTYPE_INT, 1, -6102, min, "INTEGER min - 1 overflows"},
        {true, NTYPE_INT, -1, NTYPE_INT, min, 0, max, "-1 - min is max"},
        {false, NTYPE_TINYINT, 100, NTYPE_TINYINT, 100, 0, 200, "narrow types are checked at 32 bits only"},
        {false, NTYPE_SMALLINT, -5, NTYPE_BIT, 1, 0, -4, "a BIT right operand holds an i32 too"},
        {true, NTYPE_INT, 7, NTYPE_TINYINT, 9, 0, -2, "difference"},
        {false, NTYPE_INT, 1, NTYPE_BIGINT, 1, -2004, 1, "a BIGINT right operand has another layout"},
        {false, NTYPE_BIT, 1, NTYPE_INT, 1, -2004, 1, "BIT is not added to"},
    };
    for (const IntRow& r : rows) {
        dop_data* a = int_cell(r.lt, r.a);
        // Made with 0 first and then written through the member of its own layout, as a BIGINT
        // needs its full 64 bits set.
        dop_data* b = int_cell(r.rt, 0);
        if (r.rt == NTYPE_BIGINT)
            b->l.v = r.b;
        else
            b->i.v = r.b;
        const ntype lt = nt(r.lt), rt = nt(r.rt);
        const int32_t rc = r.sub ? dop_data_sub(a, &lt, b, &rt) : dop_data_add(a, &lt, b, &rt);
        EXPECT_EQ(rc, r.code) << r.why;
        EXPECT_EQ(a->i.v, r.want) << r.why;
        // Holds for refused rows too: a type error or an overflow does not turn the left cell into
        // NULL.
        EXPECT_EQ(a->status, DOP_VALUE) << r.why;
    }
    EXPECT_EQ(pushes(), 0u) << "arithmetic failures are returned, not pushed";
}

TEST_F(DopArith, BigintSumsAndDifferences)
{
    const int64_t max = std::numeric_limits<int64_t>::max(), min = std::numeric_limits<int64_t>::min();
    // The edges at 64 bits: max + min is -1 and fits, while 0 - min would be 2^63, one more than
    // max, and is refused. -1 - min is again exactly max.
    struct Row {
        bool sub;
        int64_t a, b;
        int32_t code;
        int64_t want;
    } rows[] = {
        {false, max, 1, -6102, max}, {false, min, -1, -6102, min}, {false, max, min, 0, -1},
        {true, min, 1, -6102, min},  {true, 0, min, -6102, 0},     {true, -1, min, 0, max},
        {true, max, -1, -6102, max}, {false, -5, 3, 0, -2},
    };
    const ntype t = nt(NTYPE_BIGINT);
    for (const Row& r : rows) {
        dop_data* a = int64_cell(r.a);
        dop_data* b = int64_cell(r.b);
        EXPECT_EQ(r.sub ? dop_data_sub(a, &t, b, &t) : dop_data_add(a, &t, b, &t), r.code) << r.a << " " << r.b;
        EXPECT_EQ(a->l.v, r.want) << r.a << " " << r.b;
    }
    // The INTEGER added to a BIGINT without status handling.
    dop_data* a = int64_cell(5);
    a->status = DOP_NULL;
    dop_data* b = int_cell(NTYPE_INT, -7, DOP_NULL);
    // Computes 5 - 7 = -2 although both cells are NULL, and leaves the status alone, so a caller
    // must look at the statuses itself.
    dop_data_add_int64_int(a, b);
    EXPECT_EQ(a->l.v, -2);
    EXPECT_EQ(a->status, DOP_NULL);
}

TEST_F(DopArith, StatusIsTheAndOfBothOperands)
{
    const ntype t = nt(NTYPE_INT);
    // The statuses work as bit sets. Where bit 1 survives the AND, the sum 5 + 3 = 8 is computed
    // and the result is a plain value, even from DOP_LOWEST. Where the AND is 0 the cell turns
    // NULL and keeps its old 5.
    struct Row {
        int32_t sa, sb, want;
        int32_t value; // the left value afterwards
    } rows[] = {
        {DOP_NULL, DOP_VALUE, DOP_NULL, 5},
        {DOP_VALUE, DOP_NULL, DOP_NULL, 5},
        {DOP_LOWEST, DOP_VALUE, DOP_VALUE, 8}, // 3 & 1
        {DOP_MIN_BOUND, DOP_LOWEST, DOP_VALUE, 8}, // 5 & 3
        {DOP_MAX_BOUND, DOP_VALUE, DOP_NULL, 5}, // 6 & 1 = 0: nothing computed
    };
    for (const Row& r : rows) {
        dop_data* a = int_cell(NTYPE_INT, 5, r.sa);
        dop_data* b = int_cell(NTYPE_INT, 3, r.sb);
        EXPECT_EQ(dop_data_add(a, &t, b, &t), 0);
        EXPECT_EQ(a->status, r.want) << r.sa << " & " << r.sb;
        EXPECT_EQ(a->i.v, r.value) << r.sa << " & " << r.sb;
    }
    // A NULL divisor makes the quotient NULL before its zero is looked at.
    dop_data* q = int_cell(NTYPE_INT, 99);
    EXPECT_EQ(dop_data_div(int_cell(NTYPE_INT, 1), &t, int_cell(NTYPE_INT, 0, DOP_NULL), &t, q), 0);
    EXPECT_EQ(q->status, DOP_NULL);
    // The quotient cell turns NULL but keeps its old number, which must therefore not be read
    // without the status.
    EXPECT_EQ(q->i.v, 99);
}

// ---------------------------------------------------------------- floating point and decimals

TEST_F(DopArith, FloatingPointRangeFollowsFloatMode)
{
    const ntype d = nt(NTYPE_DOUBLE), r = nt(NTYPE_REAL);
    // Twice 1.5e308 is 3e308, beyond the largest double of about 1.8e308, so the default mode
    // refuses the sum.
    dop_data* a = double_cell(1.5e308);
    EXPECT_EQ(dop_data_add(a, &d, double_cell(1.5e308), &d), -6102);
    EXPECT_EQ(a->d.v, 1.5e308);
    // Continues from the value that the refused sum left: 1.5e308 - 0.5e308 = 1e308.
    EXPECT_EQ(dop_data_sub(a, &d, double_cell(0.5e308), &d), 0);
    EXPECT_EQ(a->d.v, 1e308);
    dop_data* f = real_cell(3e38f);
    // 6e38 is beyond the largest float, about 3.4e38, though a double could hold it: the range
    // checked is that of REAL.
    EXPECT_EQ(dop_data_add(f, &r, real_cell(3e38f), &r), -6102);
    EXPECT_EQ(f->f.v, 3e38f);
    EXPECT_EQ(dop_data_add(f, &r, double_cell(1), &d), -2004) << "REAL takes REAL only";

    // Set after the checks of the default mode. The same kind of overflow now succeeds and stores
    // infinity: 1e308 + 1e308 for the DOUBLE, 3e38 + 3e38 for the REAL.
    set_para(INI_P_FLOAT_MODE, 1);
    EXPECT_EQ(dop_data_add(a, &d, double_cell(1e308), &d), 0);
    EXPECT_TRUE(std::isinf(a->d.v));
    EXPECT_EQ(dop_data_add(f, &r, real_cell(3e38f), &r), 0);
    EXPECT_TRUE(std::isinf(f->f.v));
}

TEST_F(DopArith, DecimalSumsAndDifferences)
{
    const ntype t = nt(NTYPE_DEC, 10, 2), t4 = nt(NTYPE_DEC4, 9, 2);
    dop_data* a = dec_cell("1.5");
    // The operands may be of different decimal types. The steps build on one cell: 1.5 + 2.25 =
    // 3.75, then 3.75 - 10 = -6.25.
    EXPECT_EQ(dop_data_add(a, &t, dec_cell("2.25"), &t4), 0);
    EXPECT_EQ(dec_text(a->dec.v), "3.75");
    EXPECT_EQ(dop_data_sub(a, &t, dec_cell("10"), &t), 0);
    EXPECT_EQ(dec_text(a->dec.v), "-6.25");
    const ntype d = nt(NTYPE_DOUBLE);
    // A decimal is not mixed with a DOUBLE; the caller has to convert one of them first.
    EXPECT_EQ(dop_data_add(a, &t, double_cell(1), &d), -2004);
}

// ---------------------------------------------------------------- strings

TEST_F(DopArith, StringConcatenationInTheInlineBuffer)
{
    const ntype v = nt(NTYPE_VARCHAR, 45);
    // The left blanks become bytes; the right blank count is the result's.
    dop_data* a = str_cell(NTYPE_VARCHAR, "ab", 3);
    EXPECT_EQ(dop_data_add(a, &v, str_cell(NTYPE_VARCHAR, "cd", 2), &v), 0);
    // 2 bytes, the 3 left blanks written out and 2 more bytes make 7; the right operand's 2 blanks
    // stay a count.
    EXPECT_EQ(a->str.len, 7u);
    EXPECT_EQ(a->str.n_blanks, 2u);
    EXPECT_EQ(full_text(a->str), "ab   cd  ");

    // 40 + 10 bytes pass the 48 of the inline buffer: refused, unchanged.
    dop_data* b = str_cell(NTYPE_VARCHAR, string(40, 'x'), 0);
    // A status other than DOP_VALUE makes the early status change visible: 3 & 1 = 1, though the
    // concatenation itself is refused.
    b->status = DOP_LOWEST;
    EXPECT_EQ(dop_data_add(b, &v, str_cell(NTYPE_VARCHAR, string(10, 'y'), 0), &v), -6108);
    EXPECT_EQ(full_text(b->str), string(40, 'x'));
    EXPECT_EQ(b->status, DOP_VALUE) << "the status is set before the length check";

    // Exactly 48 fits; the left operand may be its own right operand.
    dop_data* c = str_cell(NTYPE_CHAR, string(20, 'c'), 4);
    const ntype ch = nt(NTYPE_CHAR, 24);
    // Source and target are one cell, so the right operand's length 20 and blank count 4 must be
    // used as they were before the left side grew. Of the result, 20 + 4 + 20 = 44 are bytes and 4
    // are counted blanks.
    EXPECT_EQ(dop_data_add(c, &ch, c, &ch), 0);
    EXPECT_EQ(full_text(c->str), string(20, 'c') + "    " + string(20, 'c') + "    ");
    EXPECT_EQ(c->str.len, 44u);

    const ntype bin = nt(NTYPE_BINARY, 4);
    // Both sides use the str member, but a string and a binary are still not joined.
    EXPECT_EQ(dop_data_add(a, &v, str_cell(NTYPE_BINARY, "zz", 0), &bin), -2004);
    EXPECT_EQ(dop_data_sub(a, &v, a, &v), -2004) << "no string difference";
}

// ---------------------------------------------------------------- dates and intervals

struct DateRow {
    bool sub;
    uint16_t lt;
    zvtime a;
    char kind; // 'y' YEAR TO MONTH, 'd' DAY TO SECOND, 'n' days
    // Years and months for kind 'y', days and hours for 'd'; unused for 'n', which takes days
    // below.
    int32_t f1, f2;
    double days;
    int32_t code;
    zvtime want;
    const char* why;
};

// Months move the calendar month and keep the day where it exists: January 31 plus one month
// becomes February 29 in a leap year, and March 31 less a year and a month becomes February 28.
// Days and hours move the time itself, so 1.5 days from February 28 ends at noon on the 29th.
TEST_F(DopArith, DateTimeMovedByIntervalsAndDays)
{
    const int16_t none = ZVTIME_TZ_NONE;
    const DateRow rows[] = {
        {false, NTYPE_DATE, dt(2024, 1, 31, 0, 0, 0, 0, none), 'y', 0, 1, 0, 0, dt(2024, 2, 29, 0, 0, 0, 0, none),
         "the day is clamped to the month's end"},
        {true, NTYPE_TIMESTAMP, dt(2024, 3, 31, 10, 0, 0, 0, none), 'y', 1, 1, 0, 0,
         dt(2023, 2, 28, 10, 0, 0, 0, none), "a year and a month back"},
        {false, NTYPE_TIMESTAMP, dt(2024, 12, 31, 23, 0, 0, 0, none), 'd', 0, 2, 0, 0,
         dt(2025, 1, 1, 1, 0, 0, 0, none), "hours carried into the year"},
        {false, NTYPE_DATE, dt(2024, 2, 28, 0, 0, 0, 0, none), 'n', 0, 0, 1.5, 0,
         dt(2024, 2, 29, 12, 0, 0, 0, none), "a number of days with its fraction"},
        {true, NTYPE_TIMESTAMP2, dt(2024, 1, 1, 0, 0, 0, 5, none), 'n', 0, 0, 1, 0,
         dt(2023, 12, 31, 0, 0, 0, 5, none), "26 on the left"},
        {true, NTYPE_DATETIME2_TZ, dt(2024, 1, 1, 0, 0, 0, 0, 60), 'd', 1, 0, 0, 0, dt(2023, 12, 31, 0, 0, 0, 0, 60),
         "27 takes a difference, its zone kept"},
        {false, NTYPE_DATE, dt(9999, 12, 31, 0, 0, 0, 0, none), 'y', 1, 0, 0, ZVTIME_EC_YEAR, dt(9999, 12, 31, 0, 0, 0, 0, none),
         "past 9999: the year's code, the value unchanged"},
        {false, NTYPE_DATETIME2_TZ, dt(2024, 1, 1, 0, 0, 0, 0, 60), 'd', 1, 0, 0, -2004,
         dt(2024, 1, 1, 0, 0, 0, 0, 60), "27 takes no sum"},
        {false, NTYPE_TIME_TZ, dt(1900, 1, 1, 1, 0, 0, 0, 60), 'd', 1, 0, 0, -2004, dt(1900, 1, 1, 1, 0, 0, 0, 60),
         "22 takes neither"},
    };
    for (const DateRow& r : rows) {
        dop_data* a = time_cell(r.lt, r.a);
        dop_data* b;
        // Chosen together with the cell in each branch, because the arithmetic reads the cell as
        // this type says.
        ntype rt;
        if (r.kind == 'y') {
            b = ym_cell(r.f1, r.f2);
            rt = nt(NTYPE_IVYM, 0, kYm);
        } else if (r.kind == 'd') {
            b = ds_cell(r.f1, r.f2, 0, 0, 0);
            rt = nt(NTYPE_IVDT, 0, kDs);
        } else {
            b = double_cell(r.days);
            rt = nt(NTYPE_DOUBLE);
        }
        const ntype lt = nt(r.lt);
        EXPECT_EQ(r.sub ? dop_data_sub(a, &lt, b, &rt) : dop_data_add(a, &lt, b, &rt), r.code) << r.why;
        // In the rows that fail, want repeats the starting value, so this also proves that a
        // failed move changes nothing.
        EXPECT_TRUE(same_time(a->dt.v, r.want)) << r.why;
    }
    const ntype d = nt(NTYPE_DATE), i = nt(NTYPE_INT);
    // A number of days is accepted as DOUBLE in the rows above, but an INTEGER is refused, even
    // for whole days.
    EXPECT_EQ(dop_data_add(time_cell(NTYPE_DATE, dt(2024, 1, 1, 0, 0, 0, 0, none)), &d, int_cell(NTYPE_INT, 1), &i),
              -2004);
}

TEST_F(DopArith, IntervalsWithIntervals)
{
    const ntype ym = nt(NTYPE_IVYM, 0, kYm), ds = nt(NTYPE_IVDT, 0, kDs);
    dop_data* a = ym_cell(1, 2);
    // 14 months and 11 months make 25, carried to 2 years and 1 month.
    EXPECT_EQ(dop_data_add(a, &ym, ym_cell(0, 11), &ym), 0);
    EXPECT_EQ(a->ym.v.years, 2);
    EXPECT_EQ(a->ym.v.months, 1);
    EXPECT_EQ(dop_data_sub(a, &ym, ym_cell(3, 0), &ym), 0);
    // 25 - 36 = -11. The total is compared, so the test does not depend on how a negative interval
    // is split between years and months.
    EXPECT_EQ(a->ym.v.years * 12 + a->ym.v.months, -11);

    dop_data* b = ds_cell(0, 23, 59, 59, 500000);
    // Half a second added to 23:59:59.5 has to carry through seconds, minutes and hours into one
    // day.
    EXPECT_EQ(dop_data_add(b, &ds, ds_cell(0, 0, 0, 0, 500000), &ds), 0);
    EXPECT_EQ(b->ds.v.days, 1);
    EXPECT_EQ(b->ds.v.hours, 0);
    EXPECT_EQ(b->ds.v.seconds, 0);
    EXPECT_EQ(dop_data_sub(b, &ds, ym_cell(1, 0), &ym), -2004) << "the other family";
    const ntype dd = nt(NTYPE_DATE);
    EXPECT_EQ(dop_data_sub(b, &ds, time_cell(NTYPE_DATE, dt(2024, 1, 1, 0, 0, 0, 0, ZVTIME_TZ_NONE)), &dd), -2004)
        << "an interval minus a date";
}

TEST_F(DopArith, IntervalPlusDateTurnsTheLeftCellIntoADate)
{
    // The left cell has exactly the room of a date/time cell (20 bytes, from
    // the counting object's malloc), as the caller must give it: a write
    // past it shows under AddressSanitizer.
    dop_data* a = cell(NTYPE_DATE);
    ASSERT_EQ(mo.size_of(a), 20u);
    a->ym.v = interval_ym{0, 1, kYm};
    a->status = DOP_VALUE;
    const ntype ym = nt(NTYPE_IVYM, 0, kYm), d = nt(NTYPE_DATE);
    const zvtime jan31 = dt(2024, 1, 31, 0, 0, 0, 0, ZVTIME_TZ_NONE);
    // The descriptor still says interval, but the cell holds a date after success, so the caller
    // must switch to the date type before reading it again.
    EXPECT_EQ(dop_data_add(a, &ym, time_cell(NTYPE_DATE, jan31), &d), 0);
    EXPECT_TRUE(same_time(a->dt.v, dt(2024, 2, 29, 0, 0, 0, 0, ZVTIME_TZ_NONE)));

    dop_data* b = cell(NTYPE_IVDT); // 28 bytes: room enough
    // 36 hours with 0 days is accepted without being carried first: midnight on January 31 plus 36
    // hours is noon on February 1.
    b->ds.v = interval_dt{0, 36, 0, 0, 0, kDs};
    b->status = DOP_VALUE;
    const ntype ds = nt(NTYPE_IVDT, 0, kDs), ts = nt(NTYPE_TIMESTAMP);
    EXPECT_EQ(dop_data_add(b, &ds, time_cell(NTYPE_TIMESTAMP, jan31), &ts), 0);
    EXPECT_TRUE(same_time(b->dt.v, dt(2024, 2, 1, 12, 0, 0, 0, ZVTIME_TZ_NONE)));
}

// ---------------------------------------------------------------- quotients

struct DivRow {
    const char* why;
    // The cells are made while the table is built, so each row has operands of its own.
    dop_data* a;
    ntype lt;
    dop_data* b;
    ntype rt;
    int32_t code;
    int32_t want; // the quotient; 77 (its old value) on failure
};

// The rounding depends on the type: DOUBLE and DEC go down, so -7.5 / 2 and -7 / 2 give -4, while
// INTEGER cuts towards zero and gives -3. Whatever the operands, the quotient has to fit 32 bits:
// -2^32 / 2 = -2^31 just does, 2^40 does not.
TEST_F(DopArith, IntegerQuotients)
{
    const ntype i = nt(NTYPE_INT), l = nt(NTYPE_BIGINT), d = nt(NTYPE_DOUBLE), r = nt(NTYPE_REAL);
    const ntype dc = nt(NTYPE_DEC, 10, 2), ym = nt(NTYPE_IVYM, 0, kYm), ds = nt(NTYPE_IVDT, 0, kDs);
    // NaN equals no number, so a plain comparison with 0 would let it through; as a divisor it is
    // reported like a zero.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Intervals are divided as whole units: 30 months by 5 give 6, and 86,400 seconds by 3,600
    // give 24. Microseconds are dropped first, so a divisor of 999,999 of them is 0 seconds and
    // counts as a division by zero.
    const DivRow rows[] = {
        {"DOUBLE -7.5 / 2 rounds down", double_cell(-7.5), d, double_cell(2), d, 0, -4},
        {"INTEGER -7 / 2 truncates", int_cell(NTYPE_INT, -7), i, int_cell(NTYPE_INT, 2), i, 0, -3},
        {"BIGINT 10 / -2", int64_cell(10), l, int64_cell(-2), l, 0, -5},
        {"BIGINT 2^40 / 1 leaves 32 bits", int64_cell(int64_t{1} << 40), l, int64_cell(1), l, -6102, 77},
        {"BIGINT min / -1", int64_cell(std::numeric_limits<int64_t>::min()), l, int64_cell(-1), l, -6102, 77},
        {"BIGINT -2^31 fits", int64_cell(-(int64_t{1} << 32)), l, int64_cell(2), l, 0,
         std::numeric_limits<int32_t>::min()},
        {"BIGINT / 0", int64_cell(1), l, int64_cell(0), l, -6103, 77},
        {"INTEGER min / -1", int_cell(NTYPE_INT, std::numeric_limits<int32_t>::min()), i, int_cell(NTYPE_INT, -1),
         i, -6102, 77},
        {"INTEGER / 0", int_cell(NTYPE_INT, 5), i, int_cell(NTYPE_INT, 0), i, -6103, 77},
        {"REAL 1 / 0", real_cell(1), r, real_cell(0), r, -6103, 77},
        {"REAL 7 / 2", real_cell(7), r, real_cell(2), r, 0, 3},
        {"DOUBLE / NaN", double_cell(1), d, double_cell(nan), d, -6103, 77},
        {"DOUBLE beyond the doubles", double_cell(1e300), d, double_cell(1e-300), d, -6102, 77},
        {"DOUBLE beyond 32 bits", double_cell(1e10), d, double_cell(1), d, -6102, 77},
        {"DEC -7 / 2 rounds down", dec_cell("-7"), dc, dec_cell("2"), dc, 0, -4},
        {"DEC 7.5 / 2.5", dec_cell("7.5"), dc, dec_cell("2.5"), dc, 0, 3},
        {"DEC / 0", dec_cell("1"), dc, dec_cell("0"), dc, -6103, 77},
        {"months of YEAR TO MONTH", ym_cell(2, 6), ym, ym_cell(0, 5), ym, 0, 6},
        {"seconds of DAY TO SECOND", ds_cell(1, 0, 0, 0, 0), ds, ds_cell(0, 1, 0, 0, 0), ds, 0, 24},
        {"DAY TO SECOND below a second", ds_cell(1, 0, 0, 0, 0), ds, ds_cell(0, 0, 0, 0, 999999), ds, -6103, 77},
        {"families differ", ym_cell(1, 0), ym, ds_cell(1, 0, 0, 0, 0), ds, -2004, 77},
        {"no string quotient", str_cell(NTYPE_VARCHAR, "1", 0), nt(NTYPE_VARCHAR), int_cell(NTYPE_INT, 1), i, -2004,
         77},
    };
    for (const DivRow& row : rows) {
        // Starts with an unlikely number and status, so that a write on a failing path shows up in
        // either.
        dop_data* q = int_cell(NTYPE_INT, 77, DOP_LOWEST);
        EXPECT_EQ(dop_data_div(row.a, &row.lt, row.b, &row.rt, q), row.code) << row.why;
        EXPECT_EQ(q->i.v, row.want) << row.why;
        // Success makes the quotient a plain value whatever its status was; failure leaves the
        // status as it was.
        EXPECT_EQ(q->status, row.code == 0 ? DOP_VALUE : DOP_LOWEST) << row.why;
    }
}

// Division and subtraction accept the NULL type on the left and set that cell to NULL, but
// addition refuses it with -2004.
TEST_F(DopArith, NullTypeOnTheLeft)
{
    const ntype n = nt(NTYPE_NULL), i = nt(NTYPE_INT);
    dop_data* a = cell(NTYPE_NULL);
    a->status = DOP_VALUE;
    dop_data* q = int_cell(NTYPE_INT, 5);
    // The zero divisor is not looked at and the quotient cell is left wholly alone, status
    // included. A caller must read the left cell's status here, since q still looks like a valid
    // 5.
    EXPECT_EQ(dop_data_div(a, &n, int_cell(NTYPE_INT, 0), &i, q), 0);
    EXPECT_EQ(a->status, DOP_NULL);
    EXPECT_EQ(q->status, DOP_VALUE);
    EXPECT_EQ(q->i.v, 5);
    // Set back so that the next call has to make the cell NULL itself.
    a->status = DOP_VALUE;
    EXPECT_EQ(dop_data_sub(a, &n, int_cell(NTYPE_INT, 0), &i), 0);
    EXPECT_EQ(a->status, DOP_NULL);
    EXPECT_EQ(dop_data_add(a, &n, int_cell(NTYPE_INT, 0), &i), -2004);
}

// The failures of the date/time and interval calculus reach the error watch
// under the arithmetic's name, even where the calculus itself reports none
// (the interval quotients).
class DopArithWatch : public DopArith {
  protected:
    void SetUp() override
    {
        DopArith::SetUp();
        elogtest::reset_log_state();
        // A fresh directory for each test, so line counts start from an empty log.
        elogtest::g_root = rvi_test::make_temp_dir("elog");
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its log directory.
        ASSERT_EQ(mkdir((elogtest::g_root + "/log").c_str(), 0755), 0);
        elogtest::install_host(0);
    }
    void TearDown() override
    {
        // The log state is reset before its directory is removed, and the base fixture goes last,
        // the reverse of SetUp.
        elogtest::reset_log_state();
        std::error_code ec;
        // The error_code form reports a failed removal through ec and does not throw, so leftover
        // files cannot fail a test.
        std::filesystem::remove_all(elogtest::g_root, ec);
        DopArith::TearDown();
    }
    // Reads the file anew on each call, so the counts add up over a test.
    static std::vector<string> lines()
    {
        return elogtest::split_lines(elogtest::read_file(elogtest::g_root + "/log/zv_inst_202603.log"));
    }
};

TEST_F(DopArithWatch, IntervalQuotientFailureIsWatched)
{
    // The watch has to be set before the division, as it is what makes this code appear in the
    // log.
    ASSERT_EQ(elog_zverr_set(-6103, 1), 0);
    const ntype ds = nt(NTYPE_IVDT, 0, kDs);
    dop_data* q = int_cell(NTYPE_INT, 0);
    EXPECT_EQ(dop_data_div(ds_cell(1, 0, 0, 0, 0), &ds, ds_cell(0, 0, 0, 0, 0), &ds, q), -6103);
    const auto l = lines();
    ASSERT_EQ(l.size(), 1u);
    // The text stops after the function's name without a closing bracket, so whatever follows the
    // name in that field is left open.
    EXPECT_NE(l[0].find("zverr, code[-6103] file_name[dop_data_div_ivdt"), string::npos) << l[0];

    // A plain integer division by zero is returned only.
    const ntype i = nt(NTYPE_INT);
    EXPECT_EQ(dop_data_div(int_cell(NTYPE_INT, 1), &i, int_cell(NTYPE_INT, 0), &i, q), -6103);
    // The code returned is the watched one, yet the count stays 1: the line written by the
    // interval division is still the only one.
    EXPECT_EQ(lines().size(), 1u);
}

} // namespace rvi_t_dop_arith_test
