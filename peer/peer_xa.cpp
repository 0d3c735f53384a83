/* Global (XA) transaction branches over SQLite: the state table of peer_xa.h. */
#include "peer/peer_xa.h"

#include "peer/peer_answer.h"

#include <string.h>

#include <algorithm>

namespace rvi::peer {

/* One net change of a prepared branch. */
struct peer_xa_op {
    // Chosen by collect_ops. apply_op finds the row by rowid for upd and del, and ignores the
    // rowid for ins.
    enum kind_t { ins, del, upd } kind = ins;
    std::string schema;
    std::string table;
    int64_t rowid = 0;
    std::vector<std::string> cols; /* ins, upd: the columns and their values */
    // Parallel to cols: vals[k] is the value of cols[k].
    std::vector<peer_row_val> vals;
};

// A branch is created active by xa_start, turns idle at xa_end and prepared at xa_prepare. Until
// then its changes sit in the owner's open SQLite transaction; from then on they are in ops. The
// entry is erased when the branch is finished.
struct peer_xa_branch {
    enum state_t { active, idle, prepared } state = active;
    uint8_t xid[xa_xid_len] = {};        /* canonical: the bytes past the id's parts are zeros */
    // Compared with the calling session to decide who may act. It is cleared at prepare, after
    // which another session may commit or roll back.
    const peer_session* owner = nullptr; /* active and idle */
    // Set by an xa_end with tm_fail, whose handling also rolls back the SQLite transaction; later
    // verbs mainly have to drop the entry.
    bool rollback_only = false;
    // It is set while the table's lock is released, and makes a second commit or a rollback answer
    // xaer_proto.
    bool busy = false; /* a commit is applying it */
    std::vector<peer_xa_op> ops;
};

struct peer_xa_table {
    std::mutex mu;
    std::map<std::string, peer_xa_branch> branches; /* under mu, by key */
};

namespace {

// With the 12 bytes of format and lengths in front, the longest key is 12 + 64 + 64 = 140 bytes.
constexpr int32_t xid_part_max = 64;

int32_t le32(const uint8_t* p)
{
    return (int32_t)get_u32(p);
}

peer_xa_table* table_of(peer_session* s)
{
    peer_catalog* c = s->cat.get();
    // The table is made on first use under the catalog's lock, so sessions arriving together share
    // one. The returned pointer is borrowed from the catalog.
    std::lock_guard<std::mutex> g(c->mu);
    if (c->xa == nullptr)
        c->xa = std::make_shared<peer_xa_table>();
    return c->xa.get();
}

/* ---- noting the rows a branch touches ---- */

void note_row(peer_session* s, const char* db, const char* table, int64_t rowid, bool existed)
{
    /* First sight decides whether the row was there before the branch. */
    s->xa_touched.emplace(std::make_tuple(std::string(db), std::string(table), rowid), existed);
}

// SQLite calls this before each row change. key1 is the rowid before it (delete, update), key2 the
// rowid after it (insert, update). Only the rowids are noted; collect_ops reads the contents
// later.
void on_preupdate(void* arg, sqlite3*, int op, const char* db, const char* table, sqlite3_int64 key1,
                  sqlite3_int64 key2)
{
    // Temporary tables belong to one connection, and a prepared branch is applied on another,
    // where they do not exist.
    if (db == nullptr || table == nullptr || strcmp(db, "temp") == 0)
        return;
    peer_session* s = static_cast<peer_session*>(arg);
    if (op == SQLITE_DELETE) {
        note_row(s, db, table, key1, true);
    } else if (op == SQLITE_INSERT) {
        note_row(s, db, table, key2, false);
    } else if (op == SQLITE_UPDATE) {
        note_row(s, db, table, key1, true);
        // An update that moves row 5 to 9 notes 5 as present before and 9 as new, which ends as a
        // delete of 5 and an insert of 9. With equal keys this call changes nothing, since the
        // entry is already there.
        note_row(s, db, table, key2, key1 == key2);
    }
}

void bind_branch(peer_session* s, const std::string& key)
{
    s->xa_key = key;
    // Cleared before the hook goes in, so the notes hold this branch's rows alone.
    s->xa_touched.clear();
    sqlite3_preupdate_hook(s->db, on_preupdate, s);
}

void unbind_branch(peer_session* s)
{
    // The hook carries a raw session pointer, so it has to come off before the session goes away.
    if (s->db != nullptr)
        sqlite3_preupdate_hook(s->db, nullptr, nullptr);
    s->xa_key.clear();
    s->xa_touched.clear();
}

/* ---- the branch's net changes ---- */

/* The changes as the rows stand now against whether they were there before.  0 or err_sql. */
int32_t collect_ops(peer_session* s, std::vector<peer_xa_op>* ops, std::string* why)
{
    // This must run while the branch's transaction is still open: after a rollback the queries
    // would see the rows as they were before the branch.
    for (const auto& kv : s->xa_touched) {
        const std::string& schema = std::get<0>(kv.first);
        const std::string& table = std::get<1>(kv.first);
        int64_t rowid = std::get<2>(kv.first);
        std::string sql =
            "SELECT * FROM " + peer_quote_id(schema) + "." + peer_quote_id(table) + " WHERE _rowid_ = ?1";
        sqlite3_stmt* q = nullptr;
        if (sqlite3_prepare_v2(s->db, sql.c_str(), -1, &q, nullptr) != SQLITE_OK) {
            *why = std::string("table ") + table + ": " + sqlite3_errmsg(s->db);
            // The message is copied first because later calls on the connection may overwrite it;
            // finalizing a null statement does nothing.
            sqlite3_finalize(q);
            return err_sql;
        }
        sqlite3_bind_int64(q, 1, rowid);
        int rc = sqlite3_step(q);
        peer_xa_op op;
        op.schema = schema;
        op.table = table;
        op.rowid = rowid;
        bool now = rc == SQLITE_ROW;
        if (now) {
            int n = sqlite3_column_count(q);
            for (int c = 0; c < n; ++c) {
                op.cols.push_back(sqlite3_column_name(q, c));
                op.vals.push_back(peer_row_val_of(q, c));
            }
        } else if (rc != SQLITE_DONE) {
            *why = sqlite3_errmsg(s->db);
            sqlite3_finalize(q);
            return err_sql;
        }
        sqlite3_finalize(q);
        // A row deleted and then inserted again under the same rowid was there before and is there
        // now, so it counts as an update.
        if (kv.second && now)
            op.kind = peer_xa_op::upd;
        else if (kv.second)
            op.kind = peer_xa_op::del;
        else if (now)
            op.kind = peer_xa_op::ins;
        else
            continue; /* made and undone inside the branch */
        ops->push_back(std::move(op));
    }
    return 0;
}

// Builds one statement in which ?1 is the rowid and column k is ?(k + 2). Two columns a and b
// give, quoting aside, UPDATE main.t SET a = ?2, b = ?3 WHERE _rowid_ = ?1.
int32_t apply_op(sqlite3* db, const peer_xa_op& op, std::string* why)
{
    std::string t = peer_quote_id(op.schema) + "." + peer_quote_id(op.table);
    std::string sql;
    if (op.kind == peer_xa_op::del) {
        sql = "DELETE FROM " + t + " WHERE _rowid_ = ?1";
    } else if (op.kind == peer_xa_op::ins) {
        /* A new row takes a new rowid: the one it had inside the branch was given back when the
         * branch's transaction rolled back, and may be another's now.  A column that is the rowid
         * (INTEGER PRIMARY KEY) still carries its value. */
        sql = "INSERT INTO " + t + "(";
        for (size_t k = 0; k < op.cols.size(); ++k)
            sql += (k != 0 ? ", " : "") + peer_quote_id(op.cols[k]);
        sql += ") VALUES(";
        for (size_t k = 0; k < op.cols.size(); ++k)
            sql += (k != 0 ? ", ?" : "?") + std::to_string(k + 2);
        sql += ")";
    } else {
        sql = "UPDATE " + t + " SET ";
        for (size_t k = 0; k < op.cols.size(); ++k)
            sql += (k != 0 ? ", " : "") + peer_quote_id(op.cols[k]) + " = ?" + std::to_string(k + 2);
        sql += " WHERE _rowid_ = ?1";
    }
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr) != SQLITE_OK) {
        *why = sqlite3_errmsg(db);
        sqlite3_finalize(q);
        return err_sql;
    }
    // The INSERT text has no ?1, but its higher numbers make SQLite count that slot, so the
    // binding is accepted and has no effect.
    sqlite3_bind_int64(q, 1, op.rowid);
    for (size_t k = 0; k < op.vals.size(); ++k)
        peer_row_val_bind(q, (int)k + 2, op.vals[k]);
    int rc = sqlite3_step(q);
    // An update or delete must hit exactly one row. If another session removed the row after the
    // prepare, the statement succeeds with 0 changes, and that has to fail the commit.
    bool ok = rc == SQLITE_DONE && (op.kind == peer_xa_op::ins || sqlite3_changes(db) == 1);
    if (!ok)
        *why = rc == SQLITE_DONE ? "row " + std::to_string(op.rowid) + " of " + op.table + " is gone"
                                 : std::string(sqlite3_errmsg(db));
    sqlite3_finalize(q);
    return ok ? 0 : err_sql;
}

