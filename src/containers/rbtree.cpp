// Red-black tree over a memory object, with text, 32-bit and 64-bit keys.
#include "containers/rbtree.h"

#include <string.h>

#include "containers/mo_block.h"
#include "mem/memobj.h"
#include "util/aq_print.h"

namespace {

// Keeps keys in order in a self-balancing tree and settles, call by call, who owns the key that
// was passed in. A keyed call wraps its key in a CallKey and searches; on a miss, an inserting
// call hands the parent it found to link_new, which attaches a red node and rebalances. Removal
// relinks nodes in erase_node, then repairs the black counts. The comparator in the record decides
// both the order and the key ownership, so it must not change while nodes exist. Iteration and
// range clearing share the one cursor, cur_node.
const char kFile[] = __FILE__;
// GB18030 words for the colours: black, red.
const char kBlackWord[] = "\xBA\xDA";
const char kRedWord[] = "\xBA\xEC";

void* mo_alloc(void* env, rt_memobj* mo, uint64_t len, int32_t line)
{
    return rvi::containers::mo_block_alloc(env, mo, len, kFile, line);
}

using rvi::containers::mo_block_free;

// The comparator doubles as the key-type tag, because the record has no other field for it;
// releasing keys depends on this test.
bool text_keys(const rbtree* t)
{
    return t->cmp == rbtree_key_cmp_str;
}

// A missing child counts as black, so the rebalancing code can test uncles and nephews without
// null checks of its own.
inline bool is_red(const rbt_node* n)
{
    return n != nullptr && n->colour == RBT_RED;
}

// The right child when right is true, else the left one.
inline rbt_node*& side(rbt_node* n, bool right)
{
    // Passing a node's own side flag gives the opposite child: for a left child the flag is true
    // and the result is its right-hand sibling.
    return right ? n->right : n->left;
}

// Rotation towards the left when left is true, else towards the right.
inline rbt_node* rotate(rbt_node* n, rbt_node* root, bool left)
{
    return left ? rbt_rotate_left(n, root) : rbt_rotate_right(n, root);
}

// The key a call works with: a copy for a text tree given key_len >= 0,
// else the key as given.  Releases what the call owns unless a node keeps
// that very block.
class CallKey {
  public:
    CallKey(void* env, rbtree* t, void* key, int32_t key_len) : env_(env), t_(t)
    {
        if (text_keys(t) && key_len >= 0) {
            key_ = rbt_copy_key(env, t, key, key_len);
            ok_ = key_ != nullptr;
        } else {
            // Only a 32-bit tree's key is a value; the others point at it.
            key_ = key;
            // In a 32-bit tree the key 0 arrives as a null pointer and is valid; in the other
            // trees the comparator would read through it, so null is refused.
            ok_ = t->cmp == rbtree_key_cmp_int || key != nullptr;
        }
    }
    // Runs on each way out of a call, so an early return releases a text key without code of its
    // own.
    ~CallKey()
    {
        if (!kept_ && text_keys(t_))
            mo_block_free(env_, t_->mo, key_);
    }
    CallKey(const CallKey&) = delete;
    CallKey& operator=(const CallKey&) = delete;

    bool ok() const { return ok_; }
    void* get() const { return key_; }
    // The key went into a new node.
    void keep() { kept_ = true; }
    // A node holds this very block: releasing it would leave the node a
    // dangling key.
    void keep_if_held(const rbt_node* n)
    {
        if (n != nullptr && n->key == key_)
            kept_ = true;
    }

