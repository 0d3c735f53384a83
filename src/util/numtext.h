/* Numbers in text: the decimal-text-to-double parser, digit and integer
 * checks, the unsigned 64-bit reader, integer-to-text writers, elapsed-time
 * texts; the process-wide pseudo-random generator with GUID texts; a
 * process-wide counter and the site magic.
 *
 * The generator is NOT suitable for anything secret (keys, salts, nonces,
 * session ids): it is a small linear generator seeded from the clock. */
#ifndef RVI_UTIL_NUMTEXT_H
#define RVI_UTIL_NUMTEXT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of the number readers and writers. */
#define UTL_EC_EMPTY_STRING 109     /* Try convert empty string */
#define UTL_EC_INVALID_NUMBER -6128 /* Invalid number */
#define UTL_EC_CONVERT_FAIL -6101   /* Fail to convert data */
#define UTL_EC_OVERFLOW -6102       /* Data overflow */
#define UTL_EC_DATA_LOSE -6149      /* Data lose */

/* Parses exactly len bytes of decimal text (blanks around it, a sign,
 * digits, a point, an exponent).  0 with *out set; 109 with *out = 0.0 for
 * an empty or all-blank text; -6128, -6101 or -6102 for bad text.  A result
 * beyond the double range is stored as an infinity and answers -6102 when
 * strict is 1, else 0. */
int utl_digit_from_char(const char* text, uint32_t len, double* out, int strict);

int utl_str_is_digit(const char* text, uint32_t len);
int utl_str_is_digit_ex(const char* text);
int utl_str_is_digit_include(const char* text);
int utl_str_is_digit_include_and_sign(const char* text);

/* Cuts trailing blanks of text in place. */
int utl_is_integer(char* text);
int utl_is_valid_usint(char* text);
int utl_is_valid_ulint64(char* text);
uint64_t utl_str_to_ulint64(char* text, int* ok);

/* Decimal text of value without a NUL; -6149 when it needs more than
 * min(cap, 11) bytes. */
int str_from_int(int32_t value, uint32_t cap, char* out, uint32_t* out_len);
/* Exactly width (1 to 4) digits with leading zeros and a NUL. */
void zv_itoa_with_len(char* out, int32_t value, uint32_t width);
/* "hh:mm:ss" (hours not limited to two digits); returns the length. */
int utl_format_seconds(uint32_t seconds, char* buf);

/* Pseudo-random double in [0, 1). */
double utl_rand(void);
/* Draw in [0, 1] of a generator seeded with seed (as an unsigned 32-bit
 * value); the same seed always gives the same draw.  Uses a private
 * generator: the host application's rand() sequence is left alone. */
double utl_rand_seed(double seed);
/* 32 upper-case hexadecimal characters and a NUL (buf of 33 bytes); 32. */
int utl_guid_create(char* buf);

extern int32_t global_timestamp;
int32_t utl_global_ts_inc(void);
int32_t utl_get_global_ts(void);
uint32_t utl_get_site_magic(void);

#ifdef __cplusplus
}
#endif

#endif
