// The batch and its column data: layout, creation, the string area and its
// rules of closing and emptying, storing cells, attaching and freeing.
#include "batch_fixture.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <csignal>
#include <cstring>

#include "batch/bdta3.h"
#include "batch/bdta3_cell.h"
#include "mem/heap.h"
#include "mem/memobj.h"
#include "types/nblob.h"
#include "util/aq_print.h"

namespace rvi_t_bdta3_test {

using batchtest::BatchTest;

using Bdta3 = BatchTest;

uintptr_t addr(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}

// ---------------------------------------------------------------- layout

TEST_F(Bdta3, HeaderTypeListAndEntriesInOneBlock)
{
    struct Case {
        std::vector<uint16_t> types;
        uint32_t type_bytes; // padded to 8
    };
    const Case cases[] = {{{}, 0}, {{7}, 8}, {{7, 2, 9}, 8}, {{7, 2, 9, 8}, 8}, {{1, 2, 3, 5, 6}, 16}};
    for (const Case& c : cases) {
        const auto n = static_cast<uint16_t>(c.types.size());
        bdta3* b = bdta3_create(&env, mo(), n, c.types.data());
        ASSERT_NE(b, nullptr);
        SCOPED_TRACE(n);
        EXPECT_EQ(mem.live_count(), 1u);
        EXPECT_EQ(mem.size_of(b), sizeof(bdta3) + (n == 0 ? 0 : c.type_bytes + n * sizeof(bdta3_col)));
        EXPECT_EQ(b->n_cols, n);
        EXPECT_EQ(b->n_rows, 0u);
        EXPECT_EQ(b->row_counter, 0u);
        if (n == 0) {
            EXPECT_EQ(b->types, nullptr);
            EXPECT_EQ(b->cols, nullptr);
        } else {
            EXPECT_EQ(addr(b->types), addr(b + 1));
            EXPECT_EQ(addr(b->cols), addr(b->types) + c.type_bytes);
            EXPECT_EQ(std::vector<uint16_t>(b->types, b->types + n), c.types);
            for (uint16_t i = 0; i < n; i++) {
                EXPECT_EQ(b->cols[i].all_not_null, 0);
                EXPECT_EQ(b->cols[i].attached, 0u);
                EXPECT_EQ(b->cols[i].row_map, nullptr);
                EXPECT_EQ(b->cols[i].data, nullptr);
            }
        }
        bdta3_free2(&env, mo(), b);
        EXPECT_EQ(mem.live_count(), 0u);
    }
}

// Element size, value block and the slots by kind; a type without a kind
// keeps its status bytes only, CLASS is refused.
TEST_F(Bdta3, ColumnDataByType)
{
    struct Case {
        uint16_t type;
        int16_t elem;
        bdta3_set_fn set;
    };
    const Case cases[] = {
        {0, 16, bdta3_set_str},      {2, 16, bdta3_set_str},     {12, 16, bdta3_set_str},
        {19, 16, bdta3_set_str},     {3, 4, bdta3_set_int},      {13, 4, bdta3_set_int},
        {29, 4, bdta3_set_int},      {8, 8, bdta3_set_int64},    {9, 30, bdta3_set_dec},
        {25, 30, bdta3_set_dec},     {10, 4, bdta3_set_float},   {11, 8, bdta3_set_double},
        {14, 13, bdta3_set_datetime}, {27, 13, bdta3_set_datetime}, {20, 12, bdta3_set_ivym},
        {21, 24, bdta3_set_ivdt},    {28, 16, bdta3_set_rowid},  {52, 6, bdta3_set_bt_p},
        {53, 32, bdta3_set_mvcc},
    };
    const uint32_t cap = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        bdta3_col col{7, 1, reinterpret_cast<uint16_t*>(8), nullptr};
        ASSERT_EQ(bdta3_col_data_create_low(&env, mo(), &col, c.type, cap), 0);
        const bdta3_coldata* d = col.data;
        EXPECT_EQ(col.all_not_null, 0);
        EXPECT_EQ(col.attached, 0u);
        EXPECT_EQ(col.row_map, nullptr);
        EXPECT_EQ(d->elem_size, c.elem);
        EXPECT_EQ(d->set, c.set);
        EXPECT_EQ(d->capacity, cap);
        EXPECT_EQ(d->recreated, 0);
        EXPECT_EQ(addr(d->values) % 8, 0u);
        EXPECT_LE(addr(d->values) - addr(d->block), 7u);
        const bool str = c.elem == 16 && c.set == bdta3_set_str;
        EXPECT_EQ(mem.size_of(d->block), str ? cap * 64 + 8 : cap * c.elem + 8);
        EXPECT_EQ(mem.size_of(d->status), cap);
        if (str) {
            EXPECT_EQ(d->str_start, cap * 16);
            EXPECT_EQ(d->str_used, cap * 16);
            EXPECT_EQ(d->str_end, cap * 64);
            EXPECT_EQ(std::vector<uint8_t>(d->status, d->status + cap), std::vector<uint8_t>(cap, 0));
        } else {
            EXPECT_EQ(d->str_end, 0u);
        }
        bdta3_coldata_free(&env, mo(), col.data, 0);
        EXPECT_EQ(mem.live_count(), 0u);
    }

