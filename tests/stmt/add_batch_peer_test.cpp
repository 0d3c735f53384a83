// Batch execution through the public calls against the protocol peer: the checks of
// rvi_exec_add_batch, the cells it collects (bytes worked out by hand), the send that the
// 1 MiB threshold and the end of the area cause (rows counted per message in the peer's
// command log), and per-row errors under continue-after-error.

#include "exec_fixture.h"

#include "peer/peer_server.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_dtfmt.h"
#include "stmt/add_batch.h"

#include <string.h>

#include <string>
#include <vector>

namespace rvi_t_add_batch_peer_test { // own names: the test programs are unity builds

namespace {

using exectest::ExecPeer;
using peertest::Bytes;

constexpr uint16_t kExecute2 = 13;

int64_t head64(const rvi::peer::peer_cmd_rec& r, int off)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | r.head[off + i];
    return static_cast<int64_t>(v);
}

class AddBatch : public ExecPeer {
  protected:
    // The row count (header i64 24) of every execute request of this connection.
    std::vector<int64_t> exec_rows()
    {
        std::vector<int64_t> out;
        for (const rvi::peer::peer_cmd_rec& r : rvi::peer::peer_get_commands(peer_->srv()))
            if (r.conn == conn_no_ && r.cmd == kExecute2)
                out.push_back(head64(r, 24));
        return out;
    }
    Bytes collected() const
    {
        const rvi_add_batch_info* ab = rec(s_)->add_batch;
        return ab == nullptr ? Bytes{} : Bytes(ab->data, ab->data + ab->row_start);
    }
};

TEST_F(AddBatch, NothingAddedSendsNothing)
{
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE t(a INTEGER)"), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rvi_prepare(s_, "INSERT INTO t VALUES (?)"), RVSQL_SUCCESS) << code(s_);
    clear_log();
    EXPECT_EQ(rvi_exec_batch(s_), RVSQL_SUCCESS);
    EXPECT_EQ(my_cmds().size(), 0u);
    EXPECT_EQ(rvi_exec_batch(nullptr), RVSQL_INVALID_HANDLE);
    EXPECT_EQ(rvi_exec_add_batch(nullptr), RVSQL_INVALID_HANDLE);
}

// What add-batch refuses, each before a cell is collected, and the parameter-set size it
// overrides.
TEST_F(AddBatch, ParametersABatchCannotCarryAreRefused)
{
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE t(a INTEGER, b VARCHAR(10), c INTEGER)"), RVSQL_SUCCESS);
    int32_t ints[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    int64_t int_ind[10] = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4};
    char text[8] = "x";
    int64_t text_ind = RVSQL_NTS;
    int64_t at_exec = -2;
    struct Case {
        const char* why;
        int32_t b_kind;   // 0: parameter 2 unbound
        int16_t b_sql;
        int64_t* b_ind;
        uint64_t set_size;
        int16_t want;
        int32_t code;
    };
    const Case cases[] = {
        {"parameter 2 of 3 unbound", 0, RVSQL_VARCHAR, &text_ind, 1, RVSQL_ERROR, RVI_ERR_PARAMETER_COUNT},
        {"a TEXT parameter", RVSQL_PARAM_INPUT, RVSQL_TEXT, &text_ind, 1, RVSQL_ERROR, RVI_ERR_DATABASE_TYPE},
        {"a BLOB parameter", RVSQL_PARAM_INPUT, RVSQL_BLOB, &text_ind, 1, RVSQL_ERROR, RVI_ERR_DATABASE_TYPE},
        {"an input-output parameter", RVSQL_PARAM_INPUT_OUTPUT, RVSQL_VARCHAR, &text_ind, 1, RVSQL_ERROR,
         RVI_ERR_PARAMETER_BIND_TYPE},
        {"data at execution", RVSQL_PARAM_INPUT, RVSQL_VARCHAR, &at_exec, 1, RVSQL_ERROR, RVI_ERR_DATA_LENGTH},
        {"parameter-set size 10: the first row", RVSQL_PARAM_INPUT, RVSQL_VARCHAR, &text_ind, 10,
         RVSQL_SUCCESS_WITH_INFO, RVI_WARN_OPTION_VALUE_CHANGED},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(rvi_prepare(s_, "INSERT INTO t VALUES (?, ?, ?)"), RVSQL_SUCCESS) << c.why;
        ASSERT_EQ(rvi_unbind_params(s_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_PARAMSET_SIZE, reinterpret_cast<rpointer>(c.set_size), 0),
                  RVSQL_SUCCESS);
        ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, ints, 4, int_ind),
                  RVSQL_SUCCESS);
        if (c.b_kind != 0) {
            ASSERT_EQ(rvi_bind_param(s_, 2, static_cast<int16_t>(c.b_kind), RVSQL_C_CHAR, c.b_sql, 10, 0, text,
                                     sizeof text, c.b_ind),
                      RVSQL_SUCCESS)
                << c.why;
        }
        ASSERT_EQ(rvi_bind_param(s_, 3, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, ints + 2, 4, int_ind),
                  RVSQL_SUCCESS);
        clear_log();
        EXPECT_EQ(rvi_exec_add_batch(s_), c.want) << c.why;
        EXPECT_EQ(code(s_), c.code) << c.why;
        EXPECT_EQ(my_cmds().size(), 0u) << c.why;
        const int32_t rows = rec(s_)->add_batch != nullptr ? rec(s_)->add_batch->rows : 0;
        EXPECT_EQ(rows, c.want == RVSQL_ERROR ? 0 : 1) << c.why;
        if (c.want != RVSQL_ERROR) {
            EXPECT_EQ(rvi_exec_batch(s_), RVSQL_SUCCESS) << code(s_);
            EXPECT_EQ(exec_rows(), (std::vector<int64_t>{1}));
        }
    }
    EXPECT_EQ(peer_value("SELECT group_concat(a || b || c) FROM t"), "1x3");
}

