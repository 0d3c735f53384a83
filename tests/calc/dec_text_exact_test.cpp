// Decimal text and rounding against exact arithmetic (GMP integers): random
// values of 1 to 40 digits with scales -20 to 40 and both signs, written in
// every text form the reader takes.  The reference reads a value as
// +-M x 10^e exactly and rounds it in the test by the decimal's own rules
// (20 pairs, the 21st pair alone deciding, half up; half away from zero at a
// digit position; significant digits for FLOAT(P)); the code under test must
// give the same stored bytes and status.  Printed texts must read back to the
// value they came from.
#include "calc/dec_round.h"
#include "calc/dec_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "calc/dec_test_util.h"

#ifdef RVI_HAVE_GMP
#include <gmp.h>
#endif

namespace rvi_t_dec_text_exact_test { // own names: the test programs are unity builds

namespace {

#ifdef RVI_HAVE_GMP

using dectest::Bytes;
using dectest::rec;

// +-m x 10^e
struct Exact {
    mpz_t m;
    long e = 0;
    bool neg = false;
    Exact() { mpz_init(m); }
    Exact(const Exact& o) : e(o.e), neg(o.neg) { mpz_init_set(m, o.m); }
    Exact& operator=(const Exact&) = delete;
    ~Exact() { mpz_clear(m); }
};

std::string digits_of(const mpz_t m)
{
    char* raw = mpz_get_str(nullptr, 10, m);
    std::string s = raw;
    free(raw);
    return s;
}

// Drops the last k decimal digits of x (k >= 1); round: half away from
// zero on the first dropped digit.
void drop_digits(Exact* x, long k, bool round)
{
    mpz_t p;
    mpz_t r;
    mpz_init(p);
    mpz_init(r);
    mpz_ui_pow_ui(p, 10, static_cast<unsigned long>(k));
    mpz_tdiv_qr(x->m, r, x->m, p);
    mpz_mul_ui(r, r, 2);
    if (round && mpz_cmp(r, p) >= 0) {
        mpz_add_ui(x->m, x->m, 1);
    }
    x->e += k;
    mpz_clear(p);
    mpz_clear(r);
}

// Stored form of the exact value after the decimal's rounding to 20 pairs
// (the 21st pair decides, half up): rc 0 with the canonical text, -6102 above
// the largest weight, zero below the smallest.
int stored_text(const Exact& in, std::string* text)
{
    if (mpz_sgn(in.m) == 0) {
        *text = "0";
        return 0;
    }
    Exact x(in);
    if (x.e % 2 != 0) { // pairs sit on even exponents
        mpz_mul_ui(x.m, x.m, 10);
        x.e--;
    }
    auto pairs = [&x] { return (static_cast<long>(digits_of(x.m).size()) + 1) / 2; };
    auto weight = [&x, &pairs] { return pairs() - 1 + x.e / 2; };
    if (weight() > 61) {
        return -6102;
    }
    if (pairs() > 20) {
        long drop = pairs() - 20;
        Exact t(x);
        drop_digits(&t, 2 * drop - 2, false); // keep the 21st pair
        mpz_t first;
        mpz_init(first);
        unsigned long deciding = mpz_tdiv_q_ui(first, t.m, 100);
        mpz_set(x.m, first);
        x.e = t.e + 2;
        if (deciding >= 50) {
            mpz_add_ui(x.m, x.m, 1);
        }
        mpz_clear(first);
    }
    if (weight() > 61) {
        return -6102;
    }
    if (weight() < -64) {
        *text = "0";
        return 0;
    }
    *text = (x.neg ? "-" : "") + digits_of(x.m) + "e" + std::to_string(x.e);
    return 0;
}

struct Gen {
    std::mt19937_64 rng;
    explicit Gen(uint64_t seed) : rng(seed) {}

    int below(int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); }

