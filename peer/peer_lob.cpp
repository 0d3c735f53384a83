/* LOB ids, values and descriptors of a peer session. */
#include "peer/peer_lob.h"

#include "peer/peer_answer.h"
#include "peer/peer_request.h"

#include <string.h>

namespace rvi::peer {

namespace {

bool continuation(uint8_t b)
{
    return (b & 0xC0) == 0x80;
}

std::string row_key(const std::string& schema, const std::string& table, const std::string& column,
                    int64_t rowid)
{
    std::string k = schema;
    k.push_back('\0');
    k += table;
    k.push_back('\0');
    k += column;
    k.push_back('\0');
    k += std::to_string(rowid);
    return k;
}

/* A row's value is kept for this many LOBs at most, the ones read last. */
constexpr size_t kSnapsKept = 4;

int count_run(unsigned /*mask*/, void* ctx, void* /*stmt*/, void* /*sql*/)
{
    auto* r = static_cast<peer_lob_runs*>(ctx);
    if (!r->probing)
        ++r->n;
    return 0;
}

/* Forgets what reading kept of the value: it changed or went. */
void forget_reads(peer_lob_view* v)
{
    v->counted = false;
    v->chars = 0;
    v->at_char = 0;
    v->at_byte = 0;
}

/* Forgets the row's value kept; its memory goes too unless it is to be read again at once. */
void drop_snap(peer_lob_store* s, peer_lob* l, bool release = true)
{
    forget_reads(&l->view);
    if (!l->view.snapped)
        return;
    l->view.snapped = false;
    if (release)
        std::string().swap(l->view.snap);
    for (auto it = s->snapped.begin(); it != s->snapped.end(); ++it)
        if (*it == l) {
            s->snapped.erase(it);
            break;
        }
}

/* The statement counter of the session's connection, its trace installed on first use (a new
 * connection of the session: every value kept from the former one is stale). */
peer_lob_runs* runs_of(sqlite3* db, peer_lob_store* s)
{
    if (!s->runs)
        s->runs = std::make_unique<peer_lob_runs>();
    if (s->runs->db != db) {
        while (!s->snapped.empty())
            drop_snap(s, s->snapped.front());
        s->runs->db = db;
        s->runs->n = 0;
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, count_run, s->runs.get());
    }
    return s->runs.get();
}

/* PRAGMA data_version of a schema: it changes when another connection commits to it.  -1 when it
 * cannot be read (no value is then taken as kept). */
int64_t data_version(sqlite3* db, peer_lob_runs* r, const std::string& schema)
{
    const std::string sql = "PRAGMA " + peer_quote_id(schema) + ".data_version";
    sqlite3_stmt* st = nullptr;
    int64_t v = -1;
    r->probing = true;
    if (sqlite3_prepare_v2(db, sql.c_str(), (int)sql.size(), &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        v = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    r->probing = false;
    return v;
}

void put_rowid(wire_buf& b, uint16_t level, uint64_t rowid)
{
    if (level >= 9)
        put_rowid_bin(b, rowid);
    else
        put_i64(b, (int64_t)(rowid & 0xFFFFFFFFFFFFull)); /* the old form: no node bits, partition 0 */
}

} // namespace

uint64_t peer_utf8_chars(const uint8_t* p, size_t n)
{
    uint64_t c = 0;
    for (size_t i = 0; i < n; ++i)
        c += continuation(p[i]) ? 0 : 1;
    return c;
}

size_t peer_utf8_offset(const uint8_t* p, size_t n, uint64_t chars)
{
    size_t i = 0;
    for (uint64_t c = 0; i < n; ++i) {
        if (!continuation(p[i])) {
            if (c == chars)
                return i;
            ++c;
        }
    }
    return n;
}

size_t peer_utf8_cut(const uint8_t* p, size_t n, size_t max_bytes)
{
    if (n <= max_bytes)
        return n;
    size_t k = max_bytes;
    while (k > 0 && continuation(p[k]))
        --k;
    return k;
}

bool peer_utf8_whole(const uint8_t* p, size_t n)
{
    if (n == 0)
        return true;
    if (continuation(p[0]))
        return false;
    /* The last character must be complete: its lead byte announces how many bytes follow it. */
    size_t lead = n - 1;
    while (lead > 0 && continuation(p[lead]))
        --lead;
    uint8_t b = p[lead];
    size_t want = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
    return n - lead == want;
}

bool peer_text_chars(int32_t cp_selector, const uint8_t* p, size_t n, uint64_t* chars)
{
    *chars = 0;
    if (cp_selector != 0 && cp_selector != 2) {
        if (!peer_utf8_whole(p, n))
            return false;
        *chars = peer_utf8_chars(p, n);
        return true;
    }
    uint64_t c = 0;
    for (size_t i = 0; i < n; ++c) {
        size_t w = 1;
        if (p[i] >= 0x80) {
            w = 2;
            if (cp_selector == 0) {
                /* GB18030: a lead byte 81..FE, then a second byte 30..39 for a four-byte form
                 * (lead, digit, lead, digit), else a trailing byte 40..FE. */
                if (p[i] == 0x80 || p[i] == 0xFF || i + 1 >= n)
                    return false;
                const uint8_t b = p[i + 1];
                if (b >= 0x30 && b <= 0x39) {
                    if (i + 3 >= n || p[i + 2] < 0x81 || p[i + 2] > 0xFE || p[i + 3] < 0x30 || p[i + 3] > 0x39)
                        return false;
                    w = 4;
                } else if (b < 0x40 || b == 0x7F || b == 0xFF) {
                    return false;
                }
            }
        }
        if (w > n - i)
            return false;
        i += w;
    }
    *chars = c;
    return true;
}

uint64_t peer_lob_units(bool text, const std::string& v)
{
    return text ? peer_utf8_chars(reinterpret_cast<const uint8_t*>(v.data()), v.size()) : v.size();
}

int64_t peer_lob_of_row(peer_lob_store* s, const std::string& schema, const std::string& table,
                        const std::string& column, int64_t rowid, bool text, uint32_t table_id,
                        uint16_t column_id)
{
    std::string key = row_key(schema, table, column, rowid);
    auto it = s->by_row.find(key);
    if (it != s->by_row.end())
        return it->second;
    int64_t id = s->next_id++;
    peer_lob& l = s->lobs[id];
    l.text = text;
    l.in_table = true;
    l.schema = schema;
    l.table = table;
    l.column = column;
    l.rowid = rowid;
    l.table_id = table_id;
    l.column_id = column_id;
    s->by_row.emplace(key, id);
    return id;
}

int32_t peer_lob_hold(peer_lob_store* s, bool text, std::string value, int32_t owner_stmt, bool stream,
                      int64_t* id)
{
    if (value.size() > s->max_held || s->held > s->max_held - value.size())
        return err_lob_size;
    *id = s->next_id++;
    peer_lob& l = s->lobs[*id];
    l.text = text;
    s->held += value.size();
    l.value = std::move(value);
    l.owner_stmt = owner_stmt;
    l.stream = stream;
    return 0;
}

peer_lob* peer_lob_find(peer_lob_store* s, int64_t id)
{
    auto it = s->lobs.find(id);
    return it == s->lobs.end() ? nullptr : &it->second;
}

void peer_lob_drop(peer_lob_store* s, int32_t owner_stmt, bool streams)
{
    for (auto it = s->lobs.begin(); it != s->lobs.end();) {
        const peer_lob& l = it->second;
        if (!l.in_table && l.owner_stmt == owner_stmt && owner_stmt != 0 && l.stream == streams) {
            s->held -= l.value.size();
            it = s->lobs.erase(it);
        } else {
            ++it;
        }
    }
}

int32_t peer_lob_get(sqlite3* db, const peer_lob& l, std::string* value)
{
    if (!l.in_table) {
        *value = l.value;
        return 0;
    }
    std::string sql = "SELECT " + peer_quote_id(l.column) + " FROM " + peer_quote_id(l.schema) + "." +
                      peer_quote_id(l.table) + " WHERE rowid = ?1";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), (int)sql.size(), &st, nullptr) != SQLITE_OK)
        return err_no_lob;
    sqlite3_bind_int64(st, 1, l.rowid);
    int32_t code = err_no_lob;
    if (sqlite3_step(st) == SQLITE_ROW) {
        const void* p =
            l.text ? static_cast<const void*>(sqlite3_column_text(st, 0)) : sqlite3_column_blob(st, 0);
        int n = sqlite3_column_bytes(st, 0);
        value->assign(static_cast<const char*>(p != nullptr ? p : ""), (size_t)(p != nullptr ? n : 0));
        code = 0;
    }
    sqlite3_finalize(st);
    return code;
}