    for (uint16_t type : {4, 41, 42, 54, 117, 121, 200}) {
        SCOPED_TRACE(type);
        bdta3_col col{};
        ASSERT_EQ(bdta3_col_data_create_low(&env, mo(), &col, type, cap), 0);
        EXPECT_EQ(mem.live_count(), 2u); // the record and the status bytes
        EXPECT_EQ(col.data->block, nullptr);
        EXPECT_EQ(col.data->values, nullptr);
        EXPECT_EQ(col.data->get, nullptr);
        EXPECT_EQ(col.data->set, nullptr);
        EXPECT_EQ(col.data->elem_size, 0);
        EXPECT_EQ(mem.size_of(col.data->status), cap);
        bdta3_coldata_free(&env, mo(), col.data, 0);
    }

    bdta3_col col{};
    EXPECT_EQ(bdta3_col_data_create_low(&env, mo(), &col, 119, cap), -7150);
    EXPECT_EQ(top_code(), -7150);
    EXPECT_EQ(top_name(), "bdta3_col_data_create_low");
    EXPECT_EQ(col.data, nullptr);
    EXPECT_EQ(mem.live_count(), 0u);
    // The second form takes CLASS as status-only data and keeps a string
    // column's status bytes as allocated.
    EXPECT_EQ(bdta3_col_data_create_low2(&env, mo(), &col, 119, cap), 0);
    EXPECT_EQ(col.data->block, nullptr);
    bdta3_coldata_free(&env, mo(), col.data, 0);
    EXPECT_EQ(mem.live_count(), 0u);
}

// A capacity from outside that would wrap a 32-bit size is refused before
// anything is allocated; the entry keeps no half-built data.
TEST_F(Bdta3, CapacityBeyondTheObjectIsRefusedWhole)
{
    struct Case {
        uint16_t type;
        uint32_t capacity;
    };
    const Case cases[] = {
        {2, 1u << 26},       // 2^26 x 64 + 8 wraps to 8 in 32 bits
        {2, UINT32_MAX},     // wraps to 0xFFFFFFC8
        {7, UINT32_MAX},     // 4 bytes a row
        {7, 1u << 30},       // exactly 2^32 + 8
        {9, 0x08888889},     // 30 bytes a row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        bdta3_col col{};
        EXPECT_EQ(bdta3_col_data_create_low(&env, mo(), &col, c.type, c.capacity), -503);
        EXPECT_EQ(col.data, nullptr);
        EXPECT_EQ(mem.allocs, 0u);
        bdta3_col fl{};
        EXPECT_EQ(bdta3_col_data_create_for_fldr(&env, mo(), &fl, 2, c.capacity | 0x10000000u), -503);
        EXPECT_EQ(mem.allocs, 0u);
    }
    // Just inside the limit the size check passes; the object's own refusal
    // (here of the status bytes) leaves what was made with the entry.
    mem.fail_from = 0x10000;
    bdta3_col col{};
    EXPECT_EQ(bdta3_col_data_create_low(&env, mo(), &col, 2, 0x3FFFFFF), -503);
    ASSERT_NE(col.data, nullptr);
    EXPECT_EQ(col.data->status, nullptr);
    EXPECT_EQ(col.data->block, nullptr);
    EXPECT_EQ(mem.live_count(), 1u);
}

// ---------------------------------------------------------------- the string area

class StrArea : public BatchTest {
  protected:
    void SetUp() override
    {
        BatchTest::SetUp();
        b = make({2}, 10);
        d = b->cols[0].data;
    }
    void TearDown() override
    {
        bdta3_free2(&env, mo(), b);
        EXPECT_EQ(mem.live_count(), 0u);
        BatchTest::TearDown();
    }
    int32_t put(uint32_t row, const std::string& s)
    {
        d->status[row] = 1;
        return bdta3_col_assign_str(&env, mo(), &b->cols[0], row, s.data(), static_cast<uint32_t>(s.size()), 0);
    }
    bool inside(uint32_t row) { return bdta3_str_is_in_local(d, cell(b, 0, row)->data) == 1; }

    bdta3* b = nullptr;
    bdta3_coldata* d = nullptr;
};

