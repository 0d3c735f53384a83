/*
 * Checks the size, layout and starting state of tuples, fill informations and single field cells.
 * Most tests build a Table, pass its descriptor and the counting memory object to a create
 * function, then read the cells back and ask the memory object how large the blocks are. Flags in
 * the descriptor, such as app_view and manual, are changed between calls to switch the optional
 * pointer arrays on. Allocation failures are forced through the memory object and have to be
 * switched off again before the same test allocates anything else. The last test takes its tuple
 * header from a memory heap instead.
 */
#include "tuple/tuple4.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tuple/tuple4_manual.h"
#include "tuple/tuple_fixture.h"
#include "types/dop_samples.h"

namespace rvi_t_tuple4_test { // own names: the test programs are unity builds

using dtatest::nt;
using tupletest::Table;

// Tuples and fill informations stay in their memory object until it is
// released as a whole (the counting object frees what is left).
class Tuple4 : public dtatest::DtaTest {
  protected:
    dtatest::CountingMemobj mo;
};

TEST_F(Tuple4, NoColumnsGiveTheTwoSystemCells)
{
    Table tab({});
    tuple4* tp = tuple4_space_create(&env, mo.get(), &tab.d);
    ASSERT_NE(tp, nullptr);
    EXPECT_EQ(tp->n, 2);
    EXPECT_EQ(tp->own_data, 1u);
    EXPECT_EQ(tp->app, nullptr);
    EXPECT_EQ(tp->manual, nullptr);
    const auto* m = reinterpret_cast<const uint8_t*>(tp->cells[0]);
    EXPECT_EQ(std::vector<uint8_t>(m, m + 32), std::vector<uint8_t>(32, 0)) << "the MVCC cell is all zero";
    EXPECT_EQ(tp->cells[1]->status, DOP_VALUE);
    EXPECT_EQ(tp->cells[1]->rowid.v.node_no, 0xFFFF);
    EXPECT_EQ(tp->cells[1]->rowid.v.part_no, 0xFFFFFFFFu);
    EXPECT_EQ(tp->cells[1]->rowid.v.row_no, -1) << "the undefined ROWID";
    EXPECT_EQ(mo.live_count(), 1u) << "one allocation";
    // Header 32, two cell pointers of 8, the MVCC cell of 32 and the ROWID cell of 24: 104 bytes.
    EXPECT_EQ(mo.size_of(tp), 32u + 2 * 8 + 32 + 24);
}

TEST_F(Tuple4, CellsAreLaidOutByTypeAtMultiplesOfEight)
{
    Table tab({nt(NTYPE_VARCHAR, 10), nt(NTYPE_INT), nt(NTYPE_BIGINT), nt(NTYPE_DEC, 10, 2), nt(NTYPE_DATE),
               nt(NTYPE_IVDT), nt(NTYPE_ROWID), nt(NTYPE_BOOLEAN), nt(NTYPE_IVYM), nt(NTYPE_BTR_POINTER)});
    tab.d.app_view = 1;
    tuple4* tp = tuple4_space_create(&env, mo.get(), &tab.d);
    ASSERT_NE(tp, nullptr);
    ASSERT_EQ(tp->n, 12);
    // The ten columns in order, then the MVCC and ROWID cells. Sizes are rounded up to eight: a
    // DATE takes 24 here but 20 as a single cell, a BTR_POINTER 8 instead of 6. The offsets run 0,
    // 80, 88, 104, 144 and so on up to 288 for the ROWID, and end at 312.
    const uint32_t sizes[] = {80, 8, 16, 40, 24, 32, 24, 8, 16, 8, 32, 24};
    auto* base = reinterpret_cast<uint8_t*>(tp->cells[0]);
    uint32_t off = 0;
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(reinterpret_cast<uint8_t*>(tp->cells[i]) - base, off) << i;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(tp->cells[i]) % 8, 0u) << i;
        off += sizes[i];
    }
    EXPECT_EQ(off, tab.d.data_size);
    // The second pointer array is there because app_view is 1. The sum is 32 + 192 + 312 = 536.
    EXPECT_EQ(mo.size_of(tp), 32 + 2 * 12 * 8 + tab.d.data_size) << "header, two arrays, cells";
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(tp->app[i], tp->cells[i]) << "application view starts as the cells";
    }
    EXPECT_EQ(tp->cells[0]->str.status, DOP_NULL);
    // An empty string points into its own cell. A plain byte copy of such a cell would therefore
    // still point into the old one.
    EXPECT_EQ(tp->cells[0]->str.data, tp->cells[0]->str.buf);
    // The loop stops before cells 10 and 11, since the system cells do not start as NULL.
    for (int i = 1; i < 10; i++) {
        EXPECT_EQ(tp->cells[i]->status, DOP_NULL) << i;
    }

    // A descriptor that gives too small a size still gets a block that holds
    // its cells (ASan would see the last cell outside it).
    tab.d.data_size = 8;
    tuple4* small = tuple4_space_create(&env, mo.get(), &tab.d);
    ASSERT_NE(small, nullptr);
    small->cells[11]->rowid.v.row_no = 7;

    tab.d.app_view = 2;
    EXPECT_EQ(tuple4_space_create(&env, mo.get(), &tab.d), nullptr) << "application-view flag 2 refused";
    // Back to an accepted flag, so that the next null result can only come from the failed
    // allocation.
    tab.d.app_view = 0;
    mo.fail = true;
    EXPECT_EQ(tuple4_space_create(&env, mo.get(), &tab.d), nullptr);
    mo.fail = false;
}

