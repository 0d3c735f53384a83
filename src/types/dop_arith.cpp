// Arithmetic on value cells (see dop_arith.h).
#include "types/dop_arith.h"

#include <cmath>
#include <cstring>

#include "calc/date_arith.h"
#include "calc/dec_arith.h"
#include "calc/dec_conv.h"
#include "calc/interval_arith.h"
#include "errlog/elog.h"
#include "types/dta_err.h"
#include "types/dta_ini.h"

using rvi::types::ini_value;
using rvi::types::nstr_bytes;
using rvi::types::ntype_is_dec_id;
using rvi::types::Para;

namespace {

// Adds, subtracts and divides typed value cells, each passed in with its type descriptor. The
// general entry points switch on the left type and hand over to per-type functions, which are
// mostly thin shells around shared helpers and two interval templates. The helpers work in a fixed
// order: check both types, combine the statuses, compute into a local, test the result, and write
// value and status last, so a refused operation leaves its target alone. String concatenation
// departs from this by setting the status before its length check. No state is kept between calls;
// FLOAT_MODE is consulted to decide whether floating-point results are range-checked.
enum class Op { add, sub };

// BIGINT is left out because its value sits in another cell member (l.v, not i.v) and needs
// overflow tests of its own.
bool narrow_int(uint16_t t)
{
    return t == NTYPE_TINYINT || t == NTYPE_SMALLINT || t == NTYPE_INT;
}

// Types whose cell holds an i32 value: the right operand of a narrow integer.
bool int_cell(uint16_t t)
{
    // BIT is accepted on the right only; as a left operand it fails the narrow_int test of int_op
    // and dop_data_div_int.
    return t == NTYPE_BIT || narrow_int(t);
}

// Concatenation applies this to both operands, so a number on the right is refused rather than
// formatted.
bool text_type(uint16_t t)
{
    return t == NTYPE_CHAR || t == NTYPE_CHAR_NOPAD || t == NTYPE_VARCHAR || t == NTYPE_TEXT;
}

// Date/time values an interval moves (the zoned types are not among them).
bool datetime_value(uint16_t t)
{
    // Asked of the left operand in datetime_op and of the right one in interval_op, so a type
    // added here becomes movable from both sides.
    return t == NTYPE_DATE || t == NTYPE_TIME || t == NTYPE_TIMESTAMP || t == NTYPE_TIMESTAMP2;
}

// Asked anew for each operation instead of being cached here.
bool range_checked()
{
    return ini_value(Para::FLOAT_MODE) == 0;
}

// The status of the result, 0 when it is NULL: the caller then stops, the
// NULL already written into `out`.
int32_t result_status(const dop_data* l, const dop_data* r, dop_data* out)
{
    // Only bits set in both operands survive, so two nonzero statuses without a common bit, such
    // as 1 and 2, also give 0 and count as NULL.
    const int32_t st = l->status & r->status;
    // `out` may be the left cell itself, so both statuses must have been read before this write.
    if (st == 0)
        out->status = DOP_NULL;
    return st;
}

// The calculus's failures of dates and intervals go to the error watch too.
int32_t watched(int32_t rc, const char* name, int32_t line)
{
    // The code comes back unchanged, which lets callers write `return watched(...)`. They pass
    // their own __LINE__ because one taken here would name this helper for every failure.
    elog_try_report_zverr(rc, name, line);
    return rc;
}

// The limit is that of 32 bits whatever the left type: a TINYINT 100 plus 100 stores 200 in the
// i32 part without complaint.
int32_t int_op(dop_data* l, const ntype* lt, const dop_data* r, const ntype* rt, Op op)
{
    // Types are tested before statuses, so a NULL operand of a wrong type is still refused and
    // nothing is written.
    if (!narrow_int(lt->type) || !int_cell(rt->type))
        return DTA_EC_UNSUPPORTED;
    const int32_t st = result_status(l, r, l);
    if (st == 0)
        return 0;
    // Widened first, because 2147483647 + 1 would be undefined in 32 bits; in 64 bits it is
    // 2147483648 and fails the test below.
    const int64_t a = l->i.v, b = r->i.v;
    const int64_t v = op == Op::add ? a + b : a - b;
    if (v < INT32_MIN || v > INT32_MAX)
        return DTA_EC_OVERFLOW;
    // Value and status are written together only after the last possible failure.
    l->i.v = static_cast<int32_t>(v);
    l->status = st;
    return 0;
}

int32_t int64_op(dop_data* l, const ntype* lt, const dop_data* r, const ntype* rt, Op op)
{
    if (lt->type != NTYPE_BIGINT || rt->type != NTYPE_BIGINT)
        return DTA_EC_UNSUPPORTED;
    const int32_t st = result_status(l, r, l);
    if (st == 0)
        return 0;
    int64_t v;
    // There is no wider type to compute in here, and signed overflow is undefined, so the builtin
    // both computes and reports: INT64_MAX + 1 returns true.
    const bool over = op == Op::add ? __builtin_add_overflow(l->l.v, r->l.v, &v)
                                    : __builtin_sub_overflow(l->l.v, r->l.v, &v);
    if (over)
        return DTA_EC_OVERFLOW;
    l->l.v = v;
    l->status = st;
    return 0;
}

int32_t dec_op(dop_data* l, const ntype* lt, const dop_data* r, const ntype* rt, Op op)
{
    // The two ids need not be equal, since the decimal forms are all read through dec.v.
    if (!ntype_is_dec_id(lt->type) || !ntype_is_dec_id(rt->type))
        return DTA_EC_UNSUPPORTED;
    const int32_t st = result_status(l, r, l);
    if (st == 0)
        return 0;
    // The calculus writes into a local, so a failing call cannot damage the left operand, which is
    // also its input.
    xdec v;
    const int32_t rc = op == Op::add ? xdec_add(&l->dec.v, &r->dec.v, &v) : xdec_sub(&l->dec.v, &r->dec.v, &v);
    if (rc < 0)
        return rc;
    l->dec.v = v;
    l->status = st;
    return 0;
}

int32_t float_op(dop_data* l, const ntype* lt, const dop_data* r, const ntype* rt, Op op)
{
    if (lt->type != NTYPE_REAL || rt->type != NTYPE_REAL)
        return DTA_EC_UNSUPPORTED;
    const int32_t st = result_status(l, r, l);
    if (st == 0)
        return 0;
    // With the check on, a sum that runs to infinity is refused; with FLOAT_MODE nonzero the
    // infinity is stored as the result.
    const float v = op == Op::add ? l->f.v + r->f.v : l->f.v - r->f.v;
    if (range_checked() && ntype_is_float_overflow(v) < 0)
        return DTA_EC_OVERFLOW;
    l->f.v = v;
    l->status = st;
    return 0;
}

// Same steps as float_op on the double part: 1e308 + 1e308 exceeds the type and is refused while
// checking is on, whereas DBL_MAX + 1 rounds back to DBL_MAX and passes.
int32_t double_op(dop_data* l, const ntype* lt, const dop_data* r, const ntype* rt, Op op)
{
    if (lt->type != NTYPE_DOUBLE || rt->type != NTYPE_DOUBLE)
        return DTA_EC_UNSUPPORTED;
    const int32_t st = result_status(l, r, l);
    if (st == 0)
        return 0;
    const double v = op == Op::add ? l->d.v + r->d.v : l->d.v - r->d.v;
    if (range_checked() && ntype_is_double_overflow(v) < 0)
        return DTA_EC_OVERFLOW;
    l->d.v = v;
    l->status = st;
    return 0;
}

// A date/time value moved by an interval or a number of days.
int32_t datetime_op(dop_data* l, const ntype* lt, const dop_data* r, const ntype* rt, Op op)
{
    // Indexed by `sub`: false picks entry 0, true entry 1. The names are those of the general
    // functions because no per-type function is exported for date/time values.
    static const char* const kName[] = {"dop_data_add", "dop_data_sub"};
    const bool sub = op == Op::sub;
    // The one zoned type taken here is accepted for subtraction alone; adding to it is refused.
    if (!datetime_value(lt->type) && !(sub && lt->type == NTYPE_DATETIME2_TZ))
        return DTA_EC_UNSUPPORTED;
    if (rt->type != NTYPE_IVYM && rt->type != NTYPE_IVDT && rt->type != NTYPE_DOUBLE)
        return DTA_EC_UNSUPPORTED;
    const int32_t st = result_status(l, r, l);
    if (st == 0)
        return 0;
    // The moved value is built apart from the cell, so a date the calculus rejects leaves the left
    // value as it was.
    zvtime out;
    int32_t rc;
    // Mind the argument order: the interval functions take the result last, the number functions
    // take it second, before the count of days.
    if (rt->type == NTYPE_IVYM)
        rc = sub ? datetime_sub_interval_ym(l->dt.v, &r->ym.v, &out) : datetime_add_interval_ym(l->dt.v, &r->ym.v, &out);
    else if (rt->type == NTYPE_IVDT)
        rc = sub ? datetime_sub_interval_dt(l->dt.v, &r->ds.v, &out) : datetime_add_interval_dt(l->dt.v, &r->ds.v, &out);
    else
        rc = sub ? datetime_sub_number(l->dt.v, &out, r->d.v) : datetime_add_number(l->dt.v, &out, r->d.v);
    if (rc < 0)
        return watched(rc, kName[sub], __LINE__);
    l->dt.v = out;
    l->status = st;
    return 0;
}

// An interval and a date/time value on the right: the moved value becomes the
// left cell's content (the caller gave it the room of a date/time cell).
template <typename Iv, typename Move>
int32_t interval_plus_datetime(dop_data* l, const Iv& iv, const dop_data* r, Move move, const char* name)
{
    // On NULL the left cell keeps its interval content and only its status changes.
    const int32_t st = result_status(l, r, l);
    if (st == 0)
        return 0;
    zvtime out;
    // The date/time value is the base and the interval the offset, although the interval is the
    // left operand of the sum.
    const int32_t rc = move(r->dt.v, &iv, &out);
    if (rc < 0)
        return watched(rc, name, __LINE__);
    // This overwrites the storage the interval was in, so it must come after the move has
    // succeeded.
    l->dt.v = out;
    l->status = st;
    return 0;
}

// The two interval families: their cell part and calculus.
struct YmFamily {
    using Iv = interval_ym;
    // Compared with the type ids of the operands, this is what ties a template instance to one
    // cell layout.
    static constexpr uint16_t type = NTYPE_IVYM;
    // Two overloads: the mutable one lets interval_op store into the left cell, the const one
    // reads the right operand.
    static Iv& of(dop_data* c) { return c->ym.v; }
    static const Iv& of(const dop_data* c) { return c->ym.v; }
    static constexpr auto add = interval_ym_add;
    static constexpr auto sub = interval_ym_sub;
    static constexpr auto move = datetime_add_interval_ym;
    static constexpr auto division = interval_ym_division;
    // Indexed by operation: 0 for add, 1 for sub, 2 for division. interval_op relies on `sub`
    // converting to 0 or 1.
    static constexpr const char* name[3] = {"dop_data_add_ivym", "dop_data_sub_ivym", "dop_data_div_ivym"};
};

// Must offer the same members as YmFamily, with the same meaning, because interval_op and
// interval_div are written against both.
struct DtFamily {
    using Iv = interval_dt;
    static constexpr uint16_t type = NTYPE_IVDT;
    static Iv& of(dop_data* c) { return c->ds.v; }
    static const Iv& of(const dop_data* c) { return c->ds.v; }
    static constexpr auto add = interval_dt_add;
    static constexpr auto sub = interval_dt_sub;
    static constexpr auto move = datetime_add_interval_dt;
    static constexpr auto division = interval_dt_division;
    static constexpr const char* name[3] = {"dop_data_add_ivdt", "dop_data_sub_ivdt", "dop_data_div_ivdt"};
};

// Two cases share this function: interval with interval of the same family, and, for sums only,
// interval with a date/time value.
template <typename F> int32_t interval_op(dop_data* l, const ntype* lt, const dop_data* r, const ntype* rt, Op op)
{
    const bool sub = op == Op::sub;
    if (lt->type != F::type)
        return DTA_EC_UNSUPPORTED;
    // Has to come before the family test below, which would refuse a date/time right operand. A
    // difference falls through to that refusal, as an interval minus a date has no meaning here.
    if (!sub && datetime_value(rt->type)) {
        // Copied out because the left cell is both the home of the interval and the place the
        // moved value goes.
        const typename F::Iv iv = F::of(l);
        return interval_plus_datetime(l, iv, r, F::move, F::name[0]);
    }
    if (rt->type != F::type)
        return DTA_EC_UNSUPPORTED;
    const int32_t st = result_status(l, r, l);
    if (st == 0)
        return 0;
    // Passing the left cell as both input and output is avoided, so a failed sum leaves it intact.
    typename F::Iv v;
    const int32_t rc = (sub ? F::sub : F::add)(&F::of(l), &F::of(r), &v);
    if (rc < 0)
        return watched(rc, F::name[sub], __LINE__);
    F::of(l) = v;
    l->status = st;
    return 0;
}

// ---------------------------------------------------------------- quotients

// Stores a quotient that must fit the INTEGER cell.
int32_t put_quotient(dop_data* q, int32_t st, int64_t v)
{
    // The shared last step of the quotients. q is untouched on failure, so its old value and
    // status remain.
    if (v < INT32_MIN || v > INT32_MAX)
        return DTA_EC_OVERFLOW;
    q->i.v = static_cast<int32_t>(v);
    q->status = st;
    return 0;
}

// A floating-point quotient rounded down; NaN and values beyond the 32-bit
// range have no INTEGER value (converting them would be undefined).
int32_t put_floor(dop_data* q, int32_t st, double v)
{
    // Rounding goes down, not toward zero: -7.5 gives -8, while dop_data_div_int turns -15 / 2
    // into -7.
    const double f = std::floor(v);
    // Written as a negated range test because a NaN fails both comparisons and so lands here;
    // testing for "below or above" would let it through to the conversion.
    if (!(f >= static_cast<double>(INT32_MIN) && f <= static_cast<double>(INT32_MAX)))
        return DTA_EC_OVERFLOW;
    return put_quotient(q, st, static_cast<int64_t>(f));
}

// Whole months or whole seconds of one interval in another.
template <typename F>
int32_t interval_div(const dop_data* l, const ntype* lt, const dop_data* r, const ntype* rt, dop_data* q)
{
    if (lt->type != F::type || rt->type != F::type)
        return DTA_EC_UNSUPPORTED;
    // The NULL goes into q, not into an operand; both inputs are const.
    const int32_t st = result_status(l, r, q);
    if (st == 0)
        return 0;
    int32_t v;
    // A zero interval as divisor is not tested here; it is left to the division function to report
    // it through rc.
    const int32_t rc = F::division(&F::of(l), &F::of(r), &v);
    if (rc < 0)
        return watched(rc, F::name[2], __LINE__);
    return put_quotient(q, st, v);
}

// The NULL type on the left: the left cell becomes NULL, q is not touched.
bool null_type_left(dop_data* l, const ntype* lt)
{
    // Only the difference and the quotient call this; dop_data_add refuses the NULL type as
    // unsupported. The right operand is not looked at.
    if (lt->type != NTYPE_NULL)
        return false;
    l->status = DOP_NULL;
    return true;
}

} // namespace

