// String cells against string values, cell and row comparisons, and the
// packed null flags.
#include "batch_fixture.h"

#include <cstring>
#include <random>

#include "batch/bdta3_cell.h"
#include "batch/bdta3_str.h"
#include "calc/dec_text.h"
#include "containers/mo_block.h"

namespace rvi_t_bdta3_str_test {

using batchtest::BatchTest;
using BdtaStr = BatchTest;

// Checks that string and binary cells order, convert and compare as expected, that whole rows
// compare column by column, and that null flags survive packing. Cells come either from cs, which
// wraps literal bytes, or from nstr values and batches allocated through mo(). The comparisons
// depend on the global settings in global_dta_var as well as on their arguments, so a test sets
// the mode right before the calls it governs and the order of those lines matters. The row tests
// share two identical batches and change one cell at a time, so that a result can be traced to
// that cell.
bdta3_colstr cs(const char* bytes, uint32_t len, uint32_t blanks = 0)
{
    return {len, blanks, const_cast<char*>(bytes)};
}

// Reduces a comparison result to -1, 0 or 1, since the cell and value comparisons are held to the
// same direction and not to the same magnitude.
int sign(int32_t v)
{
    return (v > 0) - (v < 0);
}

TEST_F(BdtaStr, BlankCountsDecideOnlyWithBlank)
{
    struct Case {
        bdta3_colstr a, b;
        int32_t cmp, with_blank;
    };
    // The blanks are a count beside the bytes, so "ab" with 2 blanks ties with "ab" in the plain
    // form and wins 2 to 0 in the other. The count is a tie-break only: "b" beats "abc" on its
    // first byte whatever follows.
    const Case cases[] = {
        {cs("ab", 2, 2), cs("ab", 2, 0), 0, 1},
        {cs("ab", 2, 0), cs("ab", 2, 3), 0, -1},
        {cs("ab", 2, 1), cs("ab", 2, 1), 0, 0},
        {cs("ab", 2), cs("abc", 3), -1, -1},
        {cs("b", 1), cs("abc", 3), 1, 1},
        {cs(nullptr, 0), cs(nullptr, 0, 4), 0, -1},
        {cs(nullptr, 0), cs("a", 1), -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bdta3_colstr_cmp(&c.a, &c.b, 0), c.cmp);
        EXPECT_EQ(bdta3_colstr_cmp_with_blank(&c.a, &c.b, 0), c.with_blank);
    }
    // Blank-padded VARCHAR: the shorter text's blanks meet the longer one's bytes.
    global_dta_var.varchar_blank_cmp = 1;
    const bdta3_colstr a = cs("ab", 2, 1), b = cs("ab!", 3);
    EXPECT_EQ(bdta3_colstr_cmp(&a, &b, 0), -1); // the blank is below '!': the shorter first
    const bdta3_colstr c = cs("ab\t", 3);
    EXPECT_EQ(bdta3_colstr_cmp(&a, &c, 0), 1);  // a byte below the blank puts the longer first
    // Case-blind flag.
    const bdta3_colstr u = cs("AB", 2), l = cs("ab", 2);
    EXPECT_NE(bdta3_colstr_cmp(&u, &l, 0x100), 0);
    EXPECT_EQ(bdta3_colstr_cmp(&u, &l, 0x200), 0);
    EXPECT_EQ(bdta3_colstr_is_equ(&u, &l, 0x200), 1);
    EXPECT_EQ(bdta3_colstr_is_equ_cs(&u, &l), 0);
    // varchar_blank_cmp is still 1 here, yet both equality calls are expected to treat 2 blanks
    // and none as equal.
    const bdta3_colstr e1 = cs(nullptr, 0, 2), e2 = cs(nullptr, 0);
    EXPECT_EQ(bdta3_colstr_is_equ_cs(&e1, &e2), 1);
    EXPECT_EQ(bdta3_colstr_is_equ(&e1, &e2, 0), 1);
}

TEST_F(BdtaStr, BinaryOrderAndCompatibilityMode3)
{
    struct Case {
        std::vector<uint8_t> a, b;
        int32_t plain, mode3;
    };
    // Mode 3 drops trailing zero bytes, so 41 00 00 ties with 41. The pair 00 00 against nothing
    // still gives 1, because emptiness is settled first; dropping the zeros first would leave two
    // empty values and a tie. The pair 80 and 7F needs unsigned bytes, as 80 would be negative in
    // a signed comparison.
    const Case cases[] = {
        {{0x41, 0, 0}, {0x41}, 1, 0},
        {{0x41}, {0x41, 0}, -1, 0},
        {{0x80}, {0x7F}, 1, 1},
        {{}, {}, 0, 0},
        {{}, {0}, -1, -1}, // empty sorts first before zero bytes are dropped
        {{0, 0}, {}, 1, 1},
        {{1, 3}, {1, 2, 9}, 1, 1},
    };
    for (const Case& c : cases) {
        const bdta3_colstr a = cs(reinterpret_cast<const char*>(c.a.data()), static_cast<uint32_t>(c.a.size()));
        const bdta3_colstr b = cs(reinterpret_cast<const char*>(c.b.data()), static_cast<uint32_t>(c.b.size()));
        global_dta_var.compat_mode = 0;
        EXPECT_EQ(bdta3_colbin_cmp(&a, &b), c.plain);
        EXPECT_EQ(bdta3_col_bin_cmp(&a, &b), c.plain);
        global_dta_var.compat_mode = DTA_COMPAT_MSSQL;
        EXPECT_EQ(bdta3_colbin_cmp(&a, &b), c.mode3);
        EXPECT_EQ(bdta3_col_bin_cmp(&a, &b), c.mode3);
    }
    // 65,537 bytes that differ at the last one: the 16-bit form sees one byte each.
    global_dta_var.compat_mode = 0;
    // 65,537 modulo 65,536 is 1, so bdta3_colbin_cmp compares one 'x' with another and reports a
    // tie, while bdta3_col_bin_cmp reaches the final 'y'. The two are therefore not
    // interchangeable for long values.
    std::string x(65537, 'x'), y(65537, 'x');
    y.back() = 'y';
    const bdta3_colstr bx = cs(x.data(), 65537), by = cs(y.data(), 65537);
    EXPECT_EQ(bdta3_colbin_cmp(&bx, &by), 0);
    EXPECT_EQ(bdta3_col_bin_cmp(&bx, &by), -1);
}

TEST_F(BdtaStr, CellsAndStringValues)
{
    nstr v;
    rvi::types::nstr_init(&v);
    ASSERT_EQ(nstr_assign_const(&env, mo(), &v, "short  "), 0);
    bdta3_colstr c{};
    // The fast form only borrows: the cell points into v's buffer and is good only as long as that
    // buffer stays in place.
    bdta3_colstr_from_nstr_fast(&v, &c);
    EXPECT_EQ(c.data, v.buf);
    EXPECT_EQ(c.len, 5u);
    EXPECT_EQ(c.n_blanks, 2u);
    const size_t live = mem.live_count();
    // This form makes a copy that the cell owns, freed near the end of the test. The block is 5
    // bytes and not 7, because the two trailing blanks are kept only as a count.
    ASSERT_EQ(bdta3_colstr_from_nstr(&env, mo(), &v, &c), 0);
    EXPECT_EQ(mem.size_of(c.data), 5u);
    EXPECT_EQ(std::string(c.data, 5), "short");

    nstr w;
    rvi::types::nstr_init(&w);
    bdta3_colstr_to_nstr_fast(&c, &w);
    EXPECT_EQ(w.status, 1);
    EXPECT_EQ(w.data, c.data);
    EXPECT_EQ(std::string(w.buf, 5), "short");
    // One block more than before the copy: that is the cell's own, so the fast conversion into w
    // allocated nothing and w merely points at the cell's bytes.
    EXPECT_EQ(mem.live_count(), live + 1);

    // Already showing the cell's bytes: nothing.  Otherwise refilled.
    bdta3_colstr shown{};
    bdta3_colstr_from_nstr_fast(&v, &shown);
    ASSERT_EQ(bdta3_colstr_to_nstr_for_trv(&env, mo(), &shown, &v), 0);
    nstr t;
    rvi::types::nstr_init(&t);
    ASSERT_EQ(bdta3_colstr_to_nstr_for_trv(&env, mo(), &c, &t), 0);
    EXPECT_EQ(std::string(t.buf, t.len) + std::string(t.n_blanks, ' '), "short  ");
    ASSERT_EQ(bdta3_colstr_to_bin_for_trv(&env, mo(), &c, &t), 0);
    EXPECT_EQ(std::string(t.buf, t.len), "short  "); // the binary form writes the blanks out
    EXPECT_EQ(t.n_blanks, 0u);

    mem.fail = true;
    // After a failed copy the length is already 5 while the data pointer is null, so a caller must
    // go by the return code and not by the length. The cell held only a borrowed pointer before,
    // so overwriting it loses no block.
    EXPECT_EQ(bdta3_colstr_from_nstr(&env, mo(), &v, &shown), -503);
    EXPECT_EQ(shown.data, nullptr);
    EXPECT_EQ(shown.len, 5u);
    mem.fail = false;
    rvi::containers::mo_block_free(&env, mo(), c.data);

    char bytes[] = "ab c   ";
    bdta3_colstr tr = cs(bytes, 0);
    // The second argument is the full byte count, and the call splits it: 7 becomes 4 bytes and 3
    // blanks. The blank inside "ab c" stays because only the trailing run is counted.
    bdta3_colstr_trim(&tr, 7);
    EXPECT_EQ(tr.len, 4u);
    EXPECT_EQ(tr.n_blanks, 3u);
    bdta3_colstr_trim(&tr, 0);
    EXPECT_EQ(tr.len, 0u);
    EXPECT_EQ(tr.n_blanks, 0u);
}

// Random string values: a cell made from each value orders them as the
// values order themselves, with blank-padded comparison off and on, and
// goes back to the same value.
TEST_F(BdtaStr, CellOrderAgreesWithStringValues)
{
    // The fixed seed gives the same sequence in each run, so a failure can be repeated.
    std::mt19937 rng(1234);
    // Builds up to 59 characters from a small set, then 0 to 3 more blanks. The set has a tab,
    // which sorts below the blank, and 0xE9, which is above 0x7F only when bytes are unsigned. The
    // ASSERT in here returns from the lambda alone, so the calling test carries on after a
    // failure.
    auto random_value = [&](nstr* v) {
        std::string s(rng() % 60, 'a');
        for (char& ch : s)
            ch = "ab \t\x7f\xe9"[rng() % 6];
        s += std::string(rng() % 4, ' ');
        ASSERT_EQ(nstr_assign_const_ex(&env, mo(), v, static_cast<uint32_t>(s.size()), s.data()), 0);
    };
    for (int32_t pad : {0, 1}) {
        global_dta_var.varchar_blank_cmp = pad;
        for (int i = 0; i < 2000; i++) {
            nstr a, b;
            rvi::types::nstr_init(&a);
            rvi::types::nstr_init(&b);
            random_value(&a);
            random_value(&b);
            bdta3_colstr ca{}, cb{};
            ASSERT_EQ(bdta3_colstr_from_nstr(&env, mo(), &a, &ca), 0);
            ASSERT_EQ(bdta3_colstr_from_nstr(&env, mo(), &b, &cb), 0);
            for (uint32_t flags : {0u, 0x100u}) {
                EXPECT_EQ(sign(bdta3_colstr_cmp(&ca, &cb, flags)), sign(nstr_cmp(&env, &a, &b, flags)));
                EXPECT_EQ(sign(bdta3_colstr_cmp_with_blank(&ca, &cb, flags)),
                          sign(nstr_cmp_with_blank(&env, &a, &b, flags)));
            }
            nstr back;
            rvi::types::nstr_init(&back);
            ASSERT_EQ(bdta3_colstr_to_nstr_for_trv(&env, mo(), &ca, &back), 0);
            // The comparison that counts blanks is used because the plain one, with padding off,
            // would not notice a lost blank count.
            EXPECT_EQ(nstr_cmp_with_blank(&env, &back, &a, 0x100), 0);
            nstr fast;
            rvi::types::nstr_init(&fast);
            // fast borrows ca's block, so it is not cleared below, and that block may be freed
            // only after the comparison.
            bdta3_colstr_to_nstr_fast(&ca, &fast);
            EXPECT_EQ(nstr_cmp_with_blank(&env, &fast, &a, 0x100), 0);
            nstr_clear(&env, mo(), &back);
            nstr_clear(&env, mo(), &a);
            nstr_clear(&env, mo(), &b);
            rvi::containers::mo_block_free(&env, mo(), ca.data);
            rvi::containers::mo_block_free(&env, mo(), cb.data);
        }
    }
}

// ---------------------------------------------------------------- rows

class RowEqu : public BatchTest {
  protected:
    // The base fixture comes up first and goes down last, since the batches are made and freed
    // through its env and mo().
    void SetUp() override
    {
        BatchTest::SetUp();
        a = make(types, 4);
        b = make(types, 4);
        for (bdta3* x : {a, b})
            for (uint32_t r = 0; r < 4; r++)
                fill(x, r);
    }
    void TearDown() override
    {
        bdta3_free2(&env, mo(), a);
        bdta3_free2(&env, mo(), b);
        BatchTest::TearDown();
    }
    // Writes the same six values to whichever row is given, so any row of a equals any row of b
    // until a test changes one. The one dop_data serves all setters in turn: its status stays 1
    // and just the member for the next type is refilled.
    void fill(bdta3* x, uint32_t r)
    {
        dop_data c = batchtest::status_cell(1);
        c.i.v = 5;
        ASSERT_EQ(bdta3_set_int(&env, mo(), &x->cols[0], r, &c), 0);
        ASSERT_EQ(bdta3_set_str_from_str(&env, mo(), &x->cols[1], r, "abc"), 0);
        ASSERT_EQ(bdta3_set_str_from_str_with_len(&env, mo(), &x->cols[2], r, "\x01\x02", 2), 0);
        ASSERT_EQ(xdec_from_char(&c.dec.v, "12.50", 5), 0);
        ASSERT_EQ(bdta3_set_dec(&env, mo(), &x->cols[3], r, &c), 0);
        ASSERT_EQ(zvtime_encode(&c.dt.v, 2024, 2, 29, 1, 2, 3, 0, 1000), 0);
        ASSERT_EQ(bdta3_set_datetime(&env, mo(), &x->cols[4], r, &c), 0);
        c.rowid.v = {1, 2, 3};
        ASSERT_EQ(bdta3_set_rowid(&env, mo(), &x->cols[5], r, &c), 0);
    }
    // fill addresses columns by position, so this order must match it: integer, string, binary,
    // decimal, date-time, rowid.
    const std::vector<uint16_t> types = {7, 2, 18, 9, 16, 28};
    bdta3* a = nullptr;
    bdta3* b = nullptr;
};

TEST_F(RowEqu, EqualRowsAndEachColumnThatDiffers)
{
    EXPECT_EQ(bdat3_row_is_equ(&env, a, 0, b, 1, nullptr), 1);
    dop_data c = batchtest::status_cell(1);
    c.i.v = 6;
    ASSERT_EQ(bdta3_set_int(&env, mo(), &b->cols[0], 1, &c), 0);
    ASSERT_EQ(bdta3_set_str_from_str(&env, mo(), &b->cols[1], 2, "abd"), 0);
    // The explicit length is needed because the third byte is zero and could not be told from a
    // terminator.
    ASSERT_EQ(bdta3_set_str_from_str_with_len(&env, mo(), &b->cols[2], 3, "\x01\x02\x00", 3), 0);
    EXPECT_EQ(bdat3_row_is_equ(&env, a, 0, b, 1, nullptr), 0);
    EXPECT_EQ(bdat3_row_is_equ(&env, a, 0, b, 2, nullptr), 0);
    EXPECT_EQ(bdat3_row_is_equ(&env, a, 0, b, 3, nullptr), 0);
    global_dta_var.compat_mode = DTA_COMPAT_MSSQL; // trailing zero bytes of binaries ignored
    EXPECT_EQ(bdat3_row_is_equ(&env, a, 0, b, 3, nullptr), 1);
    global_dta_var.compat_mode = 0;
    // The decimal 12.50 equals 12.5; the date-time compares as its type.
    ASSERT_EQ(xdec_from_char(&c.dec.v, "12.5", 4), 0);
    ASSERT_EQ(bdta3_set_dec(&env, mo(), &a->cols[3], 1, &c), 0);
    EXPECT_EQ(bdat3_row_is_equ(&env, a, 1, b, 0, nullptr), 1);
    ASSERT_EQ(zvtime_encode(&c.dt.v, 2024, 2, 29, 1, 2, 4, 0, 1000), 0);
    ASSERT_EQ(bdta3_set_datetime(&env, mo(), &a->cols[4], 1, &c), 0);
    EXPECT_EQ(bdat3_row_is_equ(&env, a, 1, b, 0, nullptr), 0);
    // The type list is changed in both batches while the stored cells stay as they are. Seconds 3
    // and 4 then no longer matter, which leaves the rowid below as the sole difference.
    a->types[4] = b->types[4] = 14; // DATE: the time does not count
    EXPECT_EQ(bdat3_row_is_equ(&env, a, 1, b, 0, nullptr), 1);
    c.rowid.v = {1, 2, 4};
    ASSERT_EQ(bdta3_set_rowid(&env, mo(), &a->cols[5], 1, &c), 0);
    EXPECT_EQ(bdat3_row_is_equ(&env, a, 1, b, 0, nullptr), 0);
}

TEST_F(RowEqu, NullOrMarkedRowsAreEqualToNothing)
{
    // Both cells still hold "abc", so the status byte alone makes the rows unequal, even when the
    // two statuses match. The second check sets a marked row against an ordinary one.
    for (uint8_t st : {0, 2, 3, 5, 6}) {
        SCOPED_TRACE(int(st));
        a->cols[1].data->status[0] = st;
        b->cols[1].data->status[0] = st;
        EXPECT_EQ(bdat3_row_is_equ(&env, a, 0, b, 0, nullptr), 0);
        EXPECT_EQ(bdat3_row_is_equ(&env, a, 0, b, 1, nullptr), 0);
    }
}

TEST_F(RowEqu, FlagsPerColumnRowMapsAndBlankPadding)
{
    ASSERT_EQ(bdta3_set_str_from_str(&env, mo(), &b->cols[1], 1, "ABC"), 0);
    // One flag word per column, and only the string column's differs: 0x100 keeps "abc" and "ABC"
    // apart, 0x200 ignores case.
    uint16_t bytes[6] = {0, 0x100, 0, 0, 0, 0};
    uint16_t flags[6] = {0, 0x200, 0, 0, 0, 0};
    EXPECT_EQ(bdat3_row_is_equ(&env, a, 0, b, 1, bytes), 0);
    EXPECT_EQ(bdat3_row_is_equ(&env, a, 0, b, 1, flags), 1);
    // Entry 0 is 1, so for row 0 this column supplies "ABC" from data row 1 while the unmapped
    // columns stay on row 0.
    uint16_t map[] = {1, 0, 2, 3};
    b->cols[1].row_map = map;
    EXPECT_EQ(bdat3_row_is_equ(&env, a, 0, b, 0, flags), 1);
    b->cols[1].row_map = nullptr;
    // "abc" against "abc " on a VARCHAR column: equal unless blank-padded
    // comparison is on, which tells them apart by their blanks.
    ASSERT_EQ(bdta3_set_str_from_str(&env, mo(), &b->cols[1], 2, "abc "), 0);
    EXPECT_EQ(bdat3_row_is_equ(&env, a, 0, b, 2, nullptr), 1);
    global_dta_var.varchar_blank_cmp2 = 1;
    EXPECT_EQ(bdat3_row_is_equ(&env, a, 0, b, 2, nullptr), 0);
    global_dta_var.varchar_blank_cmp2 = 0;
    // With a count of 0 the array merely provides a pointer. Two rows without columns have nothing
    // that differs and so are equal.
    const uint16_t none[] = {7};
    bdta3* empty = bdta3_create(&env, mo(), 0, none);
    EXPECT_EQ(bdat3_row_is_equ(&env, empty, 0, empty, 0, nullptr), 1);
    bdta3_free2(&env, mo(), empty);
}

// ---------------------------------------------------------------- null flags

TEST_F(BdtaStr, NullFlagsBitmapRawAndNone)
{
    bdta3* b = make({7}, 16);
    const uint8_t st[] = {1, 0, 1, 1, 1, 1, 1, 1, 0, 1};
    memcpy(b->cols[0].data->status, st, 10);
    uint8_t out[16];
    memset(out, 0xEE, sizeof out);
    uint32_t pos = 1;
    // Ten rows take two bytes, moving the position from 1 to 3. A set bit means not null, lowest
    // bit first: row 1 is null, giving 0xFD, and row 8 is bit 0 of the next byte, giving 0xFE. The
    // six spare bits there are set too, and 0xEE in out[3] shows that nothing was written beyond.
    bdta3_pack_colnull(out, &pos, &b->cols[0], 0, 10, BDTA3_NULL_FLAGS_BITMAP);
    EXPECT_EQ(pos, 3u);
    EXPECT_EQ(out[1], 0xFD);
    EXPECT_EQ(out[2], 0xFE);
    EXPECT_EQ(out[3], 0xEE);
    bdta3* back = make({7}, 16);
    uint32_t rpos = 1;
    bdta3_unpack_colnull(out, &rpos, back->cols[0].data, 10, BDTA3_NULL_FLAGS_BITMAP);
    EXPECT_EQ(rpos, 3u);
    EXPECT_EQ(memcmp(back->cols[0].data->status, st, 10), 0);

    // Markers set their bits and come back as 1.
    const uint8_t marks[] = {5, 6, 0, 2};
    memcpy(b->cols[0].data->status, marks, 4);
    pos = 0;
    bdta3_pack_colnull(out, &pos, &b->cols[0], 0, 4, BDTA3_NULL_FLAGS_BITMAP);
    EXPECT_EQ(out[0], 0xFB);
    rpos = 0;
    bdta3_unpack_colnull(out, &rpos, back->cols[0].data, 4, BDTA3_NULL_FLAGS_BITMAP);
    EXPECT_EQ(std::vector<uint8_t>(back->cols[0].data->status, back->cols[0].data->status + 4),
              (std::vector<uint8_t>{1, 1, 0, 1}));

    // Raw bytes through the row map; bit 0 writes nothing.
    uint16_t map[] = {3, 2, 1, 0};
    b->cols[0].row_map = map;
    pos = 0;
    // Rows 1 to 3 map to data rows 2, 1 and 0, whose statuses are 0, 6 and 5. Unlike the bitmap,
    // raw bytes keep the markers apart.
    bdta3_pack_colnull(out, &pos, &b->cols[0], 1, 3, 0);
    EXPECT_EQ(pos, 3u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{0, 6, 5}));
    bdta3_pack_colnull(out, &pos, &b->cols[0], 0, 4, BDTA3_NULL_FLAGS_NONE | BDTA3_NULL_FLAGS_BITMAP);
    EXPECT_EQ(pos, 3u);
    rpos = 0;
    // Unpacking with this flag is not a no-op: it still takes one raw byte a row and moves the
    // position from 0 to 3, unlike packing, which left its position alone.
    bdta3_unpack_colnull(out, &rpos, back->cols[0].data, 3, BDTA3_NULL_FLAGS_NONE);
    EXPECT_EQ(rpos, 3u);
    EXPECT_EQ(std::vector<uint8_t>(back->cols[0].data->status, back->cols[0].data->status + 3),
              (std::vector<uint8_t>{0, 6, 5}));
    b->cols[0].row_map = nullptr;
    bdta3_free2(&env, mo(), b);
    bdta3_free2(&env, mo(), back);
}

} // namespace rvi_t_bdta3_str_test
