// Object values in both directions (conv/obj_conv.h).

#include "conv/obj_conv.h"

#include "conv/rvi_types.h"
#include "conv/rvi_zone.h"
#include "rvi.h"

#include <atomic>
#include <string.h>

namespace {

// Moves object values between an application's handle and a column's byte form through a table of
// callbacks installed at run time. Conversions from a handle go through to_server and those into a
// handle through to_handle, differing in the blob flag and the server index. The two binary
// conversions copy the value bytes themselves and use the table only for the header or descriptor.
// While the table pointer is null, each conversion answers RVI_ERR_TYPE_NOT_CONVERTIBLE.
constinit std::atomic<const rvi_obj_ops*> g_ops{nullptr};

// The acquire load pairs with the release store in rvi_conv_set_obj_ops, so a thread that sees the
// pointer also sees the table filled in before it. Callers load once and keep the result, so one
// conversion never mixes two tables.
const rvi_obj_ops* ops()
{
    return g_ops.load(std::memory_order_acquire);
}

// The handle address the application keeps in a buffer of len bytes; null when there is none.
void* handle_at(const void* place, int64_t len)
{
    // The cast keeps the comparison signed: a len of -1 is refused here, where an unsigned
    // comparison would let it pass.
    if (place == nullptr || len < static_cast<int64_t>(sizeof(void*)))
        return nullptr;
    void* h = nullptr;
    // Copied bytewise because the application's buffer need not be aligned for a pointer.
    memcpy(&h, place, sizeof h);
    return h;
}

int32_t to_server(void* src, int64_t src_len, void* dst, uint64_t dst_cap, const dtype_info* dt,
                  rvi_zone_info* ctx, uint64_t* out_len, uint64_t* out_chars, uint64_t* out_bytes, int32_t blob)
{
    const rvi_obj_ops* o = ops();
    if (o == nullptr)
        return RVI_ERR_TYPE_NOT_CONVERTIBLE;
    void* h = handle_at(src, src_len);
    if (h == nullptr)
        return RVI_ERR_DATA_BUFFER;
    uint64_t n = 0;
    // The count goes into a local, so the caller's outputs change only on success.
    const int32_t rc = o->to_byte(h, dt, blob, static_cast<uint8_t*>(dst), dst_cap, ctx, &n);
    if (rc != RVI_WARN_SUCCESS)
        return rc; // 70002 leaves the outputs at 0
    *out_len = n;
    *out_chars = static_cast<uint64_t>(src_len);
    *out_bytes = static_cast<uint64_t>(src_len);
    return RVI_WARN_SUCCESS;
}

int32_t to_handle(const void* src, uint32_t src_len, const dtype_info* dt, void* dst, int64_t dst_cap,
                  uint32_t* consumed, int64_t* stored, int64_t* needed, int32_t blob, int32_t svr)
{
    const rvi_obj_ops* o = ops();
    if (o == nullptr)
        return RVI_ERR_TYPE_NOT_CONVERTIBLE;
    void* h = handle_at(dst, dst_cap);
    if (h == nullptr)
        return RVI_ERR_DATA_BUFFER;
    // The buffer at dst is only read for the address; the value lands in the object behind it.
    const int32_t rc = o->from_byte(h, dt, blob, static_cast<const uint8_t*>(src), src_len, svr);
    if (rc < 0)
        return rc;
    *consumed = src_len;
    *stored = sizeof(void*);
    *needed = sizeof(void*);
    return RVI_WARN_SUCCESS;
}

} // namespace

