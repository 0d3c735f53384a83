/* Searching text in the database character set for a pattern: the first
 * or last occurrence by characters, the nth or every occurrence by
 * Boyer-Moore or shift-or, and the count of occurrences behind the SQL
 * functions' INSTR-like positions and occurrence counts.
 *
 * Only occurrences that begin a character of the text count, except in
 * zv_mbshiftor_ncmp, which counts every byte position, and in the _arr
 * forms, which count the positions of a caller's list instead.  Positions
 * handed back are 1-based byte positions in the text given.
 *
 * Case: while comparisons ignore case (global_calc_var word 1 = 0) the
 * searches that take a pattern work on upper-cased copies (zv_mbsupper_ex),
 * so multibyte letters fold as that function folds them.  The forms that
 * take prepared tables (_arr_ex, _arrex2) search the bytes as given: the
 * tables fix the pattern, and a caller that wants case folding folds text
 * and pattern before building them.  A search whose copies cannot be
 * allocated finds nothing.  zv_mbsrstr_low always compares bytes. */
#ifndef RVI_CALC_MBS_SEARCH_H
#define RVI_CALC_MBS_SEARCH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------ by characters */
/* First occurrence of NUL-terminated pat in NUL-terminated text; text for an
 * empty pattern; null when there is none. */
char* zv_mbsstr(const char* text, const char* pat);
/* The same with the character counts given: tried at every character start
 * from offset 0 to tchars - pchars. */
char* zv_mbsstr_low(const char* text, uint32_t tchars, const char* pat, uint32_t pchars);
/* Last occurrence, comparing bytes whatever the case setting; for an empty
 * pattern the start of the last character (text when tchars is 0). */
char* zv_mbsrstr_low(const char* text, uint32_t tchars, const char* pat, uint32_t pchars);

/* ------------------------------------------------------------ Boyer-Moore */
/* Bad-character table: every entry m, then bc[pat[i]] = m - 1 - i for
 * i = 0 .. m - 2. */
void preprocess_bmbc(const uint8_t* pat, int m, int32_t bc[256]);
/* Suffix array of m entries: suff[i] = length of the longest common suffix
 * of pat[0..i] and pat. */
void preprocess_bm_suffix(const uint8_t* pat, int m, int32_t* suff);
/* Good-suffix table of m entries.  When the suffix array (m > 256) cannot
 * be allocated every shift is 1, which is slower but finds the same. */
void preprocess_bmgs(const uint8_t* pat, int m, int32_t* gs);

/* 1 with *pos = position of the nth occurrence (nth >= 1) that begins a
 * character, else 0.  An empty pattern has no occurrence. */
int32_t zv_strbmncmp(const char* text, uint32_t tlen, const char* pat, uint32_t m, uint32_t* pos, int nth);
/* The scan of zv_strbmncmp with tables built from pat by the caller. */
int32_t zv_strbmncmp_arr_ex(const char* text, uint32_t tlen, const char* pat, uint32_t m, int nth,
                            uint32_t* pos, const int32_t* bc, const int32_t* gs);
/* Counts an occurrence at byte offset g only when g + base + 1 is in the
 * ascending, zero-terminated list starts; *pos = g + 1. */
int32_t zv_strbmncmp_arr(const char* text, uint32_t tlen, const char* pat, uint32_t m, const int32_t* starts,
                         int nth, int32_t* pos, int base);
/* Every occurrence that begins a character: positions (room for
 * tlen - m + 1 entries) and their count; 1 when there is one, else 0. */
int32_t zv_strbmncmp_arrex(const char* text, uint32_t tlen, const char* pat, uint32_t m, int32_t* positions,
                           int32_t* count);
int32_t zv_strbmncmp_arrex2(const char* text, uint32_t tlen, const char* pat, uint32_t m, int32_t* positions,
                            int32_t* count, const int32_t* bc, const int32_t* gs);

/* ------------------------------------------------------------ shift-or */
/* Masks (bit i of mask[pat[i]] clear) and the limit word; a state below the
 * limit marks an occurrence.  The 32-bit state holds patterns of up to 32
 * bytes; only the first 32 bytes of a longer one are encoded.  m < 1 gives
 * all ones. */
uint32_t preshiftorprocess(const uint8_t* pat, int m, uint32_t mask[256]);
/* 1 with *pos = position of the nth occurrence at any byte, else 0.
 * Patterns over 32 bytes are searched with Boyer-Moore, with the same
 * result. */
int32_t zv_mbshiftor_ncmp(const char* text, int tlen, const char* pat, int m, uint32_t* pos, int nth);
/* Counts an occurrence at position p only when p + base is in the list
 * starts; *pos = p. */
int32_t zv_mbshiftor_ncmp_arr(const char* text, int tlen, const char* pat, int m, const int32_t* starts,
                              int nth, int32_t* pos, int base);
/* The same scan with the caller's masks and limit (the pattern argument is
 * not read); 0 for m outside 1..32. */
int32_t zv_mbshiftor_ncmp_arr_ex(const char* text, int tlen, const char* unused, int m, const int32_t* starts,
                                 int nth, int32_t* pos, const uint32_t* mask, uint32_t limit, int base);

/* 1 when v is an element of the ascending, zero-terminated list. */
int32_t zv_findnumber(int v, const int32_t* list);

/* ------------------------------------------------------------ counting */
/* Occurrences of pat (m bytes) in text (tlen bytes) that begin a character
 * of the text, overlapping ones included; shift-or below 32 bytes,
 * Boyer-Moore from 32.  0 for a null text or pattern, m 0, tlen 0 or
 * m > tlen. */
uint32_t zv_get_occur_num(const char* text, uint32_t tlen, const char* pat, uint32_t m);

#ifdef __cplusplus
}
#endif

#endif
