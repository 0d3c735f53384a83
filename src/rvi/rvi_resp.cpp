// The response frame: bounded reads, the error block, server text, simple answers and the
// read/write bookkeeping after a transaction ends.

#include "rvi/rvi_resp.h"

#include "conv/rvi_text.h"
#include "crypto/cyt_plugin.h"
#include "mem/ri_alloc.h"
#include "os/atomic.h"
#include "rvi.h"
#include "text/charset.h"
#include "msgtab/mout.h"

#include <string.h>

namespace {

constexpr uint32_t kErrNames = 3;

// The readers of rvi_resp.h under the names this unit's parsers use.
inline const uint8_t* rd_take(rvi_rd* rd, uint32_t n)
{
    return rvi_rd_bytes(rd, n);
}

inline void rd_open(rvi_rd* rd, const msgbuf* buf, uint32_t off)
{
    rvi_rd_open(rd, buf, off);
}

inline uint64_t rd_le(rvi_rd* rd, uint32_t n)
{
    return rvi_rd_le(rd, n);
}

// Source code page of an error message sent in the server's encoding to a UTF-8 client: the
// server's own for English, GB18030 for Simplified and BIG5 for Traditional Chinese.
int32_t err_src_code(const rvi_cnvt_info* cp)
{
    if (cp->lang == MOUT_LANG_CN)
        return PG_GB18030;
    if (cp->lang == MOUT_LANG_TW)
        return PG_BIG5;
    return cp->svr_code;
}

// Converts by mode; src_code is the source of mode 2.  Lenient converters: a character cut at
// the end of the text is dropped, a full destination keeps what fitted.
uint32_t convert(int32_t mode, int32_t client_code, int32_t src_code, const char* src, uint32_t len,
                 char* dst, uint32_t cap)
{
    // Without room for a terminator nothing is written; the test also keeps cap - 1 from wrapping.
    if (cap == 0)
        return 0;
    uint32_t room = cap - 1, chars = 0, used = 0, written = 0;
    if (src == nullptr)
        len = 0;
    // An empty or null text takes the copy branch, so no converter is called for it and the result
    // is an empty string.
    switch (len == 0 ? RVI_CNVT_NONE : mode) {
    case RVI_CNVT_UTF8_TO_LOCAL:
        UtfToLocal_ex(src, len, client_code, dst, room, &chars, &used, &written);
        break;
    case RVI_CNVT_LOCAL_TO_UTF8:
        LocalToUtf_ex(src, len, src_code, dst, room, &chars, &used, &written);
        break;
    case RVI_CNVT_GB18030_TO_GBK:
        Gb18030ToGbk_ex(src, len, dst, room, &chars, &used, &written);
        break;
    default:
        written = len < room ? len : room;
        if (written != 0)
            memcpy(dst, src, written);
        break;
    }
    // The terminator goes to dst[written], so the length is held within room whatever a converter
    // reports.
    if (written > room)
        written = room;
    dst[written] = '\0';
    return written;
}

// Reads the error block of the len-byte message at p; the message bytes and length, or false
// when malformed.
bool read_err_block(const uint8_t* p, uint32_t len, const uint8_t** msg, uint32_t* msg_len, uint32_t* end)
{
    // A message shorter than the header starts out bad. The reader subtracts off from len
    // unsigned, and 40 - 64 would wrap to a huge remainder.
    rvi_rd rd{p, len, MSG_HEAD_SIZE, len < MSG_HEAD_SIZE};
    for (uint32_t i = 0; i < kErrNames; ++i) {
        uint32_t n = static_cast<uint32_t>(rd_le(&rd, 4));
        // A failed read also yields 0, which looks like an empty name, so bad is tested together
        // with the limit.
        if (rd.bad || n > RVI_RESP_NAME_MAX)
            return false;
        // The names are only stepped over; one that runs past the end latches bad, which the next
        // check sees.
        rd_take(&rd, n);
    }
    uint32_t n = static_cast<uint32_t>(rd_le(&rd, 4));
    if (rd.bad || n > RVI_RESP_MSG_MAX)
        return false;
    *msg = rd_take(&rd, n);
    // An empty message still gets a valid pointer, so bad is what tells failure. The message
    // points into the received bytes and has no terminator.
    if (rd.bad)
        return false;
    *msg_len = n;
    *end = rd.off;
    return true;
}

void add_con_rec(rvi_con* con, int32_t code, const char* text)
{
    rvi_diag_add_rec(&con->diag, code, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, text, con->cnvt.lang,
                     con->cnvt.client_code);
}

// Shared end of commit and rollback: reads the return code, puts any error on rep, then updates
// the read/write counters through rvi_resp_switch_con_svr. An answer that is too short or
// malformed returns before the counters are touched.
int32_t resp_tran_end(rvi_con* con, const msgbuf* buf, rvi_diag* rep)
{
    const rvi_cnvt_info& cp = con->cnvt;
    int32_t rc = 0;
    if (rvi_resp_get_ret_code(buf, &rc) != 0) {
        rvi_diag_add_rec(rep, RVI_ERR_COMM_MESSAGE, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr, cp.lang,
                         cp.client_code);
        return RVSQL_ERROR;
    }
    // Positive codes count as success here and leave no warning record.
    if (rc >= 0) {
        // State 0 tells rvi_resp_switch_con_svr that the transaction is over; buf->target says
        // which server's counter it belongs to.
        rvi_resp_switch_con_svr(con, buf->target, 0);
        return 0;
    }
    char text[RVI_RESP_TEXT_CAP];
    if (rvi_resp_get_err_msg(buf, &cp, text) < 0) {
        rvi_diag_add_rec(rep, RVI_ERR_COMM_MESSAGE, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr, cp.lang,
                         cp.client_code);
        return RVSQL_ERROR; // the read/write counters stay as they were
    }
    rvi_diag_add_rec(rep, rc, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, text, cp.lang, cp.client_code);
    // A commit or rollback that the server refused with a readable error is still counted as an
    // ended transaction.
    rvi_resp_switch_con_svr(con, buf->target, 0);
    return RVSQL_ERROR;
}

using ukey_check_fn = int (*)(int32_t zero, void* ctx, const uint8_t* data, uint32_t len, uint8_t* out,
                              uint32_t* out_len);

} // namespace

