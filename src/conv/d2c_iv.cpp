// Server values into the application's interval structure.  Every source comes down to
// magnitudes and a sign, which one builder per family (single field, year-month, day-time)
// re-expresses in the target's fields in 64 bits; the single values and the row ranges call
// the same builders, so both roads give the same structure for the same value.

#include "conv/d2c_iv.h"

#include "batch/bdta3.h"
#include "calc/dec_conv.h"
#include "calc/dec_value.h"
#include "calc/interval_text.h"
#include "calc/interval_value.h"
#include "conv/rvi_text.h"
#include "rvi.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

namespace {

using rvi::calc::interval_dt_held_mask;
using rvi::calc::interval_kind_is_dt;
using rvi::calc::interval_kind_is_ym;

constexpr uint32_t kWidth = sizeof(rvi_interval);
constexpr uint64_t kFieldMax = UINT32_MAX;
// Interval text is read from a terminated copy; longer text is cut to the copy's room.
constexpr int64_t kWork = 32768;

// C types of the thirteen targets; the interval code of each is its C type less 16.
enum : int16_t { kY = 17, kM, kD, kH, kMI, kS, kYM, kDH, kDMI, kDS, kHMI, kHS, kMIS };

constexpr uint32_t kIntSrc = 0; // consumed: the column's declared length
constexpr uint32_t kDecElem = 30;

uint32_t mag32(int32_t v)
{
    return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}

// Field i (0 .. 4) of the structure, at byte 8 + 4i whatever the kind (conv/conv_value.h);
// false when the magnitude does not fit its 32 bits.
bool set_field(rvi_interval* iv, int i, uint64_t m)
{
    if (m > kFieldMax)
        return false;
    const uint32_t v = static_cast<uint32_t>(m);
    memcpy(reinterpret_cast<uint8_t*>(iv) + 8 + 4 * i, &v, sizeof v);
    return true;
}

int32_t kind_of(const dtype_info* dt)
{
    return INTERVAL_TYPE_KIND(static_cast<uint32_t>(dt->scale) & 0xFFFFu);
}

void clear(rvi_interval* out, int16_t ctype)
{
    memset(out, 0, sizeof *out);
    out->code = ctype - 16;
}

// ---- numbers into one field ----

constexpr int single_field(int16_t ctype)
{
    return ctype == kY || ctype == kD ? 0 : ctype == kM || ctype == kH ? 1 : ctype == kMI ? 2 : 3;
}

struct Num {
    int32_t rc; // negative: the value's answer
    bool neg;
    uint64_t mag;
};

Num of_int(int64_t v)
{
    return Num{0, v < 0, v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v)};
}

// Truncated toward zero; a NaN is 0 and not negative, -0.0 is not negative.  A magnitude of
// 2^32 or more (infinities too) is kept beyond the field's range, for the field to refuse.
Num of_fp(double x)
{
    if (isnan(x))
        return Num{0, false, 0};
    const double a = fabs(x);
    return Num{0, x < 0, a >= 4294967296.0 ? kFieldMax + 1 : static_cast<uint64_t>(a)};
}

Num of_dec(const xdec& v)
{
    int32_t i = 0;
    if (xdec_get_int(&v, &i) != 0)
        return Num{RVI_ERR_CONVERT_FAILURE, false, 0};
    return of_int(i);
}

template <int16_t C> int32_t num_struct(const Num& n, rvi_interval* out)
{
    clear(out, C);
    if (n.rc < 0)
        return n.rc;
    if (!set_field(out, single_field(C), n.mag))
        return RVI_ERR_DATA_OUT_OF_RANGE;
    out->sign = n.neg ? 1 : 0;
    return RVI_WARN_SUCCESS;
}

template <class S> Num read_int(const void* src, uint32_t src_len)
{
    if (src_len < sizeof(S))
        return Num{RVI_ERR_CONVERT_FAILURE, false, 0};
    S s;
    memcpy(&s, src, sizeof s);
    return of_int(s);
}

