// Group ends of sorted batches: the edge list of one and several keys, the
// open last group, the stack form's size limit, and a property check against
// a brute-force scan on random sorted batches read through row maps; row
// equality on keys.
#include "batch/key_batch.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "batch/bdta3_group.h"
#include "errlog/errstk.h"
#include "types/dta_var.h"

namespace rvi_t_bdta3_group_test {

using batchtest::KeyBatchTest;
using batchtest::KeyCell;
using batchtest::kNullCell;
using batchtest::val;
using Ends = std::vector<uint32_t>;
// Stands in place of the last group's end in the results of bdta3_gen_group and
// bdta3_gen_group_fast. The column and low forms give the real last row instead, so the expected
// lists of the two kinds differ in their final entry.
constexpr uint32_t kOpen = BDTA3_GROUP_OPEN;

// The equality functions are plain function pointers and carry no state, so the counts live in a
// global. SetUp must size it before a comparison runs, as the index is not checked.
std::vector<int> g_equ_calls; // calls per key of the counting equality
// The key is a template argument, which gives each key a function of its own at its place in equs.
// The result is that of the ordinary equality, so counting changes no group.
template <int Key> int32_t counting_equ(exec_env* env, const void* a, const void* b, uint16_t len)
{
    g_equ_calls[Key]++;
    return sort2_equ_normal_cmp(env, a, b, len);
}

// Wraps the layers of the group search so that each returns a plain list of ends. The output
// buffer starts out filled with 0xEEEEEEEE and is cut to the reported count, so an entry that was
// counted but not written stands out in the comparison. It has one element more than there are
// rows, which keeps it non-empty for an empty batch.
class Group : public KeyBatchTest {
  protected:
    void SetUp() override
    {
        KeyBatchTest::SetUp();
        // Fresh counts for each test; a test that counts in two stages resets them itself.
        g_equ_calls.assign(3, 0);
    }
    const sort2_equ_fn equs[3] = {counting_equ<0>, counting_equ<1>, counting_equ<2>};
    const uint16_t keys[3] = {0, 1, 2};

