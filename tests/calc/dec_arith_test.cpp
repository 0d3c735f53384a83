// Decimal arithmetic: the digit tables, comparison and negation, the worked
// edge cases of each operation in both digit modes, the division steps and
// failures.  The randomised comparison with exact arithmetic is in
// dec_exact_test.cpp.
#include "calc/dec_arith.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "calc/dec_test_util.h"

namespace rvi_t_dec_arith_test { // own names: the test programs are unity builds

namespace {

using dectest::Bytes;
using dectest::dec;
using dectest::rec;
using dectest::text_of;

using Op = int32_t (*)(const xdec*, const xdec*, xdec*);

// One table row for run_rows: operand and result texts, the expected code, and a reason shown on
// failure. The text fields are borrowed pointers, and several tables fill them from temporary
// strings with c_str(). Those temporaries live until the end of the full run_rows call, so the
// rows must be built inside the call's argument; a named vector of such rows would hold dangling
// pointers.
struct OpRow {
    const char* name;
    Op op;
    const char* left;
    const char* right;
    const char* want; // plain text of the result, or empty when rc is negative
    int32_t rc;
    const char* why;
};

// Typing these as Op makes the build fail if a library signature drifts, and lets the tables and
// the malformed-record loops call the four operations alike.
constexpr Op kAdd = xdec_add;
constexpr Op kSub = xdec_sub;
constexpr Op kMul = xdec_mul;
constexpr Op kDiv = xdec_div;

// An integer of 40 nines fills 20 pairs exactly, so adding 1 forces a carry through all of them
// and out of the front; 38 nines do the same for the 19 pairs of the shorter mode.
std::string nines(int n)
{
    return std::string(static_cast<size_t>(n), '9');
}

// Runs each row through its operation and checks the stored bytes as well as the printed value,
// because two records can print alike and still differ in trailing zeros or in their derived
// fields. A wrong code ends the whole call through ASSERT_EQ, so the later rows are not run.
void run_rows(const std::vector<OpRow>& rows)
{
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.left) + " " + r.name + " " + r.right + ": " + r.why);
        xdec a = dec(r.left);
        xdec b = dec(r.right);
        xdec out;
        // The fill is nonzero so that a field or terminating byte the operation forgets to write
        // shows up as 0xEE instead of passing as a zero.
        memset(&out, 0xEE, sizeof out);
        int32_t rc = r.op(&a, &b, &out);
        ASSERT_EQ(r.rc, rc);
        // Rows that expect an error carry an empty result text, which must not reach the
        // conversions below.
        if (rc < 0) {
            continue;
        }
        // The expected text goes to bytes and back, so a row may be written as 1e40 or 99e122 and
        // still be compared in the one spelling that text_of gives.
        const std::string want = dectest::text_of_bytes(dectest::bytes_of(r.want));
        EXPECT_EQ(want, text_of(out));
        EXPECT_EQ(dectest::bytes_of(r.want), rec(out)) << "canonical stored form";
        // The byte just past the record has to be zero; with the 0xEE fill it can only be so if
        // the operation wrote it.
        EXPECT_EQ(0, out.value[out.len]);
        EXPECT_EQ(0, xdec_validate(out.value, out.len));
        int nd = 0;
        int rs = 0;
        // Digit count and scale are worked out afresh from the expected text, so the cached fields
        // are checked against the value and not against each other.
        dectest::prec_scale_of(want, &nd, &rs);
        EXPECT_EQ(nd, out.ndigits);
        EXPECT_EQ(rs, out.rscale);
        // The sign field takes one of three fixed values and does not follow the weight, unlike
        // the first stored byte: 123.45 starts with byte 194, but its sign field is 193.
        EXPECT_EQ(want == "0" ? 128 : (want[0] == '-' ? 62 : 193), out.sign);
    }
}

// Saves and restores the global calculation length around a test. The plain TESTs in this program
// expect 40-digit results, so a shortened length that leaked out would make them fail depending on
// run order.
class DecMode : public ::testing::Test {
  protected:
    void SetUp() override { saved_ = g_xdec_calcing_len; }
    void TearDown() override { g_xdec_calcing_len = saved_; }
    // The length counts the leading exponent byte plus the pairs kept: 20 means 19 pairs, or 38
    // digits, with pair 20 as the rounding pair. The 40-digit rows round at pair 21 in the same
    // way.
    static void thirty_eight() { g_xdec_calcing_len = 20; }

