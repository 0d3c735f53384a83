// One value, one C type, one answer: a row of a batch converted by the row-range road (what a
// fetch or get-data of a result in batch form runs) gives what the single-value road gives for
// the same value in its stored form (what a result of row records runs): the same result code,
// the same bytes, the same lengths.  Every served cell of the row-range table outside the text
// targets (their own test compares them) over values at the edges of each type.

#include "calc/date_rec.h"
#include "calc/date_value.h"
#include "calc/dec_text.h"
#include "calc/dec_value.h"
#include "calc/interval_value.h"
#include "calc/rowid.h"
#include "conv/d2c_range.h"
#include "conv/dtype2ctype.h"
#include "stmt/rvi_bind.h"

#include "d2c_range_util.h"
#include "d2c_test_util.h"

#include <gtest/gtest.h>

#include <math.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace rvi_t_d2c_forms_test { // own names: the test programs are unity builds

using namespace d2ctest;
using namespace d2crange;

namespace {

// A class's values: the batch column and the same values as single values, with a label each.
struct Values {
    dtype_info dt;
    // A function and not a stored column, because the test builds a new column for each C type it
    // runs.
    std::function<Col()> col;
    // Entry j here, row j of the column and label j are the same value; the comparison pairs them
    // by index alone.
    std::vector<std::vector<uint8_t>> single;
    std::vector<std::string> label;
};

// Builds the column from the elements as they are and the single values through single_of, one
// call per element in the same order. Labels are the element's index, counted from 0.
template <typename E>
Values plain(dtype_info dt, const std::vector<E>& elems, std::function<std::vector<uint8_t>(E)> single_of)
{
    // The lambda holds its own copy of the elements, since the column is built long after the
    // argument vector is gone.
    Values v{dt, [elems] { return Col::of(elems); }, {}, {}};
    for (const E& e : elems) {
        v.single.push_back(single_of(e));
        v.label.push_back(std::to_string(v.single.size() - 1));
    }
    return v;
}

// The batch side holds each value as a 32-bit element whatever the column's type, while the single
// value has the type's stored width. Cutting to the first len bytes keeps the low ones on a
// little-endian machine: -129 is 7F FF FF FF and as a SMALLINT becomes 7F FF, still -129.
Values ints(int32_t type, int32_t len, const std::vector<int32_t>& vals)
{
    return plain<int32_t>(dtype(type, len), vals, [len](int32_t x) {
        std::vector<uint8_t> b = raw<int32_t>(x);
        if (len == 1) // BIT: any byte other than 0 is true
            b.resize(1);
        else
            b.resize(static_cast<size_t>(len));
        return b;
    });
}

std::vector<uint8_t> dec_rec_of(const xdec& d)
{
    uint8_t rec[XDEC_REC_MAX];
    uint16_t n = 0;
    xdec_write_to_rec(&d, rec, &n);
    return std::vector<uint8_t>(rec, rec + n);
}

// Both forms come from the same parsed xdec, so a difference between the two roads cannot stem
// from parsing. The index labels made by plain are replaced by the texts, which stand in the same
// order.
Values decs(const std::vector<const char*>& texts)
{
    std::vector<xdec> elems;
    for (const char* t : texts) {
        xdec d;
        EXPECT_EQ(xdec_from_char(&d, t, static_cast<uint32_t>(strlen(t))), 0) << t;
        elems.push_back(d);
    }
    Values v = plain<xdec>(dtype(DT_DEC, 38, 10), elems, dec_rec_of);
    v.label.assign(texts.begin(), texts.end());
    return v;
}

Values texts(const std::vector<std::string>& vals)
{
    std::vector<std::pair<std::string, uint32_t>> cells;
    Values v{dtype(DT_VARCHAR, 60), nullptr, {}, {}};
    for (const std::string& t : vals) {
        // The batch keeps trailing blanks as a count; the single value has them in its bytes.
        size_t end = t.size();
        // " 42 " becomes the cell " 42" with a count of 1; the leading blank stays in the text.
        while (end > 0 && t[end - 1] == ' ')
            --end;
        cells.emplace_back(t.substr(0, end), static_cast<uint32_t>(t.size() - end));
        v.single.push_back(bytes(t));
        v.label.push_back("'" + t + "'");
    }
    // Set after the loop because the lambda copies cells at this point; taken earlier it would
    // hold an empty list.
    v.col = [cells] { return Col::strs(cells); };
    return v;
}

// The casts narrow the arguments silently, so callers must pass parts that fit the field types.
// Without a tz argument the value carries ZVTIME_TZ_NONE.
zvtime stamp(int y, int mo, int d, int h, int mi, int s, uint32_t ns, int16_t tz = ZVTIME_TZ_NONE)
{
    zvtime t;
    zvtime_encode_without_check(&t, static_cast<int16_t>(y), static_cast<uint8_t>(mo), static_cast<uint8_t>(d),
                                static_cast<uint8_t>(h), static_cast<uint8_t>(mi), static_cast<uint8_t>(s), ns, tz);
    return t;
}

// The column holds the zvtime values themselves; the record form depends on the type, which is why
// the lambda captures it.
Values stamps(int32_t type, int32_t len, const std::vector<zvtime>& vals)
{
    return plain<zvtime>(dtype(type, len, 6), vals, [type](zvtime t) {
        uint8_t b[ZVTIME_REC_MAX_LEN];
        const int32_t n = zvtime_write_to_rec4(t, type, b, 0, 0);
        EXPECT_GT(n, 0);
        // A length of zero or less gives an empty record after the reported failure, so the end
        // pointer cannot fall before the start.
        return std::vector<uint8_t>(b, b + (n > 0 ? n : 0));
    });
}

// The kind goes into the column's dtype alone; the elements keep 0 in their third member. That
// lets one list of values serve each kind.
Values yms(int kind, const std::vector<interval_ym>& vals)
{
    return plain<interval_ym>(dtype(DT_INTERVAL_YM, 12, static_cast<int32_t>(INTERVAL_TYPE(kind, 9, 0))), vals,
                              [](interval_ym x) {
                                  std::vector<uint8_t> b(INTERVAL_YM_REC_LEN);
                                  zv_interval_ym_write_to_rec(&x, b.data());
                                  return b;
                              });
}

// Works as yms does, with the kind in the dtype and 0 in the last member of each element.
Values dts(int kind, const std::vector<interval_dt>& vals)
{
    return plain<interval_dt>(dtype(DT_INTERVAL_DT, 24, static_cast<int32_t>(INTERVAL_TYPE(kind, 9, 6))), vals,
                              [](interval_dt x) {
                                  std::vector<uint8_t> b(INTERVAL_DT_REC_LEN);
                                  zv_interval_dt_write_to_rec(&x, b.data());
                                  return b;
                              });
}

// Each list mixes values that fit many targets with values next to a limit: -129 is one below the
// signed 8-bit minimum, and 2147483647.5 lies between the signed 32-bit maximum and the next
// integer. A NaN can be among them because the test compares the two roads' bytes and not numbers.
std::vector<Values> all_values()
{
    const float fnan = std::numeric_limits<float>::quiet_NaN();
    const double dnan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<Values> v;
    v.push_back(ints(DT_BIT, 1, {0, 1, 7}));
    v.push_back(ints(DT_TINYINT, 1, {-128, -1, 0, 1, 127}));
    v.push_back(ints(DT_SMALLINT, 2, {-32768, -129, -1, 0, 200, 256, 32767}));
    v.push_back(ints(DT_INT, 4, {INT32_MIN, -32769, -129, -1, 0, 1, 255, 256, 65536, INT32_MAX}));
    v.push_back(plain<int64_t>(dtype(DT_BIGINT, 8),
                               {INT64_MIN, -2147483649LL, -1, 0, 1, 2147483648LL, 5000000000LL, INT64_MAX},
                               [](int64_t x) { return raw(x); }));
    v.push_back(plain<float>(dtype(DT_REAL, 4),
                             {-0.5f, 0.4f, -0.0f, 3.7f, 255.5f, 2147483648.0f, 1e10f, 123456789.0f, fnan,
                              std::numeric_limits<float>::infinity()},
                             [](float x) { return raw(x); }));
    v.push_back(plain<double>(dtype(DT_DOUBLE, 8),
                              {-0.5, 0.4, -0.0, -3.7, 255.5, 256.0, 65535.5, 2147483647.5, 2147483648.0, 1e15,
                               123456789012345.0, 1e300, 1e-40, dnan, inf, -inf},
                              [](double x) { return raw(x); }));
    // 10000000000000000000 is above the signed 64-bit maximum but within the unsigned one, so the
    // two 64-bit targets part here.
    v.push_back(decs({"1000000000000000000000000000000", "0.4", "0.5", "-0.3", "-0.5", "2.5", "-2.5", "255.5",
                      "70000", "3000000000", "10000000000000000000", "0", "-7", "0.123", "-12.5", "1e39"}));
    v.push_back(texts({" 42 ", "-0.4", "0.5", "300", "4x", "1e2", "-1", "99999999999999999999", "3.75",
                       "2024-01-02", "12:30:45", "2024-01-02 03:04:05.5", "2024-02-30", "1-6", "-1 02:03:04.5"}));
    v.push_back(stamps(DT_DATE, 3, {stamp(2024, 2, 29, 0, 0, 0, 0), stamp(-44, 3, 15, 0, 0, 0, 0)}));
    v.push_back(stamps(DT_TIME, 5, {stamp(1900, 1, 1, 23, 59, 58, 0), stamp(1900, 1, 1, 0, 0, 0, 0)}));
    v.push_back(stamps(DT_DATETIME, 8, {stamp(2024, 5, 6, 7, 8, 9, 123456000), stamp(1, 1, 1, 0, 0, 0, 0)}));
    v.push_back(stamps(DT_DATETIME_TZ, 10, {stamp(2024, 5, 6, 7, 8, 9, 500000000, 300)}));
    for (int kind : {0, 1, 2})
        v.push_back(yms(kind, {interval_ym{-1, -6, 0}, interval_ym{3, 0, 0}, interval_ym{0, 30, 0},
                               interval_ym{0, -300, 0}}));
    // The fields are not carried over: 3725 stays in the seconds field although it makes 1 hour, 2
    // minutes and 5 seconds, and 300 stays in the hours.
    for (int kind : {3, 4, 6, 7, 9, 10, 11, 12})
        v.push_back(dts(kind, {interval_dt{-1, -2, -3, -4, -500000, 0}, interval_dt{3, 0, 0, 0, 0, 0},
                               interval_dt{0, 0, 0, 3725, 250000, 0}, interval_dt{0, 300, 0, 0, 0, 0}}));
    // The row number 2^32 needs 33 bits, one more than a 32-bit target has.
    v.push_back(plain<zvrd>(dtype(DT_ROWID, 12), {zvrd{0, 1, 1000}, zvrd{0, 0, int64_t{1} << 32}, zvrd{1, 0, 1}},
                            [](zvrd r) {
                                std::vector<uint8_t> b(ZVRD_BIN_LEN);
                                zvrd_to_bin(&r, b.data());
                                return b;
                            }));
    {
        Values b{dtype(DT_BINARY, 10), nullptr, {}, {}};
        // The lengths are given because the literals contain zero bytes, at which a plain C string
        // would end. The last cell has its 1 ahead of nine zero bytes, so as a big-endian number
        // it is 2^72 and exceeds 64 bits.
        const std::vector<std::string> cells = {std::string("\0\0\0\0\0\0\0\0\x01\x02", 10),
                                                std::string(8, '\xFF'), std::string("\x01\0\0\0\0\0\0\0\0\0", 10)};
        std::vector<std::pair<std::string, uint32_t>> c;
        for (const std::string& s : cells) {
            c.emplace_back(s, 0);
            b.single.push_back(bytes(s));
            b.label.push_back(std::to_string(b.single.size() - 1));
        }
        b.col = [c] { return Col::strs(c); };
        v.push_back(b);
    }
    return v;
}

// Turns bytes into text so that a mismatch prints readably; 0x2C becomes "2c", high half first.
std::string hexs(const std::vector<uint8_t>& b)
{
    static const char* d = "0123456789abcdef";
    std::string s;
    for (uint8_t x : b) {
        s += d[x >> 4];
        s += d[x & 15];
    }
    return s;
}

} // namespace

