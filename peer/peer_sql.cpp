/* SQLite under the peer: opening a guarded connection, classifying statements and running them to
 * their end. */
#include "peer/peer_sql.h"

#include "peer/peer_bfile.h"
#include "peer/peer_objtype.h"
#include "peer/peer_param_cols.h"
#include "peer/peer_values.h"
#include "util/ascii.h"
#include "util/c_num.h"

#include <ctype.h>
#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

namespace rvi::peer {

namespace {

/* SQL from the wire may name files only through ATTACH (VACUUM INTO attaches its target) and the two
 * directory pragmas; all are refused here, and the attach limit is 0 besides. */
void note(std::set<std::string>* set, const char* schema, const char* table)
{
    /* Not the schema tables, nor the table-valued pragmas the peer's own describing reads. */
    if (set == nullptr || table == nullptr || (schema != nullptr && strcmp(schema, "temp") == 0) ||
        utl_ascii_ncasecmp(table, "sqlite_", 7) == 0 || utl_ascii_ncasecmp(table, "pragma_", 7) == 0)
        return;
    /* A table read for no column (SELECT count(*) FROM t) comes without its schema: noted under
     * peer_any_schema, for peer_db_schemas_of to resolve once the statement is prepared. */
    set->insert(peer_catalog_key(schema != nullptr ? schema : peer_any_schema, table));
}

// SQLite calls this while it compiles a statement, so the tables are known before the first step.
// A denied action makes the prepare fail. Without a watch (arg null, as peer_db_open installs it)
// the refusals still hold and nothing is recorded.
int guard(void* arg, int action, const char* a1, const char* a2, const char* a3, const char*)
{
    const peer_db_watch* w = static_cast<const peer_db_watch*>(arg);
    switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
        // allow_attach is raised by peer_db_attach around its own ATTACH; an ATTACH or DETACH
        // compiled at another moment fails its prepare.
        return w != nullptr && w->allow_attach ? SQLITE_OK : SQLITE_DENY;
    // SQLite passes the table in a1, the column in a2 and the schema in a3. A query reading three
    // columns of one table calls this three times; the set keeps one key.
    case SQLITE_READ:
        if (w != nullptr)
            note(w->reads, a3, a1);
        return SQLITE_OK;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
    // Dropping a table counts as writing it, so whoever reads the write set learns of the table's
    // end as of a changed row.
    case SQLITE_DROP_TABLE:
        if (w != nullptr)
            note(w->writes, a3, a1);
        return SQLITE_OK;
    case SQLITE_ALTER_TABLE: /* the schema first, then the table */
        if (w != nullptr)
            note(w->writes, a1, a2);
        return SQLITE_OK;
    case SQLITE_PRAGMA:
        if (a1 != nullptr &&
            (utl_ascii_casecmp(a1, "temp_store_directory") == 0 || utl_ascii_casecmp(a1, "data_store_directory") == 0))
            return SQLITE_DENY;
        return SQLITE_OK;
    default:
        return SQLITE_OK;
    }
}

/* What the progress handler watches: the time limit and a cancel from another session. */
struct run_watch {
    // A moment on the peer_now_ms clock, not a duration; 0 sets no time limit.
    uint64_t deadline = 0;
    // Null when the run cannot be cancelled; atomic because another thread may set it while this
    // one is stepping.
    const std::atomic<bool>* cancel = nullptr;
};

// A nonzero return makes SQLite abandon the running step with SQLITE_INTERRUPT, which peer_db_code
// turns into err_interrupted. A passed deadline and a cancel therefore end in the same code.
int past_deadline(void* arg)
{
    const run_watch* w = static_cast<const run_watch*>(arg);
    if (w->cancel != nullptr && w->cancel->load())
        return 1;
    return w->deadline != 0 && peer_now_ms() > w->deadline ? 1 : 0;
}

/* The first keyword of a statement's text, past blanks, comments and the empty statements SQLite
 * keeps in front of it in a script ("; ; update ..."). */
std::string first_keyword(sqlite3_stmt* st)
{
    // The text is scanned rather than the compiled statement, since SQLite offers no call for the
    // statement's verb. A null text yields an empty keyword, which matches none of the callers'
    // comparisons.
    const char* s = sqlite3_sql(st);
    if (s == nullptr)
        return std::string();
    for (;;) {
        // An opening parenthesis is passed over like a blank, so a verb behind one is still found.
        // The loop returns here after each comment, because blanks and comments may alternate.
        while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\f' || *s == '(' || *s == ';')
            ++s;
        if (s[0] == '-' && s[1] == '-') {
            // Stops on the line feed itself; the next turn skips it as a blank.
            while (*s != 0 && *s != '\n')
                ++s;
        } else if (s[0] == '/' && s[1] == '*') {
            const char* e = strstr(s + 2, "*/");
            // A block comment left open runs to the end of the text, which leaves the keyword
            // empty.
            s = e != nullptr ? e + 2 : s + strlen(s);
        } else {
            break;
        }
    }
    std::string k;
    while ((*s >= 'a' && *s <= 'z') || (*s >= 'A' && *s <= 'Z')) {
        k.push_back((char)(*s >= 'a' ? *s - 32 : *s));
        ++s;
    }
    return k;
}

// The text belongs to the connection and the next SQLite call may replace it, so it is copied out
// at once, before the statement or the connection is let go.
std::string errmsg(sqlite3* db)
{
    const char* m = sqlite3_errmsg(db);
    return m != nullptr ? m : "";
}

/* The update hook while a statement that is not a query runs: the rowid of the last row it inserted
 * or updated. */
void note_rowid(void* arg, int op, const char*, const char*, sqlite3_int64 rowid)
{
    // A delete leaves the last noted rowid as it was, and so does a statement that touches no row:
    // the caller sees the value it put there beforehand.
    if (arg != nullptr && (op == SQLITE_INSERT || op == SQLITE_UPDATE))
        *static_cast<int64_t*>(arg) = rowid;
}

/* True when the table's primary key is one column. */
bool single_key(sqlite3* db, const char* dbname, const char* table)
{
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(db, "select count(*) from pragma_table_info(?1, ?2) where pk > 0", -1, &q,
                           nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_text(q, 1, table, -1, SQLITE_STATIC);
    sqlite3_bind_text(q, 2, dbname, -1, SQLITE_STATIC);
    bool one = sqlite3_step(q) == SQLITE_ROW && sqlite3_column_int(q, 0) == 1;
    sqlite3_finalize(q);
    return one;
}

} // namespace

// Monotonic time: a change of the wall clock moves no deadline. The values compared with it (a
// run's deadline_ms, idle_end) must come from this function too, because its zero point is
// arbitrary.
uint64_t peer_now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // 5 seconds and 250000000 nanoseconds give 5250; the part below a millisecond is cut off.
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

// Waits one tick for input so that the caller can look at other things between ticks: 1 when the
// descriptor is ready, 0 when nothing came yet, -1 when poll failed or idle_end has passed.
int peer_poll_tick(int fd, uint32_t tick_ms, uint64_t idle_end)
{
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, (int)tick_ms);
    // A signal that interrupts the wait is no failure: it falls through to the idle test as an
    // empty tick does.
    if (r < 0 && errno != EINTR)
        return -1;
    // poll also counts a hang-up or an error on the descriptor as ready, so 1 does not promise
    // that there are bytes to read.
    if (r > 0)
        return 1;
    return peer_now_ms() > idle_end ? -1 : 0;
}

// Replaces the watchless guard set by peer_db_open; a connection has one authorizer. SQLite keeps
// the bare pointer, so the watch must live until another is installed or the connection is closed.
void peer_db_watch_install(sqlite3* db, peer_db_watch* w)
{
    sqlite3_set_authorizer(db, guard, w);
}

// The one way past guard's refusal of ATTACH. It works when w is the watch installed on this
// connection: guard looks at that watch's flag, and with none installed the prepare is denied.
int32_t peer_db_attach(sqlite3* db, peer_db_watch* w, const std::string& target, const std::string& name,
                       std::string* err)
{
    // A limit of -1 asks for the current value without changing it, so the inner call reads and
    // the outer one sets one more: 0 becomes 1 on a connection just opened.
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, -1) + 1);
    sqlite3_stmt* st = nullptr;
    // Set before the prepare, since the authorizer is asked while the statement compiles, and
    // taken back below on success and failure alike, so that later SQL cannot use it.
    w->allow_attach = true;
    int rc = sqlite3_prepare_v2(db, "ATTACH DATABASE ?1 AS ?2", -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        // Bound as values, the target and the name need no quoting. Static binding is enough
        // because both strings outlive the finalize.
        sqlite3_bind_text(st, 1, target.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_STATIC);
        rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
    }
    w->allow_attach = false;
    if (rc != SQLITE_OK)
        *err = "attach " + name + ": " + errmsg(db);
    sqlite3_finalize(st);
    return rc == SQLITE_OK ? 0 : err_sql;
}

