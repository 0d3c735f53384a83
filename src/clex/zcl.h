/* The client SQL scanner: a reentrant, table-driven scanner.
 *
 * A scanner record holds a stack of input buffers, the start condition, the
 * line number, the text of the last token and an extra pointer (the lexer
 * context of clex.h, whose word list the scanner's actions fill).  zcllex
 * takes at each step the longest text that a rule of the current start
 * condition matches, walking the full transition tables of zcl_tab.h (one
 * lookup per input byte), and runs that rule's action.  A buffer is scanned
 * from memory: zcl_scan_string / zcl_scan_bytes copy the text, zcl_scan_buffer
 * scans the caller's bytes in place; a buffer made on a stream
 * (zcl_create_buffer, zclrestart) reads the whole stream before its first
 * token, so longest matches never cross a read.
 *
 * Nothing here ends the process: a failed allocation is a NULL result, a
 * non-zero zcllex_init result or zcllex's out-of-memory code (-70017).  The
 * scanner's memory comes from the system allocator (zclalloc and its kin).
 * A scanner has no lock: one thread uses it at a time. */
#ifndef RVI_CLEX_ZCL_H
#define RVI_CLEX_ZCL_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* zcl_scan_t;
typedef struct zcl_buffer* ZCL_BUFFER_STATE;

#define ZCL_TEXT_INLINE 2048 /* token-text bytes inside the scanner record */

/* 0, or 1 with errno EINVAL (no out pointer) or ENOMEM. */
int zcllex_init(zcl_scan_t* scanner);
int zcllex_init_extra(void* extra, zcl_scan_t* scanner);
/* Releases every buffer, the token text and the record; 0. */
int zcllex_destroy(zcl_scan_t scanner);

/* One scan step: runs rules until one adds a word (1), the input ends (0) or
 * an error stops it (the context's negative code; -1 for a number of more than
 * 40 digits, whose code in the context is -6102).  lval, when not NULL,
 * becomes the scanner's lval.  Without a lexer context as extra: -1. */
int zcllex(void* lval, zcl_scan_t scanner);

ZCL_BUFFER_STATE zcl_create_buffer(FILE* file, int size, zcl_scan_t scanner);
void zcl_delete_buffer(ZCL_BUFFER_STATE b, zcl_scan_t scanner);
void zcl_init_buffer(ZCL_BUFFER_STATE b, FILE* file, zcl_scan_t scanner);
void zcl_flush_buffer(ZCL_BUFFER_STATE b, zcl_scan_t scanner);
void zcl_switch_to_buffer(ZCL_BUFFER_STATE b, zcl_scan_t scanner);
/* base[size - 2] and base[size - 1] must be zero; scanned in place (not copied). */
ZCL_BUFFER_STATE zcl_scan_buffer(char* base, size_t size, zcl_scan_t scanner);
ZCL_BUFFER_STATE zcl_scan_bytes(const char* bytes, int len, zcl_scan_t scanner);
ZCL_BUFFER_STATE zcl_scan_string(const char* str, zcl_scan_t scanner);
void zclpush_buffer_state(ZCL_BUFFER_STATE b, zcl_scan_t scanner);
void zclpop_buffer_state(zcl_scan_t scanner);
/* 0, or -1 when the stack cannot grow. */
int zclensure_buffer_stack(zcl_scan_t scanner);
void zclrestart(FILE* file, zcl_scan_t scanner);

void* zclalloc(size_t size, zcl_scan_t scanner);
void* zclrealloc(void* p, size_t size, zcl_scan_t scanner);
void zclfree(void* p, zcl_scan_t scanner);

void* zclget_extra(zcl_scan_t scanner);
void zclset_extra(void* extra, zcl_scan_t scanner);
int zclget_lineno(zcl_scan_t scanner);
void zclset_lineno(int line, zcl_scan_t scanner);
int zclget_column(zcl_scan_t scanner);
void zclset_column(int column, zcl_scan_t scanner);
FILE* zclget_in(zcl_scan_t scanner);
void zclset_in(FILE* in, zcl_scan_t scanner);
FILE* zclget_out(zcl_scan_t scanner);
void zclset_out(FILE* out, zcl_scan_t scanner);
int zclget_leng(zcl_scan_t scanner);
char* zclget_text(zcl_scan_t scanner);
int zclget_debug(zcl_scan_t scanner);
void zclset_debug(int flag, zcl_scan_t scanner);
void* zclget_lval(zcl_scan_t scanner);
void zclset_lval(void* lval, zcl_scan_t scanner);

/* The start condition (ZCL_SC_* of zcl_tab.h) and its setter, for the actions. */
int zcl_get_start(zcl_scan_t scanner);
void zcl_set_start(int sc, zcl_scan_t scanner);
/* Makes sure the token text can hold len bytes and a zero; 0 or -1. */
int zcl_text_reserve(zcl_scan_t scanner, size_t len);

#ifdef __cplusplus
}
#endif

#endif
