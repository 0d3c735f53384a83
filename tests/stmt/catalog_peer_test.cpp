// The catalog calls against the protocol peer, which answers their dictionary texts from SQLite's
// own schema: two tables (one with a primary key and a unique column, one with a foreign key to
// it and a unique constraint but no primary key) and a view.  Results are read with the ordinary
// fetch and get-data calls.

#include "exec_fixture.h"

#include <stdint.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace rvi_t_catalog_peer_test { // own names: the test programs are unity builds

namespace {

using Rows = std::vector<std::vector<std::string>>;

// The catalog calls take plain urbyte pointers, so the const of a literal is cast away here.
// Nothing may write through the result, since changing a string literal is undefined behaviour.
urbyte* T(const char* s)
{
    return reinterpret_cast<urbyte*>(const_cast<char*>(s));
}
// Length value that says the name ends at its zero byte, instead of giving a byte count.
constexpr srint2 kNts = -3;

// Gives each test a fresh set of the three objects on s_. The helpers divide the work on a result:
// names() reads only the column descriptions and leaves the cursor open, while rows() fetches to
// the end and closes it, so names() has to come first when a test wants both.
class CatalogPeer : public exectest::ExecPeer {
  protected:
    // A fatal failure inside the base SetUp returns only from that function, so its outcome has to
    // be asked for before s_ is used here.
    void SetUp() override
    {
        ExecPeer::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        rvi::resp_rs_detail::set_row_filler(nullptr); // rows go to the cursor
        // The tests count on these exact shapes: dept.id is the only primary key, UNIQUE on
        // dept.code gives the index that the statistics list, and emp.email is the unique column
        // that stands in for the key emp lacks. Another table or column would change the expected
        // row lists.
        for (const char* sql : {"CREATE TABLE dept(id INTEGER PRIMARY KEY, name VARCHAR(40) NOT NULL, code CHAR(4) "
                                "UNIQUE)",
                                "CREATE TABLE emp(eno INTEGER NOT NULL, dept_id INTEGER REFERENCES dept(id), email "
                                "VARCHAR(80), UNIQUE(email))",
                                "CREATE VIEW v_emp AS SELECT eno, email FROM emp"})
            ASSERT_EQ(rvi_exec_direct(s_, sql), RVSQL_SUCCESS) << sql << " " << code(s_);
    }