/* Applies a prepared branch's changes in one transaction of a connection of its own (the committing
 * session may have a transaction of its own open).  0 or a peer code. */
int32_t apply_branch(peer_session* s, const std::vector<peer_xa_op>& ops, std::string* why)
{
    sqlite3* db = nullptr;
    int32_t code = peer_db_open(s->db_name, s->db_uri, s->opt->busy_ms, s->opt->max_value_bytes, &db, why);
    if (code != 0)
        return code;
    std::set<std::string> written;
    peer_db_watch w;
    peer_db_watch_install(db, &w);
    // The operations name their schema, so the attached databases have to be present before they
    // run. The first failure stops the remaining attachments.
    for (const auto& at : s->opt->attach)
        if (code == 0)
            code = peer_db_attach(db, &w, peer_attach_target(s->db_name, s->db_uri, at), at.first, why);
    /* What triggers did inside the branch is among the changes already. */
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    // IMMEDIATE takes the write lock at once, so waiting for another writer happens here and not
    // halfway through the changes.
    if (code == 0)
        code = peer_db_exec(db, "BEGIN IMMEDIATE", why);
    if (code == 0) {
        w.writes = &written;
        for (const peer_xa_op& op : ops)
            if (code == 0)
                code = apply_op(db, op, why);
        w.writes = nullptr;
        std::string ignored;
        // On failure the comma expression rolls back and still yields the first error; the
        // rollback's own text goes to `ignored`, so `why` keeps the cause.
        code = code == 0 ? peer_db_exec(db, "COMMIT", why) : (peer_db_exec(db, "ROLLBACK", &ignored), code);
    }
    peer_db_close(db);
    // The catalog is told of the written tables only once the commit has gone through; a
    // rolled-back attempt changed nothing.
    if (code == 0)
        peer_catalog_touch(s->cat.get(), written);
    return code;
}

