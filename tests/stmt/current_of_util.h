// A statement positioned on another statement's cursor, as an application writes one: the text
// "<head> WHERE CURRENT OF <the cursor's name>" prepared on a statement of its own, with the
// cursor standing on a row of its row set.
#ifndef RVI_TESTS_STMT_CURRENT_OF_UTIL_H
#define RVI_TESTS_STMT_CURRENT_OF_UTIL_H

#include "rvi.h"

#include <stdint.h>

#include <string>

namespace currentof {

// The new statement (null when none could be had; the caller frees it); *rc the answer of the
// first call that failed, else of the prepare.
inline rhstmt prepare(rhcon con, rhstmt cursor, uint64_t row, const std::string& head, srint2* rc)
{
    urbyte name[130] = {};
    srint2 name_len = 0;
    rhstmt pos = nullptr;
    *rc = rvi_get_cursor_name(cursor, name, sizeof name, &name_len);
    if (*rc == RVSQL_SUCCESS)
        *rc = rvi_set_pos(cursor, row, RVSQL_POSITION, RVSQL_LOCK_NO_CHANGE);
    if (*rc == RVSQL_SUCCESS)
        *rc = rvi_alloc_stmt(con, &pos);
    if (*rc == RVSQL_SUCCESS) {
        const std::string sql = head + " WHERE CURRENT OF " + reinterpret_cast<const char*>(name);
        *rc = rvi_prepare(pos, sql.c_str());
    }
    return pos;
}

} // namespace currentof

#endif
