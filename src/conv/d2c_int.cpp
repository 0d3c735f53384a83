// Server values into the application's integer types.

#include "conv/d2c_int.h"

#include "rvi.h"

#include <stdint.h>
#include <string.h>

extern "C" {

// Copies integers unchanged into 32-bit and 64-bit targets, a single value through d2c_store_fixed
// after a length check, a block of rows through d2c_fixed_rows with a per-element copy.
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
    // A shorter integer is not widened: a 4-byte source fails here, while a longer one passes and
    // src_len still goes on as its length.
    if (src_len < sizeof(int64_t))
        return RVI_ERR_CONVERT_FAILURE;
    return d2c_store_fixed(dst, src, sizeof(int64_t), src_len, consumed, stored, needed);
}

} // extern "C"

extern "C" {

int32_t rvi_dint2csint_ex(const bdta3_col* col, uint32_t first, uint32_t count, const dtype_info* dt,
                          rvi_zone_info* /*ctx*/, uint32_t* consumed, int64_t* stored, const rvi_fill_info* fi,
                          rvi_row_err_info* ei)
{
    // The two widths differ in role: four bytes are copied for every row because the narrower
    // types also arrive as 32-bit elements, while dt->len is the consumed count. A SMALLINT column
    // of length 2 thus writes 4 and tells 2, so dt must be valid here.
    return d2c_fixed_rows(col, first, count, consumed, stored, fi, ei, sizeof(int32_t),
                          static_cast<uint32_t>(dt->len),
                          [](const uint8_t* elem, uint8_t* dst) { memcpy(dst, elem, sizeof(int32_t)); });
}

int32_t rvi_dbint2csbint_ex(const bdta3_col* col, uint32_t first, uint32_t count, const dtype_info* /*dt*/,
                            rvi_zone_info* /*ctx*/, uint32_t* consumed, int64_t* stored, const rvi_fill_info* fi,
                            rvi_row_err_info* ei)
{
    // With one source type both widths are 8, and dt is not read.
    return d2c_fixed_rows(col, first, count, consumed, stored, fi, ei, sizeof(int64_t), sizeof(int64_t),
                          [](const uint8_t* elem, uint8_t* dst) { memcpy(dst, elem, sizeof(int64_t)); });
}

} // extern "C"
