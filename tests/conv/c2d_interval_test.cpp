// Application values toward interval columns: integers into single-field columns, structures
// re-expressed in the column's fields with their microseconds checked against the fractional
// precision, and text.  The
// stored forms are worked out by hand: 32-bit fields little-endian (years, months, type word;
// days, hours, minutes, seconds, microseconds, type word), the type word kind x 256 + leading
// precision x 16 + fractional precision.

#include "conv/c2d_interval.h"

#include "calc/interval_value.h"
#include "conv_ctx.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

namespace rvi_t_c2d_interval_test { // own names: the test programs are unity builds

namespace {

using convtest::c2d_run;
using convtest::col;
using convtest::interval;
using convtest::raw;

// Each stored field is a 32-bit integer written lowest byte first, so -48 hours reads D0FFFFFF
// below.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the expected bytes below are little-endian");

// Describes a year-month column: 12 bytes are three 32-bit words. The packed type word travels as
// the column's last attribute, and structures and text store it behind the fields: YEAR(2) TO
// MONTH gives 0x0120, seen as 20010000.
dtype_info ym(int32_t kind, int32_t lead, int32_t frac = 0)
{
    return col(DT_INTERVAL_YM, 12, static_cast<int32_t>(INTERVAL_TYPE(kind, lead, frac)));
}

// Describes a day-time column: 24 bytes are six 32-bit words, five fields and the type word.
// HOUR(2) TO SECOND(6) gives 0x0926, seen as 26090000.
dtype_info dt(int32_t kind, int32_t lead, int32_t frac = 0)
{
    return col(DT_INTERVAL_DT, 24, static_cast<int32_t>(INTERVAL_TYPE(kind, lead, frac)));
}

// One zero field as eight hex digits, so that an expected value can be read field by field.
constexpr const char* kZero4 = "00000000";

using Row = convtest::C2dRow;

// Hands a table to the shared row checker with the arguments that are the same for each table in
// this file. The capacity test calls c2d_run itself because it varies the room.
void check(const Row* rows, size_t n)
{
    convtest::c2d_check_rows(rows, n, 32, true);
}

// Joins the fields of an expected value in stored order. Each part must be eight digits, or
// everything after it shifts.
std::string cat(std::initializer_list<const char*> parts)
{
    std::string s;
    for (const char* p : parts)
        s += p;
    return s;
}

// An integer has no unit of its own and takes the column's, so a column with two fields is refused
// with -70008. The stored type word is 0 on this path, whereas structures and text store the
// column's own.
TEST(CToInterval, IntegersFillTheSingleFieldOfTheColumn)
{
    using namespace std::string_literals;
    // Day-time columns check the leading precision, year-month ones only the 32-bit range: 100 is
    // refused by DAY(2), yet the 32-bit minimum enters YEAR(2). Precision 2 allows up to 99 on
    // either side of zero, while precision 0 allows -1 to 1 and not just 0. An unsigned 2^64 - 1
    // read as signed would be -1 and slip through. The s suffix makes the first piece a
    // std::string, so that + joins text.
    const Row rows[] = {
        {RVSQL_C_SLONG, raw<int32_t>(5), ym(INTERVAL_KIND_MONTH, 9), 70000, "000000000500000000000000",
         "months 5, type word 0"},
        {RVSQL_C_SLONG, raw<int32_t>(5), ym(INTERVAL_KIND_YEAR_TO_MONTH, 9), -70008, "", "YEAR TO MONTH"},
        {RVSQL_C_ULONG, raw<uint32_t>(3000000000u), ym(INTERVAL_KIND_YEAR, 9), -70012, "",
         "3,000,000,000 unsigned into YEAR"},
        {RVSQL_C_SBIGINT, raw<int64_t>(INT32_MIN), ym(INTERVAL_KIND_YEAR, 2), 70000, "00000080000000000000000"
                                                                                     "0",
         "the signed 32-bit minimum; the leading precision is not checked"},
        {RVSQL_C_SBIGINT, raw<int64_t>(int64_t{INT32_MIN} - 1), ym(INTERVAL_KIND_YEAR, 9), -70012, "",
         "below the 32-bit range"},
        {RVSQL_C_SLONG, raw<int32_t>(100), dt(INTERVAL_KIND_DAY, 2), -70012, "", "100 into DAY(2)"},
        {RVSQL_C_SLONG, raw<int32_t>(99), dt(INTERVAL_KIND_DAY, 2), 70000,
         "63000000"s + kZero4 + kZero4 + kZero4 + kZero4 + kZero4, "99 into DAY(2)"},
        {RVSQL_C_SSHORT, raw<int16_t>(-99), dt(INTERVAL_KIND_DAY, 2), 70000,
         "9DFFFFFF"s + kZero4 + kZero4 + kZero4 + kZero4 + kZero4, "-99 into DAY(2)"},
        {RVSQL_C_STINYINT, raw<int8_t>(-100), dt(INTERVAL_KIND_DAY, 2), -70012, "", "-100 into DAY(2)"},
        {RVSQL_C_SLONG, raw<int32_t>(-1), dt(INTERVAL_KIND_HOUR, 0), 70000,
         "00000000FFFFFFFF"s + kZero4 + kZero4 + kZero4 + kZero4, "lead 0 takes -1"},
        {RVSQL_C_UTINYINT, raw<uint8_t>(1), dt(INTERVAL_KIND_SECOND, 0), 70000,
         "000000000000000000000000"s + "01000000" + kZero4 + kZero4, "and 1"},
        {RVSQL_C_SLONG, raw<int32_t>(2), dt(INTERVAL_KIND_MINUTE, 0), -70012, "", "but not 2"},
        {RVSQL_C_UBIGINT, raw<uint64_t>(~uint64_t{0}), dt(INTERVAL_KIND_SECOND, 9), -70012, "",
         "2^64 - 1 compared as unsigned"},
        {RVSQL_C_SBIGINT, raw<int64_t>(INT64_MIN), dt(INTERVAL_KIND_SECOND, 9), -70012, "",
         "the 64-bit minimum"},
        {RVSQL_C_SLONG, raw<int32_t>(5), dt(INTERVAL_KIND_DAY_TO_HOUR, 2), -70008, "", "DAY TO HOUR"},
    };
    check(rows, sizeof rows / sizeof rows[0]);
}

// Nothing is converted between years and months: 7 years into a MONTH column stay 7 in the years
// word and do not become 84 months. The structure's type picks the fields that are read, and the
// column supplies only the type word.
TEST(CToInterval, YearMonthStructuresAreStoredAsGivenWithTheColumnsTypeWord)
{
    // One sign covers the whole structure, so 3 years 4 months with sign 1 store -3 and -4. The
    // magnitude is checked before it is negated: 2^31 years with sign 1 are refused although -2^31
    // would fit 32 bits. The first argument of interval numbers the types differently from the
    // column kinds: YEAR TO MONTH is 7 there and 1 in the type word.
    const Row rows[] = {
        {RVSQL_C_INTERVAL_YEAR_TO_MONTH, interval(7, 1, 3, 4), ym(INTERVAL_KIND_YEAR_TO_MONTH, 2),
         70000, "FDFFFFFFFCFFFFFF20010000", "negated, type word 0x0120"},
        {RVSQL_C_INTERVAL_YEAR, interval(1, 0, 7, 9), ym(INTERVAL_KIND_MONTH, 2), 70000,
         "070000000000000020020000", "a YEAR structure into MONTH stores years; its month is not read"},
        {RVSQL_C_INTERVAL_MONTH, interval(2, 0, 9, 30), ym(INTERVAL_KIND_YEAR, 2), 70000,
         "000000001E00000020000000", "a MONTH structure stores months"},
        {RVSQL_C_INTERVAL_YEAR, interval(1, 1, 0x80000000u), ym(INTERVAL_KIND_YEAR, 9), -70012, "",
         "2^31 years would wrap in the stored field"},
        {RVSQL_C_DEFAULT, interval(7, 0, 1, 2), ym(INTERVAL_KIND_YEAR_TO_MONTH, 2), 70000,
         "010000000200000020010000", "the default C type reads a YEAR TO MONTH structure"},
    };
    check(rows, sizeof rows / sizeof rows[0]);
}

// Day-time values do change units, unlike year-month ones. The fields are combined and split again
// along the column's fields: 3,725 seconds become 1 hour, 2 minutes and 5 seconds, and 25 h 61 min
// become 1,561 minutes. A field smaller than the column's last one is not dropped, as the DAY
// column that keeps hours to microseconds shows.
TEST(CToInterval, DayTimeStructuresAreReExpressedInTheColumnsFields)
{
    using namespace std::string_literals;
    // The fraction arrives in nanoseconds and is divided by 1,000 without rounding; the resulting
    // count of microseconds is then compared with a limit set by the fractional precision, 999 for
    // 3 and 1 for 0. It is not scaled to that many digits, so half a second, 500,000, does not fit
    // SECOND(3). The leading field is checked after the change of units, in more than 32 bits:
    // 50,000 days are 4,320,000,000 seconds, which cut to 32 bits would be 25,032,704 and would
    // pass as nine digits.
    const Row rows[] = {
        {RVSQL_C_INTERVAL_DAY, interval(3, 1, 2), dt(INTERVAL_KIND_HOUR, 3), 70000,
         "00000000D0FFFFFF"s + kZero4 + kZero4 + kZero4 + "30070000", "DAY 2 sign 1 into HOUR(3): -48"},
        {RVSQL_C_INTERVAL_HOUR, interval(4, 0, 0, 50), dt(INTERVAL_KIND_DAY_TO_HOUR, 2), 70000,
         "0200000002000000"s + kZero4 + kZero4 + kZero4 + "20040000", "HOUR 50 into DAY(2) TO HOUR"},
        {RVSQL_C_INTERVAL_SECOND, interval(6, 0, 0, 0, 0, 3725, 500000000), dt(INTERVAL_KIND_HOUR_TO_SECOND, 2, 6),
         70000, cat({kZero4, "01000000", "02000000", "05000000", "20A10700", "26090000"}),
         "SECOND 3,725.5 into HOUR(2) TO SECOND(6)"},
        {RVSQL_C_INTERVAL_SECOND, interval(6, 0, 0, 0, 0, 3725, 500000000), dt(INTERVAL_KIND_HOUR_TO_SECOND, 2, 3),
         -70012, "", "into HOUR(2) TO SECOND(3): 500,000 microseconds are above the fraction's maximum 999"},
        {RVSQL_C_INTERVAL_SECOND, interval(6, 0, 0, 0, 0, 1, 999000), dt(INTERVAL_KIND_SECOND, 2, 3), 70000,
         cat({kZero4, kZero4, kZero4, "01000000", "E7030000", "230C0000"}),
         "999 microseconds are SECOND(3)'s maximum and are stored as they are"},
        {RVSQL_C_INTERVAL_SECOND, interval(6, 0, 0, 0, 0, 1, 123456789), dt(INTERVAL_KIND_SECOND, 2, 6), 70000,
         cat({kZero4, kZero4, kZero4, "01000000", "40E20100", "260C0000"}),
         "nanoseconds become microseconds truncated, never rounded: 123,456"},
        {RVSQL_C_INTERVAL_MINUTE_TO_SECOND, interval(13, 0, 0, 0, 1, 59, 999999600),
         dt(INTERVAL_KIND_MINUTE_TO_SECOND, 2, 6), 70000,
         cat({kZero4, kZero4, "01000000", "3B000000", "3F420F00", "260B0000"}),
         "999,999,600 ns are 999,999 microseconds: nothing carries into the seconds"},
        {RVSQL_C_INTERVAL_SECOND, interval(6, 0, 0, 0, 0, 99, 500000000), dt(INTERVAL_KIND_SECOND, 2, 0), -70012,
         "", "fractional precision 0 holds at most 1 microsecond"},
        {RVSQL_C_INTERVAL_SECOND, interval(6, 0, 0, 0, 0, 99, 1999), dt(INTERVAL_KIND_SECOND, 2, 0), 70000,
         cat({kZero4, kZero4, kZero4, "63000000", "01000000", "200C0000"}), "and 1 microsecond fits it"},
        {RVSQL_C_INTERVAL_SECOND, interval(6, 0, 0, 0, 0, 1, 1000000000), dt(INTERVAL_KIND_SECOND, 2, 6), -70012,
         "", "a fraction of a whole second"},
        {RVSQL_C_INTERVAL_DAY, interval(3, 0, 50000), dt(INTERVAL_KIND_SECOND, 9), -70012, "",
         "DAY 50,000 into SECOND(9): 4,320,000,000 s, never wrapped"},
        {RVSQL_C_INTERVAL_DAY, interval(3, 0, 11574), dt(INTERVAL_KIND_SECOND, 9), 70000,
         cat({kZero4, kZero4, kZero4, "00B19A3B", kZero4, "900C0000"}), "DAY 11,574 is 999,993,600 s"},
        {RVSQL_C_INTERVAL_DAY_TO_SECOND, interval(10, 0, 1, 2, 3, 4, 5000), dt(INTERVAL_KIND_DAY, 2), 70000,
         cat({"01000000", "02000000", "03000000", "04000000", "05000000", "20030000"}),
         "a DAY column keeps the hours, minutes, seconds and fraction, truncated to microseconds"},
        {RVSQL_C_INTERVAL_DAY_TO_HOUR, interval(8, 0, 1, 0x80000000u), dt(INTERVAL_KIND_DAY, 9), -70012, "",
         "a carried field the stored 32 bits cannot hold"},
        {RVSQL_C_INTERVAL_HOUR_TO_MINUTE, interval(11, 1, 0, 25, 61), dt(INTERVAL_KIND_MINUTE, 4), 70000,
         cat({kZero4, kZero4, "E7F9FFFF", kZero4, kZero4, "400A0000"}), "25 h 61 min into MINUTE(4): -1,561"},
        {RVSQL_C_INTERVAL_MINUTE, interval(5, 0, 0, 0, 1441), dt(INTERVAL_KIND_DAY_TO_MINUTE, 1), 70000,
         cat({"01000000", kZero4, "01000000", kZero4, kZero4, "10050000"}), "1,441 minutes: a day and a minute"},
        {RVSQL_C_INTERVAL_DAY, interval(3, 0, 1), dt(INTERVAL_KIND_DAY, 0), 70000,
         cat({"01000000", kZero4, kZero4, kZero4, kZero4, "00030000"}), "lead 0 holds 1"},
        {RVSQL_C_INTERVAL_DAY, interval(3, 0, 1), ym(INTERVAL_KIND_YEAR, 2), -70008, "",
         "a day-time structure meets no year-month column"},
        {RVSQL_C_INTERVAL_DAY, interval(3, 0, 1), col(DT_INTERVAL_DT, 24, INTERVAL_TYPE(1, 2, 0)), -70008, "",
         "a day-time column whose kind is a year-month one"},
    };
    check(rows, sizeof rows / sizeof rows[0]);
}

// Bare text carries no unit, so the column's kind tells how "1-2" is read: a year and two months
// for YEAR TO MONTH, an error for DAY. A full literal names its own fields.
TEST(CToInterval, TextIsParsedForTheColumnsTypeWord)
{
    using namespace std::string_literals;
    // A leading minus applies to each field: "-12:30" stores -12 hours and -30 minutes. The ".5"
    // of the literal becomes 500,000 microseconds, 20A10700. Unreadable text and text over the
    // length limit share -70011.
    const Row rows[] = {
        {RVSQL_C_CHAR, "1-2", ym(INTERVAL_KIND_YEAR_TO_MONTH, 2), 70000, "010000000200000020010000",
         "bare year-month text"},
        {RVSQL_C_CHAR, "-12:30", dt(INTERVAL_KIND_HOUR_TO_MINUTE, 2), 70000,
         cat({kZero4, "F4FFFFFF", "E2FFFFFF", kZero4, kZero4, "20080000"}), "bare hour-minute text"},
        {RVSQL_C_CHAR, "INTERVAL '3 04:05:06.5' DAY TO SECOND", dt(INTERVAL_KIND_DAY_TO_SECOND, 2, 6), 70000,
         cat({"03000000", "04000000", "05000000", "06000000", "20A10700", "26060000"}), "a literal"},
        {RVSQL_C_CHAR, "abc", dt(INTERVAL_KIND_DAY, 2), -70011, "", "not an interval"},
        {RVSQL_C_CHAR, "1-2", dt(INTERVAL_KIND_DAY, 2), -70011, "", "year-month text for a day column"},
        {RVSQL_C_CHAR, std::string(1025, '1'), dt(INTERVAL_KIND_DAY, 9), -70011, "", "1,025 bytes"},
    };
    check(rows, sizeof rows / sizeof rows[0]);
}

// The two capacities are one byte below the 12 and 24 bytes of the stored forms.
TEST(CToInterval, ADestinationTooSmallIsRefusedBeforeAnythingIsWritten)
{
    // A plain 5 is valid for both single-field columns, so the missing byte is the only reason to
    // refuse it.
    const std::string v = raw<int32_t>(5);
    for (uint64_t cap : {uint64_t{11}, uint64_t{23}}) {
        // The capacity selects the column it falls short of: 11 goes with the year-month form, 23
        // with the day-time form.
        const dtype_info d = cap == 11 ? ym(INTERVAL_KIND_YEAR, 2) : dt(INTERVAL_KIND_DAY, 2);
        const convtest::C2dOut o = c2d_run(v.data(), 4, RVSQL_C_SLONG, d, cap);
        EXPECT_EQ(o.rc, -70005) << cap;
        // Each byte still holds its filler, printed as EE, so not even the leading field was
        // written.
        EXPECT_EQ(o.all_hex, std::string(2 * cap, 'E'));
    }
}

} // namespace

} // namespace rvi_t_c2d_interval_test
