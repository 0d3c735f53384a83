// UTF-16 <-> local code pages.
//
// The table code pages read the same generated direct indexes as the UTF-8
// converters: local -> UTF-16 takes each character's packed UTF-8 from the
// local -> UTF-8 step of charset.cpp and turns it into a code point; UTF-16
// -> local reads the code point -> local pages of the code page directly.
// The UTF-16 pair tables (choose_map2) hold the same characters for readers
// that want them by code point; the converters do not search them.
#include "text/utf16.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/charset.h"
#include "text/charset_step.h"
#include "text/charset_tables.h"
#include "text/cvt_len.h"
#include "text/utf16_avx2.h"

namespace {

using rvi::text::tab::cp_index;
using Cur = rvi::text::cvt::Cursor;
using rvi::text::cvt::in;
using rvi::text::cvt::packed_len;
constexpr auto make_cur = rvi::text::cvt::make_cursor;
constexpr auto done = rvi::text::cvt::finish;

constexpr int32_t kOk = CHARSET_CVT_OK;
constexpr int32_t kFull = CHARSET_CVT_DEST_FULL;
constexpr int32_t kCut = CHARSET_CVT_CUT_CHAR;
constexpr int32_t kUnsupported = CHARSET_CVT_UNSUPPORTED;

constexpr uint32_t kReplacement = 0xFFFD;
constexpr uint32_t kGbQuestion = 0xA3BF;  // full-width question mark

inline bool is_high(uint32_t u) { return in(u, 0xD800, 0xDBFF); }
inline bool is_low(uint32_t u) { return in(u, 0xDC00, 0xDFFF); }

inline uint32_t get_unit(const uint8_t* p) {
    uint16_t u;
    std::memcpy(&u, p, 2);
    return u;
}

inline void put_unit(uint8_t* p, uint32_t u) {
    const uint16_t v = static_cast<uint16_t>(u);
    std::memcpy(p, &v, 2);
}

// Writes the code point as one unit or a surrogate pair, taking w source
// bytes; 101 when it does not fit.
inline int32_t emit_cp(Cur& c, uint32_t cp, uint32_t w) {
    if (cp < 0x10000) {
        if (c.cap - c.o < 2) return kFull;
        put_unit(c.d + c.o, cp);
        c.o += 2;
    } else {
        if (c.cap - c.o < 4) return kFull;
        const uint32_t v = cp - 0x10000;
        put_unit(c.d + c.o, 0xD800 + (v >> 10));
        put_unit(c.d + c.o + 2, 0xDC00 + (v & 0x3FF));
        c.o += 4;
    }
    c.i += w;
    ++c.chars;
    return kOk;
}


// Writes the packed local code (most significant byte first, leading zero
// bytes omitted), taking w source bytes; 101 when it does not fit.
inline int32_t emit_packed(Cur& c, uint32_t v, uint32_t w) {
    const uint32_t len = packed_len(v);
    if (c.cap - c.o < len) return kFull;
    for (uint32_t k = len; k-- > 0;) c.d[c.o++] = static_cast<uint8_t>(v >> (8 * k));
    c.i += w;
    ++c.chars;
    return kOk;
}

// One unit as one byte; 101 when it does not fit.
inline int32_t emit_byte(Cur& c, uint32_t b, uint32_t w) {
    if (c.o >= c.cap) return kFull;
    c.d[c.o++] = static_cast<uint8_t>(b);
    c.i += w;
    ++c.chars;
    return kOk;
}

// The unit (or combined pair) at the cursor for the surrogate-aware
// targets: its width in *w and code point in *cp.  -6819 for an odd last
// byte, a high surrogate without its low one and a lone low surrogate.
inline int32_t take_cp(const Cur& c, uint32_t* w, uint32_t* cp) {
    if (c.n - c.i < 2) return kCut;
    const uint32_t u = get_unit(c.s + c.i);
    if (is_high(u)) {
        if (c.n - c.i < 4) return kCut;
        const uint32_t l = get_unit(c.s + c.i + 2);
        if (!is_low(l)) return kCut;
        *cp = ((u - 0xD800) << 10) + (l - 0xDC00) + 0x10000;
        *w = 4;
        return kOk;
    }
    if (is_low(u)) return kCut;
    *cp = u;
    *w = 2;
    return kOk;
}

const cp_index* utf16_index(int32_t cp) {
    using namespace rvi::text::tab;
    switch (cp) {
    case PG_GBK: return &cp_gbk;
    case PG_ISO_8859_9: return &cp_iso8859_9;
    case PG_EUC_KR: return &cp_euc_kr;
    case PG_GB18030: return &cp_gb18030;
    default: return nullptr;
    }
}

inline uint32_t ul_lookup(const cp_index& x, uint32_t cp) {
    return x.pages[(static_cast<uint32_t>(x.page_dir[cp >> 8]) << 8) | (cp & 0xFF)];
}

// Single-byte code pages by arithmetic: map(byte) gives the unit, map(unit)
// gives the byte, or -1 for a byte or unit the code page lacks (-6819).
template <typename Map>
int32_t bytes_to_units(const char* src, uint32_t src_len, char* dst, uint32_t dst_cap,
                       uint32_t* n_chars, uint32_t* consumed, uint32_t* written, Map map) {
    Cur c = make_cur(src, src_len, dst, dst_cap);
    int32_t rc = kOk;
    while (c.i < c.n) {
        const int32_t u = map(c.s[c.i]);
        if (u < 0) {
            rc = kCut;
            break;
        }
        if ((rc = emit_cp(c, static_cast<uint32_t>(u), 1)) != kOk) break;
    }
    return done(c, rc, n_chars, consumed, written);
}

template <typename Map>
int32_t units_to_bytes(const char* src, uint32_t src_len, char* dst, uint32_t dst_cap,
                       uint32_t* n_chars, uint32_t* consumed, uint32_t* written, Map map) {
    Cur c = make_cur(src, src_len, dst, dst_cap);
    int32_t rc = kOk;
    while (c.i < c.n) {
        const int32_t b = c.n - c.i < 2 ? -1 : map(get_unit(c.s + c.i));
        if (b < 0) {
            rc = kCut;
            break;
        }
        if ((rc = emit_byte(c, static_cast<uint32_t>(b), 2)) != kOk) break;
    }
    return done(c, rc, n_chars, consumed, written);
}

int32_t latin1_unit(uint32_t b) { return static_cast<int32_t>(b); }
int32_t latin1_byte(uint32_t u) { return u < 0x100 ? static_cast<int32_t>(u) : -1; }
// TIS-620: A1..DA and DF..FB are U+0E01..U+0E3A and U+0E3F..U+0E5B.
int32_t tis620_unit(uint32_t b) {
    if (b < 0x80) return static_cast<int32_t>(b);
    return in(b, 0xA1, 0xDA) || in(b, 0xDF, 0xFB) ? static_cast<int32_t>(b + 0x0D60) : -1;
}
int32_t tis620_byte(uint32_t u) {
    if (u < 0x80) return static_cast<int32_t>(u);
    return in(u, 0x0E01, 0x0E3A) || in(u, 0x0E3F, 0x0E5B) ? static_cast<int32_t>(u - 0x0D60) : -1;
}

}  // namespace

