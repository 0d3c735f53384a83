// Bound columns fetched cell by cell against what get-data answers for the same row, column, C
// type and buffer length, in every result form (0 row records; 1 and 2 packed batches kept as
// received or unpacked, a few rows an answer so that a fetch crosses answers), every binding
// (column-wise with one length cell, with a second length cell, with the octet length apart from
// the indicator, row-wise, a bind offset moved between calls, no indicator) and row arrays of
// 1, 3, 10 and more than the result.  The sets of columns and C types hold pairs a fill copies
// as they stand (INTEGER into a 32-bit and BIGINT into a 64-bit integer, also as the default C
// type), pairs it leaves to their converters (a narrower or unsigned integer, a double, text cut
// short), DEC, TIMESTAMP and DATE written as text (whole and cut), NULLs in every column, and
// values a C type cannot take: every element, length cell, row status and diagnostic record
// must be what the converter of the pair gives, a NULL leaving its data element as it was.

#include "api/login_fixture.h"
#include "rvi.h"
#include "support/first_code.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

namespace rvi_t_fetch_copy_peer_test { // own names: the test programs are unity builds

namespace {

constexpr int32_t kRows = 45;
constexpr uint8_t kSentinel = 0xA5;
constexpr int64_t kSentinelLen = static_cast<int64_t>(0xA5A5A5A5A5A5A5A5ull);

constexpr const char* kCreate =
    "CREATE TABLE cp(n INTEGER, a INTEGER, b BIGINT, v VARCHAR(12), d DEC(10,2), t TIMESTAMP, dd DATE)";
// Row x: a NULL when x % 7 = 0, else x * 1000 - 30000 (negative up to row 29); b NULL when
// x % 5 = 0, else beyond 32 bits on odd rows and small and negative on even ones; v NULL when
// x % 11 = 0; d NULL when x % 6 = 0, negative when x % 4 = 0, zero when x % 9 = 0; t NULL when
// x % 8 = 0; dd NULL when x % 10 = 0.
constexpr const char* kInsert =
    "INSERT INTO cp WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 45) "
    "SELECT x, CASE WHEN x % 7 = 0 THEN NULL ELSE x * 1000 - 30000 END, "
    "CASE WHEN x % 5 = 0 THEN NULL WHEN x % 2 = 1 THEN x * 10000000007 ELSE -3 * x END, "
    "CASE WHEN x % 11 = 0 THEN NULL ELSE 'v' || x END, "
    "CASE WHEN x % 6 = 0 THEN NULL WHEN x % 4 = 0 THEN printf('-%d.25', x) WHEN x % 9 = 0 THEN '0' "
    "ELSE printf('%d.%02d', x * 37, x % 100) END, "
    "CASE WHEN x % 8 = 0 THEN NULL ELSE datetime('2024-01-01 00:00:00', '+' || (x * 3601) || ' seconds') "
    "END, "
    "CASE WHEN x % 10 = 0 THEN NULL ELSE date('2024-02-01', '+' || x || ' days') END FROM c";
constexpr const char* kQuery = "SELECT n, a, b, v, d, t, dd FROM cp ORDER BY n";
constexpr uint16_t kColA = 2;

// One bound column: its number, C type, buffer length and the bytes of one element (the C
// type's width for a fixed-width one, else the buffer length).
struct Col {
    uint16_t col;
    int16_t ctype;
    int64_t buf_len;
    int64_t elem;
};

struct Set {
    const char* why;
    std::vector<Col> cols;
};

const Set kSets[] = {
    {"copied integers beside a text",
     {{1, RVSQL_C_SLONG, 4, 4},
      {2, RVSQL_C_SLONG, 4, 4},
      {3, RVSQL_C_SBIGINT, 8, 8},
      {4, RVSQL_C_CHAR, 16, 16}}},
    {"copied integers alone",
     {{1, RVSQL_C_SLONG, 4, 4}, {2, RVSQL_C_SLONG, 0, 4}, {3, RVSQL_C_SBIGINT, 1, 8}}},
    {"copied integers as the default C type, in another order",
     {{3, RVSQL_C_DEFAULT, 8, 8}, {2, RVSQL_C_DEFAULT, 4, 4}, {1, RVSQL_C_DEFAULT, 4, 4}}},
    {"integers left to their converters: narrower, a double, out of range, text cut short",
     {{1, RVSQL_C_SSHORT, 2, 2},
      {2, RVSQL_C_DOUBLE, 8, 8},
      {3, RVSQL_C_SLONG, 4, 4},
      {4, RVSQL_C_CHAR, 3, 3}}},
    {"an integer copied beside one out of range for its C type",
     {{2, RVSQL_C_SLONG, 4, 4}, {3, RVSQL_C_SLONG, 4, 4}, {1, RVSQL_C_SBIGINT, 8, 8}}},
    {"DEC, TIMESTAMP and DATE as text",
     {{1, RVSQL_C_SLONG, 4, 4},
      {5, RVSQL_C_CHAR, 40, 40},
      {6, RVSQL_C_CHAR, 40, 40},
      {7, RVSQL_C_CHAR, 40, 40}}},
    {"DEC, TIMESTAMP, DATE and an integer as text cut short",
     {{5, RVSQL_C_CHAR, 4, 4}, {6, RVSQL_C_CHAR, 12, 12}, {7, RVSQL_C_CHAR, 6, 6}, {2, RVSQL_C_CHAR, 3, 3}}},
};

enum class Mode { Usual, Len2, OctApart, RowWise, Offset, NoIndA };

const char* mode_name(Mode m)
{
    switch (m) {
    case Mode::Usual:
        return "column-wise, one length cell";
    case Mode::Len2:
        return "column-wise, a second length cell";
    case Mode::OctApart:
        return "column-wise, the octet length apart from the indicator";
    case Mode::RowWise:
        return "row-wise";
    case Mode::Offset:
        return "column-wise with a bind offset moved between calls";
    case Mode::NoIndA:
        return "column 2 without an indicator";
    }
    return "";
}

// What get-data answers for one cell: its result, the element's bytes, the indicator and the
// code of its record (0: none).
struct Ref {
    int16_t rc = 0;
    std::vector<uint8_t> bytes;
    int64_t ind = 0;
    int32_t code = 0;
};

// The cells of a binding for n elements and where each lies: data, indicator, octet length and
// second length of column k, element a, under bind offset off.
class Layout {
  public:
    Layout(const std::vector<Col>& cols, Mode mode, uint64_t n) : cols_(cols), mode_(mode), n_(n)
    {
        auto round8 = [](uint64_t b) { return (b + 7) / 8 * 8; };
        uint64_t at = 0;
        for (const Col& c : cols_) {
            Place p;
            p.data = at;
            at = round8(at + (rowwise() ? c.elem : n_ * c.elem + kSlack));
            p.ind = at;
            at += rowwise() ? 8 : 8 * n_ + kSlack;
            p.oct = at;
            at += rowwise() ? 8 : 8 * n_ + kSlack;
            p.len2 = at;
            at += rowwise() ? 8 : 8 * n_ + kSlack;
            places_.push_back(p);
        }
        row_size_ = rowwise() ? at : 0;
        mem_.assign(rowwise() ? at * n_ + kSlack : at, 0);
    }
    bool rowwise() const { return mode_ == Mode::RowWise; }
    uint64_t row_size() const { return row_size_; }
    void fill_sentinel() { memset(mem_.data(), kSentinel, mem_.size()); }
    uint8_t* data(size_t k, uint64_t a, int64_t off) { return at(places_[k].data, a, cols_[k].elem, off); }
    int64_t* ind(size_t k, uint64_t a, int64_t off) { return cell(places_[k].ind, a, off); }
    int64_t* oct(size_t k, uint64_t a, int64_t off) { return cell(places_[k].oct, a, off); }
    int64_t* len2(size_t k, uint64_t a, int64_t off) { return cell(places_[k].len2, a, off); }
    static int64_t get(const int64_t* p)
    {
        int64_t v;
        memcpy(&v, p, sizeof v);
        return v;
    }

