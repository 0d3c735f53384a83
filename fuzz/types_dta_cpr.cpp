// The value-compression readers on arbitrary stored bytes: the first byte
// chooses the reader (6-bit text, word form, zlib binary, join bitmap), the
// next two the output capacity; the rest is the packed value, in an exactly
// sized block, and the output block is exactly the capacity, so a read or
// write outside either shows under ASan.  A reader must report no more
// bytes than its capacity; the join bitmap reader a 2,048-byte bitmap or a
// refusal.  Every fourth input is a text packed first and read back whole.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cpr/cpr.h"
#include "errlog/errstk.h"
#include "types/dta_cpr.h"

namespace {

bool started()
{
    static const bool ok = [] {
        static exec_env env{};
        static zverr_stk stk{};
        zverr_stk_init(&env, &stk);
        cpr_dll_init(CPR_LOAD_ZLIB);
        return dta_cpr_words_create(&env, 257) == 0;
    }();
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!started() || size < 3)
        return 0;
    const uint8_t pick = data[0];
    const uint32_t cap = (uint32_t{data[1]} << 8 | data[2]) & 0x7FFF;
    const std::vector<uint8_t> in(data + 3, data + size);
    const uint32_t n = static_cast<uint32_t>(in.size() > UINT16_MAX ? UINT16_MAX : in.size());
    std::vector<uint8_t> out(cap == 0 ? 1 : cap);
    switch (pick % 4) {
    case 0:
    case 1: {
        uint16_t len = 0;
        dta_decompress_cap(in.data(), static_cast<uint16_t>(n), out.data(), cap, &len, pick % 4 == 0 ? 1 : 2);
        if (len > cap)
            abort();
        if (pick % 16 == 0) {
            // Packed and read back whole.
            std::vector<uint8_t> packed(DTA_CPR_TEXT_BOUND(n) + 1);
            uint16_t p = 0;
            uint8_t mode = 0;
            dta_compress(in.data(), static_cast<uint16_t>(n), packed.data(), &p, &mode);
            std::vector<uint8_t> back(n == 0 ? 1 : n);
            uint16_t b = 0;
            if (p < UINT16_MAX &&
                (dta_decompress_cap(packed.data(), p, back.data(), n, &b, mode) != 0 || b != n ||
                 (n > 0 &&
                  memcmp(back.data(), in.data(), n) != 0)))
                abort();
        }
        break;
    }
    case 2: {
        uint32_t len = 0;
        if (dta_decompress_binary(in.data(), n, out.data(), cap, &len, 1) == 0 && len > cap)
            abort();
        break;
    }
    default: {
        std::vector<uint8_t> map(DTA_JOIN_BITMAP_LEN);
        uint32_t len = 0;
        const uint8_t* got = dta_decompress_join_bitmap(in.data(), n, map.data(), &len);
        if (got != nullptr && len != DTA_JOIN_BITMAP_LEN)
            abort();
        break;
    }
    }
    return 0;
}
