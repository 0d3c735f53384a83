/*
 * Builds index records from hex text and checks the keys read out of them. A test describes the
 * columns with an Index, adjusts its descriptor or key list, passes ix.d and the record bytes to
 * the function under test and reads the cells through key->main: key columns, an optional extra
 * value, then the ROWID. The host fixture answers for row number and extra value and logs
 * requested column numbers in by11, by12 and by13, so tests also see how a field was located. The
 * last tests hold the inner-record bound against hand-worked sums and against lengths really
 * written.
 */
#include "tuple/tuple4_key_nrec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tuple/nrec_host_fixture.h"
#include "tuple/tuple4_free.h"
#include "tuple/tuple4_nrec.h"
#include "tuple/tuple_fixture.h"
#include "types/dop_samples.h"

namespace rvi_t_tuple4_key_nrec_test { // own names: the test programs are unity builds

using dtatest::Bytes;
using dtatest::hexb;
using dtatest::nt;
using tupletest::Index;

using KeyNrec = nrechost::HostTest;

// ---------------------------------------------------------------- row number and extra part

TEST_F(KeyNrec, RowNumberByTrailerFlags)
{
    // One INTEGER key column holding 5 at a fixed place; the stored row
    // number is 7 wherever the flags put it; slot 2 answers 4242.
    struct {
        const char* what;
        uint8_t rowid_only, rbp, implicit;
        // The first two bytes are the record's length, high byte first. 00 13 is 19 and 19 - 12 is
        // 7, 00 1A is 26 and 26 - 19 is 7, 00 0D is 13 and 13 - 6 is 7: the stored row number
        // starts at byte 7 in all three, six bytes with the low one first.
        const char* rec;
        int64_t row;
    } cases[] = {
        {"no flag: end - 12", 0, 0, 0, "00 13 00 05 00 00 00 07 00 00 00 00 00 09 00 00 00 00 00", 7},
        {"roll-back flag: end - 19", 0, 1, 0,
         "00 1A 00 05 00 00 00 07 00 00 00 00 00 AB 05 00 00 00 02 01 22 00 00 00 00 00", 7},
        {"implicit ROWID: slot 2, nothing stored", 0, 1, 1,
         "00 14 00 05 00 00 00 AB 05 00 00 00 02 01 22 00 00 00 00 00", 4242},
        {"ROWID only: the last 6 bytes", 1, 0, 0, "00 0D 00 05 00 00 00 07 00 00 00 00 00", 7},
    };
    // Differs from the stored 7, so a row number taken from the wrong source cannot pass.
    host.row = 4242;
    host.extra = -3;
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The same bytes serve both passes: the extra value comes from the host, not from the
        // record.
        for (bool extra : {false, true}) {
            Index ix({nt(NTYPE_INT)}, "A", extra);
            // Offset 0 counts from behind the header: the 05 stands at byte 3, after the two
            // length bytes and one more.
            ix.cols[0].fix_off = 0;
            ix.d.rowid_only_flag = c.rowid_only;
            ix.d.rbp_flag = c.rbp;
            ix.d.implicit_rowid_flag = c.implicit;
            const Bytes rec = hexb(c.rec);
            tuple4_key* key = tuple4_key_from_nrec(&env, mo.get(), rec.data(), &ix.d);
            ASSERT_NE(key, nullptr);
            ASSERT_EQ(key->n, extra ? 3 : 2);
            EXPECT_EQ(key->main[0].value->i.v, 5);
            EXPECT_EQ(key->main[key->n - 1].value->rowid.status, 1);
            EXPECT_EQ(key->main[key->n - 1].value->rowid.v.row_no, c.row);
            if (extra) {
                EXPECT_EQ(key->main[1].value->i.status, 1);
                EXPECT_EQ(key->main[1].value->i.v, -3) << "slot 20 in part p - 2";
            }
            tuple4_key_free(&env, mo.get(), key, &ix.d);
        }
    }
}

