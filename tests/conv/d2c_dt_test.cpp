// Server date/time values and date/time text into the application's date, time and timestamp
// structures: single values through rvi_dtype2ctype, row ranges through rvi_dtype2ctype_ex,
// side by side where the two roads must agree.

#include "calc/date_rec.h"
#include "calc/date_value.h"
#include "conv/d2c_dt.h"
#include "conv/d2c_range.h"
#include "conv/dtype2ctype.h"
#include "rvi/rvi_dtfmt.h"
#include "rvi/rvi_zone.h"

#include "d2c_range_util.h"
#include "d2c_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rvi_t_d2c_dt_test { // own names: the test programs are unity builds

using namespace d2ctest;
using d2crange::Col;
using d2crange::g_recs;
using d2crange::hex;
using d2crange::Range;

namespace {

constexpr int16_t kCDate = RVSQL_C_DATE;
constexpr int16_t kCTime = RVSQL_C_TIME;
constexpr int16_t kCTs = RVSQL_C_TIMESTAMP;
// Joined by OR with the number of fraction digits in a DATETIME column's scale, as in kLocalTz |
// 6; it makes the value move into the session's zone on delivery.
constexpr int32_t kLocalTz = ZVTIME_PREC_LOCAL_TZ;

// The encoder does not check the fields, so callers must pass a real date and time. The year may
// be negative, frac is in nanoseconds (500000000 is half a second) and tz is in minutes, so 300 is
// five hours.
zvtime value(int32_t y, int32_t mo, int32_t d, int32_t h, int32_t mi, int32_t s, int32_t frac = 0,
             int16_t tz = ZVTIME_TZ_NONE)
{
    zvtime t;
    zvtime_encode_without_check(&t, y, mo, d, h, mi, s, frac, tz);
    return t;
}

// Encodes a value in the form the server stores. Just the bytes written are handed back, so the
// size of the result is also the length that a single conversion must report as consumed.
std::vector<uint8_t> rec(const zvtime& t, int32_t type)
{
    uint8_t b[ZVTIME_REC_MAX_LEN];
    const int32_t n = zvtime_write_to_rec4(t, type, b, 0, 0);
    EXPECT_GT(n, 0);
    return std::vector<uint8_t>(b, b + n);
}

size_t width_of(int16_t ctype)
{
    // A date or a time is three 16-bit fields, 6 bytes. A timestamp is six such fields and a
    // 32-bit fraction, 16 bytes.
    return ctype == kCTs ? 16 : 6;
}

// A batch column of one date/time value per row, as the batch holds them (decoded).
Col stamps(const std::vector<zvtime>& v)
{
    return Col::of(v);
}

// ---------------------------------------------------------------- stored values

struct StoredCase {
    const char* why;
    dtype_info dt;
    zvtime v;
    // Offsets in minutes. A local-zone value moves by sess_tz less db_tz; the other kinds of value
    // must ignore both.
    int16_t sess_tz, db_tz;
    int16_t ctype;
    std::string want; // the structure, hexadecimal
};

// Each case runs as a single value and as one row of a range: both roads give the structure.
TEST(D2cDateTime, StoredValuesFillTheStructureOnBothRoads)
{
    // Late enough on the last day of a month that a move of 480 minutes changes day and month:
    // 20:30 on 31 January becomes 04:30 on 1 February.
    const zvtime ltz = value(2024, 1, 31, 20, 30, 0);
    const zvtime ns = value(2024, 5, 6, 7, 8, 9, 123456789);
    // The hexadecimal texts have the low byte first, so they describe a little-endian machine: E8
    // 07 is 0x07E8, the year 2024, and 00 65 CD 1D is 0x1DCD6500, 500000000 nanoseconds. Moving
    // 00:10 on 1 March 2024 back by 60 minutes gives 29 February, day 1D. The year -44 is stored
    // as D4 FF.
    const std::vector<StoredCase> cases = {
        {"local-zone TIMESTAMP as a date moves into the session zone", dtype(DT_DATETIME, 8, kLocalTz | 6),
         ltz, 480, 0, kCDate, "E8 07 02 00 01 00"},
        {"local-zone TIMESTAMP as a time", dtype(DT_DATETIME, 8, kLocalTz | 6), ltz, 480, 0, kCTime,
         "04 00 1E 00 00 00"},
        {"local-zone TIMESTAMP as a timestamp", dtype(DT_DATETIME, 8, kLocalTz | 6), ltz, 480, 0, kCTs,
         "E8 07 02 00 01 00 04 00 1E 00 00 00 00 00 00 00"},
        {"local zone moved back across a month", dtype(DT_DATETIME, 8, kLocalTz | 6),
         value(2024, 3, 1, 0, 10, 0), -60, 0, kCDate, "E8 07 02 00 1D 00"},
        {"the move is session less database zone", dtype(DT_DATETIME, 8, kLocalTz | 6), ltz, 480, 480, kCTime,
         "14 00 1E 00 00 00"},
        {"without the local-zone bit no move", dtype(DT_DATETIME, 8, 6), ltz, 480, 0, kCDate,
         "E8 07 01 00 1F 00"},
        {"without the local-zone bit, time", dtype(DT_DATETIME, 8, 6), ltz, 480, 0, kCTime,
         "14 00 1E 00 00 00"},
        {"zoned timestamp keeps its own zone's fields", dtype(DT_DATETIME_TZ, 10, 6),
         value(2024, 5, 6, 7, 8, 9, 500000000, 300), 480, 0, kCTs,
         "E8 07 05 00 06 00 07 00 08 00 09 00 00 65 CD 1D"},
        {"zoned timestamp, another session zone", dtype(DT_DATETIME_TZ, 10, 6),
         value(2024, 5, 6, 7, 8, 9, 500000000, 300), -300, 60, kCTs,
         "E8 07 05 00 06 00 07 00 08 00 09 00 00 65 CD 1D"},
        {"nanosecond timestamp keeps nine digits", dtype(ZVTIME_DT_TIMESTAMP_NS, 9, 9), ns, 0, 0, kCTs,
         "E8 07 05 00 06 00 07 00 08 00 09 00 15 CD 5B 07"},
        {"nanosecond timestamp as a time drops the fraction", dtype(ZVTIME_DT_TIMESTAMP_NS, 9, 9), ns, 0, 0,
         kCTime, "07 00 08 00 09 00"},
        {"nanosecond timestamp as a date", dtype(ZVTIME_DT_TIMESTAMP_NS, 9, 9), ns, 0, 0, kCDate,
         "E8 07 05 00 06 00"},
        {"TIME as a timestamp reads 1900-01-01", dtype(DT_TIME, 5), value(1900, 1, 1, 10, 20, 30), 0, 0, kCTs,
         "6C 07 01 00 01 00 0A 00 14 00 1E 00 00 00 00 00"},
        {"DATE as a timestamp reads midnight", dtype(DT_DATE, 3), value(2020, 2, 29, 0, 0, 0), 0, 0, kCTs,
         "E4 07 02 00 1D 00 00 00 00 00 00 00 00 00 00 00"},
        {"DATE before year 0", dtype(DT_DATE, 3), value(-44, 3, 15, 0, 0, 0), 0, 0, kCDate,
         "D4 FF 03 00 0F 00"},
        {"TIME as a time", dtype(DT_TIME, 5), value(1900, 1, 1, 23, 59, 58), 0, 0, kCTime,
         "17 00 3B 00 3A 00"},
    };
    for (const StoredCase& c : cases) {
        SCOPED_TRACE(c.why);
        Ctx ctx;
        ctx.z.sess_tz = c.sess_tz;
        ctx.z.db_tz = c.db_tz;
        const size_t w = width_of(c.ctype);
        const std::vector<uint8_t> src = rec(c.v, c.dt.type);
        std::vector<uint8_t> out;
        // The capacity is exactly the structure's width: unlike text, a structure needs no room
        // for a terminator.
        const Res r = convert(c.dt, src, c.ctype, static_cast<int64_t>(w), &ctx.z, &out);
        EXPECT_EQ(r.rc, RVI_WARN_SUCCESS);
        // The added blank brings the text into the form used elsewhere in these tests, where each
        // byte is followed by a blank.
        EXPECT_EQ(out, hex(c.want + " "));
        EXPECT_EQ(r.stored, static_cast<int64_t>(w));
        EXPECT_EQ(r.needed, static_cast<int64_t>(w));
        EXPECT_EQ(r.consumed, src.size());

        // The batch holds the value as the stored form decodes it, unmoved.
        Col col = stamps({zvtime_from_rec4(src.data(), c.dt.type, 0, 0)});
        // The value is read back from the stored bytes with no zone applied, so the range road has
        // to make the local-zone move itself. If the batch held a moved value, the row would be
        // moved twice.
        Range rg(1, static_cast<int64_t>(w));
        EXPECT_EQ(rg.run(c.dt, col, c.ctype, &ctx.z), RVI_WARN_SUCCESS);
        EXPECT_EQ(rg.elem(0, w), hex(c.want + " ")) << "the row agrees with the single value";
        EXPECT_EQ(rg.ind[0], 0);
        EXPECT_EQ(rg.len[0], static_cast<int64_t>(w));
        // The flags start at 1, as the failed calls in the width test show, so a 0 means that this
        // row was really delivered.
        EXPECT_EQ(rg.flags[0], 0);
    }
}

TEST(D2cDateTime, ShortStoredFormIsRefused)
{
    Ctx ctx;
    const std::vector<uint8_t> src = rec(value(2024, 1, 2, 3, 4, 5), DT_DATETIME);
    std::vector<uint8_t> out;
    // Seven bytes for a column of 8: the converter must compare the length before it decodes, or
    // it would read past the value.
    const Res r = convert(dtype(DT_DATETIME, 8, 6), prefix(src, 7), kCTs, 16, &ctx.z, &out);
    EXPECT_EQ(r.rc, RVI_ERR_CONVERT_FAILURE);
    EXPECT_EQ(out, std::vector<uint8_t>(16, 0xA5)) << "nothing written";
    // Two bytes where a DATE has three; the date is refused in the same way as the timestamp.
    EXPECT_EQ(convert(dtype(DT_DATE, 3), {1, 2}, kCDate, 6, &ctx.z).rc, RVI_ERR_CONVERT_FAILURE);
}

TEST(D2cDateTime, RowRangeWidthsAndLengths)
{
    Ctx ctx;
    const std::vector<zvtime> v = {value(2024, 1, 1, 1, 2, 3), value(2024, 6, 30, 4, 5, 6),
                                   value(2025, 12, 31, 7, 8, 9, 1000)};
    const dtype_info ts = dtype(DT_DATETIME, 8, 6);
    {
        // An element of 4 bytes cannot hold a date: the call fails before any row.
        Col col = stamps(v);
        // Three rows with elements of 4 bytes, which makes the buffer 12 bytes long.
        Range rg(3, 4);
        EXPECT_EQ(rg.run(ts, col, kCDate, &ctx.z), RVI_ERR_BUFFER_NOT_ENOUGH);
        EXPECT_EQ(rg.buf, std::vector<uint8_t>(12, 0xA5));
        // Flags of 1 and lengths of -77 are the values set before the call. Finding them in all
        // three rows shows that the width is checked once, ahead of the loop over the rows.
        EXPECT_EQ(rg.flags, std::vector<uint8_t>(3, 1));
        EXPECT_EQ(rg.len, std::vector<int64_t>(3, -77));
    }
    {
        Col col = stamps(v);
        Range rg(3, 6);
        EXPECT_EQ(rg.run(ts, col, kCDate, &ctx.z), RVI_WARN_SUCCESS);
        // The elements lie end to end at the element size, so three dates fill the 18 bytes
        // without gaps.
        EXPECT_EQ(rg.buf, hex("E8 07 01 00 01 00 E8 07 06 00 1E 00 E9 07 0C 00 1F 00 "));
        EXPECT_EQ(rg.len, std::vector<int64_t>(3, 6));
        EXPECT_EQ(rg.st, std::vector<int64_t>(3, 6));
        EXPECT_EQ(rg.consumed, std::vector<uint32_t>(3, 8)) << "the column's length";
    }
    {
        // Timestamps: 16 bytes; consumed 9 per row; a NULL row gets -1 and keeps its element.
        Col col = Col::of(v, {false, true, false});
        // The element is four bytes wider than the structure. The rows must advance by 20 and not
        // by 16, and the last four bytes of each element stay 0xA5.
        Range rg(3, 20);
        EXPECT_EQ(rg.run(ts, col, kCTs, &ctx.z), RVI_WARN_SUCCESS);
        // The fraction of 1000 nanoseconds appears as E8 03 00 00, right after the seconds.
        EXPECT_EQ(rg.elem(2, 20), hex("E9 07 0C 00 1F 00 07 00 08 00 09 00 E8 03 00 00 A5 A5 A5 A5 "));
        EXPECT_EQ(rg.ind[1], -1);
        EXPECT_EQ(rg.elem(1, 16), std::vector<uint8_t>(16, 0xA5));
        EXPECT_EQ(rg.consumed[0], 9u);
        EXPECT_EQ(rg.len[2], 16);
        // One byte less than the structure needs, to pin the limit at exactly 16.
        Range small(3, 15);
        EXPECT_EQ(small.run(ts, col, kCTs, &ctx.z), RVI_ERR_BUFFER_NOT_ENOUGH);
    }
    {
        // Binary and the default type of a DATE column deliver the date structure.
        Col col = stamps(v);
        // Both C types lead a DATE column to the same 6-byte structure as C type DATE, and
        // consumed is 3, the column's length.
        for (int16_t c : {int16_t{RVSQL_C_BINARY}, int16_t{30}}) {
            Range rg(3, 6);
            EXPECT_EQ(rg.run(dtype(DT_DATE, 3), col, c, &ctx.z), RVI_WARN_SUCCESS) << c;
            EXPECT_EQ(rg.elem(1, 6), hex("E8 07 06 00 1E 00 ")) << c;
            EXPECT_EQ(rg.consumed[1], 3u) << c;
        }
    }
}

// ---------------------------------------------------------------- text

struct TextCase {
    const char* why;
    std::string text;
    int16_t ctype;
    int32_t rc;
    // Hexadecimal like the stored cases; empty where the text is refused and the buffer must stay
    // untouched.
    std::string want;
};

TEST(D2cDateTime, TextInTheDefaultForms)
{
    // Ten bytes of date, blanks up to byte 32,767, then letters up to 40,000. If the reader went a
    // single byte past the limit it would meet a letter and refuse the text, so success proves
    // where it stops.
    std::string cut = "2024-05-06";
    cut.resize(32767, ' ');
    cut += "garbage beyond the first 32,767 bytes";
    cut.resize(40000, 'x');
    const std::vector<TextCase> cases = {
        {"date", "2024-05-06", kCDate, RVI_WARN_SUCCESS, "E8 07 05 00 06 00"},
        {"no 30th of February", "2024-02-30", kCDate, RVI_ERR_DATE_STRING, ""},
        {"not a date", "abc", kCDate, RVI_ERR_DATE_STRING, ""},
        {"time", "10:20:30", kCTime, RVI_WARN_SUCCESS, "0A 00 14 00 1E 00"},
        {"time out of range", "25:00:00", kCTime, RVI_ERR_DATE_STRING, ""},
        {"timestamp with fraction", "2024-05-06 07:08:09.5", kCTs, RVI_WARN_SUCCESS,
         "E8 07 05 00 06 00 07 00 08 00 09 00 00 65 CD 1D"},
        {"40,000 bytes are read as their first 32,767", cut, kCDate, RVI_WARN_SUCCESS, "E8 07 05 00 06 00"},
        {"a zero byte does not end the text", std::string("2024-05-06\0x", 12), kCDate, RVI_ERR_DATE_STRING,
         ""},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.why);
        // Both character types must read the text alike. The declared length of 50 does not limit
        // it, as the 40,000-byte case shows.
        for (int32_t type : {DT_VARCHAR, DT_CHAR}) {
            Ctx ctx;
            const size_t w = width_of(c.ctype);
            std::vector<uint8_t> out;
            const Res r =
                convert(dtype(type, 50), bytes(c.text), c.ctype, static_cast<int64_t>(w), &ctx.z, &out);
            EXPECT_EQ(r.rc, c.rc);
            if (c.rc == RVI_WARN_SUCCESS) {
                EXPECT_EQ(out, hex(c.want + " "));
                // The whole text counts as consumed, so the long case reports 40,000 although the
                // reader stops at 32,767.
                EXPECT_EQ(r.consumed, c.text.size());
                EXPECT_EQ(r.stored, static_cast<int64_t>(w));
            } else {
                EXPECT_EQ(out, std::vector<uint8_t>(w, 0xA5)) << "nothing written";
            }
        }
    }
}

