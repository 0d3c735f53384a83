/* The session settings an application made by SQL, kept so that a change of session carries
 * them.
 *
 * A statement whose answer reports a new current schema, session time zone, date format or
 * date language (function codes 68, 70, 82 to 86 and 87) changes the session, not only the
 * client's copy of the setting; a failover walk or a redirect logs in a new session, which
 * knows none of it, and the login answer puts the server's defaults back into the client's
 * copies.  This unit keeps, per connection, the text of the last such statement of each kind
 * that a server took (rvi_con.sess_sql), so that the change runs them on the new session (and
 * its standby) before anything else goes there (the statement layer's reapply_session hook,
 * rvi/rvi_stmt_hooks.h).  A kind the new session refused is forgotten: the session holds the
 * server's default for it from then on, as the client's copy says.  A text that could not be
 * kept (memory short) marks its kind lost: the next change reports the move instead of
 * carrying the setting silently away.
 *
 * One owner: this unit writes the table, under the connection's list mutex, and copies it out
 * there for the change; a logout forgets it. */
#ifndef RVI_RVI_RVI_SESS_SQL_H
#define RVI_RVI_RVI_SESS_SQL_H

#include "rvi/rvi_con.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The kind of a statement's function code: 0 to RVI_SESS_SQL_KINDS - 1, or -1 when the code
 * changes no setting kept here. */
int32_t rvi_sess_sql_kind(int32_t fcode);
/* A statement of that function code and text was taken by a server: it becomes the setting of
 * its kind (the earlier text of the kind goes).  Nothing for another code or a null text. */
void rvi_sess_sql_note(rvi_con* con, int32_t fcode, const char* sql);
/* The texts in kind order, copied (each a block of ri_malloc, null for a kind without one) for
 * the change to run; *lost gets the kinds (bits) whose text could not be kept.  The number of
 * texts copied, or -1 when memory was short for a copy (nothing is handed out then). */
int32_t rvi_sess_sql_copy(rvi_con* con, char* out[RVI_SESS_SQL_KINDS], uint8_t* lost);
/* Frees what rvi_sess_sql_copy handed out. */
void rvi_sess_sql_free_copy(char* out[RVI_SESS_SQL_KINDS]);
/* The kind's setting is no longer the session's (the new one refused text, or the change
 * reported the loss): forgotten, unless the kind holds another text by now. */
void rvi_sess_sql_forget(rvi_con* con, int32_t kind, const char* text);
/* Forgets every setting (logout, a failed login, the connection's release). */
void rvi_sess_sql_clear(rvi_con* con);

#ifdef __cplusplus
}
#endif

#endif
