// Set-position and the bulk call send the bound arrays back as a fetch filled them: a column
// bound with a fixed-width C type and a buffer length that is not its width (0, 1), or with the
// default C type, is read at the element the fetch wrote (a number or date by its own width, a
// DEC read by default as text by the buffer length) and in the C type the fetch wrote it in.
// Through the public calls alone against the updatable peer, in result forms 0-2, bound by
// column and by row: a positioned update of row 2, a positioned add of row 2, an update of every
// row by bookmark and an add of every row, each checked on a statement of its own.

#include "api/login_fixture.h"
#include "rvi.h"
#include "support/first_code.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace rvi_t_bulk_ctype_peer_test { // own names: the test programs are unity builds

namespace {

constexpr int kRows = 3;
constexpr uint16_t kStUpdated = 2;
constexpr uint16_t kStAdded = 4;
constexpr const char* kColumns = "k, i, bi, dbl, d, ts, dc, s";
constexpr int kText = 11;    // VARCHAR(10) and its terminator
constexpr int kDecText = 16; // DEC(10,2) read as text

const auto records = rvi_test::stmt_records;

// The values of one row: those of a fixed-width C type as a row-wise binding holds them, the
// DEC in hundredths and the text.
struct Fixed {
    int32_t k;
    int32_t i;
    int64_t bi;
    double dbl;
    rvi_date d;
    rvi_timestamp ts;
};
struct Val : Fixed {
    int64_t dc;
    std::string s;
};

// The row of key k as the table first holds it (k 1..3), and as a test changes it.
Val held(int32_t k)
{
    const uint16_t u = static_cast<uint16_t>(k);
    return {{k,
             10 + k,
             100 + k,
             k + 0.5,
             {static_cast<srint2>(2000 + k), u, u},
             {static_cast<srint2>(2000 + k), u, u, u, u, u, 0}},
            k * 100 + 25,
            std::string(1, static_cast<char>('a' + k - 1))};
}
Val changed(int32_t k)
{
    return {{k,
             k * 1000 + 7,
             k * 10000000000LL + 9,
             k + 0.125,
             {static_cast<srint2>(2020 + k), static_cast<uint16_t>(1 + k % 12),
              static_cast<uint16_t>(10 + k % 18)},
             {static_cast<srint2>(2030 + k), static_cast<uint16_t>(1 + k % 12),
              static_cast<uint16_t>(1 + k % 28), static_cast<uint16_t>(k % 24),
              static_cast<uint16_t>(20 + k % 40), static_cast<uint16_t>(30 + k % 30), 0}},
            k * 100 + 75,
            "n" + std::to_string(k)};
}

std::string dec_text(int64_t hundredths)
{
    char b[32];
    snprintf(b, sizeof b, "%lld.%02lld", static_cast<long long>(hundredths / 100),
             static_cast<long long>(hundredths % 100));
    return b;
}

// A DEC's text ("12.25", "-3.5", "7") in hundredths.
int64_t hundredths(const std::string& t)
{
    const size_t dot = t.find('.');
    const bool neg = !t.empty() && t[0] == '-';
    int64_t v = std::stoll(t.substr(0, dot)) * 100;
    if (dot != std::string::npos) {
        std::string f = t.substr(dot + 1) + "00";
        const int64_t frac = std::stoll(f.substr(0, 2));
        v += neg ? -frac : frac;
    }
    return v;
}

// "k i bi dbl yyyy-mm-dd yyyy-mm-dd hh:mi:ss dc s"
std::string text_of(const Val& v)
{
    char b[256];
    snprintf(b, sizeof b, "%d %d %lld %g %04d-%02u-%02u %04d-%02u-%02u %02u:%02u:%02u %s %s", v.k, v.i,
             static_cast<long long>(v.bi), v.dbl, v.d.year, v.d.month, v.d.day, v.ts.year, v.ts.month,
             v.ts.day, v.ts.hour, v.ts.minute, v.ts.second, dec_text(v.dc).c_str(), v.s.c_str());
    return b;
}

std::vector<std::string> texts(const std::vector<int32_t>& held_keys,
                               const std::vector<int32_t>& changed_keys)
{
    std::vector<std::string> out;
    for (int32_t k : held_keys)
        out.push_back(text_of(held(k)));
    for (int32_t k : changed_keys)
        out.push_back(text_of(changed(k)));
    std::sort(out.begin(), out.end(),
              [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); });
    return out;
}

