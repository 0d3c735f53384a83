/*
 * Checks the bytes the record writer produces for a row, and the codes it returns on failure,
 * mostly by comparing hex strings. A test describes the columns in a Table, gets a row of cells
 * for it, fills them and calls write(), which converts into one shared buffer and returns what the
 * record's own length word covers. The layout is length, two mark bits per record field, the
 * fields, the appended columns, then a trailer of system values. Tests that really encrypt use a
 * second fixture, which starts the cipher module first. Several tests also compare the size
 * estimate with the record.
 */
#include "tuple/tuple4_nrec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypto/crypto_bytes.h"
#include "crypto/cyt_cipher.h"
#include "types/nrec_cyt.h"
#include "tuple/tuple4_manual.h"
#include "tuple/tuple_fixture.h"
#include "types/dop_samples.h"

namespace rvi_t_tuple4_nrec_test { // own names: the test programs are unity builds

using dtatest::Bytes;
using dtatest::hexb;
using dtatest::hexs;
using dtatest::nt;
using std::string;
using tupletest::Table;

// The last two cells of a row are system cells: n - 2 holds the transaction and roll-back values,
// n - 1 the row number. Even a Table without columns therefore gives a row that can be written.
class Nrec : public dtatest::DtaTest {
  protected:
    dtatest::CountingMemobj mo;
    // The EE fill makes bytes skipped by the writer visible. write() does not refill it, so a test
    // that looks at skipped bytes after an earlier write has to do that itself.
    Bytes rec = Bytes(TUPLE4_REC_ROOM + 64, 0xEE);

