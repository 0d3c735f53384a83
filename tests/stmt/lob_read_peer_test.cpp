// LOB columns and locators against the protocol peer on loopback, through the public calls: a
// LOB read piecewise through get-data and bound columns, the prefetch window with the exchanges
// the peer's command log counts, the locator calls over values in and out of the row, a LOB
// output parameter arriving as a locator, GB18030 text cut at piece edges, and answers broken on
// purpose.

#include "exec_fixture.h"
#include "lob_peer_fixture.h"
#include "obj_util.h"
#include "rvi/rvi_cmd.h"
#include "rvi/rvi_diag.h"
#include "rvi/rvi_zone.h"
#include "rvi/msgbuf.h"
#include "stmt/bdta_rs.h"
#include "stmt/fill_ard.h"
#include "stmt/lob_call.h"
#include "stmt/lob_data.h"
#include "stmt/lob_lctr.h"
#include "stmt/rowbuf.h"
#include "support/digit_pattern.h"
#include "text/charset.h"

#include <string.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace rvi_t_lob_read_peer_test { // own names: the test programs are unity builds

namespace {

using rvi_test::digit_pattern;
using rvi_test::digit_pattern_sql;

constexpr int16_t kBinary = 12;
constexpr int16_t kWchar = 1001;
constexpr int16_t kLocator = 999;

// The peer tests' client reads a LOB column as its descriptor and the value behind it.
bool ends_with(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

class LobRead : public lobpeer::LobPeer {
  protected:
    LobRead() { inrow_ = 100; }
    void TearDown() override
    {
        for (rhloblctr l : lobs_)
            EXPECT_EQ(rvi_free_lob_locator(l), RVSQL_SUCCESS);
        LobPeer::TearDown();
    }
    rhloblctr locator()
    {
        rhloblctr l = nullptr;
        EXPECT_EQ(rvi_alloc_lob_locator(s_, &l), RVSQL_SUCCESS);
        lobs_.push_back(l);
        return l;
    }
    static int32_t lob_code(rhloblctr l)
    {
        auto* lob = static_cast<rvi_lob_lctr*>(l);
        rvi_diag_rec* r = rvi_get_diag_nth_rec(&lob->diag, 1);
        return r == nullptr || lob->diag.count < 1 ? 0 : r->code;
    }
    size_t count_cmd(uint16_t cmd)
    {
        size_t n = 0;
        for (uint16_t c : my_cmds())
            n += c == cmd ? 1 : 0;
        return n;
    }
    std::vector<rvi::peer::peer_cmd_rec> my_recs(uint16_t cmd)
    {
        std::vector<rvi::peer::peer_cmd_rec> out;
        for (const rvi::peer::peer_cmd_rec& r : rvi::peer::peer_get_commands(peer_->srv()))
            if (r.conn == conn_no_ && r.cmd == cmd)
                out.push_back(r);
        return out;
    }
    // Reads column col of the current row through get-data pieces of cap bytes to the end.
    std::string get_all(uint16_t col, int16_t ctype, size_t cap, int* calls)
    {
        std::string out;
        std::vector<char> buf(cap);
        for (*calls = 0; *calls < 1000; ++*calls) {
            slength ind = 0, oct = 0;
            srint2 rc = rvi_get_data2(s_, col, ctype, buf.data(), static_cast<slength>(cap), &ind, &oct);
            if (rc == RVSQL_NO_DATA)
                return out;
            if (rc != RVSQL_SUCCESS && rc != RVSQL_SUCCESS_WITH_INFO)
                return "<rc " + std::to_string(rc) + " code " + std::to_string(code(s_)) + ">";
            out.append(buf.data(), static_cast<size_t>(oct));
        }
        return "<no end>";
    }

    std::vector<rhloblctr> lobs_;
};

TEST_F(LobRead, BlobIntoASmallerBufferComesInPiecesThenNoData)
{
    const std::string v = digit_pattern(100000);
    exec("CREATE TABLE t(id INTEGER PRIMARY KEY, b BLOB)");
    exec("INSERT INTO t VALUES (1, CAST(" + digit_pattern_sql(100000) + " AS BLOB))");
    exec("SELECT b FROM t");
    ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS);
    std::vector<char> buf(40000);
    std::string got;
    struct Step {
        srint2 rc;
        slength ind, oct;
    } steps[] = {{1, 100000, 40000}, {1, 60000, 40000}, {0, 20000, 20000}};
    for (const Step& st : steps) {
        slength ind = 0, oct = 0;
        ASSERT_EQ(rvi_get_data2(s_, 1, kBinary, buf.data(), 40000, &ind, &oct), st.rc) << code(s_);
        if (st.rc == 1)
            EXPECT_EQ(code(s_), RVI_WARN_STRING_TRUNCATE);
        EXPECT_EQ(ind, st.ind);
        EXPECT_EQ(oct, st.oct);
        got.append(buf.data(), static_cast<size_t>(oct));
    }
    slength ind = 0;
    EXPECT_EQ(rvi_get_data(s_, 1, kBinary, buf.data(), 40000, &ind), RVSQL_NO_DATA);
    EXPECT_TRUE(got == v) << "the pieces make the value: no byte lost or repeated at a piece edge";
    EXPECT_EQ(count_cmd(CMD_GET_DATA), 4u) << "four pieces of at most 31,616 bytes";
}

// Values above 4 bytes out of the row, with the prefetch (64 KiB) and without it (0).
class LobTiny : public LobRead, public ::testing::WithParamInterface<int32_t> {
  protected:
    void SetUp() override
    {
        inrow_ = 4;
        kib_ = GetParam();
        LobRead::SetUp();
    }
};

TEST_P(LobTiny, LengthQueriesAndEmptyValues)
{
    exec("CREATE TABLE t(id INTEGER PRIMARY KEY, c TEXT)");
    exec("INSERT INTO t VALUES (1, 'abcdefghij')");
    exec("SELECT c FROM t");
    ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS);
    slength ind = 0;
    clear_log();
    EXPECT_EQ(rvi_get_data(s_, 1, kWchar, nullptr, 0, &ind), RVSQL_SUCCESS_WITH_INFO);
    // Ten characters are 20 bytes of UTF-16 or more: the prefetched value tells, the descriptor's
    // count of characters does not.
    EXPECT_EQ(ind, GetParam() != 0 ? 20 : RVSQL_NO_TOTAL);
    EXPECT_EQ(count_cmd(CMD_GET_DATA), 0u) << "a length query reads nothing";
    EXPECT_EQ(count_cmd(CMD_GET_DATA_ARR), GetParam() != 0 ? 1u : 0u) << "or from the prefetched value";
    char buf[64];
    int calls = 0;
    EXPECT_EQ(get_all(1, RVSQL_C_CHAR, sizeof buf, &calls), "abcdefghij") << "a length query moves nothing";
    EXPECT_EQ(get_all(1, RVSQL_C_CHAR, sizeof buf, &calls), "") << "then no data";
    EXPECT_EQ(count_cmd(CMD_GET_DATA), GetParam() != 0 ? 0u : 1u);
    // Pieces of a prefetched or kept value: 4 bytes and the terminator at a time.
    ASSERT_EQ(rvi_fetch_scroll(s_, 1, 0, nullptr), RVSQL_NO_DATA);
    ASSERT_EQ(rvi_close_cursor(s_), RVSQL_SUCCESS);
    exec("SELECT c FROM t");
    ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS);
    EXPECT_EQ(get_all(1, RVSQL_C_CHAR, 5, &calls), "abcdefghij");
    EXPECT_EQ(calls, 3);

    // An out-of-row LOB of length 0 answers (0, 0) and 0 with no exchange.
    rvi_stmt* st = rec(s_);
    uint8_t desc[RVI_LOB_DESC_LONG] = {};
    desc[0] = RVI_LOB_KIND_OUTROW;
    lob_info li;
    rvi_init_lob_info(&li);
    dtype_info dt{};
    dt.type = DT_BLOB;
    rvi_zone_info ctx;
    rvi_init_zone_info(&ctx, st->con);
    rvi_lob_out o{-9, -9, -9};
    clear_log();
    EXPECT_EQ(
        rvi_fill_lob_data_n(st, 1, &li, 0, 1, kBinary, &dt, &ctx, desc, sizeof desc, buf, sizeof buf,
                            RVI_LOB_TO_GET_DATA, &o),
        0);
    rvi_deinit_zone_info(&ctx);
    EXPECT_EQ(o.len, 0);
    EXPECT_EQ(o.stored, 0);
    EXPECT_TRUE(my_cmds().empty());
}

