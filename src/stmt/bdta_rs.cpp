// Results in batch form: the block loop of an answer, positioning the batch on a row, the total
// row count, bookmark lookups and cell lengths.

#include "stmt/bdta_rs.h"

#include "batch/bdta3_unpack.h"
#include "calc/rowid.h"
#include "conv/d2c_range.h"
#include "conv/rvi_types.h"
#include "mem/memobj.h"
#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_module.h"
#include "rvi/rvi_resp.h"
#include "stmt/rowbuf.h"
#include "stmt/rvi_resp_rs.h"

#include <stdint.h>
#include <string.h>

#include <atomic>

namespace {

constexpr int32_t kExtForm = 1;       // result blocks are in the extended form
constexpr int32_t kUnpackNoMem = -503; // the batch code's "out of memory"
constexpr int64_t kOpen = INT64_MAX;

exec_env* env()
{
    return static_cast<exec_env*>(rvi_mdl_get_env());
}

int32_t fail(rvi_stmt* stmt, int32_t code)
{
    return rvi_stmt_fail(stmt, code);
}

// The held batch and the rows it stood for are given up (the pool stays for the next).  The batch
// is kept as the spare, unread, for the next answer to fill again; a spare kept before goes.
void drop_batch(cursor* cur, bdta_rs* rs)
{
    if (rs->batch != nullptr && rs->pool != nullptr) {
        if (rs->spare != nullptr)
            bdta3_free2(env(), rs->pool, rs->spare);
        rs->spare = rs->batch;
    }
    rs->batch = nullptr;
    rs->batch_seq = 0;
    cur->buf_rows = 0;
}

// Whether the spare's column data can take an answer whose first block is first (checked to lie
// in the area) and which carries rows rows: a stored (not compressed) first block of rows, of the
// spare's column count and exactly its type ids, and every column's own data made for at least
// rows rows.  Otherwise the answer gets a batch of its own, as the unpacker makes it.
bool spare_fits(const bdta3* spare, const uint8_t* first, uint32_t rows)
{
    if (spare == nullptr || rvi_resp_le32(first) == 0)
        return false;
    const uint16_t n_cols = rvi_resp_le16(first + 4);
    const auto blk_len = static_cast<uint32_t>(rvi_resp_le32(first + 6));
    if ((first[14] & BDTA3_PACK_ZLIB) != 0 || n_cols != spare->n_cols ||
        uint64_t{n_cols} * 2 > blk_len - BDTA3_PACK_HDR_LEN)
        return false;
    const uint8_t* types = first + BDTA3_PACK_HDR_LEN;
    for (uint16_t i = 0; i < n_cols; i++) {
        const bdta3_col& c = spare->cols[i];
        if (rvi_resp_le16(types + 2 * i) != spare->types[i] || c.data == nullptr || c.attached != 0 ||
            c.row_map != nullptr || c.data->capacity < rows)
            return false;
    }
    return true;
}

// The spare emptied for an answer: no rows, strings apart given back, and every column's flag set
// so that the first block's own all_not_null decides it, as in a batch made for the answer.
bdta3* take_spare(bdta_rs* rs)
{
    bdta3* b = rs->spare;
    rs->spare = nullptr;
    bdta3_clear(env(), rs->pool, b);
    for (uint16_t i = 0; i < b->n_cols; i++)
        b->cols[i].all_not_null = 1;
    return b;
}

// The name of a batch about to be held (bdta_rs.batch_seq): one count for every cursor.
uint64_t next_batch_seq()
{
    static std::atomic<uint64_t> g_seq{0};
    return g_seq.fetch_add(1, std::memory_order_relaxed) + 1;
}

// An unpacker failure as the statement sees it: short memory, or an answer that does not read.
int32_t unpack_code(int32_t code)
{
    return code == kUnpackNoMem ? RVI_ERR_OUT_OF_MEMORY : RVI_ERR_COMM_MESSAGE;
}

// The checked blocks (len bytes, rows rows) into a new batch of the cursor.  0, or -1 with a
// record and no batch.
int32_t unpack_blocks(rvi_stmt* stmt, cursor* cur, bdta_rs* rs, const uint8_t* blocks, uint32_t len, int64_t rows)
{
    drop_batch(cur, rs);
    if (rs->pool == nullptr) {
        rs->pool = rt_memobj_vpool_create_ex(env(), nullptr, RVI_BDTA_POOL_STEP, __FILE__, __LINE__, 0);
        if (rs->pool == nullptr)
            return fail(stmt, RVI_ERR_OUT_OF_MEMORY);
    }
    const auto cap = static_cast<uint32_t>(rows);
    int32_t code = 0;
    bdta3* batch = nullptr;
    uint32_t at = 0;
    if (spare_fits(rs->spare, blocks, cap)) {
        batch = take_spare(rs); // every block is appended, the first as well
    } else {
        if (rs->spare != nullptr)
            bdta3_free2(env(), rs->pool, rs->spare);
        rs->spare = nullptr;
        batch = bdta3_unpack_low(env(), rs->pool, blocks, cap, kExtForm, &code);
        if (batch == nullptr)
            return fail(stmt, code == 0 ? RVI_ERR_DATA_BUFFER : unpack_code(code));
        at = static_cast<uint32_t>(rvi_resp_le32(blocks + 6));
    }
    while (at < len) {
        code = bdta3_unpack_with_bdta_low(env(), rs->pool, batch, blocks + at, batch->n_rows, nullptr, cap,
                                          kExtForm);
        if (code < 0) {
            bdta3_free2(env(), rs->pool, batch);
            return fail(stmt, unpack_code(code));
        }
        at += static_cast<uint32_t>(rvi_resp_le32(blocks + at + 6));
    }
    rs->batch = batch;
    rs->batch_seq = next_batch_seq();
    cur->buf_rows = batch->n_rows;
    return 0;
}

// Makes the cursor's packed buffer hold len bytes: copied to the start of a block taken over
// from an answer earlier when it has room, else into the cursor's own block.  0, or -1 with a
// record.
int32_t keep_packed(rvi_stmt* stmt, bdta_rs* rs, const uint8_t* blocks, uint32_t len)
{
    if (rs->packed_blk != nullptr) {
        if (rs->packed_blk_cap >= len) {
            rs->packed = rs->packed_blk;
            rs->packed_cap = rs->packed_blk_cap;
        } else {
            mem_free(env(), rs->packed_blk);
            rs->packed_blk = nullptr;
            rs->packed_blk_cap = 0;
            rs->packed = nullptr;
            rs->packed_cap = 0;
        }
    }
    if (rs->packed_cap < len) {
        const int32_t rc = rvi_realloc_bdta_rs_buf(&rs->packed, &rs->packed_cap, len);
        if (rc < 0)
            return fail(stmt, rc);
    }
    if (len != 0)
        memcpy(rs->packed, blocks, len);
    rs->packed_len = len;
    return 0;
}

// Makes the cursor's packed buffer the len bytes from off of the answer in buf: the answer's heap
// block taken over (msgbuf_take_recv) and the block of the former blocks given to buf for a
// later answer, as a row buffer takes a fetch answer's rows; copied (keep_packed) when the answer
// is not in a block of the buffer's own.  0, or -1 with a record.
int32_t take_packed(rvi_stmt* stmt, bdta_rs* rs, msgbuf* buf, uint32_t off, uint32_t len)
{
    uint32_t cap = 0;
    uint8_t* blk = len != 0 ? msgbuf_take_recv(buf, &cap) : nullptr;
    if (blk == nullptr)
        return keep_packed(stmt, rs, buf->recv + off, len);
    uint8_t* const former = rs->packed_blk;
    const uint32_t former_cap = rs->packed_blk_cap;
    if (former == nullptr)
        ri_free(&rvi_mem_mgmt, rs->packed); // the cursor's own copy of earlier blocks (null: none)
    rs->packed_blk = blk;
    rs->packed_blk_cap = cap;
    rs->packed = blk + off;
    rs->packed_cap = cap - off;
    rs->packed_len = len;
    // Nothing points into the former block: its blocks were unpacked or are given up unread.
    msgbuf_give_recv(buf, former, former_cap);
    return 0;
}

// The packed blocks of an answer (blocks, len bytes; from, when given, the buffer the answer
// lies in at off, whose block form 1 may take over) into the cursor: rvi_resp_rs_bdta_data.
int32_t take_answer(rvi_stmt* stmt, int64_t total, int32_t rows, const uint8_t* blocks, uint32_t len, msgbuf* from,
                    uint32_t off)
{
    cursor* cur = stmt->cursor;
    bdta_rs* rs = rvi_cursor_bdta_rs(cur);
    if (rs == nullptr)
        return fail(stmt, RVI_ERR_COMM_MESSAGE);
    rvi_set_cursor_total_rows(cur, total);
    rs->svr_total = total;
    rs->rows_msg = 0;
    drop_batch(cur, rs);
    rs->packed_len = 0;
    // The whole loop is checked before a block is touched: a block past the area, or rows
    // beyond what the answer announced (the batch's capacity), append nothing.
    if (rvi_check_bdta_blocks(blocks, len, rows) != RVI_WARN_SUCCESS)
        return fail(stmt, RVI_ERR_COMM_MESSAGE);
    if (rows == 0)
        return 0;
    if (stmt->rs_form == RVI_RS_FORM_PACKED) {
        if ((from != nullptr ? take_packed(stmt, rs, from, off, len) : keep_packed(stmt, rs, blocks, len)) != 0)
            return -1;
        cur->buf_rows = rows;
    } else if (unpack_blocks(stmt, cur, rs, blocks, len, rows) != 0) {
        return -1;
    }
    rs->rows_msg = rows;
    return 0;
}

bool held(const cursor* cur, int64_t row)
{
    return row >= cur->buf_first && row - cur->buf_first < cur->buf_rows;
}

} // namespace

