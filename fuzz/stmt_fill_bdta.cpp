// Random packed blocks as the rows of a result in batch form, in a prepared statement whose
// result has an INTEGER, a VARCHAR(32), a DEC(12,2) and a TIMESTAMP column: the block loop,
// then (when the answer was taken) a column-wise fill, a row-wise fill and get-data of every
// column of every row, in growing pieces.
//
// Input: byte 0 the form (bit 0: form 1, else 2), byte 1 the rows the answer announces (its
// low 5 bits: 0 to 31), byte 2 the ROWID column index the answer names (0xFF: none), the rest
// the row area.  The total rows equal the rows announced, so every row a reader asks for is
// held and no server is asked.  Checks: rows fetched never exceed the rows wanted; every row
// status is 0, 5 or 6; a piecewise read ends within as many pieces as the value has bytes; a
// refused answer leaves no rows held.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/rvi_handle.h"
#include "rvi_fuzz_con.h"
#include "stmt/bdta_rs.h"
#include "stmt/cursor.h"
#include "stmt/fill_ard.h"
#include "stmt/get_data.h"
#include "stmt/rvi_resp_rs.h"
#include "stmt/stmt.h"

namespace {

constexpr int kCols = 4;
constexpr uint32_t kMaxRows = 255;

struct Col {
    int32_t type;
    int32_t len;
    int32_t scale;
    int16_t ctype;
    int64_t elem;
};
const Col kCols4[kCols] = {{DT_INT, 4, 0, RVSQL_C_SLONG, 4},
                           {DT_VARCHAR, 32, 0, RVSQL_C_CHAR, 9},
                           {DT_DEC, 12, 2, RVSQL_C_CHAR, 16},
                           {DT_DATETIME, 8, 6, RVSQL_C_CHAR, 32}};

rvi_stmt* make_stmt(rvi_con* con)
{
    auto* s = static_cast<rvi_stmt*>(rvi_hndl_rec_alloc(RVSQL_HANDLE_STMT, sizeof(rvi_stmt)));
    if (s == nullptr || rvi_init_stmt(con, s) != RVI_WARN_SUCCESS)
        abort();
    if (rvi_set_desc_count(&s->ird, kCols) != RVI_WARN_SUCCESS)
        abort();
    for (int k = 0; k < kCols; ++k) {
        auto* r = static_cast<ird_rec*>(rvi_desc_find_rec(&s->ird, k + 1));
        r->id.dtype.type = kCols4[k].type;
        r->id.dtype.len = kCols4[k].len;
        r->id.dtype.scale = kCols4[k].scale;
    }
    s->valid = 1;
    s->cursor_type = 3;
    s->use_bookmarks = 1;
    return s;
}

void check_status(const uint16_t* st, uint64_t n)
{
    for (uint64_t i = 0; i < n; ++i)
        if (st[i] != 0 && st[i] != 5 && st[i] != 6)
            abort();
}

// Every row of the result into arrays bound column-wise (bind_type 0) or as rows of a structure.
void fill_all(rvi_stmt* s, uint32_t rows, bool row_wise)
{
    alignas(8) static uint8_t arena[kMaxRows * 128];
    static int64_t lens[kCols][kMaxRows];
    static uint8_t bookmarks[kMaxRows][12];
    static int64_t bm_len[kMaxRows];
    static uint16_t status[kMaxRows];
    rvi_desc* ard = s->cur_ard;
    rvi_unbind_columns(s);
    // Row-wise: the four elements (61 bytes) from 0, the four length cells from 64.
    const uint64_t row_size = 96;
    ard->bind_type = row_wise ? row_size : 0;
    ard->array_size = rows;
    uint64_t at = 0;
    for (int k = 0; k < kCols; ++k) {
        void* data = arena + (row_wise ? at : at * rows);
        int64_t* len = row_wise ? reinterpret_cast<int64_t*>(arena + 64 + 8 * k) : lens[k];
        if (rvi_bind_col(s, static_cast<uint16_t>(k + 1), kCols4[k].ctype, data, kCols4[k].elem, len) != 0)
            abort();
        at += static_cast<uint64_t>(kCols4[k].elem);
    }
    if (!row_wise && rvi_bind_col(s, 0, RVSQL_C_BINARY, bookmarks, 12, bm_len) != 0)
        abort();
    s->ird.array_status = status;
    rvi_rowset_req req{0, rows, -1};
    const int32_t rc = rvi_fill_ard(s, &req, 0);
    if (req.fetched < 0 || static_cast<uint64_t>(req.fetched) > rows)
        abort();
    if (rc != -1)
        check_status(status, static_cast<uint64_t>(req.fetched));
    s->ird.array_status = nullptr;
    ard->bind_type = 0;
    rvi_unbind_columns(s);
}

// Every column of every row by get-data in pieces, until 100 or an error: 9 bytes first, then
// each piece twice the last up to 64 KiB.  Every call builds the value whole again (a CHAR of
// 32,767 blanks each time), so pieces of 9 bytes throughout made a padded value cost its length
// squared: half a second and a few hundred megabytes for one input.  The first pieces still cut
// values and characters small.
void get_all(rvi_stmt* s, uint32_t rows)
{
    static uint8_t buf[1u << 16];
    s->cur_ard->array_size = 1;
    for (uint32_t r = 0; r < rows; ++r) {
        s->cursor->pos = r + 1;
        s->cursor->rowset_sz = 1;
        s->cursor->rowset_off = 0;
        rvi_reset_desc_ids_for_fetch(&s->ird);
        for (uint16_t c = 0; c <= kCols; ++c) {
            for (int n = 0;; ++n) {
                const int64_t piece = c == 0 ? 12 : std::min<int64_t>(int64_t{9} << std::min(n, 13), sizeof buf);
                int64_t ind = 0;
                const int32_t rc = rvi_deal_col_get(s, c, c == 0 ? RVSQL_C_BINARY : RVSQL_C_CHAR, buf, piece, &ind,
                                                    nullptr, 0);
                if (rc == RVSQL_NO_DATA || rc == RVSQL_ERROR)
                    break;
                // Every piece but the last moves on by at least one byte: a value (at most the
                // block's bytes and 32,767 blanks) ends within that many pieces.
                if (n > 4096 + 32767 + 2)
                    abort();
            }
            rvi_diag_clear(&s->diag);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    rvi_con* con = rvifuzz::connection();
    static rvi_stmt* s = make_stmt(con);
    const uint8_t form = (data[0] & 1) != 0 ? RVI_RS_FORM_PACKED : RVI_RS_FORM_BATCH;
    const uint32_t rows = data[1] & 0x1F; // up to 31: enough rows for several ranges, fast enough
    std::vector<uint8_t> area(data + 3, data + size); // exactly the area: a read past it shows
    if (s->cursor == nullptr) {
        s->cursor = static_cast<cursor*>(ri_malloc(&rvi_mem_mgmt, sizeof(cursor), __FILE__, __LINE__));
        if (s->cursor == nullptr)
            abort();
        rvi_init_cursor(s->cursor, form);
    }
    rvi_deinit_cursor(s->cursor, s->cursor->form);
    rvi_init_cursor(s->cursor, form);
    s->cursor->held.bdta.rowid_col = data[2] == 0xFF ? -1 : data[2];
    s->cursor->valid = 1;
    s->cursor_open = 1;
    s->rs_form = form;
    rvi_diag_clear(&s->diag);
    const int32_t rc = rvi_resp_rs_bdta_data(s, rows, static_cast<int32_t>(rows), area.data(),
                                             static_cast<uint32_t>(area.size()));
    if (rc != 0) {
        if (s->cursor->buf_rows != 0 || s->cursor->held.bdta.batch != nullptr)
            abort();
        return 0;
    }
    s->cursor->buf_first = 0;
    // A form-1 body is read on first use: one that does not read leaves nothing to fill.
    if (rvi_bdta_rs_ready(s) != 0) {
        if (s->cursor->buf_rows != 0)
            abort();
        return 0;
    }
    fill_all(s, rows, false);
    fill_all(s, rows, true);
    get_all(s, s->cursor->buf_rows > 0 ? rows : 0);
    rvi_diag_clear(&s->diag);
    return 0;
}
