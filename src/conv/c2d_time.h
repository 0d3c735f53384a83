/* Application values toward date and time columns: the members of c2d_map (conv/ctype2dtype.h)
 * whose target is DATE (class 14), TIME (15), TIMESTAMP (16: types 16 and 26), TIME WITH TIME
 * ZONE (22) or TIMESTAMP WITH TIME ZONE (23: types 23 and 27).  Every member builds a date/time
 * value (calc/date_value.h), rounds it to the column's scale word where the column has a
 * fraction and writes the stored form of the column's type with zvtime_write_to_rec4 (3, 5, 8,
 * 9, 7, 10 or 11 bytes, the stored length).  The scale word: fractional digits in the low 12
 * bits, 0x1000 TIMESTAMP WITH LOCAL TIME ZONE, 0x2000 a DATE the server keeps as a timestamp.
 *
 * Structures (rvi_date, rvi_time, rvi_timestamp) are checked field by field before anything is
 * built: a field out of range, a day beyond its month or a fraction above 999,999,999 is
 * -70016 (never today's date for an all-zero date).  A time alone becomes a timestamp on
 * 1900-01-01; a timestamp into DATE or TIME keeps only its date or its time.  TIME and TIME
 * WITH TIME ZONE are always rounded, TIMESTAMP and TIMESTAMP WITH TIME ZONE when the column
 * keeps 8 fractional digits or fewer (type 26 with 9 keeps nanoseconds).  Zoned columns take
 * the session time zone of the context.  Binary of exactly 6, 6 or 16 bytes is read as the
 * date, time or timestamp structure; any other length is -70012.
 *
 * Text is taken into the text work area (conv/c2d_work.h: -70011 above 1,024 bytes), its ODBC
 * escape rewritten (rvi_str_copy_escape; not for the zoned types) and parsed with the session
 * format of the kind when the context holds one (language and code page from the context's
 * code-page record, the column's digits for TIME and TIMESTAMP), else with the default
 * reader.  Unparsable or empty text is -70015 into DATE, TIME and TIMESTAMP, -70011 into the
 * zoned types; text without a zone into a zoned type takes the session zone.  A TIMESTAMP WITH
 * LOCAL TIME ZONE column reads text with its zone moved to the session zone and stores it moved
 * by database zone - session zone, the inverse of what the reading side applies, so a value
 * reads back as it was written.
 *
 * All members follow c2d_conv_fn; source consumed and source bytes consumed are the source
 * length (UTF-16 text: characters converted).  A destination smaller than the stored form is
 * refused with -70005 before anything is written.  Parsing with a session format writes the
 * language, code page and digits into that format copy of the caller's context.  Nothing is
 * allocated. */
#ifndef RVI_CONV_C2D_TIME_H
#define RVI_CONV_C2D_TIME_H

#include "conv/ctype2dtype.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Longest text rvi_str_copy_escape writes for a source of n bytes, its zero byte included: the
 * escape "{ts" becomes "timestamp" and its closing brace goes, 5 bytes more. */
#define RVI_C2D_ESCAPE_ROOM(n) ((n) + 6)

/* Rewrites an ODBC escape into an SQL literal: zero bytes at the end of src[0 .. len) are not
 * counted; text opening with "{" and closing with "}" whose word (up to the first blank, at
 * most five characters) is d, t or ts in any letter case becomes "date", "time" or "timestamp"
 * followed by the rest before the closing brace; any other text is copied.  dst (at least
 * RVI_C2D_ESCAPE_ROOM(len) bytes) receives the text and a zero byte, *out_len its length. */
void rvi_str_copy_escape(const char* src, uint32_t len, char* dst, uint32_t* out_len);

/* Text. */
C2D_CONV_DECL(rvi_cchr2ddate);
C2D_CONV_DECL(rvi_cchr2dtm);
C2D_CONV_DECL(rvi_cchr2ddt);
C2D_CONV_DECL(rvi_cchr2dtmtz);
C2D_CONV_DECL(rvi_cchr2dtstz);
/* Binary holding a structure. */
C2D_CONV_DECL(rvi_cbin2ddate);
C2D_CONV_DECL(rvi_cbin2dtm);
C2D_CONV_DECL(rvi_cbin2ddt);
/* Structures. */
C2D_CONV_DECL(rvi_cdate2ddate);
C2D_CONV_DECL(rvi_cdate2ddt);
C2D_CONV_DECL(rvi_ctm2dtm);
C2D_CONV_DECL(rvi_ctm2ddt);
C2D_CONV_DECL(rvi_ctm2dtmtz);
C2D_CONV_DECL(rvi_ctm2dtstz);
C2D_CONV_DECL(rvi_ctmsp2ddate);
C2D_CONV_DECL(rvi_ctmsp2dtm);
C2D_CONV_DECL(rvi_ctmsp2ddt);
C2D_CONV_DECL(rvi_ctmsp2dtmtz);
C2D_CONV_DECL(rvi_ctmsp2dtstz);

#ifdef __cplusplus
}
#endif

#endif
