// Hexadecimal text of binary values, big-endian integers from bytes and
// base64, against values worked out by hand.
#include "calc/binhex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace rvi_t_binhex_test { // own names: the test programs are unity builds

namespace {

using Bytes = std::vector<uint8_t>;

// Each byte becomes two upper-case digits and a blank, so 0A BC comes out as "0A BC " with the
// blank at the end, and no bytes give an empty string. Expected strings must keep that last blank.
std::string show(const uint8_t* b, size_t n)
{
    std::string s;
    char t[4];
    for (size_t i = 0; i < n; ++i) {
        snprintf(t, sizeof t, "%02X ", b[i]);
        s += t;
    }
    return s;
}

// An nbin_value buffer: count, then room for the bytes, then guard bytes.
struct Value {
    // Filling with 0xA5 makes a write past the room visible, and the preset count 0xDEADBEEF tells
    // a count that was never stored from a real one.
    explicit Value(size_t room) : buf(NBIN_VALUE_LEN_SIZE + room + 8, 0xA5) { set_count(0xDEADBEEF); }
    void set_count(uint32_t c) { memcpy(buf.data(), &c, 4); }
    uint32_t count() const
    {
        uint32_t c;
        memcpy(&c, buf.data(), 4);
        return c;
    }
    // Takes the stored count on trust, so call it only after a successful read; with the preset
    // count still in place it would run far past the buffer.
    std::string bytes() const { return show(buf.data() + 4, count()); }
    std::vector<uint8_t> buf;
};

TEST(BinHex, DigitsOfOneByte)
{
    const struct {
        uint8_t b;
        const char* want;
    } cases[] = {{0x00, "00"}, {0x09, "09"}, {0x0A, "0A"}, {0x9A, "9A"}, {0xF0, "F0"}, {0xFF, "FF"}};
    for (const auto& c : cases) {
        // The third '#' must survive: convert_str writes exactly two digits and no closing zero.
        char out[3] = {'#', '#', '#'};
        convert_str(c.b, out);
        EXPECT_EQ(std::string(out, 3), std::string(c.want) + "#");
    }
}

TEST(BinHex, DigitValue)
{
    // The refused characters include the direct neighbours of the digit ranges: '/' and ':' around
    // 0 to 9, '@' before 'A', '`' before 'a', and 'G' and 'g' after the last letters. A range test
    // that is off by one fails here.
    const struct {
        char c;
        uint32_t want;
    } cases[] = {
        {'0', 0},         {'9', 9},      {'a', 10},      {'f', 15},        {'A', 10},     {'F', 15},
        {'g', 0xFFFF},    {'G', 0xFFFF}, {'/', 0xFFFF},  {':', 0xFFFF},    {'@', 0xFFFF}, {'`', 0xFFFF},
        {'x', 0xFFFF},    {' ', 0xFFFF}, {'\0', 0xFFFF}, {'\xB0', 0xFFFF}, // '0' with the top bit set
        {'\xC1', 0xFFFF},                                                  // 'A' with the top bit set
    };
    for (const auto& c : cases)
        EXPECT_EQ(convert_hex(c.c), c.want) << int(static_cast<unsigned char>(c.c));
}

TEST(BinHex, WriteText)
{
    const uint8_t b[] = {0x01, 0xAB, 0xFF, 0x00, 0x9A};
    // Room for ten digits, the two prefix characters and the closing zero, then four guard
    // characters that must stay '#'.
    std::string buf(2 * 5 + 3 + 4, '#');
    EXPECT_EQ(nbin_to_char(b, 5, buf.data()), 0);
    // The explicit length 17 keeps the inner zero and the guards in the comparison; without it the
    // string would end at the zero.
    EXPECT_EQ(buf, std::string("0x01ABFF009A\0####", 17));

    buf.assign(2 * 5 + 1 + 4, '#');
    EXPECT_EQ(nbin_to_char_without_ox(b, 5, buf.data()), 0);
    EXPECT_EQ(buf, std::string("01ABFF009A\0####", 15));

    buf.assign(2 * 5 + 3 + 4, '#');
    EXPECT_EQ(nbin_to_char_ex(b, 5, buf.data(), 7), 0) << "any nonzero flag asks for the prefix";
    EXPECT_EQ(buf.substr(0, 13), std::string("0x01ABFF009A\0", 13));

    buf.assign(6, '#');
    // A null input is accepted when the count is 0 and gives just the prefix and the closing zero.
    // With a count of 1, as at the end of this test, it is an invalid argument.
    EXPECT_EQ(nbin_to_char(nullptr, 0, buf.data()), 0);
    EXPECT_EQ(buf, std::string("0x\0###", 6));
    buf.assign(4, '#');
    EXPECT_EQ(nbin_to_char_without_ox(b, 0, buf.data()), 0);
    EXPECT_EQ(buf, std::string("\0###", 4));

    EXPECT_EQ(nbin_to_char(b, 5, nullptr), NBIN_EC_INVALID_ARG);
    EXPECT_EQ(nbin_to_char(nullptr, 1, buf.data()), NBIN_EC_INVALID_ARG);
}

TEST(BinHex, WriteEveryByte)
{
    Bytes all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<uint8_t>(i);
    std::string text(2 * 256 + 1, '#');
    ASSERT_EQ(nbin_to_char_without_ox(all.data(), 256, text.data()), 0);
    const char* digits = "0123456789ABCDEF";
    // Byte i lands at places 2i and 2i+1, high half first: 0x9A is 154, so place 308 holds '9' and
    // place 309 holds 'A'.
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(text[2 * i], digits[i >> 4]) << i;
        EXPECT_EQ(text[2 * i + 1], digits[i & 15]) << i;
    }
}

