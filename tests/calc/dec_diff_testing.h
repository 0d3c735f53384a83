// The library's decimal arithmetic against the reference copy of the
// pair-by-pair implementation (dec_arith_ref.h): random operands over the
// whole weight range, both signs, zeros, and digit pairs that make carries,
// borrows and roundings likely; both digit modes; and records loaded without
// validation.  Every result must be the reference's: status, sign, precision,
// scale, weight, length and the stored bytes with the zero byte after them.
// Shared by the quick test (dec_diff_test.cpp) and the long run
// (slow_dec_diff_test.cpp); each includes the reference code once.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "calc/dec_arith.h"
#include "calc/dec_arith_ref.h"
#include "calc/dec_test_util.h"
#include "calc/dec_value.h"

namespace decdiff {

using dectest::Bytes;

class Gen {
  public:
    explicit Gen(uint64_t seed) : rng_(seed) {}

    int below(int n) { return static_cast<int>(rng_() % static_cast<uint64_t>(n)); }
    bool one_in(int n) { return below(n) == 0; }

    // Digit pairs that make carries, borrows and rounding ties likely.
    int pair()
    {
        int k = below(100);
        if (k < 15) {
            return 0;
        }
        if (k < 30) {
            return 99;
        }
        if (k < 36) {
            return 50;
        }
        if (k < 42) {
            return 49;
        }
        return below(100);
    }

    int pair_count()
    {
        int k = below(8);
        return k < 3 ? 20 : (k < 5 ? 1 + below(20) : (k < 6 ? 1 + below(3) : 9 + below(12)));
    }

    // A well-formed stored form of the given weight and pair count.
    Bytes value(int weight, int pairs, bool negative)
    {
        std::vector<int> p(static_cast<size_t>(pairs));
        for (auto& d : p) {
            d = pair();
        }
        if (p.front() == 0) {
            p.front() = 1 + below(99);
        }
        if (p.back() == 0) {
            p.back() = 1 + below(99);
        }
        Bytes b = dectest::stored(negative, weight, p);
        // A negative form without its terminator is valid as well.
        if (negative && b.back() == XDEC_NEG_TERM && one_in(16)) {
            b.pop_back();
        }
        return b;
    }

    Bytes any(int weight)
    {
        if (one_in(25)) {
            return {XDEC_SIGN_ZERO};
        }
        return value(weight, pair_count(), one_in(2));
    }

    int weight() { return -64 + below(126); }

    // Another operand near a: the same magnitude or sign flipped, a change in
    // the last pair, or a weight a few pairs away.
    Bytes near(const Bytes& a, int wa)
    {
        int k = below(10);
        if (k == 0 && a.size() > 1) {
            return a;
        }
        if (k == 1 && a.size() > 1) {
            return negated(a);
        }
        if (k == 2 && a.size() > 2) {
            Bytes b = a;
            size_t last = b.size() - 1;
            if (b[0] < 128 && b[last] == XDEC_NEG_TERM) {
                last--;
            }
            int d = b[0] < 128 ? 101 - b[last] : b[last] - 1;
            d = d == 99 ? 98 : d + 1;
            b[last] = static_cast<uint8_t>(b[0] < 128 ? 101 - d : d + 1);
            return b;
        }
        int delta = k < 7 ? below(4) : (k < 9 ? below(24) : below(60));
        int wb = wa - delta;
        if (wb < -64 || one_in(4)) {
            wb = wa + delta;
        }
        wb = wb < -64 ? -64 : (wb > 61 ? 61 : wb);
        return any(wb);
    }