  private:
    int32_t saved_ = 21;
};

// Digits are stored plus one, in the table indices as well as in the entries. Index 1 is digit 0,
// index 100 is digit 99, and index 101 is 99 with a carry already added. In an entry, byte 0 is
// the result digit plus one and byte 1 the carry or borrow plus one, so a second byte of 1 means
// no carry. Index 0 stands for a byte that holds no digit.
TEST(DecTables, EntriesFollowTheirRules)
{
    struct E {
        const uint8_t* e;
        uint8_t d, c;
        const char* why;
    };
    // Reading one row: 99 x 99 = 9801 splits into low digit 01 and high digit 98, stored as 2 and
    // 99. Row 0 and column 0 need rows of their own, because the loop below starts at index 1 and
    // the recombination formula does not describe them.
    const std::vector<E> rows = {
        {xdec_add_arr.e[1][1], 1, 1, "0 + 0"},
        {xdec_add_arr.e[100][2], 1, 2, "99 + 1 = 100: digit 0, carry 1"},
        {xdec_add_arr.e[100][101], 100, 2, "99 + (99 + carry) = 199"},
        {xdec_add_arr.e[0][37], 37, 1, "row 0 gives the column"},
        {xdec_add_arr.e[37][0], 37, 1, "column 0 gives the row"},
        {xdec_sub_arr.e[1][2], 100, 2, "0 - 1: digit 99, borrow"},
        {xdec_sub_arr.e[50][20], 31, 1, "49 - 19 = 30"},
        {xdec_sub_arr.e[7][0], 7, 1, "column 0 subtracts nothing"},
        {xdec_sub_arr.e[0][1], 1, 1, "row 0 reads the minuend as 0: 0 - 0"},
        {xdec_sub_arr.e[0][2], 100, 2, "row 0: 0 - 1"},
        {xdec_sub_arr.e[0][0], 102, 2, "the corner entry"},
        {xdec_mul_arr.e[100][100], 2, 99, "99 x 99 = 9801"},
        {xdec_mul_arr.e[11][11], 1, 2, "10 x 10 = 100"},
        {xdec_mul_arr.e[0][5], 0, 0, "row 0"},
        {xdec_mul_arr.e[5][0], 0, 0, "column 0"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(r.d, r.e[0]);
        EXPECT_EQ(r.c, r.e[1]);
    }
    // Every inner entry recombines to the digit sum, difference and product.
    for (int i = 1; i <= 101; i++) {
        for (int j = 1; j <= 101; j++) {
            // With both indices at 101 the sum is 200, so the carry part reaches 2 and its stored
            // byte 3; the formula covers that case too.
            const uint8_t* s = xdec_add_arr.e[i][j];
            ASSERT_EQ((i - 1) + (j - 1), (s[0] - 1) + 100 * (s[1] - 1)) << i << "," << j;
            if (i <= 100) { // the minuend row 101 is never consulted
                const uint8_t* d = xdec_sub_arr.e[i][j];
                ASSERT_EQ((i - 1) - (j - 1), (d[0] - 1) - 100 * (d[1] - 1)) << i << "," << j;
            }
            if (i <= 100 && j <= 100) {
                const uint8_t* m = xdec_mul_arr.e[i][j];
                ASSERT_EQ((i - 1) * (j - 1), (m[0] - 1) + 100 * (m[1] - 1)) << i << "," << j;
            }
        }
    }
}

// Compares each value with each other one in both orders and with itself, which checks
// antisymmetry and equality along with the order. The list must stay in ascending order, since the
// expected answer comes from the indices alone. Its small and large ends sit at weights -64 and
// 61.
TEST(DecCmp, StoredFormsOrderNumerically)
{
    const std::vector<const char*> order = {
        "-123.45", "-1.5", "-1", "-0.05", "0",   "1e-128",
        "0.05",    "0.5",  "1",  "1.5",   "100", "9999999999999999999999999999999999999999e84"};
    for (size_t i = 0; i < order.size(); i++) {
        for (size_t j = 0; j < order.size(); j++) {
            xdec a = dec(order[i]);
            xdec b = dec(order[j]);
            // The result has to be exactly -1, 0 or 1, so handing back a raw memcmp difference
            // would fail here.
            int want = i < j ? -1 : (i > j ? 1 : 0);
            EXPECT_EQ(want, xdec_cmp(&a, &b)) << order[i] << " vs " << order[j];
        }
    }
}

// Negation replaces the exponent byte e by 255 - e and a digit byte b by 102 - b: {193, 2} becomes
// {62, 100}, followed by the terminator 102. The terminator is larger than any digit byte, so -1
// sorts above -1.5 when bytes are compared. With 20 pairs the 21-byte record is full and has no
// room for it.
TEST(DecNeg, SwapsFormsAndTerminator)
{
    struct Row {
        const char* in;
        Bytes out;
        const char* why;
    };
    const std::vector<Row> rows = {
        {"1", {62, 100, 102}, "a short positive gains the terminator"},
        {"-1", {193, 2}, "a negative loses it"},
        {"0", {128}, "zero stays zero"},
        {"-123.45", {194, 2, 24, 46}, "several pairs"},
        {"1234567890123456789012345678901234567890",
         {43, 89, 67, 45, 23, 11, 89, 67, 45, 23, 11, 89, 67, 45, 23, 11, 89, 67, 45, 23, 11},
         "20 pairs take no terminator"},
        {"-1234567890123456789012345678901234567890",
         {212, 13, 35, 57, 79, 91, 13, 35, 57, 79, 91, 13, 35, 57, 79, 91, 13, 35, 57, 79, 91},
         "and have none to lose"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        xdec a = dec(r.in);
        xdec n;
        xdec_neg(&a, &n);
        EXPECT_EQ(r.out, rec(n));
        EXPECT_EQ(0, n.value[n.len]);
        // Weight, digit count and scale describe the magnitude, so neither the change of sign nor
        // the terminator may alter them, even though the length does change.
        EXPECT_EQ(a.weight, n.weight);
        EXPECT_EQ(a.ndigits, n.ndigits);
        EXPECT_EQ(a.rscale, n.rscale);
        // Source and destination are the same record here, so each byte must be read before it is
        // overwritten.
        xdec_neg(&n, &n);
        EXPECT_EQ(rec(a), rec(n)) << "negating twice in place restores the value";
        xdec m;
        xdec_abs(&a, &m);
        EXPECT_EQ(std::string(r.in[0] == '-' ? r.in + 1 : r.in), text_of(m));
    }
}

TEST(DecAdd, WorkedCases)
{
    // Pair numbers count from the first pair of the larger operand. For 1 + 5e-39 the first pair
    // has weight 0 and 5e-39 is 50 at weight -20, which is pair 21; 50 or more adds one to pair
    // 20, giving 1 + 1e-38. A carry out of the front moves each pair one place back, so the pair
    // that decides the rounding can change after the sum.
    run_rows({
        {"+", kAdd, "1", "-1", "0", 0, "cancellation gives the single byte 128"},
        {"+", kAdd, "99", "1", "100", 0, "carry out of the first pair"},
        {"+", kAdd, nines(40).c_str(), "1", "1e40", 0, "carry through all 20 pairs"},
        {"+", kAdd, "1", "1e-40", "1", 0, "pair 21 is 1: dropped"},
        {"+", kAdd, "1", "5e-39", "1.00000000000000000000000000000000000001", 0, "pair 21 is 50: rounds up"},
        {"+", kAdd, "1", "4.9e-39", "1", 0, "pair 21 is 49: dropped"},
        {"+", kAdd, "1", "1e-42", "1", 0, "the addend starts past pair 21"},
        {"+", kAdd, "0", "-2.5", "-2.5", 0, "zero left"},
        {"+", kAdd, "-2.5", "0", "-2.5", 0, "zero right"},
        {"+", kAdd, "-2.5", "-0.75", "-3.25", 0, "two negatives"},
        {"+", kAdd, "2.5", "-0.75", "1.75", 0, "positive and negative"},
        {"+", kAdd, "-2.5", "0.75", "-1.75", 0, "negative and positive"},
        {"+", kAdd, "0.3", "-0.5", "-0.2", 0, "sign of the larger magnitude"},
        {"+", kAdd, ("9" + nines(39) + "e84").c_str(), "1e84", "", -6102, "carry past weight 61"},
        {"+", kAdd, ("-9" + nines(39) + "e84").c_str(), "-1e84", "", -6102, "the same for negatives"},
        {"+", kAdd, "99.99999999999999999999999999999999999999", "0.000000000000000000000000000000000000005",
         "100", 0, "rounding carries through every pair"},
        {"+", kAdd, ("9" + nines(39)).c_str(), "0.5", "1e40", 0, "pair 21 after a carry-free sum"},
        {"+", kAdd, "99.99999999999999999999999999999999999999", "0.01", "100.01", 0,
         "a carry out of position 1 shifts the pairs, then pair 21 (99) rounds"},
        {"+", kAdd, "99.99999999999999999999999999999999999949", "0.0100000000000000000000000000000000000099",
         "100.009999999999999999999999999999999999", 0,
         "after the carry the old 21st pair falls off and the old 20th (49) decides"},
    });
}

TEST(DecSub, WorkedCases)
{
    // Subtraction can lose its leading pair, which frees a place at the end: 1 - 1e-40 leaves pair
    // 1 at zero, and the twenty pairs of 99 behind it are all kept. Falling below weight -64 is an
    // error and not a silent zero: 1.01e-128 - 1e-128 is 1e-130, weight -65, and gives -6102.
    run_rows({
        {"-", kSub, "-1", "-1", "0", 0, "equal negatives"},
        {"-", kSub, "1", "1e-40", ("0." + nines(40)).c_str(), 0,
         "the leading zero pair makes room for pair 21"},
        {"-", kSub, "0.5", "0.5", "0", 0, "equal"},
        {"-", kSub, "0.3", "0.5", "-0.2", 0, "negative difference"},
        {"-", kSub, "1.01e-128", "1e-128", "", -6102, "difference below the smallest weight"},
        {"-", kSub, "0", "2.5", "-2.5", 0, "zero minus"},
        {"-", kSub, "2.5", "0", "2.5", 0, "minus zero"},
        {"-", kSub, "-2.5", "-0.75", "-1.75", 0, "two negatives"},
        {"-", kSub, "-0.75", "-2.5", "1.75", 0, "two negatives, positive difference"},
        {"-", kSub, "2.5", "-0.75", "3.25", 0, "minus a negative adds"},
        {"-", kSub, "-2.5", "0.75", "-3.25", 0, "negative minus positive"},
        {"-", kSub, "1", "1e-42", "1", 0, "the subtrahend starts past pair 21"},
        {"-", kSub, "1e-42", "1", "-1", 0, "the same, negated"},
        // The subtrahend's pairs past the rounding position are cut before the
        // subtraction: 2 - (5e-39 + 1e-42) is computed as 2 - 5e-39, whose pair
        // 21 is 50 and rounds up; the exact difference would end in 39 nines.
        {"-", kSub, "2", "5.001e-39", "2", 0, "the documented last-pair difference"},
        {"-", kSub, "2", "5.1e-39", ("1." + nines(38)).c_str(), 0, "pair 21 is 49 after the borrow"},
        {"-", kSub, "100", "1e-37", ("99." + nines(37)).c_str(), 0, "borrow through zero pairs"},
        {"-", kSub, ("-9" + nines(39) + "e84").c_str(), ("9" + nines(39) + "e84").c_str(), "", -6102,
         "negative overflow"},
    });
}

TEST(DecMul, WorkedCases)
{
    // The product of the first pairs spans two positions, so the weight is the sum of the operand
    // weights, plus one if the upper position is filled: 99 x 99 has weight 1. The range check
    // therefore has to wait for that carry: 99e122 x 1 stays at weight 61, while 99e122 x 2 moves
    // to 62 and fails.
    run_rows({
        {"*", kMul, "1e122", "100", "", -6102, "weight 62"},
        {"*", kMul, "1e-100", "1e-30", "", -6102, "weight sum -65"},
        {"*", kMul, "1e-64", "1e-64", "1e-128", 0, "weight sum -64, first position zero"},
        {"*", kMul, "2", "3", "6", 0, ""},
        {"*", kMul, "-2", "3", "-6", 0, ""},
        {"*", kMul, "2", "-3", "-6", 0, ""},
        {"*", kMul, "-2", "-3", "6", 0, ""},
        {"*", kMul, "0", "-3", "0", 0, "zero"},
        {"*", kMul, "99", "99", "9801", 0, "the first position carries: weight rises"},
        {"*", kMul, "1.5", "0.02", "0.03", 0, "trailing zero pairs dropped"},
        {"*", kMul, "99e122", "2", "", -6102, "first position carries out of weight 61"},
        {"*", kMul, "99e122", "1", "99e122", 0, "no carry: weight 61 holds"},
        {"*", kMul, "1234567890.0987654321", "3", "3703703670.2962962963", 0, "one-pair multiplier"},
        {"*", kMul, "12345678901234567890", "98765432109876543210",
         "1219326311370217952237463801111263526900", 0, "40 digits exactly"},
        {"*", kMul, "123456789012345678901", "98765432109876543210",
         "12193263113702179522473403443222511812200", 0, "42 digits round at pair 21"},
        {"*", kMul, nines(40).c_str(), nines(40).c_str(), (nines(39) + "8e40").c_str(), 0,
         "(1e40 - 1)^2: 39 nines and an 8, then zeros"},
        {"*", kMul, "3333333333333333333333333333333333333333", "3", nines(40).c_str(), 0,
         "one-pair path carries through"},
        {"*", kMul, ("1" + std::string(19, '0') + "5").c_str(), ("1" + std::string(19, '0') + "5").c_str(),
         "1.0000000000000000001e40", 0, "pair 21 is 25: dropped"},
    });
}

TEST(DecDiv, WorkedCases)
{
    // The rows are spread over divisor sizes because the size selects the algorithm. A first pair
    // smaller than the divisor gives a leading zero pair that must not use up precision: for 1 / 3
    // the first step yields 0 with remainder 1, then 100 / 3 yields 33 with remainder 1 twenty
    // times over.
    run_rows({
        {"/", kDiv, "1", "3", ("0." + std::string(40, '3')).c_str(), 0, "20 pairs of 33"},
        {"/", kDiv, "2", "3", ("0." + std::string(39, '6') + "7").c_str(), 0, "the 21st pair 66 rounds up"},
        {"/", kDiv, "10", "4", "2.5", 0, "32-bit short division"},
        {"/", kDiv, "1e20", "1234567890123456", "81000.0007290000584010009921690463061621", 0,
         "64-bit short division (8 pairs)"},
        {"/", kDiv, "1", "123456789012345678901234567890", "8.1000000729000006633900060368571549354e-30", 0,
         "long division (15 pairs)"},
        {"/", kDiv, "2", "3.00000000000000000000000000000000000001",
         "0.6666666666666666666666666666666666666633", 0,
         "long division: rounded trial products end in 33, not 44"},
        {"/", kDiv, "-10", "4", "-2.5", 0, "signs differ"},
        {"/", kDiv, "-10", "-4", "2.5", 0, "signs agree"},
        {"/", kDiv, "0", "7", "0", 0, "zero dividend"},
        {"/", kDiv, "1", "7", "0.1428571428571428571428571428571428571429", 0,
         "a 7 needs a leading zero pair"},
        {"/", kDiv, "100", "99", "1.01010101010101010101010101010101010101", 0, "remainder 1 at every step"},
        {"/", kDiv, "1e122", "1e-10", "", -6102, "weight 66"},
        {"/", kDiv, "1e-120", "1e20", "", -6102, "weight below -64"},
        {"/", kDiv, "123456789.123456789", "123456789.123456789", "1", 0, "equal operands (long)"},
        {"/", kDiv, "5", "0.5", "10", 0, "short division with weights"},
        {"/", kDiv, "1", "99999999999999999999", "1.00000000000000000001e-20", 0,
         "long division by 20 nines: pairs 01 00 .. 00 01, then rounded"},
        {"/", kDiv, "1", "12345678", "0.0000000810000066420005446440446608116621865563", 0,
         "four-pair divisor"},
        {"/", kDiv, "1", "1234567", "0.0000008100005913004316493151040000259200189216", 0,
         "four pairs, 7 digits"},
    });
}

// The divisor is tested before anything else takes effect: 0 / 0 has to fail as well and not take
// the route of a zero dividend.
TEST(DecDiv, ZeroDivisorLeavesTheResultUntouched)
{
    for (const char* left : {"1", "0", "-5"}) {
        xdec a = dec(left);
        xdec z = dec("0");
        xdec out;
        memset(&out, 0x5A, sizeof out);
        // A whole-record snapshot, so that even one field cleared ahead of the divisor check is
        // noticed.
        xdec before = out;
        EXPECT_EQ(-6103, xdec_div(&a, &z, &out)) << left;
        EXPECT_EQ(0, memcmp(&out, &before, sizeof out));
    }
}

// The result may share storage with the left operand, the right one or both, so an operation must
// finish reading its operands before it writes. The steps build on each other: a is 1.25, b
// becomes 1.5, a becomes 1.5625, and the quotient is 1.5625 / 1.5.
TEST(DecOps, ResultMayBeAnOperand)
{
    xdec a = dec("1.5");
    xdec b = dec("-0.25");
    ASSERT_EQ(0, xdec_add(&a, &b, &a));
    EXPECT_EQ("1.25", text_of(a));
    ASSERT_EQ(0, xdec_sub(&a, &b, &b));
    EXPECT_EQ("1.5", text_of(b));
    ASSERT_EQ(0, xdec_mul(&a, &a, &a));
    EXPECT_EQ("1.5625", text_of(a));
    ASSERT_EQ(0, xdec_div(&a, &b, &a));
    EXPECT_EQ("1.04166666666666666666666666666666666667", text_of(a));
    xdec c = dec("-3");
    ASSERT_EQ(0, xdec_sub(&c, &c, &c));
    EXPECT_EQ("0", text_of(c));
}

TEST_F(DecMode, ThirtyEightDigitRounding)
{
    thirty_eight();
    // The limit is 38 digits and not 19 pairs, so the rounding place depends on the first pair.
    // With one digit there, 18 full pairs bring the count to 37 and the tens digit of pair 20 is
    // the 38th. For 2 - 5e-38 pair 20 is 95: the 5 raises the 9, and the carry runs up to 2.
    // Adding zero skips the rounding, so that row keeps 39 digits.
    run_rows({
        {"+", kAdd, "1", "5e-38", "1.0000000000000000000000000000000000001", 0,
         "one-digit first pair: pair 20 keeps its tens digit, the units digit 5 rounds up"},
        {"+", kAdd, "1", "4e-38", "1", 0, "units digit 4 is dropped"},
        {"+", kAdd, "12", "5e-37", "12.000000000000000000000000000000000001", 0,
         "two-digit first pair: pair 20 rounds"},
        {"+", kAdd, "12", "4.9e-37", "12", 0, "pair 20 is 49"},
        {"+", kAdd, nines(38).c_str(), "1", "1e38", 0, "carry to a one-digit first pair"},
        {"+", kAdd, "99999999999999999999999999999999999999.5", "0",
         "99999999999999999999999999999999999999.5", 0, "adding zero copies"},
        {"+", kAdd, nines(38).c_str(), "0.5", "1e38", 0, "pair 20 is 50"},
        {"/", kDiv, "1", "3", ("0." + std::string(38, '3')).c_str(), 0, "19 pairs of 33"},
        {"/", kDiv, "2", "3", ("0." + std::string(37, '6') + "7").c_str(), 0, ""},
        {"/", kDiv, "10", "3", ("3." + std::string(37, '3')).c_str(), 0, "one-digit first pair: 38 digits"},
        {"*", kMul, "1234567890123456789", "1234567890123456789", "1524157875323883675019051998750190521", 0,
         "37 digits are exact"},
        {"*", kMul, "99999999999999999999", "99999999999999999999",
         "9999999999999999999800000000000000000000", 0, "40 digits to 38"},
        {"-", kSub, "1", "1e-38", ("0." + nines(38)).c_str(), 0, "cancellation keeps pair 20"},
        {"-", kSub, "2", "5e-38", "2", 0, "1.99..95: the units digit 5 rounds the tens digit up to 2"},
        {"-", kSub, "2", "6e-38", "1.9999999999999999999999999999999999999", 0, "1.99..94 keeps 38 digits"},
    });
}

// One step brings down a pair: rem * 100 + pair is divided, the quotient pair is returned and the
// remainder replaces rem. As long as rem is below the divisor on entry, the quotient cannot exceed
// 99.
TEST(DecDivSteps, ShortDivisionStep)
{
    uint32_t rem = 3;
    EXPECT_EQ(49u, xdec_div_get_quotient_bytes_int(&rem, 45, 7)) << "345 = 7 * 49 + 2";
    EXPECT_EQ(2u, rem);
    rem = 0;
    EXPECT_EQ(1u, xdec_div_get_quotient_bytes_int(&rem, 7, 7));
    EXPECT_EQ(0u, rem);
    rem = 0;
    EXPECT_EQ(0u, xdec_div_get_quotient_bytes_int(&rem, 5, 7));
    EXPECT_EQ(5u, rem);
    rem = 1;
    EXPECT_EQ(0u, xdec_div_get_quotient_bytes_int(&rem, 5, 0)) << "a zero divisor never divides";

    // The largest step there is: with rem = D - 1 and pair 99 the value is 100 * D - 1, which
    // gives quotient 99 and remainder D - 1 again.
    uint64_t rem64 = 1234567890123455ull;
    EXPECT_EQ(99u, xdec_div_get_quotient_bytes_int64(&rem64, 99, 1234567890123456ull));
    EXPECT_EQ(123456789012345599ull - 99ull * 1234567890123456ull, rem64);

    uint32_t r16 = 0;
    EXPECT_EQ(0u, xdec_div_get_quotient_bytes_int_by_16(&r16, 15));
    EXPECT_EQ(15u, r16);
    // The remainder 15 left by the call before is used here on purpose.
    EXPECT_EQ(99u, xdec_div_get_quotient_bytes_int_by_16(&r16, 99)) << "1599 = 16 * 99 + 15";
    EXPECT_EQ(15u, r16);
    r16 = 0;
    EXPECT_EQ(1u, xdec_div_get_quotient_bytes_int_by_16(&r16, 16));
    EXPECT_EQ(0u, r16);
}

// The leading pairs of the remainder are read as one integer and divided by d3 for the upper bound
// and by d3 + 1 for the lower, since a divisor cut to d3 lies between the two. For 1.5 the pairs
// 01 50 00 give 15000. A remainder of weight 1 brings in a fourth pair, as 150 does with 1500000.
TEST(DecDivSteps, HighLowBoundTheQuotientPair)
{
    uint32_t high = 0;
    uint32_t low = 0;
    xdec rem = dec("1.5");
    xdec_div_get_high_low(&rem, 12345, &high, &low);
    EXPECT_EQ(1u, high) << "15000 div 12345";
    EXPECT_EQ(1u, low) << "15000 div 12346";
    rem = dec("150");
    xdec_div_get_high_low(&rem, 12345, &high, &low);
    EXPECT_EQ(99u, high) << "four pairs at weight 1, capped at 99";
    EXPECT_EQ(99u, low);
    rem = dec("12.3456");
    xdec_div_get_high_low(&rem, 99, &high, &low);
    EXPECT_EQ(99u, high);
    rem = dec("1.234567");
    xdec_div_get_high_low(&rem, 1000, &high, &low);
    EXPECT_EQ(12u, high) << "three pairs at weight 0: 12345 div 1000";
    EXPECT_EQ(12u, low) << "12345 div 1001";
    rem = dec("1.00009999");
    xdec_div_get_high_low(&rem, 1000, &high, &low);
    EXPECT_EQ(10u, high);
    EXPECT_EQ(9u, low) << "the bounds differ near a multiple";
}

// Works on a raw digit array whose slot 0 is not a digit. The returned length counts that slot, so
// 2 means a single pair in arr[1].
TEST(DecDivSteps, CalcOverRoundsAndCarries)
{
    uint8_t arr[24];
    memset(arr, 100, sizeof arr); // all 99
    // Digit 50 at index 21 rounds up, and the 99s before it turn to zero one after another until
    // the carry leaves position 1. What remains is a single 1, stored as 2, one weight higher.
    arr[21] = 51;                 // rounding pair 50
    int16_t w = 3;
    EXPECT_EQ(2, xdec_abs_calc_over(arr, 22, &w));
    EXPECT_EQ(4, w) << "carry out of position 1";
    EXPECT_EQ(2, arr[1]);

    memset(arr, 1, sizeof arr);
    arr[1] = 6;
    arr[2] = 50;
    w = 0;
    EXPECT_EQ(3, xdec_abs_calc_over(arr, 5, &w)) << "no rounding below the length; trailing zeros dropped";
    EXPECT_EQ(0, w);
}

// The second argument counts pairs without the exponent byte: keeping 2 of the pairs 01 23 00 00
// 04 56 leaves 1.23.
TEST(DecDivSteps, MoveOverCutsToTheWindow)
{
    xdec x = dec("1.2300000456");
    xdec_abs_move_over(&x, 2);
    EXPECT_EQ("1.23", text_of(x));
    x = dec("1.0000000456");
    xdec_abs_move_over(&x, 3);
    EXPECT_EQ("1", text_of(x)) << "trailing zero pairs go with the cut";
    EXPECT_EQ(0, x.value[x.len]);
    EXPECT_EQ(0, x.value[XDEC_REC_MAX]);
}

// Divides only the integer part: 1234.99 gives 12 with quotient 0, then 1234 = 16 * 77 + 2, and
// the 99 is not used. The 1e50 row stores one pair at weight 25, so the division has to go on
// through zero pairs that are not in the record.
TEST(DecDivBy16, IntegerQuotientAndRemainder)
{
    struct Row {
        const char* in;
        const char* quotient;
        int32_t rem;
    };
    for (const Row& r : std::vector<Row>{{"1600", "100", 0},
                                         {"1615", "100", 15},
                                         {"255", "15", 15},
                                         {"15", "0", 15},
                                         {"0.5", "0", 0},
                                         {"0", "0", 0},
                                         {"1e50", "6250000000000000000000000000000000000000000000000", 0},
                                         {"18446744073709551615", "1152921504606846975", 15},
                                         {"1234.99", "77", 2}}) {
        SCOPED_TRACE(r.in);
        xdec v = dec(r.in);
        xdec q = xdec_zero;
        // The function takes the starting weight from the result record, so the caller must copy
        // it from the value first.
        q.weight = v.weight;
        int32_t rem = -1;
        ASSERT_EQ(0, xdec_div_get_quotient_int_by_16(&v, &q, &rem));
        EXPECT_EQ(r.quotient, text_of(q));
        EXPECT_EQ(r.rem, rem);
    }
    // A negative value is refused with its own code, -6151, instead of being divided by magnitude.
    xdec neg = dec("-32");
    xdec q = xdec_zero;
    int32_t rem = 0;
    EXPECT_EQ(-6151, xdec_div_get_quotient_int_by_16(&neg, &q, &rem));
}

// Return codes are ignored, since with such input either success or failure is acceptable. The
// test has its full effect only in a build with sanitizers.
TEST(DecMalformed, OperationsStayInsideRecordsAndTables)
{
    // Records loaded without validation: every byte value in every position.
    // The numbers are meaningless; the sanitizers watch the reads.
    Bytes b(21, 0);
    for (int v = 0; v < 256; v++) {
        for (size_t len : {1u, 2u, 3u, 12u, 21u}) {
            for (size_t k = 0; k < len; k++) {
                // The step of 37 gives neighbouring positions different bytes, while v still takes
                // each position through all 256 values.
                b[k] = static_cast<uint8_t>((v + 37 * k) & 0xFF);
            }
            xdec x;
            ASSERT_EQ(0, xdec_move_from_nrec(&x, b.data(), static_cast<uint16_t>(len)));
            xdec y = dec("-123.4567890123456789");
            xdec out;
            for (Op op : {kAdd, kSub, kMul, kDiv}) {
                // The malformed record is tried as left operand, as right operand and as both,
                // because each side indexes the digit tables differently.
                op(&x, &y, &out);
                op(&y, &x, &out);
                op(&x, &x, &out);
            }
            xdec_neg(&x, &out);
            xdec_cmp(&x, &y);
            // Comes last because it may change x, which is loaded again for the next length.
            xdec_remove_zero(&x);
        }
    }
    xdec garbage;
    // This overwrites the length, weight and digit counts too, which a load through
    // xdec_move_from_nrec would have set, so the operations cannot rely on a sensible length
    // either.
    memset(&garbage, 0xFF, sizeof garbage);
    xdec one = dec("1");
    xdec out;
    for (Op op : {kAdd, kSub, kMul, kDiv}) {
        op(&garbage, &one, &out);
        op(&one, &garbage, &out);
    }
    xdec_neg(&garbage, &out);
    xdec_set_len_prec(&garbage);
    // The dump has to fit in XDEC_DUMP_BUF even for a record with no meaning.
    char text[XDEC_DUMP_BUF];
    xdec_dump(&garbage, text);
}

} // namespace

}  // namespace rvi_t_dec_arith_test