INSTANTIATE_TEST_SUITE_P(Budget, LobTiny, ::testing::Values(0, 64));

// Fifty rows of 3 KiB values bound as one block: the prefetch asks 21 values (63 KiB within the
// 64 KiB budget) at a time.
class LobPrefetch : public LobRead {};

TEST_F(LobPrefetch, BlockFetchPrefetchesWithinTheBudget)
{
    exec("CREATE TABLE t(id INTEGER PRIMARY KEY, b BLOB)");
    exec("INSERT INTO t SELECT x, CAST(printf('%04d', x) || " + digit_pattern_sql(3068) +
         " AS BLOB) FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 50) SELECT x FROM c)");
    exec("SELECT b FROM t ORDER BY id");
    constexpr size_t kRows = 50, kLen = 3072;
    std::vector<char> data(kRows * kLen);
    std::vector<slength> ind(kRows);
    ASSERT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<rpointer>(kRows), 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_col(s_, 1, kBinary, data.data(), kLen, ind.data()), RVSQL_SUCCESS);
    clear_log();
    ulength rows = 0;
    ASSERT_EQ(rvi_fetch(s_, &rows), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(rows, kRows);
    const std::string tail = digit_pattern(3068);
    for (size_t i = 0; i < kRows; ++i) {
        char head[24];
        snprintf(head, sizeof head, "%04zu", i + 1);
        EXPECT_EQ(ind[i], static_cast<slength>(kLen));
        EXPECT_TRUE(std::string(data.data() + i * kLen, kLen) == std::string(head) + tail) << "row " << i + 1;
    }
    std::vector<rvi::peer::peer_cmd_rec> arr = my_recs(CMD_GET_DATA_ARR);
    ASSERT_EQ(arr.size(), 3u) << "21 + 21 + 8 values";
    int32_t kb = 0;
    int16_t n = 0;
    memcpy(&kb, arr[0].head + MSG_GET_DATA_ARR_KB, 4);
    memcpy(&n, arr[0].head + MSG_GET_DATA_ARR_COUNT, 2);
    EXPECT_EQ(n, 21);
    EXPECT_EQ(kb, 64) << "63 KiB rounded down, + 1";
    memcpy(&n, arr[2].head + MSG_GET_DATA_ARR_COUNT, 2);
    EXPECT_EQ(n, 8);
    EXPECT_EQ(count_cmd(CMD_GET_DATA), 0u);
}

// One row set whose rows come in two answers (each row carries 2 KiB of text in the row, so the
// first answer holds only part of the fifty): the LOB values of the rows from the second answer
// are prefetched and filled as their own rows, each beside its own text, and a value that fails
// there (NULL into a column bound without an indicator) names its own row of the row set.
TEST_F(LobPrefetch, RowSetAcrossTwoAnswersFillsAndNamesEachRowAsItsOwn)
{
    exec("CREATE TABLE t(id INTEGER PRIMARY KEY, pad VARCHAR(3000), b BLOB, n INTEGER)");
    exec("INSERT INTO t SELECT x, printf('%04d', x) || " + digit_pattern_sql(2000) + ", CAST(printf('%04d', x) || " +
         digit_pattern_sql(996) + " AS BLOB), CASE WHEN x = 45 THEN NULL ELSE x END" +
         " FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 50) SELECT x FROM c)");
    constexpr size_t kRows = 50, kPad = 2100, kLen = 1000, kNull = 45;
    std::vector<char> pad(kRows * kPad);
    std::vector<char> data(kRows * kLen);
    std::vector<slength> pad_ind(kRows), ind(kRows);
    std::vector<int32_t> n(kRows);
    std::vector<uint16_t> status(kRows);
    ASSERT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<rpointer>(kRows), 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_ROW_STATUS_PTR, status.data(), 0), RVSQL_SUCCESS);
    clear_log();
    exec("SELECT pad, b, n FROM t ORDER BY id");
    ASSERT_EQ(rvi_bind_col(s_, 1, RVSQL_C_CHAR, pad.data(), kPad, pad_ind.data()), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_col(s_, 2, kBinary, data.data(), kLen, ind.data()), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_col(s_, 3, RVSQL_C_SLONG, n.data(), 4, nullptr), RVSQL_SUCCESS);
    ulength rows = 0;
    ASSERT_EQ(rvi_fetch(s_, &rows), RVSQL_SUCCESS_WITH_INFO) << code(s_);
    EXPECT_EQ(rows, kRows);
    ASSERT_GE(count_cmd(CMD_FETCH), 1u) << "the rows must not all arrive in the first answer";
    const std::string text_tail = digit_pattern(2000), blob_tail = digit_pattern(996);
    for (size_t i = 0; i < kRows; ++i) {
        char head[24];
        snprintf(head, sizeof head, "%04zu", i + 1);
        EXPECT_EQ(pad_ind[i], 2004) << "row " << i + 1;
        EXPECT_TRUE(std::string(pad.data() + i * kPad) == std::string(head) + text_tail) << "row " << i + 1;
        EXPECT_EQ(ind[i], static_cast<slength>(kLen)) << "row " << i + 1;
        EXPECT_TRUE(std::string(data.data() + i * kLen, kLen) == std::string(head) + blob_tail) << "row " << i + 1;
        EXPECT_EQ(status[i], i + 1 == kNull ? RVSQL_ROW_ERROR : RVSQL_ROW_SUCCESS) << "row " << i + 1;
        if (i + 1 != kNull)
            EXPECT_EQ(n[i], static_cast<int32_t>(i + 1));
    }
    ASSERT_EQ(rec(s_)->diag.count, 1);
    const rvi_diag_rec* r = rvi_get_diag_nth_rec(&rec(s_)->diag, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->code, RVI_ERR_INDICATOR_POINTER);
    // Column 3 of the row set's row kNull.
    EXPECT_EQ(r->row, static_cast<int32_t>(kNull));
    EXPECT_EQ(r->col, 3);
    EXPECT_GE(count_cmd(CMD_GET_DATA_ARR), 1u);
    EXPECT_EQ(count_cmd(CMD_GET_DATA), 0u);
}

