// The statements that carry a session setting to a new session, written by hand for each kind
// from the value an answer reported: the schema as a quoted identifier, the others as quoted
// literals, every quote in them doubled; a value none carries (a NUL in a format, a date language
// without a name, a zone out of range) is written as none.  A later value of a kind replaces the
// earlier; a forget names the statement it forgets.
#include "con_fixture.h"

#include "rvi/rvi_sess_sql.h"

#include <gtest/gtest.h>

#include <string>

namespace rvi_t_sess_sql_test { // own names: the test programs are unity builds

namespace {

class SessSql : public rvitest::ConFixture {
  protected:
    // The statement of the kind of fcode, "<none>" when none carries it.
    std::string statement(int32_t fcode)
    {
        char out[RVI_SESS_SQL_STMT_CAP];
        return rvi_sess_sql_statement(con_, rvi_sess_sql_kind(fcode), out) == 0 ? std::string(out) : "<none>";
    }
};

TEST_F(SessSql, EachKindIsWrittenAsItsOwnStatement)
{
    const struct {
        const char* why;
        int32_t fcode;
        std::string text; // the answer's text (schema, format)
        int32_t num;      // the answer's number (zone, language)
        const char* want;
    } cases[] = {
        {"a schema", 68, "S2", 0, "SET SCHEMA \"S2\""},
        {"a schema in lower case keeps its case", 68, "mixed_Case", 0, "SET SCHEMA \"mixed_Case\""},
        {"a quote in a schema is doubled", 68, "a\"b", 0, "SET SCHEMA \"a\"\"b\""},
        {"a schema of only a quote", 68, "\"", 0, "SET SCHEMA \"\"\"\""},
        {"a schema with a blank and a semicolon", 68, "x; DROP", 0, "SET SCHEMA \"x; DROP\""},
        {"a schema holding a NUL byte", 68, std::string("a\0b", 3), 0, "<none>"},
        {"a zone east", 70, "", 330, "ALTER SESSION SET TIME_ZONE = '+05:30'"},
        {"a zone west", 70, "", -180, "ALTER SESSION SET TIME_ZONE = '-03:00'"},
        {"the westmost zone", 70, "", -779, "ALTER SESSION SET TIME_ZONE = '-12:59'"},
        {"the eastmost zone", 70, "", 840, "ALTER SESSION SET TIME_ZONE = '+14:00'"},
        {"a zone past the east end", 70, "", 841, "<none>"},
        {"the no-zone marker", 70, "", 1000, "<none>"},
        {"a timestamp format", 82, "YYYY-MM-DD HH24:MI:SS", 0,
         "ALTER SESSION SET NLS_TIMESTAMP_FORMAT = 'YYYY-MM-DD HH24:MI:SS'"},
        {"a timestamp with zone format", 83, "TZH", 0, "ALTER SESSION SET NLS_TIMESTAMP_TZ_FORMAT = 'TZH'"},
        {"a time format", 84, "HH24", 0, "ALTER SESSION SET NLS_TIME_FORMAT = 'HH24'"},
        {"a date format with a quote", 85, "DD \"it's\"", 0,
         "ALTER SESSION SET NLS_DATE_FORMAT = 'DD \"it''s\"'"},
        {"a time with zone format", 86, "'", 0, "ALTER SESSION SET NLS_TIME_TZ_FORMAT = ''''"},
        {"a format holding a NUL byte", 85, std::string("DD\0MM", 5), 0, "<none>"},
        {"Simplified Chinese", 87, "", 0, "ALTER SESSION SET NLS_DATE_LANGUAGE = 'SIMPLIFIED CHINESE'"},
        {"English", 87, "", 1, "ALTER SESSION SET NLS_DATE_LANGUAGE = 'ENGLISH'"},
        {"a language without a name", 87, "", 2, "<none>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        rvi_sess_sql_note(con_, c.fcode, c.text.data(), c.text.size(), c.num);
        EXPECT_EQ(statement(c.fcode), c.want);
    }
}

TEST_F(SessSql, TheLastValueOfAKindHoldsAndAForgetNamesItsStatement)
{
    EXPECT_EQ(statement(68), "<none>") << "nothing set";
    EXPECT_EQ(rvi_sess_sql_kind(19), -1) << "SET TRANSACTION is no setting kept";
    rvi_sess_sql_note(con_, 68, "S1", 2, 0);
    rvi_sess_sql_note(con_, 68, "S2", 2, 0);
    rvi_sess_sql_note(con_, 70, nullptr, 0, 60);
    EXPECT_EQ(statement(68), "SET SCHEMA \"S2\"");
    char all[RVI_SESS_SQL_KINDS][RVI_SESS_SQL_STMT_CAP];
    EXPECT_EQ(rvi_sess_sql_statements(con_, all), 0x03);
    EXPECT_STREQ(all[0], "SET SCHEMA \"S2\"");
    EXPECT_STREQ(all[1], "ALTER SESSION SET TIME_ZONE = '+01:00'");
    EXPECT_STREQ(all[2], "");
    // A forget of an earlier statement leaves the later one.
    rvi_sess_sql_forget(con_, 0, "SET SCHEMA \"S1\"");
    EXPECT_EQ(statement(68), "SET SCHEMA \"S2\"");
    rvi_sess_sql_forget(con_, 0, "SET SCHEMA \"S2\"");
    EXPECT_EQ(statement(68), "<none>");
    // A kind set with a value none carries is set all the same: a change must report it.
    rvi_sess_sql_note(con_, 87, nullptr, 0, 9);
    EXPECT_EQ(rvi_sess_sql_statements(con_, all), 0x82);
    EXPECT_STREQ(all[7], "");
    rvi_sess_sql_clear(con_);
    EXPECT_EQ(rvi_sess_sql_statements(con_, all), 0);
}

} // namespace

} // namespace rvi_t_sess_sql_test
