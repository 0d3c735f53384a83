// Server values into the application's eight integer types, single values: each source class's
// fit rule, the codes of its failures, and the cells where the rules of a class differ.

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

namespace rvi_t_d2c_int_test { // own names: the test programs are unity builds

using namespace d2ctest;

namespace {

// C types of the integer targets.
constexpr int16_t kS8 = 8, kU8 = 9, kS16 = 1, kU16 = 2, kS32 = 3, kU32 = 4, kS64 = 10, kU64 = 11;

// Parses the text and writes it as a stored field of precision 38 and scale 10, the same pair the
// decimal test declares in its dtype.
std::vector<uint8_t> dec(const char* text)
{
    xdec v;
    EXPECT_EQ(xdec_from_char(&v, text, static_cast<uint32_t>(strlen(text))), 0) << text;
    uint8_t rec[XDEC_REC_MAX];
    uint16_t n = 0;
    EXPECT_EQ(xdec_move_to_nrec_fld(rec, &v, 38, 10, &n), 0) << text;
    return std::vector<uint8_t>(rec, rec + n);
}

// The kind is stored with the value, and the cases declare the same kind in the column's dtype.
std::vector<uint8_t> ym(int32_t years, int32_t months, int32_t kind)
{
    interval_ym v{years, months, INTERVAL_TYPE(kind, 2, 0)};
    std::vector<uint8_t> rec(INTERVAL_YM_REC_LEN);
    zv_interval_ym_write_to_rec(&v, rec.data());
    return rec;
}

// Fields are stored as given, with nothing carried over: 70 minutes stays 70 and does not become 1
// hour 10, which the MINUTE case relies on.
std::vector<uint8_t> dts(int32_t d, int32_t h, int32_t mi, int32_t s, int32_t us, int32_t kind)
{
    interval_dt v{d, h, mi, s, us, INTERVAL_TYPE(kind, 2, 6)};
    std::vector<uint8_t> rec(INTERVAL_DT_REC_LEN);
    zv_interval_dt_write_to_rec(&v, rec.data());
    return rec;
}

// The default branch serves both 64-bit targets, so a C type of another width needs its own case
// here.
int64_t width(int16_t ctype)
{
    switch (ctype) {
    case kS8:
    case kU8: return 1;
    case kS16:
    case kU16: return 2;
    case kS32:
    case kU32: return 4;
    default: return 8;
    }
}

// The bytes an integer target holds: the low `width` bytes of the 64-bit pattern.
std::vector<uint8_t> target(int16_t ctype, uint64_t pattern)
{
    // The pattern is narrowed first and then copied, so the bytes come out in the machine's own
    // order, as the converted integer does. The pattern of -3 cut to two bytes is FFFD, stored as
    // FD FF on a little-endian machine.
    std::vector<uint8_t> b(static_cast<size_t>(width(ctype)));
    switch (b.size()) {
    case 1: b[0] = static_cast<uint8_t>(pattern); break;
    case 2: { const uint16_t v = static_cast<uint16_t>(pattern); memcpy(b.data(), &v, 2); break; }
    case 4: { const uint32_t v = static_cast<uint32_t>(pattern); memcpy(b.data(), &v, 4); break; }
    default: memcpy(b.data(), &pattern, 8); break;
    }
    return b;
}

struct Case {
    const char* what;
    dtype_info dt;
    std::vector<uint8_t> src;
    int16_t ctype;
    int32_t rc;
    uint64_t value; // pattern stored when rc is not negative
};

// Converts each case with its own context into a target of the C type's exact width. Zero and
// warnings must deliver the expected pattern with matching lengths and the whole source consumed;
// an error must leave the 0xA5 bytes untouched. The value member is not looked at for an error, so
// those cases carry 0 there.
void run(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        Ctx ctx;
        std::vector<uint8_t> buf;
        const int64_t w = width(c.ctype);
        const Res r = convert(c.dt, c.src, c.ctype, w, &ctx.z, &buf);
        EXPECT_EQ(r.rc, c.rc) << c.what;
        if (c.rc >= 0) {
            EXPECT_EQ(buf, target(c.ctype, c.value)) << c.what;
            EXPECT_EQ(r.stored, w) << c.what;
            EXPECT_EQ(r.needed, w) << c.what;
            EXPECT_EQ(r.consumed, c.src.size()) << c.what;
        } else {
            EXPECT_EQ(buf, std::vector<uint8_t>(static_cast<size_t>(w), 0xA5)) << c.what << ": nothing written";
        }
    }
}

constexpr int32_t OK = RVI_WARN_SUCCESS;
// A warning, not an error: run still expects a stored value with it.
constexpr int32_t LOST = RVI_WARN_LOST_SCALE;
constexpr int32_t RANGE = RVI_ERR_DATA_OUT_OF_RANGE;
constexpr int32_t FAIL = RVI_ERR_CONVERT_FAILURE;
constexpr int32_t STR = RVI_ERR_CONVERT_STRING;

// The cast works modulo 2^64, so neg(-3) is 0xFFFFFFFFFFFFFFFD; target then keeps as many low
// bytes as the C type has.
uint64_t neg(int64_t v)
{
    return static_cast<uint64_t>(v);
}

TEST(D2cInt, IntegersAndBits)
{
    const dtype_info bit = dtype(DT_BIT, 1), ti = dtype(DT_TINYINT, 1), si = dtype(DT_SMALLINT, 2),
                     i4 = dtype(DT_INT, 4), i8 = dtype(DT_BIGINT, 8);
    // The source types do not share one rule for negative values. Into unsigned 32, -1 from
    // TINYINT or INTEGER is stored as 4294967295, while SMALLINT and BIGINT refuse it. Into
    // unsigned 64, TINYINT and BIGINT give out of range but INTEGER gives convert failure.
    // Bringing these cells into line with each other would change results that the cases fix. A
    // source of the wrong length is a convert failure, whatever the target.
    run({
        {"BIT 7 into signed 64", bit, {7}, kS64, OK, 1},
        {"BIT 0 into unsigned 8", bit, {0}, kU8, OK, 0},
        {"BIT 1 into unsigned 32", bit, {1}, kU32, OK, 1},
        {"TINYINT -1 into unsigned 32: two's complement", ti, raw<int8_t>(-1), kU32, OK, 4294967295u},
        {"TINYINT -1 into unsigned 8", ti, raw<int8_t>(-1), kU8, RANGE, 0},
        {"TINYINT -1 into unsigned 64", ti, raw<int8_t>(-1), kU64, RANGE, 0},
        {"TINYINT -128 into signed 8", ti, raw<int8_t>(-128), kS8, OK, neg(-128)},
        {"SMALLINT -1 into unsigned 32", si, raw<int16_t>(-1), kU32, RANGE, 0},
        {"SMALLINT 200 into signed 8", si, raw<int16_t>(200), kS8, RANGE, 0},
        {"SMALLINT 200 into unsigned 8", si, raw<int16_t>(200), kU8, OK, 200},
        {"SMALLINT -32768 into signed 16", si, raw<int16_t>(-32768), kS16, OK, neg(-32768)},
        {"INTEGER -1 into unsigned 32: two's complement", i4, raw<int32_t>(-1), kU32, OK, 4294967295u},
        {"INTEGER -1 into unsigned 64: convert failure", i4, raw<int32_t>(-1), kU64, FAIL, 0},
        {"INTEGER 65535 into unsigned 16", i4, raw<int32_t>(65535), kU16, OK, 65535},
        {"INTEGER 65536 into unsigned 16", i4, raw<int32_t>(65536), kU16, RANGE, 0},
        {"INTEGER -7 into signed 64", i4, raw<int32_t>(-7), kS64, OK, neg(-7)},
        {"BIGINT 2^31 into signed 32", i8, raw<int64_t>(2147483648LL), kS32, RANGE, 0},
        {"BIGINT -1 into unsigned 32", i8, raw<int64_t>(-1), kU32, RANGE, 0},
        {"BIGINT 4294967295 into unsigned 32", i8, raw<int64_t>(4294967295LL), kU32, OK, 4294967295u},
        {"BIGINT max into unsigned 64", i8, raw<int64_t>(INT64_MAX), kU64, OK, static_cast<uint64_t>(INT64_MAX)},
        {"BIGINT -1 into unsigned 64", i8, raw<int64_t>(-1), kU64, RANGE, 0},
        {"INTEGER of 3 bytes", i4, {1, 2, 3}, kS64, FAIL, 0},
        {"BIT of no bytes", bit, {}, kS32, FAIL, 0},
    });
}

TEST(D2cInt, FloatingSourcesTruncate)
{
    const dtype_info r4 = dtype(DT_REAL, 4), d8 = dtype(DT_DOUBLE, 8);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A lost fraction gives the LOST warning with the truncated value. The order of the steps
    // shows at -0.5: unsigned 8 truncates to 0 first and accepts it, while unsigned 16 checks the
    // bounds first and refuses. At the upper limits precision decides: a float cannot hold
    // 2147483647, and the nearest one is 2^31, so REAL 2^31 passes and is stored as the maximum. A
    // double holds that limit exactly and 2^31 is refused, but at 2^63 and 2^64 the double has the
    // float's problem and gives the maximum too.
    run({
        {"DOUBLE 3.0", d8, raw(3.0), kS32, OK, 3},
        {"DOUBLE 3.7", d8, raw(3.7), kS32, LOST, 3},
        {"DOUBLE -3.7", d8, raw(-3.7), kS32, LOST, neg(-3)},
        {"DOUBLE -0.5 into unsigned 8: truncated first", d8, raw(-0.5), kU8, LOST, 0},
        {"DOUBLE 255.5 into unsigned 8", d8, raw(255.5), kU8, LOST, 255},
        {"DOUBLE 256 into unsigned 8", d8, raw(256.0), kU8, RANGE, 0},
        {"DOUBLE -0.5 into unsigned 16: bounds first", d8, raw(-0.5), kU16, RANGE, 0},
        {"DOUBLE 1e10 into signed 8: saturated, then out of range", d8, raw(1e10), kS8, RANGE, 0},
        {"REAL 2147483648 into signed 32: the maximum", r4, raw(2147483648.0f), kS32, LOST, 2147483647},
        {"DOUBLE 2147483648 into signed 32", d8, raw(2147483648.0), kS32, RANGE, 0},
        {"REAL 4294967296 into unsigned 32", r4, raw(4294967296.0f), kU32, LOST, 4294967295u},
        {"DOUBLE 4294967296 into unsigned 32", d8, raw(4294967296.0), kU32, RANGE, 0},
        {"DOUBLE 2^63 into signed 64: the maximum", d8, raw(9223372036854775808.0), kS64, LOST,
         static_cast<uint64_t>(INT64_MAX)},
        {"DOUBLE 2^64 into unsigned 64: the maximum", d8, raw(18446744073709551616.0), kU64, LOST, UINT64_MAX},
        {"DOUBLE 2^65 into unsigned 64", d8, raw(36893488147419103232.0), kU64, RANGE, 0},
        {"DOUBLE NaN into signed 16: 0 with a warning", d8, raw(nan), kS16, LOST, 0},
        {"DOUBLE -inf into signed 64", d8, raw(-std::numeric_limits<double>::infinity()), kS64, RANGE, 0},
        {"REAL -2.5 into signed 64", r4, raw(-2.5f), kS64, LOST, neg(-2)},
        {"REAL of 2 bytes", r4, {0, 0}, kS32, FAIL, 0},
    });
}

TEST(D2cInt, DecimalsRoundHalfAwayFromZero)
{
    const dtype_info d = dtype(DT_DEC, 38, 10);
    // With the bytes written out here, these cases test the reader without depending on the writer
    // that dec() calls.
    const std::vector<uint8_t> neg12345 = {0x3D, 0x64, 0x4E, 0x38, 0x66}; // -123.45, by hand
    // Unlike the floating sources, a decimal that loses its fraction is a plain success: 2.5 gives
    // 3 and no warning. The 64-bit targets answer convert failure where the narrower ones answer
    // out of range, as -123.45 shows for the two unsigned widths. Unsigned 64 also refuses -0.3,
    // although it would round to 0, which unsigned 32 accepts.
    run({
        {"DEC 2.5", d, dec("2.5"), kS32, OK, 3},
        {"DEC -2.5", d, dec("-2.5"), kS32, OK, neg(-3)},
        {"DEC 2.49", d, dec("2.49"), kS32, OK, 2},
        {"DEC -0.3 into unsigned 64", d, dec("-0.3"), kU64, FAIL, 0},
        {"DEC -0.3 into unsigned 32", d, dec("-0.3"), kU32, OK, 0},
        {"DEC 10^19 into signed 64", d, dec("10000000000000000000"), kS64, FAIL, 0},
        {"DEC 10^19 into unsigned 64", d, dec("10000000000000000000"), kU64, OK, 10000000000000000000u},
        {"DEC 70000 into signed 16", d, dec("70000"), kS16, RANGE, 0},
        {"DEC -123.45 into unsigned 32", d, neg12345, kU32, RANGE, 0},
        {"DEC -123.45 into unsigned 64", d, neg12345, kU64, FAIL, 0},
        {"DEC -123.45 into signed 8", d, neg12345, kS8, OK, neg(-123)},
        {"DEC 0 into unsigned 8", d, {0x80}, kU8, OK, 0},
        // A stored form of bad length is refused, never read as zero.
        {"DEC of no bytes", d, {}, kS32, FAIL, 0},
        {"DEC of 22 bytes", d, std::vector<uint8_t>(22, 0xC1), kS32, FAIL, 0},
        {"DEC with a zero digit byte", d, {0xC1, 0x00}, kS32, FAIL, 0},
    });
}

TEST(D2cInt, TextIsParsed)
{
    const dtype_info v = dtype(DT_VARCHAR, 40);
    // Text goes through a number first and is then tested against the target. 300 is a readable
    // number and so fails as out of range, while 4x cannot be read and twenty nines exceed 64
    // bits, and both give the string error. Halves round away from zero without a warning, 12.5 to
    // 13 and -12.5 to -13. A negative number is refused for unsigned 32 too, unlike INTEGER -1.
    run({
        {"' 42 ' into unsigned 8", v, bytes(" 42 "), kU8, OK, 42},
        {"300 into unsigned 8", v, bytes("300"), kU8, RANGE, 0},
        {"4x", v, bytes("4x"), kS32, STR, 0},
        {"1e2", v, bytes("1e2"), kS16, OK, 100},
        {"twenty nines", v, bytes(std::string(20, '9')), kS64, STR, 0},
        {"12.5 rounds half up", v, bytes("12.5"), kS32, OK, 13},
        {"-12.5", v, bytes("-12.5"), kS32, OK, neg(-13)},
        {"-1 into unsigned 64", v, bytes("-1"), kU64, RANGE, 0},
        {"-1 into unsigned 32", v, bytes("-1"), kU32, RANGE, 0},
        {"9223372036854775807 into signed 64", v, bytes("9223372036854775807"), kS64, OK,
         static_cast<uint64_t>(INT64_MAX)},
    });
    // Blank text never reaches the member: the dispatcher answers it first.
    Ctx ctx;
    // The code differs from the string error that unreadable text such as 4x gives.
    EXPECT_EQ(convert(v, bytes("   "), kS32, 4, &ctx.z).rc, RVI_ERR_ILLEGAL_CHARACTER);
}

TEST(D2cInt, IntervalsTakeTheirField)
{
    const dtype_info month = dtype(DT_INTERVAL_YM, 12, INTERVAL_TYPE(2, 2, 0));
    const dtype_info year = dtype(DT_INTERVAL_YM, 12, INTERVAL_TYPE(0, 2, 0));
    const dtype_info y2m = dtype(DT_INTERVAL_YM, 12, INTERVAL_TYPE(1, 2, 0));
    // Kind 3 is the one the day column below uses, so this dtype pairs a year-month type with a
    // day-time kind.
    const dtype_info ym_day = dtype(DT_INTERVAL_YM, 12, INTERVAL_TYPE(3, 2, 0));
    const dtype_info day = dtype(DT_INTERVAL_DT, 24, INTERVAL_TYPE(3, 2, 6));
    const dtype_info hour = dtype(DT_INTERVAL_DT, 24, INTERVAL_TYPE(7, 2, 6));
    const dtype_info minute = dtype(DT_INTERVAL_DT, 24, INTERVAL_TYPE(10, 2, 6));
    const dtype_info second = dtype(DT_INTERVAL_DT, 24, INTERVAL_TYPE(12, 2, 6));
    const dtype_info d2h = dtype(DT_INTERVAL_DT, 24, INTERVAL_TYPE(4, 2, 6));
    // Kind 2 is the one the month column above uses, which makes this the reverse mismatch: a
    // day-time type with a year-month kind.
    const dtype_info dt_year = dtype(DT_INTERVAL_DT, 24, INTERVAL_TYPE(2, 2, 6));
    // The kind in the dtype picks the field to deliver. A kind with one field converts, one that
    // spans two is not convertible, and one from the other interval family is a general error.
    // Field values then meet the target's range, with one exception: MONTH -14 into unsigned 32 is
    // stored as 2^32 - 14 = 4294967282, though unsigned 16 refuses it. SECOND 12.75 drops its
    // fraction without a warning, unlike a DOUBLE.
    run({
        {"MONTH -14 into signed 8", month, ym(0, -14, 2), kS8, OK, neg(-14)},
        {"MONTH -14 into unsigned 32: two's complement", month, ym(0, -14, 2), kU32, OK, 4294967282u},
        {"MONTH -14 into unsigned 16", month, ym(0, -14, 2), kU16, RANGE, 0},
        {"YEAR 300 into signed 8", year, ym(300, 0, 0), kS8, RANGE, 0},
        {"YEAR 300 into signed 16", year, ym(300, 0, 0), kS16, OK, 300},
        {"YEAR TO MONTH", y2m, ym(1, 2, 1), kS64, RVI_ERR_TYPE_NOT_CONVERTIBLE, 0},
        {"year-month column of a day kind", ym_day, ym(0, 1, 3), kS32, RVI_ERR_GENERAL, 0},
        {"SECOND 12.75 into signed 32", second, dts(0, 0, 0, 12, 750000, 12), kS32, OK, 12},
        {"DAY -3 into unsigned 64", day, dts(-3, 0, 0, 0, 0, 3), kU64, RANGE, 0},
        {"DAY -3 into signed 64", day, dts(-3, 0, 0, 0, 0, 3), kS64, OK, neg(-3)},
        {"HOUR 5", hour, dts(0, 5, 0, 0, 0, 7), kU8, OK, 5},
        {"MINUTE 70", minute, dts(0, 0, 70, 0, 0, 10), kS16, OK, 70},
        {"DAY TO HOUR", d2h, dts(1, 2, 0, 0, 0, 4), kS32, RVI_ERR_TYPE_NOT_CONVERTIBLE, 0},
        {"day-time column of a month kind", dt_year, dts(1, 0, 0, 0, 0, 2), kS32, RVI_ERR_GENERAL, 0},
    });
}

TEST(D2cInt, BinaryIsBigEndian)
{
    const dtype_info b = dtype(DT_BINARY, 10);
    std::vector<uint8_t> first01(10, 0);
    first01[0] = 1;
    // The last byte counts least, so 01 02 at the end is 1 * 256 + 2 = 258. Ten bytes are accepted
    // as long as the ones beyond the low eight are zero; a leading 01 makes the value 2^72 and
    // fails. Eight FF bytes are refused for unsigned 64 but stored for signed 64, where the
    // pattern reads as -1.
    run({
        {"00 x8 01 02 into signed 64", b, {0, 0, 0, 0, 0, 0, 0, 0, 1, 2}, kS64, OK, 258},
        {"00 x8 01 02 into unsigned 64", b, {0, 0, 0, 0, 0, 0, 0, 0, 1, 2}, kU64, OK, 258},
        {"first byte 01 of 10", b, first01, kS64, FAIL, 0},
        {"eight FF into unsigned 64", b, std::vector<uint8_t>(8, 0xFF), kU64, RANGE, 0},
        {"eight FF into signed 64", b, std::vector<uint8_t>(8, 0xFF), kS64, OK, UINT64_MAX},
    });
    // Only the 64-bit targets are cells of BINARY.
    Ctx ctx;
    // The value 1 would fit, so the refusal comes from the pair of types and not from the range.
    EXPECT_EQ(convert(b, {1}, kS32, 4, &ctx.z).rc, RVI_ERR_TYPE_NOT_CONVERTIBLE);
}

// ROWID: the 12 bytes (node 2, partition 4, row 6, big-endian) packed into the old 64-bit form by
// the context's layout, then the target's test on the packed value.
TEST(D2cInt, RowidPacksByTheLayout)
{
    // The parts of the context that differ between the two layouts; the row width is 48 bits in
    // both and is set in the loop.
    struct Layout {
        int16_t node_bits;
        int32_t max_epno;
        int16_t max_node;
    };
    // With no node bits, the 16 bits above the row belong to the partition, whose highest number
    // here is 0xFFFE.
    const Layout plain{0, 0xFFFE, 0}; // outside clusters: partition above row 48 bits
    // Two node bits leave 14 for the partition, hence the limit 0x3FFF: 2 + 14 + 48 = 64.
    const Layout nodes{2, 0x3FFF, 3}; // node in the top 2 bits
    struct RdCase {
        const char* what;
        Layout l;
        std::vector<uint8_t> bin;
        int16_t ctype;
        int32_t rc;
        uint64_t value;
    };
    // Bytes 0 and 1 are the node, 2 to 5 the partition and 6 to 11 the row, each with its highest
    // byte first.
    const std::vector<uint8_t> part5row7 = {0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 7};
    const std::vector<uint8_t> row100 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100};
    const std::vector<uint8_t> row2p32m1 = {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    const std::vector<uint8_t> row2p32 = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    const std::vector<uint8_t> row2p31 = {0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0};
    const std::vector<uint8_t> node1 = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const std::vector<uint8_t> node2row1 = {0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // Packing comes first and the target's range test second. Partition 5 row 7 packs to 5 * 2^48
    // + 7 = 0x0005000000000007, so the 32-bit targets refuse it although the row alone would fit.
    // Node 2 row 1 packs to 2 * 2^62 + 1, which sets the top bit: signed 64 keeps the pattern as a
    // negative number, and signed 32 refuses it. A node above the layout's maximum is out of range
    // even for the 64-bit targets.
    const std::vector<RdCase> cases = {
        {"partition 5 row 7 into signed 64", plain, part5row7, kS64, OK, 0x0005000000000007ull},
        {"partition 5 row 7 into unsigned 64", plain, part5row7, kU64, OK, 0x0005000000000007ull},
        {"partition 5 row 7 into signed 32", plain, part5row7, kS32, RANGE, 0},
        {"partition 5 row 7 into unsigned 32", plain, part5row7, kU32, RANGE, 0},
        {"row 100 into signed 32", plain, row100, kS32, OK, 100},
        {"row 100 into unsigned 32", plain, row100, kU32, OK, 100},
        {"row 2^32 - 1 into unsigned 32", plain, row2p32m1, kU32, OK, 4294967295u},
        {"row 2^32 - 1 into signed 32", plain, row2p32m1, kS32, RANGE, 0},
        {"row 2^31 into signed 32", plain, row2p31, kS32, RANGE, 0},
        {"row 2^32 into unsigned 32", plain, row2p32, kU32, RANGE, 0},
        {"node 1 has no place in a layout without nodes", plain, node1, kS64, RANGE, 0},
        {"node 1 into unsigned 64 likewise", plain, node1, kU64, RANGE, 0},
        {"node 2 row 1: the top bit set reads negative", nodes, node2row1, kS64, OK, 0x8000000000000001ull},
        {"node 2 row 1 into unsigned 64", nodes, node2row1, kU64, OK, 0x8000000000000001ull},
        {"node 2 row 1 into signed 32", nodes, node2row1, kS32, RANGE, 0},
        {"11 bytes are no ROWID", plain, prefix(row100, 11), kS64, FAIL, 0},
    };
    const dtype_info rd = dtype(DT_ROWID, 12);
    for (const RdCase& c : cases) {
        // The cases need a layout in the context before the conversion, which run does not set, so
        // this loop repeats its checks. A new context per case keeps one layout from reaching the
        // next.
        Ctx ctx;
        ctx.z.node_bits = c.l.node_bits;
        ctx.z.row_bits = 48;
        ctx.z.max_epno = c.l.max_epno;
        ctx.z.max_node = c.l.max_node;
        std::vector<uint8_t> buf;
        const int64_t w = width(c.ctype);
        const Res r = convert(rd, c.bin, c.ctype, w, &ctx.z, &buf);
        EXPECT_EQ(r.rc, c.rc) << c.what;
        if (c.rc >= 0) {
            EXPECT_EQ(buf, target(c.ctype, c.value)) << c.what;
            EXPECT_EQ(r.consumed, 12u) << c.what;
            EXPECT_EQ(r.stored, w) << c.what;
        } else {
            EXPECT_EQ(buf, std::vector<uint8_t>(static_cast<size_t>(w), 0xA5)) << c.what << ": nothing written";
        }
    }
    // Worked by hand: partition 5 row 7 lands as 07 00 00 00 00 00 05 00 (little-endian machine).
    Ctx ctx;
    ctx.z.row_bits = 48;
    ctx.z.max_epno = 0xFFFE;
    std::vector<uint8_t> buf;
    // The table builds its expected bytes with target, in the machine's own order; this case
    // spells them out, so it also checks that helper. The assertion stops the test here on an
    // error, before the bytes are compared.
    ASSERT_EQ(convert(rd, part5row7, kS64, 8, &ctx.z, &buf).rc, OK);
    EXPECT_EQ(buf, (std::vector<uint8_t>{7, 0, 0, 0, 0, 0, 5, 0}));
    // The other integer widths are no cells of ROWID.
    EXPECT_EQ(convert(rd, row100, kS16, 2, &ctx.z).rc, RVI_ERR_TYPE_NOT_CONVERTIBLE);
}

TEST(D2cInt, NoBufferTellsTheWidth)
{
    Ctx ctx;
    // With no target given, the call reports the width it needs, 2 for signed 16, under the
    // truncation warning. The lost fraction of 3.5 does not show in the code.
    Res r = convert(dtype(DT_DOUBLE, 8), raw(3.5), kS16, 0, &ctx.z, nullptr, true);
    EXPECT_EQ(r.rc, RVI_WARN_STRING_TRUNCATE);
    EXPECT_EQ(r.needed, 2);
}

} // namespace

} // namespace rvi_t_d2c_int_test
