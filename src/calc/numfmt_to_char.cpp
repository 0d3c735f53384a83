// TO_CHAR of decimals by number format model.  See calc/numfmt_to_char.h.
#include "calc/numfmt_to_char.h"

#include <string.h>

#include <initializer_list>

#include "calc/datefmt_internal.h"
#include "calc/dec_arith.h"
#include "calc/dec_conv.h"
#include "calc/dec_internal.h"
#include "calc/dec_round.h"
#include "calc/dec_text.h"

namespace {

namespace dec = rvi::calc::dec;

// Prints a decimal as text by a parsed number model, in two stages that share one buffer. A body
// function chosen by the model's kind writes the undecorated text, in most kinds with a leading
// blank kept for the sign, or a run of '#' when the value does not fit. The decoration stage then
// edits that text in place and takes a first character of '#' as the overflow mark. Both entry
// points go through to_char, which checks the arguments, reads the NLS text before the model and
// fills the caller's buffer only on success.
constexpr uint32_t kSignElems = NUMFMT_F_S | NUMFMT_F_MI | NUMFMT_F_PR;
constexpr uint32_t kDigitElems = NUMFMT_F_ZERO | NUMFMT_F_NINE;
constexpr int32_t kRoom = NUMFMT_OUT_BUF - 1; // characters a text may hold

// A zero that carries the negative sign code counts as not negative, so it prints without a minus.
bool is_negative(const xdec* v)
{
    return v->sign == XDEC_SIGN_NEG && !dec::is_zero(v);
}

int32_t grp_count(const num_to_char_new_fmt_grp* g)
{
    return g == nullptr ? 0 : g->count;
}

// One '#' per body position and one for the sign; fill mode and '$' each
// widen the text by one character, and so does its overflow text.
void write_overflow(const num_to_char_fmt* fmt, char* out)
{
    int32_t n = 1 + grp_count(fmt->zero_group) + grp_count(fmt->frac_group);
    for (const num_to_char_new_fmt_grp* g = fmt->int_first; g != nullptr; g = g->next) {
        n += g->count;
    }
    if (fmt->kind == NUMFMT_KIND_COMMON && fmt->dec_kind != 0) {
        n++;
    }
    if (n > kRoom) {
        n = kRoom;
    }
    memset(out, '#', static_cast<size_t>(n));
    out[n] = '\0';
}

// Copies the text that ends at the work area's terminator to out.
int32_t copy_out(const char* start, const char* work_end, char* out)
{
    memcpy(out, start, static_cast<size_t>(work_end - start) + 1);
    return 0;
}

// The digits of a pair-by-pair text: two characters per pair.
void put_pair(char* p, int32_t d)
{
    p[0] = static_cast<char>('0' + d / 10);
    p[1] = static_cast<char>('0' + d % 10);
}

// The sign goes into the sign position, the last of the leading blanks;
// a body without one (text minimum) gets it in front.
void put_sign(char* text, char c)
{
    size_t k = 0;
    while (text[k] == ' ') {
        k++;
    }
    // Overwriting a blank keeps the width: three blanks and 12 become two blanks and -12. A prefix
    // currency is already in place by then, so the sign lands in front of it.
    if (k > 0) {
        text[k - 1] = c;
    } else {
        char s[2] = {c, '\0'};
        ndec_append_prefix(text, s);
    }
}

// Returns borrowed text that may lie inside fmt, so it is usable only while the record lives. A
// flag other than '$' and L is answered with the ISO code.
const char* currency_text(const num_to_char_fmt* fmt, uint32_t flag)
{
    if (flag == NUMFMT_F_DOLLAR) {
        return "$";
    }
    if (flag == NUMFMT_F_L) {
        // No host initialiser runs in this library, so without NLS_CURRENCY
        // the local symbol is usually empty and L prints nothing.
        return (fmt->prefix_set & NUMFMT_NLS_CURRENCY_SET) != 0 ? fmt->currency : local_currency;
    }
    const char* code = nullptr;
    if ((fmt->prefix_set & NUMFMT_NLS_ISO_SET) != 0) {
        code = ndec_get_currency(fmt->iso_territory);
    }
    return code != nullptr ? code : "CNY";
}

// Common and V bodies without EEEE.
int32_t positional_body(const xdec* v, const num_to_char_fmt* fmt, char* out, bool v_model)
{
    int32_t nf = num_to_char_grp_digits(fmt->frac_group);
    char digits[NUMFMT_OUT_BUF];
    int32_t len = 0;
    int32_t rc = xdec_to_char_decimal(v, nf, digits, &len);
    if (rc < 0) {
        return rc;
    }
    bool zero = dec::is_zero(v);
    // xdec_to_char_decimal gives zero an integer digit as well, but it is withheld here so that
    // the model's positions decide between blank and 0. Zero with 99.9 becomes three blanks and
    // .0.
    int32_t n_int = zero ? 0 : len - nf;
    char work[NUMFMT_OUT_BUF];
    char* end = work + kRoom;
    *end = '\0';
    char* p = end - nf;
    memcpy(p, digits + len - nf, static_cast<size_t>(nf));
    if (!v_model && fmt->dec_kind != 0) {
        *--p = fmt->dec_char;
    }
    // Zero shows its units digit only where nothing else would show (no
    // fraction positions), and in fill mode, which would otherwise leave a
    // bare decimal character.
    bool units_zero = zero && (nf == 0 || (fmt->prefix_set & NUMFMT_F_FM) != 0);
    p = xdec_to_char_integer(fmt, digits, n_int, units_zero ? 1 : 0, p);
    if (p == nullptr) {
        write_overflow(fmt, out);
        return 0;
    }
    *--p = ' ';
    return copy_out(p, end, out);
}

// The digits of the magnitude with n fraction digits and no point; the
// sign is the decorations' business.
int32_t magnitude_digits(const xdec* v, int32_t n, char* digits, int32_t* len)
{
    int32_t idx = 0;
    // idx is the index of the last character, so the length is one more. For a negative value that
    // length also counts the '-', and moving that many bytes down brings the terminator along.
    int32_t rc = xdec_to_char2_without_dot(v, digits, n, &idx);
    if (rc < 0) {
        return rc;
    }
    *len = idx + 1;
    if (digits[0] == '-') {
        memmove(digits, digits + 1, static_cast<size_t>(*len));
        (*len)--;
    }
    return 0;
}

// 10^k as a decimal (k >= 0, small).
int32_t power_of_ten(int32_t k, xdec* out)
{
    uint8_t d[2] = {0, static_cast<uint8_t>(k % 2 == 0 ? 1 : 10)};
    int32_t w = k / 2;
    if (dec::weight_out_of_range(w)) {
        return XDEC_EC_OVERFLOW;
    }
    dec::from_pairs(out, false, w, d, 1);
    return 0;
}

// Advances the caller's p and writes no terminator. Two digits are the minimum, so 5 gives E+05,
// and 125 gives E+125. The hundreds go out as one character, which needs an exponent below 1000 in
// magnitude.
void write_exponent(char*& p, int32_t e)
{
    *p++ = 'E';
    *p++ = e < 0 ? '-' : '+';
    uint32_t u = static_cast<uint32_t>(e < 0 ? -e : e);
    if (u >= 100) {
        *p++ = static_cast<char>('0' + u / 100);
        u %= 100;
    }
    put_pair(p, static_cast<int32_t>(u));
    p += 2;
}

// The Roman tables are indexed by one decimal digit, with an empty string for 0. The thousands
// stop at MMM, which is why roman refuses values above 3999.
constexpr const char* kRomanUnits[] = {"", "I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX"};
constexpr const char* kRomanTens[] = {"", "X", "XX", "XXX", "XL", "L", "LX", "LXX", "LXXX", "XC"};
constexpr const char* kRomanHundreds[] = {"", "C", "CC", "CCC", "CD", "D", "DC", "DCC", "DCCC", "CM"};
constexpr const char* kRomanThousands[] = {"", "M", "MM", "MMM"};

int32_t roman(const xdec* v, char* out, bool lower)
{
    int32_t n = 0;
    if (is_negative(v) || xdec_get_int(v, &n) < 0 || n < 1 || n > 3999) {
        memset(out, '#', NUMFMT_ROMAN_OVERFLOW);
        out[NUMFMT_ROMAN_OVERFLOW] = '\0';
        return 0;
    }
    char* p = out;
    for (const char* part : {kRomanThousands[n / 1000], kRomanHundreds[n / 100 % 10], kRomanTens[n / 10 % 10],
                             kRomanUnits[n % 10]}) {
        for (; *part != '\0'; part++) {
            *p++ = lower ? static_cast<char>(*part - 'A' + 'a') : *part;
        }
    }
    *p = '\0';
    return 0;
}

} // namespace

