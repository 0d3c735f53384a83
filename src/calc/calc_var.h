/* Process-wide settings of the value calculus.  Twelve signed 32-bit words;
 * without a host process every word keeps its built-in value.  The text
 * layer reads the database character set, the comparison and compatibility
 * modes and the multibyte case-folding switch from here. */
#ifndef RVI_CALC_CALC_VAR_H
#define RVI_CALC_CALC_VAR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Database character sets (word 0); any value other than these two selects
 * the Korean double-byte set. */
#define CALC_CHARSET_GB18030 0
#define CALC_CHARSET_UTF8 1

/* Word 2 value that makes text reversal work byte by byte. */
#define CALC_COMPAT_BYTE_REVERSE 2

typedef struct calc_var {
    int32_t char_code;      /* word 0: database character set */
    int32_t case_sensitive; /* word 1: non-zero, comparisons respect case */
    int32_t compat_mode;    /* word 2: compatibility mode */
    int32_t word3;
    int32_t word4; /* built-in 1000 */
    int32_t word5;
    int32_t word6;
    int32_t word7;        /* built-in 1 */
    int32_t word8;        /* built-in 1 */
    int32_t word9;        /* built-in 1 */
    int32_t mb_case_fold; /* word 10: 1, multibyte letters fold case */
    int32_t word11;
} calc_var;

extern calc_var global_calc_var;

/* Host initialiser: stores words 0 to 3, then selects the multibyte
 * character functions for the stored character set. */
void calc_dll_var_init(int32_t w0, int32_t w1, int32_t w2, int32_t w3);

/* The same for a server process: stores words 0 to 4 and 6 to 11 (word 5
 * keeps its value), then selects the multibyte character functions. */
void calc_dll_var_init_for_exe(int32_t w0, int32_t w1, int32_t w2, int32_t w3, int32_t w4, int32_t w6,
                               int32_t w7, int32_t w8, int32_t w9, int32_t w10, int32_t w11);

#ifdef __cplusplus
}
#endif

#endif
