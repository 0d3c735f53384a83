// Shared pieces of the interval tests: type words written out, and the five
// day-second fields as one comparable, printable row.
#ifndef RVI_TESTS_CALC_INTERVAL_TESTING_H
#define RVI_TESTS_CALC_INTERVAL_TESTING_H

#include <stdint.h>

#include <ostream>

#include "calc/interval_value.h"

// kind × 256 + lead × 16 + frac, written independently of INTERVAL_TYPE.
constexpr uint32_t T(int32_t kind, int32_t lead, int32_t frac)
{
    return static_cast<uint32_t>(kind * 256 + lead * 16 + frac);
}

struct dt5 {
    int32_t d, h, mi, s, us;
    bool operator==(const dt5& o) const
    {
        return d == o.d && h == o.h && mi == o.mi && s == o.s && us == o.us;
    }
};

inline std::ostream& operator<<(std::ostream& os, const dt5& v)
{
    return os << v.d << " " << v.h << ":" << v.mi << ":" << v.s << "." << v.us;
}

inline dt5 fields(const interval_dt& v)
{
    return {v.days, v.hours, v.minutes, v.seconds, v.microseconds};
}

#endif
