/* The command table of the wire protocol and the header-only requests.
 *
 * Every request carries a 16-bit command code in header bytes 4-5.  The table below lists
 * every code the library knows, each with its name; the codes up to CMD_STARTUP carry the
 * names the API trace prints for them (rvi_trc_get_cmd reads this table), the codes after
 * it (the password change, the session isolation and the later extensions) are known to the
 * builders only and the trace prints "UNKNOWN" for them.  Codes marked "trace name only"
 * are never built by the library.
 *
 * The startup request is answered with its own codes: CMD_STARTUP_ACCEPTED (228) or
 * CMD_STARTUP_REFUSED (187).
 *
 * The header-only builders follow the order of every builder: reset the buffer, set its
 * statement, set the command, fill header bytes 20-63, set the body length last.  They
 * return 0, or the buffer's sticky failure (RVI_ERR_OUT_OF_MEMORY) for the caller to record;
 * a failed buffer is given back unsent. */
#ifndef RVI_RVI_RVI_CMD_H
#define RVI_RVI_RVI_CMD_H

#include "rvi/msgbuf.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CMD_LOGIN 1
#define CMD_LOGOUT 2
#define CMD_STMT_ALLOCATE 3
#define CMD_STMT_FREE 4
#define CMD_PREPARE 5
#define CMD_EXECUTE 6
#define CMD_FETCH 7
#define CMD_COMMIT 8
#define CMD_ROLLBACK 9
#define CMD_CANCLE 11   /* trace name only */
#define CMD_POSITION 12 /* trace name only */
#define CMD_EXECUTE2 13
#define CMD_PUT_DATA 14
#define CMD_GET_DATA 15
#define CMD_CLOSE_STMT 17
#define CMD_CURSOR_PREPARE 19 /* trace name only */
#define CMD_CURSOR_EXECUTE 20 /* trace name only */
#define CMD_EXPLAIN 21
#define CMD_CHECK_TAB_FAST_INS 23
#define CMD_GET_DATA_ARR 24
#define CMD_PWD_CHG 25
#define CMD_PUT_DATA2 26
#define CMD_CURSOR_SET_NAME 27
#define CMD_GET_ROW_NUM 28 /* trace name only */
#define CMD_GET_LOB_LEN 29
#define CMD_SET_LOB_DATA 30
#define CMD_LOB_TRUNCATE 31
#define CMD_GET_LOB_DATA 32
#define CMD_MORE_RESULT 44
#define CMD_EXEC_RETURN_AUTO_VALUE 45 /* trace name only */
#define CMD_BCP_SET 47                /* trace name only */
#define CMD_BCP_INSERT 48             /* trace name only */
#define CMD_BCP_CLR 49                /* trace name only */
#define CMD_SESS_ISO 52
#define CMD_FLDR_GET_TABLE_INFO 53
#define CMD_FLDR_INSERT 55
#define CMD_FLDR_CLR 56
#define CMD_CLEAR_BLOB 57
#define CMD_XA 60
#define CMD_FLDR_LOB_PUT 62
#define CMD_FLDR_LOB_PUT_EX 63
#define CMD_FLDR_INTERVAL 64
#define CMD_CON_IS_ACTIVE 70
#define CMD_TABLE_TS 71
#define CMD_FE_GET_FECK 80
#define CMD_PRE_EXEC 90
#define CMD_EXEC_OPT 91
#define CMD_PRE_COMMIT 92 /* trace name only */
#define CMD_FLDR_SET2 111
#define CMD_FLDR_GET_TABLE_MPP_INFO 112
#define CMD_FLDR_FRESH_IDENTITY 113
#define CMD_MPP_EP_INFO_GET 114   /* trace name only */
#define CMD_QCP_SET_CONN_ATTR 115 /* trace name only */
#define CMD_QCP_GET_SVR_ATTR 116  /* trace name only */
#define CMD_FLDR_SET_HUGE_SUB 118
#define CMD_FLDR_INS_HUGE_SUB 119 /* trace name only */
#define CMD_FLDR_GET_COL_INFO 120
#define CMD_FLDR_COL_FUN_INFO 121
#define CMD_FLDR_GET_INDEX_INFO 122
#define CMD_FLDR_RESET_INDEX_INFO 123 /* trace name only */
#define CMD_SET_SUBSCRIBE_LOG 130
#define CMD_CLEAR_SUBSCRIBE 131
#define CMD_GET_SUBSCRIBE_ORDERLY 132
#define CMD_GET_SUBSCRIBE_SINGLELY 133
#define CMD_STARTUP 200
#define CMD_LINK_GET_TV 462
#define CMD_LINK_GET_PROC 463

/* The command codes of the two startup answers. */
#define CMD_STARTUP_ACCEPTED 228
#define CMD_STARTUP_REFUSED 187

/* One row of the command table. */
typedef struct rvi_cmd_info {
    uint16_t code;
    const char* name;
    uint8_t traced; /* 1: the API trace prints the name */
} rvi_cmd_info;

/* The row of a code, or null for a code the library does not know. */
const rvi_cmd_info* rvi_cmd_get_info(uint16_t code);
/* The name the API trace prints for a code, or null when it prints none. */
const char* rvi_cmd_trace_name(uint16_t code);

/* A header-only request about stmt (null: none). */
int32_t rvi_req_nsimple(msgbuf* buf, uint16_t cmd, struct rvi_stmt* stmt);
/* CMD_STMT_ALLOCATE with i32 20 = 1 and no statement; the new server statement id comes back
 * in the answer's header bytes 0-3. */
int32_t rvi_req_alloc_stmt(msgbuf* buf);
/* CMD_SESS_ISO: the session's isolation level at header offset 20 (i32). */
int32_t rvi_req_sessiso(msgbuf* buf, int32_t level);

#ifdef __cplusplus
}
#endif

#endif
