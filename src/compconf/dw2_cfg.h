/* The watcher file "zvwatcher.ini": watched groups of database instances and the words
 * that the watch monitor's command line reserves, which no group may be named.
 *
 * Results are 0 or a negative code of the common error table. */
#ifndef RVI_COMPCONF_DW2_CFG_H
#define RVI_COMPCONF_DW2_CFG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when name, trailing blanks aside and letter case ignored, is a monitor command word. */
int32_t dw2_check_include_key_str(const char* name);

#ifdef __cplusplus
}
#endif

#endif
