/* The text values of the LOB write peak test (tests/link/lob_peak_app.c writes them,
 * tests/stmt/slow_lob_peak_process_test.cpp checks what the peer's file holds afterwards): a run
 * of characters made from their index alone, as UTF-8 or as UTF-16 in the machine's byte order,
 * and a 64-bit FNV-1a sum of bytes.  Plain C99, usable from C++.
 *
 * Kinds: "ascii" (letters), "mixed" (characters of one to four bytes in turn, so that no piece
 * is all of one width) and their UTF-16 forms "wide-ascii" and "wide-mixed" (four-byte characters
 * become surrogate pairs).  Whatever the form, the server holds the UTF-8 text of the same
 * characters. */
#ifndef RVI_TESTS_LINK_LOB_PEAK_VALUE_H
#define RVI_TESTS_LINK_LOB_PEAK_VALUE_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

/* Character i of a mixed (else ASCII) text. */
static inline uint32_t lob_peak_char(uint64_t i, int mixed) {
    const uint32_t k = (uint32_t)(i % 9973u);
    if (!mixed)
        return 'a' + (uint32_t)((i * 7u + i / 26u) % 26u);
    switch (i % 4u) {
    case 0:
        return 'A' + k % 26u;
    case 1:
        return 0xC0u + k % 0x100u;         /* two bytes */
    case 2:
        return 0x4E00u + k;                /* three bytes */
    default:
        return 0x1F300u + k % 0x300u;      /* four bytes, a surrogate pair in UTF-16 */
    }
}

/* Writes character c into p (room for 4 bytes) as UTF-8, or as UTF-16 when wide; its length. */
static inline size_t lob_peak_encode(uint32_t c, int wide, unsigned char* p) {
    if (wide) {
        uint16_t u[2];
        size_t n = 1;
        if (c >= 0x10000u) {
            u[0] = (uint16_t)(0xD800u + ((c - 0x10000u) >> 10));
            u[1] = (uint16_t)(0xDC00u + ((c - 0x10000u) & 0x3FFu));
            n = 2;
        } else {
            u[0] = (uint16_t)c;
        }
        memcpy(p, u, 2 * n);
        return 2 * n;
    }
    if (c < 0x80u) {
        p[0] = (unsigned char)c;
        return 1;
    }
    if (c < 0x800u) {
        p[0] = (unsigned char)(0xC0u | c >> 6);
        p[1] = (unsigned char)(0x80u | (c & 0x3Fu));
        return 2;
    }
    if (c < 0x10000u) {
        p[0] = (unsigned char)(0xE0u | c >> 12);
        p[1] = (unsigned char)(0x80u | (c >> 6 & 0x3Fu));
        p[2] = (unsigned char)(0x80u | (c & 0x3Fu));
        return 3;
    }
    p[0] = (unsigned char)(0xF0u | c >> 18);
    p[1] = (unsigned char)(0x80u | (c >> 12 & 0x3Fu));
    p[2] = (unsigned char)(0x80u | (c >> 6 & 0x3Fu));
    p[3] = (unsigned char)(0x80u | (c & 0x3Fu));
    return 4;
}

/* The characters that make a text of at most cap bytes in the form asked for (whole characters
 * only), written into out when it is not null; the bytes written go to *len. */
static inline uint64_t lob_peak_fill(int mixed, int wide, size_t cap, unsigned char* out, size_t* len) {
    unsigned char b[4];
    size_t at = 0;
    uint64_t i = 0;
    for (;; ++i) {
        const size_t n = lob_peak_encode(lob_peak_char(i, mixed), wide, b);
        if (at + n > cap)
            break;
        if (out != NULL)
            memcpy(out + at, b, n);
        at += n;
    }
    *len = at;
    return i;
}

/* 64-bit FNV-1a of n bytes, continuing from h (start with 14695981039346656037). */
static inline uint64_t lob_peak_fnv(uint64_t h, const unsigned char* p, size_t n) {
    size_t k;
    for (k = 0; k < n; ++k) {
        h ^= p[k];
        h *= 1099511628211ull;
    }
    return h;
}

/* The UTF-8 text of the first `chars` characters as the server holds it: its bytes go to *len,
 * its FNV-1a sum is the result. */
static inline uint64_t lob_peak_utf8_sum(int mixed, uint64_t chars, size_t* len) {
    unsigned char b[4];
    uint64_t h = 14695981039346656037ull, i;
    size_t at = 0;
    for (i = 0; i < chars; ++i) {
        const size_t n = lob_peak_encode(lob_peak_char(i, mixed), 0, b);
        h = lob_peak_fnv(h, b, n);
        at += n;
    }
    *len = at;
    return h;
}

#endif
