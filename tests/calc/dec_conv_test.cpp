// Decimals to and from integers and scaled integers: stored bytes worked out
// by hand for the landmarks, border tables around 2^31, 2^63 and 2^64 - 1
// with fractions .4/.5/.6, scales 0 to 20 and precisions 18, 19, 20 and 38.
// Expected integers come from digit strings and 128-bit arithmetic in the
// test, never from the conversions themselves.
#include "calc/dec_conv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "calc/dec_conv_testing.h"
#include "calc/dec_test_util.h"

namespace rvi_t_dec_conv_test { // own names: the test programs are unity builds

namespace {

using decconv::same_record;
using decconv::sentinel;
using dectest::Bytes;
using dectest::bytes_of;
using dectest::dec;
using dectest::rec;
using dectest::text_of;

constexpr int64_t kI64Max = INT64_MAX;
// The magnitude of this value is one more than that of kI64Max, so -kI64Max is a valid int64_t but
// -kI64Min is not. Code that needs the magnitude works on digit text or in 128 bits.
constexpr int64_t kI64Min = INT64_MIN;

// The plain text must be in shortest form, without trailing zeros after the point, because the
// expected counts are taken from its characters.
void expect_header(const xdec& v, const std::string& plain)
{
    int nd = 0;
    int rs = 0;
    dectest::prec_scale_of(plain, &nd, &rs);
    EXPECT_EQ(nd, v.ndigits) << plain;
    EXPECT_EQ(rs, v.rscale) << plain;
    EXPECT_EQ(v.value[v.len], 0) << plain << ": a zero byte follows the stored form";
}

// ---- integers into decimals ----

TEST(DecFromInt, LandmarksByHand)
{
    struct Row {
        int64_t v;
        Bytes bytes;
        int weight, ndigits;
    };
    // The bytes hold base-100 pairs. A positive value starts with 193 + weight and stores each
    // pair plus 1: 1200 has weight 1, so 194, then 12 + 1 = 13. A negative value starts with 62 -
    // weight, stores 101 - pair and ends with 102: -123 gives 61, then 101 - 1 = 100, 101 - 23 =
    // 78, then 102. Zero is the lone byte 128.
    const Row rows[] = {
        {0, {128}, 0, 0},
        {1, {193, 2}, 0, 1},
        {-1, {62, 100, 102}, 0, 1},
        {1200, {194, 13}, 1, 4}, // trailing zero pair dropped, zeros still count
        {100, {194, 2}, 1, 3},
        {-123, {61, 100, 78, 102}, 1, 3},
        {kI64Min, {53, 92, 79, 68, 29, 98, 33, 47, 24, 43, 93, 102}, 9, 19},
        {kI64Max, {202, 10, 23, 34, 73, 4, 69, 55, 78, 59, 8}, 9, 19},
    };
    for (const Row& r : rows) {
        xdec v = sentinel();
        EXPECT_EQ(0, xdec_from_int64(&v, r.v, XDEC_NO_DIGIT_LIMIT)) << r.v;
        EXPECT_EQ(r.bytes, rec(v)) << r.v;
        EXPECT_EQ(r.weight, v.weight) << r.v;
        EXPECT_EQ(r.ndigits, v.ndigits) << r.v;
        EXPECT_EQ(0, v.rscale) << r.v;
    }
    xdec v;
    // A limit of 19 is exactly enough for this value. Comparing whole records also covers the
    // header fields, which the byte comparison above leaves out.
    ASSERT_EQ(0, xdec_from_int64(&v, kI64Min, 19));
    EXPECT_TRUE(same_record(v, xdec_min_int64_val)) << "the constant, header included";
}

// Going over the limit is reported after the value has been stored, so a caller must go by the
// return code: with 100 and a limit of 2, the record holds 100 although the call failed. The
// smallest int64 is the exception, tested at the end.
TEST(DecFromInt, DigitLimit)
{
    struct Row {
        int64_t v;
        uint32_t limit;
        int32_t rc;
        const char* why;
    };
    const Row rows[] = {
        {100, 2, XDEC_EC_DATA_LOSE, "three digits, two allowed"},
        {99, 2, 0, "two digits"},
        {-99, 2, 0, "the sign is no digit"},
        {2147483647, 10, 0, "2^31 - 1 has ten digits"},
        {kI64Max, 18, XDEC_EC_DATA_LOSE, "19 digits"},
        {kI64Max, 19, 0, "19 digits"},
        {0, 0, 0, "zero has no digits"},
    };
    for (const Row& r : rows) {
        xdec v = sentinel();
        EXPECT_EQ(r.rc, xdec_from_int64(&v, r.v, r.limit)) << r.why;
        // On the limit the value is written all the same.
        EXPECT_EQ(bytes_of(std::to_string(r.v)), rec(v)) << r.why;
    }
    // The one value refused before anything is written.
    xdec v = sentinel();
    EXPECT_EQ(XDEC_EC_DATA_LOSE, xdec_from_int64(&v, kI64Min, 18));
    EXPECT_TRUE(same_record(v, sentinel()));
}

TEST(DecFromInt, BordersMatchTheirText)
{
    // Both sides of 2^31 are here in either sign, along with the ends of int64. 10^18 and 10^18 -
    // 1 sit where the digit count changes from 18 to 19.
    const int64_t values[] = {2147483647,
                              2147483648,
                              -2147483647,
                              -2147483648,
                              -2147483649,
                              kI64Max,
                              kI64Max - 1,
                              kI64Min,
                              kI64Min + 1,
                              1000000000000000000,
                              -1000000000000000000,
                              999999999999999999,
                              10,
                              -10,
                              5};
    for (int64_t x : values) {
        std::string t = std::to_string(x);
        xdec v;
        ASSERT_EQ(0, xdec_from_int64(&v, x, XDEC_NO_DIGIT_LIMIT)) << t;
        EXPECT_EQ(bytes_of(t), rec(v)) << t;
        expect_header(v, t);
    }
    struct U {
        uint64_t v;
        Bytes bytes;
    };
    // The second row is 2^63, one more than any int64_t, so only the unsigned conversion can reach
    // it. Its bytes differ from those of kI64Max only in the last pair, 08 against 07, stored as 9
    // and 8.
    const U urows[] = {
        {UINT64_MAX, {202, 19, 45, 68, 45, 8, 38, 10, 56, 17, 16}},
        {9223372036854775808ull, {202, 10, 23, 34, 73, 4, 69, 55, 78, 59, 9}},
        {0, {128}},
        {UINT64_MAX - 1, bytes_of("18446744073709551614")},
    };
    for (const U& u : urows) {
        xdec v;
        ASSERT_EQ(0, xdec_from_ulint64(&v, u.v));
        EXPECT_EQ(u.bytes, rec(v)) << u.v;
    }
    xdec v;
    ASSERT_EQ(0, xdec_from_ulint64(&v, UINT64_MAX));
    EXPECT_TRUE(same_record(v, xdec_max_ulint64_val));
}

TEST(DecFromInt, EveryLengthMatchesItsText)
{
    std::mt19937_64 rng(5);
    for (int i = 0; i < 4000; i++) {
        uint64_t lim = 1;
        // lim becomes 10^digits so that short numbers are as frequent as long ones. The second
        // condition stops the multiplication before it would overflow and holds lim at 10^19, the
        // largest power of ten in 64 bits.
        for (int k = 0, digits = 1 + i % 20; k < digits && lim < UINT64_MAX / 10; k++) {
            lim *= 10;
        }
        uint64_t u = rng() % lim;
        if (i % 7 == 0) {
            // 1234567 becomes 1230000, whose last two pairs are zero and must be dropped from the
            // stored form. As 7 and 20 share no factor, this step meets every value of digits in
            // turn.
            u -= u % 10000; // trailing zero pairs
        }
        xdec v;
        ASSERT_EQ(0, xdec_from_ulint64(&v, u));
        ASSERT_EQ(bytes_of(std::to_string(u)), rec(v)) << u;
        expect_header(v, std::to_string(u));
        // A u of 2^63 or more turns negative here, so the signed conversion is also tried on large
        // negative numbers. Smaller values stay as they are.
        int64_t s = static_cast<int64_t>(u);
        ASSERT_EQ(0, xdec_from_int64(&v, s, XDEC_NO_DIGIT_LIMIT));
        ASSERT_EQ(bytes_of(std::to_string(s)), rec(v)) << s;
        expect_header(v, std::to_string(s));
        int64_t back = 0;
        // The way back must return the same integer, which ties the two directions together after
        // each was checked against text.
        ASSERT_EQ(0, xdec_get_int64(&v, &back));
        ASSERT_EQ(s, back);
    }
}

// value / 10^scale by moving the point in the digit text.
std::string shifted_text(int64_t v, int scale)
{
    // The sign is cut off as a character, so the smallest int64 needs no negation, which would
    // overflow.
    std::string s = std::to_string(v);
    bool neg = s[0] == '-';
    if (neg) {
        s.erase(0, 1);
    }
    if (scale > 0) {
        // Padding leaves one digit before the point: 5 with scale 3 becomes 0005 and then 0.005.
        if (static_cast<int>(s.size()) <= scale) {
            s.insert(0, static_cast<size_t>(scale) - s.size() + 1, '0');
        }
        s.insert(s.size() - static_cast<size_t>(scale), ".");
        // Only zeros after the point can go, since the loop stops at the point at the latest:
        // 12.00 shrinks to "12." and the next step removes the point. With scale 0 this block is
        // skipped, so 100 keeps its zeros.
        while (s.back() == '0') {
            s.pop_back();
        }
        if (s.back() == '.') {
            s.pop_back();
        }
    }
    return (neg && s != "0" ? "-" : "") + s;
}

TEST(DecFromScaledInt, ByHand)
{
    struct Row {
        int64_t v;
        uint16_t scale;
        Bytes bytes;
        int weight;
    };
    // An odd scale moves the digits across the pair borders. 12345 with scale 2 is 123.45, with
    // pairs 1, 23, 45 and stored bytes 2, 24, 46. 5 with scale 1 is 0.5, whose first pair is 50,
    // stored as 51 with weight -1 and first byte 193 - 1 = 192.
    const Row rows[] = {
        {12345, 2, {194, 2, 24, 46}, 1},
        {5, 1, {192, 51}, -1},
        {5, 3, {191, 51}, -2}, // 0.005: a leading zero pair lowers the weight
        {-5, 3, {64, 51, 102}, -2},
        {1200, 2, {193, 13}, 0}, // 12.00 is 12
        {10, 1, {193, 2}, 0},
        {0, 7, {128}, 0},
    };
    for (const Row& r : rows) {
        xdec v = sentinel();
        EXPECT_EQ(0, xdec_from_dec_int64(&v, r.v, r.scale)) << r.v << "/" << r.scale;
        EXPECT_EQ(r.bytes, rec(v)) << r.v << "/" << r.scale;
        EXPECT_EQ(r.weight, v.weight) << r.v << "/" << r.scale;
    }
}

TEST(DecFromScaledInt, ScalesZeroToTwenty)
{
    const int64_t values[] = {1,          5,       15,      -15,      100, 2147483647,         -2147483648,
                              2147483648, kI64Max, kI64Min, -kI64Max, 120, 1234567890123456789};
    for (int64_t x : values) {
        // An int64 has at most 19 digits, so at scale 20 every value lies below 0.1 and needs
        // zeros after the point. Taking each scale in turn covers even and odd ones for every
        // value.
        for (int s = 0; s <= 20; s++) {
            std::string t = shifted_text(x, s);
            xdec v;
            ASSERT_EQ(0, xdec_from_dec_int64(&v, x, static_cast<uint16_t>(s))) << t;
            EXPECT_EQ(bytes_of(t), rec(v)) << x << " scale " << s;
            expect_header(v, t);
            // Where the value also fits 32 bits, the narrower function must build an identical
            // record, header included.
            if (x >= INT32_MIN && x <= INT32_MAX) {
                xdec w;
                ASSERT_EQ(0, xdec_from_dec_int(&w, static_cast<int32_t>(x), static_cast<uint16_t>(s)));
                EXPECT_TRUE(same_record(v, w)) << t;
            }
        }
    }
}

TEST(DecFromScaledInt, ScaleBeyondTheSmallestWeight)
{
    // 10^-128 is the smallest magnitude; below it the weight leaves -64.
    xdec v;
    // 10^-128 is pair 01 at weight -64, so the first byte is 193 - 64 = 129 and the digit byte is
    // 2. One more place would need weight -65, which the format does not have.
    ASSERT_EQ(0, xdec_from_dec_int64(&v, 1, 128));
    EXPECT_EQ(Bytes({129, 2}), rec(v));
    // The leading digit decides, not the scale: 12345 / 10^132 is 1.2345e-128 and still fits,
    // while scale 133 below puts that digit at 10^-129.
    ASSERT_EQ(0, xdec_from_dec_int64(&v, 12345, 132)); // 1.2345e-128
    EXPECT_EQ(-64, v.weight);
    v = sentinel();
    EXPECT_EQ(XDEC_EC_OVERFLOW, xdec_from_dec_int64(&v, 1, 129));
    EXPECT_EQ(XDEC_EC_OVERFLOW, xdec_from_dec_int64(&v, 12345, 133));
    EXPECT_EQ(XDEC_EC_OVERFLOW, xdec_from_dec_int64(&v, kI64Min, 65535));
    // One check covers the three refused calls above, since none of them may touch v.
    EXPECT_TRUE(same_record(v, sentinel()));
}

TEST(DecFromIntFitted, DeclaredTypes)
{
    struct Row {
        int64_t v;
        uint32_t p, s;
        int32_t rc;
        const char* text; // written value on success
        const char* why;
    };
    // A plain type allows P - S integer digits, so (38, 20) refuses 19 digits and (39, 20) takes
    // them. Unlike the conversions from doubles, too many digits give the data-loss code at scale
    // 0 too. FLOAT types never refuse a row here but round: four digits turn 999999 into 1000000.
    const Row rows[] = {
        {123456, 5, 0, XDEC_EC_DATA_LOSE, nullptr, "six digits into five"},
        {123456, 15, 0, 0, "123456", "room"},
        {123456, 10, 129, 0, "123500", "FLOAT(10): trunc(3.0103) + 1 = 4 digits"},
        {123456, 0, 0, 0, "123456", "no precision"},
        {99, 3, 1, 0, "99", "two integer digits allowed"},
        {999, 3, 1, XDEC_EC_DATA_LOSE, nullptr, "three integer digits, two allowed"},
        {1000000000000, 10, 0, XDEC_EC_DATA_LOSE, nullptr, "13 digits into DEC(10): refused at any width"},
        {9999999999, 10, 0, 0, "9999999999", "ten digits fit"},
        {kI64Min, 19, 0, 0, "-9223372036854775808", "19 digits fit"},
        {kI64Min, 18, 0, XDEC_EC_DATA_LOSE, nullptr, "19 digits into 18"},
        {kI64Max, 38, 20, XDEC_EC_DATA_LOSE, nullptr, "19 digits, 38 - 20 = 18 allowed"},
        {kI64Max, 39, 20, 0, "9223372036854775807", "19 allowed"},
        {7, 2, 5, XDEC_EC_DATA_LOSE, nullptr, "a precision below the scale admits no integer digit"},
        {0, 2, 5, 0, "0", "zero fits every type"},
        {37, 1, 129, 0, "40", "FLOAT(1): one digit"},
        {34, 1, 129, 0, "30", "FLOAT(1): one digit"},
        {-12345678901234567, 53, 129, 0, "-12345678901234570", "FLOAT(53): 16 digits"},
        {999999, 10, 129, 0, "1000000", "FLOAT(10) rounds up into a new digit"},
    };
    for (const Row& r : rows) {
        xdec v = sentinel();
        EXPECT_EQ(r.rc, xdec_from_int64_with_len_prec(r.v, r.p, r.s, &v)) << r.why;
        if (r.text != nullptr) {
            EXPECT_EQ(r.text, text_of(v)) << r.why;
            expect_header(v, r.text);
        }
    }
}

// ---- decimals into integers ----

// A decimal text "[-]I[.F]" and what rounding half away from zero makes of it
// in 128-bit arithmetic (magnitudes of at most 21 digits).
struct Rounded {
    // The sign is kept apart from the magnitudes because -0.4 has 0 for both and must still count
    // as negative in the unsigned checks.
    bool neg;
    __int128 mag;   // rounded magnitude
    __int128 trunc; // truncated magnitude
    bool frac;      // nonzero digits after the point
};

// The text must have a digit after its point, if it has one. For -2147483647.5 the result is neg,
// trunc 2147483647, mag 2147483648 and frac true.
Rounded rounded(const std::string& text)
{
    Rounded r{false, 0, 0, false};
    size_t i = 0;
    if (text[0] == '-') {
        r.neg = true;
        i = 1;
    }
    for (; i < text.size() && text[i] != '.'; i++) {
        r.trunc = r.trunc * 10 + (text[i] - '0');
    }
    r.mag = r.trunc;
    if (i < text.size()) {
        // For rounding half away from zero the first fraction digit settles it, as later digits
        // cannot lift .49 to a half. Working on the magnitude makes both signs round outwards.
        r.mag += text[i + 1] >= '5' ? 1 : 0;
        r.frac = text.find_first_not_of('0', i + 1) != std::string::npos;
    }
    return r;
}

std::vector<std::string> border_texts()
{
    // The neighbours of 2^31, 2^63 and 2^64 are listed one by one so that each fraction below can
    // push a value over a limit or leave it just inside.
    const char* bases[] = {"2147483647",
                           "2147483648",
                           "2147483646",
                           "9223372036854775807",
                           "9223372036854775808",
                           "9223372036854775806",
                           "18446744073709551614",
                           "18446744073709551615",
                           "18446744073709551616",
                           "0",
                           "1",
                           "99999999999999999999"};
    // The last fraction is too small to change any rounded result, but it is not zero. It
    // separates functions that ask whether a fraction exists from those that only round. In .04
    // the first digit is 0 although the pair is not.
    const char* fracs[] = {"", ".4", ".5", ".6", ".49", ".04", ".00000000000000001"}; // at most 37 digits
    std::vector<std::string> out;
    for (const char* b : bases) {
        for (const char* f : fracs) {
            for (const char* sign : {"", "-"}) {
                std::string t = std::string(sign) + b + f;
                if (t == "-0" || t == "0") { // zero has no sign to test
                    continue;
                }
                out.push_back(t);
            }
        }
    }
    return out;
}

TEST(DecToInt, BordersWithFractions)
{
    const __int128 i64max = kI64Max;
    const __int128 i64min = kI64Min;
    for (const std::string& t : border_texts()) {
        xdec x = dec(t);
        Rounded r = rounded(t);
        // 2^63 is a valid 128-bit value, so it can be compared with both ends of int64 before any
        // narrowing. It fits only when negative.
        __int128 signed_r = r.neg ? -r.mag : r.mag;

        int64_t v64 = 77;
        int32_t rc = xdec_get_int64(&x, &v64);
        if (signed_r > i64max || signed_r < i64min) {
            EXPECT_EQ(XDEC_EC_OVERFLOW, rc) << t;
            EXPECT_EQ(77, v64) << t << ": untouched on failure";
        } else {
            EXPECT_EQ(0, rc) << t;
            EXPECT_EQ(static_cast<int64_t>(signed_r), v64) << t;
        }

        int32_t v32 = 77;
        rc = xdec_get_int(&x, &v32);
        if (signed_r > INT32_MAX || signed_r < INT32_MIN) {
            EXPECT_EQ(XDEC_EC_OVERFLOW, rc) << t;
            EXPECT_EQ(77, v32) << t;
        } else {
            EXPECT_EQ(0, rc) << t;
            EXPECT_EQ(static_cast<int32_t>(signed_r), v32) << t;
        }

        uint64_t u = 77;
        rc = xdec_get_ulint64(&x, &u);
        // A negative value is refused even when it would round to zero: -0.4 has magnitude 0 and
        // still overflows here.
        if (r.neg || r.mag > static_cast<__int128>(UINT64_MAX)) {
            EXPECT_EQ(XDEC_EC_OVERFLOW, rc) << t;
            EXPECT_EQ(77u, u) << t;
        } else {
            EXPECT_EQ(0, rc) << t;
            EXPECT_EQ(static_cast<uint64_t>(r.mag), u) << t;
        }

        // This question is asked of the exact value, without rounding. 18446744073709551615.4 is
        // outside although the conversion above turns it into UINT64_MAX, and
        // 18446744073709551614.6 is inside although it rounds up to that same number.
        EXPECT_EQ(!r.neg && (r.trunc < static_cast<__int128>(UINT64_MAX) ||
                             (r.trunc == static_cast<__int128>(UINT64_MAX) && !r.frac))
                      ? 1
                      : 0,
                  xdec_in_ulint64(&x))
            << t;

        int64_t d = 77;
        char sign = '?';
        rc = xdec_get_int64_directly(&x, &d, &sign);
        // The sign is that of the decimal, not of the truncated integer, so -0.4 reports a minus
        // with the value 0. It is set on overflow too.
        EXPECT_EQ(r.neg ? '-' : '+', sign) << t;
        __int128 tr = r.neg ? -r.trunc : r.trunc;
        if (tr > i64max) {
            EXPECT_EQ(XDEC_EC_INT64_OVER_POS, rc) << t;
        } else if (tr < i64min) {
            EXPECT_EQ(XDEC_EC_INT64_OVER_NEG, rc) << t;
        } else {
            // A lost fraction is only reported: the truncated integer is still delivered beside
            // the status.
            EXPECT_EQ(r.frac ? XDEC_SCALE_TRUNCATED : 0, rc) << t;
            EXPECT_EQ(static_cast<int64_t>(tr), d) << t;
        }
    }
}

TEST(DecToInt, EdgeList)
{
    struct Row {
        const char* x;
        int32_t rc;
        int64_t v;
        const char* why;
    };
    // Limits apply after rounding, so 9223372036854775807.5 fails while -9223372036854775807.6
    // lands exactly on the minimum. 1e18 is stored as the single pair 01 with weight 9, so the
    // nine zero pairs down to the units must come from the weight.
    const Row rows[] = {
        {"2.5", 0, 3, "half away from zero"},
        {"-2.5", 0, -3, "half away from zero"},
        {"0.5", 0, 1, "below 1, first pair 50"},
        {"-0.5", 0, -1, ""},
        {"0.49", 0, 0, ""},
        {"0.05", 0, 0, "weight -1, first pair 5"},
        {"0.0000000000000000000000000000001", 0, 0, ""},
        {"9223372036854775807.4", 0, kI64Max, ""},
        {"9223372036854775807.5", XDEC_EC_OVERFLOW, 0, ""},
        {"-9223372036854775808.4", 0, kI64Min, ""},
        {"-9223372036854775808.5", XDEC_EC_OVERFLOW, 0, ""},
        {"-9223372036854775807.6", 0, kI64Min, "the +1 lands on 2^63: no signed overflow"},
        {"-9223372036854775807.5", 0, kI64Min, ""},
        {"10000000000000000000", XDEC_EC_OVERFLOW, 0, "10^19"},
        {"1e39", XDEC_EC_OVERFLOW, 0, "40 digits"},
        {"1e100", XDEC_EC_OVERFLOW, 0, ""},
        {"123456789012.5", 0, 123456789013, "fraction pair after a full integer"},
        {"1e18", 0, 1000000000000000000, "stored pairs end before the units"},
    };
    for (const Row& r : rows) {
        xdec x = dec(r.x);
        int64_t v = 0;
        EXPECT_EQ(r.rc, xdec_get_int64(&x, &v)) << r.x << " " << r.why;
        if (r.rc == 0) {
            EXPECT_EQ(r.v, v) << r.x;
        }
    }
    xdec zero = xdec_zero;
    // A start other than 0 shows that the zero record really writes its result.
    int64_t v = 5;
    EXPECT_EQ(0, xdec_get_int64(&zero, &v));
    EXPECT_EQ(0, v);
}

TEST(DecToInt, IntAndUnsignedEdgeList)
{
    // The same checks for the narrower and the unsigned target. The limit again falls at the half:
    // .4 beyond the last integer is rounded away, .5 is refused.
    int32_t i = 0;
    xdec x = dec("2147483647.5");
    EXPECT_EQ(XDEC_EC_OVERFLOW, xdec_get_int(&x, &i));
    x = dec("-2147483648.4");
    ASSERT_EQ(0, xdec_get_int(&x, &i));
    EXPECT_EQ(INT32_MIN, i);

    uint64_t u = 0;
    x = dec("18446744073709551615.4");
    ASSERT_EQ(0, xdec_get_ulint64(&x, &u));
    EXPECT_EQ(UINT64_MAX, u);
    x = dec("18446744073709551615.5");
    EXPECT_EQ(XDEC_EC_OVERFLOW, xdec_get_ulint64(&x, &u));
    x = dec("-0.3");
    EXPECT_EQ(XDEC_EC_OVERFLOW, xdec_get_ulint64(&x, &u)) << "any negative value";
    x = dec("0.5");
    ASSERT_EQ(0, xdec_get_ulint64(&x, &u));
    EXPECT_EQ(1u, u);
    x = dec("0.49");
    ASSERT_EQ(0, xdec_get_ulint64(&x, &u));
    EXPECT_EQ(0u, u);
    x = dec("100000000000000000000");
    EXPECT_EQ(XDEC_EC_OVERFLOW, xdec_get_ulint64(&x, &u)) << "21 digits";
}

TEST(DecToInt, NineteenDigitSteps)
{
    // The steps take a magnitude and the sign byte of the value converted.
    xdec m = dec("9223372036854775807.6");
    int64_t v = 0;
    // The magnitude rounds to 2^63, which exists in int64 only as a negative number. The sign
    // passed in therefore decides between the minimum and an overflow, whatever sign the record
    // has.
    ASSERT_EQ(0, xdec_get_int64_ex(&m, &v, XDEC_SIGN_NEG));
    EXPECT_EQ(kI64Min, v);
    EXPECT_EQ(XDEC_EC_OVERFLOW, xdec_get_int64_ex(&m, &v, XDEC_SIGN_POS));
    m = dec("9223372036854775808");
    ASSERT_EQ(0, xdec_get_int64_directly_with_19_digit(&m, &v, XDEC_SIGN_NEG));
    EXPECT_EQ(kI64Min, v);
    EXPECT_EQ(XDEC_EC_INT64_OVER_POS, xdec_get_int64_directly_with_19_digit(&m, &v, XDEC_SIGN_POS));
    m = dec("1234567890123456789.01");
    EXPECT_EQ(XDEC_SCALE_TRUNCATED, xdec_get_int64_directly_with_19_digit(&m, &v, XDEC_SIGN_POS));
    EXPECT_EQ(1234567890123456789, v);
}

TEST(DecToInt, TruncatingEdgeList)
{
    struct Row {
        const char* x;
        int32_t rc;
        int64_t v;
        char sign;
    };
    const Row rows[] = {
        {"1.7", XDEC_SCALE_TRUNCATED, 1, '+'},
        {"-1.7", XDEC_SCALE_TRUNCATED, -1, '-'},
        {"0.7", XDEC_SCALE_TRUNCATED, 0, '+'},
        {"-0.7", XDEC_SCALE_TRUNCATED, 0, '-'},
        {"12", 0, 12, '+'},
        {"0", 0, 0, '+'},
        {"-9223372036854775808", 0, kI64Min, '-'},
        {"9223372036854775808", XDEC_EC_INT64_OVER_POS, 0, '+'},
        {"-9223372036854775809", XDEC_EC_INT64_OVER_NEG, 0, '-'},
        {"9223372036854775807.9", XDEC_SCALE_TRUNCATED, kI64Max, '+'},
        {"1e19", XDEC_EC_INT64_OVER_POS, 0, '+'},
        {"-1e25", XDEC_EC_INT64_OVER_NEG, 0, '-'},
        {"100.5", XDEC_SCALE_TRUNCATED, 100, '+'},
    };
    for (const Row& r : rows) {
        xdec x = dec(r.x);
        int64_t v = 0;
        char sign = '?';
        EXPECT_EQ(r.rc, xdec_get_int64_directly(&x, &v, &sign)) << r.x;
        EXPECT_EQ(r.sign, sign) << r.x;
        // A non-negative code is taken to mean that a value was delivered, possibly truncated, so
        // the value is compared only then. The sign above is compared in every row.
        if (r.rc >= 0) {
            EXPECT_EQ(r.v, v) << r.x;
        }
    }
}

TEST(DecToInt, TwoToTheSixtyThree)
{
    // Only +2^63 itself may match. The counterexamples change one thing each: the sign, the last
    // digit, an added fraction, and an extra zero that makes it ten times larger.
    xdec x = dec("9223372036854775808");
    EXPECT_EQ(1, xdec_is_8000000000000000(&x));
    for (const char* t : {"-9223372036854775808", "9223372036854775807", "9223372036854775808.5", "0",
                          "92233720368547758080"}) {
        xdec y = dec(t);
        EXPECT_EQ(0, xdec_is_8000000000000000(&y)) << t;
    }
}

// round(x * 10^scale) by the rules of a declared (prec, scale), computed on
// the digit text with 128-bit integers.
struct ScaledWant {
    int32_t rc;
    int64_t v;
};

ScaledWant scaled_want(const std::string& base_text, uint32_t prec, uint32_t scale)
{
    // x = base / 10^scale; its integer digits are those of base less scale.
    Rounded r = rounded(base_text);
    std::string ip = base_text.substr(r.neg ? 1 : 0);
    ip = ip.substr(0, ip.find('.'));
    // The base is already multiplied by 10^scale, so its last scale digits belong to the fraction
    // of x. Base 2147483647 with scale 2 stands for 21474836.47, which has 10 - 2 = 8 integer
    // digits. If the scale is larger than the length, x is below 1 and the count is set to 0.
    int32_t ints = ip == "0" ? 0 : static_cast<int32_t>(ip.size()) - static_cast<int32_t>(scale);
    if (ints < 0) {
        ints = 0;
    }
    // The subtraction is unsigned on purpose of matching the rule for P < S: 18 - 20 wraps to a
    // huge number, and then no count of integer digits is too large.
    uint32_t allowed = prec - scale;
    if (static_cast<uint32_t>(ints) > allowed) {
        return {XDEC_EC_OVERFLOW, 0};
    }
    __int128 s = r.neg ? -r.mag : r.mag;
    if (s > INT64_MAX || s < INT64_MIN) {
        return {XDEC_EC_OVERFLOW, 0};
    }
    // Rounding can reach 10^prec only when the integer digits are all used. 999999999999999999.5
    // at (18, 0) has 18 of 18 digits and rounds to 10^18, an overflow. The bound on prec keeps p10
    // inside 128 bits, which hold 10^38 but not 10^39.
    if (static_cast<uint32_t>(ints) == allowed && prec < 39) {
        __int128 p10 = 1;
        for (uint32_t k = 0; k < prec; k++) {
            p10 *= 10;
        }
        if (r.mag >= p10) {
            return {XDEC_EC_OVERFLOW, 0};
        }
    }
    return {0, static_cast<int64_t>(s)};
}

// "[-]I.F" with the point moved left by scale places.
std::string point_left(const std::string& t, uint32_t scale)
{
    bool neg = t[0] == '-';
    std::string s = neg ? t.substr(1) : t;
    size_t dot = s.find('.');
    std::string ip = dot == std::string::npos ? s : s.substr(0, dot);
    std::string fp = dot == std::string::npos ? "" : s.substr(dot + 1);
    // Zeros are added until one digit is left before the point. 12345.4 with scale 7 gives
    // 00012345, then 0.0012345 followed by the old fraction 4, so the digit that decides the
    // rounding stays right behind the scaled part.
    if (ip.size() <= scale) {
        ip.insert(0, scale - ip.size() + 1, '0');
    }
    std::string out = ip.substr(0, ip.size() - scale) + "." + ip.substr(ip.size() - scale) + fp;
    return (neg ? "-" : "") + out;
}

TEST(DecToScaledInt, PrecisionsAndScalesAtTheBorders)
{
    const char* bases[] = {"2147483647",
                           "2147483648",
                           "9223372036854775807",
                           "9223372036854775808",
                           "9223372036854775806",
                           "18446744073709551615",
                           "999999999999999999",
                           "99999999999999999999",
                           "1",
                           "12345"};
    const char* fracs[] = {"", ".4", ".5", ".6"};
    int checked = 0;
    for (const char* b : bases) {
        for (const char* f : fracs) {
            for (const char* sign : {"", "-"}) {
                std::string base = std::string(sign) + b + f;
                for (uint32_t prec : {18u, 19u, 20u, 38u}) {
                    for (uint32_t scale = 0; scale <= 20; scale++) {
                        std::string xt = point_left(base, scale);
                        xdec x = dec(xt);
                        ScaledWant want = scaled_want(base, prec, scale);
                        int64_t v = 77;
                        int32_t rc = xdec_get_dec_int64(&x, prec, scale, &v);
                        ASSERT_EQ(want.rc, rc) << xt << " (" << prec << ", " << scale << ")";
                        if (rc == 0) {
                            ASSERT_EQ(want.v, v) << xt << " (" << prec << ", " << scale << ")";
                        } else {
                            ASSERT_EQ(77, v) << xt;
                        }
                        int32_t v32 = 77;
                        rc = xdec_get_dec_int(&x, prec, scale, &v32);
                        // The 32-bit function follows the 64-bit rules first and then its own
                        // range, and both kinds of refusal give the same overflow code.
                        bool fits32 = want.rc == 0 && want.v >= INT32_MIN && want.v <= INT32_MAX;
                        ASSERT_EQ(fits32 ? 0 : XDEC_EC_OVERFLOW, rc) << xt;
                        if (fits32) {
                            ASSERT_EQ(want.v, v32) << xt;
                        }
                        checked++;
                    }
                }
            }
        }
    }
    // Bases, fractions, signs, precisions and scales multiply to 6720 cases. The count fails if an
    // edit to the loops silently drops some of them.
    EXPECT_EQ(10 * 4 * 2 * 4 * 21, checked);
}

TEST(DecToScaledInt, EdgeList)
{
    struct Row {
        const char* x;
        uint32_t p, s;
        int32_t rc;
        int64_t v;
        const char* why;
    };
    // The value is multiplied by 10^S and rounded once: 0.0005 at scale 3 is 0.5 and gives 1,
    // while 0.000005 is 0.005 and gives 0. Precision is checked again after rounding, so 0.995 at
    // (2, 2) becomes 100 and is refused. Fitting P is not enough either, as 19 nines exceed int64.
    const Row rows[] = {
        {"123.456", 10, 2, 0, 12346, ""},
        {"123.456", 10, 3, 0, 123456, ""},
        {"0.995", 2, 2, XDEC_EC_OVERFLOW, 0, "rounds to 100 = 10^P"},
        {"0.05", 5, 1, 0, 1, "S odd below 1: the units digit of the pair decides"},
        {"0.1451", 5, 1, 0, 1, ""},
        {"0.000005", 5, 3, 0, 0, "rounding digit lies after leading zero pairs"},
        {"0.0005", 5, 3, 0, 1, ""},
        {"100", 5, 2, 0, 10000, "stored pairs end first: the rest is a power of ten"},
        {"123.4", 4, 2, XDEC_EC_OVERFLOW, 0, "three integer digits, two allowed"},
        {"999999999999.4", 12, 0, 0, 999999999999, ""},
        {"999999999999.5", 12, 0, XDEC_EC_OVERFLOW, 0, "rounds to 10^12"},
        {"-0.5", 3, 0, 0, -1, ""},
        {"0", 0, 0, 0, 0, ""},
        {"9999999999999999999", 19, 0, XDEC_EC_OVERFLOW, 0, "19 nines fit P but not int64"},
        {"99999999999999999999", 20, 0, XDEC_EC_OVERFLOW, 0, "20 digits accumulated"},
        {"1", 38, 20, XDEC_EC_OVERFLOW, 0, "10^20"},
        {"0.09223372036854775807", 38, 20, 0, 9223372036854775807, ""},
        {"-0.09223372036854775808", 38, 20, 0, kI64Min, ""},
        {"0.09223372036854775807", 38, 21, XDEC_EC_OVERFLOW, 0, "one more digit"},
        {"0.001", 2, 5, 0, 100, "a precision below the scale sets no limit"},
        {"1e-100", 5, 65535, XDEC_EC_OVERFLOW, 0, "huge scale"},
        {"5e-125", 5, 128, 0, 5000, "x * 10^128"},
    };
    for (const Row& r : rows) {
        xdec x = dec(r.x);
        int64_t v = 0;
        EXPECT_EQ(r.rc, xdec_get_dec_int64(&x, r.p, r.s, &v)) << r.x << " " << r.why;
        if (r.rc == 0) {
            EXPECT_EQ(r.v, v) << r.x << " " << r.why;
        }
    }
}

TEST(DecToInt, MalformedRecordsStayInside)
{
    // Lengths beyond the stored form and digit bytes out of range give some
    // number or an overflow, never a read past the record.
    xdec x = dec("123");
    // The length now claims far more digits than were stored. The results of the next three calls
    // are ignored, because only staying within the record matters.
    x.len = 200;
    x.value[22] = 7;
    int64_t v = 0;
    char sign = 0;
    xdec_get_int64(&x, &v);
    xdec_get_int64_directly(&x, &v, &sign);
    xdec_get_dec_int64(&x, 38, 20, &v);
    x = dec("-5");
    x.value[1] = 0; // digit byte below range
    x.value[2] = 0;
    xdec_get_int64(&x, &v);
    x.sign = XDEC_SIGN_POS;
    // Read as a positive record, this byte means weight 1 - 193 = -192, far below the units, so
    // the value must round to zero whatever the damaged digits say.
    x.value[0] = 1; // exponent byte of a far negative weight
    EXPECT_EQ(0, xdec_get_int64(&x, &v));
    EXPECT_EQ(0, v);
    uint64_t u = 0;
    xdec_get_ulint64(&x, &u);
    EXPECT_EQ(0, xdec_in_ulint64(&xdec_min_int64_val));
}

TEST(Dou2Int64, Table)
{
    struct Row {
        double d;
        int32_t rc;
        int64_t v;
        const char* why;
    };
    // Adding 0.5 and cutting off would break two rows: 0.49999999999999994 + 0.5 rounds to 1.0,
    // and 2^52 + 1 plus 0.5 is a tie that goes to 2^52 + 2. Near 2^63 doubles are 1024 apart below
    // and 2048 above, so the limits are tested with the nearest values that exist.
    const Row rows[] = {
        {2.5, 0, 3, ""},
        {-2.5, 0, -3, ""},
        {2.49, 0, 2, ""},
        {-0.5, 0, -1, ""},
        {0.49999999999999994, 0, 0, "largest double below 0.5: no d + 0.5 rounding error"},
        {4503599627370497.0, 0, 4503599627370497, "2^52 + 1"},
        {9223372036854774784.0, 0, 9223372036854774784, "largest double below 2^63"},
        {9223372036854775807.0, XDEC_EC_OVERFLOW, 0, "this literal is 2^63"},
        {-9223372036854775808.0, 0, kI64Min, "-2^63 fits"},
        {-9223372036854777856.0, XDEC_EC_OVERFLOW, 0, "next double below -2^63"},
        {1e300, XDEC_EC_OVERFLOW, 0, ""},
        {std::numeric_limits<double>::quiet_NaN(), XDEC_EC_OVERFLOW, 0, "NaN"},
        {std::numeric_limits<double>::infinity(), XDEC_EC_OVERFLOW, 0, ""},
        {-std::numeric_limits<double>::infinity(), XDEC_EC_OVERFLOW, 0, ""},
        {-0.0, 0, 0, ""},
    };
    for (const Row& r : rows) {
        // Unlike the decimal conversions, this one writes its output on failure as well. The start
        // value 77 shows that the 0 expected there was really stored.
        int64_t v = 77;
        EXPECT_EQ(r.rc, dou2int64(&v, r.d)) << r.d << " " << r.why;
        EXPECT_EQ(r.v, v) << r.d << " " << r.why << " (0 on failure)";
    }
}

} // namespace

}  // namespace rvi_t_dec_conv_test
