// Prepare, execute, direct execution and cancel through the public calls against the protocol
// peer: what goes over the wire (the peer's command log), what the statement keeps, the retry of
// passing refusals, and rows written and read through bound parameters.

#include "exec_fixture.h"

#include "conv/rvi_types.h"
#include "stmt/exec.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace rvi_t_exec_peer_test { // own names: the test programs are unity builds

namespace {

using exectest::ExecPeer;

// Request codes as the peer's log records them. The tests compare whole lists of them, so an extra
// or a missing round trip fails as surely as a wrong one.
constexpr uint16_t kPrepare = 5;
constexpr uint16_t kExecute2 = 13;

TEST_F(ExecPeer, PrepareWhileAResultSetIsOpenIsRefusedAndLeavesTheStatement)
{
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE t(id INTEGER, v VARCHAR(20))"), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rvi_exec_direct(s_, "INSERT INTO t VALUES (1, 'one'), (2, 'two')"), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rvi_exec_direct(s_, "SELECT v FROM t ORDER BY id"), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rec(s_)->cursor_open, 1);
    // Drops the requests of the set-up, so that the empty log at the end speaks only for the three
    // refused calls.
    clear_log();

    EXPECT_EQ(rvi_prepare(s_, "SELECT id FROM t"), RVSQL_ERROR);
    EXPECT_EQ(code(s_), RVI_ERR_CURSOR_STATUS);
    // The refused prepare must not have stored its text or touched the result description: the
    // open cursor still belongs to the first query, whose single column is v.
    EXPECT_STREQ(rec(s_)->sql, "SELECT v FROM t ORDER BY id");
    EXPECT_EQ(rec(s_)->cursor_open, 1);
    EXPECT_EQ(rec(s_)->ird.count, 1);
    EXPECT_EQ(rvi_exec_direct(s_, "SELECT id FROM t"), RVSQL_ERROR) << "direct execution too";
    EXPECT_EQ(code(s_), RVI_ERR_CURSOR_STATUS);
    // In the next test the same call, made after a direct CREATE with no cursor open, gives the
    // function sequence error. Here the open cursor is what gets reported.
    EXPECT_EQ(rvi_exec(s_), RVSQL_ERROR);
    EXPECT_EQ(code(s_), RVI_ERR_CURSOR_STATUS);
    EXPECT_TRUE(my_cmds().empty()) << "nothing was sent";
}

TEST_F(ExecPeer, DirectExecutionLeavesTheStatementUnpreparedAndExecuteRefusesIt)
{
    clear_log();
    EXPECT_EQ(rvi_exec(s_), RVSQL_ERROR) << "a new statement";
    EXPECT_EQ(code(s_), RVI_ERR_FUNCTION_SEQUENCE);

    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE d(a INTEGER)"), RVSQL_SUCCESS) << code(s_);
    // Without parameters the prepare request also carries out the statement, so direct execution
    // shows up as this one code and no execute request follows it.
    EXPECT_EQ(my_cmds(), std::vector<uint16_t>{kPrepare}) << "one round trip";
    EXPECT_EQ(rec(s_)->prepared[0], 0);
    EXPECT_EQ(rec(s_)->prepared[1], 0);
    EXPECT_EQ(rvi_exec(s_), RVSQL_ERROR);
    EXPECT_EQ(code(s_), RVI_ERR_FUNCTION_SEQUENCE);
    // The log was not cleared after the CREATE, so its single request is still the only entry.
    EXPECT_EQ(my_cmds().size(), 1u) << "the refused execute sent nothing";

    // A prepared statement executes, again and again.
    ASSERT_EQ(rvi_prepare(s_, "INSERT INTO d VALUES (7)"), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(rec(s_)->prepared[0], 1);
    ASSERT_EQ(rvi_exec(s_), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rvi_exec(s_), RVSQL_SUCCESS) << code(s_);
    // The row count belongs to the last execution and does not add up: two inserts of one row
    // leave 1 here, while the table holds 2.
    EXPECT_EQ(rec(s_)->diag.row_count, 1);
    EXPECT_EQ(peer_value("SELECT count(*) FROM d"), "2");
    EXPECT_EQ(rvi_prepare(s_, nullptr), RVSQL_ERROR);
    EXPECT_EQ(code(s_), RVI_ERR_PARAMETER_VALUE);
    EXPECT_EQ(rvi_exec_direct(s_, nullptr), RVSQL_ERROR);
    EXPECT_EQ(code(s_), RVI_ERR_PARAMETER_VALUE);
    EXPECT_EQ(rvi_prepare(nullptr, "SELECT 1"), RVSQL_INVALID_HANDLE);
    // A valid handle of the wrong kind is turned away like a null one: the call checks what the
    // handle is before using it as a statement.
    EXPECT_EQ(rvi_exec(con_), RVSQL_INVALID_HANDLE);
}

TEST_F(ExecPeer, DirectExecutionWithBoundParametersPreparesThenExecutes)
{
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE b(a INTEGER)"), RVSQL_SUCCESS) << code(s_);
    int32_t v = 41;
    int64_t ind = 4;
    // The binding comes before the statement that uses it. Finding a parameter bound is what makes
    // the direct execution below take two requests instead of one.
    ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, 7, 0, 0, &v, 4, &ind), RVSQL_SUCCESS);
    clear_log();
    ASSERT_EQ(rvi_exec_direct(s_, "INSERT INTO b VALUES (?)"), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(my_cmds(), (std::vector<uint16_t>{kPrepare, kExecute2})) << "two round trips";
    EXPECT_EQ(rec(s_)->prepared[0], 1) << "this road leaves the statement prepared";
    // The binding keeps the address, not the value. Changing v is enough for the next execution to
    // send 42, and a bound variable has to live as long as the statement may be executed.
    v = 42;
    ASSERT_EQ(rvi_exec(s_), RVSQL_SUCCESS) << code(s_);
    // One request more than before: the second execution uses the prepared statement and does not
    // prepare it again.
    EXPECT_EQ(my_cmds().size(), 3u);
    EXPECT_EQ(peer_value("SELECT group_concat(a, ',') FROM (SELECT a FROM b ORDER BY a)"), "41,42");
}

// One row through a parameter of each numeric and binary class, each value bound in a C type other
// than the column's so that the library converts it: SQLite keeps what the peer decodes.
TEST_F(ExecPeer, ParametersOfEachNumericAndBinaryClassAreConvertedAndStored)
{
    // The columns have no declared type, so SQLite stores what it is given without converting it.
    // The values read back are therefore the work of the library and the peer.
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE n(bt, ti, si, bo, de, re, bi, vb)"), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rvi_prepare(s_, "INSERT INTO n VALUES (?, ?, ?, ?, ?, ?, ?, ?)"), RVSQL_SUCCESS) << code(s_);
    int32_t bit = 1, boolean = 0;
    char tiny[] = "-128", small[] = " 4.5 ", dec[] = "123.456", bin_hex[] = "0x1A2";
    double real = -2.5;
    unsigned char bin[] = {1, 2, 3};
    int64_t four = 4, eight = 8, nts = RVSQL_NTS, three = 3;
    // One binding in the order of rvi_bind_param's arguments. v and ind point at the locals above,
    // which are read when the statement is executed, not in the loop that binds them.
    struct Bind {
        int16_t ctype, sqltype;
        uint64_t size;
        int16_t scale;
        void* v;
        int64_t len;
        int64_t* ind;
    } binds[] = {
        {RVSQL_C_SLONG, DT_BIT, 1, 0, &bit, 4, &four},
        {RVSQL_C_CHAR, DT_TINYINT, 3, 0, tiny, sizeof tiny, &nts},
        {RVSQL_C_CHAR, DT_SMALLINT, 5, 0, small, sizeof small, &nts},
        {RVSQL_C_SLONG, DT_BOOLEAN, 1, 0, &boolean, 4, &four},
        {RVSQL_C_CHAR, DT_DEC, 5, 2, dec, sizeof dec, &nts},
        {RVSQL_C_DOUBLE, DT_REAL, 4, 0, &real, 8, &eight},
        {RVSQL_C_BINARY, DT_BINARY, 5, 0, bin, 3, &three},
        {RVSQL_C_CHAR, DT_VARBINARY, 4, 0, bin_hex, sizeof bin_hex, &nts},
    };
    // Parameters are numbered from 1 and the array from 0, hence i + 1. The bound 8 has to match
    // both the rows of binds and the marks in the INSERT.
    for (uint16_t i = 0; i < 8; ++i) {
        const Bind& b = binds[i];
        ASSERT_EQ(rvi_bind_param(s_, i + 1, RVSQL_PARAM_INPUT, b.ctype, b.sqltype, b.size, b.scale, b.v, b.len,
                                 b.ind),
                  RVSQL_SUCCESS)
            << "parameter " << i + 1;
    }
    ASSERT_EQ(rvi_exec(s_), RVSQL_SUCCESS) << code(s_);
    // " 4.5 " loses its blanks and rounds to 5, and 123.456 rounds to 123.46 at scale 2. Three
    // bytes in a BINARY of 5 are filled up with zero bytes, and the odd digit count of 0x1A2 gives
    // 01A2. typeof shows that the decimal arrived as a number and not as text.
    EXPECT_EQ(peer_value("SELECT bt || '|' || ti || '|' || si || '|' || bo || '|' || typeof(de) || ':' || de || "
                         "'|' || re || '|' || hex(bi) || '|' || hex(vb) FROM n"),
              "1|-128|5|0|real:123.46|-2.5|0102030000|01A2");
}

// One row through a parameter of each date, time and interval class, bound as structures and
// text (zoned text in the session's default formats): the library converts and the peer stores
// what SQLite reads back as the same values.
TEST_F(ExecPeer, ParametersOfEachDateTimeAndIntervalClassAreConvertedAndStored)
{
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE dt(d, t, ts, ttz, tstz, ym, ds)"), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rvi_prepare(s_, "INSERT INTO dt VALUES (?, ?, ?, ?, ?, ?, ?)"), RVSQL_SUCCESS) << code(s_);
    rvi_date d = {2020, 2, 29};
    rvi_time t = {10, 20, 30};
    // The last field counts nanoseconds. The parameter is bound with scale 6, so 123456789 is
    // rounded to .123457 and not cut to .123456.
    rvi_timestamp ts = {2024, 5, 6, 7, 8, 9, 123456789};
    char ttz[] = "10.20.30 AM +08:00", tstz[] = "06-MAY-24 07.08.09.000000 AM -03:30", ym[] = "-1-2";
    rvi_interval ds{};
    ds.code = 6; // SECOND
    // More seconds than a minute or an hour holds, on purpose: 3725 = 3600 + 2 * 60 + 5 has to be
    // spread over the fields of the target interval as 01:02:05. The fraction of 500000000
    // nanoseconds becomes .500000.
    ds.v.ds.second = 3725;
    ds.v.ds.fraction = 500000000;
    // Indicators give the length of the bound structure, 6 bytes for a date or a time and 16 for a
    // timestamp, or say that the text ends at its terminator.
    int64_t six = 6, sixteen = 16, nts = RVSQL_NTS, iv = sizeof ds;
    constexpr int16_t kYearToMonth = 106, kHourToSecond = 111; // the interval parameter types
    struct Bind {
        int16_t ctype, sqltype;
        uint64_t size;
        int16_t scale;
        void* v;
        int64_t len;
        int64_t* ind;
    } binds[] = {
        {RVSQL_C_DATE, DT_DATE, 10, 0, &d, 6, &six},
        {RVSQL_C_TIME, DT_TIME, 8, 0, &t, 6, &six},
        {RVSQL_C_TIMESTAMP, DT_DATETIME, 26, 6, &ts, 16, &sixteen},
        {RVSQL_C_CHAR, DT_TIME_TZ, 14, 0, ttz, sizeof ttz, &nts},
        {RVSQL_C_CHAR, DT_DATETIME_TZ, 32, 6, tstz, sizeof tstz, &nts},
        {RVSQL_C_CHAR, kYearToMonth, 0, 0, ym, sizeof ym, &nts},
        {RVSQL_C_INTERVAL_SECOND, kHourToSecond, 0, 6, &ds, iv, &iv},
    };
    for (uint16_t i = 0; i < 7; ++i) {
        const Bind& b = binds[i];
        ASSERT_EQ(rvi_bind_param(s_, i + 1, RVSQL_PARAM_INPUT, b.ctype, b.sqltype, b.size, b.scale, b.v, b.len,
                                 b.ind),
                  RVSQL_SUCCESS)
            << "parameter " << i + 1;
    }
    ASSERT_EQ(rvi_exec(s_), RVSQL_SUCCESS) << code(s_);
    // The values come back in one notation whatever they were bound as: the dots in the zoned
    // texts become colons, 06-MAY-24 becomes 2024-05-06, and the zone offsets stay as given, not
    // shifted to another zone.
    EXPECT_EQ(peer_value("SELECT d || '|' || t || '|' || ts || '|' || ttz || '|' || tstz || '|' || ym || '|' || ds "
                         "FROM dt"),
              "2020-02-29|10:20:30|2024-05-06 07:08:09.123457|10:20:30 +08:00|2024-05-06 07:08:09 -03:30|-1-2|"
              "0 01:02:05.500000");
}

TEST_F(ExecPeer, ParametersAreDescribedAndAnUnboundOneIsRefusedBeforeAnythingIsSent)
{
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE u(a INTEGER, b VARCHAR(10))"), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rvi_prepare(s_, "INSERT INTO u VALUES (?, ?)"), RVSQL_SUCCESS) << code(s_);
    int16_t n = 0;
    // The count is known from the prepare alone; nothing has been bound yet.
    ASSERT_EQ(rvi_number_params(s_, &n), RVSQL_SUCCESS);
    EXPECT_EQ(n, 2);
    uint16_t sql = 0;
    uint64_t size = 0;
    ASSERT_EQ(rvi_desc_param(s_, 2, &sql, &size, nullptr, nullptr), RVSQL_SUCCESS);
    EXPECT_NE(sql, 0);
    // There are two parameters and they are numbered from 1, so 3 is the first index past the end.
    EXPECT_EQ(rvi_desc_param(s_, 3, &sql, &size, nullptr, nullptr), RVSQL_ERROR);
    EXPECT_EQ(code(s_), RVI_ERR_DESCRIBE_INDEX);

    int32_t a = 1;
    int64_t ind = 4;
    // Binds the first parameter only. The second stays described but unbound, which the client can
    // notice by itself before it sends a request.
    ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, 7, 0, 0, &a, 4, &ind), RVSQL_SUCCESS);
    clear_log();
    EXPECT_EQ(rvi_exec(s_), RVSQL_ERROR);
    EXPECT_EQ(code(s_), RVI_ERR_PARAMETER_COUNT);
    EXPECT_TRUE(my_cmds().empty());
    EXPECT_EQ(peer_value("SELECT count(*) FROM u"), "0");
}

