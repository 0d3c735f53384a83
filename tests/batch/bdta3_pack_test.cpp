// Batches into packed blocks: the golden blocks reproduced byte for byte,
// blocks worked out by hand for the writers' own rules, buffers that are
// too small, and pack -> unpack round trips over every storage kind in the
// plain, extended and auto forms (the auto form's own rules are
// bdta3_auto_test.cpp).
#include "batch_fixture.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "batch/bdta3_auto.h"
#include "batch/bdta3_cell.h"
#include "batch/bdta3_internal.h"
#include "batch/bdta3_pack.h"
#include "batch/bdta3_size.h"
#include "batch/bdta3_unpack.h"
#include "block_builder.h"
#include "calc/dec_arith.h"
#include "calc/dec_text.h"
#include "calc/rowid.h"
#include "containers/mo_block.h"
#include "cpr/cpr.h"
#include "golden_blocks.h"
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "types/dop_samples.h"
#include "types/dta_err.h"

namespace rvi_t_bdta3_pack_test {

using batchtest::BatchTest;
using batchtest::BlockBuilder;
using dtatest::hexs;
namespace golden = batch_golden;

// The parse is checked with EXPECT rather than ASSERT because a function that returns a value
// cannot use ASSERT. A bad text is therefore reported, but the caller still gets an xdec back.
xdec dec_from(const char* text)
{
    xdec x;
    EXPECT_EQ(xdec_from_char(&x, text, static_cast<uint32_t>(strlen(text))), 0);
    return x;
}

std::vector<uint8_t> bytes_of(const uint8_t* p, size_t n)
{
    return std::vector<uint8_t>(p, p + n);
}

// A header worked out by hand.
std::vector<uint8_t> hdr(uint32_t rows, uint16_t cols, uint32_t blk, uint32_t org, uint8_t flags)
{
    // The fields lie back to back without padding: rows at 0, columns at 4, the block length at 6,
    // the uncompressed length at 10 and the flags at 14. Each is copied in host byte order, so the
    // expected blocks hold on a little-endian machine. Both lengths include these 15 bytes.
    std::vector<uint8_t> h(15);
    memcpy(h.data(), &rows, 4);
    memcpy(h.data() + 4, &cols, 2);
    memcpy(h.data() + 6, &blk, 4);
    memcpy(h.data() + 10, &org, 4);
    h[14] = flags;
    return h;
}

// Appends the object bytes of v in host order, so the caller has to fix the width with an explicit
// type: int32_t{20} adds 14 00 00 00, while an int64_t would add eight bytes and shift everything
// after it.
template <typename T> void app(std::vector<uint8_t>& b, T v)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    b.insert(b.end(), p, p + sizeof v);
}

// Fills the buffers before a writer runs. A byte beyond the writer's limit that no longer holds
// this value shows an overrun.
constexpr uint8_t kCanary = 0xA5;

// Shared helpers for the tests below. unpack() turns a block into a batch and space() turns a
// batch into a block, so a round trip is space() followed by unpack(), and comparing a block with
// its source is the reverse.
class Pack : public batchtest::OwnedBatchTest {
  protected:
    // Tests that need real compression call this first, and skip themselves or their compressed
    // half when it returns false.
    bool need_zlib() { return load_zlib(); }
    bdta3* unpack(const std::vector<uint8_t>& block, bool ext, uint32_t capacity = 0)
    {
        // The block is copied into a heap allocation of exactly its own size, so a memory checker
        // can notice a read of even one byte past the end. The copy is released on return, so the
        // batch has to stay readable without the block it came from.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[block.size()]);
        memcpy(exact.get(), block.data(), block.size());
        int32_t code = 1;
        bdta3* b = bdta3_unpack_low(&env, mo(), exact.get(), capacity, ext ? 1 : 0, &code);
        EXPECT_NE(b, nullptr) << "code " << code;
        if (b != nullptr)
            made_.push_back(b);
        // A null result has already been reported as a failure, but it is still returned. Tests
        // that go on to use the batch assert on it themselves.
        return b;
    }
    // The block of bdta3_package_with_space_low into a buffer of cap bytes
    // followed by canary bytes, which must survive.
    std::vector<uint8_t> space(bdta3* b, uint32_t start, uint32_t n, bool ext, uint32_t flags,
                               const uint32_t* list = nullptr, uint32_t cap = 1 << 16, int32_t* code_out = nullptr)
    {
        // The vector is longer than the capacity told to the writer. The 16 extra bytes are real
        // memory, so a small overrun shows up as a changed canary instead of corrupting the heap.
        std::vector<uint8_t> buf(cap + 16, kCanary);
        // len goes in as the room available and comes back as the length of the block, which is
        // what the buffer is cut down to at the end.
        uint32_t len = cap;
        // Starts at a value that is not success, so a writer that forgets to set the code fails
        // the check for 0.
        int32_t code = 1;
        // The writer has to hand back the caller's buffer even when it refuses the block. Failure
        // is told by the code alone, not by a null pointer.
        EXPECT_EQ(bdta3_package_with_space_low(&env, mo(), b, start, n, buf.data(), &len, flags, list, ext ? 1 : 0,
                                               &code),
                  buf.data());
        for (uint32_t i = cap; i < buf.size(); i++)
            EXPECT_EQ(buf[i], kCanary) << "written past the capacity at " << i;
        // A test that expects a refusal passes code_out and judges the code itself. Without it,
        // any code other than 0 is a test failure.
        if (code_out != nullptr)
            *code_out = code;
        else
            EXPECT_EQ(code, 0);
        // After a failure len is not used, and the empty vector stands for "no block". A
        // successful block is never empty, since it has at least its 15-byte header.
        if (code != 0)
            return {};
        buf.resize(len);
        return buf;
    }
    static int32_t i32_at(const bdta3* b, uint16_t col, uint32_t row)
    {
        int32_t v;
        memcpy(&v, b->cols[col].data->values + 4 * row, 4);
        return v;
    }
};

// ---------------------------------------------------------------- golden blocks

// Every uncompressed golden block read and written again is the same bytes.
TEST_F(Pack, GoldenBlocksReproducedByteForByte)
{
    for (const golden::Golden& g : golden::kAll) {
        const auto want = bytes_of(g.bytes, g.len);
        // The flag byte says the body is deflated. Those bytes depend on the compressor as well as
        // on the block writer, so such a block is not a fair byte-for-byte comparison.
        if ((want[14] & BDTA3_PACK_ZLIB) != 0)
            continue;
        SCOPED_TRACE(g.name);
        bdta3* b = unpack(want, g.extended);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(space(b, 0, b->n_rows, g.extended, 0), want);
    }
}

