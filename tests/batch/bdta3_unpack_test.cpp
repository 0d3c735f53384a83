// Packed blocks into batches: the golden blocks worked out by hand, the
// cases of the block format and of appending, and malformed blocks, each of
// which must give a clean code without a byte read past it or a row added.
#include "batch_fixture.h"

#include <cstring>
#include <memory>

#include "batch/bdta3_cell.h"
#include "batch/bdta3_pack.h"
#include "batch/bdta3_unpack.h"
#include "block_builder.h"
#include "calc/date_rec.h"
#include "calc/dec_arith.h"
#include "calc/dec_text.h"
#include "cpr/cpr.h"
#include "golden_blocks.h"
#include "params/ini_qpc.h"

namespace rvi_t_bdta3_unpack_test {

using batchtest::BatchTest;
using batchtest::BlockBuilder;
namespace golden = batch_golden;

// A block copied into a heap buffer of exactly its size, so that a read
// past it shows under ASan.
class Exact {
  public:
    explicit Exact(const std::vector<uint8_t>& b) : p_(new uint8_t[b.size()]), n_(b.size())
    {
        memcpy(p_.get(), b.data(), b.size());
    }
    Exact(const uint8_t* b, size_t n) : Exact(std::vector<uint8_t>(b, b + n)) {}
    const uint8_t* get() const { return p_.get(); }
    size_t size() const { return n_; }

  private:
    std::unique_ptr<uint8_t[]> p_;
    size_t n_;
};

std::vector<uint8_t> bytes_of(const uint8_t* p, size_t n)
{
    return std::vector<uint8_t>(p, p + n);
}

template <typename T> void poke(std::vector<uint8_t>& b, size_t at, T v)
{
    memcpy(b.data() + at, &v, sizeof v);
}

class Unpack : public batchtest::OwnedBatchTest {
  protected:

    bdta3* unpack(const std::vector<uint8_t>& block, bool ext, uint32_t capacity = 0, int32_t* code_out = nullptr)
    {
        Exact e(block);
        int32_t code = 1;
        bdta3* b = bdta3_unpack_low(&env, mo(), e.get(), capacity, ext ? 1 : 0, &code);
        if (code_out != nullptr)
            *code_out = code;
        if (b != nullptr) {
            EXPECT_EQ(code, 0);
            made_.push_back(b);
        }
        return b;
    }
    bdta3* unpack_ok(const std::vector<uint8_t>& block, bool ext, uint32_t capacity = 0)
    {
        int32_t code = 0;
        bdta3* b = unpack(block, ext, capacity, &code);
        EXPECT_NE(b, nullptr) << "code " << code;
        return b;
    }
    int32_t append(bdta3* b, const std::vector<uint8_t>& block, bool ext, uint32_t capacity)
    {
        Exact e(block);
        return bdta3_unpack_with_bdta_low(&env, mo(), b, e.get(), b->n_rows, nullptr, capacity, ext ? 1 : 0);
    }
    void need_zlib()
    {
        if (!load_zlib())
            GTEST_SKIP() << "zlib is not installed";
    }

    static int32_t i32_at(const bdta3* b, uint16_t col, uint32_t row)
    {
        int32_t v;
        memcpy(&v, b->cols[col].data->values + 4 * row, 4);
        return v;
    }
    static std::vector<uint8_t> statuses(const bdta3* b, uint16_t col, uint32_t n)
    {
        return std::vector<uint8_t>(b->cols[col].data->status, b->cols[col].data->status + n);
    }
    static xdec dec_of(const char* text)
    {
        xdec x;
        EXPECT_EQ(xdec_from_char(&x, text, static_cast<uint32_t>(strlen(text))), 0);
        return x;
    }
    static const xdec* dec_at(const bdta3* b, uint16_t col, uint32_t row)
    {
        return reinterpret_cast<const xdec*>(b->cols[col].data->values + 30 * row);
    }
    // The rows of the extended golden block, wherever they landed.
    void expect_extended_rows(const bdta3* b, uint32_t first)
    {
        EXPECT_EQ(b->types[0], 7);
        EXPECT_EQ(b->types[1], 2);
        EXPECT_EQ(b->types[2], 9);
        EXPECT_EQ(b->cols[0].data->status[first], 1);
        EXPECT_EQ(b->cols[0].data->status[first + 1], 0);
        EXPECT_EQ(i32_at(b, 0, first), 1);
        EXPECT_EQ(b->cols[1].data->status[first], 1);
        EXPECT_EQ(b->cols[1].data->status[first + 1], 1);
        EXPECT_EQ(cell(b, 1, first)->len, 2u);
        EXPECT_EQ(cell(b, 1, first)->n_blanks, 3u);
        EXPECT_EQ(text(cell(b, 1, first)), "ab   ");
        EXPECT_EQ(text(cell(b, 1, first + 1)), "xyz");
        EXPECT_EQ(b->cols[2].data->status[first], 1);
        EXPECT_EQ(b->cols[2].data->status[first + 1], 0);
        const xdec* d = dec_at(b, 2, first);
        const xdec want = dec_of("12.5");
        EXPECT_EQ(xdec_cmp(d, &want), 0);
        ASSERT_EQ(d->len, 3);
        EXPECT_EQ(std::vector<uint8_t>(d->value, d->value + 3), (std::vector<uint8_t>{0xC1, 0x0D, 0x33}));
    }
};

// ---------------------------------------------------------------- golden blocks

TEST_F(Unpack, PlainInteger42)
{
    const auto blk = bytes_of(golden::kPlainInt42, sizeof golden::kPlainInt42);
    EXPECT_EQ(bdta3_unpack_n_rows(blk.data()), 1u);
    EXPECT_EQ(bdta3_unpack_len(blk.data()), 25u);
    EXPECT_EQ(bdta3_unpack_org_len(blk.data()), 25u);
    bdta3* b = unpack_ok(blk, false);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->n_cols, 1);
    EXPECT_EQ(b->n_rows, 1u);
    EXPECT_EQ(b->row_counter, 0u);
    EXPECT_EQ(b->types[0], 7);
    EXPECT_EQ(b->cols[0].all_not_null, 1);
    EXPECT_EQ(b->cols[0].data->capacity, 1u);
    EXPECT_EQ(b->cols[0].data->status[0], 1);
    EXPECT_EQ(i32_at(b, 0, 0), 42);
}

