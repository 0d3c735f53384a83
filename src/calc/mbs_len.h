/* Character lengths of the database character set (UTF-8, GB18030 or the
 * Korean double-byte set), the counters built on them and the process-wide
 * selection of the per-set functions.
 *
 * The pointers start out on the GB18030 set, which is what the built-in
 * settings (global_calc_var word 0 = 0) name; zv_init_mb_char_fun and
 * zv_init_mb_char_fun_ex re-select them after a host has stored other
 * settings.  The comparison pointer starts as a plain byte comparison.
 *
 * Lengths are byte counts; functions that take a byte length never read
 * past it.  Functions on NUL-terminated text never step over the NUL. */
#ifndef RVI_CALC_MBS_LEN_H
#define RVI_CALC_MBS_LEN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The last character of the text is cut. */
#define MBS_ERR_CUT_CHAR (-6819)

typedef int32_t (*mb_char_len_fn)(const char* p);
typedef int32_t (*mb_char_len_ex_fn)(const char* p, uint32_t avail);
typedef uint32_t (*mb_strlen_end_fn)(const char* p, uint32_t len, int32_t* cut);
typedef uint32_t (*mb_strlen_ex_fn)(const char* p, uint32_t len);
typedef int32_t (*mb_reverse_fn)(const char* p, uint32_t pos);
typedef int32_t (*mb_reverse2_fn)(const char* p, uint32_t pos, const uint32_t* starts, uint32_t index);
typedef int (*mb_ncmp_fn)(const char* a, const char* b, uint32_t n);

/* ------------------------------------------------------------ selection */
extern mb_char_len_fn zv_mb_char_len_f;
extern mb_char_len_ex_fn zv_mb_char_len_f_ex;
extern mb_strlen_end_fn zv_mbstrlen_end_f;
extern mb_strlen_ex_fn zv_mbstrlen_ex_f;
extern mb_reverse_fn char_get_alen_reverse_f;
extern mb_reverse2_fn char_get_alen_reverse2_f;
extern mb_reverse2_fn char_get_alen_reverse3_f;
extern mb_ncmp_fn zv_mbsncmp_fun;

/* Case tables: ASCII fold to lower case; GB18030 lead bytes of full-width
 * Latin, Greek and Cyrillic letters; UTF-8 lead bytes of lower-case and of
 * upper-case Greek and Cyrillic letters. */
extern uint8_t mbs_ncs_map[256];
extern uint8_t mbs_ul_mark_gb18030[256];
extern uint8_t mbs_upper_mark_utf8[256];
extern uint8_t mbs_lower_mark_utf8[256];

/* Selects the length, count, reverse and comparison functions by
 * global_calc_var word 0 (and words 1 and 10 for the comparison), then
 * rebuilds the case tables. */
void zv_init_mb_char_fun(void);
/* Selects zv_mb_char_len_f_ex by global_calc_var word 0. */
void zv_init_mb_char_fun_ex(void);
void zv_mbs_ncs_map_init(void);

/* ------------------------------------------------------------ per set */
/* Byte length (1..6) of the character at p; only GB18030 reads p[1]. */
int32_t zv_utf8_char_len(const char* p);
int32_t zv_gb18030_char_len(const char* p);
int32_t zv_korean_char_len(const char* p);
/* The same within avail bytes, or -1 when the character needs more. */
int32_t zv_utf8_char_len_ex(const char* p, uint32_t avail);
int32_t zv_gb18030_char_len_ex(const char* p, uint32_t avail);
int32_t zv_korean_char_len_ex(const char* p, uint32_t avail);

/* Whole characters in len bytes; *cut receives the bytes present of a last
 * character that runs past len, else 0. */
uint32_t zv_utf8_mbstrlen_end(const char* p, uint32_t len, int32_t* cut);
uint32_t zv_gb18030_mbstrlen_end(const char* p, uint32_t len, int32_t* cut);
uint32_t zv_korean_mbstrlen_end(const char* p, uint32_t len, int32_t* cut);
/* Characters that start within len bytes (a cut last one counts). */
uint32_t zv_utf8_mbstrlen_ex(const char* p, uint32_t len);
uint32_t zv_gb18030_mbstrlen_ex(const char* p, uint32_t len);
uint32_t zv_korean_mbstrlen_ex(const char* p, uint32_t len);

/* Length of the character that ends at byte pos - 1 (pos counts the bytes
 * up to and including it); 0 when pos is 0.  The 2 and 3 forms take the
 * 1-based start offsets of the characters recorded earlier and the index of
 * the wanted character's successor; the UTF-8 forms ignore them. */
