/*
 * Tests a red-black tree with text, 32-bit or 64-bit keys that takes its memory from a memory
 * object. check_tree walks the whole tree to verify its structure, a std::map serves as the model
 * for its content, and the tracking object's set of live blocks shows who owns what. The tree also
 * keeps a cursor, cur_node, which the iteration calls move and deletion can change, so the order
 * of those calls matters. Most tests end by destroying the tree and expecting no live block.
 */
#include "containers/rbtree.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "tracking_memobj.h"
#include "util/aq_print.h"

namespace rvi_t_rbtree_test { // own names: the test programs are unity builds

namespace {

using std::string;

// Black height of the subtree, checking on the way: parent links, key
// order within (lo, hi), no red node with a red child.  Counts the nodes.
int check_subtree(const rbtree* t, const rbt_node* n, const rbt_node* parent, const void* lo, const void* hi,
                  int* nodes)
{
    // An empty subtree counts as one black leaf, so a black node without children has height 2.
    if (n == nullptr)
        return 1;
    ++*nodes;
    EXPECT_EQ(n->parent, parent);
    // A null bound means no limit on that side. The bounds come from all ancestors, not just the
    // parent: under root 5 with left child 1, a right child 7 of node 1 passes against 1 but fails
    // against the upper bound 5.
    if (lo != nullptr)
        EXPECT_GT(t->cmp(n->key, lo), 0);
    if (hi != nullptr)
        EXPECT_LT(t->cmp(n->key, hi), 0);
    EXPECT_TRUE(n->colour == RBT_RED || n->colour == RBT_BLACK);
    if (n->colour == RBT_RED) {
        EXPECT_TRUE(n->left == nullptr || n->left->colour == RBT_BLACK);
        EXPECT_TRUE(n->right == nullptr || n->right->colour == RBT_BLACK);
    }
    const int l = check_subtree(t, n->left, n, lo, n->key, nodes);
    const int r = check_subtree(t, n->right, n, n->key, hi, nodes);
    EXPECT_EQ(l, r) << "black heights differ";
    // A red node adds nothing, so it passes on the height of its children unchanged.
    return l + (n->colour == RBT_BLACK ? 1 : 0);
}

// Returns the number of nodes.
int check_tree(const rbtree* t)
{
    int nodes = 0;
    if (t->root != nullptr)
        EXPECT_EQ(t->root->colour, RBT_BLACK);
    // The null parent makes the walk also check that the root has no parent link; the null bounds
    // leave the key range open at both ends.
    check_subtree(t, t->root, nullptr, nullptr, nullptr, &nodes);
    return nodes;
}

// Iteration passes over nodes whose value is null, so test values are made odd: 0 becomes 1 and 3
// becomes 7.
void* val(int64_t v)
{
    return reinterpret_cast<void*>(static_cast<intptr_t>(v * 2 + 1)); // never null
}

// The keys of a tree type as the calls take them.
struct KeyMaker {
    uint16_t type;
    std::vector<int64_t> store; // the 8-byte values a 64-bit tree points at
    std::vector<string> texts;
    explicit KeyMaker(uint16_t ty) : type(ty), store(4096), texts(4096)
    {
        for (size_t i = 0; i < store.size(); ++i) {
            // The second term spreads the values over both signs and past 32 bits: index 2 gives
            // 2000006 - 4000000000 = -3997999994.
            store[i] = static_cast<int64_t>(i) * 1000003 - 2000000000LL * (i % 3);
            texts[i] = "k" + std::to_string(static_cast<long>(store[i]));
        }
    }
    void* key(size_t i) const
    {
        // An int key is carried in the pointer itself. 100003 is prime, so the indexes used here
        // give distinct keys of both signs: 0 gives -50000 and 7 gives 5433.
        if (type == RBT_KEY_INT)
            return reinterpret_cast<void*>(
                static_cast<intptr_t>(static_cast<int32_t>(i * 7919 % 100003) - 50000));
        if (type == RBT_KEY_INT64)
            return const_cast<int64_t*>(&store[i]);
        return const_cast<char*>(texts[i].c_str());
    }
    // Text keys pass their length in bytes, which makes the tree work on its own copy. The other
    // types pass -1.
    int32_t len(size_t i) const { return type == RBT_KEY_TEXT ? static_cast<int32_t>(texts[i].size()) : -1; }
};

// Compares the model with what iteration gives in both directions.
void check_against(rbtree* t, const KeyMaker& km, const std::map<size_t, int64_t>& model)
{
    std::vector<const void*> want;
    std::vector<size_t> order;
    for (const auto& kv : model)
        order.push_back(kv.first);
    // The model is ordered by index, which is not key order, so the indexes are sorted again with
    // the tree's own comparison.
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return t->cmp(km.key(a), km.key(b)) < 0; });
    std::vector<void*> fwd, back;
    for (rbt_node* n = rbt_get_first_node(t); n != nullptr; n = rbt_get_next_node(t, n))
        fwd.push_back(n->value);
    for (rbt_node* n = rbt_get_last_node(t); n != nullptr; n = rbt_get_prev_node(t, n))
        back.push_back(n->value);
    ASSERT_EQ(fwd.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i)
        ASSERT_EQ(fwd[i], val(model.at(order[i])));
    // The backward walk must give the same nodes as the forward one, so a wrong step in either
    // direction shows up here.
    std::reverse(back.begin(), back.end());
    ASSERT_EQ(back, fwd);
}

