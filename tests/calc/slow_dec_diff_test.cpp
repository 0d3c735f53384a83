// The long run of the differential tests (dec_diff_testing.h): the same
// generators as dec_diff_test.cpp with other seeds and many more rounds, so
// that rare carries, roundings and the long division's rounded trial
// products in both digit modes are met often.  Minutes under the sanitizers.
#include "calc/dec_arith_ref.inc"
#include "calc/dec_diff_testing.h"

namespace rvi_t_slow_dec_diff_test { // own names: the test programs are unity builds

namespace {

TEST(DecDiffLong, SumsAndComparisons)
{
    decdiff::run_sums(1101, 300000, 21);
    decdiff::run_sums(1102, 100000, 20);
}

TEST(DecDiffLong, Products)
{
    decdiff::run_products(1201, 300000, 21);
    decdiff::run_products(1202, 100000, 20);
}

TEST(DecDiffLong, Quotients)
{
    decdiff::run_quotients(1301, 400000, 21);
    decdiff::run_quotients(1302, 150000, 20);
    decdiff::run_near_quotients(1303, 200000, 21);
    decdiff::run_near_quotients(1304, 100000, 20);
}

TEST(DecDiffLong, MalformedRecords)
{
    decdiff::run_malformed(1401, 150000, 21);
    decdiff::run_malformed(1402, 50000, 20);
}

} // namespace

}  // namespace rvi_t_slow_dec_diff_test
