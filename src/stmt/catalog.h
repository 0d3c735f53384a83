/* The catalog calls: tables, columns, statistics, special columns, primary keys, foreign keys,
 * table and column privileges, procedures and procedure columns.
 *
 * The library works out nothing itself: each call checks its arguments, chooses one of the SQL
 * texts of stmt/catalog_sql.h over the server's dictionary tables, fills in the names and runs the
 * text on the statement with rvi_exec_direct_catalog; the application fetches the result like any
 * other.  The rules shared by every call, in order: a bad handle -2 (no record); the server version
 * text for rvi_tables and rvi_columns (attribute 12400, its failure is the call's result); a catalog
 * that is given and not empty -70054 (an NTS "" counts as empty); a required name absent -70035; a
 * negative length other than -3 (NTS) -70047; defaults for absent names ("%", or the connection's
 * current schema, attribute 12354); every name cut to its first 128 bytes (whole characters of the
 * client code page).
 *
 * Names inside the text: every text that lands between the single quotes of a template, the
 * current schema included, has each single quote doubled; backslash is no escape on the server, so
 * nothing else is needed to keep a name inside its literal.  The texts are filled into growing
 * buffers by catalog_fill; a caller's text is never a format.
 *
 * With metadata_id (statement attribute 10014) 0 the names a call accepts as patterns are patterns:
 * "%" means no condition, a name zcata_is_func_pv calls a pattern goes with LIKE and the escape
 * clause, any other name is compared with "=" after its escaping backslashes were removed.  With
 * metadata_id 1 every name is an identifier compared exactly.
 *
 * Internal results of the builders: 0, or a negative code for the argument errors above (the
 * worker records it on the statement with column and row -1). */
#ifndef RVI_STMT_CATALOG_H
#define RVI_STMT_CATALOG_H

#include "rvi.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CATA_NAME_MAX 128 /* bytes of a name that reach the text */

/* The pattern test of the catalog calls on a NUL-terminated name in the client code page: 1 when
 * the name is a pattern (it starts with '%' or '_', or holds one that does not follow a
 * backslash), else 0, and then every backslash standing before a '%' or '_' is removed in place so
 * that the exact comparison looks for the character itself.  Whole characters are walked, so a
 * trail byte 0x5C of a double-byte character is never taken for a backslash. */
int32_t zcata_is_func_pv_cp(char* name, int32_t code_page);
/* The same for a name whose bytes are taken one at a time: right for UTF-8 and every code page
 * in which no byte of a multi-byte character lies below 0x80; a name in a double-byte code
 * page whose trail bytes may be 0x5C needs zcata_is_func_pv_cp, which the calls use. */
int32_t zcata_is_func_pv(char* name);

/* The workers of the exported calls (texts are a pointer and a length, -3 for NTS). */
int32_t rvi_tables_inner(rhstmt stmt, const urbyte* cat, srint2 cat_len, const urbyte* sch, srint2 sch_len,
                         const urbyte* tab, srint2 tab_len, const urbyte* types, srint2 types_len);
int32_t rvi_columns_inner(rhstmt stmt, const urbyte* cat, srint2 cat_len, const urbyte* sch, srint2 sch_len,
                          const urbyte* tab, srint2 tab_len, const urbyte* col, srint2 col_len);
int32_t rvi_statistics_inner(rhstmt stmt, const urbyte* cat, srint2 cat_len, const urbyte* sch, srint2 sch_len,
                             const urbyte* tab, srint2 tab_len, urint2 unique, urint2 reserved);
int32_t rvi_specialcolumns_inner(rhstmt stmt, urint2 id_type, const urbyte* cat, srint2 cat_len,
                                 const urbyte* sch, srint2 sch_len, const urbyte* tab, srint2 tab_len,
                                 urint2 scope, urint2 nullable);
int32_t rvi_primarykeys_inner(rhstmt stmt, const urbyte* cat, srint2 cat_len, const urbyte* sch, srint2 sch_len,
                              const urbyte* tab, srint2 tab_len);
int32_t rvi_foreignkeys_inner(rhstmt stmt, const urbyte* pk_cat, srint2 pk_cat_len, const urbyte* pk_sch,
                              srint2 pk_sch_len, const urbyte* pk_tab, srint2 pk_tab_len, const urbyte* fk_cat,
                              srint2 fk_cat_len, const urbyte* fk_sch, srint2 fk_sch_len, const urbyte* fk_tab,
                              srint2 fk_tab_len);