    // Every row of the statement's result as texts ("<null>" for NULL), the cursor closed after.
    Rows rows(rhstmt s)
    {
        Rows out;
        srint2 ncols = 0;
        EXPECT_EQ(rvi_number_columns(s, &ncols), RVSQL_SUCCESS);
        // The bound ends the loop even if the fetch never reports the end of the data. A result of
        // more than 1000 rows would be cut without a failure.
        for (int guard = 0; guard < 1000; ++guard) {
            const srint2 rc = rvi_fetch(s, nullptr);
            if (rc == RVSQL_NO_DATA)
                break;
            // ASSERT cannot be used in a function that returns a value, so the failure is recorded
            // here and the test below leaves the loop.
            EXPECT_TRUE(rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO) << rc << " " << code(s);
            if (rc != RVSQL_SUCCESS && rc != RVSQL_SUCCESS_WITH_INFO)
                break;
            std::vector<std::string> row;
            for (urint2 c = 1; c <= static_cast<urint2>(ncols); ++c) {
                // Zeroed for each column, so no text of the column before can show through. Values
                // must fit in 256 bytes with their terminator, as only plain success is accepted
                // below.
                char buf[256] = {};
                slength ind = 0;
                EXPECT_EQ(rvi_get_data(s, c, RVSQL_C_CHAR, buf, sizeof buf, &ind), RVSQL_SUCCESS) << "column " << c;
                // The indicator, not the buffer, tells NULL from an empty text: both would leave
                // buf empty.
                row.emplace_back(ind == RVSQL_NULL_DATA ? "<null>" : buf);
            }
            out.push_back(row);
        }
        // The same handle runs the next call of the test, so the cursor must not stay open.
        rvi_close_cursor(s);
        return out;
    }
    // Column k (from 0) of every row.
    static std::vector<std::string> col(const Rows& r, size_t k)
    {
        std::vector<std::string> out;
        for (const auto& row : r)
            out.push_back(k < row.size() ? row[k] : "<none>");
        return out;
    }
    std::vector<std::string> names(rhstmt s)
    {
        std::vector<std::string> out;
        srint2 n = 0;
        EXPECT_EQ(rvi_number_columns(s, &n), RVSQL_SUCCESS);
        // Result columns are numbered from 1, while the vector filled here counts from 0: column 4
        // is found at names(s)[3].
        for (srint2 c = 1; c <= n; ++c) {
            urbyte buf[129] = {};
            srint2 len = 0;
            EXPECT_EQ(rvi_desc_column(s, c, buf, sizeof buf, &len, nullptr, nullptr, nullptr, nullptr), RVSQL_SUCCESS);
            out.emplace_back(reinterpret_cast<char*>(buf));
        }
        return out;
    }
};

TEST_F(CatalogPeer, TablesSchemasTypesAndTypeFilter)
{
    ASSERT_EQ(rvi_tables(s_, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(names(s_), (std::vector<std::string>{"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE", "REMARKS"}));
    Rows all = rows(s_);
    std::set<std::string> listed;
    // Name and type are joined so that one lookup checks both, as in "v_emp:VIEW".
    for (const auto& r : all)
        listed.insert(r[2] + ":" + r[3]);
    // Only membership is asked for, because the unfiltered list may hold further system tables.
    EXPECT_TRUE(listed.count("dept:TABLE") && listed.count("emp:TABLE") && listed.count("v_emp:VIEW") &&
                listed.count("sqlite_schema:SYSTEM TABLE"))
        << all.size();

    // A null sch, tab or types is a filter the caller leaves out. The case "e\\_%" reaches the
    // call as e\_%, which wants a real underscore in second place, so emp does not match; as a
    // plain e_% it would.
    struct Case {
        const char* sch;
        const char* tab;
        const char* types;
        std::vector<std::string> want; // TABLE_NAME, or TABLE_SCHEM / TABLE_TYPE for the lists
        size_t column;
        const char* why;
    } cases[] = {
        {nullptr, nullptr, "TABLE", {"dept", "emp"}, 2, "user tables only"},
        {nullptr, nullptr, "'VIEW'", {"v_emp"}, 2, "views only"},
        {nullptr, nullptr, "SYNONYM", {}, 2, "an unknown type: no row"},
        {nullptr, "d%", nullptr, {"dept"}, 2, "table pattern"},
        {nullptr, "e\\_%", nullptr, {}, 2, "escaped underscore matches only itself"},
        {nullptr, "O'Brien", nullptr, {}, 2, "a quote stays inside its literal"},
        {"%", "", nullptr, {"main"}, 1, "\"%\" schema: the schemas"},
        {"", "", "%", {"SYSTEM TABLE", "TABLE", "VIEW"}, 3, "\"%\" types: the three types"},
        {"MAIN", "emp", "TABLE", {"emp"}, 2, "exact schema and table"},
        {"nope", "emp", "TABLE", {}, 2, "another schema"},
    };
    for (const Case& k : cases) {
        // Filters left out go in as a null pointer together with kNts, not with length 0 as in the
        // first call, so both forms of an absent name are covered.
        ASSERT_EQ(rvi_tables(s_, nullptr, 0, k.sch ? T(k.sch) : nullptr, kNts, k.tab ? T(k.tab) : nullptr, kNts,
                             k.types ? T(k.types) : nullptr, kNts),
                  RVSQL_SUCCESS)
            << k.why << " " << code(s_);
        // Vectors are compared in order, so each case checks the sorting too: the type list must
        // come as SYSTEM TABLE, TABLE, VIEW.
        EXPECT_EQ(col(rows(s_), k.column), k.want) << k.why;
    }
    // A catalog name that is not empty is an error, not an empty result.
    EXPECT_EQ(rvi_tables(s_, T("X"), kNts, nullptr, 0, nullptr, 0, nullptr, 0), RVSQL_ERROR);
    EXPECT_EQ(code(s_), RVI_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(rvi_tables(s_, T(""), kNts, nullptr, 0, T("emp"), kNts, nullptr, 0), RVSQL_SUCCESS) << "NTS \"\" catalog";
    EXPECT_EQ(col(rows(s_), 2), (std::vector<std::string>{"emp"}));
}

TEST_F(CatalogPeer, ColumnsMatchTableInfo)
{
    // What SQLite itself says about the table, read with an ordinary query.
    ASSERT_EQ(rvi_exec_direct(s_, "SELECT name, type, \"notnull\" FROM pragma_table_info('emp') ORDER BY cid"),
              RVSQL_SUCCESS);
    // Copied out in full because the catalog call below reuses s_.
    const Rows info = rows(s_);
    ASSERT_EQ(info.size(), 3u);
    ASSERT_EQ(rvi_columns(s_, nullptr, 0, nullptr, 0, T("emp"), kNts, nullptr, 0), RVSQL_SUCCESS) << code(s_);
    const std::vector<std::string> n = names(s_);
    // Fatal, since the checks below index up to n[17].
    ASSERT_EQ(n.size(), 18u);
    EXPECT_EQ(n[3], "COLUMN_NAME");
    EXPECT_EQ(n[10], "NULLABLE");
    EXPECT_EQ(n[17], "IS_NULLABLE");
    const Rows got = rows(s_);
    ASSERT_EQ(got.size(), info.size());
    for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k][2], "emp");
        EXPECT_EQ(got[k][3], info[k][0]);
        EXPECT_EQ(got[k][5], info[k][1]) << "TYPE_NAME";
        // The two sources have opposite senses: notnull "1" means NULLABLE "0" and IS_NULLABLE
        // "NO". So eno expects "0" and "NO", and dept_id, with notnull "0", expects "1" and "YES".
        EXPECT_EQ(got[k][10], info[k][2] == "1" ? "0" : "1") << "NULLABLE of " << info[k][0];
        EXPECT_EQ(got[k][17], info[k][2] == "1" ? "NO" : "YES");
        EXPECT_EQ(got[k][16], std::to_string(k + 1)) << "ORDINAL_POSITION";
    }
    EXPECT_EQ(got[0][4], "4") << "INTEGER is SQL type 4";
    EXPECT_EQ(got[2][4], "12") << "VARCHAR is SQL type 12";
    // A column pattern and an exact column.
    ASSERT_EQ(rvi_columns(s_, nullptr, 0, nullptr, 0, T("%"), kNts, T("e%"), kNts), RVSQL_SUCCESS);
    // Both eno and email begin with e, and the view repeats them, which gives four rows. dept adds
    // none, its columns being id, name and code.
    EXPECT_EQ(col(rows(s_), 3), (std::vector<std::string>{"eno", "email", "eno", "email"})) << "emp, then v_emp, by position";
    ASSERT_EQ(rvi_columns(s_, nullptr, 0, nullptr, 0, T("dept"), kNts, T("code"), kNts), RVSQL_SUCCESS);
    EXPECT_EQ(col(rows(s_), 3), (std::vector<std::string>{"code"}));
}

// The type columns of every kind of column as the ODBC catalog rules give them, and a key column
// that holds no NULL though the table does not say NOT NULL.
TEST_F(CatalogPeer, TypeColumnsFollowTheDeclaredTypes)
{
    // One column for each kind of type. k is declared PRIMARY KEY without NOT NULL, while f says
    // NOT NULL itself, so the two ways to a "NO" in IS_NULLABLE are both present.
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE kinds(k INTEGER PRIMARY KEY, a SMALLINT, b BIGINT, c DEC(10,2), d "
                                  "DOUBLE, e CHAR(4), f VARCHAR(40) NOT NULL, g DATE, h TIME, i TIMESTAMP, j BLOB)"),
              RVSQL_SUCCESS)
        << code(s_);
    ASSERT_EQ(rvi_columns(s_, nullptr, 0, nullptr, 0, T("kinds"), kNts, nullptr, 0), RVSQL_SUCCESS) << code(s_);
    const Rows got = rows(s_);
    // COLUMN_NAME, DATA_TYPE, COLUMN_SIZE, BUFFER_LENGTH, DECIMAL_DIGITS, NUM_PREC_RADIX, NULLABLE,
    // SQL_DATA_TYPE, SQL_DATETIME_SUB, CHAR_OCTET_LENGTH, IS_NULLABLE.
    const std::string N = "<null>";
    // Some rows show how the sizes come about: DEC(10,2) has size 10 and a buffer of 12, room for
    // a sign and a point, with 2 decimal digits. The timestamp's 26 is 19 characters down to the
    // seconds, a point and 6 digits. Dates and times carry 9 as SQL_DATA_TYPE and are told apart
    // by the subcode 1, 2 or 3.
    const std::vector<std::vector<std::string>> want = {
        {"k", "4", "10", "4", "0", "10", "0", "4", N, N, "NO"},
        {"a", "5", "5", "2", "0", "10", "1", "5", N, N, "YES"},
        {"b", "-5", "19", "8", "0", "10", "1", "-5", N, N, "YES"},
        {"c", "3", "10", "12", "2", "10", "1", "3", N, N, "YES"},
        {"d", "8", "53", "8", N, "2", "1", "8", N, N, "YES"},
        {"e", "1", "4", "4", N, N, "1", "1", N, "4", "YES"},
        {"f", "12", "40", "40", N, N, "0", "12", N, "40", "NO"},
        {"g", "91", "10", "6", N, N, "1", "9", "1", N, "YES"},
        {"h", "92", "8", "6", "0", N, "1", "9", "2", N, "YES"},
        {"i", "93", "26", "16", "6", N, "1", "9", "3", N, "YES"},
        {"j", "-3", "8188", "8188", N, N, "1", "-3", N, "8188", "YES"},
    };
    ASSERT_EQ(got.size(), want.size());
    for (size_t r = 0; r < want.size(); ++r) {
        const std::vector<std::string>& g = got[r];
        // Picked in the order of the want rows; for example g[13] is SQL_DATA_TYPE. TYPE_NAME at 5
        // and ORDINAL_POSITION at 16 are among those left out.
        const std::vector<std::string> seen = {g[3], g[4], g[6], g[7], g[8], g[9], g[10], g[13], g[14], g[15], g[17]};
        EXPECT_EQ(seen, want[r]) << "column " << want[r][0];
    }

