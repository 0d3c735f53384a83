// Results in batch form without a server: packed blocks written out byte by byte, handed to the
// block loop as an answer's row area, then filled, read by get-data and searched for bookmarks.
// Every row asked for lies in the blocks given, so nothing is asked of a server.

#include "rows_fixture.h"
#include "stmt/bdta_rs.h"
#include "stmt/fill_bdta.h"
#include "stmt/get_data.h"
#include "stmt/rvi_resp_rs.h"

#include <string.h>

#include <memory>
#include <string>
#include <vector>

namespace rvi_t_bdta_rs_test { // own names: the test programs are unity builds

namespace {

using stmttest::Bytes;
using stmttest::hex;

// Two rows of (INTEGER, VARCHAR(8), ROWID), extended form, by hand:
//   header  02000000 0300 blk_len org_len 00
//   types   0700 0200 1c00, then 3 column positions (read by nobody; zero here)
//   col 1   all_not_null 1, i32 7, i32 -2
//   col 2   all_not_null 0, status 01 00, value: 2 blanks, length 2, "ab"
//   col 3   all_not_null 1, two ROWIDs of 12 big-endian bytes (node 1, partition 2, rows 3 and 4)
const char* const kBody2 = "07 00 02 00 1c 00  00 00 00 00 00 00 00 00 00 00 00 00 "
                           "01 00 00 00 07 00 00 00 fe ff ff ff "
                           "00 00 00 00 01 00 02 00 00 00 02 00 00 00 61 62 "
                           "01 00 00 00 00 01 00 00 00 02 00 00 00 00 00 03 "
                           "00 01 00 00 00 02 00 00 00 00 00 04";
// One more row: 5, NULL, ROWID row 5.
const char* const kBody1 = "07 00 02 00 1c 00  00 00 00 00 00 00 00 00 00 00 00 00 "
                           "01 00 00 00 05 00 00 00 "
                           "00 00 00 00 00 "
                           "01 00 00 00 00 01 00 00 00 02 00 00 00 00 00 05";

Bytes block(uint32_t rows, const char* body_hex)
{
    const Bytes body = hex(body_hex);
    Bytes b(15, 0);
    const uint32_t len = static_cast<uint32_t>(15 + body.size());
    peertest::p32(b, 0, rows);
    peertest::p16(b, 4, 3);
    peertest::p32(b, 6, len);
    peertest::p32(b, 10, len);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes cat(const Bytes& a, const Bytes& b)
{
    Bytes r = a;
    r.insert(r.end(), b.begin(), b.end());
    return r;
}

class BdtaRs : public stmttest::RowsFixture {
  protected:
    // A batch-form result of the three columns (the ROWID column at batch index 2) and total rows.
    void open(uint8_t form, int64_t total)
    {
        describe({{DT_INT, 4}, {DT_VARCHAR, 8}}, total);
        rvi_deinit_cursor(s_->cursor, s_->cursor->form);
        rvi_init_cursor(s_->cursor, form);
        s_->cursor->valid = 1;
        s_->cursor->total_rows = total;
        s_->cursor->held.bdta.rowid_col = 2;
        s_->rs_form = form;
    }
    int32_t take(const Bytes& area, int32_t rows, int64_t total = 3)
    {
        rvi_diag_clear(&s_->diag);
        return rvi_resp_rs_bdta_data(s_, total, rows, area.data(), static_cast<uint32_t>(area.size()));
    }
    bdta_rs* rs() { return rvi_cursor_bdta_rs(s_->cursor); }
    int32_t fill(int64_t first, uint64_t wanted, int64_t* fetched)
    {
        rvi_rowset_req req{first, wanted, -7};
        rvi_diag_clear(&s_->diag);
        const int32_t rc = rvi_fill_ard(s_, &req, 0);
        *fetched = req.fetched;
        return rc;
    }
    void array_size(uint64_t n) { ASSERT_EQ(rvi_set_stmt_attr(s_, 27, reinterpret_cast<void*>(n), 0), 0); }
};

TEST_F(BdtaRs, BlockLoopTakesWholeBlocksOnly)
{
    const Bytes two = block(2, kBody2);
    const Bytes one = block(1, kBody1);
    ASSERT_EQ(two.size(), 15u + 74u) << "types 6, positions 12, columns 12, 16 and 28";
    Bytes past = two;
    peertest::p32(past, 6, static_cast<uint32_t>(two.size() + 1)); // one byte past the area
    Bytes tiny = two;
    peertest::p32(tiny, 6, 0); // would never step on
    Bytes bad_type = two;
    bad_type[15] = 0xEE; // type 0x00EE: not a type blocks carry
    struct Case {
        const char* why;
        Bytes area;
        int32_t rows;
        int32_t rc;
        int32_t code;
        int64_t held;
    } cases[] = {
        {"one block", two, 2, 0, 0, 2},
        {"two blocks back to back", cat(two, one), 3, 0, 0, 3},
        {"a block length past the area", past, 2, -1, RVI_ERR_COMM_MESSAGE, 0},
        {"a block length below its header", tiny, 2, -1, RVI_ERR_COMM_MESSAGE, 0},
        {"bytes after the last block", cat(two, hex("00 00 00 00 00")), 2, -1, RVI_ERR_COMM_MESSAGE, 0},
        {"more rows in the blocks than announced", cat(two, one), 2, -1, RVI_ERR_COMM_MESSAGE, 0},
        {"fewer rows than announced", two, 3, -1, RVI_ERR_COMM_MESSAGE, 0},
        {"a body the unpacker refuses", bad_type, 2, -1, RVI_ERR_COMM_MESSAGE, 0},
        {"a header cut short", Bytes(two.begin(), two.begin() + 10), 2, -1, RVI_ERR_COMM_MESSAGE, 0},
    };
    for (uint8_t form : {RVI_RS_FORM_BATCH, RVI_RS_FORM_PACKED}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.why) + (form == RVI_RS_FORM_PACKED ? ", form 1" : ", form 2"));
            open(form, 3);
            // Rows held before: a failed answer leaves none of them either.
            ASSERT_EQ(take(one, 1), 0);
            ASSERT_EQ(s_->cursor->buf_rows, 1);
            int32_t rc = take(c.area, c.rows);
            if (rc == 0)
                rc = rvi_bdta_rs_ready(s_); // form 1: the body is read on first use
            EXPECT_EQ(rc, c.rc);
            EXPECT_EQ(last_code(), c.code);
            EXPECT_EQ(s_->cursor->buf_rows, c.held);
            if (c.held != 0) {
                ASSERT_NE(rs()->batch, nullptr);
                EXPECT_EQ(rs()->batch->n_rows, static_cast<uint32_t>(c.held));
            } else {
                EXPECT_EQ(rs()->batch, nullptr);
            }
        }
    }
}

