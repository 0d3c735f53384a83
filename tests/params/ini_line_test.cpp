// Lines of the configuration files: cutting lines out of an image, the empty-line test,
// the two NAME = value decoders and the small helpers beside them.
#include "params/ini_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rvi_t_ini_line_test { // own names: the test programs are unity builds

namespace {

// One step of the reader: the text it left in the line buffer, its return value (1 after a line
// end, 0 where the image ended first) and the offset at which the following read starts.
struct Taken {
    std::string text;
    int32_t result;
    uint32_t next;
};

// Every line of an image, as the readers walk it.
std::vector<Taken> walk(const std::string& image)
{
    // The loop feeds each returned offset back in as the next start, so an empty image yields no
    // lines, and an image ending in a line end yields no extra empty one.
    std::vector<Taken> out;
    uint32_t size = static_cast<uint32_t>(image.size());
    uint32_t off = 0;
    while (off < size) {
        char line[INI_LINE_BUF];
        uint32_t next = 0;
        uint32_t left = size - off;
        // The limit is the smaller of the remaining bytes and INI_LINE_MAX, while the full size
        // goes in separately. The reader needs both: it stores no more than the limit but must
        // look past it to skip the rest of a long line.
        int32_t r =
            ini_read_line(image.data(), off, line, left < INI_LINE_MAX ? left : INI_LINE_MAX, &next, size);
        // A failed EXPECT does not stop the function, and an ASSERT cannot be used in one that
        // returns a value. The break below therefore keeps a reader that stands still from looping
        // forever.
        EXPECT_GT(next, off) << "the reader always moves on";
        if (next <= off)
            break;
        // The text is copied into a string here because the buffer lives for one pass of the loop.
        out.push_back({line, r, next});
        off = next;
    }
    return out;
}

TEST(IniReadLine, LineEndsAndLastLineWithoutNewline)
{
    // The image has 8 bytes: CR at offset 3 and LF at 4, so the second line starts at 5.
    std::vector<Taken> t = walk("A=1\r\nB=2");
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].text, "A=1");
    EXPECT_EQ(t[0].result, 1);
    EXPECT_EQ(t[0].next, 5u) << "CR LF is one line end";
    EXPECT_EQ(t[1].text, "B=2");
    EXPECT_EQ(t[1].result, 0) << "no line end: the image ended first";
    EXPECT_EQ(t[1].next, 8u) << "the image size";
}

TEST(IniReadLine, ImagesToLines)
{
    // Each row gives the complete list of expected lines, so a surplus empty line fails as surely
    // as a lost one. In "A\r\r\nB\n" the first CR ends "A", and the CR LF that follows is a single
    // end, which makes one empty line.
    struct Case {
        const char* why;
        std::string image;
        std::vector<std::string> lines;
    } cases[] = {
        {"two empty lines", "\n\n", {"", ""}},
        {"blanks only", " \t \n", {""}},
        {"leading blanks skipped, trailing kept", "  \tA = 1 \nB", {"A = 1 ", "B"}},
        {"a lone CR ends a line and eats nothing", "A=1\rB=2\n", {"A=1", "B=2"}},
        {"CR CR LF: an empty line between", "A\r\r\nB\n", {"A", "", "B"}},
        {"LF CR: two line ends", "A\n\rB", {"A", "", "B"}},
        {"CR at the very end", "A\r", {"A"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        for (const Taken& t : walk(c.image))
            got.push_back(t.text);
        EXPECT_EQ(got, c.lines) << c.why;
    }
}

TEST(IniReadLine, LongLineIsCutAndTheRestSkipped)
{
    // The line feed is at offset 5000, so the next read must start at 5001 although just 4095
    // characters are kept. Starting where the text was cut would turn the remaining 905 into a
    // line of their own.
    std::string image = std::string(5000, 'x') + "\nNEXT=1\n";
    std::vector<Taken> t = walk(image);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].text, std::string(4095, 'x'));
    EXPECT_EQ(t[0].next, 5001u) << "past the long line's line feed";
    EXPECT_EQ(t[1].text, "NEXT=1");

    // Blanks count against the limit: 4,000 blanks leave room for 95 characters.
    t = walk(std::string(4000, ' ') + std::string(200, 'y') + "\r\nZ\n");
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].text, std::string(95, 'y'));
    EXPECT_EQ(t[1].text, "Z") << "the CR LF after the cut line is one line end";

    // A line of blanks beyond the limit is one empty line, not two lines.
    t = walk(std::string(5000, ' ') + "\nW=1\n");
    // The first read meets nothing but blanks up to the limit and still has to run on to the line
    // feed. Only then does W=1 come second.
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].text, "");
    EXPECT_EQ(t[1].text, "W=1");
}

