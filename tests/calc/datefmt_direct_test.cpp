// The direct writer of digit-only date models against the model interpreter: over random
// values (valid ones and ones the checks refuse) and every fraction setting, each session model
// the writer knows gives the interpreter's bytes, or leaves the value to it; models with other
// elements are not compiled.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "calc/datefmt_testing.h"
#include "calc/date_rec.h"
#include "calc/datefmt_to_char.h"

namespace rvi_t_datefmt_direct_test { // own names: the test programs are unity builds

namespace {

// Session models of digits and literals, as servers and applications set them.
const char* const kKnown[] = {
    "YYYY-MM-DD",
    "YYYY-MM-DD HH24:MI:SS",
    "YYYY-MM-DD HH24:MI:SS.FF",
    "YYYY-MM-DD HH24:MI:SS.FF6",
    "YYYY-MM-DD HH24:MI:SS.FF3",
    "YYYY-MM-DD HH24:MI:SS.FF9",
    "HH24:MI:SS",
    "HH24:MI:SS.FF",
    "HH24:MI",
    "YYYY/MM/DD HH24:MI:SS",
    "DD.MM.YYYY",
    "DD/MM/YYYY HH24:MI",
    "MM/DD/YY HH:MI:SS",
    "MM-DD-RR HH12.MI.SS",
    "RRRR-MM-DD",
    "YYYYMMDD",
    "YYYYMMDDHH24MISS",
    "YY-MM-DD",
    "\"Date:\" YYYY-MM-DD",
    "YYYY\"年\"MM\"月\"DD\"日\"",
    // Shapes the writer takes apart: a literal after the fraction, groups after the model's
    // FF, a field twice, a fixed fraction in the middle, two FFs, a picture too long for the
    // loop-free form.
    "YYYY-MM-DD HH24:MI:SS.FF\"Z\"",
    "HH24:MI:SS.FF DD.MM.YYYY",
    "YYYY-MM-DD (YY)",
    "HH24:MI:SS.FF3 DD.MM.YYYY",
    "SS.FF FF",
    "YYYY-MM-DD HH24:MI:SS.FF \"written by the nightly load of the ledger\"",
};

// Models with an element the writer leaves to the interpreter.
const char* const kUnknown[] = {
    "DD-MON-YY",
    "DD-MON-YY HH12.MI.SS.FF AM",
    "FMYYYY-MM-DD",
    "YYYY-MM-DD HH24:MI:SS TZH:TZM",
    "DAY, DD MONTH YYYY",
    "J",
    "SYYYY-MM-DD",
    "YYYY-DDD",
    "MON-YYYY",
};

class DirectWriter : public DateFmtTest {
  protected:
    std::mt19937 rng_{110};
    // A field twice passes only the parse without the check (date_to_char's).
    dfm* model(const char* text)
    {
        dfm* m = checked(text);
        return m != nullptr ? m : unchecked(text);
    }
    int32_t pick(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng_); }

