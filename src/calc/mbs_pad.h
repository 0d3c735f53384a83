/* Trimming blanks or a set of characters from text in the database
 * character set, and LPAD/RPAD by display width, for the SQL string
 * functions.
 *
 * Display widths are those of zv_calc_str_display_len: a 1-byte character
 * takes one column, a longer one two, or one when the narrow flag is 1.
 * A pad result never passes MBS_PAD_MAX_BYTES bytes, so the caller's
 * output buffer of that size always suffices; every length is checked in
 * 64 bits before a byte is written. */
#ifndef RVI_CALC_MBS_PAD_H
#define RVI_CALC_MBS_PAD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The result would pass MBS_PAD_MAX_BYTES bytes. */
#define MBS_ERR_PAD_TOO_LONG (-6108)
/* A null text, pad or output with a length or an output to fill. */
#define MBS_ERR_PAD_ARG (-6803)
#define MBS_PAD_MAX_BYTES 32767u

/* Drop leading (trailing) blanks (0x20) by moving *s (lowering *len). */
void trim_left_space(const char** s, int32_t* len);
void trim_right_space(const char* s, uint32_t* len);
/* LTRIM with a set: drops leading characters of *s that equal a character
 * of the set (same length, equal by zv_mbsncmp_f, so the configured case
 * rule applies).  0, or -503 when the scratch list of a set over 512 bytes
 * cannot be had (the text is then unchanged). */
int32_t trim_left(void* env, const char* set, uint32_t set_len, const char** s, uint32_t* len);

/* The leading characters of str that fill width columns; a 2-column
 * character straddling the limit is left out and one blank put in front
 * (lpad) or at the end (rpad).  0, MBS_ERR_CUT_CHAR, MBS_ERR_PAD_TOO_LONG or
 * MBS_ERR_PAD_ARG. */
int32_t zv_get_lpad_substr(const char* str, uint32_t str_len, uint32_t width, int narrow, char* out,
                           uint32_t* out_len);
int32_t zv_get_rpad_substr(const char* str, uint32_t str_len, uint32_t width, int narrow, char* out,
                           uint32_t* out_len);

/* LPAD (RPAD) of str to width columns with pad: str cut to the width when
 * it is as wide, else preceded (followed) by whole copies of pad and a
 * partial pad cut to the columns left, a straddling character of it
 * replaced by one blank at the outer end.  A pad of width 0 pads nothing.
 * 0, MBS_ERR_CUT_CHAR (reported, from str or pad), MBS_ERR_PAD_TOO_LONG or
 * MBS_ERR_PAD_ARG. */
int32_t zv_get_lpad_str(const char* str, uint32_t str_len, uint32_t width, int narrow, const char* pad,
                        uint32_t pad_len, char* out, uint32_t* out_len);
int32_t zv_get_rpad_str(const char* str, uint32_t str_len, uint32_t width, int narrow, const char* pad,
                        uint32_t pad_len, char* out, uint32_t* out_len);

#ifdef __cplusplus
}
#endif

#endif
