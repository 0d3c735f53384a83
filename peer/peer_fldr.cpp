/* The fast-loader commands over SQLite and the reader of the row blocks they load. */
#include "peer/peer_fldr.h"

#include "peer/peer_answer.h"
#include "peer/peer_block.h"
#include "peer/peer_types.h"
#include "peer/peer_values.h"
#include "util/ascii.h"

#include "cpr/cpr.h"
#include "text/charset.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <algorithm>

namespace rvi::peer {

namespace {

/* ---- the block reader ---- */

struct block_cur {
    const uint8_t* p;
    uint32_t n;
    // Stays at or below n, because take moves it only after checking the remaining length. The
    // subtraction n - off therefore cannot wrap.
    uint32_t off = 0;
    uint64_t made = 0; /* bytes of values made so far */
};

// Compares k with what is left instead of testing off + k, which could wrap for a large k taken
// from the wire. On failure neither the cursor nor *at changes.
bool take(block_cur& c, uint32_t k, const uint8_t** at)
{
    if (c.n - c.off < k)
        return false;
    *at = c.p + c.off;
    c.off += k;
    return true;
}

int32_t le32(const uint8_t* p)
{
    return (int32_t)get_u32(p);
}

// The sign matters to date_text, which reads years down to -4712 and zone offsets west of zero
// through this.
int16_t le16(const uint8_t* p)
{
    return (int16_t)get_u16(p);
}

/* The text of the 12-byte date/time form (and of the 13-byte nanosecond one), by the column type. */
bool date_text(const uint8_t* v, bool nanos13, uint16_t type, std::string* out)
{
    // Fixed layout: year in bytes 0-1, then one byte each for month, day, hour, minute and second,
    // the fraction in bytes 7-9 and the zone in minutes in bytes 10-11, low byte first.
    int year = le16(v);
    unsigned mon = v[2], day = v[3], hour = v[4], min = v[5], sec = v[6];
    uint32_t frac = (uint32_t)v[7] | (uint32_t)v[8] << 8 | (uint32_t)v[9] << 16;
    int zone = le16(v + 10);
    // Nanoseconds go up to 999999999, more than the 16777215 that three bytes hold, so the longer
    // form keeps the top byte of the fraction at the end, after the zone.
    if (nanos13)
        frac |= (uint32_t)v[12] << 24;
    uint32_t frac_max = nanos13 ? 999999999u : 999999u;
    // The type decides which fields count. Those that will not be printed are not range-checked
    // either, so a DATE may carry anything in its time bytes and a TIME anything in its date
    // bytes.
    bool has_date = type != dt_time && type != dt_time_tz;
    bool has_time = type != dt_date;
    // A zone of 1000 means no zone and passes unchecked; any other zone must lie within 14 hours
    // of zero. The ranges also bound the text built below to 11 + 9 + 10 + 7 = 37 characters, well
    // inside buf.
    if ((has_date && (mon < 1 || mon > 12 || day < 1 || day > 31 || year < -4712 || year > 9999)) ||
        (has_time && (hour > 23 || min > 59 || sec > 59 || frac > frac_max)) ||
        (zone != 1000 && (zone < -14 * 60 || zone > 14 * 60)))
        return false;
    char buf[96];
    int k = 0;
    if (has_date)
        k += snprintf(buf + k, sizeof buf - (size_t)k, "%04d-%02u-%02u", year, mon, day);
    if (has_time) {
        k += snprintf(buf + k, sizeof buf - (size_t)k, "%s%02u:%02u:%02u", has_date ? " " : "", hour, min,
                      sec);
        // A zero fraction is left out. Otherwise it is padded with leading zeros to the full
        // width, since 5000 microseconds must read .005000 and not .5000.
        if (frac != 0)
            k += snprintf(buf + k, sizeof buf - (size_t)k, nanos13 ? ".%09u" : ".%06u", frac);
    }
    if (zone != 1000) {
        // The sign is split off first so that hours and minutes both divide as positive numbers:
        // -330 gives a = 330 and prints as -05:30.
        int a = zone < 0 ? -zone : zone;
        k += snprintf(buf + k, sizeof buf - (size_t)k, " %c%02d:%02d", zone < 0 ? '-' : '+', a / 60, a % 60);
    }
    out->assign(buf, (size_t)k);
    return true;
}

/* One value of a column of type `type` into v.  0, err_bad_msg or err_param_type. */
int32_t read_value(block_cur& c, uint16_t type, peer_row_val* v, const char** why)
{
    const uint8_t* at = nullptr;
    // Shared exit for each take that fails in the switch.
    auto cut = [&]() {
        *why = "block: a value runs past the body";
        return err_bad_msg;
    };
    switch (type) {
    case 0:
    case 1:
    case 2:
    case 12:
    case 17:
    case 18:
    case 19: {
        // Two counts precede the bytes: trailing blanks removed by the sender, then the stored
        // length. A value of "ab" padded to five characters arrives as blanks 3, length 2 and is
        // rebuilt as "ab" and three spaces.
        if (!take(c, 8, &at))
            return cut();
        int32_t blanks = le32(at), len = le32(at + 4);
        bool character = type <= 2;
        // Signs are tested before len is cast to unsigned below, where a negative length would
        // turn into a huge one. Types above 2 in this group have no padding, so a blank count
        // there is an error.
        if (blanks < 0 || len < 0 || (!character && blanks != 0) || blanks > 32767) {
            *why = "block: a negative length or a blank count out of range";
            return err_bad_msg;
        }
        if (!take(c, (uint32_t)len, &at))
            return cut();
        // Blanks cost the sender no bytes, so a small block could ask for a great deal of memory.
        // The running total covers the whole block, is 64 bits wide so that it does not wrap, and
        // is tested before the value is built.
        c.made += (uint64_t)len + (uint64_t)blanks;
        if (c.made > block_values_max) {
            *why = "block: its values are larger than the peer loads";
            return err_bad_msg;
        }
        v->type = type == 12 || type == 17 || type == 18 ? SQLITE_BLOB : SQLITE_TEXT;
        v->b.assign(reinterpret_cast<const char*>(at), (size_t)len);
        v->b.append((size_t)blanks, ' ');
        return 0;
    }
    case 3:
    case 5:
    case 6:
    case 7:
    case 13:
    case 29:
        if (!take(c, 4, &at))
            return cut();
        // Type 29 yields NULL whatever its four bytes hold, but they are still consumed to keep
        // the cursor in step.
        v->type = type == 29 ? SQLITE_NULL : SQLITE_INTEGER;
        v->i = le32(at);
        return 0;
    case 8:
        if (!take(c, 8, &at))
            return cut();
        v->type = SQLITE_INTEGER;
        v->i = get_i64(at);
        return 0;
    case 10: {
        if (!take(c, 4, &at))
            return cut();
        // Copied with memcpy because a value can start at any offset in the body and may not be
        // aligned for a float. Widening to double is exact.
        float f;
        memcpy(&f, at, 4);
        v->type = SQLITE_FLOAT;
        v->d = f;
        return 0;
    }
    case 11:
        if (!take(c, 8, &at))
            return cut();
        v->type = SQLITE_FLOAT;
        memcpy(&v->d, at, 8);
        return 0;
    case 9:
    case 24:
    case 25: {
        if (!take(c, 4, &at))
            return cut();
        // A decimal carries its own length. It is bounded before it is used as a byte count, and
        // zero is refused because a decimal has at least one byte.
        int32_t n = le32(at);
        if (n < 1 || n > (int32_t)dec_rec_max) {
            *why = "block: a decimal of more than 21 bytes";
            return err_bad_msg;
        }
        if (!take(c, (uint32_t)n, &at))
            return cut();
        v->type = SQLITE_TEXT;
        if (peer_dec_to_text(at, (size_t)n, &v->b) != 0) {
            *why = "block: bytes that are no decimal";
            return err_bad_msg;
        }
        return 0;
    }
    case 14:
    case 15:
    case 16:
    case 22:
    case 23:
    case 26:
    case 27: {
        bool n13 = type >= 26;
        if (!take(c, n13 ? 13 : 12, &at))
            return cut();
        v->type = SQLITE_TEXT;
        // The two nanosecond kinds are passed on as their ordinary counterparts, so date_text only
        // has to know one set of types. The n13 flag still tells it to read the extra byte and
        // print nine digits.
        uint16_t as = type == 26 ? (uint16_t)dt_timestamp : type == 27 ? (uint16_t)dt_timestamp_tz : type;
        if (!date_text(at, n13, as, &v->b)) {
            *why = "block: a date or time field out of range";
            return err_bad_msg;
        }
        return 0;
    }
    case 28: {
        if (!take(c, 12, &at))
            return cut();
        // Only the last six of the twelve bytes make the row number, and they run high byte first,
        // unlike the other integers here: 00 00 00 00 01 02 gives 258. With 48 bits the result is
        // never negative.
        uint64_t row = 0;
        for (int k = 6; k < 12; ++k)
            row = row << 8 | at[k];
        v->type = SQLITE_INTEGER;
        v->i = (int64_t)row;
        return 0;
    }
    default:
        *why = "block: a column type the peer does not load";
        return err_param_type;
    }
}

/* The body [p, p + n) of a block of `rows` x `ncols`. */
int32_t read_body(const uint8_t* p, uint32_t n, uint32_t rows, uint16_t ncols,
                  std::vector<std::vector<peer_row_val>>* out, const char** why)
{
    block_cur c{p, n};
    const uint8_t* types = nullptr;
    const uint8_t* at = nullptr;
    // The type list is followed by four bytes per column that are stepped over; at is reused for
    // the section words below.
    if (!take(c, 2u * ncols, &types) || !take(c, 4u * ncols, &at)) {
        *why = "block: the type list runs past the body";
        return err_bad_msg;
    }
    // All cells exist before any section is read, so a value can be written straight to its row
    // and column. The caller has already limited rows and ncols.
    out->assign(rows, std::vector<peer_row_val>(ncols));
    for (uint16_t col = 0; col < ncols; ++col) {
        uint16_t type = get_u16(types + 2u * col);
        if (!take(c, 4, &at)) {
            *why = "block: a column section runs past the body";
            return err_bad_msg;
        }
        int32_t all = le32(at);
        if (all != 0 && all != 1) {
            *why = "block: an all-not-null word other than 0 or 1";
            return err_bad_msg;
        }
        // Set only when the section has status bytes; with all equal to 1 there are none, and the
        // loop below must not look at it.
        const uint8_t* status = nullptr;
        if (all == 0 && !take(c, rows, &status)) {
            *why = "block: status bytes run past the body";
            return err_bad_msg;
        }
        for (uint32_t row = 0; row < rows; ++row) {
            uint8_t st = all == 1 ? 1 : status[row];
            // A status of 0 has no value bytes in the section: the cell stays as it was
            // constructed and the cursor does not move.
            if (st == 0)
                continue;
            // The accepted nonzero statuses are all followed by a value and are read alike. An
            // unknown one is refused, since it would be unclear whether value bytes follow.
            if (st != 1 && st != 2 && st != 3 && st != 5 && st != 6) {
                *why = "block: a status byte the format does not know";
                return err_bad_msg;
            }
            int32_t code = read_value(c, type, &(*out)[row][col], why);
            if (code != 0)
                return code;
        }
    }
    // Leftover bytes mean that the types and the data disagree, so the block is refused even
    // though each value could be read.
    if (c.off != n) {
        *why = "block: bytes after the last column";
        return err_bad_msg;
    }
    return 0;
}

/* ---- names and the schema ---- */

bool same_text(const std::string& a, const std::string& b)
{
    // Sizes are compared first, so a name does not match a longer one that begins with it.
    return a.size() == b.size() && utl_ascii_ncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

struct col_info {
    std::string name;
    // The type as written in CREATE TABLE, possibly empty; put_col_entry maps it to a wire type.
    std::string declared;
    bool not_null = false;
    // Place in the primary key counted from 1, or 0 when the column is not part of it.
    int pk = 0;
    bool has_default = false;
    // The SQL text of the default expression, not its computed value.
    std::string dflt;
};

std::vector<col_info> columns_of(peer_session* s, const std::string& sch, const std::string& tab)
{
    std::vector<col_info> out;
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(s->db,
                           "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1, ?2)",
                           -1, &q, nullptr) == SQLITE_OK) {
        // SQLITE_STATIC makes no copy, so tab and sch must outlive the statement, which is
        // finalized before this returns.
        sqlite3_bind_text(q, 1, tab.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(q, 2, sch.c_str(), -1, SQLITE_STATIC);
        while (sqlite3_step(q) == SQLITE_ROW) {
            col_info c;
            const unsigned char* t = sqlite3_column_text(q, 0);
            c.name = t != nullptr ? reinterpret_cast<const char*>(t) : "";
            t = sqlite3_column_text(q, 1);
            c.declared = t != nullptr ? reinterpret_cast<const char*>(t) : "";
            c.not_null = sqlite3_column_int(q, 2) != 0;
            // NULL here means no DEFAULT clause; an explicit DEFAULT NULL comes back as the text
            // NULL and counts as a default. The type is read before the text, as SQLite asks,
            // since fetching text may convert the value.
            c.has_default = sqlite3_column_type(q, 3) != SQLITE_NULL;
            t = sqlite3_column_text(q, 3);
            c.dflt = t != nullptr ? reinterpret_cast<const char*>(t) : "";
            c.pk = sqlite3_column_int(q, 4);
            out.push_back(c);
        }
    }
    sqlite3_finalize(q);
    return out;
}

struct index_info {
    std::string name;
    int seq = 0;
    bool unique = false;
    // SQLite's letters: c for CREATE INDEX, u for a UNIQUE constraint, p for a PRIMARY KEY.
    char origin = 'c';
    bool partial = false;
    // Table column numbers in the order of the index key, which need not be the table's order.
    std::vector<uint16_t> cols;
};

// Works in two passes: the list of indexes is read to its end and its statement finalized, then q
// is reused to fetch the key columns of each index.
std::vector<index_info> indexes_of(peer_session* s, const std::string& sch, const std::string& tab)
{
    std::vector<index_info> out;
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(
            s->db,
            "SELECT seq, name, \"unique\", origin, partial FROM pragma_index_list(?1, ?2) ORDER BY seq", -1,
            &q, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(q, 1, tab.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(q, 2, sch.c_str(), -1, SQLITE_STATIC);
        while (sqlite3_step(q) == SQLITE_ROW) {
            index_info ix;
            ix.seq = sqlite3_column_int(q, 0);
            const unsigned char* t = sqlite3_column_text(q, 1);
            ix.name = t != nullptr ? reinterpret_cast<const char*>(t) : "";
            ix.unique = sqlite3_column_int(q, 2) != 0;
            t = sqlite3_column_text(q, 3);
            ix.origin = t != nullptr && t[0] != 0 ? (char)t[0] : 'c';
            ix.partial = sqlite3_column_int(q, 4) != 0;
            out.push_back(ix);
        }
    }
    sqlite3_finalize(q);
    for (index_info& ix : out) {
        if (sqlite3_prepare_v2(s->db, "SELECT cid FROM pragma_index_info(?1, ?2) ORDER BY seqno", -1, &q,
                               nullptr) != SQLITE_OK) {
            // An index whose columns cannot be queried stays in the list with none, so the index
            // count sent to the client still matches the entries.
            sqlite3_finalize(q);
            continue;
        }
        sqlite3_bind_text(q, 1, ix.name.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(q, 2, sch.c_str(), -1, SQLITE_STATIC);
        while (sqlite3_step(q) == SQLITE_ROW)
            ix.cols.push_back((uint16_t)sqlite3_column_int(q, 0));
        sqlite3_finalize(q);
    }
    return out;
}

// The length is that of the converted bytes, not of the UTF-8 form, since the client reads the
// name in its own code page.
void put_name(const peer_session* s, wire_buf& b, const std::string& utf8)
{
    std::string n = peer_name_out(s, utf8);
    put_u16(b, (uint16_t)n.size());
    put_bytes(b, n.data(), n.size());
}

void put_col_entry(const peer_session* s, wire_buf& b, const col_info& c, uint16_t no)
{
    put_name(s, b, c.name);
    put_i32(b, peer_col_type_of(c.declared.c_str()).dtype);
    put_u16(b, no);
    put_u8(b, c.not_null ? 1 : 0);
    // The field is one byte wide, so places above 255 are held at 255 instead of wrapping, where
    // 256 would become 0 and read as not in the key.
    put_u8(b, (uint8_t)(c.pk > 255 ? 255 : c.pk));
}

/* ---- the commands ---- */

struct named_req {
    // The requested names in UTF-8, kept apart from the resolved ones so that an error can quote
    // what the client asked for.
    std::string schema, table;
    std::string sch, tab; /* as SQLite names them */
};

/* Reads the schema and table names and finds the table; false with the error answer written. */
bool read_table(peer_session* s, const peer_request& r, wire_reader& rd, named_req* q, wire_buf* ans,
                peer_action* act)
{
    // Raw bytes in the session's code page; both are read before either is converted. On success
    // rd stands just after the names, and the caller reads on from there.
    std::string schema, table;
    if (!peer_read_name(rd, &schema) || !peer_read_name(rd, &table) || !peer_name_in(s, schema, &q->schema) ||
        !peer_name_in(s, table, &q->table)) {
        *act = peer_session_error(s, ans, r.stmt_id, r.cmd, err_bad_msg, "Malformed request: a name");
        return false;
    }
    if (!peer_resolve_table(s, q->schema, q->table, &q->sch, &q->tab)) {
        *act = peer_session_error(s, ans, r.stmt_id, r.cmd, err_no_table,
                                  std::string("No such table: ") + q->schema + "." + q->table);
        return false;
    }
    return true;
}

// Meant to be called after the last field. Reads before it need not be checked one by one, because
// a read past the end is reported here through rd.bad.
bool ended(peer_session* s, const peer_request& r, const wire_reader& rd, wire_buf* ans, peer_action* act)
{
    if (!rd.bad && rd_left(rd) == 0)
        return true;
    *act = peer_session_error(s, ans, r.stmt_id, r.cmd, err_bad_msg,
                              rd.bad ? "Malformed request: cut short"
                                     : "Malformed request: bytes after the fields");
    return false;
}

/* An info request: `lead` bytes before the names, `tail` after them (options the peer does not use),
 * nothing more.  false with the error answer written. */
bool info_request(peer_session* s, const peer_request& r, uint32_t lead, uint32_t tail, named_req* q,
                  wire_buf* ans, peer_action* act)
{
    wire_reader rd = rd_open(r.body.p, r.body.n);
    // The result is not tested here: if these bytes are missing, rd.bad makes the first
    // peer_read_name fail and read_table answers the error.
    rd_bytes(rd, lead);
    if (!read_table(s, r, rd, q, ans, act))
        return false;
    rd_bytes(rd, tail);
    return ended(s, r, rd, ans, act);
}

peer_action table_info(peer_session* s, const peer_request& r, wire_buf* ans)
{
    named_req q;
    peer_action act = act_send;
    if (!info_request(s, r, 0, 1, &q, ans, &act)) /* the call's option after the names */
        return act;
    std::vector<col_info> cols = columns_of(s, q.sch, q.tab);
    std::vector<index_info> ixs = indexes_of(s, q.sch, q.tab);
    // Pairs of key place and column number. Sorting them gives the order of the PRIMARY KEY
    // clause: for columns a, b with PRIMARY KEY(b, a) the pairs (2,0), (1,1) become (1,1), (2,0),
    // and the list sent is 1, 0.
    std::vector<std::pair<int, uint16_t>> key;
    for (size_t k = 0; k < cols.size(); ++k)
        if (cols[k].pk > 0)
            key.emplace_back(cols[k].pk, (uint16_t)k);
    std::sort(key.begin(), key.end());
    ans_head(*ans, r.stmt_id, r.cmd, 0, peer_session_mode(s));
    set_u16(*ans, 20, (uint16_t)cols.size());
    set_u16(*ans, 22, (uint16_t)ixs.size());
    // Must agree with the test that writes the PRIMARY list at the end of the body, or the client
    // would look for a list that is not there.
    set_u16(*ans, 24, key.empty() ? 0 : 1);
    set_u8(*ans, 26, 1);
    set_u16(*ans, 29, get_u16(r.head.p + 20));
    for (size_t k = 0; k < cols.size(); ++k)
        put_col_entry(s, *ans, cols[k], (uint16_t)k);
    for (const index_info& ix : ixs) {
        put_name(s, *ans, ix.name);
        put_i32(*ans, ix.seq);
        put_u8(*ans, ix.unique ? 1 : 0);
        put_u8(*ans, (uint8_t)ix.origin);
        put_u8(*ans, ix.partial ? 1 : 0);
        // Fills the fixed part after the name to 16 bytes: 4 + 1 + 1 + 1 before it, these 7, and
        // the 2 of the column count.
        put_zeros(*ans, 7);
        put_u16(*ans, (uint16_t)ix.cols.size());
        for (uint16_t c : ix.cols) {
            put_u16(*ans, c);
            put_u16(*ans, 0);
        }
        put_u16(*ans, 0);
        put_i32(*ans, 0);
    }
    if (!key.empty()) {
        put_name(s, *ans, "PRIMARY");
        put_u16(*ans, (uint16_t)key.size());
        for (const auto& k : key)
            put_u16(*ans, k.second);
    }
    ans_end(*ans);
    return act_send;
}

peer_action col_info_answer(peer_session* s, const peer_request& r, wire_buf* ans)
{
    named_req q;
    peer_action act = act_send;
    if (!info_request(s, r, 0, 0, &q, ans, &act))
        return act;
    std::vector<col_info> cols = columns_of(s, q.sch, q.tab);
    ans_head(*ans, r.stmt_id, r.cmd, 0, peer_session_mode(s));
    set_u16(*ans, 20, (uint16_t)cols.size());
    set_i32(*ans, 28, (int32_t)cols.size());
    put_u8(*ans, 1);
    // The reverse of what peer_resolve_table does: the main schema is shown to the client under
    // the session user's name. An attached schema keeps its own.
    put_name(s, *ans, q.sch == "main" ? s->user : q.sch);
    put_name(s, *ans, q.tab);
    for (size_t k = 0; k < cols.size(); ++k)
        put_col_entry(s, *ans, cols[k], (uint16_t)k);
    ans_end(*ans);
    return act_send;
}

peer_action index_info_answer(peer_session* s, const peer_request& r, wire_buf* ans)
{
    named_req q;
    peer_action act = act_send;
    if (!info_request(s, r, 0, 6, &q, ans, &act)) /* u8, u8, i32 after the names */
        return act;
    std::vector<index_info> ixs = indexes_of(s, q.sch, q.tab);
    ans_head(*ans, r.stmt_id, r.cmd, 0, peer_session_mode(s));
    set_i32(*ans, 20, (int32_t)ixs.size());
    for (const index_info& ix : ixs) {
        put_name(s, *ans, ix.name);
        put_u8(*ans, ix.unique ? 1 : 0);
        put_u16(*ans, (uint16_t)ix.cols.size());
        for (uint16_t c : ix.cols)
            put_u16(*ans, c);
    }
    ans_end(*ans);
    return act_send;
}

peer_action col_fun_info(peer_session* s, const peer_request& r, wire_buf* ans)
{
    named_req q;
    peer_action act = act_send;
    if (!info_request(s, r, 2, 0, &q, ans, &act)) /* the record's first value before the names */
        return act;
    std::vector<col_info> cols = columns_of(s, q.sch, q.tab);
    ans_head(*ans, r.stmt_id, r.cmd, 0, peer_session_mode(s));
    uint16_t n = 0;
    // The count goes before the entries, so the columns are walked twice. Both walks must use the
    // same test: with defaults on columns 1 and 3, the answer is 2, then 1 and its text, then 3
    // and its text.
    for (const col_info& c : cols)
        n = (uint16_t)(n + (c.has_default ? 1 : 0));
    put_u16(*ans, n);
    for (size_t k = 0; k < cols.size(); ++k) {
        if (!cols[k].has_default)
            continue;
        put_u16(*ans, (uint16_t)k);
        put_name(s, *ans, cols[k].dflt);
    }
    ans_end(*ans);
    return act_send;
}

// The answer is the same for every table, but the request is still parsed in full and the table
// looked up, so an unknown name gets the usual error.
peer_action mpp_info(peer_session* s, const peer_request& r, wire_buf* ans)
{
    named_req q;
    peer_action act = act_send;
    if (!info_request(s, r, 0, 1, &q, ans, &act))
        return act;
    ans_head(*ans, r.stmt_id, r.cmd, 0, peer_session_mode(s));
    set_u16(*ans, 20, 1);
    put_i32(*ans, 1);
    put_u16(*ans, 0);
    ans_end(*ans);
    return act_send;
}

// Builds the new load in a local and stores it only after the whole request has been checked. A
// refused request therefore leaves an earlier load as it was.
peer_action set_load(peer_session* s, const peer_request& r, wire_buf* ans)
{
    wire_reader rd = rd_open(r.body.p, r.body.n);
    named_req q;
    peer_action act = act_send;
    if (!read_table(s, r, rd, &q, ans, &act))
        return act;
    std::vector<col_info> cols = columns_of(s, q.sch, q.tab);
    peer_load load;
    load.set = true;
    load.schema = q.sch;
    load.table = q.tab;
    if (r.cmd == cmd_fldr_set2) {
        // This name and the two bytes after it are read only to reach the optional column block;
        // their values are not used.
        std::string third;
        if (!peer_read_name(rd, &third))
            return peer_session_error(s, ans, r.stmt_id, r.cmd, err_bad_msg, "Malformed request: a name");
        rd_u8(rd);
        rd_u8(rd);
        if (!rd.bad && rd_left(rd) > 0) {
            uint16_t nc = rd_u16(rd);
            for (uint16_t k = 0; k < nc && !rd.bad; ++k) {
                // Of each 6-byte entry only the column number is used. It is checked against the
                // table before it indexes cols, and only when the read itself succeeded.
                uint16_t no = rd_u16(rd);
                rd_bytes(rd, 4);
                if (!rd.bad && no >= cols.size())
                    return peer_session_error(s, ans, r.stmt_id, r.cmd, err_bad_msg,
                                              "Load column " + std::to_string(no) + " is not in the table");
                if (!rd.bad)
                    load.cols.push_back(cols[no].name);
            }
            uint32_t nv = rd_u32(rd);
            // Dividing the remaining length avoids a product that could wrap in 32 bits. With 20
            // bytes left at most 20 / 9 = 2 entries fit, so nv = 3 is refused before 9 * nv is
            // computed.
            if (!rd.bad && nv > rd_left(rd) / 9)
                return peer_session_error(s, ans, r.stmt_id, r.cmd, err_bad_msg,
                                          "Malformed request: value list");
            rd_bytes(rd, 9 * nv);
            if (!rd.bad && rd_left(rd) > 0) {
                uint32_t total = rd_u32(rd);
                // The length counts its own four bytes, so a total of 10 means 6 more. The test
                // for less than 4 comes first because total - 4 would wrap.
                if (!rd.bad && (total < 4 || total - 4 > rd_left(rd)))
                    return peer_session_error(s, ans, r.stmt_id, r.cmd, err_bad_msg,
                                              "Malformed request: last block");
                rd_bytes(rd, total - 4);
            }
        }
    }
    if (!ended(s, r, rd, ans, &act))
        return act;
    // With no column block, or one that lists no columns, the load takes every column in table
    // order. Names are stored, not numbers, because insert_blocks builds its SQL from them.
    if (load.cols.empty())
        for (const col_info& c : cols)
            load.cols.push_back(c.name);
    s->load = load;
    ans_head(*ans, r.stmt_id, r.cmd, 0, peer_session_mode(s));
    set_i32(*ans, 20, 0);
    ans_end(*ans);
    return act_send;
}

// Decodes every block of the request before touching the database, so a malformed later block
// costs no rollback. An empty body passes with no rows and still counts as a success.
peer_action insert_blocks(peer_session* s, const peer_request& r, wire_buf* ans)
{
    if (!s->load.set)
        return peer_session_error(s, ans, r.stmt_id, r.cmd, err_no_load, "");
    std::vector<std::vector<peer_row_val>> rows, all;
    uint32_t off = 0;
    while (off < r.body.n) {
        uint32_t used = 0;
        uint16_t ncols = 0;
        const char* why = "";
        // On success used is at least the header length, so the loop always moves forward and
        // cannot pass the end of the body.
        int32_t code = peer_block_read(r.body.p + off, r.body.n - off, &used, &ncols, &rows, &why);
        if (code != 0)
            return peer_session_error(s, ans, r.stmt_id, r.cmd, code,
                                      std::string(peer_err_text(code)) + ": " + why);
        // Values are bound by position, so each block must have exactly one value for each column
        // of the load, and so for each parameter of the INSERT.
        if (ncols != s->load.cols.size())
            return peer_session_error(s, ans, r.stmt_id, r.cmd, err_bad_msg,
                                      "A block of " + std::to_string(ncols) + " columns for a load of " +
                                          std::to_string(s->load.cols.size()));
        for (auto& row : rows)
            all.push_back(std::move(row));
        off += used;
    }
    std::string sql =
        "INSERT INTO " + peer_quote_id(s->load.schema) + "." + peer_quote_id(s->load.table) + "(";
    for (size_t k = 0; k < s->load.cols.size(); ++k)
        sql += (k != 0 ? ", " : "") + peer_quote_id(s->load.cols[k]);
    sql += ") VALUES(";
    for (size_t k = 0; k < s->load.cols.size(); ++k)
        sql += k != 0 ? ", ?" : "?";
    sql += ")";
    std::string why;
    // Nonzero autocommit means that no transaction is open. The one begun here is left open on
    // success, so later INSERT requests join it until it is committed, for instance by clear_load.
    if (sqlite3_get_autocommit(s->db) != 0) {
        int32_t c = peer_db_exec(s->db, "BEGIN", &why);
        if (c != 0)
            return peer_session_error(s, ans, r.stmt_id, r.cmd, c, why);
    }
    /* The request's rows go in whole or not at all. */
    int32_t code = peer_db_exec(s->db, "SAVEPOINT rvi_fldr", &why);
    sqlite3_stmt* q = nullptr;
    if (code == 0 && sqlite3_prepare_v2(s->db, sql.c_str(), -1, &q, nullptr) != SQLITE_OK) {
        why = sqlite3_errmsg(s->db);
        code = err_sql;
    }
    // Stops at the first row that fails. The error text is copied right after the step, before the
    // reset and the rollback can replace the connection's message.
    for (size_t k = 0; code == 0 && k < all.size(); ++k) {
        for (size_t c = 0; c < all[k].size(); ++c)
            peer_row_val_bind(q, (int)c + 1, all[k][c]);
        int rc = sqlite3_step(q);
        if (rc != SQLITE_DONE) {
            why = sqlite3_errmsg(s->db);
            code = peer_db_code(rc);
        }
        // The statement must be reset before it can be bound and stepped again.
        sqlite3_reset(q);
        sqlite3_clear_bindings(q);
    }
    sqlite3_finalize(q);
    std::string ignored;
    // ROLLBACK TO undoes this request's rows but keeps the savepoint itself, so the RELEASE below
    // is needed on both paths. Rows of earlier requests in the same transaction stay. Messages go
    // to ignored so that why keeps the first error.
    if (code != 0)
        peer_db_exec(s->db, "ROLLBACK TO rvi_fldr", &ignored);
    peer_db_exec(s->db, "RELEASE rvi_fldr", &ignored);
    if (code != 0)
        return peer_session_error(s, ans, r.stmt_id, r.cmd, code, why);
    // Reached only when all rows went in, so a refused request adds nothing to the count that
    // clear_load reports.
    s->load.rows += (int64_t)all.size();
    peer_catalog_touch(s->cat.get(), {peer_catalog_key(s->load.schema, s->load.table)});
    ans_simple(*ans, r.stmt_id, r.cmd, peer_session_mode(s));
    return act_send;
}

peer_action clear_load(peer_session* s, const peer_request& r, wire_buf* ans)
{
    if (r.body.n != 0)
        return peer_session_error(s, ans, r.stmt_id, r.cmd, err_bad_msg, "Malformed request: a body");
    std::string why;
    // Commits only if a load is set, a transaction is open and xa_key is empty; otherwise the
    // transaction is left alone. If COMMIT fails, the load stays set with its row count.
    if (s->load.set && s->xa_key.empty() && sqlite3_get_autocommit(s->db) == 0) {
        int32_t c = peer_db_exec(s->db, "COMMIT", &why);
        if (c != 0)
            return peer_session_error(s, ans, r.stmt_id, r.cmd, c, why);
    }
    // Taken before the load is reset on the next line, which would lose it.
    int64_t rows = s->load.set ? s->load.rows : 0;
    s->load = peer_load();
    ans_head(*ans, r.stmt_id, r.cmd, 0, peer_session_mode(s));
    // The header field has 32 bits and is held at its maximum: 3000000000 rows show as 2147483647
    // there, while the body carries the full number.
    set_i32(*ans, 20, rows > INT32_MAX ? INT32_MAX : (int32_t)rows);
    if (rows != 0)
        put_i64(*ans, rows);
    ans_end(*ans);
    return act_send;
}

} // namespace

int32_t peer_block_read(const uint8_t* p, uint32_t n, uint32_t* used, uint16_t* ncols,
                        std::vector<std::vector<peer_row_val>>* rows, const char** why)
{
    *used = 0;
    *ncols = 0;
    // Outputs are emptied first and *used and *ncols are set only at the end, so a failed call
    // never leaves figures from an earlier block.
    rows->clear();
    if (n < block_head_len) {
        *why = "block: shorter than its header";
        return err_bad_msg;
    }
    // Header fields: row count at 0, column count at 4, stored length at 6, original length at 10,
    // flags at 14.
    uint32_t nrows = get_u32(p);
    uint16_t nc = get_u16(p + 4);
    uint32_t blk = get_u32(p + 6);
    uint32_t org = get_u32(p + 10);
    uint8_t flags = p[14];
    // The stored length includes the header. The lower bound keeps blk - block_head_len from
    // wrapping; the upper one keeps the block inside the bytes given, which may hold further
    // blocks.
    if (blk < block_head_len || blk > n) {
        *why = "block: its length is beyond the bytes sent";
        return err_bad_msg;
    }
    if ((flags & ~1u) != 0) {
        *why = "block: flags other than a compressed body (the auto form is not loaded)";
        return err_bad_msg;
    }
    // Rows without columns are refused because they would take no bytes in the body, leaving
    // nothing there to bear out the row count. No columns and no rows is accepted.
    if (nrows > block_rows_max || nc > block_cols_max || (nc == 0 && nrows != 0)) {
        *why = "block: more rows or columns than a block holds";
        return err_bad_msg;
    }
    int32_t code;
    if ((flags & 1) != 0) {
        // Tested before the buffer is allocated, since org comes from the sender and a few bytes
        // could otherwise demand gigabytes.
        if (org > block_expand_max) {
            *why = "block: its body expands beyond what the peer loads";
            return err_bad_msg;
        }
        std::vector<uint8_t> body(org);
        // Goes in as the room in the buffer and comes back as the bytes produced. A shorter result
        // is refused too, because the rest of the buffer would be read as zeros.
        uint32_t got = org;
        if (cpr_uncompress(body.data(), &got, p + block_head_len, blk - block_head_len) != 0 || got != org) {
            *why = "block: the compressed body does not expand to its stated length";
            return err_bad_msg;
        }
        code = read_body(body.data(), org, nrows, nc, rows, why);
    } else {
        // The original length means different things in the two forms: here it covers header and
        // body and must equal blk, while for a compressed block it is the length of the expanded
        // body alone.
        if (org != blk) {
            *why = "block: the original length differs from the block length";
            return err_bad_msg;
        }
        code = read_body(p + block_head_len, blk - block_head_len, nrows, nc, rows, why);
    }
    if (code != 0) {
        // read_body may have filled some columns before it failed; the caller must not see half a
        // block.
        rows->clear();
        return code;
    }
    *used = blk;
    *ncols = nc;
    return 0;
}

namespace {

/* The code page of the session's texts, by the startup answer's selector. */
int32_t session_cp(const peer_session* s)
{
    // Selector 0 is GB18030 and 2 is EUC-KR; every other value is taken as UTF-8.
    return s->opt->cp_selector == 0 ? PG_GB18030 : s->opt->cp_selector == 2 ? PG_EUC_KR : PG_UTF8;
}

} // namespace

bool peer_name_in(const peer_session* s, const std::string& wire, std::string* utf8)
{
    int32_t cp = session_cp(s);
    if (cp == PG_UTF8) {
        *utf8 = wire;
        return true;
    }
    // Twice the input is enough room: a two-byte character becomes at most three bytes of UTF-8,
    // so five of them turn 10 bytes into 15, with 24 available.
    std::string out(wire.size() * 2 + 4, '\0');
    uint32_t chars = 0, used = 0, wrote = 0;
    int32_t rc = LocalToUtf(wire.data(), (uint32_t)wire.size(), cp, &out[0], (uint32_t)out.size(), &chars,
                            &used, &wrote);
    // Checking used as well catches a name that ends in the middle of a character, which could
    // otherwise pass as a shorter name and find another table.
    if (rc != 0 || used != wire.size())
        return false;
    out.resize(wrote);
    *utf8 = out;
    return true;
}

std::string peer_name_out(const peer_session* s, const std::string& utf8)
{
    int32_t cp = session_cp(s);
    if (cp == PG_UTF8)
        return utf8;
    // The factor of two is needed here: a character of two bytes in UTF-8 can take four in
    // GB18030.
    std::string out(utf8.size() * 2 + 4, '\0');
    uint32_t chars = 0, used = 0, wrote = 0;
    UtfToLocal(utf8.data(), (uint32_t)utf8.size(), cp, &out[0], (uint32_t)out.size(), &chars, &used, &wrote);
    out.resize(wrote);
    return out;
}

bool peer_read_name(wire_reader& r, std::string* out)
{
    uint16_t n = rd_u16(r);
    // A name over the limit returns false without setting r.bad, so callers must test the result
    // and not only the reader. A length of 0 is valid and gives an empty name.
    if (r.bad || n > fldr_name_max)
        return false;
    bytes_ref b = rd_bytes(r, n);
    if (r.bad)
        return false;
    out->assign(reinterpret_cast<const char*>(b.p), b.n);
    return true;
}

bool peer_resolve_table(peer_session* s, const std::string& schema, const std::string& table,
                        std::string* sch, std::string* tab)
{
    // These tests come first, so an attached schema with the same name as the session user is not
    // reached by that name.
    if (schema.empty() || same_text(schema, "main") || same_text(schema, s->user)) {
        *sch = "main";
    } else {
        sch->clear();
        // Copies the spelling from the attach list rather than the client's, so later uses of the
        // schema name are uniform. If nothing matches, *sch stays empty and the lookup fails.
        for (const auto& at : s->opt->attach)
            if (same_text(schema, at.first))
                *sch = at.first;
        if (sch->empty())
            return false;
    }
    // A schema cannot be a bound parameter, so it is quoted into the text, and only after it has
    // matched a known name. The table name is bound. Views are not found, because only entries of
    // type table are asked for.
    std::string sql = "SELECT name FROM " + peer_quote_id(*sch) +
                      ".sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE";
    sqlite3_stmt* q = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(s->db, sql.c_str(), -1, &q, nullptr) == SQLITE_OK) {
        // Bound with its length, so a zero byte inside the name does not cut it short and match
        // another table.
        sqlite3_bind_text(q, 1, table.data(), (int)table.size(), SQLITE_STATIC);
        if (sqlite3_step(q) == SQLITE_ROW) {
            *tab = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
            found = true;
        }
    }
    sqlite3_finalize(q);
    return found;
}

// Acts as the gate for peer_fldr_handle, so a new command has to be added to both switches.
bool peer_fldr_command(uint16_t cmd)
{
    switch (cmd) {
    case cmd_fldr_get_table_info:
    case cmd_fldr_get_col_info:
    case cmd_fldr_get_index_info:
    case cmd_fldr_col_fun_info:
    case cmd_fldr_get_table_mpp_info:
    case cmd_fldr_set2:
    case cmd_fldr_set_huge_sub:
    case cmd_fldr_insert:
    case cmd_fldr_clr:
        return true;
    default:
        return false;
    }
}

peer_action peer_fldr_handle(peer_session* s, const peer_request& r, wire_buf* ans)
{
    switch (r.cmd) {
    case cmd_fldr_get_table_info:
        return table_info(s, r, ans);
    case cmd_fldr_get_col_info:
        return col_info_answer(s, r, ans);
    case cmd_fldr_get_index_info:
        return index_info_answer(s, r, ans);
    case cmd_fldr_col_fun_info:
        return col_fun_info(s, r, ans);
    case cmd_fldr_get_table_mpp_info:
        return mpp_info(s, r, ans);
    case cmd_fldr_set2:
    case cmd_fldr_set_huge_sub:
        return set_load(s, r, ans);
    case cmd_fldr_insert:
        return insert_blocks(s, r, ans);
    // Takes cmd_fldr_clr and also anything not listed above, which would end the load and may
    // commit. Callers should pass only commands that peer_fldr_command accepts.
    default:
        return clear_load(s, r, ans);
    }
}

} // namespace rvi::peer
