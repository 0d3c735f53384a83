/* The SQLite back end of the protocol peer: one connection per session, guarded so that SQL from the
 * wire stays inside the one database (no ATTACH, no VACUUM INTO, no extension loading, no pragmas
 * that name directories), statements classified for the answer's statement code, and query results
 * materialised whole as row records so that every answer carries the exact total row count.
 *
 * All text is passed through as bytes (the peer answers code-page selector 1, UTF-8).  Columns are
 * described and their values written by their declared types, or by their first value where they
 * have none (peer_types); parameters are described
 * as VARCHAR input parameters, since SQLite knows no parameter types, and bound from the stored forms
 * of the types peer_param_type_decoded names, which the client chooses when it binds.
 *
 * A row's ROWID carries the SQLite rowid when the result shows it: a column that is the rowid (or its
 * INTEGER PRIMARY KEY alias) of the one table all the result's table columns come from.  Otherwise it
 * carries the row's place in the result, from 1.  Where a session needs to name rows (LOB columns
 * that are written through locators, updatable results) the peer adds the rowid itself to a simple
 * query of one table (peer_db_with_rowid): the added column is hidden from the descriptions and the
 * rows and only gives each row its ROWID. */
#ifndef RVI_PEER_PEER_SQL_H
#define RVI_PEER_PEER_SQL_H

#include "peer/peer_lob.h"
#include "peer/peer_options.h"
#include "peer/peer_request.h"
#include "peer/peer_types.h"

#include <sqlite3.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace rvi::peer {

/* What the guard notes of a statement from the wire while it is prepared: the tables it reads and
 * writes (peer_catalog_key form), for the result-set cache section and the tables' change stamps; and
 * whether the peer's own ATTACH of a configured schema may pass. */
/* The schema part of a read table's key when SQLite did not say which schema holds it. */
constexpr const char* peer_any_schema = "*";
/* The schemas but temp that hold a table of that name (its key's schema peer_any_schema). */
std::vector<std::string> peer_db_schemas_of(sqlite3* db, const std::string& table);

struct peer_db_watch {
    std::set<std::string>* reads = nullptr;
    std::set<std::string>* writes = nullptr;
    bool allow_attach = false;
};

/* Attaches the database `target` (a file name, or a memdb URI on a URI connection) as schema `name`,
 * the one ATTACH the guard lets through.  0, or err_sql with the reason in *err. */
int32_t peer_db_attach(sqlite3* db, peer_db_watch* w, const std::string& target, const std::string& name,
                       std::string* err);

/* Installs the guard with a watch of the session's (which must outlive the connection's use). */
void peer_db_watch_install(sqlite3* db, peer_db_watch* w);

/* Opens a session's connection to `name` (a file name, or a memdb URI when `uri` is set), installs
 * the guard, the busy time-out and, when not 0, the largest string or blob a statement may make.
 * 0, or err_sql with the reason in *err. */
int32_t peer_db_open(const std::string& name, bool uri, uint32_t busy_ms, uint32_t max_length, sqlite3** db,
                     std::string* err);
void peer_db_close(sqlite3* db);

/* The peer code for an SQLite result code. */
int32_t peer_db_code(int rc);

/* The statement code of the answer (query, insert, update, delete, commit, rollback, other). */
uint16_t peer_stmt_code(sqlite3_stmt* st);
/* True for BEGIN, COMMIT, END, ROLLBACK, SAVEPOINT and RELEASE: the peer opens no transaction of
 * its own around them. */
bool peer_stmt_is_txn_control(sqlite3_stmt* st);
/* True for the transaction control that begins or ends a transaction (not savepoints, RELEASE or
 * ROLLBACK TO). */
bool peer_stmt_ends_txn(sqlite3_stmt* st);

/* What a session changes in how columns are described and written. */
struct peer_col_opts {
    bool lob_columns = false;    /* BLOB and TEXT columns as LOBs */
    bool hidden_rowid = false;   /* the statement's last column is the rowid the peer added */
    bool column_params = false;  /* markers standing for a column are described as that column */
    peer_catalog* cat = nullptr; /* table ids of LOB columns, BFILE ids */
    const std::vector<peer_fe_column>* fe = nullptr; /* columns the client encrypts */
};

