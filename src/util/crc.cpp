/*
 * Computes CRC-32 and CRC-32C by feeding bytes through a 32-bit register that the exported utl_
 * functions invert at the end. Those functions turn a null buffer into an empty one, then call an
 * update step that carries the bare register from one piece of data to the next. The dispatching
 * updates choose between processor instructions and lookup tables by g_hw, set once at start-up;
 * the folding path hands its short remainders back to the table loop or the CRC instruction. The
 * _ex forms split the buffer around four bytes and run the same update over the pieces. The lookup
 * tables and folding constants are computed at compile time.
 */
#include "util/crc.h"

#include <string.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Decides whether the intrinsics code is built at all; g_hw then decides at run time whether it is
// used.
#define RVI_CRC_X86 1
#else
#define RVI_CRC_X86 0
#endif

namespace {

// Reflected form: bit 31 is the x^0 coefficient, bit 0 is x^31, and x^32 is implied. Registers
// therefore shift right.
constexpr uint32_t kPolyCrc32 = 0xEDB88320u;
constexpr uint32_t kPolyCrc32c = 0x82F63B78u;

struct SliceTables {
    // t[k][i] is the register left by byte i followed by k zero bytes, starting from register 0.
    uint32_t t[8][256];
};

constexpr SliceTables make_tables(uint32_t poly)
{
    SliceTables s{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i;
        for (int k = 0; k < 8; ++k) {
            // Bit 0 is the highest power still in the register, so it decides the reduction. For i
            // = 128, seven plain shifts give 1 and the eighth gives poly, so t[0][128] equals
            // poly.
            r = (r & 1u) ? (r >> 1) ^ poly : r >> 1;
        }
        s.t[0][i] = r;
    }
    for (int k = 1; k < 8; ++k) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t prev = s.t[k - 1][i];
            // Pushes one more zero byte through the previous table's entry, which is what raises k
            // by one.
            s.t[k][i] = (prev >> 8) ^ s.t[0][prev & 0xFFu];
        }
    }
    return s;
}

constexpr SliceTables kCrc32Tables = make_tables(kPolyCrc32);
constexpr SliceTables kCrc32cTables = make_tables(kPolyCrc32c);

