// Clearing, freeing and duplicating tuples, keys and fill informations,
// watched by a memory object that records every live block: a cycle of
// create, fill, clear and free leaves nothing behind, and borrowed bytes
// are never freed.
#include "tuple/tuple4_free.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tuple/tuple4_manual.h"
#include "tuple/tuple_fixture.h"
#include "types/dop_samples.h"

namespace rvi_t_tuple4_free_test { // own names: the test programs are unity builds

using dtatest::nt;
using std::string;
using tupletest::Index;
using tupletest::Table;

// The block counts in these tests rest on how strings are kept: a short one such as "abc" sits in
// the cell's own buffer and adds no block, while one of 50 bytes or more gets a block of its own.
// A change to the buffer size would change the expected counts.
class Free : public dtatest::DtaTest {
  protected:
    dtatest::CountingMemobj mo;

    // A failed ASSERT leaves only this helper, so the calling test runs on with the cell unfilled.
    void put(dop_data* c, const string& text)
    {
        ASSERT_EQ(nstr_assign_const_ex(&env, mo.get(), &c->str, static_cast<uint32_t>(text.size()), text.data()), 0);
    }
    // Takes the length from the cell, so the text needs no terminator; it does not look at the
    // status, so it suits only cells known to hold a value.
    static string text(const dop_data* c) { return string(rvi::types::nstr_bytes(&c->str), c->str.len); }
};

// The same tuple is filled and cleared four times, then filled once more and freed without a
// clear, so both ways of giving up the strings are covered.
TEST_F(Free, TupleCyclesOfFillClearAndFreeLeaveNothing)
{
    Table tab({nt(NTYPE_VARCHAR, 100), nt(NTYPE_INT), nt(NTYPE_CHAR, 10), nt(NTYPE_VARBINARY, 300)});
    tab.d.app_view = 1;
    for (int round = 0; round < 3; round++) {
        tuple4* tp = tuple4_space_create(&env, mo.get(), &tab.d);
        ASSERT_NE(tp, nullptr);
        for (int row = 0; row < 4; row++) {
            // Lengths 60 to 63, long enough to need a block in each row.
            put(tp->cells[0], string(60 + row, 'v'));
            tp->cells[1]->status = DOP_VALUE;
            tp->cells[1]->i.v = row;
            put(tp->cells[2], "abc");
            put(tp->cells[3], string(200, 'b'));
            // An application-view cell of its own for column 0.
            tp->app[0] = tuple4_fld_data_alloc_low(&env, mo.get(), NTYPE_VARCHAR);
            put(tp->app[0], string(90, 'x'));
            // The tuple block, the strings of 60 or more, 200 and 90 bytes, and the view cell;
            // "abc" adds nothing.
            EXPECT_EQ(mo.live_count(), 5u);
            tuple4_clear_data(&env, mo.get(), tp, &tab.d);
            EXPECT_EQ(mo.live_count(), 1u) << "strings and the view cell freed";
            EXPECT_EQ(tp->app[0], tp->cells[0]);
            for (int i = 0; i < 4; i++)
                EXPECT_EQ(tp->cells[i]->status, DOP_NULL) << i;
            // The pointer must be back on the cell's own buffer, or the next assignment or free
            // would work on a block that is already gone.
            EXPECT_EQ(tp->cells[3]->str.data, tp->cells[3]->str.buf);
        }
        put(tp->cells[0], string(70, 'v'));
        // A view cell that holds no string: the free must release the cell itself even when there
        // are no bytes to release.
        tp->app[2] = tuple4_fld_data_alloc_low(&env, mo.get(), NTYPE_CHAR);
        tuple4_free(&env, mo.get(), tp, &tab.d);
        EXPECT_EQ(mo.live_count(), 0u) << "round " << round;
    }
}

TEST_F(Free, ClearingATupleWithoutDataLeavesBorrowedStringsAlone)
{
    Table tab({nt(NTYPE_VARCHAR, 200), nt(NTYPE_INT)});
    // This form makes no cells for the two user columns, so the test must point them at cells
    // before the tuple is used.
    tuple4* tp = tuple4_space_without_data_create(&env, mo.get(), 2);
    ASSERT_NE(tp, nullptr);
    // The cells belong to a batch-like owner outside the memory object.
    const string bytes(120, 'z');
    dop_data str_cell{}, int_cell{};
    rvi::types::nstr_init(&str_cell.str);
    // The cell now points at the bytes of the local string instead of holding a copy, so they do
    // not belong to mo.
    nstr_assign_fast(&str_cell.str, static_cast<uint32_t>(bytes.size()), bytes.data());
    int_cell.status = DOP_VALUE;
    int_cell.i.v = 5;
    tp->cells[0] = &str_cell;
    tp->cells[1] = &int_cell;
    const size_t live = mo.live_count();
    tuple4_clear_data(&env, mo.get(), tp, &tab.d); // a free of the borrowed bytes would fail the memory object
    EXPECT_EQ(mo.live_count(), live);
    EXPECT_EQ(bytes, string(120, 'z'));
    EXPECT_EQ(str_cell.str.status, DOP_NULL);
    EXPECT_EQ(str_cell.str.data, str_cell.str.buf);
    // Until the next assignment len still says 120 while data points at the much smaller own
    // buffer, so a reader must check the status before it uses the length.
    EXPECT_EQ(str_cell.str.len, 120u) << "only the status and the data pointer change";
    EXPECT_EQ(nstr_assign_const_ex(&env, mo.get(), &str_cell.str, 2, "ab"), 0)
        << "the NULL cell takes a new value as any NULL cell does";
    EXPECT_EQ(str_cell.str.len, 2u);
    EXPECT_EQ(str_cell.str.data, str_cell.str.buf);
    EXPECT_EQ(bytes, string(120, 'z'));
    EXPECT_EQ(int_cell.status, DOP_NULL);
    tuple4_free(&env, mo.get(), tp, &tab.d);
    EXPECT_EQ(mo.live_count(), 0u);
}

// Only the view side is cleared: app cells that differ from the main cell are released along with
// their strings, and app points at the main cells again.
TEST_F(Free, ClearCprRealignsViewsAndKeepsValues)
{
    Table tab({nt(NTYPE_VARCHAR, 100), nt(NTYPE_BIGINT)});
    tab.d.app_view = 1;
    tuple4* tp = tuple4_space_create(&env, mo.get(), &tab.d);
    put(tp->cells[0], "kept");
    tp->cells[1]->status = DOP_VALUE;
    tp->cells[1]->l.v = 99;
    tp->app[0] = tuple4_fld_data_alloc_low(&env, mo.get(), NTYPE_VARCHAR);
    put(tp->app[0], string(80, 'o'));
    // A view cell of a type without a string, to show that the release does not depend on the
    // column being a string.
    tp->app[1] = tuple4_fld_data_alloc_low(&env, mo.get(), NTYPE_BIGINT);
    tuple4_clear_cpr_fld_data(&env, mo.get(), tp, &tab.d);
    // Four entries: the two user columns and the two hidden cells behind them.
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(tp->app[i], tp->cells[i]) << i;
    EXPECT_EQ(text(tp->cells[0]), "kept");
    EXPECT_EQ(tp->cells[1]->l.v, 99);
    EXPECT_EQ(mo.live_count(), 1u);
}

TEST_F(Free, FreeWithoutDescriptorOrWithTheForeignMarker)
{
    Table tab({nt(NTYPE_VARCHAR, 100)});
    tuple4* tp = tuple4_space_create(&env, mo.get(), &tab.d);
    put(tp->cells[0], string(64, 'k'));
    tuple4_free(&env, mo.get(), tp, nullptr);
    // The tuple block and the 64-byte string: without a descriptor the free cannot tell which
    // cells hold strings, and leaves the block as well.
    EXPECT_EQ(mo.live_count(), 2u) << "nothing freed";
    tab.d.marker = TUPLE4_MARKER_FOREIGN;
    tuple4_clear_data(&env, mo.get(), tp, &tab.d);
    EXPECT_EQ(text(tp->cells[0]), string(64, 'k')) << "a foreign tuple's cells are not cleared";
    // Kept aside because the tuple, and the cell with it, is gone after the free; the pointer is
    // then only looked up in mo, not read through.
    char* data = tp->cells[0]->str.data;
    tuple4_free(&env, mo.get(), tp, &tab.d);
    EXPECT_EQ(mo.live_count(), 1u) << "only the block";
    EXPECT_NE(mo.size_of(data), 0u) << "the string stays with its owner";
}

// The free without a descriptor learns from the flag array which cells are strings. The array is a
// block apart from the tuple, so it outlives the tuple and can serve a second one of the same
// shape.
TEST_F(Free, FreeNoDescFollowsTheStringFlags)
{
    Table tab({nt(NTYPE_VARCHAR, 100), nt(NTYPE_INT), nt(NTYPE_CHAR, 20)});
    tab.d.app_view = 1;
    uint8_t* flags = nullptr;
    tuple4* tp = tuple4_space_create_with_str_flag(&env, mo.get(), &tab.d, &flags);
    ASSERT_NE(tp, nullptr);
    put(tp->cells[0], string(100, 'a'));
    put(tp->cells[2], "short");
    tp->app[0] = tuple4_fld_data_alloc_low(&env, mo.get(), NTYPE_VARCHAR);
    put(tp->app[0], string(50, 'q'));
    ASSERT_EQ(tuple4_cyt_manual_create(&env, mo.get(), tp), 0);
    // The tuple block, the flag array, the strings of 100 and 50 bytes, the view cell and what the
    // manual create added; "short" needs no block.
    EXPECT_EQ(mo.live_count(), 6u);
    tuple4_free_no_desc(&env, mo.get(), tp, 0, flags);
    EXPECT_EQ(mo.live_count(), 1u) << "only the flag array, which is the caller's";
    // Without flag bytes no cell counts as a string: only the block goes.
    tp = tuple4_space_create(&env, mo.get(), &tab.d);
    tuple4_free_no_desc(&env, mo.get(), tp, 0, nullptr);
    tuple4* foreign = tuple4_space_create(&env, mo.get(), &tab.d);
    put(foreign->cells[0], string(70, 'f'));
    char* kept = foreign->cells[0]->str.data;
    // The flags mark cell 0 as a string, yet the foreign marker wins and its bytes are left.
    tuple4_free_no_desc(&env, mo.get(), foreign, TUPLE4_MARKER_FOREIGN, flags);
    EXPECT_NE(mo.size_of(kept), 0u);
    // The flag array and the 70-byte string of the foreign tuple; both tuple blocks are gone.
    EXPECT_EQ(mo.live_count(), 2u);
}

// ---------------------------------------------------------------- keys

TEST_F(Free, KeyFlagBytesRuleTheNoDescFrees)
{
    // The declared lengths 20 and 100 give the two string columns the flags 1 and 2, and the two
    // frees treat these differently.
    Index ix({nt(NTYPE_VARCHAR, 20), nt(NTYPE_VARCHAR, 100), nt(NTYPE_INT)}, "AAA");
    tuple4_key* key = tuple4_key_space_create_with_flinfo(&env, mo.get(), &ix.d, "t", 1);
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(key->str_flags[0], 1);
    ASSERT_EQ(key->str_flags[1], 2);
    put(key->main[0].value, "short one");
    put(key->main[1].value, string(90, 'm'));
    put(key->bound[1].value, string(95, 'b'));
    // The key block and the strings of 90 and 95 bytes. The main and bound parts of a column are
    // separate cells, so each long one has its own block.
    EXPECT_EQ(mo.live_count(), 3u);
    // The _ex form empties the flag 2 parts only and keeps the key, which can be filled again as
    // below.
    tuple4_key_free_ex_no_desc(&env, mo.get(), key);
    EXPECT_EQ(mo.live_count(), 1u);
    EXPECT_EQ(text(key->main[0].value), "short one") << "flag 1: left";
    EXPECT_EQ(key->main[1].value->str.status, DOP_NULL) << "flag 2: emptied";
    EXPECT_EQ(key->bound[1].value->str.status, DOP_NULL);
    put(key->main[1].value, string(90, 'm'));
    tuple4_key_free_no_desc(&env, mo.get(), key);
    EXPECT_EQ(mo.live_count(), 0u) << "every string part emptied, then the block";
}

// Three grades of release on one key: clear resets the parts, the _ex free empties the long
// strings but keeps the block, and the plain free gives up the block too.
TEST_F(Free, KeyClearAndFreeByDescriptor)
{
    Index ix({nt(NTYPE_VARCHAR, 100), nt(NTYPE_INT)}, "AD");
    tuple4_key* key = tuple4_key_space_create_with_flinfo(&env, mo.get(), &ix.d, "t", 1);
    put(key->main[0].value, string(60, 'm'));
    put(key->bound[0].value, string(61, 'b'));
    // Gives the INT part a value so that the clear has something to reset to NULL.
    key->main[1].value->status = DOP_VALUE;
    tuple4_key_clear_data(&env, mo.get(), key, &ix.d);
    EXPECT_EQ(mo.live_count(), 1u);
    EXPECT_EQ(key->main[1].value->status, DOP_NULL);
    put(key->main[0].value, string(60, 'm'));
    tuple4_key_free_ex(&env, mo.get(), key, &ix.d);
    EXPECT_EQ(mo.live_count(), 1u) << "the long string emptied, the key kept";
    tuple4_key_free(&env, mo.get(), key, nullptr);
    EXPECT_EQ(mo.live_count(), 1u) << "no descriptor: nothing";
    // Filled again so that the last free meets a live string and has to release it before the
    // block.
    put(key->bound[0].value, string(61, 'b'));
    tuple4_key_free(&env, mo.get(), key, &ix.d);
    EXPECT_EQ(mo.live_count(), 0u);

    // A key without data: its main parts are borrowed and never cleared.
    tuple4_key* bare = tuple4_key_space_without_data_create(&env, mo.get(), &ix.d);
    const string bytes(80, 'y');
    dop_data outside{};
    nstr_assign_fast(&outside.str, 80, bytes.data());
    // The main part is a cell outside the memory object, while the bound part used next is the
    // key's own. Clear and free must therefore treat the two sides differently: the 66-byte string
    // goes and the outside cell stays as it was.
    bare->main[0].value = &outside;
    put(bare->bound[0].value, string(66, 'b'));
    tuple4_key_clear_data(&env, mo.get(), bare, &ix.d);
    tuple4_key_free(&env, mo.get(), bare, &ix.d);
    EXPECT_EQ(outside.str.status, DOP_VALUE);
    EXPECT_EQ(mo.live_count(), 0u);
}

TEST_F(Free, StatisticsKeyWithMainPartsApart)
{
    Index ix({nt(NTYPE_VARCHAR, 100), nt(NTYPE_BTR_POINTER)}, "AA");
    // The host's statistics key: header, main part array and main cells in
    // blocks of their own.
    auto* key = static_cast<tuple4_key*>(mo.get()->alloc(nullptr, mo.get()->target, sizeof(tuple4_key), "t", 1));
    // Zeroed so that header fields not set below are null or 0 and not whatever the block held.
    memset(key, 0, sizeof *key);
    key->n = 3;
    key->main = static_cast<tuple4_key_part*>(
        mo.get()->alloc(nullptr, mo.get()->target, 3 * sizeof(tuple4_key_part), "t", 1));
    key->main[0].value = tuple4_fld_data_alloc(&env, mo.get(), &ix.cols[0].type);
    key->main[1].value = tuple4_fld_data_alloc(&env, mo.get(), &ix.cols[1].type);
    put(key->main[0].value, string(77, 's'));
    // The header, the part array, the two cells and the 77-byte string.
    EXPECT_EQ(mo.live_count(), 5u);
    tuple4_key_free_for_stat(&env, mo.get(), key, &ix.d);
    EXPECT_EQ(mo.live_count(), 0u) << "the 6-byte pointer cell too";
}

// ---------------------------------------------------------------- fill informations

TEST_F(Free, FillInfoOfRowidFlashbackAndLongVarchar)
{
    Table tab({nt(NTYPE_VARCHAR, 100), nt(NTYPE_DATE)});
    tab.d.app_view = 1;
    const uint16_t ids[] = {TUPLE4_ID_ROWID, 0xFFF6, 0, 1};
    for (bool with_desc : {true, false}) {
        SCOPED_TRACE(with_desc);
        tuple4_fillinfo* fi = tuple4_fillinfo_space_create(&env, mo.get(), &tab.d, ids, 4);
        ASSERT_NE(fi, nullptr);
        for (int row = 0; row < 3; row++) {
            put(fi->cells[2], string(150, 'r'));
            fi->app[2] = tuple4_fld_data_alloc_low(&env, mo.get(), NTYPE_VARCHAR);
            put(fi->app[2], string(60, 'p'));
            // The _ex frees give back the string and the view cell but keep the fill information,
            // so the next row can fill it again.
            if (with_desc)
                tuple4_fillinfo_free_ex(&env, mo.get(), fi, &tab.d);
            else
                tuple4_fillinfo_free_ex_no_desc(&env, mo.get(), fi, nullptr);
            EXPECT_EQ(fi->app[2], fi->cells[2]);
            EXPECT_EQ(fi->cells[2]->str.status, DOP_NULL);
            EXPECT_EQ(text(fi->cells[1]), "N") << "the pseudo column is passed over";
        }
        put(fi->cells[2], string(150, 'r'));
        // A value without a string: unlike the _ex frees, which are checked on the string alone,
        // the clear must reset this cell as well.
        fi->cells[3]->status = DOP_VALUE;
        tuple4_fillinfo_clear_data(&env, mo.get(), fi, &tab.d);
        EXPECT_EQ(fi->cells[2]->str.status, DOP_NULL);
        EXPECT_EQ(fi->cells[3]->status, DOP_NULL);
        EXPECT_EQ(text(fi->cells[1]), "N");
        // Refilled after the clear so that the final free has a string to release; otherwise the
        // count of 0 would say nothing about strings.
        put(fi->cells[2], string(150, 'r'));
        if (with_desc)
            tuple4_fillinfo_free(&env, mo.get(), fi, &tab.d);
        else
            tuple4_fillinfo_free_no_desc(&env, mo.get(), fi, nullptr);
        EXPECT_EQ(mo.live_count(), 0u);
    }
}

// With str_flags null, a free that goes by flag bytes must not read them. The cells are an INT and
// a ROWID, so there is no string that could be missed.
TEST_F(Free, FillInfoMadeWithoutDataHasNoFlagBytesToRead)
{
    tuple4_fillinfo* fi = tuple4_fillinfo_space_without_data_create(&env, mo.get(), 2, 1, 1);
    ASSERT_NE(fi, nullptr);
    ASSERT_EQ(fi->str_flags, nullptr);
    fi->ids[0] = 0;
    fi->ids[1] = TUPLE4_ID_ROWID;
    fi->cells[0] = tuple4_fld_data_alloc_low(&env, mo.get(), NTYPE_INT);
    fi->cells[1] = tuple4_fld_rowid_data_alloc(&env, mo.get());
    // app equal to cells means that the column has no view cell of its own. An entry that differed
    // would be taken as a separate cell to release.
    fi->app[0] = fi->cells[0];
    fi->app[1] = fi->cells[1];
    tuple4_fillinfo_free_ex_no_desc(&env, mo.get(), fi, nullptr);
    // The two cells came from allocations of their own, so a count of 0 shows that they were
    // released along with the block.
    tuple4_fillinfo_free_no_desc(&env, mo.get(), fi, nullptr);
    EXPECT_EQ(mo.live_count(), 0u);
}

// Clearing needs the descriptor to know the cell types, so each of these calls must leave the
// values as they are. The fill information is the exception, as it carries flag bytes of its own.
TEST_F(Free, FormsWithoutDescriptorDoNothingButTheFillInfoFree)
{
    Table tab({nt(NTYPE_VARCHAR, 100)});
    tuple4* tp = tuple4_space_create(&env, mo.get(), &tab.d);
    put(tp->cells[0], string(60, 'n'));
    tuple4_clear_data(&env, mo.get(), tp, nullptr);
    tuple4_clear_cpr_fld_data(&env, mo.get(), tp, nullptr);
    EXPECT_EQ(text(tp->cells[0]), string(60, 'n'));
    Index ix({nt(NTYPE_VARCHAR, 100)}, "A");
    tuple4_key* key = tuple4_key_space_create_with_flinfo(&env, mo.get(), &ix.d, "t", 1);
    put(key->main[0].value, string(60, 'k'));
    tuple4_key_clear_data(&env, mo.get(), key, nullptr);
    tuple4_key_free_ex(&env, mo.get(), key, nullptr);
    tuple4_key_free_for_stat(&env, mo.get(), key, nullptr);
    EXPECT_EQ(text(key->main[0].value), string(60, 'k'));
    // Taken while the tuple, the key and their strings are still live, so the last check measures
    // the fill information alone.
    const size_t live = mo.live_count();
    const uint16_t ids[] = {0, TUPLE4_ID_ROWID};
    tuple4_fillinfo* fi = tuple4_fillinfo_space_create(&env, mo.get(), &tab.d, ids, 2);
    put(fi->cells[0], string(70, 'f'));
    tuple4_fillinfo_clear_data(&env, mo.get(), fi, nullptr);
    tuple4_fillinfo_free_ex(&env, mo.get(), fi, nullptr);
    EXPECT_EQ(text(fi->cells[0]), string(70, 'f'));
    tuple4_fillinfo_free(&env, mo.get(), fi, nullptr);
    EXPECT_EQ(mo.live_count(), live) << "freed by its flag bytes";
}

// The flashback cell functions return 1 when they take the id and 0 when they do not. The free
// must be given a flashback id, or the cell stays allocated.
TEST_F(Free, SingleFieldCells)
{
    dop_data* fb = nullptr;
    ASSERT_EQ(tuple4_fld_fback_data_alloc(&env, mo.get(), 0xFFF6, &fb), 1);
    EXPECT_EQ(tuple4_fld_fback_data_free(&env, mo.get(), 0xFFF5, fb), 0) << "not a flashback id";
    EXPECT_EQ(mo.live_count(), 1u);
    EXPECT_EQ(tuple4_fld_fback_data_free(&env, mo.get(), 0xFFF6, fb), 1);
    ASSERT_EQ(tuple4_fld_fback_data_alloc(&env, mo.get(), 0xFFFC, &fb), 1);
    EXPECT_EQ(tuple4_fld_fback_data_free(&env, mo.get(), 0xFFFC, fb), 1);
    dop_data* rd = tuple4_fld_rowid_data_alloc(&env, mo.get());
    tuple4_fld_rowid_data_free(&env, mo.get(), rd);
    // A null cell is accepted and changes nothing.
    tuple4_fld_rowid_data_free(&env, mo.get(), nullptr);
    const ntype vc = nt(NTYPE_VARCHAR, 300);
    dop_data* c = tuple4_fld_data_alloc(&env, mo.get(), &vc);
    put(c, string(250, 'c'));
    // The type tells the free that the cell holds a string, so the 250 bytes go as well as the
    // cell.
    tuple4_fld_data_free(&env, mo.get(), c, &vc);
    EXPECT_EQ(mo.live_count(), 0u);
}

// ---------------------------------------------------------------- duplication

TEST_F(Free, DuplicateCopiesDeeply)
{
    Table tab({nt(NTYPE_VARCHAR, 300), nt(NTYPE_DEC, 10, 2), nt(NTYPE_BTR_POINTER)});
    tuple4* src = tuple4_space_create(&env, mo.get(), &tab.d);
    put(src->cells[0], string(200, 'd'));
    src->cells[1]->status = DOP_VALUE;
    src->cells[1]->dec.v = dtatest::dec("12.5");
    const uint8_t ptr[6] = {1, 2, 3, 4, 5, 6};
    // The pointer cell is raw bytes without a status in front, so the 6 bytes are written to the
    // start of the cell.
    memcpy(src->cells[2], ptr, 6);
    src->cells[3]->mvcc.trx1 = 77;
    src->cells[4]->rowid.v = zvrd{1, 2, 3};
    tuple4* dup = tuple4_duplicate(&env, mo.get(), &tab.d, src);
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(text(dup->cells[0]), string(200, 'd'));
    EXPECT_NE(dup->cells[0]->str.data, src->cells[0]->str.data) << "a copy of its own";
    EXPECT_EQ(memcmp(&dup->cells[1]->dec.v, &src->cells[1]->dec.v, sizeof(xdec)), 0);
    EXPECT_EQ(memcmp(dup->cells[2], ptr, 6), 0);
    EXPECT_EQ(dup->cells[3]->mvcc.trx1, 77u);
    EXPECT_EQ(dup->cells[4]->rowid.v.row_no, 3);
    // The source goes first: if the copy shared its string block, the text read next would be gone
    // and the second free would release the block twice.
    tuple4_free(&env, mo.get(), src, &tab.d);
    EXPECT_EQ(text(dup->cells[0]), string(200, 'd')) << "outlives the source";
    tuple4_free(&env, mo.get(), dup, &tab.d);
    EXPECT_EQ(mo.live_count(), 0u);
}

TEST_F(Free, DuplicateThatRunsOutOfMemoryPushesAndFreesItsTuple)
{
    Table tab({nt(NTYPE_VARCHAR, 500), nt(NTYPE_VARCHAR, 500)});
    tuple4* src = tuple4_space_create(&env, mo.get(), &tab.d);
    // Pins the sizes the test relies on: 280 and 100 are below the limit of 300 and 400 is above
    // it. If the tuple block grew to 300, the first request would fail and the release of a
    // half-made copy would go untested.
    ASSERT_EQ(mo.size_of(src), 280u);
    put(src->cells[0], string(100, 'a'));
    put(src->cells[1], string(400, 'b'));
    const size_t live = mo.live_count();
    mo.fail_from = 300; // the tuple block and the first string are had, the second is not
    EXPECT_EQ(tuple4_duplicate(&env, mo.get(), &tab.d, src), nullptr);
    EXPECT_EQ(top_name(), "tuple4_duplicate");
    EXPECT_EQ(top_code(), -503);
    EXPECT_EQ(mo.live_count(), live) << "the half-made copy is gone";
    // Now the request for the tuple block fails too, so the copy must return null with nothing
    // made yet.
    mo.fail = true;
    EXPECT_EQ(tuple4_duplicate(&env, mo.get(), &tab.d, src), nullptr);
}

} // namespace rvi_t_tuple4_free_test