TEST_F(LobPrefetch, ValueAboveTheBudgetIsReadPiecewise)
{
    exec("CREATE TABLE t(id INTEGER PRIMARY KEY, b BLOB)");
    exec("INSERT INTO t VALUES (1, CAST(" + digit_pattern_sql(70000) + " AS BLOB))");
    exec("SELECT b FROM t");
    ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS);
    clear_log();
    int calls = 0;
    EXPECT_TRUE(get_all(1, kBinary, 80000, &calls) == digit_pattern(70000));
    EXPECT_EQ(count_cmd(CMD_GET_DATA_ARR), 0u);
    EXPECT_EQ(count_cmd(CMD_GET_DATA), 3u);
}

// The prefetch over held rows the caller hands over, which start before the row asked for and
// whose columns a table of IRD records describes; the window then answers by column number.
TEST_F(LobPrefetch, HeldRowsFromAnEarlierRowAndATableOfIrdRecords)
{
    exec("CREATE TABLE t(id INTEGER PRIMARY KEY, b BLOB)");
    exec("INSERT INTO t SELECT x, CAST(printf('%04d', x) || " + digit_pattern_sql(496) +
         " AS BLOB) FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 5) SELECT "
         "x FROM c)");
    exec("SELECT id, b FROM t ORDER BY id");
    ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS) << code(s_);
    rvi_stmt* st = rec(s_);
    cursor* cur = st->cursor;
    ASSERT_EQ(cur->buf_first, 0);
    ASSERT_EQ(cur->buf_rows, 5);
    rowbuf* rb = &cur->held.rows;
    const ird_rec* irds[2] = {static_cast<const ird_rec*>(rvi_desc_find_rec(&st->ird, 1)),
                              static_cast<const ird_rec*>(rvi_desc_find_rec(&st->ird, 2))};
    clear_log();
    const lob_rs_elmt* el = nullptr;
    ASSERT_EQ(rvi_get_lob_rs_elmt(st, 2, 2, cur->buf_first, irds, 2, rb->recs, cur->buf_rows, rb->offs,
                                  rb->lens, &el),
              0)
        << code(s_);
    ASSERT_NE(el, nullptr);
    EXPECT_EQ(el->row, 2);
    EXPECT_EQ(el->col, 2);
    ASSERT_EQ(el->len, 500);
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(el->data), 500) == "0003" + digit_pattern(496));
    EXPECT_EQ(count_cmd(CMD_GET_DATA_ARR), 1u);
    EXPECT_EQ(cur->lob->n_elmts, 3u) << "rows 2 to 4 from the row asked for";
    struct InWindow {
        int64_t row;
        uint16_t col;
        int32_t in;
    } const window[] = {{2, 2, 1}, {4, 2, 1}, {1, 2, 0}, {4, 1, 0}, {5, 2, 0}};
    for (const InWindow& w : window)
        EXPECT_EQ(rvi_lob_in_cache(cur->lob, w.row, w.col), w.in) << "row " << w.row << " column " << w.col;
    // A row beyond the held ones: an empty window and no exchange.
    EXPECT_EQ(rvi_get_lob_rs_elmt(st, 9, 2, cur->buf_first, irds, 2, rb->recs, cur->buf_rows, rb->offs,
                                  rb->lens, &el),
              0);
    EXPECT_EQ(el, nullptr);
    // A column the records do not describe is not gathered.
    EXPECT_EQ(rvi_get_lob_rs_elmt(st, 1, 2, cur->buf_first, irds, 1, rb->recs, cur->buf_rows, rb->offs,
                                  rb->lens, &el),
              0);
    EXPECT_EQ(el, nullptr);
    EXPECT_EQ(count_cmd(CMD_GET_DATA_ARR), 1u);
}

class LobNoPrefetch : public LobRead {
  protected:
    void SetUp() override
    {
        kib_ = 0;
        LobRead::SetUp();
    }
};

TEST_F(LobNoPrefetch, BudgetZeroAtLoginNeverPrefetches)
{
    exec("CREATE TABLE t(id INTEGER PRIMARY KEY, b BLOB)");
    exec("INSERT INTO t SELECT x, CAST(" + digit_pattern_sql(500) +
         " AS BLOB) FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 5) SELECT x FROM c)");
    exec("SELECT b FROM t");
    std::vector<char> data(5 * 600);
    std::vector<slength> ind(5);
    ASSERT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<rpointer>(5), 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_col(s_, 1, kBinary, data.data(), 600, ind.data()), RVSQL_SUCCESS);
    clear_log();
    ulength rows = 0;
    ASSERT_EQ(rvi_fetch(s_, &rows), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(rows, 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(ind[i], 500);
        EXPECT_TRUE(std::string(data.data() + i * 600, 500) == digit_pattern(500));
    }
    EXPECT_EQ(count_cmd(CMD_GET_DATA_ARR), 0u);
    EXPECT_EQ(count_cmd(CMD_GET_DATA), 5u);
}

// A BLOB whose server answers more bytes than its descriptor announced: refused, in pieces
// for a buffer and in the whole-value read of an object; an unknown length reads on as the
// value comes.
TEST_F(LobRead, MoreBytesThanAnnouncedAreRefused)
{
    exec("CREATE TABLE t(b BLOB)");
    exec("INSERT INTO t VALUES (CAST(" + digit_pattern_sql(50000) + " AS BLOB))");
    exec("SELECT b FROM t");
    ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS);
    rvi_stmt* st = rec(s_);
    rowbuf* rb = rvi_cursor_rowbuf(st->cursor);
    ASSERT_NE(rb, nullptr);
    ASSERT_GT(rb->lens[0][0], 20);
    std::vector<uint8_t> desc(rb->recs[0] + rb->offs[0][0], rb->recs[0] + rb->offs[0][0] + rb->lens[0][0]);
    ASSERT_EQ(desc[0], RVI_LOB_KIND_OUTROW);
    const uint32_t announced = 1000;
    memcpy(desc.data() + 9, &announced, 4);
    dtype_info dt{};
    dt.type = DT_BLOB;
    rvi_zone_info ctx;
    rvi_init_zone_info(&ctx, st->con);
    std::vector<uint8_t> buf(60000);
    for (int16_t ctype : {kBinary, static_cast<int16_t>(31)}) {
        SCOPED_TRACE(ctype);
        lob_info li;
        rvi_init_lob_info(&li);
        rvi_lob_out o{};
        rvi_diag_clear(&st->diag);
        EXPECT_EQ(rvi_fill_lob_data_n(st, rvi_stmt_lob_fmt(st), &li, 0, 1, ctype, &dt, &ctx, desc.data(),
                                      static_cast<uint32_t>(desc.size()), buf.data(), 60000,
                                      RVI_LOB_TO_GET_DATA, &o),
                  RVSQL_ERROR);
        EXPECT_EQ(code(s_), RVI_ERR_COMM_MESSAGE);
    }
    const uint32_t unknown = 0xFFFFFFFFu;
    memcpy(desc.data() + 9, &unknown, 4);
    lob_info li;
    rvi_init_lob_info(&li);
    rvi_lob_out o{};
    clear_log();
    EXPECT_EQ(rvi_fill_lob_data_n(st, rvi_stmt_lob_fmt(st), &li, 0, 1, kBinary, &dt, &ctx, desc.data(),
                                  static_cast<uint32_t>(desc.size()), buf.data(), 60000, RVI_LOB_TO_GET_DATA,
                                  &o),
              RVSQL_SUCCESS);
    EXPECT_EQ(o.stored, 50000);
    EXPECT_TRUE(std::string(reinterpret_cast<char*>(buf.data()), 50000) == digit_pattern(50000));
    EXPECT_EQ(count_cmd(CMD_GET_DATA), 2u);
    rvi_deinit_zone_info(&ctx);
}

