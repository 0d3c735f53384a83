// Character widths per code page, code-page names and the character
// counters built on them.
#include "text/charset.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define RVI_WALK_AVX2 1
#endif

namespace {

inline bool in(uint32_t b, uint32_t lo, uint32_t hi) { return b - lo <= hi - lo; }

constexpr uint64_t kHigh = 0x8080808080808080ULL;  // the top bit of each byte of a word
constexpr uint64_t kOnes = 0x0101010101010101ULL;

// Eight bytes of text as one word, the first byte lowest.
inline uint64_t load8(const uint8_t* s) {
    uint64_t w;
    std::memcpy(&w, s, 8);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
}

// Four bytes of text in the low half of a word, the first byte lowest.
inline uint64_t load4(const uint8_t* s) {
    uint32_t w;
    std::memcpy(&w, s, 4);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
    return w;
}

// Bytes below 0x80 at the front of a word: 0 to 8.
inline uint64_t ascii_in_word(uint64_t w) {
    const uint64_t hi = w & kHigh;
    return hi == 0 ? 8 : static_cast<uint64_t>(__builtin_ctzll(hi)) / 8;
}

// Bytes of a word whose top bit is in `mask` (each byte's bit 7 only).
inline uint64_t bytes_marked(uint64_t mask) { return ((mask >> 7) * kOnes) >> 56; }

uint32_t utf8_width(uint32_t b) {
    if (b < 0x80) return 1;
    if (in(b, 0xC0, 0xDF)) return 2;
    if (in(b, 0xE0, 0xEF)) return 3;
    if (in(b, 0xF0, 0xF7)) return 4;
    if (in(b, 0xF8, 0xFB)) return 5;
    if (in(b, 0xFC, 0xFD)) return 6;
    return 1;
}

// Width of the character at s[0] with `rem` bytes available (rem >= 1).  The
// GB18030 second byte is read only when present; a lead byte that is the last
// byte counts as two wide (cut).  Unknown code pages count bytes.
inline uint32_t width_in(int32_t cp, const uint8_t* s, uint64_t rem) {
    const uint32_t b = s[0];
    switch (cp) {
    case PG_UTF8: return utf8_width(b);
    case PG_GBK: return in(b, 0x81, 0xFE) ? 2 : 1;
    case PG_BIG5: return b >= 0x80 ? 2 : 1;
    case PG_EUC_JP: return b <= 0x80 ? 1 : b == 0x8F ? 3 : 2;
    case PG_EUC_KR: return b >= 0x81 ? 2 : 1;
    case PG_GB18030: {
        if (!in(b, 0x81, 0xFE)) return 1;
        if (rem < 2) return 2;
        const uint32_t b2 = s[1];
        return (b2 < 0x40 || b2 == 0x7F || b2 == 0xFF) ? 4 : 2;
    }
    case PG_UTF16: return 2;
    default: return 1;
    }
}

// Where a walk over whole characters stands: bytes behind it, characters counted, and
// whether it stopped before a character that runs past the text.
struct Walk {
    uint64_t i = 0;
    uint64_t n = 0;
    bool cut = false;
};

// The double-byte code pages' range of bytes that are each the lead byte of a two-byte
// character whatever byte follows from the same range (for GB18030, whose width the second
// byte decides, any byte of it makes two): eight of them from a character boundary are four
// characters.  {0, 0} for the other code pages.  EUC-JP leaves out 0x8F (three bytes) and
// the rare 0x81..0x8E with it.
struct ByteRange {
    uint32_t lo, hi;
};
constexpr ByteRange pair_leads(int32_t cp) {
    switch (cp) {
    case PG_GBK: return {0x81, 0xFE};
    case PG_BIG5: return {0x80, 0xFF};
    case PG_EUC_JP: return {0x90, 0xFF};
    case PG_EUC_KR: return {0x81, 0xFF};
    case PG_GB18030: return {0x81, 0xFE};
    default: return {0, 0};
    }
}

// Whether every byte of the word lies in r (r.lo >= 0x80): seven low bits plus 0x100 - lo
// reach 0x80 when the byte is lo or more, plus 0xFF - hi pass 0x7F when it is above hi.
inline bool all_in(uint64_t x, ByteRange r) {
    const uint64_t low = x & ~kHigh;
    return (x & kHigh) == kHigh && ((low + (0x100 - r.lo) * kOnes) & kHigh) == kHigh &&
           ((low + (0xFF - r.hi) * kOnes) & kHigh) == 0;
}

// Steps one character at a time from w.i until `until` bytes are behind, `max` characters
// are counted, the text ends or a character runs past it; a run of ASCII bytes or of
// double-byte lead bytes is taken a word at a time.  The code page is a constant of each
// instance, so its width rule is chosen once, not per character.  At a character boundary a
// byte below 0x80 is a character of its own in every code page this serves, and so is each
// ASCII byte after it.
template <int32_t CP>
void step_chars(const uint8_t* s, uint64_t len, uint64_t max, uint64_t until, Walk& w) {
    constexpr ByteRange pairs = pair_leads(CP);
    uint64_t i = w.i, n = w.n;
    while (i < until && n < max) {
        if (s[i] < 0x80) {
            const uint64_t room = len - i < max - n ? len - i : max - n;
            const uint64_t k = zv_ascii_prefix_len(reinterpret_cast<const char*>(s + i), room);
            i += k;
            n += k;
            continue;
        }
        if constexpr (pairs.lo != 0) {
            if (len - i >= 8 && max - n >= 4 && all_in(load8(s + i), pairs)) {
                i += 8;
                n += 4;
                continue;
            }
        }
        const uint64_t wd = width_in(CP, s + i, len - i);
        if (wd > len - i) {
            w.cut = true;
            break;
        }
        i += wd;
        ++n;
    }
    w.i = i;
    w.n = n;
}

// UTF-8 eight bytes a step.  The width of a character is its lead byte's alone (the bytes it
// covers are not looked at), so a word is taken whole only where that walk and the byte
// classes agree: every byte the lead bytes cover (those still owed by the last word's
// characters included) is a continuation byte 10xxxxxx, and every continuation byte is
// covered.  Then the characters are the bytes that are not continuation bytes.  Anywhere
// else (damaged or cut text, 5- and 6-byte lead bytes, F8..FF, the last few bytes, the
// character limit) the walk goes on one character at a time past that word and starts over.
template <bool Limited>
void walk_utf8(const uint8_t* s, uint64_t len, uint64_t max, Walk& w) {
    while (!w.cut && w.i < len && w.n < max) {
        uint64_t i = w.i, n = w.n;
        uint64_t owed = 0;  // covered bytes at the front of the next word, as its top bits
        while (len - i >= 8) {
            const uint64_t x = load8(s + i);
            const uint64_t hi = x & kHigh;
            if ((hi | owed) == 0) {  // eight ASCII characters
                if (Limited && max - n < 8) break;
                i += 8;
                n += 8;
                continue;
            }
            const uint64_t lead2 = hi & (x << 1);    // 11xxxxxx: two bytes or more
            const uint64_t lead3 = lead2 & (x << 2); // 111xxxxx: three or more
            const uint64_t lead4 = lead3 & (x << 3); // 1111xxxx: four or more
            const uint64_t cont = hi ^ lead2;        // 10xxxxxx
            const uint64_t covered = (lead2 << 8) | (lead3 << 16) | (lead4 << 24) | owed;
            if ((covered ^ cont) | (lead4 & (x << 4))) break;
            const uint64_t k = 8 - bytes_marked(cont);
            if (Limited && k > max - n) break;
            i += 8;
            n += k;
            owed = (lead2 >> 56) | (lead3 >> 48) | (lead4 >> 40);
        }
        const uint64_t until = len - i >= 8 ? i + 8 : len;
        if (owed != 0) {
            // The last word taken ends inside a character whose lead byte it counted: the
            // walk resumes at that lead byte, the last byte of the word that is not a
            // continuation byte.
            const uint64_t x = load8(s + i - 8);
            const uint64_t starts = (~x | (x << 1)) & kHigh;  // 0xxxxxxx or 11xxxxxx
            i = i - 8 + static_cast<uint64_t>(63 - __builtin_clzll(starts)) / 8;
            --n;
        }
        w.i = i;
        w.n = n;
        step_chars<PG_UTF8>(s, len, max, until, w);
    }
}

#if defined(__SSE2__)
// The end of a walk by 32-byte blocks: the block after the last whole one one character at a
// time.  A last block that ends inside a character whose lead byte it counted resumes at that
// lead byte, the last byte of the block that starts a character.
inline void finish_blocks32(const uint8_t* s, uint64_t len, uint64_t i, uint64_t n, bool owed,
                            uint32_t last_starts, Walk& w) {
    const uint64_t until = len - i >= 32 ? i + 32 : len;
    if (owed) {
        i = i - 32 + static_cast<uint64_t>(31 - __builtin_clz(last_starts));
        --n;
    }
    w.i = i;
    w.n = n;
    step_chars<PG_UTF8>(s, len, UINT64_MAX, until, w);
}

// A whole count of UTF-8 (no character limit) 32 bytes a step, by the rule of walk_utf8's words:
// where the classes of 32 bytes agree with the lead bytes' widths (every byte a lead byte covers
// is a continuation byte, every continuation byte is covered, no lead byte of 5 or 6 bytes) the
// characters are the bytes that are not continuation bytes; after an ASCII block, a run of 64
// ASCII bytes is one test.
// Elsewhere the walk goes on one character at a time past that block and starts over.  The
// continuation bytes are summed in byte lanes, added up at most every 255 steps.
void walk_utf8_blocks(const uint8_t* s, uint64_t len, Walk& w) {
    const __m128i c_cont = _mm_set1_epi8(-64);  // a continuation byte 0x80..0xBF is below as signed
    const __m128i c_e0 = _mm_set1_epi8(-33);    // 0xE0 and above
    const __m128i c_f0 = _mm_set1_epi8(-17);    // 0xF0 and above
    const __m128i c_f8 = _mm_set1_epi8(-9);     // 0xF8 and above
    const __m128i zero = _mm_setzero_si128();
    while (!w.cut && w.i < len) {
        uint64_t i = w.i, n = w.n;
        uint64_t owed = 0;       // covered bytes at the front of the next block, as its low bits
        uint32_t last_starts = 0;  // the last block's bytes that start a character
        __m128i lanes = zero;      // continuation bytes counted since the last sum
        uint32_t steps = 0;
        uint64_t counted = 0;      // bytes of the blocks counted into lanes
        bool ascii = true;           // the last block was ASCII: the next may start a run of them
        while (len - i >= 32) {
            if (ascii && owed == 0 && len - i >= 64) {
                const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)),
                                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 16)));
                const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 32)),
                                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 48)));
                if (_mm_movemask_epi8(_mm_or_si128(a, b)) == 0) {
                    i += 64;
                    n += 64;
                    last_starts = 0xFFFFFFFFu;
                    continue;
                }
            }
            const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 16));
            const uint32_t hi = static_cast<uint32_t>(_mm_movemask_epi8(x0)) |
                                static_cast<uint32_t>(_mm_movemask_epi8(x1)) << 16;
            if ((hi | owed) == 0) {  // 32 ASCII characters
                i += 32;
                n += 32;
                last_starts = 0xFFFFFFFFu;
                ascii = true;
                continue;
            }
            ascii = false;
            const __m128i k0 = _mm_cmplt_epi8(x0, c_cont), k1 = _mm_cmplt_epi8(x1, c_cont);
            const uint32_t cont = static_cast<uint32_t>(_mm_movemask_epi8(k0)) |
                                  static_cast<uint32_t>(_mm_movemask_epi8(k1)) << 16;
            const uint32_t lead2 = hi & ~cont;
            const uint32_t lead3 = hi & (static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(x0, c_e0))) |
                                         static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(x1, c_e0))) << 16);
            const uint32_t lead4 = hi & (static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(x0, c_f0))) |
                                         static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(x1, c_f0))) << 16);
            const uint32_t lead5 = hi & (static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(x0, c_f8))) |
                                         static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(x1, c_f8))) << 16);
            const uint64_t covered = (static_cast<uint64_t>(lead2) << 1) | (static_cast<uint64_t>(lead3) << 2) |
                                     (static_cast<uint64_t>(lead4) << 3) | owed;
            if ((static_cast<uint32_t>(covered) ^ cont) | lead5) break;
            lanes = _mm_sub_epi8(_mm_sub_epi8(lanes, k0), k1);
            counted += 32;
            if (++steps == 127) {  // two a step: a lane holds up to 254
                const __m128i sums = _mm_sad_epu8(lanes, zero);
                counted -= static_cast<uint64_t>(_mm_cvtsi128_si32(sums)) +
                           static_cast<uint64_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
                n += counted;
                counted = 0;
                lanes = zero;
                steps = 0;
            }
            last_starts = ~cont;
            i += 32;
            owed = covered >> 32;
        }
        if (counted != 0) {
            const __m128i sums = _mm_sad_epu8(lanes, zero);
            counted -= static_cast<uint64_t>(_mm_cvtsi128_si32(sums)) +
                       static_cast<uint64_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
            n += counted;
        }
        finish_blocks32(s, len, i, n, owed != 0, last_starts, w);
    }
}
#endif

