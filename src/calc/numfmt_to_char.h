/* TO_CHAR of decimals by a number format model (calc/numfmt_model.h): the
 * model text is parsed into its record in an arena of the call, the body of
 * the model's kind is rendered (digit positions with separators and decimal
 * marker, scaling by V, scientific notation, the text-minimum forms,
 * hexadecimal, Roman numerals), then the decorations are applied: currency,
 * blank-for-zero, sign elements and fill mode.
 *
 * The body is built right-aligned in a 1,024-byte work area; the caller's
 * output buffer must hold NUMFMT_OUT_BUF bytes, and every text written to it
 * ends with a zero byte.  A number that does not fit its model is no error:
 * it prints as '#' characters (one per body position and one for the sign,
 * one more with FM or '$'; fifteen for Roman numerals) with result 0.
 * Codes: 0; -6129 for a bad model (also for a missing value, buffer or model
 * text); -4038 for a bad NLS text; -503 when the arena has no room; a
 * decimal routine's own code for a malformed value.  On a failure the
 * caller's buffer is not written and the entry point's name is pushed onto
 * the environment's error stack.  The caller's value is never changed.
 * Nothing is shared but the read-only tables and `local_currency`, so any
 * number of threads may print at once. */
#ifndef RVI_CALC_NUMFMT_TO_CHAR_H
#define RVI_CALC_NUMFMT_TO_CHAR_H

#include <stdint.h>

#include "calc/dec_value.h"
#include "calc/numfmt_model.h"
#include "errlog/errstk.h"
#include "mem/heap.h"

#ifdef __cplusplus
extern "C" {
#endif

#define NUMFMT_OUT_BUF 1024      /* caller's output buffer and the work area */
#define NUMFMT_ROMAN_OVERFLOW 15 /* '#' characters of a Roman numeral that does not fit */
#define NUMFMT_MANTISSA_BUF 128  /* digit strings of the scientific rule */

int32_t xdec_to_char_with_fmt(exec_env* env, const xdec* value, char* out, const char* fmt_text,
                              uint16_t fmt_len);
/* The NLS text is read into the model record before the model is parsed. */
int32_t xdec_to_char_with_nls(exec_env* env, const xdec* value, char* out, const char* fmt_text,
                              uint16_t fmt_len, const char* nls, uint16_t nls_len);

/* Parses the model in heap into *fmt (a record already made, holding NLS
 * settings, or null for a new one) with the context *ctx (null: a new one);
 * 0, -6129 (also when the kind is not 1 to 6) or -503. */
int32_t xdec_to_char_fmt_parse(exec_env* env, const char* text, uint32_t len, num_to_char_fmt** fmt,
                               num_to_char_fmt_ctx** ctx, mem_heap* heap);
/* Body by the model's kind, then the decorations, into out
 * (NUMFMT_OUT_BUF bytes); -6129 for a kind outside 1 to 6. */
int32_t xdec_to_char_with_fmt_low(const xdec* value, char* out, const num_to_char_fmt* fmt,
                                  const num_to_char_fmt_ctx* ctx);

/* Bodies: the undecorated text of one kind into out, with its sign position
 * (a leading blank) where the kind has one, or the overflow text. */
int32_t xdec_to_char_by_common_fmt(const xdec* value, const num_to_char_fmt* fmt, char* out);
int32_t xdec_to_char_by_v_fmt(const xdec* value, const num_to_char_fmt* fmt, char* out);
int32_t xdec_to_char_by_tm_fmt(const xdec* value, const num_to_char_fmt* fmt, char* out);
int32_t xdec_to_char_by_x_fmt(const xdec* value, const num_to_char_fmt* fmt, char* out);
int32_t xdec_to_rnu_char(const xdec* value, const num_to_char_fmt* fmt, char* out);
int32_t xdec_to_rnl_char(const xdec* value, const num_to_char_fmt* fmt, char* out);
/* Scientific body of an EEEE model or of TME. */
int32_t xdec_to_char_eeee_rule_fmt(const xdec* value, const num_to_char_fmt* fmt, char* out);

/* Decimal exponent of the first significant digit (0 for zero). */
int32_t get_xdec_base10_weight(const xdec* value);
/* The significant digits of the magnitude, the first being the mantissa's
 * integer digit, into digits (NUMFMT_MANTISSA_BUF bytes, zero-terminated);
 * returns their number, 0 for zero. */
int32_t xdec_get_eeee_integer_decimal(const xdec* value, char* digits);
/* Turns the two-digit texts of n digit pairs into the mantissa digits in
 * place: the leading zero of a one-digit first pair goes (the digits move
 * one decimal position) and so do trailing zeros; returns the length. */
int32_t xdec_update_value_str(char* digits, int32_t n);
/* Rounds the mantissa digits (*len of them) half up to keep digits, padding
 * with zeros when fewer; a carry to 10 leaves 1 and zeros and returns
 * exp10 + 1, otherwise exp10. */
int32_t get_xdec_base10_weight_after_round(char* digits, int32_t* len, int32_t keep, int32_t exp10);

/* Digits of the magnitude with exactly n_frac fraction digits and at least
 * one integer digit, no sign, no point, into digits (NUMFMT_OUT_BUF bytes);
 * *len gets their number.  0 or a decimal routine's code. */
int32_t xdec_to_char_decimal(const xdec* value, int32_t n_frac, char* digits, int32_t* len);
/* Cuts digits holding have fraction digits to want, rounding half up on
 * the digits, or pads them with zeros.  Returns 1, leaving the text cut but
 * not rounded, when the round-up meets a 9 (the carry is then taken from
 * the value by xdec_round_with_nine), else 0. */
int32_t xdec_to_char_trunc_or_fill(char* digits, int32_t* len, int32_t have, int32_t want);
/* The value rounded half away from zero to n_frac places, its digits taken
 * again as by xdec_to_char_decimal. */
int32_t xdec_round_with_nine(const xdec* value, int32_t n_frac, char* digits, int32_t* len);
/* Writes the integer positions leftwards so that they end just before end:
 * n_int digits (none for a zero value), then '0', '9' and separator
 * positions by their rules; units_zero makes the rightmost '9' write '0'
 * when no digit reaches it.  Returns the first byte written, or null when
 * digits remain beyond the leftmost position. */
char* xdec_to_char_integer(const num_to_char_fmt* fmt, const char* digits, int32_t n_int, int32_t units_zero,
                           char* end);

/* Decorations; out holds the body and has NUMFMT_OUT_BUF bytes. */
int32_t xdec_to_char_process_prefix_postfix(const xdec* value, const num_to_char_fmt* fmt, char* out);
/* 1 and every character a blank when text holds no digit 1 to 9, else 0. */
int32_t xdec_to_char_convert_to_blank(char* text);
/* Fill mode: trailing fraction zeros standing in '9' positions are removed
 * from a positional body (the decimal character stays). */
void xdec_to_char_fm_trunc_end_zero(char* body, const num_to_char_fmt* fmt);
/* Inserts ins after the leading blanks of text / appends app to text (text
 * has NUMFMT_OUT_BUF bytes; what would not fit is left out). */
void ndec_append_prefix(char* text, const char* ins);
void ndec_append_postfix(char* text, const char* app);

#ifdef __cplusplus
}
#endif

#endif
