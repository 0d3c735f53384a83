// Server values into the application's float, double and bit, single values: the float range
// test, what counts as true for a bit, and the text and decimal readers' failures.

#include "calc/dec_round.h"
#include "calc/dec_text.h"
#include "calc/dec_value.h"
#include "calc/interval_value.h"
#include "conv/d2c_num.h"

#include "d2c_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace rvi_t_d2c_float_test { // own names: the test programs are unity builds

using namespace d2ctest;

namespace {

// These C type codes also pick the target width in run: 4 bytes for float, 8 for double and 1 for
// anything else.
constexpr int16_t kFloat = 5, kDouble = 6, kBit = 7;

// Parses the text into an xdec and has it written as a stored field, so a case's source bytes have
// a decimal column's form. Precision 38 and scale 0x81 have to agree with the dtype the tests pair
// with these bytes. A failed parse is reported but does not stop the test.
std::vector<uint8_t> dec(const char* text)
{
    xdec v;
    EXPECT_EQ(xdec_from_char(&v, text, static_cast<uint32_t>(strlen(text))), 0) << text;
    uint8_t rec[XDEC_REC_MAX];
    uint16_t n = 0;
    EXPECT_EQ(xdec_move_to_nrec_fld(rec, &v, 38, 0x81, &n), 0) << text; // floating decimal
    return std::vector<uint8_t>(rec, rec + n);
}

// Sets the second and microsecond fields alone: seconds(0, 500000, 12) is half a second. The kind
// stands in the value and in the column's dtype, and a case has to give both the same one.
std::vector<uint8_t> seconds(int32_t s, int32_t us, int32_t kind)
{
    interval_dt v{0, 0, 0, s, us, INTERVAL_TYPE(kind, 2, 6)};
    std::vector<uint8_t> rec(INTERVAL_DT_REC_LEN);
    zv_interval_dt_write_to_rec(&v, rec.data());
    return rec;
}

struct Case {
    const char* what;
    dtype_info dt;
    std::vector<uint8_t> src;
    int16_t ctype;
    int32_t rc;
    std::vector<uint8_t> out; // the target's bytes when rc is not negative
};

// Converts each case with its own context into a target of w bytes. A code of zero or more must
// deliver the value, report w as stored and needed length, and consume the whole source. A
// negative code must leave all w bytes at 0xA5, so not even part of a value may be written.
void run(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        Ctx ctx;
        std::vector<uint8_t> buf;
        const int64_t w = c.ctype == kFloat ? 4 : c.ctype == kDouble ? 8 : 1;
        const Res r = convert(c.dt, c.src, c.ctype, w, &ctx.z, &buf);
        EXPECT_EQ(r.rc, c.rc) << c.what;
        if (c.rc >= 0) {
            EXPECT_EQ(buf, c.out) << c.what;
            EXPECT_EQ(r.stored, w) << c.what;
            EXPECT_EQ(r.needed, w) << c.what;
            EXPECT_EQ(r.consumed, c.src.size()) << c.what;
        } else {
            EXPECT_EQ(buf, std::vector<uint8_t>(static_cast<size_t>(w), 0xA5)) << c.what << ": nothing written";
        }
    }
}

constexpr int32_t OK = RVI_WARN_SUCCESS;
constexpr int32_t RANGE = RVI_ERR_DATA_OUT_OF_RANGE;
constexpr int32_t FAIL = RVI_ERR_CONVERT_FAILURE;
constexpr int32_t STR = RVI_ERR_CONVERT_STRING;
// A bit target holds exactly 1 or 0, whatever the source was: text -3 gives 1.
const std::vector<uint8_t> T1 = {1}, F0 = {0};