    tuple4* row(Table& tab)
    {
        tuple4* tp = tuple4_space_create(&env, mo.get(), &tab.d);
        EXPECT_NE(tp, nullptr);
        return tp;
    }
    // Sets the status too, because an untouched cell of a new row is written as NULL. The NULL
    // fields in these tests are mostly cells left alone.
    void set_int(tuple4* tp, uint16_t c, int32_t v)
    {
        tp->cells[c]->status = DOP_VALUE;
        tp->cells[c]->i.v = v;
    }
    void set_text(dop_data* cell, const string& s)
    {
        // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs
        // on.
        ASSERT_EQ(nstr_assign_const_ex(&env, mo.get(), &cell->str, static_cast<uint32_t>(s.size()), s.data()), 0);
    }
    void set_system(tuple4* tp, uint64_t trx1, uint64_t trx2, int64_t row_no)
    {
        dop_mvcc& m = tp->cells[tp->n - 2]->mvcc;
        m.trx1 = trx1;
        m.trx2 = trx2;
        tp->cells[tp->n - 1]->rowid.v.row_no = row_no;
    }
    // The record written, or empty with *rc the code.
    Bytes write(tuple4* tp, const Table& tab, int32_t* rc = nullptr)
    {
        // Starts at 1 so that a test expecting 0 notices when the writer does not store its code
        // on success.
        int32_t code = 1;
        uint8_t* r = tuple4_convert_to_nrec(&env, mo.get(), tp, &tab.d, rec.data(), &code);
        if (rc != nullptr)
            *rc = code;
        if (r == nullptr)
            return {};
        // The length is stored high byte first, unlike the integers in the fields and the trailer:
        // 00 22 means 34 bytes.
        const uint32_t len = (uint32_t{rec[0]} << 8) | rec[1];
        return Bytes(rec.begin(), rec.begin() + len);
    }
};

// ---------------------------------------------------------------- golden records

TEST_F(Nrec, GoldenRecords)
{
    Table none({});
    tuple4* t0 = row(none);
    set_system(t0, 0x0102030405, 0, 5);
    // No columns means no mark bytes, so the record is 2 + 6 + 6 = 14 bytes, 0E in hex. Both
    // numbers are stored low byte first in six bytes.
    EXPECT_EQ(hexs(write(t0, none)), "00 0E 05 00 00 00 00 00 05 04 03 02 01 00")
        << "length, row number, first transaction word";

    Table tab({nt(NTYPE_INT), nt(NTYPE_VARCHAR, 10), nt(NTYPE_INT)});
    tab.d.rbp_flag = 1;
    tuple4* tp = row(tab);
    set_int(tp, 0, 1);
    set_text(tp->cells[1], "abc");
    set_system(tp, 0, 0x22, 0x10);
    dop_mvcc& m = tp->cells[tp->n - 2]->mvcc;
    // The roll-back parts take 1, 4 and 2 bytes: 01AB keeps only AB, 80000005 loses bit 31, and
    // 0102 becomes 02 01.
    m.roll1 = 0x01AB;
    m.roll2 = 0x80000005;
    m.roll3 = 0x0102;
    // The NULL INTEGER will lie at bytes 11 to 14, and the first record wrote bytes 0 to 13.
    // Without this fill, old bytes would show there instead of EE.
    std::fill(rec.begin(), rec.end(), 0xEE);
    // 2 length, 1 mark, 4 INTEGER, 1 head, 3 text, 4 skipped and 19 trailer bytes make 34, or 22
    // in hex. With the roll-back flag the trailer ends in the second transaction number instead of
    // the first.
    EXPECT_EQ(hexs(write(tp, tab)), "00 22 30 01 00 00 00 83 61 62 63 EE EE EE EE 10 00 00 00 00 00 AB 05 00 00 "
                                    "00 02 01 22 00 00 00 00 00")
        << "NULL INTEGER: four bytes not written (the buffer's EE), mark 3 in bits 4-5";

    tab.d.extra_word_flag = 1;
    const Bytes x = write(tp, tab);
    ASSERT_EQ(x.size(), 40u);
    // The extra word stands before the 19-byte trailer, hence 25 from the end. It carries the
    // first transaction number, which is 0 in this row.
    EXPECT_EQ(hexs(x.data() + x.size() - 25, 6), "00 00 00 00 00 00") << "the extra word, 0, still written";
    EXPECT_EQ(hexs(x.data() + x.size() - 19, 6), "10 00 00 00 00 00");
}

TEST_F(Nrec, InnerRecord)
{
    Table tab({nt(NTYPE_INT), nt(NTYPE_INT)});
    tab.d.n_keys = 1;
    tab.d.extra_part = 1;
    tuple4* tp = row(tab);
    set_int(tp, 0, 9);
    set_int(tp, 1, 0x77);
    set_system(tp, 0x33, 0, 0x44);
    int32_t code = 0;
    ASSERT_NE(tuple4_convert_to_inner_nrec(&env, mo.get(), tp, &tab.d, rec.data(), &code), nullptr);
    // 2 length, 1 mark, 4 key, 4 extra part, 6 transaction and 6 row number make 23, or 17 in hex.
    // The transaction comes before the row number here, the reverse of the ordinary record.
    EXPECT_EQ(hexs(rec.data(), 23), "00 17 00 09 00 00 00 77 00 00 00 33 00 00 00 00 00 44 00 00 00 00 00");
    tab.d.extra_part = 0;
    ASSERT_NE(tuple4_convert_to_inner_nrec(&env, mo.get(), tp, &tab.d, rec.data(), &code), nullptr);
    EXPECT_EQ(hexs(rec.data(), 2), "00 13") << "without the extra part: 19 bytes";
    tab.d.n_keys = 3;
    EXPECT_EQ(tuple4_convert_to_inner_nrec(&env, mo.get(), tp, &tab.d, rec.data(), &code), nullptr);
    EXPECT_EQ(code, -543) << "a key field beyond the field map";
}

// ---------------------------------------------------------------- fields

TEST_F(Nrec, MarksHeadsAndWidths)
{
    // Four fields share a mark byte, so the fifth needs a second one and the fields start at byte
    // 4.
    Table five({nt(NTYPE_INT), nt(NTYPE_INT), nt(NTYPE_INT), nt(NTYPE_INT), nt(NTYPE_INT)});
    tuple4* tp = row(five);
    for (uint16_t c = 0; c < 4; c++)
        set_int(tp, c, c);
    Bytes r = write(tp, five);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(hexs(r.data() + 2, 2), "00 03") << "two mark bytes; NULL field 4 in the low bits of the second";
    EXPECT_EQ(r.size(), 2u + 2 + 5 * 4 + 12) << "a NULL INTEGER takes its 4 bytes";

    // Four columns need one mark byte, so the first head is at byte 3. The lengths 127 and 128 lie
    // on either side of the limit for a one-byte head, which is 80 hex plus the length.
    Table vc({nt(NTYPE_VARCHAR, 200), nt(NTYPE_VARCHAR, 200), nt(NTYPE_VARCHAR, 200), nt(NTYPE_BOOLEAN)});
    tuple4* tv = row(vc);
    set_text(tv->cells[0], string(127, 'a'));
    set_text(tv->cells[1], string(128, 'b'));
    tv->cells[3]->status = 1;
    tv->cells[3]->i.v = 1;
    r = write(tv, vc);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[3], 0xFF) << "127 bytes: one-byte head";
    // The longer head is the plain length, high byte first. Its top bit is clear, which tells it
    // from the one-byte form.
    EXPECT_EQ(hexs(r.data() + 4 + 127, 2), "00 80") << "128 bytes: two-byte head";
    EXPECT_EQ(r[2], 0x30) << "field 2 NULL";
    // The NULL VARCHAR before it takes neither head nor bytes, so the BOOLEAN follows the 128
    // bytes of field 1 directly.
    EXPECT_EQ(hexs(r.data() + 4 + 127 + 2 + 128, 4), "01 00 00 00") << "BOOLEAN: four bytes, no head";
}

