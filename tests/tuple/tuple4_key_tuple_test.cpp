/*
 * Checks how index keys and secondary-index tuples are built from a table tuple and turned back
 * into tuples or fill informations. Some of the calls point at the source tuple's cells and others
 * copy values into cells of their own; pointer comparisons tell the two apart. Tuples, keys and
 * fill informations come from the counting allocator mo, so a live count shows what a free gives
 * back. Host callbacks are plain functions placed in global_dta_hook, and their call counters are
 * globals that a test resets before relying on them.
 */
#include "tuple/tuple4_key_tuple.h"

#include <gtest/gtest.h>

#include <vector>

#include "tuple/tuple4_free.h"
#include "tuple/tuple_fixture.h"
#include "types/dop_samples.h"

namespace rvi_t_tuple4_key_tuple_test { // own names: the test programs are unity builds

using dtatest::nt;
using tupletest::Index;
using tupletest::Table;

class KeyTuple : public dtatest::DtaTest {
  protected:
    dtatest::CountingMemobj mo;

    // Builds the source row for a five-INTEGER table: columns 0 to 4 hold 10, 20, 30, 40 and 50,
    // so a value tells which column it came from (40 is column 3). Two more cells follow the
    // columns; cell 6 is the ROWID with row number 99 and part 2. The caller frees the tuple.
    tuple4* five(Table& tab)
    {
        tuple4* tp = tuple4_space_create(&env, mo.get(), &tab.d);
        for (uint16_t c = 0; c < 5; c++) {
            tp->cells[c]->i.status = 1;
            tp->cells[c]->i.v = 10 * (c + 1);
        }
        tp->cells[6]->rowid.v = zvrd{1, 2, 99};
        tp->cells[6]->rowid.status = 1;
        return tp;
    }
};

int slot24_calls = 0;
int32_t slot24(uint32_t) { return ++slot24_calls, 1; }
int slot1_calls = 0;
// The record slot1 hands out. The array is global but the descriptor stored in entry 6 is a local
// of one test, so a test that needs the entry has to set it itself.
void* host_rec[7];
void* slot1(tuple4_sec_index*) { return ++slot1_calls, host_rec; }

TEST_F(KeyTuple, KeyOfTwoColumnIndexOverFiveColumnsPointsIntoTheTuple)
{
    Table tab({nt(NTYPE_INT), nt(NTYPE_INT), nt(NTYPE_INT), nt(NTYPE_INT), nt(NTYPE_INT)});
    Index ix({nt(NTYPE_INT), nt(NTYPE_INT), nt(NTYPE_INT), nt(NTYPE_INT), nt(NTYPE_INT)}, "AA", true);
    // Key order differs from table order on purpose: key column 0 is table column 3 and key column
    // 1 is table column 1. Mixing up key position and column number would give 10 and 20 instead
    // of 40 and 20.
    ix.keys[0].col = 3;
    ix.keys[1].col = 1;
    tuple4* tp = five(tab);
    tuple4_key* key = tuple4_key_from_tuple(&env, mo.get(), tp, &ix.d);
    ASSERT_NE(key, nullptr);
    // Two key columns give four entries: the two values, the extra value and the ROWID. The tuple
    // has 7 cells, so cell n - 3 is cell 4, which holds 50.
    ASSERT_EQ(key->n, 4);
    EXPECT_EQ(key->main[0].value, tp->cells[3]) << "pointer identity";
    EXPECT_EQ(key->main[1].value, tp->cells[1]);
    EXPECT_EQ(key->main[2].value->i.status, 1);
    EXPECT_EQ(key->main[2].value->i.v, 50) << "cell n - 3: the last column";
    EXPECT_EQ(key->main[3].value->rowid.v.row_no, 99);
    EXPECT_EQ(key->main[3].value->rowid.v.part_no, 2u);

    // Inner tuple: the two values, the extra value, a type-52 cell, the ROWID.
    tuple4* inner = tuple4_inner_from_key(&env, mo.get(), key);
    ASSERT_NE(inner, nullptr);
    // The inner tuple has one entry more than the key: the type-52 cell goes in at index 3 and
    // moves the ROWID from 3 to 4.
    ASSERT_EQ(inner->n, 5);
    EXPECT_EQ(inner->cells[0], tp->cells[3]);
    EXPECT_EQ(inner->cells[2], key->main[2].value);
    EXPECT_NE(inner->cells[3], nullptr);
    EXPECT_EQ(mo.size_of(inner->cells[3]), 6u);
    EXPECT_EQ(inner->cells[4], key->main[3].value);
    EXPECT_EQ(inner->app, nullptr);
    tuple4_key* back = tuple4_key_from_inner_tuple(&env, mo.get(), inner, &ix.d);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->main[0].value->i.v, 40);
    EXPECT_EQ(back->main[1].value->i.v, 20);
    EXPECT_EQ(back->main[2].value->i.v, 50);
    EXPECT_EQ(back->main[3].value->rowid.v.row_no, 99);
    // Counted after back is built, so the difference measures the free of inner alone. The other
    // four cells of inner are the key's own and must survive it.
    const size_t live = mo.live_count();
    tuple4_free_inner_from_key(&env, mo.get(), inner);
    EXPECT_EQ(mo.live_count(), live - 3) << "header, pointers and the type-52 cell";
    EXPECT_EQ(tp->cells[3]->i.v, 40) << "the key's values untouched";
    tuple4_key_free(&env, mo.get(), back, &ix.d);
    // The key holds pointers into tp, so it is released while tp is still alive, and the values
    // themselves go with the tuple.
    tuple4_key_free(&env, mo.get(), key, &ix.d);
    tuple4_free(&env, mo.get(), tp, &tab.d);
}