namespace {

/* Keeps value (just read from the row by the running query, whose transaction is the one a
 * read would see) as the row's value of l, with `chars` characters of TEXT. */
void keep_row_value(sqlite3* db, peer_lob_store* s, peer_lob* l, const uint8_t* p, size_t n, uint64_t chars)
{
    peer_lob_runs* r = runs_of(db, s);
    const int64_t version = data_version(db, r, l->schema);
    if (version == -1)
        return;
    peer_lob_view& v = l->view;
    drop_snap(s, l, false);
    v.snap.assign(reinterpret_cast<const char*>(p), n);
    v.snapped = true;
    v.runs = r->n;
    v.data_version = version;
    v.counted = l->text;
    v.chars = l->text ? chars : 0;
    s->snapped.push_back(l);
    if (s->snapped.size() > kSnapsKept)
        drop_snap(s, s->snapped.front());
}

} // namespace

int32_t peer_lob_read_view(sqlite3* db, peer_lob_store* s, peer_lob* l, const std::string** value)
{
    if (!l->in_table) {
        *value = &l->value;
        return 0;
    }
    peer_lob_runs* r = runs_of(db, s);
    const int64_t version = data_version(db, r, l->schema);
    peer_lob_view& v = l->view;
    if (v.snapped && version != -1 && v.runs == r->n && v.data_version == version) {
        *value = &v.snap;
        return 0;
    }
    drop_snap(s, l, false);
    r->probing = true;
    int32_t code = peer_lob_get(db, *l, &v.snap);
    r->probing = false;
    if (code != 0) {
        std::string().swap(v.snap);
        return code;
    }
    v.snapped = true;
    v.runs = r->n;
    v.data_version = version;
    /* Only row LOBs are kept here, and those stay in the store as long as it lives: the pointers do
     * not dangle. */
    s->snapped.push_back(l);
    if (s->snapped.size() > kSnapsKept)
        drop_snap(s, s->snapped.front());
    *value = &v.snap;
    return 0;
}

