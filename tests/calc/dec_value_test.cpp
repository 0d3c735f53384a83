// Decimal records and stored forms: bytes worked out by hand, loading and
// writing with their failures, validation, precision and scale, the largest
// value of a declared type, dumps and module settings.
#include "calc/dec_value.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "calc/calc_var.h"
#include "calc/dec_test_util.h"
#include "calc/mbs_len.h"

namespace rvi_t_dec_value_test { // own names: the test programs are unity builds

namespace {

using dectest::Bytes;
using dectest::bytes_of;
using dectest::load;
using dectest::rec;
using dectest::text_of;

// Keeps the settings every test may change and puts them back.
class DecSettings : public ::testing::Test {
  protected:
    // Takes a copy before the test body runs. These settings are globals of the process, so
    // without the pair SetUp and TearDown a test that picks 38-digit mode or validation level 2
    // would leave it set for the tests run after it.
    void SetUp() override
    {
        saved_var_ = global_calc_var;
        saved_calc_len_ = g_xdec_calcing_len;
        saved_max_len_ = g_xdec_max_len;
        // Copies four bytes whatever the string holds. A three-byte currency sign, as UTF-8 mode
        // sets, fills the buffer exactly with its terminator.
        memcpy(saved_currency_, local_currency, sizeof saved_currency_);
    }
    void TearDown() override
    {
        // The settings go back before the two calls below, so those calls run with the restored
        // character set and not with the one a test chose.
        global_calc_var = saved_var_;
        // The host initialisers also pick the multibyte text functions.
        zv_init_mb_char_fun();
        zv_init_mb_char_fun_ex();
        // The lengths and the currency go back last, so the saved values stand even if a call
        // above wrote to them.
        g_xdec_calcing_len = saved_calc_len_;
        g_xdec_max_len = saved_max_len_;
        memcpy(local_currency, saved_currency_, sizeof saved_currency_);
    }

