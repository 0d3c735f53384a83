// The command table and the header-only requests.

#include "rvi/rvi_cmd.h"

#include <stddef.h>

namespace {

// The rows up to CMD_STARTUP are the ones the trace names; the rest follow in code order.
constexpr rvi_cmd_info kCommands[] = {
    {CMD_LOGIN, "CMD_LOGIN", 1},
    {CMD_LOGOUT, "CMD_LOGOUT", 1},
    {CMD_STMT_ALLOCATE, "CMD_STMT_ALLOCATE", 1},
    {CMD_STMT_FREE, "CMD_STMT_FREE", 1},
    {CMD_PREPARE, "CMD_PREPARE", 1},
    {CMD_EXECUTE, "CMD_EXECUTE", 1},
    {CMD_FETCH, "CMD_FETCH", 1},
    {CMD_COMMIT, "CMD_COMMIT", 1},
    {CMD_ROLLBACK, "CMD_ROLLBACK", 1},
    {CMD_CANCLE, "CMD_CANCLE", 1},
    {CMD_POSITION, "CMD_POSITION", 1},
    {CMD_EXECUTE2, "CMD_EXECUTE2", 1},
    {CMD_PUT_DATA, "CMD_PUT_DATA", 1},
    {CMD_GET_DATA, "CMD_GET_DATA", 1},
    {CMD_CLOSE_STMT, "CMD_CLOSE_STMT", 1},
    {CMD_CURSOR_PREPARE, "CMD_CURSOR_PREPARE", 1},
    {CMD_CURSOR_EXECUTE, "CMD_CURSOR_EXECUTE", 1},
    {CMD_EXPLAIN, "CMD_EXPLAIN", 1},
    {CMD_CHECK_TAB_FAST_INS, "CMD_CHECK_TAB_FAST_INS", 1},
    {CMD_GET_DATA_ARR, "CMD_GET_DATA_ARR", 1},
    {CMD_PUT_DATA2, "CMD_PUT_DATA2", 1},
    {CMD_CURSOR_SET_NAME, "CMD_CURSOR_SET_NAME", 1},
    {CMD_GET_ROW_NUM, "CMD_GET_ROW_NUM", 1},
    {CMD_GET_LOB_LEN, "CMD_GET_LOB_LEN", 1},
    {CMD_SET_LOB_DATA, "CMD_SET_LOB_DATA", 1},
    {CMD_LOB_TRUNCATE, "CMD_LOB_TRUNCATE", 1},
    {CMD_GET_LOB_DATA, "CMD_GET_LOB_DATA", 1},
    {CMD_MORE_RESULT, "CMD_MORE_RESULT", 1},
    {CMD_EXEC_RETURN_AUTO_VALUE, "CMD_EXEC_RETURN_AUTO_VALUE", 1},
    {CMD_BCP_SET, "CMD_BCP_SET", 1},
    {CMD_BCP_INSERT, "CMD_BCP_INSERT", 1},
    {CMD_BCP_CLR, "CMD_BCP_CLR", 1},
    {CMD_FLDR_GET_TABLE_INFO, "CMD_FLDR_GET_TABLE_INFO", 1},
    {CMD_FLDR_CLR, "CMD_FLDR_CLR", 1},
    {CMD_PRE_COMMIT, "CMD_PRE_COMMIT", 1},
    {CMD_FLDR_SET2, "CMD_FLDR_SET2", 1},
    {CMD_FLDR_GET_TABLE_MPP_INFO, "CMD_FLDR_GET_TABLE_MPP_INFO", 1},
    {CMD_MPP_EP_INFO_GET, "CMD_MPP_EP_INFO_GET", 1},
    {CMD_QCP_SET_CONN_ATTR, "CMD_QCP_SET_CONN_ATTR", 1},
    {CMD_QCP_GET_SVR_ATTR, "CMD_QCP_GET_SVR_ATTR", 1},
    {CMD_FLDR_SET_HUGE_SUB, "CMD_FLDR_SET_HUGE_SUB", 1},
    {CMD_FLDR_INS_HUGE_SUB, "CMD_FLDR_INS_HUGE_SUB", 1},
    {CMD_FLDR_GET_INDEX_INFO, "CMD_FLDR_GET_INDEX_INFO", 1},
    {CMD_FLDR_RESET_INDEX_INFO, "CMD_FLDR_RESET_INDEX_INFO", 1},
    {CMD_SET_SUBSCRIBE_LOG, "CMD_SET_SUBSCRIBE_LOG", 1},
    {CMD_CLEAR_SUBSCRIBE, "CMD_CLEAR_SUBSCRIBE", 1},
    {CMD_GET_SUBSCRIBE_ORDERLY, "CMD_GET_SUBSCRIBE_ORDERLY", 1},
    {CMD_GET_SUBSCRIBE_SINGLELY, "CMD_GET_SUBSCRIBE_SINGLELY", 1},
    {CMD_STARTUP, "CMD_STARTUP", 1},
    {CMD_PWD_CHG, "CMD_PWD_CHG", 0},
    {CMD_SESS_ISO, "CMD_SESS_ISO", 0},
    {CMD_FLDR_INSERT, "CMD_FLDR_INSERT", 0},
    {CMD_CLEAR_BLOB, "CMD_CLEAR_BLOB", 0},
    {CMD_XA, "CMD_XA", 0},
    {CMD_FLDR_LOB_PUT, "CMD_FLDR_LOB_PUT", 0},
    {CMD_FLDR_LOB_PUT_EX, "CMD_FLDR_LOB_PUT_EX", 0},
    {CMD_FLDR_INTERVAL, "CMD_FLDR_INTERVAL", 0},
    {CMD_CON_IS_ACTIVE, "CMD_CON_IS_ACTIVE", 0},
    {CMD_TABLE_TS, "CMD_TABLE_TS", 0},
    {CMD_FE_GET_FECK, "CMD_FE_GET_FECK", 0},
    {CMD_PRE_EXEC, "CMD_PRE_EXEC", 0},
    {CMD_EXEC_OPT, "CMD_EXEC_OPT", 0},
    {CMD_FLDR_FRESH_IDENTITY, "CMD_FLDR_FRESH_IDENTITY", 0},
    {CMD_FLDR_GET_COL_INFO, "CMD_FLDR_GET_COL_INFO", 0},
    {CMD_FLDR_COL_FUN_INFO, "CMD_FLDR_COL_FUN_INFO", 0},
    {CMD_LINK_GET_TV, "CMD_LINK_GET_TV", 0},
    {CMD_LINK_GET_PROC, "CMD_LINK_GET_PROC", 0},
};

} // namespace

