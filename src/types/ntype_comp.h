/* Composite types of a host's procedural language: array descriptors and
 * their dimensions, super-class relations, the descriptor of a value cell's
 * value, and the layout of a composite value in a flat area of 8-byte slots
 * with the initialisation and clearing of its string cells.
 *
 * Layout.  The members of a composite value lie in the order of its
 * descriptor, each at its slot offset: an ARR or CLASS member takes 1 slot
 * (a pointer), a string-cell member 10 slots (an 80-byte nstr), any other
 * member its cell slot count (ntype_get_length); a RECORD is its fields in
 * order, a SARR its elements in order.  ntype_get_obj_off walks a
 * descriptor from a running offset and appends one node per pointer member
 * to an object list and one per string member to a string list, from an
 * arena heap; the space is limited by the server parameters VM_STACK_SIZE
 * (kilobytes, minus 332 bytes of frame) and NTYPE_MAX_OBJ_NUM (nodes per
 * list).  Both are 0 in a process that loaded no parameters, so every
 * layout fails with -3530 until a host sets them.
 *
 * Codes: -503 "Server is out of memory", -3524 "Too many objects", -3530
 * "Too big variables space", pushed with "ntype_get_obj_off" (a node the
 * heap cannot give is returned unpushed).  Nothing else here fails.  The
 * class call of slot 15 (types/ntype_same.h, dta_class_num_fn) is tested
 * before use. */
#ifndef RVI_TYPES_NTYPE_COMP_H
#define RVI_TYPES_NTYPE_COMP_H

#include <stdint.h>

#include "errlog/errstk.h"
#include "mem/heap.h"
#include "mem/memobj.h"
#include "types/dop.h"
#include "types/ntype.h"

#ifdef __cplusplus
extern "C" {
#endif

#define NTYPE_OBJ_OFF_MASK 0x1FFFFFFFu /* the slot offset in a node's first word */
#define NTYPE_STR_SLOTS 10             /* slots of a string cell */
#define NTYPE_VM_FRAME 332             /* bytes of the variable space kept for the frame */
#define NTYPE_SARR_OFF_MAX 65534       /* last slot offset inside a SARR */

#define NTYPE_EC_TOO_MANY_OBJ (-3524) /* "Too many objects" */
#define NTYPE_EC_VAR_SPACE (-3530)    /* "Too big variables space" */

/* A node of an object-offset list: the low 29 bits of `off` are a slot
 * offset, the upper 3 bits belong to the host. */
typedef struct ntype_obj_node {
    uint32_t off;
    uint64_t word; /* 0 */
    struct ntype_obj_node* prev;
    struct ntype_obj_node* next;
} ntype_obj_node;

typedef struct ntype_obj_lst {
    uint32_t count;
    ntype_obj_node* first;
    ntype_obj_node* last;
} ntype_obj_lst;

/* ---- arrays ---- */
/* out becomes an ARR of the element in the inline form (NTYPE_ARR_INLINE,
 * types/ntype.h) with len = length, prec = the element's type id and ext =
 * the element's class descriptor (a CLASS element), else element len *
 * 65,536 + prec as a number in the pointer word. */
void ntype_set_array_ntype(ntype* out, const ntype* element, uint16_t length);
/* Follows n (at least 1) levels of elements from the array and copies the
 * last one into out: 1; 0 with out zeroed when a level is missing. */
int32_t ntype_get_array_element_ntype(const ntype* array, ntype* out, uint32_t n);
/* null 0; CLASS 1; ARR or SARR: one per array level down the element chain,
 * plus 1 when the innermost element is a CLASS; any other type 0. */
int32_t ntype_get_array_dimension(const ntype* t);

/* ---- classes ---- */
/* Whether x is a super class of y. */
int32_t ntype_cls_is_super_cls(const ntype_cls* x, const ntype_cls* y);
/* Steps from a's class up its super types to b's class (1: the direct
 * super class), or 0. */
int32_t ntype_get_super_class_level(const ntype* a, const ntype* b);

/* ---- value cells ---- */
/* The descriptor of the value of a cell of type id `type`. */
void ntype_get_data_ntype(uint16_t type, const dop_data* cell, ntype* out);

/* ---- composite value areas ---- */
/* Lays out t from *off (advanced past it) into the two lists; 0 or a code. */
int32_t ntype_get_obj_off(exec_env* env, const ntype* t, uint32_t* off, ntype_obj_lst* objs,
                          ntype_obj_lst* strs, mem_heap* heap);
/* The string cells at area + 8 * (offset's low 29 bits) become empty (status
 * 0), owned by mo when keep_owner is set, else by nobody.  A null area or n
 * 0 does nothing. */
void ntype_static_comp_init_data(void* ignored, rt_memobj* mo, uint32_t n, const uint32_t* offs, void* area,
                                 int32_t keep_owner);
/* Lays t out from offset 0 and clears, through mo, each of its string cells
 * in area that is not NULL.  A null area does nothing. */
void ntype_static_comp_clear_data(exec_env* env, rt_memobj* mo, const ntype* t, void* area);
/* Clears the n string cells at the offsets, each through its own owner
 * when it has one, else through mo. */
void ntype_static_comp_clear_data_2(exec_env* env, rt_memobj* mo, uint32_t n, const uint32_t* offs,
                                    void* area);

#ifdef __cplusplus
}

namespace rvi::types {

/* The element descriptor of an ARR or SARR, null when it has none; an ARR
 * in the inline form rebuilds its element into *scratch. */
const ntype* ntype_arr_elem(const ntype* t, ntype* scratch);

} // namespace rvi::types
#endif

#endif
