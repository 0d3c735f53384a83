// Fetch and more-results answers written by hand: the end of the rows with its total, rows
// handed to the cursor from the fetch start, the end of the results, a next result that is not
// a result set, one that is, and truncations refused without reading past the bytes received.

#include "stmt/rvi_resp_rs.h"

#include "mem/mem2_pool.h"
#include "resp_exec_util.h"
#include "rvi/rvi_module.h"
#include "stmt/cursor.h"
#include "stmt/rvi_resp_exec.h"

namespace rvi_t_resp_rs_test { // own names: the test programs are unity builds

namespace {

using namespace respexec;
using peertest::hex;

class RespRs : public RespFixture {
  protected:
    // A statement with an open row-record result of one column.
    rvi_stmt* open_stmt()
    {
        rvi_stmt* s = new_stmt();
        ExecHead e;
        e.stmt_code = 160;
        e.ncols = 1;
        e.row_count = INT64_MAX;
        put(exec_answer(e, hex(kIdDesc)));
        int32_t tran = 0, replay = 0;
        EXPECT_EQ(rvi_resp_exec_low(s, buf_, &tran, &replay), 0);
        EXPECT_NE(s->cursor, nullptr);
        return s;
    }
};

TEST_F(RespRs, FetchEndOfRowsGives100WithTheTotal)
{
    rvi_stmt* s = open_stmt();
    ASSERT_NE(s->cursor, nullptr);
    EXPECT_EQ(s->cursor->total_rows, INT64_MAX);
    int64_t rows = -1;
    put(fetch_answer(-7036, 10, 0, {}));
    EXPECT_EQ(rvi_resp_fetch(s, 10, buf_, &rows), RVSQL_NO_DATA);
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(s->cursor->total_rows, 10);
    EXPECT_EQ(s->diag.count, 0);
    EXPECT_EQ(filled().calls, 0);
}

TEST_F(RespRs, FetchHandsItsRowsFromTheStart)
{
    rvi_stmt* s = open_stmt();
    const Bytes row = hex(kRow42);
    const Bytes msg = fetch_answer(0, 12, 1, row);
    put(msg);
    int64_t rows = -1;
    ASSERT_EQ(rvi_resp_fetch(s, 5, buf_, &rows), 0);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(s->cursor->total_rows, 12);
    EXPECT_EQ(filled().first, 5);
    EXPECT_EQ(filled().rows, 1);
    EXPECT_EQ(filled().data, row);
    // A cut header is malformed; a cut body reaches the filler only as far as it arrived.
    for (uint32_t n = 0; n < msg.size(); ++n) {
        rvi_diag_clear(&s->diag);
        filled() = Filled{};
        put(msg, n);
        const int32_t rc = rvi_resp_fetch(s, 5, buf_, &rows);
        if (n < MSG_HEAD_SIZE) {
            EXPECT_EQ(rc, -1) << n;
            EXPECT_EQ(code(s), RVI_ERR_COMM_MESSAGE) << n;
        } else {
            EXPECT_EQ(rc, 0) << n;
            EXPECT_EQ(filled().data.size(), n - MSG_HEAD_SIZE) << n;
        }
    }
}

// A level-9 record of the one INTEGER column: length 22, a ROWID ending in the row's number, the
// value's offset 16, then its length 4 and the value.
Bytes id_record(int32_t v)
{
    Bytes r = hex("16 00 00 00 00 00 00 00 00 00 00 00 00 00 10 00 04 00 00 00 00 00");
    peertest::p32(r, 10, static_cast<uint32_t>(v));
    peertest::p32(r, 18, static_cast<uint32_t>(v));
    return r;
}

// A fetch answer that arrived in a heap block of the buffer's own is not copied: the cursor takes
// the block over (the records 64 bytes in) and gives the block of its former rows back as the area
// of a later answer.  Over answers in the inline area, in new blocks and in the block given back,
// smaller and larger than it, and a broken one, the rows held are those of the last answer.
TEST_F(RespRs, FetchRowsAreTakenOverWithTheAnswersBlock)
{
    rvi_stmt* s = open_stmt();
    rvi::resp_rs_detail::set_row_filler(nullptr); // the library's filler
    msgbuf* b = static_cast<msgbuf*>(malloc(sizeof(msgbuf)));
    ASSERT_NE(b, nullptr);
    msgbuf_init(b, MSGBUF_KIND_HEAP);
    enum Area { kInline, kNewBlock, kGivenBack };
    // Answers are 64 + 22 x rows bytes.
    const struct {
        int32_t rows;
        bool broken; // one row more announced than sent
        Area area;   // where the answer lands
        const char* why;
    } steps[] = {
        {2000, false, kNewBlock, "44,064 bytes: a block made for it, taken"},
        {1000, false, kInline, "22,064 bytes: in the inline area, copied into the block held"},
        {2500, false, kNewBlock, "55,064 bytes: larger than any; the 44,064-byte block goes back"},
        {1800, false, kGivenBack, "39,664 bytes: in the block given back, taken in turn"},
        {2400, false, kGivenBack, "52,864 bytes: in the 55,064-byte block given back"},
        {2600, true, kNewBlock, "a broken answer of 57,264 bytes: taken, refused, no rows held"},
        {1500, false, kGivenBack, "33,064 bytes after it: rows held again"},
        {3000, false, kNewBlock, "66,064 bytes: larger than the block given back"},
    };
    int64_t first = 0;
    for (const auto& st : steps) {
        SCOPED_TRACE(st.why);
        Bytes body;
        for (int32_t i = 0; i < st.rows; ++i) {
            const Bytes r = id_record(static_cast<int32_t>(first) + i);
            body.insert(body.end(), r.begin(), r.end());
        }
        const Bytes msg = fetch_answer(0, 100000, st.rows + (st.broken ? 1 : 0), body);
        // As the exchange receives it.
        const uint32_t cap = msgbuf_recv_area(b);
        const Area area = msg.size() <= cap ? (b->recv == b->recv_inline ? kInline : kGivenBack) : kNewBlock;
        ASSERT_EQ(area, st.area);
        if (area == kNewBlock)
            b->recv = static_cast<uint8_t*>(mem_malloc_ex(rvi_mdl_get_env(), static_cast<uint32_t>(msg.size()),
                                                          __FILE__, __LINE__));
        ASSERT_NE(b->recv, nullptr);
        memcpy(b->recv, msg.data(), msg.size());
        b->recv_len = static_cast<uint32_t>(msg.size());
        msgbuf_recv_landed(b);
        uint8_t* const landed = b->recv;

        rvi_diag_clear(&s->diag);
        int64_t rows = -1;
        const int32_t rc = rvi_resp_fetch(s, first, b, &rows);
        rowbuf* rb = rvi_cursor_rowbuf(s->cursor);
        ASSERT_NE(rb, nullptr);
        if (area == kInline) {
            EXPECT_NE(rb->data, landed + MSG_HEAD_SIZE) << "copied";
            EXPECT_EQ(b->recv_len, msg.size()) << "the answer stays with the buffer";
        } else {
            EXPECT_EQ(rb->data, landed + MSG_HEAD_SIZE) << "taken over, not copied";
            EXPECT_EQ(b->recv, b->recv_inline) << "the buffer no longer holds the answer";
            EXPECT_EQ(b->recv_len, 0u);
        }
        if (st.broken) {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(code(s), RVI_ERR_COMM_MESSAGE);
            EXPECT_EQ(s->cursor->buf_rows, 0) << "no rows of a broken answer are offered";
            continue;
        }
        ASSERT_EQ(rc, 0) << code(s);
        EXPECT_EQ(rows, st.rows);
        EXPECT_EQ(s->cursor->buf_first, first);
        ASSERT_EQ(s->cursor->buf_rows, st.rows);
        EXPECT_EQ(rb->buf_len, body.size());
        for (int32_t i = 0; i < st.rows; ++i) {
            ASSERT_EQ(rb->recs[i], rb->data + 22 * i) << "row " << i;
            ASSERT_EQ(rb->offs[i][0], 18) << "row " << i;
            ASSERT_EQ(rb->lens[i][0], 4) << "row " << i;
            int32_t v = 0;
            memcpy(&v, rb->recs[i] + rb->offs[i][0], 4);
            ASSERT_EQ(v, first + i) << "row " << i;
        }
        first += st.rows;
    }
    // The cursor's block goes with the statement, the block kept for the next answer with the buffer
    // (both with the frame layer's allocator; a mismatch or a leak fails under the sanitizers).
    msgbuf_free_tail(b);
    free(b);
}

TEST_F(RespRs, FetchFailuresAndWarnings)
{
    struct Case {
        const char* why;
        int32_t rc;
        int32_t rows;
        const char* body;
        int32_t result;
        int32_t first_code;
    } cases[] = {
        {"server error with its text", -6804, 0, "00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 65", -1,
         -6804},
        {"server error, block cut", -6804, 0, "00 00 00 00 00 00 00 00 00 00 00 00 05 00 00 00 65", -1,
         RVI_ERR_COMM_MESSAGE},
        {"negative row count", 0, -1, "", -1, RVI_ERR_COMM_MESSAGE},
        {"warning 116 recorded", 116, 1, kRow42, 0, 116},
        {"121 is not a warning here", 121, 1, kRow42, 0, 0},
        {"silent code 104", 104, 1, kRow42, 0, 0},
    };
    for (const Case& c : cases) {
        rvi_stmt* s = open_stmt();
        put(fetch_answer(c.rc, 3, c.rows, hex(c.body)));
        int64_t rows = 0;
        EXPECT_EQ(rvi_resp_fetch(s, 0, buf_, &rows), c.result) << c.why;
        EXPECT_EQ(code(s), c.first_code) << c.why;
    }
}

TEST_F(RespRs, BatchFetchEndGives100AndBrokenBlocksAreRefused)
{
    rvi_stmt* s = open_stmt();
    put(fetch_answer(-7036, 4, 0, {}));
    EXPECT_EQ(rvi_resp_fetch_bdta(s, buf_), RVSQL_NO_DATA);
    EXPECT_EQ(s->cursor->total_rows, 4);
    put(fetch_answer(100, 4, 2, hex("00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E")));
    // Its "block" says it is 0x09080706 bytes long: past the 15 bytes received.
    EXPECT_EQ(rvi_resp_fetch_bdta(s, buf_), -1);
    EXPECT_EQ(code(s), RVI_ERR_COMM_MESSAGE);
    EXPECT_EQ(filled().calls, 0);
}

TEST_F(RespRs, MoreResultsEndAndANonQueryResult)
{
    rvi_stmt* s = open_stmt();
    s->exec_svr = 0;
    s->no_more_results = 0;
    // 111: no further result.
    ExecHead e;
    e.rc = 111;
    e.stmt_code = 0;
    put(exec_answer(e, {}));
    EXPECT_EQ(rvi_resp_more_result(s, buf_), RVSQL_NO_DATA);
    EXPECT_EQ(s->no_more_results, 1);
    EXPECT_EQ(s->exec_svr, -1);
    EXPECT_EQ(s->cursor->valid, 0);
    EXPECT_EQ(s->cursor_open, 0);
    EXPECT_EQ(s->ird.count, 0);

    // Function code 2 (an INSERT): the cursor is reset and no new one opens.
    rvi_stmt* t = open_stmt();
    t->diag.func_code = 0;
    e.rc = 0;
    e.stmt_code = 157;
    e.ncols = 1;
    e.row_count = 4;
    e.pos_byte = 3;
    put(exec_answer(e, hex(kIdDesc)));
    EXPECT_EQ(rvi_resp_more_result(t, buf_), 0);
    EXPECT_EQ(t->last_fcode, 2);
    EXPECT_EQ(t->diag.func_code, 2);
    EXPECT_EQ(t->diag.row_count, 4);
    EXPECT_EQ(t->updatable, 3);
    EXPECT_EQ(t->cursor->valid, 0);
    EXPECT_EQ(t->cursor_open, 0);
    EXPECT_EQ(t->ird.count, 0);
}

TEST_F(RespRs, MoreResultsOpensTheNextResultSet)
{
    rvi_stmt* s = open_stmt();
    s->diag.func_code = 28;
    ExecHead e;
    e.stmt_code = 160;
    e.ncols = 1;
    e.row_count = 1;
    e.rows = 1;
    Bytes body = hex(kIdDesc);
    const Bytes row = hex(kRow42);
    body.insert(body.end(), row.begin(), row.end());
    const Bytes msg = exec_answer(e, body);
    put(msg);
    ASSERT_EQ(rvi_resp_more_result(s, buf_), 0);
    EXPECT_EQ(s->diag.func_code, 28); // kept: it was set
    EXPECT_EQ(s->last_fcode, 1);
    EXPECT_EQ(s->cursor->valid, 1);
    EXPECT_EQ(s->cursor->total_rows, 1);
    EXPECT_EQ(s->ird.count, 1);
    EXPECT_EQ(filled().data, row);
    for (uint32_t n = 0; n < MSG_HEAD_SIZE + 43; ++n) {
        rvi_diag_clear(&s->diag);
        put(msg, n);
        EXPECT_EQ(rvi_resp_more_result(s, buf_), -1) << n;
        EXPECT_EQ(code(s), RVI_ERR_COMM_MESSAGE) << n;
    }
}

TEST_F(RespRs, RawBatchBufferIsReplacedByNeededPlusSlack)
{
    uint8_t* data = nullptr;
    uint32_t cap = 0;
    ASSERT_EQ(rvi_realloc_bdta_rs_buf(&data, &cap, 100), RVI_WARN_SUCCESS);
    EXPECT_EQ(cap, 1124u);
    ASSERT_NE(data, nullptr);
    data[1123] = 1;
    EXPECT_EQ(rvi_realloc_bdta_rs_buf(&data, &cap, UINT32_MAX - 10), RVI_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(cap, 1124u);
    ri_free(&rvi_mem_mgmt, data);
}

} // namespace

}  // namespace rvi_t_resp_rs_test
