/* The describe-type function of the peer: SF_DESCRIBE_TYPE('"schema"."type"') answers a BLOB
 * holding the server's response form of a type tree, from a small table of test types, so
 * that the client's object descriptors can be tested on loopback.  An unknown type is an SQL
 * error.  Every text the function was called with is logged (as SQL handed it over, after
 * the literal's quotes were undone), for tests of the client's quoting. */
#ifndef RVI_PEER_OBJTYPE_H
#define RVI_PEER_OBJTYPE_H

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace rvi::peer {

/* Registers SF_DESCRIBE_TYPE on a session's database. */
void peer_objtype_install(sqlite3* db);
/* The texts described so far by every peer of the process, oldest first; and emptying the log. */
std::vector<std::string> peer_objtype_log();
void peer_objtype_clear_log();
/* The response form of a test type by its last name part; empty when there is no such type. */
std::vector<uint8_t> peer_objtype_form(const std::string& type_name);
/* Columns declared with a test object type's name (any case): its type code (117, 119, 121 or
 * 122) and the name as the form carries it (static); 0 and null for any other declared type. */
int32_t peer_objtype_code(const std::string& declared, const char** name);
/* 117, 119, 121, 122: the object type codes. */
inline bool peer_is_obj_dtype(int32_t t)
{
    return t == 117 || t == 119 || t == 121 || t == 122;
}

} // namespace rvi::peer

#endif
