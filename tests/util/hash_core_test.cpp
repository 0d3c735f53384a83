#include "util/hash_core.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <iterator>
#include <string>
#include <vector>

namespace rvi_t_hash_core_test { // own names: the test programs are unity builds

namespace {

TEST(HashFold, SignedBytesAndUpperCaseLetters)
{
    EXPECT_EQ(zv_hash_get_fold("abc"), 198u);
    EXPECT_EQ(zv_hash_get_fold("ABC"), 198u);
    EXPECT_EQ(zv_hash_get_fold("aBc"), 198u);
    EXPECT_EQ(zv_hash_get_fold(""), 0u);
    // 0xE4 is not an ASCII letter: it adds -28 as it is.
    EXPECT_EQ(zv_hash_get_fold("\xE4"), static_cast<uint32_t>(-28));
    EXPECT_EQ(zv_hash_get_fold("A\xE4"), 65u - 28u);
    // Only 'a'..'z' are folded: '{' (0x7B) and '`' (0x60) count as they are.
    EXPECT_EQ(zv_hash_get_fold("z"), 90u);
    EXPECT_EQ(zv_hash_get_fold("{`"), 0x7Bu + 0x60u);
    // Anagrams collide: the fold is a plain sum.
    EXPECT_EQ(zv_hash_get_fold("cab"), zv_hash_get_fold("abc"));

    const char anb[3] = {'a', '\0', 'b'};
    EXPECT_EQ(hash_get_fold_ex(anb, 3), 131u);
    EXPECT_EQ(hash_get_fold_ex(anb, 0), 0u);
    EXPECT_EQ(hash_get_fold_ex("abc", 3), zv_hash_get_fold("abc"));
    // 256 bytes of 0xFF wrap below zero: 256 * -1.
    std::vector<char> ff(256, static_cast<char>(0xFF));
    EXPECT_EQ(hash_get_fold_ex(ff.data(), 256), static_cast<uint32_t>(-256));
}

// Cells worked out apart from the library: (fold XOR 0x62946A4F) mod n on
// unsigned 32-bit values.
TEST(HashFold, BucketRule)
{
    EXPECT_EQ(HASH_FOLD_MASK, 0x62946A4Fu);
    struct {
        uint32_t fold, n_cells, cell;
        const char* why;
    } cases[] = {
        {198, 101, 84, "fold of abc: 0x62946A89 mod 101"},
        {198, 1117, 1017, "the same fold in 1117 cells"},
        {0, 101, 26, "fold 0 leaves the mask alone"},
        {0x62946A4Fu, 7, 0, "a fold equal to the mask: cell 0"},
        {0xFFFFFFE4u, 149, 5, "0x9D6B95AB has the top bit set: unsigned remainder"},
        {0x80000000u, 101, 60, "top bit alone"},
        {0xFFFFFFFFu, 1, 0, "one cell"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hash_fold_cell(c.fold, c.n_cells), c.cell) << c.why;
    EXPECT_EQ(hash_fold_cell(zv_hash_get_fold("abc"), 101), 84u);
    EXPECT_EQ(hash_fold_cell(zv_hash_get_fold("\xE4"), 149), 5u);
}

TEST(HashPrime, CellCounts)
{
    struct {
        uint32_t n, prime;
    } cases[] = {
        {0, 101},     {10, 149},     {28, 179},     {100, 211},     {156, 331},   {500, 607},
        {1000, 1117}, {1024, 1151},  {2000, 2221},  {4096, 4441},   {65536, 69257},
    };
    for (auto& c : cases)
        EXPECT_EQ(zv_hash_find_prime(c.n), c.prime) << "n = " << c.n;
}

bool plain_prime(uint64_t c)
{
    if (c < 2)
        return false;
    for (uint64_t d = 2; d * d <= c; ++d)
        if (c % d == 0)
            return false;
    return true;
}

TEST(HashPrime, AlwaysPrimeAndNeverZero)
{
    for (uint32_t n = 0; n < 20000; n += 7) {
        uint32_t p = zv_hash_find_prime(n);
        EXPECT_TRUE(plain_prime(p)) << n << " -> " << p;
        EXPECT_GT(p, n + 100) << n;
    }
    // Counts that wrap m = n + 100 to a small value still give a usable count.
    for (uint32_t n : {0xFFFFFF9Cu, 0xFFFFFF9Du, 0xFFFFFFFFu, 0x80000000u})
        EXPECT_NE(zv_hash_find_prime(n), 0u) << n;
    // Large counts: squares of the pair members are taken in 64 bits.
    uint32_t big = zv_hash_find_prime(3000000000u);
    EXPECT_TRUE(plain_prime(big)) << big;
}

TEST(HashSpace, OneBlockLayout)
{
    uint32_t prime = 0;
    EXPECT_EQ(hash_space_calc(0, &prime), (101u + 5u) * 16u);
    EXPECT_EQ(prime, 101u);
    EXPECT_EQ(hash_space_calc(1000, nullptr), (1117u + 5u) * 16u);

    std::vector<uint64_t> buf(hash_space_calc(0, nullptr) / 8);
    memset(buf.data(), 0xAB, buf.size() * 8);
    hash_table* t = hash_create_ex(0, buf.data());
    ASSERT_EQ(static_cast<void*>(t), static_cast<void*>(buf.data()));
    EXPECT_EQ(t->n_cells, 101u);
    // Cells follow the header at the next 8-byte boundary.
    const size_t off = (sizeof(hash_table) + 7) & ~size_t{7};
    EXPECT_EQ(reinterpret_cast<char*>(t->cells) - reinterpret_cast<char*>(buf.data()),
              static_cast<ptrdiff_t>(off));
    EXPECT_EQ(t->user32, 0u);
    EXPECT_EQ(t->user64, 0u);
    EXPECT_EQ(t->cells_per_flag, 0u);
    // Heads cleared, the users' second words left alone; the last cell ends
    // inside the block.
    for (uint32_t i = 0; i < t->n_cells; ++i) {
        EXPECT_EQ(t->cells[i].head, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(t->cells[i].user), 0xABABABABABABABABull);
    }
    EXPECT_LE(reinterpret_cast<char*>(t->cells + t->n_cells), reinterpret_cast<char*>(buf.data() + buf.size()));

    EXPECT_EQ(hash_create_ex(0, nullptr), nullptr);
}

TEST(HashSpace, WithSpaceForms)
{
    std::vector<uint64_t> buf(64);
    memset(buf.data(), 0xCD, buf.size() * 8);
    auto* t = hash_create_with_space_without_reset(buf.data(), 7);
    EXPECT_EQ(t->n_cells, 7u);
    EXPECT_NE(t->cells[0].head, nullptr);  // not cleared
    // The other header fields are not touched.
    EXPECT_EQ(t->user32, 0xCDCDCDCDu);
    t = hash_create_with_space(buf.data(), 7);
    for (uint32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(t->cells[i].head, nullptr);
        EXPECT_EQ(t->cells[i].user, nullptr);
    }
    EXPECT_EQ(reinterpret_cast<uint64_t*>(t->cells + 7)[0], 0xCDCDCDCDCDCDCDCDull);
}

TEST(HashSpace, WithSpace2TakesTheLargestFittingCount)
{
    // Exactly the room of a 1000-entry table.
    uint32_t size = static_cast<uint32_t>(hash_space_calc(1000, nullptr));
    std::vector<uint64_t> buf(size / 8 + 1);
    hash_table* t = hash_create_with_space2(buf.data(), 5000, size);
    ASSERT_NE(t, nullptr);
    EXPECT_LE((uint64_t{t->n_cells} + 5) * 16, size);
    // No larger entry count up to 5000 would fit.
    int32_t best = 0;
    for (int32_t k = 5000; k >= 1; --k) {
        if (hash_space_calc(k, nullptr) <= size) {
            best = k;
            break;
        }
    }
    EXPECT_EQ(t->n_cells, zv_hash_find_prime(static_cast<uint32_t>(best)));
    for (uint32_t i = 0; i < t->n_cells; ++i)
        EXPECT_EQ(t->cells[i].head, nullptr);

    // A request that fits as it is keeps its count.
    t = hash_create_with_space2(buf.data(), 10, size);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->n_cells, 149u);
    // Too small even for one entry.
    uint32_t one = static_cast<uint32_t>(hash_space_calc(1, nullptr));
    EXPECT_EQ(hash_create_with_space2(buf.data(), 10, one - 1), nullptr);
    EXPECT_NE(hash_create_with_space2(buf.data(), 10, one), nullptr);
}

// A table in a buffer with a hand-made flag array of groups of 4 cells.
struct FlagTable {
    std::vector<uint64_t> buf;
    std::vector<uint8_t> flags;
    hash_table* t;
    int nodes[8];