#if RVI_WALK_AVX2
// walk_utf8_blocks's step with one 32-byte register where the processor has AVX2 (chosen once,
// at the first whole count): the same masks from half the instructions.
__attribute__((target("avx2"))) void walk_utf8_avx2(const uint8_t* s, uint64_t len, Walk& w) {
    const __m256i c_cont = _mm256_set1_epi8(-64);
    const __m256i c_e0 = _mm256_set1_epi8(-33);
    const __m256i c_f0 = _mm256_set1_epi8(-17);
    const __m256i c_f8 = _mm256_set1_epi8(-9);
    const __m256i zero = _mm256_setzero_si256();
    while (!w.cut && w.i < len) {
        uint64_t i = w.i, n = w.n;
        uint64_t owed = 0;
        uint32_t last_starts = 0;
        __m256i lanes = zero;
        uint32_t steps = 0;
        uint64_t counted = 0;
        bool ascii = true;
        while (len - i >= 32) {
            if (ascii && owed == 0 && len - i >= 64) {
                const __m256i a = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)),
                                                  _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 32)));
                if (_mm256_movemask_epi8(a) == 0) {
                    i += 64;
                    n += 64;
                    last_starts = 0xFFFFFFFFu;
                    continue;
                }
            }
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
            const uint32_t hi = static_cast<uint32_t>(_mm256_movemask_epi8(x));
            if ((hi | owed) == 0) {
                i += 32;
                n += 32;
                last_starts = 0xFFFFFFFFu;
                ascii = true;
                continue;
            }
            ascii = false;
            const __m256i k = _mm256_cmpgt_epi8(c_cont, x);
            const uint32_t cont = static_cast<uint32_t>(_mm256_movemask_epi8(k));
            const uint32_t lead2 = hi & ~cont;
            const uint32_t lead3 = hi & static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(x, c_e0)));
            const uint32_t lead4 = hi & static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(x, c_f0)));
            const uint32_t lead5 = hi & static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(x, c_f8)));
            const uint64_t covered = (static_cast<uint64_t>(lead2) << 1) | (static_cast<uint64_t>(lead3) << 2) |
                                     (static_cast<uint64_t>(lead4) << 3) | owed;
            if ((static_cast<uint32_t>(covered) ^ cont) | lead5) break;
            lanes = _mm256_sub_epi8(lanes, k);
            counted += 32;
            if (++steps == 255) {
                const __m256i sums = _mm256_sad_epu8(lanes, zero);
                counted -= static_cast<uint64_t>(_mm256_extract_epi64(sums, 0)) +
                           static_cast<uint64_t>(_mm256_extract_epi64(sums, 1)) +
                           static_cast<uint64_t>(_mm256_extract_epi64(sums, 2)) +
                           static_cast<uint64_t>(_mm256_extract_epi64(sums, 3));
                n += counted;
                counted = 0;
                lanes = zero;
                steps = 0;
            }
            last_starts = ~cont;
            i += 32;
            owed = covered >> 32;
        }
        if (counted != 0) {
            const __m256i sums = _mm256_sad_epu8(lanes, zero);
            counted -= static_cast<uint64_t>(_mm256_extract_epi64(sums, 0)) +
                       static_cast<uint64_t>(_mm256_extract_epi64(sums, 1)) +
                       static_cast<uint64_t>(_mm256_extract_epi64(sums, 2)) +
                       static_cast<uint64_t>(_mm256_extract_epi64(sums, 3));
            n += counted;
        }
        finish_blocks32(s, len, i, n, owed != 0, last_starts, w);
    }
}

