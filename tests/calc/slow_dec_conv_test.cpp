// The floating-point properties of the decimal conversions at volume:
// millions of random doubles, floats and decimals against printf and strtod.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "calc/dec_conv_testing.h"

namespace {

using namespace decconv;

TEST(DecConvSlow, DoublesMatchPrintfText)
{
    std::mt19937_64 rng(1);
    for (int word9 : {1, 0}) {
        FloatForm form(word9);
        for (int i = 0; i < 1000000; i++) {
            double d = random_double(rng, i % 4);
            if (!std::isnan(d) && !std::isinf(d)) {
                expect_double_to_decimal(d, word9 != 0);
            }
        }
    }
}

TEST(DecConvSlow, FloatsMatchPrintfText)
{
    std::mt19937 rng(2);
    for (int word9 : {1, 0}) {
        FloatForm form(word9);
        for (int i = 0; i < 1000000; i++) {
            uint32_t b = rng();
            float f;
            memcpy(&f, &b, sizeof f);
            if (std::isnan(f) || std::isinf(f)) {
                continue;
            }
            std::string t = float_text(f, word9 != 0);
            TextWant want = want_of_text(t);
            xdec v;
            ASSERT_EQ(want.rc, xdec_from_float(&v, f)) << t;
            ASSERT_EQ(want.bytes, rec(v)) << t;
        }
    }
}

TEST(DecConvSlow, DecimalsMatchStrtod)
{
    std::mt19937_64 rng(3);
    for (int i = 0; i < 2000000; i++) {
        expect_strtod(dectest::load(random_decimal(rng)));
    }
    for (int i = 0; i < 1000000; i++) {
        xdec x;
        ASSERT_EQ(0, xdec_from_double(&x, random_double_in_range(rng)));
        expect_strtod(x);
    }
}

} // namespace
