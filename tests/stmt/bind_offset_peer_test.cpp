// The parameter bind offset (statement attribute 17, the APD's bind offset pointer) and the row
// offset of an execution on every road that reads a parameter row, against the protocol peer:
// row n of an execution is element row offset + n of the bound arrays, each address moved by the
// value the offset pointer points to.  The execute request, the value wanted at execution, the
// output parameters and the add-batch rows all read the same elements; what SQLite holds and
// what the buffers received are read back.

#include "exec_fixture.h"

#include "stmt/exec.h"

#include <stddef.h>
#include <string.h>

#include <string>
#include <vector>

namespace rvi_t_bind_offset_peer_test { // own names: the test programs are unity builds

namespace {

using exectest::ExecPeer;

constexpr slength kAtExec = -2;

// One parameter row of a row-wise binding.
struct Row {
    int32_t id;
    slength id_ind;
    char v[8];
    slength v_ind;
};
constexpr size_t kRows = 6;

class BindOffset : public ExecPeer {
  protected:
    void attr(int32_t id, intptr_t v)
    {
        ASSERT_EQ(rvi_set_stmt_attr(s_, id, reinterpret_cast<rpointer>(v), 0), RVSQL_SUCCESS) << id << ": " << code(s_);
    }
    // rows_[i]: id i + 1 and the text "v<i+1>"; the statement prepared on table t(id, v NOT NULL)
    // with both parameters bound row-wise to rows_.
    void bind_rows(const char* sql)
    {
        for (size_t i = 0; i < kRows; ++i) {
            rows_[i].id = static_cast<int32_t>(i + 1);
            rows_[i].id_ind = 4;
            snprintf(rows_[i].v, sizeof rows_[i].v, "v%zu", i + 1);
            rows_[i].v_ind = RVSQL_NTS;
        }
        ASSERT_EQ(rvi_prepare(s_, sql), RVSQL_SUCCESS) << code(s_);
        attr(RVSQL_ATTR_PARAM_BIND_TYPE, sizeof(Row));
        ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &rows_[0].id, 4,
                                 &rows_[0].id_ind),
                  RVSQL_SUCCESS);
        ASSERT_EQ(rvi_bind_param(s_, 2, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_VARCHAR, 8, 0, rows_[0].v,
                                 sizeof rows_[0].v, &rows_[0].v_ind),
                  RVSQL_SUCCESS);
        attr(RVSQL_ATTR_PARAM_BIND_OFFSET_PTR, reinterpret_cast<intptr_t>(&offset_));
    }
    void fresh_table()
    {
        ASSERT_EQ(rvi_exec_direct(s_, "DROP TABLE IF EXISTS t"), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE t(id INTEGER, v VARCHAR(8) NOT NULL)"), RVSQL_SUCCESS) << code(s_);
    }
    // Executes at a bind offset of offset_rows rows of the binding, from element row_off of the
    // bound arrays (0: rvi_exec itself; otherwise the entry a bulk operation runs rows by).
    int16_t exec_at(slength offset_rows, int64_t row_off)
    {
        offset_ = offset_rows * static_cast<slength>(sizeof(Row));
        return row_off == 0 ? rvi_exec(s_) : static_cast<int16_t>(rvi_exec_low(s_, row_off));
    }
    std::string stored()
    {
        return peer_value("SELECT coalesce(group_concat(id || ':' || v, ','), '') FROM (SELECT * FROM t ORDER BY id)");
    }

    Row rows_[kRows] = {};
    slength offset_ = 0;
};

// The rows an execution sends, at a bind offset, at a row offset (the element the execution
// starts from, as a bulk operation passes it), and at both: each row's statuses and what the
// table holds name the elements.  Continue-after-error is on, and the element whose text is
// NULL breaks the NOT NULL column on the server.
TEST_F(BindOffset, TheRequestSendsTheElementsTheOffsetsName)
{
    struct Case {
        slength offset_rows; // the bind offset, in rows of the binding
        int64_t row_off;     // the execution's first element
        intptr_t set_size;
        size_t null_elem;
        const char* statuses;
        const char* stored;
        const char* why;
    };
    const Case cases[] = {
        {2, 0, 4, 3, "0500", "3:v3,5:v5,6:v6", "offset of 2 rows: elements 2 to 5, element 3 refused"},
        {0, 1, 4, 3, "0050", "2:v2,3:v3,5:v5", "row offset 1: elements 1 to 4"},
        {1, 2, 3, 4, "050", "4:v4,6:v6", "offset of 1 row and row offset 2: elements 3 to 5"},
        {0, 0, 2, 5, "00", "1:v1,2:v2", "neither: elements 0 and 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        fresh_table();
        bind_rows("INSERT INTO t VALUES (?, ?)");
        rows_[c.null_elem].v_ind = RVSQL_NULL_DATA;
        attr(RVSQL_ATTR_PARAMSET_SIZE, c.set_size);
        attr(RVSQL_ATTR_BATCH_CONTINUE, 1);
        std::vector<uint16_t> status(static_cast<size_t>(c.set_size), 9);
        uint64_t processed = 0;
        attr(RVSQL_ATTR_PARAM_STATUS_PTR, reinterpret_cast<intptr_t>(status.data()));
        attr(RVSQL_ATTR_PARAMS_PROCESSED_PTR, reinterpret_cast<intptr_t>(&processed));
        const bool refused = strchr(c.statuses, '5') != nullptr;
        EXPECT_EQ(exec_at(c.offset_rows, c.row_off), refused ? RVSQL_SUCCESS_WITH_INFO : RVSQL_SUCCESS) << code(s_);
        std::string got;
        for (uint16_t st : status)
            got += static_cast<char>('0' + st);
        EXPECT_EQ(got, c.statuses);
        EXPECT_EQ(processed, static_cast<uint64_t>(c.set_size));
        EXPECT_EQ(stored(), c.stored);
    }
}

// Values supplied at execution: the pointer rvi_param_data hands out is the wanted element's
// buffer, and the row's other values come from that element too.
TEST_F(BindOffset, TheValueWantedAtExecutionIsTheElementsOwn)
{
    struct Case {
        slength offset_rows;
        int64_t row_off;
        size_t first; // the first element sent
        const char* why;
    };
    const Case cases[] = {
        {1, 0, 1, "offset of 1 row"},
        {0, 2, 2, "row offset 2"},
        {2, 1, 3, "offset of 2 rows and row offset 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        fresh_table();
        bind_rows("INSERT INTO t VALUES (?, ?)");
        for (Row& r : rows_)
            r.v_ind = kAtExec;
        attr(RVSQL_ATTR_PARAMSET_SIZE, 2);
        ASSERT_EQ(exec_at(c.offset_rows, c.row_off), RVSQL_NEED_DATA) << code(s_);
        for (size_t k = 0; k < 2; ++k) {
            rpointer got = nullptr;
            ASSERT_EQ(rvi_param_data(s_, &got), RVSQL_NEED_DATA) << code(s_);
            EXPECT_EQ(got, rows_[c.first + k].v) << "row " << k;
            const std::string put = "put" + std::to_string(k);
            ASSERT_EQ(rvi_put_data(s_, const_cast<char*>(put.c_str()), RVSQL_NTS), RVSQL_SUCCESS) << code(s_);
        }
        ASSERT_EQ(rvi_param_data(s_, nullptr), RVSQL_SUCCESS) << code(s_);
        EXPECT_EQ(stored(), std::to_string(c.first + 1) + ":put0," + std::to_string(c.first + 2) + ":put1");
    }
}

// In-out parameters of the peer's procedure (it answers input + 1): each row's value is read
// from and written back to the same element; the elements outside the execution keep theirs.
TEST_F(BindOffset, OutputValuesLandInTheElementsTheirInputsCameFrom)
{
    struct Case {
        slength offset_rows;
        int64_t row_off;
        std::vector<int32_t> want; // the six elements after the call
        const char* why;
    };
    const Case cases[] = {
        {1, 0, {10, 21, 31, 40, 50, 60}, "offset of 1 row"},
        {0, 3, {10, 20, 30, 41, 51, 60}, "row offset 3"},
        {2, 2, {10, 20, 30, 40, 51, 61}, "offset of 2 rows and row offset 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_EQ(rvi_prepare(s_, "CALL RVI_PROC(?)"), RVSQL_SUCCESS) << code(s_);
        for (size_t i = 0; i < kRows; ++i) {
            rows_[i].id = static_cast<int32_t>(10 * (i + 1));
            rows_[i].id_ind = 4;
        }
        attr(RVSQL_ATTR_PARAM_BIND_TYPE, sizeof(Row));
        ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT_OUTPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &rows_[0].id, 4,
                                 &rows_[0].id_ind),
                  RVSQL_SUCCESS);
        attr(RVSQL_ATTR_PARAM_BIND_OFFSET_PTR, reinterpret_cast<intptr_t>(&offset_));
        attr(RVSQL_ATTR_PARAMSET_SIZE, 2);
        ASSERT_EQ(exec_at(c.offset_rows, c.row_off), RVSQL_SUCCESS) << code(s_);
        std::vector<int32_t> got;
        for (const Row& r : rows_)
            got.push_back(r.id);
        EXPECT_EQ(got, c.want);
        ASSERT_EQ(rvi_unbind_params(s_), RVSQL_SUCCESS);
    }
}

// rvi_exec_add_batch takes the row at the offset of the moment it is called.
TEST_F(BindOffset, EachBatchRowIsTheElementAtTheOffsetOfItsCall)
{
    fresh_table();
    bind_rows("INSERT INTO t VALUES (?, ?)");
    for (slength at : {4, 1, 2}) {
        offset_ = at * static_cast<slength>(sizeof(Row));
        ASSERT_EQ(rvi_exec_add_batch(s_), RVSQL_SUCCESS) << code(s_);
    }
    ASSERT_EQ(rvi_exec_batch(s_), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(stored(), "2:v2,3:v3,5:v5");
}

} // namespace

} // namespace rvi_t_bind_offset_peer_test