uint64_t peer_lob_view_units(peer_lob* l, const std::string& value)
{
    if (!l->text)
        return value.size();
    peer_lob_view& v = l->view;
    if (!v.counted) {
        v.chars = peer_utf8_chars(reinterpret_cast<const uint8_t*>(value.data()), value.size());
        v.counted = true;
    }
    return v.chars;
}

size_t peer_lob_view_byte_at(peer_lob* l, const std::string& value, uint64_t units)
{
    if (!l->text)
        return units < value.size() ? (size_t)units : value.size();
    const uint64_t total = peer_lob_view_units(l, value);
    if (units >= total)
        return value.size();
    const auto* p = reinterpret_cast<const uint8_t*>(value.data());
    peer_lob_view& v = l->view;
    /* From the nearest of the start, the place kept and the end; backwards a character is its lead
     * byte and the continuation bytes after it. */
    uint64_t c = 0;
    size_t b = 0;
    uint64_t dist = units;
    if (v.at_char <= total && (v.at_char > units ? v.at_char - units : units - v.at_char) < dist) {
        c = v.at_char;
        b = v.at_byte;
        dist = c > units ? c - units : units - c;
    }
    if (total - units < dist) {
        c = total;
        b = value.size();
    }
    if (c <= units) {
        b += peer_utf8_offset(p + b, value.size() - b, units - c);
    } else {
        for (uint64_t k = c - units; k > 0 && b > 0; --k) {
            --b;
            while (b > 0 && continuation(p[b]))
                --b;
        }
    }
    peer_lob_view_keep(l, units, b);
    return b;
}

void peer_lob_view_keep(peer_lob* l, uint64_t chars, size_t byte)
{
    l->view.at_char = chars;
    l->view.at_byte = byte;
}