// A compressing writer's block: the header, and the body of kExtendedBody
// (offsets counted from the body) once expanded.
TEST_F(Pack, CompressedGoldenBody)
{
    if (!need_zlib())
        GTEST_SKIP() << "zlib is not installed";
    bdta3* b = unpack(bytes_of(golden::kExtended, sizeof golden::kExtended), true);
    ASSERT_NE(b, nullptr);
    const auto blk = space(b, 0, 2, true, 1);
    ASSERT_GE(blk.size(), 15u);
    // The writer stores a body plain, with flag 0, when compression gains nothing, and then there
    // is no deflated body to expand here.
    if (blk[14] == 0)
        GTEST_SKIP() << "this body does not shrink";
    EXPECT_EQ(blk[14], BDTA3_PACK_ZLIB);
    // The two header lengths differ in a compressed block: one is the block as stored, the other
    // is the header plus the body after expansion.
    EXPECT_EQ(bdta3_unpack_len(blk.data()), blk.size());
    EXPECT_EQ(bdta3_unpack_org_len(blk.data()), sizeof golden::kExtendedBody + 15);
    std::vector<uint8_t> body(sizeof golden::kExtendedBody);
    uint32_t n = static_cast<uint32_t>(body.size());
    // n carries the room in and the expanded length out. The target is exactly as long as the
    // expected body, so a body that expands to more cannot pass.
    ASSERT_EQ(cpr_uncompress(body.data(), &n, blk.data() + 15, static_cast<uint32_t>(blk.size() - 15)), 0);
    EXPECT_EQ(body, bytes_of(golden::kExtendedBody, sizeof golden::kExtendedBody));
}

// ---------------------------------------------------------------- the writers' rules

// n = 0: header, type list, one all_not_null word per column.
TEST_F(Pack, ZeroRowsAreHeaderTypesAndWords)
{
    bdta3* b = keep(make({7, 2}, 4));
    // 27 = 15 for the header + 2 x 2 for the type ids + 2 x 4 for the flag words. Nothing is
    // compressed, so both lengths are 27.
    std::vector<uint8_t> want = hdr(0, 2, 27, 27, 0);
    for (uint8_t v : {7, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0})
        want.push_back(v);
    EXPECT_EQ(space(b, 0, 0, false, 0), want);
    std::vector<uint8_t> buf(64);
    // The same batch goes through the second entry point, which has to produce identical bytes
    // from its own code path.
    uint32_t len = 64;
    ASSERT_EQ(bdta3_package_with_buf_ex(&env, mo(), b, 0, 0, buf.data(), &len, 0, nullptr), 0);
    buf.resize(len);
    EXPECT_EQ(buf, want);
}

// Rows (3, 1) of a list through a map 1 -> 7, 3 -> 2: positions 2, then 7.
TEST_F(Pack, RowListThroughRowMap)
{
    bdta3* b = keep(make({7}, 8));
    bdta3_col* c = &b->cols[0];
    for (uint32_t r = 0; r < 8; r++) {
        // Only positions 2 and 7 are non-NULL, and each value is ten times its position. A writer
        // that skipped the map would read positions 3 and 1, and both the statuses and the values
        // would come out wrong.
        c->data->status[r] = r == 2 || r == 7 ? 1 : 0;
        const int32_t v = static_cast<int32_t>(10 * r);
        memcpy(c->data->values + 4 * r, &v, 4);
    }
    uint16_t map[8] = {0, 7, 0, 2, 0, 0, 0, 0};
    c->row_map = map;
    const uint32_t list[] = {3, 1};
    // 31 = 15 + 2 for the type id + 4 for the flag word + 2 status bytes + 2 x 4 for the values.
    std::vector<uint8_t> want = hdr(2, 1, 31, 31, 0);
    for (uint8_t v : {7, 0, 0, 0, 0, 0, 1, 1})
        want.push_back(v);
    app(want, int32_t{20});
    app(want, int32_t{70});
    std::vector<uint8_t> buf(64);
    uint32_t len = 64;
    ASSERT_EQ(bdta3_package_with_buf_ex(&env, mo(), b, 0, 2, buf.data(), &len, 0, list), 0);
    buf.resize(len);
    EXPECT_EQ(buf, want);
    // The map is a local array, so the column must not keep pointing at it once the test body
    // ends.
    c->row_map = nullptr;
}

// Decimal kinds: 24 goes as 9 from bdta3_package, as 24 from _with_buf.
TEST_F(Pack, DecimalKindIdByWriter)
{
    bdta3* b = keep(make({24}, 1));
    xdec x;
    ASSERT_EQ(xdec_from_char(&x, "12.5", 4), 0);
    memcpy(b->cols[0].data->values, &x, sizeof x);
    b->cols[0].data->status[0] = 1;
    // With this flag set and no marker in the column, the writer leaves out the status bytes. That
    // is why the lengths below have no term for them.
    b->cols[0].all_not_null = 1;
    uint32_t len = 0;
    uint8_t* blk = bdta3_package(&env, mo(), b, &len, 0, 1, 0);
    ASSERT_NE(blk, nullptr);
    // Type id 2, flag word 4 and a 28-byte decimal follow the header, which puts the low byte of
    // the type id at 15 and the first byte of the value at 15 + 2 + 4 = 21.
    EXPECT_EQ(len, 15u + 2 + 4 + 28);
    EXPECT_EQ(blk[15], 9);
    EXPECT_EQ(blk[21], x.sign);
    // bdta3_package allocates the block from the memory object, so the caller has to give it back
    // there. The writers that take a buffer leave nothing of this kind to free.
    rvi::containers::mo_block_free(&env, mo(), blk);
    std::vector<uint8_t> buf(64);
    len = 64;
    ASSERT_EQ(bdta3_package_with_buf(&env, mo(), b, 0, 1, buf.data(), &len, 1, 0, nullptr), 0);
    EXPECT_EQ(len, 15u + 2 + 4 + 28);
    EXPECT_EQ(buf[15], 24);
}