inline uint32_t load_le32(const uint8_t* p)
{
    uint32_t v;
    // memcpy allows p to have any alignment; the swap below keeps the first byte in the low bits
    // on big-endian machines too.
    memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

/* Slicing by eight: two little-endian words per step, then single bytes. */
inline uint32_t slice8(const uint32_t (*t)[256], uint32_t reg, const uint8_t* p, uint32_t len)
{
    while (len >= 8) {
        // The register overlaps the first four bytes only; the second word enters the lookups
        // unchanged.
        uint32_t x = reg ^ load_le32(p);
        uint32_t w2 = load_le32(p + 4);
        // Each byte uses the table numbered by how many bytes of the block follow it: the first
        // has seven after it and uses t[7], the last uses t[0]. The XOR of the eight lookups
        // equals eight single-byte steps.
        reg = t[7][x & 0xFF] ^ t[6][(x >> 8) & 0xFF] ^ t[5][(x >> 16) & 0xFF] ^ t[4][x >> 24] ^
              t[3][w2 & 0xFF] ^ t[2][(w2 >> 8) & 0xFF] ^ t[1][(w2 >> 16) & 0xFF] ^ t[0][w2 >> 24];
        p += 8;
        len -= 8;
    }
    while (len--) {
        reg = t[0][(reg ^ *p++) & 0xFF] ^ (reg >> 8);
    }
    return reg;
}

using UpdateFn = uint32_t (*)(uint32_t, const uint8_t*, uint32_t);

const uint8_t kZero4[4] = {0, 0, 0, 0};

/* Zero substitution: the loop of whole 8-byte blocks meets a block that
 * starts at off exactly when off is a multiple of 8 and off + 8 <= len. */
inline bool zero_applies(uint32_t len, uint32_t off)
{
    // The sum is made in 64 bits because off = 0xFFFFFFF8 plus 8 would wrap to 0 and pass. With
    // off = 8, len = 16 qualifies and len = 15 does not.
    return (off & 7u) == 0 && static_cast<uint64_t>(off) + 8 <= len;
}

// Runs the register over the bytes before off, four zeros, then the rest, so the caller's data
// stay unwritten. For len 24 and off 8 the pieces are 8, 4 and 12 bytes. This works because fn
// does not invert the register between pieces.
uint32_t with_zeroed(UpdateFn fn, uint32_t reg, const uint8_t* p, uint32_t len, uint32_t off)
{
    if (!zero_applies(len, off)) {
        return fn(reg, p, len);
    }
    reg = fn(reg, p, off);
    reg = fn(reg, kZero4, 4);
    return fn(reg, p + off + 4, len - off - 4);
}

// Joins the two sides of the gap, so the result is the CRC of a message four bytes shorter: len 24
// and off 8 give 8 + 12 = 20 bytes.
uint32_t with_removed(UpdateFn fn, uint32_t reg, const uint8_t* p, uint32_t len, uint32_t off)
{
    if (!zero_applies(len, off)) {
        return fn(reg, p, len);
    }
    reg = fn(reg, p, off);
    return fn(reg, p + off + 4, len - off - 4);
}

// Maps null data to length 0 with a valid pointer. A CRC started at 0xFFFFFFFF then comes out as
// 0, and zero_applies fails for every offset.
const uint8_t* bytes(const void* data, uint32_t* len)
{
    if (data == nullptr) {
        *len = 0;
        return kZero4;
    }
    return static_cast<const uint8_t*>(data);
}

/* Whole CRC of the data with the 4 bytes at off zeroed or removed. */
uint32_t crc_ex(UpdateFn fn, const void* data, uint32_t len, uint32_t off, bool remove)
{
    const uint8_t* p = bytes(data, &len);
    if (remove) {
        return ~with_removed(fn, 0xFFFFFFFFu, p, len, off);
    }
    return ~with_zeroed(fn, 0xFFFFFFFFu, p, len, off);
}

#if RVI_CRC_X86
/* Carry-less multiply folding.  A 16-byte chunk v read little-endian holds
 * message bits whose degrees, counted from the chunk's end, are 127 - i for
 * bit i.  Moving it forward by D bits multiplies it by x^D mod P; the low
 * and high 64-bit halves are multiplied by the constants
 *   K1 = reflect32(x^(D+63) mod P) << 32,  K2 = reflect32(x^(D-1) mod P) << 32
 * so that the 128-bit products land in the same bit order. */
constexpr uint32_t xpow_mod(uint32_t poly_reflected, unsigned n)
{
    // Bit-reversed copy of the polynomial, since the loop below multiplies by shifting left.
    uint64_t normal = 0;  // normal-order polynomial without its x^32 term
    for (int i = 0; i < 32; ++i) {
        if (poly_reflected & (1u << i)) {
            normal |= 1ull << (31 - i);
        }
    }
    uint64_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & 0x100000000ull) {
            // The mask drops the x^32 bit, which normal does not hold. For CRC-32, n = 31 gives
            // 0x80000000 and n = 32 gives 0x04C11DB7.
            r = (r ^ normal) & 0xFFFFFFFFull;
        }
    }
    return static_cast<uint32_t>(r);
}

constexpr uint64_t reflect_shift(uint32_t v)
{
    uint32_t r = 0;
    for (int i = 0; i < 32; ++i) {
        if (v & (1u << i)) {
            r |= 1u << (31 - i);
        }
    }
    return static_cast<uint64_t>(r) << 32;
}

// The 512-bit pair moves a lane past four 16-byte chunks, the 128-bit pair past one. The lo
// constants serve the low half of a chunk, which comes earlier in the message and so has 64 bits
// further to go.
struct FoldConsts {
    uint64_t k512_lo, k512_hi, k128_lo, k128_hi;
};

constexpr FoldConsts make_fold(uint32_t poly)
{
    return FoldConsts{reflect_shift(xpow_mod(poly, 512 + 63)), reflect_shift(xpow_mod(poly, 512 - 1)),
                      reflect_shift(xpow_mod(poly, 128 + 63)), reflect_shift(xpow_mod(poly, 128 - 1))};
}

constexpr FoldConsts kFold32 = make_fold(kPolyCrc32);
constexpr FoldConsts kFold32c = make_fold(kPolyCrc32c);

#define RVI_CRC_TARGET __attribute__((target("pclmul,sse4.2")))

