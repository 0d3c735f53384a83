/* Position-in-range estimators: where a value lies between two bounds, as
 * a fraction (0 at the low bound, 1 at the high bound), for a host that
 * interpolates between the bounds of a range (the library calls none).
 *
 * An estimator takes (comparison context, low, value, high): three value
 * cells (dop_data, types/dop.h) of one type holding values; their statuses
 * are not looked at.  The answer is (value - low) / (high - low) in the
 * type's own measure and 1.0 when the range is empty:
 *   integers, REAL, DOUBLE  the numbers (REAL and DOUBLE: 1.0 also when a
 *                           difference is NaN or beyond the type's range);
 *   decimals                the decimal quotient as a double;
 *   DATE                    days;
 *   TIME (with or without zone), TIMESTAMP kinds
 *                           whole seconds between UTC instants (a value
 *                           without a zone taking the context's zone);
 *   intervals               months, or whole seconds;
 *   strings, binaries       a number built from up to 20 leading bytes in
 *                           base 256 (strings: 0.0 below the low bound,
 *                           at most 1.0, and case-blind unless word 5 of
 *                           global_dta_var says case-sensitive).
 * A value outside the range gives a fraction outside [0, 1] except where
 * said.  No estimator fails or allocates. */
#ifndef RVI_TYPES_DTA_CMP_PERCENT_H
#define RVI_TYPES_DTA_CMP_PERCENT_H

#include <stdint.h>

#include "errlog/errstk.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef double (*dta_cmp_percent_fn)(exec_env* ctx, const void* low, const void* value, const void* high);

#define DTA_CMP_PERCENT_N_SLOTS 30

double dta_cmp_percent_str(exec_env* ctx, const void* low, const void* value, const void* high);
double dta_cmp_percent_int(exec_env* ctx, const void* low, const void* value, const void* high);
double dta_cmp_percent_int64(exec_env* ctx, const void* low, const void* value, const void* high);
double dta_cmp_percent_dec(exec_env* ctx, const void* low, const void* value, const void* high);
double dta_cmp_percent_float(exec_env* ctx, const void* low, const void* value, const void* high);
double dta_cmp_percent_double(exec_env* ctx, const void* low, const void* value, const void* high);
double dta_cmp_percent_date(exec_env* ctx, const void* low, const void* value, const void* high);
double dta_cmp_percent_time(exec_env* ctx, const void* low, const void* value, const void* high);
double dta_cmp_percent_timestamp(exec_env* ctx, const void* low, const void* value, const void* high);
double dta_cmp_percent_bin(exec_env* ctx, const void* low, const void* value, const void* high);
double dta_cmp_percent_ivym(exec_env* ctx, const void* low, const void* value, const void* high);
double dta_cmp_percent_ivdt(exec_env* ctx, const void* low, const void* value, const void* high);

/* 30 slots by type id; 4, 12, 13, 19, 28 and 29 are empty. */
extern const dta_cmp_percent_fn dta_cmp_percent_fun_cluster[DTA_CMP_PERCENT_N_SLOTS];

/* Null for a type id above 29 or an empty slot. */
dta_cmp_percent_fn dta_cmp_percent_fun_search(uint16_t type);

#ifdef __cplusplus
}
#endif

#endif
