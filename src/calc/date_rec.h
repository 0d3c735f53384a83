/* Stored forms of date/time values: the bit-packed words in which dates and
 * times leave memory (table records, wire messages, packed result batches,
 * the subscription log) and the 12-byte external form.
 *
 * A DATE word is 3 bytes: year in bits 0-14 (15-bit two's complement: a raw
 * value above 9999 means raw - 32768), month in bits 15-18, day in bits
 * 19-23.  A TIME word holds hour (bits 0-4), minute (5-10), second (11-16)
 * and the fraction from bit 17: microseconds in 20 bits (`zvdt`, 5 bytes) or
 * nanoseconds in 30 bits (`zvdt2`, 6 bytes).  Bits are numbered little-endian
 * across the byte string.  The stored form of each date/time type code is
 * one or both words, the zoned types followed by the zone as an int16 in
 * little-endian order:
 *
 *   14 DATE 3 | 15 TIME 5 | 16 TIMESTAMP 8 | 22 TIME TZ 7 | 23 TIMESTAMP TZ 10
 *   26 TIMESTAMP (nanoseconds) 9 | 27 the same with zone 11
 *
 * The fast encoders and decoders run once per column value of every row: no
 * calls, no validation, no allocation.  They trust their input; a value
 * outside the ranges of the date/time value encodes to bits that decode
 * differently, and foreign bytes decode to fields that may fail validation
 * later.  Each decoder reads exactly the bytes of its form, never more. */
#ifndef RVI_CALC_DATE_REC_H
#define RVI_CALC_DATE_REC_H

#include <stdint.h>

#include "calc/date_value.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Lengths of the stored forms. */
#define ZVDT_DATE_LEN 3
#define ZVDT_TIME_LEN 5
#define ZVDT_TIME_TZ_LEN 7
#define ZVDT_LEN 8
#define ZVDT_TZ_LEN 10
#define ZVDT2_LEN 9
#define ZVDT2_TZ_LEN 11
#define ZVTIME_REC_MAX_LEN 11
#define ZVTIME_ORG_LEN 12

/* Room for the stored form `zvtime_rec` of any date/time type. */
typedef struct zvtime_rec {
    uint8_t bytes[ZVTIME_REC_MAX_LEN];
} zvtime_rec;

/* The 8-byte DATETIME word with microseconds, by value. */
typedef struct zvdt {
    uint8_t bytes[ZVDT_LEN];
} zvdt;

/* ---- by type code ---- */
/* Writes the stored form of type dtype and returns its length; 0 and
 * nothing written for a code that is not a date/time type.  For 16 and 26
 * with local_tz non-zero and minutes non-zero, the value moved by that many
 * minutes is stored (the value itself is not changed); when the move fails
 * (a value at the edge of the year range) the value is stored unmoved. */
int32_t zvtime_write_to_rec4(zvtime v, int32_t dtype, uint8_t* out, int32_t local_tz, int16_t minutes);
/* The value of the stored form of type dtype: reads exactly the form's
 * length.  For 16 and 26 with local_tz non-zero and minutes non-zero the
 * decoded value is moved by that many minutes (left unmoved when the move
 * fails).  Any other code gives the all-zero value. */
zvtime zvtime_from_rec4(const uint8_t* rec, int32_t dtype, int32_t local_tz, int16_t minutes);

/* The fields of a stored DATE, TIME, TIMESTAMP or nanosecond TIMESTAMP form (no zone), read
 * straight from its bits as zvtime_from_rec4 reads them without a move: year, month, day, hour,
 * minute, second and the fraction in nanoseconds into out[0 .. 6] (a DATE's time and a TIME's
 * date are those zvtime_from_rec4 gives).  For the text writers that need no value.  0, or -1
 * for any other code (nothing written). */
int32_t zvtime_fields_from_rec4(const uint8_t* rec, int32_t dtype, int32_t* out);

/* ---- fast encoders: fractions are cut (never rounded) to microseconds ---- */
void zvdt_date_encode_fast(zvtime v, uint8_t* out);    /* 3 bytes */
void zvdt_time_encode_fast(zvtime v, uint8_t* out);    /* 5 */
void zvdt_time_tz_encode_fast(zvtime v, uint8_t* out); /* 7 */
void zvdt_encode_fast(zvtime v, uint8_t* out);         /* 8 */
void zvdt_tz_encode_fast(zvtime v, uint8_t* out);      /* 10 */
void zvdt2_encode_fast(zvtime v, uint8_t* out);        /* 9, nanoseconds */
void zvdt2_tz_encode_fast(zvtime v, uint8_t* out);     /* 11, nanoseconds */

/* ---- fast decoders ---- */
/* DATE: 00:00:00, fraction 0, no zone. */
void zv_date_decode_fast(const uint8_t* rec, zvtime* out);
/* TIME: 1900-01-01, no zone; with zone: the zone from bytes 5-6. */
void zv_time_decode_fast(const uint8_t* rec, zvtime* out);
void zv_time_tz_decode_fast(const uint8_t* rec, zvtime* out);
/* TIMESTAMP with microseconds; the zone from bytes 8-9 or none. */
void zvdt_decode_fast(const uint8_t* rec, zvtime* out);
void zvdt_tz_decode_fast(const uint8_t* rec, zvtime* out);
/* TIMESTAMP with nanoseconds; the zone from bytes 9-10 or none. */
void zvdt2_decode_fast(const uint8_t* rec, zvtime* out);
void zvdt2_tz_decode_fast(const uint8_t* rec, zvtime* out);

/* The 8-byte DATETIME word of the value (microseconds). */
zvdt zvtime_to_zvdt(zvtime v);

/* ---- the 12-byte external form `zvtime_org` ----
 * Bytes 0-1 year (int16), 2 month, 3 day, 4 hour, 5 minute, 6 second, 7-9
 * microseconds (24 bits), 10-11 zone (int16, 1000 none), little-endian.
 * Bytes 0-6 and 10-11 are those of the 13-byte value. */
/* Writes the form (the fraction cut to microseconds); 12. */
int32_t zvtime_to_org_fmt(zvtime v, uint8_t* out);
/* Reads the form; the fraction is microseconds × 1000 through the checked
 * setter, so a count above 999999 leaves the fraction 0.  12. */
int32_t zvtime_from_org_fmt(const uint8_t* in, zvtime* out);
void zvtime_org_construct(uint8_t* out, int32_t year, int32_t month, int32_t day, int32_t hour,
                          int32_t minute, int32_t second, int32_t usec, int16_t zone);
void zvtime_org_deconstruct(const uint8_t* in, int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                            int32_t* minute, int32_t* second, int32_t* usec, int16_t* zone);

#ifdef __cplusplus
}
#endif

#endif