// The IPD's count lowered below the parameters the server described, the values still bound:
// the parameters it no longer reaches are missing, as unbound ones are, for the execution and
// for a batch row alike; raising the count back lets the statement run.
TEST_F(ExecPeer, AnIpdCountBelowTheDescribedParametersIsRefusedBeforeAnythingIsSent)
{
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE u(a INTEGER, b INTEGER)"), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rvi_prepare(s_, "INSERT INTO u VALUES (?, ?)"), RVSQL_SUCCESS) << code(s_);
    int32_t a = 1, b = 2;
    // One indicator serves both parameters, since both values are 4 bytes long.
    int64_t ind = 4;
    ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, 7, 0, 0, &a, 4, &ind), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_param(s_, 2, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, 7, 0, 0, &b, 4, &ind), RVSQL_SUCCESS);
    rhdesc ipd = nullptr;
    ASSERT_EQ(rvi_get_stmt_attr(s_, RVSQL_ATTR_IMP_PARAM_DESC, &ipd, 8, nullptr), RVSQL_SUCCESS);
    // 0 puts both parameters out of reach, 1 only the second, so the check has to compare against
    // the described count and not merely look for an empty list.
    for (intptr_t count : {0, 1}) {
        SCOPED_TRACE(count);
        // The count travels in the pointer argument itself; it is not an address to read from.
        ASSERT_EQ(rvi_set_desc_field(ipd, 0, RVSQL_DESC_COUNT, reinterpret_cast<rpointer>(count), 0), RVSQL_SUCCESS);
        clear_log();
        EXPECT_EQ(rvi_exec(s_), RVSQL_ERROR);
        EXPECT_EQ(code(s_), RVI_ERR_PARAMETER_COUNT);
        EXPECT_EQ(rvi_exec_add_batch(s_), RVSQL_ERROR);
        EXPECT_EQ(code(s_), RVI_ERR_PARAMETER_COUNT);
        EXPECT_TRUE(my_cmds().empty());
    }
    EXPECT_EQ(peer_value("SELECT count(*) FROM u"), "0");
    // Nothing is bound again here. The row 1:2 that follows shows that lowering the count only hid
    // the bindings and did not discard them.
    ASSERT_EQ(rvi_set_desc_field(ipd, 0, RVSQL_DESC_COUNT, reinterpret_cast<rpointer>(intptr_t{2}), 0), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_exec(s_), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(peer_value("SELECT group_concat(a || ':' || b) FROM u"), "1:2");
}

