// Hexadecimal text, big-endian integers and base64 over plain byte strings.
#include "calc/binhex.h"

#include <array>
#include <cstring>

namespace {

constexpr uint8_t kNotHex = 0xFF;

constexpr std::array<uint8_t, 256> make_hex_values()
{
    std::array<uint8_t, 256> t{};
    for (auto& v : t) v = kNotHex;
    for (int d = 0; d < 10; ++d) t['0' + d] = static_cast<uint8_t>(d);
    for (int d = 0; d < 6; ++d) {
        t['a' + d] = static_cast<uint8_t>(10 + d);
        t['A' + d] = static_cast<uint8_t>(10 + d);
    }
    return t;
}

// Digit values; anything that is no digit has its high half set, so one OR
// over a run of lookups tells whether the whole run was valid.
constexpr std::array<uint8_t, 256> kHexValue = make_hex_values();

// One upper-case digit without a table: 'A' lies 7 characters past '9' + 1.
inline char hex_digit(unsigned d)
{
    return static_cast<char>(d + '0' + ((9u - d) >> 31) * 7u);
}

inline uint8_t hex_value(char c)
{
    return kHexValue[static_cast<unsigned char>(c)];
}

void write_digits(const uint8_t* bytes, uint32_t n, char* text)
{
    for (uint32_t i = 0; i < n; ++i) {
        text[2 * i] = hex_digit(bytes[i] >> 4);
        text[2 * i + 1] = hex_digit(bytes[i] & 0xFu);
    }
    text[2 * static_cast<size_t>(n)] = '\0';
}

// Digit pairs of text[0 .. 2 * pairs) into out; false on a non-digit (the
// bytes written before it stay).
bool read_pairs(const char* text, size_t pairs, uint8_t* out)
{
    uint8_t bad = 0;
    for (size_t i = 0; i < pairs; ++i) {
        uint8_t hi = hex_value(text[2 * i]);
        uint8_t lo = hex_value(text[2 * i + 1]);
        bad |= hi | lo;
        out[i] = static_cast<uint8_t>((hi << 4) | (lo & 0xFu));
    }
    return (bad & 0xF0u) == 0;
}

void store_count(void* value, uint32_t count)
{
    memcpy(value, &count, sizeof count);
}

} // namespace

extern "C" {

void convert_str(uint8_t byte, char* out)
{
    if (out == nullptr) return;
    out[0] = hex_digit(byte >> 4);
    out[1] = hex_digit(byte & 0xFu);
}

uint32_t convert_hex(char c)
{
    uint8_t v = hex_value(c);
    return v == kNotHex ? NBIN_NOT_HEX : v;
}

int32_t nbin_to_char_ex(const uint8_t* bytes, uint32_t n, char* text, int32_t prefix)
{
    if (text == nullptr || (bytes == nullptr && n > 0)) return NBIN_EC_INVALID_ARG;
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
    if (text == nullptr || out_n == nullptr) return NBIN_EC_INVALID_ARG;
    size_t chars = len != 0 ? len : strlen(text);
    if (chars >= 2 && out == nullptr) return NBIN_EC_INVALID_ARG;
    if (!read_pairs(text, chars / 2, out)) return NBIN_EC_BAD_HEX;
    *out_n = static_cast<uint32_t>(chars / 2);
    return 0;
}

int32_t nbin_from_char_low(const char* text, uint8_t* out, uint32_t* out_n)
{
    return nbin_from_char_low_with_len(text, 0, out, out_n);
}

int32_t nbin_from_char_ex(const char* text, uint32_t n, void* value, int32_t prefix)
{
    if (value == nullptr || (text == nullptr && n > 0)) return NBIN_EC_INVALID_ARG;
    if (n == 0) {
        store_count(value, 0);
        return NBIN_EC_EMPTY_STRING;
    }
    if (n > NBIN_HEX_TEXT_MAX) return NBIN_EC_TOO_LONG;

    // The digits are decoded where they stand instead of in a copy: the
    // text counts up to its first zero byte, an odd n puts a virtual '0'
    // in front, and a last unpaired digit is dropped, exactly as a copied
    // work text would read.  The prefix is never read past n.
    uint32_t skip = prefix != 0 ? (n < 2 ? n : 2) : 0;
    const char* p = text + skip;
    size_t avail = n - skip;
    const void* nul = memchr(p, 0, avail);
    size_t len = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - p) : avail;

    uint8_t* out = static_cast<uint8_t*>(value) + NBIN_VALUE_LEN_SIZE;
    uint32_t count = 0;
    if ((n & 1u) != 0 && len > 0) {
        uint8_t lo = hex_value(*p);
        if (lo == kNotHex) return NBIN_EC_BAD_HEX;
        out[count++] = lo;
        ++p;
        --len;
    }
    if (!read_pairs(p, len / 2, out + count)) return NBIN_EC_BAD_HEX;
    count += static_cast<uint32_t>(len / 2);
    store_count(value, count);
    return 0;
}

int32_t nbin_from_char(const char* text, void* value)
{
    if (text == nullptr) return NBIN_EC_INVALID_ARG;
    // One past the limit is enough to tell a text that is too long.
    size_t n = strnlen(text, NBIN_HEX_TEXT_MAX + 1);
    return nbin_from_char_ex(text, static_cast<uint32_t>(n), value, 1);
}

int32_t nbin_to_int_by_ntype_len(const uint8_t* bytes, uint32_t n, uint32_t w, uint64_t* out)
{
    if (out == nullptr || (bytes == nullptr && n > 0)) return NBIN_EC_INVALID_ARG;
    // More than 8 significant bytes cannot reach a 64-bit result; taking
    // them would drop the high ones silently.
    if (w > 8) w = 8;
    uint32_t k = n < w ? n : w;
    uint8_t lead = 0;
    for (uint32_t i = 0; i < n - k; ++i) lead |= bytes[i];
    if (lead != 0) return NBIN_EC_OVERFLOW;
    uint64_t v = 0;
    for (uint32_t i = n - k; i < n; ++i) v = (v << 8) | bytes[i];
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
    if (text == nullptr || (bytes == nullptr && n > 0) || size < need) return 0;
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