// How the seven columns other than the key are bound: their fixed-width C types with a buffer
// length of 0 or of 1 (the DEC as an rvi_numeric), or the default C type with those lengths
// (the DEC then read as text, by its buffer length).  The VARCHAR is text in every binding.
enum class Binding { explicit0, explicit1, by_default };
enum class Layout { by_column, by_row };

struct Road {
    uint8_t form;
    Layout layout;
    Binding binding;
};
std::string road_name(const ::testing::TestParamInfo<Road>& i)
{
    const Road& r = i.param;
    std::string n = "form" + std::to_string(r.form);
    n += r.layout == Layout::by_column ? "_ByColumn" : "_ByRow";
    n += r.binding == Binding::explicit0 ? "_Len0" : r.binding == Binding::explicit1 ? "_Len1" : "_Default";
    return n;
}
void PrintTo(const Road& r, std::ostream* os)
{
    *os << road_name(::testing::TestParamInfo<Road>(r, 0));
}

// The application's buffers: one array per column, each element as wide as its type (column-
// wise binding), or one structure per row (row-wise).  The key is always a C integer.
struct ByColumn {
    uint8_t bm[kRows][12];
    int32_t k[kRows];
    int32_t i[kRows];
    int64_t bi[kRows];
    double dbl[kRows];
    rvi_date d[kRows];
    rvi_timestamp ts[kRows];
    rvi_numeric dcn[kRows];
    char dct[kRows][kDecText];
    char s[kRows][kText];
    slength ind[9][kRows]; // bookmark, then the eight columns
};
struct ByRow {
    uint8_t bm[12];
    Fixed f;
    rvi_numeric dcn;
    char dct[kDecText];
    char s[kText];
    slength ind[9];
};

class BulkCType : public apitest::LoggedIn, public ::testing::WithParamInterface<Road> {
  protected:
    rvi::peer::peer_options options() override
    {
        rvi::peer::peer_options o = peertest::base_options();
        o.updatable = true;
        o.result_form = GetParam().form;
        o.batch_rowid = GetParam().form != 0; // bookmarks in batches too
        o.column_params = true;               // markers described by their columns, as a server does
        return o;
    }
    void SetUp() override
    {
        LoggedIn::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(rvi_exec_direct(st_, "CREATE TABLE w(k INTEGER, i INTEGER, bi BIGINT, dbl DOUBLE, d DATE, "
                                       "ts TIMESTAMP, dc DEC(10,2), s VARCHAR(10))"),
                  RVSQL_SUCCESS)
            << records(st_);
    }
    static bool by_row() { return GetParam().layout == Layout::by_row; }
    static bool by_default() { return GetParam().binding == Binding::by_default; }

