// The decimal arithmetic against the reference copy of its pair-by-pair
// implementation: a quick run of every operation in both digit modes and on
// records loaded without validation.  slow_dec_diff_test.cpp runs millions.
#include "calc/dec_arith_ref.inc"
#include "calc/dec_diff_testing.h"

namespace {

constexpr int kRounds = 20000;

TEST(DecDiff, SumsAndComparisons)
{
    decdiff::run_sums(101, kRounds, 21);
    decdiff::run_sums(102, kRounds / 4, 20);
}

TEST(DecDiff, Products)
{
    decdiff::run_products(201, kRounds, 21);
    decdiff::run_products(202, kRounds / 4, 20);
}

TEST(DecDiff, Quotients)
{
    decdiff::run_quotients(301, kRounds / 2, 21);
    decdiff::run_quotients(302, kRounds / 8, 20);
}

TEST(DecDiff, MalformedRecords)
{
    decdiff::run_malformed(401, kRounds / 4, 21);
    decdiff::run_malformed(402, kRounds / 8, 20);
}

} // namespace
