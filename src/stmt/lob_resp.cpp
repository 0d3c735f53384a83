/* The answers to the LOB, BFILE, get-data and put-data requests (stmt/lob_resp.h).
 *
 * Every parser reads its whole answer first and only then writes its destination, so a
 * malformed answer leaves the locator, record or buffer as it was. */
#include "stmt/lob_resp.h"

#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/rvi_cmd.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_resp.h"
#include "stmt/cursor.h"

#include <string.h>

namespace {

// The server's return code for a read past the end. It is a success code, so the parsers that
// expect it must test for it before they read the body.
constexpr int32_t rc_no_data = 100;

void add_rec(rvi_diag* diag, const rvi_cnvt_info* cp, int32_t code, const char* text = nullptr)
{
    rvi_diag_add_rec(diag, code, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, text, cp->lang, cp->client_code);
}

// Returns the error code itself, so a parser can record the failure and leave in one statement.
int32_t malformed(rvi_diag* diag, const rvi_cnvt_info* cp)
{
    add_rec(diag, cp, RVI_ERR_COMM_MESSAGE);
    return RVSQL_ERROR;
}

/* The return code of an answer: 0 with *rc (a warning recorded), or -1 with the server's error
 * or RVI_ERR_COMM_MESSAGE recorded. */
int32_t answer_code(rvi_diag* diag, const msgbuf* buf, const rvi_cnvt_info* cp, int32_t* rc)
{
    if (rvi_resp_nsimple(diag, buf, cp) != 0)
        return RVSQL_ERROR;
    rvi_resp_get_ret_code(buf, rc);
    // A positive code without a valid warning text is passed on silently. The result is 0 in both
    // cases, so a caller that treats 100 specially has to look at *rc.
    if (*rc > 0 && rvi_is_valid_warn_code(*rc))
        add_rec(diag, cp, *rc);
    return 0;
}

/* answer_code, then a reader over the body. */
int32_t open_answer(rvi_diag* diag, const msgbuf* buf, const rvi_cnvt_info* cp, int32_t* rc, rvi_rd* rd)
{
    if (answer_code(diag, buf, cp, rc) != 0)
        return RVSQL_ERROR;
    // The reader starts behind the message header, so all offsets the parsers consume are relative
    // to the body.
    rvi_rd_open(rd, buf, MSG_HEAD_SIZE);
    return 0;
}

// Tells whether length fields are 8 bytes wide in the session that answered. With locator_svr set,
// a locator on the standby uses the standby's flag, provided that session exists; otherwise the
// primary's flag counts. The choice must match the session the request went to, or every field
// after the length is read at the wrong offset. Without a session the narrow form is assumed.
uint8_t wide_of(const rvi_lob_lctr* lob, bool locator_svr)
{
    const rvi_con* con = lob->con;
    const rvi_con_svr_info* s = con->svr;
    if (locator_svr && lob->svr == MSGBUF_TARGET_STANDBY && con->svr_standby != nullptr)
        s = con->svr_standby;
    return s != nullptr ? s->key.lob_len64 : 0;
}

/* A LOB length or position: 8 bytes, or 4 in which 0xFFFFFFFF is -1. */
int64_t rd_lob_len(rvi_rd* rd, uint8_t wide)
{
    if (wide != 0)
        return rvi_rd_i64(rd);
    // Read unsigned so that lengths from 2 GB up stay positive: 0x80000000 becomes 2147483648, and
    // only 0xFFFFFFFF turns into -1.
    uint32_t v = rvi_rd_u32(rd);
    return v == 0xFFFFFFFFu ? -1 : static_cast<int64_t>(v);
}

/* A piece: an i32 length (not above max) and its bytes; null and bad when it does not fit. */
const uint8_t* rd_piece(rvi_rd* rd, uint32_t max, uint32_t* n)
{
    *n = rvi_rd_u32(rd);
    // *n already holds the raw length here, even when it is refused, so callers check rd->bad
    // before using it. A negative length is refused as well: -1 reads as 4294967295, which is
    // above any max passed in this file.
    if (rd->bad || *n > max) {
        rd->bad = 1;
        return nullptr;
    }
    return rvi_rd_bytes(rd, *n);
}

} // namespace