// The cast modes at 1/1 make an integer column with a bound marker carry
// its statuses in the plain form only.
TEST_F(Pack, BoundMarkersUnderCastModes)
{
    // Both modes have to be 1 for the flag to be overridden. The last check of this test turns one
    // of them off and gets the flag back.
    set_para(INI_P_CAST_VARCHAR_MODE, 1);
    set_para(INI_P_CAST_DIGIT_MODE, 1);
    bdta3* b = keep(make({7}, 2));
    bdta3_col* c = &b->cols[0];
    c->all_not_null = 1;
    c->data->status[0] = 1;
    // Status 6 is the bound marker here. It is neither NULL (0) nor an ordinary value (1), so
    // dropping the status bytes would turn the row into a plain 0.
    c->data->status[1] = 6;
    const int32_t v[2] = {4, 0};
    memcpy(c->data->values, v, 8);
    // The flag word goes out as 0 although the column has 1, and the statuses 1 and 6 follow it.
    // The length is 15 + 2 + 4 + 2 + 8 = 31.
    std::vector<uint8_t> plain = hdr(2, 1, 31, 31, 0);
    for (uint8_t x : {7, 0, 0, 0, 0, 0, 1, 6, 4, 0, 0, 0, 0, 0, 0, 0})
        plain.push_back(x);
    EXPECT_EQ(space(b, 0, 2, false, 0), plain);
    // The extended form puts a 4-byte offset for each column after the type list. With one column
    // that list ends at 17 and the offsets at 21, so the offset is 0x15. The flag word there stays
    // 1, no status bytes follow, and the length is 21 + 4 + 8 = 33.
    std::vector<uint8_t> ext = hdr(2, 1, 33, 33, 0);
    for (uint8_t x : {7, 0, 0x15, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0})
        ext.push_back(x);
    EXPECT_EQ(space(b, 0, 2, true, 0), ext);
    // A stale NULL status under the flag still travels as a value.
    c->data->status[0] = 0;
    // The flag outranks the status byte: the 0 in the column is written as 1, so the block is the
    // same as before. Writing it as 0 would make a reader expect one value fewer than the block
    // carries.
    EXPECT_EQ(space(b, 0, 2, false, 0), plain);
    c->data->status[0] = 1;
    // Without a marker, or with the modes off, the flag stays 1.
    EXPECT_EQ(bdta3_pack_coldata_get_is_all_not_null(c, 0, 1, 0), 1);
    set_para(INI_P_CAST_DIGIT_MODE, 0);
    EXPECT_EQ(bdta3_pack_coldata_get_is_all_not_null(c, 0, 2, 0), 1);
}

// A nanosecond fraction is cut to microseconds in TIMESTAMP, kept in 26.
TEST_F(Pack, TimestampFractions)
{
    bdta3* src = unpack(bytes_of(golden::kTimestamps, sizeof golden::kTimestamps), true);
    ASSERT_NE(src, nullptr);
    zvtime t;
    memcpy(&t, src->cols[1].data->values, sizeof t);
    // Both columns now start from the same fraction, so any difference after the round trip comes
    // from the column type and not from the input.
    memcpy(src->cols[0].data->values, &t, sizeof t); // 123456789 ns in both
    const auto blk = space(src, 0, 1, true, 0);
    bdta3* back = unpack(blk, true);
    ASSERT_NE(back, nullptr);
    zvtime t16, t26;
    memcpy(&t16, back->cols[0].data->values, sizeof t16);
    memcpy(&t26, back->cols[1].data->values, sizeof t26);
    // The numbers show that zvtime_get_msec yields nanoseconds, whatever its name suggests:
    // 123456789 loses its last three digits in the first column and keeps them in the second.
    EXPECT_EQ(zvtime_get_msec(t16), 123456000);
    EXPECT_EQ(zvtime_get_msec(t26), 123456789);
}

// ROWIDs in the extended form as 8-byte old ROWIDs when the host says so.
int32_t rowid_form_old(exec_env*)
{
    // Answering 0 selects the old 8-byte form.
    return 0;
}
int32_t rowid_to_old(exec_env*, const zvrd* rd, uint8_t* old8)
{
    const int64_t v = rd->row_no + (int64_t{rd->node_no} << 48);
    memcpy(old8, &v, 8);
    return 0;
}
int32_t rowid_to_old_fails(exec_env*, const zvrd*, uint8_t*)
{
    // Any distinctive code would do. The tests check that it reaches the caller unchanged.
    return -6160;
}

TEST_F(Pack, RowidOldFormByTheHost)
{
    bdta3* src = unpack(bytes_of(golden::kRowids, sizeof golden::kRowids), true);
    ASSERT_NE(src, nullptr);
    EXPECT_EQ(space(src, 0, 2, true, 0), bytes_of(golden::kRowids, sizeof golden::kRowids)); // no host: 12 bytes
    install(dtatest::DtaHost{}.set(DTA_HOOK_ROWID_FORM, rowid_form_old).set(DTA_HOOK_ROWID_OLD, rowid_to_old));
    // 41 = 15 + 2 for the type id + 4 for the offset + 4 for the flag word + 2 x 8 for the ROWIDs.
    // The type id is 8 here, not 28, because the old form travels as a 64-bit integer.
    std::vector<uint8_t> want = hdr(2, 1, 41, 41, 0);
    for (uint8_t v : {8, 0, 0x15, 0, 0, 0, 1, 0, 0, 0})
        want.push_back(v);
    // Row number -1 has all 64 bits set, so adding 0xFFFF << 48 carries out of the top and leaves
    // 0xFFFEFFFFFFFFFFFF. The expectation repeats the addition of rowid_to_old and would be wrong
    // with an or.
    app(want, int64_t{-1} + (int64_t{0xFFFF} << 48));
    app(want, int64_t{0xFFFFFFFFFFFF} + (int64_t{1} << 48));
    EXPECT_EQ(space(src, 0, 2, true, 0), want);
    const auto plain = space(src, 0, 2, false, 0); // the plain form keeps the 12 bytes
    ASSERT_EQ(plain.size(), 15u + 2 + 4 + 24);
    EXPECT_EQ(plain[15], 28);
    install(dtatest::DtaHost{}.set(DTA_HOOK_ROWID_FORM, rowid_form_old).set(DTA_HOOK_ROWID_OLD, rowid_to_old_fails));
    int32_t code = 0;
    space(src, 0, 2, true, 0, nullptr, 1 << 16, &code);
    EXPECT_EQ(code, -6160);
    // The topmost name is that of the public writer, so the failure of the hook is reported
    // through the function the caller used.
    EXPECT_EQ(top_name(), "bdta3_package_with_space_low");
}

// ---------------------------------------------------------------- the writers by type

