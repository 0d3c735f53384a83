// Parameters bound with the default C type (RVSQL_C_DEFAULT) take the C type their SQL type
// implies, as a column read by default does: in a column-wise parameter array a number or a date
// steps by its own width whatever buffer length comes with it, text and bytes by the buffer
// length.  Through the public calls alone against the peer: rows inserted by an array
// execution, by add-batch and with values supplied at execution, read back on a statement of
// their own; the in-out and output arrays of the peer's canned procedure, whose answers come
// back into their own elements.

#include "api/login_fixture.h"
#include "rvi.h"
#include "support/first_code.h"
#include "support/hex_bytes.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace rvi_t_param_default_ctype_peer_test { // own names: the test programs are unity builds

namespace {

rpointer num(intptr_t v)
{
    return reinterpret_cast<rpointer>(v);
}

// Bytes as hex text ("61 62"); the diagnostic records of a statement ("code@row:col ...").
std::string hexs(const void* p, size_t n)
{
    return testhex::text(static_cast<const uint8_t*>(p), n);
}
const auto records = rvi_test::stmt_records;

// Three rows, column-wise.  The numbers and dates are bound by default with buffer lengths of 0
// and 1, which their elements do not step by; the text elements are 4 bytes and the binary ones
// 3, their buffer lengths.
constexpr slength kIntLen = 0, kDoubleLen = 1, kDateLen = 0, kTextLen = 4, kBytesLen = 3;
struct Rows {
    int32_t k[3] = {1, 2, 3};
    int32_t i[3] = {-7, 70000, 2147483646};
    double d[3] = {0.25, -1e10, 3.5};
    rvi_date dt[3] = {{2024, 2, 29}, {1999, 12, 31}, {2000, 1, 1}};
    char s[3][kTextLen] = {"ab", "cde", "f"};
    uint8_t b[3][kBytesLen] = {{1}, {2, 3}, {4, 5, 6}};
    slength k_ind[3] = {4, 4, 4};
    slength i_ind[3] = {4, 4, 4};
    slength d_ind[3] = {8, 8, 8};
    slength dt_ind[3] = {6, 6, 6};
    slength s_ind[3] = {2, 3, 1};
    slength b_ind[3] = {1, 2, 3};
};

// The INSERT's six parameters bound at element `at` of the arrays: the key as a C integer, the
// rest by default.
void bind_insert(rhstmt s, Rows& r, int at)
{
    ASSERT_EQ(rvi_bind_param(s, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &r.k[at], 4,
                             &r.k_ind[at]),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_param(s, 2, RVSQL_PARAM_INPUT, RVSQL_C_DEFAULT, RVSQL_INTEGER, 0, 0, &r.i[at], kIntLen,
                             &r.i_ind[at]),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_param(s, 3, RVSQL_PARAM_INPUT, RVSQL_C_DEFAULT, RVSQL_DOUBLE, 0, 0, &r.d[at],
                             kDoubleLen, &r.d_ind[at]),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_param(s, 4, RVSQL_PARAM_INPUT, RVSQL_C_DEFAULT, RVSQL_DATE, 0, 0, &r.dt[at], kDateLen,
                             &r.dt_ind[at]),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_param(s, 5, RVSQL_PARAM_INPUT, RVSQL_C_DEFAULT, RVSQL_VARCHAR, 10, 0, r.s[at],
                             kTextLen, &r.s_ind[at]),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_param(s, 6, RVSQL_PARAM_INPUT, RVSQL_C_DEFAULT, RVSQL_VARBINARY, 8, 0, r.b[at],
                             kBytesLen, &r.b_ind[at]),
              RVSQL_SUCCESS);
}

enum class Road { array, add_batch, at_exec };

std::string road_name(const ::testing::TestParamInfo<Road>& i)
{
    switch (i.param) {
    case Road::array:
        return "ArrayExecution";
    case Road::add_batch:
        return "AddBatch";
    case Road::at_exec:
        return "DataAtExecution";
    }
    return "";
}

class DefaultCType : public apitest::LoggedIn {
  protected:
    // The rows of p as "k i d yyyy-mm-dd s bytes-in-hex", read on a statement of their own in
    // C types of their own.
    std::vector<std::string> read_back()
    {
        std::vector<std::string> out;
        rhstmt r = nullptr;
        EXPECT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &r), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_exec_direct(r, "SELECT k, i, d, dt, s, b FROM p ORDER BY k"), RVSQL_SUCCESS)
            << records(r);
        for (int n = 0; n < 10 && rvi_fetch(r, nullptr) == RVSQL_SUCCESS; ++n) {
            int32_t k = 0, i = 0;
            double d = 0;
            rvi_date dt{};
            char s[16] = {};
            uint8_t b[16] = {};
            slength ind[6] = {};
            EXPECT_EQ(rvi_get_data(r, 1, RVSQL_C_SLONG, &k, 4, &ind[0]), RVSQL_SUCCESS);
            EXPECT_EQ(rvi_get_data(r, 2, RVSQL_C_SLONG, &i, 4, &ind[1]), RVSQL_SUCCESS);
            EXPECT_EQ(rvi_get_data(r, 3, RVSQL_C_DOUBLE, &d, 8, &ind[2]), RVSQL_SUCCESS);
            EXPECT_EQ(rvi_get_data(r, 4, RVSQL_C_DATE, &dt, 6, &ind[3]), RVSQL_SUCCESS);
            EXPECT_EQ(rvi_get_data(r, 5, RVSQL_C_CHAR, s, sizeof s, &ind[4]), RVSQL_SUCCESS);
            EXPECT_EQ(rvi_get_data(r, 6, RVSQL_C_BINARY, b, sizeof b, &ind[5]), RVSQL_SUCCESS);
            char date[32];
            snprintf(date, sizeof date, "%04d-%02u-%02u", dt.year, dt.month, dt.day);
            out.push_back(std::to_string(k) + " " + std::to_string(i) + " " + std::to_string(d) + " " + date +
                          " " + s + " " + hexs(b, ind[5] > 0 ? static_cast<size_t>(ind[5]) : 0));
        }
        EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_STMT, r), RVSQL_SUCCESS);
        return out;
    }
};

