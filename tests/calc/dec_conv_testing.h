// Test-side helpers of the decimal conversion tests: a record that failures
// must leave alone, and for the floating-point properties what the C library
// says a double, float or decimal must become (printf text of the number,
// strtod of the decimal's text), worked out without the conversions under
// test, with generators of values for them.
#pragma once

#include "calc/calc_var.h"
#include "calc/dec_conv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "calc/dec_test_util.h"

namespace decconv {

using dectest::Bytes;
using dectest::rec;
using dectest::text_of;

// Word 9 of the calc settings for the length of one test.
class FloatForm {
  public:
    explicit FloatForm(int32_t v) : saved_(global_calc_var.float_dec_form)
    {
        global_calc_var.float_dec_form = v;
    }
    ~FloatForm() { global_calc_var.float_dec_form = saved_; }
    FloatForm(const FloatForm&) = delete;
    FloatForm& operator=(const FloatForm&) = delete;

  private:
    int32_t saved_;
};

inline xdec sentinel()
{
    return dectest::dec("-4242.42");
}

inline bool same_record(const xdec& a, const xdec& b)
{
    return memcmp(&a, &b, sizeof a) == 0;
}

inline double bits_to_double(uint64_t b)
{
    double d;
    memcpy(&d, &b, sizeof d);
    return d;
}

inline uint64_t double_bits(double d)
{
    uint64_t b;
    memcpy(&b, &d, sizeof b);
    return b;
}

// What a decimal built from printf text must be: its bytes, or -6102 from
// 10^124 up, or zero below 10^-128.
struct TextWant {
    int32_t rc;
    Bytes bytes;
};

inline TextWant want_of_text(const std::string& text)
{
    dectest::Parsed p = dectest::parse(text);
    if (p.pairs.empty()) {
        return {0, {128}};
    }
    if (p.weight > XDEC_MAX_WEIGHT) {
        return {XDEC_EC_OVERFLOW, {}};
    }
    if (p.weight < XDEC_MIN_WEIGHT) {
        return {0, {128}};
    }
    return {0, dectest::stored(p.negative, p.weight, p.pairs)};
}

inline std::string printed(const char* fmt, double d)
{
    char buf[64];
    snprintf(buf, sizeof buf, fmt, d);
    return buf;
}

// The text form a double takes, by word 9.
inline std::string double_text(double d, bool word9)
{
    double a = std::fabs(d);
    bool sci = word9 && (a >= 1e15 || a < 1e-4);
    return printed(sci ? "%.15e" : "%.15g", d);
}

inline std::string float_text(float f, bool word9)
{
    return printed(word9 ? "%.8e" : "%.6g", static_cast<double>(f));
}

inline std::vector<double> chosen_doubles()
{
    std::vector<double> v = {
        0.0,
        -0.0,
        0.1,
        1.0 / 3,
        2.0 / 3,
        1e15,
        -1e15,
        1e-4,
        -1e-4,
        999999999999999.9,
        999999999999999.4,
        0.000099999999999999999,
        123456789012345.5, // ties at the 15th digit: the exact binary value decides, half even
        123456789012344.5,
        0.5,
        2.5,
        1e22,
        1e23,
        9007199254740993.0,
        4.9406564584124654e-324, // smallest subnormal
        2.2250738585072009e-308, // largest subnormal
        2.2250738585072014e-308, // smallest normal
        DBL_MAX,
        -DBL_MAX,
        1e124,
        9.999999999999999e123,
        9.9999999999999999e123,
        1e-128,
        9.99999999999999e-129,
        1.0000000000000001e-128,
        5e-129,
        1e200,
        1e-200,
        1e20,
        123.456,
        -0.001,
        18446744073709551615.0,
    };
    for (double base : {1e15, -1e15, 1e-4, -1e-4, 1e124, 1e-128}) {
        v.push_back(std::nextafter(base, 0.0));
        v.push_back(std::nextafter(base, base * 10));
    }
    return v;
}

inline void expect_double_to_decimal(double d, bool word9)
{
    std::string t = double_text(d, word9);
    TextWant want = want_of_text(t);
    xdec v = sentinel();
    int32_t rc = xdec_from_double(&v, d);
    ASSERT_EQ(want.rc, rc) << t;
    if (rc == 0) {
        ASSERT_EQ(want.bytes, rec(v)) << t << " word9 " << word9;
        int nd = 0;
        int rs = 0;
        dectest::prec_scale_of(text_of(v), &nd, &rs);
        ASSERT_EQ(nd, v.ndigits) << t;
        ASSERT_EQ(rs, v.rscale) << t;
    } else {
        ASSERT_TRUE(same_record(v, sentinel())) << t << ": untouched on failure";
    }
}

// A random well-formed decimal: 1 to 20 pairs, any weight, either sign.
inline Bytes random_decimal(std::mt19937_64& rng)
{
    int n = 1 + static_cast<int>(rng() % 20);
    std::vector<int> pairs(static_cast<size_t>(n));
    for (int& p : pairs) {
        p = static_cast<int>(rng() % 100);
    }
    if (pairs.front() == 0) {
        pairs.front() = 1 + static_cast<int>(rng() % 99);
    }
    if (pairs.back() == 0) {
        pairs.back() = 1 + static_cast<int>(rng() % 99);
    }
    int weight = XDEC_MIN_WEIGHT + static_cast<int>(rng() % (XDEC_MAX_WEIGHT - XDEC_MIN_WEIGHT + 1));
    if (rng() % 3 == 0) {
        weight = static_cast<int>(rng() % 12) - 4; // everyday magnitudes
    }
    return dectest::stored(rng() % 2 == 0, weight, pairs);
}

inline void expect_strtod(const xdec& x)
{
    std::string t = text_of(x);
    double want = strtod(t.c_str(), nullptr);
    int32_t code = 77;
    double got = xdec_get_double(&x, &code, 1);
    ASSERT_EQ(0, code) << t;
    ASSERT_EQ(double_bits(want), double_bits(got)) << t << " want " << want << " got " << got;
}

// A random double of any bit pattern (kind 0), subnormal (1), of magnitude
// 1e-130 .. 1e126 (2), around the switch points 1e-4 and 1e15 (3), or of
// few digits (4: the nearest double to up to 10 digits times 10^-12 .. 10^9,
// whose shortest text is shorter than 16 digits).
inline double random_double(std::mt19937_64& rng, int kind)
{
    uint64_t b = rng();
    switch (kind) {
    case 0:
        break;
    case 1:
        b &= 0x800FFFFFFFFFFFFFull;
        break;
    case 2:
        b = (b & 0x800FFFFFFFFFFFFFull) | ((0x250ull + rng() % (0x5A2 - 0x250)) << 52);
        break;
    case 3:
        b = (b & 0x800FFFFFFFFFFFFFull) | ((rng() % 2 ? 0x3F1ull + rng() % 2 : 0x430ull + rng() % 2) << 52);
        break;
    default: {
        std::string t =
            std::to_string(rng() % 10000000000ull) + "e" + std::to_string(static_cast<int>(rng() % 22) - 12);
        return (b & 1 ? -1 : 1) * strtod(t.c_str(), nullptr);
    }
    }
    return bits_to_double(b);
}

// A double of magnitude 1e-125 .. 1e122: its decimal always exists.
inline double random_double_in_range(std::mt19937_64& rng)
{
    return bits_to_double((rng() & 0x800FFFFFFFFFFFFFull) | ((0x260ull + rng() % (0x595 - 0x260)) << 52));
}

// The properties over count random values each (both settings of word 9).
inline void check_random_doubles(uint64_t seed, int count)
{
    std::mt19937_64 rng(seed);
    for (int word9 : {1, 0}) {
        FloatForm form(word9);
        for (int i = 0; i < count; i++) {
            double d = random_double(rng, i % 5);
            if (!std::isnan(d) && !std::isinf(d)) {
                expect_double_to_decimal(d, word9 != 0);
            }
        }
    }
}

inline void check_floats(std::vector<float> values, uint32_t seed, int count)
{
    std::mt19937 rng(seed);
    for (int i = 0; i < count; i++) {
        uint32_t b = rng();
        if (i % 3 == 1) {
            b &= 0x807FFFFFu; // subnormal
        }
        float f;
        memcpy(&f, &b, sizeof f);
        if (!std::isnan(f) && !std::isinf(f)) {
            values.push_back(f);
        }
    }
    for (int word9 : {1, 0}) {
        FloatForm form(word9);
        for (float f : values) {
            std::string t = float_text(f, word9 != 0);
            TextWant want = want_of_text(t);
            xdec v;
            ASSERT_EQ(want.rc, xdec_from_float(&v, f)) << t;
            ASSERT_EQ(want.bytes, rec(v)) << t;
        }
    }
}

// Random decimals, then the decimals of random doubles.
inline void check_random_decimals(uint64_t seed, int count, int from_doubles)
{
    std::mt19937_64 rng(seed);
    for (int i = 0; i < count; i++) {
        expect_strtod(dectest::load(random_decimal(rng)));
    }
    for (int i = 0; i < from_doubles; i++) {
        xdec x;
        ASSERT_EQ(0, xdec_from_double(&x, random_double_in_range(rng)));
        expect_strtod(x);
    }
}

} // namespace decconv
