/* Object type trees: the type of an array (117), class (119, or a BLOB whose scale word is 5),
 * record (121) or static array (122) down to its scalar leaves, and the two wire forms of it.
 *
 * A node (type_desc) is a dtype_info (type, length, scale, kind record) plus the character
 * length.  The kind record of every object type starts with a dtype_class whose kind word is
 * the class kind for classes and 0 for arrays and records, so code that only knows dtype_info
 * can read a class's kind.  A node counts as an object node only when it carries a kind record
 * of its type: a BLOB with scale 5 inside a tree that arrived without one is a plain BLOB, so
 * nothing ever walks a kind record that is not there.
 *
 * Reading the server's form (rvi_type_unpack) is bounded four ways: by the bytes given, by
 * 128 bytes per name, by RVI_TYPE_DEPTH_MAX nested kind records and by RVI_SARRAY_MAX
 * elements of a static array; a descriptor that breaks
 * any of them is RVI_ERR_COMM_MESSAGE.  What was built before a failure stays on the node and
 * goes with rvi_free_type_desc.  Results are RVI_WARN_SUCCESS or a negative code.
 *
 * A tree has one owner (a descriptor record, a parameter record, an object descriptor) and is
 * not locked: its owner's lock covers it.  A column's or parameter's tree may be lent to object
 * descriptors (rvi_lend_dtype_tree): its record then lets it go with rvi_drop_dtype_tree, and
 * the tree lives on, read-only and marked dropped, until the last borrower gives it back. */
#ifndef RVI_STMT_OBJ_TYPE_H
#define RVI_STMT_OBJ_TYPE_H

#include "conv/rvi_types.h"
#include "rvi/msgbuf.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_OBJ_NAME_MAX 128
#define RVI_TYPE_DEPTH_MAX 64
#define RVI_SARRAY_MAX (1 << 20) /* elements of a static array type */
#define RVI_ERR_NOT_OBJ_TYPE (-6119) /* a kind record asked of a scalar node */

struct rvi_con;

typedef struct type_desc {
    dtype_info dt;     /* type, len, scale; dt.cls: the kind record, null for scalars */
    uint32_t char_len; /* character types 0..2, except the BFILE form (2, 512, 6) */
} type_desc;

typedef struct fld_node {
    type_desc td;
    struct fld_node* prev;
    struct fld_node* next;
} fld_node;

typedef struct fld_list {
    int32_t count;
    fld_node* first;
    fld_node* last;
} fld_list;

/* Arrays (117) and static arrays (122).  The lending word of a tree's root record (the second
 * member of every kind record): twice the borrowers, plus 1 once its holder let it go. */
typedef struct arr_info {
    dtype_class hdr; /* kind 0 */
    uint32_t lent;
    char name[RVI_OBJ_NAME_MAX + 1];
    int32_t count; /* static arrays: the fixed element count; 0 for arrays */
    type_desc elem;
} arr_info;

typedef struct rec_info {
    dtype_class hdr; /* kind 0 */
    uint32_t lent;
    char name[RVI_OBJ_NAME_MAX + 1];
    uint16_t decl_count; /* field count as received */
    fld_list flds;
} rec_info;

typedef struct coll_info {
    int32_t echo1;
    int32_t echo2;
    uint16_t echo3;
    uint16_t kind; /* 1, 2 hold elements; 3 refused by the value form; others none */
    int32_t word;
    type_desc elem;
} coll_info;

typedef struct cls_info {
    dtype_class hdr; /* the class kind: 4 collection; 6..8 refused by the value form */
    uint32_t lent;
    char name[RVI_OBJ_NAME_MAX + 1];
    int32_t schema_id;
    int32_t echo;
    int32_t decl_count; /* attribute count as received */
    coll_info* coll;    /* kind 4 only */
    fld_list attrs;
    char schema[RVI_OBJ_NAME_MAX + 1]; /* schema name cache, empty until asked for */
} cls_info;

/* 117, 119, 121 or 122 for a node that carries its kind record (a BLOB/5 with one is 119);
 * 0 for every other node. */