class DefaultCTypeRows : public DefaultCType, public ::testing::WithParamInterface<Road> {};

// The three rows land as bound on every road: every row's own number, double and date (never
// the first row's again, never bytes read across two elements), its own text and bytes.  Data
// at execution hands out the element of the row that wants a value, at the element length.
TEST_P(DefaultCTypeRows, ArrayElementsStepByTheTypesWidth)
{
    ASSERT_EQ(rvi_exec_direct(st_, "CREATE TABLE p(k INTEGER, i INTEGER, d DOUBLE, dt DATE, s VARCHAR(10), "
                                   "b VARBINARY(8))"),
              RVSQL_SUCCESS)
        << records(st_);
    ASSERT_EQ(rvi_prepare(st_, "INSERT INTO p VALUES (?, ?, ?, ?, ?, ?)"), RVSQL_SUCCESS) << records(st_);
    Rows r;
    switch (GetParam()) {
    case Road::array: {
        ASSERT_EQ(rvi_set_stmt_attr(st_, RVSQL_ATTR_PARAMSET_SIZE, num(3), 0), RVSQL_SUCCESS);
        bind_insert(st_, r, 0);
        ASSERT_EQ(rvi_exec(st_), RVSQL_SUCCESS) << records(st_);
        break;
    }
    case Road::add_batch: {
        // One row a call (the first element of what is bound): bound anew at each row.
        for (int at = 0; at < 3; ++at) {
            bind_insert(st_, r, at);
            ASSERT_EQ(rvi_exec_add_batch(st_), RVSQL_SUCCESS) << records(st_);
        }
        ASSERT_EQ(rvi_exec_batch(st_), RVSQL_SUCCESS) << records(st_);
        break;
    }
    case Road::at_exec: {
        ASSERT_EQ(rvi_set_stmt_attr(st_, RVSQL_ATTR_PARAMSET_SIZE, num(3), 0), RVSQL_SUCCESS);
        bind_insert(st_, r, 0);
        // The integer, the double and the text of every row come at execution, from the
        // element handed out.
        for (int at = 0; at < 3; ++at)
            r.i_ind[at] = r.d_ind[at] = r.s_ind[at] = RVSQL_DATA_AT_EXEC;
        std::vector<const void*> want, got;
        for (int at = 0; at < 3; ++at) {
            want.push_back(&r.i[at]);
            want.push_back(&r.d[at]);
            want.push_back(r.s[at]);
        }
        srint2 rc = rvi_exec(st_);
        for (size_t n = 0; rc == RVSQL_NEED_DATA && n < want.size() + 1; ++n) {
            rpointer p = nullptr;
            rc = rvi_param_data(st_, &p);
            if (rc != RVSQL_NEED_DATA)
                break;
            got.push_back(p);
            ASSERT_EQ(rvi_put_data(st_, p, RVSQL_NTS), RVSQL_SUCCESS) << records(st_);
        }
        EXPECT_EQ(rc, RVSQL_SUCCESS) << records(st_);
        ASSERT_EQ(got.size(), want.size());
        for (size_t n = 0; n < want.size(); ++n)
            EXPECT_EQ(got[n], want[n]) << "value " << n << " (row " << n / 3 + 1 << ")";
        break;
    }
    }
    const std::vector<std::string> want = {
        "1 -7 0.250000 2024-02-29 ab 01",
        "2 70000 -10000000000.000000 1999-12-31 cde 02 03",
        "3 2147483646 3.500000 2000-01-01 f 04 05 06",
    };
    EXPECT_EQ(read_back(), want);
}

