/* Multi-byte numbers inside the data layer's byte forms (stored fields,
 * records, LOB handles, packed values): host order, little-endian on the
 * supported platforms, at any alignment. */
#ifndef RVI_TYPES_DTA_BYTES_H
#define RVI_TYPES_DTA_BYTES_H

#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
namespace rvi::types {

template <typename T> inline T ld(const uint8_t* p)
{
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

template <typename T> inline void st(uint8_t* p, T v)
{
    memcpy(p, &v, sizeof v);
}

} // namespace rvi::types
#endif

#endif
