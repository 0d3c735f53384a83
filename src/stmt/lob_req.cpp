/* The LOB, BFILE, put-data and get-data requests (stmt/lob_req.h).
 *
 * A locator's current position is (cur_pos_hi, cur_pos) and its continuation value is the
 * position value the last read or write answer left (pos_value); the answers' parsers
 * (stmt/lob_resp.h) keep both. */
#include "stmt/lob_req.h"

#include "calc/rowid.h"
#include "rvi.h"
#include "rvi/rvi_cmd.h"
#include "rvi/rvi_con.h"

#include <string.h>

namespace {

/* The session flags a LOB request follows. */
struct lob_sess {
    uint8_t wide;     /* 64-bit LOB lengths */
    uint8_t desc_fmt; /* LOB descriptor form with row information */
};

// A read or length request passes the locator's own server, so a LOB that lives on the standby is
// framed by the standby's flags. Writes and truncations pass false and follow con->svr whatever
// the locator says.
lob_sess sess_of(const rvi_con* con, bool locator_svr, int32_t svr)
{
    const rvi_con_svr_info* s = con->svr;
    // A standby target without a standby session falls through to con->svr.
    if (locator_svr && svr == MSGBUF_TARGET_STANDBY && con->svr_standby != nullptr)
        s = con->svr_standby;
    // With no session to ask, both flags are 0: 32-bit lengths and no row information.
    if (s == nullptr)
        return {0, 0};
    return {s->key.lob_len64, s->key.lob_fmt};
}

/* The ROWID as the connection's protocol level carries it: 12 bytes from level 9, else the old
 * 8-byte form.  RVI_ERR_ROWID_VERSION when the old form cannot hold it. */
struct wire_rowid {
    // Sized for the longer form; len says how many of the bytes go out.
    uint8_t bytes[ZVRD_BIN_LEN];
    uint32_t len;
};

/* Converted before anything is written: a failure leaves nothing in the buffer to send. */
int32_t rowid_of(const rvi_con* con, const lob_info& li, wire_rowid* out)
{
    if (con->proto_level >= RVI_LOB_PROTO_ROWID12) {
        memcpy(out->bytes, li.rowid, ZVRD_BIN_LEN);
        out->len = ZVRD_BIN_LEN;
        return 0;
    }
    const rvi_rowid_layout& l = con->rowid_layout;
    uint64_t old = 0;
    if (zvrd_bin_to_old_rowid(l.node_bits, l.row_bits, l.max_epno, l.max_node, li.rowid, &old) != 0)
        return RVI_ERR_ROWID_VERSION;
    // Low byte first, whatever the host's byte order: 0x0102 becomes 02 01 followed by six zeros.
    for (uint32_t i = 0; i < 8; ++i)
        out->bytes[i] = static_cast<uint8_t>(old >> (8 * i));
    out->len = 8;
    return 0;
}

// Has to come before any header field or body write, because it resets the buffer. Requests made
// for a locator or a BFILE pass a null statement; put-data and get-data requests name theirs.
void start(msgbuf* buf, rvi_stmt* stmt, uint16_t cmd)
{
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, stmt);
    msgbuf_set_ncmd(buf, cmd);
}

// Called once the body is complete, since the length is set from it. A nonzero result of that step
// replaces ok, which is RVI_WARN_SUCCESS for locator and BFILE requests and 0 for statement
// requests. Callers test for the one that applies: rvi_fetch_lob_data_low sends only when it gets
// 0.
int32_t finish(msgbuf* buf, int32_t ok)
{
    int32_t rc = msgbuf_set_nlen(buf);
    return rc != 0 ? rc : ok;
}

void write_positions(msgbuf* buf, const lob_info& li)
{
    msgbuf_write_2bytes(buf, li.group_id);
    msgbuf_write_2bytes(buf, li.file_id);
    msgbuf_write_4bytes(buf, li.page_no);
}

// 17 bytes: 1 for the character flag, 8 for the LOB id, 8 for the positions. Owner fields, where a
// request has them, follow later.
void write_lob_head(msgbuf* buf, uint8_t is_char, const lob_info& li)
{
    msgbuf_write_1byte(buf, is_char != 0 ? 1 : 0);
    msgbuf_write_8bytes(buf, static_cast<uint64_t>(li.lob_id));
    write_positions(buf, li);
}

// 23 bytes, with the owner between the flag and the LOB id, unlike write_lob_head. The owner is a
// parameter because a locator keeps it in owner_id and owner_sub, while a get-data request takes
// it from the lob_info.
void write_owner_head(msgbuf* buf, uint8_t is_char, uint32_t owner, uint16_t sub, const lob_info& li)
{
    msgbuf_write_1byte(buf, is_char != 0 ? 1 : 0);
    msgbuf_write_4bytes(buf, owner);
    msgbuf_write_2bytes(buf, sub);
    msgbuf_write_8bytes(buf, static_cast<uint64_t>(li.lob_id));
    write_positions(buf, li);
}

