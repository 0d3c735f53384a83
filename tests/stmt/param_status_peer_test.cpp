// The parameter status array and the rows-processed counter (statement attributes 20 and 21)
// through the public calls against the protocol peer: after an array execution every row reads
// 0 only when the server took it, 5 when it failed (refused by the library, named by the
// server, or carried by a message the server refused whole) and 7 when it was ignored or never
// went out; the counter holds the rows sent or refused.  What the peer stored is read back on a
// connection of its own, and its command log counts the execute messages.

#include "exec_fixture.h"

#include "peer/peer_server.h"
#include "stmt/rvi_req_stmt.h"

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

namespace rvi_t_param_status_peer_test { // own names: the test programs are unity builds

namespace {

using exectest::ExecPeer;

constexpr uint16_t kExecute2 = 13;
constexpr uint16_t kUntouched = 9; // a status the library never writes
constexpr uint64_t kNoCount = 12345;
constexpr slength kAtExec = -2;       // the length that asks for the value at execution
constexpr srint2 kDescStatusPtr = 21; // descriptor header fields: the array status pointer
constexpr srint2 kDescProcessedPtr = 34; // and the rows-processed pointer

// What an execution of table t's rows left: its result, the statuses, the counter, what t holds
// ("count:ids") and how many execute messages went out.
struct Outcome {
    int16_t rc;
    const char* statuses;
    uint64_t processed;
    const char* stored;
    size_t executes;
};

// A case of a table run with continue-after-error (statement attribute 20001) on or off.
struct GoOnCase {
    int32_t go_on;
    Outcome want;
    const char* why;
};

class ParamStatus : public ExecPeer {
  protected:
    void TearDown() override
    {
        rvi::req_stmt_detail::set_cut_len(0);
        ExecPeer::TearDown();
    }
    void attr(int32_t id, intptr_t v)
    {
        ASSERT_EQ(rvi_set_stmt_attr(s_, id, reinterpret_cast<rpointer>(v), 0), RVSQL_SUCCESS) << code(s_);
    }
    void ptr_attr(int32_t id, void* p)
    {
        ASSERT_EQ(rvi_set_stmt_attr(s_, id, p, 0), RVSQL_SUCCESS) << code(s_);
    }
    // n rows: statuses and counter set to values the library never writes, both attached.
    void track(size_t n)
    {
        status_.assign(n, kUntouched);
        processed_ = kNoCount;
        ptr_attr(RVSQL_ATTR_PARAM_STATUS_PTR, status_.data());
        ptr_attr(RVSQL_ATTR_PARAMS_PROCESSED_PTR, &processed_);
    }
    // The statuses as one digit per row.
    std::string statuses() const
    {
        std::string s;
        for (uint16_t v : status_)
            s += v < 10 ? static_cast<char>('0' + v) : '?';
        return s;
    }
    void bind_int(urint2 n, int32_t* v, slength* ind)
    {
        ASSERT_EQ(rvi_bind_param(s_, n, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, v, 4, ind),
                  RVSQL_SUCCESS);
    }
    // "count:ids" of table tbl, ids in order.
    std::string stored(const std::string& tbl)
    {
        return peer_value("SELECT count(*) || ':' || coalesce(group_concat(id, ','), '') FROM (SELECT id FROM " +
                          tbl + " ORDER BY id)");
    }
    size_t executes()
    {
        size_t n = 0;
        for (uint16_t c : my_cmds())
            n += c == kExecute2;
        return n;
    }
    // Table t made again with the columns given, and the statement prepared on insert.
    void fresh_t(const char* columns, const char* insert)
    {
        ASSERT_EQ(rvi_exec_direct(s_, "DROP TABLE IF EXISTS t"), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rvi_exec_direct(s_, (std::string("CREATE TABLE t(") + columns + ")").c_str()), RVSQL_SUCCESS)
            << code(s_);
        ASSERT_EQ(rvi_prepare(s_, insert), RVSQL_SUCCESS) << code(s_);
    }
    // Runs the prepared statement on the tracked rows (the log cleared first) and checks want.
    void expect_exec(const Outcome& want)
    {
        clear_log();
        expect_outcome(rvi_exec(s_), want);
    }
    // rc is the result of the call that ended the execution.
    void expect_outcome(int16_t rc, const Outcome& want)
    {
        EXPECT_EQ(rc, want.rc) << code(s_);
        EXPECT_EQ(statuses(), want.statuses);
        EXPECT_EQ(processed_, want.processed);
        EXPECT_EQ(stored("t"), want.stored);
        EXPECT_EQ(executes(), want.executes);
    }
    // The row number of record i, as the public call reads it.
    int32_t row_of(int32_t i)
    {
        int32_t row = -1;
        EXPECT_EQ(rvi_get_diag_field(RVSQL_HANDLE_STMT, s_, static_cast<int16_t>(i), RVSQL_DIAG_ROW_NUMBER, &row, 0,
                                     nullptr),
                  RVSQL_SUCCESS);
        return row;
    }
    // The record naming a row: its row number, or 0 when there is none.
    int32_t named_row()
    {
        for (int32_t i = 1; i <= rec(s_)->diag.count; ++i)
            if (const int32_t row = row_of(i); row > 0)
                return row;
        return 0;
    }
    // Every record of the statement as code@row.
    std::string records()
    {
        std::string out;
        for (int32_t i = 1; i <= rec(s_)->diag.count; ++i)
            out += (out.empty() ? "" : " ") + std::to_string(code(s_, i)) + "@" + std::to_string(row_of(i));
        return out;
    }

