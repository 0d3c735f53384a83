// One character at a time through the local -> UTF-8 tables, for converters
// that do not write UTF-8 (UTF-16).  C++ only.
#ifndef RVI_TEXT_CHARSET_STEP_H
#define RVI_TEXT_CHARSET_STEP_H

#include <stdint.h>

#ifdef __cplusplus
namespace rvi::text {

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
