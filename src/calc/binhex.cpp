// Hexadecimal text, big-endian integers and base64 over plain byte strings.
#include "calc/binhex.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// One upper-case digit without a table or a branch: 'A' lies 7 characters
// past '9' + 1.
inline char hex_digit(unsigned d)
{
    return static_cast<char>(d + '0' + ((9u - d) >> 31) * 7u);
}

// Eight nibbles at once (one per byte, each 0 to 15) to their digits:
// adding 6 carries into bit 4 exactly for the letters.
inline uint64_t digits8(uint64_t nibbles)
{
    uint64_t letters = ((nibbles + 0x0606060606060606ull) >> 4) & 0x0101010101010101ull;
    return nibbles + 0x3030303030303030ull + letters * 7;
}

// Bytes b0 b1 b2 b3 to b0 0 b1 0 b2 0 b3 0 in memory order.
inline uint64_t spread4(uint64_t x)
{
    x &= 0xFFFFFFFFull;
    x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
    return (x | (x << 8)) & 0x00FF00FF00FF00FFull;
}

void write_digits(const uint8_t* bytes, uint32_t n, char* text)
{
    size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes per step where the vector unit is always there.
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i seven = _mm_set1_epi8(7);
    for (; i + 16 <= n; i += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        __m128i hi = _mm_and_si128(_mm_srli_epi16(x, 4), nibble);
        __m128i lo = _mm_and_si128(x, nibble);
        hi = _mm_add_epi8(_mm_add_epi8(hi, zero), _mm_and_si128(_mm_cmpgt_epi8(hi, nine), seven));
        lo = _mm_add_epi8(_mm_add_epi8(lo, zero), _mm_and_si128(_mm_cmpgt_epi8(lo, nine), seven));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(text + 2 * i), _mm_unpacklo_epi8(hi, lo));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(text + 2 * i + 16), _mm_unpackhi_epi8(hi, lo));
    }
#endif
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Eight bytes per step in one register each way: a table of digit
    // pairs costs a load per byte, this a few operations per eight.
    for (; i + 8 <= n; i += 8) {
        uint64_t x;
        memcpy(&x, bytes + i, 8);
        uint64_t hi = digits8((x >> 4) & 0x0F0F0F0F0F0F0F0Full);
        uint64_t lo = digits8(x & 0x0F0F0F0F0F0F0F0Full);
        uint64_t w0 = spread4(hi) | (spread4(lo) << 8);
        uint64_t w1 = spread4(hi >> 32) | (spread4(lo >> 32) << 8);
        memcpy(text + 2 * i, &w0, 8);
        memcpy(text + 2 * i + 8, &w1, 8);
    }
#endif
    for (; i < n; ++i) {
        text[2 * i] = hex_digit(bytes[i] >> 4);
        text[2 * i + 1] = hex_digit(bytes[i] & 0xFu);
    }
    text[2 * static_cast<size_t>(n)] = '\0';
}

// The value of one digit, with bit 4 set when the character is none; the
// same range tests as the vector code, so both read alike.
inline uint8_t digit_or_bad(uint8_t c)
{
    uint8_t dec = static_cast<uint8_t>(c - '0');
    uint8_t alpha = static_cast<uint8_t>((c | 0x20u) - 'a');
    if (dec < 10)
        return dec;
    if (alpha < 6)
        return static_cast<uint8_t>(alpha + 10);
    return 0x10;
}

#if defined(__SSE2__)
// Digit values of sixteen characters; lanes that are no digit are cleared
// in *ok.
inline __m128i digit_values(__m128i c, __m128i* ok)
{
    __m128i is_dec =
        _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(c, _mm_set1_epi8('9' + 1)));
    __m128i lower = _mm_or_si128(c, _mm_set1_epi8(0x20));
    __m128i is_alpha = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                     _mm_cmplt_epi8(lower, _mm_set1_epi8('f' + 1)));
    *ok = _mm_and_si128(*ok, _mm_or_si128(is_dec, is_alpha));
    __m128i dec = _mm_and_si128(is_dec, _mm_sub_epi8(c, _mm_set1_epi8('0')));
    __m128i alpha = _mm_and_si128(is_alpha, _mm_sub_epi8(lower, _mm_set1_epi8('a' - 10)));
    return _mm_or_si128(dec, alpha);
}

// Each 16-bit lane holds a pair, high digit in its low byte: to one byte.
inline __m128i join_pairs(__m128i v)
{
    return _mm_or_si128(_mm_slli_epi16(_mm_and_si128(v, _mm_set1_epi16(0x00FF)), 4), _mm_srli_epi16(v, 8));
}
#endif

