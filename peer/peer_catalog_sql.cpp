/* The dictionary queries of the client's catalog calls, answered from SQLite's own schema.
 *
 * The client sends fixed texts over the server's dictionary tables with the names filled in.  The
 * peer recognises each family by a piece of its fixed text, takes the filled names (each either
 * absent, compared with "=", or a LIKE pattern with the backslash escape) and writes one SQLite query
 * over the current schema (sqlite_schema and the table-valued pragmas table_info, index_list,
 * index_info and foreign_key_list) that yields the result columns the family selects, in order.
 * The session's current schema is the one schema: its name, the session's user name (the client's
 * current schema after its login) or the empty name matches an exact schema condition; results name
 * it by its SQLite name.  Privileges and procedures answer empty sets of their shape.
 *
 * Names from the wire reach the query only as SQLite string literals with their quotes doubled. */
#include "peer/peer_catalog.h"

#include <string.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace rvi::peer {

namespace {

/* The text with every run of blanks outside string literals made one space. */
std::string squeeze(const char* sql, size_t n)
{
    std::string out;
    out.reserve(n);
    bool in_lit = false;
    for (size_t i = 0; i < n; ++i) {
        const char ch = sql[i];
        if (in_lit) {
            out.push_back(ch);
            if (ch == '\'')
                in_lit = false; /* a doubled quote re-enters at once */
            continue;
        }
        if (ch == '\'') {
            in_lit = true;
            out.push_back(ch);
        } else if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r') {
            if (!out.empty() && out.back() != ' ')
                out.push_back(' ');
        } else {
            out.push_back(ch);
        }
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

bool has(const std::string& t, const char* piece)
{
    return t.find(piece) != std::string::npos;
}

/* A name condition of the text: none, exact or a pattern. */
struct cond {
    int op = 0; /* 0 none, 1 "=", 2 LIKE with the backslash escape */
    std::string v;
};

/* A string literal at t[i] ('...' with '' for a quote): its value and the position after it. */
bool literal(const std::string& t, size_t* i, std::string* v)
{
    if (*i >= t.size() || t[*i] != '\'')
        return false;
    v->clear();
    for (size_t k = *i + 1; k < t.size(); ++k) {
        if (t[k] != '\'') {
            v->push_back(t[k]);
            continue;
        }
        if (k + 1 < t.size() && t[k + 1] == '\'') {
            v->push_back('\'');
            ++k;
            continue;
        }
        *i = k + 1;
        return true;
    }
    return false;
}

bool word(const std::string& t, size_t* i, const char* w)
{
    if (*i < t.size() && t[*i] == ' ')
        ++*i;
    const size_t n = strlen(w);
    if (t.compare(*i, n, w) != 0)
        return false;
    *i += n;
    return true;
}

/* The condition that follows `key` (first occurrence at or after `from`, within `end`) and the
 * words after it: "= 'v'" or "LIKE 'v' ESCAPE '\'". */
cond cond_after(const std::string& t, const char* key, std::initializer_list<const char*> words, size_t from = 0,
                size_t end = std::string::npos)
{
    cond c;
    size_t i = t.find(key, from);
    if (i == std::string::npos || (end != std::string::npos && i >= end))
        return c;
    i += strlen(key);
    for (const char* w : words)
        if (!word(t, &i, w))
            return c;
    int op = 0;
    if (word(t, &i, "="))
        op = 1;
    else if (word(t, &i, "LIKE"))
        op = 2;
    else
        return c;
    if (i < t.size() && t[i] == ' ')
        ++i;
    std::string v;
    if (!literal(t, &i, &v))
        return c;
    c.op = op;
    c.v = v;
    return c;
}

std::string lit(const std::string& v)
{
    std::string q = "'";
    for (char ch : v) {
        q.push_back(ch);
        if (ch == '\'')
            q.push_back('\'');
    }
    q.push_back('\'');
    return q;
}

/* The condition as SQLite text over expr (names compare without case, as SQLite resolves them). */
std::string test(const cond& c, const std::string& expr)
{
    if (c.op == 1)
        return "(" + expr + " = " + lit(c.v) + " COLLATE NOCASE)";
    if (c.op == 2)
        return "(" + expr + " LIKE " + lit(c.v) + " ESCAPE '\\')";
    return "1";
}

/* The session's one schema: its SQLite name, and the user's name, which the client takes for its
 * current schema when the login names none. */
struct sch_names {
    const std::string& name;
    const std::string& user;
};

/* A schema condition: the session's schema under either name, or an exact empty name, passes. */
std::string schema_test(const cond& c, const sch_names& w)
{
    if (c.op == 1 && c.v.empty())
        return "1";
    std::string out = "(";
    out += test(c, lit(w.name));
    out += " OR ";
    out += test(c, lit(w.user));
    out += ")";
    return out;
}

std::string qid(const std::string& s)
{
    return peer_quote_id(s);
}

/* SQL type code of a declared type, by the type's leading word. */
std::string data_type(const std::string& col)
{
    const std::string u = "upper(" + col + ")";
    return "CASE WHEN " + u + " LIKE 'BIGINT%' THEN -5 WHEN " + u + " LIKE 'SMALLINT%' THEN 5 WHEN " + u +
           " LIKE 'TINYINT%' THEN -6 WHEN " + u + " LIKE '%INT%' THEN 4 WHEN " + u + " LIKE 'DOUBLE%' OR " + u +
           " LIKE 'REAL%' THEN 8 WHEN " + u + " LIKE 'FLOAT%' THEN 6 WHEN " + u + " LIKE 'DEC%' OR " + u +
           " LIKE 'NUMERIC%' THEN 3 WHEN " + u + " LIKE 'VARCHAR%' OR " + u + " LIKE '%TEXT%' OR " + u +
           " LIKE '%CLOB%' THEN 12 WHEN " + u + " LIKE 'CHAR%' THEN 1 WHEN " + u + " LIKE 'BLOB%' OR " + u +
           " LIKE 'VARBINARY%' THEN -3 WHEN " + u + " LIKE 'DATE%' THEN 91 WHEN " + u + " LIKE 'TIMESTAMP%' THEN 93 WHEN " +
           u + " LIKE 'TIME%' THEN 92 ELSE 12 END";
}

/* Tables and views of the schema with their kind, the schema table itself as a system table. */
std::string objects(const std::string& schema)
{
    return "(SELECT name, CASE WHEN name LIKE 'sqlite\\_%' ESCAPE '\\' THEN 'SYSTEM TABLE' WHEN type = 'view' THEN "
           "'VIEW' ELSE 'TABLE' END AS kind FROM " +
           qid(schema) + ".sqlite_schema WHERE type IN ('table', 'view') UNION ALL SELECT 'sqlite_schema', "
                         "'SYSTEM TABLE')";
}

std::string null_text(const char* as)
{
    return std::string("CAST(NULL AS VARCHAR(128)) AS ") + as;
}

std::string q_schemas(const sch_names& w)
{
    return "SELECT DISTINCT " + null_text("TABLE_CAT") + ", " + lit(w.name) + " AS TABLE_SCHEM, " +
           null_text("TABLE_NAME") + ", " + null_text("TABLE_TYPE") + ", " + null_text("REMARKS");
}

std::string q_types()
{
    std::string q;
    for (const char* k : {"SYSTEM TABLE", "TABLE", "VIEW"}) {
        if (!q.empty())
            q += " UNION ";
        q += "SELECT " + null_text("TABLE_CAT") + ", " + null_text("TABLE_SCHEM") + ", " + null_text("TABLE_NAME") +
             ", CAST('" + k + "' AS VARCHAR(128)) AS TABLE_TYPE, " + null_text("REMARKS");
    }
    return q;
}

std::string q_tables(const std::string& t, const sch_names& w)
{
    /* The schema condition comes first, the table condition after "SCHID = SCHEMAS.ID". */
    const cond sch = cond_after(t, "TYPE$ = 'SCH'", {"AND", "NAME"});
    const cond tab = cond_after(t, "SCHID = SCHEMAS.ID", {"AND", "NAME"});
    std::vector<std::string> kinds;
    if (has(t, "SUBTYPE$ = 'STAB'"))
        kinds.push_back("'SYSTEM TABLE'");
    if (has(t, "SUBTYPE$ = 'UTAB'"))
        kinds.push_back("'TABLE'");
    if (has(t, "SUBTYPE$ = 'VIEW'"))
        kinds.push_back("'VIEW'");
    std::string in = "0";
    if (!kinds.empty()) {
        in = "kind IN (";
        for (size_t k = 0; k < kinds.size(); ++k)
            in += (k > 0 ? ", " : "") + kinds[k];
        in += ")";
    }
    return "SELECT '' AS TABLE_CAT, " + lit(w.name) + " AS TABLE_SCHEM, name AS TABLE_NAME, kind AS TABLE_TYPE, '' AS "
           "REMARKS FROM " + objects(w.name) + " WHERE " + schema_test(sch, w) + " AND " + test(tab, "name") +
           " AND " + in + " ORDER BY TABLE_TYPE, TABLE_NAME";
}

std::string q_columns(const std::string& t, const sch_names& w)
{
    const cond sch = cond_after(t, "TYPE$ = 'SCH'", {"AND", "NAME"});
    const cond tab = cond_after(t, "SUBTYPE$ IN('STAB','VIEW')", {"AND", "NAME"});
    const cond col = cond_after(t, "TBLS.SCHID = SCHEMAS.ID", {"AND", "COLS.NAME"});
    const std::string dt = data_type("c.type");
    return "SELECT '' AS TABLE_CAT, " + lit(w.name) + " AS TABLE_SCHEM, o.name AS TABLE_NAME, c.name AS COLUMN_NAME, " +
           dt + " AS DATA_TYPE, c.type AS TYPE_NAME, NULL AS COLUMN_SIZE, NULL AS BUFFER_LENGTH, NULL AS "
                "DECIMAL_DIGITS, NULL AS NUM_PREC_RADIX, CASE WHEN c.\"notnull\" THEN 0 ELSE 1 END AS NULLABLE, '' AS "
                "REMARKS, c.dflt_value AS COLUMN_DEF, " +
           dt + " AS SQL_DATA_TYPE, NULL AS SQL_DATETIME_SUB, NULL AS CHAR_OCTET_LENGTH, c.cid + 1 AS "
                "ORDINAL_POSITION, CASE WHEN c.\"notnull\" THEN 'NO' ELSE 'YES' END AS IS_NULLABLE FROM " +
           objects(w.name) + " AS o, pragma_table_info(o.name, " + lit(w.name) + ") AS c WHERE " +
           schema_test(sch, w) + " AND " + test(tab, "o.name") + " AND " + test(col, "c.name") +
           " ORDER BY TABLE_CAT, TABLE_SCHEM, TABLE_NAME, ORDINAL_POSITION";
}

/* Table and schema of the statistics, special-column and primary-key texts (exact names). */
void exact_table(const std::string& t, cond* tab, cond* sch)
{
    *tab = cond_after(t, "(SELECT ID FROM SYS.SYSOBJECTS WHERE", {"NAME"});
    *sch = cond_after(t, "SCHID = (SELECT ID FROM SYS.SYSOBJECTS WHERE", {"NAME"});
}

std::string q_statistics(const std::string& t, const sch_names& w)
{
    cond tab, sch;
    exact_table(t, &tab, &sch);
    const bool unique_only = has(t, "AND INDS.ISUNIQUE = 'Y'");
    const std::string where = schema_test(sch, w) + " AND o.kind = 'TABLE' AND " + test(tab, "o.name");
    return "SELECT '' AS TABLE_CAT, " + lit(w.name) + " AS TABLE_SCHEM, o.name AS TABLE_NAME, CAST(NULL AS SMALLINT) AS "
           "NON_UNIQUE, NULL AS INDEX_QUALIFIER, " + null_text("INDEX_NAME") + ", 0 AS \"TYPE\", NULL AS "
           "ORDINAL_POSITION, " + null_text("COLUMN_NAME") + ", NULL AS ASC_OR_DESC, NULL AS CARDINALITY, NULL AS "
           "PAGES, NULL AS FILTER_CONDITION FROM " + objects(w.name) + " AS o WHERE " + where +
           " UNION ALL SELECT '' AS TABLE_CAT, " + lit(w.name) + " AS TABLE_SCHEM, o.name AS TABLE_NAME, CASE WHEN "
           "il.\"unique\" THEN 0 ELSE 1 END AS NON_UNIQUE, NULL AS INDEX_QUALIFIER, il.name AS INDEX_NAME, 1 AS "
           "\"TYPE\", ii.seqno + 1 AS ORDINAL_POSITION, ii.name AS COLUMN_NAME, 'A' AS ASC_OR_DESC, NULL AS "
           "CARDINALITY, NULL AS PAGES, NULL AS FILTER_CONDITION FROM " + objects(w.name) +
           " AS o, pragma_index_list(o.name, " + lit(w.name) + ") AS il, pragma_index_info(il.name, " + lit(w.name) +
           ") AS ii WHERE " + where + (unique_only ? " AND il.\"unique\"" : "") +
           " ORDER BY NON_UNIQUE, INDEX_NAME, ORDINAL_POSITION";
}

std::string q_special(const std::string& t, const sch_names& w)
{
    cond tab, sch;
    exact_table(t, &tab, &sch);
    const bool unique = has(t, "CONS.TYPE$ = 'U'");
    std::string where = schema_test(sch, w) + " AND o.kind = 'TABLE' AND " + test(tab, "o.name");
    if (has(t, "AND COLS.NULLABLE$ = 'N'"))
        where += " AND c.\"notnull\"";
    if (has(t, "AND 1 > 2"))
        where += " AND 1 > 2";
    const std::string cols = "SELECT DISTINCT 0 AS \"SCOPE\", c.name AS COLUMN_NAME, " + data_type("c.type") +
                             " AS DATA_TYPE, c.type AS TYPE_NAME, NULL AS COLUMN_SIZE, NULL AS BUFFER_LENGTH, NULL AS "
                             "DECIMAL_DIGITS, 1 AS PSEUDO_COLUMN, c.cid AS cid FROM " + objects(w.name) +
                             " AS o, pragma_table_info(o.name, " + lit(w.name) + ") AS c";
    std::string q;
    if (!unique)
        q = cols + " WHERE " + where + " AND c.pk > 0";
    else
        q = cols + ", pragma_index_list(o.name, " + lit(w.name) + ") AS il, pragma_index_info(il.name, " +
            lit(w.name) + ") AS ii WHERE " + where + " AND il.origin = 'u' AND ii.name = c.name";
    return "SELECT \"SCOPE\", COLUMN_NAME, DATA_TYPE, TYPE_NAME, COLUMN_SIZE, BUFFER_LENGTH, DECIMAL_DIGITS, "
           "PSEUDO_COLUMN FROM (" + q + ") ORDER BY cid";
}

std::string q_primarykeys(const std::string& t, const sch_names& w)
{
    cond tab, sch;
    exact_table(t, &tab, &sch);
    return "SELECT '' AS TABLE_CAT, " + lit(w.name) + " AS TABLE_SCHEM, o.name AS TABLE_NAME, c.name AS COLUMN_NAME, "
           "c.pk AS KEY_SEQ, " + null_text("PK_NAME") + " FROM " + objects(w.name) + " AS o, pragma_table_info(o.name, " +
           lit(w.name) + ") AS c WHERE " + schema_test(sch, w) + " AND o.kind = 'TABLE' AND " +
           test(tab, "o.name") + " AND c.pk > 0 ORDER BY TABLE_CAT, TABLE_SCHEM, TABLE_NAME, KEY_SEQ";
}

/* The schema and table conditions of one side of the foreign-key text: the sub-query that ends
 * with `alias`. */
void fk_side(const std::string& t, const char* alias, cond* sch, cond* tab)
{
    const size_t end = t.find(alias);
    if (end == std::string::npos)
        return;
    const size_t from = t.rfind("SELECT TAB.ID AS ID", end);
    if (from == std::string::npos)
        return;
    *tab = cond_after(t, "TAB.SUBTYPE$ = 'UTAB' AND", {"TAB.NAME"}, from, end);
    *sch = cond_after(t, "SCH.TYPE$ = 'SCH' AND", {"SCH.NAME"}, from, end);
}

std::string rule(const char* col)
{
    const std::string c = col;
    return "CASE upper(" + c + ") WHEN 'CASCADE' THEN 0 WHEN 'RESTRICT' THEN 1 WHEN 'SET NULL' THEN 2 WHEN "
           "'SET DEFAULT' THEN 4 ELSE 3 END";
}

std::string q_foreignkeys(const std::string& t, const sch_names& w)
{
    cond fk_sch, fk_tab, pk_sch, pk_tab;
    fk_side(t, "AS T_REF_TAB", &fk_sch, &fk_tab);
    fk_side(t, "AS T_REFED_TAB", &pk_sch, &pk_tab);
    return "SELECT '' AS PKTABLE_CAT, " + lit(w.name) + " AS PKTABLE_SCHEM, fk.\"table\" AS PKTABLE_NAME, "
           "COALESCE(fk.\"to\", (SELECT p.name FROM pragma_table_info(fk.\"table\", " + lit(w.name) +
           ") AS p WHERE p.pk = fk.seq + 1)) AS PKCOLUMN_NAME, '' AS FKTABLE_CAT, " + lit(w.name) +
           " AS FKTABLE_SCHEM, o.name AS FKTABLE_NAME, fk.\"from\" AS FKCOLUMN_NAME, fk.seq + 1 AS KEY_SEQ, " +
           rule("fk.on_update") + " AS UPDATE_RULE, " + rule("fk.on_delete") + " AS DELETE_RULE, " +
           null_text("FK_NAME") + ", " + null_text("PK_NAME") + ", 0 AS DEFERRABILITY FROM " + objects(w.name) +
           " AS o, pragma_foreign_key_list(o.name, " + lit(w.name) + ") AS fk WHERE o.kind = 'TABLE' AND " +
           schema_test(fk_sch, w) + " AND " + test(fk_tab, "o.name") + " AND " + schema_test(pk_sch, w) +
           " AND " + test(pk_tab, "fk.\"table\"") + " ORDER BY FKTABLE_CAT, FKTABLE_SCHEM, FKTABLE_NAME, KEY_SEQ";
}

/* An empty result with the given text columns. */
std::string q_empty(std::initializer_list<const char*> cols)
{
    std::string q = "SELECT ";
    bool first = true;
    for (const char* c : cols) {
        q += (first ? "" : ", ") + null_text(c);
        first = false;
    }
    return q + " WHERE 0";
}

} // namespace

bool peer_catalog_query(const char* sql, size_t n, const std::string& schema, const std::string& user,
                        std::string* out)
{
    if (n < 6 || strncmp(sql, "SELECT", 6) != 0)
        return false;
    const sch_names w{schema, user};
    const std::string t = squeeze(sql, n);
    if (has(t, "FROM SYS.SYSOBJECTS WHERE TYPE$='SCH'") && has(t, "NAME AS TABLE_SCHEM"))
        *out = q_schemas(w);
    else if (has(t, "CAST ('SYSTEM TABLE' AS VARCHAR(128)) AS TABLE_TYPE") && has(t, "FROM SYS.SYSDUAL"))
        *out = q_types();
    else if (has(t, "SF_GET_TABLES_TYPE(SUBTYPE$) AS TABLE_TYPE"))
        *out = q_tables(t, w);
    else if (has(t, "AS PKTABLE_CAT") && has(t, "AS T_REF_TAB") && has(t, "AS T_REFED_TAB"))
        *out = q_foreignkeys(t, w);
    else if (has(t, "AS TABLE_CAT") && has(t, "AS IS_NULLABLE") && has(t, "SYS.SYSCOLUMNS"))
        *out = q_columns(t, w);
    else if (has(t, "AS NON_UNIQUE") && has(t, "SYS.SYSINDEXES"))
        *out = q_statistics(t, w);
    else if (has(t, "AS PSEUDO_COLUMN") && has(t, "SYS.SYSCONS"))
        *out = q_special(t, w);
    else if (has(t, "AS KEY_SEQ") && has(t, "AS PK_NAME") && has(t, "SYS.SYSCONS"))
        *out = q_primarykeys(t, w);
    else if (has(t, "SYS.SYSGRANTS AS COLGRANTS"))
        *out = q_empty({"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "GRANTOR", "GRANTEE", "PRIVILEGE",
                        "IS_GRANTABLE"});
    else if (has(t, "SYS.SYSGRANTS AS TVGRANTS"))
        *out = q_empty({"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "GRANTOR", "GRANTEE", "PRIVILEGE", "IS_GRANTABLE"});
    else if (has(t, "AS PROCEDURE_CAT") && has(t, "AS COLUMN_TYPE"))
        *out = q_empty({"PROCEDURE_CAT", "PROCEDURE_SCHEM", "PROCEDURE_NAME", "COLUMN_NAME", "COLUMN_TYPE", "DATA_TYPE",
                        "TYPE_NAME", "COLUMN_SIZE", "BUFFER_LENGTH", "DECIMAL_DIGITS", "NUM_PREC_RADIX", "NULLABLE",
                        "REMARKS", "COLUMN_DEF", "SQL_DATA_TYPE", "SQL_DATETIME_SUB", "CHAR_OCTET_LENGTH",
                        "ORDINAL_POSITION", "IS_NULLABLE"});
    else if (has(t, "AS PROCEDURE_CAT") && has(t, "AS NUM_INPUT_PARAMS"))
        *out = q_empty({"PROCEDURE_CAT", "PROCEDURE_SCHEM", "PROCEDURE_NAME", "NUM_INPUT_PARAMS", "NUM_OUTPUT_PARAMS",
                        "NUM_RESULT_SETS", "REMARKS", "PROCEDURE_TYPE"});
    else
        return false;
    return true;
}

} // namespace rvi::peer
