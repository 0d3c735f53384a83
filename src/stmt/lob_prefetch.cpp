// The prefetch of out-of-row LOB values: one CMD_GET_DATA_ARR for the values of a run of held
// rows, within the statement's message budget, into the cursor's LOB result set.

#include "stmt/lob_data.h"

#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_msg.h"
#include "rvi/rvi_resp.h"
#include "stmt/lob_area.h"
#include "stmt/lob_req.h"
#include "stmt/lob_resp.h"

#include <string.h>

namespace {

constexpr uint16_t kNoCol = 0xFFFF;

bool out_of_row(const uint8_t* v, int32_t len)
{
    return len > 0 && (v[0] == RVI_LOB_KIND_OUTROW || v[0] == RVI_LOB_KIND_OUTROW_LEN64);
}

// The request elements of one gathering: grown by RVI_LOB_PREFETCH_GROW at a time.
struct Elems {
    rvi_lob_area a;
    uint32_t n = 0;
    rvi_lob_col* items() const { return reinterpret_cast<rvi_lob_col*>(a.p); }
    bool push(const rvi_lob_col& e)
    {
        const uint64_t need = (static_cast<uint64_t>(n) + 1) * sizeof(rvi_lob_col);
        if (need > a.cap && !a.grow_to(a.cap + RVI_LOB_PREFETCH_GROW * sizeof(rvi_lob_col), n * sizeof(rvi_lob_col)))
            return false;
        items()[n++] = e;
        return true;
    }
};

// The element of (row, col) among the elements, which are in (row, column) order.
const lob_rs_elmt* find_elmt(const lob_rs* lrs, int64_t row, int16_t col)
{
    uint32_t lo = 0;
    uint32_t hi = lrs->n_elmts;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const lob_rs_elmt& e = lrs->elmts[mid];
        if (e.row < row || (e.row == row && e.col < col))
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < lrs->n_elmts && lrs->elmts[lo].row == row && lrs->elmts[lo].col == col && lrs->elmts[lo].data != nullptr)
        return &lrs->elmts[lo];
    return nullptr;
}

// The IRD records the gathering takes each LOB column's TEXT flag from: the caller's table
// (irds[c - 1] for c up to n) or the statement's IRD.
struct ird_view {
    const ird_rec* const* irds;
    int32_t n;
    const rvi_desc* ird;
    const ird_rec* at(uint16_t c) const
    {
        if (ird != nullptr)
            return static_cast<const ird_rec*>(rvi_desc_find_rec(ird, c));
        return c >= 1 && c <= n ? irds[c - 1] : nullptr;
    }
};

// Gathers and prefetches the out-of-row values from (row, col) on over the held rows, recs[0]
// being absolute row first.
int32_t fetch_window(rvi_stmt* stmt, int64_t first, const ird_view& v, uint8_t* const* recs, int64_t held,
                     int32_t* const* offs, int32_t* const* lens, int64_t row, uint16_t col)
{
    lob_rs* lrs = stmt->cursor->lob;
    rvi_clear_lob_rs_data(lrs);
    const uint16_t start_idx = rvi_colidx_in_lob_rs(lrs, col);
    if (start_idx == kNoCol)
        return 0; // no LOB column: the window stays empty
    const int64_t at = row - first;
    if (at < 0 || at >= held) {
        // A row that is not held: an empty window at the pair, and nothing is asked for.
        lrs->win_start_row = row;
        lrs->win_start_col = start_idx;
        lrs->win_end_row = row;
        lrs->win_end_col = start_idx;
        return 0;
    }
    const uint8_t lob_fmt = rvi_stmt_lob_fmt(stmt);
    const uint64_t budget = static_cast<uint64_t>(stmt->fetch_rows > 0 ? stmt->fetch_rows : 0) * 1024u;
    Elems els;
    uint64_t sum = 0;
    int64_t end_row = first + held;
    uint16_t end_idx = 0;
    bool stop = false;
    for (int64_t i = at; i < held && !stop; ++i) {
        if (i != at && els.n >= RVI_LOB_PREFETCH_MAX) {
            end_row = first + i;
            end_idx = 0;
            break;
        }
        for (uint16_t k = i == at ? start_idx : 0; k < lrs->n_cols; ++k) {
            const uint16_t c = lrs->cols[k];
            const ird_rec* ir = v.at(c);
            if (ir == nullptr)
                continue; // a column the caller's records do not describe
            const int32_t vlen = lens[i][c - 1];
            const uint8_t* val = recs[i] + offs[i][c - 1];
            if (vlen == RVI_VALUE_NULL_LEN || !out_of_row(val, vlen))
                continue;
            rvi_lob_col e{};
            if (rvi_get_simple_outrow_lob_info_n(stmt->con, lob_fmt, val, static_cast<uint32_t>(vlen), &e) !=
                0)
                continue; // read (and refused) by the delivery itself
            if (e.len < 0 || static_cast<uint64_t>(e.len) > budget)
                continue; // alone beyond the budget: read piecewise
            if (sum + static_cast<uint64_t>(e.len) > budget || els.n >= RVI_LOB_PREFETCH_MAX) {
                end_row = first + i;
                end_idx = k;
                stop = true;
                break;
            }
            e.row = first + i;
            e.col = static_cast<int16_t>(c);
            e.is_char = ir->id.dtype.type == DT_CLOB ? 1 : 0;
            if (!els.push(e))
                return rvi_stmt_fail(stmt, RVI_ERR_OUT_OF_MEMORY);
            sum += static_cast<uint64_t>(e.len);
        }
    }
    lrs->win_start_row = row;
    lrs->win_start_col = start_idx;
    lrs->win_end_row = end_row;
    lrs->win_end_col = end_idx;
    if (els.n == 0)
        return 0;
    const int32_t kib = static_cast<int32_t>(sum / 1024u + 1u);
    const int32_t rc = rvi_fetch_lob_data_low(stmt, static_cast<uint16_t>(els.n), els.items(), kib);
    if (rc != 0)
        rvi_clear_lob_rs_data(lrs);
    return rc;
}

