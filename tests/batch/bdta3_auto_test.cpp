// The auto form of packed blocks: blocks worked out by hand for each flag
// and encoding the writer chooses, the trial cycle kept in the caller's
// state, appends at a start row, and the readers' refusals of damaged
// blocks.
#include "batch_fixture.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "batch/bdta3_auto.h"
#include "batch/bdta3_pack.h"
#include "batch/bdta3_unpack.h"
#include "calc/date_rec.h"
#include "calc/dec_text.h"
#include "calc/dec_value.h"
#include "containers/mo_block.h"
#include "cpr/cpr.h"
#include "types/dta_err.h"
#include "types/dta_var.h"

namespace rvi_t_bdta3_auto_test {

constexpr uint8_t kCanary = 0x5A;

template <typename T> void app(std::vector<uint8_t>& b, T v)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    b.insert(b.end(), p, p + sizeof v);
}

// A whole uncompressed auto block around a body.
std::vector<uint8_t> auto_block(uint32_t rows, uint16_t cols, const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> b;
    const auto len = static_cast<uint32_t>(15 + body.size());
    app(b, rows);
    app(b, cols);
    app(b, len);
    app(b, len);
    b.push_back(BDTA3_PACK_AUTO);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

class Auto : public batchtest::OwnedBatchTest {
  protected:
    void TearDown() override
    {
        rvi::containers::mo_block_free(&env, mo(), st.buf);
        rvi::containers::mo_block_free(&env, mo(), rst.buf);
        if (st.col_bitmap != every_col_)
            rvi::containers::mo_block_free(&env, mo(), st.col_bitmap);
        global_dta_var.compat_mode = 0;
        OwnedBatchTest::TearDown();
    }

    // The next block is past the trial blocks with compression off and
    // every column analysed: written uncompressed, whether zlib is there
    // or not.
    void steady()
    {
        st.n_blocks = 4;
        st.cpr_ratio = 0;
        st.auto_flags = 0;
        memset(every_col_, 0xFF, sizeof every_col_);
        if (st.col_bitmap == nullptr)
            st.col_bitmap = every_col_;
        else
            memset(st.col_bitmap, 0xFF, 1);
    }

    // The block of the auto writer for rows start .. start + n - 1 in a
    // buffer of cap bytes followed by canary bytes, which must survive.
    std::vector<uint8_t> pack(bdta3* b, uint32_t start, uint32_t n, uint32_t cap = 1u << 16, int32_t* rc_out = nullptr)
    {
        std::vector<uint8_t> buf(cap + 16, kCanary);
        uint32_t len = cap;
        const int32_t rc = bdta3_package_with_buf(&env, mo(), b, start, n, buf.data(), &len, 0, 2, &st);
        for (uint32_t i = cap; i < buf.size(); i++)
            EXPECT_EQ(buf[i], kCanary) << "written past the capacity at " << i;
        if (rc_out != nullptr)
            *rc_out = rc;
        else
            EXPECT_EQ(rc, 0);
        if (rc != 0)
            return {};
        buf.resize(len);
        return buf;
    }

    // A new batch from a block lying in a buffer of exactly its length.
    bdta3* unpack(const std::vector<uint8_t>& blk, uint32_t capacity = 0, int32_t* code_out = nullptr,
                  bdta3_auto_state* state = nullptr)
    {
        std::vector<uint8_t> exact(blk);
        int32_t code = 1;
        bdta3* b = keep(bdta3_unpack(&env, mo(), exact.data(), capacity, &code, state != nullptr ? state : &rst));
        if (code_out != nullptr) {
            *code_out = code;
        } else {
            EXPECT_EQ(code, 0);
            EXPECT_NE(b, nullptr);
        }
        return b;
    }
    int32_t append(bdta3* b, const std::vector<uint8_t>& blk, uint32_t start, uint32_t capacity)
    {
        std::vector<uint8_t> exact(blk);
        return bdta3_unpack_with_bdta(&env, mo(), b, exact.data(), start, nullptr, capacity, &rst);
    }

    // An integer column (INTEGER or BIGINT by type) of the values, status 1
    // or as given.
    bdta3* ints(uint16_t type, const std::vector<int64_t>& v, const std::vector<uint8_t>& status = {})
    {
        bdta3* b = keep(make({type}, static_cast<uint32_t>(v.size())));
        set_ints(b, 0, v, status);
        b->n_rows = static_cast<uint32_t>(v.size());
        return b;
    }
    static void set_ints(bdta3* b, uint16_t col, const std::vector<int64_t>& v, const std::vector<uint8_t>& status = {},
                         uint32_t at = 0)
    {
        bdta3_coldata* d = b->cols[col].data;
        for (size_t r = 0; r < v.size(); r++) {
            d->status[at + r] = status.empty() ? 1 : status[r];
            if (d->elem_size == 4) {
                const auto x = static_cast<int32_t>(v[r]);
                memcpy(d->values + 4 * (at + r), &x, 4);
            } else {
                memcpy(d->values + 8 * (at + r), &v[r], 8);
            }
        }
    }
    void set_strs(bdta3* b, uint16_t col, const std::vector<std::string>& v)
    {
        for (size_t r = 0; r < v.size(); r++) {
            b->cols[col].data->status[r] = 1;
            ASSERT_EQ(bdta3_col_assign_str(&env, mo(), &b->cols[col], static_cast<uint32_t>(r), v[r].data(),
                                           static_cast<uint32_t>(v[r].size()), 0),
                      0);
        }
    }
    static int64_t int_at(const bdta3* b, uint16_t col, uint32_t row)
    {
        const bdta3_coldata* d = b->cols[col].data;
        if (d->elem_size == 4) {
            int32_t x;
            memcpy(&x, d->values + 4 * row, 4);
            return x;
        }
        int64_t x;
        memcpy(&x, d->values + 8 * row, 8);
        return x;
    }
    // Every row of column col of a equal to the same row of b (from row
    // at in b): status, and the value of rows that carry one.
    static void expect_rows(const bdta3* a, const bdta3* b, uint16_t col, uint32_t n, uint32_t at = 0)
    {
        for (uint32_t r = 0; r < n; r++) {
            const uint8_t s = a->cols[col].data->status[r];
            ASSERT_EQ(b->cols[col].data->status[at + r], s) << "row " << r;
            if (s == 0)
                continue;
            if (a->cols[col].data->get == bdta3_get_str)
                ASSERT_EQ(text(cell(b, col, at + r)), text(cell(a, col, r))) << "row " << r;
            else
                ASSERT_EQ(int_at(b, col, at + r), int_at(a, col, r)) << "row " << r;
        }
    }

    bdta3_auto_state st{};  // the writer's
    bdta3_auto_state rst{}; // the readers'
    uint8_t every_col_[8] = {};
};

std::vector<int64_t> seq(int64_t from, uint32_t n)
{
    std::vector<int64_t> v(n);
    for (uint32_t k = 0; k < n; k++)
        v[k] = from + k;
    return v;
}

std::vector<int64_t> alternate(int64_t a, int64_t b, uint32_t n)
{
    std::vector<int64_t> v(n);
    for (uint32_t k = 0; k < n; k++)
        v[k] = k % 2 == 0 ? a : b;
    return v;
}

// ---------------------------------------------------------------- the flags

// Each flag and encoding the writer chooses, byte for byte, and the block
// read back row by row.
TEST_F(Auto, FlagsAndEncodingsByHand)
{
    struct Case {
        const char* why;
        uint16_t type;
        std::vector<int64_t> values;
        std::vector<uint8_t> status;
        std::vector<uint8_t> body;
    };
    auto body = [](uint16_t type, uint8_t flag, const std::function<void(std::vector<uint8_t>&)>& rest) {
        std::vector<uint8_t> b{static_cast<uint8_t>(type), flag};
        rest(b);
        return b;
    };
    const int64_t big = int64_t{1} << 62;
    std::vector<uint8_t> one_null(10, 1);
    one_null[3] = 0;
    std::vector<uint8_t> marker(10, 1);
    marker[3] = 5;
    std::vector<int64_t> late_wide = seq(0, 300);
    late_wide[290] = 70000;
    std::vector<int64_t> late_break = seq(0, 300);
    late_break[290] = 5;
    std::vector<uint8_t> last_null(10, 1); // past the statuses read eight at a time
    last_null[9] = 0;
    std::vector<uint8_t> last_marker(10, 1);
    last_marker[9] = 6;
    const Case cases[] = {
        {"200 INTEGER rows 5..204: a run from 5", 7, seq(5, 200), {},
         body(7, 0x0B, [](auto& b) { app(b, int32_t{5}); })},
        {"199 rows: too few to analyse, plain values", 7, seq(5, 199), {},
         body(7, 0x03, [](auto& b) { for (int32_t v = 5; v < 204; v++) app(b, v); })},
        {"300 BIGINT 7: one value", 8, std::vector<int64_t>(300, 7), {},
         body(8, 0x07, [](auto& b) { app(b, int64_t{7}); })},
        {"300 BIGINT 1000/66000: base 1000, deltas 0/65000", 8, alternate(1000, 66000, 300), {},
         body(8, 0x0F,
              [](auto& b) {
                  app(b, int64_t{1000});
                  for (int k = 0; k < 300; k++) app(b, uint16_t(k % 2 == 0 ? 0 : 65000));
              })},
        {"INTEGER 1000/66000 the same with an i32 base", 7, alternate(66000, 1000, 300), {},
         body(7, 0x0F,
              [](auto& b) {
                  app(b, int32_t{1000});
                  for (int k = 0; k < 300; k++) app(b, uint16_t(k % 2 == 0 ? 65000 : 0));
              })},
        {"1000/70000: a range above 65,533, plain", 8, alternate(1000, 70000, 300), {},
         body(8, 0x03, [](auto& b) { for (int k = 0; k < 300; k++) app(b, int64_t(k % 2 == 0 ? 1000 : 70000)); })},
        {"-2^62 and 2^62: the range does not wrap into a small one", 8, alternate(-big, big, 300), {},
         body(8, 0x03, [&](auto& b) { for (int k = 0; k < 300; k++) app(b, k % 2 == 0 ? -big : big); })},
        {"one NULL in 10: status bits", 7, seq(0, 10), one_null,
         body(7, 0x02,
              [](auto& b) {
                  b.push_back(0xF7);
                  b.push_back(0xFF); // bits past the last row are written as 1
                  for (int32_t v = 0; v < 10; v++)
                      if (v != 3) app(b, v);
              })},
        {"a bound marker: status bytes", 7, seq(0, 10), marker,
         body(7, 0x00,
              [&](auto& b) {
                  b.insert(b.end(), marker.begin(), marker.end());
                  for (int32_t v = 0; v < 10; v++) app(b, v);
              })},
        {"a range too wide only at row 290 (after a whole chunk of rows)", 7, late_wide, {},
         body(7, 0x03, [&](auto& b) { for (int64_t v : late_wide) app(b, int32_t(v)); })},
        {"a run broken at row 290: base and deltas", 7, late_break, {},
         body(7, 0x0F,
              [&](auto& b) {
                  app(b, int32_t{0});
                  for (int64_t v : late_break) app(b, uint16_t(v));
              })},
        {"a NULL in the last row", 7, seq(0, 10), last_null,
         body(7, 0x02,
              [](auto& b) {
                  b.push_back(0xFF);
                  b.push_back(0xFD);
                  for (int32_t v = 0; v < 9; v++) app(b, v);
              })},
        {"a bound marker in the last row", 7, seq(0, 10), last_marker,
         body(7, 0x00,
              [&](auto& b) {
                  b.insert(b.end(), last_marker.begin(), last_marker.end());
                  for (int32_t v = 0; v < 10; v++) app(b, v);
              })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        steady();
        bdta3* src = ints(c.type, c.values, c.status);
        const auto n = static_cast<uint32_t>(c.values.size());
        const auto blk = pack(src, 0, n);
        EXPECT_EQ(blk, auto_block(n, 1, c.body));
        bdta3* back = unpack(blk);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->n_rows, n);
        EXPECT_EQ(back->cols[0].all_not_null, c.body[1] & 1);
        expect_rows(src, back, 0, n);
    }
}

// 250 identical VARCHAR values: one value, and a reader stores it in
// every row; one different value makes the column plain.
TEST_F(Auto, SameStringIsOneValue)
{
    steady();
    bdta3* src = keep(make({2}, 250));
    src->n_rows = 250;
    set_strs(src, 0, std::vector<std::string>(250, "abc"));
    std::vector<uint8_t> body{2, 0x07};
    app(body, int32_t{0});
    app(body, int32_t{3});
    body.insert(body.end(), {'a', 'b', 'c'});
    const auto blk = pack(src, 0, 250);
    EXPECT_EQ(blk, auto_block(250, 1, body));
    bdta3* back = unpack(blk);
    ASSERT_NE(back, nullptr);
    expect_rows(src, back, 0, 250);
    EXPECT_NE(cell(back, 0, 0)->data, cell(back, 0, 249)->data) << "each row holds its own copy";

    ASSERT_EQ(bdta3_col_assign_str(&env, mo(), &src->cols[0], 249, "abd", 3, 0), 0);
    steady();
    const auto plain = pack(src, 0, 250);
    ASSERT_GT(plain.size(), 17u);
    EXPECT_EQ(plain[16], 0x03);
    expect_rows(src, unpack(plain), 0, 250);
}

// The values part of an encoded column, through the writer and the readers
// by name, byte for byte: one value, a run, base and deltas, a character
// value; each reader fills the rows it is given.
TEST_F(Auto, EncodedValuesByName)
{
    bdta3* i32 = ints(7, {1000, 66000, 1000, 66000}, {});
    bdta3* i64 = ints(8, {-5, -4, -3, -2}, {});
    bdta3* str = keep(make({2}, 4));
    set_strs(str, 0, {"ab  ", "ab  ", "ab  ", "ab  "});
    std::vector<uint8_t> out(64, 0xA5);
    uint32_t pos = 1;
    bdat3_pack_coldata_int_optimize(out.data(), &pos, &i32->cols[0], 0, 4, 1000, 0x0F);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 1, out.begin() + pos),
              (std::vector<uint8_t>{0xE8, 0x03, 0, 0, 0, 0, 0xE8, 0xFD, 0, 0, 0xE8, 0xFD}));
    EXPECT_EQ(out[pos], 0xA5);
    pos = 1;
    bdat3_pack_coldata_int64_optimize(out.data(), &pos, &i64->cols[0], 0, 4, -5, 0x0B);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 1, out.begin() + pos),
              (std::vector<uint8_t>{0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    pos = 1;
    ASSERT_EQ(bdta3_pack_coldata_optimize(out.data(), 2, &pos, &str->cols[0], 1, 3, 0, 0x07), 0);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 1, out.begin() + pos),
              (std::vector<uint8_t>{2, 0, 0, 0, 2, 0, 0, 0, 'a', 'b'}));
    EXPECT_EQ(bdta3_pack_coldata_optimize(out.data(), 11, &pos, &i32->cols[0], 0, 4, 0, 0x07), DTA_EC_INTERNAL);
    EXPECT_EQ(pos, 11u);

    bdta3* back = keep(make({7, 8, 2}, 6));
    const uint8_t deltas[] = {0x10, 0, 0, 0, 1, 0, 2, 0};
    pos = 0;
    EXPECT_EQ(bdta3_unpack_col_int_optimize(&env, mo(), &back->cols[0], 2, 2, deltas, &pos, 0x0F), 0);
    EXPECT_EQ(pos, 8u);
    EXPECT_EQ(int_at(back, 0, 2), 17);
    EXPECT_EQ(int_at(back, 0, 3), 18);
    const uint8_t run[] = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    pos = 0;
    EXPECT_EQ(bdta3_unpack_col_int64_optimize(&env, mo(), &back->cols[1], 0, 3, run, &pos, 0x0B), 0);
    EXPECT_EQ(pos, 8u);
    EXPECT_EQ(int_at(back, 1, 0), -2);
    EXPECT_EQ(int_at(back, 1, 2), 0);
    const uint8_t one[] = {1, 0, 0, 0, 3, 0, 0, 0, 'x', 'y', 'z'};
    memset(back->cols[2].data->status, 1, 6);
    pos = 0;
    EXPECT_EQ(bdta3_unpack_col_str_optimize(&env, mo(), &back->cols[2], 4, 2, one, &pos, 0x07), 0);
    EXPECT_EQ(pos, 11u);
    EXPECT_EQ(text(cell(back, 2, 4)), "xyz ");
    EXPECT_EQ(text(cell(back, 2, 5)), "xyz ");
}

