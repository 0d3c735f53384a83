// Character values to application text.  The whole value is measured before anything is
// written, so the application learns the full length even when its buffer is too small; the
// code-page converters then write whole characters only, straight into the application's
// buffer, and report how far they got.

#include "conv/d2c_char.h"

#include "conv/rvi_text.h"
#include "conv/rvi_zone.h"
#include "rvi.h"
#include "text/charset.h"
#include "text/cvt_len.h"
#include "text/utf16.h"
#include "util/str.h"
#include "util/validate.h"

#include <stdint.h>
#include <string.h>

namespace {

// The code-page converters take 32-bit capacities; a larger buffer is used up to that much.
uint32_t cap32(int64_t cap)
{
    return cap > static_cast<int64_t>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(cap);
}

// A code-page converter's or counter's result as the interface's code; failures other than a
// cut character (an unmapped code page) pass unchanged.
int32_t cvt_result(int32_t rc)
{
    switch (rc) {
    case CHARSET_CVT_OK:
        return RVI_WARN_SUCCESS;
    case CHARSET_CVT_DEST_FULL:
        return RVI_WARN_STRING_TRUNCATE;
    case CHARSET_CVT_CUT_CHAR:
        return RVI_ERR_STRING_INCOMPLETE;
    default:
        return rc;
    }
}

// Every code page the converters know (1 .. 11) holds ASCII as the same single bytes, and
// converting between two of them gives ASCII back byte for byte: a text of ASCII alone needs
// no converter, only a copy.  UTF-16 (12) and unknown ids are not such code pages.
bool ascii_code_page(int32_t cp)
{
    return cp >= PG_UTF8 && cp <= PG_ISO_8859_11;
}

// True when no byte of the text is above 0x7F; eight bytes at a time.
bool all_ascii(const char* t, uint32_t n)
{
    uint64_t acc = 0;
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        memcpy(&w, t + i, sizeof w);
        acc |= w;
    }
    for (; i < n; ++i)
        acc |= static_cast<uint8_t>(t[i]);
    return (acc & 0x8080808080808080ull) == 0;
}

} // namespace

