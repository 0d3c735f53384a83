/* Text forms and character counts of value cells. */
#ifndef RVI_TYPES_DOP_TEXT_H
#define RVI_TYPES_DOP_TEXT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Characters of len bytes in the database character set, each byte of an
 * incomplete last character counted as one; that number of bytes also goes
 * to *incomplete when given. */
uint32_t dop_data_get_clen(const char* bytes, uint32_t len, uint32_t* incomplete);

#ifdef __cplusplus
}

namespace rvi::types {

/* Bytes of the first n characters of len bytes that hold `chars` complete
 * characters followed by `incomplete` bytes of a cut-short one, each of
 * those bytes counted as a character (as dop_data_get_clen counts them);
 * n at most chars + incomplete. */
uint32_t dop_clen_prefix(const char* bytes, uint32_t len, uint32_t chars, uint32_t incomplete, uint32_t n);

} // namespace rvi::types
#endif

#endif
