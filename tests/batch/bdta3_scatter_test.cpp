/*
 * Checks the code that copies picked rows of one column batch into another, first column by column
 * and then for whole batches. The scatter tests fill a source batch, name rows in a list, call a
 * copy or an append, and read status bytes and values straight from the destination. A list entry
 * is a logical row, which the source column's row_map, if set, turns into a physical one. Copy
 * writes from row 0, append from a row the caller gives. Other tests cover strings that outgrow
 * the column's own area, moving a column's start, and string equality.
 */
#include "batch/bdta3_scatter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "batch/batch_fixture.h"
#include "batch/bdta3_cell.h"

namespace rvi_t_bdta3_scatter_test { // own names: the test programs are unity builds

using batchtest::status_cell;

// Adds nothing to the fixture; a class of its own gives these tests their own suite name.
class BdtaScatter : public batchtest::BatchTest {};

// Every fixed-width member, all four loops (map or not x NULLs or not),
// copy and append, against a plain gather loop written out here.
TEST_F(BdtaScatter, MembersEqualANaiveGather)
{
    const std::vector<uint16_t> types = {NTYPE_INT, NTYPE_BIGINT, NTYPE_DEC, NTYPE_REAL, NTYPE_DOUBLE,
                                         NTYPE_DATE, 20, 21, NTYPE_ROWID, NTYPE_VARCHAR};
    const uint32_t rows = 40;
    // The fixed seed draws the same statuses, lengths and bytes on each run, so a failure can be
    // repeated.
    std::mt19937 rng(149);
    for (int all_not_null = 0; all_not_null < 2; all_not_null++) {
        for (int with_map = 0; with_map < 2; with_map++) {
            SCOPED_TRACE(testing::Message() << "all_not_null " << all_not_null << " map " << with_map);
            bdta3* src = make(types, rows);
            // The destination must hold the copy and the append one after the other: 2 * 7 = 14
            // rows, well within its 80.
            bdta3* dst = make(types, rows * 2);
            std::vector<uint16_t> map(rows);
            // Reverses the rows: logical row 3 is physical row 36, logical row 0 is 39. With 40
            // rows none maps to itself, so a loop that ignored the map would read a different row.
            for (uint32_t r = 0; r < rows; r++)
                map[r] = static_cast<uint16_t>(rows - 1 - r);
            for (uint16_t c = 0; c < types.size(); c++) {
                for (uint32_t r = 0; r < rows; r++) {
                    // On average half the rows are present (1), a quarter NULL (0) and a quarter
                    // carry marker 5, whose value has to travel with it.
                    const uint8_t st = all_not_null ? 1 : static_cast<uint8_t>("\x01\x01\x00\x05"[rng() % 4]);
                    if (types[c] == NTYPE_VARCHAR) {
                        const std::string s(rng() % 70, static_cast<char>('a' + r % 26));
                        ASSERT_EQ(bdta3_set_str_from_str_with_len(&env, mo(), &src->cols[c], r, s.data(),
                                                                  static_cast<uint32_t>(s.size())), 0);
                        // The string setter stores status 1 itself, so the drawn status can only
                        // go in after it.
                        src->cols[c].data->status[r] = st;
                    } else {
                        uint8_t* e = src->cols[c].data->values + size_t{r} * src->cols[c].data->elem_size;
                        // Raw bytes need not form a valid decimal, date or float. That does no
                        // harm here, because the result is compared with memcmp and never read as
                        // a value.
                        for (int k = 0; k < src->cols[c].data->elem_size; k++)
                            e[k] = static_cast<uint8_t>(rng());
                        src->cols[c].data->status[r] = st;
                    }
                }
                src->cols[c].all_not_null = all_not_null;
                // Set after the fill, which addresses physical rows directly; from here on the map
                // governs what the scatter calls read.
                src->cols[c].row_map = with_map ? map.data() : nullptr;
            }
            src->n_rows = rows;
            // Out of order, with both end rows (0 and 39) and row 7 twice, so neither sorted nor
            // unique entries may be assumed.
            std::vector<uint32_t> list = {3, 0, 39, 7, 7, 20, 1};
            const uint32_t n = static_cast<uint32_t>(list.size());
            for (uint16_t c = 0; c < types.size(); c++) {
                SCOPED_TRACE(types[c]);
                ASSERT_EQ(bdta3_col_scatter_copy(&env, mo(), &dst->cols[c], &src->cols[c], list.data(), n, types[c]),
                          0);
                // Starts at row n, right behind the copied rows, so the destination holds the same
                // picked rows twice.
                ASSERT_EQ(bdta3_col_scatter_append(&env, mo(), &dst->cols[c], n, &src->cols[c], list.data(), n,
                                                   types[c]),
                          0);
                const bdta3_coldata* sd = src->cols[c].data;
                const bdta3_coldata* dd = dst->cols[c].data;
                const int16_t es = sd->elem_size;
                for (uint32_t i = 0; i < 2 * n; i++) {
                    // The expected source row, worked out the slow way. For i = 8, the second
                    // appended row, i % 7 = 1 picks list entry 0, which is physical row 39 with
                    // the map and row 0 without it.
                    const uint32_t p = with_map ? map[list[i % n]] : list[i % n];
                    const uint8_t want = all_not_null ? 1 : sd->status[p];
                    ASSERT_EQ(dd->status[i], want) << i;
                    // For a NULL row only the status is promised; whatever lies in its value slot
                    // is not compared.
                    if (want == 0)
                        continue;
                    if (types[c] == NTYPE_VARCHAR) {
                        const auto* a = reinterpret_cast<const bdta3_colstr*>(sd->values) + p;
                        const auto* b = reinterpret_cast<const bdta3_colstr*>(dd->values) + i;
                        EXPECT_EQ(text(b), text(a));
                        // An empty string has no bytes to share, so its pointer is left out of the
                        // check.
                        EXPECT_TRUE(b->len == 0 || b->data != a->data) << "bytes never shared";
                    } else {
                        EXPECT_EQ(memcmp(dd->values + size_t{i} * es, sd->values + size_t{p} * es, es), 0) << i;
                    }
                }
                // Copy takes the source's word and append ANDs the same word in, so the
                // destination ends with what the source had.
                EXPECT_EQ(dst->cols[c].all_not_null, all_not_null);
            }
        }
    }
}

TEST_F(BdtaScatter, AllNotNullRules)
{
    bdta3* src = make({NTYPE_INT}, 4);
    bdta3* dst = make({NTYPE_INT}, 8);
    src->cols[0].all_not_null = 1;
    const uint32_t list[] = {0};
    dst->cols[0].all_not_null = 0;
    // The destination's 0 AND the source's 1 stays 0: rows already there may be NULL, whatever the
    // appended ones are.
    ASSERT_EQ(bdta3_col_scatter_append(&env, mo(), &dst->cols[0], 0, &src->cols[0], list, 1, NTYPE_INT), 0);
    EXPECT_EQ(dst->cols[0].all_not_null, 0) << "append: AND";
    ASSERT_EQ(bdta3_col_scatter_copy(&env, mo(), &dst->cols[0], &src->cols[0], list, 0, NTYPE_INT), 0);
    EXPECT_EQ(dst->cols[0].all_not_null, 1) << "copy of 0 rows still takes the source's";
    // A type without a member: the word set, nothing done.
    bdta3_col none{};
    // This column is value-initialized and has no column data behind it, so the call has to return
    // before it needs any.
    none.all_not_null = 1;
    EXPECT_EQ(bdta3_col_scatter_append(&env, mo(), &none, 0, &src->cols[0], list, 1, NTYPE_MVCC), 0);
}

TEST_F(BdtaScatter, StringIntoAFullAreaGoesApart)
{
    bdta3* src = make({NTYPE_VARCHAR}, 3);
    bdta3* dst = make({NTYPE_VARCHAR}, 1); // a 48-byte area
    const std::string s40(40, 'a'), s100(100, 'b'), s5(5, 'c');
    ASSERT_EQ(bdta3_set_str_from_str_with_len(&env, mo(), &src->cols[0], 0, s100.data(), 100), 0);
    ASSERT_EQ(bdta3_set_str_from_str_with_len(&env, mo(), &src->cols[0], 1, s5.data(), 5), 0);
    src->n_rows = 2;
    bdta3_col* d = &dst->cols[0];
    const bdta3_colstr one{100, 0, const_cast<char*>(s100.data())};
    bdta3_colstr cell{};
    // 100 bytes cannot fit into the 48-byte area, so they get memory of their own and the cell
    // points outside the area.
    ASSERT_EQ(bdta3_colstr_copy(&env, mo(), d->data, &cell, &one), 0);
    EXPECT_FALSE(bdta3_str_is_in_local(d->data, cell.data));
    const bdta3_colstr five{5, 0, const_cast<char*>(s5.data())};
    bdta3_colstr cell2{};
    // Five bytes would fit into the untouched 48, yet they go apart too: what counts is that an
    // earlier string already did.
    ASSERT_EQ(bdta3_colstr_copy(&env, mo(), d->data, &cell2, &five), 0);
    EXPECT_FALSE(bdta3_str_is_in_local(d->data, cell2.data)) << "once one went apart, every later one does";
    bdta3_col_space_free(&env, mo(), d->data, 0);
    // Both cells are locals rather than rows of the column, so the test frees their separate bytes
    // itself.
    mo()->free(&env, mo()->target, cell.data);
    mo()->free(&env, mo()->target, cell2.data);

    // Out of memory: copy leaves the failing row and later ones NULL.
    bdta3* big = make({NTYPE_VARCHAR}, 2);
    mem.fail = true;
    // Source row 1 (5 bytes) comes first and fits into the area, so it succeeds without memory.
    // Source row 0 (100 bytes) needs an allocation and fails, which gives statuses 1 and 0.
    const uint32_t list[] = {1, 0};
    EXPECT_EQ(bdta3_col_scatter_copy(&env, mo(), &big->cols[0], &src->cols[0], list, 2, NTYPE_VARCHAR), -503);
    EXPECT_EQ(big->cols[0].data->status[0], 1);
    EXPECT_EQ(big->cols[0].data->status[1], 0);
    EXPECT_EQ(top_code(), -503);
    mem.fail = false;
}

TEST_F(BdtaScatter, BatchLevelAppends)
{
    bdta3* src = make({NTYPE_INT, NTYPE_VARCHAR}, 30);
    for (uint32_t r = 0; r < 30; r++) {
        dop_data v = status_cell(1);
        v.i.v = static_cast<int32_t>(r);
        ASSERT_EQ(bdta3_put_fld_data(&env, src, &v, mo(), r, 0), 0);
        const std::string s = std::to_string(r);
        ASSERT_EQ(bdta3_set_str_from_str_with_len(&env, mo(), &src->cols[1], r, s.data(),
                                                  static_cast<uint32_t>(s.size())), 0);
    }
    src->n_rows = 30;
    std::vector<uint32_t> list(30);
    // Entry i names row 29 - i, and row r holds the number r in both columns, so a stored value
    // tells which list entry it came from.
    for (uint32_t i = 0; i < 30; i++)
        list[i] = 29 - i;

    // Capacity 100, 90 rows there, 20 asked: 10 taken, next = start + 10.
    bdta3* dst = make({NTYPE_INT, NTYPE_VARCHAR}, 100);
    dst->n_rows = 90;
    uint32_t next = 0;
    // Entries 5 to 14 are used, which name rows 24 down to 15; these land in destination rows 90
    // to 99.
    ASSERT_EQ(bdta3_append_with_site_ex(&env, mo(), src, 100, 5, 20, list.data(), dst, &next), 0);
    EXPECT_EQ(next, 15u);
    EXPECT_EQ(dst->n_rows, 100u);
    EXPECT_EQ(reinterpret_cast<int32_t*>(dst->cols[0].data->values)[90], 24);
    EXPECT_EQ(reinterpret_cast<int32_t*>(dst->cols[0].data->values)[99], 15);
    // Already past the capacity: -543, nothing stored.
    dst->n_rows = 101;
    next = 77;
    // On this error the output is left alone, so next keeps the 77 put there before the call.
    EXPECT_EQ(bdta3_append_with_site_ex(&env, mo(), src, 100, 0, 1, list.data(), dst, &next), -543);
    EXPECT_EQ(next, 77u);

    // Into an empty destination: the copy members (all_not_null taken).
    bdta3* fresh = make({NTYPE_INT, NTYPE_VARCHAR}, 8);
    src->cols[0].all_not_null = 1;
    // Entries 0 to 2 name rows 29, 28 and 27, hence the text "27" in the third row.
    ASSERT_EQ(bdta3_append_with_site_ex(&env, mo(), src, 8, 0, 3, list.data(), fresh, &next), 0);
    EXPECT_EQ(fresh->n_rows, 3u);
    EXPECT_EQ(fresh->cols[0].all_not_null, 1);
    EXPECT_EQ(text(cell(fresh, 1, 2)), "27");

    // Scatter append: as many as fit; a full batch takes 0 and says so.
    bdta3* d2 = make({NTYPE_INT, NTYPE_VARCHAR}, 4);
    uint32_t taken = 99;
    // Starting at entry 2 of 10 leaves 8 rows to append, but the capacity of 4 is the tighter
    // limit.
    ASSERT_EQ(bdta3_scatter_append(&env, mo(), src, 2, d2, 0, 4, list.data(), 10, &taken), 0);
    EXPECT_EQ(taken, 4u);
    EXPECT_EQ(d2->n_rows, 4u);
    // The 99 is put back before each call so that a 0 afterwards proves the function wrote the
    // count.
    taken = 99;
    ASSERT_EQ(bdta3_scatter_append(&env, mo(), src, 6, d2, 4, 4, list.data(), 10, &taken), 0);
    EXPECT_EQ(taken, 0u) << "a full batch: 0 taken, written";
    taken = 99;
    ASSERT_EQ(bdta3_scatter_append(&env, mo(), src, 30, d2, 4, 4, list.data(), 31, &taken), 0);
    EXPECT_EQ(taken, 0u) << "start beyond the rows: 0 taken, written";
}

TEST_F(BdtaScatter, MoveWindowAndEquality)
{
    bdta3* b = make({NTYPE_VARCHAR, NTYPE_INT}, 6);
    for (uint32_t r = 0; r < 6; r++) {
        const std::string s = "row" + std::to_string(r);
        ASSERT_EQ(bdta3_set_str_from_str_with_len(&env, mo(), &b->cols[0], r, s.data(), 4), 0);
        dop_data v = status_cell(1);
        v.i.v = static_cast<int32_t>(r * 10);
        ASSERT_EQ(bdta3_put_fld_data(&env, b, &v, mo(), r, 1), 0);
    }
    uint8_t* status0 = b->cols[0].data->status;
    // Moves the column's start forward by three rows without touching the elements: old row 3 is
    // now row 0. It works on one column, so each column of a batch needs its own call.
    bdta3_col_move_n_rows(&b->cols[0], 3);
    bdta3_col_move_n_rows(&b->cols[1], 3);
    EXPECT_EQ(b->cols[0].data->status, status0 + 3);
    EXPECT_EQ(text(cell(b, 0, 0)), "row3");
    EXPECT_EQ(reinterpret_cast<int32_t*>(b->cols[1].data->values)[0], 30);
    // The element pointers moved but the string bytes stayed where they were, so the
    // inside-the-area test must not depend on the row pointers.
    EXPECT_TRUE(bdta3_str_is_in_local(b->cols[0].data, cell(b, 0, 0)->data)) << "still seen inside the area";

    char ab[] = "ab";
    // A string is its length, its count of trailing blanks and its bytes. x and y differ only in
    // the blank count (1 and 2), which makes them unequal here; e1 and e2 have no bytes at all,
    // and equal blank counts make them equal.
    const bdta3_colstr x{2, 1, ab}, y{2, 2, ab}, e1{0, 3, nullptr}, e2{0, 3, nullptr};
    EXPECT_EQ(bdta3_colstr_is_equ_cs_with_blank(&x, &y), 0);
    EXPECT_EQ(bdta3_colstr_is_equ_cs_with_blank(&e1, &e2), 1);
    char AB[] = "AB";
    const bdta3_colstr z{2, 1, AB};
    // x and z agree in length and blanks and differ only in letter case; the last argument decides
    // whether that difference counts.
    EXPECT_EQ(bdta3_colstr_is_equ_with_blank(&x, &z, 0x200), 1);
    EXPECT_EQ(bdta3_colstr_is_equ_with_blank(&x, &z, 0x100), 0);
}

} // namespace rvi_t_bdta3_scatter_test
