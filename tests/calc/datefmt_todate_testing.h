// Shared pieces of the TO_DATE tests: a fixture with a fixed clock (the
// defaults of TO_DATE come from the current date) and readers that run a
// model on a text and give back a value or a code.
#ifndef RVI_TESTS_CALC_DATEFMT_TODATE_TESTING_H
#define RVI_TESTS_CALC_DATEFMT_TODATE_TESTING_H

#include <gtest/gtest.h>

#include <string.h>
#include <sys/time.h>
#include <time.h>

#include <string>

#include "calc/date_clock.h"
#include "calc/datefmt_fast.h"
#include "calc/datefmt_testing.h"
#include "calc/datefmt_to_date.h"

// Noon UTC of the 15th: the same local date in every zone of the machine.
inline time_t utc_noon(int32_t y, int32_t m, int32_t d)
{
    struct tm t;
    memset(&t, 0, sizeof t);
    t.tm_year = y - 1900;
    t.tm_mon = m - 1;
    t.tm_mday = d;
    t.tm_hour = 12;
    return timegm(&t);
}

// What a fast parser gave: its code and the fields (0 where the layout has
// none).
struct cut {
    int32_t rc;
    int32_t y, mo, d, h, mi, s, ns;
    uint32_t pos;
};

inline cut run_layout(const dfm* m, const std::string& text)
{
    cut c{};
    const char* t = text.data();
    const uint32_t n = static_cast<uint32_t>(text.size());
    switch (m->fast_layout) {
    case 1:
        c.rc = char_to_date_fast_01_with_alen(m, t, n, &c.y, &c.mo, &c.d, &c.pos);
        break;
    case 2:
        c.rc = char_to_date_fast_02_with_alen(m, t, n, &c.y, &c.mo, &c.d);
        break;
    case 3:
        c.rc = char_to_date_fast_03_with_alen(m, t, n, &c.y, &c.mo, &c.d);
        break;
    case 4:
        c.rc = char_to_date_fast_04_with_alen(m, t, n, &c.y, &c.mo, &c.d);
        break;
    case 5:
        c.rc = char_to_date_fast_05_with_alen(m, t, n, &c.y, &c.mo, &c.d);
        break;
    case 6:
        c.rc = char_to_date_fast_06_with_alen(m, t, n, &c.y, &c.mo, &c.d);
        break;
    case 7:
        c.rc = char_to_date_fast_07_with_alen(t, n, &c.h, &c.mi, &c.s);
        break;
    case 8:
        c.rc = char_to_date_fast_08_with_alen(t, n, &c.h, &c.mi, &c.s);
        break;
    case 9:
        c.rc = char_to_date_fast_09_with_alen(m, t, n, &c.y, &c.mo, &c.d, &c.h, &c.mi, &c.s);
        break;
    case 10:
        c.rc = char_to_date_fast_10_with_alen(m, t, n, m->frac_elem, &c.y, &c.mo, &c.d, &c.h, &c.mi, &c.s,
                                              &c.ns);
        break;
    case 11:
        c.rc = char_to_date_fast_11_with_alen(m, t, n, &c.y, &c.mo, &c.d);
        break;
    case 12:
        c.rc = char_to_date_fast_12_with_alen(m, t, n, &c.y, &c.mo, &c.d, &c.h, &c.mi, &c.s);
        break;
    default:
        ADD_FAILURE() << "no layout";
    }
    return c;
}

// TO_DATE's answer: the code, and the value when it is 0.
struct to_date_result {
    int32_t rc;
    zvtime v;
};

class ToDateTest : public DateFmtTest {
  protected:
    void SetUp() override
    {
        DateFmtTest::SetUp();
        zvtime_init_date_str();
        clock_at(2024, 7);
        rvi::calc::set_clock_for_test(&fixed_clock);
    }
    void TearDown() override
    {
        rvi::calc::set_clock_for_test(nullptr);
        DateFmtTest::TearDown();
    }

    // The clock reads the 15th of the month at noon UTC.
    static void clock_at(int32_t y, int32_t m) { now_ = utc_noon(y, m, 15); }
    static void fixed_clock(struct timeval* out)
    {
        out->tv_sec = now_;
        out->tv_usec = 250000;
    }

    // A checked model as the session formats are parsed: precision prec
    // (FF becomes FFn; -1 keeps FF).
    dfm* model(const char* format, int32_t prec = 9)
    {
        dfm* m = checked(format, prec);
        EXPECT_NE(m, nullptr) << format;
        return m;
    }

    using result = to_date_result;
    static result read(const dfm* m, const std::string& text, int32_t dtype = ZVTIME_DT_TIMESTAMP)
    {
        result r{0, tv(1, 1, 1)};
        r.rc =
            char_to_date_simple_with_alen(text.data(), static_cast<uint32_t>(text.size()), m, dtype, &r.v, 0);
        return r;
    }
    static result read_tz(const dfm* m, const std::string& text, int32_t dtype, int16_t zone)
    {
        result r{0, tv(1, 1, 1)};
        r.rc = char_to_datetime_tz_simple_with_alen(text.data(), static_cast<uint32_t>(text.size()), m, dtype,
                                                    &r.v, zone);
        return r;
    }

    static inline time_t now_ = 0;
};

inline std::ostream& operator<<(std::ostream& os, const to_date_result& r)
{
    if (r.rc != 0)
        return os << "rc " << r.rc;
    PrintTo(r.v, &os);
    return os;
}

#endif