int32_t rvi_type_obj_kind(const type_desc* node);
/* The same for the type block of a descriptor record. */
int32_t rvi_dtype_obj_kind(const dtype_info* dt);

/* Reads one response-form descriptor of the len bytes at buf from *pos into node (zeroed
 * first); *pos moves past it.  RVI_WARN_SUCCESS; RVI_ERR_BOOLEAN_TYPE for a BOOLEAN scalar,
 * RVI_ERR_DATA_TYPE for other types the client does not handle (118 and 120 among them),
 * RVI_ERR_COMM_MESSAGE for a descriptor that is malformed or passes the limits above,
 * RVI_ERR_OUT_OF_MEMORY. */
int32_t rvi_type_unpack_n(const uint8_t* buf, uint32_t len, uint32_t* pos, type_desc* node);
/* The same for a caller that holds a whole descriptor and no count of its bytes: it is read as
 * far as it says it goes (the limits above still hold). */
int32_t rvi_type_unpack(const uint8_t* buf, uint32_t* pos, type_desc* node);
/* Appends the request form of node to msg; returns the bytes written.  The connection's
 * protocol level decides the DEC scale-129 rule. */
int32_t rvi_type_pack(const struct rvi_con* con, msgbuf* msg, const type_desc* node);
/* The same for a given protocol level. */
int32_t rvi_type_pack_lvl(uint16_t level, msgbuf* msg, const type_desc* node);
/* The bytes the request form of node takes at a protocol level, nothing written. */
int32_t rvi_type_pack_len(uint16_t level, const type_desc* node);

/* 1 when two trees have the same shape: kinds, class kinds, counts and leaf types (names,
 * lengths and scales are not compared; a class kept in a BLOB matches the class). */
int32_t rvi_type_is_same(const type_desc* a, const type_desc* b);
/* 1 when two type blocks and their trees are alike in every word the server sent (names,
 * lengths, scales, counts and echo words too), by the same walk: a description read again
 * that gives this keeps the tree it had. */
int32_t rvi_dtype_tree_is_identical(const dtype_info* a, const dtype_info* b);
int32_t rvi_field_is_same(const fld_list* a, const fld_list* b);
int32_t rvi_cls_is_same(const cls_info* a, const cls_info* b);

/* Copies src's words into dst and, for an object node, a deep copy of its kind record.
 * RVI_WARN_SUCCESS or the clone's code (dst then holds no kind record). */
int32_t rvi_copy_dtype_with_new_desc(type_desc* dst, const type_desc* src);
/* Deep copy of src's kind record (src_info) into *out.  RVI_WARN_SUCCESS,
 * RVI_ERR_OUT_OF_MEMORY (nothing left behind), RVI_ERR_NOT_OBJ_TYPE. */
int32_t rvi_clone_obj_desc(const type_desc* src, const void* src_info, void** out);
/* Frees everything below node and clears its kind record; a scalar node stays as it is. */
void rvi_free_type_desc(type_desc* node);
/* The same for the type block of a descriptor record. */
void rvi_free_dtype_tree(dtype_info* dt);
/* Deep copy of a descriptor record's tree into dst (whose own pointer is overwritten). */
int32_t rvi_copy_dtype_tree(dtype_info* dst, const dtype_info* src);

/* Lending a record's tree.  lend: one more borrower (the holder still holds it).  drop: the
 * holder lets its tree go (dt no longer names it): freed now when nobody borrows it, else
 * marked dropped.  give back: a borrower is done with it; the last one after the drop frees
 * it.  dropped: 1 once the holder let it go.  Scalar blocks are left alone by all four. */
void rvi_lend_dtype_tree(const dtype_info* dt);
void rvi_drop_dtype_tree(dtype_info* dt);
void rvi_give_back_dtype_tree(dtype_info* dt);
int32_t rvi_dtype_tree_dropped(const dtype_info* dt);

/* The type of the index-th (from 0) attribute, field or element; null out of range.  *out
 * (when out is not null) receives the same. */
const type_desc* rvi_get_obj_nth_fld_type(const type_desc* node, uint32_t index, const type_desc** out);

#ifdef __cplusplus
}
#endif

#endif
