// Column binding and the filling of bound columns from canned rows: values, lengths and NULL
// indicators, per-row status and diagnostics, row-wise binding, bookmarks, the stop at a failed
// row, and the row array size attribute.

#include "calc/date_rec.h"
#include "rvi/rvi_dtfmt.h"
#include "rows_fixture.h"
#include "rvi/rvi_env.h"
#include "stmt/fill_ard.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace rvi_t_fill_test { // own names: the test programs are unity builds

namespace {

using stmttest::Bytes;
using stmttest::i32;
using stmttest::record9;

// A diagnostic record copied by value, so it stays readable after the next fill clears the
// statement's list. Rows count from 1 within the row set, and column 0 stands for the bookmark.
struct Rec {
    int32_t code;
    int64_t col;
    int32_t row;
};

// Four rows of (INTEGER, VARCHAR(10)): (1, "one"), (2, NULL), (3, "three"), (4, "four").
class Fill : public stmttest::RowsFixture {
  protected:
    // The first argument of record9 numbers the row, and BookmarksAreTheRowsRowids finds that
    // number again in the last byte of each bookmark. The records are laid end to end in one
    // buffer and held as rows 0 to 3, so held row n carries the integer n + 1.
    void SetUp() override
    {
        RowsFixture::SetUp();
        describe({{DT_INT, 4}, {DT_VARCHAR, 10}}, 4);
        const Bytes one = peertest::text_bytes("one");
        const Bytes three = peertest::text_bytes("three");
        const Bytes four = peertest::text_bytes("four");
        const Bytes v1 = i32(1), v2 = i32(2), v3 = i32(3), v4 = i32(4);
        Bytes data = record9(1, {&v1, &one});
        for (const Bytes& r :
             {record9(2, {&v2, nullptr}), record9(3, {&v3, &three}), record9(4, {&v4, &four})})
            data.insert(data.end(), r.begin(), r.end());
        ASSERT_EQ(hold(0, 4, data), 0);
    }
    // Calls the fill directly, without a fetch. first is a held row counted from 0, and base is
    // the array element that receives it. The diagnostics are cleared first, so recs() afterwards
    // shows this call's records alone.
    int32_t fill(int64_t first, uint64_t wanted, int64_t* fetched, uint64_t base = 0)
    {
        // The count starts at -7, a value no fill can report, so a call that leaves it unset shows
        // up in the tests' checks of got.
        rvi_rowset_req req{first, wanted, -7};
        rvi_diag_clear(&s_->diag);
        const int32_t rc = rvi_fill_ard(s_, &req, base);
        *fetched = req.fetched;
        return rc;
    }
    std::vector<Rec> recs()
    {
        std::vector<Rec> out;
        // Diagnostic records are numbered from 1 to count, not from 0.
        for (int32_t i = 1; i <= s_->diag.count; ++i) {
            rvi_diag_rec* r = rvi_get_diag_nth_rec(&s_->diag, i);
            out.push_back({r->code, r->col, r->row});
        }
        return out;
    }
    // Attribute 27 takes its number in the pointer argument itself, not through an address. A
    // failed assertion here only leaves this helper: the calling test is marked failed but goes
    // on.
    void array_size(uint64_t n) { ASSERT_EQ(rvi_set_stmt_attr(s_, 27, reinterpret_cast<void*>(n), 0), 0); }
};

// Row 2's NULL has nowhere to be reported, because the text column has no indicator. That row gets
// status 5 and a record, its neighbours are delivered, and the call as a whole answers success
// with info.
TEST_F(Fill, NullWithoutIndicatorFailsOnlyItsRow)
{
    int32_t ids[3] = {};
    int64_t id_len[3] = {};
    char names[3][8] = {};
    // 9 is neither of the statuses expected below, so reading 0 proves that the fill wrote the
    // cell.
    uint16_t status[3] = {9, 9, 9};
    s_->ird.array_status = status;
    array_size(3);
    ASSERT_EQ(rvi_bind_col(s_, 1, RVSQL_C_SLONG, ids, 4, id_len), 0);
    ASSERT_EQ(rvi_bind_col(s_, 2, RVSQL_C_CHAR, names, 8, nullptr), 0);
    int64_t got = 0;
    EXPECT_EQ(fill(0, 3, &got), RVSQL_SUCCESS_WITH_INFO);
    // The failed row still counts as fetched here; compare
    // VendorAttributeStopsAtTheFirstFailedRow, where it does not.
    EXPECT_EQ(got, 3);
    EXPECT_EQ(status[0], 0);
    EXPECT_EQ(status[1], 5);
    EXPECT_EQ(status[2], 0);
    EXPECT_EQ(ids[0], 1);
    // The failure belongs to column 2 only: column 1 of the same row is still delivered.
    EXPECT_EQ(ids[1], 2);
    EXPECT_EQ(ids[2], 3);
    EXPECT_EQ(id_len[2], 4);
    EXPECT_STREQ(names[0], "one");
    EXPECT_STREQ(names[2], "three");
    const std::vector<Rec> r = recs();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, RVI_ERR_INDICATOR_POINTER);
    EXPECT_EQ(r[0].col, 2);
    EXPECT_EQ(r[0].row, 2);

