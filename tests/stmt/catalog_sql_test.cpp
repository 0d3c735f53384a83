// The SQL texts of the catalog calls without a server: per call, metadata id 0 and 1 and names
// absent, "%", exact and pattern, each compared byte for byte with the call's template filled
// here by a filler of the test's own; the pattern test; quote doubling (names and the current
// schema); the 128-byte cut; and the argument refusals in their order.

#include "stmt/catalog.h"
#include "stmt/catalog_sql.h"
#include "text/charset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rvi_t_catalog_sql_test { // own names: the test programs are unity builds

namespace {

// The test's own filler: every "%s" or "%d" takes the next value in turn, "%%" is one '%'.
std::string H(const char* tmpl, const std::vector<std::string>& v)
{
    std::string out;
    size_t k = 0;
    for (const char* p = tmpl; *p != 0; ++p) {
        // Tested before the places, and both characters are consumed, so "%%s" gives "%s" as plain
        // text and takes no value.
        if (p[0] == '%' && p[1] == '%') {
            out += '%';
            ++p;
        } else if (p[0] == '%' && (p[1] == 's' || p[1] == 'd')) {
            // Not fatal, because the function returns a string. A missing value is filled in as
            // empty text, and the failure names the template.
            EXPECT_LT(k, v.size()) << "too few values for " << tmpl;
            out += k < v.size() ? v[k] : std::string();
            ++k;
            ++p;
        } else {
            // Reached also by a '%' before some other character, which is copied as it stands.
            out += *p;
        }
    }
    // The opposite mistake, values left over: "%s" with two values ends with k at 1 and a size of
    // 2.
    EXPECT_EQ(k, v.size()) << "too many values";
    return out;
}

// Wraps a zero-terminated name, with -3 as its length. Only the pointer is kept, so the text must
// outlive the argument; that is why the long names further down are held in named strings.
cata_arg A(const char* s)
{
    return {reinterpret_cast<const urbyte*>(s), -3};
}
// A name the caller did not give. It is not the same as A(""), a name given but empty: in the
// table call an absent table means no condition, while an empty one can ask for the schema or type
// list.
const cata_arg kAbsent{};

// The defaults stand for a version 7 server and a current schema SYSDBA. Tests pass versions as
// "7", "8", "8.0" or "8.1", and those beginning with 8 are expected to add the parts on dynamic
// tables.
cata_ctx ctx(int md, const char* version = "7.1.0", const char* schema = "SYSDBA")
{
    cata_ctx c;
    c.metadata_id = static_cast<uint8_t>(md);
    c.code_page = PG_UTF8;
    c.cur_schema = schema;
    c.version = version;
    return c;
}

// In the SQL text this is a single backslash between quotes. It follows each LIKE condition at
// metadata id 0, since such patterns keep their backslashes.
const std::string kEsc = " ESCAPE '\\'";
// Used when no type list is given. The subtypes stand in the fixed order STAB, UTAB, VIEW, and a
// list from the caller does not change it: "view,system table" still puts STAB first.
const std::string kDefaultTypes =
    "WHERE TYPE$ = 'SCHOBJ' AND (SUBTYPE$ = 'STAB' OR SUBTYPE$ = 'UTAB' OR SUBTYPE$ = 'VIEW')";
// The table list selects only the ID of the schemas, while the other calls use the form below with
// the NAME as well. The texts are compared byte for byte, so the two cannot be shared.
const std::string kSchAllTb = "(SELECT ID FROM SYS.SYSOBJECTS WHERE TYPE$ = 'SCH') AS SCHEMAS";
const std::string kSchAll = "(SELECT ID, NAME FROM SYS.SYSOBJECTS WHERE TYPE$ = 'SCH') AS SCHEMAS";
// Puts the name in as it is given, so a test with a quote must pass it doubled, as in
// sch_eq("s''x").
std::string sch_eq(const std::string& n)
{
    return "(SELECT ID, NAME FROM SYS.SYSOBJECTS WHERE TYPE$ = 'SCH' AND NAME = '" + n + "') AS SCHEMAS";
}
// Pattern form of sch_eq. The backslashes of the pattern stay and the escape clause follows it.
std::string sch_like(const std::string& n)
{
    return "(SELECT ID, NAME FROM SYS.SYSOBJECTS WHERE TYPE$ = 'SCH' AND NAME LIKE '" + n + "'" + kEsc +
           ") AS SCHEMAS";
}

// ---------------------------------------------------------------- pattern test

TEST(CatalogPattern, PatternTestAndEscapeRemoval)
{
    // pattern is the expected return value and out the buffer as the function leaves it. Only an
    // exact name is rewritten: "a\_b" becomes "a_b" and returns 0, while "a\_b%" is left whole and
    // returns 1, because its backslash is still needed by LIKE.
    struct Case {
        int32_t cp;
        std::string in;
        int32_t pattern;
        std::string out;
        const char* why;
    } cases[] = {
        {PG_UTF8, "", 0, "", "empty: no pattern"},
        {PG_UTF8, "%", 1, "%", "all"},
        {PG_UTF8, "_AB", 1, "_AB", "leading underscore"},
        {PG_UTF8, "AB%", 1, "AB%", "percent inside"},
        {PG_UTF8, "a\\_b", 0, "a_b", "escaped underscore: exact, backslash gone"},
        {PG_UTF8, "a\\_b%", 1, "a\\_b%", "a pattern keeps its backslashes"},
        {PG_UTF8, "a\\%b", 0, "a%b", "escaped percent"},
        {PG_UTF8, "a\\b", 0, "a\\b", "backslash before another character stays"},
        {PG_UTF8, "PLAIN", 0, "PLAIN", "plain name"},
        // GBK: 0x95 0x5C is one character whose trail byte is 0x5C; the '_' after it is a wildcard.
        {PG_GBK, "\x95\x5c_", 1, "\x95\x5c_", "GBK trail byte 0x5C is no escape"},
        {PG_GBK, "\x95\x5cX", 0, "\x95\x5cX", "GBK trail byte 0x5C stays in an exact name"},
        {PG_GBK, "\x95\x5c\\_", 0, "\x95\x5c_", "GBK character, then an escaped underscore"},
    };
    for (const Case& c : cases) {
        std::string buf = c.in;
        // The function edits the text in place, so it gets a copy with its own terminator inside
        // the buffer.
        buf.push_back(0);
        EXPECT_EQ(zcata_is_func_pv_cp(buf.data(), c.cp), c.pattern) << c.why;
        // Built through c_str(), so it ends at the first zero byte. Removing a backslash shortens
        // the text, and what is left behind it in buf must not be compared.
        EXPECT_EQ(std::string(buf.c_str()), c.out) << c.why;
        // Read byte by byte, the second byte 0x5C of the GBK character would pass for a backslash,
        // so those cases only suit the call that knows the code page.
        if (c.cp != PG_UTF8)
            continue;
        // The form without a code page takes the bytes one at a time: the same for these.
        buf = c.in;
        // Filled again from c.in, since the first call may have changed it. "a\_b" would by now be
        // "a_b", whose bare underscore makes it a pattern.
        buf.push_back(0);
        EXPECT_EQ(zcata_is_func_pv(buf.data()), c.pattern) << c.why;
        EXPECT_EQ(std::string(buf.c_str()), c.out) << c.why;
    }
}

// ---------------------------------------------------------------- fill

TEST(CatalogFill, PlacesMustMatchAndCallerTextIsNoFormat)
{
    std::string out;
    // Values are typed: a text goes to %s and a number to %d.
    EXPECT_TRUE(catalog_fill(&out, "a '%s' %d %%$AUX", {"x%s%d", 96}));
    EXPECT_EQ(out, "a 'x%s%d' 96 %$AUX"); // the placed text is copied, never read as a format
    out.clear();
    // Too few values, too many, and a text for a number place are each refused through the return
    // value. What out holds after a refusal is not checked.
    EXPECT_FALSE(catalog_fill(&out, "%s %s", {"one"}));
    out.clear();
    EXPECT_FALSE(catalog_fill(&out, "%s", {"one", "two"}));
    out.clear();
    EXPECT_FALSE(catalog_fill(&out, "%d", {"text"}));
}

// Every template has the places its callers fill, in order (s text, d number).
TEST(CatalogFill, TemplatePlaces)
{
    // places lists the letters of a template's places in order, so "dss" is a number followed by
    // two texts. A template whose places change must be changed here and in the code that fills
    // it.
    struct Row {
        const char* name;
        const char* tmpl;
        const char* places;
    } rows[] = {
        {"TB1", cata_tb1, ""},          {"TB2", cata_tb2, ""},        {"TB3", cata_tb3, "ssss"},
        {"TB4", cata_tb4, "s"},         {"TB5", cata_tb5, "ssss"},    {"TB6", cata_tb6, "ss"},
        {"CO1", cata_co1, "d"},         {"CO2", cata_co2, "sss"},     {"CO3", cata_co3, "sssssdssdssdsssssss"},
        {"CO4", cata_co4, "ssdsdsdss"}, {"CO5", cata_co5, "ssssdssdssdssss"},
        {"CO6", cata_co6, "ddd"},       {"CO7", cata_co7, "d"},       {"CO8", cata_co8, "ssss"},
        {"CO9", cata_co9, "sssss"},     {"ST1", cata_st1, "sss"},     {"ST2", cata_st2, "ssss"},
        {"SC1", cata_sc1, "dss"},       {"SC2", cata_sc2, "dss"},     {"PK1", cata_pk1, "ssss"},
        {"FK1", cata_fk1, "ss"},        {"FK2", cata_fk2, "s"},       {"FK3", cata_fk3, "s"},
        {"FK4", cata_fk4, ""},          {"FK5", cata_fk5, "s"},       {"FK6", cata_fk6, "ss"},
        {"FK7", cata_fk7, "s"},         {"FK8", cata_fk8, "s"},       {"FK9", cata_fk9, ""},
        {"FK10", cata_fk10, "s"},       {"FK11", cata_fk11, "ss"},    {"TP1", cata_tp1, "sss"},
        {"TP2", cata_tp2, "s"},         {"TP3", cata_tp3, "ss"},      {"TP4", cata_tp4, ""},
        {"TP5", cata_tp5, "ss"},        {"CP1", cata_cp1, "sssss"},   {"CP2", cata_cp2, "s"},
        {"CP3", cata_cp3, "ss"},        {"CP4", cata_cp4, ""},        {"CP5", cata_cp5, "sssss"},
        {"PR1", cata_pr1, "ssss"},      {"PR2", cata_pr2, "ss"},      {"PC1", cata_pc1, "d"},
        {"PC2", cata_pc2, "sssssss"},   {"PC3", cata_pc3, "s"},       {"PC4", cata_pc4, "ss"},
        {"PC5", cata_pc5, ""},          {"PC6", cata_pc6, "d"},       {"PC7", cata_pc7, "ssss"},
    };
    for (const Row& r : rows) {
        std::string places;
        // Steps over both characters after a '%', so that the second half of "%%" cannot start a
        // place: "'%s' %d %%$AUX" gives "sd".
        for (const char* p = r.tmpl; *p != 0; ++p)
            if (p[0] == '%' && p[1] != 0) {
                if (p[1] != '%')
                    places += p[1];
                ++p;
            }
        EXPECT_EQ(places, r.places) << r.name;
    }
    // The two quoted identifiers of the statistics and special-column texts.
    EXPECT_NE(std::string(cata_st1).find("CAST (0 AS SMALLINT) AS \"TYPE\",  "), std::string::npos);
    // The run of spaces belongs to the template and is part of the match.
    EXPECT_NE(std::string(cata_sc2).find("SELECT                      CAST (0 AS SMALLINT) AS \"SCOPE\","),
              std::string::npos);
    // Must equal kEsc, from which the expected LIKE conditions in this test program are built.
    EXPECT_STREQ(g_escape_clause, " ESCAPE '\\'");
}

// ---------------------------------------------------------------- rvi_tables

TEST(CatalogTables, TextsByMetadataIdAndName)
{
    // An empty want stands for a refusal with RVI_ERR_NULL_POINTER, not for an empty text.
    struct Case {
        cata_ctx c;
        cata_arg sch, tab, types;
        std::string want;
        const char* why;
    };
    // The schema, still a pattern after its escaped underscore, keeps the backslash and uses LIKE.
    // The table has no wildcard left, so it loses the backslash and uses "=".
    const std::string tb6_like = H(cata_tb6, {"SYS.V$DYNAMIC_TABLES.SCHNAME LIKE 'a\\_b%'" + kEsc, " AND NAME = 'a_b'"});
    // An empty table name is special only in company: with schema "%" or none it asks for the
    // schema list, and with an empty schema and types "%" for the type list. With schema S it is
    // an ordinary exact name, giving NAME = ''. At metadata id 1 names are not tested for
    // patterns, so T% goes in unchanged.
    const Case cases[] = {
        {ctx(0), kAbsent, kAbsent, kAbsent, H(cata_tb5, {kSchAllTb, kDefaultTypes, "", ""}), "all absent"},
        {ctx(0), A("%"), A("%"), A("TABLE"),
         H(cata_tb5, {kSchAllTb, "WHERE TYPE$ = 'SCHOBJ' AND (SUBTYPE$ = 'UTAB')", "", ""}), "\"%\" and TABLE only"},
        {ctx(0), A("SYSDBA"), A("T1"), A("view,system table"),
         H(cata_tb5, {"(SELECT ID FROM SYS.SYSOBJECTS WHERE TYPE$ = 'SCH' AND NAME = 'SYSDBA') AS SCHEMAS",
                      "WHERE TYPE$ = 'SCHOBJ' AND (SUBTYPE$ = 'STAB' OR SUBTYPE$ = 'VIEW')", " AND NAME = 'T1'", ""}),
         "exact names, lower-case types"},
        {ctx(0), A("a\\_b%"), A("a\\_b"), A("SYSTEM"),
         H(cata_tb5, {"(SELECT ID FROM SYS.SYSOBJECTS WHERE TYPE$ = 'SCH' AND NAME LIKE 'a\\_b%'" + kEsc + ") AS SCHEMAS",
                      "WHERE TYPE$ = 'SCHOBJ' AND (SUBTYPE$ = 'STAB')", " AND NAME = 'a_b'", ""}),
         "pattern schema, exact table with the escape removed"},
        {ctx(0), A("T%"), A("X_"), A("BOGUS"),
         H(cata_tb5, {"(SELECT ID FROM SYS.SYSOBJECTS WHERE TYPE$ = 'SCH' AND NAME LIKE 'T%'" + kEsc + ") AS SCHEMAS",
                      "WHERE 1 = 0", " AND NAME LIKE 'X_'" + kEsc, ""}),
         "unknown type: always false"},
        {ctx(0), A("O'Brien"), A("%"), A(""),
         H(cata_tb5, {"(SELECT ID FROM SYS.SYSOBJECTS WHERE TYPE$ = 'SCH' AND NAME = 'O''Brien') AS SCHEMAS",
                      "WHERE 1 = 0", "", ""}),
         "quote doubled; empty type list selects nothing"},
        {ctx(0, "8.1"), A("a\\_b%"), A("a\\_b"), kAbsent,
         H(cata_tb5, {"(SELECT ID FROM SYS.SYSOBJECTS WHERE TYPE$ = 'SCH' AND NAME LIKE 'a\\_b%'" + kEsc + ") AS SCHEMAS",
                      kDefaultTypes, " AND NAME = 'a_b'", tb6_like}),
         "version 8 adds the dynamic tables"},
        {ctx(0, "8.1"), kAbsent, kAbsent, kAbsent, H(cata_tb5, {kSchAllTb, kDefaultTypes, "", H(cata_tb6, {"TRUE", ""})}),
         "version 8, all"},
        {ctx(1), A("S'x"), A("a\\_b"), kAbsent, H(cata_tb3, {"S''x", kDefaultTypes, "a\\_b", ""}),
         "metadata id 1: identifiers as given"},
        {ctx(1, "8"), A("S"), A("T%"), A("TABLE"),
         H(cata_tb3, {"S", "WHERE TYPE$ = 'SCHOBJ' AND (SUBTYPE$ = 'UTAB')", "T%", H(cata_tb4, {"T%"})}),
         "metadata id 1, version 8"},
        {ctx(0), A("%"), A(""), A("TABLE"), H(cata_tb1, {}), "schema list"},
        {ctx(1), kAbsent, A(""), kAbsent, std::string(), "metadata id 1 needs the schema"},
        {ctx(0), kAbsent, A(""), A("VIEW"), H(cata_tb1, {}), "absent schema is \"%\": schema list"},
        {ctx(0), A(""), A(""), A("%"), H(cata_tb2, {}), "type list"},
        {ctx(0), A("S"), A(""), A("%"),
         H(cata_tb5, {"(SELECT ID FROM SYS.SYSOBJECTS WHERE TYPE$ = 'SCH' AND NAME = 'S') AS SCHEMAS", kDefaultTypes,
                      " AND NAME = ''", ""}),
         "\"%\" types with a schema: the default list"},
    };
    for (const Case& k : cases) {
        std::string sql;
        const int32_t rc = cata_sql_tables(k.c, kAbsent, k.sch, k.tab, k.types, &sql);
        // Such a case ends here, as there is no text to compare.
        if (k.want.empty()) {
            EXPECT_EQ(rc, RVI_ERR_NULL_POINTER) << k.why;
            continue;
        }
        ASSERT_EQ(rc, 0) << k.why;
        EXPECT_EQ(sql, k.want) << k.why;
    }
}

// ---------------------------------------------------------------- rvi_columns

TEST(CatalogColumns, TextsByMetadataIdAndName)
{
    // Added to every expected text, with the blanks at both ends being part of it.
    const std::string order = " ORDER BY TABLE_CAT, TABLE_SCHEM, TABLE_NAME, ORDINAL_POSITION ";
    // The column list has one template for metadata id 0 and another for id 1. They are filled
    // once here and set into the outer texts as ready values.
    const std::string list0 = H(cata_co7, {"3"});
    const std::string list1 = H(cata_co1, {"3"});
    // Used when no table condition applies. With a table name, its place is taken by CO4 or CO5,
    // which carry the same three numbers and repeat the name between them.
    const std::string co6 = H(cata_co6, {"96", "97", "98"});
    struct Case {
        cata_ctx c;
        cata_arg sch, tab, col;
        std::string want;
        const char* why;
    };
    // An exact table fills CO4 with the bare name; a pattern fills CO5, where each name is
    // followed by the escape clause. An absent schema means the current one here, unlike in the
    // table list, and only "%" gives all schemas. From version 8 the last place takes a dynamic
    // part that repeats the conditions on schema, table and column.
    const Case cases[] = {
        {ctx(0), kAbsent, kAbsent, kAbsent, H(cata_co9, {list0, sch_eq("SYSDBA"), co6, "", ""}) + order,
         "absent schema: the current schema, not all"},
        {ctx(0, "7", "s'x"), kAbsent, A("%"), A("%"), H(cata_co9, {list0, sch_eq("s''x"), co6, "", ""}) + order,
         "current schema quote doubled"},
        {ctx(0), A("%"), A("T1"), A("C\\_1"),
         H(cata_co9, {list0, kSchAll, H(cata_co4, {"T1", "T1", "96", "T1", "97", "T1", "98", "T1", "T1"}),
                      " AND COLS.NAME = 'C_1'", ""}) +
             order,
         "exact table and column"},
        {ctx(0), A("S%"), A("T%"), A("C%"),
         H(cata_co9, {list0, sch_like("S%"),
                      H(cata_co5, {"T%", kEsc, "T%", kEsc, "96", "T%", kEsc, "97", "T%", kEsc, "98", "T%", kEsc, "T%",
                                   kEsc}),
                      " AND COLS.NAME LIKE 'C%'" + kEsc, ""}) +
             order,
         "all patterns"},
        {ctx(0, "8.0"), A("S"), A("T%"), A("C1"),
         H(cata_co9, {list0, sch_eq("S"),
                      H(cata_co5, {"T%", kEsc, "T%", kEsc, "96", "T%", kEsc, "97", "T%", kEsc, "98", "T%", kEsc, "T%",
                                   kEsc}),
                      " AND COLS.NAME = 'C1'",
                      H(cata_co8, {list0, "AND SCHEMAS.NAME = 'S'", "AND TBLS.NAME LIKE 'T%'" + kEsc,
                                   " AND COLS.NAME = 'C1'"})}) +
             order,
         "version 8: dynamic part"},
        {ctx(1), A("S"), A("T'1"), A("C%"),
         H(cata_co3, {"S", "T''1", list1, "T''1", "T''1", "96", "T''1", "T''1", "97", "T''1", "T''1", "98", "T''1",
                      "T''1", "T''1", "T''1", "S", "C%", ""}) +
             order,
         "metadata id 1"},
        {ctx(1, "8"), A("S"), A("T"), A("C"),
         H(cata_co3, {"S", "T", list1, "T", "T", "96", "T", "T", "97", "T", "T", "98", "T", "T", "T", "T", "S", "C",
                      H(cata_co2, {list1, "T", "C"})}) +
             order,
         "metadata id 1, version 8"},
    };
    for (const Case& k : cases) {
        std::string sql;
        ASSERT_EQ(cata_sql_columns(k.c, kAbsent, k.sch, k.tab, k.col, &sql), 0) << k.why;
        EXPECT_EQ(sql, k.want) << k.why;
    }
    std::string sql;
    // At metadata id 1 the column name is required too, while at id 0 leaving it out just drops
    // the condition.
    EXPECT_EQ(cata_sql_columns(ctx(1), kAbsent, A("S"), A("T"), kAbsent, &sql), RVI_ERR_NULL_POINTER);
}

// ---------------------------------------------------------------- exact-name calls

TEST(CatalogExact, StatisticsSpecialColumnsPrimaryKeys)
{
    // The special-column call returns two texts, so it needs both strings.
    std::string sql, sql2;
    // Statistics: schema defaults to the current one; names exact whatever the attribute.
    ASSERT_EQ(cata_sql_statistics(ctx(0, "7", "s'x"), kAbsent, kAbsent, A("a\\_b"), 0, &sql), 0);
    // The name keeps its backslash even at metadata id 0, because no pattern test is made on it;
    // only the quote of the schema is doubled. The argument 0 adds the condition on unique
    // indexes, and the call after this one passes 1 and has none.
    EXPECT_EQ(sql, H(cata_st1, {"s''x", "a\\_b", "a\\_b"}) + " UNION " + H(cata_st2, {"s''x", "a\\_b", "a\\_b", "s''x"}) +
                       " AND INDS.ISUNIQUE = 'Y' ");
    ASSERT_EQ(cata_sql_statistics(ctx(1), kAbsent, A("S"), A("T"), 1, &sql), 0);
    EXPECT_EQ(sql, H(cata_st1, {"S", "T", "T"}) + " UNION " + H(cata_st2, {"S", "T", "T", "S"}));
    // The table is required at either metadata id. The schema is required only at id 1, since id 0
    // falls back on the current schema.
    EXPECT_EQ(cata_sql_statistics(ctx(0), kAbsent, A("S"), kAbsent, 0, &sql), RVI_ERR_NULL_POINTER);
    EXPECT_EQ(cata_sql_statistics(ctx(1), kAbsent, kAbsent, A("T"), 0, &sql), RVI_ERR_NULL_POINTER);

    // Special columns: nullable 0 and a scope add their conditions to both texts.
    ASSERT_EQ(cata_sql_specialcolumns(ctx(0), 1, kAbsent, kAbsent, A("T"), 1, 0, &sql, &sql2), 0);
    // A scope other than 0 is no error: the condition 1 > 2 is false for every row, so the query
    // runs and gives an empty result. The two texts differ in their blanks around ORDER BY, which
    // the comparison notices.
    EXPECT_EQ(sql, H(cata_sc1, {"3", "T", "SYSDBA"}) + " AND COLS.NULLABLE$ = 'N' AND 1 > 2  ORDER BY COLS.COLID ");
    EXPECT_EQ(sql2, H(cata_sc2, {"3", "T", "SYSDBA"}) + " AND COLS.NULLABLE$ = 'N' AND 1 > 2 ORDER BY COLS.COLID");
    // Identifier type 2 uses the same two templates as type 1. Scope 0 and nullable 1 add no
    // condition, so ORDER BY follows directly.
    ASSERT_EQ(cata_sql_specialcolumns(ctx(1), 2, kAbsent, A("S"), A("T"), 0, 1, &sql, &sql2), 0);
    EXPECT_EQ(sql, H(cata_sc1, {"3", "T", "S"}) + " ORDER BY COLS.COLID ");
    EXPECT_EQ(sql2, H(cata_sc2, {"3", "T", "S"}) + " ORDER BY COLS.COLID");
    EXPECT_EQ(cata_sql_specialcolumns(ctx(0), 3, kAbsent, kAbsent, A("T"), 0, 1, &sql, &sql2), RVI_ERR_NOT_IMPLEMENTED);
    // The length check comes before the identifier type.
    EXPECT_EQ(cata_sql_specialcolumns(ctx(0), 3, kAbsent, kAbsent, {A("T").p, -4}, 0, 1, &sql, &sql2),
              RVI_ERR_STRING_LENGTH);

    ASSERT_EQ(cata_sql_primarykeys(ctx(0), kAbsent, kAbsent, A("O'Brien"), &sql), 0);
    // The places take schema, table, table, schema, with the current schema put in for the absent
    // one.
    EXPECT_EQ(sql, H(cata_pk1, {"SYSDBA", "O''Brien", "O''Brien", "SYSDBA"}));
    ASSERT_EQ(cata_sql_primarykeys(ctx(1), kAbsent, A("S"), A("T%"), &sql), 0);
    // Metadata id 1 uses the same template, and T% is an exact name here, without LIKE or an
    // escape clause.
    EXPECT_EQ(sql, H(cata_pk1, {"S", "T%", "T%", "S"}));
}

TEST(CatalogExact, ForeignKeys)
{
    // ref_tab is the expected part for the foreign-key side and refed_tab the one for the key it
    // refers to. rc other than 0 means a refusal, for which no text is compared.
    struct Case {
        int md;
        cata_arg pk_sch, pk_tab, fk_sch, fk_tab;
        std::string ref_tab, refed_tab;
        int32_t rc;
        const char* why;
    };
    // Each side picks its template by which of its names are present: table and schema, one of
    // them, or neither. An absent schema is not replaced by the current one, so T1 alone gives FK8
    // with just the table. An empty table name counts as given, which is enough to pass the check
    // that wants one of the tables, yet it adds no condition.
    const Case cases[] = {
        {0, kAbsent, A("T1"), kAbsent, kAbsent, H(cata_fk4, {}), H(cata_fk8, {"T1"}), 0, "only the primary table"},
        {0, A("S"), A("T'1"), A("S2"), A("T2"), H(cata_fk1, {"T2", "S2"}), H(cata_fk6, {"T''1", "S"}), 0, "all four"},
        {0, A("S"), kAbsent, A("S2"), A(""), H(cata_fk2, {"S2"}), H(cata_fk7, {"S"}), 0,
         "empty table present, no condition"},
        {0, kAbsent, kAbsent, A("S2"), A("T2"), H(cata_fk1, {"T2", "S2"}), H(cata_fk9, {}), 0, "only the foreign table"},
        {0, A("S"), kAbsent, A("S2"), kAbsent, "", "", RVI_ERR_NULL_POINTER, "neither table"},
        {1, kAbsent, A("T1"), A("S"), A("T2"), "", "", RVI_ERR_NULL_POINTER, "metadata id 1 needs all four"},
        {1, A("S"), A("T1"), A("S"), A("T2"), H(cata_fk1, {"T2", "S"}), H(cata_fk6, {"T1", "S"}), 0,
         "metadata id 1"},
    };
    for (const Case& k : cases) {
        std::string sql;
        // The foreign side's catalog is passed as an empty name and the other as absent, so each
        // case also shows that both count as no catalog.
        const int32_t rc = cata_sql_foreignkeys(ctx(k.md), kAbsent, k.pk_sch, k.pk_tab, A(""), k.fk_sch, k.fk_tab, &sql);
        ASSERT_EQ(rc, k.rc) << k.why;
        if (rc == 0)
            EXPECT_EQ(sql, H(cata_fk11, {H(cata_fk5, {k.ref_tab}), H(cata_fk10, {k.refed_tab})})) << k.why;
    }
    std::string sql;
    // The foreign side has a catalog check of its own, and it refuses "X" although the primary
    // side is in order.
    EXPECT_EQ(cata_sql_foreignkeys(ctx(0), kAbsent, kAbsent, A("T"), A("X"), kAbsent, kAbsent, &sql),
              RVI_ERR_NOT_IMPLEMENTED);
}

// ---------------------------------------------------------------- privileges and procedures

TEST(CatalogPatterns, PrivilegesAndProcedures)
{
    std::string sql;
    // Table privileges: the schema defaults to the current one.
    ASSERT_EQ(cata_sql_tableprivileges(ctx(0), kAbsent, kAbsent, kAbsent, &sql), 0);
    // Without a table name only the subtype condition remains in the inner query.
    EXPECT_EQ(sql, H(cata_tp5, {sch_eq("SYSDBA"),
                                "(SELECT ID, SCHID, NAME FROM SYS.SYSOBJECTS WHERE TYPE$ = 'SCHOBJ' AND SUBTYPE$ = "
                                "'UTAB') AS TBLS"}));
    ASSERT_EQ(cata_sql_tableprivileges(ctx(0), kAbsent, A("%"), A("O'Brien"), &sql), 0);
    // "%" opens the search to all schemas, unlike an absent schema, and the exact table name joins
    // the inner query with its quote doubled.
    EXPECT_EQ(sql, H(cata_tp5, {kSchAll,
                                "(SELECT ID, SCHID, NAME FROM SYS.SYSOBJECTS WHERE TYPE$ = 'SCHOBJ' AND SUBTYPE$ = "
                                "'UTAB' AND NAME = 'O''Brien') AS TBLS"}));
    ASSERT_EQ(cata_sql_tableprivileges(ctx(0), kAbsent, A("S_"), A("T%"), &sql), 0);
    // A bare underscore is enough to make S_ a pattern, so the schema is matched with LIKE as
    // well.
    EXPECT_EQ(sql, H(cata_tp5, {sch_like("S_"), H(cata_tp3, {"T%", kEsc})}));
    ASSERT_EQ(cata_sql_tableprivileges(ctx(1), kAbsent, A("S"), A("T%"), &sql), 0);
    // At metadata id 1 another template is used, and T% enters it as an ordinary name.
    EXPECT_EQ(sql, H(cata_tp1, {"S", "T%", "S"}));

    // Column privileges: schema and table exact, the column a pattern.
    ASSERT_EQ(cata_sql_columnprivileges(ctx(0), kAbsent, kAbsent, A("T_1"), A("%"), &sql), 0);
    // The table T_1 keeps its underscore without LIKE, being exact by rule. The column "%" matches
    // everything, so its inner query has no condition at all.
    EXPECT_EQ(sql, H(cata_cp5, {"SYSDBA", "T_1", "(SELECT ID, COLID, NAME FROM SYS.SYSCOLUMNS) AS COLS", "T_1", "SYSDBA"}));
    ASSERT_EQ(cata_sql_columnprivileges(ctx(0), kAbsent, A("S"), A("T"), A("C\\_1"), &sql), 0);
    // The escaped underscore leaves no wildcard, so C\_1 becomes the exact name C_1.
    EXPECT_EQ(sql, H(cata_cp5, {"S", "T", "(SELECT ID, COLID, NAME FROM SYS.SYSCOLUMNS WHERE NAME = 'C_1') AS COLS", "T",
                                "S"}));
    ASSERT_EQ(cata_sql_columnprivileges(ctx(0), kAbsent, A("S"), A("T"), A("C%"), &sql), 0);
    EXPECT_EQ(sql, H(cata_cp5, {"S", "T", H(cata_cp3, {"C%", kEsc}), "T", "S"}));
    ASSERT_EQ(cata_sql_columnprivileges(ctx(1), kAbsent, A("S"), A("T"), A("C%"), &sql), 0);
    // The column goes in as C% with no escape clause value beside it, since CP1 has places for
    // names alone.
    EXPECT_EQ(sql, H(cata_cp1, {"S", "T", "C%", "T", "S"}));
    EXPECT_EQ(cata_sql_columnprivileges(ctx(0), kAbsent, A("S"), kAbsent, A("C"), &sql), RVI_ERR_NULL_POINTER);

    // Procedures: an absent schema searches all schemas.
    ASSERT_EQ(cata_sql_procedures(ctx(0), kAbsent, kAbsent, kAbsent, &sql), 0);
    // An absent procedure name leaves its place empty. The schema part is the one for all schemas,
    // not the current schema as with the privileges.
    EXPECT_EQ(sql, H(cata_pr2, {kSchAll, ""}));
    ASSERT_EQ(cata_sql_procedures(ctx(0), kAbsent, A("S"), A("P%"), &sql), 0);
    EXPECT_EQ(sql, H(cata_pr2, {sch_eq("S"), " AND PROCS.NAME LIKE 'P%'" + kEsc}));
    ASSERT_EQ(cata_sql_procedures(ctx(0), kAbsent, A("S"), A("P1"), &sql), 0);
    EXPECT_EQ(sql, H(cata_pr2, {sch_eq("S"), " AND PROCS.NAME = 'P1'"}));
    ASSERT_EQ(cata_sql_procedures(ctx(1), kAbsent, A("S"), A("P'1"), &sql), 0);
    // The quote is doubled at both places where the name appears.
    EXPECT_EQ(sql, H(cata_pr1, {"S", "P''1", "S", "P''1"}));
    EXPECT_EQ(cata_sql_procedures(ctx(1), kAbsent, A("S"), kAbsent, &sql), RVI_ERR_NULL_POINTER);

    // Unlike the order of the column list, this one spells out ASC and has no blank at its end.
    const std::string pc_order =
        " ORDER BY PROCEDURE_CAT ASC, PROCEDURE_SCHEM ASC, PROCEDURE_NAME ASC, ORDINAL_POSITION ASC";
    ASSERT_EQ(cata_sql_procedurecolumns(ctx(0), kAbsent, kAbsent, kAbsent, kAbsent, &sql), 0);
    // The procedure name picks one of three inner templates: PC5 when absent, PC4 for a pattern
    // and PC3 for an exact name. The argument name becomes a condition in the last place, or
    // nothing.
    EXPECT_EQ(sql, H(cata_pc7, {H(cata_pc6, {"3"}), kSchAll, H(cata_pc5, {}), ""}) + pc_order);
    ASSERT_EQ(cata_sql_procedurecolumns(ctx(0), kAbsent, A("S"), A("P%"), A("A1"), &sql), 0);
    EXPECT_EQ(sql, H(cata_pc7, {H(cata_pc6, {"3"}), sch_eq("S"), H(cata_pc4, {"P%", kEsc}), " AND ARG.NAME = 'A1'"}) +
                       pc_order);
    ASSERT_EQ(cata_sql_procedurecolumns(ctx(0), kAbsent, A("S"), A("P"), A("A%"), &sql), 0);
    EXPECT_EQ(sql, H(cata_pc7, {H(cata_pc6, {"3"}), sch_eq("S"), H(cata_pc3, {"P"}), " AND ARG.NAME LIKE 'A%'" + kEsc}) +
                       pc_order);
    ASSERT_EQ(cata_sql_procedurecolumns(ctx(1), kAbsent, A("S"), A("P"), A("A"), &sql), 0);
    // At metadata id 1 the three names are used twice, around a column list that comes from PC1
    // and not from PC6.
    EXPECT_EQ(sql, H(cata_pc2, {"S", "P", "A", H(cata_pc1, {"3"}), "S", "P", "A"}) + pc_order);
}

// ---------------------------------------------------------------- shared argument rules

TEST(CatalogArgs, CatalogLengthsCutAndOrder)
{
    // A catalog "X" is refused by every call, before any other check.
    const cata_arg X = A("X");
    std::string sql, sql2;
    // Metadata id 1 with every name absent would bring a refusal for the missing names, so the
    // code returned below shows that the catalog is looked at first.
    const cata_ctx c = ctx(1);
    EXPECT_EQ(cata_sql_tables(c, X, kAbsent, kAbsent, kAbsent, &sql), RVI_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(cata_sql_columns(c, X, kAbsent, kAbsent, kAbsent, &sql), RVI_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(cata_sql_statistics(c, X, kAbsent, kAbsent, 0, &sql), RVI_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(cata_sql_specialcolumns(c, 1, X, kAbsent, kAbsent, 0, 0, &sql, &sql2), RVI_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(cata_sql_primarykeys(c, X, kAbsent, kAbsent, &sql), RVI_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(cata_sql_foreignkeys(c, X, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, &sql), RVI_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(cata_sql_tableprivileges(c, X, kAbsent, kAbsent, &sql), RVI_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(cata_sql_columnprivileges(c, X, kAbsent, kAbsent, kAbsent, &sql), RVI_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(cata_sql_procedures(c, X, kAbsent, kAbsent, &sql), RVI_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(cata_sql_procedurecolumns(c, X, kAbsent, kAbsent, kAbsent, &sql), RVI_ERR_NOT_IMPLEMENTED);

    // Empty catalogs: NTS "" and a length of 0 (even over other bytes).
    EXPECT_EQ(cata_sql_primarykeys(ctx(0), A(""), kAbsent, A("T"), &sql), 0);
    // With a length of 0 the bytes behind the pointer do not count. With a length of 2, in the
    // next call, the name is not empty and is refused.
    EXPECT_EQ(cata_sql_primarykeys(ctx(0), {A("XYZ").p, 0}, kAbsent, A("T"), &sql), 0);
    EXPECT_EQ(cata_sql_primarykeys(ctx(0), {A("XYZ").p, 2}, kAbsent, A("T"), &sql), RVI_ERR_NOT_IMPLEMENTED);

    // Required names before lengths; lengths other than -3 below zero are refused.
    EXPECT_EQ(cata_sql_primarykeys(ctx(0), kAbsent, {A("S").p, -5}, kAbsent, &sql), RVI_ERR_NULL_POINTER);
    // The same bad length as in the call before, now with the table present, so the length error
    // comes through. Only -3 has a meaning below zero.
    EXPECT_EQ(cata_sql_primarykeys(ctx(0), kAbsent, {A("S").p, -5}, A("T"), &sql), RVI_ERR_STRING_LENGTH);
    // The type list falls under the same length rule as the names.
    EXPECT_EQ(cata_sql_tables(ctx(0), kAbsent, kAbsent, kAbsent, {A("T").p, -1}, &sql), RVI_ERR_STRING_LENGTH);

    // An explicit length takes that many bytes; a 129-byte name is cut to 128.
    ASSERT_EQ(cata_sql_primarykeys(ctx(0), kAbsent, {A("S1xx").p, 2}, {A("T1xx").p, 2}, &sql), 0);
    // The bytes after the given length are ignored: "S1xx" with length 2 is S1.
    EXPECT_EQ(sql, H(cata_pk1, {"S1", "T1", "T1", "S1"}));
    const std::string n129(129, 'n');
    const std::string n128(128, 'n');
    // One name is ended by its zero byte and the other has an explicit length of 129, so the cut
    // is checked for both ways of giving a name. It is silent: the call still returns 0.
    ASSERT_EQ(cata_sql_primarykeys(ctx(0), kAbsent, A(n129.c_str()), {A(n129.c_str()).p, 129}, &sql), 0);
    EXPECT_EQ(sql, H(cata_pk1, {n128, n128, n128, n128}));
    // The cut keeps whole characters: 127 ASCII bytes and a two-byte UTF-8 character.
    const std::string u = std::string(127, 'u') + "\xc3\xa9";
    ASSERT_EQ(cata_sql_primarykeys(ctx(0), kAbsent, kAbsent, A(u.c_str()), &sql), 0);
    // The name has 129 bytes, and a cut at 128 would keep the first half of the last character.
    // The whole character is dropped instead, leaving 127 bytes.
    EXPECT_EQ(sql, H(cata_pk1, {"SYSDBA", std::string(127, 'u'), std::string(127, 'u'), "SYSDBA"}));
    // A quote doubled after the cut: 128 quotes become 256.
    const std::string q129(129, '\'');
    ASSERT_EQ(cata_sql_primarykeys(ctx(0), kAbsent, kAbsent, A(q129.c_str()), &sql), 0);
    // The limit applies to the name as given, not to its doubled form. 129 quotes are cut to 128
    // and then doubled to 256; doubling first and cutting after would leave only 128 characters,
    // and an odd cut could split a pair.
    EXPECT_EQ(sql, H(cata_pk1, {"SYSDBA", std::string(256, '\''), std::string(256, '\''), "SYSDBA"}));
}

} // namespace

} // namespace rvi_t_catalog_sql_test