TEST_F(Unpack, Extended81Bytes)
{
    bdta3* b = unpack_ok(bytes_of(golden::kExtended, sizeof golden::kExtended), true, 10);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->n_rows, 2u);
    EXPECT_EQ(b->cols[0].all_not_null, 0);
    EXPECT_EQ(b->cols[1].all_not_null, 1);
    EXPECT_EQ(b->cols[2].all_not_null, 0);
    EXPECT_EQ(b->cols[1].data->capacity, 10u);
    expect_extended_rows(b, 0);
    // The builder writes the same bytes for the same rows.
    BlockBuilder w(2, {7, 2, 9}, true);
    w.col(0, {1, 0}).put(int32_t{1});
    w.col(1).str("ab", 3).str("xyz");
    w.col(0, {1, 0}).put(int32_t{3}).raw("\xC1\x0D\x33", 3);
    EXPECT_EQ(w.block(), bytes_of(golden::kExtended, sizeof golden::kExtended));
    EXPECT_EQ(w.body(0), bytes_of(golden::kExtendedBody, sizeof golden::kExtendedBody));
}

TEST_F(Unpack, ExtendedCompressed)
{
    need_zlib();
    const auto blk = bytes_of(golden::kExtendedZlib, sizeof golden::kExtendedZlib);
    EXPECT_EQ(bdta3_unpack_len(blk.data()), 92u);
    EXPECT_EQ(bdta3_unpack_org_len(blk.data()), 81u);
    bdta3* b = unpack_ok(blk, true);
    ASSERT_NE(b, nullptr);
    expect_extended_rows(b, 0);
    // The same body through the library's own compressor.
    BlockBuilder w(2, {7, 2, 9}, true);
    w.col(0, {1, 0}).put(int32_t{1});
    w.col(1).str("ab", 3).str("xyz");
    w.col(0, {1, 0}).put(int32_t{3}).raw("\xC1\x0D\x33", 3);
    const auto z = w.compressed();
    ASSERT_FALSE(z.empty());
    EXPECT_EQ(z[14], 1);
    b = unpack_ok(z, true);
    ASSERT_NE(b, nullptr);
    expect_extended_rows(b, 0);
}

TEST_F(Unpack, VersionCellLandsAtItsPinnedOffsets)
{
    bdta3* b = unpack_ok(bytes_of(golden::kMvcc, sizeof golden::kMvcc), true);
    ASSERT_NE(b, nullptr);
    const uint8_t* e = b->cols[0].data->values;
    const uint8_t want[32] = {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x18, 0x17, 0x16,
                              0x15, 0x14, 0x13, 0x12, 0x11, 0x22, 0x21, 0x00, 0x00, 0x44, 0x43,
                              0x42, 0x41, 0x32, 0x31, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(memcmp(e, want, 32), 0);
    dop_mvcc m;
    memcpy(&m, e, sizeof m);
    EXPECT_EQ(m.trx1, 0x0102030405060708ULL);
    EXPECT_EQ(m.trx2, 0x1112131415161718ULL);
    EXPECT_EQ(m.roll1, 0x2122);
    EXPECT_EQ(m.roll2, 0x41424344u);
    EXPECT_EQ(m.roll3, 0x3132);
}

TEST_F(Unpack, DayToSecondPlainAndExtendedOrders)
{
    const interval_dt want = {1, 2, 3, 4, 5, 0x626};
    for (const auto& g : {golden::kAll[4], golden::kAll[5]}) {
        SCOPED_TRACE(g.name);
        bdta3* b = unpack_ok(bytes_of(g.bytes, g.len), g.extended);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(memcmp(b->cols[0].data->values, &want, sizeof want), 0);
    }
}

TEST_F(Unpack, TimestampFractionsByType)
{
    bdta3* b = unpack_ok(bytes_of(golden::kTimestamps, sizeof golden::kTimestamps), true);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->types[0], 16);
    EXPECT_EQ(b->types[1], 26);
    zvtime t16, t26;
    memcpy(&t16, b->cols[0].data->values, sizeof t16);
    memcpy(&t26, b->cols[1].data->values, sizeof t26);
    EXPECT_EQ(zvtime_get_msec(t16), 123456000);
    EXPECT_EQ(zvtime_get_msec(t26), 123456789);
    for (const zvtime& t : {t16, t26}) {
        EXPECT_EQ(zvtime_get_year(t), 2024);
        EXPECT_EQ(zvtime_get_day(t), 29);
        EXPECT_EQ(zvtime_get_sec(t), 15);
        EXPECT_EQ(zvtime_get_tz(t), 1000);
    }
}

