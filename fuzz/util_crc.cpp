// Every CRC method must give the same value: the processor's paths against
// the portable slicing-by-8 loop, at any length and offset.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "util/crc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) {
        return 0;
    }
    uint32_t off;
    memcpy(&off, data, 4);
    data += 4;
    size -= 4;
    uint32_t n = static_cast<uint32_t>(size);
    off %= n + 8;
    if (utl_calc_crc32(data, n) != utl_calc_crc32_soft(data, n) ||
        utl_calc_crc32c_fast(data, n) != utl_calc_crc32c_soft(data, n) ||
        utl_calc_crc32_ex(data, n, off) != utl_calc_crc32_soft_ex(data, n, off) ||
        utl_calc_crc32c_fast_ex(data, n, off, 0) != utl_calc_crc32c_soft_ex(data, n, off, 0) ||
        utl_calc_crc32c_fast_ex(data, n, off, 1) != utl_calc_crc32c_soft_ex(data, n, off, 1)) {
        abort();
    }
    uint32_t cut = off <= n ? off : n;
    if (utl_calc_crc32_with_crc(data + cut, n - cut, ~utl_calc_crc32(data, cut)) != utl_calc_crc32(data, n)) {
        abort();
    }
    return 0;
}
