/* The bit pattern that stands for a REAL or DOUBLE value wherever values are
 * keyed by their bits rather than compared: the sorts' radix and bucket
 * keys, the batch and single-value hash folds (tuple/bfd_elem.h) and the
 * HyperLogLog counts (bdta3_hll.cpp).
 *
 * The comparators call -0 and +0 equal and every NaN equal to every other
 * NaN (types/dta_cmp_fun.h, dta_real_cmp), whatever its sign or payload, so
 * each such class gets one pattern: -0 becomes +0 and every NaN the one
 * positive quiet NaN (0x7FC00000, 0x7FF8000000000000).  Every other value
 * keeps its own bits.  Header-only; nothing here allocates or keeps state. */
#ifndef RVI_BATCH_BDTA3_REAL_H
#define RVI_BATCH_BDTA3_REAL_H

#include <stdint.h>
#include <string.h>

#include <cmath>
#include <limits>

namespace rvi::batch {

/* F float with U uint32_t (REAL), or double with uint64_t (DOUBLE); p points
 * at the value's bytes as a batch element or a value cell holds them. */
template <typename F, typename U> U real_key_bits(const void* p)
{
    static_assert(sizeof(F) == sizeof(U), "a real and its bit pattern");
    F f;
    memcpy(&f, p, sizeof f);
    if (f == 0)
        f = 0;
    if (std::isnan(f))
        f = std::numeric_limits<F>::quiet_NaN();
    U b;
    memcpy(&b, &f, sizeof b);
    return b;
}

} // namespace rvi::batch

#endif
