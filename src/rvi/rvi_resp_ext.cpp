// The answers of the extended calls (rvi/rvi_resp_ext.h).

#include "rvi/rvi_resp_ext.h"

#include "calc/date_packed.h"
#include "calc/date_parse.h"
#include "calc/date_rec.h"
#include "conv/rvi_text.h"
#include "os/os_mem.h"
#include "rvi/rvi_req_ext.h"
#include "rvi/rvi_resp.h"
#include "text/charset.h"

#include <stdio.h>
#include <string.h>

namespace {

constexpr uint32_t kEntryTail1 = 8;  // bytes after a list-1 or column entry's name
constexpr uint32_t kEntryFixed2 = 16; // bytes after a list-2 entry's name, a count at 14
constexpr uint32_t kXaCountOff = 72;
constexpr uint32_t kXaNameOff = 68;
constexpr uint32_t kSubTimes = 16;

const uint8_t* body_of(const msgbuf* buf, uint32_t* len)
{
    *len = buf->recv_len - MSG_HEAD_SIZE;
    return buf->recv + MSG_HEAD_SIZE;
}

void add_rec(rvi_diag* diag, int32_t code, const rvi_cnvt_info* cp)
{
    rvi_diag_add_rec(diag, code, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr, cp->lang, cp->client_code);
}

// A malformed answer or one beyond the caller's room: a record, -1.
int32_t malformed(rvi_diag* diag, const rvi_cnvt_info* cp)
{
    add_rec(diag, RVI_ERR_COMM_MESSAGE, cp);
    return RVSQL_ERROR;
}

// A failed answer for the parsers that hand the error back: the text into err_text, the
// server's code returned (RVI_ERR_COMM_MESSAGE when the error block is malformed).
int32_t text_err(const msgbuf* buf, const rvi_cnvt_info* cp, char* err_text, int32_t rc)
{
    err_text[0] = '\0';
    return rvi_resp_get_err_msg(buf, cp, err_text) < 0 ? RVI_ERR_COMM_MESSAGE : rc;
}

// The caller's output area: every write is checked against the room left; a write that does
// not fit latches bad and writes nothing.  Without p it only counts: an answer is measured
// whole that way before any byte of it reaches the caller.
struct Out {
    uint8_t* p;
    uint32_t cap;
    uint32_t len;
    bool bad;
    void put(const void* src, uint32_t n)
    {
        if (bad || n > cap - len) {
            bad = true;
            return;
        }
        if (p != nullptr && n != 0)
            memcpy(p + len, src, n);
        len += n;
    }
    void put_u16(uint16_t v)
    {
        const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
        put(b, 2);
    }
};

// Copies n bytes of the answer through.
void pass(rvi_rd* rd, Out* o, uint32_t n)
{
    const uint8_t* p = rvi_rd_bytes(rd, n);
    if (p != nullptr)
        o->put(p, n);
}

// No conversion makes more than four bytes of one.
constexpr uint32_t kNameConvCap = 4 * RVI_RESP_NAME_MAX;

// A name: u16 length (at most 128) and server text, written as u16 converted length and the
// client text; a name that does not convert whole or does not fit makes the answer bad.
void pass_name(rvi_rd* rd, Out* o, const rvi_cnvt_info* cp)
{
    const uint16_t n = rvi_rd_u16(rd);
    if (n > RVI_RESP_NAME_MAX)
        rd->bad = 1;
    const uint8_t* src = rvi_rd_bytes(rd, n);
    if (rd->bad || o->bad) {
        o->bad = true;
        return;
    }
    uint8_t conv[kNameConvCap];
    const uint8_t* text = conv;
    uint32_t chars = 0, used = 0, written = 0;
    int32_t r = 0;
    if (n != 0)
        r = rvi_charset_convert(cp->from_svr, cp->svr_code, cp->client_code, reinterpret_cast<const char*>(src), n,
                                reinterpret_cast<char*>(conv), sizeof conv, &chars, &used, &written);
    if (r == RVI_WARN_SUCCESS) { // a mode that converts nothing: the bytes as they are
        text = src;
        used = written = n;
        r = 0;
    }
    if (r != 0 || used != n || written > sizeof conv) {
        o->bad = true;
        return;
    }
    o->put_u16(static_cast<uint16_t>(written));
    o->put(text, written);
}

// The rest of the answer unchanged.
void pass_rest(rvi_rd* rd, Out* o)
{
    pass(rd, o, rd->bad ? 0 : rd->len - rd->off);
}

// A table-information body with its names converted: list 1 entries (name, 8 bytes), list 2
// entries (name, 16 bytes whose last u16 is k, k x 4 bytes, u16 m, m x u16, i32 L, L bytes),
// list 3 entries (name, u16 k, k x u16), then the rest as it is.
void walk_tab_info(rvi_rd* rd, Out* o, const rvi_cnvt_info* cp, uint32_t c1, uint32_t c2, uint32_t c3)
{
    for (uint32_t i = 0; i < c1 && !rd->bad && !o->bad; ++i) {
        pass_name(rd, o, cp);
        pass(rd, o, kEntryTail1);
    }
    for (uint32_t i = 0; i < c2 && !rd->bad && !o->bad; ++i) {
        pass_name(rd, o, cp);
        const uint8_t* fixed = rvi_rd_bytes(rd, kEntryFixed2);
        if (fixed == nullptr)
            break;
        o->put(fixed, kEntryFixed2);
        pass(rd, o, 4u * rvi_resp_le16(fixed + kEntryFixed2 - 2));
        const uint16_t m = rvi_rd_u16(rd);
        o->put_u16(m);
        pass(rd, o, 2u * m);
        const int32_t l = rvi_rd_i32(rd);
        const uint8_t lb[4] = {static_cast<uint8_t>(l), static_cast<uint8_t>(l >> 8), static_cast<uint8_t>(l >> 16),
                               static_cast<uint8_t>(l >> 24)};
        o->put(lb, 4);
        if (l < 0)
            rd->bad = 1;
        else
            pass(rd, o, static_cast<uint32_t>(l));
    }
    for (uint32_t i = 0; i < c3 && !rd->bad && !o->bad; ++i) {
        pass_name(rd, o, cp);
        const uint16_t k = rvi_rd_u16(rd);
        o->put_u16(k);
        pass(rd, o, 2u * k);
    }
    pass_rest(rd, o);
}

// A column-information body with its names converted: the byte at 64, the schema and table
// names, n entries (name, 8 bytes), then the rest as it is.
void walk_col_info(rvi_rd* rd, Out* o, const rvi_cnvt_info* cp, uint32_t n)
{
    pass(rd, o, 1);
    pass_name(rd, o, cp);
    pass_name(rd, o, cp);
    for (uint32_t i = 0; i < n && !rd->bad && !o->bad; ++i) {
        pass_name(rd, o, cp);
        pass(rd, o, kEntryTail1);
    }
    pass_rest(rd, o);
}

// Walks the body twice: once to measure it, then, only when the whole of it reads and fits,
// into the caller's area, so that a refused answer leaves that area as it was.  *len the
// bytes written; false when the body does not read or fit.
template <class Walk> bool measured_copy(const msgbuf* buf, uint8_t* out, uint32_t cap, uint32_t* len, Walk&& walk)
{
    uint8_t* const passes[2] = {nullptr, out};
    for (uint8_t* dst : passes) {
        rvi_rd rd;
        rvi_rd_open(&rd, buf, MSG_HEAD_SIZE);
        Out o{dst, cap, 0, false};
        walk(&rd, &o);
        if (rd.bad || o.bad)
            return false;
        *len = o.len;
    }
    return true;
}

// Copies the whole body into out: false when it does not fit (nothing copied).
bool copy_body(const msgbuf* buf, uint8_t* out, uint32_t cap, uint32_t* out_len)
{
    uint32_t n = 0;
    const uint8_t* body = body_of(buf, &n);
    if (n > cap)
        return false;
    if (n != 0)
        memcpy(out, body, n);
    *out_len = n;
    return true;
}

// The copy-the-body answers that hand the error back: rc_ok on success.
int32_t body_or_text(const msgbuf* buf, uint8_t* out, uint32_t cap, uint32_t* out_len, const rvi_cnvt_info* cp,
                     char* err_text, int32_t rc_ok)
{
    int32_t rc = 0;
    *out_len = 0;
    if (rvi_resp_get_ret_code(buf, &rc) != 0)
        return RVI_ERR_COMM_MESSAGE;
    if (rc < 0)
        return text_err(buf, cp, err_text, rc);
    return copy_body(buf, out, cap, out_len) ? rc_ok : RVI_ERR_COMM_MESSAGE;
}

// The copy-the-body answers that record: the header's i32 at 20 into *val whenever the header
// arrived, then the return code.  0 to go on, -1 when the call is over.
int32_t head_val(rvi_diag* diag, const msgbuf* buf, int32_t* val, const rvi_cnvt_info* cp)
{
    if (buf->recv_len >= MSG_HEAD_SIZE)
        *val = rvi_resp_le32(buf->recv + MSG_FLDR_VALUE);
    return rvi_resp_nsimple(diag, buf, cp);
}

// Seconds since 1970-01-01 UTC that stay inside the years 1 to 9999 in any time zone: a
// time beyond them has no date/time value and makes the answer malformed.
constexpr int64_t kLogTimeMin = -62135596800 + 86400;
constexpr int64_t kLogTimeMax = 253402300799 - 86400;

bool log_time_ok(int64_t secs)
{
    return secs == -1 || (secs >= kLogTimeMin && secs <= kLogTimeMax);
}

// A time of the subscription log: -1 none (the empty value), else seconds since 1970-01-01
// UTC as local date and time.
void log_time(int64_t secs, zvtime* out)
{
    if (secs == -1) {
        zvtime_fill_empty(out);
        return;
    }
    uint8_t dt[16] = {};
    zvdt_from_time(static_cast<time_t>(secs), dt);
    zvdt_decode_fast(dt, out);
}

} // namespace

