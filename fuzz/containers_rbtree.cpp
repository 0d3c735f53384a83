// Runs a byte string as operations on a 32-bit and a text red-black tree
// (insert, search-anyway, delete, range clear, iteration steps) and checks
// after each one the tree's shape (order, parent links, colours, black
// height) and its contents against a std::map.  Every block comes from a
// memory object that tells a double release, and all must be back at the
// end.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "containers/rbtree.h"
#include "mem/memobj.h"

namespace {

// Each pair of input bytes becomes one operation on both trees and on the model map, after which
// shape walks both trees and the node and value counts are compared. The map's flag tells a key
// that holds a value from one whose node merely exists. The blocks handed out are recorded here by
// fz_alloc and struck off by fz_free. The set outlives a run, so it must be empty again when the
// trees are destroyed.
std::set<void*> g_live;

void* fz_alloc(void*, void*, uint32_t len, const char*, int32_t)
{
    void* p = malloc(len);
    g_live.insert(p);
    return p;
}

void fz_free(void*, void*, void* p)
{
    if (g_live.erase(p) == 0)
        abort(); // released twice, or never handed out
    free(p);
}

void check(bool ok)
{
    if (!ok)
        abort();
}

// Black height; aborts on a broken tree.
int shape(const rbtree* t, const rbt_node* n, const rbt_node* parent, size_t* nodes)
{
    // An empty subtree counts as height 1, so a lone red node gives 1 and a lone black node 2.
    if (n == nullptr)
        return 1;
    ++*nodes;
    check(n->parent == parent);
    if (n->left != nullptr)
        check(t->cmp(n->left->key, n->key) < 0);
    if (n->right != nullptr)
        check(t->cmp(n->right->key, n->key) > 0);
    if (n->colour == RBT_RED)
        check((n->left == nullptr || n->left->colour == RBT_BLACK) &&
              (n->right == nullptr || n->right->colour == RBT_BLACK));
    const int l = shape(t, n->left, n, nodes);
    // Both sides must have equal black height, which is why returning the left one is enough.
    check(l == shape(t, n->right, n, nodes));
    return l + (n->colour == RBT_BLACK ? 1 : 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    rt_memobj mo{};
    mo.alloc = fz_alloc;
    mo.free = fz_free;
    // The trees allocate through this local object, so both must be destroyed before the function
    // returns.
    mo.target = &mo;
    mo.type = RT_MEMOBJ_POOL;
    rbtree* ti = rbtree_create(nullptr, &mo, RBT_KEY_INT);
    rbtree* ts = rbtree_create(nullptr, &mo, RBT_KEY_TEXT);
    std::map<int32_t, bool> model; // key -> holds a value
    int32_t count = 0;
    // A last byte without a partner is ignored.
    for (size_t i = 0; i + 1 < size; i += 2) {
        const uint8_t op = data[i] & 7;
        // Keys run from -16 to 47, few enough that inserts, deletes and searches often meet the
        // same key.
        const int32_t k = data[i + 1] % 64 - 16;
        // The operation byte's upper five bits give -16 to 15; byte 133 means operation 5 with k2
        // = 0. If k is above k2 the range is empty and nothing may change.
        const int32_t k2 = (data[i] >> 3) % 64 - 16;
        void* key = reinterpret_cast<void*>(static_cast<intptr_t>(k));
        // The string dies at the end of this step while later walks still compare the stored keys,
        // so the text tree cannot rely on this buffer.
        const std::string text = std::to_string(k + 2000); // four digits: same order as k
        char* tkey = const_cast<char*>(text.c_str());
        const int32_t tlen = static_cast<int32_t>(text.size());
        // Always odd, from -31 to 95, so a stored value is never null and cannot be mistaken for a
        // missing one.
        void* value = reinterpret_cast<void*>(static_cast<intptr_t>(k * 2 + 1));
        void** slot = nullptr;
        switch (op) {
        case 0:
        case 1: {
            void* old = nullptr;
            check(rbt_insert(nullptr, ti, key, -1, value, &old) == 0);
            check(rbt_insert(nullptr, ts, tkey, tlen, value, &old) == 0);
            auto it = model.find(k);
            if (it == model.end())
                ++count;
            else if (!it->second)
                check(old == nullptr);
            model[k] = true;
            break;
        }
        case 2:
            check(rbt_search_anyway(nullptr, ti, key, -1, &slot) == 0);
            check(rbt_search_anyway(nullptr, ts, tkey, tlen, &slot) == 0);
            // A missing key gets a node without a value, and that counts; an existing key keeps
            // its flag.
            if (model.emplace(k, false).second)
                ++count;
            break;
        case 3:
        case 4:
            check(rbt_delete1(nullptr, ti, key, -1, 0) == 0);
            check(rbt_delete1(nullptr, ts, tkey, tlen, 0) == 0);
            if (model.erase(k))
                --count;
            break;
        case 5: {
            const std::string t2 = std::to_string(k2 + 2000);
            check(rbt_delete2(nullptr, ti, key, -1, reinterpret_cast<void*>(static_cast<intptr_t>(k2)), -1,
                              0) == 0);
            check(rbt_delete2(nullptr, ts, tkey, tlen, const_cast<char*>(t2.c_str()),
                              static_cast<int32_t>(t2.size()), 0) == 0);
            // A range clear takes the values but leaves the nodes, so the model keeps its keys
            // while the count drops. That is why count is tracked apart from model.size().
            for (auto& kv : model)
                if (kv.first >= k && kv.first <= k2 && kv.second) {
                    kv.second = false;
                    --count;
                }
            break;
        }
        case 6:
            // A search must also find a key whose value is gone, so presence in the model decides,
            // not the flag.
            check((rbt_search(nullptr, ti, key, -1, &slot) == 0) == (model.count(k) != 0));
            check((rbt_search(nullptr, ts, tkey, tlen, &slot) == 0) == (model.count(k) != 0));
            break;
        case 7: {
            // Iteration in both directions sees exactly the keys with values.
            auto it = model.begin();
            for (rbt_node* n = rbt_get_first_node(ti); n != nullptr; n = rbt_get_next_node(ti, n), ++it) {
                // Keys without a value are skipped in the model, since the walk must not stop at
                // them; both sides ascend, so they can move in step.
                while (it != model.end() && !it->second)
                    ++it;
                check(it != model.end() &&
                      static_cast<int32_t>(reinterpret_cast<intptr_t>(n->key)) == it->first);
            }
            size_t back = 0;
            for (rbt_node* n = rbt_get_last_node(ts); n != nullptr; n = rbt_get_prev_node(ts, n))
                ++back;
            size_t with_value = 0;
            for (const auto& kv : model)
                with_value += kv.second ? 1 : 0;
            check(back == with_value);
            break;
        }
        }
        size_t ni = 0, ns = 0;
        shape(ti, ti->root, nullptr, &ni);
        shape(ts, ts->root, nullptr, &ns);
        // Nodes are compared with the model's size, valueless keys included.
        check(ni == model.size() && ns == model.size());
        check(rbt_get_count(ti) == count && rbt_get_count(ts) == count);
    }
    rbt_destroy(nullptr, ti, 0, 0);
    rbt_destroy(nullptr, ts, 1, 0);
    // Both trees are gone by now, so a block still recorded was never given back.
    check(g_live.empty());
    return 0;
}
