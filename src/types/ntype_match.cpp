// The result type of left op right (see ntype_rules.h).
#include "types/ntype_rules.h"

#include <algorithm>
#include <cstring>

#include "calc/interval_arith.h"
#include "errlog/elog.h"
#include "types/dta_err.h"
#include "types/dta_ini.h"
#include "types/dta_var.h"

using rvi::types::ini_value;
using rvi::types::Para;
using rvi::types::ntype_is_cls_blob;
using rvi::types::ntype_set_result;

namespace {

// Length given to results of type TEXT.
constexpr uint16_t kTextLen = 32630;
// Largest length given to a concatenated string or binary; cap15 cuts longer sums to it.
constexpr uint16_t kStrMax = 32767;
constexpr uint16_t kDecMax = 38;
// 1686 is 0x696: kind 6 in the high byte, then leading precision 9 and fraction 6.
constexpr uint16_t kIvDt96 = 1686; // INTERVAL DAY(9) TO SECOND(6)
// The low byte of the same word without its kind; ntype_match_for_interval puts the operand's kind
// above it.
constexpr uint16_t kLead9Frac6 = 0x96;


bool is_char(uint16_t t)
{
    return ntype_is_charactor(t) != 0;
}

bool is_int(uint16_t t)
{
    return ntype_is_integer(t) != 0;
}

bool is_dec(uint16_t t)
{
    return rvi::types::ntype_is_dec_id(t);
}

bool is_flt(uint16_t t)
{
    return t == NTYPE_REAL || t == NTYPE_DOUBLE;
}

bool is_num(uint16_t t)
{
    return ntype_is_digit(t) != 0;
}

bool is_dt(uint16_t t)
{
    switch (t) {
    case NTYPE_DATE: case NTYPE_TIME: case NTYPE_TIMESTAMP: case NTYPE_TIME_TZ:
    case NTYPE_DATETIME_TZ: case NTYPE_TIMESTAMP2: case NTYPE_DATETIME2_TZ:
        return true;
    default:
        return false;
    }
}

bool is_iv(uint16_t t)
{
    return t == NTYPE_IVYM || t == NTYPE_IVDT;
}

bool is_arith(uint16_t op)
{
    return op == NTYPE_OP_MUL || op == NTYPE_OP_ADD || op == NTYPE_OP_SUB || op == NTYPE_OP_DIV ||
           op == NTYPE_OP_MOD;
}

bool is_bitop(uint16_t op)
{
    return op == NTYPE_OP_AND || op == NTYPE_OP_XOR || op == NTYPE_OP_OR;
}

bool is_intop(uint16_t op)
{
    return is_bitop(op) || op == NTYPE_OP_NOT || op == NTYPE_OP_INT1 || op == NTYPE_OP_INT2;
}


// The most decimal digits a value of the type can have, for example 10 for INT (2147483647).
// BIGINT takes the default, 19.
int32_t int_digits(uint16_t t)
{
    switch (t) {
    case NTYPE_BIT: return 1;
    case NTYPE_TINYINT: return 3;
    case NTYPE_SMALLINT: return 5;
    case NTYPE_INT: return 10;
    default: return 19;
    }
}

// Decimal digits of a binary operand of n bytes; no declared length counts
// as the most a binary can give.
int32_t bin_digits(uint16_t n)
{
    // Digits of the largest unsigned number in n bytes: one byte reaches 255, so 3; two reach
    // 65535, so 5. Length 0 and lengths of 8 or more give 20.
    static const int32_t kDigits[] = {20, 3, 5, 8, 10, 13, 15, 17};
    return n < 8 ? kDigits[n] : 20;
}

// Takes the sum in 32 bits, so two lengths of 40000 arrive as 80000 and become 32767 instead of
// wrapping at 16 bits.
uint16_t cap15(uint32_t v)
{
    return v > kStrMax ? kStrMax : static_cast<uint16_t>(v);
}

// The high byte of an interval's type word is its kind: 0x626 gives 6.
uint16_t kind_of(uint16_t word)
{
    return static_cast<uint16_t>(word >> 8);
}

// DEC without a precision, or (the rules marked so) with the operands'
// scale under compatibility mode 1.
void dec_loose(ntype* out, bool z, uint16_t scale)
{
    ntype_set_result(out, NTYPE_DEC, 0, z && global_dta_var.compat_mode == 1 ? scale : 0);
}

void dec_exact(ntype* out, int32_t len, int32_t prec)
{
    ntype_set_result(out, NTYPE_DEC, static_cast<uint16_t>(len), static_cast<uint16_t>(prec));
}

// a is the number of digits before the point and b the scale. The limit of 38 is applied by
// ntype_adjust_dec_define, so callers pass the raw sums.
void dec_define(ntype* out, int32_t a, int32_t b, bool division)
{
    uint16_t len = 0, prec = 0;
    ntype_adjust_dec_define(a, b, &len, &prec, division ? 1 : 0);
    ntype_set_result(out, NTYPE_DEC, len, prec);
}

// An integer with a decimal (int_left: the integer is the left operand).
int32_t int_with_dec(const ntype* i, const ntype* d, bool int_left, uint16_t op, bool precise, ntype* out)
{
    // l is the digit count of the integer's type; p and s are the decimal's length and scale,
    // which makes p - s its digits before the point.
    const int32_t l = int_digits(i->type), p = d->len, s = d->prec;
    if (is_intop(op)) {
        // Integer operators accept a decimal only when it has no fraction digits, and then work in
        // BIGINT.
        if (s != 0)
            return DTA_EC_TYPE_MISMATCH;
        ntype_set_result(out, NTYPE_BIGINT, 8);
        return 0;
    }
    if (!is_arith(op))
        return DTA_EC_TYPE_MISMATCH;
    // Without exact precision the scale survives only in compatibility mode 1 and only when the
    // decimal is the left operand.
    if (!precise) {
        dec_loose(out, !int_left, static_cast<uint16_t>(s));
        return 0;
    }
    switch (op) {
    case NTYPE_OP_MOD:
        // The remainder takes the decimal's own definition, whichever side it stands on.
        dec_exact(out, p, s);
        break;
    case NTYPE_OP_MUL:
        // INT times DEC(10,2): 10 + 8 digits before the point and scale 2 give DEC(20,2).
        dec_define(out, l + p - s, s, false);
        break;
    case NTYPE_OP_ADD:
    case NTYPE_OP_SUB:
        // The extra 1 is room for a carry. INT plus DEC(10,2) gives 2 + max(10, 8) + 1 = 13, so
        // DEC(13,2).
        dec_exact(out, std::min(s + std::max(l, p - s) + 1, static_cast<int32_t>(kDecMax)), s);
        break;
    default: // division
        // The sides are not interchangeable. INT / DEC(10,2) has 2 + 10 = 12 digits before the
        // point and scale 11, so DEC(23,11); DEC(10,2) / INT has 8 and the minimum scale 6, so
        // DEC(14,6).
        if (int_left)
            dec_define(out, s + l, p > 4 ? p + 1 : 6, true);
        else
            dec_define(out, p - s, s > 4 ? s + 1 : 6, true);
        break;
    }
    return 0;
}

int32_t dec_with_dec(const ntype* a, const ntype* c, uint16_t op, bool precise, ntype* out)
{
    // The left operand is DEC(p,s), the right one DEC(q,t). The examples below use DEC(10,2) and
    // DEC(8,4).
    const int32_t p = a->len, s = a->prec, q = c->len, t = c->prec;
    if (is_intop(op)) {
        if (s != 0 || t != 0)
            return DTA_EC_TYPE_MISMATCH;
        ntype_set_result(out, NTYPE_BIGINT, 8);
        return 0;
    }
    if (!is_arith(op))
        return DTA_EC_TYPE_MISMATCH;
    // r is the larger scale, d the larger count of digits before the point plus one for a carry: r
    // = 4 and d = max(8, 4) + 1 = 9.
    const int32_t r = std::max(s, t), d = std::max(p - s, q - t) + 1;
    if (!precise) {
        // Products and quotients drop the scale even in compatibility mode 1, since the operands'
        // larger scale does not describe their results.
        dec_loose(out, op != NTYPE_OP_MUL && op != NTYPE_OP_DIV, static_cast<uint16_t>(r));
        return 0;
    }
    switch (op) {
    case NTYPE_OP_MOD:
        // Not capped: such a type may exceed 38 digits, and fitting a value
        // to it refuses the value later.
        dec_exact(out, r + d, r);
        break;
    case NTYPE_OP_MUL:
        // (8 + 4) digits before the point and scale 2 + 4 give DEC(18,6).
        dec_define(out, (p - s) + (q - t), s + t, false);
        break;
    case NTYPE_OP_ADD:
    case NTYPE_OP_SUB:
        // The example fits as DEC(13,4). When the sum passes 38, the scale gives way first:
        // DEC(38,10) + DEC(38,2) has r = 10 and d = 37, so it becomes DEC(38,2), with 36 digits
        // left before the point.
        if (r + d <= kDecMax)
            dec_exact(out, r + d, r);
        else
            dec_exact(out, kDecMax, kDecMax + 1 - d);
        break;
    default:
        // A dividend of 8 digits before the point and a divisor scale of 4 give 12; the scale is 8
        // + 2 + 1 = 11, so DEC(23,11).
        dec_define(out, p - s + t, q + s > 4 ? q + s + 1 : 6, true);
        break;
    }
    return 0;
}

// A date/time operand with a character or numeric one.
bool plain_other(uint16_t t)
{
    return is_char(t) || is_num(t);
}

// d is the date/time operand and o the other one; since addition commutes, ntype_match_for_date
// swaps them as needed. The result is the type of d.
int32_t date_plus(const ntype* d, const ntype* o, ntype* out, ntype* out2)
{
    // Used when o is an interval the date type accepts. out2 then hands the interval's descriptor
    // to the caller, who may pass null when it is not wanted.
    auto with_iv = [&]() {
        *out = *d;
        if (out2 != nullptr)
            *out2 = *o;
        return 0;
    };
    // Day-only intervals are set apart because DATE has no time of day: it accepts them but no
    // finer day-time interval, while the TIME types accept the finer ones and not this one.
    const bool day = o->type == NTYPE_IVDT && kind_of(o->prec) == INTERVAL_KIND_DAY;
    switch (d->type) {
    case NTYPE_DATE:
        if (o->type == NTYPE_IVYM || day)
            return with_iv();
        break;
    case NTYPE_TIMESTAMP:
    case NTYPE_TIMESTAMP2:
    case NTYPE_DATETIME_TZ:
    case NTYPE_DATETIME2_TZ:
        if (is_iv(o->type))
            return with_iv();
        break;
    default: // TIME, TIME WITH TIME ZONE
        if (o->type == NTYPE_IVDT && !day)
            return with_iv();
        break;
    }
    // Intervals that reach this point did not suit the date type. Character and numeric operands
    // leave the date type as the result and do not touch out2.
    if (is_iv(o->type) || !plain_other(o->type))
        return DTA_EC_TYPE_MISMATCH;
    *out = *d;
    return 0;
}

uint16_t frac(uint16_t prec)
{
    return prec & NTYPE_PREC_FRAC_MASK;
}

// Not symmetric: l must be the date/time operand. Two date/time values give a number or an
// interval, while a date minus an interval, string or number keeps the type of l.
int32_t date_minus(const ntype* l, const ntype* r, ntype* out, ntype* out2)
{
    auto with_iv = [&]() {
        *out = *l;
        if (out2 != nullptr)
            *out2 = *r;
        return 0;
    };
    // Difference of two points in time as DAY(9) TO SECOND(6), the widest form these rules
    // produce.
    auto iv96 = [&]() {
        ntype_set_result(out, NTYPE_IVDT, 24, kIvDt96);
        return 0;
    };
    const uint16_t rt = r->type;
    const bool day = rt == NTYPE_IVDT && kind_of(r->prec) == INTERVAL_KIND_DAY;
    switch (l->type) {
    case NTYPE_DATE:
        // Whole dates differ by a whole number, so INT is enough; against a timestamp the result
        // is DOUBLE.
        if (rt == NTYPE_DATE) {
            ntype_set_result(out, NTYPE_INT, 4);
            return 0;
        }
        if (rt == NTYPE_IVYM || day)
            return with_iv();
        if (rt == NTYPE_TIMESTAMP || rt == NTYPE_TIMESTAMP2) {
            ntype_set_result(out, NTYPE_DOUBLE, 8);
            return 0;
        }
        if (rt == NTYPE_DATETIME_TZ)
            return iv96();
        break;
    case NTYPE_TIME:
        if (rt == NTYPE_IVDT && !day)
            return with_iv();
        if (rt == NTYPE_TIME)
            return iv96();
        // Returns here rather than breaking out, so a TIME does not accept the strings and numbers
        // that the check after the switch would let through.
        return DTA_EC_TYPE_MISMATCH;
    case NTYPE_TIMESTAMP:
    case NTYPE_TIMESTAMP2:
        if (is_iv(rt))
            return with_iv();
        if (rt == NTYPE_DATETIME_TZ || rt == NTYPE_DATETIME2_TZ)
            return iv96();
        if (rt == NTYPE_DATE || rt == NTYPE_TIMESTAMP || rt == NTYPE_TIMESTAMP2) {
            // True when both operands are timestamps carrying the NTYPE_PREC_ORA_DATE mark; a
            // plain DATE on the right does not count.
            const bool both_dates = (l->prec & NTYPE_PREC_ORA_DATE) && rt != NTYPE_DATE &&
                                    (r->prec & NTYPE_PREC_ORA_DATE);
            // DOUBLE is the usual result. With the date format setting on, and unless both sides
            // carry the mark, it is an interval with the finer of the two fractions: fractions 3
            // and 6 give 0x690 + 6 = 0x696. frac masks the flag bits out of prec, which would
            // otherwise spoil that sum.
            if (!rvi::types::ini_oracle_date_fmt() || both_dates)
                ntype_set_result(out, NTYPE_DOUBLE, 8);
            else
                ntype_set_result(out, NTYPE_IVDT, 24, static_cast<uint16_t>(0x690 + std::max(frac(l->prec), frac(r->prec))));
            return 0;
        }
        break;
    case NTYPE_TIME_TZ:
        if (rt == NTYPE_IVDT)
            return with_iv();
        if (rt == NTYPE_TIME_TZ)
            return iv96();
        return DTA_EC_TYPE_MISMATCH;
    default: // 23, 27
        if (rt == NTYPE_DATE || rt == NTYPE_TIMESTAMP || rt == NTYPE_TIMESTAMP2 || rt == NTYPE_DATETIME_TZ ||
            rt == NTYPE_DATETIME2_TZ)
            return iv96();
        if (is_iv(rt))
            return with_iv();
        break;
    }
    // Reached by the types that broke out of the switch; a string or number keeps the type of l.
    if (!plain_other(rt))
        return DTA_EC_TYPE_MISMATCH;
    *out = *l;
    return 0;
}

// A numeric operand n with a non-numeric one o (n_left: n is the left).
int32_t num_with_other(const ntype* n, const ntype* o, bool n_left, uint16_t op, ntype* out)
{
    const uint16_t nt = n->type;
    // Comes before the operator tests, so TEXT and BLOB are refused with a number whatever the
    // operator.
    if (o->type == NTYPE_TEXT || o->type == NTYPE_BLOB)
        return DTA_EC_TYPE_MISMATCH;
    if (op == NTYPE_OP_MOD) {
        ntype_set_result(out, NTYPE_BIGINT, 8);
        return 0;
    }
    if (is_bitop(op)) {
        // The side matters for decimals: on the right they keep their full definition, on the left
        // the result is set afresh as DEC. Integers keep their type on both sides.
        if (is_int(nt) || (!n_left && is_dec(nt))) {
            *out = *n;
            return 0;
        }
        if (is_dec(nt)) {
            ntype_set_result(out, NTYPE_DEC);
            return 0;
        }
        return DTA_EC_TYPE_MISMATCH;
    }
    if (op == NTYPE_OP_INT1 || op == NTYPE_OP_INT2) {
        if (is_int(nt) || is_dec(nt)) {
            ntype_set_result(out, NTYPE_BIGINT, 8);
            return 0;
        }
        return DTA_EC_TYPE_MISMATCH;
    }
    if (is_dec(nt) && ntype_is_binary(o->type)) {
        *out = *n;
        // A floating decimal, or NUMBER_MODE 1, gives up the declared digits. A decimal that has
        // no length keeps 0.
        if (ntype_is_float_dec(n) || ini_value(Para::NUMBER_MODE) == 1) {
            out->len = 0;
            out->prec = 0;
        } else if (n->len != 0) {
            // The binary counts as an integer of g digits. DEC(10,2) with a 4-byte binary has g =
            // 10: a product gets 10 + 10 = 20, other operators max(10, 2 + 10) = 12. The scale
            // stays 2 and the length stops at 38.
            const int32_t p = n->len, s = n->prec, g = bin_digits(o->len);
            const int32_t len = op == NTYPE_OP_MUL ? p + g : std::max(p, s + g);
            out->len = static_cast<uint16_t>(std::min(len, static_cast<int32_t>(kDecMax)));
        }
        return 0;
    }
    *out = *n;
    // out holds the number's type by now and is widened in place by the string's length.
    // Floating-point numbers skip this and keep their type.
    if ((is_int(nt) || is_dec(nt)) && is_char(o->type))
        return ntype_get_calc_result_for_int_chr(out, o);
    return 0;
}

} // namespace

