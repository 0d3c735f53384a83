/* Partition routing: the bound row of a key in a boundary batch.
 *
 * The host keeps the bounds of a list or range map as a batch of R rows in
 * ascending bound order and n columns: columns 0 .. n - 3 the bound values
 * (status 1 a value, 0 NULL, 2 the highest bound: MAXVALUE of a range map,
 * DEFAULT of a list map, only in the last row), column n - 2 the 32-bit
 * target sequence number of the row, column n - 1 its 32-bit bound flag (1
 * or 0), which says what a key equal to the bound means.  A key is one
 * value cell per bound column; a NULL cell ends the comparison, and the
 * lower and upper markers (5, 6) sort below and above every bound.  Key
 * values meet the bound values through the raw-value comparator of the
 * column's type (sort2_simple_fun_search_ex): character types (0, 1, 2),
 * the 4- and 8-byte numbers, decimals, dates and times, ROWIDs; other key
 * types are refused with -2004.
 *
 * The comparison kind (u16) says what a key equal to a bound row means
 * (kinds 1, 7, 8, 9 and 10); the list flag is 1 for a list map (column 0
 * compared for equality) and 0 for a range map.  A comparison that finds a
 * key equal to a row without a rule for it (a bound flag other than 0 and
 * 1, another kind, a NULL key under no marker, a batch without bound
 * columns) is refused with -2731 rather than searched again.  -2731 ("NOT
 * find partition to operate") is pushed by every function it passes. */
#ifndef RVI_TUPLE_TUPLE4_PART_H
#define RVI_TUPLE_TUPLE4_PART_H

#include <stdint.h>

#include "batch/bdta3.h"
#include "types/dop.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TUPLE4_EC_NO_PART (-2731)
#define TUPLE4_NO_ROW 0xFFFFu

/* The key against row *row: *result -1 (key below the row), 0 or 1 (above);
 * *found 1 when the row, or after an increment of *row the next row, is the
 * key's partition.  null_marker (5 or 6) says how a NULL key value sorts.
 * 0, -2731, -2004 or -543 (a row outside the batch, a malformed batch). */
int32_t tuple4_cmp_with_bdta(exec_env* env, dop_data* const* keys, const bdta3* bounds, uint32_t* row,
                             int32_t* result, uint16_t* found, uint16_t kind, int32_t list_flag,
                             int32_t null_marker);
/* The rule of a key equal to a row: outcome 1 or 2 (bound flag 1), 3 (flag
 * 0), 4 (the last row, excluded); sets *found and moves *row to the next row
 * where the kind says so.  0, or -2731 (not pushed). */
int32_t tuple4_cmp_with_bdta_low(uint16_t* found, uint32_t* row, int32_t outcome, uint16_t kind);
/* The target sequence number of the key's row into *seqno (-1 when none).
 * 0 or a failure code. */
int32_t tuple4_calc_list_and_range_ep_seqno(exec_env* env, void* unused, dop_data* const* keys, const bdta3* bounds,
                                            int16_t* seqno, int32_t list_flag, uint16_t kind);
/* The key's row index into *row_out (TUPLE4_NO_ROW when none); kind 0xFFFF
 * counts as 1.  0 or a failure code. */
int32_t tuple4_calc_sub_r_l_tab(exec_env* env, dop_data* const* keys, const bdta3* bounds, int32_t list_flag,
                                uint32_t* row_out, uint16_t kind, int32_t null_marker);

#ifdef __cplusplus
}
#endif

#endif