TEST_F(Tuple4, StringFlagsByDeclaredLength)
{
    Table tab({nt(NTYPE_VARCHAR, 48), nt(NTYPE_VARCHAR, 49), nt(NTYPE_INT), nt(NTYPE_BLOB, 0)});
    uint8_t* flags = nullptr;
    tuple4* tp = tuple4_space_create_with_str_flag(&env, mo.get(), &tab.d, &flags);
    ASSERT_NE(tp, nullptr);
    ASSERT_NE(flags, nullptr);
    // A declared length of 48 still fits the inline buffer and gives 1, while 49 gives 2. The
    // INTEGER gets 0, the BLOB with length 0 gets 1, and the two system cells get 0.
    EXPECT_EQ(std::vector<uint8_t>(flags, flags + 6), (std::vector<uint8_t>{1, 2, 0, 1, 0, 0}));
    // The flag pointer works both ways: null asks for a new array, anything else is taken as the
    // array to use.
    uint8_t* again = flags;
    ASSERT_NE(tuple4_space_create_with_str_flag(&env, mo.get(), &tab.d, &again), nullptr);
    EXPECT_EQ(again, flags) << "an existing flag array is kept";
    const size_t live = mo.live_count();
    uint8_t* none = nullptr;
    // The six flag bytes are allocated before the tuple fails, so this path has to release them
    // and leave the caller's pointer null.
    mo.fail_from = 40; // the flags fit, the tuple does not
    EXPECT_EQ(tuple4_space_create_with_str_flag(&env, mo.get(), &tab.d, &none), nullptr);
    mo.fail_from = UINT32_MAX;
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(mo.live_count(), live) << "the flag array went back";

    const uint16_t ids[] = {0, 1, 2};
    tuple4_fillinfo* fi = tuple4_fillinfo_space_create(&env, mo.get(), &tab.d, ids, 3);
    ASSERT_NE(fi, nullptr);
    // These flags follow the positions in ids and have no entries for system cells.
    EXPECT_EQ(std::vector<uint8_t>(fi->str_flags, fi->str_flags + 3), (std::vector<uint8_t>{1, 2, 0}));
    uint8_t flag = 0;
    // The flag stays 0 while only the VARCHAR(48) is asked for, and becomes 1 once the VARCHAR(49)
    // is included.
    tuple4_fillinfo_space_calc(&tab.d, ids, 1, &flag);
    EXPECT_EQ(flag, 0);
    tuple4_fillinfo_space_calc(&tab.d, ids, 2, &flag);
    EXPECT_EQ(flag, 1);
}

TEST_F(Tuple4, TupleWithoutData)
{
    tuple4* tp = tuple4_space_without_data_create(&env, mo.get(), 3);
    ASSERT_NE(tp, nullptr);
    EXPECT_EQ(tp->n, 5);
    EXPECT_EQ(tp->own_data, 0u);
    // The column cells do not exist yet, so their pointers are null and must be set before use.
    // Only the MVCC and ROWID cells, at positions 3 and 4, lie in the block: 32 + 40 + 56 = 128
    // bytes.
    EXPECT_EQ(tp->cells[0], nullptr);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(tp->cells[4]) - reinterpret_cast<uint8_t*>(tp->cells[3]), 32);
    EXPECT_EQ(mo.size_of(tp), 32u + 5 * 8 + 56);
    tp->cells[4]->rowid.v.row_no = 1; // the ROWID cell lies inside the block
    EXPECT_NE(tuple4_memobj_alloc(&env, mo.get()), nullptr);
}

