// SQLite's REAL values as the server's DOUBLE: expression columns described by their first value,
// every bit of the double on the wire (bytes worked out by hand), values of another storage class
// in later rows converted by the column's rule, and the three acceptance queries read back through
// the library's get-data into C doubles.
#include "lib_session.h"
#include "peer_client.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <string.h>

#include <limits>
#include <string>
#include <vector>

namespace rvi_t_double_test { // own names: the test programs are unity builds

namespace {

using peertest::Bytes;
using peertest::g16;
using peertest::g32;
using peertest::hex;
using peertest::hexs;
using peertest::rc_of;

using PeerDoubles = peertest::SessionTest;

struct Desc {
    uint32_t type = 0, length = 0, scale = 0;
    std::string type_name;
};

// The column descriptions of a query's first answer, and its rows as bytes.
struct Result {
    std::vector<Desc> cols;
    std::vector<peertest::Row> rows;
};

Result result_of(const Bytes& a)
{
    Result r;
    if (a.size() < 64 || rc_of(a) != 0) {
        ADD_FAILURE() << "query failed: " << (a.size() > 64 ? peertest::error_text(a) : "");
        return r;
    }
    size_t n = g16(a, 22);
    size_t off = 64 + g32(a, 39);
    for (size_t i = 0; i < n; ++i) {
        Desc d;
        d.type = g32(a, off);
        d.length = g32(a, off + 4);
        d.scale = g32(a, off + 8);
        size_t at = off + 32 + g16(a, off + 24);
        d.type_name.assign(a.begin() + (long)at, a.begin() + (long)(at + g16(a, off + 26)));
        r.cols.push_back(d);
        off += peertest::desc_len(a, off);
    }
    r.rows = peertest::read_rows(a, off, a.size(), n);
    return r;
}

std::string bytes_of(const peertest::Value& v)
{
    return v.null ? "NULL" : hexs(Bytes(v.text.begin(), v.text.end()));
}

TEST_F(PeerDoubles, ComputedRealsTravelAsDoublesBitForBit)
{
    ASSERT_EQ(rc_of(c_.exec(s_, "create table big(x integer)")), 0);
    ASSERT_EQ(rc_of(c_.exec(s_, "insert into big values(-9223372036854775808), (-9223372036854775808)")), 0);
    struct Case {
        const char* sql;
        const char* bytes; // the IEEE double, little-endian
        const char* why;
    } cases[] = {
        {"select 1e308*10", "00 00 00 00 00 00 F0 7F", "overflow: +infinity, 0x7FF0000000000000"},
        {"select -1e308*10", "00 00 00 00 00 00 F0 FF", "-infinity"},
        {"select 0.1+0.2", "34 33 33 33 33 33 D3 3F", "0.30000000000000004 = 0x3FD3333333333334"},
        {"select -18446744073709551616.0", "00 00 00 00 00 00 F0 C3", "-2^64 = 0xC3F0000000000000"},
        {"select total(x) from big", "00 00 00 00 00 00 F0 C3", "a sum past 64 bits: -2^64, not 15 digits"},
        {"select 5e-324", "01 00 00 00 00 00 00 00", "the smallest subnormal"},
        {"select -0.0", "00 00 00 00 00 00 00 80", "minus zero keeps its sign"},
        {"select 2.0", "00 00 00 00 00 00 00 40", "an integral REAL stays DOUBLE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Result r = result_of(c_.exec(s_, c.sql));
        ASSERT_EQ(r.cols.size(), 1u);
        EXPECT_EQ(r.cols[0].type, 11u);
        EXPECT_EQ(r.cols[0].length, 8u);
        EXPECT_EQ(r.cols[0].scale, 0u);
        EXPECT_EQ(r.cols[0].type_name, "DOUBLE");
        ASSERT_EQ(r.rows.size(), 1u);
        EXPECT_EQ(bytes_of(r.rows[0].vals[0]), hexs(hex(c.bytes)));
    }
}

TEST_F(PeerDoubles, AColumnWithoutTypeIsDescribedByItsFirstValueAndLaterValuesConvert)
{
    // The first non-NULL value decides; the NULL before it has the same form under any type.
    Result r = result_of(c_.exec(s_, "with t(n, v) as (values (1, null), (2, 2.5), (3, 3), (4, ' 4.25 '), "
                                     "(5, 9007199254740993), (6, '-1e-400')) "
                                     "select v from t order by n"));
    ASSERT_EQ(r.cols.size(), 1u);
    EXPECT_EQ(r.cols[0].type, 11u);
    EXPECT_EQ(r.cols[0].type_name, "DOUBLE");
    const char* want[] = {
        "NULL",
        "00 00 00 00 00 00 04 40", // 2.5
        "00 00 00 00 00 00 08 40", // the INTEGER 3 as 3.0
        "00 00 00 00 00 00 11 40", // numeric text, blanks around it: 4.25
        "00 00 00 00 00 00 40 43", // 2^53 + 1 rounds to the nearest double, 2^53 (ties to even)
        "00 00 00 00 00 00 00 80", // below the double range: -0.0
    };
    ASSERT_EQ(r.rows.size(), std::size(want));
    EXPECT_TRUE(r.rows[0].vals[0].null);
    for (size_t i = 1; i < std::size(want); ++i)
        EXPECT_EQ(bytes_of(r.rows[i].vals[0]), hexs(hex(want[i]))) << "row " << i + 1;

    // A value no double stands for fails the statement, naming the column and the row.
    struct Bad {
        const char* v;
        int32_t code;
        const char* text;
    } bad[] = {
        {"'abc'", -6811, "column 1 (DOUBLE) of row 2"},
        {"x'01'", -6811, "column 1 (DOUBLE) of row 2"},
        {"'1e999'", -6102, "column 1 (DOUBLE) of row 2"},
        {"'inf'", -6811, "column 1 (DOUBLE) of row 2"},
        {"''", -6811, "column 1 (DOUBLE) of row 2"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.v);
        Bytes a = c_.exec(s_, std::string("with t(n, v) as (values (1, 0.5), (2, ") + b.v +
                                  ")) select v from t order by n");
        EXPECT_EQ(rc_of(a), b.code);
        EXPECT_NE(peertest::error_text(a).find(b.text), std::string::npos) << peertest::error_text(a);
    }
}

TEST_F(PeerDoubles, RealsInTextAndDecimalColumnsKeepEveryDigit)
{
    // A column whose first value is no REAL stays VARCHAR; a REAL there goes as the shortest text that
    // reads back as the same double, never SQLite's 15 digits.
    Result r = result_of(c_.exec(s_, "with t(n, v) as (values (1, 7), (2, 0.1+0.2), (3, -18446744073709551616.0), "
                                     "(4, 1e308*10), (5, 4.0), (6, 1e-7), (7, 'txt')) select v from t order by n"));
    ASSERT_EQ(r.cols.size(), 1u);
    EXPECT_EQ(r.cols[0].type, 2u);
    const char* texts[] = {"7", "0.30000000000000004", "-18446744073709551616.0", "Inf", "4.0", "1e-07", "txt"};
    ASSERT_EQ(r.rows.size(), std::size(texts));
    for (size_t i = 0; i < std::size(texts); ++i)
        EXPECT_EQ(r.rows[i].vals[0].text, texts[i]) << "row " << i + 1;

    // Declared columns: a NUMERIC keeps the decimal form, from the exact digits; an unknown type name
    // is VARCHAR with the same text rule.
    ASSERT_EQ(rc_of(c_.exec(s_, "create table d(n numeric, m numeric(12,2), f boolean)")), 0);
    ASSERT_EQ(rc_of(c_.exec(s_, "insert into d values(0.1+0.2, 0.1+0.2, 0.1+0.2)")), 0);
    ASSERT_EQ(rc_of(c_.exec(s_, "insert into d values(9223372036854775807, 2, 1)")), 0);
    r = result_of(c_.exec(s_, "select n, m, f from d order by rowid"));
    ASSERT_EQ(r.cols.size(), 3u);
    EXPECT_EQ(r.cols[0].type, 9u);
    EXPECT_EQ(r.cols[2].type, 2u);
    ASSERT_EQ(r.rows.size(), 2u);
    // 0.30000000000000004: weight -1 (exponent 193 - 1), pairs 30 00 00 00 00 00 00 00 40, each plus one.
    EXPECT_EQ(bytes_of(r.rows[0].vals[0]), hexs(hex("C0 1F 01 01 01 01 01 01 01 29")));
    EXPECT_EQ(bytes_of(r.rows[0].vals[1]), hexs(hex("C0 1F"))) << "rounded to the scale: 0.30";
    EXPECT_EQ(r.rows[0].vals[2].text, "0.30000000000000004");
    // An INTEGER's text is exact: 2^63 - 1, pairs 09 22 33 72 03 68 54 77 58 07 each plus one.
    EXPECT_EQ(bytes_of(r.rows[1].vals[0]), hexs(hex("CA 0A 17 22 49 04 45 37 4E 3B 08")));
}

TEST_F(PeerDoubles, BeforeAnyRowAColumnWithoutTypeIsVarchar)
{
    Bytes a = c_.call(peertest::prepare_req(s_, "select 0.1+0.2 as v", false));
    ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
    ASSERT_EQ(g16(a, 24), 1u);
    EXPECT_EQ(g32(a, 64), 2u) << "a prepare without execution has no value to go by";
    Result r = result_of(c_.exec(s_, "select 0.1+0.2 as v"));
    ASSERT_EQ(r.cols.size(), 1u);
    EXPECT_EQ(r.cols[0].type, 11u) << "the execution describes it again from its value";
}

// ---- through the library ----

// What SQLite itself computes for the query: the double the peer must deliver unchanged.
double sqlite_double(const char* sql)
{
    sqlite3* db = nullptr;
    double d = std::numeric_limits<double>::quiet_NaN();
    if (sqlite3_open(":memory:", &db) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW &&
            sqlite3_column_type(st, 0) == SQLITE_FLOAT)
            d = sqlite3_column_double(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return d;
}

uint64_t bits_of(double d)
{
    uint64_t u = 0;
    memcpy(&u, &d, 8);
    return u;
}

using PeerDoublesThroughTheLibrary = peertest::LibSession;

TEST_F(PeerDoublesThroughTheLibrary, AcceptanceQueriesReachCDoublesBitExact)
{
    struct Case {
        const char* sql;
        double want;
    } cases[] = {
        {"SELECT 1e308*10", std::numeric_limits<double>::infinity()},
        {"SELECT 0.1+0.2", 0.1 + 0.2},
        {"SELECT -18446744073709551616.0", -18446744073709551616.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(bits_of(sqlite_double(c.sql)), bits_of(c.want)) << "SQLite computes the same double";
        ASSERT_EQ(rvi_exec_direct(st_, c.sql), RVSQL_SUCCESS);
        srint2 type = 0;
        ASSERT_EQ(rvi_desc_column(st_, 1, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr), RVSQL_SUCCESS);
        EXPECT_EQ(type, RVSQL_DOUBLE);
        ASSERT_EQ(rvi_fetch(st_, nullptr), RVSQL_SUCCESS);
        double got = 0;
        slength ind = 0;
        ASSERT_EQ(rvi_get_data(st_, 1, RVSQL_C_DOUBLE, &got, sizeof got, &ind), RVSQL_SUCCESS);
        EXPECT_EQ(ind, 8);
        EXPECT_EQ(bits_of(got), bits_of(c.want)) << got;
        ASSERT_EQ(rvi_close_cursor(st_), RVSQL_SUCCESS);
    }
}

} // namespace

} // namespace rvi_t_double_test
