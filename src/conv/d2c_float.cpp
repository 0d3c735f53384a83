// Server values into the application's float, double and bit.

#include "conv/d2c_float.h"

#include "rvi.h"

#include <stdint.h>

extern "C" {

// Hands DOUBLE values over bit for bit, a single value through d2c_store_fixed and a block of rows
// through d2c_fixed_rows, with no arithmetic on either road.
int32_t rvi_ddoub2cdoub(const void* src, uint32_t src_len, const dtype_info* /*dt*/, void* dst,
                        int64_t /*dst_cap*/, rvi_zone_info* /*ctx*/, uint32_t* consumed, int64_t* stored,
                        int64_t* needed)
{
    // Must precede the store, which is given the full eight bytes as its width whatever src_len
    // says.
    if (src_len < sizeof(double))
        return RVI_ERR_CONVERT_FAILURE;
    return d2c_store_fixed(dst, src, sizeof(double), src_len, consumed, stored, needed);
}

} // extern "C"

extern "C" {

int32_t rvi_ddoub2cdoub_ex(const bdta3_col* col, uint32_t first, uint32_t count, const dtype_info* /*dt*/,
                           rvi_zone_info* /*ctx*/, uint32_t* consumed, int64_t* stored, const rvi_fill_info* fi,
                           rvi_row_err_info* ei)
{
    // memcpy keeps the copy valid at whatever alignment the element and target have.
    return d2c_fixed_rows(col, first, count, consumed, stored, fi, ei, sizeof(double), sizeof(double),
                          [](const uint8_t* elem, uint8_t* dst) { memcpy(dst, elem, sizeof(double)); });
}

} // extern "C"
