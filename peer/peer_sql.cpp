/* SQLite under the peer: opening a guarded connection, classifying statements and running them to
 * their end. */
#include "peer/peer_sql.h"

#include <string.h>
#include <strings.h>
#include <time.h>

namespace rvi::peer {

namespace {

/* SQL from the wire may name files only through ATTACH (VACUUM INTO attaches its target) and the two
 * directory pragmas; all are refused here, and the attach limit is 0 besides. */
int guard(void*, int action, const char* a1, const char*, const char*, const char*)
{
    switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
        return SQLITE_DENY;
    case SQLITE_PRAGMA:
        if (a1 != nullptr &&
            (strcasecmp(a1, "temp_store_directory") == 0 || strcasecmp(a1, "data_store_directory") == 0))
            return SQLITE_DENY;
        return SQLITE_OK;
    default:
        return SQLITE_OK;
    }
}

int past_deadline(void* arg)
{
    const uint64_t* deadline = static_cast<const uint64_t*>(arg);
    return *deadline != 0 && peer_now_ms() > *deadline ? 1 : 0;
}

/* The first keyword of a statement's text, past blanks and comments. */
std::string first_keyword(sqlite3_stmt* st)
{
    const char* s = sqlite3_sql(st);
    if (s == nullptr)
        return std::string();
    for (;;) {
        while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\f' || *s == '(')
            ++s;
        if (s[0] == '-' && s[1] == '-') {
            while (*s != 0 && *s != '\n')
                ++s;
        } else if (s[0] == '/' && s[1] == '*') {
            const char* e = strstr(s + 2, "*/");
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

std::string errmsg(sqlite3* db)
{
    const char* m = sqlite3_errmsg(db);
    return m != nullptr ? m : "";
}

} // namespace

uint64_t peer_now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

int32_t peer_db_open(const std::string& name, bool uri, uint32_t busy_ms, uint32_t max_length, sqlite3** db,
                     std::string* err)
{
    *db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (uri)
        flags |= SQLITE_OPEN_URI;
    sqlite3* d = nullptr;
    int rc = sqlite3_open_v2(name.c_str(), &d, flags, nullptr);
    if (rc != SQLITE_OK) {
        *err = d != nullptr ? errmsg(d) : "cannot open the database";
        sqlite3_close(d);
        return err_sql;
    }
    sqlite3_limit(d, SQLITE_LIMIT_ATTACHED, 0);
    if (max_length != 0)
        sqlite3_limit(d, SQLITE_LIMIT_LENGTH, (int)(max_length > 0x7FFFFFFF ? 0x7FFFFFFF : max_length));
    sqlite3_db_config(d, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(d, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(d, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_set_authorizer(d, guard, nullptr);
    sqlite3_busy_timeout(d, (int)busy_ms);
    *db = d;
    return 0;
}

void peer_db_close(sqlite3* db)
{
    sqlite3_close_v2(db);
}

int32_t peer_db_code(int rc)
{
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
    if (sqlite3_column_count(st) > 0)
        return sc_query;
    std::string k = first_keyword(st);
    if (k == "INSERT" || k == "REPLACE")
        return sc_insert;
    if (k == "UPDATE")
        return sc_update;
    if (k == "DELETE")
        return sc_delete;
    if (k == "COMMIT" || k == "END")
        return sc_commit;
    if (k == "ROLLBACK")
        return sc_rollback;
    return sc_other;
}

bool peer_stmt_is_txn_control(sqlite3_stmt* st)
{
    std::string k = first_keyword(st);
    return k == "BEGIN" || k == "COMMIT" || k == "END" || k == "ROLLBACK" || k == "SAVEPOINT" ||
           k == "RELEASE";
}

void peer_db_describe_params(sqlite3_stmt* st, std::vector<peer_desc>* out)
{
    out->clear();
    int n = sqlite3_bind_parameter_count(st);
    for (int i = 1; i <= n; ++i) {
        peer_desc d;
        const char* name = sqlite3_bind_parameter_name(st, i);
        if (name != nullptr)
            d.name = name;
        out->push_back(d);
    }
}

void peer_db_describe_cols(sqlite3_stmt* st, std::vector<peer_desc>* out)
{
    out->clear();
    int n = sqlite3_column_count(st);
    for (int i = 0; i < n; ++i) {
        peer_desc d;
        const char* s = sqlite3_column_name(st, i);
        if (s != nullptr)
            d.name = s;
        if ((s = sqlite3_column_table_name(st, i)) != nullptr)
            d.table = s;
        if ((s = sqlite3_column_database_name(st, i)) != nullptr)
            d.schema = s;
        out->push_back(d);
    }
}

uint64_t peer_result_rows(const peer_result& r)
{
    return r.row_end.size();
}

uint64_t peer_result_span(const peer_result& r, uint64_t first, uint64_t n)
{
    if (n == 0)
        return 0;
    uint64_t begin = first == 0 ? 0 : r.row_end[first - 1];
    return r.row_end[first + n - 1] - begin;
}

uint64_t peer_result_fit(const peer_result& r, uint64_t first, uint64_t limit, uint64_t budget)
{
    uint64_t total = peer_result_rows(r);
    if (first >= total || limit == 0)
        return 0;
    uint64_t left = total - first < limit ? total - first : limit;
    uint64_t begin = first == 0 ? 0 : r.row_end[first - 1];
    uint64_t n = 1;
    while (n < left && r.row_end[first + n] - begin <= budget)
        ++n;
    return n;
}

void peer_result_append(const peer_result& r, uint64_t first, uint64_t n, wire_buf& b)
{
    if (n == 0)
        return;
    uint64_t begin = first == 0 ? 0 : r.row_end[first - 1];
    put_bytes(b, r.rows.data() + begin, r.row_end[first + n - 1] - begin);
}

int32_t peer_db_run(sqlite3* db, sqlite3_stmt* st, uint16_t level, const peer_run_limits& lim,
                    peer_result* res, int64_t* changes, std::string* err)
{
    uint64_t deadline = lim.deadline_ms;
    sqlite3_progress_handler(db, 1000, past_deadline, &deadline);
    int ncols = sqlite3_column_count(st);
    int32_t code = 0;
    *changes = 0;
    if (ncols > 0) {
        peer_db_describe_cols(st, &res->cols);
        res->rows.clear();
        res->row_end.clear();
        std::vector<peer_value> vals((size_t)ncols);
        int rc = SQLITE_DONE;
        while ((lim.max_rows == 0 || (int64_t)res->row_end.size() < lim.max_rows) &&
               (rc = sqlite3_step(st)) == SQLITE_ROW) {
            for (int c = 0; c < ncols; ++c) {
                peer_value& v = vals[(size_t)c];
                int t = sqlite3_column_type(st, c);
                v.null = t == SQLITE_NULL;
                v.p = t == SQLITE_BLOB ? static_cast<const uint8_t*>(sqlite3_column_blob(st, c))
                                       : sqlite3_column_text(st, c);
                v.n = v.null ? 0 : (uint32_t)sqlite3_column_bytes(st, c);
            }
            ans_row(res->rows, level, res->row_end.size() + 1, vals.data(), (uint16_t)ncols);
            res->row_end.push_back(res->rows.size());
            if (lim.max_bytes != 0 && res->rows.size() > lim.max_bytes) {
                code = err_result_size;
                *err = peer_err_text(code);
                break;
            }
        }
        if (code == 0 && (lim.max_rows == 0 || (int64_t)res->row_end.size() < lim.max_rows) &&
            rc != SQLITE_DONE) {
            code = peer_db_code(rc);
            *err = errmsg(db);
        }
        if (code != 0) {
            res->rows = wire_buf();
            res->row_end = std::vector<uint64_t>();
        }
    } else {
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) {
            code = peer_db_code(rc);
            *err = errmsg(db);
        } else {
            uint16_t sc = peer_stmt_code(st);
            if (sc == sc_insert || sc == sc_update || sc == sc_delete)
                *changes = sqlite3_changes64(db);
        }
    }
    sqlite3_reset(st);
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    return code;
}

int32_t peer_db_exec(sqlite3* db, const char* sql, std::string* err)
{
    char* msg = nullptr;
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, &msg);
    if (rc == SQLITE_OK)
        return 0;
    *err = msg != nullptr ? msg : errmsg(db);
    sqlite3_free(msg);
    return peer_db_code(rc);
}

} // namespace rvi::peer