// On success the caller owns *db and ends it with peer_db_close; on failure *db stays null and
// *err holds the reason.
int32_t peer_db_open(const std::string& name, bool uri, uint32_t busy_ms, uint32_t max_length, sqlite3** db,
                     std::string* err)
{
    *db = nullptr;
    // NOMUTEX leaves out SQLite's own lock on the connection: two threads must not use it at the
    // same time.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    // Without this flag a name that begins with "file:" is taken as a plain file name, unless
    // SQLite is set to read URIs globally.
    if (uri)
        flags |= SQLITE_OPEN_URI;
    sqlite3* d = nullptr;
    int rc = sqlite3_open_v2(name.c_str(), &d, flags, nullptr);
    if (rc != SQLITE_OK) {
        *err = d != nullptr ? errmsg(d) : "cannot open the database";
        // SQLite usually hands back a handle even when the open fails. It must be closed, and its
        // message is copied first because it goes with the handle.
        sqlite3_close(d);
        return err_sql;
    }
    sqlite3_limit(d, SQLITE_LIMIT_ATTACHED, 0);
    // 0 keeps SQLite's default. The cap matters because sqlite3_limit takes an int and reads a
    // negative one as a question: 4000000000 would turn negative and set no limit.
    if (max_length != 0)
        sqlite3_limit(d, SQLITE_LIMIT_LENGTH, (int)(max_length > 0x7FFFFFFF ? 0x7FFFFFFF : max_length));
    // Defensive mode refuses SQL that could damage the database file, such as direct writes to
    // shadow tables or to the schema table.
    sqlite3_db_config(d, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    // With the schema not trusted, a view, trigger, default or check may call an application
    // function only if it was registered as innocuous.
    sqlite3_db_config(d, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(d, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    // The guard stands before the handle is given out, so the caller's first statement already
    // passes through it. It has no watch yet and records nothing.
    sqlite3_set_authorizer(d, guard, nullptr);
    sqlite3_busy_timeout(d, (int)busy_ms);
    *db = d;
    return 0;
}

// The v2 close tolerates statements not yet finalized: the connection is then freed with the last
// of them. A null handle does nothing.
void peer_db_close(sqlite3* db)
{
    sqlite3_close_v2(db);
}

int32_t peer_db_code(int rc)
{
    // Extended codes carry the primary one in their low byte: 2067, a broken UNIQUE constraint,
    // gives 19, SQLITE_CONSTRAINT. With the mask, the cases hold whether or not extended codes are
    // turned on.
    switch (rc & 0xFF) {
    case SQLITE_CONSTRAINT:
        return err_constraint;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return err_busy;
    case SQLITE_INTERRUPT:
        return err_interrupted;
    case SQLITE_NOMEM:
        return err_out_of_memory;
    default:
        return err_sql;
    }
}

uint16_t peer_stmt_code(sqlite3_stmt* st)
{
    // Tested before the keyword: a statement that gives columns is a query whatever its verb, an
    // INSERT with RETURNING included. peer_db_run splits on the same test, so the code and the way
    // of running agree.
    if (sqlite3_column_count(st) > 0)
        return sc_query;
    std::string k = first_keyword(st);
    if (k == "INSERT" || k == "REPLACE")
        return sc_insert;
    if (k == "UPDATE")
        return sc_update;
    if (k == "DELETE")
        return sc_delete;
    // END is SQLite's other word for COMMIT.
    if (k == "COMMIT" || k == "END")
        return sc_commit;
    /* ROLLBACK TO a savepoint stays inside the transaction: no rollback of it. */
    if (k == "ROLLBACK")
        return peer_stmt_ends_txn(st) ? sc_rollback : sc_other;
    return sc_other;
}

// Wider than peer_stmt_ends_txn: SAVEPOINT, RELEASE and ROLLBACK TO count here although the
// transaction goes on after them.
bool peer_stmt_is_txn_control(sqlite3_stmt* st)
{
    std::string k = first_keyword(st);
    return k == "BEGIN" || k == "COMMIT" || k == "END" || k == "ROLLBACK" || k == "SAVEPOINT" ||
           k == "RELEASE";
}

// BEGIN answers true here as well, while peer_stmt_code reports it as sc_other; the two functions
// agree on COMMIT, END and ROLLBACK.
bool peer_stmt_ends_txn(sqlite3_stmt* st)
{
    std::string k = first_keyword(st);
    if (k == "BEGIN" || k == "COMMIT" || k == "END")
        return true;
    if (k != "ROLLBACK")
        return false;
    /* ROLLBACK [TRANSACTION] TO [SAVEPOINT] name stays inside the transaction. */
    const char* sql = sqlite3_sql(st);
    std::string word;
    // The loop has no end condition because the closing null byte must pass through the body too:
    // it ends the last word, which is compared with TO before the answer is true. "ROLLBACK TO S1"
    // stops with false at the blank after TO; "ROLLBACK" runs to the null byte.
    for (const char* p = sql != nullptr ? sql : "";; ++p) {
        if (utl_ascii_is_alpha((unsigned char)*p)) {
            word += (char)utl_ascii_upper((unsigned char)*p);
            continue;
        }
        if (word == "TO")
            return false;
        word.clear();
        if (*p == '\0')
            return true;
    }
}

namespace {

// Sets the type fields and leaves name, table, nullability and key marks alone, so peer_db_run can
// call it again on a finished description once a column's type is settled.
void describe_type(peer_desc* d, const peer_col_type& t)
{
    d->type = t.dtype;
    d->length = t.length;
    d->scale_word = t.scale;
    d->type_name = t.type_name;
}

bool same_name(const std::string& a, const char* b)
{
    return b != nullptr && utl_ascii_casecmp(a.c_str(), b) == 0;
}

// Null for a column that is not encrypted, and for an expression, which has no table or column
// name. The result points into the session's list and holds as long as that list is unchanged.
const peer_fe_column* fe_column(const peer_col_opts* o, const char* table, const char* column)
{
    if (o == nullptr || o->fe == nullptr || table == nullptr || column == nullptr)
        return nullptr;
    for (const peer_fe_column& c : *o->fe)
        if (same_name(c.table, table) && same_name(c.column, column))
            return &c;
    return nullptr;
}

// Touches the key marks alone: the type fields stay whatever describe_type or the caller put
// there.
void mark_fe(peer_desc* d, const peer_fe_column& c)
{
    d->fe = true;
    d->fe_key_id = c.key_id;
    d->fe_master = c.master;
}

} // namespace

// Turns each marked parameter into a plain one and tells which were marked, one flag per parameter
// in order. "A = ^ ? ^ AND B = ?" becomes "A = ? AND B = ?" with the flags true, false. The return
// value says whether a mark was found. *out is cleared first, so sql must not point into it.
bool peer_fe_marks(const char* sql, size_t n, std::string* out, std::vector<bool>* marks)
{
    static const char k_mark[] = "^ ? ^";
    // sizeof counts the closing null byte, which is no part of the mark: five bytes are compared.
    const size_t mark_n = sizeof k_mark - 1;
    out->clear();
    marks->clear();
    bool any = false;
    size_t i = 0;
    while (i < n) {
        char ch = sql[i];
        if (ch == '\'' || ch == '"') {
            size_t j = i + 1;
            // Quoted text is copied whole, so a question mark or a mark inside it gets no flag;
            // counting it would shift the flags of the parameters after it. A quote left open
            // takes the rest of the text.
            while (j < n && sql[j] != ch)
                ++j;
            j = j < n ? j + 1 : n; /* a doubled quote reads as two quoted texts: same bytes */
            out->append(sql + i, j - i);
            i = j;
        } else if (ch == '-' && i + 1 < n && sql[i + 1] == '-') {
            const char* nl = static_cast<const char*>(memchr(sql + i, '\n', n - i));
            // The comment is copied up to its line feed, which the next turn copies as an ordinary
            // byte.
            size_t j = nl != nullptr ? (size_t)(nl - sql) : n;
            out->append(sql + i, j - i);
            // The length is tested before the bytes, so a lone "^" near the end of the text is not
            // compared past it. A "^" that starts no full mark is copied unchanged.
            i = j;
        } else if (ch == '^' && n - i >= mark_n && memcmp(sql + i, k_mark, mark_n) == 0) {
            out->push_back('?');
            marks->push_back(true);
            any = true;
            i += mark_n;
        } else {
            if (ch == '?')
                marks->push_back(false);
            out->push_back(ch);
            ++i;
        }
    }
    return any;
}

// Works in two passes: first a plain description of each parameter with its name, then, if the
// options ask for it, the type and key of the column the parameter belongs to. A parameter no
// column is found for keeps the first.
void peer_db_describe_params(sqlite3_stmt* st, std::vector<peer_desc>* out, const peer_col_opts* o)
{
    out->clear();
    int n = sqlite3_bind_parameter_count(st);
    // SQLite numbers parameters from 1; *out holds parameter i at i - 1.
    for (int i = 1; i <= n; ++i) {
        peer_desc d;
        // Null for a plain "?". A named parameter comes with its prefix, as in ":ID", and keeps
        // it.
        const char* name = sqlite3_bind_parameter_name(st, i);
        if (name != nullptr)
            d.name = name;
        out->push_back(d);
    }
    /* A text ending in "ROWID=?" names its row by a ROWID parameter, as a server describes it: the
     * value then arrives in the ROWID's 12-byte form. */
    const char* sql = sqlite3_sql(st);
    // Blanks and semicolons are dropped and letters raised, so spelling does not matter: "update t
    // set a = ? where RowId = ? ;" ends in "ROWID=?" and its last parameter gets the ROWID type.
    std::string tail;
    for (const char* p = sql != nullptr ? sql : ""; *p != '\0'; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\n' && *p != ';')
            tail += (char)utl_ascii_upper((unsigned char)*p);
    // The count is tested as well, because out->back() needs an element and the text alone does
    // not prove there is a parameter.
    if (n > 0 && tail.size() >= 7 && tail.compare(tail.size() - 7, 7, "ROWID=?") == 0) {
        out->back().type = dt_rowid;
        out->back().length = 12;
    }
    /* A parameter that fills or is compared with an encrypted column carries its cipher text:
     * described as the column is, with the column's key; a TEXT or BLOB column with the
     * session's LOB columns on is described as that LOB, as its result column is, encrypted or
     * not, so that a value longer than a VARCHAR goes as a LOB; with column_params every such
     * parameter is described as its column (the ROWID of a row condition stays one). */
    const bool fe = o != nullptr && o->fe != nullptr && !o->fe->empty();
    // Past this line o is not null, since both ways of going on need an option that is set; the
    // code below uses it without asking again.
    if (sql == nullptr || (!fe && (o == nullptr || (!o->lob_columns && !o->column_params))))
        return;
    /* A positioned statement names its row by the peer's own marker: read as a plain one. */
    std::string text = sql;
    const std::string own = std::string("rowid = ") + current_param;
    // The ending peer_current_of writes. Only the copy in text is changed; the statement keeps its
    // marker.
    if (text.size() >= own.size() && text.compare(text.size() - own.size(), own.size(), own) == 0)
        text.replace(text.size() - strlen(current_param), strlen(current_param), "?");
    sqlite3* db = sqlite3_db_handle(st);
    const peer_param_cols pc = peer_param_columns(db, text.c_str(), text.size());
    // The columns are matched to parameters by position. With different counts the positions
    // cannot be trusted to agree, so the plain descriptions stand.
    if (pc.cols.size() != out->size())
        return;
    for (size_t i = 0; i < pc.cols.size(); ++i) {
        if (pc.cols[i].empty())
            continue;
        const peer_fe_column* c = fe_column(o, pc.table.c_str(), pc.cols[i].c_str());
        const char* decl = nullptr;
        // decl ends up null both for an unknown column and for one declared without a type; in
        // both cases the parameter's type stays as it was. No schema is given, so SQLite looks
        // through the connection's databases.
        if (sqlite3_table_column_metadata(db, nullptr, pc.table.c_str(), pc.cols[i].c_str(), &decl, nullptr, nullptr,
                                          nullptr, nullptr) != SQLITE_OK)
            decl = nullptr;
        const peer_col_type t = peer_col_type_of(decl, o->lob_columns);
        peer_desc& d = (*out)[i];
        // An encrypted column wins over the LOB and column_params rules: it takes the column's
        // type and its key, or the key alone when no declared type is known.
        if (c != nullptr) {
            if (decl != nullptr)
                describe_type(&d, t);
            mark_fe(&d, *c);
        } else if (decl != nullptr &&
                   (t.kind == peer_col_kind::lob || (o->column_params && d.type != dt_rowid))) {
            describe_type(&d, t);
        }
    }
}


// For a caller that already knows which column a value belongs to. An unknown column gives false
// and leaves *d untouched; otherwise the type and, for an encrypted column, the key are set, and
// the name stays the caller's business.
bool peer_db_describe_as_column(sqlite3* db, const std::string& table, const std::string& column,
                                const peer_col_opts* o, peer_desc* d)
{
    const char* decl = nullptr;
    if (sqlite3_table_column_metadata(db, nullptr, table.c_str(), column.c_str(), &decl, nullptr, nullptr, nullptr,
                                      nullptr) != SQLITE_OK)
        return false;
    describe_type(d, peer_col_type_of(decl, o != nullptr && o->lob_columns));
    if (const peer_fe_column* c = fe_column(o, table.c_str(), column.c_str()))
        mark_fe(d, *c);
    return true;
}

// Gives the value of the row with the lowest rowid, encoded as in a result row. An empty table and
// a stored NULL both give 0 with *null true and *out empty, so the caller cannot tell them apart.
int32_t peer_db_first_value(sqlite3* db, const std::string& table, const std::string& column,
                            const peer_col_opts* o, std::string* out, bool* null, std::string* why)
{
    out->clear();
    *null = true;
    const char* decl = nullptr;
    // Asked before the SELECT so that a missing column has its own answer, err_syntax, apart from
    // the err_sql of a query that does not compile.
    if (sqlite3_table_column_metadata(db, nullptr, table.c_str(), column.c_str(), &decl, nullptr, nullptr, nullptr,
                                      nullptr) != SQLITE_OK) {
        *why = "no column " + table + "." + column;
        return err_syntax;
    }
    /* The stored cipher text of an encrypted column goes as it is, as in rows. */
    const peer_col_type t = fe_column(o, table.c_str(), column.c_str()) != nullptr
                                ? peer_col_type_of("VARBINARY", false)
                                : peer_col_type_of(decl, false);
    // The order fixes which row is the first. A table WITHOUT ROWID has nothing to order by here:
    // its prepare fails and the answer is err_sql.
    const std::string sql = "SELECT " + peer_quote_id(column) + " FROM " + peer_quote_id(table) +
                            " ORDER BY rowid LIMIT 1";
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr) != SQLITE_OK) {
        *why = errmsg(db);
        sqlite3_finalize(q);
        return err_sql;
    }
    int32_t code = 0;
    if (sqlite3_step(q) == SQLITE_ROW) {
        uint8_t scratch[peer_scratch_len];
        peer_value v;
        code = peer_encode_value(q, 0, t, scratch, &v);
        if (code == 0 && !v.null) {
            // The bytes are copied before the finalize, because an encoded value may still point
            // at the statement's row.
            out->assign(reinterpret_cast<const char*>(v.p), v.n);
            *null = false;
        } else if (code != 0) {
            *why = "the first value of " + table + "." + column;
        }
    }
    sqlite3_finalize(q);
    return code;
}

// With hidden_rowid the last column is the one peer_db_with_rowid added for the peer's use: three
// columns of which one is hidden count as two. A statement without columns stays at 0.
int peer_db_visible_cols(sqlite3_stmt* st, const peer_col_opts* o)
{
    int n = sqlite3_column_count(st);
    return o != nullptr && o->hidden_rowid && n > 0 ? n - 1 : n;
}

namespace {

/* The column's place in its table (from 0), or 0xFFFF. */
uint16_t column_number(sqlite3* db, const char* dbname, const char* table, const char* column)
{
    sqlite3_stmt* q = nullptr;
    // cid counts from 0 in the order of the table. The name is compared exactly, which fits
    // because the caller passes the origin name as SQLite reports it.
    if (sqlite3_prepare_v2(db, "select cid from pragma_table_info(?1, ?2) where name = ?3", -1, &q,
                           nullptr) != SQLITE_OK)
        return 0xFFFF;
    sqlite3_bind_text(q, 1, table, -1, SQLITE_STATIC);
    sqlite3_bind_text(q, 2, dbname, -1, SQLITE_STATIC);
    sqlite3_bind_text(q, 3, column, -1, SQLITE_STATIC);
    uint16_t n = sqlite3_step(q) == SQLITE_ROW ? (uint16_t)sqlite3_column_int(q, 0) : 0xFFFF;
    sqlite3_finalize(q);
    return n;
}

} // namespace

// *out says what the client is told, *types how the value is encoded; both hold one entry per
// visible column. They differ for an encrypted column: its declared type in the first, VARBINARY
// in the second.
void peer_db_describe_cols(sqlite3_stmt* st, std::vector<peer_desc>* out, std::vector<peer_col_type>* types,
                           const peer_col_opts* o)
{
    out->clear();
    if (types != nullptr)
        types->clear();
    sqlite3* db = sqlite3_db_handle(st);
    int n = peer_db_visible_cols(st, o);
    bool lobs = o != nullptr && o->lob_columns;
    for (int i = 0; i < n; ++i) {
        peer_desc d;
        // SQLite knows no declared type for an expression; peer_db_run settles such a column's
        // type when it has values to look at.
        peer_col_type t = peer_col_type_of(sqlite3_column_decltype(st, i), lobs);
        describe_type(&d, t);
        const char* s = sqlite3_column_name(st, i);
        if (s != nullptr)
            d.name = s;
        // These three are null for an expression, hence the tests before each use. For an aliased
        // column they name the real table and column, not the alias.
        const char* table = sqlite3_column_table_name(st, i);
        const char* dbname = sqlite3_column_database_name(st, i);
        const char* origin = sqlite3_column_origin_name(st, i);
        if (table != nullptr)
            d.table = table;
        if (dbname != nullptr)
            d.schema = dbname;
        /* A key column holds no NULL, as a server describes it, though SQLite does not mark an
         * INTEGER PRIMARY KEY (the rowid) NOT NULL. */
        int notnull = 0, key = 0;
        if (table != nullptr && origin != nullptr &&
            sqlite3_table_column_metadata(db, dbname, table, origin, nullptr, nullptr, &notnull, &key, nullptr) ==
                SQLITE_OK &&
            (notnull != 0 || key != 0))
            d.nullable = 0;
        if (const peer_fe_column* fe = fe_column(o, table, origin)) {
            /* Described as declared; its stored value is the client's cipher text, sent as it is. */
            mark_fe(&d, *fe);
            t = peer_col_type_of("VARBINARY", false);
        }
        if (t.kind == peer_col_kind::lob && table != nullptr && dbname != nullptr && origin != nullptr &&
            o->cat != nullptr) {
            // The ids place the LOB in the catalog. peer_db_run copies them into each value's
            // origin, and reads lob_loc to know whether they are set.
            d.lob_loc = true;
            d.table_id = peer_catalog_table_id(o->cat, dbname, table);
            d.column_id = column_number(db, dbname, table, origin);
        }
        out->push_back(d);
        if (types != nullptr)
            types->push_back(t);
    }
}

namespace {

bool word_char(char c)
{
    // Bytes from 0x80 up count as letters, so a name in UTF-8 stays one word instead of breaking
    // at each such byte.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || (uint8_t)c >= 0x80;
}

/* The words of a statement's text outside quotes, brackets, comments and parentheses, upper-cased,
 * with the place each starts at. */
std::vector<std::pair<std::string, size_t>> top_words(const std::string& t)
{
    // Lets the callers test a statement's clauses without parsing it, blind to what a subquery
    // holds: "SELECT A FROM (SELECT B FROM T) WHERE C" gives SELECT, A, FROM, WHERE and C.
    std::vector<std::pair<std::string, size_t>> words;
    int depth = 0;
    for (size_t i = 0; i < t.size();) {
        char c = t[i];
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            char close = c == '[' ? ']' : c;
            size_t j = i + 1;
            while (j < t.size() && t[j] != close)
                ++j;
            // For a quote left open this goes past the end of the text, which the loop's test with
            // < takes as the end.
            i = j + 1;
        } else if (c == '-' && i + 1 < t.size() && t[i + 1] == '-') {
            while (i < t.size() && t[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < t.size() && t[i + 1] == '*') {
            size_t e = t.find("*/", i + 2);
            i = e == std::string::npos ? t.size() : e + 2;
        } else if (c == '(') {
            ++depth;
            ++i;
        } else if (c == ')') {
            --depth;
            ++i;
        } else if (word_char(c)) {
            size_t j = i;
            std::string w;
            while (j < t.size() && word_char(t[j])) {
                w.push_back(t[j] >= 'a' && t[j] <= 'z' ? (char)(t[j] - 32) : t[j]);
                ++j;
            }
            // A word in parentheses is still read to its end, so that the scan goes on after it,
            // but is not kept.
            if (depth == 0)
                words.emplace_back(w, i);
            // The offset is the place in t itself, so callers can cut or insert there.
            i = j;
        } else {
            ++i;
        }
    }
    return words;
}

} // namespace

// Recognises a positioned statement, "... WHERE CURRENT OF name", and replaces the condition with
// one on the rowid. "UPDATE T SET A = 1 WHERE CURRENT OF C1;" gives the name C1 and is cut at
// offset 25, where CURRENT starts. *rewritten is set on success alone, but *name may have changed
// when the answer is false.
bool peer_current_of(const std::string& sql, std::string* name, std::string* rewritten)
{
    size_t end = sql.size();
    while (end > 0 && (sql[end - 1] == ' ' || sql[end - 1] == '\t' || sql[end - 1] == '\n' ||
                       sql[end - 1] == '\r' || sql[end - 1] == ';'))
        --end;
    std::string text = sql.substr(0, end);
    size_t name_at = 0;
    if (!text.empty() && text.back() == '"') {
        // The search starts before the closing quote. For a text that is a single quote the start
        // wraps around and the search finds that same quote, which the length test on the next
        // line refuses.
        size_t open = text.rfind('"', text.size() - 2);
        if (open == std::string::npos || open + 2 > text.size())
            return false;
        *name = text.substr(open + 1, text.size() - open - 2);
        name_at = open;
    } else {
        // An unquoted name is the run of word characters at the end; when there is none the name
        // is empty and refused below.
        size_t k = text.size();
        while (k > 0 && word_char(text[k - 1]))
            --k;
        *name = text.substr(k);
        name_at = k;
    }
    if (name->empty() || name->find('"') != std::string::npos)
        return false;
    // Only the text before the name is split, so the last three words must be WHERE, CURRENT and
    // OF. The same words in quotes, comments or parentheses do not count.
    std::vector<std::pair<std::string, size_t>> w = top_words(text.substr(0, name_at));
    size_t n = w.size();
    if (n < 3 || w[n - 3].first != "WHERE" || w[n - 2].first != "CURRENT" || w[n - 1].first != "OF")
        return false;
    *rewritten = text.substr(0, w[n - 2].second) + "rowid = " + current_param;
    return true;
}

// Compiles a second statement that gives the same columns and the row's rowid after them. The
// caller owns it and must finalize it; st is untouched. Null means the query cannot or need not be
// extended, and st is to be used as it is.
sqlite3_stmt* peer_db_with_rowid(sqlite3* db, sqlite3_stmt* st)
{
    int n = sqlite3_column_count(st);
    const char* sql = sqlite3_sql(st);
    if (n == 0 || sql == nullptr || peer_db_rowid_col(st) >= 0)
        return nullptr;
    std::string table, dbname;
    for (int i = 0; i < n; ++i) {
        const char* t = sqlite3_column_table_name(st, i);
        const char* d = sqlite3_column_database_name(st, i);
        // One expression among the columns, or columns of two tables, ends the attempt: each
        // column must come straight from the same table for a single rowid to name the row.
        if (t == nullptr || d == nullptr || sqlite3_column_origin_name(st, i) == nullptr)
            return nullptr;
        if (i == 0) {
            table = t;
            dbname = d;
        } else if (table != t || dbname != d) {
            return nullptr;
        }
    }
    std::string text = sql;
    std::vector<std::pair<std::string, size_t>> w = top_words(text);
    // After DISTINCT the rowid would make each row differ and bring back the duplicates. A text
    // that starts with another word, such as WITH, is left alone, since its first FROM need not be
    // the main query's.
    if (w.size() < 2 || w[0].first != "SELECT" || w[1].first == "DISTINCT")
        return nullptr;
    size_t from = 0;
    for (const auto& x : w) {
        // In these forms a result row is not one row of the table, or the other half of a compound
        // query would lack the added column.
        if (x.first == "GROUP" || x.first == "HAVING" || x.first == "UNION" || x.first == "INTERSECT" ||
            x.first == "EXCEPT" || x.first == "WINDOW" || x.first == "VALUES")
            return nullptr;
        // The first FROM outside parentheses ends the column list. 0 can stand for "not found"
        // because SELECT comes before it.
        if (x.first == "FROM" && from == 0)
            from = x.second;
    }
    if (from == 0)
        return nullptr;
    // "SELECT A FROM T" becomes "SELECT A , rowid FROM T": text goes in at the offset of FROM and
    // the rest is unchanged.
    text.insert(from, ", rowid ");
    sqlite3_stmt* with = nullptr;
    if (sqlite3_prepare_v2(db, text.c_str(), (int)text.size(), &with, nullptr) != SQLITE_OK ||
        with == nullptr) {
        sqlite3_finalize(with);
        return nullptr;
    }
    /* Only when the added column is that table's rowid and nothing else changed. */
    bool same = sqlite3_column_count(with) == n + 1 &&
                sqlite3_bind_parameter_count(with) == sqlite3_bind_parameter_count(st) &&
                peer_db_rowid_col(with) == n;
    for (int i = 0; same && i < n; ++i) {
        // a is not null: the first loop gave up on any column without an origin name. b may be,
        // and then the statements differ.
        const char* a = sqlite3_column_origin_name(st, i);
        const char* b = sqlite3_column_origin_name(with, i);
        same = b != nullptr && strcmp(a, b) == 0;
    }
    if (!same) {
        sqlite3_finalize(with);
        return nullptr;
    }
    return with;
}

// Finds the result column that holds the rowid, counted from 0, or -1. Expressions are passed over
// and do not spoil the answer, but columns of a second table do.
int peer_db_rowid_col(sqlite3_stmt* st)
{
    sqlite3* db = sqlite3_db_handle(st);
    std::string table, dbname;
    int found = -1;
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
        const char* t = sqlite3_column_table_name(st, i);
        const char* d = sqlite3_column_database_name(st, i);
        const char* o = sqlite3_column_origin_name(st, i);
        if (t == nullptr || d == nullptr || o == nullptr)
            continue;
        if (table.empty()) {
            table = t;
            dbname = d;
        } else if (table != t || dbname != d) {
            return -1; /* a join: no one rowid names the row */
        }
        /* SQLite reports the rowid, and an INTEGER PRIMARY KEY that is its alias, as an INTEGER
         * primary-key column; a composite key's columns are told apart by asking for the rowid. */
        const char* type = nullptr;
        int pk = 0;
        // The first match is kept, yet the loop goes on, because a later column may still reveal a
        // join and turn the answer into -1.
        if (found < 0 &&
            sqlite3_table_column_metadata(db, d, t, o, &type, nullptr, nullptr, &pk, nullptr) == SQLITE_OK &&
            pk != 0 && type != nullptr && utl_ascii_casecmp(type, "INTEGER") == 0) {
            const char* rtype = nullptr;
            int rpk = 0;
            // Asking for "rowid" fails on a table WITHOUT ROWID, whose INTEGER key is no alias. On
            // a table with a key (A, B) it succeeds and reports a key column, so single_key must
            // also hold before A is taken for the rowid.
            if (utl_ascii_casecmp(o, "rowid") == 0 ||
                (sqlite3_table_column_metadata(db, d, t, "rowid", &rtype, nullptr, nullptr, &rpk, nullptr) ==
                     SQLITE_OK &&
                 rpk != 0 && single_key(db, d, t)))
                found = i;
        }
    }
    return found;
}

namespace {

/* How the peer reads a fixed-width parameter value: its width and what SQLite keeps of it. */
enum class fixed_kind { none, signed_int, bit, ieee, rowid };

// The kind says how the bytes are read, the width how many must come; bind_fixed refuses another
// length.
struct fixed_form {
    fixed_kind kind;
    uint32_t width;
};

// Also serves as the test for a fixed-width type: kind none sends peer_param_type_decoded and
// peer_db_bind on to their other cases.
fixed_form fixed_form_of(int32_t type)
{
    switch (type) {
    case dt_bit:
    case dt_boolean:
        return {fixed_kind::bit, 1};
    case dt_tinyint:
        return {fixed_kind::signed_int, 1};
    case dt_smallint:
        return {fixed_kind::signed_int, 2};
    case dt_int:
        return {fixed_kind::signed_int, 4};
    case dt_bigint:
        return {fixed_kind::signed_int, 8};
    case dt_real:
        return {fixed_kind::ieee, 4};
    case dt_double:
        return {fixed_kind::ieee, 8};
    case dt_rowid:
        return {fixed_kind::rowid, 12};
    default:
        return {fixed_kind::none, 0};
    }
}

/* Binds a fixed-width value read by the peer's own rules: integers little-endian with their sign
 * extended from their width, BIT and BOOLEAN a byte that must be 0 or 1, REAL and DOUBLE IEEE
 * little-endian (a REAL widened to a double), a ROWID's 12-byte form as its row number (node,
 * partition, then 48 bits of row number, big-endian).  0, or err_bad_msg with the text. */
int32_t bind_fixed(sqlite3_stmt* st, int i, const fixed_form& f, const bytes_ref& v, const std::string& which,
                   std::string* err, int* rc)
{
    // Checked before a byte is read; the cases below index v.p up to the width without asking
    // again.
    if (v.n != f.width) {
        *err = which + ": a value of " + std::to_string(v.n) + " bytes for a type of " + std::to_string(f.width);
        return err_bad_msg;
    }
    uint64_t u = 0;
    switch (f.kind) {
    case fixed_kind::bit:
        if (v.p[0] > 1) {
            *err = which + ": a BIT or BOOLEAN of " + std::to_string(v.p[0]) + ", not 0 or 1";
            return err_bad_msg;
        }
        *rc = sqlite3_bind_int64(st, i, v.p[0]);
        return 0;
    case fixed_kind::signed_int: {
        for (uint32_t b = 0; b < f.width; ++b)
            u |= (uint64_t)v.p[b] << (8 * b);
        // The value is moved to the top of 64 bits and back, which copies its sign bit down. A
        // SMALLINT of the bytes FE FF is 0xFFFE, the shift is 48 and the result -2; for a BIGINT
        // the shift is 0.
        const uint32_t shift = 64 - 8 * f.width;
        *rc = sqlite3_bind_int64(st, i, (int64_t)(u << shift) >> shift);
        return 0;
    }
    case fixed_kind::ieee: {
        for (uint32_t b = 0; b < f.width; ++b)
            u |= (uint64_t)v.p[b] << (8 * b);
        double d = 0;
        if (f.width == 4) {
            // The bits are copied, not converted: a cast would turn the integer's value into a
            // float.
            uint32_t w = (uint32_t)u;
            float x = 0;
            memcpy(&x, &w, 4);
            d = x;
        } else {
            memcpy(&d, &u, 8);
        }
        *rc = sqlite3_bind_double(st, i, d);
        return 0;
    }
    case fixed_kind::rowid:
        // The first six bytes, node and partition, are passed over. Last bytes 00 00 00 00 01 02
        // give row 258; 48 bits fit the signed integer without touching its sign.
        for (uint32_t b = 6; b < 12; ++b)
            u = u << 8 | v.p[b];
        *rc = sqlite3_bind_int64(st, i, (int64_t)u);
        return 0;
    case fixed_kind::none:
        break;
    }
    return err_param_type;
}

bool is_datetime_or_interval(int32_t type)
{
    switch (type) {
    case dt_date:
    case dt_time:
    case dt_timestamp:
    case dt_time_tz:
    case dt_timestamp_tz:
    case dt_timestamp_ns:
    case dt_timestamp_ns_tz:
    case dt_interval_ym:
    case dt_interval_dt:
        return true;
    default:
        return false;
    }
}

} // namespace

// Must agree with the branches of peer_db_bind: a type added to one and not the other is either
// turned away though it could be bound, or let through and refused with err_param_type.
bool peer_param_type_decoded(int32_t type)
{
    if (fixed_form_of(type).kind != fixed_kind::none)
        return true;
    switch (type) {
    case dt_char:
    case dt_varchar:
    case dt_dec:
    case dt_blob:
    case dt_binary:
    case dt_varbinary:
    case dt_text:
        return true;
    default:
        return is_datetime_or_interval(type) || peer_is_obj_dtype(type);
    }
}

// Finds where a parameter's bytes are, without copying unless a LOB must be read. *out may point
// into the cell, into src->pieces or into *held, so it holds no longer than whichever of them it
// uses.
int32_t peer_cell_bytes(const peer_cell& c, int32_t type, int param_no, const peer_bind_src* src, bool* null,
                        bytes_ref* out, std::string* held, std::string* err)
{
    *null = false;
    *out = c.v;
    std::string which = "parameter " + std::to_string(param_no);
    switch (c.kind) {
    case peer_cell::null:
    case peer_cell::empty_lob: /* a locator that holds no LOB stands for no value */
        *null = true;
        return 0;
    case peer_cell::value:
        // An empty BLOB or TEXT may stand for data sent in pieces, kept under the parameter's
        // number from 1. With no pieces under it, the value really is empty.
        if (c.v.n == 0 && (type == dt_blob || type == dt_text) && src != nullptr && src->pieces != nullptr) {
            auto it = src->pieces->find(param_no);
            if (it != src->pieces->end()) {
                out->p = reinterpret_cast<const uint8_t*>(it->second.data());
                out->n = (uint32_t)it->second.size();
            }
        }
        return 0;
    case peer_cell::locator:
        if (c.desc.p[0] == 1) /* the data came in the cell */
            return 0;
        break;
    case peer_cell::streamed:
        break;
    }
    // A locator without inline data and a streamed value both end here: the descriptor's id leads
    // to the session's LOB, which peer_lob_get reads into *held.
    int64_t id = peer_lob_desc_id(c.desc.p, c.desc.n);
    peer_lob* l = src != nullptr && src->lobs != nullptr ? peer_lob_find(src->lobs, id) : nullptr;
    if (l == nullptr) {
        *err = which + ": LOB " + std::to_string(id) + " is not known";
        return err_no_lob;
    }
    int32_t code = peer_lob_get(src->db, *l, held);
    if (code != 0) {
        *err = which + ": the row of LOB " + std::to_string(id) + " is gone";
        return code;
    }
    out->p = reinterpret_cast<const uint8_t*>(held->data());
    out->n = (uint32_t)held->size();
    return 0;
}

std::vector<std::string> peer_db_schemas_of(sqlite3* db, const std::string& table)
{
    std::vector<std::string> out;
    // Databases are numbered from 0 without a gap until SQLite gives a null name. temp is left
    // out, as note leaves it out.
    for (int i = 0; const char* name = sqlite3_db_name(db, i); ++i) {
        if (strcmp(name, "temp") == 0)
            continue;
        // A null column asks whether the table exists at all. SQLite answers with an error for a
        // view, so a view's schema is not listed.
        if (sqlite3_table_column_metadata(db, name, table.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr) == SQLITE_OK)
            out.push_back(name);
    }
    return out;
}

// Values taken straight from the cells are bound without a copy: cells and the buffers behind them
// must stay in place until the statement has run or is bound anew. Parameters beyond the shorter
// of the two lists keep their earlier binding.
int32_t peer_db_bind(sqlite3_stmt* st, const std::vector<peer_param_desc>& params,
                     const std::vector<peer_cell>& cells, std::string* err, const peer_bind_src* src)
{
    for (size_t k = 0; k < params.size() && k < cells.size(); ++k) {
        const peer_param_desc& d = params[k];
        const peer_cell& c = cells[k];
        int i = (int)k + 1;
        int rc = SQLITE_OK;
        std::string which = "parameter " + std::to_string(i);
        bool null = false;
        bytes_ref v;
        std::string held;
        int32_t code = peer_cell_bytes(c, d.type, i, src, &null, &v, &held, err);
        if (code != 0)
            return code;
        /* A value read from a LOB lives only as long as this call: SQLite keeps its own copy. */
        bool copied = v.p != c.v.p;
        if (null) {
            rc = sqlite3_bind_null(st, i);
        } else if (d.type == dt_char || d.type == dt_varchar || d.type == dt_text) {
            /* A CHAR value is bound as the client sent it, blanks included: SQLite does not pad.
             * An empty text must not be bound from a null pointer: SQLite would take it for NULL. */
            const char* p = v.n != 0 ? reinterpret_cast<const char*>(v.p) : "";
            rc = sqlite3_bind_text(st, i, p, (int)v.n, copied ? SQLITE_TRANSIENT : SQLITE_STATIC);
        } else if (d.type == dt_blob || d.type == dt_binary || d.type == dt_varbinary || peer_is_obj_dtype(d.type)) {
            /* An object value is kept in its value byte form, as VARBINARY. */
            static const uint8_t none = 0;
            // As with text, a null pointer would bind NULL. The static byte gives an empty value
            // an address that outlasts this call.
            rc = sqlite3_bind_blob(st, i, v.n != 0 ? v.p : &none, (int)v.n,
                                   copied ? SQLITE_TRANSIENT : SQLITE_STATIC);
        } else if (d.type == dt_dec) {
            /* An integer when it is one, else the nearest double.  A literal cut out of the text
             * was written with a point (4.0): SQLite reads such a literal as REAL, and so must its
             * value be bound, or 10/4.0 would divide integers.  The stored form keeps no
             * trailing zeros, so only the description tells the two apart. */
            std::string text;
            if (peer_dec_to_text(v.p, v.n, &text) != 0) {
                *err = which + ": no decimal stored form";
                return err_bad_msg;
            }
            // strtoll sets errno on overflow and does not clear it, so an older error would be
            // taken for this number's.
            errno = 0;
            char* end = nullptr;
            // "42" is bound as an integer. "2.5" and a cut-out literal skip strtoll, leaving end
            // null, and become doubles; so does 99999999999999999999, which overflows and sets
            // errno.
            long long iv = !d.literal && text.find('.') == std::string::npos ? strtoll(text.c_str(), &end, 10) : 0;
            if (end != nullptr && *end == 0 && errno == 0)
                rc = sqlite3_bind_int64(st, i, (sqlite3_int64)iv);
            else
                rc = sqlite3_bind_double(st, i, utl_c_strtod(text.c_str(), nullptr));
        } else if (fixed_form_of(d.type).kind != fixed_kind::none) {
            // Two results come back: the returned code for bytes that do not fit the type, and rc
            // for SQLite's own answer, tested below with the other branches'.
            int32_t code = bind_fixed(st, i, fixed_form_of(d.type), v, which, err, &rc);
            if (code != 0)
                return code;
        } else if (is_datetime_or_interval(d.type)) {
            /* Kept as text, as SQLite keeps dates. */
            std::string text;
            const bool iv = d.type == dt_interval_ym || d.type == dt_interval_dt;
            if ((iv ? peer_interval_to_text(v.p, v.n, d.type, &text) : peer_datetime_to_text(v.p, v.n, d.type, &text)) !=
                0) {
                *err = which + ": " + std::to_string(v.n) + " bytes that are no value of type " + std::to_string(d.type);
                return err_bad_msg;
            }
            // text ends with this branch, so SQLite must take a copy.
            rc = sqlite3_bind_text(st, i, text.data(), (int)text.size(), SQLITE_TRANSIENT);
        } else {
            *err = which + ": type " + std::to_string(d.type) + " is not decoded";
            return err_param_type;
        }
        if (rc != SQLITE_OK) {
            *err = which + ": " + errmsg(sqlite3_db_handle(st));
            return peer_db_code(rc);
        }
    }
    return 0;
}

uint64_t peer_result_rows(const peer_result& r)
{
    // row_end holds, for each row, the offset in rows where it ends; a row begins where the one
    // before it ends, and the first at 0.
    return r.row_end.size();
}

// The bytes that n rows from first take up. With row_end 10, 25, 40, two rows from row 1 take 40 -
// 10 = 30. first + n must not exceed the row count.
uint64_t peer_result_span(const peer_result& r, uint64_t first, uint64_t n)
{
    // Without this, no rows from the start would index row_end at -1.
    if (n == 0)
        return 0;
    uint64_t begin = first == 0 ? 0 : r.row_end[first - 1];
    return r.row_end[first + n - 1] - begin;
}

// How many rows from first go into one answer. A remaining row is given even when it alone exceeds
// the budget, since an answer of 0 would leave the client asking for it forever.
uint64_t peer_result_fit(const peer_result& r, uint64_t first, uint64_t limit, uint64_t budget)
{
    uint64_t total = peer_result_rows(r);
    if (first >= total || limit == 0)
        return 0;
    uint64_t left = total - first < limit ? total - first : limit;
    uint64_t begin = first == 0 ? 0 : r.row_end[first - 1];
    uint64_t n = 1;
    // With row_end 10, 25, 40 and a budget of 30 from row 0, the second row fits (25) and the
    // third does not (40), so n is 2. n < left keeps the index inside row_end.
    while (n < left && r.row_end[first + n] - begin <= budget)
        ++n;
    return n;
}

// Copies encoded rows as one block, which works because they lie end to end in rows. The caller
// picks n, normally with peer_result_fit.
void peer_result_append(const peer_result& r, uint64_t first, uint64_t n, wire_buf& b)
{
    if (n == 0)
        return;
    uint64_t begin = first == 0 ? 0 : r.row_end[first - 1];
    put_bytes(b, r.rows.data() + begin, r.row_end[first + n - 1] - begin);
}

int32_t peer_db_run(sqlite3* db, sqlite3_stmt* st, uint16_t level, const peer_run_limits& lim,
                    peer_result* res, int64_t* changes, int64_t* last_rowid, std::string* err)
{
    // SQLite keeps a pointer to this local, so the handler must be taken off before the function
    // returns. Failures set code and run on to the common end for that reason; an early return
    // would leave the pointer dangling.
    run_watch watch;
    watch.deadline = lim.deadline_ms;
    watch.cancel = lim.cancel;
    // Asked about every 1000 steps of SQLite's virtual machine, often enough to stop a long query
    // without slowing it noticeably.
    sqlite3_progress_handler(db, 1000, past_deadline, &watch);
    int ncols = sqlite3_column_count(st);
    int32_t code = 0;
    *changes = 0;
    if (ncols > 0) {
        ncols = peer_db_visible_cols(st, &lim.cols);
        std::vector<peer_col_type> types;
        peer_db_describe_cols(st, &res->cols, &types, &lim.cols);
        // ncols was just reduced to the visible columns, so with a hidden rowid it is also the
        // index of that last column.
        int rowid_col = lim.cols.hidden_rowid ? ncols : peer_db_rowid_col(st);
        res->named = rowid_col >= 0;
        /* Where each LOB column's values live: the row of its table, when the row has a rowid. */
        std::vector<peer_lob_origin> origin((size_t)ncols);
        const char* rowid_table = rowid_col >= 0 ? sqlite3_column_table_name(st, rowid_col) : nullptr;
        for (int c = 0; c < ncols; ++c) {
            const peer_desc& d = res->cols[(size_t)c];
            const char* o = sqlite3_column_origin_name(st, c);
            peer_lob_origin& lo = origin[(size_t)c];
            // The two values of all ones mean that the column has no place in the catalog.
            lo.table_id = d.lob_loc ? d.table_id : 0xFFFFFFFFu;
            lo.column_id = d.lob_loc ? d.column_id : 0xFFFF;
            // in_table says the value can be read again from its row later, by schema, table,
            // column and rowid. That needs the LOB's column to be in the table whose rowid the
            // result carries.
            if (d.lob_loc && o != nullptr && rowid_table != nullptr && d.table == rowid_table) {
                lo.in_table = true;
                lo.schema = d.schema;
                lo.table = d.table;
                lo.column = o;
            }
        }
        res->rows.clear();
        res->row_end.clear();
        std::vector<peer_value> vals((size_t)ncols);
        // Each column has its own slice, because the encoded values of a row must all stand until
        // ans_row writes them.
        std::vector<uint8_t> scratch((size_t)ncols * peer_scratch_len);
        std::vector<wire_buf> big((size_t)ncols); /* LOB descriptors and BFILE texts of the row */
        int rc = SQLITE_DONE;
        // The row limit is tested before the step, so a full result does not fetch one row more.
        while ((lim.max_rows == 0 || (int64_t)res->row_end.size() < lim.max_rows) &&
               (rc = sqlite3_step(st)) == SQLITE_ROW) {
            // Rows without a usable rowid are numbered from 1 in the order they come.
            uint64_t rowno = res->row_end.size() + 1;
            bool named = rowid_col >= 0 && sqlite3_column_type(st, rowid_col) == SQLITE_INTEGER;
            if (named)
                rowno = (uint64_t)sqlite3_column_int64(st, rowid_col);
            for (int c = 0; c < ncols && code == 0; ++c) {
                if (peer_col_type_settle(st, c, &types[(size_t)c]))
                    describe_type(&res->cols[(size_t)c], types[(size_t)c]);
                const peer_col_type& t = types[(size_t)c];
                peer_value& v = vals[(size_t)c];
                code = peer_encode_value(st, c, t, scratch.data() + (size_t)c * peer_scratch_len, &v);
                if (code == 0 && !v.null && t.kind == peer_col_kind::lob && lim.lobs != nullptr) {
                    peer_lob_origin o = origin[(size_t)c];
                    // A row whose rowid is no integer cannot be found again, so its LOB is not
                    // tied to the table.
                    o.in_table = o.in_table && named;
                    o.rowid = (int64_t)rowno;
                    wire_buf& b = big[(size_t)c];
                    b.clear();
                    code = peer_lob_value_desc(*lim.lobs, t.dtype == dt_text, v.p, v.n, o, &b);
                    // From here the value sent is the descriptor, not the data. It lives in the
                    // column's own buffer, which is reused for the next row once this one is
                    // written.
                    v.p = b.data();
                    v.n = (uint32_t)b.size();
                } else if (code == 0 && !v.null && t.kind == peer_col_kind::bfile) {
                    std::string text = peer_bfile_text(lim.cols.cat, reinterpret_cast<const char*>(v.p), v.n);
                    wire_buf& b = big[(size_t)c];
                    b.assign(text.begin(), text.end());
                    v.p = b.data();
                    v.n = (uint32_t)b.size();
                }
                if (code != 0)
                    *err = std::string(peer_err_text(code)) + ": column " + std::to_string(c + 1) + " (" +
                           res->cols[(size_t)c].type_name + ") of row " +
                           std::to_string(res->row_end.size() + 1);
            }
            if (code != 0)
                break;
            // The row is written out before the next step, which may free the memory the values
            // point at.
            ans_row(res->rows, level, rowno, vals.data(), (uint16_t)ncols, lim.long_values);
            res->row_end.push_back(res->rows.size());
            // Tested after the row is added, so rows may pass the limit by one row before the
            // whole result is refused.
            if (lim.max_bytes != 0 && res->rows.size() > lim.max_bytes) {
                code = err_result_size;
                *err = peer_err_text(code);
                break;
            }
        }
        // When the row limit ended the loop, rc is still SQLITE_ROW, which is no failure; hence
        // the limit is tested again before rc is judged.
        if (code == 0 && (lim.max_rows == 0 || (int64_t)res->row_end.size() < lim.max_rows) &&
            rc != SQLITE_DONE) {
            code = peer_db_code(rc);
            *err = errmsg(db);
        }
        if (code != 0) {
            // A failed query gives no partial rows. Assigning new objects releases the memory,
            // where clear would keep it.
            res->rows = wire_buf();
            res->row_end = std::vector<uint64_t>();
        }
    } else {
        sqlite3_update_hook(db, note_rowid, last_rowid);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        }
        // Taken off at once, so that a later statement on the connection does not write through
        // the caller's pointer.
        sqlite3_update_hook(db, nullptr, nullptr);
        if (rc != SQLITE_DONE) {
            code = peer_db_code(rc);
            *err = errmsg(db);
        } else {
            uint16_t sc = peer_stmt_code(st);
            // SQLite keeps the count of the last INSERT, UPDATE or DELETE; after a CREATE TABLE,
            // say, it would report an earlier statement's number, so *changes stays 0.
            if (sc == sc_insert || sc == sc_update || sc == sc_delete)
                *changes = sqlite3_changes64(db);
        }
    }
    // Done after the error text is copied, and on failure too: the reset ends the read the
    // statement may still hold and readies it for another run.
    sqlite3_reset(st);
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    return code;
}

// Runs the statements of the text in turn and stops at the first that fails; those before it keep
// their effect unless a transaction around them is rolled back. Result rows are dropped.
int32_t peer_db_exec(sqlite3* db, const char* sql, std::string* err)
{
    char* msg = nullptr;
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, &msg);
    if (rc == SQLITE_OK)
        return 0;
    *err = msg != nullptr ? msg : errmsg(db);
    // The message is allocated by SQLite and freed here after the copy; a null one does nothing.
    sqlite3_free(msg);
    return peer_db_code(rc);
}