// The text is a std::string and not a plain pointer because some cases hold zero bytes inside, and
// their length has to include them.
struct ReadCase {
    std::string text;
    int32_t prefix;
    int32_t rc;
    const char* bytes; // shown form, when rc is 0
    const char* why;
};

TEST(BinHex, ReadText)
{
    // Pairing is settled by the full length before any zero byte is seen. "ab", zero, "cd" has
    // five characters, so a leading 0 is assumed and the pairs are 0a, then b with the zero. The
    // first gives 0A; the second is cut by the zero, and b is lost.
    const ReadCase cases[] = {
        {"abc", 0, 0, "0A BC ", "odd count reads with a leading zero digit"},
        {"aBcDeF", 0, 0, "AB CD EF ", "mixed case"},
        {"1", 0, 0, "01 ", "one digit"},
        {"0x1F", 1, 0, "1F ", "prefix skipped"},
        {"0X1F", 1, 0, "1F ", "upper-case prefix skipped unexamined"},
        {"zz1F", 1, 0, "1F ", "prefix characters are not examined"},
        {"0x123", 1, 0, "01 23 ", "odd count after the prefix"},
        {"0x", 1, 0, "", "prefix alone"},
        {"zz", 1, 0, "", "two letters z as the prefix"},
        {"12G4", 0, -6147, nullptr, "G is no digit"},
        {"12 34", 0, -6147, nullptr, "blank between the pairs"},
        {" ", 0, -6147, nullptr, "one blank"},
        {"0x1G", 1, -6147, nullptr, "bad digit after the prefix"},
        {std::string("ab\0cd", 5), 0, 0, "0A ", "zero byte ends the text, the last digit is dropped"},
        {std::string("\0abc", 4), 0, 0, "", "zero byte first"},
        {std::string("0x\0abc", 6), 1, 0, "", "zero byte right after the prefix"},
        {std::string("\0x12", 4), 1, 0, "12 ", "zero byte inside the prefix is not examined"},
        {std::string("a\0", 2), 0, 0, "", "one digit before the zero byte, even count"},
        {std::string("ab\0", 3), 0, 0, "0A ", "odd count, zero byte last"},
        {"x", 1, 0, "", "prefix flag on a one-character text reads nothing past it"},
        {"00FF00", 0, 0, "00 FF 00 ", "zero bytes are data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<char> exact(c.text.begin(), c.text.end()); // read past the length shows under ASan
        Value v(c.text.size());
        int32_t rc =
            nbin_from_char_ex(exact.data(), static_cast<uint32_t>(exact.size()), v.buf.data(), c.prefix);
        EXPECT_EQ(rc, c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(v.bytes(), c.bytes);
        } else {
            EXPECT_EQ(v.count(), 0xDEADBEEFu) << "a failed read leaves the count unset";
        }
        // The check starts after as many data bytes as the text has characters, about twice what
        // the result needs; what lies between the result and that point is not checked.
        for (size_t k = 4 + c.text.size(); k < v.buf.size(); ++k)
            EXPECT_EQ(v.buf[k], 0xA5) << "byte " << k;
    }
}

TEST(BinHex, ReadLongTexts)
{
    // Long texts are read many digits at a time: every digit of either case
    // at every place, and every kind of non-digit at every place.
    const std::string digits = "0123456789abcdefABCDEF";
    std::string text;
    // A round adds 22 * 22 pairs and one single digit, 969 characters, and the whole text so far
    // is read again. Lengths therefore alternate between odd and even: 969, 1938, 2907 and so on.
    for (int rep = 0; rep < 5; ++rep) {
        for (char hi : digits) {
            for (char lo : digits) {
                text += hi;
                text += lo;
            }
        }
        text += "0"; // shift the pairs against the blocks on the next round
        Value v(text.size());
        ASSERT_EQ(nbin_from_char_ex(text.data(), static_cast<uint32_t>(text.size()), v.buf.data(), 0), 0);
        // The expected bytes, each digit pair read by the standard library.
        std::string work = (text.size() % 2 ? "0" : "") + text;
        std::string want;
        for (size_t i = 0; i + 1 < work.size(); i += 2) {
            char t[4];
            // Two digits give at most FF, so two characters, the blank and the closing zero just
            // fill the four bytes.
            snprintf(t, sizeof t, "%02lX ", std::stoul(work.substr(i, 2), nullptr, 16));
            want += t;
        }
        EXPECT_EQ(v.bytes(), want) << "round " << rep;
    }

    // The bytes with the top bit set include '0', 'A' and 'a' with that bit added, which would
    // pass as digits if it were masked off. The zero byte is not in the list because it ends a
    // text instead of failing.
    const char bad[] = {'/', ':', '@', 'G', '`', 'g', ' ', 'x', '\x80', '\xB0', '\xC1', '\xE1', '\xFF'};
    // All sevens is a valid text, so the one replaced character is the only possible reason for
    // the error, at each of the 96 places.
    std::string base(96, '7');
    for (char c : bad) {
        for (size_t at = 0; at < base.size(); ++at) {
            std::string t = base;
            t[at] = c;
            Value v(t.size());
            ASSERT_EQ(nbin_from_char_ex(t.data(), static_cast<uint32_t>(t.size()), v.buf.data(), 0), -6147)
                << "byte " << int(static_cast<unsigned char>(c)) << " at " << at;
            ASSERT_EQ(v.count(), 0xDEADBEEFu);
        }
    }
}

TEST(BinHex, ReadEmptyAndTooLong)
{
    Value v(4);
    // An empty text returns 109 and still stores a count of 0. That differs from a prefix with
    // nothing after it, which returns 0.
    EXPECT_EQ(nbin_from_char_ex("", 0, v.buf.data(), 0), 109);
    EXPECT_EQ(v.count(), 0u);

    // 65,536 digits fill 32,768 bytes.
    std::string text;
    for (uint32_t i = 0; i < NBIN_VALUE_DATA_MAX; ++i) {
        static const char* d = "0123456789abcdef";
        // Only the low eight bits of i are written, so the bytes repeat 00 to FF; i = 0x1AB gives
        // "ab".
        text += d[(i >> 4) & 15];
        text += d[i & 15];
    }
    ASSERT_EQ(text.size(), 65536u);
    Value big(NBIN_VALUE_DATA_MAX);
    ASSERT_EQ(nbin_from_char_ex(text.data(), 65536, big.buf.data(), 0), 0);
    ASSERT_EQ(big.count(), NBIN_VALUE_DATA_MAX);
    for (uint32_t i = 0; i < NBIN_VALUE_DATA_MAX; ++i)
        ASSERT_EQ(big.buf[4 + i], static_cast<uint8_t>(i)) << i;

    // 65,537 characters are refused before any digit is looked at, prefix or not.
    std::string longer(65537, 'Z');
    // Eight bytes of room are enough because the call must refuse before it writes anything.
    Value w(8);
    EXPECT_EQ(nbin_from_char_ex(longer.data(), 65537, w.buf.data(), 0), -6124);
    EXPECT_EQ(nbin_from_char_ex(longer.data(), 65537, w.buf.data(), 1), -6124);
    EXPECT_EQ(w.count(), 0xDEADBEEFu);

    // Two prefix characters and 65,534 digits make exactly 65,536, the longest length accepted,
    // and leave 32,767 bytes of data.
    std::string prefixed = "0x" + text.substr(0, 65534);
    Value p(NBIN_VALUE_DATA_MAX);
    EXPECT_EQ(nbin_from_char_ex(prefixed.data(), 65536, p.buf.data(), 1), 0) << "the prefix counts";
    EXPECT_EQ(p.count(), 32767u);
}

TEST(BinHex, ZeroTerminatedReaders)
{
    Value v(8);
    // The first two characters are dropped as a prefix, which leaves the five digits 0aBc1. The
    // odd count brings a leading zero digit, so the pairs are 00, aB and c1.
    EXPECT_EQ(nbin_from_char("0x0aBc1", v.buf.data()), 0);
    EXPECT_EQ(v.bytes(), "00 AB C1 ");
    EXPECT_EQ(nbin_from_char("", v.buf.data()), 109);
    EXPECT_EQ(nbin_from_char(nullptr, v.buf.data()), NBIN_EC_INVALID_ARG);
    // With its prefix this text is 65,537 characters long, one over the limit, so it is refused
    // although v has room for only 8 bytes.
    std::string longer = "0x" + std::string(65535, '1');
    EXPECT_EQ(nbin_from_char(longer.c_str(), v.buf.data()), -6124);

    uint8_t out[8];
    uint32_t n = 99;
    // This reader takes no prefix and stores its count apart from the bytes. It pairs from the
    // front, so an odd text loses its last digit, where nbin_from_char_ex would put a zero digit
    // first.
    EXPECT_EQ(nbin_from_char_low("A1b2c", out, &n), 0);
    EXPECT_EQ(show(out, n), "A1 B2 ") << "a last single digit is ignored";
    EXPECT_EQ(nbin_from_char_low("a", out, &n), 0);
    EXPECT_EQ(n, 0u);
    // Resetting n to 99 shows that a failed read leaves the count alone.
    n = 99;
    EXPECT_EQ(nbin_from_char_low("0g", out, &n), -6147);
    EXPECT_EQ(n, 99u);
    EXPECT_EQ(nbin_from_char_low_with_len("12345678", 4, out, &n), 0);
    EXPECT_EQ(show(out, n), "12 34 ") << "only the given length";
    // The literal is split after \0 because "\023" would be read as one octal escape. The four
    // characters are 1, a zero byte, 2 and 3.
    EXPECT_EQ(nbin_from_char_low_with_len(std::string("1\0"
                                                      "23",
                                                      4)
                                              .data(),
                                          4, out, &n),
              -6147)
        << "with a length, a zero byte is no digit";
}

TEST(BinHex, ReadIntoTheTextsOwnBuffer)
{
    // Decoding a text into the buffer that holds it must not overwrite
    // digits before they are read.
    std::vector<char> buf(64, '\0');
    const std::string text = "0x0aBc1De2F3";
    memcpy(buf.data(), text.data(), text.size());
    // The data starts at offset 4, behind the count, while the digits start at offset 2. Storing
    // the first byte straight away would overwrite the 'B' at offset 4, which belongs to the
    // second pair.
    ASSERT_EQ(nbin_from_char_ex(buf.data(), static_cast<uint32_t>(text.size()), buf.data(), 1), 0);
    uint32_t count;
    memcpy(&count, buf.data(), 4);
    EXPECT_EQ(show(reinterpret_cast<uint8_t*>(buf.data()) + 4, count), "0A BC 1D E2 F3 ");

    // The length 9 takes in the literal's own closing zero and makes the count odd. The pairs are
    // 0a, bc, de and then the inner zero, which ends the text.
    const std::string odd = std::string("abcde\0ff", 9);
    memcpy(buf.data(), odd.data(), odd.size());
    ASSERT_EQ(nbin_from_char_ex(buf.data(), 9, buf.data(), 0), 0);
    memcpy(&count, buf.data(), 4);
    EXPECT_EQ(show(reinterpret_cast<uint8_t*>(buf.data()) + 4, count), "0A BC DE ")
        << "zero byte, overlapping";

    char low[] = "A1b2C3d4";
    uint32_t n = 0;
    // Without a count in front, byte k is stored at place k and its digits lie at 2k and 2k+1, so
    // a plain forward pass never overtakes its input.
    ASSERT_EQ(nbin_from_char_low(low, reinterpret_cast<uint8_t*>(low), &n), 0);
    EXPECT_EQ(show(reinterpret_cast<uint8_t*>(low), n), "A1 B2 C3 D4 ");
}

struct IntCase {
    Bytes bytes;
    uint32_t width;
    int32_t rc;
    uint64_t value;
    const char* why;
};

TEST(BinHex, BigEndianIntegers)
{
    Bytes b21(21, 0);
    b21[20] = 5;
    Bytes b11 = {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1};
    // The value must fit in the smaller of the width and 8 bytes; bytes in front of that must be
    // zero. With width 1, 00 02 gives 2, but 01 02 fails with -6102. Width 0 leaves room for
    // nothing but zeros.
    const IntCase cases[] = {
        {{}, 8, 0, 0, "no bytes"},
        {{0x01, 0x02}, 8, 0, 0x102, "two bytes"},
        {Bytes(8, 0xFF), 8, 0, 0xFFFFFFFFFFFFFFFF, "eight bytes FF"},
        {b11, 8, 0, 0x0101010101010101, "leading zero bytes"},
        {{1, 0, 0, 0, 0, 0, 0, 0, 0}, 8, -6102, 0, "one nonzero byte too many"},
        {{0, 0x80, 0, 0, 0, 0, 0, 0, 1}, 8, 0, 0x8000000000000001, "nine bytes, first zero"},
        {b21, 8, 0, 5, "21 bytes, only the last nonzero"},
        {{0x00, 0x02}, 1, 0, 2, "width 1"},
        {{0x01, 0x02}, 1, -6102, 0, "width 1, too many"},
        {{0x00, 0x00}, 0, 0, 0, "width 0, all zero"},
        {{0x00, 0x01}, 0, -6102, 0, "width 0, nonzero"},
        {{0xAB, 0xCD, 0xEF}, 4, 0, 0xABCDEF, "fewer bytes than the width"},
        {{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 16, -6102, 0, "a width above 8 keeps 64 bits"},
        {{0, 0, 1, 2, 3, 4, 5, 6, 7, 8}, 16, 0, 0x0102030405060708, "width above 8, fits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The preset 0x5555 must still be there after a failure, so a refused value never reaches
        // the caller.
        uint64_t v = 0x5555;
        EXPECT_EQ(
            nbin_to_int_by_ntype_len(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), c.width, &v),
            c.rc);
        EXPECT_EQ(v, c.rc == 0 ? c.value : 0x5555u);
        // nbin_to_lint64 must agree with width 8 in both result and value, so those cases run
        // through it as well.
        if (c.width == 8) {
            uint64_t w = 0x5555;
            EXPECT_EQ(nbin_to_lint64(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), &w), c.rc);
            EXPECT_EQ(w, v);
        }
    }
    uint64_t v;
    // Null bytes are fine with a count of 0 and give 0; a null input with a nonzero count and a
    // null output are both refused.
    EXPECT_EQ(nbin_to_lint64(nullptr, 0, &v), 0);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(nbin_to_lint64(nullptr, 1, &v), NBIN_EC_INVALID_ARG);
    EXPECT_EQ(nbin_to_lint64(b11.data(), 1, nullptr), NBIN_EC_INVALID_ARG);
}

TEST(BinHex, Base64StandardVectors)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        size_t n = strlen(c.in);
        // Four characters for every started group of three bytes, plus the closing zero: "foob"
        // has 4 bytes, so 4 * 2 + 1 = 9.
        uint32_t need = static_cast<uint32_t>(4 * ((n + 2) / 3) + 1);
        std::string buf(need + 3, '#');
        EXPECT_EQ(
            base64_encode(reinterpret_cast<const uint8_t*>(c.in), static_cast<uint32_t>(n), buf.data(), need),
            strlen(c.out))
            << c.in;
        EXPECT_EQ(buf, std::string(c.out) + '\0' + "###") << c.in;

        // One byte too few must give 0 and write nothing. For the empty input a success returns 0
        // too, so only the buffer tells the two apart: a closing zero against an untouched '#'.
        std::string small(need + 3, '#');
        EXPECT_EQ(base64_encode(reinterpret_cast<const uint8_t*>(c.in), static_cast<uint32_t>(n),
                                small.data(), need - 1),
                  0u)
            << c.in;
        EXPECT_EQ(small, std::string(need + 3, '#')) << "nothing written: " << c.in;
    }
}