    // Arbitrary bytes as a record: random length, sign field and digits,
    // with some well-formed forms spoilt in one place.
    xdec malformed()
    {
        xdec x;
        auto* raw = reinterpret_cast<uint8_t*>(&x);
        for (size_t i = 0; i < sizeof x; i++) {
            raw[i] = static_cast<uint8_t>(rng_());
        }
        if (one_in(2)) {
            Bytes b = value(weight(), pair_count(), one_in(2));
            xdec_move_from_nrec(&x, b.data(), static_cast<uint16_t>(b.size()));
            int k = below(6);
            size_t at = static_cast<size_t>(below(static_cast<int>(b.size())));
            if (k == 0) {
                x.value[at] = static_cast<uint8_t>(rng_());
            } else if (k == 1) {
                x.value[at] = static_cast<uint8_t>(below(3) == 0 ? 0 : (below(2) ? 101 : 102));
            } else if (k == 2) {
                x.len = static_cast<uint8_t>(below(32));
            } else if (k == 3) {
                x.sign = static_cast<uint8_t>(below(3) == 0 ? XDEC_SIGN_ZERO : (below(2) ? 193 : 62));
            } else if (k == 4) {
                x.value[1] = x.sign == XDEC_SIGN_NEG ? 101 : 1; // leading zero pair
            } else {
                x.value[0] = static_cast<uint8_t>(rng_());
            }
            return x;
        }
        x.sign = static_cast<uint8_t>(below(4) == 0 ? rng_() : (below(2) ? 193 : 62));
        x.len = static_cast<uint8_t>(below(4) == 0 ? rng_() : 1 + below(21));
        return x;
    }

    static Bytes negated(const Bytes& a)
    {
        Parsed p = parse(a);
        return dectest::stored(!p.negative, p.weight, p.pairs);
    }

  private:
    struct Parsed {
        bool negative = false;
        int weight = 0;
        std::vector<int> pairs;
    };
    static Parsed parse(const Bytes& b)
    {
        Parsed p;
        p.negative = b[0] < 128;
        p.weight = p.negative ? 62 - b[0] : b[0] - 193;
        for (size_t k = 1; k < b.size() && !(p.negative && b[k] == XDEC_NEG_TERM); k++) {
            p.pairs.push_back(p.negative ? 101 - b[k] : b[k] - 1);
        }
        return p;
    }

