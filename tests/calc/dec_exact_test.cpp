// Decimal arithmetic against exact arithmetic (GMP integers): random
// operands, the exact result rounded in the test by the stored form's rule
// (20 pairs, the first dropped pair alone deciding, half away from zero; or
// 38 digits in 38-digit mode).  Addition, multiplication and short division
// must match exactly; subtraction and long division may end one unit away in
// their last kept pair (digit), as their cut operands and rounded trial
// products allow.  Also: byte order of stored forms against exact order.
#include "calc/dec_arith.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "calc/dec_test_util.h"

#ifdef RVI_HAVE_GMP
#include <gmp.h>
#endif

namespace rvi_t_dec_exact_test { // own names: the test programs are unity builds

namespace {

#ifdef RVI_HAVE_GMP

using dectest::Bytes;

// value = m * 100^e
struct Exact {
    mpz_t m;
    long e = 0;
    Exact() { mpz_init(m); }
    Exact(const Exact& o) : e(o.e) { mpz_init_set(m, o.m); }
    Exact& operator=(const Exact&) = delete;
    ~Exact() { mpz_clear(m); }
};

void from_bytes(const Bytes& b, Exact* x)
{
    mpz_set_ui(x->m, 0);
    x->e = 0;
    if (b[0] == 128) {
        return;
    }
    bool neg = b[0] < 128;
    long weight = neg ? 62 - b[0] : b[0] - 193;
    long n = 0;
    for (size_t k = 1; k < b.size() && !(neg && b[k] == 102); k++, n++) {
        mpz_mul_ui(x->m, x->m, 100);
        mpz_add_ui(x->m, x->m, static_cast<unsigned long>(neg ? 101 - b[k] : b[k] - 1));
    }
    if (neg) {
        mpz_neg(x->m, x->m);
    }
    x->e = weight - n + 1;
}

// Brings both to the smaller exponent.
void align(Exact* a, Exact* b)
{
    while (a->e > b->e) {
        mpz_mul_ui(a->m, a->m, 100);
        a->e--;
    }
    while (b->e > a->e) {
        mpz_mul_ui(b->m, b->m, 100);
        b->e--;
    }
}

int exact_cmp(const Exact& a, const Exact& b)
{
    Exact x(a);
    Exact y(b);
    align(&x, &y);
    int c = mpz_cmp(x.m, y.m);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Text of the exact value rounded as the decimal type rounds; *weight gets
// its weight (for the overflow decision).
std::string rounded(const Exact& x, bool forty, int* weight)
{
    if (mpz_sgn(x.m) == 0) {
        *weight = 0;
        return "0";
    }
    bool neg = mpz_sgn(x.m) < 0;
    char* raw = mpz_get_str(nullptr, 10, x.m);
    std::string digits = raw + (neg ? 1 : 0);
    free(raw);
    long exp10 = 2 * x.e;
    if (digits.size() % 2 != 0) {
        digits.insert(digits.begin(), '0');
    }
    size_t keep = 40;
    if (!forty) {
        keep = digits[0] == '0' ? 39 : 38; // 38 significant digits
    }
    if (digits.size() > keep) {
        size_t dropped = digits.size() - keep;
        // 40-digit mode: the first dropped pair decides; 38: the first digit.
        int decide = forty ? (digits[keep] - '0') * 10 + (digits[keep + 1] - '0') : (digits[keep] - '0') * 10;
        digits.resize(keep);
        exp10 += static_cast<long>(dropped);
        if (decide >= 50) {
            int k = static_cast<int>(keep) - 1;
            while (k >= 0 && digits[static_cast<size_t>(k)] == '9') {
                digits[static_cast<size_t>(k--)] = '0';
            }
            if (k < 0) {
                digits.insert(digits.begin(), '1');
            } else {
                digits[static_cast<size_t>(k)]++;
            }
        }
    }
    std::string text = (neg ? "-" : "") + digits + "e" + std::to_string(exp10);
    *weight = dectest::parse(text).weight;
    return text;
}

// |got - want| in units of the last kept pair (40) or digit (38) of the
// rounded reference want, whose weight is w; capped at 1000.
long last_units_off(const Exact& got, const std::string& want, int w, bool forty)
{
    Exact x(got);
    Exact y;
    from_bytes(dectest::bytes_of(want), &y);
    // 20 pairs end at 100^(w - 19); 38 digits at 10^(2w + 1 - 37), or one
    // place lower when the first pair holds one digit.
    long exp10 = 2 * (w - 19);
    if (!forty) {
        dectest::Parsed p = dectest::parse(want);
        exp10 = (p.pairs.empty() || p.pairs[0] >= 10) ? 2 * w + 1 - 37 : 2 * w - 37;
    }
    Exact unit;
    mpz_set_ui(unit.m, 1);
    if (exp10 % 2 != 0) {
        mpz_set_ui(unit.m, 10);
        exp10--;
    }
    unit.e = exp10 / 2;
    align(&x, &y);
    align(&x, &unit);
    align(&y, &unit);
    mpz_sub(x.m, x.m, y.m);
    mpz_abs(x.m, x.m);
    mpz_tdiv_q(x.m, x.m, unit.m);
    return mpz_cmp_ui(x.m, 1000) > 0 ? 1000 : static_cast<long>(mpz_get_ui(x.m));
}

struct Gen {
    std::mt19937_64 rng;
    explicit Gen(uint64_t seed) : rng(seed) {}

    int below(int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); }

    // Digit pairs that make carries, borrows and roundings likely.
    int pair()
    {
        int k = below(100);
        if (k < 18) {
            return 0;
        }
        if (k < 36) {
            return 99;
        }
        if (k < 42) {
            return 50;
        }
        if (k < 48) {
            return 49;
        }
        return below(100);
    }

    Bytes value(int weight, int max_pairs, bool allow_negative = true)
    {
        int n = below(3) == 0 ? max_pairs : 1 + below(max_pairs);
        std::vector<int> p(static_cast<size_t>(n));
        for (auto& d : p) {
            d = pair();
        }
        if (p.front() == 0) {
            p.front() = 1 + below(99);
        }
        if (p.back() == 0) {
            p.back() = 1 + below(99);
        }
        return dectest::stored(allow_negative && below(2) == 0, weight, p);
    }
};

xdec load(const Bytes& b)
{
    return dectest::load(b);
}

Bytes result_bytes(const xdec& v)
{
    return dectest::rec(v);
}

std::string hex(const Bytes& b)
{
    std::string s;
    for (uint8_t c : b) {
        s += std::to_string(c) + " ";
    }
    return s;
}

struct Counts {
    int exact = 0;
    int off = 0;
    long max_off = 0;
    int overflow = 0;
};

enum class Kind { add, sub, mul, div };

// Runs one operation and checks it against the exact result; returns false
// after a reported failure.
bool check(Kind kind, const Bytes& ab, const Bytes& bb, bool forty, long max_units_off, Counts* counts)
{
    Exact a;
    Exact b;
    from_bytes(ab, &a);
    from_bytes(bb, &b);
    Exact r;
    if (kind == Kind::add || kind == Kind::sub) {
        Exact x(a);
        Exact y(b);
        align(&x, &y);
        if (kind == Kind::add) {
            mpz_add(r.m, x.m, y.m);
        } else {
            mpz_sub(r.m, x.m, y.m);
        }
        r.e = x.e;
    } else if (kind == Kind::mul) {
        mpz_mul(r.m, a.m, b.m);
        r.e = a.e + b.e;
    } else {
        // Truncated 24 pairs past the divisor's length: pair 21 of the
        // quotient and everything before it are exact.
        long k = 24 + static_cast<long>(bb.size());
        mpz_t num;
        mpz_init(num);
        mpz_ui_pow_ui(num, 100, static_cast<unsigned long>(k));
        mpz_mul(num, num, a.m);
        mpz_tdiv_q(r.m, num, b.m);
        mpz_clear(num);
        r.e = a.e - b.e - k;
    }
    int want_weight = 0;
    std::string want = rounded(r, forty, &want_weight);
    bool want_overflow = want_weight < -64 || want_weight > 61;
    if (kind == Kind::mul && mpz_sgn(r.m) != 0) {
        // The weights' sum alone decides an overflow before any digit work.
        auto weight_of = [](const Bytes& b) { return b[0] < 128 ? 62 - b[0] : b[0] - 193; };
        int sum = weight_of(ab) + weight_of(bb);
        want_overflow = want_overflow || sum < -64 || sum > 61;
    }

    xdec xa = load(ab);
    xdec xb = load(bb);
    xdec out;
    int32_t rc = 0;
    switch (kind) {
    case Kind::add:
        rc = xdec_add(&xa, &xb, &out);
        break;
    case Kind::sub:
        rc = xdec_sub(&xa, &xb, &out);
        break;
    case Kind::mul:
        rc = xdec_mul(&xa, &xb, &out);
        break;
    case Kind::div:
        rc = xdec_div(&xa, &xb, &out);
        break;
    }
    auto what = [&] {
        return dectest::text_of_bytes(ab) +
               (kind == Kind::add   ? " + "
                : kind == Kind::sub ? " - "
                : kind == Kind::mul ? " * "
                                    : " / ") +
               dectest::text_of_bytes(bb);
    };
    if (want_overflow || rc == -6102) {
        EXPECT_TRUE(want_overflow) << what() << ": unexpected overflow, want " << want;
        EXPECT_EQ(-6102, rc) << what() << ": want overflow";
        counts->overflow++;
        return want_overflow && rc == -6102;
    }
    EXPECT_EQ(0, rc) << what();
    if (rc != 0) {
        return false;
    }
    Bytes got = result_bytes(out);
    EXPECT_EQ(0, xdec_validate(got.data(), static_cast<uint16_t>(got.size()))) << what();
    if (got == dectest::bytes_of(want)) {
        counts->exact++;
        return true;
    }
    std::string got_text = dectest::text_of_bytes(got);
    if (max_units_off > 0) {
        Exact g;
        from_bytes(got, &g);
        long off = last_units_off(g, want, want_weight, forty);
        counts->max_off = std::max(counts->max_off, off);
        if (off <= max_units_off) {
            counts->off++;
            return true;
        }
    }
    ADD_FAILURE() << what() << "\n  got  " << got_text << "\n  want "
                  << dectest::text_of_bytes(dectest::bytes_of(want)) << "\n  bytes " << hex(ab) << " / "
                  << hex(bb) << " -> " << hex(got);
    return false;
}

// A difference of magnitudes (an addition of opposite signs, a subtraction
// of equal signs) cuts the smaller operand at the rounding position: the
// borrow its dropped digits would have caused can move the last place by one.
long cut_allowance(Kind kind, const Bytes& a, const Bytes& b)
{
    if (a[0] == 128 || b[0] == 128) {
        return 0;
    }
    bool same_sign = (a[0] < 128) == (b[0] < 128);
    return (kind == Kind::add) != same_sign ? 1 : 0;
}

// The long division subtracts trial products rounded to the calculation
// length; the rounding errors of the first steps reach the last pair.
// The Part's own example ends in 33 where exact rounding gives 44, so the
// whole last pair may move; the pairs before it may not.
constexpr long kLongDivAllowance = 99;

// In 38-digit mode values come with at most 38 digits: an operand passed
// through unchanged (an addend far below the other) is not rounded again.
int max_pairs(bool forty)
{
    return forty ? 20 : 19;
}

class DecExact : public ::testing::Test {
  protected:
    void SetUp() override { saved_ = g_xdec_calcing_len; }
    void TearDown() override { g_xdec_calcing_len = saved_; }

