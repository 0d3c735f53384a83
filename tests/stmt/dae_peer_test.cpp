// Data at execution and LOB parameters through the public calls against the protocol peer at
// protocol levels 9 and 10: the order of rvi_param_data and rvi_put_data, values streamed as
// put-data pieces and what SQLite holds afterwards, in-memory LOBs stored on the server ahead
// of the row, the clean-up of a failed execution, and stream output parameters.

#include "exec_fixture.h"

#include "peer/peer_server.h"
#include "rvi/rvi_zone.h"
#include "stmt/lob_param.h"
#include "stmt/rvi_req_stmt.h"

#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace rvi_t_dae_peer_test { // own names: the test programs are unity builds

namespace {

using exectest::ExecPeer;

constexpr uint16_t kExecute2 = 13;
constexpr uint16_t kPutData = 14;
constexpr uint16_t kPutData2 = 26;
constexpr uint16_t kClearBlob = 57;
constexpr uint16_t kPreExec = 90;
constexpr int64_t kAtExec = -2;

uint16_t head16(const rvi::peer::peer_cmd_rec& r, int off)
{
    return static_cast<uint16_t>(r.head[off] | r.head[off + 1] << 8);
}

// Bytes i * 7 mod 251: no run repeats at a piece boundary.
std::string blob_bytes(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(i * 7 % 251);
    return s;
}

std::string hex_of(const std::string& s)
{
    static const char* d = "0123456789ABCDEF";
    std::string h;
    h.reserve(s.size() * 2);
    for (unsigned char c : s) {
        h.push_back(d[c >> 4]);
        h.push_back(d[c & 15]);
    }
    return h;
}

class DaePeer : public ExecPeer, public ::testing::WithParamInterface<int> {
  protected:
    rvi::peer::peer_options options() override
    {
        rvi::peer::peer_options o = peertest::base_options();
        o.level = static_cast<uint16_t>(GetParam());
        return o;
    }
    std::vector<rvi::peer::peer_cmd_rec> my_log()
    {
        std::vector<rvi::peer::peer_cmd_rec> out;
        for (const rvi::peer::peer_cmd_rec& r : rvi::peer::peer_get_commands(peer_->srv()))
            if (r.conn == conn_no_)
                out.push_back(r);
        return out;
    }
    size_t count(uint16_t cmd)
    {
        std::vector<uint16_t> c = my_cmds();
        return static_cast<size_t>(std::count(c.begin(), c.end(), cmd));
    }
};

class DaeLevel9 : public DaePeer {};

// Calls out of order and values the record cannot take: each row one execution that stops at
// its first parameter.
TEST_P(DaeLevel9, CallsOutOfOrderAndValuesTooLongAreRefused)
{
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE o(n INTEGER, v VARCHAR(20))"), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rvi_prepare(s_, "INSERT INTO o VALUES (?, ?)"), RVSQL_SUCCESS) << code(s_);
    int64_t ind = kAtExec;
    int32_t n_token = 0;
    char v_token[4] = {};
    ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &n_token, 4, &ind),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_param(s_, 2, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_VARCHAR, 20, 0, v_token, 0, &ind),
              RVSQL_SUCCESS);
    std::string big(1000000, 'x');
    int32_t seven = 7;
    struct Step {
        int param; // 0: rvi_put_data, else rvi_param_data expecting this parameter's token
        const void* data;
        int64_t len;
        int16_t want;
        int32_t code;
    };
    struct Case {
        const char* why;
        std::vector<Step> steps;
    };
    std::vector<Step> eleven;
    eleven.push_back({1, nullptr, 0, RVSQL_NEED_DATA, 0});
    eleven.push_back({0, &seven, 4, RVSQL_SUCCESS, 0});
    eleven.push_back({2, nullptr, 0, RVSQL_NEED_DATA, 0});
    for (int i = 0; i < 10; ++i)
        eleven.push_back({0, big.data(), static_cast<int64_t>(big.size()), RVSQL_SUCCESS, 0});
    eleven.push_back({0, big.data(), static_cast<int64_t>(big.size()), RVSQL_ERROR, RVI_ERR_STRING_TRUNCATED});
    // The limit itself: ten puts of 1 MiB make exactly 10,485,760 bytes, taken; one byte more is not.
    const std::string mib(1u << 20, 'y');
    std::vector<Step> at_limit;
    at_limit.push_back({1, nullptr, 0, RVSQL_NEED_DATA, 0});
    at_limit.push_back({0, &seven, 4, RVSQL_SUCCESS, 0});
    at_limit.push_back({2, nullptr, 0, RVSQL_NEED_DATA, 0});
    for (int i = 0; i < 10; ++i)
        at_limit.push_back({0, mib.data(), static_cast<int64_t>(mib.size()), RVSQL_SUCCESS, 0});
    at_limit.push_back({0, "z", 1, RVSQL_ERROR, RVI_ERR_STRING_TRUNCATED});
    const std::string past(10485761, 'p');
    const Case cases[] = {
        {"a put before the first rvi_param_data", {{0, &seven, 4, RVSQL_ERROR, RVI_ERR_FUNCTION_SEQUENCE}}},
        {"two puts on a fixed-length C type",
         {{1, nullptr, 0, RVSQL_NEED_DATA, 0},
          {0, &seven, 4, RVSQL_SUCCESS, 0},
          {0, &seven, 4, RVSQL_ERROR, RVI_ERR_PUT_DATA_ALREADY}}},
        {"NULL, then data",
         {{1, nullptr, 0, RVSQL_NEED_DATA, 0},
          {0, &seven, 4, RVSQL_SUCCESS, 0},
          {2, nullptr, 0, RVSQL_NEED_DATA, 0},
          {0, nullptr, RVSQL_NULL_DATA, RVSQL_SUCCESS, 0},
          {0, "ab", 2, RVSQL_ERROR, RVI_ERR_CONCAT_NULL}}},
        {"a VARCHAR value of 11,000,000 bytes fails at the put that crosses 10 MiB", eleven},
        {"a VARCHAR value of exactly 10 MiB is taken, the byte after it is refused", at_limit},
        {"one put of 10 MiB and a byte",
         {{1, nullptr, 0, RVSQL_NEED_DATA, 0},
          {0, &seven, 4, RVSQL_SUCCESS, 0},
          {2, nullptr, 0, RVSQL_NEED_DATA, 0},
          {0, past.data(), static_cast<int64_t>(past.size()), RVSQL_ERROR, RVI_ERR_STRING_TRUNCATED}}},
        // Length -1 puts NULL whatever the data pointer holds: as the first put it is the
        // parameter's NULL, after data it is a concatenation.
        {"NULL through a data pointer, then data",
         {{1, nullptr, 0, RVSQL_NEED_DATA, 0},
          {0, &seven, 4, RVSQL_SUCCESS, 0},
          {2, nullptr, 0, RVSQL_NEED_DATA, 0},
          {0, "ab", RVSQL_NULL_DATA, RVSQL_SUCCESS, 0},
          {0, "ab", 2, RVSQL_ERROR, RVI_ERR_CONCAT_NULL}}},
        {"data, then NULL through a data pointer",
         {{1, nullptr, 0, RVSQL_NEED_DATA, 0},
          {0, &seven, 4, RVSQL_SUCCESS, 0},
          {2, nullptr, 0, RVSQL_NEED_DATA, 0},
          {0, "ab", 2, RVSQL_SUCCESS, 0},
          {0, "ab", RVSQL_NULL_DATA, RVSQL_ERROR, RVI_ERR_CONCAT_NULL}}},
        {"rvi_param_data twice without a put",
         {{1, nullptr, 0, RVSQL_NEED_DATA, 0}, {-1, nullptr, 0, RVSQL_ERROR, RVI_ERR_FUNCTION_SEQUENCE}}},
    };
    for (const Case& c : cases) {
        clear_log();
        ASSERT_EQ(rvi_exec(s_), RVSQL_NEED_DATA) << c.why << ": " << code(s_);
        size_t i = 0;
        for (const Step& st : c.steps) {
            rpointer got = nullptr;
            int16_t rc = st.param != 0 ? rvi_param_data(s_, &got)
                                       : rvi_put_data(s_, const_cast<void*>(st.data), st.len);
            EXPECT_EQ(rc, st.want) << c.why << ", step " << i;
            if (st.want == RVSQL_ERROR)
                EXPECT_EQ(code(s_), st.code) << c.why << ", step " << i;
            if (st.param == 1)
                EXPECT_EQ(got, &n_token) << c.why;
            if (st.param == 2)
                EXPECT_EQ(got, v_token) << c.why;
            ++i;
        }
        if (c.steps.back().code == RVI_ERR_FUNCTION_SEQUENCE) {
            // Out of order only: the execution still waits for the same value.
            EXPECT_EQ(rvi_param_data(s_, nullptr), c.steps.size() == 1 ? RVSQL_NEED_DATA : RVSQL_ERROR) << c.why;
            continue;
        }
        // A refused put ends the execution: nothing more is taken and nothing was executed.
        EXPECT_EQ(rvi_put_data(s_, &seven, 4), RVSQL_ERROR) << c.why;
        EXPECT_EQ(code(s_), RVI_ERR_FUNCTION_SEQUENCE) << c.why;
        EXPECT_EQ(rvi_param_data(s_, nullptr), RVSQL_ERROR) << c.why;
        EXPECT_EQ(count(kExecute2), 0u) << c.why;
    }
    EXPECT_EQ(peer_value("SELECT count(*) FROM o"), "0");

    // The same statement completes with one value of each kind and a NULL.
    ASSERT_EQ(rvi_exec(s_), RVSQL_NEED_DATA) << code(s_);
    EXPECT_EQ(rvi_param_data(s_, nullptr), RVSQL_NEED_DATA);
    EXPECT_EQ(rvi_put_data(s_, nullptr, RVSQL_NULL_DATA), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_param_data(s_, nullptr), RVSQL_NEED_DATA);
    EXPECT_EQ(rvi_put_data(s_, const_cast<char*>("pieces "), RVSQL_NTS), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_put_data(s_, const_cast<char*>("joined"), 6), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_param_data(s_, nullptr), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(rvi_param_data(s_, nullptr), RVSQL_ERROR) << "the execution is over";
    EXPECT_EQ(peer_value("SELECT coalesce(n, 'null') || ':' || v FROM o"), "null:pieces joined");

    // NULL through a data pointer, for the fixed-length parameter: stored as NULL.
    ASSERT_EQ(rvi_exec(s_), RVSQL_NEED_DATA) << code(s_);
    EXPECT_EQ(rvi_param_data(s_, nullptr), RVSQL_NEED_DATA);
    EXPECT_EQ(rvi_put_data(s_, &seven, RVSQL_NULL_DATA), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_param_data(s_, nullptr), RVSQL_NEED_DATA);
    EXPECT_EQ(rvi_put_data(s_, const_cast<char*>("x"), 1), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_param_data(s_, nullptr), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(peer_value("SELECT count(*) FROM o WHERE n IS NULL AND v = 'x'"), "1");
}

// Three 4 MiB puts into TEXT: the third crosses 10 MiB, so the value goes out in pieces after
// CMD_PRE_EXEC and the row refers to it.  The text holds two- and three-byte characters whose
// bytes the 4 MiB cuts split.
TEST_P(DaePeer, ThreeLargePutsIntoTextStreamThePiecesAndSqliteHoldsTheValue)
{
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE big(id INTEGER, v TEXT)"), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rvi_prepare(s_, "INSERT INTO big VALUES (?, ?)"), RVSQL_SUCCESS) << code(s_);
    int32_t id = 5;
    int64_t id_ind = 4;
    int64_t ind = kAtExec;
    char token[1] = {};
    ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &id, 4, &id_ind),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_param(s_, 2, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_TEXT, 0, 0, token, 0, &ind),
              RVSQL_SUCCESS);
    const std::string unit = "0123456\xC3\xA9\xE4\xB8\xAD"; // 12 bytes: seven digits, e acute, a CJK character
    std::string value;
    value.reserve(12u << 20);
    for (int i = 0; i < (1 << 20); ++i)
        value += unit;
    ASSERT_EQ(value.size(), 12u << 20);
    clear_log();
    ASSERT_EQ(rvi_exec(s_), RVSQL_NEED_DATA) << code(s_);
    rpointer got = nullptr;
    ASSERT_EQ(rvi_param_data(s_, &got), RVSQL_NEED_DATA);
    EXPECT_EQ(got, token);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(rvi_put_data(s_, value.data() + (static_cast<size_t>(i) << 22), 4 << 20), RVSQL_SUCCESS)
            << i << ": " << code(s_);
    EXPECT_EQ(rec(s_)->retry_ok, 0) << "an execution that streamed is not repeated";
    ASSERT_EQ(rvi_param_data(s_, nullptr), RVSQL_SUCCESS) << code(s_);

    const bool level10 = GetParam() >= 10;
    std::vector<rvi::peer::peer_cmd_rec> log = my_log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().cmd, kPreExec) << "the server is told before the first piece";
    const uint16_t piece_cmd = level10 ? kPutData2 : kPutData;
    size_t pieces = 0;
    for (const rvi::peer::peer_cmd_rec& r : log) {
        if (r.cmd != piece_cmd)
            continue;
        ++pieces;
        EXPECT_EQ(head16(r, 20), 2u) << "the parameter number, from 1";
    }
    // At most 4 MiB less a request's head (the bytes a message lends to the send) / 2 MiB each,
    // cut at whole characters: three full ones and a fourth with what the cuts left, or six and
    // a seventh.
    EXPECT_EQ(pieces, level10 ? 4u : 7u);
    EXPECT_EQ(log.back().cmd, kExecute2);
    EXPECT_EQ(count(kExecute2), 1u) << "one execution, no retry";
    EXPECT_EQ(count(level10 ? kPutData : kPutData2), 0u);
    EXPECT_EQ(peer_value("SELECT length(CAST(v AS BLOB)) || ':' || (v = replace(hex(zeroblob(1048576)), '00', '" +
                         unit + "')) FROM big WHERE id = 5"),
              "12582912:1");
}

