/* LOB, BFILE and data-at-execution commands. */
#include "peer/peer_lobcmd.h"

#include "peer/peer_bfile.h"

namespace rvi::peer {

namespace {

// Answers the LOB, BFILE and data-at-execution commands of a session. peer_lob_handle finds the
// LOB and its value for the commands that name exactly one, then calls a handler, which checks the
// request and appends the answer to ans; refusals go through error. Reads use the value kept in
// the LOB's view, while a truncation edits a copy and stores it back. Written pieces gather in the
// store's single writing slot and reach the LOB with the last piece, when a write to another LOB
// begins, or through peer_lob_finish_write. Streamed parameters collect in the statement or in a
// LOB it owns.
peer_action error(peer_session* s, wire_buf* ans, const peer_request& r, int32_t code,
                  const std::string& text = "")
{
    return peer_session_error(s, ans, r.stmt_id, r.cmd, code, text);
}

const uint8_t* bytes_of(const std::string& v)
{
    return reinterpret_cast<const uint8_t*>(v.data());
}

/* The continuation position of a read that goes on at `next`. */
peer_lob_pos pos_of(int64_t next)
{
    peer_lob_pos p;
    // The low 32 bits go to page and the next 16 to file: position 0x100000005 becomes file 1,
    // page 5. get_data_offset puts the two together again.
    p.file = (int16_t)(uint16_t)((uint64_t)next >> 32);
    p.page = (int32_t)(uint32_t)next;
    p.value = next;
    return p;
}

/* The byte offset a GET_DATA request continues at. */
uint64_t get_data_offset(const peer_lob_req& q)
{
    // The unsigned casts come first so that nothing is sign-extended: a page that pos_of stored as
    // a negative number gives its old offset back.
    return (uint64_t)(uint16_t)q.cur_file << 32 | (uint32_t)q.cur_page;
}

/* The LOB a request names, with its current value. */
int32_t lob_value(peer_session* s, int64_t id, peer_lob** l, std::string* v)
{
    *l = peer_lob_find(&s->lobs, id);
    if (*l == nullptr)
        return err_no_lob;
    return peer_lob_get(s->db, **l, v);
}

/* Replaces a LOB's value; a row written gets a new change stamp. */
int32_t store_value(peer_session* s, peer_lob* l, std::string v)
{
    std::string written;
    int32_t code = peer_lob_set(s->db, &s->lobs, l, std::move(v), &written);
    // A held LOB leaves written empty, so the catalog is touched only for a value that went to a
    // table row.
    if (code == 0 && !written.empty())
        peer_catalog_touch(s->cat.get(), {written});
    return code;
}

/* Byte offset of unit `units` of a value (characters of TEXT, else bytes). */
size_t byte_at(bool text, const std::string& v, uint64_t units)
{
    if (text)
        return peer_utf8_offset(bytes_of(v), v.size(), units);
    // An offset past the end gives the size, as peer_utf8_offset does for TEXT.
    return units < v.size() ? (size_t)units : v.size();
}

/* A piece of character data must be whole characters of the session's code page; its unit
 * count, when it differs from its bytes, must be their number. */
bool units_agree(const peer_session* s, const bytes_ref& piece, uint32_t units)
{
    // A count equal to the bytes passes without decoding. In UTF-8, three characters of two bytes
    // each pass with 6 or with 3 units, but not with 4.
    if (units == piece.n)
        return true;
    uint64_t chars = 0;
    return peer_text_chars(s->opt->cp_selector, piece.p, piece.n, &chars) && chars == units;
}

/* The commands below name a LOB the session holds: l and its current value v. */

/* The reads below take the value from the LOB's view (peer_lob_read_view): its characters are
 * counted once, and a piece of TEXT starts where the last one ended without a walk from the start. */

peer_action on_lob_len(peer_session* s, const peer_request& r, peer_lob* l, const std::string& v,
                       wire_buf* ans)
{
    // For TEXT this count stays in the view, so later reads of the unchanged value do not count
    // again.
    ans_lob_len(*ans, r.stmt_id, peer_session_mode(s), s->opt->lob_len64 != 0,
                (int64_t)peer_lob_view_units(l, v));
    return act_send;
}

peer_action on_lob_read(peer_session* s, const peer_request& r, peer_lob* l, const std::string& v,
                        wire_buf* ans)
{
    const peer_lob_req& q = r.lob;
    uint64_t units = peer_lob_view_units(l, v);
    // An offset equal to the length gets the end answer rather than an empty piece, and so does
    // any read of an empty value. The cast makes a negative offset huge, so it ends here too.
    if ((uint64_t)q.offset >= units) {
        ans_lob_end(*ans, r.stmt_id, r.cmd, peer_session_mode(s));
        return act_send;
    }
    size_t from = peer_lob_view_byte_at(l, v, (uint64_t)q.offset);
    size_t n = 0;
    uint64_t got = 0;
    if (l->text) {
        /* At most the characters asked, in at most 32,768 bytes, ending at a character: the bytes
         * first (a piece never looks past them), then the characters among them. */
        size_t room = peer_utf8_cut(bytes_of(v) + from, v.size() - from, lob_piece_max);
        // When room holds fewer characters than asked, peer_utf8_offset returns room, so the
        // tighter limit wins. Of 20,000 two-byte characters asked at once, 32,768 bytes are cut
        // off, which is 16,384 characters, and the next read starts at offset 16,384.
        n = peer_utf8_offset(bytes_of(v) + from, room, (uint64_t)q.piece_size);
        got = peer_utf8_chars(bytes_of(v) + from, n);
        // peer_lob_view_byte_at left the start of this piece as the place kept; moving it to the
        // end lets a sequential read go on without any walk.
        peer_lob_view_keep(l, (uint64_t)q.offset + got, from + n);
    } else {
        n = v.size() - from < (size_t)q.piece_size ? v.size() - from : (size_t)q.piece_size;
        got = n;
    }
    // The position counts in units, like the offset of the request, so for TEXT it must advance by
    // got and not by the byte count n.
    int64_t next = q.offset + (int64_t)got;
    s->map.piece_at = head_len + 1;
    s->map.piece_max = lob_piece_max;
    ans_lob_read(*ans, r.stmt_id, peer_session_mode(s), s->opt->lob_len64 != 0, (uint64_t)next >= units,
                 pos_of(next), bytes_of(v) + from, (uint32_t)n);
    return act_send;
}

/* Byte offset of unit `units` of the value a write builds (its size past the end), from the
 * nearest of the place the last piece ended and the start. */
size_t write_byte_at(bool text, const peer_lob_write& w, uint64_t units)
{
    if (units >= w.units)
        return w.value.size();
    if (!text)
        return (size_t)units;
    const auto* p = bytes_of(w.value);
    // at_unit and at_byte must always describe the same place. Pieces sent in order start exactly
    // there, so the walk is empty; an earlier offset is found from the start.
    if (units >= w.at_unit)
        return w.at_byte + peer_utf8_offset(p + w.at_byte, w.value.size() - w.at_byte, units - w.at_unit);
    return peer_utf8_offset(p, w.value.size(), units);
}

/* Stores the value being written, and forgets it. */
int32_t store_written(peer_session* s)
{
    peer_lob_write& w = s->lobs.writing;
    // With no write under way this succeeds, so callers need not check first.
    if (w.id == 0)
        return 0;
    peer_lob* l = peer_lob_find(&s->lobs, w.id);
    std::string v;
    v.swap(w.value);
    // The slot is cleared before the store is tried, so a failed store ends the write as well and
    // its pieces are gone. The LOB had to be looked up before this, while w.id was still set.
    w = peer_lob_write();
    return l == nullptr ? err_no_lob : store_value(s, l, std::move(v));
}

peer_action on_lob_write(peer_session* s, const peer_request& r, wire_buf* ans)
{
    const peer_lob_req& q = r.lob;
    int64_t id = q.id.lob;
    peer_lob_write& w = s->lobs.writing;
    if (w.id != 0 && w.id != id) { /* another LOB's write was left unfinished */
        // A failure to store the former LOB is answered as this request's error, and nothing of
        // the new piece is applied.
        int32_t code = store_written(s);
        if (code != 0)
            return error(s, ans, r, code);
    }
    if (id == -1) { /* a locator without a LOB: the first write makes one */
        // Owner 0 gives the LOB to the session, so peer_lob_drop leaves it alone. The answer
        // carries the new id, which the next pieces must name: another -1 would make another LOB.
        int32_t code = peer_lob_hold(&s->lobs, q.id.text != 0, std::string(), 0, false, &id);
        if (code != 0)
            return error(s, ans, r, code);
    }
    peer_lob* l = peer_lob_find(&s->lobs, id);
    if (l == nullptr)
        return error(s, ans, r, err_no_lob);
    // The first piece loads the whole current value into the slot and later pieces edit that copy.
    // The LOB itself keeps its old value until store_written runs.
    if (w.id != id) {
        std::string v;
        int32_t code = peer_lob_get(s->db, *l, &v);
        if (code != 0)
            return error(s, ans, r, code);
        w.id = id;
        w.units = peer_lob_units(l->text, v);
        w.value = std::move(v);
        w.at_unit = 0;
        w.at_byte = 0;
    }
    // A character split over two pieces would put the unit counts and the place kept out of step
    // with the bytes.
    if (l->text && !peer_utf8_whole(q.piece.p, q.piece.n))
        return error(s, ans, r, err_bad_msg, "LOB write: the piece is not whole characters");
    // An offset equal to the length is an append; a gap after the end is never filled.
    if ((uint64_t)q.offset > w.units)
        return error(s, ans, r, err_lob_range, "LOB write beyond the end of the value");
    if (!l->in_table && w.value.size() + q.piece.n > s->lobs.max_held)
        return error(s, ans, r, err_lob_size);
    const uint64_t at = (uint64_t)q.offset;
    uint64_t k = l->text ? peer_utf8_chars(q.piece.p, q.piece.n) : q.piece.n;
    size_t from = write_byte_at(l->text, w, at);
    // A piece replaces as many units as it has, not as many bytes. Writing "x" at offset 1 of
    // "aéb" gives from 1 and to 3, so both bytes of "é" go and "axb" remains. A piece that reaches
    // the end replaces all that is left.
    size_t to = at + k >= w.units ? w.value.size()
                                  : from + (l->text ? peer_utf8_offset(bytes_of(w.value) + from,
                                                                       w.value.size() - from, k)
                                                    : (size_t)k);
    w.value.replace(from, to - from, reinterpret_cast<const char*>(q.piece.p), q.piece.n);
    // Only the units that overlap the old value are taken off: 4 units written at offset 8 of 10
    // overlap 2, so the new length is 10 - 2 + 4 = 12.
    const uint64_t over = w.units - at < k ? w.units - at : k;
    w.units = w.units - over + k;
    w.at_unit = at + k;
    w.at_byte = from + q.piece.n;
    if ((q.piece_flags & 2) != 0) { /* the write's last piece */
        // This clears the slot w refers to, so the answer below is built from k, id and next
        // alone.
        int32_t code = store_written(s);
        if (code != 0)
            return error(s, ans, r, code);
    }
    int64_t next = q.offset + (int64_t)k;
    ans_lob_write(*ans, r.stmt_id, peer_session_mode(s), s->opt->lob_len64 != 0, (int32_t)k, id,
                  pos_of(next));
    return act_send;
}

peer_action on_lob_trunc(peer_session* s, const peer_request& r, peer_lob* l, std::string v, wire_buf* ans)
{
    const peer_lob_req& q = r.lob;
    // Truncation only shortens; the current length itself is allowed. A negative length becomes
    // huge through the cast and is refused.
    if ((uint64_t)q.length > peer_lob_units(l->text, v))
        return error(s, ans, r, err_lob_range, "LOB truncate beyond the end of the value");
    // The length is in units, so it is turned into bytes first: "aéb" cut to 2 units keeps 3
    // bytes.
    v.resize(byte_at(l->text, v, (uint64_t)q.length));
    int32_t code = store_value(s, l, std::move(v));
    if (code != 0)
        return error(s, ans, r, code);
    ans_lob_trunc(*ans, r.stmt_id, peer_session_mode(s), s->opt->lob_len64 != 0, q.length, q.id.lob);
    return act_send;
}

peer_action on_get_data(peer_session* s, const peer_request& r, const peer_lob* l, const std::string& v,
                        wire_buf* ans)
{
    const peer_lob_req& q = r.lob;
    // This position counts in bytes even for TEXT, unlike the offset of on_lob_read.
    uint64_t from = get_data_offset(q);
    // A TEXT position inside a character is refused. One exactly at the end passes and yields an
    // empty last piece.
    if (from > v.size() || (l->text && !peer_utf8_whole(bytes_of(v) + from, v.size() - from)))
        return error(s, ans, r, err_lob_range, "get data: the position is not in the value");
    size_t left = v.size() - (size_t)from;
    size_t n = left < (size_t)q.piece_size ? left : (size_t)q.piece_size;
    // The piece is cut back to a character boundary: 4 bytes asked of "aéé" give 3, and the next
    // request goes on at byte 3.
    if (l->text)
        n = peer_utf8_cut(bytes_of(v) + from, left, (size_t)q.piece_size);
    // Without this refusal the next position would equal the present one, and a client following
    // it would never reach the end.
    if (n == 0 && left > 0)
        return error(s, ans, r, err_lob_range, "get data: a piece too small for one character");
    uint64_t next = from + n;
    peer_lob_pos p = pos_of((int64_t)next);
    s->map.piece_at = head_len + 1;
    s->map.piece_max = (uint32_t)q.piece_size;
    ans_get_data(*ans, r.stmt_id, peer_session_mode(s), next >= v.size(), p, bytes_of(v) + from, (uint32_t)n);
    return act_send;
}

peer_action on_get_data_arr(peer_session* s, const peer_request& r, wire_buf* ans)
{
    if (s->stmts.find(r.stmt_id) == s->stmts.end())
        return error(s, ans, r, err_bad_stmt);
    std::vector<std::string> values;
    uint64_t total = 0;
    for (const peer_lob_id& e : r.lob_arr.entries) {
        peer_lob* l = nullptr;
        std::string v;
        // One LOB that cannot be read refuses the whole request; no partial list is sent.
        int32_t code = lob_value(s, e.lob, &l, &v);
        if (code != 0)
            return error(s, ans, r, code, "LOB " + std::to_string(e.lob) + ": " + peer_err_text(code));
        total += v.size();
        // The limit is on the sum, tested after each value so that reading stops at the first one
        // that exceeds it. An id listed twice counts twice.
        if (total > s->opt->max_result_bytes)
            return error(s, ans, r, err_result_size);
        values.push_back(std::move(v));
    }
    s->map.arr_answer = true;
    ans_get_data_arr(*ans, r.stmt_id, peer_session_mode(s), values);
    return act_send;
}

peer_action on_bfile_read(peer_session* s, const peer_request& r, wire_buf* ans)
{
    const peer_bfile_req& q = r.bfile_read;
    std::string alias(reinterpret_cast<const char*>(q.dir.p), q.dir.n);
    std::string file(reinterpret_cast<const char*>(q.file.p), q.file.n);
    std::string bytes;
    bool at_end = false;
    int32_t code = peer_bfile_read(s->cat.get(), s->opt->bfile_dirs, alias, file, q.id, q.offset,
                                   (uint32_t)q.length, &bytes, &at_end);
    // The end of the file is a normal outcome and must be tested before the general error check,
    // or it would be answered as a failure.
    if (code == rc_lob_end) {
        ans_lob_end(*ans, r.stmt_id, r.cmd, peer_session_mode(s));
        return act_send;
    }
    if (code != 0)
        return error(s, ans, r, code, "BFILE " + alias + ":" + file + ": " + peer_err_text(code));
    s->map.piece_at = head_len + 1;
    s->map.piece_max = (uint32_t)q.length;
    ans_bfile_read(*ans, r.stmt_id, peer_session_mode(s), at_end, bytes_of(bytes), (uint32_t)bytes.size());
    return act_send;
}

/* The statement a data-at-execution command names; it must have been prepared. */
peer_stmt* dae_stmt(peer_session* s, const peer_request& r, int32_t* code)
{
    auto it = s->stmts.find(r.stmt_id);
    if (it == s->stmts.end()) {
        *code = err_bad_stmt;
        return nullptr;
    }
    peer_stmt* st = &it->second;
    // on_put_data makes this id the owner of new streams and compares it on later pieces, so it
    // has to be set before either happens.
    st->id = r.stmt_id;
    *code = st->prepared == nullptr && st->proc == nullptr ? err_not_prepared : 0;
    return *code == 0 ? st : nullptr;
}

peer_action on_put_data(peer_session* s, const peer_request& r, wire_buf* ans)
{
    int32_t code = 0;
    peer_stmt* st = dae_stmt(s, r, &code);
    if (st == nullptr)
        return error(s, ans, r, code);
    const peer_put_data_req& q = r.put;
    int nparams = peer_stmt_param_count(st);
    if (q.param_no > nparams)
        return error(s, ans, r, err_bad_msg,
                     "put data: parameter " + std::to_string(q.param_no) + " of " + std::to_string(nparams));
    if (!units_agree(s, q.piece, q.units))
        return error(s, ans, r, err_bad_msg, "put data: the unit count does not match the piece");
    // Subtracting from the limit avoids a sum that could wrap. It needs pieces_bytes to stay
    // within the limit, which this test ensures for the pieces appended below.
    if (q.piece.n > s->opt->max_lob_bytes - st->pieces_bytes)
        return error(s, ans, r, err_lob_size);
    if (r.cmd == cmd_put_data) {
        st->pieces[q.param_no].append(reinterpret_cast<const char*>(q.piece.p), q.piece.n);
        st->pieces_bytes += q.piece.n;
        ans_simple(*ans, r.stmt_id, r.cmd, peer_session_mode(s));
        return act_send;
    }
    /* PUT_DATA2: into the LOB the descriptor names, a new one for the empty head (LOB id -1). */
    int64_t id = peer_lob_desc_id(q.desc.p, q.desc.n);
    // Without types from PRE_EXEC, a unit count that differs from the byte count marks the data as
    // text. The outcome matters only when a LOB is made below; an existing stream keeps its own
    // flag.
    bool text = q.units != q.piece.n;
    if ((size_t)q.param_no <= st->pre_exec.size())
        text = st->pre_exec[(size_t)q.param_no - 1].type == dt_text;
    if (id == -1) {
        // The LOB is marked as a stream of this statement, which the check below demands of every
        // later piece. The client learns its id from the descriptor in the answer.
        code = peer_lob_hold(&s->lobs, text, std::string(), st->id, true, &id);
        if (code != 0)
            return error(s, ans, r, code);
    }
    peer_lob* l = peer_lob_find(&s->lobs, id);
    if (l == nullptr || l->in_table || !l->stream || l->owner_stmt != st->id)
        return error(s, ans, r, err_no_lob,
                     "put data: LOB " + std::to_string(id) + " is not a stream of this statement");
    // The longer value goes through store_value rather than straight into l->value, so that the
    // store's count of held bytes and its limit stay true.
    std::string v = l->value;
    v.append(reinterpret_cast<const char*>(q.piece.p), q.piece.n);
    code = store_value(s, l, std::move(v));
    if (code != 0)
        return error(s, ans, r, code);
    peer_lob_desc d;
    d.kind = s->opt->lob_kind4 ? 4 : 2;
    d.id = id;
    // This is the length of everything streamed so far, not of this piece.
    d.length = peer_lob_units(l->text, l->value);
    wire_buf desc;
    peer_lob_put_stream_desc(desc, d);
    ans_put_data2(*ans, r.stmt_id, peer_session_mode(s), desc);
    return act_send;
}

peer_action on_pre_exec(peer_session* s, const peer_request& r, wire_buf* ans)
{
    int32_t code = 0;
    peer_stmt* st = dae_stmt(s, r, &code);
    if (st == nullptr)
        return error(s, ans, r, code);
    int nparams = peer_stmt_param_count(st);
    // The count must match exactly, since on_put_data looks types up by parameter number; the new
    // list replaces any earlier one.
    if ((int)r.pre_exec.size() != nparams)
        return error(s, ans, r, err_param_count,
                     "The statement has " + std::to_string(nparams) + " parameters, the request " +
                         std::to_string(r.pre_exec.size()));
    st->pre_exec = r.pre_exec;
    ans_simple(*ans, r.stmt_id, r.cmd, peer_session_mode(s));
    return act_send;
}

peer_action on_clear_blob(peer_session* s, const peer_request& r, wire_buf* ans)
{
    auto it = s->stmts.find(r.stmt_id);
    // The statement only has to exist here; unlike in dae_stmt it need not be prepared.
    if (it == s->stmts.end())
        return error(s, ans, r, err_bad_stmt);
    peer_stmt* st = &it->second;
    st->id = r.stmt_id;
    peer_stmt_drop_dae(s, st);
    ans_simple(*ans, r.stmt_id, r.cmd, peer_session_mode(s));
    return act_send;
}

} // namespace

// This list and the switch in peer_lob_handle must change together: a command added only here
// would be answered with err_unknown_cmd.
bool peer_lob_command(uint16_t cmd)
{
    switch (cmd) {
    case cmd_get_lob_len:
    case cmd_get_lob_data:
    case cmd_set_lob_data:
    case cmd_lob_truncate:
    case cmd_get_data:
    case cmd_get_data_arr:
    case cmd_put_data:
    case cmd_put_data2:
    case cmd_pre_exec:
    case cmd_clear_blob:
        return true;
    default:
        return false;
    }
}

// Stores a write whose last piece has not come, with the result of peer_lob_set or err_no_lob when
// its LOB is gone. The slot is empty afterwards, even on failure.
int32_t peer_lob_finish_write(peer_session* s)
{
    return store_written(s);
}

peer_action peer_lob_handle(peer_session* s, const peer_request& r, wire_buf* ans)
{
    // SET_LOB_DATA is left out because it may name no LOB yet (-1) and works on the writing slot;
    // GET_DATA_ARR names a list, and a BFILE read names a file.
    bool names_one = r.cmd == cmd_get_lob_len || (r.cmd == cmd_get_lob_data && !r.bfile) ||
                     r.cmd == cmd_lob_truncate || r.cmd == cmd_get_data;
    peer_lob* l = nullptr;
    std::string v;
    // For reads cur is pointed into the store, where the value stays good only until the store is
    // next changed or read for another value; handlers must finish with it before that.
    const std::string* cur = &v;
    if (names_one) {
        l = peer_lob_find(&s->lobs, r.lob.id.lob);
        if (l == nullptr)
            return error(s, ans, r, err_no_lob);
        /* A read takes the value in place: a piece of a large one costs only itself. */
        int32_t code = r.cmd != cmd_lob_truncate ? peer_lob_read_view(s->db, &s->lobs, l, &cur)
                                                 : lob_value(s, r.lob.id.lob, &l, &v);
        if (code != 0)
            return error(s, ans, r, code);
    }
    switch (r.cmd) {
    case cmd_get_lob_len:
        return on_lob_len(s, r, l, *cur, ans);
    case cmd_get_lob_data:
        return r.bfile ? on_bfile_read(s, r, ans) : on_lob_read(s, r, l, *cur, ans);
    case cmd_set_lob_data:
        return on_lob_write(s, r, ans);
    case cmd_lob_truncate:
        // Truncation needs its own copy, because peer_lob_set drops the value kept in the view
        // before it writes the new one.
        return on_lob_trunc(s, r, l, std::move(v), ans);
    case cmd_get_data:
        return on_get_data(s, r, l, *cur, ans);
    case cmd_get_data_arr:
        return on_get_data_arr(s, r, ans);
    case cmd_put_data:
    case cmd_put_data2:
        return on_put_data(s, r, ans);
    case cmd_pre_exec:
        return on_pre_exec(s, r, ans);
    case cmd_clear_blob:
        return on_clear_blob(s, r, ans);
    default:
        return error(s, ans, r, err_unknown_cmd);
    }
}

} // namespace rvi::peer
