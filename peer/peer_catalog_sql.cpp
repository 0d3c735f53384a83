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
 * The type columns of a column (DATA_TYPE, COLUMN_SIZE, BUFFER_LENGTH, DECIMAL_DIGITS, NUM_PREC_RADIX,
 * SQL_DATA_TYPE, SQL_DATETIME_SUB, CHAR_OCTET_LENGTH) follow the ODBC catalog rules from the declared
 * type (PEER_TYPE_ATTR, installed on every session's connection): integers by their width (radix 10),
 * DOUBLE, REAL and FLOAT 53 bits (radix 2), DEC(p,s) p digits with scale s (38 without a
 * precision), character and binary columns their declared length in bytes (8,188 without one),
 * DATE, TIME(p) and TIMESTAMP(p) their text widths, SQL type 9 and subcodes 1 to 3.  A column of a
 * key holds no NULL (SQLite does not mark an INTEGER PRIMARY KEY NOT NULL).  Key names are those a
 * server gives unnamed constraints: "PK_<TABLE>" for a primary key, "FK_<TABLE>_<n>" for a foreign key
 * (n: SQLite's id of it, from 1); a foreign key to a unique column names that column's unique index.
 *
 * Names from the wire reach the query only as SQLite string literals with their quotes doubled. */
#include "peer/peer_catalog.h"

#include <sqlite3.h>
#include <stdlib.h>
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

/* The catalog's view of a declared type; kNull stands for NULL. */
enum type_attr { ta_data_type = 1, ta_size, ta_buffer, ta_digits, ta_radix, ta_sql_type, ta_sub, ta_octets };

constexpr int64_t kNull = INT64_MIN;

struct type_attrs {
    int64_t v[9] = {0, 12, kNull, kNull, kNull, kNull, 12, kNull, kNull};
};

constexpr int64_t kDefaultLen = 8188; /* a character or binary column declared without a length */

bool starts(const std::string& d, const char* w)
{
    return d.compare(0, strlen(w), w) == 0;
}

/* The first and second number in the type's parentheses (-1 when absent). */
void type_numbers(const std::string& d, int64_t* a, int64_t* b)
{
    *a = *b = -1;
    const size_t open = d.find('(');
    if (open == std::string::npos)
        return;
    char* end = nullptr;
    const long long x = strtoll(d.c_str() + open + 1, &end, 10);
    if (end == d.c_str() + open + 1)
        return;
    *a = x;
    while (*end == ' ')
        ++end;
    if (*end == ',') {
        char* e2 = nullptr;
        const long long y = strtoll(end + 1, &e2, 10);
        if (e2 != end + 1)
            *b = y;
    }
}

type_attrs attrs_of(const char* declared)
{
    std::string d = declared != nullptr ? declared : "";
    for (char& ch : d)
        if (ch >= 'a' && ch <= 'z')
            ch = (char)(ch - 32);
    int64_t a = 0, b = 0;
    type_numbers(d, &a, &b);
    type_attrs t;
    const auto set = [&t](int64_t type, int64_t size, int64_t buffer, int64_t digits, int64_t radix) {
        t.v[ta_data_type] = type;
        t.v[ta_size] = size;
        t.v[ta_buffer] = buffer;
        t.v[ta_digits] = digits;
        t.v[ta_radix] = radix;
        t.v[ta_sql_type] = type;
        t.v[ta_sub] = kNull;
        t.v[ta_octets] = kNull;
    };
    const auto chars = [&](int64_t type, int64_t dflt) {
        const int64_t n = a > 0 ? a : dflt;
        set(type, n, n, kNull, kNull);
        t.v[ta_octets] = n;
    };
    const auto datetime = [&](int64_t type, int64_t sub, int64_t width, int64_t buffer, int64_t frac) {
        set(type, frac > 0 ? width + 1 + frac : width, buffer, frac, kNull);
        t.v[ta_sql_type] = 9;
        t.v[ta_sub] = sub;
    };
    if (starts(d, "BIGINT"))
        set(-5, 19, 8, 0, 10);
    else if (starts(d, "SMALLINT"))
        set(5, 5, 2, 0, 10);
    else if (starts(d, "TINYINT"))
        set(-6, 3, 1, 0, 10);
    else if (d.find("INT") != std::string::npos)
        set(4, 10, 4, 0, 10);
    else if (starts(d, "DOUBLE") || starts(d, "REAL"))
        set(8, 53, 8, kNull, 2);
    else if (starts(d, "FLOAT"))
        set(6, 53, 8, kNull, 2);
    else if (starts(d, "DEC") || starts(d, "NUMERIC")) {
        const int64_t p = a > 0 ? a : 38;
        set(3, p, p + 2, b >= 0 && b <= p ? b : 0, 10);
    } else if (starts(d, "VARCHAR") || d.find("TEXT") != std::string::npos || d.find("CLOB") != std::string::npos)
        chars(12, kDefaultLen);
    else if (starts(d, "CHAR"))
        chars(1, 1);
    else if (starts(d, "BLOB") || starts(d, "VARBINARY"))
        chars(-3, kDefaultLen);
    else if (starts(d, "TIMESTAMP") || starts(d, "DATETIME"))
        datetime(93, 3, 19, 16, a >= 0 && a <= 9 ? a : 6);
    else if (starts(d, "DATE"))
        datetime(91, 1, 10, 6, kNull);
    else if (starts(d, "TIME"))
        datetime(92, 2, 8, 6, a >= 0 && a <= 9 ? a : 0);
    else
        chars(12, kDefaultLen);
    return t;
}

/* PEER_TYPE_ATTR(declared type, attribute): one of the values above, or NULL. */
void type_attr_fn(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const int which = sqlite3_value_int(argv[1]);
    if (which < ta_data_type || which > ta_octets) {
        sqlite3_result_null(ctx);
        return;
    }
    const int64_t v = attrs_of(reinterpret_cast<const char*>(sqlite3_value_text(argv[0]))).v[which];
    if (v == kNull)
        sqlite3_result_null(ctx);
    else
        sqlite3_result_int64(ctx, v);
}

/* The attribute of the declared type in col, as SQL text. */
std::string attr(const std::string& col, type_attr which)
{
    return "PEER_TYPE_ATTR(" + col + ", " + std::to_string((int)which) + ")";
}

std::string data_type(const std::string& col)
{
    return attr(col, ta_data_type);
}

/* A column that holds no NULL: declared NOT NULL, or of the primary key. */
std::string not_null(const char* c)
{
    return std::string("(") + c + ".\"notnull\" OR " + c + ".pk > 0)";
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
           dt + " AS DATA_TYPE, c.type AS TYPE_NAME, " + attr("c.type", ta_size) + " AS COLUMN_SIZE, " +
           attr("c.type", ta_buffer) + " AS BUFFER_LENGTH, " + attr("c.type", ta_digits) + " AS DECIMAL_DIGITS, " +
           attr("c.type", ta_radix) + " AS NUM_PREC_RADIX, CASE WHEN " + not_null("c") +
           " THEN 0 ELSE 1 END AS NULLABLE, '' AS REMARKS, c.dflt_value AS COLUMN_DEF, " +
           attr("c.type", ta_sql_type) + " AS SQL_DATA_TYPE, " + attr("c.type", ta_sub) + " AS SQL_DATETIME_SUB, " +
           attr("c.type", ta_octets) + " AS CHAR_OCTET_LENGTH, c.cid + 1 AS ORDINAL_POSITION, CASE WHEN " +
           not_null("c") + " THEN 'NO' ELSE 'YES' END AS IS_NULLABLE FROM " +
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
        where += " AND " + not_null("c");
    if (has(t, "AND 1 > 2"))
        where += " AND 1 > 2";
    const std::string cols = "SELECT DISTINCT 0 AS \"SCOPE\", c.name AS COLUMN_NAME, " + data_type("c.type") +
                             " AS DATA_TYPE, c.type AS TYPE_NAME, " + attr("c.type", ta_size) + " AS COLUMN_SIZE, " +
                             attr("c.type", ta_buffer) + " AS BUFFER_LENGTH, " + attr("c.type", ta_digits) +
                             " AS DECIMAL_DIGITS, 1 AS PSEUDO_COLUMN, c.cid AS cid FROM " + objects(w.name) +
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
           "c.pk AS KEY_SEQ, 'PK_' || upper(o.name) AS PK_NAME FROM " + objects(w.name) +
           " AS o, pragma_table_info(o.name, " +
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
           "'FK_' || upper(o.name) || '_' || (fk.id + 1) AS FK_NAME, CASE WHEN fk.\"to\" IS NULL OR EXISTS (SELECT 1 "
           "FROM pragma_table_info(fk.\"table\", " + lit(w.name) + ") AS p WHERE p.pk > 0 AND p.name = fk.\"to\" "
           "COLLATE NOCASE) THEN 'PK_' || upper(fk.\"table\") ELSE (SELECT il.name FROM pragma_index_list(fk.\"table\", " +
           lit(w.name) + ") AS il, pragma_index_info(il.name, " + lit(w.name) + ") AS ii WHERE il.\"unique\" AND "
           "ii.name = fk.\"to\" COLLATE NOCASE LIMIT 1) END AS PK_NAME, 0 AS DEFERRABILITY FROM " + objects(w.name) +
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

void peer_catalog_install(sqlite3* db)
{
    sqlite3_create_function(db, "PEER_TYPE_ATTR", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, type_attr_fn,
                            nullptr, nullptr);
}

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
