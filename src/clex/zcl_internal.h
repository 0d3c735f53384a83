/* The scanner record and buffer record, shared by the buffer functions
 * (zcl_buf.cpp) and the scanner proper (zcl_lex.cpp); nothing else reads
 * them. */
#ifndef RVI_CLEX_ZCL_INTERNAL_H
#define RVI_CLEX_ZCL_INTERNAL_H

#include "clex/zcl.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

struct zcl_buffer {
    char* base;    /* the input bytes, followed by two zero bytes */
    size_t len;    /* input bytes held */
    size_t cap;    /* bytes allocated at base (len + 2 at least), 0 when not ours */
    size_t pos;    /* next byte to scan */
    FILE* file;    /* stream read before the first token, NULL for memory */
    uint8_t own;   /* base belongs to the buffer */
    uint8_t eof;   /* nothing more to read */
};

struct zcl_scanner {
    zcl_buffer** stack;
    size_t top;     /* index of the current buffer */
    size_t n_stack; /* slots in stack */
    int sc;         /* start condition */
    int lineno;
    int column;
    int debug;
    char* text;     /* token text: text_inline or a separate block */
    size_t text_cap;
    int leng;
    void* extra;
    void* lval;
    FILE* in;
    FILE* out;
    char text_inline[ZCL_TEXT_INLINE];
};

/* The current buffer or NULL. */
static inline zcl_buffer* zcl_current(zcl_scanner* s)
{
    return s->stack != nullptr ? s->stack[s->top] : nullptr;
}

/* Reads the rest of the buffer's stream into memory; 0, or -1 without memory. */
int zcl_buffer_fill(zcl_scanner* s, zcl_buffer* b);

#endif