// Takes a value out of a row so that it outlives the next step, with its storage class, so that
// peer_row_val_bind can give back the same value without conversion.
peer_row_val peer_row_val_of(sqlite3_stmt* st, int col)
{
    peer_row_val v;
    v.type = sqlite3_column_type(st, col);
    if (v.type == SQLITE_INTEGER) {
        v.i = sqlite3_column_int64(st, col);
    } else if (v.type == SQLITE_FLOAT) {
        v.d = sqlite3_column_double(st, col);
    } else if (v.type == SQLITE_TEXT || v.type == SQLITE_BLOB) {
        const void* p = v.type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(st, col))
                                              : sqlite3_column_blob(st, col);
        // The length is asked after the pointer, because fetching the text may convert the value
        // and change its size.
        int n = sqlite3_column_bytes(st, col);
        if (p != nullptr && n > 0)
            v.b.assign(static_cast<const char*>(p), (size_t)n);
    }
    return v;
}

// Text and blobs are bound without a copy: v must stay unchanged until the statement has run or is
// bound anew. An empty string's data() is not null, so an empty value stays empty and does not
// turn into NULL.
void peer_row_val_bind(sqlite3_stmt* st, int at, const peer_row_val& v)
{
    if (v.type == SQLITE_INTEGER)
        sqlite3_bind_int64(st, at, v.i);
    else if (v.type == SQLITE_FLOAT)
        sqlite3_bind_double(st, at, v.d);
    else if (v.type == SQLITE_TEXT)
        sqlite3_bind_text(st, at, v.b.data(), (int)v.b.size(), SQLITE_STATIC);
    else if (v.type == SQLITE_BLOB)
        sqlite3_bind_blob(st, at, v.b.data(), (int)v.b.size(), SQLITE_STATIC);
    else
        sqlite3_bind_null(st, at);
}

} // namespace rvi::peer