// The per-type writers write what the column dispatcher writes, value for
// value, through a row list and a row map and around NULL rows, in the
// room the values take (canary bytes after it survive); some values worked
// out by hand.
TEST_F(Pack, WritersByTypeWriteTheDispatchersBytes)
{
    using Writer = void (*)(uint8_t*, uint32_t*, const bdta3_col*, const uint32_t*, uint32_t, uint32_t);
    // One writer and the form it serves. ext must match the writer, because it is also what tells
    // the dispatcher which form to produce for the comparison.
    struct Case {
        uint16_t type;
        bool ext;
        Writer writer;
        const char* hand; // the values of rows 0 and 2, hex, or null
    };
    const Case cases[] = {
        {2, false, bdat3_pack_coldata_str, "03 00 00 00 02 00 00 00 61 62 00 00 00 00 01 00 00 00 7A"},
        {17, true, bdat3_pack_coldata_str, nullptr},
        {7, false, bdat3_pack_coldata_int, "05 00 00 00 FF FF FF FF"},
        {8, false, bdat3_pack_coldata_int64, "05 00 00 00 00 00 00 00 FF FF FF FF FF FF FF FF"},
        {10, false, bdat3_pack_coldata_float, nullptr},
        {11, false, bdat3_pack_coldata_double, nullptr},
        {9, false, bdat3_pack_coldata_xdec, nullptr},
        // 5: exponent 193, pair 5 + 1; -1: exponent 62, pair 101 - 1, terminator 102
        {9, true, bdat3_pack_coldata_xdec_ex, "02 00 00 00 C1 06 03 00 00 00 3E 64 66"},
        {16, false, bdat3_pack_coldata_time, nullptr},
        {20, false, bdat3_pack_coldata_ivym, nullptr},
        {21, false, bdat3_pack_coldata_ivdt, "01 00 00 00 05 00 00 00 02 00 00 00 03 00 00 00 26 06 00 00 04 00 00 00 "
                                             "01 00 00 00 05 00 00 00 02 00 00 00 03 00 00 00 26 06 00 00 04 00 00 00"},
        {21, true, bdat3_pack_coldata_ivdt_ex, nullptr},
        {52, false, bdat3_pack_coldata_ptr, nullptr},
        {53, false, bdat3_pack_coldata_mvcc, nullptr},
    };
    // Through the map, 4 gives position 0, 1 gives 1 and 0 gives 2, so the mapped pass visits the
    // same physical rows in the same order as the unmapped one.
    const uint32_t list[] = {4, 1, 0}; // rows 4, 1, 0 through the map below: 0, NULL, 2
    uint16_t map[5] = {2, 1, 0, 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << (c.ext ? " extended" : " plain"));
        bdta3* b = keep(make({c.type}, 3));
        bdta3_col* col = &b->cols[0];
        col->data->status[0] = 1;
        // The NULL in the middle has no bytes in the output. A writer that left a gap for it would
        // shift row 2 and disagree with the bytes worked out by hand.
        col->data->status[1] = 0;
        col->data->status[2] = 1;
        for (uint32_t r : {0u, 2u}) {
            const int32_t k = r == 0 ? 5 : -1;
            uint8_t* e = col->data->values + uint64_t{r} * static_cast<uint16_t>(col->data->elem_size);
            // The string kinds are recognised by their accessor, not by a list of type ids. Their
            // cells hold a pointer, so they have to be filled through the assign function and not
            // by copying bytes.
            if (col->data->get == bdta3_get_str) {
                const std::string v = r == 0 ? "ab   " : "z";
                ASSERT_EQ(bdta3_col_assign_str(&env, mo(), col, r, v.data(), static_cast<uint32_t>(v.size()), 0), 0);
            } else if (c.type == 9) {
                const xdec x = r == 0 ? dec_from("5") : dec_from("-1");
                memcpy(e, &x, sizeof x);
            } else if (c.type == 16) {
                zvtime t{};
                zvtime_encode(&t, 2024, 2, 29, 13, 14, 15, 123456789, ZVTIME_TZ_NONE);
                memcpy(e, &t, sizeof t);
            } else if (c.type == 21) {
                const interval_dt v = {1, 2, 3, 4, 5, 0x626};
                memcpy(e, &v, sizeof v);
            } else if (c.type == 20) {
                const interval_ym v = {1, k, 0x102};
                memcpy(e, &v, sizeof v);
            } else if (c.type == 7) {
                memcpy(e, &k, 4);
            } else if (c.type == 8) {
                const int64_t v = k;
                memcpy(e, &v, 8);
            } else if (c.type == 10 || c.type == 11) {
                const double d = k * 1.5;
                const float f = static_cast<float>(d);
                c.type == 10 ? memcpy(e, &f, 4) : memcpy(e, &d, 8);
            } else {
                // The remaining kinds, 52 and 53, get a byte pattern: 5, 6, 7 and so on in row 0,
                // FF, 00, 01 in row 2. Their output is compared only with that of the dispatcher,
                // so the values need no meaning.
                for (int i = 0; i < col->data->elem_size; i++)
                    e[i] = static_cast<uint8_t>(i + k);
            }
        }
        // Rows 0 and 2 through the list (positions 2 and 0 of the map) and
        // a NULL between them; the same rows read in order.
        for (bool mapped : {false, true}) {
            col->row_map = mapped ? map : nullptr;
            const uint32_t* l = mapped ? list : nullptr;
            std::vector<uint8_t> fused(256, kCanary), own(256, kCanary);
            // Starting at 3 proves that a writer appends at the given position and moves it on,
            // and that it copes with an unaligned address.
            uint32_t at_fused = 3, at_own = 3;
            ASSERT_EQ(bdta3_pack_coldata(&env, fused.data(), &at_fused, b, l, 0, 0, 3, c.ext ? 1 : 0), 0);
            c.writer(own.data(), &at_own, col, l, 0, 3);
            EXPECT_EQ(at_own, at_fused);
            // The whole buffers are compared, so the three bytes in front of the values and the
            // untouched rest have to match as well.
            EXPECT_EQ(own, fused);
            for (size_t i = at_fused; i < fused.size(); i++)
                ASSERT_EQ(fused[i], kCanary) << i;
            if (c.hand != nullptr && !mapped) {
                EXPECT_EQ(hexs(fused.data() + 3, at_fused - 3), c.hand);
            }
        }
        col->row_map = nullptr;
    }
}

