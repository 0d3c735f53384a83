/*
 * Checks the batch hash folds of the tuple library: each turns a column of fixed-width elements
 * into one 32-bit word per row. Col builds such a column in memory, and its fold() runs a fold
 * function and guards the output's end; fold1 does this for a single value. Expected words come
 * from worked constants, from ref_fnv, a separate statement of the byte rule, or from the calc
 * library. The tests go from single values to the loops with and without NULL rows and a row map,
 * then to zoned times. The last suite draws random rows and demands that rows a type's comparator
 * calls equal share a fold, which is what hashing needs.
 */
#include "tuple/bfd_fold.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "calc/date_calendar.h"
#include "calc/date_cmp.h"
#include "calc/date_value.h"
#include "calc/dec_conv.h"
#include "calc/interval_value.h"
#include "batch/sort2_cmp.h"
#include "tuple/bfd_select.h"

namespace rvi_t_bfd_fold_test { // own names: the test programs are unity builds

// The word the FNV-1a folds give a row without a value. The plain folds give 0 there, so tables
// below carry the expected word per fold.
constexpr uint32_t kNone = 0xFFFFE8F3u;

// FNV-1a as the fold rule states it, written apart from the library.
uint32_t ref_fnv(std::vector<uint8_t> b)
{
    while (!b.empty() && b.back() == 0x20) b.pop_back();
    // The order of the special cases matters: blanks are trimmed first, so 0x20201234, stored 34
    // 12 20 20, shrinks to two bytes and takes the next line's path, giving 0x1234.
    if (b.empty()) return 0;
    if (b.size() == 2) return b[0] | b[1] << 8;
    // The hash starts from 0, not from the usual FNV offset basis. Leading zero bytes therefore
    // leave it at 0, and an all-zero value of any length folds to 0.
    uint32_t h = 0;
    for (uint8_t c : b) h = (h ^ c) * 16777619u;
    return h;
}

// Copies the object as it lies in memory, so multi-byte fields appear in host byte order; the
// expected words assume little-endian.
template <class T>
std::vector<uint8_t> bytes_of(const T& v)
{
    std::vector<uint8_t> b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

// A column over caller-owned elements: only what a fold reads is set.
struct Col {
    // Elements back to back, stride bytes each, with one entry in status for each of them.
    std::vector<uint8_t> vals;
    // Status 1 marks a row with a value; the tests expect 0, 2, 5 and 6 to be treated as rows
    // without one.
    std::vector<uint8_t> status;
    // Logical row to element index. Indexes may repeat or be left out, so the map can be longer or
    // shorter than the column.
    std::vector<uint16_t> map;
    // Both descriptors are filled in by get() and point into the vectors above. They go stale when
    // a vector grows, which is why fold() calls get() on each run.
    bdta3_coldata d{};
    bdta3_col c{};
    uint32_t stride;

    explicit Col(uint32_t stride_) : stride(stride_) {}

    // Appends one row. Only the bytes of v matter, so a float can be passed as itself or as an
    // integer holding its bit pattern.
    template <class T>
    void add(const T& v, uint8_t st = 1)
    {
        static_assert(sizeof(T) <= 32);
        std::vector<uint8_t> e(stride, 0xAB); // filler beyond the value shows overreads in the fold
        // A value longer than the stride is cut to its first stride bytes; a shorter one is
        // followed by the filler.
        std::memcpy(e.data(), &v, sizeof v < stride ? sizeof v : stride);
        vals.insert(vals.end(), e.begin(), e.end());
        status.push_back(st);
    }
    // The result borrows this object's storage: use it before the next add() and while the Col
    // lives. Capacity counts the stored elements, not the logical rows of the map.
    const bdta3_col* get(bool all_not_null = false, bool with_map = false)
    {
        d.elem_size = static_cast<int16_t>(stride);
        d.capacity = static_cast<uint32_t>(status.size());
        d.values = vals.data();
        d.status = status.data();
        c.all_not_null = all_not_null ? 1 : 0;
        c.row_map = with_map ? map.data() : nullptr;
        c.data = &d;
        return &c;
    }
    // Runs f over the column and returns one word per logical row. With rows left at -1 the count
    // is the map's length when a map is used, and otherwise the number of stored elements.
    std::vector<uint32_t> fold(bfd_fold_fn f, bool all_not_null = false, bool with_map = false, int rows = -1)
    {
        const uint32_t n = rows < 0 ? static_cast<uint32_t>(with_map ? map.size() : status.size())
                                    : static_cast<uint32_t>(rows);
        // One extra word is allocated and every word gets a marker. The marker in the last one
        // must survive the call, which catches a loop that writes past n, even when n is 0.
        std::vector<uint32_t> out(n + 1, 0x5A5A5A5Au);
        EXPECT_EQ(f(nullptr, get(all_not_null, with_map), n, out.data()), 0);
        EXPECT_EQ(out[n], 0x5A5A5A5Au) << "no word past rows written";
        out.resize(n);
        return out;
    }
};

// Builds a date/time element without range checks, which lets a test use year -1. ns is the
// fraction in nanoseconds and tz the zone offset in minutes, 480 being +08:00.
zvtime tm(int y, int mo, int d, int h, int mi, int s, uint32_t ns = 0, int16_t tz = ZVTIME_TZ_NONE)
{
    zvtime v;
    zvtime_encode_without_check(&v, y, mo, d, h, mi, s, static_cast<int32_t>(ns), tz);
    return v;
}

// Folds one value as a one-row column with status 1 and all_not_null off, so the loop that reads
// status bytes is the one taken.
uint32_t fold1(bfd_fold_fn f, uint32_t stride, const auto& v)
{
    Col c(stride);
    c.add(v);
    return c.fold(f)[0];
}

// ---- the byte-string rule and single values ----

TEST(BfdFnv, GoldenValuesOfTheByteRule)
{
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(bfd_fnv1a_bytes(abc, 3), 0xA6B4DA20u);
    // The values cover the special cases of the rule: 0 and 0x20000000 both end at 0, the second
    // because its top byte 0x20 is trimmed as a blank and zeros remain; 0x20201234 leaves two
    // bytes, which are returned unhashed.
    struct {
        int32_t v;
        uint32_t want;
    } ints[] = {{1, 0x502C3F11u}, {0, 0}, {0x20000000, 0}, {7, 0x3135B977u}, {-1, 0x2CBDDE9Cu},
                {0x20201234, 0x1234u}};
    for (const auto& t : ints) {
        EXPECT_EQ(fold1(bfd_l4_fnv1a, 4, t.v), t.want) << t.v;
        // The same word is checked against ref_fnv, so a wrong constant in the table and a wrong
        // fold can be told apart.
        EXPECT_EQ(fold1(bfd_l4_fnv1a, 4, t.v), ref_fnv(bytes_of(t.v))) << t.v;
    }
    EXPECT_EQ(fold1(bfd_int64_fnv1a, 8, int64_t{1}), 0x5D615F21u);
    // The FNV-1a fold reads all eight bytes, so a bit in the high word changes it, while the plain
    // fold in the next line drops that word.
    EXPECT_NE(fold1(bfd_int64_fnv1a, 8, int64_t{0x100000000}), fold1(bfd_int64_fnv1a, 8, int64_t{0}));
    EXPECT_EQ(fold1(bfd_int64, 8, int64_t{0x100000000}), 0u) << "the low word only";
    const uint8_t one[] = {'x'};
    // A single byte is hashed like a longer string here; only a length of two is returned as it
    // stands. The decimal FNV-1a fold differs, as BfdSingle shows with its one-byte value.
    EXPECT_EQ(bfd_fnv1a_bytes(one, 1), uint32_t{'x'} * 16777619u);
}

// The ge4 folds learn the width from the column's elem_size. At 8 bytes the FNV-1a one acts as the
// double fold, and the plain one still takes only the first word.
TEST(BfdFnv, GeFourFollowsTheElementSize)
{
    EXPECT_EQ(fold1(bfd_ge4_fnv1a, 4, int32_t{7}), 0x3135B977u);
    EXPECT_EQ(fold1(bfd_ge4_fnv1a, 8, 1.5), fold1(bfd_double_fnv1a, 8, 1.5));
    EXPECT_EQ(fold1(bfd_ge4, 8, int64_t{0x1234500000077}), 0x00000077u);
}

// Makes a decimal whose stored form is exactly the given bytes, with len set to their count. The
// bytes must fit in d.value.
xdec dec(std::vector<uint8_t> stored)
{
    xdec d{};
    std::memset(&d, 0xCD, sizeof d); // bytes past the stored form must not count
    d.len = static_cast<uint8_t>(stored.size());
    std::memcpy(d.value, stored.data(), stored.size());
    return d;
}

TEST(BfdSingle, DecimalWordSumsAndRowid)
{
    // Stored bytes after the first: 02 03 04 05 | 06 → 0x05040302 + 0x06.
    EXPECT_EQ(bfd_calc_dec_fold_single(&(const xdec&)dec({0xC1, 2, 3, 4, 5, 6})), 0x05040302u + 6u);
    // a and b differ only in byte 0, and one has nothing after byte 0, so its sum of words is
    // empty and gives 0.
    const xdec a = dec({0xC1, 9, 9}), b = dec({0x3E, 9, 9}), one = dec({0x80});
    EXPECT_EQ(bfd_calc_dec_fold_single(&a), bfd_calc_dec_fold_single(&b)) << "byte 0 does not enter";
    // The two bytes left after byte 0 form an incomplete word, filled up with zeros: 09 09 gives
    // 0x0909.
    EXPECT_EQ(bfd_calc_dec_fold_single(&a), 0x0909u);
    EXPECT_EQ(bfd_calc_dec_fold_single(&one), 0u);
    // The batch fold has to agree with the single-value rule: byte 0 stays out there too.
    EXPECT_EQ(fold1(bfd_dec, sizeof(xdec), a), fold1(bfd_dec, sizeof(xdec), b));
    // FNV-1a of the stored form: one byte as it stands, more by the rule.
    EXPECT_EQ(fold1(bfd_dec_fnv1a, sizeof(xdec), one), 0x80u);
    EXPECT_EQ(fold1(bfd_dec_fnv1a, sizeof(xdec), a), ref_fnv({0xC1, 9, 9}));
    const zvrd rd{3, 7, 0x123456789ABCLL};
    // The plain fold keeps the low 32 bits of the third field, so 0x123456789ABC gives 0x56789ABC
    // and the 3 and the 7 have no effect.
    EXPECT_EQ(bfd_calc_rowid_fold_single(&rd), 0x56789ABCu);
    EXPECT_EQ(fold1(bfd_rowid, 16, rd), 0x56789ABCu);
    // FNV-1a takes a 12-byte big-endian form: two bytes for 3, four for 7, six for the last field.
    // Neither the host byte order nor the struct's padding enters.
    EXPECT_EQ(fold1(bfd_rowid_fnv1a, 16, rd), ref_fnv({0, 3, 0, 0, 0, 7, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}));
}

// ---- fixed-width plain folds ----

TEST(BfdPlain, DateTimeGoldenFolds)
{
    // Traced: second + day is 30 + 15 = 45, 20 << 6, 10 << 12, 15 << 17, 3 << 22, and 2024 & 7 is
    // 0; together 0x00DEA52D.
    EXPECT_EQ(fold1(bfd_datetime, 13, tm(2024, 3, 15, 10, 20, 30)), 0x00DEA52Du);
    // The time fold puts hour, minute and second in one byte each from the bottom: 0x0A, 0x14,
    // 0x1E. The date does not enter, as the next case with the same time shows.
    EXPECT_EQ(fold1(bfd_time, 13, tm(2024, 3, 15, 10, 20, 30)), 0x001E140Au);
    EXPECT_EQ(fold1(bfd_time, 13, tm(1, 1, 1, 10, 20, 30, 0x1FF)), 0xFF1E140Au) << "fraction byte 0 on top";
    // Fraction low byte 0xFF keeps only three bits at 29-31; second + day may carry.
    const uint32_t want = (59u + 31u) | 59u << 6 | 23u << 12 | 31u << 17 | 12u << 22 | (2023u & 7u) << 26 | 7u << 29;
    EXPECT_EQ(fold1(bfd_datetime, 13, tm(2023, 12, 31, 23, 59, 59, 0xFF)), want);
    // With a zero time only the date parts are left, and the day appears twice: in the low bits,
    // where the second is 0, and at bit 17.
    EXPECT_EQ(fold1(bfd_date, 13, tm(2023, 12, 31, 0, 0, 0)), 31u | 31u << 17 | 12u << 22 | (2023u & 7u) << 26);
    EXPECT_EQ(fold1(bfd_date, 13, tm(-1, 1, 2, 0, 0, 0)), 2u | 2u << 17 | 1u << 22 | 7u << 26) << "year -1: low bits 111";
    // Four bytes are hashed: the year as two, low byte first (2024 is 0x07E8), then month and day.
    // The hour 10 in the value does not change the result.
    EXPECT_EQ(fold1(bfd_date_fnv1a, 13, tm(2024, 3, 15, 10, 0, 0)), ref_fnv({0xE8, 0x07, 3, 15}));
}

TEST(BfdPlain, DoublesIntervalsAndChar1)
{
    // 1.5 is 0x3FF8000000000000, so its high word plus its low word is 0x3FF80000.
    EXPECT_EQ(fold1(bfd_double, 8, 1.5), 0x3FF80000u);
    // Magnitudes up to and including 1e-15 count as zero in all three double folds, whatever their
    // sign; 2e-15 below is the first value tried that keeps its bits.
    for (double z : {0.0, -0.0, 1e-16, -1e-15, 1e-15}) {
        EXPECT_EQ(fold1(bfd_double, 8, z), 0u) << z;
        EXPECT_EQ(fold1(bfd_double_lpq, 8, z), 0u) << z;
        EXPECT_EQ(fold1(bfd_double_fnv1a, 8, z), 0u) << z;
    }
    EXPECT_NE(fold1(bfd_double, 8, 2e-15), 0u);
    uint64_t bits;
    const double x = 2e-15;
    std::memcpy(&bits, &x, 8);
    // The plain fold adds both words modulo 2^32.
    EXPECT_EQ(fold1(bfd_double, 8, x), static_cast<uint32_t>(bits) + static_cast<uint32_t>(bits >> 32));
    // The alternative adds only bits 16 to 31 of the low word to the high word, so it parts from
    // the plain fold once the low word is not zero.
    EXPECT_EQ(fold1(bfd_double_lpq, 8, x), static_cast<uint32_t>(bits >> 32) + ((bits >> 16) & 0xFFFF));
    EXPECT_EQ(fold1(bfd_double_fnv1a, 8, x), ref_fnv(bytes_of(x)));

    const int32_t ym[3] = {3, 5, 2};
    // The second field sits in the low bits and the first at bit 4: 5 | 48 = 53. The third field,
    // 2, is left out here but is hashed by the FNV-1a fold.
    EXPECT_EQ(fold1(bfd_ivym, 12, ym), 5u | 3u << 4);
    EXPECT_EQ(fold1(bfd_ivym_fnv1a, 12, ym), ref_fnv(bytes_of(ym)));
    // The two intervals differ only in the fifth field, the microseconds. The plain fold cannot
    // tell them apart, the FNV-1a fold must.
    const int32_t dt1[6] = {2, 3, 4, 1, 0, 9}, dt15[6] = {2, 3, 4, 1, 500000, 9};
    // Traced: second 1, minute 4 << 6 = 256, hour 3 << 12 = 12288, day 2 << 18 = 524288, together
    // 536833.
    EXPECT_EQ(fold1(bfd_ivdt, 24, dt1), 1u | 4u << 6 | 3u << 12 | 2u << 18);
    EXPECT_EQ(fold1(bfd_ivdt, 24, dt1), fold1(bfd_ivdt, 24, dt15)) << "microseconds ignored";
    EXPECT_NE(fold1(bfd_ivdt_fnv1a, 24, dt1), fold1(bfd_ivdt_fnv1a, 24, dt15));
    EXPECT_EQ(fold1(bfd_ivdt_fnv1a, 24, dt15), ref_fnv(bytes_of(dt15)));

    // bfd_ge4 / bfd_ge4_fnv1a fold the four bytes whatever they hold: the
    // pattern 00 00 00 80 gives 0x80000000 and, by the FNV-1a rule, 128 x
    // 16777619 (an INTEGER's -2147483648).  REAL takes bfd_float /
    // bfd_float_fnv1a, which fold that pattern, -0.0, as +0.0.
    EXPECT_EQ(fold1(bfd_ge4, 4, -0.0f), 0x80000000u);
    EXPECT_EQ(fold1(bfd_ge4, 4, 0.0f), 0u);
    EXPECT_EQ(fold1(bfd_ge4, 4, 1.5f), 0x3FC00000u);
    EXPECT_EQ(fold1(bfd_ge4_fnv1a, 4, -0.0f), 0x8000C980u);
    EXPECT_EQ(fold1(bfd_ge4_fnv1a, 4, 0.0f), 0u);
    EXPECT_EQ(fold1(bfd_float, 4, -0.0f), 0u);
    EXPECT_EQ(fold1(bfd_float, 4, 1.5f), 0x3FC00000u);
    EXPECT_EQ(fold1(bfd_float_fnv1a, 4, -0.0f), 0u);

    char a[] = "a", blank[] = " ";
    // An element that begins 0, 1 folds as a blank, 32, even with a null text pointer, so an empty
    // string and a blank hash alike. The text is held by pointer, so the arrays must outlive the
    // folds.
    const bdta3_colstr s_empty{0, 1, nullptr}, s_blank{0, 1, blank}, s_a{1, 0, a};
    EXPECT_EQ(fold1(bfd_char1, 16, s_empty), 32u);
    EXPECT_EQ(fold1(bfd_char1, 16, s_blank), 32u);
    EXPECT_EQ(fold1(bfd_char1, 16, s_a), 97u);
}

// A type descriptor with just type and length set; all else is zero.
ntype nt_of(uint16_t type, uint16_t len)
{
    ntype t{};
    t.type = type;
    t.len = len;
    return t;
}

// REAL and DOUBLE zeros of either sign compare equal, so every fold a
// selector gives them folds both as +0.0 (0 in both families), in each of
// the frame's loops; the other values keep their folds (REAL's bit pattern,
// an INTEGER's -2147483648 included).
TEST(BfdSignedZero, BothZerosFoldAsZeroUnderEverySelector)
{
    const ntype real = nt_of(NTYPE_REAL, 4), dbl = nt_of(NTYPE_DOUBLE, 8);
    const struct {
        const char* what;
        bfd_fold_fn f;
        uint32_t stride;
        uint32_t none;  // a row without a value
        uint32_t other; // the fold of 1.5
    } rows[] = {
        {"REAL primary", bfd_get_fold_fun(NTYPE_REAL, 0), 4, 0, 0x3FC00000u},
        {"REAL with length", bfd_get_fold_fun_with_len(&real, 0), 4, 0, 0x3FC00000u},
        {"REAL second", bfd_get_fold_fun2(NTYPE_REAL, 0), 4, kNone, ref_fnv({0x00, 0x00, 0xC0, 0x3F})},
        {"REAL third", bfd_get_fold_fun3(NTYPE_REAL, 0x100), 4, kNone, ref_fnv({0x00, 0x00, 0xC0, 0x3F})},
        {"DOUBLE primary", bfd_get_fold_fun(NTYPE_DOUBLE, 0), 8, 0, 0x3FF80000u},
        {"DOUBLE alternative", bfd_double_lpq, 8, 0, 0x3FF80000u},
        {"DOUBLE with length", bfd_get_fold_fun_with_len(&dbl, 0), 8, 0, 0x3FF80000u},
        {"DOUBLE second", bfd_get_fold_fun2(NTYPE_DOUBLE, 0), 8, kNone,
         ref_fnv({0, 0, 0, 0, 0, 0, 0xF8, 0x3F})},
        {"DOUBLE third", bfd_get_fold_fun3(NTYPE_DOUBLE, 0), 8, kNone, ref_fnv({0, 0, 0, 0, 0, 0, 0xF8, 0x3F})},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_NE(r.f, nullptr);
        Col c(r.stride);
        // The literal's type must match the stride, because add() copies raw bytes: a double in a
        // 4-byte column would lose its high half, where sign and exponent are.
        if (r.stride == 4) {
            c.add(-0.0f);
            c.add(0.0f);
            c.add(1.5f);
            // The NULL row still holds -0.0. With all_not_null set its status is ignored and the
            // element folds to 0, while the FNV-1a folds otherwise answer kNone.
            c.add(-0.0f, 0); // NULL
        } else {
            c.add(-0.0);
            c.add(0.0);
            c.add(1.5);
            c.add(-0.0, 0);
        }
        // The map starts with the NULL row and visits rows 0 and 2 twice, so a fold that wrote by
        // element index instead of logical row would fail.
        c.map = {3, 0, 2, 1, 0, 2};
        EXPECT_EQ(c.fold(r.f), (std::vector<uint32_t>{0, 0, r.other, r.none}));
        EXPECT_EQ(c.fold(r.f, true), (std::vector<uint32_t>{0, 0, r.other, 0}));
        EXPECT_EQ(c.fold(r.f, false, true), (std::vector<uint32_t>{r.none, 0, r.other, 0, 0, r.other}));
        EXPECT_EQ(c.fold(r.f, true, true), (std::vector<uint32_t>{0, 0, r.other, 0, 0, r.other}));
    }
    // An INTEGER keeps its bit pattern: -2147483648 is no zero.
    EXPECT_EQ(fold1(bfd_get_fold_fun(NTYPE_INT, 0), 4, INT32_MIN), 0x80000000u);
    EXPECT_EQ(fold1(bfd_get_fold_fun2(NTYPE_INT, 0), 4, INT32_MIN), 0x8000C980u);
}

// The comparators call every NaN equal to every other NaN, whatever its sign
// or payload (and after every number), so each selector's fold gives every
// NaN pattern the fold of the one quiet NaN, 0x7FC00000 for a REAL and
// 0x7FF8000000000000 for a DOUBLE, in each of the frame's loops, while the
// neighbouring numbers (the infinities, the largest finite value) keep the
// folds of their own bits.  Expected folds worked out by hand: the plain
// REAL fold is the pattern, the plain DOUBLE folds take high word + low word
// (0x7FF80000 + 0) or high word + bits 16-31 (0x7FF80000 + 0); FNV-1a of
// 00 00 C0 7F is 0x80DBCD2D and of 00 00 00 00 00 00 F8 7F is 0x81661635.
TEST(BfdNan, EveryNanFoldsAsTheQuietNanUnderEverySelector)
{
    const ntype real = nt_of(NTYPE_REAL, 4), dbl = nt_of(NTYPE_DOUBLE, 8);
    // The patterns are kept as integers, since moving a signalling NaN through a floating-point
    // register can turn it into a quiet one and lose the case.
    const std::vector<uint32_t> real_nans = {
        0x7FC00000u, // the quiet NaN itself
        0xFFC00000u, // negative quiet NaN (what 0.0 / 0.0 gives on x86)
        0x7F800001u, // signalling, payload 1
        0x7FA00000u, // signalling, high payload bit
        0x7FC00001u, // quiet with a payload
        0x7FFFFFFFu, // every payload bit
        0xFFFFFFFFu, // negative, every payload bit
        0xFF800001u, // negative signalling
    };
    const std::vector<uint64_t> double_nans = {
        0x7FF8000000000000ull, 0xFFF8000000000000ull, 0x7FF0000000000001ull, 0x7FF4000000000000ull,
        0x7FF8000000000001ull, 0x7FFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, 0xFFF0000000000001ull,
    };
    // Numbers beside the NaNs keep the folds of their own bits.
    const std::vector<uint32_t> real_numbers = {0x7F800000u, 0xFF800000u, 0x7F7FFFFFu};
    const std::vector<uint64_t> double_numbers = {0x7FF0000000000000ull, 0xFFF0000000000000ull,
                                                  0x7FEFFFFFFFFFFFFFull};
    const std::vector<uint32_t> real_plain = {0x7F800000u, 0xFF800000u, 0x7F7FFFFFu};
    const std::vector<uint32_t> real_fnv = {0x803DFC6Du, ref_fnv({0x00, 0x00, 0x80, 0xFF}),
                                            ref_fnv({0xFF, 0xFF, 0x7F, 0x7F})};
    // The sum of the last entry wraps: 0x7FEFFFFF + 0xFFFFFFFF is 0x7FEFFFFE modulo 2^32.
    const std::vector<uint32_t> double_plain = {0x7FF00000u, 0xFFF00000u, 0x7FEFFFFFu + 0xFFFFFFFFu};
    // Here only bits 16 to 31 of the low word are added, so the last entry is 0x7FEFFFFF + 0xFFFF
    // = 0x7FF0FFFE.
    const std::vector<uint32_t> double_lpq = {0x7FF00000u, 0xFFF00000u, 0x7FEFFFFFu + 0xFFFFu};
    const std::vector<uint32_t> double_fnv = {0x81528E7Du, ref_fnv({0, 0, 0, 0, 0, 0, 0xF0, 0xFF}),
                                              ref_fnv({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0x7F})};
    // Ties the hand-worked first entries of the two FNV-1a vectors to the reference function.
    EXPECT_EQ(real_fnv[0], ref_fnv({0x00, 0x00, 0x80, 0x7F}));
    EXPECT_EQ(double_fnv[0], ref_fnv({0, 0, 0, 0, 0, 0, 0xF0, 0x7F}));

    const struct {
        const char* what;
        bfd_fold_fn f;
        bool is_double;
        uint32_t none; // a row without a value
        uint32_t nan;  // the fold of every NaN
        const std::vector<uint32_t>* numbers;
    } rows[] = {
        {"REAL primary", bfd_get_fold_fun(NTYPE_REAL, 0), false, 0, 0x7FC00000u, &real_plain},
        {"REAL with length", bfd_get_fold_fun_with_len(&real, 0), false, 0, 0x7FC00000u, &real_plain},
        {"REAL second", bfd_get_fold_fun2(NTYPE_REAL, 0), false, kNone, 0x80DBCD2Du, &real_fnv},
        {"REAL third", bfd_get_fold_fun3(NTYPE_REAL, 0x200), false, kNone, 0x80DBCD2Du, &real_fnv},
        {"DOUBLE primary", bfd_get_fold_fun(NTYPE_DOUBLE, 0), true, 0, 0x7FF80000u, &double_plain},
        {"DOUBLE alternative", bfd_double_lpq, true, 0, 0x7FF80000u, &double_lpq},
        {"DOUBLE with length", bfd_get_fold_fun_with_len(&dbl, 0), true, 0, 0x7FF80000u, &double_plain},
        {"DOUBLE second", bfd_get_fold_fun2(NTYPE_DOUBLE, 0), true, kNone, 0x81661635u, &double_fnv},
        {"DOUBLE third", bfd_get_fold_fun3(NTYPE_DOUBLE, 0), true, kNone, 0x81661635u, &double_fnv},
        // bfd_ge4_fnv1a hands an 8-byte element to bfd_double_fnv1a.
        {"bfd_ge4_fnv1a at 8 bytes", bfd_ge4_fnv1a, true, kNone, 0x81661635u, &double_fnv},
    };
    EXPECT_EQ(ref_fnv({0x00, 0x00, 0xC0, 0x7F}), 0x80DBCD2Du);
    EXPECT_EQ(ref_fnv({0, 0, 0, 0, 0, 0, 0xF8, 0x7F}), 0x81661635u);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_NE(r.f, nullptr);
        // Row order is fixed: eight NaNs, three numbers, one NULL row, twelve in all. The expected
        // vectors are put together in the same order.
        Col c(r.is_double ? 8 : 4);
        const size_t n_nan = r.is_double ? double_nans.size() : real_nans.size();
        for (size_t i = 0; i < n_nan; i++) {
            if (r.is_double)
                c.add(double_nans[i]);
            else
                c.add(real_nans[i]);
        }
        for (size_t i = 0; i < 3; i++) {
            if (r.is_double)
                c.add(double_numbers[i]);
            else
                c.add(real_numbers[i]);
        }
        if (r.is_double)
            c.add(double_nans[1], 0); // NULL
        else
            c.add(real_nans[1], 0);
        std::vector<uint32_t> want(n_nan, r.nan);
        want.insert(want.end(), r.numbers->begin(), r.numbers->end());
        // The two expectations part only at the last row, the NULL one, so the copy is taken
        // before either of them gets its final word.
        std::vector<uint32_t> want_all = want;
        want.push_back(r.none);
        want_all.push_back(r.nan); // all_not_null: the NULL row's NaN element is folded
        EXPECT_EQ(c.fold(r.f), want);
        EXPECT_EQ(c.fold(r.f, true), want_all);
        // Through a row map that visits the rows backwards.
        c.map.clear();
        // The test before the decrement lets the unsigned index run from 11 down to 0 without
        // wrapping. The expected words are then the forward ones reversed.
        for (size_t i = want.size(); i-- > 0;) c.map.push_back(static_cast<uint16_t>(i));
        const std::vector<uint32_t> back(want.rbegin(), want.rend());
        const std::vector<uint32_t> back_all(want_all.rbegin(), want_all.rend());
        EXPECT_EQ(c.fold(r.f, false, true), back);
        EXPECT_EQ(c.fold(r.f, true, true), back_all);
    }
    // An INTEGER keeps its bit pattern where a REAL's would be a NaN.
    EXPECT_EQ(fold1(bfd_get_fold_fun(NTYPE_INT, 0), 4, int32_t{-1}), 0xFFFFFFFFu);
    EXPECT_EQ(fold1(bfd_get_fold_fun2(NTYPE_INT, 0), 4, int32_t{-1}), ref_fnv({0xFF, 0xFF, 0xFF, 0xFF}));
    // The plain BIGINT fold is the low word, so -1 gives all ones, although the same eight bytes
    // would be a NaN as a DOUBLE.
    EXPECT_EQ(fold1(bfd_get_fold_fun(NTYPE_BIGINT, 0), 8, int64_t{-1}), 0xFFFFFFFFu);
}

// bfd_int64 and bfd_ge4 take the first four bytes of each element at the
// column's element size (8 or 4), in every loop: 37 rows (vector loops and
// their tails), status bytes 0, 1, 2, 5, 6, with and without all_not_null,
// with and without a row map.
TEST(BfdFold, FirstWordsAtTheElementSize)
{
    for (uint32_t stride : {8u, 4u}) {
        for (bfd_fold_fn f : {bfd_int64, bfd_ge4}) {
            Col c(stride);
            std::vector<uint32_t> low;
            for (int i = 0; i < 37; i++) {
                // The odd 64-bit multiplier gives both halves of each element varied bits, so
                // taking the high word or stepping by the wrong element size shows up.
                const uint64_t v = 0x9E3779B97F4A7C15ull * static_cast<uint64_t>(i + 1);
                // The first matching condition wins. Row 1 gets 0, row 3 gets 5, row 4 gets 6, row
                // 5 gets 2, and row 11, where i % 5 is 1, gets 0; rows that match nothing get 1.
                const uint8_t st = i % 5 == 1 ? 0 : i % 7 == 3 ? 5 : i % 11 == 4 ? 6 : i % 13 == 5 ? 2 : 1;
                if (stride == 8)
                    c.add(v, st);
                else
                    c.add(static_cast<uint32_t>(v), st);
                low.push_back(static_cast<uint32_t>(v));
            }
            const std::vector<uint32_t> dense = c.fold(f, true), nulls = c.fold(f, false);
            EXPECT_EQ(dense, low) << "all_not_null: every element's low word";
            for (size_t i = 0; i < low.size(); i++)
                EXPECT_EQ(nulls[i], c.status[i] == 1 ? low[i] : 0u) << "row " << i;
            // Takes in the last element, a repeated one, and both kinds of row: elements 0 and 35
            // have values, while 36, 1 and 3 do not and must give 0 through the map as well.
            c.map = {36, 0, 1, 1, 35, 3};
            const std::vector<uint32_t> mapped = c.fold(f, false, true);
            for (size_t i = 0; i < c.map.size(); i++)
                EXPECT_EQ(mapped[i], nulls[c.map[i]]) << "logical row " << i;
        }
    }
}

// ---- the frame ----

struct FoldCase {
    // Also used as the test's name suffix, so it may hold only letters, digits and underscores and
    // must be unique in the list.
    const char* name;
    bfd_fold_fn f;
    // The word expected for a row without a value: 0 for the plain folds, kNone for the FNV-1a
    // ones.
    uint32_t none;
};

class BfdFrame : public ::testing::TestWithParam<FoldCase> {};

// Runs each fold through the four combinations of all_not_null and row map. The unmapped results
// serve as the reference for the mapped ones.
TEST_P(BfdFrame, FourLoopsNullRowsAndRowMap)
{
    const FoldCase& fc = GetParam();
    // These folds read 13-byte date/time elements, the others 4-byte integers. A date/time fold
    // added to the list below must be named here too, or it would get a column of the wrong width.
    const bool time = fc.f == bfd_time || fc.f == bfd_time_with_tz || fc.f == bfd_datetime_with_tz ||
                      fc.f == bfd_time_fnv1a || fc.f == bfd_datetime_fnv1a || fc.f == bfd_time_with_tz_fnv1a ||
                      fc.f == bfd_datetime_with_tz_fnv1a || fc.f == bfd_date || fc.f == bfd_datetime;
    Col c(time ? 13 : 4);
    for (int i = 0; i < 6; i++) {
        // Rows 1, 3 and 4 have no value, each with a different status byte (0, 5 and 6).
        const uint8_t st = i == 1 ? 0 : i == 3 ? 5 : i == 4 ? 6 : 1;
        if (time)
            c.add(tm(2020 + i, 1 + i, 3 + i, 4 + i, 5 + i, 6 + i, 1000u * i, static_cast<int16_t>(60 * i)), st);
        else
            c.add(int32_t{0x01020304 * (i + 1)}, st);
    }
    // The result is empty by construction; what counts is the check inside fold() that a call with
    // no rows returns 0 and writes nothing.
    EXPECT_TRUE(c.fold(fc.f, false, false, 0).empty());
    const std::vector<uint32_t> dense = c.fold(fc.f, true);
    const std::vector<uint32_t> nulls = c.fold(fc.f, false);
    for (int i = 0; i < 6; i++) {
        if (i == 1 || i == 3 || i == 4)
            EXPECT_EQ(nulls[i], fc.none) << fc.name << " row " << i << " has no value";
        else
            EXPECT_EQ(nulls[i], dense[i]) << fc.name << " row " << i;
    }
    // Row 1 has status 0 but a nonzero element. Its dense fold must differ from the no-value word,
    // or the comparison of the two modes would prove nothing.
    EXPECT_NE(dense[1], fc.none) << "all_not_null folds the element whatever its status byte";
    // Seven logical rows over six elements: 5 and 2 repeat, 4 is never visited, and 1 and 3 are
    // rows without a value.
    c.map = {5, 1, 5, 0, 3, 2, 2};
    const std::vector<uint32_t> dmap = c.fold(fc.f, true, true), nmap = c.fold(fc.f, false, true);
    for (size_t i = 0; i < c.map.size(); i++) {
        EXPECT_EQ(dmap[i], dense[c.map[i]]) << fc.name << " logical " << i;
        EXPECT_EQ(nmap[i], nulls[c.map[i]]) << fc.name << " logical " << i;
    }
}

// The third argument follows the family: plain folds expect 0 for a row without a value, FNV-1a
// folds kNone.
INSTANTIATE_TEST_SUITE_P(Members, BfdFrame,
                         ::testing::Values(FoldCase{"l4", bfd_l4, 0}, FoldCase{"ge4", bfd_ge4, 0},
                                           FoldCase{"l4_fnv1a", bfd_l4_fnv1a, kNone},
                                           FoldCase{"ge4_fnv1a", bfd_ge4_fnv1a, kNone},
                                           FoldCase{"time", bfd_time, 0}, FoldCase{"date", bfd_date, 0},
                                           FoldCase{"datetime", bfd_datetime, 0},
                                           FoldCase{"time_with_tz", bfd_time_with_tz, 0},
                                           FoldCase{"datetime_with_tz", bfd_datetime_with_tz, 0},
                                           FoldCase{"time_fnv1a", bfd_time_fnv1a, kNone},
                                           FoldCase{"datetime_fnv1a", bfd_datetime_fnv1a, kNone},
                                           FoldCase{"time_with_tz_fnv1a", bfd_time_with_tz_fnv1a, kNone},
                                           FoldCase{"datetime_with_tz_fnv1a", bfd_datetime_with_tz_fnv1a, kNone}),
                         [](const auto& info) { return std::string(info.param.name); });

// In the plain family a NULL and a stored 0 give the same word, so a fold of 0 does not tell
// whether the row has a value.
TEST(BfdL4, ValuesBitForBit)
{
    Col c(4);
    c.add(int32_t{-1});
    c.add(int32_t{77}, 0);
    c.add(int32_t{0});
    EXPECT_EQ(c.fold(bfd_l4), (std::vector<uint32_t>{0xFFFFFFFFu, 0, 0}));
}

// ---- date/time folds of zoned values ----

TEST(BfdZone, TimeWithZoneFoldsTheUtcMinute)
{
    // Each c is the UTC minute of the day: 10:00 at +480 is 600 - 480 = 120, and 01:00 at +480 is
    // 60 - 480 = -420, which wraps to 1020. A value without a zone counts as +480.
    struct {
        zvtime v;
        uint32_t c;
    } cases[] = {
        {tm(1, 1, 1, 10, 0, 0, 0, 480), 120},  {tm(1, 1, 1, 2, 0, 0, 0, 0), 120},
        {tm(1, 1, 1, 10, 0, 0, 0, ZVTIME_TZ_NONE), 120}, {tm(1, 1, 1, 1, 0, 0, 0, 480), 1020},
        {tm(1, 1, 1, 17, 0, 0, 0, 0), 1020},
        // 23:59 at -12:59 is minute 2218 UTC: the calculus's zone fold
        // brings it into the day (778, 12:58), as the comparison does.
        {tm(1, 1, 1, 23, 59, 0, 0, -779), 778}, {tm(1, 1, 1, 12, 58, 0, 0, 0), 778},
    };
    for (const auto& t : cases) {
        EXPECT_EQ(fold1(bfd_time_with_tz, 13, t.v), t.c);
        EXPECT_EQ(fold1(bfd_time_with_tz, 13, t.v), static_cast<uint32_t>(zvtime_time_tz_get_hash_fold(t.v)));
        // The FNV-1a variant weights the minute by 3 and subtracts 1, so minute 120 gives 359.
        EXPECT_EQ(fold1(bfd_time_with_tz_fnv1a, 13, t.v), 3 * t.c - 1);
    }
    // Seconds and microseconds; sub-microsecond parts dropped.
    EXPECT_EQ(fold1(bfd_time_with_tz, 13, tm(1, 1, 1, 2, 0, 7, 1999, 0)), 120u + 7u + 1u);
    // With seconds the variant adds 59 for each: 360 + 413 + 1 - 1 = 773. The 1999 ns count as one
    // microsecond.
    EXPECT_EQ(fold1(bfd_time_with_tz_fnv1a, 13, tm(1, 1, 1, 2, 0, 7, 1999, 0)), 360u + 59u * 7u + 1u - 1u);
}

TEST(BfdZone, TimestampWithZoneFoldsTheUtcInstant)
{
    // One instant written twice: 01:00 at +08:00 on January 2 is 17:00 UTC on January 1, so the
    // conversion has to step the day back as well.
    const zvtime a = tm(2024, 1, 2, 1, 0, 0, 0, 480), b = tm(2024, 1, 1, 17, 0, 0, 0, 0);
    const uint32_t d = static_cast<uint32_t>(zvtime_calc_n_days_from_zero(2024, 1, 1));
    for (bfd_fold_fn f : {bfd_datetime_with_tz, bfd_datetime_with_tz_fnv1a})
        EXPECT_EQ(fold1(f, 13, a), fold1(f, 13, b));
    // The fold is the UTC day number plus the UTC minute, 17 * 60 = 1020; the variant below uses
    // three times the minute, less 1.
    EXPECT_EQ(fold1(bfd_datetime_with_tz, 13, b), d + 1020u);
    EXPECT_EQ(fold1(bfd_datetime_with_tz_fnv1a, 13, b), d + 3060u - 1u);
    // 1000 ns and 1999 ns lie in the same microsecond, so all six folds must give one word for
    // both.
    for (bfd_fold_fn f : {bfd_datetime_with_tz, bfd_datetime_with_tz_fnv1a, bfd_time_with_tz,
                          bfd_time_with_tz_fnv1a, bfd_time_fnv1a, bfd_datetime_fnv1a})
        EXPECT_EQ(fold1(f, 13, tm(2024, 5, 6, 7, 8, 9, 1000, 60)), fold1(f, 13, tm(2024, 5, 6, 7, 8, 9, 1999, 60)));
}

TEST(BfdZone, FnvTimeAndTimestampHashTheExternalForm)
{
    // 2024-03-15 10:20:30.123456789 at +01:00: microseconds 123456 = 0x01E240.
    const zvtime v = tm(2024, 3, 15, 10, 20, 30, 123456789, 60);
    // Ten bytes: year low byte first, month, day, hour, minute, second, then the microseconds in
    // three bytes, low byte first. The nanoseconds below 1000 are dropped.
    EXPECT_EQ(fold1(bfd_datetime_fnv1a, 13, v), ref_fnv({0xE8, 0x07, 3, 15, 10, 20, 30, 0x40, 0xE2, 0x01}));
    EXPECT_EQ(fold1(bfd_time_fnv1a, 13, v), ref_fnv({10, 20, 30, 0x40, 0xE2, 0x01}));
    EXPECT_EQ(fold1(bfd_datetime_fnv1a, 13, v), fold1(bfd_datetime_fnv1a, 13, tm(2024, 3, 15, 10, 20, 30, 123456789, -300)))
        << "zone ignored";
    EXPECT_EQ(fold1(bfd_time_fnv1a, 13, v), fold1(bfd_time_fnv1a, 13, tm(1999, 1, 1, 10, 20, 30, 123456789, 60)))
        << "date ignored";
}

// Random zoned values: the batch folds give the calc folds, and values the
// zone comparators call equal fold alike in both families.
TEST(BfdZone, AgreesWithTheCalcFoldsAndTheComparators)
{
    // The fixed seed makes a failing value appear again on the next run.
    std::mt19937 rng(157);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int n = 0; n < 2000; n++) {
        // Every seventh value has no zone; the others cover offsets from -12:59 to +14:00.
        const int16_t z = n % 7 == 0 ? ZVTIME_TZ_NONE : static_cast<int16_t>(pick(-779, 840));
        // Days stop at 28 so that each month and year drawn gives a real date.
        const zvtime v = tm(pick(1, 9999), pick(1, 12), pick(1, 28), pick(0, 23), pick(0, 59), pick(0, 59),
                            static_cast<uint32_t>(pick(0, 999999999)), z);
        EXPECT_EQ(fold1(bfd_time_with_tz, 13, v), static_cast<uint32_t>(zvtime_time_tz_get_hash_fold(v)));
        EXPECT_EQ(fold1(bfd_time_with_tz_fnv1a, 13, v), static_cast<uint32_t>(zvtime_time_tz_get_hash_fold_fnv1a(v)));
        EXPECT_EQ(fold1(bfd_datetime_with_tz, 13, v), static_cast<uint32_t>(zvtime_datetime_tz_get_hash_fold(v)));
        EXPECT_EQ(fold1(bfd_datetime_with_tz_fnv1a, 13, v),
                  static_cast<uint32_t>(zvtime_datetime_tz_get_hash_fold_fnv1a(v)));
        // The same instant written in another zone.
        const int16_t z2 = static_cast<int16_t>(pick(-779, 840));
        // A value without a zone is read as +480, so the rewritten twin must start from that
        // offset too.
        const int32_t zone = z == ZVTIME_TZ_NONE ? 480 : z;
        const int32_t days = zvtime_calc_n_days_from_zero(v.year, v.month, v.day);
        // Minutes since local midnight in the new zone. This can fall below 0 or go beyond 1439,
        // which the next two lines turn into a day step and a minute of the day.
        const int32_t t = v.hour * 60 + v.minute - zone + z2;
        // Division rounding down, since C++ rounds toward zero: t = -1 must give the day before,
        // and -((1 + 1439) / 1440) is -1; t = -1440 also gives -1, and -1441 gives -2.
        const int32_t dd = days + (t >= 0 ? t / 1440 : -((-t + 1439) / 1440));
        const int32_t mm = ((t % 1440) + 1440) % 1440;
        int32_t y, mo, d;
        zvtime_get_date_by_ndays_from_zero(dd, &y, &mo, &d);
        uint32_t ns;
        // Puts the fraction together from its three low bytes and its high byte, so the twin has
        // the same nanoseconds.
        ns = v.frac_lo[0] | v.frac_lo[1] << 8 | v.frac_lo[2] << 16 | static_cast<uint32_t>(v.frac_hi) << 24;
        const zvtime w = tm(y, mo, d, mm / 60, mm % 60, v.second, ns, z2);
        // Confirms first that the rewritten value really is equal, for otherwise equal folds below
        // would mean nothing.
        ASSERT_EQ(zvtime_time_tz_cmp(v, w, ZVTIME_TZ_NONE), 0);
        ASSERT_EQ(zvtime_datetime_tz_cmp(v, w), 0);
        for (bfd_fold_fn f : {bfd_time_with_tz, bfd_time_with_tz_fnv1a, bfd_datetime_with_tz,
                              bfd_datetime_with_tz_fnv1a})
            EXPECT_EQ(fold1(f, 13, v), fold1(f, 13, w));
    }
}