extern "C" {

int32_t utf8_to_utf16_low(const uint8_t* s, uint32_t rem, uint32_t* width, uint32_t* cp) {
    if (rem == 0 || s == nullptr || width == nullptr || cp == nullptr) return kCut;
    const uint32_t b = s[0];
    if (b < 0x80) {
        *width = 1;
        *cp = b;
        return kOk;
    }
    uint32_t need, val, min2 = 0x80;
    if (in(b, 0xC2, 0xDF)) {
        need = 2;
        val = b & 0x1F;
    } else if (in(b, 0xE0, 0xEF)) {
        need = 3;
        val = b & 0x0F;
        if (b == 0xE0) min2 = 0xA0;
    } else if (in(b, 0xF0, 0xF7)) {
        need = 4;
        val = b & 0x07;
        if (b == 0xF0) min2 = 0x90;
    } else if (in(b, 0xF8, 0xFB)) {
        need = 5;
        val = b & 0x03;
        if (b == 0xF8) min2 = 0x88;
    } else if (in(b, 0xFC, 0xFD)) {
        need = 6;
        val = b & 0x01;
        if (b == 0xFC) min2 = 0x84;
    } else {
        return kCut;  // 80..C1, FE, FF
    }
    if (rem < need) return kCut;
    const uint32_t b2 = s[1];
    if (!in(b2, min2, 0xBF)) return kCut;
    if (b == 0xED && b2 >= 0xA0) return kCut;  // an encoded surrogate
    val = (val << 6) | (b2 & 0x3F);
    for (uint32_t k = 2; k < need; ++k) {
        const uint32_t t = s[k];
        if (!in(t, 0x80, 0xBF)) return kCut;
        val = (val << 6) | (t & 0x3F);
    }
    *width = need;
    *cp = val > 0x10FFFF ? kReplacement : val;
    return kOk;
}

uint32_t utf16_to_utf8_low(uint32_t cp, uint8_t* out) {
    if (cp < 0x80) {
        out[0] = static_cast<uint8_t>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<uint8_t>(0xC0 | (cp >> 6));
        out[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<uint8_t>(0xE0 | (cp >> 12));
        out[1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<uint8_t>(0xF0 | ((cp >> 18) & 0x07));
    out[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    return 4;
}

int32_t utf8_to_utf16(const char* src, uint32_t src_len, char* dst, uint32_t dst_cap,
                      uint32_t* n_chars, uint32_t* consumed, uint32_t* written) {
    Cur c = make_cur(src, src_len, dst, dst_cap);
    int32_t rc = kOk;
    while (c.i < c.n) {
        uint32_t w = 1, cp = c.s[c.i];
        if (cp >= 0x80 && (rc = utf8_to_utf16_low(c.s + c.i, c.n - c.i, &w, &cp)) != kOk) break;
        if ((rc = emit_cp(c, cp, w)) != kOk) break;
    }
    return done(c, rc, n_chars, consumed, written);
}

int32_t utf16_to_utf8(const char* src, uint32_t src_len, char* dst, uint32_t dst_cap,
                      uint32_t* n_chars, uint32_t* consumed, uint32_t* written) {
    Cur c = make_cur(src, src_len, dst, dst_cap);
    const uint8_t* const s = c.s;
    uint8_t* const d = c.d;
    const uint32_t n = c.n, cap = c.cap;
    uint32_t i = 0, o = 0, pairs = 0;  // the characters taken: i / 2 - pairs
    int32_t rc = kOk;
#if defined(__x86_64__)
    if (zv_text_avx2() != 0) utf16_to_utf8_avx2(s, n, d, cap, &i, &o, &pairs);
#endif
#if defined(__SSE2__)
    // While both sides have room: ASCII by eight units, all eight packed and stored and the
    // run's length kept (sixteen at a time while the run goes on), then the characters after
    // the run until the next ASCII unit, with no test of room (four bytes are always there).
    // The bytes stored past a run are rewritten by the characters after it, so that nothing
    // past *written changes: the room asked for holds the next eight units whatever their
    // widths, and a block with a surrogate that would be refused is left to the loop below.
    const __m128i z = _mm_setzero_si128();
    const __m128i top = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i d800 = _mm_set1_epi16(static_cast<short>(0xD800));
    uint32_t streak = 0;  // blocks of ASCII in a row
    while (n - i >= 16 && cap - o >= 32) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const auto am = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, top), z)));
        if (am == 0xFFFF) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d + o), _mm_packus_epi16(v, v));
            o += 8;
            i += 16;
            // A second block of ASCII in a row: a long run, taken by 32 units.
            if (++streak < 2) continue;
            while (n - i >= 64 && cap - o >= 32) {
                const auto* q = reinterpret_cast<const __m128i*>(s + i);
                const __m128i a = _mm_loadu_si128(q), b = _mm_loadu_si128(q + 1);
                const __m128i e = _mm_loadu_si128(q + 2), f = _mm_loadu_si128(q + 3);
                const __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(e, f));
                if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(any, top), z)) != 0xFFFF) break;
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o), _mm_packus_epi16(a, b));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o + 16), _mm_packus_epi16(e, f));
                o += 32;
                i += 64;
            }
            continue;
        }
        streak = 0;
        const auto sm = static_cast<uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800))), d800)));
        if (sm != 0) {
            // Each low surrogate right after a high one, each high one before a low one.
            const auto hm = static_cast<uint32_t>(
                _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFC00))), d800)));
            bool paired = (sm & ~hm) == ((hm << 2) & 0xFFFF);
            if (paired && (hm & 0x8000) != 0)
                paired = n - i >= 18 && is_low(get_unit(s + i + 16));
            if (!paired) break;
        }
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + o), _mm_packus_epi16(v, v));
        const auto run = static_cast<uint32_t>(__builtin_ctz(~am)) / 2;  // below 8 here
        o += run;
        i += 2 * run;
        do {
            // Each character's bytes in one or two stores, the first byte in the lowest.
            const uint32_t u = get_unit(s + i);
            if (u < 0x80) {
                break;
            } else if (u < 0x800) {
                const auto h = static_cast<uint16_t>((0xC0 | (u >> 6)) | (0x80 | (u & 0x3F)) << 8);
                std::memcpy(d + o, &h, 2);
                o += 2;
                i += 2;
            } else if ((u & 0xF800) != 0xD800) {
                const auto h = static_cast<uint16_t>((0xE0 | (u >> 12)) | (0x80 | ((u >> 6) & 0x3F)) << 8);
                std::memcpy(d + o, &h, 2);
                d[o + 2] = static_cast<uint8_t>(0x80 | (u & 0x3F));
                o += 3;
                i += 2;
            } else {
                const uint32_t l = get_unit(s + i + 2);
                if (u >= 0xDC00 || !is_low(l)) break;  // refused by the loop below
                const uint32_t cp = ((u - 0xD800) << 10) + (l - 0xDC00) + 0x10000;
                const uint32_t w = (0xF0 | (cp >> 18)) | (0x80 | ((cp >> 12) & 0x3F)) << 8 | (0x80 | ((cp >> 6) & 0x3F)) << 16 |
                    (0x80 | (cp & 0x3F)) << 24;
                std::memcpy(d + o, &w, 4);
                o += 4;
                i += 4;
                ++pairs;
            }
        } while (n - i >= 4 && cap - o >= 4);
    }