// ROWIDs: the 12 big-endian bytes, or in the extended form the host's old
// form; one value alone through the single-value writer.
TEST_F(Pack, RowidWriterAndOneRowid)
{
    bdta3* b = keep(make({28}, 2));
    // The second ROWID has a different value in each of its 12 bytes, so a swapped or reversed
    // byte cannot go unnoticed.
    const zvrd rd[2] = {{1, 2, 3}, {0x0102, 0x03040506, 0x0708090A0B0CLL}};
    memcpy(b->cols[0].data->values, rd, sizeof rd);
    // The flag makes both rows count as present, so the test need not set their status bytes.
    b->cols[0].all_not_null = 1;
    std::vector<uint8_t> buf(64, kCanary);
    uint32_t pos = 0;
    ASSERT_EQ(bdat3_pack_coldata_rowid(&env, buf.data(), &pos, &b->cols[0], nullptr, 0, 2, 1), 0);
    EXPECT_EQ(hexs(buf.data(), pos), "00 01 00 00 00 02 00 00 00 00 00 03 01 02 03 04 05 06 07 08 09 0A 0B 0C");
    EXPECT_EQ(buf[pos], kCanary);
    // The single-value writer also appends: from 2 it has to end at 2 + 12 = 14.
    pos = 2;
    ASSERT_EQ(bdta3_pack_coldata_rowid_single(&env, buf.data(), &pos, &rd[0], 0), 0);
    EXPECT_EQ(pos, 14u);
    EXPECT_EQ(hexs(buf.data() + 2, 12), "00 01 00 00 00 02 00 00 00 00 00 03");

    install(dtatest::DtaHost{}.set(DTA_HOOK_ROWID_FORM, rowid_form_old).set(DTA_HOOK_ROWID_OLD, rowid_to_old));
    std::fill(buf.begin(), buf.end(), kCanary);
    pos = 0;
    ASSERT_EQ(bdat3_pack_coldata_rowid(&env, buf.data(), &pos, &b->cols[0], nullptr, 0, 2, 1), 0);
    // The first 8 bytes are row 3 and node 1, low byte first. The second 8 are row 0x0708090A0B0C
    // and node 0x0102, so the host's integer shows up byte-reversed against the 12-byte form.
    EXPECT_EQ(hexs(buf.data(), pos), "03 00 00 00 00 00 01 00 0C 0B 0A 09 08 07 02 01");
    pos = 0;
    ASSERT_EQ(bdat3_pack_coldata_rowid(&env, buf.data(), &pos, &b->cols[0], nullptr, 0, 2, 0), 0);
    EXPECT_EQ(pos, 24u); // the plain form keeps the 12 bytes
    pos = 0;
    ASSERT_EQ(bdta3_pack_coldata_rowid_single(&env, buf.data(), &pos, &rd[0], 1), 0);
    EXPECT_EQ(hexs(buf.data(), pos), "03 00 00 00 00 00 01 00");
    install(dtatest::DtaHost{}.set(DTA_HOOK_ROWID_FORM, rowid_form_old).set(DTA_HOOK_ROWID_OLD, rowid_to_old_fails));
    pos = 0;
    EXPECT_EQ(bdta3_pack_coldata_rowid_single(&env, buf.data(), &pos, &rd[0], 1), -6160);
    // When the host fails, the position must not move, or the caller would count bytes that were
    // never written.
    EXPECT_EQ(pos, 0u);
    EXPECT_EQ(bdat3_pack_coldata_rowid(&env, buf.data(), &pos, &b->cols[0], nullptr, 0, 2, 1), -6160);
    EXPECT_EQ(top_name(), "bdat3_pack_coldata_rowid");
}

// ---------------------------------------------------------------- capacity

// Every writer into a caller's buffer refuses a block one byte too long
// and writes nothing past the capacity.
TEST_F(Pack, OneByteShortIsRefused)
{
    bdta3* b = unpack(bytes_of(golden::kExtended, sizeof golden::kExtended), true);
    ASSERT_NE(b, nullptr);
    // The plain length is measured with ample room first, so one byte less is known to be exactly
    // one byte too few.
    const uint32_t plain_len = static_cast<uint32_t>(space(b, 0, 2, false, 0).size());
    const uint32_t ext_len = sizeof golden::kExtended;
    // Uncompressed, one byte short; compressed, shorter than the deflated
    // block (which is what must fit).
    int32_t code = 0;
    EXPECT_EQ(space(b, 0, 2, true, 0, nullptr, ext_len - 1, &code).size(), 0u);
    EXPECT_EQ(code, DTA_EC_OUT_OF_MEMORY);
    // The exact length has to be accepted. Together with the refusal just above, it pins the limit
    // to the byte.
    EXPECT_EQ(space(b, 0, 2, true, 0, nullptr, ext_len).size(), ext_len);
    EXPECT_EQ(space(b, 0, 2, false, 0, nullptr, plain_len - 1, &code).size(), 0u);
    EXPECT_EQ(code, DTA_EC_OUT_OF_MEMORY);
    EXPECT_EQ(space(b, 0, 2, false, 1, nullptr, 20, &code).size(), 0u);
    EXPECT_EQ(code, DTA_EC_OUT_OF_MEMORY);
    for (int32_t compress : {0, 1}) {
        // The three sizes stop the writer at different places: inside the body, one byte before
        // the 15-byte header is complete, and with no room at all.
        for (uint32_t cap : {compress == 0 ? plain_len - 1 : 20u, 14u, 0u}) {
            std::vector<uint8_t> buf(cap + 16, kCanary);
            uint32_t len = cap;
            EXPECT_EQ(bdta3_package_with_buf_ex(&env, mo(), b, 0, 2, buf.data(), &len, compress, nullptr),
                      DTA_EC_OUT_OF_MEMORY);
            // len is both input and output, so the capacity is set again before the next writer
            // sees it.
            len = cap;
            EXPECT_EQ(bdta3_package_with_buf(&env, mo(), b, 0, 2, buf.data(), &len, 2, compress, nullptr),
                      DTA_EC_OUT_OF_MEMORY);
            for (uint32_t i = cap; i < buf.size(); i++)
                ASSERT_EQ(buf[i], kCanary) << cap << " " << i;
        }
    }
    // More rows than a block holds are refused.
    std::vector<uint8_t> buf(64);
    uint32_t len = 64;
    EXPECT_EQ(bdta3_package_with_buf_ex(&env, mo(), b, 0, BDTA3_PACK_MAX_ROWS + 1, buf.data(), &len, 0, nullptr),
              DTA_EC_OUT_OF_MEMORY);
}

// A compressed body that does not fit the room is stored as it is.
TEST_F(Pack, IncompressibleBodyStoredPlain)
{
    if (!need_zlib())
        GTEST_SKIP() << "zlib is not installed";
    bdta3* b = keep(make({8}, 64));
    // A fixed seed for a xorshift generator: the 512 bytes are the same on every run, yet have no
    // repetition for deflate to use.
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (uint32_t r = 0; r < 64; r++) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        memcpy(b->cols[0].data->values + 8 * r, &x, 8);
        b->cols[0].data->status[r] = 1;
    }
    b->cols[0].all_not_null = 1;
    // The buffer has exactly the plain length, 15 + 2 + 4 + 512 = 533, so a body that grows under
    // compression has nowhere to go.
    const uint32_t exact = 15 + 2 + 4 + 8 * 64;
    std::vector<uint8_t> plain(exact);
    uint32_t len = exact;
    ASSERT_EQ(bdta3_package_with_buf_ex(&env, mo(), b, 0, 64, plain.data(), &len, 0, nullptr), 0);
    std::vector<uint8_t> z(exact);
    len = exact;
    ASSERT_EQ(bdta3_package_with_buf_ex(&env, mo(), b, 0, 64, z.data(), &len, 1, nullptr), 0);
    EXPECT_EQ(len, exact);
    // The flag has to be 0 with both lengths equal. If the flag still said compressed, a reader
    // would try to expand plain bytes.
    EXPECT_EQ(z[14], 0);
    EXPECT_EQ(bdta3_unpack_len(z.data()), exact);
    EXPECT_EQ(bdta3_unpack_org_len(z.data()), exact);
    EXPECT_EQ(z, plain);
}