// The shared string store: trailing blanks join the count; an empty value
// under compatibility mode 2 makes every row NULL.
TEST_F(Auto, DuplicateStringRules)
{
    bdta3* b = keep(make({2}, 4));
    memset(b->cols[0].data->status, 1, 4);
    ASSERT_EQ(bdta3_col_duplicate_str(&env, mo(), &b->cols[0], 1, 3, "ab   ", 5, 1), 0);
    for (uint32_t r = 1; r < 4; r++) {
        EXPECT_EQ(cell(b, 0, r)->len, 2u);
        EXPECT_EQ(cell(b, 0, r)->n_blanks, 4u);
    }
    // 250 empty strings travel as one empty value.
    steady();
    bdta3* src = keep(make({2}, 250));
    src->n_rows = 250;
    set_strs(src, 0, std::vector<std::string>(250, ""));
    const auto blk = pack(src, 0, 250);
    ASSERT_EQ(blk.size(), 15u + 2 + 8);
    global_dta_var.compat_mode = DTA_COMPAT_ORACLE;
    bdta3* back = unpack(blk);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->cols[0].all_not_null, 0);
    for (uint32_t r = 0; r < 250; r++)
        ASSERT_EQ(back->cols[0].data->status[r], 0) << r;
}

// ---------------------------------------------------------------- the cycle

