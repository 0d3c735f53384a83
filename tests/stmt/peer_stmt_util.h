// Statements of the peer tests made the way the handle calls make them, with an id on the peer,
// and SQL run through the library's prepare-and-execute request and answer parser.
#ifndef RVI_TESTS_STMT_PEER_STMT_UTIL_H
#define RVI_TESTS_STMT_PEER_STMT_UTIL_H

#include "rvi/msg_test_util.h"
#include "stmt/rvi_req_stmt.h"
#include "stmt/rvi_resp_exec.h"

#include <stddef.h>

namespace peerstmt {

// A statement of con linked into its list, with its id on the peer; null on failure.
inline rvi_stmt* server_stmt(rvi_con* con)
{
    auto* s = static_cast<rvi_stmt*>(rvi_hndl_rec_alloc(RVSQL_HANDLE_STMT, sizeof(rvi_stmt)));
    if (s == nullptr || rvi_init_stmt(con, s) != RVI_WARN_SUCCESS)
        return nullptr;
    os_mutex2_enter(&con->list_mutex);
    rvi_lst_add_last(&con->stmt_lst, s, offsetof(rvi_stmt, lnk));
    os_mutex2_exit(&con->list_mutex);
    return msgtest::alloc_id(con, s) < 0 ? nullptr : s;
}

// Prepares and executes sql at once; the execute answer's result (-100: the exchange failed).
inline int32_t run(rvi_con* con, rvi_stmt* s, const char* sql)
{
    rvi_reset_batch_info(&s->batch_info);
    msgbuf* b = rvi_alloc_con_msgbuf(con);
    int32_t rc = rvi_req_prepare(s, b, sql, 1);
    if (rc == 0)
        rc = rvi_msg(con, b) < 0 ? -100 : rvi_resp_exec(s, b);
    rvi_release_con_msgbuf(con, b);
    return rc;
}

} // namespace peerstmt

#endif