TEST(D2cFloat, FloatAndDoubleTargets)
{
    const dtype_info d8 = dtype(DT_DOUBLE, 8), r4 = dtype(DT_REAL, 4), i8 = dtype(DT_BIGINT, 8),
                     i4 = dtype(DT_INT, 4), dc = dtype(DT_DEC, 38, 0x81), v = dtype(DT_VARCHAR, 40),
                     sec = dtype(DT_INTERVAL_DT, 24, INTERVAL_TYPE(12, 2, 6)),
                     d2h = dtype(DT_INTERVAL_DT, 24, INTERVAL_TYPE(4, 2, 6));
    const double inf = std::numeric_limits<double>::infinity();
    const float finf = std::numeric_limits<float>::infinity();
    // The range rule depends on the source: 1e39 is refused from a DEC but becomes infinity from
    // text, and an infinity passes from REAL but not from DOUBLE. DOUBLE 1e-40 is refused because
    // it lies below the smallest normal float, about 1.18e-38, while either zero passes. Results
    // are compared as bytes, so -0.0 and 0.0 differ. 9007199254740993 is 2^53 + 1, which no double
    // can hold; it rounds to its even neighbour 2^53.
    run({
        {"DOUBLE 1e-40 into float", d8, raw(1e-40), kFloat, RANGE, {}},
        {"DOUBLE 0 into float", d8, raw(0.0), kFloat, OK, raw(0.0f)},
        {"DOUBLE -0 into float keeps its sign", d8, raw(-0.0), kFloat, OK, raw(-0.0f)},
        {"DOUBLE infinity into float", d8, raw(inf), kFloat, RANGE, {}},
        {"DOUBLE 3.5e38 into float", d8, raw(3.5e38), kFloat, RANGE, {}},
        {"DOUBLE largest float", d8, raw(3.4028234663852886e38), kFloat, OK,
         raw(std::numeric_limits<float>::max())},
        {"DOUBLE 0.1 into float rounds", d8, raw(0.1), kFloat, OK, raw(0.1f)},
        {"text 1e39 into float: infinity", v, bytes("1e39"), kFloat, OK, raw(finf)},
        {"text 1e39 into double", v, bytes("1e39"), kDouble, OK, raw(1e39)},
        {"text 1e400 into double", v, bytes("1e400"), kDouble, STR, {}},
        {"text abc into double", v, bytes("abc"), kDouble, STR, {}},
        {"text ' -2.25 ' into double", v, bytes(" -2.25 "), kDouble, OK, raw(-2.25)},
        {"DEC 1e39 into float", dc, dec("1e39"), kFloat, RANGE, {}},
        {"DEC 1e39 into double", dc, dec("1e39"), kDouble, OK, raw(1e39)},
        {"DEC -12.5 into float", dc, dec("-12.5"), kFloat, OK, raw(-12.5f)},
        {"DEC of no bytes into double", dc, {}, kDouble, FAIL, {}},
        {"DEC with a zero digit byte", dc, {0xC1, 0x00}, kFloat, FAIL, {}},
        {"BIGINT 9007199254740993 into double", i8, raw<int64_t>(9007199254740993LL), kDouble, OK,
         raw(9007199254740992.0)},
        {"INTEGER -7 into float", i4, raw<int32_t>(-7), kFloat, OK, raw(-7.0f)},
        {"REAL 1.5 into double", r4, raw(1.5f), kDouble, OK, raw(1.5)},
        {"REAL infinity into float as it is", r4, raw(finf), kFloat, OK, raw(finf)},
        {"SECOND 0.5 into double: whole seconds", sec, seconds(0, 500000, 12), kDouble, OK, raw(0.0)},
        {"DAY TO HOUR into double", d2h, seconds(0, 0, 4), kDouble, RVI_ERR_TYPE_NOT_CONVERTIBLE, {}},
    });
    // A DOUBLE NaN reaches the float as a NaN.
    Ctx ctx;
    std::vector<uint8_t> buf;
    // A NaN has many bit patterns, so this case asks isnan instead of comparing bytes as the table
    // does. Any other code ends the test before the buffer is read.
    ASSERT_EQ(convert(d8, raw(std::numeric_limits<double>::quiet_NaN()), kFloat, 4, &ctx.z, &buf).rc, OK);
    float f;
    memcpy(&f, buf.data(), 4);
    EXPECT_TRUE(std::isnan(f));
}

TEST(D2cFloat, BitTarget)
{
    const dtype_info d8 = dtype(DT_DOUBLE, 8), r4 = dtype(DT_REAL, 4), ti = dtype(DT_TINYINT, 1),
                     bo = dtype(DT_BOOLEAN, 1), i8 = dtype(DT_BIGINT, 8), dc = dtype(DT_DEC, 38, 0x81),
                     v = dtype(DT_VARCHAR, 40), sec = dtype(DT_INTERVAL_DT, 24, INTERVAL_TYPE(12, 2, 6));
    // Floating sources are true when they differ from zero, NaN included. Decimals and text go by
    // the rounded integer: 0.4 becomes 0, 0.5 becomes 1, and DEC 1e30 is refused. BIGINT 2^40 has
    // 32 zero low bits, so a test of those alone would call it false.
    run({
        {"REAL NaN", r4, raw(std::numeric_limits<float>::quiet_NaN()), kBit, OK, T1},
        {"DOUBLE -0.0", d8, raw(-0.0), kBit, OK, F0},
        {"DOUBLE 1e-300", d8, raw(1e-300), kBit, OK, T1},
        {"TINYINT -1", ti, raw<int8_t>(-1), kBit, OK, T1},
        {"BOOLEAN 0", bo, raw<int8_t>(0), kBit, OK, F0},
        {"BIGINT 2^40", i8, raw<int64_t>(1LL << 40), kBit, OK, T1},
        {"DEC 0.4", dc, dec("0.4"), kBit, OK, F0},
        {"DEC 0.5", dc, dec("0.5"), kBit, OK, T1},
        {"DEC 1e30", dc, dec("1e30"), kBit, FAIL, {}},
        {"text -0.4", v, bytes("-0.4"), kBit, OK, F0},
        {"text 0.5", v, bytes("0.5"), kBit, OK, T1},
        {"text -3", v, bytes("-3"), kBit, OK, T1},
        {"text abc", v, bytes("abc"), kBit, STR, {}},
        {"SECOND 0.5", sec, seconds(0, 500000, 12), kBit, OK, F0},
    });
}

} // namespace

} // namespace rvi_t_d2c_float_test