TEST_F(Unpack, RowidsAllFfIsUndefined)
{
    bdta3* b = unpack_ok(bytes_of(golden::kRowids, sizeof golden::kRowids), true);
    ASSERT_NE(b, nullptr);
    zvrd r0, r1;
    memcpy(&r0, b->cols[0].data->values, sizeof r0);
    memcpy(&r1, b->cols[0].data->values + 16, sizeof r1);
    EXPECT_EQ(r0.node_no, 0xFFFF);
    EXPECT_EQ(r0.part_no, 0xFFFFFFFFu);
    EXPECT_EQ(r0.row_no, -1);
    EXPECT_EQ(r1.node_no, 1);
    EXPECT_EQ(r1.part_no, 2u);
    EXPECT_EQ(r1.row_no, 0xFFFFFFFFFFFFLL);
}

// ---------------------------------------------------------------- the format

TEST_F(Unpack, EveryKindInBothForms)
{
    const xdec d = dec_of("-1234.5");
    uint8_t dec_image[28];
    memcpy(dec_image, &d, 3);            // sign, precision, scale
    memcpy(dec_image + 3, &d.weight, 2); // the pad byte left out
    dec_image[5] = d.len;
    memcpy(dec_image + 6, d.value, 22);
    const interval_ym ym = {3, 4, INTERVAL_TYPE(INTERVAL_KIND_YEAR_TO_MONTH, 2, 0)};
    const uint8_t btp[6] = {1, 2, 3, 4, 5, 6};
    for (bool ext : {false, true}) {
        SCOPED_TRACE(ext);
        BlockBuilder w(1, {8, 10, 11, 9, 20, 52, 17, 19, 13, 29, 41}, ext);
        w.col(1).put(int64_t{-7});
        w.col(1).put(2.5f);
        w.col(1).put(-0.125);
        if (ext)
            w.col(1).put(int32_t{d.len}).raw(d.value, d.len);
        else
            w.col(1).raw(dec_image, sizeof dec_image);
        w.col(1).raw(&ym, sizeof ym);
        w.col(1).raw(btp, 6);
        w.col(1).str(std::string("\x00\x01 ", 3), 0);
        w.col(1).str("lob");
        w.col(1).put(int32_t{1});
        w.col(1).put(int32_t{0});
        w.col(0, {5}); // no values
        bdta3* b = unpack_ok(w.block(), ext);
        ASSERT_NE(b, nullptr);
        int64_t i64;
        memcpy(&i64, b->cols[0].data->values, 8);
        EXPECT_EQ(i64, -7);
        float f;
        memcpy(&f, b->cols[1].data->values, 4);
        EXPECT_EQ(f, 2.5f);
        double db;
        memcpy(&db, b->cols[2].data->values, 8);
        EXPECT_EQ(db, -0.125);
        EXPECT_EQ(xdec_cmp(dec_at(b, 3, 0), &d), 0);
        EXPECT_EQ(dec_at(b, 3, 0)->len, d.len);
        EXPECT_EQ(memcmp(b->cols[4].data->values, &ym, sizeof ym), 0);
        EXPECT_EQ(memcmp(b->cols[5].data->values, btp, 6), 0);
        EXPECT_EQ(text(cell(b, 6, 0)), std::string("\x00\x01 ", 3)); // binaries keep every byte
        EXPECT_EQ(cell(b, 6, 0)->n_blanks, 0u);
        EXPECT_EQ(text(cell(b, 7, 0)), "lob");
        EXPECT_EQ(i32_at(b, 8, 0), 1);
        EXPECT_EQ(b->cols[10].data->status[0], 5);
        EXPECT_EQ(b->cols[10].data->values, nullptr);
    }
}

// A type id without values: its section is its flag and its status bytes.
// Plain form, 2 rows of (type 30, INTEGER): (status 1, 42), (NULL, 43).
const uint8_t kStatusOnly[] = {
    0x02, 0x00, 0x00, 0x00, // n_rows 2
    0x02, 0x00,             // n_cols 2
    0x25, 0x00, 0x00, 0x00, // blk_len 37
    0x25, 0x00, 0x00, 0x00, // org_len 37
    0x00,                   // flags
    0x1E, 0x00, 0x07, 0x00, // types 30, 7
    0x00, 0x00, 0x00, 0x00, // all_not_null 0
    0x01, 0x00,             // statuses; no values
    0x01, 0x00, 0x00, 0x00, // all_not_null 1
    0x2A, 0x00, 0x00, 0x00, // 42
    0x2B, 0x00, 0x00, 0x00, // 43
};
static_assert(sizeof(kStatusOnly) == 37);