/* ---- the answers ---- */

void answer(peer_session* s, const peer_request& r, wire_buf* ans, int32_t result)
{
    // The XA result travels in the body, so a refused verb is still an ordinary answer;
    // peer_session_error serves only a body that could not be read.
    ans_head(*ans, r.stmt_id, r.cmd, 0, peer_session_mode(s));
    put_i32(*ans, result);
    ans_end(*ans);
}

void answer_moved(peer_session* s, const peer_request& r, wire_buf* ans)
{
    std::string name = s->opt->server_name;
    // Name and port keep these defaults when the target has no colon; the target text is then not
    // used.
    uint16_t port = 5236;
    const std::string& t = s->fault->target;
    // The last colon splits the target, so "::1:5237" gives the name "::1" and port 5237.
    size_t colon = t.rfind(':');
    if (colon != std::string::npos) {
        name = t.substr(0, colon);
        port = (uint16_t)strtoul(t.c_str() + colon + 1, nullptr, 10);
    }
    ans_head(*ans, r.stmt_id, r.cmd, 0, peer_session_mode(s));
    put_i32(*ans, xa_moved);
    put_i32(*ans, (int32_t)name.size());
    put_bytes(*ans, name.data(), name.size());
    put_u16(*ans, port);
    ans_end(*ans);
}

