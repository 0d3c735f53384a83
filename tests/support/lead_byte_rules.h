// The lead-byte rules of the variable-width code pages, written out for the tests' reference
// walks (one character at a time) on their own: the walks under test share none of this code.
#ifndef RVI_TESTS_SUPPORT_LEAD_BYTE_RULES_H
#define RVI_TESTS_SUPPORT_LEAD_BYTE_RULES_H

#include <stdint.h>

namespace leadbytes {

// UTF-8 by the lead byte alone: 1 for ASCII, 2 to 6 for 110xxxxx to 1111110x, and 1 for a
// continuation byte, FE and FF.
inline uint32_t utf8(uint8_t b)
{
    if (b < 0x80)
        return 1;
    if ((b & 0xE0) == 0xC0)
        return 2;
    if ((b & 0xF0) == 0xE0)
        return 3;
    if ((b & 0xF8) == 0xF0)
        return 4;
    if ((b & 0xFC) == 0xF8)
        return 5;
    if ((b & 0xFE) == 0xFC)
        return 6;
    return 1;
}

// GB18030 at p with avail (>= 1) bytes: 1 outside the lead bytes 81..FE; else 4 when the
// second byte is below 40, 7F or FF, 2 otherwise, and 2 (a cut character) when the lead byte
// is the last byte.
inline uint32_t gb18030(const uint8_t* p, uint64_t avail)
{
    if (p[0] < 0x81 || p[0] == 0xFF)
        return 1;
    if (avail < 2)
        return 2;
    const uint8_t c = p[1];
    return c < 0x40 || c == 0x7F || c == 0xFF ? 4 : 2;
}

} // namespace leadbytes

#endif
