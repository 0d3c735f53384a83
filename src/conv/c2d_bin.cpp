// Application values toward binary, BLOB and ROWID columns.

#include "conv/c2d_bin.h"

#include "calc/binhex.h"
#include "calc/rowid.h"
#include "conv/c2d_work.h"
#include "conv/obj_conv.h"
#include "conv/rvi_text.h"
#include "conv/rvi_zone.h"
#include "mem/ri_alloc.h"
#include "rvi.h"
#include "text/charset.h"
#include "text/cvt_len.h"
#include "text/utf16.h"

#include <string.h>

namespace {

// Protocol levels above this one carry ROWIDs in the 12-byte form.
constexpr uint16_t kOldRowidLevel = 8;
constexpr uint64_t kOldRowidLen = 8;
// Work areas up to this size stay on the stack; larger ones come from the allocator.
constexpr uint64_t kStackArea = 2048;

uint64_t column_len(const dtype_info* dt)
{
    return dt->len > 0 ? static_cast<uint64_t>(dt->len) : 0;
}

// A work area of n bytes: on the stack up to kStackArea, else from the interface's allocator
// and released with the area.
class work_area {
  public:
    work_area() = default;
    work_area(const work_area&) = delete;
    work_area& operator=(const work_area&) = delete;
    ~work_area()
    {
        if (p_ != stack_)
            ri_free(&rvi_mem_mgmt, p_);
    }
    // 70000, or -70017 when the allocator has no room.
    int32_t take(uint64_t n)
    {
        if (n <= sizeof stack_)
            return RVI_WARN_SUCCESS;
        void* p = ri_malloc(&rvi_mem_mgmt, n, __FILE__, __LINE__);
        if (p == nullptr)
            return RVI_ERR_OUT_OF_MEMORY;
        p_ = static_cast<char*>(p);
        return RVI_WARN_SUCCESS;
    }
    char* data() { return p_; }

  private:
    char stack_[kStackArea];
    char* p_ = stack_;
};

// Hexadecimal text as the members read it: the application's text, or UTF-16 text converted
// whole into a work area in the client code page (source consumed: its characters).
class hex_text {
  public:
    // 70000; for UTF-16 text -70013 when it does not convert or comes to more than limit bytes
    // (0: no limit), -70017 when its area cannot be had.
    int32_t take(const void* src, int64_t len, const rvi_zone_info* ctx, uint64_t limit)
    {
        text_ = static_cast<const char*>(src);
        len_ = static_cast<uint64_t>(len);
        chars_ = len_;
        if (ctx->client_code != PG_UTF16)
            return RVI_WARN_SUCCESS;
        if (len_ > UINT32_MAX)
            return RVI_ERR_CONVERT_FAILURE;
        const uint32_t l = static_cast<uint32_t>(len_);
        uint64_t need = 0;
        if (zv_get_utf16_to_local_byte_num(text_, l, ctx->cnvt->client_code, &need) != 0 ||
            (limit != 0 && need > limit) || need > UINT32_MAX)
            return RVI_ERR_CONVERT_FAILURE;
        const int32_t rc = area_.take(need);
        if (rc != RVI_WARN_SUCCESS)
            return rc;
        uint32_t chars = 0, used = 0, written = 0;
        if (Utf16ToLocal(text_, l, ctx->cnvt->client_code, area_.data(), static_cast<uint32_t>(need), &chars,
                         &used, &written) != CHARSET_CVT_OK)
            return RVI_ERR_CONVERT_FAILURE;
        text_ = area_.data();
        len_ = written;
        chars_ = chars;
        return RVI_WARN_SUCCESS;
    }
    const char* text() const { return text_; }
    uint64_t len() const { return len_; }
    uint64_t chars() const { return chars_; }