    // One row at a time the failed row fails the call.
    array_size(1);
    // Held row 1 is (2, NULL). It is the only row of the call, so no delivered row softens the
    // answer to success with info.
    EXPECT_EQ(fill(1, 1, &got), RVSQL_ERROR);
    EXPECT_EQ(fill(2, 1, &got), RVSQL_SUCCESS);
}

// rvi_bind_col2 takes two length cells per row. The first gets the value's full length or -1 for
// NULL, the second the bytes really delivered, so the two differ exactly where a text is cut.
TEST_F(Fill, NullWithIndicatorAndLengthsOnly)
{
    int64_t ind[3] = {7, 7, 7};
    int64_t len2[3] = {7, 7, 7};
    array_size(3);
    // No data buffer: only the lengths are delivered.
    ASSERT_EQ(rvi_bind_col2(s_, 2, RVSQL_C_CHAR, nullptr, 0, ind, len2), 0); // a null buffer unbinds
    int64_t got = 0;
    EXPECT_EQ(fill(0, 3, &got), RVSQL_SUCCESS);
    EXPECT_EQ(ind[0], 7) << "column 2 was unbound, the fill only counted";
    // Four bytes leave room for three characters and the terminator: "one" fits whole, while
    // "three" reports 5 in ind and 3 in len2.
    char names[3][4] = {};
    ASSERT_EQ(rvi_bind_col2(s_, 2, RVSQL_C_CHAR, names, 4, ind, len2), 0);
    EXPECT_EQ(fill(0, 3, &got), RVSQL_SUCCESS_WITH_INFO); // "three" is cut to "thr"
    EXPECT_EQ(ind[0], 3);
    EXPECT_EQ(len2[0], 3);
    EXPECT_EQ(ind[1], -1);
    EXPECT_EQ(len2[1], 0);
    EXPECT_EQ(ind[2], 5);
    EXPECT_EQ(len2[2], 3);
    EXPECT_STREQ(names[2], "thr");
    const std::vector<Rec> r = recs();
    // Only the cut text leaves a record; a NULL that has its indicator is no event worth one.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, RVI_WARN_STRING_TRUNCATE);
    EXPECT_EQ(r[0].row, 3);
}

// With nothing bound, a fill still moves through the rows: the count is the smaller of the rows
// wanted and the rows left, such as 4 for 10 wanted from row 0. Starting at row 4, just past the
// last, is no data rather than an error.
TEST_F(Fill, RowsWithoutBoundColumnsAreCounted)
{
    int64_t got = 0;
    EXPECT_EQ(fill(0, 10, &got), RVSQL_SUCCESS);
    EXPECT_EQ(got, 4);
    EXPECT_EQ(fill(1, 2, &got), RVSQL_SUCCESS);
    EXPECT_EQ(got, 2);
    EXPECT_EQ(fill(4, 10, &got), RVSQL_NO_DATA);
    EXPECT_EQ(got, 0);
}