// ---- locators ----

class LobLocator : public LobRead {
  protected:
    void SetUp() override
    {
        LobRead::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        exec("CREATE TABLE t(id INTEGER PRIMARY KEY, c TEXT, b BLOB)");
        exec("INSERT INTO t VALUES (1, 'h\xC3\xA9llo', NULL)");
        exec("INSERT INTO t VALUES (2, " + digit_pattern_sql(1000) + ", CAST(" + digit_pattern_sql(100000) + " AS BLOB))");
        exec("INSERT INTO t VALUES (3, 'h\xC3\xA9llo', NULL)");
    }
    // Locators of row id's TEXT and BLOB columns, bound with C type 999.
    void fetch_row(int id, rhloblctr c, rhloblctr b)
    {
        rvi_close_cursor(s_); // the former query's, when there is one
        exec("SELECT c, b FROM t WHERE id = " + std::to_string(id));
        slength ic = 0, ib = 0;
        ASSERT_EQ(rvi_bind_col(s_, 1, kLocator, &c, 8, &ic), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_bind_col(s_, 2, kLocator, &b, 8, &ib), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS) << code(s_);
        EXPECT_EQ(ic, 8);
        EXPECT_EQ(ib, b_null_ ? -1 : 8);
    }
    bool b_null_ = false;
};

TEST_F(LobLocator, ReadsOfInRowAndNullValues)
{
    rhloblctr c = locator(), b = locator();
    b_null_ = true;
    fetch_row(1, c, b);
    clear_log();
    slength count = 0, bytes = 0;
    char buf[64];
    // A NULL BLOB: count -1, bytes -1, length -1.
    EXPECT_EQ(rvi_lob_read3(b, 1, kBinary, 0, buf, sizeof buf, &count, &bytes), RVSQL_SUCCESS);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(bytes, -1);
    slength len = 0;
    EXPECT_EQ(rvi_lob_get_length(b, &len), RVSQL_SUCCESS);
    EXPECT_EQ(len, -1);
    EXPECT_EQ(rvi_lob_read(b, 1, kBinary, 0, buf, sizeof buf, nullptr), RVSQL_ERROR);
    EXPECT_EQ(lob_code(b), RVI_ERR_NULL_POINTER);

    struct Bad {
        urint8 start;
        srint2 ctype;
        rpointer buf;
        slength len;
        int32_t code;
    } bad[] = {{1, kBinary, buf, 64, RVI_ERR_C_TYPE},
               {0, RVSQL_C_CHAR, buf, 64, RVI_ERR_DESCRIBE_INDEX},
               {1, RVSQL_C_CHAR, nullptr, 64, RVI_ERR_DATA_BUFFER},
               {1, RVSQL_C_CHAR, buf, 0, RVI_ERR_DATA_BUFFER}};
    for (const Bad& x : bad) {
        EXPECT_EQ(rvi_lob_read(c, x.start, x.ctype, 0, x.buf, x.len, &count), RVSQL_ERROR);
        EXPECT_EQ(lob_code(c), x.code);
    }
    EXPECT_EQ(rvi_lob_read(c, 2, RVSQL_C_CHAR, 3, buf, sizeof buf, &count), RVSQL_SUCCESS);
    EXPECT_STREQ(buf, "\xC3\xA9ll");
    EXPECT_EQ(count, 3);
    EXPECT_EQ(rvi_lob_read(c, 6, RVSQL_C_CHAR, 0, buf, sizeof buf, &count), RVSQL_NO_DATA) << "beyond the end";
    EXPECT_EQ(rvi_lob_get_length(c, &len), RVSQL_SUCCESS);
    EXPECT_EQ(len, 5) << "characters";
    EXPECT_TRUE(my_cmds().empty()) << "in-row values are read and measured without an exchange";

    rhloblctr free_one = locator();
    EXPECT_EQ(rvi_lob_get_length(free_one, &len), RVSQL_ERROR);
    EXPECT_EQ(lob_code(free_one), RVI_ERR_HANDLE_STATUS) << "a locator that refers to nothing";
    EXPECT_EQ(rvi_lob_get_length(s_, &len), RVSQL_INVALID_HANDLE);
}

