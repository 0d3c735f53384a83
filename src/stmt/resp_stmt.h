/* Answers about a statement as a whole: the statement allocation answer (from the primary, or
 * from the second server of a read/write pair) and the recording of a statement's failed
 * answer.  Every field is read through the bounded reader of the response frame
 * (rvi/rvi_resp.h). */
#ifndef RVI_STMT_RESP_STMT_H
#define RVI_STMT_RESP_STMT_H

#include "rvi/msgbuf.h"
#include "stmt/stmt.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Answer to CMD_STMT_ALLOCATE: stores the server statement id (i32 at 0) in the slot of the
 * buffer's target server (with, for the primary, the session generation of the buffer's stamp)
 * and the description-format byte (u8 at 20); 70000.  A failed
 * request leaves the server's text in text (RVI_RESP_TEXT_CAP bytes) and returns its code
 * (RVI_ERR_COMM_MESSAGE when malformed) for the caller to record. */
int32_t rvi_resp_alloc_stmt(rvi_stmt* stmt, const msgbuf* buf, char* text);
/* The same answer from the second server of a read/write pair: 0, or -1 with a record on
 * the connection (RVI_ERR_SERVER_VERSION when its description format differs). */
int32_t rvi_resp_alloc_stmt_for_rwseparate(rvi_stmt* stmt, const msgbuf* buf);
/* A record on a statement: code with text (null: the code's built-in text), no row or column. */
void rvi_resp_stmt_rec(rvi_stmt* stmt, int32_t code, const char* text);
/* A statement's failed answer: the server's code and text, or RVI_ERR_COMM_MESSAGE when the
 * error block is malformed, recorded on the statement; -1. */
int32_t rvi_resp_stmt_server_err(rvi_stmt* stmt, const msgbuf* buf, int32_t rc);

#ifdef __cplusplus
}
#endif

#endif
