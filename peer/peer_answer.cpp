/* Writing answers.  Offsets are those of the client's response readers; fields the peer has no
 * value for are written as 0. */
#include "peer/peer_answer.h"

#include "peer/peer_objtype.h"

#include <string.h>

namespace rvi::peer {

namespace {

/* A name cut to 128 bytes without splitting a UTF-8 sequence. */
std::string cut_name(const std::string& s)
{
    if (s.size() <= name_max)
        return s;
    // s[n] is the first byte that gets dropped. While it is a continuation byte (10xxxxxx) the cut
    // would fall inside a character, so n moves back to that character's lead byte, which is then
    // dropped too. A three-byte character at bytes 127 to 129 gives n = 128, then 127, and the
    // name keeps 127 bytes.
    size_t n = name_max;
    while (n > 0 && ((uint8_t)s[n] & 0xC0) == 0x80)
        --n;
    return s.substr(0, n);
}

// The length written is that of the text after the cut, so length and bytes agree. The cut itself
// counts bytes and may split a UTF-8 character; names therefore go through cut_name first.
void put_text_i32(wire_buf& b, const std::string& s, size_t limit)
{
    size_t n = s.size() < limit ? s.size() : limit;
    put_i32(b, (int32_t)n);
    put_bytes(b, s.data(), n);
}

// The length takes a single byte, so limit must not exceed 255.
void put_text_u8(wire_buf& b, const std::string& s, size_t limit)
{
    size_t n = s.size() < limit ? s.size() : limit;
    put_u8(b, (uint8_t)n);
    put_bytes(b, s.data(), n);
}

} // namespace

// Starts an answer: whatever b held is discarded and the head is zeroed, so head fields that
// nobody sets read as 0. Afterwards the set_ calls fill the head in place and the put_ calls
// append to the body. The length field stays 0 until ans_end.
void ans_head(wire_buf& b, int32_t stmt_id, uint16_t cmd, int32_t rc, int16_t mode)
{
    b.assign(head_len, 0);
    set_i32(b, off_stmt, stmt_id);
    set_u16(b, off_cmd, cmd);
    set_i32(b, off_rc, rc);
    set_u16(b, off_mode, (uint16_t)mode);
}

// The length counts the body only, so an answer without a body gets 0. Call it after the last
// append; calling it again after a later change simply recomputes the length.
void ans_end(wire_buf& b)
{
    set_i32(b, off_len, (int32_t)(b.size() - head_len));
}

// With an empty text this is four zero 32-bit words, the form the successful startup and login
// answers carry ahead of their own values.
void ans_error_block(wire_buf& b, const std::string& text)
{
    put_i32(b, 0);
    put_i32(b, 0);
    put_i32(b, 0);
    put_text_i32(b, text, err_text_max);
}

// The code travels in the head's rc field, not in the error block, which holds only the text.
void ans_error(wire_buf& b, int32_t stmt_id, uint16_t cmd, int16_t mode, int32_t code,
               const std::string& text)
{
    ans_head(b, stmt_id, cmd, code, mode);
    ans_error_block(b, text);
    ans_end(b);
}

void ans_simple(wire_buf& b, int32_t stmt_id, uint16_t cmd, int16_t mode)
{
    ans_head(b, stmt_id, cmd, 0, mode);
    ans_end(b);
}

void ans_startup_ok(wire_buf& b, int32_t stmt_id, const peer_startup_ans& a)
{
    /* The startup answers carry no server mode: the client never looks for a notice in them. */
    ans_head(b, stmt_id, cmd_startup_ok, 0, 0);
    set_i32(b, 20, a.ssl_mode);
    set_i32(b, 28, a.cp_selector);
    set_i32(b, 32, a.cpr_mode);
    set_i32(b, 36, a.case_flag);
    set_u8(b, 40, a.kx_mode);
    set_u8(b, 41, a.enc_flag);
    set_u8(b, 42, a.result_form);
    set_u8(b, 43, a.cpr_algo);
    set_u8(b, 45, a.crc_mode);
    set_u8(b, 47, a.login_form);
    set_u16(b, 48, a.level);
    ans_error_block(b, std::string());
    put_text_i32(b, a.version, name_max);
    // The optional parts below follow one another without tags, so their order and conditions are
    // part of the format. With enc_flag 2 and kx_mode 1, for example, the cipher id (4 bytes), the
    // key length (4), the key (64) and the digest id (4) add 76 bytes.
    if (a.ukey) {
        put_u16(b, (uint16_t)a.ukey_chal.size());
        put_bytes(b, a.ukey_chal.data(), a.ukey_chal.size());
    }
    if (a.enc_flag != 0)
        put_i32(b, a.cipher_id);
    // dh_pub must point to at least 64 bytes, since the length is fixed here and not taken from
    // the answer's data.
    if (a.kx_mode == 1) {
        put_i32(b, 64);
        put_bytes(b, a.dh_pub, 64);
    }
    if (a.enc_flag == 2)
        put_i32(b, a.digest_id);
    // A session id of 0 means none: the field is left out, not written as 0.
    if (a.session_id != 0)
        put_i64(b, a.session_id);
    ans_end(b);
}

void ans_startup_refused(wire_buf& b, int32_t stmt_id, int32_t code, const std::string& text)
{
    ans_head(b, stmt_id, cmd_startup_refused, code, 0);
    ans_error_block(b, text);
    ans_end(b);
}

// The head fields are set by offset, so their order here does not matter; the body from
// ans_error_block on is read in sequence, so there it does.
void ans_login_ok(wire_buf& b, int32_t stmt_id, int16_t mode, const peer_login_ans& a)
{
    ans_head(b, stmt_id, cmd_login, 0, mode);
    set_i32(b, 29, a.isolation);
    set_u8(b, 33, a.case_flag);
    set_u16(b, 35, a.mode);
    set_u16(b, 37, a.status);
    set_u16(b, 40, (uint16_t)a.db_time_zone);
    set_i32(b, 44, a.msg_kib);
    set_u8(b, 50, a.ctrl_node);
    set_u8(b, 51, a.lob_len64);
    set_u8(b, 42, a.rw ? 1 : 0);
    set_u8(b, 43, a.lob_fmt);
    set_u8(b, 39, a.exec_opt);
    set_u8(b, 52, a.demoted);
    ans_error_block(b, std::string());
    put_text_i32(b, cut_name(a.server_name), name_max);
    put_text_i32(b, cut_name(a.schema), name_max);
    put_i32(b, 0); /* values A and B: empty */
    put_i32(b, 0);
    put_i32(b, 0); /* values C, D, E */
    put_i32(b, 0);
    put_i32(b, 0);
    put_i32(b, 0); /* value F: empty */
    put_text_i32(b, cut_name(a.catalog), name_max);
    // Head byte 42 carries the same flag, which is how a reader can tell that the standby host,
    // its port and the word after it are present.
    if (a.rw) {
        put_text_i32(b, cut_name(a.standby_host), name_max);
        put_i32(b, a.standby_port);
        put_u16(b, 0);
    }
    put_zeros(b, 8);
    put_u8(b, 1); /* the default formats, then the session's own where it has one */
    // Five format slots, each with a one-byte length. Only slot 2, the timestamp format, can carry
    // a session value; a length of 0 in a slot stands for the default.
    for (int i = 0; i < 5; ++i) {
        if (i == 2 && !a.timestamp_format.empty())
            put_text_u8(b, a.timestamp_format, 75);
        else
            put_u8(b, 0);
    }
    put_text_u8(b, cut_name(a.effective_user), name_max);
    // Trailing fields depend on the protocol level, so a peer at a lower level gets a shorter
    // body: nothing extra up to level 3, one byte for 4 to 8, and 13 bytes from 9 on.
    if (a.level > 3)
        put_u8(b, 0);
    if (a.level > 8) {
        put_i32(b, 0); /* not a cluster: node bits 0, row numbers of 48 bits */
        put_i32(b, 0);
        put_i32(b, 0);
    }
    ans_end(b);
}

// The new statement's id goes into the head's statement field; there is no body.
void ans_stmt_allocated(wire_buf& b, int32_t new_id, int16_t mode)
{
    ans_head(b, new_id, cmd_stmt_allocate, 0, mode);
    ans_end(b);
}

// Appends the type forms in column order and skips columns of other types. No count or column
// number is written, so a reader must match the forms to the object columns by order.
void ans_obj_trees(wire_buf& b, const std::vector<peer_desc>& cols)
{
    for (const peer_desc& d : cols) {
        if (!peer_is_obj_dtype(d.type))
            continue;
        const std::vector<uint8_t> f = peer_objtype_form(d.type_name);
        b.insert(b.end(), f.begin(), f.end());
    }
}

// Layout: a fixed part of 32 bytes (four 32-bit words, four 16-bit words, four 16-bit name
// lengths), then the four names back to back, then the optional parts. ans_break relies on this:
// the first name's length is at 24 and its bytes start at 32.
void ans_desc(wire_buf& b, const peer_desc& d)
{
    std::string names[4] = {cut_name(d.name), cut_name(d.type_name), cut_name(d.table), cut_name(d.schema)};
    put_i32(b, d.type);
    put_i32(b, d.length);
    put_i32(b, d.scale_word);
    put_i32(b, d.nullable);
    // The two flag bits are forced to match lob_loc and fe, whatever d.flags says, because they
    // announce the optional parts written at the end. A bit that disagreed would shift the reading
    // of everything after this descriptor.
    uint16_t flags = (uint16_t)(d.lob_loc ? d.flags | desc_flag_lob_loc : d.flags & ~desc_flag_lob_loc);
    flags = (uint16_t)(d.fe ? flags | desc_flag_fe_info : flags & ~desc_flag_fe_info);
    put_u16(b, flags);
    put_u16(b, 0);
    put_u16(b, 0);
    put_u16(b, d.direction);
    for (const std::string& s : names)
        put_u16(b, (uint16_t)s.size());
    for (const std::string& s : names)
        put_bytes(b, s.data(), s.size());
    if (d.lob_loc) {
        put_i32(b, (int32_t)d.table_id);
        put_u16(b, d.column_id);
    }
    if (d.fe) {
        put_i32(b, d.fe_key_id);
        put_u16(b, (uint16_t)d.fe_master.size());
        put_bytes(b, d.fe_master.data(), d.fe_master.size());
    }
}

// Writes 12 bytes; the row number takes the last six, highest byte first, so row 258 ends in 00 00
// 00 00 01 02. Bits above 48 are dropped.
void put_rowid_bin(wire_buf& b, uint64_t row)
{
    put_zeros(b, 6); /* node 0, partition 0 */
    for (int i = 5; i >= 0; --i)
        put_u8(b, (uint8_t)(row >> (8 * i)));
}

// Appends one record: a 16-bit length, the row id (12 bytes from level 9, else 8), a table of
// 16-bit offsets, then the values. Offsets count from the record's start. At level 9 with two
// columns the table is at 14 and the first value at 18; if that value has 3 bytes, the second
// starts at 18 + 2 + 3 = 23.
void ans_row(wire_buf& b, uint16_t level, uint64_t row, const peer_value* vals, uint16_t ncols,
             bool long_values)
{
    size_t start = b.size();
    put_u16(b, 0);
    if (level >= 9)
        put_rowid_bin(b, row);
    else
        put_i64(b, (int64_t)(row & 0xFFFFFFFFFFFFull)); /* old form: no node bits, partition 0 */
    size_t table = b.size();
    // The table is reserved first and filled in the loop, since an offset is known only once the
    // values before it are written.
    put_zeros(b, 2u * ncols);
    for (uint16_t c = 0; c < ncols; ++c) {
        size_t at = b.size() - start;
        /* In a record longer than 65,535 bytes the client walks the values; the table is unused. */
        set_u16(b, table + 2u * c, at <= 0xFFFF ? (uint16_t)at : 0);
        const peer_value& v = vals[c];
        // 0xFFFE marks NULL and 0xFFFF announces a 32-bit length, so only lengths below 0xFFFE fit
        // the short form. An empty value is a short length of 0 and stays distinct from NULL.
        if (v.null) {
            put_u16(b, 0xFFFE);
        } else if (v.n < 0xFFFE && !long_values) {
            put_u16(b, (uint16_t)v.n);
            put_bytes(b, v.p, v.n);
        } else {
            put_u16(b, 0xFFFF);
            put_i32(b, (int32_t)v.n);
            put_bytes(b, v.p, v.n);
        }
    }
    size_t len = b.size() - start;
    // A length of 0 says that the 16-bit field does not apply: the record is too long for it, or
    // long_values forced the long form.
    set_u16(b, start, len <= 0xFFFF && !long_values ? (uint16_t)len : 0);
}

// Leaves the answer open: the caller appends its parts and then calls ans_end.
void ans_exec_begin(wire_buf& b, int32_t stmt_id, int16_t mode, const peer_exec_ans& a)
{
    ans_head(b, stmt_id, a.cmd, 0, mode);
    set_u16(b, 20, a.stmt_code);
    set_u16(b, 22, a.ncols);
    set_i64(b, 24, a.row_count);
    set_i32(b, 35, a.rows_in_msg);
    set_i32(b, 39, 0); /* no message text */
    if (a.stmt_code == sc_query || a.ncols != 0) {
        set_u8(b, 43, a.form);
        set_u16(b, 44, a.batch_col);
        set_u8(b, 34, a.updatable);
    }
    set_i32(b, 51, a.exec_id);
    set_i32(b, 60, a.trx_state);
    if (a.out_params)
        set_u16(b, 32, 1);
    if (a.has_rowid) {
        // From level 9 the row id is appended to the body, so it comes directly after the head and
        // ahead of whatever the caller adds. Below that it sits in the head at 43 to 50, the bytes
        // that hold form and batch_col in answers with columns.
        if (a.level >= 9)
            put_rowid_bin(b, a.rowid_row);
        else
            set_i64(b, 43, (int64_t)(a.rowid_row & 0xFFFFFFFFFFFFull));
    }
}

void ans_row_errors(wire_buf& b, const std::vector<peer_row_error>& errors)
{
    constexpr size_t text_max = 512;
    put_i32(b, 0);
    put_i32(b, (int32_t)errors.size());
    for (const peer_row_error& e : errors) {
        // An error without its own text gets the standard text for its code.
        std::string t = e.text.empty() ? std::string(peer_err_text(e.code)) : e.text;
        size_t n = t.size();
        if (n > text_max) { /* cut without splitting a UTF-8 sequence */
            // Same method as cut_name: a three-byte character at 510 to 512 moves n back to 510.
            n = text_max;
            while (n > 1 && ((uint8_t)t[n] & 0xC0) == 0x80)
                --n;
        }
        put_i32(b, (int32_t)e.index);
        put_i32(b, e.code);
        put_u16(b, (uint16_t)n);
        put_bytes(b, t.data(), n);
    }
}

// Head field 55 receives the section's position counted from the start of the buffer, head
// included. So the head and the parts before the section must already be in b. The count has 16
// bits, which limits ids to 65,535. An id without a stamp gets 0.
void ans_cache_section(wire_buf& b, const std::vector<uint32_t>& ids, const std::vector<int64_t>& stamps)
{
    set_i32(b, 55, (int32_t)b.size());
    put_u16(b, (uint16_t)ids.size());
    for (size_t k = 0; k < ids.size(); ++k) {
        put_i32(b, (int32_t)ids[k]);
        put_i64(b, k < stamps.size() ? stamps[k] : 0);
    }
}

void ans_table_ts(wire_buf& b, int32_t stmt_id, int16_t mode, const std::vector<int64_t>& stamps)
{
    ans_head(b, stmt_id, cmd_table_ts, 0, mode);
    set_u16(b, 20, (uint16_t)stamps.size());
    for (int64_t v : stamps)
        put_i64(b, v);
    ans_end(b);
}

void ans_fe_feck(wire_buf& b, int32_t stmt_id, int16_t mode, int32_t key_id, int32_t cipher_id,
                 const std::string& text)
{
    ans_head(b, stmt_id, cmd_fe_get_feck, 0, mode);
    put_i32(b, key_id);
    put_i32(b, cipher_id);
    put_u16(b, (uint16_t)text.size());
    put_bytes(b, text.data(), text.size());
    ans_end(b);
}

// The outcome is told by the rc field alone; unlike ans_error, no error block follows.
void ans_no_more_result(wire_buf& b, int32_t stmt_id, int16_t mode)
{
    ans_head(b, stmt_id, cmd_more_result, rc_no_more_result, mode);
    ans_end(b);
}

void ans_explain(wire_buf& b, int32_t stmt_id, int16_t mode, uint16_t stmt_code, const std::string& text)
{
    ans_head(b, stmt_id, cmd_explain, 0, mode);
    set_u16(b, 20, stmt_code);
    put_i32(b, (int32_t)text.size());
    put_bytes(b, text.data(), text.size());
    ans_end(b);
}

// Opens the answer only; the body is the caller's to append, and ans_end must follow.
void ans_prepare_begin(wire_buf& b, int32_t stmt_id, int16_t mode, uint16_t stmt_code, uint16_t nparams,
                       uint16_t ncols, int32_t trx_state)
{
    ans_head(b, stmt_id, cmd_prepare, 0, mode);
    set_u16(b, 20, stmt_code);
    set_u16(b, 22, nparams);
    set_u16(b, 24, ncols);
    set_i32(b, 34, trx_state);
}

// The row count is written before any row, so rows must already match the number of ans_row
// records that will follow. The caller closes the answer with ans_end.
void ans_fetch_begin(wire_buf& b, int32_t stmt_id, int16_t mode, int64_t total, int32_t rows)
{
    ans_head(b, stmt_id, cmd_fetch, 0, mode);
    set_i64(b, 20, total);
    set_i32(b, 28, rows);
}

// Still reports the total, while the row count field at 28 stays 0 from ans_head.
void ans_fetch_end(wire_buf& b, int32_t stmt_id, int16_t mode, int64_t total)
{
    ans_head(b, stmt_id, cmd_fetch, err_no_more_rows, mode);
    set_i64(b, 20, total);
    ans_error_block(b, peer_err_text(err_no_more_rows));
    ans_end(b);
}

namespace {

// In the 32-bit form a value that is negative or above 0xFFFFFFFF becomes -1. Values from 2^31 up
// keep their bits, so 3,000,000,000 is right only when read as unsigned.
void put_lob_len(wire_buf& b, bool len64, int64_t v)
{
    if (len64)
        put_i64(b, v);
    else
        put_i32(b, v < 0 || v > 0xFFFFFFFFll ? -1 : (int32_t)(uint32_t)v);
}

} // namespace

void ans_lob_len(wire_buf& b, int32_t stmt_id, int16_t mode, bool len64, int64_t length)
{
    ans_head(b, stmt_id, cmd_get_lob_len, 0, mode);
    put_lob_len(b, len64, length);
    ans_end(b);
}

// The next position comes ahead of the data, and its last part is 4 or 8 bytes wide depending on
// len64. The data therefore starts at body offset 15 or 19, and both sides must agree on len64.
void ans_lob_read(wire_buf& b, int32_t stmt_id, int16_t mode, bool len64, bool last, const peer_lob_pos& next,
                  const uint8_t* p, uint32_t n)
{
    ans_head(b, stmt_id, cmd_get_lob_data, 0, mode);
    put_u8(b, last ? 1 : 0);
    put_i32(b, (int32_t)n);
    put_u16(b, (uint16_t)next.file);
    put_i32(b, next.page);
    put_lob_len(b, len64, next.value);
    put_bytes(b, p, n);
    ans_end(b);
}

void ans_lob_write(wire_buf& b, int32_t stmt_id, int16_t mode, bool len64, int32_t written, int64_t lob_id,
                   const peer_lob_pos& next)
{
    ans_head(b, stmt_id, cmd_set_lob_data, 0, mode);
    put_i32(b, written);
    put_i64(b, lob_id);
    put_zeros(b, 8); /* group 0 (not in row), file and page where a read starts */
    put_u16(b, (uint16_t)next.file);
    put_i32(b, next.page);
    put_lob_len(b, len64, next.value);
    ans_end(b);
}

void ans_lob_trunc(wire_buf& b, int32_t stmt_id, int16_t mode, bool len64, int64_t length, int64_t lob_id)
{
    ans_head(b, stmt_id, cmd_lob_truncate, 0, mode);
    put_lob_len(b, len64, length);
    put_i64(b, lob_id);
    ans_end(b);
}

// Unlike ans_lob_read, the position ends in a 16-bit offset whatever the session's length form, so
// the data starts at body offset 13.
void ans_get_data(wire_buf& b, int32_t stmt_id, int16_t mode, bool last, const peer_lob_pos& next,
                  const uint8_t* p, uint32_t n)
{
    ans_head(b, stmt_id, cmd_get_data, 0, mode);
    put_u8(b, last ? 1 : 0);
    put_i32(b, (int32_t)n);
    put_u16(b, (uint16_t)next.file);
    put_i32(b, next.page);
    put_u16(b, next.off);
    put_bytes(b, p, n);
    ans_end(b);
}

// The number of values is in the head at 20; the body holds just a length and bytes for each. An
// empty value is a length of 0.
void ans_get_data_arr(wire_buf& b, int32_t stmt_id, int16_t mode, const std::vector<std::string>& values)
{
    ans_head(b, stmt_id, cmd_get_data_arr, 0, mode);
    set_u16(b, 20, (uint16_t)values.size());
    for (const std::string& v : values) {
        put_i32(b, (int32_t)v.size());
        put_bytes(b, v.data(), v.size());
    }
    ans_end(b);
}

// Uses the same command code as ans_lob_read but writes no next position, so the data starts at
// body offset 5. The head does not tell the two apart; the reader has to know what it asked for.
void ans_bfile_read(wire_buf& b, int32_t stmt_id, int16_t mode, bool last, const uint8_t* p, uint32_t n)
{
    ans_head(b, stmt_id, cmd_get_lob_data, 0, mode);
    put_u8(b, last ? 1 : 0);
    put_i32(b, (int32_t)n);
    put_bytes(b, p, n);
    ans_end(b);
}

void ans_lob_end(wire_buf& b, int32_t stmt_id, uint16_t cmd, int16_t mode)
{
    ans_head(b, stmt_id, cmd, rc_lob_end, mode);
    ans_end(b);
}

// desc is copied as it is, without a length in front; its extent follows from the body length in
// the head.
void ans_put_data2(wire_buf& b, int32_t stmt_id, int16_t mode, const wire_buf& desc)
{
    ans_head(b, stmt_id, cmd_put_data2, 0, mode);
    put_bytes(b, desc.data(), desc.size());
    ans_end(b);
}

// Encodes a value the way ans_row does, choosing the long form by length alone.
void ans_out_value(wire_buf& b, bool null, const uint8_t* p, uint32_t n)
{
    if (null) {
        put_u16(b, 0xFFFE);
    } else if (n < 0xFFFE) {
        put_u16(b, (uint16_t)n);
        put_bytes(b, p, n);
    } else {
        put_u16(b, 0xFFFF);
        put_i32(b, (int32_t)n);
        put_bytes(b, p, n);
    }
}

namespace {

/* Bytes of the value whose header is at p (a NULL, a short or a long value). */
size_t value_size(const wire_buf& b, size_t p)
{
    // Reads without a bounds check: the caller makes sure that the header, 2 bytes or 6 in the
    // long form, lies inside b.
    uint16_t n = get_u16(b.data() + p);
    if (n == 0xFFFE)
        return 2;
    if (n == 0xFFFF)
        return 6 + get_u32(b.data() + p + 2);
    return 2u + n;
}

} // namespace

// Spoils one chosen field of a finished answer, found through the positions in m, and keeps the
// rest consistent so that the reader meets just that one fault. A position of 0 means the answer
// has no such part. On false, b is unchanged.
bool ans_break(wire_buf& b, const peer_answer_map& m, peer_break how)
{
    // The offset table of the first record, behind its 16-bit length and row id as ans_row writes
    // them. It is used only after rows_at is checked.
    size_t table = m.rows_at + 2 + (m.level >= 9 ? 12 : 8);
    switch (how) {
    case peer_break::bad_offset: {
        if (m.rows_at == 0 || m.ncols == 0)
            return false;
        uint16_t len = get_u16(b.data() + m.rows_at);
        // Points the first column 16 bytes beyond the record's end: a record of 40 bytes gets
        // offset 56. A record with length 0 gets a fixed high offset instead.
        set_u16(b, table, len != 0 ? (uint16_t)(len + 16) : 0xFFF0);
        break;
    }
    case peer_break::neg_length: {
        if (m.rows_at == 0 || m.ncols == 0)
            return false;
        size_t first = table + 2u * m.ncols;
        size_t old = value_size(b, first);
        static const uint8_t neg[] = {0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0xFF}; /* long form, length -16 */
        b.erase(b.begin() + (long)first, b.begin() + (long)(first + old));
        b.insert(b.begin() + (long)first, neg, neg + sizeof neg);
        /* The record still adds up: its length and the later offsets move with the new value. */
        long delta = (long)sizeof neg - (long)old;
        uint16_t len = get_u16(b.data() + m.rows_at);
        if (len != 0)
            set_u16(b, m.rows_at, (long)len + delta <= 0xFFFF ? (uint16_t)((long)len + delta) : 0);
        // Starts at column 1 because the first value keeps its place. If it was 5 bytes with its
        // header, delta is 1 and an offset of 23 becomes 24. An offset of 0 means unused and stays
        // 0.
        for (uint16_t c = 1; c < m.ncols; ++c) {
            uint16_t at = get_u16(b.data() + table + 2u * c);
            if (at != 0)
                set_u16(b, table + 2u * c, (uint16_t)((long)at + delta));
        }
        break;
    }
    case peer_break::more_rows:
        if (m.rows_at == 0 || m.rows_field == 0)
            return false;
        // Only the count grows; no records are added.
        set_i32(b, m.rows_field, (int32_t)get_u32(b.data() + m.rows_field) + 1000);
        break;
    case peer_break::long_piece: {
        if (m.piece_at == 0 || m.piece_at + 4 > b.size())
            return false;
        uint32_t n = get_u32(b.data() + m.piece_at);
        uint32_t want = m.piece_max + 1;
        // The declared bytes are really supplied, so that the piece exceeds piece_max without
        // running past the answer. They go to the end of the buffer, which is right only while the
        // piece is the last thing in it.
        if (want > n)
            b.insert(b.end(), want - n, 'X');
        set_i32(b, m.piece_at, (int32_t)want);
        break;
    }
    case peer_break::lob_len: {
        if (m.rows_at == 0 || m.lob_cols == 0)
            return false;
        /* The first in-row descriptor of the first record that has one. */
        size_t hdr = m.level >= 9 ? 12 : 8;
        size_t rec = m.rows_at;
        bool done = false;
        // Goes from record to record by walking the values, because a record's length field may be
        // 0.
        while (!done && rec + 2 + hdr + 2u * m.ncols <= b.size()) {
            size_t v = rec + 2 + hdr + 2u * m.ncols;
            for (uint16_t c = 0; c < m.ncols && v + 2 <= b.size(); ++c) {
                uint16_t n = get_u16(b.data() + v);
                size_t data = v + (n == 0xFFFF ? 6 : 2);
                // lob_cols is a bit mask by column (5 marks columns 0 and 2), so columns from 64
                // on are not looked at. The first data byte must be 1, the in-row form, and 13
                // bytes must be there because the length changed below occupies bytes 9 to 12.
                if (!done && c < 64 && (m.lob_cols >> c & 1) != 0 && n != 0xFFFE && data + 13 <= b.size() &&
                    b[data] == 1) {
                    set_i32(b, data + 9, (int32_t)(get_u32(b.data() + data + 9) + 1000));
                    done = true;
                }
                v += value_size(b, v);
            }
            rec = v;
        }
        if (!done)
            return false;
        break;
    }
    case peer_break::blk_len:
        /* The block length field (u32 at 6 of the block's header) past the rows' area. */
        if (m.blocks_at == 0 || m.blocks_at + 15 > b.size())
            return false;
        set_i32(b, m.blocks_at + 6, (int32_t)(get_u32(b.data() + m.blocks_at + 6) + 1000));
        break;
    case peer_break::arr_count:
        if (!m.arr_answer)
            return false;
        // Raises the count ans_get_data_arr stored by one, without a value to go with it.
        set_u16(b, 20, (uint16_t)(get_u16(b.data() + 20) + 1));
        break;
    case peer_break::long_name: {
        if (m.descs_at == 0 || m.descs_at + 32 > b.size())
            return false;
        size_t name = m.descs_at + 32;
        uint16_t old = get_u16(b.data() + m.descs_at + 24);
        b.erase(b.begin() + (long)name, b.begin() + (long)(name + old));
        // 129 bytes is one more than cut_name lets through. The later names just move along, as a
        // descriptor stores lengths and no offsets.
        b.insert(b.begin() + (long)name, 129, 'N');
        set_u16(b, m.descs_at + 24, 129);
        break;
    }
    }
    // Several cases insert or remove bytes, so the head's body length is computed again.
    ans_end(b);
    return true;
}

// Appends a notice and records its position in the head. The position may be at most 32,767; a
// longer answer is left unchanged and false is returned. Call it after the body is complete, and
// after ans_break, which can move bytes without adjusting this position.
bool ans_add_notice(wire_buf& b, const std::string& target)
{
    if (b.size() > 0x7FFF)
        return false;
    set_u16(b, off_notice, (uint16_t)b.size());
    put_i32(b, 6);
    put_bytes(b, "SWITCH", 6);
    put_text_i32(b, target, 64);
    // The answer was already closed before the notice was added, so its length has to be set anew.
    ans_end(b);
    return true;
}

} // namespace rvi::peer