TEST_F(ExecPeer, ThreeRowsThroughOneVarcharParameterThenAQueryWithABoundParameter)
{
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE r(id INTEGER, v VARCHAR(20))"), RVSQL_SUCCESS) << code(s_);
    // Room for the 20 characters of the column and a terminator. As the indicator is RVSQL_NTS,
    // the length is taken from the terminator at each execution, so copying in a new text is all
    // that a new row needs.
    char text[21] = {};
    int64_t text_ind = RVSQL_NTS;
    int32_t id = 0;
    int64_t id_ind = 4;
    ASSERT_EQ(rvi_prepare(s_, "INSERT INTO r VALUES (?, ?)"), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, 7, 0, 0, &id, 4, &id_ind),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_param(s_, 2, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, 2, 20, 0, text, sizeof text, &text_ind),
              RVSQL_SUCCESS);
    const char* values[] = {"alpha", "", "gamma delta"};
    clear_log();
    for (int i = 0; i < 3; ++i) {
        id = i + 1;
        strcpy(text, values[i]);
        ASSERT_EQ(rvi_exec(s_), RVSQL_SUCCESS) << i << ": " << code(s_);
        EXPECT_EQ(rec(s_)->diag.row_count, 1);
    }
    // The log was cleared after the prepare, so three rows are three execute requests and nothing
    // else.
    EXPECT_EQ(my_cmds(), (std::vector<uint16_t>{kExecute2, kExecute2, kExecute2})) << "prepared once";
    // In SQLite, joining text with NULL gives NULL, which group_concat skips. The "2:" in the
    // result thus proves that the empty text was stored as an empty text.
    EXPECT_EQ(peer_value("SELECT group_concat(id || ':' || v, '|') FROM (SELECT * FROM r ORDER BY id)"),
              "1:alpha|2:|3:gamma delta");

    // A query with a bound parameter: prepared and executed, its row caught for the cursor.
    rhstmt q = nullptr;
    // A second statement on the same connection, so that the query has bindings of its own. It
    // borrows id_ind, which still holds 4, the length of want.
    ASSERT_EQ(rvi_alloc_stmt(con_, &q), RVSQL_SUCCESS);
    int32_t want = 3;
    ASSERT_EQ(rvi_bind_param(q, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, 7, 0, 0, &want, 4, &id_ind),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_direct(q, "SELECT v FROM r WHERE id = ?"), RVSQL_SUCCESS) << code(q);
    EXPECT_EQ(rec(q)->cursor_open, 1);
    EXPECT_EQ(rec(q)->diag.row_count, 1);
    ASSERT_EQ(rec(q)->ird.count, 1);
    std::vector<peertest::Row> rows;
    {
        // The caught row data is shared, so its mutex is held while the bytes are read into rows;
        // the checks after the block work on that local result without the lock.
        exectest::Caught& c = exectest::caught();
        std::lock_guard<std::mutex> g(c.mu);
        EXPECT_EQ(c.rows, 1);
        rows = peertest::read_rows(c.data, 0, c.data.size(), 1);
    }
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].vals[0].text, "gamma delta");
    EXPECT_EQ(rvi_free_stmt(q), RVSQL_SUCCESS);
}

