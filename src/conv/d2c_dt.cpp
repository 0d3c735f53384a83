// Server date/time values and date/time text into the application's date, time and timestamp
// structures.  One fill per structure, shared by the single values and the row ranges; the
// local-zone move is decided once per column.

#include "conv/d2c_dt.h"

#include "calc/date_arith.h"
#include "calc/date_parse.h"
#include "calc/date_rec.h"
#include "calc/date_value.h"
#include "calc/datefmt_to_date.h"
#include "conv/d2c_text.h"
#include "conv/rvi_dttext.h"
#include "conv/rvi_text.h"
#include "conv/rvi_zone.h"
#include "rvi.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace {

// Text is parsed from a terminated copy; longer text is cut to the copy's room.
constexpr int64_t kWork = 32768;

enum class Tgt { date, time, ts };

template <Tgt T> struct Shape;
template <> struct Shape<Tgt::date> {
    using type = rvi_date;
    static constexpr int32_t fmt = RVI_DTFMT_DATE;
    static constexpr int32_t dtype = ZVTIME_DT_DATE;
    static constexpr uint32_t text_consumed = 3; // what a text row reports as consumed
};
template <> struct Shape<Tgt::time> {
    using type = rvi_time;
    static constexpr int32_t fmt = RVI_DTFMT_TIME;
    static constexpr int32_t dtype = ZVTIME_DT_TIME;
    static constexpr uint32_t text_consumed = 5;
};
template <> struct Shape<Tgt::ts> {
    using type = rvi_timestamp;
    static constexpr int32_t fmt = RVI_DTFMT_TIMESTAMP;
    static constexpr int32_t dtype = ZVTIME_DT_TIMESTAMP;
    static constexpr uint32_t text_consumed = 8;
};

// The structure from the 13 bytes of a decoded value, read where the value lies: a batch
// element is never copied into a value first (the wide loads of such a copy stall on the
// narrow stores that made it).
template <Tgt T> typename Shape<T>::type fill_bytes(const uint8_t* b)
{
    typename Shape<T>::type out;
    memset(&out, 0, sizeof out);
    if constexpr (T != Tgt::time) {
        int16_t year;
        memcpy(&year, b + offsetof(zvtime, year), sizeof year);
        out.year = year;
        out.month = b[offsetof(zvtime, month)];
        out.day = b[offsetof(zvtime, day)];
    }
    if constexpr (T != Tgt::date) {
        out.hour = b[offsetof(zvtime, hour)];
        out.minute = b[offsetof(zvtime, minute)];
        out.second = b[offsetof(zvtime, second)];
    }
    if constexpr (T == Tgt::ts) {
        const uint8_t* lo = b + offsetof(zvtime, frac_lo);
        out.fraction = static_cast<uint32_t>(lo[0]) | static_cast<uint32_t>(lo[1]) << 8 |
                       static_cast<uint32_t>(lo[2]) << 16 |
                       static_cast<uint32_t>(b[offsetof(zvtime, frac_hi)]) << 24;
    }
    return out;
}

template <Tgt T> typename Shape<T>::type fill(const zvtime& v)
{
    return fill_bytes<T>(reinterpret_cast<const uint8_t*>(&v));
}

template <Tgt T>
int32_t put(const zvtime& v, uint32_t src_len, void* dst, uint32_t* consumed, int64_t* stored,
            int64_t* needed)
{
    const typename Shape<T>::type out = fill<T>(v);
    return d2c_store_fixed(dst, &out, sizeof out, src_len, consumed, stored, needed);
}

// The move of a TIMESTAMP WITH LOCAL TIME ZONE column, in minutes: the session zone less the
// database zone, as a signed 16-bit number; 0 for every other column.
int16_t local_zone_shift(const dtype_info* dt, const rvi_zone_info* ctx)
{
    if ((dt->type != ZVTIME_DT_TIMESTAMP && dt->type != ZVTIME_DT_TIMESTAMP_NS) ||
        (dt->scale & ZVTIME_PREC_LOCAL_TZ) == 0)
        return 0;
    return static_cast<int16_t>(ctx->sess_tz - ctx->db_tz);
}

template <Tgt T>
int32_t stored_value(const void* src, uint32_t src_len, const dtype_info* dt, void* dst, rvi_zone_info* ctx,
                     bool local_zone, uint32_t* consumed, int64_t* stored, int64_t* needed)
{
    zvtime v;
    if (!d2c_datetime_decode(src, src_len, dt, ctx, local_zone, &v))
        return RVI_ERR_CONVERT_FAILURE;
    return put<T>(v, src_len, dst, consumed, stored, needed);
}

