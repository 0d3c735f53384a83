/* Red-black tree: the ordered map of the common code, keyed by text,
 * 32-bit or 64-bit integers.  Nodes, key copies and the tree record live in
 * the caller's memory object.  Besides insert, search and delete it has a
 * search-or-insert, a range clear that empties the values of a key range
 * and keeps the nodes, and a cursor iteration in key order that skips nodes
 * without a value (a null value means "no value").
 *
 * Keys: a 32-bit tree holds the value itself in the key field, a 64-bit
 * tree a pointer to the 8-byte value, a text tree a pointer to the text.
 * With key_len >= 0 a text tree works with a copy of key_len bytes and a
 * NUL in a new block; with key_len < 0 the key is used as given (a text
 * that is a block of the tree's memory object).  A text tree owns the key
 * of every call: one that ends up in a new node stays there, any other is
 * released before the call returns (never when it is the very block a node
 * holds).  Integer trees use their keys as given whatever key_len says and
 * never release them.
 *
 * count grows for each node created by insert or search-anyway and drops
 * for each node removed and each value cleared by the range clear.
 *
 * No lock: a tree belongs to one thread or to a caller who locks around
 * it. */
#ifndef RVI_CONTAINERS_RBTREE_H
#define RVI_CONTAINERS_RBTREE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RBT_KEY_TEXT 2
#define RBT_KEY_INT 7
#define RBT_KEY_INT64 8
#define RBT_RED 0u
#define RBT_BLACK 1u
#define RBT_ERR_NO_MEMORY (-503)
#define RBT_ERR_NO_DATA (-7065)

struct rt_memobj;

typedef struct rbt_node {
    struct rbt_node* left;
    struct rbt_node* right;
    struct rbt_node* parent;
    void* key;
    void* value;
    uint32_t colour;
} rbt_node;

typedef int32_t (*rbt_cmp_fn)(const void* a, const void* b);

typedef struct rbtree {
    int32_t count;
    rbt_node* root;
    rbt_node* cur_node; /* the iteration cursor */
    struct rt_memobj* mo;
    rbt_cmp_fn cmp; /* also tells the key type */
} rbtree;

int32_t rbtree_key_cmp_str(const void* a, const void* b);
int32_t rbtree_key_cmp_int(const void* a, const void* b);   /* exactly -1, 0 or 1 */
int32_t rbtree_key_cmp_int64(const void* a, const void* b); /* exactly -1, 0 or 1 */

/* key_type RBT_KEY_TEXT, RBT_KEY_INT or RBT_KEY_INT64; null for another
 * type or when the record cannot be had. */
rbtree* rbtree_create(void* env, struct rt_memobj* mo, uint16_t key_type);

/* An existing key: *old_value gets its value and value replaces it; else a
 * new node (*old_value null).  0, or RBT_ERR_NO_MEMORY (tree unchanged). */
int32_t rbt_insert(void* env, rbtree* t, void* key, int32_t key_len, void* value, void** old_value);
/* 0 with *slot = the address of the node's value; RBT_ERR_NO_DATA when
 * absent; RBT_ERR_NO_MEMORY when a key copy fails. */
int32_t rbt_search(void* env, rbtree* t, void* key, int32_t key_len, void*** slot);
/* The same, an absent key inserted with a null value. */
int32_t rbt_search_anyway(void* env, rbtree* t, void* key, int32_t key_len, void*** slot);
/* The cursor node when its key equals key, else the node found (null when
 * absent). */
rbt_node* rbt_get_node_by_key(void* env, rbtree* t, void* key, int32_t key_len);
/* Removes the node with the key (its key in a text tree, its value with
 * free_value); a removed cursor moves to the root as it stands before the
 * rebalancing.  0 also when absent; RBT_ERR_NO_MEMORY when a copy fails. */
int32_t rbt_delete1(void* env, rbtree* t, void* key, int32_t key_len, int free_value);
/* When low <= high, clears the value of every node with low <= key <= high
 * that holds one (released with free_value), lowering count; the nodes
 * stay.  The walk moves the cursor as rbt_get_next_node does. */
int32_t rbt_delete2(void* env, rbtree* t, void* low, int32_t low_len, void* high, int32_t high_len,
                    int free_value);
/* Releases every node (keys with free_keys, but never the values held in
 * the key field of a 32-bit tree; values with free_values) and empties the
 * tree; with free_tree the record too. */
void rbt_delete(void* env, rbtree* t, int free_keys, int free_values, int free_tree);
void rbt_destroy(void* env, rbtree* t, int free_keys, int free_values);

/* Iteration over the nodes that hold a value; each call leaves the cursor
 * on its result (null at the end). */
rbt_node* rbt_get_first_node(rbtree* t);
rbt_node* rbt_get_next_node(rbtree* t, rbt_node* n);
rbt_node* rbt_get_last_node(rbtree* t);
rbt_node* rbt_get_prev_node(rbtree* t, rbt_node* n);
int32_t rbt_get_count(rbtree* t);

/* Building blocks. */
void* rbt_copy_key(void* env, rbtree* t, const void* key, int32_t key_len);
void rbt_free_node(void* env, rbtree* t, rbt_node* n, int free_key, int free_value);
/* The node with the key, or null with *parent = the last node visited. */
rbt_node* rbt_search_auxiliary(rbtree* t, const void* key, rbt_node** parent);
void rbt_insert_rebalance(rbtree* t, rbt_node* x);
void rbt_erase_rebalance(rbtree* t, rbt_node* x, rbt_node* parent);
/* Return the root of the whole tree after the rotation. */
rbt_node* rbt_rotate_left(rbt_node* n, rbt_node* root);
rbt_node* rbt_rotate_right(rbt_node* n, rbt_node* root);

/* Debug printers for 64-bit trees through aq_printf_inner (silent unless
 * console printing is on): the key's low 32 bits, a line feed, the colour
 * word (GB18030) and a line feed per node. */
void rbt_midsort(rbt_node* root);
uint32_t printNodeAtLevel(rbt_node* root, uint32_t level);
void printNodeByLevel(rbtree* t);

#ifdef __cplusplus
}
#endif

#endif