// Parameters bound with SQL type CHAR reach the table as the client's CHAR conversion makes them:
// padded with blanks to the bound size, an empty text empty (no NULL), NULL by the indicator.
// The peer, SQLite underneath, then keeps what the declarations would refuse on a server: 60
// characters in a VARCHAR(50), a word in an INTEGER column (a number there becomes an integer).
TEST_F(ExecPeer, CharParametersArriveBlankPaddedAndAreKeptAsText)
{
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE c(id INTEGER, v CHAR(10), w VARCHAR(50), n INTEGER)"), RVSQL_SUCCESS)
        << code(s_);
    ASSERT_EQ(rvi_prepare(s_, "INSERT INTO c VALUES (?, ?, ?, ?)"), RVSQL_SUCCESS) << code(s_);
    int32_t id = 0;
    int64_t id_ind = 4;
    // Each buffer is one byte longer than the size it is bound with, 10, 60 and 5, to hold the
    // terminator. The binding below passes that size plus 1 as the buffer length.
    char v[11] = {}, w[61] = {}, n[6] = {};
    int64_t v_ind = RVSQL_NTS, w_ind = RVSQL_NTS, n_ind = RVSQL_NTS;
    // The id, then three texts bound as CHAR of 10, 60 and 5 characters.
    ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &id, 4, &id_ind),
              RVSQL_SUCCESS);
    char* texts[] = {v, w, n};
    int64_t* inds[] = {&v_ind, &w_ind, &n_ind};
    const uint64_t sizes[] = {10, 60, 5};
    for (uint16_t k = 0; k < 3; ++k)
        ASSERT_EQ(rvi_bind_param(s_, k + 2, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_CHAR, sizes[k], 0, texts[k],
                                 static_cast<int64_t>(sizes[k]) + 1, inds[k]),
                  RVSQL_SUCCESS)
            << k + 2;
    // Has to outlive the rows, which keep only a pointer to its characters.
    const std::string sixty(60, 'x');
    const struct Row {
        const char* v; // nullptr: NULL by the indicator
        const char* w;
        const char* n;
        const char* want; // id:quote(v):length(w):quote(n) as SQLite keeps them
        const char* why;
    } rows[] = {
        {"ab", "", "7", "1:'ab        ':0:7", "a short text padded to 10"},
        {" x y", "w", "", "2:' x y      ':60:''", "leading blanks kept; 'w' padded to 60"},
        {"", "", "", "3:'':0:''", "an empty text is sent empty, no NULL"},
        {nullptr, "", "0", "4:NULL:0:0", "NULL by the indicator"},
        {"0123456789", sixty.c_str(), "abc", "5:'0123456789':60:'abc  '",
         "60 characters in a VARCHAR(50), a word in an INTEGER column"},
    };
    std::string want;
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(r.why);
        id = static_cast<int32_t>(i + 1);
        snprintf(v, sizeof v, "%s", r.v != nullptr ? r.v : "");
        // Set for each row in both directions: without the way back to RVSQL_NTS, the fifth row
        // would inherit the NULL of the fourth.
        v_ind = r.v != nullptr ? RVSQL_NTS : RVSQL_NULL_DATA;
        snprintf(w, sizeof w, "%s", r.w);
        snprintf(n, sizeof n, "%s", r.n);
        ASSERT_EQ(rvi_exec(s_), RVSQL_SUCCESS) << code(s_);
        want += (want.empty() ? "" : "|") + std::string(r.want);
    }
    // quote shows what was stored: a number bare, a text in apostrophes, and NULL as a word, so
    // that the fourth row does not vanish from the list. The padded "7    " becomes the integer 7
    // in the INTEGER column, while "abc  " is no number and stays text with its blanks.
    EXPECT_EQ(peer_value("SELECT group_concat(id || ':' || quote(v) || ':' || length(w) || ':' || quote(n), '|') "
                         "FROM (SELECT * FROM c ORDER BY id)"),
              want);
}

