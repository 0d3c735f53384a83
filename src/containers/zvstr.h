/* Chunked string: the growable text with which the common code builds long
 * texts piece by piece (SQL texts, regenerated parameter files) without
 * copying the whole text on every append.
 *
 * The text lives in a chain of chunks from the caller's memory object; full
 * chunks never move, and zvstr_getstr joins the chain into one
 * NUL-terminated buffer only when the caller needs one.  Invariants: every
 * chunk before cur is full (cap bytes, no terminator); cur holds cur_fill
 * bytes and a NUL after them while cur_fill < cap; chunks after cur (left
 * by zvstr_init or zvstr_trunc) hold stale bytes and are reused before a
 * new chunk is allocated; len is the full chunks' caps plus cur_fill.
 *
 * Every block comes from the memory object passed to the call and goes back
 * through its free call only when it has a target and a free call (a heap
 * object frees nothing; its memory goes with the heap).  Sizes are computed
 * in 64 bits: a text never passes ZVSTR_MAX_LEN bytes, and an append that
 * would fails with ZVSTR_ERR_NO_MEMORY.  A failed call leaves len, cur and
 * cur_fill as they were and gives back every block it took.
 *
 * No lock: the owner serialises every call. */
#ifndef RVI_CONTAINERS_ZVSTR_H
#define RVI_CONTAINERS_ZVSTR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZVSTR_ERR_NO_MEMORY (-503)
#define ZVSTR_MAX_LEN 0xFFFFFFFEu
#define ZVSTR_HEADROOM 1024u /* bytes beyond the rest in a new chunk */

struct rt_memobj;

typedef struct zvstr_node {
    char* buf;
    uint32_t cap; /* bytes of buf */
    struct zvstr_node* prev;
    struct zvstr_node* next;
} zvstr_node;

typedef struct zvstr {
    uint32_t len;
    uint32_t n_chunks;
    zvstr_node* first;
    zvstr_node* last;
    zvstr_node* cur; /* receives the next byte; null before the first append of an empty record */
    uint32_t cur_fill;
} zvstr;

/* One empty chunk of cap bytes (at least 1, for the NUL); null when an
 * allocation fails, after giving back what was made. */
zvstr* zvstr_create(void* env, struct rt_memobj* mo, uint32_t cap);
/* All fields zero, no chunk. */
zvstr* zvstr_create_empty(void* env, struct rt_memobj* mo);
/* Empties the text and keeps the chunks for reuse. */
void zvstr_init(zvstr* s);

/* 0 or ZVSTR_ERR_NO_MEMORY.  Null src or n 0 append nothing.  A new chunk
 * holds the rest and ZVSTR_HEADROOM bytes more. */
int32_t zvstr_append_with_length(void* env, struct rt_memobj* mo, zvstr* s, const char* src, uint32_t n);
int32_t zvstr_append(void* env, struct rt_memobj* mo, zvstr* s, const char* str);
int32_t zvstr_append_n_const_char(void* env, struct rt_memobj* mo, zvstr* s, uint8_t ch, uint32_t n);
/* The same for a record that has a cur (else nothing, 0), new chunks taking
 * the cap of the last chunk used. */
int32_t zvstr_append_with_length_ex(void* env, struct rt_memobj* mo, zvstr* s, const char* src, uint32_t n);
int32_t zvstr_append_ex(void* env, struct rt_memobj* mo, zvstr* s, const char* str);
/* n 0 gives 0; a record without cur gives ZVSTR_ERR_NO_MEMORY. */
int32_t zvstr_append_n_const_char_ex(void* env, struct rt_memobj* mo, zvstr* s, uint8_t ch, uint32_t n);
/* Appends text with every single quote doubled; a failure is reported
 * (elog_try_report_zverr) and returned. */
int32_t zvstr_append_with_process_single_quotes(void* env, struct rt_memobj* mo, zvstr* s, const char* text);

/* The whole text as one NUL-terminated buffer owned by the record: the only
 * chunk's buffer, or a joined chunk of len + 1 bytes that replaces the
 * chain.  Null without a chunk or when memory runs out (unchanged). */
char* zvstr_getstr(void* env, struct rt_memobj* mo, zvstr* s);
/* A new block of strlen(prefix) + len + 1 bytes: prefix, text, NUL. */
char* zvstr_getstr_with_prefix(void* env, struct rt_memobj* mo, zvstr* s, const char* prefix);
/* Copies the text and a NUL into dst (at least len + 1 bytes). */
void zvstr_getstr_without_memobj(void* env, char* dst, zvstr* s);
/* The joined text when it holds no ch; else a new block with every ch
 * doubled (dup_chr of the string utilities).  Its length in *len_out;
 * null on failure. */
char* zvstr_dup_chr(void* env, struct rt_memobj* mo, zvstr* s, uint8_t ch, uint32_t* len_out);

/* Removes the last n bytes; n above len changes nothing. */
void zvstr_trunc(zvstr* s, uint32_t n);
/* Removes the first n bytes of a text held in one chunk (as after
 * zvstr_getstr); n above len, or a text in several chunks, changes
 * nothing. */
void zvstr_ltrunc(zvstr* s, uint32_t n);

/* Links a chunk of exactly n + blanks bytes (src, then blanks spaces,
 * unterminated) after cur and makes it cur.  0 or ZVSTR_ERR_NO_MEMORY. */
int32_t zvstr_node_append(void* env, struct rt_memobj* mo, zvstr* s, const void* src, uint32_t n,
                          uint32_t blanks);
/* Unlinks and returns the first chunk; null for a null or empty record. */
zvstr_node* zvstr_get_first_node(zvstr* s);
void zvstr_free_data_node(void* env, struct rt_memobj* mo, zvstr_node* node);
/* Frees every chunk (the record is left empty); zvstr_free the record
 * too. */
void zvstr_free_node(void* env, struct rt_memobj* mo, zvstr* s);
void zvstr_free(void* env, struct rt_memobj* mo, zvstr* s);

/* n characters of str from 1-based pos (negative: from the end, -1 the
 * last byte) into out, NUL-terminated; n 0 copies to the end.  0 (out
 * untouched) for pos 0, n < 0, a pos before the start or pos + n past
 * strlen + 1; else 1. */
int32_t zv_substr(const char* str, int pos, int n, char* out);
char* zv_strcpy_1(char* dst, const char* src);
/* 1 when strlen(dst) + strlen(src) + 2 < size and src was appended, else 0
 * (also for a null argument). */
int32_t zv_strcat_with_len(char* dst, const char* src, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
