/* Which table column each parameter marker of a statement stands for, as a server learns it when it
 * describes the parameters: the peer describes a marker that fills or is compared with an encrypted
 * column as that column, with its key, so that the client sends the value's cipher text.
 *
 * A marker stands for a column when it is
 *   - a whole value of INSERT INTO t [(c1, ...)] VALUES (...)[, (...)]: the column of its place in
 *     the list, or without a list the table's column of that place (columns in declaration order);
 *   - the whole right-hand side of an assignment c = ? in UPDATE t SET ...;
 *   - one side of an equality c = ? or ? = c (c possibly qualified) anywhere else: the column of the
 *     statement's table (the INSERT or UPDATE target, DELETE FROM t, the first table after the
 *     SELECT's FROM).
 * Any other marker stands for no column.  Texts with numbered or named markers (?NNN, :a, @a, $a)
 * are not read: no marker stands for a column there.  Names compare without regard to case; a name
 * in double quotes, brackets or back quotes keeps its text. */
#ifndef RVI_PEER_PEER_PARAM_COLS_H
#define RVI_PEER_PEER_PARAM_COLS_H

#include <sqlite3.h>

#include <string>
#include <vector>

namespace rvi::peer {

struct peer_param_cols {
    std::string table;             /* the statement's table, empty when none was found */
    std::vector<std::string> cols; /* per marker in text order: its column, empty for none */
};

/* Reads the n bytes of sql; db answers the column list of a table (the current schema). */
peer_param_cols peer_param_columns(sqlite3* db, const char* sql, size_t n);

} // namespace rvi::peer

#endif