// In-memory LOB values: one above 16,384 bytes is stored on the server first and the row
// refers to it; one below travels in the row.
TEST_P(DaePeer, ABlobAbove16KiBIsStoredFirstAndOneBelowTravelsInTheRow)
{
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE b(id INTEGER, v BLOB)"), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rvi_prepare(s_, "INSERT INTO b VALUES (?, ?)"), RVSQL_SUCCESS) << code(s_);
    int32_t id = 0;
    int64_t id_ind = 4;
    int64_t ind = kAtExec;
    char token[1] = {};
    ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &id, 4, &id_ind),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_param(s_, 2, RVSQL_PARAM_INPUT, RVSQL_C_BINARY, RVSQL_BLOB, 0, 0, token, 0, &ind),
              RVSQL_SUCCESS);
    struct Case {
        int32_t id;
        size_t size;
        bool ahead;
    };
    for (const Case& c : {Case{1, 20000, true}, Case{2, 16000, false}, Case{3, 16384, false}}) {
        const std::string v = blob_bytes(c.size);
        id = c.id;
        clear_log();
        ASSERT_EQ(rvi_exec(s_), RVSQL_NEED_DATA) << c.size << ": " << code(s_);
        ASSERT_EQ(rvi_param_data(s_, nullptr), RVSQL_NEED_DATA);
        const size_t half = c.size / 2;
        ASSERT_EQ(rvi_put_data(s_, const_cast<char*>(v.data()), static_cast<int64_t>(half)), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_put_data(s_, const_cast<char*>(v.data() + half), static_cast<int64_t>(c.size - half)),
                  RVSQL_SUCCESS);
        EXPECT_EQ(my_cmds().size(), 0u) << c.size << ": nothing goes out before rvi_param_data";
        ASSERT_EQ(rvi_param_data(s_, nullptr), RVSQL_SUCCESS) << c.size << ": " << code(s_);
        const size_t ahead = count(GetParam() >= 10 ? kPutData2 : kPutData);
        EXPECT_EQ(ahead, c.ahead ? 1u : 0u) << c.size;
        EXPECT_EQ(count(kExecute2), 1u) << c.size;
        EXPECT_EQ(peer_value("SELECT hex(v) FROM b WHERE id = " + std::to_string(c.id)), hex_of(v)) << c.size;
    }
    // The open-execution request went once for the prepared statement.
    EXPECT_EQ(rec(s_)->dae_plan_sent, 1);
}