    // Mostly valid values over the whole year range; one in eight has a field out of range.
    zvtime random_value()
    {
        int32_t y = pick(ZVTIME_YEAR_MIN, ZVTIME_YEAR_MAX);
        int32_t mo = pick(1, 12), d = pick(1, 28), h = pick(0, 23), mi = pick(0, 59), s = pick(0, 59);
        int32_t ns = pick(0, ZVTIME_FRAC_MAX);
        switch (pick(0, 15)) {
        case 0:
            mo = pick(13, 15);
            break;
        case 1:
            d = pick(29, 32);
            break;
        case 2:
            h = 24;
            break;
        case 3:
            s = 60;
            break;
        case 4:
            y = pick(0, 1) != 0 ? ZVTIME_YEAR_MAX + 1 : ZVTIME_YEAR_MIN - 1;
            break;
        case 5:
            y = 1582, mo = 10, d = pick(1, 20); // the calendar switch, written as stored
            break;
        default:
            break;
        }
        return tv(y, mo, d, h, mi, s, ns);
    }
};

TEST_F(DirectWriter, KnownSessionModelsWriteTheInterpretersBytes)
{
    for (const char* text : kKnown) {
        dfm* m = model(text);
        ASSERT_NE(m, nullptr) << text;
        dfm_direct d;
        ASSERT_EQ(dfm_direct_compile(m, &d), 1) << text;
        int direct = 0, left = 0;
        for (int i = 0; i < 4000; ++i) {
            const zvtime v = random_value();
            const int16_t msec = static_cast<int16_t>(pick(-1, 9));
            m->msec = msec; // also -1: a session model without fraction digits set
            char want[DFM_CHAR_MAX_LEN];
            char got[DFM_CHAR_MAX_LEN];
            const int32_t irc = dfm_char_get_without_adjust(&v, m, want);
            const int32_t n = dfm_direct_write(&d, &v, msec, got);
            if (n < 0) {
                // Left to the interpreter: only values or fraction settings it refuses, or
                // (an FF without digits) would refuse.
                ++left;
                EXPECT_TRUE(irc != 0 || (d.has_ff != 0 && (msec < 0 || msec > 9))) << text << " " << want;
                continue;
            }
            ++direct;
            ASSERT_EQ(irc, 0) << text;
            ASSERT_EQ(std::string(got), std::string(want)) << text << " msec " << msec;
            ASSERT_EQ(static_cast<size_t>(n), strlen(want)) << text;
        }
        EXPECT_GT(direct, 2000) << text;
        EXPECT_GT(left, 0) << text;
    }
}

// The writer of stored forms straight into a caller's buffer: for every known model, random
// stored DATE, TIME, TIMESTAMP and nanosecond TIMESTAMP forms (encoded values, and raw bytes
// whose fields are often out of range) and every capacity around the text's length, it writes
// the interpreter's bytes and NUL and nothing else, or nothing at all.
TEST_F(DirectWriter, StoredFormsWriteTheInterpretersBytesIntoTheCallersBuffer)
{
    const int32_t codes[] = {ZVTIME_DT_DATE, ZVTIME_DT_TIME, ZVTIME_DT_TIMESTAMP, ZVTIME_DT_TIMESTAMP_NS};
    for (const char* text : kKnown) {
        dfm* m = model(text);
        ASSERT_NE(m, nullptr) << text;
        dfm_direct d;
        ASSERT_EQ(dfm_direct_compile(m, &d), 1) << text;
        int direct = 0, short_buf = 0;
        for (int i = 0; i < 3000; ++i) {
            const int32_t code = codes[pick(0, 3)];
            uint8_t rec[16];
            const bool raw = pick(0, 3) == 0;
            if (raw) {
                for (uint8_t& b : rec)
                    b = static_cast<uint8_t>(pick(0, 255));
            } else {
                const zvtime v0 = random_value();
                memset(rec, 0, sizeof rec);
                if (zvtime_write_to_rec4(v0, code, rec, 0, 0) == 0)
                    continue;
            }
            const zvtime v = zvtime_from_rec4(rec, code, 0, 0);
            const int16_t msec = static_cast<int16_t>(pick(-1, 9));
            m->msec = msec;
            char want[DFM_CHAR_MAX_LEN];
            const int32_t irc = dfm_char_get_without_adjust(&v, m, want);
            const int64_t wlen = irc == 0 ? static_cast<int64_t>(strlen(want)) : -1;
            // Capacities at the edge of the text and its NUL, and roomy ones.
            const int64_t caps[] = {0, wlen, wlen + 1, wlen + 2, 64, 200};
            for (const int64_t cap : caps) {
                if (cap < 0)
                    continue;
                char got[256];
                memset(got, '#', sizeof got);
                const int32_t n = dfm_direct_write_rec(&d, rec, code, msec, got, cap);
                if (n < 0) {
                    for (char c : got)
                        ASSERT_EQ(c, '#') << text << ": written though refused";
                    // Refused with room: only what the interpreter refuses, an FF without
                    // digits, or the stored fields the decoded value does not hold.
                    if (!raw && irc == 0 && cap > wlen)
                        EXPECT_TRUE(d.has_ff != 0 && (msec < 0 || msec > 9)) << text << " " << want;
                    short_buf += cap <= wlen ? 1 : 0;
                    continue;
                }
                ++direct;
                ASSERT_EQ(irc, 0) << text;
                ASSERT_EQ(n, wlen) << text << " msec " << msec;
                ASSERT_LT(n, cap) << text;
                ASSERT_EQ(std::string(got, static_cast<size_t>(n) + 1), std::string(want, static_cast<size_t>(n) + 1))
                    << text << " msec " << msec;
                for (size_t k = static_cast<size_t>(n) + 1; k < sizeof got; ++k)
                    ASSERT_EQ(got[k], '#') << text << ": written past the NUL at " << k;
            }
        }
        EXPECT_GT(direct, 3000) << text;
        EXPECT_GT(short_buf, 1000) << text;
    }
    // A code without a zone-less stored form is not read.
    dfm* m = checked("YYYY-MM-DD HH24:MI:SS");
    ASSERT_NE(m, nullptr);
    dfm_direct d;
    ASSERT_EQ(dfm_direct_compile(m, &d), 1);
    uint8_t rec[16] = {};
    char out[64];
    EXPECT_EQ(dfm_direct_write_rec(&d, rec, ZVTIME_DT_TIMESTAMP_TZ, 6, out, sizeof out), -1);
}

TEST_F(DirectWriter, OtherModelsAreLeftToTheInterpreter)
{
    for (const char* text : kUnknown) {
        dfm* m = checked(text);
        ASSERT_NE(m, nullptr) << text;
        dfm_direct d;
        EXPECT_EQ(dfm_direct_compile(m, &d), 0) << text;
        const zvtime v = tv(2024, 1, 2, 3, 4, 5, 0);
        char out[DFM_CHAR_MAX_LEN];
        EXPECT_EQ(dfm_direct_write(&d, &v, 6, out), -1) << text;
    }
    // An all-zero record (a context filled by hand) is not a compiled model.
    dfm_direct zero{};
    const zvtime v = tv(2024, 1, 2);
    char out[DFM_CHAR_MAX_LEN];
    EXPECT_EQ(dfm_direct_write(&zero, &v, 0, out), -1);
}

TEST_F(DirectWriter, HandWorkedTexts)
{
    struct row {
        const char* model;
        zvtime v;
        int16_t msec;
        const char* text;
    };
    const row rows[] = {
        {"YYYY-MM-DD HH24:MI:SS", tv(2024, 1, 1, 0, 0, 1), -1, "2024-01-01 00:00:01"},
        {"YYYY-MM-DD HH24:MI:SS.FF", tv(999, 12, 31, 23, 59, 59, 123456789), 6, "0999-12-31 23:59:59.123456"},
        {"YYYY-MM-DD HH24:MI:SS.FF", tv(2024, 2, 29, 12, 0, 0, 5000), 0, "2024-02-29 12:00:00."},
        {"MM/DD/YY HH:MI:SS", tv(-44, 3, 15, 0, 30, 0), -1, "03/15/44 12:30:00"},
        {"HH12.MI.SS", tv(1900, 1, 1, 13, 5, 9), -1, "01.05.09"},
        {"YYYYMMDD", tv(7, 7, 7), -1, "00070707"},
        {"YYYY-MM-DD HH24:MI:SS.FF\"Z\"", tv(2024, 5, 6, 7, 8, 9, 120000000), 3, "2024-05-06 07:08:09.120Z"},
        {"HH24:MI:SS.FF DD.MM.YYYY", tv(2024, 5, 6, 7, 8, 9, 120000000), 2, "07:08:09.12 06.05.2024"},
        {"HH24:MI:SS.FF3 DD.MM.YYYY", tv(2024, 5, 6, 7, 8, 9, 987654321), -1, "07:08:09.987 06.05.2024"},
        {"YYYY-MM-DD (YY)", tv(1999, 12, 31), -1, "1999-12-31 (99)"},
        {"SS.FF FF", tv(2024, 1, 1, 0, 0, 42, 5), 9, "42.000000005 000000005"},
    };
    for (const row& r : rows) {
        dfm* m = model(r.model);
        ASSERT_NE(m, nullptr) << r.model;
        dfm_direct d;
        ASSERT_EQ(dfm_direct_compile(m, &d), 1) << r.model;
        char out[DFM_CHAR_MAX_LEN];
        ASSERT_EQ(dfm_direct_write(&d, &r.v, r.msec, out), static_cast<int32_t>(strlen(r.text))) << r.model;
        EXPECT_STREQ(out, r.text) << r.model;
    }
}

} // namespace
} // namespace rvi_t_datefmt_direct_test