extern "C" {

int32_t rvi_dchr2cnchr(const void* src, uint32_t src_len, const dtype_info* dt, void* dst, int64_t dst_cap,
                       rvi_zone_info* ctx, uint32_t* consumed, int64_t* stored, int64_t* needed)
{
    if (ctx->client_code == PG_UTF16)
        return rvi_dchr2utf16(src, src_len, dt, dst, dst_cap, ctx, consumed, stored, needed);

    const char* text = static_cast<const char*>(src);
    const rvi_cnvt_info* cp = ctx->cnvt;
    const bool strict = ctx->chr_chk != 0;
    int32_t mode = cp->from_svr;
    if (mode != RVI_CNVT_NONE && ascii_code_page(cp->client_code) && ascii_code_page(cp->svr_code) &&
        all_ascii(text, src_len)) {
        // The server's and the client's code pages agree on these bytes: the conversion is the
        // copy (the counts and the cut at the capacity are those the converters give).
        *needed = src_len;
        if (dst == nullptr || dst_cap == 0)
            return RVI_WARN_STRING_TRUNCATE;
        int32_t code = RVI_WARN_SUCCESS;
        const int64_t n = rvi_strcpy_n_bytes(dst, dst_cap, text, src_len, ctx->term != 0 ? 1 : 0, &code);
        *consumed = static_cast<uint32_t>(n);
        *stored = n;
        return code;
    }
    uint64_t need = 0;
    int32_t rc = 0;
    switch (mode) {
    case RVI_CNVT_UTF8_TO_LOCAL:
        rc = strict ? zv_get_utf8_to_local_byte_num(text, src_len, cp->client_code, &need)
                    : zv_get_utf8_to_local_byte_num_ex2(text, src_len, cp->client_code, &need);
        break;
    case RVI_CNVT_LOCAL_TO_UTF8:
        rc = strict ? zv_get_local_to_utf8_byte_num(text, src_len, cp->svr_code, &need)
                    : zv_get_local_to_utf8_byte_num_ex2(text, src_len, cp->svr_code, &need);
        break;
    case RVI_CNVT_GB18030_TO_GBK:
        rc = zv_get_gb18030_to_gbk_byte_num(text, src_len, &need);
        break;
    default:
        mode = RVI_CNVT_NONE;
        need = src_len;
        // A CHAR column reports its declared width, whatever the value's own bytes.  A
        // description that declares less than the value holds is malformed: the value's own
        // length is told then, so the length can neither hide a cut nor read as NULL (-1).
        if ((dt->type == DT_CHAR || dt->type == DT_CHAR_NOPAD) && dt->len > static_cast<int32_t>(src_len))
            need = static_cast<uint64_t>(dt->len);
        break;
    }
    if (rc < 0)
        return cvt_result(rc);
    *needed = static_cast<int64_t>(need);

    if (dst == nullptr || dst_cap == 0)
        return mode == RVI_CNVT_NONE && src_len == 0 ? RVI_WARN_SUCCESS : RVI_WARN_STRING_TRUNCATE;

    const int64_t room = ctx->term != 0 ? dst_cap - 1 : dst_cap;
    char* out = static_cast<char*>(dst);
    uint32_t chars = 0;
    uint32_t used = 0;
    uint32_t written = 0;
    switch (mode) {
    case RVI_CNVT_UTF8_TO_LOCAL:
        rc = (strict ? UtfToLocal : UtfToLocal_ex)(text, src_len, cp->client_code, out, cap32(room), &chars,
                                                   &used, &written);
        break;
    case RVI_CNVT_LOCAL_TO_UTF8:
        rc = (strict ? LocalToUtf : LocalToUtf_ex)(text, src_len, cp->svr_code, out, cap32(room), &chars,
                                                   &used, &written);
        break;
    case RVI_CNVT_GB18030_TO_GBK:
        rc = Gb18030ToGbk(text, src_len, out, cap32(room), &chars, &used, &written);
        break;
    default: {
        int32_t code = RVI_WARN_SUCCESS;
        written = static_cast<uint32_t>(rvi_strcpy_n_bytes(out, room, text, src_len, 0, &code));
        used = written;
        rc = code == RVI_WARN_SUCCESS ? CHARSET_CVT_OK : CHARSET_CVT_DEST_FULL;
        break;
    }
    }
    if (rc < 0)
        return cvt_result(rc);
    if (ctx->term != 0)
        out[written] = '\0';
    *consumed = used;
    *stored = written;
    return cvt_result(rc);
}

int64_t rvi_dchr2cnchr_direct(const void* src, uint32_t src_len, const dtype_info* dt, void* dst, int64_t dst_cap,
                              rvi_zone_info* ctx)
{
    if (ctx->client_code == PG_UTF16 || ctx->term == 0 || static_cast<int64_t>(src_len) + 1 > dst_cap ||
        ((dt->type == DT_CHAR || dt->type == DT_CHAR_NOPAD) && dt->len > static_cast<int32_t>(src_len)))
        return -1;
    const char* text = static_cast<const char*>(src);
    const rvi_cnvt_info* cp = ctx->cnvt;
    switch (cp->from_svr) {
    case RVI_CNVT_UTF8_TO_LOCAL:
    case RVI_CNVT_LOCAL_TO_UTF8:
    case RVI_CNVT_GB18030_TO_GBK:
        if (!ascii_code_page(cp->client_code) || !ascii_code_page(cp->svr_code) || !all_ascii(text, src_len))
            return -1;
        break;
    default:
        break;
    }
    utl_copy_short(static_cast<char*>(dst), text, src_len);
    static_cast<char*>(dst)[src_len] = '\0';
    return src_len;
}

int32_t rvi_dchr_copy_road(const dtype_info* dt, const rvi_zone_info* ctx, uint32_t* min_len)
{
    *min_len = 0;
    if (ctx->client_code == PG_UTF16 || ctx->term == 0 || ctx->cnvt == nullptr)
        return 0;
    switch (ctx->cnvt->from_svr) {
    case RVI_CNVT_UTF8_TO_LOCAL:
    case RVI_CNVT_LOCAL_TO_UTF8:
    case RVI_CNVT_GB18030_TO_GBK:
        return 0; // ASCII is copied, anything else converted: decided for each value
    default:
        break;
    }
    // A CHAR declared wider than its value is padded by the member.
    if ((dt->type == DT_CHAR || dt->type == DT_CHAR_NOPAD) && dt->len > 0)
        *min_len = static_cast<uint32_t>(dt->len);
    return 1;
}

int32_t rvi_dchr2utf16(const void* src, uint32_t src_len, const dtype_info* /*dt*/, void* dst,
                       int64_t dst_cap, rvi_zone_info* ctx, uint32_t* consumed, int64_t* stored,
                       int64_t* needed)
{
    const char* text = static_cast<const char*>(src);
    const int32_t svr_code = ctx->cnvt->svr_code;
    uint64_t need = 0;
    int32_t rc = zv_get_local_to_utf16_byte_num(text, src_len, svr_code, &need);
    if (rc < 0)
        return cvt_result(rc);
    *needed = static_cast<int64_t>(need);
    // The two zero bytes always follow the text: a buffer without room for them gets nothing.
    if (dst == nullptr || dst_cap < 2)
        return RVI_WARN_STRING_TRUNCATE;

    char* out = static_cast<char*>(dst);
    uint32_t chars = 0;
    uint32_t used = 0;
    uint32_t written = 0;
    rc = LocalToUtf16(text, src_len, svr_code, out, cap32(dst_cap - 2), &chars, &used, &written);
    if (rc < 0)
        return cvt_result(rc);
    out[written] = '\0';
    out[written + 1] = '\0';
    *consumed = used;
    *stored = written;
    return cvt_result(rc);
}

int32_t rvi_dbfile2cnchr(const void* src, uint32_t src_len, const dtype_info* dt, void* dst, int64_t dst_cap,
                         rvi_zone_info* ctx, uint32_t* consumed, int64_t* stored, int64_t* needed)
{
    // A BFILE text is at most 512 bytes; a longer one has no id to drop.
    uint32_t len = src_len;
    if (len <= UINT16_MAX) {
        uint16_t len16 = static_cast<uint16_t>(len);
        utl_trunc_bfile_id(static_cast<const char*>(src), &len16);
        len = len16;
    }
    int32_t rc = rvi_dchr2cnchr(src, len, dt, dst, dst_cap, ctx, consumed, stored, needed);
    return rc < 0 ? rc : RVI_WARN_SUCCESS;
}

} // extern "C"