    // Binds every column at element 0 (offset 0); false when a call refuses.
    bool bind(rhstmt s)
    {
        if (rvi_set_stmt_attr(s, RVSQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<rpointer>(row_size_), 0) < 0)
            return false;
        rhdesc ard = nullptr;
        if (rvi_get_stmt_attr(s, RVSQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr) != RVSQL_SUCCESS)
            return false;
        for (size_t k = 0; k < cols_.size(); ++k) {
            const Col& c = cols_[k];
            int64_t* i = mode_ == Mode::NoIndA && c.col == kColA ? nullptr : ind(k, 0, 0);
            srint2 rc = mode_ == Mode::Len2
                            ? rvi_bind_col2(s, c.col, c.ctype, data(k, 0, 0), c.buf_len, i, len2(k, 0, 0))
                            : rvi_bind_col(s, c.col, c.ctype, data(k, 0, 0), c.buf_len, i);
            if (rc == RVSQL_SUCCESS && mode_ == Mode::OctApart)
                rc = rvi_set_desc_field(ard, static_cast<srint2>(c.col), RVSQL_DESC_OCTET_LENGTH_PTR,
                                        oct(k, 0, 0), 0);
            if (rc != RVSQL_SUCCESS)
                return false;
        }
        return true;
    }

  private:
    static constexpr uint64_t kSlack = 32; // room for a bind offset of up to 32 bytes
    struct Place {
        uint64_t data, ind, oct, len2;
    };
    uint8_t* at(uint64_t place, uint64_t a, int64_t elem, int64_t off)
    {
        const uint64_t step = rowwise() ? row_size_ : static_cast<uint64_t>(elem);
        return mem_.data() + place + static_cast<uint64_t>(off) + a * step;
    }
    int64_t* cell(uint64_t place, uint64_t a, int64_t off)
    {
        return reinterpret_cast<int64_t*>(at(place, a, 8, off));
    }
    std::vector<Col> cols_;
    Mode mode_;
    uint64_t n_;
    uint64_t row_size_ = 0;
    std::vector<Place> places_;
    std::vector<uint8_t> mem_;
};

class FetchCopy : public apitest::LoggedIn, public ::testing::WithParamInterface<int> {
  public:
    rvi::peer::peer_options options() override
    {
        rvi::peer::peer_options o = peertest::base_options();
        o.result_form = static_cast<uint8_t>(GetParam());
        o.msg_kib = 1; // a few rows an answer: a fetch of many rows crosses answers
        o.timestamp_format = "YYYY-MM-DD HH24:MI:SS";
        return o;
    }
    void SetUp() override
    {
        LoggedIn::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(rvi_exec_direct(st_, kCreate), RVSQL_SUCCESS) << rvi_test::stmt_records(st_);
        ASSERT_EQ(rvi_exec_direct(st_, kInsert), RVSQL_SUCCESS) << rvi_test::stmt_records(st_);
    }