    // The result column of the key is described as holding no NULL.
    ASSERT_EQ(rvi_exec_direct(s_, "SELECT k, a FROM kinds"), RVSQL_SUCCESS) << code(s_);
    // Starts at a value neither check accepts, so a call that leaves it unset fails. The second
    // check expects 1 where the first left 0, for the same reason.
    srint2 nullable = -1;
    EXPECT_EQ(rvi_desc_column(s_, 1, nullptr, 0, nullptr, nullptr, nullptr, nullptr, &nullable), RVSQL_SUCCESS);
    EXPECT_EQ(nullable, 0);
    EXPECT_EQ(rvi_desc_column(s_, 2, nullptr, 0, nullptr, nullptr, nullptr, nullptr, &nullable), RVSQL_SUCCESS);
    EXPECT_EQ(nullable, 1);
    // No rows() call reads this result, so the cursor is closed by hand before s_ is used again.
    EXPECT_EQ(rvi_close_cursor(s_), RVSQL_SUCCESS);

    // The special columns with NULL excluded still name the key, with its sizes.
    ASSERT_EQ(rvi_specialcolumns(s_, 1, nullptr, 0, nullptr, 0, T("kinds"), kNts, 0, 0), RVSQL_SUCCESS) << code(s_);
    const Rows sc = rows(s_);
    // If the key counted as nullable, the last argument 0 would filter it out and leave no row
    // here.
    ASSERT_EQ(sc.size(), 1u);
    EXPECT_EQ(sc[0], (std::vector<std::string>{"0", "k", "4", "INTEGER", "10", "4", "0", "1"}));
}

