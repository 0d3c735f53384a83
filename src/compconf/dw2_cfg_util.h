/* What the watcher, watch-monitor and cluster-monitor files share in reading their keys:
 * the console refusal, the integer reading and the log-path rule.  Internal to those three units. */
#ifndef RVI_COMPCONF_DW2_CFG_UTIL_H
#define RVI_COMPCONF_DW2_CFG_UTIL_H

#include <stddef.h>
#include <stdint.h>

namespace rvi::compconf::watch {

/* Longest value text any of the three files reads as a number or a path. */
constexpr size_t kValueMax = 256;

/* Writes msg to the console stream and returns code. */
int32_t refuse(const char* msg, int32_t code = -803);
/* An integer text (ini_is_integer, at most kValueMax characters) read in mode (INI_NUM_*);
 * the digits before a stop count, and an overflow reads as UINT64_MAX, which every range
 * refuses.  false for no integer text. */
bool read_num(const char* value, int32_t mode, uint64_t* v);
/* A path of at most max characters after one trailing separator is removed, that passes
 * the path check; else msg is written and -803 returned.  field holds max + 1 bytes. */
int32_t set_path(char* field, size_t max, const char* value, const char* msg);

} // namespace rvi::compconf::watch

#endif