class RbtreeModel : public ::testing::TestWithParam<uint16_t> {};

TEST_P(RbtreeModel, RandomInsertDeleteAgainstStdMap)
{
    tracking_obj m;
    const uint16_t type = GetParam();
    KeyMaker km(type);
    rbtree* t = rbtree_create(nullptr, &m.mo, type);
    ASSERT_NE(t, nullptr);
    std::map<size_t, int64_t> model;
    std::mt19937 rng(type);
    for (int step = 0; step < 3000; ++step) {
        // With 600 indexes over 3000 steps, inserts often meet an existing key and deletes meet
        // both present and absent ones.
        const size_t i = rng() % 600;
        const int64_t v = static_cast<int64_t>(rng() % 100000);
        if (rng() % 3 != 0) {
            // Starts as non-null, so the check fails unless the insert itself writes null for a
            // new key.
            void* old = reinterpret_cast<void*>(1);
            ASSERT_EQ(rbt_insert(nullptr, t, km.key(i), km.len(i), val(v), &old), 0);
            auto it = model.find(i);
            ASSERT_EQ(old, it == model.end() ? nullptr : val(it->second));
            model[i] = v;
        } else {
            // Deleting an absent key also returns 0, so the model needs no lookup before its
            // erase, which ignores absent keys as well.
            ASSERT_EQ(rbt_delete1(nullptr, t, km.key(i), km.len(i), 0), 0);
            model.erase(i);
        }
        ASSERT_EQ(check_tree(t), static_cast<int>(model.size())) << "step " << step;
        ASSERT_EQ(rbt_get_count(t), static_cast<int32_t>(model.size()));
        if (step % 100 == 0)
            check_against(t, km, model);
    }
    check_against(t, km, model);
    for (const auto& kv : model) {
        void** slot = nullptr;
        ASSERT_EQ(rbt_search(nullptr, t, km.key(kv.first), km.len(kv.first), &slot), 0);
        ASSERT_EQ(*slot, val(kv.second));
    }
    // The third argument releases the key blocks, which only a text tree owns. The fourth would
    // release the values, but these are plain numbers and not blocks.
    rbt_destroy(nullptr, t, type == RBT_KEY_TEXT, 0);
    EXPECT_TRUE(m.live.empty());
    EXPECT_EQ(m.bad_frees, 0);
}

INSTANTIATE_TEST_SUITE_P(KeyTypes, RbtreeModel, ::testing::Values(RBT_KEY_TEXT, RBT_KEY_INT, RBT_KEY_INT64));

void* ikey(int32_t v)
{
    return reinterpret_cast<void*>(static_cast<intptr_t>(v));
}