// Block 4 keeps compression on only at a running ratio of 1 to 26, and the
// decision holds for the rest of the cycle.
TEST_F(Auto, DecisionAtBlockFour)
{
    const bool zlib = load_zlib();
    bdta3* src = ints(8, std::vector<int64_t>(1000, 42), {});
    src->cols[0].data->status[0] = 5; // flag 0: the values stay in the body, which deflates well
    struct Case {
        uint8_t ratio;
        bool on;
    };
    for (const Case& c : {Case{0, false}, Case{1, true}, Case{26, true}, Case{27, false}, Case{30, false}}) {
        SCOPED_TRACE(c.ratio);
        if (c.on && !zlib)
            continue;
        st.n_blocks = 3;
        st.cpr_ratio = c.ratio;
        st.auto_flags = 0;
        for (int block = 4; block <= 6; block++) {
            const auto blk = pack(src, 0, 1000);
            ASSERT_FALSE(blk.empty());
            EXPECT_EQ(blk[14], c.on ? BDTA3_PACK_AUTO | BDTA3_PACK_ZLIB : BDTA3_PACK_AUTO) << block;
            EXPECT_EQ(st.auto_flags & 1, c.on ? 1 : 0);
            expect_rows(src, unpack(blk), 0, 1000);
        }
    }
}