TEST_F(Nrec, AppendedFields)
{
    // One record field, then appended VARCHAR columns 1 to 4.
    Table tab({nt(NTYPE_INT), nt(NTYPE_VARCHAR, 9000), nt(NTYPE_VARCHAR, 9000), nt(NTYPE_VARCHAR, 9000),
               nt(NTYPE_VARCHAR, 9000)},
              1);
    tab.cols[3].out_text = 1;
    tab.d.app_view = 1;
    tab.refresh();
    tuple4* tp = row(tab);
    set_int(tp, 0, 7);
    set_text(tp->cells[2], string(31, 'x'));
    // The view holds y and the value cell stays without text, so the byte after the head shows
    // which of the two was written.
    dop_data* view = tuple4_fld_data_alloc_low(&env, mo.get(), NTYPE_VARCHAR);
    set_text(view, string(31, 'y'));
    tp->cells[3]->status = 1; // the value cell is not NULL; its field comes from the view
    tp->app[3] = view;
    set_text(tp->cells[4], string(32, 'z'));
    const Bytes r = write(tp, tab);
    ASSERT_FALSE(r.empty());
    // Length, one mark byte and the INTEGER take 7 bytes. Appended columns have no mark bits, or
    // five columns would need two mark bytes; their NULLs need a byte of their own instead.
    size_t p = 3 + 4;
    EXPECT_EQ(r[p], 0xE0) << "appended NULL before a written one";
    p += 1;
    // The short appended head keeps the length in five bits, so 31 is its largest: 80 + 1F = 9F.
    // Bit 20 hex marks the view, giving BF below.
    EXPECT_EQ(r[p], 0x9F) << "31 bytes";
    p += 32;
    EXPECT_EQ(r[p], 0xBF) << "31 bytes with the application-view bit";
    EXPECT_EQ(r[p + 1], 'y');
    p += 32;
    EXPECT_EQ(hexs(r.data() + p, 2), "00 20") << "32 bytes: two-byte head";
    EXPECT_EQ(r.size(), p + 2 + 32 + 12);

    set_text(tp->cells[4], string(8192, 'z'));
    int32_t rc = 0;
    EXPECT_TRUE(write(tp, tab, &rc).empty());
    EXPECT_EQ(rc, -2665) << "an appended value of 8,192 bytes";
    // One byte less, 8,191, is the longest appended value accepted, far below what a record field
    // can hold.
    set_text(tp->cells[4], string(8191, 'z'));
    EXPECT_FALSE(write(tp, tab, &rc).empty());
}

