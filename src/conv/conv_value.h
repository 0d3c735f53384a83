/* Application values as both conversion directions see them.
 *
 * The five application structures (rvi_date, rvi_time, rvi_timestamp, rvi_numeric,
 * rvi_interval) are declared in the public header rvi.h, where an application finds them.
 * Their layouts are a contract with every application built against that header, so they
 * are pinned here, byte by byte, for the converters toward the server and toward the
 * application alike: a change of a field type or an added field fails the build instead of
 * moving a value.
 *
 * Application memory comes at any alignment (row-wise binding places structures at the
 * caller's offsets), so converters read and write it with memcpy, never through a typed
 * pointer.
 *
 * A BFILE column is a VARCHAR column marked by its length and scale; both directions route it
 * around their tables. */
#ifndef RVI_CONV_CONV_VALUE_H
#define RVI_CONV_CONV_VALUE_H

#include "conv/rvi_types.h"
#include "rvi.h"

#include <stddef.h>
#include <stdint.h>

/* Rows of the application-type axis of the conversion tables: C types 0 .. 34. */
#define CONV_CTYPE_ROWS 35
/* Columns of the server-class axis: client type classes 0 .. 28. */
#define CONV_CLASS_COLS 29

#ifdef __cplusplus
extern "C" {
#endif

/* True for a BFILE column: type 2, length 512 and scale 6, each compared in its low 16 bits. */
int32_t rvi_dtype_is_bfile(const dtype_info* dt);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(rvi_date) == 6 && offsetof(rvi_date, month) == 2 && offsetof(rvi_date, day) == 4);
static_assert(sizeof(rvi_time) == 6 && offsetof(rvi_time, minute) == 2 && offsetof(rvi_time, second) == 4);
static_assert(sizeof(rvi_timestamp) == 16 && offsetof(rvi_timestamp, month) == 2 &&
              offsetof(rvi_timestamp, day) == 4 && offsetof(rvi_timestamp, hour) == 6 &&
              offsetof(rvi_timestamp, minute) == 8 && offsetof(rvi_timestamp, second) == 10 &&
              offsetof(rvi_timestamp, fraction) == 12);
static_assert(sizeof(rvi_numeric) == 19 && offsetof(rvi_numeric, scale) == 1 &&
              offsetof(rvi_numeric, sign) == 2 && offsetof(rvi_numeric, val) == 3 &&
              sizeof(((rvi_numeric*)nullptr)->val) == 16);
static_assert(sizeof(rvi_interval) == 28 && offsetof(rvi_interval, sign) == 4);
/* Fields 1 .. 5 sit at 8, 12, 16, 20 and 24 whatever the kind. */
static_assert(offsetof(rvi_interval, v.ym.year) == 8 && offsetof(rvi_interval, v.ym.month) == 12);
static_assert(offsetof(rvi_interval, v.ds.day) == 8 && offsetof(rvi_interval, v.ds.hour) == 12 &&
              offsetof(rvi_interval, v.ds.minute) == 16 && offsetof(rvi_interval, v.ds.second) == 20 &&
              offsetof(rvi_interval, v.ds.fraction) == 24);
#endif

#endif
