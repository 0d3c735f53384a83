/* One-value string folds (bfd_fold.h): the long-string samplers of the
 * plain string folds and the one-value forms of the FNV-1a string folds. */
#include "tuple/bfd_fold.h"

namespace {

// Upper-cases ASCII letters by shifting every byte from 0x61 down by 0x20
// (bytes of multibyte characters too: the fold only needs to be stable).
inline uint32_t fold_case(uint8_t b)
{
    return b >= 0x61 ? static_cast<uint32_t>(b - 0x20) : b;
}

inline uint32_t shift_xor(uint32_t h, uint32_t c, uint32_t k)
{
    return h ^ (c * ((h & 63u) + k) + (h << 8));
}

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
        h = shift_xor(h, byte(s[half - 1 - j * step]), 4 + 6 * j);
        h = shift_xor(h, byte(s[half + j * step]), 7 + 6 * j);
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
    return sample(s, len, fold_case);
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
    if (len == 1) return fold_case(s[0]);
    if (len == 2) return fold_case(s[0]) | fold_case(s[1]) << 8;
    uint32_t h = 0;
    for (uint32_t i = 0; i < len; i++) h = (h ^ fold_case(s[i])) * BFD_FNV_PRIME;
    return h;
}

} // extern "C"