// Bound arrays of long BLOB values through rvi_exec: each value is stored on the server first.
// Below level 10 the pieces belong to the statement, so the rows before each value go out as
// an execution of their own; at level 10 the three descriptors ride in one execution.
TEST_P(DaePeer, BoundLongBlobsOfAnArrayAreStoredAheadOfTheirRows)
{
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE a(id INTEGER, v BLOB)"), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rvi_prepare(s_, "INSERT INTO a VALUES (?, ?)"), RVSQL_SUCCESS) << code(s_);
    constexpr int64_t kLen = 20000;
    int32_t ids[3] = {1, 2, 3};
    int64_t id_ind[3] = {4, 4, 4};
    std::string v = blob_bytes(3 * kLen);
    int64_t v_ind[3] = {kLen, kLen, kLen};
    ASSERT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_PARAMSET_SIZE, reinterpret_cast<rpointer>(3), 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, ids, 4, id_ind),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_param(s_, 2, RVSQL_PARAM_INPUT, RVSQL_C_BINARY, RVSQL_BLOB, 0, 0, v.data(), kLen, v_ind),
              RVSQL_SUCCESS);
    clear_log();
    ASSERT_EQ(rvi_exec(s_), RVSQL_SUCCESS) << code(s_);
    std::vector<int64_t> rows;
    std::vector<uint16_t> cmds;
    for (const rvi::peer::peer_cmd_rec& r : my_log()) {
        cmds.push_back(r.cmd);
        if (r.cmd == kExecute2)
            rows.push_back(static_cast<int64_t>(r.head[24] | r.head[25] << 8));
    }
    if (GetParam() >= 10) {
        EXPECT_EQ(cmds, (std::vector<uint16_t>{kPreExec, kPutData2, kPutData2, kPutData2, kExecute2}));
        EXPECT_EQ(rows, (std::vector<int64_t>{3}));
    } else {
        EXPECT_EQ(cmds, (std::vector<uint16_t>{kPreExec, kPutData, kExecute2, kPutData, kExecute2, kPutData,
                                               kExecute2}));
        EXPECT_EQ(rows, (std::vector<int64_t>{1, 1, 1}));
    }
    EXPECT_EQ(rec(s_)->diag.row_count, 3) << "the parts of one execution add up";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(peer_value("SELECT hex(v) FROM a WHERE id = " + std::to_string(i + 1)),
                  hex_of(v.substr(static_cast<size_t>(i) * kLen, kLen)))
            << i;
}