  private:
    int32_t saved_ = 21;
};

constexpr int kRounds = 10000;

TEST_F(DecExact, AddAndSubAgainstExact)
{
    for (bool forty : {true, false}) {
        g_xdec_calcing_len = forty ? 21 : 20;
        Gen g(forty ? 11 : 12);
        Counts add;
        Counts sub;
        for (int i = 0; i < kRounds; i++) {
            int wa = -60 + g.below(118);
            // Mostly overlapping operands, some just past the window.
            int wb = wa - (g.below(4) == 0 ? g.below(26) : g.below(6)) + (g.below(2) ? 0 : g.below(3));
            wb = std::clamp(wb, -64, 61);
            Bytes a = g.value(wa, max_pairs(forty));
            Bytes b = g.value(wb, max_pairs(forty));
            if (g.below(2)) {
                std::swap(a, b);
            }
            ASSERT_TRUE(check(Kind::add, a, b, forty, cut_allowance(Kind::add, a, b), &add)) << "round " << i;
            ASSERT_TRUE(check(Kind::sub, a, b, forty, cut_allowance(Kind::sub, a, b), &sub)) << "round " << i;
        }
        std::printf(
            "[ info ] %s-digit add: %d exact, %d one unit off, %d overflow; sub: %d exact, %d one unit off, "
            "%d overflow\n",
            forty ? "40" : "38", add.exact, add.off, add.overflow, sub.exact, sub.off, sub.overflow);
        EXPECT_GT(add.exact, kRounds / 2);
        EXPECT_GT(sub.exact, kRounds / 2);
    }
}

TEST_F(DecExact, AddOverflowAtTheWeightLimits)
{
    Gen g(13);
    Counts c;
    for (int i = 0; i < kRounds / 3; i++) {
        Bytes a = g.value(g.below(2) ? 61 : -64 + g.below(3), 20);
        Bytes b = g.value(g.below(2) ? 61 - g.below(2) : -64 + g.below(3), 20);
        ASSERT_TRUE(check(Kind::add, a, b, true, cut_allowance(Kind::add, a, b), &c)) << "round " << i;
        ASSERT_TRUE(check(Kind::sub, a, b, true, cut_allowance(Kind::sub, a, b), &c)) << "round " << i;
    }
    EXPECT_GT(c.overflow, 0);
}

TEST_F(DecExact, MulAgainstExact)
{
    for (bool forty : {true, false}) {
        g_xdec_calcing_len = forty ? 21 : 20;
        Gen g(forty ? 21 : 22);
        Counts c;
        for (int i = 0; i < kRounds; i++) {
            int wa = -64 + g.below(126);
            int wb = -64 + g.below(126);
            if (g.below(3) != 0) {
                wb = std::clamp(g.below(20) - 10 - wa / 2, -64, 61); // mostly in range
            }
            Bytes a = g.value(wa, g.below(4) == 0 ? 1 : max_pairs(forty));
            Bytes b = g.value(wb, g.below(4) == 0 ? 1 : max_pairs(forty));
            ASSERT_TRUE(check(Kind::mul, a, b, forty, 0, &c)) << "round " << i;
        }
        std::printf("[ info ] %s-digit mul: %d exact, %d overflow\n", forty ? "40" : "38", c.exact,
                    c.overflow);
        EXPECT_GT(c.exact, kRounds / 2);
        EXPECT_GT(c.overflow, 0);
    }
}

TEST_F(DecExact, DivAgainstExact)
{
    for (bool forty : {true, false}) {
        g_xdec_calcing_len = forty ? 21 : 20;
        Gen g(forty ? 31 : 32);
        Counts short_div;
        Counts long_div;
        for (int i = 0; i < kRounds; i++) {
            int wa = -20 + g.below(40);
            int wb = -20 + g.below(40);
            Bytes a = g.value(wa, max_pairs(forty));
            // Divisors of every length: 1-3 and 4-8 pairs divide natively.
            int pairs = 1 + g.below(max_pairs(forty));
            Bytes b = g.value(wb, pairs);
            size_t divisor_pairs = b.size() - 1 - (b[0] < 128 && b.back() == 102 ? 1 : 0);
            bool is_long = divisor_pairs >= 9;
            ASSERT_TRUE(check(Kind::div, a, b, forty, is_long ? kLongDivAllowance : 0,
                              is_long ? &long_div : &short_div))
                << "round " << i;
        }
        std::printf(
            "[ info ] %s-digit div: short %d exact; long %d exact, %d off in the last place (at most %ld "
            "units)\n",
            forty ? "40" : "38", short_div.exact, long_div.exact, long_div.off, long_div.max_off);
        EXPECT_GT(short_div.exact, kRounds / 4);
        EXPECT_GT(long_div.exact, kRounds / 4);
    }
}

TEST(DecExactOrder, ByteOrderIsNumericOrder)
{
    Gen g(41);
    std::vector<Bytes> values;
    for (int i = 0; i < 4000; i++) {
        if (g.below(9) == 0) {
            values.push_back({128});
            continue;
        }
        int w = -64 + g.below(126);
        values.push_back(g.value(w, 20));
        // Neighbours: the same value with one more pair, and its negation.
        if (g.below(4) == 0 && values.back().size() < 20) {
            Bytes longer = values.back();
            bool neg = longer[0] < 128;
            if (neg) {
                longer.back() = static_cast<uint8_t>(101 - (1 + g.below(99)));
                longer.push_back(102);
            } else {
                longer.push_back(static_cast<uint8_t>(2 + g.below(99)));
            }
            values.push_back(longer);
        }
    }
    std::vector<Exact> exact(values.size());
    for (size_t i = 0; i < values.size(); i++) {
        from_bytes(values[i], &exact[i]);
    }
    for (int k = 0; k < 60000; k++) {
        size_t i = static_cast<size_t>(g.below(static_cast<int>(values.size())));
        size_t j = static_cast<size_t>(g.below(static_cast<int>(values.size())));
        int want = exact_cmp(exact[i], exact[j]);
        const Bytes& a = values[i];
        const Bytes& b = values[j];
        int bytes = std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end())   ? -1
                    : std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end()) ? 1
                                                                                           : 0;
        ASSERT_EQ(want, bytes) << dectest::text_of_bytes(a) << " vs " << dectest::text_of_bytes(b);
        xdec xa = load(a);
        xdec xb = load(b);
        ASSERT_EQ(want, xdec_cmp(&xa, &xb))
            << dectest::text_of_bytes(a) << " vs " << dectest::text_of_bytes(b);
    }
}

#else

TEST(DecExact, NeedsGmp)
{
    GTEST_SKIP() << "GMP (libgmp-dev) is not installed: no exact reference for the decimal arithmetic";
}

#endif

} // namespace

}  // namespace rvi_t_dec_exact_test