// ---- values equal under the comparator fold alike ----

// One fixed-width type: its batch element, a random value drawn from a small
// domain (so random pairs are often equal), and a twin: a value the type's
// comparator calls equal whose bytes may differ (fields the comparison does
// not read, -0, padding, scratch past a decimal's stored form).
struct EqCase {
    const char* name;
    uint16_t type;
    uint32_t stride;
    // Writes a fresh value to e, which the caller has zeroed and which is stride bytes long.
    void (*gen)(std::mt19937& rng, uint8_t* e);
    // Changes e in place; the result must still compare equal to what was there.
    void (*twin)(std::mt19937& rng, uint8_t* e);
};

// Both ends are inclusive, so an index into an array of ten takes 0 to 9.
int pick(std::mt19937& rng, int lo, int hi)
{
    return std::uniform_int_distribution<int>(lo, hi)(rng);
}

// Goes through memcpy because an element has no alignment guarantee, such as those 13 bytes apart.
// The buffer must hold sizeof v bytes.
template <class T>
void put(uint8_t* e, const T& v)
{
    std::memcpy(e, &v, sizeof v);
}

template <class T>
T get(const uint8_t* e)
{
    T v;
    std::memcpy(&v, e, sizeof v);
    return v;
}

// Half of the draws multiply by 0x01010101, which spreads a small number over all four bytes; 40
// times it is 0x28282828 and still fits.
void gen_i32(std::mt19937& r, uint8_t* e) { put(e, pick(r, -40, 40) * (pick(r, 0, 1) ? 1 : 0x01010101)); }
void gen_bool(std::mt19937& r, uint8_t* e) { put(e, int32_t{pick(r, 0, 1)}); }
void gen_i64(std::mt19937& r, uint8_t* e)
{
    // The larger multiplier puts the value into both words: 3 becomes 0x0000000300000003. A fold
    // or comparison that skips a half is thus exercised.
    put(e, static_cast<int64_t>(pick(r, -40, 40)) * (pick(r, 0, 1) ? 1 : 0x100000001LL));
}
// For types where the test varies nothing but the value: the twin is a plain byte copy.
void same(std::mt19937&, uint8_t*) {}
// A NaN of random sign and payload, quiet or signalling.
template <class U>
U any_nan(std::mt19937& r, U exp_mask, U frac_mask)
{
    const U sign = U{1} << (8 * sizeof(U) - 1);
    // A zero fraction with a full exponent would be an infinity, so the loop draws until some
    // fraction bit is set.
    U frac = 0;
    while (frac == 0) frac = static_cast<U>((static_cast<uint64_t>(r()) << 32 | r()) & frac_mask);
    return (pick(r, 0, 1) ? sign : U{0}) | exp_mask | frac;
}
void gen_real(std::mt19937& r, uint8_t* e)
{
    const float v[] = {0.0f, -0.0f, 2.5f, 1.5f, -1.5f, 1e-30f, 3.0f, 1e30f, -7.25f, INFINITY};
    // About one draw in eleven is a NaN; the rest come from ten fixed values, so the last index
    // must follow the array's length.
    if (pick(r, 0, 10) == 0)
        put(e, any_nan<uint32_t>(r, 0x7F800000u, 0x007FFFFFu));
    else
        put(e, v[pick(r, 0, 9)]);
}
// Only zeros and NaNs have equal values with other bits: a zero swaps its sign, a NaN gets a new
// sign and payload, and other numbers stay as they are.
void twin_real(std::mt19937& r, uint8_t* e)
{
    const float v = get<float>(e);
    if (v == 0.0f) put(e, std::signbit(v) ? 0.0f : -0.0f);
    if (std::isnan(v)) put(e, any_nan<uint32_t>(r, 0x7F800000u, 0x007FFFFFu));
}
void gen_double(std::mt19937& r, uint8_t* e)
{
    const double v[] = {0.0, -0.0, 1.5, -1.5, 1e-300, 3.0, 1e300, -7.25, INFINITY};
    if (pick(r, 0, 9) == 0)
        put(e, any_nan<uint64_t>(r, 0x7FF0000000000000ull, 0x000FFFFFFFFFFFFFull));
    else
        put(e, v[pick(r, 0, 8)]);
}
void twin_double(std::mt19937& r, uint8_t* e)
{
    const double v = get<double>(e);
    if (v == 0.0) put(e, std::signbit(v) ? 0.0 : -0.0);
    if (std::isnan(v)) put(e, any_nan<uint64_t>(r, 0x7FF0000000000000ull, 0x000FFFFFFFFFFFFFull));
}
void gen_dec(std::mt19937& r, uint8_t* e)
{
    xdec d;
    std::memset(&d, 0, sizeof d);
    const int64_t v = static_cast<int64_t>(pick(r, -30, 30)) * (pick(r, 0, 1) ? 1 : 1000000007LL);
    // A failed assertion here leaves only this helper, not the test, and e keeps the caller's
    // zeros. Such assertions also require the helper to return void.
    ASSERT_EQ(xdec_from_dec_int64(&d, v, static_cast<uint16_t>(pick(r, 0, 3))), 0);
    put(e, d);
}
void twin_dec(std::mt19937& r, uint8_t* e)
{
    xdec d = get<xdec>(e);
    d.ndigits = static_cast<uint8_t>(pick(r, 1, 38)); // header bytes the comparison does not read
    d.reserved = 0x5A;
    // Fills the space after the stored form with random bytes, from index len + 1 on; value[len]
    // keeps its byte. A fold that reads the whole array would then split equal decimals.
    for (size_t k = d.len + 1u; k < sizeof d.value; k++) d.value[k] = static_cast<uint8_t>(pick(r, 0, 255));
    put(e, d);
}
zvtime gen_tm(std::mt19937& r)
{
    // Two choices per date and time field keep equal pairs frequent. The fraction is built from
    // 1000 ns, one whole microsecond, and 0x01000000, which sets the fraction's high byte.
    return tm(pick(r, 2000, 2001), pick(r, 1, 2), pick(r, 1, 2), pick(r, 0, 1), pick(r, 0, 1), pick(r, 0, 1),
              static_cast<uint32_t>(pick(r, 0, 1) * 1000 + pick(r, 0, 1) * 0x01000000), static_cast<int16_t>(pick(r, -60, 60)));
}
void gen_time(std::mt19937& r, uint8_t* e) { put(e, gen_tm(r)); }
void twin_date(std::mt19937& r, uint8_t* e)
{
    const zvtime v = get<zvtime>(e);
    put(e, tm(v.year, v.month, v.day, 0, 0, 0, 0, ZVTIME_TZ_NONE)); // a DATE holds no time
    (void)r;
}
void twin_time(std::mt19937& r, uint8_t* e)
{
    // A TIME comparison does not look at date or zone, so both are drawn anew while the time of
    // day and the full fraction are kept.
    const zvtime v = get<zvtime>(e);
    put(e, tm(pick(r, 1, 9999), pick(r, 1, 12), pick(r, 1, 28), v.hour, v.minute, v.second, static_cast<uint32_t>(rvi::calc::zvtime_frac(v)),
              static_cast<int16_t>(pick(r, -700, 700))));
}
void twin_stamp(std::mt19937& r, uint8_t* e)
{
    zvtime v = get<zvtime>(e);
    zvtime_set_tz(&v, static_cast<int16_t>(pick(r, -700, 700))); // the zone does not enter the comparison
    put(e, v);
}
void gen_ivym(std::mt19937& r, uint8_t* e)
{
    // Dividing -11..11 by 5 rounds toward zero and yields -2..2, with 0 the most frequent. The
    // third field is the same in all rows, as the FNV-1a fold hashes it too.
    put(e, interval_ym{pick(r, -2, 2), pick(r, -11, 11) / 5, 0x00020001u});
}
void gen_ivdt(std::mt19937& r, uint8_t* e)
{
    // The fifth field is either zero or half a second, which the plain fold ignores and the FNV-1a
    // fold does not.
    put(e, interval_dt{pick(r, -1, 1), pick(r, 0, 1), pick(r, 0, 1), pick(r, 0, 1), pick(r, 0, 1) * 500000, 0x00060203u});
}
void gen_rowid(std::mt19937& r, uint8_t* e)
{
    std::memset(e, 0, 16);
    // The multiplier 0x100000000 gives values whose low word is 0. They share a plain fold with 0
    // though they differ, which is allowed: only equal rows must agree.
    put(e, zvrd{static_cast<uint16_t>(pick(r, 0, 1)), static_cast<uint32_t>(pick(r, 0, 1)),
                pick(r, 0, 3) * (pick(r, 0, 1) ? 1LL : 0x100000000LL)});
}
void twin_rowid(std::mt19937& r, uint8_t* e)
{
    // Bytes 2 and 3 lie between the 16-bit and the 32-bit field, so random content there must
    // reach neither the comparison nor a fold.
    e[2] = static_cast<uint8_t>(pick(r, 0, 255)); // padding after the node number
    e[3] = static_cast<uint8_t>(pick(r, 0, 255));
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EqCase; without it a case would be printed as raw bytes.
void PrintTo(const EqCase& c, std::ostream* os)
{
    *os << c.name;
}

class BfdEqual : public ::testing::TestWithParam<EqCase> {};

// Random values with deliberate twins: wherever the type's batch comparator
// answers 0, every fold a selector gives for the type (plain, length-aware
// and FNV-1a) gives the two rows one fold.
TEST_P(BfdEqual, ValuesEqualUnderTheComparatorFoldAlike)
{
    const EqCase& ec = GetParam();
    const dta_cmp_fn cmp = sort2_cmp_fun_cluster[ec.type];
    ASSERT_NE(cmp, nullptr);
    ntype nt{};
    nt.type = ec.type;
    nt.len = static_cast<uint16_t>(ec.stride);
    // Collects what the selectors offer for the type. One may answer null, which is skipped, but
    // at least one fold must remain.
    std::vector<bfd_fold_fn> folds;
    for (bfd_fold_fn f : {bfd_get_fold_fun(ec.type, 0), bfd_get_fold_fun_with_len(&nt, 0),
                          bfd_get_fold_fun2(ec.type, 0), bfd_get_fold_fun3(ec.type, 0)})
        if (f != nullptr) folds.push_back(f);
    ASSERT_FALSE(folds.empty());

    // The type number is part of the seed, so each type has its own sequence, the same on each
    // run.
    std::mt19937 rng(157u + ec.type);
    constexpr int kN = 300;
    Col c(ec.stride);
    std::vector<uint8_t> e(ec.stride);
    for (int i = 0; i < kN; i++) {
        std::fill(e.begin(), e.end(), 0);
        // Rows 2, 5, 8 and so on are twins, 100 of the 300. The first comes at i = 2, so there is
        // always an earlier row to copy, which may itself be a twin.
        if (i % 3 == 2) { // the twin of an earlier row
            const size_t from = static_cast<size_t>(pick(rng, 0, i - 1)) * ec.stride;
            std::memcpy(e.data(), c.vals.data() + from, ec.stride);
            ec.twin(rng, e.data());
            // Checks the twin function before the folds are judged: a twin that compares unequal
            // is an error in the test data.
            ASSERT_EQ(cmp(nullptr, e.data(), c.vals.data() + from, 0), 0) << ec.name << ": the twin is equal";
        } else {
            ec.gen(rng, e.data());
        }
        // Appends the raw element directly, since its type is known only at run time and add()
        // needs a typed value. The status entry must be added along with it.
        c.vals.insert(c.vals.end(), e.begin(), e.end());
        c.status.push_back(1);
    }
    int equal_pairs = 0;
    for (bfd_fold_fn f : folds) {
        const std::vector<uint32_t> h = c.fold(f, true);
        for (int i = 0; i < kN; i++)
            for (int j = i + 1; j < kN; j++) {
                const uint8_t* a = c.vals.data() + static_cast<size_t>(i) * ec.stride;
                const uint8_t* b = c.vals.data() + static_cast<size_t>(j) * ec.stride;
                // Only one direction is tested: equal rows need one fold, while unequal rows may
                // collide.
                if (cmp(nullptr, a, b, 0) != 0) continue;
                equal_pairs++;
                ASSERT_EQ(h[i], h[j]) << ec.name << ": rows " << i << " and " << j << " compare equal";
            }
    }
    // The count is summed over all folds, each of which meets the same pairs again. It guards
    // against a run that passes because hardly any pair was compared.
    EXPECT_GT(equal_pairs, kN) << "the domain is small enough to give many equal pairs";
}

// A new fixed-width type needs its element size, a generator with a small domain, and a twin that
// varies just what its comparator ignores; use same when there is nothing to vary.
INSTANTIATE_TEST_SUITE_P(
    FixedWidth, BfdEqual,
    ::testing::Values(EqCase{"bit", NTYPE_BIT, 4, gen_bool, same}, EqCase{"tinyint", NTYPE_TINYINT, 4, gen_i32, same},
                      EqCase{"smallint", NTYPE_SMALLINT, 4, gen_i32, same}, EqCase{"int", NTYPE_INT, 4, gen_i32, same},
                      EqCase{"bigint", NTYPE_BIGINT, 8, gen_i64, same},
                      EqCase{"boolean", NTYPE_BOOLEAN, 4, gen_bool, same},
                      EqCase{"real", NTYPE_REAL, 4, gen_real, twin_real},
                      EqCase{"double", NTYPE_DOUBLE, 8, gen_double, twin_double},
                      EqCase{"dec", NTYPE_DEC, sizeof(xdec), gen_dec, twin_dec},
                      EqCase{"dec4", NTYPE_DEC4, sizeof(xdec), gen_dec, twin_dec},
                      EqCase{"dec8", NTYPE_DEC8, sizeof(xdec), gen_dec, twin_dec},
                      EqCase{"date", NTYPE_DATE, 13, gen_time, twin_date},
                      EqCase{"time", NTYPE_TIME, 13, gen_time, twin_time},
                      EqCase{"timestamp", NTYPE_TIMESTAMP, 13, gen_time, twin_stamp},
                      EqCase{"timestamp2", NTYPE_TIMESTAMP2, 13, gen_time, twin_stamp},
                      EqCase{"ivym", NTYPE_IVYM, 12, gen_ivym, same}, EqCase{"ivdt", NTYPE_IVDT, 24, gen_ivdt, same},
                      EqCase{"rowid", NTYPE_ROWID, 16, gen_rowid, twin_rowid}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace rvi_t_bfd_fold_test
