/* String operations on text in the database character set: stepping, byte
 * offsets of character positions, comparison, copying whole characters,
 * substrings, case conversion and reversal.  Character boundaries come from
 * the selected length functions (text/mbs_len.h).  Functions that take a
 * byte length never read past it; NUL-terminated text is never read past its
 * NUL. */
#ifndef RVI_CALC_MBS_OPS_H
#define RVI_CALC_MBS_OPS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The text ends inside a character. */
#define MBS_ERR_REVERSE_CUT (-6108)

/* ------------------------------------------------------------ stepping */
/* p when *p is NUL, else the next character. */
char* zv_mbsinc(const char* p);
/* p + the length of its character when that is less than avail, else null. */
char* zv_mbsinc_ex(const char* p, int avail);
/* p advanced by n characters, stopping at a NUL; p for null p or n 0. */
char* zv_mbsninc(const char* p, uint32_t n);
/* Position after n characters of len bytes (a character running past the
 * end counts up to the end), *left = bytes after it; null with *left 0 when
 * the text has fewer than n characters; n < 1: p with *left = len. */
char* zv_mbsninc_ex(const char* p, uint32_t len, int n, uint32_t* left);
/* Position after skip characters, *bytes = bytes of the next count
 * characters (up to the end of the text); null with *bytes 0 when the text
 * ends before skip characters or skip is negative. */
char* zv_mbsninc_count_ex(const char* p, uint32_t len, int skip, int count, uint32_t* bytes);
/* Byte offset after the first n characters: 0 for n 0; -1 when the text
 * holds fewer than n characters; the end offset of the n-th character even
 * when it runs past len. */
int32_t zv_mbget_byte_offset(const char* p, uint32_t len, uint32_t n);
/* 1 when off starts a character; else 0 and *acc grows by the offset of the
 * next character start after off (by len when none is within the text). */
int32_t zv_char_start(const char* s, uint32_t len, uint32_t off, int32_t* acc);
/* 1 when any of the len bytes, taken as a lead byte, gives a length of 2 or
 * more. */
int32_t zv_translate_from_str_has_mb(const char* s, uint32_t len);
/* 1 when the name holds no ',' or ':' character of its own, else 0 (also
 * for null). */
int32_t label_check_compose_name_valid(const char* name);

/* ------------------------------------------------------------ comparison */
/* First n characters of NUL-terminated a and b (lengths from a), byte by
 * byte: the difference of the first differing bytes, 0 when equal. */
int zv_mbsncmp(const char* a, const char* b, uint32_t n);
/* The same within alen and blen bytes; a text that ends first sorts
 * first. */
int zv_mbsncmp_ex(const char* a, uint32_t alen, const char* b, uint32_t blen, uint32_t n);
/* memcmp of b with the last n bytes of a; 1 when a is shorter than n. */
int zv_memrcmp(const char* a, uint32_t alen, const char* b, uint32_t n);

/* ------------------------------------------------------------ copying */
char* zv_mbscpy(char* dst, const char* src);
/* Copies whole characters until at least n bytes are copied (the last one
 * is never split, so up to n + 5 bytes), then a NUL. */
char* zv_mbsncpy(char* dst, const char* src, uint32_t n);
/* Takes whole characters of src while each fits in what is left of
 * dst_cap, src_len lasts and fewer than n are taken; copies them to dst
 * when dst is not null.  1 when exactly n were taken, else 0. */
int32_t zv_mbcpy_chars(const char* src, uint32_t src_len, uint32_t n, char* dst, uint32_t dst_cap,
                       uint32_t* bytes, uint32_t* chars);
/* Copies up to n characters; each character taken costs its length plus
 * one against len.  *cut = len - used when a character does not fit.
 * Result: characters copied. */
int32_t zv_mbgetstr_end(const char* src, uint32_t len, int n, char* dst, int32_t* bytes, int32_t* cut);
/* Skips skip characters, appends up to n characters at dst + *dst_len.
 * *cut = 1 when a character runs past len.  Result: characters copied. */
int32_t zv_mbsubstr_end(const char* src, uint32_t len, int skip, int n, char* dst, uint32_t* dst_len,
                        int32_t* cut);

/* ------------------------------------------------------------ case */
char* zv_mbslwr(char* s);
char* zv_mbsupr(char* s);
/* In place, stopping before a character that runs past len. */
char* zv_mbsupper_ex(char* s, uint32_t len);
char* zv_mbslower_ex(char* s, uint32_t len);

/* ------------------------------------------------------------ reversal */
char* zv_mbsrev(char* s);
/* null (text unchanged) when a character runs past len. */
char* zv_mbsrev_ex(char* s, uint32_t len);
/* 0, or MBS_ERR_REVERSE_CUT; byte-wise under compatibility mode 2. */
int32_t zv_mbsrev_with_compatible_mode(char* s, uint32_t len);

#ifdef __cplusplus
}
#endif

#endif
