// Decimal text: the reader's accepted texts and refusals by code, the fitted
// readers, the four printers with their room cases, the short text of
// doubles and the special floating-point values.  Expected records are
// written as text and encoded by the test's own stored-form rules.
#include "calc/dec_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "calc/dec_test_util.h"
#include "support/host_locale.h"

namespace rvi_t_dec_text_test { // own names: the test programs are unity builds

namespace {

using dectest::Bytes;
using dectest::dec;
using dectest::expect_canonical;
using dectest::rec;

// Every byte starts as 0xEE, so a reader that leaves part of the record unset shows up in the
// canonical check instead of passing on memory that happened to be zero.
xdec poisoned()
{
    xdec v;
    memset(&v, 0xEE, sizeof v);
    return v;
}

// Repeats a whole group of digits, where std::string(n, c) can repeat just one character.
// rep("1234567890", 4) gives the forty nonzero-led digits used by the rounding rows.
std::string rep(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; i++) {
        out += s;
    }
    return out;
}

// One reader case. The text is a std::string and not a C string because some rows hold a zero byte
// or tens of thousands of characters; want is ignored when rc is negative.
struct ReadRow {
    std::string text;
    int32_t rc;
    std::string want; // the value on rc >= 0
    const char* why;
};

// Reads each row into a freshly poisoned value and compares the code first. A code of 0 or above,
// which includes 109 for empty text, promises a value, so that value is compared too; after a
// negative code the contents are not looked at.
void run_reads(const std::vector<ReadRow>& rows)
{
    for (const auto& r : rows) {
        // The trace keeps 60 characters of the text, since some rows are about 32,000 characters
        // long and would flood the log.
        SCOPED_TRACE("\"" + r.text.substr(0, 60) + "\": " + r.why);
        xdec v = poisoned();
        // The length goes in explicitly, so an embedded zero byte reaches the reader as an
        // ordinary character. A failed assertion leaves this helper and skips the remaining rows,
        // but the calling test goes on after the call.
        ASSERT_EQ(r.rc, xdec_from_char(&v, r.text.data(), static_cast<uint32_t>(r.text.size())));
        if (r.rc >= 0) {
            expect_canonical(v, r.want);
        }
    }
}

TEST(DecRead, AcceptedTexts)
{
    // Digits are paired outward from the point, and 21 pairs are looked at, the 21st just to
    // round. In "0." with forty digits and a 5, the last digit fills up to the pair 50, so the
    // 20th pair goes from 90 to 91. In the last row the integer 1 and nineteen fraction pairs make
    // twenty, the 21st is 49 and rounds down, and the hundred nines behind it do not turn it into
    // 50.
    run_reads({
        {"1", 0, "1", "a digit"},
        {"  12.50  ", 0, "12.5", "blanks around, the trailing fraction zero set aside"},
        {"-1.5", 0, "-1.5", "a negative value"},
        {"00001.5", 0, "1.5", "leading zeros"},
        {"+05", 0, "5", "plus sign, then zeros"},
        {"-00.5", 0, "-0.5", "zeros after the sign"},
        {"0000.000100", 0, "0.0001", "zeros on both sides of the point"},
        {"1e3", 0, "1000", "exponent"},
        {"1E3", 0, "1000", "upper-case exponent letter"},
        {"1.5e-3", 0, "0.0015", "negative exponent"},
        {"12.3e1", 0, "123", "point and exponent"},
        {"55e-1", 0, "5.5", "an odd exponent shifts by one digit"},
        {"1.e5", 0, "100000", "a point with no fraction"},
        {".5", 0, "0.5", "no integer digit"},
        {"1e+", 0, "1", "a sign without digits is the exponent 0"},
        {"1e-", 0, "1", "the same, minus"},
        {"1e+05", 0, "100000", "signed exponent with a leading zero"},
        {"1e123", 0, "1e123", "the largest power of ten"},
        {"1e-128", 0, "1e-128", "the smallest"},
        {"1.5e-128", 0, "1.5e-128", "a second pair below the smallest weight"},
        {"1200", 0, "1200", "trailing integer zeros become exponent"},
        {"-0.000001234", 0, "-0.000001234", "fraction with leading zero pairs"},
        {"9999999999999999999999999999999999999999", 0, "9999999999999999999999999999999999999999",
         "forty integer digits read exactly"},
        {"1" + std::string(40, '0'), 0, "1e40", "forty zeros after a 1 and no point: they join the exponent"},
        {"1234567890123456789012345678901234567890" + std::string("0"), 0,
         "12345678901234567890123456789012345678900", "forty nonzero digits and a 0"},
        {"0." + rep("1234567890", 4) + "5", 0, "0." + rep("1234567890", 3) + "1234567891",
         "forty fraction digits and a 5: the 21st pair 50 rounds up"},
        {"0." + std::string(39, '0') + "15", 0, "0." + std::string(39, '0') + "15",
         "leading zero pairs are not stored: two pairs, exact"},
        {rep("1234567891", 4) + "0", 0, rep("1234567891", 3) + "123456789" + "00",
         "forty nonzero digits and a 0 need 21 pairs: the 21st, 10, rounds down"},
        {"1." + std::string(38, '2') + "1", 0, "1." + std::string(38, '2'),
         "1. and 39 fraction digits ending in 1: the 21st pair 10 rounds down"},
        {"1." + std::string(41, '9'), 0, "2", "1. and 41 nines: the carry runs through every pair"},
        {"1." + std::string(37, '0') + "149" + std::string(100, '9'), 0, "1." + std::string(37, '0') + "1",
         "pairs after the 21st are not looked at"},
    });
}

TEST(DecRead, ZeroAndEmpty)
{
    // Two outcomes share the value 0 here: text with no characters but blanks returns 109, while a
    // written zero, a lone point or a value too small to store returns 0. 0.5e-128 is 5 x 10^-129,
    // which would need weight -65, one below the smallest kept. The row of 32,767 blanks is the
    // longest text still examined; one character more is refused in the next test.
    run_reads({
        {"", 109, "0", "empty"},
        {"     ", 109, "0", "blanks only"},
        {"0", 0, "0", "zero"},
        {"-0.0", 0, "0", "zero is never negative"},
        {".", 0, "0", "a point alone"},
        {"+.", 0, "0", "a sign and a point"},
        {"-.", 0, "0", "the same"},
        {"-0e5", 0, "0", "zero with an exponent"},
        {"00e5", 0, "0", "leading zeros before the letter"},
        {"0.e5", 0, "0", "zero, point, exponent"},
        {"  000  ", 0, "0", "zeros between blanks"},
        {"1e-129", 0, "0", "below the smallest weight"},
        {"0.5e-128", 0, "0", "5 x 10^-129"},
        {"1e-65536", 0, "0", "an exponent past 16 bits"},
        {"1e-99999999999999999999", 0, "0", "a twenty-digit negative exponent saturates"},
        {"0e99999999999999999999", 0, "0", "zero with a twenty-digit exponent"},
        {std::string(32767, ' '), 109, "0", "32,767 blanks"},
    });
}

TEST(DecRead, RefusalsByCode)
{
    // The rows separate three refusals: -6128 for a number that breaks off or lacks its mantissa,
    // -6111 for a character that cannot stand where it does, and -6102 for a value or text too
    // large. They also pin the order of the checks: forty-one digits followed by x give -6111, not
    // -6102. A lower-case e is preferred as the exponent letter, so "1E5e" ends in its letter and
    // "1E5e3" has a stray E in the mantissa.
    run_reads({
        {"+", -6128, "", "a sign alone"},
        {"-", -6128, "", "minus alone"},
        {"0-5", -6128, "", "a sign after leading zeros"},
        {"e5", -6128, "", "an exponent without a mantissa"},
        {"+e5", -6128, "", "the same after a sign"},
        {".e5", -6128, "", "a point and the letter"},
        {"1e", -6128, "", "the letter last"},
        {"0e", -6128, "", "the letter last after zeros"},
        {"1.5e", -6128, "", "the same after a fraction"},
        {"5.e", -6128, "", "and after a point"},
        {"1E5e", -6128, "", "the letter is the 'e', which is last"},
        {"+-5", -6111, "", "a second sign"},
        {"- 5", -6111, "", "a blank after the sign"},
        {"1 2", -6111, "", "a blank inside"},
        {"\t5", -6111, "", "a tab is not a blank"},
        {"1,5", -6111, "", "a comma"},
        {"1..", -6111, "", "a second point"},
        {"1.2.3", -6111, "", "a second point inside"},
        {"1e 5", -6111, "", "a blank in the exponent"},
        {"1e5.5", -6111, "", "a point in the exponent"},
        {"1E5e3", -6111, "", "the first 'e' is the letter: the mantissa holds an 'E'"},
        {"1.2e-5x", -6111, "", "a letter after the exponent"},
        {"1e+-5", -6111, "", "two exponent signs"},
        {std::string("1\0", 2) + "5", -6111, "", "an embedded zero byte"},
        {"abc", -6111, "", "letters"},
        {"1e124", -6102, "", "10^124"},
        {"99e123", -6102, "", "9.9 x 10^124"},
        {"1e65536", -6102, "", "an exponent past 16 bits"},
        {"1e99999", -6102, "", "a large exponent"},
        {"1e32768", -6102, "", "an exponent past 15 bits"},
        {"1e99999999999999999999", -6102, "", "a twenty-digit exponent saturates"},
        {"1e" + std::string(30000, '9'), -6102, "", "an exponent of 30,000 digits"},
        {"1" + std::string(40, '1'), -6102, "", "forty-one integer digits"},
        {"1" + std::string(40, '0') + ".0", -6102, "", "forty-one integer digits up to the point"},
        {"1" + std::string(40, '0') + ".", -6102, "", "and with a point alone"},
        {"1" + std::string(39, '0') + "1x", -6111, "", "a bad character counts before the digit limit"},
        {"1" + std::string(32767, ' '), -6102, "", "32,768 characters whatever they hold"},
    });
}

// The range check has to come after rounding. Checking the weight first would flush the first row
// to zero although its rounded value can be stored. In the second row the 21st pair is 49, so
// nothing carries and the forty nines stay at weight -65, which reads as 0.
TEST(DecRead, RoundingIntoTheSmallestWeight)
{
    // 0.(42 nines) x 10^-128 starts at weight -65; its 21st pair rounds the
    // value up to 10^-128, which is kept rather than flushed to zero.
    run_reads({{"0." + std::string(42, '9') + "e-128", 0, "1e-128", "the carry lifts the weight to -64"},
               {"0." + std::string(40, '9') + "49e-128", 0, "0", "without a carry the weight stays -65"}});
}

// The reader takes its digit limits from two globals, so this test changes them for the length of
// its rows and puts them back afterwards.
TEST(DecRead, ThirtyEightDigitMode)
{
    // The values in force are saved rather than assumed, so the test restores whatever setting it
    // was started under.
    const int32_t calc = g_xdec_calcing_len;
    const int32_t max = g_xdec_max_len;
    g_xdec_calcing_len = 20;
    g_xdec_max_len = 38;
    // The limit counts digits here, not pairs. In the last row the integer 1 and 37 fraction
    // digits make 38, which ends in the middle of a pair; the next digit is 9, so the final 8
    // becomes 9.
    run_reads({
        {std::string(38, '9'), 0, std::string(38, '9'), "38 integer digits"},
        {std::string(39, '1'), -6102, "", "39 integer digits"},
        {"1.234567890123456789012345678901234567890", 0, "1.2345678901234567890123456789012345679",
         "38 significant digits, the 39th decides"},
    });
    // These lines run even when a row fails, because the fatal assertion sits in run_reads and
    // returns from that helper alone. Asserting directly in this body before the restore could
    // leave the 38-digit limits on for later tests.
    g_xdec_calcing_len = calc;
    g_xdec_max_len = max;
}

// Checks the encoding against bytes worked out by hand, so that a mistake shared by the reader and
// the test's own encoder cannot hide.
TEST(DecRead, StoredBytesByHand)
{
    struct Row {
        const char* text;
        Bytes want;
    };
    // A positive form starts with 193 plus the weight and stores each pair plus 1: 123.45 has
    // weight 1 and pairs 1, 23, 45, giving 194, 2, 24, 46. A negative form starts with 62 minus
    // the weight, stores 101 minus each pair and ends in 102: -1.5 has pairs 1 and 50, giving 62,
    // 100, 51, 102. For 0.05 the weight is -1, hence 192.
    const std::vector<Row> rows = {
        {"-1.5", {62, 100, 51, 102}},
        {"123.45", {194, 2, 24, 46}},
        {"0.05", {192, 6}},
        {"-9223372036854775808", {53, 92, 79, 68, 29, 98, 33, 47, 24, 43, 93, 102}},
    };
    for (const auto& r : rows) {
        xdec v;
        ASSERT_EQ(0, xdec_from_char(&v, r.text, static_cast<uint32_t>(strlen(r.text))));
        EXPECT_EQ(r.want, rec(v)) << r.text;
    }
}

TEST(DecReadWithType, FittedToPrecisionAndScale)
{
    // The two codes differ for empty and blank text alone: the first reader turns 109 into 0, the
    // second passes it on, and both deliver the value 0.
    struct Row {
        std::string text;
        uint8_t p, s;
        int32_t rc, rc2; // xdec_from_char_with_len_prec, _prec2
        std::string want;
        const char* why;
    };
    // Too many integer digits before rounding give -6108 when the scale is above 0 and -6102 when
    // it is 0. A carry out of the rounding gives -6102 as well: 99.995 at (4, 2) becomes 100.00,
    // three integer digits where two are allowed. With p 2 and s 5 the allowance is -3, so even
    // 0.001, which has no integer digit, is over it; an unsigned subtraction would let it through.
    // Scale 129 marks the floating form, where p counts binary digits.
    const std::vector<Row> rows = {
        {"123.45", 5, 2, 0, 0, "123.45", "fits"},
        {"123.456", 5, 2, 0, 0, "123.46", "rounded to the scale"},
        {"1234.5", 5, 2, -6108, -6108, "", "four integer digits, three allowed"},
        {"-1234.5", 5, 2, -6108, -6108, "", "the same, negative"},
        {"12345", 4, 0, -6102, -6102, "", "too many integer digits, scale 0"},
        {"1234", 4, 0, 0, 0, "1234", "exactly four"},
        {"123.45", 5, 0, 0, 0, "123", "rounded to an integer"},
        {"0.001", 5, 2, 0, 0, "0", "rounds to zero"},
        {"1234.5", 0, 2, 0, 0, "1234.5", "no precision: no limit"},
        {"1234.567", 0, 2, 0, 0, "1234.57", "no precision, rounded"},
        {"1234.5678", 0, 0, 0, 0, "1234.5678", "no type: as read"},
        {"99.995", 4, 2, -6102, -6102, "", "the rounding carry adds an integer digit"},
        {"abc", 5, 2, -6111, -6111, "", "the reader's code"},
        {"", 5, 2, 0, 109, "0", "empty text"},
        {"   ", 5, 2, 0, 109, "0", "blank text"},
        {"0.33333333333333333333", 53, 129, 0, 0, "0.3333333333333333", "FLOAT(53)"},
        {"37", 1, 129, 0, 0, "40", "FLOAT(1)"},
        {"0.001", 2, 5, -6108, -6108, "", "p below s: the signed difference refuses a nonzero value"},
        {"0", 2, 5, 0, 0, "0", "zero passes"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE("\"" + r.text + "\" (" + std::to_string(r.p) + ", " + std::to_string(r.s) +
                     "): " + r.why);
        const uint32_t n = static_cast<uint32_t>(r.text.size());
        // The target starts as 7 so that a refusal can be shown to leave the old value in place.
        // Reading straight into the target and fitting it there would fail the refused rows.
        xdec v = dec("7");
        ASSERT_EQ(r.rc, xdec_from_char_with_len_prec(r.text.data(), n, r.p, r.s, &v));
        expect_canonical(v, r.rc >= 0 ? r.want : "7");
        xdec w = dec("7");
        ASSERT_EQ(r.rc2, xdec_from_char_with_len_prec2(r.text.data(), n, r.p, r.s, &w));
        expect_canonical(w, r.rc2 >= 0 ? r.want : "7");
        xdec x = dec("7");
        // For this variant the return code alone is compared, and it must match the first
        // reader's, including 0 for empty text.
        ASSERT_EQ(r.rc, xdec_from_char_with_len_prec_low(r.text.data(), n, r.p, r.s, 1, &x));
    }
}

TEST(DecToChar, ScientificText)
{
    struct Row {
        const char* in;
        const char* want;
    };
    // The mantissa's shape follows the stored pairs. A leading pair of 10 or more is split by the
    // point and its second digit stays even when it is 0: 10 is the pair 10 and prints 1.0E1, and
    // 0.5 is the pair 50 and prints 5.0E-1. A one-digit leading pair has nothing to split, so 100,
    // the pair 1 at weight 1, prints 1E2. A trailing zero in a later pair is dropped, as in 250,
    // and so is an exponent of 0.
    const std::vector<Row> rows = {
        {"1", "1"},
        {"-1", "-1"},
        {"1.5", "1.5"},
        {"1.01", "1.01"},
        {"10", "1.0E1"},
        {"12", "1.2E1"},
        {"100", "1E2"},
        {"123", "1.23E2"},
        {"250", "2.5E2"},
        {"0.5", "5.0E-1"},
        {"0.05", "5E-2"},
        {"0.15", "1.5E-1"},
        {"-0.001", "-1.0E-3"},
        {"1e10", "1E10"},
        {"1.2e-10", "1.2E-10"},
        {"9.99e123", "9.99E123"},
        {"1e-128", "1E-128"},
        {"12.5", "1.25E1"},
        {"0", "0"},
        {"-1234567890123456789012345678901234567891e-166", "-1.234567890123456789012345678901234567891E-127"},
    };
    for (const auto& r : rows) {
        xdec v = dec(r.in);
        char buf[64];
        // The fill makes a missing zero byte visible, since the string comparison would run on
        // into the x characters.
        memset(buf, 'x', sizeof buf);
        uint32_t n = 0;
        ASSERT_EQ(0, xdec_to_char(&v, buf, sizeof buf, &n)) << r.in;
        EXPECT_STREQ(r.want, buf) << r.in;
        EXPECT_EQ(strlen(r.want), n) << r.in;
    }
    // The longest text: 47 characters and the zero byte.
    xdec v = dec("-1234567890123456789012345678901234567891e-166");
    // The buffer has exactly the size the header offers to callers, so the longest text tests that
    // constant as well. Its 47 characters are the sign, 40 digits, the point and E-127.
    char buf[XDEC_SCI_TEXT_BUF];
    EXPECT_EQ(0, xdec_to_char(&v, buf, sizeof buf, nullptr));
    EXPECT_EQ(47u, strlen(buf));
    // A buffer too small for text and zero byte is not written.
    memset(buf, 'x', sizeof buf);
    v = dec("1.5e1");
    // The size given here includes the zero byte: 1.5E1 has five characters, so 5 is refused and 6
    // is enough. The plain printers below count their room without it.
    EXPECT_EQ(-6111, xdec_to_char(&v, buf, 5, nullptr));
    EXPECT_EQ('x', buf[0]);
    EXPECT_EQ(0, xdec_to_char(&v, buf, 6, nullptr));
    EXPECT_STREQ("1.5E1", buf);
}

TEST(DecToCharLen, PlainLengthWithRoomForAPoint)
{
    struct Row {
        const char* in;
        int32_t want;
    };
    // The length reserves a place for the point even when the value is an integer, so 100 gives 4
    // and -1 gives 3; zero is the exception with 1. For 1e-128 it is the two characters of "0."
    // and 128 fraction digits, 130 in all.
    for (const Row& r : std::vector<Row>{{"0", 1},
                                         {"1", 2},
                                         {"-1", 3},
                                         {"100", 4},
                                         {"0.5", 3},
                                         {"-0.5", 4},
                                         {"123.45", 6},
                                         {"-0.001", 6},
                                         {"1e-128", 130}}) {
        xdec v = dec(r.in);
        EXPECT_EQ(r.want, xdec_to_char_len(&v)) << r.in;
    }
}

TEST(DecToChar2, PlainTextInRoom)
{
    struct Row {
        std::string in;
        uint32_t room;
        int32_t rc;
        std::string want;
        const char* why;
    };
    // Room counts characters without the zero byte. The sign, the integer digits and the point are
    // taken out first and the value is rounded to the places left: 0.123456 in 5 keeps three,
    // while 1234.5 in 5 keeps none and becomes 1235. Rounding may lengthen the integer part, so
    // 9.5 needs room 2 for its 10. A value that rounds to zero loses its sign, which is why
    // -0.000005 prints as 0.
    const std::vector<Row> rows = {
        {"12345", 5, 0, "12345", "an integer of exactly room digits"},
        {"123456", 5, -6111, "", "the integer part does not fit"},
        {"-12345", 5, -6111, "", "the sign takes a place"},
        {"1234.5", 5, 0, "1235", "rounded to no places"},
        {"-123.45", 5, 0, "-123", "rounded, negative"},
        {"0.123456", 5, 0, "0.123", "three fraction digits fit"},
        {"-0.123456", 5, 0, "-0.12", "two fit beside the sign"},
        {"0.000005", 5, 0, "0", "rounds to zero"},
        {"-0.000005", 5, 0, "0", "rounds to zero, printed without a sign"},
        {"9.99999", 5, 0, "10", "a carry that still fits"},
        {"0.5", 1, 0, "1", "room 1: rounded to no places"},
        {"0.4", 1, 0, "0", "room 1, down"},
        {"-0.5", 1, -6111, "", "no room beside the sign"},
        {"-0.5", 2, 0, "-1", "room 2"},
        {"9.5", 2, 0, "10", "the carry fills the room"},
        {"1e-128", 130, 0, "0." + std::string(127, '0') + "1", "the smallest value in full"},
        {"1e123", 124, 0, "1" + std::string(123, '0'), "trailing integer zeros written out"},
        {"-1.5", 100, 0, "-1.5", "fits"},
        {"0", 1, 0, "0", "zero"},
        {"0", 0, -6111, "", "no room at all"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.in + " in " + std::to_string(r.room) + ": " + r.why);
        xdec v = dec(r.in);
        std::vector<char> buf(r.room + 8, 'x');
        uint32_t n = 777;
        ASSERT_EQ(r.rc, xdec_to_char2(&v, buf.data(), r.room, &n));
        if (r.rc == 0) {
            EXPECT_EQ(r.want, std::string(buf.data()));
            EXPECT_EQ(r.want.size(), n);
        }
        // Index room may hold the zero byte, so the first byte that has to stay untouched is the
        // one after it. This is checked on refused rows too.
        EXPECT_EQ('x', buf[r.room + 1]) << "nothing past room + 1 bytes";
    }
    // 99999.9 rounds to 100000 in room 5: refused, no sixth character.
    xdec v = dec("99999.9");
    char buf[16];
    memset(buf, 'x', sizeof buf);
    // The integer part has five digits and fits before rounding, so a check made just once, ahead
    // of the rounding, would let the sixth digit through.
    EXPECT_EQ(-6111, xdec_to_char2(&v, buf, 5, nullptr));
    EXPECT_EQ('x', buf[5]);
    EXPECT_EQ(0, xdec_to_char2(&v, buf, 6, nullptr));
    EXPECT_STREQ("100000", buf);
}

TEST(DecToCharWithZero, FixedScale)
{
    struct Row {
        const char* in;
        uint32_t room;
        uint16_t p, s;
        int32_t rc;
        const char* want;
        const char* why;
    };
    // Two steps show in the rows: the value is first fitted to p and s, then printed in the room
    // and padded with zeros up to the scale. Padding gives way to the room: 12 at scale 2 prints
    // 12.0 in 4 places, but in 3 the point would stand alone and is left out. The second step can
    // round again, as when 1.2345 fits scale 4 but prints 1.23 in 4 places. Precision 0 and scale
    // 129 skip the fitting.
    const std::vector<Row> rows = {
        {"1.5", 100, 10, 3, 0, "1.500", "padded to three fraction digits"},
        {"12", 100, 10, 2, 0, "12.00", "an integer gets the point"},
        {"-12", 100, 10, 2, 0, "-12.00", "negative"},
        {"0.5", 100, 10, 4, 0, "0.5000", "below 1"},
        {"1.2345", 100, 10, 2, 0, "1.23", "rounded to the scale"},
        {"1.999", 100, 10, 2, 0, "2.00", "the carry, then the padding"},
        {"0.004", 100, 10, 2, 0, "0", "rounds to zero: no point, no padding"},
        {"123456", 100, 5, 0, -6102, "", "more integer digits than p - s"},
        {"123.4", 100, 5, 2, 0, "123.40", "one zero of padding"},
        {"1.5", 4, 10, 3, 0, "1.50", "padding stops at the room"},
        {"1.5", 3, 10, 3, 0, "1.5", "no room to pad"},
        {"12", 3, 10, 2, 0, "12", "no lone point"},
        {"12", 2, 10, 2, 0, "12", "exactly the integer"},
        {"12", 4, 10, 2, 0, "12.0", "point and one zero"},
        {"9.999", 100, 3, 2, -6102, "", "the rounding carry needs a second integer digit"},
        {"9.999", 100, 4, 2, 0, "10.00", "which p 4 allows"},
        {"1.25", 3, 0, 0, 0, "1.3", "no type: the plain text in room"},
        {"1.25", 100, 10, 129, 0, "1.25", "the floating form: plain text"},
        {"1.2345", 4, 10, 4, 0, "1.23", "the plain text rounds again to its room"},
        {"0", 100, 10, 2, 0, "0", "zero"},
        {"0", 0, 10, 2, -6111, "", "zero in no room"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.in) + " room " + std::to_string(r.room) + " (" + std::to_string(r.p) +
                     ", " + std::to_string(r.s) + "): " + r.why);
        xdec v = dec(r.in);
        std::vector<char> buf(r.room + 8, 'x');
        uint32_t n = 777;
        ASSERT_EQ(r.rc, xdec_to_char_with_zero(&v, buf.data(), r.room, r.p, r.s, &n));
        if (r.rc == 0) {
            EXPECT_STREQ(r.want, buf.data());
            EXPECT_EQ(strlen(r.want), n);
        }
        EXPECT_EQ('x', buf[r.room + 1]);
        // The rounding to p and s must not reach the caller's value: 1.2345 at scale 2 prints
        // 1.23, and v still has to hold 1.2345 afterwards. Refused rows are held to the same rule.
        expect_canonical(v, r.in); // the value is not changed
    }
}

TEST(DecToCharWithoutDot, DigitsWithExactlyNFractionDigits)
{
    struct Row {
        const char* in;
        int32_t n;
        int32_t rc;
        std::string want;
        const char* why;
    };
    // With the point gone, a reader of the text finds it again by counting n digits from the
    // right, so an integer part of 0 has to be printed: 0.25 with n 3 is 0250. A value that rounds
    // to zero is the exception and prints a single 0 without padding. The carry may add a digit in
    // front: 99.95 with n 1 becomes 100.0 and prints 1000.
    const std::vector<Row> rows = {
        {"1.25", 3, 0, "1250", "padded"},
        {"0.25", 3, 0, "0250", "the integer 0 stays"},
        {"-0.25", 3, 0, "-0250", "and its sign"},
        {"-12.5", 3, 0, "-12500", "negative"},
        {"12", 0, 0, "12", "an integer, no fraction"},
        {"0.004", 2, 0, "0", "rounds to zero"},
        {"1.2345", 2, 0, "123", "rounded"},
        {"99.95", 1, 0, "1000", "the carry into a new integer digit is printed"},
        {"9.999", 2, 0, "1000", "the same with two places"},
        {"0.5", 0, 0, "1", "below 1 with no places: rounded, not cut"},
        {"-0.5", 0, 0, "-1", "the same, negative"},
        {"0.4", 0, 0, "0", "rounds to zero"},
        {"1e-128", 128, 0, std::string(128, '0') + "1", "the smallest value"},
        {"123", 1020, 0, "123" + std::string(1020, '0'), "1,023 characters"},
        {"123", 1021, -6111, "", "1,024 do not fit"},
        {"1", -1, -6111, "", "a negative count"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.in) + " n " + std::to_string(r.n) + ": " + r.why);
        xdec v = dec(r.in);
        std::vector<char> buf(XDEC_DIGITS_BUF + 8, 'x');
        int32_t idx = -77;
        ASSERT_EQ(r.rc, xdec_to_char2_without_dot(&v, buf.data(), r.n, &idx));
        if (r.rc == 0) {
            EXPECT_EQ(r.want, std::string(buf.data()));
            // The last argument receives the index of the last character, not the length: 1250
            // gives 3.
            EXPECT_EQ(static_cast<int32_t>(r.want.size()) - 1, idx);
        }
        EXPECT_EQ('x', buf[XDEC_DIGITS_BUF]);
    }
}

