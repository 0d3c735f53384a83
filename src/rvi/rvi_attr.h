/* What the attribute calls of every handle kind share (environment, connection, statement):
 * how a value comes in and how one goes out.
 *
 * A value comes in as a pointer-sized integer, or for a text as a pointer with a byte length
 * (RVSQL_NTS: up to the first zero byte).  A value goes out into the caller's buffer: a
 * number in 2, 4 or 8 bytes, a text with its terminator when it fits, else cut to the
 * buffer's length less one and terminated; the caller's length pointer, when given, gets the
 * width of the number or the whole length of the text.  These helpers write no diagnostic:
 * each call records on its own handle with the codes they return. */
#ifndef RVI_RVI_RVI_ATTR_H
#define RVI_RVI_RVI_ATTR_H

#include "rvi.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The text handed in: *p and *n.  False (the caller answers its refusal code) for a null
 * text with a length or RVSQL_NTS, any other negative length, or more than max bytes. */
int32_t rvi_attr_take_text(rpointer value, srint4 len, size_t max, const char** p, size_t* n);
/* Replaces the text of a slot of cap bytes: the whole slot is wiped first (a shorter
 * password leaves nothing of the longer one behind), then n bytes and a terminator. */
void rvi_attr_put_slot(char* slot, size_t cap, const char* p, size_t n);

/* Writes v in width bytes (2, 4 or 8; the low bytes of v) and the width into *len when len
 * is given.  0, or RVI_ERR_DATA_BUFFER without a buffer. */
int32_t rvi_attr_out_num(rpointer out, int64_t v, int32_t width, srint4* len);
/* Copies the terminated text: 0 whole; RVI_WARN_STRING_TRUNCATE when cut to buf_len - 1
 * bytes and terminated; RVI_ERR_DATA_BUFFER without a buffer or for buf_len 0 or less.
 * *len (when given) gets the whole length of the text. */
int32_t rvi_attr_out_text(const char* text, rpointer out, srint4 buf_len, srint4* len);

#ifdef __cplusplus
}

namespace rvi::attr {

/* The rule a number must meet: the rows of the connection and statement tables name one. */
using Valid = bool (*)(int64_t v);

template <int64_t Lo, int64_t Hi> bool in(int64_t v)
{
    return v >= Lo && v <= Hi;
}

inline bool any(int64_t)
{
    return true;
}

/* A code page of narrow text: the client code page of a connection, the code page an
 * environment starts its connections from and the module's local code page.  One the
 * converters know, but not UTF-16, which no narrow call takes and no server text is converted
 * to or from (a connection holding it could not send even its password). */
bool narrow_code_page(int64_t v);

} // namespace rvi::attr
#endif

#endif
