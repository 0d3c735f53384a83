/* Decimal and date/time stored forms written from text. */
#include "peer/peer_values.h"

#include "peer/peer_wire.h"

#include "calc/date_parse.h"
#include "calc/date_rec.h"

#include <stdio.h>

#include <string>

namespace rvi::peer {

namespace {

constexpr int32_t dec_max_digits = 40; /* 20 pairs */
// The weight is the power of 100 of the first pair. These limits keep the first byte at 129 to 254
// for positive values and 1 to 126 for negative ones, clear of dec_zero.
constexpr int32_t dec_max_weight = 61;
constexpr int32_t dec_min_weight = -64;
constexpr uint8_t dec_zero = 128;
constexpr uint8_t dec_pos_base = 193;
constexpr uint8_t dec_neg_base = 62;
// Negative pairs are stored as 101 - d, at most 101, so this end byte is above them all. It makes
// -1 sort after -1.5 when records are compared byte by byte.
constexpr uint8_t dec_neg_end = 102;

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

/* Adds one unit in the last place of a digit string; true when it carried out of the first digit
 * (the string is then all zeros and the caller puts a 1 in front). */
bool increment(std::string& d)
{
    // An empty string goes straight to true. That is how 0.6 at scale 0 becomes 1: no digit is
    // kept, and the caller puts the 1 in front.
    for (size_t i = d.size(); i-- > 0;) {
        if (d[i] != '9') {
            ++d[i];
            return false;
        }
        d[i] = '0';
    }
    return true;
}

/* Keeps the first `keep` digits of 0.d × 10^point, rounding half away from zero on the next one. */
void round_at(std::string& d, int32_t& point, int32_t keep)
{
    // The first digit lies at least one place below the rounding digit, so the value is under half
    // a unit and becomes zero, as 0.06 does at scale 0.
    if (keep < 0) {
        d.clear();
        return;
    }
    if ((size_t)keep >= d.size())
        return;
    // The deciding digit has to be read before resize cuts it off.
    bool up = d[(size_t)keep] >= '5';
    d.resize((size_t)keep);
    if (up && increment(d)) {
        // 9.96 kept to two digits: "99" becomes "00", then "100" with point 2, which is 10.
        d.insert(d.begin(), '1');
        ++point;
    }
}

void strip_trailing_zeros(std::string& d)
{
    while (!d.empty() && d.back() == '0')
        d.pop_back();
}

} // namespace

// Parses sign, digits and exponent, rounds to the scale, checks the precision, then packs digit
// pairs; returns the record's length or an error code. "-123.45" without rounding gives digits
// "12345" and point 3, padded to "012345" and point 4. The weight is 1, so the bytes are 61, 100,
// 78, 56, 102 and the length is 5. Blanks are not skipped: they give err_value.
int32_t peer_dec_from_text(const char* text, size_t len, int32_t precision, int32_t scale,
                           uint8_t out[dec_rec_max])
{
    size_t i = 0;
    bool neg = false;
    if (i < len && (text[i] == '-' || text[i] == '+'))
        neg = text[i++] == '-';
    /* The value is 0.digits × 10^point. */
    std::string digits;
    int32_t point = 0;
    bool any = false, seen_point = false;
    for (; i < len; ++i) {
        char c = text[i];
        if (is_digit(c)) {
            any = true;
            // Leading zeros are not stored, yet they count as digits seen, so "0" is a number
            // while "." is not. "0.05" gives digits "5" and point -1.
            if (digits.empty() && c == '0') {
                if (seen_point)
                    --point; /* a leading zero after the point */
                continue;
            }
            digits.push_back(c);
            if (!seen_point)
                ++point;
        } else if (c == '.' && !seen_point) {
            seen_point = true;
        } else {
            break;
        }
    }
    if (!any)
        return err_value;
    if (i < len && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool eneg = false;
        if (i < len && (text[i] == '-' || text[i] == '+'))
            eneg = text[i++] == '-';
        if (i == len)
            return err_value;
        int32_t e = 0;
        // Further digits are read but no longer added once e reaches 100000, so e stays below
        // 1000000 and cannot overflow.
        for (; i < len && is_digit(text[i]); ++i)
            e = e < 100000 ? e * 10 + (text[i] - '0') : e;
        point += eneg ? -e : e;
    }
    if (i != len)
        return err_value;
    strip_trailing_zeros(digits);
    if (scale != dec_no_scale && !digits.empty()) {
        // point + scale is the number of digits to keep: 12.345 at scale 2 has point 2, keeps four
        // digits and becomes 12.35.
        round_at(digits, point, point + scale);
        strip_trailing_zeros(digits);
    }
    // Zero has a single form without a sign, so "-0.001" rounded to scale 2 ends here too.
    if (digits.empty()) {
        out[0] = dec_zero;
        return 1;
    }
    // Tested after rounding, because a carry can add an integer digit: 999.6 for precision 3 and
    // scale 0 becomes 1000 and overflows. Precision 0 skips the test.
    if (precision > 0 && point > precision - (scale > 0 ? scale : 0))
        return err_overflow;
    /* Pairs are aligned on the point: an odd point takes a leading zero digit, so one digit less
     * fits in 20 pairs. */
    bool odd = (point % 2 + 2) % 2 == 1;
    if ((int32_t)digits.size() > dec_max_digits - (odd ? 1 : 0)) {
        round_at(digits, point, dec_max_digits - (odd ? 1 : 0));
        strip_trailing_zeros(digits);
        // A carry in round_at moves the point by one, so the parity must be taken again. Adding 2
        // before the second remainder makes it right for negative points.
        odd = (point % 2 + 2) % 2 == 1;
    }
    if (odd) {
        digits.insert(digits.begin(), '0');
        ++point;
    }
    if (digits.size() % 2 != 0)
        digits.push_back('0');
    // point is even by now, so the division is exact for negative values too: 0.0005 has pair 05,
    // point -2 and weight -2.
    int32_t weight = point / 2 - 1;
    if (weight > dec_max_weight)
        return err_overflow;
    if (weight < dec_min_weight) {
        // A magnitude too small for the form becomes zero, whereas one too large is an error.
        out[0] = dec_zero;
        return 1;
    }
    size_t pairs = digits.size() / 2;
    out[0] = (uint8_t)(neg ? dec_neg_base - weight : dec_pos_base + weight);
    for (size_t k = 0; k < pairs; ++k) {
        int32_t d = (digits[2 * k] - '0') * 10 + (digits[2 * k + 1] - '0');
        out[1 + k] = (uint8_t)(neg ? 101 - d : d + 1);
    }
    if (neg && pairs < 20) {
        out[1 + pairs] = dec_neg_end;
        return (int32_t)pairs + 2;
    }
    return (int32_t)pairs + 1;
}

// *out is cleared first and filled only at the end, so a refused record leaves it empty.
int32_t peer_dec_to_text(const uint8_t* rec, size_t n, std::string* out)
{
    out->clear();
    if (n == 0 || n > dec_rec_max)
        return err_value;
    uint8_t e = rec[0];
    if (e == dec_zero) {
        if (n != 1)
            return err_value;
        out->push_back('0');
        return 0;
    }
    bool neg = e < dec_zero;
    size_t pairs = n - 1;
    if (neg && pairs < 20) {
        if (pairs == 0 || rec[n - 1] != dec_neg_end)
            return err_value;
        --pairs;
    }
    if (pairs == 0)
        return err_value;
    int32_t weight = neg ? dec_neg_base - e : e - dec_pos_base;
    std::string digits;
    for (size_t k = 1; k <= pairs; ++k) {
        int32_t d = neg ? 101 - rec[k] : rec[k] - 1;
        if (d < 0 || d > 99)
            return err_value;
        digits.push_back((char)('0' + d / 10));
        digits.push_back((char)('0' + d % 10));
    }
    /* 0.digits x 100^(weight + 1): the point sits after 2 x (weight + 1) digits. */
    int32_t point = 2 * (weight + 1);
    std::string text;
    if (point <= 0) {
        // Pair 05 at weight -2 has point -2 and gives "0.0005".
        text.append("0.");
        text.append((size_t)-point, '0');
        text.append(digits);
    } else if ((size_t)point >= digits.size()) {
        text.append(digits);
        // Zeros that the record leaves out are put back: pair 05 at weight 1 has point 4 and gives
        // "0500", whose leading zero is skipped below.
        text.append((size_t)point - digits.size(), '0');
    } else {
        text.append(digits, 0, (size_t)point);
        text.push_back('.');
        text.append(digits, (size_t)point, std::string::npos);
    }
    size_t lead = 0;
    while (lead + 1 < text.size() && text[lead] == '0' && text[lead + 1] != '.')
        ++lead;
    // Trailing zeros may go only behind a point; without this test 500 would turn into 5.
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
    }
    out->clear();
    if (neg)
        out->push_back('-');
    out->append(text, lead, std::string::npos);
    return 0;
}