namespace {

// Blanks in UTF-16 units after stored bytes, then the two zero bytes.  70004 when not all fit.
int32_t utf16_blanks(char* out, int64_t cap, int64_t* stored, uint32_t blanks)
{
    const int64_t room = (cap - 2 - *stored) / 2;
    const uint32_t n = static_cast<int64_t>(blanks) <= room ? blanks : static_cast<uint32_t>(room);
    const uint16_t unit = 0x20;
    for (uint32_t i = 0; i < n; ++i)
        memcpy(out + *stored + 2 * static_cast<int64_t>(i), &unit, sizeof unit);
    *stored += 2 * static_cast<int64_t>(n);
    out[*stored] = '\0';
    out[*stored + 1] = '\0';
    return n < blanks ? RVI_WARN_STRING_TRUNCATE : RVI_WARN_SUCCESS;
}

// Blanks after stored bytes within the element, then the terminator when the context asks.
int32_t local_blanks(char* out, int64_t cap, int64_t* stored, uint32_t blanks, bool term)
{
    const int64_t room = (term ? cap - 1 : cap) - *stored;
    const uint32_t n = static_cast<int64_t>(blanks) <= room ? blanks : static_cast<uint32_t>(room < 0 ? 0 : room);
    memset(out + *stored, ' ', n);
    *stored += n;
    if (term)
        out[*stored] = '\0';
    return n < blanks ? RVI_WARN_STRING_TRUNCATE : RVI_WARN_SUCCESS;
}

} // namespace

extern "C" {

int32_t rvi_dchr2cnchr_ex(const bdta3_col* col, uint32_t first, uint32_t count, const dtype_info* dt,
                          rvi_zone_info* ctx, uint32_t* consumed, int64_t* stored, const rvi_fill_info* fi,
                          rvi_row_err_info* ei)
{
    const bool utf16 = ctx->client_code == PG_UTF16;
    const bool term = ctx->term != 0;
    return d2c_each_row(col, first, count, consumed, stored, fi, ei,
                        [&](const uint8_t* elem, d2c_row_out& o, bool& stop) -> int32_t {
                            const auto* s = reinterpret_cast<const bdta3_colstr*>(elem);
                            const uint32_t blanks = s->n_blanks;
                            const int64_t blank_bytes = utf16 ? 2 * static_cast<int64_t>(blanks) : blanks;
                            int64_t need = 0;
                            int32_t rc = (utf16 ? rvi_dchr2utf16 : rvi_dchr2cnchr)(
                                s->data, s->len, dt, o.dst, o.cap, ctx, &o.consumed, &o.stored, &need);
                            // The strict count found a cut character before anything was
                            // written: the range ends here.
                            if (rc == RVI_ERR_STRING_INCOMPLETE && !utf16 && ctx->chr_chk != 0 && need == 0) {
                                stop = true;
                                return rc;
                            }
                            if (rc < 0)
                                return rc;
                            // A CHAR column copied as it is reports its declared width, which
                            // counts the blanks already.
                            const bool declared = !utf16 && ctx->cnvt->from_svr != RVI_CNVT_UTF8_TO_LOCAL &&
                                                  ctx->cnvt->from_svr != RVI_CNVT_LOCAL_TO_UTF8 &&
                                                  ctx->cnvt->from_svr != RVI_CNVT_GB18030_TO_GBK &&
                                                  (dt->type == DT_CHAR || dt->type == DT_CHAR_NOPAD) &&
                                                  dt->len > static_cast<int32_t>(s->len);
                            o.full = declared ? need : need + blank_bytes;
                            if (o.dst == nullptr || o.cap == 0)
                                return o.full == 0 ? RVI_WARN_SUCCESS : RVI_WARN_STRING_TRUNCATE;
                            if (rc != RVI_WARN_SUCCESS || blanks == 0)
                                return rc;
                            char* out = static_cast<char*>(o.dst);
                            return utf16 ? utf16_blanks(out, o.cap, &o.stored, blanks)
                                         : local_blanks(out, o.cap, &o.stored, blanks, term);
                        });
}

} // extern "C"