    // The table back to its three rows, then the query's first row set fetched into every
    // column and the bookmark, bound as the road says, on an updatable scrollable cursor.
    void open()
    {
        if (opened_)
            ASSERT_EQ(rvi_close_cursor(st_), RVSQL_SUCCESS) << records(st_);
        opened_ = false;
        ASSERT_EQ(rvi_unbind_columns(st_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_exec_direct(st_, "DELETE FROM w"), RVSQL_SUCCESS) << records(st_);
        for (int32_t k = 1; k <= kRows; ++k) {
            const Val v = held(k);
            char sql[512];
            snprintf(
                sql, sizeof sql,
                "INSERT INTO w VALUES (%d, %d, %lld, %g, '%04d-%02u-%02u', '%04d-%02u-%02u %02u:%02u:%02u', "
                "%s, '%s')",
                v.k, v.i, static_cast<long long>(v.bi), v.dbl, v.d.year, v.d.month, v.d.day, v.ts.year,
                v.ts.month, v.ts.day, v.ts.hour, v.ts.minute, v.ts.second, dec_text(v.dc).c_str(),
                v.s.c_str());
            ASSERT_EQ(rvi_exec_direct(st_, sql), RVSQL_SUCCESS) << records(st_);
        }
        memset(&cols_, 0x5a, sizeof cols_);
        memset(rows_, 0x5a, sizeof rows_);
        attr(RVSQL_ATTR_CURSOR_TYPE, 3);
        attr(RVSQL_ATTR_USE_BOOKMARKS, 2);
        attr(RVSQL_ATTR_CONCURRENCY, 2);
        attr(RVSQL_ATTR_ROW_ARRAY_SIZE, kRows);
        attr(RVSQL_ATTR_ROW_BIND_TYPE, by_row() ? static_cast<intptr_t>(sizeof(ByRow)) : 0);
        attr(RVSQL_ATTR_ROW_STATUS_PTR, reinterpret_cast<intptr_t>(status_));
        const std::string q = std::string("SELECT ") + kColumns + " FROM w ORDER BY k";
        ASSERT_EQ(rvi_exec_direct(st_, q.c_str()), RVSQL_SUCCESS) << records(st_);
        opened_ = true;

        const slength len = GetParam().binding == Binding::explicit1 ? 1 : 0;
        const bool dflt = by_default();
        auto fixed = [&](int16_t ctype) { return dflt ? static_cast<int16_t>(RVSQL_C_DEFAULT) : ctype; };
        // By default: buffer lengths of 0 and 1 in turn, none of them a width.
        const slength dlen[5] = {0, 1, 0, 1, 0};
        const slength l[5] = {dflt ? dlen[0] : len, dflt ? dlen[1] : len, dflt ? dlen[2] : len,
                              dflt ? dlen[3] : len, dflt ? dlen[4] : len};
        ASSERT_EQ(rvi_bind_col(st_, 0, RVSQL_C_BINARY, bm(0), 12, ind(0, 0)), RVSQL_SUCCESS) << records(st_);
        ASSERT_EQ(rvi_bind_col(st_, 1, RVSQL_C_SLONG, &k(0), 4, ind(1, 0)), RVSQL_SUCCESS) << records(st_);
        ASSERT_EQ(rvi_bind_col(st_, 2, fixed(RVSQL_C_SLONG), &i(0), l[0], ind(2, 0)), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_bind_col(st_, 3, fixed(RVSQL_C_SBIGINT), &bi(0), l[1], ind(3, 0)), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_bind_col(st_, 4, fixed(RVSQL_C_DOUBLE), &dbl(0), l[2], ind(4, 0)), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_bind_col(st_, 5, fixed(RVSQL_C_DATE), &d(0), l[3], ind(5, 0)), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_bind_col(st_, 6, fixed(RVSQL_C_TIMESTAMP), &ts(0), l[4], ind(6, 0)), RVSQL_SUCCESS);
        if (dflt)
            ASSERT_EQ(rvi_bind_col(st_, 7, RVSQL_C_DEFAULT, dct(0), kDecText, ind(7, 0)), RVSQL_SUCCESS);
        else
            ASSERT_EQ(rvi_bind_col(st_, 7, RVSQL_C_NUMERIC, &dcn(0), len, ind(7, 0)), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_bind_col(st_, 8, dflt ? static_cast<int16_t>(RVSQL_C_DEFAULT) : RVSQL_C_CHAR, s(0),
                               kText, ind(8, 0)),
                  RVSQL_SUCCESS);
        ulength fetched = 0;
        ASSERT_EQ(rvi_fetch(st_, &fetched), RVSQL_SUCCESS) << records(st_);
        ASSERT_EQ(fetched, static_cast<ulength>(kRows));
        // The fetch wrote every element where the rule puts it.
        for (int r = 0; r < kRows; ++r)
            EXPECT_EQ(element(r), text_of(held(r + 1))) << "row " << r + 1 << " as fetched";
        for (uint16_t& st : status_)
            st = 99;
    }

    // Element r of the arrays as the application reads it.
    std::string element(int r)
    {
        Val v{{k(r), i(r), bi(r), dbl(r), d(r), ts(r)}, 0, s(r)};
        if (by_default()) {
            v.dc = hundredths(dct(r));
        } else {
            const rvi_numeric& n = dcn(r);
            int64_t mag = 0;
            for (int b = 7; b >= 0; --b)
                mag = mag * 256 + n.val[b];
            for (int sc = n.scale; sc < 2; ++sc)
                mag *= 10;
            for (int sc = n.scale; sc > 2; --sc)
                mag /= 10;
            v.dc = n.sign != 0 ? mag : -mag;
        }
        return text_of(v);
    }
    // Writes v into element r, as an application changes a row before sending it.
    void put(int r, const Val& v)
    {
        k(r) = v.k;
        i(r) = v.i;
        bi(r) = v.bi;
        dbl(r) = v.dbl;
        d(r) = v.d;
        ts(r) = v.ts;
        if (by_default()) {
            snprintf(dct(r), kDecText, "%s", dec_text(v.dc).c_str());
        } else {
            rvi_numeric n{};
            n.precision = 10;
            n.scale = 2;
            n.sign = 1;
            uint64_t mag = static_cast<uint64_t>(v.dc);
            for (int b = 0; b < 8; ++b, mag >>= 8)
                n.val[b] = static_cast<urbyte>(mag & 0xff);
            dcn(r) = n;
        }
        snprintf(s(r), kText, "%s", v.s.c_str());
        // The lengths: a fixed-width value's width, a text terminated.
        const slength lengths[9] = {12, 4, 4, 8, 8, 6, 16, by_default() ? RVSQL_NTS : 19, RVSQL_NTS};
        for (int c = 1; c <= 8; ++c)
            *ind(c, r) = lengths[c];
    }

    // Every row of the table as text_of writes it, read on a statement of its own in C types
    // of its own.
    std::vector<std::string> table()
    {
        std::vector<std::string> out;
        rhstmt r = nullptr;
        EXPECT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &r), RVSQL_SUCCESS);
        const std::string q = std::string("SELECT ") + kColumns + " FROM w ORDER BY k";
        EXPECT_EQ(rvi_exec_direct(r, q.c_str()), RVSQL_SUCCESS) << records(r) << " " << stored();
        for (int n = 0; n < 10 && rvi_fetch(r, nullptr) == RVSQL_SUCCESS; ++n) {
            Val v{};
            char dc[32] = {}, s[32] = {};
            slength x[8] = {};
            EXPECT_EQ(rvi_get_data(r, 1, RVSQL_C_SLONG, &v.k, 4, &x[0]), RVSQL_SUCCESS);
            EXPECT_EQ(rvi_get_data(r, 2, RVSQL_C_SLONG, &v.i, 4, &x[1]), RVSQL_SUCCESS);
            EXPECT_EQ(rvi_get_data(r, 3, RVSQL_C_SBIGINT, &v.bi, 8, &x[2]), RVSQL_SUCCESS);
            EXPECT_EQ(rvi_get_data(r, 4, RVSQL_C_DOUBLE, &v.dbl, 8, &x[3]), RVSQL_SUCCESS);
            EXPECT_EQ(rvi_get_data(r, 5, RVSQL_C_DATE, &v.d, 6, &x[4]), RVSQL_SUCCESS);
            EXPECT_EQ(rvi_get_data(r, 6, RVSQL_C_TIMESTAMP, &v.ts, 16, &x[5]), RVSQL_SUCCESS);
            EXPECT_EQ(rvi_get_data(r, 7, RVSQL_C_CHAR, dc, sizeof dc, &x[6]), RVSQL_SUCCESS);
            EXPECT_EQ(rvi_get_data(r, 8, RVSQL_C_CHAR, s, sizeof s, &x[7]), RVSQL_SUCCESS);
            v.dc = hundredths(dc);
            v.s = s;
            out.push_back(text_of(v));
        }
        EXPECT_EQ(rvi_free_handle(RVSQL_HANDLE_STMT, r), RVSQL_SUCCESS);
        return out;
    }
    // The rows as the peer's SQLite holds them, for a failure's message: a value the peer cannot
    // read back as its column's type shows here.
    std::string stored()
    {
        rhstmt r = nullptr;
        EXPECT_EQ(rvi_alloc_handle(RVSQL_HANDLE_STMT, con_, &r), RVSQL_SUCCESS);
        std::string out;
        EXPECT_EQ(rvi_exec_direct(r, "SELECT quote(k)||' '||quote(i)||' '||quote(bi)||' '||quote(dbl)||' '||"
                                     "quote(d)||' '||quote(ts)||' '||quote(dc)||' '||quote(s) FROM w"),
                  RVSQL_SUCCESS)
            << records(r);
        for (int n = 0; n < 10 && rvi_fetch(r, nullptr) == RVSQL_SUCCESS; ++n) {
            char b[400] = {};
            slength x = 0;
            rvi_get_data(r, 1, RVSQL_C_CHAR, b, sizeof b, &x);
            out += std::string("\n") + b;
        }
        rvi_free_handle(RVSQL_HANDLE_STMT, r);
        return out;
    }
    std::vector<uint16_t> statuses() const { return std::vector<uint16_t>(status_, status_ + kRows); }

    void attr(srint4 id, intptr_t v)
    {
        ASSERT_EQ(rvi_set_stmt_attr(st_, id, reinterpret_cast<void*>(v), 0), RVSQL_SUCCESS)
            << id << " " << records(st_);
    }
    uint8_t* bm(int r) { return by_row() ? rows_[r].bm : cols_.bm[r]; }
    int32_t& k(int r) { return by_row() ? rows_[r].f.k : cols_.k[r]; }
    int32_t& i(int r) { return by_row() ? rows_[r].f.i : cols_.i[r]; }
    int64_t& bi(int r) { return by_row() ? rows_[r].f.bi : cols_.bi[r]; }
    double& dbl(int r) { return by_row() ? rows_[r].f.dbl : cols_.dbl[r]; }
    rvi_date& d(int r) { return by_row() ? rows_[r].f.d : cols_.d[r]; }
    rvi_timestamp& ts(int r) { return by_row() ? rows_[r].f.ts : cols_.ts[r]; }
    rvi_numeric& dcn(int r) { return by_row() ? rows_[r].dcn : cols_.dcn[r]; }
    char* dct(int r) { return by_row() ? rows_[r].dct : cols_.dct[r]; }
    char* s(int r) { return by_row() ? rows_[r].s : cols_.s[r]; }
    slength* ind(int c, int r) { return by_row() ? &rows_[r].ind[c] : &cols_.ind[c][r]; }

    ByColumn cols_{};
    ByRow rows_[kRows]{};
    uint16_t status_[kRows] = {};
    bool opened_ = false;
};