#endif
    // The rest a character at a time, each tested for room.
    for (;;) {
        if (n - i < 2) {
            if (i != n) rc = kCut;  // an odd last byte
            break;
        }
        const uint32_t u = get_unit(s + i);
        if (u < 0x80) {
            if (o == cap) {
                rc = kFull;
                break;
            }
            d[o++] = static_cast<uint8_t>(u);
            i += 2;
        } else if (u < 0x800) {
            if (cap - o < 2) {
                rc = kFull;
                break;
            }
            d[o] = static_cast<uint8_t>(0xC0 | (u >> 6));
            d[o + 1] = static_cast<uint8_t>(0x80 | (u & 0x3F));
            o += 2;
            i += 2;
        } else if ((u & 0xF800) != 0xD800) {
            if (cap - o < 3) {
                rc = kFull;
                break;
            }
            d[o] = static_cast<uint8_t>(0xE0 | (u >> 12));
            d[o + 1] = static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F));
            d[o + 2] = static_cast<uint8_t>(0x80 | (u & 0x3F));
            o += 3;
            i += 2;
        } else {
            // A surrogate: a high one and the low one after it, or the text is refused here.
            if (u >= 0xDC00 || n - i < 4) {
                rc = kCut;
                break;
            }
            const uint32_t l = get_unit(s + i + 2);
            if (!is_low(l)) {
                rc = kCut;
                break;
            }
            if (cap - o < 4) {
                rc = kFull;
                break;
            }
            const uint32_t cp = ((u - 0xD800) << 10) + (l - 0xDC00) + 0x10000;
            d[o] = static_cast<uint8_t>(0xF0 | (cp >> 18));
            d[o + 1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
            d[o + 2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
            d[o + 3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
            o += 4;
            i += 4;
            ++pairs;
        }
    }
    c.i = i;
    c.o = o;
    c.chars = i / 2 - pairs;
    return done(c, rc, n_chars, consumed, written);
}

int32_t utf16_utf8_len(const char* src, uint32_t src_len, uint64_t* bytes) {
    if (src == nullptr || src_len % 2 != 0) return kCut;
    const auto* s = reinterpret_cast<const uint8_t*>(src);
    const uint32_t n = src_len;
    uint32_t i = 0;
    uint64_t total = 0;
    bool high = false;  // the unit before i is a high surrogate
#if defined(__SSE2__)
    // Each unit gives 3 bytes less one below 0x800, one more below 0x80 and one for each unit
    // of a pair (its 4 bytes as 2 + 2): the masks of those tests, -1 a unit, summed in 16-bit
    // lanes and widened before they could overflow.  Sixteen units a step.
    const __m128i z = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i top = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i f800 = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i fc00 = _mm_set1_epi16(static_cast<short>(0xFC00));
    const __m128i d800 = _mm_set1_epi16(static_cast<short>(0xD800));
    __m128i acc32 = z;
    uint32_t streak = 0;  // steps of ASCII in a row
    while (n - i >= 32) {
        __m128i acc = z;
        uint32_t k = 0;  // steps summed in acc (two lanes a unit each)
        while (k < 4096 && n - i >= 32) {
            const auto* q = reinterpret_cast<const __m128i*>(s + i);
            const __m128i a = _mm_loadu_si128(q), b = _mm_loadu_si128(q + 1);
            if (!high && _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(a, b), top), z)) == 0xFFFF) {
                // ASCII: one byte a unit; from the second step in a row, by 32 units while the
                // run goes on.
                const uint32_t from = i;
                i += 32;
                while (++streak >= 2 && n - i >= 64) {
                    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(q + 2), _mm_loadu_si128(q + 3)),
                                                     _mm_or_si128(_mm_loadu_si128(q + 4), _mm_loadu_si128(q + 5)));
                    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(any, top), z)) != 0xFFFF) break;
                    i += 64;
                    q += 4;
                }
                total += (i - from) / 2;
                continue;
            }
            streak = 0;
            i += 32;
            ++k;
            const __m128i ta = _mm_and_si128(a, f800), tb = _mm_and_si128(b, f800);
            const __m128i sa = _mm_cmpeq_epi16(ta, d800), sb = _mm_cmpeq_epi16(tb, d800);
            acc = _mm_add_epi16(acc, _mm_add_epi16(_mm_cmpeq_epi16(_mm_and_si128(a, top), z),
                                                   _mm_cmpeq_epi16(_mm_and_si128(b, top), z)));
            acc = _mm_add_epi16(acc, _mm_add_epi16(_mm_cmpeq_epi16(ta, z), _mm_cmpeq_epi16(tb, z)));
            acc = _mm_add_epi16(acc, _mm_add_epi16(sa, sb));
            const auto sm = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(sa, sb)));
            if (sm == 0 && !high) continue;
            // Every low surrogate right after a high one, and every high one before a low one.
            const auto hm = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(
                _mm_cmpeq_epi16(_mm_and_si128(a, fc00), d800), _mm_cmpeq_epi16(_mm_and_si128(b, fc00), d800))));
            if ((((hm << 1) | (high ? 1u : 0u)) & 0xFFFF) != (sm & ~hm)) return kCut;
            high = (hm >> 15) != 0;
        }
        acc32 = _mm_add_epi32(acc32, _mm_madd_epi16(acc, ones));
        total += 3ull * 16 * k;
    }
    alignas(16) int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc32);
    total -= static_cast<uint64_t>(-(static_cast<int64_t>(lanes[0]) + lanes[1] + lanes[2] + lanes[3]));
