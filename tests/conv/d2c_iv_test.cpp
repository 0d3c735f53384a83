// Server numbers, intervals and interval text into the application's interval structure:
// each case runs as a single value through rvi_dtype2ctype and as a row of a range through
// rvi_dtype2ctype_ex, and both roads must give the same structure, written out by hand.

#include "calc/dec_text.h"
#include "calc/dec_value.h"
#include "calc/interval_value.h"
#include "conv/d2c_iv.h"
#include "conv/d2c_range.h"
#include "conv/dtype2ctype.h"

#include "d2c_range_util.h"
#include "d2c_test_util.h"
#include "support/le_bytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace rvi_t_d2c_iv_test { // own names: the test programs are unity builds

using namespace d2ctest;
using d2crange::Col;
using d2crange::g_recs;
using d2crange::hex;
using d2crange::Range;

namespace {

// Target codes handed to the conversion as ctype. The structure stores a different code in its
// first field, and in these expectations that code is the ctype less 16: kY 17 is written as 1,
// kDS 26 as 10, kMIS 29 as 13. The literal codes in the ivb calls follow that shift.
constexpr int16_t kY = 17, kM = 18, kD = 19, kH = 20, kMI = 21, kS = 22, kYM = 23, kDH = 24, kDMI = 25,
                  kDS = 26, kHMI = 27, kHS = 28, kMIS = 29;

// The 28 bytes of a structure, assembled byte by byte: code, sign, two padding bytes, five
// little-endian 32-bit fields.
std::vector<uint8_t> ivb(uint32_t code, uint16_t sign, uint32_t f1 = 0, uint32_t f2 = 0, uint32_t f3 = 0,
                         uint32_t f4 = 0, uint32_t f5 = 0)
{
    // Field slots are fixed by meaning, not packed: f1 holds years or days, f2 months or hours, f3
    // minutes, f4 seconds and f5 the fraction in billionths. A lone MINUTE value therefore sits in
    // f3 with f1 and f2 zero. The sizes add up to 4 + 2 + 2 + 5 * 4 = 28.
    std::vector<uint8_t> b;
    lebytes::a32(b, code);
    lebytes::a16(b, sign);
    lebytes::a16(b, 0);
    for (uint32_t f : {f1, f2, f3, f4, f5})
        lebytes::a32(b, f);
    return b;
}

// Parses a literal for the decimal cases. A text that does not parse is reported with EXPECT,
// since ASSERT cannot be used in a function that returns a value, so the caller goes on and the
// failure names the text.
xdec dec(const char* text)
{
    xdec v;
    EXPECT_EQ(xdec_from_char(&v, text, static_cast<uint32_t>(strlen(text))), 0) << text;
    return v;
}

// Builds the stored form of a decimal, which varies in length: only the n bytes the writer reports
// are returned, so the wire size checked as consumed is that of the record and not of the buffer.
std::vector<uint8_t> dec_rec(const char* text)
{
    const xdec v = dec(text);
    uint8_t rec[XDEC_REC_MAX];
    uint16_t n = 0;
    xdec_write_to_rec(&v, rec, &n);
    return std::vector<uint8_t>(rec, rec + n);
}

// The interval kind travels in the column's scale, packed by INTERVAL_TYPE. The kinds used here
// for this family are 0 for YEAR, 1 for YEAR TO MONTH and 2 for MONTH; the refusal test passes 6
// to leave the family.
dtype_info ym_col(int32_t kind)
{
    return dtype(DT_INTERVAL_YM, 12, static_cast<int32_t>(INTERVAL_TYPE(kind, 9, 0)));
}

// Day-time counterpart of ym_col. Kinds used by the cases include 3 for DAY, 6 for DAY TO SECOND,
// 7 for HOUR, 8 for HOUR TO MINUTE, 11 for MINUTE TO SECOND and 12 for SECOND; 1 and 13 serve as
// kinds outside the family.
dtype_info dt_col(int32_t kind)
{
    return dtype(DT_INTERVAL_DT, 24, static_cast<int32_t>(INTERVAL_TYPE(kind, 9, 6)));
}

// The vector is sized before the write because the writer gets only a bare pointer; the record
// length is fixed, unlike that of a decimal.
std::vector<uint8_t> ym_rec(const interval_ym& v)
{
    std::vector<uint8_t> b(INTERVAL_YM_REC_LEN);
    zv_interval_ym_write_to_rec(&v, b.data());
    return b;
}

std::vector<uint8_t> dt_rec(const interval_dt& v)
{
    std::vector<uint8_t> b(INTERVAL_DT_REC_LEN);
    zv_interval_dt_write_to_rec(&v, b.data());
    return b;
}

// One value in both forms: its wire bytes and a one-row batch column holding it.
struct Case {
    // Printed through SCOPED_TRACE, so a failing check inside the shared loop can be traced to its
    // case.
    const char* why;
    dtype_info dt;
    std::vector<uint8_t> wire;
    // A factory and not a ready column, so a table entry stays a constant description and each run
    // builds a fresh column from it.
    std::function<Col()> row;
    int16_t ctype;
    // Expected code of the single value. For a row the same code is looked for in the record list,
    // because the range call itself still succeeds.
    int32_t rc;
    std::vector<uint8_t> want; // for 70000
    // Kept apart from wire.size() because the two roads may count differently: a DEC row counts 30
    // however short its record is, and a text row adds its trailing blanks. Failing cases leave it
    // 0 or unchecked.
    uint32_t row_consumed;
};

// Drives each case down both roads and compares them with the same want bytes, so a difference
// between the roads shows up as a failure of one of them. A new case needs its wire and row to
// describe the same value.
void run(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Ctx ctx;
        std::vector<uint8_t> out;
        const Res r = convert(c.dt, c.wire, c.ctype, 28, &ctx.z, &out);
        EXPECT_EQ(r.rc, c.rc) << "single value";
        // Lengths and consumed bytes are checked only on success; a refused value must instead
        // leave the 0xA5 fill of all 28 bytes as it was.
        if (c.rc == RVI_WARN_SUCCESS) {
            EXPECT_EQ(out, c.want) << "single value";
            EXPECT_EQ(r.stored, 28);
            EXPECT_EQ(r.needed, 28);
            EXPECT_EQ(r.consumed, c.wire.size());
        } else {
            EXPECT_EQ(out, std::vector<uint8_t>(28, 0xA5)) << "nothing written";
        }
        Col col = c.row();
        Range rg(1, 28);
        // One bad row does not fail the range, so success is expected here even for failing cases.
        // The row's outcome is read from flags, 0 for written and 1 for failed, and from g_recs.
        EXPECT_EQ(rg.run(c.dt, col, c.ctype, &ctx.z), RVI_WARN_SUCCESS) << "range";
        if (c.rc == RVI_WARN_SUCCESS) {
            EXPECT_EQ(rg.elem(0, 28), c.want) << "row";
            EXPECT_EQ(rg.flags[0], 0);
            EXPECT_EQ(rg.len[0], 28);
            EXPECT_EQ(rg.st[0], 28);
            EXPECT_EQ(rg.consumed[0], c.row_consumed);
        } else {
            EXPECT_EQ(rg.flags[0], 1);
            // ASSERT, since the next line indexes the first record. When it fails it leaves run,
            // and the remaining cases of the table are not tried.
            ASSERT_EQ(g_recs.size(), 1u);
            EXPECT_EQ(g_recs[0].first, c.rc) << "the row's code";
        }
    }
}

