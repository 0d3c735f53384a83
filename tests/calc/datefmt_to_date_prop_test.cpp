// Properties of TO_DATE over random values: the fast layouts agree with the
// general reader on the texts TO_CHAR prints, and TO_DATE(TO_CHAR(v)) = v
// for every model that holds all of a value.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "calc/date_calendar.h"
#include "calc/datefmt_to_char.h"
#include "calc/datefmt_todate_testing.h"

namespace rvi_t_datefmt_to_date_prop_test { // own names: the test programs are unity builds

namespace {

struct fields7 {
    int32_t y, mo, d, h, mi, s, ns;
    int16_t zone;
    bool operator==(const fields7& o) const
    {
        return y == o.y && mo == o.mo && d == o.d && h == o.h && mi == o.mi && s == o.s && ns == o.ns &&
               zone == o.zone;
    }
};

std::ostream& operator<<(std::ostream& os, const fields7& f)
{
    return os << f.y << '-' << f.mo << '-' << f.d << ' ' << f.h << ':' << f.mi << ':' << f.s << '.' << f.ns
              << " tz " << f.zone;
}

class ToDateProperties : public ToDateTest {
  protected:
    std::mt19937 rng_{2024};
    int32_t pick(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng_); }

    // A valid value with years in lo .. hi, never in the 1582 gap; the
    // fraction has `digits` digits.
    zvtime random_value(int32_t lo, int32_t hi, int32_t digits, int16_t zone = ZVTIME_TZ_NONE)
    {
        int32_t y, mo, d;
        do {
            y = pick(lo, hi);
            mo = pick(1, 12);
            d = pick(1, zvtime_month_end_day(y, mo));
        } while (zvtime_cmp_with_glgl(y, mo, d) == 0);
        static const int32_t kPow[10] = {1,      10,      100,      1000,      10000,
                                         100000, 1000000, 10000000, 100000000, 1000000000};
        const int32_t ns = digits == 0 ? 0 : pick(0, kPow[digits] - 1) * kPow[9 - digits];
        return tv(y, mo, d, pick(0, 23), pick(0, 59), pick(0, 59), ns, zone);
    }

    // TO_CHAR of one element.
    std::string element_text(zvtime v, const char* element)
    {
        char out[DFM_CHAR_MAX_LEN];
        EXPECT_EQ(date_to_char(&env_, 1, 0, &v, element, -1, out), 0) << element;
        return out;
    }