#endif
    for (; i < n; i += 2) {
        const uint32_t u = get_unit(s + i);
        if (is_low(u) != high) return kCut;
        high = is_high(u);
        total += u < 0x80 ? 1 : u < 0x800 ? 2 : (u & 0xF800) == 0xD800 ? 2 : 3;
    }
    if (high) return kCut;
    *bytes = total;
    return kOk;
}

int32_t iso8859_1_to_utf16(const char* src, uint32_t src_len, char* dst, uint32_t dst_cap,
                           uint32_t* n_chars, uint32_t* consumed, uint32_t* written) {
    return bytes_to_units(src, src_len, dst, dst_cap, n_chars, consumed, written, latin1_unit);
}

int32_t utf16_to_iso8859_1(const char* src, uint32_t src_len, char* dst, uint32_t dst_cap,
                           uint32_t* n_chars, uint32_t* consumed, uint32_t* written) {
    return units_to_bytes(src, src_len, dst, dst_cap, n_chars, consumed, written, latin1_byte);
}

int32_t tis620_to_utf16(const char* src, uint32_t src_len, char* dst, uint32_t dst_cap,
                        uint32_t* n_chars, uint32_t* consumed, uint32_t* written) {
    return bytes_to_units(src, src_len, dst, dst_cap, n_chars, consumed, written, tis620_unit);
}

