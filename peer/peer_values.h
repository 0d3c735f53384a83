/* The server's stored forms of decimal and date/time values, as the protocol peer writes them into
 * result rows: the decimal stored form (an exponent byte and base-100 digit bytes, comparable byte by
 * byte) from a number's text, and the DATE, TIME and TIMESTAMP words from date/time text as SQLite
 * keeps it.
 *
 * The peer writes these forms with its own code rather than the library's value calculus: its tests
 * check them against bytes worked out by hand, and a client test that reads them back then checks the
 * library against an independent writer. */
#ifndef RVI_PEER_PEER_VALUES_H
#define RVI_PEER_PEER_VALUES_H

#include <stddef.h>
#include <stdint.h>

namespace rvi::peer {

constexpr uint32_t dec_rec_max = 21;  /* exponent byte and 20 digit pairs */
constexpr int32_t dec_no_scale = -1;  /* keep every digit the text has (up to 40) */
constexpr uint32_t date_rec_len = 3;
constexpr uint32_t time_rec_len = 5;
constexpr uint32_t timestamp_rec_len = 8;

/* The stored form of the number in text[0, len): an optional sign, digits with at most one point, an
 * optional exponent ("1.5e-07", as SQLite prints a REAL).  The value is rounded half away from zero to
 * `scale` digits after the point (dec_no_scale: not rounded) and, when `precision` is not 0, may have
 * at most precision - scale integer digits; beyond 40 significant digits it is rounded to 40.
 * The length written (1 to 21), or err_value (not a number) or err_overflow (too many integer digits,
 * or 10^124 and above).  A magnitude below 10^-128 is stored as zero. */
int32_t peer_dec_from_text(const char* text, size_t len, int32_t precision, int32_t scale,
                           uint8_t out[dec_rec_max]);

/* A date/time value's fields; the fraction in nanoseconds. */
struct peer_datetime {
    int32_t year = 1900;
    int32_t month = 1;
    int32_t day = 1;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
    uint32_t nanos = 0;
};

enum class peer_dt_kind { date, time, timestamp };

/* Reads date/time text: a date is "[-]YYYY-MM-DD"; a time "HH:MM[:SS[.fraction]]" (up to nine
 * fraction digits are kept, further ones dropped); a timestamp a date, optionally followed by a blank
 * or 'T' and a time.  Fields are checked (years -4712 to 9999, the days of the month, 0-23, 0-59).
 * true when the whole text is read. */
bool peer_datetime_parse(const char* text, size_t len, peer_dt_kind kind, peer_datetime* out);

/* The stored forms: DATE 3 bytes, TIME 5 bytes and TIMESTAMP 8 bytes (the date word, then the time
 * word with microseconds: the fraction's nanoseconds are cut, not rounded). */
void peer_date_encode(const peer_datetime& v, uint8_t out[date_rec_len]);
void peer_time_encode(const peer_datetime& v, uint8_t out[time_rec_len]);
void peer_timestamp_encode(const peer_datetime& v, uint8_t out[timestamp_rec_len]);

} // namespace rvi::peer

#endif
