// The native code of a handle's first diagnostic record, read through the public call (0 when
// it has none): what most tests of a failing call look at first; the record as a text; and all
// of a statement's records with their rows and columns.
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

// Every record of a statement as "code@row:col", blank-separated, in their order: what a call
// that reports rows and columns left.
inline std::string stmt_records(rhstmt s)
{
    srint4 n = 0;
    rvi_get_diag_field(RVSQL_HANDLE_STMT, s, 0, RVSQL_DIAG_NUMBER, &n, 0, nullptr);
    std::string out;
    for (srint2 r = 1; r <= n; ++r) {
        srint4 code = 0, row = 0, col = 0;
        rvi_get_diag_field(RVSQL_HANDLE_STMT, s, r, RVSQL_DIAG_NATIVE, &code, 0, nullptr);
        rvi_get_diag_field(RVSQL_HANDLE_STMT, s, r, RVSQL_DIAG_ROW_NUMBER, &row, 0, nullptr);
        rvi_get_diag_field(RVSQL_HANDLE_STMT, s, r, RVSQL_DIAG_COLUMN_NUMBER, &col, 0, nullptr);
        out += (out.empty() ? "" : " ") + std::to_string(code) + "@" + std::to_string(row) + ":" +
               std::to_string(col);
    }
    return out;
}

} // namespace rvi_test

#endif