TEST_F(LobLocator, OutOfRowReadsMeasuresAndPieces)
{
    rhloblctr c = locator(), b = locator();
    fetch_row(2, c, b);
    slength len = 0;
    clear_log();
    EXPECT_EQ(rvi_lob_get_length(b, &len), RVSQL_SUCCESS);
    EXPECT_EQ(len, 100000);
    EXPECT_EQ(rvi_lob_get_length2(b, &len), RVSQL_SUCCESS);
    EXPECT_EQ(count_cmd(CMD_GET_LOB_LEN), 1u) << "the length is kept after the first answer";
    std::vector<char> buf(40000);
    slength count = 0, bytes = 0;
    EXPECT_EQ(rvi_lob_read3(b, 1, kBinary, 0, buf.data(), 40000, &count, &bytes), RVSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(lob_code(b), RVI_WARN_STRING_TRUNCATE);
    EXPECT_EQ(count, 40000);
    EXPECT_EQ(bytes, 40000);
    EXPECT_EQ(count_cmd(CMD_GET_LOB_DATA), 2u) << "two pieces of 32,768 bytes";
    const std::string v = digit_pattern(100000);
    EXPECT_TRUE(std::string(buf.data(), 40000) == v.substr(0, 40000));
    EXPECT_EQ(rvi_lob_read(b, 99991, kBinary, 0, buf.data(), 40000, &count), RVSQL_SUCCESS);
    EXPECT_EQ(count, 10);
    EXPECT_TRUE(std::string(buf.data(), 10) == v.substr(99990));
    EXPECT_EQ(rvi_lob_read(b, 100001, kBinary, 0, buf.data(), 40000, &count), RVSQL_NO_DATA);

    char text[64];
    EXPECT_EQ(rvi_lob_read(c, 996, RVSQL_C_CHAR, 0, text, sizeof text, &count), RVSQL_SUCCESS);
    EXPECT_STREQ(text, digit_pattern(1000).substr(995).c_str());
    EXPECT_EQ(count, 5);
}

TEST_F(LobLocator, WritesTruncationsAssignmentAndEquality)
{
    rhloblctr c = locator(), b = locator(), c3 = locator(), b3 = locator();
    b_null_ = true;
    fetch_row(1, c, b);
    fetch_row(3, c3, b3);
    clear_log();
    ulength written = 7;
    EXPECT_EQ(rvi_lob_write(c, 1, RVSQL_C_CHAR, const_cast<char*>("x"), 0, &written), RVSQL_SUCCESS);
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(my_cmds().empty()) << "0 bytes: no exchange";
    // The last byte starts a two-byte character: the characters before it are written.
    EXPECT_EQ(rvi_lob_write(c, 1, RVSQL_C_CHAR, const_cast<char*>("HE\xC3"), 3, &written), RVSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(lob_code(c), RVI_WARN_CHARACTER_INCOMPLETE);
    EXPECT_EQ(written, 2u);
    char buf[64];
    slength count = 0;
    ASSERT_EQ(rvi_lob_read(c, 1, RVSQL_C_CHAR, 0, buf, sizeof buf, &count), RVSQL_SUCCESS);
    EXPECT_STREQ(buf, "HEllo") << "the in-row copy follows the write";
    EXPECT_TRUE(ends_with(peer_value("SELECT c FROM t WHERE id = 1"), "HEllo")) << "and the row on the server";

    ulength out = 0;
    EXPECT_EQ(rvi_lob_truncate(c3, 3, &out), RVSQL_SUCCESS) << lob_code(c3);
    EXPECT_EQ(out, 3u);
    ASSERT_EQ(rvi_lob_read(c3, 1, RVSQL_C_CHAR, 0, buf, sizeof buf, &count), RVSQL_SUCCESS);
    EXPECT_STREQ(buf, "h\xC3\xA9l") << "three characters kept";
    EXPECT_TRUE(ends_with(peer_value("SELECT c FROM t WHERE id = 3"), "h\xC3\xA9l"));

    int32_t eq = -1;
    EXPECT_EQ(rvi_lob_is_equal(c, c3, &eq), RVSQL_SUCCESS);
    EXPECT_EQ(eq, 0) << "different rows";
    rhloblctr copy = locator();
    EXPECT_EQ(rvi_lob_assign(c, copy), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_lob_is_equal(c, copy, &eq), RVSQL_SUCCESS);
    EXPECT_EQ(eq, 1);
    EXPECT_EQ(rvi_lob_is_equal(copy, c, nullptr), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_lob_assign(locator(), copy), RVSQL_SUCCESS) << "from an unbound locator";
    EXPECT_EQ(rvi_lob_is_equal(c, copy, &eq), RVSQL_SUCCESS);
    EXPECT_EQ(eq, 0);

    uint8_t inrow[RVI_LOB_DESC_LONG] = {RVI_LOB_KIND_INROW};
    EXPECT_EQ(rvi_fill_loblctr(copy, inrow), RVSQL_ERROR);
    EXPECT_EQ(lob_code(copy), RVI_ERR_PARAMETER_VALUE);
}

// A locator of a BLOB holding objects (scale 5; the peer never describes one, so the locator
// of a plain BLOB takes that type): a write must start with the header of the column's type and
// is refused before anything is sent otherwise; a value longer than one write piece goes whole,
// its later pieces not being mistaken for values of their own.
TEST_F(LobLocator, WritesIntoABlobOfObjectsStartWithTheHeaderAndGoWhole)
{
    rhloblctr c = locator(), b = locator();
    fetch_row(2, c, b);
    type_desc tree = objtest::cls("C", {objtest::scalar(7, 4)}, true);
    auto* lob = static_cast<rvi_lob_lctr*>(b);
    const dtype_info was = lob->dtype;
    lob->dtype = tree.dt;
    // The header of that class, then its value 5, then filler to three write pieces.
    const uint8_t head[] = {0xFF, 0xE4, 0xA7, 0x04, 0x0B, 0x00, 0x00, 0x00, 0x77, 0x00, 0x00,
                            0x01, 0x00, 0x07, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x0D, 0x00,
                            0x00, 0x00, 0x00, 0x01, 0x04, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00};
    std::string value(reinterpret_cast<const char*>(head), sizeof head);
    value += std::string(40000 - sizeof head, 'q');
    ulength written = 7;
    clear_log();
    EXPECT_EQ(rvi_lob_write(b, 1, kBinary, const_cast<char*>(value.data() + 1), 39999, &written), RVSQL_ERROR);
    EXPECT_EQ(lob_code(b), RVI_ERR_CONVERT_FAILURE);
    EXPECT_EQ(count_cmd(CMD_SET_LOB_DATA), 0u) << "nothing sent";
    EXPECT_EQ(rvi_lob_write(b, 1, kBinary, const_cast<char*>(value.data()), value.size(), &written), RVSQL_SUCCESS)
        << lob_code(b);
    EXPECT_EQ(written, 40000u);
    EXPECT_EQ(count_cmd(CMD_SET_LOB_DATA), 3u) << "three pieces";
    lob->dtype = was;
    rvi_free_type_desc(&tree);
    const std::string stored = peer_value("SELECT hex(substr(b, 1, 40001)) FROM t WHERE id = 2");
    std::string want;
    for (unsigned char ch : value + digit_pattern(40001).substr(40000)) {
        want += "0123456789ABCDEF"[ch >> 4];
        want += "0123456789ABCDEF"[ch & 15];
    }
    EXPECT_TRUE(stored == want) << stored.substr(0, 80);
}

TEST_F(LobLocator, GetDataFillsALocatorAndAnOutputParameterArrivesAsOne)
{
    exec("SELECT b FROM t WHERE id = 2");
    ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS);
    rhloblctr b = locator();
    slength ind = 0;
    EXPECT_EQ(rvi_get_data(s_, 1, kLocator, nullptr, 0, &ind), RVSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(ind, 8);
    EXPECT_EQ(rvi_get_data(s_, 1, kLocator, &b, 8, &ind), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(ind, 8);
    EXPECT_EQ(rvi_get_data(s_, 1, kLocator, &b, 8, &ind), RVSQL_NO_DATA);
    slength len = 0;
    EXPECT_EQ(rvi_lob_get_length(b, &len), RVSQL_SUCCESS);
    EXPECT_EQ(len, 100000);

    // The canned procedure's parameter is input and output: the locator of row 1's TEXT goes in,
    // the value comes back upper-cased into the same locator.
    rhloblctr out = locator(), unused = locator();
    b_null_ = true;
    fetch_row(1, out, unused);
    ASSERT_EQ(rvi_close_cursor(s_), RVSQL_SUCCESS);
    slength oind = 8;
    ASSERT_EQ(rvi_bind_param(s_, 1, RVSQL_PARAM_INPUT_OUTPUT, kLocator, RVSQL_TEXT, 100, 0, &out, 8, &oind),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_direct(s_, "CALL RVI_PROC(?)"), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(oind, 8);
    char text[64];
    slength count = 0;
    ASSERT_EQ(rvi_lob_read(out, 1, RVSQL_C_CHAR, 0, text, sizeof text, &count), RVSQL_SUCCESS) << lob_code(out);
    EXPECT_STREQ(text, "H\xC3\xA9LLO");
    EXPECT_EQ(count, 5);
}

// ---- text across piece edges ----

class LobGb18030 : public LobRead {
  protected:
    void SetUp() override
    {
        cp_selector_ = 0; // the server's code page is GB18030
        kib_ = 0;         // no prefetch: the value comes in get-data pieces
        LobRead::SetUp();
    }
};

TEST_F(LobGb18030, TextCutInsideACharacterAtPieceEdgesArrivesWhole)
{
    rvi_con* con = static_cast<rvi_con*>(con_);
    ASSERT_EQ(con->cnvt.svr_code, PG_GB18030);
    if (con->cnvt.client_code != PG_UTF8)
        GTEST_SKIP() << "the client code page is not UTF-8 here";
    // 20,000 characters: ASCII and two-byte GB18030 characters mixed, laid out so that the first
    // 31,616-byte piece ends between the two bytes of a character.  D6D0 is U+4E2D, CEC4 U+6587.
    std::string gb = "XY", utf8 = "XY";
    for (int i = 0; i < 19997; ++i) {
        if (i % 3 == 0) {
            gb += static_cast<char>('a' + i % 26);
            utf8 += static_cast<char>('a' + i % 26);
        } else if (i % 3 == 1) {
            gb += "\xD6\xD0";
            utf8 += "\xE4\xB8\xAD";
        } else {
            gb += "\xCE\xC4";
            utf8 += "\xE6\x96\x87";
        }
    }
    gb += 'Z'; // the peer checks the ends of a TEXT value as it would UTF-8
    utf8 += 'Z';
    std::string hex;
    static const char* digits = "0123456789ABCDEF";
    for (unsigned char ch : gb) {
        hex += digits[ch >> 4];
        hex += digits[ch & 15];
    }
    exec("CREATE TABLE t(id INTEGER PRIMARY KEY, c TEXT)");
    exec("INSERT INTO t VALUES (1, CAST(X'" + hex + "' AS TEXT))");
    exec("SELECT c FROM t");
    ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS);
    ASSERT_EQ(static_cast<unsigned char>(gb[RVI_LOB_GET_PIECE - 1]), 0xCE) << "the first piece ends inside a character";
    clear_log();
    int calls = 0;
    // Pieces of at most 8,192 characters: a buffer of 8,192 three-byte characters.
    const std::string got = get_all(1, RVSQL_C_CHAR, 8192 * 3 + 1, &calls);
    EXPECT_EQ(got.size(), utf8.size()) << got.substr(0, 40);
    EXPECT_TRUE(got == utf8) << "no byte lost at a piece edge";
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(count_cmd(CMD_GET_DATA), 2u);
}

// ---- answers broken on purpose ----

struct Fault {
    rvi::peer::peer_fault::kind_t kind;
    uint32_t at; // request of the connection: 1 startup, 2 login, 3 the query, 4 the first piece
    int16_t col;
    int32_t kib; // 0: no prefetch
    const char* what;
};

class LobFault : public LobRead, public ::testing::WithParamInterface<Fault> {
  protected:
    void SetUp() override
    {
        rvi::peer::peer_fault f;
        f.kind = GetParam().kind;
        f.at = GetParam().at;
        faults_.push_back(f);
        kib_ = GetParam().kib;
        LobRead::SetUp();
    }
};

TEST_P(LobFault, MalformedAnswersAreRefusedWithoutOverread)
{
    // The table comes through a connection of the tests' own client, so that the library's
    // connection sends only the query and the reads.
    peertest::Client c;
    ASSERT_TRUE(c.open(peer_->port()));
    const int32_t st = c.alloc_stmt();
    ASSERT_EQ(peertest::rc_of(c.exec(st, "CREATE TABLE t(id INTEGER PRIMARY KEY, b BLOB, s BLOB)")), 0);
    ASSERT_EQ(peertest::rc_of(c.exec(st, "INSERT INTO t VALUES (1, CAST(" + digit_pattern_sql(50000) +
                                             " AS BLOB), X'0102030405')")),
              0);
    srint2 rc = rvi_exec_direct(s_, "SELECT b, s FROM t");
    if (rc == RVSQL_SUCCESS)
        rc = rvi_fetch(s_, nullptr);
    if (rc == RVSQL_SUCCESS) {
        std::vector<char> buf(60000);
        slength ind = 0;
        rc = rvi_get_data(s_, static_cast<urint2>(GetParam().col), kBinary, buf.data(), 60000, &ind);
    }
    EXPECT_EQ(rc, RVSQL_ERROR) << GetParam().what;
    bool seen = false;
    for (int32_t i = 1; i <= rec(s_)->diag.count; ++i)
        seen = seen || code(s_, i) == RVI_ERR_COMM_MESSAGE;
    EXPECT_TRUE(seen) << GetParam().what << ": " << code(s_);
}

INSTANTIATE_TEST_SUITE_P(Answers, LobFault,
                         ::testing::Values(Fault{rvi::peer::peer_fault::long_piece, 5, 1, 0, "a piece longer than asked"},
                                           Fault{rvi::peer::peer_fault::lob_len, 4, 2, 64,
                                                 "an in-row length past the value"},
                                           Fault{rvi::peer::peer_fault::arr_count, 5, 1, 64,
                                                 "a prefetch answer with one value more than asked"}));

// The same LOB reads over a result in row form (0) and in batch form (1 kept packed, 2 unpacked
// on receipt): a batch's BLOB and TEXT cells hold the descriptors the row records hold, and are
// read by the same road, so the pieces, lengths, codes and records are the same.  No prefetch window runs over a batch: the
// exchanges may differ, the answers may not.
class LobForms : public LobRead, public ::testing::WithParamInterface<uint8_t> {
  protected:
    void SetUp() override
    {
        form_ = GetParam();
        LobRead::SetUp();
    }
    // Opens the query and checks it came in the form asked for.
    void open(const std::string& sql)
    {
        exec(sql);
        ASSERT_EQ(rec(s_)->rs_form, form_);
        ASSERT_EQ(rvi_cursor_bdta_rs(rec(s_)->cursor) != nullptr, form_ != 0);
    }
    // Rows: 1 a BLOB out of the row and an in-row TEXT ending in blanks, 2 NULLs, 3 a BLOB out
    // of the row longer than the bound element and a TEXT out of the row.
    void fill_table()
    {
        exec("CREATE TABLE t(id INTEGER PRIMARY KEY, b BLOB, c TEXT)");
        exec("INSERT INTO t VALUES (1, CAST(" + digit_pattern_sql(100000) + " AS BLOB), 'in the row  ')");
        exec("INSERT INTO t VALUES (2, NULL, NULL)");
        exec("INSERT INTO t VALUES (3, CAST(" + digit_pattern_sql(700) + " AS BLOB), " + digit_pattern_sql(150) + ")");
    }
    std::vector<std::string> records() { return lobpeer::records(s_); }
};

TEST_P(LobForms, GetDataPiecesLengthsAndNulls)
{
    fill_table();
    open("SELECT b, c FROM t ORDER BY id");
    ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS) << code(s_);
    std::vector<char> buf(40000);
    slength ind = 0, oct = 0;
    // A length query moves nothing.
    EXPECT_EQ(rvi_get_data2(s_, 1, kBinary, nullptr, 0, &ind, &oct), RVSQL_SUCCESS_WITH_INFO) << code(s_);
    EXPECT_EQ(ind, 100000);
    struct Step {
        srint2 rc;
        slength ind, oct;
    } steps[] = {{1, 100000, 40000}, {1, 60000, 40000}, {0, 20000, 20000}};
    std::string got;
    for (const Step& st : steps) {
        ASSERT_EQ(rvi_get_data2(s_, 1, kBinary, buf.data(), 40000, &ind, &oct), st.rc) << code(s_);
        if (st.rc == 1)
            EXPECT_EQ(code(s_), RVI_WARN_STRING_TRUNCATE);
        EXPECT_EQ(ind, st.ind);
        EXPECT_EQ(oct, st.oct);
        got.append(buf.data(), static_cast<size_t>(oct));
    }
    EXPECT_EQ(rvi_get_data2(s_, 1, kBinary, buf.data(), 40000, &ind, &oct), RVSQL_NO_DATA);
    EXPECT_TRUE(got == digit_pattern(100000));
    // The in-row TEXT in pieces of four characters, its trailing blanks kept.
    int calls = 0;
    EXPECT_EQ(get_all(2, RVSQL_C_CHAR, 5, &calls), "in the row  ");
    EXPECT_EQ(calls, 3);

    ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS);
    for (urint2 col : {1, 2}) {
        ind = 0;
        EXPECT_EQ(rvi_get_data(s_, col, kBinary, buf.data(), 40000, &ind), RVSQL_SUCCESS);
        EXPECT_EQ(ind, RVSQL_NULL_DATA);
        EXPECT_EQ(rvi_get_data(s_, col, kBinary, buf.data(), 40000, &ind), RVSQL_NO_DATA);
    }
    ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_get_data(s_, 1, kBinary, buf.data(), 40000, nullptr), RVSQL_SUCCESS);
    EXPECT_TRUE(std::string(buf.data(), 700) == digit_pattern(700));
    EXPECT_EQ(get_all(2, kWchar, 64, &calls).size(), 300u) << "150 characters as UTF-16";
    // A NULL without an indicator fails on the row's column.
    ASSERT_EQ(rvi_close_cursor(s_), RVSQL_SUCCESS);
    open("SELECT b FROM t WHERE id = 2");
    ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_get_data(s_, 1, kBinary, buf.data(), 40000, nullptr), RVSQL_ERROR);
    EXPECT_EQ(code(s_), RVI_ERR_INDICATOR_POINTER);
}

