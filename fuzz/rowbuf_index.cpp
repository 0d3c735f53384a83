// Random runs of row records into a statement's row buffer, then a fill of two bound text
// columns from them.  Input: byte 0 the protocol level (bit 0: 9, else 8), byte 1 the column
// count (low 4 bits), bytes 2-3 the announced row count (u16), the rest the records.  Checks:
// the results are the documented ones; a run that is accepted has every record inside the bytes
// received and every value inside its record (each byte is read, so that a range past the
// buffer shows under AddressSanitizer); a refused run leaves no rows held; the run is refused
// or indexed exactly as rvi_get_nth_rec_len_n and rvi_get_fld_offsetarr_n do one record at a time.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "mem/ri_alloc.h"
#include "rvi/rvi_handle.h"
#include "rvi_fuzz_con.h"
#include "stmt/fill_ard.h"
#include "stmt/rowbuf.h"
#include "stmt/stmt.h"

namespace {

// The run indexed by the record-at-a-time calls: each record's length by rvi_get_nth_rec_len_n, then
// the values of all of them by rvi_get_fld_offsetarr_n.  True with the records' starts (as offsets
// into run) and the values' offsets and lengths, false when the run is refused.
bool index_by_parts(uint16_t level, std::vector<uint8_t>& run, int64_t rows, int32_t cols,
                    std::vector<size_t>* starts, std::vector<int32_t>* offs, std::vector<int32_t>* lens)
{
    size_t at = 0;
    std::vector<uint8_t*> recs;
    for (int64_t i = 0; i < rows; ++i) {
        const int64_t n = rvi_get_nth_rec_len_n(level, run.data() + at, run.size() - at, cols);
        if (n < 0)
            return false;
        starts->push_back(at);
        recs.push_back(run.data() + at);
        at += static_cast<size_t>(n);
    }
    offs->assign(static_cast<size_t>(rows * cols), 0);
    lens->assign(static_cast<size_t>(rows * cols), 0);
    std::vector<int32_t*> o, l;
    for (int64_t i = 0; i < rows; ++i) {
        o.push_back(offs->data() + i * cols);
        l.push_back(lens->data() + i * cols);
    }
    return rvi_get_fld_offsetarr_n(level, recs.data(), rows, cols, run.data() + at, o.data(), l.data()) ==
           RVI_WARN_SUCCESS;
}

rvi_stmt* row_stmt(rvi_con* con, int32_t cols, int64_t rows)
{
    auto* s = static_cast<rvi_stmt*>(rvi_hndl_rec_alloc(RVSQL_HANDLE_STMT, sizeof(rvi_stmt)));
    if (s == nullptr || rvi_init_stmt(con, s) != RVI_WARN_SUCCESS)
        abort();
    s->valid = 1;
    if (rvi_set_desc_count(&s->ird, cols) != RVI_WARN_SUCCESS)
        abort();
    for (int32_t c = 1; c <= cols; ++c) {
        auto* r = static_cast<ird_rec*>(rvi_desc_find_rec(&s->ird, c));
        r->id.dtype.type = DT_VARCHAR;
        r->id.dtype.len = 100;
    }
    s->cursor = static_cast<cursor*>(ri_malloc(&rvi_mem_mgmt, sizeof(cursor), __FILE__, __LINE__));
    if (s->cursor == nullptr)
        abort();
    rvi_init_cursor(s->cursor, RVI_RS_FORM_ROWS);
    s->cursor->valid = 1;
    s->cursor->total_rows = rows; // every row is held: the fill never asks a server
    s->rs_form = RVI_RS_FORM_ROWS;
    s->cursor_open = 1;
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    rvi_con* con = rvifuzz::connection();
    con->proto_level = (data[0] & 1) != 0 ? 9 : 8;
    const int32_t cols = data[1] & 0x0F;
    const int64_t rows = data[2] | data[3] << 8;
    // The records on a heap block of their own length.
    std::vector<uint8_t> recs(data + 4, data + size);
    rvi_stmt* s = row_stmt(con, cols, rows);
    const int32_t rc = rvi_fill_cursor(s, 0, rows, recs.data(), static_cast<uint32_t>(recs.size()));
    const rowbuf* rb = rvi_cursor_rowbuf(s->cursor);
    if (rc != 0 && rc != -1)
        abort();
    if (rc == -1 && s->cursor->buf_rows != 0)
        abort();
    // The one pass over the run refuses and indexes exactly as the calls of one record at a time.
    if (rows > 0) {
        std::vector<size_t> starts;
        std::vector<int32_t> offs, lens;
        const bool ok = index_by_parts(con->proto_level, recs, rows, cols, &starts, &offs, &lens);
        if (ok != (rc == 0))
            abort();
        for (int64_t i = 0; ok && i < rows; ++i) {
            if (rb->recs[i] != rb->data + starts[static_cast<size_t>(i)])
                abort();
            for (int32_t c = 0; c < cols; ++c)
                if (rb->offs[i][c] != offs[static_cast<size_t>(i * cols + c)] ||
                    rb->lens[i][c] != lens[static_cast<size_t>(i * cols + c)])
                    abort();
        }
    }
    if (rc == 0 && rows > 0) {
        volatile uint8_t sum = 0;
        const uint8_t* end = rb->data + rb->buf_len;
        for (int64_t i = 0; i < rows; ++i) {
            const uint8_t* rec = rb->recs[i];
            const uint8_t* rec_end = i + 1 < rows ? rb->recs[i + 1] : end;
            if (rec < rb->data || rec_end > end || rec_end <= rec)
                abort();
            for (int32_t c = 0; c < cols; ++c) {
                const int32_t off = rb->offs[i][c];
                const int32_t len = rb->lens[i][c];
                if (len < -2 || len == -1 || off < 0 || rec + off > rec_end)
                    abort();
                if (len > 0 && rec + off + len > rec_end)
                    abort();
                for (int32_t k = 0; k < len; ++k)
                    sum = static_cast<uint8_t>(sum + rec[off + k]);
            }
        }
        (void)sum;
        // Two text columns of every row through the converters.
        char text[2][8][16];
        int64_t ind[2][8];
        if (rvi_set_stmt_attr(s, 27, reinterpret_cast<void*>(8), 0) != 0)
            abort();
        for (int32_t c = 1; c <= cols && c <= 2; ++c)
            if (rvi_bind_col(s, static_cast<urint2>(c), RVSQL_C_CHAR, text[c - 1], 16, ind[c - 1]) != 0)
                abort();
        rvi_rowset_req req{0, rows < 8 ? static_cast<uint64_t>(rows) : 8, 0};
        const int32_t f = rvi_fill_ard(s, &req, 0);
        if (f != 0 && f != 1 && f != 100 && f != -1)
            abort();
        if (req.fetched < 0 || req.fetched > rows || req.fetched > 8)
            abort();
    }
    rvi_clear_stmt_rt_info(s);
    rvi_free_stmt_low(s);
    return 0;
}