// Digit pairs of t[0 .. 2 * pairs) into out on buffers that do not
// overlap; false on a non-digit (the bytes written are then undefined).
bool read_pairs_disjoint(const uint8_t* __restrict t, size_t pairs, uint8_t* __restrict out)
{
    size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes from 32 characters per step.
    __m128i ok = _mm_set1_epi8(-1);
    for (; i + 16 <= pairs; i += 16) {
        __m128i a = digit_values(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 2 * i)), &ok);
        __m128i b = digit_values(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 2 * i + 16)), &ok);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(join_pairs(a), join_pairs(b)));
    }
    if (_mm_movemask_epi8(ok) != 0xFFFF)
        return false;
#endif
    uint8_t bad = 0;
    for (; i < pairs; ++i) {
        uint8_t hi = digit_or_bad(t[2 * i]);
        uint8_t lo = digit_or_bad(t[2 * i + 1]);
        bad |= hi | lo;
        out[i] = static_cast<uint8_t>((hi << 4) | (lo & 0xFu));
    }
    return (bad & 0x10u) == 0;
}

bool disjoint(const void* a, size_t an, const void* b, size_t bn)
{
    auto pa = reinterpret_cast<uintptr_t>(a);
    auto pb = reinterpret_cast<uintptr_t>(b);
    return pa + an <= pb || pb + bn <= pa;
}

// The same for any two buffers, one pair after the other: decoding a text
// into its own buffer (out at or before the text) stays correct, as each
// byte lands where its digits have already been read.
bool read_pairs(const char* text, size_t pairs, uint8_t* out)
{
    const uint8_t* t = reinterpret_cast<const uint8_t*>(text);
    if (disjoint(t, 2 * pairs, out, pairs))
        return read_pairs_disjoint(t, pairs, out);
    for (size_t i = 0; i < pairs; ++i) {
        uint8_t hi = digit_or_bad(t[2 * i]);
        uint8_t lo = digit_or_bad(t[2 * i + 1]);
        if (((hi | lo) & 0x10u) != 0)
            return false;
        out[i] = static_cast<uint8_t>((hi << 4) | lo);
    }
    return true;
}

// Decodes len characters (an odd leading digit first when odd is set) into
// out, the bytes count; false on a non-digit.
bool decode_text(const char* p, size_t len, bool odd, uint8_t* out, uint32_t* count)
{
    uint32_t c = 0;
    if (odd && len > 0) {
        uint8_t lo = digit_or_bad(static_cast<uint8_t>(*p));
        if ((lo & 0x10u) != 0)
            return false;
        out[c++] = lo;
        ++p;
        --len;
    }
    if (!read_pairs(p, len / 2, out + c))
        return false;
    *count = c + static_cast<uint32_t>(len / 2);
    return true;
}

// A value that overlaps its own text is decoded from a copy, as the bytes
// would otherwise overwrite digits not yet read.  Kept apart so that only
// this rare road pays for the work buffer on its stack.
[[gnu::noinline]] bool decode_text_copied(const char* p, size_t len, bool odd, uint8_t* out, uint32_t* count)
{
    char work[NBIN_HEX_TEXT_MAX];
    memcpy(work, p, len);
    return decode_text(work, len, odd, out, count);
}

void store_count(void* value, uint32_t count)
{
    memcpy(value, &count, sizeof count);
}

} // namespace

