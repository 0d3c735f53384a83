/* One-value string folds (bfd_fold.h): the long-string samplers of the
 * plain string folds and the one-value forms of the FNV-1a string folds. */
#include "tuple/bfd_fold.h"
#include "tuple/hc_fold.h"

namespace {

using rvi::tuple::hc_fold_case;
using rvi::tuple::hc_shift_xor;

// Walks 2N bytes outward from the middle; byte() maps one byte to the
// 32-bit number that enters the step.
template <class Byte>
inline uint32_t sample(const uint8_t* s, uint32_t len, Byte byte)
{
    const uint32_t step = len >> 6;
    const uint32_t half = len >> 1;
    const uint32_t n = 32 + (((len & 63u) / step) >> 1);
    uint32_t h = 1;
    for (uint32_t j = 0; j < n; j++) {
        h = hc_shift_xor(h, byte(s[half - 1 - j * step]), 4 + 6 * j);
        h = hc_shift_xor(h, byte(s[half + j * step]), 7 + 6 * j);
    }
    return h;
}

} // namespace

extern "C" {

uint32_t bfd_varlen_low_cs_max(const uint8_t* s, uint32_t len)
{
    return sample(s, len, [](uint8_t b) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(b))); });
}

uint32_t bfd_varlen_low_ncs_max(const uint8_t* s, uint32_t len)
{
    return sample(s, len, hc_fold_case);
}

uint32_t bfd_varlen_low_cs_for_zvhash2(const uint8_t* s, uint32_t len)
{
    if (s == nullptr) return 0;
    return bfd_fnv1a_cs_bytes(s, len);
}

uint32_t bfd_varlen_low_ncs_for_zvhash2(const uint8_t* s, uint32_t len)
{
    if (s == nullptr) return 0;
    while (len > 0 && s[len - 1] == 0x20) len--;
    if (len == 0) return 0;
    return rvi::tuple::hc_fnv1a_untrimmed_ncs(s, len);
}

} // extern "C"
