// Server values into the application's integer types.

#include "conv/d2c_int.h"

#include "rvi.h"

#include <stdint.h>
#include <string.h>

extern "C" {

int32_t rvi_dint2csint(const void* src, uint32_t src_len, const dtype_info* /*dt*/, void* dst,
                       int64_t /*dst_cap*/, rvi_zone_info* /*ctx*/, uint32_t* consumed, int64_t* stored,
                       int64_t* needed)
{
    if (src_len < sizeof(int32_t))
        return RVI_ERR_CONVERT_FAILURE;
    return d2c_store_fixed(dst, src, sizeof(int32_t), src_len, consumed, stored, needed);
}

int32_t rvi_dbint2csbint(const void* src, uint32_t src_len, const dtype_info* /*dt*/, void* dst,
                         int64_t /*dst_cap*/, rvi_zone_info* /*ctx*/, uint32_t* consumed, int64_t* stored,
                         int64_t* needed)
{
    if (src_len < sizeof(int64_t))
        return RVI_ERR_CONVERT_FAILURE;
    return d2c_store_fixed(dst, src, sizeof(int64_t), src_len, consumed, stored, needed);
}

} // extern "C"
