/* Binary values as text and numbers: upper-case hexadecimal text with or
 * without the "0x" prefix, hexadecimal text read into a length-prefixed
 * binary value, a byte string read as an unsigned big-endian integer, and
 * the standard base64 encoder.
 *
 * A length-prefixed binary value (`nbin_value`) is an unsigned 32-bit byte
 * count in the machine's byte order followed by the bytes; the caller gives
 * room for the count and ceil(n / 2) bytes of an n-character text (at most
 * 32,768 bytes).  Nothing here allocates or keeps state: any number of
 * threads may convert at once.  A required pointer that is missing answers
 * NBIN_EC_INVALID_ARG and nothing is written. */
#ifndef RVI_CALC_BINHEX_H
#define RVI_CALC_BINHEX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NBIN_EC_EMPTY_STRING 109    /* Try convert empty string (warning) */
#define NBIN_EC_OVERFLOW (-6102)    /* Data overflow */
#define NBIN_EC_TOO_LONG (-6124)    /* Too long string */
#define NBIN_EC_BAD_HEX (-6147)     /* Invalid hexadecimal digits */
#define NBIN_EC_INVALID_ARG (-4702) /* Invalid argument value */

/* Longest hexadecimal text the readers take (prefix included), and the
 * largest value it gives. */
#define NBIN_HEX_TEXT_MAX 65536u
#define NBIN_VALUE_DATA_MAX 32768u
/* Bytes of the count that opens an nbin_value. */
#define NBIN_VALUE_LEN_SIZE 4u

/* convert_hex's answer for a character that is not a hexadecimal digit. */
#define NBIN_NOT_HEX 0xFFFFu

/* The standard base64 alphabet; the ROWID text uses it too. */
#define BASE64_ALPHABET "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"

/* Writes the byte's two upper-case digits into out[0..1] (no terminator). */
void convert_str(uint8_t byte, char* out);

/* The digit value 0 to 15 of '0'-'9', 'a'-'f', 'A'-'F'; NBIN_NOT_HEX else. */
uint32_t convert_hex(char c);

/* Writes "0x" when prefix is nonzero, then 2n upper-case digits, then a zero
 * byte: text needs 2n + 3 bytes (2n + 1 without the prefix).  0. */
int32_t nbin_to_char_ex(const uint8_t* bytes, uint32_t n, char* text, int32_t prefix);
int32_t nbin_to_char(const uint8_t* bytes, uint32_t n, char* text);
int32_t nbin_to_char_without_ox(const uint8_t* bytes, uint32_t n, char* text);

/* Reads len characters (len 0: up to the first zero byte) as digit pairs,
 * high digit first, into out and stores the byte count; a last single
 * character is ignored.  0, or NBIN_EC_BAD_HEX with *out_n unset. */
int32_t nbin_from_char_low_with_len(const char* text, uint32_t len, uint8_t* out, uint32_t* out_n);
int32_t nbin_from_char_low(const char* text, uint8_t* out, uint32_t* out_n);

/* Reads n characters of hexadecimal text into the nbin_value `value`.  The
 * text ends early at a zero byte; an odd n reads as if a '0' came first;
 * with prefix nonzero the first two characters are skipped unexamined (n
 * still counts them).  0; NBIN_EC_EMPTY_STRING with count 0 for n = 0;
 * NBIN_EC_TOO_LONG above NBIN_HEX_TEXT_MAX; NBIN_EC_BAD_HEX.  On a failure
 * the count is not written and the bytes are undefined. */
int32_t nbin_from_char_ex(const char* text, uint32_t n, void* value, int32_t prefix);

/* A zero-terminated text that begins with "0x". */
int32_t nbin_from_char(const char* text, void* value);

/* The last up to 8 bytes (w bytes for the second form) as an unsigned
 * big-endian number; every byte before them must be 0.  0 or
 * NBIN_EC_OVERFLOW.  A width above 8 is taken as 8: the result has 64 bits. */
int32_t nbin_to_lint64(const uint8_t* bytes, uint32_t n, uint64_t* out);
int32_t nbin_to_int_by_ntype_len(const uint8_t* bytes, uint32_t n, uint32_t w, uint64_t* out);

/* Standard base64 with "=" padding and a zero byte after the text.  The
 * length of the text, or 0 with nothing written when size is below
 * 4 * ceil(n / 3) + 1. */
uint32_t base64_encode(const uint8_t* bytes, uint32_t n, char* text, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