// The cell the binder writes: 0xFFF9 and the descriptor the server returned at level 10, an
// empty value below (the server binds the pieces it keeps).
TEST_P(DaePeer, TheBinderWritesTheCellThatRefersToTheStoredValue)
{
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE c(v BLOB)"), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rvi_prepare(s_, "INSERT INTO c VALUES (?)"), RVSQL_SUCCESS) << code(s_);
    rvi_stmt* st = rec(s_);
    ASSERT_EQ(rvi_alloc_cnvt_rowbuf(st), RVI_WARN_SUCCESS);
    msgbuf* buf = rvi_alloc_con_msgbuf(st->con);
    ASSERT_NE(buf, nullptr);
    rvi_zone_info ctx;
    rvi_init_zone_info(&ctx, st->con);
    std::string v = blob_bytes(30000);
    dtype_info dt{DT_BLOB, 0, 0, nullptr};
    int16_t cell_len = -1;
    clear_log();
    ASSERT_EQ(rvi_bind_lob_inrow_to_out(st, buf, RVSQL_C_BINARY, &dt, v.data(), static_cast<int64_t>(v.size()), 1, 0,
                                        &ctx, &cell_len),
              0)
        << code(s_);
    rvi_deinit_zone_info(&ctx);
    const uint8_t* cell = st->cvt_buf->data;
    if (GetParam() >= 10) {
        EXPECT_EQ(cell_len, 21);
        ASSERT_EQ(st->cvt_buf->used, 23u);
        EXPECT_EQ(cell[0], 0xF9);
        EXPECT_EQ(cell[1], 0xFF);
        EXPECT_EQ(cell[2], 2) << "an out-of-row descriptor of kind 2";
        int64_t lob_id = 0;
        memcpy(&lob_id, cell + 3, 8);
        EXPECT_GT(lob_id, 0) << "the server's LOB, not the empty head";
        EXPECT_EQ(my_cmds(), (std::vector<uint16_t>{kPreExec, kPutData2}));
        EXPECT_EQ(st->svr_lob_made, 0);
    } else {
        EXPECT_EQ(cell_len, 0);
        ASSERT_EQ(st->cvt_buf->used, 2u);
        EXPECT_EQ(cell[0], 0);
        EXPECT_EQ(cell[1], 0);
        EXPECT_EQ(my_cmds(), (std::vector<uint16_t>{kPreExec, kPutData}));
        EXPECT_EQ(st->svr_lob_made, 1);
    }
    EXPECT_EQ(st->retry_ok, 0);
    EXPECT_EQ(buf->target, MSGBUF_TARGET_PRIMARY) << "the pieces' session is the execution's";
    EXPECT_NE(buf->stamp, 0);
    rvi_release_con_msgbuf(st->con, buf);
}

