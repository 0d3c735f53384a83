/* Transaction statements in the SQL text of an execution, found with the client lexer
 * (clex/clex.h): which statements of the text begin a commit, a rollback or a savepoint, so
 * that the exchange can hold a text that would end a transaction lost with its session
 * (rvi/rvi_tran_state.h) and a savepoint runs where its transaction's writes run.
 *
 * The forms are the server's and the standard ones:
 *   COMMIT [WORK | TRANSACTION] ...            a commit
 *   END [WORK | TRANSACTION]                   a commit (the statement END alone)
 *   ROLLBACK [WORK | TRANSACTION]              a rollback
 *   ROLLBACK [WORK | TRANSACTION] TO ...       a savepoint (stays inside the transaction)
 *   SAVEPOINT ..., RELEASE ...                 a savepoint
 * at the start of a statement: the start of the text, after ";", or inside a block after
 * BEGIN, THEN, ELSE, LOOP, DO, AS or IS.  An END that closes a block (one opened by BEGIN
 * other than BEGIN [TRANSACTION | WORK | DEFERRED | IMMEDIATE | EXCLUSIVE]) is no commit;
 * END IF, END LOOP and the like never are.  Words inside strings, quoted names and comments
 * never count.  The finding errs on the side of a commit: where the lexer cannot read the
 * text, any of the words COMMIT, ROLLBACK and END counts as both a commit and a rollback.
 *
 * A text none of whose words is COMMIT, ROLLBACK, END, SAVEPOINT or RELEASE is passed over
 * without the lexer: one look at each word's first letters. */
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
