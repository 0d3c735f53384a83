// Pieces shared by the converters of charset.cpp and utf16.cpp: the
// conversion cursor, and one character at a time through the local -> UTF-8
// tables for converters that do not write UTF-8.  C++ only.
#ifndef RVI_TEXT_CHARSET_STEP_H
#define RVI_TEXT_CHARSET_STEP_H

#include <stdint.h>

#ifdef __cplusplus
namespace rvi::text {

namespace cvt {

// Source and destination of one conversion call and how far it has come.
struct Cursor {
    const uint8_t* s;
    uint32_t n;
    uint8_t* d;
    uint32_t cap;
    uint32_t i = 0;
    uint32_t o = 0;
    uint32_t chars = 0;
};

// A null source counts as empty, a null destination as full.
inline Cursor make_cursor(const char* src, uint32_t src_len, char* dst, uint32_t dst_cap) {
    Cursor c;
    c.s = reinterpret_cast<const uint8_t*>(src);
    c.n = src ? src_len : 0;
    c.d = reinterpret_cast<uint8_t*>(dst);
    c.cap = dst ? dst_cap : 0;
    return c;
}

// Stores the offsets of the call (each out pointer may be null), returns rc.
inline int32_t finish(const Cursor& c, int32_t rc, uint32_t* n_chars, uint32_t* consumed,
                      uint32_t* written) {
    if (n_chars) *n_chars = c.chars;
    if (consumed) *consumed = c.i;
    if (written) *written = c.o;
    return rc;
}

// Bytes of a packed code, leading zero bytes not counted (at least 1).
inline uint32_t packed_len(uint32_t v) {
    return v < 0x100 ? 1 : v < 0x10000 ? 2 : v < 0x1000000 ? 3 : 4;
}

inline bool in(uint32_t b, uint32_t lo, uint32_t hi) { return b - lo <= hi - lo; }

}  // namespace cvt

// The non-ASCII character of a table code page (GBK, BIG5, ISO-8859-9,
// EUC-JP, EUC-KR, KOI8-R, GB18030, ISO-8859-11) at s, rem bytes left: its
// width in *width and its packed UTF-8 in *utf8, with the replacements and
// the lead-byte-only rule of LocalToUtf.  0, -6819 when the text ends inside
// the character, -2011 for any other code page.
int32_t local_char_to_utf8(int32_t code_page, const uint8_t* s, uint32_t rem, uint32_t* width,
                           uint32_t* utf8);

}  // namespace rvi::text
#endif

#endif
