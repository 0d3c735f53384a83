// Key batches, block keys, buffer sizing, buffered copies, the static-hash
// optimisation's batches and the release of all-NULL buffered columns.
#include "tuple/hc_key.h"

#include <gtest/gtest.h>

#include <vector>

#include "batch/mem_quota.h"
#include "tuple/hc_node_fixture.h"

namespace rvi_t_hc_key_test { // own names: the test programs are unity builds

using hctest::HcTest;
using hctest::kNull;
using hctest::Node;

using HcKeyBatch = HcTest;

// Sizing by hand: S = row size + 48; R = K MiB / S; see each row's why.
TEST_F(HcKeyBatch, BufferSizingTable)
{
    // Type 2 counts 48 bytes here and type 7 counts 4, so with the fixed 48 a row of s100 takes
    // 100 bytes. s1000 comes to 912 + 40 + 48 = 1000, which keeps the divisions below easy to
    // check.
    const std::vector<uint16_t> s100 = {2, 7}; // 48 + 4 + 48
    std::vector<uint16_t> s1000(19, 2);        // 19 * 48 + 5 * 8 + 48
    s1000.insert(s1000.end(), 5, 8);
    struct Case {
        std::vector<uint16_t> types;
        uint16_t kind;
        uint32_t k, b, u;
        bool own_bigint_key;
        uint32_t row_size, rows;
        double mib;
        uint64_t limit;
        const char* why;
    };
    // With K = 1 and 1000-byte rows, R = 1048576 / 1000 = 1048. Batches of 640 give 1048 / 640 =
    // 1.6375, which rounds up to two batches, or 1280 rows, and the block grows to 1280000 bytes.
    // Batches of 1000 give 1.048, so R stays 1048 and the block keeps its 1.0 MiB. With U = 1 and
    // 100-byte rows the limit would be 10485 rows, less than one block, so it is raised to 41943.
    const Case cases[] = {
        {s100, 199, 4, 1000, 0, false, 100, 41943, 4.0, 41943, "q 41: no rounding; K above 3.99999"},
        {s100, 199, 4, 1000, 100, false, 100, 41943, 4.0, 1048576, "row limit U MiB / S"},
        {s100, 199, 4, 1000, 1, false, 100, 41943, 4.0, 41943, "row limit at least one block"},
        {s1000, 199, 1, 1000, 0, false, 1000, 1048, 1.0, 1048, "q 1, fraction 0.048: no rounding"},
        {s1000, 199, 1, 640, 0, false, 1000, 1280, 1280000 / 1048576.0, 1280, "fraction 0.6375: two batches"},
        {s1000, 221, 1, 2000, 0, false, 1000, 2000, 2000000 / 1048576.0, 2000, "R below B: one batch"},
        {s1000, 199, 4, 2000, 0, false, 1000, 4194, 4194000 / 1048576.0 > 4 ? 4194000 / 1048576.0 : 4.0, 4194,
         "q 2, fraction 0.097"},
        {s100, 252, 10, 1000, 0, false, 100, 65534, 6553400 / 1048576.0, 65534, "kind 252 capped at 65,534"},
        {s100, 252, 4, 1000, 0, false, 100, 41943, 4194300 / 1048576.0, 41943, "kind 252: K not a floor"},
        {s100, 199, 4, 1000, 0, true, 108, 38836, 4.0, 38836, "own-batch BIGINT key adds 8"},
        {s100, 199, 4, 0, 0, false, 100, 41943, 4.0, 41943, "batch size 0 taken as 1 (no division by 0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        bdta3* b = bdta3_create(&env, mo(), static_cast<uint16_t>(c.types.size()), c.types.data());
        ASSERT_NE(b, nullptr);
        Node nd(&env, mo(), c.kind);
        nd.key(1, 1, bfd_l4);
        // Only a key taken from the node's own batch widens the row: the BIGINT adds 8 bytes, so
        // 4194304 / 108 gives 38836 rows. The side key above is already among the batch's columns
        // and adds nothing.
        if (c.own_bigint_key) nd.key(0, 0, bfd_int64, 8, true);
        nd.ctx.blk_mib = c.k;
        nd.ctx.batch_rows = c.b;
        nd.ctx.buf_mib = c.u;
        hc_hash_buf_info info{};
        // A non-zero start value shows that the init call itself resets the count.
        info.n_buffered = 77;
        hc_hash_buf_info_init(&nd.n, b, &info);
        EXPECT_EQ(info.row_size, c.row_size);
        EXPECT_EQ(info.rows_per_blk, c.rows);
        EXPECT_DOUBLE_EQ(info.blk_mib, c.mib);
        EXPECT_EQ(info.row_limit, c.limit);
        EXPECT_EQ(info.n_buffered, 0u);
    }
}

// Both checks add the incoming batch's rows to those already held, and an exact fit still counts
// as room.
TEST_F(HcKeyBatch, FullnessTests)
{
    // The batches have no columns, because these checks need row counts only.
    bdta3* b = bdta3_create(&env, mo(), 0, nullptr);
    hc_hash_buf_info info{};
    info.row_limit = 10000;
    info.n_buffered = 9500;
    b->n_rows = 500;
    EXPECT_EQ(hc_left_buf_is_full(&info, b), 0);
    // 9500 + 500 is exactly the limit of 10000 and not yet full; one more row tips it over.
    b->n_rows = 501;
    EXPECT_EQ(hc_left_buf_is_full(&info, b), 1);
    bdta3* blk = bdta3_create(&env, mo(), 0, nullptr);
    blk->n_rows = 600;
    const uint32_t cap = 1000;
    b->n_rows = 400;
    EXPECT_EQ(hc_blk_is_not_full(&cap, blk, b), 1);
    // 600 + 400 fills the block's 1000 rows exactly and is accepted, while 401 would make 1001.
    b->n_rows = 401;
    EXPECT_EQ(hc_blk_is_not_full(&cap, blk, b), 0);
}

// A key batch borrows the side's key columns; the left key survives the
// right child's advance, the right key follows it only when re-attached;
// own-batch key columns stay on the own batch.
TEST_F(HcKeyBatch, KeyBatchesShareColumnsAndReattach)
{
    auto three = [&](int64_t base) {
        return batch({7, 7, 8}, 4, [=](uint16_t c, uint32_t r) { return base + 10 * c + r; });
    };
    bdta3* lb = three(100);
    bdta3* rb = three(200);
    bdta3* own = three(900);
    // The key batch holds a pointer to this map, not a copy, so the vector has to outlive lk.
    std::vector<uint16_t> lmap = {3, 2, 1, 0};
    lb->cols[0].row_map = lmap.data();
    Node nd(&env, mo(), 199);
    // The two lists name different columns for key 0 (left 0, right 1), so a mix-up of the lists
    // shows in the pointers compared below. Key 2 comes from the own batch for both sides.
    nd.key(0, 1, bfd_l4).key(2, 2, bfd_int64, 8).key(1, 1, bfd_l4, 7, true);
    nd.n.own = own;
    nd.l.cur = lb;
    nd.r.cur = rb;
    bdta3* lk = hc_create_key(&nd.n, 'L');
    bdta3* rk = hc_create_key(&nd.n, 'R');
    ASSERT_NE(lk, nullptr);
    ASSERT_NE(rk, nullptr);
    EXPECT_EQ(lk->n_cols, 3);
    // The types follow the key order 7, 8, 7, not the batch's column order 7, 7, 8.
    EXPECT_EQ(std::vector<uint16_t>(lk->types, lk->types + 3), (std::vector<uint16_t>{7, 8, 7}));
    const bdta3_col* want_l[] = {&lb->cols[0], &lb->cols[2], &own->cols[1]};
    const bdta3_col* want_r[] = {&rb->cols[1], &rb->cols[2], &own->cols[1]};
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(lk->cols[k].data, want_l[k]->data);
        EXPECT_EQ(rk->cols[k].data, want_r[k]->data);
        EXPECT_EQ(lk->cols[k].attached, 1u);
    }
    EXPECT_EQ(lk->cols[0].row_map, lmap.data()) << "side column with its row map";
    EXPECT_EQ(lk->cols[2].row_map, nullptr) << "own column without";

    bdta3* rb2 = three(300);
    // Changing the child's current batch does not touch key batches already made. They keep the
    // old column pointers until they are re-attached, so the re-attach has to follow each advance
    // of the right child before the right key is read.
    nd.r.cur = rb2;
    EXPECT_EQ(lk->cols[0].data, lb->cols[0].data);
    EXPECT_EQ(rk->cols[0].data, rb->cols[1].data) << "still the old batch";
    hc_right_key_reattach_right_child(&nd.n, rk);
    EXPECT_EQ(rk->cols[0].data, rb2->cols[1].data);
    EXPECT_EQ(rk->cols[1].data, rb2->cols[2].data);
    EXPECT_EQ(rk->cols[2].data, own->cols[1].data) << "own-batch column left as it is";

    // Kind 252: the left list over the buffered batch.
    nd.n.kind = 252;
    nd.n.buffered = lb;
    bdta3* k252 = hc_create_key(&nd.n, 'L');
    ASSERT_NE(k252, nullptr);
    EXPECT_EQ(k252->cols[0].data, lb->cols[0].data);
    // Other kinds and a missing batch: none.
    nd.n.kind = 223;
    EXPECT_EQ(hc_create_key(&nd.n, 'L'), nullptr);
    nd.n.kind = 199;
    nd.l.cur = nullptr;
    EXPECT_EQ(hc_create_key(&nd.n, 'L'), nullptr);
    // The left batch is put back first, so that the failed allocation is the one reason left for a
    // null result.
    nd.l.cur = lb;
    mem.fail = true;
    EXPECT_EQ(hc_create_key(&nd.n, 'L'), nullptr);
    mem.fail = false;
}

// Each 'R' output column takes its data from the right child's current batch and its own slice of
// one shared row map array; the slices are numbered over the 'R' columns alone.
TEST_F(HcKeyBatch, OutputColumnsReattachWithRowMapSlices)
{
    bdta3* rb = batch({7, 7}, 4, [](uint16_t c, uint32_t r) { return c * 10 + r; });
    bdta3* out = bdta3_create(&env, mo(), 3, std::vector<uint16_t>{7, 7, 7}.data());
    const uint16_t cols[] = {0, 1, 0};
    const char sides[] = {'L', 'R', 'R'};
    // Two 'R' columns times a batch size of 4 need 8 entries.
    std::vector<uint16_t> maps(8);
    Node nd(&env, mo(), 199);
    nd.ctx.batch_rows = 4;
    nd.r.cur = rb;
    nd.n.n_out = 3;
    nd.n.out_cols = cols;
    nd.n.out_sides = sides;
    nd.n.out = out;
    // Output column 1 is the first 'R' column and gets slice 0, since the 'L' column before it
    // uses up no slice. Output column 2 then starts at entry 1 * 4.
    hc_bdta_reattach_right_child(&nd.n, maps.data());
    EXPECT_EQ(out->cols[0].data, nullptr) << "'L' column untouched";
    EXPECT_EQ(out->cols[1].data, rb->cols[1].data);
    EXPECT_EQ(out->cols[1].row_map, maps.data());
    EXPECT_EQ(out->cols[2].data, rb->cols[0].data);
    EXPECT_EQ(out->cols[2].row_map, maps.data() + 4) << "second 'R' column: slice 1 of B entries";
}

// The node kind decides which of the two key lists is handed out; a kind without keys gets a zero
// count and null pointers.
TEST_F(HcKeyBatch, KeyInfoByKind)
{
    Node nd(&env, mo(), 199);
    nd.key(0, 1, bfd_l4).key(2, 3, bfd_l4);
    struct Case {
        uint16_t kind;
        int list; // 1, 2, 0: none
    };
    const Case cases[] = {{199, 1}, {221, 1}, {268, 1}, {223, 2}, {227, 1}, {228, 1}, {229, 1},
                          {230, 2}, {252, 2}, {251, 0}, {266, 0}, {701, 0}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        nd.n.kind = c.kind;
        // Starts at 9 so that the zero expected for kinds without keys must have been written by
        // the call.
        uint16_t n = 9;
        const hc_key_col* keys = nullptr;
        const uint16_t* types = nullptr;
        hc_get_key_info(&nd.n, &n, &keys, &types);
        if (c.list == 0) {
            EXPECT_EQ(n, 0);
            EXPECT_EQ(keys, nullptr);
            EXPECT_EQ(types, nullptr);
            continue;
        }
        EXPECT_EQ(n, 2);
        // The call hands out the node's own arrays, not copies, so the pointers are good only as
        // long as the node's vectors are not resized.
        EXPECT_EQ(keys, c.list == 1 ? nd.k1.data() : nd.k2.data());
        EXPECT_EQ(types, nd.types.data());
    }
    uint16_t n = 0;
    hc_key_col keys[2];
    uint16_t types[2];
    // Filling with 0xFF makes each field checked below prove that it was set, the zero ones
    // included.
    std::memset(keys, 0xFF, sizeof keys);
    // The argument is the index of the first of two adjacent INTEGER columns, so 5 gives columns 5
    // and 6.
    hc_get_key_info_for_opt(5, &n, keys, types);
    EXPECT_EQ(n, 2);
    for (int e = 0; e < 2; e++) {
        EXPECT_EQ(keys[e].source, 0);
        EXPECT_EQ(keys[e].col, 5 + e);
        EXPECT_EQ(keys[e].extra, 0u);
        EXPECT_EQ(types[e], 7);
    }
    // Each predicate depends on one bit of the mask: bit 0 here, then bit 2, then bit 3. The first
    // value of each pair sets the other three low bits and must give 0; the second sets that bit
    // alone.
    EXPECT_EQ(hc_cmp_is_opt_for_grp_disintct(0xE), 0);
    EXPECT_EQ(hc_cmp_is_opt_for_grp_disintct(0x1), 1);
    EXPECT_EQ(hc_cmp_is_opt_for_grp(0xB), 0);
    EXPECT_EQ(hc_cmp_is_opt_for_grp(0x4), 1);
    EXPECT_EQ(hc_cmp_is_opt_for_disintct(0x7), 0);
    EXPECT_EQ(hc_cmp_is_opt_for_disintct(0x8), 1);
}

// The block key attaches the buffered copy's key columns and copies the
// own-batch ones, appending at each further batch.
TEST_F(HcKeyBatch, BlockKeyCopiesOwnColumnsAndAttachesTheRest)
{
    bdta3* lb = batch({7, 7}, 3, [](uint16_t c, uint32_t r) { return 10 * c + r; });
    bdta3* copy = batch({7, 7}, 6, [](uint16_t c, uint32_t r) { return 500 + 10 * c + r; });
    bdta3* own = batch({7}, 3, [](uint16_t, uint32_t r) { return 70 + r; });
    Node nd(&env, mo(), 199);
    nd.key(1, 1, bfd_l4).key(0, 0, bfd_l4, 7, true);
    nd.n.own = own;
    nd.l.cur = lb;
    bdta3* blk = nullptr;
    // A null block pointer asks for a new block key with room for 10 rows; a non-null one is
    // appended to.
    ASSERT_EQ(hc_create_blk_key(mo(), &nd.n, 10, copy, &blk), 0);
    ASSERT_NE(blk, nullptr);
    // The count is 3, not the 6 rows of the buffered copy the side key is attached to.
    EXPECT_EQ(blk->n_rows, 3u);
    EXPECT_EQ(blk->cols[0].data, copy->cols[1].data);
    EXPECT_EQ(blk->cols[1].attached, 0u);
    EXPECT_EQ(blk->cols[1].data->capacity, 10u);
    // The own batch is overwritten in place with 80, 81, 82. The first three rows of the block key
    // must still read 70 to 72, which holds only because they were copied.
    for (int32_t v = 70; v < 73; v++) set(own, 0, v - 70, v + 10);
    bdta3* first = blk;
    ASSERT_EQ(hc_create_blk_key(mo(), &nd.n, 10, copy, &blk), 0);
    EXPECT_EQ(blk, first);
    EXPECT_EQ(blk->n_rows, 6u);
    std::vector<int32_t> got;
    for (uint32_t r = 0; r < 6; r++) got.push_back(int_at(blk, 1, r));
    EXPECT_EQ(got, (std::vector<int32_t>{70, 71, 72, 80, 81, 82}));
    // Kind 252 takes the saved batch's rows when the plan says so.
    nd.n.kind = 252;
    nd.n.use_saved = 1;
    // Kind 252 reads the second key list, so it is given the same keys as the first. The refresh
    // that follows takes the array pointers again, since assigning a vector may move its storage.
    nd.k2 = nd.k1;
    nd.refresh();
    bdta3* saved = batch({7, 7}, 2, [](uint16_t, uint32_t r) { return r; });
    nd.n.saved = saved;
    bdta3* blk2 = nullptr;
    ASSERT_EQ(hc_create_blk_key(mo(), &nd.n, 10, copy, &blk2), 0);
    // Two rows come from the saved batch, although the left child's current batch has three.
    EXPECT_EQ(blk2->n_rows, 2u);
    // No memory: -503 under the block key's name.
    mem.fail = true;
    // Emptied so that the name on top afterwards can only come from the call being tested.
    zverr_stk_clear(&env);
    bdta3* none = nullptr;
    EXPECT_EQ(hc_create_blk_key(mo(), &nd.n, 10, copy, &none), -503);
    EXPECT_EQ(top_name(), "hc_create_blk_key");
    EXPECT_EQ(none, nullptr);
    mem.fail = false;
}

// A null buffer makes a new one and a given buffer is appended to. A column's all_not_null flag
// holds only if it was set for each batch copied in.
TEST_F(HcKeyBatch, BufferedCopyAppendsAndCombinesAllNotNull)
{
    bdta3* s1 = batch({7, 8}, 3, [](uint16_t c, uint32_t r) { return c == 1 && r == 1 ? kNull : 10 * c + r; });
    s1->cols[0].all_not_null = 1;
    // Logical row 0 is physical row 2, so a copy in logical order starts with the value 2. The
    // rows are then in place and the copy needs no row map.
    std::vector<uint16_t> rev = {2, 1, 0};
    s1->cols[0].row_map = rev.data();
    bdta3* buf = hc_left_bdta_get(&env, mo(), 10, s1, nullptr);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(buf->n_rows, 3u);
    EXPECT_EQ(buf->cols[0].all_not_null, 1);
    EXPECT_EQ(buf->cols[1].all_not_null, 0);
    EXPECT_EQ(buf->cols[0].attached, 0u);
    EXPECT_EQ(buf->cols[0].row_map, nullptr);
    EXPECT_EQ(buf->cols[0].data->capacity, 10u);
    EXPECT_EQ(int_at(buf, 0, 0), 2) << "copied in logical order";
    EXPECT_EQ(buf->cols[1].data->status[1], 0);
    // Column 1 has no NULL in this batch and its flag is set below, yet the NULL from the first
    // batch keeps the buffer's flag at 0. Column 0 goes the other way, from 1 to 0.
    bdta3* s2 = batch({7, 8}, 2, [](uint16_t c, uint32_t r) { return c == 0 && r == 0 ? kNull : 100 + r; });
    s2->cols[1].all_not_null = 1;
    EXPECT_EQ(hc_left_bdta_get(&env, mo(), 10, s2, buf), buf);
    EXPECT_EQ(buf->n_rows, 5u);
    EXPECT_EQ(buf->cols[0].all_not_null, 0);
    EXPECT_EQ(buf->cols[1].all_not_null, 0);
    EXPECT_EQ(int_at(buf, 0, 4), 101);
    // Row 3 of the buffer is row 0 of s2, the NULL cell, placed after the three rows of s1.
    EXPECT_EQ(buf->cols[0].data->status[3], 0);
    mem.fail = true;
    EXPECT_EQ(hc_left_bdta_get(&env, mo(), 10, s1, nullptr), nullptr);
    mem.fail = false;
}

// Source rows travel with two extra INTEGER columns, which later serve as the key.
TEST_F(HcKeyBatch, OptimisationBatchesCarryTwoValues)
{
    bdta3* src = batch({7, 8}, 10, [](uint16_t c, uint32_t r) { return 1000 * c + r; });
    // Both arrays are indexed by source row, not by position in the selection: selecting rows 4
    // and 7 must bring 104 and 107 from a, and 204 and 207 from b.
    std::vector<uint32_t> a(10), b(10);
    for (uint32_t i = 0; i < 10; i++) {
        a[i] = 100 + i;
        b[i] = 200 + i;
    }
    const uint32_t sel[] = {4, 7};
    bdta3* buf = hc_left_bdta_get_for_opt(&env, mo(), 12, src, nullptr, a.data(), b.data(), sel, 2);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(buf->n_cols, 4);
    EXPECT_EQ(std::vector<uint16_t>(buf->types, buf->types + 4), (std::vector<uint16_t>{7, 8, 7, 7}));
    EXPECT_EQ(buf->n_rows, 2u);
    EXPECT_EQ(int_at(buf, 0, 0), 4);
    EXPECT_EQ(int_at(buf, 0, 1), 7);
    EXPECT_EQ(int_at(buf, 2, 0), 104);
    EXPECT_EQ(int_at(buf, 2, 1), 107);
    EXPECT_EQ(int_at(buf, 3, 0), 204);
    EXPECT_EQ(int_at(buf, 3, 1), 207);
    EXPECT_EQ(buf->cols[2].all_not_null, 1);
    EXPECT_EQ(buf->cols[3].data->status[1], 1);
    // All rows: the values as one block, after the rows already there.
    ASSERT_EQ(hc_left_bdta_get_for_opt(&env, mo(), 12, src, buf, a.data(), b.data(), sel, 10), buf);
    EXPECT_EQ(buf->n_rows, 12u);
    EXPECT_EQ(int_at(buf, 0, 2), 0);
    EXPECT_EQ(int_at(buf, 0, 11), 9);
    EXPECT_EQ(int_at(buf, 2, 11), 109);
    EXPECT_EQ(int_at(buf, 3, 2), 200);
    // A full buffer takes no more rows (the value columns are written
    // directly): refused, nothing written.
    const uint32_t one[] = {0};
    EXPECT_EQ(hc_left_bdta_get_for_opt(&env, mo(), 12, src, buf, a.data(), b.data(), one, 1), nullptr);
    EXPECT_EQ(buf->n_rows, 12u);

    std::vector<uint16_t> rev(10);
    for (uint16_t i = 0; i < 10; i++) rev[i] = static_cast<uint16_t>(9 - i);
    src->cols[1].row_map = rev.data();
    // Unlike the buffered copy, the envelope attaches the source columns together with their row
    // maps. Only the two extra columns have storage of its own, sized by the last argument.
    bdta3* env_b = hc_envelop_child_bdta_for_opt(&env, mo(), src, 16);
    ASSERT_NE(env_b, nullptr);
    EXPECT_EQ(env_b->n_cols, 4);
    EXPECT_EQ(env_b->n_rows, 10u);
    EXPECT_EQ(env_b->cols[1].data, src->cols[1].data);
    EXPECT_EQ(env_b->cols[1].row_map, rev.data());
    EXPECT_EQ(env_b->cols[3].data->capacity, 16u);
    EXPECT_EQ(env_b->cols[3].all_not_null, 1);
    // Its key: the two extra columns.
    Node nd(&env, mo(), 199);
    uint16_t n = 0;
    // The source has two columns, so the extra ones are columns 2 and 3. The key list is written
    // straight into the node's own arrays, and it has to be there before the block key is made.
    hc_get_key_info_for_opt(2, &n, nd.n.opt_keys, nd.n.opt_types);
    bdta3* blk = nullptr;
    ASSERT_EQ(hc_create_blk_key_for_opt(mo(), &nd.n, nullptr, env_b, &blk), 0);
    EXPECT_EQ(blk->n_rows, 10u);
    EXPECT_EQ(blk->cols[0].data, env_b->cols[2].data);
    EXPECT_EQ(blk->cols[1].data, env_b->cols[3].data);
    env_b->n_rows = 3;
    // With an existing block this call takes over the envelope's row count, giving 3 and not 10 +
    // 3. The columns are attached, so nothing is appended as in hc_create_blk_key.
    ASSERT_EQ(hc_create_blk_key_for_opt(mo(), &nd.n, nullptr, env_b, &blk), 0);
    EXPECT_EQ(blk->n_rows, 3u);
    mem.fail = true;
    bdta3* none = nullptr;
    EXPECT_EQ(hc_create_blk_key_for_opt(mo(), &nd.n, nullptr, env_b, &none), -503);
    mem.fail = false;

    // A type list of 4,096 entries holds at most 4,094 source columns.
    std::vector<uint16_t> wide(4095, 7);
    bdta3* big = make(wide, 1);
    ASSERT_NE(big, nullptr);
    zverr_stk_clear(&env);
    EXPECT_EQ(hc_envelop_child_bdta_for_opt(&env, mo(), big, 4), nullptr);
    EXPECT_EQ(top_code(), -543);
    EXPECT_EQ(top_name(), "hc_envelop_child_bdta_for_opt");
    // Lowering the count in place gives the largest source that fits, 4094 + 2 = 4096.
    big->n_cols = 4094;
    bdta3* ok = hc_envelop_child_bdta_for_opt(&env, mo(), big, 4);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->n_cols, 4096);
}

