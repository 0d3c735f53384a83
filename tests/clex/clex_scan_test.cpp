// The scanner's rules: words and types of the lexer's edge cases, its errors
// with their codes, messages and lines, and the options.
#include "clex/clex.h"
#include "clex_words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace rvi_t_clex_scan_test { // own names: the test programs are unity builds

using rvi_t_clex_words::Opts;
using rvi_t_clex_words::scan;
using rvi_t_clex_words::Word;

namespace {

// Short names for the word types, to keep the tables readable. P is wide: it covers names,
// operators, the content of quoted names and integers that do not fit in an int64.
constexpr uint32_t P = SQLWORD_PLAIN, I = SQLWORD_INT64, H = SQLWORD_HEX, R = SQLWORD_REAL, D = SQLWORD_DEC,
                   S = SQLWORD_STR, Q = SQLWORD_QUOTE, C = SQLWORD_COMMENT;

// One scan and the words it must give, in order. Quotes are words of their own around the content,
// so 'ab' is three words and an empty string just the two quotes.
struct WordCase {
    const char* why;
    std::string sql;
    Opts opts;
    std::vector<Word> want;
};

const Opts kDefault{};
// The flags in order: fold doubled quotes in strings, nest block comments, read back-quoted names,
// take double quotes as string delimiters. The rows using each set show the effect, for example
// kFlat ending a comment at the first closing mark.
const Opts kUnescape{1, 1, 0, 0};
const Opts kFlat{0, 0, 0, 0};
const Opts kBquote{0, 1, 1, 0};
const Opts kDqStr{1, 1, 0, 1};

// Two rules here are easy to break together. Strings join only across a line end, so 'ab' and 'cd'
// on two lines give one word abcd, but on one line they give six words. Word pairs such as START
// WITH join across blanks and line comments and keep the separators in their text, unless the WITH
// itself lies inside the comment.
TEST(ClexScan, WordsTable)
{
    const std::string nl = "\n";
    // Integers are typed by value, not by digit count: 22 digits that are 21 zeros and a 1 stay
    // int64, while 00009223372036854775808 is one past the largest and becomes a plain word. A
    // number takes only what completes it: 1..10 leaves both dots to the range operator, although
    // 12. is a decimal, and 0x or 1e without digits after the letter fall back to an integer and a
    // name.
    const WordCase cases[] = {
        {"empty text", "", kDefault, {}},
        {"blanks only", " \t\r\n\f", kDefault, {}},
        {"doubled apostrophe kept", "'it''s'", kDefault, {{"'", Q}, {"it''s", S}, {"'", Q}}},
        {"doubled apostrophe unescaped", "'it''s'", kUnescape, {{"'", Q}, {"it's", S}, {"'", Q}}},
        {"continuation over a line end", "'ab'" + nl + "'cd'", kDefault, {{"'", Q}, {"abcd", S}, {"'", Q}}},
        {"continuation with blanks around the line end", "'ab' \r\n\t 'cd'", kDefault,
         {{"'", Q}, {"abcd", S}, {"'", Q}}},
        {"two strings on one line", "'ab' 'cd'", kDefault,
         {{"'", Q}, {"ab", S}, {"'", Q}, {"'", Q}, {"cd", S}, {"'", Q}}},
        {"empty string: only the quotes", "''", kDefault, {{"'", Q}, {"'", Q}}},
        {"backslash escapes nothing", "'a\\'", kDefault, {{"'", Q}, {"a\\", S}, {"'", Q}}},
        {"largest int64", "9223372036854775807", kDefault, {{"9223372036854775807", I}}},
        {"one past int64", "9223372036854775808", kDefault, {{"9223372036854775808", P}}},
        {"leading zeros do not count, value does", "00009223372036854775808", kDefault,
         {{"00009223372036854775808", P}}},
        {"zeros kept in the text", "0000000000000000000001", kDefault, {{"0000000000000000000001", I}}},
        {"all zeros", "0000", kDefault, {{"0000", I}}},
        {"19 digits below the limit", "1000000000000000000", kDefault, {{"1000000000000000000", I}}},
        {"40 digits: a plain word", std::string(40, '7'), kDefault, {{std::string(40, '7'), P}}},
        {"range", "1..10", kDefault, {{"1", I}, {"..", P}, {"10", I}}},
        {"exponent", "1.5e-3", kDefault, {{"1.5e-3", R}}},
        {"exponent on an integer", "2E10", kDefault, {{"2E10", R}}},
        {"decimals", ".5 12. 3.25", kDefault, {{".5", D}, {"12.", D}, {"3.25", D}}},
        {"hex number", "0x1F", kDefault, {{"0x1F", H}}},
        {"0x without digits", "0x", kDefault, {{"0", I}, {"x", P}}},
        {"e without digits", "1e", kDefault, {{"1", I}, {"e", P}}},
        {"operator run split", "a<=-1", kDefault, {{"a", P}, {"<=", P}, {"-", P}, {"1", I}}},
        {"assignment", "x:=1", kDefault, {{"x", P}, {":=", P}, {"1", I}}},
        {"shift-assign and pairs", "a<<=b>>c!=d||e", kDefault,
         {{"a", P}, {"<<=", P}, {"b", P}, {">>", P}, {"c", P}, {"!=", P}, {"d", P}, {"||", P}, {"e", P}}},
        {"other runs give their first byte", "=-1", kDefault, {{"=", P}, {"-", P}, {"1", I}}},
        {"plus before a comment", "+/*c*/", kDefault, {{"+", P}, {"/*c*/", C}}},
        {"nested comment", "/* a /* b */ c */", kDefault, {{"/* a /* b */ c */", C}}},
        {"flat comment", "/* a /* b */ c */", kFlat,
         {{"/* a /* b */", C}, {"c", P}, {"*", P}, {"/", P}}},
        {"line comments give no word", "a -- x\nb // y\nc", kDefault, {{"a", P}, {"b", P}, {"c", P}}},
        {"START WITH over a line comment", "START -- note\nWITH x", kDefault,
         {{"START -- note\nWITH", P}, {"x", P}}},
        {"PACKAGE BODY", "create package  body p", kDefault,
         {{"create", P}, {"package  body", P}, {"p", P}}},
        {"TYPE BODY", "TYPE\tBODY", kDefault, {{"TYPE\tBODY", P}}},
        {"a comment to the end of line hides WITH", "START --x WITH", kDefault, {{"START", P}}},
        {"cursor attribute", "c%ROWCOUNT d% type", kDefault,
         {{"c", P}, {"%ROWCOUNT", P}, {"d", P}, {"% type", P}}},
        {"fixed word needs no boundary", "%typex", kDefault, {{"%type", P}, {"x", P}}},
        {"trigger row reference", ":new.a + : OLD . \"b\"", kDefault,
         {{":new.a", P}, {"+", P}, {": OLD . \"b\"", P}}},
        {"row reference does not cut a quoted name", ":new.\"a\"\"b\"", kDefault,
         {{":", P}, {"new", P}, {".", P}, {"\"", Q}, {"a\"\"b", P}, {"\"", Q}}},
        {"session variable", "@@identity", kDefault, {{"@@identity", P}}},
        {"identifier characters", "_a#$9 \xC3\xA9t\xC3\xA9", kDefault, {{"_a#$9", P}, {"\xC3\xA9t\xC3\xA9", P}}},
        {"punctuation", "f(a,b);{}~]", kDefault,
         {{"f", P}, {"(", P}, {"a", P}, {",", P}, {"b", P}, {")", P}, {";", P}, {"{", P}, {"}", P},
          {"~", P}, {"]", P}}},
        {"any other byte", "a\\b\x01", kDefault, {{"a", P}, {"\\", P}, {"b", P}, {"\x01", P}}},
        {"two-byte words", "t.* x..y", kDefault, {{"t", P}, {".*", P}, {"x", P}, {"..", P}, {"y", P}}},
        {"quoted identifier", "\"a\"\"b\"", kDefault, {{"\"", Q}, {"a\"\"b", P}, {"\"", Q}}},
        {"double quotes delimit strings", "\"a\"\"b\"", kDqStr, {{"'", Q}, {"a\"b", P}, {"'", Q}}},
        {"empty double-quoted string", "\"\"", kDqStr, {{"'", Q}, {"'", Q}}},
        {"bracketed identifier", "[my col]", kDefault, {{"[", Q}, {"my col", P}, {"]", Q}}},
        {"empty brackets", "[]", kDefault, {{"[", Q}, {"]", Q}}},
        {"q-string with a doubled bracket", "q'[a]]b]'", kDefault, {{"q'[", Q}, {"a]b", S}, {"]'", Q}}},
        {"q-string drops a lone bracket", "q'[a]b]'", kDefault, {{"q'[", Q}, {"ab", S}, {"]'", Q}}},
        {"q-string ending in a bracket", "Q'[x]]]'", kDefault, {{"q'[", Q}, {"x]", S}, {"]'", Q}}},
        {"back-quoted name", "`a``b\"c`", kBquote, {{"\"", Q}, {"a`b\"\"c", P}, {"\"", Q}}},
        {"back quotes without the option", "`a`", kDefault, {{"`", P}, {"a", P}, {"`", P}}},
        {"backslash stays in a back-quoted name", "`a\\b`", kBquote, {{"\"", Q}, {"a\\b", P}, {"\"", Q}}},
        {"unfinished back-quoted name gives nothing", "x `abc", kBquote, {{"x", P}}},
        {"bit string", "b'0101'", kDefault, {{"b0101", P}}},
        {"empty bit string", "B''", kDefault, {{"b", P}}},
        {"hex string: the digits alone", "x'10' X'7FFFFFFFFFFFFFFF'", kDefault,
         {{"10", P}, {"7FFFFFFFFFFFFFFF", P}}},
        {"hex string reading stops at a non-digit", "x'1G'", kDefault, {{"1G", P}}},
        {"an identifier ending in b before a string", "ab'x'", kDefault, {{"ab", P}, {"'", Q}, {"x", S}, {"'", Q}}},
    };
    for (const auto& c : cases) {
        rvi_t_clex_words::Scan s = scan(c.sql, c.opts);
        // A failed row does not end the loop, so one run reports every row that differs, with the
        // scanner's own message.
        EXPECT_EQ(s.code, 0) << c.why << ": " << s.msg;
        // The rows state text and type. By these a hex string is just its digits, x'10' being the
        // plain word 10, so how it was written has to be checked through the rebuilt text or the
        // word's form, as other tests do.
        EXPECT_EQ(s.words, c.want) << c.why;
    }
}

/* Comment openers followed by more operator characters stay comments: split
 * into operators they would reach the server as "/ * + hint * /". */
TEST(ClexScan, CommentOpenerBeforeOperatorCharacters)
{
    const WordCase cases[] = {
        {"optimiser hint", "SELECT /*+ INDEX(t i) */ * FROM t", kDefault,
         {{"SELECT", P}, {"/*+ INDEX(t i) */", C}, {"*", P}, {"FROM", P}, {"t", P}}},
        {"empty comment", "a/**/b", kDefault, {{"a", P}, {"/**/", C}, {"b", P}}},
        {"documentation comment", "/** doc **/", kDefault, {{"/** doc **/", C}}},
        {"division is still an operator", "a/b /=c", kDefault, {{"a", P}, {"/", P}, {"b", P}, {"/=", P}, {"c", P}}},
    };
    for (const auto& c : cases) {
        rvi_t_clex_words::Scan s = scan(c.sql, c.opts);
        EXPECT_EQ(s.code, 0) << c.why << ": " << s.msg;
        EXPECT_EQ(s.words, c.want) << c.why;
    }
}

TEST(ClexScan, WorkedExamplePackedLengths)
{
    rvi_t_clex_words::Arena a;
    sqlword_lst* lst = nullptr;
    rvi_t_clex_words::Scan s =
        rvi_t_clex_words::scan_into(a.heap, "SELECT a FROM t WHERE b = 'x''y' AND c = 12 -- the end", kDefault, &lst);
    ASSERT_EQ(s.code, 0);
    ASSERT_EQ(lst->count, 14);
    // The top byte holds the type and the low 24 bits the length in bytes. So 0x05000004 is a
    // string of 4 bytes, x''y with both apostrophes counted, 0x06000001 is a quote and 0x01000002
    // the integer 12. The line comment at the end adds no word, which leaves 14.
    const uint64_t packed[] = {0x00000006, 0x00000001, 0x00000004, 0x00000001, 0x00000005,
                               0x00000001, 0x00000001, 0x06000001, 0x05000004, 0x06000001,
                               0x00000003, 0x00000001, 0x00000001, 0x01000002};
    const char* text[] = {"SELECT", "a", "FROM", "t", "WHERE", "b", "=", "'", "x''y", "'", "AND", "c", "=", "12"};
    int i = 0;
    const sqlword* prev = nullptr;
    // The walk goes forward by next and compares each prev with the word just left, so both
    // directions of the list are checked at once; the first word must have a null prev.
    for (const sqlword* w = lst->first; w != nullptr; w = w->next, ++i) {
        EXPECT_EQ(w->type_len, packed[i]) << i;
        EXPECT_STREQ(w->text, text[i]) << i;
        EXPECT_EQ(w->prev, prev) << i;
        prev = w;
    }
    // After the loop prev is the final word, which the list must also name as its last.
    EXPECT_EQ(lst->last, prev);
    EXPECT_EQ(rvi_t_clex_words::rebuild(lst), "SELECT a FROM t WHERE b = 'x''y' AND c = 12 ");

    sqlword_lst* un = nullptr;
    ASSERT_EQ(clex_get_word_lst_without_escape_mark(nullptr, a.heap,
                                                    "SELECT a FROM t WHERE b = 'x''y' AND c = 12 -- the end", 0, &un),
              1);
    ASSERT_EQ(un->count, 14);
    // Eight steps from the first word lead to the string content. It is now x'y, so its packed
    // length drops from 4 to 3 while the type stays.
    EXPECT_EQ(un->first->next->next->next->next->next->next->next->next->type_len, 0x05000003u);
    // The text between the apostrophes is written as the word holds it: an apostrophe folded by
    // the scan is not doubled again.
    EXPECT_EQ(rvi_t_clex_words::rebuild(un), "SELECT a FROM t WHERE b = 'x'y' AND c = 12 ");
}

struct ErrorCase {
    const char* why;
    std::string sql;
    Opts opts;
    int32_t code;
    const char* msg;
    int32_t line;
};

TEST(ClexScan, ErrorsTable)
{
    // Messages are compared byte for byte, including the two blanks after "String", so a change of
    // wording in the scanner has to be made here as well. Several rows sit one step past a limit:
    // "1." with 99 digits is 101 bytes, @@ with 127 letters is 129 bytes, and x'8000000000000000'
    // is one more than the largest int64. The integer limit that is enforced is 40 digits, as 41
    // fail and 40 still scan.
    const ErrorCase cases[] = {
        {"bit string with a 2", "b'012'", kDefault, -1, "Invalid bit string", 1},
        {"decimal over 100 bytes", "1." + std::string(99, '5'), kDefault, -1, "digit length over 100", 1},
        {"bit string open", "a\nb'01", kDefault, -2, "Bit string not terminated properly", 2},
        {"17 hex digits", "x'FFFFFFFFFFFFFFFFF'", kDefault, -3, "Ivalided hexadecimal integer", 1},
        {"16 hex digits over int64", "x'8000000000000000'", kDefault, -3, "Ivalided hexadecimal integer", 1},
        {"hex string open", "x'12", kDefault, -3, "Hexadecimal integer not terminated properly", 1},
        {"string open", "'abc\n\n", kDefault, -4, "String  not terminated properly", 3},
        {"q-string open", "q'[abc]", kDefault, -4, "String  not terminated properly", 1},
        {"empty quoted identifier", "\"\"", kDefault, -5, "Invalid length for identifier", 1},
        {"129-byte quoted identifier", "\"" + std::string(129, 'n') + "\"", kDefault, -5,
         "Invalid length for identifier", 1},
        {"empty back-quoted name", "``", kBquote, -5, "Invalid length for identifier", 1},
        {"129-byte @@ name", "@@" + std::string(127, 'v'), kDefault, -5, "Invalid length for identifier", 1},
        {"comment open", "/* a\n/* b */", kDefault, -6, "Comment not terminated properly", 2},
        {"quoted identifier open", "\"abc", kDefault, -7, "Identifier not terminated properly", 1},
        {"bracketed identifier open", "[abc", kDefault, -7, "Identifier not terminated properly", 1},
        {"41 digits", std::string(41, '9'), kDefault, -6102, "digit length over 38", 1},
        {"41 digits before a range", "x\n" + std::string(41, '1') + "..2", kDefault, -6102, "digit length over 38", 2},
    };
    for (const auto& c : cases) {
        rvi_t_clex_words::Scan s = scan(c.sql, c.opts);
        EXPECT_EQ(s.code, c.code) << c.why;
        EXPECT_EQ(s.msg, c.msg) << c.why;
        EXPECT_EQ(s.line, c.line) << c.why;
    }
    // Limits that still pass: 100-byte decimals, 128-byte names, 40 digits after leading zeros.
    EXPECT_EQ(scan("1." + std::string(98, '5')).code, 0);
    // The quotes do not count towards the 128 bytes of a name.
    EXPECT_EQ(scan("\"" + std::string(128, 'n') + "\"").code, 0);
    // The two @ signs do count: 126 letters make a name of exactly 128 bytes.
    EXPECT_EQ(scan("@@" + std::string(126, 'v')).code, 0);
    // 43 digits pass because the three leading zeros are not counted.
    EXPECT_EQ(scan("000" + std::string(40, '9')).code, 0);
}

/* A 41-digit number ends the step with -1, not with the context's code. */
TEST(ClexScan, StepResultOfLongInteger)
{
    // The scanner is driven by hand here, without the list calls: clex_init sets up the context,
    // clex_scanner_init gives it the text, each zcllex call takes one step, and
    // clex_scanner_deinit ends it, also after a failed step.
    rvi_t_clex_words::Arena a;
    clex_ctx ctx;
    ASSERT_EQ(clex_init(&ctx, nullptr, a.heap, 0, 1, 0, 0), 0);
    std::string sql = "a " + std::string(41, '1');
    ASSERT_EQ(clex_scanner_init(&ctx, sql.data(), sql.size()), 0);
    // The word a gives 1. The next step fails, and its -1 says only that; the reason has to be
    // read from the context's error.
    EXPECT_EQ(zcllex(nullptr, ctx.scanner), 1);
    EXPECT_EQ(zcllex(nullptr, ctx.scanner), -1);
    EXPECT_EQ(ctx.err.code, -6102);
    clex_scanner_deinit(&ctx);
}

TEST(ClexScan, WordListCallsAndFlags)
{
    rvi_t_clex_words::Arena a;
    sqlword_lst* lst = nullptr;
    // An empty text is a success with a list of no words, not a null list.
    EXPECT_EQ(clex_get_word_lst(nullptr, a.heap, "", &lst), 1);
    ASSERT_NE(lst, nullptr);
    EXPECT_EQ(lst->count, 0);
    EXPECT_EQ(lst->first, nullptr);
    EXPECT_EQ(rvi_t_clex_words::rebuild(lst), "");

    // Cleared first, as the list of the call before would otherwise hide whether a failed call
    // hands one out.
    lst = nullptr;
    EXPECT_EQ(clex_get_word_lst(nullptr, a.heap, "a 'open", &lst), 0);
    EXPECT_EQ(lst, nullptr);
    EXPECT_EQ(clex_get_word_lst(nullptr, a.heap, nullptr, &lst), 0);
    EXPECT_EQ(clex_get_word_lst(nullptr, nullptr, "a", &lst), 0);

    // Double quotes as identifiers or strings.
    EXPECT_EQ(clex_get_word_lst_without_escape_mark(nullptr, a.heap, "\"\"", 0, &lst), 0);
    // The same two bytes are an empty name with the flag at 0, which is an error, and an empty
    // string with it at 1, which gives the two quote words.
    ASSERT_EQ(clex_get_word_lst_without_escape_mark(nullptr, a.heap, "\"\"", 1, &lst), 1);
    EXPECT_EQ(lst->count, 2);

    // A call of clex_get_word_lst_ex: nested is passed in, the four flags are expected back, and
    // words counts what was read before the error. Unlike the other list calls, this one returns
    // its list on a failed scan too.
    struct FlagCase {
        const char* sql;
        int32_t nested;
        int32_t failed, comment, str, ident;
        int words;
    };
    // The comment, string and identifier flags name the kind of item that failed. A bad bit string
    // is none of these, so only failed is set. With nesting, the single closing mark in the fourth
    // row ends just the inner comment, so the text runs out inside the outer one and only a is
    // kept.
    const FlagCase cases[] = {
        {"a b", 1, 0, 0, 0, 0, 2},
        {"a /* b", 1, 1, 1, 0, 0, 1},
        {"a /* /* */ b", 0, 0, 0, 0, 0, 3},  // without nesting the first */ ends it
        {"a /* /* */ b", 1, 1, 1, 0, 0, 1},
        {"a 'b", 1, 1, 0, 1, 0, 1},
        {"a \"\" c", 1, 1, 0, 0, 1, 1},
        {"a b'2'", 1, 1, 0, 0, 0, 1},
    };
    for (const auto& c : cases) {
        // Starting at -1 shows a flag the call did not write: an expected 0 has to be stored by
        // the call.
        int32_t failed = -1, comment = -1, str = -1, ident = -1;
        sqlword_lst* l = clex_get_word_lst_ex(nullptr, a.heap, c.sql, &comment, &failed, c.nested, &str, &ident);
        ASSERT_NE(l, nullptr) << c.sql;
        EXPECT_EQ(failed, c.failed) << c.sql;
        EXPECT_EQ(comment, c.comment) << c.sql;
        EXPECT_EQ(str, c.str) << c.sql;
        EXPECT_EQ(ident, c.ident) << c.sql;
        EXPECT_EQ(l->count, c.words) << c.sql;
    }
    // Callers that do not need the flags may pass null for each of them.
    EXPECT_NE(clex_get_word_lst_ex(nullptr, a.heap, "x", nullptr, nullptr, 1, nullptr, nullptr), nullptr);

    // For the rewriters a hex string of any length is a word, marked as written; the other
    // entries keep refusing one past 64 bits.
    const char* const kLongHex = "a = x'5345435245542D62696E' AND b = 'q'";
    // The 20 digits are more than the 16 that fit in 64 bits, so this entry refuses the text.
    EXPECT_EQ(clex_get_word_lst_without_escape_mark(nullptr, a.heap, kLongHex, 0, &lst), 0);
    ASSERT_EQ(clex_get_word_lst_for_rewrite(nullptr, a.heap, kLongHex, 0, &lst), 1);
    // The hex string is one word, while 'q' takes three with its quotes: 6 words before it and 3
    // for it make 9.
    ASSERT_EQ(lst->count, 9);
    const sqlword* hex = lst->first->next->next;
    EXPECT_STREQ(hex->text, "5345435245542D62696E");
    // The text holds the digits alone. The form is what lets the rebuild put the x and the quotes
    // back; without it the digits would come out bare.
    EXPECT_EQ(hex->form, SQLWORD_FORM_HEXSTR);
    EXPECT_EQ(rvi_t_clex_words::rebuild(lst), "a = x'5345435245542D62696E' AND b = 'q' ");
    EXPECT_EQ(clex_get_word_lst_for_rewrite(nullptr, a.heap, "x'12", 0, &lst), 0) << "still one that is not closed";
}

/* An arena that cannot grow: every failure to get memory is -70017 in the
 * context and a failed call, never an end of the process. */
TEST(ClexScan, OutOfMemoryIsAnError)
{
    // Each round lays its arena over this same area, so the arena of one round must be freed
    // before the next is created.
    alignas(16) static unsigned char area[4096];
    const std::string sql = "SELECT " + std::string(3000, 'c') + " FROM t WHERE a = '" + std::string(40000, 's') + "'";
    // The string of 40000 bytes fits in none of these sizes, so each scan must run out; the
    // different sizes let that happen at different points. Creating the arena has to succeed even
    // with 200 bytes.
    for (uint32_t size : {200u, 1024u, 4096u}) {
        mem_heap* heap = clex_mem_heap_create_fast(nullptr, area, size);
        ASSERT_NE(heap, nullptr);
        // This forbids the arena to get more memory once the area is used up; without it the scan
        // could simply succeed.
        heap->no_grow = 1;
        rvi_t_clex_words::Scan s = rvi_t_clex_words::scan_into(heap, sql, kDefault);
        EXPECT_EQ(s.code, -70017) << size;
        EXPECT_EQ(s.msg, "Out of memory") << size;
        sqlword_lst* lst = nullptr;
        // The list call runs on the arena the scan has already used, and must report the shortage
        // as its ordinary 0.
        EXPECT_EQ(clex_get_word_lst(nullptr, heap, sql.c_str(), &lst), 0);
        clex_mem_heap_free(nullptr, heap);
    }
}

/* Texts longer than the inline token area and literals longer than the inline
 * literal buffer. */
TEST(ClexScan, LongTextsAndLiterals)
{
    const std::string name(5000, 'n');
    rvi_t_clex_words::Scan s = scan("SELECT " + name + " FROM t");
    ASSERT_EQ(s.code, 0);
    ASSERT_EQ(s.words.size(), 4u);
    EXPECT_EQ(s.words[1].text, name);

    // 1 MiB with a line end at every 1000th byte, starting with the first, which makes 1049 of
    // them.
    std::string lit(1 << 20, 'x');
    for (size_t i = 0; i < lit.size(); i += 1000)
        lit[i] = '\n';
    s = scan("'" + lit + "' /*" + lit + "*/ x");
    ASSERT_EQ(s.code, 0);
    // Quote, content, quote, comment and x: neither long item may be split into several words.
    ASSERT_EQ(s.words.size(), 5u);
    EXPECT_EQ(s.words[1], (Word{lit, S}));
    EXPECT_EQ(s.words[3], (Word{"/*" + lit + "*/", C}));

    // A line count over long tokens: the error of the last line.
    s = scan("'" + lit + "' \"");
    EXPECT_EQ(s.code, -7);
    // The lone double quote after the string opens a name that never ends. Its line is 1 + 1049 =
    // 1050, which comes out only if the line ends inside the long string were all counted.
    EXPECT_EQ(s.line, 1 + static_cast<int32_t>(std::count(lit.begin(), lit.end(), '\n')));
}

/* The packed length keeps 24 bits; the word's own length and rebuilt text keep all of it. */
TEST(ClexScan, WordsLongerThan24Bits)
{
    rvi_t_clex_words::Arena a;
    // 16777221 bytes, five more than 24 bits can count.
    const std::string lit((1u << 24) + 5, 'w');
    sqlword_lst* lst = nullptr;
    ASSERT_EQ(clex_get_word_lst(nullptr, a.heap, ("'" + lit + "'").c_str(), &lst), 1);
    const sqlword* w = lst->first->next;
    // Only the low 24 bits of the length are packed, which leaves 5. Added whole, the length would
    // carry into the type byte and turn the string type 5 into the quote type 6. Code that needs
    // the real length must therefore use len.
    EXPECT_EQ(w->type_len, 0x05000005u);
    EXPECT_EQ(w->len, lit.size());
    EXPECT_EQ(rvi_t_clex_words::rebuild(lst), "'" + lit + "' ");
}

}  // namespace

}  // namespace rvi_t_clex_scan_test