// The cells, worked out by hand: INTEGER 7 is length 4 and its bytes little-endian, "ab"
// length 2 and its bytes; NULL and an empty string toward INTEGER are both FE FF.  Toward
// VARCHAR the empty string stays an empty value (00 00).
TEST_F(AddBatch, CellsAreTheExecuteRequestsCells)
{
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE t(a INTEGER, b VARCHAR(10), c INTEGER)"), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_prepare(s_, "INSERT INTO t VALUES (?, ?, ?)"), RVSQL_SUCCESS);
    int32_t a = 7;
    int64_t a_ind = 4;
    char b[8] = "ab";
    int64_t b_ind = RVSQL_NTS;
    char c[16] = "";
    int64_t c_ind = RVSQL_NTS;
    ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &a, 4, &a_ind),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_param(s_, 2, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_VARCHAR, 10, 0, b, sizeof b, &b_ind),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_param(s_, 3, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_INTEGER, 0, 0, c, sizeof c, &c_ind),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_add_batch(s_), RVSQL_SUCCESS) << code(s_);
    a_ind = RVSQL_NULL_DATA;
    b[0] = '\0';
    strcpy(c, "-2");
    ASSERT_EQ(rvi_exec_add_batch(s_), RVSQL_SUCCESS) << code(s_);
    const Bytes want = {
        0x04, 0x00, 0x07, 0x00, 0x00, 0x00, 0x02, 0x00, 'a', 'b', 0xFE, 0xFF, // 7, "ab", "" as INTEGER
        0xFE, 0xFF, 0x00, 0x00, 0x04, 0x00, 0xFE, 0xFF, 0xFF, 0xFF,           // NULL, "", -2
    };
    EXPECT_EQ(collected(), want);
    EXPECT_EQ(rec(s_)->add_batch->rows, 2);
    // A row that fails stays out; the rows before it stay collected.
    strcpy(c, "not a number");
    EXPECT_EQ(rvi_exec_add_batch(s_), RVSQL_ERROR);
    rvi_diag_rec* r = rvi_get_diag_nth_rec(&rec(s_)->diag, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->row, 1) << "the row";
    EXPECT_EQ(r->col, 3) << "the parameter number";
    EXPECT_EQ(collected(), want);
    EXPECT_EQ(rec(s_)->add_batch->rows, 2);
    clear_log();
    EXPECT_EQ(rvi_exec_batch(s_), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(exec_rows(), (std::vector<int64_t>{2}));
    EXPECT_EQ(peer_value("SELECT group_concat(coalesce(a, 'n') || ':' || b || ':' || coalesce(c, 'n'), '|') "
                         "FROM (SELECT * FROM t ORDER BY rowid)"),
              "7:ab:n|n::-2");
    EXPECT_EQ(rec(s_)->add_batch->rows, 0) << "a send empties the record";
}

