/* The statement commands of a logged-in peer session: allocating, preparing, executing (at once, or
 * by EXECUTE/EXECUTE2 with parameter rows), fetching, closing and freeing statements, asking for
 * further results, naming cursors and explaining plans.
 *
 * Executing.  A statement runs in the SQLite transaction the session has open, or opens one when
 * autocommit is off; with autocommit on it is committed at once.  COMMIT, END and ROLLBACK with no
 * transaction open succeed and do nothing, as on a server that opens its transactions itself (SQLite
 * refuses them).  An execute request with several
 * parameter rows runs the statement once per row inside a savepoint: a failing row undoes the whole
 * message, unless the request asks to continue after row errors, in which case the failing rows are
 * skipped and listed in the answer (return code 121).  A batch cut into several messages by the client
 * arrives as several execute requests, each answered with its own affected-row count.  A query takes
 * at most one parameter row.
 *
 * Scripts.  A direct execution (PREPARE with its execute flag) whose text holds several statements
 * separated by ';' runs them in order as SQLite's own shell does, each under the call's transaction
 * rules, and answers the last one's result; the first statement that fails ends the script, and its
 * error text starts with its place ("statement 2 of the script: ...").  A script takes no
 * parameters: a statement that has one fails there.  The statements before a failing one keep their
 * effect, as in the shell.  A prepare alone takes one statement; comments and empty statements after
 * it are no second one.  A script whose last statement is a setting statement (SET SCHEMA, ALTER
 * SESSION SET: peer_setting.h) runs the others, then answers as the setting does.
 *
 * Answers.  A query's answer carries its column descriptions and the first rows that fit the
 * session's default answer size; FETCH continues from any position with the size the request names
 * (at least one row), and answers a position at or past the end, INT64_MAX included, with -7036 and
 * the total.  An insert or update answers with its affected rows and the ROWID of the last row it
 * wrote, a delete with its affected rows. */
#ifndef RVI_PEER_PEER_STATEMENT_H
#define RVI_PEER_PEER_STATEMENT_H

#include "peer/peer_session.h"

namespace rvi::peer {

/* True for the commands peer_statement_handle answers. */
bool peer_statement_command(uint16_t cmd);

/* Answers one statement command of a logged-in session. */
peer_action peer_statement_handle(peer_session* s, const peer_request& r, wire_buf* ans);

} // namespace rvi::peer

#endif