TEST_P(LobForms, BoundColumnsByColumnAndByRow)
{
    fill_table();
    constexpr size_t kRows = 3, kLen = 600, kText = 16;
    for (bool by_row : {false, true}) {
        SCOPED_TRACE(by_row ? "row-wise" : "column-wise");
        rvi_close_cursor(s_); // the former pass's
        open("SELECT b, c FROM t ORDER BY id");
        struct Row {
            char b[kLen];
            slength ib;
            char c[kText];
            slength ic;
        };
        std::vector<char> b(kRows * kLen), c(kRows * kText);
        std::vector<slength> ib(kRows, -9), ic(kRows, -9);
        std::vector<Row> rows(kRows);
        std::vector<urint2> status(kRows, 99);
        ASSERT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<rpointer>(kRows), 0), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_ROW_STATUS_PTR, status.data(), 0), RVSQL_SUCCESS);
        if (by_row) {
            ASSERT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<rpointer>(sizeof(Row)), 0),
                      RVSQL_SUCCESS);
            ASSERT_EQ(rvi_bind_col(s_, 1, kBinary, rows[0].b, kLen, &rows[0].ib), RVSQL_SUCCESS);
            ASSERT_EQ(rvi_bind_col(s_, 2, RVSQL_C_CHAR, rows[0].c, kText, &rows[0].ic), RVSQL_SUCCESS);
        } else {
            ASSERT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<rpointer>(0), 0), RVSQL_SUCCESS);
            ASSERT_EQ(rvi_bind_col(s_, 1, kBinary, b.data(), kLen, ib.data()), RVSQL_SUCCESS);
            ASSERT_EQ(rvi_bind_col(s_, 2, RVSQL_C_CHAR, c.data(), kText, ic.data()), RVSQL_SUCCESS);
        }
        ulength n = 0;
        ASSERT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_ROWS_FETCHED_PTR, &n, 0), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS_WITH_INFO) << code(s_);
        EXPECT_EQ(n, kRows);
        for (size_t i = 0; i < kRows; ++i) {
            if (by_row) {
                memcpy(b.data() + i * kLen, rows[i].b, kLen);
                ib[i] = rows[i].ib;
                memcpy(c.data() + i * kText, rows[i].c, kText);
                ic[i] = rows[i].ic;
            }
        }
        // Row 1: BLOB truncated to 600 of 100000, TEXT whole; row 2 NULLs; row 3 BLOB truncated
        // to 600 of 700, TEXT (150 characters) to 15 and the terminator.
        EXPECT_EQ(ib, (std::vector<slength>{100000, RVSQL_NULL_DATA, 700}));
        EXPECT_EQ(ic, (std::vector<slength>{12, RVSQL_NULL_DATA, 150}));
        EXPECT_TRUE(std::string(b.data(), kLen) == digit_pattern(kLen));
        EXPECT_TRUE(std::string(b.data() + 2 * kLen, kLen) == digit_pattern(kLen));
        EXPECT_STREQ(c.data(), "in the row  ");
        EXPECT_EQ(std::string(c.data() + 2 * kText), digit_pattern(15));
        EXPECT_EQ(status, (std::vector<urint2>{RVSQL_ROW_SUCCESS_WITH_INFO, RVSQL_ROW_SUCCESS, RVSQL_ROW_SUCCESS_WITH_INFO}));
        const std::string w = std::to_string(RVI_WARN_STRING_TRUNCATE);
        std::vector<std::string> got = records();
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, (std::vector<std::string>{w + "@1,1", w + "@1,3", w + "@2,3"}));
        ASSERT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_ROW_STATUS_PTR, nullptr, 0), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<rpointer>(1), 0), RVSQL_SUCCESS);
    }
}