TEST_F(Nrec, TrimmingOfAppendedColumns)
{
    Table tab({nt(NTYPE_INT), nt(NTYPE_INT), nt(NTYPE_INT)}, 1);
    const uint8_t def5[4] = {5, 0, 0, 0};
    tuple4* tp = row(tab);
    set_int(tp, 0, 1);
    struct Row {
        int32_t v1, v2;        // -1: NULL
        uint16_t def1, def2;   // stored default lengths (0xFFFE NULL, 4: the value 5)
        uint8_t rbp;
        const char* appended;  // the bytes after the record field
        const char* why;
    };
    // Trimming runs from the last column back and stops at the first that must stay. In the last
    // case column 2 equals its default 5 and goes, but column 1 is NULL with default 5 and stays
    // as E0. In the third case column 2 must stay, so column 1 is written before it although its
    // own default is NULL.
    const Row rows[] = {
        {-1, -1, 0xFFFE, 0xFFFE, 0, "", "trailing NULLs with NULL defaults are not written"},
        {-1, 3, 0xFFFE, 0xFFFE, 0, "E0 84 03 00 00 00", "a NULL before a written one is E0"},
        {-1, -1, 0xFFFE, 4, 0, "E0 E0", "a NULL with a non-NULL default is written"},
        {5, -1, 4, 0xFFFE, 0, "84 05 00 00 00", "a value equal to its default, no roll-back flag: written"},
        {5, -1, 4, 0xFFFE, 1, "", "equal to its default with the roll-back flag: dropped"},
        {6, -1, 4, 0xFFFE, 1, "84 06 00 00 00", "another value is kept"},
        {5, 5, 4, 4, 1, "", "both equal to their defaults"},
        {-1, 5, 0xFFFE, 4, 1, "", "NULL with NULL default, then a default value"},
        {-1, 5, 4, 4, 1, "E0", "a NULL whose default is not NULL stops the trimming"},
    };
    for (const Row& r : rows) {
        tab.cols[1].def_len = r.def1;
        tab.cols[2].def_len = r.def2;
        // Both columns point to the same default bytes; a def_len of FFFE makes the default NULL
        // all the same.
        tab.cols[1].def = tab.cols[2].def = def5;
        tab.d.rbp_flag = r.rbp;
        for (uint16_t c : {1, 2}) {
            const int32_t v = c == 1 ? r.v1 : r.v2;
            // One row serves all cases, so the status has to be set again on each pass, for NULL
            // as well as for a value.
            tp->cells[c]->status = v < 0 ? DOP_NULL : DOP_VALUE;
            tp->cells[c]->i.v = v;
        }
        const Bytes rec_bytes = write(tp, tab);
        ASSERT_FALSE(rec_bytes.empty()) << r.why;
        // Cutting 7 bytes in front and the trailer behind leaves only the appended columns to
        // compare.
        const size_t trailer = r.rbp ? 19 : 12;
        EXPECT_EQ(hexs(rec_bytes.data() + 7, rec_bytes.size() - 7 - trailer), r.appended) << r.why;
        int32_t code = 1;
        // The estimate may exceed the record but must not fall short of it.
        EXPECT_GE(tuple4_get_size_for_nrec(tp, &tab.d, &code), static_cast<int32_t>(rec_bytes.size())) << r.why;
        EXPECT_EQ(code, 0);
    }
}

