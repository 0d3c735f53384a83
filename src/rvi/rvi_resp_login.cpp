// The startup and login answers.

#include "rvi/rvi_resp_login.h"

#include "comm/comm_dh.h"
#include "comm/comm_port.h"
#include "conv/rvi_text.h"
#include "crypto/cyt_cipher.h"
#include "crypto/cyt_plugin.h"
#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/rvi_cmd.h"
#include "rvi/rvi_dtfmt.h"
#include "rvi/rvi_module.h"
#include "rvi/rvi_resp.h"
#include "text/charset.h"
#include "util/version.h"

#include <string.h>

namespace {

// Parses the server's answers to the startup and login messages and stores the results in the
// session, its port and the connection. Both entry points pick the session by the buffer's target,
// bound the message by its header's body length, step over the error-text block and read the
// fields in wire order. Startup must come first: it settles the code page, body cipher, digest and
// protocol level, and login converts its names and decides which tail fields to expect from those
// values. Failures pass through one helper that adds a diagnostic record and yields RVSQL_ERROR.
constexpr uint32_t kUkeyChal1 = 16; // the challenge of a UKEY of kind 1
// These bytes open the login tail; they must be present in full for anything behind them to be
// read, and their content is dropped.
constexpr uint32_t kTailSkip = 8;
// Three i32 values, so the layout is taken as a whole or refused as malformed.
constexpr uint32_t kRowidLayoutLen = 12;

// The five default formats, by kind (date, time, timestamp, timestamp and time with zone).
constexpr const char* kDefaultFormats[RVI_DTFMT_KINDS] = {
    "DD-MON-YY", "HH12.MI.SS.FF AM", "DD-MON-YY HH12.MI.SS.FF AM", "DD-MON-YY HH12.MI.SS.FF AM TZH:TZM",
    "HH12.MI.SS.FF AM TZH:TZM"};

// Code pages of the startup answers' selectors: the accepted answer's 0, 1, 2 and the refused
// answer's 1, 2, 3.
constexpr int32_t kAcceptedCodes[3] = {PG_GB18030, PG_UTF8, PG_EUC_KR};

using gen_common_key_fn = int (*)(void* session, const uint8_t* data, uint32_t len, void* z1, void* z2,
                                  void* z3, void* z4);

// Lets callers write "return fail(...)": the record carries the real code while the caller gets
// RVSQL_ERROR. With text null only the code is handed to the diagnostic area.
int32_t fail(rvi_con* con, int32_t code, const char* text = nullptr)
{
    rvi_diag_add_rec(&con->diag, code, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, text, con->cnvt.lang,
                     con->cnvt.client_code);
    return RVSQL_ERROR;
}

// May return null when that session does not exist, so both entry points test the result before
// using it.
rvi_con_svr_info* session_of(rvi_con* con, const msgbuf* buf)
{
    return buf->target == MSGBUF_TARGET_STANDBY ? con->svr_standby : con->svr;
}

// The message in buf's receive area: 64 bytes and the header's body length, which must not
// pass what arrived.
bool message_of(const msgbuf* buf, const uint8_t** msg, uint32_t* end)
{
    // This test must precede the body check below, since recv_len - MSG_HEAD_SIZE is unsigned and
    // would wrap for a short message. It also lets the head readers read up to byte 64 without
    // checks of their own.
    if (buf->recv == nullptr || buf->recv_len < MSG_HEAD_SIZE)
        return false;
    rvi_rd rd{buf->recv, buf->recv_len, MSG_OFF_BODY_LEN, 0};
    uint32_t body = rvi_rd_u32(&rd);
    if (body > buf->recv_len - MSG_HEAD_SIZE)
        return false;
    *msg = buf->recv;
    *end = MSG_HEAD_SIZE + body;
    return true;
}

// An offset beyond the end starts the reader as bad, so the first check after a read reports it.
// An offset equal to the end is valid and means an empty body.
rvi_rd reader_at(const uint8_t* msg, uint32_t end, uint32_t off)
{
    return rvi_rd{msg, end, off, off > end};
}

// A text field: i32 length (read unsigned) up to limit, then its bytes.
bool read_text_i32(rvi_rd* rd, uint32_t limit, const uint8_t** p, uint32_t* n)
{
    // A negative length turns into a huge one and fails the limit: -1 reads as 4294967295. The
    // returned pointer refers to the message itself, and the bytes are not terminated.
    uint32_t len = rvi_rd_u32(rd);
    if (rd->bad || len > limit)
        return false;
    *p = rvi_rd_bytes(rd, len);
    *n = len;
    return !rd->bad;
}

// Copies without code-page conversion, cuts to cap - 1 bytes and terminates in every case. With
// cap 8, a 10-byte source leaves 7 bytes and the zero. cap must be at least 1, or cap - 1 wraps.
void copy_raw(char* dst, size_t cap, const uint8_t* src, uint32_t n)
{
    size_t k = n < cap - 1 ? n : cap - 1;
    // An absent text has a null pointer with length 0, and memcpy must not be given null even for
    // no bytes.
    if (k != 0)
        memcpy(dst, src, k);
    dst[k] = '\0';
}

// The session key and the conversion info each hold the server code page; changing it here keeps
// them equal. Both direction flags are worked out after the new code is in place, because
// rvi_need_cnvt is given the same cnvt.
void set_svr_code(rvi_con* con, rvi_con_svr_info* s, int32_t code)
{
    s->key.svr_code = code;
    con->cnvt.svr_code = code;
    con->cnvt.to_svr = rvi_need_cnvt(&con->cnvt, 1);
    con->cnvt.from_svr = rvi_need_cnvt(&con->cnvt, 2);
}

// ---- startup ----

struct StartupHead {
    int32_t ssl_mode, attr_12421, selector, cpr_mode, case_flag;
    uint8_t kex_mode, enc_flag, result_form, cpr_algo, crc_mode, login_form;
    uint16_t level;
};

// Reads fixed header positions in sequence, so each read moves the next one; the trailing numbers
// are the offsets. The two discarded bytes at 44 and 46 must still be consumed or crc_mode,
// login_form and level would shift.
StartupHead read_startup_head(const uint8_t* msg)
{
    rvi_rd rd{msg, MSG_HEAD_SIZE, 20, 0};
    StartupHead h{};
    h.ssl_mode = rvi_rd_i32(&rd);   // 20
    h.attr_12421 = rvi_rd_i32(&rd); // 24
    h.selector = rvi_rd_i32(&rd);   // 28
    h.cpr_mode = rvi_rd_i32(&rd);   // 32
    h.case_flag = rvi_rd_i32(&rd);  // 36
    h.kex_mode = rvi_rd_u8(&rd);    // 40
    h.enc_flag = rvi_rd_u8(&rd);    // 41
    h.result_form = rvi_rd_u8(&rd); // 42
    h.cpr_algo = rvi_rd_u8(&rd);    // 43
    rvi_rd_u8(&rd);
    h.crc_mode = rvi_rd_u8(&rd); // 45
    rvi_rd_u8(&rd);
    h.login_form = rvi_rd_u8(&rd); // 47
    h.level = rvi_rd_u16(&rd);     // 48
    return h;
}

// The refusal: its code-page selector, then the server's code and text.
int32_t startup_refused(rvi_con* con, rvi_con_svr_info* s, const uint8_t* msg, uint32_t end, int32_t rc)
{
    rvi_rd rd{msg, MSG_HEAD_SIZE, 20, 0};
    int32_t sel = rvi_rd_i32(&rd);
    // The text that follows is in the code page the server names here.
    if (sel != 0)
        set_svr_code(con, s, rvi_resp_startup_refused_code(sel, s->key.svr_code));
    char text[RVI_RESP_TEXT_CAP];
    // The converted text is needed only for the record. When the block itself is malformed, the
    // server's code is dropped and RVI_ERR_COMM_MESSAGE is recorded instead.
    if (rvi_resp_get_err_msg_bytes(msg, end, &con->cnvt, text) < 0)
        return fail(con, RVI_ERR_COMM_MESSAGE);
    return fail(con, rc, text);
}

// The server's version: terminated in the session, its number checked.
int32_t startup_version(rvi_con_svr_info* s, rvi_rd* rd)
{
    const uint8_t* p = nullptr;
    uint32_t n = 0;
    if (!read_text_i32(rd, RVI_CON_NAME_LEN, &p, &n))
        return RVI_ERR_COMM_MESSAGE;
    copy_raw(s->key.version_text, sizeof s->key.version_text, p, n);
    // Room for the longest version text plus the dash and the terminator added below.
    char copy[RVI_CON_NAME_LEN + 2];
    // strlen rather than n, so a zero byte inside the received text ends the version there.
    size_t k = strlen(s->key.version_text);
    memcpy(copy, s->key.version_text, k);
    // The number is computed from the text with a dash appended, on a local copy so that the
    // stored text stays as received: "8.1" is passed as "8.1-".
    copy[k] = '-';
    copy[k + 1] = '\0';
    uint32_t v = utl_version_to_number(copy);
    s->key.svr_version = static_cast<int32_t>(v);
    // The text and number are already stored when the version is refused, so they can still be
    // read after the error.
    return v < RVI_RESP_VERSION_MIN ? RVI_ERR_SERVER_VERSION : 0;
}

// Takes the challenge to be answered at login. Without a credential kind, or when the body ends
// after the version, the length stays 0 and that is not an error.
int32_t startup_challenge(const rvi_con* con, rvi_con_svr_info* s, rvi_rd* rd)
{
    rvi_key_info& k = s->key;
    // Cleared before any early return, so a challenge from an earlier startup cannot be taken for
    // a new one.
    k.ukey_chal_len = 0;
    if (rd->off >= rd->len || con->cred_kind == 0)
        return 0;
    uint32_t n = kUkeyChal1;
    // Kind 2 sends its own u16 length, which is bounded by the session's buffer; other non-zero
    // kinds use the fixed 16 bytes with no length on the wire.
    if (con->cred_kind == 2) {
        n = rvi_rd_u16(rd);
        if (rd->bad || n > RVI_CON_UKEY_CHAL_MAX)
            return RVI_ERR_COMM_MESSAGE;
    }
    const uint8_t* p = rvi_rd_bytes(rd, n);
    if (rd->bad)
        return RVI_ERR_COMM_MESSAGE;
    if (n != 0)
        memcpy(k.ukey_chal, p, n);
    k.ukey_chal_len = n;
    return 0;
}

// A body cipher or digest id: -1 none, else one the catalogue knows, of the kind wanted.
bool id_usable(int32_t id, bool hash)
{
    if (id == -1)
        return true;
    // -1 has to be answered before this, as the cast would turn it into 4294967295 and look that
    // up.
    const cyt_cipher* c = cyt_find_cipher_by_id(static_cast<uint32_t>(id));
    return c != nullptr && (hash ? cyt_cipher_is_hash(c) : cyt_cipher_is_encrypt(c)) != 0;
}

// Mode 1 computes a Diffie-Hellman key, mode 2 leaves the agreement to the configured engine, and
// any other mode drops the key material. The caller must have set port->cipher_id first, because
// mode 1 derives login_enc from it.
int32_t startup_key_exchange(rvi_con* con, comm_port* port, uint8_t mode, rvi_rd* rd)
{
    port->login_enc = 0;
    if (mode == 1) {
        uint32_t n = rvi_rd_u32(rd);
        // The length is fixed: a peer key that is shorter or longer than ZV_DH_KEY_LEN is
        // malformed and is not padded or cut.
        if (rd->bad || n != ZV_DH_KEY_LEN)
            return RVI_ERR_COMM_MESSAGE;
        const uint8_t* peer = rvi_rd_bytes(rd, ZV_DH_KEY_LEN);
        if (rd->bad)
            return RVI_ERR_COMM_MESSAGE;
        // Without a key pair of its own (no exchange offered) there is nothing to agree.
        if (port->pub_key_len != ZV_DH_KEY_LEN)
            return RVI_ERR_NETWORK;
        uint8_t priv[ZV_DH_KEY_LEN];
        // Until now session_key holds our private key, and the call below writes the common key to
        // the same place. The copy keeps input and output apart and is wiped right after use,
        // whatever the result.
        memcpy(priv, port->session_key, sizeof priv);
        int32_t ok = zv_dh_gen_common_key(port->pub_key, priv, peer, port->session_key);
        explicit_bzero(priv, sizeof priv);
        if (ok != 1)
            return RVI_ERR_NETWORK;
        // A body cipher protects the credentials with the whole message; otherwise they are
        // encrypted on their own.
        port->login_enc = port->cipher_id == -1 ? 1 : 0;
        return 0;
    }
    if (mode == 2) {
        uint32_t n = rvi_rd_u32(rd);
        if (rd->bad || n > RVI_RESP_ENGINE_DATA_MAX)
            return RVI_ERR_COMM_MESSAGE;
        const uint8_t* data = rvi_rd_bytes(rd, n);
        if (rd->bad)
            return RVI_ERR_COMM_MESSAGE;
        // The engine is looked up by the configured name; one that is missing or lacks the
        // key-agreement entry is reported as a wrong engine name, not as a network error.
        crypto_engine* e = cyt_find_crypto(con->svc_set.shake_crypto, CYT_ENGINE_KEY_EXCHANGE);
        if (e == nullptr || e->cipher_gen_common_key == nullptr)
            return RVI_ERR_ENGINE_NAME;
        // The engine table holds the entry under another function type. Going through void
        // (*)(void) makes the conversion explicit; the call is valid only if the engine's function
        // really has the gen_common_key_fn signature.
        auto agree =
            reinterpret_cast<gen_common_key_fn>(reinterpret_cast<void (*)(void)>(e->cipher_gen_common_key));
        if (agree(port->engine_session, data, n, nullptr, nullptr, nullptr, nullptr) == 0)
            return RVI_ERR_NETWORK;
        return 0;
    }
    // No exchange took place, so the private key kept in session_key is wiped, and the zero
    // pub_key_len marks the port as having no key pair.
    explicit_bzero(port->session_key, sizeof port->session_key);
    memset(port->pub_key, 0, sizeof port->pub_key);
    port->pub_key_len = 0;
    return 0;
}

// The body is read strictly in this order: error block, version, challenge, cipher id, key
// exchange, digest id, cancel id. Nothing on the wire names the fields, so a step left out or
// moved makes every later one read the wrong bytes.
int32_t startup_accepted(rvi_con* con, rvi_con_svr_info* s, const uint8_t* msg, uint32_t end)
{
    comm_port* port = s->port;
    char text[RVI_RESP_TEXT_CAP];
    // On acceptance the text is not used; what counts is the returned offset, where the version
    // begins.
    int32_t off = rvi_resp_get_err_msg_bytes(msg, end, &con->cnvt, text);
    if (off < 0)
        return RVI_ERR_COMM_MESSAGE;
    const StartupHead h = read_startup_head(msg);
    // Closed sets checked before the port takes them: the frame layer knows nothing else.
    if (h.cpr_mode < 0 || h.cpr_mode > 2 || (h.cpr_mode != 0 && h.cpr_algo > 1) || h.crc_mode > 2)
        return RVI_ERR_COMM_MESSAGE;
    s->key.ssl_mode = h.ssl_mode;
    s->key.attr_12421 = h.attr_12421;
    s->key.compress = h.cpr_mode;
    s->key.result_form = h.result_form;
    s->key.login_form = h.login_form;
    con->proto_level = h.level;
    // With compression off, the algorithm byte is ignored and COMM_CPR_ALGO_NONE is set; this is
    // why the check above limits cpr_algo only for a non-zero mode.
    if (h.cpr_mode == 0) {
        comm_port_set_msg_cpr(port, 0, COMM_CPR_ALGO_NONE);
    } else {
        comm_port_set_msg_cpr(port, static_cast<uint16_t>(h.cpr_mode), h.cpr_algo);
        if (h.cpr_mode == 2)
            comm_port_set_local_flag(port);
    }
    s->key.case_flag = h.case_flag != 0 ? 1 : 0;
    set_svr_code(con, s, rvi_resp_startup_accepted_code(h.selector, s->key.svr_code));
    port->crc_mode = h.crc_mode;

    rvi_rd rd = reader_at(msg, end, static_cast<uint32_t>(off));
    int32_t r = startup_version(s, &rd);
    if (r == 0)
        r = startup_challenge(con, s, &rd);
    if (r != 0)
        return r;
    // Any non-zero flag announces a cipher id; only the value 2 also announces a digest id, which
    // follows the key exchange. With flag 0 the port keeps the ids it has.
    if (h.enc_flag != 0) {
        int32_t id = rvi_rd_i32(&rd);
        if (rd.bad)
            return RVI_ERR_COMM_MESSAGE;
        if (!id_usable(id, false))
            return RVI_ERR_DECRYPT;
        port->cipher_id = id;
    }
    if ((r = startup_key_exchange(con, port, h.kex_mode, &rd)) != 0)
        return r;
    if (h.enc_flag == 2) {
        int32_t id = rvi_rd_i32(&rd);
        if (rd.bad)
            return RVI_ERR_COMM_MESSAGE;
        if (!id_usable(id, true))
            return RVI_ERR_DECRYPT;
        port->digest_id = id;
        // The second lookup cannot give null, since id_usable has just found the same id; only -1
        // bypasses that lookup, and it gets length 0.
        port->digest_len =
            id == -1 ? 0 : static_cast<int32_t>(cyt_find_cipher_by_id(static_cast<uint32_t>(id))->key_size);
    }
    // The cancel id is optional, but not in part: no bytes left is accepted, 1 to 7 bytes left is
    // malformed.
    if (rd.off < end) {
        int64_t cancel = rvi_rd_i64(&rd);
        if (rd.bad)
            return RVI_ERR_COMM_MESSAGE;
        s->key.cancel_id = cancel;
    }
    return 0;
}

// ---- login ----

struct Text {
    // Points into the message being parsed and is not terminated, so it is usable only while that
    // message lives. Null with length 0 means nothing was read.
    const uint8_t* p = nullptr;
    uint32_t n = 0;
};

// What a login answer carries, read whole before anything is stored.
struct LoginAnswer {
    int32_t val20, val24, isolation, stmt_msg_rows;
    uint8_t flag28, case_flag, flag34, literal, rw, lob_fmt, ctrl_node, lob_len64, demoted;
    int16_t mode, status, db_tz, svr_word;
    Text svr_name, schema, val_a, val_b, val_f, catalog, standby_host;
    int32_t val_c, val_d, val_e, standby_port;
    uint16_t standby_port2;
    // The has_ flags tell an absent tail field from one sent with the value zero; a field's value
    // counts only when its flag is set.
    bool has_fmt_flag;
    uint8_t fmt_flag;
    Text formats[RVI_DTFMT_KINDS];
    bool has_eff_user;
    Text eff_user;
    bool has_svr_byte;
    uint8_t svr_byte;
    bool has_layout;
    int32_t cluster, max_nodes, qpc;
};

// The fields are packed without alignment, for example an i32 at 29 directly after the byte at 28,
// so they must be read one by one and not by casting the header to a struct.
void read_login_head(const uint8_t* msg, LoginAnswer* a)
{
    rvi_rd rd{msg, MSG_HEAD_SIZE, 20, 0};
    a->val20 = rvi_rd_i32(&rd);         // 20
    a->val24 = rvi_rd_i32(&rd);         // 24
    a->flag28 = rvi_rd_u8(&rd);         // 28
    a->isolation = rvi_rd_i32(&rd);     // 29
    a->case_flag = rvi_rd_u8(&rd);      // 33
    a->flag34 = rvi_rd_u8(&rd);         // 34
    a->mode = rvi_rd_i16(&rd);          // 35
    a->status = rvi_rd_i16(&rd);        // 37
    a->literal = rvi_rd_u8(&rd);        // 39
    a->db_tz = rvi_rd_i16(&rd);         // 40
    a->rw = rvi_rd_u8(&rd);             // 42
    a->lob_fmt = rvi_rd_u8(&rd);        // 43
    a->stmt_msg_rows = rvi_rd_i32(&rd); // 44
    a->svr_word = rvi_rd_i16(&rd);      // 48
    a->ctrl_node = rvi_rd_u8(&rd);      // 50
    a->lob_len64 = rvi_rd_u8(&rd);      // 51
    a->demoted = rvi_rd_u8(&rd);        // 52
}

// The tail's fields are read only while the body has bytes: true when a field of n bytes
// starts here; a field that starts inside and runs past the end is malformed.
bool tail_field(rvi_rd* rd, uint32_t n)
{
    // Ending exactly at a field boundary is normal and leaves bad unset, so the caller sees
    // "absent". Checking off against len first also keeps the subtraction below from wrapping.
    if (rd->bad || rd->off >= rd->len)
        return false;
    if (n > rd->len - rd->off)
        rd->bad = 1;
    return !rd->bad;
}

// A u8-length text of the tail: false when absent; rd->bad when malformed.
bool tail_text_u8(rvi_rd* rd, uint32_t limit, Text* t)
{
    if (!tail_field(rd, 1))
        return false;
    uint8_t n = rvi_rd_u8(rd);
    // Checked against both the field's limit and what is left: a length byte of 5 with 3 bytes
    // remaining is malformed. A length of 0 as the last byte is accepted as a present, empty text.
    if (n > limit || n > rd->len - rd->off) {
        rd->bad = 1;
        return false;
    }
    t->p = rvi_rd_bytes(rd, n);
    t->n = n;
    return true;
}

// Fills the answer without touching the connection, so a malformed body is refused before any
// login value is stored. The three i32 values in the middle need no check of their own, because
// bad persists and the next text read tests it.
int32_t read_login_body(rvi_rd* rd, uint16_t level, LoginAnswer* a)
{
    if (!read_text_i32(rd, RVI_CON_NAME_LEN, &a->svr_name.p, &a->svr_name.n) ||
        !read_text_i32(rd, RVI_CON_NAME_LEN, &a->schema.p, &a->schema.n) ||
        !read_text_i32(rd, RVI_CON_LOGIN_VAL_A, &a->val_a.p, &a->val_a.n) ||
        !read_text_i32(rd, RVI_CON_LOGIN_VAL_B, &a->val_b.p, &a->val_b.n))
        return RVI_ERR_COMM_MESSAGE;
    a->val_c = rvi_rd_i32(rd);
    a->val_d = rvi_rd_i32(rd);
    a->val_e = rvi_rd_i32(rd);
    if (!read_text_i32(rd, RVI_CON_LOGIN_VAL_F, &a->val_f.p, &a->val_f.n) ||
        !read_text_i32(rd, RVI_CON_NAME_LEN, &a->catalog.p, &a->catalog.n))
        return RVI_ERR_COMM_MESSAGE;
    // The standby fields are on the wire only when the header's rw byte is set; reading them
    // otherwise would consume the start of the tail.
    if (a->rw != 0) {
        if (!read_text_i32(rd, RVI_CON_HOST_LEN, &a->standby_host.p, &a->standby_host.n))
            return RVI_ERR_COMM_MESSAGE;
        a->standby_port = rvi_rd_i32(rd);
        a->standby_port2 = rvi_rd_u16(rd);
        if (rd->bad)
            return RVI_ERR_COMM_MESSAGE;
    }
    // The tail, field by field while bytes remain.
    if (tail_field(rd, kTailSkip) && rvi_rd_bytes(rd, kTailSkip) != nullptr &&
        (a->has_fmt_flag = tail_field(rd, 1))) {
        a->fmt_flag = rvi_rd_u8(rd);
        // Once one format is absent or malformed, the short circuit skips the rest, so no later
        // field is read from a wrong position.
        bool more = true;
        for (Text& f : a->formats)
            more = more && tail_text_u8(rd, RVI_RESP_FORMAT_MAX, &f);
        // Each condition both reads and gates: the server byte is expected above level 3 and the
        // row-id layout above level 8, as agreed at startup. At level 5 the server byte is read
        // and any bytes behind it are left alone.
        if (more && (a->has_eff_user = tail_text_u8(rd, RVI_CON_NAME_LEN, &a->eff_user)) && level > 3 &&
            (a->has_svr_byte = tail_field(rd, 1))) {
            a->svr_byte = rvi_rd_u8(rd);
            if (level > 8 && (a->has_layout = tail_field(rd, kRowidLayoutLen))) {
                a->cluster = rvi_rd_i32(rd);
                a->max_nodes = rvi_rd_i32(rd);
                a->qpc = rvi_rd_i32(rd);
            }
        }
    }
    // Separates the two ways the tail can stop: running out at a boundary is success, a field cut
    // in the middle is an error.
    return rd->bad ? RVI_ERR_COMM_MESSAGE : 0;
}

void store_login_head(rvi_con* con, rvi_key_info& k, const LoginAnswer& a)
{
    k.attr_12353 = a.val20;
    k.login_val24 = a.val24;
    k.attr_12414 = a.flag28;
    k.case_flag = a.case_flag != 0 ? 1 : 0;
    k.login_flag34 = a.flag34;
    k.svr_mode = a.mode;
    k.svr_status = a.status;
    con->literal_param = a.literal;
    con->db_tz = a.db_tz;
    con->rw_active = a.rw;
    k.lob_fmt = a.lob_fmt;
    con->stmt_msg_rows = a.stmt_msg_rows;
    k.svr_word = a.svr_word;
    k.ctrl_node = a.ctrl_node;
    k.lob_len64 = a.lob_len64;
    k.demoted = a.demoted;
}

// Names go through the code-page conversion set up at startup; the other texts are copied as
// bytes. The effective user must be stored before the schema, which may fall back to it.
void store_login_texts(rvi_con* con, rvi_key_info& k, const LoginAnswer& a)
{
    const rvi_cnvt_info* cp = &con->cnvt;
    rvi_resp_text(cp, reinterpret_cast<const char*>(a.svr_name.p), a.svr_name.n, k.svr_name,
                  sizeof k.svr_name);
    copy_raw(k.attr_12416, sizeof k.attr_12416, a.val_a.p, a.val_a.n);
    copy_raw(k.attr_12417, sizeof k.attr_12417, a.val_b.p, a.val_b.n);
    k.attr_12418 = a.val_c;
    k.login_val_d = a.val_d;
    k.attr_12419 = a.val_e;
    copy_raw(k.login_val_f, sizeof k.login_val_f, a.val_f.p, a.val_f.n);
    rvi_resp_text(cp, reinterpret_cast<const char*>(a.catalog.p), a.catalog.n, k.catalog, sizeof k.catalog);
    if (a.rw != 0) {
        copy_raw(con->standby_host, sizeof con->standby_host, a.standby_host.p, a.standby_host.n);
        // Keeps the low 16 bits in a signed field, so ports above 32767 are stored negative: 40000
        // becomes -25536. A reader has to cast back to uint16_t to get the port.
        con->standby_port = static_cast<int16_t>(a.standby_port & 0xFFFF);
        con->standby_port2 = a.standby_port2;
    }
    if (a.has_eff_user) {
        rvi_resp_text(cp, reinterpret_cast<const char*>(a.eff_user.p), a.eff_user.n, k.eff_user,
                      sizeof k.eff_user);
        k.has_eff_user = 1;
    }
    if (a.schema.n != 0) {
        rvi_resp_text(cp, reinterpret_cast<const char*>(a.schema.p), a.schema.n, k.schema, sizeof k.schema);
    } else {
        // No schema: the effective user's, else the login user's name, in capitals.
        const char* from = k.has_eff_user != 0 && k.eff_user[0] != '\0' ? k.eff_user : k.user;
        // The extra byte carries the terminator along; the next line supplies one when the name
        // fills all RVI_CON_NAME_LEN bytes.
        memmove(k.schema, from, strnlen(from, RVI_CON_NAME_LEN) + 1);
        k.schema[RVI_CON_NAME_LEN] = '\0';
        rvi_upper_case(con, k.schema);
    }
}

// The session formats: the defaults when the flag asks for them, then every format sent.
int32_t install_formats(rvi_con* con, const LoginAnswer& a)
{
    if (!a.has_fmt_flag)
        return 0;
    auto install = [&](int32_t kind, const char* text, uint32_t n) {
        return rvi_set_dtfmt_str(kind, con, text, static_cast<int32_t>(n));
    };
    // nls_flag records where the formats come from: 1 for the defaults, 2 as soon as the server
    // sends one itself. Defaults go in first so that a sent format replaces only its own kind.
    if (a.fmt_flag == 1) {
        con->nls_flag = 1;
        for (int32_t kind = 0; kind < RVI_DTFMT_KINDS; ++kind) {
            int32_t r =
                install(kind, kDefaultFormats[kind], static_cast<uint32_t>(strlen(kDefaultFormats[kind])));
            if (r < 0)
                return r;
        }
    }
    for (int32_t kind = 0; kind < RVI_DTFMT_KINDS; ++kind) {
        const Text& f = a.formats[kind];
        // An empty text means the server sent nothing for this kind, so the default or earlier
        // format stays.
        if (f.n == 0)
            continue;
        con->nls_flag = 2;
        int32_t r = install(kind, reinterpret_cast<const char*>(f.p), f.n);
        if (r < 0)
            return r;
    }
    return 0;
}

void store_rowid_layout(rvi_con* con, const LoginAnswer& a)
{
    const uint32_t nodes = static_cast<uint32_t>(a.max_nodes);
    const int mpp = a.cluster, qpc = a.qpc;
    rvi_rowid_layout& l = con->rowid_layout;
    l.max_epno = utl_rowid_get_max_hpno_org(nodes, mpp, qpc);
    l.node_bits = utl_rowid_get_n_bits_for_epno_org(nodes, mpp, qpc);
    l.row_bits = static_cast<uint16_t>(utl_rowid_get_n_bits_for_real_org(nodes, mpp, qpc));
    // Derived from node_bits, so it has to follow that assignment.
    l.max_node = static_cast<uint16_t>(utl_rowid_get_max_epno_org(l.node_bits, mpp, qpc));
}

// The body of a login answer wrapped by a UKEY of kind 2, unwrapped behind a copy of the
// header; the block is freed with the answer.
struct Unwrapped {
    // Null until unwrap_login allocates it, so the destructor does nothing for logins that were
    // not wrapped.
    uint8_t* block = nullptr;
    ~Unwrapped()
    {
        if (block != nullptr)
            ri_free(&rvi_mem_mgmt, block);
    }
};

// On success msg and end are redirected to the block, and the caller parses it like a plain
// message. On failure they stay unchanged, and the block, if allocated, is still released by u.
int32_t unwrap_login(rvi_con* con, const rvi_con_svr_info* s, const uint8_t** msg, uint32_t* end,
                     Unwrapped* u)
{
    u->block = static_cast<uint8_t*>(
        ri_malloc(&rvi_mem_mgmt, MSG_HEAD_SIZE + RVI_RESP_UKEY_OUT_MAX, __FILE__, __LINE__));
    if (u->block == nullptr)
        return RVI_ERR_OUT_OF_MEMORY;
    // In and out: the room for the plain body going in, its real length coming out.
    uint32_t n = RVI_RESP_UKEY_OUT_MAX;
    int32_t r = rvi_resp_ukey_unwrap(con, s->key.ukey_name, *msg + MSG_HEAD_SIZE, *end - MSG_HEAD_SIZE,
                                     u->block + MSG_HEAD_SIZE, &n);
    if (r != 0)
        return r;
    memcpy(u->block, *msg, MSG_HEAD_SIZE);
    // The copied header still has the wrapped body's length, so it is rewritten little-endian with
    // the plain one: 300 is stored as 44, 1, 0, 0.
    u->block[MSG_OFF_BODY_LEN] = static_cast<uint8_t>(n);
    u->block[MSG_OFF_BODY_LEN + 1] = static_cast<uint8_t>(n >> 8);
    u->block[MSG_OFF_BODY_LEN + 2] = static_cast<uint8_t>(n >> 16);
    u->block[MSG_OFF_BODY_LEN + 3] = static_cast<uint8_t>(n >> 24);
    *msg = u->block;
    *end = MSG_HEAD_SIZE + n;
    return 0;
}

} // namespace