INSTANTIATE_TEST_SUITE_P(Roads, DefaultCTypeRows,
                         ::testing::Values(Road::array, Road::add_batch, Road::at_exec), road_name);

// The canned procedure answers an in-out INTEGER with its input plus 1, a DOUBLE doubled, text
// upper-cased and bytes reversed, and an output-only INTEGER with its parameter number.  Each
// row's value is read from its own element and its answer written back there: the numbers at
// their width, the text terminated within its 4 bytes, the bytes within their 3; an element of
// a row the answer does not reach keeps its bytes.
TEST_F(DefaultCType, InOutAndOutputArraysComeBackIntoTheirElements)
{
    ASSERT_EQ(rvi_prepare(st_, "CALL RVI_PROC(?, ?, ?, ?, OUT ?)"), RVSQL_SUCCESS) << records(st_);
    Rows r;
    int32_t o[3] = {-1, -1, -1};
    slength o_ind[3] = {0, 0, 0};
    ASSERT_EQ(rvi_set_stmt_attr(st_, RVSQL_ATTR_PARAMSET_SIZE, num(3), 0), RVSQL_SUCCESS);
    // The four in-out arrays, each by default with its declared type.
    const struct {
        srint2 sql_type;
        ulength size;
        rpointer data;
        slength buf_len;
        slength* ind;
    } in_out[] = {{RVSQL_INTEGER, 0, r.i, kIntLen, r.i_ind},
                  {RVSQL_DOUBLE, 0, r.d, kDoubleLen, r.d_ind},
                  {RVSQL_VARCHAR, 10, r.s, kTextLen, r.s_ind},
                  {RVSQL_VARBINARY, 8, r.b, kBytesLen, r.b_ind}};
    urint2 no = 0;
    for (const auto& p : in_out)
        ASSERT_EQ(rvi_bind_param(st_, ++no, RVSQL_PARAM_INPUT_OUTPUT, RVSQL_C_DEFAULT, p.sql_type, p.size, 0,
                                 p.data, p.buf_len, p.ind),
                  RVSQL_SUCCESS)
            << "parameter " << no;
    ASSERT_EQ(
        rvi_bind_param(st_, 5, RVSQL_PARAM_OUTPUT, RVSQL_C_DEFAULT, RVSQL_INTEGER, 0, 0, o, kIntLen, o_ind),
        RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec(st_), RVSQL_SUCCESS) << records(st_);
    using L = std::vector<slength>;
    EXPECT_EQ(std::vector<int32_t>(r.i, r.i + 3), (std::vector<int32_t>{-6, 70001, 2147483647}));
    EXPECT_EQ(std::vector<double>(r.d, r.d + 3), (std::vector<double>{0.5, -2e10, 7.0}));
    EXPECT_EQ(hexs(r.s, sizeof r.s), "41 42 00 00 43 44 45 00 46 00 00 00"); // "AB", "CDE", "F", terminated
    EXPECT_EQ(hexs(r.b, sizeof r.b), "01 00 00 03 02 00 06 05 04");
    EXPECT_EQ(std::vector<int32_t>(o, o + 3), (std::vector<int32_t>{5, 5, 5}));
    EXPECT_EQ(L(o_ind, o_ind + 3), (L{4, 4, 4}));
    EXPECT_EQ(L(r.i_ind, r.i_ind + 3), (L{4, 4, 4}));
    EXPECT_EQ(L(r.d_ind, r.d_ind + 3), (L{8, 8, 8}));
    EXPECT_EQ(L(r.s_ind, r.s_ind + 3), (L{2, 3, 1}));
    EXPECT_EQ(L(r.b_ind, r.b_ind + 3), (L{1, 2, 3}));
}

// Output-only parameters bound by default, each typed by a column of a one-row table, over a
// parameter array of 3 (behind an in-out key): the procedure answers every row with the
// column's stored value.  A number, date, time or timestamp is written at its own width (its
// buffer length of 1 is not what it steps by), text and a DEC (delivered as text) within their
// buffer length; every byte of the buffer past the three elements, and every byte of an element
// the value does not fill, keeps what it held.  The element bytes are worked out by hand
// (little-endian).
struct OutCase {
    const char* column;
    srint2 sql_type;
    ulength size;
    srint2 digits;
    slength buf_len;
    size_t stride;    // the element length the rows must step by
    const char* elem; // one element's bytes after the call; "AB" for a byte left alone
    slength ind;      // each row's indicator
};

