// The native code of a handle's first diagnostic record, read through the public call (0 when
// it has none): what most tests of a failing call look at first.
#ifndef RVI_TESTS_SUPPORT_FIRST_CODE_H
#define RVI_TESTS_SUPPORT_FIRST_CODE_H

#include "rvi.h"

namespace rvi_test {

inline int32_t first_code(srint2 kind, rhandle h)
{
    srint4 native = 0;
    urbyte text[512];
    srint2 len = 0;
    return rvi_get_diag_rec(kind, h, 1, &native, text, sizeof text, &len) == RVSQL_SUCCESS ? native : 0;
}

} // namespace rvi_test

#endif