RVI_CRC_TARGET inline __m128i fold(__m128i x, __m128i k)
{
    // 0x00 multiplies the two low halves and 0x11 the two high halves, so k must hold the lo
    // constant in its low half.
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

RVI_CRC_TARGET inline __m128i ld(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

/* Folds whole 16-byte chunks of at least 64 bytes; returns the register
 * state as 16 bytes in out (to be finished with register 0) and the bytes
 * consumed. */
RVI_CRC_TARGET uint32_t fold_run(const FoldConsts& k, uint32_t reg, const uint8_t* p, uint32_t len,
                                 uint8_t out[16])
{
    const uint8_t* start = p;
    // XORing the register into the first four bytes continues the earlier CRC, which is why the
    // caller finishes the 16-byte state from register 0.
    __m128i x0 = _mm_xor_si128(ld(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
    __m128i x1 = ld(p + 16);
    __m128i x2 = ld(p + 32);
    __m128i x3 = ld(p + 48);
    p += 64;
    // Needs len >= 64 on entry, or this subtraction wraps. For len 100 the function loads 64
    // bytes, folds two more chunks and returns 96, leaving 4 to the caller.
    len -= 64;
    const __m128i k512 = _mm_set_epi64x(static_cast<long long>(k.k512_hi), static_cast<long long>(k.k512_lo));
    while (len >= 64) {
        x0 = _mm_xor_si128(fold(x0, k512), ld(p));
        x1 = _mm_xor_si128(fold(x1, k512), ld(p + 16));
        x2 = _mm_xor_si128(fold(x2, k512), ld(p + 32));
        x3 = _mm_xor_si128(fold(x3, k512), ld(p + 48));
        p += 64;
        len -= 64;
    }
    const __m128i k128 = _mm_set_epi64x(static_cast<long long>(k.k128_hi), static_cast<long long>(k.k128_lo));
    // Merges the four lanes in message order; each fold moves the running value one chunk forward
    // onto the next lane.
    __m128i x = _mm_xor_si128(fold(x0, k128), x1);
    x = _mm_xor_si128(fold(x, k128), x2);
    x = _mm_xor_si128(fold(x, k128), x3);
    while (len >= 16) {
        x = _mm_xor_si128(fold(x, k128), ld(p));
        p += 16;
        len -= 16;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), x);
    return static_cast<uint32_t>(p - start);
}

// The SSE4.2 instruction is fixed to the CRC-32C polynomial, so CRC-32 cannot use it. The 64-bit
// form leaves the upper half of its result zero, so narrowing r loses nothing.
RVI_CRC_TARGET uint32_t crc32c_instr(uint32_t reg, const uint8_t* p, uint32_t len)
{
    uint64_t r = reg;
    while (len >= 8) {
        uint64_t v;
        memcpy(&v, p, 8);
        r = _mm_crc32_u64(r, v);
        p += 8;
        len -= 8;
    }
    uint32_t r32 = static_cast<uint32_t>(r);
    while (len--) {
        r32 = _mm_crc32_u8(r32, *p++);
    }
    return r32;
}

bool detect_hw()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.2");
}

// Until this initialiser has run the flag reads false, so a CRC taken by an earlier static
// initialiser uses the tables and gets the same value.
const bool g_hw = detect_hw();
#else
const bool g_hw = false;
#endif

inline uint32_t crc32_update(uint32_t reg, const uint8_t* p, uint32_t len)
{
#if RVI_CRC_X86
    if (g_hw) {
        return rvi::crc::crc32_update_hw(reg, p, len);
    }
#endif
    return slice8(kCrc32Tables.t, reg, p, len);
}

inline uint32_t crc32c_update(uint32_t reg, const uint8_t* p, uint32_t len)
{
#if RVI_CRC_X86
    if (g_hw) {
        return rvi::crc::crc32c_update_hw(reg, p, len);
    }
#endif
    return slice8(kCrc32cTables.t, reg, p, len);
}

// Has the UpdateFn signature, so crc_ex can reach the dispatching update through a pointer.
uint32_t crc32_update_fn(uint32_t reg, const uint8_t* p, uint32_t len)
{
    return crc32_update(reg, p, len);
}

uint32_t crc32c_update_fn(uint32_t reg, const uint8_t* p, uint32_t len)
{
    return crc32c_update(reg, p, len);
}

}  // namespace

namespace rvi::crc {

uint32_t crc32_update_soft(uint32_t reg, const uint8_t* p, uint32_t len)
{
    return slice8(kCrc32Tables.t, reg, p, len);
}

uint32_t crc32c_update_soft(uint32_t reg, const uint8_t* p, uint32_t len)
{
    return slice8(kCrc32cTables.t, reg, p, len);
}

bool hw_available()
{
    return g_hw;
}

#if RVI_CRC_X86
uint32_t crc32_update_hw(uint32_t reg, const uint8_t* p, uint32_t len)
{
    // fold_run needs at least 64 bytes.
    if (len < 64) {
        return slice8(kCrc32Tables.t, reg, p, len);
    }
    uint8_t state[16];
    uint32_t used = fold_run(kFold32, reg, p, len, state);
    reg = slice8(kCrc32Tables.t, 0, state, 16);
    return slice8(kCrc32Tables.t, reg, p + used, len - used);
}

uint32_t crc32c_update_hw(uint32_t reg, const uint8_t* p, uint32_t len)
{
    // The switch to folding may sit at any length from 64 up without changing the result.
    if (len < 256) {
        return crc32c_instr(reg, p, len);
    }
    uint8_t state[16];
    uint32_t used = fold_run(kFold32c, reg, p, len, state);
    reg = crc32c_instr(0, state, 16);
    return crc32c_instr(reg, p + used, len - used);
}
#else
// Without the x86 code these forward to the tables, so the names still link and give the same
// values.
uint32_t crc32_update_hw(uint32_t reg, const uint8_t* p, uint32_t len)
{
    return crc32_update_soft(reg, p, len);
}

uint32_t crc32c_update_hw(uint32_t reg, const uint8_t* p, uint32_t len)
{
    return crc32c_update_soft(reg, p, len);
}
#endif

}  // namespace rvi::crc

/* The exported tables are constant-initialised from the tables above, so
 * they live in read-only data and need no start-up step. */
#define RVI_T1(tb, k, i) tb.t[k][i],
// An array cannot be initialised from another array, so these macros spell out all 256 elements of
// a table; RVI_T1 supplies the commas.
#define RVI_T4(t, k, i) RVI_T1(t, k, i) RVI_T1(t, k, i + 1) RVI_T1(t, k, i + 2) RVI_T1(t, k, i + 3)
#define RVI_T16(t, k, i) RVI_T4(t, k, i) RVI_T4(t, k, i + 4) RVI_T4(t, k, i + 8) RVI_T4(t, k, i + 12)
#define RVI_T64(t, k, i) RVI_T16(t, k, i) RVI_T16(t, k, i + 16) RVI_T16(t, k, i + 32) RVI_T16(t, k, i + 48)
#define RVI_T256(t, k) {RVI_T64(t, k, 0) RVI_T64(t, k, 64) RVI_T64(t, k, 128) RVI_T64(t, k, 192)}
#define RVI_TABLES(t) \
    {RVI_T256(t, 0), RVI_T256(t, 1), RVI_T256(t, 2), RVI_T256(t, 3), \
     RVI_T256(t, 4), RVI_T256(t, 5), RVI_T256(t, 6), RVI_T256(t, 7)}

extern "C" {

const uint32_t crc32_arr[8][256] = RVI_TABLES(kCrc32Tables);
const uint32_t crc32c_arr[8][256] = RVI_TABLES(kCrc32cTables);

uint32_t utl_calc_crc32_soft(const void* data, uint32_t len)
{
    const uint8_t* p = bytes(data, &len);
    return ~slice8(kCrc32Tables.t, 0xFFFFFFFFu, p, len);
}

uint32_t utl_calc_crc32(const void* data, uint32_t len)
{
    const uint8_t* p = bytes(data, &len);
    return ~crc32_update(0xFFFFFFFFu, p, len);
}

uint32_t utl_calc_crc32_general(const void* data, uint32_t len)
{
    return utl_calc_crc32(data, len);
}

uint32_t utl_calc_crc32_soft_ex(const void* data, uint32_t len, uint32_t zero_off)
{
    return crc_ex(rvi::crc::crc32_update_soft, data, len, zero_off, false);
}

uint32_t utl_calc_crc32_ex(const void* data, uint32_t len, uint32_t zero_off)
{
    return crc_ex(crc32_update_fn, data, len, zero_off, false);
}

// An empty or null buffer returns ~reg, so passing ~c for an earlier CRC c gives c back.
uint32_t utl_calc_crc32_with_crc(const void* data, uint32_t len, uint32_t reg)
{
    const uint8_t* p = bytes(data, &len);
    return ~crc32_update(reg, p, len);
}

uint32_t utl_calc_crc32c_soft(const void* data, uint32_t len)
{
    const uint8_t* p = bytes(data, &len);
    return ~slice8(kCrc32cTables.t, 0xFFFFFFFFu, p, len);
}

uint32_t utl_calc_crc32c_fast(const void* data, uint32_t len)
{
    const uint8_t* p = bytes(data, &len);
    return ~crc32c_update(0xFFFFFFFFu, p, len);
}

uint32_t utl_calc_crc32c_soft_ex(const void* data, uint32_t len, uint32_t skip_off, int remove)
{
    return crc_ex(rvi::crc::crc32c_update_soft, data, len, skip_off, remove != 0);
}

uint32_t utl_calc_crc32c_fast_ex(const void* data, uint32_t len, uint32_t skip_off, int remove)
{
    return crc_ex(crc32c_update_fn, data, len, skip_off, remove != 0);
}

}  // extern "C"
