/* Date/time text of the interface: the application's date, time and timestamp structures
 * and the server's date/time values written as text, through the session format model of
 * the conversion context (rvi/rvi_zone.h) when the kind has one, else in the default form.
 *
 * Fraction digits.  The session formats hold FF without a precision, and a model prints FF
 * only with digits set: the application's time and timestamp structures are written with
 * 6 (their fraction is shown in microseconds, as in the default form), dates with 0, and
 * server values with the digits of the column's scale word (at most 9).
 *
 * Every text buffer holds RVI_DT_TEXT_MAX bytes: no format of 75 bytes writes more.
 * Results use the interface's codes: 70000, -70016 "Date overflow" for a structure field
 * out of range, -70013 "Convert failure" when a server value fails its format, and the
 * calculus' code of a model that fails an application value. */
#ifndef RVI_CONV_RVI_DTTEXT_H
#define RVI_CONV_RVI_DTTEXT_H

#include "calc/date_value.h"
#include "calc/datefmt_to_char.h"
#include "conv/rvi_types.h"
#include "conv/rvi_zone.h"
#include "rvi.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_DT_TEXT_MAX DFM_CHAR_MAX_LEN

/* The context's session format of kind (RVI_DTFMT_DATE ..) with the code-page record's date
 * language, names in code_page and digits fraction digits (-1: left as they are) set in the
 * context's copy, or null when the session has none of that kind. */
const dfm* rvi_zone_model(rvi_zone_info* ctx, int32_t kind, int32_t code_page, int16_t digits);

/* The application's date, time and timestamp structures are declared in rvi.h. */

/* A structure encoded as a date/time value (a time on 1900-01-01, no zone) and written by
 * model: 0, or the code of the encoding or of the model. */
int32_t rvi_dfm_date_char_get(const rvi_date* d, const dfm* model, char* text);
int32_t rvi_dfm_time_char_get(const rvi_time* t, const dfm* model, char* text);
int32_t rvi_dfm_timestamp_char_get(const rvi_timestamp* ts, const dfm* model, char* text);

/* A structure checked and written with the context's format of its kind (language: the
 * code-page record's date language; names in the server code page), else as
 * "YYYY-MM-DD", "HH:MI:SS" or "YYYY-MM-DD HH:MI:SS.ffffff" (microseconds), a day of the
 * October 1582 gap as the 15th.  The context's format copy is changed. */
int32_t rvi_cdate_to_char(const rvi_date* d, rvi_zone_info* ctx, char* text);
int32_t rvi_ctime_to_char(const rvi_time* t, rvi_zone_info* ctx, char* text);
int32_t rvi_ctimestamp_to_char(const rvi_timestamp* ts, rvi_zone_info* ctx, char* text);

/* A server value of wire type dt written with the context's format of its type (names in
 * the client code page), else in the type's default text; the day as stored.  Types other
 * than 14, 15, 16, 22, 23, 26 and 27 write nothing.  A TIMESTAMP whose scale word carries
 * 0x2000 is a DATE kept as a timestamp and is written as a DATE. */
int32_t rvi_ddatetime_to_char(char* text, const zvtime* value, rvi_zone_info* ctx, const dtype_info* dt);
/* The same with the text's length in *len (the fetch road's form: no measuring afterwards). */
int32_t rvi_ddatetime_to_text(char* text, uint32_t* len, const zvtime* value, rvi_zone_info* ctx,
                              const dtype_info* dt);
/* The same text of a stored form without a zone (DATE, TIME, TIMESTAMP, nanosecond
 * TIMESTAMP; no local-zone move) read straight from its bytes and written straight into dst
 * of cap bytes, when the context's format of its kind is one the direct writer knows, the
 * value passes its checks and the text with its NUL fits: the length (NUL written after it),
 * or -1 with nothing written when rvi_ddatetime_to_text must write it. */
int32_t rvi_ddatetime_rec_direct(char* dst, int64_t cap, const uint8_t* rec, rvi_zone_info* ctx,
                                 const dtype_info* dt);
/* What rvi_ddatetime_rec_direct decides from the column alone, once for many values: the
 * compiled format (compiled now if it was not), in *direct, and the fraction digits, in
 * *digits; 0 when it would answer -1 for every value of the column (no date/time text, no
 * format of its kind).  The pointer stays valid while ctx's formats are not taken again. */
int32_t rvi_ddatetime_direct_of(rvi_zone_info* ctx, const dtype_info* dt, const dfm_direct** direct,
                                int16_t* digits);

#ifdef __cplusplus
}
#endif

#endif
