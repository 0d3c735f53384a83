// Decimal rounding, truncation and fitting: the worked cases of every
// operation, expected values written out by hand and compared as canonical
// stored forms.  The randomised checks against exact arithmetic are in
// dec_text_exact_test.cpp.
#include "calc/dec_round.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "calc/dec_arith.h"
#include "calc/dec_test_util.h"

namespace rvi_t_dec_round_test { // own names: the test programs are unity builds

namespace {

using dectest::Bytes;
using dectest::dec;
using dectest::expect_canonical;
using dectest::rec;

// The rounding table asks for 40 nines, which fill all 20 pairs of a record with 99, so the carry
// finds no kept pair to stop in and has to raise the weight from 19 to 20.
std::string nines(int n)
{
    return std::string(static_cast<size_t>(n), '9');
}

// Result records start out filled with 0xEE, so a field that the code under test forgets to set
// shows up in expect_canonical, which looks at the bytes, the zero byte after them, sign, weight,
// ndigits and rscale. Use it only where the call must write its result; tests of an untouched
// output start from dec("7") instead.
xdec poisoned()
{
    xdec v;
    memset(&v, 0xEE, sizeof v);
    return v;
}

// Digits are stored two to a pair, so a cut falls either between pairs or inside one. 123.456 is
// 01 23 45 60: at 2 places the next pair, 60, is at least 50 and turns 45 into 46; at 1 place the
// units digit 5 of pair 45 rounds the tens digit up, leaving 50, which is 123.5.
TEST(DecRound, HalfAwayFromZeroAtPositiveAndNegativePlaces)
{
    struct Row {
        // A std::string because the nines(40) row builds its text at run time; a plain pointer
        // into that temporary would dangle once the table is built.
        std::string in;
        // Zero switches the precision check off. Otherwise prec - scale integer digits are allowed
        // after rounding, so a negative scale adds to them: prec 2 at scale -1 allows 3.
        uint32_t prec;
        int32_t scale;
        const char* want; // the result record, also when rc is -6102 from the precision
        int32_t rc;
        const char* why;
    };
    const std::vector<Row> rows = {
        {"2.5", 0, 0, "3", 0, "a half rounds up"},
        {"-2.5", 0, 0, "-3", 0, "and away from zero when negative"},
        {"0.5", 0, 0, "1", 0, "below 1: rounding just left of the first digit"},
        {"-0.5", 0, 0, "-1", 0, "the same, negative"},
        {"2.4", 0, 0, "2", 0, "below a half"},
        {"0.45", 0, 0, "0", 0, "only the first dropped digit decides"},
        {"123.456", 0, 2, "123.46", 0, "cut between pairs, next pair 60"},
        {"123.456", 0, 1, "123.5", 0, "cut inside a pair"},
        {"123.456", 0, -1, "120", 0, "tens"},
        {"123.456", 0, -2, "100", 0, "hundreds"},
        {"123.456", 0, -3, "0", 0, "rounding just left of the first digit, which is 1"},
        {"123.456", 0, -4, "0", 0, "rounding two places left of the first digit"},
        {"567", 0, -3, "1000", 0, "one-digit first pair of 5 or more: 10^3"},
        {"5670", 0, -4, "10000", 0, "two-digit first pair of 50 or more: 100^2"},
        {"4999", 0, -4, "0", 0, "first pair below 50"},
        {"1234.5", 0, -2, "1200", 0, "negative places keep the pair's tens"},
        {"1250", 0, -2, "1300", 0, "negative places, half up"},
        {"-1250", 0, -2, "-1300", 0, "negative places, negative value"},
        {"0.05", 0, 1, "0.1", 0, "a units digit of 5 in a fraction pair"},
        {"0.0049", 0, 2, "0", 0, "the cut before the first pair, next pair 00"},
        {"0.005", 0, 2, "0.01", 0, "f = 0 and the next pair 50: one unit of 100^-1"},
        {"0.0005", 0, 2, "0", 0, "f = 0, next pair 05"},
        {"0.00005", 0, 2, "0", 0, "the cut lies left of the first pair"},
        {"0.95", 0, 1, "1", 0, "carry into the integer part"},
        {"9.999", 0, 2, "10", 0, "carry through every kept digit"},
        {nines(40), 0, -1, "1e40", 0, "carry out of 20 pairs raises the weight"},
        {"1.5e-128", 0, 128, "2e-128", 0, "at the smallest weight"},
        {"999.99", 4, 1, "1000", -6102, "the carry makes four integer digits, three allowed"},
        {"999.99", 5, 1, "1000", 0, "four allowed"},
        {"9.999", 3, 2, "10", -6102, "10.00 has two integer digits, one allowed"},
        {"123.456", 2, -1, "120", 0, "P - D = 3 integer digits allowed"},
        {"123.456", 1, -1, "120", -6102, "P - D = 2 integer digits allowed"},
        {"12345.6", 2, 1, "12345.6", 0, "D at rscale: a plain copy, precision not checked"},
        {"12345.6", 2, 5, "12345.6", 0, "D above rscale: a plain copy"},
        {"0", 1, -5, "0", 0, "zero is copied"},
    };
    for (const auto& r : rows) {
        // Puts the row into each failure message below, since the checks share the same source
        // lines for the whole table.
        SCOPED_TRACE(r.in + " to " + std::to_string(r.scale) + ": " + r.why);
        xdec a = dec(r.in);
        xdec out = poisoned();
        // A wrong status ends the whole test, so later rows are not run; the record checks that
        // follow would only add noise.
        ASSERT_EQ(r.rc, xdec_round(&a, r.prec, r.scale, &out));
        expect_canonical(out, r.want);
        // Second run with source and result in the same record. The status is not looked at again
        // because the inputs are those just checked; this run is only about reading a digit after
        // it was overwritten.
        xdec_round(&a, r.prec, r.scale, &a);
        EXPECT_EQ(rec(out), rec(a)) << "the result may be the source";
    }
}

// Weight 61 is the largest a record can hold. Rounding 99e122 at 10^123 gives 10 x 10^123 = 1e124,
// which needs weight 62. Unlike a precision failure, which still delivers the rounded value, this
// one must leave the result record alone.
TEST(DecRound, CarryPastTheLargestWeightIsOverflow)
{
    xdec a = dec("99e122"); // 9.9 x 10^123: the pair 99 at weight 61
    xdec out = dec("7");
    EXPECT_EQ(-6102, xdec_round(&a, 0, -123, &out));
    expect_canonical(out, "7"); // untouched
    // One place further right no nonzero digit is dropped, so there is no carry and the largest
    // weight is still accepted.
    EXPECT_EQ(0, xdec_round(&a, 0, -122, &out));
    expect_canonical(out, "99e122");
}

// The part that a cut removes, as a positive value of its own. It has to be normalised like any
// other: leading zero pairs go and the weight drops with them, as in 1.0005 (01 00 05) cut after
// one pair, where 05 ends up at weight -2.
TEST(DecRoundSubtmp, PartAfterTheCut)
{
    struct Row {
        const char* in;
        // f counts the leading pairs up to the cut, and u is the units digit removed from the last
        // of them, or 0 if that pair stays whole. For 123.456 with f = 3 and u = 5 the rest is 5
        // at weight -1 and 60 at weight -2, together 0.0560.
        int32_t f, u;
        const char* want;
        int32_t rc;
        const char* why;
    };
    const std::vector<Row> rows = {
        {"123.456", 2, 0, "0.456", 0, "pairs after 01 23: 45 60 from weight -1"},
        {"123.456", 3, 5, "0.056", 0, "the units digit 5 of pair 45, then 60"},
        {"1.0005", 1, 0, "0.0005", 0, "a leading zero pair is skipped, lowering the weight"},
        {"1.0005", 3, 0, "0", 0, "nothing after the last pair"},
        {"-123.456", 2, 0, "0.456", 0, "of the magnitude"},
        {"1.01e-128", 1, 0, "0", -6102, "the part lies below the smallest weight"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        xdec a = dec(r.in);
        xdec out = poisoned();
        ASSERT_EQ(r.rc, xdec_round_subtmp(&a, r.f, r.u, &out));
        // Checked on the failing row too: a part below the smallest weight reports -6102 and still
        // leaves a proper zero in the result.
        expect_canonical(out, r.want);
    }
}

TEST(DecTrunc, ToAnInteger)
{
    struct Row {
        const char* in;
        // Spelled out as bytes to pin the encoding. A positive value has 193 + weight, then each
        // pair plus 1; a negative one has 62 - weight, then 101 minus each pair, then 102. So -123
        // is 62 - 1 = 61, 101 - 1 = 100, 101 - 23 = 78, 102.
        Bytes want;
        const char* why;
    };
    const std::vector<Row> rows = {
        {"-1.5", {62, 100, 102}, "toward zero, the terminator after the kept pair"},
        {"0.7", {128}, "a magnitude below 1 becomes zero"},
        {"-0.7", {128}, "and zero is never negative"},
        {"12", {193, 13}, "an integer is left as it is"},
        {"100.25", {194, 2}, "the trailing zero pair of the integer part is dropped"},
        {"-123.999", {61, 100, 78, 102}, "-123"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        xdec a = dec(r.in);
        xdec_trunc_scale(&a);
        EXPECT_EQ(r.want, rec(a));
        // The bytes already match at this point; decoding them to text lets expect_canonical also
        // check that sign, weight, ndigits and rscale were updated after digits were cut off in
        // place.
        expect_canonical(a, dectest::text_of_bytes(r.want));
    }
}

// Truncation never carries, so the work is in clearing and trimming. 987654 at -3 is 98 76 54: the
// last pair goes, 76 keeps its tens digit as 70, and 987000 remains. Zero pairs left at the end
// must be dropped, and a negative value needs its terminator moved up.
TEST(DecTrunc, AtADigitPosition)
{
    struct Row {
        const char* in;
        int32_t scale;
        const char* want;
        const char* why;
    };
    const std::vector<Row> rows = {
        {"1.2351", 3, "1.235", "keeps three fraction digits"},
        {"1.2301", 3, "1.23", "the trailing zero digit goes: rscale 2"},
        {"1.2351", 7, "1.2351", "D above rscale: unchanged"},
        {"0.001", 2, "0", "every kept place before the first significant digit"},
        {"-123.456", 2, "-123.45", "toward zero, negative"},
        {"-123.456", 1, "-123.4", "the pair keeps only its tens digit"},
        {"123.456", 0, "123", "D = 0 truncates to an integer"},
        {"100001", -1, "100000", "clears the last digit"},
        {"123.4", -3, "0", "integer digits at most -D: zero"},
        {"-987.65", -2, "-900", "a negative value keeps its terminator"},
        {"987654", -3, "987000", "odd -D: the pair keeps its tens digit"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.in) + " at " + std::to_string(r.scale) + ": " + r.why);
        xdec a = dec(r.in);
        xdec out = poisoned();
        xdec_trunc_scale_with_pos(&a, r.scale, &out);
        expect_canonical(out, r.want);
    }
    xdec a = dec("100001");
    xdec out;
    xdec_trunc_scale_with_pos(&a, -1, &out);
    // 100001 is 10 00 01 at weight 2. Clearing the last digit leaves two zero pairs at the end,
    // both trimmed, so only the pair 10 is stored, as 11, after 193 + 2.
    EXPECT_EQ((Bytes{195, 11}), rec(out)) << "stored 195 11";
    // The variants for negative and positive positions are also called directly. Here -6 clears
    // all six integer digits, which must give the canonical zero and not an empty set of pairs.
    xdec_trunc_scale_with_pos_n(&a, -6, &out);
    expect_canonical(out, "0");
    a = dec("1.2351");
    xdec_trunc_scale_with_pos_p(&a, 2, &out);
    expect_canonical(out, "1.23");
}

// Traced for 123.45 with k = 2: three integer digits make n = 5, the first pair 01 has one digit,
// so the unit is 10^(1 - 5) = 0.0001 and the result 123.4501.
TEST(DecAddOne, UnitAtTheDerivedPosition)
{
    // n = k + integer digits (+1 for zero); the unit is 10^(2 - n) after a
    // two-digit first pair, else 10^(1 - n).
    struct Row {
        const char* in;
        int16_t k;
        // 193 asks for a positive result and 62 for a negative one, the same values a record holds
        // in its sign field.
        uint8_t sign;
        const char* want;
        int32_t rc;
        const char* why;
    };
    const std::vector<Row> rows = {
        {"1", 0, 193, "2", 0, "n = 1, one digit: 10^0"},
        {"1", 1, 193, "1.1", 0, "n = 2: 10^-1 (pair 10 of weight -1)"},
        {"12", 0, 193, "13", 0, "n = 2, two digits: 10^0"},
        {"12", 2, 193, "12.01", 0, "n = 4: 10^-2"},
        {"123.45", 2, 193, "123.4501", 0, "n = 5, one digit: 10^-4"},
        {"0", 2, 193, "0.01", 0, "zero: n = k + 1, 10^-k"},
        {"-5", 0, 62, "-6", 0, "the magnitude plus the unit, negated"},
        {"-5", 0, 193, "6", 0, "the sign byte decides, not the source"},
        {"99.5", 0, 193, "100.5", 0, "a carry out of the first pair"},
        {"1", -200, 193, "", -6102, "a unit of 10^200"},
        {"1e-128", 130, 193, "1.1e-128", 0, "a unit below the smallest weight, inside the pairs"},
        {"1e-128", 200, 193, "1e-128", 0, "a unit past the rounding position"},
        {"0", 200, 193, "0", 0, "a unit too small for any value"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.in) + " k " + std::to_string(r.k) + ": " + r.why);
        xdec a = dec(r.in);
        xdec out = poisoned();
        // No expected value depends on the 12345; the unit follows from k and the digits of the
        // source.
        ASSERT_EQ(r.rc, xdec_add_one_to_lowest_digit(&a, 12345, r.k, r.sign, &out));
        // A refused row has an empty want, which would parse as zero, so the record must not be
        // compared there.
        if (r.rc == 0) {
            expect_canonical(out, r.want);
        }
    }
}

// Two outputs give three outcomes: fits 1 with code 0, fits 0 with code 0 when rounding could
// still help, and fits 0 with -6102 when there are too many integer digits. Callers have to read
// both to tell the last two apart.
TEST(DecCheckFormat, Outcomes)
{
    struct Row {
        const char* in;
        // Scale 129 selects the floating form, where prec counts bits. Otherwise prec - scale is
        // unsigned, so 2 - 5 wraps to a huge number and no integer digit count exceeds it.
        uint32_t prec, scale;
        int32_t fits, code;
        const char* why;
    };
    const std::vector<Row> rows = {
        {"123.45", 5, 2, 1, 0, "fits as it is"},
        {"123.45", 6, 1, 0, 0, "needs rounding"},
        {"123.45", 4, 2, 0, -6102, "three integer digits, two allowed"},
        {"-123.45", 4, 2, 0, -6102, "the same, negative"},
        {"123.45", 0, 1, 0, 0, "no precision, scale below rscale"},
        {"123.45", 0, 0, 1, 0, "no type at all"},
        {"0", 1, 0, 1, 0, "zero fits everything"},
        {"0.05", 1, 1, 0, 0, "no integer digit, one fraction digit too many"},
        {"123.45", 2, 5, 1, 0, "P below S: the unsigned difference sets no limit"},
        {"100", 1, 129, 1, 0, "FLOAT(1): one significant digit"},
        {"123", 1, 129, 0, 0, "FLOAT(1): three significant digits must be rounded"},
        {"9e123", 1, 129, 1, 0, "the floating form never overflows here"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.in) + ": " + r.why);
        xdec a = dec(r.in);
        // Preset to a value no row expects, so that a call which leaves the code unset on success
        // is caught.
        int32_t code = 77;
        EXPECT_EQ(r.fits, xdec_check_format(&a, r.prec, r.scale, &code));
        EXPECT_EQ(r.code, code);
        expect_canonical(a, r.in);
    }
}

TEST(DecFloat, SignificantDigitsOfFloatP)
{
    const std::string third = "0." + std::string(40, '3');
    struct Row {
        std::string in;
        // FLOAT(P) keeps P * 30103 / 100000 + 1 decimal digits in integer division: 53 gives 15 +
        // 1 = 16, 24 gives 7 + 1 = 8, 126 gives 37 + 1 = 38 and 1 gives 0 + 1 = 1.
        uint32_t bits;
        int32_t fits; // before rounding
        const char* want;
        int32_t rc;
        const char* why;
    };
    const std::vector<Row> rows = {
        {third, 53, 0, "0.3333333333333333", 0, "FLOAT(53): 16 digits"},
        {"0.3333333333333333", 53, 1, "0.3333333333333333", 0, "already 16"},
        {"0.33333333333333333", 53, 0, "0.3333333333333333", 0, "17 must be rounded"},
        {"12345678901234567890", 53, 0, "12345678901234570000", 0, "the 17th digit 7 rounds up"},
        {"37", 1, 0, "40", 0, "FLOAT(1): one digit"},
        {"34", 1, 0, "30", 0, "FLOAT(1): one digit, down"},
        {"-37", 1, 0, "-40", 0, "negative"},
        {"95", 1, 0, "100", 0, "a carry to a new digit"},
        {"0.5", 1, 1, "0.5", 0, "one digit already"},
        {"1.23456789", 24, 0, "1.2345679", 0, "FLOAT(24): 8 digits, one-digit first pair"},
        {"12.3456789", 24, 0, "12.345679", 0, "FLOAT(24): 8 digits, two-digit first pair"},
        {"1234567890123456789012345678901234567890", 126, 0, "1234567890123456789012345678901234567900", 0,
         "FLOAT(126): 38 digits"},
        {"123456789012345678901234567890123456789", 126, 0, "123456789012345678901234567890123456790", 0,
         "39 digits, 38 kept"},
        {"12345678901234567890123456789012345678", 126, 1, "12345678901234567890123456789012345678", 0,
         "38 digits fit"},
        {"99e122", 1, 0, "", -6102, "the carry passes the largest weight"},
        {"0", 1, 1, "0", 0, "zero"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.in + " FLOAT(" + std::to_string(r.bits) + "): " + r.why);
        xdec a = dec(r.in);
        EXPECT_EQ(r.fits, xdec_check_float_format(&a, r.bits));
        // Starts as a real value and not poisoned, because a refused conversion must leave the
        // result as it was.
        xdec out = dec("7");
        ASSERT_EQ(r.rc, xdec_to_float_xdec(&a, r.bits, &out));
        if (r.rc == 0) {
            expect_canonical(out, r.want);
        } else {
            expect_canonical(out, "7");
        }
    }
}

// The value is both source and result, so the fit has to be decided before anything is
// overwritten: 99.999 as (4, 2) rounds to 100.00, is refused with -6102, and must still read
// 99.999 afterwards. xdec_round differs here, as it hands out the rounded value along with that
// code.
TEST(DecFormat, FitsInPlaceOrRefusesUnchanged)
{
    struct Row {
        const char* in;
        uint32_t prec, scale;
        const char* want;
        int32_t rc;
        const char* why;
    };
    const std::vector<Row> rows = {
        {"123.456", 5, 2, "123.46", 0, "rounded to the scale"},
        {"123.45", 5, 2, "123.45", 0, "fits: kept"},
        {"99.999", 4, 2, "99.999", -6102, "the carry to 100.00 exceeds the precision"},
        {"12345", 4, 0, "12345", -6102, "too many integer digits"},
        {"0.33333333333333333333", 53, 129, "0.3333333333333333", 0, "FLOAT(53)"},
        {"123.45", 0, 0, "123.45", 0, "no type"},
        {"-0.004", 5, 2, "0", 0, "rounds to zero, which is never negative"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.in) + ": " + r.why);
        xdec a = dec(r.in);
        EXPECT_EQ(r.rc, xdec_format(&a, r.prec, r.scale));
        expect_canonical(a, r.want);
    }
}