TEST_F(ExecPeer, CancelOfAnIdleStatementSendsNothing)
{
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE c(a INTEGER)"), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rvi_exec_direct(s_, "SELECT a FROM c"), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rec(s_)->cursor_open, 1);
    clear_log();
    // Taken before the cancel, so that a connection opened just to carry it would show as a higher
    // count afterwards.
    const uint64_t conns = rvi::peer::peer_get_stats(peer_->srv()).connections;
    EXPECT_EQ(rvi_cancel(s_), RVSQL_SUCCESS);
    EXPECT_EQ(rec(s_)->cursor_open, 0) << "the client's cursor is reset";
    EXPECT_TRUE(cmds(0).empty()) << "no traffic at all";
    EXPECT_EQ(rvi::peer::peer_get_stats(peer_->srv()).connections, conns) << "no second connection";
    EXPECT_EQ(rvi_cancel(nullptr), RVSQL_INVALID_HANDLE);
    // The statement goes on as usual.
    ASSERT_EQ(rvi_exec_direct(s_, "INSERT INTO c VALUES (1)"), RVSQL_SUCCESS) << code(s_);
}

// ---- passing refusals ----

// Each case has a peer of its own whose script refuses the first requests after the login.
struct RetryCase {
    // How many requests in a row the peer refuses, beginning with the first one after the login.
    int refusals;
    int32_t code;
    int16_t result;
    // How many times the request must go out: the refusals plus the one that succeeds, with a
    // ceiling of six.
    size_t sends;
    const char* why;
};

