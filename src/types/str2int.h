/* Text to integer and to double: the str2int64 family.
 *
 * Character values become numbers everywhere (parameters bound as text,
 * literals, character columns cast to numbers).  The fast readers take plain
 * decimal text, an optional sign and an optional fraction, in one pass with
 * no allocation and no library call; only text in exponent form is handed to
 * the decimal reader of the value calculus (calc/dec_text.h), which is slower
 * but complete.  Two roundings: the str2int64 family rounds half away from
 * zero at the first fraction digit, the _directly family truncates and
 * reports the sign apart.
 *
 * Every text is a pointer and a byte length; the length decides where the
 * text ends and no reader looks at the byte after it (a NUL inside ends
 * nstr_to_digit's number early, every other reader refuses it).
 *
 * Status: 0; 100 (internal: exponent form seen, the _low readers only); 101
 * (nstr_to_lint64_for_cmp: the text was not a whole number); 109 "Try convert
 * empty string"; 114 "Scale truncated" (digits dropped by truncation);
 * -6101 "Fail to convert data"; -6102 "Data overflow"; -6111 "Fail to cast
 * string"; -6128 "Invalid number"; -6164 / -6165 "Data overflow" (positive /
 * negative side of the truncating readers).  A failure leaves the numeric
 * result 0.  str2int64 and nstr_to_lint64_with_e hand their negative codes to
 * the error watch (elog_try_report_zverr); the others only return them.
 * Nothing here allocates, locks or keeps state. */
#ifndef RVI_TYPES_STR2INT_H
#define RVI_TYPES_STR2INT_H

#include <stdint.h>

#include "types/dta_err.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Statuses of this family besides the data layer's codes. */
#define STR2INT_EXPONENT 100  /* internal: text in exponent form */
#define STR2INT_NOT_WHOLE 101 /* nstr_to_lint64_for_cmp: a fraction was dropped */

/* Leading and trailing blanks and tabs dropped, then str2int64; nothing left
 * gives 0 with 109. */
int32_t str2int64_with_blank(const char* text, uint32_t len, int64_t* out);
/* Leading blanks (0x20) only; rounded at the first fraction digit; exponent
 * form through the decimal reader. */
int32_t str2int64(const char* text, uint32_t len, int64_t* out);
/* The fast reader alone: 100 for exponent form (result 0). */
int32_t str2int64_low(const char* text, uint32_t len, int64_t* out);

/* Through the decimal reader (len counts at most 65,535 bytes): the rounded
 * value, its status in *code. */
int64_t nstr_to_lint64(const char* text, uint16_t len, int32_t* code);
/* As nstr_to_lint64, never relaxed by the MySQL cast switch; 101 when the
 * text held a nonzero fraction. */
int64_t nstr_to_lint64_for_cmp(const char* text, uint16_t len, int32_t* code);

/* Truncating: *sign is '+' or '-'; 114 with the truncated value when nonzero
 * fraction digits were dropped; empty, blank, sign-only and zero texts give
 * 0 with 0. */
int32_t str2int64_directly(const char* text, uint32_t len, int64_t* out, char* sign);
int32_t str2int64_directly_low(const char* text, uint32_t len, int64_t* out, char* sign);
int32_t nstr_to_lint64_with_e(const char* text, uint16_t len, int64_t* out, char* sign);

/* Text to double: blanks around, a sign, digits with one point, an exponent
 * ('e' or 'E', one sign, up to 1,000).  Empty text 0.0 with 109. */
int32_t nstr_to_digit(const char* text, uint32_t len, double* out);

#ifdef __cplusplus
}
#endif

#endif
