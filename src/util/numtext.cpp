/*
 * Converts between numbers and text and draws pseudo-random values. The integer checks build on
 * one another: utl_str_to_ulint64 relies on utl_is_valid_ulint64, which goes through
 * valid_unsigned to utl_is_integer, and that last step cuts trailing blanks in the caller's
 * buffer. utl_rand keeps its state in two process-wide seeds, while utl_rand_seed keeps none;
 * utl_guid_create formats draws from both. The seeds and global_timestamp are the only state
 * shared between calls, and the code here accesses them atomically.
 */
#include "util/numtext.h"

#include <errno.h>
#include <float.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <atomic>

#include "util/ascii.h"
#include "util/ticks.h"

namespace {

inline bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

inline bool is_hex(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

double pow10_of(int64_t n)
{
    static const double exact[] = {1.0, 10.0, 100.0, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    // The table gives the small powers exactly; others go through pow, which yields infinity
    // beyond the double range.
    if (n >= 0 && n <= 9) {
        return exact[n];
    }
    return pow(10.0, static_cast<double>(n));
}

/* Value of an integer text (optional '+', then 0x/0X and hexadecimal
 * digits or decimal digits, up to the first other character); false when
 * it does not fit in 64 bits. */
bool read_unsigned(const char* p, uint64_t* out)
{
    if (*p == '+') {
        ++p;
    }
    uint64_t v = 0;
    const bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    const unsigned base = hex ? 16 : 10;
    for (p += hex ? 2 : 0; hex ? is_hex(*p) : is_digit(*p); ++p) {
        // Setting bit 0x20 turns an upper-case letter into its lower-case form, so 'F' and 'f'
        // both give 15.
        unsigned d = is_digit(*p) ? static_cast<unsigned>(*p - '0') : static_cast<unsigned>((*p | 0x20) - 'a' + 10);
        // The test precedes the multiplication because unsigned overflow would wrap unnoticed. For
        // 18446744073709551616, v is 1844674407370955161 when d is 6; the bound is then
        // 1844674407370955160, so the text is refused.
        if (v > (UINT64_MAX - d) / base) {
            return false;
        }
        v = v * base + d;
    }
    *out = v;
    return true;
}

/* Shared bound check of utl_is_valid_usint / utl_is_valid_ulint64: the
 * length and text comparison against the largest value, and the value
 * itself, since a text like +0x... passes the decimal comparison. */
int valid_unsigned(char* text, const char* hex_max, const char* dec_max, uint64_t max)
{
    // utl_is_integer has to run before strlen below, since it may shorten text by cutting trailing
    // blanks.
    if (text == nullptr || strchr(text, '-') != nullptr || !utl_is_integer(text)) {
        return 0;
    }
    size_t n = strlen(text);
    size_t hex_len = strlen(hex_max);
    size_t dec_len = strlen(dec_max);
    uint64_t v = 0;
    if (!read_unsigned(text, &v) || v > max) {
        return 0;
    }
    if (n <= 1) {
        return 1;
    }
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        if (n < hex_len) {
            return 1;
        }
        return n == hex_len && utl_ascii_casecmp(text, hex_max) <= 0;
    }
    // Digit texts of equal length sort in numeric order, so strcmp can decide. Leading zeros count
    // towards the length: against 65535 the text 000001 is refused although its value is small.
    if (n < dec_len) {
        return 1;
    }
    return n == dec_len && strcmp(text, dec_max) <= 0;
}

// Both seeds are stored reduced modulo this value, so a stored seed can never equal the all-ones
// mark for "not seeded yet".
constexpr uint32_t kRandMod = 2147483647u;
/* Seeds of utl_rand; -1 (all ones) until first use.  Relaxed atomics keep
 * concurrent callers free of data races; they may still see repeats. */
std::atomic<uint32_t> g_s1{0xFFFFFFFFu};
std::atomic<uint32_t> g_s2{0xFFFFFFFFu};

uint32_t double_to_u32(double v)
{
    if (isnan(v) || isinf(v)) {
        return 0;
    }
    // Reduces the value modulo 2^32 before the cast, because converting an out-of-range double to
    // an integer is undefined. -1.0 becomes 4294967295 and 4294967298.0 becomes 2.
    double t = fmod(trunc(v), 4294967296.0);
    if (t < 0) {
        t += 4294967296.0;
    }
    return static_cast<uint32_t>(t);
}

}  // namespace

extern "C" {

// Starts at 1, so the first utl_global_ts_inc returns 2.
int32_t global_timestamp = 1;

// Gathers all mantissa digits as one whole number, counts those behind the point in frac and
// applies the power of ten once at the end. For "1.25e1" mant is 125, frac 2 and exp 1, so power
// is 1 and the result 125 / 10 = 12.5. The error returns taken during the scan leave *out
// untouched.
int utl_digit_from_char(const char* text, uint32_t len, double* out, int strict)
{
    if (out == nullptr) {
        return UTL_EC_CONVERT_FAIL;
    }
    if (len == 0 || text == nullptr) {
        *out = 0.0;
        return UTL_EC_EMPTY_STRING;
    }
    uint32_t i = 0;
    while (i < len && text[i] == ' ') {
        ++i;
    }
    if (i == len) {
        *out = 0.0;
        return UTL_EC_EMPTY_STRING;
    }
    bool neg = false;
    if (text[i] == '-' || text[i] == '+') {
        neg = text[i] == '-';
        ++i;
        if (i == len) {
            return UTL_EC_INVALID_NUMBER;
        }
    }
    const uint32_t first = i;
    uint32_t last = len - 1;  // last byte that is not a blank
    while (last > i && text[last] == ' ') {
        --last;
    }
    if (len - i >= 2 && text[i] == '.' && (text[i + 1] == 'e' || text[i + 1] == 'E')) {
        return UTL_EC_INVALID_NUMBER;
    }

    double mant = 0.0;
    int64_t frac = 0;
    bool point = false;
    bool in_exp = false;
    int exp = 0;
    int exp_sign = 1;
    for (; i < len; ++i) {
        char c = text[i];
        if (is_digit(c)) {
            int d = c - '0';
            if (in_exp) {
                exp = exp * 10 + d;
                // Stopping here also keeps exp far from integer overflow, however many digits
                // follow.
                if (exp > 1000) {
                    return UTL_EC_CONVERT_FAIL;
                }
            } else {
                mant = mant * 10.0 + d;
                // Only infinity is greater than DBL_MAX, so this catches a mantissa with too many
                // digits.
                if (mant > DBL_MAX) {
                    return UTL_EC_OVERFLOW;
                }
                if (point) {
                    ++frac;
                }
            }
        } else if (c == '.') {
            if (in_exp) {
                return UTL_EC_INVALID_NUMBER;
            }
            if (point) {
                return UTL_EC_CONVERT_FAIL;
            }
            point = true;
            frac = 0;
        } else if (c == 'e' || c == 'E') {
            // An exponent mark needs something before it and something other than blanks after it,
            // so "e5" and "5e " are both refused.
            if (i == last || i == first) {
                return UTL_EC_INVALID_NUMBER;
            }
            if (in_exp) {
                return UTL_EC_CONVERT_FAIL;
            }
            in_exp = true;
            exp = 0;
            exp_sign = 1;
        } else if (c == '+' || c == '-') {
            if (!in_exp) {
                return UTL_EC_CONVERT_FAIL;
            }
            if (c == '-') {
                exp_sign = -1;
            }
        } else if (c == ' ') {
            // A blank ends the number, and nothing but blanks may follow it up to len.
            for (uint32_t j = i; j < len; ++j) {
                if (text[j] != ' ') {
                    return UTL_EC_CONVERT_FAIL;
                }
            }
            break;
        } else if (c == '\0') {
            // A NUL right behind the number ends it early; the bytes after it are not looked at.
            break;
        } else {
            return UTL_EC_CONVERT_FAIL;
        }
    }

    int64_t power = frac - exp_sign * exp;
    double v = mant;
    if (mant == 0.0) {
        v = 0.0;  // 0 x 10^400 is 0, not infinity times zero
    } else if (power < 0) {
        v = mant * pow10_of(-power);
    } else if (power > 0) {
        // A power beyond the double range is infinity here, so 1e-400 comes out as 0 with result
        // 0.
        v = mant / pow10_of(power);
    }
    *out = neg ? -v : v;
    // v is the magnitude without the sign, so one test covers both directions; *out already holds
    // the signed infinity.
    if (v > DBL_MAX) {
        return strict == 1 ? UTL_EC_OVERFLOW : 0;
    }
    return 0;
}

int utl_str_is_digit(const char* text, uint32_t len)
{
    // An empty range passes, even with a null text, because this test comes before the null check.
    if (len == 0) {
        return 1;
    }
    if (text == nullptr) {
        return 0;
    }
    for (uint32_t i = 0; i < len; ++i) {
        if (!is_digit(text[i])) {
            return 0;
        }
    }
    return 1;
}

int utl_str_is_digit_ex(const char* text)
{
    if (text == nullptr) {
        return 0;
    }
    for (; *text; ++text) {
        if (!is_digit(*text)) {
            return 0;
        }
    }
    // An empty text passes, since no character contradicts it.
    return 1;
}

int utl_str_is_digit_include(const char* text)
{
    if (text == nullptr) {
        return 0;
    }
    int points = 0;
    for (; *text; ++text) {
        if (*text == '.') {
            if (++points > 1) {
                return 0;
            }
        } else if (!is_digit(*text)) {
            return 0;
        }
    }
    // An empty text and a lone "." also get here, so 1 does not promise that a digit is present.
    return 1;
}

int utl_str_is_digit_include_and_sign(const char* text)
{
    if (text == nullptr) {
        return 0;
    }
    // One leading sign is skipped; a second one fails in utl_str_is_digit_include because it is
    // not a digit.
    if (*text == '+' || *text == '-') {
        ++text;
    }
    return utl_str_is_digit_include(text);
}

int utl_is_integer(char* text)
{
    if (text == nullptr || text[0] == '\0') {
        return 0;
    }
    size_t n = strlen(text);
    // The blanks are overwritten in the caller's buffer, so text must be writable, and the cut
    // stays even when a later test fails.
    while (n > 0 && text[n - 1] == ' ') {
        text[--n] = '\0';
    }
    if (n == 0) {
        return 0;
    }
    const char* p = text;
    if (*p == '+' || *p == '-') {
        ++p;
        if (*p == '\0') {
            return 0;
        }
    }
    if (strlen(p) >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        if (*p == '\0') {
            return 0;
        }
    }
    for (; *p; ++p) {
        if (!is_hex(*p)) {
            return 0;
        }
    }
    char* end = nullptr;
    // strtol may set errno for a value out of range; restoring it hides that from the caller.
    int saved = errno;
    long v = strtol(text, &end, 0);
    errno = saved;
    // strtol with base 0 converts nothing from a text such as "FF", which has hexadecimal digits
    // but no 0x, so end stays at text and the answer is 0.
    return (v != 0 || end != text) ? 1 : 0;
}

int utl_is_valid_usint(char* text)
{
    return valid_unsigned(text, "0xFFFF", "65535", 0xFFFFu);
}

int utl_is_valid_ulint64(char* text)
{
    // The bound is the largest signed 64-bit value, so 9223372036854775808 is refused although it
    // would fit in a uint64_t.
    return valid_unsigned(text, "0x7FFFFFFFFFFFFFFF", "9223372036854775807", 0x7FFFFFFFFFFFFFFFull);
}

// A return of 0 can be the value or a refusal; only *ok tells them apart. The check also cuts
// trailing blanks in text.
uint64_t utl_str_to_ulint64(char* text, int* ok)
{
    if (ok != nullptr) {
        *ok = 0;
    }
    if (text == nullptr || !utl_is_valid_ulint64(text)) {
        return 0;
    }
    uint64_t v = 0;
    read_unsigned(text, &v);  // validated above: fits
    if (ok != nullptr) {
        *ok = 1;
    }
    return v;
}

int str_from_int(int32_t value, uint32_t cap, char* out, uint32_t* out_len)
{
    char tmp[12];
    uint32_t limit = cap < 11 ? cap : 11;
    uint32_t n = 0;
    // Negating INT32_MIN would overflow, so its text is written out directly.
    if (value == INT32_MIN) {
        memcpy(tmp, "-2147483648", 11);
        n = 11;
    } else {
        uint32_t u = static_cast<uint32_t>(value < 0 ? -value : value);
        char rev[11];
        uint32_t k = 0;
        // The do loop runs at least once, so 0 gives "0". Digits come out lowest first and are
        // turned round below.
        do {
            rev[k++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        if (value < 0) {
            tmp[n++] = '-';
        }
        while (k > 0) {
            tmp[n++] = rev[--k];
        }
    }
    // The text is complete in tmp before this test, so on failure neither out nor *out_len is
    // touched.
    if (n > limit || out == nullptr) {
        return UTL_EC_DATA_LOSE;
    }
    memcpy(out, tmp, n);
    if (out_len != nullptr) {
        *out_len = n;
    }
    return 0;
}

void zv_itoa_with_len(char* out, int32_t value, uint32_t width)
{
    if (out == nullptr || width < 1 || width > 4) {
        return;
    }
    uint32_t u = static_cast<uint32_t>(value);
    // Fills from the right and drops higher digits: 12345 with width 4 gives "2345", and 7 with
    // width 3 gives "007". out needs width + 1 bytes.
    for (uint32_t i = width; i-- > 0;) {
        out[i] = static_cast<char>('0' + u % 10);
        u /= 10;
    }
    out[width] = '\0';
}

// 3661 seconds give "01:01:01". buf must have room for the longest text and its NUL, 14 bytes;
// snprintf is told 16 whatever the real size is.
int utl_format_seconds(uint32_t seconds, char* buf)
{
    if (buf == nullptr) {
        return 0;
    }
    // The longest text, 1193046:28:15, has 13 characters.
    return snprintf(buf, 16, "%02u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

double utl_rand(void)
{
    uint32_t s1 = g_s1.load(std::memory_order_relaxed);
    uint32_t s2 = g_s2.load(std::memory_order_relaxed);
    // The first call derives both seeds from the clock, so processes that seed in the same second
    // draw the same sequence.
    if (s1 == 0xFFFFFFFFu || s2 == 0xFFFFFFFFu) {
        uint32_t t = static_cast<uint32_t>(time(nullptr)) % kRandMod;
        s1 = (3u * t + 1234567u) % kRandMod;
        s2 = (s1 + 1234600u) % kRandMod;
    } else {
        // Unsigned 32-bit arithmetic, wrapping as the stored sequence does.
        s1 = (3u * s1 + s2) % kRandMod;
        // Uses the s1 just computed, so the two steps cannot be swapped: from s1 = 10 and s2 = 5
        // the next pair is 35 and 73.
        s2 = (s1 + s2 + 33u) % kRandMod;
    }
    g_s1.store(s1, std::memory_order_relaxed);
    g_s2.store(s2, std::memory_order_relaxed);
    return s1 / 2147483647.0;
}

double utl_rand_seed(double seed)
{
    // One draw of a generator private to this library: the 31 high bits of
    // a 64-bit mix of the seed, the range of the C library's rand().
    uint64_t z = double_to_u32(seed) + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The shift leaves 31 bits, whose largest value equals the divisor, so 1.0 itself is possible.
    return static_cast<double>(z >> 33) / 2147483647.0;
}

int utl_guid_create(char* buf)
{
    if (buf == nullptr) {
        return 0;
    }
    double t = zv_get_tick_count();
    double a = utl_rand_seed(t);
    double b = utl_rand_seed(t + utl_rand());
    double r = utl_rand();
    double c = utl_rand_seed(r);
    // The product is at most 1e16, which fits in int64_t; the second cast then keeps the low 32
    // bits.
    auto low = [](double v) { return static_cast<uint32_t>(static_cast<int64_t>(v * 1e16)); };
    // Four fields of eight digits fill 32 characters, and the 33rd byte takes the NUL.
    snprintf(buf, 33, "%08X%08X%08X%08X", low(a), low(b), low(r), low(c));
    return 32;
}

int32_t utl_global_ts_inc(void)
{
    // Relaxed order keeps each increment whole and each returned value distinct until the counter
    // wraps, but orders no other memory between threads.
    return __atomic_add_fetch(&global_timestamp, 1, __ATOMIC_RELAXED);
}

int32_t utl_get_global_ts(void)
{
    return __atomic_load_n(&global_timestamp, __ATOMIC_RELAXED);
}

uint32_t utl_get_site_magic(void)
{
    // This is the clock in seconds, so two calls within one second return the same value.
    return static_cast<uint32_t>(time(nullptr));
}

}  // extern "C"
