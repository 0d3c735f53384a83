// Shared pieces of the date/time tests: building values without the code
// under test, a fixture that puts the calc settings back, and reference
// calendars written independently of the calculus (the well-known
// days-from-civil algorithm and the Julian day number).
#ifndef RVI_TESTS_CALC_DATE_TESTING_H
#define RVI_TESTS_CALC_DATE_TESTING_H

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "calc/calc_var.h"
#include "calc/date_clock.h"
#include "calc/date_value.h"

// A value built field by field, independently of zvtime_encode.
inline zvtime tv(int32_t y, int32_t mo, int32_t d, int32_t h = 0, int32_t mi = 0, int32_t s = 0,
                 int32_t frac = 0, int32_t tz = ZVTIME_TZ_NONE)
{
    uint8_t b[13];
    const uint16_t yy = static_cast<uint16_t>(y);
    const uint32_t f = static_cast<uint32_t>(frac);
    const uint16_t z = static_cast<uint16_t>(tz);
    b[0] = static_cast<uint8_t>(yy);
    b[1] = static_cast<uint8_t>(yy >> 8);
    b[2] = static_cast<uint8_t>(mo);
    b[3] = static_cast<uint8_t>(d);
    b[4] = static_cast<uint8_t>(h);
    b[5] = static_cast<uint8_t>(mi);
    b[6] = static_cast<uint8_t>(s);
    b[7] = static_cast<uint8_t>(f);
    b[8] = static_cast<uint8_t>(f >> 8);
    b[9] = static_cast<uint8_t>(f >> 16);
    b[10] = static_cast<uint8_t>(z);
    b[11] = static_cast<uint8_t>(z >> 8);
    b[12] = static_cast<uint8_t>(f >> 24);
    zvtime v;
    memcpy(&v, b, sizeof v);
    return v;
}

// Bytes as upper-case hex pairs separated by blanks, for byte fixtures.
inline std::string hex(const uint8_t* p, size_t n)
{
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        if (i)
            s += ' ';
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

inline bool same_bytes(const zvtime& a, const zvtime& b)
{
    return memcmp(&a, &b, sizeof a) == 0;
}

inline void PrintTo(const zvtime& v, std::ostream* os)
{
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&v);
    const uint32_t f = static_cast<uint32_t>(b[12]) << 24 | b[9] << 16 | b[8] << 8 | b[7];
    *os << static_cast<int16_t>(b[0] | b[1] << 8) << '-' << int(b[2]) << '-' << int(b[3]) << ' ' << int(b[4])
        << ':' << int(b[5]) << ':' << int(b[6]) << '.' << f << " tz "
        << static_cast<int16_t>(b[10] | b[11] << 8);
}

inline std::ostream& operator<<(std::ostream& os, const zvtime& v)
{
    PrintTo(v, &os);
    return os;
}

inline bool operator==(const zvtime& a, const zvtime& b)
{
    return same_bytes(a, b);
}

// Puts the process-wide calc settings back after each test.
class CalcSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override { saved_ = global_calc_var; }
    void TearDown() override { global_calc_var = saved_; }
    static void mode(int32_t m) { global_calc_var.compat_mode = m; }

  private:
    calc_var saved_{};
};

// Runs the local-time functions in UTC, and puts the zone and the clock
// back afterwards.
class UtcZoneTest : public CalcSettingsTest {
  protected:
    void SetUp() override
    {
        CalcSettingsTest::SetUp();
        const char* tz = getenv("TZ");
        had_tz_ = tz != nullptr;
        if (had_tz_)
            saved_tz_ = tz;
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    void TearDown() override
    {
        rvi::calc::set_clock_for_test(nullptr);
        if (had_tz_)
            setenv("TZ", saved_tz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        CalcSettingsTest::TearDown();
    }

  private:
    bool had_tz_ = false;
    std::string saved_tz_;
};

// One writer and three readers, each calling its function in a loop until
// both sides have done their minimum or a 20-second hang guard passes; the
// counts come back.  For the cached current time under refreshes.
struct race_counts {
    int64_t writes, reads;
};

template <typename Write, typename Read>
race_counts race_writer_readers(Write write, Read read, int64_t min_writes, int64_t min_reads)
{
    std::atomic<bool> stop{false};
    std::atomic<int64_t> writes{0}, reads{0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::thread writer([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            write(writes.load(std::memory_order_relaxed));
            writes.fetch_add(1, std::memory_order_relaxed);
        }
    });
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!stop.load(std::memory_order_relaxed)) {
                read();
                reads.fetch_add(1, std::memory_order_relaxed);
            }
        });
    while ((reads.load() < min_reads || writes.load() < min_writes) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = true;
    writer.join();
    for (auto& r : readers)
        r.join();
    return {writes.load(), reads.load()};
}

namespace ref {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant).
inline int64_t days_from_civil(int64_t y, int64_t m, int64_t d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

inline void civil_from_days(int64_t z, int64_t& y, int64_t& m, int64_t& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = yoe + era * 400;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// Julian day number of a proleptic Julian calendar date (astronomical years).
inline int64_t jdn_julian(int64_t y, int64_t m, int64_t d)
{
    const int64_t a = (14 - m) / 12;
    const int64_t yy = y + 4800 - a;
    const int64_t mm = m + 12 * a - 3;
    return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - 32083;
}

inline int64_t floor_mod(int64_t a, int64_t b)
{
    const int64_t r = a % b;
    return r < 0 ? r + b : r;
}

// Weekday, 0 Sunday, of a Gregorian date.
inline int32_t weekday_gregorian(int64_t y, int64_t m, int64_t d)
{
    return static_cast<int32_t>(floor_mod(days_from_civil(y, m, d) + 4, 7));
}

// Weekday, 0 Sunday, of a Julian date: JD 0 was a Monday.
inline int32_t weekday_julian(int64_t y, int64_t m, int64_t d)
{
    return static_cast<int32_t>(floor_mod(jdn_julian(y, m, d) + 1, 7));
}

// ISO 8601 week and week-numbering year of a Gregorian date.
inline void iso_week(int64_t y, int64_t m, int64_t d, int64_t& iso_year, int64_t& week)
{
    const int64_t z = days_from_civil(y, m, d);
    const int64_t wd = floor_mod(z + 3, 7) + 1; // 1 Monday .. 7 Sunday
    const int64_t thursday = z - wd + 4;
    int64_t ty, tm, td;
    civil_from_days(thursday, ty, tm, td);
    iso_year = ty;
    week = (thursday - days_from_civil(ty, 1, 1)) / 7 + 1;
}

// Month lengths of the calculus's calendar in compatibility mode 0: Julian
// leap years up to 1582 (year 0 leap, -4712 not), Gregorian after.
inline int32_t mode0_month_days(int32_t y, int32_t m)
{
    static const int32_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m != 2)
        return days[m - 1];
    bool leap;
    if (y == -4712)
        leap = false;
    else if (y <= 1582)
        leap = y % 4 == 0;
    else
        leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
    return leap ? 29 : 28;
}

// Walks every valid date from -4712-01-01 to 9999-12-31, skipping the gap.
template <typename F> void each_day(F f)
{
    for (int32_t y = -4712; y <= 9999; ++y)
        for (int32_t m = 1; m <= 12; ++m)
            for (int32_t d = 1, e = mode0_month_days(y, m); d <= e; ++d) {
                if (y == 1582 && m == 10 && d == 5)
                    d = 15;
                f(y, m, d);
            }
}

} // namespace ref

#endif