TEST(BinHex, Base64WholeAlphabetAndOneByte)
{
    // These 48 bytes are the 64 alphabet values in order, six bits each.
    const uint8_t all[] = {0x00, 0x10, 0x83, 0x10, 0x51, 0x87, 0x20, 0x92, 0x8B, 0x30, 0xD3, 0x8F,
                           0x41, 0x14, 0x93, 0x51, 0x55, 0x97, 0x61, 0x96, 0x9B, 0x71, 0xD7, 0x9F,
                           0x82, 0x18, 0xA3, 0x92, 0x59, 0xA7, 0xA2, 0x9A, 0xAB, 0xB2, 0xDB, 0xAF,
                           0xC3, 0x1C, 0xB3, 0xD3, 0x5D, 0xB7, 0xE3, 0x9E, 0xBB, 0xF3, 0xDF, 0xBF};
    // 64 characters and the closing zero. The first three bytes, 00 10 83, split into the six-bit
    // values 0, 1, 2 and 3.
    char text[65];
    EXPECT_EQ(base64_encode(all, sizeof all, text, sizeof text), 64u);
    EXPECT_STREQ(text, BASE64_ALPHABET);

    // 0x4D is 01001101: the first six bits are 19, 'T', and the last two, filled up with zeros,
    // are 16, 'Q'.
    const uint8_t m = 0x4D;
    char five[5];
    EXPECT_EQ(base64_encode(&m, 1, five, 5), 4u);
    EXPECT_STREQ(five, "TQ==");
    // Four bytes would hold the characters but not the closing zero, so the call is refused.
    char four[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(base64_encode(&m, 1, four, 4), 0u);
    EXPECT_EQ(std::string(four, 4), "####");
}

TEST(BinHex, RoundTripThroughText)
{
    Bytes b(1000);
    // A fixed start value gives the same 1000 bytes on every run. The multiplication wraps in 32
    // bits, which is well defined for unsigned values.
    uint32_t x = 12345;
    for (auto& c : b) {
        x = x * 1103515245u + 12345u;
        c = static_cast<uint8_t>(x >> 16);
    }
    std::string text(2 * b.size() + 3, '\0');
    ASSERT_EQ(nbin_to_char(b.data(), static_cast<uint32_t>(b.size()), text.data()), 0);
    Value v(b.size());
    // nbin_from_char drops two characters unexamined, so it pairs with nbin_to_char, which writes
    // the prefix. Text written without one would lose its first byte.
    ASSERT_EQ(nbin_from_char(text.c_str(), v.buf.data()), 0);
    // The count is asserted first, so that the comparison below covers exactly the bytes that were
    // stored.
    ASSERT_EQ(v.count(), b.size());
    EXPECT_EQ(memcmp(v.buf.data() + 4, b.data(), b.size()), 0);
}

} // namespace

}  // namespace rvi_t_binhex_test