int32_t utf16_to_tis620(const char* src, uint32_t src_len, char* dst, uint32_t dst_cap,
                        uint32_t* n_chars, uint32_t* consumed, uint32_t* written) {
    return units_to_bytes(src, src_len, dst, dst_cap, n_chars, consumed, written, tis620_byte);
}

int32_t LocalToUtf16_convert_code_with_map(const char* src, uint32_t src_len, int32_t code_page,
                                           char* dst, uint32_t dst_cap, uint32_t* n_chars,
                                           uint32_t* consumed, uint32_t* written) {
    Cur c = make_cur(src, src_len, dst, dst_cap);
    if (utf16_index(code_page) == nullptr) return done(c, kUnsupported, n_chars, consumed, written);
    int32_t rc = kOk;
    while (c.i < c.n) {
        uint32_t w = 1, cp = c.s[c.i];
        if (cp >= 0x80) {
            uint32_t u8;
            if ((rc = rvi::text::local_char_to_utf8(code_page, c.s + c.i, c.n - c.i, &w, &u8)) !=
                kOk)
                break;
            cp = utf8_to_unicode_value(u8);
        }
        if ((rc = emit_cp(c, cp, w)) != kOk) break;
    }
    return done(c, rc, n_chars, consumed, written);
}

int32_t Utf16ToLocal_convert_with_map(const char* src, uint32_t src_len, int32_t code_page,
                                      char* dst, uint32_t dst_cap, uint32_t* n_chars,
                                      uint32_t* consumed, uint32_t* written) {
    Cur c = make_cur(src, src_len, dst, dst_cap);
    const cp_index* x = utf16_index(code_page);
    if (x == nullptr) return done(c, kUnsupported, n_chars, consumed, written);
    const bool gb18030 = code_page == PG_GB18030;
    const uint32_t bad = (code_page == PG_GBK || gb18030) ? kGbQuestion : '?';
    int32_t rc = kOk;
    while (c.i < c.n) {
        uint32_t w = 2, cp;
        if (gb18030) {
            if ((rc = take_cp(c, &w, &cp)) != kOk) break;
        } else {
            if (c.n - c.i < 2) {
                rc = kCut;
                break;
            }
            cp = get_unit(c.s + c.i);
        }
        uint32_t v = cp;
        if (cp >= 0x80) {
            v = ul_lookup(*x, cp);
            if (v == 0) {
                if (gb18030 && cp >= 0x10000) {
                    const uint32_t n = cp - 0x10000, r = n % 12600;
                    v = ((0x90 + n / 12600) << 24) | ((0x30 + r / 1260) << 16) |
                        ((0x81 + (r % 1260) / 10) << 8) | (0x30 + r % 10);
                } else {
                    v = bad;
                }
            }
        }
        if ((rc = emit_packed(c, v, w)) != kOk) break;
    }
    return done(c, rc, n_chars, consumed, written);
}