    std::vector<uint16_t> status_;
    uint64_t processed_ = 0;
};

// Ten rows, the fifth breaking NOT NULL on the server, in one message or a message per row.
TEST_F(ParamStatus, ARowTheServerRefusesReadsFiveAndNoUnstoredRowReadsZero)
{
    struct Case {
        int32_t go_on;    // continue-after-error
        uint32_t cut_len; // 0: one message; 1: every row its own message
        Outcome want;
        const char* why;
    };
    const Case cases[] = {
        {1, 0, {RVSQL_SUCCESS_WITH_INFO, "0000500000", 10, "9:1,2,3,4,6,7,8,9,10", 1},
         "the server names row 5 and stores the others"},
        {0, 0, {RVSQL_ERROR, "5555555555", 10, "0:", 1},
         "the message failed whole without naming a row: every row it carried failed with it"},
        {1, 1, {RVSQL_SUCCESS_WITH_INFO, "0000500000", 10, "9:1,2,3,4,6,7,8,9,10", 10},
         "row 5 is the first row of its own message"},
        {0, 1, {RVSQL_ERROR, "0000577777", 5, "4:1,2,3,4", 5},
         "the messages before stored their rows; the rows after the failed one never went out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        fresh_t("id INTEGER, v INTEGER NOT NULL", "INSERT INTO t VALUES (?, ?)");
        attr(RVSQL_ATTR_PARAMSET_SIZE, 10);
        attr(RVSQL_ATTR_BATCH_CONTINUE, c.go_on);
        int32_t id[10], v[10];
        slength id_ind[10], v_ind[10];
        for (int i = 0; i < 10; ++i) {
            id[i] = i + 1;
            v[i] = 100 + i;
            id_ind[i] = v_ind[i] = 4;
        }
        v_ind[4] = RVSQL_NULL_DATA;
        bind_int(1, id, id_ind);
        bind_int(2, v, v_ind);
        track(10);
        rvi::req_stmt_detail::set_cut_len(c.cut_len);
        expect_exec(c.want);
        rvi::req_stmt_detail::set_cut_len(0);
        if (c.go_on != 0)
            EXPECT_EQ(named_row(), 5) << "the record names the row the server refused";
    }
}

TEST_F(ParamStatus, AThousandGoodRowsAllReadZero)
{
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE t(id INTEGER, v INTEGER NOT NULL)"), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rvi_prepare(s_, "INSERT INTO t VALUES (?, ?)"), RVSQL_SUCCESS) << code(s_);
    constexpr int kRows = 1000;
    std::vector<int32_t> id(kRows), v(kRows);
    std::vector<slength> ind(kRows, 4);
    for (int i = 0; i < kRows; ++i) {
        id[i] = i + 1;
        v[i] = -i;
    }
    bind_int(1, id.data(), ind.data());
    bind_int(2, v.data(), ind.data());
    attr(RVSQL_ATTR_PARAMSET_SIZE, kRows);
    track(kRows);
    EXPECT_EQ(rvi_exec(s_), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(statuses(), std::string(kRows, '0'));
    EXPECT_EQ(processed_, static_cast<uint64_t>(kRows));
    EXPECT_EQ(peer_value("SELECT count(*) || ':' || sum(v) FROM t"), "1000:-499500");

    // The descriptor's view of the same two cells: the IPD's array status and rows processed.
    rpointer ipd = nullptr;
    ASSERT_EQ(rvi_get_stmt_attr(s_, RVSQL_ATTR_IMP_PARAM_DESC, &ipd, 0, nullptr), RVSQL_SUCCESS);
    rpointer st = nullptr, pr = nullptr;
    ASSERT_EQ(rvi_get_desc_field(ipd, 0, kDescStatusPtr, &st, 0, nullptr), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_get_desc_field(ipd, 0, kDescProcessedPtr, &pr, 0, nullptr), RVSQL_SUCCESS);
    EXPECT_EQ(st, static_cast<rpointer>(status_.data()));
    EXPECT_EQ(pr, static_cast<rpointer>(&processed_));
}

// Rows the operation array marks ignored are not sent and read 7; when every row is ignored
// nothing goes out and nothing was processed.
TEST_F(ParamStatus, IgnoredRowsReadSevenAndAreNotSent)
{
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE t(id INTEGER)"), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rvi_prepare(s_, "INSERT INTO t VALUES (?)"), RVSQL_SUCCESS) << code(s_);
    int32_t id[5] = {1, 2, 3, 4, 5};
    slength ind[5] = {4, 4, 4, 4, 4};
    bind_int(1, id, ind);
    attr(RVSQL_ATTR_PARAMSET_SIZE, 5);
    uint16_t ops[5] = {0, 1, 0, 1, 0};
    ptr_attr(RVSQL_ATTR_PARAM_OPERATION_PTR, ops);
    track(5);
    expect_exec({RVSQL_SUCCESS, "07070", 3, "3:1,3,5", 1});

    for (uint16_t& op : ops)
        op = 1;
    track(5);
    expect_exec({RVSQL_SUCCESS, "77777", 0, "3:1,3,5", 0}); // no row to send
}

// Row 3's text is no number: the library refuses the row before anything is sent.
TEST_F(ParamStatus, ARowTheLibraryRefusesReadsFive)
{
    const GoOnCase cases[] = {
        {1, {RVSQL_SUCCESS_WITH_INFO, "00500", 5, "4:1,2,4,5", 1}, "the other rows go out and are stored"},
        {0, {RVSQL_ERROR, "77577", 1, "0:", 0},
         "the execution ends at the refused row: the rows converted before it never went out"},
    };
    for (const GoOnCase& c : cases) {
        SCOPED_TRACE(c.why);
        fresh_t("id INTEGER", "INSERT INTO t VALUES (?)");
        char text[5][4] = {"1", "2", "x", "4", "5"};
        slength ind[5] = {RVSQL_NTS, RVSQL_NTS, RVSQL_NTS, RVSQL_NTS, RVSQL_NTS};
        ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_INTEGER, 0, 0, text, 4, ind),
                  RVSQL_SUCCESS);
        attr(RVSQL_ATTR_PARAMSET_SIZE, 5);
        attr(RVSQL_ATTR_BATCH_CONTINUE, c.go_on);
        track(5);
        expect_exec(c.want);
        EXPECT_EQ(named_row(), 3);
    }
}

// The counter after a direct execution of bound arrays and after the batch calls.  The rows of a
// batch are not rows of the bound arrays (each call takes the arrays' first row), so they have
// no status entries: the status array, one entry long here, is left alone.
TEST_F(ParamStatus, RowsProcessedOfDirectExecutionAndOfTheBatchCalls)
{
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE t(id INTEGER PRIMARY KEY, v INTEGER NOT NULL)"), RVSQL_SUCCESS)
        << code(s_);
    int32_t id[3] = {1, 2, 3}, v[3] = {10, 20, 30};
    slength ind[3] = {4, 4, 4};
    bind_int(1, id, ind);
    bind_int(2, v, ind);
    attr(RVSQL_ATTR_PARAMSET_SIZE, 3);
    track(3);
    EXPECT_EQ(rvi_exec_direct(s_, "INSERT INTO t VALUES (?, ?)"), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(statuses(), "000");
    EXPECT_EQ(processed_, 3u);
    EXPECT_EQ(stored("t"), "3:1,2,3");

    struct Case {
        int32_t go_on;
        std::vector<int32_t> ids; // a repeated id breaks the key
        int16_t rc;
        const char* stored;
        const char* why;
    };
    const Case cases[] = {
        {1, {4, 5, 5, 6}, RVSQL_SUCCESS_WITH_INFO, "6:1,2,3,4,5,6", "the refused row is skipped"},
        {0, {7, 7, 8, 9}, RVSQL_ERROR, "6:1,2,3,4,5,6", "the refused send stores nothing"},
    };
    ASSERT_EQ(rvi_prepare(s_, "INSERT INTO t VALUES (?, ?)"), RVSQL_SUCCESS) << code(s_);
    attr(RVSQL_ATTR_PARAMSET_SIZE, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        attr(RVSQL_ATTR_BATCH_CONTINUE, c.go_on);
        for (int32_t one : c.ids) {
            id[0] = one;
            ASSERT_EQ(rvi_exec_add_batch(s_), RVSQL_SUCCESS) << code(s_);
        }
        track(1);
        EXPECT_EQ(rvi_exec_batch(s_), c.rc) << code(s_);
        EXPECT_EQ(processed_, c.ids.size()) << "every row of the send was processed";
        EXPECT_EQ(statuses(), "9");
        EXPECT_EQ(stored("t"), c.stored);
    }
}

// Values supplied at execution: the statuses and the counter once the last value is in, and
// when the execution is given up at a value the library cannot convert.
TEST_F(ParamStatus, DataAtExecutionReportsItsRowsWhenItEnds)
{
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE t(id INTEGER, v INTEGER)"), RVSQL_SUCCESS) << code(s_);
    struct Case {
        std::vector<const char*> puts; // the value of each row's second parameter
        Outcome want;                  // rc: of the rvi_param_data after the last put
        const char* why;
    };
    const Case cases[] = {
        {{"10", "20", "30"}, {RVSQL_SUCCESS, "000", 3, "3:1,2,3", 1}, "every row went out with its value"},
        {{"40", "x"}, {RVSQL_ERROR, "757", 1, "3:1,2,3", 0},
         "row 2's value is refused: the execution is given up, row 1 never went out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_EQ(rvi_prepare(s_, "INSERT INTO t VALUES (?, ?)"), RVSQL_SUCCESS) << code(s_);
        int32_t id[3] = {1, 2, 3};
        slength id_ind[3] = {4, 4, 4};
        char token[4] = {};
        slength at_exec[3] = {kAtExec, kAtExec, kAtExec};
        bind_int(1, id, id_ind);
        ASSERT_EQ(rvi_bind_param(s_, 2, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_INTEGER, 0, 0, token, 0, at_exec),
                  RVSQL_SUCCESS);
        attr(RVSQL_ATTR_PARAMSET_SIZE, 3);
        track(3);
        clear_log();
        ASSERT_EQ(rvi_exec(s_), RVSQL_NEED_DATA) << code(s_);
        for (const char* put : c.puts) {
            rpointer wanted = nullptr;
            ASSERT_EQ(rvi_param_data(s_, &wanted), RVSQL_NEED_DATA) << code(s_);
            ASSERT_EQ(rvi_put_data(s_, const_cast<char*>(put), RVSQL_NTS), RVSQL_SUCCESS) << code(s_);
        }
        expect_outcome(rvi_param_data(s_, nullptr), c.want);
    }
}

// Level 9 keeps the pieces of a long LOB value with the statement, so the rows built before a
// row with such a value go out as a message of their own, ahead of its pieces.  Those rows read
// what their message's answer says; when it fails the execution ends there, and the row whose
// value made the send, like the rows after it, never went: 7, not counted.  Four rows of 20,000
// bytes, the second one's id NULL into the NOT NULL column.
TEST_F(ParamStatus, RowsSentAheadOfALongValueReadWhatTheirAnswerSaid)
{
    const GoOnCase cases[] = {
        {0, {RVSQL_ERROR, "0577", 2, "1:1", 2}, "row 2's message is refused whole: rows 3 and 4 never go"},
        {1, {RVSQL_SUCCESS_WITH_INFO, "0500", 4, "3:1,3,4", 4}, "row 2 is named, the others stored"},
    };
    constexpr slength kLen = 20000;
    const std::string blobs(4 * kLen, 'b');
    for (const GoOnCase& c : cases) {
        SCOPED_TRACE(c.why);
        fresh_t("id INTEGER NOT NULL, v BLOB", "INSERT INTO t VALUES (?, ?)");
        int32_t id[4] = {1, 2, 3, 4};
        slength id_ind[4] = {4, RVSQL_NULL_DATA, 4, 4};
        slength v_ind[4] = {kLen, kLen, kLen, kLen};
        bind_int(1, id, id_ind);
        ASSERT_EQ(rvi_bind_param(s_, 2, RVSQL_PARAM_INPUT, RVSQL_C_BINARY, RVSQL_BLOB, 0, 0,
                                 const_cast<char*>(blobs.data()), kLen, v_ind),
                  RVSQL_SUCCESS);
        attr(RVSQL_ATTR_PARAMSET_SIZE, 4);
        attr(RVSQL_ATTR_BATCH_CONTINUE, c.go_on);
        track(4);
        expect_exec(c.want);
        EXPECT_EQ(named_row(), c.go_on != 0 ? 2 : 0) << "a message refused whole names no row";
    }
}

// The same at execution time, three rows, row 2's id NULL into the NOT NULL column.  A value
// streamed past 10 MiB sends the rows before it ahead from the put that starts the stream; a
// value of 20,000 bytes is kept in memory and sends them from the rvi_param_data that writes its
// cell.  A put that leaves a record answers 1, and the call that ends the execution answers with
// every record of it, as rvi_exec answers the same rows bound whole.  A put refused for its own
// value ends the execution at its row, which alone of the rows reads 5.
TEST_F(ParamStatus, RowsSentAheadOfAValueAtExecutionAndPutsThatFail)
{
    const std::string piece(4u << 20, 't');
    const std::string half(10000, 'h');
    struct Put {
        const char* data;
        slength len;
        int16_t rc;
    };
    struct Case {
        int32_t go_on;
        bool null_id; // row 2's id NULL
        std::vector<std::vector<Put>> rows;
        Outcome want;        // rc: of the call that ended the execution
        const char* records; // of that call, code@row
        const char* why;
    };
    const Put a{"a", 1, RVSQL_SUCCESS};
    const Put b{"b", 1, RVSQL_SUCCESS};
    const Put big{piece.data(), static_cast<slength>(piece.size()), RVSQL_SUCCESS};
    const Put h{half.data(), static_cast<slength>(half.size()), RVSQL_SUCCESS}; // two make a long value
    const Case cases[] = {
        {0, true, {{h, h}, {h, h}, {h, h}}, {RVSQL_ERROR, "057", 2, "1:1", 2}, "-6602@-1",
         "each row goes ahead of the next one's value: row 2's message is refused whole, row 3 never went"},
        {1, true, {{h, h}, {h, h}, {h, h}}, {RVSQL_SUCCESS_WITH_INFO, "050", 3, "2:1,3", 3}, "-6602@2",
         "each row goes ahead of the next one's value: row 2 is named at the end"},
        {0, true, {{a}, {b}, {h, h}}, {RVSQL_ERROR, "557", 2, "0:", 1}, "-6602@-1",
         "rows 1 and 2 go ahead of row 3's value in a message refused whole: row 3 never went"},
        {1, true, {{a}, {b}, {h, h}}, {RVSQL_SUCCESS_WITH_INFO, "050", 3, "2:1,3", 2}, "-6602@2",
         "rows 1 and 2 go ahead of row 3's value: row 2 is named at the end"},
        {0, true, {{a}, {b}, {big, big, {piece.data(), static_cast<slength>(piece.size()), RVSQL_ERROR}}},
         {RVSQL_ERROR, "557", 2, "0:", 1}, "-6602@-1",
         "the message ahead is refused whole: its rows fail, row 3 never went"},
        {1, true, {{a}, {b}, {big, big, {piece.data(), static_cast<slength>(piece.size()), RVSQL_SUCCESS_WITH_INFO}}},
         {RVSQL_SUCCESS_WITH_INFO, "050", 3, "2:1,3", 2}, "-6602@2",
         "row 2 is named by the put that sent it and again at the end"},
        {0, false, {{a}, {{"b", -5, RVSQL_ERROR}}}, {RVSQL_ERROR, "757", 1, "0:", 0}, "-70047@-1",
         "row 2's put is refused: the execution ends at its row"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        fresh_t("id INTEGER NOT NULL, v TEXT", "INSERT INTO t VALUES (?, ?)");
        int32_t id[3] = {1, 2, 3};
        slength id_ind[3] = {4, c.null_id ? RVSQL_NULL_DATA : 4, 4};
        char token[3][4] = {};
        slength at_exec[3] = {kAtExec, kAtExec, kAtExec};
        bind_int(1, id, id_ind);
        ASSERT_EQ(rvi_bind_param(s_, 2, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_TEXT, 0, 0, token, sizeof token[0],
                                 at_exec),
                  RVSQL_SUCCESS);
        attr(RVSQL_ATTR_PARAMSET_SIZE, 3);
        attr(RVSQL_ATTR_BATCH_CONTINUE, c.go_on);
        track(3);
        clear_log();
        ASSERT_EQ(rvi_exec(s_), RVSQL_NEED_DATA) << code(s_);
        int16_t last = RVSQL_NEED_DATA;
        for (const std::vector<Put>& row : c.rows) {
            ASSERT_EQ(rvi_param_data(s_, nullptr), RVSQL_NEED_DATA) << code(s_);
            for (const Put& put : row) {
                last = rvi_put_data(s_, const_cast<char*>(put.data), put.len);
                EXPECT_EQ(last, put.rc) << code(s_);
            }
        }
        if (last != RVSQL_ERROR)
            last = rvi_param_data(s_, nullptr);
        const std::string answered = records();
        expect_outcome(last, c.want);
        EXPECT_EQ(answered, c.records);
        EXPECT_EQ(rvi_param_data(s_, nullptr), RVSQL_ERROR) << "the execution is over";
        if (c.go_on == 0 || !c.null_id)
            continue;
        // rvi_exec of the same rows, each row's puts bound as one value.
        std::string whole[3];
        size_t width = 0;
        for (size_t r = 0; r < c.rows.size(); ++r) {
            for (const Put& put : c.rows[r])
                whole[r].append(put.data, static_cast<size_t>(put.len));
            width = std::max(width, whole[r].size());
        }
        std::vector<char> v(3 * width);
        slength v_len[3];
        for (size_t r = 0; r < 3; ++r) {
            memcpy(&v[r * width], whole[r].data(), whole[r].size());
            v_len[r] = static_cast<slength>(whole[r].size());
        }
        ASSERT_EQ(rvi_exec_direct(s_, "DELETE FROM t"), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rvi_prepare(s_, "INSERT INTO t VALUES (?, ?)"), RVSQL_SUCCESS) << code(s_);
        track(3);
        ASSERT_EQ(rvi_bind_param(s_, 2, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_TEXT, 0, 0, v.data(),
                                 static_cast<slength>(width), v_len),
                  RVSQL_SUCCESS);
        expect_exec(c.want);
        EXPECT_EQ(records(), answered);
    }
}

} // namespace

} // namespace rvi_t_param_status_peer_test