// Each operation changes exactly the rows it names, to the values written into their own
// elements: never another element's values, never bytes of a value read as another C type.
TEST_P(BulkCType, RowsGoBackAsFetched)
{
    SCOPED_TRACE(road_name(::testing::TestParamInfo<Road>(GetParam(), 0)));
    {
        SCOPED_TRACE("positioned update of row 2");
        open();
        put(1, changed(2));
        EXPECT_EQ(rvi_set_pos(st_, 2, RVSQL_UPDATE, RVSQL_LOCK_NO_CHANGE), RVSQL_SUCCESS) << records(st_);
        EXPECT_EQ(status_[1], kStUpdated);
        EXPECT_EQ(table(), texts({1, 3}, {2}));
    }
    {
        SCOPED_TRACE("positioned add of row 2");
        open();
        put(1, changed(20));
        EXPECT_EQ(rvi_set_pos(st_, 2, RVSQL_ADD, RVSQL_LOCK_NO_CHANGE), RVSQL_SUCCESS) << records(st_);
        EXPECT_EQ(status_[1], kStAdded);
        EXPECT_EQ(table(), texts({1, 2, 3}, {20}));
    }
    {
        SCOPED_TRACE("update by bookmark");
        open();
        for (int r = 0; r < kRows; ++r)
            put(r, changed(r + 1));
        EXPECT_EQ(rvi_bulk_operation(st_, RVSQL_UPDATE_BY_BOOKMARK), RVSQL_SUCCESS) << records(st_);
        EXPECT_EQ(statuses(), std::vector<uint16_t>(kRows, kStUpdated));
        EXPECT_EQ(table(), texts({}, {1, 2, 3}));
    }
    {
        SCOPED_TRACE("bulk add");
        open();
        for (int r = 0; r < kRows; ++r)
            put(r, changed(30 + r));
        EXPECT_EQ(rvi_bulk_operation(st_, RVSQL_ADD), RVSQL_SUCCESS) << records(st_);
        EXPECT_EQ(statuses(), std::vector<uint16_t>(kRows, kStAdded));
        EXPECT_EQ(table(), texts({1, 2, 3}, {30, 31, 32}));
    }
}

std::vector<Road> roads()
{
    std::vector<Road> out;
    for (uint8_t form : {0, 1, 2})
        for (Layout l : {Layout::by_column, Layout::by_row})
            for (Binding b : {Binding::explicit0, Binding::explicit1, Binding::by_default})
                out.push_back({form, l, b});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Roads, BulkCType, ::testing::ValuesIn(roads()), road_name);

} // namespace

} // namespace rvi_t_bulk_ctype_peer_test
