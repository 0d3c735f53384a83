// Character widths per code page, code-page names and the character
// counters built on them.
#include "text/charset.h"

#include <cstring>

namespace {

inline bool in(uint32_t b, uint32_t lo, uint32_t hi) { return b - lo <= hi - lo; }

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
uint32_t width_in(int32_t cp, const uint8_t* s, uint32_t rem) {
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

}  // namespace

extern "C" {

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
    uint64_t i = 0;
    for (; i + 8 <= len; i += 8) {
        uint64_t w;
        std::memcpy(&w, s + i, 8);
        const uint64_t hi = w & 0x8080808080808080ULL;
        if (hi != 0) return i + static_cast<uint64_t>(__builtin_ctzll(hi)) / 8;
    }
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
    const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
    uint32_t i = 0, k = 0;
    int32_t rc = CHARSET_CVT_OK;
    if (s) {
        while (i < len) {
            uint32_t w = width_in(code_page, s + i, len - i);
            if (w > len - i) {
                rc = CHARSET_CVT_CUT_CHAR;
                break;
            }
            i += w;
            ++k;
        }
    }
    if (n_chars) *n_chars = k;
    if (n_bytes) *n_bytes = i;
    return rc;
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