TEST_F(BdtaRs, FormOneStaysPackedUntilUsed)
{
    open(RVI_RS_FORM_PACKED, 3);
    const Bytes area = cat(block(2, kBody2), block(1, kBody1));
    ASSERT_EQ(take(area, 3), 0);
    EXPECT_EQ(rs()->batch, nullptr);
    ASSERT_EQ(rs()->packed_len, area.size());
    EXPECT_EQ(memcmp(rs()->packed, area.data(), area.size()), 0) << "the answer as received";
    EXPECT_EQ(s_->cursor->buf_rows, 3);
    int64_t avail = 0;
    int64_t off = 0;
    ASSERT_EQ(rvi_get_rs_bdta_by_row_pos(s_, 1, 10, &avail, &off), 0);
    EXPECT_EQ(avail, 2);
    EXPECT_EQ(off, 1);
    ASSERT_NE(rs()->batch, nullptr);
    EXPECT_EQ(rs()->packed_len, 0u);
    EXPECT_EQ(rvi_get_rs_bdta_by_row_pos(s_, 3, 1, &avail, &off), RVSQL_NO_DATA) << "past the total";
}

TEST_F(BdtaRs, CellLengthsAndRowids)
{
    open(RVI_RS_FORM_BATCH, 3);
    // VARCHAR rows: "ab" and two blanks, NULL, and a value of status 2.
    const char* body = "02 00  00 00 00 00  00 00 00 00  01 00 02 "
                       "02 00 00 00 02 00 00 00 61 62 "
                       "00 00 00 00 02 00 00 00 7a 7a";
    Bytes b(15, 0);
    const Bytes bb = hex(body);
    peertest::p32(b, 0, 3);
    peertest::p16(b, 4, 1);
    peertest::p32(b, 6, static_cast<uint32_t>(15 + bb.size()));
    peertest::p32(b, 10, static_cast<uint32_t>(15 + bb.size()));
    b.insert(b.end(), bb.begin(), bb.end());
    describe({{DT_VARCHAR, 8}}, 3);
    rvi_deinit_cursor(s_->cursor, s_->cursor->form);
    rvi_init_cursor(s_->cursor, RVI_RS_FORM_BATCH);
    s_->cursor->valid = 1;
    ASSERT_EQ(take(b, 3), 0) << last_code();
    const bdta3_col* col = &rs()->batch->cols[0];
    const dtype_info vc{DT_VARCHAR, 8, 0, nullptr};
    EXPECT_EQ(rvi_get_nth_len_from_bdta(&vc, col, 0), 4) << "bytes and blanks";
    EXPECT_EQ(rvi_get_nth_len_from_bdta(&vc, col, 1), -1) << "NULL";
    EXPECT_EQ(rvi_get_nth_len_from_bdta(&vc, col, 2), 0) << "status 2: a value without bytes";
    const dtype_info dec{DT_DEC, 12, 2, nullptr};
    const dtype_info rid{DT_ROWID, 12, 0, nullptr};
    const dtype_info blob{DT_BLOB, 0, 0, nullptr};
    EXPECT_EQ(rvi_get_nth_len_from_bdta(&dec, col, 0), 12);
    EXPECT_EQ(rvi_get_nth_len_from_bdta(&rid, col, 0), 16);
    EXPECT_EQ(rvi_get_nth_len_from_bdta(&blob, col, 0), 0);
    // The cells' values as the row form holds them: the blanks kept apart come back, in the
    // local buffer when it has room, else in a block for the caller.
    uint8_t local[8];
    uint8_t* heap = nullptr;
    int64_t len = 0;
    const uint8_t* v = rvi_bdta_str_value(col, 0, local, sizeof local, &heap, &len);
    ASSERT_EQ(len, 4);
    EXPECT_EQ(v, local);
    EXPECT_EQ(heap, nullptr);
    EXPECT_EQ(Bytes(v, v + 4), hex("61 62 20 20"));
    v = rvi_bdta_str_value(col, 0, local, 3, &heap, &len);
    ASSERT_EQ(len, 4);
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(v, heap);
    EXPECT_EQ(Bytes(v, v + 4), hex("61 62 20 20"));
    ri_free(&rvi_mem_mgmt, heap);
    EXPECT_NE(rvi_bdta_str_value(col, 1, local, sizeof local, &heap, &len), nullptr);
    EXPECT_EQ(len, -1) << "NULL";
    EXPECT_EQ(heap, nullptr);
    EXPECT_NE(rvi_bdta_str_value(col, 2, local, sizeof local, &heap, &len), nullptr);
    EXPECT_EQ(len, 0) << "status 2: no bytes";
    uint8_t bin[12];
    rvi_bdta_rowid_bin(rs(), 0, bin);
    EXPECT_EQ(Bytes(bin, bin + 12), Bytes(12, 0)) << "no ROWID column: all zero";

    open(RVI_RS_FORM_BATCH, 3);
    ASSERT_EQ(take(cat(block(2, kBody2), block(1, kBody1)), 3), 0);
    rvi_bdta_rowid_bin(rs(), 1, bin);
    EXPECT_EQ(Bytes(bin, bin + 12), hex("00 01 00 00 00 02 00 00 00 00 00 04"));
    s_->cursor->held.bdta.rowid_col = 1; // a VARCHAR column is no ROWID column
    EXPECT_EQ(rvi_bdta_rowid_col(rs()), nullptr);
    s_->cursor->held.bdta.rowid_col = 3; // past the batch
    EXPECT_EQ(rvi_bdta_rowid_col(rs()), nullptr);
    s_->cursor->held.bdta.rowid_col = 2;
    int64_t row = -1;
    EXPECT_EQ(rvi_pos_bookmark_from_bdta(s_, hex("00 01 00 00 00 02 00 00 00 00 00 05").data(), &row), 0);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(rvi_pos_bookmark_from_bdta(s_, Bytes(12, 0).data(), &row), RVSQL_NO_DATA);
}

