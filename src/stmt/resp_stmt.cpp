// Statement allocation answers and a statement's failed answer.

#include "stmt/resp_stmt.h"

#include "rvi/rvi_con.h"
#include "rvi/rvi_resp.h"

namespace {

int32_t server_slot(int32_t target)
{
    return target == MSGBUF_TARGET_STANDBY ? 1 : 0;
}

// Fields of a statement allocation answer; the caller checked that the header arrived.
int32_t alloc_answer_id(const msgbuf* buf)
{
    rvi_rd rd;
    rvi_rd_open(&rd, buf, MSG_OFF_STMT);
    return rvi_rd_i32(&rd);
}

uint8_t alloc_answer_fmt(const msgbuf* buf)
{
    rvi_rd rd;
    rvi_rd_open(&rd, buf, MSG_ALLOC_STMT_ONE);
    return rvi_rd_u8(&rd);
}

} // namespace

extern "C" {

int32_t rvi_resp_alloc_stmt(rvi_stmt* stmt, const msgbuf* buf, char* text)
{
    int32_t rc = 0;
    text[0] = '\0';
    if (rvi_resp_get_ret_code(buf, &rc) != 0)
        return RVI_ERR_COMM_MESSAGE;
    if (rc < 0)
        return rvi_resp_get_err_msg(buf, &stmt->con->cnvt, text) < 0 ? RVI_ERR_COMM_MESSAGE : rc;
    stmt->svr_id[server_slot(buf->target)] = alloc_answer_id(buf);
    stmt->desc_fmt = alloc_answer_fmt(buf);
    if (buf->target != MSGBUF_TARGET_STANDBY)
        stmt->id_gen = buf->stamp; // the session the exchange sent the request on
    return RVI_WARN_SUCCESS;
}

int32_t rvi_resp_alloc_stmt_for_rwseparate(rvi_stmt* stmt, const msgbuf* buf)
{
    rvi_con* con = stmt->con;
    int32_t rc = 0;
    if (rvi_resp_get_ret_code(buf, &rc) != 0) {
        rvi_con_add_rec(con, RVI_ERR_COMM_MESSAGE, nullptr);
        return RVSQL_ERROR;
    }
    if (rc < 0) {
        rvi_resp_con_server_err(con, buf, rc);
        return RVSQL_ERROR;
    }
    stmt->svr_id[server_slot(buf->target)] = alloc_answer_id(buf);
    // A statement allocated on the standby first has its primary id here: the generation too.
    if (buf->target != MSGBUF_TARGET_STANDBY)
        stmt->id_gen = buf->stamp;
    if (alloc_answer_fmt(buf) != stmt->desc_fmt) {
        rvi_con_add_rec(con, RVI_ERR_SERVER_VERSION, nullptr);
        return RVSQL_ERROR;
    }
    return 0;
}

void rvi_resp_stmt_rec(rvi_stmt* stmt, int32_t code, const char* text)
{
    const rvi_con* con = stmt->con;
    rvi_diag_add_rec(&stmt->diag, code, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, text, con->cnvt.lang,
                     con->cnvt.client_code);
}

int32_t rvi_resp_stmt_server_err(rvi_stmt* stmt, const msgbuf* buf, int32_t rc)
{
    char text[RVI_RESP_TEXT_CAP];
    if (rvi_resp_get_err_msg(buf, &stmt->con->cnvt, text) < 0)
        rvi_resp_stmt_rec(stmt, RVI_ERR_COMM_MESSAGE, nullptr);
    else
        rvi_resp_stmt_rec(stmt, rc, text);
    return -1;
}

} // extern "C"