// The trial blocks measure: the first ratio as it is, later ones averaged;
// a body compressed to about 30 % leaves block 4 and on uncompressed, a
// body that deflates well keeps compressing.
TEST_F(Auto, TrialBlocksMeasureTheRatio)
{
    if (!load_zlib())
        GTEST_SKIP() << "zlib is not installed";
    struct Case {
        const char* why;
        uint32_t random_rows; // of 1000 DOUBLE rows, the rest 0
        bool keeps;
    };
    for (const Case& c : {Case{"well", 0, true}, Case{"about 30 %", 280, false}, Case{"not at all", 1000, false}}) {
        SCOPED_TRACE(c.why);
        bdta3* src = keep(make({11}, 1000));
        src->n_rows = 1000;
        uint64_t x = 0x9E3779B97F4A7C15ull;
        for (uint32_t r = 0; r < 1000; r++) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            const uint64_t v = r < c.random_rows ? x : 0;
            memcpy(src->cols[0].data->values + 8 * r, &v, 8);
            src->cols[0].data->status[r] = 1;
        }
        rvi::containers::mo_block_free(&env, mo(), st.col_bitmap);
        st = bdta3_auto_state{st.n_blocks, 0, 0, st.buf_size, st.buf, nullptr};
        st.n_blocks = 0;
        uint32_t want = 0;
        for (int block = 1; block <= 3; block++) {
            const auto blk = pack(src, 0, 1000);
            ASSERT_FALSE(blk.empty());
            uint32_t blk_len, org_len;
            memcpy(&blk_len, blk.data() + 6, 4);
            memcpy(&org_len, blk.data() + 10, 4);
            if (blk[14] & BDTA3_PACK_ZLIB) {
                const uint32_t r = blk_len * 100 / org_len;
                want = std::clamp<uint32_t>(want == 0 ? r : (r + want) / 2, 1, 100);
            }
            EXPECT_EQ(st.cpr_ratio, want) << "block " << block;
            expect_rows(src, unpack(blk), 0, 1000);
        }
        if (c.random_rows == 280) {
            EXPECT_GT(st.cpr_ratio, 26);
            EXPECT_LT(st.cpr_ratio, 40);
        }
        for (int block = 4; block <= 5; block++) {
            const auto blk = pack(src, 0, 1000);
            ASSERT_FALSE(blk.empty());
            EXPECT_EQ(blk[14], c.keeps ? BDTA3_PACK_AUTO | BDTA3_PACK_ZLIB : BDTA3_PACK_AUTO) << block;
        }
    }
}