// Every type id is taken: those the batch has no values for (30 to 51, 54
// to 118, above 119, and 4) travel as status bytes, in a new batch and in
// an append; CLASS (119) cannot have column data (-7150).
TEST_F(Unpack, TypesWithoutValuesTravelAsStatusBytes)
{
    for (uint16_t t : {30, 35, 40, 43, 51, 4, 41, 54, 101, 118, 120, 300, 65535}) {
        SCOPED_TRACE(t);
        std::vector<uint8_t> blk = bytes_of(kStatusOnly, sizeof kStatusOnly);
        poke(blk, 15, t);
        bdta3* b = unpack_ok(blk, false, 4);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->types[0], t);
        EXPECT_EQ(statuses(b, 0, 2), (std::vector<uint8_t>{1, 0}));
        EXPECT_EQ(b->cols[0].data->values, nullptr);
        EXPECT_EQ(i32_at(b, 1, 0), 42);
        EXPECT_EQ(i32_at(b, 1, 1), 43);
        EXPECT_EQ(append(b, blk, false, 4), 0);
        EXPECT_EQ(statuses(b, 0, 4), (std::vector<uint8_t>{1, 0, 1, 0}));
        EXPECT_EQ(i32_at(b, 1, 3), 43);
        EXPECT_EQ(b->n_rows, 4u);
    }
    std::vector<uint8_t> blk = bytes_of(kStatusOnly, sizeof kStatusOnly);
    poke(blk, 15, uint16_t{119});
    const size_t live = mem.live_count();
    int32_t code = 0;
    EXPECT_EQ(unpack(blk, false, 0, &code), nullptr);
    EXPECT_EQ(code, -7150);
    EXPECT_EQ(top_name(), "bdta3_unpack_low");
    EXPECT_EQ(mem.live_count(), live);
}

// What the writers make of a column without values reads back: the block
// of bdta3_package (plain) and of the extended writer, byte for byte.
TEST_F(Unpack, WritersBlocksOfTypesWithoutValuesReadBack)
{
    for (uint16_t t : {30, 40, 51, 101}) {
        SCOPED_TRACE(t);
        const uint16_t types[] = {t, 7};
        bdta3* src = keep(bdta3_create_with_col_data(&env, mo(), 2, types, 2));
        ASSERT_NE(src, nullptr);
        src->cols[0].data->status[0] = 1;
        src->cols[0].data->status[1] = 0;
        src->cols[1].all_not_null = 1;
        for (uint32_t r = 0; r < 2; r++) {
            const int32_t v = 42 + static_cast<int32_t>(r);
            memcpy(src->cols[1].data->values + 4 * r, &v, 4);
        }
        src->n_rows = 2;
        uint32_t len = 0;
        uint8_t* blk = bdta3_package(&env, mo(), src, &len, 0, 2, 0);
        ASSERT_NE(blk, nullptr);
        std::vector<uint8_t> want = bytes_of(kStatusOnly, sizeof kStatusOnly);
        poke(want, 15, t);
        EXPECT_EQ(bytes_of(blk, len), want);
        int32_t code = 1;
        bdta3* b = keep(bdta3_unpack_low(&env, mo(), blk, 0, 0, &code));
        bdta3_free(&env, mo(), blk);
        ASSERT_NE(b, nullptr) << code;
        EXPECT_EQ(b->types[0], t);
        EXPECT_EQ(statuses(b, 0, 2), (std::vector<uint8_t>{1, 0}));
        EXPECT_EQ(i32_at(b, 1, 1), 43);

        std::vector<uint8_t> ext(256);
        len = static_cast<uint32_t>(ext.size());
        code = 1;
        bdta3_package_with_space_low(&env, mo(), src, 0, 2, ext.data(), &len, 0, nullptr, 1, &code);
        ASSERT_EQ(code, 0);
        ext.resize(len);
        b = unpack_ok(ext, true);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(statuses(b, 0, 2), (std::vector<uint8_t>{1, 0}));
        EXPECT_EQ(i32_at(b, 1, 0), 42);
    }
}

