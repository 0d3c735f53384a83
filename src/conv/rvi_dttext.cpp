// Date/time text of the interface: application structures and server values through the
// session format models or in the default form.

#include "conv/rvi_dttext.h"

#include "calc/date_calendar.h"
#include "calc/date_rec.h"
#include "calc/date_text.h"
#include "conv/rvi_text.h"
#include "rvi.h"

#include <stdio.h>
#include <string.h>

namespace {

// Application structures: microseconds, as the default text shows them.
constexpr int16_t kStructFracDigits = 6;
constexpr int16_t kNoFracDigits = 0;
constexpr int32_t kTimeYear = 1900;

bool date_ok(int32_t year, int32_t month, int32_t day)
{
    return year >= ZVTIME_YEAR_MIN && year <= ZVTIME_YEAR_MAX && month >= 1 && month <= 12 &&
           zvtime_date_validate(year, month, day) == 0;
}

bool time_ok(uint32_t hour, uint32_t minute, uint32_t second)
{
    return hour <= 23 && minute <= 59 && second <= 59;
}

// The day to write without a model: the days the calendar switch skipped read as the 15th.
int32_t shown_day(int32_t year, int32_t month, int32_t day)
{
    return zvtime_cmp_with_glgl(year, month, day) == 0 ? 15 : day;
}

// The context's format of a kind set up for one application value, or null.
const dfm* struct_model(rvi_zone_info* ctx, int32_t kind, int16_t digits)
{
    return rvi_zone_model(ctx, kind, ctx->cnvt->svr_code, digits);
}

int32_t model_result(int32_t rc)
{
    return rc == 0 ? RVI_WARN_SUCCESS : rc;
}

// Fraction digits of a scale word for a format model: its low 12 bits, at most 9 as in the
// default text (a model refuses more).
int16_t scale_digits(int32_t scale)
{
    int32_t d = scale & ZVTIME_PREC_DIGITS_MASK;
    return static_cast<int16_t>(d > 9 ? 9 : d);
}

// The session format kind of a server value of wire type dt, the type of its default text and
// the fraction digits it is written with; false for a type without date/time text.
bool text_kind(const dtype_info* dt, int32_t* kind, int32_t* text_type, int16_t* digits)
{
    *text_type = dt->type;
    *digits = scale_digits(dt->scale);
    switch (dt->type) {
    case DT_DATE:
        *kind = RVI_DTFMT_DATE;
        *digits = kNoFracDigits;
        return true;
    case DT_TIME:
        *kind = RVI_DTFMT_TIME;
        return true;
    case DT_DATETIME:
    case DT_DATETIME2:
        if ((dt->scale & ZVTIME_PREC_WHOLE_SECONDS) != 0) {
            // A DATE kept as a timestamp: no fraction to show.
            *kind = RVI_DTFMT_DATE;
            *text_type = DT_DATE;
            *digits = kNoFracDigits;
        } else {
            *kind = RVI_DTFMT_TIMESTAMP;
        }
        return true;
    case DT_TIME_TZ:
        *kind = RVI_DTFMT_TIME_TZ;
        return true;
    case DT_DATETIME_TZ:
    case DT_DATETIME2_TZ:
        *kind = RVI_DTFMT_TIMESTAMP_TZ;
        return true;
    default:
        return false;
    }
}

// The compiled direct form of a session format (compiled at its first use).
// Once per format: kept out of line, so that the per-value callers stay leaves.
[[gnu::cold, gnu::noinline]] void compile_direct(rvi_zone_fmt& f)
{
    dfm_direct_compile(&f.model, &f.direct);
    f.compiled = 1;
}

const dfm_direct* direct_of(rvi_zone_fmt& f)
{
    if (__builtin_expect(f.compiled == 0, 0))
        compile_direct(f);
    return &f.direct;
}

} // namespace