  private:
    work_area area_;
    const char* text_ = nullptr;
    uint64_t len_ = 0;
    uint64_t chars_ = 0;
};

// ---------------------------------------------------------------- BLOB

// A BLOB column of scale 5 holds objects in their byte form: whatever road the bytes take, they
// must carry the header of the column's own type, or the server would keep bytes no reader of
// that type can decode.
bool holds_objects(const dtype_info* dt)
{
    return (dt->scale & 0xFFFF) == RVI_BLOB_OBJ_SCALE;
}

C2D_CONV_DECL(bin_to_blob)
{
    (void)ctx;
    if (holds_objects(dt)) {
        const int32_t rc = rvi_obj_blob_bytes_check(src, static_cast<uint64_t>(src_len), dt);
        if (rc != RVI_WARN_SUCCESS)
            return rc;
    }
    // The LOB code hands pieces no longer than the destination; a longer one is refused whole
    // rather than cut, so that no byte goes to the server that the caller did not mean to send.
    if (static_cast<uint64_t>(src_len) > dst_cap)
        return RVI_ERR_STRING_TRUNCATED;
    if (src_len > 0)
        memcpy(dst, src, static_cast<size_t>(src_len));
    *out_len = static_cast<uint64_t>(src_len);
    rvi_c2d_set_consumed(src_len, out_chars, out_bytes);
    return RVI_WARN_SUCCESS;
}

C2D_CONV_DECL(hex_to_blob)
{
    hex_text h;
    const int32_t rc = h.take(src, src_len, ctx, 0);
    if (rc != RVI_WARN_SUCCESS)
        return rc;
    const char* text = h.text();
    const uint64_t len = h.len();
    // Every digit is checked, and the value must fit the capacity whole: a value cut at the
    // capacity is refused, not sent short.
    const uint64_t prefix = len >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? 2 : 0;
    const uint64_t need = (len - prefix + 1) / 2;
    if (need > dst_cap || dst_cap > INT64_MAX)
        return RVI_ERR_CONVERT_FAILURE;
    int64_t written = 0;
    if (rvi_char_to_binary(text, static_cast<int64_t>(len), static_cast<uint8_t*>(dst),
                           static_cast<int64_t>(dst_cap), &written) != RVI_WARN_SUCCESS)
        return RVI_ERR_CONVERT_FAILURE;
    if (holds_objects(dt)) {
        const int32_t checked = rvi_obj_blob_bytes_check(dst, static_cast<uint64_t>(written), dt);
        if (checked != RVI_WARN_SUCCESS)
            return checked;
    }
    *out_len = static_cast<uint64_t>(written);
    *out_chars = h.chars();
    *out_bytes = static_cast<uint64_t>(src_len);
    return RVI_WARN_SUCCESS;
}

// ---------------------------------------------------------------- BINARY and VARBINARY

// The value v[0, n) meets the column: longer than the column -70005; BINARY (pad) clears the
// column length and copies to its start.
int32_t place_binary(const void* v, uint64_t n, void* dst, uint64_t cap, const dtype_info* dt, bool pad,
                     uint64_t* out_len)
{
    const uint64_t col = column_len(dt);
    const uint64_t stored = pad ? col : n;
    if (n > col || stored > cap)
        return RVI_ERR_STRING_TRUNCATED;
    if (pad)
        memset(dst, 0, col);
    if (n > 0)
        memcpy(dst, v, n);
    *out_len = stored;
    return RVI_WARN_SUCCESS;
}

// Binary into BINARY (Pad) or VARBINARY.
template <bool Pad> C2D_CONV_DECL(bin_to_binary)
{
    (void)ctx;
    const int32_t rc = place_binary(src, static_cast<uint64_t>(src_len), dst, dst_cap, dt, Pad, out_len);
    if (rc == RVI_WARN_SUCCESS)
        rvi_c2d_set_consumed(src_len, out_chars, out_bytes);
    return rc;
}

// Hexadecimal text into BINARY (Pad) or VARBINARY: decoded into a work area and compared with
// the column before the destination is touched.
template <bool Pad> C2D_CONV_DECL(hex_to_binary)
{
    if (ctx->client_code != PG_UTF16 && static_cast<uint64_t>(src_len) > RVI_C2D_HEX_TEXT_MAX)
        return RVI_ERR_STRING_TRUNCATED;
    hex_text h;
    int32_t rc = h.take(src, src_len, ctx, RVI_C2D_HEX_TEXT_MAX);
    if (rc != RVI_WARN_SUCCESS)
        return rc;
    const char* text = h.text();
    const uint64_t len = h.len();
    // "0x" opens a longer text only: "0x" alone is read as digits (and refused).
    const int32_t prefix = len > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? 1 : 0;
    const uint64_t digits = len - (prefix != 0 ? 2 : 0);
    work_area value;
    rc = value.take(NBIN_VALUE_LEN_SIZE + (digits + 1) / 2);
    if (rc != RVI_WARN_SUCCESS)
        return rc;
    if (nbin_from_char_ex(text, static_cast<uint32_t>(len), value.data(), prefix) != 0)
        return RVI_ERR_CONVERT_FAILURE;
    uint32_t n = 0;
    memcpy(&n, value.data(), sizeof n);
    rc = place_binary(value.data() + NBIN_VALUE_LEN_SIZE, n, dst, dst_cap, dt, Pad, out_len);
    if (rc != RVI_WARN_SUCCESS)
        return rc;
    *out_chars = h.chars();
    *out_bytes = static_cast<uint64_t>(src_len);
    return RVI_WARN_SUCCESS;
}

// ---------------------------------------------------------------- ROWID

struct rowid_layout {
    uint16_t n_bits;
    uint16_t row_bits;
    uint32_t max_part;
    uint16_t max_node;
};

rowid_layout layout_of(const rvi_zone_info* ctx)
{
    return rowid_layout{static_cast<uint16_t>(ctx->node_bits), static_cast<uint16_t>(ctx->row_bits),
                        static_cast<uint32_t>(ctx->max_epno), static_cast<uint16_t>(ctx->max_node)};
}

// The 12-byte form bin stored by the context's protocol level: as it is above level 8, else
// packed into the old form by the layout (-70100 when it cannot hold it).
int32_t put_rowid_bin(const uint8_t* bin, void* dst, uint64_t cap, const rvi_zone_info* ctx,
                      uint64_t* out_len)
{
    if (ctx->proto_level > kOldRowidLevel) {
        if (cap < ZVRD_BIN_LEN)
            return RVI_ERR_STRING_TRUNCATED;
        memcpy(dst, bin, ZVRD_BIN_LEN);
        *out_len = ZVRD_BIN_LEN;
        return RVI_WARN_SUCCESS;
    }
    const rowid_layout l = layout_of(ctx);
    uint64_t old = 0;
    if (zvrd_bin_to_old_rowid(l.n_bits, l.row_bits, l.max_part, l.max_node, bin, &old) != 0)
        return RVI_ERR_ROWID_VERSION;
    if (cap < kOldRowidLen)
        return RVI_ERR_STRING_TRUNCATED;
    memcpy(dst, &old, kOldRowidLen);
    *out_len = kOldRowidLen;
    return RVI_WARN_SUCCESS;
}

C2D_CONV_DECL(text_to_rowid)
{
    (void)dt;
    char text[ZVRD_TEXT_LEN + 1];
    uint32_t chars = static_cast<uint32_t>(src_len);
    if (ctx->client_code == PG_UTF16) {
        if (static_cast<uint64_t>(src_len) > 2u * (ZVRD_TEXT_LEN + 1))
            return RVI_ERR_CONVERT_STRING;
        uint32_t used = 0, written = 0;
        // Converted with one byte to spare: a text that fills it is longer than a ROWID's.
        if (Utf16ToLocal(static_cast<const char*>(src), static_cast<uint32_t>(src_len),
                         ctx->cnvt->client_code, text, sizeof text, &chars, &used,
                         &written) != CHARSET_CVT_OK ||
            written != ZVRD_TEXT_LEN)
            return RVI_ERR_CONVERT_STRING;
    } else {
        if (src_len != ZVRD_TEXT_LEN)
            return RVI_ERR_CONVERT_STRING;
        memcpy(text, src, ZVRD_TEXT_LEN);
    }
    uint8_t bin[ZVRD_BIN_LEN];
    if (zvrd_base64_to_zvrd_bin(text, ZVRD_TEXT_LEN, bin, ZVRD_BIN_LEN) != ZVRD_BIN_LEN)
        return RVI_ERR_CONVERT_STRING;
    const int32_t rc = put_rowid_bin(bin, dst, dst_cap, ctx, out_len);
    if (rc != RVI_WARN_SUCCESS)
        return rc;
    rvi_c2d_set_consumed(src_len, out_chars, out_bytes);
    *out_chars = chars;
    return RVI_WARN_SUCCESS;
}

C2D_CONV_DECL(bin_to_rowid)
{
    (void)dt;
    if (src_len != ZVRD_BIN_LEN)
        return RVI_ERR_CONVERT_STRING;
    uint8_t bin[ZVRD_BIN_LEN];
    memcpy(bin, src, ZVRD_BIN_LEN);
    const int32_t rc = put_rowid_bin(bin, dst, dst_cap, ctx, out_len);
    if (rc == RVI_WARN_SUCCESS)
        rvi_c2d_set_consumed(src_len, out_chars, out_bytes);
    return rc;
}

// An old-form ROWID given as an integer.  Above level 8 it is unpacked by the layout; the
// unpacking turns fields beyond the layout into the zero ROWID without a word, so the integer
// must pack back to itself first, else it names no row and is refused.
template <typename S> C2D_CONV_DECL(int_to_rowid)
{
    (void)dt;
    S s;
    memcpy(&s, src, sizeof s);
    // A 32-bit source is an unsigned value: -1 is 4,294,967,295.
    const uint64_t old = sizeof(S) == 4 ? static_cast<uint32_t>(s) : static_cast<uint64_t>(s);
    if (ctx->proto_level > kOldRowidLevel) {
        const rowid_layout l = layout_of(ctx);
        zvrd rd;
        zvrd_from_old_rowid(l.n_bits, l.row_bits, l.max_part, l.max_node, old, &rd);
        uint64_t back = 0;
        if (zvrd_to_old_rowid(l.n_bits, l.row_bits, l.max_part, l.max_node, &rd, &back) != 0 || back != old)
            return RVI_ERR_DATA_OUT_OF_RANGE;
        if (dst_cap < ZVRD_BIN_LEN)
            return RVI_ERR_STRING_TRUNCATED;
        uint8_t bin[ZVRD_BIN_LEN];
        zvrd_to_bin(&rd, bin);
        memcpy(dst, bin, ZVRD_BIN_LEN);
        *out_len = ZVRD_BIN_LEN;
    } else {
        if (dst_cap < kOldRowidLen)
            return RVI_ERR_STRING_TRUNCATED;
        memcpy(dst, &old, kOldRowidLen);
        *out_len = kOldRowidLen;
    }
    rvi_c2d_set_consumed(src_len, out_chars, out_bytes);
    return RVI_WARN_SUCCESS;
}

} // namespace

extern "C" {

C2D_CONV_FORWARD(rvi_cchr2dblob, hex_to_blob)
C2D_CONV_FORWARD(rvi_cbin2dblob, bin_to_blob)
C2D_CONV_FORWARD(rvi_cchr2drd, text_to_rowid)
C2D_CONV_FORWARD(rvi_cbin2drd, bin_to_rowid)
C2D_CONV_FORWARD(rvi_cslong2drd, int_to_rowid<int32_t>)
C2D_CONV_FORWARD(rvi_culong2drd, int_to_rowid<uint32_t>)
C2D_CONV_FORWARD(rvi_csbint2drd, int_to_rowid<int64_t>)
C2D_CONV_FORWARD(rvi_cubint2drd, int_to_rowid<uint64_t>)

C2D_CONV_FORWARD(rvi_cchr2dbin, hex_to_binary<true>)
C2D_CONV_FORWARD(rvi_cchr2dvbin, hex_to_binary<false>)
C2D_CONV_FORWARD(rvi_cbin2dbin, bin_to_binary<true>)
C2D_CONV_FORWARD(rvi_cbin2dvbin, bin_to_binary<false>)

} // extern "C"