TEST_F(Nrec, TrailersOfEveryFlagCombination)
{
    Table tab({});
    tuple4* tp = row(tab);
    set_system(tp, 0x11, 0x22, 0x33);
    dop_mvcc& m = tp->cells[tp->n - 2]->mvcc;
    m.roll1 = 0xAB;
    m.roll2 = 5;
    m.roll3 = 0x0102;
    struct Row {
        uint8_t rbp, implicit, extra, placeholder;
        const char* trailer;
    };
    // The placeholder's 7 bytes or the extra word's 6 come first, then the 6-byte row number
    // unless it is implicit. The end is either the first transaction, 6 bytes, or the roll-back
    // parts and the second transaction, 7 + 6. The fifth case is thus 6 + 6 + 13 = 25 bytes.
    const Row rows[] = {
        {0, 0, 0, 0, "33 00 00 00 00 00 11 00 00 00 00 00"},
        {0, 0, 0, 1, "FF FF FF FF 7F FF FF 33 00 00 00 00 00 11 00 00 00 00 00"},
        {1, 0, 0, 0, "33 00 00 00 00 00 AB 05 00 00 00 02 01 22 00 00 00 00 00"},
        {1, 1, 0, 0, "AB 05 00 00 00 02 01 22 00 00 00 00 00"},
        {1, 0, 1, 0, "11 00 00 00 00 00 33 00 00 00 00 00 AB 05 00 00 00 02 01 22 00 00 00 00 00"},
        {1, 1, 1, 0, "11 00 00 00 00 00 AB 05 00 00 00 02 01 22 00 00 00 00 00"},
    };
    for (const Row& r : rows) {
        tab.d.rbp_flag = r.rbp;
        tab.d.implicit_rowid_flag = r.implicit;
        tab.d.extra_word_flag = r.extra;
        tab.d.placeholder_flag = r.placeholder;
        const Bytes b = write(tp, tab);
        ASSERT_GE(b.size(), 2u);
        EXPECT_EQ(hexs(b.data() + 2, b.size() - 2), r.trailer) << r.trailer;
        // Without columns there is nothing to overestimate, so the two sizes must be equal.
        EXPECT_EQ(tuple4_get_size_for_nrec(tp, &tab.d, nullptr), static_cast<int32_t>(b.size()));
    }
    m.roll2 = 0x80000005;
    tab.d.rbp_flag = 1;
    tab.d.implicit_rowid_flag = 1;
    tab.d.extra_word_flag = 0;
    // With the row number left out, the first roll-back part is byte 2 and the second takes bytes
    // 3 to 6.
    EXPECT_EQ(hexs(write(tp, tab).data() + 3, 4), "05 00 00 00") << "bit 31 of the second part cleared";
    tp->cells[tp->n - 1]->rowid.v.row_no = 0x123456789ABCDEF;
    tab.d.rbp_flag = 0;
    // The implicit flag is still 1, yet the row number is written: the flag drops it only together
    // with the roll-back flag. The upper 16 bits, 0123, are lost.
    EXPECT_EQ(hexs(write(tp, tab).data() + 2, 6), "EF CD AB 89 67 45") << "the low 48 bits";
}

TEST_F(Nrec, MaximumLength)
{
    // Fields end at byte 3 + 4k; the trailer takes 12 more.
    Table tab({nt(NTYPE_CHAR, 85)});
    tab.d.max_len = 100;
    tuple4* tp = row(tab);
    // One character is enough, since a CHAR field takes its full declared width.
    set_text(tp->cells[0], "x");
    int32_t rc = 0;
    EXPECT_FALSE(write(tp, tab, &rc).empty()) << "3 + 85 + 12 = 100: the trailer ends at the maximum";
    EXPECT_EQ(rc, 0);
    // 3 + 97 = 100 fills the maximum before the trailer. The later width 86 ends its fields at 89
    // but the trailer at 101, so the refusal comes from the trailer alone.
    tab.cols[0].type.len = 97;
    EXPECT_TRUE(write(tp, tab, &rc).empty()) << "fields reaching 100";
    EXPECT_EQ(rc, -2665);
    EXPECT_EQ(top_name(), "tuple4_convert_to_nrec");
    tab.cols[0].type.len = 86;
    EXPECT_TRUE(write(tp, tab, &rc).empty()) << "the trailer past the maximum";
    EXPECT_EQ(rc, -2665);

    // Without a maximum the 15-bit length word bounds the record.
    Table big({nt(NTYPE_VARCHAR, 32767)});
    tuple4* tb = row(big);
    set_text(tb->cells[0], string(32767, 'v'));
    // 2 + 1 + 2 + 32767 + 12 is 32784, more than 7FFF. The next text is shorter by those 17 bytes,
    // 32750, and lands exactly on the limit.
    EXPECT_TRUE(write(tb, big, &rc).empty());
    EXPECT_EQ(rc, -2665);
    set_text(tb->cells[0], string(32767 - 2 - 1 - 2 - 12, 'v'));
    const Bytes r = write(tb, big, &rc);
    ASSERT_EQ(r.size(), 32767u) << "the longest record";
    EXPECT_EQ(hexs(r.data(), 2), "7F FF");

    // The field writer alone takes the 32,767-byte value (no limit of its own).
    set_text(tb->cells[0], string(32767, 'v'));
    // Called without the record writer, the field writer needs its mark byte cleared and its
    // cursor set behind it. The cursor comes back at the end of the fields, with no trailer added.
    memset(rec.data() + 2, 0, 1);
    uint8_t* cur = rec.data() + 3;
    ASSERT_EQ(tuple4_write_data_to_nrec(&env, mo.get(), tb, &big.d, rec.data(), &cur, 0), 0);
    EXPECT_EQ(cur - rec.data(), 3 + 2 + 32767);
    EXPECT_EQ(hexs(rec.data() + 3, 2), "7F FF");
}