// Captures the value by copy, so the factory remains valid after the table entry's temporaries are
// gone. T is the batch column's element type, which can be wider than the wire type: TINYINT and
// SMALLINT rows are held as int32_t.
template <typename T> std::function<Col()> one(T v)
{
    return [v] { return Col::of(std::vector<T>{v}); };
}

// The blanks are a count held beside the bytes, not part of the string. They stand for trailing
// blanks of the stored value and show up only in the consumed length.
std::function<Col()> text_row(const std::string& s, uint32_t blanks = 0)
{
    return [s, blanks] { return Col::strs({{s, blanks}}); };
}

// ---------------------------------------------------------------- numbers

TEST(D2cInterval, NumbersIntoOneField)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Limits differ by source. Integers and DOUBLE may fill the unsigned field, so 4294967295 fits
    // and 4294967295.9 is cut to it, while DEC 3000000000 is refused though it would fit unsigned,
    // and with the convert failure code. Rounding differs as well: DOUBLE -2.7 becomes 2, DEC 2.5
    // becomes 3. The sign comes from the source before truncation, so REAL -0.5 gives sign 1 with
    // field 0.
    const std::vector<Case> cases = {
        {"TINYINT -128 as DAY", dtype(DT_TINYINT, 1), raw<int8_t>(-128), one<int32_t>(-128), kD,
         RVI_WARN_SUCCESS,
         hex("03 00 00 00 01 00 00 00 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "), 1},
        {"SMALLINT 0 as HOUR", dtype(DT_SMALLINT, 2), raw<int16_t>(0), one<int32_t>(0), kH, RVI_WARN_SUCCESS,
         ivb(4, 0), 2},
        {"INTEGER lowest as MINUTE: the exact magnitude", dtype(DT_INT, 4), raw<int32_t>(INT32_MIN),
         one<int32_t>(INT32_MIN), kMI, RVI_WARN_SUCCESS, ivb(5, 1, 0, 0, 2147483648u), 4},
        {"INTEGER as YEAR", dtype(DT_INT, 4), raw<int32_t>(2024), one<int32_t>(2024), kY, RVI_WARN_SUCCESS,
         ivb(1, 0, 2024), 4},
        {"BIGINT 5,000,000,000 as YEAR does not fit",
         dtype(DT_BIGINT, 8),
         raw<int64_t>(5000000000),
         one<int64_t>(5000000000),
         kY,
         RVI_ERR_DATA_OUT_OF_RANGE,
         {},
         0},
        {"BIGINT -4294967295 as MONTH just fits", dtype(DT_BIGINT, 8), raw<int64_t>(-4294967295),
         one<int64_t>(-4294967295), kM, RVI_WARN_SUCCESS, ivb(2, 1, 0, 4294967295u), 8},
        {"BIGINT lowest as SECOND",
         dtype(DT_BIGINT, 8),
         raw<int64_t>(INT64_MIN),
         one<int64_t>(INT64_MIN),
         kS,
         RVI_ERR_DATA_OUT_OF_RANGE,
         {},
         0},
        {"DOUBLE -2.7 as SECOND: truncated, no fraction", dtype(DT_DOUBLE, 8), raw<double>(-2.7),
         one<double>(-2.7), kS, RVI_WARN_SUCCESS, ivb(6, 1, 0, 0, 0, 2, 0), 8},
        {"DOUBLE 1e10 does not fit",
         dtype(DT_DOUBLE, 8),
         raw<double>(1e10),
         one<double>(1e10),
         kD,
         RVI_ERR_DATA_OUT_OF_RANGE,
         {},
         0},
        {"DOUBLE just below 2^32", dtype(DT_DOUBLE, 8), raw<double>(4294967295.9), one<double>(4294967295.9),
         kD, RVI_WARN_SUCCESS, ivb(3, 0, 4294967295u), 8},
        {"DOUBLE infinity",
         dtype(DT_DOUBLE, 8),
         raw<double>(-INFINITY),
         one<double>(-INFINITY),
         kH,
         RVI_ERR_DATA_OUT_OF_RANGE,
         {},
         0},
        {"DOUBLE NaN reads 0, not negative", dtype(DT_DOUBLE, 8), raw<double>(nan), one<double>(nan), kMI,
         RVI_WARN_SUCCESS, ivb(5, 0), 8},
        {"DOUBLE -0.0 is not negative", dtype(DT_DOUBLE, 8), raw<double>(-0.0), one<double>(-0.0), kY,
         RVI_WARN_SUCCESS, ivb(1, 0), 8},
        {"REAL -0.5 as DAY: negative with a zero field", dtype(DT_REAL, 4), raw<float>(-0.5f),
         one<float>(-0.5f), kD, RVI_WARN_SUCCESS, ivb(3, 1), 4},
        {"DEC 2.5 as YEAR rounds away from zero", dtype(DT_DEC, 0), dec_rec("2.5"), one<xdec>(dec("2.5")), kY,
         RVI_WARN_SUCCESS, ivb(1, 0, 3), 30},
        {"DEC -2.5 as YEAR", dtype(DT_DEC, 0), dec_rec("-2.5"), one<xdec>(dec("-2.5")), kY, RVI_WARN_SUCCESS,
         ivb(1, 1, 3), 30},
        {"DEC -7 as MONTH", dtype(DT_DEC, 0), dec_rec("-7"), one<xdec>(dec("-7")), kM, RVI_WARN_SUCCESS,
         ivb(2, 1, 0, 7), 30},
        {"DEC 3000000000 is outside 32 bits",
         dtype(DT_DEC, 0),
         dec_rec("3000000000"),
         one<xdec>(dec("3000000000")),
         kH,
         RVI_ERR_CONVERT_FAILURE,
         {},
         0},
    };
    run(cases);
}