// The session's format of the target decides, not the default forms.
TEST(D2cDateTime, SessionFormatsDecide)
{
    convtest::SessionCon sc("YYYY/MM/DD");
    ASSERT_NE(sc.con, nullptr);
    // The constructor takes the date format; the time format is set separately, with its length of
    // 10 characters. No timestamp format is set, which a later step relies on.
    ASSERT_EQ(rvi_set_dtfmt_str(RVI_DTFMT_TIME, sc.con, "HH24.MI.SS", 10), RVI_WARN_SUCCESS);
    rvi_zone_info z;
    // Takes the formats over from the connection, so it has to come after they are set. Each call
    // is paired with rvi_deinit_zone_info before z is filled again.
    rvi_init_zone_info(&z, sc.con);
    const dtype_info vc = dtype(DT_VARCHAR, 40);
    std::vector<uint8_t> out;
    EXPECT_EQ(convert(vc, bytes("2024/05/06"), kCDate, 6, &z, &out).rc, RVI_WARN_SUCCESS);
    EXPECT_EQ(out, hex("E8 07 05 00 06 00 "));
    EXPECT_EQ(convert(vc, bytes("2024-05-06x"), kCDate, 6, &z).rc, RVI_ERR_DATE_STRING);
    // The length of 15 counts ten characters of date, the zero byte and four letters. The date
    // part fits the format, so the refusal can come just from looking at the whole length.
    EXPECT_EQ(convert(vc, bytes(std::string("2024/05/06\0junk", 15)), kCDate, 6, &z).rc, RVI_ERR_DATE_STRING)
        << "the format would stop at the zero byte";
    EXPECT_EQ(convert(vc, bytes("10.20.30"), kCTime, 6, &z, &out).rc, RVI_WARN_SUCCESS);
    EXPECT_EQ(out, hex("0A 00 14 00 1E 00 "));
    EXPECT_EQ(convert(vc, bytes("10:20:30x"), kCTime, 6, &z).rc, RVI_ERR_DATE_STRING)
        << "the TIME format rejects it";
    // No TIMESTAMP format: the default form reads it.
    EXPECT_EQ(convert(vc, bytes("2024-05-06 01:02:03"), kCTs, 16, &z, &out).rc, RVI_WARN_SUCCESS);
    EXPECT_EQ(out, hex("E8 07 05 00 06 00 01 00 02 00 03 00 00 00 00 00 "));

    rvi_deinit_zone_info(&z);

    // Day first: text the default forms would read year first.
    convtest::SessionCon dmy("DD/MM/YYYY");
    ASSERT_NE(dmy.con, nullptr);
    rvi_init_zone_info(&z, dmy.con);
    // Read day first this is 6 May. The context without a session refuses the same text below,
    // which shows that the format made the difference.
    EXPECT_EQ(convert(vc, bytes("06/05/2024"), kCDate, 6, &z, &out).rc, RVI_WARN_SUCCESS);
    EXPECT_EQ(out, hex("E8 07 05 00 06 00 "));
    Ctx plain;
    EXPECT_NE(convert(vc, bytes("06/05/2024"), kCDate, 6, &plain.z, &out).rc, RVI_WARN_SUCCESS);
    // Row ranges read with the same format.
    Col col = Col::strs({{"06/05/2024", 0}, {"abc", 0}, {"31/12/2025", 0}});
    Range rg(3, 6);
    // Success for the call although the middle row cannot be read: a bad text marks its own row
    // with flag 1, and the rows around it are delivered.
    EXPECT_EQ(rg.run(vc, col, kCDate, &z), RVI_WARN_SUCCESS);
    EXPECT_EQ(rg.elem(0, 6), hex("E8 07 05 00 06 00 "));
    EXPECT_EQ(rg.elem(2, 6), hex("E9 07 0C 00 1F 00 "));
    EXPECT_EQ(rg.flags, (std::vector<uint8_t>{0, 1, 0}));
    rvi_deinit_zone_info(&z);
}