extern "C" {

void convert_str(uint8_t byte, char* out)
{
    if (out == nullptr)
        return;
    out[0] = hex_digit(byte >> 4);
    out[1] = hex_digit(byte & 0xFu);
}

uint32_t convert_hex(char c)
{
    uint8_t v = digit_or_bad(static_cast<uint8_t>(c));
    return (v & 0x10u) != 0 ? NBIN_NOT_HEX : v;
}

int32_t nbin_to_char_ex(const uint8_t* bytes, uint32_t n, char* text, int32_t prefix)
{
    if (text == nullptr || (bytes == nullptr && n > 0))
        return NBIN_EC_INVALID_ARG;
    if (prefix != 0) {
        *text++ = '0';
        *text++ = 'x';
    }
    write_digits(bytes, n, text);
    return 0;
}

int32_t nbin_to_char(const uint8_t* bytes, uint32_t n, char* text)
{
    return nbin_to_char_ex(bytes, n, text, 1);
}

int32_t nbin_to_char_without_ox(const uint8_t* bytes, uint32_t n, char* text)
{
    return nbin_to_char_ex(bytes, n, text, 0);
}

int32_t nbin_from_char_low_with_len(const char* text, uint32_t len, uint8_t* out, uint32_t* out_n)
{
    if (text == nullptr || out_n == nullptr)
        return NBIN_EC_INVALID_ARG;
    size_t chars = len != 0 ? len : strlen(text);
    if (chars >= 2 && out == nullptr)
        return NBIN_EC_INVALID_ARG;
    if (!read_pairs(text, chars / 2, out))
        return NBIN_EC_BAD_HEX;
    *out_n = static_cast<uint32_t>(chars / 2);
    return 0;
}

int32_t nbin_from_char_low(const char* text, uint8_t* out, uint32_t* out_n)
{
    return nbin_from_char_low_with_len(text, 0, out, out_n);
}

int32_t nbin_from_char_ex(const char* text, uint32_t n, void* value, int32_t prefix)
{
    if (value == nullptr || (text == nullptr && n > 0))
        return NBIN_EC_INVALID_ARG;
    if (n == 0) {
        store_count(value, 0);
        return NBIN_EC_EMPTY_STRING;
    }
    if (n > NBIN_HEX_TEXT_MAX)
        return NBIN_EC_TOO_LONG;

    // The digits are decoded where they stand rather than from a copy
    // (unless the value overlaps the text), and the text ends at its first
    // zero byte: an odd n puts a virtual '0' in front, and a last unpaired
    // digit is dropped, exactly as a copied work text would read.  The
    // prefix is never read past n.
    uint32_t skip = prefix != 0 ? (n < 2 ? n : 2) : 0;
    const char* p = text + skip;
    size_t avail = n - skip;
    uint8_t* out = static_cast<uint8_t*>(value) + NBIN_VALUE_LEN_SIZE;
    bool odd = (n & 1u) != 0;
    uint32_t count = 0;
    if (disjoint(p, avail, value, NBIN_VALUE_LEN_SIZE + (avail + 1) / 2)) {
        // Texts seldom hold a zero byte: decode them whole, and look for
        // one only when that fails (a zero byte is no digit, and a whole
        // text never leaves a real character unpaired).
        if (!decode_text(p, avail, odd, out, &count)) {
            const void* nul = memchr(p, 0, avail);
            if (nul == nullptr)
                return NBIN_EC_BAD_HEX;
            size_t len = static_cast<size_t>(static_cast<const char*>(nul) - p);
            if (!decode_text(p, len, odd, out, &count))
                return NBIN_EC_BAD_HEX;
        }
    } else {
        const void* nul = memchr(p, 0, avail);
        size_t len = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - p) : avail;
        if (!decode_text_copied(p, len, odd, out, &count))
            return NBIN_EC_BAD_HEX;
    }
    store_count(value, count);
    return 0;
}

int32_t nbin_from_char(const char* text, void* value)
{
    if (text == nullptr)
        return NBIN_EC_INVALID_ARG;
    // One past the limit is enough to tell a text that is too long.
    size_t n = strnlen(text, NBIN_HEX_TEXT_MAX + 1);
    return nbin_from_char_ex(text, static_cast<uint32_t>(n), value, 1);
}

int32_t nbin_to_int_by_ntype_len(const uint8_t* bytes, uint32_t n, uint32_t w, uint64_t* out)
{
    if (out == nullptr || (bytes == nullptr && n > 0))
        return NBIN_EC_INVALID_ARG;
    // More than 8 significant bytes cannot reach a 64-bit result; taking
    // them would drop the high ones silently.
    if (w > 8)
        w = 8;
    uint32_t k = n < w ? n : w;
    uint8_t lead = 0;
    for (uint32_t i = 0; i < n - k; ++i)
        lead |= bytes[i];
    if (lead != 0)
        return NBIN_EC_OVERFLOW;
    uint64_t v = 0;
    for (uint32_t i = n - k; i < n; ++i)
        v = (v << 8) | bytes[i];
    *out = v;
    return 0;
}

int32_t nbin_to_lint64(const uint8_t* bytes, uint32_t n, uint64_t* out)
{
    return nbin_to_int_by_ntype_len(bytes, n, 8, out);
}

uint32_t base64_encode(const uint8_t* bytes, uint32_t n, char* text, uint32_t size)
{
    static const char alphabet[] = BASE64_ALPHABET;
    uint64_t need = 4 * ((static_cast<uint64_t>(n) + 2) / 3) + 1;
    if (text == nullptr || (bytes == nullptr && n > 0) || size < need)
        return 0;
    char* t = text;
    uint32_t i = 0;
    for (; i + 3 <= n; i += 3) {
        uint32_t g = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        t[0] = alphabet[g >> 18];
        t[1] = alphabet[(g >> 12) & 63];
        t[2] = alphabet[(g >> 6) & 63];
        t[3] = alphabet[g & 63];
        t += 4;
    }
    if (n - i == 1) {
        uint32_t g = uint32_t{bytes[i]} << 16;
        t[0] = alphabet[g >> 18];
        t[1] = alphabet[(g >> 12) & 63];
        t[2] = '=';
        t[3] = '=';
        t += 4;
    } else if (n - i == 2) {
        uint32_t g = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8);
        t[0] = alphabet[g >> 18];
        t[1] = alphabet[(g >> 12) & 63];
        t[2] = alphabet[(g >> 6) & 63];
        t[3] = '=';
        t += 4;
    }
    *t = '\0';
    return static_cast<uint32_t>(t - text);
}

} // extern "C"