bool g_narrow_for_test = false;

bool has_avx2() {
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("popcnt") != 0;
    }();
    return yes && !g_narrow_for_test;
}
#endif

}  // namespace

extern "C" {

int32_t zv_text_avx2(void) {
#if RVI_WALK_AVX2
    return has_avx2() ? 1 : 0;
#else
    return 0;
#endif
}

void zv_walk_chars_narrow_for_test(int32_t narrow) {
#if RVI_WALK_AVX2
    g_narrow_for_test = narrow != 0;
#else
    (void)narrow;
#endif
}

int32_t zv_walk_chars(const char* text, uint64_t len, int32_t code_page, uint64_t max_chars,
                      uint64_t* n_chars, uint64_t* n_bytes) {
    const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
    Walk w;
    if (!s) len = 0;
    switch (code_page) {
    case PG_UTF8:  // a whole count (the most frequent walk) checks no limit in its words
        if (max_chars == UINT64_MAX)
#if RVI_WALK_AVX2
            has_avx2() ? walk_utf8_avx2(s, len, w) : walk_utf8_blocks(s, len, w);
#elif defined(__SSE2__)
            walk_utf8_blocks(s, len, w);
#else
            walk_utf8<false>(s, len, max_chars, w);
#endif
        else
            walk_utf8<true>(s, len, max_chars, w);
        break;
    case PG_GBK: step_chars<PG_GBK>(s, len, max_chars, len, w); break;
    case PG_BIG5: step_chars<PG_BIG5>(s, len, max_chars, len, w); break;
    case PG_EUC_JP: step_chars<PG_EUC_JP>(s, len, max_chars, len, w); break;
    case PG_EUC_KR: step_chars<PG_EUC_KR>(s, len, max_chars, len, w); break;
    case PG_GB18030: step_chars<PG_GB18030>(s, len, max_chars, len, w); break;
    case PG_UTF16:  // two bytes a character
        w.n = len / 2 < max_chars ? len / 2 : max_chars;
        w.i = 2 * w.n;
        w.cut = w.n < max_chars && w.i < len;
        break;
    default:  // the single-byte code pages, and unknown ids, count bytes
        w.n = w.i = len < max_chars ? len : max_chars;
        break;
    }
    if (n_chars) *n_chars = w.n;
    if (n_bytes) *n_bytes = w.i;
    return w.cut ? 1 : 0;
}

int32_t encoding_mblen(int32_t code_page, const char* text, uint32_t offset) {
    if (!pg_check_encoding(code_page)) return 0;
    if (!text) return 0;
    const uint8_t* s = reinterpret_cast<const uint8_t*>(text) + offset;
    // The caller vouches for the bytes of the character; GB18030 needs the
    // second byte to tell two from four.
    return static_cast<int32_t>(width_in(code_page, s, 2));
}

int32_t pg_check_encoding(int32_t id) { return id >= PG_UTF8 && id <= PG_UTF16 ? 1 : 0; }

uint64_t zv_ascii_prefix_len(const char* text, uint64_t len) {
    const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
    // The last few bytes are read as the word (or, below eight bytes, the half word) that ends
    // the text, overlapping bytes already found ASCII: most texts counted are short values,
    // which a byte at a time would take four instructions a byte.
    if (len >= 8) {
        for (uint64_t i = 0; i + 8 <= len; i += 8) {
            const uint64_t k = ascii_in_word(load8(s + i));
            if (k < 8) return i + k;
        }
        return len - 8 + ascii_in_word(load8(s + len - 8));
    }
    if (len >= 4) {
        // The upper half is zero: 8 when the four bytes are ASCII.
        const uint64_t k = ascii_in_word(load4(s));
        if (k < 4) return k;
        const uint64_t t = ascii_in_word(load4(s + len - 4));
        return len - 4 + (t < 4 ? t : 4);
    }
    uint64_t i = 0;
    while (i < len && s[i] < 0x80) ++i;
    return i;
}

const char* zv_get_code_str_by_id(int32_t id) {
    static const char* const names[] = {
        "UNKNOWN",      "PG_UTF8",     "PG_GBK",       "PG_BIG5",    "PG_ISO_8859_9",
        "PG_EUC_JP",    "PG_EUC_KR",   "PG_KOI8R",     "PG_ISO_8859_1", "PG_SQL_ASCII",
        "PG_GB18030",   "PG_ISO_8859_11", "PG_UTF16"};
    return pg_check_encoding(id) ? names[id] : names[0];
}

int32_t zv_get_valid_chars(const char* text, uint32_t len, int32_t code_page, uint32_t* n_chars,
                           uint32_t* n_bytes) {
    uint64_t k = 0, i = 0;
    const int32_t cut = zv_walk_chars(text, len, code_page, UINT64_MAX, &k, &i);
    if (n_chars) *n_chars = static_cast<uint32_t>(k);
    if (n_bytes) *n_bytes = static_cast<uint32_t>(i);
    return cut ? CHARSET_CVT_CUT_CHAR : CHARSET_CVT_OK;
}

int32_t zv_utf8_char_number(const char* text, uint32_t len, uint32_t* last_index,
                            uint32_t* n_bytes) {
    uint32_t chars = 0, bytes = 0;
    int32_t rc = zv_get_valid_chars(text, len, PG_UTF8, &chars, &bytes);
    if (last_index) *last_index = chars ? chars - 1 : 0;
    if (n_bytes) *n_bytes = bytes;
    return rc;
}

int32_t zv_is_space_SBC_case(const char* text, uint32_t len, uint32_t* width, int32_t code_page) {
    const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
    if (!s) return 0;
    if (code_page == PG_UTF8) {
        if (len > 2 && s[0] == 0xE3 && s[1] == 0x80 && s[2] == 0x80) {
            if (width) *width = 3;
            return 1;
        }
    } else if (code_page == PG_GBK || code_page == PG_EUC_KR || code_page == PG_GB18030) {
        if (len >= 2 && s[0] == 0xA1 && s[1] == 0xA1) {
            if (width) *width = 2;
            return 1;
        }
    }
    return 0;
}

}  // extern "C"
