// Application values toward integer columns.

#include "conv/c2d_int.h"

#include <string.h>

namespace {

// Copies a value of the target's own width; the application's buffer may sit at any
// alignment, so the bytes move with memcpy.
template <size_t W>
int32_t copy_same_width(const void* src, int64_t src_len, void* dst, uint64_t dst_cap, uint64_t* out_len,
                        uint64_t* out_chars, uint64_t* out_bytes)
{
    if (dst_cap < W)
        return RVI_ERR_STRING_TRUNCATED;
    memcpy(dst, src, W);
    *out_len = W;
    *out_chars = static_cast<uint64_t>(src_len);
    *out_bytes = static_cast<uint64_t>(src_len);
    return RVI_WARN_SUCCESS;
}

} // namespace

extern "C" {

int32_t rvi_cslong2dint(void* src, int64_t src_len, void* dst, uint64_t dst_cap, const dtype_info*,
                        rvi_zone_info*, uint64_t* out_len, uint64_t* out_chars, uint64_t* out_bytes)
{
    return copy_same_width<sizeof(int32_t)>(src, src_len, dst, dst_cap, out_len, out_chars, out_bytes);
}

int32_t rvi_csbint2dint64(void* src, int64_t src_len, void* dst, uint64_t dst_cap, const dtype_info*,
                          rvi_zone_info*, uint64_t* out_len, uint64_t* out_chars, uint64_t* out_bytes)
{
    return copy_same_width<sizeof(int64_t)>(src, src_len, dst, dst_cap, out_len, out_chars, out_bytes);
}

} // extern "C"
