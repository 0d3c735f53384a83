// Position-in-range estimators (see dta_cmp_percent.h).
#include "types/dta_cmp_percent.h"

#include <algorithm>

#include "calc/date_arith.h"
#include "calc/date_calendar.h"
#include "calc/date_diff.h"
#include "calc/dec_arith.h"
#include "calc/dec_conv.h"
#include "calc/interval_arith.h"
#include "types/dop.h"
#include "types/dta_var.h"
#include "types/ntype.h"

namespace {

const dop_data* cell(const void* p)
{
    return static_cast<const dop_data*>(p);
}

// v / d of two measures, 1.0 for an empty range.
template <typename T> double fraction(T v, T d)
{
    if (d == 0)
        return 1.0;
    // Both sides are converted before dividing, as 5 / 20 in integers would be 0 and not 0.25. The
    // result is not held to 0..1: 30 in the range 0 to 20 gives 1.5.
    return static_cast<double>(v) / static_cast<double>(d);
}

// REAL and DOUBLE: differences taken in double; an empty range, a NaN or a
// difference beyond the type's finite range gives 1.0.
template <int32_t (*Overflows)(double)> double real_fraction(double low, double value, double high)
{
    const double d = high - low, v = value - low;
    // A value unequal to itself is NaN, so these tests catch a NaN in any of the three inputs as
    // well as infinity minus infinity. For REAL, bounds of -3e38 and 3e38 give a d of 6e38, which
    // fits a double but not the type, hence 1.0.
    if (d == 0 || d != d || v != v || Overflows(d) != 0 || Overflows(v) != 0)
        return 1.0;
    return v / d;
}

// Only year, month and day are used, so differences come out in whole days, across month and year
// ends too.
int32_t day_number(const zvtime& t)
{
    int32_t y = 0, m = 0, d = 0;
    zvtime_decode_date(t, &y, &m, &d);
    return zvtime_calc_n_days_from_zero(y, m, d);
}

// Whole seconds of a - b as an interval of the given type word, both moved
// to UTC first.  A failed subtraction is not reported: it counts as zero.
int64_t seconds_between(exec_env* ctx, const zvtime& a, const zvtime& b, uint32_t type)
{
    interval_dt iv{0, 0, 0, 0, 0, type};
    // In span_fraction a zero from here means two things: for the high bound the range looks empty
    // and the result is 1.0, for the value alone it is 0.0.
    if (datetime_sub_datetime_into_interval_dttz(ctx, &a, &b, &iv, type) != 0)
        return 0;
    return zvtime_iv_dt_sum(&iv);
}

constexpr uint32_t kTimeSpan = INTERVAL_TYPE(INTERVAL_KIND_HOUR_TO_SECOND, 9, 0);     // 2448
constexpr uint32_t kTimestampSpan = INTERVAL_TYPE(INTERVAL_KIND_DAY_TO_SECOND, 9, 0); // 1680
// Pins the encoded type words, so that a change to INTERVAL_TYPE or the kinds stops the build.
static_assert(kTimeSpan == 2448 && kTimestampSpan == 1680);

double span_fraction(exec_env* ctx, const void* low, const void* value, const void* high, uint32_t type)
{
    const zvtime& l = cell(low)->dt.v;
    return fraction(seconds_between(ctx, cell(value)->dt.v, l, type), seconds_between(ctx, cell(high)->dt.v, l, type));
}

// ---- strings and binaries ----
constexpr uint32_t kLeadBytes = 20;

struct Bytes {
    const unsigned char* p;
    uint32_t len;
};

Bytes bytes_of(const void* c)
{
    // This has to stay a reference: the bytes of a short value lie inside the cell, and a pointer
    // into a local copy would dangle after the return. Bytes owns nothing and is good only as long
    // as the cell.
    const nstr& s = cell(c)->str;
    return {reinterpret_cast<const unsigned char*>(rvi::types::nstr_bytes(&s)), s.len};
}

template <bool Fold> int32_t at(const Bytes& b, uint32_t i)
{
    const unsigned char c = b.p[i];
    // Folds ASCII letters byte by byte, without regard to multibyte characters. The int32_t result
    // lets callers subtract two bytes and go below zero.
    if (Fold && c >= 'A' && c <= 'Z')
        return c - 'A' + 'a';
    return c;
}

// The string rule (Text) or the binary rule: see dta_cmp_percent.h.
template <bool Text, bool Fold> double lead_fraction(const void* low_c, const void* value_c, const void* high_c)
{
    const Bytes low = bytes_of(low_c), value = bytes_of(value_c), high = bytes_of(high_c);
    // The 20-byte limit keeps the base-256 sums near 2^160 at most, and near 2^320 with the tail
    // below, well inside the range of a double.
    const uint32_t n = std::min({low.len, value.len, high.len, kLeadBytes});
    double v = 0, d = 0;
    bool passed = false;
    for (uint32_t i = 0; i < n; i++) {
        const int32_t lo = at<Fold>(low, i), va = at<Fold>(value, i), hi = at<Fold>(high, i);
        // With no earlier byte above low's, the value sorts before low. Otherwise it is already
        // past low and the sums so far stand: low "az", value "ba", high "da" stop at the second
        // byte with 1 / 3.
        if (Text && lo > va) {
            if (!passed)
                return 0.0;
            break;
        }
        // Negative differences act as borrows in the binary rule: low 01 FF and value 02 00 give 1
        // * 256 - 255 = 1.
        v = v * 256 + (va - lo);
        d = d * 256 + (hi - lo);
        if (va > lo)
            passed = true;
    }
    const auto capped = [](double r) { return Text ? std::min(r, 1.0) : r; };
    if (d != 0)
        return capped(v / d);
    if (high.len == value.len)
        return 1.0;
    // Reached when low and high agree over the bytes compared. n is no larger than either length,
    // so the subtraction cannot wrap. m is 0 when the value or high ends at n.
    const uint32_t m = std::min(std::min(value.len, high.len) - n, kLeadBytes);
    if (m == 0)
        return 0.0;
    // Low takes no part from here, even if it is longer. Low "ab", value "ab2", high "abdz" give
    // 50 / 100 = 0.5.
    for (uint32_t i = n; i < n + m; i++) {
        v = v * 256 + at<Fold>(value, i);
        d = d * 256 + at<Fold>(high, i);
    }
    if (d == 0)
        return 1.0;
    return capped(v / d);
}

} // namespace