extern "C" {

void ntype_adjust_dec_define(int32_t a, int32_t b, uint16_t* len, uint16_t* prec, int32_t division)
{
    // a is the digits before the point, b the wanted scale. If both fit in 38 they are kept;
    // otherwise the length is 38 and the scale is cut so that digits before the point are
    // preserved as far as possible. When a alone exceeds 38, division gets scale 6 and other
    // operators at most 6.
    if (a + b <= kDecMax) {
        *len = static_cast<uint16_t>(a + b);
        *prec = static_cast<uint16_t>(b);
    } else if (a <= kDecMax) {
        *len = kDecMax;
        // a = 30, b = 20 leaves scale 8. With a = 35, b = 10 it would be 3, but a quotient is held
        // at 6 and so gives up digits before the point.
        const int32_t s = kDecMax - a;
        *prec = static_cast<uint16_t>(division && s < 6 ? 6 : s);
    } else {
        *len = kDecMax;
        *prec = static_cast<uint16_t>(division ? 6 : (b <= 6 ? b : 6));
    }
}

// Judges one operand by itself, for ntype_match when the other side is NULL.
int32_t ntype_match_check_with_op(const ntype* t, uint16_t op)
{
    const uint16_t x = t->type;
    switch (op) {
    case NTYPE_OP_MOD: case NTYPE_OP_MUL: case NTYPE_OP_DIV:
        return is_num(x) ? 0 : DTA_EC_TYPE_MISMATCH;
    case NTYPE_OP_ADD:
        if (is_char(x))
            return 0;
        // Addition admits strings and, beyond them, the same types as subtraction.
        [[fallthrough]];
    case NTYPE_OP_SUB:
        return is_num(x) || is_dt(x) ? 0 : DTA_EC_TYPE_MISMATCH;
    case NTYPE_OP_CONCAT:
        return is_char(x) ? 0 : DTA_EC_TYPE_MISMATCH;
    default:
        // Integer and bit operators need an integer operand; an operator not known here is a
        // mismatch.
        return is_intop(op) && is_int(x) ? 0 : DTA_EC_TYPE_MISMATCH;
    }
}

void ntype_match_set_str_plus_str_ntype(uint32_t left_len, uint32_t right_len, ntype* out, int32_t str_plus)
{
    const int32_t mode = ini_value(Para::COMPATIBLE_MODE);
    // In modes 1 and 3, or when the caller asks for it, + on strings concatenates; otherwise the
    // strings are added as numbers and the result is DEC.
    if (mode == 1 || mode == 3 || str_plus == 1) {
        // A negative setting is treated as 0, since the conversion to unsigned would turn it into
        // a huge cap. The lengths are added in 32 bits before the cap is applied.
        const uint32_t cap = static_cast<uint32_t>(std::max(global_dta_var.derived_str_len, 0));
        ntype_set_result(out, NTYPE_VARCHAR, static_cast<uint16_t>(std::min(left_len + right_len, cap)));
    } else {
        ntype_set_result(out, NTYPE_DEC);
    }
}

// num is both input and result: it enters as the number's type and leaves as one wide enough for
// the digits the string may hold.
int32_t ntype_get_calc_result_for_int_chr(ntype* num, const ntype* chr)
{
    if (num->type == NTYPE_DEC4 || num->type == NTYPE_DEC8) {
        ntype_set_result(num, NTYPE_DEC);
        return 0;
    }
    const uint16_t c = chr->len;
    // Each bound is a digit count that surely fits the type: 4 digits reach 9999 in a SMALLINT, 9
    // fit an INT, 18 a BIGINT. Longer strings need DEC.
    const uint16_t implied = c < 3    ? NTYPE_TINYINT
                             : c <= 4  ? NTYPE_SMALLINT
                             : c < 10  ? NTYPE_INT
                             : c <= 18 ? NTYPE_BIGINT
                                       : NTYPE_DEC;
    // Picks the wider type by comparing ids, so it relies on these ids rising with the width.
    // SMALLINT with a string of length 8 implies INT, and INT wins.
    const uint16_t t = std::max(implied, num->type);
    ntype_set_result(num, t);
    if (t != NTYPE_DEC)
        ntype_adjust(num);
    return 0;
}

// c is the character operand and o the other, whichever side they came from; the length is a sum,
// so their order does not matter.
int32_t ntype_match_strcon_for_char(const ntype* c, const ntype* o, ntype* out)
{
    if (is_char(o->type)) {
        const uint16_t len = cap15(static_cast<uint32_t>(c->len) + o->len);
        // The result is fixed-length only if both operands are and one of the two padding settings
        // is 1. CHAR(10) with CHAR(5) then gives CHAR(15), otherwise VARCHAR(15).
        const bool fixed = ntype_is_fix_charactor(c->type) && ntype_is_fix_charactor(o->type) &&
                           (ini_value(Para::BLANK_PAD_MODE) == 1 || ini_value(Para::SPACE_COMPARE_MODE) == 1);
        ntype_set_result(out, fixed ? NTYPE_CHAR : NTYPE_VARCHAR, len);
        if (fixed && ntype_is_varchar2(out))
            out->type = NTYPE_CHAR_NOPAD;
        return 0;
    }
    // Only the BLOBs that ntype_is_cls_blob recognises can become text; as their length is not
    // known from the type, the result gets the maximum.
    if (o->type == NTYPE_BLOB) {
        if (!ntype_is_cls_blob(o))
            return DTA_EC_TYPE_MISMATCH;
        ntype_set_result(out, NTYPE_VARCHAR, kStrMax);
        return 0;
    }
    if (o->type == NTYPE_TEXT) {
        ntype_set_result(out, NTYPE_TEXT, kTextLen);
        return 0;
    }
    // Other types contribute the length of their character form.
    ntype_set_result(out, NTYPE_VARCHAR, cap15(c->len + ntype_get_char_len(o)));
    return 0;
}

// t is the TEXT operand. ntype_match_for_string_concat sends pairs with a character operand to
// ntype_match_strcon_for_char first, so from there this sees only TEXT with TEXT or with a
// non-character type.
int32_t ntype_match_strcon_for_text(const ntype* t, const ntype* o, ntype* out)
{
    if (o->type == NTYPE_TEXT || is_char(o->type))
        ntype_set_result(out, NTYPE_TEXT, kTextLen);
    else if (ntype_is_cls_blob(o))
        ntype_set_result(out, NTYPE_VARCHAR, kStrMax);
    else
        ntype_set_result(out, NTYPE_VARCHAR, cap15(ntype_get_char_len(t) + ntype_get_char_len(o)));
    return 0;
}

int32_t ntype_match_for_binary(const ntype* left, const ntype* right, uint16_t op, ntype* out)
{
    if (op != NTYPE_OP_ADD)
        return DTA_EC_TYPE_MISMATCH;
    // Adding binaries joins them, so the lengths add up: 20000 and 20000 are cut to 32767.
    ntype_set_result(out, NTYPE_VARBINARY, cap15(static_cast<uint32_t>(left->len) + right->len));
    return 0;
}

int32_t ntype_match_for_string_concat(const ntype* l, const ntype* r, ntype* out)
{
    // Refused before anything else, so the helpers below need not check for these types.
    if (l->type == NTYPE_BOOLEAN || r->type == NTYPE_BOOLEAN || l->type > 100 || r->type > 100)
        return DTA_EC_TYPE_MISMATCH;
    // Character operands take precedence over TEXT, and TEXT over BLOB. The helper gets the
    // operand that was found first and the other one second; if both qualify, the left is taken.
    const ntype* c = is_char(l->type) ? l : is_char(r->type) ? r : nullptr;
    if (c != nullptr)
        return ntype_match_strcon_for_char(c, c == l ? r : l, out);
    const ntype* t = l->type == NTYPE_TEXT ? l : r->type == NTYPE_TEXT ? r : nullptr;
    if (t != nullptr)
        return ntype_match_strcon_for_text(t, t == l ? r : l, out);
    if (l->type == NTYPE_BLOB || r->type == NTYPE_BLOB) {
        // Each BLOB present must be one that has a character form; the operand that is not a BLOB
        // needs no check.
        if ((l->type == NTYPE_BLOB && !ntype_is_cls_blob(l)) || (r->type == NTYPE_BLOB && !ntype_is_cls_blob(r)))
            return DTA_EC_TYPE_MISMATCH;
        ntype_set_result(out, NTYPE_VARCHAR, kStrMax);
        return 0;
    }
    ntype_set_result(out, NTYPE_VARCHAR, cap15(ntype_get_char_len(l) + ntype_get_char_len(r)));
    return 0;
}

int32_t ntype_match_for_digit(const ntype* l, const ntype* r, uint16_t op, int32_t precise_switch, ntype* out)
{
    const uint16_t a = l->type, c = r->type;
    // Filters integer operators when at least one side is not an integer. NOT needs two integers,
    // and BIT or floating-point operands are refused. The bit operators that pass go on to the
    // decimal helpers, which also demand scale 0.
    if (is_intop(op) && !(is_int(a) && is_int(c))) {
        if (op == NTYPE_OP_NOT)
            return DTA_EC_TYPE_MISMATCH;
        const bool bad = a == NTYPE_BIT || c == NTYPE_BIT || is_flt(a) || is_flt(c);
        if (bad)
            return DTA_EC_TYPE_MISMATCH;
        if (op == NTYPE_OP_INT1 || op == NTYPE_OP_INT2) {
            ntype_set_result(out, NTYPE_BIGINT, 8);
            return 0;
        }
    }
    // Exact lengths can be worked out only if the caller asks for them and every decimal involved
    // has a declared length and is not a floating one. The helpers fall back to dec_loose
    // otherwise.
    const bool precise = precise_switch == 1 && !(is_dec(a) && ntype_is_float_dec(l)) &&
                         !(is_dec(c) && ntype_is_float_dec(r)) && !(is_dec(a) && l->len == 0) &&
                         !(is_dec(c) && r->len == 0);
    if (is_int(a) && is_int(c)) {
        if (c == NTYPE_BIT && a != NTYPE_BIGINT) {
            if (is_arith(op))
                return DTA_EC_TYPE_MISMATCH;
            ntype_set_result(out, NTYPE_BIT, 1);
        } else if (a == NTYPE_BIGINT || c == NTYPE_BIGINT) {
            // Integer results are INT or BIGINT, so two TINYINTs give an INT.
            ntype_set_result(out, NTYPE_BIGINT, 8);
        } else {
            ntype_set_result(out, NTYPE_INT, 4);
        }
        return 0;
    }
    if (is_int(a) && is_dec(c))
        return int_with_dec(l, r, true, op, precise, out);
    if (is_dec(a) && is_int(c))
        return int_with_dec(r, l, false, op, precise, out);
    if (is_dec(a) && is_dec(c))
        return dec_with_dec(l, r, op, precise, out);
    // From here on at least one operand is floating-point, and only arithmetic is defined for it.
    if (!is_arith(op))
        return DTA_EC_TYPE_MISMATCH;
    if (is_int(a) && c == NTYPE_REAL) {
        ntype_set_result(out, op == NTYPE_OP_MOD ? NTYPE_REAL : NTYPE_DOUBLE, op == NTYPE_OP_MOD ? 4 : 8);
        return 0;
    }
    // Applies only with the decimal on the left; with the operands swapped the rules below decide.
    if (is_dec(a) && is_flt(c) && (ntype_is_float_dec(l) || ini_value(Para::NUMBER_MODE) == 1)) {
        ntype_set_result(out, NTYPE_DEC);
        return 0;
    }
    // The order of the operands matters: REAL + INT stays REAL here, while INT + REAL was given
    // DOUBLE above.
    if (a == NTYPE_REAL && c != NTYPE_DOUBLE) {
        ntype_set_result(out, NTYPE_REAL, 4);
        return 0;
    }
    ntype_set_result(out, NTYPE_DOUBLE, 8);
    return 0;
}

// At least one operand must be a date/time type, as ntype_match makes sure. In an addition the
// right one is taken to be it whenever the left is not.
int32_t ntype_match_for_date(const ntype* l, const ntype* r, uint16_t op, ntype* out, ntype* out2)
{
    if (op == NTYPE_OP_ADD) {
        if (is_dt(l->type) && is_dt(r->type))
            return DTA_EC_TYPE_MISMATCH;
        return is_dt(l->type) ? date_plus(l, r, out, out2) : date_plus(r, l, out, out2);
    }
    // A date can be subtracted from but not taken away from something else, so here the left side
    // must be the date.
    if (op == NTYPE_OP_SUB && is_dt(l->type))
        return date_minus(l, r, out, out2);
    return DTA_EC_TYPE_MISMATCH;
}

int32_t ntype_match_for_interval(const ntype* l, const ntype* r, uint16_t op, ntype* out, void*)
{
    // Keeps the interval's type and kind but widens it to leading precision 9 and fraction 6,
    // since scaling can enlarge the value: 0x626 becomes 0x696.
    auto scaled = [&](const ntype* iv) {
        ntype_set_result(out, iv->type, iv->len, static_cast<uint16_t>(kind_of(iv->prec) * 256 + kLead9Frac6));
        return 0;
    };
    if (op == NTYPE_OP_MUL) {
        if (is_iv(l->type) && is_num(r->type))
            return scaled(l);
        if (is_num(l->type) && is_iv(r->type))
            return scaled(r);
        return DTA_EC_TYPE_MISMATCH;
    }
    // Division is one-sided: a number divided by an interval is a mismatch.
    if (op == NTYPE_OP_DIV)
        return is_iv(l->type) && is_num(r->type) ? scaled(l) : DTA_EC_TYPE_MISMATCH;
    if (op != NTYPE_OP_ADD && op != NTYPE_OP_SUB)
        return DTA_EC_TYPE_MISMATCH;
    // Year-month and day-time intervals do not mix in a sum.
    if (!is_iv(l->type) || l->type != r->type)
        return DTA_EC_TYPE_MISMATCH;
    uint32_t w = 0;
    // Combines the kinds of both operands into w. Only its high byte enters the result; the
    // precisions are widened as for scaling.
    get_interval_op_prec(l->prec, r->prec, &w);
    if (w > 0xFFFE)
        return DTA_EC_OVERFLOW;
    ntype_set_result(out, l->type, l->len, static_cast<uint16_t>((w >> 8) * 256 + kLead9Frac6));
    return 0;
}

int32_t ntype_match(const ntype* l, const ntype* r, uint16_t op, ntype* out, ntype* out2, void* user,
                    int32_t str_plus, int32_t precise)
{
    // Both outputs are cleared before the operands are read, so neither may share storage with l
    // or r. out2 stays zeroed unless a date rule puts an interval there.
    memset(out, 0, sizeof *out);
    if (out2 != nullptr)
        memset(out2, 0, sizeof *out2);
    int32_t rc = 0;
    // The branches below run in a fixed order and the first match decides. NULL and concatenation
    // come first since they cut across the types, then the special types, and dates before
    // intervals because a date with an interval is a date rule.
    const bool lnull = l->type == NTYPE_NULL, rnull = r->type == NTYPE_NULL;
    if (lnull || rnull) {
        if (lnull && rnull) {
            if (op == NTYPE_OP_CONCAT)
                ntype_set_result(out, NTYPE_VARCHAR, 0);
            else
                rc = DTA_EC_TYPE_MISMATCH;
        } else {
            // With one NULL the other operand alone fixes the result, provided the operator
            // accepts its type.
            const ntype* t = lnull ? r : l;
            if (op == NTYPE_OP_CONCAT) {
                if (t->type == NTYPE_BOOLEAN || t->type > 100)
                    rc = DTA_EC_TYPE_MISMATCH;
                else if (is_char(t->type))
                    *out = *t;
                else
                    ntype_set_result(out, NTYPE_VARCHAR, cap15(ntype_get_char_len(t)));
            } else if (t->type == NTYPE_ROWID) {
                rc = DTA_EC_TYPE_MISMATCH;
            } else if ((rc = ntype_match_check_with_op(t, op)) == 0) {
                // NULL counts as a string of length 0 here, so the length of t is kept up to the
                // cap.
                if (op == NTYPE_OP_ADD && is_char(t->type))
                    ntype_match_set_str_plus_str_ntype(t->len, 0, out, str_plus);
                else
                    ntype_set_result(out, t->type, t->len);
            }
        }
    } else if (op == NTYPE_OP_CONCAT) {
        rc = ntype_match_for_string_concat(l, r, out);
    } else if (l->type == NTYPE_ROWID || r->type == NTYPE_ROWID) {
        rc = DTA_EC_TYPE_MISMATCH;
    } else if (l->type == NTYPE_BIT || r->type == NTYPE_BIT) {
        // Tested before the numeric rules, so a BIT with another type never reaches
        // ntype_match_for_digit from here.
        if (is_arith(op))
            rc = DTA_EC_TYPE_MISMATCH;
        else
            ntype_set_result(out, NTYPE_BIT, 1);
    } else if (l->type == 31 || r->type == 31 || l->type == NTYPE_ANY || r->type == NTYPE_ANY) {
        // The operator is not checked in this case; the result is ANY whatever it is.
        ntype_set_result(out, NTYPE_ANY);
    } else if (is_dt(l->type) || is_dt(r->type)) {
        rc = ntype_match_for_date(l, r, op, out, out2);
    } else if (is_iv(l->type) || is_iv(r->type)) {
        rc = ntype_match_for_interval(l, r, op, out, user);
    } else if (is_num(l->type) && is_num(r->type)) {
        rc = ntype_match_for_digit(l, r, op, precise, out);
    } else if (is_char(l->type) && is_char(r->type)) {
        // Addition may mean concatenation and is settled by the compatibility mode; the other
        // arithmetic operators treat both strings as numbers.
        if (op == NTYPE_OP_ADD)
            ntype_match_set_str_plus_str_ntype(l->len, r->len, out, str_plus);
        else if (op == NTYPE_OP_MUL || op == NTYPE_OP_DIV || op == NTYPE_OP_MOD || op == NTYPE_OP_SUB)
            ntype_set_result(out, NTYPE_DEC);
        else
            rc = DTA_EC_TYPE_MISMATCH;
    } else if (op == NTYPE_OP_ADD && (l->type == NTYPE_TEXT || r->type == NTYPE_TEXT) &&
               (is_char(l->type) || is_char(r->type) || l->type == r->type)) {
        // Handles TEXT with TEXT or with a string. TEXT with a number falls to num_with_other,
        // which refuses it.
        ntype_set_result(out, NTYPE_TEXT, kTextLen);
    } else if (is_num(l->type)) {
        // The flag tells num_with_other which side the number was on, as the operands are swapped
        // in the next branch.
        rc = num_with_other(l, r, true, op, out);
    } else if (is_num(r->type)) {
        rc = num_with_other(r, l, false, op, out);
    } else if (ntype_is_binary(l->type) && ntype_is_binary(r->type)) {
        rc = ntype_match_for_binary(l, r, op, out);
    } else {
        rc = DTA_EC_TYPE_MISMATCH;
    }
    // The helpers only return their codes; the report is made once, here, for all branches.
    if (rc < 0)
        elog_try_report_zverr(rc, "ntype_match", __LINE__);
    return rc;
}

// ---------------------------------------------------------------- stored sizes

void ntype_adjust(ntype* t)
{
    // These types keep len and prec as they are, because both carry meaning there. Strings marked
    // as JSON must leave here, since their mark lives in prec and would be erased below.
    if (rvi::types::ntype_bfile(t) || (t->type >= NTYPE_ARR && t->type <= NTYPE_SARR) || is_dec(t->type) ||
        t->type == NTYPE_BLOB || (is_char(t->type) && (t->prec & (NTYPE_PREC_JSON | NTYPE_PREC_JSONB)) != 0))
        return;
    // The stored size replaces len, but prec is kept because it holds the fraction digits or the
    // interval word. That is why these cases return before prec is cleared.
    switch (t->type) {
    case NTYPE_TIME: t->len = 5; return;
    case NTYPE_TIMESTAMP: t->len = 8; return;
    case NTYPE_TIMESTAMP2: t->len = 9; return;
    case NTYPE_TIME_TZ: t->len = 7; return;
    case NTYPE_DATETIME_TZ: t->len = 10; return;
    case NTYPE_DATETIME2_TZ: t->len = 11; return;
    case NTYPE_IVDT: t->len = 24; return;
    case NTYPE_IVYM: t->len = 12; return;
    default: break;
    }
    // For the types still left prec is reset to 0. Those not named in the switch below, such as
    // ordinary strings, keep their length.
    t->prec = 0;
    switch (t->type) {
    case NTYPE_TINYINT: t->len = 1; break;
    case NTYPE_SMALLINT: t->len = 2; break;
    case NTYPE_INT: case NTYPE_REAL: t->len = 4; break;
    case NTYPE_BIGINT: case NTYPE_DOUBLE: t->len = 8; break;
    case NTYPE_DATE: t->len = 3; break;
    case NTYPE_ROWID: t->len = 12; break;
    default: break;
    }
}

} // extern "C"
