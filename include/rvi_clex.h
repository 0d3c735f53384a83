/* librvi: the SQL tokenizer for client drivers.
 *
 * A driver cuts SQL text into words with a handle of its own:
 * clex_for_provider_init makes the handle, clex_for_provider tokenizes a text
 * into the handle's word list, get_first_node / get_next_node walk the list,
 * clex_for_provider_deinit releases the handle with everything in it.
 *
 * Each word comes as a zero-terminated text and a packed 64-bit word: bits 24
 * to 31 hold the word type (SQLWORD_*), bits 0 to 23 the low 24 bits of the
 * text's byte length, the rest is zero.  The words of every successful call
 * stay valid until the handle is released, also across later calls (a handle
 * therefore grows with each call; release it now and then).  A handle serves
 * one thread at a time; any number of handles may work at once.
 *
 * Plain C (C99). */
#ifndef RVI_CLEX_H
#define RVI_CLEX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Word types. */
#define SQLWORD_PLAIN 0   /* keyword, identifier, operator, quoted name's content, bit or hex string */
#define SQLWORD_INT64 1   /* digits whose value fits a signed 64-bit integer */
#define SQLWORD_HEX 2     /* 0x or 0X and hexadecimal digits */
#define SQLWORD_REAL 3    /* a number with an exponent */
#define SQLWORD_DEC 4     /* a number with a decimal point and no exponent */
#define SQLWORD_STR 5     /* the content of a string literal, without its quotes */
#define SQLWORD_QUOTE 6   /* a quote mark opening or closing a quoted item */
#define SQLWORD_COMMENT 7 /* a whole block comment */

#define CLEX_WORD_TYPE(packed) ((uint32_t)(((packed) >> 24) & 0xFFu))
#define CLEX_WORD_LEN(packed) ((uint32_t)((packed) & 0xFFFFFFu))

typedef struct clex_provider clex_provider;

/* 0 with *handle set; -1 (and *handle NULL) when no memory was had.  env may be NULL. */
int32_t clex_for_provider_init(void* env, clex_provider** handle);
/* 0 when sql was tokenized (it becomes the handle's word list); -1 on a lexical error or
 * without memory: then the handle has no list until a later call succeeds. */
int32_t clex_for_provider(void* env, clex_provider* handle, const char* sql);
/* 0 with the first word (made the current one); -1 when there is no list or it is empty. */
int32_t clex_for_provider_get_first_node(clex_provider* handle, const char** text, uint64_t* type_len);
/* 0 with the word after the current one (made current); -1 when there is none. */
int32_t clex_for_provider_get_next_node(clex_provider* handle, const char** text, uint64_t* type_len);
/* Releases the handle: its words and the handle itself (do not free it again). */
void clex_for_provider_deinit(void* env, clex_provider* handle);
/* Version word a << 24 | b << 16 | c << 8 | (d & 0xFF) of "Va.b.c.d-..."; 0 when malformed. */
uint32_t version_to_number_for_provider(const char* version);

#ifdef __cplusplus
}
#endif

#endif
