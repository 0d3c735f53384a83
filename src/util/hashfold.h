/* Hash folds of the common code: the BKDR fold of short keys, a fold that
 * picks fixed pseudo-random words from the CRC tables, MurmurHash64A and
 * its 13-character base-32 text.  Results are stored and compared across
 * processes, so they are bit-exact.  Pure functions. */
#ifndef RVI_UTIL_HASHFOLD_H
#define RVI_UTIL_HASHFOLD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* "abcdefghijklmnopqrstuvwxyz234567" */
extern const char base32_charset[33];

/* Folds the first min(len, 10000) bytes, each taken as a signed 8-bit value:
 * h = b0; h = h * 65599 + b[i] + (i mod 131).  0 for no bytes. */
uint32_t utl_hash_get_bkdr_fold(const char* data, uint32_t len);

/* Kept for callers that link against it; does nothing. */
void utl_get_int64_fold(void);

/* crc32_arr[a mod 8][1 + b mod 255] + crc32c_arr[c mod 8][1 + d mod 255]. */
uint32_t utl_calc_hash_fold(uint32_t a, uint64_t b, uint32_t c, uint64_t d);

/* MurmurHash64A; a negative len hashes no bytes. */
uint64_t utl_murmurhash64a(const void* data, int32_t len, uint32_t seed);

/* 13 characters and a NUL into out (14 bytes): characters 0 to 11 encode
 * bits 5k..5k+4 of h, character 12 encodes bits 12..15 (not 60..63; the
 * text form is stored as it is). */
char* utl_murmurhash_to_base32(uint64_t h, char* out);

#ifdef __cplusplus
}
#endif

#endif
