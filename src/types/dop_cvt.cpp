// Range conversions: a comparison of an INTEGER, BIGINT or REAL column with
// a constant of another numeric type, rewritten as one with a constant of
// the column's own type (see dop_cast.h).
//
// Each conversion fills an output cell of the column's type: status 1 when
// its value can stand for the constant in the rewritten comparison, 0 when
// the comparison cannot be rewritten (the caller keeps the original one).
// The return value tells the caller more: 1 the rewrite is exact, 0 it
// needed rounding, -6102 the constant lay at or beyond the column's range.
//
// The rules for decimals assume n, the integer of the decimal d, to be d
// truncated toward zero: column < 2.7 is column <= 2, column > -2.7 is
// column >= -2.  The calculus converts decimals to integers rounding half
// away from zero (2.7 to 3), which would turn column < 2.7 into column <= 3
// and match 3; so the decimal is truncated first and then converted.
#include <cmath>

#include "calc/dec_arith.h"
#include "calc/dec_conv.h"
#include "calc/dec_round.h"
#include "types/dop_cast.h"
#include "types/dta_err.h"

namespace {

using rvi::types::dop_double_to_float;
using rvi::types::dop_trunc_double;

// The column's integer type.
struct Col {
    bool wide; // BIGINT
    int64_t min() const { return wide ? INT64_MIN : INT32_MIN; }
    int64_t max() const { return wide ? INT64_MAX : INT32_MAX; }
};

void put(const Col& c, dop_data* out, int32_t status, int64_t v)
{
    out->status = status;
    if (c.wide)
        out->l.v = v;
    else
        out->i.v = static_cast<int32_t>(v);
}

// The decimal constant: its sign, whether it is integral, and n (d
// truncated toward zero) with the conversion's code.
struct Dec {
    bool neg;
    bool pos;
    bool integral;
    int32_t rc;
    int64_t n;
};

Dec read_dec(const Col& c, const dop_data* in)
{
    const xdec& d = in->dec.v;
    Dec r{d.sign == XDEC_SIGN_NEG, d.sign == XDEC_SIGN_POS, xdec_is_integer(&d) != 0, 0, 0};
    xdec t;
    xdec_trunc_scale_with_pos(&d, 0, &t);
    if (c.wide) {
        r.rc = xdec_get_int64(&t, &r.n);
    } else {
        int32_t v = 0;
        r.rc = xdec_get_int(&t, &v);
        r.n = v;
    }
    return r;
}

// column = d: an integral d that fits.
int32_t e_dec(const Col& c, const dop_data* in, dop_data* out)
{
    const xdec& d = in->dec.v;
    if (!xdec_is_integer(&d)) {
        put(c, out, 0, 0);
        return 0;
    }
    int64_t n = 0;
    int32_t rc;
    if (c.wide) {
        rc = xdec_get_int64(&d, &n);
    } else {
        int32_t v = 0;
        rc = xdec_get_int(&d, &v);
        n = v;
    }
    if (rc < 0) {
        put(c, out, 0, 0);
        return rc;
    }
    put(c, out, 1, n);
    return 1;
}

// column = d for a REAL or DOUBLE d: n converted back must be d.
int32_t e_real(double d, dop_data* out)
{
    int64_t n = 0;
    if (!dop_trunc_double(d, INT32_MIN, INT32_MAX, &n)) {
        out->status = 0;
        out->i.v = 0;
        return 0;
    }
    out->i.v = static_cast<int32_t>(n);
    out->status = static_cast<double>(n) == d ? 1 : 0;
    return 0;
}

// column < d becomes column <= n.
int32_t l_dec(const Col& c, const dop_data* in, dop_data* out)
{
    const Dec d = read_dec(c, in);
    if (d.rc == DTA_EC_OVERFLOW) {
        put(c, out, d.pos ? 1 : 0, d.pos ? c.max() : 0);
        return DTA_EC_OVERFLOW;
    }
    if (d.rc < 0 || d.n == c.min()) {
        put(c, out, 0, 0);
        return DTA_EC_OVERFLOW;
    }
    if (d.neg) {
        put(c, out, 1, d.n - 1);
        return DTA_EC_OVERFLOW;
    }
    put(c, out, 1, d.integral ? d.n - 1 : d.n);
    return d.integral ? 1 : 0;
}

// column <= d stays column <= n.
int32_t le_dec(const Col& c, const dop_data* in, dop_data* out)
{
    const Dec d = read_dec(c, in);
    if (d.rc == DTA_EC_OVERFLOW) {
        put(c, out, d.pos ? 1 : 0, d.pos ? c.max() : 0);
        return DTA_EC_OVERFLOW;
    }
    if (d.rc < 0) {
        put(c, out, 0, 0);
        return DTA_EC_OVERFLOW;
    }
    if (!d.neg || d.integral) {
        put(c, out, 1, d.n);
        return 1;
    }
    if (d.n == c.min())
        put(c, out, 0, 0);
    else
        put(c, out, 1, d.n - 1);
    return 0;
}

// column > d becomes column >= n.
int32_t g_dec(const Col& c, const dop_data* in, dop_data* out)
{
    const Dec d = read_dec(c, in);
    if (d.rc == DTA_EC_OVERFLOW) {
        put(c, out, d.neg ? 1 : 0, d.neg ? c.min() : 0);
        return DTA_EC_OVERFLOW;
    }
    if (d.rc < 0 || d.n == c.max()) {
        put(c, out, 0, 0);
        return DTA_EC_OVERFLOW;
    }
    if (d.neg) {
        put(c, out, 1, d.integral ? d.n + 1 : d.n);
        return d.integral ? 1 : 0;
    }
    put(c, out, 1, d.n + 1);
    return DTA_EC_OVERFLOW;
}

// column >= d stays column >= n.
int32_t ge_dec(const Col& c, const dop_data* in, dop_data* out)
{
    const Dec d = read_dec(c, in);
    if (d.rc == DTA_EC_OVERFLOW) {
        put(c, out, d.neg ? 1 : 0, d.neg ? c.min() : 0);
        return DTA_EC_OVERFLOW;
    }
    if (d.rc < 0) {
        put(c, out, 0, 0);
        return DTA_EC_OVERFLOW;
    }
    if (!d.pos || d.integral) {
        put(c, out, 1, d.n);
        return 1;
    }
    if (d.n == c.max())
        put(c, out, 0, 0);
    else
        put(c, out, 1, d.n + 1);
    return 0;
}

constexpr Col kInt{false};
constexpr Col kInt64{true};

} // namespace

