/*
 * Checks the calculator's interval values, the year-month and the day-second form, against
 * expected results written out by hand. The cases move from the packed type word and the
 * little-endian stored records, through range validation against a type, to the rules each
 * interval kind sets: which fields count, which one leads and how the type is named. Comparison
 * comes last. The tests share no state and can run in any order; the tables carry a reason text
 * that is printed when a row fails.
 */
#include "calc/interval_value.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>

#include "calc/interval_testing.h"

namespace rvi_t_interval_value_test { // own names: the test programs are unity builds

namespace {

// ---- stored form ----

TEST(IntervalRecord, TypeWordsOfTheWellKnownTypes)
{
    // The type word packs the kind from bit 8 up, the lead precision in bits 4 to 7 and the
    // fraction precision in bits 0 to 3. DAY TO SECOND is kind 6, so 6 * 256 + 9 * 16 + 6 = 1686 =
    // 0x696.
    EXPECT_EQ(INTERVAL_TYPE(INTERVAL_KIND_DAY_TO_SECOND, 9, 6), 1686u);
    // Kind 1 gives 256 + 144 + 6 = 406: the fraction nibble is kept even though a year-month type
    // has no seconds.
    EXPECT_EQ(INTERVAL_TYPE(INTERVAL_KIND_YEAR_TO_MONTH, 9, 6), 406u);
    EXPECT_EQ(INTERVAL_TYPE(INTERVAL_KIND_MONTH, 9, 0), 656u);
    EXPECT_EQ(INTERVAL_TYPE_KIND(1686u), 6);
    EXPECT_EQ(INTERVAL_TYPE_LEAD(1686u), 9);
    EXPECT_EQ(INTERVAL_TYPE_FRAC(1686u), 6);
}

TEST(IntervalRecord, DaySecondBytesWorkedOutByHand)
{
    // -1 day -2:03:04.5 as DAY(9) TO SECOND(6): six little-endian words.
    const uint8_t want[24] = {
        0xFF, 0xFF, 0xFF, 0xFF, // days -1
        0xFE, 0xFF, 0xFF, 0xFF, // hours -2
        0xFD, 0xFF, 0xFF, 0xFF, // minutes -3
        0xFC, 0xFF, 0xFF, 0xFF, // seconds -4
        0xE0, 0x5E, 0xF8, 0xFF, // microseconds -500000 = 0xFFF85EE0
        0x96, 0x06, 0x00, 0x00, // type word 1686 = 0x696
    };
    const interval_dt v = {-1, -2, -3, -4, -500000, 1686};
    uint8_t rec[24];
    // The filler byte 0xAA occurs nowhere in the expected record, so a byte the writer skips makes
    // the comparison fail.
    memset(rec, 0xAA, sizeof rec);
    zv_interval_dt_write_to_rec(&v, rec);
    EXPECT_EQ(memcmp(rec, want, sizeof want), 0);

    // Reading starts from the hand-made bytes, not from the record just written; otherwise
    // matching mistakes in writer and reader could cancel out.
    const interval_dt back = zv_interval_dt_read_from_rec(want);
    EXPECT_EQ(memcmp(&back, &v, sizeof v), 0);
    uint8_t again[24];
    zv_interval_dt_write_to_rec(&back, again);
    EXPECT_EQ(memcmp(again, want, sizeof want), 0);
}

TEST(IntervalRecord, YearMonthBytesWorkedOutByHand)
{
    // Records of this form are three words of four bytes: years, months, type. In the last row the
    // type 0x020 is kind 0 with lead 2, which INT32_MIN years far exceeds, yet the record
    // functions pass it through; range checks belong to the validate functions.
    struct row {
        interval_ym v;
        uint8_t bytes[12];
        const char* why;
    } rows[] = {
        {{-3, -11, 406},
         {0xFD, 0xFF, 0xFF, 0xFF, 0xF5, 0xFF, 0xFF, 0xFF, 0x96, 0x01, 0x00, 0x00},
         "YEAR(9) TO MONTH, one negative sign"},
        {{0, 1234, 656},
         {0x00, 0x00, 0x00, 0x00, 0xD2, 0x04, 0x00, 0x00, 0x90, 0x02, 0x00, 0x00},
         "MONTH(9) with 1234 months (0x4D2)"},
        {{INT32_MIN, 0, 0x020},
         {0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00},
         "nothing is checked: any field is stored as held"},
    };
    for (const row& r : rows) {
        uint8_t rec[12];
        zv_interval_ym_write_to_rec(&r.v, rec);
        EXPECT_EQ(memcmp(rec, r.bytes, 12), 0) << r.why;
        const interval_ym back = zv_interval_ym_read_from_rec(r.bytes);
        EXPECT_EQ(back.years, r.v.years) << r.why;
        EXPECT_EQ(back.months, r.v.months) << r.why;
        EXPECT_EQ(back.type, r.v.type) << r.why;
    }
}

TEST(IntervalRecord, ReadersTakeUnalignedRecords)
{
    // Aligning the buffer to 8 guarantees that buf + 1 is an odd address. Without it the compiler
    // could place the array so that buf + 1 happened to be aligned, and the test would prove
    // nothing.
    alignas(8) uint8_t buf[1 + 24];
    const interval_dt v = {1, 2, 3, 4, 5, 1686};
    zv_interval_dt_write_to_rec(&v, buf + 1);
    const interval_dt back = zv_interval_dt_read_from_rec(buf + 1);
    EXPECT_EQ(memcmp(&back, &v, sizeof v), 0);
}

// The type word is cleared too, so a cleared value carries type 0, which reads as kind 0 with both
// precisions 0. The values start with nonzero fields so that a skipped word is noticed.
TEST(IntervalRecord, ClearSetsEveryWordToZero)
{
    interval_ym ym = {5, 6, 406};
    interval_dt dt = {1, 2, 3, 4, 5, 1686};
    zvdt_clear_interval_ym_info(&ym);
    zvdt_clear_interval_dt_info(&dt);
    const uint8_t zero[24] = {};
    EXPECT_EQ(memcmp(&ym, zero, sizeof ym), 0);
    EXPECT_EQ(memcmp(&dt, zero, sizeof dt), 0);
}

// ---- validation ----

TEST(IntervalValidate, YearMonth)
{
    // With INTERVAL_OWN_TYPE the value is measured against its own type word. With a real target,
    // the kinds must be equal and neither precision of the target may be smaller; then the leading
    // field's magnitude must stay below 10 to the power of the target's lead. So 9999 years of
    // YEAR(2) pass into YEAR(4), since 9999 < 10000, while 10000 fail. Even 5 years are refused by
    // YEAR(2) when they come from YEAR(4), because the types are compared before the value
    // matters.
    struct row {
        interval_ym v;
        uint32_t target;
        int32_t rc;
        const char* why;
    } rows[] = {
        {{99, 0, T(1, 2, 0)}, INTERVAL_OWN_TYPE, 0, "YEAR(2) TO MONTH holds 99 years"},
        {{100, 0, T(1, 2, 0)}, INTERVAL_OWN_TYPE, INTERVAL_EC_OVERFLOW, "100 years need three digits"},
        {{-100, 0, T(1, 2, 0)}, INTERVAL_OWN_TYPE, INTERVAL_EC_OVERFLOW, "the magnitude counts"},
        {{-99, -11, T(1, 2, 0)}, INTERVAL_OWN_TYPE, 0, ""},
        {{1, 500, T(1, 2, 0)}, INTERVAL_OWN_TYPE, 0, "months are not checked"},
        {{5, 0, T(0, 4, 0)},
         T(0, 2, 0),
         INTERVAL_EC_OVERFLOW,
         "YEAR(4) into YEAR(2) fails even when it fits"},
        {{5, 0, T(0, 2, 0)}, T(0, 4, 0), 0, "YEAR(2) into YEAR(4)"},
        {{9999, 0, T(0, 2, 0)}, T(0, 4, 0), 0, "the target's precision bounds the field"},
        {{10000, 0, T(0, 2, 0)}, T(0, 4, 0), INTERVAL_EC_OVERFLOW, ""},
        {{5, 0, T(0, 2, 6)}, T(0, 2, 0), INTERVAL_EC_OVERFLOW, "a smaller fraction nibble"},
        {{0, 5, T(2, 2, 0)}, T(0, 9, 0), INTERVAL_EC_OVERFLOW, "another kind"},
        {{0, 99, T(2, 2, 0)}, INTERVAL_OWN_TYPE, 0, "MONTH checks the months"},
        {{0, 100, T(2, 2, 0)}, INTERVAL_OWN_TYPE, INTERVAL_EC_OVERFLOW, ""},
        {{12345, 100, T(2, 2, 0)}, INTERVAL_OWN_TYPE, INTERVAL_EC_OVERFLOW, "MONTH ignores the years"},
        {{0, 0, T(0, 0, 0)}, INTERVAL_OWN_TYPE, 0, "lead 0 admits 0"},
        {{1, 0, T(0, 0, 0)},
         INTERVAL_OWN_TYPE,
         INTERVAL_EC_OVERFLOW,
         "and nothing else: the bound is exclusive"},
        {{0, 0, T(1, 10, 0)}, INTERVAL_OWN_TYPE, INTERVAL_EC_OVERFLOW, "a lead nibble of 10 admits nothing"},
        {{0, 0, T(1, 15, 0)}, INTERVAL_OWN_TYPE, INTERVAL_EC_OVERFLOW, "nor does 15"},
        {{INT32_MIN, 0, T(0, 9, 0)}, INTERVAL_OWN_TYPE, INTERVAL_EC_OVERFLOW, "the magnitude of INT32_MIN"},
        {{999999999, 0, T(0, 9, 0)}, INTERVAL_OWN_TYPE, 0, ""},
        {{INT32_MAX, 0, T(5, 2, 0)}, INTERVAL_OWN_TYPE, 0, "no year-month kind: nothing to check"},
    };
    for (const row& r : rows)
        EXPECT_EQ(interval_ym_validate(&r.v, r.target), r.rc) << r.why;
}

TEST(IntervalValidate, DaySecond)
{
    // The kind picks the single field that is checked: days for 3 to 6, hours for 7 to 9, minutes
    // for 10 and 11, seconds for 12. Lower fields are not held to their usual range, so 1 day with
    // 30 hours passes, and higher ones are ignored, as 9999 days are for HOUR TO MINUTE. A kind
    // outside 3 to 12 is accepted unchecked when the value is its own target.
    struct row {
        interval_dt v;
        uint32_t target;
        int32_t rc;
        const char* why;
    } rows[] = {
        {{1, 30, 0, 0, 0, T(6, 2, 6)}, INTERVAL_OWN_TYPE, 0, "DAY(2) TO SECOND: only days are checked"},
        {{99, 0, 0, 0, 0, T(3, 2, 0)}, INTERVAL_OWN_TYPE, 0, ""},
        {{100, 0, 0, 0, 0, T(4, 2, 0)}, INTERVAL_OWN_TYPE, INTERVAL_EC_OVERFLOW, "days of DAY(2) TO HOUR"},
        {{-100, 0, 0, 0, 0, T(5, 2, 0)}, INTERVAL_OWN_TYPE, INTERVAL_EC_OVERFLOW, ""},
        {{0, 99, 0, 0, 0, T(7, 2, 0)}, INTERVAL_OWN_TYPE, 0, "HOUR(2) may exceed 23"},
        {{0, 100, 0, 0, 0, T(9, 2, 6)},
         INTERVAL_OWN_TYPE,
         INTERVAL_EC_OVERFLOW,
         "hours of HOUR(2) TO SECOND"},
        {{9999, 100, 0, 0, 0, T(8, 2, 0)}, INTERVAL_OWN_TYPE, INTERVAL_EC_OVERFLOW, "days are not looked at"},
        {{0, 0, 100, 0, 0, T(10, 2, 0)}, INTERVAL_OWN_TYPE, INTERVAL_EC_OVERFLOW, "minutes of MINUTE(2)"},
        {{0, 0, -99, 0, 0, T(11, 2, 6)}, INTERVAL_OWN_TYPE, 0, ""},
        {{0, 0, 0, 100, 0, T(12, 2, 6)}, INTERVAL_OWN_TYPE, INTERVAL_EC_OVERFLOW, "seconds of SECOND(2)"},
        {{0, 0, 0, 99, 999999, T(12, 2, 6)}, INTERVAL_OWN_TYPE, 0, ""},
        {{1, 0, 0, 0, 0, T(3, 2, 6)}, T(3, 2, 3), INTERVAL_EC_OVERFLOW, "a smaller fraction precision"},
        {{1, 0, 0, 0, 0, T(3, 2, 3)}, T(3, 5, 6), 0, "larger precisions"},
        {{1, 0, 0, 0, 0, T(3, 2, 3)}, T(4, 5, 6), INTERVAL_EC_OVERFLOW, "another kind"},
        {{0, 0, 0, 0, 0, T(12, 0, 0)}, INTERVAL_OWN_TYPE, 0, "lead 0 admits 0"},
        {{0, 0, 0, 1, 0, T(12, 0, 0)}, INTERVAL_OWN_TYPE, INTERVAL_EC_OVERFLOW, "and nothing else"},
        {{0, 0, 0, 0, 0, T(6, 12, 6)}, INTERVAL_OWN_TYPE, INTERVAL_EC_OVERFLOW, "a lead nibble above 9"},
        {{INT32_MIN, 0, 0, 0, 0, 1686},
         INTERVAL_OWN_TYPE,
         INTERVAL_EC_OVERFLOW,
         "the magnitude of INT32_MIN"},
        {{INT32_MAX, 0, 0, 0, 0, T(1, 1, 0)}, INTERVAL_OWN_TYPE, 0, "no day-second kind: nothing to check"},
        {{INT32_MAX, 0, 0, 0, 0, T(13, 1, 0)}, INTERVAL_OWN_TYPE, 0, ""},
    };
    for (const row& r : rows)
        EXPECT_EQ(interval_dt_validate(&r.v, r.target), r.rc) << r.why;
}

// ---- kinds ----

TEST(IntervalKinds, UselessFieldsOfEveryKind)
{
    // A kind keeps the fields from its first unit to its last and zeroes the others: kind 8, HOUR
    // TO MINUTE, turns {1, 2, 3, 4, 5} into {0, 2, 3, 0, 0}. Microseconds go with the seconds.
    // Kinds 13 and -1 are not day-second kinds and leave the value alone.
    struct row {
        int32_t kind;
        int32_t want[5]; // from {1, 2, 3, 4, 5}
    } rows[] = {
        {3, {1, 0, 0, 0, 0}},  {4, {1, 2, 0, 0, 0}},  {5, {1, 2, 3, 0, 0}},  {6, {1, 2, 3, 4, 5}},
        {7, {0, 2, 0, 0, 0}},  {8, {0, 2, 3, 0, 0}},  {9, {0, 2, 3, 4, 5}},  {10, {0, 0, 3, 0, 0}},
        {11, {0, 0, 3, 4, 5}}, {12, {0, 0, 0, 4, 5}}, {13, {1, 2, 3, 4, 5}}, {-1, {1, 2, 3, 4, 5}},
    };
    for (const row& r : rows) {
        // The value's own type stays 1686, kind 6, in every row, which shows that the kind passed
        // in decides and not the stored type.
        interval_dt v = {1, 2, 3, 4, 5, 1686};
        interval_set_useless_field_zero(r.kind, &v);
        const int32_t got[5] = {v.days, v.hours, v.minutes, v.seconds, v.microseconds};
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(got[i], r.want[i]) << "kind " << r.kind << " field " << i;
        EXPECT_EQ(v.type, 1686u);
    }
    struct ym_row {
        int32_t kind, years, months;
    } ym_rows[] = {{0, 7, 0}, {1, 7, 8}, {2, 0, 8}};
    // The same call handles year-month values: kind 0 keeps the years, kind 1 both fields and kind
    // 2 the months.
    for (const ym_row& r : ym_rows) {
        interval_ym v = {7, 8, 406};
        interval_set_useless_field_zero(r.kind, &v);
        EXPECT_EQ(v.years, r.years) << r.kind;
        EXPECT_EQ(v.months, r.months) << r.kind;
    }
}

TEST(IntervalKinds, LeadingKinds)
{
    // Indexed by kind, each entry is the single-field kind of the leading unit. DAY TO SECOND (6)
    // maps to DAY (3), and MINUTE TO SECOND (11) to MINUTE (10).
    const int32_t want[13] = {0, 0, 2, 3, 3, 3, 3, 7, 7, 7, 10, 10, 12};
    for (int32_t k = 0; k < 13; ++k)
        EXPECT_EQ(get_lead_qua(k), want[k]) << k;
    // Anything outside 0 to 12, negative numbers included, gives 13, which is itself no interval
    // kind.
    EXPECT_EQ(get_lead_qua(13), 13);
    EXPECT_EQ(get_lead_qua(255), 13);
    EXPECT_EQ(get_lead_qua(-1), 13);
}

TEST(IntervalKinds, MaxLeadTable)
{
    // Entry i is the largest number with i digits, except entry 0, which holds 1 and not 0. It is
    // therefore not the limit validation applies at lead 0, where a leading field of 1 is already
    // refused.
    const int32_t want[10] = {1, 9, 99, 999, 9999, 99999, 999999, 9999999, 99999999, 999999999};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(max_lead[i], want[i]) << i;
}

TEST(IntervalKinds, TypeNames)
{
    // Only kinds that end in seconds show the fraction precision, so YEAR(2) drops its 6. SECOND
    // alone puts both precisions in one pair of brackets. Bits above the kind byte are ignored, as
    // 0x10000 | 1686 shows, and an unknown kind yields an empty string.
    struct row {
        uint32_t type;
        const char* name;
    } rows[] = {
        {T(0, 2, 6), "INTERVAL YEAR(2)"},
        {406, "INTERVAL YEAR(9) TO MONTH"},
        {656, "INTERVAL MONTH(9)"},
        {T(3, 2, 0), "INTERVAL DAY(2)"},
        {T(4, 3, 0), "INTERVAL DAY(3) TO HOUR"},
        {T(5, 4, 0), "INTERVAL DAY(4) TO MINUTE"},
        {1686, "INTERVAL DAY(9) TO SECOND(6)"},
        {T(7, 1, 0), "INTERVAL HOUR(1)"},
        {T(8, 2, 0), "INTERVAL HOUR(2) TO MINUTE"},
        {T(9, 5, 3), "INTERVAL HOUR(5) TO SECOND(3)"},
        {T(10, 9, 0), "INTERVAL MINUTE(9)"},
        {T(11, 9, 6), "INTERVAL MINUTE(9) TO SECOND(6)"},
        {T(12, 2, 6), "INTERVAL SECOND(2, 6)"},
        {T(12, 0, 0), "INTERVAL SECOND(0, 0)"},
        {T(11, 15, 15), "INTERVAL MINUTE(15) TO SECOND(15)"},
        {0x10000u | 1686u, "INTERVAL DAY(9) TO SECOND(6)"},
        {T(13, 9, 6), ""},
        {T(255, 9, 6), ""},
    };
    for (const row& r : rows) {
        char buf[INTERVAL_NAME_BUF_LEN];
        // Filling the buffer with 'x' exposes a missing terminator, above all for the unknown
        // kinds, where the terminator is all that has to be written.
        memset(buf, 'x', sizeof buf);
        EXPECT_EQ(interval_ntype_to_name(r.type, buf), static_cast<int32_t>(strlen(r.name))) << r.name;
        EXPECT_STREQ(buf, r.name);
    }
    // Precisions are nibbles and can reach 15, which adds one character each: 31 + 2 = 33, plus
    // the terminator makes 34 bytes, the size INTERVAL_NAME_BUF_LEN has to provide.
    EXPECT_EQ(strlen("INTERVAL MINUTE(9) TO SECOND(6)"), 31u) << "the longest name with one-digit precisions";
}

TEST(IntervalKinds, LongestNameFillsTheBufferExactly)
{
    // A heap block of exactly the stated size: a byte more shows under ASan.
    std::unique_ptr<char[]> buf(new char[INTERVAL_NAME_BUF_LEN]);
    // The returned length leaves out the terminator, hence the 1. HOUR is two letters shorter than
    // MINUTE, hence the 3 below.
    EXPECT_EQ(interval_ntype_to_name(T(11, 15, 15), buf.get()), INTERVAL_NAME_BUF_LEN - 1);
    EXPECT_EQ(interval_ntype_to_name(T(9, 15, 15), buf.get()), INTERVAL_NAME_BUF_LEN - 3);
}

// ---- comparisons ----

TEST(IntervalCmp, FieldByFieldAsSignedNumbers)
{
    // The first field that differs decides. Years of -1 sort before 1 although c has more months;
    // compared as unsigned words, -1 would come out larger. The differing type words of b and d
    // have no effect.
    const interval_ym a = {1, 2, 406}, b = {1, 3, 0}, c = {-1, 11, 406}, d = {1, 2, 656};
    EXPECT_EQ(interval_ym_cmp(&a, &b), -1);
    EXPECT_EQ(interval_ym_cmp(&b, &a), 1);
    EXPECT_EQ(interval_ym_cmp(&c, &a), -1) << "years first";
    EXPECT_EQ(interval_ym_cmp(&a, &d), 0) << "type words are not looked at";

    // Both values last equally long, but the days are compared first and 1 > 0 settles it. Callers
    // that want equal durations to compare equal must bring the fields to one form beforehand.
    const interval_dt day = {1, 0, 0, 0, 0, 1686}, hours = {0, 24, 0, 0, 0, 1686};
    EXPECT_EQ(interval_dt_cmp(&day, &hours), 1) << "1 day against 24 hours, not normalised";
    EXPECT_EQ(interval_dt_cmp(&hours, &day), -1);
    const interval_dt us1 = {0, 0, 0, 1, 1, 0}, us2 = {0, 0, 0, 1, 2, 1686};
    EXPECT_EQ(interval_dt_cmp(&us1, &us2), -1) << "down to the microseconds";
    const interval_dt n1 = {-1, -2, 0, 0, 0, 1686}, n2 = {-1, -1, 0, 0, 0, 1686};
    EXPECT_EQ(interval_dt_cmp(&n1, &n2), -1) << "negative values";
    EXPECT_EQ(interval_dt_cmp(&n1, &n1), 0);
}

} // namespace

}  // namespace rvi_t_interval_value_test