int32_t choose_map2(int32_t code_page, int32_t to_utf16, const charset_map_pair** map,
                    uint32_t* count) {
    const charset_map_pair* lu;
    const charset_map_pair* ul;
    uint32_t n;
    switch (code_page) {
    case PG_GBK: lu = LU16mapGBK, ul = U16LmapGBK, n = LU16mapGBK_count; break;
    case PG_ISO_8859_9: lu = LU16mapISO8859_9, ul = U16LmapISO8859_9, n = LU16mapISO8859_9_count; break;
    case PG_EUC_KR: lu = LU16mapEUCKR, ul = U16LmapEUCKR, n = LU16mapEUCKR_count; break;
    case PG_GB18030: lu = LU16mapGB18030_2022, ul = U16LmapGB18030_2022, n = LU16mapGB18030_2022_count; break;
    default: return kUnsupported;
    }
    // Both directions hold the same characters: one count serves both.
    if (map) *map = to_utf16 ? lu : ul;
    if (count) *count = n;
    return kOk;
}

int32_t LocalToUtf16(const char* src, uint32_t src_len, int32_t code_page, char* dst,
                     uint32_t dst_cap, uint32_t* n_chars, uint32_t* consumed, uint32_t* written) {
    switch (code_page) {
    case PG_UTF8: return utf8_to_utf16(src, src_len, dst, dst_cap, n_chars, consumed, written);
    case PG_ISO_8859_1:
        return iso8859_1_to_utf16(src, src_len, dst, dst_cap, n_chars, consumed, written);
    case PG_ISO_8859_11:
        return tis620_to_utf16(src, src_len, dst, dst_cap, n_chars, consumed, written);
    default:
        return LocalToUtf16_convert_code_with_map(src, src_len, code_page, dst, dst_cap, n_chars,
                                                  consumed, written);
    }
}