// Block 256 is a trial block again; 257 starts a new cycle: ratio, flags
// and the column bits cleared.
TEST_F(Auto, NewCycleAt257)
{
    const bool zlib = load_zlib();
    bdta3* src = ints(11, std::vector<int64_t>(500, 0), {});
    for (uint16_t before : {uint16_t{255}, uint16_t{256}}) {
        SCOPED_TRACE(before + 1);
        st.n_blocks = before;
        st.cpr_ratio = 30;
        st.auto_flags = 0;
        const auto blk = pack(src, 0, 500);
        ASSERT_FALSE(blk.empty());
        EXPECT_EQ(st.n_blocks, before + 1);
        if (zlib) {
            EXPECT_EQ(blk[14], BDTA3_PACK_AUTO | BDTA3_PACK_ZLIB);
            uint32_t blk_len, org_len;
            memcpy(&blk_len, blk.data() + 6, 4);
            memcpy(&org_len, blk.data() + 10, 4);
            const uint32_t r = std::max<uint32_t>(blk_len * 100 / org_len, 1);
            // 256 averages with the cycle's ratio, 257 starts from nothing.
            EXPECT_EQ(st.cpr_ratio, before == 255 ? (r + 30) / 2 : r);
        } else {
            EXPECT_EQ(blk[14], BDTA3_PACK_AUTO);
            EXPECT_EQ(st.cpr_ratio, before == 255 ? 30 : 0);
        }
    }
    st.col_bitmap[0] = 0xFF;
    st.n_blocks = 256;
    st.auto_flags = 1;
    pack(src, 0, 500);
    EXPECT_EQ(st.col_bitmap[0], 0) << "a DOUBLE column earns no encoding";
    EXPECT_EQ(st.auto_flags, 0);
}

// After the trial blocks only the columns that earned an encoding are
// analysed: the others go with flag 0, status bytes and plain values.
TEST_F(Auto, ColumnsWithoutEncodingLeftOut)
{
    bdta3* src = keep(make({7, 7, 11}, 200));
    src->n_rows = 200;
    set_ints(src, 0, seq(0, 200));
    set_ints(src, 1, seq(10, 200));
    set_ints(src, 2, std::vector<int64_t>(200, 0));
    const auto first = pack(src, 0, 200);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(st.col_bitmap[0], 0x03) << "both runs earned their bit, DOUBLE did not";
    st.n_blocks = 4;
    st.auto_flags = 0;
    st.col_bitmap[0] = 0x01;
    const auto blk = pack(src, 0, 200);
    std::vector<uint8_t> body{7, 7, 11, 0x0B};
    app(body, int32_t{0});
    body.push_back(0x00);
    body.insert(body.end(), 200, uint8_t{1});
    for (int32_t v = 10; v < 210; v++)
        app(body, v);
    body.push_back(0x00);
    body.insert(body.end(), 200, uint8_t{1});
    body.insert(body.end(), 200 * 8, uint8_t{0});
    EXPECT_EQ(blk, auto_block(200, 3, body));
    bdta3* back = unpack(blk);
    ASSERT_NE(back, nullptr);
    expect_rows(src, back, 0, 200);
    expect_rows(src, back, 1, 200);
}

// A block that does not fit the caller's buffer is refused and nothing is
// written past it, compressed or not.
TEST_F(Auto, OneByteShortIsRefused)
{
    load_zlib();
    bdta3* src = ints(7, seq(5, 200), {});
    steady();
    const uint32_t exact = static_cast<uint32_t>(pack(src, 0, 200).size());
    ASSERT_EQ(exact, 21u);
    for (uint32_t cap : {exact - 1, 14u, 0u}) {
        for (bool trial : {false, true}) {
            SCOPED_TRACE(cap);
            steady();
            if (trial)
                st.n_blocks = 0;
            int32_t rc = 0;
            EXPECT_TRUE(pack(src, 0, 200, cap, &rc).empty());
            EXPECT_EQ(rc, DTA_EC_OUT_OF_MEMORY);
        }
    }
    steady();
    EXPECT_EQ(pack(src, 0, 200, exact).size(), exact);
    // Without a state there is no stream to write.
    std::vector<uint8_t> buf(64, kCanary);
    uint32_t len = 64;
    EXPECT_EQ(bdta3_package_with_buf_auto_mode(&env, mo(), src, 0, 200, buf.data(), &len, nullptr), DTA_EC_INTERNAL);
    EXPECT_EQ(buf, std::vector<uint8_t>(64, kCanary));
}