void write_cur_pos(msgbuf* buf, const rvi_lob_lctr* lob)
{
    msgbuf_write_2bytes(buf, static_cast<uint16_t>(lob->cur_pos_hi));
    msgbuf_write_4bytes(buf, static_cast<uint32_t>(lob->cur_pos));
}

// Eight bytes of all ones, sent to sessions with 32-bit lengths; a wide session gets nothing here,
// so the body is that much shorter.
void write_triple(msgbuf* buf, const lob_sess& s)
{
    if (s.wide != 0)
        return;
    msgbuf_write_2bytes(buf, 0xFFFF);
    msgbuf_write_2bytes(buf, 0xFFFF);
    msgbuf_write_4bytes(buf, 0xFFFFFFFFu);
}

} // namespace

extern "C" {

// The initializer is positional, so its order must follow the declaration of rvi_lob_col. The
// length comes from the caller, not from li.
rvi_lob_col rvi_lob_col_of(const lob_info* li, uint8_t is_char, int64_t row, int16_t col, int64_t len)
{
    return rvi_lob_col{row,        col, is_char,      li->tab_id,  li->col_id,
                       li->lob_id, len, li->group_id, li->file_id, li->page_no};
}

// kind is the first byte of the descriptor, so the size can be told before the rest is read.
uint32_t rvi_put_data2_desc_len(uint8_t kind)
{
    return kind == RVI_LOB_KIND_OUTROW_LEN64 ? 29u : RVI_LOB_DESC_KIND2_LEN;
}

int32_t rvi_req_get_lob_len(rvi_lob_lctr* lob, msgbuf* buf, uint8_t is_char)
{
    const lob_sess s = sess_of(lob->con, true, lob->svr);
    wire_rowid rowid{};
    // The ROWID is converted only if it will be sent: without row information, one that the old
    // form cannot hold does not fail the request.
    int32_t rc = s.desc_fmt != 0 ? rowid_of(lob->con, lob->info, &rowid) : 0;
    if (rc != 0)
        return rc;
    start(buf, nullptr, CMD_GET_LOB_LEN);
    write_lob_head(buf, is_char, lob->info);
    // Without row information the body ends after the 17-byte head. With it, a narrow session at
    // level 9 or above sends 17 + 4 + 2 + 12 + 8 = 43 bytes.
    if (s.desc_fmt != 0) {
        msgbuf_write_4bytes(buf, lob->owner_id);
        msgbuf_write_2bytes(buf, lob->owner_sub);
        msgbuf_write(buf, rowid.bytes, rowid.len);
        write_triple(buf, s);
    }
    return finish(buf, RVI_WARN_SUCCESS);
}

int32_t rvi_req_read_lob(rvi_lob_lctr* lob, msgbuf* buf, int64_t offset, uint8_t is_char)
{
    const lob_sess s = sess_of(lob->con, true, lob->svr);
    wire_rowid rowid{};
    int32_t rc = s.desc_fmt != 0 ? rowid_of(lob->con, lob->info, &rowid) : 0;
    if (rc != 0)
        return rc;
    start(buf, nullptr, CMD_GET_LOB_DATA);
    // CMD_GET_LOB_DATA serves LOBs and BFILEs with different bodies; this header byte tells them
    // apart.
    msgbuf_set_head_1byte(buf, MSG_GET_LOB_IS_BFILE, 0);
    write_owner_head(buf, is_char, lob->owner_id, lob->owner_sub, lob->info);
    write_cur_pos(buf, lob);
    // The continuation value goes before the requested offset, and both take the width of the
    // session that holds the locator.
    msgbuf_write_lob_len(buf, static_cast<uint64_t>(lob->pos_value), s.wide);
    msgbuf_write_lob_len(buf, static_cast<uint64_t>(offset), s.wide);
    // The amount asked for is fixed by the data kind; the caller chooses just the offset.
    msgbuf_write_4bytes(buf, is_char != 0 ? RVI_LOB_READ_CHAR : RVI_LOB_READ_BIN);
    if (s.desc_fmt != 0) {
        msgbuf_write(buf, rowid.bytes, rowid.len);
        write_triple(buf, s);
    }
    return finish(buf, RVI_WARN_SUCCESS);
}

int32_t rvi_req_lob_write(rvi_lob_lctr* lob, msgbuf* buf, uint8_t first, uint8_t last, int64_t offset,
                          const uint8_t* bytes, uint32_t len, uint8_t is_char)
{
    const lob_sess s = sess_of(lob->con, false, 0);
    wire_rowid rowid{};
    // Unlike a read, a write sends the ROWID whatever the descriptor form, so a failed conversion
    // ends it in any session.
    int32_t rc = rowid_of(lob->con, lob->info, &rowid);
    if (rc != 0)
        return rc;
    start(buf, nullptr, CMD_SET_LOB_DATA);
    msgbuf_write_1byte(buf, is_char != 0 ? 1 : 0);
    // A value written in one piece carries both flags, a middle piece neither.
    msgbuf_write_1byte(buf, static_cast<uint8_t>((first != 0 ? RVI_LOB_WRITE_FIRST : 0) |
                                                 (last != 0 ? RVI_LOB_WRITE_LAST : 0)));
    msgbuf_write_8bytes(buf, static_cast<uint64_t>(lob->info.lob_id));
    write_positions(buf, lob->info);
    write_cur_pos(buf, lob);
    msgbuf_write_lob_len(buf, static_cast<uint64_t>(lob->pos_value), s.wide);
    msgbuf_write_4bytes(buf, lob->owner_id);
    msgbuf_write_2bytes(buf, lob->owner_sub);
    msgbuf_write(buf, rowid.bytes, rowid.len);
    msgbuf_write_lob_len(buf, static_cast<uint64_t>(offset), s.wide);
    msgbuf_write_4bytes(buf, len);
    // Lent bytes are not copied, so they must stay in place and unchanged until the message is
    // sent. An empty piece lends nothing.
    if (len != 0)
        msgbuf_write_lent(buf, bytes, len); // sent from where the piece lies
    write_triple(buf, s);
    return finish(buf, RVI_WARN_SUCCESS);
}

// Carries neither the current position nor the continuation value, so the result does not depend
// on earlier reads through the locator.
int32_t rvi_req_lob_trunc(rvi_lob_lctr* lob, msgbuf* buf, int64_t new_len, uint8_t is_char)
{
    const lob_sess s = sess_of(lob->con, false, 0);
    wire_rowid rowid{};
    int32_t rc = rowid_of(lob->con, lob->info, &rowid);
    if (rc != 0)
        return rc;
    start(buf, nullptr, CMD_LOB_TRUNCATE);
    write_lob_head(buf, is_char, lob->info);
    msgbuf_write_4bytes(buf, lob->owner_id);
    msgbuf_write_2bytes(buf, lob->owner_sub);
    msgbuf_write(buf, rowid.bytes, rowid.len);
    msgbuf_write_lob_len(buf, static_cast<uint64_t>(new_len), s.wide);
    write_triple(buf, s);
    return finish(buf, RVI_WARN_SUCCESS);
}

// No session flag is consulted: the offset takes 8 bytes and the length 4 in every session.
int32_t rvi_req_read_bfile(rvi_bfile* bf, msgbuf* buf, int64_t offset, int32_t length, uint8_t flag)
{
    start(buf, nullptr, CMD_GET_LOB_DATA);
    msgbuf_set_head_1byte(buf, MSG_GET_LOB_IS_BFILE, 1);
    msgbuf_write_1byte(buf, flag);
    msgbuf_write_8bytes(buf, static_cast<uint64_t>(offset));
    msgbuf_write_4bytes(buf, static_cast<uint32_t>(length));
    // The record bounds both names (RVI_BFILE_DIR_MAX, RVI_BFILE_NAME_MAX) and terminates them.
    const size_t dir = strnlen(bf->dir, RVI_BFILE_DIR_MAX);
    const size_t name = strnlen(bf->name, RVI_BFILE_NAME_MAX);
    // Names go out with a length in front and without their terminator: a directory named DOCS is
    // the 2-byte number 4 and four letters.
    msgbuf_write_2bytes(buf, static_cast<uint16_t>(dir));
    msgbuf_write(buf, bf->dir, static_cast<uint32_t>(dir));
    msgbuf_write_2bytes(buf, static_cast<uint16_t>(name));
    msgbuf_write(buf, bf->name, static_cast<uint32_t>(name));
    msgbuf_write_4bytes(buf, static_cast<uint32_t>(bf->id));
    return finish(buf, RVI_WARN_SUCCESS);
}

void rvi_put_data_set_head(msgbuf* buf, uint16_t param_no)
{
    msgbuf_set_head_2bytes(buf, MSG_PUT_DATA_PARAM, param_no);
}

// len counts bytes and units counts characters for character data: four 2-byte characters give len
// 8 and units 4. For a BLOB the two are equal.
int32_t rvi_req_put_data(msgbuf* buf, rvi_stmt* stmt, const uint8_t* bytes, uint32_t len, uint32_t units,
                         uint16_t param_no)
{
    start(buf, stmt, CMD_PUT_DATA);
    rvi_put_data_set_head(buf, param_no);
    msgbuf_write_4bytes(buf, len);
    msgbuf_write_4bytes(buf, units);
    if (len != 0)
        msgbuf_write_lent(buf, bytes, len); // the piece ends the message
    return finish(buf, 0);
}

int32_t rvi_req_put_data2(msgbuf* buf, rvi_stmt* stmt, const uint8_t* bytes, uint32_t len, uint32_t units,
                          uint16_t param_no, const uint8_t* desc)
{
    start(buf, stmt, CMD_PUT_DATA2);
    rvi_put_data_set_head(buf, param_no);
    // The first byte of desc decides how much of it is sent, so the descriptor must be complete
    // for its kind.
    msgbuf_write(buf, desc, rvi_put_data2_desc_len(desc[0]));
    msgbuf_write_4bytes(buf, len);
    msgbuf_write_4bytes(buf, units);
    if (len != 0)
        msgbuf_write_lent(buf, bytes, len); // the piece ends the message
    return finish(buf, 0);
}

// First half of a pair that lets the caller build a piece inside the message: it fills up to cap
// bytes at the returned place, then calls rvi_req_put_data_close. A null desc selects the form
// without a descriptor.
uint8_t* rvi_req_put_data_open(msgbuf* buf, rvi_stmt* stmt, uint16_t param_no, const uint8_t* desc, uint32_t cap)
{
    start(buf, stmt, desc != nullptr ? CMD_PUT_DATA2 : CMD_PUT_DATA);
    rvi_put_data_set_head(buf, param_no);
    if (desc != nullptr)
        msgbuf_write(buf, desc, rvi_put_data2_desc_len(desc[0]));
    // The 8 skipped bytes are filled at closing, when the sizes are known, so nothing else may be
    // written in between.
    return msgbuf_open_tail(buf, 8, cap); // after the length and the units
}

// Both counts go into the gap before the tail is closed behind them; len is what was really filled
// and must not exceed the cap given at opening.
int32_t rvi_req_put_data_close(msgbuf* buf, uint32_t len, uint32_t units)
{
    msgbuf_write_4bytes(buf, len);
    msgbuf_write_4bytes(buf, units);
    msgbuf_close_tail(buf, len);
    return finish(buf, 0);
}

// A 35-byte body: the 23-byte head, then 2 + 4 + 2 for the place to go on from and 4 for the piece
// length. That place is read from li, so it must be current before each call.
int32_t rvi_req_get_data(msgbuf* buf, const lob_info* li, rvi_stmt* stmt, uint8_t is_char, int32_t piece_len)
{
    start(buf, stmt, CMD_GET_DATA);
    write_owner_head(buf, is_char, li->tab_id, li->col_id, *li);
    msgbuf_write_2bytes(buf, li->next_file);
    msgbuf_write_4bytes(buf, li->next_page);
    msgbuf_write_2bytes(buf, static_cast<uint16_t>(li->next_off));
    msgbuf_write_4bytes(buf, static_cast<uint32_t>(piece_len));
    return finish(buf, 0);
}

// The order of entries matters to the caller, which compares the answer's elements with them by
// index.
int32_t rvi_req_get_data_arr(msgbuf* buf, uint16_t n, const rvi_lob_col* entries, rvi_stmt* stmt, int32_t kib)
{
    start(buf, stmt, CMD_GET_DATA_ARR);
    // kib is a size in KiB. The prefetch passes sum / 1024 + 1, so 2048 bytes of values give 3 and
    // the figure is never below the sum.
    msgbuf_set_head_4bytes(buf, MSG_GET_DATA_ARR_KB, static_cast<uint32_t>(kib));
    msgbuf_set_head_2bytes(buf, MSG_GET_DATA_ARR_COUNT, n);
    // 23 bytes an entry: the fields listed make 1 + 4 + 2 + 8 + 2 + 2 + 4, and the server
    // reads that many.
    for (uint16_t i = 0; i < n; ++i) {
        const rvi_lob_col& r = entries[i];
        msgbuf_write_1byte(buf, entries[i].is_char != 0 ? 1 : 0);
        msgbuf_write_4bytes(buf, r.tab_id);
        msgbuf_write_2bytes(buf, r.col_id);
        msgbuf_write_8bytes(buf, static_cast<uint64_t>(r.lob_id));
        msgbuf_write_2bytes(buf, r.group_id);
        msgbuf_write_2bytes(buf, r.file_id);
        msgbuf_write_4bytes(buf, r.page_no);
    }
    return finish(buf, 0);
}

} // extern "C"
