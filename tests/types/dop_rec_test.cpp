/*
 * Builds value cells, turns them into stored record fields with dop_to_rec_fld and its sibling
 * writers, and reads such fields back with dop_from_rec_fld, comparing bytes as hex text. A cell
 * always travels with an ntype whose length, scale or type word decides how the value is fitted.
 * Cells come from the fixture's memory object and are given back at teardown, so a test frees
 * nothing itself. The session, the database zone, the installed host hooks and two file-level
 * answers steer some results, and a test has to set them before it calls the writer.
 */
#include "types/dop_rec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "calc/date_rec.h"
#include "types/dop_samples.h"
#include "types/dta_fixture.h"
#include "types/dta_var.h"

namespace rvi_t_dop_rec_test { // own names: the test programs are unity builds

using dtatest::Bytes;
using dtatest::DtaHost;
using dtatest::hexb;
using dtatest::hexs;
using dtatest::nt;
using std::string;

class DopRec : public dtatest::CellTest {
  protected:
    // The field of a cell: its bytes, or the code as a one-entry marker.
    Bytes write(const dop_data* c, const ntype& t, int32_t* rc = nullptr)
    {
        // A uint16_t length can't exceed 65535, so this buffer holds whatever length the writer
        // may report and the resize below can only shrink it.
        Bytes out(0x10000, 0xEE);
        // A NULL cell gives code 0 and leaves the length alone, so this start value tells "nothing
        // written" from a written field. Both that case and a negative code come back as an empty
        // vector; only rc tells them apart.
        uint16_t n = 0xABCD;
        const int32_t r = dop_to_rec_fld(&env, out.data(), c, &t, &n);
        if (rc != nullptr)
            *rc = r;
        if (r < 0 || n == 0xABCD)
            return {};
        out.resize(n);
        return out;
    }
};

// ---------------------------------------------------------------- field bytes

TEST_F(DopRec, FieldBytesWorkedOutByHand)
{
    struct Row {
        dop_data* c;
        ntype t;
        const char* bytes;
        const char* why;
    };
    // A new cell is NULL, so the status has to be set to 1 before a directly filled member counts
    // as a value. The assign functions used for strings, binaries and LOBs need no such line.
    dop_data* boolean_true = cell(NTYPE_BOOLEAN);
    boolean_true->status = 1;
    boolean_true->i.v = 1;
    dop_data* boolean_false = cell(NTYPE_BOOLEAN);
    // The payload is left as the cell was created; the expected byte 00 shows that it starts at
    // zero.
    boolean_false->status = 1;
    dop_data* bin = cell(NTYPE_BINARY);
    ASSERT_EQ(binary_assign_const_ex(&env, mo.get(), &bin->str, 2, "\x01\x02"), 0);
    // BIT, TINYINT, SMALLINT and INT cells share the 32-bit member i.v and get their stored width
    // only in the writer. BIGINT uses l.v and is therefore filled by hand.
    auto num = [&](uint16_t type, int32_t v) {
        dop_data* c = cell(type);
        c->status = 1;
        c->i.v = v;
        return c;
    };
    dop_data* big = cell(NTYPE_BIGINT);
    big->status = 1;
    // Eight different bytes, so a swapped order or a narrowed copy can't pass by chance.
    big->l.v = 0x0102030405060708LL;
    dop_data* real = cell(NTYPE_REAL);
    real->status = 1;
    real->f.v = 1.0f;
    dop_data* dbl = cell(NTYPE_DOUBLE);
    dbl->status = 1;
    dbl->d.v = 1.0;
    dop_data* d = cell(NTYPE_DEC);
    d->status = 1;
    // DEC(5,1) keeps one decimal, so 12.34 becomes 12.3. Its digit pairs are 12 and 30, and each
    // is stored plus one: 13 is 0D and 31 is 1F, after the leading C1.
    d->dec.v = dtatest::dec("12.34");
    dop_data* d4 = cell(NTYPE_DEC4);
    d4->status = 1;
    // The same number at scale 2 is the plain integer 1234, or 0x04D2, stored little-endian as D2
    // 04 00 00.
    d4->dec.v = dtatest::dec("12.34");
    dop_data* date = cell(NTYPE_DATE);
    date->status = 1;
    // 2024 is 0x7E8, 2 << 15 is 0x10000 and 29 << 19 is 0xE80000. Together they make 0xE907E8,
    // whose three bytes from the low end are E8 07 E9.
    date->dt.v = dtatest::dt(2024, 2, 29, 0, 0, 0, 0, ZVTIME_TZ_NONE);
    dop_data* rowid = cell(NTYPE_ROWID);
    rowid->status = 1;
    rowid->rowid.v = zvrd{1, 2, 3};
    dop_data* lob = cell(NTYPE_TEXT);
    // The expected field is a 13-byte head, made of the kind byte, eight bytes FF and a 4-byte
    // length, followed by the three data bytes. The handle in the cell is longer than that, 50
    // bytes for the same data.
    ASSERT_EQ(nblob_assign_const(&env, mo.get(), &lob->str, "abc", 3), 0);

    // The string rows show how L works: CHAR and BINARY are filled up to it, while VARCHAR loses
    // only the blanks that lie beyond it. "ab" with five blanks at L = 4 keeps two of them.
    // Cutting anything but blanks is an error, which the next test covers.
    const Row rows[] = {
        {text(NTYPE_CHAR, "ab"), nt(NTYPE_CHAR, 5), "61 62 20 20 20", "CHAR padded with blanks to L"},
        {text(NTYPE_CHAR_NOPAD, "ab   "), nt(NTYPE_CHAR_NOPAD, 5), "61 62", "unpadded CHAR: the bytes only"},
        {text(NTYPE_VARCHAR, "ab     "), nt(NTYPE_VARCHAR, 4), "61 62 20 20", "VARCHAR blanks cut at L"},
        {text(NTYPE_VARCHAR, "ab "), nt(NTYPE_VARCHAR, 4), "61 62 20", "VARCHAR keeps its blanks up to L"},
        {bin, nt(NTYPE_BINARY, 4), "01 02 00 00", "BINARY padded with zero bytes"},
        {num(NTYPE_BIT, 7), nt(NTYPE_BIT), "01", "BIT: non-zero is 1"},
        {num(NTYPE_TINYINT, -1), nt(NTYPE_TINYINT), "FF", "TINYINT one signed byte"},
        {num(NTYPE_SMALLINT, -2), nt(NTYPE_SMALLINT), "FE FF", "SMALLINT little-endian"},
        {num(NTYPE_INT, 0x01020304), nt(NTYPE_INT), "04 03 02 01", "INTEGER little-endian"},
        {big, nt(NTYPE_BIGINT), "08 07 06 05 04 03 02 01", "BIGINT little-endian"},
        {real, nt(NTYPE_REAL), "00 00 80 3F", "REAL 1.0"},
        {dbl, nt(NTYPE_DOUBLE), "00 00 00 00 00 00 F0 3F", "DOUBLE 1.0"},
        {boolean_true, nt(NTYPE_BOOLEAN), "01", "BOOLEAN true: the one byte 1"},
        {boolean_false, nt(NTYPE_BOOLEAN), "00", "BOOLEAN false: the one byte 0"},
        {d, nt(NTYPE_DEC, 5, 1), "C1 0D 1F", "12.34 fitted to DEC(5,1): 12.3, pairs 12 30"},
        {d4, nt(NTYPE_DEC4, 9, 2), "D2 04 00 00", "DEC in 4 bytes: 1234"},
        {date, nt(NTYPE_DATE), "E8 07 E9", "DATE 2024-02-29: 2024 | 2 << 15 | 29 << 19"},
        {rowid, nt(NTYPE_ROWID), "00 01 00 00 00 02 00 00 00 00 00 03", "ROWID big-endian 2 + 4 + 6"},
        {lob, nt(NTYPE_TEXT), "01 FF FF FF FF FF FF FF FF 03 00 00 00 61 62 63", "kind-1 LOB: head and data"},
    };
    // The expected text goes through hexb and hexs too, so its spacing and letter case don't
    // matter. A refused write gives an empty string here, and rc in the message tells why.
    for (const Row& r : rows) {
        int32_t rc = 0;
        EXPECT_EQ(hexs(write(r.c, r.t, &rc)), hexs(hexb(r.bytes))) << r.why << " rc " << rc;
    }
}

// Calls go through dop_to_rec_fld, yet the error is recorded under dop_to_rec_fld_low, where the
// work is done. A caller may rely on the out length being unchanged after a failure.
TEST_F(DopRec, WritingRefusesWhatDoesNotFitAndLeavesTheLength)
{
    struct Row {
        dop_data* c;
        ntype t;
        int32_t code;
        const char* why;
    };
    auto num = [&](uint16_t type, int32_t v) {
        dop_data* c = cell(type);
        c->status = 1;
        c->i.v = v;
        return c;
    };
    dop_data* bad_iv = cell(NTYPE_IVYM);
    bad_iv->status = 1;
    // The type word allows two leading digits and 100 needs three. The descriptor in the table
    // carries the same word in its prec member.
    bad_iv->ym.v = interval_ym{100, 0, INTERVAL_TYPE(INTERVAL_KIND_YEAR, 2, 0)};
    dop_data* big_dec = cell(NTYPE_DEC4);
    big_dec->status = 1;
    // At scale 0 the number itself must fit in 32 bits, and 99999999999 is far above 2147483647.
    big_dec->dec.v = dtatest::dec("99999999999");
    dop_data* bad_lob = cell(NTYPE_BLOB);
    // Nine written characters and the literal's closing zero make the ten bytes. The first byte is
    // a known kind, so it is the length that is refused.
    ASSERT_EQ(binary_assign_const_ex(&env, mo.get(), &bad_lob->str, 10, "\x01 short.."), 0);
    const Row rows[] = {
        {num(NTYPE_TINYINT, 200), nt(NTYPE_TINYINT), -6102, "TINYINT 200"},
        {num(NTYPE_TINYINT, -129), nt(NTYPE_TINYINT), -6102, "TINYINT -129"},
        {num(NTYPE_SMALLINT, 40000), nt(NTYPE_SMALLINT), -6102, "SMALLINT 40000"},
        {text(NTYPE_CHAR, "abc"), nt(NTYPE_CHAR, 2), -6108, "CHAR longer than L"},
        {text(NTYPE_VARCHAR, "abc"), nt(NTYPE_VARCHAR, 2), -6108, "VARCHAR longer than L"},
        {text(NTYPE_VARBINARY, "abc"), nt(NTYPE_VARBINARY, 2), -6108, "VARBINARY longer than L"},
        {bad_iv, nt(NTYPE_IVYM, 0, INTERVAL_TYPE(INTERVAL_KIND_YEAR, 2, 0)), -6117, "100 years in YEAR(2)"},
        {big_dec, nt(NTYPE_DEC4, 9, 0), -6102, "a scaled decimal beyond i32"},
        {bad_lob, nt(NTYPE_BLOB), -9114, "a handle shorter than its head"},
    };
    for (const Row& r : rows) {
        Bytes out(64, 0xEE);
        uint16_t n = 0x1234;
        EXPECT_EQ(dop_to_rec_fld(&env, out.data(), r.c, &r.t, &n), r.code) << r.why;
        EXPECT_EQ(n, 0x1234) << r.why << ": the out length keeps its value";
        EXPECT_EQ(top_code(), r.code) << r.why;
        EXPECT_EQ(top_name(), "dop_to_rec_fld_low") << r.why;
        // For a LOB only the code, the recorded name and the kept length are promised, not an
        // untouched buffer.
        if (r.code != -9114) {
            EXPECT_EQ(out, Bytes(64, 0xEE)) << r.why << ": nothing written";
        }
    }
}

TEST_F(DopRec, NullAndMarkersWriteNothingAndNullReadsBackForEveryType)
{
    // The cells keep their payload while only the status changes, which proves that the status
    // alone stops the write. The length is not set to 0 either, so a caller must look at the
    // cell's status to learn that there is no field.
    for (uint16_t type : dtatest::field_types()) {
        dtatest::Sample s = smp(type);
        for (int32_t status : {DOP_NULL, DOP_MIN_BOUND, DOP_MAX_BOUND}) {
            s.cell->status = status;
            uint8_t out[16];
            memset(out, 0xEE, sizeof out);
            uint16_t n = 77;
            EXPECT_EQ(dop_to_rec_fld(&env, out, s.cell, &s.t, &n), 0) << type;
            EXPECT_EQ(n, 77) << type;
            EXPECT_EQ(out[0], 0xEE) << type;
        }
        // The inner loop leaves the status at DOP_MAX_BOUND. Going back to a value first means
        // that the NULL seen below must come from the reader. With the length DOP_REC_NULL the
        // data pointer may be null.
        s.cell->status = DOP_VALUE;
        ASSERT_EQ(dop_from_rec_fld(&env, mo.get(), nullptr, DOP_REC_NULL, s.cell, &s.t), 0);
        EXPECT_EQ(s.cell->status, DOP_NULL) << type;
    }
    // NTYPE_MVCC is not among field_types() and has no sample, so this cell lives on the stack and
    // its zeroing is checked through one member set beforehand.
    dop_data m{};
    m.mvcc.trx1 = 5;
    const ntype tm = nt(NTYPE_MVCC);
    ASSERT_EQ(dop_from_rec_fld(&env, mo.get(), nullptr, DOP_REC_NULL, &m, &tm), 0);
    EXPECT_EQ(m.mvcc.trx1, 0u) << "a NULL version cell is all zero";
}

// Comparing the rewritten field instead of the value makes one check do for every type. CHAR(8)
// "abc", for example, may come back as three bytes and five counted blanks, and it still has to
// produce the same eight bytes.
TEST_F(DopRec, EveryTypeReadsBackToTheSameField)
{
    for (uint16_t type : dtatest::field_types()) {
        dtatest::Sample s = smp(type);
        const Bytes f = write(s.cell, s.t);
        // An empty result means that the write failed or wrote nothing, and reading it back would
        // prove nothing.
        ASSERT_FALSE(f.empty()) << type;
        dop_data* back = cell(type);
        ASSERT_EQ(dop_from_rec_fld(&env, mo.get(), f.data(), static_cast<uint16_t>(f.size()), back, &s.t), 0)
            << type;
        EXPECT_EQ(back->status, DOP_VALUE) << type;
        EXPECT_EQ(hexs(write(back, s.t)), hexs(f)) << type;
    }
}

TEST_F(DopRec, ReadingGivesValuesAndBlankCounts)
{
    // The reader splits character data into bytes and a count of trailing blanks. The field "ab"
    // at L = 5 and the padded field "ab   " below both end as length 2 with 3 blanks.
    dop_data* c = cell(NTYPE_CHAR_NOPAD);
    const ntype t1 = nt(NTYPE_CHAR_NOPAD, 5);
    ASSERT_EQ(dop_from_rec_fld(&env, mo.get(), reinterpret_cast<const uint8_t*>("ab"), 2, c, &t1), 0);
    EXPECT_EQ(c->str.len, 2u);
    EXPECT_EQ(c->str.n_blanks, 3u) << "the padding comes back as the blank count L - 2";

    dop_data* ch = cell(NTYPE_CHAR);
    const ntype t0 = nt(NTYPE_CHAR, 5);
    ASSERT_EQ(dop_from_rec_fld(&env, mo.get(), reinterpret_cast<const uint8_t*>("ab   "), 5, ch, &t0), 0);
    EXPECT_EQ(ch->str.len, 2u);
    EXPECT_EQ(ch->str.n_blanks, 3u);

    // A VARCHAR of a fixed character count is filled up to it by blanks.
    dop_data* vc = cell(NTYPE_VARCHAR);
    // With NTYPE_PREC_FIX_CLEN the fill goes up to clen and not up to L: 6 characters less the 4
    // stored give 2 blanks, whereas L = 20 would give 16.
    ntype tv = nt(NTYPE_VARCHAR, 20, NTYPE_PREC_FIX_CLEN);
    tv.clen = 6;
    ASSERT_EQ(dop_from_rec_fld(&env, mo.get(), reinterpret_cast<const uint8_t*>("abcd"), 4, vc, &tv), 0);
    EXPECT_EQ(vc->str.n_blanks, 2u);

    const uint8_t ones[12] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    dop_data* r = cell(NTYPE_ROWID);
    const ntype tr = nt(NTYPE_ROWID);
    ASSERT_EQ(dop_from_rec_fld(&env, mo.get(), ones, 12, r, &tr), 0);
    EXPECT_EQ(r->rowid.v.row_no, -1) << "all ones: the undefined ROWID";

    dop_data* b = cell(NTYPE_BOOLEAN);
    const ntype tb = nt(NTYPE_BOOLEAN);
    ASSERT_EQ(dop_from_rec_fld(&env, mo.get(), hexb("01 00 00 00").data(), 4, b, &tb), 0);
    EXPECT_EQ(b->status, 1) << "the field at the width of its record slot";
    EXPECT_EQ(b->i.v, 1);
    // The first read left status 1 and value 1. Clearing the status makes the second read set it
    // again, and the value must drop to 0.
    b->status = 0;
    ASSERT_EQ(dop_from_rec_fld(&env, mo.get(), hexb("00").data(), 1, b, &tb), 0);
    EXPECT_EQ(b->status, 1) << "the one-byte field: false is a value";
    EXPECT_EQ(b->i.v, 0);
}

TEST_F(DopRec, ReadersCheckTheFieldAgainstItsType)
{
    struct Row {
        uint16_t type;
        const char* bytes;
        int32_t code;
        const char* why;
    };
    // The codes fall into groups: -6119 for a wrong width or a BOOLEAN byte other than 0 and 1,
    // -6122 for a DEC that is too long, -6151 for a bad digit pair and -9114 for a LOB. In the
    // kind-1 row the head announces 5 data bytes and only one follows.
    const Row rows[] = {
        {NTYPE_INT, "01 02 03", -6119, "INTEGER field of 3 bytes"},
        {NTYPE_INT, "01 02 03 04 05", -6119, "INTEGER field of 5 bytes"},
        {NTYPE_BIGINT, "01", -6119, "BIGINT of 1 byte"},
        {NTYPE_TIMESTAMP, "01 02 03", -6119, "TIMESTAMP of 3 bytes"},
        {NTYPE_ROWID, "00 01 00 00 00 02 00 00", -6119, "an old-form ROWID is not read as one"},
        {NTYPE_IVDT, "00 00 00 00", -6119, "interval of 4 bytes"},
        {NTYPE_BOOLEAN, "01 00", -6119, "BOOLEAN is its byte or its 4-byte slot"},
        {NTYPE_BOOLEAN, "02 00 00 00", -6119, "BOOLEAN byte other than 0 and 1"},
        {NTYPE_BOOLEAN, "02", -6119, "BOOLEAN byte 2"},
        {NTYPE_DEC, "C1 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16", -6122, "22 bytes"},
        {NTYPE_DEC, "C1 00", -6151, "a digit pair of 0 is no stored digit"},
        {NTYPE_BLOB, "09 00 00", -9114, "unknown LOB kind"},
        {NTYPE_BLOB, "01 FF FF FF FF FF FF FF FF 05 00 00 00 61", -9114, "kind-1 length beyond the field"},
        {NTYPE_TEXT, "02 00", -9114, "kind 2 shorter than 21"},
    };
    for (const Row& r : rows) {
        dop_data* c = cell(r.type);
        const ntype t = nt(r.type, 10);
        const Bytes f = hexb(r.bytes);
        // An exactly sized copy: a read past the field shows under ASan.
        std::vector<uint8_t> exact(f.begin(), f.end());
        EXPECT_EQ(dop_from_rec_fld(&env, mo.get(), exact.data(), static_cast<uint16_t>(exact.size()), c, &t), r.code)
            << r.why;
        EXPECT_EQ(top_name(), "dop_from_rec_fld") << r.why;
        EXPECT_EQ(c->status, DOP_NULL) << r.why;
    }
    dop_data* x = cell(NTYPE_INT);
    // Id 41 lies above NTYPE_ROWID, the last id with a stored field. The reader answers 0 for it
    // instead of an error, so code 0 alone doesn't prove that a value was read.
    const ntype t41 = nt(41);
    EXPECT_EQ(dop_from_rec_fld(&env, mo.get(), hexb("01").data(), 1, x, &t41), 0) << "types without a field";
}

// ---------------------------------------------------------------- local time zone

TEST_F(DopRec, LocalTimeZoneTimestampsAreStoredInTheDatabaseZone)
{
    // The zone offsets are minutes. A session at +480 that holds 10:00 stores 02:00 for a database
    // at 0, and reading adds the 480 minutes back.
    for (uint16_t type : {NTYPE_TIMESTAMP, NTYPE_TIMESTAMP2}) {
        dop_data* c = cell(type);
        c->status = 1;
        c->dt.v = dtatest::dt(2024, 1, 1, 10, 0, 0, 0, ZVTIME_TZ_NONE);
        // The local-zone bit shares the prec member with the scale 6. Near the end of the loop the
        // same scale is used without the bit, so that the bit is the only difference.
        const ntype ltz = nt(type, 0, NTYPE_PREC_LOCAL_TZ | 6);
        global_dta_var.db_tz = 0;
        env.sess_attached = 1;
        env.sess_tz = 480;
        const Bytes f = write(c, ltz);
        Bytes want(16);
        const zvtime earlier = dtatest::dt(2024, 1, 1, 2, 0, 0, 0, ZVTIME_TZ_NONE);
        // The expected bytes come from the calc writer with the shifted time already put in, and
        // the vector is then cut to the length that it returns.
        want.resize(zvtime_write_to_rec4(earlier, type, want.data(), 0, 0));
        EXPECT_EQ(hexs(f), hexs(want)) << type << ": stored 480 minutes earlier";
        dop_data* back = cell(type);
        ASSERT_EQ(dop_from_rec_fld(&env, mo.get(), f.data(), static_cast<uint16_t>(f.size()), back, &ltz), 0);
        EXPECT_EQ(zvtime_get_hour(back->dt.v), 10) << "read back in the session zone";
        uint8_t dtf[16];
        uint16_t n = 0;
        // This writer takes the bare zvtime and no cell, so it has no status to check; it must
        // apply the same shift.
        ASSERT_EQ(dop_dt_to_rec_fld(&env, dtf, &c->dt.v, &ltz, &n), 0);
        EXPECT_EQ(hexs(dtf, n), hexs(want)) << "the timestamp writer of the batch layer";

        // The shift needs both an attached session and the bit in the descriptor. Each is taken
        // away in turn, and 10:00 must then be stored as it stands.
        env.sess_attached = 0;
        Bytes none(16);
        none.resize(zvtime_write_to_rec4(c->dt.v, type, none.data(), 0, 0));
        EXPECT_EQ(hexs(write(c, ltz)), hexs(none)) << "without a session no shift";
        env.sess_attached = 1;
        EXPECT_EQ(hexs(write(c, nt(type, 0, 6))), hexs(none)) << "without the local-zone bit no shift";
    }
}

// ---------------------------------------------------------------- ROWID forms

int32_t g_form_answer = 1;
// The hooks receive no test context, so their answers sit at file level and outlive a test.
// Whoever changes them puts back 1 and 0 at the end.
int32_t g_old_code = 0;

// In the test below, the answer 0 is what makes dop_to_rec_fld_low choose the 8-byte form.
int32_t host_rowid_form(exec_env*)
{
    return g_form_answer;
}

// Packs the node from bit 56, the part from bit 40 and the row from bit 0. {1, 2, 3} gives
// 0x0100020000000003, in memory 03 00 00 00 00 02 00 01. A row number of -1 sets all 64 bits
// whatever the other two are. The bytes are filled in even when a failure code is returned.
int32_t host_rowid_old(exec_env*, const zvrd* rd, uint8_t* old8)
{
    const uint64_t v = uint64_t{rd->node_no} << 56 | uint64_t{rd->part_no} << 40 | uint64_t(rd->row_no);
    memcpy(old8, &v, 8);
    return g_old_code;
}

// The old form needs three things together: the last argument 1, a host that answers 0, and a
// converter hook. The steps below add them one by one and then take the argument away again.
TEST_F(DopRec, RowidOldFormOnlyWhenTheHostSaysSo)
{
    dop_data* r = cell(NTYPE_ROWID);
    r->status = 1;
    r->rowid.v = zvrd{1, 2, 3};
    const ntype t = nt(NTYPE_ROWID);
    uint8_t out[16];
    uint16_t n = 0;
    ASSERT_EQ(dop_to_rec_fld_low(&env, out, r, &t, &n, 1), 0);
    EXPECT_EQ(n, 12) << "no host: the 12-byte form";

    g_form_answer = 0;
    g_old_code = 0;
    install(DtaHost{}.set(DTA_HOOK_ROWID_FORM, host_rowid_form));
    EXPECT_EQ(dop_to_rec_fld_low(&env, out, r, &t, &n, 1), DOP_EC_ROWID_OP) << "old form without its converter";
    // A new host with both hooks is installed, since the first one carried only the form hook.
    install(DtaHost{}.set(DTA_HOOK_ROWID_FORM, host_rowid_form).set(DTA_HOOK_ROWID_OLD, host_rowid_old));
    ASSERT_EQ(dop_to_rec_fld_low(&env, out, r, &t, &n, 1), 0);
    EXPECT_EQ(n, 8);
    EXPECT_EQ(hexs(out, 8), "03 00 00 00 00 02 00 01") << "the host's bytes";
    ASSERT_EQ(dop_to_rec_fld(&env, out, r, &t, &n), 0);
    EXPECT_EQ(n, 12) << "the switch off: always 12 bytes";
    // A failure of the converter reaches the caller with its own code and is recorded under the
    // writer's name.
    g_old_code = -2301;
    EXPECT_EQ(dop_to_rec_fld_low(&env, out, r, &t, &n, 1), -2301);
    EXPECT_EQ(top_name(), "dop_to_rec_fld_low");
    // LobFieldWithHandleRewrite uses host_rowid_old as well and expects success from it, so the
    // failure code must not stay behind.
    g_form_answer = 1;
    g_old_code = 0;
}

// ---------------------------------------------------------------- lengths and other writers

TEST_F(DopRec, RecordLengthWithoutWriting)
{
    for (uint16_t type : dtatest::field_types()) {
        dtatest::Sample s = smp(type);
        uint16_t n = 0;
        ASSERT_EQ(dop_get_rec_len(s.cell, &s.t, &n), 0) << type;
        // For a LOB the answer is the length of the handle and not of the written field: "abc" has
        // a 50-byte handle but a 16-byte field. Code that needs the exact field size can't take it
        // from here.
        if (type == NTYPE_BLOB || type == NTYPE_TEXT) {
            EXPECT_EQ(n, s.cell->str.len) << "LOB: the handle length";
            continue;
        }
        // A DEC reports the length of its value as held in the cell, so this is compared with the
        // cell and not with a written field.
        if (type == NTYPE_DEC) {
            EXPECT_EQ(n, s.cell->dec.v.len);
            continue;
        }
        EXPECT_EQ(n, write(s.cell, s.t).size()) << type;
        EXPECT_EQ(rvi::types::dop_rec_fld_bound(s.cell, &s.t), n) << type;
    }
    dop_data* nul = cell(NTYPE_INT);
    const ntype ti = nt(NTYPE_INT);
    uint16_t n = 9;
    EXPECT_EQ(dop_get_rec_len(nul, &ti, &n), 0);
    EXPECT_EQ(n, 0);
    dop_data* big = text(NTYPE_VARCHAR, "abcdef");
    const ntype t3 = nt(NTYPE_VARCHAR, 3);
    // The code is the one the writer gives for a string beyond L, but no error is recorded, so a
    // caller who wants a message must push it. The bound function has no code to return and
    // answers 0.
    EXPECT_EQ(dop_get_rec_len(big, &t3, &n), -6108);
    EXPECT_EQ(pushes(), 0u) << "nothing is pushed";
    EXPECT_EQ(rvi::types::dop_rec_fld_bound(big, &t3), 0u);
    const ntype t4 = nt(NTYPE_UNKNOWN);
    EXPECT_EQ(dop_get_rec_len(big, &t4, &n), 0);
    EXPECT_EQ(n, 0);
}

// This writer takes no environment and returns nothing: a value longer than L is cut without
// notice, and the caller learns only the length.
TEST_F(DopRec, TruncatingWriterCutsToL)
{
    const ntype t = nt(NTYPE_VARCHAR, 3);
    uint8_t out[8];
    uint16_t n = 0;
    dop_to_rec_fld_with_truncate(out, text(NTYPE_VARCHAR, "abcdef"), &t, &n);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(string(reinterpret_cast<char*>(out), 3), "abc");
    // A shorter value is filled up, not read past its bytes.
    const ntype tb = nt(NTYPE_VARBINARY, 4);
    dop_to_rec_fld_with_truncate(out, text(NTYPE_VARBINARY, "x"), &tb, &n);
    EXPECT_EQ(hexs(out, n), "78 00 00 00");
    // The value 5 is a marker, since an untouched length is the only sign that a type was passed
    // over.
    n = 5;
    const ntype ti = nt(NTYPE_INT);
    dop_to_rec_fld_with_truncate(out, cell(NTYPE_INT), &ti, &n);
    EXPECT_EQ(n, 5) << "other types do nothing";
}

// The result is the length itself, so refusals come back as large numbers that must be tested
// before use. L is ignored: at L = 2 the three bytes and two blanks of "abc  " are all written,
// and the caller must provide the room.
TEST_F(DopRec, UncheckedFieldWriter)
{
    uint8_t out[64];
    const ntype t2 = nt(NTYPE_VARCHAR, 2);
    dop_data* v = text(NTYPE_VARCHAR, "abc  ");
    EXPECT_EQ(dop_to_urec_fld(&env, out, v, &t2), 5u) << "no length check; the blanks written";
    EXPECT_EQ(string(reinterpret_cast<char*>(out), 5), "abc  ");
    dop_data* t = cell(NTYPE_TINYINT);
    t->status = 1;
    t->i.v = 300;
    const ntype tt = nt(NTYPE_TINYINT);
    EXPECT_EQ(dop_to_urec_fld(&env, out, t, &tt), 1u);
    EXPECT_EQ(out[0], 300 & 0xFF) << "the low byte";
    dop_data* b = cell(NTYPE_BOOLEAN);
    // BOOLEAN gets no field from this writer, and the status alone picks the answer: 0 gives
    // 0xFFFFFFFF, while 1 and 5 both give 0xFFFF.
    b->status = 1;
    const ntype tb = nt(NTYPE_BOOLEAN);
    EXPECT_EQ(dop_to_urec_fld(&env, out, b, &tb), 0xFFFFu);
    b->status = 0;
    EXPECT_EQ(dop_to_urec_fld(&env, out, b, &tb), 0xFFFFFFFFu);
    b->status = 5;
    EXPECT_EQ(dop_to_urec_fld(&env, out, b, &tb), 0xFFFFu);
    dop_data* lob = cell(NTYPE_BLOB);
    ASSERT_EQ(binary_assign_const_ex(&env, mo.get(), &lob->str, 3, "\x01\x02\x03"), 0);
    const ntype tl = nt(NTYPE_BLOB);
    EXPECT_EQ(dop_to_urec_fld(&env, out, lob, &tl), 0xFFFFu) << "a bad handle is refused, the process goes on";
}

// The two flags choose between raw handle and stored field, and between keeping the ROWID and
// turning it into its old form. Unlike dop_to_rec_fld, this writer sets the length to 0 when the
// conversion fails.
TEST_F(DopRec, LobFieldWithHandleRewrite)
{
    dop_data* lob = cell(NTYPE_BLOB);
    ASSERT_EQ(nblob_assign_const(&env, mo.get(), &lob->str, "abc", 3), 0);
    const ntype t = nt(NTYPE_BLOB);
    Bytes out(128, 0xEE);
    uint16_t n = 99;
    ASSERT_EQ(dop_to_rec_blob_fld(out.data(), lob, &t, 1, 1, &n), 0);
    EXPECT_EQ(n, 50) << "raw, kept: the whole handle";
    ASSERT_EQ(dop_to_rec_blob_fld(out.data(), lob, &t, 0, 1, &n), 0);
    EXPECT_EQ(hexs(out.data(), n), "01 FF FF FF FF FF FF FF FF 03 00 00 00 61 62 63");
    EXPECT_EQ(dop_to_rec_blob_fld(out.data(), lob, &t, 1, 0, &n), DOP_EC_ROWID_OP) << "no host ROWID conversion";
    EXPECT_EQ(n, 0);
    // The 12-byte ROWID at offset 27 shrinks to 8 bytes and what follows moves up by 4, so the
    // length goes from 50 to 46 and the data from offset 47 to 43. The unset ROWID has row number
    // -1, hence the eight bytes FF.
    install(DtaHost{}.set(DTA_HOOK_ROWID_OLD, host_rowid_old));
    ASSERT_EQ(dop_to_rec_blob_fld(out.data(), lob, &t, 1, 0, &n), 0);
    EXPECT_EQ(n, 46) << "handle less 4";
    EXPECT_EQ(hexs(out.data() + 27, 8), "FF FF FF FF FF FF FF FF") << "old form of the unset ROWID";
    EXPECT_EQ(string(reinterpret_cast<char*>(out.data()) + 43, 3), "abc") << "data 4 bytes forward";
    const ntype ti = nt(NTYPE_INT);
    ASSERT_EQ(dop_to_rec_blob_fld(out.data(), lob, &ti, 1, 1, &n), 0);
    EXPECT_EQ(n, 0) << "other types";
    dop_data* bad = cell(NTYPE_BLOB);
    ASSERT_EQ(binary_assign_const_ex(&env, mo.get(), &bad->str, 20, string(20, '\x01').data()), 0);
    EXPECT_EQ(dop_to_rec_blob_fld(out.data(), bad, &t, 1, 1, &n), NBLOB_EC_FORMAT) << "a short handle is refused";
}

// No descriptor is passed, so there is no L to count blanks against. All four bytes of "ab  " stay
// data, where dop_from_rec_fld would turn the blanks of a CHAR into a count.
TEST_F(DopRec, OutTextField)
{
    dop_data* c = cell(NTYPE_VARCHAR);
    ASSERT_EQ(dop_from_outtext_fld(&env, mo.get(), reinterpret_cast<const uint8_t*>("ab  "), 4, c), 0);
    EXPECT_EQ(c->str.len, 4u) << "stored as it is, blanks included";
    EXPECT_EQ(c->str.n_blanks, 0u);
    ASSERT_EQ(dop_from_outtext_fld(&env, mo.get(), nullptr, DOP_REC_NULL, c), 0);
    EXPECT_EQ(c->status, DOP_NULL);
}

// Reading expands the 16-byte field to a 50-byte handle. Writing that handle again must give the
// same 16 bytes, so the parts filled in by the reader don't reach the record.
TEST_F(DopRec, LobFieldReadBackWritesTheSameBytes)
{
    const Bytes f = hexb("01 FF FF FF FF FF FF FF FF 03 00 00 00 61 62 63");
    dop_data* c = cell(NTYPE_BLOB);
    const ntype t = nt(NTYPE_BLOB);
    ASSERT_EQ(dop_from_rec_fld(&env, mo.get(), f.data(), static_cast<uint16_t>(f.size()), c, &t), 0);
    EXPECT_EQ(c->str.len, 50u);
    EXPECT_EQ(hexs(write(c, t)), hexs(f));
}

} // namespace rvi_t_dop_rec_test
