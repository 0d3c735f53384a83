/* Text that is either narrow (bytes ending in a NUL) or UTF-16 (16-bit
 * units in machine order ending in a zero unit), chosen by the wide flag
 * (0 narrow, non-zero UTF-16).  Lengths are always in bytes. */
#ifndef RVI_UTIL_MBTEXT_H
#define RVI_UTIL_MBTEXT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes before the terminator; 0 for a null pointer. */
uint32_t zv_mb_len(const char* s, int wide);
/* Terminates at byte pos: one zero byte, or two when wide.  Callers keep
 * room for the terminator in their capacity checks. */
void zv_mb_set_end(char* buf, uint32_t pos, int wide);
/* Copies src with its terminator. */
void zv_mb_strcpy(char* dst, const char* src, int wide);
/* -1, 0 or 1; the shorter text sorts first when the common part is equal. */
int zv_mb_strcmp(const char* a, const char* b, int wide);
/* The same ignoring the case of ASCII letters. */
int zv_mb_stricmp(const char* a, const char* b, int wide);
/* Case-insensitive comparison of the first nbytes bytes (whole units when
 * wide; zero units do not stop it). */
int zv_mb_strnicmp(const char* a, const char* b, uint32_t nbytes, int wide);

#ifdef __cplusplus
}
#endif

#endif
