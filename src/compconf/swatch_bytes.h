/* Little-endian, unaligned loads and stores for the standby-watch datagrams and the server
 * bodies.  Fields are moved with memcpy so no body is ever read through a struct overlay and no
 * alignment is assumed of a received buffer.  Internal to the compconf message units. */
#ifndef RVI_COMPCONF_SWATCH_BYTES_H
#define RVI_COMPCONF_SWATCH_BYTES_H

#include <stdint.h>
#include <string.h>

namespace swb {

inline uint16_t ld16(const uint8_t* p)
{
    return (uint16_t)(p[0] | (p[1] << 8));
}
inline uint32_t ld32(const uint8_t* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
inline uint64_t ld64(const uint8_t* p)
{
    return (uint64_t)ld32(p) | ((uint64_t)ld32(p + 4) << 32);
}
inline void st16(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
inline void st32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (uint8_t)(v >> (8 * i));
}
inline void st64(uint8_t* p, uint64_t v)
{
    st32(p, (uint32_t)v);
    st32(p + 4, (uint32_t)(v >> 32));
}

/* Length of a name cut to at most `cap` bytes (no terminator needed past the cap). */
inline uint32_t cut_len(const char* s, uint32_t cap)
{
    if (s == nullptr)
        return 0;
    const void* z = memchr(s, 0, cap);
    return z != nullptr ? (uint32_t)((const char*)z - s) : cap;
}

} // namespace swb

#endif