TEST_F(Nrec, ConversionFailuresArePushedByEveryWriter)
{
    // One record field and one appended column, so the two bad values fail on different paths.
    Table tab({nt(NTYPE_CHAR, 2), nt(NTYPE_TINYINT)}, 1);
    tuple4* tp = row(tab);
    set_text(tp->cells[0], "abc");
    int32_t rc = 0;
    EXPECT_TRUE(write(tp, tab, &rc).empty());
    EXPECT_EQ(rc, -6108);
    EXPECT_EQ(top_name(), "tuple4_convert_to_nrec");
    // The first field has to be valid again, or the write would stop there and not reach the
    // appended column.
    set_text(tp->cells[0], "ab");
    set_int(tp, 1, 300);
    const uint32_t before = pushes();
    EXPECT_TRUE(write(tp, tab, &rc).empty());
    EXPECT_EQ(rc, -6102) << "an appended TINYINT out of range";
    // Each level on the way up pushes its own entry, so this count changes if a level is added or
    // stops reporting.
    EXPECT_EQ(pushes() - before, 4u) << "the converter, the field writer, the appended writer, the record writer";
    EXPECT_EQ(top_name(), "tuple4_convert_to_nrec");
}

TEST_F(Nrec, EncryptedNullFixedFieldTakesTheEncryptedWidth)
{
    // No key is set: the only encrypted column is NULL, so nothing is enciphered and the test
    // needs no cipher module.
    cyt_col_desc cd{};
    cd.algo_id = 514; // AES128_CBC: 10 bytes become 16
    cd.hash_id = 2304;
    cd.digest_len = 32;
    cd.key_mode = 'C';
    Table tab({nt(NTYPE_CHAR, 10), nt(NTYPE_INT)});
    tab.cols[0].encrypted = 1;
    tab.cols[0].cyt = &cd;
    tuple4* tp = row(tab);
    set_int(tp, 1, 1);
    const Bytes r = write(tp, tab);
    // The cipher text takes 16 bytes and the digest 32, so the NULL field holds 48 bytes of room,
    // and the record is 67 bytes long.
    ASSERT_EQ(r.size(), 3u + 48 + 4 + 12);
    EXPECT_EQ(r[2], 0x03);
    EXPECT_EQ(hexs(r.data() + 3, 48), hexs(Bytes(48, 0xEE))) << "the width skipped, nothing written";
    EXPECT_EQ(hexs(r.data() + 51, 4), "01 00 00 00");
    EXPECT_EQ(tuple4_get_size_for_nrec(tp, &tab.d, nullptr), static_cast<int32_t>(r.size()));
}

// ---------------------------------------------------------------- encrypted and manual columns

