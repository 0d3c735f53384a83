// Typed server values as application text: the text of each class from its stored bytes, and
// the delivery rule (refused when a terminated or UTF-16 text does not fit, cut only without
// the terminator; ROWIDs never cut; binary always cut at whole bytes).

#include "conv/d2c_text.h"
#include "rvi/rvi_dtfmt.h"
#include "rvi/rvi_zone.h"
#include "text/charset.h"
#include "text/utf16.h"

#include "d2c_test_util.h"
#include "rvi/con_fixture.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace rvi_t_d2c_text_test { // own names: the test programs are unity builds

using namespace d2ctest;

namespace {

// Checks the whole buffer: the expected bytes, then untouched filler.
void expect_buffer(const std::vector<uint8_t>& buf, const std::vector<uint8_t>& want, const std::string& why)
{
    // A fatal assertion returns only from this helper, so the calling test goes on with its next
    // row. It must come first: prefix() builds its range from iterators and would run past the end
    // of a buffer shorter than want.
    ASSERT_LE(want.size(), buf.size()) << why;
    EXPECT_EQ(prefix(buf, want.size()), want) << why;
    // convert() fills the buffer with 0xA5 beforehand, so any other value after the expected bytes
    // means the converter wrote more than it should have. An empty want therefore demands that the
    // whole buffer is untouched.
    for (size_t i = want.size(); i < buf.size(); ++i)
        EXPECT_EQ(buf[i], 0xA5) << why << ": byte " << i << " written";
}

// Stored forms worked out from the date/time bit layout.
const std::vector<uint8_t> kDate20240305 = {0xE8, 0x87, 0x29};
// The first two bytes, low byte first, are 0x4907: the low 5 bits give hour 7, the next 6 minute
// 8, and second 9 starts at bit 11. Seconds take 6 bits and so reach into the third byte, which
// leaves the fraction shifted left by one: 0x0F4240 is 1000000, half of it 500000 microseconds.
const std::vector<uint8_t> kTime070809_5 = {0x07, 0x49, 0x40, 0x42, 0x0F};                  // .500000
// The date is the first three bytes, low byte first, 0x3287E8: the low 15 bits are the year 0x07E8
// = 2024, the next 4 the month 5, and the top 5 the day 6. The five time bytes are those of
// kTime070809_5.
const std::vector<uint8_t> kTs20240506 = {0xE8, 0x87, 0x32, 0x07, 0x49, 0x40, 0x42, 0x0F};  // 07:08:09.5
// One byte longer than kTs20240506, because the fraction counts nanoseconds: 0x0EB79A2A shifted
// right by one is 123456789.
const std::vector<uint8_t> kTs2Ns = {0xE8, 0x87, 0x32, 0x07, 0x49, 0x2A, 0x9A, 0xB7, 0x0E}; // .123456789
// An exponent byte is followed by base-100 digits, each stored plus one: 1, 23, 45 become 0x02,
// 0x18, 0x2E. 0xC1 stands for a first digit in the units place, so 0xC2 puts the 1 in the
// hundreds.
const std::vector<uint8_t> kDec12345 = {0xC2, 0x02, 0x18, 0x2E};                            // 123.45
// A negative value holds the complement of the exponent byte (0xFF - 0xC2 = 0x3D) and each digit
// as 101 minus its value: 100, 78, 56. The closing 0x66 belongs to negative values only;
// MalformedSourcesAreRefused has a positive one that carries it.
const std::vector<uint8_t> kDecNeg12345 = {0x3D, 0x64, 0x4E, 0x38, 0x66};                   // -123.45

// One source value and its expected text, used by the tests that convert into ample room.
// MalformedSourcesAreRefused leaves text empty and does not look at it.
struct Row {
    dtype_info dt;
    std::vector<uint8_t> src;
    std::string text; // the text the value is written as
    const char* why;
};

// Every class's text, delivered into ample room with the terminator.
TEST(DtypeText, EachClassWrittenFromItsStoredForm)
{
    // The column's scale shapes the text as much as the bytes do: kTime070809_5 shows six
    // fractional digits at scale 6 and none at scale 0, and 0x2000 leaves only the date. Zoned
    // types append a signed 16-bit offset in minutes, low byte first: 0xE0 0x01 is 480, +08:00,
    // and 0xB6 0xFE is -330, -05:30.
    const Row rows[] = {
        {dtype(DT_BIT, 1), {1}, "1", "BIT 1"},
        {dtype(DT_BIT, 1), {7}, "1", "any non-zero BIT byte"},
        {dtype(DT_BIT, 1), {0}, "0", "BIT 0"},
        {dtype(DT_TINYINT, 1), raw<int8_t>(-128), "-128", "TINYINT"},
        {dtype(DT_SMALLINT, 2), raw<int16_t>(-32768), "-32768", "SMALLINT"},
        {dtype(DT_INT, 4), raw<int32_t>(INT32_MIN), "-2147483648", "INTEGER, longest"},
        {dtype(DT_INT, 4), raw<int32_t>(0), "0", "INTEGER 0"},
        {dtype(DT_BIGINT, 8), raw<int64_t>(INT64_MIN), "-9223372036854775808", "BIGINT, longest"},
        {dtype(DT_BIGINT, 8), raw<int64_t>(42), "42", "BIGINT"},
        {dtype(DT_DEC, 5, 2), kDec12345, "123.45", "DEC"},
        {dtype(DT_DEC, 5, 2), kDecNeg12345, "-123.45", "negative DEC"},
        {dtype(DT_DEC, 5, 2), {0x80}, "0", "DEC zero"},
        {dtype(DT_DEC, 1, 1), {0xC0, 0x06}, "0.05", "DEC below one"},
        {dtype(DT_REAL, 4), raw<float>(1.5f), "1.5", "REAL"},
        {dtype(DT_DOUBLE, 8), raw<double>(-0.1), "-0.1", "DOUBLE"},
        {dtype(DT_DATE, 3), kDate20240305, "2024-03-05", "DATE"},
        {dtype(DT_TIME, 5, 6), kTime070809_5, "07:08:09.500000", "TIME(6)"},
        {dtype(DT_TIME, 5, 0), kTime070809_5, "07:08:09", "TIME(0)"},
        {dtype(DT_DATETIME, 8, 6), kTs20240506, "2024-05-06 07:08:09.500000", "TIMESTAMP(6)"},
        {dtype(DT_DATETIME, 8, 3), kTs20240506, "2024-05-06 07:08:09.500", "TIMESTAMP(3)"},
        {dtype(DT_DATETIME, 8, 0), kTs20240506, "2024-05-06 07:08:09", "TIMESTAMP(0)"},
        {dtype(DT_DATETIME, 8, 0x2000), kTs20240506, "2024-05-06", "a DATE kept as a timestamp"},
        {dtype(DT_DATETIME2, 9, 9), kTs2Ns, "2024-05-06 07:08:09.123456789", "TIMESTAMP(9), type 26"},
        {dtype(DT_TIME_TZ, 7, 6), kTime070809_5 + std::vector<uint8_t>{0xE0, 0x01}, "07:08:09.500000 +08:00",
         "TIME WITH TIME ZONE"},
        {dtype(DT_DATETIME_TZ, 10, 6), kTs20240506 + std::vector<uint8_t>{0xB6, 0xFE},
         "2024-05-06 07:08:09.500000 -05:30", "TIMESTAMP WITH TIME ZONE"},
        {dtype(DT_DATETIME2_TZ, 11, 9), kTs2Ns + std::vector<uint8_t>{0x00, 0x00},
         "2024-05-06 07:08:09.123456789 +00:00", "type 27"},
        {dtype(DT_ROWID, 12), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, "AAECADBAUGBwgJCgsM", "ROWID"},
        {dtype(DT_ROWID, 12), std::vector<uint8_t>(12, 0), "AAAAAAAAAAAAAAAAAA", "the zero ROWID"},
        {dtype(DT_BINARY, 4), {0x00, 0x1F, 0xA0, 0xFF}, "001fa0ff", "BINARY"},
        {dtype(DT_VARBINARY, 4), {0xAB}, "ab", "VARBINARY"},
        {dtype(DT_BLOB), {0x01, 0x10}, "0110", "BLOB"},
        {dtype(DT_VARBINARY, 4), {}, "", "empty binary"},
    };
    for (const Row& r : rows) {
        Ctx ctx;
        std::vector<uint8_t> buf;
        Res res = convert(r.dt, r.src, 0, 64, &ctx.z, &buf);
        EXPECT_EQ(res.rc, RVI_WARN_SUCCESS) << r.why;
        // The terminator is checked as part of the buffer but is left out of needed and stored,
        // which count the text alone.
        expect_buffer(buf, bytes(r.text) + z(1), r.why);
        EXPECT_EQ(res.needed, static_cast<int64_t>(r.text.size())) << r.why;
        EXPECT_EQ(res.stored, static_cast<int64_t>(r.text.size())) << r.why;
        // Binary reports consumed by the digits delivered, two for each source byte, so "001fa0ff"
        // accounts for 4 bytes. The other classes report the whole stored value, whatever the
        // length of its text.
        const bool hex = r.dt.type == DT_BINARY || r.dt.type == DT_VARBINARY || r.dt.type == DT_BLOB;
        EXPECT_EQ(res.consumed, hex ? r.text.size() / 2 : r.src.size()) << r.why;
    }
}

// C type 30 is expected to give these types the same terminated text that C type 0 does. With
// scale 0 the stored half second is dropped, not rounded: 07:08:09.5 reads 07:08:09.
TEST(DtypeText, DefaultCellsOfTextMembers)
{
    struct {
        dtype_info dt;
        std::vector<uint8_t> src;
        std::string text;
    } rows[] = {
        {dtype(DT_DEC, 5, 2), kDec12345, "123.45"},
        {dtype(DT_TIME_TZ, 7, 0), kTime070809_5 + std::vector<uint8_t>{0xE0, 0x01}, "07:08:09 +08:00"},
        {dtype(DT_DATETIME_TZ, 10, 0), kTs20240506 + std::vector<uint8_t>{0xE0, 0x01},
         "2024-05-06 07:08:09 +08:00"},
    };
    for (const auto& r : rows) {
        Ctx ctx;
        std::vector<uint8_t> buf;
        EXPECT_EQ(convert(r.dt, r.src, 30, 40, &ctx.z, &buf).rc, RVI_WARN_SUCCESS) << r.text;
        expect_buffer(buf, bytes(r.text) + z(1), r.text);
    }
}

// ---------------------------------------------------------------- delivery

struct DeliverRow {
    // One conversion at a chosen capacity, with everything the application would see afterwards.
    // Capacities and lengths are in bytes, also for UTF-16, so a four-character text has needed 8
    // there.
    dtype_info dt;
    std::vector<uint8_t> src;
    bool utf16;
    uint8_t term;
    int64_t cap;
    int32_t rc;
    // Includes the terminator where one is written; bytes of the buffer beyond these must keep
    // their filler.
    std::vector<uint8_t> out; // the bytes written
    // needed is the length of the full text and stored that of the part delivered, both without
    // the terminator. They differ exactly when the text was cut: -123 cut to two bytes has needed
    // 4 and stored 2.
    int64_t needed, stored;
    // For a cut number this is still the whole source value, while for cut binary it is only the
    // source bytes whose digits were delivered.
    uint32_t consumed;
    const char* why;
};

// Runs one row on a context of its own, so the terminator and code page set for it do not carry
// over to the next. The client code page, not the C type, selects UTF-16: the type passed is 0
// either way.
void check(const DeliverRow& r)
{
    Ctx ctx;
    ctx.z.term = r.term;
    if (r.utf16)
        ctx.z.client_code = PG_UTF16;
    std::vector<uint8_t> buf;
    Res res = convert(r.dt, r.src, 0, r.cap, &ctx.z, &buf);
    EXPECT_EQ(res.rc, r.rc) << r.why;
    expect_buffer(buf, r.out, r.why);
    // On refusal only the return code and the untouched buffer are compared. The zeros that such
    // rows give for needed, stored and consumed are placeholders.
    if (r.rc < 0)
        return;
    EXPECT_EQ(res.needed, r.needed) << r.why;
    EXPECT_EQ(res.stored, r.stored) << r.why;
    EXPECT_EQ(res.consumed, r.consumed) << r.why;
}

TEST(DtypeText, ShortTextsAreRefusedRatherThanCut)
{
    // Most rows use one value, whose text -123 takes 4 bytes, 5 with its terminator, and 8 or 10
    // in UTF-16. Capacities sit on either side of these limits. UTF-16 without the terminator is
    // refused at 9 bytes although the 8 of text would fit, so its two zero bytes count in any
    // case. The timestamp's 26 characters fail in 26 bytes for want of the terminator.
    const dtype_info i4 = dtype(DT_INT, 4);
    const std::vector<uint8_t> m123 = raw<int32_t>(-123);
    const DeliverRow rows[] = {
        {i4, m123, false, 1, 5, RVI_WARN_SUCCESS, bytes("-123") + z(1), 4, 4, 4, "INTEGER -123 into 5 bytes"},
        {i4, m123, false, 1, 4, RVI_ERR_BUFFER_NOT_ENOUGH, {}, 0, 0, 0, "into 4: refused, nothing written"},
        {i4, m123, false, 0, 2, RVI_WARN_STRING_TRUNCATE, bytes("-1"), 4, 2, 4,
         "terminator off (C type 1003): cut"},
        {i4, m123, false, 0, 4, RVI_WARN_SUCCESS, bytes("-123"), 4, 4, 4, "terminator off, exact"},
        {i4, m123, false, 0, 0, RVI_WARN_STRING_TRUNCATE, {}, 4, 0, 4, "terminator off, no room"},
        {i4, m123, true, 1, 9, RVI_ERR_BUFFER_NOT_ENOUGH, {}, 0, 0, 0, "UTF-16 needs 8 and two zero bytes"},
        {i4, m123, true, 1, 10, RVI_WARN_SUCCESS, utf16("-123") + z(2), 8, 8, 4, "UTF-16 in 10 bytes"},
        {i4,
         m123,
         true,
         0,
         9,
         RVI_ERR_BUFFER_NOT_ENOUGH,
         {},
         0,
         0,
         0,
         "UTF-16 is refused without terminator"},
        {dtype(DT_BIT, 1), {1}, false, 1, 1, RVI_ERR_BUFFER_NOT_ENOUGH, {}, 0, 0, 0, "BIT into 1 byte"},
        {dtype(DT_BIT, 1),
         {1},
         false,
         1,
         2,
         RVI_WARN_SUCCESS,
         bytes("1") + z(1),
         1,
         1,
         1,
         "BIT into 2 bytes"},
        {dtype(DT_DEC, 5, 2),
         kDec12345,
         false,
         1,
         6,
         RVI_ERR_BUFFER_NOT_ENOUGH,
         {},
         0,
         0,
         0,
         "a decimal is not rounded to fit"},
        {dtype(DT_DATETIME, 8, 6),
         kTs20240506,
         false,
         1,
         26,
         RVI_ERR_BUFFER_NOT_ENOUGH,
         {},
         0,
         0,
         0,
         "a timestamp is not shortened"},
        {dtype(DT_DATETIME, 8, 0), kTs20240506, true, 1, 40, RVI_WARN_SUCCESS,
         utf16("2024-05-06 07:08:09") + z(2), 38, 38, 8, "a timestamp in UTF-16"},
    };
    for (const DeliverRow& r : rows)
        check(r);
}

TEST(DtypeText, RowidsAreNeverCut)
{
    const dtype_info rd = dtype(DT_ROWID, 12);
    const std::vector<uint8_t> v = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // The 12 bytes are taken as groups of 2, 4 and 6, high byte first, and written as 4, 6 and 8
    // base-64 digits: 0x0102 gives AAEC, 0x03040506 gives ADBAUG, and the rest BwgJCgsM. That
    // makes 18 characters, where plain base-64 of 12 bytes would be 16.
    const std::string t = "AAECADBAUGBwgJCgsM";
    const DeliverRow rows[] = {
        {rd, v, false, 1, 19, RVI_WARN_SUCCESS, bytes(t) + z(1), 18, 18, 12, "19 bytes with terminator"},
        {rd, v, false, 1, 18, RVI_ERR_BUFFER_NOT_ENOUGH, {}, 0, 0, 0, "18 bytes with terminator"},
        {rd, v, false, 0, 18, RVI_WARN_SUCCESS, bytes(t), 18, 18, 12, "18 bytes without terminator"},
        {rd, v, false, 0, 17, RVI_ERR_BUFFER_NOT_ENOUGH, {}, 0, 0, 0, "17 without terminator: not cut"},
        {rd, v, true, 1, 38, RVI_WARN_SUCCESS, utf16(t) + z(2), 36, 36, 12, "UTF-16 in 38"},
        {rd, v, true, 1, 37, RVI_ERR_BUFFER_NOT_ENOUGH, {}, 0, 0, 0, "UTF-16 in 37"},
        {rd,
         std::vector<uint8_t>(11, 0),
         false,
         1,
         64,
         RVI_ERR_CONVERT_FAILURE,
         {},
         0,
         0,
         0,
         "a ROWID shorter than 12 bytes"},
    };
    for (const DeliverRow& r : rows)
        check(r);
}

TEST(DtypeText, BinaryIsCutAtWholeBytes)
{
    // Each source byte needs 2 bytes of text, or 4 in UTF-16, after the terminator's room is set
    // aside. With 6 bytes, 5 are left and hold two source bytes, so the fifth stays unused. In
    // UTF-16, 17 bytes less 2 leave 15, which hold three source bytes, 12 bytes of text. Without
    // room even for the terminator nothing is written, and the result is still a truncation
    // warning, not an error.
    const dtype_info bin = dtype(DT_BINARY, 4);
    const std::vector<uint8_t> v = {0x00, 0x1F, 0xA0, 0xFF};
    const DeliverRow rows[] = {
        {bin, v, false, 1, 9, RVI_WARN_SUCCESS, bytes("001fa0ff") + z(1), 8, 8, 4, "9 bytes"},
        {bin, v, false, 1, 6, RVI_WARN_STRING_TRUNCATE, bytes("001f") + z(1), 8, 4, 2,
         "6 bytes: two bytes' digits"},
        {bin, v, false, 1, 1, RVI_WARN_STRING_TRUNCATE, z(1), 8, 0, 0, "room for the terminator only"},
        {bin, v, false, 1, 0, RVI_WARN_STRING_TRUNCATE, {}, 8, 0, 0, "capacity 0: nothing written"},
        {bin, v, false, 0, 5, RVI_WARN_STRING_TRUNCATE, bytes("001f"), 8, 4, 2,
         "terminator off: whole bytes"},
        {bin, v, false, 0, 8, RVI_WARN_SUCCESS, bytes("001fa0ff"), 8, 8, 4, "terminator off, exact"},
        {bin, v, true, 1, 12, RVI_WARN_STRING_TRUNCATE, utf16("001f") + z(2), 16, 8, 2, "UTF-16 in 12 bytes"},
        {bin, v, true, 1, 18, RVI_WARN_SUCCESS, utf16("001fa0ff") + z(2), 16, 16, 4, "UTF-16, all of it"},
        {bin, v, true, 0, 17, RVI_WARN_STRING_TRUNCATE, utf16("001fa0") + z(2), 16, 12, 3,
         "UTF-16 always gets its zero bytes"},
        {bin, v, true, 1, 2, RVI_WARN_STRING_TRUNCATE, z(2), 16, 0, 0,
         "UTF-16, room for the zero bytes only"},
        {bin, v, true, 1, 1, RVI_WARN_STRING_TRUNCATE, {}, 16, 0, 0, "UTF-16 in 1 byte: nothing written"},
        {bin, v, true, 1, 0, RVI_WARN_STRING_TRUNCATE, {}, 16, 0, 0, "UTF-16 in 0 bytes: nothing written"},
    };
    for (const DeliverRow& r : rows)
        check(r);
}

TEST(DtypeText, LongBinaryAsUtf16AroundTheOld32KDigitEdge)
{
    // 16,384 bytes are exactly 32,768 digits; one byte either side too.
    for (size_t n : {16383u, 16384u, 16385u, 40000u}) {
        // Each length is converted whole in one call, so an intermediate buffer of fixed size
        // inside the converter would show up as a wrong or short text at one of these sizes.
        std::vector<uint8_t> v(n);
        std::string digits;
        for (size_t i = 0; i < n; ++i) {
            // The step 7 is odd, so the low byte runs through all 256 values before it repeats: 3,
            // 10, 17 give the digits 030a11. Lost or shifted bytes then change the text, which a
            // constant fill would hide.
            v[i] = static_cast<uint8_t>(i * 7 + 3);
            char d[3];
            snprintf(d, sizeof d, "%02x", v[i]);
            digits += d;
        }
        Ctx ctx;
        ctx.z.client_code = PG_UTF16;
        std::vector<uint8_t> buf;
        // The capacity is exact: two digits of two bytes for each source byte, then the two zero
        // bytes. For 16384 source bytes that is 65536 + 2.
        Res res = convert(dtype(DT_VARBINARY, static_cast<int32_t>(n)), v, 0, static_cast<int64_t>(4 * n + 2),
                          &ctx.z, &buf);
        EXPECT_EQ(res.rc, RVI_WARN_SUCCESS) << n;
        EXPECT_EQ(res.needed, static_cast<int64_t>(4 * n)) << n;
        EXPECT_EQ(res.consumed, n);
        // Capacity and expected text have the same length, so this compares the whole buffer and
        // leaves no filler to check. Comparing to a bool keeps the long vectors out of a failure
        // message, which names n instead.
        EXPECT_TRUE(buf == utf16(digits) + z(2)) << n;
    }
}

TEST(DtypeText, NoDestinationTellsTheLength)
{
    // A null destination is a question about length, so even INTEGER and ROWID, which are refused
    // when a terminated text does not fit, answer with the truncation warning. needed leaves out
    // the terminator: the application has to add one byte, or two for UTF-16.
    struct {
        dtype_info dt;
        std::vector<uint8_t> src;
        bool utf16;
        int64_t needed;
        const char* why;
    } rows[] = {
        {dtype(DT_INT, 4), raw<int32_t>(-123), false, 4, "INTEGER"},
        {dtype(DT_INT, 4), raw<int32_t>(-123), true, 8, "INTEGER in UTF-16"},
        {dtype(DT_ROWID, 12), std::vector<uint8_t>(12, 0), false, 18, "ROWID"},
        {dtype(DT_ROWID, 12), std::vector<uint8_t>(12, 0), true, 36, "ROWID in UTF-16"},
        {dtype(DT_BINARY, 3), {1, 2, 3}, false, 6, "binary"},
        {dtype(DT_BINARY, 3), {1, 2, 3}, true, 12, "binary in UTF-16"},
    };
    for (const auto& r : rows) {
        Ctx ctx;
        if (r.utf16)
            ctx.z.client_code = PG_UTF16;
        // The capacity stays at 64, enough for each of these texts, so the warning comes from the
        // null pointer and not from a lack of room.
        Res res = convert(r.dt, r.src, 0, 64, &ctx.z, nullptr, true);
        EXPECT_EQ(res.rc, RVI_WARN_STRING_TRUNCATE) << r.why;
        EXPECT_EQ(res.needed, r.needed) << r.why;
        EXPECT_EQ(res.stored, 0) << r.why;
    }
}

TEST(DtypeText, MalformedSourcesAreRefused)
{
    // Fixed-size types must have their full stored length, and no bytes at all are refused here
    // although an empty VARBINARY is a valid empty text. In a positive DEC the digits are stored
    // plus one, so a zero byte cannot be a digit.
    const Row rows[] = {
        {dtype(DT_INT, 4), {1, 2, 3}, "", "INTEGER of 3 bytes"},
        {dtype(DT_SMALLINT, 2), {1}, "", "SMALLINT of 1 byte"},
        {dtype(DT_TINYINT, 1), {}, "", "TINYINT of no bytes"},
        {dtype(DT_BIT, 1), {}, "", "BIT of no bytes"},
        {dtype(DT_BIGINT, 8), std::vector<uint8_t>(7, 0), "", "BIGINT of 7 bytes"},
        {dtype(DT_REAL, 4), {0, 0}, "", "REAL of 2 bytes"},
        {dtype(DT_DOUBLE, 8), std::vector<uint8_t>(4, 0), "", "DOUBLE of 4 bytes"},
        {dtype(DT_DEC, 5), {}, "", "DEC of no bytes"},
        {dtype(DT_DEC, 5), std::vector<uint8_t>(22, 0xC1), "", "DEC beyond 21 bytes"},
        {dtype(DT_DEC, 5), {0xC1, 0x00}, "", "DEC with a zero digit byte"},
        {dtype(DT_DEC, 5), {0xC1, 0x02, 0x66}, "", "a positive DEC with a negative terminator"},
        {dtype(DT_DATE, 3), {0xE8, 0x87}, "", "DATE of 2 bytes"},
        {dtype(DT_DATETIME, 8), prefix(kTs20240506, 7), "", "TIMESTAMP of 7 bytes"},
        {dtype(DT_DATETIME2, 9), kTs20240506, "", "type 26 of 8 bytes"},
        {dtype(DT_DATETIME_TZ, 10), kTs20240506, "", "TIMESTAMP WITH TIME ZONE without its zone"},
        {dtype(DT_INTERVAL_YM, 12, 0x100), std::vector<uint8_t>(11, 0), "",
         "INTERVAL YEAR TO MONTH of 11 bytes"},
        {dtype(DT_INTERVAL_DT, 24, 0x600), std::vector<uint8_t>(23, 0), "",
         "INTERVAL DAY TO SECOND of 23 bytes"},
    };
    for (const Row& r : rows) {
        Ctx ctx;
        std::vector<uint8_t> buf;
        // 64 bytes would be ample for a valid value, so the failure can only be due to the source.
        // The code also differs from the one for a short buffer.
        EXPECT_EQ(convert(r.dt, r.src, 0, 64, &ctx.z, &buf).rc, RVI_ERR_CONVERT_FAILURE) << r.why;
        expect_buffer(buf, {}, r.why);
    }
}

// ---------------------------------------------------------------- intervals

std::vector<uint8_t> ym(int32_t y, int32_t m, uint32_t type)
{
    // The 12 stored bytes: years, months and the type word, 4 bytes each in the machine's order. A
    // negative interval has the sign on each non-zero field, as in ym(-1, -2, ...), while its text
    // has a single minus before the quote.
    return raw(y) + raw(m) + raw(type);
}

// The 24 stored bytes: five fields from days to microseconds and then the type word. Fields that
// the type word does not cover are passed as 0.
std::vector<uint8_t> ds(int32_t d, int32_t h, int32_t mi, int32_t s, int32_t us, uint32_t type)
{
    return raw(d) + raw(h) + raw(mi) + raw(s) + raw(us) + raw(type);
}

// The type word is given both as the column's scale and inside the value, and the two agree in
// each row. 0x626 is kind 6, leading precision 2 and fractional precision 6, hence DAY(2) TO
// SECOND(6). Fields are written without leading zeros, 4:5:6, but the fraction has all its six
// digits.
TEST(DtypeText, IntervalsAsLiterals)
{
    // Type words: kind x 256 + leading precision x 16 + fractional precision.
    const Row rows[] = {
        {dtype(DT_INTERVAL_YM, 12, 0x120), ym(1, 2, 0x120), "INTERVAL '1-2' YEAR(2) TO MONTH",
         "YEAR TO MONTH"},
        {dtype(DT_INTERVAL_YM, 12, 0x120), ym(-1, -2, 0x120), "INTERVAL -'1-2' YEAR(2) TO MONTH", "negative"},
        {dtype(DT_INTERVAL_YM, 12, 0x290), ym(0, 14, 0x290), "INTERVAL '14' MONTH(9)", "MONTH"},
        {dtype(DT_INTERVAL_DT, 24, 0x626), ds(3, 4, 5, 6, 500000, 0x626),
         "INTERVAL '3 4:5:6.500000' DAY(2) TO SECOND(6)", "DAY TO SECOND"},
        {dtype(DT_INTERVAL_DT, 24, 0x720), ds(0, -7, 0, 0, 0, 0x720), "INTERVAL -'7' HOUR(2)", "HOUR"},
    };
    for (const Row& r : rows) {
        Ctx ctx;
        std::vector<uint8_t> buf;
        Res res = convert(r.dt, r.src, 0, 64, &ctx.z, &buf);
        EXPECT_EQ(res.rc, RVI_WARN_SUCCESS) << r.why;
        expect_buffer(buf, bytes(r.text) + z(1), r.why);
        EXPECT_EQ(res.consumed, r.src.size()) << r.why;
    }
}

// ---------------------------------------------------------------- floating point

TEST(DtypeText, FloatsFollowTheNumberTextMode)
{
    // raw() takes its size from the argument, so the literal must match the column type: 1500.0
    // gives the 8 bytes of a DOUBLE and 1500.0f the 4 of a REAL. Mode 0 writes 1500 plainly and
    // mode 1 as 1.5E+03; NaN and infinity are tried in mode 0.
    struct {
        dtype_info dt;
        std::vector<uint8_t> src;
        uint8_t mode;
        std::string text;
    } rows[] = {
        {dtype(DT_DOUBLE, 8), raw(1500.0), 0, "1500"},
        {dtype(DT_DOUBLE, 8), raw(1500.0), 1, "1.5E+03"},
        {dtype(DT_REAL, 4), raw(1500.0f), 1, "1.5E+03"},
        {dtype(DT_DOUBLE, 8), raw(std::numeric_limits<double>::quiet_NaN()), 0, "Nan"},
        {dtype(DT_DOUBLE, 8), raw(std::numeric_limits<double>::infinity()), 0, "Inf"},
    };
    for (const auto& r : rows) {
        Ctx ctx;
        ctx.z.fnum2char_mode = r.mode;
        std::vector<uint8_t> buf;
        EXPECT_EQ(convert(r.dt, r.src, 0, 64, &ctx.z, &buf).rc, RVI_WARN_SUCCESS) << r.text;
        expect_buffer(buf, bytes(r.text) + z(1), r.text);
    }
}

// ---------------------------------------------------------------- dates with a context

TEST(DtypeText, LocalTimeZoneTimestampsShowTheSessionZone)
{
    // Offsets are minutes east, and the stored time moves by sess minus db. 480 - 0 takes 07:08 to
    // 15:08, and 0 - 480 takes it to 23:08 of the day before, so the date must move too. The flag
    // is 0x1000 in the scale; the low digit 6 remains the number of fractional digits.
    struct {
        int32_t scale;
        int16_t sess, db;
        std::string text;
        const char* why;
    } rows[] = {
        {0x1006, 480, 0, "2024-05-06 15:08:09.500000", "session eight hours east of the database"},
        {0x1006, 0, 480, "2024-05-05 23:08:09.500000", "and west, across midnight"},
        {0x1006, 60, 60, "2024-05-06 07:08:09.500000", "the same zone"},
        {0x0006, 480, 0, "2024-05-06 07:08:09.500000", "without the local-zone flag nothing moves"},
    };
    for (const auto& r : rows) {
        Ctx ctx;
        ctx.z.sess_tz = r.sess;
        ctx.z.db_tz = r.db;
        std::vector<uint8_t> buf;
        EXPECT_EQ(convert(dtype(DT_DATETIME, 8, r.scale), kTs20240506, 0, 64, &ctx.z, &buf).rc,
                  RVI_WARN_SUCCESS)
            << r.why;
        expect_buffer(buf, bytes(r.text) + z(1), r.why);
    }
}

// Tests that need a context built from a real connection, since session formats are set on the
// connection. A test calls ctx() once and converts with the pointer it returns, which stays valid
// until TearDown().
class DtypeTextFormats : public rvitest::ConFixture {
  protected:
    void TearDown() override
    {
        // A test that ends before ctx() has filled the context leaves nothing to release. The
        // context goes before the base class's teardown because it was made from that fixture's
        // connection.
        if (filled_)
            rvi_deinit_zone_info(&ctx_);
        rvitest::ConFixture::TearDown();
    }
    // The connection's date language and code pages, then its context with one format.
    rvi_zone_info* ctx(int32_t lang, int32_t client, int32_t server, int32_t kind, const char* fmt)
    {
        // The connection's settings and its format have to be in place before rvi_init_zone_info
        // builds the context from them.
        con_->cnvt.date_lang = lang;
        con_->cnvt.client_code = client;
        con_->cnvt.svr_code = server;
        // This must be EXPECT rather than ASSERT, because a fatal assertion can only be used in a
        // function that returns void.
        EXPECT_EQ(rvi_set_dtfmt_str(kind, con_, fmt, static_cast<int32_t>(strlen(fmt))), RVI_WARN_SUCCESS);
        rvi_init_zone_info(&ctx_, con_);
        filled_ = true;
        return &ctx_;
    }
    rvi_zone_info ctx_;
    bool filled_ = false;
};

TEST_F(DtypeTextFormats, SessionFormatOfTheType)
{
    // Only the DATE format is set, so the same context must turn a DATE into 05/03/2024 and still
    // write a TIMESTAMP in its default form.
    rvi_zone_info* c = ctx(1, PG_UTF8, PG_UTF8, RVI_DTFMT_DATE, "DD/MM/YYYY");
    std::vector<uint8_t> buf;
    EXPECT_EQ(convert(dtype(DT_DATE, 3), kDate20240305, 0, 32, c, &buf).rc, RVI_WARN_SUCCESS);
    expect_buffer(buf, bytes("05/03/2024") + z(1), "DATE by the session format");
    EXPECT_EQ(convert(dtype(DT_DATETIME, 8, 0), kTs20240506, 0, 32, c, &buf).rc, RVI_WARN_SUCCESS);
    expect_buffer(buf, bytes("2024-05-06 07:08:09") + z(1), "a TIMESTAMP keeps its default without a format");
}

TEST_F(DtypeTextFormats, NativeMonthNamesReachUtf16FromTheClientCodePage)
{
    // GBK client, UTF-8 server: month names are written in the client's code page, so the
    // UTF-16 text is theirs widened, not the GBK bytes read as UTF-8.
    rvi_zone_info* c = ctx(0, PG_GBK, PG_UTF8, RVI_DTFMT_DATE, "YYYY MONTH DD");
    std::vector<uint8_t> text;
    Res r = convert(dtype(DT_DATE, 3), kDate20240305, 0, 64, c, &text);
    ASSERT_EQ(r.rc, RVI_WARN_SUCCESS);
    // Year, day and the two blanks take 8 bytes, so more than 10 leaves at least 3 for the month
    // name.
    ASSERT_GT(r.stored, 10);
    bool native = false;
    // A byte of 0x80 or more is not ASCII. The test depends on having one: ASCII text widens to
    // the same UTF-16 whether it is read as GBK or as UTF-8, so the comparison below would prove
    // nothing.
    for (int64_t i = 0; i < r.stored; ++i)
        native = native || text[static_cast<size_t>(i)] >= 0x80;
    ASSERT_TRUE(native) << "the month name is in native words";

    char want[128];
    uint32_t chars = 0;
    uint32_t used = 0;
    uint32_t written = 0;
    // Widens the GBK text separately to get the expected bytes. written is their length in bytes,
    // without a terminator, and is what needed must equal.
    ASSERT_EQ(LocalToUtf16(reinterpret_cast<const char*>(text.data()), static_cast<uint32_t>(r.stored),
                           PG_GBK, want, sizeof want, &chars, &used, &written),
              0);

    // Only the context is switched, and only after the GBK text has been taken from it; the
    // connection keeps the GBK client code page that ctx() gave it.
    c->client_code = PG_UTF16;
    std::vector<uint8_t> wide;
    Res w = convert(dtype(DT_DATE, 3), kDate20240305, 0, 128, c, &wide);
    ASSERT_EQ(w.rc, RVI_WARN_SUCCESS);
    EXPECT_EQ(w.needed, static_cast<int64_t>(written));
    EXPECT_EQ(prefix(wide, written + 2), std::vector<uint8_t>(reinterpret_cast<uint8_t*>(want),
                                                              reinterpret_cast<uint8_t*>(want) + written) +
                                             z(2));
}

} // namespace

}  // namespace rvi_t_d2c_text_test