int32_t Utf16ToLocal(const char* src, uint32_t src_len, int32_t code_page, char* dst,
                     uint32_t dst_cap, uint32_t* n_chars, uint32_t* consumed, uint32_t* written) {
    switch (code_page) {
    case PG_UTF8: return utf16_to_utf8(src, src_len, dst, dst_cap, n_chars, consumed, written);
    case PG_ISO_8859_1:
        return utf16_to_iso8859_1(src, src_len, dst, dst_cap, n_chars, consumed, written);
    case PG_ISO_8859_11:
        return utf16_to_tis620(src, src_len, dst, dst_cap, n_chars, consumed, written);
    default:
        return Utf16ToLocal_convert_with_map(src, src_len, code_page, dst, dst_cap, n_chars,
                                             consumed, written);
    }
}

namespace {

// True when every 16-bit unit of the text is below 0x80 (and none is cut).
bool units_ascii(const char* src, uint32_t src_len) {
    if (src_len % 2 != 0) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(src);
    for (uint32_t i = 0; i < src_len; i += 2)
        if (get_unit(p + i) >= 0x80) return false;
    return true;
}

}  // namespace

int32_t zv_utf16_whole_to_local_len(const char* src, uint32_t src_len, int32_t code_page,
                                    uint64_t* bytes) {
    const int32_t rc = zv_get_utf16_to_local_byte_num(src, src_len, code_page, bytes);
    if (rc == kUnsupported && units_ascii(src, src_len)) {
        *bytes = src_len / 2;
        return kOk;
    }
    return rc;
}