// ---------------------------------------------------------------- readers

// Blocks appended at a start row: status part and values land at rows 100
// on (plain values, a run, one string, status bits).
TEST_F(Auto, AppendAtStartRow)
{
    bdta3* a = keep(make({7, 2}, 100));
    a->n_rows = 100;
    set_ints(a, 0, seq(-50, 100));
    set_strs(a, 1, std::vector<std::string>(100, "first"));
    ASSERT_EQ(bdta3_col_assign_str(&env, mo(), &a->cols[1], 7, "other", 5, 0), 0);
    bdta3* b = keep(make({7, 2}, 250));
    b->n_rows = 250;
    set_ints(b, 0, seq(1000, 250));
    set_strs(b, 1, std::vector<std::string>(250, "abc"));
    bdta3* c = keep(make({7, 2}, 10));
    c->n_rows = 10;
    std::vector<uint8_t> st10(10, 1);
    st10[3] = 0;
    set_ints(c, 0, seq(7, 10), st10);
    set_strs(c, 1, std::vector<std::string>(10, "z"));

    steady();
    bdta3* batch = unpack(pack(a, 0, 100), 360);
    ASSERT_NE(batch, nullptr);
    steady();
    const auto run = pack(b, 0, 250);
    ASSERT_EQ(run.size(), 15u + 2 + 5 + 1 + 8 + 3);
    ASSERT_EQ(append(batch, run, 100, 360), 0);
    steady();
    ASSERT_EQ(append(batch, pack(c, 0, 10), 350, 360), 0);
    EXPECT_EQ(batch->n_rows, 360u);
    EXPECT_EQ(batch->row_counter, 260u);
    EXPECT_EQ(batch->cols[0].all_not_null, 0) << "the last block had a NULL";
    for (uint16_t col : {0, 1}) {
        expect_rows(a, batch, col, 100);
        expect_rows(b, batch, col, 250, 100);
        expect_rows(c, batch, col, 10, 350);
    }
    EXPECT_EQ(batch->cols[0].data->status[353], 0);
}

// The append's refusals: another column count, rows beyond the capacity,
// another type; none pushed, no row touched.  Decimal kinds pass as 9.
TEST_F(Auto, AppendRefusals)
{
    bdta3* base = ints(7, seq(0, 4), {});
    steady();
    bdta3* batch = unpack(pack(base, 0, 4), 8);
    ASSERT_NE(batch, nullptr);
    const uint32_t pushed = pushes();
    EXPECT_EQ(append(batch, auto_block(1, 2, {7, 7, 3, 1, 0, 0, 0, 3, 1, 0, 0, 0}), 4, 8), BDTA3_EC_COLS_DIFFER);
    EXPECT_EQ(append(batch, auto_block(5, 1, {7, 0x07, 1, 0, 0, 0}), 4, 8), BDTA3_EC_ROWS_BEYOND);
    EXPECT_EQ(append(batch, auto_block(1, 1, {8, 0x03, 1, 0, 0, 0, 0, 0, 0, 0}), 4, 8), BDTA3_EC_TYPE_DIFFERS);
    EXPECT_EQ(pushes(), pushed);
    EXPECT_EQ(batch->n_rows, 4u);
    EXPECT_EQ(batch->types[0], 7);

    // A DEC(24) batch takes a block whose column is DEC (9).
    xdec x;
    ASSERT_EQ(xdec_from_char(&x, "12.5", 4), 0);
    bdta3* d24 = keep(make({24}, 1));
    bdta3* d9 = keep(make({9}, 1));
    for (bdta3* b : {d24, d9}) {
        memcpy(b->cols[0].data->values, &x, sizeof x);
        b->cols[0].data->status[0] = 1;
        b->n_rows = 1;
    }
    steady();
    bdta3* d = unpack(pack(d24, 0, 1), 2);
    ASSERT_NE(d, nullptr);
    steady();
    EXPECT_EQ(append(d, pack(d9, 0, 1), 1, 2), 0);
    EXPECT_EQ(d->types[0], 9);
    EXPECT_EQ(d->n_rows, 2u);
}

