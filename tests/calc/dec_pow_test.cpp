// Decimal remainder and powers: the listed cases, the remainder against
// exact integer arithmetic (GMP), and integer powers against exact powers
// while they fit 40 digits.
#include "calc/dec_pow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "calc/dec_test_util.h"

#ifdef RVI_HAVE_GMP
#include <gmp.h>
#endif

namespace rvi_t_dec_pow_test { // own names: the test programs are unity builds

namespace {

using dectest::bytes_of;
using dectest::dec;
using dectest::rec;

// Pins the sign rule, by which the remainder takes the dividend's sign and the divisor's sign has
// no effect: -7 mod 3 is -1, 7 mod -3 is 1. Fractions follow the same truncated division: 7.5 mod
// 2 is 7.5 - 3 * 2 = 1.5, and 1 mod 0.3 is 1 - 3 * 0.3 = 0.1.
TEST(DecMod, ListedCases)
{
    const struct {
        const char* x;
        const char* y;
        int32_t rc;
        const char* r;
    } rows[] = {
        {"7", "3", 0, "1"},    {"-7", "3", 0, "-1"},   {"7", "-3", 0, "1"},      {"3", "5", 0, "3"},
        {"-3", "-5", 0, "-3"}, {"5", "5", 0, "0"},     {"0", "5", 0, "0"},       {"7", "0", -6103, nullptr},
        {"-7", "-3", 0, "-1"}, {"7.5", "2", 0, "1.5"}, {"-7.5", "2", 0, "-1.5"}, {"1", "0.3", 0, "0.1"},
        {"-5", "5", 0, "0"},   {"3", "-5", 0, "3"},    {"1e30", "7", 0, "1"},
    };
    for (const auto& r : rows) {
        // out starts as 42, a value no row yields, so the zero divisor row can show that a failed
        // call wrote nothing.
        xdec x = dec(r.x), y = dec(r.y), out = dec("42");
        EXPECT_EQ(r.rc, xdec_mod(&x, &y, &out)) << r.x << " mod " << r.y;
        if (r.rc == 0) {
            EXPECT_EQ(bytes_of(r.r), rec(out)) << r.x << " mod " << r.y << " = " << dectest::text_of(out);
        } else {
            EXPECT_EQ(bytes_of("42"), rec(out)) << "untouched on a zero divisor";
        }
    }
    // The result may be an operand.
    xdec x = dec("-7"), y = dec("3");
    // x is dividend and destination at once, so the operand must be fully used before the result
    // is stored. -7 is -2 * 3 - 1, hence -1.
    EXPECT_EQ(0, xdec_mod(&x, &y, &x));
    EXPECT_EQ(bytes_of("-1"), rec(x));
}

// Operands whose quotient runs past the calculation length: the remainder is
// still the exact one, with the dividend's sign and below the divisor.
// Worked out by hand (long division) and with exact decimal arithmetic.
TEST(DecMod, ExactWhereTheQuotientIsLongerThanFortyDigits)
{
    // The results can be checked by congruences. 10^6 leaves 1 modulo 7 and 100 = 16 * 6 + 4, so
    // 1e100 leaves what 10^4 leaves, which is 4. A dividend of smaller magnitude than the divisor
    // comes back unchanged, as 1e-128 does against -555.
    const struct {
        const char* x;
        const char* y;
        const char* r;
    } rows[] = {
        {"999999999999999999999999999999999999999", "2.5", "1.5"},
        {"9999999999999999999999999999999999999999", "-6", "3"},
        {"14059274103958032490693608926263122967200000000", "978380143", "956644264"},
        {"-5555555555555555555555555555555555555555e20", "-555555555555555555555555", "-555500000000555555555555"},
        {"1e100", "7", "4"},
        {"-1e100", "7", "-4"},
        {"1e-128", "-555", "1e-128"},
        {"-1e-128", "1e-128", "0"},
        {"1e123", "-99999999999999999999999999999999999999.99", "1000"},
        {"123456789012345678901234567890123456789e-128", "1e-127", "9e-128"},
        // 126 pairs of dividend against a divisor of the smallest weight.
        {"9999999999999999999999999999999999999999e84", "7e-128", "6e-128"},
        {"9999999999999999999999999999999999999999e84", "-1e-128", "0"},
        {"12345678901234567890123456789012345678.9", "3e-52", "0"},
        {"-98765432109876543210987654321098765432e50", "123456789012345678901234567890123456.78",
         "-46507023541996607244099225222963907.46"},
        {"0.5", "-0.3", "0.2"},
        {"-7", "2.5", "-2"},
    };
    for (const auto& r : rows) {
        xdec x = dec(r.x), y = dec(r.y), out = dec("42");
        ASSERT_EQ(0, xdec_mod(&x, &y, &out)) << r.x << " mod " << r.y;
        // Names the row in any failure reported from inside expect_canonical, which gets only the
        // result and the expected text.
        SCOPED_TRACE(std::string(r.x) + " mod " + r.y);
        dectest::expect_canonical(out, r.r);
    }
}

// Forms the validator lets through: a short negative form without its
// closing byte (it sorts as a larger magnitude's prefix would), and a
// divisor with pairs below 10^-128.  The digit pairs decide.
TEST(DecMod, UnclosedNegativeFormsAndPairsBelowTheSmallestWeight)
{
    // Operands are raw stored bytes, read as in from_bytes of the exact arithmetic test. A
    // negative form has weight 62 minus its first byte, pairs of 101 minus the byte, and 102 as
    // closing byte; a positive one has weight first byte minus 193 and pairs of byte minus 1. So
    // 0x81, which is 129, means weight -64, the 100^-64 = 10^-128 of the row comments.
    const struct {
        const char* what;
        dectest::Bytes x, y;
        int32_t rc;
        dectest::Bytes r;
    } rows[] = {
        // -(1.0101 x 100^-38) mod -(1.01010101 x 100^-38): the dividend, closed.
        {"unclosed dividend", {0x64, 0x64, 0x64, 0x64}, {0x64, 0x64, 0x64, 0x64, 0x64, 0x64, 0x66}, 0,
         {0x64, 0x64, 0x64, 0x64, 0x66}},
        // The other way: 0101010101 mod 010101 (in units of 100^-42) is 0101.
        {"unclosed divisor", {0x64, 0x64, 0x64, 0x64, 0x64, 0x64, 0x66}, {0x64, 0x64, 0x64, 0x64}, 0,
         {0x67, 0x64, 0x64, 0x66}},
        // 1e-128 + 1e-130 mod 1e-128 leaves 1e-130: no record holds it.
        {"remainder below 10^-128", {0x81, 0x02, 0x02}, {0x81, 0x02}, -6102, {}},
        // 3e-128 + 1e-130 mod 2e-128: 1e-128 + 1e-130.
        {"remainder with a pair below 10^-128", {0x81, 0x04, 0x02}, {0x81, 0x03}, 0, {0x81, 0x02, 0x02}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Validation comes first because the rows are about forms the validator accepts. Should it
        // ever reject one, the test stops here instead of blaming the remainder.
        ASSERT_EQ(0, xdec_validate(r.x.data(), static_cast<uint16_t>(r.x.size())));
        ASSERT_EQ(0, xdec_validate(r.y.data(), static_cast<uint16_t>(r.y.size())));
        xdec x = dectest::load(r.x), y = dectest::load(r.y), out = dec("42");
        EXPECT_EQ(r.rc, xdec_mod(&x, &y, &out));
        if (r.rc == 0) {
            EXPECT_EQ(r.r, rec(out)) << dectest::text_of(out);
        }
    }
}

// Besides plain powers the rows fix the special cases: 0^0 is 0, while 5^0 is 1. 10^123 has weight
// 61, the highest a record holds; 10^124 would need weight 62 and returns -6102. The base
// -9223372036854775809 fails although its square would have just 39 digits, since the base itself
// must fit an int64.
TEST(DecPow, ListedCases)
{
    const struct {
        const char* x;
        uint32_t n;
        int32_t rc;
        const char* r;
    } rows[] = {
        {"2", 10, 0, "1024"},
        {"-3", 3, 0, "-27"},
        {"-3", 2, 0, "9"},
        {"-2", 64, 0, "18446744073709551616"},
        {"-2", 63, 0, "-9223372036854775808"},
        {"0", 0, 0, "0"},
        {"0", 201, 0, "0"},
        {"5", 0, 0, "1"},
        {"5", 1, 0, "5"},
        {"5.5", 1, 0, "5.5"},
        {"5", 201, -6102, nullptr},
        {"1", 200, 0, "1"},
        {"-1", 199, 0, "-1"},
        {"2.5", 2, 0, "9"},    // base below 2^27 rounded to 3 first
        {"-2.5", 3, 0, "-27"}, // half away from zero
        {"0.4", 3, 0, "0"},
        {"10", 123, 0, "1e123"},
        {"10", 124, -6102, nullptr},
        {"134217728", 2, 0, "18014398509481984"}, // 2^27 goes through decimals
        {"134217728.5", 2, 0, "18014398643699712.25"},
        {"-9223372036854775809", 2, -6102, nullptr}, // no int64 value
        {"-9223372036854775808", 2, 0, "85070591730234615865843651857942052864"},
        {"3037000500", 2, 0, "9223372037000250000"},
    };
    for (const auto& r : rows) {
        xdec x = dec(r.x), out;
        EXPECT_EQ(r.rc, xdec_pow(&x, r.n, &out)) << r.x << "^" << r.n;
        // r is null in the overflow rows, so it may be read only after a success. For those rows
        // the return code alone is checked, not the content of out.
        if (r.rc == 0) {
            EXPECT_EQ(bytes_of(r.r), rec(out)) << r.x << "^" << r.n << " = " << dectest::text_of(out);
        }
    }
}

// The worker returns the power in v with is_int 1 while it fits an int64, otherwise in out with
// is_int 0. The switch lies between 3^39, about 4.05e18, and 3^40, about 1.2e19, as the int64
// maximum is about 9.22e18. Callers must look at is_int before reading either result.
TEST(DecPow, Int64WorkerReportsWhereTheResultIs)
{
    int32_t is_int = -1;
    int64_t v = 0;
    xdec out;
    EXPECT_EQ(0, xdec_pow_int64_low(3, 39, &is_int, &v, &out));
    EXPECT_EQ(1, is_int);
    EXPECT_EQ(4052555153018976267LL, v);
    EXPECT_EQ(0, xdec_pow_int64_low(3, 40, &is_int, &v, &out));
    EXPECT_EQ(0, is_int);
    EXPECT_EQ(bytes_of("12157665459056928801"), rec(out));
    EXPECT_EQ(0, xdec_pow_int64(-7, 3, &out));
    EXPECT_EQ(bytes_of("-343"), rec(out));
    // The magnitude of INT64_MIN, 2^63, has no positive int64, so a worker that simply negated the
    // base would overflow here.
    EXPECT_EQ(0, xdec_pow_int64(INT64_MIN, 1, &out));
    EXPECT_EQ(bytes_of("-9223372036854775808"), rec(out));
}

#ifdef RVI_HAVE_GMP

// Writes z / 10^scale as plain decimal text. For z = -5 and scale 2 the sign is taken off, "5" is
// padded to "005", the point goes in before the last two digits and the sign returns: "-0.05".
std::string mpz_text(const mpz_t z, int scale)
{
    char* raw = mpz_get_str(nullptr, 10, z);
    std::string s(raw);
    // With a null buffer mpz_get_str allocates through GMP's allocator, which is malloc by
    // default, so free matches as long as no custom GMP allocator is installed.
    free(raw);
    bool neg = !s.empty() && s[0] == '-';
    if (neg) {
        s.erase(0, 1);
    }
    if (scale > 0) {
        if (static_cast<int>(s.size()) <= scale) {
            // Pads to scale + 1 digits so that one digit is left before the point.
            s.insert(0, static_cast<size_t>(scale + 1) - s.size(), '0');
        }
        s.insert(s.size() - static_cast<size_t>(scale), ".");
    }
    return (neg ? "-" : "") + s;
}

TEST(DecMod, MatchesExactTruncatedRemainder)
{
    // Operands of at most 8 pairs keep the quotient exact up to its 20th
    // pair, so x - y * trunc(q) is the exact truncated remainder.
    std::mt19937_64 rng(59);
    mpz_t X, Y, R, p;
    mpz_inits(X, Y, R, p, nullptr);
    for (int i = 0; i < 3000; i++) {
        int dx = 1 + static_cast<int>(rng() % 12), dy = 1 + static_cast<int>(rng() % 12);
        int sx = static_cast<int>(rng() % 5), sy = static_cast<int>(rng() % 5);
        uint64_t mx = rng() % 1000000000000ULL, my = 1 + rng() % 999999999999ULL;
        // Cuts the 12-digit random number down to at most dx digits. It may reach 0, which is a
        // valid dividend; a divisor cut to 0 is replaced below, as it would return -6103.
        for (int k = dx; k < 12; k++)
            mx /= 10;
        for (int k = dy; k < 12; k++)
            my /= 10;
        if (my == 0)
            my = 7;
        bool nx = rng() & 1, ny = rng() & 1;
        // Both operands are brought to the larger scale S, so the integer remainder counts units
        // of 10^-S. For 7.5 mod 2, S is 1, X is 75, Y is 20, and R = 15 reads back as 1.5.
        int S = sx > sy ? sx : sy;
        mpz_set_ui(X, mx);
        mpz_ui_pow_ui(p, 10, static_cast<unsigned long>(S - sx));
        mpz_mul(X, X, p);
        mpz_set_ui(Y, my);
        mpz_ui_pow_ui(p, 10, static_cast<unsigned long>(S - sy));
        mpz_mul(Y, Y, p);
        if (nx)
            mpz_neg(X, X);
        if (ny)
            mpz_neg(Y, Y);
        // mpz_tdiv_r truncates toward zero and gives the remainder the dividend's sign, the rule
        // xdec_mod follows; a floor remainder would differ for mixed signs.
        mpz_tdiv_r(R, X, Y);
        mpz_t xm, ym;
        // xm and ym hold the unscaled integers, because X and Y were multiplied up to S and would
        // print wrongly with scales sx and sy.
        mpz_init_set_ui(xm, mx);
        mpz_init_set_ui(ym, my);
        if (nx)
            mpz_neg(xm, xm);
        if (ny)
            mpz_neg(ym, ym);
        std::string xs = mpz_text(xm, sx), ys = mpz_text(ym, sy), want = mpz_text(R, S);
        mpz_clears(xm, ym, nullptr);
        xdec x = dec(xs), y = dec(ys), out;
        ASSERT_EQ(0, xdec_mod(&x, &y, &out)) << xs << " mod " << ys;
        ASSERT_EQ(bytes_of(want), rec(out))
            << xs << " mod " << ys << " want " << want << " got " << dectest::text_of(out);
    }
    mpz_clears(X, Y, R, p, nullptr);
}

// Random operands of 1 to 40 digits anywhere in the range (quotients of up to
// some 250 digits, and dividends below the divisor) against GMP's truncated
// remainder of the same integers scaled to the lower last digit.
TEST(DecMod, MatchesExactRemainderOverTheWholeRange)
{
    std::mt19937_64 rng(190);
    mpz_t X, Y, R, p;
    mpz_inits(X, Y, R, p, nullptr);
    auto fits = [](const dectest::Parsed& pp) {
        const int n = static_cast<int>(pp.pairs.size());
        // A record has 20 pairs, a first pair of weight at most 61 and a last pair, n - 1 places
        // lower, of weight at least -64.
        return n <= 20 && pp.weight <= 61 && pp.weight - (n - 1) >= -64;
    };
    // A random operand: digits and a power of ten, kept when a record holds it.
    auto operand = [&](std::string* digits, long* exp10) {
        for (;;) {
            const int n = 1 + static_cast<int>(rng() % 40);
            std::string d(1, static_cast<char>('1' + rng() % 9));
            for (int k = 1; k < n; k++)
                d += static_cast<char>('0' + rng() % 10);
            // Puts the leading digit between 10^-128 and 10^124. The ends overshoot on purpose of
            // coverage near the limits, and operands that do not fit are drawn again.
            const long e = static_cast<long>(rng() % 252) - 128 - (n - 1) + static_cast<long>(rng() % 2);
            const dectest::Parsed pp = dectest::parse(d + "e" + std::to_string(e));
            if (fits(pp)) {
                *digits = d;
                *exp10 = e;
                return;
            }
        }
    };
    int long_quotients = 0;
    for (int i = 0; i < 20000; i++) {
        std::string dx, dy;
        long ex = 0, ey = 0;
        operand(&dx, &ex);
        operand(&dy, &ey);
        // Sets the leading digit of y 0 to 44 places below that of x, unless the floor of -128
        // raises it.
        if (i % 3 == 0) // divisors near the dividend's size as well
            ey = std::max(-128L, ex + static_cast<long>(dx.size()) - static_cast<long>(dy.size()) -
                                      static_cast<long>(rng() % 45));
        const dectest::Parsed py = dectest::parse(dy + "e" + std::to_string(ey));
        // The exponent may have changed since operand checked it: 40 digits fill 20 pairs only
        // when they start on a pair boundary, and need 21 otherwise. Such rounds are skipped.
        if (!fits(py))
            continue;
        const bool nx = rng() & 1, ny = rng() & 1;
        // With the lower exponent as common unit, one factor is 10^0 and both operands stay
        // integers. 7e2 mod 3e1 becomes 70 mod 3 = 1 in units of 10^1, which is 10.
        const long low = std::min(ex, ey);
        mpz_set_str(X, dx.c_str(), 10);
        mpz_ui_pow_ui(p, 10, static_cast<unsigned long>(ex - low));
        mpz_mul(X, X, p);
        mpz_set_str(Y, dy.c_str(), 10);
        mpz_ui_pow_ui(p, 10, static_cast<unsigned long>(ey - low));
        mpz_mul(Y, Y, p);
        if (nx)
            mpz_neg(X, X);
        if (ny)
            mpz_neg(Y, Y);
        // p is free again once both operands are scaled, so it takes the quotient, which serves
        // just for the coverage count.
        mpz_tdiv_q(p, X, Y);
        if (mpz_sizeinbase(p, 10) > 40)
            long_quotients++;
        mpz_tdiv_r(R, X, Y);
        char* raw = mpz_get_str(nullptr, 10, R);
        const std::string want = std::string(raw) + "e" + std::to_string(low);
        free(raw);
        const std::string xs = (nx ? "-" : "") + dx + "e" + std::to_string(ex);
        const std::string ys = (ny ? "-" : "") + dy + "e" + std::to_string(ey);
        xdec x = dec(xs), y = dec(ys), out;
        ASSERT_EQ(0, xdec_mod(&x, &y, &out)) << xs << " mod " << ys;
        ASSERT_EQ(bytes_of(want), rec(out)) << xs << " mod " << ys << " want " << want << " got "
                                            << dectest::text_of(out);
    }
    // Guards the test's purpose: without enough quotients past 40 digits, the comparisons above
    // could pass while hardly touching the long case.
    EXPECT_GT(long_quotients, 5000);
    mpz_clears(X, Y, R, p, nullptr);
}

TEST(DecPow, IntegerBasesMatchExactPowersWithin40Digits)
{
    // 134217727 and 134217728 stand on either side of 2^27, where xdec_pow changes from integer to
    // decimal bases.
    const long bases[] = {2,       3,        7,         10,        12,        99,
                          1000003, 99999989, 134217727, 134217728, 999999937, 4294967311L};
    mpz_t z;
    mpz_init(z);
    int compared = 0;
    for (long b : bases) {
        for (int sign = 1; sign >= -1; sign -= 2) {
            for (uint32_t n = 2; n <= 200; n++) {
                mpz_ui_pow_ui(z, static_cast<unsigned long>(b), n);
                // mpz_ui_pow_ui takes an unsigned base, so the sign is added afterwards, for odd
                // exponents.
                if (sign < 0 && n % 2 == 1) {
                    mpz_neg(z, z);
                }
                char* raw = mpz_get_str(nullptr, 10, z);
                std::string want(raw);
                free(raw);
                size_t digits = want.size() - (want[0] == '-' ? 1 : 0);
                // Longer powers may need rounding and would no longer equal the GMP text. Digits
                // grow with n, so the first one too long ends this base and sign: 2 stops after
                // 2^132, 10 after 10^39.
                if (digits > 40) {
                    break;
                }
                xdec x = dec(std::to_string(sign * b)), out;
                ASSERT_EQ(0, xdec_pow(&x, n, &out)) << sign * b << "^" << n;
                ASSERT_EQ(bytes_of(want), rec(out)) << sign * b << "^" << n << " = " << dectest::text_of(out);
                compared++;
            }
        }
    }
    // Ensures that the early break did not leave the loops with next to nothing compared.
    EXPECT_GT(compared, 200);
    mpz_clear(z);
}

#endif

} // namespace

}  // namespace rvi_t_dec_pow_test