TEST_F(KeyNrec, DescendingVariableColumnsAreEachLocatedBySlot12)
{
    Index ix({nt(NTYPE_VARCHAR, 9), nt(NTYPE_VARCHAR, 9), nt(NTYPE_VARCHAR, 9)}, "AAA");
    // The key order runs against the record order, so no key column lies behind the one read
    // before it and a remembered position cannot help.
    ix.keys[0].col = 2;
    ix.keys[1].col = 1;
    ix.keys[2].col = 0;
    // "a", "bb", "ccc"; no trailer flag.
    const Bytes rec = hexb("00 18 00 81 61 82 62 62 83 63 63 63 01 00 00 00 00 00 02 00 00 00 00 00");
    // Length bytes carry the length on top of 80: 81 61 is "a" and 82 62 62 is "bb". The row
    // number 1 stands at 24 - 12 = 12.
    tuple4_key* key = tuple4_key_from_nrec(&env, mo.get(), rec.data(), &ix.d);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(host.by12, (std::vector<uint16_t>{2, 1, 0}));
    EXPECT_TRUE(host.by13.empty());
    EXPECT_EQ(dtatest::full_text(key->main[0].value->str), "ccc");
    EXPECT_EQ(dtatest::full_text(key->main[2].value->str), "a");
    EXPECT_EQ(key->main[3].value->rowid.v.row_no, 1);
    // Ascending: the first through 12, the rest from the remembered one.
    host.reset_counts();
    // keys[1] already names column 1, so the key columns now rise 0, 1, 2 with the record.
    ix.keys[0].col = 0;
    ix.keys[2].col = 2;
    ASSERT_EQ(tuple4_key_from_nrec_with_space(&env, mo.get(), rec.data(), key, &ix.d), 0);
    EXPECT_EQ(host.by12, (std::vector<uint16_t>{0}));
    EXPECT_EQ(host.by13, (std::vector<uint16_t>{1, 2}));
    tuple4_key_free(&env, mo.get(), key, &ix.d);
}