extern "C" {

// In mode 2 the source is the server's own code page, whereas error messages choose theirs by
// language in err_src_code.
uint32_t rvi_resp_text(const rvi_cnvt_info* cp, const char* src, uint32_t len, char* dst, uint32_t cap)
{
    return convert(cp->from_svr, cp->client_code, cp->svr_code, src, len, dst, cap);
}

int32_t rvi_resp_get_err_msg(const msgbuf* buf, const rvi_cnvt_info* cp, char* text)
{
    return rvi_resp_get_err_msg_bytes(buf->recv, buf->recv_len, cp, text);
}

// Three empty names and a 5-byte message give 64 + 16 + 5 = 85 as the offset past the block. On -1
// the text buffer is left unwritten.
int32_t rvi_resp_get_err_msg_bytes(const uint8_t* msg_bytes, uint32_t len, const rvi_cnvt_info* cp,
                                   char* text)
{
    const uint8_t* msg = nullptr;
    uint32_t n = 0, end = 0;
    if (!read_err_block(msg_bytes, len, &msg, &n, &end))
        return -1;
    convert(cp->from_svr, cp->client_code, err_src_code(cp), reinterpret_cast<const char*>(msg), n, text,
            RVI_RESP_TEXT_CAP);
    return static_cast<int32_t>(end);
}

// 99, 102 and 116 answer 1, while 100 and 115 answer 0. Negative codes answer 1 as well, so the
// caller has to test the sign first.
int32_t rvi_is_valid_warn_code(int32_t code)
{
    return code < 100 || code > 115 || code == 102;
}

// The states are compared as whole values, not as bits: 96 is not over, although it is 32 + 64.
int32_t rvi_trx_is_over(int32_t state)
{
    return state == 0 || state == 32 || state == 64;
}

int32_t rvi_resp_nsimple(rvi_diag* diag, const msgbuf* buf, const rvi_cnvt_info* cp)
{
    int32_t rc = 0;
    char text[RVI_RESP_TEXT_CAP];
    // The error block is read only for a negative code, so text is filled only in that case and
    // must not be used for another.
    if (rvi_resp_get_ret_code(buf, &rc) != 0 || (rc < 0 && rvi_resp_get_err_msg(buf, cp, text) < 0)) {
        rvi_diag_add_rec(diag, RVI_ERR_COMM_MESSAGE, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr, cp->lang,
                         cp->client_code);
        return RVSQL_ERROR;
    }
    // A positive code is dropped without a record; a caller that needs it reads it with
    // rvi_resp_get_ret_code.
    if (rc >= 0)
        return 0;
    rvi_diag_add_rec(diag, rc, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, text, cp->lang, cp->client_code);
    return RVSQL_ERROR;
}

int32_t rvi_resp_nsimple_ukey(rvi_con* con, const msgbuf* buf)
{
    int32_t rc = 0;
    if (rvi_resp_get_ret_code(buf, &rc) != 0) {
        add_con_rec(con, RVI_ERR_COMM_MESSAGE, nullptr);
        return RVSQL_ERROR;
    }
    if (rc < 0) {
        rvi_resp_con_server_err(con, buf, rc);
        return RVSQL_ERROR;
    }
    rvi_rd rd;
    rd_open(&rd, buf, MSG_HEAD_SIZE);
    // Everything after the header is the wrapped body; a header-only answer gives length 0.
    uint32_t body_len = rd.bad ? 0 : rd.len - rd.off;
    const uint8_t* body = rd_take(&rd, body_len);
    // The plug-in is told the room of its output and writes the inner data's length back.
    auto* out = static_cast<uint8_t*>(ri_malloc(&rvi_mem_mgmt, RVI_RESP_UKEY_OUT_MAX, __FILE__, __LINE__));
    if (out == nullptr) {
        add_con_rec(con, RVI_ERR_OUT_OF_MEMORY, nullptr);
        return RVSQL_ERROR;
    }
    uint32_t out_len = RVI_RESP_UKEY_OUT_MAX;
    // Without a primary session the name is null, which the unwrap answers with
    // RVI_ERR_CRYPTO_DEVICE.
    int32_t r = rvi_resp_ukey_unwrap(con, con->svr != nullptr ? con->svr->key.ukey_name : nullptr, body,
                                     body_len, out, &out_len);
    // Only the outcome of the check matters here, so the inner data is discarded, before the
    // result is tested so that both paths release it.
    ri_free(&rvi_mem_mgmt, out);
    if (r != 0) {
        add_con_rec(con, r, nullptr);
        return RVSQL_ERROR;
    }
    return 0;
}

int32_t rvi_resp_ukey_unwrap(const rvi_con* con, const char* ukey_name, const uint8_t* body, uint32_t len,
                             uint8_t* out, uint32_t* out_len)
{
    crypto_engine* e = ukey_name != nullptr ? cyt_find_crypto(ukey_name, CYT_ENGINE_LOGIN_TOKEN) : nullptr;
    if (e == nullptr || e->cipher_user_auth_check_digest == nullptr)
        return RVI_ERR_CRYPTO_DEVICE;
    // The plug-in overwrites *out_len, so the room is saved first for the comparison after the
    // call.
    const uint32_t cap = *out_len;
    // Entry points are kept untyped; void (*)(void) is the neutral step between two types.
    auto check =
        reinterpret_cast<ukey_check_fn>(reinterpret_cast<void (*)(void)>(e->cipher_user_auth_check_digest));
    // The key is an integer carried in a pointer argument; intptr_t brings it to pointer width
    // first.
    void* ctx = reinterpret_cast<void*>(static_cast<intptr_t>(con->ukey_key));
    // The plug-in reports failure as 0, the reverse of this function's own result.
    if (check(0, ctx, body, len, out, out_len) == 0)
        return RVI_ERR_CRYPTO_DEVICE;
    // The plug-in's word on the length is checked against the room it was given.
    if (*out_len > cap)
        return RVI_ERR_COMM_MESSAGE;
    return 0;
}

int32_t rvi_resp_commit(rvi_con* con, const msgbuf* buf)
{
    return resp_tran_end(con, buf, &con->diag);
}

int32_t rvi_resp_rollback(rvi_con* con, const msgbuf* buf)
{
    return resp_tran_end(con, buf, &con->diag);
}

// Only the record goes to rep; the code pages, the counters and the next target are still those of
// con.
int32_t rvi_resp_tran_end(rvi_con* con, const msgbuf* buf, rvi_diag* rep)
{
    return resp_tran_end(con, buf, rep);
}

// A record is added in both cases, so the result tells only whether the server's own text was
// readable, not whether the request succeeded.
int32_t rvi_resp_con_server_err(rvi_con* con, const msgbuf* buf, int32_t rc)
{
    char text[RVI_RESP_TEXT_CAP];
    if (rvi_resp_get_err_msg(buf, &con->cnvt, text) < 0) {
        add_con_rec(con, RVI_ERR_COMM_MESSAGE, nullptr);
        return 0;
    }
    add_con_rec(con, rc, text);
    return 1;
}

void rvi_resp_switch_con_svr(rvi_con* con, int32_t svr, int32_t state)
{
    // Inside an open transaction the target stays as it is, so its requests are not moved to
    // another server halfway.
    if (con->rw_active != 1 || !rvi_trx_is_over(state))
        return;
    const int64_t p = con->rw_percent;
    int32_t next;
    // Isolation 3 overrides the percentage and keeps the connection on the primary. Neither fixed
    // choice, here or at 0 percent, touches the counters.
    if ((con->svr != nullptr && con->svr->key.isolation == 3) || p == 100) {
        next = MSGBUF_TARGET_PRIMARY;
    } else if (p == 0) {
        next = MSGBUF_TARGET_STANDBY;
    } else {
        int64_t primary, standby;
        // Just the counter of the server that ran the transaction goes up; any target other than
        // standby counts as primary.
        if (svr == MSGBUF_TARGET_STANDBY) {
            standby = os_interlock_inc64(&con->trx_cnt_standby);
            primary = os_interlock_read64(&con->trx_cnt_primary);
        } else {
            primary = os_interlock_inc64(&con->trx_cnt_primary);
            standby = os_interlock_read64(&con->trx_cnt_standby);
        }
        // p percent of the counted transactions run on the primary.
        __int128 lhs = static_cast<__int128>(primary) * (100 - p);
        // The 128-bit products cannot overflow, however large the 64-bit counters grow.
        __int128 rhs = static_cast<__int128>(standby) * p;
        // With p = 25, one primary and three standby transactions compare 75 with 75, and the tie
        // goes to the standby. A fourth on the standby makes it 75 against 100, so the primary is
        // next.
        next = lhs >= rhs ? MSGBUF_TARGET_STANDBY : MSGBUF_TARGET_PRIMARY;
    }
    os_interlock_set(&con->rw_target, next);
}

} // extern "C"