    std::mt19937_64 rng_;
};

inline xdec load(const Bytes& b)
{
    xdec v;
    xdec_move_from_nrec(&v, b.data(), static_cast<uint16_t>(b.size()));
    return v;
}

inline std::string show(const xdec& v)
{
    std::string s = "{sign " + std::to_string(v.sign) + " nd " + std::to_string(v.ndigits) + " rs " +
                    std::to_string(v.rscale) + " w " + std::to_string(v.weight) + " len " +
                    std::to_string(v.len) + ":";
    for (int i = 0; i < XDEC_VALUE_SIZE; i++) {
        s += " " + std::to_string(v.value[i]);
    }
    return s + "}";
}

// The parts of a record that carry its value: everything but the scratch
// bytes after the zero byte.
inline bool same_value(const xdec& a, const xdec& b)
{
    if (a.sign != b.sign || a.ndigits != b.ndigits || a.rscale != b.rscale || a.reserved != b.reserved ||
        a.weight != b.weight || a.len != b.len) {
        return false;
    }
    size_t n = a.len < XDEC_VALUE_SIZE ? static_cast<size_t>(a.len) + 1 : XDEC_VALUE_SIZE;
    return memcmp(a.value, b.value, n) == 0;
}

using Op = int32_t (*)(const xdec*, const xdec*, xdec*);

struct OpPair {
    const char* name;
    Op lib;
    Op ref;
};

inline const std::vector<OpPair>& signed_ops()
{
    static const std::vector<OpPair> ops = {{"add", xdec_add, decref::xdec_add},
                                            {"sub", xdec_sub, decref::xdec_sub},
                                            {"mul", xdec_mul, decref::xdec_mul},
                                            {"div", xdec_div, decref::xdec_div}};
    return ops;
}

inline const std::vector<OpPair>& magnitude_ops()
{
    static const std::vector<OpPair> ops = {{"add_abs", xdec_add_abs, decref::xdec_add_abs},
                                            {"sub_abs", xdec_sub_abs, decref::xdec_sub_abs},
                                            {"mul_abs", xdec_mul_abs, decref::xdec_mul_abs},
                                            {"div_abs", xdec_div_abs, decref::xdec_div_abs}};
    return ops;
}

// One operation on both sides, the result also written over an operand.
// Returns false after a reported mismatch.
inline bool same_result(const OpPair& op, const xdec& a, const xdec& b)
{
    xdec got;
    xdec want;
    memset(&got, 0xA5, sizeof got);
    memset(&want, 0xA5, sizeof want);
    int32_t rc_got = op.lib(&a, &b, &got);
    int32_t rc_want = op.ref(&a, &b, &want);
    bool ok = rc_got == rc_want && (rc_want < 0 ? memcmp(&got, &want, sizeof got) == 0 || rc_want == -6102
                                                : same_value(got, want));
    if (ok && rc_want == 0) {
        // In place: the result record is one of the operands.
        xdec left = a;
        xdec right = b;
        ok = op.lib(&left, &b, &left) == 0 && same_value(left, want) && op.lib(&a, &right, &right) == 0 &&
             same_value(right, want);
    }
    if (!ok) {
        ADD_FAILURE() << op.name << " (" << (g_xdec_calcing_len == 20 ? "38" : "40")
                      << "-digit mode)\n  a    " << show(a) << "\n  b    " << show(b) << "\n  got  " << rc_got
                      << " " << show(got) << "\n  want " << rc_want << " " << show(want);
    }
    return ok;
}

inline bool same_unary(const xdec& a)
{
    xdec got;
    xdec want;
    memset(&got, 0xA5, sizeof got);
    memset(&want, 0xA5, sizeof want);
    xdec_neg(&a, &got);
    decref::xdec_neg(&a, &want);
    bool ok = same_value(got, want);
    xdec_abs(&a, &got);
    decref::xdec_abs(&a, &want);
    ok = ok && same_value(got, want);
    if (!ok) {
        ADD_FAILURE() << "neg/abs of " << show(a) << "\n  got  " << show(got) << "\n  want " << show(want);
    }
    return ok;
}

inline bool same_cmp(const xdec& a, const xdec& b)
{
    int32_t got = xdec_cmp(&a, &b);
    int32_t want = decref::xdec_cmp(&a, &b);
    EXPECT_EQ(want, got) << "cmp " << show(a) << " vs " << show(b);
    return got == want;
}

// Restores the calculation length when a test ends.
class ModeGuard {
  public:
    explicit ModeGuard(int32_t len) : saved_(g_xdec_calcing_len) { g_xdec_calcing_len = len; }
    ~ModeGuard() { g_xdec_calcing_len = saved_; }
    ModeGuard(const ModeGuard&) = delete;
    ModeGuard& operator=(const ModeGuard&) = delete;