TEST_F(KeyNrec, ADecodeFailureIsReturnedAndTheKeyFreed)
{
    // A DECIMAL field of length 0 does not decode (-6122).
    Index ix({nt(NTYPE_INT), nt(NTYPE_DEC, 10, 2)}, "AA");
    ix.cols[0].fix_off = 0;
    // The INTEGER decodes to 1 before the 80, a length of 0, stops the second column, so the
    // failure meets a key that is already partly filled.
    const Bytes rec = hexb("00 14 00 01 00 00 00 80 05 00 00 00 00 00 07 00 00 00 00 00");
    const size_t live = mo.live_count();
    EXPECT_EQ(tuple4_key_from_nrec(&env, mo.get(), rec.data(), &ix.d), nullptr);
    EXPECT_EQ(mo.live_count(), live);
    tuple4_key* key = tuple4_key_space_create_with_flinfo(&env, mo.get(), &ix.d, __FILE__, __LINE__);
    // With a key supplied by the caller the code itself is returned and the key stays the caller's
    // to free.
    EXPECT_EQ(tuple4_key_from_nrec_with_space(&env, mo.get(), rec.data(), key, &ix.d), -6122);
    // 00 0E is 14: two length bytes, one more header byte and a 12-byte trailer make 15, one too
    // many.
    Bytes shorter = hexb("00 0E 00 00 00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(tuple4_key_from_nrec_with_space(&env, mo.get(), shorter.data(), key, &ix.d), TUPLE4_EC_REC_TOO_LONG)
        << "header and trailer need 15 bytes";
    tuple4_key_free(&env, mo.get(), key, &ix.d);
}

TEST_F(KeyNrec, SecondaryKeysFollowTheIndexObjectsColumns)
{
    Index ix({nt(NTYPE_INT), nt(NTYPE_INT)}, "AA", true);
    // rd describes the stored record and differs from the key's descriptor in its trailer flags
    // alone.
    tuple4_tab_desc rd = ix.d;
    rd.rbp_flag = 1;
    rd.implicit_rowid_flag = 1;
    // Record 10, 20 with the implicit-ROWID trailer.
    const Bytes rec = hexb("00 18 00 0A 00 00 00 14 00 00 00 AB 05 00 00 00 02 01 22 00 00 00 00 00");
    tuple4_sec_col second{0, nullptr};
    // The list is followed from its head, column 1 and then column 0, which puts 20 in part 0 and
    // 10 in part 1.
    tuple4_sec_col first{1, &second};
    tuple4_sec_index idx{55, 0, &first};
    host.row = 31;
    tuple4_key* key = tuple4_key_space_create_with_flinfo(&env, mo.get(), &ix.d, __FILE__, __LINE__);
    ASSERT_EQ(tuple4_key_sec_from_nrec(&env, mo.get(), key, rec.data(), &rd, &idx), 0);
    EXPECT_EQ(key->main[0].value->i.v, 20);
    EXPECT_EQ(key->main[1].value->i.v, 10);
    EXPECT_EQ(key->main[2].value->i.v, 55) << "the index object's extra value";
    EXPECT_EQ(key->main[3].value->rowid.v.row_no, 31) << "slot 2: no row number stored";
    EXPECT_EQ(host.by11, (std::vector<uint16_t>{1, 0}));
    // The caller's row number 8 wins over the 31 that the host would answer.
    ASSERT_EQ(tuple4_key_sec_from_nrec_with_rowid(&env, mo.get(), key, rec.data(), &rd, &idx, 8), 0);
    EXPECT_EQ(key->main[3].value->rowid.v.row_no, 8);
    tuple4_key_free(&env, mo.get(), key, &ix.d);
}

// Slot 0 of the test: field pos of a secondary-index record whose fields
// are 4-byte INTEGERs after the length word.
const uint8_t* sec_fld(exec_env*, const tuple4_tab_desc*, const uint8_t* rec, uint16_t pos, uint8_t*, uint16_t* len)
{
    *len = 4;
    // Field 0 starts at 2, field 1 at 6 and field 2 at 10. With one field ahead of the key
    // columns, the key is read from fields 1 and 2, which hold 0B and 0C.
    return rec + 2 + 4 * pos;
}

TEST_F(KeyNrec, KeyOutOfASecondaryIndexRecord)
{
    Index ix({nt(NTYPE_INT), nt(NTYPE_INT)}, "AA");
    tuple4_tab_desc rd = ix.d;
    rd.n_keys = 1; // one field before the key columns
    global_dta_hook.slot[DTA_HOOK_SEC_KEY_FLD] = reinterpret_cast<void*>(&sec_fld);
    const Bytes rec = hexb("00 1A 63 00 00 00 0B 00 00 00 0C 00 00 00 09 00 00 00 00 00 00 00 00 00 00 00");
    tuple4_key* key = tuple4_key_space_create_with_flinfo(&env, mo.get(), &ix.d, __FILE__, __LINE__);
    ASSERT_EQ(tuple4_key_from_sec_nrec(&env, mo.get(), key, rec.data(), &rd, &ix.d), 0);
    EXPECT_EQ(key->main[0].value->i.v, 11);
    EXPECT_EQ(key->main[1].value->i.v, 12);
    EXPECT_EQ(key->main[2].value->rowid.v.row_no, 9) << "end - 12";
    tuple4_key_free(&env, mo.get(), key, &ix.d);
}

// ---------------------------------------------------------------- inner-record bound

TEST_F(KeyNrec, InnerRecordBoundPerColumn)
{
    // One key column of a one-column table: 24 + 1 mark byte besides it.
    struct {
        ntype t;
        bool fixed_place;
        const char* rec;
        // A fixed-length column adds its declared size, a VARCHAR two bytes and the data it really
        // holds: 27 for the record without column data, 29 for "ab", whatever the declared 20.
        uint16_t bound;
    } cases[] = {
        {nt(NTYPE_INT), true, "00 13 00 05 00 00 00 07 00 00 00 00 00 09 00 00 00 00 00", 25 + 4},
        {nt(NTYPE_CHAR, 20), true,
         "00 23 00 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 07 00 00 00 00 00 09 00 00 00 00 00",
         25 + 20},
        {nt(NTYPE_VARCHAR, 20), false, "00 0F 03 07 00 00 00 00 00 09 00 00 00 00 00", 25 + 2},
        {nt(NTYPE_VARCHAR, 20), false, "00 12 00 82 61 62 07 00 00 00 00 00 09 00 00 00 00 00", 25 + 2 + 2},
    };
    for (auto& c : cases) {
        Index ix({c.t}, "A");
        if (c.fixed_place)
            ix.cols[0].fix_off = 0;
        const Bytes rec = hexb(c.rec);
        EXPECT_EQ(tuple4_inner_rec_len_by_nrec(&env, rec.data(), &ix.d), c.bound) << c.rec;
    }
}

TEST_F(KeyNrec, InnerRecordBoundCoversTheInnerWriter)
{
    // A fixed seed repeats the same 300 rounds on every run.
    std::mt19937 rng(1560);
    const uint16_t kinds[] = {NTYPE_INT, NTYPE_BIGINT, NTYPE_VARCHAR, NTYPE_CHAR, NTYPE_VARBINARY, NTYPE_DATE};
    for (int round = 0; round < 300; round++) {
        SCOPED_TRACE(round);
        const int ncols = 1 + static_cast<int>(rng() % 9);
        std::vector<ntype> types;
        for (int i = 0; i < ncols; i++) {
            const uint16_t k = kinds[rng() % 6];
            // Strings are drawn with 0 to 299 bytes, so the declared 300 has room for them.
            types.push_back(nt(k, k == NTYPE_CHAR || k == NTYPE_VARCHAR || k == NTYPE_VARBINARY ? 300 : 0));
        }
        const int nk = 1 + static_cast<int>(rng() % ncols);
        std::string orders(static_cast<size_t>(nk), 'A');
        Index ix(types, orders.c_str(), rng() % 2 == 0);
        // Records hold the columns in a random order; the index's key
        // columns are the first fields, as for the inner writer.
        std::shuffle(ix.map.begin(), ix.map.end(), rng);
        for (int i = 0; i < nk; i++)
            ix.keys[static_cast<size_t>(i)].col = ix.map[static_cast<size_t>(i)];
        ix.refresh_keys();
        tuple4* tp = tuple4_space_create(&env, mo.get(), &ix.d);
        for (int i = 0; i < ncols; i++) {
            dop_data* c = tp->cells[i];
            // About one cell in four keeps the state it was created with, so records with absent
            // values are covered too.
            if (rng() % 4 == 0)
                continue;
            c->status = 1;
            const uint16_t k = types[static_cast<size_t>(i)].type;
            if (k == NTYPE_VARCHAR || k == NTYPE_CHAR || k == NTYPE_VARBINARY) {
                const std::string s(rng() % 300, 'x');
                ASSERT_EQ(nstr_assign_const_ex(&env, mo.get(), &c->str, static_cast<uint32_t>(s.size()), s.data()), 0);
            } else if (k == NTYPE_DATE) {
                c->dt.v = dtatest::dt(2020, 1, 2, 0, 0, 0, 0, ZVTIME_TZ_NONE);
            } else {
                // One assignment serves INTEGER and BIGINT cells, since this test looks at lengths
                // and not at the numbers.
                c->l.v = static_cast<int64_t>(rng());
            }
        }
        int32_t code = 0;
        ASSERT_NE(tuple4_convert_to_nrec(&env, mo.get(), tp, &ix.d, buf.data(), &code), nullptr) << code;
        // The bound is worked out from the stored record and descriptor, without the tuple, and
        // must be known to suffice before the inner record is written.
        const uint16_t bound = tuple4_inner_rec_len_by_nrec(&env, buf.data(), &ix.d);
        Bytes inner(TUPLE4_REC_ROOM, 0);
        ASSERT_NE(tuple4_convert_to_inner_nrec(&env, mo.get(), tp, &ix.d, inner.data(), &code), nullptr) << code;
        const uint32_t len = (uint32_t{inner[0]} << 8) | inner[1];
        // An upper bound is enough here; the exact sums are checked in the test before.
        EXPECT_GE(bound, len);
        tuple4_free(&env, mo.get(), tp, &ix.d);
    }
}

} // namespace rvi_t_tuple4_key_nrec_test