// Values no writer makes are read as the format says: a decimal whose
// stored form is not one becomes zero (in both forms); the extended form's
// length is the low byte of its i32; dates, times and intervals keep their
// fields.
TEST_F(Unpack, ValuesNoWriterMakesAreTaken)
{
    const xdec zero = dec_of("0");
    BlockBuilder x(5, {9}, true);
    x.col(1);
    x.put(int32_t{0});                                // length 0
    x.put(int32_t{3}).raw("\xC1\xC8\x33", 3);         // a digit byte of 200
    x.put(int32_t{22}).raw(std::string(22, '\x02').data(), 22); // 22 bytes: no stored form is that long
    x.put(int32_t{0x103}).raw("\xC1\x0D\x33", 3);     // 3 in the low byte of 259: 12.5
    x.put(int32_t{2}).raw("\xC1\x08", 2);              // 7
    bdta3* b = unpack_ok(x.block(), true);
    ASSERT_NE(b, nullptr);
    for (uint32_t r = 0; r < 3; r++)
        EXPECT_EQ(memcmp(dec_at(b, 0, r), &zero, sizeof zero), 0) << r;
    const xdec d125 = dec_of("12.5"), d7 = dec_of("7");
    EXPECT_EQ(xdec_cmp(dec_at(b, 0, 3), &d125), 0);
    EXPECT_EQ(xdec_cmp(dec_at(b, 0, 4), &d7), 0);

    // The plain form's 28-byte image: a sound one is placed back as it is,
    // one whose stored form is not one becomes zero.
    const xdec d = dec_of("-1234.5");
    uint8_t image[28];
    memcpy(image, &d, 3);
    memcpy(image + 3, &d.weight, 2);
    image[5] = d.len;
    memcpy(image + 6, d.value, 22);
    BlockBuilder p(4, {9}, false);
    p.col(1).raw(image, 28);
    image[5] = 0;
    p.raw(image, 28);
    image[5] = 22;
    p.raw(image, 28);
    image[5] = d.len;
    image[7] = 200;
    p.raw(image, 28);
    b = unpack_ok(p.block(), false);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(memcmp(dec_at(b, 0, 0), &d, sizeof d), 0);
    for (uint32_t r = 1; r < 4; r++)
        EXPECT_EQ(memcmp(dec_at(b, 0, r), &zero, sizeof zero), 0) << r;

    // Dates and times: the 12-byte form through the value calculus'
    // reader, the 13-byte value as it is.
    const uint8_t forms[][12] = {
        {0xE8, 0x07, 13, 1, 0, 0, 0, 0, 0, 0, 0xE8, 0x03},            // month 13
        {0xE8, 0x07, 2, 30, 24, 60, 60, 0, 0, 0, 0xE8, 0x03},         // Feb 30, 24:60:60
        {0xE8, 0x07, 2, 29, 1, 2, 3, 0x40, 0x42, 0x0F, 0xE8, 0x03},   // 1,000,000 microseconds
        {0xE8, 0x07, 2, 29, 1, 2, 3, 0, 0, 0, 0xD0, 0x07},            // zone 2000
    };
    for (uint16_t t : {14, 15, 16, 22, 23}) {
        SCOPED_TRACE(t);
        BlockBuilder w(4, {t}, true);
        w.col(1);
        for (const auto& f : forms)
            w.raw(f, 12);
        b = unpack_ok(w.block(), true);
        ASSERT_NE(b, nullptr);
        for (uint32_t r = 0; r < 4; r++) {
            zvtime want;
            zvtime_from_org_fmt(forms[r], &want);
            EXPECT_EQ(memcmp(b->cols[0].data->values + 13 * r, &want, 13), 0) << r;
        }
    }
    uint8_t ns[13] = {0xE8, 0x07, 2, 30, 24, 60, 60, 0xFF, 0xFF, 0xFF, 0xD0, 0x07, 0xFF};
    BlockBuilder w26(1, {27}, true);
    w26.col(1).raw(ns, 13);
    b = unpack_ok(w26.block(), true);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(memcmp(b->cols[0].data->values, ns, 13), 0);

    // Intervals: any type word, and the fields as they come.
    const int32_t ym[3] = {-5, 99, 0x7F7F7F7F};
    const int32_t dt_plain[6] = {1, 5, 2, 3, 0x00010626, 4};
    const int32_t dt_rec[6] = {1, 2, 3, 4, 5, 0x0126};
    BlockBuilder iv(1, {20, 21}, false);
    iv.col(1).raw(ym, 12).col(1).raw(dt_plain, 24);
    b = unpack_ok(iv.block(), false);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(memcmp(b->cols[0].data->values, ym, 12), 0);
    interval_dt v;
    memcpy(&v, b->cols[1].data->values, sizeof v);
    EXPECT_EQ(v.type, 0x00010626u);
    EXPECT_EQ(v.microseconds, 5);
    BlockBuilder iv2(1, {21}, true);
    iv2.col(1).raw(dt_rec, 24);
    b = unpack_ok(iv2.block(), true);
    ASSERT_NE(b, nullptr);
    memcpy(&v, b->cols[0].data->values, sizeof v);
    EXPECT_EQ(v.type, 0x0126u); // a year-to-month word in a day-to-second column
    EXPECT_EQ(v.seconds, 4);
}

// A stored body ends where its block does: org_len is not read.
TEST_F(Unpack, UncompressedOrgLenIsNotRead)
{
    for (uint32_t org : {0u, 0x50u, 0x52u, UINT32_MAX}) {
        SCOPED_TRACE(org);
        std::vector<uint8_t> blk = bytes_of(golden::kExtended, sizeof golden::kExtended);
        poke(blk, 10, org);
        EXPECT_EQ(bdta3_unpack_len(blk.data()), org); // the accessor gives org_len for a stored body
        bdta3* b = unpack_ok(blk, true, 4);
        ASSERT_NE(b, nullptr);
        expect_extended_rows(b, 0);
        EXPECT_EQ(append(b, blk, true, 4), 0);
        expect_extended_rows(b, 2);
    }
}

TEST_F(Unpack, ZeroRowsGiveNoBatchAndCodeZero)
{
    BlockBuilder w(0, {7}, true);
    w.col(1);
    int32_t code = 1;
    EXPECT_EQ(unpack(w.block(), true, 0, &code), nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(pushes(), 0u);
}

TEST_F(Unpack, ZeroColumnsKeepTheRowCount)
{
    BlockBuilder w(5, {}, true);
    bdta3* b = unpack_ok(w.block(), true);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->n_cols, 0);
    EXPECT_EQ(b->n_rows, 5u);
    EXPECT_EQ(append(b, w.block(), true, 10), 0);
    EXPECT_EQ(b->n_rows, 10u);
}

TEST_F(Unpack, StatusesOtherThanOneCarryValues)
{
    BlockBuilder w(6, {7, 2}, true);
    w.col(0, {1, 2, 3, 5, 6, 0}).put(int32_t{10}).put(int32_t{20}).put(int32_t{30}).put(int32_t{50}).put(int32_t{60});
    w.col(0, {0, 6, 0, 2, 0, 3}).str("max").str("").str("low");
    bdta3* b = unpack_ok(w.block(), true);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(statuses(b, 0, 6), (std::vector<uint8_t>{1, 2, 3, 5, 6, 0}));
    const int32_t values[] = {10, 20, 30, 50, 60};
    for (uint32_t r = 0; r < 5; r++) {
        EXPECT_EQ(i32_at(b, 0, r), values[r]);
    }
    EXPECT_EQ(text(cell(b, 1, 1)), "max");
    EXPECT_EQ(text(cell(b, 1, 3)), "");
    EXPECT_EQ(text(cell(b, 1, 5)), "low");
}

