/*
 * Turns keys and byte strings into 32-bit or 64-bit numbers, with no state beyond constant tables.
 * The 64-bit result can go on to the base-32 writer, which cuts it into 5-bit digits. The hash
 * arithmetic is unsigned, so overflow wraps in a defined way.
 */
#include "util/hashfold.h"

#include <string.h>

#include "util/crc.h"

extern "C" {

const char base32_charset[33] = "abcdefghijklmnopqrstuvwxyz234567";

uint32_t utl_hash_get_bkdr_fold(const char* data, uint32_t len)
{
    uint32_t n = len < 10000u ? len : 10000u;
    if (n == 0 || data == nullptr) {
        return 0;
    }
    // Widening through int8_t fixes the sign whatever plain char is: byte 0xFF counts as
    // 0xFFFFFFFF, that is, minus one.
    uint32_t h = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(data[0])));
    for (uint32_t i = 1; i < n; ++i) {
        uint32_t b = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(data[i])));
        h = h * 65599u + b + (i % 131u);
    }
    return h;
}

void utl_get_int64_fold(void) {}

uint32_t utl_calc_hash_fold(uint32_t a, uint64_t b, uint32_t c, uint64_t d)
{
    // The index 1 + b % 255 runs from 1 to 255, so entry 0 of a row is never picked.
    return crc32_arr[a % 8][1 + b % 255] + crc32c_arr[c % 8][1 + d % 255];
}

uint64_t utl_murmurhash64a(const void* data, int32_t len, uint32_t seed)
{
    const uint64_t m = 0xC6A4A7935BD1E995ull;
    const int r = 47;
    if (len < 0 || data == nullptr) {
        len = 0;
    }
    uint64_t h = static_cast<uint64_t>(seed) ^ (static_cast<uint64_t>(len) * m);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t blocks = static_cast<uint32_t>(len) / 8;
    for (uint32_t i = 0; i < blocks; ++i, p += 8) {
        uint64_t k = 0;
        // Bytes are joined from the highest down, which gives a little-endian word on any host and
        // needs no alignment.
        for (int j = 7; j >= 0; --j) {
            k = (k << 8) | p[j];
        }
        k *= m;
        k ^= k >> r;
        k *= m;
        h ^= k;
        h *= m;
    }
    uint32_t rest = static_cast<uint32_t>(len) & 7u;
    if (rest != 0) {
        for (uint32_t j = rest; j-- > 0;) {
            h ^= static_cast<uint64_t>(p[j]) << (8 * j);
        }
        h *= m;
    }
    h ^= h >> r;
    h *= m;
    h ^= h >> r;
    return h;
}

char* utl_murmurhash_to_base32(uint64_t h, char* out)
{
    if (out == nullptr) {
        return nullptr;
    }
    for (int k = 0; k < 12; ++k) {
        out[k] = base32_charset[(h >> (5 * k)) & 0x1F];
    }
    out[12] = base32_charset[(h >> 12) & 0x0F];
    out[13] = '\0';
    return out;
}

}  // extern "C"