// Row i's value lies at buffer + offset + i x row size. The length cells use the same row size
// until the indicator bind type gives them a step of their own.
TEST_F(Fill, RowWiseBindingAddressesByRowSizeAndOffset)
{
    // 24-byte rows: the integer at 0, its length cell at 8; the cells step by 16 with an
    // indicator bind type of 16.
    alignas(8) uint8_t rows[8 + 3 * 24 + 8] = {};
    // Sized for both strides: in the first fill the cells step by 24, and the last one ends at 8 +
    // 48 + 8 = 64, the end of the array.
    alignas(8) uint8_t cells[8 + 3 * 16 + 8] = {};
    int64_t off = 8;
    s_->cur_ard->bind_type = 24;
    // The descriptor keeps the address of off, not its value, so off has to live as long as the
    // fills that use it.
    s_->cur_ard->bind_offset = &off;
    array_size(3);
    ASSERT_EQ(rvi_bind_col(s_, 1, RVSQL_C_SLONG, rows, 4, reinterpret_cast<int64_t*>(cells)), 0);
    int64_t got = 0;
    ASSERT_EQ(fill(0, 3, &got), RVSQL_SUCCESS);
    int32_t v = 0;
    memcpy(&v, rows + 8 + 48, 4);
    EXPECT_EQ(v, 3) << "row-set index 2 at data + 8 + 2 x 24";
    int64_t len = 0;
    memcpy(&len, cells + 8 + 48, 8);
    EXPECT_EQ(len, 4) << "its length cell at the same stride";

    // The first fill left lengths at offsets 8, 32 and 56. With a step of 16 they belong at 8, 24
    // and 40, so the old ones are wiped before the second fill.
    memset(cells, 0, sizeof cells);
    s_->cur_ard->ind_bind_type = 16;
    ASSERT_EQ(fill(0, 3, &got), RVSQL_SUCCESS);
    memcpy(&len, cells + 8 + 32, 8);
    EXPECT_EQ(len, 4) << "indicator cells 16 bytes apart";
    memcpy(&v, rows + 8 + 24, 4);
    EXPECT_EQ(v, 2) << "data still 24 bytes apart";
}

// The source row and the target element are independent: held rows 1 and 2 go to elements 3 and 4,
// and the elements before the base keep their zeros.
TEST_F(Fill, ArrayBaseChoosesTheElements)
{
    int32_t ids[5] = {};
    int64_t lens[5] = {};
    array_size(2);
    ASSERT_EQ(rvi_bind_col(s_, 1, RVSQL_C_SLONG, ids, 4, lens), 0);
    int64_t got = 0;
    ASSERT_EQ(fill(1, 2, &got, 3), RVSQL_SUCCESS);
    EXPECT_EQ(ids[3], 2);
    EXPECT_EQ(ids[4], 3);
    EXPECT_EQ(ids[0], 0);
}

// With the environment's vendor_attr at 7 or 8, the first failed row ends the fill. The rows
// before it are delivered and counted; the failed row gets its status but is left out of the
// count.
TEST_F(Fill, VendorAttributeStopsAtTheFirstFailedRow)
{
    int32_t ids[3] = {};
    char names[3][8] = {};
    uint16_t status[3] = {9, 9, 9};
    s_->ird.array_status = status;
    array_size(3);
    ASSERT_EQ(rvi_bind_col(s_, 1, RVSQL_C_SLONG, ids, 4, nullptr), 0);
    ASSERT_EQ(rvi_bind_col(s_, 2, RVSQL_C_CHAR, names, 8, nullptr), 0);
    auto* env = static_cast<rvi_env*>(env_);
    for (int32_t v : {7, 8}) {
        env->vendor_attr = v;
        int64_t got = 0;
        EXPECT_EQ(fill(0, 3, &got), RVSQL_SUCCESS_WITH_INFO) << v;
        EXPECT_EQ(got, 1) << "the failed second row is not counted";
        EXPECT_EQ(status[1], 5);
        EXPECT_EQ(ids[2], 0) << "the third row is never read";
        // Failing at the first row fetched: no row at all.
        EXPECT_EQ(fill(1, 2, &got), RVSQL_ERROR) << v;
        EXPECT_EQ(got, 0);
    }
    env->vendor_attr = 1;
}