template <class F> Num read_fp(const void* src, uint32_t src_len)
{
    if (src_len < sizeof(F))
        return Num{RVI_ERR_CONVERT_FAILURE, false, 0};
    F f;
    memcpy(&f, src, sizeof f);
    return of_fp(f);
}

// A stored decimal the reader refuses is a convert failure, never read as zero.
Num read_dec(const void* src, uint32_t src_len)
{
    const auto* rec = static_cast<const uint8_t*>(src);
    if (src_len < 1 || src_len > XDEC_REC_MAX || xdec_validate(rec, static_cast<uint16_t>(src_len)) != 0)
        return Num{RVI_ERR_CONVERT_FAILURE, false, 0};
    xdec v;
    xdec_move_from_nrec(&v, rec, static_cast<uint16_t>(src_len));
    return of_dec(v);
}

// A batch DEC whose length lies outside the stored form is refused like a malformed stored one.
Num dec_elem(const uint8_t* e)
{
    xdec v;
    memcpy(&v, e, sizeof v);
    if (v.len < 1 || v.len > XDEC_REC_MAX)
        return Num{RVI_ERR_CONVERT_FAILURE, false, 0};
    return of_dec(v);
}

// ---- year-month intervals ----

// v of column kind k into YEAR, MONTH or YEAR TO MONTH; the sign follows the source even when
// the written field is 0.
template <int16_t C> int32_t ym_struct(const interval_ym& v, int32_t k, rvi_interval* out)
{
    clear(out, C);
    if (!interval_kind_is_ym(k))
        return RVI_ERR_TYPE_NOT_CONVERTIBLE;
    const uint64_t y = mag32(v.years);
    const uint64_t m = mag32(v.months);
    // The value in years and remaining months, and in months.
    const uint64_t years = k == INTERVAL_KIND_YEAR ? y : k == INTERVAL_KIND_MONTH ? m / 12 : y + m / 12;
    const uint64_t months = k == INTERVAL_KIND_YEAR ? y * 12 : k == INTERVAL_KIND_MONTH ? m : y * 12 + m;
    uint64_t f1 = 0;
    uint64_t f2 = 0;
    if (C == kY) {
        f1 = years;
    } else if (C == kM) {
        f2 = months;
    } else if (k == INTERVAL_KIND_MONTH) {
        f1 = m / 12;
        f2 = m % 12;
    } else {
        f1 = y;
        f2 = k == INTERVAL_KIND_YEAR ? 0 : m;
    }
    if (!set_field(out, 0, f1) || !set_field(out, 1, f2))
        return RVI_ERR_DATA_OUT_OF_RANGE;
    const bool neg = k == INTERVAL_KIND_YEAR    ? v.years < 0
                     : k == INTERVAL_KIND_MONTH ? v.months < 0
                                                : v.years < 0 || v.months < 0;
    out->sign = neg ? 1 : 0;
    return RVI_WARN_SUCCESS;
}

// ---- day-time intervals ----

// Fields 0 .. 3 are days, hours, minutes, seconds; 4 the fraction.
struct DtShape {
    int first, last;
    bool frac;
};

constexpr DtShape dt_shape(int16_t c)
{
    switch (c) {
    case kD:
        return {0, 0, false};
    case kH:
        return {1, 1, false};
    case kMI:
        return {2, 2, false};
    case kS:
        return {3, 3, true};
    case kDH:
        return {0, 1, false};
    case kDMI:
        return {0, 2, false};
    case kDS:
        return {0, 3, true};
    case kHMI:
        return {1, 2, false};
    case kHS:
        return {1, 3, true};
    default:
        return {2, 3, true}; // MINUTE TO SECOND
    }
}

constexpr uint64_t kSeconds[4] = {86400, 3600, 60, 1};
constexpr uint64_t kRange[4] = {0, 24, 60, 60};

