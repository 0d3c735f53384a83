/* The client SQL lexer: SQL text to a list of typed words, and back.
 *
 * A tokenizing call sets up a lexer context on its stack, runs the scanner of
 * zcl.h over a copy of the text and collects the words in a doubly linked
 * list.  Every word and its text come from the arena heap the caller passes,
 * which the caller later releases as a whole; a word stays valid until then.
 * The word types are the SQLWORD_* of rvi_clex.h; quoted items always give an
 * opening quote word, the content (left out when empty) and a closing quote
 * word.  Calls return 1 on success and 0 on failure; the reason of a failure
 * is in the context (code, message, line).
 *
 * No state is shared between calls: any number of threads may tokenize at
 * once as long as they do not share an arena. */
#ifndef RVI_CLEX_CLEX_H
#define RVI_CLEX_CLEX_H

#include "mem/heap.h"
#include "rvi_clex.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* How a word of type SQLWORD_PLAIN was written, so that rebuilding gives the
 * written form back (providers see only the text and type). */
#define SQLWORD_FORM_PLAIN 0
#define SQLWORD_FORM_HEXSTR 1 /* x'..': the text holds what stood between the quotes */
#define SQLWORD_FORM_BITSTR 2 /* b'..': the text is "b" and the digits */

typedef struct sqlword {
    char* text;        /* zero-terminated, in the arena */
    uint64_t type_len; /* type << 24 | (length & 0xFFFFFF) */
    struct sqlword* prev;
    struct sqlword* next;
    uint32_t len;      /* the full byte length of text */
    uint8_t form;      /* SQLWORD_FORM_* */
} sqlword;

typedef struct sqlword_lst {
    int32_t count;
    sqlword* first;
    sqlword* last;
} sqlword_lst;

/* The word after (before) w with block comments passed over, or null: a comment stands where a
 * blank may, so the readers of a word list find a clause's words across one as across a blank.
 * A null w gives null. */
static inline const sqlword* clex_next_word(const sqlword* w)
{
    do
        w = w != NULL ? w->next : NULL;
    while (w != NULL && CLEX_WORD_TYPE(w->type_len) == SQLWORD_COMMENT);
    return w;
}
static inline const sqlword* clex_prev_word(const sqlword* w)
{
    do
        w = w != NULL ? w->prev : NULL;
    while (w != NULL && CLEX_WORD_TYPE(w->type_len) == SQLWORD_COMMENT);
    return w;
}

#define CLEX_ERRMSG_LEN 1024
#define CLEX_LIT_STEP 32767 /* inline literal buffer, and the least step it grows by */
#define CLEX_MAX_NAME 128   /* longest quoted identifier or @@ name */

typedef struct clex_error {
    int32_t code; /* 0 none */
    char msg[CLEX_ERRMSG_LEN];
    int32_t line; /* from 1 */
    uint32_t reserved;
} clex_error;

typedef struct clex_ctx {
    void* env;
    clex_error err;
    char lit_inline[CLEX_LIT_STEP];
    char* lit;       /* lit_inline or a larger block of the arena */
    int32_t lit_len;
    int32_t lit_cap;
    mem_heap* heap;
    int32_t depth;   /* block-comment nesting */
    uint8_t unescape; /* a doubled apostrophe in a string becomes one */
    uint8_t nested;   /* block comments nest */
    uint8_t bquote;   /* back-quoted identifiers */
    uint8_t dq_str;   /* double quotes delimit strings */
    uint8_t any_hex;  /* a hex string of any length is a word: its bytes are a value, not a number */
    void* scanner;
    sqlword_lst* lst;
} clex_ctx;

/* Error codes of the scanner. */
#define CLEX_E_INVALID -1      /* bad bit string, decimal over 100 bytes */
#define CLEX_E_BIT_OPEN -2
#define CLEX_E_HEX -3          /* hex string overflows, or is not terminated */
#define CLEX_E_STR_OPEN -4
#define CLEX_E_IDENT_LEN -5
#define CLEX_E_COMMENT_OPEN -6
#define CLEX_E_IDENT_OPEN -7
#define CLEX_E_DIGITS -6102    /* integer of more than 40 significant digits */
#define CLEX_E_NO_MEMORY -70017

