/* The session settings an application made by SQL, kept so that a change of session carries
 * them.
 *
 * A statement whose answer reports a new current schema, session time zone, date format or
 * date language (function codes 68, 70, 82 to 86 and 87) changes the session, not only the
 * client's copy of the setting; a failover walk or a redirect logs in a new session, which
 * knows none of it, and the login answer puts the server's defaults back into the client's
 * copies.  This unit keeps, per connection, the value the answer reported for the last such
 * statement of each kind that a server took (rvi_con.sess_sql), and writes for each the
 * statement that sets that setting alone, which the change runs on the new session (and its
 * standby) before anything else goes there (the statement layer's reapply_session hook,
 * rvi/rvi_stmt_hooks.h), and which the replay to the other server of a read/write pair sends.
 * The application's own text is never run again for its setting: a block, a procedure call or
 * several statements that also did other work would do it a second time, and a text with
 * bound parameters would fail without them.
 *
 * The statements: SET SCHEMA "name" (the name as a quoted identifier, a '"' in it doubled),
 * and ALTER SESSION SET TIME_ZONE, NLS_TIMESTAMP_FORMAT, NLS_TIMESTAMP_TZ_FORMAT,
 * NLS_TIME_FORMAT, NLS_DATE_FORMAT, NLS_TIME_TZ_FORMAT or NLS_DATE_LANGUAGE = 'value' (a quoted
 * literal, a '\'' in it doubled: the zone as +hh:mm, the format's text, the language's name,
 * 'SIMPLIFIED CHINESE' for 0 and 'ENGLISH' for 1).  A value no such statement carries (a format
 * holding a NUL byte, a date language of another number) is kept as set but written as none:
 * the change reports the move instead of carrying it.
 *
 * One owner: this unit writes the table, under the connection's list mutex, and writes the
 * statements out there; a logout forgets it. */
#ifndef RVI_RVI_RVI_SESS_SQL_H
#define RVI_RVI_RVI_SESS_SQL_H

#include "rvi/rvi_con.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The room of a setting's statement, terminator included: the longest is a schema name of
 * RVI_SESS_SQL_SCHEMA_CAP - 1 bytes, each doubled, in SET SCHEMA "...". */
#define RVI_SESS_SQL_STMT_CAP (2 * RVI_SESS_SQL_SCHEMA_CAP + 16)

/* The kind of a statement's function code: 0 to RVI_SESS_SQL_KINDS - 1, or -1 when the code
 * changes no setting kept here. */
int32_t rvi_sess_sql_kind(int32_t fcode);
/* A server took a statement of that function code, whose answer reported the value: the text
 * of n bytes for the schema (in the client code page) and the formats, the number for the time
 * zone (minutes) and the date language.  It becomes the setting of its kind.  Nothing for
 * another code. */
void rvi_sess_sql_note(rvi_con* con, int32_t fcode, const char* text, size_t n, int32_t num);
/* The statement that sets the kind's value alone, into out (RVI_SESS_SQL_STMT_CAP bytes): 0, or
 * -1 when the kind is not set or no statement carries its value (out empty). */
int32_t rvi_sess_sql_statement(rvi_con* con, int32_t kind, char* out);
/* The statements of every kind set, for a change of session to run: the kinds set (bits), out[k]
 * the kind's statement, empty where none carries its value. */
uint8_t rvi_sess_sql_statements(rvi_con* con, char out[RVI_SESS_SQL_KINDS][RVI_SESS_SQL_STMT_CAP]);
/* The kind's setting is no longer the session's (the new one refused it, or no statement can
 * carry it): forgotten, unless its statement is another than stmt by now. */
void rvi_sess_sql_forget(rvi_con* con, int32_t kind, const char* stmt);
/* Forgets every setting (logout, a failed login, the connection's release). */
void rvi_sess_sql_clear(rvi_con* con);

#ifdef __cplusplus
}
#endif

#endif