TEST(Rbtree, InOrderInsertThenRandomDelete)
{
    tracking_obj m;
    rbtree* t = rbtree_create(nullptr, &m.mo, RBT_KEY_INT);
    // Ascending keys all arrive at the right edge, which would turn a tree without rebalancing
    // into a list; the check after each insert shows that it stays balanced.
    for (int32_t k = 1; k <= 1000; ++k) {
        ASSERT_EQ(rbt_insert(nullptr, t, ikey(k), -1, val(k), nullptr), 0);
        ASSERT_EQ(check_tree(t), k);
    }
    std::vector<int32_t> keys(1000);
    std::iota(keys.begin(), keys.end(), 1);
    std::shuffle(keys.begin(), keys.end(), std::mt19937(99));
    int left = 1000;
    for (int32_t k : keys) {
        ASSERT_EQ(rbt_delete1(nullptr, t, ikey(k), -1, 0), 0);
        --left;
        ASSERT_EQ(check_tree(t), left);
        ASSERT_EQ(rbt_get_count(t), left);
    }
    // The random deletions go on until the tree is empty, which includes removing the last root.
    EXPECT_EQ(t->root, nullptr);
    rbt_destroy(nullptr, t, 0, 0);
    EXPECT_TRUE(m.live.empty());
}

TEST(Rbtree, TextKeysAreOwnedByTheTree)
{
    tracking_obj m;
    rbtree* t = rbtree_create(nullptr, &m.mo, RBT_KEY_TEXT);
    // So far the tree consists of its record alone.
    ASSERT_EQ(m.live.size(), 1u);
    void* old = nullptr;
    // key_len counts the bytes copied; the copy gets a NUL.
    ASSERT_EQ(rbt_insert(nullptr, t, const_cast<char*>("alphaXX"), 5, val(1), &old), 0);
    EXPECT_EQ(old, nullptr);
    EXPECT_STREQ(static_cast<char*>(t->root->key), "alpha");
    EXPECT_EQ(m.live.size(), 3u); // record, node, key
    const int frees = m.frees;
    // An equal key replaces the value in the existing node and returns the former one. The fresh
    // key copy is then not needed, hence one free and no new block.
    ASSERT_EQ(rbt_insert(nullptr, t, const_cast<char*>("alpha"), 5, val(2), &old), 0);
    EXPECT_EQ(old, val(1));
    EXPECT_EQ(m.live.size(), 3u); // the copy went back
    EXPECT_EQ(m.frees, frees + 1);
    EXPECT_EQ(rbt_get_count(t), 1);

    // A key given as a block of the memory object is the tree's too.
    auto block = [&](const char* s) {
        char* b =
            static_cast<char*>(m.mo.alloc(nullptr, m.mo.target, static_cast<uint32_t>(strlen(s) + 1), "", 0));
        strcpy(b, s);
        return b;
    };
    char* beta = block("beta");
    // With length -1 a text key is handed over instead of copied: the tree keeps the block or
    // releases it, and the caller must not free it.
    ASSERT_EQ(rbt_insert(nullptr, t, beta, -1, val(3), &old), 0);
    EXPECT_EQ(t->count, 2);
    EXPECT_EQ(m.live.count(beta), 1u); // stored in the new node
    void** slot = nullptr;
    char* probe = block("beta");
    ASSERT_EQ(rbt_search(nullptr, t, probe, -1, &slot), 0);
    EXPECT_EQ(*slot, val(3));
    // The probe is compared by address alone, because its memory is gone after the search.
    EXPECT_EQ(m.live.count(probe), 0u); // released by the search
    // The node's own key block passed back in is not released under it.
    ASSERT_EQ(rbt_search(nullptr, t, beta, -1, &slot), 0);
    EXPECT_EQ(m.live.count(beta), 1u);

    // An absent key is an error for a search but not for a delete.
    EXPECT_EQ(rbt_search(nullptr, t, const_cast<char*>("gamma"), 5, &slot), RBT_ERR_NO_DATA);
    EXPECT_EQ(rbt_delete1(nullptr, t, const_cast<char*>("gamma"), 5, 0), 0); // absent: 0
    ASSERT_EQ(rbt_delete1(nullptr, t, beta, -1, 0), 0);                      // node key = argument
    EXPECT_EQ(rbt_get_count(t), 1);
    // Node and key block of beta are both gone, which leaves the record and the node and key of
    // alpha.
    EXPECT_EQ(m.live.size(), 3u);

    // A failed node allocation leaves the tree as it was and releases the copy.
    m.fail_call = m.calls + 1;
    // An insert with a length allocates the key copy first and the node second, so a failure at
    // the node leaves a copy that has to be released.
    EXPECT_EQ(rbt_insert(nullptr, t, const_cast<char*>("delta"), 5, val(4), &old), RBT_ERR_NO_MEMORY);
    EXPECT_EQ(rbt_get_count(t), 1);
    EXPECT_EQ(m.live.size(), 3u);
    m.fail_next();
    // A search with a length copies the key too, so it can run out of memory even though it
    // changes nothing in the tree.
    EXPECT_EQ(rbt_search(nullptr, t, const_cast<char*>("alpha"), 5, &slot), RBT_ERR_NO_MEMORY);
    check_tree(t);

    rbt_destroy(nullptr, t, 1, 0);
    EXPECT_TRUE(m.live.empty());
    EXPECT_EQ(m.bad_frees, 0);
}