TEST_F(Tuple4, FieldCellsBySize)
{
    struct Row {
        uint16_t type;
        uint32_t size;
    };
    // Single cells keep their exact size, without the rounding to eight that cells inside a tuple
    // get.
    const Row rows[] = {{NTYPE_CHAR, 80}, {NTYPE_TEXT, 80},    {NTYPE_INT, 8},      {NTYPE_REAL, 8},
                        {NTYPE_BIGINT, 16},  {NTYPE_IVYM, 16},
                        {NTYPE_DEC8, 36},  {NTYPE_DATE, 20},   {NTYPE_DATETIME2_TZ, 20}, {NTYPE_IVDT, 28},
                        {NTYPE_ROWID, 24}, {NTYPE_BTR_POINTER, 6}, {NTYPE_MVCC, 32}};
    for (const Row& r : rows) {
        dop_data* c = tuple4_fld_data_alloc_low(&env, mo.get(), r.type);
        ASSERT_NE(c, nullptr) << r.type << ": a cell, not a false out-of-memory";
        EXPECT_EQ(mo.size_of(c), r.size) << r.type;
        // The status is four bytes wide, so it is read only where the cell can hold it, which the
        // 6-byte BTR_POINTER cell still can. The MVCC cell is left out of this check.
        if (r.size >= 4 && r.type != NTYPE_MVCC) {
            EXPECT_EQ(c->status, DOP_NULL) << r.type;
        }
    }
    // BOOLEAN and the NULL type have 8-byte cells in a tuple but no single
    // cell; ids above 29 have none but 52 and 53, whatever their cell size.
    const size_t live = mo.live_count();
    for (uint16_t type : {uint16_t{NTYPE_UNKNOWN}, uint16_t{NTYPE_BOOLEAN}, uint16_t{NTYPE_NULL}, uint16_t{30},
                          uint16_t{41}, uint16_t{NTYPE_REF}, uint16_t{54}, uint16_t{101}, uint16_t{117},
                          uint16_t{120}}) {
        EXPECT_EQ(tuple4_fld_data_alloc_low(&env, mo.get(), type), nullptr) << type;
    }
    EXPECT_EQ(mo.live_count(), live) << "nothing allocated for a type without a cell";
    ntype boolean = nt(NTYPE_BOOLEAN);
    EXPECT_EQ(tuple4_fld_data_alloc(&env, mo.get(), &boolean), nullptr);
    EXPECT_EQ(mo.size_of(tuple4_fld_rowid_data_alloc(&env, mo.get())), 24u);

    // The lengths run downwards from id 0xFFFC: that id has entry 0 with 20 bytes, and 0xFFF6 has
    // entry 6 with 80.
    const int32_t want[7] = {20, 20, 16, 16, 16, 16, 80};
    EXPECT_EQ(std::vector<int32_t>(fback_get_pseudo_col_len_arr(), fback_get_pseudo_col_len_arr() + 7),
              std::vector<int32_t>(want, want + 7));
    dop_data* c = nullptr;
    // A result of 0 means that the id is not one of these pseudo columns, and the output pointer
    // stays as it was.
    EXPECT_EQ(tuple4_fld_fback_data_alloc(&env, mo.get(), 0xFFF5, &c), 0);
    EXPECT_EQ(c, nullptr);
    for (uint16_t id = 0xFFF6; id <= 0xFFFC; id++) {
        ASSERT_EQ(tuple4_fld_fback_data_alloc(&env, mo.get(), id, &c), 1);
        EXPECT_EQ(mo.size_of(c), static_cast<uint32_t>(want[0xFFFC - id])) << id;
    }
    mo.fail = true;
    // The result is 1 even though no memory was available, because it only says that the id was
    // recognised. A caller has to test the pointer too.
    EXPECT_EQ(tuple4_fld_fback_data_alloc(&env, mo.get(), 0xFFF7, &c), 1);
    EXPECT_EQ(c, nullptr);
    mo.fail = false;
}