extern "C" {

void ndec_append_prefix(char* text, const char* ins)
{
    size_t len = strnlen(text, NUMFMT_OUT_BUF);
    size_t m = strlen(ins);
    if (len + m > static_cast<size_t>(kRoom)) {
        return;
    }
    size_t k = 0;
    while (k < len && text[k] == ' ') {
        k++;
    }
    memmove(text + k + m, text + k, len - k + 1);
    memcpy(text + k, ins, m);
}

void ndec_append_postfix(char* text, const char* app)
{
    size_t len = strnlen(text, NUMFMT_OUT_BUF);
    size_t m = strlen(app);
    if (len + m > static_cast<size_t>(kRoom)) {
        return;
    }
    memcpy(text + len, app, m + 1);
}

int32_t xdec_to_char_convert_to_blank(char* text)
{
    size_t n = 0;
    for (; text[n] != '\0'; n++) {
        if (text[n] >= '1' && text[n] <= '9') {
            return 0;
        }
    }
    memset(text, ' ', n);
    return 1;
}

void xdec_to_char_fm_trunc_end_zero(char* body, const num_to_char_fmt* fmt)
{
    const num_to_char_new_fmt_grp* g = fmt->frac_group;
    size_t len = strlen(body);
    // Walks the elements and the text from their right ends together, so body must still end with
    // its last fraction digit; a suffix would break the pairing. 1.500 with 9.999 becomes 1.5,
    // while with 9.990 the '0' element stops the loop at once.
    for (int32_t i = grp_count(g) - 1; i >= 0 && len > 0; i--) {
        if (g->elems[i] != NUMFMT_F_NINE || body[len - 1] != '0') {
            break;
        }
        body[--len] = '\0';
    }
}

int32_t xdec_to_char_trunc_or_fill(char* digits, int32_t* len, int32_t have, int32_t want)
{
    if (have <= want) {
        memset(digits + *len, '0', static_cast<size_t>(want - have));
        *len += want - have;
        digits[*len] = '\0';
        return 0;
    }
    // cut is the index of the first dropped digit, and that digit alone decides the rounding.
    // 12345 going from three to two fraction digits has cut 4 and next 5, so 1234 becomes 1235.
    // The caller must guarantee at least one digit before cut.
    int32_t cut = *len - (have - want);
    char next = digits[cut];
    *len = cut;
    digits[cut] = '\0';
    if (next < '5') {
        return 0;
    }
    if (digits[cut - 1] == '9') {
        return 1;
    }
    digits[cut - 1]++;
    return 0;
}

int32_t xdec_round_with_nine(const xdec* value, int32_t n_frac, char* digits, int32_t* len)
{
    xdec r;
    // Rounding the value rather than the text carries through a run of nines: 9.996 to two places
    // becomes 10.00 and the digits 1000, one longer than the cut text.
    int32_t rc = xdec_round(value, 0, n_frac, &r);
    if (rc < 0) {
        return rc;
    }
    int32_t n = 0;
    rc = magnitude_digits(&r, n_frac, digits, &n);
    if (rc < 0) {
        return rc;
    }
    // A value that rounds to zero prints as the single digit 0; spread it
    // over the positions like any other digits.
    if (n < n_frac + 1) {
        memset(digits + 1, '0', static_cast<size_t>(n_frac));
        n = n_frac + 1;
        digits[n] = '\0';
    }
    *len = n;
    return 0;
}

int32_t xdec_to_char_decimal(const xdec* value, int32_t n_frac, char* digits, int32_t* len)
{
    if (dec::is_zero(value)) {
        memset(digits, '0', static_cast<size_t>(n_frac) + 1);
        *len = n_frac + 1;
        digits[*len] = '\0';
        return 0;
    }
    int32_t have = value->rscale;
    int32_t n = 0;
    int32_t rc = magnitude_digits(value, have, digits, &n);
    if (rc < 0) {
        return rc;
    }
    // The next call relies on both bounds: a digit must exist for the round-up to land on even
    // when n_frac is 0, and padding to n_frac digits must stay inside the buffer.
    if (n < have + 1 || n - have + n_frac > kRoom) {
        return XDEC_EC_INVALID; // only a record whose scale disagrees with its digits
    }
    if (xdec_to_char_trunc_or_fill(digits, &n, have, n_frac) == 1) {
        return xdec_round_with_nine(value, n_frac, digits, len);
    }
    *len = n;
    return 0;
}

char* xdec_to_char_integer(const num_to_char_fmt* fmt, const char* digits, int32_t n_int, int32_t units_zero,
                           char* end)
{
    // A '9' with a '0' anywhere to its left in the model prints '0' once
    // the digits run out, whatever group the '0' stands in (5 with 0,999
    // is 0,005); a separator shows under the same condition.
    int32_t first_zero = -1, total = 0;
    for (const num_to_char_new_fmt_grp* g = fmt->int_first; g != nullptr; g = g->next) {
        for (int32_t i = 0; i < g->count; i++, total++) {
            if (first_zero < 0 && g->elems[i] == NUMFMT_F_ZERO) {
                first_zero = total;
            }
        }
    }
    char* p = end;
    // left counts the integer digits not yet placed, which are taken from the units end. 12 with
    // 9,999 places 2 and 1, and the two remaining '9' positions and the separator turn blank.
    int32_t left = n_int;
    bool units = true;
    int32_t k = total;
    for (const num_to_char_new_fmt_grp* g = fmt->int_last; g != nullptr; g = g->prev) {
        for (int32_t i = g->count - 1; i >= 0; i--) {
            k--;
            uint32_t e = g->elems[i];
            // k is this position's index from the left over the whole integer part, so a '0' in an
            // earlier group counts.
            bool zero_left = first_zero >= 0 && first_zero < k;
            char c;
            if ((e & kDigitElems) != 0) {
                if (left > 0) {
                    c = digits[--left];
                } else if (e == NUMFMT_F_ZERO || zero_left || (units && units_zero != 0)) {
                    c = '0';
                } else {
                    c = ' ';
                }
                // units_zero speaks for the rightmost digit position alone, so the flag drops
                // after the first digit element.
                units = false;
            } else if (left > 0 || zero_left) {
                c = e == NUMFMT_F_COMMA ? ',' : fmt->group_char;
            } else {
                c = ' ';
            }
            *--p = c;
        }
    }
    // Digits still waiting mean the value is wider than the model; positional_body turns the null
    // into '#' text.
    return left > 0 ? nullptr : p;
}

// A pair of weight w covers the exponents 2w and 2w + 1, the higher one when the first pair has
// two digits. 1234.5 starts with pair 12 at weight 1 and gives 3; 0.05 starts with pair 5 at
// weight -1 and gives -2.
int32_t get_xdec_base10_weight(const xdec* value)
{
    if (dec::is_zero(value)) {
        return 0;
    }
    uint8_t d[dec::kPairRow];
    dec::pairs_of(value, d);
    return 2 * dec::weight_of(value) + (d[1] >= 10 ? 1 : 0);
}

// The pair texts 0123 and 1230 both become 123. The exponent needs no change for the dropped zero,
// because get_xdec_base10_weight looks at the first pair for itself.
int32_t xdec_update_value_str(char* digits, int32_t n)
{
    if (n > 0 && digits[0] == '0') {
        memmove(digits, digits + 1, static_cast<size_t>(n));
        n--;
    }
    while (n > 1 && digits[n - 1] == '0') {
        n--;
    }
    digits[n] = '\0';
    return n;
}

int32_t xdec_get_eeee_integer_decimal(const xdec* value, char* digits)
{
    uint8_t d[dec::kPairRow];
    int32_t n = dec::pairs_of(value, d);
    for (int32_t i = 1; i <= n; i++) {
        put_pair(digits + 2 * (i - 1), d[i]);
    }
    digits[2 * n] = '\0';
    return n == 0 ? 0 : xdec_update_value_str(digits, 2 * n);
}

int32_t get_xdec_base10_weight_after_round(char* digits, int32_t* len, int32_t keep, int32_t exp10)
{
    int32_t n = *len;
    if (n > keep) {
        // 9996 kept to three digits sees the 6, turns each 9 to 0 and leaves the loop with up
        // still set; the first digit then becomes 1, giving 100 and an exponent one higher. keep
        // must be at least 1, as digits[0] is written.
        bool up = digits[keep] >= '5';
        n = keep;
        for (int32_t i = keep - 1; up && i >= 0; i--) {
            if (digits[i] == '9') {
                digits[i] = '0';
            } else {
                digits[i]++;
                up = false;
            }
        }
        if (up) {
            // 9.99 rounded to 9.9 positions is 10.0: one digit before the
            // point again, one more in the exponent.
            digits[0] = '1';
            exp10++;
        }
    }
    if (n < keep) {
        memset(digits + n, '0', static_cast<size_t>(keep - n));
        n = keep;
    }
    digits[n] = '\0';
    *len = n;
    return exp10;
}

// An EEEE model rounds the mantissa to nf + 1 digits and starts with two blanks: 1234.5 with
// 9.99EEEE gives 1.23E+03 after them. TME does not round, adds no blanks and shows a point only
// when more than one digit is left, so 500 gives 5E+02 and 1250 gives 1.25E+03.
int32_t xdec_to_char_eeee_rule_fmt(const xdec* value, const num_to_char_fmt* fmt, char* out)
{
    bool tme = (fmt->prefix_set & NUMFMT_F_TME) != 0;
    xdec v = *value;
    int32_t nf = 0;
    if (fmt->kind == NUMFMT_KIND_V) {
        // A V model moves the point by its fraction positions before the mantissa is taken, and nf
        // stays 0, so one digit is printed. 1234 with two positions after V becomes 123400 and
        // prints as 1E+05.
        xdec scale;
        int32_t rc = power_of_ten(num_to_char_grp_digits(fmt->frac_group), &scale);
        if (rc == 0) {
            rc = xdec_mul(value, &scale, &v);
        }
        // A scale or product too large to represent counts as not fitting the model and prints
        // '#'; other codes go back as errors.
        if (rc == XDEC_EC_OVERFLOW) {
            write_overflow(fmt, out);
            return 0;
        }
        if (rc < 0) {
            return rc;
        }
    } else if (!tme) {
        nf = num_to_char_grp_digits(fmt->frac_group);
    }
    char d[NUMFMT_MANTISSA_BUF];
    int32_t n = xdec_get_eeee_integer_decimal(&v, d);
    int32_t e = get_xdec_base10_weight(&v);
    // Zero has no significant digits, so it gets one 0 and exponent 0; the rounding step then pads
    // it, as in 0.00E+00.
    if (n == 0) {
        d[0] = '0';
        d[1] = '\0';
        n = 1;
        e = 0;
    }
    if (!tme) {
        e = get_xdec_base10_weight_after_round(d, &n, nf + 1, e);
    }
    bool point = tme ? n > 1 : fmt->kind == NUMFMT_KIND_COMMON && fmt->dec_kind != 0;
    char* p = out;
    if (!tme) {
        *p++ = ' ';
        *p++ = ' ';
    }
    *p++ = d[0];
    if (point) {
        *p++ = fmt->dec_char;
        memcpy(p, d + 1, static_cast<size_t>(n - 1));
        p += n - 1;
    }
    write_exponent(p, e);
    *p = '\0';
    return 0;
}

int32_t xdec_to_char_by_common_fmt(const xdec* value, const num_to_char_fmt* fmt, char* out)
{
    if ((fmt->postfix_set & NUMFMT_F_EEEE) != 0) {
        return xdec_to_char_eeee_rule_fmt(value, fmt, out);
    }
    return positional_body(value, fmt, out, false);
}

int32_t xdec_to_char_by_v_fmt(const xdec* value, const num_to_char_fmt* fmt, char* out)
{
    if ((fmt->postfix_set & NUMFMT_F_EEEE) != 0) {
        return xdec_to_char_eeee_rule_fmt(value, fmt, out);
    }
    return positional_body(value, fmt, out, true);
}

// Both forms are made from the absolute value and carry no sign blank, so put_sign has to insert
// the minus in front.
int32_t xdec_to_char_by_tm_fmt(const xdec* value, const num_to_char_fmt* fmt, char* out)
{
    if ((fmt->prefix_set & NUMFMT_F_TME) != 0) {
        xdec a;
        xdec_abs(value, &a);
        return xdec_to_char_eeee_rule_fmt(&a, fmt, out);
    }
    // The sign comes back with the decorations.
    xdec a;
    xdec_abs(value, &a);
    char work[NUMFMT_OUT_BUF + 1];
    uint32_t n = 0;
    int32_t rc = xdec_to_char2(&a, work, NUMFMT_OUT_BUF, &n);
    if (rc < 0) {
        return rc;
    }
    if (n > static_cast<uint32_t>(kRoom)) {
        return XDEC_EC_CAST_FAIL;
    }
    memcpy(out, work, n + 1);
    return 0;
}

int32_t xdec_to_char_by_x_fmt(const xdec* value, const num_to_char_fmt* fmt, char* out)
{
    // The whole unsigned 64-bit range prints: sixteen X positions hold
    // every value up to ffffffffffffffff, which the reader reads back.
    uint64_t u = 0;
    if (is_negative(value) || xdec_get_ulint64(value, &u) < 0) {
        write_overflow(fmt, out);
        return 0;
    }
    char hex[16];
    int32_t nd = 0;
    // The loop runs at least once so that 0 gives one digit. It stores the lowest hex digit first,
    // and the output loop reads the array backwards.
    do {
        hex[nd++] = "0123456789abcdef"[u & 0xf];
        u >>= 4;
    } while (u != 0);
    int32_t positions = grp_count(fmt->int_first) + grp_count(fmt->zero_group);
    if (nd > positions) {
        write_overflow(fmt, out);
        return 0;
    }
    // 255 in four positions prints as one sign blank, two pad characters and ff; a zero group in
    // the record makes the pads 0.
    char pad = fmt->zero_group != nullptr ? '0' : ' ';
    char* p = out;
    *p++ = ' ';
    for (int32_t i = nd; i < positions; i++) {
        *p++ = pad;
    }
    while (nd > 0) {
        *p++ = hex[--nd];
    }
    *p = '\0';
    return 0;
}

int32_t xdec_to_rnu_char(const xdec* value, const num_to_char_fmt* fmt, char* out)
{
    (void)fmt;
    return roman(value, out, false);
}

int32_t xdec_to_rnl_char(const xdec* value, const num_to_char_fmt* fmt, char* out)
{
    (void)fmt;
    return roman(value, out, true);
}

// The order of steps matters. Zero trimming needs the fraction at the end of the text, the prefix
// currency goes in before the sign so that the sign stands left of it, and fill mode comes last to
// drop the blanks that remain in front. -12.5 with FM$999.99 goes from 12.50 to 12.5, to $12.5, to
// -$12.5.
int32_t xdec_to_char_process_prefix_postfix(const xdec* value, const num_to_char_fmt* fmt, char* out)
{
    const uint32_t pre = fmt->prefix_set;
    const uint32_t post = fmt->postfix_set;
    if (out[0] == '#') {
        // One extra '#' is added whether FM, '$' or both are set; no sign or currency is placed on
        // overflow text.
        if ((pre & (NUMFMT_F_FM | NUMFMT_F_DOLLAR)) != 0) {
            ndec_append_postfix(out, "#");
        }
        return 0;
    }
    const bool neg = is_negative(value);
    const bool post_sign = (post & kSignElems) != 0;
    const bool eeee = (post & NUMFMT_F_EEEE) != 0;
    if ((pre & NUMFMT_F_FM) != 0 && fmt->kind == NUMFMT_KIND_COMMON && fmt->dec_kind != 0 && !eeee) {
        xdec_to_char_fm_trunc_end_zero(out, fmt);
    }
    if (post_sign && out[0] == ' ') {
        // A trailing sign takes the place of the front one.
        memmove(out, out + 1, strlen(out));
    }
    for (uint32_t f : {NUMFMT_F_DOLLAR, NUMFMT_F_L, NUMFMT_F_C}) {
        if ((pre & f) != 0) {
            ndec_append_prefix(out, currency_text(fmt, f));
        }
    }
    if ((pre & NUMFMT_F_B) != 0) {
        // The test reads the printed digits, not the value, so 0.001 with two fraction positions
        // is blanked as well.
        xdec_to_char_convert_to_blank(out);
    }
    if ((pre & NUMFMT_F_S) != 0) {
        put_sign(out, neg ? '-' : '+');
    } else if (neg && !post_sign) {
        put_sign(out, '-');
    }
    for (uint32_t f : {NUMFMT_F_L, NUMFMT_F_C}) {
        if ((post & f) == 0) {
            continue;
        }
        const char* cur = currency_text(fmt, f);
        // With an exponent the currency follows the mantissa: 1.23E+03 with CNY becomes
        // 1.23CNYE+03. The 'E' is looked up again on each pass, because an earlier insertion moves
        // it, and from the right, because the currency text may hold an 'E' itself.
        char* e = eeee ? strrchr(out, 'E') : nullptr;
        if (e == nullptr) {
            ndec_append_postfix(out, cur);
            continue;
        }
        size_t len = strlen(out), m = strlen(cur);
        if (len + m <= static_cast<size_t>(kRoom)) {
            memmove(e + m, e, strlen(e) + 1);
            memcpy(e, cur, m);
        }
    }
    if ((post & NUMFMT_F_MI) != 0) {
        ndec_append_postfix(out, neg ? "-" : " ");
    } else if ((post & NUMFMT_F_S) != 0) {
        ndec_append_postfix(out, neg ? "-" : "+");
    } else if ((post & NUMFMT_F_PR) != 0) {
        // -12 in a three-digit model becomes one blank and <12>; 12 gets blanks where the brackets
        // would be, so the width is the same.
        ndec_append_prefix(out, neg ? "<" : " ");
        ndec_append_postfix(out, neg ? ">" : " ");
    }
    // Only leading blanks go, so the blank that MI or PR puts after a positive number stays. A
    // text that is blank throughout becomes empty.
    if ((pre & NUMFMT_F_FM) != 0) {
        size_t k = 0;
        while (out[k] == ' ') {
            k++;
        }
        memmove(out, out + k, strlen(out + k) + 1);
    }
    return 0;
}

int32_t xdec_to_char_fmt_parse(exec_env* env, const char* text, uint32_t len, num_to_char_fmt** fmt,
                               num_to_char_fmt_ctx** ctx, mem_heap* heap)
{
    constexpr const char* kName = "xdec_to_char_fmt_parse";
    if (fmt == nullptr || ctx == nullptr) {
        zverr_stk_push(env, NUMFMT_EC_BAD_FORMAT, kName);
        return NUMFMT_EC_BAD_FORMAT;
    }
    if (*fmt == nullptr) {
        *fmt = num_to_char_fmt_create(env, heap);
    }
    if (*ctx == nullptr) {
        *ctx = num_to_char_fmt_ctx_create(env, heap);
    }
    if (*fmt == nullptr || *ctx == nullptr) {
        zverr_stk_push(env, NUMFMT_EC_NO_MEMORY, kName);
        return NUMFMT_EC_NO_MEMORY;
    }
    int32_t rc = num_to_char_fmt_ctx_set_text(*ctx, text, len);
    if (rc == 0) {
        rc = num_to_char_fmt_str_parse(env, *ctx, *fmt);
    }
    if (rc == 0 && ((*fmt)->kind < NUMFMT_KIND_COMMON || (*fmt)->kind > NUMFMT_KIND_ROMAN_LOWER)) {
        rc = NUMFMT_EC_BAD_FORMAT;
    }
    if (rc < 0) {
        zverr_stk_push(env, rc, kName);
    }
    return rc;
}

int32_t xdec_to_char_with_fmt_low(const xdec* value, char* out, const num_to_char_fmt* fmt,
                                  const num_to_char_fmt_ctx* ctx)
{
    (void)ctx;
    using body_fn = int32_t (*)(const xdec*, const num_to_char_fmt*, char*);
    // By kind: 1 common, 2 text minimum, 3 V, 4 hexadecimal, 5 and 6 Roman.
    static constexpr body_fn kBodies[] = {nullptr,
                                          xdec_to_char_by_common_fmt,
                                          xdec_to_char_by_tm_fmt,
                                          xdec_to_char_by_v_fmt,
                                          xdec_to_char_by_x_fmt,
                                          xdec_to_rnu_char,
                                          xdec_to_rnl_char};
    // Checked here too because a caller may pass a record that did not come through
    // xdec_to_char_fmt_parse, and slot 0 of the table is null.
    if (fmt->kind < NUMFMT_KIND_COMMON || fmt->kind > NUMFMT_KIND_ROMAN_LOWER) {
        return NUMFMT_EC_BAD_FORMAT;
    }
    const xdec v = *value; // the caller's value is never touched
    int32_t rc = kBodies[fmt->kind](&v, fmt, out);
    if (rc < 0) {
        return rc;
    }
    return xdec_to_char_process_prefix_postfix(&v, fmt, out);
}

} // extern "C"

