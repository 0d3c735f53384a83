// Decimal records and their stored form: loading, writing, validation, the
// derived precision and scale, the constants and the module settings.
#include "calc/dec_value.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "calc/calc_var.h"
#include "errlog/elog.h"
#include "errlog/halt.h"

static_assert(sizeof(xdec) == 30, "the record is 30 bytes");
static_assert(offsetof(xdec, weight) == 4 && offsetof(xdec, len) == 6 && offsetof(xdec, value) == 7,
              "other modules read len at byte 6 and the stored form from byte 7");

namespace {

constexpr int32_t kLevelLogZero = 1;
constexpr int32_t kLevelHalt = 2;

int32_t validation_level()
{
    return global_calc_var.data_validate;
}

// Pairs of the magnitude and the digit (0 to 99 for a sound record) at a
// position.  Reads stay inside `value` whatever len a caller left there.
int32_t magnitude_pairs(const xdec* v)
{
    int32_t len = v->len > XDEC_REC_MAX ? XDEC_REC_MAX : v->len;
    int32_t n = len - 1;
    if (v->sign == XDEC_SIGN_NEG && n >= 1 && v->value[len - 1] == XDEC_NEG_TERM) {
        n--;
    }
    return n;
}

int32_t magnitude_digit(const xdec* v, int32_t pos)
{
    return v->sign == XDEC_SIGN_NEG ? 101 - v->value[pos] : v->value[pos] - 1;
}

void halt_with(const char* msg)
{
    zv_sys_halt(msg, -1);
}

// Appends to a dump text without passing the end of the caller's buffer.
struct text_out {
    char* buf;
    size_t cap;
    size_t used;

    void advance(int n)
    {
        if (n > 0) {
            used += (size_t)n < cap - used ? (size_t)n : cap - used - 1;
        }
    }
    void number(int32_t a)
    {
        if (used + 1 < cap) {
            advance(snprintf(buf + used, cap - used, "%d, ", a));
        }
    }
    void text(const char* s)
    {
        if (used + 1 < cap) {
            advance(snprintf(buf + used, cap - used, "%s", s));
        }
    }
};

void set_header(xdec* v, uint8_t sign, int16_t weight, uint8_t len)
{
    v->sign = sign;
    v->reserved = 0;
    v->weight = weight;
    v->len = len;
}

} // namespace