TEST(D2cInterval, MalformedSourcesAreRefused)
{
    Ctx ctx;
    // A stored decimal the reader refuses is a convert failure, never zero.
    std::vector<uint8_t> bad = dec_rec("12.5");
    // Overwrites the first byte of a valid record, so the length stays plausible and only the
    // content can cause the refusal.
    bad[0] = 0xFF;
    EXPECT_EQ(convert(dtype(DT_DEC, 0), bad, kY, 28, &ctx.z).rc, RVI_ERR_CONVERT_FAILURE);
    EXPECT_EQ(convert(dtype(DT_DEC, 0), std::vector<uint8_t>(25, 1), kY, 28, &ctx.z).rc,
              RVI_ERR_CONVERT_FAILURE);
    // Fixed-length sources must have their full length: 2 bytes for a 4-byte INTEGER here, then 20
    // for a 24-byte day-time record and 8 for a 12-byte year-month one.
    EXPECT_EQ(convert(dtype(DT_INT, 4), {1, 2}, kD, 28, &ctx.z).rc, RVI_ERR_CONVERT_FAILURE);
    EXPECT_EQ(convert(dt_col(6), std::vector<uint8_t>(20, 0), kDS, 28, &ctx.z).rc, RVI_ERR_CONVERT_FAILURE);
    EXPECT_EQ(convert(ym_col(1), std::vector<uint8_t>(8, 0), kYM, 28, &ctx.z).rc, RVI_ERR_CONVERT_FAILURE);
    // An interval column whose kind is outside its family.
    EXPECT_EQ(convert(ym_col(6), ym_rec({1, 2, 0}), kY, 28, &ctx.z).rc, RVI_ERR_TYPE_NOT_CONVERTIBLE);
    // Kind 1 is valid for a year-month column but not for this one. The record itself is well
    // formed, which pins the refusal on the column's kind.
    EXPECT_EQ(convert(dt_col(1), dt_rec({1, 2, 3, 4, 5, 0}), kD, 28, &ctx.z).rc,
              RVI_ERR_TYPE_NOT_CONVERTIBLE);
    Col col = Col::of(std::vector<interval_dt>{{1, 2, 3, 4, 5, 0}, {1, 0, 0, 0, 0, 0}});
    Range rg(2, 28);
    // The kind belongs to the column, so a bad one fails the call as a whole instead of row by
    // row: both flags are 1 and all 2 * 28 = 56 bytes keep their fill.
    EXPECT_EQ(rg.run(dt_col(13), col, kD, &ctx.z), RVI_ERR_TYPE_NOT_CONVERTIBLE);
    EXPECT_EQ(rg.flags, std::vector<uint8_t>(2, 1));
    EXPECT_EQ(rg.buf, std::vector<uint8_t>(56, 0xA5));
}

