/* The batch sort driver's fast one-column roads (internal to the batch
 * module; nothing here is exported).
 *
 * They give the order the exported sorts give and change only how the
 * items get there:
 * - sort_items: the comparison road of a level (instead of the heap sort),
 *   in place, no memory.  The plain integer, REAL, DOUBLE and byte-ordered
 *   text comparators are recognised and their keys made order-preserving
 *   32-bit words kept in the item's last four bytes while it sorts: a radix
 *   sort over the words, equal words by the whole comparison, so most rows
 *   are placed without a comparison.  Any other comparator is called as
 *   given, through an introspective quicksort.  Like the heap sort it is not
 *   stable.
 * - sort_run: what a level runs for its values: the counting sort where
 *   bdta3_sort_col would take it (its stable order kept), else sort_items.
 * - radix_fixed: the bucket sort of a 32-bit integer, BIGINT, REAL or DOUBLE
 *   key as a least-significant-digit radix sort in the bucket sort's own
 *   node area: the same stable order (descending too) and the same
 *   duplicate bitmap as the byte-by-byte passes, in a few sequential passes.
 * - text_in_byte_order: whether a text key's comparator orders the run by
 *   its bytes (shared with the string bucket sort). */
#ifndef RVI_BATCH_BDTA3_SORT_FAST_H
#define RVI_BATCH_BDTA3_SORT_FAST_H

#include <stdint.h>
#include <string.h>

#include "batch/bdta3_sort_col.h"

namespace rvi::batch::fastsort {

/* True when cmp orders the texts of the n items exactly by their unsigned
 * bytes (after folding 'A'..'Z' onto 'a'..'z' when *fold comes back 1), a
 * text before every longer text it begins, and equal texts by cmp itself.
 * Only the two plain text comparators qualify; the fold is read from the
 * comparator's own rule, and folding or blank padding limit the bytes a
 * text may hold (0x01-0x7F under the fold, 0x20 and above under padding). */
bool text_in_byte_order(dta_cmp_fn cmp, uint16_t key_flags, const bdta3_sort_item* items, uint32_t n,
                        int32_t* fold);

/* Sorts the n items in place in cmp's order ('D', 'd', 'l' descending, any
 * other character ascending).  Rows whose keys compare equal may come in any
 * order.  Under a recognised comparator the items' status bytes come back
 * 1 (they are the values of a level).  0, or the first failure of cmp
 * (below -1), after which the items are left a permutation of what they
 * were. */
int32_t sort_items(exec_env* env, uint32_t n, bdta3_sort_item* items, dta_cmp_fn cmp, int8_t order,
                   uint16_t key_flag);

/* A level's sort of its n values: the counting sort of bdta3_sort_col
 * (SORT_OPT_SIZE set, 100 rows or more, an integer key under its plain
 * comparator) with the level's direction, else sort_items. */
int32_t sort_run(exec_env* env, rt_memobj* mo, uint16_t type, uint32_t n, bdta3_sort_item* items,
                 dta_cmp_fn cmp, int8_t order, uint16_t key_flag);

/* The bucket sort of n >= 2 items of key type 5, 6, 7, 8, 10 or 11 ('D',
 * 'd', 'l' descending): row numbers in sorted order to out, and bit k of
 * bits (when given, cleared) set where output k has output k - 1's key.
 * area: 16 * n bytes, 8-aligned.  false (nothing written) for another type
 * or an unaligned area. */
bool radix_fixed(uint16_t type, uint32_t n, const bdta3_sort_item* items, int8_t order, void* area,
                 uint32_t* out, uint8_t* bits);

} // namespace rvi::batch::fastsort

#endif