// The source's fields that kind k holds re-expressed in target C: the leading field takes
// every held field (coarser ones multiplied, finer ones divided, each on its own), a further
// field the held fields of its unit or finer, reduced to its clock range.  The fraction goes
// with seconds.  out is cleared with its code set.
int32_t dt_fill(const interval_dt& v, int32_t k, int16_t c, rvi_interval* out)
{
    out->code = c - 16;
    if (!interval_kind_is_dt(k))
        return RVI_ERR_TYPE_NOT_CONVERTIBLE;
    const DtShape s = dt_shape(c);
    const uint32_t held = interval_dt_held_mask(k);
    const int32_t f[5] = {v.days, v.hours, v.minutes, v.seconds, v.microseconds};
    uint64_t m[5];
    bool neg = false;
    for (int i = 0; i < 5; ++i) {
        const bool h = (held >> i & 1) != 0;
        m[i] = h ? mag32(f[i]) : 0;
        neg = neg || (h && f[i] < 0);
    }
    uint64_t w[5] = {};
    for (int x = s.first; x <= s.last; ++x) {
        uint64_t sum = 0;
        for (int g = 0; g < 4; ++g) {
            if ((held >> g & 1) == 0 || (x != s.first && kSeconds[g] > kSeconds[x]))
                continue;
            sum += kSeconds[g] >= kSeconds[x] ? m[g] * (kSeconds[g] / kSeconds[x])
                                              : m[g] / (kSeconds[x] / kSeconds[g]);
        }
        w[x] = x == s.first ? sum : sum % kRange[x];
    }
    // Pairs whose fields are taken without carries; the same result as above whenever the
    // source's fields below its leading one are within their clock ranges.
    if (c == kDS && k == INTERVAL_KIND_DAY_TO_SECOND) {
        for (int i = 0; i < 4; ++i)
            w[i] = m[i];
    } else if (c == kDS && (k == INTERVAL_KIND_HOUR_TO_MINUTE || k == INTERVAL_KIND_MINUTE_TO_SECOND)) {
        const uint64_t hours = k == INTERVAL_KIND_HOUR_TO_MINUTE ? m[1] + m[2] / 60 : m[2] / 60 + m[3] / 3600;
        w[0] = hours / 24;
        w[1] = hours % 24;
    } else if (c == kMIS && (k == INTERVAL_KIND_DAY_TO_SECOND || k == INTERVAL_KIND_HOUR_TO_SECOND ||
                             k == INTERVAL_KIND_MINUTE_TO_SECOND)) {
        w[2] = m[0] * 1440 + m[1] * 60 + m[2];
        w[3] = m[3];
    }
    if (s.frac)
        w[4] = m[4] * 1000;
    bool any = false;
    for (int i = 0; i < 5; ++i) {
        if (!set_field(out, i, w[i]))
            return RVI_ERR_DATA_OUT_OF_RANGE;
        any = any || w[i] != 0;
    }
    out->sign = neg && any ? 1 : 0;
    return RVI_WARN_SUCCESS;
}

template <int16_t C> int32_t dt_struct(const interval_dt& v, int32_t k, rvi_interval* out)
{
    memset(out, 0, sizeof *out);
    return dt_fill(v, k, C, out);
}

// ---- text ----

constexpr int32_t parse_kind(int16_t c)
{
    constexpr int8_t kKind[13] = {0, 2, 3, 7, 10, 12, 1, 4, 5, 6, 8, 9, 11};
    return kKind[c - kY];
}

constexpr bool is_ym_target(int16_t c)
{
    return c == kY || c == kM || c == kYM;
}

