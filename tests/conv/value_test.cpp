// The application structures byte by byte, as an application built against rvi.h lays them
// out: fields in the machine's order (little-endian here), interval fields at 8 .. 24.

#include "conv/conv_value.h"

#include "conv_ctx.h"

#include <gtest/gtest.h>
#include <string.h>

namespace rvi_t_value_test { // own names: the test programs are unity builds

namespace {

using convtest::hex;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the expected bytes below are little-endian");

TEST(AppValues, DateTimeTimestampBytes)
{
    // 2024 is 0x07E8, so the low byte leads as E8 07. Six bytes in all leave no padding between
    // the three 16-bit fields.
    const rvi_date d = {2024, 2, 29};
    EXPECT_EQ(hex(&d, sizeof d), "E807"
                                 "0200"
                                 "1D00");
    const rvi_time t = {23, 59, 58};
    EXPECT_EQ(hex(&t, sizeof t), "1700"
                                 "3B00"
                                 "3A00");
    // A negative year is stored in two's complement: -4712 is 0xED98, hence 98 ED. The six 16-bit
    // fields end at byte 12, a multiple of four, so the 32-bit fraction 999999999 (0x3B9AC9FF)
    // follows without a gap.
    const rvi_timestamp ts = {-4712, 12, 31, 23, 59, 59, 999999999};
    EXPECT_EQ(hex(&ts, sizeof ts), "98ED"
                                   "0C00"
                                   "1F00"
                                   "1700"
                                   "3B00"
                                   "3B00"
                                   "FFC99A3B");
}

TEST(AppValues, NumericBytes)
{
    rvi_numeric n;
    // hex prints the whole struct, so the val bytes not set below must be zero. 0x39 and 0x30
    // together are 0x3039, or 12345, low byte first.
    memset(&n, 0, sizeof n);
    n.precision = 5;
    n.scale = -2;
    n.sign = 1;
    n.val[0] = 0x39;
    n.val[1] = 0x30;
    EXPECT_EQ(hex(&n, sizeof n), "05"
                                 "FE"
                                 "01"
                                 "3930"
                                 "0000000000000000000000000000");
}

TEST(AppValues, IntervalBytes)
{
    rvi_interval iv;
    // Bytes 6 and 7 lie between sign and the fields at 8 and are set by nothing else, so without
    // this their content would be chance.
    memset(&iv, 0, sizeof iv);
    iv.code = 10;
    iv.sign = 1;
    iv.v.ds.day = 3;
    iv.v.ds.hour = 4;
    iv.v.ds.minute = 5;
    iv.v.ds.second = 6;
    iv.v.ds.fraction = 0x01020304;
    EXPECT_EQ(hex(&iv, sizeof iv), "0A000000"
                                   "0100"
                                   "0000"
                                   "03000000"
                                   "04000000"
                                   "05000000"
                                   "06000000"
                                   "04030201");
    // Year and month share fields 1 and 2 with day and hour.
    rvi_interval ym;
    memset(&ym, 0, sizeof ym);
    ym.code = 7;
    ym.v.ym.year = 2;
    ym.v.ym.month = 11;
    // Skips code and sign: year is read at byte 8 and month at byte 12.
    EXPECT_EQ(hex(reinterpret_cast<const char*>(&ym) + 8, 8), "02000000"
                                                              "0B000000");
}

TEST(AppValues, BfileColumnMarks)
{
    dtype_info dt{};
    dt.type = DT_VARCHAR;
    dt.len = 512;
    dt.scale = 6;
    EXPECT_EQ(rvi_dtype_is_bfile(&dt), 1);
    dt.scale = 6 | 0x7FFF0000;
    EXPECT_EQ(rvi_dtype_is_bfile(&dt), 1) << "bits above the low 16 are not compared";
    // One more than the matching 512 is enough to lose the mark.
    dt.len = 513;
    EXPECT_EQ(rvi_dtype_is_bfile(&dt), 0);
}

} // namespace

}  // namespace rvi_t_value_test