TEST_F(CatalogPeer, KeysAndStatistics)
{
    // The key was declared without a name, so the PK_DEPT expected below is one the peer forms
    // from the table name.
    ASSERT_EQ(rvi_primarykeys(s_, nullptr, 0, nullptr, 0, T("dept"), kNts), RVSQL_SUCCESS) << code(s_);
    Rows pk = rows(s_);
    ASSERT_EQ(pk.size(), 1u);
    EXPECT_EQ(pk[0][3], "id");
    EXPECT_EQ(pk[0][4], "1");
    EXPECT_EQ(pk[0][5], "PK_DEPT") << "the key's name";
    // A table without a key is a success with no rows, whereas leaving out the table name, as in
    // the call after it, is an error.
    ASSERT_EQ(rvi_primarykeys(s_, nullptr, 0, nullptr, 0, T("emp"), kNts), RVSQL_SUCCESS);
    EXPECT_TRUE(rows(s_).empty());
    EXPECT_EQ(rvi_primarykeys(s_, nullptr, 0, nullptr, 0, nullptr, 0), RVSQL_ERROR);
    EXPECT_EQ(code(s_), RVI_ERR_NULL_POINTER);

    // Only the primary-key table given: every foreign key that refers to it.
    ASSERT_EQ(rvi_foreignkeys(s_, nullptr, 0, nullptr, 0, T("dept"), kNts, nullptr, 0, nullptr, 0, nullptr, 0),
              RVSQL_SUCCESS)
        << code(s_);
    EXPECT_EQ(names(s_).size(), 14u);
    Rows fk = rows(s_);
    ASSERT_EQ(fk.size(), 1u);
    EXPECT_EQ(fk[0][2], "dept");
    EXPECT_EQ(fk[0][3], "id");
    EXPECT_EQ(fk[0][6], "emp");
    EXPECT_EQ(fk[0][7], "dept_id");
    EXPECT_EQ(fk[0][8], "1");
    EXPECT_EQ(fk[0][11], "FK_EMP_1") << "the foreign key's name";
    EXPECT_EQ(fk[0][12], "PK_DEPT") << "the name of the key it refers to";
    ASSERT_EQ(rvi_foreignkeys(s_, nullptr, 0, nullptr, 0, T("emp"), kNts, nullptr, 0, nullptr, 0, nullptr, 0),
              RVSQL_SUCCESS);
    EXPECT_TRUE(rows(s_).empty()) << "nothing refers to emp";

    // Statistics: the table row, then the unique index of dept.code.
    ASSERT_EQ(rvi_statistics(s_, nullptr, 0, nullptr, 0, T("dept"), kNts, 0, 0), RVSQL_SUCCESS) << code(s_);
    Rows st = rows(s_);
    // An INTEGER PRIMARY KEY is SQLite's rowid and has no index of its own, so code's unique index
    // is the only one to follow the table row.
    ASSERT_EQ(st.size(), 2u);
    EXPECT_EQ(st[0][6], "0") << "table statistics row";
    EXPECT_EQ(st[1][3], "0") << "unique";
    EXPECT_EQ(st[1][8], "code");
}

