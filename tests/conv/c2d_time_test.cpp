// Application values toward date and time columns: structures, binary holding them, text with
// and without escapes, session formats and zones.  Stored forms worked out by hand: the date
// word (3 bytes) is year | month << 15 | day << 19, the time word (5 bytes) hour | minute << 5 |
// second << 11 | microseconds << 17 (6 bytes with nanoseconds for type 26), both
// little-endian, zoned types followed by the zone in minutes as a little-endian int16.

#include "conv/c2d_time.h"

#include "conv/dtype2ctype.h"
#include "conv_ctx.h"
#include "rvi/rvi_zone.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

namespace rvi_t_c2d_time_test { // own names: the test programs are unity builds

namespace {

using convtest::c2d_run;
using convtest::col;
using convtest::raw;
using Row = convtest::C2dRow;

// The packed words are compared as memory: 2020-02-29 is 0xE907E4 as a number and E4 07 E9 in the
// row.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the expected bytes below are little-endian");

// The widths add up from the parts: 3 bytes of date and 5 of time make 8, the 6-byte time word
// makes 9, and a zone adds 2. The third argument, where given, is the number of fraction digits
// the value is rounded to.
const dtype_info kDate = col(DT_DATE, 3), kTime = col(DT_TIME, 5), kTimeTz = col(DT_TIME_TZ, 7, 6),
                 kTs6 = col(DT_DATETIME, 8, 6), kTs9 = col(DT_DATETIME2, 9, 9), kTsTz = col(DT_DATETIME_TZ, 10, 6);

// Returns the structure's memory as a source string. Nothing is checked here, so that impossible
// dates can reach the converter; tm and ts work the same way.
std::string date(int16_t y, uint16_t m, uint16_t d)
{
    return raw(rvi_date{y, m, d});
}

std::string tm(uint16_t h, uint16_t mi, uint16_t s)
{
    return raw(rvi_time{h, mi, s});
}

// The fraction is in nanoseconds, as in ODBC's timestamp structure.
std::string ts(int16_t y, uint16_t m, uint16_t d, uint16_t h, uint16_t mi, uint16_t s, uint32_t frac)
{
    return raw(rvi_timestamp{y, m, d, h, mi, s, frac});
}

// Only the fields the column needs are checked: hour 99 passes into DATE and an all-zero date
// passes into TIME, while either would be refused by TIMESTAMP.
TEST(CToDateTime, StructuresAreCheckedFieldByFieldAndEncoded)
{
    // Fractions are rounded to the column's digits, unlike interval fractions, which are cut:
    // 123,456,789 ns become 123,457 microseconds. Rounding can carry, so 10:20:30.6 into TIME(0)
    // is stored as 10:20:31. Binary must have exactly the size of the structure; a date with two
    // extra bytes is refused.
    const Row rows[] = {
        {RVSQL_C_DATE, date(2021, 2, 29), kDate, -70016, "", "2021 has no February 29"},
        {RVSQL_C_DATE, date(2020, 2, 29), kDate, 70000, "E4 07 E9", "2020 has"},
        {RVSQL_C_DATE, date(0, 0, 0), kDate, -70016, "", "all zero is no date (not today)"},
        {RVSQL_C_TIMESTAMP, ts(2024, 5, 6, 7, 8, 9, 123456789), kTs6, 70000, "E88732 074982C403",
         "TIMESTAMP(6): 123,457 us"},
        {RVSQL_C_TIMESTAMP, ts(2024, 5, 6, 7, 8, 9, 123456789), kTs9, 70000, "E88732 07492A9AB70E",
         "type 26 with 9 digits keeps the nanoseconds"},
        {RVSQL_C_TIMESTAMP, ts(2024, 12, 31, 23, 59, 59, 999999400), kTs6, 70000, "E807FE 77DF7F841E",
         "rounded down below the half"},
        {RVSQL_C_TIMESTAMP, ts(2024, 5, 6, 7, 8, 9, 123456000), kTs6, 70000, "E88732 074980C403",
         "whole microseconds stay as they are"},
        {RVSQL_C_TIMESTAMP, ts(2024, 5, 6, 7, 8, 9, 0), kTs6, 70000, "E88732 0749000000", "no fraction"},
        {RVSQL_C_TIMESTAMP, ts(2024, 5, 6, 7, 8, 9, 500000), col(DT_DATETIME, 8, 0), 70000,
         "E88732 0749000000", "TIMESTAMP(0): half a millisecond rounds away"},
        {RVSQL_C_TIMESTAMP, ts(2024, 5, 6, 7, 8, 9, 1000000000), kTs6, -70016, "", "a fraction of a second"},
        {RVSQL_C_TIMESTAMP, ts(2024, 5, 6, 24, 0, 0, 0), kTs6, -70016, "", "hour 24"},
        {RVSQL_C_TIME, tm(10, 20, 30), kTs6, 70000, "6C8708 8AF2000000", "a time is put on 1900-01-01"},
        {RVSQL_C_TIME, tm(10, 60, 30), kTime, -70016, "", "minute 60"},
        {RVSQL_C_DATE, date(2024, 5, 6), kTs6, 70000, "E88732 0000000000", "a date at midnight"},
        {RVSQL_C_TIMESTAMP, ts(2024, 5, 6, 99, 8, 9, 0), kDate, 70000, "E88732",
         "into DATE the time is not read"},
        {RVSQL_C_TIMESTAMP, ts(0, 0, 0, 10, 20, 30, 600000000), col(DT_TIME, 5, 0), 70000, "8AFA000000",
         "into TIME(0): the date is not read, the fraction rounds up to a second"},
        {RVSQL_C_BINARY, date(2024, 5, 6), kDate, 70000, "E88732", "6 bytes holding a date"},
        {RVSQL_C_BINARY, date(2024, 5, 6) + std::string(2, '\0'), kDate, -70012, "", "8 bytes"},
        {RVSQL_C_BINARY, tm(10, 20, 30), kTime, 70000, "8AF2000000", "6 bytes holding a time"},
        {RVSQL_C_BINARY, ts(2024, 5, 6, 7, 8, 9, 0), kTs6, 70000, "E88732 0749000000", "16 holding a timestamp"},
        {RVSQL_C_DEFAULT, date(2024, 5, 6), kDate, 70000, "E88732", "the default C type reads a date"},
    };
    convtest::c2d_check_rows(rows, sizeof rows / sizeof rows[0], 16, true);
}

// The clock time is stored as given with the zone beside it; nothing is shifted to UTC.
TEST(CToDateTime, ZonedColumnsTakeTheSessionZone)
{
    convtest::Ctx c;
    // The zone is in minutes: 480 is +08:00, or 0x01E0, hence the E001 that ends the rows without
    // a zone of their own.
    c.z.sess_tz = 480;
    struct Z {
        int16_t ctype;
        std::string src;
        dtype_info dt;
        int32_t rc;
        const char* bytes;
        const char* why;
    } rows[] = {
        {RVSQL_C_TIME, tm(10, 20, 30), kTimeTz, 70000, "8AF2000000E001", "a time structure: +08:00"},
        {RVSQL_C_TIMESTAMP, ts(2024, 5, 6, 7, 8, 9, 0), kTsTz, 70000, "E887320749000000E001", "a timestamp"},
        {RVSQL_C_CHAR, "2024-05-06 07:08:09 +02:00", kTsTz, 70000, "E8873207490000007800",
         "text with its own zone keeps it"},
        {RVSQL_C_CHAR, "2024-05-06 07:08:09", kTsTz, 70000, "E887320749000000E001", "text without takes +08:00"},
        {RVSQL_C_CHAR, "10:20:30", kTimeTz, 70000, "8AF2000000E001", "time text"},
        {RVSQL_C_CHAR, "not a time", kTimeTz, -70011, "", "unparsable: -70011 for the zoned types"},
        {RVSQL_C_CHAR, "{t '10:20:30'}", kTimeTz, -70011, "", "no escapes for the zoned types"},
    };
    for (const Z& r : rows) {
        SCOPED_TRACE(r.why);
        const convtest::C2dOut o = c2d_run(r.src.data(), static_cast<int64_t>(r.src.size()), r.ctype, r.dt, 16, &c);
        EXPECT_EQ(o.rc, r.rc);
        if (r.rc > 0) {
            // The comparison is made directly with bytes_hex, so these rows are written without
            // spaces.
            EXPECT_EQ(o.bytes_hex, r.bytes);
        }
    }
}

// Escapes are rewritten first and the result is then parsed. Text that cannot be parsed gives
// -70015 here, where zoned columns give -70011; text that is too long gives -70011 here as well.
TEST(CToDateTime, TextWithEscapesAndTheDefaultReader)
{
    using namespace std::string_literals;
    // The s suffix keeps the zero bytes in the string, because it takes the literal's full length.
    const Row rows[] = {
        {RVSQL_C_CHAR, "2020-01-02", kDate, 70000, "E48710", "default text"},
        {RVSQL_C_CHAR, "{D '2020-01-02'}", kDate, 70000, "E48710", "the escape word in upper case"},
        {RVSQL_C_CHAR, "{d '2020-01-02'}\0\0"s, kDate, 70000, "E48710", "zero bytes after it within the length"},
        {RVSQL_C_CHAR, "{ts '2024-05-06 07:08:09.123456789'}", kTs6, 70000, "E88732 074982C403",
         "a timestamp escape, rounded to the column"},
        {RVSQL_C_CHAR, "{t '10:20:30'}", kTime, 70000, "8AF2000000", "a time escape"},
        {RVSQL_C_CHAR, "{x '2020-01-02'}", kDate, -70015, "", "another word: parsed as it stands"},
        {RVSQL_C_CHAR, "hello", kDate, -70015, "", "unparsable into DATE"},
        {RVSQL_C_CHAR, "   ", kTs6, -70015, "", "blank text is no date"},
        {RVSQL_C_CHAR, std::string(1025, '1'), kTs6, -70011, "", "1,025 bytes"},
    };
    convtest::c2d_check_rows(rows, sizeof rows / sizeof rows[0], 16, true);
}

// The word must match as a whole and the brace must close, otherwise the text comes back
// unchanged: "{date ...}" and the unclosed "{d ..." are left alone. Trailing zero bytes are
// dropped.
TEST(CToDateTime, EscapeRewriting)
{
    struct E {
        std::string in;
        const char* out;
    } cases[] = {
        {"{d '2020-01-02'}", "date '2020-01-02'"},
        {"{TS '2020-01-02 03:04:05'}", "timestamp '2020-01-02 03:04:05'"},
        {"{t '01:02:03'}", "time '01:02:03'"},
        {"{date '2020-01-02'}", "{date '2020-01-02'}"},
        {"{d '2020-01-02'", "{d '2020-01-02'"},
        {"{ts}", "timestamp"},
        {std::string("x\0\0", 3), "x"},
        {"", ""},
    };
    for (const E& e : cases) {
        // The output can be longer than the input, as "{ts}" grows from 4 to 9 characters, so the
        // buffer is sized by the macro.
        char out[RVI_C2D_ESCAPE_ROOM(64)];
        // The filler and the 99 below make sure that the terminator and the length come from the
        // call, even for empty input.
        memset(out, 'E', sizeof out);
        uint32_t n = 99;
        rvi_str_copy_escape(e.in.data(), static_cast<uint32_t>(e.in.size()), out, &n);
        EXPECT_EQ(std::string(out, n), e.out) << e.in;
        EXPECT_EQ(out[n], '\0');
    }
}

TEST(CToDateTime, SessionFormatsAndTheLocalZoneColumn)
{
    convtest::SessionCon sc("DD.MM.YYYY");
    ASSERT_NE(sc.con, nullptr);
    rvi_zone_info z;
    rvi_init_zone_info(&z, sc.con);
    // Without this the test could not tell a missing session format from a conversion that ignores
    // it.
    ASSERT_EQ(z.fmt[RVI_DTFMT_DATE].present, 1);
    const dtype_info d = kDate;
    char dst[16];
    uint64_t n = 0, chars = 0, bytes = 0;
    // The length of 10 leaves out the terminator. Day and month differ, so reading them in the
    // wrong order would give February 1 and other bytes.
    EXPECT_EQ(rvi_ctype2dtype(const_cast<char*>("02.01.2020"), 10, RVSQL_C_CHAR, dst, sizeof dst, &d, &z, &n, &chars,
                              &bytes),
              70000);
    EXPECT_EQ(convtest::hex(dst, n), "E48710") << "read by the session's DATE format";
    EXPECT_EQ(rvi_ctype2dtype(const_cast<char*>("2020-01-02x"), 11, RVSQL_C_CHAR, dst, sizeof dst, &d, &z, &n, &chars,
                              &bytes),
              -70015);
    rvi_deinit_zone_info(&z);

    // TIMESTAMP WITH LOCAL TIME ZONE: text in the session's zone (+08:00) is stored in the
    // database's (UTC), and the reading side shows it as it was given.
    convtest::Ctx c;
    c.z.sess_tz = 480;
    c.z.db_tz = 0;
    // Same type and width as kTs6; the third argument is what marks this column as the local zone
    // kind.
    const dtype_info ltz = col(DT_DATETIME, 8, 0x1000);
    const char text[] = "2024-05-06 07:08:09";
    const convtest::C2dOut o = c2d_run(text, sizeof text - 1, RVSQL_C_CHAR, ltz, 16, &c);
    // An ASSERT, because the stored bytes are decoded and read back below and must exist.
    ASSERT_EQ(o.rc, 70000);
    // 07:08:09 at +08:00 is eight hours less in UTC, which falls on the previous day, so the date
    // word changes too.
    EXPECT_EQ(o.bytes_hex, "E8872A1749000000") << "2024-05-05 23:08:09";
    uint8_t rec[8];
    memcpy(rec, convtest::unhex(o.bytes_hex.c_str()).data(), 8);
    char back[40] = {};
    uint32_t used = 0;
    int64_t stored = 0, needed = 0;
    ASSERT_GE(rvi_dtype2ctype(&ltz, rec, 8, RVSQL_C_CHAR, back, sizeof back, &c.z, &used, &stored, &needed), 70000);
    // Only the first 19 characters, date through seconds, are compared; what the reading side
    // prints after them is left open.
    EXPECT_EQ(std::string(back).substr(0, 19), text);
}

TEST(CToDateTime, ADestinationTooSmallIsRefusedBeforeAnythingIsWritten)
{
    const std::string v = date(2024, 5, 6);
    // The timestamp needs 8 bytes and gets 7. The date would fit in 3 of them, yet the 14 filler
    // digits expected below show that it must not be written first.
    const convtest::C2dOut o = c2d_run(v.data(), 6, RVSQL_C_DATE, kTs6, 7);
    EXPECT_EQ(o.rc, -70005);
    EXPECT_EQ(o.all_hex, std::string(14, 'E'));
}

} // namespace

} // namespace rvi_t_c2d_time_test
