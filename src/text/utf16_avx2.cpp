// UTF-16 to UTF-8 by blocks of sixteen units.
//
// Each unit is laid out as four candidate bytes in a 32-bit lane, [b0 b1 b2 b3]:
//   b0  the unit's low seven bits (an ASCII unit's byte)
//   b1  80 | its low six bits (the last byte of a two- or three-byte form)
//   b2  E0 | its top four bits (the lead of a three-byte form)
//   b3  C0 | bits 6..11 (a two-byte lead), or 80 | bits 6..11 for a three-byte form
// and a table keyed by two bits a unit (ASCII; at most two bytes) picks b0, b3 b1 or b2 b3 b1
// for four units at a time with one byte shuffle.  A surrogate pair is taken as two two-byte
// units: the high one's b3 b1 hold the four-byte form's first two bytes, the low one's its last
// two, so pairs need no table of their own.
#include "text/utf16_avx2.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

#include <cstring>

namespace {

// Row `key`: the shuffle of four lanes' bytes, their length in its last byte (the shuffle
// writes at most twelve bytes; what it puts after them is overwritten or put back).
struct PackTable {
    alignas(16) uint8_t shuffle[256][16];
};

constexpr PackTable make_pack_table() {
    PackTable t{};
    for (int key = 0; key < 256; ++key) {
        int o = 0;
        for (int j = 0; j < 4; ++j) {
            const int bits = (key >> (2 * j)) & 3;
            const auto b = static_cast<uint8_t>(4 * j);
            if ((bits & 1) != 0) {
                t.shuffle[key][o++] = b;
            } else if ((bits & 2) != 0) {
                t.shuffle[key][o++] = static_cast<uint8_t>(b + 3);
                t.shuffle[key][o++] = static_cast<uint8_t>(b + 1);
            } else {
                t.shuffle[key][o++] = static_cast<uint8_t>(b + 2);
                t.shuffle[key][o++] = static_cast<uint8_t>(b + 3);
                t.shuffle[key][o++] = static_cast<uint8_t>(b + 1);
            }
        }
        const auto len = static_cast<uint8_t>(o);
        for (; o < 15; ++o) t.shuffle[key][o] = 0x80;
        t.shuffle[key][15] = len;
    }
    return t;
}

constexpr PackTable kPack = make_pack_table();

// The constants of the steps, read from memory as operands rather than built in registers.
struct alignas(32) Lanes {
    uint16_t u[16];
};

constexpr Lanes lanes(uint16_t v) {
    Lanes l{};
    for (auto& x : l.u) x = v;
    return l;
}

constexpr Lanes kTop = lanes(0xFF80), kF800 = lanes(0xF800), kFC00 = lanes(0xFC00), kD800 = lanes(0xD800),
                kDC00 = lanes(0xDC00), k3F7F = lanes(0x3F7F), k8000 = lanes(0x8000), k0FFC = lanes(0x0FFC),
                k0140 = lanes(0x0140), kC0E0 = lanes(0xC0E0), k4000 = lanes(0x4000), k03FF = lanes(0x03FF),
                k0040 = lanes(0x0040), k00FF = lanes(0x00FF), k0C00 = lanes(0x0C00);
constexpr Lanes kDupLow = {{0x0000, 0x0202, 0x0404, 0x0606, 0x0808, 0x0A0A, 0x0C0C, 0x0E0E,  //
                            0x0000, 0x0202, 0x0404, 0x0606, 0x0808, 0x0A0A, 0x0C0C, 0x0E0E}};

__attribute__((target("avx2"), always_inline)) inline __m256i kept(const Lanes& l) {
    __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i*>(l.u));
    asm("" : "+x"(v));  // opaque: the compiler may not rebuild it from its value
    return v;
}

}  // namespace