extern "C" {

int32_t dop_cvt_for_e_float_to_e_int(const dop_data* in, dop_data* out)
{
    return e_real(in->f.v, out);
}

int32_t dop_cvt_for_e_double_to_e_int(const dop_data* in, dop_data* out)
{
    return e_real(in->d.v, out);
}

int32_t dop_cvt_for_e_dec_to_e_int(const dop_data* in, dop_data* out)
{
    return e_dec(kInt, in, out);
}

int32_t dop_cvt_for_e_dec_to_e_int64(const dop_data* in, dop_data* out)
{
    return e_dec(kInt64, in, out);
}

int32_t dop_cvt_for_e_int64_to_e_int(const dop_data* in, dop_data* out)
{
    const int64_t d = in->l.v;
    if (d < INT32_MIN || d > INT32_MAX) {
        out->status = 0;
        out->i.v = 0;
        return DTA_EC_OVERFLOW;
    }
    out->status = 1;
    out->i.v = static_cast<int32_t>(d);
    return 0;
}

int32_t dop_cvt_for_e_dec_to_e_float(const dop_data* in, dop_data* out)
{
    int32_t rc = 0;
    const double v = xdec_get_double(&in->dec.v, &rc, 1);
    if (rc < 0) {
        out->status = 0;
        out->f.v = 0;
        return rc;
    }
    out->f.v = dop_double_to_float(v);
    out->status = static_cast<double>(out->f.v) == v ? 1 : 0;
    return 0;
}

int32_t dop_cvt_for_e_double_to_e_float(const dop_data* in, dop_data* out)
{
    const double d = in->d.v;
    out->f.v = dop_double_to_float(d);
    out->status = static_cast<double>(out->f.v) == d ? 1 : 0;
    return 0;
}

int32_t dop_cvt_for_l_dec_to_le_int(const dop_data* in, dop_data* out)
{
    return l_dec(kInt, in, out);
}

int32_t dop_cvt_for_l_dec_to_le_int64(const dop_data* in, dop_data* out)
{
    return l_dec(kInt64, in, out);
}

int32_t dop_cvt_for_le_dec_to_le_int(const dop_data* in, dop_data* out)
{
    return le_dec(kInt, in, out);
}

int32_t dop_cvt_for_le_dec_to_le_int64(const dop_data* in, dop_data* out)
{
    return le_dec(kInt64, in, out);
}

int32_t dop_cvt_for_g_dec_to_ge_int(const dop_data* in, dop_data* out)
{
    return g_dec(kInt, in, out);
}

int32_t dop_cvt_for_g_dec_to_ge_int64(const dop_data* in, dop_data* out)
{
    return g_dec(kInt64, in, out);
}

int32_t dop_cvt_for_ge_dec_to_ge_int(const dop_data* in, dop_data* out)
{
    return ge_dec(kInt, in, out);
}

int32_t dop_cvt_for_ge_dec_to_ge_int64(const dop_data* in, dop_data* out)
{
    return ge_dec(kInt64, in, out);
}

} // extern "C"
