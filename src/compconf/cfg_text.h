/* Text helpers of the small component files: names that are kept upper-case. */
#ifndef RVI_COMPCONF_CFG_TEXT_H
#define RVI_COMPCONF_CFG_TEXT_H

#include <ctype.h>

namespace rvi::compconf {

/* Copies src upper-cased (ASCII) into dst, which holds strlen(src) + 1 bytes. */
inline void copy_upper(char* dst, const char* src)
{
    for (; *src != '\0'; src++)
        *dst++ = static_cast<char>(toupper(static_cast<unsigned char>(*src)));
    *dst = '\0';
}

} // namespace rvi::compconf

#endif