    explicit FlagTable(uint32_t shift)
    {
        buf.resize(hash_space_calc(0, nullptr) / 8);
        t = hash_create_ex(0, buf.data());
        t->flag_shift = static_cast<uint16_t>(shift);
        t->cells_per_flag = 1u << shift;
        t->n_flags = (t->n_cells >> shift) + 1;
        t->group_bytes = t->cells_per_flag * 16;
        flags.assign(t->n_flags, 0);
        t->cell_flags = flags.data();
    }
    void link(uint32_t cell, int i)
    {
        t->cells[cell].head = &nodes[i];
        flags[cell >> t->flag_shift] = 1;
    }
};

std::vector<uint32_t> walk(hash_table* t)
{
    std::vector<uint32_t> cells;
    for (void* n = hash_get_first_cell_v2(t); n != nullptr; n = hash_get_next_cell_v2(t)) {
        EXPECT_EQ(n, t->cells[t->cur_cell].head);
        EXPECT_EQ(n, t->cur_node);
        cells.push_back(t->cur_cell);
        if (cells.size() > t->n_cells)
            break;
    }
    EXPECT_EQ(t->cur_node, nullptr);
    return cells;
}

TEST(HashIteration, SparseTableReturnsEachNonEmptyCellOnce)
{
    for (uint32_t shift : {0u, 2u, 3u}) {
        FlagTable ft(shift);
        // Cells 0, 3 and 100 (the last cell: its group is the short last one),
        // two cells of one group, one cell alone.
        for (uint32_t c : {0u, 3u, 40u, 41u, 77u, 100u})
            ft.link(c, static_cast<int>(c % 8));
        EXPECT_EQ(walk(ft.t), (std::vector<uint32_t>{0, 3, 40, 41, 77, 100})) << "shift " << shift;
    }
}

TEST(HashIteration, FlagsDecideWhichGroupsAreLookedAt)
{
    FlagTable ft(2);
    ft.link(9, 0);
    ft.link(60, 1);
    // A set flag over an empty group is passed over.
    ft.flags[20] = 1;
    // A node whose group flag was never set is not seen.
    ft.t->cells[30].head = &ft.nodes[2];
    EXPECT_EQ(walk(ft.t), (std::vector<uint32_t>{9, 60}));

    uint32_t n_flags = 0;
    int32_t set = 0;
    hash_get_flag_used_cells(ft.t, &n_flags, &set);
    EXPECT_EQ(n_flags, 26u);  // (101 >> 2) + 1
    EXPECT_EQ(set, 3);
    EXPECT_EQ(hash_cell_flag_get_first_nth(ft.t), 2u);
    EXPECT_EQ(hash_cell_get_valid_nth_ctl(ft.t, 3), 15u);
    EXPECT_EQ(hash_cell_get_valid_nth_ctl(ft.t, 21), UINT32_MAX);
    EXPECT_EQ(hash_cell_get_valid_nth_ctl(ft.t, 26), UINT32_MAX);
    EXPECT_EQ(hash_cell_get_valid_nth_ctl(ft.t, 1000), UINT32_MAX);

    // hash_reset_v2 clears the flags only: the iteration then sees nothing.
    hash_reset_v2(ft.t);
    EXPECT_EQ(ft.t->cells[9].head, &ft.nodes[0]);
    EXPECT_EQ(hash_cell_flag_get_first_nth(ft.t), UINT32_MAX);
    EXPECT_EQ(hash_get_first_cell_v2(ft.t), nullptr);
    EXPECT_EQ(ft.t->cur_node, nullptr);
    hash_get_flag_used_cells(nullptr, &n_flags, &set);  // no effect
}

TEST(HashIteration, EmptyTableAndTableWithoutFlags)
{
    FlagTable ft(0);
    ft.t->cur_node = &ft.nodes[0];
    EXPECT_EQ(hash_get_first_cell_v2(ft.t), nullptr);
    EXPECT_EQ(ft.t->cur_node, nullptr);
    EXPECT_EQ(hash_get_next_cell_v2(ft.t), nullptr);

    // Without a flag array every cell is looked at.
    std::vector<uint64_t> buf(hash_space_calc(0, nullptr) / 8);
    hash_table* t = hash_create_ex(0, buf.data());
    EXPECT_EQ(hash_cell_flag_get_first_nth(t), UINT32_MAX);
    int a, b;
    t->cells[5].head = &a;
    t->cells[99].head = &b;
    EXPECT_EQ(walk(t), (std::vector<uint32_t>{5, 99}));
    hash_reset_v2(t);
    EXPECT_EQ(t->cells[5].head, nullptr);
}

// Nodes linked the way every user links them; where they land and the order
// in which the table's iteration meets the chains are worked out by hand:
// folds abc = ABC = cab = 198, x = 88, service_a = 689, service_b = 690 give
// cells 27, 62, 79 and 78 of 149.
TEST(HashUse, ChainsByFoldAndBucket)
{
    struct node {
        node* next;
        const char* key;
    };
    std::vector<uint64_t> buf(hash_space_calc(10, nullptr) / 8);
    hash_table* t = hash_create_ex(10, buf.data());
    ASSERT_EQ(t->n_cells, 149u);
    const char* keys[] = {"abc", "ABC", "cab", "x", "service_a", "service_b"};
    std::vector<node> nodes(6);
    for (int i = 0; i < 6; ++i) {
        nodes[i] = {nullptr, keys[i]};
        hash_cell& c = t->cells[hash_fold_cell(zv_hash_get_fold(keys[i]), t->n_cells)];
        nodes[i].next = static_cast<node*>(c.head);
        c.head = &nodes[i];
    }
    struct {
        uint32_t cell;
        std::vector<std::string> chain;  // newest first
    } want[] = {
        {27, {"cab", "ABC", "abc"}},
        {62, {"x"}},
        {78, {"service_b"}},
        {79, {"service_a"}},
    };
    size_t i = 0;
    for (void* h = hash_get_first_cell_v2(t); h != nullptr; h = hash_get_next_cell_v2(t), ++i) {
        ASSERT_LT(i, std::size(want));
        EXPECT_EQ(t->cur_cell, want[i].cell);
        std::vector<std::string> chain;
        for (auto* n = static_cast<node*>(h); n != nullptr && chain.size() < 8; n = n->next)
            chain.push_back(n->key);
        EXPECT_EQ(chain, want[i].chain) << "cell " << want[i].cell;
    }
    EXPECT_EQ(i, std::size(want));
}

}  // namespace

}  // namespace rvi_t_hash_core_test