TEST_F(KeyTuple, SecondaryKeysFromTuplesAndFillInformations)
{
    Table tab({nt(NTYPE_INT), nt(NTYPE_INT), nt(NTYPE_INT), nt(NTYPE_INT), nt(NTYPE_INT)});
    Index ix({nt(NTYPE_INT), nt(NTYPE_INT)}, "AA", true);
    // The descriptor's extra value is 6 while idx carries 8. The two numbers differ so that the
    // checks show which source a call used: the copying form yields 6, the pointing form further
    // down yields 8.
    ix.d.extra = 6;
    tuple4* tp = five(tab);
    // The list is linked from its tail: n0 names column 4 and leads to n1, which names column 2.
    // The key values are therefore 50 and then 30.
    tuple4_sec_col n1{2, nullptr};
    tuple4_sec_col n0{4, &n1};
    tuple4_sec_index idx{8, 0, &n0};

    tuple4_key* key = tuple4_key_space_create_with_flinfo(&env, mo.get(), &ix.d, __FILE__, __LINE__);
    ASSERT_EQ(tuple4_key_sec_from_tuple(&env, mo.get(), tp, &ix.d, &idx, key), 0);
    EXPECT_EQ(key->main[0].value->i.v, 50);
    EXPECT_NE(key->main[0].value, tp->cells[4]) << "copied, not pointed at";
    EXPECT_EQ(key->main[1].value->i.v, 30);
    EXPECT_EQ(key->main[2].value->i.v, 6) << "the descriptor's extra value";
    EXPECT_EQ(key->main[3].value->rowid.v.row_no, 99);

    // From a fill information missing the list's second column.
    const uint16_t ids[] = {4, 0};
    tuple4_fillinfo* fi = tuple4_fillinfo_space_create(&env, mo.get(), &tab.d, ids, 2);
    fi->cells[0]->i.status = 1;
    fi->cells[0]->i.v = 7;
    // A planted value. The list asks for columns 4 and 2 and the fill information has 4 and 0, so
    // one column is found, and 123 must still be there because a missing column is skipped, not
    // set to NULL.
    key->main[1].value->i.v = 123;
    int32_t found = 0;
    ASSERT_EQ(tuple4_key_sec_from_fillinfo(&env, mo.get(), &idx, &ix.d, key, fi, 64, &found), 0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(key->main[0].value->i.v, 7);
    EXPECT_EQ(key->main[1].value->i.v, 123) << "left as it was";
    EXPECT_EQ(key->main[3].value->rowid.v.row_no, 64);

    // And back into a fill information over the list's columns.
    tuple4_sec_col n3{1, nullptr};
    tuple4_sec_col n2{0, &n3};
    // The list now runs 4, 2, 0, 1. The key has four entries and the conversion needs a list node
    // for each; cutting the list after n1 again leaves two nodes and gives a null result.
    n1.next = &n2;
    tuple4_fillinfo* back = tuple4_fillinfo_from_sec_key(&env, mo.get(), key, &idx, &tab.d);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->count, 4);
    EXPECT_EQ(back->ids[0], 4);
    EXPECT_EQ(back->cells[0]->i.v, 7);
    EXPECT_NE(back->cells[0], key->main[0].value);
    n1.next = nullptr;
    EXPECT_EQ(tuple4_fillinfo_from_sec_key(&env, mo.get(), key, &idx, &tab.d), nullptr) << "list shorter than p";
    // The cells are freed by hand and the count set to 0, so that the free without a descriptor
    // finds no cells left to release.
    for (uint16_t i = 0; i < back->count; i++)
        dop_data_free(&env, mo.get(), back->cells[i], NTYPE_INT);
    back->count = 0;
    tuple4_fillinfo_free_no_desc(&env, mo.get(), back, nullptr);
    tuple4_fillinfo_free(&env, mo.get(), fi, &tab.d);
    tuple4_key_free(&env, mo.get(), key, &ix.d);

    // Pointing forms: slot 1 before the extra value (fast), not at all (fast2).
    slot1_calls = 0;
    global_dta_hook.slot[DTA_HOOK_SEC_FLD] = reinterpret_cast<void*>(&slot1);
    tuple4_key* pk = tuple4_key_space_without_data_create(&env, mo.get(), &ix.d);
    // The key stores the address of this local, so it has to outlive the use of pk.
    dop_data extra{};
    tuple4_key_sec_from_tuple_fast(tp, nullptr, &idx, pk, &extra);
    EXPECT_EQ(pk->main[0].value, tp->cells[4]);
    EXPECT_EQ(pk->main[2].value, &extra);
    EXPECT_EQ(extra.i.v, 8);
    EXPECT_EQ(slot1_calls, 1);
    // The marker shows that fast2 does not write the extra value, while the unchanged call count
    // shows that it does not ask slot 1 either.
    extra.i.v = -1;
    tuple4_key_sec_from_tuple_fast2(tp, nullptr, &idx, pk, &extra);
    EXPECT_EQ(extra.i.v, -1) << "left unchanged";
    EXPECT_EQ(slot1_calls, 1);
    tuple4_key_free(&env, mo.get(), pk, &ix.d);
    tuple4_free(&env, mo.get(), tp, &tab.d);
}

