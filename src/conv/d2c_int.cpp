// Server values into the application's integer types.

#include "conv/d2c_int.h"

#include "rvi.h"
#include "types/str2int.h"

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

extern "C" {

int32_t rvi_dint2csint_ex(const bdta3_col* col, uint32_t first, uint32_t count, const dtype_info* dt,
                          rvi_zone_info* /*ctx*/, uint32_t* consumed, int64_t* stored, const rvi_fill_info* fi,
                          rvi_row_err_info* ei)
{
    return d2c_fixed_rows(col, first, count, consumed, stored, fi, ei, sizeof(int32_t),
                          static_cast<uint32_t>(dt->len),
                          [](const uint8_t* elem, uint8_t* dst) { memcpy(dst, elem, sizeof(int32_t)); });
}

int32_t rvi_dbint2csbint_ex(const bdta3_col* col, uint32_t first, uint32_t count, const dtype_info* /*dt*/,
                            rvi_zone_info* /*ctx*/, uint32_t* consumed, int64_t* stored, const rvi_fill_info* fi,
                            rvi_row_err_info* ei)
{
    return d2c_fixed_rows(col, first, count, consumed, stored, fi, ei, sizeof(int64_t), sizeof(int64_t),
                          [](const uint8_t* elem, uint8_t* dst) { memcpy(dst, elem, sizeof(int64_t)); });
}

int32_t rvi_dchr2csint_ex(const bdta3_col* col, uint32_t first, uint32_t count, const dtype_info* /*dt*/,
                          rvi_zone_info* /*ctx*/, uint32_t* consumed, int64_t* stored, const rvi_fill_info* fi,
                          rvi_row_err_info* ei)
{
    if (fi->buf != nullptr && fi->elem_len < static_cast<int64_t>(sizeof(int32_t))) {
        rvi_err_info_fail_rest(ei, 0, count);
        return RVI_ERR_BUFFER_NOT_ENOUGH;
    }
    return d2c_each_row(col, first, count, consumed, stored, fi, ei,
                        [](const uint8_t* elem, d2c_row_out& o, bool&) -> int32_t {
                            const auto* s = reinterpret_cast<const bdta3_colstr*>(elem);
                            int64_t v = 0;
                            const int32_t rc = str2int64_with_blank(s->data, s->len, &v);
                            if (rc < 0)
                                return rc == DTA_EC_OVERFLOW ? RVI_ERR_DATA_OUT_OF_RANGE : RVI_ERR_CONVERT_STRING;
                            if (v < INT32_MIN || v > INT32_MAX)
                                return RVI_ERR_DATA_OUT_OF_RANGE;
                            o.full = sizeof(int32_t);
                            if (o.dst == nullptr)
                                return RVI_WARN_STRING_TRUNCATE;
                            const int32_t w = static_cast<int32_t>(v);
                            memcpy(o.dst, &w, sizeof w);
                            o.stored = sizeof w;
                            o.consumed = s->len;
                            return RVI_WARN_SUCCESS;
                        });
}

} // extern "C"
