// Set-position on the current row set.

#include "stmt/set_pos.h"

#include "rvi.h"
#include "stmt/bulk_op.h"
#include "stmt/cursor.h"
#include "stmt/dae.h"
#include "stmt/desc.h"
#include "stmt/rvi_stmt_hndl.h"
#include "stmt/stmt.h"

namespace {

// Checks a set-position request against the statement's open result, then either moves the
// cursor's offset inside the row set or hands one row, or the whole bound array, to the bulk
// operations. The checks run in a fixed order and the first that fails supplies the diagnostic.
// Schema and table come from the result's description, so the application never names the target.
const char* const kOps[] = {"RVSQL_POSITION", "RVSQL_REFRESH", "RVSQL_UPDATE", "RVSQL_DELETE", "RVSQL_ADD"};
const char* const kLocks[] = {"RVSQL_LOCK_NO_CHANGE", "RVSQL_LOCK_EXCLUSIVE", "RVSQL_LOCK_UNLOCK"};

} // namespace

extern "C" {

// The operation code is the index into the name table, so the table's order must follow the
// constants.
const char* rvi_set_pos_op_name(uint16_t op)
{
    return op < sizeof kOps / sizeof kOps[0] ? kOps[op] : "UKNOWN";
}

const char* rvi_set_pos_lock_name(uint16_t lock)
{
    return lock < sizeof kLocks / sizeof kLocks[0] ? kLocks[lock] : "UKNOWN";
}

int32_t rvi_set_pos_inner(void* handle, uint64_t n, uint16_t op, uint16_t)
{
    rvi_stmt* stmt = rvi_stmt_live(handle);
    if (stmt == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_diag_clear_inl(&stmt->diag);
    if (const int32_t refused = rvi_stmt_call_refused(stmt, RVI_DAE_SET_POS, op))
        return refused;
    // When a redirect closed the result, the record names the switch instead of the cursor status.
    if (stmt->cursor_open == 0 || stmt->cursor == nullptr)
        return rvi_stmt_fail_no_result(stmt, RVI_ERR_CURSOR_STATUS);
    const uint64_t array_size = stmt->cur_ard->array_size;
    const int64_t rowset = rvi_get_cursor_rowset_sz(stmt->cursor);
    // With 10 bound rows and a row set of 3, row 3 passes and row 4 is refused; a negative row-set
    // size sets no limit.
    if (op != RVSQL_ADD && (n > array_size || (rowset >= 0 && n > static_cast<uint64_t>(rowset))))
        return rvi_stmt_fail(stmt, RVI_ERR_ROW_OUT_OF_RANGE);
    // ADD passes the row-set check, but its row is still read from the bound arrays: a row
    // beyond them would be read past the application's buffers.
    if (op == RVSQL_ADD && n > array_size)
        return rvi_stmt_fail(stmt, RVI_ERR_CURSOR_POSITION);
    if (stmt->updatable == 0 && (op == RVSQL_UPDATE || op == RVSQL_DELETE || op == RVSQL_ADD))
        return rvi_stmt_fail(stmt, RVI_ERR_RESULTSET_READONLY);
    if (stmt->cursor_type == 0)
        return rvi_stmt_fail(stmt, RVI_ERR_CURSOR_TYPE);
    if (stmt->concurrency == 1 && (op == RVSQL_UPDATE || op == RVSQL_DELETE))
        return rvi_stmt_fail(stmt, RVI_ERR_CONCURRENCY);
    char schema[RVI_DESC_NAME_LEN + 1] = "";
    char table[RVI_DESC_NAME_LEN + 1] = "";
    if (rvi_get_table_info(stmt, schema, table) < 0 || table[0] == '\0')
        return rvi_stmt_fail(stmt, RVI_ERR_GENERAL);
    int64_t first = 0;
    int64_t rows = 1;
    if (op > RVSQL_REFRESH) {
        // Rows count from 1: n 3 gives first 2 and one row, while n 0 gives first 0 and every
        // bound row.
        if (n != 0) {
            first = static_cast<int64_t>(n - 1);
        } else {
            rows = array_size > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(array_size);
        }
    }
    switch (op) {
    case RVSQL_POSITION:
        // Row 0 passed the range check, and n - 1 would wrap below.
        if (n == 0)
            return rvi_stmt_fail(stmt, RVI_ERR_OPERATION);
        rvi_reset_desc_ids_for_fetch(&stmt->ird);
        rvi_set_cursor_rowset_off(stmt->cursor, n - 1);
        return RVSQL_SUCCESS;
    case RVSQL_REFRESH:
        return rvi_stmt_fail(stmt, RVI_ERR_NOT_SUPPORTED);
    case RVSQL_UPDATE:
        return rvi_bulk_update(stmt, RVI_BULK_POSITIONED, schema, table, first, rows, rows);
    case RVSQL_DELETE:
        return rvi_bulk_delete(stmt, RVI_BULK_POSITIONED, schema, table, first, rows, rows);
    case RVSQL_ADD:
        return rvi_bulk_insert(stmt, RVI_BULK_POSITIONED, schema, table, first, rows, rows);
    default:
        // An unknown operation ends here only after passing the checks above, so their errors come
        // first.
        return rvi_stmt_fail(stmt, RVI_ERR_OPERATION);
    }
}

} // extern "C"
