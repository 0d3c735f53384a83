// Application values toward character columns.
//
// Character text is converted straight into the destination; every other source is written
// as text into a stack area first and placed from there.  Nothing allocates.

#include "conv/c2d_char.h"

#include "calc/binhex.h"
#include "conv/c2d_work.h"
#include "conv/rvi_dttext.h"
#include "conv/rvi_num.h"
#include "conv/rvi_text.h"
#include "conv/rvi_zone.h"
#include "rvi.h"
#include "text/charset.h"
#include "text/utf16.h"
#include "util/numtext.h"

#include <string.h>

namespace {

enum class target { chr, vchr, text };

// The text of a typed value: room for a date in a 75-byte session format, which is the
// longest, and so for numbers (512 bytes) and interval literals too.
constexpr size_t kTextArea = RVI_DT_TEXT_MAX;
static_assert(kTextArea >= 512 && kTextArea >= RVI_NUMERIC_TEXT_MAX && kTextArea >= RVI_CINTERVAL_TEXT_MAX);

// Eleven characters hold every 32-bit integer's text.
constexpr uint32_t kIntTextMax = 11;

uint64_t column_len(const dtype_info* dt)
{
    return dt->len > 0 ? static_cast<uint64_t>(dt->len) : 0;
}

// The code-page converters count in 32 bits: a capacity above that is as good as unlimited.
uint32_t cap32(uint64_t cap)
{
    return cap > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(cap);
}

void set_outputs(uint64_t* out_chars, uint64_t* out_bytes, int64_t src_len)
{
    *out_chars = static_cast<uint64_t>(src_len);
    *out_bytes = static_cast<uint64_t>(src_len);
}

// Text already in dst[0, n) meets a CHAR or VARCHAR column: blanks beyond the column may be
// cut under the blank-cut flag; CHAR pads to the column length.  The caller has made sure
// that a CHAR destination holds the column length.
int32_t meet_column(char* dst, uint64_t n, uint64_t col, target t, bool blank_cut, uint64_t* out_len)
{
    if (n > col) {
        if (!blank_cut ||
            !rvi_str_excess_chr_is_space(dst, static_cast<int64_t>(n), static_cast<int64_t>(col)))
            return RVI_ERR_STRING_TRUNCATED;
        n = col;
    }
    if (t == target::chr) {
        rvi_fill_space(dst, static_cast<int64_t>(n), static_cast<int64_t>(col));
        n = col;
    }
    *out_len = n;
    return RVI_WARN_SUCCESS;
}

// A typed value's text t[0, n) placed into the destination.  CHAR and VARCHAR compare it with
// the column; TEXT only with the capacity.
int32_t place_text(const char* t, uint64_t n, char* dst, uint64_t cap, const dtype_info* dt, target tg,
                   uint64_t* out_len)
{
    const uint64_t col = column_len(dt);
    // A CHAR value is the whole column: its blanks must fit as well as its text.
    const uint64_t stored = tg == target::chr ? col : n;
    if ((tg != target::text && n > col) || stored > cap)
        return RVI_ERR_STRING_TRUNCATED;
    memcpy(dst, t, n);
    if (tg == target::chr)
        rvi_fill_space(dst, static_cast<int64_t>(n), static_cast<int64_t>(col));
    *out_len = stored;
    return RVI_WARN_SUCCESS;
}

// ---------------------------------------------------------------- character text

// True for the modes in which text sent is converted between code pages.
bool converts(int32_t mode)
{
    return mode == RVI_CNVT_UTF8_TO_LOCAL || mode == RVI_CNVT_LOCAL_TO_UTF8 ||
           mode == RVI_CNVT_GBK_TO_GB18030;
}

// The code-page converter of a converting mode over l bytes: its result and counts.  GBK goes
// to GB18030 by the form that stops before a cut last character unless copy_cut asks for the
// one that copies it.
int32_t convert_by_mode(int32_t mode, const char* src, uint32_t l, char* dst, uint64_t cap,
                        const rvi_zone_info* ctx, bool copy_cut, uint32_t* chars, uint32_t* used,
                        uint32_t* written)
{
    if (mode == RVI_CNVT_UTF8_TO_LOCAL)
        return UtfToLocal_ex(src, l, ctx->cnvt->svr_code, dst, cap32(cap), chars, used, written);
    if (mode == RVI_CNVT_LOCAL_TO_UTF8)
        return LocalToUtf_ex(src, l, ctx->client_code, dst, cap32(cap), chars, used, written);
    if (copy_cut)
        return GbkToGb18030(src, l, dst, cap32(cap), chars, used, written);
    return GbkToGb18030_ex(src, l, dst, cap32(cap), chars, used, written);
}

// Character text converted by the code-page record's mode into dst with cap as limit; the
// bytes written in *n.  70000, -70005 when the destination is too small, -70013 when a
// converter refuses the text.
int32_t convert_into(const char* src, int64_t len, char* dst, uint64_t cap, const rvi_zone_info* ctx,
                     uint64_t* n)
{
    const int32_t mode = ctx->cnvt->to_svr;
    if (converts(mode)) {
        // No column is 4 GiB long; such a text is longer than any.
        if (static_cast<uint64_t>(len) > UINT32_MAX)
            return RVI_ERR_STRING_TRUNCATED;
        uint32_t chars = 0, used = 0, written = 0;
        int32_t rc = convert_by_mode(mode, src, static_cast<uint32_t>(len), dst, cap, ctx, ctx->chr_chk == 0,
                                     &chars, &used, &written);
        if (rc == CHARSET_CVT_DEST_FULL)
            return RVI_ERR_STRING_TRUNCATED;
        if (rc < 0)
            return RVI_ERR_CONVERT_FAILURE;
        *n = written;
        return RVI_WARN_SUCCESS;
    }
    uint64_t take = static_cast<uint64_t>(len);
    if (ctx->chr_chk) {
        int64_t chars = 0, bytes = 0;
        rvi_cacl_chars(src, len, ctx->client_code, &chars, &bytes);
        take = static_cast<uint64_t>(bytes);
    }
    if (cap < take)
        return RVI_ERR_STRING_TRUNCATED;
    memcpy(dst, src, take);
    *n = take;
    return RVI_WARN_SUCCESS;
}

int32_t utf16_to_column(void* src, int64_t len, void* dst, uint64_t cap, const dtype_info* dt,
                        rvi_zone_info* ctx, target tg, uint64_t* out_len, uint64_t* out_chars,
                        uint64_t* out_bytes)
{
    const uint64_t col = column_len(dt);
    if (tg == target::chr && cap < col)
        return RVI_ERR_STRING_TRUNCATED;
    if (static_cast<uint64_t>(len) > UINT32_MAX)
        return RVI_ERR_STRING_TRUNCATED;
    uint32_t chars = 0, used = 0, written = 0;
    int32_t rc = Utf16ToLocal(static_cast<const char*>(src), static_cast<uint32_t>(len), ctx->cnvt->svr_code,
                              static_cast<char*>(dst), cap32(cap), &chars, &used, &written);
    if (rc == CHARSET_CVT_DEST_FULL)
        return RVI_ERR_STRING_TRUNCATED;
    if (rc < 0)
        return RVI_ERR_CONVERT_FAILURE;
    rc = meet_column(static_cast<char*>(dst), written, col, tg, ctx->blank_cut != 0, out_len);
    if (rc != RVI_WARN_SUCCESS)
        return rc;
    *out_chars = chars;
    *out_bytes = static_cast<uint64_t>(len);
    return rc;
}

int32_t text_to_column(void* src, int64_t len, void* dst, uint64_t cap, const dtype_info* dt,
                       rvi_zone_info* ctx, target tg, uint64_t* out_len, uint64_t* out_chars,
                       uint64_t* out_bytes)
{
    if (ctx->client_code == PG_UTF16)
        return utf16_to_column(src, len, dst, cap, dt, ctx, tg, out_len, out_chars, out_bytes);
    const uint64_t col = column_len(dt);
    // The padding of a CHAR value is written too: the destination must hold the column.
    if (tg == target::chr && cap < col)
        return RVI_ERR_STRING_TRUNCATED;
    uint64_t n = 0;
    int32_t rc = convert_into(static_cast<const char*>(src), len, static_cast<char*>(dst), cap, ctx, &n);
    if (rc != RVI_WARN_SUCCESS)
        return rc;
    rc = meet_column(static_cast<char*>(dst), n, col, tg, ctx->blank_cut != 0, out_len);
    if (rc == RVI_WARN_SUCCESS)
        set_outputs(out_chars, out_bytes, len);
    return rc;
}

// Text of code page cp copied into a TEXT destination without conversion: whole characters
// only.  When they do not all fit, the copy stops after the last whole character that does
// (never inside one, which the server would store as a broken character) and 70002 tells the
// caller how far it got.
int32_t copy_whole_chars_to_text(const char* src, int64_t len, int32_t cp, char* dst, uint64_t cap,
                                 uint64_t* out_len, uint64_t* out_chars, uint64_t* out_bytes)
{
    int64_t chars = 0, bytes = 0;
    rvi_cacl_chars(src, len, cp, &chars, &bytes);
    if (static_cast<uint64_t>(bytes) > cap) {
        // cap is below the text's length here, so it fits int64_t.
        rvi_cacl_chars(src, static_cast<int64_t>(cap), cp, &chars, &bytes);
        memcpy(dst, src, static_cast<size_t>(bytes));
        *out_len = static_cast<uint64_t>(bytes);
        *out_chars = static_cast<uint64_t>(chars);
        *out_bytes = static_cast<uint64_t>(bytes);
        return RVI_WARN_BUFFER_NOT_ENOUGH;
    }
    memcpy(dst, src, static_cast<size_t>(bytes));
    *out_len = static_cast<uint64_t>(bytes);
    set_outputs(out_chars, out_bytes, len);
    return RVI_WARN_SUCCESS;
}

int32_t text_to_text(void* src, int64_t len, void* dst, uint64_t cap, const dtype_info* dt,
                     rvi_zone_info* ctx, uint64_t* out_len, uint64_t* out_chars, uint64_t* out_bytes)
{
    if (ctx->client_code == PG_UTF16)
        return utf16_to_column(src, len, dst, cap, dt, ctx, target::vchr, out_len, out_chars, out_bytes);
    const char* s = static_cast<const char*>(src);
    char* d = static_cast<char*>(dst);
    const int32_t mode = ctx->cnvt->to_svr;
    if (!converts(mode))
        return copy_whole_chars_to_text(s, len, ctx->client_code, d, cap, out_len, out_chars, out_bytes);
    // The converters count in 32 bits: a longer text is converted in parts, the rest
    // reported as not yet taken, as when the destination is full.
    const uint32_t l = static_cast<uint64_t>(len) > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(len);
    uint32_t chars = 0, used = 0, written = 0;
    int32_t rc = convert_by_mode(mode, s, l, d, cap, ctx, false, &chars, &used, &written);
    if (rc < 0)
        return RVI_ERR_CONVERT_FAILURE;
    *out_len = written;
    if (rc == CHARSET_CVT_DEST_FULL || static_cast<int64_t>(l) < len) {
        *out_chars = chars;
        *out_bytes = used;
        return RVI_WARN_BUFFER_NOT_ENOUGH;
    }
    set_outputs(out_chars, out_bytes, len);
    return RVI_WARN_SUCCESS;
}

// ---------------------------------------------------------------- binary

int32_t bin_to_column(void* src, int64_t len, void* dst, uint64_t cap, const dtype_info* dt,
                      rvi_zone_info* ctx, target tg, uint64_t* out_len, uint64_t* out_chars,
                      uint64_t* out_bytes)
{
    const uint8_t* s = static_cast<const uint8_t*>(src);
    char* d = static_cast<char*>(dst);
    if (tg == target::text)
        return copy_whole_chars_to_text(static_cast<const char*>(src), len, ctx->cnvt->svr_code, d, cap,
                                        out_len, out_chars, out_bytes);
    const uint64_t col = column_len(dt);
    if (tg == target::chr && cap < col)
        return RVI_ERR_STRING_TRUNCATED;
    uint64_t n;
    if (ctx->bin_hex == 1) {
        n = 2 * static_cast<uint64_t>(len);
        if (n > col || n > cap)
            return RVI_ERR_STRING_TRUNCATED;
        // Digit pairs without a terminator: the destination may end right after them.
        for (int64_t i = 0; i < len; ++i)
            convert_str(s[i], d + 2 * i);
    } else {
        int64_t chars = 0, bytes = 0;
        rvi_cacl_chars(static_cast<const char*>(src), len, ctx->cnvt->svr_code, &chars, &bytes);
        n = static_cast<uint64_t>(bytes);
        if (n > col || n > cap)
            return RVI_ERR_STRING_TRUNCATED;
        memcpy(d, s, n);
    }
    if (tg == target::chr) {
        rvi_fill_space(d, static_cast<int64_t>(n), static_cast<int64_t>(col));
        n = col;
    }
    *out_len = n;
    set_outputs(out_chars, out_bytes, len);
    return RVI_WARN_SUCCESS;
}

// ---------------------------------------------------------------- typed values as text

// Writes a typed value's text into t (kTextArea bytes) with its length in *n: 70000 or a
// client error.  limit bounds the text of the 32-bit and smaller integers (the column length
// for CHAR and VARCHAR), whose writer refuses more.
using text_fn = int32_t (*)(void* src, int64_t src_len, uint32_t limit, rvi_zone_info* ctx, char* t,
                            uint64_t* n);

template <typename T> T load(const void* src)
{
    T v;
    memcpy(&v, src, sizeof v);
    return v;
}

int32_t int_text(int32_t v, uint32_t limit, char* t, uint64_t* n)
{
    uint32_t len = 0;
    if (str_from_int(v, limit, t, &len) != 0)
        return RVI_ERR_STRING_TRUNCATED;
    *n = len;
    return RVI_WARN_SUCCESS;
}

int32_t u64_text(uint64_t mag, bool neg, char* t, uint64_t* n)
{
    *n = static_cast<uint64_t>(rvi_xtoa(mag, t, 10, neg ? 1 : 0));
    return RVI_WARN_SUCCESS;
}

int32_t sshort_text(void* src, int64_t, uint32_t limit, rvi_zone_info*, char* t, uint64_t* n)
{
    return int_text(load<int16_t>(src), limit, t, n);
}

int32_t ushort_text(void* src, int64_t, uint32_t limit, rvi_zone_info*, char* t, uint64_t* n)
{
    return int_text(load<uint16_t>(src), limit, t, n);
}

int32_t slong_text(void* src, int64_t, uint32_t limit, rvi_zone_info*, char* t, uint64_t* n)
{
    return int_text(load<int32_t>(src), limit, t, n);
}

int32_t ulong_text(void* src, int64_t, uint32_t limit, rvi_zone_info*, char* t, uint64_t* n)
{
    const uint32_t v = load<uint32_t>(src);
    if (v <= INT32_MAX)
        return int_text(static_cast<int32_t>(v), limit, t, n);
    return u64_text(v, false, t, n);
}

int32_t stint_text(void* src, int64_t, uint32_t limit, rvi_zone_info*, char* t, uint64_t* n)
{
    return int_text(load<int8_t>(src), limit, t, n);
}

int32_t utint_text(void* src, int64_t, uint32_t limit, rvi_zone_info*, char* t, uint64_t* n)
{
    return int_text(load<uint8_t>(src), limit, t, n);
}

int32_t sbint_text(void* src, int64_t, uint32_t, rvi_zone_info*, char* t, uint64_t* n)
{
    const int64_t v = load<int64_t>(src);
    // The magnitude in unsigned arithmetic: -2^63 has no positive twin.
    const uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    return u64_text(mag, v < 0, t, n);
}

int32_t ubint_text(void* src, int64_t, uint32_t, rvi_zone_info*, char* t, uint64_t* n)
{
    return u64_text(load<uint64_t>(src), false, t, n);
}

int32_t float_text(void* src, int64_t, uint32_t, rvi_zone_info* ctx, char* t, uint64_t* n)
{
    int32_t len =
        rvi_float_to_char(ctx->fnum2char_mode, t, static_cast<int32_t>(kTextArea), load<float>(src));
    if (len < 0)
        return RVI_ERR_CONVERT_FAILURE;
    *n = static_cast<uint64_t>(len);
    return RVI_WARN_SUCCESS;
}

int32_t doub_text(void* src, int64_t, uint32_t, rvi_zone_info* ctx, char* t, uint64_t* n)
{
    int32_t len =
        rvi_double_to_char(ctx->fnum2char_mode, t, static_cast<int32_t>(kTextArea), load<double>(src));
    if (len < 0)
        return RVI_ERR_CONVERT_FAILURE;
    *n = static_cast<uint64_t>(len);
    return RVI_WARN_SUCCESS;
}

int32_t bit_text(void* src, int64_t src_len, uint32_t, rvi_zone_info*, char* t, uint64_t* n)
{
    // A bit of length 0 is the value 0; its byte is not read.
    t[0] = src_len != 0 && load<uint8_t>(src) != 0 ? '1' : '0';
    *n = 1;
    return RVI_WARN_SUCCESS;
}

int32_t text_result(int32_t rc, const char* t, uint64_t* n)
{
    if (rc < 0)
        return rc;
    *n = strlen(t);
    return RVI_WARN_SUCCESS;
}

int32_t date_text(void* src, int64_t, uint32_t, rvi_zone_info* ctx, char* t, uint64_t* n)
{
    const rvi_date d = load<rvi_date>(src);
    return text_result(rvi_cdate_to_char(&d, ctx, t), t, n);
}

int32_t tm_text(void* src, int64_t, uint32_t, rvi_zone_info* ctx, char* t, uint64_t* n)
{
    const rvi_time v = load<rvi_time>(src);
    return text_result(rvi_ctime_to_char(&v, ctx, t), t, n);
}

int32_t tmsp_text(void* src, int64_t, uint32_t, rvi_zone_info* ctx, char* t, uint64_t* n)
{
    const rvi_timestamp v = load<rvi_timestamp>(src);
    return text_result(rvi_ctimestamp_to_char(&v, ctx, t), t, n);
}

int32_t num_text(void* src, int64_t, uint32_t, rvi_zone_info*, char* t, uint64_t* n)
{
    return text_result(rvi_c2d_numeric_text(src, t), t, n);
}

int32_t interval_text(void* src, int64_t, uint32_t, rvi_zone_info*, char* t, uint64_t* n)
{
    const rvi_interval v = load<rvi_interval>(src);
    return text_result(rvi_cinterval_to_char(&v, t), t, n);
}

template <text_fn F, target T>
int32_t typed_member(void* src, int64_t src_len, void* dst, uint64_t cap, const dtype_info* dt,
                     rvi_zone_info* ctx, uint64_t* out_len, uint64_t* out_chars, uint64_t* out_bytes)
{
    char t[kTextArea];
    uint64_t n = 0;
    const uint64_t col = column_len(dt);
    const uint32_t limit =
        T == target::text ? kIntTextMax : (col > kIntTextMax ? kIntTextMax : static_cast<uint32_t>(col));
    int32_t rc = F(src, src_len, limit, ctx, t, &n);
    if (rc != RVI_WARN_SUCCESS)
        return rc;
    rc = place_text(t, n, static_cast<char*>(dst), cap, dt, T, out_len);
    if (rc == RVI_WARN_SUCCESS)
        set_outputs(out_chars, out_bytes, src_len);
    return rc;
}

} // namespace

