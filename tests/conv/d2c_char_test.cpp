// Character values to application text: measuring, cutting at whole characters, the
// terminator, the declared length of CHAR columns and the UTF-16 form.

#include "conv/d2c_char.h"
#include "text/charset.h"

#include "d2c_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace rvi_t_d2c_char_test { // own names: the test programs are unity builds

using namespace d2ctest;

namespace {

// U+4E2D U+6587 U+5B57 in UTF-8 and in GBK.
const std::string kZhUtf8 = "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97";
// The same three characters take nine bytes in UTF-8, three each, and six in GBK, two each. The
// cases cut with substr at these steps: the first four GBK bytes are two whole characters, while
// the first five UTF-8 bytes end inside the second character.
const std::string kZhGbk = "\xD6\xD0\xCE\xC4\xD7\xD6";

// One conversion to C type 0 and the answer it must give. check builds a context from the first
// four fields, converts src into a buffer of cap bytes and compares the result with the rest of
// the row.
struct Row {
    int32_t client, server; // code pages
    uint8_t term, chk;      // terminator and character check
    dtype_info dt;
    std::string src;
    int64_t cap;
    int32_t rc;
    std::string out; // the buffer's first bytes after the call (terminator included)
    // needed is the length of the whole result in the client's bytes, told even when the text is
    // cut. Like stored, it leaves the terminator out. For a CHAR column copied without conversion
    // it is the declared length, unless the value is longer.
    int64_t needed, stored;
    // Counted in the server's bytes, so it differs from stored where the two code pages use
    // different widths: four GBK bytes stored come from six UTF-8 bytes consumed.
    uint32_t consumed;
    const char* why;
};

void check(const Row& r)
{
    Ctx ctx(r.client, r.server);
    ctx.z.term = r.term;
    ctx.z.chr_chk = r.chk;
    std::vector<uint8_t> buf;
    Res res = convert(r.dt, bytes(r.src), 0, r.cap, &ctx.z, &buf);
    EXPECT_EQ(res.rc, r.rc) << r.why;
    // When the expected code is negative, neither the lengths nor the buffer are looked at, so the
    // zeros and the empty text in such a row state no expectation.
    if (r.rc < 0)
        return;
    EXPECT_EQ(res.needed, r.needed) << r.why;
    EXPECT_EQ(res.stored, r.stored) << r.why;
    EXPECT_EQ(res.consumed, r.consumed) << r.why;
    // Fatal on purpose: the prefix on the next line needs a buffer that holds at least as many
    // bytes as the row expects.
    ASSERT_LE(r.out.size(), buf.size()) << r.why;
    EXPECT_EQ(prefix(buf, r.out.size()), bytes(r.out)) << r.why;
    // Nothing beyond the stored bytes and the terminator is touched.
    for (size_t i = r.out.size(); i < buf.size(); ++i)
        EXPECT_EQ(buf[i], 0xA5) << r.why << " byte " << i;
}

// The room for text is the capacity less one byte for the terminator, rounded down to whole
// characters. Capacity 5 leaves 4 bytes, which is two GBK characters; the third fits from 6 + 1 =
// 7 on, the capacity of the second row. Measuring does not stop at the cut, so needed stays 6 in
// both.
TEST(DchrText, ConvertedMeasuredAndCutAtWholeCharacters)
{
    const dtype_info vchr = dtype(DT_VARCHAR, 32);
    // The five-byte UTF-8 text holds one whole character and two bytes of the next. Converted
    // without the check it yields 2 bytes from 3 consumed and plain success, since needed counts
    // just the whole character; between equal code pages all 5 bytes pass. At capacity 0 not even
    // the terminator is written, yet needed is still told.
    const Row rows[] = {
        {PG_GBK, PG_UTF8, 1, 0, vchr, kZhUtf8, 5, RVI_WARN_STRING_TRUNCATE, kZhGbk.substr(0, 4) + '\0', 6, 4,
         6, "UTF-8 server, GBK client: two whole characters and the terminator fit in 5 bytes"},
        {PG_GBK, PG_UTF8, 1, 0, vchr, kZhUtf8, 7, RVI_WARN_SUCCESS, kZhGbk + '\0', 6, 6, 9, "all of it"},
        {PG_GBK, PG_UTF8, 0, 0, vchr, kZhUtf8, 6, RVI_WARN_SUCCESS, kZhGbk, 6, 6, 9,
         "no terminator: six bytes suffice"},
        {PG_GBK, PG_UTF8, 1, 0, vchr, kZhUtf8, 1, RVI_WARN_STRING_TRUNCATE, std::string(1, '\0'), 6, 0, 0,
         "room for the terminator only"},
        {PG_GBK, PG_UTF8, 1, 0, vchr, kZhUtf8.substr(0, 5), 16, RVI_WARN_SUCCESS, kZhGbk.substr(0, 2) + '\0',
         2, 2, 3, "without the character check a cut last character is dropped"},
        {PG_GBK, PG_UTF8, 1, 1, vchr, kZhUtf8.substr(0, 5), 16, RVI_ERR_STRING_INCOMPLETE, "", 0, 0, 0,
         "with it the text is refused"},
        {PG_UTF8, PG_GBK, 1, 0, vchr, kZhGbk, 8, RVI_WARN_STRING_TRUNCATE, kZhUtf8.substr(0, 6) + '\0', 9, 6,
         4, "GBK server, UTF-8 client"},
        {PG_UTF8, PG_GBK, 1, 1, vchr, kZhGbk.substr(0, 3), 8, RVI_ERR_STRING_INCOMPLETE, "", 0, 0, 0,
         "a GBK text cut inside a character, checked"},
        {PG_GBK, PG_GB18030, 1, 0, vchr, "a\xD6\xD0", 8, RVI_WARN_SUCCESS, "a\xD6\xD0" + std::string(1, '\0'),
         3, 3, 3, "GB18030 server, GBK client"},
        {PG_UTF8, PG_UTF8, 1, 0, vchr, kZhUtf8.substr(0, 5), 16, RVI_WARN_SUCCESS,
         kZhUtf8.substr(0, 5) + '\0', 5, 5, 5, "no conversion: bytes are copied, a cut character too"},
        {PG_GBK, PG_UTF8, 1, 0, vchr, "abc", 0, RVI_WARN_STRING_TRUNCATE, "", 3, 0, 0, "capacity 0"},
    };
    for (const Row& r : rows)
        check(r);
}

TEST(DchrText, PlainCopyAndTheTerminator)
{
    const dtype_info vchr = dtype(DT_VARCHAR, 32);
    // The expected texts are built with an explicit length because a std::string made from a bare
    // literal ends at the first zero byte. The terminator would then drop out of the comparison
    // and be taken for a byte that should still hold 0xA5.
    const Row rows[] = {
        {PG_UTF8, PG_UTF8, 1, 0, vchr, "abcde", 5, RVI_WARN_STRING_TRUNCATE, std::string("abcd\0", 5), 5, 4,
         4, "5 bytes into 5 with a terminator"},
        {PG_UTF8, PG_UTF8, 1, 0, vchr, "abcde", 6, RVI_WARN_SUCCESS, std::string("abcde\0", 6), 5, 5, 5,
         "into 6"},
        {PG_UTF8, PG_UTF8, 0, 0, vchr, "abcde", 5, RVI_WARN_SUCCESS, "abcde", 5, 5, 5,
         "terminator off: 5 into 5, no zero byte"},
        {PG_UTF8, PG_UTF8, 0, 0, vchr, "abcde", 3, RVI_WARN_STRING_TRUNCATE, "abc", 5, 3, 3,
         "terminator off, cut"},
        {PG_UTF8, PG_UTF8, 1, 0, vchr, "a  ", 8, RVI_WARN_SUCCESS, std::string("a  \0", 4), 3, 3, 3,
         "trailing blanks are kept"},
        {PG_UTF8, PG_UTF8, 1, 0, vchr, "", 4, RVI_WARN_SUCCESS, std::string(1, '\0'), 0, 0, 0, "empty value"},
    };
    for (const Row& r : rows)
        check(r);
}

// needed is the larger of the declared length and the value's length: 10 for three bytes in a
// CHAR(10), 5 for five bytes in a CHAR(2). A needed above stored is therefore no sign of a cut by
// itself; the first two rows give 10 against 3 and still return success.
TEST(DchrText, CharColumnsTellTheirDeclaredLengthWithoutConversion)
{
    // Applications read the length of a CHAR(10) column copied as it is as the column's width,
    // although only the value's own bytes are written.
    const Row rows[] = {
        {PG_UTF8, PG_UTF8, 1, 0, dtype(DT_CHAR, 10), "abc", 20, RVI_WARN_SUCCESS, std::string("abc\0", 4), 10,
         3, 3, "CHAR(10), value of 3 bytes, no conversion"},
        {PG_UTF8, PG_UTF8, 1, 0, dtype(DT_CHAR_NOPAD, 10), "abc", 20, RVI_WARN_SUCCESS,
         std::string("abc\0", 4), 10, 3, 3, "CHAR stored unpadded likewise"},
        {PG_GBK, PG_UTF8, 1, 0, dtype(DT_CHAR, 10), "abc", 20, RVI_WARN_SUCCESS, std::string("abc\0", 4), 3,
         3, 3, "with a conversion mode the converted length"},
        {PG_UTF8, PG_UTF8, 1, 0, dtype(DT_VARCHAR, 10), "abc", 20, RVI_WARN_SUCCESS, std::string("abc\0", 4),
         3, 3, 3, "VARCHAR: the value's length"},
        {PG_UTF8, PG_UTF8, 1, 0, dtype(DT_CLOB, 10), "abc", 20, RVI_WARN_SUCCESS, std::string("abc\0", 4), 3,
         3, 3, "TEXT: the value's length"},
        {PG_UTF8, PG_UTF8, 1, 0, dtype(DT_CHAR, 2), "abcde", 3, RVI_WARN_STRING_TRUNCATE,
         std::string("ab\0", 3), 5, 2, 2, "a value longer than its declared length tells its own length"},
    };
    for (const Row& r : rows)
        check(r);
}

// Asks for the length alone, with no buffer to write to. A value that has bytes answers with the
// truncation code and its length. An empty one answers with success when copied, but with the
// truncation code when a conversion lies between, although needed is 0 both times.
TEST(DchrText, NoDestination)
{
    // The server's code page is UTF-8 in all rows, so client alone decides whether the text is
    // copied or converted.
    struct {
        int32_t client;
        dtype_info dt;
        std::string src;
        int32_t rc;
        int64_t needed;
        const char* why;
    } rows[] = {
        {PG_UTF8, dtype(DT_VARCHAR, 8), "", RVI_WARN_SUCCESS, 0, "empty, no conversion"},
        {PG_GBK, dtype(DT_VARCHAR, 8), "", RVI_WARN_STRING_TRUNCATE, 0, "empty, with a conversion"},
        {PG_UTF8, dtype(DT_VARCHAR, 8), "abc", RVI_WARN_STRING_TRUNCATE, 3, "a value"},
        {PG_GBK, dtype(DT_VARCHAR, 8), kZhUtf8, RVI_WARN_STRING_TRUNCATE, 6, "the converted length"},
        {PG_UTF8, dtype(DT_CHAR, 8), "", RVI_WARN_SUCCESS, 8, "an empty CHAR(8) still tells 8"},
    };
    for (const auto& r : rows) {
        Ctx ctx(r.client, PG_UTF8);
        // The capacity of 16 would hold each of these values with its terminator, so the
        // truncation codes come from the missing destination and not from a lack of room.
        Res res = convert(r.dt, bytes(r.src), 0, 16, &ctx.z, nullptr, true);
        EXPECT_EQ(res.rc, r.rc) << r.why;
        EXPECT_EQ(res.needed, r.needed) << r.why;
        EXPECT_EQ(res.stored, 0) << r.why;
        // Nothing counts as consumed by a measuring call, so a caller that allocates needed bytes
        // afterwards still has to convert the value from its first byte.
        EXPECT_EQ(res.consumed, 0u) << r.why;
    }
}

// ---------------------------------------------------------------- UTF-16

struct U16Row {
    // The client side has no field here because the test sets it to UTF-16 for all rows.
    int32_t server;
    std::string src;
    int64_t cap;
    int32_t rc;
    std::vector<uint8_t> out;
    // Both are bytes, not units, without the two zero bytes at the end: six letters need 12, and a
    // cut after three letters stores 6.
    int64_t needed, stored;
    uint32_t consumed;
    const char* why;
};

// The room is the capacity less two bytes for the zero unit, rounded down to an even number.
// Capacity 13 leaves 11, so 10 bytes or five letters are stored; capacity 7 leaves 5, so 4 bytes
// or two characters. Below 2 the zero unit itself does not fit and the buffer stays as it was.
TEST(DchrUtf16, WholeUnitsAndTwoZeroBytes)
{
    const std::vector<uint8_t> z2 = {0, 0};
    std::vector<uint8_t> zh16;
    for (uint16_t u : {0x4E2D, 0x6587, 0x5B57}) {
        uint8_t b[2];
        // memcpy takes the unit's bytes as they lie in memory, so the expected text is in the byte
        // order of the machine that runs the test.
        memcpy(b, &u, 2);
        zh16.push_back(b[0]);
        zh16.push_back(b[1]);
    }
    // The four-byte text ends one byte into its second character and is refused as a whole, not
    // cut back to the first. In the last row the text is plain ASCII and is still refused: the
    // server's code page decides, whatever the characters are.
    const U16Row rows[] = {
        {PG_UTF8, "abcdef", 8, RVI_WARN_STRING_TRUNCATE, utf16("abc") + z2, 12, 6, 3,
         "capacity 8: three letters and two zero bytes"},
        {PG_UTF8, "abcdef", 1, RVI_WARN_STRING_TRUNCATE, {}, 12, 0, 0, "capacity 1: nothing written"},
        {PG_UTF8, "abcdef", 0, RVI_WARN_STRING_TRUNCATE, {}, 12, 0, 0, "capacity 0: nothing written"},
        {PG_UTF8, "abcdef", 2, RVI_WARN_STRING_TRUNCATE, z2, 12, 0, 0, "room for the zero bytes only"},
        {PG_UTF8, "abcdef", 14, RVI_WARN_SUCCESS, utf16("abcdef") + z2, 12, 12, 6, "all of it"},
        {PG_UTF8, "abcdef", 13, RVI_WARN_STRING_TRUNCATE, utf16("abcde") + z2, 12, 10, 5,
         "an odd capacity holds whole units"},
        {PG_UTF8, kZhUtf8, 7, RVI_WARN_STRING_TRUNCATE, prefix(zh16, 4) + z2, 6, 4, 6, "UTF-8 server"},
        {PG_GBK, kZhGbk, 8, RVI_WARN_SUCCESS, zh16 + z2, 6, 6, 6, "GBK server"},
        {PG_UTF8,
         kZhUtf8.substr(0, 4),
         16,
         RVI_ERR_STRING_INCOMPLETE,
         {},
         0,
         0,
         0,
         "a text that ends inside a character"},
        {PG_BIG5,
         "abc",
         16,
         CHARSET_CVT_UNSUPPORTED,
         {},
         0,
         0,
         0,
         "a server code page without a UTF-16 road"},
    };
    for (const U16Row& r : rows) {
        Ctx ctx(PG_UTF8, r.server);
        // The context is built for a UTF-8 client and this one field is changed afterwards. The C
        // type passed below stays 0, so it is the client code that selects the UTF-16 form.
        ctx.z.client_code = PG_UTF16;
        for (uint8_t term : {1, 0}) { // UTF-16 always ends with its zero bytes
            ctx.z.term = term;
            std::vector<uint8_t> buf;
            Res res = convert(dtype(DT_VARCHAR, 32), bytes(r.src), 0, r.cap, &ctx.z, &buf);
            EXPECT_EQ(res.rc, r.rc) << r.why;
            // Goes on with the other terminator setting instead of leaving the test, so a refused
            // row is tried both ways and the rows after it still run.
            if (r.rc < 0)
                continue;
            EXPECT_EQ(res.needed, r.needed) << r.why;
            EXPECT_EQ(res.stored, r.stored) << r.why;
            EXPECT_EQ(res.consumed, r.consumed) << r.why;
            EXPECT_EQ(prefix(buf, r.out.size()), r.out) << r.why;
            // Covers the odd byte too: at capacity 13 the text and the zero unit take 12 bytes,
            // and the thirteenth must still hold 0xA5.
            for (size_t i = r.out.size(); i < buf.size(); ++i)
                EXPECT_EQ(buf[i], 0xA5) << r.why << " byte " << i;
        }
    }
}

TEST(DchrUtf16, NoDestinationTellsTheUtf16Length)
{
    Ctx ctx(PG_UTF8, PG_UTF8);
    ctx.z.client_code = PG_UTF16;
    Res res = convert(dtype(DT_VARCHAR, 32), bytes(kZhUtf8 + "ab"), 0, 16, &ctx.z, nullptr, true);
    EXPECT_EQ(res.rc, RVI_WARN_STRING_TRUNCATE);
    // Three characters and two letters are five units, so 10 bytes, although the value has 11
    // bytes on the server. The closing zero unit is not counted.
    EXPECT_EQ(res.needed, 10);
}

// ASCII is itself in every code page the converters know, and between any two of them: the
// ground on which text of ASCII alone is copied instead of converted.
TEST(DchrAscii, EveryConverterGivesAsciiBackByteForByte)
{
    std::string all;
    // Starts at the zero byte, which must pass through the converters like any other character;
    // this works because they are given the length 128 and do not look for an end.
    for (int c = 0; c < 128; ++c)
        all += static_cast<char>(c);
    // Counts through the code page numbers, so a page numbered above PG_ISO_8859_11 is not covered
    // until this bound is raised.
    for (int32_t cp = PG_GBK; cp <= PG_ISO_8859_11; ++cp) {
        for (auto fn : {UtfToLocal, UtfToLocal_ex, LocalToUtf, LocalToUtf_ex}) {
            // Twice the input's size, so a converter that widened a character would show in
            // written rather than fail for lack of room.
            char out[256];
            uint32_t chars = 0, used = 0, written = 0;
            ASSERT_EQ(fn(all.data(), 128, cp, out, sizeof out, &chars, &used, &written), CHARSET_CVT_OK) << cp;
            ASSERT_EQ(written, 128u) << cp;
            EXPECT_EQ(std::string(out, written), all) << cp;
        }
    }
    char out[256];
    uint32_t chars = 0, used = 0, written = 0;
    // This converter takes no code page argument and so cannot join the list in the loop above.
    ASSERT_EQ(Gb18030ToGbk(all.data(), 128, out, sizeof out, &chars, &used, &written), CHARSET_CVT_OK);
    EXPECT_EQ(std::string(out, written), all);
}

// Random ASCII texts between every two code pages that convert, at every capacity, with and
// without the terminator and the character check: the copy gives what the converters give for
// ASCII (the bytes themselves, cut at the room, lengths and codes alike).
TEST(DchrAscii, CopiedLikeTheConvertersWouldWriteIt)
{
    // A fixed seed gives the same texts in each run, so a failure can be repeated.
    std::mt19937 rng(110);
    const dtype_info vchr = dtype(DT_VARCHAR, 64);
    for (int32_t client = PG_UTF8; client <= PG_ISO_8859_11; ++client) {
        for (int32_t server = PG_UTF8; server <= PG_ISO_8859_11; ++server) {
            Ctx probe(client, server);
            // Pairs for which the context finds no conversion are left out; they would test the
            // plain copy, which has its own cases above.
            if (probe.cp.from_svr == RVI_CNVT_NONE)
                continue;
            for (int i = 0; i < 40; ++i) {
                std::string src(rng() % 41, ' ');
                for (char& c : src)
                    c = static_cast<char>(rng() % 128);
                // Texts have 0 to 40 bytes and capacities run from 0 to 45, so a random pair may
                // be cut, fit exactly or leave bytes over that must stay untouched.
                const int64_t cap = static_cast<int64_t>(rng() % 46);
                const uint8_t term = static_cast<uint8_t>(rng() % 2), chk = static_cast<uint8_t>(rng() % 2);
                const int64_t n = static_cast<int64_t>(src.size());
                const int64_t room = term != 0 ? cap - 1 : cap;
                // With capacity 0 and a terminator, room is -1; testing the capacity first keeps
                // that out of substr below. With 7 bytes, capacity 5 and a terminator, room and w
                // are 4, the buffer gets four bytes and a zero, and needed stays 7.
                const int64_t w = cap == 0 ? 0 : std::min(n, room);
                std::string out = src.substr(0, static_cast<size_t>(w));
                if (term != 0 && cap > 0)
                    out += '\0';
                // Capacity 0 expects the truncation code even for an empty text, where w equals n.
                // chk is passed on but does not enter the expectation, because ASCII has no
                // character that could be cut in half.
                Row r{client, server, term, chk, vchr, src, cap,
                      cap == 0 || w < n ? RVI_WARN_STRING_TRUNCATE : RVI_WARN_SUCCESS, out, n,
                      w, static_cast<uint32_t>(w), "ascii"};
                SCOPED_TRACE(std::to_string(client) + " <- " + std::to_string(server) + " cap " +
                             std::to_string(cap) + " term " + std::to_string(term));
                check(r);
            }
        }
    }
}

} // namespace

}  // namespace rvi_t_d2c_char_test