extern "C" {

// 0 gives GB18030, 1 UTF-8 and 2 EUC-KR; anything else, negative values included, keeps the
// current code page.
int32_t rvi_resp_startup_accepted_code(int32_t selector, int32_t cur)
{
    return selector >= 0 && selector < 3 ? kAcceptedCodes[selector] : cur;
}

int32_t rvi_resp_startup_refused_code(int32_t selector, int32_t cur)
{
    // 0 asks for no change; the other unknown selectors keep the current one too.
    return selector >= 1 && selector <= 3 ? kAcceptedCodes[selector - 1] : cur;
}

// Command and return code must agree before the body is read, because the accepted and refused
// answers lay out the header from offset 20 differently.
int32_t rvi_resp_startup(rvi_con* con, const msgbuf* buf)
{
    rvi_con_svr_info* s = session_of(con, buf);
    if (s == nullptr || s->port == nullptr)
        return fail(con, RVI_ERR_CONNECTION_NOT_OPENED);
    const uint8_t* msg = nullptr;
    uint32_t end = 0;
    if (!message_of(buf, &msg, &end))
        return fail(con, RVI_ERR_COMM_MESSAGE);
    rvi_rd rd{msg, end, MSG_OFF_CMD, 0};
    uint16_t cmd = rvi_rd_u16(&rd);
    rd.off = MSG_OFF_RET_CODE;
    int32_t rc = rvi_rd_i32(&rd);
    // A negative code is valid only with the refused command and any other code only with the
    // accepted one; a mismatch is reported as a failed connect.
    if (rc < 0 ? cmd != CMD_STARTUP_REFUSED : cmd != CMD_STARTUP_ACCEPTED)
        return fail(con, RVI_ERR_SOCKET_CONNECT);
    if (rc != 0)
        return startup_refused(con, s, msg, end, rc);
    int32_t r = startup_accepted(con, s, msg, end);
    return r == 0 ? 0 : fail(con, r);
}

// Works in two phases: the message is unwrapped if needed and parsed into a LoginAnswer, then the
// values are stored. Only installing the formats can still fail in the second phase, and by then
// the header values and texts are already in the session.
int32_t rvi_resp_login(rvi_con* con, const msgbuf* buf)
{
    rvi_con_svr_info* s = session_of(con, buf);
    if (s == nullptr)
        return fail(con, RVI_ERR_CONNECTION_NOT_OPENED);
    const uint8_t* msg = nullptr;
    uint32_t end = 0;
    if (!message_of(buf, &msg, &end))
        return fail(con, RVI_ERR_COMM_MESSAGE);
    rvi_rd rd{msg, end, MSG_OFF_RET_CODE, 0};
    const int32_t rc = rvi_rd_i32(&rd);
    // Must live to the end of the function: after unwrapping, msg and every Text in the answer
    // point into its block.
    Unwrapped u;
    // Decided from the outer header, as only answers without an error arrive wrapped; an error
    // answer is read directly.
    if (con->cred_kind == 2 && rc >= 0) {
        int32_t r = unwrap_login(con, s, &msg, &end, &u);
        if (r != 0)
            return fail(con, r);
    }
    char text[RVI_RESP_TEXT_CAP];
    int32_t off = rvi_resp_get_err_msg_bytes(msg, end, &con->cnvt, text);
    if (off < 0)
        return fail(con, RVI_ERR_COMM_MESSAGE);
    if (rc < 0)
        return fail(con, rc, text);

    // The empty braces zero every field and flag, so whatever the body does not carry counts as
    // absent.
    LoginAnswer a{};
    read_login_head(msg, &a);
    // Built afresh because msg and end may now refer to the unwrapped copy; off was measured in
    // that same message.
    rd = reader_at(msg, end, static_cast<uint32_t>(off));
    int32_t r = read_login_body(&rd, con->proto_level, &a);
    if (r != 0)
        return fail(con, r);

    rvi_key_info& k = s->key;
    // The server's isolation level holds; a different one than asked is worth a warning.
    const bool iso_changed = a.isolation != k.isolation;
    k.isolation = a.isolation;
    store_login_head(con, k, a);
    store_login_texts(con, k, a);
    if ((r = install_formats(con, a)) != 0)
        return fail(con, r);
    if (a.has_svr_byte)
        k.attr_12423 = a.svr_byte;
    if (a.has_layout)
        store_rowid_layout(con, a);
    // The warning is only a diagnostic record; the login still succeeds and returns 0. The
    // comparison had to be made before the requested level was overwritten.
    if (iso_changed)
        rvi_diag_add_rec(&con->diag, RVI_WARN_CONNECTION_ATTR_CHANGED, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL,
                         nullptr, con->cnvt.lang, con->cnvt.client_code);
    return 0;
}

} // extern "C"