// Returns the number of bytes written. The types with a time zone or nanoseconds, which
// peer_datetime_to_text reads, are refused here.
int32_t peer_datetime_from_text(const char* text, size_t len, int32_t dtype, uint8_t* out)
{
    if (dtype != dt_date && dtype != dt_time && dtype != dt_timestamp)
        return err_value;
    zvtime v;
    uint32_t prec = 0;
    /* 109 is the empty text, which the calculus reads as 1900-01-01: no value of the column. */
    if (zvtime_from_char_ex3(text, (uint32_t)len, dtype, &v, &prec) != 0)
        return err_value;
    return zvtime_write_to_rec4(v, dtype, out, 0, 0);
}

} // namespace rvi::peer

namespace rvi::peer {

namespace {

// Built byte by byte, so alignment and the host's byte order do not matter. n must not exceed 8.
uint64_t le_bits(const uint8_t* p, size_t n)
{
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v |= (uint64_t)p[i] << (8 * i);
    return v;
}

int32_t le_i32(const uint8_t* p)
{
    return (int32_t)(uint32_t)le_bits(p, 4);
}

/* Appends "YYYY-MM-DD" from a 3-byte date word; false for fields out of range. */
bool date_text(const uint8_t* p, std::string* out)
{
    const uint32_t w = (uint32_t)le_bits(p, 3);
    // The year is a 15-bit two's complement number: 32767 stands for -1. Raw values from 10000 to
    // 28055 come out below -4712 and are refused.
    int32_t year = (int32_t)(w & 0x7FFF);
    if (year > 9999)
        year -= 32768;
    const uint32_t month = (w >> 15) & 0xF, day = (w >> 19) & 0x1F;
    if (year < -4712 || month < 1 || month > 12 || day < 1)
        return false;
    char b[24];
    // The sign is printed apart from the number, so year -44 keeps four digits: "-0044".
    snprintf(b, sizeof b, "%s%04d-%02u-%02u", year < 0 ? "-" : "", year < 0 ? -year : year, month, day);
    *out += b;
    return true;
}

/* Appends "HH:MM:SS[.f]" from a time word of 5 bytes (microseconds) or 6 (nanoseconds). */
bool time_text(const uint8_t* p, size_t n, std::string* out)
{
    const uint64_t w = le_bits(p, n);
    const uint32_t hour = w & 0x1F, minute = (w >> 5) & 0x3F, second = (w >> 11) & 0x3F;
    // The fraction starts after 17 bits of hour, minute and second. It takes 20 bits in the short
    // form and 30 in the long one; the mask drops the bits above it.
    const uint32_t frac = (uint32_t)(w >> 17) & (n == 5 ? 0xFFFFFu : 0x3FFFFFFFu);
    if (hour > 23 || minute > 59 || second > 59 || frac > (n == 5 ? 999999u : 999999999u))
        return false;
    char b[32];
    int k = snprintf(b, sizeof b, "%02u:%02u:%02u", hour, minute, second);
    if (frac != 0)
        snprintf(b + k, sizeof b - (size_t)k, n == 5 ? ".%06u" : ".%09u", frac);
    *out += b;
    return true;
}

bool zone_text(const uint8_t* p, std::string* out)
{
    const int32_t z = (int16_t)(uint16_t)le_bits(p, 2);
    // The zone is in minutes, from -12:59 to +14:00.
    if (z < -779 || z > 840)
        return false;
    char b[16];
    // The sign is chosen from z itself, since -30 / 60 is 0 and would lose it; -330 prints as "
    // -05:30".
    snprintf(b, sizeof b, " %c%02d:%02d", z < 0 ? '-' : '+', (z < 0 ? -z : z) / 60, (z < 0 ? -z : z) % 60);
    *out += b;
    return true;
}

} // namespace

int32_t peer_datetime_to_text(const uint8_t* rec, size_t n, int32_t dtype, std::string* out)
{
    struct form {
        size_t date, time, zone; /* bytes of each word, 0 when absent */
    } f{};
    switch (dtype) {
    case dt_date:
        f = {3, 0, 0};
        break;
    case dt_time:
        f = {0, 5, 0};
        break;
    case dt_time_tz:
        f = {0, 5, 2};
        break;
    case dt_timestamp:
        f = {3, 5, 0};
        break;
    case dt_timestamp_tz:
        f = {3, 5, 2};
        break;
    case dt_timestamp_ns:
        f = {3, 6, 0};
        break;
    case dt_timestamp_ns_tz:
        f = {3, 6, 2};
        break;
    default:
        return err_value;
    }
    // The exact size is checked before any word is read, so the readers below stay inside the
    // record.
    if (n != f.date + f.time + f.zone)
        return err_value;
    out->clear();
    if (f.date != 0 && !date_text(rec, out))
        return err_value;
    if (f.date != 0 && f.time != 0)
        *out += ' ';
    if (f.time != 0 && !time_text(rec + f.date, f.time, out))
        return err_value;
    if (f.zone != 0 && !zone_text(rec + f.date + f.time, out))
        return err_value;
    return 0;
}

int32_t peer_interval_to_text(const uint8_t* rec, size_t n, int32_t dtype, std::string* out)
{
    // The record is one 4-byte word longer than its fields, 12 or 24 bytes; that last word is not
    // read here.
    const size_t fields = dtype == dt_interval_ym ? 2 : dtype == dt_interval_dt ? 5 : 0;
    if (fields == 0 || n != 4 * (fields + 1))
        return err_value;
    // 64 bits, so that negating the smallest 32-bit value cannot overflow.
    int64_t f[5] = {};
    bool neg = false, pos = false;
    for (size_t i = 0; i < fields; ++i) {
        f[i] = le_i32(rec + 4 * i);
        neg = neg || f[i] < 0;
        pos = pos || f[i] > 0;
        if (f[i] < 0)
            f[i] = -f[i];
    }
    // The text has room for one sign in front, so fields of mixed signs are refused. Fields -1,
    // -2, 0, 0, 0 give "-1 02:00:00".
    if (neg && pos)
        return err_value;
    char b[80];
    const char* sign = neg ? "-" : "";
    if (fields == 2) {
        snprintf(b, sizeof b, "%s%lld-%lld", sign, (long long)f[0], (long long)f[1]);
    } else {
        int k = snprintf(b, sizeof b, "%s%lld %02lld:%02lld:%02lld", sign, (long long)f[0], (long long)f[1],
                         (long long)f[2], (long long)f[3]);
        if (f[4] != 0)
            snprintf(b + k, sizeof b - (size_t)k, ".%06lld", (long long)f[4]);
    }
    *out = b;
    return 0;
}

} // namespace rvi::peer
