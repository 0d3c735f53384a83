// Little-endian bytes for tests that lay out wire frames, stored records and disk blocks by
// hand: an integer's bytes, least significant first, written into a buffer, appended to a
// byte vector or made a vector of its own, and read back.
#ifndef RVI_TESTS_SUPPORT_LE_BYTES_H
#define RVI_TESTS_SUPPORT_LE_BYTES_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace lebytes {

using Bytes = std::vector<uint8_t>;

// The n low bytes of v at p.
inline void put_le(uint8_t* p, uint64_t v, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        p[i] = (uint8_t)(v >> (8 * i));
}
// The n bytes at p as an unsigned integer.
inline uint64_t get_le(const uint8_t* p, size_t n)
{
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v |= (uint64_t)p[i] << (8 * i);
    return v;
}

inline void put_u16(uint8_t* p, uint16_t v)
{
    put_le(p, v, 2);
}
inline void put_u32(uint8_t* p, uint32_t v)
{
    put_le(p, v, 4);
}
inline void put_u64(uint8_t* p, uint64_t v)
{
    put_le(p, v, 8);
}
inline uint16_t get_u16(const uint8_t* p)
{
    return (uint16_t)get_le(p, 2);
}
inline uint32_t get_u32(const uint8_t* p)
{
    return (uint32_t)get_le(p, 4);
}
inline uint64_t get_u64(const uint8_t* p)
{
    return get_le(p, 8);
}

// The n low bytes of v as a vector.
inline Bytes le(uint64_t v, size_t n)
{
    Bytes b(n);
    put_le(b.data(), v, n);
    return b;
}
inline Bytes le16(uint16_t v)
{
    return le(v, 2);
}
inline Bytes le32(uint32_t v)
{
    return le(v, 4);
}
inline Bytes le64(uint64_t v)
{
    return le(v, 8);
}

// Written at an offset of b, which already holds the bytes.
inline void p16(Bytes& b, size_t off, uint16_t v)
{
    put_le(&b[off], v, 2);
}
inline void p32(Bytes& b, size_t off, uint32_t v)
{
    put_le(&b[off], v, 4);
}
inline void p64(Bytes& b, size_t off, uint64_t v)
{
    put_le(&b[off], v, 8);
}

// Appended to b.
inline void a8(Bytes& b, uint8_t v)
{
    b.push_back(v);
}
inline void a16(Bytes& b, uint16_t v)
{
    b.resize(b.size() + 2);
    put_le(&b[b.size() - 2], v, 2);
}
inline void a32(Bytes& b, uint32_t v)
{
    b.resize(b.size() + 4);
    put_le(&b[b.size() - 4], v, 4);
}
inline void a64(Bytes& b, uint64_t v)
{
    b.resize(b.size() + 8);
    put_le(&b[b.size() - 8], v, 8);
}
inline void abytes(Bytes& b, const void* p, size_t n)
{
    const uint8_t* q = static_cast<const uint8_t*>(p);
    b.insert(b.end(), q, q + n);
}
// A text with its 4-byte length in front.
inline void atext(Bytes& b, const std::string& s)
{
    a32(b, (uint32_t)s.size());
    abytes(b, s.data(), s.size());
}

// Read at an offset of b.
inline uint16_t g16(const Bytes& b, size_t off)
{
    return get_u16(&b[off]);
}
inline uint32_t g32(const Bytes& b, size_t off)
{
    return get_u32(&b[off]);
}
inline int64_t g64(const Bytes& b, size_t off)
{
    return (int64_t)get_u64(&b[off]);
}

} // namespace lebytes

#endif