// All-NULL buffered columns give their value block back once, on a pool
// object only, with the quota and the row limit credited once.
TEST_F(HcKeyBatch, NullColumnsReleasedOnceOnAPool)
{
    hc_init_hj_buf(100);
    // Takes 1.0 MiB of the quota, so that the release below has something to be credited against.
    ASSERT_EQ(hc_alloc_global_hj_buf(0, 1.0), 1);
    // col 0 all NULL; col 1 one value; col 2 NULLs and high markers (2);
    // col 3 all NULL but attached; col 4 all NULL VARCHAR with markers 2.
    bdta3* buf = batch({7, 7, 7, 7, 2}, 1000, [](uint16_t c, uint32_t r) { return c == 1 && r == 999 ? 5 : kNull; });
    for (uint32_t r = 0; r < 1000; r += 2) {
        buf->cols[2].data->status[r] = 2;
        buf->cols[4].data->status[r] = 2;
    }
    // An attached column's value block belongs to another batch, so it must stay even when all its
    // cells are NULL.
    buf->cols[3].attached = 1;
    hc_hash_buf_info info{};
    info.row_size = 100;
    info.row_limit = 5000;

    rt_memobj heap_like = *mo();
    heap_like.type = RT_MEMOBJ_HEAP;
    EXPECT_EQ(hc_free_null_coldata_if_necessary(&env, &heap_like, &info, buf), 0);
    EXPECT_NE(buf->cols[0].data->values, nullptr) << "heap-backed object: nothing";

    mo()->type = RT_MEMOBJ_POOL;
    // Counted just before the release, so the drop of 2 is one value block each for columns 0 and
    // 2.
    const size_t live = mem.live_count();
    void* status0 = buf->cols[0].data->status;
    EXPECT_EQ(hc_free_null_coldata_if_necessary(&env, mo(), &info, buf), 0);
    EXPECT_EQ(mem.live_count(), live - 2);
    for (int c : {0, 2}) {
        EXPECT_EQ(buf->cols[c].data->block, nullptr) << c;
        EXPECT_EQ(buf->cols[c].data->values, nullptr) << c;
    }
    EXPECT_EQ(buf->cols[0].data->status, status0) << "status bytes kept";
    for (int c : {1, 3, 4}) EXPECT_NE(buf->cols[c].data->values, nullptr) << c;
    double p0 = 0, p1 = 0;
    hc_get_global_hj_used_size(&p0, &p1);
    // Two INTEGER columns of 1000 rows give back 2 * 1000 * 4 = 8000 bytes. At 100 bytes a row
    // that also makes room for 80 more rows in the limit.
    EXPECT_DOUBLE_EQ(p0, 1.0 - 8000 / 1048576.0);
    EXPECT_EQ(info.row_limit, 5000u + 80u);
    // A second call finds nothing more to give back.
    EXPECT_EQ(hc_free_null_coldata_if_necessary(&env, mo(), &info, buf), 0);
    hc_get_global_hj_used_size(&p0, &p1);
    EXPECT_DOUBLE_EQ(p0, 1.0 - 8000 / 1048576.0);
    EXPECT_EQ(info.row_limit, 5080u);
    EXPECT_EQ(mem.live_count(), live - 2);
    mo()->type = RT_MEMOBJ_HEAP;
    // Returns what is still booked, p0 as last read, not the 1.0 MiB first taken, since 8000 bytes
    // of it were already credited. This comes before the quota itself is destroyed.
    hc_free_global_hj_buf(0, p0);
    hc_destroy_hj_buf();
}

} // namespace rvi_t_hc_key_test