extern "C" {

// Scans the table from the top and compares the whole 16-bit code. The rows are not sorted by code
// (56 is followed by 92, and 200 by 25), so the loop can neither stop early at a larger code nor
// be turned into a binary search. The row returned lies in the constant table: it stays valid for
// the life of the program and is never freed.
const rvi_cmd_info* rvi_cmd_get_info(uint16_t code)
{
    for (const rvi_cmd_info& c : kCommands)
        if (c.code == code)
            return &c;
    // Gaps in the numbering, such as 10, end here, and so do the startup answers 228 and 187,
    // which have no row.
    return nullptr;
}

// Null covers two cases, a code without a row and a row whose traced flag is 0, so a caller cannot
// tell them apart here. For example 5 gives "CMD_PREPARE", while 25 finds its row but gives null.
const char* rvi_cmd_trace_name(uint16_t code)
{
    const rvi_cmd_info* c = rvi_cmd_get_info(code);
    // The null test comes first, so the flag is read only from a row that was found.
    return c != nullptr && c->traced != 0 ? c->name : nullptr;
}

// The command is written as given, without a lookup in the table, so the caller answers for
// passing a code that needs no further header fields.
int32_t rvi_req_nsimple(msgbuf* buf, uint16_t cmd, struct rvi_stmt* stmt)
{
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, stmt);
    msgbuf_set_ncmd(buf, cmd);
    // The only result looked at: a failure in an earlier step sticks to the buffer and comes out
    // here.
    return msgbuf_set_nlen(buf);
}

// The level is not range-checked here; whatever the caller passes goes into the request.
int32_t rvi_req_sessiso(msgbuf* buf, int32_t level)
{
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, nullptr);
    msgbuf_set_ncmd(buf, CMD_SESS_ISO);
    // The cast keeps the bit pattern: a level of -1 would go out as 0xFFFFFFFF.
    msgbuf_set_head_4bytes(buf, MSG_SESS_ISO_LEVEL, static_cast<uint32_t>(level));
    return msgbuf_set_nlen(buf);
}

int32_t rvi_req_alloc_stmt(msgbuf* buf)
{
    msgbuf_reset(buf);
    // There is no server statement to name yet; its id arrives only with the answer.
    msgbuf_set_stmt(buf, nullptr);
    msgbuf_set_ncmd(buf, CMD_STMT_ALLOCATE);
    msgbuf_set_head_4bytes(buf, MSG_ALLOC_STMT_ONE, 1);
    return msgbuf_set_nlen(buf);
}

} // extern "C"
