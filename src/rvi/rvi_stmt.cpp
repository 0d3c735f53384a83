// The statement record: what the connection, message and response layers use of it.

#include "rvi/rvi_stmt.h"

#include "rvi.h"
#include "rvi/rvi_handle.h"

extern "C" {

int32_t rvi_stmt_get_stmtid(const rvi_stmt* stmt, int32_t server)
{
    if (server != 0 && server != 1)
        return RVI_STMT_ID_NONE;
    return stmt->svr_id[server];
}

void rvi_free_stmt_low(rvi_stmt* stmt)
{
    hhead_bzero(stmt);
    rvi_hndl_rec_release(RVSQL_HANDLE_STMT, stmt, sizeof(rvi_stmt));
}

} // extern "C"
