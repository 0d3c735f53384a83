// The parameter conversion row buffer: fixed growth steps, the nearly-full mark and the
// hand-over of complete rows into a request message.

#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/msgbuf.h"
#include "stmt/cnvt_rowbuf.h"
#include "stmt/stmt.h"
#include "stmt_fixture.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <memory>

namespace rvi_t_cnvt_rowbuf_test { // own names: the test programs are unity builds

namespace {

using RowBuf = stmttest::ConFixture;

TEST_F(RowBuf, GrowsThroughFourFixedSizesKeepingItsBytes)
{
    rvi_stmt* s = new_stmt();
    ASSERT_EQ(rvi_alloc_cnvt_rowbuf(s), RVI_WARN_SUCCESS);
    cnvt_rowbuf* b = s->cvt_buf;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->cap, 49152u);
    EXPECT_EQ(rvi_alloc_cnvt_rowbuf(s), RVI_WARN_SUCCESS); // once per statement
    EXPECT_EQ(s->cvt_buf, b);
    uint32_t room = 0;
    uint8_t* p = rvi_get_cnvt_rowbuf(b, &room);
    EXPECT_EQ(room, 49152u);
    for (uint32_t i = 0; i < 1000; ++i)
        p[i] = static_cast<uint8_t>(i * 7);
    rvi_add_cnvt_rowbuf(b, 1000);
    const struct {
        int32_t rc;
        uint32_t cap;
    } steps[] = {{RVI_WARN_SUCCESS, 98304u},
                 {RVI_WARN_SUCCESS, 4227072u},
                 {RVI_WARN_SUCCESS, 67141632u},
                 {RVI_ERR_ROW_TOO_LONG, 67141632u}};
    for (const auto& st : steps) {
        EXPECT_EQ(rvi_inc_cnvt_rowbuf(b), st.rc);
        EXPECT_EQ(b->cap, st.cap);
        EXPECT_EQ(b->used, 1000u);
        bool same = true;
        for (uint32_t i = 0; i < 1000; ++i)
            same = same && b->data[i] == static_cast<uint8_t>(i * 7);
        EXPECT_TRUE(same) << st.cap;
    }
    // A size outside the sequence does not grow either.
    b->cap = 50000;
    EXPECT_EQ(rvi_inc_cnvt_rowbuf(b), RVI_ERR_ROW_TOO_LONG);
    b->cap = 67141632u;
    rvi_destroy_cnvt_rowbuf(s);
    EXPECT_EQ(s->cvt_buf, nullptr);
}

TEST_F(RowBuf, NearlyFullAboveCapacityLessOneValue)
{
    rvi_stmt* s = new_stmt();
    ASSERT_EQ(rvi_alloc_cnvt_rowbuf(s), RVI_WARN_SUCCESS);
    cnvt_rowbuf* b = s->cvt_buf;
    const struct {
        uint32_t used;
        int32_t full;
        const char* why;
    } rows[] = {
        {0, 0, "empty"},
        {16382, 0, "49,152 - 32,770 = 16,382 still leaves room for a value"},
        {16383, 1, "one byte more does not"},
        {49152, 1, "full"},
    };
    for (const auto& r : rows) {
        b->used = r.used;
        EXPECT_EQ(rvi_cnvt_rowbuf_nearly_full(b), r.full) << r.why;
    }
    b->used = 0;
}

TEST_F(RowBuf, RowMarksAndFlushIntoTheMessage)
{
    rvi_stmt* s = new_stmt();
    ASSERT_EQ(rvi_alloc_cnvt_rowbuf(s), RVI_WARN_SUCCESS);
    cnvt_rowbuf* b = s->cvt_buf;
    auto put = [b](const char* text) {
        uint32_t room = 0;
        uint8_t* p = rvi_get_cnvt_rowbuf(b, &room);
        memcpy(p, text, strlen(text));
        rvi_add_cnvt_rowbuf(b, static_cast<uint32_t>(strlen(text)));
    };
    put("row1|");
    rvi_set_cnvt_rowbuf_row_off(b);
    put("row2|");
    rvi_set_cnvt_rowbuf_row_off(b);
    put("bad");
    rvi_reset_cnvt_buf_used_bytes(b); // a failed conversion drops its partial row
    EXPECT_EQ(b->used, 10u);
    put("par"); // the row being converted when the buffer is flushed

    std::unique_ptr<msgbuf, void (*)(msgbuf*)> m(static_cast<msgbuf*>(malloc(sizeof(msgbuf))), [](msgbuf* x) {
        msgbuf_free_tail(x);
        free(x);
    });
    msgbuf_init(m.get(), MSGBUF_KIND_HEAP);
    rvi_flush_rowbuf(s, m.get());
    EXPECT_EQ(m->total, 64u + 10u);
    EXPECT_EQ(memcmp(m->first_data + 64, "row1|row2|", 10), 0);
    EXPECT_EQ(b->used, 3u);
    EXPECT_EQ(b->row_start, 0u);
    EXPECT_EQ(memcmp(b->data, "par", 3), 0);
    // Nothing complete: nothing written.
    rvi_flush_rowbuf(s, m.get());
    EXPECT_EQ(m->total, 74u);
    // More room asked than there is: the used length stops at the capacity.
    rvi_add_cnvt_rowbuf(b, 100000);
    EXPECT_EQ(b->used, b->cap);
}

} // namespace

}  // namespace rvi_t_cnvt_rowbuf_test