// Mode 2 writes the auto form with a state, the plain form without one.
TEST_F(Pack, AutoModeByState)
{
    bdta3* b = keep(make({7}, 1));
    uint8_t every = 0xFF;
    bdta3_auto_state st{};
    st.n_blocks = 4; // past the trial blocks, compression off
    // The bitmap belongs to the test and lives on its stack, so it must not be freed through the
    // memory object.
    st.col_bitmap = &every;
    std::vector<uint8_t> buf(64);
    uint32_t len = 64;
    EXPECT_EQ(bdta3_package_with_buf(&env, mo(), b, 0, 0, buf.data(), &len, 0, 2, &st), 0);
    buf.resize(len);
    // The column costs two bytes here, one for its type and one after it, so the block is 15 + 2 =
    // 17 bytes, against 15 + 2 + 4 = 21 in the plain form.
    std::vector<uint8_t> want = hdr(0, 1, 17, 17, BDTA3_PACK_AUTO);
    want.push_back(7);
    want.push_back(0x03);
    EXPECT_EQ(buf, want);
    buf.resize(64);
    len = 64; // mode 2 without a state: an uncompressed plain block
    EXPECT_EQ(bdta3_package_with_buf(&env, mo(), b, 0, 0, buf.data(), &len, 0, 2, nullptr), 0);
    EXPECT_EQ(len, 21u);
    EXPECT_EQ(buf[14], 0);
}

// ---------------------------------------------------------------- round trips

// A batch of every storage kind, 4 rows, from a block built by hand.
std::vector<uint8_t> every_kind_block(const std::vector<uint8_t>& st)
{
    // The order matters: the columns below are appended one by one in exactly this order, and each
    // type decides how the bytes of its column are read.
    static const std::vector<uint16_t> types = {7, 8, 10, 11, 9, 24, 2, 17, 19, 14, 16, 26, 20, 21, 28, 52, 53, 41};
    BlockBuilder w(4, types, true);
    auto n_values = [&] { return 4 - static_cast<int>(std::count(st.begin(), st.end(), uint8_t{0})); };
    // NULL rows have no value in the block, so each column writes this many values and not four.
    // For {1, 0, 2, 0} it is two.
    const int nv = n_values();
    // Starts the next column with a zero flag word and the statuses, which puts the status bytes
    // into the block even when no row is NULL.
    auto col = [&]() -> BlockBuilder& { return w.col(0, st); };
    col(); for (int k = 0; k < nv; k++) w.put(int32_t{-5 + 1000 * k});
    col(); for (int k = 0; k < nv; k++) w.put(int64_t{1} << (20 + 10 * k));
    col(); for (int k = 0; k < nv; k++) w.put(1.5f * k);
    col(); for (int k = 0; k < nv; k++) w.put(-0.25 * k);
    // Types 9 and 24 share one layout: a 4-byte length and then that many bytes of the decimal.
    for (int c = 0; c < 2; c++) {
        col();
        const char* texts[] = {"12.5", "-1234.5", "0", "99999999999999999999.01"};
        for (int k = 0; k < nv; k++) {
            xdec x;
            xdec_from_char(&x, texts[k], static_cast<uint32_t>(strlen(texts[k])));
            w.put(int32_t{x.len}).raw(x.value, x.len);
        }
    }
    col(); for (int k = 0; k < nv; k++) w.str(std::string(k, 'a') + "z", k);
    // The length is given explicitly because the text starts with a zero byte. The prefixes cover
    // an empty string, a lone zero byte and, with a fourth value, a text ending in a blank.
    col(); for (int k = 0; k < nv; k++) w.str(std::string("\x00\x01 ", 3).substr(0, k));
    col(); for (int k = 0; k < nv; k++) w.str("text" + std::to_string(k));
    // Types 14 and 16 use the same 12 bytes: E8 07 is 2024, then 2, 29, 13, 14, 15, and 40 E2 01
    // is 123456 microseconds, low byte first.
    for (int c = 0; c < 2; c++) {
        col();
        for (int k = 0; k < nv; k++)
            w.raw("\xE8\x07\x02\x1D\x0D\x0E\x0F\x40\xE2\x01\xE8\x03", 12);
    }
    // Nanoseconds need a fourth byte, which sits at the very end: 123456789 is 0x075BCD15, stored
    // as 15 CD 5B, then the two bytes E8 03, then 07.
    col(); for (int k = 0; k < nv; k++) w.raw("\xE8\x07\x02\x1D\x0D\x0E\x0F\x15\xCD\x5B\xE8\x03\x07", 13);
    col(); for (int k = 0; k < nv; k++) w.put(int32_t{k}).put(int32_t{3}).put(int32_t{0x120});
    col();
    for (int k = 0; k < nv; k++)
        w.put(int32_t{1 + k}).put(int32_t{2}).put(int32_t{3}).put(int32_t{4}).put(int32_t{5}).put(int32_t{0x626});
    // The last byte is k, so the big-endian row number is 256 + k and differs from row to row.
    col(); for (int k = 0; k < nv; k++) w.raw("\x00\x01\x00\x00\x00\x02\x00\x00\x00\x00\x01", 11).put(uint8_t(k));
    col(); for (int k = 0; k < nv; k++) w.put(int32_t{k}).put(int16_t{7});
    col();
    for (int k = 0; k < nv; k++)
        w.put(int64_t{k}).put(int64_t{2}).put(uint16_t{3}).put(uint16_t{4}).put(uint32_t{5});
    col(); // status bytes only
    return w.block();
}

std::string str_of(const bdta3_colstr* c)
{
    // Rebuilds the full text from the stored part and the count of blanks cut from its end, so two
    // cells that split the same text differently compare equal. A null pointer counts as an empty
    // text.
    return (c->data == nullptr ? std::string() : std::string(c->data, c->len)) + std::string(c->n_blanks, ' ');
}