// An element below 28 bytes fails the whole range before any row.
TEST(D2cInterval, ShortElementsFailTheRange)
{
    Ctx ctx;
    struct Src {
        dtype_info dt;
        Col col;
        int16_t ctype;
    };
    // One source per family, since each may take its own path through the range code: integer,
    // decimal, both interval families and text. All the values would convert if the elements were
    // large enough.
    std::vector<Src> srcs;
    srcs.push_back({dtype(DT_INT, 4), Col::of(std::vector<int32_t>{1, 2}), kD});
    srcs.push_back({dtype(DT_DEC, 0), Col::of(std::vector<xdec>{dec("1"), dec("2")}), kS});
    srcs.push_back({ym_col(1), Col::of(std::vector<interval_ym>{{1, 2, 0}, {3, 4, 0}}), kYM});
    srcs.push_back(
        {dt_col(6), Col::of(std::vector<interval_dt>{{1, 2, 3, 4, 5, 0}, {0, 0, 0, 1, 0, 0}}), kDS});
    srcs.push_back({dtype(DT_VARCHAR, 10), Col::strs({{"1", 0}, {"2", 0}}), kMI});
    for (Src& s : srcs) {
        // 24 bytes per element is one 32-bit field short of the structure. The buffer of 48 bytes
        // must stay untouched, so not even a partial structure is written.
        Range rg(2, 24);
        EXPECT_EQ(rg.run(s.dt, s.col, s.ctype, &ctx.z), RVI_ERR_BUFFER_NOT_ENOUGH) << s.ctype;
        EXPECT_EQ(rg.buf, std::vector<uint8_t>(48, 0xA5));
        EXPECT_EQ(rg.flags, std::vector<uint8_t>(2, 1));
        EXPECT_TRUE(g_recs.empty()) << "no record of its own";
    }
}

