// The native code of a handle's first diagnostic record, read through the public call (0 when
// it has none): what most tests of a failing call look at first; and the record as a text.
#ifndef RVI_TESTS_SUPPORT_FIRST_CODE_H
#define RVI_TESTS_SUPPORT_FIRST_CODE_H

#include "rvi.h"

#include <string>

namespace rvi_test {

inline int32_t first_code(srint2 kind, rhandle h)
{
    srint4 native = 0;
    urbyte text[512];
    srint2 len = 0;
    return rvi_get_diag_rec(kind, h, 1, &native, text, sizeof text, &len) == RVSQL_SUCCESS ? native : 0;
}

// The same record as "<code> <text>" for a failure message; "(no record)" without one.
inline std::string first_text(srint2 kind, rhandle h)
{
    srint4 native = 0;
    urbyte text[512] = {0};
    srint2 len = 0;
    if (rvi_get_diag_rec(kind, h, 1, &native, text, sizeof text, &len) != RVSQL_SUCCESS)
        return "(no record)";
    return std::to_string(native) + " " + reinterpret_cast<const char*>(text);
}

} // namespace rvi_test

#endif
