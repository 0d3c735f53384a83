/* Application values as both conversion directions see them.
 *
 * The table dimensions that both directions index by, and the BFILE column: a VARCHAR column
 * marked by its length and scale, which both directions route around their tables. */
#ifndef RVI_CONV_CONV_VALUE_H
#define RVI_CONV_CONV_VALUE_H

#include "rvi/rvi_types.h"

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

#endif