// ---------------------------------------------------------------- intervals

TEST(D2cInterval, YearMonthIntervals)
{
    // Both fields carry the sign; together they make -18 months, which the MONTH case expects as
    // sign 1 and magnitude 18.
    const interval_ym m16 = {-1, -6, 0};
    // Values are re-expressed through total months: MONTH 30 becomes 2 years 6 months and YEAR 3
    // becomes 36 months. 400,000,000 years would be 4,800,000,000 months, above the 4,294,967,295
    // a field can hold. The sign outlives dropped months, so MONTH -5 as YEAR is sign 1 with year
    // 0.
    const std::vector<Case> cases = {
        {"-1-6 as MONTH", ym_col(1), ym_rec(m16), one(m16), kM, RVI_WARN_SUCCESS, ivb(2, 1, 0, 18), 12},
        {"-1-6 as YEAR drops the months", ym_col(1), ym_rec(m16), one(m16), kY, RVI_WARN_SUCCESS,
         ivb(1, 1, 1), 12},
        {"-1-6 as YEAR TO MONTH", ym_col(1), ym_rec(m16), one(m16), kYM, RVI_WARN_SUCCESS, ivb(7, 1, 1, 6),
         12},
        {"MONTH 30 as YEAR TO MONTH", ym_col(2), ym_rec({0, 30, 0}), one(interval_ym{0, 30, 0}), kYM,
         RVI_WARN_SUCCESS, ivb(7, 0, 2, 6), 12},
        {"MONTH -5 as YEAR: sign with a zero field", ym_col(2), ym_rec({0, -5, 0}),
         one(interval_ym{0, -5, 0}), kY, RVI_WARN_SUCCESS, ivb(1, 1, 0), 12},
        {"YEAR 3 as MONTH", ym_col(0), ym_rec({3, 0, 0}), one(interval_ym{3, 0, 0}), kM, RVI_WARN_SUCCESS,
         ivb(2, 0, 0, 36), 12},
        {"YEAR 3 as YEAR TO MONTH", ym_col(0), ym_rec({3, 0, 0}), one(interval_ym{3, 0, 0}), kYM,
         RVI_WARN_SUCCESS, ivb(7, 0, 3, 0), 12},
        {"YEAR 400,000,000 as MONTH does not fit",
         ym_col(0),
         ym_rec({400000000, 0, 0}),
         one(interval_ym{400000000, 0, 0}),
         kM,
         RVI_ERR_DATA_OUT_OF_RANGE,
         {},
         0},
    };
    run(cases);
}

