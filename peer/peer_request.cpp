/* Reading requests: one function per command body, each a straight run of bounded reads that ends
 * with the check that the body was used up. */
#include "peer/peer_request.h"

namespace rvi::peer {

namespace {

int32_t fail(const char** why, const char* text)
{
    *why = text;
    return err_bad_msg;
}

/* The whole body must have been read, and nothing past it. */
int32_t finish(const wire_reader& r, const char** why, const char* what)
{
    if (r.bad)
        return fail(why, what);
    if (rd_left(r) != 0)
        return fail(why, "bytes left after the last field");
    return 0;
}

int32_t parse_startup(const uint8_t* f, wire_reader& r, peer_startup_req* s, const char** why)
{
    wire_reader h = rd_open(f, head_len, 24);
    s->cpr_wish = rd_i32(h);
    s->kx_kind = rd_u8(h);
    s->kx_kind2 = rd_u8(h);
    rd_u8(h);
    s->cpr_algo = rd_u8(h);
    s->login_cert = rd_u8(h);

    s->version = rd_text_i32(r, version_text_max);
    s->ukey_kind = rd_u8(r);
    if (s->ukey_kind != 0) {
        s->ukey_name = rd_text_i32(r, login_text_max);
        s->ukey_data = rd_text_i32(r, ukey_data_max);
    }
    if (r.bad)
        return fail(why, "startup: version or UKEY block past the end");
    if (s->kx_kind == 2 && s->kx_kind2 == 3) {
        uint16_t n = rd_u16(r);
        s->engine_name = rd_bytes(r, n);
        s->engine_data = rd_text_i32(r, login_text_max);
    } else if (s->kx_kind == 1 && s->kx_kind2 == 2) {
        if (rd_u32(r) != dh_key_len)
            return fail(why, "startup: public key length is not 64");
        s->dh_pub = rd_bytes(r, dh_key_len);
        s->has_dh = !r.bad;
    }
    return finish(r, why, "startup: key exchange block past the end");
}

/* The tail after the host name: [token] standby flag, option text.  The token is there only for a
 * user written "///..." whose client passed one; rather than trust the (possibly encrypted) user
 * name, the form without a token is tried first and the one with it second.  The peer refuses such
 * users anyway, so the choice never changes an answer. */
bool parse_login_tail(wire_reader r, peer_login_req* l, bool with_token)
{
    l->has_token = with_token;
    if (with_token)
        l->token = rd_text_i32(r, ukey_data_max);
    l->standby = rd_u8(r);
    uint16_t n = rd_u16(r);
    l->option_text = rd_bytes(r, n);
    return !r.bad && rd_left(r) == 0;
}

int32_t parse_login(const uint8_t* f, wire_reader& r, peer_login_req* l, const char** why)
{
    wire_reader h = rd_open(f, head_len, 20);
    l->env_value = rd_i32(h);
    l->isolation = rd_i32(h);
    l->language = rd_i32(h);
    l->read_only = rd_u8(h);
    l->time_zone = rd_i16(h);
    l->conn_timeout = rd_i32(h);
    rd_u8(h);
    l->rw_mode = rd_u8(h);
    rd_u8(h);
    l->auth_kind = rd_u8(h);

    l->user = rd_text_i32(r, login_text_max);
    l->password = rd_text_i32(r, login_text_max);
    l->app_name = rd_text_i32(r, login_text_max);
    l->os_name = rd_text_i32(r, login_text_max);
    l->host_name = rd_text_i32(r, login_text_max);
    if (r.bad)
        return fail(why, "login: a text past the end or above its limit");
    if (parse_login_tail(r, l, false) || parse_login_tail(r, l, true))
        return 0;
    return fail(why, "login: standby flag and option text do not fill the body");
}

int32_t parse_prepare(const uint8_t* f, wire_reader& r, peer_prepare_req* p, const char** why)
{
    p->autocommit = f[20];
    p->exec = f[21];
    p->forward_only = f[23];
    p->max_rows = get_i64(f + 27);
    p->result_form = f[35];
    p->query_timeout = (int32_t)get_u32(f + 41);
    p->internal = f[45];
    uint32_t n = rd_left(r);
    if (n == 0)
        return fail(why, "prepare: no SQL text");
    const uint8_t* text = r.p + r.off;
    if (text[n - 1] != 0)
        return fail(why, "prepare: SQL text without its NUL");
    for (uint32_t i = 0; i + 1 < n; ++i)
        if (text[i] == 0)
            return fail(why, "prepare: NUL inside the SQL text");
    p->sql.p = text;
    p->sql.n = n - 1;
    return 0;
}

/* Object types carry a packed type tree after the scale that the peer does not read. */
bool is_object_type(int32_t t)
{
    return t == 41 || t == 42 || t == 117 || (t >= 119 && t <= 122);
}

constexpr int16_t cell_null = -2;
constexpr int16_t cell_lob = -5;
constexpr int16_t cell_empty_lob = -6;

/* Reads one row; err_bad_msg or err_param_type with *why on a fault. */
int32_t read_row(wire_reader& r, const peer_execute_req& q, std::vector<peer_cell>& cells, const char** why)
{
    cells.resize(q.ncells);
    for (uint32_t i = 0; i < q.ncells; ++i) {
        peer_cell& c = cells[i];
        int16_t n = rd_i16(r);
        if (r.bad)
            return fail(why, "execute: a row ends inside a cell length");
        if (n >= 0) {
            c.kind = peer_cell::value;
            c.v = rd_bytes(r, (uint32_t)n);
            if (r.bad)
                return fail(why, "execute: a cell longer than the bytes left");
        } else if (n == cell_null) {
            c.kind = peer_cell::null;
            c.v = bytes_ref{};
        } else if (n == cell_empty_lob) {
            c.kind = peer_cell::empty_lob;
            c.v = bytes_ref{};
        } else if (n == cell_lob) {
            *why = "execute: LOB locator cells are not read";
            return err_param_type;
        } else {
            return fail(why, "execute: a cell length below -6 or of no meaning");
        }
    }
    return 0;
}

int32_t parse_execute(const uint8_t* f, wire_reader& r, peer_execute_req* q, const char** why)
{
    q->autocommit = f[20];
    q->nparams = get_u16(f + 21);
    q->forward_only = f[23];
    q->rows = get_i64(f + 24);
    q->cursor_pos = get_i64(f + 32);
    q->max_rows = get_i64(f + 40);
    q->continue_on_error = f[49];
    q->query_timeout = (int32_t)get_u32(f + 52);
    q->internal = f[60];
    /* A description is 13 bytes: a count the body cannot hold is refused before anything is kept. */
    if ((uint64_t)q->nparams * 13u > rd_left(r))
        return fail(why, "execute: more parameter descriptions than the body holds");
    q->params.resize(q->nparams);
    q->ncells = 0;
    for (peer_param_desc& d : q->params) {
        d.direction = rd_u8(r);
        d.type = rd_i32(r);
        d.precision = rd_i32(r);
        d.scale = rd_i32(r);
        if (r.bad)
            return fail(why, "execute: a parameter description past the end");
        if (d.direction > 2)
            return fail(why, "execute: parameter direction above 2");
        if (is_object_type(d.type)) {
            *why = "execute: object type descriptions are not read";
            return err_param_type;
        }
        if (d.direction != 1)
            ++q->ncells;
    }
    if (q->rows < 0)
        return fail(why, "execute: negative row count");
    /* Rows without cells take no bytes: more than one of them would only repeat the statement. */
    if (q->ncells == 0 && q->rows > 1)
        return fail(why, "execute: several rows without a cell");
    if (q->ncells != 0 && (uint64_t)q->rows > rd_left(r) / (2u * q->ncells))
        return fail(why, "execute: more rows than the body holds");
    q->row_data.p = r.p + r.off;
    q->row_data.n = rd_left(r);
    std::vector<peer_cell> cells;
    for (int64_t i = 0; i < q->rows; ++i) {
        int32_t code = read_row(r, *q, cells, why);
        if (code != 0)
            return code;
    }
    return finish(r, why, "execute: rows past the end");
}

int32_t parse_cursor_name(wire_reader& r, peer_cursor_name_req* c, const char** why)
{
    uint32_t n = rd_left(r);
    if (n < 6)
        return fail(why, "cursor name: body shorter than a name, its NUL and the flag");
    const uint8_t* body = r.p + r.off;
    uint32_t name_len = n - 5;
    if (name_len > cursor_name_max)
        return fail(why, "cursor name: longer than 128 bytes");
    if (body[name_len] != 0)
        return fail(why, "cursor name: no NUL before the flag");
    for (uint32_t i = 0; i < name_len; ++i)
        if (body[i] == 0)
            return fail(why, "cursor name: NUL inside the name");
    c->name = rd_bytes(r, name_len);
    rd_u8(r);
    c->flag = rd_i32(r);
    return finish(r, why, "cursor name");
}

void parse_fetch(const uint8_t* f, peer_fetch_req* q)
{
    q->first = get_i64(f + 20);
    q->count = get_i64(f + 28);
    q->msg_kib = (int32_t)get_u32(f + 38);
}

} // namespace

bool peer_exec_next_row(wire_reader& r, const peer_execute_req& q, std::vector<peer_cell>& cells)
{
    const char* why = nullptr;
    return read_row(r, q, cells, &why) == 0;
}

bool peer_request_head(const uint8_t* frame, uint32_t len, uint16_t* cmd, int32_t* stmt_id)
{
    if (frame == nullptr || len < head_len)
        return false;
    *cmd = get_u16(frame + off_cmd);
    *stmt_id = (int32_t)get_u32(frame + off_stmt);
    return true;
}

int32_t peer_request_parse(const uint8_t* frame, uint32_t len, peer_request* out, const char** why)
{
    *out = peer_request{};
    *why = "";
    if (!peer_request_head(frame, len, &out->cmd, &out->stmt_id))
        return fail(why, "shorter than a header");
    out->body_len = get_u32(frame + off_len);
    if (out->body_len != len - head_len)
        return fail(why, "body length disagrees with the frame");
    wire_reader r = rd_open(frame, len, head_len);
    switch (out->cmd) {
    case cmd_startup:
        return parse_startup(frame, r, &out->startup, why);
    case cmd_login:
        return parse_login(frame, r, &out->login, why);
    case cmd_prepare:
        return parse_prepare(frame, r, &out->prepare, why);
    case cmd_fetch:
        parse_fetch(frame, &out->fetch);
        return finish(r, why, "fetch");
    case cmd_execute:
    case cmd_execute2:
        return parse_execute(frame, r, &out->execute, why);
    case cmd_cursor_set_name:
        return parse_cursor_name(r, &out->cursor_name, why);
    case cmd_sess_iso:
        out->isolation = (int32_t)get_u32(frame + 20);
        return finish(r, why, "header-only request");
    case cmd_more_result:
        out->more_option = (int16_t)get_u16(frame + 20);
        return finish(r, why, "header-only request");
    case cmd_logout:
    case cmd_stmt_allocate:
    case cmd_stmt_free:
    case cmd_commit:
    case cmd_rollback:
    case cmd_close_stmt:
    case cmd_explain:
    case cmd_con_is_active:
        return finish(r, why, "header-only request");
    default:
        *why = "unknown command";
        return err_unknown_cmd;
    }
}

} // namespace rvi::peer