// An execution left waiting after a long BLOB went to the server is given up by the next
// rvi_exec or by rvi_cancel, which drop the stored pieces, or by a prepare or the statement's
// release (its server statement may go to the pool), after which the server forgets them with
// the next prepare: the new execution's empty value stays empty.
TEST_P(DaeLevel9, AnExecutionGivenUpDropsThePiecesItStored)
{
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE g(a BLOB, b VARCHAR(10))"), RVSQL_SUCCESS) << code(s_);
    int64_t ind = kAtExec;
    char token[1] = {};
    const auto prepare_bind = [&] {
        ASSERT_EQ(rvi_prepare(s_, "INSERT INTO g VALUES (?, ?)"), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT, RVSQL_C_BINARY, RVSQL_BLOB, 0, 0, token, 0, &ind),
                  RVSQL_SUCCESS);
        ASSERT_EQ(rvi_bind_param(s_, 2, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_VARCHAR, 10, 0, token, 0, &ind),
                  RVSQL_SUCCESS);
    };
    constexpr uint16_t kPrepare = 5;
    struct Case {
        const char* why;
        std::function<int16_t()> give_up; // RVSQL_NEED_DATA when it starts the next execution itself
        std::vector<uint16_t> cmds;       // what goes out until the next execution waits
    };
    const Case cases[] = {
        {"the next rvi_exec", [&] { return rvi_exec(s_); }, {kClearBlob}},
        {"rvi_cancel", [&] { return rvi_cancel(s_); }, {kClearBlob}},
        {"rvi_prepare (the server forgets the pieces)", [&] { return rvi_prepare(s_, "INSERT INTO g VALUES (?, ?)"); },
         {kPrepare}},
        {"rvi_free_stmt",
         [&] {
             const int16_t rc = rvi_free_stmt(s_);
             EXPECT_EQ(rvi_alloc_stmt(con_, &s_), RVSQL_SUCCESS);
             prepare_bind();
             return rc;
         },
         {kPrepare}},
    };
    const std::string v = blob_bytes(20000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_EQ(rvi_exec_direct(s_, "DELETE FROM g"), RVSQL_SUCCESS) << code(s_);
        prepare_bind();
        ASSERT_EQ(rvi_exec(s_), RVSQL_NEED_DATA) << code(s_);
        ASSERT_EQ(rvi_param_data(s_, nullptr), RVSQL_NEED_DATA);
        ASSERT_EQ(rvi_put_data(s_, const_cast<char*>(v.data()), 20000), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_param_data(s_, nullptr), RVSQL_NEED_DATA) << code(s_);
        ASSERT_EQ(rec(s_)->svr_lob_made, 1);
        clear_log();
        const int16_t rc = c.give_up();
        if (rc != RVSQL_NEED_DATA) {
            ASSERT_EQ(rc, RVSQL_SUCCESS) << code(s_);
            ASSERT_EQ(rvi_exec(s_), RVSQL_NEED_DATA) << code(s_);
        }
        EXPECT_EQ(my_cmds(), c.cmds);
        EXPECT_EQ(rec(s_)->diag.count, 0);
        ASSERT_EQ(rvi_param_data(s_, nullptr), RVSQL_NEED_DATA);
        ASSERT_EQ(rvi_put_data(s_, const_cast<char*>(""), 0), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_param_data(s_, nullptr), RVSQL_NEED_DATA);
        ASSERT_EQ(rvi_put_data(s_, const_cast<char*>("second"), RVSQL_NTS), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_param_data(s_, nullptr), RVSQL_SUCCESS) << code(s_);
        EXPECT_EQ(peer_value("SELECT count(*) || ':' || coalesce(length(a), 'null') || ':' || b FROM g"),
                  "1:0:second");
    }
}