// A row that fails must not stop the range. It is reported through its flag, its row status and
// one error record, while the return code stays success.
TEST(D2cDateTime, TextRowsFailOneByOne)
{
    Ctx ctx;
    const dtype_info ch = dtype(DT_CHAR, 12);
    // The number beside each text fills it up to the column's 12 bytes: 10 + 2 and 3 + 9.
    Col col = Col::strs({{"2024-01-01", 2}, {"abc", 9}, {"2024-12-31", 2}});
    Range rg(3, 6);
    EXPECT_EQ(rg.run(ch, col, kCDate, &ctx.z), RVI_WARN_SUCCESS);
    EXPECT_EQ(rg.elem(0, 6), hex("E8 07 01 00 01 00 "));
    EXPECT_EQ(rg.elem(1, 6), std::vector<uint8_t>(6, 0xA5)) << "the failed row is left unwritten";
    EXPECT_EQ(rg.elem(2, 6), hex("E8 07 0C 00 1F 00 "));
    EXPECT_EQ(rg.flags, (std::vector<uint8_t>{0, 1, 0}));
    EXPECT_EQ(rg.row_status[1], 5);
    ASSERT_EQ(g_recs.size(), 1u);
    EXPECT_EQ(g_recs[0], std::make_pair(RVI_ERR_DATE_STRING, 12)); // base 10 + row 1 + 1
    // For text rows consumed follows the target and not the text: 3 for a date, 5 for a time and 8
    // for a timestamp, although this text has ten bytes.
    EXPECT_EQ(rg.consumed[0], 3u);
    EXPECT_EQ(rg.len[2], 6);

    // Time and timestamp rows; too small an element fails before any row.
    Col t = Col::strs({{"10:20:30", 0}, {"2024-05-06 07:08:09.25", 0}});
    Range rt(2, 16);
    // The first row holds a time alone, so neither the return code nor that row is asserted here;
    // the test looks at the second row.
    rt.run(ch, t, kCTs, &ctx.z);
    // A fraction of .25 is 250000000 nanoseconds, 0x0EE6B280, stored with the low byte first.
    EXPECT_EQ(rt.elem(1, 16), hex("E8 07 05 00 06 00 07 00 08 00 09 00 80 B2 E6 0E "));
    EXPECT_EQ(rt.consumed[1], 8u);
    // One byte short of a time structure: the call is refused and all ten bytes of the two
    // elements keep their fill.
    Range r5(2, 5);
    EXPECT_EQ(r5.run(ch, t, kCTime, &ctx.z), RVI_ERR_BUFFER_NOT_ENOUGH);
    EXPECT_EQ(r5.buf, std::vector<uint8_t>(10, 0xA5));
    Range r6(2, 6);
    // The same column with just enough room. The second row holds a full timestamp and is left
    // unasserted; the call as a whole still returns success.
    EXPECT_EQ(r6.run(ch, t, kCTime, &ctx.z), RVI_WARN_SUCCESS);
    EXPECT_EQ(r6.elem(0, 6), hex("0A 00 14 00 1E 00 "));
    EXPECT_EQ(r6.consumed[0], 5u);
}

} // namespace

} // namespace rvi_t_d2c_dt_test