// Column-wise and row-wise fills of the same three rows: values, NULL, lengths, statuses,
// bookmarks; and the lengths alone without a data buffer.
TEST_F(BdtaRs, FillColumnWiseRowWiseAndLengthsOnly)
{
    open(RVI_RS_FORM_BATCH, 3);
    ASSERT_EQ(take(cat(block(2, kBody2), block(1, kBody1)), 3), 0);
    s_->use_bookmarks = 1;
    int32_t ids[3] = {};
    int64_t id_ind[3] = {};
    char v[3][8] = {};
    int64_t v_ind[3] = {};
    uint8_t bm[3][12] = {};
    int64_t bm_len[3] = {};
    uint16_t status[3] = {9, 9, 9};
    s_->ird.array_status = status;
    array_size(3);
    ASSERT_EQ(rvi_bind_col(s_, 1, RVSQL_C_SLONG, ids, 4, id_ind), 0);
    ASSERT_EQ(rvi_bind_col(s_, 2, RVSQL_C_CHAR, v, 8, v_ind), 0);
    ASSERT_EQ(rvi_bind_col(s_, 0, RVSQL_C_BINARY, bm, 12, bm_len), 0);
    int64_t got = 0;
    ASSERT_EQ(fill(0, 3, &got), RVSQL_SUCCESS);
    EXPECT_EQ(got, 3);
    EXPECT_EQ(ids[0], 7);
    EXPECT_EQ(ids[1], -2);
    EXPECT_EQ(ids[2], 5);
    EXPECT_STREQ(v[0], "ab  ");
    EXPECT_EQ(v_ind[0], 4);
    EXPECT_EQ(v_ind[1], -1);
    EXPECT_EQ(Bytes(bm[2], bm[2] + 12), hex("00 01 00 00 00 02 00 00 00 00 00 05"));
    EXPECT_EQ(bm_len[2], 12);
    EXPECT_EQ(status[0], 0);
    EXPECT_EQ(status[1], 0);
    EXPECT_EQ(status[2], 0);

    // Row-wise: a 32-byte structure per row, bound 8 bytes before the array under a bind offset
    // of 8.
    struct RowRec {
        int32_t id;
        int32_t pad;
        int64_t id_ind;
        char v[8];
        int64_t v_ind;
    } rr[3];
    static_assert(sizeof(RowRec) == 32);
    memset(rr, 0x5A, sizeof rr);
    ASSERT_EQ(rvi_unbind_columns(s_), 0);
    int64_t bind_off = 8;
    const auto before = [](void* p) { return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) - 8); };
    ASSERT_EQ(rvi_set_stmt_attr(s_, 5, reinterpret_cast<void*>(sizeof(RowRec)), 0), 0);
    ASSERT_EQ(rvi_set_stmt_attr(s_, 23, &bind_off, 0), 0);
    ASSERT_EQ(rvi_bind_col(s_, 1, RVSQL_C_SLONG, before(&rr[0].id), 4, static_cast<int64_t*>(before(&rr[0].id_ind))),
              0);
    ASSERT_EQ(rvi_bind_col(s_, 2, RVSQL_C_CHAR, before(rr[0].v), 8, static_cast<int64_t*>(before(&rr[0].v_ind))), 0);
    ASSERT_EQ(fill(0, 3, &got), RVSQL_SUCCESS);
    EXPECT_EQ(got, 3);
    EXPECT_EQ(rr[2].id, 5) << "element 2 at base + 8 + 2 x 32";
    EXPECT_EQ(rr[0].id_ind, 4);
    EXPECT_STREQ(rr[0].v, "ab  ");
    EXPECT_EQ(rr[1].v_ind, -1);
    EXPECT_EQ(rr[0].pad, 0x5A5A5A5A) << "nothing between the cells";
    ASSERT_EQ(rvi_set_stmt_attr(s_, 23, nullptr, 0), 0);
    ASSERT_EQ(rvi_set_stmt_attr(s_, 5, nullptr, 0), 0);

    // Lengths without data buffers: the value's bytes and blanks, the fixed width, NULL.
    ASSERT_EQ(rvi_unbind_columns(s_), 0);
    int64_t lens[2][3] = {};
    ASSERT_EQ(rvi_bind_col(s_, 1, RVSQL_C_SLONG, ids, 4, lens[0]), 0);
    ASSERT_EQ(rvi_bind_col(s_, 2, RVSQL_C_CHAR, v, 8, lens[1]), 0);
    for (int32_t c : {1, 2}) // the data pointers taken away, as a descriptor field set does
        static_cast<ad_rec*>(rvi_desc_find_rec(s_->cur_ard, c))->data = nullptr;
    memset(ids, 0, sizeof ids);
    ASSERT_EQ(fill(0, 3, &got), RVSQL_SUCCESS);
    EXPECT_EQ(lens[0][0], 4);
    EXPECT_EQ(lens[1][0], 4);
    EXPECT_EQ(lens[1][1], -1);
    EXPECT_EQ(ids[0], 0) << "no value delivered";
}