    // What get-data answers for every row and bound column of the set, read a row at a time.
    std::vector<std::vector<Ref>> reference(const std::vector<Col>& cols)
    {
        std::vector<std::vector<Ref>> refs;
        rhstmt s = nullptr;
        EXPECT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_exec_direct(s, kQuery), RVSQL_SUCCESS) << rvi_test::stmt_records(s);
        ulength rows = 0;
        while (rvi_fetch(s, &rows) == RVSQL_SUCCESS) {
            std::vector<Ref> row;
            for (const Col& c : cols) {
                Ref r;
                r.bytes.assign(static_cast<size_t>(c.elem), kSentinel);
                r.rc = rvi_get_data(s, c.col, c.ctype, r.bytes.data(), c.buf_len, &r.ind);
                if (r.rc != RVSQL_SUCCESS)
                    r.code = rvi_test::first_code(RVSQL_HANDLE_STMT, s);
                row.push_back(r);
            }
            refs.push_back(row);
        }
        EXPECT_EQ(refs.size(), static_cast<size_t>(kRows));
        rvi_free_handle(RVSQL_HANDLE_STMT, s);
        return refs;
    }
};

bool is_text(int16_t ctype)
{
    return ctype == RVSQL_C_CHAR;
}

// The bytes of a delivered element that say its value: a text's up to its terminator, else all.
size_t value_bytes(const Col& c, const uint8_t* p)
{
    if (!is_text(c.ctype))
        return static_cast<size_t>(c.elem);
    return strnlen(reinterpret_cast<const char*>(p), static_cast<size_t>(c.elem)) + 1;
}

TEST_P(FetchCopy, EveryCellIsWhatItsConverterGivesInEveryBindingAndRowArray)
{
    const Mode kModes[] = {Mode::Usual,   Mode::Len2,   Mode::OctApart,
                           Mode::RowWise, Mode::Offset, Mode::NoIndA};
    const uint64_t kArrays[] = {1, 3, 10, 50};
    for (const Set& set : kSets) {
        SCOPED_TRACE(set.why);
        const std::vector<std::vector<Ref>> refs = reference(set.cols);
        ASSERT_EQ(refs.size(), static_cast<size_t>(kRows));
        const bool has_a =
            std::any_of(set.cols.begin(), set.cols.end(), [](const Col& c) { return c.col == kColA; });
        for (const Mode mode : kModes) {
            if (mode == Mode::NoIndA && !has_a)
                continue;
            SCOPED_TRACE(mode_name(mode));
            for (const uint64_t n : kArrays) {
                // Answers of a few rows (the session's 1 KiB) and of the whole result (64 KiB).
                for (const intptr_t kib : {0, 64}) {
                    SCOPED_TRACE("row array " + std::to_string(n) + ", answers of " +
                                 (kib == 0 ? std::string("the session's 1") : std::to_string(kib)) + " KiB");
                    rhstmt s = nullptr;
                    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s), RVSQL_SUCCESS);
                    if (kib != 0)
                        ASSERT_EQ(
                            rvi_set_stmt_attr(s, RVSQL_ATTR_FETCH_KIB, reinterpret_cast<rpointer>(kib), 0),
                            RVSQL_SUCCESS);
                    Layout lay(set.cols, mode, n);
                    std::vector<uint16_t> status(n + 1, 0xEEEE);
                    int64_t off = 0;
                    ASSERT_EQ(
                        rvi_set_stmt_attr(s, RVSQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<rpointer>(n), 0),
                        RVSQL_SUCCESS);
                    ASSERT_EQ(rvi_set_stmt_attr(s, RVSQL_ATTR_ROW_STATUS_PTR, status.data(), 0),
                              RVSQL_SUCCESS);
                    if (mode == Mode::Offset)
                        ASSERT_EQ(rvi_set_stmt_attr(s, RVSQL_ATTR_ROW_BIND_OFFSET_PTR, &off, 0),
                                  RVSQL_SUCCESS);
                    ASSERT_TRUE(lay.bind(s)) << rvi_test::stmt_records(s);
                    ASSERT_EQ(rvi_exec_direct(s, kQuery), RVSQL_SUCCESS) << rvi_test::stmt_records(s);
                    int32_t next = 0; // 0-based row of the next row set
                    for (int32_t call = 0;; ++call) {
                        SCOPED_TRACE("call " + std::to_string(call) + ", first row " +
                                     std::to_string(next + 1));
                        off = mode == Mode::Offset ? 8 * (call % 3) : 0;
                        lay.fill_sentinel();
                        std::fill(status.begin(), status.end(), 0xEEEE);
                        ulength rows = 99;
                        const srint2 rc = rvi_fetch(s, &rows);
                        if (next == kRows) {
                            EXPECT_EQ(rc, RVSQL_NO_DATA);
                            EXPECT_EQ(rows, 0u);
                            break;
                        }
                        const uint64_t want = std::min<uint64_t>(n, static_cast<uint64_t>(kRows - next));
                        ASSERT_EQ(rows, want) << rvi_test::stmt_records(s);
                        bool any_fail = false, any_warn = false;
                        std::string recs;
                        for (uint64_t r = 0; r < want; ++r) {
                            const int32_t row = next + static_cast<int32_t>(r);
                            bool fail = false, warn = false;
                            // The row's records, by column: the fill visits its columns in order.
                            std::vector<std::pair<uint16_t, int32_t>> row_recs;
                            for (size_t k = 0; k < set.cols.size(); ++k) {
                                const Col& c = set.cols[k];
                                const Ref& ref = refs[static_cast<size_t>(row)][k];
                                SCOPED_TRACE("row " + std::to_string(row + 1) + " column " +
                                             std::to_string(c.col));
                                const uint8_t* d = lay.data(k, r, off);
                                const int64_t ind = Layout::get(lay.ind(k, r, off));
                                const int64_t oct = Layout::get(lay.oct(k, r, off));
                                const int64_t len2 = Layout::get(lay.len2(k, r, off));
                                if (ref.rc == RVSQL_ERROR) {
                                    fail = true;
                                    row_recs.push_back({c.col, ref.code});
                                    continue;
                                }
                                ASSERT_TRUE(ref.rc == RVSQL_SUCCESS || ref.rc == RVSQL_SUCCESS_WITH_INFO)
                                    << ref.rc;
                                if (ref.ind == RVSQL_NULL_DATA) {
                                    if (mode == Mode::NoIndA && c.col == kColA) {
                                        fail = true;
                                        row_recs.push_back({c.col, RVI_ERR_INDICATOR_POINTER});
                                        continue;
                                    }
                                    EXPECT_EQ(ind, RVSQL_NULL_DATA);
                                    for (int64_t b = 0; b < c.elem; ++b)
                                        ASSERT_EQ(d[b], kSentinel) << "a NULL's element is left as it was";
                                    if (mode == Mode::OctApart)
                                        EXPECT_EQ(oct, kSentinelLen);
                                    if (mode == Mode::Len2)
                                        EXPECT_EQ(len2, 0);
                                    continue;
                                }
                                if (ref.rc == RVSQL_SUCCESS_WITH_INFO) {
                                    warn = true;
                                    row_recs.push_back({c.col, ref.code});
                                }
                                const size_t nb = value_bytes(c, ref.bytes.data());
                                EXPECT_EQ(std::string(reinterpret_cast<const char*>(d), nb),
                                          std::string(reinterpret_cast<const char*>(ref.bytes.data()), nb));
                                if (mode == Mode::NoIndA && c.col == kColA) {
                                    // No length cell: nothing but the value is written.
                                } else if (mode == Mode::OctApart) {
                                    EXPECT_EQ(ind, 0);
                                    EXPECT_EQ(oct, ref.ind);
                                } else {
                                    EXPECT_EQ(ind, ref.ind);
                                }
                                if (mode == Mode::Len2)
                                    EXPECT_EQ(len2, is_text(c.ctype) ? static_cast<int64_t>(nb - 1) : c.elem);
                            }
                            std::sort(row_recs.begin(), row_recs.end());
                            for (const auto& [col, code] : row_recs)
                                recs += " " + std::to_string(code) + "@" + std::to_string(r + 1) + ":" +
                                        std::to_string(col);
                            EXPECT_EQ(status[r], fail   ? RVSQL_ROW_ERROR
                                                 : warn ? RVSQL_ROW_SUCCESS_WITH_INFO
                                                        : RVSQL_ROW_SUCCESS)
                                << "row " << row + 1;
                            any_fail = any_fail || fail;
                            any_warn = any_warn || warn;
                        }
                        EXPECT_EQ(status[want], 0xEEEE) << "past the rows fetched: untouched";
                        EXPECT_EQ(rc, any_fail && n == 1     ? RVSQL_ERROR
                                      : any_fail || any_warn ? RVSQL_SUCCESS_WITH_INFO
                                                             : RVSQL_SUCCESS);
                        EXPECT_EQ(rvi_test::stmt_records(s), recs.empty() ? recs : recs.substr(1));
                        next += static_cast<int32_t>(want);
                    }
                    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_STMT, s), RVSQL_SUCCESS);
                }
            }
        }
    }
}