class NrecCrypto : public Nrec {
  protected:
    // The base comes up first and goes down last. The module is reset at both ends, so its state
    // is not carried between tests, and it must start before a value can be encrypted.
    void SetUp() override
    {
        Nrec::SetUp();
        cryptotest::reset_module();
        RVI_NEED_LIBCRYPTO();
        ASSERT_EQ(cyt_sys_init(nullptr), 0);
    }
    void TearDown() override
    {
        cryptotest::reset_module();
        Nrec::TearDown();
    }
    // The key bytes are 0, 7, 14 and so on up to 105, the same in each run. A Table column only
    // points to the descriptor, so the caller's copy must live as long as the Table is used.
    static cyt_col_desc column(int8_t mode)
    {
        cyt_col_desc cd{};
        cd.algo_id = 514;
        cd.key_mode = mode;
        for (int i = 0; i < 16; i++)
            cd.key[i] = static_cast<uint8_t>(i * 7);
        cd.key_len = 16;
        cd.key_id = 0xC0FFEE;
        cd.hash_id = 2304;
        cd.digest_len = 32;
        return cd;
    }
};

TEST_F(NrecCrypto, EncryptedFieldsDecryptToTheirStoredForms)
{
    cyt_col_desc cd = column('C');
    Table tab({nt(NTYPE_INT), nt(NTYPE_VARCHAR, 100), nt(NTYPE_INT)});
    for (uint16_t c : {0, 1}) {
        tab.cols[c].encrypted = 1;
        tab.cols[c].cyt = &cd;
    }
    tuple4* tp = row(tab);
    set_int(tp, 0, 0x01020304);
    set_text(tp->cells[1], "secret text");
    set_int(tp, 2, 5);
    const Bytes r = write(tp, tab);
    ASSERT_FALSE(r.empty());
    // The cipher layer gives both widths, for 4 and 11 plain bytes. The INTEGER gets no head; the
    // VARCHAR gets one byte, which holds only while v is below 128.
    const uint32_t w = cyt_get_cipher_hash_col_size(514, 2304, 4, 'C');
    const uint32_t v = cyt_get_cipher_hash_col_size(514, 2304, 11, 'C');
    ASSERT_EQ(r.size(), 3 + w + 1 + v + 4 + 12);
    Bytes plain(64);
    uint16_t n = 64;
    ASSERT_EQ(nrec_decrypt_it_with_length(&env, &cd, &tab.cols[0].type, r.data() + 3, static_cast<uint16_t>(w), &n,
                                          plain.data()),
              0);
    EXPECT_EQ(hexs(plain.data(), n), "04 03 02 01");
    EXPECT_EQ(r[3 + w], 0x80 | v) << "the head counts the cipher text";
    // The length goes in as room and comes back as the plain length. Without this reset the second
    // call would be told of 4 bytes of room.
    n = 64;
    ASSERT_EQ(nrec_decrypt_it_with_length(&env, &cd, &tab.cols[1].type, r.data() + 3 + w + 1,
                                          static_cast<uint16_t>(v), &n, plain.data()),
              0);
    EXPECT_EQ(string(reinterpret_cast<char*>(plain.data()), n), "secret text");
    EXPECT_EQ(tuple4_get_size_for_nrec(tp, &tab.d, nullptr), static_cast<int32_t>(r.size()));
}