TEST(Rbtree, SearchAnywayNodeSkippedUntilItHoldsAValue)
{
    tracking_obj m;
    rbtree* t = rbtree_create(nullptr, &m.mo, RBT_KEY_INT);
    rbt_insert(nullptr, t, ikey(1), -1, val(1), nullptr);
    rbt_insert(nullptr, t, ikey(3), -1, val(3), nullptr);
    void** slot = nullptr;
    EXPECT_EQ(rbt_search(nullptr, t, ikey(2), -1, &slot), RBT_ERR_NO_DATA);
    // Unlike rbt_search, this call adds a node for an absent key. The node has a null value and is
    // counted, but iteration skips it until a value is stored through the slot.
    ASSERT_EQ(rbt_search_anyway(nullptr, t, ikey(2), -1, &slot), 0);
    EXPECT_EQ(*slot, nullptr);
    EXPECT_EQ(rbt_get_count(t), 3);
    std::vector<void*> seen;
    for (rbt_node* n = rbt_get_first_node(t); n != nullptr; n = rbt_get_next_node(t, n))
        seen.push_back(n->value);
    EXPECT_EQ(seen, (std::vector<void*>{val(1), val(3)}));
    *slot = val(2);
    seen.clear();
    for (rbt_node* n = rbt_get_last_node(t); n != nullptr; n = rbt_get_prev_node(t, n))
        seen.push_back(n->value);
    EXPECT_EQ(seen, (std::vector<void*>{val(3), val(2), val(1)}));
    void** again = nullptr;
    ASSERT_EQ(rbt_search_anyway(nullptr, t, ikey(2), -1, &again), 0);
    // The slot is the address of the value inside the node, so a second call for the same key
    // returns the same address and adds no node.
    EXPECT_EQ(again, slot);
    EXPECT_EQ(rbt_get_count(t), 3);
    // A first node without a value is passed over.
    ASSERT_EQ(rbt_search_anyway(nullptr, t, ikey(0), -1, &slot), 0);
    EXPECT_EQ(rbt_get_first_node(t)->value, val(1));
    // The cursor rests on the node that was returned, not on the one that was passed over.
    EXPECT_EQ(t->cur_node->value, val(1));
    rbt_destroy(nullptr, t, 0, 0);
}

