// The literal-parameterising optimiser's rewrite (texts, descriptors and value cells worked
// out by hand), keyword quoting outside quotes and comments, and the rewriting of
// double-quoted items as strings.
#include "stmt/exec_opt.h"

#include "mem/ri_alloc.h"
#include "rvi/rvi_keyword.h"
#include "stmt_fixture.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace rvi_t_exec_opt_test { // own names: the test programs are unity builds

namespace {

using Bytes = std::vector<uint8_t>;

// An expected descriptor is 13 bytes: byte 1 holds the type code and the declared length starts at
// byte 5, low byte first, so FC 1F in kVarchar and kVarbinary reads 0x1FFC = 8188. That length
// belongs to the declaration and not to the value: 'x' and an empty string both give kVarchar.
// kDec declares no length at all.
const Bytes kInt4 = {0x00, 0x07, 0, 0, 0, 0x04, 0, 0, 0, 0, 0, 0, 0};
const Bytes kBigint = {0x00, 0x08, 0, 0, 0, 0x08, 0, 0, 0, 0, 0, 0, 0};
const Bytes kVarchar = {0x00, 0x02, 0, 0, 0, 0xFC, 0x1F, 0, 0, 0, 0, 0, 0};
const Bytes kDec = {0x00, 0x09, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const Bytes kDouble = {0x00, 0x0B, 0, 0, 0, 0x08, 0, 0, 0, 0, 0, 0, 0};
const Bytes kVarbinary = {0x00, 0x12, 0, 0, 0, 0xFC, 0x1F, 0, 0, 0, 0, 0, 0};

// Joins descriptors in the order their literals stand in the statement, which is the order the
// rewrite appends them in; a row with two literals therefore expects 26 bytes.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

class ExecOpt : public stmttest::ConFixture {
  protected:
    // Sets up the optimiser area of the fixture's single statement again and returns it. Calls
    // share that statement, so the next call replaces what the last rewrite left: finish the
    // checks on one result before asking for another. By default both code pages are 1, which
    // leaves strings unconverted.
    exec_direct_opt* fresh(int32_t svr_code_page = 1, uint8_t fe = 0)
    {
        if (stmt_ == nullptr)
            stmt_ = new_stmt();
        // An EXPECT, because gtest's ASSERT macros leave the function with a plain return and do
        // not compile in one that returns a pointer.
        EXPECT_EQ(rvi_init_exec_direct_opt(stmt_), 0);
        exec_direct_opt* opt = stmt_->opt;
        opt->code_page = 1; // UTF-8 text from the application
        opt->svr_code_page = svr_code_page;
        opt->fe_mode = fe;
        return opt;
    }
    rvi_stmt* stmt_ = nullptr;
};

// One statement and what the rewrite must make of it. text, desc and vals are compared only where
// rc is 0, so the rows that expect a refusal leave them empty.
struct Rewrite {
    const char* why;
    std::string sql;
    int32_t rc;
    std::string text;
    Bytes desc;
    Bytes vals;
};

TEST_F(ExecOpt, RewriteTable)
{
    // Expected texts have one blank between items, whatever the input had: "(0xABC)" becomes "( ?
    // )". A value cell is a two-byte length, low byte first, then the data: 5 is 04 00 05 00 00
    // 00. A sign taken into its number leaves the text, while one that stays is an item of its
    // own, as in ", - 1". The rows with -2 begin with something the rewrite does not take on;
    // those with -1 begin well and are refused further along.
    const Rewrite cases[] = {
        {"integer and string", "SELECT * FROM t WHERE a = 5 AND b = 'x'", 0,
         "SELECT * FROM t WHERE a = ? AND b = ?", cat({kInt4, kVarchar}),
         {0x04, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x78}},
        {"negative integer", "SELECT * FROM t WHERE a = -5", 0, "SELECT * FROM t WHERE a = ?", kInt4,
         {0x04, 0x00, 0xFB, 0xFF, 0xFF, 0xFF}},
        // -1.5: exponent byte 62 - 0, pairs 01 and 50 as 101 - d, closed by 102.
        {"negative decimal", "SELECT * FROM t WHERE a = -1.5", 0, "SELECT * FROM t WHERE a = ?", kDec,
         {0x04, 0x00, 0x3E, 0x64, 0x33, 0x66}},
        {"minus after an identifier is an operator", "SELECT * FROM t WHERE a - 5 > 0", 0,
         "SELECT * FROM t WHERE a - 5 > 0", {}, {}},
        {"literal compared with a literal", "SELECT * FROM t WHERE 1 = 1", 0, "SELECT * FROM t WHERE 1 = 1", {}, {}},
        {"literal compared with a string: the item stays whole", "SELECT * FROM t WHERE 1 = 'a b'", 0,
         "SELECT * FROM t WHERE 1 = 'a b'", {}, {}},
        {"LIMIT stays text", "SELECT * FROM t LIMIT 10", 0, "SELECT * FROM t LIMIT 10", {}, {}},
        {"ORDER BY stays text", "SELECT a FROM t ORDER BY 2", 0, "SELECT a FROM t ORDER BY 2", {}, {}},
        {"a sign after ORDER BY is kept", "SELECT a FROM t ORDER BY a, -1", 0, "SELECT a FROM t ORDER BY a , - 1",
         {}, {}},
        // 3,000,000,000 = 0xB2D05E00.
        {"BIGINT", "DELETE FROM t WHERE a = 3000000000", 0, "DELETE FROM t WHERE a = ?", kBigint,
         {0x08, 0x00, 0x00, 0x5E, 0xD0, 0xB2, 0x00, 0x00, 0x00, 0x00}},
        {"largest INTEGER", "UPDATE t SET a = 2147483647", 0, "UPDATE t SET a = ?", kInt4,
         {0x04, 0x00, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"smallest INTEGER after a minus", "SELECT * FROM t WHERE a = -2147483648", 0,
         "SELECT * FROM t WHERE a = ?", kInt4, {0x04, 0x00, 0x00, 0x00, 0x00, 0x80}},
        {"hex number, odd digit count", "INSERT INTO t VALUES (0xABC)", 0, "INSERT INTO t VALUES ( ? )", kVarbinary,
         {0x02, 0x00, 0x0A, 0xBC}},
        // 1.5e-3 = 0x3F589374BC6A7EFA.
        {"real", "SELECT 1.5e-3 FROM t", 0, "SELECT ? FROM t", kDouble,
         {0x08, 0x00, 0xFA, 0x7E, 0x6A, 0xBC, 0x74, 0x93, 0x58, 0x3F}},
        {"empty string and q-string", "INSERT INTO t VALUES ('', q'[a]]b]')", 0, "INSERT INTO t VALUES ( ? , ? )",
         cat({kVarchar, kVarchar}), {0x00, 0x00, 0x03, 0x00, 'a', ']', 'b'}},
        {"doubled apostrophe is one", "INSERT INTO t VALUES ('it''s')", 0, "INSERT INTO t VALUES ( ? )", kVarchar,
         {0x04, 0x00, 'i', 't', '\'', 's'}},
        {"quoted and bracketed names stay", "SELECT \"A b\", [c d] FROM t", 0, "SELECT \"A b\" , [c d] FROM t", {},
         {}},
        {"comment kept", "SELECT /*+ hint */ a FROM t", 0, "SELECT /*+ hint */ a FROM t", {}, {}},
        {"EXPLAIN then the statement", "EXPLAIN SELECT a FROM t WHERE b = 7", 0, "EXPLAIN SELECT a FROM t WHERE b = ?",
         kInt4, {0x04, 0x00, 0x07, 0x00, 0x00, 0x00}},
        // A comment stands where a blank may: the clause words, positions and signs around it are
        // found across it, and it stays where it was written.
        {"a comment inside ORDER BY", "SELECT a FROM t ORDER /* c */ BY /* d */ 2", 0,
         "SELECT a FROM t ORDER /* c */ BY /* d */ 2", {}, {}},
        {"comments inside GROUP BY", "SELECT a FROM t GROUP /* c */ BY /* d */ 1 /* e */, /* f */ 2", 0,
         "SELECT a FROM t GROUP /* c */ BY /* d */ 1 /* e */ , /* f */ 2", {}, {}},
        {"a comment after LIMIT", "SELECT * FROM t LIMIT /* c */ 10", 0, "SELECT * FROM t LIMIT /* c */ 10", {},
         {}},
        {"comments inside a comparison of literals", "SELECT * FROM t WHERE 1 /* c */ = /* d */ 1", 0,
         "SELECT * FROM t WHERE 1 /* c */ = /* d */ 1", {}, {}},
        {"a comment between a sign and its number", "SELECT * FROM t WHERE a = - /* c */ 5", 0,
         "SELECT * FROM t WHERE a = /* c */ ?", kInt4, {0x04, 0x00, 0xFB, 0xFF, 0xFF, 0xFF}},
        {"functions defined after a comment", "SELECT a FROM t WITH /* c */ FUNCTION f", -1, "", {}, {}},
        {"leading comment", "/* c */ SELECT 1", -2, "", {}, {}},
        {"WITH", "WITH x AS (SELECT 1) SELECT * FROM x", -2, "", {}, {}},
        {"CREATE", "CREATE TABLE t (a INT)", -2, "", {}, {}},
        {"CALL", "CALL p(1)", -2, "", {}, {}},
        {"BEGIN", "BEGIN NULL; END", -2, "", {}, {}},
        {"functions defined in the statement", "SELECT a FROM t WITH FUNCTION f", -1, "", {}, {}},
        {"lexical error", "SELECT 'open", -1, "", {}, {}},
    };
    for (const auto& c : cases) {
        exec_direct_opt* opt = fresh();
        // The area is set up anew for each row, so literals and text of the row before cannot add
        // to this one.
        int32_t rc = rvi_get_exec_opt(opt, c.sql.c_str());
        EXPECT_EQ(rc, c.rc) << c.why;
        // A refused row has no result to compare. If only one of the two codes is 0, the check
        // above has already reported it, and comparing the buffers would just add noise.
        if (rc != 0 || c.rc != 0)
            continue;
        // Built from pointer and length, so text_len is checked along with the characters; the
        // tests below that pass only the pointer rely on the terminator instead.
        EXPECT_EQ(std::string(opt->text, opt->text_len), c.text) << c.why;
        // The count is checked against the descriptor bytes, which ties n_literals to desc_len:
        // two literals, 26 bytes.
        EXPECT_EQ(opt->n_literals, c.desc.size() / RVI_OPT_DESC_LEN) << c.why;
        EXPECT_EQ(Bytes(opt->desc, opt->desc + opt->desc_len), c.desc) << c.why;
        EXPECT_EQ(Bytes(opt->vals, opt->vals + opt->vals_len), c.vals) << c.why;
    }
}

TEST_F(ExecOpt, KindsAndFieldEncryptionMarks)
{
    exec_direct_opt* opt = fresh();
    // EXPLAIN is only a prefix: it sets its own flag, and kind comes from the statement after it.
    ASSERT_EQ(rvi_get_exec_opt(opt, "EXPLAIN DELETE FROM t WHERE a = 1"), 0);
    EXPECT_EQ(opt->kind, RVI_OPT_KIND_DELETE);
    EXPECT_EQ(opt->explain, 1);
    opt = fresh(1, 1);
    ASSERT_EQ(rvi_get_exec_opt(opt, "SELECT * FROM t WHERE a = 5 AND b = 'x' AND c = -2.5"), 0);
    // With fe_mode set, a literal's mark is "^ ? ^" instead of a bare "?", for the integer, the
    // string and the decimal alike.
    EXPECT_EQ(std::string(opt->text), "SELECT * FROM t WHERE a = ^ ? ^ AND b = ^ ? ^ AND c = ^ ? ^");
    EXPECT_EQ(opt->kind, RVI_OPT_KIND_SELECT);
    // Under field encryption a decimal goes as its text, with the sign.
    EXPECT_EQ(Bytes(opt->desc + 26, opt->desc + 39), kVarchar);
    // The decimal's cell starts at byte 9: the integer before it takes 2 + 4 bytes and 'x' takes 2
    // + 1. The four bytes that follow its length are the characters of -2.5, not the packed form
    // seen in the table above.
    EXPECT_EQ(Bytes(opt->vals + 9, opt->vals + opt->vals_len), (Bytes{0x04, 0x00, '-', '2', '.', '5'}));
}

// Tries both sides of two limits: 599 literals pass and 600 are refused, and a value of 8188 bytes
// passes where 8189 are refused. Too many literals give the general -1, an overlong value its own
// truncation code.
TEST_F(ExecOpt, LimitsOfLiteralsAndValues)
{
    std::string sql = "INSERT INTO t VALUES (1";
    // The text already holds one literal, and i runs from 1 to 598, so the list ends with 599.
    // Appending ",600" below makes it 600.
    for (int i = 1; i < 599; ++i)
        sql += "," + std::to_string(i);
    EXPECT_EQ(rvi_get_exec_opt(fresh(), (sql + ")").c_str()), 0);
    // Setting the area up again must drop the 599 literals just counted; otherwise the next
    // statement would start near the limit.
    EXPECT_EQ(fresh()->n_literals, 0);
    EXPECT_EQ(rvi_get_exec_opt(fresh(), (sql + ",600)").c_str()), -1);

    exec_direct_opt* opt = fresh();
    EXPECT_EQ(rvi_get_exec_opt(opt, ("SELECT '" + std::string(8188, 's') + "'").c_str()), 0);
    // Puts the cell's length together from its two bytes, low byte first: FC and 1F give 0x1FFC =
    // 8188.
    EXPECT_EQ(opt->vals[0] | opt->vals[1] << 8, 8188);
    EXPECT_EQ(rvi_get_exec_opt(fresh(), ("SELECT '" + std::string(8189, 's') + "'").c_str()), RVI_ERR_STRING_TRUNCATED);
    // A hexadecimal number of 8,188 bytes is the largest VARBINARY(8188) value; 8,189 bytes, from
    // an even or an odd digit count, is never sent under that declaration.
    struct HexRow {
        size_t digits;
        int32_t rc;
        const char* why;
    };
    // Two digits make a byte and an odd digit still takes a whole one: 16375 digits need 8188
    // bytes, just as 16376 do, while 16377 already need 8189.
    const HexRow hex_rows[] = {
        {16376, 0, "8,188 bytes"},
        {16375, 0, "8,188 bytes from an odd count"},
        {16378, RVI_ERR_STRING_TRUNCATED, "8,189 bytes"},
        {16377, RVI_ERR_STRING_TRUNCATED, "8,189 bytes from an odd count"},
    };
    for (const HexRow& r : hex_rows) {
        opt = fresh();
        ASSERT_EQ(rvi_get_exec_opt(opt, ("SELECT 0x" + std::string(r.digits, 'A')).c_str()), r.rc) << r.why;
        if (r.rc != 0)
            continue;
        EXPECT_EQ(Bytes(opt->desc, opt->desc + opt->desc_len), kVarbinary) << r.why;
        // The length field takes 2 bytes on top of the 8188 of data, so the last data byte,
        // checked below, is at index 2 + 8187.
        ASSERT_EQ(opt->vals_len, 2u + 8188u) << r.why;
        EXPECT_EQ(opt->vals[0] | opt->vals[1] << 8, 8188) << r.why;
        EXPECT_EQ(opt->vals[2], r.digits % 2 != 0 ? 0x0A : 0xAA) << r.why << ": an odd count reads a 0 first";
        EXPECT_EQ(opt->vals[2 + 8187], 0xAA) << r.why;
    }
    // (A decimal never comes near the limit: the lexer refuses one of more than 100 bytes.)
    EXPECT_EQ(rvi_get_exec_opt(fresh(), ("SELECT 1." + std::string(99, '5')).c_str()), -1);
    // A long text moves out of the inline area.
    opt = fresh();
    // The name comes before the literal, so the mark has to be appended correctly after the text
    // has been moved.
    const std::string name(20000, 'n');
    ASSERT_EQ(rvi_get_exec_opt(opt, ("SELECT " + name + " FROM t WHERE a = 1").c_str()), 0);
    EXPECT_EQ(std::string(opt->text), "SELECT " + name + " FROM t WHERE a = ?");
}

// One literal by its terminated text: the descriptor entry, the value cell and the mark, as the
// rewrite adds them; a string past the limit is refused whole.
TEST_F(ExecOpt, LiteralByItsTerminatedText)
{
    // Calls the steps of the rewrite directly, without the lexer. The blanks in "a = ? ?" are
    // therefore put there by the calls that add the items.
    exec_direct_opt* opt = fresh();
    ASSERT_EQ(rvi_exec_direct_opt_add_word(opt, "a =", 0, 0), 0);
    ASSERT_EQ(rvi_exec_direct_opt_add_val(opt, SQLWORD_INT64, "3000000000"), 0);
    ASSERT_EQ(rvi_exec_direct_opt_add_val(opt, SQLWORD_STR, "x"), 0);
    EXPECT_EQ(std::string(opt->text), "a = ? ?");
    EXPECT_EQ(opt->n_literals, 2);
    EXPECT_EQ(Bytes(opt->desc, opt->desc + opt->desc_len), cat({kBigint, kVarchar}));
    // The cells follow one another without padding: 2 + 8 bytes for the BIGINT, then 2 + 1 for
    // 'x', 13 in all.
    EXPECT_EQ(Bytes(opt->vals, opt->vals + opt->vals_len),
              (Bytes{8, 0, 0x00, 0x5E, 0xD0, 0xB2, 0, 0, 0, 0, 1, 0, 'x'}));
    EXPECT_EQ(rvi_exec_direct_opt_add_val(opt, SQLWORD_STR, std::string(8189, 's').c_str()),
              RVI_ERR_STRING_TRUNCATED);
}

TEST_F(ExecOpt, StringsConvertedForTheServer)
{
    // U+4E2D is E4 B8 AD in UTF-8 and D6 D0 in GBK (code page 2).
    exec_direct_opt* opt = fresh(2);
    // Three bytes of UTF-8 become two in GBK, and the cell's length counts the converted bytes: 02
    // 00.
    ASSERT_EQ(rvi_get_exec_opt(opt, "SELECT * FROM t WHERE a = '\xE4\xB8\xAD'"), 0);
    EXPECT_EQ(Bytes(opt->vals, opt->vals + opt->vals_len), (Bytes{0x02, 0x00, 0xD6, 0xD0}));
    // The string ends after two bytes of a three-byte character. The conversion reports that
    // instead of sending a shortened text.
    EXPECT_EQ(rvi_get_exec_opt(fresh(2), "SELECT * FROM t WHERE a = '\xE4\xB8'"), RVI_ERR_UTF_INCOMPLETE);
    // The limit holds after the conversion: 9,000 bytes of UTF-8 are 6,000 in GBK.
    std::string han;
    for (int i = 0; i < 3000; ++i)
        han += "\xE4\xB8\xAD";
    opt = fresh(2);
    ASSERT_EQ(rvi_get_exec_opt(opt, ("SELECT '" + han + "'").c_str()), 0);
    EXPECT_EQ(opt->vals[0] | opt->vals[1] << 8, 6000);
    // The same text with no conversion keeps its 9,000 bytes and exceeds 8188, so whether a string
    // fits depends on the server's code page.
    EXPECT_EQ(rvi_get_exec_opt(fresh(1), ("SELECT '" + han + "'").c_str()), RVI_ERR_STRING_TRUNCATED);
    // Under field encryption the text goes as it stands.
    opt = fresh(2, 1);
    ASSERT_EQ(rvi_get_exec_opt(opt, "SELECT * FROM t WHERE a = '\xE4\xB8\xAD'"), 0);
    EXPECT_EQ(Bytes(opt->vals, opt->vals + opt->vals_len), (Bytes{0x03, 0x00, 0xE4, 0xB8, 0xAD}));
}

TEST_F(ExecOpt, QuoteReplace)
{
    stmt_ = new_stmt();
    // The double-quoted item turns into a string, and the apostrophe in it has to be doubled or it
    // would end the string early. The bracketed name and x'10' pass unchanged, and since strings
    // stay in the text here, no literal is counted.
    ASSERT_EQ(rvi_sql_quote_replace(stmt_, "SELECT \"it's\", [a] FROM t WHERE x = x'10'"), 0);
    EXPECT_EQ(std::string(stmt_->opt->text), "SELECT 'it''s' , [a] FROM t WHERE x = x'10'");
    EXPECT_EQ(stmt_->opt->n_literals, 0);
    rvi_reset_exec_direct_opt(stmt_);
    EXPECT_EQ(rvi_sql_quote_replace(stmt_, "SELECT 'open"), -1);
    // The failure also leaves a diagnostic record on the statement, so a caller can report more
    // than the -1.
    EXPECT_EQ(stmt_->diag.count, 1);
}

struct QuoteCase {
    const char* why;
    const char* sql;
    const char* want;
};

TEST(ExecOptKeywords, QuotedOutsideQuotesAndComments)
{
    // The list is stored under a name and fetched by it below. Its entries are matched without
    // regard to case: "Level" in the list finds "level" in a statement.
    ASSERT_EQ(rvi_mdl_set_key_words("I131_KEYWORDS", "user,Level", 1), 1);
    hash_table* table = nullptr;
    ASSERT_EQ(rvi_mdl_get_enable_keyword_replace("I131_KEYWORDS", &table), 1);
    ASSERT_NE(table, nullptr);
    // A keyword is written upper-cased in double quotes, and the rest of the text, blanks and
    // comments included, is copied as it stands. An apostrophe in a comment must not open a
    // string, or the keywords after it would be missed and the strings after it read inside out.
    const QuoteCase cases[] = {
        {"keyword as a name", "select user from t", "select \"USER\" from t"},
        {"in a string", "select 'user' from t", "select 'user' from t"},
        {"apostrophe in a line comment", "select user -- it's\n, 'user' from t",
         "select \"USER\" -- it's\n, 'user' from t"},
        {"apostrophe in a // comment", "select a // it's\n, 'user', level", "select a // it's\n, 'user', \"LEVEL\""},
        {"apostrophe in a block comment", "/* it's */ select user, 'user'", "/* it's */ select \"USER\", 'user'"},
        {"nested block comment", "/* a /* it's */ b */ select user", "/* a /* it's */ b */ select \"USER\""},
        {"word before a quote", "select user'x'", "select user'x'"},
        {"longer words", "select users, xuser, User", "select users, xuser, \"USER\""},
        {"doubled quote inside a string", "select 'a''user', user", "select 'a''user', \"USER\""},
        {"at the end", "select level", "select \"LEVEL\""},
        {"in a double-quoted name", "select \"user\" from t", "select \"user\" from t"},
        {"in a bracketed name", "select [user], [a user] from t, level", "select [user], [a user] from t, \"LEVEL\""},
    };
    for (const auto& c : cases) {
        // Eight bytes are too few for any expected text here, the shortest having 14 characters,
        // so each case makes the function replace the buffer. buf and cap are passed by address
        // for that reason.
        char inline_area[8];
        char* buf = inline_area;
        uint32_t cap = sizeof inline_area;
        ASSERT_EQ(rvi_sql_quote_keywords(table, c.sql, &buf, &cap, inline_area), 0) << c.why;
        EXPECT_EQ(std::string(buf), c.want) << c.why;
        // Only a buffer the function allocated may go to ri_free; the inline area is on the stack.
        if (buf != inline_area)
            ri_free(&rvi_mem_mgmt, buf);
    }
    EXPECT_EQ(rvi_key_word_get_n(table, "uSeR", 4), 1);
    // The start of a keyword is no match, and a null table, as in the next check, simply holds no
    // keywords.
    EXPECT_EQ(rvi_key_word_get_n(table, "use", 3), 0);
    EXPECT_EQ(rvi_key_word_get_n(nullptr, "user", 4), 0);
    // The terminated form takes the whole text: "userx" is no keyword, "uSeR" is.
    EXPECT_EQ(rvi_key_word_get(table, "uSeR"), 1);
    EXPECT_EQ(rvi_key_word_get(table, "userx"), 0);

    // Many keywords: the buffer grows as often as needed.
    std::string sql, want;
    // Each "user," of 5 bytes grows to 7, so 25,000 bytes of input give 35,000 of output: a buffer
    // sized by the input would be too short.
    for (int i = 0; i < 5000; ++i) {
        sql += "user,";
        want += "\"USER\",";
    }
    char inline_area[8];
    char* buf = inline_area;
    uint32_t cap = sizeof inline_area;
    ASSERT_EQ(rvi_sql_quote_keywords(table, sql.c_str(), &buf, &cap, inline_area), 0);
    EXPECT_EQ(std::string(buf), want);
    // Freed without the test used above, since 35,000 bytes cannot have stayed in an area of 8.
    ri_free(&rvi_mem_mgmt, buf);
}

} // namespace

} // namespace rvi_t_exec_opt_test
