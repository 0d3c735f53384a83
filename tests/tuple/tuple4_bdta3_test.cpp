/*
 * Checks how batches are created from a record layout and filled from tuples. The fixture turns a
 * list of types into a layout, and the creators turn the layout into a batch with its column
 * types, some of them adding hidden columns at the end. Before a row is stored, each column must
 * be given its data. The row test then reads the values back and tells the forms that raise the
 * batch's row count from those that leave it to the caller.
 */
#include "tuple/tuple4_bdta3.h"

#include <gtest/gtest.h>

#include <vector>

#include "batch/bdta3_cell.h"
#include "tuple/tuple_fixture.h"
#include "types/dop_samples.h"

namespace rvi_t_tuple4_bdta3_test { // own names: the test programs are unity builds

using dtatest::nt;

class TupleToBatch : public dtatest::DtaTest {
  protected:
    dtatest::CountingMemobj mo;

    // Replaces the layout as a whole, so mvcc_flag is back to 0 afterwards. lay points into flds
    // and map, so neither vector may be changed while lay is in use.
    void layout(std::vector<ntype> types)
    {
        flds.clear();
        map.clear();
        for (const ntype& t : types) {
            bdta3_fld_desc d{};
            d.type = t;
            flds.push_back(d);
            // The size is read before the push, so each field maps to its own index: 0, 1, 2 for
            // three types.
            map.push_back(static_cast<uint16_t>(map.size()));
        }
        lay = bdta3_rec_layout{};
        lay.n_flds = static_cast<uint16_t>(types.size());
        lay.n_cols = lay.n_flds;
        lay.flds = flds.data();
        lay.fld_map = map.data();
    }
    std::vector<bdta3_fld_desc> flds;
    std::vector<uint16_t> map;
    bdta3_rec_layout lay{};
};

TEST_F(TupleToBatch, CreateByLayout)
{
    layout({nt(NTYPE_INT), nt(NTYPE_VARCHAR, 10), nt(NTYPE_DATE)});
    // Each list starts with the ids of the layout's three types in their order; what follows are
    // the columns that the creator adds by itself.
    struct Case {
        bdta3* (*fn)(exec_env*, rt_memobj*, const bdta3_rec_layout*);
        std::vector<uint16_t> types;
    } cases[] = {
        {bdta3_create_by_desc, {7, 2, 14}},
        {bdta3_create_by_desc_with_rowid, {7, 2, 14, 28}},
        {bdta3_create_by_desc_with_trxid_rowid, {7, 2, 14, 8, 28}},
        {bdta3_create_by_desc_with_raftid, {7, 2, 14, 7}},
    };
    for (const auto& c : cases) {
        bdta3* b = c.fn(&env, mo.get(), &lay);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(std::vector<uint16_t>(b->types, b->types + b->n_cols), c.types);
    }
    // 65,535 fields and the raft column: the count wraps, no columns.
    std::vector<bdta3_fld_desc> many(65535);
    std::vector<uint16_t> many_map(65535, 0);
    for (auto& f : many)
        f.type = nt(NTYPE_INT);
    bdta3_rec_layout big{};
    big.n_flds = 65535;
    big.n_cols = 65535;
    big.flds = many.data();
    big.fld_map = many_map.data();
    bdta3* b = bdta3_create_by_desc_with_raftid(&env, mo.get(), &big);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->n_cols, 0);
}

TEST_F(TupleToBatch, RowsFromTuples)
{
    tupletest::Table tab({nt(NTYPE_INT), nt(NTYPE_VARCHAR, 10)});
    tuple4* tp = tuple4_space_create(&env, mo.get(), &tab.d);
    ASSERT_NE(tp, nullptr);
    tp->cells[0]->status = DOP_VALUE;
    tp->cells[0]->i.v = 42;
    ASSERT_EQ(nstr_assign_const_ex(&env, mo.get(), &tp->cells[1]->str, 3, "abc"), 0);
    // The two user cells come first, so cells[2] is the MVCC cell and cells[3] the ROWID cell.
    dop_mvcc& m = tp->cells[2]->mvcc;
    m.trx1 = 0x11;
    m.trx2 = 0x22;
    tp->cells[3]->status = DOP_NULL;
    tp->cells[3]->rowid.v = zvrd{1, 2, 3};
    layout({nt(NTYPE_INT), nt(NTYPE_VARCHAR, 10)});

    bdta3* b = bdta3_create_by_desc_with_rowid(&env, mo.get(), &lay);
    ASSERT_NE(b, nullptr);
    // The assignment writes through cols[c].data, so the column data, here for two rows, must
    // exist before it.
    for (uint16_t c = 0; c < b->n_cols; c++)
        ASSERT_EQ(bdta3_col_data_create_low(&env, mo.get(), &b->cols[c], b->types[c], 2), 0);
    ASSERT_EQ(bdta3_assign_one_row_by_tuple_with_rowid(&env, mo.get(), tp, b, 0), 0);
    EXPECT_EQ(b->n_rows, 1u);
    EXPECT_EQ(reinterpret_cast<int32_t*>(b->cols[0].data->values)[0], 42);
    EXPECT_EQ(b->cols[2].data->status[0], 1) << "a ROWID value even for a NULL ROWID cell";
    EXPECT_EQ(reinterpret_cast<zvrd*>(b->cols[2].data->values)[0].row_no, 3);

    // The _ex variant: MVCC flag picks word 2, else word 1; the caller counts.
    bdta3* e = bdta3_create_by_desc_with_trxid_rowid(&env, mo.get(), &lay);
    ASSERT_NE(e, nullptr);
    for (uint16_t c = 0; c < e->n_cols; c++)
        ASSERT_EQ(bdta3_col_data_create_low(&env, mo.get(), &e->cols[c], e->types[c], 2), 0);
    // The same tuple goes into row 0 with the flag set and into row 1 with it clear, so column 2
    // must read 0x22 and then 0x11.
    lay.mvcc_flag = 1;
    ASSERT_EQ(bdta3_fill_from_tuple_ex(&env, mo.get(), tp, &lay, e, 0, 0), 0);
    lay.mvcc_flag = 0;
    ASSERT_EQ(bdta3_assign_one_row_by_tuple_ex(&env, mo.get(), tp, &lay, e, 1, 0), 0);
    EXPECT_EQ(e->n_rows, 0u);
    EXPECT_EQ(reinterpret_cast<int64_t*>(e->cols[2].data->values)[0], 0x22);
    EXPECT_EQ(reinterpret_cast<int64_t*>(e->cols[2].data->values)[1], 0x11);
    EXPECT_EQ(reinterpret_cast<zvrd*>(e->cols[3].data->values)[1].part_no, 2u);

    // A tuple of only the hidden cells: no user column, the row counted.
    tuple4* hidden = tuple4_space_without_data_create(&env, mo.get(), 0);
    ASSERT_NE(hidden, nullptr);
    bdta3* none = bdta3_create(&env, mo.get(), 0, nullptr);
    ASSERT_NE(none, nullptr);
    // With no columns to store into, the row count is the only effect to look at.
    ASSERT_EQ(bdta3_fill_from_tuple(&env, mo.get(), hidden, none, 0), 0);
    EXPECT_EQ(none->n_rows, 1u);
}

} // namespace rvi_t_tuple4_bdta3_test