// Damaged blocks are refused before a batch is made or a row appended.
TEST_F(Auto, DamagedBlocksRefused)
{
    std::vector<uint8_t> i32_7{7, 0, 0, 0};
    auto cat = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    std::vector<uint8_t> deltas{7, 0x0F, 1, 0, 0, 0};
    deltas.insert(deltas.end(), 2 * 200 - 1, 0);
    struct Case {
        const char* why;
        uint32_t rows;
        std::vector<uint8_t> body;
        int32_t code;
    };
    const Case cases[] = {
        {"one value on a DOUBLE column", 1, {11, 0x07, 0, 0, 0, 0, 0, 0, 0, 0}, DTA_EC_INTERNAL},
        {"one value on a BINARY column", 1, {17, 0x07, 0, 0, 0, 0, 0, 0, 0, 0}, DTA_EC_INTERNAL},
        {"encoding 4", 1, cat({7, 0x13}, i32_7), BDTA3_EC_BAD_BLOCK},
        {"flag bits 5-7", 1, cat({7, 0x23}, i32_7), BDTA3_EC_BAD_BLOCK},
        {"an encoding with NULLs", 1, cat({7, 0x06, 0x01}, i32_7), BDTA3_EC_BAD_BLOCK},
        {"status bits cut short", 10, {7, 0x02, 0xFF}, BDTA3_EC_BAD_BLOCK},
        {"status bytes cut short", 10, {7, 0x00, 1, 1, 1}, BDTA3_EC_BAD_BLOCK},
        {"plain values cut short", 2, cat({7, 0x03}, i32_7), BDTA3_EC_BAD_BLOCK},
        {"one value cut short", 2, {8, 0x07, 1, 0, 0, 0}, BDTA3_EC_BAD_BLOCK},
        {"deltas cut short", 200, deltas, BDTA3_EC_BAD_BLOCK},
        {"a string past the body", 3, {2, 0x07, 0, 0, 0, 0, 9, 0, 0, 0, 'a', 'b'}, BDTA3_EC_BAD_BLOCK},
        {"a negative blank count", 3, {2, 0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, BDTA3_EC_BAD_BLOCK},
        {"a type list past the body", 1, {}, BDTA3_EC_BAD_BLOCK},
    };
    bdta3* target = ints(7, seq(0, 1), {});
    steady();
    bdta3* batch = unpack(pack(target, 0, 1), 400);
    ASSERT_NE(batch, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const auto blk = auto_block(c.rows, 1, c.body);
        int32_t code = 0;
        EXPECT_EQ(unpack(blk, 0, &code), nullptr);
        EXPECT_EQ(code, c.code);
        if (c.body.size() > 0 && c.body[0] == 7) {
            EXPECT_EQ(append(batch, blk, 1, 400), c.code);
            EXPECT_EQ(batch->n_rows, 1u);
        }
    }
    // blk_len below the header.
    auto blk = auto_block(1, 1, cat({7, 0x03}, i32_7));
    memcpy(blk.data() + 6, "\x0E\x00\x00\x00", 4);
    int32_t code = 0;
    EXPECT_EQ(unpack(blk, 0, &code), nullptr);
    EXPECT_EQ(code, BDTA3_EC_BAD_BLOCK);
}

// What the form allows is read, however unlike a writer's: a type byte of
// no batch type (its section is its flag and statuses), a date no calendar
// has, an uncompressed block whose org_len is not its blk_len; a capacity
// below the rows gives no batch with code 0, as a block of no rows does.
TEST_F(Auto, FormsNoWriterMakesAreRead)
{
    // Type 250, status bits for 3 rows (1, 0, 1; the spare bits 1), no
    // values; then a DATE of month 13 and day 40.
    const std::vector<uint8_t> body = {250, 14, 0x02, 0xFD, 0x03, 0xE8, 0x07, 13, 40, 0, 0, 0, 0, 0, 0, 0xE8, 0x03,
                                       0xE8, 0x07, 1, 1, 0, 0, 0, 0, 0, 0, 0xE8, 0x03,
                                       0xE8, 0x07, 1, 1, 0, 0, 0, 0, 0, 0, 0xE8, 0x03};
    const auto blk = auto_block(3, 2, body);
    bdta3* b = unpack(blk, 6);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->types[0], 250);
    EXPECT_EQ(std::vector<uint8_t>(b->cols[0].data->status, b->cols[0].data->status + 3),
              (std::vector<uint8_t>{1, 0, 1}));
    EXPECT_EQ(b->cols[0].data->values, nullptr);
    zvtime want;
    zvtime_from_org_fmt(body.data() + 5, &want);
    EXPECT_EQ(memcmp(b->cols[1].data->values, &want, 13), 0);
    EXPECT_EQ(zvtime_get_month(want), 13);
    EXPECT_EQ(append(b, blk, 3, 6), 0);
    EXPECT_EQ(b->n_rows, 6u);

    for (uint32_t org : {0u, 22u, UINT32_MAX}) {
        SCOPED_TRACE(org);
        auto other = blk;
        memcpy(other.data() + 10, &org, 4);
        b = unpack(other);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->n_rows, 3u);
    }

    const uint32_t pushed = pushes();
    int32_t code = 1;
    EXPECT_EQ(unpack(blk, 2, &code), nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(pushes(), pushed);
}

