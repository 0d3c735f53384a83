// TO_NUMBER by format model.  See calc/numfmt_to_number.h.
#include "calc/numfmt_to_number.h"

#include <string.h>
#include <strings.h>

#include "calc/binhex.h"
#include "calc/calc_var.h"
#include "calc/datefmt_internal.h"
#include "calc/dec_conv.h"
#include "calc/dec_text.h"
#include "util/ascii.h"

namespace {

// Reads a text as a decimal under a parsed model of the common or hexadecimal kind. The text is
// copied to a work buffer; a first pass checks signs, currency and group separators against the
// model, squeezes the buffer down to the bare number and reports the sign in a separate flag. The
// converter of the kind then checks the digit counts and produces the value. The result also
// depends on two globals: the compatibility mode, which can switch off the group check, and
// local_currency.
constexpr int32_t kBad = XDEC_EC_INVALID_NUMBER;
constexpr int32_t kHexSignificantMax = 16;

bool is_exp_letter(char c)
{
    return c == 'E' || c == 'e';
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// ntdtc_char_is_digit without the call through the export table.
inline bool is_num_char(char c)
{
    // Unsigned subtraction tests both ends at once: '/' minus '0' wraps to a huge number and
    // fails. Setting bit 0x20 folds A-F onto a-f; E is among them, so an exponent letter passes as
    // well.
    auto u = static_cast<uint32_t>(static_cast<unsigned char>(c));
    return u - '0' <= 9u || c == '.' || (u | 0x20u) - 'a' <= 5u;
}

int32_t int_positions(const num_to_char_fmt* fmt)
{
    int32_t n = 0;
    for (const num_to_char_new_fmt_grp* g = fmt->int_first; g != nullptr; g = g->next) {
        n += num_to_char_grp_digits(g);
    }
    return n;
}

// End of the integer part: the first point, else the first exponent letter.
uint32_t int_part_end(const char* buf, uint32_t len)
{
    const void* p = memchr(buf, '.', len);
    if (p != nullptr) {
        return static_cast<uint32_t>(static_cast<const char*>(p) - buf);
    }
    for (uint32_t i = 0; i < len; i++) {
        if (is_exp_letter(buf[i])) {
            return i;
        }
    }
    return len;
}

// Walks the integer part leftwards through the model's groups: a digit
// takes a position of the current group, a ',' is allowed only where a
// group is full and moves to the group before it.
int32_t check_int_groups(const char* buf, uint32_t len, const num_to_char_fmt* fmt)
{
    uint32_t end = int_part_end(buf, len);
    // No ',' may follow the integer part, and this holds in the PG mode too, which returns just
    // below.
    for (uint32_t i = end; i < len; i++) {
        if (buf[i] == ',') {
            return kBad;
        }
    }
    if (global_calc_var.compat_mode == CALC_COMPAT_PG) {
        return 0;
    }
    // Signed, because end may be 0 and the walk finishes at -1.
    int64_t i = static_cast<int64_t>(end) - 1;
    // Trailing sign, '>' or currency after the digits of a text without a
    // point are not part of the groups.
    while (i >= 0 && buf[i] != ',' && !is_num_char(buf[i])) {
        i--;
    }
    const num_to_char_new_fmt_grp* g = fmt->int_last;
    int32_t cap = num_to_char_grp_digits(g);
    int32_t used = 0;
    for (; i >= 0; i--) {
        char c = buf[i];
        if (c == ',') {
            if (g == nullptr || used != cap) {
                return kBad;
            }
            g = g->prev;
            cap = num_to_char_grp_digits(g);
            used = 0;
            if (g == nullptr) {
                return kBad;
            }
        } else if (is_num_char(c)) {
            // Digits without a ',' do not flow into the next group: 1234 under 9,999 is refused at
            // its fourth digit.
            if (g == nullptr || used >= cap) {
                return kBad;
            }
            used++;
        } else {
            break;
        }
    }
    return 0;
}

bool model_has(const num_to_char_fmt* fmt, uint32_t flag)
{
    return ((fmt->prefix_set | fmt->postfix_set) & flag) != 0;
}

} // namespace

extern "C" {

int32_t ntdtc_char_is_digit(char c)
{
    return is_num_char(c) ? 1 : 0;
}

// Builds the bare number in out and copies it back only when the whole text is accepted, so buf is
// unchanged on failure. -12 leaves 12 in buf with *negative set to 1.
int32_t char_to_dec_process_prefix_postfix(char* buf, uint32_t* len, const num_to_char_fmt* fmt,
                                           int32_t* negative)
{
    uint32_t n = *len;
    bool hex = fmt->kind == NUMFMT_KIND_HEX;
    *negative = 0;
    if (!hex) {
        int32_t rc = check_int_groups(buf, n, fmt);
        if (rc < 0) {
            return rc;
        }
    }
    uint32_t i = 0;
    // Only leading blanks are skipped; an empty or blank text is refused just below.
    while (i < n && is_blank(buf[i])) {
        i++;
    }
    if (i >= n) {
        return kBad;
    }
    const uint32_t first = i;
    char out[NUMFMT_WORK_BUF];
    uint32_t k = 0;
    bool dollar = false, exponent = false, currency = false, sign = false;
    uint32_t end = n;
    const char* cur = local_currency;
    size_t cur_len = strnlen(cur, sizeof local_currency);
    for (; i < end; i++) {
        char c = buf[i];
        if (c == '<') {
            // '<' must be the first character after the blanks, with '>' as the last and PR in the
            // model. Shortening end keeps the '>' out of the loop, so <12> leaves 12 and the flag.
            if (i != first || k != 0 || sign || n - first < 2 || buf[n - 1] != '>' ||
                (fmt->postfix_set & NUMFMT_F_PR) == 0) {
                return kBad;
            }
            *negative = 1;
            sign = true;
            end = n - 1;
        } else if (c == '$') {
            if (i != first || (fmt->prefix_set & NUMFMT_F_DOLLAR) == 0) {
                return kBad;
            }
            dollar = true;
        } else if (c == '+' || c == '-') {
            if (k > 0 && !hex && is_exp_letter(out[k - 1])) {
                if (k >= NUMFMT_TEXT_MAX) {
                    return kBad;
                }
                out[k++] = c; // the exponent's own sign
            } else if (hex) {
                return kBad;
            } else if (k == 0 && !sign && (i == first || (dollar && i == first + 1))) {
                *negative = c == '-' ? 1 : 0;
                sign = true;
            } else if (k > 0 && !sign && i == n - 1 && (fmt->postfix_set & NUMFMT_F_S) != 0) {
                *negative = c == '-' ? 1 : 0;
                // A trailing sign counts only as the very last character and with S among the
                // suffix elements, as in 12-.
                sign = true;
            } else {
                return kBad;
            }
        } else if (is_num_char(c)) {
            if (k >= NUMFMT_TEXT_MAX) {
                return kBad;
            }
            if (!hex && is_exp_letter(c)) {
                exponent = true;
            }
            out[k++] = c;
        } else if (c == ',') {
            // For a decimal text check_int_groups has already ruled on the separators, so they are
            // simply dropped.
            continue;
        } else {
            // What is left can only be the local currency, before the digits or after them as the
            // model places L. An empty local_currency matches nothing. The loop's own i++ supplies
            // the last step of the skip.
            bool prefix_place = (fmt->prefix_set & NUMFMT_F_L) != 0 && k == 0;
            bool postfix_place = (fmt->postfix_set & NUMFMT_F_L) != 0 && k > 0;
            if (cur_len == 0 || !(prefix_place || postfix_place) || end - i < cur_len ||
                utl_ascii_ncasecmp(buf + i, cur, cur_len) != 0) {
                return kBad;
            }
            currency = true;
            i += static_cast<uint32_t>(cur_len) - 1;
        }
    }
    if (k == 0) {
        return kBad; // a sign or currency with no number
    }
    // The elements the model asks for must have been seen: '$', an exponent for EEEE and the
    // currency for L.
    if ((fmt->prefix_set & NUMFMT_F_DOLLAR) != 0 && !dollar) {
        return kBad;
    }
    if ((fmt->postfix_set & NUMFMT_F_EEEE) != 0 && !exponent) {
        return kBad;
    }
    if (model_has(fmt, NUMFMT_F_L) && !currency) {
        return kBad;
    }
    memcpy(buf, out, k);
    buf[k] = '\0';
    *len = k;
    return 0;
}

int32_t char_to_dec_common_body_check(char* buf, uint32_t len, const num_to_char_fmt* fmt, int32_t negative)
{
    uint32_t n = len;
    uint32_t int_digits = 0, frac_digits = 0;
    bool point = false;
    for (uint32_t i = 0; i < n && !is_exp_letter(buf[i]); i++) {
        if (buf[i] == '.') {
            point = true;
        } else if (point) {
            frac_digits++;
        } else {
            int_digits++;
        }
    }
    int32_t ip = int_positions(fmt);
    int32_t fp = num_to_char_grp_digits(fmt->frac_group);
    // Extra fraction digits are refused, not rounded: 1.25 with 9.9 has two for one position.
    if (int_digits > static_cast<uint32_t>(ip) || frac_digits > static_cast<uint32_t>(fp)) {
        return kBad;
    }
    // A model with integer positions wants a digit before the text's point
    // (.5 with 9.9 is refused; .5 with .9 reads).
    if (point && int_digits == 0 && ip > 0) {
        return kBad;
    }
    if (negative != 0) {
        // The text grows by the '-' and needs its terminator too. Its new length is not handed
        // back, so char_to_dec_by_common_fmt adds the one itself.
        if (n + 2 > NUMFMT_WORK_BUF) {
            return kBad;
        }
        memmove(buf + 1, buf, n);
        buf[0] = '-';
        n++;
        buf[n] = '\0';
    }
    return 0;
}

int32_t char_to_dec_by_common_fmt(char* buf, uint32_t len, const num_to_char_fmt* fmt, int32_t negative,
                                  xdec* out)
{
    int32_t rc = char_to_dec_common_body_check(buf, len, fmt, negative);
    if (rc < 0) {
        return rc;
    }
    return xdec_from_char(out, buf, negative != 0 ? len + 1 : len);
}

int32_t char_to_dec_by_x_fmt(const char* buf, uint32_t len, const num_to_char_fmt* fmt, int32_t unused,
                             xdec* out)
{
    (void)unused;
    if (fmt->zero_group != nullptr) {
        return NUMFMT_EC_BAD_FORMAT;
    }
    int32_t positions = fmt->int_first != nullptr ? fmt->int_first->count : 0;
    // Leading zeros use up positions here, though they do not count as significant below: 00ff
    // needs four positions and has two significant digits.
    if (len > static_cast<uint32_t>(positions)) {
        return kBad;
    }
    uint64_t v = 0;
    int32_t significant = 0;
    for (uint32_t i = 0; i < len; i++) {
        uint32_t d = convert_hex(buf[i]);
        if (d == NBIN_NOT_HEX) {
            return kBad;
        }
        if (significant > 0 || d != 0) {
            // The digits go through one 64-bit word: a seventeenth
            // significant digit would wrap it.
            if (++significant > kHexSignificantMax) {
                return XDEC_EC_OVERFLOW;
            }
        }
        // Each digit shifts the earlier ones up four bits: 1f goes from 1 to 16 + 15 = 31.
        v = v << 4 | d;
    }
    return xdec_from_ulint64(out, v);
}

int32_t char_to_dec_with_fmt(exec_env* env, const char* text, uint16_t len, const char* fmt_text,
                             uint16_t fmt_len, xdec* out)
{
    constexpr const char* kName = "char_to_dec_with_fmt";
    int32_t rc = 0;
    if (len > NUMFMT_TEXT_MAX || (len > 0 && text == nullptr)) {
        rc = kBad;
    } else if (fmt_len > NUMFMT_MAX_LEN || (fmt_len > 0 && fmt_text == nullptr) || out == nullptr) {
        rc = NUMFMT_EC_BAD_FORMAT;
    }
    if (rc < 0) {
        zverr_stk_push(env, rc, kName);
        return rc;
    }
    rvi::calc::scratch_heap scratch(env);
    num_to_char_fmt* fmt = num_to_char_fmt_create(env, scratch.heap);
    num_to_char_fmt_ctx* ctx = num_to_char_fmt_ctx_create(env, scratch.heap);
    if (fmt == nullptr || ctx == nullptr) {
        rc = NUMFMT_EC_NO_MEMORY;
    } else if ((rc = num_to_char_fmt_ctx_set_text(ctx, fmt_text, fmt_len)) == 0) {
        rc = num_to_char_fmt_str_parse(env, ctx, fmt);
    }
    if (rc == 0) {
        // A failure before this point leaves out as it was; a text refused by the first pass
        // leaves zero in it.
        xdec_fill_zero(out);
        char buf[NUMFMT_WORK_BUF];
        if (len > 0) {
            memcpy(buf, text, len);
        }
        buf[len] = '\0';
        uint32_t n = len;
        int32_t negative = 0;
        if (fmt->kind == NUMFMT_KIND_COMMON) {
            rc = char_to_dec_process_prefix_postfix(buf, &n, fmt, &negative);
            if (rc == 0) {
                rc = char_to_dec_by_common_fmt(buf, n, fmt, negative, out);
            }
        } else if (fmt->kind == NUMFMT_KIND_HEX) {
            rc = char_to_dec_process_prefix_postfix(buf, &n, fmt, &negative);
            if (rc == 0) {
                rc = char_to_dec_by_x_fmt(buf, n, fmt, negative, out);
            }
        } else {
            // The other kinds can be printed but not read back.
            rc = NUMFMT_EC_BAD_FORMAT;
        }
    }
    if (rc < 0) {
        zverr_stk_push(env, rc, kName);
    }
    return rc;
}

} // extern "C"
