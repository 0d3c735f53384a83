// Ordering, byte equality and hash folds of date/time values.
#include "calc/date_cmp.h"

#include <string.h>

#include "calc/calc_var.h"
#include "calc/date_internal.h"

using rvi::calc::ndays;
using rvi::calc::zvtime_frac;
using rvi::calc::zvtime_tz_of;

namespace {

template <typename T> int32_t order(T a, T b)
{
    return (a > b) - (a < b);
}

// Year .. second in one word whose unsigned order is the fields' order.
uint64_t datetime_key(const zvtime& v)
{
    return static_cast<uint64_t>(static_cast<uint16_t>(v.year + 0x8000)) << 40 |
           static_cast<uint64_t>(v.month) << 32 | static_cast<uint64_t>(v.day) << 24 |
           static_cast<uint64_t>(v.hour) << 16 | static_cast<uint64_t>(v.minute) << 8 | v.second;
}

uint32_t date_key(const zvtime& v)
{
    return static_cast<uint32_t>(static_cast<uint16_t>(v.year + 0x8000)) << 16 |
           static_cast<uint32_t>(v.month) << 8 | v.day;
}

uint32_t time_key(const zvtime& v)
{
    return static_cast<uint32_t>(v.hour) << 16 | static_cast<uint32_t>(v.minute) << 8 | v.second;
}

int32_t cmp_time_fields(const zvtime& l, const zvtime& r)
{
    const int32_t c = order(time_key(l), time_key(r));
    return c != 0 ? c : order(static_cast<uint32_t>(zvtime_frac(l)), static_cast<uint32_t>(zvtime_frac(r)));
}

int32_t zone_or_default(int32_t tz)
{
    return tz == ZVTIME_TZ_NONE ? CALC_TZ_DEFAULT : tz;
}

// UTC minute of day, not yet brought into 0 .. 1439 (-840 .. 2218).
int32_t utc_minute(const zvtime& v, int32_t zone)
{
    return v.hour * 60 + v.minute - zone;
}

// Days the UTC minute lies off the value's own day: -1, 0 or 1 for the range
// above.  Computed without branches: the sign of the minute is as random as
// the zones of a column, and a mispredicted branch costs more than the rest.
int32_t day_shift(int32_t m)
{
    return static_cast<int32_t>(m >= 1440) - static_cast<int32_t>(m < 0);
}

// The minute of day brought into 0 .. 1439; one step is enough for the
// range above.
int32_t wrap_minute(int32_t m)
{
    return m - 1440 * day_shift(m);
}

// Day count and minute of day of the UTC instant: the fold's D and M.
void utc_day_minute(const zvtime& v, uint32_t& day, uint32_t& minute)
{
    const int32_t m = utc_minute(v, zone_or_default(zvtime_tz_of(v)));
    const int32_t q = day_shift(m);
    day = static_cast<uint32_t>(ndays(v.year, v.month, v.day) + q);
    minute = static_cast<uint32_t>(m - q * 1440);
}

uint32_t micros(const zvtime& v)
{
    return static_cast<uint32_t>(zvtime_frac(v)) / 1000;
}

// Byte ranges of the 13-byte layout that each date/time type holds, by type
// code from 14: bytes from .. to - 1, and byte 12 (the fraction's high byte)
// when last_byte is set.  Length 0 marks a code that is no date/time type.
struct equ_range {
    uint8_t from, to;
    bool last_byte;
};

constexpr uint16_t kEquFirstType = ZVTIME_DT_DATE;
constexpr equ_range kNone = {0, 0, false};
constexpr equ_range kEquRanges[] = {
    {0, 4, false},  // 14 DATE: year, month, day
    {4, 10, false}, // 15 TIME: hour .. second, fraction bits 0-23
    {0, 10, false}, // 16 TIMESTAMP
    kNone,          // 17
    kNone,          // 18
    kNone,          // 19
    kNone,          // 20
    kNone,          // 21
    {4, 12, false}, // 22 TIME WITH TIME ZONE: and the zone
    {0, 12, false}, // 23 TIMESTAMP WITH TIME ZONE
    kNone,          // 24
    kNone,          // 25
    {0, 10, true},  // 26 TIMESTAMP in nanoseconds: and the fraction's high byte
    {0, 13, false}, // 27 the same with time zone: everything
};

} // namespace