    // A nonzero last argument asks for each row as a group of its own, without regard to the keys.
    Ends gen(const bdta3* b, uint16_t n_keys, uint32_t first = 0, int32_t every = 0)
    {
        Ends e(b->n_rows + 1, 0xEEEEEEEE);
        uint32_t count = 0;
        EXPECT_EQ(bdta3_gen_group(&env, b, equs, keys, n_keys, first, e.data(), &count, every), 0);
        e.resize(count);
        return e;
    }
    // This form takes no first row, so tests that start later in the batch cannot use it.
    Ends gen_fast(const bdta3* b, uint16_t n_keys)
    {
        Ends e(b->n_rows + 1, 0xEEEEEEEE);
        uint32_t count = 0;
        EXPECT_EQ(bdta3_gen_group_fast(&env, b, equs, keys, n_keys, e.data(), &count), 0);
        e.resize(count);
        return e;
    }
    // Both ends of the range are included, and the last end comes back as a row number. The stack
    // form and the normal form share a signature, so one pointer serves both and the same
    // expectations apply.
    Ends low(const bdta3* b, uint16_t n_keys, bool fast, uint32_t first, uint32_t last)
    {
        Ends e(b->n_rows + 1, 0xEEEEEEEE);
        uint32_t count = 0;
        auto fn = fast ? bdta3_gen_group_low_fast : bdta3_gen_group_low_normal;
        EXPECT_EQ(fn(&env, b, equs, first, last, keys, n_keys, e.data(), &count), 0);
        e.resize(count);
        return e;
    }
};

TEST_F(Group, OneKeyEdgeList)
{
    // Two expected lists for the same column: one from the column-level search, one from the entry
    // function, which leaves the last group open.
    struct Case {
        const char* why;
        std::vector<KeyCell> col;
        uint32_t first;
        Ends col_ends; // bdta3_col_gen_group over first .. last row
        Ends entry;    // bdta3_gen_group from first
    };
    // In the first case rows 0 and 1 are NULL, 2 and 3 hold 3, row 4 holds 5 and row 5 is NULL, so
    // the ends are 1, 3, 4, 5 and the entry function replaces the 5. NULLs may thus stand before
    // or after the values, and two runs of them are two groups.
    const Case cases[] = {
        {"NULLs at both ends", {kNullCell, kNullCell, val(3), val(3), val(5), kNullCell}, 0, {1, 3, 4, 5},
         {1, 3, 4, kOpen}},
        {"all NULL", {kNullCell, kNullCell, kNullCell}, 0, {2}, {kOpen}},
        {"one row", {val(7)}, 0, {0}, {kOpen}},
        {"first position is the last row", {val(1), val(2), val(3)}, 2, {2}, {kOpen}},
        {"from a later position", {val(1), val(2), val(2), val(3)}, 1, {2, 3}, {2, kOpen}},
        {"trailing NULLs only", {val(1), val(1), kNullCell, kNullCell}, 0, {1, 3}, {1, kOpen}},
        {"all distinct", {val(1), val(2), val(3)}, 0, {0, 1, 2}, {0, 1, kOpen}},
        {"one value then one NULL", {val(4), kNullCell}, 0, {0, 1}, {0, kOpen}},
    };
    for (bool mapped : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.why) + (mapped ? " (row map)" : ""));
            bdta3* b = ints({c.col});
            // The rows keep their logical order but are stored in reverse behind a map. The
            // expectations do not change, so the ends must be logical positions and not storage
            // positions.
            if (mapped)
                reverse_storage(b);
            Ends e(c.col.size() + 1);
            uint32_t count = 0;
            EXPECT_EQ(bdta3_col_gen_group(&env, &b->cols[0], equs[0], c.first, b->n_rows - 1, e.data(), &count), 0);
            e.resize(count);
            EXPECT_EQ(e, c.col_ends);
            EXPECT_EQ(gen(b, 1, c.first), c.entry);
            // Checked from row 0 alone, since this form has no parameter for a later start.
            if (c.first == 0)
                EXPECT_EQ(gen_fast(b, 1), c.entry);
        }
    }
    // An empty range (first past last) is one group ending at last.
    bdta3* b = ints({{val(1), val(2)}});
    Ends e(2);
    uint32_t count = 0;
    EXPECT_EQ(bdta3_col_gen_group(&env, &b->cols[0], equs[0], 1, 0, e.data(), &count), 0);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(e[0], 0u);
}

TEST_F(Group, SeveralKeysRefineOnlyUndecidedGroups)
{
    // (1, x), (1, y), (2, y)
    bdta3* b = ints({{val(1), val(1), val(2)}, {val(10), val(11), val(11)}});
    // Key 1 joins rows 0 and 1, and key 2 splits them because 10 differs from 11. Rows 1 and 2
    // both hold 11 in key 2 but stay apart, since a deeper key can split a group and not join two.
    EXPECT_EQ(gen(b, 2), Ends({0, 1, kOpen}));
    EXPECT_EQ(gen_fast(b, 2), Ends({0, 1, kOpen}));
    // With the two calls above this makes four runs, and each of them compares key 2 once, for
    // rows 0 and 1.
    for (bool fast : {true, false})
        EXPECT_EQ(low(b, 2, fast, 0, 2), Ends({0, 1, 2}));
    // Only the pair inside the first key's group of two reaches key 2.
    EXPECT_EQ(g_equ_calls[1], 4);

    // A first key that separates every row leaves the second unread.
    g_equ_calls.assign(3, 0);
    bdta3* d = ints({{val(1), val(2), val(3), val(4)}, {val(9), val(9), val(9), val(9)}});
    EXPECT_EQ(gen(d, 2), Ends({0, 1, 2, kOpen}));
    EXPECT_EQ(low(d, 2, false, 0, 3), Ends({0, 1, 2, 3}));
    // Two runs over four rows compare three neighbouring pairs each. A group of one row has
    // nothing left to split, so key 2 is not compared at all.
    EXPECT_EQ(g_equ_calls[0], 6);
    EXPECT_EQ(g_equ_calls[1], 0);

    // Three keys, NULLs at the front of inner groups.
    bdta3* t = ints({{val(1), val(1), val(1), val(1), val(2)},
                     {kNullCell, val(5), val(5), val(6), val(0)},
                     {val(0), kNullCell, val(3), val(3), val(0)}});
    // Key 1 leaves rows 0 to 3 together, key 2 cuts them after rows 0 and 2, and key 3 then parts
    // row 1 (NULL) from row 2 (3), so each row ends a group.
    for (bool fast : {true, false})
        EXPECT_EQ(low(t, 3, fast, 0, 4), Ends({0, 1, 2, 3, 4}));
    // Without the third key rows 1 and 2, both (1, 5), remain one group that ends at 2.
    EXPECT_EQ(gen(t, 2), Ends({0, 2, 3, kOpen}));
}