extern "C" {

const dfm* rvi_zone_model(rvi_zone_info* ctx, int32_t kind, int32_t code_page, int16_t digits)
{
    rvi_zone_fmt& f = ctx->fmt[kind];
    if (f.present == 0)
        return nullptr;
    rvi_set_dfm_info(&f.model, ctx->cnvt->date_lang, code_page, digits);
    return &f.model;
}

int32_t rvi_dfm_date_char_get(const rvi_date* d, const dfm* model, char* text)
{
    zvtime v;
    int32_t rc = zvtime_encode(&v, d->year, d->month, d->day, 0, 0, 0, 0, ZVTIME_TZ_NONE);
    return rc != 0 ? rc : dfm_char_get(&v, model, text);
}

int32_t rvi_dfm_time_char_get(const rvi_time* t, const dfm* model, char* text)
{
    zvtime v;
    int32_t rc = zvtime_encode(&v, kTimeYear, 1, 1, t->hour, t->minute, t->second, 0, ZVTIME_TZ_NONE);
    return rc != 0 ? rc : dfm_char_get(&v, model, text);
}

int32_t rvi_dfm_timestamp_char_get(const rvi_timestamp* ts, const dfm* model, char* text)
{
    zvtime v;
    int32_t rc = zvtime_encode(&v, ts->year, ts->month, ts->day, ts->hour, ts->minute, ts->second,
                               static_cast<int32_t>(ts->fraction), ZVTIME_TZ_NONE);
    return rc != 0 ? rc : dfm_char_get(&v, model, text);
}

int32_t rvi_cdate_to_char(const rvi_date* d, rvi_zone_info* ctx, char* text)
{
    if (!date_ok(d->year, d->month, d->day))
        return RVI_ERR_DATE_OVERFLOW;
    // A date has no fraction: FF in a date format prints no digits, as for a server DATE.
    if (const dfm* m = struct_model(ctx, RVI_DTFMT_DATE, kNoFracDigits))
        return model_result(rvi_dfm_date_char_get(d, m, text));
    snprintf(text, RVI_DT_TEXT_MAX, "%04d-%02d-%02d", d->year, d->month,
             shown_day(d->year, d->month, d->day));
    return RVI_WARN_SUCCESS;
}

int32_t rvi_ctime_to_char(const rvi_time* t, rvi_zone_info* ctx, char* text)
{
    if (!time_ok(t->hour, t->minute, t->second))
        return RVI_ERR_DATE_OVERFLOW;
    if (const dfm* m = struct_model(ctx, RVI_DTFMT_TIME, kStructFracDigits))
        return model_result(rvi_dfm_time_char_get(t, m, text));
    snprintf(text, RVI_DT_TEXT_MAX, "%02d:%02d:%02d", t->hour, t->minute, t->second);
    return RVI_WARN_SUCCESS;
}

int32_t rvi_ctimestamp_to_char(const rvi_timestamp* ts, rvi_zone_info* ctx, char* text)
{
    if (!date_ok(ts->year, ts->month, ts->day) || !time_ok(ts->hour, ts->minute, ts->second) ||
        ts->fraction > ZVTIME_FRAC_MAX)
        return RVI_ERR_DATE_OVERFLOW;
    if (const dfm* m = struct_model(ctx, RVI_DTFMT_TIMESTAMP, kStructFracDigits))
        return model_result(rvi_dfm_timestamp_char_get(ts, m, text));
    snprintf(text, RVI_DT_TEXT_MAX, "%04d-%02d-%02d %02d:%02d:%02d.%06u", ts->year, ts->month,
             shown_day(ts->year, ts->month, ts->day), ts->hour, ts->minute, ts->second, ts->fraction / 1000);
    return RVI_WARN_SUCCESS;
}

int32_t rvi_ddatetime_to_char(char* text, const zvtime* value, rvi_zone_info* ctx, const dtype_info* dt)
{
    uint32_t len = 0;
    return rvi_ddatetime_to_text(text, &len, value, ctx, dt);
}

int32_t rvi_ddatetime_to_text(char* text, uint32_t* len, const zvtime* value, rvi_zone_info* ctx,
                              const dtype_info* dt)
{
    *len = 0;
    int32_t kind;
    int32_t text_type;
    int16_t digits;
    if (!text_kind(dt, &kind, &text_type, &digits))
        return RVI_WARN_SUCCESS;
    rvi_zone_fmt& f = ctx->fmt[kind];
    if (f.present == 0) {
        zvtime_to_char_without_adjust(*value, static_cast<uint16_t>(text_type), dt->scale, text);
        *len = static_cast<uint32_t>(strlen(text));
        return RVI_WARN_SUCCESS;
    }
    // A model of digits and literals only is written directly (the same bytes); any other,
    // and a value the model's checks refuse, through the interpreter.
    const int32_t n = dfm_direct_write(direct_of(f), value, digits, text);
    if (n >= 0) {
        *len = static_cast<uint32_t>(n);
        return RVI_WARN_SUCCESS;
    }
    rvi_set_dfm_info(&f.model, ctx->cnvt->date_lang, ctx->cnvt->client_code, digits);
    if (dfm_char_get_without_adjust(value, &f.model, text) != 0)
        return RVI_ERR_CONVERT_FAILURE;
    *len = static_cast<uint32_t>(strlen(text));
    return RVI_WARN_SUCCESS;
}

int32_t rvi_ddatetime_direct_of(rvi_zone_info* ctx, const dtype_info* dt, const dfm_direct** direct,
                                int16_t* digits)
{
    int32_t kind;
    int32_t text_type;
    if (!text_kind(dt, &kind, &text_type, digits))
        return 0;
    rvi_zone_fmt& f = ctx->fmt[kind];
    if (f.present == 0)
        return 0;
    *direct = direct_of(f);
    return 1;
}

int32_t rvi_ddatetime_rec_direct(char* dst, int64_t cap, const uint8_t* rec, rvi_zone_info* ctx,
                                 const dtype_info* dt)
{
    const dfm_direct* direct = nullptr;
    int16_t digits = 0;
    if (rvi_ddatetime_direct_of(ctx, dt, &direct, &digits) == 0)
        return -1;
    return dfm_direct_write_rec(direct, rec, dt->type, digits, dst, cap);
}

} // extern "C"
