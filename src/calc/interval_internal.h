/* Interval field normalisers on 64-bit fields, shared by the exported
 * normalisers of date_arith.h and the interval arithmetic, which runs them
 * on its sums before narrowing once.  Fields are {days, hours, minutes,
 * seconds, microseconds}; values that start from 32-bit fields cannot
 * overflow here. */
#ifndef RVI_CALC_INTERVAL_INTERNAL_H
#define RVI_CALC_INTERVAL_INTERNAL_H

#include <stdint.h>

#include "calc/interval_value.h"

namespace rvi::calc {

// The whole seconds of the fields and the microseconds left over, both
// with the total's one sign.
inline void dt_total(const int64_t f[5], int64_t& total, int64_t& us)
{
    total = f[0] * 86400 + f[1] * 3600 + f[2] * 60 + f[3] + f[4] / 1000000;
    us = f[4] % 1000000;
    // A second lent to or borrowed from the microseconds when their sign is
    // not the total's; without a branch, since the signs of sums of intervals
    // follow no pattern.
    const int64_t lend =
        static_cast<int64_t>((total > 0) & (us < 0)) - static_cast<int64_t>((total < 0) & (us > 0));
    total -= lend;
    us += lend * 1000000;
}

// A one-sign total split by truncating division from the kind's leading
// field down.
inline void dt_split(int64_t total, int64_t us, int32_t kind, int64_t f[5])
{
    // Each remainder from its quotient: three divisions, not seven.
    f[0] = total / 86400;
    const int64_t in_day = total - f[0] * 86400;
    f[1] = in_day / 3600;
    const int64_t in_hour = in_day - f[1] * 3600;
    f[2] = in_hour / 60;
    f[3] = in_hour - f[2] * 60;
    f[4] = us;
    switch (interval_lead_field(kind)) {
    case 1:
        f[1] = total / 3600;
        f[0] = 0;
        break;
    case 2:
        f[2] = total / 60;
        f[0] = f[1] = 0;
        break;
    case 3:
        f[3] = total;
        f[0] = f[1] = f[2] = 0;
        break;
    default:
        break;
    }
}

// zvtime_format_time_sign: fields of mixed signs re-split from their total
// so that they carry one sign, folded into the kind's leading field.
inline void dt_one_sign(int64_t f[5], int32_t kind)
{
    bool pos = false, neg = false;
    for (int32_t i = 0; i < 5; ++i) {
        pos |= f[i] > 0;
        neg |= f[i] < 0;
    }
    if (!pos || !neg)
        return;
    int64_t total, us;
    dt_total(f, total, us);
    dt_split(total, us, kind, f);
}

// zvtime_format_time_ex: every field the kind holds carried into the one
// above it by truncating division, up to the leading field.
inline void dt_carry_by_kind(int64_t f[5], int32_t kind)
{
    // Lowest field that carries and the field the carries stop at, by kind.
    static constexpr int8_t kFrom[13] = {0, 0, 0, 0, 1, 2, 4, 0, 2, 4, 0, 4, 4};
    static constexpr int8_t kTo[13] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 2, 3};
    if (static_cast<uint32_t>(kind) > INTERVAL_KIND_SECOND)
        return;
    // Without the SECOND row a sum of two SECOND values could keep a million
    // microseconds or more, outside the value's ranges.
    for (int32_t i = kFrom[kind]; i > kTo[kind]; --i) {
        switch (i) {
        case 4:
            f[3] += f[4] / 1000000;
            f[4] %= 1000000;
            break;
        case 3:
            f[2] += f[3] / 60;
            f[3] %= 60;
            break;
        case 2:
            f[1] += f[2] / 60;
            f[2] %= 60;
            break;
        default:
            f[0] += f[1] / 24;
            f[1] %= 24;
            break;
        }
    }
}

// zvtime_format_time_sign, then zvtime_format_time_ex.  When the fields
// the kind does not hold are zero (always so for sums of valid values) both
// steps come to one split of the total, without a branch on the signs.
inline void dt_normalise_fields(int64_t f[5], int32_t kind)
{
    if (interval_kind_is_dt(kind)) {
        const uint32_t nonzero = static_cast<uint32_t>(f[0] != 0) | static_cast<uint32_t>(f[1] != 0) << 1 |
                                 static_cast<uint32_t>(f[2] != 0) << 2 |
                                 static_cast<uint32_t>(f[3] != 0) << 3 |
                                 static_cast<uint32_t>(f[4] != 0) << 4;
        if ((nonzero & ~interval_dt_held_mask(kind)) == 0) {
            int64_t total, us;
            dt_total(f, total, us);
            dt_split(total, us, kind, f);
            return;
        }
    }
    dt_one_sign(f, kind);
    dt_carry_by_kind(f, kind);
}

} // namespace rvi::calc

#endif