// A compressed block expands into the state's buffer, kept and reused; a
// null state expands into a buffer of the call; the body ends where the
// expansion does, in the room org_len gives.
TEST_F(Auto, ExpansionBuffer)
{
    if (!load_zlib())
        GTEST_SKIP() << "zlib is not installed";
    bdta3* src = ints(8, std::vector<int64_t>(1000, 3), {});
    src->cols[0].data->status[1] = 6;
    const auto blk = pack(src, 0, 1000);
    ASSERT_EQ(blk[14], BDTA3_PACK_AUTO | BDTA3_PACK_ZLIB);
    uint32_t org_len;
    memcpy(&org_len, blk.data() + 10, 4);
    expect_rows(src, unpack(blk), 0, 1000);
    ASSERT_NE(rst.buf, nullptr);
    EXPECT_GE(rst.buf_size, org_len);
    uint8_t* kept = rst.buf;
    expect_rows(src, unpack(blk), 0, 1000);
    EXPECT_EQ(rst.buf, kept);
    const size_t live = mem.live_count();
    std::vector<uint8_t> exact(blk);
    int32_t code = 1;
    bdta3* b = bdta3_unpack(&env, mo(), exact.data(), 0, &code, nullptr);
    ASSERT_NE(b, nullptr);
    expect_rows(src, b, 0, 1000);
    bdta3_free2(&env, mo(), b);
    EXPECT_EQ(mem.live_count(), live) << "the expansion buffer of a call without a state is given back";
    // org_len above the expansion: the body ends where the stream does;
    // below it, the stream does not fit its room.  An org_len no stream of
    // this length can reach asks only for what it can.
    for (uint32_t more : {org_len + 1, UINT32_MAX}) {
        auto longer = blk;
        memcpy(longer.data() + 10, &more, 4);
        mem.fail_from = static_cast<uint32_t>(blk.size() - 15) * 1032 + 1024 + 1;
        expect_rows(src, unpack(longer), 0, 1000);
        mem.fail_from = UINT32_MAX;
    }
    auto shorter = blk;
    const uint32_t less = org_len - 1;
    memcpy(shorter.data() + 10, &less, 4);
    bdta3_auto_state fresh{};
    EXPECT_EQ(unpack(shorter, 0, &code, &fresh), nullptr);
    EXPECT_EQ(code, CPR_FAILED);
    rvi::containers::mo_block_free(&env, mo(), fresh.buf);
    auto broken = blk;
    broken[20] ^= 0xFF;
    EXPECT_EQ(unpack(broken, 0, &code), nullptr);
    EXPECT_LT(code, 0);
}

// Memory refused: the writer's column bits and body buffer, the readers'
// expansion buffer (its size then 0); each -503 with the failing call's name.
TEST_F(Auto, MemoryRefused)
{
    if (!load_zlib())
        GTEST_SKIP() << "zlib is not installed";
    bdta3* src = ints(8, std::vector<int64_t>(1000, 3), {});
    src->cols[0].data->status[1] = 6; // flag 0: a body that deflates well
    int32_t rc = 0;
    mem.fail = true; // no column bits
    EXPECT_TRUE(pack(src, 0, 1000, 1u << 16, &rc).empty());
    EXPECT_EQ(rc, DTA_EC_OUT_OF_MEMORY);
    EXPECT_EQ(top_name(), "bdta3_package_with_buf_auto_mode");
    mem.fail = false;
    mem.fail_from = 1000; // the bits, not the body buffer of a trial block
    st.n_blocks = 0;
    EXPECT_TRUE(pack(src, 0, 1000, 1u << 16, &rc).empty());
    EXPECT_EQ(rc, DTA_EC_OUT_OF_MEMORY);
    EXPECT_EQ(st.buf, nullptr);
    EXPECT_EQ(st.buf_size, 0u);
    mem.fail_from = UINT32_MAX;
    st.n_blocks = 0;
    const auto blk = pack(src, 0, 1000);
    ASSERT_EQ(blk[14], BDTA3_PACK_AUTO | BDTA3_PACK_ZLIB);

    bdta3* batch = unpack(blk, 2000);
    ASSERT_NE(batch, nullptr);
    rvi::containers::mo_block_free(&env, mo(), rst.buf);
    rst = bdta3_auto_state{};
    uint32_t org_len;
    memcpy(&org_len, blk.data() + 10, 4);
    mem.fail_from = org_len; // the expansion buffer only
    int32_t code = 0;
    EXPECT_EQ(unpack(blk, 0, &code), nullptr);
    EXPECT_EQ(code, DTA_EC_OUT_OF_MEMORY);
    EXPECT_EQ(top_name(), "bdta3_unpack_auto_mode");
    EXPECT_EQ(rst.buf_size, 0u);
    EXPECT_EQ(append(batch, blk, 1000, 2000), DTA_EC_OUT_OF_MEMORY);
    EXPECT_EQ(top_name(), "bdta3_unpack_with_bdta_auto_mode");
    EXPECT_EQ(batch->n_rows, 1000u);
    mem.fail_from = UINT32_MAX;
    ASSERT_EQ(append(batch, blk, 1000, 2000), 0);
    expect_rows(src, batch, 0, 1000, 1000);
}

// Blocks of the other forms go through the dispatching readers to the
// plain reader.
TEST_F(Auto, OtherFormsDispatched)
{
    bdta3* src = ints(7, seq(1, 3), {});
    std::vector<uint8_t> buf(64);
    uint32_t len = 64;
    ASSERT_EQ(bdta3_package_with_buf(&env, mo(), src, 0, 3, buf.data(), &len, 3, 0, nullptr), 0);
    buf.resize(len);
    bdta3* b = unpack(buf, 6);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(append(b, buf, 3, 6), 0);
    expect_rows(src, b, 0, 3);
    expect_rows(src, b, 0, 3, 3);
}

} // namespace rvi_t_bdta3_auto_test