// A row-record fill told to stop at the first failed row (environment attribute
// RVSQL_ATTR_VENDOR 7 or 8) stops there: with copied columns beside the failing one, the rows
// after the failed row are not written, in any column, and the rows before it are.  The batch
// forms, which the setting does not stop, deliver every row with the failed one marked.
TEST_P(FetchCopy, AFillThatStopsAtAFailedRowWritesNothingAfterIt)
{
    ASSERT_EQ(rvi_set_env_attr(env_, RVSQL_ATTR_VENDOR, reinterpret_cast<rpointer>(7), 0), RVSQL_SUCCESS);
    const std::vector<Col> cols = {
        {2, RVSQL_C_SLONG, 4, 4}, {3, RVSQL_C_SLONG, 4, 4}, {1, RVSQL_C_SLONG, 4, 4}};
    rhstmt s = nullptr;
    ASSERT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &s), RVSQL_SUCCESS);
    constexpr uint64_t kArr = 10;
    Layout lay(cols, Mode::Usual, kArr);
    std::vector<uint16_t> status(kArr, 0xEEEE);
    ASSERT_EQ(rvi_set_stmt_attr(s, RVSQL_ATTR_ROW_STATUS_PTR, status.data(), 0), RVSQL_SUCCESS);
    ASSERT_TRUE(lay.bind(s)) << rvi_test::stmt_records(s);
    // Row 1's b does not fit 32 bits: a fetch of row 1 alone fails; then rows 2 .. 11, of which
    // row 3's b does not fit either.
    ASSERT_EQ(rvi_exec_direct(s, kQuery), RVSQL_SUCCESS) << rvi_test::stmt_records(s);
    ulength rows = 0;
    ASSERT_EQ(rvi_fetch(s, &rows), RVSQL_ERROR) << "row 1 fails: its b does not fit 32 bits";
    ASSERT_EQ(rvi_set_stmt_attr(s, RVSQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<rpointer>(kArr), 0),
              RVSQL_SUCCESS);
    lay.fill_sentinel();
    EXPECT_EQ(rvi_fetch(s, &rows), RVSQL_SUCCESS_WITH_INFO) << rvi_test::stmt_records(s);
    const std::string out_of_range = std::to_string(RVI_ERR_DATA_OUT_OF_RANGE);
    int32_t v = 0;
    memcpy(&v, lay.data(2, 0, 0), 4);
    EXPECT_EQ(v, 2);
    memcpy(&v, lay.data(0, 0, 0), 4);
    EXPECT_EQ(v, 2 * 1000 - 30000);
    EXPECT_EQ(status[0], RVSQL_ROW_SUCCESS);
    EXPECT_EQ(status[1], RVSQL_ROW_ERROR);
    if (GetParam() == 0) {
        EXPECT_EQ(rows, 1u) << "row 2 delivered, row 3 failed and stopped the fill";
        EXPECT_EQ(rvi_test::stmt_records(s), out_of_range + "@2:3");
        for (uint64_t r = 2; r < kArr; ++r) {
            EXPECT_EQ(status[r], 0xEEEE);
            for (size_t k = 0; k < cols.size(); ++k)
                for (int b = 0; b < 4; ++b)
                    ASSERT_EQ(lay.data(k, r, 0)[b], kSentinel)
                        << "row set index " << r << ", column " << cols[k].col;
        }
    } else {
        EXPECT_EQ(rows, kArr);
        // Rows 3, 7, 9 and 11 (row 5's b is NULL).
        EXPECT_EQ(rvi_test::stmt_records(s), out_of_range + "@2:3 " + out_of_range + "@6:3 " + out_of_range +
                                                 "@8:3 " + out_of_range + "@10:3");
        memcpy(&v, lay.data(2, kArr - 1, 0), 4);
        EXPECT_EQ(v, 11);
        memcpy(&v, lay.data(0, kArr - 1, 0), 4);
        EXPECT_EQ(v, 11 * 1000 - 30000);
    }
    EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_STMT, s), RVSQL_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Forms, FetchCopy, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return "form" + std::to_string(i.param);
                         });

} // namespace

} // namespace rvi_t_fetch_copy_peer_test