/* Parameter marks of the encrypted-parameter pair: under field encryption the client writes the
 * literals it takes out of a statement as "^ ? ^".  The text with each such mark as a plain "?" goes
 * into *out and, per "?" of that text in order, whether it was one (*marks); false when the text has
 * none.  Quoted texts, quoted names and comments are skipped. */
bool peer_fe_marks(const char* sql, size_t n, std::string* out, std::vector<bool>* marks);

/* Descriptions of the parameters and of the result columns (with their types when asked).  Before a
 * row exists a column without a declared type is described as VARCHAR; peer_db_run describes it again
 * from its first value.  A LOB column of a table carries that table's id and its column number. */
void peer_db_describe_params(sqlite3_stmt* st, std::vector<peer_desc>* out, const peer_col_opts* o = nullptr);
void peer_db_describe_cols(sqlite3_stmt* st, std::vector<peer_desc>* out,
                           std::vector<peer_col_type>* types = nullptr, const peer_col_opts* o = nullptr);

/* The columns a result shows: all, or all but the added rowid. */
int peer_db_visible_cols(sqlite3_stmt* st, const peer_col_opts* o);

/* A parameter described as the column of a table is (its declared type; an encrypted column's key),
 * for the canned procedure's typed parameters.  False, *d unchanged, for a column SQLite does not
 * know. */
bool peer_db_describe_as_column(sqlite3* db, const std::string& table, const std::string& column,
                                const peer_col_opts* o, peer_desc* d);
/* The value of column in the table's first row by rowid, as a row record carries it (an encrypted
 * column's cipher text as it is stored) into *out, *null when it is NULL or the table empty.  0, or a
 * code with its text. */
int32_t peer_db_first_value(sqlite3* db, const std::string& table, const std::string& column,
                            const peer_col_opts* o, std::string* out, bool* null, std::string* why);

/* A positioned statement: the text ends in "WHERE CURRENT OF name" (any letter case, the name bare or
 * in double quotes, blanks and ';' after it).  True with the cursor's name and the text with that
 * condition turned into "WHERE rowid = :rvi_current" (a parameter the peer binds itself). */
bool peer_current_of(const std::string& sql, std::string* name, std::string* rewritten);
constexpr const char* current_param = ":rvi_current";

/* For a query of one table that does not show the rowid (no DISTINCT, grouping or compound, every
 * result column a column of that table): the same query prepared with the rowid as an added last
 * column, checked to be that table's rowid.  Null for any other statement. */
sqlite3_stmt* peer_db_with_rowid(sqlite3* db, sqlite3_stmt* st);

/* The result column that carries the SQLite rowid of each row, or -1. */
int peer_db_rowid_col(sqlite3_stmt* st);

/* Where the values of LOB cells come from: the session's LOBs (a locator's or a streamed LOB's
 * descriptor names one by id) and the statement's PUT_DATA pieces (an empty BLOB or TEXT value stands
 * for the pieces sent for its parameter). */
struct peer_bind_src {
    sqlite3* db = nullptr;
    peer_lob_store* lobs = nullptr;
    const std::map<int, std::string>* pieces = nullptr; /* by parameter number from 1 */
};

/* The bytes of a parameter cell: a value, or the LOB a locator, a stream or PUT_DATA pieces stand for
 * (*held keeps bytes read for it).  0 (with *null for NULL and a locator without a LOB), or err_no_lob
 * with the text in *err. */
int32_t peer_cell_bytes(const peer_cell& c, int32_t type, int param_no, const peer_bind_src* src, bool* null,
                        bytes_ref* out, std::string* held, std::string* err);