TEST_F(Unpack, EmptyStringIsNullUnderMode2)
{
    global_dta_var.compat_mode = DTA_COMPAT_ORACLE;
    BlockBuilder w(2, {2}, true);
    w.col(1).str("").str("x");
    bdta3* b = unpack_ok(w.block(), true);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(statuses(b, 0, 2), (std::vector<uint8_t>{0, 1}));
    EXPECT_EQ(b->cols[0].all_not_null, 0);
}

// ---------------------------------------------------------------- appending

TEST_F(Unpack, AppendAdvancesRowsAndCounter)
{
    const auto blk = bytes_of(golden::kExtended, sizeof golden::kExtended);
    bdta3* b = unpack_ok(blk, true, 6);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(append(b, blk, true, 6), 0);
    EXPECT_EQ(append(b, blk, true, 6), 0);
    EXPECT_EQ(b->n_rows, 6u);
    EXPECT_EQ(b->row_counter, 4u);
    for (uint32_t first : {0u, 2u, 4u})
        expect_extended_rows(b, first);
    // Full: one more row is -9505, pushed, nothing changes.
    EXPECT_EQ(append(b, blk, true, 6), BDTA3_EC_ROWS_BEYOND);
    EXPECT_EQ(top_code(), BDTA3_EC_ROWS_BEYOND);
    EXPECT_EQ(top_name(), "bdta3_unpack_with_bdta_low");
    EXPECT_EQ(b->n_rows, 6u);
}

TEST_F(Unpack, CapacityZeroIsTheFirstBlocksRows)
{
    const auto blk = bytes_of(golden::kExtended, sizeof golden::kExtended);
    bdta3* b = unpack_ok(blk, true, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->cols[0].data->capacity, 2u);
    EXPECT_EQ(append(b, blk, true, 0), BDTA3_EC_ROWS_BEYOND);
    // A larger capacity argument than the data was made for is refused too.
    EXPECT_EQ(append(b, blk, true, 100), BDTA3_EC_ROWS_BEYOND);
    EXPECT_EQ(b->n_rows, 2u);
}

TEST_F(Unpack, DecimalKindsPassAndOtherTypesDiffer)
{
    BlockBuilder first(1, {24, 2}, true);
    first.col(1).put(int32_t{2}).raw("\xC1\x08", 2).col(1).str("a");
    bdta3* b = unpack_ok(first.block(), true, 4);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->types[0], 24);
    BlockBuilder dec9(1, {9, 2}, true);
    dec9.col(1).put(int32_t{2}).raw("\xC1\x0A", 2).col(1).str("b");
    EXPECT_EQ(append(b, dec9.block(), true, 4), 0);
    EXPECT_EQ(b->types[0], 9);
    const xdec nine = dec_of("9");
    EXPECT_EQ(xdec_cmp(dec_at(b, 0, 1), &nine), 0);

    // INTEGER onto BIGINT: -838 before any row or type is touched.
    BlockBuilder mixed(1, {25, 7}, true);
    mixed.col(1).put(int32_t{2}).raw("\xC1\x02", 2).col(1).put(int32_t{5});
    BlockBuilder bigint(1, {24, 8}, true);
    bigint.col(1).put(int32_t{2}).raw("\xC1\x03", 2).col(1).put(int64_t{6});
    bdta3* c = unpack_ok(bigint.block(), true, 4);
    ASSERT_NE(c, nullptr);
    const uint8_t before_status = c->cols[0].data->status[1];
    EXPECT_EQ(append(c, mixed.block(), true, 4), BDTA3_EC_TYPE_DIFFERS);
    EXPECT_EQ(top_code(), BDTA3_EC_TYPE_DIFFERS);
    EXPECT_EQ(c->types[0], 24);
    EXPECT_EQ(c->types[1], 8);
    EXPECT_EQ(c->n_rows, 1u);
    EXPECT_EQ(c->cols[0].data->status[1], before_status);
    EXPECT_EQ(c->cols[0].all_not_null, 1);
}

TEST_F(Unpack, AllNotNullBlockOntoAColumnWithNulls)
{
    BlockBuilder nulls(2, {7}, true);
    nulls.col(0, {1, 0}).put(int32_t{1});
    BlockBuilder full(2, {7}, true);
    full.col(1).put(int32_t{3}).put(int32_t{4});
    bdta3* b = unpack_ok(nulls.block(), true, 4);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(append(b, full.block(), true, 4), 0);
    EXPECT_EQ(b->cols[0].all_not_null, 0);
    EXPECT_EQ(statuses(b, 0, 4), (std::vector<uint8_t>{1, 0, 1, 1}));
    EXPECT_EQ(i32_at(b, 0, 2), 3);
    EXPECT_EQ(i32_at(b, 0, 3), 4);
    // Both without NULLs: the flag stays.
    bdta3* c = unpack_ok(full.block(), true, 4);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(append(c, full.block(), true, 4), 0);
    EXPECT_EQ(c->cols[0].all_not_null, 1);
}

