/* The three-language texts that the login writes itself (built in GB18030: Simplified and
 * Traditional Chinese, and English): the one of the connection's language, in its client
 * code page. */
#ifndef RVI_RVI_RVI_LANG_TEXT_H
#define RVI_RVI_RVI_LANG_TEXT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct rvi_con;

/* Language 0: the Simplified Chinese text, in UTF-8 for a UTF-8 client; language 2: the
 * Traditional Chinese text in UTF-8 or BIG5; any other: the English text.  Written within
 * cap bytes at a character boundary and terminated (nothing for cap 0); returns the
 * length. */
uint32_t rvi_error_msg_build(const struct rvi_con* con, const char* cn, const char* cnt, const char* en,
                             char* dst, uint32_t cap);

#ifdef __cplusplus
}
#endif

#endif