TEST_F(Tuple4, FillInformationWithPseudoColumns)
{
    Table tab({nt(NTYPE_INT), nt(NTYPE_DATE)});
    const uint16_t ids[] = {0xFFFF, 0xFFF6, 1};
    tuple4_fillinfo* fi = tuple4_fillinfo_space_create(&env, mo.get(), &tab.d, ids, 3);
    ASSERT_NE(fi, nullptr);
    EXPECT_EQ(fi->count, 3);
    EXPECT_EQ(std::vector<uint16_t>(fi->ids, fi->ids + 3), std::vector<uint16_t>(ids, ids + 3));
    // The ids mix pseudo columns with table columns: 0xFFFF gets a ROWID cell, 0xFFF6 a string
    // cell holding "N", and 1 the DATE column of the table.
    EXPECT_EQ(mo.size_of(fi->cells[0]), 24u);
    EXPECT_EQ(mo.size_of(fi->cells[1]), 80u);
    EXPECT_EQ(dtatest::full_text(fi->cells[1]->str), "N");
    EXPECT_EQ(fi->str_flags[1], 0) << "a pseudo column is no string column";
    EXPECT_EQ(mo.size_of(fi->cells[2]), 20u);
    EXPECT_EQ(fi->app, nullptr);
    EXPECT_EQ(fi->manual, nullptr);
    EXPECT_EQ(fi->extra, -1);
    uint8_t flag = 0;
    // Ten bytes per entry cover a cell pointer and a 2-byte id: 30 + 56 + 124 = 210. With app_view
    // set below, each entry needs another pointer, which makes 54 + 56 + 124 = 234.
    EXPECT_EQ(tuple4_fillinfo_space_calc(&tab.d, ids, 3, &flag), 10u * 3 + 56 + 24 + 80 + 20);
    tab.d.app_view = 1;
    EXPECT_EQ(tuple4_fillinfo_space_calc(&tab.d, ids, 3, &flag), 18u * 3 + 56 + 24 + 80 + 20);

    const uint16_t more[] = {0xFFEC, 0xFFF2, 0xFFF3, 0xFFF4, 0xFFFD, 0xFFFE};
    // app_view is still 1 from above, so this fill information also gets its application array and
    // counts 18 bytes per entry. The extra part adds nothing to the calculated size.
    tab.d.extra_part = 1;
    tuple4_fillinfo* f2 = tuple4_fillinfo_space_create(&env, mo.get(), &tab.d, more, 6);
    ASSERT_NE(f2, nullptr);
    const uint32_t sizes[] = {8, 80, 8, 16, 16, 16};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(mo.size_of(f2->cells[i]), sizes[i]) << more[i];
    }
    EXPECT_EQ(f2->cells[1]->str.data, f2->cells[1]->str.buf) << "the string pseudo column starts empty";
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(f2->app[i], f2->cells[i]);
    }
    EXPECT_EQ(f2->extra_part, 1u);
    EXPECT_EQ(tuple4_fillinfo_space_calc(&tab.d, more, 6, &flag), 18u * 6 + 56 + 8 + 80 + 8 + 16 + 16 + 16);
}

TEST_F(Tuple4, FillInformationRefusals)
{
    Table tab({nt(NTYPE_INT), nt(NTYPE_BOOLEAN)});
    const uint16_t boolean[] = {0, 1}, integer[] = {0};
    EXPECT_EQ(tuple4_fillinfo_space_create(&env, mo.get(), &tab.d, boolean, 2), nullptr)
        << "a BOOLEAN column has no single cell to fill";
    uint8_t flag = 0;
    // 20 + 56 + 16 = 92. A size from the calculation therefore does not promise that creating the
    // fill information will succeed.
    EXPECT_EQ(tuple4_fillinfo_space_calc(&tab.d, boolean, 2, &flag), 10u * 2 + 56 + 8 + 8)
        << "the calculation still counts its 8 bytes";
    tuple4_fillinfo* fi = tuple4_fillinfo_space_create(&env, mo.get(), &tab.d, integer, 1);
    ASSERT_NE(fi, nullptr);
    EXPECT_EQ(mo.size_of(fi->cells[0]), 8u);

    tab.d.app_view = 2;
    EXPECT_EQ(tuple4_fillinfo_space_create(&env, mo.get(), &tab.d, integer, 1), nullptr) << "flag 2";
    tab.d.app_view = 0;
    // The table has columns 0 and 1 only, and one bad id is enough to refuse the whole list.
    const uint16_t beyond[] = {0, 2};
    EXPECT_EQ(tuple4_fillinfo_space_create(&env, mo.get(), &tab.d, beyond, 2), nullptr) << "no column 2";
    const uint16_t unassigned[] = {0xFFF5};
    EXPECT_EQ(tuple4_fillinfo_space_create(&env, mo.get(), &tab.d, unassigned, 1), nullptr);
    mo.fail = true;
    EXPECT_EQ(tuple4_fillinfo_space_create(&env, mo.get(), &tab.d, integer, 1), nullptr);
    mo.fail = false;

    // An empty list is valid, and its ids pointer may be null.
    tuple4_fillinfo* empty = tuple4_fillinfo_space_create(&env, mo.get(), &tab.d, nullptr, 0);
    ASSERT_NE(empty, nullptr);
    // The 9 is a marker: a lookup that finds nothing must not write the position.
    int16_t pos = 9;
    EXPECT_EQ(tuple4_colid_is_in_fillinfo(empty, 0, &pos), 0);
    EXPECT_EQ(pos, 9);
}

