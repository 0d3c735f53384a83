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
#endif

#endif
