// A cursor with an empty LOB result set attached to a statement for the tests of the
// get-data-array answer; detached and its elements freed at the end of the scope.
#ifndef RVI_TESTS_STMT_LOB_RS_UTIL_H
#define RVI_TESTS_STMT_LOB_RS_UTIL_H

#include "stmt/cursor.h"
#include "stmt/stmt.h"

namespace lobrs {

struct Attached {
    explicit Attached(rvi_stmt* s) : stmt(s)
    {
        rvi_init_cursor(&cur, 0);
        rvi_init_lob_rs(&lrs);
        cur.lob = &lrs;
        stmt->cursor = &cur;
    }
    ~Attached()
    {
        rvi_free_lob_rs_elmts(&lrs);
        stmt->cursor = nullptr;
    }
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;
    rvi_stmt* stmt;
    cursor cur;
    lob_rs lrs;
};

} // namespace lobrs

#endif