TEST_F(Group, EveryRowFlagAndEmptyBatch)
{
    bdta3* b = ints({{val(1), val(1), val(1)}});
    // With the flag set the last row is reported as 2 and not as open, although the three keys are
    // equal.
    EXPECT_EQ(gen(b, 1, 0, 1), Ends({0, 1, 2}));
    bdta3* empty = ints({{}});
    // No rows give no groups, not even an open one, so a caller must be ready for a count of zero.
    EXPECT_EQ(gen(empty, 1), Ends());
    EXPECT_EQ(gen_fast(empty, 1), Ends());
    // With no keys nothing can part the rows, and the batch is one open group.
    EXPECT_EQ(gen(b, 0), Ends({kOpen}));
    EXPECT_EQ(gen_fast(b, 0), Ends({kOpen}));
}

TEST_F(Group, SignedZerosOfRealAreOneGroup)
{
    bdta3* b = keep(make({10}, 3));
    const float v[3] = {0.0f, -0.0f, 0.0f};
    // The values are copied straight into the array and no status is written, so the column is
    // declared free of NULLs.
    b->cols[0].all_not_null = 1;
    memcpy(b->cols[0].data->values, v, sizeof v);
    b->n_rows = 3;
    // 0.0 and -0.0 are equal as numbers but differ in their sign bit. An equality on the raw bytes
    // would break this column into three groups.
    const sort2_equ_fn eq[1] = {sort2_equ_float_cmp};
    Ends e(3);
    uint32_t count = 0;
    EXPECT_EQ(bdta3_gen_group(&env, b, eq, keys, 1, 0, e.data(), &count, 0), 0);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(e[0], kOpen);
}

TEST_F(Group, FirstKeyOutsideTheBatch)
{
    bdta3* b = ints({{val(1), val(2)}, {val(1), val(2)}});
    // The batch has two columns, so column 4 does not exist. It stands first, which makes the
    // function that is called meet it directly.
    const uint16_t bad[2] = {4, 0};
    struct Entry {
        const char* name;
        // The four functions take different arguments; the wrapper leaves just the output list and
        // the count.
        std::function<int32_t(uint32_t*, uint32_t*)> call;
    };
    const Entry entries[] = {
        {"bdta3_gen_group", [&](uint32_t* e, uint32_t* c) { return bdta3_gen_group(&env, b, equs, bad, 1, 0, e, c, 0); }},
        {"bdta3_gen_group_fast", [&](uint32_t* e, uint32_t* c) { return bdta3_gen_group_fast(&env, b, equs, bad, 2, e, c); }},
        {"bdta3_gen_group_low_fast",
         [&](uint32_t* e, uint32_t* c) { return bdta3_gen_group_low_fast(&env, b, equs, 0, 1, bad, 2, e, c); }},
        {"bdta3_gen_group_low_normal",
         [&](uint32_t* e, uint32_t* c) { return bdta3_gen_group_low_normal(&env, b, equs, 0, 1, bad, 2, e, c); }},
    };
    for (const Entry& en : entries) {
        SCOPED_TRACE(en.name);
        // Cleared for each entry, so the dump below cannot show a name left by the entry before.
        zverr_stk_clear(&env);
        batchtest::LogDir log;
        Ends e(3);
        uint32_t count = 0;
        EXPECT_EQ(en.call(e.data(), &count), -543);
        // The colon after the name matters: bdta3_gen_group is the beginning of the other three
        // names and would match their lines without it.
        EXPECT_THAT(log.lines(), testing::Contains(testing::HasSubstr(std::string("EC_INTERNAL_ERR_DURING_EXEC raise at ") +
                                                                       en.name + ":")));
        char dump[256];
        zverr_stk_dump(&env, dump, sizeof dump, 1);
        EXPECT_NE(strstr(dump, en.name), nullptr) << dump;
    }
    // A deeper key outside the batch is found by its own level and passed up.
    zverr_stk_clear(&env);
    const uint16_t bad2[2] = {0, 9};
    // Both rows hold 1 in key 1, so they form a group that key 2 has to look at. With different
    // first keys column 9 would not be reached and the call would succeed.
    bdta3* same = ints({{val(1), val(1)}, {val(1), val(2)}});
    batchtest::LogDir log;
    Ends e(3);
    uint32_t count = 0;
    EXPECT_EQ(bdta3_gen_group(&env, same, equs, bad2, 2, 0, e.data(), &count, 0), -543);
    char dump[512];
    zverr_stk_dump(&env, dump, sizeof dump, 1);
    EXPECT_NE(strstr(dump, "bdta3_gen_group_low_fast"), nullptr) << dump;
    EXPECT_NE(strstr(dump, "bdta3_gen_group"), nullptr) << dump;
}

