// ROWID forms: text <-> binary against vectors worked out from the bit
// layout, refusals, the undefined and zero ROWIDs, comparison and the old
// 64-bit form by layout.
#include "calc/rowid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace rvi_t_rowid_test { // own names: the test programs are unity builds

namespace {

using Bytes = std::vector<uint8_t>;

// Reads two hex digits per byte and stops when either digit of a pair is missing, so an odd last
// digit is dropped without a report. Testing hex[i] first keeps the look at hex[i + 1] inside the
// string.
Bytes hex_bytes(const char* hex)
{
    Bytes b;
    for (size_t i = 0; hex[i] != '\0' && hex[i + 1] != '\0'; i += 2)
        b.push_back(static_cast<uint8_t>(std::stoul(std::string(hex + i, 2), nullptr, 16)));
    return b;
}

// Turns bytes into text so that a failed comparison prints both sides in hex. Bytes FF 01 give "FF
// 01 ", with a blank after the last byte too, which lets two results be joined and compared as
// one.
std::string show(const Bytes& b)
{
    std::string s;
    // Two digits, the blank and the terminator fill the four characters exactly.
    char t[4];
    for (uint8_t c : b) {
        snprintf(t, sizeof t, "%02X ", c);
        s += t;
    }
    return s;
}

// The largest row number that the 12-byte form can hold: 2 bytes of node and 4 of partition leave
// 6 bytes, or 48 bits, for the row.
constexpr uint64_t kRow48 = (uint64_t{1} << 48) - 1;

// One ROWID in its three forms: text, 24 hex digits of binary, and the separate fields. The row is
// signed, so the undefined ROWID's 64 one bits are written as -1.
struct TextCase {
    const char* text;
    const char* bin;
    uint16_t node;
    uint32_t part;
    int64_t row;
    const char* why;
};

// Each text was derived by hand from the layout: char 0 six zero bits,
// chars 1-3 two zero bits and the node, chars 4-5 four zero bits and the
// partition's high byte, then three plain groups of three bytes.
const TextCase kTexts[] = {
    {"AAAAAAAAAAAAAAAAAA", "000000000000000000000000", 0, 0, 0, "zero ROWID"},
    {"AAABAAAAACAAAAAAD/", "0001000000020000000000FF", 1, 2, 255, "node 1, partition 2, row 255"},
    {"AAECADBAUGBwgJCgsM", "0102030405060708090A0B0C", 0x0102, 0x03040506, 0x0708090A0B0C, "bytes 01 to 0C"},
    {"AA+/D++/+//+/++A/B", "0FBFFEFBFFBFFFEFFEF80FC1", 0x0FBF, 0xFEFBFFBF, 0xFFEFFEF80FC1,
     "'+' and '/' in every group, largest high partition digit D"},
    {"AP/+C/AAA+/AAAAA+/", "FFFEBF00003EFC0000000FBF", 0xFFFE, 0xBF00003E, 0xFC0000000FBF,
     "largest first node digit P, '+' and '/' at other places"},
    {"AP//AAAP//////////", "FFFF0000FFFFFFFFFFFFFFFF", 0xFFFF, 0x0000FFFF, static_cast<int64_t>(kRow48),
     "all-ones row under a partition that is not all ones: not undefined"},
    {"AP//D/////////////", "FFFFFFFFFFFFFFFFFFFFFFFF", 0xFFFF, 0xFFFFFFFF, -1,
     "undefined ROWID: row number gets all 64 bits"},
};

// Takes each vector through every conversion: text to binary, binary to text, text to fields,
// fields to text, and the terminated encode. Both directions are compared with the hand-made
// values, so an error that cancels itself out in a round trip still shows.
TEST(RowidText, VectorsBothWays)
{
    for (const auto& c : kTexts) {
        SCOPED_TRACE(c.why);
        Bytes want = hex_bytes(c.bin);

        // The extra bytes lie beyond the room passed to the decoder. They must keep 0xA5, which
        // shows that the decoder writes 12 bytes and stops.
        Bytes bin(ZVRD_BIN_LEN + 4, 0xA5);
        EXPECT_EQ(zvrd_base64_to_zvrd_bin(c.text, 18, bin.data(), ZVRD_BIN_LEN), 12);
        EXPECT_EQ(show(Bytes(bin.begin(), bin.begin() + 12)), show(want));
        for (size_t k = 12; k < bin.size(); ++k)
            EXPECT_EQ(bin[k], 0xA5) << "byte " << k;

        char text[ZVRD_TEXT_LEN + 2];
        memset(text, '#', sizeof text);
        EXPECT_EQ(zvrd_base64_from_zvrd_bin(want.data(), 12, text, ZVRD_TEXT_LEN), 18);
        EXPECT_EQ(std::string(text, 18), c.text);
        EXPECT_EQ(text[18], '#') << "no terminator";

        zvrd rd{};
        EXPECT_EQ(zvrd_base64_to_zvrd(c.text, 18, &rd), 12);
        EXPECT_EQ(rd.node_no, c.node);
        EXPECT_EQ(rd.part_no, c.part);
        EXPECT_EQ(rd.row_no, c.row);

        // For the undefined vector the row goes in as -1 and the same text must come out, since
        // the text takes just the low 48 bits of the row.
        zvrd src{c.node, c.part, c.row};
        memset(text, '#', sizeof text);
        EXPECT_EQ(zvrd_base64_from_zvrd(&src, text, ZVRD_TEXT_LEN), 18);
        // Comparing 19 characters checks the text and the untouched '#' behind it in one step.
        EXPECT_EQ(std::string(text, 19), std::string(c.text) + "#");

        char z[ZVRD_TEXT_LEN + 2];
        memset(z, '#', sizeof z);
        EXPECT_EQ(zvrd_base64_encode(z, 19, c.node, c.part, c.row), 0);
        // Unlike the two calls above, this one ends its text with a zero byte and returns 0
        // instead of a length. The '\0' is added as a character because a "\0" literal would
        // append nothing; the '#' after it shows that writing stopped there.
        EXPECT_EQ(std::string(z, 20), std::string(c.text) + '\0' + "#");

        EXPECT_EQ(zvrd_base64_is_valid(c.text, 18, 0), ZVRD_TEXT_VALID);
    }
}

// Pins down when a ROWID counts as undefined. The binary form has just 48 row bits, so reading
// twelve FF bytes has to widen the row to 64 one bits to equal zvrd_undef_create(). With a
// partition of 0x0000FFFF the row stays at 2^48 - 1 and the two differ.
TEST(RowidText, UndefinedAndZero)
{
    zvrd u = zvrd_undef_create();
    EXPECT_EQ(u.node_no, 0xFFFF);
    EXPECT_EQ(u.part_no, 0xFFFFFFFFu);
    EXPECT_EQ(static_cast<uint64_t>(u.row_no), ~uint64_t{0});
    zvrd z = zvrd_zero_create();
    EXPECT_EQ(z.node_no, 0);
    EXPECT_EQ(z.part_no, 0u);
    EXPECT_EQ(z.row_no, 0);

    zvrd rd{};
    ASSERT_EQ(zvrd_base64_to_zvrd("AP//D/////////////", 18, &rd), 12);
    EXPECT_TRUE(zvrd_is_equal(rd, u));
    ASSERT_EQ(zvrd_base64_to_zvrd("AP//AAAP//////////", 18, &rd), 12);
    EXPECT_FALSE(zvrd_is_equal(rd, u));

    uint8_t bin[12];
    zvrd_to_bin(&u, bin);
    EXPECT_EQ(show(Bytes(bin, bin + 12)), show(Bytes(12, 0xFF)));
    // The 13th byte starts as 0 and has to stay 0; a write of one byte too many would turn it into
    // FF.
    uint8_t quick[13];
    memset(quick, 0, sizeof quick);
    zvrd_undef_to_bin(quick);
    EXPECT_EQ(show(Bytes(quick, quick + 13)), show(Bytes(bin, bin + 12)) + show(Bytes(1, 0)))
        << "the undefined ROWID's bytes, and nothing past them";
    zvrd back{};
    zvrd_from_bin(bin, &back);
    EXPECT_TRUE(zvrd_is_equal(back, u));
    EXPECT_EQ(zvrd_dop_check_valid(), 1);
}

// The length is kept apart from the text so that a case can pass -1. A std::string holds the text
// because one case has a zero byte inside it.
struct Refusal {
    std::string text;
    int32_t len;
    int32_t valid; // what zvrd_base64_is_valid answers
    const char* why;
};

// Sets the decoders beside zvrd_base64_is_valid, which is less strict. It answers 2 for text of
// the right length and alphabet even when fixed-zero bits are set: 'B' as character 0 gets 2, yet
// both decoders return -1. An answer of 2 therefore doesn't promise that the text will decode.
TEST(RowidText, Refusals)
{
    const std::string ok(18, 'A');
    // Changes one character of the zero ROWID's text, so a refusal can come from that character
    // alone. 'A' stands for 0, 'E' for 4, 'Q' for 16 and 'g' for 32, which is how the cases choose
    // a single bit. Character 1 may go up to 'P' (15) and character 4 up to 'D' (3).
    auto with = [&](size_t at, char c) {
        std::string s = ok;
        s[at] = c;
        return s;
    };
    const Refusal cases[] = {
        {with(0, 'B'), 18, 2, "fixed-zero bit in character 0"},
        {with(0, '/'), 18, 2, "character 0 all ones"},
        {with(1, 'Q'), 18, 2, "bit 4 of character 1 (above the node)"},
        {with(1, 'g'), 18, 2, "bit 5 of character 1"},
        {with(4, 'E'), 18, 2, "bit 2 of character 4"},
        {with(4, 'Q'), 18, 2, "bit 4 of character 4"},
        {with(4, 'g'), 18, 2, "bit 5 of character 4"},
        {with(7, '*'), 18, 0, "'*' is outside the alphabet"},
        {with(17, ' '), 18, 0, "blank"},
        {with(12, '='), 18, 0, "padding character"},
        {with(9, '-'), 18, 0, "URL-safe alphabet is not this one"},
        {with(3, '\0'), 18, 0, "zero byte inside the length"},
        {with(15, '\xC3'), 18, 0, "byte above 127"},
        {std::string(), 0, 0, "length 0"},
        {std::string(17, 'A'), 17, 0, "length 17"},
        {std::string(19, 'A'), 19, 0, "length 19"},
        {ok, -1, 0, "negative length"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Exactly len bytes on the heap: a read past the length shows under
        // AddressSanitizer.
        std::vector<char> exact(c.text.begin(), c.text.end());
        // data() of an empty vector may be null. Passing "" makes the zero length the reason for
        // the refusal, not a missing pointer.
        const char* t = exact.empty() ? "" : exact.data();
        uint8_t bin[12];
        memset(bin, 0x5A, sizeof bin);
        EXPECT_EQ(zvrd_base64_to_zvrd_bin(t, c.len, bin, 12), -1);
        EXPECT_EQ(show(Bytes(bin, bin + 12)), show(Bytes(12, 0x5A))) << "refused text writes nothing";
        zvrd rd{7, 7, 7};
        EXPECT_EQ(zvrd_base64_to_zvrd(t, c.len, &rd), -1);
        EXPECT_EQ(zvrd_base64_is_valid(t, c.len, 0), c.valid);
    }
    EXPECT_EQ(zvrd_base64_is_valid(ok.c_str(), 18, 1), 0) << "nonzero count";
    EXPECT_EQ(zvrd_base64_is_valid(nullptr, 18, 0), 0);
}

// Checks the sizes just below the limits: 11 bytes for a 12-byte binary and 17 characters for an
// 18-character text. The terminated encode needs 19, so the 18 that is enough for
// zvrd_base64_from_zvrd is refused there.
TEST(RowidText, RoomAndPointerChecks)
{
    const char* t = "AAECADBAUGBwgJCgsM";
    uint8_t bin[12];
    EXPECT_EQ(zvrd_base64_to_zvrd_bin(t, 18, bin, 11), -1);
    EXPECT_EQ(zvrd_base64_to_zvrd_bin(nullptr, 18, bin, 12), -1);
    EXPECT_EQ(zvrd_base64_to_zvrd_bin(t, 18, nullptr, 12), -1);
    EXPECT_EQ(zvrd_base64_to_zvrd(t, 18, nullptr), -1);

    char text[19];
    EXPECT_EQ(zvrd_base64_from_zvrd_bin(bin, 11, text, 18), -1);
    EXPECT_EQ(zvrd_base64_from_zvrd_bin(bin, 12, text, 17), -1);
    zvrd rd{1, 2, 3};
    EXPECT_EQ(zvrd_base64_from_zvrd(&rd, text, 17), -1);
    EXPECT_EQ(zvrd_base64_from_zvrd(nullptr, text, 18), -1);
    EXPECT_EQ(zvrd_base64_encode(text, 18, 1, 2, 3), -1) << "no room for the terminator";
}

TEST(RowidText, HighRowBitsAreNotWritten)
{
    // The binary and text forms keep 48 row bits.
    zvrd rd{1, 2, static_cast<int64_t>((uint64_t{0xABCD} << 48) | 5)};
    // The expected text is that of node 1, partition 2, row 5: the final 'F' is 5, and nothing of
    // 0xABCD appears.
    char text[18];
    ASSERT_EQ(zvrd_base64_from_zvrd(&rd, text, 18), 18);
    EXPECT_EQ(std::string(text, 18), "AAABAAAAACAAAAAAAF");
}

// Two round trips per turn, one starting from fields and one from raw bytes. The seed is fixed, so
// a failure comes back on the next run. ASSERT is used in the loop so that the first mismatch ends
// the test.
TEST(RowidText, RandomRoundTrips)
{
    std::mt19937_64 rng(20240527);
    for (int i = 0; i < 20000; ++i) {
        uint64_t r = rng();
        // The node comes from the top 16 bits of the draw and the partition from the low 32. The
        // row is masked to 48 bits because higher bits are lost in the text and the comparison
        // would then fail.
        zvrd rd{static_cast<uint16_t>(r >> 48), static_cast<uint32_t>(r),
                static_cast<int64_t>(rng() & kRow48)};
        char text[18];
        ASSERT_EQ(zvrd_base64_from_zvrd(&rd, text, 18), 18);
        ASSERT_EQ(zvrd_base64_is_valid(text, 18, 0), 2);
        zvrd back{};
        ASSERT_EQ(zvrd_base64_to_zvrd(text, 18, &back), 12);
        ASSERT_TRUE(zvrd_is_equal(rd, back)) << std::string(text, 18);

        uint8_t bin[12], bin2[12];
        // Any 12 bytes are a possible binary ROWID, so these draws need no mask. This half
        // compares bytes and does not pass through the widened row of the undefined ROWID.
        uint64_t a = rng(), b = rng();
        memcpy(bin, &a, 8);
        memcpy(bin + 8, &b, 4);
        ASSERT_EQ(zvrd_base64_from_zvrd_bin(bin, 12, text, 18), 18);
        ASSERT_EQ(zvrd_base64_to_zvrd_bin(text, 18, bin2, 12), 12);
        ASSERT_EQ(memcmp(bin, bin2, 12), 0) << std::string(text, 18);
    }
}

// The expected result is exactly -1, 0 or 1, not merely a sign.
struct CmpCase {
    zvrd a, b;
    int32_t want;
    const char* why;
};

// The fields count in the order node, partition, row, and a later one matters only when the
// earlier ones are equal: partition 1 with row 0 sorts below partition 2 with row -1. A signed
// comparison would place partition 0x80000000 below 1 and row -1 below 1; both must come out
// above.
TEST(Rowid, CompareIsUnsignedFieldByField)
{
    const CmpCase cases[] = {
        {{0xFFFF, 0, 0}, {1, 0, 0}, 1, "node 0xFFFF above node 1"},
        {{1, 0, 0}, {0xFFFF, 0, 0}, -1, "and the other way"},
        {{0, 0x80000000u, 0}, {0, 1, 0}, 1, "partition above 2^31 stays above"},
        {{0, 1, 0}, {0, 2, -1}, -1, "partition before row"},
        {{0, 2, 0}, {0, 1, 0x7FFFFFFF}, 1, "partition before row, other order"},
        {{0, 0, -1}, {0, 0, 1}, 1, "row with all bits set is the largest"},
        {{5, 6, 7}, {5, 6, 7}, 0, "equal"},
        {{1, 0, 0}, {0, 0xFFFFFFFFu, -1}, 1, "node before partition"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zvrd_cmp(&c.a, &c.b), c.want) << c.why;
        EXPECT_EQ(zvrd_is_equal(c.a, c.b), c.want == 0 ? 1 : 0) << c.why;
    }
}

// ROWID layouts: n, R, largest partition, largest node.
struct Layout {
    // From the top, the 64 bits hold n node bits, then the partition, then R row bits, so the
    // partition gets 64 - n - R bits. For n 2 and R 48 that is 14 bits, with a maximum of 16383.
    uint16_t n, r;
    uint32_t max_part;
    uint16_t max_node;
};
// The partition has 16 bits here, but the maximum is 0xFFFE, one less than fits. The value 0xFFFF
// must therefore be refused by the limit and not by the width.
constexpr Layout kPlain48{0, 48, 0xFFFE, 0};
constexpr Layout kQpc0{0, 44, 0xFFFFF, 0};
constexpr Layout kN2R48{2, 48, 16383, 3};
constexpr Layout kN2R44{2, 44, 262143, 3};
constexpr Layout kN3R48{3, 48, 8191, 7};
constexpr Layout kN3R44{3, 44, 131071, 7};

// old is compared only when rc is 0. In refused cases it is a filler, and the output must keep its
// earlier value.
struct PackCase {
    Layout l;
    zvrd rd;
    int32_t rc;
    uint64_t old; // when rc is 0
    const char* why;
};

// Packs fields into the 64-bit form and tries each limit at its maximum and one beyond. Under n 2,
// R 48 the fields {2, 5, 7} become 2 << 62, 5 << 48 and 7, together 0x8005000000000007. A field
// that is too large has to give -2301, or its extra bits would run into the field above it.
TEST(RowidOld, Pack)
{
    const int64_t r48 = static_cast<int64_t>(kRow48);
    const int64_t r44 = (int64_t{1} << 44) - 1;
    const PackCase cases[] = {
        {kPlain48, {0, 5, 7}, 0, 0x0005000000000007, "outside clusters"},
        {kPlain48, {0, 0xFFFE, r48}, 0, 0xFFFEFFFFFFFFFFFF, "field maxima"},
        {kPlain48, {0, 0xFFFF, 7}, -2301, 0, "partition one beyond"},
        {kPlain48, {2, 5, 7}, -2301, 0, "node outside clusters"},
        {kPlain48, {0, 5, r48 + 1}, -2301, 0, "row needs 49 bits"},
        {kQpc0, {0, 0xFFFFF, r44}, 0, 0xFFFFFFFFFFFFFFFF, "QPC maxima"},
        {kQpc0, {0, 0x100000, 0}, -2301, 0, "QPC partition one beyond"},
        {kQpc0, {0, 1, r44 + 1}, -2301, 0, "row 2^44 does not spill into the partition"},
        {kN2R48, {2, 5, 7}, 0, 0x8005000000000007, "two node bits"},
        {kN2R48, {3, 16383, r48}, 0, 0xFFFFFFFFFFFFFFFF, "n 2, R 48 maxima"},
        {kN2R48, {3, 16384, 0}, -2301, 0, "n 2, R 48 partition one beyond"},
        {kN2R48, {4, 0, 0}, -2301, 0, "n 2 node one beyond"},
        {kN2R48, {1, 1, r48 + 1}, -2301, 0, "n 2, R 48 row one beyond"},
        {kN2R44, {3, 16383, r44}, 0, 0xC3FFFFFFFFFFFFFF, "n 2, R 44"},
        {kN2R44, {3, 262143, r44}, 0, 0xFFFFFFFFFFFFFFFF, "n 2, R 44 maxima"},
        {kN2R44, {0, 262144, 0}, -2301, 0, "n 2, R 44 partition one beyond"},
        {kN2R44, {0, 0, r44 + 1}, -2301, 0, "n 2, R 44 row one beyond"},
        {kN3R48, {5, 1, 1}, 0, 0xA001000000000001, "three node bits"},
        {kN3R48, {7, 8191, r48}, 0, 0xFFFFFFFFFFFFFFFF, "n 3, R 48 maxima"},
        {kN3R48, {7, 8192, 0}, -2301, 0, "n 3, R 48 partition one beyond"},
        {kN3R48, {8, 0, 0}, -2301, 0, "n 3 node one beyond"},
        {kN3R44, {1, 131071, 0}, 0, 0x3FFFF00000000000, "n 3, R 44"},
        {kN3R44, {7, 131071, r44}, 0, 0xFFFFFFFFFFFFFFFF, "n 3, R 44 maxima"},
        {kN3R44, {0, 131072, 0}, -2301, 0, "n 3, R 44 partition one beyond"},
        {{0, 48, 0xFFFFFFFFu, 0},
         {0, 5, 7},
         0,
         0x0005000000000007,
         "largest partition 0xFFFFFFFF is not negative"},
        {{0, 48, 0xFFFFFFFFu, 0},
         {0, 0x10000, 7},
         -2301,
         0,
         "a partition wider than its bits is refused, not cut"},
        {{0, 48, 0xFFFE, 0xFFFF}, {1, 0, 0}, -2301, 0, "a node without node bits is refused"},
        {{17, 48, 0xFFFE, 0xFFFF}, {0, 0, 0}, -2301, 0, "more node bits than the layout holds"},
        {{0, 40, 0xFFFFF, 0}, {0, 0xFFFFF, r44}, 0, 0xFFFFFFFFFFFFFFFF, "row width other than 48 is 44"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A preset value that no case expects as a result, so a write to the output on refusal is
        // noticed.
        uint64_t out = 0x1234;
        EXPECT_EQ(zvrd_to_old_rowid(c.l.n, c.l.r, c.l.max_part, c.l.max_node, &c.rd, &out), c.rc);
        EXPECT_EQ(out, c.rc == 0 ? c.old : 0x1234u);

        uint8_t bin[12];
        zvrd_to_bin(&c.rd, bin);
        uint64_t out2 = 0x1234;
        // The binary form cuts the row to 48 bits. A row of 2^48 would reach the second function
        // as row 0 and pack without an error, so cases with such rows are checked through the
        // fields only.
        if (static_cast<uint64_t>(c.rd.row_no) <= kRow48) {
            EXPECT_EQ(zvrd_bin_to_old_rowid(c.l.n, c.l.r, c.l.max_part, c.l.max_node, bin, &out2), c.rc);
            EXPECT_EQ(out2, c.rc == 0 ? c.old : 0x1234u);
        }
    }
}

// Node 0xFFFF is above the largest node of all six layouts (0, 3 or 7), so the undefined ROWID is
// refused even from binary, where its row is cut to 48 bits and would fit an R of 48.
TEST(RowidOld, UndefinedNeverPacks)
{
    zvrd u = zvrd_undef_create();
    uint8_t ff[12];
    memset(ff, 0xFF, sizeof ff);
    for (const Layout& l : {kPlain48, kQpc0, kN2R48, kN2R44, kN3R48, kN3R44}) {
        uint64_t out = 0;
        EXPECT_EQ(zvrd_to_old_rowid(l.n, l.r, l.max_part, l.max_node, &u, &out), -2301);
        EXPECT_EQ(zvrd_bin_to_old_rowid(l.n, l.r, l.max_part, l.max_node, ff, &out), -2301);
    }
}

// There is no return code here because unpacking is expected to return 0 in every case. Values
// outside the layout show up as the zero ROWID instead.
struct UnpackCase {
    Layout l;
    uint64_t old;
    zvrd want;
    const char* bin;
    const char* why;
};

// Splits the 64-bit form back into fields and into binary. Under n 2, R 48 the value
// 0x0065000000000000 holds partition 0x65, which is 101; with a largest partition of 100 the whole
// result becomes zero, not just that field. A 44-bit row is widened with zeros, so its binary
// begins with a 0 digit.
TEST(RowidOld, Unpack)
{
    const int64_t r48 = static_cast<int64_t>(kRow48);
    const int64_t r44 = (int64_t{1} << 44) - 1;
    const UnpackCase cases[] = {
        {kPlain48, 0x0005000000000007, {0, 5, 7}, "000000000005000000000007", "outside clusters"},
        {kPlain48, 0xFFFEFFFFFFFFFFFF, {0, 0xFFFE, r48}, "00000000FFFEFFFFFFFFFFFF", "field maxima"},
        {kPlain48,
         0xFFFFFFFFFFFFFFFF,
         {0, 0, 0},
         "000000000000000000000000",
         "partition 0xFFFF beyond the largest: zero ROWID"},
        {kQpc0, 0xFFFFFFFFFFFFFFFF, {0, 0xFFFFF, r44}, "0000000FFFFF0FFFFFFFFFFF", "QPC all ones"},
        {kN2R48, 0x8005000000000007, {2, 5, 7}, "000200000005000000000007", "two node bits"},
        {kN2R48, 0xFFFFFFFFFFFFFFFF, {3, 16383, r48}, "000300003FFFFFFFFFFFFFFF", "n 2, R 48 all ones"},
        {kN2R44, 0xC3FFFFFFFFFFFFFF, {3, 16383, r44}, "000300003FFF0FFFFFFFFFFF", "n 2, R 44"},
        {kN3R48, 0xA001000000000001, {5, 1, 1}, "000500000001000000000001", "three node bits"},
        {kN3R44, 0x3FFFF00000000000, {1, 131071, 0}, "00010001FFFF000000000000", "n 3, R 44"},
        {{2, 48, 100, 3},
         0x0065000000000000,
         {0, 0, 0},
         "000000000000000000000000",
         "partition 101 beyond a largest of 100"},
        {{2, 48, 16383, 2},
         0xC000000000000001,
         {0, 0, 0},
         "000000000000000000000000",
         "node 3 beyond a largest of 2"},
        {{17, 48, 0xFFFF, 0xFFFF},
         0x0000000000000001,
         {0, 0, 0},
         "000000000000000000000000",
         "impossible layout"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Guards the table itself: hex_bytes would quietly return fewer bytes for a string that is
        // too short.
        ASSERT_EQ(strlen(c.bin), 24u);
        // Starting from nines shows that a zero ROWID is really written and not just left over
        // from the initial value.
        zvrd rd{9, 9, 9};
        EXPECT_EQ(zvrd_from_old_rowid(c.l.n, c.l.r, c.l.max_part, c.l.max_node, c.old, &rd), 0);
        EXPECT_EQ(rd.node_no, c.want.node_no);
        EXPECT_EQ(rd.part_no, c.want.part_no);
        EXPECT_EQ(rd.row_no, c.want.row_no);

        uint8_t bin[12];
        EXPECT_EQ(zvrd_bin_from_old_rowid(c.l.n, c.l.r, c.l.max_part, c.l.max_node, c.old, bin), 0);
        EXPECT_EQ(show(Bytes(bin, bin + 12)), show(hex_bytes(c.bin)));
    }
}

// Draws fields within each layout's limits, so packing must succeed and unpacking must return the
// same three fields.
TEST(RowidOld, RandomRoundTripsWithinLayout)
{
    std::mt19937_64 rng(7);
    for (const Layout& l : {kPlain48, kQpc0, kN2R48, kN2R44, kN3R48, kN3R44}) {
        // The row mask has to follow R. A 48-bit row under an R of 44 would be refused by the
        // packing call.
        uint64_t rmask = l.r == 48 ? kRow48 : (uint64_t{1} << 44) - 1;
        for (int i = 0; i < 5000; ++i) {
            // The limits are widened to 64 bits before 1 is added, so the divisor could not wrap
            // to 0 even for a limit of 0xFFFFFFFF. Braces evaluate the draws from left to right,
            // which keeps the sequence repeatable.
            zvrd rd{static_cast<uint16_t>(rng() % (uint64_t{l.max_node} + 1)),
                    static_cast<uint32_t>(rng() % (uint64_t{l.max_part} + 1)),
                    static_cast<int64_t>(rng() & rmask)};
            uint64_t old = 0;
            ASSERT_EQ(zvrd_to_old_rowid(l.n, l.r, l.max_part, l.max_node, &rd, &old), 0);
            zvrd back{};
            ASSERT_EQ(zvrd_from_old_rowid(l.n, l.r, l.max_part, l.max_node, old, &back), 0);
            ASSERT_TRUE(zvrd_is_equal(rd, back)) << l.n << "/" << l.r << " old " << old;
        }
    }
}

// A null input or output gives -2301 from all four conversions. For the two unpacking calls this
// differs from a value outside the layout, which returns 0 with a zero ROWID.
TEST(RowidOld, MissingPointers)
{
    zvrd rd{};
    uint64_t out = 0;
    uint8_t bin[12];
    EXPECT_EQ(zvrd_to_old_rowid(0, 48, 0xFFFE, 0, nullptr, &out), -2301);
    EXPECT_EQ(zvrd_to_old_rowid(0, 48, 0xFFFE, 0, &rd, nullptr), -2301);
    EXPECT_EQ(zvrd_bin_to_old_rowid(0, 48, 0xFFFE, 0, nullptr, &out), -2301);
    EXPECT_EQ(zvrd_bin_to_old_rowid(0, 48, 0xFFFE, 0, bin, nullptr), -2301);
    EXPECT_EQ(zvrd_from_old_rowid(0, 48, 0xFFFE, 0, 1, nullptr), -2301);
    EXPECT_EQ(zvrd_bin_from_old_rowid(0, 48, 0xFFFE, 0, 1, nullptr), -2301);
}

} // namespace

}  // namespace rvi_t_rowid_test
