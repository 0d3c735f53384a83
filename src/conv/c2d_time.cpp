// Application values toward date and time columns.
//
// Structures are read with memcpy (application buffers sit at any alignment), checked field by
// field and encoded; text goes through the session format of its kind or the default reader.
// Every member ends in one writer of the stored form.

#include "conv/c2d_time.h"

#include "calc/date_parse.h"
#include "calc/date_rec.h"
#include "calc/date_value.h"
#include "calc/datefmt_to_date.h"
#include "conv/c2d_work.h"
#include "conv/conv_value.h"
#include "conv/rvi_dttext.h"
#include "conv/rvi_text.h"
#include "conv/rvi_zone.h"
#include "rvi.h"

#include <string.h>

namespace {

enum class src_kind { date, time, ts };
enum class tgt { date, time, ts, time_tz, ts_tz };

constexpr int32_t kTimeYear = 1900; // the day a time alone is put on
constexpr uint32_t kDigitsMask = ZVTIME_PREC_DIGITS_MASK;
constexpr uint32_t kLocalZone = ZVTIME_PREC_LOCAL_TZ;
constexpr uint32_t kDateForm = ZVTIME_PREC_WHOLE_SECONDS;

uint16_t scale_word(const dtype_info* dt)
{
    return static_cast<uint16_t>(static_cast<uint32_t>(dt->scale) & 0xFFFFu);
}

// Timestamps keep more digits than this unrounded (type 26 with 9 holds nanoseconds).
bool rounds_timestamp(const dtype_info* dt)
{
    return (scale_word(dt) & kDigitsMask) <= 8;
}

// Whether rounding to the column's digits (zvtime_round_by_prec's rule) leaves a checked fraction
// as it is: a value with whole units of the column is encoded once, not encoded again unchanged.
bool fraction_stays(int32_t fraction, uint16_t word)
{
    static constexpr int32_t kUnit[9] = {1000000000, 100000000, 10000000, 1000000, 100000,
                                         10000,      1000,      100,      10};
    if ((word & kDateForm) != 0)
        return fraction == 0;
    const uint32_t digits = word & kDigitsMask;
    return digits >= 9 || fraction % kUnit[digits] == 0;
}

int32_t type_of(tgt t, const dtype_info* dt)
{
    switch (t) {
    case tgt::date:
        return ZVTIME_DT_DATE;
    case tgt::time:
        return ZVTIME_DT_TIME;
    case tgt::time_tz:
        return ZVTIME_DT_TIME_TZ;
    default:
        return dt->type; // 16 or 26, 23 or 27
    }
}

// Writes v as the stored form of type, moved by shift minutes where the type is a local-zone
// timestamp (shift 0: as it is).
int32_t put(const zvtime& v, int32_t type, int16_t shift, void* dst, uint64_t cap, uint64_t* out_len)
{
    zvtime_rec r;
    const int32_t n = zvtime_write_to_rec4(v, type, r.bytes, shift != 0 ? 1 : 0, shift);
    if (n <= 0)
        return RVI_ERR_TYPE_NOT_CONVERTIBLE;
    if (cap < static_cast<uint64_t>(n))
        return RVI_ERR_STRING_TRUNCATED;
    memcpy(dst, r.bytes, static_cast<size_t>(n));
    *out_len = static_cast<uint64_t>(n);
    return RVI_WARN_SUCCESS;
}

struct fields {
    int32_t year = kTimeYear, month = 1, day = 1, hour = 0, minute = 0, second = 0, fraction = 0;
};

template <typename T> T load(const void* src, size_t off)
{
    T v;
    memcpy(&v, static_cast<const uint8_t*>(src) + off, sizeof v);
    return v;
}

// The fields of a source structure that a target takes: the date unless the target is a time
// (or the source has none), the time unless the target is a date (or the source has none).
template <src_kind S, tgt T> fields read_fields(const void* src)
{
    constexpr bool date_part = S != src_kind::time && T != tgt::time && T != tgt::time_tz;
    constexpr bool time_part = S != src_kind::date && T != tgt::date;
    fields f;
    if constexpr (date_part) {
        f.year = load<int16_t>(src, 0);
        f.month = load<uint16_t>(src, 2);
        f.day = load<uint16_t>(src, 4);
    }
    if constexpr (time_part) {
        const size_t at = S == src_kind::time ? 0 : offsetof(rvi_timestamp, hour);
        f.hour = load<uint16_t>(src, at);
        f.minute = load<uint16_t>(src, at + 2);
        f.second = load<uint16_t>(src, at + 4);
        if constexpr (S == src_kind::ts) {
            const uint32_t ns = load<uint32_t>(src, offsetof(rvi_timestamp, fraction));
            // Beyond the signed range it is still out of range: keep it out.
            f.fraction = ns > 999999999u ? 1000000000 : static_cast<int32_t>(ns);
        }
    }
    return f;
}

template <src_kind S, tgt T> C2D_CONV_DECL(struct_to_time)
{
    const fields f = read_fields<S, T>(src);
    if (zvtime_date_validate(f.year, f.month, f.day) != 0 ||
        zvtime_time_validate(f.hour, f.minute, f.second, f.fraction) != 0)
        return RVI_ERR_DATE_OVERFLOW;
    constexpr bool zoned = T == tgt::time_tz || T == tgt::ts_tz;
    zvtime v;
    zvtime_encode_without_check(&v, f.year, f.month, f.day, f.hour, f.minute, f.second, f.fraction,
                                zoned ? ctx->sess_tz : static_cast<int16_t>(ZVTIME_TZ_NONE));
    if constexpr (S == src_kind::ts && T != tgt::date) {
        const bool always = T == tgt::time || T == tgt::time_tz;
        // The zone-less timestamp only: a zoned one keeps the check of its zone the encoding makes.
        const bool unchanged = T == tgt::ts && fraction_stays(f.fraction, scale_word(dt));
        if ((always || rounds_timestamp(dt)) && !unchanged &&
            zvtime_round_by_prec(v, scale_word(dt), &v) != 0)
            return RVI_ERR_DATE_OVERFLOW;
    }
    const int32_t rc = put(v, type_of(T, dt), 0, dst, dst_cap, out_len);
    if (rc == RVI_WARN_SUCCESS)
        rvi_c2d_set_consumed(src_len, out_chars, out_bytes);
    return rc;
}

// Binary holding the structure of S: exactly its size, else out of range.
template <src_kind S, tgt T> C2D_CONV_DECL(bin_to_time)
{
    constexpr int64_t size = S == src_kind::ts ? sizeof(rvi_timestamp) : sizeof(rvi_date);
    if (src_len != size)
        return RVI_ERR_DATA_OUT_OF_RANGE;
    return struct_to_time<S, T>(src, src_len, dst, dst_cap, dt, ctx, out_len, out_chars, out_bytes);
}

// The context's format of a kind set up for reading application text (in the client code
// page), or null.
const dfm* text_model(rvi_zone_info* ctx, int32_t kind, int16_t digits)
{
    return rvi_zone_model(ctx, kind, ctx->cnvt->client_code, digits);
}

// Reads text into a DATE, TIME or TIMESTAMP value: 0, or the reader's failure (109 included).
int32_t read_plain(tgt t, const char* text, uint32_t len, const dtype_info* dt, rvi_zone_info* ctx, zvtime* v,
                   int16_t* shift)
{
    const uint16_t word = scale_word(dt);
    const int16_t digits = static_cast<int16_t>(word & kDigitsMask);
    if (t == tgt::date) {
        const dfm* m = text_model(ctx, RVI_DTFMT_DATE, -1);
        return m != nullptr ? char_to_date_simple_with_alen(text, len, m, ZVTIME_DT_DATE, v, 0)
                            : zvtime_from_char_ex2(text, len, ZVTIME_DT_DATE, v, nullptr);
    }
    if (t == tgt::time) {
        const dfm* m = text_model(ctx, RVI_DTFMT_TIME, digits);
        return m != nullptr ? char_to_date_simple_with_alen(text, len, m, ZVTIME_DT_TIME, v, 0)
                            : zvtime_from_char_ex2(text, len, ZVTIME_DT_TIME, v, nullptr);
    }
    if (word & kLocalZone) {
        const uint16_t w = static_cast<uint16_t>(word & ~kLocalZone);
        const dfm* m = text_model(ctx, RVI_DTFMT_TIMESTAMP, static_cast<int16_t>(w & kDigitsMask));
        // Stored in the database's zone: the inverse of the move the reading side makes.
        *shift = static_cast<int16_t>(ctx->db_tz - ctx->sess_tz);
        return m != nullptr ? zvtime_ltz_from_char_with_fmt(text, len, m, v, w, ctx->sess_tz)
                            : zvtime_ltz_from_char(text, len, v, w, ctx->sess_tz);
    }
    if (word & kDateForm) {
        const dfm* m = text_model(ctx, RVI_DTFMT_DATE, -1);
        return m != nullptr ? char_to_date_simple_with_alen(text, len, m, ZVTIME_DT_TIMESTAMP, v, 0)
                            : zvtime_from_char_ex2(text, len, ZVTIME_DT_TIMESTAMP, v, nullptr);
    }
    const dfm* m = text_model(ctx, RVI_DTFMT_TIMESTAMP, digits);
    return m != nullptr ? char_to_date_simple_with_alen(text, len, m, dt->type, v, 0)
                        : zvtime_from_char_ex2(text, len, dt->type, v, nullptr);
}

template <tgt T> C2D_CONV_DECL(text_to_time)
{
    rvi_c2d_text t;
    int32_t rc = rvi_c2d_text_take(src, src_len, ctx, &t);
    if (rc != RVI_WARN_SUCCESS)
        return rc;
    zvtime v;
    zvtime_fill_empty(&v);
    int16_t shift = 0;
    constexpr bool zoned = T == tgt::time_tz || T == tgt::ts_tz;
    const bool rounds = T == tgt::time || T == tgt::time_tz || (T != tgt::date && rounds_timestamp(dt));
    if constexpr (zoned) {
        // Zoned text comes without escapes; text that names no zone takes the session's.
        const int32_t type = type_of(T, dt);
        const dfm* m = text_model(ctx, T == tgt::time_tz ? RVI_DTFMT_TIME_TZ : RVI_DTFMT_TIMESTAMP_TZ,
                                  static_cast<int16_t>(scale_word(dt) & kDigitsMask));
        const int32_t r = m != nullptr ? char_to_datetime_tz_simple_with_alen(t.buf, t.len, m, type, &v, ctx->sess_tz)
                                       : zvtime_from_char_with_tz2(t.buf, t.len, ctx->sess_tz, &v);
        if (r != 0 || (rounds && zvtime_round_by_prec(v, scale_word(dt), &v) != 0))
            return RVI_ERR_CONVERT_STRING;
    } else {
        char text[RVI_C2D_ESCAPE_ROOM(RVI_C2D_TEXT_MAX)];
        uint32_t len = 0;
        rvi_str_copy_escape(t.buf, t.len, text, &len);
        if (read_plain(T, text, len, dt, ctx, &v, &shift) != 0 ||
            (rounds && zvtime_round_by_prec(v, scale_word(dt), &v) != 0))
            return RVI_ERR_DATE_STRING;
    }
    rc = put(v, type_of(T, dt), shift, dst, dst_cap, out_len);
    if (rc != RVI_WARN_SUCCESS)
        return rc;
    *out_chars = rvi_c2d_text_consumed(ctx, &t, src_len);
    *out_bytes = static_cast<uint64_t>(src_len);
    return RVI_WARN_SUCCESS;
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

extern "C" {

void rvi_str_copy_escape(const char* src, uint32_t len, char* dst, uint32_t* out_len)
{
    while (len > 0 && src[len - 1] == '\0')
        --len;
    uint32_t n = 0;
    if (len >= 2 && src[0] == '{' && src[len - 1] == '}') {
        uint32_t w = 1;
        while (w < len - 1 && w <= 5 && src[w] != ' ')
            ++w;
        const uint32_t wl = w - 1; // the word is src[1 .. w)
        const char* keyword = nullptr;
        if (wl == 1 && lower(src[1]) == 'd')
            keyword = "date";
        else if (wl == 1 && lower(src[1]) == 't')
            keyword = "time";
        else if (wl == 2 && lower(src[1]) == 't' && lower(src[2]) == 's')
            keyword = "timestamp";
        if (keyword != nullptr) {
            const size_t kl = strlen(keyword);
            memcpy(dst, keyword, kl);
            const uint32_t rest = len - 1 - w; // after the word, before the closing brace
            memcpy(dst + kl, src + w, rest);
            n = static_cast<uint32_t>(kl) + rest;
            dst[n] = '\0';
            *out_len = n;
            return;
        }
    }
    if (len > 0)
        memcpy(dst, src, len);
    n = len;
    dst[n] = '\0';
    *out_len = n;
}

C2D_CONV_FORWARD(rvi_cchr2ddate, text_to_time<tgt::date>)
C2D_CONV_FORWARD(rvi_cchr2dtm, text_to_time<tgt::time>)
C2D_CONV_FORWARD(rvi_cchr2ddt, text_to_time<tgt::ts>)
C2D_CONV_FORWARD(rvi_cchr2dtmtz, text_to_time<tgt::time_tz>)
C2D_CONV_FORWARD(rvi_cchr2dtstz, text_to_time<tgt::ts_tz>)

C2D_CONV_FORWARD(rvi_cbin2ddate, bin_to_time<src_kind::date, tgt::date>)
C2D_CONV_FORWARD(rvi_cbin2dtm, bin_to_time<src_kind::time, tgt::time>)
C2D_CONV_FORWARD(rvi_cbin2ddt, bin_to_time<src_kind::ts, tgt::ts>)

C2D_CONV_FORWARD(rvi_cdate2ddate, struct_to_time<src_kind::date, tgt::date>)
C2D_CONV_FORWARD(rvi_cdate2ddt, struct_to_time<src_kind::date, tgt::ts>)
C2D_CONV_FORWARD(rvi_ctm2dtm, struct_to_time<src_kind::time, tgt::time>)
C2D_CONV_FORWARD(rvi_ctm2ddt, struct_to_time<src_kind::time, tgt::ts>)
C2D_CONV_FORWARD(rvi_ctm2dtmtz, struct_to_time<src_kind::time, tgt::time_tz>)
C2D_CONV_FORWARD(rvi_ctm2dtstz, struct_to_time<src_kind::time, tgt::ts_tz>)
C2D_CONV_FORWARD(rvi_ctmsp2ddate, struct_to_time<src_kind::ts, tgt::date>)
C2D_CONV_FORWARD(rvi_ctmsp2dtm, struct_to_time<src_kind::ts, tgt::time>)
C2D_CONV_FORWARD(rvi_ctmsp2ddt, struct_to_time<src_kind::ts, tgt::ts>)
C2D_CONV_FORWARD(rvi_ctmsp2dtmtz, struct_to_time<src_kind::ts, tgt::time_tz>)
C2D_CONV_FORWARD(rvi_ctmsp2dtstz, struct_to_time<src_kind::ts, tgt::ts_tz>)

} // extern "C"
