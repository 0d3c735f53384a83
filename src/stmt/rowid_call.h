/* ROWID calls: building a ROWID from node, partition and row number, and converting a ROWID
 * between its 12-byte binary form and its 18-character text (calc/rowid).  The workers take a
 * connection only for its diagnostics; nothing goes to the server.  Each answers 0, -1 with a
 * record on the connection (column and row -1), or -2 for a handle that is not a connection. */
#ifndef RVI_STMT_ROWID_CALL_H
#define RVI_STMT_ROWID_CALL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t rvi_build_rowid_inner(void* con, int32_t node, int64_t part, uint64_t row, uint8_t* buf,
                              uint32_t buf_len, uint32_t* out_len);
int32_t rvi_rowid_to_char_inner(void* con, const uint8_t* rowid, uint32_t len, char* buf, uint32_t buf_len,
                                uint32_t* out_len);
int32_t rvi_char_to_rowid_inner(void* con, const char* text, uint32_t len, uint8_t* buf, uint32_t buf_len,
                                uint32_t* out_len);

#ifdef __cplusplus
}
#endif

#endif
