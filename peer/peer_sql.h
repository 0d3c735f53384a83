/* The SQLite back end of the protocol peer: one connection per session, guarded so that SQL from the
 * wire stays inside the one database (no ATTACH, no VACUUM INTO, no extension loading, no pragmas
 * that name directories), statements classified for the answer's statement code, and query results
 * materialised whole as row records so that every answer carries the exact total row count.
 *
 * All text is passed through as bytes (the peer answers code-page selector 1, UTF-8); every column is
 * described as VARCHAR and every non-NULL value sent as its SQLite text (BLOBs as their bytes). */
#ifndef RVI_PEER_PEER_SQL_H
#define RVI_PEER_PEER_SQL_H

#include "peer/peer_answer.h"

#include <sqlite3.h>

#include <string>
#include <vector>

namespace rvi::peer {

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

/* Descriptions of the parameters and of the result columns. */
void peer_db_describe_params(sqlite3_stmt* st, std::vector<peer_desc>* out);
void peer_db_describe_cols(sqlite3_stmt* st, std::vector<peer_desc>* out);

/* A query's whole result as row records, rows numbered from 1. */
struct peer_result {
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
};

/* Runs a prepared statement to its end and resets it.  A query fills *res; another statement sets
 * *changes (rows changed by an insert, update or delete, else 0).  0, or a peer code with the text in
 * *err. */
int32_t peer_db_run(sqlite3* db, sqlite3_stmt* st, uint16_t level, const peer_run_limits& lim,
                    peer_result* res, int64_t* changes, std::string* err);

/* Runs a statement text of the peer's own (BEGIN, COMMIT, ROLLBACK, PRAGMA ...). */
int32_t peer_db_exec(sqlite3* db, const char* sql, std::string* err);

/* Monotonic milliseconds. */
uint64_t peer_now_ms();

} // namespace rvi::peer

#endif
