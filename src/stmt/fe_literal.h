/* Literals of a direct execution under field encryption that the rewrite (stmt/exec_opt.h) does
 * not send as parameters of the columns they fill, and the encrypted columns they could reach.
 *
 * The rewrite takes the literals of INSERT, UPDATE, SELECT and DELETE out of the text and the
 * server describes each as the column it fills or is compared with, so that the value of an
 * encrypted column leaves as cipher text.  Two forms escape that road: a statement of another
 * kind (REPLACE, MERGE, WITH ... INSERT, WITH ... UPDATE) goes with its literals in its text,
 * and the literals of INSERT ... SELECT (or any INSERT whose rows are not a VALUES list) become
 * parameters of the query, which no server ties to the columns they fill.  For these the
 * statement's targets are read with the client lexer (the table after INTO of INSERT, REPLACE,
 * MERGE and UPSERT, after a statement's UPDATE, with the column list that follows it) and, when
 * the statement holds a literal, the server is asked which columns of each target are encrypted:
 * a query of all its columns is prepared, not run, on a statement of the library's own.  A
 * literal that could reach an encrypted column is then refused before anything of the statement
 * is sent, with a record naming the column; the application binds the value as a parameter of an
 * INSERT ... VALUES or UPDATE ... SET, the road that encrypts it.  Which literal fills which
 * column is not worked out: any literal of such a statement counts, so a statement may be
 * refused whose literals all go elsewhere (a constant of a WITH clause, say).  A target the
 * server cannot describe (no such table) leaves the statement to go and fail as it would. */
#ifndef RVI_STMT_FE_LITERAL_H
#define RVI_STMT_FE_LITERAL_H

#include "stmt/stmt.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* After the rewrite of sql under field encryption gave rewrite_rc (0 rewritten, -2 not a kind it
 * handles): 0 when the statement may go; -1 with a statement record (-70109 naming the encrypted
 * column, or -70017) when it must not. */
int32_t rvi_fe_literal_check(rvi_stmt* stmt, const char* sql, int32_t rewrite_rc);

#ifdef __cplusplus
}
#endif

#endif