TEST_F(Tuple4, LookupsFindTheFirstEntry)
{
    Table tab({nt(NTYPE_INT), nt(NTYPE_BIGINT)});
    const uint16_t ids[] = {1, 0, 1, 0xFFFF};
    tuple4_fillinfo* fi = tuple4_fillinfo_space_create(&env, mo.get(), &tab.d, ids, 4);
    ASSERT_NE(fi, nullptr);
    int16_t pos = -1;
    EXPECT_EQ(tuple4_colid_is_in_fillinfo(fi, 1, &pos), 1);
    EXPECT_EQ(pos, 0) << "duplicate ids: the first position";
    EXPECT_EQ(tuple4_colid_is_in_fillinfo(fi, 0xFFFF, &pos), 1);
    EXPECT_EQ(pos, 3);
    // The second argument is a column id, not a position: id 1 stands first in the list and so
    // gives cell 0. An id that is not listed gives null.
    EXPECT_EQ(tuple4_fillinfo_get_nth_fld(fi, 1), fi->cells[0]);
    EXPECT_EQ(tuple4_fillinfo_get_nth_fld(fi, 7), nullptr);
}

TEST_F(Tuple4, ManualArrays)
{
    Table tab({nt(NTYPE_INT), nt(NTYPE_VARCHAR, 20)});
    tab.d.manual = 1;
    const uint16_t ids[] = {0, 1};
    tuple4_fillinfo* fi = tuple4_fillinfo_space_create(&env, mo.get(), &tab.d, ids, 2);
    ASSERT_NE(fi, nullptr);
    ASSERT_NE(fi->manual, nullptr) << "the table has a manual-mode column";
    EXPECT_EQ(fi->manual[0], nullptr);
    EXPECT_EQ(fi->manual[1], nullptr);
    // No descriptor is involved here: the count and the two switches are passed directly, and the
    // string flags are left null.
    tuple4_fillinfo* bare = tuple4_fillinfo_space_without_data_create(&env, mo.get(), 3, 1, 1);
    ASSERT_NE(bare, nullptr);
    EXPECT_NE(bare->app, nullptr);
    EXPECT_NE(bare->manual, nullptr);
    EXPECT_EQ(bare->str_flags, nullptr);

    tuple4* tp = tuple4_space_create(&env, mo.get(), &tab.d);
    ASSERT_NE(tp, nullptr);
    ASSERT_EQ(tuple4_cyt_manual_create(&env, mo.get(), tp), 0);
    dop_data** arr = tp->manual;
    ASSERT_NE(arr, nullptr);
    // Two columns and two system cells make four entries, so index 3 is the last one and must lie
    // within the array.
    EXPECT_EQ(arr[3], nullptr);
    ASSERT_EQ(tuple4_cyt_manual_create(&env, mo.get(), tp), 0);
    EXPECT_EQ(tp->manual, arr) << "an existing array is kept";
    // A fresh tuple is needed because tp already has its array and would return 0 without
    // allocating anything.
    tuple4* t2 = tuple4_space_create(&env, mo.get(), &tab.d);
    mo.fail = true;
    EXPECT_EQ(tuple4_cyt_manual_create(&env, mo.get(), t2), -503);
    // Unlike the tuple version, this call allocates again although fi already has an array, and
    // the failure leaves the pointer null. The cells themselves are not affected.
    EXPECT_EQ(tuple4_fillinfo_cyt_manual_create(&env, mo.get(), 2, fi), -503);
    EXPECT_EQ(fi->manual, nullptr);
    mo.fail = false;
}

TEST_F(Tuple4, HeapTupleHeader)
{
    mem_heap* heap = mem_heap_create_low(&env, nullptr, nullptr, 1024, nullptr, __FILE__, __LINE__, 0);
    ASSERT_NE(heap, nullptr);
    tuple4* tp = tuple4_heap_alloc(&env, heap);
    ASSERT_NE(tp, nullptr);
    // The pointer has to start as null, because tuple4_cyt_manual_create keeps whatever array it
    // finds there and would take a stray value for one.
    EXPECT_EQ(tp->manual, nullptr);
    // The tuple header belongs to the heap and goes with it, so it is not freed on its own and
    // must not be used after this.
    mem_heap_free(&env, heap);
}

} // namespace rvi_t_tuple4_test