  private:
    void* env_;
    rbtree* t_;
    void* key_ = nullptr;
    bool ok_ = false;
    // Set once a node owns key_, or when another CallKey is in charge of the same block.
    bool kept_ = false;
};

rbt_node* leftmost(rbt_node* n)
{
    while (n != nullptr && n->left != nullptr)
        n = n->left;
    return n;
}

rbt_node* rightmost(rbt_node* n)
{
    while (n != nullptr && n->right != nullptr)
        n = n->right;
    return n;
}

// n must not be null. Without a right subtree, the next key is in the nearest ancestor reached
// from its left side; from the largest node the climb passes the root and gives null.
rbt_node* successor(rbt_node* n)
{
    if (n->right != nullptr)
        return leftmost(n->right);
    rbt_node* p = n->parent;
    while (p != nullptr && n == p->right) {
        n = p;
        p = p->parent;
    }
    return p;
}

rbt_node* predecessor(rbt_node* n)
{
    if (n->left != nullptr)
        return rightmost(n->left);
    rbt_node* p = n->parent;
    while (p != nullptr && n == p->left) {
        n = p;
        p = p->parent;
    }
    return p;
}

// Walks from n (n included) with step until a node that holds a value; the
// cursor follows every node examined and ends on the result.
rbt_node* walk_to_value(rbtree* t, rbt_node* n, rbt_node* (*step)(rbt_node*))
{
    while (n != nullptr) {
        t->cur_node = n;
        if (n->value != nullptr)
            return n;
        n = step(n);
    }
    // A cleared cursor makes rbt_get_node_by_key fall back to a search from the root.
    t->cur_node = nullptr;
    return nullptr;
}

// The first node whose key is >= key.
rbt_node* lower_bound(rbtree* t, const void* key)
{
    rbt_node* n = t->root;
    rbt_node* best = nullptr;
    while (n != nullptr) {
        const int32_t c = t->cmp(n->key, key);
        if (c == 0)
            return n;
        if (c > 0) {
            // n qualifies, but a smaller key to its left may qualify too. With 20 over 10 and 30
            // and the key 15, best becomes 20, the walk tries 10, goes right to null, and 20 is
            // returned.
            best = n;
            n = n->left;
        } else {
            n = n->right;
        }
    }
    return best;
}

// Changes only the downward link; the caller sets the parent pointer of repl. A null parent means
// old was the root.
void replace_child(rbtree* t, rbt_node* parent, rbt_node* old, rbt_node* repl)
{
    if (parent == nullptr)
        t->root = repl;
    else if (parent->left == old)
        parent->left = repl;
    else
        parent->right = repl;
}

// Unlinks n and rebalances; the cursor, when it was n, goes to the root as
// the unlinking leaves it.
void erase_node(rbtree* t, rbt_node* n)
{
    rbt_node* child;
    rbt_node* parent;
    uint32_t colour;
    if (n->left != nullptr && n->right != nullptr) {
        // The in-order successor takes n's place, parent, children and
        // colour; the colour that leaves the tree is its own.
        rbt_node* s = leftmost(n->right);
        child = s->right;
        parent = s->parent;
        colour = s->colour;
        if (child != nullptr)
            child->parent = parent;
        if (parent == n) {
            // s is n's own right child. Writing child into n->right first means the later copy of
            // n->right gives s its own child and not a link to itself; the gap then lies directly
            // under s.
            parent->right = child;
            parent = s;
        } else {
            parent->left = child;
        }
        // Links move, not key and value, so a slot that rbt_search gave out for another node stays
        // valid after a deletion.
        s->parent = n->parent;
        s->colour = n->colour;
        s->left = n->left;
        s->right = n->right;
        replace_child(t, n->parent, n, s);
        s->left->parent = s;
        if (s->right != nullptr)
            s->right->parent = s;
    } else {
        child = n->left != nullptr ? n->left : n->right;
        parent = n->parent;
        colour = n->colour;
        if (child != nullptr)
            child->parent = parent;
        replace_child(t, parent, n, child);
    }
    // n is about to be freed by the caller, so a cursor left on it would dangle.
    if (t->cur_node == n)
        t->cur_node = t->root;
    // Taking out a red node changes no black count; taking out a black one leaves the paths
    // through child one short.
    if (colour == RBT_BLACK)
        rbt_erase_rebalance(t, child, parent);
}

// A new red node under parent; null when the node cannot be had.
rbt_node* link_new(void* env, rbtree* t, rbt_node* parent, void* key, void* value)
{
    // The node is allocated before any link is written, so a failure leaves the tree and its count
    // as they were.
    auto* n = static_cast<rbt_node*>(mo_alloc(env, t->mo, sizeof(rbt_node), __LINE__));
    if (n == nullptr)
        return nullptr;
    *n = rbt_node{nullptr, nullptr, parent, key, value, RBT_RED};
    // parent comes from a search that missed this key, so the comparison below cannot give 0 and
    // only picks the side.
    if (parent == nullptr)
        t->root = n;
    else if (t->cmp(parent->key, key) > 0)
        parent->left = n;
    else
        parent->right = n;
    t->count += 1;
    rbt_insert_rebalance(t, n);
    return n;
}

// Search, or insert with a null value; the node, or null when a block
// cannot be had.
rbt_node* find_or_add(void* env, rbtree* t, CallKey& k, bool* added)
{
    rbt_node* parent = nullptr;
    rbt_node* n = rbt_search_auxiliary(t, k.get(), &parent);
    *added = false;
    if (n != nullptr) {
        k.keep_if_held(n);
        return n;
    }
    n = link_new(env, t, parent, k.get(), nullptr);
    if (n != nullptr) {
        // Marked only once the node exists; after a failure the CallKey still owns the key and
        // releases a text one.
        k.keep();
        *added = true;
    }
    return n;
}

// n must be the root of its tree, because the loop climbs parent links until it meets null.
void free_subtree(void* env, rbtree* t, rbt_node* n, int free_keys, int free_values)
{
    // Iterative post-order: a degenerate tree is never this deep, but the
    // walk needs no stack either way.
    while (n != nullptr) {
        if (n->left != nullptr) {
            n = n->left;
        } else if (n->right != nullptr) {
            n = n->right;
        } else {
            rbt_node* p = n->parent;
            if (p != nullptr) {
                // Cutting the link to the freed child keeps the walk from going down to it again.
                // For 20 over 10 and 30 the nodes go in the order 10, 30, 20.
                if (p->left == n)
                    p->left = nullptr;
                else
                    p->right = nullptr;
            }
            rbt_free_node(env, t, n, free_keys, free_values);
            n = p;
        }
    }
}

void print_node(const rbt_node* n)
{
    // Reads the key as a pointer to 8 bytes, so nodes of a 32-bit tree must not come here. The key
    // 4294967301, which is 2^32 + 5, prints as 5.
    const int64_t v = n->key != nullptr ? *static_cast<const int64_t*>(n->key) : 0;
    aq_printf_inner("%d\n%s\n", static_cast<int32_t>(static_cast<uint32_t>(v)),
                    n->colour == RBT_BLACK ? kBlackWord : kRedWord);
}

} // namespace