    // Digits that make carries and halves likely.
    char digit()
    {
        int k = below(10);
        return k < 3 ? '9'
                     : (k < 4 ? '0' : (k < 5 ? '5' : (k < 6 ? '4' : static_cast<char>('0' + below(10)))));
    }

    // n digits without a leading zero.
    std::string mantissa(int n)
    {
        std::string s;
        s.push_back(static_cast<char>('1' + below(9)));
        for (int i = 1; i < n; i++) {
            s.push_back(digit());
        }
        return s;
    }
};

struct Sample {
    std::string digits; // no leading zero
    int scale = 0;      // value = digits x 10^-scale
    bool neg = false;

    void exact(Exact* x) const
    {
        mpz_set_str(x->m, digits.c_str(), 10);
        x->e = -scale;
        x->neg = neg;
    }
};

Sample sample(Gen& g)
{
    Sample s;
    s.digits = g.mantissa(1 + g.below(40));
    // Now and then far out, to meet the weight limits.
    s.scale = g.below(16) == 0 ? -130 + g.below(301) : -20 + g.below(61);
    s.neg = g.below(2) == 0;
    return s;
}

// A random value as the decimal stores it: its canonical text and record;
// false when it lies beyond the largest weight.
bool stored_sample(Gen& g, std::string* text, xdec* v)
{
    Exact x;
    sample(g).exact(&x);
    if (stored_text(x, text) != 0) {
        return false;
    }
    *v = dectest::dec(*text);
    return true;
}

// The exact value of a canonical text as stored_text writes it.
void exact_of(const std::string& text, Exact* x)
{
    size_t e = text.find('e');
    std::string m = e == std::string::npos ? text : text.substr(0, e);
    x->neg = m[0] == '-';
    mpz_set_str(x->m, x->neg ? m.c_str() + 1 : m.c_str(), 10);
    x->e = e == std::string::npos ? 0 : std::stol(text.substr(e + 1));
}

// One of the text forms of the value, with decorations the reader skips;
// *counted gets the integer digits the reader's limit counts.
std::string text_form(Gen& g, const Sample& s, long* counted)
{
    const std::string& d = s.digits;
    const long nd = static_cast<long>(d.size());
    std::string body;
    long last_nz = static_cast<long>(d.find_last_not_of('0'));
    switch (g.below(5)) {
    case 0: { // plain positional
        if (s.scale > 0 && s.scale >= nd) {
            body = "0." + std::string(static_cast<size_t>(s.scale - nd), '0') + d;
            *counted = 0;
        } else if (s.scale > 0) {
            body = d.substr(0, static_cast<size_t>(nd - s.scale)) + "." +
                   d.substr(static_cast<size_t>(nd - s.scale));
            *counted = nd - s.scale;
        } else {
            body = d + std::string(static_cast<size_t>(-s.scale), '0');
            *counted = last_nz + 1;
        }
        break;
    }
    case 1: // digits and an exponent
        body = d + (g.below(2) ? "e" : "E") + std::to_string(-s.scale);
        *counted = last_nz + 1;
        break;
    case 2: // one digit before the point
        body = d.substr(0, 1) + "." + d.substr(1) + "e" + std::to_string(nd - 1 - s.scale);
        *counted = 1;
        break;
    case 3: // trailing zeros up to a point: every one counts toward the limit
        if (s.scale <= 0) {
            body = d + std::string(static_cast<size_t>(-s.scale), '0') + ".";
            *counted = nd - s.scale;
            break;
        }
        [[fallthrough]];
    default: // a point after all the digits, exponent with a sign and zeros
        body = d + ".e" + (s.scale <= 0 ? "+" : "-") + std::string(static_cast<size_t>(g.below(3)), '0') +
               std::to_string(s.scale < 0 ? -s.scale : s.scale);
        *counted = nd;
        break;
    }
    std::string sign = s.neg ? "-" : (g.below(4) == 0 ? "+" : "");
    std::string zeros(static_cast<size_t>(g.below(3)), '0');
    std::string lead(static_cast<size_t>(g.below(3)), ' ');
    std::string trail(static_cast<size_t>(g.below(3)), ' ');
    // Leading zeros may stand after the sign, not before it.
    return lead + sign + zeros + body + trail;
}

void expect_value(const xdec& v, const std::string& want_text)
{
    EXPECT_EQ(dectest::bytes_of(want_text), rec(v))
        << "want " << want_text << ", got " << dectest::text_of(v);
}

TEST(DecTextExact, ReaderAgreesWithExactValueRoundedByTheDecimalRule)
{
    Gen g(20240611);
    int rounded = 0;
    int refused = 0;
    for (int i = 0; i < 20000; i++) {
        Sample s = sample(g);
        long counted = 0;
        std::string text = text_form(g, s, &counted);
        SCOPED_TRACE("\"" + text + "\"");
        Exact x;
        s.exact(&x);
        std::string want;
        int want_rc = counted > 40 ? -6102 : stored_text(x, &want);
        xdec v;
        ASSERT_EQ(want_rc, xdec_from_char(&v, text.data(), static_cast<uint32_t>(text.size())));
        if (want_rc == 0) {
            expect_value(v, want);
            rounded += dectest::parse(want).pairs.size() == 20 ? 1 : 0;
        } else {
            refused++;
        }
    }
    std::printf("[ info ] reader: %d of 20000 with 20 pairs, %d refused\n", rounded, refused);
}

TEST(DecTextExact, PrintedTextsReadBack)
{
    Gen g(77);
    for (int i = 0; i < 10000; i++) {
        std::string want;
        xdec v;
        if (!stored_sample(g, &want, &v)) {
            continue;
        }
        SCOPED_TRACE(want);
        char sci[XDEC_SCI_TEXT_BUF];
        uint32_t n = 0;
        ASSERT_EQ(0, xdec_to_char(&v, sci, sizeof sci, &n));
        ASSERT_LE(n, 47u);
        xdec back;
        ASSERT_EQ(0, xdec_from_char(&back, sci, n)) << sci;
        EXPECT_EQ(rec(v), rec(back)) << sci;

        int32_t len = xdec_to_char_len(&v);
        std::vector<char> plain(static_cast<size_t>(len) + 1);
        ASSERT_EQ(0, xdec_to_char2(&v, plain.data(), static_cast<uint32_t>(len), &n));
        EXPECT_EQ(dectest::text_of(v), std::string(plain.data())) << "the plain text, written out";
        ASSERT_EQ(0, xdec_from_char(&back, plain.data(), n)) << plain.data();
        EXPECT_EQ(rec(v), rec(back)) << plain.data();
    }
}

TEST(DecTextExact, PlainTextInRoomIsTheValueRoundedToFit)
{
    Gen g(5);
    for (int i = 0; i < 10000; i++) {
        std::string want;
        xdec v;
        if (!stored_sample(g, &want, &v)) {
            continue;
        }
        dectest::Parsed p = dectest::parse(want);
        std::string plain = dectest::text_of(v);
        size_t dot = plain.find('.');
        long int_width = static_cast<long>(dot == std::string::npos ? plain.size() : dot);
        uint32_t room = static_cast<uint32_t>(int_width + g.below(8));
        SCOPED_TRACE(plain + " in " + std::to_string(room));
        // Reference: round to the places the room leaves, half away from zero.
        long places = static_cast<long>(room) - int_width - 1;
        if (places < 0) {
            places = 0;
        }
        std::string expect = plain;
        if (static_cast<long>(plain.size()) > static_cast<long>(room)) {
            Exact r;
            mpz_set_str(r.m,
                        (plain.substr(plain[0] == '-' ? 1 : 0, dot - (plain[0] == '-' ? 1 : 0)) +
                         plain.substr(dot + 1))
                            .c_str(),
                        10);
            r.e = -static_cast<long>(plain.size() - dot - 1);
            r.neg = p.negative;
            drop_digits(&r, -places - r.e, true);
            std::string rt;
            ASSERT_EQ(0, stored_text(r, &rt));
            expect = dectest::text_of_bytes(dectest::bytes_of(rt));
        }
        std::vector<char> buf(room + 1);
        uint32_t n = 0;
        int32_t rc = xdec_to_char2(&v, buf.data(), room, &n);
        if (expect.size() > room) {
            EXPECT_EQ(-6111, rc) << "a carry needs one more place";
            continue;
        }
        ASSERT_EQ(0, rc);
        EXPECT_EQ(expect, std::string(buf.data()));
    }
}

TEST(DecRoundExact, RoundAndTruncateAtAPlace)
{
    Gen g(99);
    for (int i = 0; i < 10000; i++) {
        std::string want;
        xdec v;
        if (!stored_sample(g, &want, &v)) {
            continue;
        }
        Exact stored;
        exact_of(want, &stored);
        const int32_t d = -20 + g.below(61);
        SCOPED_TRACE(want + " at " + std::to_string(d));
        for (bool round : {true, false}) {
            Exact r(stored);
            if (-d > r.e) {
                drop_digits(&r, -d - r.e, round);
            }
            std::string rt;
            int want_rc = stored_text(r, &rt);
            xdec out;
            if (round) {
                ASSERT_EQ(want_rc, xdec_round(&v, 0, d, &out));
            } else {
                ASSERT_EQ(0, want_rc);
                xdec_trunc_scale_with_pos(&v, d, &out);
            }
            if (want_rc != 0) {
                continue;
            }
            dectest::expect_canonical(out, rt);
            if (round && d >= 0) {
                // Rounded to D places, the value fits (P, D) whenever its
                // integer digits allow.
                const int int_digits = out.ndigits - out.rscale;
                for (uint32_t prec = static_cast<uint32_t>(d); prec <= static_cast<uint32_t>(d) + 42;
                     prec++) {
                    int32_t code = 77;
                    int32_t fits = xdec_check_format(&out, prec, static_cast<uint32_t>(d), &code);
                    if (prec == 0 || int_digits <= static_cast<int>(prec) - d) {
                        ASSERT_EQ(1, fits) << prec;
                        ASSERT_EQ(0, code) << prec;
                    } else {
                        ASSERT_EQ(0, fits) << prec;
                        ASSERT_EQ(-6102, code) << prec;
                    }
                }
            }
        }
    }
}

TEST(DecRoundExact, FloatPrecisionKeepsItsSignificantDigits)
{
    Gen g(1234);
    for (int i = 0; i < 10000; i++) {
        std::string want;
        xdec v;
        if (!stored_sample(g, &want, &v)) {
            continue;
        }
        const uint32_t bits = 1 + static_cast<uint32_t>(g.below(130));
        const long keep = static_cast<long>(bits * 30103u / 100000u) + 1;
        SCOPED_TRACE(want + " FLOAT(" + std::to_string(bits) + ")");
        Exact r;
        exact_of(want, &r);
        long nd = static_cast<long>(digits_of(r.m).size());
        EXPECT_EQ(nd - static_cast<long>(digits_of(r.m).find_last_not_of('0')) - 1 + keep >= nd ? 1 : 0,
                  xdec_check_float_format(&v, bits));
        if (nd > keep) {
            drop_digits(&r, nd - keep, true);
        }
        std::string rt;
        int want_rc = stored_text(r, &rt);
        xdec out;
        ASSERT_EQ(want_rc, xdec_to_float_xdec(&v, bits, &out));
        if (want_rc == 0) {
            dectest::expect_canonical(out, rt);
        }
    }
}

#else

TEST(DecTextExact, NeedsGmp)
{
    GTEST_SKIP() << "GMP (libgmp-dev) is not installed: no exact reference for decimal text and rounding";
}

#endif

} // namespace

}  // namespace rvi_t_dec_text_exact_test
