// Application values toward BIT, TINYINT, SMALLINT, INTEGER, BIGINT and BOOLEAN columns: the
// range rule (refused, never wrapped), the truncation of floats with its warning, text,
// NUMERIC structures, binary and single-field intervals; the bytes are the machine's order,
// worked out by hand (little-endian).

#include "conv/c2d_int.h"

#include "conv_ctx.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <limits>
#include <string>

namespace rvi_t_c2d_int_test { // own names: the test programs are unity builds

namespace {

using convtest::c2d_run;
using convtest::col;
using convtest::Ctx;
using convtest::hex;
using convtest::interval;
using convtest::numeric;
using convtest::raw;

// Expected values spell out memory with the lowest byte first, so -2 in an INTEGER is FEFFFFFF. On
// a big-endian machine the multi-byte rows would be wrong, so the build stops here instead.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the expected bytes below are little-endian");

// The number beside each type is the byte width of its stored value: a row for kInt expects 8 hex
// digits, one for kBig 16.
const dtype_info kBit = col(DT_BIT, 1), kTint = col(DT_TINYINT, 1), kSint = col(DT_SMALLINT, 2),
                 kInt = col(DT_INT, 4), kBig = col(DT_BIGINT, 8), kBool = col(DT_BOOLEAN, 1);

// One conversion and its outcome. A positive rc is a success, and 70005 is one too: it warns but
// still stores a value. A negative rc is a refusal, and its row leaves bytes empty.
struct Row {
    int16_t ctype;
    // Holds the memory of the source, and its size is the length handed to the converter. A source
    // with a zero byte needs the constructor that takes a length, since a plain literal ends at
    // the first zero.
    std::string src;
    dtype_info dt;
    int32_t rc;
    const char* bytes; // what is stored, when rc is not an error
    const char* why;
};

// Converts each row and compares the outcome; n is the number of rows. The EXPECT macros let the
// loop go on after a mismatch, so one bad row does not hide the others, and the trace puts the
// row's why into the failure message.
void check(const Row* rows, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(r.why);
        const convtest::C2dOut o = c2d_run(r.src.data(), static_cast<int64_t>(r.src.size()), r.ctype, r.dt);
        EXPECT_EQ(o.rc, r.rc);
        // A refused row is judged by its code alone. What a refusal leaves in the destination is
        // checked by the short destination test at the end.
        if (r.rc > 0) {
            EXPECT_EQ(o.bytes_hex, r.bytes);
            // Characters equal bytes only while each character takes one byte, so UTF-16 text
            // cannot go through this helper and has a test of its own.
            EXPECT_EQ(o.chars, r.src.size()) << "source consumed: the length given";
            EXPECT_EQ(o.bytes, r.src.size());
        }
    }
}

// Several limits are tried from both sides, because a wrapped value would look valid: -129 in 16
// bits is FF7F in hex, and its low byte alone reads as 127; 40,000 cut to a signed 16-bit value
// would be -25,536.
TEST(CToInteger, IntegersAreCheckedWithTheirOwnSignedness)
{
    // An unsigned 2^63 has the same bits as the signed 64-bit minimum, so it is refused only if
    // the source's own signedness decides the comparison. BIT has to test the whole value: the low
    // byte of INT64_MIN is 0, yet the row expects 1. BOOLEAN refuses the 2 that BIT would fold to
    // 1.
    const Row rows[] = {
        {RVSQL_C_SSHORT, raw<int16_t>(-129), kTint, -70012, "", "-129 is below TINYINT"},
        {RVSQL_C_SSHORT, raw<int16_t>(-128), kTint, 70000, "80", "-128 is its minimum"},
        {RVSQL_C_SSHORT, raw<int16_t>(127), kTint, 70000, "7F", "127 its maximum"},
        {RVSQL_C_USHORT, raw<uint16_t>(40000), kSint, -70012, "", "40,000 is above SMALLINT"},
        {RVSQL_C_USHORT, raw<uint16_t>(32767), kSint, 70000, "FF7F", "32,767 fits"},
        {RVSQL_C_UBIGINT, raw<uint64_t>(1ULL << 63), kBig, -70012, "", "2^63 is above BIGINT"},
        {RVSQL_C_UBIGINT, raw<uint64_t>((1ULL << 63) - 1), kBig, 70000, "FFFFFFFFFFFFFF7F", "2^63 - 1 fits"},
        {RVSQL_C_ULONG, raw<uint32_t>(2147483648u), kInt, -70012, "", "2^31 unsigned is above INTEGER"},
        {RVSQL_C_ULONG, raw<uint32_t>(2147483648u), kBig, 70000, "0000008000000000", "and fits BIGINT"},
        {RVSQL_C_SLONG, raw<int32_t>(-2), kInt, 70000, "FEFFFFFF", "the copy of INTEGER"},
        {RVSQL_C_SBIGINT, raw<int64_t>(INT64_MIN), kBig, 70000, "0000000000000080", "the copy of BIGINT"},
        {RVSQL_C_SBIGINT, raw<int64_t>(-32769), kSint, -70012, "", "below SMALLINT"},
        {RVSQL_C_SBIGINT, raw<int64_t>(-32768), kSint, 70000, "0080", "SMALLINT's minimum"},
        {RVSQL_C_UTINYINT, raw<uint8_t>(255), kTint, -70012, "", "255 is above TINYINT"},
        {RVSQL_C_UTINYINT, raw<uint8_t>(255), kSint, 70000, "FF00", "and fits SMALLINT"},
        {RVSQL_C_STINYINT, raw<int8_t>(-128), kTint, 70000, "80", "signed 8-bit always fits"},
        {RVSQL_C_SLONG, raw<int32_t>(5), kBit, 70000, "01", "any value other than 0 is a 1"},
        {RVSQL_C_SBIGINT, raw<int64_t>(INT64_MIN), kBit, 70000, "01", "a negative one too"},
        {RVSQL_C_USHORT, raw<uint16_t>(0), kBit, 70000, "00", "0 stays 0"},
        {RVSQL_C_SLONG, raw<int32_t>(2), kBool, -70012, "", "BOOLEAN takes only 0 and 1"},
        {RVSQL_C_SLONG, raw<int32_t>(-1), kBool, -70012, "", "read as unsigned: -1 is refused"},
        {RVSQL_C_SSHORT, raw<int16_t>(1), kBool, 70000, "01", "1"},
        {RVSQL_C_UBIGINT, raw<uint64_t>(0), kBool, 70000, "00", "0"},
    };
    check(rows, sizeof rows / sizeof rows[0]);
}

// The warning depends on a round trip: the stored integer is turned back into the source's type
// and compared with the source. 127.9f stores 127, which comes back as 127.0f and differs, hence
// 70005. A saturated 2^31 float stores 2,147,483,647, which rounds back to 2^31 in float, hence
// 70000.
TEST(CToInteger, FloatsAreTruncatedWithAWarningTellingLossInTheirOwnTypeAndSaturateAtTheirBound)
{
    // A float has 24 significant bits, so its neighbours around 2^31 are 2^31 - 128 and 2^31 +
    // 256. INTEGER's maximum lies between two floats, which is why the rows use 2147483520, 2^31
    // itself and 2147483904. A double holds that maximum exactly, so the same 2^31 is refused from
    // a double.
    const float f2_31 = 2147483648.0f;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The two ends are not symmetric: 127.9 is accepted and cut to 127, while -128.5 is refused
    // although cutting it would give -128. BIT follows neither the range rule nor the warning
    // rule: 0.75 becomes 0 with a plain 70000, and 1e300 becomes 1.
    const Row rows[] = {
        {RVSQL_C_FLOAT, raw<float>(127.9f), kTint, 70005, "7F", "the fraction is lost"},
        {RVSQL_C_FLOAT, raw<float>(127.0f), kTint, 70000, "7F", "nothing lost"},
        {RVSQL_C_FLOAT, raw<float>(128.0f), kTint, -70012, "", "above TINYINT"},
        {RVSQL_C_FLOAT, raw<float>(-128.0f), kTint, 70000, "80", "its minimum"},
        {RVSQL_C_FLOAT, raw<float>(-128.5f), kTint, -70012, "", "below the minimum as written"},
        {RVSQL_C_DOUBLE, raw<double>(-2147483648.5), kInt, -70012, "", "below INTEGER"},
        {RVSQL_C_DOUBLE, raw<double>(2147483647.0), kInt, 70000, "FFFFFF7F", "INTEGER's maximum"},
        {RVSQL_C_DOUBLE, raw<double>(2147483647.5), kInt, 70005, "FFFFFF7F", "a fraction above it"},
        {RVSQL_C_DOUBLE, raw<double>(2147483648.0), kInt, -70012, "", "2^31 from a double is above"},
        {RVSQL_C_FLOAT, raw<float>(f2_31), kInt, 70000, "FFFFFF7F",
         "a float of 2^31 (the float nearest 2^31 - 1) saturates; back in float it is the source: no loss"},
        {RVSQL_C_FLOAT, raw<float>(2147483520.0f), kInt, 70000, "80FFFF7F", "the float below 2^31 is exact"},
        {RVSQL_C_FLOAT, raw<float>(-2.5f), kInt, 70005, "FEFFFFFF", "a float's fraction is lost"},
        {RVSQL_C_FLOAT, raw<float>(2147483904.0f), kInt, -70012, "", "the next float is above"},
        {RVSQL_C_DOUBLE, raw<double>(9223372036854775808.0), kBig, 70000, "FFFFFFFFFFFFFF7F",
         "2^63 saturates: 2^63 - 1 back in double is 2^63, the source, so no warning"},
        {RVSQL_C_FLOAT, raw<float>(9223372036854775808.0f), kBig, 70000, "FFFFFFFFFFFFFF7F",
         "from a float too"},
        {RVSQL_C_DOUBLE, raw<double>(18446744073709551616.0), kBig, -70012, "", "2^64"},
        {RVSQL_C_DOUBLE, raw<double>(-9223372036854775808.0), kBig, 70000, "0000000000000080", "-2^63"},
        {RVSQL_C_DOUBLE, raw<double>(-1.5), kSint, 70005, "FFFF", "toward zero: -1"},
        {RVSQL_C_DOUBLE, raw<double>(nan), kInt, 70005, "00000000", "a NaN is stored as 0 with the warning"},
        {RVSQL_C_DOUBLE, raw<double>(HUGE_VAL), kBig, -70012, "", "an infinity is out of range"},
        {RVSQL_C_DOUBLE, raw<double>(0.75), kBit, 70000, "00", "into BIT: 0.75 truncates to 0"},
        {RVSQL_C_FLOAT, raw<float>(-1.0f), kBit, 70000, "01", "-1 is a 1"},
        {RVSQL_C_DOUBLE, raw<double>(1e300), kBit, 70000, "01", "beyond 32 bits still a 1"},
    };
    check(rows, sizeof rows / sizeof rows[0]);
}

// These sources each have a rule of their own: a C bit is folded to 0 or 1 except toward BOOLEAN,
// binary must have exactly the column's width and is copied unchanged, and a single-field interval
// gives the one field its type names.
TEST(CToInteger, BitsBinaryAndIntervals)
{
    // The arguments of interval are the type number, the sign, fields 1 to 4 and the fraction;
    // here sign 1 means negative. The sign counts in the range check, so a magnitude of 128 fits
    // TINYINT as -128 but not as +128. Toward BIGINT, -4,294,967,295 is 01000000FFFFFFFF, the full
    // 32-bit magnitude negated in 64 bits.
    const Row rows[] = {
        {RVSQL_C_BIT, raw<uint8_t>(5), kBit, 70000, "01", "a bit other than 0 is 1"},
        {RVSQL_C_BIT, raw<uint8_t>(5), kInt, 70000, "01000000", "into an integer 0 or 1"},
        {RVSQL_C_BIT, raw<uint8_t>(5), kBool, -70012, "", "BOOLEAN takes 0 and 1 only"},
        {RVSQL_C_BIT, raw<uint8_t>(1), kBool, 70000, "01", "copied"},
        {RVSQL_C_BINARY, "\x01\x02\x03", kInt, -70012, "", "binary of 3 bytes into INTEGER"},
        {RVSQL_C_BINARY, std::string("\x01\x02\x03\x84", 4), kInt, 70000, "01020384", "4 bytes are copied"},
        {RVSQL_C_BINARY, std::string("\x07", 1), kBit, 70000, "01", "into BIT a nonzero byte is 1"},
        {RVSQL_C_BINARY, std::string("\x00\x80", 2), kSint, 70000, "0080", "the machine's order"},
        {RVSQL_C_BINARY, std::string(8, '\x11'), kBig, 70000, "1111111111111111", "BIGINT: 8 bytes"},
        {RVSQL_C_INTERVAL_DAY, interval(3, 1, 128), kTint, 70000, "80", "DAY -128 fits TINYINT"},
        {RVSQL_C_INTERVAL_DAY, interval(3, 0, 128), kTint, -70012, "", "+128 does not"},
        {RVSQL_C_INTERVAL_DAY, interval(3, 2, 7), kTint, 70000, "07", "a sign of 2 is positive"},
        {RVSQL_C_INTERVAL_MONTH, interval(2, 0, 9, 5), kSint, 70000, "0500", "MONTH reads field 2"},
        {RVSQL_C_INTERVAL_MONTH, interval(2, 0, 5, 0), kSint, 70000, "0000",
         "a MONTH value in field 1 is not read"},
        {RVSQL_C_INTERVAL_HOUR, interval(4, 1, 0, 32768), kSint, 70000, "0080", "-32,768"},
        {RVSQL_C_INTERVAL_HOUR, interval(4, 0, 0, 32768), kSint, -70012, "", "+32,768"},
        {RVSQL_C_INTERVAL_MINUTE, interval(5, 1, 0, 0, 2147483648u), kInt, 70000, "00000080", "-2^31"},
        {RVSQL_C_INTERVAL_MINUTE, interval(5, 0, 0, 0, 2147483648u), kInt, -70012, "", "+2^31"},
        {RVSQL_C_INTERVAL_SECOND, interval(6, 1, 0, 0, 0, 4294967295u, 999999999), kBig, 70000,
         "01000000FFFFFFFF", "SECOND: field 4 into BIGINT, no check, fraction unused"},
        {RVSQL_C_INTERVAL_YEAR, interval(1, 1, 3), kBit, 70000, "01", "into BIT: a nonzero magnitude is 1"},
    };
    check(rows, sizeof rows / sizeof rows[0]);
}

// Text rounds where a float truncates: "4.5" gives 5 and "-4.5" gives -5, both without a warning.
// The error code separates text that is no number or is too long (-70011) from a number the column
// cannot hold (-70012).
TEST(CToInteger, TextIsReadWithBlanksAndAFractionRoundedHalfUp)
{
    // Leading zeros keep the value at 7, so the length alone decides the result: 1,023 zeros and
    // the digit make 1,024 bytes, and one more zero crosses the limit.
    const std::string long_ok = std::string(1023, '0') + "7";
    const std::string too_long = std::string(1024, '0') + "7";
    const Row rows[] = {
        {RVSQL_C_CHAR, " 42 ", kSint, 70000, "2A00", "blanks around"},
        {RVSQL_C_CHAR, "4.5", kSint, 70000, "0500", "a fraction rounds half up"},
        {RVSQL_C_CHAR, "-4.5", kTint, 70000, "FB", "away from zero"},
        {RVSQL_C_CHAR, "   ", kSint, -70011, "", "blanks only"},
        {RVSQL_C_CHAR, "70000", kSint, -70012, "", "out of SMALLINT"},
        {RVSQL_C_CHAR, "9999999999999999999", kBig, -70012, "", "out of BIGINT: range, not syntax"},
        {RVSQL_C_CHAR, "-9223372036854775808", kBig, 70000, "0000000000000080", "BIGINT's minimum"},
        {RVSQL_C_CHAR, "12x", kInt, -70011, "", "not an integer"},
        {RVSQL_C_CHAR, "1e3", kInt, 70000, "E8030000", "an exponent"},
        {RVSQL_C_CHAR, "-3", kBit, 70000, "01", "BIT: nonzero is 1"},
        {RVSQL_C_CHAR, long_ok, kInt, 70000, "07000000", "1,024 bytes are parsed"},
        {RVSQL_C_CHAR, too_long, kInt, -70011, "", "1,025 bytes are not"},
        {RVSQL_C_DEFAULT, raw<int32_t>(1), kBool, 70000, "01", "the default type reads BOOLEAN as 32 bits"},
    };
    check(rows, sizeof rows / sizeof rows[0]);
}

// With a UTF-16 client, characters and bytes consumed differ, and the length limit applies to the
// converted text.
TEST(CToInteger, Utf16TextCountsItsCharacters)
{
    Ctx c;
    c.z.client_code = PG_UTF16;
    const std::string t = convtest::utf16(" -17 ");
    // The 16 is the destination's capacity; the context comes last and carries the client encoding
    // into the conversion.
    convtest::C2dOut o = c2d_run(t.data(), static_cast<int64_t>(t.size()), RVSQL_C_CHAR, kInt, 16, &c);
    EXPECT_EQ(o.rc, 70000);
    EXPECT_EQ(o.bytes_hex, "EFFFFFFF");
    EXPECT_EQ(o.chars, 5u) << "characters converted";
    EXPECT_EQ(o.bytes, 10u) << "bytes given";
    // These are 2,050 bytes as given and 1,025 once converted. The number would also be far out of
    // BIGINT's range, so -70011 instead of -70012 shows that the length is judged first.
    const std::string big = convtest::utf16(std::string(1025, '1'));
    o = c2d_run(big.data(), static_cast<int64_t>(big.size()), RVSQL_C_CHAR, kBig, 16, &c);
    EXPECT_EQ(o.rc, -70011) << "more than 1,024 bytes after conversion";
    const std::string lone = std::string("\x00\xD8", 2); // a high surrogate alone
    o = c2d_run(lone.data(), 2, RVSQL_C_CHAR, kInt, 16, &c);
    EXPECT_EQ(o.rc, -70011);
}

// NUMERIC drops its fraction toward zero, unlike text. Only the BIGINT row with a scale reports
// the loss, with 70005; the INTEGER and TINYINT rows lose digits under a plain 70000.
TEST(CToInteger, NumericStructuresGiveTheirIntegerPart)
{
    // The arguments of numeric are precision, scale, sign and unscaled value. Here sign 1 is
    // positive and 0 negative, the reverse of the interval rows. The scale is applied before BIT
    // tests for zero: 5 with scale 3 is 0.005 and stores 0. 4,294,967,296 is 2^32, whose low 32
    // bits are zero, so narrowing before the range check would let it pass as 0.
    const Row rows[] = {
        {RVSQL_C_NUMERIC, numeric(5, 2, 1, 12345), kBig, 70005, "7B00000000000000",
         "123.45 into BIGINT: 123, the point is a lost scale"},
        {RVSQL_C_NUMERIC, numeric(5, 2, 1, 12345), kInt, 70000, "7B000000", "into INTEGER without a warning"},
        {RVSQL_C_NUMERIC, numeric(5, 0, 1, 12345), kBig, 70000, "3930000000000000", "no point, no warning"},
        {RVSQL_C_NUMERIC, numeric(10, 0, 1, 4294967296ULL), kSint, -70012, "", "4,294,967,296 into SMALLINT"},
        {RVSQL_C_NUMERIC, numeric(3, 1, 0, 995), kTint, 70000, "9D", "-99.5: the fraction dropped, -99"},
        {RVSQL_C_NUMERIC, numeric(3, 3, 1, 5), kBit, 70000, "00", "0.005 into BIT: integer part 0"},
        {RVSQL_C_NUMERIC, numeric(38, 0, 1, 0), kBit, 70000, "00", "zero"},
        {RVSQL_C_NUMERIC, numeric(5, 6, 1, 1), kInt, -70007, "", "scale above precision"},
        {RVSQL_C_NUMERIC, numeric(39, 0, 1, 1), kInt, -70006, "", "precision above 38"},
    };
    check(rows, sizeof rows / sizeof rows[0]);

    // A precision of 0 reads as 38 and the application finds 38 afterwards.
    std::string n = numeric(0, 0, 1, 7);
    // The source must be writable here: the conversion replaces the precision in its first byte,
    // and the last check reads that byte from n itself.
    const convtest::C2dOut o = c2d_run(&n[0], 19, RVSQL_C_NUMERIC, kInt);
    EXPECT_EQ(o.rc, 70000);
    EXPECT_EQ(o.bytes_hex, "07000000");
    EXPECT_EQ(static_cast<uint8_t>(n[0]), 38);
}

TEST(CToInteger, SignedIntoIntegerFromAnyAlignment)
{
    struct R {
        int32_t v;
        const char* bytes;
    } rows[] = {{42, "2A000000"}, {-2, "FEFFFFFF"}, {INT32_MIN, "00000080"}, {INT32_MAX, "FFFFFF7F"}};
    Ctx c;
    const dtype_info dt = col(DT_INT, 4);
    for (const R& r : rows) {
        // At an odd address, as row-wise binding may place it.
        unsigned char src[5];
        // memcpy places the value because writing an int32_t through a misaligned pointer is
        // undefined behaviour.
        memcpy(src + 1, &r.v, 4);
        unsigned char dst[8];
        // Only 4 of the 8 bytes may change; the filler behind them has to survive, which the
        // expected EEEEEEEE tail proves.
        memset(dst, 0xEE, sizeof dst);
        uint64_t len = 0, chars = 0, bytes = 0;
        // The converter is called directly so that the test controls the source address. The
        // capacity of 4 is exactly INTEGER's width, the smallest that is accepted.
        EXPECT_EQ(rvi_ctype2dtype(src + 1, 4, RVSQL_C_SLONG, dst, 4, &dt, &c.z, &len, &chars, &bytes), 70000);
        EXPECT_EQ(hex(dst, 8), std::string(r.bytes) + "EEEEEEEE") << r.v;
        EXPECT_EQ(len, 4u);
        EXPECT_EQ(chars, 4u);
        EXPECT_EQ(bytes, 4u);
    }
}

TEST(CToInteger, ShortDestinationIsRefusedBeforeAnythingIsWritten)
{
    struct R {
        int16_t ctype;
        std::string src;
        dtype_info dt;
        // One byte less than the column's width in every row, so a valid source is refused for
        // lack of room alone.
        uint64_t cap;
    } rows[] = {
        {RVSQL_C_SLONG, raw<int32_t>(42), kInt, 3},
        {RVSQL_C_SBIGINT, raw<int64_t>(42), kBig, 7},
        {RVSQL_C_CHAR, "42", kSint, 1},
        {RVSQL_C_DOUBLE, raw<double>(1.5), kInt, 3},
        {RVSQL_C_BINARY, std::string(8, '\x01'), kBig, 7},
        {RVSQL_C_UTINYINT, raw<uint8_t>(1), kBool, 0},
    };
    for (const R& r : rows) {
        const convtest::C2dOut o =
            c2d_run(r.src.data(), static_cast<int64_t>(r.src.size()), r.ctype, r.dt, r.cap);
        EXPECT_EQ(o.rc, -70005) << r.ctype;
        // Untouched filler shows as EE, two digits a byte. With a capacity of 0 the expected
        // string is empty and the code alone decides.
        EXPECT_EQ(o.all_hex, std::string(2 * r.cap, 'E')) << "nothing written";
    }
}

} // namespace

} // namespace rvi_t_c2d_int_test
