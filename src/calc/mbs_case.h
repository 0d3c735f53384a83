/* Case conversion of one multibyte character by the database character set
 * (internal to the multibyte text units). */
#ifndef RVI_CALC_MBS_CASE_H
#define RVI_CALC_MBS_CASE_H

#include <stdint.h>

#ifdef __cplusplus
namespace rvi::calc {
// Converts the character of len bytes at c in place to upper (to_upper) or
// lower case when it is a Greek, Cyrillic or full-width Latin letter of the
// database character set and multibyte case folding is on; true when it
// changed.  ASCII letters are not handled here.
bool mb_case_char(uint8_t* c, int32_t len, bool to_upper);
} // namespace rvi::calc
#endif

#endif
