// Rebuilding SQL text from words: the blank rule, the written forms of hex,
// bit and q-strings, the size it announces, and the back-quote rewriter.
#include "clex/clex.h"
#include "clex_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rvi_t_clex_rebuild_test { // own names: the test programs are unity builds

using rvi_t_clex_words::Arena;
using rvi_t_clex_words::Opts;

namespace {

// One row of the tables below: sql goes in, want is the exact text that must come out, and why is
// printed with a failed check. The wanted texts end in a blank because a blank follows the last
// word too, as in "a = 1 " for a=1 with a line comment in it; the empty text gives no words and so
// no blank.
struct RebuildCase {
    const char* why;
    std::string sql;
    std::string want;
};

/* Each rebuilt text is also scanned again: it must give the same words. */
TEST(ClexRebuild, TextsTable)
{
    // A quoted item is several words in the list, yet no blank may fall between the quotes and
    // their content, or 'a b' would come back as another string.
    const RebuildCase cases[] = {
        {"string with a blank", "SELECT 'a b' FROM t", "SELECT 'a b' FROM t "},
        {"hex string in its written form", "SELECT * FROM t WHERE a = x'10'", "SELECT * FROM t WHERE a = x'10' "},
        {"hex string with a non-digit", "X'1G'", "x'1G' "},
        {"bit string in its written form", "a = B'0101'", "a = b'0101' "},
        {"empty bit string", "b''", "b'' "},
        {"q-string keeps its bracket doubled", "q'[a]]b]'", "q'[a]]b]' "},
        {"q-string ending in a bracket", "q'[x]]]' y", "q'[x]]]' y "},
        {"empty q-string", "q'[]'", "q'[]' "},
        {"bracketed identifier", "[a b].c", "[a b] . c "},
        {"quoted identifier", "\"X\"\"Y\"", "\"X\"\"Y\" "},
        {"empty string", "''", "'' "},
        {"doubled apostrophe", "'it''s'", "'it''s' "},
        {"joined words keep their separators", "START -- c\nWITH", "START -- c\nWITH "},
        {"line comment dropped", "a=--c\n1", "a = 1 "},
        {"block comment kept", "a/*+ x */b", "a /*+ x */ b "},
        {"operators stay apart", "a<=-1", "a <= - 1 "},
        {"continued string joined", "'ab'\n'cd'", "'abcd' "},
        {"range", "1..10", "1 .. 10 "},
        {"empty text", "", ""},
    };
    for (const auto& c : cases) {
        // The list is built on this row's arena, so the rebuild and the size call have to run
        // while a is alive.
        Arena a;
        sqlword_lst* lst = nullptr;
        rvi_t_clex_words::Scan s = rvi_t_clex_words::scan_into(a.heap, c.sql, Opts{}, &lst);
        ASSERT_EQ(s.code, 0) << c.why;
        std::string text = rvi_t_clex_words::rebuild(lst);
        EXPECT_EQ(text, c.want) << c.why;
        // The announced size counts the closing zero byte: "a = 1 " is 6 bytes long and is
        // announced as 7, and the empty text as 1.
        EXPECT_EQ(clex_get_sql_size_by_word_lst(lst), text.size() + 1) << c.why;
        rvi_t_clex_words::Scan again = rvi_t_clex_words::scan(text);
        EXPECT_EQ(again.code, 0) << c.why;
        EXPECT_EQ(again.words, s.words) << c.why;
    }
}

TEST(ClexRebuild, BufferBounds)
{
    Arena a;
    sqlword_lst* lst = nullptr;
    ASSERT_EQ(clex_get_word_lst(nullptr, a.heap, "a = x'10' AND q'[]]]'", &lst), 1);
    const std::string want = "a = x'10' AND q'[]]]' ";
    size_t need = clex_get_sql_size_by_word_lst(lst);
    // Here that is 22 bytes of text and the zero byte, so need is 23.
    ASSERT_EQ(need, want.size() + 1);
    // The spare bytes hold a mark, so that a write past the given capacity shows up at buf[need]
    // or buf[cap] instead of going unnoticed.
    std::vector<char> buf(need + 8, '#');
    EXPECT_EQ(clex_get_sql_by_word_lst_low(lst, buf.data(), need), 1);
    EXPECT_EQ(std::string(buf.data()), want);
    EXPECT_EQ(buf[need], '#');
    // One byte too few, room for a part of the text, and room for the zero byte alone: the call
    // must return 0 and leave an empty string, not a cut statement.
    for (size_t cap : {need - 1, size_t{5}, size_t{1}}) {
        std::fill(buf.begin(), buf.end(), '#');
        EXPECT_EQ(clex_get_sql_by_word_lst_low(lst, buf.data(), cap), 0) << cap;
        EXPECT_EQ(buf[0], '\0') << cap;
        EXPECT_EQ(buf[cap], '#') << cap;  // nothing past the capacity
    }
    EXPECT_EQ(clex_get_sql_by_word_lst_low(lst, buf.data(), 0), 0);
    EXPECT_EQ(clex_get_sql_by_word_lst(lst, nullptr), 0);
    // This form takes no capacity, so the caller must bring the announced size; buf has eight
    // bytes more.
    EXPECT_EQ(clex_get_sql_by_word_lst(lst, buf.data()), 1);
    EXPECT_EQ(std::string(buf.data()), want);
    EXPECT_EQ(clex_get_sql_size_by_word_lst(nullptr), 1u);
}

TEST(ClexRebuild, BackQuoteRewriter)
{
    const RebuildCase cases[] = {
        {"names", "SELECT `a`, `b c` FROM `t`", "SELECT \"a\" , \"b c\" FROM \"t\" "},
        {"a double quote in a name is doubled", "SELECT `a\"b` FROM t", "SELECT \"a\"\"b\" FROM t "},
        {"a doubled back quote is one", "`a``b`", "\"a`b\" "},
        // Doubled apostrophes stay doubled: "'it's' OR 1=1" would reach the server otherwise.
        {"strings untouched", "SELECT 1 FROM `t` WHERE s = 'it''s'' OR 1=1 --'",
         "SELECT 1 FROM \"t\" WHERE s = 'it''s'' OR 1=1 --' "},
        {"one-byte words double the length", "a,b,c", "a , b , c "},
    };
    for (const auto& c : cases) {
        // The caller brings twice the source length and one byte. The row a,b,c needs all of it: 5
        // bytes become the 10 of "a , b , c " and a zero byte.
        std::vector<char> out(2 * c.sql.size() + 1, '#');
        ASSERT_EQ(clex_get_word_lst_with_bquote(c.sql.c_str(), out.data()), 1) << c.why;
        EXPECT_EQ(std::string(out.data()), c.want) << c.why;
    }
    char out[64];
    // An open string, an empty name and a null pointer on either side are all reported as 0.
    EXPECT_EQ(clex_get_word_lst_with_bquote("SELECT 'open", out), 0);
    EXPECT_EQ(clex_get_word_lst_with_bquote("``", out), 0);
    EXPECT_EQ(clex_get_word_lst_with_bquote("a", nullptr), 0);
    EXPECT_EQ(clex_get_word_lst_with_bquote(nullptr, out), 0);
}

}  // namespace

}  // namespace rvi_t_clex_rebuild_test