TEST(DecMoveToRecord, WritesTheFittedForm)
{
    xdec a = dec("999.99");
    uint8_t dst[XDEC_REC_MAX];
    // Both the buffer and the length get marker values, so the refused call can be seen to have
    // written neither.
    memset(dst, 0xAB, sizeof dst);
    uint16_t n = 77;
    EXPECT_EQ(-6102, xdec_move_to_nrec_fld(dst, &a, 4, 1, &n));
    EXPECT_EQ(0xAB, dst[0]) << "a refused fit writes nothing";
    EXPECT_EQ(77, n);
    EXPECT_EQ(0, xdec_move_to_nrec_fld(dst, &a, 5, 1, &n));
    EXPECT_EQ(2, n);
    EXPECT_EQ((Bytes{194, 11}), Bytes(dst, dst + n)) << "1000 into NUMBER(5, 1)";
    expect_canonical(a, "999.99"); // the value itself is not changed
    // The length pointer may be null when the caller does not need the length.
    EXPECT_EQ(0, xdec_move_to_nrec_fld(dst, &a, 5, 2, nullptr));
    EXPECT_EQ((Bytes{194, 10, 100, 100}), Bytes(dst, dst + 4)) << "fits: written as it is";
}

// The integer digits are compared before rounding, and a value with too many gets -6149 if the
// type has a scale and -6102 if it has none. 99.995 as (4, 2) passes that comparison with two
// digits, then rounds to 100.00 and fails with -6102 even though there is a scale.
TEST(DecFromDecWithType, IntegerDigitsAndScale)
{
    struct Row {
        const char* in;
        // The difference is signed here, unlike in xdec_check_format: (2, 5) allows -3 integer
        // digits, so even 0.001, which has none, is refused.
        uint32_t prec, scale;
        const char* want;
        int32_t rc;
        const char* why;
    };
    const std::vector<Row> rows = {
        {"1234.5", 5, 2, "", -6149, "four integer digits, three allowed, with a scale"},
        {"1234.5", 4, 0, "1235", 0, "rounded to the scale 0"},
        {"12345", 4, 0, "", -6102, "too many integer digits without a scale"},
        {"0.5", 1, 129, "0.5", 0, "FLOAT(1)"},
        {"37", 1, 129, "40", 0, "FLOAT(1) rounds"},
        {"0.001", 2, 5, "", -6149, "P below S: the signed difference refuses every nonzero value"},
        {"0", 2, 5, "0", 0, "zero fits every type"},
        {"99.995", 4, 2, "", -6102, "the rounding carry exceeds the precision"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.in) + ": " + r.why);
        xdec a = dec(r.in);
        xdec out = dec("7");
        ASSERT_EQ(r.rc, xdec_from_xdec_with_len_prec(&a, r.prec, r.scale, &out));
        // Each refusal, whichever code it returns, must leave the earlier 7 in the result.
        expect_canonical(out, r.rc == 0 ? r.want : "7");
    }
}

} // namespace

}  // namespace rvi_t_dec_round_test
