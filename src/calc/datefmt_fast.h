/* Fixed-layout date/time parsers: the fast path of TO_DATE for models whose
 * elements form one of twelve plain layouts (the layout number the model
 * parser records, DFM_FAST_* in calc/datefmt_model.h), such as YYYY-MM-DD or
 * YYYY-MM-DD HH24:MI:SS.FF6.
 *
 * Each parser is a hand-written scanner that reads the fields in the
 * layout's fixed order with simple separator rules and cuts the text into
 * numbers; ranges of month, day, hour, minute and second are left to the
 * caller, which builds the value with zvtime_encode.  TO_DATE
 * (calc/datefmt_to_date.h) runs the model's parser first and parses the
 * same text again by the general path when it refuses, so a parser only
 * has to be right about what it accepts: its refusal codes never reach a
 * caller of TO_DATE, and they are not handed to the error watch (only the
 * year adjustment, which reports its own failure).
 *
 * Text is given by a byte count and nothing past it is read.  Classes of
 * bytes: digits, ASCII letters, blanks (space, tab, LF, CR), punctuation
 * (printable ASCII that is neither) and other bytes.  A separator run is a
 * maximal run of blanks and punctuation; its weight is the number of
 * punctuation characters in it.  A field stops after its full width (four
 * digits for the year, two for the others), so a digit right after a full
 * field starts the next one.
 *
 * Results: 0, or a negative code; the outputs are set to 0 first and left
 * as far as they were filled. */
#ifndef RVI_CALC_DATEFMT_FAST_H
#define RVI_CALC_DATEFMT_FAST_H

#include <stdint.h>

#include "calc/datefmt_model.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DFM_FAST_EC_TRAILING (-6124) /* layout 1: text other than blanks after the day */

/* Layout 1 (year, month, day).  -6124 when text other than blanks follows
 * the day: *pos is then the index of its first byte. */
int32_t char_to_date_fast_01_with_alen(const dfm* model, const char* text, uint32_t len, int32_t* year,
                                       int32_t* month, int32_t* day, uint32_t* pos);
/* Layouts 2 to 6 and 11: the date fields in the layout's order. */
int32_t char_to_date_fast_02_with_alen(const dfm* model, const char* text, uint32_t len, int32_t* year,
                                       int32_t* month, int32_t* day);
int32_t char_to_date_fast_03_with_alen(const dfm* model, const char* text, uint32_t len, int32_t* year,
                                       int32_t* month, int32_t* day);
int32_t char_to_date_fast_04_with_alen(const dfm* model, const char* text, uint32_t len, int32_t* year,
                                       int32_t* month, int32_t* day);
int32_t char_to_date_fast_05_with_alen(const dfm* model, const char* text, uint32_t len, int32_t* year,
                                       int32_t* month, int32_t* day);
int32_t char_to_date_fast_06_with_alen(const dfm* model, const char* text, uint32_t len, int32_t* year,
                                       int32_t* month, int32_t* day);
int32_t char_to_date_fast_11_with_alen(const dfm* model, const char* text, uint32_t len, int32_t* year,
                                       int32_t* month, int32_t* day);
/* Layouts 7 (HH:MI:SS) and 8 (SS:MI:HH): time only, no model. */
int32_t char_to_date_fast_07_with_alen(const char* text, uint32_t len, int32_t* hour, int32_t* minute,
                                       int32_t* second);
int32_t char_to_date_fast_08_with_alen(const char* text, uint32_t len, int32_t* hour, int32_t* minute,
                                       int32_t* second);
/* Layouts 9 and 12: date and time. */
int32_t char_to_date_fast_09_with_alen(const dfm* model, const char* text, uint32_t len, int32_t* year,
                                       int32_t* month, int32_t* day, int32_t* hour, int32_t* minute,
                                       int32_t* second);
int32_t char_to_date_fast_12_with_alen(const dfm* model, const char* text, uint32_t len, int32_t* year,
                                       int32_t* month, int32_t* day, int32_t* hour, int32_t* minute,
                                       int32_t* second);
/* Layout 10: date, time and the fraction (nanoseconds) by the fraction
 * element frac_code (FF1 .. FF9, or '*' for every digit). */
int32_t char_to_date_fast_10_with_alen(const dfm* model, const char* text, uint32_t len, int16_t frac_code,
                                       int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                                       int32_t* minute, int32_t* second, int32_t* fraction);

/* NUL-terminated twins of the parsers above: the same layouts, outputs and
 * codes, the text read up to its terminating NUL (a null text is empty).
 * They are thin forms over the counted parsers, so a text gives the same
 * answer through either. */
int32_t char_to_date_fast_01(const dfm* model, const char* text, int32_t* year, int32_t* month, int32_t* day,
                             uint32_t* pos);
int32_t char_to_date_fast_02(const dfm* model, const char* text, int32_t* year, int32_t* month, int32_t* day);
int32_t char_to_date_fast_03(const dfm* model, const char* text, int32_t* year, int32_t* month, int32_t* day);
int32_t char_to_date_fast_04(const dfm* model, const char* text, int32_t* year, int32_t* month, int32_t* day);
int32_t char_to_date_fast_05(const dfm* model, const char* text, int32_t* year, int32_t* month, int32_t* day);
int32_t char_to_date_fast_06(const dfm* model, const char* text, int32_t* year, int32_t* month, int32_t* day);
int32_t char_to_date_fast_07(const char* text, int32_t* hour, int32_t* minute, int32_t* second);
int32_t char_to_date_fast_08(const char* text, int32_t* hour, int32_t* minute, int32_t* second);
int32_t char_to_date_fast_09(const dfm* model, const char* text, int32_t* year, int32_t* month, int32_t* day,
                             int32_t* hour, int32_t* minute, int32_t* second);
int32_t char_to_date_fast_10(const dfm* model, const char* text, int16_t frac_code, int32_t* year,
                             int32_t* month, int32_t* day, int32_t* hour, int32_t* minute, int32_t* second,
                             int32_t* fraction);
int32_t char_to_date_fast_11(const dfm* model, const char* text, int32_t* year, int32_t* month, int32_t* day);
int32_t char_to_date_fast_12(const dfm* model, const char* text, int32_t* year, int32_t* month, int32_t* day,
                             int32_t* hour, int32_t* minute, int32_t* second);

/* Skips the separator run at *pos: -6139 for a run of weight 2 or more, or
 * for one that reaches the end (also a *pos already there) unless
 * end_allowed; otherwise *pos moves past the run. */
int32_t char_to_date_fast_skip_split(const char* text, uint32_t len, int32_t end_allowed, uint32_t* pos);
/* Up to nine fraction digits, then blanks only, in nanoseconds by the
 * element code (zvtime_fractional_seconds).  -6138 for a letter or other
 * byte among the digits, -6118 for anything but blanks after them; empty
 * text gives 0. */
int32_t char_to_date_fast_fraction(const char* text, uint32_t len, int32_t code, int32_t* ns);

#ifdef __cplusplus
}
#endif

#endif
