// The floating-point properties of the decimal conversions at volume:
// millions of random doubles, floats and decimals against printf and strtod.
#include <gtest/gtest.h>

#include "calc/dec_conv_testing.h"

namespace rvi_t_slow_dec_conv_test { // own names: the test programs are unity builds

namespace {

TEST(DecConvSlow, DoublesMatchPrintfText)
{
    decconv::check_random_doubles(1, 1000000);
}

TEST(DecConvSlow, FloatsMatchPrintfText)
{
    decconv::check_floats({}, 2, 1000000);
}

TEST(DecConvSlow, DecimalsMatchStrtod)
{
    decconv::check_random_decimals(3, 2000000, 1000000);
}

} // namespace

}  // namespace rvi_t_slow_dec_conv_test