// gtest finds this by argument lookup, so it has to stay in the namespace of RetryCase. Failures
// then name the case instead of dumping the bytes of the struct.
void PrintTo(const RetryCase& c, std::ostream* os)
{
    *os << c.why;
}

class ExecRetry : public ExecPeer, public ::testing::WithParamInterface<RetryCase> {
  protected:
    // Requests 1 to 3 of the connection are the startup, the login and the statement id.
    rvi::peer::peer_options options() override
    {
        rvi::peer::peer_options o = peertest::base_options();
        // Builds one entry per refused request, counted from 4: two refusals with code -3887 give
        // "refuse@4:-3887" and "refuse@5:-3887". Six refusals cover requests 4 to 9.
        for (int i = 0; i < GetParam().refusals; ++i) {
            rvi::peer::peer_fault f;
            std::string err;
            EXPECT_EQ(rvi::peer::peer_fault_parse("refuse@" + std::to_string(4 + i) + ":" +
                                                      std::to_string(GetParam().code),
                                                  &f, &err),
                      0)
                << err;
            o.faults.push_back(f);
        }
        return o;
    }
};

TEST_P(ExecRetry, DirectExecutionAndExecuteAreSentAgainAtMostSixTimes)
{
    // If the login ever takes another number of requests, the numbers in the script no longer hit
    // the statement. The check below stops the test there, before the counts that follow can
    // mislead.
    const RetryCase& c = GetParam();
    // The login took exactly the three requests the script counts on.
    ASSERT_EQ(my_cmds(), (std::vector<uint16_t>{200, 1, 3}));
    clear_log();
    EXPECT_EQ(rvi_exec_direct(s_, "CREATE TABLE x(a INTEGER)"), c.result);
    // Five refusals and one success make six sends, and so do six refusals, where the last one
    // ends the attempts. The code -6808 is not retried and gives a single send.
    EXPECT_EQ(my_cmds(), std::vector<uint16_t>(c.sends, kPrepare));
    if (c.result == RVSQL_ERROR) {
        // A refusal that leads to another attempt takes its record with it, so the caller sees one
        // error and not six.
        EXPECT_EQ(rec(s_)->diag.count, 1) << "only the last refusal stays";
        EXPECT_EQ(code(s_), c.code);
    } else {
        // A call that succeeded in the end shows no trace of the refusals before it.
        EXPECT_EQ(rec(s_)->diag.count, 0);
        // The table exists (the script is used up on this connection; another would be refused).
        EXPECT_EQ(rvi_exec_direct(s_, "INSERT INTO x VALUES (1)"), RVSQL_SUCCESS) << code(s_);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ExecRetry,
                         ::testing::Values(RetryCase{6, RVI_ERR_RETRY_FOLLOWER, RVSQL_ERROR, 6, "six -3934"},
                                           RetryCase{5, RVI_ERR_RETRY_FOLLOWER, RVSQL_SUCCESS, 6,
                                                     "five, then done"},
                                           RetryCase{2, RVI_ERR_RETRY_TS_MOVE, RVSQL_SUCCESS, 3, "two -3887"},
                                           RetryCase{1, -6808, RVSQL_ERROR, 1, "another code: no retry"}));

class ExecRetryOfExecute : public ExecPeer {
  protected:
    // Requests 4 and 5 prepare the table and the insert; the first three executions are refused.
    rvi::peer::peer_options options() override
    {
        rvi::peer::peer_options o = peertest::base_options();
        // Counted from the start of the connection: 1 to 3 are the login, 4 the CREATE and 5 the
        // prepare, so the first execution is request 6. One more request before it would shift the
        // refusals onto the wrong call.
        for (int at : {6, 7, 8}) {
            rvi::peer::peer_fault f;
            std::string err;
            EXPECT_EQ(rvi::peer::peer_fault_parse("refuse@" + std::to_string(at) + ":-3887", &f, &err), 0);
            o.faults.push_back(f);
        }
        return o;
    }
};

TEST_F(ExecRetryOfExecute, TheSameExecuteRequestIsSentAgain)
{
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE e(a INTEGER)"), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rvi_prepare(s_, "INSERT INTO e VALUES (?)"), RVSQL_SUCCESS) << code(s_);
    int32_t v = 5;
    int64_t ind = 4;
    ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, 7, 0, 0, &v, 4, &ind), RVSQL_SUCCESS);
    clear_log();
    ASSERT_EQ(rvi_exec(s_), RVSQL_SUCCESS) << code(s_);
    // Requests 6, 7 and 8 are refused and 9 goes through, which makes four sends of the execute
    // and no new prepare between them.
    EXPECT_EQ(my_cmds(), std::vector<uint16_t>(4, kExecute2));
    // A refused request must not have written its row: had any of the three done so, the list
    // would hold more than one 5.
    EXPECT_EQ(peer_value("SELECT group_concat(a) FROM e"), "5") << "written once";
    ASSERT_EQ(rvi_exec(s_), RVSQL_SUCCESS) << "the script is used up: one send";
    EXPECT_EQ(my_cmds().size(), 5u);
}