extern "C" {

int32_t rvi_charset_convert(int32_t mode, int32_t svr_code, int32_t client_code, const char* src, uint32_t len,
                            char* dst, uint32_t cap, uint32_t* chars, uint32_t* consumed, uint32_t* written)
{
    *chars = *consumed = *written = 0;
    switch (mode) {
    case RVI_CNVT_UTF8_TO_LOCAL:
        return UtfToLocal(src, len, client_code, dst, cap, chars, consumed, written);
    case RVI_CNVT_LOCAL_TO_UTF8:
        return LocalToUtf(src, len, svr_code, dst, cap, chars, consumed, written);
    case RVI_CNVT_GBK_TO_GB18030:
        return GbkToGb18030(src, len, dst, cap, chars, consumed, written);
    case RVI_CNVT_GB18030_TO_GBK:
        return Gb18030ToGbk(src, len, dst, cap, chars, consumed, written);
    default:
        return RVI_WARN_SUCCESS;
    }
}

int32_t rvi_resp_fldr_get_tab_info(rvi_diag* diag, const msgbuf* buf, uint16_t* n1, uint16_t* n2, uint16_t* n3,
                                   uint8_t* out, uint32_t cap, uint32_t* out_len, const rvi_cnvt_info* cp,
                                   uint8_t* b26, uint8_t* b27)
{
    *out_len = 0;
    if (rvi_resp_nsimple(diag, buf, cp) != 0)
        return RVSQL_ERROR;
    const uint8_t* h = buf->recv;
    const uint16_t c1 = rvi_resp_le16(h + 20), c2 = rvi_resp_le16(h + 22), c3 = rvi_resp_le16(h + 24);
    uint32_t len = 0;
    const bool ok = cp->from_svr == RVI_CNVT_NONE
                        ? copy_body(buf, out, cap, &len)
                        : measured_copy(buf, out, cap, &len,
                                        [&](rvi_rd* rd, Out* o) { walk_tab_info(rd, o, cp, c1, c2, c3); });
    if (!ok)
        return malformed(diag, cp);
    *n1 = c1;
    *n2 = c2;
    *n3 = c3;
    *b26 = h[26];
    *b27 = h[27];
    *out_len = len;
    return 0;
}

int32_t rvi_resp_fldr_get_col_info(rvi_diag* diag, const msgbuf* buf, uint8_t* out, uint32_t cap,
                                   uint32_t* out_len, const rvi_cnvt_info* cp)
{
    *out_len = 0;
    if (rvi_resp_nsimple(diag, buf, cp) != 0)
        return RVSQL_ERROR;
    const uint16_t n = rvi_resp_le16(buf->recv + 20);
    uint32_t len = 0;
    const bool ok = cp->from_svr == RVI_CNVT_NONE
                        ? copy_body(buf, out, cap, &len)
                        : measured_copy(buf, out, cap, &len, [&](rvi_rd* rd, Out* o) { walk_col_info(rd, o, cp, n); });
    if (!ok)
        return malformed(diag, cp);
    *out_len = len;
    return 0;
}

int32_t rvi_resp_fldr_get_index_info(rvi_diag* diag, const msgbuf* buf, int32_t* val, uint8_t* out, uint32_t cap,
                                     uint32_t* out_len, const rvi_cnvt_info* cp)
{
    *out_len = 0;
    if (head_val(diag, buf, val, cp) != 0)
        return RVSQL_ERROR;
    return copy_body(buf, out, cap, out_len) ? 0 : malformed(diag, cp);
}

int32_t rvi_resp_fldr_clear(rvi_diag* diag, const msgbuf* buf, int32_t* val, uint8_t* out, uint32_t cap,
                            uint32_t* out_len, const rvi_cnvt_info* cp)
{
    *out_len = 0;
    if (head_val(diag, buf, val, cp) != 0)
        return RVSQL_ERROR;
    if (*val == 0)
        return 0;
    return copy_body(buf, out, cap, out_len) ? 0 : malformed(diag, cp);
}

int32_t rvi_resp_fldr_get_tab_mpp_info(rvi_diag* diag, const msgbuf* buf, int32_t* val, uint8_t* out,
                                       uint32_t cap, uint32_t* out_len, const rvi_cnvt_info* cp)
{
    *out_len = 0;
    if (rvi_resp_nsimple(diag, buf, cp) != 0)
        return RVSQL_ERROR;
    const uint8_t* tail = buf->recv + 20;
    *val = rvi_resp_le16(tail);
    uint32_t n = 0;
    const uint8_t* body = body_of(buf, &n);
    // The appended u16 counts against the room as much as the body.
    if (n > cap || cap - n < 2)
        return malformed(diag, cp);
    if (n != 0)
        memcpy(out, body, n);
    memcpy(out + n, tail, 2);
    *out_len = n + 2;
    return 0;
}

int32_t rvi_resp_fldr_col_fun_info(const msgbuf* buf, uint8_t* out, uint32_t cap, uint32_t* out_len,
                                   const rvi_cnvt_info* cp, char* err_text)
{
    return body_or_text(buf, out, cap, out_len, cp, err_text, 0);
}

int32_t rvi_resp_link_get_tv(const msgbuf* buf, uint8_t* out, uint32_t cap, uint32_t* out_len,
                             const rvi_cnvt_info* cp, char* err_text)
{
    return body_or_text(buf, out, cap, out_len, cp, err_text, RVI_WARN_SUCCESS);
}

int32_t rvi_resp_link_get_proc(const msgbuf* buf, uint8_t* out, uint32_t cap, uint32_t* out_len,
                               const rvi_cnvt_info* cp, char* err_text)
{
    return body_or_text(buf, out, cap, out_len, cp, err_text, RVI_WARN_SUCCESS);
}

int32_t rvi_resp_interval(const msgbuf* buf, uint8_t* out, uint32_t cap, uint32_t* out_len,
                          const rvi_cnvt_info* cp, char* err_text)
{
    return body_or_text(buf, out, cap, out_len, cp, err_text, RVI_WARN_SUCCESS);
}

int32_t rvi_resp_fldr_set(rvi_diag* diag, const msgbuf* buf, int32_t* val, const rvi_cnvt_info* cp)
{
    return head_val(diag, buf, val, cp);
}

int32_t rvi_resp_fldr_set2(rvi_diag* diag, const msgbuf* buf, const rvi_cnvt_info* cp)
{
    return rvi_resp_nsimple(diag, buf, cp);
}

int32_t rvi_resp_fldr_lob_put(rvi_diag* diag, const msgbuf* buf, const rvi_cnvt_info* cp,
                              uint8_t desc[RVI_FLDR_LOB_DESC_CAP])
{
    if (rvi_resp_nsimple(diag, buf, cp) != 0)
        return RVSQL_ERROR;
    uint32_t n = 0;
    const uint8_t* body = body_of(buf, &n);
    if (n < RVI_FLDR_LOB_DESC_LEN_OFF + 4)
        return malformed(diag, cp);
    const uint32_t need =
        rvi_resp_le32(body + RVI_FLDR_LOB_DESC_LEN_OFF) == -1 ? RVI_FLDR_LOB_DESC_LONG : RVI_FLDR_LOB_DESC_SHORT;
    if (n < need)
        return malformed(diag, cp);
    memcpy(desc, body, need);
    return 0;
}

int32_t rvi_resp_check_tab_fast_ins(const msgbuf* buf, int32_t* eligible, char* schema, char* table,
                                    uint16_t* n_cols, int16_t* col_ids)
{
    int32_t rc = 0;
    if (rvi_resp_get_ret_code(buf, &rc) != 0)
        return RVI_ERR_COMM_MESSAGE;
    if (rc < 0)
        return rc;
    rvi_rd rd;
    rvi_rd_open(&rd, buf, MSG_HEAD_SIZE);
    const int32_t flag = rvi_rd_i32(&rd);
    if (rd.bad)
        return RVI_ERR_COMM_MESSAGE;
    *eligible = flag;
    if (flag == 0)
        return 0;
    // Both names and the ids are checked before anything is stored.
    const char* names[2] = {};
    uint32_t lens[2] = {};
    for (int i = 0; i < 2; ++i) {
        const uint32_t n = rvi_rd_u32(&rd);
        if (n >= RVI_FAST_INS_NAME_CAP)
            return RVI_ERR_COMM_MESSAGE;
        names[i] = reinterpret_cast<const char*>(rvi_rd_bytes(&rd, n));
        lens[i] = n;
    }
    const int16_t c = rvi_rd_i16(&rd);
    if (rd.bad || c < 0 || c > RVI_FAST_INS_MAX_COLS)
        return RVI_ERR_COMM_MESSAGE;
    const uint8_t* ids = rvi_rd_bytes(&rd, 2u * static_cast<uint32_t>(c));
    if (rd.bad)
        return RVI_ERR_COMM_MESSAGE;
    memcpy(schema, names[0], lens[0]);
    schema[lens[0]] = '\0';
    memcpy(table, names[1], lens[1]);
    table[lens[1]] = '\0';
    *n_cols = static_cast<uint16_t>(c);
    for (int32_t i = 0; i < c; ++i)
        col_ids[i] = static_cast<int16_t>(rvi_resp_le16(ids + 2 * i));
    return 0;
}

int32_t rvi_resp_xa(const msgbuf* buf, const rvi_cnvt_info* cp, char* err_text, int32_t* xa_result, int32_t op,
                    uint32_t* count, rvi_xid** list)
{
    int32_t rc = 0;
    if (rvi_resp_get_ret_code(buf, &rc) != 0)
        return RVI_ERR_COMM_MESSAGE;
    if (rc < 0)
        return text_err(buf, cp, err_text, rc);
    rvi_rd rd;
    rvi_rd_open(&rd, buf, MSG_HEAD_SIZE);
    const int32_t result = rvi_rd_i32(&rd);
    if (rd.bad)
        return RVI_ERR_COMM_MESSAGE;
    *xa_result = result;
    if (op == RVI_XA_RECOVER && result >= 0) {
        rvi_rd_open(&rd, buf, kXaCountOff);
        const uint32_t n = rvi_rd_u32(&rd);
        // The count is believed only as far as the body carries its ids.
        if (rd.bad || static_cast<uint64_t>(n) * RVI_XID_WIRE_LEN > rd.len - rd.off)
            return RVI_ERR_COMM_MESSAGE;
        *count = n;
        *list = nullptr;
        if (n == 0)
            return RVI_WARN_SUCCESS;
        auto* ids = static_cast<rvi_xid*>(os_malloc(static_cast<uint64_t>(n) * sizeof(rvi_xid)));
        if (ids == nullptr) {
            *count = 0;
            return RVI_ERR_OUT_OF_MEMORY;
        }
        for (uint32_t i = 0; i < n; ++i) {
            ids[i].format_id = rvi_rd_i32(&rd);
            ids[i].gtrid_length = rvi_rd_i32(&rd);
            ids[i].bqual_length = rvi_rd_i32(&rd);
            memcpy(ids[i].data, rvi_rd_bytes(&rd, RVI_XID_DATA_LEN), RVI_XID_DATA_LEN);
        }
        *list = ids;
        return RVI_WARN_SUCCESS;
    }
    if (result == RVI_XA_RESULT_REDIRECT) {
        rvi_rd_open(&rd, buf, kXaNameOff);
        const int32_t n = rvi_rd_i32(&rd);
        const uint8_t* name = n < 0 ? nullptr : rvi_rd_bytes(&rd, static_cast<uint32_t>(n));
        const uint16_t port = rvi_rd_u16(&rd);
        if (rd.bad || name == nullptr)
            return RVI_ERR_COMM_MESSAGE;
        char kept[RVI_XA_SVR_NAME_MAX + 1];
        const uint32_t k = n > RVI_XA_SVR_NAME_MAX ? RVI_XA_SVR_NAME_MAX : static_cast<uint32_t>(n);
        memcpy(kept, name, k);
        kept[k] = '\0';
        snprintf(err_text, RVI_RESP_TEXT_CAP, "[%s]:%d", kept, port);
        return RVI_XA_RESULT_REDIRECT;
    }
    return RVI_WARN_SUCCESS;
}

int32_t rvi_resp_get_subscribe_log(rvi_diag* diag, const msgbuf* buf, const rvi_cnvt_info* cp, uint8_t* out,
                                   uint32_t cap, uint32_t* out_len, int64_t* v1, int64_t* v2, int64_t* v3,
                                   int64_t* v4, int32_t* w1, uint8_t* w2, int32_t* w3, uint8_t* has_first,
                                   zvtime* first, zvtime* last)
{
    *out_len = 0;
    *has_first = 0;
    int32_t rc = 0;
    if (rvi_resp_get_ret_code(buf, &rc) == 0 && rc < 0)
        *out_len = static_cast<uint32_t>(rvi_resp_le32(buf->recv + 20));
    if (rvi_resp_nsimple(diag, buf, cp) != 0)
        return RVSQL_ERROR;
    const uint8_t* h = buf->recv;
    uint32_t n = 0;
    const uint8_t* body = body_of(buf, &n);
    const bool timed = (rvi_resp_le16(h + 61) & 1) != 0 && n != 0;
    // "The last 16 bytes" must be there before they are read.
    if (timed && n < kSubTimes)
        return malformed(diag, cp);
    const uint32_t keep = timed ? n - kSubTimes : n;
    if (keep > cap)
        return malformed(diag, cp);
    const int64_t t1 = timed ? rvi_resp_le64(body + keep) : -1, t2 = timed ? rvi_resp_le64(body + keep + 8) : -1;
    if (!log_time_ok(t1) || !log_time_ok(t2))
        return malformed(diag, cp);
    *v1 = rvi_resp_le64(h + 20);
    *v2 = rvi_resp_le64(h + 28);
    *v3 = rvi_resp_le64(h + 36);
    *v4 = rvi_resp_le64(h + 44);
    *w1 = rvi_resp_le32(h + 52);
    *w2 = h[56];
    *w3 = rvi_resp_le32(h + 57);
    if (timed) {
        log_time(t1, first);
        log_time(t2, last);
        *has_first = t1 != -1 ? 1 : 0;
    } else {
        zvtime_fill_empty(first);
        zvtime_fill_empty(last);
    }
    if (keep != 0)
        memcpy(out, body, keep);
    *out_len = keep;
    return 0;
}

} // extern "C"