TEST_P(LobForms, LocatorsBoundAndByGetData)
{
    fill_table();
    open("SELECT b, c FROM t ORDER BY id");
    rhloblctr b = locator(), c = locator();
    slength ib = 0, ic = 0;
    ASSERT_EQ(rvi_bind_col(s_, 1, kLocator, &b, 8, &ib), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_bind_col(s_, 2, kLocator, &c, 8, &ic), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(ib, 8);
    EXPECT_EQ(ic, 8);
    slength len = 0;
    EXPECT_EQ(rvi_lob_get_length(b, &len), RVSQL_SUCCESS);
    EXPECT_EQ(len, 100000);
    EXPECT_EQ(rvi_lob_get_length(c, &len), RVSQL_SUCCESS);
    EXPECT_EQ(len, 12);
    char buf[64] = {};
    slength count = 0, bytes = 0;
    EXPECT_EQ(rvi_lob_read3(b, 99996, kBinary, 10, buf, sizeof buf, &count, &bytes), RVSQL_SUCCESS) << lob_code(b);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(bytes)), digit_pattern(100000).substr(99995));
    EXPECT_EQ(rvi_lob_read3(c, 1, RVSQL_C_CHAR, 6, buf, sizeof buf, &count, &bytes), RVSQL_SUCCESS) << lob_code(c);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(bytes)), "in the");
    // Row 2: NULL locators.
    ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(ib, RVSQL_NULL_DATA);
    EXPECT_EQ(rvi_lob_get_length(b, &len), RVSQL_SUCCESS);
    EXPECT_EQ(len, -1);
    // Row 3 through get-data into a third locator, on a statement without bound columns.
    rhstmt s2 = nullptr;
    ASSERT_EQ(rvi_alloc_stmt(con_, &s2), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_exec_direct(s2, "SELECT b FROM t WHERE id = 3"), RVSQL_SUCCESS) << code(s2);
    EXPECT_EQ(rec(s2)->rs_form, form_);
    ASSERT_EQ(rvi_fetch(s2, nullptr), RVSQL_SUCCESS) << code(s2);
    rhloblctr g = locator();
    slength ind = 0;
    EXPECT_EQ(rvi_get_data(s2, 1, kLocator, nullptr, 0, &ind), RVSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(ind, 8);
    EXPECT_EQ(rvi_get_data(s2, 1, kLocator, &g, 8, &ind), RVSQL_SUCCESS) << code(s2);
    EXPECT_EQ(rvi_get_data(s2, 1, kLocator, &g, 8, &ind), RVSQL_NO_DATA);
    EXPECT_EQ(rvi_lob_get_length(g, &len), RVSQL_SUCCESS);
    EXPECT_EQ(len, 700);
    EXPECT_EQ(rvi_free_stmt(s2), RVSQL_SUCCESS);
    // A locator over a column that is no LOB is refused in either form.
    ASSERT_EQ(rvi_close_cursor(s_), RVSQL_SUCCESS);
    open("SELECT id FROM t ORDER BY id");
    ASSERT_EQ(rvi_bind_col(s_, 1, kLocator, &b, 8, &ib), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_fetch(s_, nullptr), RVSQL_ERROR);
    EXPECT_EQ(code(s_), RVI_ERR_C_TYPE);
}