extern "C" {

const xdec xdec_zero = {XDEC_SIGN_ZERO, 0, 0, 0, 0, 1, {128}};
const xdec xdec_min_int64_val = {
    XDEC_SIGN_NEG, 19, 0, 0, 9, 12, {53, 92, 79, 68, 29, 98, 33, 47, 24, 43, 93, 102}};
const xdec xdec_max_ulint64_val = {
    XDEC_SIGN_POS, 20, 0, 0, 9, 11, {202, 19, 45, 68, 45, 8, 38, 10, 56, 17, 16}};

int32_t g_xdec_calcing_len = XDEC_REC_MAX;
int32_t g_xdec_max_len = 40;
char local_currency[4] = {0, 0, 0, 0};

void xdec_fill_zero(xdec* v)
{
    *v = xdec_zero;
}

void xdec_fill_one(xdec* v)
{
    *v = xdec_zero;
    set_header(v, XDEC_SIGN_POS, 0, 2);
    v->value[0] = XDEC_SIGN_POS;
    v->value[1] = 2;
    v->ndigits = 1;
}

int32_t xdec_fill_max_with_len_prec(xdec* v, int32_t p, int32_t s)
{
    xdec_fill_zero(v);
    if (p < 1 || p > 40 || s < 0 || s > p) {
        return XDEC_EC_BAD_LEN;
    }
    int32_t int_digits = p - s;
    // Forty digits with an odd scale need a one-digit first pair and a
    // half-used last pair: 21 pairs, more than a stored form holds.  Give up
    // the leading integer digit instead of writing a form no reader accepts.
    if (p == 40 && (s & 1)) {
        int_digits--;
    }
    int32_t int_pairs = (int_digits + 1) / 2;
    int32_t frac_pairs = (s + 1) / 2;
    int32_t pos = 1;
    for (int32_t i = 0; i < int_pairs; i++) {
        v->value[pos++] = (i == 0 && (int_digits & 1)) ? 10 : 100; // 9 or 99, stored + 1
    }
    for (int32_t i = 0; i < frac_pairs; i++) {
        v->value[pos++] = (i == frac_pairs - 1 && (s & 1)) ? 91 : 100; // 90 on an odd scale
    }
    int16_t weight = (int16_t)(int_pairs - 1);
    set_header(v, XDEC_SIGN_POS, weight, (uint8_t)pos);
    v->value[0] = (uint8_t)(XDEC_SIGN_POS + weight);
    xdec_set_len_prec(v);
    return 0;
}

void xdec_copy(xdec* dst, const xdec* src)
{
    *dst = *src;
}

int32_t xdec_is_overflow(int16_t weight)
{
    return (weight < XDEC_MIN_WEIGHT || weight > XDEC_MAX_WEIGHT) ? 1 : 0;
}

void xdec_set_len_prec(xdec* v)
{
    int32_t n = v->sign == XDEC_SIGN_ZERO ? 0 : magnitude_pairs(v);
    if (n <= 0) {
        v->ndigits = 0;
        v->rscale = 0;
        return;
    }
    xdec_prec_of_pairs(n, v->weight, magnitude_digit(v, 1), magnitude_digit(v, n), &v->ndigits, &v->rscale);
}

int32_t xdec_is_integer(const xdec* v)
{
    return (v->sign == XDEC_SIGN_ZERO || v->rscale == 0) ? 1 : 0;
}

void xdec_remove_zero(xdec* v)
{
    if (v->sign == XDEC_SIGN_ZERO) {
        return;
    }
    bool neg = v->sign == XDEC_SIGN_NEG;
    int32_t len = v->len > XDEC_REC_MAX ? XDEC_REC_MAX : v->len;
    if (len < 1) {
        return;
    }
    int32_t end = len;
    bool has_term = neg && len >= 2 && v->value[len - 1] == XDEC_NEG_TERM;
    if (has_term) {
        end--;
    }
    uint8_t zero_pair = neg ? 101 : 1;
    int32_t first = 1;
    while (first < end && v->value[first] == zero_pair) {
        first++;
    }
    // Zero pairs before a terminator are trailing pairs too: kept, they would
    // make the form sort below the equal value without them.
    while (end > first && v->value[end - 1] == zero_pair) {
        end--;
    }
    int32_t pairs = end - first;
    if (pairs <= 0) {
        xdec_fill_zero(v);
        return;
    }
    uint8_t ndigits = v->ndigits;
    uint8_t rscale = v->rscale;
    uint8_t digits[XDEC_REC_MAX];
    memcpy(digits, v->value + first, (size_t)pairs);
    int16_t weight = (int16_t)(v->weight - (first - 1));
    memset(v->value, 0, sizeof v->value);
    v->value[0] = (uint8_t)(neg ? XDEC_SIGN_NEG - weight : XDEC_SIGN_POS + weight);
    memcpy(v->value + 1, digits, (size_t)pairs);
    int32_t pos = 1 + pairs;
    // A negative form of fewer than 20 pairs must close with the terminator,
    // or it would sort above the values that extend it; dropping pairs of a
    // full-length negative form therefore adds one.
    if (neg && pairs < XDEC_REC_MAX - 1) {
        v->value[pos++] = XDEC_NEG_TERM;
    }
    v->weight = weight;
    v->len = (uint8_t)pos;
    v->ndigits = ndigits;
    v->rscale = rscale;
}

int32_t xdec_write_to_rec(const xdec* v, uint8_t* dst, uint16_t* out_len)
{
    if (v->len == 0 || v->len > XDEC_REC_MAX) {
        char text[XDEC_DUMP_BUF];
        elog_report_ex(ELOG_ERROR, "xdec_write_to_rec error. %s", xdec_dump(v, text));
        if (validation_level() == kLevelHalt) {
            halt_with("xdec_check_format error");
        }
        dst[0] = XDEC_SIGN_ZERO;
        if (out_len != nullptr) {
            *out_len = 1;
        }
        return 0;
    }
    memcpy(dst, v->value, v->len);
    if (out_len != nullptr) {
        *out_len = v->len;
    }
    return 0;
}

int32_t xdec_move_from_nrec(xdec* v, const uint8_t* src, uint16_t len)
{
    if (len < 1 || len > XDEC_REC_MAX || src == nullptr) {
        char text[XDEC_VALUE_DUMP_BUF];
        elog_report_ex(ELOG_ERROR, "xdec_move_from_nrec error. %s",
                       xdec_value_dump(src, src == nullptr ? 0 : len, text));
        if (validation_level() == kLevelHalt) {
            halt_with("xdec_move_from_nrec error");
        }
        xdec_fill_zero(v);
        return XDEC_EC_BAD_LEN;
    }
    memset(v->value, 0, sizeof v->value);
    memcpy(v->value, src, len);
    uint8_t b0 = src[0];
    if (b0 == XDEC_SIGN_ZERO) {
        set_header(v, XDEC_SIGN_ZERO, 0, (uint8_t)len);
    } else if (b0 > XDEC_SIGN_ZERO) {
        set_header(v, XDEC_SIGN_POS, (int16_t)(b0 - XDEC_SIGN_POS), (uint8_t)len);
    } else {
        set_header(v, XDEC_SIGN_NEG, (int16_t)(XDEC_SIGN_NEG - b0), (uint8_t)len);
    }
    xdec_set_len_prec(v);
    return 0;
}

int32_t xdec_validate(const uint8_t* src, uint16_t len)
{
    if (src == nullptr || len < 1 || len > XDEC_REC_MAX) {
        return XDEC_EC_INVALID;
    }
    uint8_t b0 = src[0];
    if (b0 == XDEC_SIGN_ZERO) {
        return len == 1 ? 0 : XDEC_EC_INVALID;
    }
    // Exponent byte 0 would be a negative value of weight 62, past the
    // largest weight, and the one zero byte a stored form never holds.
    if (len < 2 || b0 == 0 || b0 == 127 || b0 == 255) {
        return XDEC_EC_INVALID;
    }
    uint8_t first = src[1];
    uint8_t last = src[len - 1];
    if (b0 > XDEC_SIGN_ZERO) {
        if (first == 1 || last == 1) {
            return XDEC_EC_INVALID;
        }
        for (uint16_t i = 1; i < len; i++) {
            if (src[i] < 1 || src[i] > 100) {
                return XDEC_EC_INVALID;
            }
        }
        return 0;
    }
    if (first == 101 || last == 101) {
        return XDEC_EC_INVALID;
    }
    if (first == XDEC_NEG_TERM) {
        return len == 2 ? 0 : XDEC_EC_INVALID;
    }
    if (first < 2 || first > 100) {
        return XDEC_EC_INVALID;
    }
    for (uint16_t i = 2; i < len; i++) {
        uint8_t b = src[i];
        if (b == XDEC_NEG_TERM) {
            // A zero pair before the terminator is a trailing zero pair: the
            // form would sort below the equal value without it.
            if (i != len - 1 || src[i - 1] == 101) {
                return XDEC_EC_INVALID;
            }
        } else if (b < 2 || b > 101) {
            return XDEC_EC_INVALID;
        }
    }
    return 0;
}

xdec* xdec_validate_for_calc(xdec* v, const char* name)
{
    int32_t level = validation_level();
    if (level != kLevelLogZero && level != kLevelHalt) {
        return v;
    }
    if (v->len != 0 && v->len <= XDEC_REC_MAX) {
        return v;
    }
    const char* who = name != nullptr ? name : "xdec_validate_for_calc";
    char text[XDEC_DUMP_BUF];
    elog_report_ex(ELOG_ERROR, "%s error. %s", who, xdec_dump(v, text));
    if (level == kLevelHalt) {
        halt_with(who);
    }
    xdec_fill_zero(v);
    return v;
}

int32_t xdec_compress(const uint8_t* src, uint16_t len, uint8_t* dst, uint16_t* out_len)
{
    if (len < 1 || len > XDEC_REC_MAX) {
        return XDEC_EC_BAD_LEN;
    }
    memcpy(dst, src, len);
    *out_len = len;
    return 0;
}

uint8_t* xdec_decompress(void* unused1, void* unused2, const uint8_t* src, uint16_t len, uint8_t* dst,
                         uint16_t* out_len)
{
    if (len < 1 || len > XDEC_REC_MAX) {
        return nullptr;
    }
    memcpy(dst, src, len);
    *out_len = len;
    return dst;
}

char* xdec_dump(const xdec* v, char* buf)
{
    int n = snprintf(buf, XDEC_DUMP_BUF, "sign:%d, ndigits:%d, rscale:%d, weight:%d, len:%d, value:{",
                     v->sign, v->ndigits, v->rscale, v->weight, v->len);
    text_out out{buf, XDEC_DUMP_BUF, n > 0 ? (size_t)n : 0};
    int32_t shown = v->len < XDEC_REC_MAX ? v->len : XDEC_REC_MAX;
    for (int32_t i = 0; i < shown; i++) {
        out.number(v->value[i]);
    }
    out.text(v->len <= XDEC_REC_MAX ? "0}" : "...}");
    return buf;
}

char* xdec_value_dump(const uint8_t* src, uint16_t len, char* buf)
{
    int n = snprintf(buf, XDEC_VALUE_DUMP_BUF, "len:%d, value:{", len);
    text_out out{buf, XDEC_VALUE_DUMP_BUF, n > 0 ? (size_t)n : 0};
    int32_t shown = len < XDEC_REC_MAX ? len : XDEC_REC_MAX;
    for (int32_t i = 0; src != nullptr && i < shown; i++) {
        out.number((int8_t)src[i]);
    }
    out.text(len <= XDEC_REC_MAX ? "0}" : "...}");
    return buf;
}

int32_t xdec_get_max_def_len(void)
{
    return g_xdec_max_len;
}

void xdec_sys_init(void)
{
    bool forty = global_calc_var.dec_40_digits != 0;
    g_xdec_calcing_len = forty ? XDEC_REC_MAX : XDEC_REC_MAX - 1;
    g_xdec_max_len = forty ? 40 : 38;
    xdec_init_rmb_flag();
}

void xdec_init_rmb_flag(void)
{
    // The fullwidth yen sign in GB18030 or UTF-8; the fullwidth won sign in
    // the Korean double-byte set.
    static const char gb18030[] = "\xA3\xA4";
    static const char utf8[] = "\xEF\xBF\xA5";
    static const char korean[] = "\xA3\xDC";
    const char* sym = korean;
    if (global_calc_var.char_code == CALC_CHARSET_GB18030) {
        sym = gb18030;
    } else if (global_calc_var.char_code == CALC_CHARSET_UTF8) {
        sym = utf8;
    }
    memset(local_currency, 0, sizeof local_currency);
    memcpy(local_currency, sym, strlen(sym));
}

} // extern "C"