/* ---- the word-list layer */
int32_t clex_get_word_lst(void* env, mem_heap* heap, const char* sql, sqlword_lst** lst);
int32_t clex_get_word_lst_without_escape_mark(void* env, mem_heap* heap, const char* sql, int32_t dq_str,
                                              sqlword_lst** lst);
/* The list built so far, also on failure (NULL only when not even an empty list was had);
 * *failed is 1 when scanning ended with an error, and the other flags name the error: -6
 * comment, -4 string, -5 identifier length.  Any out pointer may be NULL. */
sqlword_lst* clex_get_word_lst_ex(void* env, mem_heap* heap, const char* sql, int32_t* comment_not_closed,
                                  int32_t* failed, int32_t nested, int32_t* str_not_closed,
                                  int32_t* bad_ident);
int32_t clex_get_word_lst_low(void* env, mem_heap* heap, const char* sql, sqlword_lst** lst, int32_t unescape,
                              int32_t bquote, int32_t dq_str);
/* As clex_get_word_lst_without_escape_mark, but an x'..' string too long for a 64-bit number
 * is a word as any other: the statement rewriters take its digits as bytes and write it back
 * in its quoted form, so its numeric value never matters to them. */
int32_t clex_get_word_lst_for_rewrite(void* env, mem_heap* heap, const char* sql, int32_t dq_str,
                                      sqlword_lst** lst);
/* Rewrites back-quoted names as double-quoted ones: 1 with the text in out, which must hold
 * 2 * strlen(sql) + 1 bytes (no rebuilt text is longer); 0 without out, on a lexical error or
 * without memory.  Doubled apostrophes stay doubled. */
int32_t clex_get_word_lst_with_bquote(const char* sql, char* out);
/* The text of the words, each followed by one blank except inside quoted items; 0 when out
 * is NULL, else 1.  out must hold clex_get_sql_size_by_word_lst(lst) bytes. */
int32_t clex_get_sql_by_word_lst(const sqlword_lst* lst, char* out);
/* Bytes the rebuilt text of lst needs, its zero included: the word lengths plus one byte per
 * word plus one, and for written forms 3 bytes per hex string, 2 per bit string and one per
 * "]" inside a q'[...]' string. */
size_t clex_get_sql_size_by_word_lst(const sqlword_lst* lst);
/* As clex_get_sql_by_word_lst into cap bytes: 0 (out holds an empty text when cap > 0) when
 * the text would not fit. */
int32_t clex_get_sql_by_word_lst_low(const sqlword_lst* lst, char* out, size_t cap);

/* ---- the context, used by the scanner's actions */
/* 0, or -70017 when the empty word list cannot be had. */
int32_t clex_init(clex_ctx* ctx, void* env, mem_heap* heap, int32_t unescape, int32_t nested, int32_t bquote,
                  int32_t dq_str);
void clex_error_init(clex_error* err);
/* Records code, message and the scanner's line; returns code. */
int32_t clex_set_error(clex_ctx* ctx, int32_t code, const char* msg);
/* Creates the scanner over a copy of len bytes of sql; 0 or -70017. */
int32_t clex_scanner_init(clex_ctx* ctx, const char* sql, size_t len);
void clex_scanner_deinit(clex_ctx* ctx);
/* Starts an empty literal in the inline buffer. */
void clex_startlit(clex_ctx* ctx);
/* Appends n bytes; 0 or -70017. */
int32_t clex_addlit(clex_ctx* ctx, const char* s, size_t n);
/* Appends a word (text of len bytes, NULL for an empty one); 0 or -70017. */
int32_t sqlword_lst_add_type(clex_ctx* ctx, const char* text, size_t len, uint32_t type, uint8_t form);
/* Type of an integer literal of len digits (SQLWORD_INT64 or SQLWORD_PLAIN), or -1 with
 * -6102 in the context when it has more than 40 significant digits. */
int32_t clex_ret_integer(clex_ctx* ctx, const char* digits, size_t len);

#ifdef __cplusplus
}
#endif

#endif