TEST(DecDou2Char, ShortScientificText)
{
    struct Row {
        int32_t kind;
        double value;
        const char* want;
        const char* why;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Kind 0 rounds to 7 decimals and kind 1 to 15, then trailing zeros go. The float nearest 0.1
    // is about 0.10000000149, which differs beyond the seventh decimal and so prints 1E-1. Unlike
    // the decimal printer above, an exponent of 0 is written out, so 1.5 gives 1.5E0. Both zeros
    // print alike, but a NaN keeps its sign.
    const std::vector<Row> rows = {
        {1, 1.5, "1.5E0", "trailing zeros and the exponent's zeros go"},
        {1, 100, "1E2", "the point goes with the zeros"},
        {1, -0.00123, "-1.23E-3", "negative value and exponent"},
        {1, 1e300, "1E300", "three exponent digits"},
        {1, 0.1, "1E-1", "15 decimals round the binary value"},
        {0, static_cast<double>(0.1f), "1E-1", "7 decimals for a float"},
        {1, 1.0 / 3, "3.333333333333333E-1", "15 decimals kept"},
        {0, static_cast<double>(1.0f / 3), "3.3333334E-1", "7 decimals kept"},
        {1, 2.5e-300, "2.5E-300", "a tiny value"},
        {1, 0.0, "0E0", "zero"},
        {1, -0.0, "0E0", "negative zero"},
        {1, inf, "inf", "fixed-point form of infinity"},
        {1, -inf, "-inf", "negative infinity"},
        {1, nan, "nan", "NaN"},
        {1, -nan, "-nan", "a NaN with the sign bit: as the C library prints it"},
        {0, inf, "inf", "float kind"},
    };
    // The rows are wrapped in a lambda so that the same expectations can run twice, before and
    // after the locale is changed.
    const auto check = [&rows] {
        for (const auto& r : rows) {
            SCOPED_TRACE(r.why);
            char buf[ZV_DOU2CHAR_BUF];
            memset(buf, 'x', sizeof buf);
            int32_t n = zv_dou2char(r.kind, buf, r.value);
            EXPECT_STREQ(r.want, buf);
            EXPECT_EQ(static_cast<int32_t>(strlen(r.want)), n);
        }
    };
    // This run comes before the locale is touched, so its results do not depend on which locales
    // the host has installed.
    check();
    // The same texts under a host's comma locale, whose "%E" in the C library writes a comma.
    SCOPED_TRACE(rvi_test::kCommaLocale);
    RVI_HOST_LOCALE_OR_SKIP(de, rvi_test::kCommaLocale);
    check();
}

TEST(DecSpecial, TextsOfSpecialValues)
{
    struct Row {
        std::string text;
        int32_t rc;
        uint64_t dbits;
        uint32_t fbits;
    };
    // Letter case does not matter, a minus is taken before an infinity but not before nan, and a
    // plus is not taken at all. The given length decides, so inf followed by a zero byte is a
    // different text. Code 100 means the text is no special value, as for 1.5, and leaves the
    // number to other readers.
    const std::vector<Row> rows = {
        {"inf", 0, 0x7FF0000000000000ull, 0x7F800000u},
        {"INFINITY", 0, 0x7FF0000000000000ull, 0x7F800000u},
        {"Infinity", 0, 0x7FF0000000000000ull, 0x7F800000u},
        {"nan", 0, 0x7FF8000000000000ull, 0x7FC00000u},
        {"NaN", 0, 0x7FF8000000000000ull, 0x7FC00000u},
        {"-inf", 0, 0xFFF0000000000000ull, 0xFF800000u},
        {"-Infinity", 0, 0xFFF0000000000000ull, 0xFF800000u},
        {std::string("inf\0", 4), 100, 0, 0},
        {"infinit", 100, 0, 0},
        {"+inf", 100, 0, 0},
        {"-nan", 100, 0, 0},
        {"1.5", 100, 0, 0},
        {"", 100, 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE("\"" + r.text + "\"");
        const uint32_t n = static_cast<uint32_t>(r.text.size());
        double d = 1.25;
        float f = 1.25f;
        ASSERT_EQ(r.rc, zv_double_special_from_str(1, r.text.data(), n, &d));
        ASSERT_EQ(r.rc, zv_float_special_from_str(1, r.text.data(), n, &f));
        uint64_t db;
        uint32_t fb;
        // The results are compared as bits because a NaN is unequal to itself, and because the
        // exact quiet NaN pattern is part of what is expected.
        memcpy(&db, &d, sizeof db);
        memcpy(&fb, &f, sizeof fb);
        if (r.rc == 0) {
            EXPECT_EQ(r.dbits, db);
            EXPECT_EQ(r.fbits, fb);
        } else {
            // On code 100 the output must keep its old value, so a caller may pass a variable that
            // already holds something.
            EXPECT_EQ(1.25, d);
            EXPECT_EQ(1.25f, f);
        }
    }
    double d = 1.25;
    float f = 1.25f;
    // A first argument of 0 switches the recognition off: even a plain inf gives 100 and the
    // output stays as it was.
    EXPECT_EQ(100, zv_double_special_from_str(0, "inf", 3, &d)) << "disabled";
    EXPECT_EQ(100, zv_float_special_from_str(0, "inf", 3, &f));
    EXPECT_EQ(1.25, d);

    struct Out {
        double value;
        int32_t rc;
        const char* want;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The writer's texts are Inf, -Inf and Nan, and the sign of a NaN is dropped, unlike in the
    // short text above. The largest finite doubles sit right beside the infinities and must still
    // give 100.
    for (const Out& o : std::vector<Out>{{inf, 0, "Inf"},
                                         {-inf, 0, "-Inf"},
                                         {std::numeric_limits<double>::quiet_NaN(), 0, "Nan"},
                                         {-std::numeric_limits<double>::quiet_NaN(), 0, "Nan"},
                                         {std::numeric_limits<double>::max(), 100, ""},
                                         {-std::numeric_limits<double>::max(), 100, ""},
                                         {1.0, 100, ""}}) {
        char buf[ZV_SPECIAL_TEXT_BUF + 3];
        memset(buf, 'x', sizeof buf);
        uint32_t n = 77;
        ASSERT_EQ(o.rc, zv_double_special_to_str(1, buf, &n, o.value)) << o.value;
        if (o.rc == 0) {
            EXPECT_STREQ(o.want, buf);
            EXPECT_EQ(strlen(o.want), n);
        } else {
            EXPECT_EQ('x', buf[0]);
            EXPECT_EQ(77u, n);
        }
    }
    char buf[ZV_SPECIAL_TEXT_BUF];
    uint32_t n = 0;
    EXPECT_EQ(100, zv_double_special_to_str(0, buf, &n, inf)) << "disabled";
}

// The fetch road's plain text of positive stored forms against the general writer: random
// forms over every weight and length give xdec_to_char2's bytes; malformed ones, zero and
// negative forms are left to the general road, exactly those xdec_validate refuses or the
// non-positive ones.
TEST(DecPlainFast, PositiveFormsGiveTheGeneralText)
{
    // The seed is fixed and the engine's sequence is set by the standard, so a failure at some i
    // comes back on the next run.
    std::mt19937 rng(110);
    int fast = 0;
    for (int i = 0; i < 200000; ++i) {
        uint8_t rec[XDEC_REC_MAX];
        // Lengths run from 2 to 21 bytes: the leading weight byte and 1 to 20 pairs.
        const uint32_t len = 2 + rng() % 20;
        // The head byte is 193 plus the weight, so 129 to 254 covers weights -64 to 61, which are
        // powers from 10^-128 up to 10^123.
        rec[0] = static_cast<uint8_t>(129 + rng() % 126); // 129 .. 254
        for (uint32_t k = 1; k < len; ++k)
            rec[k] = static_cast<uint8_t>(1 + rng() % 100);
        // Byte 101 would be the pair 100 and byte 0 lies below the range, so both spoil the form.
        // Byte 1 is the pair 00, which is ordinary inside a number: 10001 is stored as 195, 2, 1,
        // 2. Where it lands is random, so the verdict is left to xdec_validate below.
        if (i % 7 == 0) // now and then a byte out of range or a zero pair at either end
            rec[1 + rng() % (len - 1)] = static_cast<uint8_t>(rng() % 3 == 0 ? 0 : rng() % 2 == 0 ? 101 : 1);
        char got[XDEC_PLAIN_FAST_BUF];
        const int32_t n = xdec_rec_plain_fast(rec, len, got);
        const bool valid = xdec_validate(rec, static_cast<uint16_t>(len)) == 0;
        // The agreement is required in both directions: the fast writer may neither print a form
        // the validator refuses nor pass up a positive one it accepts.
        ASSERT_EQ(n >= 0, valid) << i;
        if (n < 0)
            continue;
        ++fast;
        xdec v;
        xdec_move_from_nrec(&v, rec, static_cast<uint16_t>(len));
        // Room 512 keeps the general writer from rounding, so both texts are exact. The longest
        // has 168 characters: at weight -64 there are 126 zeros after "0." and then 20 pairs, or
        // 40 digits.
        char want[513];
        uint32_t wn = 0;
        ASSERT_EQ(xdec_to_char2(&v, want, 512, &wn), 0);
        ASSERT_EQ(std::string(got, static_cast<size_t>(n)), std::string(want, wn)) << i;
    }
    // Without this floor, a fast writer and a validator that both refused everything would pass
    // the loop without comparing a single text.
    EXPECT_GT(fast, 100000);
    // Zero, negative forms and lengths outside 2 .. 21 take the general road.
    const uint8_t zero[] = {XDEC_SIGN_ZERO};
    // This is -5: 62 is the negative head for weight 0 and 96 is 101 minus 5.
    const uint8_t neg[] = {62, 96, XDEC_NEG_TERM};
    const uint8_t one[] = {193, 2};
    char out[XDEC_PLAIN_FAST_BUF];
    EXPECT_EQ(xdec_rec_plain_fast(zero, 1, out), -1);
    EXPECT_EQ(xdec_rec_plain_fast(neg, 3, out), -1);
    // The bytes are a good form of 1, so the length 0 alone must cause the refusal.
    EXPECT_EQ(xdec_rec_plain_fast(one, 0, out), -1);
    ASSERT_EQ(xdec_rec_plain_fast(one, 2, out), 1);
    EXPECT_EQ(out[0], '1');
}

// The same text straight into a caller's buffer: for random forms of every weight and length
// (now and then malformed, zero or negative) and every capacity around the text's length, the
// text and its zero byte when both fit and nothing past them; otherwise nothing written at all.
TEST(DecPlainFast, IntoTheCallersBufferOnlyWhatFits)
{
    std::mt19937 rng(1101);
    int whole = 0, refused_short = 0;
    for (int i = 0; i < 40000; ++i) {
        uint8_t rec[XDEC_REC_MAX];
        const uint32_t len = 1 + rng() % XDEC_REC_MAX;
        // Most heads are positive; one form in thirteen takes an arbitrary byte, which brings in
        // negative, zero and out-of-range heads.
        rec[0] = static_cast<uint8_t>(i % 13 == 0 ? rng() % 256 : 129 + rng() % 126);
        for (uint32_t k = 1; k < len; ++k)
            rec[k] = static_cast<uint8_t>(1 + rng() % 100);
        if (i % 5 == 0 && len > 1)
            rec[1 + rng() % (len - 1)] = static_cast<uint8_t>(rng() % 2 == 0 ? 1 : rng() % 256);
        char want[XDEC_PLAIN_FAST_BUF];
        // The unbounded writer, checked against the general one in the test above, supplies the
        // expected text here.
        const int32_t wn = xdec_rec_plain_fast(rec, len, want);
        // The capacity includes the zero byte, so wn is one too small and wn + 1 is the exact fit.
        // For a refused form wn is -1: that entry is skipped, and the next two become 0 and 1.
        const int64_t caps[] = {0, 1, wn, wn + 1, wn + 2, XDEC_PLAIN_FAST_BUF};
        for (const int64_t cap : caps) {
            if (cap < 0)
                continue;
            // Eight bytes beyond the largest capacity let a store that runs over the end be seen
            // even when the full size was offered.
            char got[XDEC_PLAIN_FAST_BUF + 8];
            memset(got, '#', sizeof got);
            const int32_t n = xdec_rec_plain_fast_to(rec, len, got, cap);
            if (wn < 0 || wn + 1 > cap) {
                ASSERT_EQ(n, -1) << i << " cap " << cap;
                // A refusal must leave the buffer alone entirely, so the writer has to know the
                // length of the text before it stores the first byte.
                for (const char c : got)
                    ASSERT_EQ(c, '#') << i << ": written though refused";
                // Counts just the good forms turned away for lack of space, so malformed ones
                // cannot satisfy the floor at the end.
                refused_short += wn >= 0 ? 1 : 0;
                continue;
            }
            ++whole;
            ASSERT_EQ(n, wn) << i;
            ASSERT_EQ(std::string(got, static_cast<size_t>(n)), std::string(want, static_cast<size_t>(wn))) << i;
            ASSERT_EQ(got[n], '\0') << i;
            // Spare capacity is no licence to use it: a writer that stores in wide steps and
            // spills beyond the zero byte fails here even though the bytes lie within cap.
            for (size_t k = static_cast<size_t>(n) + 1; k < sizeof got; ++k)
                ASSERT_EQ(got[k], '#') << i << ": written past the zero byte";
        }
    }
    // Both floors guard against an empty test. A good form adds three to each counter, fitting at
    // wn + 1, wn + 2 and the full size and refused at 0, 1 and wn, so 40,000 forms stay well above
    // them if most are good.
    EXPECT_GT(whole, 40000);
    EXPECT_GT(refused_short, 40000);
}

// The range check of the digit pairs at every length and position: one byte just outside
// 1 .. 100, or far outside (with its top bit set, where a word-wide check could carry or
// borrow), anywhere in the form sends it to the general road; the edge values 1 and 100 pass
// wherever xdec_validate takes them.  Each form is alone in an allocation of its exact
// length, so a read past it is caught in the sanitized build.
TEST(DecPlainFast, EveryPairIsCheckedAtEveryLength)
{
    const uint8_t bad[] = {0, 101, 102, 127, 128, 129, 200, 228, 229, 255};
    const uint8_t edge[] = {1, 100};
    // Lengths 2 to 21 with each pair position make 210 places, which covers both the wide steps of
    // a word-sized check and the leftover bytes after them.
    for (uint32_t len = 2; len <= XDEC_REC_MAX; ++len) {
        for (uint32_t at = 1; at < len; ++at) {
            auto form = [&](uint8_t b) {
                std::vector<uint8_t> rec(len);
                rec[0] = 194; // weight 1
                // The filler stays strictly between the edge values, for example 39, 76, 15 for k
                // 1 to 3, so the byte planted at position at is the sole reason for a refusal. The
                // values vary, so neighbours in a word are not all alike.
                for (uint32_t k = 1; k < len; ++k)
                    rec[k] = static_cast<uint8_t>(2 + (k * 37) % 98); // 2 .. 99
                rec[at] = b;
                return rec;
            };
            char out[XDEC_PLAIN_FAST_BUF];
            for (const uint8_t b : bad) {
                const std::vector<uint8_t> rec = form(b);
                EXPECT_EQ(xdec_rec_plain_fast(rec.data(), len, out), -1)
                    << "length " << len << ", byte " << at << " = " << int(b);
            }
            for (const uint8_t b : edge) {
                const std::vector<uint8_t> rec = form(b);
                // The edge bytes stand for the pairs 00 and 99. Whether 00 is allowed depends on
                // its position in the form, so the expectation is taken from xdec_validate instead
                // of being written down here.
                const bool valid = xdec_validate(rec.data(), static_cast<uint16_t>(len)) == 0;
                EXPECT_EQ(xdec_rec_plain_fast(rec.data(), len, out) >= 0, valid)
                    << "length " << len << ", byte " << at << " = " << int(b);
            }
        }
    }
}

} // namespace

}  // namespace rvi_t_dec_text_test
