// LOB parameter values sent ahead of the execute request: the open-execution and clear
// requests, the conversion of a whole LOB value, the put-data pieces of both protocol roads
// and the in-row-to-LOB binder of the execute builder.

#include "stmt/lob_param.h"

#include "conv/ctype2dtype.h"
#include "conv/rvi_text.h"
#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/rvi_msg.h"
#include "rvi/rvi_resp.h"
#include "stmt/lob_info.h"
#include "stmt/lob_req.h"
#include "stmt/lob_resp.h"
#include "stmt/rvi_req_stmt.h"
#include "text/charset.h"

#include <string.h>

namespace {

// A message of the connection, given back on every road out.
struct con_msg {
    rvi_con* con;
    msgbuf* buf;
    explicit con_msg(rvi_con* c) : con(c), buf(rvi_alloc_con_msgbuf(c)) {}
    ~con_msg()
    {
        if (buf != nullptr)
            rvi_release_con_msgbuf(con, buf);
    }
    con_msg(const con_msg&) = delete;
    con_msg& operator=(const con_msg&) = delete;
};

int32_t fail(rvi_stmt* stmt, int32_t code)
{
    rvi_stmt_add_rec(stmt, code, RVI_DIAG_NO_COL, RVI_DIAG_NO_ROW);
    return -1;
}

int32_t fail_param(rvi_stmt* stmt, int32_t code, uint16_t param_no, int64_t row)
{
    rvi_stmt_add_rec(stmt, code, param_no, row + 1);
    return -1;
}

// Aims a built request at (svr, stamp), the primary when svr is -1, exchanges it and reads a
// header-only answer.  0 with the pair that answered stored back, or -1 with a record.
int32_t send_simple(rvi_stmt* stmt, msgbuf* buf, int32_t* svr, int64_t* stamp)
{
    buf->target = *svr >= 0 ? *svr : MSGBUF_TARGET_PRIMARY;
    buf->stamp = *svr >= 0 ? *stamp : 0;
    int32_t rc = rvi_msg(stmt->con, buf);
    if (rc < 0)
        return fail(stmt, rc);
    if (rvi_resp_nsimple(&stmt->diag, buf, &stmt->con->cnvt) < 0)
        return -1;
    *svr = buf->target;
    *stamp = buf->stamp;
    return 0;
}

// The bytes and units of the next piece: at most max bytes; a BLOB's are bytes, other data's
// whole characters of the server's code page.  False when not one whole character fits or the
// data ends inside one.
bool next_piece(const rvi_con* con, const uint8_t* p, uint64_t left, uint32_t max, int32_t wire_type,
                uint32_t* bytes, uint32_t* units)
{
    const auto n = static_cast<uint32_t>(left < max ? left : max);
    if (wire_type == DT_BLOB) {
        *bytes = n;
        *units = n;
        return true;
    }
    uint32_t chars = 0, whole = 0;
    (void)zv_get_valid_chars(reinterpret_cast<const char*>(p), n, con->cnvt.svr_code, &chars, &whole);
    *bytes = whole;
    *units = chars;
    return whole != 0 && (n < left || whole == n);
}

// Room a put-data request keeps for its header, descriptor and counts before the piece.
constexpr uint32_t kPieceHeadRoom = 256;

// The largest piece one request carries: the command's limit, and the bytes a message lends
// from the caller (msgbuf_write_lent: copied once, by the send, instead of twice).
uint32_t piece_max(bool desc)
{
    const uint32_t limit = desc ? RVI_PUT_DATA2_MAX : RVI_PUT_DATA_MAX;
    const uint32_t lent = MSGBUF_FRAME_KEEP - kPieceHeadRoom;
    return limit < lent ? limit : lent;
}

// Sends the put-data request built in the message and reads its answer (a put-data-2 answer
// leaves the LOB descriptor for the next piece in desc).
int32_t send_piece(con_msg& m, int32_t* svr, int64_t* stamp, rvi_stmt* stmt, uint8_t* desc)
{
    m.buf->target = *svr >= 0 ? *svr : MSGBUF_TARGET_PRIMARY;
    m.buf->stamp = *svr >= 0 ? *stamp : 0;
    int32_t rc = rvi_msg(stmt->con, m.buf);
    if (rc < 0)
        return fail(stmt, rc);
    if (desc != nullptr) {
        uint8_t got[RVI_PUT_DATA2_DESC_CAP];
        if (rvi_resp_put_data2(&stmt->diag, m.buf, &stmt->con->cnvt, got) < 0)
            return -1;
        memcpy(desc, got, rvi_put_data2_desc_len(got[0]));
    } else if (rvi_resp_nsimple(&stmt->diag, m.buf, &stmt->con->cnvt) < 0) {
        return -1;
    }
    *svr = m.buf->target;
    *stamp = m.buf->stamp;
    return 0;
}

// One piece of server-form bytes (units: its characters, or its bytes for a BLOB) in one
// request and its answer.
int32_t put_one(con_msg& m, int32_t* svr, int64_t* stamp, rvi_stmt* stmt, const uint8_t* p, uint32_t n,
                uint32_t units, uint16_t param_index, uint8_t* desc)
{
    const int32_t rc = desc != nullptr ? rvi_req_put_data2(m.buf, stmt, p, n, units, param_index, desc)
                                       : rvi_req_put_data(m.buf, stmt, p, n, units, param_index);
    if (rc < 0)
        return fail(stmt, rc);
    return send_piece(m, svr, stamp, stmt, desc);
}

// The pieces of both roads; desc is null for CMD_PUT_DATA.
int32_t put_pieces(int32_t* svr, int64_t* stamp, rvi_stmt* stmt, const uint8_t* data, int64_t len,
                   uint16_t param_index, int32_t wire_type, uint16_t param_no, int64_t row, uint8_t* desc)
{
    if (len > INT32_MAX)
        return fail_param(stmt, RVI_ERR_DATA_LENGTH, param_no, row);
    if (len <= 0)
        return 0;
    con_msg m(stmt->con);
    if (m.buf == nullptr)
        return fail(stmt, RVI_ERR_OUT_OF_MEMORY);
    const uint32_t max = piece_max(desc != nullptr);
    uint64_t off = 0;
    while (off < static_cast<uint64_t>(len)) {
        uint32_t n = 0, units = 0;
        if (!next_piece(stmt->con, data + off, static_cast<uint64_t>(len) - off, max, wire_type, &n, &units))
            return fail_param(stmt, RVI_ERR_STRING_INCOMPLETE, param_no, row);
        const int32_t rc = put_one(m, svr, stamp, stmt, data + off, n, units, param_index, desc);
        if (rc != 0)
            return rc;
        off += n;
    }
    return 0;
}

// A LOB scale of 5 goes to the server as 0.
dtype_info stream_type(const dtype_info* dt)
{
    dtype_info t = *dt;
    if (t.scale == 5)
        t.scale = 0;
    return t;
}

// Source bytes of one piece that is converted on the way: its server form is at most four times
// as long (rvi_cnvt_lob_data's bound), room the request keeps for it after its head.
constexpr uint32_t kConvertSlice = 256u << 10;

// How a value goes out in pieces, decided once for the value.
enum class Road {
    bytes,   // a BLOB from binary data: the application's bytes as they are
    text,    // text of the server's own code page: whole characters of the application's bytes
    convert, // text of another code page or UTF-16, or binary data as hex digits: each piece
             // converted into its request, then counted in the server's characters
    whole,   // any other pair: the value converted whole first (rvi_cnvt_lob_data)
};

Road road_of(int16_t ctype, const dtype_info* t, const rvi_zone_info* ctx)
{
    if (t->type == DT_BLOB)
        return ctype == RVSQL_C_BINARY ? Road::bytes : Road::whole;
    if (t->type != DT_CLOB)
        return Road::whole;
    if (ctype == RVSQL_C_BINARY)
        return Road::convert;
    if (ctype != RVSQL_C_CHAR || ctx->cnvt == nullptr)
        return Road::whole;
    if (ctx->client_code == ctx->cnvt->svr_code && ctx->client_code != PG_UTF16 && ctx->cnvt->to_svr == RVI_CNVT_NONE)
        return Road::text;
    return Road::convert;
}

// The source bytes of the next piece to convert: whole characters of the application's text
// (whole 16-bit units of UTF-16 that do not part a surrogate pair, where the text goes on: past
// these bytes, or in a later piece of the application when `more`), at most max of them; 0 when
// the text ends inside a character.
uint64_t convert_slice(int16_t ctype, const rvi_zone_info* ctx, const uint8_t* p, uint64_t left, uint32_t max,
                       bool more)
{
    const uint64_t room = left < max ? left : max;
    if (ctype == RVSQL_C_BINARY)
        return room;
    if (ctx->client_code == PG_UTF16) {
        uint64_t n = room & ~uint64_t{1};
        if ((n < left || more) && n >= 2) {
            const uint32_t unit = static_cast<uint32_t>(p[n - 2]) | static_cast<uint32_t>(p[n - 1]) << 8;
            if (unit >= 0xD800 && unit <= 0xDBFF)
                n -= 2;
        }
        return n;
    }
    uint64_t chars = 0, bytes = 0;
    (void)zv_walk_chars(reinterpret_cast<const char*>(p), room, ctx->client_code, UINT64_MAX, &chars, &bytes);
    return bytes;
}

// The value's pieces along a road other than whole: cut, converted where the road converts,
// and sent one by one, so that no copy of the whole value is made.  *taken receives the
// source bytes sent: all of them but a character the text ends inside (`more`: the value goes
// on in a later piece of the application, so that a high surrogate at the end waits too).
int32_t stream_value(Road road, int32_t* svr, int64_t* stamp, rvi_stmt* stmt, int16_t ctype, const dtype_info* t,
                     rvi_zone_info* ctx, const uint8_t* data, uint64_t len, uint16_t param_no, int64_t row,
                     uint8_t* desc, bool more, uint64_t* taken)
{
    *taken = 0;
    if (len > INT32_MAX)
        return fail_param(stmt, RVI_ERR_DATA_LENGTH, param_no, row);
    if (len == 0)
        return 0;
    con_msg m(stmt->con);
    if (m.buf == nullptr)
        return fail(stmt, RVI_ERR_OUT_OF_MEMORY);
    const uint32_t max = piece_max(desc != nullptr);
    // A piece converted from UTF-16 into UTF-8 holds the characters the converter took (its
    // code points): counted there, not walked again, when no column length could cut it.
    const int32_t svr_code = stmt->con->cnvt.svr_code;
    const uint32_t cap = 4 * kConvertSlice + 16;
    const bool counted = ctype == RVSQL_C_CHAR && ctx->client_code == PG_UTF16 && svr_code == PG_UTF8 &&
                         t->len >= static_cast<int64_t>(cap);
    uint64_t off = 0;
    while (off < len) {
        const uint8_t* p = data + off;
        const uint64_t left = len - off;
        const uint8_t* out = p;
        uint64_t n = 0, out_len = 0, units = 0;
        if (road == Road::bytes) {
            n = out_len = units = left < max ? left : max;
        } else if (road == Road::text) {
            // One walk gives the piece's end at a whole character and its characters.
            uint64_t chars = 0, bytes = 0;
            (void)zv_walk_chars(reinterpret_cast<const char*>(p), left < max ? left : max, ctx->client_code,
                                UINT64_MAX, &chars, &bytes);
            n = out_len = bytes;
            units = chars;
        } else {
            // Converted straight into the request, after its head.
            n = convert_slice(ctype, ctx, p, left, kConvertSlice, more);
            if (n == 0)
                break; // the text ends inside a character
            uint8_t* room = rvi_req_put_data_open(m.buf, stmt, param_no, desc, cap);
            if (room == nullptr)
                return fail_param(stmt, RVI_ERR_OUT_OF_MEMORY, param_no, row);
            uint64_t chars = 0, bytes = 0;
            int32_t rc = rvi_ctype2dtype(const_cast<uint8_t*>(p), static_cast<int64_t>(n), ctype, room, cap, t, ctx,
                                         &out_len, &chars, &bytes);
            if (rc < 0)
                return fail_param(stmt, rc, param_no, row);
            if (counted && rc == RVI_WARN_SUCCESS) {
                units = chars;
            } else {
                uint64_t whole = 0;
                (void)zv_walk_chars(reinterpret_cast<const char*>(room), out_len, svr_code, UINT64_MAX, &units,
                                    &whole);
                if (whole != out_len)
                    return fail_param(stmt, RVI_ERR_STRING_INCOMPLETE, param_no, row);
            }
            off += n;
            if (out_len == 0)
                continue;
            rc = rvi_req_put_data_close(m.buf, static_cast<uint32_t>(out_len), static_cast<uint32_t>(units));
            if (rc < 0)
                return fail(stmt, rc);
            rc = send_piece(m, svr, stamp, stmt, desc);
            if (rc != 0)
                return rc;
            continue;
        }
        if (n == 0)
            break; // the text ends inside a character
        if (out_len != 0) {
            const int32_t rc = put_one(m, svr, stamp, stmt, out, static_cast<uint32_t>(out_len),
                                       static_cast<uint32_t>(units), param_no, desc);
            if (rc != 0)
                return rc;
        }
        off += n;
    }
    *taken = off;
    return 0;
}

// Sends one run of a data-at-execution value (collected bytes, or the application's piece) to
// the session of the record's request message, up to its last whole character (the value goes
// on after it); *sent receives the source bytes sent.
int32_t send_run(rvi_stmt* exec_stmt, rvi_dyn_info* dyn, Road road, int16_t ctype, const dtype_info* t,
                 rvi_zone_info* ctx, const uint8_t* run, uint64_t len, uint64_t* sent)
{
    const uint16_t param_no = dyn->param_no;
    const int64_t row = dyn->row;
    msgbuf* msg = dyn->msg;
    uint8_t* desc = exec_stmt->con->proto_level >= RVI_LOB_PROTO_STREAM ? dyn->lob_desc : nullptr;
    *sent = 0;
    if (road != Road::whole) {
        // Cut, converted and sent piece by piece.
        uint64_t taken = 0;
        const int32_t rc = stream_value(road, &msg->target, &msg->stamp, exec_stmt, ctype, t, ctx, run, len,
                                        param_no, row, desc, true, &taken);
        if (rc == 0)
            *sent = taken;
        return rc;
    }
    // Only whole characters of the client's text go now.
    uint64_t send = len;
    if (ctype != RVSQL_C_BINARY) {
        if (ctx->client_code == PG_UTF16) {
            send = len & ~1ull;
        } else {
            uint32_t chars = 0, whole = 0;
            (void)zv_get_valid_chars(reinterpret_cast<const char*>(run), static_cast<uint32_t>(len),
                                     ctx->client_code, &chars, &whole);
            send = whole;
        }
    }
    uint8_t* conv = nullptr;
    uint64_t conv_len = 0;
    int32_t rc = rvi_cnvt_lob_data(const_cast<uint8_t*>(run), static_cast<int64_t>(send), ctype, &conv, t, ctx,
                                   &conv_len);
    if (rc < 0) {
        rc = fail_param(exec_stmt, rc, param_no, row);
    } else if (desc != nullptr) {
        rc = rvi_put_lob_data2(&msg->target, &msg->stamp, exec_stmt, conv, static_cast<int64_t>(conv_len),
                               param_no, t->type, param_no, row, desc);
    } else {
        rc = rvi_put_lob_data(&msg->target, &msg->stamp, exec_stmt, conv, static_cast<int64_t>(conv_len),
                              param_no, t->type, param_no, row);
    }
    if (conv != nullptr)
        ri_free(&rvi_mem_mgmt, conv);
    if (rc == 0)
        *sent = send;
    return rc;
}

} // namespace