// An 11-byte bookmark buffer cannot take a 12-byte bookmark: every row fails at column 0, in
// whole columns and row by row, and nothing is written into the buffer (three elements in a
// block of exactly 33 bytes).
TEST_F(BdtaRs, AnElevenByteBookmarkBufferFailsEveryRow)
{
    open(RVI_RS_FORM_BATCH, 3);
    ASSERT_EQ(take(cat(block(2, kBody2), block(1, kBody1)), 3), 0);
    s_->use_bookmarks = 1;
    std::unique_ptr<uint8_t[]> bm(new uint8_t[33]);
    memset(bm.get(), 0x5A, 33);
    int64_t bm_len[3] = {7, 7, 7};
    int32_t ids[3] = {};
    int64_t id_ind[3] = {};
    uint16_t status[3] = {};
    s_->ird.array_status = status;
    array_size(3);
    ASSERT_EQ(rvi_bind_col(s_, 1, RVSQL_C_SLONG, ids, 4, id_ind), 0);
    ASSERT_EQ(rvi_bind_col(s_, 0, RVSQL_C_BINARY, bm.get(), 11, bm_len), 0);
    for (uint64_t bind_type : {uint64_t{0}, uint64_t{11}}) {
        SCOPED_TRACE(bind_type == 0 ? "whole columns" : "row by row");
        if (bind_type != 0) { // rows of one 11-byte element: the bookmark alone, no length cell
            ASSERT_EQ(rvi_bind_col(s_, 1, RVSQL_C_SLONG, nullptr, 0, nullptr), 0);
            ASSERT_EQ(rvi_bind_col(s_, 0, RVSQL_C_BINARY, bm.get(), 11, nullptr), 0);
            ASSERT_EQ(rvi_set_stmt_attr(s_, 5, reinterpret_cast<void*>(bind_type), 0), 0);
        }
        memset(status, 9, sizeof status);
        int64_t got = 0;
        EXPECT_EQ(fill(0, 3, &got), RVSQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(got, 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(status[i], 5) << i;
        ASSERT_EQ(s_->diag.count, 3);
        for (int32_t i = 1; i <= 3; ++i) {
            rvi_diag_rec* r = rvi_get_diag_nth_rec(&s_->diag, i);
            EXPECT_EQ(r->code, RVI_ERR_DATA_BUFFER) << i;
            EXPECT_EQ(r->col, 0) << i;
            EXPECT_EQ(r->row, i) << i;
        }
        for (int i = 0; i < 33; ++i)
            ASSERT_EQ(bm[i], 0x5A) << i;
        EXPECT_EQ(bm_len[2], 7) << "no length for a bookmark not written";
    }
    ASSERT_EQ(rvi_set_stmt_attr(s_, 5, nullptr, 0), 0);
}

// Rows that fail do not stop the fill; columns that are not values are refused per row; a
// batch column of another type than described fails the call.
TEST_F(BdtaRs, FillFailuresByRowAndByCall)
{
    open(RVI_RS_FORM_BATCH, 3);
    ASSERT_EQ(take(cat(block(2, kBody2), block(1, kBody1)), 3), 0);
    int32_t ids[3] = {};
    char v[3][8] = {};
    uint16_t status[3] = {9, 9, 9};
    s_->ird.array_status = status;
    array_size(3);
    ASSERT_EQ(rvi_bind_col(s_, 1, RVSQL_C_SLONG, ids, 4, nullptr), 0);
    ASSERT_EQ(rvi_bind_col(s_, 2, RVSQL_C_CHAR, v, 8, nullptr), 0);
    int64_t got = 0;
    EXPECT_EQ(fill(0, 3, &got), RVSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(got, 3);
    EXPECT_EQ(ids[2], 5) << "a failed row does not stop the fill";
    EXPECT_EQ(status[0], 0);
    EXPECT_EQ(status[1], 5) << "NULL without an indicator";
    EXPECT_EQ(status[2], 5);
    ASSERT_EQ(s_->diag.count, 2);
    rvi_diag_rec* r = rvi_get_diag_nth_rec(&s_->diag, 2);
    EXPECT_EQ(r->code, RVI_ERR_INDICATOR_POINTER);
    EXPECT_EQ(r->row, 3) << "the row, as the row road records it";
    EXPECT_EQ(r->col, 2) << "the column";
    array_size(1);
    EXPECT_EQ(fill(2, 1, &got), RVSQL_ERROR) << "one row at a time the failed row fails the call";
    EXPECT_EQ(fill(0, 1, &got), RVSQL_SUCCESS);

    array_size(3);
    ASSERT_EQ(rvi_bind_col(s_, 2, 999, v, 8, nullptr), 0);
    EXPECT_EQ(fill(0, 3, &got), RVSQL_SUCCESS_WITH_INFO) << "each row fails, as on the row road";
    EXPECT_EQ(got, 3);
    EXPECT_EQ(last_code(), RVI_ERR_C_TYPE) << "a locator target on a VARCHAR column";
    EXPECT_EQ(status[0], 5);
    EXPECT_EQ(status[1], 5);
    EXPECT_EQ(status[2], 5);

    ASSERT_EQ(rvi_bind_col(s_, 2, RVSQL_C_CHAR, v, 8, nullptr), 0);
    auto* ir = static_cast<ird_rec*>(rvi_desc_find_rec(&s_->ird, 2));
    ir->id.dtype.type = DT_INT; // described as INTEGER, held as VARCHAR
    EXPECT_EQ(fill(0, 3, &got), RVSQL_ERROR);
    EXPECT_EQ(last_code(), RVI_ERR_COMM_MESSAGE);
    EXPECT_EQ(got, 0);
    ir->id.dtype.type = DT_VARCHAR;

    ASSERT_EQ(rvi_bind_col(s_, 2, RVSQL_C_CHAR, v, -1, nullptr), -1) << "refused by binding already";
}

TEST_F(BdtaRs, GetDataPiecesWithAndWithoutIndicator)
{
    open(RVI_RS_FORM_BATCH, 3);
    ASSERT_EQ(take(cat(block(2, kBody2), block(1, kBody1)), 3), 0);
    s_->cursor->pos = 1;
    s_->cursor->rowset_sz = 1;
    struct Piece {
        int16_t rc;
        const char* text;
    };
    for (bool with_ind : {true, false}) {
        SCOPED_TRACE(with_ind ? "indicator" : "no indicator");
        rvi_reset_desc_ids_for_fetch(&s_->ird);
        const Piece want[] = {{1, "ab"}, {0, "  "}, {RVSQL_NO_DATA, ""}};
        for (const Piece& p : want) {
            char buf[3] = {'x', 'x', 'x'};
            int64_t ind = 99;
            const int32_t rc = rvi_get_data(s_, 2, RVSQL_C_CHAR, buf, sizeof buf, with_ind ? &ind : nullptr);
            EXPECT_EQ(rc, p.rc);
            if (rc != RVSQL_NO_DATA)
                EXPECT_STREQ(buf, p.text);
        }
    }
    // INTEGER whole, then 100; the bookmark column; a NULL.
    rvi_reset_desc_ids_for_fetch(&s_->ird);
    int32_t id = 0;
    int64_t ind = 0;
    EXPECT_EQ(rvi_get_data(s_, 1, RVSQL_C_SLONG, &id, 4, &ind), 0);
    EXPECT_EQ(id, 7);
    EXPECT_EQ(rvi_get_data(s_, 1, RVSQL_C_SLONG, &id, 4, &ind), RVSQL_NO_DATA);
    s_->use_bookmarks = 1;
    uint8_t bm[12] = {};
    EXPECT_EQ(rvi_get_data(s_, 0, RVSQL_C_BINARY, bm, 12, &ind), 0);
    EXPECT_EQ(Bytes(bm, bm + 12), hex("00 01 00 00 00 02 00 00 00 00 00 03"));
    s_->cursor->pos = 3;
    char v[8];
    EXPECT_EQ(rvi_get_data(s_, 2, RVSQL_C_CHAR, v, 8, &ind), 0);
    EXPECT_EQ(ind, -1);
    EXPECT_EQ(rvi_get_data(s_, 2, RVSQL_C_CHAR, v, 8, nullptr), RVSQL_NO_DATA);
}

} // namespace

} // namespace rvi_t_bdta_rs_test
