/* Decimal text: reading text into a decimal (`xdec`, calc/dec_value.h),
 * alone or fitted to a column's NUMBER(p, s) / FLOAT(p), and the four
 * printers: scientific, plain positional, fixed-scale with zero padding, and
 * the digit string without a point that the number format models split into
 * positions.  Also the short scientific text of a double or float and the
 * texts of the special floating-point values.
 *
 * The reader takes exactly the given bytes (no terminator needed; a zero byte
 * is an ordinary, invalid character): blanks around the number, a sign,
 * digits with at most one point, an exponent ('e' or 'E', optional sign,
 * digits) counted by its full value.  More than 20 pairs are rounded half up
 * at the 21st; a magnitude below 10^-128 reads as zero.  Status: 0; 109 for
 * empty or all-blank text (value zero); -6102 for text longer than 32,767
 * bytes, more than 40 integer digits or a magnitude of 10^124 or more; -6111
 * for a character that is not allowed; -6128 for a sign or exponent letter
 * with nothing to act on; -6108 for a fitted read with more integer digits
 * than p - s.  On a negative status the output value is left untouched.
 *
 * Printers write into the caller's buffer and end the text with a zero byte;
 * nothing allocates, locks or keeps state. */
#ifndef RVI_CALC_DEC_TEXT_H
#define RVI_CALC_DEC_TEXT_H

#include <stdint.h>

#include "calc/dec_value.h"

#ifdef __cplusplus
extern "C" {
#endif

#define XDEC_EC_EMPTY_TEXT 109         /* Try convert empty string (warning) */
#define XDEC_EC_STR_TRUNC (-6108)      /* String truncated */
#define XDEC_EC_CAST_FAIL (-6111)      /* Fail to cast string */
#define XDEC_EC_INVALID_NUMBER (-6128) /* Invalid number */
#define XDEC_TEXT_MAX 32767            /* longest text the reader takes */
#define XDEC_SCI_TEXT_BUF 48           /* scientific text and its zero byte */
#define XDEC_DIGITS_BUF 1024           /* xdec_to_char2_without_dot output */
#define ZV_DOU2CHAR_BUF 32             /* zv_dou2char output */
#define ZV_SPECIAL_TEXT_BUF 5          /* zv_double_special_to_str output */
#define ZV_SPECIAL_NONE 100            /* not a special value */

/* Text to decimal; see above.  On 109 the value is zero. */
int32_t xdec_from_char(xdec* value, const char* text, uint32_t len);
/* Text into a column of precision p (0: none) and scale s (129: FLOAT(p)):
 * read, then p - s below the integer digits (p, s nonzero) gives -6108, then
 * the value is rounded to the type (xdec_format): -6102 when it cannot fit.
 * Empty text gives zero and 0 here, 109 from the _prec2 form; the _low form
 * takes that choice as a flag (nonzero: 0). */
int32_t xdec_from_char_with_len_prec(const char* text, uint32_t len, uint8_t p, uint8_t s, xdec* value);
int32_t xdec_from_char_with_len_prec2(const char* text, uint32_t len, uint8_t p, uint8_t s, xdec* value);
int32_t xdec_from_char_with_len_prec_low(const char* text, uint32_t len, uint8_t p, uint8_t s,
                                         int32_t empty_is_ok, xdec* value);
/* The fitting of the readers above alone, for a value made exactly by other
 * means: 0 with the fitted value in place, or -6108 or the rounding's
 * refusal. */
int32_t xdec_fit_with_len_prec(xdec* value, uint8_t p, uint8_t s);

/* Scientific text (1.23E2, -5E-2, 1.5): at most 47 characters.  0, or -6111
 * when buf_size cannot hold the text and its zero byte (nothing written). */
int32_t xdec_to_char(const xdec* value, char* buf, uint32_t buf_size, uint32_t* out_len);
/* Length of the plain text, with room for a point (one more than an integer
 * needs). */
int32_t xdec_to_char_len(const xdec* value);
/* Plain text in at most room characters (buf holds room + 1 bytes): rounded
 * half away from zero to fit when it is longer.  0, or -6111 when the
 * integer part does not fit (no text longer than room is written). */
int32_t xdec_to_char2(const xdec* value, char* buf, uint32_t room, uint32_t* out_len);
/* The plain text of a positive stored form read straight from its bytes, without loading
 * the value: xdec_to_char2's text for it (with room for any stored form), for the fetch road
 * that turns every DEC column value into text.  The form is checked as xdec_validate checks a
 * positive one.  Its length (buf holds XDEC_PLAIN_FAST_BUF bytes; no zero byte), or -1 for a
 * form left to the general road: zero, negative or malformed. */
#define XDEC_PLAIN_FAST_BUF 192
int32_t xdec_rec_plain_fast(const uint8_t* rec, uint32_t len, char* buf);
/* The same text straight into dst of cap bytes with a zero byte after it: its length when both
 * fit, else -1 with nothing written in dst (also for the forms left to the general road). */
int32_t xdec_rec_plain_fast_to(const uint8_t* rec, uint32_t len, char* dst, int64_t cap);
/* Plain text rounded to s places and padded with zeros to s fraction digits
 * as room allows; zero prints 0.  p = s = 0 or s = 129: as xdec_to_char2.
 * 0, -6102 (more than p - s integer digits, also through a rounding carry)
 * or -6111. */
int32_t xdec_to_char_with_zero(const xdec* value, char* buf, uint32_t room, uint16_t p, uint16_t s,
                               uint32_t* out_len);
/* The digits rounded to exactly n fraction digits, without the point (1.25,
 * n = 3: 1250; -0.25: -0250; a value that rounds to zero: 0) in buf of
 * XDEC_DIGITS_BUF bytes; *out_index gets the text length - 1.  0, or -6111
 * when n is negative or the digits need more than 1,023 characters. */
int32_t xdec_to_char2_without_dot(const xdec* value, char* buf, int32_t n, int32_t* out_index);

/* Short scientific text of a double (kind nonzero, 15 mantissa decimals) or a
 * float (kind 0, 7): 1.5E0, -1.23E-3, 0E0; inf, -inf, nan as the C library
 * prints them.  buf holds ZV_DOU2CHAR_BUF bytes; returns the length. */
int32_t zv_dou2char(int32_t kind, char* buf, double value);
/* 0 and the value when text (len bytes, any case) is inf, infinity, nan,
 * -inf or -infinity; else, or with enable 0, 100. */
int32_t zv_double_special_from_str(int32_t enable, const char* text, uint32_t len, double* out);
int32_t zv_float_special_from_str(int32_t enable, const char* text, uint32_t len, float* out);
/* Inf, -Inf or Nan with a zero byte into buf (ZV_SPECIAL_TEXT_BUF bytes) and
 * 0; 100 for a finite value or with enable 0. */
int32_t zv_double_special_to_str(int32_t enable, char* buf, uint32_t* out_len, double value);

#ifdef __cplusplus
}
#endif

#endif
