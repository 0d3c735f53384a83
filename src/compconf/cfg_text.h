/* Text helpers of the small component files: names that are kept upper-case, and refusals
 * reported on the console and the event log. */
#ifndef RVI_COMPCONF_CFG_TEXT_H
#define RVI_COMPCONF_CFG_TEXT_H

#include "errlog/elog.h"
#include "util/aq_print.h"
#include "util/ascii.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

namespace rvi::compconf {

/* Copies src upper-cased (ASCII) into dst, which holds strlen(src) + 1 bytes. */
inline void copy_upper(char* dst, const char* src)
{
    for (; *src != '\0'; src++)
        *dst++ = static_cast<char>(utl_ascii_upper(static_cast<unsigned char>(*src)));
    *dst = '\0';
}

/* A refusal on the console, and on the event log at ERROR without its line break. */
inline void refuse_line(const char* line)
{
    aq_fprintf_inner(stderr, "%s", line);
    size_t n = strlen(line);
    if (n > 0 && line[n - 1] == '\n')
        n--;
    elog_report_ex(ELOG_ERROR, "%.*s", static_cast<int>(n), line);
}

} // namespace rvi::compconf

#endif
