// The same call gives the same answer in every result form: values read by get-data and by bound
// columns, from a peer answering in row records (form 0), packed batches kept as received (form
// 1) and batches (form 2), through the public calls alone.  One table of values and C types
// with the answer each must give: out-of-range values refused, never delivered as 1; a dropped
// fraction a warning; a fixed-width C type written whole whatever buffer length comes with it,
// and a bound array of one stepping by the type's own width; a column whose type does not
// convert failing each row it reaches, with a record per row, never a row marked delivered.

#include "api/login_fixture.h"
#include "rvi.h"
#include "support/first_code.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

namespace rvi_t_forms_conv_peer_test { // own names: the test programs are unity builds

namespace {

constexpr const char* kCreate = "CREATE TABLE v(k INTEGER, big DEC(38,0), frac DEC(10,1), dbl DOUBLE, "
                                "i INTEGER, bi BIGINT, s VARCHAR(10), bin VARBINARY(8), d DATE)";
constexpr const char* kInsert = "INSERT INTO v VALUES "
                                "(1, '1000000000000000000000000000000', 0.4, -0.5, -1, 5, 'abcdef', "
                                "x'0102030405', '2024-02-29'), "
                                "(2, 5, 0.5, 255.5, 70000, -1, 'xy', x'0a0b', '1999-12-31'), "
                                "(3, 0, -2.5, 1e300, NULL, NULL, NULL, NULL, NULL)";

std::string hexs(const void* p, size_t n)
{
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = static_cast<const uint8_t*>(p)[i];
        s += d[b >> 4];
        s += d[b & 15];
    }
    return s;
}

// Every diagnostic record of the statement as "code@row:col".
const auto records = rvi_test::stmt_records;

class FormsPeer : public apitest::LoggedIn, public ::testing::WithParamInterface<int> {
  public:
    rvi::peer::peer_options options() override
    {
        rvi::peer::peer_options o = peertest::base_options();
        o.result_form = static_cast<uint8_t>(GetParam());
        return o;
    }
    void SetUp() override
    {
        LoggedIn::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(rvi_exec_direct(st_, kCreate), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_exec_direct(st_, kInsert), RVSQL_SUCCESS);
    }
};

// One get-data: the row and column read, the C type and buffer length, and what the call must
// answer: its result, the code of its record (0: none), the bytes written and the indicator.
struct GetCase {
    int row;
    const char* col;
    int16_t ctype;
    slength buf_len;
    int16_t rc;
    int32_t code;
    const char* bytes; // hex; null when the call fails
    slength ind;
};

// An rvi_numeric (19 bytes) and an rvi_interval (28 bytes) written out.
#define NUM_2_1_POS_4 "020101" "04000000000000000000000000000000"
#define IV_SECOND_NEG_0 "06000000" "0100" "0000" "00000000" "00000000" "00000000" "00000000" "00000000"
#define IV_DAY_NEG_1 "03000000" "0100" "0000" "01000000" "00000000" "00000000" "00000000" "00000000"

const GetCase kGets[] = {
    // A decimal far beyond any integer is no bit; 0.4 rounds to 0, 0.5 to 1.
    {1, "big", RVSQL_C_BIT, 1, RVSQL_ERROR, RVI_ERR_CONVERT_FAILURE, nullptr, 0},
    {1, "frac", RVSQL_C_BIT, 1, RVSQL_SUCCESS, 0, "00", 1},
    {2, "frac", RVSQL_C_BIT, 1, RVSQL_SUCCESS, 0, "01", 1},
    {1, "big", RVSQL_C_SBIGINT, 8, RVSQL_ERROR, RVI_ERR_CONVERT_FAILURE, nullptr, 0},
    {3, "frac", RVSQL_C_SLONG, 4, RVSQL_SUCCESS, 0, "fdffffff", 4},
    // A double truncates toward zero: -0.5 is 0 and 255.5 is 255, each with the fraction's warning.
    {1, "dbl", RVSQL_C_UTINYINT, 1, RVSQL_SUCCESS_WITH_INFO, RVI_WARN_LOST_SCALE, "00", 1},
    {2, "dbl", RVSQL_C_UTINYINT, 1, RVSQL_SUCCESS_WITH_INFO, RVI_WARN_LOST_SCALE, "ff", 1},
    {2, "dbl", RVSQL_C_SSHORT, 2, RVSQL_SUCCESS_WITH_INFO, RVI_WARN_LOST_SCALE, "ff00", 2},
    {3, "dbl", RVSQL_C_SLONG, 4, RVSQL_ERROR, RVI_ERR_DATA_OUT_OF_RANGE, nullptr, 0},
    {3, "dbl", RVSQL_C_FLOAT, 4, RVSQL_ERROR, RVI_ERR_DATA_OUT_OF_RANGE, nullptr, 0},
    // A negative INTEGER into unsigned 64 bits fails to convert; into unsigned 32 bits it is
    // its two's complement; 70000 does not fit 16 bits.
    {1, "i", RVSQL_C_UBIGINT, 8, RVSQL_ERROR, RVI_ERR_CONVERT_FAILURE, nullptr, 0},
    {1, "i", RVSQL_C_ULONG, 4, RVSQL_SUCCESS, 0, "ffffffff", 4},
    {2, "i", RVSQL_C_USHORT, 2, RVSQL_ERROR, RVI_ERR_DATA_OUT_OF_RANGE, nullptr, 0},
    {2, "bi", RVSQL_C_UBIGINT, 8, RVSQL_ERROR, RVI_ERR_DATA_OUT_OF_RANGE, nullptr, 0},
    // Fixed-width C types are written whole: the buffer length that comes with them is not read.
    {1, "i", RVSQL_C_SLONG, 0, RVSQL_SUCCESS, 0, "ffffffff", 4},
    {1, "i", RVSQL_C_SLONG, 1, RVSQL_SUCCESS, 0, "ffffffff", 4},
    {1, "bi", RVSQL_C_DOUBLE, 1, RVSQL_SUCCESS, 0, "0000000000001440", 8},
    {1, "frac", RVSQL_C_NUMERIC, 1, RVSQL_SUCCESS, 0, NUM_2_1_POS_4, 19},
    {1, "dbl", RVSQL_C_INTERVAL_SECOND, 0, RVSQL_SUCCESS, 0, IV_SECOND_NEG_0, 28},
    {1, "i", RVSQL_C_INTERVAL_DAY, 1, RVSQL_SUCCESS, 0, IV_DAY_NEG_1, 28},
    // No cell: refused in every form.
    {1, "dbl", RVSQL_C_DATE, 6, RVSQL_ERROR, RVI_ERR_TYPE_NOT_CONVERTIBLE, nullptr, 0},
    // The default C type is the column's own: where that is fixed-width, the value is written
    // whole at its width whatever the buffer length says ...
    {1, "i", RVSQL_C_DEFAULT, 0, RVSQL_SUCCESS, 0, "ffffffff", 4},
    {1, "i", RVSQL_C_DEFAULT, 1, RVSQL_SUCCESS, 0, "ffffffff", 4},
    {1, "bi", RVSQL_C_DEFAULT, 3, RVSQL_SUCCESS, 0, "0500000000000000", 8},
    {1, "dbl", RVSQL_C_DEFAULT, 1, RVSQL_SUCCESS, 0, "000000000000e0bf", 8},
    {1, "d", RVSQL_C_DEFAULT, 2, RVSQL_SUCCESS, 0, "e80702001d00", 6}, // 2024-02-29
    // ... and where it is text or bytes, the buffer length holds: text is cut to whole
    // characters and its terminator, bytes to the buffer, with a warning and the full length; a
    // buffer without room for one character is refused, and so is a decimal's text that does
    // not fit whole.
    {1, "s", RVSQL_C_DEFAULT, 4, RVSQL_SUCCESS_WITH_INFO, RVI_WARN_STRING_TRUNCATE, "61626300", 6},
    {1, "s", RVSQL_C_DEFAULT, 1, RVSQL_ERROR, RVI_ERR_DATA_BUFFER, nullptr, 0},
    {2, "s", RVSQL_C_DEFAULT, 3, RVSQL_SUCCESS, 0, "787900", 2},
    {1, "bin", RVSQL_C_DEFAULT, 2, RVSQL_SUCCESS_WITH_INFO, RVI_WARN_STRING_TRUNCATE, "0102", 5},
    {2, "bin", RVSQL_C_DEFAULT, 2, RVSQL_SUCCESS, 0, "0a0b", 2},
    {1, "frac", RVSQL_C_DEFAULT, 2, RVSQL_ERROR, RVI_ERR_BUFFER_NOT_ENOUGH, nullptr, 0},
    {1, "frac", RVSQL_C_DEFAULT, 8, RVSQL_SUCCESS, 0, "302e3400", 3},
};

TEST_P(FormsPeer, GetDataAnswersOneWayPerValueAndCType)
{
    for (const GetCase& k : kGets) {
        const std::string at = std::string("row ") + std::to_string(k.row) + " " + k.col + " as C type " +
                               std::to_string(k.ctype) + " length " + std::to_string(k.buf_len);
        const std::string q = std::string("SELECT ") + k.col + " FROM v WHERE k = " + std::to_string(k.row);
        ASSERT_EQ(rvi_exec_direct(st_, q.c_str()), RVSQL_SUCCESS) << at;
        ulength got = 0;
        ASSERT_EQ(rvi_fetch(st_, &got), RVSQL_SUCCESS) << at;
        uint8_t buf[40];
        memset(buf, 0xA5, sizeof buf);
        slength ind = -77;
        EXPECT_EQ(rvi_get_data(st_, 1, k.ctype, buf, k.buf_len, &ind), k.rc) << at;
        const std::string want_rec =
            k.code == 0 ? "" : std::to_string(k.code) + "@1:1"; // the only row of its result
        EXPECT_EQ(records(st_), want_rec) << at;
        if (k.bytes != nullptr) {
            const size_t n = strlen(k.bytes) / 2;
            EXPECT_EQ(hexs(buf, n), k.bytes) << at;
            EXPECT_EQ(buf[n], 0xA5) << at << ": nothing written past the type's width or the buffer";
            EXPECT_EQ(ind, k.ind) << at;
            // A cut value goes on in the next piece; a whole one is done.
            const int16_t next = rvi_get_data(st_, 1, k.ctype, buf, k.buf_len, &ind);
            if (k.code == RVI_WARN_STRING_TRUNCATE)
                EXPECT_TRUE(next == RVSQL_SUCCESS || next == RVSQL_SUCCESS_WITH_INFO) << at << ": " << next;
            else
                EXPECT_EQ(next, RVSQL_NO_DATA) << at;
        } else {
            EXPECT_EQ(buf[k.buf_len], 0xA5) << at << ": nothing written past the buffer";
        }
        ASSERT_EQ(rvi_close_cursor(st_), RVSQL_SUCCESS) << at;
    }
}

// The same values through bound arrays of three rows, with the row statuses: a value refused
// fails its row with a record naming the row; a warned row reads 6.
TEST_P(FormsPeer, BoundColumnsAnswerAsGetData)
{
    ASSERT_EQ(rvi_set_stmt_attr(st_, RVSQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<rpointer>(intptr_t{3}), 0),
              RVSQL_SUCCESS);
    uint16_t status[3] = {0xEEEE, 0xEEEE, 0xEEEE};
    ASSERT_EQ(rvi_set_stmt_attr(st_, RVSQL_ATTR_ROW_STATUS_PTR, status, 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_direct(st_, "SELECT big, frac, dbl FROM v ORDER BY k"), RVSQL_SUCCESS);
    uint8_t bits[3] = {0xA5, 0xA5, 0xA5}, fbits[3] = {0xA5, 0xA5, 0xA5}, u8[3] = {0xA5, 0xA5, 0xA5};
    slength ind[3][3];
    memset(ind, 0x55, sizeof ind);
    ASSERT_EQ(rvi_bind_col(st_, 1, RVSQL_C_BIT, bits, 1, ind[0]), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_col(st_, 2, RVSQL_C_BIT, fbits, 1, ind[1]), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_col(st_, 3, RVSQL_C_UTINYINT, u8, 1, ind[2]), RVSQL_SUCCESS);
    ulength got = 0;
    EXPECT_EQ(rvi_fetch(st_, &got), RVSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(got, 3u);
    // Row 1: 1e30 is no bit; row 2: -0.5 ... 255.5 truncated with a warning; row 3: 1e300 is
    // out of range of an unsigned byte.
    EXPECT_EQ(records(st_), "-70013@1:1 70005@1:3 70005@2:3 -70012@3:3");
    EXPECT_EQ(status[0], RVSQL_ROW_ERROR);
    EXPECT_EQ(status[1], RVSQL_ROW_SUCCESS_WITH_INFO);
    EXPECT_EQ(status[2], RVSQL_ROW_ERROR);
    EXPECT_EQ(bits[1], 1);
    EXPECT_EQ(bits[2], 0);
    EXPECT_EQ(hexs(fbits, 3), "000101");
    EXPECT_EQ(u8[0], 0);
    EXPECT_EQ(u8[1], 255);
}

// A bound array of a fixed-width C type steps by the type's own width, whatever buffer length
// was bound with it: row 2 never overwrites row 1.  The default C type is the column's own:
// fixed-width for numbers and dates, so it steps by that width too; for text and bytes the
// buffer length is the element's room and its step, and a longer value is cut inside it.
TEST_P(FormsPeer, ArraysStepByTheirElementLength)
{
    ASSERT_EQ(rvi_set_stmt_attr(st_, RVSQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<rpointer>(intptr_t{2}), 0),
              RVSQL_SUCCESS);
    uint16_t status[2] = {0xEEEE, 0xEEEE};
    ASSERT_EQ(rvi_set_stmt_attr(st_, RVSQL_ATTR_ROW_STATUS_PTR, status, 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_direct(st_, "SELECT i, bi, frac, dbl, d, s, bin FROM v ORDER BY k"), RVSQL_SUCCESS);
    int32_t ids[3] = {0x55555555, 0x55555555, 0x55555555};
    int64_t bis[3] = {0x5555, 0x5555, 0x5555};
    rvi_numeric nums[3];
    memset(nums, 0xA5, sizeof nums);
    double dbls[3] = {7.0, 7.0, 7.0};
    rvi_date dates[3];
    memset(dates, 0xA5, sizeof dates);
    char texts[4 * 2 + 1];
    memset(texts, 0x55, sizeof texts);
    uint8_t bytes[3 * 2 + 1];
    memset(bytes, 0x55, sizeof bytes);
    slength ind[7][2];
    ASSERT_EQ(rvi_bind_col(st_, 1, RVSQL_C_SLONG, ids, 1, ind[0]), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_col(st_, 2, RVSQL_C_SBIGINT, bis, 0, ind[1]), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_col(st_, 3, RVSQL_C_NUMERIC, nums, 3, ind[2]), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_col(st_, 4, RVSQL_C_DEFAULT, dbls, 1, ind[3]), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_col(st_, 5, RVSQL_C_DEFAULT, dates, 0, ind[4]), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_col(st_, 6, RVSQL_C_DEFAULT, texts, 4, ind[5]), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_col(st_, 7, RVSQL_C_DEFAULT, bytes, 3, ind[6]), RVSQL_SUCCESS);
    ulength got = 0;
    EXPECT_EQ(rvi_fetch(st_, &got), RVSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(records(st_), "70004@1:6 70004@1:7");
    EXPECT_EQ(status[0], RVSQL_ROW_SUCCESS_WITH_INFO);
    EXPECT_EQ(status[1], RVSQL_ROW_SUCCESS);
    EXPECT_EQ(ids[0], -1);
    EXPECT_EQ(ids[1], 70000);
    EXPECT_EQ(ids[2], 0x55555555);
    EXPECT_EQ(bis[0], 5);
    EXPECT_EQ(bis[1], -1);
    EXPECT_EQ(bis[2], 0x5555);
    EXPECT_EQ(hexs(&nums[0], sizeof nums[0]), NUM_2_1_POS_4);
    EXPECT_EQ(hexs(&nums[1], 3), "020101"); // 0.5: precision 2, scale 1, positive
    EXPECT_EQ(nums[1].val[0], 5);
    EXPECT_EQ(nums[2].precision, 0xA5);
    EXPECT_EQ(dbls[0], -0.5);
    EXPECT_EQ(dbls[1], 255.5);
    EXPECT_EQ(dbls[2], 7.0);
    EXPECT_EQ(hexs(dates, 2 * sizeof dates[0]), "e80702001d00cf070c001f00"); // 2024-02-29, 1999-12-31
    EXPECT_EQ(hexs(&dates[2], 1), "a5");
    EXPECT_EQ(hexs(texts, sizeof texts), "616263007879005555"); // "abc" cut, then "xy"
    EXPECT_EQ(hexs(bytes, sizeof bytes), "0102030a0b5555");
    EXPECT_EQ(ind[0][0], 4);
    EXPECT_EQ(ind[0][1], 4);
    EXPECT_EQ(ind[2][1], 19);
    EXPECT_EQ(ind[3][1], 8);
    EXPECT_EQ(ind[4][1], 6);
    EXPECT_EQ(ind[5][0], 6);
    EXPECT_EQ(ind[5][1], 2);
    EXPECT_EQ(ind[6][0], 5);
    EXPECT_EQ(ind[6][1], 2);
}

// A column bound to a C type its type does not convert to fails every row it reaches, as a
// value refused does: status 5 and a record per row, the other columns delivered, a NULL
// delivered as NULL; never a failed call that leaves statuses reading success.
TEST_P(FormsPeer, ColumnOfNoConversionFailsEachRow)
{
    ASSERT_EQ(rvi_set_stmt_attr(st_, RVSQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<rpointer>(intptr_t{3}), 0),
              RVSQL_SUCCESS);
    uint16_t status[3] = {0xEEEE, 0xEEEE, 0xEEEE};
    ASSERT_EQ(rvi_set_stmt_attr(st_, RVSQL_ATTR_ROW_STATUS_PTR, status, 0), RVSQL_SUCCESS);
    ulength fetched = 77;
    ASSERT_EQ(rvi_set_stmt_attr(st_, RVSQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_direct(st_, "SELECT k, i FROM v ORDER BY k"), RVSQL_SUCCESS);
    int32_t ks[3] = {0, 0, 0};
    rvi_date dates[3];
    slength ind[2][3];
    memset(ind, 0x55, sizeof ind);
    ASSERT_EQ(rvi_bind_col(st_, 1, RVSQL_C_SLONG, ks, sizeof ks[0], ind[0]), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_col(st_, 2, RVSQL_C_DATE, dates, sizeof dates[0], ind[1]), RVSQL_SUCCESS);
    ulength got = 0;
    EXPECT_EQ(rvi_fetch(st_, &got), RVSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(fetched, 3u);
    EXPECT_EQ(records(st_), "-70008@1:2 -70008@2:2");
    EXPECT_EQ(status[0], RVSQL_ROW_ERROR);
    EXPECT_EQ(status[1], RVSQL_ROW_ERROR);
    EXPECT_EQ(status[2], RVSQL_ROW_SUCCESS); // its value is NULL
    EXPECT_EQ(ind[1][2], RVSQL_NULL_DATA);
    EXPECT_EQ(ks[0], 1);
    EXPECT_EQ(ks[1], 2);
    EXPECT_EQ(ks[2], 3);
    EXPECT_EQ(rvi_fetch(st_, &got), RVSQL_NO_DATA);

    // With a row array of one the failed row is the call's error.
    ASSERT_EQ(rvi_close_cursor(st_), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_stmt_attr(st_, RVSQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<rpointer>(intptr_t{1}), 0),
              RVSQL_SUCCESS);
    status[0] = 0xEEEE;
    ASSERT_EQ(rvi_exec_direct(st_, "SELECT k, i FROM v ORDER BY k"), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_fetch(st_, &got), RVSQL_ERROR);
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(records(st_), "-70008@1:2");
    EXPECT_EQ(status[0], RVSQL_ROW_ERROR);
}

// Row-wise binding, where a batch is filled a row at a time: the same statuses and records, in
// the same order (by row, then by column), two failing columns in one row included.
TEST_P(FormsPeer, RowWiseBindingAnswersAlike)
{
    struct Row {
        uint8_t bit;
        slength bit_ind;
        rvi_date d;
        slength d_ind;
        int32_t k;
        slength k_ind;
    };
    Row rows[3];
    memset(rows, 0x55, sizeof rows);
    ASSERT_EQ(rvi_set_stmt_attr(st_, RVSQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<rpointer>(intptr_t{3}), 0),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_stmt_attr(st_, RVSQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<rpointer>(sizeof(Row)), 0),
              RVSQL_SUCCESS);
    uint16_t status[3] = {0xEEEE, 0xEEEE, 0xEEEE};
    ASSERT_EQ(rvi_set_stmt_attr(st_, RVSQL_ATTR_ROW_STATUS_PTR, status, 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_direct(st_, "SELECT big, i, k FROM v ORDER BY k"), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_col(st_, 1, RVSQL_C_BIT, &rows[0].bit, 0, &rows[0].bit_ind), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_col(st_, 2, RVSQL_C_DATE, &rows[0].d, 0, &rows[0].d_ind), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_col(st_, 3, RVSQL_C_SLONG, &rows[0].k, 0, &rows[0].k_ind), RVSQL_SUCCESS);
    ulength got = 0;
    EXPECT_EQ(rvi_fetch(st_, &got), RVSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(records(st_), "-70013@1:1 -70008@1:2 -70008@2:2");
    EXPECT_EQ(status[0], RVSQL_ROW_ERROR);
    EXPECT_EQ(status[1], RVSQL_ROW_ERROR);
    EXPECT_EQ(status[2], RVSQL_ROW_SUCCESS);
    EXPECT_EQ(rows[1].bit, 1);
    EXPECT_EQ(rows[2].bit, 0);
    EXPECT_EQ(rows[2].d_ind, RVSQL_NULL_DATA);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(rows[r].k, r + 1) << "every row's other values are delivered";
}

// Two columns failing in the same rows of a column-wise array: each value has its record, in
// the order of the rows.
TEST_P(FormsPeer, RecordsComeInRowOrder)
{
    ASSERT_EQ(rvi_set_stmt_attr(st_, RVSQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<rpointer>(intptr_t{3}), 0),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_direct(st_, "SELECT i, dbl FROM v ORDER BY k"), RVSQL_SUCCESS);
    rvi_date d[3];
    uint8_t u8[3];
    slength ind[2][3];
    ASSERT_EQ(rvi_bind_col(st_, 1, RVSQL_C_DATE, d, sizeof d[0], ind[0]), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_col(st_, 2, RVSQL_C_UTINYINT, u8, 1, ind[1]), RVSQL_SUCCESS);
    ulength got = 0;
    EXPECT_EQ(rvi_fetch(st_, &got), RVSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(records(st_), "-70008@1:1 70005@1:2 -70008@2:1 70005@2:2 -70012@3:2");
}

INSTANTIATE_TEST_SUITE_P(ResultForms, FormsPeer, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& i) { return "Form" + std::to_string(i.param); });

} // namespace

} // namespace rvi_t_forms_conv_peer_test