int32_t char_utf8_get_alen_reverse(const char* p, uint32_t pos);
int32_t char_utf8_get_alen_reverse2(const char* p, uint32_t pos, const uint32_t* starts, uint32_t index);
int32_t char_utf8_get_alen_reverse3(const char* p, uint32_t pos, const uint32_t* starts, uint32_t index);
int32_t char_none_unicode_get_alen_reverse(const char* p, uint32_t pos);
int32_t char_none_unicode_get_alen_reverse2(const char* p, uint32_t pos, const uint32_t* starts,
                                            uint32_t index);
int32_t char_none_unicode_get_alen_reverse3(const char* p, uint32_t pos, const uint32_t* starts,
                                            uint32_t index);

/* ------------------------------------------------------------ dispatching */
int32_t char_get_alen_reverse(const char* p, uint32_t pos);
int32_t char_get_alen_reverse2(const char* p, uint32_t pos, const uint32_t* starts, uint32_t index);
int32_t char_get_alen_reverse3(const char* p, uint32_t pos, const uint32_t* starts, uint32_t index);
uint32_t zv_mbstrlen_end(const char* p, uint32_t len, int32_t* cut);
uint32_t zv_mbstrlen_ex(const char* p, uint32_t len);
int32_t zv_mb_char_get_len(const char* p);
int32_t nlike_get_movelen(const char* p);
int32_t zv_mb_char_get_len_ex(const char* p, uint32_t avail);
int zv_mbsncmp_f(const char* a, const char* b, uint32_t n);

/* ------------------------------------------------------------ counting */
/* Characters of a NUL-terminated string; 0 for null or empty. */
uint32_t zv_mbstrlen(const char* s);
/* Characters starting in the first len bytes, stopping at a NUL. */
uint32_t zv_mbsnccnt(const char* s, uint32_t len);
/* Bytes of the first n characters, 0 when they need more than len bytes or
 * n < 1. */
uint32_t zv_mbget_bytelen(const char* s, uint32_t len, int n);
/* Characters in len bytes; flags[i] = 1 where a character starts, else 0
 * (flags holds len bytes). */
uint32_t zv_mbstrlen_cflag_arr(const char* s, uint32_t len, uint8_t* flags);
/* 1-based start offset of each character into starts (room for len
 * entries); the count in *n and as result. */
uint32_t zv_mbstrlen_cposition_ex(const char* s, uint32_t len, uint32_t* starts, uint32_t* n);
uint32_t zv_mbstrlen_cposition_ex2(const char* s, int32_t len, uint32_t* starts, uint32_t* n);
/* 0, or MBS_ERR_CUT_CHAR when the last character is cut; whole characters
 * and their bytes. */
int32_t zv_mbget_valid_chars(const char* s, uint32_t len, uint32_t* chars, uint32_t* bytes);
/* Display columns: 1 for a 1-byte character, 2 for a longer one (1 when
 * narrow is 1).  0, or MBS_ERR_CUT_CHAR. */
int32_t zv_calc_str_display_len(const uint8_t* s, uint32_t len, int narrow, uint32_t* width);

/* ------------------------------------------------------------ comparison */
/* Case-insensitive comparison of n bytes, character by character; ASCII
 * letters always fold, 2-byte letters (and UTF-8 full-width Latin) fold
 * when multibyte case folding is on. */
int zv_mbsncmp_ncs(const char* a, const char* b, int32_t n);
/* Flag 0x100: bytes; 0x200: case-insensitive; else the selected
 * comparison. */
#define MBS_CMP_FLAG_BINARY 0x100
#define MBS_CMP_FLAG_NCS 0x200
int zv_mbsncmp_with_flag_f(const char* a, const char* b, uint32_t n, uint16_t flags);

#ifdef __cplusplus
}

namespace rvi::calc {
// Length of the character at p with avail (>= 1) bytes present, through
// the selected length function but never reading past avail.  Bytes below
// 0x80 are one character in every supported set.
inline int32_t mb_len_at(const char* p, uint32_t avail)
{
    if (static_cast<unsigned char>(p[0]) < 0x80)
        return 1;
    int32_t n;
    if (avail >= 2) {
        n = zv_mb_char_len_f(p);
    } else {
        // Only a GB18030 lead byte looks at the next byte; any trail byte
        // gives a length past the one byte present.
        const char two[2] = {p[0], 0x40};
        n = zv_mb_char_len_f(two);
    }
    return n < 1 ? 1 : n;
}
// Length of the character at p of a NUL-terminated string (*p != 0),
// shortened so that the step never passes the NUL.
inline int32_t mb_len_nul(const char* p)
{
    if (static_cast<unsigned char>(p[0]) < 0x80)
        return 1;
    const int32_t n = zv_mb_char_len_f(p);
    if (n < 1)
        return 1;
    for (int32_t k = 1; k < n; ++k)
        if (p[k] == '\0')
            return k;
    return n;
}
} // namespace rvi::calc
#endif

#endif