extern "C" {

int32_t rvi_generate_pln(rvi_stmt* stmt, int32_t* svr, int64_t* stamp)
{
    con_msg m(stmt->con);
    if (m.buf == nullptr)
        return fail(stmt, RVI_ERR_OUT_OF_MEMORY);
    int32_t rc = rvi_req_pre_exec(m.buf, stmt);
    if (rc < 0)
        return fail(stmt, rc);
    return send_simple(stmt, m.buf, svr, stamp);
}

int32_t rvi_open_lob_exec(rvi_stmt* stmt, msgbuf* msg)
{
    if (stmt->con->proto_level < RVI_LOB_PROTO_STREAM && stmt->batch_info.count > 0) {
        // The pieces below level 10 belong to the statement, not to a row: the rows already
        // built go first, so that the server binds the coming pieces to this row only.
        if (rvi_exec_for_put_data(stmt, msg) < 0)
            return RVI_LOB_AHEAD_FAILED;
    } else if (stmt->dae_plan_sent == 0) {
        if (rvi_generate_pln(stmt, &msg->target, &msg->stamp) < 0)
            return -1;
    }
    stmt->dae_plan_sent = 1;
    return 0;
}

int32_t rvi_clear_svr_blob(rvi_stmt* stmt, int32_t svr, int64_t stamp)
{
    con_msg m(stmt->con);
    if (m.buf == nullptr)
        return fail(stmt, RVI_ERR_OUT_OF_MEMORY);
    rvi_req_clear_blob(m.buf, stmt);
    return send_simple(stmt, m.buf, &svr, &stamp);
}

int32_t rvi_cnvt_lob_data(void* data, int64_t size, int16_t ctype, uint8_t** out, const dtype_info* dt,
                          rvi_zone_info* ctx, uint64_t* out_len)
{
    *out = nullptr;
    *out_len = 0;
    if (size <= 0)
        return RVI_WARN_SUCCESS;
    const auto n = static_cast<uint64_t>(size);
    uint64_t cap = n;
    if (dt->type == DT_CLOB && ctype == RVSQL_C_BINARY)
        cap = (n + 5) * 2;
    else if (dt->type == DT_CLOB && ctype == RVSQL_C_CHAR && ctx->cnvt != nullptr &&
             ctx->client_code != ctx->cnvt->svr_code)
        cap = 4 * n;
    auto* buf = static_cast<uint8_t*>(ri_malloc(&rvi_mem_mgmt, cap, __FILE__, __LINE__));
    if (buf == nullptr)
        return RVI_ERR_OUT_OF_MEMORY;
    uint64_t chars = 0, bytes = 0;
    int32_t rc = rvi_ctype2dtype(data, size, ctype, buf, cap, dt, ctx, out_len, &chars, &bytes);
    if (rc < 0) {
        ri_free(&rvi_mem_mgmt, buf);
        *out_len = 0;
        return rc;
    }
    *out = buf;
    return rc;
}

int32_t rvi_put_lob_data(int32_t* svr, int64_t* stamp, rvi_stmt* stmt, const uint8_t* data, int64_t len,
                         uint16_t param_index, int32_t wire_type, uint16_t param_no, int64_t row)
{
    return put_pieces(svr, stamp, stmt, data, len, param_index, wire_type, param_no, row, nullptr);
}

int32_t rvi_put_lob_data2(int32_t* svr, int64_t* stamp, rvi_stmt* stmt, const uint8_t* data, int64_t len,
                          uint16_t param_index, int32_t wire_type, uint16_t param_no, int64_t row,
                          uint8_t* desc)
{
    return put_pieces(svr, stamp, stmt, data, len, param_index, wire_type, param_no, row, desc);
}

int32_t rvi_put_lob_data_to_svr(rvi_stmt* stmt, rvi_stmt* exec_stmt, rvi_dyn_info* dyn, int16_t ctype,
                                const dtype_info* dt, rvi_zone_info* ctx, const void* data, int64_t len)
{
    (void)stmt; // the executing statement holds the records; they are the statement's own
    const dtype_info t = stream_type(dt);
    const Road road = road_of(ctype, &t, ctx);
    // The collected bytes go out from the data area, the piece from the application's bytes:
    // what the area cannot take beside the collected bytes is never copied.  A collection
    // the piece would overflow is topped up to the area's end and sent first; the cut
    // character it ends with is a few bytes of the piece, sent again from there.
    const auto* p = static_cast<const uint8_t*>(data);
    auto left = static_cast<uint64_t>(len);
    for (;;) {
        const uint64_t held = dyn->data_len;
        const uint8_t* run = p;
        uint64_t run_len = left;
        uint64_t from_piece = left; // bytes of the piece the run holds
        if (held != 0) {
            from_piece = left < RVI_DYN_DATA_CAP - held ? left : RVI_DYN_DATA_CAP - held;
            memcpy(dyn->data + held, p, static_cast<size_t>(from_piece));
            run = dyn->data;
            run_len = held + from_piece;
        }
        const bool last = from_piece == left; // nothing of the piece after the run
        uint64_t sent = 0;
        const int32_t rc = send_run(exec_stmt, dyn, road, ctype, &t, ctx, run, run_len, &sent);
        if (rc != 0)
            return rc;
        const uint64_t unsent = run_len - sent;
        if (last) {
            // The cut character stays collected for the next piece.
            memmove(dyn->data, run + sent, static_cast<size_t>(unsent));
            dyn->data_len = static_cast<uint32_t>(unsent);
            return 0;
        }
        if (sent == 0)
            return fail_param(exec_stmt, RVI_ERR_STRING_INCOMPLETE, dyn->param_no, dyn->row);
        if (unsent <= from_piece) {
            // The cut character lies in the piece: the rest goes from the application's bytes.
            dyn->data_len = 0;
            p += from_piece - unsent;
            left -= from_piece - unsent;
        } else {
            memmove(dyn->data, run + sent, static_cast<size_t>(unsent));
            dyn->data_len = static_cast<uint32_t>(unsent);
            p += from_piece;
            left -= from_piece;
        }
    }
}

int32_t rvi_bind_lob_inrow_to_out(rvi_stmt* stmt, msgbuf* buf, int16_t ctype, const dtype_info* dt, void* data,
                                  int64_t len, uint16_t param_no, int64_t row, rvi_zone_info* ctx,
                                  int16_t* cell_len)
{
    stmt->retry_ok = 0;
    const bool stream = stmt->con->proto_level >= RVI_LOB_PROTO_STREAM;
    const int32_t opened = rvi_open_lob_exec(stmt, buf);
    if (opened < 0)
        return opened;
    const dtype_info t = stream_type(dt);
    const Road road = road_of(ctype, &t, ctx);
    uint8_t desc[RVI_DYN_LOB_DESC_LEN] = {};
    rvi_mk_blob_head(desc);
    uint8_t* conv = nullptr;
    int32_t rc = 0;
    if (road != Road::whole) {
        // The value goes in pieces cut and converted as they are sent, never copied whole; a
        // character the text ends inside is not sent (the text's whole characters only).  Below
        // level 10 the pieces lie on the server from the first one on: marked before it, so that
        // a transfer cut short is dropped too.
        if (!stream)
            stmt->svr_lob_made = 1;
        uint64_t taken = 0;
        rc = stream_value(road, &buf->target, &buf->stamp, stmt, ctype, &t, ctx, static_cast<const uint8_t*>(data),
                          static_cast<uint64_t>(len), param_no, row, stream ? desc : nullptr, false, &taken);
    } else {
        if (ctype == RVSQL_C_CHAR) {
            uint32_t chars = 0, whole = 0;
            (void)zv_get_valid_chars(static_cast<const char*>(data), static_cast<uint32_t>(len), ctx->client_code,
                                     &chars, &whole);
            len = whole;
        }
        uint64_t conv_len = 0;
        rc = rvi_cnvt_lob_data(data, len, ctype, &conv, &t, ctx, &conv_len);
        if (rc < 0)
            return fail_param(stmt, rc, param_no, row);
        if (!stream)
            stmt->svr_lob_made = 1;
        rc = stream ? rvi_put_lob_data2(&buf->target, &buf->stamp, stmt, conv, static_cast<int64_t>(conv_len),
                                        param_no, t.type, param_no, row, desc)
                    : rvi_put_lob_data(&buf->target, &buf->stamp, stmt, conv, static_cast<int64_t>(conv_len),
                                       param_no, t.type, param_no, row);
    }
    if (rc == 0) {
        uint32_t room = 0;
        uint8_t* cell = rvi_get_cnvt_rowbuf_inl(stmt->cvt_buf, &room);
        (void)room;
        if (stream) {
            const uint32_t n = rvi_put_data2_desc_len(desc[0]);
            const auto mark = static_cast<uint16_t>(RVI_CELL_STREAMED);
            cell[0] = static_cast<uint8_t>(mark);
            cell[1] = static_cast<uint8_t>(mark >> 8);
            memcpy(cell + 2, desc, n);
            rvi_add_cnvt_rowbuf_inl(stmt->cvt_buf, 2 + n);
            *cell_len = static_cast<int16_t>(n);
        } else {
            cell[0] = 0;
            cell[1] = 0;
            rvi_add_cnvt_rowbuf_inl(stmt->cvt_buf, 2);
            *cell_len = 0;
        }
    }
    if (conv != nullptr)
        ri_free(&rvi_mem_mgmt, conv);
    return rc;
}

} // extern "C"
