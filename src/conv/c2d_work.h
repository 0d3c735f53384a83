/* Work areas and readers shared by the members toward the server that take a number out of an
 * application value: the text work area, the NUMERIC structure as text and the field of a
 * single-field interval structure.
 *
 * The text work area holds application text in the client code page, at most RVI_C2D_TEXT_MAX
 * bytes and a terminating zero byte, in a fixed area on the caller's stack.
 *
 * Text whose context code page is UTF-16 is converted into the area with Utf16ToLocal (to the
 * code page of the connection's code-page record); other text is copied.  A text that would
 * take more than RVI_C2D_TEXT_MAX bytes, or UTF-16 text the converter refuses, is refused with
 * -70011 before anything is parsed: no parser of these members ever sees more.  Nothing is
 * allocated. */
#ifndef RVI_CONV_C2D_WORK_H
#define RVI_CONV_C2D_WORK_H

#include "conv/rvi_zone.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Longest text a parsing member takes, in bytes after any conversion from UTF-16. */
#define RVI_C2D_TEXT_MAX 1024

typedef struct rvi_c2d_text {
    char buf[RVI_C2D_TEXT_MAX + 1]; /* the text, then a zero byte */
    uint32_t len;                   /* bytes of the text */
    uint32_t chars;                 /* characters converted from UTF-16, else the source length */
} rvi_c2d_text;

/* Takes len bytes of application text (UTF-16 when ctx->client_code is PG_UTF16) into *out.
 * 70000, or -70011 for text longer than RVI_C2D_TEXT_MAX bytes or UTF-16 text that does not
 * convert. */
int32_t rvi_c2d_text_take(const void* src, int64_t len, const rvi_zone_info* ctx, rvi_c2d_text* out);

/* Source consumed of a member that parsed the text t of a source of src_len bytes: the
 * characters converted for UTF-16 text, else the source length. */
uint64_t rvi_c2d_text_consumed(const rvi_zone_info* ctx, const rvi_c2d_text* t, int64_t src_len);

/* Sets both source outputs of a member to the source length. */
static inline void rvi_c2d_set_consumed(int64_t src_len, uint64_t* out_chars, uint64_t* out_bytes)
{
    *out_chars = (uint64_t)src_len;
    *out_bytes = (uint64_t)src_len;
}

/* The NUMERIC structure at src (any alignment) as decimal text into text (RVI_NUMERIC_TEXT_MAX
 * bytes), as rvi_numeric_to_string writes it: 70000, -70006 or -70007.  A precision of 0 is
 * read as 38, and 38 is written back into the application's structure. */
int32_t rvi_c2d_numeric_text(void* src, char* text);

/* The field of a single-field interval structure at src that the C type names (17 YEAR and
 * 19 DAY field 1, 18 MONTH and 20 HOUR field 2, 21 MINUTE field 3, 22 SECOND field 4): its
 * magnitude, and 1 in *neg when the structure's sign is 1.  The interval code is not read. */
uint32_t rvi_c2d_interval_field(const void* src, int32_t ctype, int32_t* neg);

#ifdef __cplusplus
}
#endif

#endif