// A LOB piece longer than a put-data length field can say is refused before a byte of it is
// read, and the execution is over.
TEST_P(DaeLevel9, ALobPieceAboveTheLengthFieldIsRefusedUnread)
{
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE h(v BLOB)"), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rvi_prepare(s_, "INSERT INTO h VALUES (?)"), RVSQL_SUCCESS) << code(s_);
    int64_t ind = kAtExec;
    char small[8] = "tiny";
    ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT, RVSQL_C_BINARY, RVSQL_BLOB, 0, 0, small, 0, &ind),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec(s_), RVSQL_NEED_DATA) << code(s_);
    ASSERT_EQ(rvi_param_data(s_, nullptr), RVSQL_NEED_DATA);
    clear_log();
    EXPECT_EQ(rvi_put_data(s_, small, static_cast<int64_t>(INT32_MAX) + 1), RVSQL_ERROR);
    EXPECT_EQ(code(s_), RVI_ERR_DATA_LENGTH);
    EXPECT_EQ(rvi_param_data(s_, nullptr), RVSQL_ERROR) << "the execution is over";
    for (uint16_t c : my_cmds())
        EXPECT_NE(c, kPutData) << "no piece went out";
}

// Stream output parameters of the peer's canned procedure: 101 after the execution, one per
// rvi_param_data with the application's buffer, read with rvi_get_data, then 0.  (The peer
// describes every parameter of the procedure as input and output, so the streams are bound
// with kind 8; kind 16 takes the same road.)
TEST_P(DaeLevel9, StreamOutputParametersAreHandedOutOneByOne)
{
    ASSERT_EQ(rvi_prepare(s_, "CALL RVI_PROC(?, ?, ?)"), RVSQL_SUCCESS) << code(s_);
    int32_t io1 = 5;
    int64_t ind1 = 4;
    char io2[16] = "abc";
    int64_t ind2 = RVSQL_NTS;
    int32_t plain = 10;
    int64_t ind3 = 4;
    ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT_OUTPUT_STREAM, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &io1, 4,
                             &ind1),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_param(s_, 2, RVSQL_PARAM_INPUT_OUTPUT_STREAM, RVSQL_C_CHAR, RVSQL_VARCHAR, 10, 0, io2,
                             sizeof io2, &ind2),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_param(s_, 3, RVSQL_PARAM_INPUT_OUTPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 0, 0, &plain, 4, &ind3),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec(s_), RVSQL_PARAM_DATA_AVAILABLE) << code(s_);
    EXPECT_EQ(plain, 11) << "an ordinary output parameter is delivered at once";
    EXPECT_EQ(io1, 5) << "a stream output waits for rvi_get_data";
    rpointer got = nullptr;
    ASSERT_EQ(rvi_param_data(s_, &got), RVSQL_PARAM_DATA_AVAILABLE) << code(s_);
    EXPECT_EQ(got, &io1);
    int32_t v1 = 0;
    int64_t v1_ind = 0;
    ASSERT_EQ(rvi_get_data(s_, 1, RVSQL_C_SLONG, &v1, 4, &v1_ind), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(v1, 6);
    ASSERT_EQ(rvi_param_data(s_, &got), RVSQL_PARAM_DATA_AVAILABLE) << code(s_);
    EXPECT_EQ(got, io2);
    char v2[16] = {};
    int64_t v2_ind = 0;
    ASSERT_EQ(rvi_get_data(s_, 2, RVSQL_C_CHAR, v2, sizeof v2, &v2_ind), RVSQL_SUCCESS) << code(s_);
    EXPECT_STREQ(v2, "ABC");
    EXPECT_EQ(rvi_param_data(s_, &got), RVSQL_SUCCESS) << "all handed out";
    EXPECT_EQ(rvi_param_data(s_, &got), RVSQL_ERROR);
    EXPECT_EQ(code(s_), RVI_ERR_FUNCTION_SEQUENCE);
}