TEST_F(StrArea, FillsClosesAndReopensOnClear)
{
    ASSERT_EQ(d->str_end - d->str_start, 480u);
    const size_t base = mem.live_count();
    for (uint32_t r = 0; r < 9; r++) {
        ASSERT_EQ(put(r, std::string(50, char('a' + r))), 0);
    }
    EXPECT_EQ(d->str_used, d->str_start + 450);
    EXPECT_EQ(mem.live_count(), base);
    for (uint32_t r = 0; r < 9; r++) {
        EXPECT_TRUE(inside(r));
        EXPECT_EQ(cell(b, 0, r)->data, reinterpret_cast<char*>(d->values) + d->str_start + 50 * r);
    }
    // 450 + 50 = 480 is not below the end: the tenth goes apart and closes.
    ASSERT_EQ(put(9, std::string(50, 'j')), 0);
    EXPECT_FALSE(inside(9));
    EXPECT_EQ(d->str_used, d->str_end);
    EXPECT_EQ(mem.live_count(), base + 1);
    EXPECT_EQ(mem.size_of(cell(b, 0, 9)->data), 50u);
    // Closed: an eleventh string of one byte (into row 8 again) goes apart too.
    b->n_rows = 10;
    ASSERT_EQ(put(8, "z"), 0);
    EXPECT_FALSE(inside(8));
    EXPECT_EQ(mem.live_count(), base + 2);

    const size_t frees = mem.frees;
    bdta3_clear(&env, mo(), b);
    EXPECT_EQ(mem.frees - frees, 2u); // exactly the two strings apart
    EXPECT_EQ(mem.live_count(), base);
    EXPECT_EQ(d->str_used, d->str_start);
    EXPECT_EQ(d->str_freed, 0u);
    EXPECT_EQ(b->n_rows, 0u);
    EXPECT_EQ(d->status[8], 0);
    EXPECT_EQ(d->status[9], 0);
    EXPECT_EQ(cell(b, 0, 9)->data, nullptr);
    EXPECT_EQ(d->status[0], 1); // in the area: untouched
    // Open again: the next string lands at the start of the area.
    ASSERT_EQ(put(0, "again"), 0);
    EXPECT_EQ(cell(b, 0, 0)->data, reinterpret_cast<char*>(d->values) + d->str_start);
}

TEST_F(StrArea, AStringOfTheAreaSizeGoesApart)
{
    ASSERT_EQ(put(0, std::string(480, 'q')), 0);
    EXPECT_FALSE(inside(0));
    EXPECT_EQ(d->str_used, d->str_end);
    ASSERT_EQ(put(1, std::string(479, 'q')), 0); // would fit an open area, but it is closed
    EXPECT_FALSE(inside(1));
    b->n_rows = 2;
}

TEST_F(StrArea, SingleRowFreesEmptyTheAreaWhenAllIsBack)
{
    ASSERT_EQ(put(0, "aaaaa"), 0);
    ASSERT_EQ(put(1, "bbbbbbb"), 0);
    ASSERT_EQ(put(2, "ccccccccc"), 0);
    EXPECT_EQ(d->str_used, d->str_start + 21);
    bdta3_col_space_free(&env, mo(), d, 1);
    EXPECT_EQ(d->status[1], 0);
    EXPECT_EQ(cell(b, 0, 1)->len, 0u);
    EXPECT_EQ(cell(b, 0, 1)->data, nullptr);
    EXPECT_EQ(d->str_freed, 7u);
    bdta3_col_space_free(&env, mo(), d, 1); // a NULL row: nothing
    EXPECT_EQ(d->str_freed, 7u);
    bdta3_col_space_free(&env, mo(), d, 0);
    EXPECT_EQ(d->str_used, d->str_start + 21);
    bdta3_col_space_free(&env, mo(), d, 2);
    EXPECT_EQ(d->str_used, d->str_start);
    EXPECT_EQ(d->str_freed, 0u);
}