// Rows of 16,384 bytes (a 16,382-byte value): 64 collect 1,048,576 bytes, above the threshold,
// so the 65th sends those 64 first and then collects its own.
TEST_F(AddBatch, TheThresholdSendsTheRowsCollectedFirst)
{
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE t(v VARCHAR(20000))"), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_prepare(s_, "INSERT INTO t VALUES (?)"), RVSQL_SUCCESS);
    std::string v(16382, 'q');
    int64_t ind = static_cast<int64_t>(v.size());
    ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_VARCHAR, 20000, 0, v.data(), 0, &ind),
              RVSQL_SUCCESS);
    clear_log();
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(rvi_exec_add_batch(s_), RVSQL_SUCCESS) << i << ": " << code(s_);
    EXPECT_EQ(rec(s_)->add_batch->used, 64 * 16384);
    EXPECT_EQ(exec_rows().size(), 0u);
    ASSERT_EQ(rvi_exec_add_batch(s_), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(exec_rows(), (std::vector<int64_t>{64}));
    EXPECT_EQ(rec(s_)->add_batch->rows, 1);
    ASSERT_EQ(rvi_exec_batch(s_), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(exec_rows(), (std::vector<int64_t>{64, 1}));
    EXPECT_EQ(peer_value("SELECT count(*) || ':' || sum(length(v)) FROM t"), "65:" + std::to_string(65 * 16382));
}

// A row that ends exactly at the end of the area, followed by a NULL cell: the rows before it
// go out and the row moves to the front; nothing is written past the area (ASan).  A value
// larger than the room left fails with the converter's error and the rows stay.
TEST_F(AddBatch, ARowRunningIntoTheEndOfTheAreaSendsTheRowsBeforeIt)
{
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE t(v VARCHAR(20000), n INTEGER)"), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_prepare(s_, "INSERT INTO t VALUES (?, ?)"), RVSQL_SUCCESS);
    std::string v(16383, 'w');
    int64_t v_ind = 0;
    int32_t n = 0;
    int64_t n_ind = RVSQL_NULL_DATA;
    ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_VARCHAR, 20000, 0, v.data(), 0, &v_ind),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_param(s_, 2, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &n, 4, &n_ind),
              RVSQL_SUCCESS);
    clear_log();
    // 63 rows of 16,384 bytes and one of 16,383: 1,048,575 bytes, not above the threshold.
    v_ind = 16380;
    for (int i = 0; i < 63; ++i)
        ASSERT_EQ(rvi_exec_add_batch(s_), RVSQL_SUCCESS) << i << ": " << code(s_);
    v_ind = 16379;
    ASSERT_EQ(rvi_exec_add_batch(s_), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rec(s_)->add_batch->used, RVI_ADD_BATCH_FLUSH_AT);
    // Too long for the 16,385 bytes left: refused, the 64 rows stay.
    v_ind = 16384;
    EXPECT_EQ(rvi_exec_add_batch(s_), RVSQL_ERROR);
    EXPECT_NE(code(s_), 0);
    EXPECT_EQ(rec(s_)->add_batch->rows, 64);
    EXPECT_EQ(exec_rows().size(), 0u);
    // The value's cell ends exactly at the end of the area; the NULL cell has no room.
    v_ind = 16383;
    ASSERT_EQ(rvi_exec_add_batch(s_), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(exec_rows(), (std::vector<int64_t>{64}));
    ASSERT_EQ(rec(s_)->add_batch->rows, 1);
    Bytes tail = collected();
    ASSERT_EQ(tail.size(), 2u + 16383u + 2u);
    EXPECT_EQ(tail[0], 0xFF);
    EXPECT_EQ(tail[1], 0x3F);
    EXPECT_EQ(tail[2 + 16383], 0xFE);
    EXPECT_EQ(tail[3 + 16383], 0xFF);
    ASSERT_EQ(rvi_exec_batch(s_), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(exec_rows(), (std::vector<int64_t>{64, 1}));
    EXPECT_EQ(peer_value("SELECT count(*) || ':' || count(n) || ':' || max(length(v)) FROM t"), "65:0:16383");
}

// Continue-after-error: the peer answers a failed row with per-row errors (121); the rows
// around it are stored.
TEST_F(AddBatch, APerRowErrorLeavesTheOtherRows)
{
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE u(id INTEGER PRIMARY KEY, v VARCHAR(10))"), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_prepare(s_, "INSERT INTO u VALUES (?, ?)"), RVSQL_SUCCESS);
    int32_t on = 1;
    ASSERT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_BATCH_CONTINUE, reinterpret_cast<rpointer>(static_cast<intptr_t>(on)),
                                4),
              RVSQL_SUCCESS);
    int32_t id = 0;
    int64_t id_ind = 4;
    char v[8] = {};
    int64_t v_ind = RVSQL_NTS;
    ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &id, 4, &id_ind),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_param(s_, 2, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_VARCHAR, 10, 0, v, sizeof v, &v_ind),
              RVSQL_SUCCESS);
    const int32_t ids[] = {1, 1, 3};
    const char* vs[] = {"one", "dup", "three"};
    for (int i = 0; i < 3; ++i) {
        id = ids[i];
        strcpy(v, vs[i]);
        ASSERT_EQ(rvi_exec_add_batch(s_), RVSQL_SUCCESS) << code(s_);
    }
    clear_log();
    const int16_t rc = rvi_exec_batch(s_);
    EXPECT_EQ(rc, RVSQL_SUCCESS_WITH_INFO);
    ASSERT_EQ(rec(s_)->diag.count, 1) << "the failed row is reported";
    rvi_diag_rec* r = rvi_get_diag_nth_rec(&rec(s_)->diag, 1);
    EXPECT_LT(r->code, 0);
    EXPECT_EQ(r->row, 2) << "the second row of the message";
    EXPECT_EQ(exec_rows(), (std::vector<int64_t>{3}));
    EXPECT_EQ(peer_value("SELECT group_concat(id || v, ',') FROM (SELECT * FROM u ORDER BY id)"), "1one,3three");
}

