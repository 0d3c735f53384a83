/* TO_NUMBER of text by a number format model (calc/numfmt_model.h): the
 * text is checked against the model's digit groups, signs and currency,
 * reduced to plain decimal text and read with the decimal text reader; a
 * hexadecimal model reads its digits as an unsigned 64-bit number.
 *
 * The text's decimal point is always '.' and its group separator always ','
 * whatever the model's D and G stand for.  Only common and hexadecimal
 * models are read.  Codes: 0, -6128 for any mismatch of text and model,
 * -6129 for a bad or unreadable model, -6102 for a hexadecimal text of more
 * than 16 significant digits, and the decimal reader's own codes.  Each call
 * parses in its own arena; nothing is shared but the read-only settings. */
#ifndef RVI_CALC_NUMFMT_TO_NUMBER_H
#define RVI_CALC_NUMFMT_TO_NUMBER_H

#include <stdint.h>

#include "calc/dec_value.h"
#include "calc/numfmt_model.h"
#include "errlog/errstk.h"

#ifdef __cplusplus
extern "C" {
#endif

#define NUMFMT_TEXT_MAX 40 /* text characters read */
#define NUMFMT_WORK_BUF 42 /* work copy: text, a sign and a terminator */

int32_t char_to_dec_with_fmt(exec_env* env, const char* text, uint16_t len, const char* fmt_text,
                             uint16_t fmt_len, xdec* out);
/* buf holds *len characters and has room for NUMFMT_WORK_BUF bytes. */
int32_t char_to_dec_process_prefix_postfix(char* buf, uint32_t* len, const num_to_char_fmt* fmt,
                                           int32_t* negative);
/* Checks the digit counts of the cleaned text (len characters) against the
 * model's positions: 0 or -6128.  For a negative value a '-' is put in
 * front and the text terminated: it is then len + 1 characters long, and
 * buf must have room for len + 2 bytes (NUMFMT_WORK_BUF at most). */
int32_t char_to_dec_common_body_check(char* buf, uint32_t len, const num_to_char_fmt* fmt, int32_t negative);
int32_t char_to_dec_by_common_fmt(char* buf, uint32_t len, const num_to_char_fmt* fmt, int32_t negative,
                                  xdec* out);
int32_t char_to_dec_by_x_fmt(const char* buf, uint32_t len, const num_to_char_fmt* fmt, int32_t unused,
                             xdec* out);
int32_t ntdtc_char_is_digit(char c);

#ifdef __cplusplus
}
#endif

#endif