TEST(D2cInterval, DayTimeIntervalsReExpressed)
{
    // Every non-zero field of a negative interval is negative, and the fifth counts microseconds,
    // so -500000 must come out as 500000000 billionths.
    const interval_dt ds = {-1, -2, -3, -4, -500000, 0}; // -1 02:03:04.5
    // All these cases share one source and differ only in target and expected bytes, so each shows
    // which units are folded together and which are dropped.
    auto c6 = [&](int16_t ctype, std::vector<uint8_t> want) {
        return Case{"DAY TO SECOND -1 02:03:04.5",
                    dt_col(6),
                    dt_rec(ds),
                    one(ds),
                    ctype,
                    RVI_WARN_SUCCESS,
                    std::move(want),
                    24};
    };
    const interval_dt hm = {0, 0, -30, 0, 0, 0};
    // The smallest negative step, one microsecond: the sign must survive although only the
    // fraction, 1000 billionths, is non-zero.
    const interval_dt us = {0, 0, 0, 0, -1, 0};
    // Seconds lead this kind and may exceed 59. 3725.25 seconds is 1:02:05.25, which the wider
    // targets must split into hours, minutes and seconds.
    const interval_dt s3725 = {0, 0, 0, 3725, 250000, 0};
    // For the shared source, one day is 86400 seconds and 2:03:04 is 7384, giving 93784; in
    // minutes it is 1440 + 123 = 1563, or 1B 06 in little-endian hex. As SECOND, 30,000 days is
    // 2,592,000,000 and fits only unsigned, while 50,000 days is 4,320,000,000 and does not.
    // Unlike year-month values, -0:30 as HOUR loses its sign, because no written field is
    // non-zero.
    const std::vector<Case> cases = {
        c6(kD, ivb(3, 1, 1)),
        c6(kH, ivb(4, 1, 0, 26)),
        c6(kMI, hex("05 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 1B 06 00 00 00 00 00 00 00 00 00 00 ")),
        c6(kS, ivb(6, 1, 0, 0, 0, 93784, 500000000)),
        c6(kHS, ivb(12, 1, 0, 26, 3, 4, 500000000)),
        c6(kDMI, ivb(9, 1, 1, 2, 3)),
        c6(kDS, ivb(10, 1, 1, 2, 3, 4, 500000000)),
        c6(kMIS, ivb(13, 1, 0, 0, 1563, 4, 500000000)),
        {"HOUR TO MINUTE -0:30 as HOUR: nothing non-zero, sign 0", dt_col(8), dt_rec(hm), one(hm), kH,
         RVI_WARN_SUCCESS, ivb(4, 0), 24},
        {"HOUR TO MINUTE -0:30 as HOUR TO MINUTE", dt_col(8), dt_rec(hm), one(hm), kHMI, RVI_WARN_SUCCESS,
         ivb(11, 1, 0, 0, 30), 24},
        {"SECOND -0.000001 as SECOND", dt_col(12), dt_rec(us), one(us), kS, RVI_WARN_SUCCESS,
         ivb(6, 1, 0, 0, 0, 0, 1000), 24},
        {"SECOND -0.000001 as HOUR TO SECOND", dt_col(12), dt_rec(us), one(us), kHS, RVI_WARN_SUCCESS,
         ivb(12, 1, 0, 0, 0, 0, 1000), 24},
        {"DAY 3 as MINUTE TO SECOND", dt_col(3), dt_rec({3, 0, 0, 0, 0, 0}),
         one(interval_dt{3, 0, 0, 0, 0, 0}), kMIS, RVI_WARN_SUCCESS, ivb(13, 0, 0, 0, 4320), 24},
        {"DAY 50,000 as SECOND does not fit",
         dt_col(3),
         dt_rec({50000, 0, 0, 0, 0, 0}),
         one(interval_dt{50000, 0, 0, 0, 0, 0}),
         kS,
         RVI_ERR_DATA_OUT_OF_RANGE,
         {},
         0},
        {"DAY 30,000 as SECOND", dt_col(3), dt_rec({30000, 0, 0, 0, 0, 0}),
         one(interval_dt{30000, 0, 0, 0, 0, 0}), kS, RVI_WARN_SUCCESS, ivb(6, 0, 0, 0, 0, 2592000000u), 24},
        {"SECOND 3725.25 as DAY TO SECOND", dt_col(12), dt_rec(s3725), one(s3725), kDS, RVI_WARN_SUCCESS,
         ivb(10, 0, 0, 1, 2, 5, 250000000), 24},
        {"SECOND 3725.25 as MINUTE TO SECOND", dt_col(12), dt_rec(s3725), one(s3725), kMIS, RVI_WARN_SUCCESS,
         ivb(13, 0, 0, 0, 62, 5, 250000000), 24},
        {"SECOND 3725.25 as DAY TO HOUR drops minutes", dt_col(12), dt_rec(s3725), one(s3725), kDH,
         RVI_WARN_SUCCESS, ivb(8, 0, 0, 1), 24},
        {"HOUR 49 as DAY TO MINUTE", dt_col(7), dt_rec({0, 49, 0, 0, 0, 0}),
         one(interval_dt{0, 49, 0, 0, 0, 0}), kDMI, RVI_WARN_SUCCESS, ivb(9, 0, 2, 1, 0), 24},
        {"HOUR TO MINUTE 25:59 as DAY TO SECOND", dt_col(8), dt_rec({0, 25, 59, 0, 0, 0}),
         one(interval_dt{0, 25, 59, 0, 0, 0}), kDS, RVI_WARN_SUCCESS, ivb(10, 0, 1, 1, 59, 0, 0), 24},
        {"MINUTE TO SECOND 1500:30.000002 as DAY TO SECOND", dt_col(11), dt_rec({0, 0, 1500, 30, 2, 0}),
         one(interval_dt{0, 0, 1500, 30, 2, 0}), kDS, RVI_WARN_SUCCESS, ivb(10, 0, 1, 1, 0, 30, 2000), 24},
        {"fields the kind does not hold are not read", dt_col(3), dt_rec({2, -5, -6, -7, -8, 0}),
         one(interval_dt{2, -5, -6, -7, -8, 0}), kS, RVI_WARN_SUCCESS, ivb(6, 0, 0, 0, 0, 172800), 24},
    };
    run(cases);
}

