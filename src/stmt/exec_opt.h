/* SQL text preparation before it goes to the server: keyword quoting, the
 * rewriting of double-quoted items as strings, and the literal-parameterising
 * optimiser's rewrite.
 *
 * Keyword quoting (rvi_stmt_cache_sql) copies a text into the statement's
 * SQL buffer and puts double quotes around the words of the connection's
 * keyword list that stand outside quotes and comments.  The optimiser
 * (rvi_get_exec_opt) tokenizes an INSERT, UPDATE, SELECT, DELETE or EXPLAIN
 * with the client lexer, replaces its literals by parameter marks and
 * collects them as typed values in the statement's exec_direct_opt record:
 * one 13-byte descriptor per literal (a byte 0, then the wire type, length
 * and scale as little-endian 32-bit integers) and one value cell (a 16-bit
 * little-endian length and the bytes in server form).  The record lives with
 * the statement and keeps its buffers across executions.
 *
 * Results of the rewrite: 0; -1 when the statement is not rewritten (a lexical
 * error, more than 599 literals, a statement defining functions); -2 when it
 * is not a kind the optimiser handles; a negative client code when a literal
 * cannot be turned into a value (-70005 longer than 8,188 bytes, -70009 or
 * -70037 a failed conversion, -70017 no memory).  Whatever the result, a
 * failed rewrite leaves nothing that is sent: the caller sends the text as
 * it was.  A statement is used by one thread at a time. */
#ifndef RVI_STMT_EXEC_OPT_H
#define RVI_STMT_EXEC_OPT_H

#include "clex/clex.h"
#include "containers/hash.h"
#include "stmt/stmt.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_OPT_TEXT_INLINE 8192
#define RVI_OPT_DESC_AREA 8192
#define RVI_OPT_DESC_LEN 13
#define RVI_OPT_MAX_LITERALS 599
#define RVI_OPT_VALUE_MAX 8188 /* longest string, binary or decimal text value */
#define RVI_OPT_LEXER_ARENA 8192

/* Statement kinds. */
#define RVI_OPT_KIND_NONE 0
#define RVI_OPT_KIND_INSERT 1
#define RVI_OPT_KIND_UPDATE 2
#define RVI_OPT_KIND_SELECT 3
#define RVI_OPT_KIND_DELETE 4
#define RVI_OPT_KIND_EXPLAIN 5

typedef struct exec_direct_opt {
    int16_t kind;
    char* text;          /* text_inline or an ri_malloc block; NUL-terminated */
    uint32_t text_cap;
    uint32_t text_len;
    uint16_t n_literals;
    uint8_t* vals;       /* value cells; kept across resets */
    uint32_t vals_len;
    uint32_t vals_cap;
    uint16_t desc_len;
    int32_t code_page;     /* of the statement */
    int32_t svr_code_page; /* of the connection's server */
    uint8_t fe_mode;       /* field encryption: marks "^ ? ^", texts unconverted */
    uint8_t explain;
    uint8_t minus;         /* a minus sign that belongs to the next numeric literal */
    int64_t* lengths;      /* per literal, for the field-encryption binding */
    uint8_t desc[RVI_OPT_DESC_AREA];
    char text_inline[RVI_OPT_TEXT_INLINE];
} exec_direct_opt;

/* A new record for texts in code_page sent to a server in svr_code_page; NULL without memory. */
exec_direct_opt* rvi_exec_direct_opt_create(int32_t code_page, int32_t svr_code_page, uint8_t fe_mode);
/* Creates the statement's record when it has none, else resets it; 0 or -70017. */
int32_t rvi_init_exec_direct_opt(rvi_stmt* stmt);
/* Back to the state of a new record, keeping the value area's buffer. */
void rvi_reset_exec_direct_opt(rvi_stmt* stmt);
void rvi_destroy_exec_direct_opt(exec_direct_opt* opt);

/* The rewrite of sql into opt (see the head of this file). */
int32_t rvi_get_exec_opt(exec_direct_opt* opt, const char* sql);

/* Text building.  add_word: len 0 means strlen(word); with blank set a blank goes first
 * unless the text is empty or ends in "[".  0 or -70017. */
int32_t rvi_exec_direct_opt_add_word(exec_direct_opt* opt, const char* word, uint32_t len, int32_t blank);
/* One literal of a word type (len bytes of text) as a parameter: descriptor, value cell, mark. */
int32_t rvi_exec_direct_opt_add_val_n(exec_direct_opt* opt, uint32_t word_type, const char* text,
                                      uint32_t len);
/* The same for a NUL-terminated literal text (its strlen). */
int32_t rvi_exec_direct_opt_add_val(exec_direct_opt* opt, uint32_t word_type, const char* text);
/* A one-byte word (*word); quoted items consume their content and closing mark, *word is
 * left on the last word used. */
int32_t rvi_exec_direct_opt_add_1byte(exec_direct_opt* opt, int32_t as_param, const sqlword** word);
/* A quote-mark word (*word), as add_1byte. */
int32_t rvi_exec_direct_opt_add_identifier(exec_direct_opt* opt, int32_t as_param, const sqlword** word);

/* 1 when the word (len bytes, at most 32, compared in upper case) is in the keyword table. */
int32_t rvi_key_word_get_n(hash_table* table, const char* word, uint32_t len);
/* The same for a NUL-terminated word (its strlen). */
int32_t rvi_key_word_get(hash_table* table, const char* word);
/* Copies sql into the statement's SQL buffer with keyword quoting; 70000 or -70017. */
int32_t rvi_stmt_cache_sql(rvi_stmt* stmt, const char* sql);
/* Keyword quoting into a caller's buffer (the worker of rvi_stmt_cache_sql): the quoted
 * text of sql into *buf of *cap bytes, which grows into ri_malloc blocks as needed (a block
 * other than inline_area is freed when it is replaced).  0 or -70017. */
int32_t rvi_sql_quote_keywords(hash_table* table, const char* sql, char** buf, uint32_t* cap,
                               const char* inline_area);
/* Rebuilds sql with double-quoted items as strings into the statement's record text;
 * 0, or -1 with a record (-70017, -70104). */
int32_t rvi_sql_quote_replace(rvi_stmt* stmt, const char* sql);

#ifdef __cplusplus
}
#endif

#endif
