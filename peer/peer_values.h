/* The server's stored forms of decimal and date/time values, as the protocol peer writes them into
 * result rows from the text in which SQLite keeps or prints them: the decimal stored form (an
 * exponent byte and base-100 digit bytes, comparable byte by byte) and the DATE, TIME and TIMESTAMP
 * words.
 *
 * Date/time text is read and its stored form written by the library's value calculus (the parser of
 * text without a format model and the stored-form writer by type code).  The calculus has no decimal
 * text reader and no rounding to a scale yet, so the peer reads the number and writes its stored form
 * itself.  The peer's tests check both against bytes worked out by hand. */
#ifndef RVI_PEER_PEER_VALUES_H
#define RVI_PEER_PEER_VALUES_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace rvi::peer {

constexpr uint32_t dec_rec_max = 21; /* exponent byte and 20 digit pairs */
constexpr int32_t dec_no_scale = -1; /* keep every digit the text has (up to 40) */

/* The stored form of the number in text[0, len): an optional sign, digits with at most one point, an
 * optional exponent ("1.5e-07", as SQLite prints a REAL).  The value is rounded half away from zero to
 * `scale` digits after the point (dec_no_scale: not rounded) and, when `precision` is not 0, may have
 * at most precision - scale integer digits; beyond 40 significant digits it is rounded to 40.
 * The length written (1 to 21), or err_value (not a number) or err_overflow (too many integer digits,
 * or 10^124 and above).  A magnitude below 10^-128 is stored as zero. */
int32_t peer_dec_from_text(const char* text, size_t len, int32_t precision, int32_t scale,
                           uint8_t out[dec_rec_max]);

/* The number a decimal stored form (1 to 21 bytes) stands for, as decimal text ("-1.5", "300",
 * "0.05").  0, or err_value for bytes that are no stored form. */
int32_t peer_dec_to_text(const uint8_t* rec, size_t n, std::string* out);

/* The stored form of date/time text for the type dtype (dt_date, dt_time or dt_timestamp) into out
 * (room for 8 bytes): what the calculus reads as a date/time value without a format model (the
 * default texts and their common variants; what the type does not hold is dropped, time text for a
 * DATE is refused).  The fraction is cut, not rounded, to microseconds.  The length written, or
 * err_value for text that reads as no date/time value (an empty text included). */
int32_t peer_datetime_from_text(const char* text, size_t len, int32_t dtype, uint8_t* out);

/* The text of a date/time parameter value of type dtype (DATE, TIME, TIMESTAMP, their zoned types,
 * 26 and 27), read bit by bit by the peer itself: "2024-05-06", "07:08:09.123457", "2024-05-06
 * 07:08:09", a fraction only when it is not 0 (6 digits, 9 for types 26 and 27), zoned values
 * followed by " +08:00".  0, or err_value for a length other than the type's or a field out of
 * range. */
int32_t peer_datetime_to_text(const uint8_t* rec, size_t n, int32_t dtype, std::string* out);

/* The text of an interval parameter value: year-month (12 bytes) as "-1-2", day-time (24 bytes) as
 * "-3 04:05:06.500000", the sign once in front (every field of a value carries it), microseconds
 * only when not 0.  0, or err_value for a wrong length or fields of mixed signs. */
int32_t peer_interval_to_text(const uint8_t* rec, size_t n, int32_t dtype, std::string* out);

} // namespace rvi::peer

#endif