const OutCase kOutCases[] = {
    {"i", RVSQL_INTEGER, 0, 0, 1, 4, "70 11 01 00", 4},            // INTEGER 70000
    {"b", RVSQL_BIGINT, 0, 0, 1, 8, "FE FF FF FF FF FF FF FF", 8}, // BIGINT -2
    {"d", RVSQL_DOUBLE, 0, 0, 1, 8, "00 00 00 00 00 00 D0 3F", 8}, // DOUBLE 0.25
    {"dt", RVSQL_DATE, 0, 0, 1, 6, "E8 07 02 00 1D 00", 6},        // DATE 2024-02-29
    {"tm", RVSQL_TIME, 0, 0, 1, 6, "0D 00 2D 00 06 00", 6},        // TIME 13:45:06
    {"ts", RVSQL_TIMESTAMP, 0, 6, 1, 16, "D0 07 01 00 02 00 03 00 04 00 05 00 00 65 CD 1D",
     16},                                                    // 2000-01-02 03:04:05.5
    {"v", RVSQL_VARCHAR, 8, 0, 5, 5, "78 79 7A 00 AB", 3},   // VARCHAR 'xyz'
    {"n", RVSQL_DEC, 6, 2, 7, 7, "31 32 2E 35 00 AB AB", 4}, // DEC(6,2) 12.5 as text
};

TEST_F(DefaultCType, OutputArraysStepByTheDeliveredWidth)
{
    ASSERT_EQ(rvi_exec_direct(st_,
                              "CREATE TABLE o(i INTEGER, b BIGINT, d DOUBLE, dt DATE, tm TIME, ts TIMESTAMP, "
                              "v VARCHAR(8), n DEC(6,2))"),
              RVSQL_SUCCESS)
        << records(st_);
    ASSERT_EQ(rvi_exec_direct(st_, "INSERT INTO o VALUES (70000, -2, 0.25, '2024-02-29', '13:45:06', "
                                   "'2000-01-02 03:04:05.5', 'xyz', 12.5)"),
              RVSQL_SUCCESS)
        << records(st_);
    constexpr size_t kCases = sizeof kOutCases / sizeof kOutCases[0];
    // An in-out key first: the rows of an execution carry at least one value each.
    std::string call = "CALL RVI_PROC(?";
    for (const OutCase& oc : kOutCases)
        call += std::string(", OUT ? o.") + oc.column + "%TYPE";
    call += ")";
    ASSERT_EQ(rvi_prepare(st_, call.c_str()), RVSQL_SUCCESS) << records(st_);
    ASSERT_EQ(rvi_set_stmt_attr(st_, RVSQL_ATTR_PARAMSET_SIZE, num(3), 0), RVSQL_SUCCESS);
    constexpr size_t kRoom = 64; // more than three elements of any case
    uint8_t buf[kCases][kRoom];
    slength ind[kCases][3];
    memset(buf, 0xAB, sizeof buf);
    int32_t key[3] = {1, 2, 3};
    slength key_ind[3] = {4, 4, 4};
    ASSERT_EQ(
        rvi_bind_param(st_, 1, RVSQL_PARAM_INPUT_OUTPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, key, 4, key_ind),
        RVSQL_SUCCESS);
    for (size_t c = 0; c < kCases; ++c) {
        for (slength& i : ind[c])
            i = -99;
        ASSERT_EQ(rvi_bind_param(st_, static_cast<urint2>(c + 2), RVSQL_PARAM_OUTPUT, RVSQL_C_DEFAULT,
                                 kOutCases[c].sql_type, kOutCases[c].size, kOutCases[c].digits, buf[c],
                                 kOutCases[c].buf_len, ind[c]),
                  RVSQL_SUCCESS)
            << kOutCases[c].column;
    }
    ASSERT_EQ(rvi_exec(st_), RVSQL_SUCCESS) << rvi_test::first_text(RVSQL_HANDLE_STMT, st_);
    EXPECT_EQ(std::vector<int32_t>(key, key + 3), (std::vector<int32_t>{2, 3, 4}))
        << "every row's own key, plus 1";
    for (size_t c = 0; c < kCases; ++c) {
        const OutCase& oc = kOutCases[c];
        std::string want;
        for (int row = 0; row < 3; ++row)
            want += std::string(row == 0 ? "" : " ") + oc.elem;
        std::string tail;
        for (size_t n = 3 * oc.stride; n < kRoom; ++n)
            tail += " AB";
        EXPECT_EQ(hexs(buf[c], kRoom), want + tail) << "column " << oc.column;
        EXPECT_EQ(std::vector<slength>(ind[c], ind[c] + 3), (std::vector<slength>{oc.ind, oc.ind, oc.ind}))
            << "column " << oc.column;
    }
}

} // namespace

} // namespace rvi_t_param_default_ctype_peer_test
