// Character-set conversion between the local code pages and UTF-8, and
// between GBK and GB18030.
//
// Converters share one form: (source, source length, [code page],
// destination, capacity, out characters, out consumed, out written).  They
// never write past the capacity and never write a terminator.  Results:
//   0       done (the lenient _ex forms also stop with 0 before a cut last
//           character)
//   101     the destination is full; consumed/written say where to resume
//           (never inside a character: a character is written whole or not
//           at all)
//   -6819   the source ends inside a character (strict forms); the offsets
//           point at that character
//   -2011   the code page is not supported by this converter
// Unmappable characters never fail a conversion: they become U+FFFD (GBK,
// GB18030) or '?' towards UTF-8, A3 BF (GBK, GB18030) or '?' towards the
// local code page.
#ifndef RVI_TEXT_CHARSET_H
#define RVI_TEXT_CHARSET_H

#include <stdint.h>

#include "text/charset_tables.h"

#ifdef __cplusplus
extern "C" {
#endif

// Code-page ids.
enum pg_encoding {
    PG_UTF8 = 1,
    PG_GBK = 2,
    PG_BIG5 = 3,
    PG_ISO_8859_9 = 4,
    PG_EUC_JP = 5,
    PG_EUC_KR = 6,
    PG_KOI8R = 7,
    PG_ISO_8859_1 = 8,
    PG_SQL_ASCII = 9,
    PG_GB18030 = 10,
    PG_ISO_8859_11 = 11,
    PG_UTF16 = 12
};

#define CHARSET_CVT_OK 0
#define CHARSET_CVT_DEST_FULL 101
#define CHARSET_CVT_CUT_CHAR (-6819)
#define CHARSET_CVT_UNSUPPORTED (-2011)

typedef int32_t (*charset_cvt_fn)(const char* src, uint32_t src_len, int32_t code_page, char* dst,
                                  uint32_t dst_cap, uint32_t* n_chars, uint32_t* consumed,
                                  uint32_t* written);

// Fixed character width per code-page id (index 0 unused): 1 for the
// single-byte code pages, 0 (variable) for the others.
extern const uint8_t pg_mblen_arr[13];

// ---------------------------------------------------------------- converters
// Local text (code page 2..11) to UTF-8.  Code page 8 is converted by
// arithmetic, 9 is copied unchanged; 1 and unknown ids convert nothing and
// return 0.
int32_t LocalToUtf(const char* src, uint32_t src_len, int32_t code_page, char* dst,
                   uint32_t dst_cap, uint32_t* n_chars, uint32_t* consumed, uint32_t* written);
int32_t LocalToUtf_ex(const char* src, uint32_t src_len, int32_t code_page, char* dst,
                      uint32_t dst_cap, uint32_t* n_chars, uint32_t* consumed, uint32_t* written);
// UTF-8 to local text (code page 2..11).
int32_t UtfToLocal(const char* src, uint32_t src_len, int32_t code_page, char* dst,
                   uint32_t dst_cap, uint32_t* n_chars, uint32_t* consumed, uint32_t* written);
int32_t UtfToLocal_ex(const char* src, uint32_t src_len, int32_t code_page, char* dst,
                      uint32_t dst_cap, uint32_t* n_chars, uint32_t* consumed, uint32_t* written);
// GBK <-> GB18030.  The plain forms copy an incomplete last character
// unchanged, the _ex forms stop before it.
int32_t GbkToGb18030(const char* src, uint32_t src_len, char* dst, uint32_t dst_cap,
                     uint32_t* n_chars, uint32_t* consumed, uint32_t* written);
int32_t GbkToGb18030_ex(const char* src, uint32_t src_len, char* dst, uint32_t dst_cap,
                        uint32_t* n_chars, uint32_t* consumed, uint32_t* written);
int32_t Gb18030ToGbk(const char* src, uint32_t src_len, char* dst, uint32_t dst_cap,
                     uint32_t* n_chars, uint32_t* consumed, uint32_t* written);
int32_t Gb18030ToGbk_ex(const char* src, uint32_t src_len, char* dst, uint32_t dst_cap,
                        uint32_t* n_chars, uint32_t* consumed, uint32_t* written);

// ---------------------------------------------------------------- widths
// Width of the character that starts at text[offset] (GB18030 also reads
// text[offset + 1] when the first byte is 0x81..0xFE); 0 for an unknown id.
int32_t encoding_mblen(int32_t code_page, const char* text, uint32_t offset);
// 1 for ids 1..12, else 0.
int32_t pg_check_encoding(int32_t id);
// Bytes below 0x80 at the start of text[0, len): in every code page but UTF-16
// (and in unknown ids, which count bytes) each is a character of width 1.
uint64_t zv_ascii_prefix_len(const char* text, uint64_t len);
// "PG_UTF8" ... "PG_UTF16", "UNKNOWN" for any other id.
const char* zv_get_code_str_by_id(int32_t id);
// The whole characters at the front of text[0, len), max_chars of them at most: how many
// (*n_chars) and their bytes (*n_bytes); 1 when the walk stopped before a character that runs
// past len (fewer than max_chars were counted then), else 0.  Widths are encoding_mblen's,
// with a lead byte that is the last byte cut and unknown ids counting bytes.  Every count of
// characters, cut and character position of text goes through here.
int32_t zv_walk_chars(const char* text, uint64_t len, int32_t code_page, uint64_t max_chars,
                      uint64_t* n_chars, uint64_t* n_bytes);
// Tests: 1 keeps the whole count of UTF-8 and the UTF-16 to UTF-8 conversion to their 16-byte
// vector steps where the processor would take 32-byte ones, 0 lets them choose again.
void zv_walk_chars_narrow_for_test(int32_t narrow);
// 1 when the text steps take 32-byte vectors (the processor has them, no test narrowed them).
int32_t zv_text_avx2(void);
// Whole characters of the text: 0, or -6819 when the last one is cut (then
// *n_bytes covers the whole characters only).  Unknown ids count bytes.
int32_t zv_get_valid_chars(const char* text, uint32_t len, int32_t code_page, uint32_t* n_chars,
                           uint32_t* n_bytes);
// Index of the last character (characters less one, 0 for empty text) and
// the bytes of whole characters of UTF-8 text; -6819 when the last is cut.
int32_t zv_utf8_char_number(const char* text, uint32_t len, uint32_t* last_index,
                            uint32_t* n_bytes);
// 1 when the text starts with the ideographic space (E3 80 80 in UTF-8,
// A1 A1 in GBK, EUC-KR and GB18030), its width in *width; else 0.
int32_t zv_is_space_SBC_case(const char* text, uint32_t len, uint32_t* width, int32_t code_page);
// Unicode value of each character up to the length or a NUL byte.  `vals`
// must hold `len` entries.  0, -6819 when the last character is cut, -2011
// for code pages without a mapping (UTF-16, unknown ids).
int32_t zv_get_char_unicode_vals(const char* text, uint32_t len, int32_t code_page, uint32_t* vals,
                                 uint32_t* count);

// ---------------------------------------------------------------- helpers
// UTF-8 of a code point packed big-endian; EF BF BD above U+10FFFF.
uint32_t zv_unicode2utf8(uint32_t cp);
// Code point of the UTF-8 sequence whose bytes are b0.. (as many as the lead
// byte says); U+FFFD for a byte that starts no sequence.
uint32_t zv_utf82unicode(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3);
// Code point of packed UTF-8.
uint32_t utf8_to_unicode_value(uint32_t packed);
// GB18030 four-byte code of the supplementary planes -> packed UTF-8;
// EF BF BD when the bytes are not such a code.
uint32_t zv_gb18030_utf8_ex(uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4);
// Four-byte UTF-8 of U+10000..U+10FFFF -> packed GB18030 four-byte code;
// 0 when the bytes are not such a character.
uint32_t zv_utf8_gb18030_ex(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3);

// The table of a code page: to_utf8 != 0 gives the LU table.  0 or -2011.
int32_t choose_map(int32_t code_page, int32_t to_utf8, const charset_map_pair** map,
                   uint32_t* count);
// Index of the pair whose `from` equals key, else of the pair where the
// search ended (the caller compares); -1 for an empty table.
int32_t bin_search2(const charset_map_pair* map, uint32_t count, uint32_t key);

// The workers behind the converters (lenient != 0 selects the _ex form).
int32_t iso8859_1_to_utf8(const char* src, uint32_t src_len, char* dst, uint32_t dst_cap,
                          uint32_t* n_chars, uint32_t* consumed, uint32_t* written);
int32_t utf8_to_iso8859_1(const char* src, uint32_t src_len, char* dst, uint32_t dst_cap,
                          uint32_t* n_chars, uint32_t* consumed, uint32_t* written,
                          int32_t lenient);
int32_t LocalToUtf_convert_code_with_map(const char* src, uint32_t src_len, int32_t code_page,
                                         char* dst, uint32_t dst_cap, uint32_t* n_chars,
                                         uint32_t* consumed, uint32_t* written, int32_t lenient);
int32_t UtfToLocal_convert_with_map(const char* src, uint32_t src_len, int32_t code_page, char* dst,
                                    uint32_t dst_cap, uint32_t* n_chars, uint32_t* consumed,
                                    uint32_t* written, int32_t lenient);
int32_t GbkToGb18030_inner(const char* src, uint32_t src_len, char* dst, uint32_t dst_cap,
                           uint32_t* n_chars, uint32_t* consumed, uint32_t* written,
                           int32_t stop_before_cut);
int32_t Gb18030ToGbk_inner(const char* src, uint32_t src_len, char* dst, uint32_t dst_cap,
                           uint32_t* n_chars, uint32_t* consumed, uint32_t* written,
                           int32_t stop_before_cut);

#ifdef __cplusplus
}
#endif

#endif
