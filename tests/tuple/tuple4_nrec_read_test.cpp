/*
 * Checks the reading of stored records into tuples and fill informations. Some records are given
 * as hex bytes; others are produced by the writer from a source tuple and compared after reading.
 * Fields are located through host hooks, and the host fixture logs which hook served which column
 * and supplies values that are not in the record. Trailer fields are found from the record's end,
 * so the table flags that shape the trailer must agree with the bytes. The random round trip runs
 * plain and, in the crypto fixture, with encrypted columns.
 */
#include "tuple/tuple4_nrec_read.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypto/crypto_host.h"
#include "crypto/cyt_cipher.h"
#include "tuple/nrec_host_fixture.h"
#include "tuple/tuple4_free.h"
#include "tuple/tuple4_manual.h"
#include "types/nrec_cyt.h"
#include "tuple/tuple4_nrec.h"
#include "tuple/tuple_fixture.h"
#include "types/dop_rec.h"
#include "types/dop_samples.h"

namespace rvi_t_tuple4_nrec_read_test { // own names: the test programs are unity builds

using dtatest::Bytes;
using dtatest::hexb;
using dtatest::hexs;
using dtatest::nt;
using std::string;
using tupletest::Table;

class NrecRead : public nrechost::HostTest {
  protected:
    // The stored form of a cell, "NULL" for status 0.
    string stored(const dop_data* c, const ntype& t)
    {
        if (c->status == 0)
            return "NULL";
        uint8_t b[TUPLE4_REC_ROOM];
        uint16_t n = 0;
        EXPECT_EQ(dop_to_rec_fld(&env, b, c, &t, &n), 0);
        return hexs(b, n);
    }
    // Writes tp into the shared buffer and returns a copy cut to the record's own length, so a
    // later write does not disturb it. The length is the first two bytes, high byte first: 00 22
    // means 34.
    Bytes write(tuple4* tp, const Table& tab)
    {
        int32_t code = 1;
        EXPECT_NE(tuple4_convert_to_nrec(&env, mo.get(), tp, &tab.d, buf.data(), &code), nullptr) << code;
        const uint32_t len = (uint32_t{buf[0]} << 8) | buf[1];
        return Bytes(buf.begin(), buf.begin() + len);
    }
    void round_trip(uint32_t seed, int rounds, cyt_col_desc* cd);
};

// ---------------------------------------------------------------- a record worked out by hand

TEST_F(NrecRead, HandWrittenRecordIntoATuple)
{
    // INTEGER 1, VARCHAR "abc", NULL INTEGER (mark 3 in bits 4-5, four
    // bytes kept); roll-back trailer: row 0x10, pointer AB / 5 / 0x0102,
    // transaction word 0x22.
    Table tab({nt(NTYPE_INT), nt(NTYPE_VARCHAR, 10), nt(NTYPE_INT)});
    // The roll-back trailer takes 19 bytes: row number 6, pointer 1 + 4 + 2, transaction word 6.
    // With the head of 3 and the fields of 4 + 4 + 4 this makes 34, the 00 22 at the front.
    tab.d.rbp_flag = 1;
    const Bytes rec = hexb("00 22 30 01 00 00 00 83 61 62 63 00 00 00 00 10 00 00 00 00 00 AB 05 00 00 00 02 01 "
                           "22 00 00 00 00 00");
    int32_t code = 1;
    tuple4* tp = tuple4_from_nrec(&env, mo.get(), rec.data(), &tab.d, &code);
    ASSERT_NE(tp, nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(tp->cells[0]->i.v, 1);
    EXPECT_EQ(dtatest::full_text(tp->cells[1]->str), "abc");
    EXPECT_EQ(tp->cells[2]->status, 0);
    const dop_mvcc& m = tp->cells[3]->mvcc;
    EXPECT_EQ(m.trx2, 0x22u);
    // This trailer has a single transaction word and the roll-back flag sends it to trx2, so trx1
    // stays 0. Without the flag the last word is read into trx1.
    EXPECT_EQ(m.trx1, 0u);
    EXPECT_EQ(m.roll1, 0xABu);
    EXPECT_EQ(m.roll2, 5u);
    EXPECT_EQ(m.roll3, 0x0102u);
    EXPECT_EQ(tp->cells[4]->rowid.status, 1);
    EXPECT_EQ(tp->cells[4]->rowid.v.row_no, 0x10);
    EXPECT_EQ(tp->cells[4]->rowid.v.node_no, 0);
    // No column has a fixed place here, so the INTEGER columns are walked like the VARCHAR: the
    // first lookup starts the walk and the next two go on from it.
    EXPECT_EQ(host.by12, (std::vector<uint16_t>{0})) << "the first variable column through slot 12";
    EXPECT_EQ(host.by13, (std::vector<uint16_t>{1, 2})) << "the later ones from the remembered one";
    tuple4_free(&env, mo.get(), tp, &tab.d);
}

// ---------------------------------------------------------------- pseudo columns

struct PseudoCase {
    const char* what;
    // These become the table flags and decide the trailer: 12 bytes without any of them, 19 with
    // rbp, 13 with rbp and implicit (no row number stored), and 6 more for the extra word.
    uint8_t rbp, implicit, extra_word, placeholder;
    uint16_t id;
    const char* rec;    // hex
    const char* expect; // the cell: a number, "NULL", or hex of a string's bytes
};

// Reads one pseudo column per case from a record that has no columns. Numbers lie low byte first:
// 07 00 00 00 00 01 is 7 + 2^40 = 1099511627783. The string case is built the other way round,
// with the high byte first. Positions count from the end: in a 27-byte record the extra word at
// end - 25 starts at byte 2, right behind the length.
TEST_F(NrecRead, PseudoColumnsFromTheTrailer)
{
    // One column-less table (F = 0): length word then the trailer.
    const PseudoCase cases[] = {
        {"ROWID without roll-back flag: end - 12", 0, 0, 0, 0, TUPLE4_ID_ROWID,
         "00 0E 05 00 00 00 00 00 07 00 00 00 00 00", "5"},
        {"transaction word: the last 6 bytes", 0, 0, 0, 0, TUPLE4_ID_FFFE,
         "00 0E 05 00 00 00 00 00 07 00 00 00 00 01", "1099511627783"},
        {"ROWID with roll-back flag: end - 19", 1, 0, 0, 0, TUPLE4_ID_ROWID,
         "00 15 09 00 00 00 00 00 AB 05 00 00 00 02 01 22 00 00 00 00 00", "9"},
        {"ROWID with implicit-ROWID flag: slot 2", 1, 1, 0, 0, TUPLE4_ID_ROWID,
         "00 0F AB 05 00 00 00 02 01 22 00 00 00 00 00", "4242"},
        {"extra word with implicit ROWID: end - 19", 1, 1, 1, 0, TUPLE4_ID_EXTRA,
         "00 15 33 00 00 00 00 00 AB 05 00 00 00 02 01 22 00 00 00 00 00", "51"},
        {"extra word: end - 25", 1, 0, 1, 0, TUPLE4_ID_EXTRA,
         "00 1B 44 00 00 00 00 00 09 00 00 00 00 00 AB 05 00 00 00 02 01 22 00 00 00 00 00", "68"},
        {"no extra word stored: NULL, nothing read", 1, 0, 0, 0, TUPLE4_ID_EXTRA,
         "00 15 09 00 00 00 00 00 AB 05 00 00 00 02 01 22 00 00 00 00 00", "NULL"},
        {"extra value 7 and row 5", 0, 0, 0, 0, TUPLE4_ID_STR, "00 0E 05 00 00 00 00 00 07 00 00 00 00 00",
         "00 00 00 07 00 00 00 00 00 00 00 00 00 00 00 05"},
        {"0xFFF3: the table's extra value", 0, 0, 0, 0, 0xFFF3, "00 0E 05 00 00 00 00 00 07 00 00 00 00 00", "7"},
        {"0xFFEC: 30", 0, 0, 0, 0, 0xFFEC, "00 0E 05 00 00 00 00 00 07 00 00 00 00 00", "30"},
        {"0xFFF4 with roll-back flag: slot 3", 1, 0, 0, 0, TUPLE4_ID_16,
         "00 15 09 00 00 00 00 00 AB 05 00 00 00 02 01 22 00 00 00 00 00", "333"},
        {"0xFFF4 without: slot 4", 0, 0, 0, 0, TUPLE4_ID_16, "00 0E 05 00 00 00 00 00 07 00 00 00 00 00", "444"},
        {"placeholder before the row number", 0, 0, 0, 1, TUPLE4_ID_ROWID,
         "00 15 FF FF FF FF 7F FF FF 06 00 00 00 00 00 07 00 00 00 00 00", "6"},
    };
    // The row number the host reports. It matters in the implicit-ROWID case, whose record stores
    // none; the other ROWID cases expect numbers from their bytes.
    host.row = 4242;
    for (const PseudoCase& c : cases) {
        SCOPED_TRACE(c.what);
        Table tab({});
        tab.d.rbp_flag = c.rbp;
        tab.d.implicit_rowid_flag = c.implicit;
        tab.d.extra_word_flag = c.extra_word;
        tab.d.placeholder_flag = c.placeholder;
        // Reappears in two cases: as the plain number 7 and as the first four bytes of the 16-byte
        // string.
        tab.d.extra = 7;
        const uint16_t ids[] = {c.id};
        tuple4_fillinfo* fi = tuple4_fillinfo_space_create(&env, mo.get(), &tab.d, ids, 1);
        ASSERT_NE(fi, nullptr);
        const Bytes rec = hexb(c.rec);
        ASSERT_EQ(tuple4_fill_data(&env, nullptr, fi, rec.data(), rec.data(), mo.get(), &tab.d), 0);
        const dop_data* cell = fi->cells[0];
        string got;
        // Picks the union member by column id, because the cell does not tell its kind: string
        // bytes, row number, 32-bit value or 64-bit value. A new case with another id has to fit
        // one of these branches.
        if (cell->status == 0)
            got = "NULL";
        else if (c.id == TUPLE4_ID_STR)
            got = hexs(reinterpret_cast<const uint8_t*>(cell->str.data), cell->str.len);
        else if (c.id == TUPLE4_ID_ROWID)
            got = std::to_string(cell->rowid.v.row_no);
        else if (c.id == 0xFFF3 || c.id < 0xFFF2)
            got = std::to_string(cell->i.v);
        else
            got = std::to_string(cell->l.v);
        EXPECT_EQ(got, c.expect);
        tuple4_fillinfo_free(&env, mo.get(), fi, &tab.d);
    }
}

// A trailer is read backwards from the end, so a record shorter than its trailer would be read
// before its start. The length is checked first: with both flags the trailer is 6 + 6 + 7 + 6 = 25
// bytes and the record has 14.
TEST_F(NrecRead, RecordsShorterThanTheirTrailerAreRefused)
{
    // 14 bytes hold the trailer without roll-back flag; with the roll-back
    // and extra-word flags the trailer needs 25.
    const Bytes rec = hexb("00 0E 05 00 00 00 00 00 07 00 00 00 00 00");
    Table tab({});
    tab.d.rbp_flag = 1;
    tab.d.extra_word_flag = 1;
    const uint16_t ids[] = {TUPLE4_ID_EXTRA};
    tuple4_fillinfo* fi = tuple4_fillinfo_space_create(&env, mo.get(), &tab.d, ids, 1);
    EXPECT_EQ(tuple4_fill_data(&env, nullptr, fi, rec.data(), rec.data(), mo.get(), &tab.d), TUPLE4_EC_REC_TOO_LONG);
    int32_t code = 0;
    // Taken before the two failing calls, which return null; a tuple they had left allocated would
    // show in the count.
    const size_t live = mo.live_count();
    EXPECT_EQ(tuple4_from_nrec(&env, mo.get(), rec.data(), &tab.d, &code), nullptr);
    EXPECT_EQ(code, TUPLE4_EC_REC_TOO_LONG);
    EXPECT_EQ(tuple4_from_nrec_with_rowid(&env, mo.get(), rec.data(), &tab.d, 1), nullptr);
    EXPECT_EQ(mo.live_count(), live) << "nothing kept after a refusal";
    tab.d.extra_word_flag = 0;
    tab.d.rbp_flag = 0;
    // Five columns need two mark bytes, so length, marks and trailer take 2 + 2 + 12 = 16 bytes
    // before any field is counted.
    Table three({nt(NTYPE_INT), nt(NTYPE_INT), nt(NTYPE_INT), nt(NTYPE_INT), nt(NTYPE_INT)});
    EXPECT_EQ(tuple4_from_nrec(&env, mo.get(), rec.data(), &three.d, &code), nullptr)
        << "header of 2 mark bytes plus 12 trailer bytes exceed 14";
    EXPECT_EQ(code, TUPLE4_EC_REC_TOO_LONG);
    tuple4_fillinfo_free(&env, mo.get(), fi, &tab.d);
}

TEST_F(NrecRead, RowidOnlyRecordGivesTheRowNumberAlone)
{
    // An exactly sized block: the 13-byte roll-back reads of other layouts
    // would fall before it.
    Table tab({nt(NTYPE_INT)});
    tab.d.rowid_only_flag = 1;
    tab.d.rbp_flag = 1; // ignored beside the ROWID-only flag
    // Thirteen bytes: length 2, marks 1, INTEGER 4, row number 6. There is no transaction word,
    // hence the zero transaction fields checked below.
    const Bytes rec = hexb("00 0D 00 05 00 00 00 07 00 00 00 00 00");
    int32_t code = 1;
    tuple4* tp = tuple4_from_nrec(&env, mo.get(), rec.data(), &tab.d, &code);
    ASSERT_NE(tp, nullptr) << code;
    EXPECT_EQ(tp->cells[0]->i.v, 5);
    EXPECT_EQ(tp->cells[2]->rowid.v.row_no, 7);
    EXPECT_EQ(tp->cells[1]->mvcc.trx1 | tp->cells[1]->mvcc.trx2 | tp->cells[1]->mvcc.roll2, 0u);
    tuple4_free(&env, mo.get(), tp, &tab.d);
}

// ---------------------------------------------------------------- walks and selections

TEST_F(NrecRead, FillInformationWalksBySlot13OnlyWhileIdsAscend)
{
    Table tab({nt(NTYPE_VARCHAR, 10), nt(NTYPE_VARCHAR, 10), nt(NTYPE_VARCHAR, 10), nt(NTYPE_INT)});
    tab.cols[3].fix_off = 0; // a column at a fixed place: slot 11
    tuple4* tp = tuple4_space_create(&env, mo.get(), &tab.d);
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(nstr_assign_const_ex(&env, mo.get(), &tp->cells[i]->str, 1, i == 0 ? "a" : i == 1 ? "b" : "c"), 0);
    tp->cells[3]->status = 1;
    tp->cells[3]->i.v = 9;
    const Bytes rec = write(tp, tab);
    // Columns asked for, then the ids expected at slots 11, 12 and 13. In the last row column 3
    // has a fixed place and does not disturb the walk: 1 starts it, 3 goes to slot 11, and 2 still
    // continues from 1.
    struct {
        std::vector<uint16_t> ids;
        std::vector<uint16_t> by11, by12, by13;
    } cases[] = {
        {{0, 1, 2, 3}, {3}, {0}, {1, 2}},
        {{2, 1, 0, 3}, {1, 0, 3}, {2}, {}}, // below the remembered column: slot 11
        {{1, 3, 2}, {3}, {1}, {2}},
    };
    for (auto& c : cases) {
        // The logs grow with each lookup, so they are emptied before a case.
        host.reset_counts();
        tuple4_fillinfo* fi =
            tuple4_fillinfo_space_create(&env, mo.get(), &tab.d, c.ids.data(), static_cast<uint16_t>(c.ids.size()));
        ASSERT_EQ(tuple4_fill_data(&env, nullptr, fi, rec.data(), rec.data(), mo.get(), &tab.d), 0);
        EXPECT_EQ(host.by11, c.by11);
        EXPECT_EQ(host.by12, c.by12);
        EXPECT_EQ(host.by13, c.by13);
        EXPECT_FALSE(host.bad13);
        // Entry i holds column ids[i], not column i; both sides are therefore looked up through
        // the id list.
        for (uint16_t i = 0; i < fi->count; i++)
            EXPECT_EQ(stored(fi->cells[i], tab.cols[c.ids[i]].type), stored(tp->cells[c.ids[i]], tab.cols[c.ids[i]].type));
        tuple4_fillinfo_free(&env, mo.get(), fi, &tab.d);
    }
    tuple4_free(&env, mo.get(), tp, &tab.d);
}

TEST_F(NrecRead, SelectionListHoldingEveryIdFillsNothingButTheExtraValue)
{
    Table tab({nt(NTYPE_INT), nt(NTYPE_VARCHAR, 5)});
    tuple4* tp = tuple4_space_create(&env, mo.get(), &tab.d);
    tp->cells[0]->status = 1;
    tp->cells[0]->i.v = 5;
    const Bytes rec = write(tp, tab);
    // Serves as the column list of the fill information and as the selection list. A column named
    // in the selection is skipped, so the full list leaves the cells NULL and no locator is
    // called.
    const uint16_t ids[] = {0, 1, TUPLE4_ID_ROWID};
    tab.d.extra_part = 1;
    tuple4_fillinfo* fi = tuple4_fillinfo_space_create(&env, mo.get(), &tab.d, ids, 3);
    host.extra = 99;
    EXPECT_EQ(tuple4_fill_data_by_slct(&env, nullptr, fi, rec.data(), rec.data(), mo.get(), &tab.d, ids, 3), 0);
    EXPECT_EQ(fi->cells[0]->status, 0);
    EXPECT_EQ(fi->cells[2]->status, 0);
    EXPECT_TRUE(host.by11.empty() && host.by12.empty() && host.by13.empty());
    EXPECT_EQ(fi->extra, 99);
    // A list of the first id only: the others filled.
    EXPECT_EQ(tuple4_fill_data_by_slct(&env, nullptr, fi, rec.data(), rec.data(), mo.get(), &tab.d, ids, 1), 0);
    EXPECT_EQ(fi->cells[0]->status, 0);
    EXPECT_EQ(fi->cells[2]->rowid.status, 1);
    // The count bounds the search: the ROWID id is at index 2, outside the first two entries and
    // inside the first three.
    EXPECT_EQ(tuple4_exec_colid_exist_slct(ids, 2, TUPLE4_ID_ROWID), 0);
    EXPECT_EQ(tuple4_exec_colid_exist_slct(ids, 3, TUPLE4_ID_ROWID), 1);
    tuple4_fillinfo_free(&env, mo.get(), fi, &tab.d);
    tuple4_free(&env, mo.get(), tp, &tab.d);
}

TEST_F(NrecRead, ColumnsTheHostFillsGoThroughSlot7)
{
    Table tab({nt(NTYPE_INT)});
    tuple4* tp = tuple4_space_create(&env, mo.get(), &tab.d);
    const Bytes rec = write(tp, tab);
    const uint16_t ids[] = {0xFFF8};
    tuple4_fillinfo* fi = tuple4_fillinfo_space_create(&env, mo.get(), &tab.d, ids, 1);
    host.special = 0xFFF8;
    EXPECT_EQ(tuple4_fill_data(&env, nullptr, fi, rec.data(), rec.data(), mo.get(), &tab.d), 0);
    EXPECT_EQ(host.n7, 1);
    EXPECT_EQ(fi->cells[0]->i.v, 77);
    // The host's error code must come back unchanged, so that the caller sees the host's reason.
    host.special_rc = -6101;
    EXPECT_EQ(tuple4_fill_data(&env, nullptr, fi, rec.data(), rec.data(), mo.get(), &tab.d), -6101);
    tuple4_fillinfo_free(&env, mo.get(), fi, &tab.d);
    tuple4_free(&env, mo.get(), tp, &tab.d);
}

// ---------------------------------------------------------------- application view

TEST_F(NrecRead, OutTextFieldKeepsItsViewUntilTheNextRead)
{
    Table tab({nt(NTYPE_VARCHAR, 10)});
    tab.cols[0].out_text = 1;
    tab.d.app_view = 1;
    tuple4* src = tuple4_space_create(&env, mo.get(), &tab.d);
    ASSERT_NE(src->app, nullptr);
    ASSERT_EQ(nstr_assign_const_ex(&env, mo.get(), &src->cells[0]->str, 3, "abc"), 0);
    dop_data* view = tuple4_fld_data_alloc(&env, mo.get(), &tab.cols[0].type);
    ASSERT_EQ(nstr_assign_const_ex(&env, mo.get(), &view->str, 3, "cba"), 0);
    // The value cell says "abc" and the view "cba", so the bytes in the record show which of the
    // two the writer took.
    src->app[0] = view;
    const Bytes rec = write(src, tab);
    EXPECT_EQ(hexs(rec.data(), 7), "00 13 01 83 63 62 61") << "mark 1, the application view stored";
    const uint16_t ids[] = {0};
    tuple4_fillinfo* fi = tuple4_fillinfo_space_create(&env, mo.get(), &tab.d, ids, 1);
    ASSERT_NE(fi->app, nullptr);
    ASSERT_EQ(tuple4_fill_data(&env, nullptr, fi, rec.data(), rec.data(), mo.get(), &tab.d), 0);
    EXPECT_EQ(dtatest::full_text(fi->cells[0]->str), "abc") << "converted back by slot 14";
    // A separate view cell exists as long as the entry holds out-text; otherwise app[0] and
    // cells[0] are the same cell, and that is how the two states are told apart.
    ASSERT_NE(fi->app[0], fi->cells[0]);
    EXPECT_EQ(dtatest::full_text(fi->app[0]->str), "cba") << "the stored bytes as they were";
    EXPECT_EQ(tuple4_fillinfo_get_using_outtext(fi, 0, &tab.cols[0]), 1);
    // The next record has the plain value: the view cell goes back.
    const size_t live = mo.live_count();
    // Pointing the view back at the value cell makes the writer store the plain value. It also
    // detaches view from src, which is why the test frees view itself at the end.
    src->app[0] = src->cells[0];
    const Bytes plain = write(src, tab);
    ASSERT_EQ(tuple4_fill_data(&env, nullptr, fi, plain.data(), plain.data(), mo.get(), &tab.d), 0);
    EXPECT_EQ(fi->app[0], fi->cells[0]);
    EXPECT_EQ(tuple4_fillinfo_get_using_outtext(fi, 0, &tab.cols[0]), 0);
    EXPECT_LT(mo.live_count(), live);
    // Still one conversion: the second read found a plain field and did not call slot 14.
    EXPECT_EQ(host.n14, 1);
    dop_data_free(&env, mo.get(), view, NTYPE_VARCHAR);
    tuple4_fillinfo_free(&env, mo.get(), fi, &tab.d);
    tuple4_free(&env, mo.get(), src, &tab.d);
}

TEST_F(NrecRead, ManualModeColumnsKeepTheirStoredBytes)
{
    // A manual-mode VARCHAR holding "abc" as it lies in the record.
    Table tab({nt(NTYPE_VARCHAR, 10), nt(NTYPE_INT)});
    cyt_col_desc cd{};
    cd.key_mode = CYT_KEY_MANUAL;
    tab.cols[0].encrypted = 1;
    tab.cols[0].cyt = &cd;
    tab.d.manual = 1;
    // Mark byte 00, then the VARCHAR as head 83 and three bytes, the INTEGER 9, row number 5 and
    // transaction word 7: 2 + 1 + 4 + 4 + 12 = 23 bytes.
    const Bytes rec = hexb("00 17 00 83 61 62 63 09 00 00 00 05 00 00 00 00 00 07 00 00 00 00 00");
    tuple4* tp = tuple4_from_nrec_with_rowid(&env, mo.get(), rec.data(), &tab.d, 5);
    ASSERT_NE(tp, nullptr);
    ASSERT_NE(tp->manual, nullptr);
    ASSERT_NE(tp->manual[0], nullptr);
    EXPECT_EQ(tuple4_get_cyt_manual_len(tp->manual[0]), 3u);
    EXPECT_EQ(dtatest::full_text(tp->manual[0]->str), "abc");
    EXPECT_EQ(tp->manual[1], nullptr) << "a plain column has none";
    EXPECT_EQ(tp->cells[1]->i.v, 9);
    // Without the manual flag the same record leaves no manual cells.
    tuple4* plain = tuple4_space_create(&env, mo.get(), &tab.d);
    // The table descriptor is the same as in the first read. The difference is the call, which
    // fills a tuple that has no manual array and does not make one.
    ASSERT_EQ(tuple4_from_nrec_with_space(&env, mo.get(), rec.data(), &tab.d, plain), 0);
    EXPECT_EQ(plain->manual, nullptr);
    tuple4_free(&env, mo.get(), plain, &tab.d);
    tuple4_free(&env, mo.get(), tp, &tab.d);
}

// ---------------------------------------------------------------- failures

TEST_F(NrecRead, AFailingFieldFreesTheNewTupleOrReportsTheCode)
{
    // A BOOLEAN stored as 02 00 00 00 does not decode (-6119).
    Table tab({nt(NTYPE_INT), nt(NTYPE_BOOLEAN)});
    // The first field is valid and the second is not, so the failure comes when part of the tuple
    // is already filled.
    const Bytes rec = hexb("00 17 00 01 00 00 00 02 00 00 00 05 00 00 00 00 00 07 00 00 00 00 00");
    const size_t live = mo.live_count();
    EXPECT_EQ(tuple4_from_nrec_with_rowid(&env, mo.get(), rec.data(), &tab.d, 3), nullptr);
    EXPECT_EQ(mo.live_count(), live) << "the new tuple freed";
    int32_t code = 0;
    EXPECT_EQ(tuple4_from_nrec(&env, mo.get(), rec.data(), &tab.d, &code), nullptr);
    EXPECT_EQ(code, -6119);
    EXPECT_EQ(mo.live_count(), live);
    tuple4* tp = tuple4_space_create(&env, mo.get(), &tab.d);
    // Here the tuple belongs to the caller, so a failure returns the code and leaves the tuple
    // alive; the caller still has to free it.
    EXPECT_EQ(tuple4_from_nrec_with_space(&env, mo.get(), rec.data(), &tab.d, tp), -6119);
    EXPECT_EQ(tp->cells[0]->i.v, 1) << "earlier entries stay filled";
    tuple4_free(&env, mo.get(), tp, &tab.d);
    // A valid BOOLEAN (01 00 00 00) with the known row number.
    Bytes ok = rec;
    // Byte 7 is the first byte of the BOOLEAN: length 2, marks 1, INTEGER 4.
    ok[7] = 1;
    tp = tuple4_from_nrec_with_rowid(&env, mo.get(), ok.data(), &tab.d, 3);
    ASSERT_NE(tp, nullptr);
    EXPECT_EQ(tp->cells[1]->i.v, 1);
    EXPECT_EQ(tp->cells[3]->rowid.v.row_no, 3) << "the caller's row number, not the stored 5";
    EXPECT_EQ(tp->cells[2]->mvcc.trx1, 7u);
    tuple4_free(&env, mo.get(), tp, &tab.d);
}

TEST_F(NrecRead, MissingLocatorIsAnInternalError)
{
    Table tab({nt(NTYPE_INT)});
    const Bytes rec = hexb("00 12 00 00 00 00 00 05 00 00 00 00 00 07 00 00 00 00");
    // Both hooks that can locate a first field are emptied. The reader then has no way to find the
    // column and has to fail with a code instead of calling through a null pointer.
    global_dta_hook.slot[DTA_HOOK_FLD_GET] = nullptr;
    global_dta_hook.slot[DTA_HOOK_VAR_FLD_FIRST] = nullptr;
    int32_t code = 0;
    EXPECT_EQ(tuple4_from_nrec(&env, mo.get(), rec.data(), &tab.d, &code), nullptr);
    EXPECT_EQ(code, -543);
}

// ---------------------------------------------------------------- round trip

// Random rows over every field kind through the writer and back.  With cd,
// about half of the record-field columns (every kind but the LOB handles)
// are encrypted under it and the host decrypts them; the record must then
// hold none of their plain stored forms' decryptions but cipher text the
// host turns back, one decryption per non-NULL encrypted field read.
void NrecRead::round_trip(uint32_t seed, int rounds, cyt_col_desc* cd)
{
    // The fixed seed makes a run repeatable, and the traced round number names the failing row.
    // Adding, removing or reordering a draw changes all the rows that follow it.
    std::mt19937 rng(seed);
    const std::vector<uint16_t> kinds = dtatest::field_types();
    host.decrypt = cd != nullptr;
    for (int round = 0; round < rounds; round++) {
        SCOPED_TRACE(round);
        const int ncols = 1 + static_cast<int>(rng() % 9);
        std::vector<dtatest::Sample> samples;
        std::vector<ntype> types;
        for (int i = 0; i < ncols; i++) {
            uint16_t k = kinds[rng() % kinds.size()];
            samples.push_back(dtatest::sample(&env, mo.get(), k));
            types.push_back(samples.back().t);
        }
        // Up to two INTEGER columns are appended behind the record's ncols columns. They may carry
        // a default, and they are left out of the fixed places and the encryption below.
        const int n_app = static_cast<int>(rng() % 3);
        for (int i = 0; i < n_app; i++) {
            samples.push_back(dtatest::sample(&env, mo.get(), NTYPE_INT));
            types.push_back(samples.back().t);
        }
        Table tab(types, ncols);
        // Six layouts: 0 and 2 plain, 1 with placeholder, 3 roll-back with extra word, 4 roll-back
        // with implicit ROWID, 5 all three roll-back flags. The placeholder is never combined with
        // the roll-back flag, nor are the extra word and implicit ROWID used without it.
        const int flags = static_cast<int>(rng() % 6);
        tab.d.rbp_flag = flags >= 3;
        tab.d.placeholder_flag = flags == 1;
        tab.d.implicit_rowid_flag = flags == 4 || flags == 5;
        tab.d.extra_word_flag = flags == 3 || flags == 5;
        for (int i = 0; i < ncols; i++)
            if (rng() % 3 == 0)
                tab.cols[i].fix_off = 0; // located through slot 11
        std::vector<bool> enc(ncols + n_app, false);
        if (cd != nullptr)
            for (int i = 0; i < ncols; i++)
                if (types[i].type != NTYPE_BLOB && types[i].type != NTYPE_TEXT && rng() % 2 == 0) {
                    enc[i] = true;
                    tab.cols[i].encrypted = 1;
                    tab.cols[i].cyt = cd;
                }
        // Static because the column descriptors keep a pointer to it. The bytes are the stored
        // form of INTEGER 42, low byte first.
        static const uint8_t def42[4] = {42, 0, 0, 0};
        for (int i = ncols; i < ncols + n_app; i++)
            if (rng() % 2 == 0) {
                tab.cols[i].def = def42;
                tab.cols[i].def_len = 4;
            }
        tuple4* src = tuple4_space_create(&env, mo.get(), &tab.d);
        for (int i = 0; i < ncols + n_app; i++) {
            // A quarter of the cells stays NULL. For an appended column another quarter gets 42,
            // so values equal to the default, values that differ and NULL are all drawn, with and
            // without a default in place.
            const uint32_t r = rng() % 4;
            if (i >= ncols && r == 1)
                samples[i].cell->i.v = 42; // equal to a default
            if (r != 0)
                ASSERT_EQ(dop_assign(&env, mo.get(), samples[i].cell, src->cells[i], &types[i]), 0);
        }
        dop_mvcc& m = src->cells[src->n - 2]->mvcc;
        // Set to 0 where the record has no room for it: the roll-back layout without extra word
        // stores one transaction word, which is trx2. A random value would be lost and the
        // comparison would fail.
        m.trx1 = tab.d.rbp_flag && !tab.d.extra_word_flag ? 0 : rng() & 0xFFFFFFFFFFFFull;
        m.trx2 = tab.d.rbp_flag ? rng() & 0xFFFFFFFFFFFFull : 0;
        if (tab.d.rbp_flag) {
            m.roll1 = rng() & 0xFF;
            m.roll2 = rng() & 0x7FFFFFFF;
            m.roll3 = rng() & 0xFFFF;
        }
        src->cells[src->n - 1]->rowid.v.row_no = static_cast<int64_t>(rng() & 0xFFFFFF);
        // With the implicit-ROWID flag the number is not in the record and the host is asked, so
        // the host has to know the same one.
        host.row = src->cells[src->n - 1]->rowid.v.row_no;
        const Bytes rec = write(src, tab);
        // Expected host calls, counted from the source row. NULL cells do not count, since there
        // is no handle to report and nothing to decrypt.
        size_t lobs = 0;
        int encrypted_values = 0;
        for (int i = 0; i < ncols + n_app; i++) {
            lobs += (types[i].type == NTYPE_BLOB || types[i].type == NTYPE_TEXT) && src->cells[i]->status != 0;
            encrypted_values += enc[i] && src->cells[i]->status != 0;
        }
        // Reset after the write, so that the counters checked below come from the read alone.
        host.reset_counts();
        int32_t code = 1;
        tuple4* got = tuple4_from_nrec(&env, mo.get(), rec.data(), &tab.d, &code);
        ASSERT_NE(got, nullptr) << code << " " << hexs(rec);
        for (int i = 0; i < ncols + n_app; i++)
            EXPECT_EQ(stored(got->cells[i], types[i]), stored(src->cells[i], types[i]))
                << "column " << i << " type " << types[i].type << (enc[i] ? " encrypted" : "");
        EXPECT_EQ(memcmp(&got->cells[got->n - 2]->mvcc, &m, sizeof m), 0);
        EXPECT_EQ(got->cells[got->n - 1]->rowid.v.row_no, src->cells[src->n - 1]->rowid.v.row_no);
        EXPECT_FALSE(host.bad13);
        EXPECT_EQ(host.lobs.size(), lobs) << "slot 10 sees every LOB handle read";
        EXPECT_EQ(host.n_dec, encrypted_values) << "every encrypted value is read from its cipher text";
        EXPECT_EQ(host.n_dec_failed, 0);
        tuple4_free(&env, mo.get(), got, &tab.d);
        tuple4_free(&env, mo.get(), src, &tab.d);
        // dop_assign gave src its own values, so the samples are still owned here and are freed
        // with their own type.
        for (auto& s : samples)
            dop_data_free(&env, mo.get(), s.cell, s.t.type);
    }
    host.decrypt = false;
}

TEST_F(NrecRead, RandomRowsComeBackAsWritten)
{
    // Without a column key: no column is encrypted and the host is left to return the fields as
    // they lie.
    round_trip(156, 300, nullptr);
}

// ---------------------------------------------------------------- encrypted columns

class NrecReadCrypto : public NrecRead {
  protected:
    cyt_col_desc cd{};

    void SetUp() override
    {
        // The base fixture comes first and the crypto module is reset before it is initialised, so
        // that no state from an earlier test is carried over. TearDown undoes this in reverse
        // order.
        NrecRead::SetUp();
        cryptotest::reset_module();
        RVI_NEED_LIBCRYPTO();
        ASSERT_EQ(cyt_sys_init(nullptr), 0);
        cd.algo_id = 514; // AES-128-CBC
        cd.key_mode = 'C';
        // Key bytes 1, 8, 15 and so on up to 106: distinct, and sixteen of them as AES-128 needs.
        for (int i = 0; i < 16; i++)
            cd.key[i] = static_cast<uint8_t>(i * 7 + 1);
        cd.key_len = 16;
        cd.hash_id = 2304; // SHA-256 digest after the cipher text
        cd.digest_len = 32;
    }
    void TearDown() override
    {
        cryptotest::reset_module();
        NrecRead::TearDown();
    }
};

TEST_F(NrecReadCrypto, EncryptedFixedVariableAndNullColumnsComeBack)
{
    // INTEGER, VARCHAR, CHAR(10) NULL, VARCHAR NULL encrypted; INTEGER plain.
    Table tab({nt(NTYPE_INT), nt(NTYPE_VARCHAR, 100), nt(NTYPE_CHAR, 10), nt(NTYPE_VARCHAR, 20), nt(NTYPE_INT)});
    for (uint16_t c = 0; c < 4; c++) {
        tab.cols[c].encrypted = 1;
        tab.cols[c].cyt = &cd;
    }
    // INTEGER is the one column with a fixed place, so a single read takes encrypted fields
    // through the direct lookup as well as through the walk.
    tab.cols[0].fix_off = 0; // slot 11; the others by slots 12 and 13
    tuple4* src = tuple4_space_create(&env, mo.get(), &tab.d);
    src->cells[0]->i.status = 1;
    src->cells[0]->i.v = 0x01020304;
    ASSERT_EQ(nstr_assign_const_ex(&env, mo.get(), &src->cells[1]->str, 11, "secret text"), 0);
    src->cells[4]->i.status = 1;
    src->cells[4]->i.v = 5;
    const Bytes rec = write(src, tab);
    // The widths are asked from the cipher module for plain lengths 4, 10 and 11 instead of being
    // written out, so the size check follows the algorithm and digest chosen in SetUp.
    const uint32_t w4 = cyt_get_cipher_hash_col_size(514, 2304, 4, 'C');
    const uint32_t w10 = cyt_get_cipher_hash_col_size(514, 2304, 10, 'C');
    const uint32_t v = cyt_get_cipher_hash_col_size(514, 2304, 11, 'C');
    // Head 2 + 2 mark bytes; INTEGER cipher; VARCHAR head + cipher; CHAR(10)
    // NULL at its encrypted width; VARCHAR NULL nothing; INTEGER; trailer.
    ASSERT_EQ(rec.size(), 4 + w4 + 1 + v + w10 + 4 + 12);
    // The VARCHAR head counts the cipher text and digest, not the 11 characters of the plain text.
    EXPECT_EQ(rec[4 + w4], 0x80 | v);
    EXPECT_EQ(string(rec.begin(), rec.end()).find("secret"), string::npos) << "no plain text in the record";
    EXPECT_EQ(hexs(rec.data() + 4 + w4 + 1 + v + w10, 4), "05 00 00 00");

    // The same record is read twice: into a tuple the reader creates, and into one the caller
    // supplies.
    for (int way = 0; way < 2; way++) {
        SCOPED_TRACE(way);
        host.decrypt = true;
        host.reset_counts();
        tuple4* got = nullptr;
        if (way == 0) {
            int32_t code = 1;
            got = tuple4_from_nrec(&env, mo.get(), rec.data(), &tab.d, &code);
            ASSERT_NE(got, nullptr) << code;
        } else {
            got = tuple4_space_create(&env, mo.get(), &tab.d);
            ASSERT_EQ(tuple4_from_nrec_with_space(&env, mo.get(), rec.data(), &tab.d, got), 0);
        }
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(stored(got->cells[i], tab.cols[i].type), stored(src->cells[i], tab.cols[i].type)) << i;
        EXPECT_EQ(got->cells[0]->i.v, 0x01020304);
        EXPECT_EQ(dtatest::full_text(got->cells[1]->str), "secret text");
        EXPECT_EQ(got->cells[2]->status, 0);
        EXPECT_EQ(got->cells[3]->status, 0);
        // INTEGER and the first VARCHAR. The CHAR(10) takes up its encrypted width in the record,
        // yet its NULL mark has to be honoured before any decryption.
        EXPECT_EQ(host.n_dec, 2) << "the NULL fields are not decrypted";
        EXPECT_EQ(host.by11, (std::vector<uint16_t>{0}));
        tuple4_free(&env, mo.get(), got, &tab.d);
    }
    // A locator that hands the cipher text back as it lies gives the
    // reader no plain value: the INTEGER cell is not the value written.
    host.decrypt = false;
    host.reset_counts();
    int32_t code = 1;
    tuple4* raw = tuple4_from_nrec(&env, mo.get(), rec.data(), &tab.d, &code);
    // Both outcomes are accepted: cipher bytes may fail to decode, or decode to something else.
    // What must not happen is that the original text appears without a decryption.
    if (raw != nullptr) {
        EXPECT_NE(stored(raw->cells[1], tab.cols[1].type), stored(src->cells[1], tab.cols[1].type));
        tuple4_free(&env, mo.get(), raw, &tab.d);
    }
    EXPECT_EQ(host.n_dec, 0);
    tuple4_free(&env, mo.get(), src, &tab.d);
}

TEST_F(NrecReadCrypto, RandomRowsWithEncryptedColumnsComeBackAsWritten)
{
    // The same walk with another seed and fewer rounds; the key in cd now encrypts about half of
    // the columns that may be encrypted.
    round_trip(1561, 200, &cd);
}

} // namespace rvi_t_tuple4_nrec_read_test