TEST_F(KeyTuple, SecondaryTupleAsksSlot24OnlyWithoutFlagBits)
{
    Table tab({nt(NTYPE_INT), nt(NTYPE_INT), nt(NTYPE_INT), nt(NTYPE_INT), nt(NTYPE_INT)});
    Index ix({nt(NTYPE_INT), nt(NTYPE_INT), nt(NTYPE_INT), nt(NTYPE_INT), nt(NTYPE_INT)}, "A");
    ix.keys[0].col = 0;
    tuple4* src = five(tab);
    tuple4* dst = tuple4_space_create(&env, mo.get(), &tab.d);
    dop_data** own = dst->cells;
    // The fast form replaces the pointers in dst->cells with pointers to cells of src and to the
    // local extra. The original pointers are kept here so that dst can get its own cells back
    // before it is freed.
    std::vector<dop_data*> saved(own, own + dst->n);
    tuple4_sec_col n0{3, nullptr};
    tuple4_sec_index idx{12, 0x4, &n0};
    Table host_tab({nt(NTYPE_INT)});
    host_tab.d.extra_part = 1;
    host_rec[6] = &host_tab.d;
    global_dta_hook.slot[DTA_HOOK_SEC_FLD] = reinterpret_cast<void*>(&slot1);
    global_dta_hook.slot[DTA_HOOK_SEC_EXTRA] = reinterpret_cast<void*>(&slot24);
    slot24_calls = 0;
    dop_data extra{};
    // The pass without flag bits comes last and accounts for the single slot 24 call. The cells
    // must come out the same in the three passes.
    for (uint32_t flags : {0x4u, 0x8u, 0x0u}) {
        idx.flags = flags;
        // Cleared in each pass, so that the 12 found afterwards was written by this call and is
        // not left from the one before.
        extra = dop_data{};
        tuple4_tuple_sec_from_tuple_fast(src, &ix.d, &idx, dst, &extra);
        EXPECT_EQ(dst->cells[0], src->cells[3]);
        EXPECT_EQ(dst->cells[1], src->cells[0]);
        EXPECT_EQ(dst->cells[2], &extra);
        EXPECT_EQ(extra.i.v, 12);
        EXPECT_EQ(dst->cells[6]->rowid.v.row_no, 99);
    }
    EXPECT_EQ(slot24_calls, 1) << "flags 0x4 and 0x8 never call slot 24";
    // Without this, freeing dst would release cells that src still owns, and the local extra as
    // well.
    for (uint16_t i = 0; i < dst->n; i++)
        dst->cells[i] = saved[i];
    tuple4_free(&env, mo.get(), dst, &tab.d);
    tuple4_free(&env, mo.get(), src, &tab.d);
}

TEST_F(KeyTuple, FunctionBasedKeysAreFittedToTheirColumns)
{
    Index ix({nt(NTYPE_CHAR, 4), nt(NTYPE_VARCHAR, 3)}, "AA");
    tuple4_key* key = tuple4_key_space_create_with_flinfo(&env, mo.get(), &ix.d, __FILE__, __LINE__);
    ASSERT_EQ(nstr_assign_const_ex(&env, mo.get(), &key->main[0].value->str, 2, "ab"), 0);
    ASSERT_EQ(nstr_assign_const_ex(&env, mo.get(), &key->main[1].value->str, 2, "xy"), 0);
    // "ab" is padded to the four characters of CHAR(4) and "xy" fits VARCHAR(3). The second call
    // meets the already padded CHAR and fails on the five characters "vwxyz".
    EXPECT_EQ(tuple4_key_adjust_fbi(&env, mo.get(), key, &ix.d), 0);
    EXPECT_EQ(dtatest::full_text(key->main[0].value->str), "ab  ") << "blank padded";
    ASSERT_EQ(nstr_assign_const_ex(&env, mo.get(), &key->main[1].value->str, 5, "vwxyz"), 0);
    EXPECT_LT(tuple4_key_adjust_fbi(&env, mo.get(), key, &ix.d), 0) << "longer than VARCHAR(3)";
    tuple4_key_free(&env, mo.get(), key, &ix.d);
}

} // namespace rvi_t_tuple4_key_tuple_test
