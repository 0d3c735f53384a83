/*
 * Checks the packed byte forms of a zvtime, selected by type code, and the 12-byte external form.
 * Hand-worked tables pin down the layout; round trips over random values and over the whole date
 * range then widen the coverage. The round trips lean on the tables, because a round trip alone
 * can't show an error that both directions share. Inputs are built with tv, which sets the bytes
 * directly instead of going through the calculus. The fixture puts the process-wide calc settings
 * back after each test, so the tests don't depend on their order.
 */
#include "calc/date_rec.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "calc/date_testing.h"

namespace rvi_t_date_rec_test { // own names: the test programs are unity builds

namespace {

class DateRec : public CalcSettingsTest {};

using bytes = std::vector<uint8_t>;

using ::hex;

// The using-declaration above is needed: this overload would otherwise hide the global hex, and
// the two-argument call inside would find no match.
std::string hex(const bytes& b)
{
    return hex(b.data(), b.size());
}

// 2024-03-05 13:45:30.123456789 at -05:30, worked out by hand:
//   DATE: year 2024 = 0x07E8 -> E8, 0x07 | month bit 0 (1) << 7 = 87,
//         month >> 1 (1) | day 5 << 3 = 29.
//   TIME (microseconds 123456 = 0x1E240): 13 | (45 & 7) << 5 = AD,
//         45 >> 3 | 30 << 3 = F5, 30 >> 5 | f << 1 = 80, f >> 7 = C4, f >> 15 = 03.
//   TIME (nanoseconds 123456789 = 0x75BCD15): AD F5, f << 1 = 2A, f >> 7 = 9A,
//         f >> 15 = B7, f >> 23 = 0E.
//   zone -330 = 0xFEB6 -> B6 FE.
const zvtime kSample = tv(2024, 3, 5, 13, 45, 30, 123456789, -330);

TEST_F(DateRec, EveryCodeWorkedByHand)
{
    // "back" is what survives the form, not kSample itself: a form without a date reads back as
    // 1900-01-01, one without a time as midnight, and one without a zone as ZVTIME_TZ_NONE.
    struct row {
        int32_t code;
        bytes want;
        zvtime back;
        const char* why;
    } rows[] = {
        {14, {0xE8, 0x87, 0x29}, tv(2024, 3, 5), "date only: time 0, no zone"},
        {15, {0xAD, 0xF5, 0x80, 0xC4, 0x03}, tv(1900, 1, 1, 13, 45, 30, 123456000), "cut to microseconds"},
        {16, {0xE8, 0x87, 0x29, 0xAD, 0xF5, 0x80, 0xC4, 0x03}, tv(2024, 3, 5, 13, 45, 30, 123456000), ""},
        {22, {0xAD, 0xF5, 0x80, 0xC4, 0x03, 0xB6, 0xFE}, tv(1900, 1, 1, 13, 45, 30, 123456000, -330), ""},
        {23,
         {0xE8, 0x87, 0x29, 0xAD, 0xF5, 0x80, 0xC4, 0x03, 0xB6, 0xFE},
         tv(2024, 3, 5, 13, 45, 30, 123456000, -330),
         ""},
        {26,
         {0xE8, 0x87, 0x29, 0xAD, 0xF5, 0x2A, 0x9A, 0xB7, 0x0E},
         tv(2024, 3, 5, 13, 45, 30, 123456789),
         "nanoseconds kept"},
        {27,
         {0xE8, 0x87, 0x29, 0xAD, 0xF5, 0x2A, 0x9A, 0xB7, 0x0E, 0xB6, 0xFE},
         tv(2024, 3, 5, 13, 45, 30, 123456789, -330),
         ""},
    };
    for (const row& r : rows) {
        uint8_t out[16];
        // The longest form here is 11 bytes, so the buffer has a filled byte after each form that
        // shows a write past its end.
        memset(out, 0x5A, sizeof out);
        // The two trailing zeros turn the local zone shift off. The returned length is asserted,
        // since the byte comparisons below make sense only if it is right.
        ASSERT_EQ(zvtime_write_to_rec4(kSample, r.code, out, 0, 0), static_cast<int32_t>(r.want.size()))
            << r.code;
        EXPECT_EQ(hex(out, r.want.size()), hex(r.want)) << r.code << " " << r.why;
        EXPECT_EQ(out[r.want.size()], 0x5A) << r.code << ": nothing past the form";
        // Decodes the hand-worked bytes rather than "out", so that a mistake made alike in writing
        // and reading can't cancel itself.
        EXPECT_EQ(zvtime_from_rec4(r.want.data(), r.code, 0, 0), r.back) << r.code << " " << r.why;
    }
}

TEST_F(DateRec, FastCodersMatchTheTypeCodeEntryPoints)
{
    // Ties each fast pair to a type code and to its length constant. The entry point taking the
    // code is the reference, as its bytes are checked by hand above.
    struct row {
        void (*enc)(zvtime, uint8_t*);
        void (*dec)(const uint8_t*, zvtime*);
        int32_t code;
        size_t len;
    } rows[] = {
        {zvdt_date_encode_fast, zv_date_decode_fast, 14, ZVDT_DATE_LEN},
        {zvdt_time_encode_fast, zv_time_decode_fast, 15, ZVDT_TIME_LEN},
        {zvdt_encode_fast, zvdt_decode_fast, 16, ZVDT_LEN},
        {zvdt_time_tz_encode_fast, zv_time_tz_decode_fast, 22, ZVDT_TIME_TZ_LEN},
        {zvdt_tz_encode_fast, zvdt_tz_decode_fast, 23, ZVDT_TZ_LEN},
        {zvdt2_encode_fast, zvdt2_decode_fast, 26, ZVDT2_LEN},
        {zvdt2_tz_encode_fast, zvdt2_tz_decode_fast, 27, ZVDT2_TZ_LEN},
    };
    for (const row& r : rows) {
        // Both buffers start as zeros and are compared over their full 16 bytes, so a nonzero byte
        // written past the form by just one of the two coders also fails.
        uint8_t a[16] = {0}, b[16] = {0};
        r.enc(kSample, a);
        ASSERT_EQ(zvtime_write_to_rec4(kSample, r.code, b, 0, 0), static_cast<int32_t>(r.len));
        EXPECT_EQ(hex(a, 16), hex(b, 16)) << r.code;
        // Left unset on purpose of the comparison below: equality is a memcmp of the whole value,
        // so a field the decoder forgets can show up as a difference.
        zvtime v;
        r.dec(a, &v);
        EXPECT_EQ(v, zvtime_from_rec4(a, r.code, 0, 0)) << r.code;
    }
    // zvdt carries the same 8 bytes as code 16, so the date and the microsecond time follow each
    // other without padding.
    const zvdt w = zvtime_to_zvdt(kSample);
    EXPECT_EQ(hex(w.bytes, 8), "E8 87 29 AD F5 80 C4 03");
}

TEST_F(DateRec, RangeEndsSignedYearsAndZones)
{
    // A year has 15 bits: the low 8 fill byte 0, the high 7 share byte 1 with bit 0 of the month.
    // For -4712, the low 15 bits are 28056 = 0x6D98, giving 98 and, for January, 6D | 80 = ED.
    // Reading must extend the sign from bit 14 to get -4712 back. A zone is a plain 16-bit
    // little-endian number: -779 = 0xFCF5 is stored as F5 FC.
    struct row {
        zvtime v;
        int32_t code;
        bytes want;
        const char* why;
    } rows[] = {
        {tv(-4712, 1, 1), 14, {0x98, 0xED, 0x08}, "raw year 28056; month bit 0 in byte 1 bit 7"},
        {tv(9999, 12, 31), 14, {0x0F, 0x27, 0xFE}, "0x270F; month 12 >> 1 = 6 | 31 << 3"},
        {tv(-1, 1, 1), 14, {0xFF, 0xFF, 0x08}, "year -1 is raw 0x7FFF"},
        {tv(0, 1, 1), 14, {0x00, 0x80, 0x08}, "year 0"},
        {tv(0, 2, 29), 14, {0x00, 0x00, 0xE9}, "month 2: bit 0 clear, 2 >> 1 = 1 | 29 << 3"},
        {tv(-4712, 1, 1), 16, {0x98, 0xED, 0x08, 0, 0, 0, 0, 0}, "first instant"},
        // 23 | 3 << 5 = 77; 7 | 59 << 3 = DF; 59 >> 5 | 999999 << 1 = 7F; 0xF423F >> 7 = 84; >> 15 = 1E.
        {tv(9999, 12, 31, 23, 59, 59, 999999999),
         16,
         {0x0F, 0x27, 0xFE, 0x77, 0xDF, 0x7F, 0x84, 0x1E},
         "last"},
        // 0x3B9AC9FF: << 1 | 1 = FF, >> 7 = 93, >> 15 = 35, >> 23 = 77.
        {tv(9999, 12, 31, 23, 59, 59, 999999999),
         26,
         {0x0F, 0x27, 0xFE, 0x77, 0xDF, 0xFF, 0x93, 0x35, 0x77},
         "last, nanoseconds"},
        {tv(1900, 1, 1, 0, 0, 0, 0, -779), 22, {0, 0, 0, 0, 0, 0xF5, 0xFC}, "zone -779"},
        {tv(2000, 1, 1, 0, 0, 0, 0, 840), 23, {0xD0, 0x87, 0x08, 0, 0, 0, 0, 0, 0x48, 0x03}, "zone 840"},
        {tv(2000, 1, 1, 0, 0, 0, 999, 1000),
         27,
         {0xD0, 0x87, 0x08, 0, 0, 0xCE, 0x07, 0, 0, 0xE8, 0x03},
         "zone 1000 copied as stored; 999 ns << 1 = 0x7CE"},
    };
    for (const row& r : rows) {
        uint8_t out[16];
        ASSERT_EQ(zvtime_write_to_rec4(r.v, r.code, out, 0, 0), static_cast<int32_t>(r.want.size())) << r.why;
        EXPECT_EQ(hex(out, r.want.size()), hex(r.want)) << r.why;
        zvtime want = r.v;
        zvtime_reset(&want, r.code);
        // zvtime_get_msec yields nanoseconds, whatever its name suggests. Codes other than 26 and
        // 27 keep microseconds, so 999999999 is expected back as 999999000.
        if (r.code != 26 && r.code != 27)
            zvtime_set_msec(&want, zvtime_get_msec(want) / 1000 * 1000);
        EXPECT_EQ(zvtime_from_rec4(r.want.data(), r.code, 0, 0), want) << r.why;
    }
}

TEST_F(DateRec, UnknownCodesWriteNothingAndDecodeToZeros)
{
    const uint8_t in[16] = {0xE8, 0x87, 0x29, 0xAD, 0xF5, 0x80, 0xC4, 0x03, 1, 2, 3, 4, 5, 6, 7, 8};
    // Mostly neighbours of valid codes. The last one, 65552, has 16 in its low 16 bits and would
    // pass as a TIMESTAMP if the code were narrowed before the check.
    for (int32_t code : {0, 13, 17, 21, 24, 25, 28, -16, 16 + 65536}) {
        uint8_t out[16];
        memset(out, 0x5A, sizeof out);
        // The shift is switched on here to show that it makes no difference to an unknown code:
        // length 0 and an untouched buffer.
        EXPECT_EQ(zvtime_write_to_rec4(kSample, code, out, 1, 60), 0) << code;
        EXPECT_EQ(hex(out, 16), hex(bytes(16, 0x5A))) << code;
        // The zone is given as 0 because tv would otherwise fill in ZVTIME_TZ_NONE. Month 0 and
        // day 0 make the result no real date, which lets a caller tell it from a decoded one.
        EXPECT_EQ(zvtime_from_rec4(in, code, 1, 60), tv(0, 0, 0, 0, 0, 0, 0, 0)) << code;
    }
}

TEST_F(DateRec, LocalZoneShift)
{
    // "stored" is the value whose unshifted form the shifted write must equal. With 60 minutes,
    // 23:30 on March 5 is stored as 00:30 on March 6; with 1440 minutes, 1582-10-04 moves to
    // 1582-10-15, the next day of the calendar.
    struct row {
        int32_t code, flag, minutes;
        zvtime v, stored;
        const char* why;
    } rows[] = {
        {16, 1, 60, tv(2024, 3, 5, 23, 30), tv(2024, 3, 6, 0, 30), "carries into the day"},
        {26, 1, -90, tv(2024, 3, 1, 0, 30, 0, 5), tv(2024, 2, 29, 23, 0, 0, 5), "back over a leap day"},
        {16, 1, 24 * 60, tv(1582, 10, 4, 12), tv(1582, 10, 15, 12), "over the 1582 gap"},
        {16, 0, 60, tv(2024, 3, 5, 23, 30), tv(2024, 3, 5, 23, 30), "flag off"},
        {16, 1, 0, tv(2024, 3, 5, 23, 30), tv(2024, 3, 5, 23, 30), "nothing to shift"},
        {23, 1, 60, tv(2024, 3, 5, 23, 30, 0, 0, 60), tv(2024, 3, 5, 23, 30, 0, 0, 60), "zoned types never"},
        {16, 1, 60, tv(9999, 12, 31, 23, 30), tv(9999, 12, 31, 23, 30), "a failing move stores unmoved"},
    };
    for (const row& r : rows) {
        uint8_t got[16], want[16];
        const int32_t n = zvtime_write_to_rec4(r.v, r.code, got, r.flag, static_cast<int16_t>(r.minutes));
        // The expected bytes come from the writer itself with the shift off. That isolates the
        // shift, as the layout has its own tests.
        ASSERT_EQ(zvtime_write_to_rec4(r.stored, r.code, want, 0, 0), n);
        EXPECT_EQ(hex(got, n), hex(want, n)) << r.why;
        // Where the write moved the value, reading with the opposite shift
        // gives it back.
        if (!(r.stored == r.v))
            EXPECT_EQ(zvtime_from_rec4(got, r.code, r.flag, static_cast<int16_t>(-r.minutes)), r.v) << r.why;
    }
    // A read whose move fails leaves the value unmoved.
    uint8_t rec[8];
    // Ten minutes after the first instant of the range: moving back an hour would leave the range,
    // so that read returns 00:10 as stored. Moving forward is possible and gives 01:10, which
    // shows that the same record does shift.
    zvtime_write_to_rec4(tv(-4712, 1, 1, 0, 10), 16, rec, 0, 0);
    EXPECT_EQ(zvtime_from_rec4(rec, 16, 1, -60), tv(-4712, 1, 1, 0, 10));
    EXPECT_EQ(zvtime_from_rec4(rec, 16, 1, 60), tv(-4712, 1, 1, 1, 10));
}

// Random valid values of the calculus's calendar (the gap skipped).
zvtime random_value(std::mt19937& rng, bool with_zone)
{
    // Both bounds are inclusive, as uniform_int_distribution defines them.
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    int32_t y = pick(-4712, 9999), m = pick(1, 12);
    // The day is bounded by the month just drawn. October 1582 counts as 31 days in the table, so
    // the draw can land on the missing days 5 to 14, which are then moved to 15.
    int32_t d = pick(1, ref::mode0_month_days(y, m));
    if (y == 1582 && m == 10 && d >= 5 && d <= 14)
        d = 15;
    // The compiler may evaluate these arguments in any order, so one seed can give different
    // values on different toolchains. Each draw is valid either way, and failures print the value
    // concerned.
    return tv(y, m, d, pick(0, 23), pick(0, 59), pick(0, 59), pick(0, 999999999),
              with_zone ? pick(-779, 840) : ZVTIME_TZ_NONE);
}

TEST_F(DateRec, DecodeOfEncodeOnRandomValues)
{
    std::mt19937 rng(29);
    for (int i = 0; i < 20000; ++i) {
        const zvtime v = random_value(rng, true);
        // Integer division cuts instead of rounding: 123456789 becomes 123456000.
        const int32_t f = zvtime_get_msec(v), us = f / 1000 * 1000;
        const int32_t y = zvtime_get_year(v), mo = zvtime_get_month(v), d = zvtime_get_day(v);
        const int32_t h = zvtime_get_hour(v), mi = zvtime_get_min(v), s = zvtime_get_sec(v);
        const int32_t z = zvtime_get_tz(v);
        // The projection of v onto each code, rebuilt with tv from the single fields. Code 27
        // holds date, nanoseconds and zone, so v itself must come back.
        struct row {
            int32_t code;
            zvtime want;
        } rows[] = {
            {14, tv(y, mo, d)},
            {15, tv(1900, 1, 1, h, mi, s, us)},
            {16, tv(y, mo, d, h, mi, s, us)},
            {22, tv(1900, 1, 1, h, mi, s, us, z)},
            {23, tv(y, mo, d, h, mi, s, us, z)},
            {26, tv(y, mo, d, h, mi, s, f)},
            {27, v},
        };
        for (const row& r : rows) {
            uint8_t rec[ZVTIME_REC_MAX_LEN];
            zvtime_write_to_rec4(v, r.code, rec, 0, 0);
            const zvtime back = zvtime_from_rec4(rec, r.code, 0, 0);
            // Asserting stops at the first mismatch, so a broken coder doesn't report thousands of
            // values.
            ASSERT_EQ(back, r.want) << r.code << " from " << testing::PrintToString(v);
        }
    }
}

// The fields read straight from a stored form are those of the value zvtime_from_rec4 reads,
// for every form without a zone; the zoned forms and unknown codes are refused.
TEST_F(DateRec, FieldsFromStoredFormsMatchTheDecodedValue)
{
    std::mt19937 rng(110);
    for (int i = 0; i < 20000; ++i) {
        // No zone is drawn, since none of the four codes below stores one.
        const zvtime v = random_value(rng, false);
        for (int32_t code : {14, 15, 16, 26}) {
            uint8_t rec[ZVTIME_REC_MAX_LEN];
            zvtime_write_to_rec4(v, code, rec, 0, 0);
            // The reference is the decoded value, not v: code 14 has lost the time and code 15 the
            // date, and the field reader must report the same fill-ins.
            const zvtime back = zvtime_from_rec4(rec, code, 0, 0);
            int32_t f[7];
            ASSERT_EQ(zvtime_fields_from_rec4(rec, code, f), 0) << code;
            const int32_t want[7] = {zvtime_get_year(back), zvtime_get_month(back), zvtime_get_day(back),
                                     zvtime_get_hour(back), zvtime_get_min(back),   zvtime_get_sec(back),
                                     zvtime_get_msec(back)};
            for (int k = 0; k < 7; ++k)
                ASSERT_EQ(f[k], want[k]) << "field " << k << " of code " << code << " from "
                                         << testing::PrintToString(v);
        }
    }
    // 2024-03-05 13:45:30.123456 as the TIMESTAMP worked out by hand above.
    const bytes ts = {0xE8, 0x87, 0x29, 0xAD, 0xF5, 0x80, 0xC4, 0x03};
    int32_t f[7];
    ASSERT_EQ(zvtime_fields_from_rec4(ts.data(), 16, f), 0);
    // The order is year, month, day, hour, minute, second, fraction. The fraction is scaled to
    // nanoseconds even though the form stores 123456 microseconds.
    EXPECT_EQ(std::vector<int32_t>(f, f + 7), (std::vector<int32_t>{2024, 3, 5, 13, 45, 30, 123456000}));
    for (int32_t code : {22, 23, 27, 0, 17}) {
        // The record's year is 2024, so a -9 left in the first element means that the refusal came
        // before the year was written.
        int32_t g[7] = {-9, -9, -9, -9, -9, -9, -9};
        EXPECT_EQ(zvtime_fields_from_rec4(ts.data(), code, g), -1) << code;
        EXPECT_EQ(g[0], -9) << "nothing written for code " << code;
    }
}

TEST_F(DateRec, EveryDateOfTheRange)
{
    int64_t n = 0;
    ref::each_day([&](int32_t y, int32_t m, int32_t d) {
        uint8_t rec[3];
        const zvtime v = tv(y, m, d);
        zvdt_date_encode_fast(v, rec);
        zvtime back;
        zv_date_decode_fast(rec, &back);
        // Records a failure only for a wrong date and goes on, which lists the bad dates without
        // running an assertion macro millions of times.
        if (!(back == v))
            ADD_FAILURE() << y << "-" << m << "-" << d;
        ++n;
    });
    // Day numbers run from 0 at -4712-01-01 to 5373484 at 9999-12-31, which would be 5373485 days;
    // this calendar gives -4712 no February 29, hence one less. The count guards against a walk
    // that skips dates and so passes too easily.
    EXPECT_EQ(n, 5373484);
}

TEST_F(DateRec, ExternalForm)
{
    uint8_t org[ZVTIME_ORG_LEN];
    ASSERT_EQ(zvtime_to_org_fmt(kSample, org), ZVTIME_ORG_LEN);
    // Year E8 07, 3, 5, 13, 45, 30, microseconds 123456 = 0x01E240, zone B6 FE.
    EXPECT_EQ(hex(org, 12), "E8 07 03 05 0D 2D 1E 40 E2 01 B6 FE");

    // Each field differs from the one expected, so a field that the reader leaves alone is
    // noticed.
    zvtime v = tv(1, 1, 1, 1, 1, 1, 7, 1);
    ASSERT_EQ(zvtime_from_org_fmt(org, &v), ZVTIME_ORG_LEN);
    EXPECT_EQ(v, tv(2024, 3, 5, 13, 45, 30, 123456000, -330)) << "fraction 123456789 comes back as 123456000";

    int32_t y, mo, d, h, mi, s, us;
    int16_t z;
    // Unlike zvtime_from_org_fmt, this hands out the microseconds as stored, 123456 and not
    // 123456000.
    zvtime_org_deconstruct(org, &y, &mo, &d, &h, &mi, &s, &us, &z);
    EXPECT_EQ(y, 2024);
    EXPECT_EQ(mo, 3);
    EXPECT_EQ(d, 5);
    EXPECT_EQ(h, 13);
    EXPECT_EQ(mi, 45);
    EXPECT_EQ(s, 30);
    EXPECT_EQ(us, 123456);
    EXPECT_EQ(z, -330);

    uint8_t built[ZVTIME_ORG_LEN];
    // The year takes a full 16 bits here, so -4712 is 98 ED, with no month bit mixed in. 999999 =
    // 0x0F423F fills the three fraction bytes from the low end.
    zvtime_org_construct(built, -4712, 1, 1, 0, 0, 0, 999999, 1000);
    EXPECT_EQ(hex(built, 12), "98 ED 01 01 00 00 00 3F 42 0F E8 03");
    zvtime_org_deconstruct(built, &y, &mo, &d, &h, &mi, &s, &us, &z);
    EXPECT_EQ(y, -4712);
    EXPECT_EQ(us, 999999);
    EXPECT_EQ(z, 1000);

    // A microsecond count beyond the fraction's range leaves the fraction
    // 0, not what the caller's memory held.
    zvtime_org_construct(built, 2000, 1, 1, 0, 0, 0, 0xFFFFFF, 0);
    v = tv(1, 1, 1, 1, 1, 1, 777, 1);
    zvtime_from_org_fmt(built, &v);
    // Only the fraction falls back to 0; the date, the time and the zone of the same record are
    // still taken over.
    EXPECT_EQ(v, tv(2000, 1, 1, 0, 0, 0, 0, 0));
}

} // namespace

}  // namespace rvi_t_date_rec_test
