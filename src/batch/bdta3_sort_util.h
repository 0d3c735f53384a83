/* Helpers shared by the batch sort driver's units (not exported). */
#ifndef RVI_BATCH_BDTA3_SORT_UTIL_H
#define RVI_BATCH_BDTA3_SORT_UTIL_H

#include <stdint.h>

#include "errlog/errstk.h"

namespace rvi::batch::sortutil {

inline constexpr const char* kSrc = "dta/bdta3";

/* The compatibility mode: the session's, else COMPATIBLE_MODE. */
int32_t compat_mode_of(exec_env* env);

/* The sort flag word: the session's, else SORT_FLAG. */
int32_t sort_flag_of(exec_env* env);

} // namespace rvi::batch::sortutil

#endif
