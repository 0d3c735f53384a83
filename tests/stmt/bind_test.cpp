// Bind-data helpers: row addressing of column-wise and row-wise bindings, the input length
// of a bound value, the stored indicator and lengths of a delivered value, the fixed widths,
// the data-at-execution lengths and the parameter fold.

#include "conv/rvi_num.h"
#include "stmt/desc.h"
#include "stmt/rvi_bind.h"
#include "stmt/rvi_req_stmt.h"
#include "text/charset.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

namespace rvi_t_bind_test { // own names: the test programs are unity builds

namespace {

// Goes through unsigned integers because the addresses compared may lie far outside the object at
// base, where plain pointer subtraction is undefined. The cast back to signed keeps a result below
// the base readable as a negative distance.
int64_t dist(const void* p, const void* base)
{
    return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(base));
}

// Offsets in bytes from the base pointers, worked out from the addressing rule.
TEST(Bind, RowAddresses)
{
    struct Row {
        // Data steps by bind_type, or by buf_len when bind_type is 0. Cells step by stride if it
        // is set, else by bind_type, else by 8. The offset is added once to both. For {24, 0, 20,
        // 2, 8} that is 2 * 24 + 8 = 56 for each; for {32, 4, 10, 2, 0} the data is at 2 * 32 = 64
        // and the cells at 2 * 4 = 8.
        int64_t bind_type, stride, buf_len, row, off;
        int64_t data_off, cell_off;
        const char* why;
    } rows[] = {
        {0, 0, 20, 3, 0, 60, 24, "column-wise: data by buffer length, cells by 8"},
        {48, 0, 20, 2, 0, 96, 96, "row-wise: everything by the row size"},
        {24, 0, 20, 2, 8, 56, 56, "row-wise with a bind offset"},
        {0, 16, 10, 3, 0, 30, 48, "column-wise with a length stride"},
        {32, 4, 10, 2, 0, 64, 8, "the length stride replaces the row size for cells"},
        {0, 0, 20, 0, 12, 12, 12, "row 0: only the offset"},
    };
    // One byte each is enough: the test compares addresses only and reads nothing through the
    // pointers it gets back, some of them 96 bytes further on.
    uint8_t data[1], ind[1], oct[1], third[1];
    rvi_ad_rec rec = {};
    for (const Row& r : rows) {
        rec.data = data;
        rec.buf_len = r.buf_len;
        rec.ind = reinterpret_cast<int64_t*>(ind);
        rec.oct_len = reinterpret_cast<int64_t*>(oct);
        rec.third = reinterpret_cast<int64_t*>(third);
        void* d = nullptr;
        int64_t len = 0;
        int64_t *i = nullptr, *o = nullptr, *t = nullptr;
        rvi_get_nth_row_ad_data_ptr(&rec, r.bind_type, r.stride, r.row, r.off, &d, &len, &i, &o, &t);
        EXPECT_EQ(dist(d, data), r.data_off) << r.why;
        EXPECT_EQ(dist(i, ind), r.cell_off) << r.why;
        EXPECT_EQ(dist(o, oct), r.cell_off) << r.why;
        EXPECT_EQ(dist(t, third), r.cell_off) << r.why;
        // The length handed back is the record's buffer length, whatever layout and row were asked
        // for.
        EXPECT_EQ(len, r.buf_len) << r.why;
    }
}

TEST(Bind, AbsentPointersGiveNoAddresses)
{
    rvi_ad_rec rec = {};
    rec.buf_len = 20;
    // The outputs start non-null so that a null afterwards shows the call stored it. Row 3 and
    // offset 8 are chosen to move an address: a null base that was stepped like a real one would
    // come out as 3 * 20 + 8 = 68 instead of null.
    void* d = &rec;
    int64_t len = 0;
    int64_t x = 0;
    int64_t *i = &x, *o = &x, *t = &x;
    rvi_get_nth_row_ad_data_ptr(&rec, 0, 0, 3, 8, &d, &len, &i, &o, &t);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(i, nullptr);
    EXPECT_EQ(o, nullptr);
    EXPECT_EQ(t, nullptr);
    // The buffer length is still delivered when the record has no data pointer.
    EXPECT_EQ(len, 20);
}

TEST(Bind, StoredLengthsOfADeliveredValue)
{
    // length, separate cells?, indicator and octet length after (-7: untouched), why
    struct Row {
        // The length passed in, where -1 stands for NULL.
        int64_t len;
        bool separate;
        int64_t ind, oct;
        const char* why;
    } rows[] = {
        {5, true, 0, 5, "a value in separate cells"},
        {-1, true, -1, -7, "NULL: the indicator only"},
        {0, true, 0, 0, "an empty value"},
        {5, false, 5, 5, "one shared cell gets the length"},
        {-1, false, -1, -1, "one shared cell gets NULL"},
    };
    for (const Row& r : rows) {
        // -7 is neither a length passed in nor an expected result of a write, so a cell that still
        // holds it was not touched.
        int64_t cells[2] = {-7, -7};
        int64_t third = -7;
        int64_t* ind = &cells[0];
        // When shared, both pointers name one cell, and the expected 5 means the length has to be
        // what remains there, not the 0 that a separate indicator gets for a value.
        int64_t* oct = r.separate ? &cells[1] : &cells[0];
        // The 3 bytes written differ from every length in the table, so the third cell cannot pass
        // by receiving the length instead.
        rvi_set_ind_oct_len(r.len, 3, ind, oct, &third);
        EXPECT_EQ(*ind, r.ind) << r.why;
        EXPECT_EQ(*oct, r.oct) << r.why;
        EXPECT_EQ(third, 3) << r.why << ": the third cell always gets the bytes written";
    }
    // Absent cells are skipped.
    int64_t oct = -7;
    rvi_set_ind_oct_len(5, 5, nullptr, &oct, nullptr);
    EXPECT_EQ(oct, 5);
    int64_t ind = -7;
    // An indicator bound without a length cell gets 0, not the 5: only a cell that serves as both
    // takes the length.
    rvi_set_ind_oct_len(5, 5, &ind, nullptr, nullptr);
    EXPECT_EQ(ind, 0);
    // Nothing to check afterwards; the call only has to return without writing through a null
    // pointer.
    rvi_set_ind_oct_len(-1, 0, nullptr, nullptr, nullptr);
}

TEST(Bind, StoredLengthsInArrays)
{
    int64_t ind[4] = {-7, -7, -7, -7}, oct[4] = {-7, -7, -7, -7}, third[4] = {-7, -7, -7, -7};
    // The last argument is the element index, applied to all three arrays. Length 9 with 4 bytes
    // written keeps the two apart: oct takes the full length, third the bytes written.
    rvi_set_ind_oct_len_ex(9, 4, ind, oct, third, 2);
    EXPECT_EQ(ind[2], 0);
    EXPECT_EQ(oct[2], 9);
    EXPECT_EQ(third[2], 4);
    // The null third array comes with index 3, so it must be recognised as absent before the index
    // is applied to it.
    rvi_set_ind_oct_len_ex(-1, 0, ind, oct, nullptr, 3);
    EXPECT_EQ(ind[3], -1);
    EXPECT_EQ(oct[3], -7);
    // Row 1 has not been addressed by either call so far; the shared-array call below is the first
    // to write it.
    EXPECT_EQ(ind[1], -7) << "other rows untouched";
    // One array for both: its element gets the length.
    rvi_set_ind_oct_len_ex(6, 6, ind, ind, nullptr, 1);
    EXPECT_EQ(ind[1], 6);
}

TEST(Bind, InputLengthsOfBoundValues)
{
    char text[] = "hello";
    const char16_t wide[] = u"ab";
    // The zero in the middle separates a scan from the array size: the expected length is 2, not
    // 4.
    const uint8_t bin[] = {1, 2, 0, 4};
    int32_t four = 4;
    // ctype, client code, data, indicator, octet length (same: one cell), expected, why
    struct Row {
        int16_t ctype;
        int32_t code;
        const void* data;
        // In the first row the cell says 7 although the text measures 5, so the result shows that
        // a bound cell wins over measuring. In the two-cell rows the indicator decides only
        // between NULL and not NULL: {-1, 3} gives -1 and {0, 3} gives 3.
        int64_t ind;
        int64_t oct;
        bool same;
        bool no_cells;
        int64_t len;
        const char* why;
    } rows[] = {
        {0, PG_UTF8, text, 7, 7, true, false, 7, "one cell: its value"},
        {0, PG_UTF8, text, 0, 0, true, true, 5, "no cell: the text up to its terminator"},
        {0, PG_UTF16, wide, 0, 0, true, true, 4, "no cell: UTF-16 up to a zero unit"},
        {12, PG_UTF8, bin, 0, 0, true, true, 2, "no cell: binary up to its first zero byte"},
        {3, PG_UTF8, &four, 0, 0, true, true, 0, "no cell: other types have no computed length"},
        {0, PG_UTF8, text, -1, 3, false, false, -1, "two cells: NULL indicator"},
        {0, PG_UTF8, text, 0, 3, false, false, 3, "two cells: the octet length"},
        {0, PG_UTF8, nullptr, 0, 0, true, true, 0, "no data"},
    };
    for (const Row& r : rows) {
        int64_t cells[2] = {r.ind, r.oct};
        rvi_ad_rec rec = {};
        rec.data = const_cast<void*>(r.data);
        rec.ctype = r.ctype;
        rec.zone.client_code = r.code;
        if (!r.no_cells) {
            rec.ind = &cells[0];
            rec.oct_len = r.same ? &cells[0] : &cells[1];
        }
        void* d = nullptr;
        // No row expects -99, so a length that was never stored fails the comparison.
        int64_t len = -99;
        rvi_get_nth_row_ad_data(&rec, 0, 0, 0, 0, &d, &len);
        EXPECT_EQ(len, r.len) << r.why;
        // With row 0 and offset 0 the address is the bound pointer itself, and a null one stays
        // null.
        EXPECT_EQ(d, r.data) << r.why;
    }
    // Two cells with only the indicator bound: computed.
    int64_t ind = 0;
    // Type and code page stay zero and oct_len null. The indicator's 0 means only not NULL; taken
    // as a length it would give 0 where 5 is expected.
    rvi_ad_rec rec = {};
    rec.data = text;
    rec.ind = &ind;
    void* d = nullptr;
    int64_t len = 0;
    rvi_get_nth_row_ad_data(&rec, 0, 0, 0, 0, &d, &len);
    EXPECT_EQ(len, 5);
}

// A parameter's value and length read from its descriptor record: the record's cells under the
// descriptor's layout, the code page given measuring a text without a length cell; the default C
// type stepping by the width of the C type its declared SQL type implies.
TEST(Bind, ParameterRowValueFromDescriptorRecord)
{
    const char16_t wide[2][4] = {u"ab", u"xyz"}; // row-wise rows of 8 bytes, no length cells
    rvi_desc apd = {};
    // Each row is 4 units of 2 bytes, so row 1 starts 8 bytes on, at "xyz", whose three units
    // before the zero make 6 bytes.
    apd.bind_type = sizeof wide[0];
    ad_rec ad = {};
    ad.data = const_cast<char16_t*>(wide[0]);
    ad.type.concise = 0; // character text
    ad.len2 = reinterpret_cast<int64_t*>(0x10); // never read for an input value
    ipd_rec ip = {};                            // an input parameter (direction 0)
    void* d = nullptr;
    int64_t len = -99;
    rvi_param_row_value(nullptr, &apd, &ad, &ip, PG_UTF16, 1, 0, &d, &len);
    EXPECT_EQ(d, wide[1]);
    EXPECT_EQ(len, 6) << "UTF-16 up to its zero unit";
    rvi_param_row_value(nullptr, &apd, &ad, &ip, PG_UTF8, 1, 0, &d, &len);
    // On a little-endian machine the unit for 'x' is stored as 0x78, 0x00, so a byte-wise scan
    // ends after one byte.
    EXPECT_EQ(len, 1) << "the same bytes as a terminated single-byte text";
    int64_t cells[2][2] = {{5, 0}, {-1, 0}}; // row-wise {indicator, octet length}
    apd.bind_type = 0;
    // The cells now have a step of their own, 16 bytes, while bind_type 0 puts the data back to
    // stepping by buffer length. Row 1 therefore reads its indicator from cells[1][0], and its
    // data lies 1 * 4 bytes on.
    apd.ind_bind_type = sizeof cells[0];
    ad.ind = &cells[0][0];
    ad.oct_len = &cells[0][1];
    ad.buf_len = 4;
    rvi_param_row_value(nullptr, &apd, &ad, &ip, PG_UTF8, 1, 0, &d, &len);
    EXPECT_EQ(d, reinterpret_cast<const char*>(wide) + 4) << "column-wise: the buffer length apart";
    EXPECT_EQ(len, -1) << "the second row's NULL indicator";
    rvi_param_row_value(nullptr, &apd, &ad, &ip, PG_UTF8, 0, 0, &d, &len);
    // The indicator cell holds 5 here; the expected 0 comes from the octet length cell, so the 5
    // is not used as a length.
    EXPECT_EQ(len, 0) << "a not-NULL indicator: the octet length cell";
    // The default C type of an INTEGER parameter is a 4-byte integer, whatever buffer length
    // came with it; of a VARCHAR one, text of the buffer length.
    ad.type.concise = RVSQL_C_DEFAULT;
    ip.type.concise = RVSQL_INTEGER;
    // A buffer length of 1 makes the two rules give different addresses for row 1: 4 bytes on by
    // the integer's width, 1 byte on by the buffer length.
    ad.buf_len = 1;
    rvi_param_row_value(nullptr, &apd, &ad, &ip, PG_UTF8, 1, 0, &d, &len);
    EXPECT_EQ(d, reinterpret_cast<const char*>(wide) + 4) << "an INTEGER by default: 4 bytes apart";
    ip.type.concise = RVSQL_VARCHAR;
    // The declared length of 10 must not become the step either; the text still moves by the 1
    // byte of buf_len.
    ip.type.length = 10;
    rvi_param_row_value(nullptr, &apd, &ad, &ip, PG_UTF8, 1, 0, &d, &len);
    EXPECT_EQ(d, reinterpret_cast<const char*>(wide) + 1) << "text by default: the buffer length apart";
}

TEST(Bind, InputLengthOfALaterRow)
{
    // Row-wise: {char text[8]; int64_t len;} x 3.
    struct RowBuf {
        // Text and length take 8 bytes each, so sizeof(RowBuf) is 16 and moves the data and the
        // cell together from row to row.
        char text[8];
        int64_t len;
    } buf[3] = {{"a", 1}, {"bb", 2}, {"ccc", -1}};
    rvi_ad_rec rec = {};
    rec.data = buf[0].text;
    // Indicator and length share one cell, which therefore carries either the length or -1 for
    // NULL.
    rec.ind = &buf[0].len;
    rec.oct_len = &buf[0].len;
    void* d = nullptr;
    int64_t len = 0;
    rvi_get_nth_row_ad_data(&rec, sizeof(RowBuf), 0, 1, 0, &d, &len);
    EXPECT_EQ(d, buf[1].text);
    EXPECT_EQ(len, 2);
    rvi_get_nth_row_ad_data(&rec, sizeof(RowBuf), 0, 2, 0, &d, &len);
    // The text "ccc" is present and would measure 3, but the cell's -1 decides.
    EXPECT_EQ(len, -1);
}

TEST(Bind, FixedWidthsOfApplicationTypes)
{
    // Pairs of C type and width. 0 is the answer both for types with no fixed width, such as 0 and
    // 12, and for values that are not in the table, such as -1 and 1003.
    const int32_t rows[][2] = {
        {0, 0},  {1, 2},  {2, 2},  {3, 4},   {4, 4},    {5, 4},    {6, 8},    {7, 1},    {8, 1},   {9, 1},
        {10, 8}, {11, 8}, {12, 0}, {13, 6},  {14, 6},   {15, 16},  {16, 19},  {17, 28},  {29, 28}, {30, 0},
        {31, 8}, {34, 8}, {35, 0}, {999, 8}, {1000, 8}, {1001, 0}, {1002, 8}, {1003, 0}, {-1, 0}};
    for (const auto& r : rows)
        EXPECT_EQ(rvi_get_fix_ctype_len(r[0]), r[1]) << r[0];
}

TEST(Bind, DeliveredLengthsWithoutABuffer)
{
    // C type, server class, value length, expected, why
    struct Row {
        int32_t ctype, cls;
        // The value length of 40 equals none of the widths, so each result tells its source: a
        // width from the C type or the class, 40 for the value's own length, -1 for no answer. {4,
        // 19} stops at the C type's 4, while {12, 7} goes on to the class and finds the 4 of
        // INTEGER.
        int64_t val_len, len;
        const char* why;
    } rows[] = {
        {15, 0, 40, 16, "a fixed C type: its width whatever the class"},
        {4, 19, 40, 4, "unsigned 32-bit"},
        {12, 0, 40, 40, "binary of character data: its length"},
        {30, 0, 40, -1, "default of character data: not fixed"},
        {12, 19, 40, 40, "binary of TEXT"},
        {30, 19, 40, -1, "default of TEXT"},
        {30, 12, 40, 40, "default of BLOB"},
        {30, 9, 40, 19, "DEC as NUMERIC"},
        {12, 7, 40, 4, "INTEGER"},
        {30, 11, 40, 8, "DOUBLE"},
        {30, 14, 40, 6, "DATE"},
        {30, 16, 40, 16, "TIMESTAMP"},
        {12, 21, 40, 28, "interval"},
        {30, 28, 40, 12, "ROWID"},
        {30, 26, 40, 16, "class 26"},
        {30, 13, 40, -1, "BOOLEAN: not in the table"},
        {12, 23, 40, -1, "TIMESTAMP WITH TIME ZONE: not in the table"},
        {12, 29, 40, -1, "a class past the table"},
        {12, -1, 40, -1, "a negative class"},
        {0, 0, 40, -1, "character C type"},
        {1003, 0, 40, -1, "an unknown C type"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(rvi_get_d2c_val_len(r.ctype, r.cls, r.val_len), r.len) << r.why;
}

TEST(Bind, DataAtExecutionLengths)
{
    // -2 alone, and -100 with values below it down to the smallest 64-bit number, mean that the
    // data comes later.
    const int64_t yes[] = {-2, -100, -105, INT64_MIN};
    // -3 and -99 are the direct neighbours of the accepted values and fix both edges; -1 is NULL,
    // not late data.
    const int64_t no[] = {-1, -3, -99, 0, 5};
    for (int64_t l : yes)
        EXPECT_TRUE(rvi_is_need_data_len(l)) << l;
    for (int64_t l : no)
        EXPECT_FALSE(rvi_is_need_data_len(l)) << l;
}

TEST(Bind, ParameterFolds)
{
    // This and the next value hold the same 16 bits, 0xFFFE; only the sign extension to 32 bits
    // tells their folds apart.
    const int16_t i16 = -2;
    const uint16_t u16 = 0xFFFE;
    const int32_t i32 = -5;
    // The two halves are added: 5 + 7 = 12.
    const uint64_t u64 = 0x0000000500000007ULL;
    const uint8_t one = 9, zero = 0, ff = 0xFF;
    const int16_t date[3] = {2024, 1, 5};
    const int16_t neg_date[3] = {-1, 1, 1};
    const uint16_t time[3] = {7, 8, 9};
    struct {
        // The fields fill 16 bytes without padding. All low bits of the fraction are set, so
        // mixing it in would change the expected fold.
        int16_t y;
        uint16_t mo, d, h, mi, s;
        uint32_t frac;
    } ts = {2024, 1, 5, 7, 8, 9, 0xFFFFFF};
    // The first three bytes are skipped; 1, 2, 3, 4 are then read with the lowest byte first,
    // giving 0x04030201. The 9s just behind them would show a read that goes too far.
    const uint8_t numeric[19] = {10, 2, 1, 1, 2, 3, 4, 9, 9};
    struct {
        // One interval serves every interval type, so the C type passed in, not the stored code,
        // picks the fields. The first four are distinct powers of two, which makes each sum name
        // the fields used: HOUR TO MINUTE gives 1 + (2 | 4) = 7, MINUTE TO SECOND 1 + (4 | 8) =
        // 13. The 999 belongs to no expected result.
        int32_t code;
        int16_t sign;
        int16_t pad;
        uint32_t f[5];
    } iv = {10, 1, 0, {1, 2, 4, 8, 999}};
    // C type, value, length, fold, why (folds worked out by hand)
    struct Row {
        int32_t ctype;
        const void* v;
        int64_t len;
        // Text adds up its bytes after raising letters to upper case, so "ab" gives 65 + 66 = 131.
        // Date, time and timestamp fields are combined with OR instead: 2024 | 1 | 5 = 2029.
        uint32_t fold;
        const char* why;
    } rows[] = {
        {0, "ab", 2, 'A' + 'B', "letters fold as upper case"},
        {0, "abc", RVI_NTS, 'A' + 'B' + 'C', "a terminated text is measured"},
        {0, "abc", 1, 'A', "only the given length"},
        {0, "ab", -2, 0, "data at execution: nothing to fold"},
        {12, "\x80", 1, 0xFFFFFF80u, "bytes count as signed"},
        {1, &i16, 2, 0xFFFFFFFEu, "signed 16-bit"},
        {2, &u16, 2, 0xFFFEu, "unsigned 16-bit"},
        {3, &i32, 4, 0xFFFFFFFBu, "32-bit word"},
        {6, &u64, 8, 12, "low word + high word"},
        {11, &u64, 8, 12, "unsigned 64-bit"},
        {7, &one, 1, 1, "bit set"},
        {7, &zero, 1, 0, "bit clear"},
        {8, &ff, 1, 0xFFFFFFFFu, "signed byte"},
        {9, &ff, 1, 0xFF, "unsigned byte"},
        {13, date, 6, 2024 | 1 | 5, "date: year | month | day"},
        {13, neg_date, 6, 0xFFFFFFFFu, "date: a negative year is sign-extended"},
        {14, time, 6, 7 | 8 | 9, "time"},
        {15, &ts, 16, 2024 | 1 | 5 | 7 | 8 | 9, "timestamp: the fraction is not used"},
        {16, numeric, 19, 0x04030201u, "numeric: the first four magnitude bytes"},
        {26, &iv, 28, 1 + (1 | 2 | 4 | 8), "DAY TO SECOND: sign + four fields"},
        {27, &iv, 28, 1 + (2 | 4), "HOUR TO MINUTE: second and third fields"},
        {17, &iv, 28, 1 + 1, "YEAR: the first field"},
        {22, &iv, 28, 1 + 8, "SECOND: the fourth field"},
        {29, &iv, 28, 1 + (4 | 8), "MINUTE TO SECOND"},
        {30, &iv, 28, 0, "default: no fold"},
        {-1, &iv, 28, 0, "a negative C type"},
        {3, nullptr, 4, 0, "no value"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(rvi_get_param_val_fold(r.ctype, r.v, r.len), r.fold) << r.why;
    // The pointer is valid and its bytes are not all zero, so the zero fold has to come from the
    // length -1 alone, for each C type from 0 to 29.
    for (int32_t ctype = 0; ctype <= 29; ++ctype)
        EXPECT_EQ(rvi_get_param_val_fold(ctype, &iv, -1), 0u) << "NULL of type " << ctype;
}

} // namespace

}  // namespace rvi_t_bind_test
