/* Connection helpers: small operations that the connection, statement, login and exchange
 * code share.
 *
 *   - the statement pool's tests (a connection keeps at most 15 released statements, and
 *     none while its pool switch, attribute 12359, is off);
 *   - the release of message buffers;
 *   - the application and host names a connection reports at login.
 *
 * The pool is guarded by the connection's list mutex; the other helpers touch only what they
 * are given. */
#ifndef RVI_RVI_RVI_CONN_UTIL_H
#define RVI_RVI_RVI_CONN_UTIL_H

#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_STMT_POOL_MAX 15
#define RVI_APP_NAME_READ_MAX 1023 /* bytes of a name source read */

/* True when the pool holds no statement. */
int32_t rvi_stmt_pool_is_empty(const rvi_con* con);
/* True when the pool switch is off or the pool already holds 15 statements. */
int32_t rvi_stmt_pool_is_full(const rvi_con* con);

/* Frees the buffer's extra chunks and heap receive area. */
void rvi_deinit_msgbuf(msgbuf* buf);
/* The same, then the record itself when it is a heap buffer (the one embedded in a
 * connection record only loses its tail). */
void rvi_free_msgbuf_all(msgbuf* buf);

/* The current process's name into area (len bytes and a terminator): the program's file
 * name, else the kernel's command name of the process; empty when neither can be read.
 * Returns 1. */
int32_t rvi_get_app_name(char* area, uint32_t len);
/* The kernel's command name of the process (/proc/self/comm), trailing carriage returns
 * and line feeds removed, at most len bytes and a terminator; empty when it cannot be read.
 * Returns 1. */
int32_t rvi_get_app_name_org(char* area, uint32_t len);
/* Zeroes area (len bytes) and fills it with the system's host name, cut to len - 1 bytes so
 * that it stays terminated.  Returns 1. */
int32_t rvi_get_host_name(char* area, uint32_t len);

#ifdef __cplusplus
}

namespace rvi::conn {
/* Test seam: the file rvi_get_app_name_org reads (null restores /proc/self/comm). */
void set_comm_path_for_test(const char* path);
} // namespace rvi::conn
#endif

#endif