TEST(IniReadLine, ExactlyTheLimitThenNewline)
{
    // The line feed at offset 4095 is the first byte outside the limit. It still belongs to the
    // full line; left behind, it would show up as an empty line before "B".
    std::string image = std::string(4095, 'a') + "\nB\n";
    std::vector<Taken> t = walk(image);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].text.size(), 4095u);
    EXPECT_EQ(t[1].text, "B");
}

TEST(IniReadLine, BadArgumentsTakeNothing)
{
    char line[INI_LINE_BUF] = "junk";
    // A value that is neither the start nor the size, so the checks show that a refused call moves
    // the offset to the image size. A caller looping on it then comes to an end.
    uint32_t next = 7;
    EXPECT_EQ(ini_read_line(nullptr, 0, line, 10, &next, 10), 0);
    EXPECT_STREQ(line, "");
    EXPECT_EQ(next, 10u);
    EXPECT_EQ(ini_read_line("abc", 3, line, 10, &next, 3), 0) << "start at the end";
    EXPECT_EQ(next, 3u);
    EXPECT_EQ(ini_read_line("abc", 0, nullptr, 10, &next, 3), 0);
    // A limit larger than the image is cut to the image.
    EXPECT_EQ(ini_read_line("ab", 0, line, 4095, &next, 2), 0);
    EXPECT_STREQ(line, "ab");
    EXPECT_EQ(next, 2u);
}