    fields7 low(const dfm* m, const std::string& text, int32_t* rc)
    {
        fields7 f{};
        f.zone = ZVTIME_TZ_NONE;
        *rc = char_to_date_simple_low(text.data(), static_cast<uint32_t>(text.size()), ZVTIME_DT_TIMESTAMP, m,
                                      &f.y, &f.mo, &f.d, &f.h, &f.mi, &f.s, &f.ns, &f.zone, 0);
        return f;
    }
};

// A layout model as its elements and the literal after each.
struct layout_model {
    std::vector<const char*> elements;
    std::vector<const char*> literals;
    int32_t layout;
    int32_t year_lo;
};

std::string format_of(const layout_model& lm)
{
    std::string f;
    for (size_t i = 0; i < lm.elements.size(); ++i)
        f += std::string(lm.elements[i]) + lm.literals[i];
    return f;
}

TEST_F(ToDateProperties, FastLayoutsAgreeWithTheGeneralPath)
{
    const std::vector<layout_model> models = {
        {{"YYYY", "MM", "DD"}, {"-", "-", ""}, 1, 1},
        {{"SYYYY", "MM", "DD"}, {"/", "/", ""}, 1, -4712},
        {{"YYYY", "DD", "MM"}, {"-", "-", ""}, 2, 1},
        {{"MM", "DD", "YYYY"}, {"/", "/", ""}, 3, 1},
        {{"MM", "DD", "SYYYY"}, {"-", "-", ""}, 3, -4712},
        {{"MM", "SYYYY", "DD"}, {".", ".", ""}, 4, -4712},
        {{"DD", "MM", "YYYY"}, {".", ".", ""}, 5, 1},
        {{"DD", "SYYYY", "MM"}, {"-", "-", ""}, 6, -4712},
        {{"HH", "MI", "SS"}, {":", ":", ""}, 7, 1},
        {{"SS", "MI", "HH"}, {":", ":", ""}, 8, 1},
        {{"YYYY", "MM", "DD", "HH24", "MI", "SS"}, {"-", "-", " ", ":", ":", ""}, 9, 1},
        {{"SYYYY", "MM", "DD", "HH", "MI", "SS"}, {"/", "/", "  ", ".", ".", ""}, 9, -4712},
        {{"YYYY", "MM", "DD", "HH12", "MI", "SS", "FF3"}, {"-", "-", " ", ":", ":", ".", ""}, 10, 1},
        {{"SYYYY", "MM", "DD", "HH24", "MI", "SS", "FF9"}, {" ", " ", " ", " ", " ", " ", ""}, 10, -4712},
        {{"YYYY", "MM", "DD", "HH24", "MI", "SS", "FF6"}, {"-", "-", ":", ":", ":", ".", ""}, 10, 1},
        {{"YYYY", "MM", "DD"}, {"", "", ""}, 11, 1},
        {{"YYYY", "MM", "DD", "HH24", "MI", "SS"}, {"", "", " ", ":", ":", ""}, 12, 1},
        {{"SYYYY", "MM", "DD", "HH", "MI", "SS"}, {"", "", "/", "-", "-", ""}, 12, -4712},
    };
    // Separators both paths take for a one-byte literal: one punctuation
    // character, blanks, or punctuation followed by blanks.
    const std::vector<std::string> seps = {"-", "/", ".", ":", ",", " ", "  ", "- ", "/\t", "*"};
    const std::vector<std::string> bare = {"", " ", "  \t"};
    int64_t accepted = 0;
    int64_t total = 0;
    for (const layout_model& lm : models) {
        const std::string fmt = format_of(lm);
        const dfm* m = model(fmt.c_str());
        ASSERT_NE(m, nullptr) << fmt;
        ASSERT_EQ(m->fast_layout, lm.layout) << fmt;
        dfm general = *m;
        general.fast_layout = DFM_FAST_NONE;
        for (int i = 0; i < 400; ++i) {
            const int32_t digits = m->frac_elem != 0 ? m->frac_elem - DFM_FF1 + 1 : 0;
            const zvtime v = random_value(lm.year_lo, 9999, digits);
            std::string text(static_cast<size_t>(pick(0, 2)), ' ');
            for (size_t e = 0; e < lm.elements.size(); ++e) {
                text += element_text(v, lm.elements[e]);
                if (e + 1 == lm.elements.size())
                    break;
                const bool is_bare = lm.literals[e][0] == '\0';
                // The literal after DD may be blanks: as many blanks as
                // there, or one punctuation character.
                text += is_bare ? bare[static_cast<size_t>(pick(0, 2))]
                                : seps[static_cast<size_t>(pick(0, static_cast<int32_t>(seps.size()) - 1))];
            }
            text += std::string(static_cast<size_t>(pick(0, 1)), ' ');
            ++total;
            if (run_layout(m, text).rc != 0)
                continue;
            ++accepted;
            int32_t rc_fast = 0;
            int32_t rc_general = 0;
            const fields7 a = low(m, text, &rc_fast);
            const fields7 b = low(&general, text, &rc_general);
            ASSERT_EQ(rc_fast, 0) << fmt << " '" << text << "'";
            ASSERT_EQ(rc_general, 0) << fmt << " '" << text << "'";
            ASSERT_EQ(a, b) << fmt << " '" << text << "'";
        }
    }
    // Only year 0 and the years a signed model prints too wide may be
    // refused; the property must have been tried on nearly every text.
    EXPECT_GT(accepted, total * 95 / 100) << accepted << " of " << total;
}

// A model that holds all of a value, with the values it can hold.
struct complete_model {
    const char* format;
    int32_t prec;  // the parse's precision
    int16_t msec;  // the session's fraction digits, -1 to leave
    uint32_t lang; // and character set below
    uint32_t set;
    int32_t year_lo, year_hi;
    int32_t digits; // fraction digits kept
    bool seconds;   // the model holds seconds
    int32_t kind;   // 0 timestamp, 1 zoned timestamp, 2 time, 3 zoned time, 4 date
};

TEST_F(ToDateProperties, ToDateOfToCharIsTheValue)
{
    const std::vector<complete_model> models = {
        {"YYYY-MM-DD", 9, -1, 1, 0, 1, 9999, 0, false, 4},
        {"SYYYY-MM-DD", 9, -1, 1, 0, -4712, 9999, 0, false, 4},
        {"YYYY-MM-DD BC", 9, -1, 1, 0, -4712, 9999, 0, false, 4},
        {"YYYY-MM-DD HH24:MI:SS", 9, -1, 1, 0, 1, 9999, 0, true, 0},
        {"YYYY-MM-DD HH24:MI:SS.FF", 9, -1, 1, 0, 1, 9999, 9, true, 0},
        {"YYYY-MM-DD HH24:MI:SS.FF6", 9, -1, 1, 0, 1, 9999, 6, true, 0},
        {"YYYYMMDD HH24:MI:SS", 9, -1, 1, 0, 1, 9999, 0, true, 0},
        {"YYYYMMDDHH24MISSFF3", 9, -1, 1, 0, 1, 9999, 3, true, 0},
        {"DD.MM.YYYY HH12:MI:SS AM", 9, -1, 1, 0, 1, 9999, 0, true, 0},
        {"DD-MON-YYYY HH12.MI.SS.FF6 PM", 9, -1, 1, 0, 1, 9999, 6, true, 0},
        {"Month DD, Y,YYY HH24:MI:SS", 9, -1, 1, 0, 1, 9999, 0, true, 0},
        {"YYYY DDD SSSSS", 9, -1, 1, 0, 1, 9999, 0, true, 0},
        {"J SSSSS", 9, -1, 1, 0, -4712, 9999, 0, true, 0},
        {"RRRR-MM-DD", 9, -1, 1, 0, 1, 9999, 0, false, 4},
        {"MM/DD/RR", 9, -1, 1, 0, 1950, 2049, 0, false, 4},
        {"DD/MM/YY", 9, -1, 1, 0, 2000, 2099, 0, false, 4},
        {"YYYY MONTH DD HH:MI:SS AM", 9, -1, 0, 0, 1, 9999, 0, true, 0},
        {"YYYY MONTH DD HH:MI:SS AM", 9, -1, 0, 1, 1, 9999, 0, true, 0},
        {"YYYY MONTH DD HH:MI:SS AM", 9, -1, 0, 2, 1, 9999, 0, true, 0},
        {"YYYY MONTH DD HH:MI:SS AM", 9, -1, 0, 1000, 1, 9999, 0, true, 0},
        {"YYYY-MM-DD HH24:MI:SS.FF TZH:TZM", 9, -1, 1, 0, 1, 9999, 9, true, 1},
        // The session's default formats, the fraction digits set as the
        // interface sets them.
        {"DD-MON-YY", -1, -1, 1, 0, 2000, 2099, 0, false, 4},
        {"DD-MON-YY HH12.MI.SS.FF AM", -1, 6, 1, 0, 2000, 2099, 6, true, 0},
        {"HH12.MI.SS.FF AM", -1, 6, 1, 0, 2024, 2024, 6, true, 2},
        {"DD-MON-YY HH12.MI.SS.FF AM TZH:TZM", -1, 6, 1, 0, 2000, 2099, 6, true, 1},
        {"HH12.MI.SS.FF AM TZH:TZM", -1, 9, 1, 0, 2024, 2024, 9, true, 3},
    };
    for (const complete_model& cm : models) {
        dfm* m = model(cm.format, cm.prec);
        ASSERT_NE(m, nullptr) << cm.format;
        dfm_set_lang(m, cm.lang, cm.set);
        if (cm.msec != -1)
            dfm_set_msec(m, cm.msec);
        const bool zoned = cm.kind == 1 || cm.kind == 3;
        for (int i = 0; i < 300; ++i) {
            const int16_t zone =
                zoned ? static_cast<int16_t>(pick(ZVTIME_TZ_MIN, ZVTIME_TZ_MAX)) : ZVTIME_TZ_NONE;
            zvtime v = random_value(cm.year_lo, cm.year_hi, cm.digits, zone);
            if (v.year == 0)
                continue;
            if (!cm.seconds)
                v = tv(v.year, v.month, v.day, 0, 0, 0, 0, zone);
            if (cm.kind == 2 || cm.kind == 3) // the date of a time: today, or the defaults for zoned text
                v = tv(2024, 7, cm.kind == 2 ? 15 : 1, v.hour, v.minute, v.second, rvi::calc::zvtime_frac(v),
                       zone);
            char text[DFM_CHAR_MAX_LEN];
            ASSERT_EQ(dfm_char_get_without_adjust(&v, m, text), 0) << cm.format;
            const std::string t = text;
            result got;
            switch (cm.kind) {
            case 1:
                got = read_tz(m, t, ZVTIME_DT_TIMESTAMP_TZ_NS, 480);
                break;
            case 2:
                got = read(m, t, ZVTIME_DT_TIME);
                break;
            case 3:
                got = read_tz(m, t, ZVTIME_DT_TIME_TZ, 480);
                break;
            case 4:
                got = read(m, t, ZVTIME_DT_DATE);
                break;
            default:
                got = read(m, t, ZVTIME_DT_TIMESTAMP_NS);
            }
            ASSERT_EQ(got.rc, 0) << cm.format << " '" << t << "'";
            ASSERT_EQ(got.v, v) << cm.format << " '" << t << "'";
        }
    }
}

} // namespace

}  // namespace rvi_t_datefmt_to_date_prop_test
