/* Little-endian, unaligned loads and stores for the standby-watch datagrams and the server
 * bodies.  Fields are moved with memcpy so no body is ever read through a struct overlay and no
 * alignment is assumed of a received buffer.  Internal to the compconf message units. */
#ifndef RVI_COMPCONF_SWATCH_BYTES_H
#define RVI_COMPCONF_SWATCH_BYTES_H

#include "compconf/swatch_hdr.h"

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

/* Sequential writer over a buffer of `cap` bytes; once a field does not fit every later put is
 * dropped and `ok` stays false, so a builder checks once at the end. */
struct wcur {
    uint8_t* b;
    uint32_t cap;
    uint32_t pos;
    bool ok;
    bool room(uint32_t n)
    {
        if (!ok || n > cap - pos) {
            ok = false;
            return false;
        }
        return true;
    }
    void u8(uint8_t v)
    {
        if (room(1))
            b[pos++] = v;
    }
    void u16(uint16_t v)
    {
        if (room(2)) {
            st16(b + pos, v);
            pos += 2;
        }
    }
    void u32(uint32_t v)
    {
        if (room(4)) {
            st32(b + pos, v);
            pos += 4;
        }
    }
    void u64(uint64_t v)
    {
        if (room(8)) {
            st64(b + pos, v);
            pos += 8;
        }
    }
    void raw(const void* p, uint32_t n)
    {
        if (room(n)) {
            if (n > 0 && p != nullptr)
                memcpy(b + pos, p, n);
            else if (n > 0)
                memset(b + pos, 0, n);
            pos += n;
        }
    }
    /* Text cut to `max` bytes and zero-padded to exactly `max`. */
    void fixed(const char* s, uint32_t max)
    {
        if (room(max)) {
            uint32_t n = cut_len(s, max);
            memset(b + pos, 0, max);
            if (n > 0)
                memcpy(b + pos, s, n);
            pos += max;
        }
    }
};

/* Sequential reader over `len` received bytes; a field past the end clears `ok` and reads as
 * zero, so a reader copies to its outputs only after checking `ok`. */
struct rcur {
    const uint8_t* b;
    uint32_t len;
    uint32_t pos;
    bool ok;
    bool has(uint32_t n)
    {
        if (!ok || pos > len || n > len - pos) {
            ok = false;
            return false;
        }
        return true;
    }
    uint8_t u8() { return has(1) ? b[pos++] : 0; }
    uint16_t u16()
    {
        if (!has(2))
            return 0;
        pos += 2;
        return ld16(b + pos - 2);
    }
    uint32_t u32()
    {
        if (!has(4))
            return 0;
        pos += 4;
        return ld32(b + pos - 4);
    }
    uint64_t u64()
    {
        if (!has(8))
            return 0;
        pos += 8;
        return ld64(b + pos - 8);
    }
    /* Start of `n` bytes, or null when they are not all there. */
    const uint8_t* raw(uint32_t n)
    {
        if (!has(n))
            return nullptr;
        pos += n;
        return b + pos - n;
    }
};

/* Copies `n` bytes and a terminator into `out` when given. */
inline void put_text(char* out, const uint8_t* src, uint32_t n)
{
    if (out == nullptr)
        return;
    if (n > 0)
        memcpy(out, src, n);
    out[n] = '\0';
}

inline wcur start(uint8_t* buf, uint32_t cap, int16_t cmd, int32_t val, const char* name)
{
    wcur w{buf, cap, 0, buf != nullptr};
    if (w.room(NMSG_UDP_HDR_LEN)) {
        nmsg_udp_fill_msg_header(buf, cmd, val, name);
        w.pos = NMSG_UDP_HDR_LEN;
    }
    return w;
}

inline rcur body(const uint8_t* buf, uint32_t len)
{
    rcur r{buf, len, NMSG_UDP_HDR_LEN, buf != nullptr};
    if (len < NMSG_UDP_HDR_LEN)
        r.ok = false;
    return r;
}

/* The total length a received message gives in its header, for the readers that are given
 * no length; 0 for no message. */
inline uint32_t msg_len(const uint8_t* buf)
{
    return buf == nullptr ? 0 : nmsg_udp_get_len(buf);
}

/* Ends a message whose length goes into the header. */
inline int32_t finish(wcur& w)
{
    if (!w.ok)
        return NMSG_E_BAD_MSG;
    nmsg_udp_set_len(w.b, w.pos);
    return (int32_t)w.pos;
}

inline int32_t done(const wcur& w)
{
    return w.ok ? (int32_t)w.pos : NMSG_E_BAD_MSG;
}

inline uint32_t slen(const char* s)
{
    return s == nullptr ? 0 : (uint32_t)strlen(s);
}

/* u16 length and text; refused above `max`. */
inline void put_t16(wcur& w, const char* s, uint32_t max)
{
    uint32_t n = slen(s);
    if (n > max) {
        w.ok = false;
        return;
    }
    w.u16((uint16_t)n);
    w.raw(s, n);
}

/* u8 length and text; refused above 255. */
inline void put_t8(wcur& w, const char* s)
{
    uint32_t n = slen(s);
    if (n > 255) {
        w.ok = false;
        return;
    }
    w.u8((uint8_t)n);
    w.raw(s, n);
}

/* A received text: where it starts and how long it is. */
struct rtext {
    const uint8_t* p;
    uint32_t n;
};

inline rtext get_t16(rcur& r, uint32_t max)
{
    uint32_t n = r.u16();
    if (n > max)
        r.ok = false;
    const uint8_t* p = r.ok ? r.raw(n) : nullptr;
    return {p, r.ok ? n : 0};
}

inline rtext get_t8(rcur& r)
{
    uint32_t n = r.u8();
    const uint8_t* p = r.raw(n);
    return {p, r.ok ? n : 0};
}

/* Fixed field of `n` bytes returned as a terminated text. */
inline void put_fixed_text(char* out, const uint8_t* p, uint32_t n)
{
    if (out == nullptr)
        return;
    memcpy(out, p, n);
    out[n] = '\0';
}

/* Splits `k` pairs of u64 at `p` into the two arrays given (either may be null). */
inline void get_pairs(const uint8_t* p, uint32_t k, uint64_t* arr1, uint64_t* arr2)
{
    for (uint32_t i = 0; i < k; i++) {
        if (arr1 != nullptr)
            arr1[i] = ld64(p + 16u * i);
        if (arr2 != nullptr)
            arr2[i] = ld64(p + 16u * i + 8);
    }
}

template <typename T> inline void set(T* out, T v)
{
    if (out != nullptr)
        *out = v;
}

} // namespace swb

#endif
