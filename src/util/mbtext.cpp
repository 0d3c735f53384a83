/*
 * Measures, terminates, copies and compares texts in either encoding, with the wide flag choosing
 * the path in each routine. The wide branches read units through unit_at; the copy and the two
 * terminated comparisons first measure with zv_mb_len and use that byte count as their bound. No
 * routine knows the size of a buffer, so a destination must be large enough before the call.
 */
#include "util/mbtext.h"

#include "util/ascii.h"

#include <string.h>
#include <strings.h>

namespace {

inline uint16_t unit_at(const char* s, uint32_t byte_off)
{
    uint16_t u;
    // memcpy works at any address; reading through a uint16_t pointer would need an aligned one.
    memcpy(&u, s + byte_off, 2);
    return u;
}

inline uint16_t fold(uint16_t u)
{
    return (u >= 'A' && u <= 'Z') ? static_cast<uint16_t>(u + 32) : u;
}

inline int by_length(uint32_t la, uint32_t lb)
{
    return la < lb ? -1 : (la > lb ? 1 : 0);
}

inline int sign(int v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

}  // namespace

extern "C" {

uint32_t zv_mb_len(const char* s, int wide)
{
    if (s == nullptr) {
        return 0;
    }
    if (!wide) {
        return static_cast<uint32_t>(strlen(s));
    }
    uint32_t n = 0;
    while (unit_at(s, n) != 0) {
        n += 2;
    }
    return n;
}

void zv_mb_set_end(char* buf, uint32_t pos, int wide)
{
    if (buf == nullptr) {
        return;
    }
    buf[pos] = 0;
    if (wide) {
        buf[pos + 1] = 0;
    }
}

void zv_mb_strcpy(char* dst, const char* src, int wide)
{
    if (dst == nullptr || src == nullptr) {
        return;
    }
    if (!wide) {
        strcpy(dst, src);
        return;
    }
    // The extra 2 bytes carry the zero unit along.
    memmove(dst, src, zv_mb_len(src, 1) + 2u);
}

int zv_mb_strcmp(const char* a, const char* b, int wide)
{
    if (a == nullptr || b == nullptr) {
        // A null text sorts before any other text, and two nulls are equal.
        return a == b ? 0 : (a == nullptr ? -1 : 1);
    }
    if (!wide) {
        return sign(strcmp(a, b));
    }
    uint32_t la = zv_mb_len(a, 1);
    uint32_t lb = zv_mb_len(b, 1);
    // Limiting memcmp to the shorter length keeps it inside both texts; by_length then settles an
    // equal common part.
    int r = memcmp(a, b, la < lb ? la : lb);
    return r != 0 ? sign(r) : by_length(la, lb);
}

int zv_mb_stricmp(const char* a, const char* b, int wide)
{
    if (a == nullptr || b == nullptr) {
        return a == b ? 0 : (a == nullptr ? -1 : 1);
    }
    if (!wide) {
        return sign(utl_ascii_casecmp(a, b));
    }
    uint32_t la = zv_mb_len(a, 1);
    uint32_t lb = zv_mb_len(b, 1);
    uint32_t n = la < lb ? la : lb;
    for (uint32_t i = 0; i < n; i += 2) {
        uint16_t x = fold(unit_at(a, i));
        uint16_t y = fold(unit_at(b, i));
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return by_length(la, lb);
}

int zv_mb_strnicmp(const char* a, const char* b, uint32_t nbytes, int wide)
{
    if (nbytes == 0) {
        return 0;
    }
    if (a == nullptr || b == nullptr) {
        return a == b ? 0 : (a == nullptr ? -1 : 1);
    }
    if (!wide) {
        return sign(utl_ascii_ncasecmp(a, b, nbytes));
    }
    // An odd last byte is left out: with nbytes 5 the units at 0 and 2 are compared.
    for (uint32_t i = 0; i + 2 <= nbytes; i += 2) {
        uint16_t x = fold(unit_at(a, i));
        uint16_t y = fold(unit_at(b, i));
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return 0;
}

}  // extern "C"
