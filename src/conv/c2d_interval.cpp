// Application values toward interval columns.
//
// Integers and structures are read with memcpy (application buffers sit at any alignment) into
// 64-bit fields, checked, and written once as the stored form; text goes through the interval
// readers of the calculus.

#include "conv/c2d_interval.h"

#include "calc/interval_text.h"
#include "calc/interval_value.h"
#include "conv/c2d_work.h"
#include "conv/conv_value.h"
#include "conv/rvi_types.h"
#include "errlog/errstk.h"
#include "rvi.h"

#include <stddef.h>
#include <string.h>

#include <type_traits>

namespace {

// Converts bound application values into stored interval records. Integers, interval structures
// and text each have their own templates, which check the value against the column's type word,
// build an interval_ym or interval_dt and hand it to put_ym or put_dt to be written. The extern
// "C" block at the end binds each exported name to one instantiation. Consumed counts are set only
// after the record is written, so a refused value leaves them as they were.
uint32_t type_word(const dtype_info* dt)
{
    return static_cast<uint32_t>(dt->scale) & 0xFFFFu;
}

// Writes an interval value as its stored form of N bytes.
template <typename V, void (*Write)(const V*, uint8_t*), uint64_t N>
int32_t put_rec(const V& v, void* dst, uint64_t cap, uint64_t* out_len)
{
    // Tested before anything else, so a refusal leaves both dst and out_len untouched.
    if (cap < N)
        return RVI_ERR_STRING_TRUNCATED;
    uint8_t rec[N];
    Write(&v, rec);
    memcpy(dst, rec, N);
    *out_len = N;
    return RVI_WARN_SUCCESS;
}

int32_t put_ym(const interval_ym& v, void* dst, uint64_t cap, uint64_t* out_len)
{
    return put_rec<interval_ym, zv_interval_ym_write_to_rec, INTERVAL_YM_REC_LEN>(v, dst, cap, out_len);
}

int32_t put_dt(const interval_dt& v, void* dst, uint64_t cap, uint64_t* out_len)
{
    return put_rec<interval_dt, zv_interval_dt_write_to_rec, INTERVAL_DT_REC_LEN>(v, dst, cap, out_len);
}

// An integer source as its magnitude and sign.
template <typename S> uint64_t magnitude(const void* src, bool* neg)
{
    S s;
    memcpy(&s, src, sizeof s);
    // For int8_t -128 the cast gives 2^64 - 128, and subtracting that from 0 gives 128. Unsigned
    // sources skip the sign test altogether.
    if constexpr (std::is_signed_v<S>) {
        *neg = s < 0;
        // Through unsigned arithmetic: the magnitude of the smallest value has no signed form.
        return s < 0 ? 0 - static_cast<uint64_t>(s) : static_cast<uint64_t>(s);
    } else {
        *neg = false;
        return static_cast<uint64_t>(s);
    }
}

// Range-checks the magnitude, then puts the sign back. iv is value-initialised, so the field not
// chosen and the type word stay 0.
template <typename S> C2D_CONV_DECL(int_to_ym)
{
    (void)ctx;
    const int32_t kind = INTERVAL_TYPE_KIND(type_word(dt));
    // Tested before the range, so a YEAR TO MONTH column answers "not convertible" even for a
    // value that is also too large.
    if (kind != INTERVAL_KIND_YEAR && kind != INTERVAL_KIND_MONTH)
        return RVI_ERR_TYPE_NOT_CONVERTIBLE;
    bool neg = false;
    const uint64_t mag = magnitude<S>(src, &neg);
    // The negative side reaches one further: -2,147,483,648 has magnitude 2^31 and passes, while
    // +2,147,483,648 is refused.
    if (mag > (neg ? uint64_t{1} << 31 : uint64_t{INT32_MAX}))
        return RVI_ERR_DATA_OUT_OF_RANGE;
    // The negation happens in 64-bit unsigned arithmetic and is narrowed afterwards. Negating an
    // int32_t instead would overflow for magnitude 2^31.
    const int32_t v = neg ? static_cast<int32_t>(0 - mag) : static_cast<int32_t>(mag);
    interval_ym iv{};
    (kind == INTERVAL_KIND_YEAR ? iv.years : iv.months) = v;
    const int32_t rc = put_ym(iv, dst, dst_cap, out_len);
    if (rc == RVI_WARN_SUCCESS)
        rvi_c2d_set_consumed(src_len, out_chars, out_bytes);
    return rc;
}

template <typename S> C2D_CONV_DECL(int_to_dt)
{
    (void)ctx;
    const uint32_t word = type_word(dt);
    bool neg = false;
    const uint64_t mag = magnitude<S>(src, &neg);
    // Here the range is tested before the kind, the reverse of int_to_ym, so an oversized value
    // for a multi-field column reports the range error. With leading precision 2, 99 passes and
    // 100 is refused. The narrowing casts that follow rely on this bound.
    if (mag > static_cast<uint64_t>(rvi_get_intv_max_lead(INTERVAL_TYPE_LEAD(word))))
        return RVI_ERR_DATA_OUT_OF_RANGE;
    const int32_t v = neg ? -static_cast<int32_t>(mag) : static_cast<int32_t>(mag);
    interval_dt iv{};
    switch (INTERVAL_TYPE_KIND(word)) {
    case INTERVAL_KIND_DAY:
        iv.days = v;
        break;
    case INTERVAL_KIND_HOUR:
        iv.hours = v;
        break;
    case INTERVAL_KIND_MINUTE:
        iv.minutes = v;
        break;
    case INTERVAL_KIND_SECOND:
        iv.seconds = v;
        break;
    // Multi-field kinds end here, before anything has been written.
    default:
        return RVI_ERR_TYPE_NOT_CONVERTIBLE;
    }
    const int32_t rc = put_dt(iv, dst, dst_cap, out_len);
    if (rc == RVI_WARN_SUCCESS)
        rvi_c2d_set_consumed(src_len, out_chars, out_bytes);
    return rc;
}

uint32_t load_u32(const void* src, size_t off)
{
    uint32_t v;
    memcpy(&v, static_cast<const uint8_t*>(src) + off, sizeof v);
    return v;
}

// Only a sign of exactly 1 negates; 0, -1 or any other value counts as positive.
bool negative(const void* src)
{
    int16_t sign;
    memcpy(&sign, static_cast<const uint8_t*>(src) + offsetof(rvi_interval, sign), sizeof sign);
    return sign == 1;
}

// Year-month structures: bit 0 of Fields takes the years, bit 1 the months.
template <unsigned Fields> C2D_CONV_DECL(iv_to_ym)
{
    (void)ctx;
    // A field outside Fields is never read, so whatever the application left in it cannot reach
    // the record or cause a range error.
    const uint32_t y = Fields & 1u ? load_u32(src, offsetof(rvi_interval, v.ym.year)) : 0;
    const uint32_t m = Fields & 2u ? load_u32(src, offsetof(rvi_interval, v.ym.month)) : 0;
    // The bound is the same for both signs, so the negations below cannot overflow. Unlike
    // int_to_ym, this path also refuses a magnitude of 2^31 when the sign is negative.
    if (y > INT32_MAX || m > INT32_MAX)
        return RVI_ERR_DATA_OUT_OF_RANGE;
    const bool neg = negative(src);
    interval_ym iv{};
    iv.years = neg ? -static_cast<int32_t>(y) : static_cast<int32_t>(y);
    iv.months = neg ? -static_cast<int32_t>(m) : static_cast<int32_t>(m);
    iv.type = type_word(dt);
    const int32_t rc = put_ym(iv, dst, dst_cap, out_len);
    if (rc == RVI_WARN_SUCCESS)
        rvi_c2d_set_consumed(src_len, out_chars, out_bytes);
    return rc;
}

// Day-time units, largest first, and the seconds each holds.
enum : int { kDay, kHour, kMinute, kSecond, kUnits };
// Each entry divides all larger ones, so the ratios taken in iv_to_dt are exact: a day holds 86400
// / 3600 = 24 hours.
constexpr uint64_t kSecondsOf[kUnits] = {86400, 3600, 60, 1};
// Indexed by the same unit numbers as kSecondsOf; the two arrays must keep the same order.
constexpr size_t kFieldOff[kUnits] = {offsetof(rvi_interval, v.ds.day), offsetof(rvi_interval, v.ds.hour),
                                      offsetof(rvi_interval, v.ds.minute), offsetof(rvi_interval, v.ds.second)};

// The column's leading unit, or -1 for a kind outside DAY .. SECOND.
int lead_unit(int32_t kind)
{
    // The range tests here rely on the kind constants of each leading unit being numbered
    // consecutively.
    if (kind >= INTERVAL_KIND_DAY && kind <= INTERVAL_KIND_DAY_TO_SECOND)
        return kDay;
    if (kind >= INTERVAL_KIND_HOUR && kind <= INTERVAL_KIND_HOUR_TO_SECOND)
        return kHour;
    if (kind == INTERVAL_KIND_MINUTE || kind == INTERVAL_KIND_MINUTE_TO_SECOND)
        return kMinute;
    if (kind == INTERVAL_KIND_SECOND)
        return kSecond;
    return -1;
}

bool ends_in_second(int32_t kind)
{
    return kind == INTERVAL_KIND_DAY_TO_SECOND || kind == INTERVAL_KIND_HOUR_TO_SECOND ||
           kind == INTERVAL_KIND_MINUTE_TO_SECOND || kind == INTERVAL_KIND_SECOND;
}

// Day-time structures: From .. To are the source's units, Frac whether it has a fraction.
template <int From, int To, bool Frac> C2D_CONV_DECL(iv_to_dt)
{
    (void)ctx;
    const uint32_t word = type_word(dt);
    const int32_t kind = INTERVAL_TYPE_KIND(word);
    const int lead = lead_unit(kind);
    // lead indexes the arrays below, so -1 must not get past this point.
    if (lead < 0)
        return RVI_ERR_TYPE_NOT_CONVERTIBLE;

    // Re-expressed in 64 bits: no sum of 32-bit fields times 86,400 comes near the limit.
    uint64_t out[kUnits] = {};
    for (int u = From; u <= To; ++u) {
        const uint64_t f = load_u32(src, kFieldOff[u]);
        if (u < lead) {
            // Units above the leading one fold into it: 2 days 3 hours into an HOUR column gives 2
            // * 24 = 48, and the hours field then adds 3, making 51.
            out[lead] += f * (kSecondsOf[u] / kSecondsOf[lead]);
        } else if (u == From && From > lead) {
            uint64_t t = f * kSecondsOf[u];
            // Splits a smaller leading unit upwards: 50 hours into a DAY column is 180,000
            // seconds, giving 2 days with 7,200 seconds left, then 2 hours. Stopping at u loses
            // nothing, because t started as a multiple of that unit.
            for (int k = lead; k <= u; ++k) {
                out[k] += t / kSecondsOf[k];
                t %= kSecondsOf[k];
            }
        } else {
            // Added as given, without carrying: 23 hours 70 minutes into an HOUR TO MINUTE column
            // keeps 70 in minutes.
            out[u] += f;
        }
    }

    uint64_t micro = 0;
    if constexpr (Frac) {
        const uint32_t ns = load_u32(src, offsetof(rvi_interval, v.ds.fraction));
        if (ns > 999999999u)
            return RVI_ERR_DATA_OUT_OF_RANGE;
        // Integer division drops the last three digits: 1,999 ns becomes 1 microsecond. The
        // largest result is 999,999, so the later cast to 32 bits fits.
        micro = ns / 1000;
        // The microseconds themselves meet the fraction's maximum: nothing is rounded away.
        if (ends_in_second(kind) &&
            micro > static_cast<uint64_t>(rvi_get_intv_max_lead(INTERVAL_TYPE_FRAC(word))))
            return RVI_ERR_DATA_OUT_OF_RANGE;
    }

    // Must follow the loop, since folding can push the leading field past its precision: 5 days
    // into HOUR with precision 2 is 120, above 99.
    if (out[lead] > static_cast<uint64_t>(rvi_get_intv_max_lead(INTERVAL_TYPE_LEAD(word))))
        return RVI_ERR_DATA_OUT_OF_RANGE;
    // The precision test covers only the leading field, so this one guards the others before they
    // are cast: 3,000,000,000 minutes below an hour field is refused here.
    for (uint64_t f : out)
        if (f > INT32_MAX) // a carried field the stored 32 bits cannot hold
            return RVI_ERR_DATA_OUT_OF_RANGE;
    // The sign applies to every field, so a negative 1 day 2 hours is stored as -1 and -2.
    const int32_t s = negative(src) ? -1 : 1;
    interval_dt iv{};
    iv.days = s * static_cast<int32_t>(out[kDay]);
    iv.hours = s * static_cast<int32_t>(out[kHour]);
    iv.minutes = s * static_cast<int32_t>(out[kMinute]);
    iv.seconds = s * static_cast<int32_t>(out[kSecond]);
    iv.microseconds = s * static_cast<int32_t>(micro);
    iv.type = word;
    const int32_t rc = put_dt(iv, dst, dst_cap, out_len);
    if (rc == RVI_WARN_SUCCESS)
        rvi_c2d_set_consumed(src_len, out_chars, out_bytes);
    return rc;
}

// Takes the text into t, parses it for the column's type word and writes the result. Any parser
// failure comes back as the same conversion error, and the parser's own code is dropped.
template <bool YM> C2D_CONV_DECL(text_to_iv)
{
    rvi_c2d_text t;
    int32_t rc = rvi_c2d_text_take(src, src_len, ctx, &t);
    if (rc != RVI_WARN_SUCCESS)
        return rc;
    // An environment of this call: the readers' error pushes go nowhere shared.
    exec_env env{nullptr, 0, 0, 0};
    if constexpr (YM) {
        interval_ym v{};
        if (zv_interval_ym_from_char(&env, t.buf, &v, type_word(dt)) != 0)
            return RVI_ERR_CONVERT_STRING;
        rc = put_ym(v, dst, dst_cap, out_len);
    } else {
        interval_dt v{};
        if (zv_interval_dt_from_char(&env, t.buf, &v, type_word(dt)) != 0)
            return RVI_ERR_CONVERT_STRING;
        rc = put_dt(v, dst, dst_cap, out_len);
    }
    if (rc != RVI_WARN_SUCCESS)
        return rc;
    *out_chars = rvi_c2d_text_consumed(ctx, &t, src_len);
    *out_bytes = static_cast<uint64_t>(src_len);
    return RVI_WARN_SUCCESS;
}

} // namespace

