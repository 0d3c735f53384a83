/*
 * Checks the batch copy routines by filling a source with values that can be computed from the row
 * number, copying it by column, by appended rows or as a whole, and recomputing what the
 * destination should hold. Ownership runs through the tests: a copy must have string bytes of its
 * own, which shows when the batches are freed and no live memory is left. They also pin the
 * not-null flag, the row counts, what a failing or out-of-range call leaves in its output, and the
 * size estimates.
 */
#include "batch/bdta3_copy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/batch_fixture.h"
#include "batch/bdta3_cell.h"
#include "types/dta_var.h"

namespace rvi_t_bdta3_copy_test { // own names: the test programs are unity builds

using batchtest::status_cell;

class BdtaCopy : public batchtest::BatchTest {
  protected:
    // n rows of INTEGER r and VARCHAR text(r) (every third one 60 bytes long).
    bdta3* filled(uint32_t capacity, uint32_t n)
    {
        // The capacity may exceed n, which leaves unused rows at the end; with n = 0 the batch has
        // its columns but no rows.
        bdta3* b = make({NTYPE_INT, NTYPE_VARCHAR}, capacity);
        for (uint32_t r = 0; r < n; r++) {
            dop_data v = status_cell(1);
            v.i.v = static_cast<int32_t>(r);
            EXPECT_EQ(bdta3_put_fld_data(&env, b, &v, mo(), r, 0), 0);
            const std::string s = str(r);
            EXPECT_EQ(bdta3_set_str_from_str_with_len(&env, mo(), &b->cols[1], r, s.data(),
                                                      static_cast<uint32_t>(s.size())), 0);
        }
        // The cells are written one by one by row number, so the row count is set by hand; the
        // batch-level copies go by it.
        b->n_rows = n;
        return b;
    }
    // Row 3 gives sixty times the letter d and row 4 gives v4, so neighbouring rows mix long and
    // short strings and a shifted row shows up at once.
    static std::string str(uint32_t r)
    {
        return r % 3 == 0 ? std::string(60, static_cast<char>('a' + r % 26)) : "v" + std::to_string(r);
    }
    // Reads the value array directly by row number and ignores any row map, so it fits columns
    // that have none.
    static int32_t ival(const bdta3* b, uint32_t r) { return reinterpret_cast<int32_t*>(b->cols[0].data->values)[r]; }
};

TEST_F(BdtaCopy, ColumnCopyStaysInTheDestination)
{
    for (uint32_t n : {1000u, 999u}) {
        SCOPED_TRACE(n);
        bdta3* src = filled(1000, n);
        bdta3* dst = make({NTYPE_INT, NTYPE_VARCHAR}, 1000);
        // Set on the source alone, so finding it in the destination proves that the column copy
        // carries it over.
        src->cols[1].all_not_null = 1;
        ASSERT_EQ(bdta3_col_copy(&env, mo(), &dst->cols[0], &src->cols[0], n), 0);
        ASSERT_EQ(bdta3_col_copy(&env, mo(), &dst->cols[1], &src->cols[1], n), 0);
        EXPECT_EQ(dst->cols[1].all_not_null, 1);
        for (uint32_t r = 0; r < n; r++) {
            const bdta3_colstr* a = cell(src, 1, r);
            const bdta3_colstr* b = cell(dst, 1, r);
            ASSERT_EQ(text(b), str(r)) << r;
            ASSERT_EQ(ival(dst, r), static_cast<int32_t>(r));
            ASSERT_NE(a->data, b->data) << "no bytes shared, row " << r;
            // A string inside the source column's own area must also lie inside the destination's,
            // and one outside must stay outside. Sharing a pointer would pass the text check but
            // break when the batches are freed.
            ASSERT_EQ(bdta3_str_is_in_local(dst->cols[1].data, b->data), bdta3_str_is_in_local(src->cols[1].data, a->data))
                << r;
        }
        dst->n_rows = n;
        // Freed here, inside the loop, so that the live count covers exactly this round's two
        // batches.
        bdta3_free2(&env, mo(), dst);
        bdta3_free2(&env, mo(), src);
        EXPECT_EQ(mem.live_count(), 0u) << "each batch frees only its own strings";
    }
}

TEST_F(BdtaCopy, AppendRules)
{
    bdta3* src = filled(10, 10);
    bdta3* dst = make({NTYPE_INT, NTYPE_VARCHAR}, 3);
    src->cols[0].all_not_null = 1;
    uint32_t count = 0;
    // Ten rows are asked for but the destination has room for three, so the call still returns 0
    // and reports 3. A caller has to continue from the count, not from what it asked for.
    ASSERT_EQ(bdta3_append(&env, mo(), dst, 3, src, 0, 10, &count), 0);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(dst->n_rows, 3u);
    EXPECT_EQ(dst->cols[0].all_not_null, 1) << "start 0 takes the source's flag";
    EXPECT_EQ(text(cell(dst, 1, 2)), "v2");
    // A value no append here could report. The start equals the source's ten rows, so the call
    // succeeds and leaves count as it was; a caller that sums counts must preset it.
    count = 99;
    ASSERT_EQ(bdta3_append(&env, mo(), dst, 3, src, 10, 1, &count), 0);
    EXPECT_EQ(count, 99u) << "start beyond the rows: nothing reported";

    // Onto a destination holding a NULL: the flag stays 0.
    bdta3* d2 = make({NTYPE_INT}, 5);
    d2->cols[0].data->status[0] = 0;
    d2->cols[0].all_not_null = 0;
    // Source row 1 lands in destination row 2. The source column is flagged as free of NULLs, but
    // the NULL already in row 0 must keep the destination's flag at 0.
    ASSERT_EQ(bdta3_col_append(&env, mo(), &d2->cols[0], &src->cols[0], 2, 1), 0);
    EXPECT_EQ(d2->cols[0].all_not_null, 0);
    EXPECT_EQ(reinterpret_cast<int32_t*>(d2->cols[0].data->values)[2], 1);

    // One row repeated.
    ASSERT_EQ(bdta3_col_append_from_one_row(&env, mo(), &d2->cols[0], &src->cols[0], 2, 7, 3), 0);
    EXPECT_EQ(reinterpret_cast<int32_t*>(d2->cols[0].data->values)[3], 7);
    EXPECT_EQ(reinterpret_cast<int32_t*>(d2->cols[0].data->values)[4], 7);

    // Through a column map.
    bdta3* d3 = make({NTYPE_VARCHAR}, 2);
    // Entry i names the source column for destination column i, so the VARCHAR column 1 feeds the
    // single column of d3. Starting at source row 4, destination row 1 is source row 5.
    const uint16_t map[] = {1};
    ASSERT_EQ(bdta3_append_low(&env, mo(), d3, 2, src, map, 4, 2, &count), 0);
    EXPECT_EQ(text(cell(d3, 0, 1)), "v5");
}

TEST_F(BdtaCopy, ClobFromText)
{
    bdta3* b = make({NTYPE_TEXT}, 3);
    ASSERT_EQ(bdta3_set_clob_from_str(&env, mo(), &b->cols[0], 0, ""), 0);
    EXPECT_EQ(b->cols[0].data->status[0], 1);
    // Even an empty text takes 47 bytes, which stand before the text itself; hello therefore gives
    // 47 + 5 = 52 and starts at offset 47.
    EXPECT_EQ(cell(b, 0, 0)->len, 47u);
    EXPECT_TRUE(bdta3_str_is_in_local(b->cols[0].data, cell(b, 0, 0)->data));
    ASSERT_EQ(bdta3_set_clob_from_str(&env, mo(), &b->cols[0], 1, "hello"), 0);
    EXPECT_EQ(cell(b, 0, 1)->len, 52u);
    EXPECT_EQ(std::string(cell(b, 0, 1)->data + 47, 5), "hello");
    ASSERT_EQ(bdta3_set_clob_from_str(&env, mo(), &b->cols[0], 2, nullptr), 0);
    EXPECT_EQ(b->cols[0].data->status[2], 0);
    global_dta_var.compat_mode = DTA_COMPAT_ORACLE;
    // Row 0 held a value from the first call, so this also shows that a later write can turn a
    // filled row into a NULL.
    ASSERT_EQ(bdta3_set_clob_from_str(&env, mo(), &b->cols[0], 0, ""), 0);
    EXPECT_EQ(b->cols[0].data->status[0], 0) << "mode 2: an empty text is NULL";
}

TEST_F(BdtaCopy, CopyAndClone)
{
    bdta3* src = filled(8, 5);
    src->cols[0].all_not_null = 1;
    bdta3* dst = make({NTYPE_INT, NTYPE_VARCHAR}, 8);
    ASSERT_EQ(bdta3_copy(&env, mo(), src, dst), 0);
    EXPECT_EQ(dst->n_rows, 5u);
    EXPECT_EQ(text(cell(dst, 1, 3)), str(3));
    EXPECT_EQ(dst->cols[0].all_not_null, 1);

    // Copying a batch without rows is a real copy: the destination's five rows from before are
    // gone and its count is 0.
    bdta3* empty = filled(8, 0);
    empty->cols[0].all_not_null = 1;
    ASSERT_EQ(bdta3_copy(&env, mo(), empty, dst), 0);
    EXPECT_EQ(dst->n_rows, 0u);
    EXPECT_EQ(dst->cols[0].all_not_null, 1);

    bdta3* clone = nullptr;
    // The clone gets a capacity of 20 although the source has 8, and attached at 0 means that its
    // column data is its own.
    ASSERT_EQ(bdta3_clone(&env, mo(), src, &clone, 20), 0);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->n_rows, 5u);
    EXPECT_EQ(clone->cols[1].data->capacity, 20u);
    EXPECT_EQ(clone->cols[1].attached, 0u);
    EXPECT_EQ(text(cell(clone, 1, 4)), str(4));