// The reference: a group ends where a row's keys differ from the next row's
// (NULL equal to NULL only), and at the last row.
Ends brute_ends(const std::vector<std::vector<std::optional<int32_t>>>& rows, uint16_t n_keys, uint32_t first)
{
    Ends e;
    // Each row is compared with its successor on the first n_keys columns alone. Rows 1, 1, 2 from
    // first = 0 give an end at 1 here, and the last row 2 is added after the loop.
    for (uint32_t p = first; p + 1 < rows.size(); p++)
        if (!std::equal(rows[p].begin(), rows[p].begin() + n_keys, rows[p + 1].begin()))
            e.push_back(p);
    e.push_back(static_cast<uint32_t>(rows.size() - 1));
    return e;
}

TEST_F(Group, RandomSortedBatchesMatchABruteForceScan)
{
    // A fixed seed gives the same batches in each run, so a failing round can be repeated.
    std::mt19937 rng(154);
    for (int round = 0; round < 60; round++) {
        const auto n = static_cast<uint32_t>(1 + rng() % 300);
        const auto n_keys = static_cast<uint16_t>(1 + rng() % 3);
        // Values come from a range of one to six, so up to 300 rows hold many duplicates and form
        // long groups as well as short ones.
        const int32_t spread = 1 + static_cast<int32_t>(rng() % 6);
        std::vector<std::vector<std::optional<int32_t>>> rows(n);
        for (auto& r : rows)
            for (int k = 0; k < 3; k++)
                r.push_back(rng() % 5 == 0 ? std::nullopt : std::optional<int32_t>(static_cast<int32_t>(rng() % spread)));
        // The sort uses all three columns even when fewer keys are searched. Lexicographic order
        // keeps each leading part sorted too, so one batch fits any number of keys here.
        std::sort(rows.begin(), rows.end()); // NULLs first within each key
        std::vector<std::vector<KeyCell>> cols(3);
        // The rows are turned into columns, the form in which ints takes them; an empty optional
        // becomes a NULL cell.
        for (const auto& r : rows)
            for (int k = 0; k < 3; k++)
                cols[k].push_back(r[k] ? val(*r[k]) : kNullCell);
        bdta3* b = ints(cols);
        // Odd rounds read through a row map, and every third round starts at a random row, so both
        // ways of addressing meet in some rounds.
        if (round % 2 == 1)
            reverse_storage(b);
        const uint32_t first = round % 3 == 0 ? static_cast<uint32_t>(rng() % n) : 0;
        SCOPED_TRACE("round " + std::to_string(round) + " n " + std::to_string(n) + " keys " +
                     std::to_string(n_keys) + " first " + std::to_string(first));
        const Ends want = brute_ends(rows, n_keys, first);
        EXPECT_EQ(low(b, n_keys, true, first, n - 1), want);
        EXPECT_EQ(low(b, n_keys, false, first, n - 1), want);
        Ends open = want;
        open.back() = kOpen;
        if (first == n - 1)
            open = {kOpen};
        EXPECT_EQ(gen(b, n_keys, first), open);
    }
}