INSTANTIATE_TEST_SUITE_P(RowAndBatch, LobForms, ::testing::Values(uint8_t{0}, uint8_t{1}, uint8_t{2}),
                         [](const ::testing::TestParamInfo<uint8_t>& i) { return "form" + std::to_string(i.param); });

// Column-wise binding over a result in batch form: LOB columns bound with length cells only
// (through the ARD's fields; binding without a buffer would unbind): a BLOB read as bytes takes
// each value's length from its descriptor without a warning, a locator column 8 bytes; NULLs
// -1.  A TEXT's descriptor counts characters, not the bytes of the C type: in the row the value
// is measured, out of it the length is not known without reading it (no total, 70004 as a
// length query answers).
class LobBatchLengths : public LobForms {
  protected:
    // Binds column col of the ARD with C type ctype and only the length cells lens.
    void lengths_only(rhdesc ard, srint2 col, srint2 ctype, slength* lens)
    {
        ASSERT_EQ(rvi_set_desc_field(ard, col, 2, reinterpret_cast<rpointer>(intptr_t{ctype}), 0),
                  RVSQL_SUCCESS);
        ASSERT_EQ(rvi_set_desc_field(ard, col, 1009, lens, 0), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_set_desc_field(ard, col, 1004, lens, 0), RVSQL_SUCCESS);
    }
    // The row set of the three rows of fill_table with columns b, c and b as a locator.
    void fetch_lengths(srint2 want, std::vector<slength>* ib, std::vector<slength>* ic,
                       std::vector<slength>* il, std::vector<urint2>* status)
    {
        open("SELECT b, c, b FROM t ORDER BY id");
        rhdesc ard = nullptr;
        ASSERT_EQ(rvi_get_stmt_attr(s_, 10010, &ard, 0, nullptr), RVSQL_SUCCESS);
        ib->assign(3, -9);
        ic->assign(3, -9);
        il->assign(3, -9);
        status->assign(3, 99);
        ASSERT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<rpointer>(3), 0),
                  RVSQL_SUCCESS);
        ASSERT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_ROW_STATUS_PTR, status->data(), 0), RVSQL_SUCCESS);
        lengths_only(ard, 1, kBinary, ib->data());
        lengths_only(ard, 2, RVSQL_C_CHAR, ic->data());
        lengths_only(ard, 3, kLocator, il->data());
        ulength n = 0;
        ASSERT_EQ(rvi_fetch(s_, &n), want) << code(s_);
        EXPECT_EQ(n, 3u);
    }
};

TEST_P(LobBatchLengths, LengthCellsOnlyTakeTheDescriptorsLengths)
{
    fill_table();
    std::vector<slength> ib, ic, il;
    std::vector<urint2> status;
    fetch_lengths(RVSQL_SUCCESS_WITH_INFO, &ib, &ic, &il, &status);
    EXPECT_EQ(ib, (std::vector<slength>{100000, RVSQL_NULL_DATA, 700}));
    EXPECT_EQ(ic, (std::vector<slength>{12, RVSQL_NULL_DATA, RVSQL_NO_TOTAL}))
        << "in the row its bytes; out of it 150 characters, whose bytes are not known";
    EXPECT_EQ(il, (std::vector<slength>{8, RVSQL_NULL_DATA, 8}));
    EXPECT_EQ(status, (std::vector<urint2>{RVSQL_ROW_SUCCESS, RVSQL_ROW_SUCCESS, RVSQL_ROW_SUCCESS_WITH_INFO}));
    EXPECT_EQ(records(), std::vector<std::string>{std::to_string(RVI_WARN_STRING_TRUNCATE) + "@2,3"});
    EXPECT_EQ(count_cmd(CMD_GET_DATA), 0u) << "lengths only: no value is read";
}

INSTANTIATE_TEST_SUITE_P(Batch, LobBatchLengths, ::testing::Values(uint8_t{1}, uint8_t{2}),
                         [](const ::testing::TestParamInfo<uint8_t>& i) {
                             return "form" + std::to_string(i.param);
                         });

// The same over descriptors that announce no length (kind 2 with 0xFFFFFFFF, kind 4 with -1):
// the out-of-row values' rows fail with -70060 instead of taking a length that is none.
using FormKind4 = std::tuple<uint8_t, bool>; // result form, descriptors of kind 4

class LobBatchUnknown : public LobRead, public ::testing::WithParamInterface<FormKind4> {
  protected:
    void SetUp() override
    {
        form_ = std::get<0>(GetParam());
        kind4_ = std::get<1>(GetParam());
        len_unknown_ = true;
        LobRead::SetUp();
    }
};

TEST_P(LobBatchUnknown, UnknownLengthsAreRefusedPerRow)
{
    exec("CREATE TABLE t(id INTEGER PRIMARY KEY, b BLOB)");
    exec("INSERT INTO t VALUES (1, CAST(" + digit_pattern_sql(1000) + " AS BLOB)), (2, NULL), (3, x'0102')");
    exec("SELECT b FROM t ORDER BY id");
    rhdesc ard = nullptr;
    ASSERT_EQ(rvi_get_stmt_attr(s_, 10010, &ard, 0, nullptr), RVSQL_SUCCESS);
    std::vector<slength> ib(3, -9);
    std::vector<urint2> status(3, 99);
    ASSERT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<rpointer>(3), 0),
              RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_ROW_STATUS_PTR, status.data(), 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_desc_field(ard, 1, 2, reinterpret_cast<rpointer>(intptr_t{kBinary}), 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_desc_field(ard, 1, 1009, ib.data(), 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_desc_field(ard, 1, 1004, ib.data(), 0), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS_WITH_INFO) << code(s_);
    EXPECT_EQ(ib, (std::vector<slength>{-9, RVSQL_NULL_DATA, 2})) << "the failed row's cell untouched";
    EXPECT_EQ(status, (std::vector<urint2>{RVSQL_ROW_ERROR, RVSQL_ROW_SUCCESS, RVSQL_ROW_SUCCESS}));
    rvi_stmt* st = rec(s_);
    ASSERT_EQ(st->diag.count, 1);
    const rvi_diag_rec* r = rvi_get_diag_nth_rec(&st->diag, 1);
    EXPECT_EQ(r->code, RVI_ERR_ROW_TOO_LONG);
    EXPECT_EQ(r->col, 1);
    EXPECT_EQ(r->row, 1);
}

INSTANTIATE_TEST_SUITE_P(Batch, LobBatchUnknown,
                         ::testing::Combine(::testing::Values(uint8_t{1}, uint8_t{2}), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<FormKind4>& i) {
                             return "form" + std::to_string(std::get<0>(i.param)) +
                                    (std::get<1>(i.param) ? "_kind4" : "_kind2");
                         });

} // namespace

} // namespace rvi_t_lob_read_peer_test