    // With allocation failing, the clone returns -503 and does not touch the output pointer. The
    // address 0x1 is a marker that is compared and not dereferenced; a caller cannot expect null
    // after a failure.
    mem.fail = true;
    bdta3* none = reinterpret_cast<bdta3*>(0x1);
    EXPECT_EQ(bdta3_clone(&env, mo(), src, &none, 20), -503);
    EXPECT_EQ(none, reinterpret_cast<bdta3*>(0x1));
    mem.fail = false;
}

// A destination column that borrowed another batch's data: the copy gives
// it data of its own; the lender keeps its rows and each batch frees only
// its own (ASan sees a double free otherwise).
TEST_F(BdtaCopy, BorrowedDestinationGetsItsOwnData)
{
    bdta3* lender = filled(8, 4);
    // Six rows against the lender's four, so row 5 below can come from the source alone.
    bdta3* src = filled(8, 6);
    bdta3* dst = bdta3_create(&env, mo(), 2, lender->types);
    ASSERT_NE(dst, nullptr);
    // The map sends each row to row 7. If the copy left it in place, readers that follow the map
    // would get the wrong row, so the copy has to clear row_map.
    static uint16_t stale[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    bdta3_col_attach(dst, 0, &lender->cols[0], stale);
    bdta3_col_attach(dst, 1, &lender->cols[1], nullptr);
    ASSERT_EQ(bdta3_copy(&env, mo(), src, dst), 0);
    EXPECT_EQ(dst->cols[0].attached, 0u);
    EXPECT_EQ(dst->cols[0].row_map, nullptr);
    EXPECT_NE(dst->cols[1].data, lender->cols[1].data);
    EXPECT_EQ(ival(dst, 5), 5);
    EXPECT_EQ(text(cell(dst, 1, 5)), str(5));
    EXPECT_EQ(text(cell(lender, 1, 1)), str(1)) << "the lender is not written";
    bdta3_free2(&env, mo(), dst);
    bdta3_free2(&env, mo(), src);
    bdta3_free2(&env, mo(), lender);
    EXPECT_EQ(mem.live_count(), 0u);
}

TEST_F(BdtaCopy, SizeEstimates)
{
    bdta3* b = make({NTYPE_INT, NTYPE_DOUBLE}, 10);
    b->n_rows = 10;
    // 4 bytes of INTEGER and 8 of DOUBLE.
    EXPECT_EQ(bdta3_calc_avg_row_size(b), 12u);

    bdta3* v = make({NTYPE_VARCHAR}, 4);
    ASSERT_EQ(bdta3_set_str_from_str_with_len(&env, mo(), &v->cols[0], 0, "xy", 2), 0);
    v->n_rows = 1;
    EXPECT_EQ(bdta3_calc_avg_row_size(v), 48u) << "room left: 48 a row";

    bdta3* full = make({NTYPE_VARCHAR}, 2); // area 96
    const std::string s60(60, 'a'), s70(70, 'b');
    ASSERT_EQ(bdta3_set_str_from_str_with_len(&env, mo(), &full->cols[0], 0, s60.data(), 60), 0);
    // After the first 60 bytes the area of 96 has 36 left, too few for 70. The area then counts as
    // used up to its end, and the estimate no longer is the flat 48 a row.
    ASSERT_EQ(bdta3_set_str_from_str_with_len(&env, mo(), &full->cols[0], 1, s70.data(), 70), 0);
    full->n_rows = 2;
    ASSERT_EQ(full->cols[0].data->str_used, full->cols[0].data->str_end) << "the area closed";
    EXPECT_EQ(bdta3_calc_avg_row_size(full), 111u);
    EXPECT_EQ(bdta3_calc_avg_row_size(nullptr), 0u);

    const int desc = 0;
    // The results fit 264 bytes of overhead and 22 bytes a row: 9736 / 22 is 442 and a rest. With
    // 5 as the last argument they fit 26 bytes a row, giving 374. With 264 + 21 bytes not even one
    // row fits, yet the answer is 1.
    EXPECT_EQ(bdta3_calc_rows_by_size(&desc, 2, 20, 10000, 0), 442u);
    EXPECT_EQ(bdta3_calc_rows_by_size(&desc, 2, 20, 10000, 5), 374u);
    EXPECT_EQ(bdta3_calc_rows_by_size(&desc, 2, 20, 264 + 21, 0), 1u);
    EXPECT_EQ(bdta3_calc_rows_by_size(&desc, 2, 20, 100, 0), 1u) << "below the overhead: no wrap";
    EXPECT_EQ(bdta3_calc_rows_by_size(nullptr, 2, 20, 10000, 0), 0u);
    EXPECT_EQ(bdta3_calc_rows_by_size(&desc, 0, 20, 10000, 0), 0u);

    bdta3* lob = make({NTYPE_INT, NTYPE_TEXT, NTYPE_BINARY}, 1);
    // A null column list means that the whole batch is looked at, so the TEXT column is found.
    // With a list, its count decides: the BINARY column alone gives 0, and a count of zero looks
    // at nothing.
    EXPECT_EQ(bdta3_fields_contain_blob(lob, nullptr, 0), 1);
    const uint16_t only_bin[] = {2};
    EXPECT_EQ(bdta3_fields_contain_blob(lob, only_bin, 1), 0);
    EXPECT_EQ(bdta3_fields_contain_blob(lob, only_bin, 0), 0);
}

} // namespace rvi_t_bdta3_copy_test