// Emptying a closed area frees every string apart and leaves the strings of
// the area as they are.  NULL rows are passed over; an empty string has no
// bytes in the area and becomes NULL like a string apart.
TEST_F(StrArea, EmptyingFreesTheStringsApartInEveryRow)
{
    ASSERT_EQ(put(0, "first"), 0);
    ASSERT_EQ(put(1, "second"), 0);
    ASSERT_EQ(put(2, std::string(469, 'x')), 0); // 11 + 469 = 480: apart, closes
    ASSERT_EQ(put(3, "apart too"), 0);
    ASSERT_EQ(put(5, ""), 0); // empty: no bytes anywhere
    b->n_rows = 6;
    const size_t live = mem.live_count();
    const size_t frees = mem.frees;
    bdta3_coldata_str_free(&env, mo(), d, 6);
    EXPECT_EQ(mem.frees - frees, 2u);
    EXPECT_EQ(mem.live_count(), live - 2);
    EXPECT_EQ(std::vector<uint8_t>(d->status, d->status + 6), (std::vector<uint8_t>{1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(text(cell(b, 0, 1)), "second");
    EXPECT_EQ(d->str_used, d->str_start);

    // Rows written out of order: a row in the area above a row apart does
    // not hide the row apart below it.
    ASSERT_EQ(put(5, "in the area"), 0);
    ASSERT_EQ(put(1, std::string(600, 'y')), 0); // apart, closes
    const size_t before = mem.live_count();
    bdta3_coldata_str_free(&env, mo(), d, 6);
    EXPECT_EQ(std::vector<uint8_t>(d->status, d->status + 6), (std::vector<uint8_t>{1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(cell(b, 0, 1)->data, nullptr);
    EXPECT_EQ(mem.live_count(), before - 1);
}

// Whatever the order rows are written, freed, written again and dropped in,
// every block apart goes back exactly once (the counting object fails a
// second free) by the clear or by the free of the batch, and no string of
// the area is given out again while a row still holds it.  A batch of one
// VARCHAR column holds 4 blocks: the batch, the column data, the status
// bytes and the value block.
class StrAreaOrder : public BatchTest {};

TEST_F(StrAreaOrder, EveryBlockGoesBackOnceWhateverTheWriteOrder)
{
    struct Op {
        char what; // p: write row (len bytes of ch), f: bdta3_row_space_free, d: bdta3_delete_last_row
        uint32_t row;
        uint32_t len;
        char ch;
    };
    struct Case {
        const char* name;
        uint32_t capacity;
        std::vector<Op> ops;
        uint32_t n_rows;
        std::vector<std::pair<uint32_t, std::string>> kept; // rows and their text after the ops
    };
    const std::string abc = "abc";
    std::vector<Op> ten_abc;
    for (uint32_t r = 0; r < 10; r++)
        ten_abc.push_back({'p', r, 3, 'a'});
    std::vector<Op> seq_b = ten_abc;
    seq_b.push_back({'p', 10, 600, 'z'}); // 30 + 600 > 528: apart, closes the area
    seq_b.push_back({'f', 3, 0, 0});
    seq_b.push_back({'p', 3, 3, 'n'}); // closed: apart
    const Case cases[] = {
        {"row 1 in the area, row 0 apart", 2, {{'p', 1, 1, 'a'}, {'p', 0, 200, 'b'}}, 2, {{1, "a"}}},
        {"the same with no row counted", 2, {{'p', 1, 1, 'a'}, {'p', 0, 200, 'b'}}, 0, {}},
        {"a row freed and written again after the close", 11, seq_b, 11, {{3, "nnn"}, {9, "aaa"}}},
        {"rows written from the last down", 4,
         {{'p', 3, 10, 'd'}, {'p', 2, 180, 'c'}, {'p', 1, 10, 'b'}, {'p', 0, 10, 'a'}},
         4,
         {{3, std::string(10, 'd')}, {0, std::string(10, 'a')}}},
        // Dropping the last row, which lies in the closed area, must not
        // reopen the area over a row apart below it.
        {"last row in the area above a row apart, dropped", 2,
         {{'p', 1, 1, 'a'}, {'p', 0, 200, 'b'}, {'d', 0, 0, 0}},
         1,
         {{0, std::string(200, 'b')}}},
        // Nor over bytes of an earlier row that lie above its own.
        {"closed area, last row below an earlier row's bytes, dropped", 10,
         {{'p', 2, 3, 'c'}, {'p', 0, 2, 'a'}, {'p', 1, 600, 'b'}, {'d', 0, 0, 0}, {'p', 2, 5, 'x'}},
         3,
         {{0, "aa"}, {2, "xxxxx"}}},
        // Reopened at the dropped row's bytes, the area counts again what
        // it gave back: row 0's freed bytes lay above row 1's, so counted
        // as before the area would be emptied under row 0's new bytes.
        {"closed area reopened below bytes freed earlier", 10,
         {{'p', 1, 3, 'b'},
          {'p', 0, 2, 'a'},
          {'p', 2, 600, 'c'},
          {'f', 0, 0, 0},
          {'d', 0, 0, 0},
          {'d', 0, 0, 0},
          {'p', 1, 2, 'x'},
          {'p', 0, 2, 'y'},
          {'f', 1, 0, 0},
          {'p', 1, 4, 'z'}},
         2,
         {{0, "yy"}, {1, "zzzz"}}},
        // In an open area the dropped row's bytes are given back only from
        // the top: the next string must not land on row 0's bytes.
        {"open area, last row written first, dropped and written again", 10,
         {{'p', 1, 3, 'c'}, {'p', 0, 2, 'a'}, {'d', 0, 0, 0}, {'p', 1, 3, 'x'}},
         2,
         {{0, "aa"}, {1, "xxx"}}},
    };
    for (bool clear_first : {true, false})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (clear_first ? ", cleared then freed" : ", freed"));
            const size_t base = mem.live_count(); // 0 unless an earlier case left blocks
            bdta3* b = make({2}, c.capacity);
            ASSERT_NE(b, nullptr);
            bdta3_coldata* d = b->cols[0].data;
            ASSERT_EQ(mem.live_count(), base + 4);
            for (const Op& op : c.ops) {
                if (op.what == 'p') {
                    d->status[op.row] = 1;
                    const std::string s(op.len, op.ch);
                    ASSERT_EQ(bdta3_col_assign_str(&env, mo(), &b->cols[0], op.row, s.data(), op.len, 0), 0);
                    b->n_rows = std::max(b->n_rows, op.row + 1);
                } else if (op.what == 'f') {
                    bdta3_row_space_free(&env, mo(), b, op.row);
                } else {
                    bdta3_delete_last_row(&env, mo(), b);
                }
            }
            b->n_rows = c.n_rows;
            for (const auto& [row, want] : c.kept)
                EXPECT_EQ(text(cell(b, 0, row)), want) << "row " << row;
            if (clear_first) {
                bdta3_clear(&env, mo(), b);
                EXPECT_EQ(mem.live_count(), base + 4) << "after the clear";
                // Open again from its start: a short string goes into the area.
                d->status[0] = 1;
                ASSERT_EQ(bdta3_col_assign_str(&env, mo(), &b->cols[0], 0, "q", 1, 0), 0);
                EXPECT_EQ(cell(b, 0, 0)->data, reinterpret_cast<char*>(d->values) + d->str_start);
                b->n_rows = 1;
            }
            bdta3_free2(&env, mo(), b);
            EXPECT_EQ(mem.live_count(), base) << "after the free";
        }
}

TEST_F(StrArea, DeleteLastRowGivesItsBytesBack)
{
    ASSERT_EQ(put(0, "12345"), 0);
    ASSERT_EQ(put(1, "6789"), 0);
    b->n_rows = 2;
    bdta3_delete_last_row(&env, mo(), b);
    EXPECT_EQ(b->n_rows, 1u);
    EXPECT_EQ(d->status[1], 0);
    EXPECT_EQ(d->str_used, d->str_start + 5);
    // Closed area: the last row apart is freed; one in the area reopens it there.
    ASSERT_EQ(put(1, std::string(500, 'y')), 0);
    b->n_rows = 2;
    const size_t live = mem.live_count();
    bdta3_delete_last_row(&env, mo(), b);
    EXPECT_EQ(mem.live_count(), live - 1);
    EXPECT_EQ(d->str_used, d->str_end);
    bdta3_delete_last_row(&env, mo(), b);
    EXPECT_EQ(d->str_used, d->str_start);
    EXPECT_EQ(b->n_rows, 0u);
    bdta3_delete_last_row(&env, mo(), b); // empty: nothing
    EXPECT_EQ(b->n_rows, 0u);
}

TEST_F(StrArea, ColClearExFreesARangeOrTheWholeArea)
{
    ASSERT_EQ(put(0, "aa"), 0);
    ASSERT_EQ(put(1, "bb"), 0);
    ASSERT_EQ(put(2, "cc"), 0);
    bdta3_col_clear_ex(&env, mo(), &b->cols[0], 1, 5); // rows 1..5, capped at the capacity
    EXPECT_EQ(d->status[0], 1);
    EXPECT_EQ(d->status[1], 0);
    EXPECT_EQ(d->status[2], 0);
    EXPECT_EQ(d->str_freed, 4u);
    bdta3_col_clear_ex(&env, mo(), &b->cols[0], 0, 3);
    EXPECT_EQ(d->str_used, d->str_start);
    EXPECT_EQ(d->str_freed, 0u);
}

// ---------------------------------------------------------------- storing cells

TEST_F(Bdta3, AssignStrCountsTrailingBlanksAndEmptyIsNullInMode2)
{
    struct Case {
        std::string bytes;
        uint32_t extra_blanks;
        uint32_t len, blanks;
    };
    const Case cases[] = {
        {"ab   ", 0, 2, 3},
        {"   ", 0, 0, 3},
        {"ab", 4, 2, 4},
        {" a ", 1, 2, 2},
        {"", 0, 0, 0},
        {"", 2, 0, 2},
    };
    bdta3* b = make({1}, 8);
    uint32_t row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        b->cols[0].data->status[row] = 1;
        ASSERT_EQ(bdta3_col_assign_str(&env, mo(), &b->cols[0], row, c.bytes.data(),
                                       static_cast<uint32_t>(c.bytes.size()), c.extra_blanks),
                  0);
        const bdta3_colstr* cs = cell(b, 0, row);
        EXPECT_EQ(cs->len, c.len);
        EXPECT_EQ(cs->n_blanks, c.blanks);
        EXPECT_EQ(std::string(cs->data == nullptr ? "" : std::string(cs->data, cs->len)), c.bytes.substr(0, c.len));
        if (c.len == 0) {
            EXPECT_EQ(cs->data, nullptr);
        }
        EXPECT_EQ(b->cols[0].data->status[row], 1);
        row++;
    }
    EXPECT_EQ(b->cols[0].data->str_used, b->cols[0].data->str_start + 6); // "ab", "ab", " a"

    global_dta_var.compat_mode = DTA_COMPAT_ORACLE;
    b->cols[0].all_not_null = 1;
    b->cols[0].data->status[row] = 1;
    ASSERT_EQ(bdta3_col_assign_str(&env, mo(), &b->cols[0], row, "", 0, 0), 0);
    EXPECT_EQ(b->cols[0].data->status[row], 0);
    EXPECT_EQ(b->cols[0].all_not_null, 0);
    // Only a row marked 1 becomes NULL; blanks alone are a value.
    b->cols[0].data->status[row] = 5;
    ASSERT_EQ(bdta3_col_assign_bin(&env, mo(), &b->cols[0], row, "", 0), 0);
    EXPECT_EQ(b->cols[0].data->status[row], 5);
    b->cols[0].data->status[row] = 1;
    ASSERT_EQ(bdta3_col_assign_str(&env, mo(), &b->cols[0], row, "  ", 2, 0), 0);
    EXPECT_EQ(b->cols[0].data->status[row], 1);
    EXPECT_EQ(cell(b, 0, row)->n_blanks, 2u);
    bdta3_free2(&env, mo(), b);
}

TEST_F(Bdta3, AssignBinKeepsEveryByte)
{
    bdta3* b = make({18}, 2);
    b->cols[0].data->status[0] = 1;
    const char bytes[] = {'a', ' ', 0, ' '};
    ASSERT_EQ(bdta3_col_assign_bin(&env, mo(), &b->cols[0], 0, bytes, 4), 0);
    EXPECT_EQ(cell(b, 0, 0)->len, 4u);
    EXPECT_EQ(cell(b, 0, 0)->n_blanks, 0u);
    EXPECT_EQ(memcmp(cell(b, 0, 0)->data, bytes, 4), 0);
    global_dta_var.compat_mode = DTA_COMPAT_ORACLE;
    ASSERT_EQ(bdta3_col_assign_bin(&env, mo(), &b->cols[0], 0, "", 0), 0);
    EXPECT_EQ(b->cols[0].data->status[0], 0);
    bdta3_free2(&env, mo(), b);
}

TEST_F(Bdta3, AssignTextWritesAnInRowLobHandle)
{
    bdta3* b = make({19}, 4);
    ASSERT_EQ(bdta3_col_assign_text(&env, mo(), &b->cols[0], 1, "hello", 5), 0);
    const bdta3_colstr* c = cell(b, 0, 1);
    ASSERT_EQ(c->len, 52u);
    EXPECT_EQ(c->n_blanks, 0u);
    const auto* h = reinterpret_cast<const uint8_t*>(c->data);
    // kind 1, id -1, length 5, bytes 13-20 zero, extension unset, the text at 47.
    const uint8_t head[NBLOB_OFF_EXT_WORD] = {1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 5, 0, 0, 0,
                                             0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(h, head, sizeof head), 0);
    uint8_t ext[NBLOB_HEAD];
    memset(ext, 0, sizeof ext);
    nstr_lob_fill_extend_data_invalid(ext);
    EXPECT_EQ(memcmp(h + NBLOB_OFF_EXT_WORD, ext + NBLOB_OFF_EXT_WORD, NBLOB_HEAD - NBLOB_OFF_EXT_WORD), 0);
    EXPECT_EQ(std::string(c->data + NBLOB_HEAD, 5), "hello");
    mem.fail = true;
    bdta3_coldata* d = b->cols[0].data;
    d->str_used = d->str_end;
    EXPECT_EQ(bdta3_col_assign_text(&env, mo(), &b->cols[0], 2, "x", 1), -503);
    EXPECT_EQ(cell(b, 0, 2)->data, nullptr);
    mem.fail = false;
    bdta3_free2(&env, mo(), b);
}

TEST_F(Bdta3, AssignWithoutValueReservesForTheCaller)
{
    bdta3* b = make({2}, 3);
    bdta3_coldata* d = b->cols[0].data;
    char* p = bdta3_colstr_assign_without_value(&env, mo(), d, 0, 4, 2);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p, reinterpret_cast<char*>(d->values) + d->str_start);
    EXPECT_EQ(cell(b, 0, 0)->len, 4u);
    EXPECT_EQ(cell(b, 0, 0)->n_blanks, 2u);
    EXPECT_EQ(d->str_used, d->str_start + 4);
    // Nothing to reserve is no failure, also in a closed area with no memory.
    d->str_used = d->str_end;
    mem.fail = true;
    EXPECT_NE(bdta3_colstr_assign_without_value(&env, mo(), d, 1, 0, 5), nullptr);
    EXPECT_EQ(bdta3_colstr_assign_without_value(&env, mo(), d, 2, 1, 0), nullptr);
    mem.fail = false;
    bdta3_free2(&env, mo(), b);
}

// ---------------------------------------------------------------- attaching

TEST_F(Bdta3, AttachAcceptsDataOfTheSameFunctions)
{
    bdta3* src = make({7, 12, 53}, 4);
    const uint16_t types[] = {5, 6, 7, 2, 19, 53, 119};
    bdta3* b = bdta3_create(&env, mo(), 7, types);
    uint16_t map[] = {3, 2, 1, 0};
    const uint16_t from[] = {0, 0, 0, 1, 1, 2, 0};
    for (uint16_t i = 0; i < 7; i++) {
        bdta3_col* c = bdta3_col_attach(b, i, &src->cols[from[i]], i == 0 ? map : nullptr);
        EXPECT_EQ(c, &b->cols[i]);
        EXPECT_EQ(c->data, src->cols[from[i]].data);
        EXPECT_EQ(c->attached, 1u);
        EXPECT_EQ(c->all_not_null, 0);
    }
    EXPECT_EQ(b->cols[0].row_map, map);
    EXPECT_EQ(bdta3_has_attach_col(b), 1);
    EXPECT_EQ(bdta3_has_attach_col(src), 0);
    // Freeing and clearing the borrower leave the data alone.
    const size_t live = mem.live_count();
    bdta3_clear(&env, mo(), b);
    bdta3_free2(&env, mo(), b);
    EXPECT_EQ(mem.live_count(), live - 1);
    bdta3_free2(&env, mo(), src);
    EXPECT_EQ(mem.live_count(), 0u);
}

TEST_F(Bdta3, AttachOfAnotherKindStopsTheProcess)
{
    bdta3* src = make({11, 41}, 2);
    const uint16_t types[] = {7, 41, 200};
    bdta3* b = bdta3_create(&env, mo(), 3, types);
    auto attach = [&](uint16_t col, uint16_t from) {
        elogtest::no_core_dump();
        enable_aq_print = 1;
        bdta3_col_attach(b, col, &src->cols[from], nullptr);
    };
    // DOUBLE data on an INTEGER column; data of a type without a kind.
    EXPECT_EXIT(attach(0, 0), testing::KilledBySignal(SIGABRT),
                "Server internal error at bdta3.cpp:[0-9]+\nSystem Halt!");
    EXPECT_EXIT(attach(1, 1), testing::KilledBySignal(SIGABRT), "System Halt!");
    EXPECT_EXIT(attach(2, 0), testing::KilledBySignal(SIGABRT), "System Halt!");
    bdta3_free2(&env, mo(), b);
    bdta3_free2(&env, mo(), src);
}

TEST_F(Bdta3, AttachMisfitIsLoggedWithTypeAndElementSize)
{
    bdta3* src = make({11}, 2);
    const uint16_t types[] = {7};
    bdta3* b = bdta3_create(&env, mo(), 1, types);
    batchtest::LogDir log;
    EXPECT_EXIT(
        {
            elogtest::no_core_dump();
            bdta3_col_attach(b, 0, &src->cols[0], nullptr);
        },
        testing::KilledBySignal(SIGABRT), "");
    EXPECT_THAT(log.lines(), testing::Contains(testing::EndsWith(
                                 "unexpected datatype, expect datatype[7], actual col step len[8]")));
    bdta3_free2(&env, mo(), b);
    bdta3_free2(&env, mo(), src);
}

// ---------------------------------------------------------------- freeing

TEST_F(Bdta3, Free2StopsAtTheFirstColumnWithoutData)
{
    const uint16_t types[] = {7, 2, 8};
    bdta3* b = bdta3_create(&env, mo(), 3, types);
    ASSERT_EQ(bdta3_col_data_create_low(&env, mo(), &b->cols[0], 7, 4), 0);
    ASSERT_EQ(bdta3_col_data_create_low(&env, mo(), &b->cols[2], 8, 4), 0);
    const bdta3_coldata* third = b->cols[2].data;
    bdta3_free2(&env, mo(), b);
    // The third column's record, status bytes and value block are left.
    EXPECT_EQ(mem.live_count(), 3u);
    EXPECT_EQ(mem.size_of(third), sizeof(bdta3_coldata));
    bdta3_free2(&env, mo(), nullptr);
    bdta3_clear(&env, mo(), nullptr);
}

TEST_F(Bdta3, AHeapObjectFreesNothingSingly)
{
    mem_heap* heap = mem_heap_create_low(&env, nullptr, mem.get(), 4096, nullptr, __FILE__, __LINE__, 0);
    ASSERT_NE(heap, nullptr);
    rt_memobj hmo{};
    rt_memobj_init(&hmo, RT_MEMOBJ_HEAP, heap);
    const uint16_t types[] = {2, 7};
    bdta3* b = bdta3_create_with_col_data(&env, &hmo, 2, types, 20);
    ASSERT_NE(b, nullptr);
    for (uint32_t r = 0; r < 3; r++) {
        b->cols[0].data->status[r] = 1;
        ASSERT_EQ(bdta3_col_assign_str(&env, &hmo, &b->cols[0], r, std::string(2000, 'h').data(), 2000, 0), 0);
    }
    b->n_rows = 3;
    const size_t frees = mem.frees;
    bdta3_clear(&env, &hmo, b);
    bdta3_free2(&env, &hmo, b);
    EXPECT_EQ(mem.frees, frees);
    mem_heap_free(&env, heap);
    EXPECT_EQ(mem.live_count(), 0u);
}

// ---------------------------------------------------------------- variants

TEST_F(Bdta3, CreateWithColDataStopsAtTheFirstFailure)
{
    const uint16_t types[] = {7, 119, 8};
    EXPECT_EQ(bdta3_create_with_col_data(&env, mo(), 3, types, 4), nullptr);
    EXPECT_EQ(top_code(), -7150);
    mem.fail = true;
    EXPECT_EQ(bdta3_create_with_col_data(&env, mo(), 1, types, 4), nullptr);
    mem.fail = false;
}

TEST_F(Bdta3, FastLoaderColumnHasAFixedArea)
{
    bdta3_col col{};
    ASSERT_EQ(bdta3_col_data_create_for_fldr(&env, mo(), &col, 0, 100), 0);
    bdta3_coldata* d = col.data;
    EXPECT_EQ(d->set, bdta3_set_str);
    EXPECT_EQ(d->elem_size, 16);
    EXPECT_EQ(mem.size_of(d->block), 100u * 16 + 1032);
    EXPECT_EQ(d->str_start, 1600u);
    EXPECT_EQ(d->str_used, 1600u);
    EXPECT_EQ(d->str_end, 2624u);
    // Rows far past 1,024 / 48 are cleared too once the area closed.
    for (uint32_t r = 0; r < 100; r++) {
        d->status[r] = 1;
        ASSERT_EQ(bdta3_col_assign_str(&env, mo(), &col, r, "0123456789012345678901234567890123456789", 40, 0),
                  0);
    }
    EXPECT_EQ(mem.live_count(), 3u + 100 - 25);
    bdta3_coldata_free(&env, mo(), d, 0);
    EXPECT_EQ(mem.live_count(), 0u);
}

TEST_F(Bdta3, RegistrationAndRecreate)
{
    auto* reg = static_cast<bdta3_reginfo*>(calloc(1, sizeof(bdta3_reginfo)));
    std::vector<bdta3_col> cols(BDTA3_REGINFO_SLOTS + 2);
    for (auto& c : cols) {
        ASSERT_EQ(bdta3_col_data_create(&env, mo(), reg, &c, 7, 1), 0);
    }
    EXPECT_EQ(reg->count, BDTA3_REGINFO_SLOTS);
    EXPECT_EQ(reg->slots[BDTA3_REGINFO_SLOTS - 1], cols[BDTA3_REGINFO_SLOTS - 1].data);
    ASSERT_EQ(reg->overflow.count, 2);
    EXPECT_EQ(reg->overflow.first->data, cols[BDTA3_REGINFO_SLOTS].data);
    EXPECT_EQ(reg->overflow.last->data, cols[BDTA3_REGINFO_SLOTS + 1].data);
    EXPECT_EQ(reg->overflow.last->prev, reg->overflow.first);
    EXPECT_EQ(reg->overflow.first->word, 0u);

    for (size_t i : {size_t{3}, size_t{BDTA3_REGINFO_SLOTS + 1}}) {
        bdta3_coldata* old = cols[i].data;
        ASSERT_EQ(bdta3_col_data_recreate(&env, mo(), reg, &cols[i], 2, 6), 0);
        EXPECT_NE(cols[i].data, old);
        EXPECT_EQ(cols[i].data->recreated, 1);
        EXPECT_EQ(cols[i].data->set, bdta3_set_str);
        EXPECT_EQ(mem.size_of(old), sizeof(bdta3_coldata)); // neither freed nor copied
    }
    EXPECT_EQ(reg->slots[3], cols[3].data);
    EXPECT_EQ(reg->overflow.last->data, cols[BDTA3_REGINFO_SLOTS + 1].data);
    bdta3_col stranger{};
    ASSERT_EQ(bdta3_col_data_create_low(&env, mo(), &stranger, 7, 1), 0);
    EXPECT_EQ(bdta3_col_data_recreate(&env, mo(), reg, &stranger, 7, 1), -1);
    EXPECT_EQ(stranger.data->recreated, 1);

    bdta3_col bad{};
    EXPECT_EQ(bdta3_col_data_create(&env, mo(), reg, &bad, 119, 1), -7150);
    EXPECT_EQ(top_name(), "bdta3_col_data_create");
    free(reg);
}

TEST_F(Bdta3, RowsAndState)
{
    bdta3* b = make({7, 2}, 4);
    EXPECT_EQ(bdta3_is_empty(b), 1);
    EXPECT_EQ(bdta3_is_full(b, 0), 1);
    b->n_rows = 3;
    EXPECT_EQ(bdta3_is_empty(b), 0);
    EXPECT_EQ(bdta3_is_full(b, 4), 0);
    EXPECT_EQ(bdta3_is_full(b, 3), 1);
    b->cols[1].data->status[1] = 1;
    ASSERT_EQ(bdta3_col_assign_str(&env, mo(), &b->cols[1], 1, "xy", 2, 0), 0);
    bdta3_row_space_free(&env, mo(), b, 1);
    EXPECT_EQ(b->cols[1].data->status[1], 0);
    EXPECT_EQ(b->cols[1].data->str_used, b->cols[1].data->str_start);
    b->row_counter = 9;
    b->cols[0].all_not_null = 1;
    bdta3_clear(&env, mo(), b);
    EXPECT_EQ(b->row_counter, 0u);
    EXPECT_EQ(b->cols[0].all_not_null, 0);
    bdta3_free2(&env, mo(), b);
    EXPECT_EQ(mem.live_count(), 0u);
}

} // namespace rvi_t_bdta3_test
