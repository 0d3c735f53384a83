// Date/time text: application structures and server values written through the session
// formats of a connection's context, or in the default forms without one.

#include "calc/date_value.h"
#include "conv/rvi_dttext.h"

#include "rvi/con_fixture.h"
#include "rvi/rvi_zone.h"

#include <string.h>

#include <string>

namespace rvi_t_dttext_test { // own names: the test programs are unity builds

namespace {

// Turns date and time structures, then server values, into text and compares the return code and
// the buffer with expected rows. A test calls ctx() with the formats it needs. That installs them
// on the fixture's connection and then builds ctx_, which the conversion calls take as their
// context. Without formats the conversions use their default text. One context exists at a time,
// and filled_ records that it has to be released.
class DtText : public rvitest::ConFixture {
  protected:
    void SetUp() override
    {
        // The base set-up has to come first: the lines after it write through con_, which this
        // class does not create.
        rvitest::ConFixture::SetUp();
        con_->cnvt.date_lang = 1; // English month names
        // Client and server use the same code page, for which the conversion mode is 0, so the
        // expected texts do not depend on a change of code page.
        con_->cnvt.client_code = 1;
        con_->cnvt.svr_code = 1;
    }
    void TearDown() override
    {
        // The context was built from con_, so it is released before the base tear-down runs. In a
        // test that never called ctx(), ctx_ is uninitialised and must not be released.
        if (filled_)
            rvi_deinit_zone_info(&ctx_);
        rvitest::ConFixture::TearDown();
    }
    // The context after installing formats (kind, text); none given: no model at all.
    rvi_zone_info* ctx(std::initializer_list<std::pair<int32_t, const char*>> formats = {})
    {
        // Formats go onto the connection before the context is initialised from it. A refused
        // format is reported with its text, and the test carries on.
        for (const auto& f : formats)
            EXPECT_EQ(rvi_set_dtfmt_str(f.first, con_, f.second, static_cast<int32_t>(strlen(f.second))),
                      RVI_WARN_SUCCESS)
                << f.second;
        // Lets a test call ctx() again: the former context is released before its memory is
        // initialised anew.
        if (filled_)
            rvi_deinit_zone_info(&ctx_);
        rvi_init_zone_info(&ctx_, con_);
        filled_ = true;
        // The fixture keeps ownership; the pointer is good until the next ctx() call or TearDown.
        return &ctx_;
    }
    rvi_zone_info ctx_;
    bool filled_ = false;
    // Shared by the conversions of a test and not cleared between them, so a test that wants to
    // prove nothing was written puts a marker in first.
    char text_[RVI_DT_TEXT_MAX];
};

// Encodes without a range check, so impossible dates such as month 13 can be built on purpose. The
// fraction is in nanoseconds and tz in minutes: 480 prints as +08:00.
zvtime value(int y, int mo, int d, int h, int mi, int s, int ns, int16_t tz = ZVTIME_TZ_NONE)
{
    zvtime v;
    zvtime_encode_without_check(&v, y, mo, d, h, mi, s, ns, tz);
    return v;
}

// ---------------------------------------------------------------- application structures

TEST_F(DtText, DatesWithoutAModel)
{
    // date, result, text, why
    struct Row {
        rvi_date d;
        int32_t rc;
        // Null for refused dates, where the buffer must keep its marker.
        const char* text;
        const char* why;
    } rows[] = {
        {{2024, 1, 5}, RVI_WARN_SUCCESS, "2024-01-05", "plain"},
        {{2024, 2, 29}, RVI_WARN_SUCCESS, "2024-02-29", "leap day"},
        {{1582, 10, 10}, RVI_WARN_SUCCESS, "1582-10-15", "a day the calendar switch skipped"},
        {{1582, 10, 4}, RVI_WARN_SUCCESS, "1582-10-04", "the last day before the switch"},
        {{9999, 12, 31}, RVI_WARN_SUCCESS, "9999-12-31", "the last day"},
        {{2020, 2, 30}, RVI_ERR_DATE_OVERFLOW, nullptr, "no 30th of February"},
        {{2023, 2, 29}, RVI_ERR_DATE_OVERFLOW, nullptr, "not a leap year"},
        {{2024, 13, 1}, RVI_ERR_DATE_OVERFLOW, nullptr, "month 13"},
        {{2024, 0, 1}, RVI_ERR_DATE_OVERFLOW, nullptr, "month 0"},
        {{2024, 1, 0}, RVI_ERR_DATE_OVERFLOW, nullptr, "day 0"},
        {{-4713, 1, 1}, RVI_ERR_DATE_OVERFLOW, nullptr, "before the first year"},
        {{0, 0, 0}, RVI_ERR_DATE_OVERFLOW, nullptr, "no date is not today"},
    };
    rvi_zone_info* c = ctx();
    for (const Row& r : rows) {
        // The marker proves that a refused date leaves the buffer alone: after 2020-02-30 it must
        // still read "untouched".
        strcpy(text_, "untouched");
        EXPECT_EQ(rvi_cdate_to_char(&r.d, c, text_), r.rc) << r.why;
        EXPECT_STREQ(text_, r.text != nullptr ? r.text : "untouched") << r.why;
    }
}

TEST_F(DtText, TimesAndTimestampsWithoutAModel)
{
    rvi_zone_info* c = ctx();
    const rvi_time t = {7, 8, 9};
    EXPECT_EQ(rvi_ctime_to_char(&t, c, text_), RVI_WARN_SUCCESS);
    EXPECT_STREQ(text_, "07:08:09");
    // Each value is one past the top of a single field: hour 24, minute 60, second 60.
    for (rvi_time bad : {rvi_time{24, 0, 0}, rvi_time{0, 60, 0}, rvi_time{0, 0, 60}})
        EXPECT_EQ(rvi_ctime_to_char(&bad, c, text_), RVI_ERR_DATE_OVERFLOW);

    // timestamp, result, text, why
    struct Row {
        // The last field is in nanoseconds and the text shows microseconds: 5000 gives .000005,
        // and 999 gives .000000.
        rvi_timestamp ts;
        int32_t rc;
        const char* text;
        const char* why;
    } rows[] = {
        {{2024, 1, 5, 7, 8, 9, 5000},
         RVI_WARN_SUCCESS,
         "2024-01-05 07:08:09.000005",
         "microseconds, zero-led"},
        {{2024, 1, 5, 7, 8, 9, 999999999},
         RVI_WARN_SUCCESS,
         "2024-01-05 07:08:09.999999",
         "cut, not rounded"},
        {{2024, 1, 5, 0, 0, 0, 999}, RVI_WARN_SUCCESS, "2024-01-05 00:00:00.000000", "below a microsecond"},
        {{1582, 10, 14, 23, 59, 59, 0}, RVI_WARN_SUCCESS, "1582-10-15 23:59:59.000000", "the switch"},
        {{2024, 1, 5, 7, 8, 9, 1000000000}, RVI_ERR_DATE_OVERFLOW, nullptr, "a whole second of fraction"},
        {{2024, 1, 5, 24, 0, 0, 0}, RVI_ERR_DATE_OVERFLOW, nullptr, "hour 24"},
        {{2020, 2, 30, 0, 0, 0, 0}, RVI_ERR_DATE_OVERFLOW, nullptr, "no 30th of February"},
    };
    // The fraction is checked before it is cut, so 999999999 passes and 1000000000 fails. 14
    // October 1582 becomes the 15th, just as the 10th does for dates: skipped days all land on one
    // day rather than being shifted, and the time of day is kept.
    for (const Row& r : rows) {
        strcpy(text_, "untouched");
        EXPECT_EQ(rvi_ctimestamp_to_char(&r.ts, c, text_), r.rc) << r.why;
        EXPECT_STREQ(text_, r.text != nullptr ? r.text : "untouched") << r.why;
    }
}

TEST_F(DtText, StructuresThroughTheSessionFormats)
{
    // The default session formats: FF is printed with microseconds.
    rvi_zone_info* c = ctx({{RVI_DTFMT_DATE, "DD-MON-YY"},
                            {RVI_DTFMT_TIME, "HH12.MI.SS.FF AM"},
                            {RVI_DTFMT_TIMESTAMP, "DD-MON-YY HH12.MI.SS.FF AM"}});
    const rvi_date d = {2024, 1, 5};
    EXPECT_EQ(rvi_cdate_to_char(&d, c, text_), RVI_WARN_SUCCESS);
    EXPECT_STREQ(text_, "05-JAN-24");
    const rvi_time t = {19, 8, 9};
    EXPECT_EQ(rvi_ctime_to_char(&t, c, text_), RVI_WARN_SUCCESS);
    // Hour 19 is 07 PM on the 12-hour clock. The structure has no fraction, yet FF still prints
    // six zeros.
    EXPECT_STREQ(text_, "07.08.09.000000 PM");
    const rvi_timestamp ts = {2024, 1, 5, 7, 8, 9, 5000};
    EXPECT_EQ(rvi_ctimestamp_to_char(&ts, c, text_), RVI_WARN_SUCCESS);
    EXPECT_STREQ(text_, "05-JAN-24 07.08.09.000005 AM");
    // The check comes first, model or not.
    const rvi_date bad = {2020, 2, 30};
    EXPECT_EQ(rvi_cdate_to_char(&bad, c, text_), RVI_ERR_DATE_OVERFLOW);
    // Names in the server code page, language from the date language.
    con_->cnvt.date_lang = 0;
    // The context is not rebuilt after the language change, so the new language must take effect
    // through the context that already exists.
    EXPECT_EQ(rvi_cdate_to_char(&d, c, text_), RVI_WARN_SUCCESS);
    EXPECT_STRNE(text_, "05-JAN-24") << "native month names";
}

TEST_F(DtText, ADateFormatWithFractionPrintsNoDigitsForADate)
{
    rvi_zone_info* c = ctx({{RVI_DTFMT_DATE, "YYYY-MM-DD HH24:MI:SS.FF"}});
    const rvi_date d = {2024, 1, 5};
    EXPECT_EQ(rvi_cdate_to_char(&d, c, text_), RVI_WARN_SUCCESS);
    // The time elements print midnight and FF prints nothing, but the point before it is literal
    // text of the format and stays.
    EXPECT_STREQ(text_, "2024-01-05 00:00:00.");
}

TEST_F(DtText, StructuresByModelDirectly)
{
    rvi_zone_info* c = ctx({{RVI_DTFMT_TIMESTAMP, "YYYY-MM-DD HH24:MI:SS"}});
    // Points into the context's table of formats, indexed by kind, so it must not outlive the
    // context.
    const dfm* m = &c->fmt[RVI_DTFMT_TIMESTAMP].model;
    const rvi_time t = {7, 8, 9};
    EXPECT_EQ(rvi_dfm_time_char_get(&t, m, text_), 0);
    EXPECT_STREQ(text_, "1900-01-01 07:08:09") << "a time is on 1900-01-01";
    const rvi_date bad = {2020, 2, 30};
    // The same date through rvi_cdate_to_char gives RVI_ERR_DATE_OVERFLOW; at this level callers
    // have to test for 0 and the ZVTIME_EC codes instead.
    EXPECT_EQ(rvi_dfm_date_char_get(&bad, m, text_), ZVTIME_EC_DAY) << "the encoding's code as it is";
    const rvi_timestamp ts = {1582, 10, 10, 1, 2, 3, 0};
    EXPECT_EQ(rvi_dfm_timestamp_char_get(&ts, m, text_), 0);
    EXPECT_STREQ(text_, "1582-10-15 01:02:03");
}

// ---------------------------------------------------------------- server values

struct SvrRow {
    int32_t type;
    // Number of fraction digits, which may carry flags above it: 0x2000 marks a DATE kept as a
    // timestamp, and 0x1000 | 6 still means six digits.
    int32_t scale;
    zvtime v;
    const char* text;
    const char* why;
};

// Runs rows that must all succeed; the array reference lets the row count be deduced. Types that
// write nothing need their own test, because this one compares the text in each row.
template <size_t N> void expect_texts(rvi_zone_info* c, const SvrRow (&rows)[N])
{
    char text[RVI_DT_TEXT_MAX];
    for (const SvrRow& r : rows) {
        const dtype_info dt = {r.type, 0, r.scale, nullptr};
        EXPECT_EQ(rvi_ddatetime_to_char(text, &r.v, c, &dt), RVI_WARN_SUCCESS) << r.why;
        EXPECT_STREQ(text, r.text) << r.why;
    }
}

TEST_F(DtText, ServerValuesWithoutModelsTakeTheDefaultText)
{
    const zvtime ts = value(2024, 1, 5, 7, 8, 9, 123456789);
    const zvtime tz = value(2024, 1, 5, 7, 8, 9, 123456789, 480);
    // The type picks the parts and the scale cuts the fraction: 123456789 at scale 2 prints .12,
    // and at scale 0 the point goes too. Unlike the structures, a stored 1582-10-10 is not moved
    // to the 15th.
    const SvrRow rows[] = {
        {DT_DATE, 0, ts, "2024-01-05", "DATE"},
        {DT_TIME, 3, ts, "07:08:09.123", "TIME(3)"},
        {DT_DATETIME, 6, ts, "2024-01-05 07:08:09.123456", "TIMESTAMP(6)"},
        {DT_DATETIME2, 9, ts, "2024-01-05 07:08:09.123456789", "TIMESTAMP(9)"},
        {DT_DATETIME, 0x2000, ts, "2024-01-05", "a DATE kept as a timestamp"},
        {DT_TIME_TZ, 0, tz, "07:08:09 +08:00", "TIME WITH TIME ZONE"},
        {DT_DATETIME_TZ, 2, tz, "2024-01-05 07:08:09.12 +08:00", "TIMESTAMP WITH TIME ZONE"},
        {DT_DATE, 0, value(1582, 10, 10, 0, 0, 0, 0), "1582-10-10", "the day as stored"},
    };
    expect_texts(ctx(), rows);
}

TEST_F(DtText, ServerValuesThroughTheSessionFormats)
{
    rvi_zone_info* c = ctx({{RVI_DTFMT_DATE, "YYYY/MM/DD"},
                            {RVI_DTFMT_TIME, "HH24.MI.SS.FF"},
                            {RVI_DTFMT_TIMESTAMP, "DD-MON-YY HH24:MI:SS.FF"},
                            {RVI_DTFMT_TIMESTAMP_TZ, "YYYY-MM-DD HH24:MI:SS.FF TZH:TZM"},
                            {RVI_DTFMT_TIME_TZ, "HH24:MI:SS.FF TZH:TZM"}});
    const zvtime ts = value(2024, 1, 5, 7, 8, 9, 123456789);
    // -330 minutes is 5 hours 30 minutes west, printed by TZH:TZM as -05:30.
    const zvtime tz = value(2024, 1, 5, 7, 8, 9, 123456789, -330);
    // The number of FF digits comes from the scale of the value, not from the format, and is
    // capped at nine, so scale 15 prints nine. At scale 0 the literal point remains: "07.08.09.".
    const SvrRow rows[] = {
        {DT_DATE, 0, ts, "2024/01/05", "DATE"},
        {DT_TIME, 0, ts, "07.08.09.", "TIME(0): FF without digits"},
        {DT_TIME, 3, ts, "07.08.09.123", "TIME(3)"},
        {DT_DATETIME, 6, ts, "05-JAN-24 07:08:09.123456", "TIMESTAMP(6)"},
        {DT_DATETIME, 0x1000 | 6, ts, "05-JAN-24 07:08:09.123456", "local time zone flag: digits only"},
        {DT_DATETIME2, 9, ts, "05-JAN-24 07:08:09.123456789", "TIMESTAMP(9)"},
        {DT_DATETIME2, 15, ts, "05-JAN-24 07:08:09.123456789", "more than nine digits read as nine"},
        {DT_DATETIME, 0x2000, ts, "2024/01/05", "a DATE kept as a timestamp: the date format"},
        {DT_TIME_TZ, 2, tz, "07:08:09.12 -05:30", "TIME WITH TIME ZONE"},
        {DT_DATETIME_TZ, 6, tz, "2024-01-05 07:08:09.123456 -05:30", "TIMESTAMP WITH TIME ZONE"},
        {DT_DATETIME2_TZ, 9, tz, "2024-01-05 07:08:09.123456789 -05:30", "and with nanoseconds"},
        {DT_DATE, 0, value(1582, 10, 10, 0, 0, 0, 0), "1582/10/10", "the day as stored"},
    };
    expect_texts(c, rows);
}

TEST_F(DtText, ServerValuesOfOtherTypesWriteNothing)
{
    rvi_zone_info* c = ctx({{RVI_DTFMT_DATE, "YYYY"}});
    const zvtime v = value(2024, 1, 5, 0, 0, 0, 0);
    // Success does not mean text was written: for these types the buffer keeps its old content,
    // even with a date format installed.
    for (int32_t type : {DT_VARCHAR, DT_INT, DT_INTERVAL_DT, DT_ROWID, 24}) {
        const dtype_info dt = {type, 0, 0, nullptr};
        strcpy(text_, "untouched");
        EXPECT_EQ(rvi_ddatetime_to_char(text_, &v, c, &dt), RVI_WARN_SUCCESS) << type;
        EXPECT_STREQ(text_, "untouched") << type;
    }
}

TEST_F(DtText, ADamagedServerValueFailsItsFormat)
{
    rvi_zone_info* c = ctx({{RVI_DTFMT_DATE, "YYYY/MM/DD"}});
    const zvtime v = value(2024, 13, 5, 0, 0, 0, 0); // month 13 from the wire
    const dtype_info dt = {DT_DATE, 0, 0, nullptr};
    // Month 13 in a structure is a date overflow, while in a server value it surfaces as a
    // conversion failure when the format is applied.
    EXPECT_EQ(rvi_ddatetime_to_char(text_, &v, c, &dt), RVI_ERR_CONVERT_FAILURE);
}

} // namespace

}  // namespace rvi_t_dttext_test
