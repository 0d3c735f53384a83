// Server numbers into the application's number types of the same form: INTEGER into a 32-bit
// integer, BIGINT into a 64-bit integer and DOUBLE into a double, also as the default C type.

#include "conv/d2c_float.h"
#include "conv/d2c_int.h"

#include "d2c_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace rvi_t_d2c_num_test { // own names: the test programs are unity builds

using namespace d2ctest;

namespace {

template <typename T> void expect_same(const dtype_info& dt, int16_t ctype, T v, const char* why)
{
    Ctx ctx;
    std::vector<uint8_t> buf;
    Res r = convert(dt, raw(v), ctype, sizeof(T), &ctx.z, &buf);
    EXPECT_EQ(r.rc, RVI_WARN_SUCCESS) << why;
    EXPECT_EQ(buf, raw(v)) << why;
    EXPECT_EQ(r.needed, static_cast<int64_t>(sizeof(T))) << why;
    EXPECT_EQ(r.stored, static_cast<int64_t>(sizeof(T))) << why;
    EXPECT_EQ(r.consumed, sizeof(T)) << why;
}

TEST(D2cNum, ValuesKeepTheirForm)
{
    const dtype_info i4 = dtype(DT_INT, 4);
    const dtype_info i8 = dtype(DT_BIGINT, 8);
    const dtype_info f8 = dtype(DT_DOUBLE, 8);
    for (int16_t c : {3, 30}) {
        expect_same<int32_t>(i4, c, INT32_MIN, "INTEGER, lowest");
        expect_same<int32_t>(i4, c, -1, "INTEGER -1");
        expect_same<int32_t>(i4, c, INT32_MAX, "INTEGER, highest");
    }
    for (int16_t c : {10, 30}) {
        expect_same<int64_t>(i8, c, INT64_MIN, "BIGINT, lowest");
        expect_same<int64_t>(i8, c, INT64_MAX, "BIGINT, highest");
    }
    for (int16_t c : {6, 30}) {
        expect_same<double>(f8, c, -0.0, "DOUBLE -0");
        expect_same<double>(f8, c, 1e308, "DOUBLE, large");
        expect_same<double>(f8, c, std::numeric_limits<double>::infinity(), "infinity");
        expect_same<double>(f8, c, std::numeric_limits<double>::denorm_min(), "subnormal");
    }
    // A NaN's payload bits travel unchanged.
    uint64_t bits = 0x7FF8000000000123ull;
    double nan;
    memcpy(&nan, &bits, sizeof nan);
    expect_same<double>(f8, 6, nan, "NaN with payload");
}

TEST(D2cNum, ShortSourcesAndMissingBuffers)
{
    Ctx ctx;
    EXPECT_EQ(convert(dtype(DT_INT, 4), {1, 2, 3}, 3, 4, &ctx.z).rc, RVI_ERR_CONVERT_FAILURE);
    EXPECT_EQ(convert(dtype(DT_BIGINT, 8), std::vector<uint8_t>(7, 1), 10, 8, &ctx.z).rc,
              RVI_ERR_CONVERT_FAILURE);
    EXPECT_EQ(convert(dtype(DT_DOUBLE, 8), std::vector<uint8_t>(4, 1), 6, 8, &ctx.z).rc,
              RVI_ERR_CONVERT_FAILURE);
    // Without a buffer only the width is told.
    Res r = convert(dtype(DT_BIGINT, 8), raw<int64_t>(5), 10, 8, &ctx.z, nullptr, true);
    EXPECT_EQ(r.rc, RVI_WARN_STRING_TRUNCATE);
    EXPECT_EQ(r.needed, 8);
    EXPECT_EQ(r.stored, 0);
}

} // namespace

}  // namespace rvi_t_d2c_num_test