// Another column count is -9523, also in the distributed cluster mode (a
// reader must not stop its process for bytes another one sent).
TEST_F(Unpack, ColumnCountDiffersInEveryMode)
{
    const auto blk = bytes_of(golden::kExtended, sizeof golden::kExtended);
    bdta3* b = unpack_ok(bytes_of(golden::kPlainInt42, sizeof golden::kPlainInt42), false, 8);
    ASSERT_NE(b, nullptr);
    for (int32_t qpc : {0, 1}) {
        set_para(INI_P_QPC_MODE, qpc);
        ASSERT_EQ(ini_get_qpc_mode(), qpc);
        EXPECT_EQ(append(b, blk, true, 8), BDTA3_EC_COLS_DIFFER);
        EXPECT_EQ(top_code(), BDTA3_EC_COLS_DIFFER);
        EXPECT_EQ(top_name(), "bdta3_unpack_with_bdta_low");
        EXPECT_EQ(b->n_rows, 1u);
    }
}

TEST_F(Unpack, ManyColumnsUseAnAllocatedTypeList)
{
    std::vector<uint16_t> types(150, 7);
    BlockBuilder w(1, types, true);
    for (int i = 0; i < 150; i++)
        w.col(1).put(int32_t{i});
    bdta3* b = unpack_ok(w.block(), true, 2);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(i32_at(b, 149, 0), 149);
    EXPECT_EQ(append(b, w.block(), true, 2), 0);
    EXPECT_EQ(i32_at(b, 149, 1), 149);
}

// ---------------------------------------------------------------- failures

// The capacity is a row count from the wire: sizes in 64 bits.
TEST_F(Unpack, CapacityBeyondTheMemoryObject)
{
    const auto blk = bytes_of(golden::kExtended, sizeof golden::kExtended);
    for (uint32_t cap : {1u << 26, 1u << 31, UINT32_MAX}) {
        SCOPED_TRACE(cap);
        int32_t code = 0;
        EXPECT_EQ(unpack(blk, true, cap, &code), nullptr);
        EXPECT_EQ(code, -503);
        EXPECT_EQ(top_name(), "bdta3_unpack_low");
        EXPECT_EQ(mem.live_count(), 0u);
    }
}

