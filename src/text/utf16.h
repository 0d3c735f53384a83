// Conversion between UTF-16 and the local code pages.
//
// UTF-16 text is an array of 16-bit units in the machine's byte order, given
// by its length in bytes; it need not be aligned.  The converters have the
// form and the results of the UTF-8 converters (text/charset.h): 0 done,
// 101 the destination is full (consumed/written say where to resume, never
// inside a character), -6819 the text ends inside a character or holds a
// sequence this converter refuses (the offsets point at it), -2011 the code
// page is not supported here.  Nothing is terminated.
//
// Supported code pages: UTF-8 (1) and ISO-8859-1 (8) by arithmetic, GBK (2),
// ISO-8859-9 (4), EUC-KR (6) and GB18030 (10) through the code-page tables,
// and code page 11 as TIS-620 by arithmetic: only the bytes A1..DA and
// DF..FB (U+0E01..U+0E3A, U+0E3F..U+0E5B) are Thai characters on this road,
// any other byte or unit stops the conversion with -6819.
#ifndef RVI_TEXT_UTF16_H
#define RVI_TEXT_UTF16_H

#include <stdint.h>

#include "text/charset_tables.h"

#ifdef __cplusplus
extern "C" {
#endif

// Local text to UTF-16.  Unmappable characters become U+FFFD (GBK, GB18030)
// or U+003F.
int32_t LocalToUtf16(const char* src, uint32_t src_len, int32_t code_page, char* dst,
                     uint32_t dst_cap, uint32_t* n_chars, uint32_t* consumed, uint32_t* written);
// UTF-16 to local text.  Unmappable characters become A3 BF (GBK, GB18030)
// or '?'.  A high surrogate not followed by a low one, and a lone low
// surrogate, give -6819 towards UTF-8 and GB18030.
int32_t Utf16ToLocal(const char* src, uint32_t src_len, int32_t code_page, char* dst,
                     uint32_t dst_cap, uint32_t* n_chars, uint32_t* consumed, uint32_t* written);

// UTF-16 text taken whole into a local code page, as the wide calls take their input.  A code
// page without a converter of its own (-2011 above) takes a text of ASCII units alone, one
// byte each; any other text, a unit that does not convert (an unpaired surrogate towards
// UTF-8 or GB18030) or a text that ends inside a unit is refused.
// The local bytes of the whole text: 0, or a negative code (nothing counted).
int32_t zv_utf16_whole_to_local_len(const char* src, uint32_t src_len, int32_t code_page,
                                    uint64_t* bytes);
// The whole text into dst (dst_cap bytes, at least its count): 0 with *written; else the code
// of the refusal above, or 101 for a dst_cap below the count (dst then holds no meaning).
int32_t zv_utf16_whole_to_local(const char* src, uint32_t src_len, int32_t code_page, char* dst,
                                uint32_t dst_cap, uint32_t* written);

// The check alone of a UTF-16 text towards UTF-8 or GB18030, where a unit refused is an
// unpaired surrogate: 0 when every high surrogate is followed by a low one and no low one stands
// alone, else -6819 (also for an odd length or a null text).  Nothing is counted.
int32_t utf16_pairs_whole(const char* src, uint32_t src_len);

// The workers behind the converters.
int32_t utf8_to_utf16(const char* src, uint32_t src_len, char* dst, uint32_t dst_cap,
                      uint32_t* n_chars, uint32_t* consumed, uint32_t* written);
// Decodes the UTF-8 sequence at s (rem bytes): its width in *width and its
// value in *cp (U+FFFD above U+10FFFF).  0, or -6819 for a lead byte
// 80..C1, FE or FF, a sequence cut by the end, a continuation byte outside
// 80..BF, an overlong form or an encoded surrogate; -6819 also for null
// pointers.
int32_t utf8_to_utf16_low(const uint8_t* s, uint32_t rem, uint32_t* width, uint32_t* cp);
int32_t utf16_to_utf8(const char* src, uint32_t src_len, char* dst, uint32_t dst_cap,
                      uint32_t* n_chars, uint32_t* consumed, uint32_t* written);
// The UTF-8 bytes of the whole UTF-16 text: 0 with *bytes, or -6819 (nothing stored) where
// utf16_to_utf8 would refuse it (an odd length, an unpaired surrogate, a null text).
int32_t utf16_utf8_len(const char* src, uint32_t src_len, uint64_t* bytes);
// Encodes the code point (at most U+10FFFF) as UTF-8 into out (4 bytes);
// returns the byte count.
uint32_t utf16_to_utf8_low(uint32_t cp, uint8_t* out);
int32_t iso8859_1_to_utf16(const char* src, uint32_t src_len, char* dst, uint32_t dst_cap,
                           uint32_t* n_chars, uint32_t* consumed, uint32_t* written);
int32_t utf16_to_iso8859_1(const char* src, uint32_t src_len, char* dst, uint32_t dst_cap,
                           uint32_t* n_chars, uint32_t* consumed, uint32_t* written);
int32_t tis620_to_utf16(const char* src, uint32_t src_len, char* dst, uint32_t dst_cap,
                        uint32_t* n_chars, uint32_t* consumed, uint32_t* written);
int32_t utf16_to_tis620(const char* src, uint32_t src_len, char* dst, uint32_t dst_cap,
                        uint32_t* n_chars, uint32_t* consumed, uint32_t* written);
int32_t LocalToUtf16_convert_code_with_map(const char* src, uint32_t src_len, int32_t code_page,
                                           char* dst, uint32_t dst_cap, uint32_t* n_chars,
                                           uint32_t* consumed, uint32_t* written);
// The UTF-16 pair table of a table code page (GBK, ISO-8859-9, EUC-KR,
// GB18030): to_utf16 != 0 gives the local code -> code point table, else
// the code point -> local code table, with its count.  0 or -2011.
int32_t choose_map2(int32_t code_page, int32_t to_utf16, const charset_map_pair** map,
                    uint32_t* count);
int32_t Utf16ToLocal_convert_with_map(const char* src, uint32_t src_len, int32_t code_page,
                                      char* dst, uint32_t dst_cap, uint32_t* n_chars,
                                      uint32_t* consumed, uint32_t* written);

#ifdef __cplusplus
}
#endif

#endif