extern "C" {

void rvi_conv_set_obj_ops(const rvi_obj_ops* o)
{
    // Only the pointer is kept, so the table must outlive its use here.
    g_ops.store(o, std::memory_order_release);
}

int32_t rvi_obj_blob_bytes_check(const void* data, uint64_t len, const dtype_info* dt)
{
    const rvi_obj_ops* o = ops();
    if (o == nullptr)
        return RVI_ERR_TYPE_NOT_CONVERTIBLE;
    uint32_t hdr = 0;
    if (data == nullptr || o->header(static_cast<const uint8_t*>(data), len, dt, &hdr) != 1)
        return RVI_ERR_CONVERT_FAILURE;
    return RVI_WARN_SUCCESS;
}

C2D_CONV_DECL(rvi_ccls2dcls)
{
    return to_server(src, src_len, dst, dst_cap, dt, ctx, out_len, out_chars, out_bytes, 0);
}

C2D_CONV_DECL(rvi_crec2drec)
{
    return to_server(src, src_len, dst, dst_cap, dt, ctx, out_len, out_chars, out_bytes, 0);
}

C2D_CONV_DECL(rvi_carr2darr)
{
    return to_server(src, src_len, dst, dst_cap, dt, ctx, out_len, out_chars, out_bytes, 0);
}

C2D_CONV_DECL(rvi_csarr2dsarr)
{
    return to_server(src, src_len, dst, dst_cap, dt, ctx, out_len, out_chars, out_bytes, 0);
}

C2D_CONV_DECL(rvi_ccls2dblob)
{
    return to_server(src, src_len, dst, dst_cap, dt, ctx, out_len, out_chars, out_bytes, 1);
}

C2D_CONV_DECL(rvi_cbin2dcls)
{
    (void)ctx;
    const rvi_obj_ops* o = ops();
    if (o == nullptr)
        return RVI_ERR_TYPE_NOT_CONVERTIBLE;
    uint32_t hdr = 0;
    // The sign test comes before the cast, which would turn a negative length into a huge one. A
    // header that fills the whole input is refused, so at least one value byte remains: 30 bytes
    // with a 20-byte header leave 10.
    if (src == nullptr || src_len <= 0 ||
        o->header(static_cast<const uint8_t*>(src), static_cast<uint64_t>(src_len), dt, &hdr) != 1 ||
        static_cast<int64_t>(hdr) >= src_len)
        return RVI_ERR_CONVERT_FAILURE;
    const uint64_t n = static_cast<uint64_t>(src_len) - hdr;
    if (n > dst_cap)
        return RVI_WARN_BUFFER_NOT_ENOUGH;
    memcpy(dst, static_cast<const uint8_t*>(src) + hdr, n);
    *out_len = n;
    *out_chars = static_cast<uint64_t>(src_len);
    *out_bytes = static_cast<uint64_t>(src_len);
    return RVI_WARN_SUCCESS;
}

D2C_CONV_DECL(rvi_dcls2ccls)
{
    // ctx is read here even when no table is installed, so it must not be null.
    return to_handle(src, src_len, dt, dst, dst_cap, consumed, stored, needed, 0, ctx->cur_svr);
}

D2C_CONV_DECL(rvi_drec2crec)
{
    (void)ctx;
    return to_handle(src, src_len, dt, dst, dst_cap, consumed, stored, needed, 0, RVI_OBJ_SVR_KEEP);
}

D2C_CONV_DECL(rvi_darr2carr)
{
    (void)ctx;
    return to_handle(src, src_len, dt, dst, dst_cap, consumed, stored, needed, 0, RVI_OBJ_SVR_KEEP);
}

D2C_CONV_DECL(rvi_dsarr2csarr)
{
    (void)ctx;
    return to_handle(src, src_len, dt, dst, dst_cap, consumed, stored, needed, 0, RVI_OBJ_SVR_KEEP);
}

D2C_CONV_DECL(rvi_dblob2ccls)
{
    (void)ctx;
    return to_handle(src, src_len, dt, dst, dst_cap, consumed, stored, needed, 1, RVI_OBJ_SVR_KEEP);
}

D2C_CONV_DECL(rvi_dcls2cbin)
{
    (void)ctx;
    const rvi_obj_ops* o = ops();
    if (o == nullptr)
        return RVI_ERR_TYPE_NOT_CONVERTIBLE;
    const uint32_t d = o->desc(dt, nullptr);
    if (d == 0)
        return RVI_ERR_TYPE_NOT_CONVERTIBLE;
    // Eight bytes for magic and length, then descriptor and value: d = 12 and src_len = 100 give
    // 120. Stored in needed before the destination is checked, so a refused caller still learns
    // the size.
    const uint64_t total = 8 + static_cast<uint64_t>(d) + src_len;
    *needed = static_cast<int64_t>(total);
    if (dst == nullptr)
        return RVI_WARN_STRING_TRUNCATE;
    if (static_cast<uint64_t>(dst_cap) < total)
        return RVI_ERR_BUFFER_NOT_ENOUGH;
    auto* out = static_cast<uint8_t*>(dst);
    const int32_t magic = RVI_OBJ_HDR_MAGIC;
    memcpy(out, &magic, 4);
    memcpy(out + 4, &d, 4);
    // The value's offset and the total both rest on d, so the writing call must report the same
    // length as the measuring one.
    if (o->desc(dt, out + 8) != d)
        return RVI_ERR_CONVERT_FAILURE;
    // Skipped for an empty value, since memcpy may not be given a null src even for zero bytes.
    if (src_len > 0)
        memcpy(out + 8 + d, src, src_len);
    *consumed = src_len;
    *stored = static_cast<int64_t>(total);
    return RVI_WARN_SUCCESS;
}

} // extern "C"