// Each row is converted by the bindings and the session formats in force when it is added: a
// parameter bound again with another C type, then with another SQL type, and a timestamp text
// read by the format the connection had at each call.  The cells by hand: INTEGER 7 (04 00 and
// its bytes), the text "8" toward INTEGER (04 00 08 00 00 00), the text "9" toward VARCHAR (01 00
// 39).
TEST_F(AddBatch, EachRowTakesTheBindingsAndFormatsOfItsCall)
{
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE t(a VARCHAR(10), ts TIMESTAMP)"), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_prepare(s_, "INSERT INTO t VALUES (?, ?)"), RVSQL_SUCCESS);
    rvi_con* con = static_cast<rvi_con*>(con_);
    const char* f1 = "YYYY-MM-DD HH24:MI:SS";
    ASSERT_EQ(rvi_set_dtfmt_str(RVI_DTFMT_TIMESTAMP, con, f1, static_cast<int32_t>(strlen(f1))), RVI_WARN_SUCCESS);
    int32_t a = 7;
    int64_t a_ind = 4;
    char text[8] = "8";
    int64_t text_ind = RVSQL_NTS;
    char ts[32] = "2024-03-04 05:06:07";
    int64_t ts_ind = RVSQL_NTS;
    ASSERT_EQ(rvi_bind_param(s_, 2, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_TIMESTAMP, 19, 0, ts, sizeof ts, &ts_ind),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &a, 4, &a_ind),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_add_batch(s_), RVSQL_SUCCESS) << code(s_);
    const size_t row1 = collected().size();
    ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_INTEGER, 0, 0, text, sizeof text,
                             &text_ind),
              RVSQL_SUCCESS);
    const char* f2 = "DD.MM.YYYY HH24.MI";
    ASSERT_EQ(rvi_set_dtfmt_str(RVI_DTFMT_TIMESTAMP, con, f2, static_cast<int32_t>(strlen(f2))), RVI_WARN_SUCCESS);
    strcpy(ts, "05.03.2024 06.07");
    ASSERT_EQ(rvi_exec_add_batch(s_), RVSQL_SUCCESS) << code(s_);
    const size_t row2 = collected().size();
    ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_VARCHAR, 10, 0, text, sizeof text,
                             &text_ind),
              RVSQL_SUCCESS);
    strcpy(text, "9");
    strcpy(ts, "06.03.2024 07.08");
    ASSERT_EQ(rvi_exec_add_batch(s_), RVSQL_SUCCESS) << code(s_);
    const Bytes all = collected();
    ASSERT_GE(all.size(), row2 + 3);
    EXPECT_EQ(Bytes(all.begin(), all.begin() + 6), (Bytes{0x04, 0x00, 0x07, 0x00, 0x00, 0x00}));
    EXPECT_EQ(Bytes(all.begin() + static_cast<long>(row1), all.begin() + static_cast<long>(row1) + 6),
              (Bytes{0x04, 0x00, 0x08, 0x00, 0x00, 0x00}));
    EXPECT_EQ(Bytes(all.begin() + static_cast<long>(row2), all.begin() + static_cast<long>(row2) + 3),
              (Bytes{0x01, 0x00, '9'}));
    ASSERT_EQ(rvi_exec_batch(s_), RVSQL_SUCCESS) << code(s_);
    // The peer keeps each cell as its parameter was described (the column's VARCHAR): the
    // timestamps show the format of each call.
    EXPECT_EQ(peer_value("SELECT group_concat(ts, '|') FROM (SELECT * FROM t ORDER BY rowid)"),
              "2024-03-04 05:06:07|2024-03-05 06:07:00|2024-03-06 07:08:00");
}