TEST(IniIsEmptyLine, Table)
{
    // Blanks are skipped before the comment mark is looked for. Text ahead of the mark makes the
    // line count, and so does a bare "=", though the decoders refuse it.
    struct Case {
        const char* line;
        int32_t want;
    } cases[] = {
        {"", 1},  {"   \t", 1},   {"#c", 1},  {"  ;c", 1}, {"\t# x = 1", 1},
        {"A", 0}, {"  A # c", 0}, {"[s]", 0}, {"=", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini_is_empty_line(c.line), c.want) << "'" << c.line << "'";
    EXPECT_EQ(ini_is_empty_line(nullptr), 1);
}

// What one decoder should give. In the rows with result 0 both strings are empty, so a refused
// line must clear the caller's buffers.
struct Decoded {
    int32_t result;
    const char* name;
    const char* value;
};

TEST(IniDecodeLine, BothDecodersOnTheEdgeTable)
{
    // The plain decoder ends a value at "#" or ";" and resolves quotes; the ex decoder ends it at
    // "#" alone and keeps quotes as text. So 'a#b' gives a#b in one and 'a in the other. Blanks
    // alone after the equals sign are refused, yet a comment there gives an empty value.
    struct Case {
        const char* line;
        Decoded plain;
        Decoded ex;
    } cases[] = {
        {"NAME=1", {1, "NAME", "1"}, {1, "NAME", "1"}},
        {"NAME\t=\t1\t", {1, "NAME", "1"}, {1, "NAME", "1"}},
        {"NAME = 1 # c", {1, "NAME", "1"}, {1, "NAME", "1"}},
        {"NAME = 1;c", {1, "NAME", "1"}, {1, "NAME", "1;c"}},
        {"NAME = 'a b' # c", {1, "NAME", "a b"}, {1, "NAME", "'a b'"}},
        {"NAME = 'it''s'", {1, "NAME", "it's"}, {1, "NAME", "'it''s'"}},
        {"NAME = 'abc", {0, "", ""}, {1, "NAME", "'abc"}},
        {"NAME = ''", {1, "NAME", ""}, {1, "NAME", "''"}},
        {"NAME = #c", {1, "NAME", ""}, {1, "NAME", ""}},
        {"NAME =  \t ", {0, "", ""}, {0, "", ""}},
        {"= 1", {0, "", ""}, {0, "", ""}},
        {"NAME", {0, "", ""}, {0, "", ""}},
        {"NAME==1", {1, "NAME", "=1"}, {1, "NAME", "=1"}},
        {"N A = x", {1, "N A", "x"}, {1, "N A", "x"}},
        {"NAME = 'a'b", {1, "NAME", "a"}, {1, "NAME", "'a'b"}},
        {"NAME = 'a#b'", {1, "NAME", "a#b"}, {1, "NAME", "'a"}},
        // Beyond the table: a lone opening quote, a quote inside an unquoted value, a
        // semicolon inside quotes, and an empty line.
        {"NAME = '", {1, "NAME", ""}, {1, "NAME", "'"}},
        {"NAME = it's", {1, "NAME", "it's"}, {1, "NAME", "it's"}},
        {"NAME = 'a;b' ;c", {1, "NAME", "a;b"}, {1, "NAME", "'a;b' ;c"}},
        {"", {0, "", ""}, {0, "", ""}},
    };
    for (const Case& c : cases) {
        for (bool ex : {false, true}) {
            // Old text in both buffers shows whether a decoder really writes them when it returns
            // 0.
            char name[INI_LINE_BUF] = "stale";
            char value[INI_LINE_BUF] = "stale";
            int32_t r = ex ? ini_decode_line_ex(c.line, name, value) : ini_decode_line(c.line, name, value);
            const Decoded& want = ex ? c.ex : c.plain;
            EXPECT_EQ(r, want.result) << (ex ? "ex: " : "plain: ") << c.line;
            EXPECT_STREQ(name, want.name) << (ex ? "ex: " : "plain: ") << c.line;
            EXPECT_STREQ(value, want.value) << (ex ? "ex: " : "plain: ") << c.line;
        }
    }
}

TEST(IniDecodeLine, LongestLineFitsTheBuffers)
{
    // 2000 + 1 + 2094 makes 4095 characters, the longest text the reader hands over, so name and
    // value buffers of INI_LINE_BUF are large enough for its lines.
    std::string line = std::string(2000, 'n') + "=" + std::string(2094, 'v');
    ASSERT_EQ(line.size(), 4095u);
    char name[INI_LINE_BUF];
    char value[INI_LINE_BUF];
    EXPECT_EQ(ini_decode_line(line.c_str(), name, value), 1);
    EXPECT_EQ(std::string(name).size(), 2000u);
    EXPECT_EQ(std::string(value).size(), 2094u);
}

TEST(IniLineHelpers, NewlinePathNamePrime)
{
    EXPECT_EQ(ini_is_newline("\n"), 1);
    EXPECT_EQ(ini_is_newline("\r"), 2);
    EXPECT_EQ(ini_is_newline("a"), 0);
    EXPECT_EQ(ini_is_newline(nullptr), 0);

    char buf[64];
    // The result keeps the slash in front of the name; a path without a slash is copied whole.
    EXPECT_EQ(ini_path_get_name("/opt/zv/zvmal.ini", buf), 0);
    EXPECT_STREQ(buf, "/zvmal.ini");
    ini_path_get_name("zvmal.ini", buf);
    EXPECT_STREQ(buf, "zvmal.ini");
    ini_path_get_name("dir/", buf);
    EXPECT_STREQ(buf, "/");

    // The result is the smallest prime not below n, with 0 and 1 returned unchanged: 24 gives 29.
    // 4294967291 is the largest prime that fits 32 bits, so one more has no answer and gives 0.
    struct Case {
        uint32_t n, want;
    } primes[] = {{0, 0},          {1, 1},   {2, 2},   {3, 3},       {4, 5},       {5, 5},
                  {8, 11},         {24, 29}, {25, 29}, {1000, 1009}, {7919, 7919}, {4294967291u, 4294967291u},
                  {4294967292u, 0}};
    for (const Case& c : primes)
        EXPECT_EQ(ini_find_prime(c.n), c.want) << c.n;
}

// The writers' side: every value written with append_line_value after "NAME = " comes back
// from ini_decode_line as it was; the bare form is kept for values that read back bare.
TEST(IniLineWrite, ValuesReadBackAsWritten)
{
    struct Row {
        const char* value;
        bool bare; // written without quotes
        const char* why;
    } rows[] = {
        {"plain", true, "nothing to quote"},
        {"", true, "empty"},
        {"a b", true, "a blank inside"},
        {"a#b", false, "comment mark"},
        {"a;b", false, "the other comment mark"},
        {"'a", false, "a quote first would open a quoted value"},
        {"a'b", true, "a quote inside is taken as it is"},
        {"it''s '", true, "quotes inside and at the end are taken as they are"},
        {"'it''s'", false, "a quoted-looking value is quoted with its quotes doubled"},
        {" a", false, "a blank first"},
        {"a ", false, "a blank last"},
        {"a\t", false, "a tab last"},
        {"=x=", true, "equals signs after the first"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(rvi::params::value_reads_back_bare(r.value, true), r.bare);
        std::string line = "KEY = ";
        ASSERT_TRUE(rvi::params::append_line_value(line, r.value));
        // The line equals the bare form exactly when no quotes were added, which ties the writer's
        // choice to the prediction checked above.
        EXPECT_EQ(line == std::string("KEY = ") + r.value, r.bare) << line;
        // The comment also lets the empty value pass: "KEY = " with nothing but blanks behind it
        // would be refused by the decoder.
        line += "   # a comment after it";
        char name[INI_LINE_BUF], value[INI_LINE_BUF];
        ASSERT_EQ(ini_decode_line(line.c_str(), name, value), 1) << line;
        EXPECT_STREQ(value, r.value) << line;
    }
    std::string line;
    EXPECT_FALSE(rvi::params::append_line_value(line, "a\nb")) << "no form carries a line end";
    EXPECT_FALSE(rvi::params::append_line_value(line, "a\r"));
    EXPECT_EQ(line, "") << "nothing appended";
    // Without quoting only "#" ends a value.
    EXPECT_TRUE(rvi::params::value_reads_back_bare("a;b", false));
    // These answers match the ex decoder, for which a semicolon and a leading quote are plain
    // text. A trailing blank is lost either way.
    EXPECT_TRUE(rvi::params::value_reads_back_bare("'a", false));
    EXPECT_FALSE(rvi::params::value_reads_back_bare("a#b", false));
    EXPECT_FALSE(rvi::params::value_reads_back_bare("a ", false));
}

TEST(IniLineWrite, SectionNamesReadBackAsWritten)
{
    // Brackets, line ends, an empty name and a blank at either end are refused, while comment
    // marks and a leading tab are accepted. The limit is inclusive: with 4, "abcd" passes and
    // "abcde" does not.
    struct Row {
        const char* name;
        size_t max;
        bool ok;
    } rows[] = {
        {"S1", 128, true},       {"a#b;c", 128, true},  {"\tt", 128, true}, {"", 128, false},
        {"a]b", 128, false},     {"a[b", 128, false},   {" a", 128, false}, {"a ", 128, false},
        {"a\nb", 128, false},    {"abcd", 4, true},     {"abcde", 4, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(rvi::params::section_name_reads_back(r.name, r.max), r.ok) << r.name;
}

} // namespace

}  // namespace rvi_t_ini_line_test