// One row of a column equal in both batches.
void expect_same_row(const bdta3* a, uint32_t ra, const bdta3* b, uint32_t rb, uint16_t i)
{
    const bdta3_coldata* da = a->cols[i].data;
    const bdta3_coldata* db = b->cols[i].data;
    // A failed ASSERT leaves only this helper, and the calling test goes on with its next row.
    ASSERT_EQ(da->status[ra], db->status[rb]) << "column " << i;
    // The value of a NULL row is not packed, and a kind without elements has nothing beyond its
    // status.
    if (da->status[ra] == 0 || da->elem_size == 0)
        return;
    // A string cell holds a pointer to its text, which differs between two batches, so comparing
    // the cells bytewise would fail for equal strings.
    if (rvi::batch::is_str_kind(a->types[i])) {
        const auto* ca = reinterpret_cast<const bdta3_colstr*>(da->values) + ra;
        const auto* cb = reinterpret_cast<const bdta3_colstr*>(db->values) + rb;
        EXPECT_EQ(str_of(ca), str_of(cb)) << "column " << i;
        return;
    }
    const uint8_t* ea = da->values + uint64_t{ra} * da->elem_size;
    const uint8_t* eb = db->values + uint64_t{rb} * db->elem_size;
    // Only the first len bytes of a decimal travel in the extended form, so the rest of the
    // structure may differ. The value and the length are what has to survive.
    if (rvi::types::ntype_is_dec_id(a->types[i])) {
        const auto* xa = reinterpret_cast<const xdec*>(ea);
        const auto* xb = reinterpret_cast<const xdec*>(eb);
        EXPECT_EQ(xdec_cmp(xa, xb), 0) << "column " << i;
        EXPECT_EQ(xa->len, xb->len);
        return;
    }
    EXPECT_EQ(memcmp(ea, eb, static_cast<size_t>(da->elem_size)), 0) << "column " << i;
}

// Packs one source batch in each combination of form and compression, reads it back and compares
// row by row. The source is rebuilt for each case, since the flag and the map are set on its
// columns.
TEST_F(Pack, RoundTripEveryKindFormCompressionAndRows)
{
    const bool zlib = need_zlib();
    struct Case {
        const char* why;
        std::vector<uint8_t> statuses;
        bool all_not_null;
        bool mapped;
    };
    const Case cases[] = {
        {"values only", {1, 1, 1, 1}, true, false},
        {"NULLs", {1, 0, 2, 0}, false, false},
        {"markers", {5, 1, 6, 3}, false, false},
        {"row map and list", {0, 1, 1, 6}, false, true},
    };
    // Reverses the rows. The list {1, 3, 0} then picks positions 2, 0 and 3, whose statuses are 1,
    // 0 and 6: a value, a NULL and a marker.
    uint16_t map[4] = {3, 2, 1, 0};
    const uint32_t list[] = {1, 3, 0};
    enum Form { plain, extended, autoform };
    for (const Case& c : cases) {
        bdta3* src = unpack(every_kind_block(c.statuses), true);
        ASSERT_NE(src, nullptr);
        for (uint16_t i = 0; i < src->n_cols; i++) {
            // The hand-built block carries a zero flag in each column, so the case without status
            // bytes has to be set up here.
            src->cols[i].all_not_null = c.all_not_null ? 1 : 0;
            src->cols[i].row_map = c.mapped ? map : nullptr;
        }
        for (Form form : {plain, extended, autoform}) {
            const bool ext = form == extended;
            // The auto form takes no row list: its mapped case packs every
            // row through the map.
            const uint32_t* rows = c.mapped && form != autoform ? list : nullptr;
            const uint32_t n = rows != nullptr ? 3 : 4;
            for (uint32_t flags : {0u, 1u}) {
                if (flags == 1 && !zlib)
                    continue;
                SCOPED_TRACE(std::string(c.why) + (form == plain ? " plain" : ext ? " ext" : " auto") +
                             (flags ? " zlib" : ""));
                std::vector<uint8_t> blk;
                bdta3* back = nullptr;
                if (form == autoform) {
                    // A trial block is compressed; past the trials with
                    // compression off, a block is not.
                    uint8_t every[4] = {0xFF, 0xFF, 0xFF, 0xFF};
                    // A zeroed state is at its first trial block, and the writer then supplies the
                    // bitmap itself.
                    bdta3_auto_state st{};
                    if (flags == 0) {
                        st.n_blocks = 4;
                        st.col_bitmap = every;
                    }
                    blk.resize(1 << 16);
                    uint32_t len = static_cast<uint32_t>(blk.size());
                    ASSERT_EQ(bdta3_package_with_buf(&env, mo(), src, 0, n, blk.data(), &len, 0, 2, &st), 0);
                    blk.resize(len);
                    // Only a bitmap allocated by the writer goes back to the memory object. With
                    // compression off it is the local array above.
                    if (st.col_bitmap != every)
                        rvi::containers::mo_block_free(&env, mo(), st.col_bitmap);
                    rvi::containers::mo_block_free(&env, mo(), st.buf);
                    EXPECT_EQ(blk[14], flags != 0 ? BDTA3_PACK_AUTO | BDTA3_PACK_ZLIB : BDTA3_PACK_AUTO);
                    int32_t code = 1;
                    // The auto form is read through bdta3_unpack, because the helper of this class
                    // only chooses between plain and extended.
                    back = keep(bdta3_unpack(&env, mo(), blk.data(), 0, &code, nullptr));
                    EXPECT_EQ(code, 0);
                } else {
                    blk = space(src, 0, n, ext, flags, rows);
                    ASSERT_FALSE(blk.empty());
                    EXPECT_EQ(blk[14], flags != 0 ? BDTA3_PACK_ZLIB : 0);
                    back = unpack(blk, ext);
                }
                ASSERT_NE(back, nullptr);
                ASSERT_EQ(back->n_rows, n);
                for (uint16_t i = 0; i < src->n_cols; i++) {
                    // Decimal kinds may come back under another id, so they are treated as one
                    // type.
                    EXPECT_EQ(rvi::types::ntype_is_dec_id(back->types[i]) ? 9 : back->types[i],
                              rvi::types::ntype_is_dec_id(src->types[i]) ? 9 : src->types[i]);
                    // The source row is found through the list, if there is one, and then through
                    // the row map. The batch read back is already in packed order, so its row is
                    // simply k.
                    for (uint32_t k = 0; k < n; k++)
                        expect_same_row(src, rvi::batch::phys_row(&src->cols[i], rows ? rows[k] : k), back, k, i);
                }
            }
        }
        for (uint16_t i = 0; i < src->n_cols; i++)
            src->cols[i].row_map = nullptr;
    }
}

// The allocating writer: its block reads back and goes back to the object.
TEST_F(Pack, PackageAllocates)
{
    bdta3* src = unpack(every_kind_block({1, 0, 1, 5}), true);
    ASSERT_NE(src, nullptr);
    for (int32_t compress : {0, 1}) {
        if (compress == 1 && !need_zlib())
            continue;
        uint32_t len = 0;
        uint8_t* blk = bdta3_package(&env, mo(), src, &len, 0, 4, compress);
        ASSERT_NE(blk, nullptr);
        EXPECT_EQ(bdta3_unpack_len(blk), len);
        bdta3* back = unpack(bytes_of(blk, len), false);
        // The block can go back before the comparison, since unpack() worked from its own copy.
        rvi::containers::mo_block_free(&env, mo(), blk);
        ASSERT_NE(back, nullptr);
        for (uint16_t i = 0; i < src->n_cols; i++)
            for (uint32_t k = 0; k < 4; k++)
                expect_same_row(src, k, back, k, i);
    }
}


// ---------------------------------------------------------------- sizes

