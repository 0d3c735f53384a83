/* The per-value rules of the plain hash folds, on the bytes of one value as
 * a batch element and a value cell both hold it (zvtime, intervals, REAL and
 * DOUBLE bit patterns, those two with ±0 and the NaNs, which the comparator
 * calls equal, made one pattern each).  The batch folds (bfd_fold.cpp) and
 * the single-value key folds (hc_fold.cpp) both call these, so one key folds
 * alike in a batch column and as a single cell. */
#ifndef RVI_TUPLE_BFD_ELEM_H
#define RVI_TUPLE_BFD_ELEM_H

#include <cmath>
#include <cstdint>

#include "batch/bdta3_real.h"
#include "types/dta_bytes.h"

namespace rvi::tuple {

inline uint32_t bfd_le32(const uint8_t* p)
{
    return rvi::types::ld<uint32_t>(p);
}

inline uint64_t bfd_le64(const uint8_t* p)
{
    return rvi::types::ld<uint64_t>(p);
}

inline double bfd_double_at(const uint8_t* p)
{
    return rvi::types::ld<double>(p);
}

/* |x| <= 1e-15: both zeros and the tiny values fold as 0. */
inline bool bfd_tiny(double x)
{
    return std::fabs(x) <= 1e-15;
}

// zvtime bytes: 0-1 year, 2 month, 3 day, 4 hour, 5 minute, 6 second,
// 7 fraction bits 0-7; the low byte of the year carries its low bits.
inline uint32_t bfd_year_low3(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) & 7u;
}

/* hour | minute << 8 | second << 16 | fraction byte << 24. */
inline uint32_t bfd_time_rule(const uint8_t* p)
{
    return bfd_le32(p + 4);
}

inline uint32_t bfd_date_rule(const uint8_t* p)
{
    const uint32_t day = p[3];
    return day | day << 17 | static_cast<uint32_t>(p[2]) << 22 | bfd_year_low3(p) << 26;
}

inline uint32_t bfd_datetime_rule(const uint8_t* p)
{
    const uint32_t day = p[3];
    return (p[6] + day) | static_cast<uint32_t>(p[5]) << 6 | static_cast<uint32_t>(p[4]) << 12 | day << 17 |
           static_cast<uint32_t>(p[2]) << 22 | bfd_year_low3(p) << 26 | static_cast<uint32_t>(p[7]) << 29;
}

/* interval_ym: years, months. */
inline uint32_t bfd_ivym_rule(const uint8_t* p)
{
    return bfd_le32(p + 4) | bfd_le32(p) << 4;
}

/* interval_dt: days, hours, minutes, seconds (microseconds not used). */
inline uint32_t bfd_ivdt_rule(const uint8_t* p)
{
    return bfd_le32(p + 12) | bfd_le32(p + 8) << 6 | bfd_le32(p + 4) << 12 | bfd_le32(p) << 18;
}

/* A REAL's bit pattern with -0.0 (0x80000000) taken as +0.0 and every NaN as
 * the one quiet NaN 0x7FC00000: the comparator calls each of those classes
 * one value, so they fold alike; no other pattern changes. */
inline uint32_t bfd_float_bits(const uint8_t* p)
{
    return rvi::batch::real_key_bits<float, uint32_t>(p);
}

/* A DOUBLE's bit pattern with every NaN as 0x7FF8000000000000 (and -0.0 as
 * +0.0, which the tiny rule below folds as 0 anyway). */
inline uint64_t bfd_double_bits(const uint8_t* p)
{
    return rvi::batch::real_key_bits<double, uint64_t>(p);
}

inline uint32_t bfd_double_rule(const uint8_t* p)
{
    if (bfd_tiny(bfd_double_at(p))) return 0u;
    const uint64_t b = bfd_double_bits(p);
    return static_cast<uint32_t>(b) + static_cast<uint32_t>(b >> 32);
}

inline uint32_t bfd_double_lpq_rule(const uint8_t* p)
{
    if (bfd_tiny(bfd_double_at(p))) return 0u;
    const uint64_t b = bfd_double_bits(p);
    return static_cast<uint32_t>(b >> 32) + static_cast<uint32_t>((b >> 16) & 0xFFFFu);
}

} // namespace rvi::tuple

#endif
