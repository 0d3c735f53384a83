// Server values into the application NUMERIC structure, single values: the 19 bytes written
// (precision, scale, sign, 16-byte little-endian magnitude) for each source class.

#include "calc/dec_round.h"
#include "calc/dec_text.h"
#include "calc/dec_value.h"
#include "calc/interval_value.h"
#include "conv/d2c_num.h"

#include "d2c_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rvi_t_d2c_numeric_test { // own names: the test programs are unity builds

using namespace d2ctest;

namespace {

// Converts one server value at a time to C type 16 and compares the return code, the 19 bytes and
// the reported widths with expected results. Sources that need an encoded record are built first,
// decimals by dec() and intervals by the library's own record writers, and the table pairs each
// source with its result. The loop runs each case through convert() with its own context and
// buffer, so no case depends on an earlier one. A failing case must also leave the buffer at its
// fill value.
constexpr int16_t kNumeric = 16;

// The default precision and scale are those of the DEC dtype in the table, so record and dtype
// agree. EXPECT_EQ reports a failed parse without stopping, so a record is returned even then.
std::vector<uint8_t> dec(const char* text, uint16_t prec = 38, uint16_t scale = 0x81)
{
    xdec v;
    EXPECT_EQ(xdec_from_char(&v, text, static_cast<uint32_t>(strlen(text))), 0) << text;
    uint8_t rec[XDEC_REC_MAX];
    uint16_t n = 0;
    EXPECT_EQ(xdec_move_to_nrec_fld(rec, &v, prec, scale, &n), 0) << text;
    // Only the n bytes the writer reports belong to the record; the rest of rec is uninitialised.
    return std::vector<uint8_t>(rec, rec + n);
}

// The arguments are precision, scale, sign and magnitude. The sign is 0 for a negative value and 1
// otherwise, so text -12.99, cut at the point, is num(38, 0, 0, 12).
const auto num = numeric_bytes;

struct Case {
    const char* what;
    dtype_info dt;
    std::vector<uint8_t> src;
    int32_t rc;
    std::vector<uint8_t> out;
};

TEST(D2cNumeric, StructureBytes)
{
    const dtype_info dc = dtype(DT_DEC, 38, 0x81), d8 = dtype(DT_DOUBLE, 8), r4 = dtype(DT_REAL, 4),
                     v = dtype(DT_VARCHAR, 100), i4 = dtype(DT_INT, 4), i8 = dtype(DT_BIGINT, 8),
                     bit = dtype(DT_BIT, 1), minute = dtype(DT_INTERVAL_DT, 24, INTERVAL_TYPE(10, 2, 6)),
                     y2m = dtype(DT_INTERVAL_YM, 12, INTERVAL_TYPE(1, 2, 0));
    interval_dt mi{0, 0, -90, 0, 0, INTERVAL_TYPE(10, 2, 6)};
    std::vector<uint8_t> mi_rec(INTERVAL_DT_REC_LEN);
    zv_interval_dt_write_to_rec(&mi, mi_rec.data());
    interval_ym ym{1, 2, INTERVAL_TYPE(1, 2, 0)};
    std::vector<uint8_t> ym_rec(INTERVAL_YM_REC_LEN);
    zv_interval_ym_write_to_rec(&ym, ym_rec.data());
    // For a DEC below one the precision is the count of decimals plus one: 0.05 gives 3 and 0.123
    // gives 4. That is why 38 decimals would need 39 and are refused. DOUBLE, REAL and text report
    // 38 and scale 0 and lose their fraction, so 3.75 becomes 3.
    const std::vector<Case> cases = {
        // Worked by hand: 01 00 01 and sixteen zero bytes; 03 01 00 7D and fifteen zero bytes.
        {"DEC 0", dc, {0x80}, RVI_WARN_SUCCESS,
         {0x01, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"DEC -12.5", dc, dec("-12.5"), RVI_WARN_SUCCESS,
         {0x03, 0x01, 0x00, 0x7D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"DEC 0.123", dc, dec("0.123"), RVI_WARN_SUCCESS, num(4, 3, 1, 123)},
        {"DEC 0.05", dc, dec("0.05"), RVI_WARN_SUCCESS, num(3, 2, 1, 5)},
        {"DEC of 39 integer digits", dc, dec("123456789012345678901234567890123456789"), RVI_ERR_CONVERT_FAILURE, {}},
        {"DEC of 38 digits all after the point: precision 39 refused", dc,
         dec("0.12345678901234567890123456789012345678", 38, 38), RVI_ERR_CONVERT_FAILURE, {}},
        {"DEC of no bytes", dc, {}, RVI_ERR_CONVERT_FAILURE, {}},
        {"DOUBLE 3.75", d8, raw(3.75), RVI_WARN_SUCCESS, num(38, 0, 1, 3)},
        {"DOUBLE 1e15: exponent text", d8, raw(1e15), RVI_ERR_CONVERT_FAILURE, {}},
        {"DOUBLE 123456789012345", d8, raw(123456789012345.0), RVI_WARN_SUCCESS, num(38, 0, 1, 123456789012345ull)},
        {"DOUBLE 0.00001", d8, raw(0.00001), RVI_ERR_CONVERT_FAILURE, {}},
        {"DOUBLE 0.0001", d8, raw(0.0001), RVI_WARN_SUCCESS, num(38, 0, 1, 0)},
        {"REAL 123456789", r4, raw(123456789.0f), RVI_ERR_CONVERT_FAILURE, {}},
        {"REAL 0.00005", r4, raw(0.00005f), RVI_ERR_CONVERT_FAILURE, {}},
        {"REAL 1234567", r4, raw(1234567.0f), RVI_WARN_SUCCESS, num(38, 0, 1, 1234567)},
        {"text 12.5x: nothing after the point is read", v, bytes("12.5x"), RVI_WARN_SUCCESS, num(38, 0, 1, 12)},
        {"text 1x2", v, bytes("1x2"), RVI_ERR_CONVERT_FAILURE, {}},
        {"text -12.99 between blanks", v, bytes(" -12.99 "), RVI_WARN_SUCCESS, num(38, 0, 0, 12)},
        {"text of 39 integer digits", v, bytes(std::string(39, '9')), RVI_ERR_CONVERT_FAILURE, {}},
        {"INTEGER -2147483648", i4, raw<int32_t>(INT32_MIN), RVI_WARN_SUCCESS, num(10, 0, 0, 2147483648ull)},
        {"BIGINT lowest", i8, raw<int64_t>(INT64_MIN), RVI_WARN_SUCCESS, num(19, 0, 0, 9223372036854775808ull)},
        {"BIT 5", bit, {5}, RVI_WARN_SUCCESS, num(1, 0, 1, 1)},
        {"MINUTE -90", minute, mi_rec, RVI_WARN_SUCCESS, num(10, 0, 0, 90)},
        {"YEAR TO MONTH", y2m, ym_rec, RVI_ERR_TYPE_NOT_CONVERTIBLE, {}},
    };
    for (const Case& c : cases) {
        Ctx ctx;
        std::vector<uint8_t> buf;
        const Res r = convert(c.dt, c.src, kNumeric, 19, &ctx.z, &buf);
        EXPECT_EQ(r.rc, c.rc) << c.what;
        // Errors are negative codes, while success and warnings are positive, so only a
        // non-negative code has bytes to compare.
        if (c.rc >= 0) {
            EXPECT_EQ(buf, c.out) << c.what;
            EXPECT_EQ(r.stored, 19) << c.what;
            EXPECT_EQ(r.needed, 19) << c.what;
        } else {
            EXPECT_EQ(buf, std::vector<uint8_t>(19, 0xA5)) << c.what << ": nothing written";
        }
    }
}

} // namespace

} // namespace rvi_t_d2c_numeric_test