// The three members of one typed source, one per character target.
#define C2D_TYPED_MEMBERS(chr_name, vchr_name, text_name, maker)                                             \
    C2D_CONV_DECL(chr_name)                                                                                  \
    {                                                                                                        \
        return typed_member<maker, target::chr>(src, src_len, dst, dst_cap, dt, ctx, out_len, out_chars,     \
                                                out_bytes);                                                  \
    }                                                                                                        \
    C2D_CONV_DECL(vchr_name)                                                                                 \
    {                                                                                                        \
        return typed_member<maker, target::vchr>(src, src_len, dst, dst_cap, dt, ctx, out_len, out_chars,    \
                                                 out_bytes);                                                 \
    }                                                                                                        \
    C2D_CONV_DECL(text_name)                                                                                 \
    {                                                                                                        \
        return typed_member<maker, target::text>(src, src_len, dst, dst_cap, dt, ctx, out_len, out_chars,    \
                                                 out_bytes);                                                 \
    }

extern "C" {

int32_t rvi_str_excess_chr_is_space(const char* text, int64_t len, int64_t limit)
{
    for (int64_t i = limit < 0 ? 0 : limit; i < len; ++i)
        if (text[i] != ' ')
            return 0;
    return 1;
}

C2D_CONV_DECL(rvi_cchr2dchr)
{
    return text_to_column(src, src_len, dst, dst_cap, dt, ctx, target::chr, out_len, out_chars, out_bytes);
}

C2D_CONV_DECL(rvi_cchr2dvchr)
{
    return text_to_column(src, src_len, dst, dst_cap, dt, ctx, target::vchr, out_len, out_chars, out_bytes);
}

C2D_CONV_DECL(rvi_cchr2dtext)
{
    return text_to_text(src, src_len, dst, dst_cap, dt, ctx, out_len, out_chars, out_bytes);
}

C2D_CONV_DECL(rvi_utf16todchr)
{
    return utf16_to_column(src, src_len, dst, dst_cap, dt, ctx, target::chr, out_len, out_chars, out_bytes);
}

C2D_CONV_DECL(rvi_utf16todvchr)
{
    return utf16_to_column(src, src_len, dst, dst_cap, dt, ctx, target::vchr, out_len, out_chars, out_bytes);
}

C2D_CONV_DECL(rvi_cbin2dchr)
{
    return bin_to_column(src, src_len, dst, dst_cap, dt, ctx, target::chr, out_len, out_chars, out_bytes);
}

C2D_CONV_DECL(rvi_cbin2dvchr)
{
    return bin_to_column(src, src_len, dst, dst_cap, dt, ctx, target::vchr, out_len, out_chars, out_bytes);
}

C2D_CONV_DECL(rvi_cbin2dtext)
{
    return bin_to_column(src, src_len, dst, dst_cap, dt, ctx, target::text, out_len, out_chars, out_bytes);
}

C2D_TYPED_MEMBERS(rvi_csshort2dchr, rvi_csshort2dvchr, rvi_csshort2dtext, sshort_text)
C2D_TYPED_MEMBERS(rvi_cushort2dchr, rvi_cushort2dvchr, rvi_cushott2dtext, ushort_text)
C2D_TYPED_MEMBERS(rvi_cslong2dchr, rvi_cslong2dvchr, rvi_cslong2dtext, slong_text)
C2D_TYPED_MEMBERS(rvi_culong2dchr, rvi_culong2dvchr, rvi_culong2dtext, ulong_text)
C2D_TYPED_MEMBERS(rvi_cstint2dchr, rvi_cstint2dvchr, rvi_cstint2dtext, stint_text)
C2D_TYPED_MEMBERS(rvi_cutint2dchr, rvi_cutint2dvchr, rvi_cutint2dtext, utint_text)
C2D_TYPED_MEMBERS(rvi_csbint2dchr, rvi_csbint2dvchr, rvi_csbint2dtext, sbint_text)
C2D_TYPED_MEMBERS(rvi_cubint2dchr, rvi_cubint2dvchr, rvi_cubint2dtext, ubint_text)
C2D_TYPED_MEMBERS(rvi_cfloat2dchr, rvi_cfloat2dvchr, rvi_cfloat2dtext, float_text)
C2D_TYPED_MEMBERS(rvi_cdoub2dchr, rvi_cdoub2dvchr, rvi_cdoub2dtext, doub_text)
C2D_TYPED_MEMBERS(rvi_cbit2dchr, rvi_cbit2dvchr, rvi_cbit2dtext, bit_text)
C2D_TYPED_MEMBERS(rvi_cdate2dchr, rvi_cdate2dvchr, rvi_cdate2dtext, date_text)
C2D_TYPED_MEMBERS(rvi_ctm2dchr, rvi_ctm2dvchr, rvi_ctm2dtext, tm_text)
C2D_TYPED_MEMBERS(rvi_ctmsp2dchr, rvi_ctmsp2dvchr, rvi_ctmsp2dtext, tmsp_text)
C2D_TYPED_MEMBERS(rvi_cnum2dchr, rvi_cnum2dvchr, rvi_cnum2dtext, num_text)
C2D_TYPED_MEMBERS(rvi_cinterval2dchr, rvi_cinterval2dvchr, rvi_cinterval2dtext, interval_text)

} // extern "C"