namespace {

int32_t to_char(exec_env* env, const char* name, const xdec* value, char* out, const char* fmt_text,
                uint16_t fmt_len, const char* nls, uint16_t nls_len, bool with_nls)
{
    int32_t rc = 0;
    if (value == nullptr || out == nullptr || fmt_len > NUMFMT_MAX_LEN ||
        (fmt_len > 0 && fmt_text == nullptr)) {
        rc = NUMFMT_EC_BAD_FORMAT;
    } else if (with_nls && (nls_len > NUMFMT_NLS_MAX || (nls_len > 0 && nls == nullptr))) {
        rc = NUMFMT_EC_BAD_NLS;
    }
    if (rc < 0) {
        zverr_stk_push(env, rc, name);
        return rc;
    }
    rvi::calc::scratch_heap scratch(env);
    // The record is made before parsing because the NLS settings have to be in it when the model
    // is read; ctx is left null for the parser to create.
    num_to_char_fmt* fmt = num_to_char_fmt_create(env, scratch.heap);
    num_to_char_fmt_ctx* ctx = nullptr;
    if (fmt == nullptr) {
        rc = NUMFMT_EC_NO_MEMORY;
    } else if (with_nls) {
        rc = num_to_char_nls_str_parse_n(nls == nullptr ? "" : nls, nls_len, fmt);
    }
    if (rc == 0) {
        rc = xdec_to_char_fmt_parse(env, fmt_text == nullptr ? "" : fmt_text, fmt_len, &fmt, &ctx,
                                    scratch.heap);
    }
    if (rc == 0) {
        // Rendered aside so that a failure leaves the caller's buffer as it was.
        char work[NUMFMT_OUT_BUF];
        rc = xdec_to_char_with_fmt_low(value, work, fmt, ctx);
        if (rc == 0) {
            size_t n = strnlen(work, kRoom);
            memcpy(out, work, n);
            out[n] = '\0';
        }
    }
    if (rc < 0) {
        zverr_stk_push(env, rc, name);
    }
    return rc;
}

} // namespace

extern "C" {

int32_t xdec_to_char_with_fmt(exec_env* env, const xdec* value, char* out, const char* fmt_text,
                              uint16_t fmt_len)
{
    return to_char(env, "xdec_to_char_with_fmt", value, out, fmt_text, fmt_len, nullptr, 0, false);
}

int32_t xdec_to_char_with_nls(exec_env* env, const xdec* value, char* out, const char* fmt_text,
                              uint16_t fmt_len, const char* nls, uint16_t nls_len)
{
    return to_char(env, "xdec_to_char_with_nls", value, out, fmt_text, fmt_len, nls, nls_len, true);
}

} // extern "C"