// ---------------------------------------------------------------- text

TEST(D2cInterval, TextOfEveryKind)
{
    const dtype_info vc = dtype(DT_VARCHAR, 60);
    // The single value is the bare text while the row gets three trailing blanks, so every case
    // also shows that blanks do not change the result. The row's consumed length counts them:
    // "2-3" gives 3 + 3 = 6.
    auto t = [&](const char* why, const char* text, int16_t ctype, int32_t rc,
                 std::vector<uint8_t> want = {}) {
        const std::string s = text;
        return Case{why,   vc, bytes(s),        text_row(s, 3),
                    ctype, rc, std::move(want), static_cast<uint32_t>(s.size() + 3)};
    };
    // Only the leading field may run past its usual range: 27:30 and 100:59.9 are taken, 1-14 is
    // refused. Nor is text re-expressed as interval columns are: a DAY TO SECOND text is refused
    // for MINUTE TO SECOND. The zero-byte case gives its length of 3 explicitly, or the string
    // would end after the 5 and convert.
    const std::vector<Case> cases = {
        t("5 as YEAR", "5", kY, RVI_WARN_SUCCESS, ivb(1, 0, 5)),
        t("-5 as MONTH", "-5", kM, RVI_WARN_SUCCESS, ivb(2, 1, 0, 5)),
        t("1-14 has months above 11", "1-14", kYM, RVI_ERR_TYPE_NOT_CONVERTIBLE),
        t("2-3 as YEAR TO MONTH", "2-3", kYM, RVI_WARN_SUCCESS, ivb(7, 0, 2, 3)),
        t("-0-5 keeps its sign", "-0-5", kYM, RVI_WARN_SUCCESS, ivb(7, 1, 0, 5)),
        t("1 2:30:15.5 as DAY TO SECOND", "1 2:30:15.5", kDS, RVI_WARN_SUCCESS,
          ivb(10, 0, 1, 2, 30, 15, 500000000)),
        t("-3 as DAY", "-3", kD, RVI_WARN_SUCCESS, ivb(3, 1, 3)),
        t("0 as DAY", "0", kD, RVI_WARN_SUCCESS, ivb(3, 0, 0)),
        t("-1 00 as DAY TO HOUR", "-1 00", kDH, RVI_WARN_SUCCESS, ivb(8, 1, 1, 0)),
        t("-5 as SECOND", "-5", kS, RVI_WARN_SUCCESS, ivb(6, 1, 0, 0, 0, 5, 0)),
        t("12 as HOUR", "12", kH, RVI_WARN_SUCCESS, ivb(4, 0, 0, 12)),
        t("90 as MINUTE", "90", kMI, RVI_WARN_SUCCESS, ivb(5, 0, 0, 0, 90)),
        t("3 04:05 as DAY TO MINUTE", "3 04:05", kDMI, RVI_WARN_SUCCESS, ivb(9, 0, 3, 4, 5)),
        t("27:30 as HOUR TO MINUTE", "27:30", kHMI, RVI_WARN_SUCCESS, ivb(11, 0, 0, 27, 30)),
        t("-1:02:03.000004 as HOUR TO SECOND", "-1:02:03.000004", kHS, RVI_WARN_SUCCESS,
          ivb(12, 1, 0, 1, 2, 3, 4000)),
        t("100:59.9 as MINUTE TO SECOND", "100:59.9", kMIS, RVI_WARN_SUCCESS,
          ivb(13, 0, 0, 0, 100, 59, 900000000)),
        t("a DAY TO SECOND text is not MINUTE TO SECOND", "1 02:03:04", kMIS, RVI_ERR_TYPE_NOT_CONVERTIBLE),
        t("abc", "abc", kMI, RVI_ERR_TYPE_NOT_CONVERTIBLE),
        Case{"a zero byte does not end the text",
             vc,
             bytes(std::string("5\0"
                               "9",
                               3)),
             text_row(std::string("5\0"
                                  "9",
                                  3)),
             kY,
             RVI_ERR_TYPE_NOT_CONVERTIBLE,
             {},
             0},
        t("a literal of the kind", "INTERVAL '1-2' YEAR TO MONTH", kYM, RVI_WARN_SUCCESS, ivb(7, 0, 1, 2)),
    };
    run(cases);
}

