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

#include "errlog/errstk.h"

namespace rvi::types {

/* The order of two texts given as their stored bytes and trailing blanks
 * (string values, batch string cells): the common length through the
 * multibyte comparison selected by the low 16 bits of flags, then for
 * different stored lengths the tail rule above.  Texts equal but for their
 * blanks: with_blank orders them by blank count (fewer first); otherwise 0,
 * and DTA_CMP_FLAG_BLANK_DIFF is set in ctx's flags when ctx is given. */
int32_t dta_text_cmp(exec_env* ctx, const char* a, uint32_t len_a, uint32_t blanks_a, const char* b,
                     uint32_t len_b, uint32_t blanks_b, uint32_t flags, bool with_blank);

/* Binary order: an empty value sorts first (two are equal); then, under
 * compatibility mode 3, trailing zero bytes are left out of both; unsigned
 * bytes over the shorter length decide, and between equal prefixes the
 * shorter value first.  cut16: after the empty test the lengths are taken
 * as 16 bits, as the binary values of the type system are. */
int32_t dta_bin_cmp(const uint8_t* a, uint32_t len_a, const uint8_t* b, uint32_t len_b, bool cut16);

} // namespace rvi::types
#endif

#endif