/* True for the parameter types whose values the peer decodes with its own readers: VARCHAR and
 * TEXT (bound as text), BIT, TINYINT, SMALLINT, INTEGER, BIGINT and BOOLEAN (integers), DEC (an
 * integer when it is one, else a double), REAL and DOUBLE (doubles), BLOB, BINARY and VARBINARY
 * (blobs), ROWID (its 12-byte binary form, bound as the row number), and the date, time,
 * timestamp (with and without zone) and interval types (bound as text, peer_values). */
bool peer_param_type_decoded(int32_t type);

/* Binds one parameter row (a cell per parameter, in order) to the statement.  0, or err_param_type
 * (a type the peer does not decode), err_bad_msg (a value of the wrong width) or err_no_lob, with the
 * text in *err.  Plain values stay where the cells point: the caller clears the bindings before the
 * request's bytes go; LOB values are copied. */
int32_t peer_db_bind(sqlite3_stmt* st, const std::vector<peer_param_desc>& params,
                     const std::vector<peer_cell>& cells, std::string* err,
                     const peer_bind_src* src = nullptr);

/* A query's whole result as row records, rows numbered from 1. */
struct peer_result {
    bool named = false; /* every row's ROWID is the SQLite rowid of the one table the columns come from */
    std::vector<peer_desc> cols;
    wire_buf rows;
    std::vector<uint64_t> row_end; /* end offset of each record in rows */
};

uint64_t peer_result_rows(const peer_result& r);
/* Bytes of rows [first, first + n). */
uint64_t peer_result_span(const peer_result& r, uint64_t first, uint64_t n);
/* How many rows from `first` (at most `limit`) fit in `budget` bytes; at least one while any is left. */
uint64_t peer_result_fit(const peer_result& r, uint64_t first, uint64_t limit, uint64_t budget);
/* Appends rows [first, first + n) to an answer. */
void peer_result_append(const peer_result& r, uint64_t first, uint64_t n, wire_buf& b);

/* Limits of one run. */
struct peer_run_limits {
    uint64_t deadline_ms = 0; /* on the monotonic clock; 0 none */
    uint64_t max_bytes = 0;   /* of a materialised result; 0 none */
    int64_t max_rows = 0;     /* 0 none */
    bool long_values = false; /* every value with a 32-bit length (peer_options.long_values) */
    const std::atomic<bool>* cancel = nullptr; /* set from another session: stop the statement */
    peer_col_opts cols;
    const peer_lob_enc* lobs = nullptr; /* with cols.lob_columns: where LOB values go */
};

/* Runs a prepared statement to its end and resets it.  A query fills *res; another statement sets
 * *changes (rows changed by an insert, update or delete, else 0) and, when it inserted or updated a
 * row, *last_rowid (the last such row's rowid; left alone otherwise; may be null).  0, or a peer code
 * with the text in *err (a value that does not fit its column's type fails the whole query). */
int32_t peer_db_run(sqlite3* db, sqlite3_stmt* st, uint16_t level, const peer_run_limits& lim,
                    peer_result* res, int64_t* changes, int64_t* last_rowid, std::string* err);

/* Runs a statement text of the peer's own (BEGIN, COMMIT, ROLLBACK, PRAGMA ...). */
int32_t peer_db_exec(sqlite3* db, const char* sql, std::string* err);

/* Monotonic milliseconds. */
uint64_t peer_now_ms();

/* One tick (tick_ms at most) of a wait for fd to become readable: 1 readable, 0 not yet, -1 a
 * failed poll or idle_end (in peer_now_ms) passed. */
int peer_poll_tick(int fd, uint32_t tick_ms, uint64_t idle_end);

/* One SQLite value held apart from any statement (a row kept for later, a value read from a packed
 * block): its storage class and the field that class uses. */
struct peer_row_val {
    int type = SQLITE_NULL;
    int64_t i = 0;
    double d = 0;
    std::string b; /* text or blob bytes */
};

/* The value of a column of a statement's current row. */
peer_row_val peer_row_val_of(sqlite3_stmt* st, int col);
/* Binds a value (which must outlive the statement's run) to parameter `at` (from 1). */
void peer_row_val_bind(sqlite3_stmt* st, int at, const peer_row_val& v);

} // namespace rvi::peer

#endif
