// The row buffer: indexing canned row records worked out by hand, refusing records that run past
// what arrived, the ROWID of a row, and finding held rows.

#include "rows_fixture.h"

#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

namespace rvi_t_rowbuf_test { // own names: the test programs are unity builds

namespace {

using stmttest::Bytes;
using stmttest::hex;

// Level 9, two columns: 42 (INTEGER) and "ab".  Header 2 + 12 + 4 = 18 bytes; the first value's
// header at 18 (0x12), its bytes at 20; the second's header at 24 (0x18), its bytes at 26.
const char* kRow42ab = "1C 00  00 01 00 00 00 02 00 00 00 00 00 07  12 00 18 00"
                       "04 00 2A 00 00 00  02 00 61 62";
// A long record (length field 0): NULL, then "xyz" with a 32-bit length; 18 + 2 + 9 = 29 bytes.
// Its offset table is not used and holds nonsense.
const char* kLongNullXyz = "00 00  00 01 00 00 00 02 00 00 00 00 00 08  EE EE EE EE"
                           "FE FF  FF FF 03 00 00 00 78 79 7A";
// Level 8: the 8-byte old ROWID 0x8005000000000007; header 2 + 8 + 4 = 14; values at 16 and 22.
const char* kRow42abLevel8 = "18 00  07 00 00 00 00 00 05 80  0E 00 14 00"
                             "04 00 2A 00 00 00  02 00 61 62";

class RowRecords : public stmttest::RowsFixture {
  protected:
    void two_cols(int64_t total) { describe({{DT_INT, 4}, {DT_VARCHAR, 10}}, total); }
    // WideRecordsIndexedAGroupOfValuesAtATime at one protocol level.
    void wide_records_at(uint16_t level);
};

TEST_F(RowRecords, IndexesRecordsWorkedOutByHand)
{
    struct Case {
        uint16_t level;
        std::string hex;
        int32_t off[2];
        int32_t len[2];
        int64_t rec_len;
        const char* why;
    } cases[] = {
        {9, kRow42ab, {20, 26}, {4, 2}, 28, "offset table of a level-9 record"},
        {9,
         kLongNullXyz,
         {20, 26},
         {-2, 3},
         29,
         "long record walked: NULL takes 2 bytes, then a 32-bit length"},
        {8, kRow42abLevel8, {16, 22}, {4, 2}, 24, "level 8: 4 bytes less of ROWID"},
        {9,
         "1D 00  00 01 00 00 00 02 00 00 00 00 00 07  12 00 14 00  FE FF  FF FF 03 00 00 00 78 79 7A",
         {20, 26},
         {-2, 3},
         29,
         "NULL and a 32-bit length in a record with an offset table"},
        {9,
         "18 00  00 01 00 00 00 02 00 00 00 00 00 07  12 00 16 00  02 00 61 62  00 00",
         {20, 24},
         {2, 0},
         24,
         "an empty value whose header ends the record"},
        {9,
         "1C 00  00 01 00 00 00 02 00 00 00 00 00 07  18 00 12 00  04 00 2A 00 00 00  02 00 61 62",
         {26, 20},
         {2, 4},
         28,
         "the offset table names the values in another order"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        con_->proto_level = c.level;
        two_cols(1);
        const Bytes rec = hex(c.hex);
        ASSERT_EQ(rvi_get_nth_rec_len_n(c.level, rec.data(), rec.size(), 2), c.rec_len);
        ASSERT_EQ(hold(0, 1, rec), 0);
        EXPECT_EQ(s_->cursor->buf_rows, 1);
        EXPECT_EQ(rb()->recs[0], rb()->data);
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(rb()->offs[0][k], c.off[k]) << "column " << k + 1;
            EXPECT_EQ(rb()->lens[0][k], c.len[k]) << "column " << k + 1;
        }
    }
}

TEST_F(RowRecords, NextRecordStartsAfterAWalkedOne)
{
    two_cols(3);
    const Bytes data = hex(std::string(kLongNullXyz) + kRow42ab + kLongNullXyz);
    ASSERT_EQ(hold(5, 3, data), 0);
    EXPECT_EQ(rb()->recs[1] - rb()->data, 29);
    EXPECT_EQ(rb()->recs[2] - rb()->data, 29 + 28);
    EXPECT_EQ(rb()->offs[1][0], 20);
    EXPECT_EQ(rb()->lens[2][1], 3);
    EXPECT_EQ(s_->cursor->buf_first, 5);
    EXPECT_EQ(rvi_row_in_rowbuf(s_->cursor, 4), -1);
    EXPECT_EQ(rvi_row_in_rowbuf(s_->cursor, 5), 0);
    EXPECT_EQ(rvi_row_in_rowbuf(s_->cursor, 7), 2);
    EXPECT_EQ(rvi_row_in_rowbuf(s_->cursor, 8), -1);
}

TEST_F(RowRecords, RecordsRunningPastWhatArrivedAreRefused)
{
    struct Case {
        std::string hex;
        int64_t rows;
        const char* why;
    } cases[] = {
        {"1C 00  00 01 00 00 00 02 00 00 00 00 00 07  12 00 1C 00 04 00 2A 00 00 00  02 00 61 62", 1,
         "second offset at the record's end"},
        {"1C 00  00 01 00 00 00 02 00 00 00 00 00 07  12 00 FF 7F 04 00 2A 00 00 00  02 00 61 62", 1,
         "offset far past the record"},
        {"1C 00  00 01 00 00 00 02 00 00 00 00 00 07  04 00 18 00 04 00 2A 00 00 00  02 00 61 62", 1,
         "offset into the record's own header"},
        {"1C 00  00 01 00 00 00 02 00 00 00 00 00 07  12 00 1B 00 04 00 2A 00 00 00  02 00 61 62", 1,
         "offset whose length field the record's end cuts"},
        {"1E 00  00 01 00 00 00 02 00 00 00 00 00 07  12 00 18 00 04 00 2A 00 00 00  FF FF 09 00 00 00", 1,
         "32-bit length past a short record"},
        {"1C 00  00 01 00 00 00 02 00 00 00 00 00 07  11 00 18 00 04 00 2A 00 00 00  02 00 61 62", 1,
         "offset one byte inside the record's own header"},
        {"1C 00  00 01 00 00 00 02 00 00 00 00 00 07  12 00 18 00 04 00 2A 00 00 00  03 00 61 62", 1,
         "value one byte past the record"},
        {"1E 00  00 01 00 00 00 02 00 00 00 00 00 07  12 00 18 00 04 00 2A 00 00 00  FF FF FF FF FF FF", 1,
         "negative 32-bit length in a record with an offset table"},
        {"1C 00  00 01 00 00 00 02 00 00 00 00 00 07  12 00 18 00 04 00 2A 00 00 00  FF FF 00 00", 1,
         "32-bit length field cut by the record's end"},
        {"1D 00  00 01 00 00 00 02 00 00 00 00 00 07  12 00 18 00 04 00 2A 00 00 00  FF FF 00 00 00", 1,
         "32-bit length field one byte short at the end of the bytes received"},
        {"12 00  00 01 00 00 00 02 00 00 00 00 00 07  12 00 12 00  FE FF", 1,
         "a record of its header alone, a NULL mark behind it"},
        {"13 00  00 01 00 00 00 02 00 00 00 00 00 07  12 00 12 00  FE FF", 1,
         "a record one byte past its header, a NULL mark across its end"},
        {"1D 00  00 01 00 00 00 02 00 00 00 00 00 07  12 00 18 00 04 00 2A 00 00 00  02 00 61 62", 1,
         "record length one past the bytes received"},
        {"10 00  00 01 00 00 00 02 00 00 00 00 00 07  12 00 18 00 04 00 2A 00 00 00  02 00 61 62", 1,
         "record length shorter than its header"},
        {"1C 00  00 01 00 00 00 02 00 00 00 00 00 07  12 00 18 00 04 00 2A 00 00 00  09 00 61 62", 1,
         "value length past the record"},
        {"00 00  00 01 00 00 00 02 00 00 00 00 00 08  00 00 00 00 FE FF  FF FF F0 FF FF FF 78 79 7A", 1,
         "negative 32-bit length"},
        {"00 00  00 01 00 00 00 02 00 00 00 00 00 08  00 00 00 00 FE FF  FF FF FE FF FF FF 78 79 7A", 1,
         "32-bit length -2 would alias NULL"},
        {"00 00  00 01 00 00 00 02 00 00 00 00 00 08  00 00 00 00 FE FF  FF FF 04 00 00 00 78 79 7A", 1,
         "long value one byte short"},
        {"00 00  00 01 00 00 00 02 00 00 00 00 00 08  00 00 00 00 FE FF  FF FF 03 00", 1,
         "32-bit length cut off"},
        {std::string(kRow42ab), 2, "more rows announced than records sent"},
        {std::string(kRow42ab) + kRow42ab, 3, "three rows announced, two whole records sent"},
        {std::string(kRow42ab) + "1C 00  00 01 00 00 00 02 00 00 00 00 00 07  12 00 18 00 04 00 2A 00 00 00  02 00 61",
         2, "the second of two records one byte short"},
        {std::string(kRow42ab) + "1C", 2, "the second record's length cut after one byte"},
        {std::string(kRow42ab), 100000000, "a row count that would size a huge index"},
        {"", 1, "rows without bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        two_cols(c.rows);
        ASSERT_EQ(hold(0, 1, hex(kRow42ab)), 0); // rows held before
        rvi_diag_clear(&s_->diag);
        EXPECT_EQ(hold(0, c.rows, hex(c.hex)), -1);
        EXPECT_EQ(last_code(), RVI_ERR_COMM_MESSAGE);
        // Rows that could not be indexed are not offered to any reader.
        EXPECT_EQ(s_->cursor->buf_rows, 0);
        EXPECT_EQ(rvi_row_in_rowbuf(s_->cursor, 0), -1);
    }
}

// The offsets of records the caller has already found: one whose extent the caller gives as
// more than 64 KiB still reads a NULL mark as NULL and a 32-bit mark as a 32-bit length, never
// as a length of 0xFFFE or 0xFFFF bytes; a 32-bit length field cut one byte short by the end of
// the record is refused unread (each record on a heap block of its extent, so that a read past
// it shows under AddressSanitizer).
TEST_F(RowRecords, OffsetsOfRecordsTheCallerFound)
{
    struct Case {
        std::string hex;
        size_t extent; // the record's extent as the caller gives it
        int32_t rc;
        int32_t off[2];
        int32_t len[2];
        const char* why;
    } cases[] = {
        {"1C 00  00 01 00 00 00 02 00 00 00 00 00 07  12 00 14 00  FE FF  FF FF 02 00 00 00 61 62",
         70000,
         RVI_WARN_SUCCESS,
         {20, 26},
         {-2, 2},
         "NULL and 32-bit marks in a record wider than 64 KiB"},
        {"1D 00  00 01 00 00 00 02 00 00 00 00 00 07  12 00 18 00 04 00 2A 00 00 00  FF FF 00 00 00",
         29,
         RVI_ERR_COMM_MESSAGE,
         {},
         {},
         "32-bit length field one byte short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Bytes bytes = hex(c.hex);
        bytes.resize(c.extent, 0);
        const std::unique_ptr<uint8_t[]> run(new uint8_t[c.extent]); // exactly the extent
        memcpy(run.get(), bytes.data(), c.extent);
        uint8_t* recs[1] = {run.get()};
        int32_t off[2] = {}, len[2] = {};
        int32_t* offs[1] = {off};
        int32_t* lens[1] = {len};
        ASSERT_EQ(rvi_get_fld_offsetarr_n(9, recs, 1, 2, run.get() + c.extent, offs, lens), c.rc);
        if (c.rc != RVI_WARN_SUCCESS)
            continue;
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(off[k], c.off[k]) << "column " << k + 1;
            EXPECT_EQ(len[k], c.len[k]) << "column " << k + 1;
        }
    }
}

// A record of n columns built value by value (a ROWID of rid bytes: 12 from protocol level 9, 8
// below): each value a 2-byte header and its bytes, in column order after the offset table, and
// what the index must hold for it.
struct Wide {
    Bytes bytes;
    std::vector<int32_t> off, len;
};

// Value k of a wide record: its bytes (kind 0), NULL (1), a 32-bit length header (2), empty (3).
Wide wide_record(int32_t n, const std::vector<int>& kinds, uint32_t rid = 12)
{
    Wide w;
    const uint32_t tab = 2 + rid;
    w.bytes.assign(tab + 2 * static_cast<uint32_t>(n), 0);
    w.bytes[2] = 0x01; // a ROWID of no meaning
    for (int32_t k = 0; k < n; ++k) {
        const auto h = static_cast<uint16_t>(w.bytes.size());
        memcpy(w.bytes.data() + tab + 2 * k, &h, 2);
        const int kind = kinds.empty() ? 0 : kinds[static_cast<size_t>(k)];
        if (kind == 1) {
            w.bytes.insert(w.bytes.end(), {0xFE, 0xFF});
            w.off.push_back(h + 2);
            w.len.push_back(RVI_VALUE_NULL_LEN);
            continue;
        }
        const uint8_t vlen = kind == 3 ? 0 : static_cast<uint8_t>(1 + k % 6);
        if (kind == 2) {
            w.bytes.insert(w.bytes.end(), {0xFF, 0xFF, vlen, 0, 0, 0});
            w.off.push_back(h + 6);
        } else {
            w.bytes.insert(w.bytes.end(), {vlen, 0});
            w.off.push_back(h + 2);
        }
        w.len.push_back(vlen);
        for (uint8_t b = 0; b < vlen; ++b)
            w.bytes.push_back(static_cast<uint8_t>(0x40 + k));
    }
    const auto total = static_cast<uint16_t>(w.bytes.size());
    memcpy(w.bytes.data(), &total, 2);
    return w;
}

void RowRecords::wide_records_at(uint16_t level)
{
    con_->proto_level = level;
    const uint32_t rid = level >= 9 ? 12 : 8;
    const uint32_t tab = 2 + rid;
    for (int32_t n : {4, 5, 7, 8, 9, 12, 16, 17, 20}) {
        SCOPED_TRACE("level " + std::to_string(level) + ", " + std::to_string(n) + " columns");
        describe(std::vector<stmttest::ColType>(static_cast<size_t>(n), {DT_VARCHAR, 10}), 3);
        for (int32_t j = -1; j < n; ++j) {
            for (int kind : {1, 2, 3}) {
                if (j < 0 && kind > 1)
                    continue;
                SCOPED_TRACE("column " + std::to_string(j + 1) + ", kind " + std::to_string(kind));
                std::vector<int> kinds(static_cast<size_t>(n), 0);
                if (j >= 0)
                    kinds[static_cast<size_t>(j)] = kind;
                const Wide w = wide_record(n, kinds, rid);
                // Three records: a plain one, the case, the plain one again.
                const Wide plain = wide_record(n, {}, rid);
                Bytes run = plain.bytes;
                run.insert(run.end(), w.bytes.begin(), w.bytes.end());
                run.insert(run.end(), plain.bytes.begin(), plain.bytes.end());
                ASSERT_EQ(hold(0, 3, run), 0) << last_code();
                for (int32_t k = 0; k < n; ++k) {
                    ASSERT_EQ(rb()->offs[1][k], w.off[static_cast<size_t>(k)]) << "column " << k + 1;
                    ASSERT_EQ(rb()->lens[1][k], w.len[static_cast<size_t>(k)]) << "column " << k + 1;
                    ASSERT_EQ(rb()->offs[2][k], plain.off[static_cast<size_t>(k)]) << "column " << k + 1;
                    ASSERT_EQ(rb()->lens[2][k], plain.len[static_cast<size_t>(k)]) << "column " << k + 1;
                }
            }
        }
        for (int32_t j = 0; j < n; ++j) {
            SCOPED_TRACE("fault at column " + std::to_string(j + 1));
            const Wide plain = wide_record(n, {}, rid);
            const auto total = static_cast<uint16_t>(plain.bytes.size());
            struct Fault {
                const char* why;
                uint16_t off; // written into the offset table
                int grow;     // the value's length field raised by this
            };
            const Fault faults[] = {
                {"an offset into the record's own header", static_cast<uint16_t>(tab + 2 * n - 1), 0},
                {"an offset at the record's last byte", static_cast<uint16_t>(total - 1), 0},
                {"an offset far past the record", 0xFFF0, 0},
                {"a value one byte past the record", 0, static_cast<int>(total)},
            };
            for (const Fault& f : faults) {
                SCOPED_TRACE(f.why);
                Bytes bad = plain.bytes;
                if (f.off != 0) {
                    memcpy(bad.data() + tab + 2 * j, &f.off, 2);
                } else {
                    // The value's length raised so that it ends one byte past the record.
                    const auto h = static_cast<uint16_t>(plain.off[static_cast<size_t>(j)] - 2);
                    const auto len = static_cast<uint16_t>(total - h - 2 + 1);
                    memcpy(bad.data() + h, &len, 2);
                }
                ASSERT_EQ(hold(0, 1, plain.bytes), 0);
                rvi_diag_clear(&s_->diag);
                EXPECT_EQ(hold(0, 1, bad), -1);
                EXPECT_EQ(last_code(), RVI_ERR_COMM_MESSAGE);
                EXPECT_EQ(s_->cursor->buf_rows, 0);
            }
        }
    }
}

// Records of 4 to 20 columns, which the index reads a group of eight or four offsets at a time,
// at protocol levels 9 and 8 (a ROWID 4 bytes shorter): every value found where it lies whatever
// its column's place in a group and whatever kind of value stands beside it (NULL, a 32-bit
// length, empty), and every fault refused at any place (an offset into the record's own header
// or past its end, a value running one byte past it).
TEST_F(RowRecords, WideRecordsIndexedAGroupOfValuesAtATime)
{
    wide_records_at(9);
    wide_records_at(8);
}

// A result without columns: records of their header alone are rows; a record shorter than its
// header is refused, with a length field or walked (length field 0).
// The forms without a count of bytes take each record as long as its own header says, wherever
// it lies: two records apart, each in a block of exactly its bytes (an overread is caught).
TEST_F(RowRecords, RecordsTakenWholeWhereTheyLie)
{
    con_->proto_level = 9;
    const Bytes a = hex(kRow42ab), b = hex(kLongNullXyz);
    const std::unique_ptr<uint8_t[]> ra(new uint8_t[a.size()]), rb(new uint8_t[b.size()]);
    memcpy(ra.get(), a.data(), a.size());
    memcpy(rb.get(), b.data(), b.size());
    EXPECT_EQ(rvi_get_nth_rec_len(con_, ra.get(), 2), 28);
    EXPECT_EQ(rvi_get_nth_rec_len(con_, rb.get(), 2), 29) << "walked: 18 + 2 + 9";
    uint8_t* recs[2] = {rb.get(), ra.get()}; // in no order of memory
    int32_t off[2][2] = {}, len[2][2] = {};
    int32_t* offs[2] = {off[0], off[1]};
    int32_t* lens[2] = {len[0], len[1]};
    ASSERT_EQ(rvi_get_fld_offsetarr(9, recs, 2, 2, offs, lens), RVI_WARN_SUCCESS);
    EXPECT_EQ(off[0][0], 20);
    EXPECT_EQ(len[0][0], RVI_VALUE_NULL_LEN);
    EXPECT_EQ(off[0][1], 26);
    EXPECT_EQ(len[0][1], 3);
    EXPECT_EQ(off[1][0], 20);
    EXPECT_EQ(len[1][0], 4);
    EXPECT_EQ(off[1][1], 26);
    EXPECT_EQ(len[1][1], 2);
    // A record whose offset table points past its own length is refused as the bounded form does.
    Bytes bad = a;
    bad[16] = 0x30;
    memcpy(ra.get(), bad.data(), bad.size());
    EXPECT_EQ(rvi_get_fld_offsetarr(9, recs + 1, 1, 2, offs, lens), RVI_ERR_COMM_MESSAGE);
}

TEST_F(RowRecords, RecordsOfAResultWithoutColumns)
{
    describe({}, 3);
    const char* head = "0E 00  00 01 00 00 00 02 00 00 00 00 00 07";
    const char* walked = "00 00  00 01 00 00 00 02 00 00 00 00 00 08";
    ASSERT_EQ(hold(0, 3, hex(std::string(head) + walked + head)), 0);
    EXPECT_EQ(rb()->recs[1] - rb()->data, 14);
    EXPECT_EQ(rb()->recs[2] - rb()->data, 28);
    const struct {
        std::string hex;
        const char* why;
    } refused[] = {
        {std::string(head) + "0D 00  00 01 00 00 00 02 00 00 00 00 00", "length field below the header"},
        {"14 00  00 01 00 00 00 02 00 00 00 00 00 07  01 02 03 04 05 06"
         "00 00  00 01 00 00 00 02 00 00 00 00 00",
         "walked record cut inside its header"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(hold(0, 2, hex(c.hex)), -1);
        EXPECT_EQ(last_code(), RVI_ERR_COMM_MESSAGE);
        EXPECT_EQ(s_->cursor->buf_rows, 0);
    }
}

TEST_F(RowRecords, BufferGrowsAndEmptyAnswerHoldsNothing)
{
    two_cols(10);
    ASSERT_EQ(hold(0, 1, hex(kRow42ab)), 0);
    EXPECT_EQ(rb()->buf_cap, 28u);
    const uint8_t* small = rb()->data;
    ASSERT_EQ(hold(1, 1, hex(kRow42ab)), 0);
    EXPECT_EQ(rb()->data, small) << "a buffer large enough is kept";
    ASSERT_EQ(hold(2, 2, hex(std::string(kRow42ab) + kLongNullXyz)), 0);
    EXPECT_EQ(rb()->buf_cap, 57u);
    EXPECT_EQ(s_->cursor->buf_rows, 2);
    ASSERT_EQ(hold(4, 0, Bytes()), 0);
    EXPECT_EQ(s_->cursor->buf_rows, 0);
}

TEST_F(RowRecords, FillEmptiesTheLobWindow)
{
    two_cols(2);
    lob_rs* lrs = static_cast<lob_rs*>(ri_malloc(&rvi_mem_mgmt, sizeof(lob_rs), __FILE__, __LINE__));
    rvi_init_lob_rs(lrs);
    s_->cursor->lob = lrs;
    ASSERT_EQ(rvi_create_lob_rs_elmts(lrs, 3), RVI_WARN_SUCCESS);
    lrs->win_start_row = 0;
    EXPECT_EQ(hold(0, 1, hex("01 00")), -1); // even a failed fill drops values of former rows
    EXPECT_EQ(lrs->win_start_row, -1);
    EXPECT_EQ(lrs->n_elmts, 0u);
}

TEST_F(RowRecords, RowidOfARecord)
{
    uint8_t rid[12];
    const Bytes r9 = hex(kRow42ab);
    ASSERT_EQ(rvi_get_rowid(con_, r9.data(), rid), 0);
    EXPECT_EQ(peertest::hexs(Bytes(rid, rid + 12)),
              peertest::hexs(hex("00 01 00 00 00 02 00 00 00 00 00 07")));

    // Below level 9 the old word is widened with the connection's layout: 2 node bits, 48 row
    // bits; 0x8005000000000007 is node 2, partition 5, row 7.
    con_->proto_level = 8;
    con_->rowid_layout.node_bits = 2;
    con_->rowid_layout.row_bits = 48;
    con_->rowid_layout.max_epno = 16383;
    con_->rowid_layout.max_node = 3;
    const Bytes r8 = hex(kRow42abLevel8);
    ASSERT_EQ(rvi_get_rowid(con_, r8.data(), rid), 0);
    EXPECT_EQ(peertest::hexs(Bytes(rid, rid + 12)),
              peertest::hexs(hex("00 02 00 00 00 05 00 00 00 00 00 07")));
}

TEST_F(RowRecords, HeldRowsFromARowAndTheEnd)
{
    two_cols(3);
    ASSERT_EQ(hold(0, 3, hex(std::string(kRow42ab) + kLongNullXyz + kRow42ab)), 0);
    uint8_t** recs = nullptr;
    int32_t** offs = nullptr;
    int32_t** lens = nullptr;
    int64_t n = -1;
    ASSERT_EQ(rvi_get_rec_arr_from_rowbuf(s_, 1, &recs, &offs, &lens, &n), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(lens[0][0], -2);
    EXPECT_EQ(recs[1] - rb()->data, 57);
    // At the total the data has ended: no exchange is tried (this connection has no server, an
    // exchange would fail with -1).
    n = -1;
    EXPECT_EQ(rvi_get_rec_arr_from_rowbuf(s_, 3, &recs, &offs, &lens, &n), RVSQL_NO_DATA);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(s_->diag.count, 0);
}

} // namespace

}  // namespace rvi_t_rowbuf_test