// Text into a value of the target's type: the session format of the target when the context
// holds one (names in code_page), else the default forms.  -70015 when neither reads it, it
// is empty or it holds a zero byte.
template <Tgt T>
int32_t parse_text(const char* text, uint32_t len, rvi_zone_info* ctx, int32_t code_page, char* work,
                   zvtime* v)
{
    int32_t code = 0;
    const int64_t n = rvi_strcpy_n_bytes(work, kWork, text, len, 1, &code);
    // A zero byte inside the text would end the readers early and hide the rest of the value.
    if (memchr(work, 0, static_cast<size_t>(n)) != nullptr)
        return RVI_ERR_DATE_STRING;
    const dfm* m = rvi_zone_model(ctx, Shape<T>::fmt, code_page, -1);
    // The model reads up to the copy's terminator, so it is given the whole work area.
    const int32_t rc =
        m != nullptr ? char_to_date_simple_with_alen(work, kWork, m, Shape<T>::dtype, v, 0)
                     : zvtime_from_char_ex2(work, static_cast<uint32_t>(n), Shape<T>::dtype, v, nullptr);
    return rc < 0 || rc == ZVTIME_EMPTY_TEXT ? RVI_ERR_DATE_STRING : RVI_WARN_SUCCESS;
}

template <Tgt T>
int32_t text_value(const void* src, uint32_t src_len, void* dst, rvi_zone_info* ctx, uint32_t* consumed,
                   int64_t* stored, int64_t* needed)
{
    char work[kWork];
    zvtime v;
    const int32_t rc =
        parse_text<T>(static_cast<const char*>(src), src_len, ctx, ctx->cnvt->client_code, work, &v);
    if (rc != RVI_WARN_SUCCESS)
        return rc;
    return put<T>(v, src_len, dst, consumed, stored, needed);
}

// ---- row ranges ----

// A batch row's decoded value, moved by shift minutes (left unmoved when the move would leave
// the year range, as the stored-form decoder does).
zvtime row_value(const uint8_t* elem, uint32_t width, int16_t shift)
{
    zvtime v;
    memset(&v, 0, sizeof v);
    memcpy(&v, elem, width < sizeof v ? width : sizeof v);
    if (shift != 0) {
        zvtime moved;
        if (zvtime_add_by_fmt(v, ZVTIME_UNIT_MINUTE, shift, &moved) == 0)
            v = moved;
    }
    return v;
}

template <Tgt T>
int32_t stored_rows(const bdta3_col* col, uint32_t first, uint32_t count, const dtype_info* dt,
                    rvi_zone_info* ctx, uint32_t* consumed, int64_t* stored, const rvi_fill_info* fi,
                    rvi_row_err_info* ei, uint32_t src_width)
{
    using S = typename Shape<T>::type;
    const int16_t shift = local_zone_shift(dt, ctx);
    const uint32_t width = static_cast<uint16_t>(col->data->elem_size);
    if (shift == 0 && width >= sizeof(zvtime))
        return d2c_fixed_rows(col, first, count, consumed, stored, fi, ei, sizeof(S), src_width,
                              [](const uint8_t* elem, uint8_t* dst) {
                                  const S out = fill_bytes<T>(elem);
                                  memcpy(dst, &out, sizeof out);
                              });
    return d2c_fixed_rows(col, first, count, consumed, stored, fi, ei, sizeof(S), src_width,
                          [shift, width](const uint8_t* elem, uint8_t* dst) {
                              const S out = fill<T>(row_value(elem, width, shift));
                              memcpy(dst, &out, sizeof out);
                          });
}

template <Tgt T>
int32_t text_rows(const bdta3_col* col, uint32_t first, uint32_t count, rvi_zone_info* ctx,
                  uint32_t* consumed, int64_t* stored, const rvi_fill_info* fi, rvi_row_err_info* ei)
{
    constexpr int64_t width = sizeof(typename Shape<T>::type);
    if (fi->buf != nullptr && fi->elem_len < width) {
        rvi_err_info_fail_rest(ei, 0, count);
        return RVI_ERR_BUFFER_NOT_ENOUGH;
    }
    char work[kWork];
    const int32_t code_page = ctx->cnvt->svr_code;
    return d2c_each_row(col, first, count, consumed, stored, fi, ei,
                        [&](const uint8_t* elem, d2c_row_out& o, bool&) -> int32_t {
                            bdta3_colstr s;
                            memcpy(&s, elem, sizeof s);
                            zvtime v;
                            const int32_t rc = parse_text<T>(s.data, s.len, ctx, code_page, work, &v);
                            if (rc != RVI_WARN_SUCCESS)
                                return rc;
                            o.full = width;
                            if (o.dst == nullptr)
                                return RVI_WARN_STRING_TRUNCATE;
                            const typename Shape<T>::type out = fill<T>(v);
                            memcpy(o.dst, &out, sizeof out);
                            o.stored = width;
                            o.consumed = Shape<T>::text_consumed;
                            return RVI_WARN_SUCCESS;
                        });
}

} // namespace

