// The decimal arithmetic against the reference copy of its pair-by-pair
// implementation: a quick run of every operation in both digit modes and on
// records loaded without validation.  slow_dec_diff_test.cpp runs millions.
#include "calc/dec_arith_ref.inc"
#include "calc/dec_diff_testing.h"

namespace rvi_t_dec_diff_test { // own names: the test programs are unity builds

namespace {

using dectest::Bytes;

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
    decdiff::run_near_quotients(303, kRounds / 4, 21);
    decdiff::run_near_quotients(304, kRounds / 8, 20);
}

// Records loaded without validation may hold scratch after their stored
// form.  Comparisons read the byte after the form, so the long division's
// first comparison may find such a dividend equal to the divisor and end at
// once: a well-formed form does not make a record well-formed.
TEST(DecDiff, ScratchAfterTheStoredForm)
{
    struct Case {
        int32_t calc_len;
        Bytes a;
        Bytes scratch; // written after a's stored form
        Bytes b;
    };
    const Case cases[] = {
        {21,
         {227, 100},
         {1, 51, 64, 50, 15, 5, 1, 59, 5, 8},
         {192, 100, 1, 50, 44, 77, 57, 28, 76, 75, 1, 66, 96, 17}},
        {20,
         {142, 100},
         {100, 1, 50, 70, 51, 100, 15, 51, 88, 14, 100, 72, 51, 1, 1, 100, 1, 53, 58},
         {194, 100, 100, 1, 100, 1, 31, 50, 46, 4, 1, 1, 54}},
    };
    for (const Case& c : cases) {
        decdiff::ModeGuard mode(c.calc_len);
        xdec a = decdiff::load(c.a);
        memcpy(a.value + c.a.size(), c.scratch.data(), c.scratch.size());
        xdec b = decdiff::load(c.b);
        for (const auto& op : decdiff::signed_ops()) {
            EXPECT_TRUE(decdiff::same_result(op, a, b));
            EXPECT_TRUE(decdiff::same_result(op, b, a));
        }
        for (const auto& op : decdiff::magnitude_ops()) {
            EXPECT_TRUE(decdiff::same_result(op, a, b));
            EXPECT_TRUE(decdiff::same_result(op, b, a));
        }
        EXPECT_TRUE(decdiff::same_cmp(a, b));
    }
}

TEST(DecDiff, MalformedRecords)
{
    decdiff::run_malformed(401, kRounds / 4, 21);
    decdiff::run_malformed(402, kRounds / 8, 20);
}

} // namespace

}  // namespace rvi_t_dec_diff_test
