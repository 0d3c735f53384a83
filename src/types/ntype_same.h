/* Type sameness: whether two type descriptors describe "the same" type, from
 * the loose test of the result rules (CHAR(10) and VARCHAR(20) are the same,
 * so are DEC and its 4-byte form) to the strict, complete test that also
 * compares the members of records, arrays, cursors and collections; and the
 * assignment test, whether a target type holds every value of a source type
 * unchanged.
 *
 * Everything answers 1 (same) or 0 (not) and never fails.  Composite
 * descriptors (ntype_cls, ntype_comp, ntype_field in types/ntype.h) are the
 * host's; two host calls take part and are tested before use:
 *   - DTA_HOOK_CLASS_CMP (slot 5), dta_class_cmp_fn: given the class
 *     descriptors of two CLASS types, the descriptor whose cursor fields
 *     decide; when it answers with the first class's descriptor, the cursor
 *     field lists are compared.  Without it the CLASS tests go on as if it
 *     had not.
 *   - DTA_HOOK_CLASS_NUM (slot 15), dta_class_num_fn: the number a class or
 *     collection descriptor holds for a class id, -1 when it holds none.  The
 *     class-BLOB tests that need it answer 0 without it.
 * State read: words 2 and 11 of global_dta_var (blank-padded VARCHAR) and
 * GLOBAL_STR_CASE_SENSITIVE (field names of the strict test). */
#ifndef RVI_TYPES_NTYPE_SAME_H
#define RVI_TYPES_NTYPE_SAME_H

#include <stdint.h>

#include "types/ntype.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ntype_is_same_low(a, b, 1). */
int32_t ntype_is_same(const ntype* a, const ntype* b);
/* loose 0: two character ids follow ntype_char_is_same, and TIMESTAMP with
 * 26 (or 23 with 27) are not the same. */
int32_t ntype_is_same_low(const ntype* a, const ntype* b, int32_t loose);
/* On bare ids; an ARR or SARR is never the same as anything by id. */
int32_t ntype_is_same_ex(uint16_t a, uint16_t b);
/* Two character ids: all the same, unless blank-padded VARCHAR comparison
 * is on, when VARCHAR is the same only as VARCHAR. */
int32_t ntype_char_is_same(uint16_t a, uint16_t b);
/* Quick test of two descriptors of one type id: 1 when a deep test is
 * needed; *flag 1 (same as far as it looked) or 0 (different). */
int32_t ntype_check_if_neccessary(const ntype* a, const ntype* b, int32_t* flag);
/* Strict forms: different ids are never the same. */
int32_t ntype_is_same_complete(const ntype* a, const ntype* b);
int32_t ntype_is_same_complete_ex(const ntype* a, const ntype* b);
int32_t ntype_is_same_complete_ex_comp(const ntype* a, const ntype* b);
/* Field lists of two records or cursors (null: no list). */
int32_t ntype_fields_is_same(const ntype_comp* l, const ntype_comp* r);
int32_t ntype_fields_is_same_ex(const ntype_comp* l, const ntype_comp* r);
int32_t ntype_field_is_same_ex(const ntype_field* l, const ntype_field* r);
/* Two cursor CLASS types by their field descriptors (csr). */
int32_t ntype_csr_is_same(const ntype* a, const ntype* b);
int32_t ntype_csr_is_same_ex(const ntype* a, const ntype* b);
/* Two collection class descriptors by their collection records. */
int32_t ntype_cltn_is_same(const ntype_cls* x, const ntype_cls* y);
int32_t ntype_cltn_is_same_ex(const ntype_cls* x, const ntype_cls* y);
/* a is a CLASS, b a BLOB of prec 5 whose cls_id is a's class id. */
int32_t ntype_is_same_class_blob(const ntype* a, const ntype* b);

/* The target holds every value of the source unchanged. */
int32_t ntype_is_same_for_assign(const ntype* target, const ntype* source);
/* The same for a procedure parameter: 0 for a missing descriptor and for
 * two different character ids. */
int32_t ntype_is_same_for_pln_param(const ntype* target, const ntype* source);

#ifdef __cplusplus
}

namespace rvi::types {

/* Slot 5: the class descriptor (of a or b) whose cursor fields decide. */
using dta_class_cmp_fn = const ntype_cls* (*)(const ntype_cls* a, const ntype_cls* b);
/* Slot 15: the number desc holds for cls_id, -1 when none. */
using dta_class_num_fn = int32_t (*)(const ntype_cls* desc, uint32_t cls_id);

/* The class descriptor of a CLASS or of a class BLOB, null when none. */
inline const ntype_cls* ntype_cls_of(const ntype* t)
{
    if (t->type == NTYPE_CLASS || (t->type == NTYPE_BLOB && t->prec == NTYPE_PREC_CLS_BLOB))
        return static_cast<const ntype_cls*>(t->ext);
    return nullptr;
}

} // namespace rvi::types
#endif

#endif
