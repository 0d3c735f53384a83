/* Process-wide settings and host hooks of the value calculus.
 *
 * The calculus is shared with the database server, whose parameters decide
 * compatibility rules, the default zone and validation levels.  They live in
 * one record of twelve signed 32-bit words, statically initialised; a host
 * fills it (and the hook record) through the initialisers below before any
 * value is computed and never changes it afterwards, so readers take no lock.
 * This library installs nothing: the built-in values stand and every hook
 * slot stays null (and is tested before use).
 *
 * Also here: the two-word arithmetic (ddword), a 64-bit pair {int32 high,
 * u32 low} carried in one 64-bit word. */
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

/* Compatibility modes (word 2). */
#define CALC_COMPAT_NONE 0
#define CALC_COMPAT_SQL92 1
#define CALC_COMPAT_ORACLE 2
#define CALC_COMPAT_MSSQL 3
#define CALC_COMPAT_MYSQL 4
#define CALC_COMPAT_ZV6 5
#define CALC_COMPAT_TERADATA 6
#define CALC_COMPAT_PG 7

/* Word 2 value that makes text reversal work byte by byte. */
#define CALC_COMPAT_BYTE_REVERSE CALC_COMPAT_ORACLE

/* Zone value meaning "no zone" (word 4 and the zone of a date/time value),
 * and the zone it stands for where one is needed. */
#define CALC_TZ_NONE 1000
#define CALC_TZ_DEFAULT 480

typedef struct calc_var {
    int32_t char_code;          /* word 0: database character set */
    int32_t case_sensitive;     /* word 1: non-zero, comparisons respect case */
    int32_t compat_mode;        /* word 2: compatibility mode */
    int32_t hh_is_hh24;         /* word 3: format element HH means HH24 */
    int32_t default_tz;         /* word 4: default zone in minutes (int16); 1000 none */
    int32_t data_validate;      /* word 5: 2, a corrupt stored decimal halts */
    int32_t date_fast_restrict; /* word 6: 0, the date-only layout drops a time */
    int32_t keep_nanosec;       /* word 7: timestamps keep nanoseconds */
    int32_t dec_40_digits;      /* word 8: decimals of 40 digits */
    int32_t float_dec_form;     /* word 9: form of floats converted to decimals */
    int32_t mb_case_fold;       /* word 10: 1, multibyte letters fold case */
    int32_t time_text_rule;     /* word 11: TIME text rule (modes 2 and 4) */
} calc_var;

extern calc_var global_calc_var;

struct hash_table;

/* Hook slots: 1 and 2 are kept for the host and never called here; 3 creates
 * a hash table (context, requested cells, source file, line), 4 frees one. */
typedef void (*calc_hook_fn)(void);
typedef struct hash_table* (*calc_hash_create_fn)(void* ctx, uint32_t n_cells, const char* file,
                                                  int32_t line);
typedef void (*calc_hash_free_fn)(void* ctx, struct hash_table* table);

typedef struct calc_hook {
    calc_hook_fn slot1;
    calc_hook_fn slot2;
    calc_hash_create_fn hash_create;
    calc_hash_free_fn hash_free;
} calc_hook;

extern calc_hook global_calc_hook;

/* Host initialiser: stores words 0 to 3, then runs the calculus start-up
 * (decimal set-up, month and day names, multibyte character functions). */
void calc_dll_var_init(int32_t w0, int32_t w1, int32_t w2, int32_t w3);

/* The same for a server process: stores words 0 to 4 and 6 to 11 (word 5
 * keeps its value), then the same start-up. */
void calc_dll_var_init_for_exe(int32_t w0, int32_t w1, int32_t w2, int32_t w3, int32_t w4, int32_t w6,
                               int32_t w7, int32_t w8, int32_t w9, int32_t w10, int32_t w11);

void calc_dll_set_data_validate(int32_t v);           /* word 5 */
void calc_dll_set_datetime_fast_restricts(int32_t v); /* word 6 */
void calc_dll_hook_init(calc_hook_fn slot1, calc_hook_fn slot2, calc_hash_create_fn create,
                        calc_hash_free_fn destroy);

/* ---- two-word arithmetic: high << 32 | low ---- */
typedef uint64_t ddword;

extern const ddword ddword_max; /* all bits set */
extern const ddword ddword_min; /* high all ones, low 0xFFFFFFFE */

ddword ddword_create(int32_t high, uint32_t low);
ddword ddword_zero_create(void);
ddword ddword_max_create(void);
ddword ddword_min_create(void);
/* low + n, the carry going into high. */
ddword ddword_add(ddword a, uint32_t n);
/* 0 equal; 1 when a is ddword_max or b ddword_min; -1 when a is ddword_min
 * or b ddword_max; otherwise by high word, then low word, both unsigned. */
int32_t ddword_cmp(ddword a, ddword b);

#ifdef __cplusplus
}
#endif

#endif