  private:
    calc_var saved_var_{};
    int32_t saved_calc_len_ = 0;
    int32_t saved_max_len_ = 0;
    char saved_currency_[4] = {};
};

// Builds a byte string from a head, n copies of b and an optional tail. For example, repeat({211},
// 100, 19, {91}) is an exponent byte, nineteen pairs of 99 and a last pair of 90: 21 bytes, the
// longest stored form.
Bytes repeat(std::initializer_list<uint8_t> head, uint8_t b, size_t n,
             std::initializer_list<uint8_t> tail = {})
{
    Bytes out(head);
    out.insert(out.end(), n, b);
    out.insert(out.end(), tail);
    return out;
}

// Builds an exponent byte followed by the group repeated. For example, cycle(212, {13, 35, 57, 79,
// 91}, 4) holds the pairs 12 34 56 78 90 four times, which is 40 digits in 21 bytes.
Bytes cycle(uint8_t first, std::initializer_list<uint8_t> group, int times)
{
    // The braces matter: they make a vector holding the one byte, while parentheses would make a
    // vector of that many zero bytes.
    Bytes out{first};
    for (int i = 0; i < times; i++) {
        out.insert(out.end(), group);
    }
    return out;
}

// Code that reads a record by offset depends on these numbers. From offset 7 to the end there are
// 23 bytes, enough for a 21-byte form and the zero byte kept after it.
TEST(DecLayout, RecordIsThirtyBytesWithFieldsAtFixedOffsets)
{
    EXPECT_EQ(30u, sizeof(xdec));
    EXPECT_EQ(0u, offsetof(xdec, sign));
    EXPECT_EQ(1u, offsetof(xdec, ndigits));
    EXPECT_EQ(2u, offsetof(xdec, rscale));
    EXPECT_EQ(4u, offsetof(xdec, weight));
    EXPECT_EQ(6u, offsetof(xdec, len));
    EXPECT_EQ(7u, offsetof(xdec, value));
}

// The weight is the power of 100 of the first pair. ndigits is counted from the first significant
// digit or from the decimal point, whichever comes first, so 0.05 has two digits and a scale of
// two.
struct FormRow {
    const char* text;
    Bytes bytes;
    int weight, ndigits, rscale;
    const char* why;
};

// Takes each row through the test encoder, the loader, the writer and the validator. The expected
// bytes are literals, so an error shared by the encoder and the library would still show.
TEST(DecStoredForm, HandWorkedBytesLoadAndWriteBack)
{
    // A positive form starts with 193 + weight and stores d + 1 for each pair; a negative one
    // starts with 62 - weight and stores 101 - d. So 123.45 is the pairs 1, 23, 45 with weight 1:
    // 194, 2, 24, 46. Negating it gives 61, 100, 78, 56 and the terminator 102. With 20 pairs the
    // 21 bytes are full, so a negative value then has no terminator.
    const std::vector<FormRow> rows = {
        {"0", {128}, 0, 0, 0, "zero is the single byte 128"},
        {"1", {193, 2}, 0, 1, 0, "one pair, digit + 1"},
        {"-1", {62, 100, 102}, 0, 1, 0, "101 - d and the terminator"},
        {"100", {194, 2}, 1, 3, 0, "integer trailing zeros count in ndigits"},
        {"123.45", {194, 2, 24, 46}, 1, 5, 2, "one-digit first pair"},
        {"-123.45", {61, 100, 78, 56, 102}, 1, 5, 2, "negative with terminator"},
        {"0.5", {192, 51}, -1, 1, 1, "trailing zero digit of the last pair is not scale"},
        {"-0.5", {63, 51, 102}, -1, 1, 1, "negative below 1"},
        {"0.05", {192, 6}, -1, 2, 2, "one leading zero after the point"},
        {"0.005", {191, 51}, -2, 3, 3, "two leading zeros"},
        {"0.0005", {191, 6}, -2, 4, 4, "three leading zeros"},
        {"-0.05", {63, 96, 102}, -1, 2, 2, "negative, one leading zero"},
        {"-0.005", {64, 51, 102}, -2, 3, 3, "negative, two leading zeros"},
        {"9223372036854775808", {202, 10, 23, 34, 73, 4, 69, 55, 78, 59, 9}, 9, 19, 0, "2^63"},
        {"-9223372036854775808",
         {53, 92, 79, 68, 29, 98, 33, 47, 24, 43, 93, 102},
         9,
         19,
         0,
         "int64 minimum"},
        {"18446744073709551615", {202, 19, 45, 68, 45, 8, 38, 10, 56, 17, 16}, 9, 20, 0, "uint64 maximum"},
        {"1234567890123456789012345678901234567890", cycle(212, {13, 35, 57, 79, 91}, 4), 19, 40, 0,
         "40 digits: 20 pairs"},
        {"-1234567890123456789012345678901234567890", cycle(43, {89, 67, 45, 23, 11}, 4), 19, 40, 0,
         "20 negative pairs take no terminator"},
        {"123456789012345678901234567890123456789", cycle(212, {2, 24, 46, 68, 90}, 4), 19, 39, 0,
         "39 digits: 20 pairs, one-digit first pair"},
        {"-123456789012345678901234567890123456789", cycle(43, {100, 78, 56, 34, 12}, 4), 19, 39, 0,
         "39 negative digits, no terminator"},
        {"1.23456789012345678901234567890123456789", cycle(193, {2, 24, 46, 68, 90}, 4), 0, 39, 38,
         "39 digits, 38 after the point"},
        {"12.34567890123456789012345678901234567891",
         {193, 13, 35, 57, 79, 91, 13, 35, 57, 79, 91, 13, 35, 57, 79, 91, 13, 35, 57, 79, 92},
         0,
         40,
         38,
         "40 digits, 38 after the point"},
        {"9999999999999999999999999999999999999999e84", repeat({254}, 100, 20), 61, 124, 0,
         "largest value: weight 61"},
        {"-9999999999999999999999999999999999999999e84", repeat({1}, 2, 20), 61, 124, 0,
         "most negative value"},
        {"1e-128", {129, 2}, -64, 128, 128, "smallest positive: weight -64"},
        {"-1e-128", {126, 100, 102}, -64, 128, 128, "smallest negative magnitude"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.text) + ": " + r.why);
        EXPECT_EQ(r.bytes, bytes_of(r.text)) << "the test encoder agrees";
        xdec v;
        // Filled with a byte that is not zero, so the check of the byte after the form passes only
        // if the loader wrote it.
        memset(&v, 0xEE, sizeof v);
        ASSERT_EQ(0, xdec_move_from_nrec(&v, r.bytes.data(), static_cast<uint16_t>(r.bytes.size())));
        // The record's sign is one of three fixed bytes and does not carry the weight: a first
        // byte of 194 gives 193, and 61 gives 62.
        uint8_t sign = r.bytes[0] == 128 ? 128 : (r.bytes[0] > 128 ? 193 : 62);
        EXPECT_EQ(sign, v.sign);
        EXPECT_EQ(r.weight, v.weight);
        EXPECT_EQ(r.ndigits, v.ndigits);
        EXPECT_EQ(r.rscale, v.rscale);
        EXPECT_EQ(r.bytes.size(), v.len);
        EXPECT_EQ(0, v.value[v.len]) << "the stored form is followed by a zero byte";
        // Four bytes more than the longest form, so out[n] exists as a guard even when all 21
        // bytes are written.
        uint8_t out[XDEC_REC_MAX + 4];
        memset(out, 0xEE, sizeof out);
        uint16_t n = 0;
        EXPECT_EQ(0, xdec_write_to_rec(&v, out, &n));
        EXPECT_EQ(r.bytes, Bytes(out, out + n));
        EXPECT_EQ(0xEE, out[n]) << "nothing written past the form";
        EXPECT_EQ(0, xdec_validate(r.bytes.data(), static_cast<uint16_t>(r.bytes.size())));
    }
}

TEST(DecStoredForm, TestEncoderAgreesWithHandBytes)
{
    // The randomised tests build operands with the test-side encoder; pin it
    // to the hand-worked rows first.
    EXPECT_EQ((Bytes{61, 100, 78, 56, 102}), bytes_of("-123.45"));
    EXPECT_EQ((Bytes{191, 6}), bytes_of("0.0005"));
    EXPECT_EQ((Bytes{129, 2}), bytes_of("1e-128"));
    EXPECT_EQ(repeat({254}, 100, 20), bytes_of("9999999999999999999999999999999999999999e84"));
    // The decoder is pinned as well, because the round-trip test derives its expected precision
    // and scale from the text it returns.
    EXPECT_EQ("-123.45", dectest::text_of_bytes({61, 100, 78, 56, 102}));
    EXPECT_EQ("0.0005", dectest::text_of_bytes({191, 6}));
    EXPECT_EQ("100", dectest::text_of_bytes({194, 2}));
}

// Checks the ready-made records field by field, then the helpers that fill or copy a whole record.
TEST(DecStoredForm, ConstantsHoldTheirValues)
{
    EXPECT_EQ("0", text_of(xdec_zero));
    EXPECT_EQ(1, xdec_zero.len);
    EXPECT_EQ(128, xdec_zero.sign);
    EXPECT_EQ("-9223372036854775808", text_of(xdec_min_int64_val));
    // One exponent byte, ten pairs for 19 digits, and the terminator make 12; the unsigned maximum
    // below needs no terminator and takes 11.
    EXPECT_EQ(12, xdec_min_int64_val.len);
    EXPECT_EQ(9, xdec_min_int64_val.weight);
    EXPECT_EQ(19, xdec_min_int64_val.ndigits);
    EXPECT_EQ(62, xdec_min_int64_val.sign);
    EXPECT_EQ("18446744073709551615", text_of(xdec_max_ulint64_val));
    EXPECT_EQ(11, xdec_max_ulint64_val.len);
    EXPECT_EQ(20, xdec_max_ulint64_val.ndigits);
    EXPECT_EQ(0, xdec_max_ulint64_val.value[xdec_max_ulint64_val.len]);

    xdec v;
    xdec_fill_one(&v);
    EXPECT_EQ((Bytes{193, 2}), rec(v));
    EXPECT_EQ(193, v.sign);
    EXPECT_EQ(1, v.ndigits);
    EXPECT_EQ(0, v.rscale);
    EXPECT_EQ(0, v.weight);
    EXPECT_EQ(0, v.value[2]);
    xdec_fill_zero(&v);
    // Compares all 30 bytes, so filling with zero must also clear what the earlier value left
    // behind its own bytes.
    EXPECT_EQ(0, memcmp(&v, &xdec_zero, sizeof v));
    xdec w;
    xdec_copy(&w, &xdec_min_int64_val);
    EXPECT_EQ(0, memcmp(&w, &xdec_min_int64_val, sizeof w));
}

// Valid lengths run from 1 to 21. A refused load still leaves a usable record: the old 123.45 is
// replaced by zero, not kept.
TEST(DecStoredForm, LoadingBadLengthsGivesZeroAndMinus6122)
{
    // The buffer has 30 bytes while one row claims 255, so the length has to be refused before any
    // byte is copied.
    const Bytes src(30, 50);
    for (uint16_t len : {0, 22, 255}) {
        SCOPED_TRACE(len);
        xdec v = dectest::dec("123.45");
        EXPECT_EQ(-6122, xdec_move_from_nrec(&v, src.data(), len));
        EXPECT_EQ(0, memcmp(&v, &xdec_zero, sizeof v));
    }
}

// A record whose len is outside 1 to 21 is written as the single byte 128 with return code 0, so
// the caller gets no error for it. At validation level 2 the same call ends the process instead,
// as LevelTwoHaltsOnBadLengths shows.
TEST(DecStoredForm, WritingBadLenWritesZero)
{
    for (uint8_t len : {0, 22, 30}) {
        SCOPED_TRACE(len);
        xdec v = dectest::dec("5");
        v.len = len;
        uint8_t out[4] = {9, 9, 9, 9};
        uint16_t n = 77;
        EXPECT_EQ(0, xdec_write_to_rec(&v, out, &n));
        EXPECT_EQ(1, n);
        EXPECT_EQ(128, out[0]);
        EXPECT_EQ(9, out[1]);
    }
    xdec v = dectest::dec("5");
    uint8_t out[4];
    EXPECT_EQ(0, xdec_write_to_rec(&v, out, nullptr)) << "the out length is optional";
    EXPECT_EQ(193, out[0]);
    EXPECT_EQ(6, out[1]);
}

struct ValidRow {
    Bytes bytes;
    int32_t rc;
    const char* why;
};

// A nonzero form starts with 1 to 126 when negative and 129 to 254 when positive. Positive digit
// bytes run from 1 to 100 and negative ones from 2 to 101, where 1 and 101 are zero pairs, allowed
// between other pairs but not at either end.
TEST(DecValidate, Table)
{
    const std::vector<ValidRow> rows = {
        {{128}, 0, "zero"},
        {{193, 2}, 0, "one"},
        {{62, 100, 102}, 0, "minus one with terminator"},
        {repeat({43}, 50, 20), 0, "20 negative pairs without terminator"},
        {repeat({43}, 50, 5), 0, "a negative form without terminator is accepted at any length"},
        {{62, 102}, 0, "a terminator right after the exponent byte, two bytes"},
        {{62, 100, 101, 102}, -6151, "a zero pair before the terminator is a trailing zero pair"},
        {{254, 100}, 0, "largest weight"},
        {{129, 2}, 0, "smallest weight"},
        {{1, 2, 102}, 0, "most negative exponent byte"},
        {{126, 100, 102}, 0, "negative with the smallest weight"},
        {{}, -6151, "empty"},
        {Bytes(22, 50), -6151, "22 bytes"},
        {{128, 2}, -6151, "zero with a digit"},
        {{193}, -6151, "exponent byte without digits"},
        {{62}, -6151, "negative exponent byte without digits"},
        {{193, 1}, -6151, "leading zero pair"},
        {{193, 2, 1}, -6151, "trailing zero pair"},
        {{193, 101}, -6151, "positive digit byte above 100"},
        {{193, 0, 2}, -6151, "positive digit byte 0"},
        {{127, 50}, -6151, "exponent byte 127"},
        {{255, 50}, -6151, "exponent byte 255"},
        {{0, 50, 102}, -6151, "exponent byte 0: weight 62 and a zero byte"},
        {{62, 100, 102, 50}, -6151, "terminator not last"},
        {{62, 101, 50, 102}, -6151, "negative leading zero pair"},
        {{62, 100, 101}, -6151, "negative trailing zero pair without terminator"},
        {{62, 1, 102}, -6151, "negative digit byte 1"},
        {{62, 100, 0, 102}, -6151, "negative digit byte 0"},
        {{62, 100, 103}, -6151, "negative byte above the terminator"},
        {{62, 102, 102}, -6151, "a leading terminator only in a two-byte form"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        // The empty row passes a null pointer on purpose: length 0 has to be refused without
        // reading.
        EXPECT_EQ(r.rc, xdec_validate(r.bytes.empty() ? nullptr : r.bytes.data(),
                                      static_cast<uint16_t>(r.bytes.size())));
    }
    // The same length 0 with bytes that would be valid shows that the length alone decides.
    const uint8_t one[2] = {193, 2};
    EXPECT_EQ(-6151, xdec_validate(one, 0));
}

// Random well-formed stored forms over the whole weight range.
Bytes random_form(std::mt19937_64& rng)
{
    std::uniform_int_distribution<int> pick(0, 99);
    int n = 1 + static_cast<int>(rng() % 20);
    // The remainder is 0 to 125, so the weight covers -64 to 61, the full range a stored form can
    // hold.
    int weight = -64 + static_cast<int>(rng() % 126);
    std::vector<int> pairs(static_cast<size_t>(n));
    for (auto& d : pairs) {
        // About a fifth of the pairs are forced to 0 and 15 in 100 to 99, the values where
        // trimming and byte limits matter; the others are drawn evenly from 0 to 99.
        int k = pick(rng);
        d = k < 20 ? 0 : (k < 35 ? 99 : pick(rng));
    }
    // A form may not begin or end with a zero pair, so such a pair is replaced by 1 to 99. With a
    // single pair this first step already covers the last one too.
    if (pairs.front() == 0) {
        pairs.front() = 1 + pick(rng) % 99;
    }
    if (pairs.back() == 0) {
        pairs.back() = 1 + pick(rng) % 99;
    }
    // About one form in seven is zero, which has no pairs; the ones drawn above are dropped.
    if (rng() % 7 == 0) {
        return {128};
    }
    return dectest::stored(rng() % 2 == 0, weight, pairs);
}

// Loads and writes back 20000 random forms and compares precision and scale with those counted
// from the decimal text. This path does not use the library's own digit counting to form the
// expected values.
TEST(DecStoredForm, EveryValidFormRoundTripsWithDerivedPrecision)
{
    // The fixed seed repeats the same forms on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937_64 rng(20240601);
    for (int i = 0; i < 20000; i++) {
        Bytes b = random_form(rng);
        SCOPED_TRACE(dectest::text_of_bytes(b));
        ASSERT_EQ(0, xdec_validate(b.data(), static_cast<uint16_t>(b.size())));
        xdec v = load(b);
        int nd = 0;
        int rs = 0;
        dectest::prec_scale_of(dectest::text_of_bytes(b), &nd, &rs);
        ASSERT_EQ(nd, v.ndigits);
        ASSERT_EQ(rs, v.rscale);
        uint8_t out[XDEC_REC_MAX];
        uint16_t n = 0;
        ASSERT_EQ(0, xdec_write_to_rec(&v, out, &n));
        ASSERT_EQ(b, Bytes(out, out + n));
        // Both fields are cleared first, so the next checks pass only if xdec_set_len_prec works
        // them out again from the stored bytes.
        v.ndigits = 0;
        v.rscale = 0;
        xdec_set_len_prec(&v);
        ASSERT_EQ(nd, v.ndigits);
        ASSERT_EQ(rs, v.rscale);
    }
}

TEST(DecStoredForm, IsIntegerAndIsOverflow)
{
    EXPECT_EQ(1, xdec_is_integer(&xdec_zero));
    xdec v = dectest::dec("100");
    EXPECT_EQ(1, xdec_is_integer(&v));
    v = dectest::dec("-0.5");
    EXPECT_EQ(0, xdec_is_integer(&v));
    v = dectest::dec("1e-128");
    EXPECT_EQ(0, xdec_is_integer(&v));

    // The argument is a weight, not a value. Both ends, -64 and 61, are still in range.
    EXPECT_EQ(0, xdec_is_overflow(-64));
    EXPECT_EQ(0, xdec_is_overflow(61));
    EXPECT_EQ(0, xdec_is_overflow(0));
    EXPECT_EQ(1, xdec_is_overflow(-65));
    EXPECT_EQ(1, xdec_is_overflow(62));
    EXPECT_EQ(1, xdec_is_overflow(INT16_MIN));
}

struct MaxRow {
    int p, s;
    Bytes bytes;
    int ndigits, rscale;
    const char* why;
};

// The precision counts all digits and the scale those after the point. Integer and fraction digits
// are paired separately from the point outwards, so an odd count on either side costs half a pair.
TEST(DecFillMax, LargestValueOfPrecisionAndScale)
{
    // Precision 4 and scale 1 leave three integer digits: the pairs are 9, 99 and 90, the weight
    // is 1, and the bytes are 194, 10, 100, 91. Precision 40 and scale 3 would need 19 integer
    // pairs and 2 fraction pairs, so one integer digit is given up and ndigits reports 39.
    const std::vector<MaxRow> rows = {
        {5, 2, {194, 10, 100, 100}, 5, 2, "999.99"},
        {4, 1, {194, 10, 100, 91}, 4, 1, "999.9: odd scale ends in 90"},
        {2, 2, {192, 100}, 2, 2, "0.99 has weight -1"},
        {1, 0, {193, 10}, 1, 0, "9"},
        {1, 1, {192, 91}, 1, 1, "0.9"},
        {40, 0, repeat({212}, 100, 20), 40, 0, "forty nines"},
        {40, 40, repeat({192}, 100, 20), 40, 40, "forty fraction nines"},
        {39, 1, repeat({211}, 100, 19, {91}), 39, 1, "38 integer nines and .9"},
        // Forty digits with an odd scale would need 21 pairs; the largest
        // value 20 pairs hold with that scale is one integer digit shorter.
        {40, 1, repeat({211}, 100, 19, {91}), 39, 1, "mended: 38 integer nines for s = 1"},
        {40, 3, repeat({210}, 100, 19, {91}), 39, 3, "mended: 36 integer nines, .999"},
        {40, 39, repeat({192}, 100, 19, {91}), 39, 39, "mended: no integer digit left"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        xdec v;
        ASSERT_EQ(0, xdec_fill_max_with_len_prec(&v, r.p, r.s));
        EXPECT_EQ(r.bytes, rec(v));
        EXPECT_EQ(r.ndigits, v.ndigits);
        EXPECT_EQ(r.rscale, v.rscale);
        EXPECT_EQ(0, xdec_validate(rec(v).data(), v.len));
        uint8_t out[XDEC_REC_MAX];
        uint16_t n = 0;
        ASSERT_EQ(0, xdec_write_to_rec(&v, out, &n));
        EXPECT_EQ(r.bytes, Bytes(out, out + n)) << "the stored form survives writing";
    }
    // Precision must be 1 to 40 and scale 0 to the precision. Outside that the old value 7 is
    // replaced by zero, as with a refused load.
    for (auto ps : std::vector<std::pair<int, int>>{{0, 0}, {41, 0}, {5, 6}, {5, -1}}) {
        xdec v = dectest::dec("7");
        EXPECT_EQ(-6122, xdec_fill_max_with_len_prec(&v, ps.first, ps.second));
        EXPECT_EQ(0, memcmp(&v, &xdec_zero, sizeof v));
    }
}

struct ZeroRow {
    Bytes in;
    Bytes out;
    int weight;
    const char* why;
};

// Each leading zero pair removed lowers the weight by one, while trailing pairs leave it alone. So
// 193, 1, 1, 5 goes from weight 0 to -2 and its first byte becomes 191.
TEST(DecRemoveZero, DropsZeroPairsAtBothEnds)
{
    const std::vector<ZeroRow> rows = {
        {{193, 1, 1, 5}, {191, 5}, -2, "leading zero pairs lower the weight"},
        {{193, 5, 1, 1}, {193, 5}, 0, "trailing zero pairs go"},
        {{193, 1, 5, 1}, {192, 5}, -1, "both ends"},
        {{62, 101, 90, 101, 102}, {63, 90, 102}, -1, "zero pairs before a terminator go too"},
        {repeat({43}, 50, 19, {101}), repeat({43}, 50, 19, {102}), 19,
         "a full-length negative that loses pairs gets its terminator"},
        {{193, 1, 1}, {128}, 0, "all pairs zero: zero"},
        {{193, 5}, {193, 5}, 0, "nothing to drop"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        xdec v;
        // Loading succeeds on forms that xdec_validate refuses, such as 193, 1, 1, 5: the loader
        // checks the length, not the digit pairs.
        ASSERT_EQ(0, xdec_move_from_nrec(&v, r.in.data(), static_cast<uint16_t>(r.in.size())));
        uint8_t nd = v.ndigits;
        xdec_remove_zero(&v);
        EXPECT_EQ(r.out, rec(v));
        EXPECT_EQ(r.weight, v.weight);
        EXPECT_EQ(0, v.value[v.len]);
        // The row that collapses to zero is left out, since its precision need not match the one
        // it was loaded with.
        if (r.out.size() > 1) {
            EXPECT_EQ(nd, v.ndigits) << "precision is left as it was";
        }
    }
}

// Both directions are plain copies with a length check. They report failure differently:
// xdec_compress returns -6122, xdec_decompress a null pointer, and on success the latter returns
// the output buffer.
TEST(DecCompress, CopiesUnchangedAndRefusesBadLengths)
{
    const Bytes b = {61, 100, 78, 56, 102};
    uint8_t out[XDEC_REC_MAX + 2] = {};
    uint16_t n = 0;
    EXPECT_EQ(0, xdec_compress(b.data(), 5, out, &n));
    EXPECT_EQ(5, n);
    EXPECT_EQ(b, Bytes(out, out + 5));
    memset(out, 0, sizeof out);
    EXPECT_EQ(out, xdec_decompress(nullptr, nullptr, b.data(), 5, out, &n));
    EXPECT_EQ(b, Bytes(out, out + 5));

    // Forty real bytes back the lengths 22 and 40, so a missing length check would show as changed
    // output and not as a read past the source.
    const Bytes big(40, 7);
    memset(out, 0, sizeof out);
    EXPECT_EQ(-6122, xdec_compress(big.data(), 22, out, &n));
    EXPECT_EQ(nullptr, xdec_decompress(nullptr, nullptr, big.data(), 40, out, &n));
    EXPECT_EQ(-6122, xdec_compress(big.data(), 0, out, &n));
    EXPECT_EQ(0, out[0]) << "nothing written";
}

TEST(DecDump, RecordAndRawBytes)
{
    char buf[XDEC_DUMP_BUF];
    xdec one;
    xdec_fill_one(&one);
    EXPECT_STREQ("sign:193, ndigits:1, rscale:0, weight:0, len:2, value:{193, 2, 0}", xdec_dump(&one, buf));

    xdec neg = dectest::dec("-123.45");
    EXPECT_STREQ("sign:62, ndigits:5, rscale:2, weight:1, len:5, value:{61, 100, 78, 56, 102, 0}",
                 xdec_dump(&neg, buf));

    // The record says 30 bytes, more than value holds, so the dump has to stop by its own limit of
    // 21. The expected zeros also rely on xdec_fill_one clearing the rest of the value.
    xdec big = one;
    big.len = 30;
    std::string want = "sign:193, ndigits:1, rscale:0, weight:0, len:30, value:{193, 2, ";
    for (int i = 2; i < 21; i++) {
        want += "0, ";
    }
    want += "...}";
    EXPECT_EQ(want, xdec_dump(&big, buf)) << "21 bytes at most";

    // Widest possible record text fits the documented buffer.
    xdec wide;
    // All bits set gives the longest text for the unsigned fields; the weight is set apart because
    // -32768 is longer than the -1 those bits would print.
    memset(&wide, 0xFF, sizeof wide);
    wide.weight = INT16_MIN;
    char guard[XDEC_DUMP_BUF + 8];
    memset(guard, 'G', sizeof guard);
    xdec_dump(&wide, guard);
    EXPECT_LT(strlen(guard), static_cast<size_t>(XDEC_DUMP_BUF));
    EXPECT_EQ(std::string("...}"), std::string(guard + strlen(guard) - 4));

    char vbuf[XDEC_VALUE_DUMP_BUF];
    const uint8_t b[2] = {193, 2};
    // The raw dump prints bytes as signed numbers, so 193 appears as -63. The closing 0 is not
    // read from the buffer: the next line prints it with length 0 although the first byte is 193.
    EXPECT_STREQ("len:2, value:{-63, 2, 0}", xdec_value_dump(b, 2, vbuf));
    EXPECT_STREQ("len:0, value:{0}", xdec_value_dump(b, 0, vbuf));
    const Bytes wide_raw(40, 0x80);
    want = "len:65535, value:{";
    for (int i = 0; i < 21; i++) {
        want += "-128, ";
    }
    want += "...}";
    EXPECT_EQ(want, xdec_value_dump(wide_raw.data(), 65535, vbuf));
    EXPECT_LT(want.size(), static_cast<size_t>(XDEC_VALUE_DUMP_BUF));
}

using DecSettingsTest = DecSettings;

TEST_F(DecSettingsTest, BuiltInSettingsAreFortyDigitModeWithoutCurrency)
{
    // This style starts the test program again for the child process instead of continuing from a
    // copy of the current one, so changes made by earlier tests are not inherited. The exit code
    // carries the result back.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A fresh process shows the settings no host initialiser has touched.
    EXPECT_EXIT(
        {
            bool ok = g_xdec_calcing_len == 21 && g_xdec_max_len == 40 && local_currency[0] == 0 &&
                      xdec_get_max_def_len() == 40;
            _exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Sets both switches by hand and checks what xdec_sys_init derives from them: the digit limits
// from dec_40_digits and the currency sign from char_code.
TEST_F(DecSettingsTest, SysInitFollowsWordEightAndWordZero)
{
    global_calc_var.dec_40_digits = 0;
    global_calc_var.char_code = CALC_CHARSET_GB18030;
    xdec_sys_init();
    EXPECT_EQ(20, g_xdec_calcing_len);
    EXPECT_EQ(38, g_xdec_max_len);
    EXPECT_EQ(38, xdec_get_max_def_len());
    EXPECT_STREQ("\xA3\xA4", local_currency);

    global_calc_var.dec_40_digits = 1;
    global_calc_var.char_code = CALC_CHARSET_UTF8;
    xdec_sys_init();
    EXPECT_EQ(21, g_xdec_calcing_len);
    EXPECT_EQ(40, g_xdec_max_len);
    EXPECT_STREQ("\xEF\xBF\xA5", local_currency);

    // Any other character set gets a third currency string. Only the currency step is called here,
    // so the digit limits stay as they were.
    global_calc_var.char_code = 7;
    xdec_init_rmb_flag();
    EXPECT_STREQ("\xA3\xDC", local_currency);
}

TEST_F(DecSettingsTest, HostInitialisersRunSysInit)
{
    calc_dll_var_init_for_exe(1, 0, 0, 0, 1000, 0, 1, 0, 1, 1, 0);
    EXPECT_EQ(20, g_xdec_calcing_len) << "word 8 = 0 selects 38-digit mode";
    EXPECT_STREQ("\xEF\xBF\xA5", local_currency);
    // The order of the two calls matters: the second changes the character set but has to keep the
    // 38-digit mode chosen by the first.
    calc_dll_var_init(0, 0, 0, 0);
    EXPECT_STREQ("\xA3\xA4", local_currency);
    EXPECT_EQ(20, g_xdec_calcing_len) << "word 8 kept";
}

// The level decides what happens to a record with a bad len: 0 leaves it, 1 replaces it with zero,
// 2 ends the process. A good record is unchanged at level 1.
TEST_F(DecSettingsTest, ValidateForCalcByLevel)
{
    xdec v = dectest::dec("12");
    v.len = 0;
    global_calc_var.data_validate = 0;
    EXPECT_EQ(&v, xdec_validate_for_calc(&v, "test"));
    EXPECT_EQ(0, v.len) << "level 0 checks nothing";

    global_calc_var.data_validate = 1;
    xdec ok = dectest::dec("12");
    xdec_validate_for_calc(&ok, "test");
    EXPECT_EQ("12", text_of(ok));
    xdec_validate_for_calc(&v, "test");
    EXPECT_EQ(0, memcmp(&v, &xdec_zero, sizeof v)) << "level 1 stores zero";
    // The record was just reset to zero, so its len is broken again. The null name shows that the
    // second argument is optional at this level.
    v.len = 22;
    xdec_validate_for_calc(&v, nullptr);
    EXPECT_EQ(0, memcmp(&v, &xdec_zero, sizeof v));

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    global_calc_var.data_validate = 2;
    v.len = 30;
    EXPECT_DEATH(xdec_validate_for_calc(&v, "test"), "");
}

// Loading and writing apply the same level as xdec_validate_for_calc. At level 2 they do not
// return for a bad length; at level 1 the writer stores zero and the loader returns -6122.
TEST_F(DecSettingsTest, LevelTwoHaltsOnBadLengths)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    global_calc_var.data_validate = 2;
    xdec v = dectest::dec("3");
    v.len = 0;
    uint8_t out[XDEC_REC_MAX];
    uint16_t n = 0;
    EXPECT_DEATH(xdec_write_to_rec(&v, out, &n), "");
    const uint8_t b[2] = {193, 4};
    EXPECT_DEATH(xdec_move_from_nrec(&v, b, 0), "");

    // The calls that end the process ran in child processes, so the test goes on here and can
    // lower the level.
    global_calc_var.data_validate = 1;
    v.len = 0;
    EXPECT_EQ(0, xdec_write_to_rec(&v, out, &n));
    EXPECT_EQ(1, n);
    const Bytes long_src(22, 50);
    EXPECT_EQ(-6122, xdec_move_from_nrec(&v, long_src.data(), 22));
}

} // namespace

}  // namespace rvi_t_dec_value_test