// For each list and each C type with a table cell and a fixed width, the column is converted once
// as a range, then each value singly with the same context and width. The single result is the
// yardstick for the row's code, status, bytes and lengths.
TEST(D2cForms, EveryRowAnswersAsItsSingleValue)
{
    Ctx ctx;
    // ROWID conversions pack by this layout, with no node bits and 48 row bits. Both roads read
    // the same context, so they pack alike.
    ctx.z.node_bits = 0;
    ctx.z.row_bits = 48;
    ctx.z.max_epno = 0xFFFE;
    ctx.z.max_node = 0;
    int compared = 0;
    for (Values& v : all_values()) {
        const int32_t cls = rvi_get_client_dtype(v.dt.type);
        for (int16_t ctype = 1; ctype <= 30; ++ctype) {
            // The table is flat, with CONV_CTYPE_ROWS entries per class; a null entry is a pair
            // with no conversion.
            if (d2c_map_ex[cls * CONV_CTYPE_ROWS + ctype] == nullptr)
                continue;
            // The width a fixed-width C type (or binary and default over a fixed-width class)
            // delivers; text and binary of variable length have their own tests.
            const int64_t width = rvi_get_d2c_val_len(ctype, cls, -1);
            if (width <= 0)
                continue;
            const auto n = static_cast<uint32_t>(v.single.size());
            Col col = v.col();
            Range r(n, width);
            const int32_t whole = r.run(v.dt, col, ctype, &ctx.z);
            for (uint32_t j = 0; j < n; ++j) {
                std::vector<uint8_t> out;
                const Res s = convert(v.dt, v.single[j], ctype, width, &ctx.z, &out);
                const std::string at = "type " + std::to_string(v.dt.type) + " scale " +
                                       std::to_string(v.dt.scale) + " value " + v.label[j] + " C type " +
                                       std::to_string(ctype);
                ++compared;
                // With the whole range refused there are no row results to read, so each value on
                // its own must give that same code.
                if (whole < 0) {
                    // The whole range refused: only a refusal the single value shares.
                    EXPECT_EQ(whole, s.rc) << at;
                    continue;
                }
                int32_t row_code = RVI_WARN_SUCCESS;
                // Records pair a code with a row number that counts from 1 after the base, so row
                // j is looked up as base + j + 1. A row without a record counts as a success.
                for (const auto& rec : g_recs)
                    if (rec.second == r.ei.base + j + 1)
                        row_code = rec.first;
                EXPECT_EQ(row_code, s.rc) << at;
                if (s.rc < 0) {
                    // A failed row has status 5, and its bytes and lengths are not compared since
                    // it delivers no value.
                    EXPECT_EQ(r.row_status[j], 5) << at;
                    continue;
                }
                // Status 0 is a clean success and 6 a row delivered with a warning.
                EXPECT_EQ(r.row_status[j], s.rc == RVI_WARN_SUCCESS ? 0 : 6) << at;
                EXPECT_EQ(hexs(r.elem(j, static_cast<size_t>(width))), hexs(out)) << at;
                EXPECT_EQ(r.len[j], s.needed) << at;
                EXPECT_EQ(r.st[j], s.stored) << at;
            }
        }
    }
    // The loops skip pairs without a cell or a width, so the test could pass with nothing
    // compared; this floor prevents that.
    EXPECT_GT(compared, 1000);
}

} // namespace rvi_t_d2c_forms_test