  private:
    int32_t saved_;
};

// Sums, differences and comparisons of operands that overlap, carry, borrow
// and cancel.
inline void run_sums(uint64_t seed, int rounds, int32_t calc_len)
{
    ModeGuard mode(calc_len);
    Gen g(seed);
    for (int i = 0; i < rounds; i++) {
        int wa = g.weight();
        Bytes ab = g.any(wa);
        Bytes bb = g.near(ab, wa);
        if (g.one_in(2)) {
            std::swap(ab, bb);
        }
        xdec a = load(ab);
        xdec b = load(bb);
        ASSERT_TRUE(same_result(signed_ops()[0], a, b)) << "round " << i;
        ASSERT_TRUE(same_result(signed_ops()[1], a, b)) << "round " << i;
        ASSERT_TRUE(same_cmp(a, b)) << "round " << i;
        ASSERT_TRUE(same_unary(a)) << "round " << i;
        xdec pa;
        xdec pb;
        xdec_abs(&a, &pa);
        xdec_abs(&b, &pb);
        ASSERT_TRUE(same_result(magnitude_ops()[0], pa, pb)) << "round " << i;
        ASSERT_TRUE(same_result(magnitude_ops()[1], pa, pb)) << "round " << i;
    }
}

// Products over the whole weight range, overflow included.
inline void run_products(uint64_t seed, int rounds, int32_t calc_len)
{
    ModeGuard mode(calc_len);
    Gen g(seed);
    for (int i = 0; i < rounds; i++) {
        int wa = g.weight();
        int wb = g.one_in(3) ? g.weight() : -wa + g.below(9) - 4;
        wb = wb < -64 ? -64 : (wb > 61 ? 61 : wb);
        xdec a = load(g.any(wa));
        xdec b = load(g.any(wb));
        ASSERT_TRUE(same_result(signed_ops()[2], a, b)) << "round " << i;
        xdec pa;
        xdec pb;
        xdec_abs(&a, &pa);
        xdec_abs(&b, &pb);
        ASSERT_TRUE(same_result(magnitude_ops()[2], pa, pb)) << "round " << i;
    }
}

// Quotients by divisors of every length (1 to 3 and 4 to 8 pairs divide
// with native words, 9 to 20 by trial products; 20 pairs most often, as the
// rounded trial products matter only there), zero divisors included.
inline void run_quotients(uint64_t seed, int rounds, int32_t calc_len)
{
    ModeGuard mode(calc_len);
    Gen g(seed);
    for (int i = 0; i < rounds; i++) {
        int wa = g.weight();
        int wb = g.one_in(3) ? g.weight() : wa + g.below(9) - 4;
        wb = wb < -64 ? -64 : (wb > 61 ? 61 : wb);
        int k = g.below(10);
        int pairs = k < 4 ? 20 : (k < 7 ? 9 + g.below(11) : 1 + g.below(8));
        Bytes bb = g.one_in(40) ? Bytes{XDEC_SIGN_ZERO} : g.value(wb, pairs, g.one_in(2));
        xdec a = load(g.any(wa));
        xdec b = load(bb);
        ASSERT_TRUE(same_result(signed_ops()[3], a, b)) << "round " << i;
        xdec pa;
        xdec pb;
        xdec_abs(&a, &pa);
        xdec_abs(&b, &pb);
        ASSERT_TRUE(same_result(magnitude_ops()[3], pa, pb)) << "round " << i;
    }
}

// Long divisors against dividends near them: the same magnitude (an exact
// quotient of 1), the other sign, a last pair one off (a tiny remainder, a
// leading zero pair), or a weight a few pairs away.
inline void run_near_quotients(uint64_t seed, int rounds, int32_t calc_len)
{
    ModeGuard mode(calc_len);
    Gen g(seed);
    for (int i = 0; i < rounds; i++) {
        int wb = g.weight();
        Bytes bb = g.value(wb, g.one_in(2) ? 20 : 9 + g.below(11), g.one_in(2));
        Bytes ab = g.near(bb, wb);
        if (g.one_in(2)) {
            std::swap(ab, bb);
        }
        xdec a = load(ab);
        xdec b = load(bb);
        ASSERT_TRUE(same_result(signed_ops()[3], a, b)) << "round " << i;
        xdec pa;
        xdec pb;
        xdec_abs(&a, &pa);
        xdec_abs(&b, &pb);
        ASSERT_TRUE(same_result(magnitude_ops()[3], pa, pb)) << "round " << i;
    }
}

// Records loaded without validation, against well-formed ones and each
// other: the numbers mean nothing, but they must be the reference's.
inline void run_malformed(uint64_t seed, int rounds, int32_t calc_len)
{
    ModeGuard mode(calc_len);
    Gen g(seed);
    for (int i = 0; i < rounds; i++) {
        xdec a = g.malformed();
        xdec b = g.one_in(2) ? g.malformed() : load(g.any(g.weight()));
        if (g.one_in(2)) {
            std::swap(a, b);
        }
        for (const auto& op : signed_ops()) {
            ASSERT_TRUE(same_result(op, a, b)) << "round " << i;
        }
        for (const auto& op : magnitude_ops()) {
            ASSERT_TRUE(same_result(op, a, b)) << "round " << i;
        }
        ASSERT_TRUE(same_cmp(a, b)) << "round " << i;
        ASSERT_TRUE(same_unary(a)) << "round " << i;
    }
}

} // namespace decdiff