void answer_recover(peer_session* s, const peer_request& r, peer_xa_table* t, wire_buf* ans)
{
    std::vector<std::string> ids;
    {
        // The ids are copied under the lock and the answer is built after it is released.
        std::lock_guard<std::mutex> g(t->mu);
        for (const auto& kv : t->branches)
            if (kv.second.state == peer_xa_branch::prepared)
                ids.emplace_back(reinterpret_cast<const char*>(kv.second.xid), xa_xid_len);
    }
    std::sort(ids.begin(), ids.end());
    int32_t n = (int32_t)ids.size();
    // Under the xa_count fault the second count disagrees with the ids sent: for 2 ids the answer
    // holds 2, then 1002.
    int32_t said = s->fault != nullptr && s->fault->kind == peer_fault::xa_count ? n + 1000 : n;
    ans_head(*ans, r.stmt_id, r.cmd, 0, peer_session_mode(s));
    put_i32(*ans, xa_ok);
    put_i32(*ans, n);
    put_i32(*ans, said);
    for (const std::string& id : ids)
        put_bytes(*ans, id.data(), id.size());
    ans_end(*ans);
}

/* The verbs on one id.  The XA result. */
int32_t run_verb(peer_session* s, peer_xa_table* t, const peer_xa_req& q, const std::string& key,
                 std::string* why)
{
    std::unique_lock<std::mutex> g(t->mu);
    auto it = t->branches.find(key);
    peer_xa_branch* b = it != t->branches.end() ? &it->second : nullptr;
    // The branch must name this session as owner and also be the one the session is bound to.
    bool mine = b != nullptr && b->owner == s && s->xa_key == key;
    auto forget = [&]() {
        // After this, `it` and `b` are dangling, so callers return straight away. Erasing comes
        // first and unbinding only for the owner, as a prepared branch can be dropped by a session
        // bound to another.
        t->branches.erase(it);
        if (mine)
            unbind_branch(s);
    };
    std::string ignored;
    /* SQLite work on the session's own branch runs without the table's lock, so that a session waiting
     * for SQLite never holds up another's verbs: no other session changes an active or idle branch,
     * and this one answers one request at a time. */
    auto outside = [&](auto fn) {
        g.unlock();
        auto res = fn();
        g.lock();
        // The lookup is repeated because the lock was released. No test for the end is needed:
        // callers use this only on their own active or idle branch, which others do not erase.
        it = t->branches.find(key);
        b = &it->second;
        return res;
    };
    switch (q.verb) {
    case xa_start: {
        if ((q.flags & ~(tm_join | tm_resume)) != 0)
            return xaer_inval;
        if (q.flags == 0) {
            if (b != nullptr)
                return xaer_dupid;
            // A session has at most one bound branch, and stays bound after xa_end until the
            // branch is prepared or finished.
            if (!s->xa_key.empty())
                return xaer_proto;
            // Autocommit off means a local transaction is already open, and the branch must not
            // swallow its changes.
            if (sqlite3_get_autocommit(s->db) == 0)
                return xaer_outside;
            // A plain BEGIN is deferred and takes no database lock yet, so it does not wait for
            // another writer while the table's lock is held.
            if (peer_db_exec(s->db, "BEGIN", why) != 0)
                return xaer_rmerr;
            peer_xa_branch nb;
            memcpy(nb.xid, q.xid, xa_xid_len);
            // Parts of 5 and 4 bytes use 12 + 5 + 4 = 21 bytes, and the rest is zeroed.
            // peer_xa_key has already bounded both lengths, so the subtraction does not wrap.
            size_t used = 12 + (size_t)le32(q.xid + 4) + (size_t)le32(q.xid + 8);
            memset(nb.xid + used, 0, xa_xid_len - used);
            nb.owner = s;
            t->branches.emplace(key, nb);
            bind_branch(s, key);
            return xa_ok;
        }
        if (b == nullptr)
            return xaer_nota;
        // Join and resume are treated alike: only the session that ended the branch may take it up
        // again, and not after a tm_fail.
        if (!mine || b->state != peer_xa_branch::idle || b->rollback_only)
            return xaer_proto;
        b->state = peer_xa_branch::active;
        return xa_ok;
    }
    case xa_end:
        if ((q.flags & ~(tm_success | tm_suspend | tm_fail)) != 0)
            return xaer_inval;
        if (b == nullptr)
            return xaer_nota;
        if (!mine || b->state != peer_xa_branch::active)
            return xaer_proto;
        // The SQLite transaction stays open while idle, ready for a resume, a prepare or a
        // one-phase commit.
        b->state = peer_xa_branch::idle;
        if ((q.flags & tm_fail) != 0) {
            // The entry stays after the rollback, so that the next prepare, commit or rollback
            // still finds the id.
            b->rollback_only = true;
            outside([&]() { return peer_db_exec(s->db, "ROLLBACK", &ignored); });
            return xa_rbrollback;
        }
        return xa_ok;
    case xa_prepare: {
        if (q.flags != 0)
            return xaer_inval;
        if (b == nullptr)
            return xaer_nota;
        if (!mine || b->state != peer_xa_branch::idle)
            return xaer_proto;
        if (b->rollback_only) {
            forget();
            return xa_rbrollback;
        }
        std::vector<peer_xa_op> ops;
        // The rows are read first and the transaction rolled back after. The rollback frees
        // SQLite's locks, so a prepared branch blocks no writer and its changes wait in ops.
        int32_t c = outside([&]() {
            int32_t e = collect_ops(s, &ops, why);
            if (e == 0)
                peer_db_exec(s->db, "ROLLBACK", &ignored);
            return e;
        });
        // If collecting failed, nothing was rolled back: the branch is still idle and bound, and
        // may be prepared again or rolled back.
        if (c != 0)
            return xaer_rmerr;
        // With no net change there is nothing to commit; the id is forgotten at once and needs no
        // second phase.
        if (ops.empty()) {
            forget();
            return xa_rdonly;
        }
        b->ops = std::move(ops);
        b->state = peer_xa_branch::prepared;
        b->owner = nullptr;
        // The session is now free to start another branch or work locally.
        unbind_branch(s);
        return xa_ok;
    }
    case xa_commit: {
        if ((q.flags & ~tm_onephase) != 0)
            return xaer_inval;
        if (b == nullptr)
            return xaer_nota;
        if (b->rollback_only && (mine || b->state == peer_xa_branch::prepared)) {
            forget();
            return xa_rbrollback;
        }
        if ((q.flags & tm_onephase) != 0) {
            // One phase commits the owner's open transaction directly; no operations are collected
            // or replayed.
            if (!mine || b->state != peer_xa_branch::idle)
                return xaer_proto;
            int32_t c = outside([&]() {
                int32_t e = peer_db_exec(s->db, "COMMIT", why);
                // A failed COMMIT can leave the transaction open, and the branch is forgotten
                // either way, so it must be closed here.
                if (e != 0)
                    peer_db_exec(s->db, "ROLLBACK", &ignored);
                return e;
            });
            forget();
            return c != 0 ? xa_rbrollback : xa_ok;
        }
        if (b->state != peer_xa_branch::prepared || b->busy)
            return xaer_proto;
        b->busy = true;
        // Copied under the lock, so that apply_branch reads nothing from the shared entry while
        // the lock is released.
        std::vector<peer_xa_op> ops = b->ops;
        g.unlock();
        int32_t c = apply_branch(s, ops, why);
        g.lock();
        it = t->branches.find(key);
        if (it == t->branches.end())
            return xaer_nota;
        it->second.busy = false;
        // After a failure the entry stays prepared with its operations, so the commit can be
        // repeated or the branch rolled back.
        if (c != 0)
            return xaer_rmerr;
        t->branches.erase(it);
        return xa_ok;
    }
    case xa_rollback:
        if (q.flags != 0)
            return xaer_inval;
        if (b == nullptr)
            return xaer_nota;
        // The SQLite work was already undone at prepare, so any session can discard the branch by
        // dropping its entry.
        if (b->state == peer_xa_branch::prepared && !b->busy) {
            forget();
            return xa_ok;
        }
        if (!mine || b->state != peer_xa_branch::idle)
            return xaer_proto;
        // After a tm_fail end no transaction is left; this ROLLBACK then fails and its error is
        // ignored.
        outside([&]() { return peer_db_exec(s->db, "ROLLBACK", &ignored); });
        forget();
        return xa_ok;
    case xa_forget:
        if (q.flags != 0)
            return xaer_inval;
        // XA's forget is for branches completed heuristically. The table has no such state, so a
        // known id is a protocol error.
        return b == nullptr ? xaer_nota : xaer_proto;
    default:
        return xaer_inval;
    }
}

} // namespace