int32_t zv_utf16_whole_to_local(const char* src, uint32_t src_len, int32_t code_page, char* dst,
                                uint32_t dst_cap, uint32_t* written) {
    *written = 0;
    uint32_t chars = 0, used = 0, n = 0;
    int32_t rc = Utf16ToLocal(src, src_len, code_page, dst, dst_cap, &chars, &used, &n);
    if (rc == kUnsupported && units_ascii(src, src_len)) {
        // ASCII is the same bytes in every code page.
        if (src_len / 2 > dst_cap) return kFull;
        for (uint32_t i = 0; i < src_len / 2; ++i) dst[i] = src[2 * i];
        *written = src_len / 2;
        return kOk;
    }
    if (rc != kOk) return rc;
    if (used != src_len) return kCut;
    *written = n;
    return kOk;
}

int32_t utf16_pairs_whole(const char* src, uint32_t src_len) {
    if (src == nullptr || src_len % 2 != 0) return kCut;
    const auto* s = reinterpret_cast<const uint8_t*>(src);
    const uint32_t n = src_len;
    if (n == 0) return kOk;
    bool high = is_high(get_unit(s));  // the unit before i is a high surrogate
    if (is_low(get_unit(s))) return kCut;
    uint32_t i = 2;
#if defined(__SSE2__)
    // Runs of units below U+0800 after a unit that is no high surrogate go by one test of
    // sixty-four units.  The rest by up to 1 KiB at a time without a branch on the text, which
    // may hold a pair in every block: each unit is a low surrogate exactly when the unit before
    // it is a high one, eight units against the eight before them (read again, one unit back),
    // the differences gathered and looked at once.
    const __m128i z = _mm_setzero_si128();
    const __m128i f800 = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i fc00 = _mm_set1_epi16(static_cast<short>(0xFC00));
    const __m128i d800 = _mm_set1_epi16(static_cast<short>(0xD800));
    const __m128i dc00 = _mm_set1_epi16(static_cast<short>(0xDC00));
    const auto at = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    const auto odd = [&](const uint8_t* p) {
        return _mm_xor_si128(_mm_cmpeq_epi16(_mm_and_si128(at(p), fc00), dc00),
                             _mm_cmpeq_epi16(_mm_and_si128(at(p - 2), fc00), d800));
    };
    while (n - i >= 64) {
        if (!high) {
            while (n - i >= 128) {
                const uint8_t* p = s + i;
                const __m128i any =
                    _mm_or_si128(_mm_or_si128(_mm_or_si128(at(p), at(p + 16)), _mm_or_si128(at(p + 32), at(p + 48))),
                                 _mm_or_si128(_mm_or_si128(at(p + 64), at(p + 80)), _mm_or_si128(at(p + 96), at(p + 112))));
                if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(any, f800), z)) != 0xFFFF) break;
                i += 128;
            }
            if (n - i < 64) break;
        }
        const uint32_t steps = (n - i) / 64 < 16 ? (n - i) / 64 : 16;
        const uint8_t* p = s + i;
        const uint8_t* const end = p + 64 * steps;
        __m128i bad = z;
        for (; p != end; p += 64)
            bad = _mm_or_si128(bad, _mm_or_si128(_mm_or_si128(odd(p), odd(p + 16)), _mm_or_si128(odd(p + 32), odd(p + 48))));
        i += 64 * steps;
        if (_mm_movemask_epi8(bad) != 0) return kCut;
        high = is_high(get_unit(s + i - 2));
    }
#endif
    for (; i < n; i += 2) {
        const uint32_t u = get_unit(s + i);
        if (is_low(u) != high) return kCut;
        high = is_high(u);
    }
    return high ? kCut : kOk;
}

}  // extern "C"