TEST(Rbtree, RangeClear)
{
    tracking_obj m;
    rbtree* t = rbtree_create(nullptr, &m.mo, RBT_KEY_INT);
    rbt_insert(nullptr, t, ikey(5), -1, val(5), nullptr);
    rbt_insert(nullptr, t, ikey(1), -1, val(1), nullptr);
    // The checks below reach node 1 through the root's left link, so they depend on 5 being the
    // root.
    ASSERT_EQ(t->root->key, ikey(5));
    EXPECT_EQ(rbt_delete2(nullptr, t, ikey(7), -1, ikey(3), -1, 0), 0); // low > high: nothing
    EXPECT_EQ(rbt_get_count(t), 2);
    EXPECT_EQ(rbt_delete2(nullptr, t, ikey(3), -1, ikey(6), -1, 0), 0);
    // Clearing lowers the count although the node is still linked in, whereas a node added by
    // rbt_search_anyway is counted while its value is null.
    EXPECT_EQ(rbt_get_count(t), 1);
    EXPECT_EQ(t->root->value, nullptr); // the node stays, without its value
    EXPECT_EQ(t->root->left->value, val(1));
    check_tree(t);
    rbt_destroy(nullptr, t, 0, 0);

    // Text bounds and values that are blocks of the memory object.
    rbtree* s = rbtree_create(nullptr, &m.mo, RBT_KEY_TEXT);
    for (const char* k : {"a", "b", "c", "d"}) {
        // These values are real blocks, so the tree can be told to release them by the last
        // argument of rbt_delete2 and rbt_destroy.
        void* v = m.mo.alloc(nullptr, m.mo.target, 4, "", 0);
        rbt_insert(nullptr, s, const_cast<char*>(k), 1, v, nullptr);
    }
    const size_t live = m.live.size();
    EXPECT_EQ(rbt_delete2(nullptr, s, const_cast<char*>("b"), 1, const_cast<char*>("c"), 1, 1), 0);
    EXPECT_EQ(rbt_get_count(s), 2);
    // The nodes and keys of b and c stay allocated; they go when the tree is destroyed.
    EXPECT_EQ(m.live.size(), live - 2); // the two values released, the bound copies too
    char* same = static_cast<char*>(m.mo.alloc(nullptr, m.mo.target, 2, "", 0));
    strcpy(same, "z");
    // The block is handed over twice but may be freed only once; a second release would show in
    // bad_frees at the end.
    EXPECT_EQ(rbt_delete2(nullptr, s, same, -1, same, -1, 0), 0); // one block as both bounds
    EXPECT_EQ(m.live.size(), live - 2);
    rbt_destroy(nullptr, s, 1, 1);
    EXPECT_TRUE(m.live.empty());
    EXPECT_EQ(m.bad_frees, 0);
}

TEST(Rbtree, EmptyTreeAndCreation)
{
    tracking_obj m;
    // A key type that is not accepted gives null, before there is any tree to destroy.
    EXPECT_EQ(rbtree_create(nullptr, &m.mo, 3), nullptr);
    m.fail_next();
    EXPECT_EQ(rbtree_create(nullptr, &m.mo, RBT_KEY_INT), nullptr);
    rbtree* t = rbtree_create(nullptr, &m.mo, RBT_KEY_INT64);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(rbt_get_first_node(t), nullptr);
    EXPECT_EQ(t->cur_node, nullptr);
    EXPECT_EQ(rbt_get_last_node(t), nullptr);
    EXPECT_EQ(rbt_get_count(t), 0);
    // For this key type the key is a pointer to 8 bytes, so an empty tree must answer without
    // reading through it.
    EXPECT_EQ(rbt_get_node_by_key(nullptr, t, nullptr, -1), nullptr);
    rbt_destroy(nullptr, t, 0, 0);
    EXPECT_TRUE(m.live.empty());
}