int32_t peer_xa_read(const uint8_t* body, uint32_t n, peer_xa_req* out, const char** why)
{
    *out = peer_xa_req{};
    if (n != xa_req_len) {
        *why = "XA: the body is not 148 bytes";
        return err_bad_msg;
    }
    out->verb = le32(body);
    memcpy(out->xid, body + 4, xa_xid_len);
    out->flags = le32(body + 4 + xa_xid_len);
    return 0;
}

bool peer_xa_key(const uint8_t xid[xa_xid_len], std::string* key)
{
    int32_t format = le32(xid);
    int32_t gl = le32(xid + 4);
    int32_t bl = le32(xid + 8);
    // Format -1 marks the null XID in the XA standard. The first part needs at least 1 byte, while
    // the second may be empty.
    if (format == -1 || gl < 1 || gl > xid_part_max || bl < 0 || bl > xid_part_max)
        return false;
    // Only the used bytes form the key, so differing padding does not split one id in two. The
    // lengths are part of it, which keeps "ab" + "c" apart from "a" + "bc".
    key->assign(reinterpret_cast<const char*>(xid), 12 + (size_t)gl + (size_t)bl);
    return true;
}

peer_action peer_xa_handle(peer_session* s, const peer_request& r, wire_buf* ans)
{
    peer_xa_req q;
    const char* bad = "";
    int32_t code = peer_xa_read(r.body.p, r.body.n, &q, &bad);
    if (code != 0)
        return peer_session_error(s, ans, r.stmt_id, r.cmd, code,
                                  std::string(peer_err_text(code)) + ": " + bad);
    if (s->fault != nullptr && s->fault->kind == peer_fault::xa_moved) {
        answer_moved(s, r, ans);
        return act_send;
    }
    peer_xa_table* t = table_of(s);
    // Recover concerns no single id, so it is handled before the id is checked.
    if (q.verb == xa_recover) {
        if ((q.flags & ~(tm_startrscan | tm_endrscan)) != 0) {
            answer(s, r, ans, xaer_inval);
            return act_send;
        }
        answer_recover(s, r, t, ans);
        return act_send;
    }
    std::string key;
    if (!peer_xa_key(q.xid, &key)) {
        answer(s, r, ans, xaer_inval);
        return act_send;
    }
    std::string why;
    answer(s, r, ans, run_verb(s, t, q, key, &why));
    return act_send;
}

void peer_xa_session_end(peer_session* s)
{
    if (s->xa_key.empty())
        return;
    peer_xa_table* t = table_of(s);
    {
        std::lock_guard<std::mutex> g(t->mu);
        auto it = t->branches.find(s->xa_key);
        // Prepared branches outlive the session and stay for another one to finish; an active or
        // idle one is dropped with its owner.
        if (it != t->branches.end() && it->second.owner == s && it->second.state != peer_xa_branch::prepared)
            t->branches.erase(it);
    }
    unbind_branch(s);
}

} // namespace rvi::peer