TEST(D2cInterval, TextRowsFailOneByOneAndKeepTheirLengths)
{
    Ctx ctx;
    const dtype_info ch = dtype(DT_CHAR, 8);
    // Each row fills the declared 8 bytes, as 1 + 7 or 3 + 5. The bad text stands in the middle to
    // show that the rows after a failure are still converted.
    Col col = Col::strs({{"5", 7}, {"abc", 5}, {"7", 7}});
    Range rg(3, 28);
    EXPECT_EQ(rg.run(ch, col, kMI, &ctx.z), RVI_WARN_SUCCESS);
    EXPECT_EQ(rg.elem(0, 28), ivb(5, 0, 0, 0, 5));
    // The failed row's element keeps its fill, so its neighbours are written at their own places
    // and nothing spills into it.
    EXPECT_EQ(rg.elem(1, 28), std::vector<uint8_t>(28, 0xA5));
    EXPECT_EQ(rg.elem(2, 28), ivb(5, 0, 0, 0, 7));
    EXPECT_EQ(rg.flags, (std::vector<uint8_t>{0, 1, 0}));
    // Guards the index on the next line, and shows that the two good rows leave no record.
    ASSERT_EQ(g_recs.size(), 1u);
    EXPECT_EQ(g_recs[0], std::make_pair(RVI_ERR_TYPE_NOT_CONVERTIBLE, 12));
    EXPECT_EQ(rg.consumed[0], 8u) << "stored bytes and trailing blanks";
    EXPECT_EQ(rg.consumed[2], 8u);
    EXPECT_EQ(rg.st[0], 28);
    EXPECT_EQ(rg.stored[2], 28);
}

TEST(D2cInterval, LongTextIsCut)
{
    Ctx ctx;
    // What lies past the first 32,767 bytes is never read.
    std::string s = "42";
    // Blanks fill the text up to exactly 32767 bytes, so the part that is read is "42" and
    // trailing blanks, which is a valid DAY.
    s.resize(32767, ' ');
    // Starts at the first byte past the cut. Reading even one byte further would put a letter
    // after the blanks and make the text no number.
    s += "garbage";
    s.resize(40000, 'x');
    std::vector<uint8_t> out;
    const Res r = convert(dtype(DT_CLOB, 0), bytes(s), kD, 28, &ctx.z, &out);
    EXPECT_EQ(r.rc, RVI_WARN_SUCCESS);
    EXPECT_EQ(out, ivb(3, 0, 42));
    // The cut limits what is parsed, not what is reported: the whole source of 40000 bytes counts
    // as consumed.
    EXPECT_EQ(r.consumed, 40000u);
}

} // namespace

} // namespace rvi_t_d2c_iv_test