// Column 0 delivers a 12-byte rowid for each row. It needs use_bookmarks on the statement, a
// buffer of at least 12 bytes, and no success from the row's other columns.
TEST_F(Fill, BookmarksAreTheRowsRowids)
{
    uint8_t bm[3][12] = {};
    int64_t bm_len[3] = {};
    array_size(3);
    ASSERT_EQ(rvi_bind_col(s_, 0, RVSQL_C_BINARY, bm, 12, bm_len), 0);
    int64_t got = 0;
    // Use-bookmarks off: the bookmark column cannot be filled.
    EXPECT_EQ(fill(0, 3, &got), RVSQL_SUCCESS_WITH_INFO);
    ASSERT_FALSE(recs().empty());
    EXPECT_EQ(recs()[0].code, RVI_ERR_DESCRIBE_INDEX);

    s_->use_bookmarks = 1;
    EXPECT_EQ(fill(0, 3, &got), RVSQL_SUCCESS);
    // The last byte of the rowid is the row number that SetUp gave to record9: 2 for the second
    // row.
    EXPECT_EQ(bm[1][11], 2);
    EXPECT_EQ(bm[2][11], 3);
    EXPECT_EQ(bm_len[2], 12);

    // Row 2's NULL fails into a column without an indicator: the row still gets its bookmark.
    char names[3][8] = {};
    // Wiped so that row 2's bookmark below can only come from the fill in which that row fails.
    memset(bm, 0, sizeof bm);
    memset(bm_len, 0, sizeof bm_len);
    ASSERT_EQ(rvi_bind_col(s_, 2, RVSQL_C_CHAR, names, 8, nullptr), 0);
    EXPECT_EQ(fill(0, 3, &got), RVSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(bm[1][11], 2);
    EXPECT_EQ(bm_len[1], 12);
    EXPECT_STREQ(names[2], "three");
    // Unbinds the text column, so that in the next part every record comes from the bookmark
    // alone.
    ASSERT_EQ(rvi_bind_col(s_, 2, RVSQL_C_CHAR, nullptr, 0, nullptr), 0);

    // An 11-byte bookmark buffer fails every row, column 0.
    uint8_t small[3][11] = {};
    uint16_t status[3] = {};
    s_->ird.array_status = status;
    ASSERT_EQ(rvi_bind_col(s_, 0, RVSQL_C_BINARY, small, 11, nullptr), 0);
    // All three rows fail, yet with a row array above one the answer is still success with info. A
    // caller must read the statuses to learn that no row was delivered.
    EXPECT_EQ(fill(0, 3, &got), RVSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(status[0], 5);
    EXPECT_EQ(status[2], 5);
    const std::vector<Rec> r = recs();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[2].code, RVI_ERR_DATA_BUFFER);
    EXPECT_EQ(r[2].col, 0);
    EXPECT_EQ(r[2].row, 3);
}

TEST_F(Fill, TextForms)
{
    array_size(1);
    // UTF-16 text: C type 1001 is stored as text with code page 12.
    char16_t w[8] = {};
    int64_t wl = 0;
    ASSERT_EQ(rvi_bind_col(s_, 2, 1001, w, sizeof w, &wl), 0);
    // The binding itself translates the C type: the descriptor already holds the text type and
    // code page before any fill has run.
    auto* ad = static_cast<ad_rec*>(rvi_desc_find_rec(s_->cur_ard, 2));
    EXPECT_EQ(ad->type.concise, 0);
    EXPECT_EQ(ad->code_page, 12);
    int64_t got = 0;
    ASSERT_EQ(fill(0, 1, &got), RVSQL_SUCCESS) << (recs().empty() ? 0 : recs()[0].code);
    EXPECT_EQ(std::u16string(w), u"one");
    // The length is in bytes without the terminator: three characters of two bytes each.
    EXPECT_EQ(wl, 6);
    // Without a terminator: every byte of a 3-byte buffer holds text.
    char t[3] = {'#', '#', '#'};
    ASSERT_EQ(rvi_bind_col(s_, 2, 1003, t, 3, &wl), 0);
    // Plain success matters here: a text that exactly fills a buffer without terminator is whole,
    // so no truncation warning may come.
    ASSERT_EQ(fill(0, 1, &got), RVSQL_SUCCESS);
    EXPECT_EQ(std::string(t, 3), "one");
}

// The plan a fill keeps from one fetch call to the next follows a new binding, a session format
// installed meanwhile and a result of other columns, and outlives the cursor.
TEST_F(Fill, TheKeptPlanFollowsBindingsFormatsAndResults)
{
    array_size(1);
    char a[8] = {}, b[8] = {};
    int64_t al = 0, bl = 0;
    ASSERT_EQ(rvi_bind_col(s_, 2, RVSQL_C_CHAR, a, sizeof a, &al), 0);
    int64_t got = 0;
    ASSERT_EQ(fill(0, 1, &got), RVSQL_SUCCESS);
    // The first fill creates the plan and leaves it on the statement for later calls.
    ASSERT_NE(s_->fetch_plan, nullptr);
    EXPECT_STREQ(a, "one");
    ASSERT_EQ(rvi_bind_col(s_, 2, RVSQL_C_CHAR, b, sizeof b, &bl), 0);
    ASSERT_EQ(fill(2, 1, &got), RVSQL_SUCCESS);
    // The old buffer must keep its text: a plan still holding the earlier address would have
    // written "three" here.
    EXPECT_STREQ(a, "one");
    EXPECT_STREQ(b, "three");
    EXPECT_EQ(bl, 5);

    // A TIMESTAMP result: the session's format in force at each call writes the text.
    zvtime v;
    ASSERT_EQ(zvtime_encode(&v, 2024, 3, 4, 5, 6, 7, 0, ZVTIME_TZ_NONE), 0);
    Bytes ts(ZVDT_LEN);
    zvdt_encode_fast(v, ts.data());
    describe({{DT_DATETIME, 8}}, 2); // a result of other columns opened into the cursor
    // Both rows carry the same timestamp, so the two different texts below can come only from the
    // change of format.
    ASSERT_EQ(hold(0, 2, [&] {
                  Bytes d = record9(1, {&ts});
                  const Bytes r2 = record9(2, {&ts});
                  d.insert(d.end(), r2.begin(), r2.end());
                  return d;
              }()),
              0);
    char t[40] = {};
    int64_t tl = 0;
    ASSERT_EQ(rvi_bind_col(s_, 1, RVSQL_C_CHAR, t, sizeof t, &tl), 0);
    const char* f1 = "YYYY-MM-DD HH24:MI:SS";
    ASSERT_EQ(rvi_set_dtfmt_str(RVI_DTFMT_TIMESTAMP, con_, f1, static_cast<int32_t>(strlen(f1))), RVI_WARN_SUCCESS);
    ASSERT_EQ(fill(0, 1, &got), RVSQL_SUCCESS);
    EXPECT_STREQ(t, "2024-03-04 05:06:07");
    const char* f2 = "DD.MM.YYYY HH24.MI";
    // Only the session format changes here; the column is not bound again, so the fill has to
    // notice the new format by itself.
    ASSERT_EQ(rvi_set_dtfmt_str(RVI_DTFMT_TIMESTAMP, con_, f2, static_cast<int32_t>(strlen(f2))), RVI_WARN_SUCCESS);
    ASSERT_EQ(fill(1, 1, &got), RVSQL_SUCCESS);
    EXPECT_STREQ(t, "04.03.2024 05.06");
    EXPECT_EQ(tl, 16);

    // The pointer is compared, not the contents: closing the cursor must leave the very same plan
    // object in place.
    const rvi_fetch_plan* kept = s_->fetch_plan;
    stmt_reset_for_close_cursor(s_);
    EXPECT_EQ(s_->fetch_plan, kept) << "kept for the next result of the same columns";
}

// A value written by its column's road decided at an earlier call: the session's time zone
// changed between two calls moves a TIMESTAMP WITH LOCAL TIME ZONE at the next call, and back.
TEST_F(Fill, TheKeptRoadsFollowTheSessionZone)
{
    zvtime v;
    ASSERT_EQ(zvtime_encode(&v, 2024, 3, 4, 5, 6, 7, 0, ZVTIME_TZ_NONE), 0);
    Bytes ts(ZVDT_LEN);
    zvdt_encode_fast(v, ts.data());
    describe({{DT_DATETIME, 8}}, 3);
    auto* ir = static_cast<ird_rec*>(rvi_desc_find_rec(&s_->ird, 1));
    ASSERT_NE(ir, nullptr);
    // The flag in the scale is what marks the column as WITH LOCAL TIME ZONE. It is set after
    // describe, which lays out the column's record.
    ir->id.dtype.scale = 6 | ZVTIME_PREC_LOCAL_TZ;
    ASSERT_EQ(hold(0, 3, [&] {
                  Bytes d;
                  for (uint8_t r = 1; r <= 3; ++r) {
                      const Bytes rec = record9(r, {&ts});
                      d.insert(d.end(), rec.begin(), rec.end());
                  }
                  return d;
              }()),
              0);
    array_size(1);
    char t[40] = {};
    int64_t tl = 0;
    ASSERT_EQ(rvi_bind_col(s_, 1, RVSQL_C_CHAR, t, sizeof t, &tl), 0);
    const char* f = "YYYY-MM-DD HH24:MI:SS";
    ASSERT_EQ(rvi_set_dtfmt_str(RVI_DTFMT_TIMESTAMP, con_, f, static_cast<int32_t>(strlen(f))), RVI_WARN_SUCCESS);
    const int16_t tz = con_->svc_set.tz;
    // With the database zone equal to the session's, each step's sess_tz is the whole shift: 0
    // leaves the stored time as it is, and 90 turns 05:06:07 into 06:36:07.
    con_->db_tz = tz;
    struct Step {
        int16_t sess_tz; // minutes from the database's zone
        const char* text;
    };
    const Step steps[] = {{0, "2024-03-04 05:06:07"}, {90, "2024-03-04 06:36:07"}, {0, "2024-03-04 05:06:07"}};
    int64_t row = 0;
    for (const Step& st : steps) {
        con_->svc_set.tz = static_cast<int16_t>(tz + st.sess_tz);
        int64_t got = 0;
        // Each step reads the next held row through the same binding, with no new bind that could
        // refresh what was decided earlier.
        ASSERT_EQ(fill(row++, 1, &got), RVSQL_SUCCESS) << st.sess_tz;
        EXPECT_STREQ(t, st.text) << st.sess_tz;
        EXPECT_EQ(tl, 19);
    }
    con_->svc_set.tz = tz;
}

TEST_F(Fill, ColumnsThatAreNotReadAsValues)
{
    // Only the description changes. The rows held since SetUp still carry short texts such as
    // "one" in column 2, which is now read as a CLOB.
    describe({{DT_INT, 4}, {DT_CLOB, 0}}, 4);
    char buf[3][16] = {};
    int64_t ind[3] = {};
    int32_t ids[3] = {};
    uint16_t status[3] = {};
    s_->ird.array_status = status;
    array_size(3);
    ASSERT_EQ(rvi_bind_col(s_, 2, RVSQL_C_CHAR, buf, 16, ind), 0);
    // The binding accepts this C type; it is refused only when the fill meets the INTEGER column.
    // Column 2 was bound first, yet column 1's record comes first.
    ASSERT_EQ(rvi_bind_col(s_, 1, 999, ids, 8, nullptr), 0);
    int64_t got = 0;
    EXPECT_EQ(fill(0, 3, &got), RVSQL_SUCCESS_WITH_INFO);
    const std::vector<Rec> r = recs();
    ASSERT_GE(r.size(), 2u);
    EXPECT_EQ(r[0].code, RVI_ERR_C_TYPE) << "a locator target on an INTEGER column";
    EXPECT_EQ(r[1].code, RVI_ERR_COMM_MESSAGE) << "bytes too short for a LOB descriptor are not read as one";
    EXPECT_EQ(ind[1], -1) << "NULL is still NULL";
    EXPECT_EQ(buf[0][0], 0) << "nothing written";
    // The cursor's own form decides the road: a statement that names another form does not
    // make held row records a batch, nor the reverse.
    s_->rs_form = RVI_RS_FORM_BATCH;
    EXPECT_EQ(fill(0, 3, &got), RVSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(recs()[0].code, RVI_ERR_C_TYPE);
    s_->rs_form = RVI_RS_FORM_ROWS;
}

// Each case runs on the bindings the earlier ones left, so the order counts: column 2048 raises
// the descriptor's count to the 2048 checked after the loop, and the refused column 2049 leaves it
// alone.
TEST_F(Fill, BindingChecks)
{
    int32_t v = 0;
    struct Case {
        urint2 col;
        srint2 ctype;
        void* buf;
        slength len;
        int16_t rc;
        int32_t code;
        const char* why;
    } cases[] = {
        {2049, RVSQL_C_SLONG, &v, 4, -1, RVI_ERR_COLUMN_INDEX, "column above 2048"},
        {2048, RVSQL_C_SLONG, &v, 4, 0, 0, "column 2048"},
        {1, RVSQL_C_SLONG, &v, -1, -1, RVI_ERR_STRING_LENGTH, "negative buffer length"},
        {0, RVSQL_C_CHAR, &v, 12, -1, RVI_ERR_C_TYPE, "bookmark as text"},
        {0, RVSQL_C_BINARY, nullptr, 0, 0, 0, "bookmark unbound"},
        {3, RVSQL_C_SLONG, &v, 0, 0, 0, "buffer length 0 is accepted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Without this, last_code() could report the record of an earlier case.
        rvi_diag_clear(&s_->diag);
        EXPECT_EQ(rvi_bind_col(s_, c.col, c.ctype, c.buf, c.len, nullptr), c.rc);
        if (c.code != 0) {
            EXPECT_EQ(last_code(), c.code);
        }
    }
    EXPECT_EQ(s_->cur_ard->count, 2048);
    EXPECT_EQ(s_->cur_ard->bookmark.bound, 0);

    // Binding 5 raises the count from 2; 3 and 4 stay unbound; a null buffer unbinds one record.
    ASSERT_EQ(rvi_unbind_columns(s_), 0);
    EXPECT_EQ(s_->cur_ard->count, 0);
    ASSERT_EQ(rvi_bind_col(s_, 2, RVSQL_C_SLONG, &v, 4, nullptr), 0);
    ASSERT_EQ(rvi_bind_col(s_, 5, RVSQL_C_SLONG, &v, 4, nullptr), 0);
    EXPECT_EQ(s_->cur_ard->count, 5);
    // The last case of the table had bound column 3, so a 0 here also shows that
    // rvi_unbind_columns reached it.
    EXPECT_EQ(static_cast<ad_rec*>(rvi_desc_find_rec(s_->cur_ard, 3))->bound, 0);
    // The null buffer alone decides: the C type and the length given with it do not keep the
    // column bound.
    ASSERT_EQ(rvi_bind_col(s_, 5, RVSQL_C_SLONG, nullptr, 4, nullptr), 0);
    EXPECT_EQ(static_cast<ad_rec*>(rvi_desc_find_rec(s_->cur_ard, 5))->bound, 0);
    EXPECT_EQ(static_cast<ad_rec*>(rvi_desc_find_rec(s_->cur_ard, 2))->bound, 1);

    // Handles that are no live statement.
    EXPECT_EQ(rvi_bind_col(nullptr, 1, 0, &v, 4, nullptr), RVSQL_INVALID_HANDLE);
    EXPECT_EQ(rvi_bind_col(con_, 1, 0, &v, 4, nullptr), RVSQL_INVALID_HANDLE);
    // Clearing the flag makes the handle count as dead while its memory stays; it is set again
    // below so that the statement can be used normally.
    s_->valid = 0;
    EXPECT_EQ(rvi_unbind_columns(s_), RVSQL_INVALID_HANDLE);
    s_->valid = 1;
}

// Attributes 9 and 27 share one field: 27 stores 40, 9 then stores 12, and reading 27 gives 12.
// The refused values come first in the table and must leave their own error code.
TEST_F(Fill, RowArraySizeAttribute)
{
    struct Case {
        int32_t attr;
        // Signed, so that -1 can be passed through the pointer argument and be seen as negative on
        // the other side.
        intptr_t value;
        int16_t rc;
        int32_t code;
        const char* why;
    } cases[] = {
        {9, 0, -1, RVI_ERR_ATTRIBUTE_VALUE, "size 0"},
        {27, -1, -1, RVI_ERR_ATTRIBUTE_VALUE, "a negative size is refused, not stored as the largest count"},
        {27, 40, 0, 0, "array size"},
        {9, 12, 0, 0, "rowset size is the same field"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(rvi_set_stmt_attr(s_, c.attr, reinterpret_cast<void*>(c.value), 0), c.rc);
        if (c.code != 0) {
            EXPECT_EQ(last_code(), c.code);
        }
    }
    uint64_t size = 0;
    srint4 len = 0;
    ASSERT_EQ(rvi_get_stmt_attr(s_, 27, &size, 8, &len), 0);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(len, 8);
    EXPECT_EQ(rvi_get_stmt_attr(s_, 27, nullptr, 8, &len), -1);
    EXPECT_EQ(last_code(), RVI_ERR_DATA_BUFFER);
    EXPECT_EQ(rvi_get_stmt_attr(s_, 13, &size, 8, &len), -1);
    EXPECT_EQ(last_code(), RVI_ERR_ATTRIBUTE);
    EXPECT_EQ(rvi_set_stmt_attr(nullptr, 27, reinterpret_cast<void*>(1), 0), RVSQL_INVALID_HANDLE);
}

} // namespace

}  // namespace rvi_t_fill_test