extern "C" __attribute__((target("avx2,popcnt"))) void utf16_to_utf8_avx2(const uint8_t* s, uint32_t n,
                                                                           uint8_t* d, uint32_t cap,
                                                                           uint32_t* pi, uint32_t* po,
                                                                           uint32_t* ppairs) {
    uint32_t i = *pi, o = *po, pairs = *ppairs;
    const __m256i z = _mm256_setzero_si256();
    // Each constant is loaded once and kept (in a register or on the stack): built again at
    // each use it would take three instructions.
    const __m256i cTop = kept(kTop), cF800 = kept(kF800), cFC00 = kept(kFC00), cD800 = kept(kD800);
    const __m256i cDC00 = kept(kDC00), c3F7F = kept(k3F7F), c8000 = kept(k8000), c0FFC = kept(k0FFC);
    const __m256i c0140 = kept(k0140), cC0E0 = kept(kC0E0), c4000 = kept(k4000), c03FF = kept(k03FF);
    const __m256i c0040 = kept(k0040), c00FF = kept(k00FF), c0C00 = kept(k0C00), cDupLow = kept(kDupLow);
    // The stores of a mixed block reach up to 13 bytes past its end; those bytes are kept in
    // `after` before the stores and put back when the loop stops after such a block.
    __m128i after = _mm_setzero_si128();
    bool dirty = false;
    if (n - i < 32 || cap - o < 64) return;
    const uint32_t i_last = n - 32, o_last = cap - 64;  // the last places a block starts at
    while (i <= i_last && o <= o_last) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        if (_mm256_testz_si256(v, cTop)) {
            // Sixteen ASCII units, then 32 a step while the run goes on.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o),
                             _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
            o += 16;
            i += 32;
            while (n - i >= 64 && cap - o >= 32) {
                const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
                const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 32));
                if (!_mm256_testz_si256(_mm256_or_si256(a, b), cTop)) break;
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + o),
                                    _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8));
                o += 32;
                i += 64;
            }
            dirty = false;
            continue;
        }
        const __m256i ascii = _mm256_cmpeq_epi16(_mm256_and_si256(v, cTop), z);
        const __m256i f8 = _mm256_and_si256(v, cF800);
        const __m256i sur = _mm256_cmpeq_epi16(f8, cD800);
        const __m256i two = _mm256_or_si256(_mm256_cmpeq_epi16(f8, z), sur);  // two bytes or a surrogate
        __m256i w = v;                                 // the units as the layout takes them
        __m256i third = _mm256_andnot_si256(two, c4000);  // 40 cleared from b3: a middle byte
        uint32_t units = 16, drop = 0;
        if (!_mm256_testz_si256(sur, sur)) {
            const __m256i fc = _mm256_and_si256(v, cFC00);
            const __m256i hs = _mm256_cmpeq_epi16(fc, cD800), ls = _mm256_cmpeq_epi16(fc, cDC00);
            const auto hm = static_cast<uint32_t>(_mm256_movemask_epi8(hs));
            const auto lm = static_cast<uint32_t>(_mm256_movemask_epi8(ls));
            // Every low unit right after a high one and every high one before a low one, but a
            // high last unit, whose pair the next block takes.
            if (lm != hm << 2) break;
            pairs += static_cast<uint32_t>(__builtin_popcount(lm)) / 2;
            if ((hm >> 30) != 0) {
                units = 15;
                drop = 2;
            }
            // The pair's code point c = ((high & 3FF) + 40) << 10 | (low & 3FF) in two units of
            // two bytes: the high one as C00 + ((high & 3FF) + 40) >> 2, whose b3 b1 are
            // F0|c>>18, 80|(c>>12)&3F; the low one as (high & 3) << 10 | (low & 3FF), whose
            // b3 b1, with b3 a middle byte, are 80|(c>>6)&3F, 80|c&3F.
            const __m256i m = _mm256_and_si256(v, c03FF);
            const __m256i wh = _mm256_or_si256(_mm256_srli_epi16(_mm256_add_epi16(m, c0040), 2), c0C00);
            const __m256i prev = _mm256_alignr_epi8(v, _mm256_permute2x128_si256(v, v, 0x08), 14);
            const __m256i wl = _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(prev, 10), c0C00), m);
            w = _mm256_blendv_epi8(_mm256_blendv_epi8(v, wh, hs), wl, ls);
            third = _mm256_or_si256(third, _mm256_and_si256(ls, c4000));
        }
        const __m256i t2 = _mm256_or_si256(_mm256_and_si256(_mm256_shuffle_epi8(w, cDupLow), c3F7F), c8000);
        __m256i s4 = _mm256_maddubs_epi16(_mm256_and_si256(_mm256_srli_epi16(w, 4), c0FFC), c0140);
        s4 = _mm256_xor_si256(_mm256_or_si256(s4, cC0E0), third);
        const auto key = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_blendv_epi8(two, ascii, c00FF)));
        const __m256i out0 = _mm256_unpacklo_epi16(t2, s4);  // units 0-3 and 8-11
        const __m256i out1 = _mm256_unpackhi_epi16(t2, s4);  // units 4-7 and 12-15
        const uint32_t k0 = key & 0xFF, k1 = (key >> 8) & 0xFF, k2 = (key >> 16) & 0xFF, k3 = key >> 24;
        const __m256i sh0 = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kPack.shuffle[k0]))),
            _mm_load_si128(reinterpret_cast<const __m128i*>(kPack.shuffle[k2])), 1);
        const __m256i sh1 = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kPack.shuffle[k1]))),
            _mm_load_si128(reinterpret_cast<const __m128i*>(kPack.shuffle[k3])), 1);
        const __m256i r0 = _mm256_shuffle_epi8(out0, sh0), r1 = _mm256_shuffle_epi8(out1, sh1);
        const uint32_t o1 = o + kPack.shuffle[k0][15], o2 = o1 + kPack.shuffle[k1][15];
        const uint32_t o3 = o2 + kPack.shuffle[k2][15], end = o3 + kPack.shuffle[k3][15] - drop;
        after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + end));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o), _mm256_castsi256_si128(r0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o1), _mm256_castsi256_si128(r1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o2), _mm256_extracti128_si256(r0, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o3), _mm256_extracti128_si256(r1, 1));
        o = end;
        i += 2 * units;
        dirty = true;
    }
    if (dirty) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o), after);
    *pi = i;
    *po = o;
    *ppairs = pairs;
}

#endif