TEST_F(Group, RangesBeyondTheStackAreaGoToTheNormalForm)
{
    // 12,000 rows, three keys: groups of 3 by key 1, split by key 2 and 3.
    const uint32_t n = 12000;
    std::vector<std::vector<KeyCell>> cols(3);
    for (uint32_t r = 0; r < n; r++) {
        // Rows 0 to 5 hold 0 in key 1; 0, 0, 0, 1, 1, 1 in key 2; and 0, 0, 1, 1, 2, 2 in key 3.
        // The ends are 1, 2, 3 and 5, four for six rows, which makes 8,000 for the batch, or n / 2
        // + n / 6.
        cols[0].push_back(val(static_cast<int32_t>(r / 6)));
        cols[1].push_back(val(static_cast<int32_t>(r / 3)));
        cols[2].push_back(val(static_cast<int32_t>(r / 2)));
    }
    bdta3* b = ints(cols);
    const Ends normal = low(b, 3, false, 0, n - 1);
    ASSERT_EQ(normal.size(), n / 2 + n / 6);
    // The normal form's list, whose size was just checked, is the reference: the size of the range
    // must not change what the stack form returns.
    EXPECT_EQ(low(b, 3, true, 0, n - 1), normal);
    Ends open = normal;
    open.back() = kOpen;
    EXPECT_EQ(gen(b, 3), open);
    EXPECT_EQ(gen_fast(b, 3), open);
}

TEST_F(Group, RowEqualityOnKeys)
{
    // Row 0 of a: 1, NULL, marker 5.  b: column 1 holds the same values in
    // reverse storage behind a map, column 0 others.
    bdta3* a = ints({{val(1), kNullCell, KeyCell{5, 0}, val(2)}});
    // The key columns have different numbers in the two batches, so ka and kb cannot be swapped or
    // shared without a wrong result.
    bdta3* b = ints({{val(9), val(9), val(9), val(9)}, {val(1), kNullCell, KeyCell{5, 0}, val(3)}});
    reverse_storage(b);
    const uint16_t ka[1] = {0};
    const uint16_t kb[1] = {1};
    // null_equ decides about NULL against NULL alone. Several cases that expect 0 pass it as 1, to
    // show that it makes a NULL equal neither to a value nor to a marker.
    struct Case {
        uint32_t ra, rb;
        int32_t null_equ, expect;
        const char* why;
    };
    const Case cases[] = {
        {0, 0, 0, 1, "1 and 1"},          {0, 3, 1, 0, "1 and 3"},
        {1, 1, 0, 0, "NULL, NULL, flag 0"}, {1, 1, 1, 1, "NULL, NULL, flag 1"},
        {1, 0, 1, 0, "NULL and 1"},       {0, 1, 1, 0, "1 and NULL"},
        {2, 2, 1, 1, "marker and marker"}, {1, 2, 1, 0, "NULL and marker: different statuses"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(bdta3_row_is_equ_with_key(&env, a, c.ra, b, c.rb, 1, ka, kb, c.null_equ), c.expect);
    }
    // The rows hold 1 and 3, yet with a key count of 0 nothing is compared and they count as
    // equal.
    EXPECT_EQ(bdta3_row_is_equ_with_key(&env, a, 0, b, 3, 0, ka, kb, 0), 1) << "no keys";

    // Strings: blanks do not count, blank-padded VARCHAR counts them.
    bdta3* s = keep(make({2, 2}, 1));
    ASSERT_EQ(bdta3_set_str_from_str(&env, mo(), &s->cols[0], 0, "ab"), 0);
    ASSERT_EQ(bdta3_set_str_from_str(&env, mo(), &s->cols[1], 0, "ab  "), 0);
    s->cols[0].data->status[0] = s->cols[1].data->status[0] = 1;
    s->n_rows = 1;
    const uint16_t k0[1] = {0};
    const uint16_t k1[1] = {1};
    EXPECT_EQ(bdta3_row_is_equ_with_key(&env, s, 0, s, 0, 1, k0, k1, 0), 1);
    // The same call on the same data now gives 0, so the setting is read when the rows are
    // compared, and ab no longer equals ab with two blanks.
    global_dta_var.varchar_blank_cmp = 1;
    EXPECT_EQ(bdta3_row_is_equ_with_key(&env, s, 0, s, 0, 1, k0, k1, 0), 0);
}

} // namespace rvi_t_bdta3_group_test