TEST(ExecRetryTest, OnlyPassingRefusalsAndOnlyFiveTimes)
{
    // A bare statement with no connection is enough, because the decision rests on retry_ok, the
    // counter and the last diagnostic record.
    rvi_stmt s{};
    rvi_init_diag(&s.diag, RVSQL_HANDLE_STMT, &s);
    s.retry_ok = 1;
    int32_t counter = 0;
    EXPECT_EQ(rvi_can_exec_retry(&s, &counter), 0) << "no record";
    rvi_diag_add_rec(&s.diag, -2008, -1, -1, "other", 0, 1);
    // The passing refusal is added last, on top of an unrelated record, so the loop can show that
    // a granted retry removes just the newest one.
    rvi_diag_add_rec(&s.diag, RVI_ERR_RETRY_FOLLOWER, -1, -1, "follower", 0, 1);
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(rvi_can_exec_retry(&s, &counter), 1) << i;
        EXPECT_EQ(counter, i);
        EXPECT_EQ(s.diag.count, 1) << "the refusal went, the other record stayed";
        // Stands for the refusal of the request sent again; without it the next round would find
        // the unrelated record last and be denied.
        rvi_diag_add_rec(&s.diag, RVI_ERR_RETRY_TS_MOVE, -1, -1, "moving", 0, 1);
    }
    EXPECT_EQ(rvi_can_exec_retry(&s, &counter), 0) << "a sixth retry would be a seventh send";
    // A denied retry leaves the records alone, so the final refusal is still there to be reported.
    EXPECT_EQ(s.diag.count, 2);
    // Back to 0 so that the used-up counter cannot be what denies the next calls; only the switch,
    // and then the kind of the last record, is left to do it.
    counter = 0;
    s.retry_ok = 0;
    EXPECT_EQ(rvi_can_exec_retry(&s, &counter), 0) << "retries switched off";
    s.retry_ok = 1;
    rvi_diag_drop_last_rec(&s.diag);
    EXPECT_EQ(rvi_can_exec_retry(&s, &counter), 0) << "the last record is not a passing refusal";
    rvi_diag_clear(&s.diag);
    // The statement is a local that this test set up by hand, so it also has to release the
    // diagnostic area itself.
    rvi_deinit_diag(&s.diag);
}

} // namespace

}  // namespace rvi_t_exec_peer_test
