// Type helpers: descriptor types, column and display sizes, the mappings between
// application, server and concise types, and the predicates.

#include "conv/rvi_types.h"

#include <gtest/gtest.h>

namespace rvi_t_types_test { // own names: the test programs are unity builds

namespace {

// Packs an interval's scale word: the fraction in bits 0 to 3, the leading precision in bits 4 to
// 7, the kind above them. tw(6, 2, 6) is 1536 + 32 + 6 = 1574. lead and frac must stay within 0 to
// 15, or they spill into the next field.
constexpr int32_t tw(int32_t kind, int32_t lead, int32_t frac)
{
    return kind * 256 + lead * 16 + frac;
}

dtype_info dt(int32_t type, int32_t len, int32_t scale, const dtype_class* cls = nullptr)
{
    return dtype_info{type, len, scale, cls};
}

// Each row feeds one dtype_info to three helpers: the descriptor block, the column size and the
// display size. The lengths follow from the text form: DAY(2) TO SECOND(6) takes 2 digits, 9 for "
// hh:mm:ss" and 7 for the point and fraction, 18 in all, and without a fraction 11. TIMESTAMP(6)
// is 19 + 7 = 26.
TEST(DescType, Table)
{
    // The rows keep pointers to these two, so they must stay alive until the loop below has
    // finished.
    const dtype_class collection{4}, plain_class{1};
    struct {
        dtype_info in;
        // Matters for DEC without precision: with 1 the row expects type 11 with octet length 8
        // and display size 54, with 0 type 9 with 42 for both.
        int32_t dec2doub;
        desc_type_info want;  // type, concise, precision, scale, code, length, octet, lead
        int64_t column_size;  // -1: not checked
        int64_t display_size; // -1: not checked
        const char* why;
    } rows[] = {
        {dt(21, 24, tw(6, 2, 6)), 0, {51, 109, 6, 6, 10, 18, 24, 2}, 18, 56, "INTERVAL DAY(2) TO SECOND(6)"},
        {dt(21, 24, tw(6, 2, 0)), 0, {51, 109, 0, 0, 10, 11, 24, 2}, 11, 56, "INTERVAL DAY(2) TO SECOND(0)"},
        {dt(20, 12, tw(1, 9, 0)), 0, {51, 106, 0, 0, 7, 12, 12, 9}, 12, 40, "INTERVAL YEAR(9) TO MONTH"},
        {dt(21, 24, tw(12, 2, 3)), 0, {51, 105, 3, 3, 6, 6, 24, 2}, 6, 33, "INTERVAL SECOND(2,3)"},
        {dt(21, 24, tw(11, 2, 0)), 0, {51, 112, 0, 0, 13, 5, 24, 2}, 5, 53, "MINUTE TO SECOND(0)"},
        {dt(21, 24, tw(13, 2, 0)), 0, {51, 0, 0, 0, 0, 27, 24, 2}, 27, 27, "a kind above 12"},
        {dt(16, 8, 6), 0, {50, 16, 6, 6, 3, 26, 8, 0}, 26, 26, "TIMESTAMP(6)"},
        {dt(16, 8, 0x1006), 0, {50, 16, 6, 6, 3, 26, 8, 0}, 26, 26, "flags above bit 11 ignored"},
        {dt(26, 9, 0), 0, {50, 16, 0, 0, 3, 19, 9, 0}, 19, 19, "TIMESTAMP(0), nanosecond form"},
        {dt(15, 5, 0), 0, {50, 15, 0, 0, 2, 8, 5, 0}, 8, 8, "TIME(0)"},
        {dt(15, 5, 3), 0, {50, 15, 3, 3, 2, 12, 5, 0}, 12, 12, "TIME(3)"},
        {dt(14, 3, 0), 0, {50, 14, 0, 0, 1, 10, 3, 0}, 10, 10, "DATE"},
        {dt(9, 0, 0), 1, {11, 11, 53, 0, 0, 53, 8, 0}, 0, 54, "DEC without precision as DOUBLE"},
        {dt(9, 0, 0), 0, {9, 9, 0, 0, 0, 0, 42, 0}, 0, 42, "DEC without precision"},
        {dt(9, 10, 2), 0, {9, 9, 10, 2, 0, 10, 12, 0}, 10, 12, "DEC(10,2)"},
        {dt(9, 20, 129), 0, {9, 9, 20, 129, 0, 20, 42, 0}, 20, 42, "floating DEC (scale word 129)"},
        {dt(2, 512, 6), 0, {1000, 1000, 512, 0, 0, 512, 512, 0}, 512, 512, "BFILE column"},
        {dt(2, 50, 8), 0, {1, 1, 50, 0, 0, 50, 50, 0}, 50, 50, "VARCHAR with scale word 8"},
        {dt(0, 10, 0), 0, {1, 1, 10, 0, 0, 10, 10, 0}, 10, 10, "CHAR"},
        {dt(3, 1, 0), 0, {3, 3, 1, 0, 0, 1, 1, 0}, 1, 1, "BIT"},
        {dt(5, 1, 0), 0, {5, 5, 3, 0, 0, 3, 1, 0}, 3, 4, "TINYINT"},
        {dt(7, 4, 0), 0, {7, 7, 10, 0, 0, 10, 4, 0}, 10, 11, "INTEGER"},
        {dt(8, 8, 0), 0, {8, 8, 19, 0, 0, 19, 8, 0}, 19, 20, "BIGINT"},
        {dt(10, 4, 0), 0, {10, 10, 24, 0, 0, 24, 4, 0}, 14, 54, "REAL"},
        {dt(13, 1, 0), 0, {13, 13, 10, 0, 0, 10, 1, 0}, 1, 1, "BOOLEAN"},
        {dt(17, 16, 0), 0, {17, 17, 16, 0, 0, 16, 16, 0}, 16, 32, "BINARY"},
        {dt(28, 12, 0), 0, {28, 28, 12, 0, 0, 12, 12, 0}, 12, 18, "ROWID"},
        {dt(22, 7, 3), 0, {22, 22, 3, 3, 0, 27, 7, 0}, 27, 27, "TIME WITH TIME ZONE"},
        {dt(27, 11, 6), 0, {23, 23, 6, 6, 0, 36, 11, 0}, 36, 36, "TIMESTAMP WITH TIME ZONE, ns form"},
        {dt(54, 0, 0), 0, {2, 2, 8188, 0, 0, 8188, 8188, 0}, 0, 0, "unknown type"},
        {dt(12, 100, 0), 0, {12, 12, 100, 0, 0, 100, 100, 0}, 100, 100, "BLOB"},
        {dt(12, 100, 5, &plain_class), 0, {24, 24, 100, 0, 0, 100, 100, 0}, -1, -1, "BLOB holding objects"},
        {dt(119, 30, 0, &collection), 0, {26, 26, 30, 0, 0, 30, 30, 0}, -1, -1, "class of kind 4"},
        {dt(119, 30, 0, nullptr), 0, {24, 24, 30, 0, 0, 30, 30, 0}, -1, -1, "class"},
        {dt(117, 30, 0), 0, {26, 26, 30, 0, 0, 30, 30, 0}, -1, -1, "array"},
        {dt(120, 30, 0), 0, {119, 119, 30, 0, 0, 30, 30, 0}, -1, -1, "type 120"},
        {dt(121, 30, 0), 0, {25, 25, 30, 0, 0, 30, 30, 0}, -1, -1, "record"},
        {dt(122, 30, 0), 0, {27, 27, 30, 0, 0, 30, 30, 0}, -1, -1, "static array"},
    };
    for (const auto& r : rows) {
        // No row expects -9 or 99, so a field the helper fails to write shows up as a mismatch.
        desc_type_info got{-9, -9, -9, -9, -9, 99, 99, -9};
        rvi_dtype_2_desc_type(&r.in, &got, r.dec2doub);
        EXPECT_EQ(got.type, r.want.type) << r.why;
        EXPECT_EQ(got.concise, r.want.concise) << r.why;
        EXPECT_EQ(got.precision, r.want.precision) << r.why;
        EXPECT_EQ(got.scale, r.want.scale) << r.why;
        EXPECT_EQ(got.dt_code, r.want.dt_code) << r.why;
        EXPECT_EQ(got.length, r.want.length) << r.why;
        EXPECT_EQ(got.octet_length, r.want.octet_length) << r.why;
        EXPECT_EQ(got.dt_precision, r.want.dt_precision) << r.why;
        // Only negative values skip the check. 0 is a real expectation, as for DEC without
        // precision and for the unknown type.
        if (r.column_size >= 0)
            EXPECT_EQ(rvi_get_column_size_by_dtype(&r.in), r.column_size) << r.why;
        // The display size takes the dec2doub switch and the column size does not: DEC without
        // precision has column size 0 either way, but displays in 54 or 42.
        if (r.display_size >= 0)
            EXPECT_EQ(rvi_get_column_display_size_by_dtype(&r.in, r.dec2doub), r.display_size) << r.why;
    }
    // A type without a row leaves the block as it was.
    desc_type_info untouched{1, 2, 3, 4, 5, 6, 7, 8};
    // Type 4 differs from the unknown type 54 in the table above, which does get written, as type
    // 2 with length 8188. A caller must therefore fill the block beforehand if it may pass such a
    // type.
    dtype_info other = dt(4, 1, 0);
    rvi_dtype_2_desc_type(&other, &untouched, 0);
    EXPECT_EQ(untouched.type, 1);
    EXPECT_EQ(untouched.dt_precision, 8);
}

TEST(IntervalSizes, EveryKind)
{
    // kind: column size with leading precision 2 and no fraction, with fraction 3, display size.
    const int64_t plain[13] = {2, 5, 2, 2, 5, 8, 11, 2, 5, 8, 2, 5, 2};
    // Only kinds 6, 9, 11 and 12 grow with the fraction, each by 4: the point and three digits, as
    // in 11 to 15 for kind 6. The other kinds must ignore the fraction bits.
    const int64_t frac3[13] = {2, 5, 2, 2, 5, 8, 15, 2, 5, 12, 2, 9, 6};
    // Display sizes belong to the kind, not to the precisions: the descriptor table expects 56 for
    // kind 6 with fraction 6 as well as 0, and 40 for kind 1 with leading precision 9 as well as 2
    // here.
    const int64_t display[13] = {28, 40, 29, 27, 30, 43, 56, 28, 41, 54, 30, 53, 33};
    for (int kind = 0; kind < 13; ++kind) {
        // Kinds 0 to 2 belong to type 20 and kinds 3 to 12 to type 21; the scale word alone does
        // not tell the type.
        int32_t type = kind <= 2 ? 20 : 21;
        dtype_info a = dt(type, 24, tw(kind, 2, 0));
        dtype_info b = dt(type, 24, tw(kind, 2, 3));
        EXPECT_EQ(rvi_get_column_size_by_dtype(&a), plain[kind]) << kind;
        EXPECT_EQ(rvi_get_column_size_by_dtype(&b), frac3[kind]) << kind;
        EXPECT_EQ(rvi_get_column_display_size_by_dtype(&a, 0), display[kind]) << kind;
        // Concise type = code + 99, application type = code + 16.
        desc_type_info d{};
        // The remaining checks take d.dt_code as their base, so they prove that the helpers agree
        // with each other; the absolute codes of kinds 1, 6, 11 and 12 are fixed by the descriptor
        // table. Kind 6 has code 10, hence concise type 109 and application type 26, which must
        // map back to 109. Codes do not follow the order of the kinds: kind 12 has code 6.
        rvi_dtype_2_desc_type(&a, &d, 0);
        EXPECT_EQ(d.concise, d.dt_code + 99) << kind;
        EXPECT_EQ(rvi_dtype_ctype_mapping(type, tw(kind, 2, 0)), d.dt_code + 16) << kind;
        EXPECT_EQ(rvi_get_interval_code_from_dtype(d.concise), d.dt_code) << kind;
        EXPECT_EQ(rvi_ctype_dtype_mapping(d.dt_code + 16), d.concise) << kind;
    }
}

TEST(TypeMappings, Table)
{
    // Application types without a counterpart, here -1, 30, 35 and 1000, give 54. Several may
    // share one server type, as 3 and 4 both give 7, so the mapping cannot be undone exactly.
    struct {
        int32_t ctype, dtype;
    } c2d[] = {{0, 2},   {1, 6},   {2, 6},   {3, 7},       {4, 7},    {5, 10},  {6, 11},
               {7, 3},   {8, 5},   {9, 5},   {10, 8},      {11, 8},   {12, 17}, {13, 14},
               {14, 15}, {15, 16}, {16, 9},  {17, 100},    {29, 112}, {30, 54}, {31, 24},
               {32, 25}, {33, 26}, {34, 27}, {1002, 1000}, {-1, 54},  {35, 54}, {1000, 54}};
    for (const auto& r : c2d)
        EXPECT_EQ(rvi_ctype_dtype_mapping(r.ctype), r.dtype) << r.ctype;

    // The way back picks one application type for each server type: 7 gives 3, never 4. Types with
    // no counterpart of their own give 0. The word counts only for interval types 20 and 21, where
    // its kind selects the result: kind 6 gives 26, kind 0 gives 17, and kind 13, beyond the last,
    // gives 0.
    struct {
        int32_t type, word, ctype;
    } d2c[] = {{3, 0, 7},
               {5, 0, 8},
               {6, 0, 1},
               {7, 0, 3},
               {8, 0, 10},
               {9, 0, 16},
               {10, 0, 5},
               {11, 0, 6},
               {12, 0, 12},
               {17, 0, 12},
               {18, 0, 12},
               {14, 0, 13},
               {15, 0, 14},
               {16, 0, 15},
               {100, 0, 17},
               {112, 0, 29},
               {24, 0, 31},
               {25, 0, 32},
               {26, 0, 33},
               {27, 0, 34},
               {1000, 0, 1002},
               {0, 0, 0},
               {2, 0, 0},
               {19, 0, 0},
               {13, 0, 0},
               {22, 0, 0},
               {23, 0, 0},
               {28, 0, 0},
               {54, 0, 0},
               {21, tw(6, 2, 6), 26},
               {20, tw(0, 2, 0), 17},
               {21, tw(13, 2, 0), 0}};
    for (const auto& r : d2c)
        EXPECT_EQ(rvi_dtype_ctype_mapping(r.type, r.word), r.ctype) << r.type;

    // The result is in the client's numbering, so the folding must be applied only once: 117 gives
    // 26, but 26 taken as a server type gives 16. Likewise 122 gives 27, which would fold on to
    // 23. Types outside the special cases come back unchanged, as 2, 16 and 54 do.
    struct {
        int32_t type, cls;
    } fold[] = {{26, 16}, {27, 23}, {117, 26}, {119, 24}, {121, 25}, {122, 27}, {16, 16}, {2, 2}, {54, 54}};
    for (const auto& r : fold)
        EXPECT_EQ(rvi_get_client_dtype(r.type), r.cls) << r.type;
}

TEST(DateTimeIntervalCodes, Table)
{
    // Date-time and interval types share the small codes: 14 and 100 both give 1. A code therefore
    // means something only together with its class, 50 or 51. 17 and 113 lie just outside the
    // ranges and give 0.
    EXPECT_EQ(rvi_get_interval_code_from_dtype(14), 1);
    EXPECT_EQ(rvi_get_interval_code_from_dtype(16), 3);
    EXPECT_EQ(rvi_get_interval_code_from_dtype(100), 1);
    EXPECT_EQ(rvi_get_interval_code_from_dtype(112), 13);
    EXPECT_EQ(rvi_get_interval_code_from_dtype(17), 0);
    EXPECT_EQ(rvi_get_interval_code_from_dtype(113), 0);
    EXPECT_EQ(rvi_get_interval_code_from_ctype(13), 1);
    EXPECT_EQ(rvi_get_interval_code_from_ctype(15), 3);
    // 16 sits in the gap between the date-time types, which end at 15, and the interval types,
    // which start at 17.
    EXPECT_EQ(rvi_get_interval_code_from_ctype(16), 0);
    EXPECT_EQ(rvi_get_interval_code_from_ctype(17), 1);
    EXPECT_EQ(rvi_get_interval_code_from_ctype(29), 13);
    EXPECT_EQ(rvi_get_interval_code_from_ctype(30), 0);

    // The kind chooses the numbering. For 3, 4 and 5 the result is an application type, code + 12
    // for class 50 and code + 16 for class 51; for 1 and 2 it is a server type, code + 13 or code
    // + 99. So 5/51/10 gives 26 and 2/51/13 gives 112. An unknown kind or class, or a code beyond
    // its class, gives 0.
    struct {
        int32_t kind, verbose, code, concise;
    } rows[] = {{3, 50, 1, 13}, {4, 50, 3, 15}, {5, 51, 10, 26}, {3, 51, 13, 29},
                {1, 50, 1, 14}, {2, 50, 3, 16}, {1, 51, 1, 100}, {2, 51, 13, 112},
                {6, 50, 1, 0},  {3, 51, 14, 0}, {1, 50, 4, 0},   {3, 2, 1, 0}};
    for (const auto& r : rows) {
        EXPECT_EQ(rvi_datetime_interval_2_concise_type(r.kind, r.verbose, r.code), r.concise)
            << r.kind << "/" << r.verbose << "/" << r.code;
    }
    // Checks the upper edge of class 50 (3 passes, 4 does not), both edges of class 51 (13 passes,
    // 0 does not), and a class that is neither.
    EXPECT_EQ(rvi_is_valid_datetime_interval_sub_type(50, 3), 1);
    EXPECT_EQ(rvi_is_valid_datetime_interval_sub_type(50, 4), 0);
    EXPECT_EQ(rvi_is_valid_datetime_interval_sub_type(51, 13), 1);
    EXPECT_EQ(rvi_is_valid_datetime_interval_sub_type(51, 0), 0);
    EXPECT_EQ(rvi_is_valid_datetime_interval_sub_type(52, 1), 0);
}

TEST(TypePredicates, Table)
{
    // Having a constant size is not enough to count as fixed: 13 and 17 are on the other list.
    // Unknown type 54 counts as fixed, while -1 does not.
    for (int32_t t : {3, 4, 11, 14, 16, 20, 23, 26, 28, 54, 120})
        EXPECT_EQ(rvi_dtype_is_fix_len(t), 1) << t;
    for (int32_t t : {0, 1, 2, 12, 13, 17, 19, 24, 25, 117, -1})
        EXPECT_EQ(rvi_dtype_is_fix_len(t), 0) << t;
    // This predicate does not validate: 999 and 1000 count as fixed here although
    // rvi_is_valid_c_type rejects both below.
    for (int32_t c : {1, 11, 13, 29, 31, 34, 999, 1000, 1002})
        EXPECT_EQ(rvi_ctype_is_fix_len(c), 1) << c;
    for (int32_t c : {0, 12, 30, 35, 1001})
        EXPECT_EQ(rvi_ctype_is_fix_len(c), 0) << c;
    EXPECT_EQ(rvi_dtype_is_lob(12), 1);
    EXPECT_EQ(rvi_dtype_is_lob(19), 1);
    EXPECT_EQ(rvi_dtype_is_lob(2), 0);
    for (int32_t c : {999, 1000, 1001, 1003})
        EXPECT_EQ(rvi_is_valid_c_type(c), 0) << c;
    // Validity is no promise of a mapping: 500 and -7 pass, and 30 passes although it maps to the
    // unknown type 54.
    for (int32_t c : {0, 30, 500, 1002, -7})
        EXPECT_EQ(rvi_is_valid_c_type(c), 1) << c;
    for (int32_t t : {0, 1, 2})
        EXPECT_EQ(rvi_is_sensitive_dtype(t), 1) << t;
    EXPECT_EQ(rvi_is_sensitive_dtype(19), 0);
    // Only types 5 to 11 answer 0, so 1 also comes back for types that are not numbers, such as 2
    // and 14. A caller has to know that the type is numeric before it relies on the answer.
    for (int32_t t = 0; t < 30; ++t)
        EXPECT_EQ(rvi_is_type_unsigned(t), t < 5 || t > 11) << t;
    // This variant sees only the type number, so a BLOB holding objects escapes it;
    // rvi_dtype_is_obj takes the whole dtype_info for that reason.
    for (int32_t t : {117, 119, 121, 122})
        EXPECT_EQ(rvi_dtype_is_obj_low(t), 1) << t;
    EXPECT_EQ(rvi_dtype_is_obj_low(12), 0);
    // The two BLOBs differ only in the scale word: 5 marks one that holds objects, 0 a plain one.
    // The class type needs no such mark.
    dtype_info blob_obj = dt(12, 10, 5), blob = dt(12, 10, 0), cls = dt(119, 1, 0);
    EXPECT_EQ(rvi_dtype_is_obj(&blob_obj), 1);
    EXPECT_EQ(rvi_dtype_is_obj(&blob), 0);
    EXPECT_EQ(rvi_dtype_is_obj(&cls), 1);
    EXPECT_EQ(rvi_ctype_is_obj(31), 1);
    EXPECT_EQ(rvi_ctype_is_obj(34), 1);
    EXPECT_EQ(rvi_ctype_is_obj(30), 0);

    // The classes are 0 for type 12, 1 for type 19, 2 for types 3, 16 and 28, and 3 for the rest,
    // out-of-range numbers included. Class 2 is not the same as fixed length: 4 and 54 are fixed
    // yet expect 3.
    struct {
        int32_t type, search;
    } search[] = {{12, 0}, {19, 1}, {4, 3},  {13, 3}, {24, 3}, {25, 3}, {0, 3},
                  {2, 3},  {3, 2},  {16, 2}, {28, 2}, {54, 3}, {-1, 3}};
    for (const auto& r : search)
        EXPECT_EQ(rvi_dtype_search_type(r.type), r.search) << r.type;

    // The bound is the largest number with that many digits, 99 for 2, and the minimum is its
    // negative. Precision 0 is the exception: both bounds are 1. Above 9 digits the maximum stays
    // at 999999999, as the last check shows for 12.
    EXPECT_EQ(rvi_get_intv_max_lead(0), 1);
    EXPECT_EQ(rvi_get_intv_min_lead(0), 1);
    EXPECT_EQ(rvi_get_intv_max_lead(2), 99);
    EXPECT_EQ(rvi_get_intv_min_lead(2), -99);
    EXPECT_EQ(rvi_get_intv_max_lead(9), 999999999);
    EXPECT_EQ(rvi_get_intv_min_lead(9), -999999999);
    EXPECT_EQ(rvi_get_intv_max_lead(12), 999999999);
}

} // namespace

}  // namespace rvi_t_types_test
