// The exact-width integer members toward INTEGER and BIGINT columns: the value's bytes in the
// machine's order, read from any alignment, never written past a short destination.

#include "conv/c2d_int.h"

#include "conv_ctx.h"

#include <gtest/gtest.h>
#include <string.h>

namespace rvi_t_c2d_int_test { // own names: the test programs are unity builds

namespace {

using convtest::col;
using convtest::Ctx;
using convtest::hex;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the expected bytes below are little-endian");

TEST(CToInteger, SignedIntoInteger)
{
    struct Row {
        int32_t v;
        const char* bytes;
    } rows[] = {{42, "2A000000"}, {-2, "FEFFFFFF"}, {INT32_MIN, "00000080"}, {INT32_MAX, "FFFFFF7F"}};
    Ctx c;
    const dtype_info dt = col(DT_INT, 4);
    for (const Row& r : rows) {
        // At an odd address, as row-wise binding may place it.
        unsigned char src[5];
        memcpy(src + 1, &r.v, 4);
        unsigned char dst[8];
        memset(dst, 0xEE, sizeof dst);
        uint64_t len = 0, chars = 0, bytes = 0;
        EXPECT_EQ(rvi_ctype2dtype(src + 1, 4, RVSQL_C_SLONG, dst, 4, &dt, &c.z, &len, &chars, &bytes), 70000);
        EXPECT_EQ(hex(dst, 8), std::string(r.bytes) + "EEEEEEEE") << r.v;
        EXPECT_EQ(len, 4u);
        EXPECT_EQ(chars, 4u);
        EXPECT_EQ(bytes, 4u);
    }
}

TEST(CToInteger, SignedIntoBigint)
{
    Ctx c;
    const dtype_info dt = col(DT_BIGINT, 8);
    const int64_t v = -0x0102030405060708LL;
    unsigned char dst[9];
    memset(dst, 0xEE, sizeof dst);
    uint64_t len = 0, chars = 0, bytes = 0;
    EXPECT_EQ(rvi_ctype2dtype(const_cast<int64_t*>(&v), 8, RVSQL_C_SBIGINT, dst, 8, &dt, &c.z, &len, &chars,
                              &bytes),
              70000);
    EXPECT_EQ(hex(dst, 9), "F8F8F9FAFBFCFDFEEE");
    EXPECT_EQ(len, 8u);
}

TEST(CToInteger, ShortDestinationIsRefused)
{
    Ctx c;
    const int32_t v = 42;
    const int64_t w = 42;
    const dtype_info i4 = col(DT_INT, 4), i8 = col(DT_BIGINT, 8);
    unsigned char dst[8];
    memset(dst, 0xEE, sizeof dst);
    uint64_t len = 0, chars = 0, bytes = 0;
    EXPECT_EQ(
        rvi_ctype2dtype(const_cast<int32_t*>(&v), 4, RVSQL_C_SLONG, dst, 3, &i4, &c.z, &len, &chars, &bytes),
        -70005);
    EXPECT_EQ(rvi_ctype2dtype(const_cast<int64_t*>(&w), 8, RVSQL_C_SBIGINT, dst, 7, &i8, &c.z, &len, &chars,
                              &bytes),
              -70005);
    EXPECT_EQ(hex(dst, 8), "EEEEEEEEEEEEEEEE") << "nothing written";
}

} // namespace

}  // namespace rvi_t_c2d_int_test