extern "C" {

int32_t rvi_check_bdta_blocks(const uint8_t* blocks, uint32_t len, int64_t rows)
{
    if (rows < 0 || (blocks == nullptr && len != 0))
        return RVI_ERR_COMM_MESSAGE;
    uint64_t sum = 0;
    uint32_t at = 0;
    while (at < len) {
        if (len - at < BDTA3_PACK_HDR_LEN)
            return RVI_ERR_COMM_MESSAGE;
        const auto blk_len = static_cast<uint32_t>(rvi_resp_le32(blocks + at + 6));
        if (blk_len < BDTA3_PACK_HDR_LEN || blk_len > len - at)
            return RVI_ERR_COMM_MESSAGE;
        sum += static_cast<uint32_t>(rvi_resp_le32(blocks + at));
        at += blk_len;
    }
    return sum == static_cast<uint64_t>(rows) ? RVI_WARN_SUCCESS : RVI_ERR_COMM_MESSAGE;
}

int32_t rvi_resp_rs_bdta_data(rvi_stmt* stmt, int64_t total, int32_t rows, const uint8_t* blocks, uint32_t len)
{
    return take_answer(stmt, total, rows, blocks, len, nullptr, 0);
}

int32_t rvi_resp_rs_bdta_answer(rvi_stmt* stmt, int64_t total, int32_t rows, msgbuf* buf, uint32_t off,
                                uint32_t len)
{
    return take_answer(stmt, total, rows, buf->recv + off, len, buf, off);
}

int32_t rvi_bdta_rs_ready(rvi_stmt* stmt)
{
    cursor* cur = stmt->cursor;
    bdta_rs* rs = rvi_cursor_bdta_rs(cur);
    if (rs == nullptr)
        return fail(stmt, RVI_ERR_TYPE_NOT_CONVERTIBLE);
    if (rs->batch != nullptr || rs->packed_len == 0 || cur->buf_rows <= 0)
        return 0;
    // The blocks were checked on receipt; the rows they announced are the capacity.
    const int32_t rc = unpack_blocks(stmt, cur, rs, rs->packed, rs->packed_len, cur->buf_rows);
    rs->packed_len = 0;
    return rc;
}

int32_t rvi_fetch_bdta_data(rvi_stmt* stmt, int64_t first, int64_t count)
{
    if (rvi_cursor_bdta_rs(stmt->cursor) == nullptr)
        return fail(stmt, RVI_ERR_TYPE_NOT_CONVERTIBLE);
    // The fetch exchange of the row road: its answer parser hands a batch-form cursor's answer
    // to rvi_resp_fetch_bdta and sets the batch's first row and the rows received.
    int64_t got = 0;
    const int32_t rc = rvi_fetch_data(stmt, first, count, &got);
    if (rc == 0 && got == 0)
        return RVSQL_NO_DATA; // an answer without rows cannot move a reader on
    return rc;
}

int32_t rvi_get_rs_bdta_by_row_pos(rvi_stmt* stmt, int64_t row, int64_t wanted, int64_t* avail, int64_t* off)
{
    *avail = 0;
    *off = 0;
    cursor* cur = stmt->cursor;
    if (rvi_cursor_bdta_rs(cur) == nullptr)
        return fail(stmt, RVI_ERR_TYPE_NOT_CONVERTIBLE);
    if (row == kOpen) {
        const int32_t rc = rvi_fetch_bdta_data(stmt, row, 1);
        return rc == 0 || rc == 1 || rc == RVSQL_NO_DATA ? RVSQL_NO_DATA : rc;
    }
    if (row < 0)
        return RVSQL_NO_DATA;
    if (!held(cur, row)) {
        // Only a row beyond a known total is past the end: a scrollable cursor comes back to rows
        // it received before, so the rows received so far say nothing about what is left.
        const int64_t total = cur->total_rows;
        if (row >= total)
            return RVSQL_NO_DATA;
        const int32_t rc = rvi_fetch_bdta_data(stmt, row, total - row);
        if (rc != 0 && rc != 1)
            return rc;
        if (!held(cur, row))
            return RVSQL_NO_DATA;
    }
    const int32_t rc = rvi_bdta_rs_ready(stmt);
    if (rc != 0)
        return rc;
    return rvi_bdta_rs_holds(cur, row, wanted, avail, off) ? 0 : RVSQL_NO_DATA;
}

int32_t rvi_get_resultset_row_num_from_bdta(rvi_stmt* stmt, int64_t* total)
{
    int64_t avail = 0;
    int64_t off = 0;
    const int32_t rc = rvi_get_rs_bdta_by_row_pos(stmt, kOpen, 1, &avail, &off);
    if (rc != RVSQL_NO_DATA)
        return rc;
    // The probe must name the total; an open one would leave every move from the end without
    // ground.
    const int64_t t = stmt->cursor->total_rows;
    if (t == kOpen || t < 0)
        return fail(stmt, RVI_ERR_COMM_MESSAGE);
    *total = t;
    return 0;
}

const bdta3_col* rvi_bdta_rowid_col(const bdta_rs* rs)
{
    const bdta3* b = rs->batch;
    if (b == nullptr || rs->rowid_col < 0 || rs->rowid_col >= b->n_cols || b->types[rs->rowid_col] != DT_ROWID)
        return nullptr;
    const bdta3_col* col = &b->cols[rs->rowid_col];
    return col->data != nullptr ? col : nullptr;
}

const bdta3_col* rvi_bdta_col_for(const bdta_rs* rs, int32_t c, const dtype_info* dt)
{
    const bdta3* b = rs->batch;
    if (b == nullptr || c < 1 || c > b->n_cols)
        return nullptr;
    const auto is_dec = [](int32_t t) { return t == DT_DEC || t == 24 || t == 25; };
    const int32_t have = b->types[c - 1];
    if (have != dt->type && !(is_dec(have) && is_dec(dt->type)))
        return nullptr;
    const bdta3_col* col = &b->cols[c - 1];
    return col->data != nullptr ? col : nullptr;
}

const bdta3_col* rvi_bdta_col_of(const bdta_rs* rs, int32_t c, const dtype_info* dt, uint8_t encrypted)
{
    if (encrypted == 0)
        return rvi_bdta_col_for(rs, c, dt);
    const bdta3* b = rs->batch;
    if (b == nullptr || c < 1 || c > b->n_cols || rvi_bdta_type_is_str(b->types[c - 1]) == 0)
        return nullptr;
    const bdta3_col* col = &b->cols[c - 1];
    return col->data != nullptr ? col : nullptr;
}

int32_t rvi_bdta_cell_is_null(const bdta3_col* col, uint32_t row)
{
    if (col->all_not_null != 0)
        return 0;
    const uint32_t phys = col->row_map != nullptr ? col->row_map[row] : row;
    return col->data->status[phys] == 0 ? 1 : 0;
}

void rvi_bdta_col_rowid_bin(const bdta3_col* col, uint32_t row, uint8_t* bin)
{
    if (col == nullptr || col->data == nullptr || rvi_bdta_cell_is_null(col, row) != 0) {
        memset(bin, 0, ZVRD_BIN_LEN);
        return;
    }
    zvrd rd;
    memcpy(&rd, d2c_ex_elem(col, row), sizeof rd);
    zvrd_to_bin(&rd, bin);
}

void rvi_bdta_rowid_bin(const bdta_rs* rs, uint32_t row, uint8_t* bin)
{
    const bdta3_col* col = rvi_bdta_rowid_col(rs);
    if (col == nullptr || row >= rs->batch->n_rows) {
        memset(bin, 0, ZVRD_BIN_LEN);
        return;
    }
    rvi_bdta_col_rowid_bin(col, row, bin);
}

int32_t rvi_pos_bookmark_from_bdta(rvi_stmt* stmt, const uint8_t* bookmark, int64_t* row)
{
    for (int64_t at = 0;;) {
        int64_t avail = 0;
        int64_t off = 0;
        const int32_t rc = rvi_get_rs_bdta_by_row_pos(stmt, at, INT64_MAX, &avail, &off);
        if (rc != 0)
            return rc; // 100: walked to the end without a match
        const bdta_rs* rs = rvi_cursor_bdta_rs(stmt->cursor);
        // Without a ROWID column no row can be named by a bookmark: none matches, rather than
        // taking the first row for the one asked for.
        if (rvi_bdta_rowid_col(rs) == nullptr)
            return RVSQL_NO_DATA;
        for (int64_t i = 0; i < avail; ++i) {
            uint8_t rid[ZVRD_BIN_LEN];
            rvi_bdta_rowid_bin(rs, static_cast<uint32_t>(off + i), rid);
            if (memcmp(rid, bookmark, ZVRD_BIN_LEN) == 0) {
                *row = at + i;
                return 0;
            }
        }
        at += avail;
    }
}

int32_t rvi_bdta_type_is_str(int32_t type)
{
    return type == DT_CHAR || type == DT_CHAR_NOPAD || type == DT_VARCHAR || type == DT_BINARY ||
                   type == DT_VARBINARY
               ? 1
               : 0;
}

const uint8_t* rvi_bdta_str_value(const bdta3_col* col, uint32_t row, uint8_t* local, uint64_t cap, uint8_t** heap,
                                  int64_t* len)
{
    static const uint8_t kNone = 0;
    *heap = nullptr;
    const uint32_t phys = col->row_map != nullptr ? col->row_map[row] : row;
    const uint8_t status = col->all_not_null != 0 ? 1 : col->data->status[phys];
    *len = status == 0 ? -1 : 0;
    if (status != 1)
        return &kNone;
    bdta3_colstr cs;
    memcpy(&cs, d2c_ex_elem(col, row), sizeof cs);
    *len = static_cast<int64_t>(cs.len) + cs.n_blanks;
    if (cs.n_blanks == 0)
        return cs.data != nullptr ? reinterpret_cast<const uint8_t*>(cs.data) : &kNone;
    uint8_t* v = local;
    if (static_cast<uint64_t>(*len) > cap) {
        v = static_cast<uint8_t*>(ri_malloc(&rvi_mem_mgmt, static_cast<uint64_t>(*len), __FILE__, __LINE__));
        if (v == nullptr) {
            *len = -2;
            return nullptr;
        }
        *heap = v;
    }
    if (cs.len > 0)
        memcpy(v, cs.data, cs.len);
    memset(v + cs.len, ' ', cs.n_blanks);
    return v;
}

int64_t rvi_get_nth_len_from_bdta(const dtype_info* dt, const bdta3_col* col, uint32_t row)
{
    const int32_t t = dt->type;
    if (rvi_bdta_type_is_str(t) != 0) {
        const uint32_t phys = col->row_map != nullptr ? col->row_map[row] : row;
        const uint8_t status = col->all_not_null != 0 ? 1 : col->data->status[phys];
        if (status == 0)
            return -1;
        // A cell of another status than 1 marks a value without bytes: it is empty.
        if (status != 1)
            return 0;
        bdta3_colstr s;
        memcpy(&s, d2c_ex_elem(col, row), sizeof s);
        return static_cast<int64_t>(s.len) + s.n_blanks;
    }
    switch (t) {
    case DT_BIT:
    case DT_TINYINT:
    case DT_SMALLINT:
    case DT_INT:
    case DT_BIGINT:
    case DT_DEC:
    case DT_REAL:
    case DT_DOUBLE:
    case DT_DATE:
    case DT_TIME:
    case DT_DATETIME:
    case DT_INTERVAL_YM:
    case DT_INTERVAL_DT:
    case DT_TIME_TZ:
    case DT_DATETIME_TZ:
    case DT_DATETIME2:
    case DT_DATETIME2_TZ:
        return dt->len;
    case DT_ROWID:
        return 16;
    default:
        return 0;
    }
}

} // extern "C"