INSTANTIATE_TEST_SUITE_P(Levels, DaePeer, ::testing::Values(9, 10));
INSTANTIATE_TEST_SUITE_P(Level9, DaeLevel9, ::testing::Values(9));

// A refused piece of the second LOB parameter at level 9: the pieces the first left on the
// server are dropped with CMD_CLEAR_BLOB and nothing is inserted.
class DaeClearBlob : public ::testing::Test {
  protected:
    struct Run {
        std::vector<uint16_t> cmds;
        int16_t last_rc = 0;
        int32_t code = 0;
        std::string rows;
    };
    static Run run(const rvi::peer::peer_options& o)
    {
        Run out;
        peertest::Peer peer(o);
        if (!peer.ok())
            return out;
        rhenv env = nullptr;
        rhcon con = nullptr;
        rhstmt s = nullptr;
        EXPECT_EQ(rvi_alloc_env(&env), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_alloc_con(env, &con), RVSQL_SUCCESS);
        const std::string server = "127.0.0.1:" + std::to_string(peer.port());
        EXPECT_EQ(rvi_login(con, server.c_str(), "SYSDBA", "pass word 9"), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_alloc_stmt(con, &s), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_exec_direct(s, "CREATE TABLE two(a BLOB, b BLOB)"), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_prepare(s, "INSERT INTO two VALUES (?, ?)"), RVSQL_SUCCESS);
        int64_t ind = kAtExec;
        char token[1] = {};
        EXPECT_EQ(rvi_bind_param(s, 1, RVSQL_PARAM_INPUT, RVSQL_C_BINARY, RVSQL_BLOB, 0, 0, token, 0, &ind),
                  RVSQL_SUCCESS);
        EXPECT_EQ(rvi_bind_param(s, 2, RVSQL_PARAM_INPUT, RVSQL_C_BINARY, RVSQL_BLOB, 0, 0, token, 0, &ind),
                  RVSQL_SUCCESS);
        const std::string v = blob_bytes(20000);
        std::vector<rvi::peer::peer_cmd_rec> before = rvi::peer::peer_get_commands(peer.srv());
        const uint64_t conn = before.empty() ? 0 : before.back().conn;
        EXPECT_EQ(rvi_exec(s), RVSQL_NEED_DATA);
        EXPECT_EQ(rvi_param_data(s, nullptr), RVSQL_NEED_DATA);
        EXPECT_EQ(rvi_put_data(s, const_cast<char*>(v.data()), 20000), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_param_data(s, nullptr), RVSQL_NEED_DATA);
        EXPECT_EQ(rvi_put_data(s, const_cast<char*>(v.data()), 20000), RVSQL_SUCCESS);
        out.last_rc = rvi_param_data(s, nullptr);
        rvi_diag_rec* r = rvi_get_diag_nth_rec(&static_cast<rvi_stmt*>(s)->diag, 1);
        out.code = r != nullptr && static_cast<rvi_stmt*>(s)->diag.count > 0 ? r->code : 0;
        for (const rvi::peer::peer_cmd_rec& c : rvi::peer::peer_get_commands(peer.srv()))
            if (c.conn == conn)
                out.cmds.push_back(c.cmd);
        EXPECT_EQ(rvi_free_stmt(s), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_logout(con), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_free_con(con), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_free_env(env), RVSQL_SUCCESS);
        return out;
    }
};

