// Work areas and readers of the members toward the server that take a number out of a value.

#include "conv/c2d_work.h"

#include "conv/conv_value.h"
#include "conv/rvi_num.h"
#include "conv/rvi_text.h"
#include "rvi.h"
#include "text/charset.h"
#include "text/utf16.h"

#include <string.h>

extern "C" {

int32_t rvi_c2d_text_take(const void* src, int64_t len, const rvi_zone_info* ctx, rvi_c2d_text* out)
{
    out->len = 0;
    out->chars = 0;
    out->buf[0] = '\0';
    if (len < 0)
        return RVI_ERR_CONVERT_STRING;
    if (ctx->client_code == PG_UTF16) {
        // Every 16-bit unit gives at least one byte, so a text of more units than the area
        // holds bytes is refused before it is converted.  Converting with the area as the
        // limit measures the rest: a full area means the text needs more.
        if (static_cast<uint64_t>(len) / 2 > RVI_C2D_TEXT_MAX)
            return RVI_ERR_CONVERT_STRING;
        uint32_t chars = 0, used = 0, written = 0;
        const int32_t rc =
            Utf16ToLocal(static_cast<const char*>(src), static_cast<uint32_t>(len), ctx->cnvt->client_code,
                         out->buf, RVI_C2D_TEXT_MAX, &chars, &used, &written);
        if (rc != CHARSET_CVT_OK || written > RVI_C2D_TEXT_MAX)
            return RVI_ERR_CONVERT_STRING;
        out->len = written;
        out->chars = chars;
    } else {
        if (len > RVI_C2D_TEXT_MAX)
            return RVI_ERR_CONVERT_STRING;
        if (len > 0)
            memcpy(out->buf, src, static_cast<size_t>(len));
        out->len = static_cast<uint32_t>(len);
        out->chars = static_cast<uint32_t>(len);
    }
    out->buf[out->len] = '\0';
    return RVI_WARN_SUCCESS;
}

uint64_t rvi_c2d_text_consumed(const rvi_zone_info* ctx, const rvi_c2d_text* t, int64_t src_len)
{
    return ctx->client_code == PG_UTF16 ? t->chars : static_cast<uint64_t>(src_len);
}

int32_t rvi_c2d_numeric_text(void* src, char* text)
{
    rvi_numeric v;
    memcpy(&v, src, sizeof v);
    const uint8_t prec = v.precision;
    const int32_t rc = rvi_numeric_to_string(&v, text);
    // The reader takes precision 0 as 38 and the application finds 38 afterwards.
    if (v.precision != prec)
        memcpy(static_cast<uint8_t*>(src) + offsetof(rvi_numeric, precision), &v.precision, 1);
    return rc;
}

uint32_t rvi_c2d_interval_field(const void* src, int32_t ctype, int32_t* neg)
{
    size_t off;
    switch (ctype) {
    case RVSQL_C_INTERVAL_YEAR:
    case RVSQL_C_INTERVAL_DAY:
        off = offsetof(rvi_interval, v.ym.year);
        break;
    case RVSQL_C_INTERVAL_MONTH:
    case RVSQL_C_INTERVAL_HOUR:
        off = offsetof(rvi_interval, v.ym.month);
        break;
    case RVSQL_C_INTERVAL_MINUTE:
        off = offsetof(rvi_interval, v.ds.minute);
        break;
    default:
        off = offsetof(rvi_interval, v.ds.second);
        break;
    }
    const uint8_t* p = static_cast<const uint8_t*>(src);
    int16_t sign;
    memcpy(&sign, p + offsetof(rvi_interval, sign), sizeof sign);
    uint32_t mag;
    memcpy(&mag, p + off, sizeof mag);
    *neg = sign == 1 ? 1 : 0;
    return mag;
}

} // extern "C"