// Text read as an interval of the target's own kind, then filled by its family's builder
// (the reader keeps every field after the leading one within its range).  -70008 when the
// text does not read or holds a zero byte.
template <int16_t C> int32_t text_struct(const char* text, uint32_t len, char* work, rvi_interval* out)
{
    clear(out, C);
    if (len == 0)
        return RVI_WARN_SUCCESS;
    int32_t code = 0;
    const int64_t n = rvi_strcpy_n_bytes(work, kWork, text, len, 1, &code);
    // A zero byte inside the text would end the reader early and hide the rest of the value.
    if (memchr(work, 0, static_cast<size_t>(n)) != nullptr)
        return RVI_ERR_TYPE_NOT_CONVERTIBLE;
    // An environment of this call: the readers' error pushes go nowhere shared.
    exec_env env{nullptr, 0, 0, 0};
    constexpr int32_t k = parse_kind(C);
    if constexpr (is_ym_target(C)) {
        interval_ym v{};
        if (zv_interval_ym_from_char(&env, work, &v, rvi_ymdt_get_max_prec(k)) < 0)
            return RVI_ERR_TYPE_NOT_CONVERTIBLE;
        return ym_struct<C>(v, k, out);
    } else {
        interval_dt v{};
        if (zv_interval_dt_from_char(&env, work, &v, rvi_ymdt_get_max_prec(k)) < 0)
            return RVI_ERR_TYPE_NOT_CONVERTIBLE;
        return dt_struct<C>(v, k, out);
    }
}

// ---- the two roads ----

int32_t single(int32_t rc, const rvi_interval& iv, uint32_t src_len, void* dst, uint32_t* consumed,
               int64_t* stored, int64_t* needed)
{
    if (rc != RVI_WARN_SUCCESS)
        return rc;
    return d2c_store_fixed(dst, &iv, kWidth, src_len, consumed, stored, needed);
}

// get(elem, rvi_interval*, uint32_t& consumed) -> the row's result.  An element length below
// the structure fails the whole range before any row.
template <class Get>
int32_t iv_rows(const bdta3_col* col, uint32_t first, uint32_t count, uint32_t* consumed, int64_t* stored,
                const rvi_fill_info* fi, rvi_row_err_info* ei, Get get)
{
    if (fi->buf != nullptr && fi->elem_len < static_cast<int64_t>(kWidth)) {
        rvi_err_info_fail_rest(ei, 0, count);
        return RVI_ERR_BUFFER_NOT_ENOUGH;
    }
    return d2c_each_row(col, first, count, consumed, stored, fi, ei,
                        [&](const uint8_t* elem, d2c_row_out& o, bool&) -> int32_t {
                            rvi_interval iv;
                            uint32_t used = 0;
                            const int32_t rc = get(elem, &iv, used);
                            if (rc != RVI_WARN_SUCCESS)
                                return rc;
                            o.full = kWidth;
                            if (o.dst == nullptr)
                                return RVI_WARN_STRING_TRUNCATE;
                            memcpy(o.dst, &iv, kWidth);
                            o.stored = kWidth;
                            o.consumed = used;
                            return RVI_WARN_SUCCESS;
                        });
}

// A column whose interval kind lies outside its family fails the whole range, no row touched.
int32_t refuse_kind(rvi_row_err_info* ei, uint32_t count)
{
    rvi_err_info_fail_rest(ei, 0, count);
    return RVI_ERR_TYPE_NOT_CONVERTIBLE;
}

template <class T> T elem_as(const uint8_t* e)
{
    T v;
    memcpy(&v, e, sizeof v);
    return v;
}

} // namespace

#define SINGLE_PARAMS                                                                                        \
    const void *src, uint32_t src_len, const dtype_info *dt, void *dst, int64_t /*dst_cap*/,                 \
        rvi_zone_info * /*ctx*/, uint32_t *consumed, int64_t *stored, int64_t *needed
#define RANGE_PARAMS                                                                                         \
    const bdta3_col *col, uint32_t first, uint32_t count, const dtype_info *dt, rvi_zone_info * /*ctx*/,     \
        uint32_t *consumed, int64_t *stored, const rvi_fill_info *fi, rvi_row_err_info *ei
#define ROWS(body)                                                                                           \
    iv_rows(col, first, count, consumed, stored, fi,                                                         \
            ei, [&](const uint8_t* e, rvi_interval* iv, uint32_t& used) -> int32_t body)

