/* The extended commands: dispatch, and the canned answers of peer_extcmd.h. */
#include "peer/peer_extcmd.h"

#include "peer/peer_answer.h"
#include "peer/peer_fldr.h"
#include "peer/peer_xa.h"

namespace rvi::peer {

namespace {

constexpr uint32_t long_name_len = 300;
constexpr int64_t sub_first_time = 1700000000;
constexpr int64_t sub_last_time = 1700000060;
// An array rather than a pointer, so that sizeof gives the length: 24 bytes with the closing zero,
// hence the minus 1 in subscribe and 23 bytes on the wire.
constexpr char sub_record[] = "INSERT INTO T VALUES(1)";

// Builds the error answer and hands back its action, so a handler can leave with a single return;
// what names the part of the body that did not parse.
peer_action bad(peer_session* s, const peer_request& r, wire_buf* ans, const char* what)
{
    return peer_session_error(s, ans, r.stmt_id, r.cmd, err_bad_msg,
                              std::string("Malformed request: ") + what);
}

// True only when no read failed and no byte is left over. Handlers read several fields in a row
// and check once here, so a body that is too long is refused just like one that is too short.
bool whole(const wire_reader& rd)
{
    return !rd.bad && rd_left(rd) == 0;
}

void put_name16(wire_buf& b, const std::string& n)
{
    put_u16(b, (uint16_t)n.size());
    put_bytes(b, n.data(), n.size());
}

void put_name32(wire_buf& b, const std::string& n)
{
    put_i32(b, (int32_t)n.size());
    put_bytes(b, n.data(), n.size());
}

// The pointer refers to the entry inside s->stmts, so it holds only while that entry stays in the
// map; null for an unknown id.
peer_stmt* stmt_of(peer_session* s, int32_t id)
{
    auto it = s->stmts.find(id);
    return it != s->stmts.end() ? &it->second : nullptr;
}

// A known statement that does not qualify is no error: it gets a successful answer whose body is
// just 0. Only a non-empty body or an unknown statement id is refused.
peer_action check_fast_ins(peer_session* s, const peer_request& r, wire_buf* ans)
{
    if (r.body.n != 0)
        return bad(s, r, ans, "a body");
    peer_stmt* st = stmt_of(s, r.stmt_id);
    if (st == nullptr)
        return peer_session_error(s, ans, r.stmt_id, r.cmd, err_bad_stmt, "");
    std::string sch, tab;
    bool ok = st->prepared != nullptr && peer_stmt_code(st->prepared) == sc_insert && st->writes.size() == 1;
    if (ok) {
        // The one entry of writes has the form schema.table and is split at its first dot:
        // "main.T" gives "main" and "T". A key without a dot, or a table that no longer resolves,
        // turns the answer into 0.
        const std::string& key = *st->writes.begin();
        size_t dot = key.find('.');
        ok = dot != std::string::npos &&
             peer_resolve_table(s, key.substr(0, dot), key.substr(dot + 1), &sch, &tab);
    }
    ans_head(*ans, r.stmt_id, r.cmd, 0, peer_session_mode(s));
    put_i32(*ans, ok ? 1 : 0);
    if (ok) {
        sqlite3_stmt* q = nullptr;
        int16_t ncols = 0;
        if (sqlite3_prepare_v2(s->db, "SELECT count(*) FROM pragma_table_info(?1, ?2)", -1, &q, nullptr) ==
            SQLITE_OK) {
            sqlite3_bind_text(q, 1, tab.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(q, 2, sch.c_str(), -1, SQLITE_STATIC);
            if (sqlite3_step(q) == SQLITE_ROW)
                ncols = (int16_t)sqlite3_column_int(q, 0);
        }
        sqlite3_finalize(q);
        // The fault replaces only the two names; the column count and numbers still describe the
        // real table.
        bool longer = s->fault != nullptr && s->fault->kind == peer_fault::long_ins_name;
        put_name32(*ans, longer ? std::string(long_name_len, 'S')
                                : peer_name_out(s, sch == "main" ? s->user : sch));
        put_name32(*ans, longer ? std::string(long_name_len, 'T') : peer_name_out(s, tab));
        put_u16(*ans, (uint16_t)ncols);
        for (int16_t k = 0; k < ncols; ++k)
            put_u16(*ans, (uint16_t)k);
    }
    ans_end(*ans);
    return act_send;
}

peer_action fresh_identity(peer_session* s, const peer_request& r, wire_buf* ans)
{
    wire_reader rd = rd_open(r.body.p, r.body.n);
    std::string schema, table, sch, tab;
    if (!peer_read_name(rd, &schema) || !peer_read_name(rd, &table) || !peer_name_in(s, schema, &schema) ||
        !peer_name_in(s, table, &table))
        return bad(s, r, ans, "a name");
    // The value is read only to prove that the body has its eight bytes; it is not stored, and the
    // session is left unchanged.
    rd_i64(rd);
    if (!whole(rd))
        return bad(s, r, ans, "the identity value");
    if (!peer_resolve_table(s, schema, table, &sch, &tab))
        return peer_session_error(s, ans, r.stmt_id, r.cmd, err_no_table,
                                  "No such table: " + schema + "." + table);
    ans_simple(*ans, r.stmt_id, r.cmd, peer_session_mode(s));
    return act_send;
}

peer_action lob_put(peer_session* s, const peer_request& r, wire_buf* ans)
{
    wire_reader rd = rd_open(r.body.p, r.body.n);
    bytes_ref schema = rd_text_i32(rd, fldr_name_max);
    bytes_ref table = rd_text_i32(rd, fldr_name_max);
    rd_u16(rd); /* column */
    // The 21 bytes required here cover the direct reads through desc below, at offsets 9 to 12 and
    // 1 to 8, which bypass the reader's own bounds checks.
    if (rd.bad || rd_left(rd) < 21)
        return bad(s, r, ans, "names or descriptor");
    const uint8_t* desc = r.body.p + rd.off;
    bool d29 = (int32_t)get_u32(desc + 9) == -1;
    rd_bytes(rd, d29 ? 29 : 21);
    rd_u8(rd);
    bytes_ref data = rd_text_i32(rd, UINT32_MAX);
    // Command 63 takes either descriptor size, while the plain put takes only the 21-byte one.
    if (!whole(rd) || (d29 && r.cmd != cmd_fldr_lob_put_ex))
        return bad(s, r, ans, "LOB put fields");
    /* The names travel unconverted: as the client holds them. */
    std::string sch, tab;
    if (!peer_resolve_table(s, std::string(reinterpret_cast<const char*>(schema.p), schema.n),
                            std::string(reinterpret_cast<const char*>(table.p), table.n), &sch, &tab))
        return peer_session_error(s, ans, r.stmt_id, r.cmd, err_no_table, "");
    // An id is taken from the counter only once the body and the table have passed, so a refused
    // request uses up none. Any id other than -1 must already be in fldr_lobs.
    int64_t id = get_i64(desc + 1);
    int64_t len = 0;
    if (id == -1) {
        id = s->next_fldr_lob++;
    } else {
        auto it = s->fldr_lobs.find(id);
        if (it == s->fldr_lobs.end())
            return peer_session_error(s, ans, r.stmt_id, r.cmd, err_no_lob, "");
        // The length so far comes from the session's own record, not from the descriptor the
        // client sent. A put of 100 bytes with id -1 followed by one of 50 bytes with the returned
        // id answers 150.
        len = it->second;
    }
    len += data.n;
    s->fldr_lobs[id] = len;
    // A total of 2,147,483,647 still fits the short form; one byte more switches to kind 4, where
    // the 32-bit field holds -1 and the real length follows at the end.
    bool big = r.cmd == cmd_fldr_lob_put_ex || len > INT32_MAX;
    ans_head(*ans, r.stmt_id, r.cmd, 0, peer_session_mode(s));
    put_u8(*ans, big ? 4 : 2);
    put_i64(*ans, id);
    put_i32(*ans, big ? -1 : (int32_t)len);
    put_zeros(*ans, 8); /* group, file, page */
    if (big)
        put_i64(*ans, len);
    ans_end(*ans);
    return act_send;
}

peer_action interval(peer_session* s, const peer_request& r, wire_buf* ans)
{
    wire_reader rd = rd_open(r.body.p, r.body.n);
    int32_t a = rd_i32(rd);
    int32_t b = rd_i32(rd);
    uint8_t f = rd_u8(rd);
    // Only the three fixed fields are checked, since data of any length may follow. That remainder
    // is counted, not read: a body of 109 bytes answers 100 after the 9 fixed ones.
    if (rd.bad)
        return bad(s, r, ans, "interval fields");
    ans_head(*ans, r.stmt_id, r.cmd, 0, peer_session_mode(s));
    put_i32(*ans, a);
    put_i32(*ans, b);
    put_u8(*ans, f);
    put_i32(*ans, (int32_t)rd_left(rd));
    ans_end(*ans);
    return act_send;
}

peer_action link_tv(peer_session* s, const peer_request& r, wire_buf* ans)
{
    wire_reader rd = rd_open(r.body.p, r.body.n);
    std::string link, obj;
    if (!peer_read_name(rd, &link) || !peer_read_name(rd, &obj))
        return bad(s, r, ans, "a name");
    if (rd_i32(rd) != 1 || !whole(rd))
        return bad(s, r, ans, "the closing value 1");
    uint8_t kind = 0;
    std::string local;
    // The converted name serves the lookup alone; the answer echoes the names as received. A name
    // that cannot be converted is answered as kind 0, not as an error.
    if (link.empty() && peer_name_in(s, obj, &local)) {
        sqlite3_stmt* q = nullptr;
        if (sqlite3_prepare_v2(
                s->db,
                "SELECT type FROM sqlite_master WHERE type IN ('table', 'view') AND name = ?1 COLLATE NOCASE",
                -1, &q, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(q, 1, local.c_str(), -1, SQLITE_STATIC);
            // The query lets through only 'table' and 'view', so the first letter is enough to
            // tell them apart.
            if (sqlite3_step(q) == SQLITE_ROW)
                kind = sqlite3_column_text(q, 0)[0] == 't' ? 1 : 2;
        }
        sqlite3_finalize(q);
    }
    ans_head(*ans, r.stmt_id, r.cmd, 0, peer_session_mode(s));
    put_name16(*ans, link);
    put_name16(*ans, obj);
    put_u8(*ans, kind);
    ans_end(*ans);
    return act_send;
}

peer_action link_proc(peer_session* s, const peer_request& r, wire_buf* ans)
{
    wire_reader rd = rd_open(r.body.p, r.body.n);
    std::string n1, n2, n3;
    if (!peer_read_name(rd, &n1) || !peer_read_name(rd, &n2) || !peer_read_name(rd, &n3))
        return bad(s, r, ans, "a name");
    rd_u16(rd);
    if (rd_i32(rd) != 1 || !whole(rd))
        return bad(s, r, ans, "the closing value 1");
    ans_head(*ans, r.stmt_id, r.cmd, 0, peer_session_mode(s));
    put_name16(*ans, n1);
    put_name16(*ans, n2);
    put_name16(*ans, n3);
    put_u16(*ans, 0);
    ans_end(*ans);
    return act_send;
}

peer_action subscribe(peer_session* s, const peer_request& r, wire_buf* ans)
{
    // Applies to all the subscription commands, before the body is looked at.
    if (stmt_of(s, r.stmt_id) == nullptr)
        return peer_session_error(s, ans, r.stmt_id, r.cmd, err_bad_stmt, "");
    wire_reader rd = rd_open(r.body.p, r.body.n);
    // The settings are checked for their size alone, 4 + 2 + 32 + 4 + 4 = 46 bytes, and then
    // dropped.
    if (r.cmd == cmd_set_subscribe_log) {
        rd_i32(rd);
        rd_u16(rd);
        for (int k = 0; k < 4; ++k)
            rd_i64(rd);
        rd_i32(rd);
        rd_i32(rd);
        if (!whole(rd))
            return bad(s, r, ans, "subscription settings");
        ans_simple(*ans, r.stmt_id, r.cmd, peer_session_mode(s));
        return act_send;
    }
    int32_t v = rd_i32(rd);
    uint16_t w = rd_u16(rd);
    if (!whole(rd))
        return bad(s, r, ans, "subscription request");
    if (r.cmd == cmd_clear_subscribe) {
        if (v != -1 || w != 0xFFFF)
            return bad(s, r, ans, "a clear carries -1 and 65535");
        ans_simple(*ans, r.stmt_id, r.cmd, peer_session_mode(s));
        return act_send;
    }
    // For the single read both values are accepted as they come; the count is not checked for
    // either read.
    if (r.cmd == cmd_get_subscribe_orderly && w != 0xFFFF)
        return bad(s, r, ans, "an orderly read carries 65535");
    bool times = r.cmd == cmd_get_subscribe_orderly;
    ans_head(*ans, r.stmt_id, r.cmd, 0, peer_session_mode(s));
    // These calls overwrite fields inside the header that ans_head has just laid down, so they
    // must come after it; the put calls further down append the body.
    set_i64(*ans, 20, 1);
    set_i64(*ans, 28, 2);
    set_i64(*ans, 36, 3);
    set_i64(*ans, 44, 4);
    // Counts the record text only. The two times that may follow are announced by the flag at 61,
    // so flag and times must both depend on the same condition.
    set_i32(*ans, 52, (int32_t)(sizeof sub_record - 1));
    set_u8(*ans, 56, 1);
    set_i32(*ans, 57, 0);
    set_u16(*ans, 61, times ? 1 : 0);
    put_bytes(*ans, sub_record, sizeof sub_record - 1);
    if (times) {
        put_i64(*ans, sub_first_time);
        put_i64(*ans, sub_last_time);
    }
    ans_end(*ans);
    return act_send;
}

/* The answers whose body the client copies whole: what big-body enlarges. */
bool copied_whole(uint16_t cmd)
{
    // A command whose answer gains a body the client copies whole must be added here, or the
    // big-body fault passes it by.
    switch (cmd) {
    case cmd_fldr_get_table_info:
    case cmd_fldr_get_col_info:
    case cmd_fldr_get_index_info:
    case cmd_fldr_col_fun_info:
    case cmd_fldr_get_table_mpp_info:
    case cmd_fldr_clr:
    case cmd_fldr_interval:
    case cmd_link_get_tv:
    case cmd_link_get_proc:
    case cmd_get_subscribe_orderly:
    case cmd_get_subscribe_singlely:
        return true;
    default:
        return false;
    }
}

// XA and the loader's own commands are taken out first, so the switch sees only what
// peer_fldr_command declines. The default sends everything else to subscribe, which answers an
// unrecognised command with a record; callers must therefore pass extended commands only, and a
// new one needs its own case.
peer_action dispatch(peer_session* s, const peer_request& r, wire_buf* ans)
{
    if (r.cmd == cmd_xa)
        return peer_xa_handle(s, r, ans);
    if (peer_fldr_command(r.cmd))
        return peer_fldr_handle(s, r, ans);
    switch (r.cmd) {
    case cmd_check_tab_fast_ins:
        return check_fast_ins(s, r, ans);
    case cmd_fldr_fresh_identity:
        return fresh_identity(s, r, ans);
    case cmd_fldr_lob_put:
    case cmd_fldr_lob_put_ex:
        return lob_put(s, r, ans);
    case cmd_fldr_interval:
        return interval(s, r, ans);
    case cmd_link_get_tv:
        return link_tv(s, r, ans);
    case cmd_link_get_proc:
        return link_proc(s, r, ans);
    default:
        return subscribe(s, r, ans);
    }
}

} // namespace

peer_action peer_ext_handle(peer_session* s, const peer_request& r, wire_buf* ans)
{
    peer_action act = dispatch(s, r, ans);
    // Only a successful answer that is to be sent is enlarged; errors keep their size. The size
    // test comes before the return code is read, so that the read stays inside the buffer.
    if (s->fault != nullptr && s->fault->kind == peer_fault::big_body && copied_whole(r.cmd) &&
        act == act_send && ans->size() >= head_len && get_u32(ans->data() + off_rc) == 0) {
        put_zeros(*ans, big_body_extra);
        // The handler already closed the answer before the zeros were added, so it has to be
        // closed again over the longer body.
        ans_end(*ans);
    }
    return act;
}

} // namespace rvi::peer
