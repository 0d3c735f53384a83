/* Reading requests: one function per command body, each a straight run of bounded reads that ends
 * with the check that the body was used up. */
#include "peer/peer_request.h"

#include <string.h>

namespace rvi::peer {

namespace {

// Returning the code lets a parser set the reason and leave in one statement. Only the pointer is
// kept, so text must outlive the call, as the string literals passed here do.
int32_t fail(const char** why, const char* text)
{
    *why = text;
    return err_bad_msg;
}

/* The whole body must have been read, and nothing past it. */
int32_t finish(const wire_reader& r, const char** why, const char* what)
{
    // The parsers do runs of reads and look at r.bad afterwards, so a short body is reported
    // first, with the caller's own reason; only then are surplus bytes looked for.
    if (r.bad)
        return fail(why, what);
    if (rd_left(r) != 0)
        return fail(why, "bytes left after the last field");
    return 0;
}

int32_t parse_startup(const uint8_t* f, wire_reader& r, peer_startup_req* s, const char** why)
{
    // Two readers are at work: h walks the fixed header fields from byte 24, while r stands at the
    // start of the body.
    wire_reader h = rd_open(f, head_len, 24);
    s->cpr_wish = rd_i32(h);
    s->kx_kind = rd_u8(h);
    s->kx_kind2 = rd_u8(h);
    rd_u8(h);
    s->cpr_algo = rd_u8(h);
    s->login_cert = rd_u8(h);

    s->version = rd_text_i32(r, version_text_max);
    s->ukey_kind = rd_u8(r);
    // The two UKEY texts are in the body only when the kind is not 0. Reading them regardless
    // would take the key exchange block for their lengths.
    if (s->ukey_kind != 0) {
        s->ukey_name = rd_text_i32(r, login_text_max);
        s->ukey_data = rd_text_i32(r, ukey_data_max);
    }
    if (r.bad)
        return fail(why, "startup: version or UKEY block past the end");
    // The pair of kinds from the header decides which block follows: 2 and 3 an engine's name and
    // data, 1 and 2 a public key. For any other pair nothing more is read, and finish demands that
    // the body ends here.
    if (s->kx_kind == 2 && s->kx_kind2 == 3) {
        uint16_t n = rd_u16(r);
        s->engine_name = rd_bytes(r, n);
        s->engine_data = rd_text_i32(r, login_text_max);
    } else if (s->kx_kind == 1 && s->kx_kind2 == 2) {
        if (rd_u32(r) != dh_key_len)
            return fail(why, "startup: public key length is not 64");
        s->dh_pub = rd_bytes(r, dh_key_len);
        // Set only when all the key bytes were there, so dh_pub is complete whenever has_dh is
        // true.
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
    // r is a copy, so a failed attempt leaves the caller's reader where it was and the second
    // attempt starts at the same byte. That attempt also overwrites each field the first one set.
    l->has_token = with_token;
    if (with_token)
        l->token = rd_text_i32(r, ukey_data_max);
    l->standby = rd_u8(r);
    uint16_t n = rd_u16(r);
    l->option_text = rd_bytes(r, n);
    // A form counts only if it uses up the body exactly, which is what tells the two forms apart.
    return !r.bad && rd_left(r) == 0;
}

int32_t parse_login(const uint8_t* f, wire_reader& r, peer_login_req* l, const char** why)
{
    // As in the startup request, h reads the header, here from byte 20, and r the body. The single
    // bytes read without a target only move h to the next field.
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
    // No call of finish is needed, because an accepted tail has already proved that nothing is
    // left.
    if (parse_login_tail(r, l, false) || parse_login_tail(r, l, true))
        return 0;
    return fail(why, "login: standby flag and option text do not fill the body");
}

int32_t parse_prepare(const uint8_t* f, wire_reader& r, peer_prepare_req* p, const char** why)
{
    // All options lie at fixed places in the header, so the body is nothing but the SQL text and
    // its NUL.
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
    // The loop stops before the last byte, which is the terminator checked above. A body of one
    // NUL therefore passes as an empty text.
    for (uint32_t i = 0; i + 1 < n; ++i)
        if (text[i] == 0)
            return fail(why, "prepare: NUL inside the SQL text");
    // sql points into the frame and is not a copy, so the frame must outlive the request. Its
    // length leaves out the NUL.
    p->sql.p = text;
    p->sql.n = n - 1;
    return 0;
}

/* Object types carry a packed type tree after the scale that the peer does not read. */
bool is_object_type(int32_t t)
{
    // read_descs handles 117, 119, 121 and 122 before it asks here, so in that place the answer
    // matters for 41, 42 and 120.
    return t == 41 || t == 42 || t == 117 || (t >= 119 && t <= 122);
}

// A cell's signed 16-bit length doubles as its kind: 0 and above is a byte count, so an inline
// value has at most 32,767 bytes, and these negative values mark the special forms.
constexpr int16_t cell_null = -2;
constexpr int16_t cell_lob = -5;
constexpr int16_t cell_empty_lob = -6;
constexpr int16_t cell_streamed = -7;

/* A locator's descriptor (-5): the kind, the LOB id, for kind 1 the length of the data that follows
 * at byte 9; kinds 2 and 4 carry no data. */
int32_t read_locator(wire_reader& r, uint16_t level, peer_cell& c, const char** why)
{
    // The descriptor's size depends on the session's level. r.bad has to be tested before the kind
    // is looked at, as a failed read gives no bytes to index.
    c.desc = rd_bytes(r, peer_locator_desc_len(level));
    if (r.bad)
        return fail(why, "execute: a LOB locator's descriptor past the end");
    uint8_t kind = c.desc.p[0];
    if (kind == 1) {
        // The data length is in bytes 9 to 12 of the descriptor, which both descriptor sizes
        // contain.
        uint32_t n = get_u32(c.desc.p + 9);
        c.v = rd_bytes(r, n);
        if (r.bad)
            return fail(why, "execute: a LOB locator's in-row data longer than the bytes left");
    } else if (kind != 2 && kind != 4) {
        return fail(why, "execute: a LOB locator's descriptor of kind other than 1, 2 or 4");
    }
    return 0;
}

/* Reads one row; err_bad_msg with *why on a fault. */
int32_t read_row(wire_reader& r, const peer_execute_req& q, std::vector<peer_cell>& cells, const char** why)
{
    cells.resize(q.ncells);
    for (uint32_t i = 0; i < q.ncells; ++i) {
        peer_cell& c = cells[i];
        // The vector is reused from row to row, so each cell is reset first; otherwise a NULL cell
        // would keep the bytes of the row before.
        c = peer_cell{};
        int16_t n = rd_i16(r);
        if (r.bad)
            return fail(why, "execute: a row ends inside a cell length");
        if (n >= 0) {
            // Length 0 is an empty value and not NULL, which has its own mark, -2.
            c.kind = peer_cell::value;
            c.v = rd_bytes(r, (uint32_t)n);
            if (r.bad)
                return fail(why, "execute: a cell longer than the bytes left");
        } else if (n == cell_null) {
            c.kind = peer_cell::null;
        } else if (n == cell_empty_lob) {
            c.kind = peer_cell::empty_lob;
        } else if (n == cell_lob) {
            c.kind = peer_cell::locator;
            int32_t code = read_locator(r, q.level, c, why);
            if (code != 0)
                return code;
        } else if (n == cell_streamed) {
            c.kind = peer_cell::streamed;
            // The kind is looked at without moving the reader, because it is the descriptor's
            // first byte and also decides its length. With nothing left it counts as 0, and the
            // read of 21 bytes then sets r.bad.
            uint8_t kind = rd_left(r) > 0 ? r.p[r.off] : 0;
            c.desc = rd_bytes(r, peer_stream_desc_len(kind));
            if (r.bad)
                return fail(why, "execute: a streamed LOB's descriptor past the end");
        } else {
            // This also catches the unused values -1, -3 and -4.
            return fail(why, "execute: a cell length below -7 or of no meaning");
        }
    }
    return 0;
}

/* n parameter descriptions of 13 bytes; object types are refused. */
int32_t read_descs(wire_reader& r, uint32_t n, std::vector<peer_param_desc>* out, uint32_t* ncells,
                   const char** why)
{
    /* A count the body cannot hold is refused before anything is kept. */
    if ((uint64_t)n * 13u > rd_left(r))
        return fail(why, "more parameter descriptions than the body holds");
    // A description is at least 1 + 4 + 4 + 4 = 13 bytes, so the check above keeps a large count
    // in a small body from causing an allocation.
    out->resize(n);
    *ncells = 0;
    for (peer_param_desc& d : *out) {
        d.direction = rd_u8(r);
        d.type = rd_i32(r);
        d.precision = rd_i32(r);
        d.scale = rd_i32(r);
        if (r.bad)
            return fail(why, "a parameter description past the end");
        // 0 is input, 1 output, 2 both; read_rows and peer_proc_out rely on no other value getting
        // through.
        if (d.direction > 2)
            return fail(why, "parameter direction above 2");
        if (d.type == 117 || d.type == 119 || d.type == 121 || d.type == 122) {
            /* The request-form type descriptor follows; its byte count is the length word.  The
             * peer keeps the value as it came and only checks the descriptor names this type. */
            bytes_ref tree = d.precision >= 12 ? rd_bytes(r, (uint32_t)d.precision) : bytes_ref{};
            // A length word below 12 leaves tree empty and fails here too. The size test has to
            // come before the type is read from the first 4 bytes.
            if (r.bad || tree.n < 12 || (int32_t)get_u32(tree.p) != d.type)
                return fail(why, "an object parameter without its type descriptor");
        } else if (is_object_type(d.type)) {
            *why = "object type descriptions are not read";
            // The message itself is not malformed, so the code says that the type is refused and
            // not that the request is bad.
            return err_param_type;
        }
        // An output-only parameter sends no value, so a row has no cell for it: directions 0, 1, 2
        // make three parameters but two cells.
        if (d.direction != 1)
            ++*ncells;
    }
    return 0;
}

/* The header fields every execute form shares (EXECUTE, EXECUTE2, EXEC_OPT). */
void read_exec_head(const uint8_t* f, peer_execute_req* q, uint16_t level)
{
    // The level is not part of the header. It is kept with the request because read_row needs it
    // for the size of a locator's descriptor, also when the rows are read again later.
    q->autocommit = f[20];
    q->nparams = get_u16(f + 21);
    q->forward_only = f[23];
    q->rows = get_i64(f + 24);
    q->cursor_pos = get_i64(f + 32);
    q->max_rows = get_i64(f + 40);
    q->continue_on_error = f[49];
    q->query_timeout = (int32_t)get_u32(f + 52);
    q->internal = f[60];
    q->level = level;
}

/* The rows of an execute form after its descriptions: checked and walked once. */
int32_t read_rows(wire_reader& r, peer_execute_req* q, const char** why)
{
    // A negative count has to go first, since the cast to unsigned below would make it huge.
    if (q->rows < 0)
        return fail(why, "execute: negative row count");
    /* Rows without cells take no bytes: more than one of them would only repeat the statement. */
    if (q->ncells == 0 && q->rows > 1)
        return fail(why, "execute: several rows without a cell");
    // Each cell takes at least its 2-byte length, which bounds the rows before any is read: with 3
    // cells and 60 bytes left, 60 / 6 = 10 rows at most.
    if (q->ncells != 0 && (uint64_t)q->rows > rd_left(r) / (2u * q->ncells))
        return fail(why, "execute: more rows than the body holds");
    // The range is noted before the walk moves r, so that the rows can be read a second time with
    // peer_exec_next_row. It points into the frame.
    q->row_data.p = r.p + r.off;
    q->row_data.n = rd_left(r);
    // The cells are dropped after each row; this walk only proves that the rows are well formed
    // and end with the body.
    std::vector<peer_cell> cells;
    for (int64_t i = 0; i < q->rows; ++i) {
        int32_t code = read_row(r, *q, cells, why);
        if (code != 0)
            return code;
    }
    return finish(r, why, "execute: rows past the end");
}

int32_t parse_execute(const uint8_t* f, wire_reader& r, peer_execute_req* q, uint16_t level, const char** why)
{
    read_exec_head(f, q, level);
    // The descriptions must be read first: they lie before the rows and give the number of cells
    // in each.
    int32_t code = read_descs(r, q->nparams, &q->params, &q->ncells, why);
    if (code != 0)
        return code;
    return read_rows(r, q, why);
}

/* EXEC_OPT: the NUL-terminated text, then the descriptions and one row of values as an execute's. */
int32_t parse_exec_opt(const uint8_t* f, wire_reader& r, peer_exec_opt_req* o, uint16_t level,
                       const char** why)
{
    read_exec_head(f, &o->exec, level);
    uint32_t n = rd_left(r);
    const uint8_t* text = r.p + r.off;
    // Only the first NUL ends the text, as the bytes after it belong to the descriptions and may
    // hold zeros. An empty text is refused.
    const uint8_t* nul = n > 0 ? static_cast<const uint8_t*>(memchr(text, 0, n)) : nullptr;
    if (nul == nullptr || nul == text)
        return fail(why, "exec-opt: no NUL-terminated text");
    o->sql.p = text;
    o->sql.n = (uint32_t)(nul - text);
    // This moves r past the text and its NUL to the first description.
    rd_bytes(r, o->sql.n + 1);
    if (o->exec.rows != 1)
        return fail(why, "exec-opt: the row count must be 1");
    int32_t code = read_descs(r, o->exec.nparams, &o->exec.params, &o->exec.ncells, why);
    if (code != 0)
        return code;
    // Since each description has to be an input, every one has a cell and ncells equals the number
    // of parameters.
    for (peer_param_desc& d : o->exec.params) {
        if (d.direction != 0)
            return fail(why, "exec-opt: a literal that is not an input");
        d.literal = true;
    }
    // Without parameters there is no row to read, so the 1 demanded above becomes 0 and the body
    // must end right after the text.
    if (o->exec.ncells == 0)
        o->exec.rows = 0;
    return read_rows(r, &o->exec, why);
}

int32_t parse_cursor_name(wire_reader& r, peer_cursor_name_req* c, const char** why)
{
    uint32_t n = rd_left(r);
    if (n < 6)
        return fail(why, "cursor name: body shorter than a name, its NUL and the flag");
    const uint8_t* body = r.p + r.off;
    // The name has no length of its own: it is what remains before the NUL and the 4-byte flag. A
    // body of 11 bytes holds a name of 6, the NUL at index 6 and the flag at 7 to 10.
    uint32_t name_len = n - 5;
    if (name_len > cursor_name_max)
        return fail(why, "cursor name: longer than 128 bytes");
    if (body[name_len] != 0)
        return fail(why, "cursor name: no NUL before the flag");
    for (uint32_t i = 0; i < name_len; ++i)
        if (body[i] == 0)
            return fail(why, "cursor name: NUL inside the name");
    // The read below skips the NUL that was checked above, so that the flag starts at the right
    // byte.
    c->name = rd_bytes(r, name_len);
    rd_u8(r);
    c->flag = rd_i32(r);
    return finish(r, why, "cursor name");
}

void parse_fetch(const uint8_t* f, peer_fetch_req* q)
{
    // A fetch is all header; peer_request_parse checks that its body is empty.
    q->first = get_i64(f + 20);
    q->count = get_i64(f + 28);
    q->msg_kib = (int32_t)get_u32(f + 38);
}

/* ---- LOB commands ---- */

/* A LOB length or offset: 8 bytes, or 4 bytes in which 0xFFFFFFFF stands for -1. */
int64_t rd_lob_len(wire_reader& r, const peer_parse_ctx& c)
{
    if (c.lob_len64 != 0)
        return rd_i64(r);
    // Only all ones means -1. The other values stay unsigned, so 0x80000000 is 2,147,483,648 and
    // not negative.
    uint32_t v = rd_u32(r);
    return v == 0xFFFFFFFFu ? -1 : (int64_t)v;
}

/* The closing triple of a request under 4-byte LOB lengths: i16 -1, i16 -1, i32 -1. */
bool rd_triple(wire_reader& r)
{
    // All three are read before any is compared, so the reader moves the full 8 bytes even when
    // the first is wrong.
    int16_t a = rd_i16(r);
    int16_t b = rd_i16(r);
    int32_t c = rd_i32(r);
    return a == -1 && b == -1 && c == -1;
}

bytes_ref rd_rowid(wire_reader& r, const peer_parse_ctx& c)
{
    // The size of a row id follows the session's level, so a wrong level would shift every field
    // after it.
    return rd_bytes(r, c.level >= 9 ? 12u : 8u);
}

void rd_positions(wire_reader& r, peer_lob_id* id)
{
    id->group = rd_i16(r);
    id->file = rd_i16(r);
    id->page = rd_i32(r);
}

/* The identity as the length, write and truncate requests begin: flag, LOB id, positions. */
void rd_id_first(wire_reader& r, peer_lob_id* id)
{
    // The owner is not read here. Where a request has it, it comes after the positions and the
    // caller reads it.
    id->text = rd_u8(r);
    id->lob = rd_i64(r);
    rd_positions(r, id);
}

/* The identity as the reads and the get-data array give it: flag, owner, LOB id, positions. */
void rd_owner_first(wire_reader& r, peer_lob_id* id)
{
    id->text = rd_u8(r);
    id->owner = rd_i32(r);
    id->owner_sub = rd_i16(r);
    id->lob = rd_i64(r);
    rd_positions(r, id);
}

int32_t check_text_flag(const peer_lob_id& id, const char** why)
{
    // The parsers call this after their reads, as the flag is the first byte and a short body is
    // the more basic fault.
    return id.text > 1 ? fail(why, "LOB: character flag above 1") : 0;
}

int32_t parse_lob_len(wire_reader& r, const peer_parse_ctx& c, peer_lob_req* q, const char** why)
{
    rd_id_first(r, &q->id);
    // With lob_fmt 0 the request ends after the positions; otherwise the owner, the row id and,
    // under 4-byte lengths, the closing triple follow.
    if (c.lob_fmt != 0) {
        q->id.owner = rd_i32(r);
        q->id.owner_sub = rd_i16(r);
        q->rowid = rd_rowid(r, c);
        // The test of r.bad comes after the triple's reads on purpose: a body that ends inside the
        // triple is left for finish to report as too short.
        if (c.lob_len64 == 0 && !rd_triple(r) && !r.bad)
            return fail(why, "LOB length: closing triple is not -1, -1, -1");
    }
    int32_t code = check_text_flag(q->id, why);
    return code != 0 ? code : finish(r, why, "LOB length: body shorter than its fields");
}

int32_t parse_lob_read(wire_reader& r, const peer_parse_ctx& c, peer_lob_req* q, const char** why)
{
    rd_owner_first(r, &q->id);
    q->cur_file = rd_i16(r);
    q->cur_page = rd_i32(r);
    // cont and offset are 4 or 8 bytes each, as the session's LOB length form says, so the place
    // of piece_size depends on it.
    q->cont = rd_lob_len(r, c);
    q->offset = rd_lob_len(r, c);
    q->piece_size = rd_i32(r);
    if (c.lob_fmt != 0) {
        q->rowid = rd_rowid(r, c);
        if (c.lob_len64 == 0 && !rd_triple(r) && !r.bad)
            return fail(why, "LOB read: closing triple is not -1, -1, -1");
    }
    if (r.bad)
        return fail(why, "LOB read: body shorter than its fields");
    // An offset of -1 can come out of rd_lob_len even in the 4-byte form, so the sign matters in
    // both.
    if (q->offset < 0)
        return fail(why, "LOB read: negative offset");
    // The sign is tested before the cast, so a negative size cannot pass as a large unsigned one.
    if (q->piece_size <= 0 || (uint32_t)q->piece_size > lob_piece_max)
        return fail(why, "LOB read: piece size outside 1 to 32,768");
    int32_t code = check_text_flag(q->id, why);
    return code != 0 ? code : finish(r, why, "LOB read");
}

int32_t parse_lob_write(wire_reader& r, const peer_parse_ctx& c, peer_lob_req* q, const char** why)
{
    // The piece flags lie between the character flag and the LOB id, so rd_id_first does not fit
    // here and the fields are read one by one.
    q->id.text = rd_u8(r);
    q->piece_flags = rd_u8(r);
    q->id.lob = rd_i64(r);
    rd_positions(r, &q->id);
    q->cur_file = rd_i16(r);
    q->cur_page = rd_i32(r);
    q->cont = rd_lob_len(r, c);
    q->id.owner = rd_i32(r);
    q->id.owner_sub = rd_i16(r);
    q->rowid = rd_rowid(r, c);
    q->offset = rd_lob_len(r, c);
    uint32_t n = rd_u32(r);
    if (r.bad)
        return fail(why, "LOB write: body shorter than its fields");
    // The length is bounded before the piece is taken, so an excessive one gets its own reason and
    // not that of a short body.
    if (n > lob_piece_max)
        return fail(why, "LOB write: piece above 32,768 bytes");
    q->piece = rd_bytes(r, n);
    // Unlike in the length and read requests, the row id and the triple do not depend on lob_fmt
    // here. The triple comes after the piece, so it can only be read once the piece has been
    // passed.
    if (c.lob_len64 == 0 && !rd_triple(r) && !r.bad)
        return fail(why, "LOB write: closing triple is not -1, -1, -1");
    if (r.bad)
        return fail(why, "LOB write: piece past the end");
    if (q->offset < 0)
        return fail(why, "LOB write: negative offset");
    if (q->piece_flags > 3)
        return fail(why, "LOB write: piece flags above 3");
    int32_t code = check_text_flag(q->id, why);
    return code != 0 ? code : finish(r, why, "LOB write");
}

int32_t parse_lob_trunc(wire_reader& r, const peer_parse_ctx& c, peer_lob_req* q, const char** why)
{
    rd_id_first(r, &q->id);
    q->id.owner = rd_i32(r);
    q->id.owner_sub = rd_i16(r);
    q->rowid = rd_rowid(r, c);
    q->length = rd_lob_len(r, c);
    if (c.lob_len64 == 0 && !rd_triple(r) && !r.bad)
        return fail(why, "LOB truncate: closing triple is not -1, -1, -1");
    if (r.bad)
        return fail(why, "LOB truncate: body shorter than its fields");
    // The new length has to be 0 or more; 0 is accepted.
    if (q->length < 0)
        return fail(why, "LOB truncate: negative length");
    int32_t code = check_text_flag(q->id, why);
    return code != 0 ? code : finish(r, why, "LOB truncate");
}

// No parse context is needed: the request has neither a LOB length nor a row id, so its layout is
// the same for each session.
int32_t parse_get_data(wire_reader& r, peer_lob_req* q, const char** why)
{
    rd_owner_first(r, &q->id);
    q->cur_file = rd_i16(r);
    q->cur_page = rd_i32(r);
    q->cur_off = rd_u16(r);
    q->piece_size = rd_i32(r);
    if (r.bad)
        return fail(why, "get data: body shorter than its fields");
    if (q->piece_size <= 0 || (uint32_t)q->piece_size > lob_piece_max)
        return fail(why, "get data: piece length outside 1 to 32,768");
    int32_t code = check_text_flag(q->id, why);
    return code != 0 ? code : finish(r, why, "get data");
}

int32_t parse_get_data_arr(const uint8_t* f, wire_reader& r, peer_get_data_arr_req* q, const char** why)
{
    // The KiB count and the number of entries are in the header; the body is only the array.
    q->kib = (int32_t)get_u32(f + 20);
    int16_t n = (int16_t)get_u16(f + 24);
    if (n < 0)
        return fail(why, "get data array: negative entry count");
    if (q->kib < 0)
        return fail(why, "get data array: negative KiB count");
    // The body must match the count exactly, and this is checked before the vector is sized. The
    // sign test above keeps the cast from turning a negative count into a huge one.
    if (rd_left(r) != (uint32_t)n * get_data_arr_entry)
        return fail(why, "get data array: body is not the entries the header counts");
    q->entries.resize((size_t)n);
    for (peer_lob_id& e : q->entries) {
        rd_owner_first(r, &e);
        int32_t code = check_text_flag(e, why);
        if (code != 0)
            return code;
    }
    return finish(r, why, "get data array");
}

int32_t parse_bfile_read(wire_reader& r, peer_bfile_req* q, const char** why)
{
    q->flag = rd_u8(r);
    q->offset = rd_i64(r);
    q->length = rd_i32(r);
    // n serves both texts in turn, each with its own limit. A length that could not be read shows
    // up in the test of r.bad after the last field.
    uint16_t n = rd_u16(r);
    if (n > bfile_dir_max)
        return fail(why, "BFILE read: directory alias above 128 bytes");
    q->dir = rd_bytes(r, n);
    n = rd_u16(r);
    if (n > bfile_name_max)
        return fail(why, "BFILE read: file name above 256 bytes");
    q->file = rd_bytes(r, n);
    q->id = rd_i32(r);
    if (r.bad)
        return fail(why, "BFILE read: body shorter than its fields");
    if (q->offset < 0)
        return fail(why, "BFILE read: negative offset");
    if (q->length <= 0 || (uint32_t)q->length > bfile_read_max)
        return fail(why, "BFILE read: length outside 1 to 31,616");
    return finish(r, why, "BFILE read");
}

/* PUT_DATA and PUT_DATA2: [descriptor] i32 length, i32 units, the piece. */
int32_t parse_put_data(const uint8_t* f, wire_reader& r, bool with_desc, peer_put_data_req* q,
                       const char** why)
{
    // Parameters are numbered from 1, and the number is in the header for both commands.
    q->param_no = (int16_t)get_u16(f + 20);
    if (q->param_no < 1)
        return fail(why, "put data: parameter number below 1");
    if (with_desc) {
        // As in read_row, the kind is looked at ahead of the read because it decides the
        // descriptor's length.
        uint8_t kind = rd_left(r) > 0 ? r.p[r.off] : 0;
        q->desc = rd_bytes(r, peer_stream_desc_len(kind));
    }
    uint32_t n = rd_u32(r);
    q->units = rd_u32(r);
    if (r.bad)
        return fail(why, "put data: body shorter than its fields");
    if (n > (with_desc ? put_data2_max : put_data_max))
        return fail(why, "put data: piece above its limit");
    // A unit takes at least one byte, so 10 bytes can hold up to 10 units but not 11.
    if (q->units > n)
        return fail(why, "put data: more units than bytes");
    // A piece shorter or longer than its length word is caught by finish, which gives two
    // different reasons.
    q->piece = rd_bytes(r, n);
    return finish(r, why, "put data: piece length is not the bytes sent");
}

int32_t parse_table_ts(const uint8_t* f, wire_reader& r, std::vector<uint32_t>* ids, const char** why)
{
    int16_t n = (int16_t)get_u16(f + 20);
    if (n < 0)
        return fail(why, "table stamps: negative count");
    // Each id takes 4 bytes, so a count of 3 needs a body of exactly 12; a count of 0 needs an
    // empty one.
    if (rd_left(r) != (uint32_t)n * 4u)
        return fail(why, "table stamps: body is not the ids the header counts");
    ids->resize((size_t)n);
    for (uint32_t& id : *ids)
        id = rd_u32(r);
    return finish(r, why, "table stamps");
}

} // namespace

uint32_t peer_locator_desc_len(uint16_t level)
{
    // read_locator takes this many bytes for a cell marked -5, and any in-row data starts right
    // after them.
    return level >= 9 ? 47u : 43u;
}

uint32_t peer_stream_desc_len(uint8_t kind)
{
    // Any kind but 4 gets the shorter length, including the 0 that callers pass when no byte is
    // left.
    return kind == 4 ? 29u : 21u;
}

bool peer_exec_next_row(wire_reader& r, const peer_execute_req& q, std::vector<peer_cell>& cells)
{
    // The reason is dropped: read_rows has walked the same bytes before, so false here normally
    // means that the rows have run out. When q.ncells is 0 nothing is read and the result is true
    // each time, so the caller has to count by q.rows.
    const char* why = nullptr;
    return read_row(r, q, cells, &why) == 0;
}

bool peer_request_head(const uint8_t* frame, uint32_t len, uint16_t* cmd, int32_t* stmt_id)
{
    // On false neither *cmd nor *stmt_id is written.
    if (frame == nullptr || len < head_len)
        return false;
    *cmd = get_u16(frame + off_cmd);
    *stmt_id = (int32_t)get_u32(frame + off_stmt);
    return true;
}

bool peer_ext_command(uint16_t cmd)
{
    // For these commands peer_request_parse stops after the header and leaves the body as raw
    // bytes in out->body.
    switch (cmd) {
    case cmd_check_tab_fast_ins:
    case cmd_fldr_get_table_info:
    case cmd_fldr_insert:
    case cmd_fldr_clr:
    case cmd_xa:
    case cmd_fldr_lob_put:
    case cmd_fldr_lob_put_ex:
    case cmd_fldr_interval:
    case cmd_fldr_set2:
    case cmd_fldr_get_table_mpp_info:
    case cmd_fldr_fresh_identity:
    case cmd_fldr_set_huge_sub:
    case cmd_fldr_get_col_info:
    case cmd_fldr_col_fun_info:
    case cmd_fldr_get_index_info:
    case cmd_set_subscribe_log:
    case cmd_clear_subscribe:
    case cmd_get_subscribe_orderly:
    case cmd_get_subscribe_singlely:
    case cmd_link_get_tv:
    case cmd_link_get_proc:
        return true;
    default:
        return false;
    }
}

// *out is reset first, so nothing of an earlier request remains. After an error it may hold the
// fields read up to the fault, so only a result of 0 makes it usable.
int32_t peer_request_parse(const uint8_t* frame, uint32_t len, peer_request* out, const char** why,
                           const peer_parse_ctx& ctx)
{
    *out = peer_request{};
    *why = "";
    if (!peer_request_head(frame, len, &out->cmd, &out->stmt_id))
        return fail(why, "shorter than a header");
    out->body_len = get_u32(frame + off_len);
    // The length must agree exactly. The subtraction cannot wrap, because peer_request_head has
    // already refused frames shorter than a header.
    if (out->body_len != len - head_len)
        return fail(why, "body length disagrees with the frame");
    wire_reader r = rd_open(frame, len, head_len);
    // head and body refer to the caller's frame, as do the byte ranges the parsers hand out, so
    // the frame has to stay in place while the request is used.
    out->head = bytes_ref{frame, head_len};
    out->body = bytes_ref{frame + head_len, len - head_len};
    if (peer_ext_command(out->cmd))
        return 0;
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
        return parse_execute(frame, r, &out->execute, ctx.level, why);
    case cmd_exec_opt:
        return parse_exec_opt(frame, r, &out->opt, ctx.level, why);
    case cmd_get_lob_len:
        return parse_lob_len(r, ctx, &out->lob, why);
    case cmd_get_lob_data:
        // One command serves two kinds of read: byte 20 of the header picks the BFILE layout or
        // the LOB layout for the body.
        out->bfile = frame[20] == 1;
        if (frame[20] > 1)
            return fail(why, "get LOB data: byte 20 is neither 0 (LOB) nor 1 (BFILE)");
        return out->bfile ? parse_bfile_read(r, &out->bfile_read, why)
                          : parse_lob_read(r, ctx, &out->lob, why);
    case cmd_set_lob_data:
        return parse_lob_write(r, ctx, &out->lob, why);
    case cmd_lob_truncate:
        return parse_lob_trunc(r, ctx, &out->lob, why);
    case cmd_get_data:
        return parse_get_data(r, &out->lob, why);
    case cmd_get_data_arr:
        return parse_get_data_arr(frame, r, &out->lob_arr, why);
    case cmd_put_data:
    case cmd_put_data2:
        return parse_put_data(frame, r, out->cmd == cmd_put_data2, &out->put, why);
    case cmd_pre_exec: {
        uint32_t ncells = 0;
        // The cell count is only needed to walk rows, and this request carries none, so it is
        // dropped.
        int32_t code = read_descs(r, get_u16(frame + 20), &out->pre_exec, &ncells, why);
        return code != 0 ? code : finish(r, why, "pre-exec: bytes after the descriptions");
    }
    case cmd_table_ts:
        return parse_table_ts(frame, r, &out->table_ids, why);
    case cmd_fe_get_feck:
        if (rd_left(r) != 4)
            return fail(why, "column key: the body is not one key id");
        out->fe_key_id = (int32_t)rd_u32(r);
        return finish(r, why, "column key");
    case cmd_cursor_set_name:
        return parse_cursor_name(r, &out->cursor_name, why);
    case cmd_pwd_chg:
        out->pwd_chg = rd_text_i32(r, ukey_data_max);
        return finish(r, why, "password change: the text and nothing after it");
    case cmd_sess_iso:
        // The value is in the header, so finish only has to see that no body came with it.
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
    case cmd_clear_blob:
        return finish(r, why, "header-only request");
    default:
        *why = "unknown command";
        // This has a code of its own, so that a command the peer does not know can be told from a
        // malformed one.
        return err_unknown_cmd;
    }
}

} // namespace rvi::peer
