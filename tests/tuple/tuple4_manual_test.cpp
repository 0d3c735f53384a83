/*
 * Checks the handling of manual-mode encrypted columns, whose stored bytes are kept as they lie in
 * a separate array of manual cells beside the value cells. The first test locates such a field in
 * a record through a host callback steered by globals. The second takes a tuple's manual cells
 * through create, fill, clear and free, and the third does the like for a fill information, where
 * a filled value cell is moved over into the manual array. Live counts of the allocator tell at
 * which step an array, a cell or a string block is released.
 */
#include "tuple/tuple4_manual.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "types/nrec_cyt.h"
#include "tuple/tuple_fixture.h"
#include "types/dop_rec.h"
#include "types/dop_samples.h"

namespace rvi_t_tuple4_manual_test { // own names: the test programs are unity builds

using dtatest::Bytes;
using dtatest::DtaHost;
using dtatest::hexb;
using dtatest::hexs;
using dtatest::nt;
using std::string;
using tupletest::Table;

class Manual : public dtatest::DtaTest {
  protected:
    dtatest::CountingMemobj mo;
    // Shared by both manual columns of table(), so changing key_mode in a test changes the two of
    // them at once. The returned table points here and must not outlive the fixture.
    cyt_col_desc manual_cd{};

    void SetUp() override
    {
        DtaTest::SetUp();
        manual_cd.key_mode = CYT_KEY_MANUAL;
    }
    // A table of five CHAR(4) fields, fields 1 and 3 in manual mode.
    Table table()
    {
        Table tab({nt(NTYPE_CHAR, 4), nt(NTYPE_CHAR, 4), nt(NTYPE_VARCHAR, 9), nt(NTYPE_VARCHAR, 9), nt(NTYPE_INT)});
        for (uint16_t c : {1, 3}) {
            tab.cols[c].cyt = &manual_cd;
            tab.cols[c].encrypted = 1;
        }
        // Field 1 gets a place in the layout and field 3 gets none. The lookup test needs both
        // kinds: without an offset from the host, the first can still be found and the second
        // cannot.
        tab.cols[1].fix_off = 10;
        tab.d.manual = 1;
        return tab;
    }
};

// What host_fld reports. The values persist between calls, so a step that changes one sets it back
// for the steps that follow; 0xFFFF as offset means that the host names no place.
uint16_t g_off = 0xFFFF;
uint16_t g_len = 16;
const uint8_t* g_ret = reinterpret_cast<const uint8_t*>("host");

// Stands in for the host's field lookup. The pointers 1, 2 and 3 are markers that are compared and
// never read through; they prove that the caller's three arguments arrive unchanged and in their
// order.
const uint8_t* host_fld(exec_env*, const tuple4_tab_desc*, const uint8_t*, uint16_t, uint8_t* a1, uint16_t* off,
                        uint16_t* a2, uint16_t* len, uint8_t* a3)
{
    EXPECT_EQ(*off, 0xFFFF) << "the offset is preset";
    EXPECT_EQ(static_cast<void*>(a1), reinterpret_cast<void*>(1));
    EXPECT_EQ(static_cast<void*>(a2), reinterpret_cast<void*>(2));
    EXPECT_EQ(static_cast<void*>(a3), reinterpret_cast<void*>(3));
    *off = g_off;
    *len = g_len;
    return g_ret;
}

TEST_F(Manual, RecordLookupOfAManualField)
{
    Table tab = table();
    const uint8_t rec[64] = {};
    const uint8_t* addr = nullptr;
    int32_t len = 0;
    void* a1 = reinterpret_cast<void*>(1);
    void* a2 = reinterpret_cast<void*>(2);
    void* a3 = reinterpret_cast<void*>(3);
    EXPECT_EQ(tuple4_nrec_get_nth_fld_cyt_manual(&env, &tab.d, rec, 1, a1, a2, a3, &addr, &len), nullptr);
    EXPECT_EQ(len, TUPLE4_MANUAL_NOT) << "without the host";
    // From here on the call returns the host's pointer even when addr is null, so the outcome has
    // to be read from addr and len and not from the return value.
    install(DtaHost{}.set(DTA_HOOK_VAR_FLD_FIRST, host_fld));
    EXPECT_EQ(tuple4_nrec_get_nth_fld_cyt_manual(&env, &tab.d, rec, 1, a1, a2, a3, &addr, &len), g_ret);
    // Two length bytes, two mark bytes (five fields at four per byte, rounded up) and the field's
    // offset 10 make 14.
    EXPECT_EQ(addr - rec, 14) << "2 + ceil(5 / 4) + 10";
    EXPECT_EQ(len, 16);
    g_off = 30;
    tuple4_nrec_get_nth_fld_cyt_manual(&env, &tab.d, rec, 3, a1, a2, a3, &addr, &len);
    EXPECT_EQ(addr - rec, 30) << "the host's offset";
    g_off = 0xFFFF;
    tuple4_nrec_get_nth_fld_cyt_manual(&env, &tab.d, rec, 3, a1, a2, a3, &addr, &len);
    EXPECT_EQ(addr, nullptr) << "a variable field neither the host nor the layout places";
    EXPECT_EQ(len, TUPLE4_MANUAL_NOT);
    EXPECT_EQ(tuple4_nrec_get_nth_fld_cyt_manual(&env, &tab.d, rec, 0, a1, a2, a3, &addr, &len), g_ret);
    EXPECT_EQ(addr, nullptr) << "no encryption descriptor";
    EXPECT_EQ(len, TUPLE4_MANUAL_NOT);
    // A length of 0 in a manual column has a code of its own, so that an empty field can be told
    // from a column that is not in manual mode.
    g_len = 0;
    tuple4_nrec_get_nth_fld_cyt_manual(&env, &tab.d, rec, 1, a1, a2, a3, &addr, &len);
    EXPECT_EQ(addr, nullptr);
    EXPECT_EQ(len, TUPLE4_MANUAL_EMPTY) << "manual mode, length 0";
    g_len = 16;
    // The host still reports 16 bytes; the key mode alone turns the answer into the not-manual
    // code.
    manual_cd.key_mode = 'C';
    tuple4_nrec_get_nth_fld_cyt_manual(&env, &tab.d, rec, 1, a1, a2, a3, &addr, &len);
    EXPECT_EQ(len, TUPLE4_MANUAL_NOT) << "another key mode";
}

TEST_F(Manual, TupleCellsFilledWrittenClearedFreed)
{
    Table tab = table();
    tuple4* tp = tuple4_space_create(&env, mo.get(), &tab.d);
    ASSERT_NE(tp, nullptr);
    // Taken after the tuple exists and before its manual array does. The later counts add to it: 1
    // for the array, 1 for a cell, and a further block when a string outgrows the inline buffer.
    const size_t base = mo.live_count();
    ASSERT_EQ(tuple4_cyt_manual_create(&env, mo.get(), tp), 0);
    const Bytes cipher = hexb("00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF");
    ASSERT_EQ(tuple4_fill_from_nrec_cyt_manual(&env, mo.get(), 1, cipher.data(), 16, tp->manual), 0);
    dop_data* m = tp->manual[1];
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(tuple4_get_cyt_manual_len(m), 16u);
    EXPECT_EQ(tuple4_cyt_manual_check(&tab.d, tp, 1), 1);
    EXPECT_EQ(tuple4_cyt_manual_check(&tab.d, tp, 0), 0) << "no manual cell";
    // The table descriptor is optional here; without it the manual cell in the tuple decides.
    EXPECT_EQ(tuple4_cyt_manual_check(nullptr, tp, 1), 1);
    uint8_t out[32];
    uint16_t n = 0;
    ASSERT_EQ(tuple4_set_cyt_manual_data_to_rec(&env, out, m, &n), 0);
    EXPECT_EQ(hexs(out, n), hexs(cipher)) << "the bytes unchanged";

    const string longer(60, 'c'); // beyond the inline buffer
    ASSERT_EQ(tuple4_fill_from_nrec_cyt_manual(&env, mo.get(), 1, reinterpret_cast<const uint8_t*>(longer.data()),
                                               60, tp->manual),
              0);
    EXPECT_EQ(tp->manual[1], m) << "the cell is reused";
    EXPECT_EQ(tuple4_get_cyt_manual_len(m), 60u);
    // A null pointer with length 0xFFFE stores NULL in the existing cell. The following fill gives
    // it 60 bytes again, so that the clear below has a value to drop.
    ASSERT_EQ(tuple4_fill_from_nrec_cyt_manual(&env, mo.get(), 1, nullptr, 0xFFFE, tp->manual), 0);
    EXPECT_EQ(m->status, DOP_NULL);
    ASSERT_EQ(tuple4_fill_from_nrec_cyt_manual(&env, mo.get(), 1, reinterpret_cast<const uint8_t*>(longer.data()),
                                               60, tp->manual),
              0);
    ASSERT_EQ(tuple4_cyt_manual_clear(&env, mo.get(), nullptr, tp), 0);
    EXPECT_EQ(m->status, DOP_NULL);
    EXPECT_EQ(mo.live_count(), base + 2) << "the array and the cell; the string block went back";

    dop_data** arr = tp->manual;
    ASSERT_EQ(tuple4_cyt_manual_create(&env, mo.get(), tp), 0);
    EXPECT_EQ(tp->manual, arr);
    EXPECT_EQ(tp->manual[1], m) << "an existing array keeps its cells";

    // The last argument 1 keeps the array and frees its cells, which leaves base + 1; with 0,
    // further down, the array goes too and the count is back at base.
    ASSERT_EQ(tuple4_cyt_manual_free(&env, mo.get(), nullptr, tp, 1), 0);
    ASSERT_NE(tp->manual, nullptr) << "kept";
    EXPECT_EQ(tp->manual[1], nullptr);
    EXPECT_EQ(mo.live_count(), base + 1);
    ASSERT_EQ(tuple4_fill_from_nrec_cyt_manual(&env, mo.get(), 3, cipher.data(), 16, tp->manual), 0);
    ASSERT_EQ(tuple4_fld_cyt_manual_free(&env, mo.get(), nullptr, tp, 3), 0);
    EXPECT_EQ(tp->manual[3], nullptr);
    ASSERT_EQ(tuple4_cyt_manual_free(&env, mo.get(), nullptr, tp, 0), 0);
    EXPECT_EQ(tp->manual, nullptr);
    EXPECT_EQ(mo.live_count(), base);

    ASSERT_EQ(tuple4_cyt_manual_create(&env, mo.get(), tp), 0);
    // The array was made before the allocator starts to fail, so the error comes from the cell.
    // The slot must stay null, or a later free would follow a bad pointer.
    mo.fail = true;
    EXPECT_EQ(tuple4_fill_from_nrec_cyt_manual(&env, mo.get(), 1, cipher.data(), 16, tp->manual), -503);
    EXPECT_EQ(tp->manual[1], nullptr);
    mo.fail = false;
}

TEST_F(Manual, FillInformationCells)
{
    Table tab = table();
    tab.d.app_view = 1;
    const uint16_t ids[] = {0, 1, 0xFFFF};
    tuple4_fillinfo* fi = tuple4_fillinfo_space_create(&env, mo.get(), &tab.d, ids, 3);
    ASSERT_NE(fi, nullptr);
    // The array comes with the fill information, whereas a tuple gets its own through
    // tuple4_cyt_manual_create.
    ASSERT_NE(fi->manual, nullptr);
    int32_t flag = 7;
    // The marker pointer tells "not written" from "written as null": an entry outside manual mode
    // leaves it alone, a manual entry without a cell sets it to null.
    dop_data* got = reinterpret_cast<dop_data*>(1);
    ASSERT_EQ(tuple4_fillinfo_has_cyt_manual(&tab.d, fi, 0, &flag, &got), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(got, reinterpret_cast<dop_data*>(1)) << "untouched";
    ASSERT_EQ(tuple4_fillinfo_has_cyt_manual(&tab.d, fi, 1, &flag, &got), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(got, nullptr) << "manual mode, no cell yet";
    ASSERT_EQ(tuple4_fillinfo_has_cyt_manual(&tab.d, fi, 2, &flag, &got), 0);
    EXPECT_EQ(flag, 0) << "a pseudo column";

    // The host read the stored bytes into the entry's cell and moves it over.
    dop_data* held = fi->cells[1];
    const ntype mt = [] {
        ntype t{};
        tuple4_fillinfo_get_cyt_manual_ntype(&t);
        return t;
    }();
    EXPECT_EQ(mt.type, NTYPE_VARBINARY);
    EXPECT_EQ(mt.len, 0x7FFF);
    ASSERT_EQ(dop_from_rec_fld(&env, mo.get(), reinterpret_cast<const uint8_t*>("ciph"), 4, held, &mt), 0);
    // An in-out argument: it goes in as the filled cell and comes back as the new value cell. The
    // filled cell itself is not copied but changes owner, from cells[1] to manual[1].
    dop_data* cell = held;
    ASSERT_EQ(tuple4_fillinfo_set_cyt_manual(&env, mo.get(), &tab.d, 1, fi, &cell), 0);
    EXPECT_EQ(fi->manual[1], held);
    EXPECT_NE(cell, held);
    EXPECT_EQ(fi->cells[1], cell) << "a fresh value cell";
    EXPECT_EQ(fi->app[1], cell) << "the application view follows it";
    EXPECT_EQ(cell->status, DOP_NULL);
    EXPECT_EQ(tuple4_fillinfo_cyt_manual_check(&tab.d, fi, 1), 1);
    EXPECT_EQ(tuple4_fillinfo_cyt_manual_check(&tab.d, fi, 0), 0);
    // Moving the cell needs a new value cell first. When that allocation fails the caller's
    // pointer must stay as it was, so that it still names a usable cell.
    mo.fail = true;
    dop_data* again = cell;
    EXPECT_EQ(tuple4_fillinfo_set_cyt_manual(&env, mo.get(), &tab.d, 1, fi, &again), -503);
    EXPECT_EQ(again, cell);
    mo.fail = false;

    const size_t before = mo.live_count();
    ASSERT_EQ(tuple4_fillinfo_cyt_manual_clear(&env, mo.get(), nullptr, fi), 0);
    EXPECT_EQ(held->status, DOP_NULL);
    ASSERT_EQ(tuple4_fillinfo_cyt_manual_free(&env, mo.get(), nullptr, fi), 0);
    EXPECT_EQ(fi->manual, nullptr);
    EXPECT_EQ(mo.live_count(), before - 2) << "the cell and the array";
    // A null array counts as success, so a caller may free without asking whether manual cells
    // were ever made.
    ASSERT_EQ(tuple4_fillinfo_cyt_manual_free(&env, mo.get(), nullptr, fi), 0) << "nothing left to free";
}

} // namespace rvi_t_tuple4_manual_test