TEST_F(DaeClearBlob, ARefusedPieceDropsThePiecesAlreadyStored)
{
    if (cyt_lib.handle == nullptr || cyt_lib.load_error != 0)
        GTEST_SKIP() << "libcrypto not loaded: no login";
    rvi::peer::peer_options o = peertest::base_options();
    o.level = 9;
    const Run plain = run(o);
    ASSERT_EQ(plain.last_rc, RVSQL_SUCCESS) << plain.code;
    // The request number (from 1, in the connection) of the second PUT_DATA.
    size_t at = 0, seen = 0;
    for (size_t i = 0; i < plain.cmds.size() && at == 0; ++i)
        if (plain.cmds[i] == kPutData && ++seen == 2)
            at = i + 1;
    ASSERT_NE(at, 0u);
    rvi::peer::peer_fault f;
    f.kind = rvi::peer::peer_fault::refuse;
    f.at = static_cast<uint32_t>(at);
    f.code = -6808;
    o.faults.push_back(f);
    const Run failed = run(o);
    EXPECT_EQ(failed.last_rc, RVSQL_ERROR);
    EXPECT_EQ(failed.code, -6808);
    ASSERT_GT(failed.cmds.size(), at);
    EXPECT_EQ(failed.cmds[at - 1], kPutData);
    EXPECT_EQ(failed.cmds[at], kClearBlob) << "right after the refused piece";
    EXPECT_EQ(std::count(failed.cmds.begin(), failed.cmds.end(), kExecute2), 0) << "nothing executed";
    EXPECT_EQ(std::count(plain.cmds.begin(), plain.cmds.end(), kClearBlob), 0);
}

} // namespace

} // namespace rvi_t_dae_peer_test
