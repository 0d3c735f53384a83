// Batch key folds: the three combinations, the scratch bound, failing
// folds, the child folds by node kind, NULL marking and the FNV-1a
// selector, against folds worked out by hand and by brute force.
#include "tuple/hc_batch_fold.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "tuple/bfd_select.h"
#include "tuple/hc_fold.h"
#include "tuple/hc_node_fixture.h"

namespace rvi_t_hc_batch_fold_test { // own names: the test programs are unity builds

using hctest::HcTest;
using hctest::kNull;
using hctest::Node;

constexpr uint32_t P = 16777619u;
constexpr uint32_t kFill = 0x5A5A5A5Au;

using HcBatchFold = HcTest;

// FNV-1a combination of a further fold, as the rule states it.
uint32_t fnv_mix(uint32_t h, uint32_t f)
{
    for (int s = 0; s < 32; s += 8) h = (h ^ (f >> s & 0xFFu)) * P;
    return h;
}

int32_t g_fail_calls = 0;
int32_t failing_fold(exec_env*, const bdta3_col*, uint32_t, uint32_t*)
{
    g_fail_calls++;
    return -77;
}

TEST_F(HcBatchFold, ShiftAndXorModesCombineKeyColumns)
{
    // Columns 0..2 hold (5, 7, 9) on row 0 and (1, 0, 2) on row 1.
    const int64_t v[3][2] = {{5, 1}, {7, 0}, {9, 2}};
    bdta3* b = batch({7, 7, 7}, 2, [&](uint16_t c, uint32_t r) { return v[c][r]; });
    const bfd_fold_fn f[] = {bfd_l4, bfd_l4, bfd_l4};
    struct Case {
        bool xor_mode;
        std::vector<uint16_t> keys; // empty: no key list, every column
        uint32_t row0, row1;
        const char* why;
    };
    const Case cases[] = {
        {false, {0, 1}, 0x050007D8u, 1u * P ^ 0u, "f0 * 16777619 ^ f1"},
        {false, {1}, 7u, 0u, "one key: the column's fold"},
        {false, {2, 0}, 9u * P ^ 5u, 2u * P ^ 1u, "key order, not column order"},
        {false, {}, (5u * P ^ 7u) * P ^ 9u, (1u * P ^ 0u) * P ^ 2u, "no list: every column"},
        {true, {0, 1, 2}, 5u ^ 7u ^ 1u ^ 9u ^ 2u, 1u ^ 0u ^ 1u ^ 2u ^ 2u, "f0 ^ f1 ^ 1 ^ f2 ^ 2"},
        {true, {}, 5u ^ 7u ^ 1u ^ 9u ^ 2u, 1u ^ 0u ^ 1u ^ 2u ^ 2u, "no list in XOR mode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<uint32_t> out(3, kFill);
        int32_t code = 1;
        const uint16_t* keys = c.keys.empty() ? nullptr : c.keys.data();
        auto fn = c.xor_mode ? hc_batch_calc_fold_xor : hc_batch_calc_fold;
        EXPECT_EQ(fn(&env, mo(), b, static_cast<uint16_t>(c.keys.size()), keys, f, out.data(), &code), out.data());
        EXPECT_EQ(code, 0);
        EXPECT_EQ(out[0], c.row0);
        EXPECT_EQ(out[1], c.row1);
        EXPECT_EQ(out[2], kFill) << "nothing past the rows";
    }
    // A key naming a column outside the batch is an internal error.
    std::vector<uint32_t> out(2);
    int32_t code = 0;
    const uint16_t bad[] = {0, 3};
    hc_batch_calc_fold(&env, mo(), b, 2, bad, f, out.data(), &code);
    EXPECT_EQ(code, -543);
}

// Key count 0 reads neither a key list nor a fold table (both null here:
// a read would fault) and writes fold 0 for every row.
TEST_F(HcBatchFold, NoKeyReadsNothingAndFoldsZero)
{
    bdta3* b = batch({7}, 3, [](uint16_t, uint32_t r) { return r + 1; });
    const uint16_t keys[] = {0};
    for (auto fn : {hc_batch_calc_fold, hc_batch_calc_fold_xor}) {
        std::vector<uint32_t> out(4, kFill);
        int32_t code = 1;
        fn(&env, mo(), b, 0, keys, nullptr, out.data(), &code);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(out, (std::vector<uint32_t>{0, 0, 0, kFill}));
    }
    Node nd(&env, mo(), 199);
    nd.l.cur = b;
    nd.r.cur = b;
    nd.refresh();
    nd.n.keys1 = nd.n.keys2 = nullptr;
    nd.n.folds = nullptr;
    std::vector<uint32_t> out(4, kFill);
    EXPECT_EQ(hc_batch_calc_child_fold(&nd.n, out.data(), 'L'), 0);
    EXPECT_EQ(out, (std::vector<uint32_t>{0, 0, 0, kFill}));
    uint32_t any = 7;
    std::vector<uint8_t> flags(16, 0xEE);
    EXPECT_EQ(hc_batch_calc_child_fold_and_mark_key_null_flag_cap(&nd.n, out.data(), 'R', &any, flags.data(), 16), 0);
    EXPECT_EQ(any, 0u);
    EXPECT_EQ(flags, std::vector<uint8_t>(16, 0));
    std::vector<uint32_t> sel(3, kFill);
    uint32_t n_sel = 9;
    EXPECT_EQ(hc_batch_calc_child_fnv1a_fold(&nd.n, out.data(), 'L', sel.data(), &n_sel), 0);
    EXPECT_EQ(n_sel, 3u);
    EXPECT_EQ(sel, (std::vector<uint32_t>{0, 1, 2}));
}

TEST_F(HcBatchFold, ZeroRowsWriteNothing)
{
    bdta3* b = batch({7, 7}, 0, [](uint16_t, uint32_t) { return 1; });
    Node nd(&env, mo(), 199);
    nd.key(0, 0, bfd_l4, 7, false, 0).key(1, 1, bfd_l4);
    nd.l.cur = nd.r.cur = b;
    uint32_t out = kFill;
    int32_t code = 1;
    const bfd_fold_fn f[] = {bfd_l4, bfd_l4};
    hc_batch_calc_fold(&env, mo(), b, 0, nullptr, f, &out, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(hc_batch_calc_child_fold(&nd.n, &out, 'L'), 0);
    uint32_t any = 5;
    uint8_t flags[4] = {9, 9, 9, 9};
    EXPECT_EQ(hc_batch_calc_child_fold_and_mark_key_null_flag_cap(&nd.n, &out, 'L', &any, flags, 4), 0);
    uint32_t sel = kFill, n_sel = 9;
    EXPECT_EQ(hc_batch_calc_child_fnv1a_fold(&nd.n, &out, 'L', &sel, &n_sel), 0);
    EXPECT_EQ(n_sel, 0u);
    EXPECT_EQ(sel, kFill);
    EXPECT_EQ(out, kFill);
    EXPECT_EQ(any, 0u);
}

// Up to 1,000 rows the scratch folds and keep flags are local; above, they
// come from the memory object and a refused area gives -503 (not pushed
// by the child folds).
TEST_F(HcBatchFold, ScratchFromMemoryObjectAbove1000Rows)
{
    mem.fail = true;
    for (uint32_t rows : {1000u, 1001u}) {
        SCOPED_TRACE(rows);
        const int32_t want = rows > 1000 ? -503 : 0;
        bdta3* b = nullptr;
        mem.fail = false;
        b = batch({7, 7}, rows, [](uint16_t c, uint32_t r) { return c == 0 && r % 3 == 0 ? kNull : int64_t(r); });
        mem.fail = true;
        std::vector<uint32_t> out(rows);
        const bfd_fold_fn f[] = {bfd_l4, bfd_l4};
        for (auto fn : {hc_batch_calc_fold, hc_batch_calc_fold_xor}) {
            int32_t code = 1;
            fn(&env, mo(), b, 0, nullptr, f, out.data(), &code);
            EXPECT_EQ(code, want);
            code = 1;
            const uint16_t one[] = {1};
            fn(&env, mo(), b, 1, one, f, out.data(), &code);
            EXPECT_EQ(code, 0) << "one column needs no scratch";
        }
        Node nd(&env, mo(), 221);
        nd.key(0, 0, bfd_l4).key(1, 1, bfd_l4);
        nd.l.cur = nd.r.cur = b;
        zverr_stk_clear(&env);
        EXPECT_EQ(hc_batch_calc_child_fold(&nd.n, out.data(), 'L'), want);
        uint32_t any = 0;
        std::vector<uint8_t> flags(10000);
        EXPECT_EQ(hc_batch_calc_child_fold_and_mark_key_null_flag(&nd.n, out.data(), 'L', &any, flags.data()),
                  want);
        std::vector<uint32_t> sel(rows);
        uint32_t n_sel = 0;
        EXPECT_EQ(hc_batch_calc_child_fnv1a_fold(&nd.n, out.data(), 'L', sel.data(), &n_sel), want);
        EXPECT_EQ(pushes(), 0u);
        // Granted areas are given back before the call returns.
        mem.fail = false;
        const size_t live = mem.live_count(), allocs = mem.allocs;
        EXPECT_EQ(hc_batch_calc_child_fnv1a_fold(&nd.n, out.data(), 'L', sel.data(), &n_sel), 0);
        EXPECT_EQ(n_sel, rows == 1000 ? 666u : 667u) << "rows with a NULL first key left out";
        EXPECT_EQ(mem.live_count(), live);
        EXPECT_EQ(mem.allocs - allocs, rows > 1000 ? 2u : 0u) << "scratch folds and keep flags";
    }
}

// A fold that fails on the first key ends every variant with its status;
// the child folds push it under their own name.
TEST_F(HcBatchFold, FailingFirstFoldEndsEveryVariant)
{
    bdta3* b = batch({7, 7}, 4, [](uint16_t, uint32_t r) { return r; });
    const bfd_fold_fn f[] = {failing_fold, bfd_l4};
    std::vector<uint32_t> out(4);
    for (auto fn : {hc_batch_calc_fold, hc_batch_calc_fold_xor}) {
        int32_t code = 0;
        fn(&env, mo(), b, 0, nullptr, f, out.data(), &code);
        EXPECT_EQ(code, -77);
    }
    Node nd(&env, mo(), 199);
    nd.key(0, 0, failing_fold).key(1, 1, bfd_l4);
    nd.l.cur = nd.r.cur = b;
    g_fail_calls = 0;
    zverr_stk_clear(&env);
    EXPECT_EQ(hc_batch_calc_child_fold(&nd.n, out.data(), 'L'), -77);
    EXPECT_EQ(top_name(), "hc_batch_calc_child_fold");
    uint32_t any = 0;
    std::vector<uint8_t> flags(10000, 3);
    EXPECT_EQ(hc_batch_calc_child_fold_and_mark_key_null_flag(&nd.n, out.data(), 'L', &any, flags.data()),
              -77);
    EXPECT_EQ(top_name(), "hc_batch_calc_child_fold_and_mark_key_null_flag");
    uint32_t sel[4], n_sel = 9;
    for (uint32_t* s : {static_cast<uint32_t*>(nullptr), sel}) {
        EXPECT_EQ(hc_batch_calc_child_fnv1a_fold(&nd.n, out.data(), 'L', s, &n_sel), -77);
        EXPECT_EQ(top_name(), "hc_batch_calc_child_fnv1a_fold");
        EXPECT_EQ(top_code(), -77);
    }
    EXPECT_EQ(n_sel, 9u) << "no selector after a failure";
    EXPECT_EQ(g_fail_calls, 4);
}

// Marking: a NULL in any key marks the row; a bound marker folds like a
// NULL but is no NULL; the flags past the rows are cleared to the area's
// end; a batch larger than the area is refused.
TEST_F(HcBatchFold, MarkingFlagsRowsWithANullKey)
{
    // row 0 values, 1 NULL second key, 2 marker 5 in the first key, 3 NULL
    // first key, 4 marker 6 in the second key, 5 both NULL.
    const int64_t k0[] = {4, 4, 0, kNull, 1, kNull};
    const int64_t k1[] = {2, kNull, 3, 3, 0, kNull};
    bdta3* b = batch({7, 8}, 6, [&](uint16_t c, uint32_t r) { return c == 0 ? k0[r] : k1[r]; });
    set(b, 0, 2, 0, 5);
    set(b, 1, 4, 0, 6);
    for (uint16_t kind : {199, 221, 223, 227, 230, 252, 266, 268, 271, 299}) {
        SCOPED_TRACE(kind);
        Node nd(&env, mo(), kind);
        nd.key(0, 0, bfd_l4).key(1, 1, bfd_int64);
        nd.l.cur = nd.r.cur = b;
        nd.n.buffered = b;
        std::vector<uint8_t> flags(10000, 0xEE);
        std::vector<uint32_t> folds(6), plain(6);
        uint32_t any = 0;
        ASSERT_EQ(hc_batch_calc_child_fold_and_mark_key_null_flag(&nd.n, folds.data(), 'R', &any, flags.data()),
                  0);
        EXPECT_EQ(any, 1u);
        EXPECT_EQ(std::vector<uint8_t>(flags.begin(), flags.begin() + 6), (std::vector<uint8_t>{0, 1, 0, 1, 0, 1}));
        EXPECT_EQ(std::count(flags.begin() + 6, flags.end(), 0), 10000 - 6) << "past the rows: 0";
        ASSERT_EQ(hc_batch_calc_child_fold(&nd.n, plain.data(), 'R'), 0);
        EXPECT_EQ(folds, plain);
        // No area: the child fold itself.
        any = 9;
        EXPECT_EQ(hc_batch_calc_child_fold_and_mark_key_null_flag_cap(&nd.n, folds.data(), 'R', &any, nullptr, 0), 0);
        EXPECT_EQ(any, 0u);
    }
    // Without a NULL: any stays 0; all-not-null columns are not scanned.
    bdta3* full = batch({7}, 3, [](uint16_t, uint32_t r) { return r; });
    Node nd(&env, mo(), 199);
    nd.key(0, 0, bfd_l4);
    nd.l.cur = nd.r.cur = full;
    std::vector<uint32_t> folds(3);
    std::vector<uint8_t> flags(3, 0xEE);
    uint32_t any = 5;
    EXPECT_EQ(hc_batch_calc_child_fold_and_mark_key_null_flag_cap(&nd.n, folds.data(), 'L', &any, flags.data(), 3), 0);
    EXPECT_EQ(any, 0u);
    EXPECT_EQ(flags, std::vector<uint8_t>(3, 0));
    // An area smaller than the batch: refused, nothing written past it.
    std::vector<uint8_t> small(2, 0xEE);
    zverr_stk_clear(&env);
    EXPECT_EQ(hc_batch_calc_child_fold_and_mark_key_null_flag_cap(&nd.n, folds.data(), 'L', &any, small.data(), 2),
              -543);
    EXPECT_EQ(top_name(), "hc_batch_calc_child_fold_and_mark_key_null_flag");
    EXPECT_EQ(small, std::vector<uint8_t>(2, 0xEE));
    // Kinds without marking.
    for (uint16_t kind : {251, 701, 5}) {
        nd.n.kind = kind;
        EXPECT_EQ(hc_batch_calc_child_fold_and_mark_key_null_flag_cap(&nd.n, folds.data(), 'L', &any, flags.data(), 3),
                  -543);
    }
}

// FNV-1a with a selector: NULLs of NULL-equal keys keep the row, NULLs of
// other keys drop it; kinds without flags drop every NULL.
TEST_F(HcBatchFold, Fnv1aSelectorHonoursNullEqualFlags)
{
    const int64_t k0[] = {1, kNull, 3, 4, kNull};
    const int64_t k1[] = {10, 20, kNull, 40, kNull};
    bdta3* b = batch({7, 7}, 5, [&](uint16_t c, uint32_t r) { return c == 0 ? k0[r] : k1[r]; });
    struct Case {
        uint16_t kind;
        std::vector<uint16_t> equ;
        std::vector<uint32_t> sel;
        const char* why;
    };
    const Case cases[] = {
        {199, {1, 0}, {0, 1, 3}, "NULL in the NULL-equal first key kept"},
        {221, {0, 1}, {0, 2, 3}, "NULL in the NULL-equal second key kept"},
        {223, {1, 1}, {0, 1, 2, 3, 4}, "both NULL-equal"},
        {230, {0, 0}, {0, 3}, "no NULL-equal key"},
        {227, {1, 1}, {0, 3}, "kind without flags: flags not read"},
        {299, {1, 1}, {0, 3}, "one-list kind without flags"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Node nd(&env, mo(), c.kind);
        nd.key(0, 0, bfd_l4, 7, false, c.equ[0]).key(1, 1, bfd_l4, 7, false, c.equ[1]);
        nd.l.cur = nd.r.cur = b;
        std::vector<uint32_t> folds(5), sel(5, kFill);
        uint32_t n_sel = 0;
        ASSERT_EQ(hc_batch_calc_child_fnv1a_fold(&nd.n, folds.data(), 'L', sel.data(), &n_sel), 0);
        sel.resize(n_sel);
        EXPECT_EQ(sel, c.sel);
        for (uint32_t i = 0; i < 5; i++) {
            const uint32_t f0 = k0[i] == kNull ? 0u : static_cast<uint32_t>(k0[i]);
            const uint32_t f1 = k1[i] == kNull ? 0u : static_cast<uint32_t>(k1[i]);
            EXPECT_EQ(folds[i], fnv_mix(f0, f1)) << i;
        }
    }
    // One key: NULL-equal selects every row; otherwise the status bytes.
    for (uint16_t eq : {0, 1}) {
        Node nd(&env, mo(), 199);
        nd.key(0, 0, bfd_l4, 7, false, eq);
        nd.l.cur = nd.r.cur = b;
        std::vector<uint32_t> folds(5), sel(5);
        uint32_t n_sel = 0;
        ASSERT_EQ(hc_batch_calc_child_fnv1a_fold(&nd.n, folds.data(), 'L', sel.data(), &n_sel), 0);
        sel.resize(n_sel);
        EXPECT_EQ(sel, eq != 0 ? (std::vector<uint32_t>{0, 1, 2, 3, 4}) : (std::vector<uint32_t>{0, 2, 3}));
    }
    // One key over a column without NULL: all rows.
    bdta3* full = batch({7}, 3, [](uint16_t, uint32_t r) { return r; });
    full->cols[0].all_not_null = 1;
    Node nd(&env, mo(), 271);
    nd.key(0, 0, bfd_l4);
    nd.l.cur = nd.r.cur = full;
    std::vector<uint32_t> folds(3), sel(3);
    uint32_t n_sel = 0;
    ASSERT_EQ(hc_batch_calc_child_fnv1a_fold(&nd.n, folds.data(), 'R', sel.data(), &n_sel), 0);
    EXPECT_EQ(n_sel, 3u);
    // Kind 199 folds with its FNV-1a table when it has one.
    Node n2(&env, mo(), 199);
    n2.key(0, 0, bfd_l4);
    n2.fnv.push_back(bfd_l4_fnv1a);
    n2.refresh();
    n2.l.cur = full;
    ASSERT_EQ(hc_batch_calc_child_fnv1a_fold(&n2.n, folds.data(), 'L', nullptr, &n_sel), 0);
    std::vector<uint32_t> want(3);
    bfd_l4_fnv1a(&env, &full->cols[0], 3, want.data());
    EXPECT_EQ(folds, want);
    // Kinds without the FNV-1a variant.
    for (uint16_t kind : {251, 252, 266, 701}) {
        n2.n.kind = kind;
        EXPECT_EQ(hc_batch_calc_child_fnv1a_fold(&n2.n, folds.data(), 'L', nullptr, &n_sel), -543);
    }
}

// Which key list runs over which batch, per kind and side.
TEST_F(HcBatchFold, ChildFoldTakesTheKindsListAndBatch)
{
    // Left child: columns (1, 2); right child: (100, 200); saved: (7, 8);
    // buffered: (30, 40).  First list names column 0, second column 1.
    auto two = [&](int64_t a, int64_t c) {
        return batch({7, 7}, 1, [=](uint16_t col, uint32_t) { return col == 0 ? a : c; });
    };
    bdta3* lb = two(1, 2);
    bdta3* rb = two(100, 200);
    bdta3* saved = two(7, 8);
    bdta3* buf = two(30, 40);
    struct Case {
        uint16_t kind;
        char side;
        uint32_t use_saved;
        uint32_t want;
    };
    const Case cases[] = {
        {199, 'L', 0, 1},   {199, 'l', 0, 1},   {199, 'R', 0, 200}, {199, 'x', 0, 200}, {221, 'R', 0, 200},
        {268, 'L', 0, 1},   {223, 'L', 0, 2},   {223, 'R', 0, 100}, {227, 'L', 0, 1},   {229, 'R', 0, 200},
        {230, 'L', 0, 100}, {230, 'R', 0, 2},   {251, 'L', 0, 1},   {251, 'R', 0, 100}, {266, 'R', 0, 100},
        {701, 'L', 0, 1},   {252, 'L', 0, 30},  {252, 'R', 0, 200}, {252, 'R', 1, 8},   {299, 'R', 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.side << " " << c.use_saved);
        Node nd(&env, mo(), c.kind);
        nd.key(0, 1, bfd_l4);
        nd.l.cur = lb;
        nd.r.cur = rb;
        nd.n.saved = saved;
        nd.n.buffered = buf;
        nd.n.use_saved = c.use_saved;
        uint32_t out = kFill;
        ASSERT_EQ(hc_batch_calc_child_fold(&nd.n, &out, c.side), 0);
        EXPECT_EQ(out, c.want);
        if (c.kind == 252 && c.side == 'R') {
            uint32_t any = 0;
            uint8_t flag = 0;
            ASSERT_EQ(hc_batch_calc_child_fold_and_mark_key_null_flag_cap(&nd.n, &out, 'R', &any, &flag, 1), 0);
            EXPECT_EQ(out, 200u) << "marking folds the right child's batch";
        }
    }
    // An own-batch key reads the node's batch, the side's row count.
    bdta3* own = batch({7, 7, 7}, 3, [](uint16_t c, uint32_t r) { return 1000 * c + r; });
    Node nd(&env, mo(), 199);
    nd.key(0, 0, bfd_l4).key(2, 2, bfd_l4, 7, true);
    nd.n.own = own;
    nd.l.cur = lb;
    uint32_t out[2] = {kFill, kFill};
    ASSERT_EQ(hc_batch_calc_child_fold(&nd.n, out, 'L'), 0);
    EXPECT_EQ(out[0], 1u * P ^ 2000u);
    EXPECT_EQ(out[1], kFill);
    // Unknown kind or a key outside its batch: -543, pushed.
    nd.n.kind = 5;
    zverr_stk_clear(&env);
    EXPECT_EQ(hc_batch_calc_child_fold(&nd.n, out, 'L'), -543);
    EXPECT_EQ(top_name(), "hc_batch_calc_child_fold");
    nd.n.kind = 199;
    nd.k1[1].col = 3;
    EXPECT_EQ(hc_batch_calc_child_fold(&nd.n, out, 'L'), -543);
}

// The batch fold is the per-row combination of the columns' folds, over
// random batches with NULLs and row maps; with one key it is the column's
// fold.  The single-value key fold (h * 4 + f) agrees with
// bfd_makeup_folds, not with the shift mode.
TEST_F(HcBatchFold, BatchFoldIsThePerRowCombinationOfColumnFolds)
{
    std::mt19937 rng(159);
    const uint16_t types[] = {7, 8, 7, 8};
    for (int round = 0; round < 40; round++) {
        const uint32_t rows = rng() % 1500;
        const uint16_t n = static_cast<uint16_t>(1 + rng() % 4);
        std::vector<uint16_t> t(types, types + n);
        bdta3* b = batch(t, rows, [&](uint16_t, uint32_t) {
            return rng() % 5 == 0 ? kNull : static_cast<int64_t>(rng()) << (rng() % 32);
        });
        std::vector<std::vector<uint16_t>> maps(n);
        for (uint16_t c = 0; c < n; c++)
            if (rng() % 2 == 0 && rows != 0) {
                for (uint32_t i = 0; i < rows; i++) maps[c].push_back(static_cast<uint16_t>(rng() % rows));
                b->cols[c].row_map = maps[c].data();
            }
        std::vector<bfd_fold_fn> f;
        for (uint16_t c = 0; c < n; c++) f.push_back(bfd_get_fold_fun(t[c], 0));
        std::vector<std::vector<uint32_t>> col(n, std::vector<uint32_t>(rows));
        for (uint16_t c = 0; c < n; c++) ASSERT_EQ(f[c](&env, &b->cols[c], rows, col[c].data()), 0);
        std::vector<uint32_t> shift(rows), xr(rows);
        int32_t code = 1;
        hc_batch_calc_fold(&env, mo(), b, 0, nullptr, f.data(), shift.data(), &code);
        ASSERT_EQ(code, 0);
        hc_batch_calc_fold_xor(&env, mo(), b, 0, nullptr, f.data(), xr.data(), &code);
        ASSERT_EQ(code, 0);
        for (uint32_t i = 0; i < rows; i++) {
            uint32_t s = col[0][i], x = col[0][i];
            for (uint16_t c = 1; c < n; c++) {
                s = s * P ^ col[c][i];
                x = x ^ col[c][i] ^ c;
            }
            ASSERT_EQ(shift[i], s) << round << " row " << i;
            ASSERT_EQ(xr[i], x) << round << " row " << i;
        }
        if (n == 1) EXPECT_EQ(shift, col[0]);
    }
    // Two INTEGER cells (5, 7): the single-value key fold is 5 * 4 + 7, as
    // bfd_makeup_folds gives; the shift mode is another value.
    bdta3* b = batch({7, 7}, 1, [](uint16_t c, uint32_t) { return c == 0 ? 5 : 7; });
    dop_data a{}, c{};
    a.i.status = c.i.status = DOP_VALUE;
    a.i.v = 5;
    c.i.v = 7;
    dop_data* cells[] = {&a, &c};
    const hc_fold_fn hf[] = {hc_get_fold_fun(7), hc_get_fold_fun(7)};
    int32_t code = 1;
    const uint32_t single = hc_calc_fold_value(&env, 2, cells, hf, &code);
    const uint32_t row0[] = {5, 7}; // the folds of row 0's two keys
    uint32_t made = 0;
    const uint32_t* parts[] = {row0};
    bfd_makeup_folds(parts, 2, &made, 1);
    EXPECT_EQ(single, made);
    const bfd_fold_fn bf[] = {bfd_l4, bfd_l4};
    uint32_t shift = 0;
    hc_batch_calc_fold(&env, mo(), b, 0, nullptr, bf, &shift, &code);
    EXPECT_NE(shift, single);
}

TEST_F(HcBatchFold, SelectorsAndNullEqualCopy)
{
    uint32_t sel[5], n = 9;
    hc_set_all_selector(5, sel, &n);
    EXPECT_EQ(std::vector<uint32_t>(sel, sel + n), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    const uint8_t flags[] = {1, 0, 5, 0, 2};
    hc_set_all_not_null_selector(5, flags, nullptr, sel, &n);
    EXPECT_EQ(std::vector<uint32_t>(sel, sel + n), (std::vector<uint32_t>{0, 2, 4}));
    const uint16_t map[] = {1, 1, 2, 3};
    hc_set_all_not_null_selector(4, flags, map, sel, &n);
    EXPECT_EQ(std::vector<uint32_t>(sel, sel + n), (std::vector<uint32_t>{2}));

    mem_heap* heap = mem_heap_create_low(&env, nullptr, mo(), 256, nullptr, __FILE__, __LINE__, 0);
    ASSERT_NE(heap, nullptr);
    struct Case {
        std::vector<uint16_t> flags;
        bool none;
        uint16_t any;
    };
    const Case cases[] = {{{0, 0, 0}, false, 0}, {{0, 3}, false, 1}, {{}, true, 0}};
    for (const Case& c : cases) {
        uint16_t* copy = reinterpret_cast<uint16_t*>(1);
        uint16_t any = 9;
        ASSERT_EQ(hc_set_key_null_equ_flag(&env, heap, c.none ? nullptr : c.flags.data(),
                                           static_cast<uint16_t>(c.flags.size()), &copy, &any),
                  0);
        EXPECT_EQ(any, c.any);
        if (c.none) {
            EXPECT_EQ(copy, nullptr);
            continue;
        }
        ASSERT_NE(copy, nullptr) << "the copy is returned even when no flag is set";
        EXPECT_NE(copy, c.flags.data());
        EXPECT_EQ(std::vector<uint16_t>(copy, copy + c.flags.size()), c.flags);
    }
    uint16_t one = 1, *copy = nullptr, any = 0;
    EXPECT_EQ(hc_set_key_null_equ_flag(&env, heap, &one, 0, &copy, &any), 0);
    EXPECT_EQ(copy, nullptr);
    // The arena cannot grow: -503 and no copy.
    mem.fail = true;
    std::vector<uint16_t> big(4000, 1);
    copy = reinterpret_cast<uint16_t*>(1);
    EXPECT_EQ(hc_set_key_null_equ_flag(&env, heap, big.data(), 4000, &copy, &any), -503);
    EXPECT_EQ(copy, nullptr);
    mem.fail = false;
    mem_heap_free(&env, heap);
}

} // namespace rvi_t_hc_batch_fold_test