// The prefetched element of (row, col) over held rows from absolute row first.
int32_t element_of(rvi_stmt* stmt, int64_t first, const ird_view& v, uint8_t* const* recs, int64_t held,
                   int32_t* const* offs, int32_t* const* lens, int64_t row, uint16_t col,
                   const lob_rs_elmt** el)
{
    *el = nullptr;
    const cursor* cur = stmt->cursor;
    if (stmt->con->stmt_msg_rows == 0 || cur == nullptr || cur->lob == nullptr)
        return 0;
    lob_rs* lrs = cur->lob;
    if (rvi_colidx_in_lob_rs(lrs, col) == kNoCol)
        return 0;
    if (rvi_lob_in_cache(lrs, row, col) == 0) {
        const int32_t rc = fetch_window(stmt, first, v, recs, held, offs, lens, row, col);
        if (rc != 0)
            return rc;
    }
    *el = find_elmt(lrs, row, static_cast<int16_t>(col));
    return 0;
}

} // namespace

extern "C" {

uint16_t rvi_colidx_in_lob_rs(const lob_rs* lrs, uint16_t col)
{
    for (uint16_t i = 0; i < lrs->n_cols; ++i)
        if (lrs->cols[i] == col)
            return i;
    return kNoCol;
}

int32_t rvi_lob_in_cache(const lob_rs* lrs, int64_t row, uint16_t col)
{
    // The window's columns are indexes into the ascending LOB column list: a column number
    // compares with them through its index.
    const uint16_t col_idx = rvi_colidx_in_lob_rs(lrs, col);
    if (col_idx == kNoCol || lrs->win_start_row == -1 || row < lrs->win_start_row || row > lrs->win_end_row)
        return 0;
    if (row == lrs->win_start_row && col_idx < lrs->win_start_col)
        return 0;
    if (row == lrs->win_end_row)
        return col_idx < lrs->win_end_col ? 1 : 0;
    return 1;
}

int32_t rvi_get_simple_outrow_lob_info_n(const rvi_con* con, uint8_t lob_fmt, const uint8_t* desc,
                                         uint32_t desc_len, rvi_lob_col* el)
{
    if (desc == nullptr || desc_len < 1)
        return RVI_ERR_COMM_MESSAGE;
    const bool wide_rowid = con->proto_level >= RVI_LOB_PROTO_ROWID12;
    const bool kind4 = desc[0] == RVI_LOB_KIND_OUTROW_LEN64;
    uint32_t need = RVI_LOB_DESC_KIND2_LEN;
    if (kind4)
        need = wide_rowid ? RVI_LOB_DESC_LONG : RVI_LOB_DESC_LONG_OLD;
    else if (lob_fmt != 0)
        need = RVI_LOB_DESC_ROWID_OFF;
    if (desc_len < need)
        return RVI_ERR_COMM_MESSAGE;
    rvi_lob_col& r = *el;
    r.lob_id = rvi_resp_le64(desc + 1);
    r.group_id = rvi_resp_le16(desc + 13);
    r.file_id = rvi_resp_le16(desc + 15);
    r.page_no = static_cast<uint32_t>(rvi_resp_le32(desc + 17));
    r.tab_id = 0xFFFFFFFFu;
    r.col_id = 0xFFFF;
    if (lob_fmt != 0 || kind4) {
        r.tab_id = static_cast<uint32_t>(rvi_resp_le32(desc + RVI_LOB_DESC_ROWINFO_OFF));
        r.col_id = rvi_resp_le16(desc + RVI_LOB_DESC_ROWINFO_OFF + 4);
    }
    if (kind4) {
        el->len = rvi_resp_le64(desc + need - 8);
    } else {
        const auto len = static_cast<uint32_t>(rvi_resp_le32(desc + 9));
        el->len = len == 0xFFFFFFFFu ? -1 : static_cast<int64_t>(len);
    }
    return 0;
}

int32_t rvi_fetch_lob_data_low(rvi_stmt* stmt, uint16_t n, const rvi_lob_col* els, int32_t kib)
{
    rvi_con* con = stmt->con;
    msgbuf* b = rvi_alloc_con_msgbuf(con);
    if (b == nullptr)
        return rvi_stmt_fail(stmt, RVI_ERR_OUT_OF_MEMORY);
    int32_t rc = rvi_req_get_data_arr(b, n, els, stmt, kib);
    if (rc == 0) {
        // The values are named by ids of the session that answered the execution: asked of it
        // alone.
        rvi_stmt_pin_to_exec(stmt, b);
        rc = rvi_msg(con, b);
    }
    if (rc < 0) {
        rvi_release_con_msgbuf(con, b);
        return rvi_stmt_fail(stmt, rc);
    }
    rc = rvi_resp_get_data_arr_n(b, stmt, els, n);
    rvi_release_con_msgbuf(con, b);
    if (rc != 0)
        return rc;
    // Every value must be as long as its descriptor said: one that is not is no such value.
    const lob_rs* lrs = stmt->cursor->lob;
    for (uint32_t i = 0; i < lrs->n_elmts; ++i) {
        if (els[i].is_char == 0 && els[i].len >= 0 && lrs->elmts[i].len != els[i].len)
            return rvi_stmt_fail(stmt, RVI_ERR_COMM_MESSAGE);
    }
    return 0;
}

int32_t rvi_get_simple_outrow_lob_info(const rvi_con* con, const uint8_t* desc, rvi_lob_col* el)
{
    if (desc == nullptr)
        return RVI_ERR_COMM_MESSAGE;
    const uint8_t lob_fmt = con->svr != nullptr ? con->svr->key.lob_fmt : 0;
    return rvi_get_simple_outrow_lob_info_n(con, lob_fmt, desc, rvi_lob_desc_len(con, desc, lob_fmt), el);
}

int32_t rvi_fetch_lob_data_n(rvi_stmt* stmt, int64_t row, uint16_t col, uint8_t* const* recs,
                             int32_t* const* offs, int32_t* const* lens, int64_t held)
{
    return fetch_window(stmt, row, ird_view{nullptr, 0, &stmt->ird}, recs, held, offs, lens, row, col);
}

int32_t rvi_fetch_lob_data(rvi_stmt* stmt, int64_t first, const ird_rec* const* irds, int16_t n_ird,
                           uint8_t* const* recs, int64_t held, int32_t* const* offs, int32_t* const* lens,
                           int64_t row, uint16_t col)
{
    if (stmt->cursor == nullptr || stmt->cursor->lob == nullptr)
        return 0; // no LOB column: nothing to prefetch into
    return fetch_window(stmt, first, ird_view{irds, n_ird, nullptr}, recs, held, offs, lens, row, col);
}

int32_t rvi_get_lob_rs_elmt_n(rvi_stmt* stmt, int64_t row, uint16_t col, uint8_t* const* recs,
                              int32_t* const* offs, int32_t* const* lens, int64_t held,
                              const lob_rs_elmt** el)
{
    return element_of(stmt, row, ird_view{nullptr, 0, &stmt->ird}, recs, held, offs, lens, row, col, el);
}

int32_t rvi_get_lob_rs_elmt(rvi_stmt* stmt, int64_t row, uint16_t col, int64_t first,
                            const ird_rec* const* irds, int16_t n_ird, uint8_t* const* recs, int64_t held,
                            int32_t* const* offs, int32_t* const* lens, const lob_rs_elmt** el)
{
    return element_of(stmt, first, ird_view{irds, n_ird, nullptr}, recs, held, offs, lens, row, col, el);
}

} // extern "C"