// A capacity below the block's rows gives no batch, as a block of no rows
// does: code 0 and nothing pushed (the client records -70001).
TEST_F(Unpack, CapacityBelowTheRowsIsNoBatchAndCodeZero)
{
    const auto blk = bytes_of(golden::kExtended, sizeof golden::kExtended);
    int32_t code = 1;
    EXPECT_EQ(unpack(blk, true, 1, &code), nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(pushes(), 0u);
    EXPECT_EQ(mem.live_count(), 0u);
}

// A memory object that gives out n blocks through the test's counting one
// and refuses every later request.
struct FailAfter {
    FailAfter(dtatest::CountingMemobj* inner, size_t n) : inner(inner), left(n)
    {
        mo.alloc = alloc;
        mo.free = release;
        mo.target = this;
    }
    static void* alloc(void* env, void* target, uint32_t len, const char* file, int32_t line)
    {
        auto* self = static_cast<FailAfter*>(target);
        if (self->left == 0)
            return nullptr;
        self->left--;
        rt_memobj* in = self->inner->get();
        return in->alloc(env, in->target, len, file, line);
    }
    static void release(void* env, void* target, void* p)
    {
        rt_memobj* in = static_cast<FailAfter*>(target)->inner->get();
        in->free(env, in->target, p);
    }
    dtatest::CountingMemobj* inner;
    size_t left;
    rt_memobj mo{};
};

// Refusing the n-th allocation, for every n the block asks for: -503 and
// nothing left behind.
TEST_F(Unpack, MemoryShortWhereverItIsAsked)
{
    std::vector<uint16_t> types(120, 2); // a type list beyond the local array, and strings
    BlockBuilder w(2, types, true);
    for (int i = 0; i < 120; i++)
        w.col(1).str("a").str(std::string(100, 'b'));
    const Exact e(w.block());
    for (size_t n = 0;; n++) {
        SCOPED_TRACE(n);
        FailAfter fa(&mem, n);
        int32_t code = 0;
        bdta3* b = bdta3_unpack_low(&env, &fa.mo, e.get(), 2, 1, &code);
        if (b != nullptr) {
            bdta3_free2(&env, &fa.mo, b);
            EXPECT_EQ(mem.live_count(), 0u);
            break;
        }
        EXPECT_EQ(code, -503);
        EXPECT_EQ(mem.live_count(), 0u);
    }
}

TEST_F(Unpack, EveryTruncationOfTheGoldenBlocks)
{
    for (const golden::Golden& g : golden::kAll) {
        SCOPED_TRACE(g.name);
        if (g.bytes[14] & BDTA3_PACK_ZLIB)
            continue; // below
        const auto full = bytes_of(g.bytes, g.len);
        bdta3* base = unpack_ok(full, g.extended, 64);
        ASSERT_NE(base, nullptr);
        const uint32_t rows = base->n_rows;
        for (uint32_t cut = BDTA3_PACK_HDR_LEN; cut < g.len; cut++) {
            SCOPED_TRACE(cut);
            std::vector<uint8_t> b(full.begin(), full.begin() + cut);
            poke(b, 6, cut);
            poke(b, 10, cut);
            int32_t code = 0;
            EXPECT_EQ(unpack(b, g.extended, 0, &code), nullptr);
            EXPECT_EQ(code, BDTA3_EC_BAD_BLOCK);
            EXPECT_EQ(append(base, b, g.extended, 64), BDTA3_EC_BAD_BLOCK);
            EXPECT_EQ(base->n_rows, rows);
        }
    }
}

TEST_F(Unpack, DamagedCompressedBodies)
{
    need_zlib();
    const auto full = bytes_of(golden::kExtendedZlib, sizeof golden::kExtendedZlib);
    // The stream cut anywhere: the decompressor's code or a short body.
    for (uint32_t cut = BDTA3_PACK_HDR_LEN; cut < full.size(); cut++) {
        SCOPED_TRACE(cut);
        std::vector<uint8_t> b(full.begin(), full.begin() + cut);
        poke(b, 6, cut);
        int32_t code = 0;
        EXPECT_EQ(unpack(b, true, 0, &code), nullptr);
        EXPECT_LT(code, 0);
    }
    // org_len below what the stream expands to (66 bytes): the expansion
    // does not fit its room, the decompressor's code.
    for (uint32_t org : {65u, 0u}) {
        SCOPED_TRACE(org);
        std::vector<uint8_t> b = full;
        poke(b, 10, org);
        int32_t code = 0;
        EXPECT_EQ(unpack(b, true, 0, &code), nullptr);
        EXPECT_EQ(code, CPR_FAILED);
        EXPECT_EQ(top_name(), "bdta3_unpack_low");
    }
    // org_len above it: the body ends where the stream does.  The room
    // asked for is never more than 77 stored bytes can expand to, however
    // large org_len says it is.
    mem.fail_from = 77 * 1032 + 1024 + 1;
    for (uint32_t org : {67u, 1000u, 0x7FFFFFFFu, UINT32_MAX}) {
        SCOPED_TRACE(org);
        std::vector<uint8_t> b = full;
        poke(b, 10, org);
        bdta3* got = unpack_ok(b, true);
        ASSERT_NE(got, nullptr);
        expect_extended_rows(got, 0);
    }
    mem.fail_from = UINT32_MAX;
    int32_t code = 0;
    // A damaged stream: zlib's check fails.
    std::vector<uint8_t> bad = full;
    bad[40] ^= 0x55;
    EXPECT_EQ(unpack(bad, true, 0, &code), nullptr);
    EXPECT_EQ(code, CPR_FAILED);
    EXPECT_EQ(top_name(), "bdta3_unpack_low");
}

// Without zlib (the library's start-up loaded it: it is put back after).
TEST_F(Unpack, WithoutZlibACompressedBlockIsRefused)
{
    const int32_t loads = cpr_dll_init_cnt;
    while (cpr_dll_init_cnt > 0)
        cpr_dll_deinit();
    ASSERT_EQ(cpr_zlib_loaded(), 0);
    int32_t code = 0;
    EXPECT_EQ(unpack(bytes_of(golden::kExtendedZlib, sizeof golden::kExtendedZlib), true, 0, &code), nullptr);
    EXPECT_EQ(code, CPR_NOT_LOADED);
    EXPECT_EQ(top_code(), CPR_NOT_LOADED);
    for (int32_t i = 0; i < loads; i++)
        cpr_dll_init(CPR_LOAD_ZLIB | CPR_LOAD_SNAPPY);
}

// One length of a golden block changed so that the block no longer holds
// what it says.
TEST_F(Unpack, MalformedFields)
{
    struct Case {
        const char* why;
        const uint8_t* base;
        size_t len;
        bool ext;
        size_t at;
        std::vector<uint8_t> bytes;
    };
    const uint8_t* x = golden::kExtended;
    const size_t xn = sizeof golden::kExtended;
    const Case cases[] = {
        {"string length negative", x, xn, true, 51, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"string length past the body", x, xn, true, 51, {0xFF, 0xFF, 0xFF, 0x7F}},
        {"last string's length one past the body", x, xn, true, 61, {0x11, 0, 0, 0}},
        {"blank count above 32,767", x, xn, true, 47, {0x00, 0x80, 0, 0}},
        {"blank count negative", x, xn, true, 47, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"decimal length 22 past the body", x, xn, true, 74, {22, 0, 0, 0}},
        {"blk_len below the header", x, xn, true, 6, {0x0E, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<uint8_t> b = bytes_of(c.base, c.len);
        memcpy(b.data() + c.at, c.bytes.data(), c.bytes.size());
        int32_t code = 0;
        EXPECT_EQ(unpack(b, c.ext, 8, &code), nullptr);
        EXPECT_EQ(code, BDTA3_EC_BAD_BLOCK);
        EXPECT_EQ(top_code(), BDTA3_EC_BAD_BLOCK);
        EXPECT_EQ(top_name(), "bdta3_unpack_low");
        // Appended onto a sound batch of the same shape: nothing changes.
        bdta3* base = unpack_ok(bytes_of(c.base, c.len), c.ext, 8);
        ASSERT_NE(base, nullptr);
        const uint32_t used = base->cols[0].data->str_used;
        EXPECT_EQ(append(base, b, c.ext, 8), BDTA3_EC_BAD_BLOCK);
        EXPECT_EQ(base->n_rows, bdta3_unpack_n_rows(c.base));
        EXPECT_EQ(base->cols[0].data->str_used, used);
    }
}

// More rows than the body holds status bytes for.
TEST_F(Unpack, RowsBeyondTheBody)
{
    std::vector<uint8_t> b = bytes_of(golden::kExtended, sizeof golden::kExtended);
    poke(b, 0, uint32_t{100});
    int32_t code = 0;
    EXPECT_EQ(unpack(b, true, 0, &code), nullptr);
    EXPECT_EQ(code, BDTA3_EC_BAD_BLOCK);
    EXPECT_EQ(mem.live_count(), 0u);
}

} // namespace rvi_t_bdta3_unpack_test