extern "C" {

// The template arguments must match the source's C layout: the integer type sets the width read
// and the signedness, From and To name the structure fields read, and Frac is true exactly where
// To is kSecond.
C2D_CONV_FORWARD(rvi_cchr2divYM, text_to_iv<true>)
C2D_CONV_FORWARD(rvi_cchr2divDT, text_to_iv<false>)

C2D_CONV_FORWARD(rvi_csshort2divYM, int_to_ym<int16_t>)
C2D_CONV_FORWARD(rvi_csshort2divDT, int_to_dt<int16_t>)
C2D_CONV_FORWARD(rvi_cushort2divYM, int_to_ym<uint16_t>)
C2D_CONV_FORWARD(rvi_cushort2divDT, int_to_dt<uint16_t>)
C2D_CONV_FORWARD(rvi_cslong2divYM, int_to_ym<int32_t>)
C2D_CONV_FORWARD(rvi_cslong2divDT, int_to_dt<int32_t>)
C2D_CONV_FORWARD(rvi_culong2divYM, int_to_ym<uint32_t>)
C2D_CONV_FORWARD(rvi_culong2divDT, int_to_dt<uint32_t>)
C2D_CONV_FORWARD(rvi_cstint2divYM, int_to_ym<int8_t>)
C2D_CONV_FORWARD(rvi_cstint2divDT, int_to_dt<int8_t>)
C2D_CONV_FORWARD(rvi_cutint2divYM, int_to_ym<uint8_t>)
C2D_CONV_FORWARD(rvi_cutint2divDT, int_to_dt<uint8_t>)
C2D_CONV_FORWARD(rvi_csbint2divYM, int_to_ym<int64_t>)
C2D_CONV_FORWARD(rvi_csbint2divDT, int_to_dt<int64_t>)
C2D_CONV_FORWARD(rvi_cubint2divYM, int_to_ym<uint64_t>)
C2D_CONV_FORWARD(rvi_cubint2divDT, int_to_dt<uint64_t>)

C2D_CONV_FORWARD(rvi_civY2divYM, iv_to_ym<1>)
C2D_CONV_FORWARD(rvi_civM2divYM, iv_to_ym<2>)
C2D_CONV_FORWARD(rvi_civYM2divYM, iv_to_ym<3>)

C2D_CONV_FORWARD(rvi_civD2divDT, iv_to_dt<kDay, kDay, false>)
C2D_CONV_FORWARD(rvi_civH2divDT, iv_to_dt<kHour, kHour, false>)
C2D_CONV_FORWARD(rvi_civMI2divDT, iv_to_dt<kMinute, kMinute, false>)
C2D_CONV_FORWARD(rvi_civS2divDT, iv_to_dt<kSecond, kSecond, true>)
C2D_CONV_FORWARD(rvi_civDH2divDT, iv_to_dt<kDay, kHour, false>)
C2D_CONV_FORWARD(rvi_civDMI2divDT, iv_to_dt<kDay, kMinute, false>)
C2D_CONV_FORWARD(rvi_civDS2divDT, iv_to_dt<kDay, kSecond, true>)
C2D_CONV_FORWARD(rvi_civHMI2divDT, iv_to_dt<kHour, kMinute, false>)
C2D_CONV_FORWARD(rvi_civHS2divDT, iv_to_dt<kHour, kSecond, true>)
C2D_CONV_FORWARD(rvi_civMIS2divDT, iv_to_dt<kMinute, kSecond, true>)

} // extern "C"
