// Column binding: the worker of rvi_bind_col and rvi_bind_col2 (api/bind_col.cpp) writes the
// records of a statement's current ARD (its bookmark record for column 0).

#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_hhead.h"
#include "stmt/fill_ard.h"
#include "text/charset.h"

#include <stdint.h>

extern "C" {

// Records where a fetch is to put one column: the call checks its arguments, then writes the
// caller's pointers into the current ARD, column 0 going to the bookmark record. No row data moves
// here, so the buffer and length variables must stay in place until the columns are filled.
int32_t rvi_bind_col_inner(rhstmt handle, urint2 col, srint2 ctype, rpointer buf, slength buf_len,
                           slength* ind, slength* len2)
{
    rvi_stmt* stmt = rvi_stmt_live(handle);
    if (stmt == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_diag_clear_inl(&stmt->diag);
    if (col > RVI_BIND_MAX_COL)
        return rvi_stmt_fail(stmt, RVI_ERR_COLUMN_INDEX);
    if (buf_len < 0)
        return rvi_stmt_fail(stmt, RVI_ERR_STRING_LENGTH);
    rvi_desc* ard = stmt->cur_ard;
    // Touched before any record is written, so that each path below, an unbinding included, counts
    // as a change of the ARD.
    rvi_desc_touch(ard);
    if (col == 0) {
        if (ctype != RVSQL_C_BINARY)
            return rvi_stmt_fail(stmt, RVI_ERR_C_TYPE);
        rvi_bind_bookmark(&ard->bookmark, buf, buf_len, ind, ind, len2);
        return RVSQL_SUCCESS;
    }
    // The count only grows: binding column 5 and then column 2 leaves it at 5.
    if (ard->count < col) {
        const int32_t rc = rvi_set_desc_count(ard, col);
        if (rc != RVI_WARN_SUCCESS)
            return rvi_stmt_fail(stmt, rc);
    }
    auto* rec = static_cast<ad_rec*>(rvi_desc_find_rec(ard, col));
    if (rec == nullptr)
        return rvi_stmt_fail(stmt, RVI_ERR_OUT_OF_MEMORY);
    // A null buffer unbinds the column by resetting its record; the count is not lowered.
    if (buf == nullptr) {
        rvi_init_ad_rec(ard, rec);
        return RVSQL_SUCCESS;
    }
    int32_t stored = ctype;
    int32_t code_page = 0; // 0: the connection's client code page, taken when the column is filled
    uint8_t term = 1;
    if (ctype == RVI_CTYPE_WCHAR) {
        stored = RVSQL_C_CHAR;
        code_page = PG_UTF16;
    } else if (ctype == RVI_CTYPE_CHAR_NOTERM) {
        stored = RVSQL_C_CHAR;
        term = 0;
    }
    rvi_set_ad_rec_type_info(rec, stored);
    rec->code_page = code_page;
    rec->term = term;
    rec->data = buf;
    rec->bound = 1;
    rec->buf_len = buf_len;
    rec->ind = ind;
    // One caller variable serves as both NULL indicator and length.
    rec->oct_len = ind;
    rec->len2 = len2;
    return RVSQL_SUCCESS;
}

} // extern "C"