int32_t rvi_tableprivileges_inner(rhstmt stmt, const urbyte* cat, srint2 cat_len, const urbyte* sch,
                                  srint2 sch_len, const urbyte* tab, srint2 tab_len);
int32_t rvi_columnprivileges_inner(rhstmt stmt, const urbyte* cat, srint2 cat_len, const urbyte* sch,
                                   srint2 sch_len, const urbyte* tab, srint2 tab_len, const urbyte* col,
                                   srint2 col_len);
int32_t rvi_procedures_inner(rhstmt stmt, const urbyte* cat, srint2 cat_len, const urbyte* sch, srint2 sch_len,
                             const urbyte* proc, srint2 proc_len);
int32_t rvi_procedurecolumns_inner(rhstmt stmt, const urbyte* cat, srint2 cat_len, const urbyte* sch,
                                   srint2 sch_len, const urbyte* proc, srint2 proc_len, const urbyte* col,
                                   srint2 col_len);

#ifdef __cplusplus
}

#include <initializer_list>
#include <string>

/* One text argument of a catalog call: null p for absent, len -3 for NTS. */
struct cata_arg {
    const urbyte* p = nullptr;
    srint2 len = -3;
};

/* What a text depends on besides the arguments. */
struct cata_ctx {
    uint8_t metadata_id = 0;
    int32_t code_page = 1;        /* client code page (PG_* of text/charset.h) */
    std::string cur_schema;       /* attribute 12354 */
    std::string version;          /* attribute 12400; "8..." adds the dynamic tables */
};

/* One place of a template: a text (placed as it is) or a number. */
struct cata_slot {
    cata_slot(const char* t) : text(t) {}
    cata_slot(const std::string& t) : text(t.c_str()) {}
    cata_slot(int n) : text(nullptr), num(n) {}
    const char* text;
    int num = 0;
};

/* Appends the template to *out with its places filled in order ("%s" text, "%d" number, "%%" one
 * percent sign).  False when the places and the slots do not match (nothing defined is appended
 * then).  May throw std::bad_alloc. */
bool catalog_fill(std::string* out, const char* tmpl, std::initializer_list<cata_slot> slots);

/* The SQL text of each call (steps after the handle and the version text): 0 and *sql, or -70054,
 * -70035 or -70047.  The additional second text of rvi_specialcolumns (the unique columns, run
 * when the table has no primary key) goes to *sql2.  May throw std::bad_alloc. */
int32_t cata_sql_tables(const cata_ctx& c, cata_arg cat, cata_arg sch, cata_arg tab, cata_arg types,
                        std::string* sql);
int32_t cata_sql_columns(const cata_ctx& c, cata_arg cat, cata_arg sch, cata_arg tab, cata_arg col,
                         std::string* sql);
int32_t cata_sql_statistics(const cata_ctx& c, cata_arg cat, cata_arg sch, cata_arg tab, urint2 unique,
                            std::string* sql);
int32_t cata_sql_specialcolumns(const cata_ctx& c, urint2 id_type, cata_arg cat, cata_arg sch, cata_arg tab,
                                urint2 scope, urint2 nullable, std::string* sql, std::string* sql2);
int32_t cata_sql_primarykeys(const cata_ctx& c, cata_arg cat, cata_arg sch, cata_arg tab, std::string* sql);
int32_t cata_sql_foreignkeys(const cata_ctx& c, cata_arg pk_cat, cata_arg pk_sch, cata_arg pk_tab, cata_arg fk_cat,
                             cata_arg fk_sch, cata_arg fk_tab, std::string* sql);
int32_t cata_sql_tableprivileges(const cata_ctx& c, cata_arg cat, cata_arg sch, cata_arg tab, std::string* sql);
int32_t cata_sql_columnprivileges(const cata_ctx& c, cata_arg cat, cata_arg sch, cata_arg tab, cata_arg col,
                                  std::string* sql);
int32_t cata_sql_procedures(const cata_ctx& c, cata_arg cat, cata_arg sch, cata_arg proc, std::string* sql);
int32_t cata_sql_procedurecolumns(const cata_ctx& c, cata_arg cat, cata_arg sch, cata_arg proc, cata_arg col,
                                  std::string* sql);
#endif

#endif