extern "C" {

// ---------------------------------------------------------------- sums

int32_t dop_data_add_int(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt)
{
    // The type test lives in int_op, not in the switch, so calling this directly is checked just
    // as a call through dop_data_add is.
    return int_op(left, lt, right, rt, Op::add);
}

int32_t dop_data_add_int64(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt)
{
    return int64_op(left, lt, right, rt, Op::add);
}

int32_t dop_data_add_dec(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt)
{
    return dec_op(left, lt, right, rt, Op::add);
}

int32_t dop_data_add_float(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt)
{
    return float_op(left, lt, right, rt, Op::add);
}

int32_t dop_data_add_double(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt)
{
    return double_op(left, lt, right, rt, Op::add);
}

// Besides a second interval this takes a date/time right operand, after which the left cell must
// be read as a date/time cell.
int32_t dop_data_add_ivym(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt)
{
    return interval_op<YmFamily>(left, lt, right, rt, Op::add);
}

int32_t dop_data_add_ivdt(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt)
{
    return interval_op<DtFamily>(left, lt, right, rt, Op::add);
}

int32_t dop_data_add_str(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt)
{
    if (!text_type(lt->type) || !text_type(rt->type))
        return DTA_EC_UNSUPPORTED;
    const int32_t st = result_status(left, right, left);
    if (st == 0)
        return 0;
    // Set before the length test, so a truncation failure returns with the new status but the old
    // text.
    left->status = st;
    nstr& a = left->str;
    const nstr& b = right->str;
    // Summed in 64 bits because three 32-bit counts could wrap and slip under the limit. 40 bytes,
    // 3 blanks and 5 bytes make 48 and fit; one more fails. The right operand's blanks are not
    // counted, as they stay a count.
    const uint64_t total = uint64_t{a.len} + a.n_blanks + b.len;
    if (total > NSTR_INLINE)
        return DTA_EC_STR_TRUNC;
    // Within 48 bytes both operands' bytes are inline; the right one may be
    // the left cell itself, so its bytes are taken before anything is written.
    char rbytes[NSTR_INLINE];
    // Taken now because `b` may be `a`, whose counts are overwritten below.
    const uint32_t rlen = b.len, rblanks = b.n_blanks;
    if (rlen > 0)
        memcpy(rbytes, nstr_bytes(&b), rlen);
    // Worked example: "ab" with 2 blanks plus "cd" with 1 blank becomes "ab", two spaces, "cd":
    // length 6, blank count 1.
    memset(a.buf + a.len, ' ', a.n_blanks);
    if (rlen > 0)
        memcpy(a.buf + a.len + a.n_blanks, rbytes, rlen);
    a.len = static_cast<uint32_t>(total);
    a.n_blanks = rblanks;
    a.data = a.buf;
    return 0;
}

void dop_data_add_int64_int(dop_data* left, const dop_data* right)
{
    // Sign-extended first, then added as unsigned because signed wrap-around is undefined. A right
    // value of -1 becomes 2^64 - 1, and 5 plus that wraps to 4.
    left->l.v = static_cast<int64_t>(static_cast<uint64_t>(left->l.v) + static_cast<uint64_t>(int64_t{right->i.v}));
}

int32_t dop_data_add(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt)
{
    // Each case must name a type its target function accepts on the left, since that function
    // tests the type again.
    switch (lt->type) {
    case NTYPE_TINYINT: case NTYPE_SMALLINT: case NTYPE_INT:
        return dop_data_add_int(left, lt, right, rt);
    case NTYPE_BIGINT:
        return dop_data_add_int64(left, lt, right, rt);
    case NTYPE_DEC: case NTYPE_DEC4: case NTYPE_DEC8:
        return dop_data_add_dec(left, lt, right, rt);
    case NTYPE_REAL:
        return dop_data_add_float(left, lt, right, rt);
    case NTYPE_DOUBLE:
        return dop_data_add_double(left, lt, right, rt);
    case NTYPE_CHAR: case NTYPE_CHAR_NOPAD: case NTYPE_VARCHAR: case NTYPE_TEXT:
        return dop_data_add_str(left, lt, right, rt);
    case NTYPE_DATE: case NTYPE_TIME: case NTYPE_TIMESTAMP: case NTYPE_TIMESTAMP2:
        return datetime_op(left, lt, right, rt, Op::add);
    case NTYPE_IVYM:
        return dop_data_add_ivym(left, lt, right, rt);
    case NTYPE_IVDT:
        return dop_data_add_ivdt(left, lt, right, rt);
    default:
        return DTA_EC_UNSUPPORTED;
    }
}

// ---------------------------------------------------------------- differences

int32_t dop_data_sub_int(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt)
{
    return int_op(left, lt, right, rt, Op::sub);
}

int32_t dop_data_sub_int64(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt)
{
    return int64_op(left, lt, right, rt, Op::sub);
}

int32_t dop_data_sub_dec(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt)
{
    return dec_op(left, lt, right, rt, Op::sub);
}

int32_t dop_data_sub_float(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt)
{
    return float_op(left, lt, right, rt, Op::sub);
}

int32_t dop_data_sub_double(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt)
{
    return double_op(left, lt, right, rt, Op::sub);
}

// Unlike the sum, this takes no date/time value on the right.
int32_t dop_data_sub_ivym(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt)
{
    return interval_op<YmFamily>(left, lt, right, rt, Op::sub);
}

int32_t dop_data_sub_ivdt(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt)
{
    return interval_op<DtFamily>(left, lt, right, rt, Op::sub);
}

int32_t dop_data_sub(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt)
{
    // Must precede the switch, which has no case for the NULL type and would refuse it.
    if (null_type_left(left, lt))
        return 0;
    switch (lt->type) {
    case NTYPE_TINYINT: case NTYPE_SMALLINT: case NTYPE_INT:
        return dop_data_sub_int(left, lt, right, rt);
    case NTYPE_BIGINT:
        return dop_data_sub_int64(left, lt, right, rt);
    case NTYPE_DEC: case NTYPE_DEC4: case NTYPE_DEC8:
        return dop_data_sub_dec(left, lt, right, rt);
    case NTYPE_REAL:
        return dop_data_sub_float(left, lt, right, rt);
    case NTYPE_DOUBLE:
        return dop_data_sub_double(left, lt, right, rt);
    // One type more than in dop_data_add, in step with the exception datetime_op makes for
    // differences.
    case NTYPE_DATE: case NTYPE_TIME: case NTYPE_TIMESTAMP: case NTYPE_TIMESTAMP2: case NTYPE_DATETIME2_TZ:
        return datetime_op(left, lt, right, rt, Op::sub);
    case NTYPE_IVYM:
        return dop_data_sub_ivym(left, lt, right, rt);
    case NTYPE_IVDT:
        return dop_data_sub_ivdt(left, lt, right, rt);
    default:
        return DTA_EC_UNSUPPORTED;
    }
}

// ---------------------------------------------------------------- quotients

int32_t dop_data_div_int(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt, dop_data* q)
{
    if (!narrow_int(lt->type) || !int_cell(rt->type))
        return DTA_EC_UNSUPPORTED;
    // Tested before the divisor, so NULL divided by 0 is NULL and not an error.
    const int32_t st = result_status(left, right, q);
    if (st == 0)
        return 0;
    if (right->i.v == 0)
        return DTA_EC_DIV_ZERO;
    // In 64 bits INT32_MIN / -1 is an ordinary value that then fails to fit.
    return put_quotient(q, st, int64_t{left->i.v} / right->i.v);
}

int32_t dop_data_div_int64(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt, dop_data* q)
{
    if (lt->type != NTYPE_BIGINT || rt->type != NTYPE_BIGINT)
        return DTA_EC_UNSUPPORTED;
    const int32_t st = result_status(left, right, q);
    if (st == 0)
        return 0;
    const int64_t a = left->l.v, b = right->l.v;
    if (b == 0)
        return DTA_EC_DIV_ZERO;
    // This quotient would be 2^63, which no int64_t holds; the division itself is undefined, so
    // put_quotient's test would come too late.
    if (a == INT64_MIN && b == -1)
        return DTA_EC_OVERFLOW;
    // A quotient beyond 32 bits is refused rather than kept as its low
    // 32 bits: a wrong bucket number reported as success.
    return put_quotient(q, st, a / b);
}

int32_t dop_data_div_dec(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt, dop_data* q)
{
    if (!ntype_is_dec_id(lt->type) || !ntype_is_dec_id(rt->type))
        return DTA_EC_UNSUPPORTED;
    const int32_t st = result_status(left, right, q);
    if (st == 0)
        return 0;
    xdec v;
    // There is no divisor test here as in the neighbouring functions; xdec_div has to report a
    // zero divisor.
    int32_t rc = xdec_div(&left->dec.v, &right->dec.v, &v);
    if (rc < 0)
        return rc;
    // rc is reused as the conversion's error output and therefore needs its own test before d is
    // used.
    const double d = xdec_get_double(&v, &rc, 0);
    if (rc < 0)
        return rc;
    return put_floor(q, st, d);
}

int32_t dop_data_div_float(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt, dop_data* q)
{
    if (lt->type != NTYPE_REAL || rt->type != NTYPE_REAL)
        return DTA_EC_UNSUPPORTED;
    const int32_t st = result_status(left, right, q);
    if (st == 0)
        return 0;
    // The comparison also catches -0.0. A NaN compares unequal to everything, hence the separate
    // test.
    if (right->f.v == 0 || std::isnan(right->f.v))
        return DTA_EC_DIV_ZERO;
    const float v = left->f.v / right->f.v;
    // With FLOAT_MODE nonzero this is skipped, but an infinite quotient is still refused by
    // put_floor.
    if (range_checked() && ntype_is_float_overflow(v) < 0)
        return DTA_EC_OVERFLOW;
    return put_floor(q, st, v);
}

int32_t dop_data_div_double(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt, dop_data* q)
{
    if (lt->type != NTYPE_DOUBLE || rt->type != NTYPE_DOUBLE)
        return DTA_EC_UNSUPPORTED;
    const int32_t st = result_status(left, right, q);
    if (st == 0)
        return 0;
    if (right->d.v == 0 || std::isnan(right->d.v))
        return DTA_EC_DIV_ZERO;
    // For example 7.0 / 2.0 is 3.5 and yields 3, while -7.0 / 2.0 yields -4.
    const double v = left->d.v / right->d.v;
    if (range_checked() && ntype_is_double_overflow(v) < 0)
        return DTA_EC_OVERFLOW;
    return put_floor(q, st, v);
}

int32_t dop_data_div_ivym(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt, dop_data* q)
{
    return interval_div<YmFamily>(left, lt, right, rt, q);
}

int32_t dop_data_div_ivdt(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt, dop_data* q)
{
    return interval_div<DtFamily>(left, lt, right, rt, q);
}

int32_t dop_data_div(dop_data* left, const ntype* lt, const dop_data* right, const ntype* rt, dop_data* q)
{
    if (null_type_left(left, lt))
        return 0;
    // Only types with a quotient function appear; text and date/time values on the left end in the
    // default.
    switch (lt->type) {
    case NTYPE_TINYINT: case NTYPE_SMALLINT: case NTYPE_INT:
        return dop_data_div_int(left, lt, right, rt, q);
    case NTYPE_BIGINT:
        return dop_data_div_int64(left, lt, right, rt, q);
    case NTYPE_DEC: case NTYPE_DEC4: case NTYPE_DEC8:
        return dop_data_div_dec(left, lt, right, rt, q);
    case NTYPE_REAL:
        return dop_data_div_float(left, lt, right, rt, q);
    case NTYPE_DOUBLE:
        return dop_data_div_double(left, lt, right, rt, q);
    case NTYPE_IVYM:
        return dop_data_div_ivym(left, lt, right, rt, q);
    case NTYPE_IVDT:
        return dop_data_div_ivdt(left, lt, right, rt, q);
    default:
        return DTA_EC_UNSUPPORTED;
    }
}

} // extern "C"