int32_t peer_lob_set(sqlite3* db, peer_lob_store* s, peer_lob* l, std::string value, std::string* written)
{
    drop_snap(s, l);
    if (!l->in_table) {
        if (value.size() > l->value.size() && s->held + (value.size() - l->value.size()) > s->max_held)
            return err_lob_size;
        s->held = s->held - l->value.size() + value.size();
        l->value = std::move(value);
        return 0;
    }
    std::string sql = "UPDATE " + peer_quote_id(l->schema) + "." + peer_quote_id(l->table) + " SET " +
                      peer_quote_id(l->column) + " = ?1 WHERE rowid = ?2";
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), (int)sql.size(), &st, nullptr);
    if (rc != SQLITE_OK)
        return err_no_lob;
    if (l->text)
        sqlite3_bind_text(st, 1, value.data(), (int)value.size(), SQLITE_TRANSIENT);
    else
        sqlite3_bind_blob(st, 1, value.data(), (int)value.size(), SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 2, l->rowid);
    rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        return rc == SQLITE_CONSTRAINT ? err_constraint : rc == SQLITE_BUSY ? err_busy : err_sql;
    if (sqlite3_changes(db) != 1)
        return err_no_lob;
    if (written != nullptr)
        *written = peer_catalog_key(l->schema, l->table);
    return 0;
}

void peer_lob_put_desc(wire_buf& b, const peer_lob_desc& d)
{
    put_u8(b, d.kind);
    put_i64(b, d.id);
    put_i32(b, d.kind == 4 ? -1 : (int32_t)(uint32_t)d.length);
    if (d.kind == 1 && !d.with_row)
        return;
    put_zeros(b, 8); /* group, file, page: a piecewise read starts at 0 */
    if (d.kind == 2 && !d.with_row)
        return;
    put_i32(b, (int32_t)d.table_id);
    put_u16(b, d.column_id);
    put_rowid(b, d.level, d.rowid);
    put_i64(b, (int64_t)d.length);
}

void peer_lob_put_stream_desc(wire_buf& b, const peer_lob_desc& d)
{
    put_u8(b, d.kind);
    put_i64(b, d.id);
    put_i32(b, d.kind == 4 ? -1 : (int32_t)(uint32_t)d.length);
    put_zeros(b, 8);
    if (d.kind == 4)
        put_i64(b, (int64_t)d.length);
}

int64_t peer_lob_desc_id(const uint8_t* p, uint32_t n)
{
    return p != nullptr && n >= 9 ? get_i64(p + 1) : -1;
}

int32_t peer_lob_value_desc(const peer_lob_enc& e, bool text, const uint8_t* p, size_t n,
                            const peer_lob_origin& o, wire_buf* out)
{
    peer_lob_desc d;
    d.with_row = e.lob_fmt != 0;
    d.level = e.level;
    d.table_id = o.table_id;
    d.column_id = o.column_id;
    d.rowid = o.in_table ? (uint64_t)o.rowid : 0;
    if (o.in_table) {
        d.id = peer_lob_of_row(e.store, o.schema, o.table, o.column, o.rowid, text, o.table_id, o.column_id);
    } else {
        int32_t code = peer_lob_hold(e.store, text, std::string(reinterpret_cast<const char*>(p), n),
                                     e.owner_stmt, false, &d.id);
        if (code != 0)
            return code;
    }
    if (n <= e.inrow_max) {
        d.kind = 1;
        d.length = n;
        peer_lob_put_desc(*out, d);
        put_bytes(*out, p, n);
        return 0;
    }
    d.kind = e.kind4 ? 4 : 2;
    d.length = text ? peer_utf8_chars(p, n) : n;
    /* A value of more than one piece will be read in pieces: the bytes the query read are kept. */
    if (o.in_table && e.db != nullptr && n > lob_piece_max)
        keep_row_value(e.db, e.store, peer_lob_find(e.store, d.id), p, n, d.length);
    if (e.len_unknown)
        d.length = ~uint64_t{0}; /* all ones: 0xFFFFFFFF in 32 bits, -1 in 64 */
    peer_lob_put_desc(*out, d);
    return 0;
}

} // namespace rvi::peer