extern "C" {

// strcmp stops at the first NUL, so a copied key with a NUL inside counts only up to that byte.
int32_t rbtree_key_cmp_str(const void* a, const void* b)
{
    return strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

int32_t rbtree_key_cmp_int(const void* a, const void* b)
{
    const auto x = static_cast<int32_t>(reinterpret_cast<intptr_t>(a));
    const auto y = static_cast<int32_t>(reinterpret_cast<intptr_t>(b));
    // Comparing avoids the signed overflow a subtraction would risk, for example with -2147483648
    // and 1.
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Both pointers are followed, so the storage behind a 64-bit key must last as long as the node
// that points at it.
int32_t rbtree_key_cmp_int64(const void* a, const void* b)
{
    const int64_t x = *static_cast<const int64_t*>(a);
    const int64_t y = *static_cast<const int64_t*>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

rbtree* rbtree_create(void* env, rt_memobj* mo, uint16_t key_type)
{
    rbt_cmp_fn cmp;
    switch (key_type) {
    case RBT_KEY_TEXT:
        cmp = rbtree_key_cmp_str;
        break;
    case RBT_KEY_INT:
        cmp = rbtree_key_cmp_int;
        break;
    case RBT_KEY_INT64:
        cmp = rbtree_key_cmp_int64;
        break;
    default:
        return nullptr;
    }
    auto* t = static_cast<rbtree*>(mo_alloc(env, mo, sizeof(rbtree), __LINE__));
    if (t != nullptr)
        *t = rbtree{0, nullptr, nullptr, mo, cmp};
    return t;
}

void* rbt_copy_key(void* env, rbtree* t, const void* key, int32_t key_len)
{
    if (t == nullptr || key_len < 0 || (key == nullptr && key_len != 0))
        return nullptr;
    // The length is widened before 1 is added, so a key_len of 2147483647 does not overflow.
    auto* c = static_cast<char*>(mo_alloc(env, t->mo, static_cast<uint64_t>(key_len) + 1, __LINE__));
    if (c == nullptr)
        return nullptr;
    if (key_len != 0)
        memcpy(c, key, static_cast<size_t>(key_len));
    c[key_len] = '\0';
    return c;
}

// Neither unlinks n nor lowers count; the callers see to both.
void rbt_free_node(void* env, rbtree* t, rbt_node* n, int free_key, int free_value)
{
    if (t == nullptr || n == nullptr)
        return;
    // A 32-bit tree's key field holds the value itself, not a block.
    if (free_key && n->key != nullptr && t->cmp != rbtree_key_cmp_int)
        mo_block_free(env, t->mo, n->key);
    if (free_value && n->value != nullptr)
        mo_block_free(env, t->mo, n->value);
    mo_block_free(env, t->mo, n);
}

rbt_node* rbt_search_auxiliary(rbtree* t, const void* key, rbt_node** parent)
{
    rbt_node* n = t->root;
    rbt_node* last = nullptr;
    while (n != nullptr) {
        const int32_t c = t->cmp(n->key, key);
        if (c == 0)
            break;
        last = n;
        n = c > 0 ? n->left : n->right;
    }
    // On a miss, last is the node with the free link where the key belongs. In an empty tree it is
    // null, which tells link_new to set the root.
    if (parent != nullptr)
        *parent = n != nullptr ? n->parent : last;
    return n;
}

// n must have a right child. With n 10, its right child 20 and 15 to the left of 20, 20 ends up on
// top, 10 to its left and 15 to the right of 10.
rbt_node* rbt_rotate_left(rbt_node* n, rbt_node* root)
{
    rbt_node* r = n->right;
    n->right = r->left;
    if (r->left != nullptr)
        r->left->parent = n;
    r->left = n;
    r->parent = n->parent;
    if (n->parent == nullptr)
        root = r;
    else if (n == n->parent->left)
        n->parent->left = r;
    else
        n->parent->right = r;
    n->parent = r;
    return root;
}

rbt_node* rbt_rotate_right(rbt_node* n, rbt_node* root)
{
    rbt_node* l = n->left;
    n->left = l->right;
    if (l->right != nullptr)
        l->right->parent = n;
    l->right = n;
    l->parent = n->parent;
    if (n->parent == nullptr)
        root = l;
    else if (n == n->parent->right)
        n->parent->right = l;
    else
        n->parent->left = l;
    n->parent = l;
    return root;
}

void rbt_insert_rebalance(rbtree* t, rbt_node* x)
{
    rbt_node* p;
    while ((p = x->parent) != nullptr && p->colour == RBT_RED) {
        rbt_node* g = p->parent; // a red parent is never the root
        // The two cases are mirror images; pl says which one this is.
        const bool pl = p == g->left;
        rbt_node* u = side(g, pl);
        // With a red uncle, recolouring keeps the black counts and moves the possible pair of reds
        // two levels up, to g.
        if (is_red(u)) {
            p->colour = RBT_BLACK;
            u->colour = RBT_BLACK;
            g->colour = RBT_RED;
            x = g;
            continue;
        }
        if (x == side(p, pl)) {
            // An inner child turns outer first.
            t->root = rotate(p, t->root, pl);
            // The old parent is now the lower of the two reds, so the names are swapped to match
            // the outer case.
            rbt_node* tmp = p;
            p = x;
            x = tmp;
        }
        // p takes g's place as a black node above two reds, so the next loop test ends the work.
        p->colour = RBT_BLACK;
        g->colour = RBT_RED;
        t->root = rotate(g, t->root, !pl);
    }
    // Recolouring may have turned the root red; making it black adds one to every path alike.
    t->root->colour = RBT_BLACK;
}

// parent is passed separately because x may be null and then cannot name it.
void rbt_erase_rebalance(rbtree* t, rbt_node* x, rbt_node* parent)
{
    while ((x == nullptr || x->colour == RBT_BLACK) && x != t->root && parent != nullptr) {
        // x is short of one black node; xl says on which side of parent.
        const bool xl = parent->left == x;
        // w cannot be null: the side of x is one black short, so the other side holds at least one
        // black node.
        rbt_node* w = side(parent, xl);
        if (is_red(w)) {
            // Rotating a red sibling above parent gives x a black sibling, which the cases below
            // rely on.
            w->colour = RBT_BLACK;
            parent->colour = RBT_RED;
            t->root = rotate(parent, t->root, xl);
            w = side(parent, xl);
        }
        if (!is_red(w->left) && !is_red(w->right)) {
            // Reddening w takes one black from its side too, so both sides agree and the shortage
            // moves up to parent. A red parent ends the loop and is painted black at the end.
            w->colour = RBT_RED;
            x = parent;
            parent = x->parent;
            continue;
        }
        if (!is_red(side(w, xl))) {
            // Only the nephew nearer to x is red. Rotating it above w puts a red node on the far
            // side, as the final rotation needs.
            side(w, !xl)->colour = RBT_BLACK;
            w->colour = RBT_RED;
            t->root = rotate(w, t->root, !xl);
            w = side(parent, xl);
        }
        // w takes parent's place and colour, and parent becomes an extra black node on the short
        // side, which makes up the count.
        w->colour = parent->colour;
        parent->colour = RBT_BLACK;
        side(w, xl)->colour = RBT_BLACK;
        t->root = rotate(parent, t->root, xl);
        x = t->root;
        break;
    }
    if (x != nullptr)
        x->colour = RBT_BLACK;
}

int32_t rbt_insert(void* env, rbtree* t, void* key, int32_t key_len, void* value, void** old_value)
{
    if (t == nullptr)
        return RBT_ERR_NO_MEMORY;
    CallKey k(env, t, key, key_len);
    if (!k.ok())
        return RBT_ERR_NO_MEMORY;
    rbt_node* parent = nullptr;
    rbt_node* n = rbt_search_auxiliary(t, k.get(), &parent);
    if (n != nullptr) {
        k.keep_if_held(n);
        // The replaced value is not released here; old_value is how the caller gets hold of it.
        if (old_value != nullptr)
            *old_value = n->value;
        n->value = value;
        return 0;
    }
    if (link_new(env, t, parent, k.get(), value) == nullptr)
        return RBT_ERR_NO_MEMORY;
    k.keep();
    if (old_value != nullptr)
        *old_value = nullptr;
    return 0;
}

int32_t rbt_search(void* env, rbtree* t, void* key, int32_t key_len, void*** slot)
{
    if (t == nullptr)
        return RBT_ERR_NO_DATA;
    CallKey k(env, t, key, key_len);
    if (!k.ok())
        return RBT_ERR_NO_MEMORY;
    rbt_node* n = rbt_search_auxiliary(t, k.get(), nullptr);
    if (n == nullptr)
        return RBT_ERR_NO_DATA;
    k.keep_if_held(n);
    // The address lies inside the node, so it is good until the node is freed. A node emptied by
    // rbt_delete2 still counts as found, with a null value in its slot.
    if (slot != nullptr)
        *slot = &n->value;
    return 0;
}

int32_t rbt_search_anyway(void* env, rbtree* t, void* key, int32_t key_len, void*** slot)
{
    if (t == nullptr)
        return RBT_ERR_NO_MEMORY;
    CallKey k(env, t, key, key_len);
    if (!k.ok())
        return RBT_ERR_NO_MEMORY;
    bool added = false;
    rbt_node* n = find_or_add(env, t, k, &added);
    if (n == nullptr)
        return RBT_ERR_NO_MEMORY;
    if (slot != nullptr)
        *slot = &n->value;
    return 0;
}

rbt_node* rbt_get_node_by_key(void* env, rbtree* t, void* key, int32_t key_len)
{
    if (t == nullptr)
        return nullptr;
    CallKey k(env, t, key, key_len);
    if (!k.ok())
        return nullptr;
    // Trying the cursor first saves a descent when iteration has just stopped on this key; the
    // cursor itself does not move.
    rbt_node* n = t->cur_node;
    if (n == nullptr || t->cmp(n->key, k.get()) != 0)
        n = rbt_search_auxiliary(t, k.get(), nullptr);
    k.keep_if_held(n);
    return n;
}

int32_t rbt_delete1(void* env, rbtree* t, void* key, int32_t key_len, int free_value)
{
    if (t == nullptr)
        return 0;
    CallKey k(env, t, key, key_len);
    if (!k.ok())
        return RBT_ERR_NO_MEMORY;
    rbt_node* n = rbt_search_auxiliary(t, k.get(), nullptr);
    if (n == nullptr)
        return 0;
    // The node's key goes with the node; the call's key is released
    // separately unless it is that same block.
    k.keep_if_held(n);
    erase_node(t, n);
    t->count -= 1;
    // An integer tree passes 0 for the key, so the storage behind a 64-bit key is left to its
    // owner.
    rbt_free_node(env, t, n, text_keys(t), free_value);
    return 0;
}

int32_t rbt_delete2(void* env, rbtree* t, void* low, int32_t low_len, void* high, int32_t high_len,
                    int free_value)
{
    if (t == nullptr)
        return 0;
    // One block passed as both bounds is released once.
    const bool same = text_keys(t) && low_len < 0 && high_len < 0 && low == high;
    CallKey lo(env, t, low, low_len);
    CallKey hi(env, t, high, high_len);
    if (same)
        hi.keep();
    if (!lo.ok() || !hi.ok())
        return RBT_ERR_NO_MEMORY;
    // A bound given with a negative length may be the key block of a stored node; that block must
    // stay with the node.
    lo.keep_if_held(rbt_search_auxiliary(t, lo.get(), nullptr));
    hi.keep_if_held(rbt_search_auxiliary(t, hi.get(), nullptr));
    if (t->cmp(lo.get(), hi.get()) > 0)
        return 0;
    rbt_node* n = lower_bound(t, lo.get());
    if (n != nullptr && n->value == nullptr)
        n = rbt_get_next_node(t, n);
    while (n != nullptr && t->cmp(hi.get(), n->key) >= 0) {
        if (n->value != nullptr) {
            t->count -= 1;
            if (free_value)
                mo_block_free(env, t->mo, n->value);
            n->value = nullptr;
        }
        // The node is still linked after its value is cleared, so stepping on from it works.
        n = rbt_get_next_node(t, n);
    }
    return 0;
}

void rbt_delete(void* env, rbtree* t, int free_keys, int free_values, int free_tree)
{
    if (t == nullptr)
        return;
    free_subtree(env, t, t->root, free_keys, free_values);
    // mo and cmp stay set, so without free_tree the record can take new keys straight away.
    t->count = 0;
    t->root = nullptr;
    t->cur_node = nullptr;
    if (free_tree)
        mo_block_free(env, t->mo, t);
}

void rbt_destroy(void* env, rbtree* t, int free_keys, int free_values)
{
    rbt_delete(env, t, free_keys, free_values, 1);
}

rbt_node* rbt_get_first_node(rbtree* t)
{
    if (t == nullptr)
        return nullptr;
    return walk_to_value(t, leftmost(t->root), successor);
}

rbt_node* rbt_get_next_node(rbtree* t, rbt_node* n)
{
    if (t == nullptr || n == nullptr)
        return nullptr;
    return walk_to_value(t, successor(n), successor);
}

rbt_node* rbt_get_last_node(rbtree* t)
{
    if (t == nullptr)
        return nullptr;
    return walk_to_value(t, rightmost(t->root), predecessor);
}

rbt_node* rbt_get_prev_node(rbtree* t, rbt_node* n)
{
    if (t == nullptr || n == nullptr)
        return nullptr;
    return walk_to_value(t, predecessor(n), predecessor);
}

int32_t rbt_get_count(rbtree* t)
{
    return t != nullptr ? t->count : 0;
}

void rbt_midsort(rbt_node* root)
{
    // The walk stays inside the subtree of root.
    const rbt_node* last = rightmost(root);
    // Steps with successor directly, so nodes without a value are printed too and the cursor stays
    // where it is.
    for (rbt_node* n = leftmost(root); n != nullptr; n = successor(n)) {
        print_node(n);
        if (n == last)
            break;
    }
}

// Returns how many nodes it printed at that depth; printNodeByLevel stops at the first level that
// gives 0.
uint32_t printNodeAtLevel(rbt_node* root, uint32_t level)
{
    if (root == nullptr)
        return 0;
    if (level == 0) {
        print_node(root);
        return 1;
    }
    return printNodeAtLevel(root->left, level - 1) + printNodeAtLevel(root->right, level - 1);
}

void printNodeByLevel(rbtree* t)
{
    if (t == nullptr)
        return;
    for (uint32_t level = 0; printNodeAtLevel(t->root, level) != 0; ++level)
        aq_printf_inner("\n");
}

} // extern "C"