TEST_F(CatalogPeer, SpecialColumnsAndCursorType)
{
    // Attribute 6 is the cursor type. It is read before and after the calls, one of them refused,
    // so neither success nor failure may leave it changed.
    int64_t before = -1;
    ASSERT_EQ(rvi_get_stmt_attr(s_, 6, &before, 8, nullptr), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_specialcolumns(s_, 1, nullptr, 0, nullptr, 0, T("dept"), kNts, 0, 1), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(col(rows(s_), 1), (std::vector<std::string>{"id"})) << "the primary key";
    ASSERT_EQ(rvi_specialcolumns(s_, 2, nullptr, 0, nullptr, 0, T("emp"), kNts, 0, 1), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(names(s_)[0], "SCOPE");
    EXPECT_EQ(col(rows(s_), 1), (std::vector<std::string>{"email"})) << "no primary key: the unique columns";
    ASSERT_EQ(rvi_specialcolumns(s_, 1, nullptr, 0, nullptr, 0, T("dept"), kNts, 1, 1), RVSQL_SUCCESS);
    EXPECT_TRUE(rows(s_).empty()) << "a scope other than 0";
    EXPECT_EQ(rvi_specialcolumns(s_, 3, nullptr, 0, nullptr, 0, T("dept"), kNts, 0, 1), RVSQL_ERROR);
    EXPECT_EQ(code(s_), RVI_ERR_NOT_IMPLEMENTED);
    int64_t after = -1;
    ASSERT_EQ(rvi_get_stmt_attr(s_, 6, &after, 8, nullptr), RVSQL_SUCCESS);
    EXPECT_EQ(after, before) << "the cursor type is put back";
}

TEST_F(CatalogPeer, PrivilegesAndProceduresAreEmptySetsOfTheirShape)
{
    // The four calls differ in their parameters, so each is wrapped in a function without any.
    // cols is the width the result must have even with no rows.
    struct Case {
        const char* what;
        std::function<srint2()> call;
        size_t cols;
    } cases[] = {
        {"table privileges", [&] { return rvi_tableprivileges(s_, nullptr, 0, nullptr, 0, nullptr, 0); }, 7},
        {"column privileges",
         [&] { return rvi_columnprivileges(s_, nullptr, 0, nullptr, 0, T("emp"), kNts, nullptr, 0); }, 8},
        {"procedures", [&] { return rvi_procedures(s_, nullptr, 0, T("%"), kNts, nullptr, 0); }, 8},
        {"procedure columns",
         [&] { return rvi_procedurecolumns(s_, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); }, 19},
    };
    for (const Case& k : cases) {
        ASSERT_EQ(k.call(), RVSQL_SUCCESS) << k.what << " " << code(s_);
        // Asked before rows(), which closes the cursor.
        EXPECT_EQ(names(s_).size(), k.cols) << k.what;
        EXPECT_TRUE(rows(s_).empty()) << k.what;
    }
}

} // namespace

} // namespace rvi_t_catalog_peer_test