// One number member of each road for target C: read is the single value's reader, elem the
// row element's Num, used the row's consumed bytes.
#define IV_NUM_SINGLE(name, C, read)                                                                         \
    int32_t name(SINGLE_PARAMS)                                                                              \
    {                                                                                                        \
        (void)dt;                                                                                            \
        rvi_interval iv;                                                                                     \
        return single(num_struct<C>(read, &iv), iv, src_len, dst, consumed, stored, needed);                 \
    }
#define IV_NUM_RANGE(name, C, num, width)                                                                    \
    int32_t name(RANGE_PARAMS)                                                                               \
    {                                                                                                        \
        const uint32_t w = (width) == kIntSrc ? static_cast<uint32_t>(dt->len) : (width);                    \
        return ROWS({                                                                                        \
            used = w;                                                                                        \
            return num_struct<C>(num, iv);                                                                   \
        });                                                                                                  \
    }
#define IV_NUM_SINGLE_SIX(src, read)                                                                         \
    IV_NUM_SINGLE(rvi_##src##2civY, kY, read)                                                                \
    IV_NUM_SINGLE(rvi_##src##2civM, kM, read)                                                                \
    IV_NUM_SINGLE(rvi_##src##2civD, kD, read)                                                                \
    IV_NUM_SINGLE(rvi_##src##2civH, kH, read)                                                                \
    IV_NUM_SINGLE(rvi_##src##2civMI, kMI, read)                                                              \
    IV_NUM_SINGLE(rvi_##src##2civS, kS, read)
#define IV_NUM_RANGE_SIX(src, num, width)                                                                    \
    IV_NUM_RANGE(rvi_##src##2civY_ex, kY, num, width)                                                        \
    IV_NUM_RANGE(rvi_##src##2civM_ex, kM, num, width)                                                        \
    IV_NUM_RANGE(rvi_##src##2civD_ex, kD, num, width)                                                        \
    IV_NUM_RANGE(rvi_##src##2civH_ex, kH, num, width)                                                        \
    IV_NUM_RANGE(rvi_##src##2civMI_ex, kMI, num, width)                                                      \
    IV_NUM_RANGE(rvi_##src##2civS_ex, kS, num, width)

#define IV_YM(tgt, C)                                                                                        \
    int32_t rvi_divYM2civ##tgt(SINGLE_PARAMS)                                                                \
    {                                                                                                        \
        if (src_len < INTERVAL_YM_REC_LEN)                                                                   \
            return RVI_ERR_CONVERT_FAILURE;                                                                  \
        const interval_ym v = zv_interval_ym_read_from_rec(static_cast<const uint8_t*>(src));                \
        rvi_interval iv;                                                                                     \
        return single(ym_struct<C>(v, kind_of(dt), &iv), iv, src_len, dst, consumed, stored, needed);        \
    }                                                                                                        \
    int32_t rvi_divYM2civ##tgt##_ex(RANGE_PARAMS)                                                            \
    {                                                                                                        \
        const int32_t k = kind_of(dt);                                                                       \
        if (!interval_kind_is_ym(k))                                                                         \
            return refuse_kind(ei, count);                                                                   \
        return ROWS({                                                                                        \
            used = INTERVAL_YM_REC_LEN;                                                                      \
            return ym_struct<C>(elem_as<interval_ym>(e), k, iv);                                             \
        });                                                                                                  \
    }

#define IV_DT(tgt, C)                                                                                        \
    int32_t rvi_divDT2civ##tgt##_low(const interval_dt* src, rvi_interval* dst, int16_t kind)                \
    {                                                                                                        \
        return dt_fill(*src, kind, C, dst);                                                                  \
    }                                                                                                        \
    int32_t rvi_divDT2civ##tgt(SINGLE_PARAMS)                                                                \
    {                                                                                                        \
        if (src_len < INTERVAL_DT_REC_LEN)                                                                   \
            return RVI_ERR_CONVERT_FAILURE;                                                                  \
        const interval_dt v = zv_interval_dt_read_from_rec(static_cast<const uint8_t*>(src));                \
        rvi_interval iv;                                                                                     \
        return single(dt_struct<C>(v, kind_of(dt), &iv), iv, src_len, dst, consumed, stored, needed);        \
    }                                                                                                        \
    int32_t rvi_divDT2civ##tgt##_ex(RANGE_PARAMS)                                                            \
    {                                                                                                        \
        const int32_t k = kind_of(dt);                                                                       \
        if (!interval_kind_is_dt(k))                                                                         \
            return refuse_kind(ei, count);                                                                   \
        return ROWS({                                                                                        \
            used = INTERVAL_DT_REC_LEN;                                                                      \
            return dt_struct<C>(elem_as<interval_dt>(e), k, iv);                                             \
        });                                                                                                  \
    }

#define IV_TEXT(tgt, C)                                                                                      \
    int32_t rvi_dchr2civ##tgt(SINGLE_PARAMS)                                                                 \
    {                                                                                                        \
        (void)dt;                                                                                            \
        char work[kWork];                                                                                    \
        rvi_interval iv;                                                                                     \
        const int32_t rc = text_struct<C>(static_cast<const char*>(src), src_len, work, &iv);                \
        return single(rc, iv, src_len, dst, consumed, stored, needed);                                       \
    }                                                                                                        \
    int32_t rvi_dchr2civ##tgt##_ex(RANGE_PARAMS)                                                             \
    {                                                                                                        \
        (void)dt;                                                                                            \
        char work[kWork];                                                                                    \
        return ROWS({                                                                                        \
            const bdta3_colstr s = elem_as<bdta3_colstr>(e);                                                 \
            used = s.len + s.n_blanks;                                                                       \
            return text_struct<C>(s.data, s.len, work, iv);                                                  \
        });                                                                                                  \
    }

extern "C" {

uint32_t rvi_ymdt_get_max_prec(int32_t kind)
{
    return static_cast<uint32_t>(kind) * 256u + 150u;
}

// clang-format off
IV_NUM_SINGLE_SIX(dtint, read_int<int8_t>(src, src_len))
IV_NUM_SINGLE_SIX(dsint, read_int<int16_t>(src, src_len))
IV_NUM_SINGLE_SIX(dint, read_int<int32_t>(src, src_len))
IV_NUM_SINGLE_SIX(dbint, read_int<int64_t>(src, src_len))
IV_NUM_SINGLE_SIX(dfloat, read_fp<float>(src, src_len))
IV_NUM_SINGLE_SIX(ddoub, read_fp<double>(src, src_len))
IV_NUM_SINGLE_SIX(ddec, read_dec(src, src_len))

IV_NUM_RANGE_SIX(dint, of_int(elem_as<int32_t>(e)), kIntSrc)
IV_NUM_RANGE_SIX(dbint, of_int(elem_as<int64_t>(e)), 8)
IV_NUM_RANGE_SIX(dfloat, of_fp(elem_as<float>(e)), 4)
IV_NUM_RANGE_SIX(ddoub, of_fp(elem_as<double>(e)), 8)
IV_NUM_RANGE_SIX(ddec, dec_elem(e), kDecElem)

IV_YM(Y, kY)
IV_YM(M, kM)
IV_YM(YM, kYM)

IV_DT(D, kD)
IV_DT(H, kH)
IV_DT(MI, kMI)
IV_DT(S, kS)
IV_DT(DH, kDH)
IV_DT(DMI, kDMI)
IV_DT(DS, kDS)
IV_DT(HMI, kHMI)
IV_DT(HS, kHS)
IV_DT(MIS, kMIS)

IV_TEXT(Y, kY)
IV_TEXT(M, kM)
IV_TEXT(YM, kYM)
IV_TEXT(D, kD)
IV_TEXT(H, kH)
IV_TEXT(MI, kMI)
IV_TEXT(S, kS)
IV_TEXT(DH, kDH)
IV_TEXT(DMI, kDMI)
IV_TEXT(DS, kDS)
IV_TEXT(HMI, kHMI)
IV_TEXT(HS, kHS)
IV_TEXT(MIS, kMIS)
// clang-format on

} // extern "C"
