/* Transaction statements in the SQL text of an execution: whether the text is a rollback
 * alone, which a transaction lost with its session lets through (rvi/rvi_tran_state.h), or a
 * commit alone, which ends the transaction whether or not its answer comes, and whether a
 * statement of it sets, rolls back to or releases a savepoint, so that a savepoint runs where
 * its transaction's writes run.
 *
 * A rollback or a commit alone is recognised strictly, without the lexer, and anything
 * doubtful is not one: blanks, then ROLLBACK (COMMIT), then WORK or TRANSACTION or neither,
 * then one ';' or none, then blanks, with "--" comments to the end of a line among the blanks;
 * any other word, any character, a block comment (whose nesting, hints and executable forms
 * servers read differently) makes the text something else.  A text that is not one is never
 * taken for one that leaves the transaction alone: its answer lost, its outcome is unknown
 * all the same (rvi/rvi_tran_state.h).
 *
 * Savepoints are found with the client lexer (clex/clex.h), statement by statement, in the
 * forms
 *   ROLLBACK [WORK | TRANSACTION] TO ...       a savepoint's rollback (inside the transaction)
 *   SAVEPOINT ..., RELEASE ...                 a savepoint
 * at the start of a statement: the start of the text, after ";", or inside a block after
 * BEGIN (other than BEGIN [TRANSACTION | WORK | DEFERRED | IMMEDIATE | EXCLUSIVE]), THEN,
 * ELSE, LOOP, DO, AS or IS.  Words inside strings, quoted names and comments never count;
 * where the lexer cannot read the text, SAVEPOINT or RELEASE anywhere counts.  A text none of
 * whose words is ROLLBACK, SAVEPOINT or RELEASE is passed over without the lexer: one look at
 * each word's first letters. */
#ifndef RVI_STMT_TRAN_TEXT_H
#define RVI_STMT_TRAN_TEXT_H

#include "rvi/msgbuf.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* MSGBUF_TRAN_TEXT_* of a terminated text; 0 for null. */
uint8_t rvi_tran_text_of(const char* sql);
/* The first look of such a finding: 1 when a run of name characters (letters, digits, '_', '$',
 * '#' and bytes above 127) anywhere in the terminated text, quotes and comments included, is the
 * word kw without regard to case; 0 otherwise and for null. */
int32_t rvi_sql_has_word(const char* sql, const char* kw);

#ifdef __cplusplus
}
#endif

#endif