extern "C" {

int32_t rvi_resp_get_lob_len(rvi_lob_lctr* lob, const msgbuf* buf)
{
    const rvi_cnvt_info* cp = &lob->con->cnvt;
    int32_t rc = 0;
    rvi_rd rd;
    if (open_answer(&lob->diag, buf, cp, &rc, &rd) != 0)
        return RVSQL_ERROR;
    int64_t len = rd_lob_len(&rd, wide_of(lob, true));
    if (rd.bad)
        return malformed(&lob->diag, cp);
    lob->cached_len = len;
    return 0;
}

int32_t rvi_resp_read_lob(rvi_lob_lctr* lob, const msgbuf* buf, int32_t* next)
{
    const rvi_cnvt_info* cp = &lob->con->cnvt;
    int32_t rc = 0;
    rvi_rd rd;
    if (open_answer(&lob->diag, buf, cp, &rc, &rd) != 0)
        return RVSQL_ERROR;
    // Checked before the body is read, so the locator still holds its previous piece and position.
    if (rc == rc_no_data)
        return rc_no_data;
    uint8_t last = rvi_rd_u8(&rd);
    uint32_t n = rvi_rd_u32(&rd);
    int16_t file = rvi_rd_i16(&rd);
    int32_t page = rvi_rd_i32(&rd);
    int64_t pos = rd_lob_len(&rd, wide_of(lob, true));
    const uint8_t* piece = n <= RVI_LOB_PIECE_CAP ? rvi_rd_bytes(&rd, n) : nullptr;
    // After the piece the answer ends or carries exactly one i32 more.
    uint32_t left = rd.bad ? 0 : rd.len - rd.off;
    // Four bytes left are the extra i32. Fewer make the read fail, and more, say 6, leave off
    // short of len, so both are refused by the test below.
    int32_t after = left != 0 ? rvi_rd_i32(&rd) : -1;
    if (rd.bad || piece == nullptr || rd.off != rd.len)
        return malformed(&lob->diag, cp);
    rvi_lob_note_piece(lob, n);
    memcpy(lob->piece, piece, n);
    lob->piece_len = n;
    lob->piece_last = last;
    // Marks the piece as present; a later write or truncation sets this back to 0.
    lob->piece_state = 1;
    lob->cur_pos_hi = file;
    lob->cur_pos = page;
    lob->pos_value = pos;
    if (next != nullptr)
        *next = after;
    return 0;
}

int32_t rvi_resp_read_bfile(rvi_bfile* bf, const msgbuf* buf, uint8_t* dst, uint32_t cap, int32_t* len,
                            int32_t* len2, uint8_t* last)
{
    const rvi_cnvt_info* cp = &bf->con->cnvt;
    int32_t rc = 0;
    rvi_rd rd;
    if (open_answer(&bf->diag, buf, cp, &rc, &rd) != 0)
        return RVSQL_ERROR;
    // All three outputs are set here, so a loop that runs until *last is set ends without looking
    // at the return code.
    if (rc == rc_no_data) {
        *last = 1;
        *len = 0;
        *len2 = 0;
        return rc_no_data;
    }
    uint8_t flag = rvi_rd_u8(&rd);
    uint32_t n = 0;
    const uint8_t* bytes = rd_piece(&rd, cap, &n);
    if (rd.bad || bytes == nullptr)
        return malformed(&bf->diag, cp);
    // A zero-length piece is accepted, and the copy is skipped so that dst is not touched.
    if (n != 0)
        memcpy(dst, bytes, n);
    *len = static_cast<int32_t>(n);
    *len2 = static_cast<int32_t>(n);
    *last = flag;
    return 0;
}

int32_t rvi_resp_lob_write(rvi_lob_lctr* lob, const msgbuf* buf, int32_t* out)
{
    const rvi_cnvt_info* cp = &lob->con->cnvt;
    int32_t rc = 0;
    rvi_rd rd;
    if (open_answer(&lob->diag, buf, cp, &rc, &rd) != 0)
        return RVSQL_ERROR;
    int32_t value = rvi_rd_i32(&rd);
    int64_t id = rvi_rd_i64(&rd);
    uint16_t group = rvi_rd_u16(&rd);
    uint16_t file = rvi_rd_u16(&rd);
    uint32_t page = rvi_rd_u32(&rd);
    int16_t cur_file = rvi_rd_i16(&rd);
    int32_t cur_page = rvi_rd_i32(&rd);
    // Writes go to the primary whatever server the locator names, hence false.
    int64_t pos = rd_lob_len(&rd, wide_of(lob, false));
    if (rd.bad)
        return malformed(&lob->diag, cp);
    // The answer's location replaces the locator's, because later requests echo these fields back
    // to the server.
    lob->info.lob_id = id;
    lob->info.group_id = group;
    lob->info.file_id = file;
    lob->info.page_no = page;
    // A group id of -1 names no storage group: the server keeps the value in the row.
    lob->info.kind = group == 0xFFFF ? RVI_LOB_KIND_INROW : RVI_LOB_KIND_OUTROW;
    lob->cur_pos_hi = cur_file;
    lob->cur_pos = cur_page;
    lob->pos_value = pos;
    lob->piece_state = 0;
    if (out != nullptr)
        *out = value;
    return 0;
}

int32_t rvi_resp_lob_trunc(rvi_lob_lctr* lob, const msgbuf* buf, int64_t* new_len)
{
    const rvi_cnvt_info* cp = &lob->con->cnvt;
    int32_t rc = 0;
    rvi_rd rd;
    if (open_answer(&lob->diag, buf, cp, &rc, &rd) != 0)
        return RVSQL_ERROR;
    int64_t len = rd_lob_len(&rd, wide_of(lob, false));
    int64_t id = rvi_rd_i64(&rd);
    if (rd.bad)
        return malformed(&lob->diag, cp);
    lob->info.lob_id = id;
    // The answer carries no position, so it is rebuilt from the location the locator already has.
    // The cast keeps the bits: file id 0xFFFF becomes -1.
    lob->cur_pos_hi = static_cast<int16_t>(lob->info.file_id);
    lob->cur_pos = static_cast<int32_t>(lob->info.page_no);
    lob->piece_state = 0;
    lob->pos_value = 0;
    lob->cached_len = len;
    // Set here, unlike in rvi_resp_get_lob_len, where marking the length as known is left to the
    // caller.
    lob->len_known = 1;
    if (new_len != nullptr)
        *new_len = len;
    return 0;
}

int32_t rvi_resp_get_data(rvi_diag* diag, lob_info* li, const msgbuf* buf, uint8_t* dst, uint32_t cap,
                          int32_t* len, const rvi_cnvt_info* cp)
{
    int32_t rc = 0;
    rvi_rd rd;
    if (open_answer(diag, buf, cp, &rc, &rd) != 0)
        return RVSQL_ERROR;
    uint8_t end = rvi_rd_u8(&rd);
    uint32_t n = rvi_rd_u32(&rd);
    uint16_t file = rvi_rd_u16(&rd);
    uint32_t page = rvi_rd_u32(&rd);
    uint16_t off = rvi_rd_u16(&rd);
    // The piece has to pass both limits: the protocol's piece size and the room in dst.
    const uint8_t* piece = n <= RVI_LOB_PIECE_CAP && n <= cap ? rvi_rd_bytes(&rd, n) : nullptr;
    if (rd.bad || piece == nullptr)
        return malformed(diag, cp);
    // The next get-data request for this column continues from the position stored here.
    li->end = end;
    li->next_file = file;
    li->next_page = page;
    li->next_off = off;
    if (n != 0)
        memcpy(dst, piece, n);
    *len = static_cast<int32_t>(n);
    return 0;
}

int32_t rvi_resp_get_data_arr(const msgbuf* buf, rvi_stmt* stmt, const rvi_lob_col* cols)
{
    // The column list is the one the request of this buffer carried: its count is still in the
    // request's header (i16 24), next to the answer.
    const uint8_t* req = buf->first_data;
    // The header field is little-endian: bytes 0x34 0x12 give 0x1234.
    const uint16_t cmd = static_cast<uint16_t>(req[MSG_OFF_CMD] | req[MSG_OFF_CMD + 1] << 8);
    const uint16_t asked =
        cmd == CMD_GET_DATA_ARR
            ? static_cast<uint16_t>(req[MSG_GET_DATA_ARR_COUNT] | req[MSG_GET_DATA_ARR_COUNT + 1] << 8)
            : 0;
    return rvi_resp_get_data_arr_n(buf, stmt, cols, asked);
}

int32_t rvi_resp_get_data_arr_n(const msgbuf* buf, rvi_stmt* stmt, const rvi_lob_col* cols, uint16_t n_cols)
{
    const rvi_cnvt_info* cp = &stmt->con->cnvt;
    int32_t rc = 0;
    rvi_rd rd;
    if (open_answer(&stmt->diag, buf, cp, &rc, &rd) != 0)
        return RVSQL_ERROR;
    lob_rs* lrs = stmt->cursor != nullptr ? stmt->cursor->lob : nullptr;
    if (lrs == nullptr) // asked for a row's LOB columns without a result that has them
        return malformed(&stmt->diag, cp);
    const uint16_t n = rvi_resp_le16(buf->recv + 20);
    // The fill loop indexes cols with the answer's count, so this test keeps it inside the
    // caller's array.
    if (n > n_cols)
        return malformed(&stmt->diag, cp);
    // Walk the values once against the bytes received before anything is changed.
    for (uint16_t i = 0; i < n && !rd.bad; ++i) {
        uint32_t len = 0;
        // The INT32_MAX limit makes the later cast of the length to int32_t lossless.
        rd_piece(&rd, INT32_MAX, &len);
    }
    if (rd.bad)
        return malformed(&stmt->diag, cp);
    if (rvi_create_lob_rs_elmts(lrs, n) != RVI_WARN_SUCCESS) {
        add_rec(&stmt->diag, cp, RVI_ERR_OUT_OF_MEMORY);
        return RVSQL_ERROR;
    }
    // Second pass over the same bytes. The first pass proved that every piece fits, so the
    // pointers need no further check.
    rvi_rd_open(&rd, buf, MSG_HEAD_SIZE);
    for (uint16_t i = 0; i < n; ++i) {
        uint32_t len = 0;
        const uint8_t* bytes = rd_piece(&rd, INT32_MAX, &len);
        // An empty value still gets one byte, so a null pointer can only mean that memory ran out.
        uint8_t* copy = static_cast<uint8_t*>(ri_malloc(&rvi_mem_mgmt, len != 0 ? len : 1, __FILE__, __LINE__));
        if (copy == nullptr) {
            add_rec(&stmt->diag, cp, RVI_ERR_OUT_OF_MEMORY);
            return RVSQL_ERROR;
        }
        if (len != 0)
            memcpy(copy, bytes, len);
        lob_rs_elmt& e = lrs->elmts[i];
        e.row = cols[i].row;
        e.col = cols[i].col;
        e.len = static_cast<int32_t>(len);
        e.data = copy;
    }
    return 0;
}

int32_t rvi_resp_put_data2(rvi_diag* diag, const msgbuf* buf, const rvi_cnvt_info* cp,
                           uint8_t desc[RVI_PUT_DATA2_DESC_CAP])
{
    int32_t rc = 0;
    rvi_rd rd;
    if (open_answer(diag, buf, cp, &rc, &rd) != 0)
        return RVSQL_ERROR;
    uint8_t kind = rvi_rd_u8(&rd);
    // The first byte was only peeked at to learn the size. Reopening puts it back in front,
    // because the descriptor is copied whole, kind byte included. A body too short for the 29 or
    // 21 bytes fails in the read below.
    rvi_rd_open(&rd, buf, MSG_HEAD_SIZE);
    const uint32_t n = rvi_put_data2_desc_len(kind);
    const uint8_t* bytes = rvi_rd_bytes(&rd, n);
    if (rd.bad || bytes == nullptr)
        return malformed(diag, cp);
    // At most 29 bytes, which fits the 32 of desc; bytes beyond n are left unset.
    memcpy(desc, bytes, n);
    return 0;
}

} // extern "C"