TEST_F(Pack, ByteLengthsOfTheEdgeCases)
{
    bdta3* three = keep(make({7, 2, 16}, 2));
    // 33 = 15 + 3 x (2 + 4). The extended form adds a 4-byte offset per column, 33 + 3 x 4 = 45.
    EXPECT_EQ(bdta3_get_byte_len_low_ex(three, 0, 0, nullptr, 0, 1), 33u);
    EXPECT_EQ(bdta3_get_byte_len_low_ex(three, 0, 0, nullptr, 1, 1), 45u);
    // This variant answers 0 for zero rows instead of the size of the header and type list.
    EXPECT_EQ(bdta3_get_byte_len_with_site_ex(three, 0, 0, nullptr), 0u);

    bdta3* one = keep(make({7}, 1));
    one->n_rows = 1;
    one->cols[0].data->status[0] = 1;
    // 26 = 15 + 2 + 4 + 1 status byte + 4 for the value.
    EXPECT_EQ(bdta3_get_byte_len(one), 26u);
    EXPECT_EQ(bdta3_get_byte_len(nullptr), 0u);
    // Status bytes are counted even when the writer leaves them out.
    one->cols[0].all_not_null = 1;
    EXPECT_EQ(bdta3_get_byte_len(one), 26u);
    // One byte below the computed length, because the writer omits the status byte. The length is
    // an upper bound for sizing a buffer, not a promise of the exact block size.
    EXPECT_EQ(space(one, 0, 1, false, 0).size(), 25u);

    // "abc" in both rows of an all-not-null string column: 4 + 2 + 2 x 11.
    bdta3* s = keep(make({2}, 2));
    for (uint32_t r = 0; r < 2; r++) {
        s->cols[0].data->status[r] = 1;
        ASSERT_EQ(bdta3_col_assign_str(&env, mo(), &s->cols[0], r, "abc", 3, 0), 0);
    }
    s->cols[0].all_not_null = 1;
    // Each "abc" takes 4 bytes for the blanks, 4 for the length and 3 for the text, 11 in all; the
    // 2 before the 22 is the status bytes.
    EXPECT_EQ(bdta3_get_byte_len_low(s, 0, 2, nullptr), 15u + 2 + 4 + 2 + 22);

    // ROWID: 12 bytes per row, 8 in the old form.
    bdta3* rid = unpack(bytes_of(golden::kRowids, sizeof golden::kRowids), true);
    ASSERT_NE(rid, nullptr);
    EXPECT_EQ(bdta3_get_byte_len(rid), 15u + 2 + 4 + 2 + 24);
    // The last argument selects the ROWID width: 0 counts 8 bytes per row, so the values take 16
    // instead of 24.
    EXPECT_EQ(bdta3_get_byte_len_low_ex(rid, 0, 2, nullptr, 0, 0), 15u + 2 + 4 + 2 + 16);
    // In-memory date-times: 13 bytes for TIMESTAMP.
    bdta3* ts = unpack(bytes_of(golden::kTimestamps, sizeof golden::kTimestamps), true);
    ASSERT_NE(ts, nullptr);
    uint32_t count = 0;
    // 55 = 15 + 4 for two type ids + 2 x (4 for the flag word + 1 status byte + 13 for the value).
    EXPECT_EQ(bdta3_get_byte_len_with_site(ts, 0, 1, &count), 15u + 4 + 2 * (4 + 1 + 13));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(bdta3_calc_single_row_size(ts), 2u * ntype_get_bdta_len_low(16));
    EXPECT_EQ(bdta3_calc_size(ts), 2u * ntype_get_bdta_len_low(16));
}

// The packed length never falls below the block written.
TEST_F(Pack, ByteLengthBoundsEveryBlock)
{
    for (const std::vector<uint8_t>& st : {std::vector<uint8_t>{1, 1, 1, 1}, std::vector<uint8_t>{1, 0, 5, 0}}) {
        bdta3* src = unpack(every_kind_block(st), true);
        ASSERT_NE(src, nullptr);
        for (bool all : {false, true}) {
            // The flag is set only for the batch without NULLs. On the other one it would
            // contradict the statuses.
            for (uint16_t i = 0; i < src->n_cols; i++)
                src->cols[i].all_not_null = all && st[1] != 0 ? 1 : 0;
            for (bool ext : {false, true}) {
                const auto blk = space(src, 0, 4, ext, 0);
                EXPECT_GE(bdta3_get_byte_len_low_ex(src, 0, 4, nullptr, ext, 1), blk.size());
                // With the flag off the status bytes are written, so the bound is exact. With it
                // on, the block may be shorter by the statuses left out.
                if (!all || st[1] == 0) {
                    EXPECT_EQ(bdta3_get_byte_len_low_ex(src, 0, 4, nullptr, ext, 1), blk.size());
                }
            }
        }
    }
}


// The state keeps one compression buffer: reused while large enough,
// replaced by a larger one, and left to the caller.
TEST_F(Pack, StateKeepsTheBodyBuffer)
{
    bdta3* b = unpack(bytes_of(golden::kExtended, sizeof golden::kExtended), true);
    ASSERT_NE(b, nullptr);
    bdta3_auto_state st{};
    std::vector<uint8_t> buf(256);
    // The capacity passed in decides the size of the state's buffer: 128 here allocates 128, 100
    // below fits into it, and 256 forces a larger one.
    uint32_t len = 128;
    ASSERT_EQ(bdta3_package_with_buf(&env, mo(), b, 0, 2, buf.data(), &len, 2, 1, &st), 0);
    ASSERT_NE(st.buf, nullptr);
    EXPECT_EQ(st.buf_size, 128u);
    uint8_t* first = st.buf;
    len = 100;
    ASSERT_EQ(bdta3_package_with_buf(&env, mo(), b, 0, 2, buf.data(), &len, 2, 1, &st), 0);
    // The same pointer and the unchanged size together show that the smaller request neither
    // reallocated nor shrank the buffer.
    EXPECT_EQ(st.buf, first);
    EXPECT_EQ(st.buf_size, 128u);
    len = 256;
    ASSERT_EQ(bdta3_package_with_buf(&env, mo(), b, 0, 2, buf.data(), &len, 2, 1, &st), 0);
    // Only the size is checked after growth. The old pointer may no longer be valid, so it is not
    // used again.
    EXPECT_EQ(st.buf_size, 256u);
    EXPECT_GE(mem.live_count(), 1u);
    // Whatever the compressor did, the block reads back.
    buf.resize(len);
    bdta3* back = unpack(buf, false);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->n_rows, 2u);
    // The state does not free its buffer, so whoever owns the state has to return it to the memory
    // object after the last block.
    rvi::containers::mo_block_free(&env, mo(), st.buf);
}

} // namespace rvi_t_bdta3_pack_test