TEST(Rbtree, DeletingTheCursorNode)
{
    tracking_obj m;
    rbtree* t = rbtree_create(nullptr, &m.mo, RBT_KEY_INT);
    for (int32_t k = 1; k <= 15; ++k)
        rbt_insert(nullptr, t, ikey(k), -1, val(k), nullptr);
    std::mt19937 rng(3);
    // Twelve of fifteen nodes are deleted, so the count used as divisor below stays at 4 or more,
    // and three nodes remain for the checks after the loop.
    for (int round = 0; round < 12; ++round) {
        // Put the cursor on some node by iterating to it.
        rbt_node* n = rbt_get_first_node(t);
        for (unsigned s = rng() % static_cast<unsigned>(rbt_get_count(t)); s > 0; --s)
            n = rbt_get_next_node(t, n);
        ASSERT_EQ(t->cur_node, n);
        // Root and replacement are worked out before the delete, because n is released by it and
        // rebalancing may change the links.
        rbt_node* root = t->root;
        // This is the node that takes the place of n: its only child, or null if it has none. With
        // two children it is the next larger key, found at the left end of the right subtree.
        rbt_node* heir = n->left == nullptr ? n->right : (n->right == nullptr ? n->left : nullptr);
        if (n->left != nullptr && n->right != nullptr) {
            heir = n->right;
            while (heir->left != nullptr)
                heir = heir->left;
        }
        // The key is a number held in the pointer, so passing n->key does not depend on n staying
        // alive.
        ASSERT_EQ(rbt_delete1(nullptr, t, n->key, -1, 0), 0);
        // The root as the unlinking leaves it, before any rotation.
        EXPECT_EQ(t->cur_node, n == root ? heir : root) << round;
        // rbt_get_node_by_key answers from the cursor when it matches.
        if (t->cur_node != nullptr)
            EXPECT_EQ(rbt_get_node_by_key(nullptr, t, t->cur_node->key, -1), t->cur_node);
        check_tree(t);
    }
    // Deleting another node leaves the cursor alone.
    rbt_node* first = rbt_get_first_node(t);
    rbt_node* last = rbt_get_last_node(t);
    // rbt_get_last_node moved the cursor to the node about to be deleted, so it is put back on the
    // first one.
    rbt_get_first_node(t);
    ASSERT_EQ(rbt_delete1(nullptr, t, last->key, -1, 0), 0);
    EXPECT_EQ(t->cur_node, first);
    rbt_destroy(nullptr, t, 0, 0);
    EXPECT_TRUE(m.live.empty());
}

TEST(Rbtree, PrintersBehindTheConsoleGate)
{
    tracking_obj m;
    rbtree* t = rbtree_create(nullptr, &m.mo, RBT_KEY_INT64);
    int64_t keys[] = {2, 1, 3, 0x100000007LL};
    for (int64_t& k : keys)
        rbt_insert(nullptr, t, &k, -1, val(k), nullptr);
    const string black = "\xBA\xDA", red = "\xBA\xEC";
    // The gate is a global shared with other code, so its value is restored at the end of the
    // test.
    const int32_t saved = enable_aq_print;

    enable_aq_print = 0;
    testing::internal::CaptureStdout();
    rbt_midsort(t->root);
    printNodeByLevel(t);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    enable_aq_print = 1;
    testing::internal::CaptureStdout();
    rbt_midsort(t->root);
    const string mid = testing::internal::GetCapturedStdout();
    // 2 black at the root, 1 and 3 black below it, the big key red under 3;
    // only its low 32 bits (7) are printed.
    EXPECT_EQ(mid, "1\n" + black + "\n2\n" + black + "\n3\n" + black + "\n7\n" + red + "\n");
    testing::internal::CaptureStdout();
    // Levels count from 0 at the root, and the return value is the number of nodes printed. Four
    // nodes fill levels 0 to 2, so level 3 gives 0.
    EXPECT_EQ(printNodeAtLevel(t->root, 1), 2u);
    EXPECT_EQ(printNodeAtLevel(t->root, 3), 0u);
    printNodeByLevel(t);
    // The text starts with the direct call for level 1, keys 1 and 3. Then printNodeByLevel writes
    // 2, then 1 and 3, then 7, with an empty line after each level.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1\n" + black + "\n3\n" + black + "\n" + "2\n" + black +
                                                          "\n\n1\n" + black + "\n3\n" + black + "\n\n7\n" +
                                                          red + "\n\n");
    enable_aq_print = saved;
    rbt_destroy(nullptr, t, 0, 0);
}

} // namespace

}  // namespace rvi_t_rbtree_test
