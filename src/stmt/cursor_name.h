/* Cursor names: the name positioned statements use for a statement's result on the server.
 * Setting renames the cursor on the server (CMD_CURSOR_SET_NAME; under read/write separation
 * on both servers) before the client keeps the name; getting copies it out, cut with
 * RVI_WARN_STRING_TRUNCATE.  A statement's name is written under its call lock and its
 * connection's list mutex, under which an allocation compares the names of the connection's
 * statements.  Results: 0, 1, -1 with a record, -2 for a bad handle. */
#ifndef RVI_STMT_CURSOR_NAME_H
#define RVI_STMT_CURSOR_NAME_H

#include "stmt/stmt.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t rvi_set_cursor_name_inner(void* handle, const char* name, int16_t len);
int32_t rvi_get_cursor_name_inner(void* handle, char* buf, int16_t buf_len, int16_t* out_len);
/* The statement's cursor name (never null). */
const char* rvi_get_cur_name_ptr(const rvi_stmt* stmt);

#ifdef __cplusplus
}
#endif

#endif
