/* Little-endian, unaligned fields of the small component records' byte forms (the packed
 * DFS record, the MP encoding): a writer that moves along a buffer and a reader that
 * refuses to step past the end of what it was given. */
#ifndef RVI_COMPCONF_CFG_BYTES_H
#define RVI_COMPCONF_CFG_BYTES_H

#include <stdint.h>
#include <string.h>

namespace rvi::compconf {

struct ByteWriter {
    uint8_t* p;

    void u8(uint8_t v) { *p++ = v; }
    void u16(uint16_t v)
    {
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
        p += 2;
    }
    void u32(uint32_t v)
    {
        for (int i = 0; i < 4; i++)
            p[i] = static_cast<uint8_t>(v >> (8 * i));
        p += 4;
    }
    void bytes(const void* src, size_t n)
    {
        memcpy(p, src, n);
        p += n;
    }
};

/* Every read fails (and leaves ok false) once the input would be overrun. */
struct ByteReader {
    const uint8_t* p;
    const uint8_t* end;
    bool ok = true;

    bool take(size_t n)
    {
        if (!ok || static_cast<size_t>(end - p) < n)
            ok = false;
        return ok;
    }
    uint8_t u8() { return take(1) ? *p++ : 0; }
    uint16_t u16()
    {
        if (!take(2))
            return 0;
        uint16_t v = static_cast<uint16_t>(p[0] | (p[1] << 8));
        p += 2;
        return v;
    }
    uint32_t u32()
    {
        if (!take(4))
            return 0;
        uint32_t v = 0;
        for (int i = 0; i < 4; i++)
            v |= static_cast<uint32_t>(p[i]) << (8 * i);
        p += 4;
        return v;
    }
    /* A text with its terminator into dst (max characters plus the terminator). */
    bool cstr(char* dst, size_t max)
    {
        if (!ok)
            return false;
        // Never looks further than a text of max characters can reach.
        size_t rest = static_cast<size_t>(end - p);
        const void* nul = memchr(p, '\0', rest < max + 1 ? rest : max + 1);
        if (nul == nullptr) {
            ok = false;
            return false;
        }
        size_t n = static_cast<size_t>(static_cast<const uint8_t*>(nul) - p);
        if (n > max) {
            ok = false;
            return false;
        }
        memcpy(dst, p, n + 1);
        p += n + 1;
        return true;
    }
    /* n bytes of text (not terminated in the input) into dst, terminated there. */
    bool text(char* dst, size_t n, size_t max)
    {
        if (n > max || !take(n)) {
            ok = false;
            return false;
        }
        memcpy(dst, p, n);
        dst[n] = '\0';
        p += n;
        return true;
    }
};

} // namespace rvi::compconf

#endif
