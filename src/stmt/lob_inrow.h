/* Positional reads and writes of a LOB locator's in-row data.
 *
 * A locator may hold the whole value of a small LOB in its in-row data area (lob_info.data, in
 * the server's code page); the LOB calls then read, write and truncate that copy instead of
 * asking the server.  Character LOBs (DT_CLOB) count 1-based positions in characters of the
 * server code page, the others in bytes.  The data length and the LOB length (data_len and
 * total_len) are kept equal, and every write stays within RVI_LOB_DATA_MAX bytes.
 *
 * Each routine records its own diagnostics on the locator (row and column -1, the
 * connection's language and client code page) and returns the interface's status: 0, 1
 * (success with information: the destination was too small, 70004 recorded), 100 (no data at
 * the position) or -1.  After -1 the data and lengths are as they were: a write changes
 * nothing before its conversion has succeeded and its result is known to fit.
 *
 * The conversions go through a 32,768-byte work area taken for the call.  No locks: a
 * locator is used by one thread at a time. */
#ifndef RVI_STMT_LOB_INROW_H
#define RVI_STMT_LOB_INROW_H

#include "conv/rvi_zone.h"
#include "stmt/lob_lctr.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_LOB_CNVT_AREA 32768

/* The bytes a terminator of text takes at the end of a buffer under the context: 2 for UTF-16,
 * 1, or 0 for text without one. */
int64_t rvi_lob_text_term(const rvi_zone_info* ctx);
/* n bytes of the locator's TEXT in the server code page (src, whole characters) converted to
 * ctype into dst (cap bytes): at most char_limit characters (0 or below: no limit), whole
 * characters only, ended as the context asks (a zero byte; a zero UTF-16 unit; nothing for text
 * without a terminator).  A position counts characters, so no read may end inside one: the
 * next read starts at the character after the last one taken.  *used the server bytes taken,
 * *chars their characters, *stored the bytes written.  70000, 70004 when a character did not
 * fit, or the conversion's negative code; nothing is recorded.  When not even the first
 * character fits beside the terminator, dst is left as it was (70004, all counts 0). */
int32_t rvi_lob_text_to_app(const rvi_lob_lctr* lob, rvi_zone_info* ctx, const uint8_t* src, uint32_t n,
                            int16_t ctype, int64_t char_limit, void* dst, int64_t cap, uint32_t* used,
                            int64_t* chars, int64_t* stored);
/* The characters from position pos to the end as rvi_lob_text_to_app gives them; *chars the
 * characters copied, *len the bytes. */
int32_t rvi_copy_chars_from_pos(rvi_lob_lctr* lob, int64_t pos, int16_t ctype, int64_t char_limit,
                                rvi_zone_info* ctx, void* dst, int64_t cap, int64_t* chars, int64_t* len);
/* The bytes from position pos to the end, converted to ctype, into dst (cap bytes, no
 * terminator, at most byte_limit of the value's bytes; 0 or below: no limit); *ind and *len the
 * bytes copied.  70004 only when the buffer cut what the limit let through. */
int32_t rvi_copy_bytes_from_pos(rvi_lob_lctr* lob, int64_t pos, int16_t ctype, int64_t byte_limit,
                                rvi_zone_info* ctx, void* dst, int64_t cap, int64_t* ind, int64_t* len);
/* Writes the application data (len bytes of ctype) converted to the column's type at character
 * position pos: existing characters beyond the new ones are kept, a longer write drops the rest.
 * *out_len the characters written.  100 when the text has fewer than pos characters;
 * RVI_ERR_BUFFER_NOT_ENOUGH recorded when the result would not fit the in-row area. */
int32_t rvi_set_chars_from_pos(rvi_lob_lctr* lob, int64_t pos, int16_t ctype, rvi_zone_info* ctx, void* data,
                               int64_t data_len, int64_t* out_len);
/* The same at byte position pos (at most the length + 1, else RVI_ERR_DESCRIBE_INDEX); a write
 * reaching the end sets the length to its end.  *out_len the bytes written. */
int32_t rvi_set_bytes_from_pos(rvi_lob_lctr* lob, int64_t pos, int16_t ctype, rvi_zone_info* ctx, void* data,
                               int64_t data_len, int64_t* out_len);
/* Cuts the value to len characters (DT_CLOB) or bytes; a length at or beyond the end changes
 * nothing. */
int32_t rvi_trunc_lob_to_pos(rvi_lob_lctr* lob, int64_t len);

#ifdef __cplusplus
}
#endif

#endif
