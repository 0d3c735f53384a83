/* Decimal and date/time stored forms written from text. */
#include "peer/peer_values.h"

#include "peer/peer_wire.h"

#include <string>

namespace rvi::peer {

namespace {

constexpr int32_t dec_max_digits = 40; /* 20 pairs */
constexpr int32_t dec_max_weight = 61;
constexpr int32_t dec_min_weight = -64;
constexpr uint8_t dec_zero = 128;
constexpr uint8_t dec_pos_base = 193;
constexpr uint8_t dec_neg_base = 62;
constexpr uint8_t dec_neg_end = 102;

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

/* Adds one unit in the last place of a digit string; true when it carried out of the first digit
 * (the string is then all zeros and the caller puts a 1 in front). */
bool increment(std::string& d)
{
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
    if (keep < 0) {
        d.clear();
        return;
    }
    if ((size_t)keep >= d.size())
        return;
    bool up = d[(size_t)keep] >= '5';
    d.resize((size_t)keep);
    if (up && increment(d)) {
        d.insert(d.begin(), '1');
        ++point;
    }
}

void strip_trailing_zeros(std::string& d)
{
    while (!d.empty() && d.back() == '0')
        d.pop_back();
}

bool read_2(const char* s, int32_t* v)
{
    if (!is_digit(s[0]) || !is_digit(s[1]))
        return false;
    *v = (s[0] - '0') * 10 + (s[1] - '0');
    return true;
}

bool leap(int32_t y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int32_t days_in_month(int32_t y, int32_t m)
{
    static const int32_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : days[m - 1];
}

/* "[-]YYYY-MM-DD" at s; the number of bytes read, 0 when it is not there. */
size_t read_date(const char* s, size_t n, peer_datetime* v)
{
    size_t i = 0;
    bool neg = n > 0 && s[0] == '-';
    if (neg)
        i = 1;
    if (n < i + 10)
        return 0;
    int32_t y = 0;
    for (size_t k = 0; k < 4; ++k) {
        if (!is_digit(s[i + k]))
            return 0;
        y = y * 10 + (s[i + k] - '0');
    }
    if (s[i + 4] != '-' || s[i + 7] != '-' || !read_2(s + i + 5, &v->month) || !read_2(s + i + 8, &v->day))
        return 0;
    v->year = neg ? -y : y;
    if (v->year < -4712 || v->month < 1 || v->month > 12 || v->day < 1 ||
        v->day > days_in_month(v->year, v->month))
        return 0;
    return i + 10;
}

/* "HH:MM[:SS[.fraction]]" filling the rest of s; false when it is not that. */
bool read_time(const char* s, size_t n, peer_datetime* v)
{
    if (n < 5 || !read_2(s, &v->hour) || s[2] != ':' || !read_2(s + 3, &v->minute))
        return false;
    size_t i = 5;
    v->second = 0;
    v->nanos = 0;
    if (i < n) {
        if (n < i + 3 || s[i] != ':' || !read_2(s + i + 1, &v->second))
            return false;
        i += 3;
        if (i < n) {
            if (s[i] != '.' || i + 1 == n)
                return false;
            uint32_t scale = 100000000;
            for (++i; i < n; ++i) {
                if (!is_digit(s[i]))
                    return false;
                v->nanos += (uint32_t)(s[i] - '0') * scale;
                scale /= 10;
            }
        }
    }
    return v->hour <= 23 && v->minute <= 59 && v->second <= 59;
}

/* The TIME word (5 bytes, microseconds) at t. */
void put_time_word(const peer_datetime& v, uint8_t* t)
{
    uint32_t f = v.nanos / 1000;
    t[0] = (uint8_t)(v.hour | (v.minute & 7) << 5);
    t[1] = (uint8_t)(((v.minute >> 3) & 7) | v.second << 3);
    t[2] = (uint8_t)(((v.second >> 5) & 1) | f << 1);
    t[3] = (uint8_t)(f >> 7);
    t[4] = (uint8_t)(f >> 15);
}

} // namespace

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
        for (; i < len && is_digit(text[i]); ++i)
            e = e < 100000 ? e * 10 + (text[i] - '0') : e;
        point += eneg ? -e : e;
    }
    if (i != len)
        return err_value;
    strip_trailing_zeros(digits);
    if (scale != dec_no_scale && !digits.empty()) {
        round_at(digits, point, point + scale);
        strip_trailing_zeros(digits);
    }
    if (digits.empty()) {
        out[0] = dec_zero;
        return 1;
    }
    if (precision > 0 && point > precision - (scale > 0 ? scale : 0))
        return err_overflow;
    /* Pairs are aligned on the point: an odd point takes a leading zero digit, so one digit less
     * fits in 20 pairs. */
    bool odd = (point % 2 + 2) % 2 == 1;
    if ((int32_t)digits.size() > dec_max_digits - (odd ? 1 : 0)) {
        round_at(digits, point, dec_max_digits - (odd ? 1 : 0));
        strip_trailing_zeros(digits);
        odd = (point % 2 + 2) % 2 == 1;
    }
    if (odd) {
        digits.insert(digits.begin(), '0');
        ++point;
    }
    if (digits.size() % 2 != 0)
        digits.push_back('0');
    int32_t weight = point / 2 - 1;
    if (weight > dec_max_weight)
        return err_overflow;
    if (weight < dec_min_weight) {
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

bool peer_datetime_parse(const char* text, size_t len, peer_dt_kind kind, peer_datetime* out)
{
    peer_datetime v;
    if (kind == peer_dt_kind::time) {
        if (!read_time(text, len, &v))
            return false;
        *out = v;
        return true;
    }
    size_t n = read_date(text, len, &v);
    if (n == 0)
        return false;
    if (n < len) {
        if (kind == peer_dt_kind::date || (text[n] != ' ' && text[n] != 'T') ||
            !read_time(text + n + 1, len - n - 1, &v))
            return false;
    }
    *out = v;
    return true;
}

void peer_date_encode(const peer_datetime& v, uint8_t out[date_rec_len])
{
    out[0] = (uint8_t)(v.year & 0xFF);
    out[1] = (uint8_t)(((v.year >> 8) & 0x7F) | (v.month & 1) << 7);
    out[2] = (uint8_t)(((v.month >> 1) & 7) | v.day << 3);
}

void peer_time_encode(const peer_datetime& v, uint8_t out[time_rec_len])
{
    put_time_word(v, out);
}

void peer_timestamp_encode(const peer_datetime& v, uint8_t out[timestamp_rec_len])
{
    peer_date_encode(v, out);
    put_time_word(v, out + date_rec_len);
}

} // namespace rvi::peer
