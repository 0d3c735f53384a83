// Get-data on a statement whose current row sits in the row buffer: held rows put together by
// hand (records worked out byte by byte, their index written out beside them), the output
// parameter area, and a query answered by the protocol peer.

#include "conv/rvi_text.h"
#include "conv/rvi_types.h"
#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/msg_test_util.h"
#include "rvi/rvi_cmd.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_diag.h"
#include "rvi/rvi_trace.h"
#include "stmt/cursor.h"
#include "stmt/desc.h"
#include "stmt/get_data.h"
#include "stmt/rowbuf.h"
#include "stmt/rvi_req_stmt.h"
#include "stmt/rvi_resp_exec.h"
#include "stmt/rvi_resp_rs.h"
#include "stmt/stmt.h"
#include "stmt_fixture.h"
#include "support/temp_dir.h"
#include "text/charset.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace rvi_t_get_data_test { // own names: the test programs are unity builds

namespace {

using peertest::Bytes;
using peertest::hex;

// One column description for describe() to copy into the statement's row descriptor. Its place in
// the vector decides the column number: the entry at index 0 becomes record 1.
struct Col {
    int32_t type;
    int32_t len;
    int32_t scale;
    const char* name;
};

// A held row: the record and, per column, the offset of its value proper and its length (-2
// NULL), as the row buffer indexes them.
struct HandRow {
    // The bytes use the little-endian layout that index_rows() walks further down: 2 bytes of
    // record length, 12 of ROWID, 2 per column for the offset table, then the values, each behind
    // a 2-byte length.
    Bytes rec;
    // Counted from the start of the record, not of the buffer, and pointing past the length
    // prefix. In row_hello the first value begins at 20 with the prefix 0B 00, so its entry is 22.
    std::vector<int32_t> offs;
    std::vector<int32_t> lens;
};

// Level 9, three columns.  Length 41; ROWID 00 01 00 00 00 02 00 00 00 00 00 07; offsets 20, 33,
// 39; "hello world" (11), INTEGER 42, NULL.
HandRow row_hello()
{
    // The numbers add up as 2 + 12 + 3 * 2 = 20 for the head, then 2 + 11 up to 33, 2 + 4 up to
    // 39, and the two marker bytes FE FF up to 41. The NULL still gets an offset, 41, just past
    // its marker. Tests reuse these figures, so a change to the text moves the offsets after it
    // and the record length.
    return {hex("29 00"
                "00 01 00 00 00 02 00 00 00 00 00 07"
                "14 00 21 00 27 00"
                "0B 00 68 65 6C 6C 6F 20 77 6F 72 6C 64"
                "04 00 2A 00 00 00"
                "FE FF"),
            {22, 35, 41},
            {11, 4, -2}};
}

// Length 32; ROWID ...08; offsets 20, 24, 30; "hi", INTEGER 7, NULL.
HandRow row_hi()
{
    // Same head of 20 bytes: "hi" takes 2 + 2 up to 24, the integer 2 + 4 up to 30, the marker
    // ends at 32. The ROWID differs from that of row_hello in its last byte alone, which lets
    // BookmarkColumn tell the two rows apart.
    return {hex("20 00"
                "00 01 00 00 00 02 00 00 00 00 00 08"
                "14 00 18 00 1E 00"
                "02 00 68 69"
                "04 00 07 00 00 00"
                "FE FF"),
            {22, 26, 32},
            {2, 4, -2}};
}

// Matches the three values of both hand rows in order and number. hold() takes its column count
// from the rows and describe() from this list, so the two have to stay in step.
const std::vector<Col> kCols = {{DT_VARCHAR, 20, 0, "S"}, {DT_INT, 4, 0, "N"}, {DT_VARCHAR, 20, 0, "Z"}};

// Fixture for tests without a server answer: a statement on the base fixture's connection whose
// descriptor and row buffer are filled by hand. A test calls describe(), then hold(), then reads;
// move_to() stands in for a fetch.
class GetData : public stmttest::ConFixture {
  protected:
    void SetUp() override
    {
        ConFixture::SetUp();
        // The hand rows carry a 12-byte ROWID and 2-byte offsets, the record form of this level,
        // so the level is set before a row is read.
        con_->proto_level = 9;
        con_->cnvt.client_code = PG_UTF8;
        con_->cnvt.svr_code = PG_UTF8;
        // The two direction flags are asked for after both character sets are stored in the same
        // structure, which is what the question is put to. Client and server are both UTF-8 here.
        con_->cnvt.to_svr = rvi_need_cnvt(&con_->cnvt, 1);
        con_->cnvt.from_svr = rvi_need_cnvt(&con_->cnvt, 0);
        s_ = new_stmt();
        ASSERT_NE(s_, nullptr);
        s_->valid = 1;
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so the statement may still
        // be null here. It goes before the base fixture's teardown because it was made on that
        // fixture's connection.
        if (s_ != nullptr)
            free_stmt(s_);
        ConFixture::TearDown();
    }
    // Sets the record count first, then fills the records, which are numbered from 1. An ASSERT in
    // a void helper returns from the helper alone; the calling test goes on with whatever was
    // described up to then.
    void describe(rvi_stmt* s, const std::vector<Col>& cols)
    {
        ASSERT_EQ(rvi_set_desc_count(&s->ird, static_cast<int32_t>(cols.size())), RVI_WARN_SUCCESS);
        for (size_t i = 0; i < cols.size(); ++i) {
            auto* ir = static_cast<ird_rec*>(rvi_desc_find_rec(&s->ird, static_cast<int32_t>(i + 1)));
            ASSERT_NE(ir, nullptr);
            ir->id.dtype.type = cols[i].type;
            ir->id.dtype.len = cols[i].len;
            ir->id.dtype.scale = cols[i].scale;
            // Derived from the type rather than given in Col, so a test turns a column into a LOB
            // just by naming a LOB type.
            ir->is_lob = static_cast<uint8_t>(rvi_dtype_is_lob(cols[i].type));
            snprintf(ir->id.name, sizeof ir->id.name, "%s", cols[i].name);
        }
    }
    // Holds rows from absolute row first (0-based) and stands on the first of them.
    void hold(rvi_stmt* s, const std::vector<HandRow>& rows, int64_t first = 0, int64_t total = -1)
    {
        // Taken from the library's allocator, since the cursor ends up belonging to the statement
        // and this helper does not free it. A cursor already on the statement is not looked at, so
        // hold() is meant for a statement that has none.
        auto* cur = static_cast<cursor*>(ri_malloc(&rvi_mem_mgmt, sizeof(cursor), __FILE__, __LINE__));
        ASSERT_NE(cur, nullptr);
        memset(cur, 0, sizeof(cursor));
        rvi_init_cursor(cur, RVI_RS_FORM_ROWS);
        Bytes all;
        // Where each record begins in the joined bytes. For row_hello followed by row_hi that is 0
        // and 41, with 73 bytes in total.
        std::vector<size_t> starts;
        for (const HandRow& r : rows) {
            starts.push_back(all.size());
            all.insert(all.end(), r.rec.begin(), r.rec.end());
        }
        rowbuf* rb = rvi_cursor_rowbuf(cur);
        rb->data = static_cast<uint8_t*>(ri_malloc(&rvi_mem_mgmt, all.size(), __FILE__, __LINE__));
        ASSERT_NE(rb->data, nullptr);
        memcpy(rb->data, all.data(), all.size());
        rb->buf_len = rb->buf_cap = static_cast<uint32_t>(all.size());
        // The first row speaks for the rest: rows must not be empty, and each row needs at least
        // this many entries in offs and lens.
        const auto ncols = static_cast<int32_t>(rows[0].offs.size());
        ASSERT_EQ(rvi_rowbuf_ensure_index(rb, static_cast<int64_t>(rows.size()), ncols), RVI_WARN_SUCCESS);
        for (size_t i = 0; i < rows.size(); ++i) {
            // Record pointers point into rb->data, so they are set after that block has been
            // allocated and filled. Offsets stay relative to the record: "hi" is at 41 + 22 = 63
            // in the buffer while its index entry remains 22.
            rb->recs[i] = rb->data + starts[i];
            for (int32_t c = 0; c < ncols; ++c) {
                rb->offs[i][c] = rows[i].offs[static_cast<size_t>(c)];
                rb->lens[i][c] = rows[i].lens[static_cast<size_t>(c)];
            }
        }
        cur->valid = 1;
        // With the default total of -1 the result ends with the last held row, for instance 0 + 2
        // = 2. A larger total makes a result of which the buffer holds only a part, as
        // RowNotHeldIsAskedOfTheServer needs.
        cur->total_rows = total >= 0 ? total : first + static_cast<int64_t>(rows.size());
        cur->buf_first = first;
        cur->buf_rows = static_cast<int64_t>(rows.size());
        // buf_first counts from 0 and pos from 1, so standing on the first held row means first +
        // 1.
        cur->pos = first + 1;
        cur->rowset_sz = 1;
        s->cursor = cur;
        s->cursor_open = 1;
        s->rs_form = RVI_RS_FORM_ROWS;
    }
    // Moves to absolute row p (0-based) as a fetch would: positions back to 0.
    void move_to(rvi_stmt* s, int64_t p)
    {
        // No check that row p is held: a test may move past the buffered rows on purpose.
        s->cursor->pos = p + 1;
        s->cursor->rowset_off = 0;
        // How far each column has been read is kept in the descriptor, not in the cursor. Without
        // this reset a column read to its end on the old row would answer RVSQL_NO_DATA on the new
        // one.
        rvi_reset_desc_ids_for_fetch(&s->ird);
    }
    // The usual set-up of a test: three columns, two held rows, standing on the first. Because
    // hold() does not release an earlier cursor, it is called once per statement.
    void standard()
    {
        describe(s_, kCols);
        hold(s_, {row_hello(), row_hi()});
    }
    // Copy of the parts of a diagnostic record that the tests compare. A code of 0 with row and
    // col 0 means that there was no record.
    struct Rec {
        int32_t code = 0;
        int32_t row = 0;
        int64_t col = 0;
    };
    // Asks for record 1 only if there is one, so a missing diagnostic shows up as a failed
    // comparison of codes instead of a null dereference.
    Rec first_rec(rvi_stmt* s)
    {
        Rec r;
        rvi_diag_rec* d = s->diag.count >= 1 ? rvi_get_diag_nth_rec(&s->diag, 1) : nullptr;
        if (d != nullptr) {
            r.code = d->code;
            r.row = d->row;
            r.col = d->col;
        }
        return r;
    }
    rvi_stmt* s_ = nullptr;
};

TEST_F(GetData, LongTextGoesOutInPiecesThenNoData)
{
    standard();
    // Five bytes hold four characters and the terminator, so the 11 characters go out as 4 + 4 +
    // 3.
    char buf[5];
    int64_t ind = 0;
    int64_t oct = 0;
    struct Step {
        int16_t rc;
        const char* text;
        int64_t ind; // what is still to come, this piece included
        int64_t oct;
    } steps[] = {
        {RVSQL_SUCCESS_WITH_INFO, "hell", 11, 4},
        {RVSQL_SUCCESS_WITH_INFO, "o wo", 7, 4},
        {RVSQL_SUCCESS, "rld", 3, 3},
    };
    for (const Step& st : steps) {
        // The filler is not zero, so a piece compares equal only if the call wrote the terminator
        // itself. The last piece, "rld", is shorter than the one before it.
        memset(buf, 'x', sizeof buf);
        // The indicator counts down by what went before: 11, then 11 - 4 = 7, then 7 - 4 = 3. The
        // octet length is that of the piece just written, without its terminator.
        ASSERT_EQ(rvi_get_data2(s_, 1, RVSQL_C_CHAR, buf, sizeof buf, &ind, &oct), st.rc) << st.text;
        EXPECT_STREQ(buf, st.text);
        EXPECT_EQ(ind, st.ind) << st.text;
        EXPECT_EQ(oct, st.oct) << st.text;
        if (st.rc == RVSQL_SUCCESS_WITH_INFO)
            EXPECT_EQ(first_rec(s_).code, RVI_WARN_STRING_TRUNCATE);
        else
            EXPECT_EQ(s_->diag.count, 0);
    }
    // The end is reported by a call of its own. The third call delivered the last piece with
    // RVSQL_SUCCESS, and the one after it finds nothing left.
    EXPECT_EQ(rvi_get_data2(s_, 1, RVSQL_C_CHAR, buf, sizeof buf, &ind, &oct), RVSQL_NO_DATA);
    // Another column of the same row is untouched by the first one's position.
    char n[8];
    ASSERT_EQ(rvi_get_data(s_, 2, RVSQL_C_CHAR, n, sizeof n, &ind), RVSQL_SUCCESS);
    EXPECT_STREQ(n, "42");
    // The next row starts every column afresh.
    move_to(s_, 1);
    // "hi" and its terminator fit in the five bytes, so a single call returns the whole value.
    // Column 1 had been read to its end on the row before.
    ASSERT_EQ(rvi_get_data(s_, 1, RVSQL_C_CHAR, buf, sizeof buf, &ind), RVSQL_SUCCESS);
    EXPECT_STREQ(buf, "hi");
    EXPECT_EQ(ind, 2);
}

TEST_F(GetData, FixedWidthValueOnceThenNoData)
{
    standard();
    struct Case {
        const char* why;
        int16_t ctype;
        int64_t cap;
    } cases[] = {
        {"as a 32-bit integer", RVSQL_C_SLONG, 4},
        {"as text", RVSQL_C_CHAR, 8},
    };
    for (const Case& c : cases) {
        // Each case reads the same column of the same row to its end, so the position has to be
        // put back before the next one.
        move_to(s_, 0);
        uint8_t buf[8] = {};
        int64_t ind = 0;
        const int16_t rc = rvi_get_data(s_, 2, c.ctype, buf, c.cap, &ind);
        EXPECT_EQ(rc, RVSQL_SUCCESS) << c.why;
        // The value is checked for the integer form alone; for text this case looks just at the
        // return codes. memcpy is used because the byte buffer need not be aligned for an int32_t.
        if (c.ctype == RVSQL_C_SLONG) {
            int32_t v = 0;
            memcpy(&v, buf, 4);
            EXPECT_EQ(v, 42);
            EXPECT_EQ(ind, 4);
        }
        EXPECT_EQ(rvi_get_data(s_, 2, c.ctype, buf, c.cap, &ind), RVSQL_NO_DATA) << c.why;
    }
    // A number is never cut: the converter refuses, and the value is still there afterwards.
    move_to(s_, 0);
    // "42" needs three bytes with its terminator and gets two. Long text would be cut and answered
    // with RVSQL_SUCCESS_WITH_INFO, but a number cut short would read as a different number.
    char two[2];
    int64_t ind = 0;
    ASSERT_EQ(rvi_get_data(s_, 2, RVSQL_C_CHAR, two, sizeof two, &ind), RVSQL_ERROR);
    EXPECT_EQ(first_rec(s_).code, RVI_ERR_BUFFER_NOT_ENOUGH);
    int32_t v = 0;
    // Succeeds without a move_to() in between, which shows that the refused call did not use the
    // value up.
    ASSERT_EQ(rvi_get_data(s_, 2, RVSQL_C_SLONG, &v, 4, &ind), RVSQL_SUCCESS);
    EXPECT_EQ(v, 42);
}

TEST_F(GetData, NullValueWithAndWithoutIndicator)
{
    standard();
    char buf[8];
    // Without an indicator: refused, and the position stays, so a corrected call still reads it.
    ASSERT_EQ(rvi_get_data(s_, 3, RVSQL_C_CHAR, buf, sizeof buf, nullptr), RVSQL_ERROR);
    Rec r = first_rec(s_);
    EXPECT_EQ(r.code, RVI_ERR_INDICATOR_POINTER);
    EXPECT_EQ(r.col, 3);
    // Rows and columns in a diagnostic count from 1: this is the first row, held at index 0, and
    // the third column.
    EXPECT_EQ(r.row, 1);
    int64_t ind = 0;
    // A start value that the call must overwrite: a NULL sets the octet length to 0 and reports
    // itself through the indicator.
    int64_t oct = 99;
    ASSERT_EQ(rvi_get_data2(s_, 3, RVSQL_C_CHAR, buf, sizeof buf, &ind, &oct), RVSQL_SUCCESS);
    EXPECT_EQ(ind, RVSQL_NULL_DATA);
    EXPECT_EQ(oct, 0);
    EXPECT_EQ(rvi_get_data(s_, 3, RVSQL_C_CHAR, buf, sizeof buf, &ind), RVSQL_NO_DATA);
}

TEST_F(GetData, LengthQueryLeavesThePosition)
{
    standard();
    int64_t ind = 0;
    // A null target asks for the length alone. Although the stated 64 bytes would hold the text,
    // the answer is a truncation warning, as nothing was delivered, and the indicator gives the
    // full 11.
    ASSERT_EQ(rvi_get_data(s_, 1, RVSQL_C_CHAR, nullptr, 64, &ind), RVSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(ind, 11);
    EXPECT_EQ(first_rec(s_).code, RVI_WARN_STRING_TRUNCATE);
    char buf[64];
    // Reads from the first character, so the length query before it moved nothing.
    ASSERT_EQ(rvi_get_data(s_, 1, RVSQL_C_CHAR, buf, sizeof buf, &ind), RVSQL_SUCCESS);
    EXPECT_STREQ(buf, "hello world");

    // A C type of fixed width answers its width without converting, and moves nothing either.
    int64_t oct = 99;
    // The 4 is the width of the C type asked for. The octet length is 0 because no byte was
    // written, and the start value of 99 shows that the call set it.
    ASSERT_EQ(rvi_get_data2(s_, 2, RVSQL_C_SLONG, nullptr, 0, &ind, &oct), RVSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(ind, 4);
    EXPECT_EQ(oct, 0);
    int32_t v = 0;
    ASSERT_EQ(rvi_get_data(s_, 2, RVSQL_C_SLONG, &v, 4, &ind), RVSQL_SUCCESS);
    EXPECT_EQ(v, 42);
}

TEST_F(GetData, TextFormsOfTheApplication)
{
    standard();
    // UTF-16: two bytes a unit and a zero unit after them.
    uint8_t w[16];
    // A non-zero filler again, so that the two zero bytes after the text can only come from the
    // call.
    memset(w, 0xAA, sizeof w);
    int64_t ind = 0;
    move_to(s_, 1);
    ASSERT_EQ(rvi_get_data(s_, 1, RVSQL_C_WCHAR, w, sizeof w, &ind), RVSQL_SUCCESS) << first_rec(s_).code;
    // "hi" becomes the units 0068 and 0069, low byte first, followed by a zero unit: six bytes
    // written. The indicator says 4, because it leaves the terminator out.
    EXPECT_EQ(Bytes(w, w + 6), hex("68 00 69 00 00 00"));
    EXPECT_EQ(ind, 4);
    // Without a terminator the whole buffer takes text.
    move_to(s_, 0);
    char t[5];
    ASSERT_EQ(rvi_get_data(s_, 1, RVSQL_C_CHAR_NOTERM, t, sizeof t, &ind), RVSQL_SUCCESS_WITH_INFO);
    // The length is given explicitly because this form writes no terminator; reading t as a C
    // string would run past its end. The 11 characters go out as "hello", " worl", and a last "d"
    // that is not fetched here.
    EXPECT_EQ(std::string(t, 5), "hello");
    ASSERT_EQ(rvi_get_data(s_, 1, RVSQL_C_CHAR_NOTERM, t, sizeof t, &ind), RVSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::string(t, 5), " worl");
}

// A piece either carries at least one character or the call fails with -70001: a buffer with
// room for the terminator alone (a UTF-16 buffer of 2 or 3 bytes, a character buffer of 1)
// answered "more" for ever without moving, and the documented loop "call again while
// RVSQL_SUCCESS_WITH_INFO" never ended.  The failed call leaves the position where it was.
TEST_F(GetData, APieceWithoutRoomForOneCharacterFailsInsteadOfAnsweringMore)
{
    standard();
    struct Row {
        // Each row gives a C type, the room offered and the expected return code. One UTF-16
        // character with its terminator takes 2 + 2 = 4 bytes, a narrow one 1 + 1 = 2, so 4 and 2
        // are the smallest sizes that make progress.
        int16_t ctype;
        int64_t cap;
        int16_t rc;
        const char* why;
    } rows[] = {
        {RVSQL_C_WCHAR, 2, RVSQL_ERROR, "UTF-16: room for the terminator only"},
        {RVSQL_C_WCHAR, 3, RVSQL_ERROR, "UTF-16: one byte more is still no unit"},
        {RVSQL_C_WCHAR, 4, RVSQL_SUCCESS_WITH_INFO, "UTF-16: one unit and the terminator"},
        {RVSQL_C_CHAR, 1, RVSQL_ERROR, "narrow: the terminator only"},
        {RVSQL_C_CHAR, 2, RVSQL_SUCCESS_WITH_INFO, "narrow: one character"},
        {RVSQL_C_CHAR, 0, RVSQL_ERROR, "a buffer of no bytes"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        // The rows that succeed consume a character, so each one starts again from the beginning
        // of the value.
        move_to(s_, 0);
        // Larger than the largest room offered, 4, so r.cap is what limits the call and not the
        // array.
        uint8_t buf[8];
        memset(buf, 0xAA, sizeof buf);
        int64_t ind = 0;
        ASSERT_EQ(rvi_get_data(s_, 1, r.ctype, buf, r.cap, &ind), r.rc);
        if (r.rc == RVSQL_ERROR) {
            const Rec e = first_rec(s_);
            EXPECT_EQ(e.code, RVI_ERR_DATA_BUFFER);
            EXPECT_EQ(e.row, 1);
            EXPECT_EQ(e.col, 1);
            // Nothing was consumed: a call with room reads the value from its start.
            char all[32];
            ASSERT_EQ(rvi_get_data(s_, 1, RVSQL_C_CHAR, all, sizeof all, &ind), RVSQL_SUCCESS);
            EXPECT_STREQ(all, "hello world");
        } else {
            // Holds for both forms: the first character is ASCII, and in UTF-16 its low byte comes
            // first.
            EXPECT_EQ(buf[0], 'h');
        }
    }
    // The documented loop ends: one UTF-16 unit a call, then the end.
    move_to(s_, 0);
    std::string got;
    int16_t rc = RVSQL_SUCCESS_WITH_INFO;
    int calls = 0;
    // The limit of 20 turns a call that makes no progress into a failed comparison instead of an
    // endless loop.
    while (rc == RVSQL_SUCCESS_WITH_INFO && calls < 20) {
        uint8_t w[4];
        int64_t ind = 0;
        rc = rvi_get_data(s_, 1, RVSQL_C_WCHAR, w, sizeof w, &ind);
        ++calls;
        if (rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO)
            got += static_cast<char>(w[0]);
    }
    EXPECT_EQ(rc, RVSQL_SUCCESS);
    EXPECT_EQ(got, "hello world");
    // One character a call makes 11 calls for "hello world". The eleventh already answers
    // RVSQL_SUCCESS, since the value is complete with it.
    EXPECT_EQ(calls, 11);
}

TEST_F(GetData, ConversionErrorKeepsThePositionAndNamesRowAndColumn)
{
    standard();
    move_to(s_, 1);
    char buf[8];
    int64_t ind = 0;
    // A LOB locator is no C type of a VARCHAR value.
    ASSERT_EQ(rvi_get_data(s_, 1, RVSQL_C_LOB_LOCATOR, buf, sizeof buf, &ind), RVSQL_ERROR);
    Rec r = first_rec(s_);
    EXPECT_EQ(r.code, RVI_ERR_TYPE_NOT_CONVERTIBLE);
    // The second row is the current one, at index 1, so the diagnostic says 2. With row_hello
    // current, the other tests see 1 here.
    EXPECT_EQ(r.row, 2);
    EXPECT_EQ(r.col, 1);
    // The refused call left the position alone: the same column can still be read in full with a
    // fitting type.
    ASSERT_EQ(rvi_get_data(s_, 1, RVSQL_C_CHAR, buf, sizeof buf, &ind), RVSQL_SUCCESS);
    EXPECT_STREQ(buf, "hi");
}

TEST_F(GetData, GatesBeforeAnyValue)
{
    standard();
    char buf[16];
    int64_t ind = 0;
    // arrange changes a freshly prepared statement so that one condition fails. It is a plain
    // function pointer, which works because the lambdas capture nothing.
    struct Case {
        const char* why;
        void (*arrange)(rvi_stmt*);
        uint16_t col;
        int16_t rc;
        int32_t code;
    } cases[] = {
        {"no open cursor", [](rvi_stmt* s) { s->cursor_open = 0; }, 1, RVSQL_ERROR,
         RVI_ERR_FUNCTION_SEQUENCE},
        {"before the first row", [](rvi_stmt* s) { s->cursor->pos = RVI_CURSOR_BEFORE_FIRST; }, 1,
         RVSQL_ERROR, RVI_ERR_CURSOR_STATUS},
        {"after the last row", [](rvi_stmt* s) { s->cursor->pos = RVI_CURSOR_AFTER_LAST; }, 1, RVSQL_ERROR,
         RVI_ERR_CURSOR_STATUS},
        {"bookmark column with bookmarks off", [](rvi_stmt*) {}, 0, RVSQL_ERROR, RVI_ERR_COLUMN_INDEX},
        {"column past the count", [](rvi_stmt*) {}, 4, RVSQL_ERROR, RVI_ERR_COLUMN_INDEX},
        {"forward-only with an array of 10", [](rvi_stmt* s) { s->ard.array_size = 10; }, 1, RVSQL_ERROR,
         RVI_ERR_CURSOR_POSITION},
    };
    for (const Case& c : cases) {
        // A new statement for each case: the changes made by arrange, such as a closed cursor or a
        // moved position, would otherwise reach the next one, and standard() needs a statement
        // without a cursor.
        free_stmt(s_);
        s_ = new_stmt();
        ASSERT_NE(s_, nullptr);
        s_->valid = 1;
        standard();
        c.arrange(s_);
        ASSERT_EQ(rvi_get_data(s_, c.col, RVSQL_C_CHAR, buf, sizeof buf, &ind), c.rc) << c.why;
        Rec r = first_rec(s_);
        EXPECT_EQ(r.code, c.code) << c.why;
        if (c.code != RVI_ERR_TYPE_NOT_CONVERTIBLE) {
            // These refusals concern the call and not a value, so row and column are both -1, even
            // where the column number itself was wrong.
            EXPECT_EQ(r.col, -1) << c.why;
            EXPECT_EQ(r.row, -1) << c.why;
        }
    }
    // A scrollable cursor may fetch several rows and still answer get-data.
    s_->rs_form = RVI_RS_FORM_ROWS;
    // s_ is still the statement of the last case, refused a moment ago with an array size of 10.
    // The cursor type is what makes the same call succeed, and the text is still unread because a
    // refusal consumes nothing.
    s_->cursor_type = 3;
    s_->ard.array_size = 10;
    EXPECT_EQ(rvi_get_data(s_, 1, RVSQL_C_CHAR, buf, sizeof buf, &ind), RVSQL_SUCCESS);

    EXPECT_EQ(rvi_get_data(nullptr, 1, RVSQL_C_CHAR, buf, sizeof buf, &ind), RVSQL_INVALID_HANDLE);
    // A statement marked as not valid is answered like a null handle. The mark is put back
    // afterwards, so TearDown frees the statement as SetUp made it.
    s_->valid = 0;
    EXPECT_EQ(rvi_get_data(s_, 1, RVSQL_C_CHAR, buf, sizeof buf, &ind), RVSQL_INVALID_HANDLE);
    s_->valid = 1;
}

// A LOB column's value is a LOB descriptor: five bytes are none, and are never read past.
TEST_F(GetData, LobColumnWithAMalformedDescriptorRefusedWithItsPlace)
{
    // The record stays that of row_hello and only the description changes: the value bytes 2A 00
    // 00 00, an INTEGER elsewhere, now have to pass as a LOB descriptor. Both the type and is_lob
    // come from describe().
    describe(s_, {{DT_VARCHAR, 20, 0, "S"}, {DT_CLOB, 0, 0, "C"}, {DT_VARCHAR, 20, 0, "Z"}});
    hold(s_, {row_hello()});
    char buf[16];
    int64_t ind = 0;
    ASSERT_EQ(rvi_get_data(s_, 2, RVSQL_C_CHAR, buf, sizeof buf, &ind), RVSQL_ERROR);
    Rec r = first_rec(s_);
    EXPECT_EQ(r.code, RVI_ERR_COMM_MESSAGE);
    EXPECT_EQ(r.col, 2);
    EXPECT_EQ(r.row, 1);
}

TEST_F(GetData, BookmarkColumn)
{
    standard();
    // Column 0 exists only while this is set; GatesBeforeAnyValue gets RVI_ERR_COLUMN_INDEX for it
    // otherwise.
    s_->use_bookmarks = 1;
    uint8_t buf[16];
    int64_t ind = 0;
    // The C type and the room come first.
    ASSERT_EQ(rvi_get_data(s_, 0, RVSQL_C_CHAR, buf, sizeof buf, &ind), RVSQL_ERROR);
    EXPECT_EQ(first_rec(s_).code, RVI_ERR_C_TYPE);
    EXPECT_EQ(first_rec(s_).col, 0);
    // The bookmark is the 12-byte ROWID of the record. It is not handed out in pieces, so 11 bytes
    // are refused instead of being filled and followed by a second call.
    ASSERT_EQ(rvi_get_data(s_, 0, RVSQL_C_BINARY, buf, 11, &ind), RVSQL_ERROR);
    EXPECT_EQ(first_rec(s_).code, RVI_ERR_DATA_BUFFER);
    int64_t oct = 0;
    move_to(s_, 1);
    ASSERT_EQ(rvi_get_data2(s_, 0, RVSQL_C_BINARY, buf, 12, &ind, &oct), RVSQL_SUCCESS);
    // Bytes 2 to 13 of the second record, just after its length field. The final 08 proves that
    // the current row was used and not the first one held.
    EXPECT_EQ(Bytes(buf, buf + 12), hex("00 01 00 00 00 02 00 00 00 00 00 08"));
    EXPECT_EQ(ind, 12);
    EXPECT_EQ(oct, 12);
    EXPECT_EQ(rvi_get_data(s_, 0, RVSQL_C_BINARY, buf, 12, &ind), RVSQL_NO_DATA);
}

TEST_F(GetData, IndexOutsideTheHeldBytesIsRefused)
{
    standard();
    // An offset past the record and a length running past the buffer.
    rowbuf* rb = rvi_cursor_rowbuf(s_->cursor);
    // The two hand rows take 41 + 32 = 73 bytes together, so 4000 lies outside the buffer and not
    // merely outside the record.
    rb->offs[0][0] = 4000;
    char buf[16];
    int64_t ind = 0;
    ASSERT_EQ(rvi_get_data(s_, 1, RVSQL_C_CHAR, buf, sizeof buf, &ind), RVSQL_ERROR);
    EXPECT_EQ(first_rec(s_).code, RVI_ERR_COMM_MESSAGE);
    // The right offset is put back so that the length alone is wrong: 22 + 1000 reaches far beyond
    // the 73 bytes held. The refusal before it did not move the position, or this call would
    // answer RVSQL_NO_DATA.
    rb->offs[0][0] = 22;
    rb->lens[0][0] = 1000;
    ASSERT_EQ(rvi_get_data(s_, 1, RVSQL_C_CHAR, buf, sizeof buf, &ind), RVSQL_ERROR);
    EXPECT_EQ(first_rec(s_).code, RVI_ERR_COMM_MESSAGE);
}

// A row the buffer does not hold is asked of the server: this statement's connection never
// logged in, so the request fails and nothing is read from the stale index.
TEST_F(GetData, RowNotHeldIsAskedOfTheServer)
{
    describe(s_, kCols);
    // Five rows in the result, one of them held. Row index 3 is therefore a valid position, yet
    // outside the buffered range from 0 to 0.
    hold(s_, {row_hello()}, 0, 5);
    move_to(s_, 3);
    char buf[16];
    int64_t ind = 0;
    ASSERT_EQ(rvi_get_data(s_, 1, RVSQL_C_CHAR, buf, sizeof buf, &ind), RVSQL_ERROR);
    EXPECT_EQ(first_rec(s_).code, RVI_ERR_CONNECTION_NOT_OPENED);
}

// rvi_get_data2 writes the records of rvi_get_data with the octet-length cell as one more line.
TEST_F(GetData, TraceOfTheSecondForm)
{
    standard();
    const std::string dir = rvi_test::make_temp_dir("getdata_trc");
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/trace.log";
    rvi_trace_init(path.c_str());
    char buf[16];
    int64_t ind = 0;
    int64_t oct = 0;
    const int16_t rc = rvi_get_data2(s_, 1, RVSQL_C_CHAR, buf, sizeof buf, &ind, &oct);
    // Called before the first assertion on the result, since an ASSERT that fails leaves the test
    // at once and the later tests would go on writing to this trace.
    rvi_trace_init("0");
    ASSERT_EQ(rc, RVSQL_SUCCESS);
    std::string text;
    if (FILE* f = fopen(path.c_str(), "r")) {
        char chunk[512];
        size_t n = 0;
        while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
            text.append(chunk, n);
        fclose(f);
    }
    // The text is in memory by now, so file and directory can go before the checks on it, which
    // may end the test early.
    unlink(path.c_str());
    rmdir(dir.c_str());
    // The line break belongs to the search: it keeps a line naming rvi_get_data2 from matching.
    const size_t enter = text.find("ENTER rvi_get_data\n");
    const size_t exit = text.find("EXIT rvi_get_data with return code (0)\n");
    ASSERT_NE(enter, std::string::npos) << text;
    ASSERT_NE(exit, std::string::npos) << text;
    EXPECT_EQ(text.find("rvi_get_data2"), std::string::npos);
    // Counts the places where word begins between from and to. The search goes on one character
    // after each hit.
    auto count = [&](size_t from, size_t to, const std::string& word) {
        int n = 0;
        for (size_t at = text.find(word, from); at != std::string::npos && at < to;
             at = text.find(word, at + 1))
            ++n;
        return n;
    };
    // Two cells of this type, the indicator and the octet length, appear once each on the way in
    // and again after the EXIT line, where the values written back are shown.
    EXPECT_EQ(count(enter, exit, "slength*"), 2);
    EXPECT_EQ(count(exit, text.size(), "slength*"), 2);
    EXPECT_NE(text.find("(11)", exit), std::string::npos) << "the indicator as written back";
}

// ---- output parameters ----

// Entries of an output area, worked out by hand.
struct WalkCase {
    const char* why;
    const char* area;
    // Entries follow each other without a table of offsets, so entry k is found by stepping over
    // the k before it. An entry is a 2-byte length and its bytes, or FF FF, a 4-byte length and
    // its bytes, or FE FF alone for NULL.
    uint32_t k;
    int32_t rc;
    int32_t at; // offset of the value
    // -1 stands for NULL, in contrast to the -2 in the row index, and 0 for an empty value that is
    // present.
    int64_t len;
};

TEST(OutDataWalk, EveryStepBoundedByTheArea)
{
    // The long form, traced: entry 0 is 01 00 41 and ends at 3, FF FF fills 3 and 4, the length 03
    // 00 00 00 fills 5 to 8, so the value starts at 9. Among the refused ones, FF FF FF FF reads
    // as -1 and 00 00 00 40 as 0x40000000, far more than the one byte that follows.
    const WalkCase cases[] = {
        {"first short entry", "02 00 61 62", 0, RVI_WARN_SUCCESS, 2, 2},
        {"NULL has no bytes", "FE FF 01 00 7A", 0, RVI_WARN_SUCCESS, 2, -1},
        {"after a NULL", "FE FF 01 00 7A", 1, RVI_WARN_SUCCESS, 4, 1},
        {"long form", "01 00 41 FF FF 03 00 00 00 78 79 7A", 1, RVI_WARN_SUCCESS, 9, 3},
        {"empty value", "00 00 01 00 41", 0, RVI_WARN_SUCCESS, 2, 0},
        {"past the last entry", "02 00 61 62", 1, RVI_ERR_COMM_MESSAGE, 0, 0},
        {"head cut", "02 00 61 62 05", 1, RVI_ERR_COMM_MESSAGE, 0, 0},
        {"value runs past the area", "05 00 61 62", 0, RVI_ERR_COMM_MESSAGE, 0, 0},
        {"skipped value runs past the area", "05 00 61 62 01 00 41", 1, RVI_ERR_COMM_MESSAGE, 0, 0},
        {"long length cut", "FF FF 03 00", 0, RVI_ERR_COMM_MESSAGE, 0, 0},
        {"negative long length", "FF FF FF FF FF FF 41", 0, RVI_ERR_COMM_MESSAGE, 0, 0},
        {"long length past the area", "FF FF 00 00 00 40 41", 0, RVI_ERR_COMM_MESSAGE, 0, 0},
        {"empty area", "", 0, RVI_ERR_COMM_MESSAGE, 0, 0},
    };
    for (const WalkCase& c : cases) {
        Bytes a = hex(c.area);
        const uint8_t* val = nullptr;
        // Neither a length nor the NULL mark of -1, so a result that was not written cannot pass
        // for one.
        int64_t len = -7;
        ASSERT_EQ(rvi_out_data_nth(a.data(), static_cast<uint32_t>(a.size()), c.k, &val, &len), c.rc)
            << c.why;
        if (c.rc == RVI_WARN_SUCCESS) {
            // The value is handed back as a pointer into the area itself, not as a copy, so it
            // lasts no longer than the area does.
            EXPECT_EQ(val - a.data(), c.at) << c.why;
            EXPECT_EQ(len, c.len) << c.why;
        }
    }
    const uint8_t* val = nullptr;
    int64_t len = 0;
    EXPECT_EQ(rvi_out_data_nth(nullptr, 0, 0, &val, &len), RVI_ERR_COMM_MESSAGE);
}

// Adds an output parameter area to the statement of GetData. No cursor is set up: the values come
// from out_data, and the parameter descriptor decides which entry belongs to which parameter.
class OutData : public GetData {
  protected:
    // Parameters: 1 out INTEGER, 2 in-out VARCHAR, 3 input only, 4 out VARCHAR.
    void SetUp() override
    {
        GetData::SetUp();
        ASSERT_EQ(rvi_set_desc_count(&s_->ipd, 4), RVI_WARN_SUCCESS);
        // dir is 1 for output, 2 for in-out and 0 for input only. Only parameters with a direction
        // other than 0 have an entry in the area, which therefore holds three entries for four
        // parameters.
        const struct {
            int32_t type;
            int16_t dir;
        } p[] = {{DT_INT, 1}, {DT_VARCHAR, 2}, {DT_INT, 0}, {DT_VARCHAR, 1}};
        for (int i = 0; i < 4; ++i) {
            auto* ip = static_cast<ipd_rec*>(rvi_desc_find_rec(&s_->ipd, i + 1));
            ASSERT_NE(ip, nullptr);
            ip->described = 1;
            ip->id.dtype.type = p[i].type;
            ip->id.dtype.len = p[i].type == DT_INT ? 4 : 50;
            ip->id.direction = p[i].dir;
        }
        // INTEGER 42; "abcdefg" in the long form; NULL.
        area(hex("04 00 2A 00 00 00"
                 "FF FF 07 00 00 00 61 62 63 64 65 66 67"
                 "FE FF"));
        s_->out_stream_on = 1;
    }
    // Replaces the area, releasing the one before, so a test can swap in its own after SetUp. The
    // extra byte keeps the allocation from being of size 0 for an empty area; out_data_len gives
    // the exact size without it.
    void area(const Bytes& b)
    {
        if (s_->out_data != nullptr)
            ri_free(&rvi_mem_mgmt, s_->out_data);
        s_->out_data = static_cast<uint8_t*>(ri_malloc(&rvi_mem_mgmt, b.size() + 1, __FILE__, __LINE__));
        ASSERT_NE(s_->out_data, nullptr);
        memcpy(s_->out_data, b.data(), b.size());
        s_->out_data_len = static_cast<uint32_t>(b.size());
    }
};

TEST_F(OutData, HandedOutParameterReadInPieces)
{
    // Says which parameter is handed out at the moment; get-data then takes its column number as a
    // parameter number.
    s_->out_stream_param = 2;
    char buf[4];
    int64_t ind = 0;
    // Four bytes hold three characters and the terminator, so the seven characters go out as
    // "abc", "def" and "g". The value is stored in the long form, which makes no difference to the
    // reader.
    ASSERT_EQ(rvi_get_data(s_, 2, RVSQL_C_CHAR, buf, sizeof buf, &ind), RVSQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(ind, 7);
    ASSERT_EQ(rvi_get_data(s_, 2, RVSQL_C_CHAR, buf, sizeof buf, &ind), RVSQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(buf, "def");
    ASSERT_EQ(rvi_get_data(s_, 2, RVSQL_C_CHAR, buf, sizeof buf, &ind), RVSQL_SUCCESS);
    EXPECT_STREQ(buf, "g");
    EXPECT_EQ(rvi_get_data(s_, 2, RVSQL_C_CHAR, buf, sizeof buf, &ind), RVSQL_NO_DATA);
    // Only the parameter handed out is readable in this phase.
    for (uint16_t other : {1, 3, 4, 0}) {
        ASSERT_EQ(rvi_get_data(s_, other, RVSQL_C_CHAR, buf, sizeof buf, &ind), RVSQL_ERROR) << other;
        Rec r = first_rec(s_);
        EXPECT_EQ(r.code, RVI_ERR_DESCRIBE_INDEX);
        EXPECT_EQ(r.col, -1);
        EXPECT_EQ(r.row, -1);
    }
}

TEST_F(OutData, EntriesCountOnlyReturnedParameters)
{
    int32_t v = 0;
    int64_t ind = 0;
    // This entry point takes the parameter number directly; out_stream_param is not set in this
    // test.
    ASSERT_EQ(rvi_get_output_data(s_, 1, RVSQL_C_SLONG, &v, 4, &ind, nullptr), RVSQL_SUCCESS);
    EXPECT_EQ(v, 42);
    EXPECT_EQ(rvi_get_output_data(s_, 1, RVSQL_C_SLONG, &v, 4, &ind, nullptr), RVSQL_NO_DATA);
    // Parameter 4 is the third entry: parameter 3 returns nothing.
    int64_t oct = 5;
    char buf[8];
    // A NULL with no indicator to report it is refused. The next call on the same parameter
    // succeeds, so the refusal did not consume it.
    ASSERT_EQ(rvi_get_output_data(s_, 4, RVSQL_C_CHAR, nullptr, 0, nullptr, nullptr), RVSQL_ERROR);
    EXPECT_EQ(first_rec(s_).code, RVI_ERR_INDICATOR_POINTER);
    ASSERT_EQ(rvi_get_output_data(s_, 4, RVSQL_C_CHAR, buf, sizeof buf, &ind, &oct), RVSQL_SUCCESS);
    EXPECT_EQ(ind, RVSQL_NULL_DATA);
    EXPECT_EQ(oct, 0);
    // 0 is below the first parameter, 3 is input only, and 5 is past the four described.
    for (uint16_t bad : {0, 3, 5}) {
        ASSERT_EQ(rvi_get_output_data(s_, bad, RVSQL_C_CHAR, buf, sizeof buf, &ind, nullptr), RVSQL_ERROR)
            << bad;
        EXPECT_EQ(first_rec(s_).code, RVI_ERR_DESCRIBE_INDEX) << bad;
    }
}

TEST_F(OutData, MalformedAreaIsRefused)
{
    // The long length of the second entry claims more than the area holds.
    area(hex("04 00 2A 00 00 00 FF FF 00 01 00 00 61"));
    s_->out_stream_param = 2;
    char buf[8];
    int64_t ind = 0;
    ASSERT_EQ(rvi_get_data(s_, 2, RVSQL_C_CHAR, buf, sizeof buf, &ind), RVSQL_ERROR);
    Rec r = first_rec(s_);
    EXPECT_EQ(r.code, RVI_ERR_COMM_MESSAGE);
    EXPECT_EQ(r.col, -1);
    // No area at all.
    ri_free(&rvi_mem_mgmt, s_->out_data);
    // Pointer and length are cleared together after the free, so that neither the next call nor
    // the teardown meets the released block.
    s_->out_data = nullptr;
    s_->out_data_len = 0;
    ASSERT_EQ(rvi_get_data(s_, 2, RVSQL_C_CHAR, buf, sizeof buf, &ind), RVSQL_ERROR);
    EXPECT_EQ(first_rec(s_).code, RVI_ERR_COMM_MESSAGE);
}

// ---- against the peer ----

// Copies a result's row records into the cursor and indexes them by walking each record's
// values (level 9), as the row buffer does.
int32_t index_rows(rvi_stmt* s, int64_t first, int64_t rows, const uint8_t* data, uint32_t len)
{
    cursor* cur = s->cursor;
    rowbuf* rb = rvi_cursor_rowbuf(cur);
    // A filler reports failure with -1 and success with 0.
    if (rb == nullptr)
        return -1;
    if (rb->data != nullptr)
        ri_free(&rvi_mem_mgmt, rb->data);
    // The records are copied because run() releases the message buffer they arrive in, while the
    // cursor is read long after that. One byte more than len keeps the request from being of size
    // 0 for an empty result.
    rb->data = static_cast<uint8_t*>(ri_malloc(&rvi_mem_mgmt, len + 1, __FILE__, __LINE__));
    memcpy(rb->data, data, len);
    rb->buf_len = rb->buf_cap = len;
    const int32_t ncols = s->ird.count;
    if (rvi_rowbuf_ensure_index(rb, rows, ncols) != RVI_WARN_SUCCESS)
        return -1;
    uint32_t off = 0;
    for (int64_t i = 0; i < rows; ++i) {
        rb->recs[i] = rb->data + off;
        // Skips the head of the record: the 2-byte length, the 12-byte ROWID and the offset table,
        // 20 bytes for three columns. The offsets in that table are not used; the values are found
        // by walking.
        uint32_t v = off + 2 + 12 + 2 * static_cast<uint32_t>(ncols);
        for (int32_t c = 0; c < ncols; ++c) {
            uint16_t n = 0;
            // Copied out because a length may stand at an odd address.
            memcpy(&n, rb->data + v, 2);
            // The two highest values are markers, 0xFFFE for NULL and 0xFFFF for a 4-byte length
            // that follows. A plain 2-byte length therefore goes up to 0xFFFD, or 65533.
            if (n == 0xFFFE) {
                // Stored relative to the record and just past the marker, the same convention as
                // the 41 in row_hello.
                rb->offs[i][c] = static_cast<int32_t>(v + 2 - off);
                rb->lens[i][c] = RVI_VALUE_NULL_LEN;
                v += 2;
            } else if (n == 0xFFFF) {
                int32_t m = 0;
                memcpy(&m, rb->data + v + 2, 4);
                // The value starts after 2 marker bytes and 4 length bytes, hence the 6 here and
                // in the step below.
                rb->offs[i][c] = static_cast<int32_t>(v + 6 - off);
                rb->lens[i][c] = m;
                v += 6 + static_cast<uint32_t>(m);
            } else {
                rb->offs[i][c] = static_cast<int32_t>(v + 2 - off);
                rb->lens[i][c] = n;
                v += 2 + n;
            }
        }
        // The next record begins where the last value of this one ended; the length field at the
        // head of the record is not consulted.
        off = v;
    }
    // Set last, once the index is complete, because these two fields say which rows the buffer
    // holds.
    cur->buf_first = first;
    cur->buf_rows = rows;
    return 0;
}

// Fixture for queries that a protocol peer really answers. index_rows() fills the row buffer from
// the response, run() carries out one statement, and the tests read the result with the same calls
// as on the hand rows.
class GetDataPeer : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Installed for the whole program and not per connection, so it has to be in place before
        // the first query, and TearDown takes it out again for the tests that follow.
        rvi::resp_rs_detail::set_row_filler(index_rows);
        ASSERT_TRUE(peer_.ok());
        con_ = cons_.connect({peer_.port()});
        ASSERT_NE(con_, nullptr);
        // index_rows() understands the record form of this level alone, with its 12-byte ROWID and
        // 2-byte lengths.
        con_->proto_level = 9;
        s_ = static_cast<rvi_stmt*>(rvi_hndl_rec_alloc(RVSQL_HANDLE_STMT, sizeof(rvi_stmt)));
        ASSERT_NE(s_, nullptr);
        ASSERT_EQ(rvi_init_stmt(con_, s_), RVI_WARN_SUCCESS);
        // The statement list belongs to the connection and is changed under its mutex.
        os_mutex2_enter(&con_->list_mutex);
        rvi_lst_add_last(&con_->stmt_lst, s_, offsetof(rvi_stmt, lnk));
        os_mutex2_exit(&con_->list_mutex);
        ASSERT_GE(msgtest::alloc_id(con_, s_), 0);
        s_->valid = 1;
    }
    void TearDown() override { rvi::resp_rs_detail::set_row_filler(nullptr); }
    // Prepares and runs sql in one exchange and returns 0 on success. The request and its answer
    // share one message buffer, so the buffer is released after the response has been read, and on
    // the failing paths too.
    int32_t run(const char* sql)
    {
        rvi_reset_batch_info(&s_->batch_info);
        msgbuf* b = rvi_alloc_con_msgbuf(con_);
        int32_t rc = rvi_req_prepare(s_, b, sql, 1);
        if (rc == 0)
            rc = rvi_msg(con_, b) < 0 ? -100 : rvi_resp_exec(s_, b);
        rvi_release_con_msgbuf(con_, b);
        return rc;
    }
    // Declared before cons_ on purpose or not, the order counts: members are destroyed in reverse,
    // so the connections go while the peer still exists.
    peertest::Peer peer_{peertest::base_options()};
    msgtest::HandCons cons_;
    rvi_con* con_ = nullptr;
    rvi_stmt* s_ = nullptr;
};

TEST_F(GetDataPeer, PiecesFixedWidthAndNullOfAQuery)
{
    ASSERT_EQ(run("CREATE TABLE g(txt VARCHAR(100), n INTEGER, z VARCHAR(10))"), 0);
    ASSERT_EQ(run("INSERT INTO g VALUES('the quick brown fox', 12345, NULL)"), 0);
    ASSERT_EQ(run("SELECT txt, n, z FROM g"), 0);
    ASSERT_EQ(s_->ird.count, 3);
    ASSERT_NE(s_->cursor, nullptr);
    // The row came along with the answer to the statement itself, so the reads below find it in
    // the buffer.
    ASSERT_EQ(s_->cursor->buf_rows, 1);
    // Standing on the first row, as a fetch leaves it.
    s_->cursor->pos = 1;
    s_->cursor->rowset_off = 0;

    char buf[8];
    int64_t ind = 0;
    std::string got;
    int16_t rc = RVSQL_SUCCESS_WITH_INFO;
    int pieces = 0;
    std::vector<int64_t> inds;
    // Eight bytes hold seven characters, so the 19 go out as "the qui", "ck brow" and "n fox". The
    // loop ends on the first call that has no more to come.
    while ((rc = rvi_get_data(s_, 1, RVSQL_C_CHAR, buf, sizeof buf, &ind)) == RVSQL_SUCCESS_WITH_INFO) {
        got += buf;
        inds.push_back(ind);
        // Stops the test if the calls keep answering that there is more without getting to the
        // end.
        ASSERT_LT(++pieces, 10);
    }
    ASSERT_EQ(rc, RVSQL_SUCCESS);
    // The final piece comes with RVSQL_SUCCESS and thus outside the loop. Its indicator is 19 - 7
    // - 7 = 5, checked below.
    got += buf;
    EXPECT_EQ(got, "the quick brown fox");
    ASSERT_EQ(inds.size(), 2u);
    EXPECT_EQ(inds[0], 19);
    EXPECT_EQ(inds[1], 12);
    EXPECT_EQ(ind, 5);
    EXPECT_EQ(rvi_get_data(s_, 1, RVSQL_C_CHAR, buf, sizeof buf, &ind), RVSQL_NO_DATA);

    int32_t v = 0;
    ASSERT_EQ(rvi_get_data(s_, 2, RVSQL_C_SLONG, &v, 4, &ind), RVSQL_SUCCESS);
    EXPECT_EQ(v, 12345);
    EXPECT_EQ(rvi_get_data(s_, 2, RVSQL_C_SLONG, &v, 4, &ind), RVSQL_NO_DATA);

    // Refused for want of an indicator; the following call gets the NULL, as with the hand rows.
    ASSERT_EQ(rvi_get_data(s_, 3, RVSQL_C_CHAR, buf, sizeof buf, nullptr), RVSQL_ERROR);
    ASSERT_EQ(rvi_get_data(s_, 3, RVSQL_C_CHAR, buf, sizeof buf, &ind), RVSQL_SUCCESS);
    EXPECT_EQ(ind, RVSQL_NULL_DATA);
    EXPECT_EQ(rvi_get_data(s_, 3, RVSQL_C_CHAR, buf, sizeof buf, &ind), RVSQL_NO_DATA);
}

TEST_F(GetDataPeer, DescriptionsOfAQueryAndOfAnInsert)
{
    ASSERT_EQ(run("CREATE TABLE d(Id VARCHAR(43), n INTEGER)"), 0);
    ASSERT_EQ(run("INSERT INTO d VALUES('x', 1)"), 0);
    // -1 is a start value the call must replace: an INSERT has no result columns, so field 1001
    // answers 0, while field 2 of column 1 is refused.
    int64_t num = -1;
    ASSERT_EQ(rvi_col_attr(s_, 1, 1001, nullptr, 0, nullptr, &num), RVSQL_SUCCESS);
    EXPECT_EQ(num, 0);
    EXPECT_EQ(rvi_col_attr(s_, 1, 2, nullptr, 0, nullptr, &num), RVSQL_ERROR);

    ASSERT_EQ(run("SELECT Id, n FROM d"), 0);
    int16_t count = 0;
    ASSERT_EQ(rvi_number_columns(s_, &count), RVSQL_SUCCESS);
    EXPECT_EQ(count, 2);
    uint8_t name[8];
    int16_t name_len = 0, type = 0, digits = -1, nullable = -1;
    uint64_t size = 0;
    ASSERT_EQ(rvi_desc_column(s_, 1, name, sizeof name, &name_len, &type, &size, &digits, &nullable),
              RVSQL_SUCCESS);
    // The name keeps the capital letter given in CREATE TABLE, and the size is the declared 43,
    // not the length of the stored 'x'.
    EXPECT_STREQ(reinterpret_cast<char*>(name), "Id");
    EXPECT_EQ(type, DT_VARCHAR);
    EXPECT_EQ(size, 43u);
    EXPECT_EQ(digits, 0);
    char text[16];
    int16_t len = 0;
    ASSERT_EQ(rvi_col_attr(s_, 1, 14, text, sizeof text, &len, nullptr), RVSQL_SUCCESS);
    EXPECT_STREQ(text, "varchar");
    ASSERT_EQ(rvi_col_attr(s_, 2, 14, text, sizeof text, &len, nullptr), RVSQL_SUCCESS);
    EXPECT_STREQ(text, "integer");
    ASSERT_EQ(rvi_col_attr(s_, 1, 15, text, sizeof text, &len, nullptr), RVSQL_SUCCESS);
    EXPECT_STREQ(text, "d");
    ASSERT_EQ(rvi_col_attr(s_, 1, 27, text, sizeof text, &len, nullptr), RVSQL_SUCCESS);
    EXPECT_STREQ(text, "'");
    // Set after the other checks, which therefore see the connection without it. With it, field 18
    // answers "id" for the column that rvi_desc_column named "Id".
    con_->attr_12425 = 1;
    ASSERT_EQ(rvi_col_attr(s_, 1, 18, text, sizeof text, &len, nullptr), RVSQL_SUCCESS);
    EXPECT_STREQ(text, "id");
}

} // namespace

}  // namespace rvi_t_get_data_test
