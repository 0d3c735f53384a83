// The peer's packed-block writer against blocks worked out by hand (tests/peer/batch_golden.h), byte
// for byte, and read back by the tests' own block reader.
#include "peer/peer_block.h"

#include "batch_golden.h"
#include "block_reader.h"
#include "peer_client.h"

#include "cpr/cpr.h"

#include <gtest/gtest.h>

namespace rvi_t_block_test { // own names: the test programs are unity builds

namespace {

using namespace rvi::peer;
using peertest::Bytes;
using peertest::hexs;

// Small helpers build cells and columns, write() passes them to the peer's block writer, and the
// tests compare the result with the golden arrays as hex text, so a mismatch shows the bytes.
// Layouts that vary by form are checked on the tail of a one-value block, where the value stands
// last. Compressed blocks are expanded again before comparing, and status handling goes through
// the tests' own reader.
Bytes bytes_of(const uint8_t* p, size_t n)
{
    return Bytes(p, p + n);
}

peer_bcell cell_i(int64_t v)
{
    peer_bcell c;
    c.i = v;
    return c;
}

peer_bcell cell_s(const std::string& s)
{
    peer_bcell c;
    c.bytes = s;
    return c;
}

peer_bcell cell_null()
{
    peer_bcell c;
    c.status = 0;
    return c;
}

// The columns of the 81-byte block: (1, "ab   ", 12.5), (NULL, "xyz", NULL).
std::vector<peer_bcolumn> cols_81()
{
    peer_bcolumn a{7, {cell_i(1), cell_null()}};
    // The trailing blanks are part of the input: the writer must strip them and store a count of 3
    // with the two bytes "ab".
    peer_bcolumn b{2, {cell_s("ab   "), cell_s("xyz")}};
    peer_bcolumn c{9, {cell_s("\xC1\x0D\x33"), cell_null()}};
    return {a, b, c};
}

// A failed write is recorded as a test failure but does not stop the caller, which then gets
// whatever the buffer holds.
Bytes write(const std::vector<peer_bcolumn>& cols, bool extended, bool compress = false)
{
    wire_buf b;
    EXPECT_EQ(peer_block_write(cols, extended, compress, &b), 0);
    return b;
}

class PeerBlock : public testing::Test {
  protected:
    // The compression library is loaded once for the whole suite, because both compressed writes
    // and cpr_uncompress depend on it.
    static void SetUpTestSuite() { cpr_dll_init(CPR_LOAD_ZLIB); }
    static void TearDownTestSuite() { cpr_dll_deinit(); }
};

TEST_F(PeerBlock, TheHandWorkedBlocks)
{
    EXPECT_EQ(hexs(write({peer_bcolumn{7, {cell_i(42)}}}, false)),
              hexs(bytes_of(batch_golden::plain_int42, sizeof batch_golden::plain_int42)));
    EXPECT_EQ(hexs(write(cols_81(), true)),
              hexs(bytes_of(batch_golden::ext_81, sizeof batch_golden::ext_81)));

    // All 32 bytes differ, so a misplaced one shows up. Only 24 are stored: bits 16 to 31 of word
    // 2 and the upper 48 bits of word 3 are left out.
    peer_bcell m;
    m.words[0] = 0x0102030405060708ull;
    m.words[1] = 0x1112131415161718ull;
    m.words[2] = 0x2122232425262728ull;
    m.words[3] = 0x3132333435363738ull;
    EXPECT_EQ(hexs(write({peer_bcolumn{53, {m}}}, true)),
              hexs(bytes_of(batch_golden::ext_mvcc, sizeof batch_golden::ext_mvcc)));

    peer_bcell rid;
    // The widths add up to the twelve stored bytes: 16 bits of node, 32 of partition and 48 of
    // row.
    rid.node = 0xFFFF;
    rid.partition = 0xFFFFFFFFu;
    rid.row = 0xFFFFFFFFFFFFull;
    EXPECT_EQ(hexs(write({peer_bcolumn{28, {rid}}}, true)),
              hexs(bytes_of(batch_golden::ext_rowid_ff, sizeof batch_golden::ext_rowid_ff)));
}

// The value layouts that differ between the forms, and the date/time fractions.
TEST_F(PeerBlock, ValueLayoutsByForm)
{
    peer_bcell iv;
    int32_t dt[6] = {1, 2, 3, 4, 5, 0x626};
    memcpy(iv.iv, dt, sizeof dt);
    struct Row {
        uint16_t type;
        peer_bcell cell;
        bool extended;
        Bytes value;
        const char* why;
    } rows[] = {
        {21, iv, false, bytes_of(batch_golden::ivdt_plain_value, 24),
         "DAY TO SECOND, plain: 1, 5, 2, 3, w, 4"},
        {21, iv, true, bytes_of(batch_golden::ivdt_ext_value, 24),
         "DAY TO SECOND, extended: 1, 2, 3, 4, 5, w"},
        {9, cell_s("\xC1\x0D\x33"), false, bytes_of(batch_golden::dec_plain_12_5, 28),
         "12.5 as the plain image"},
        {9, cell_s("\x3D\x64\x4E\x38\x66"), false, bytes_of(batch_golden::dec_plain_m123_45, 28),
         "-123.45 as the plain image"},
        {9, cell_s("\x3D\x64\x4E\x38\x66"), true, peertest::hex("05000000 3D644E3866"), "-123.45 extended"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        Bytes b = write({peer_bcolumn{r.type, {r.cell}}}, r.extended);
        ASSERT_GE(b.size(), r.value.size());
        EXPECT_EQ(hexs(Bytes(b.end() - (long)r.value.size(), b.end())), hexs(r.value));
        // Header 15, type 2, column position 4 in the extended form only, all-not-null word 4,
        // then the value. An extended 24-byte interval thus makes 49 bytes.
        EXPECT_EQ(b.size(), 15u + 2 + (r.extended ? 4 : 0) + 4 + r.value.size());
    }
    peer_bcell ts;
    ts.dt = peer_bdate{2024, 5, 6, 7, 8, 9, 123456789, 1000};
    // The fraction is cut, not rounded: 123456789 nanoseconds become 123456 microseconds, where
    // rounding would give 123457.
    Bytes b16 = write({peer_bcolumn{16, {ts}}}, true);
    EXPECT_EQ(hexs(Bytes(b16.end() - 12, b16.end())), hexs(bytes_of(batch_golden::ts16_value, 12)))
        << "TIMESTAMP keeps microseconds";
    // The low three bytes of the nanoseconds, 15 CD 5B, stand before the zone field and the top
    // byte, 07, comes after it.
    Bytes b26 = write({peer_bcolumn{26, {ts}}}, true);
    EXPECT_EQ(hexs(Bytes(b26.end() - 13, b26.end())), hexs(bytes_of(batch_golden::ts26_value, 13)))
        << "type 26 keeps nanoseconds";
}

TEST_F(PeerBlock, ACompressedBodyExpandsToTheBodyWorkedOutByHand)
{
    if (cpr_zlib_loaded() == 0)
        GTEST_SKIP() << "zlib is not there";
    Bytes b = write(cols_81(), true, true);
    ASSERT_GE(b.size(), 15u);
    // Just the row and column counts can be compared as fixed bytes, since the stored length
    // depends on what zlib produces.
    EXPECT_EQ(hexs(Bytes(b.begin(), b.begin() + 6)), hexs(bytes_of(batch_golden::ext_81_zhead_fixed, 6)));
    EXPECT_EQ(peertest::block_u32(&b[6]), b.size()) << "the block length is the stored length";
    EXPECT_EQ(peertest::block_u32(&b[10]), batch_golden::ext_81_zorg_len) << "the body's length before";
    EXPECT_EQ(b[14], 1) << "zlib body";
    Bytes body(batch_golden::ext_81_zorg_len);
    uint32_t got = (uint32_t)body.size();
    ASSERT_EQ(cpr_uncompress(body.data(), &got, &b[15], (uint32_t)b.size() - 15), 0);
    ASSERT_EQ(got, batch_golden::ext_81_zorg_len);
    // Positions here are 15 lower than in the plain block, for example 0x12 instead of 0x21,
    // because they leave out the header.
    EXPECT_EQ(hexs(body), hexs(bytes_of(batch_golden::ext_81_zbody, sizeof batch_golden::ext_81_zbody)));

    // A body that does not shrink stays plain, with the positions it was assembled with.
    Bytes tiny = write({peer_bcolumn{7, {cell_i(42)}}}, true, true);
    EXPECT_EQ(tiny[14], 0);
    EXPECT_EQ(peertest::block_u32(&tiny[6]), peertest::block_u32(&tiny[10]));
    // Type 2 and position 4 put the column section at 6. The same column written without asking
    // for compression would say 21, counting the header too.
    EXPECT_EQ(peertest::block_u32(&tiny[17]), 6u) << "the column position counts from the body";
}

TEST_F(PeerBlock, StatusesEmptyBlocksAndTheReader)
{
    // Only status 0 means that no value follows, so 2 and 6 must survive the round trip as they
    // are, each with its value.
    peer_bcell two = cell_i(2);
    two.status = 2;
    peer_bcell six = cell_i(6);
    six.status = 6;
    Bytes b = write({peer_bcolumn{7, {two, cell_null(), six}}}, true);
    peertest::Block blk;
    ASSERT_TRUE(peertest::read_block(b.data(), b.size(), true, &blk));
    ASSERT_EQ(blk.cols.size(), 1u);
    EXPECT_EQ(blk.cols[0].status, (std::vector<uint8_t>{2, 0, 6})) << "statuses 2 and 6 carry values";
    EXPECT_EQ(blk.cols[0].vals[0], peertest::le32(2));
    EXPECT_EQ(blk.cols[0].vals[2], peertest::le32(6));

    // The length 0x23 is 35: header 15, two types 4, two positions 8 and two all-not-null words 8.
    // The sections start at 27 and 31.
    Bytes none = write({peer_bcolumn{7, {}}, peer_bcolumn{2, {}}}, true);
    EXPECT_EQ(hexs(none), hexs(peertest::hex("00000000 0200 23000000 23000000 00 0700 0200 1B000000 1F000000 "
                                             "01000000 01000000")))
        << "0 rows: types, positions and the all-not-null words";
    Bytes empty = write({}, true);
    EXPECT_EQ(hexs(empty), hexs(peertest::hex("00000000 0000 0F000000 0F000000 00"))) << "no column";

    // One row above the limit must be refused, as must columns of unequal length, since a block
    // has a single row count for all its columns.
    std::vector<peer_bcolumn> many{peer_bcolumn{7, std::vector<peer_bcell>(block_rows_max + 1, cell_i(1))}};
    wire_buf w;
    EXPECT_EQ(peer_block_write(many, true, false, &w), err_bad_msg) << "at most 10,000 rows";
    EXPECT_EQ(peer_block_write({peer_bcolumn{7, {cell_i(1)}}, peer_bcolumn{7, {}}}, true, false, &w),
              err_bad_msg)
        << "columns of different lengths";
}

} // namespace

} // namespace rvi_t_block_test
