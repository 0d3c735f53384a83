/* What the sessions of one peer instance share about its database beyond SQLite itself: the ids the
 * peer gives tables (in LOB descriptions and the result-set cache section), the change stamp of each
 * table, and the ids of BFILE values.
 *
 * A table id is handed out on first sight of a table ("schema.table", compared without case) and
 * stays with that name for the life of the instance, so that every connection names a table by the
 * same id.  A table's change stamp is the value of an instance-wide counter when the table was last
 * written through any session of the instance; a table not yet written has stamp 1.  A BFILE id names
 * one (directory alias, file name) pair and is what a BFILE read must carry.
 *
 * All calls lock the catalog's mutex; a session holds no lock between calls. */
#ifndef RVI_PEER_PEER_CATALOG_H
#define RVI_PEER_PEER_CATALOG_H

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <sqlite3.h>

namespace rvi::peer {

struct peer_xa_table; /* peer_xa.cpp: the instance's global transaction branches */

struct peer_catalog {
    std::mutex mu;
    std::map<std::string, uint32_t> table_ids; /* under mu: lower-case "schema.table" */
    std::map<uint32_t, int64_t> stamps;        /* under mu: tables written since the start */
    int64_t clock = 1;                         /* under mu: the last stamp given */
    std::map<std::string, int32_t> bfile_ids;  /* under mu: "alias\n file" */
    uint32_t next_table = 1000;                /* under mu */
    int32_t next_bfile = 1;                    /* under mu */
    std::shared_ptr<peer_xa_table> xa;         /* under mu: made on first use */
};

/* The id of a table, given on first sight. */
uint32_t peer_catalog_table_id(peer_catalog* c, const std::string& schema, const std::string& table);

/* Gives every table of `written` (lower-case "schema.table" keys) a new stamp. */
void peer_catalog_touch(peer_catalog* c, const std::set<std::string>& written);

/* The current stamps of the tables; 0 for an id the catalog never gave. */
std::vector<int64_t> peer_catalog_stamps(peer_catalog* c, const std::vector<uint32_t>& ids);

/* A name as an SQL identifier: in double quotes, every quote in it doubled. */
std::string peer_quote_id(const std::string& name);

/* The key peer_catalog_touch takes for a table. */
std::string peer_catalog_key(const std::string& schema, const std::string& table);

/* The id of a BFILE, given on first sight of its alias and file name. */
int32_t peer_catalog_bfile_id(peer_catalog* c, const std::string& alias, const std::string& file);
/* True when id is the one the catalog gave this alias and file name. */
bool peer_catalog_bfile_is(peer_catalog* c, const std::string& alias, const std::string& file, int32_t id);

/* The dictionary texts of the client's catalog calls (peer_catalog_sql.cpp): when the n bytes of
 * sql are one of them, true with *out the SQLite query over the session's current schema that
 * answers it with the columns the text selects; false for any other text.  The schema answers to
 * its name and to the session's user name (the client's current schema after a login). */
bool peer_catalog_query(const char* sql, size_t n, const std::string& schema, const std::string& user,
                        std::string* out);
/* Installs on a session's connection the SQL function those queries use for the type columns. */
void peer_catalog_install(sqlite3* db);

} // namespace rvi::peer

#endif