extern "C" {

int32_t zvtime_cmp(zvtime left, zvtime right)
{
    const int32_t c = order(datetime_key(left), datetime_key(right));
    return c != 0
               ? c
               : order(static_cast<uint32_t>(zvtime_frac(left)), static_cast<uint32_t>(zvtime_frac(right)));
}

int32_t zvtime_date_cmp(zvtime left, zvtime right)
{
    return order(date_key(left), date_key(right));
}

int32_t zvtime_time_cmp(zvtime left, zvtime right)
{
    return cmp_time_fields(left, right);
}

int32_t zvtime_time_tz_cmp(zvtime left, zvtime right, int16_t def_zone)
{
    // Equal zones compare local fields; that is the UTC rule with no shift,
    // since a local minute of day needs no wrapping.  One path, no branch on
    // the zones.
    const int32_t ltz = zvtime_tz_of(left), rtz = zvtime_tz_of(right);
    const bool same = ltz == rtz;
    const int32_t def = def_zone == ZVTIME_TZ_NONE ? CALC_TZ_DEFAULT : def_zone;
    const int32_t lz = same ? 0 : (ltz == ZVTIME_TZ_NONE ? def : ltz);
    const int32_t rz = same ? 0 : (rtz == ZVTIME_TZ_NONE ? def : rtz);
    const uint64_t lk = static_cast<uint64_t>(wrap_minute(utc_minute(left, lz))) << 38 |
                        static_cast<uint64_t>(left.second) << 32 | static_cast<uint32_t>(zvtime_frac(left));
    const uint64_t rk = static_cast<uint64_t>(wrap_minute(utc_minute(right, rz))) << 38 |
                        static_cast<uint64_t>(right.second) << 32 | static_cast<uint32_t>(zvtime_frac(right));
    return order(lk, rk);
}

int32_t zvtime_datetime_tz_cmp(zvtime left, zvtime right)
{
    // Equal zones compare by fields, other zones as UTC instants in seconds;
    // both keys are formed and one is taken, so the zones steer no branch.
    // The instant needs 64 bits: day count × 86400 passes 32.
    const int32_t ltz = zvtime_tz_of(left), rtz = zvtime_tz_of(right);
    const bool same = ltz == rtz;
    const int64_t li = (static_cast<int64_t>(ndays(left.year, left.month, left.day)) * 1440 +
                        utc_minute(left, zone_or_default(ltz))) *
                           64 +
                       left.second;
    const int64_t ri = (static_cast<int64_t>(ndays(right.year, right.month, right.day)) * 1440 +
                        utc_minute(right, zone_or_default(rtz))) *
                           64 +
                       right.second;
    const int64_t lk = same ? static_cast<int64_t>(datetime_key(left)) : li;
    const int64_t rk = same ? static_cast<int64_t>(datetime_key(right)) : ri;
    const int32_t c = order(lk, rk);
    return c != 0
               ? c
               : order(static_cast<uint32_t>(zvtime_frac(left)), static_cast<uint32_t>(zvtime_frac(right)));
}

int32_t zvtime_compare(zvtime left, zvtime right, int32_t unit)
{
    if (unit < 2 || unit > 7)
        return 0;
    const uint8_t l[5] = {left.month, left.day, left.hour, left.minute, left.second};
    const uint8_t r[5] = {right.month, right.day, right.hour, right.minute, right.second};
    for (int32_t i = unit - 2; i < 5; ++i) {
        if (l[i] != r[i])
            return l[i] < r[i] ? 1 : -1;
    }
    const uint32_t lf = static_cast<uint32_t>(zvtime_frac(left));
    const uint32_t rf = static_cast<uint32_t>(zvtime_frac(right));
    return lf == rf ? 0 : (lf < rf ? 1 : -1);
}

int32_t zvtime_is_equ_low(zvtime left, zvtime right, uint16_t dtype)
{
    // Microsecond types hold fractions that are multiples of 1000 below 10^9;
    // two of those that agree in their low 24 bits are equal, so the three
    // low fraction bytes decide for them.
    const uint32_t i = static_cast<uint32_t>(dtype - kEquFirstType);
    if (i >= sizeof kEquRanges / sizeof kEquRanges[0] || kEquRanges[i].to == 0)
        return 1;
    const equ_range& r = kEquRanges[i];
    const uint8_t* a = reinterpret_cast<const uint8_t*>(&left);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&right);
    if (memcmp(a + r.from, b + r.from, r.to - r.from) != 0)
        return 0;
    return (!r.last_byte || a[12] == b[12]) ? 1 : 0;
}

int32_t zvtime_datetime_tz_get_hash_fold(zvtime v)
{
    uint32_t day, minute;
    utc_day_minute(v, day, minute);
    return static_cast<int32_t>(day + minute + v.second + micros(v));
}

int32_t zvtime_datetime_tz_get_hash_fold_fnv1a(zvtime v)
{
    uint32_t day, minute;
    utc_day_minute(v, day, minute);
    return static_cast<int32_t>(day + 3 * minute + 59u * v.second + micros(v) - 1);
}

int32_t zvtime_time_tz_get_hash_fold(zvtime v)
{
    // Reduced into 0 .. 1439 on both sides: a minute above 1439 left as it
    // stands would fold two equal values apart.
    const uint32_t m = static_cast<uint32_t>(wrap_minute(utc_minute(v, zone_or_default(zvtime_tz_of(v)))));
    return static_cast<int32_t>(m + v.second + micros(v));
}

int32_t zvtime_time_tz_get_hash_fold_fnv1a(zvtime v)
{
    const uint32_t m = static_cast<uint32_t>(wrap_minute(utc_minute(v, zone_or_default(zvtime_tz_of(v)))));
    return static_cast<int32_t>(3 * m + 59u * v.second + micros(v) - 1);
}

} // extern "C"