extern "C" {

double dta_cmp_percent_int(exec_env*, const void* low, const void* value, const void* high)
{
    // Held as double so that the differences cannot overflow int32_t: the full range is
    // 4294967295.
    const double l = cell(low)->i.v;
    return fraction(cell(value)->i.v - l, cell(high)->i.v - l);
}

double dta_cmp_percent_int64(exec_env*, const void* low, const void* value, const void* high)
{
    // Above 2^53 the conversion rounds, so bounds of 2^53 and 2^53 + 1 become equal and give 1.0.
    const auto l = static_cast<double>(cell(low)->l.v);
    return fraction(static_cast<double>(cell(value)->l.v) - l, static_cast<double>(cell(high)->l.v) - l);
}

double dta_cmp_percent_float(exec_env*, const void* low, const void* value, const void* high)
{
    return real_fraction<ntype_is_float_overflow>(cell(low)->f.v, cell(value)->f.v, cell(high)->f.v);
}

double dta_cmp_percent_double(exec_env*, const void* low, const void* value, const void* high)
{
    return real_fraction<ntype_is_double_overflow>(cell(low)->d.v, cell(value)->d.v, cell(high)->d.v);
}

double dta_cmp_percent_dec(exec_env*, const void* low, const void* value, const void* high)
{
    xdec v = xdec_zero, d = xdec_zero, q = xdec_zero;
    xdec_sub(&cell(value)->dec.v, &cell(low)->dec.v, &v);
    xdec_sub(&cell(high)->dec.v, &cell(low)->dec.v, &d);
    // The division is done in decimals and only the quotient becomes a double, so bounds too close
    // to differ as doubles still form a range.
    if (xdec_cmp(&d, &xdec_zero) == 0)
        return 1.0;
    if (xdec_div(&v, &d, &q) != 0)
        return 1.0;
    int32_t code = 0;
    return xdec_get_double(&q, &code, 0);
}

double dta_cmp_percent_date(exec_env*, const void* low, const void* value, const void* high)
{
    const int32_t l = day_number(cell(low)->dt.v);
    return fraction(day_number(cell(value)->dt.v) - l, day_number(cell(high)->dt.v) - l);
}

double dta_cmp_percent_time(exec_env* ctx, const void* low, const void* value, const void* high)
{
    return span_fraction(ctx, low, value, high, kTimeSpan);
}

double dta_cmp_percent_timestamp(exec_env* ctx, const void* low, const void* value, const void* high)
{
    return span_fraction(ctx, low, value, high, kTimestampSpan);
}

double dta_cmp_percent_ivym(exec_env*, const void* low, const void* value, const void* high)
{
    // An interval has several fields, so each difference is brought to a single number before
    // dividing.
    interval_ym v{}, d{};
    interval_ym_sub(&cell(value)->ym.v, &cell(low)->ym.v, &v);
    interval_ym_sub(&cell(high)->ym.v, &cell(low)->ym.v, &d);
    return fraction(zvtime_iv_ym_sum(&v), zvtime_iv_ym_sum(&d));
}

double dta_cmp_percent_ivdt(exec_env*, const void* low, const void* value, const void* high)
{
    interval_dt v{}, d{};
    interval_dt_sub(&cell(value)->ds.v, &cell(low)->ds.v, &v);
    interval_dt_sub(&cell(high)->ds.v, &cell(low)->ds.v, &d);
    return fraction(zvtime_iv_dt_sum(&v), zvtime_iv_dt_sum(&d));
}

double dta_cmp_percent_str(exec_env*, const void* low, const void* value, const void* high)
{
    // Folding changes the answer: "B" between "a" and "c" gives 0.5 folded, but 0.0 unfolded, as
    // 66 is below 97.
    if (global_dta_var.case_sensitive == 0)
        return lead_fraction<true, true>(low, value, high);
    return lead_fraction<true, false>(low, value, high);
}

// Without the Text rule nothing is capped, so a value outside the bounds can give less than 0 or
// more than 1.
double dta_cmp_percent_bin(exec_env*, const void* low, const void* value, const void* high)
{
    return lead_fraction<false, false>(low, value, high);
}

// Slots 12, 19 and 28 are empty here though the comparator tables fill them, so a type that can be
// compared may still have no estimator.
const dta_cmp_percent_fn dta_cmp_percent_fun_cluster[DTA_CMP_PERCENT_N_SLOTS] = {
    dta_cmp_percent_str,       dta_cmp_percent_str,       dta_cmp_percent_str,       // 0 1 2
    dta_cmp_percent_int,       nullptr,                   dta_cmp_percent_int,       // 3 4 5
    dta_cmp_percent_int,       dta_cmp_percent_int,       dta_cmp_percent_int64,     // 6 7 8
    dta_cmp_percent_dec,       dta_cmp_percent_float,     dta_cmp_percent_double,    // 9 10 11
    nullptr,                   nullptr,                   dta_cmp_percent_date,      // 12 13 14
    dta_cmp_percent_time,      dta_cmp_percent_timestamp, dta_cmp_percent_bin,       // 15 16 17
    dta_cmp_percent_bin,       nullptr,                   dta_cmp_percent_ivym,      // 18 19 20
    dta_cmp_percent_ivdt,      dta_cmp_percent_time,      dta_cmp_percent_timestamp, // 21 22 23
    dta_cmp_percent_dec,       dta_cmp_percent_dec,       dta_cmp_percent_timestamp, // 24 25 26
    dta_cmp_percent_timestamp, nullptr,                   nullptr,                   // 27 28 29
};

dta_cmp_percent_fn dta_cmp_percent_fun_search(uint16_t type)
{
    return type < DTA_CMP_PERCENT_N_SLOTS ? dta_cmp_percent_fun_cluster[type] : nullptr;
}

} // extern "C"
