/* Key-reading helpers of the watcher, watch-monitor and cluster-monitor files. */
#include "compconf/dw2_cfg_util.h"

#include "os/file_util.h"
#include "params/ini_other.h"
#include "util/aq_print.h"

#include <stdio.h>
#include <string.h>

namespace rvi::compconf::watch {

int32_t refuse(const char* msg, int32_t code)
{
    aq_fprintf_inner(stderr, "%s", msg);
    return code;
}

bool read_num(const char* value, int32_t mode, uint64_t* v)
{
    char text[kValueMax + 1];
    // A null value counts as empty, so both return false before v is written.
    size_t n = value != nullptr ? strlen(value) : 0;
    if (n == 0 || n > kValueMax)
        return false;
    memcpy(text, value, n + 1);
    if (ini_is_integer(text) == 0)
        return false;
    *v = 0;
    ini_str_to_uint(text, mode, v);
    return true;
}

int32_t set_path(char* field, size_t max, const char* value, const char* msg)
{
    char text[kValueMax + 1];
    size_t n = strlen(value);
    if (n > kValueMax)
        return refuse(msg);
    memcpy(text, value, n + 1);
    // A lone "/" stays, since n must exceed 1. The separator goes before the length test, so a
    // value of max + 1 characters ending in "/" still fits.
    if (n > 1 && (text[n - 1] == '/' || text[n - 1] == '\\'))
        text[--n] = '\0';
    if (n > max || !is_valid_pathname(text, 0))
        return refuse(msg);
    // Copied only after both checks pass, so a refused value leaves the field as it was; n + 1
    // takes the terminator along.
    memcpy(field, text, n + 1);
    return 0;
}

} // namespace rvi::compconf::watch
