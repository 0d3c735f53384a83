/* Ordering, equality and hash folds of date/time values, for sorts, joins,
 * grouping, duplicate elimination and predicates over date/time columns.
 *
 * Values without zone order by their fields.  Values with zones order as
 * instants, so the same instant written in two zones compares equal and
 * folds to the same key; where a zone is needed and a value has none (1000)
 * it counts as +08:00.  The ordering functions answer -1 (left earlier), 0 or
 * 1, except zvtime_compare, which answers the other way round.  The byte
 * equality test compares zones as stored.
 *
 * These run per row: no allocation and no validation; values are trusted to
 * be valid (they come from the stored forms). */
#ifndef RVI_CALC_DATE_CMP_H
#define RVI_CALC_DATE_CMP_H

#include <stdint.h>

#include "calc/date_value.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Year (signed), month, day, hour, minute, second, fraction; zones ignored. */
int32_t zvtime_cmp(zvtime left, zvtime right);
int32_t zvtime_date_cmp(zvtime left, zvtime right);
int32_t zvtime_time_cmp(zvtime left, zvtime right);
/* TIME WITH TIME ZONE: equal zones by fields, else by UTC minute of day
 * (0 .. 1439), second, fraction; a missing zone takes def_zone, or 480 when
 * def_zone is 1000 too.  The date part is ignored. */
int32_t zvtime_time_tz_cmp(zvtime left, zvtime right, int16_t def_zone);
/* TIMESTAMP WITH TIME ZONE: equal zones by fields, else as UTC instants. */
int32_t zvtime_datetime_tz_cmp(zvtime left, zvtime right);
/* Fields from unit (2 month .. 7 fraction) on, the year never: 1 when left is
 * earlier, -1 when later; 0 for any other unit. */
int32_t zvtime_compare(zvtime left, zvtime right, int32_t unit);
/* Byte equality of the fields type dtype holds: 1 equal, 0 different; 1 for
 * a type that is not a date/time type. */
int32_t zvtime_is_equ_low(zvtime left, zvtime right, uint16_t dtype);

/* Folds: values that compare equal (a missing zone read as +08:00) fold
 * equal; arithmetic wraps at 32 bits. */
int32_t zvtime_datetime_tz_get_hash_fold(zvtime v);
int32_t zvtime_datetime_tz_get_hash_fold_fnv1a(zvtime v);
int32_t zvtime_time_tz_get_hash_fold(zvtime v);
int32_t zvtime_time_tz_get_hash_fold_fnv1a(zvtime v);

#ifdef __cplusplus
}
#endif

#endif