TEST_F(NrecCrypto, ManualBytesAreWrittenBackUnchanged)
{
    cyt_col_desc cd = column('M');
    Table tab({nt(NTYPE_INT), nt(NTYPE_VARCHAR, 40)});
    for (uint16_t c : {0, 1}) {
        tab.cols[c].encrypted = 1;
        tab.cols[c].cyt = &cd;
    }
    tab.d.manual = 1;
    tuple4* tp = row(tab);
    set_int(tp, 0, 42);
    set_text(tp->cells[1], "manual");
    // There are no manual cells yet, so this write encrypts the values and supplies the stored
    // bytes for the steps below.
    const Bytes first = write(tp, tab);
    ASSERT_FALSE(first.empty());
    const uint32_t w = cyt_get_cipher_hash_col_size(514, 2304, 4, 'M');
    // The reader keeps each field's stored bytes in the manual cells; the
    // value cells then no longer matter for the write.
    ASSERT_EQ(tuple4_cyt_manual_create(&env, mo.get(), tp), 0);
    ASSERT_EQ(tuple4_fill_from_nrec_cyt_manual(&env, mo.get(), 0, first.data() + 3, static_cast<uint16_t>(w),
                                               tp->manual),
              0);
    // The low seven bits of the one-byte head are the length; the stored bytes start right after
    // it.
    const uint32_t v = first[3 + w] & 0x7F;
    ASSERT_EQ(tuple4_fill_from_nrec_cyt_manual(&env, mo.get(), 1, first.data() + 3 + w + 1,
                                               static_cast<uint16_t>(v), tp->manual),
              0);
    // New values would encrypt to other bytes, so an equal record can only come from the manual
    // cells.
    set_int(tp, 0, 7);
    set_text(tp->cells[1], "something else");
    const Bytes again = write(tp, tab);
    EXPECT_EQ(hexs(again), hexs(first)) << "the manual bytes, not a new encryption";
    EXPECT_EQ(tuple4_get_size_for_nrec(tp, &tab.d, nullptr), static_cast<int32_t>(again.size()));
    tuple4_cyt_manual_free(&env, mo.get(), &tab.d, tp, 0);
}

TEST_F(NrecCrypto, SizeEstimateCoversRandomRows)
{
    cyt_col_desc cd = column('C');
    // The fixed seed lets a failing round be repeated.
    std::mt19937 rng(1234);
    const std::vector<ntype> kinds = {nt(NTYPE_INT),     nt(NTYPE_VARCHAR, 300), nt(NTYPE_CHAR, 20),
                                      nt(NTYPE_BIGINT),  nt(NTYPE_DEC, 20, 4),   nt(NTYPE_VARBINARY, 200),
                                      nt(NTYPE_DATE),    nt(NTYPE_BOOLEAN),      nt(NTYPE_TEXT),
                                      nt(NTYPE_DATETIME_TZ)};
    for (int round = 0; round < 200; round++) {
        std::vector<ntype> types;
        const int ncols = 1 + static_cast<int>(rng() % 12);
        for (int i = 0; i < ncols; i++)
            types.push_back(kinds[rng() % kinds.size()]);
        // The second argument, 0 to ncols, is the number of record fields; the remaining columns
        // are appended.
        Table tab(types, static_cast<int>(rng() % (ncols + 1)));
        tab.d.rbp_flag = rng() % 2;
        tab.d.extra_word_flag = tab.d.rbp_flag && rng() % 2;
        for (auto& c : tab.cols)
            if (rng() % 4 == 0 && c.type.type != NTYPE_TEXT) {
                c.encrypted = 1;
                c.cyt = &cd;
            }
        tuple4* tp = row(tab);
        for (int i = 0; i < ncols; i++) {
            if (rng() % 3 == 0)
                continue; // NULL
            dtatest::Sample s = dtatest::sample(&env, mo.get(), types[i].type);
            if (types[i].type == NTYPE_VARCHAR || types[i].type == NTYPE_VARBINARY) {
                // 0 to 199 bytes fit both declared lengths and cross the head limits at 31 and
                // 127.
                const string text(rng() % 200, 'r');
                set_text(s.cell, text);
            }
            // The row must have its copy before the sample is freed, so these two calls cannot
            // change places.
            dop_data_duplicate(&env, mo.get(), tp->cells[i], s.cell, types[i].type);
            dop_data_free(&env, mo.get(), s.cell, types[i].type);
        }
        int32_t rc = 0;
        const Bytes r = write(tp, tab, &rc);
        // This has to stop the test: a failed write returns an empty record, and an estimate of 0
        // or more would then pass below.
        ASSERT_EQ(rc, 0) << "round " << round;
        int32_t code = 1;
        EXPECT_GE(tuple4_get_size_for_nrec(tp, &tab.d, &code), static_cast<int32_t>(r.size())) << "round " << round;
        EXPECT_EQ(code, 0);
    }
}

} // namespace rvi_t_tuple4_nrec_test
