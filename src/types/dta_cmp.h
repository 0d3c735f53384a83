/* Value comparison rules shared by the string values, the value-cell
 * comparators and the batch string cells.
 *
 * Comparisons answer -1, 0 or 1 (a before, equal to, after b).  The
 * comparison context is the caller's execution environment (exec_env,
 * errlog/errstk.h); a comparison reports through its flag word. */
#ifndef RVI_TYPES_DTA_CMP_H
#define RVI_TYPES_DTA_CMP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Set in the context's flag word: two strings were equal but for their
 * trailing blanks. */
#define DTA_CMP_FLAG_BLANK_DIFF 0x400u

/* For two texts of different stored length that are equal over the shorter
 * one: -1 or 1.  With blank-padded comparison off (words 2 and 11 of
 * global_dta_var not 1) the shorter sorts first; with it on, the shorter
 * text's trailing blanks meet the longer text's further bytes (unsigned): a
 * byte below a blank puts the longer text first, one above after it, and
 * when the blanks or the bytes run out the shorter text sorts first. */
int32_t dta_str_cmp_phase2(const char* a, uint32_t len_a, uint32_t blanks_a, const char* b, uint32_t len_b,
                           uint32_t blanks_b);

#ifdef __cplusplus
}
#endif

#endif