#define D2C_DT_SINGLE(name, body)                                                                            \
    int32_t name(const void* src, uint32_t src_len, const dtype_info* dt, void* dst, int64_t /*dst_cap*/,    \
                 rvi_zone_info* ctx, uint32_t* consumed, int64_t* stored, int64_t* needed)                   \
    {                                                                                                        \
        (void)dt;                                                                                            \
        return body;                                                                                         \
    }

#define D2C_DT_RANGE(name, body)                                                                             \
    int32_t name(const bdta3_col* col, uint32_t first, uint32_t count, const dtype_info* dt,                 \
                 rvi_zone_info* ctx, uint32_t* consumed, int64_t* stored, const rvi_fill_info* fi,           \
                 rvi_row_err_info* ei)                                                                       \
    {                                                                                                        \
        (void)dt;                                                                                            \
        return body;                                                                                         \
    }

#define SINGLE_ARGS src, src_len, dt, dst, ctx
#define SINGLE_OUT consumed, stored, needed
#define RANGE_ARGS col, first, count, dt, ctx, consumed, stored, fi, ei

extern "C" {

void rvi_ddt_set_cdt_val(const zvtime* value, rvi_timestamp* out)
{
    *out = fill<Tgt::ts>(*value);
}

// clang-format off
D2C_DT_SINGLE(rvi_ddate2cdate, stored_value<Tgt::date>(SINGLE_ARGS, false, SINGLE_OUT))
D2C_DT_SINGLE(rvi_ddt2cdate, stored_value<Tgt::date>(SINGLE_ARGS, true, SINGLE_OUT))
D2C_DT_SINGLE(rvi_dtm2ctm, stored_value<Tgt::time>(SINGLE_ARGS, false, SINGLE_OUT))
D2C_DT_SINGLE(rvi_ddt2ctm, stored_value<Tgt::time>(SINGLE_ARGS, true, SINGLE_OUT))
D2C_DT_SINGLE(rvi_ddt2ctmsp, stored_value<Tgt::ts>(SINGLE_ARGS, true, SINGLE_OUT))
D2C_DT_SINGLE(rvi_dtstz2ctmsp, stored_value<Tgt::ts>(SINGLE_ARGS, false, SINGLE_OUT))
D2C_DT_SINGLE(rvi_dchr2cdate, text_value<Tgt::date>(src, src_len, dst, ctx, SINGLE_OUT))
D2C_DT_SINGLE(rvi_dchr2ctm, text_value<Tgt::time>(src, src_len, dst, ctx, SINGLE_OUT))
D2C_DT_SINGLE(rvi_dchr2ctmsp, text_value<Tgt::ts>(src, src_len, dst, ctx, SINGLE_OUT))

D2C_DT_RANGE(rvi_ddate2cdate_ex, stored_rows<Tgt::date>(RANGE_ARGS, static_cast<uint32_t>(dt->len)))
D2C_DT_RANGE(rvi_dtm2ctm_ex, stored_rows<Tgt::time>(RANGE_ARGS, static_cast<uint32_t>(dt->len)))
D2C_DT_RANGE(rvi_ddt2cdt_ex, stored_rows<Tgt::ts>(RANGE_ARGS, ZVDT2_LEN))
D2C_DT_RANGE(rvi_dchr2cdate_ex, text_rows<Tgt::date>(col, first, count, ctx, consumed, stored, fi, ei))
D2C_DT_RANGE(rvi_dchr2ctm_ex, text_rows<Tgt::time>(col, first, count, ctx, consumed, stored, fi, ei))
D2C_DT_RANGE(rvi_dchr2ctmsp_ex, text_rows<Tgt::ts>(col, first, count, ctx, consumed, stored, fi, ei))
// clang-format on

} // extern "C"