// More parameters than the add-batch record keeps roads for and the check's findings: the cells
// of parameters 33 to 40 are made the same way as those before them.
TEST_F(AddBatch, ParametersBeyondTheKeptOnesConvertAlike)
{
    constexpr int kParams = 40;
    std::string cols, marks;
    for (int i = 1; i <= kParams; ++i) {
        cols += (i > 1 ? ", c" : "c") + std::to_string(i) + " INTEGER";
        marks += i > 1 ? ", ?" : "?";
    }
    ASSERT_EQ(rvi_exec_direct(s_, ("CREATE TABLE w(" + cols + ")").c_str()), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_prepare(s_, ("INSERT INTO w VALUES (" + marks + ")").c_str()), RVSQL_SUCCESS);
    int32_t v[kParams];
    int64_t ind[kParams];
    for (int i = 0; i < kParams; ++i) {
        v[i] = i + 1;
        ind[i] = 4;
        ASSERT_EQ(rvi_bind_param(s_, static_cast<urint2>(i + 1), RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0,
                                 0, &v[i], 4, &ind[i]),
                  RVSQL_SUCCESS);
    }
    ASSERT_EQ(rvi_exec_add_batch(s_), RVSQL_SUCCESS) << code(s_);
    for (int i = 0; i < kParams; ++i)
        v[i] = 100 + i;
    ind[35] = RVSQL_NULL_DATA;
    ASSERT_EQ(rvi_exec_add_batch(s_), RVSQL_SUCCESS) << code(s_);
    const Bytes all = collected();
    ASSERT_EQ(all.size(), 2u * kParams * 6 - 4) << "one NULL cell of 2 bytes";
    for (int i = 0; i < kParams; ++i) {
        const Bytes cell(all.begin() + 6 * i, all.begin() + 6 * i + 6);
        EXPECT_EQ(cell, (Bytes{0x04, 0x00, static_cast<uint8_t>(i + 1), 0x00, 0x00, 0x00})) << "row 1, " << i + 1;
    }
    EXPECT_EQ(Bytes(all.begin() + 6 * kParams + 6 * 35, all.begin() + 6 * kParams + 6 * 35 + 2),
              (Bytes{0xFE, 0xFF}))
        << "row 2, parameter 36";
    ASSERT_EQ(rvi_exec_batch(s_), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(peer_value("SELECT count(*) || ':' || sum(c33) || ':' || sum(c40) || ':' || count(c36) FROM w"),
              "2:165:179:1");
}

} // namespace

} // namespace rvi_t_add_batch_peer_test
