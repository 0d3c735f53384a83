/* The wire type of a bound parameter: what an execute request describes a parameter as, and
 * what its values are converted into, when the server's own description is not used.  It is
 * read off the SQL type the application declared on the parameter's IPD record (concise
 * type, length, precision as fractional seconds or DEC precision, scale, leading precision
 * of intervals).  Pure: no lock, no allocation, no diagnostic. */
#ifndef RVI_STMT_PARAM_DTYPE_H
#define RVI_STMT_PARAM_DTYPE_H

#include "conv/rvi_types.h"
#include "stmt/desc.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Declared SQL types that differ from the server codes. */
#define RVI_SQLTYPE_CLASS 24
#define RVI_SQLTYPE_RECORD 25
#define RVI_SQLTYPE_ARRAY 26
#define RVI_SQLTYPE_SARRAY 27
#define RVI_SQLTYPE_RESULT_SET RVSQL_RESULT_SET
#define RVI_SQLTYPE_BFILE RVSQL_BFILE

/* Fills *out from the IPD record's declared SQL type: 0; RVI_ERR_OBJECT_DESC_UNASSIGNED for
 * an object type whose APD record holds no object descriptor (field 10001) describing one;
 * RVI_ERR_DATABASE_TYPE for a code that binding never admits.  For the object types *out
 * borrows the descriptor's type tree (a caller that keeps it copies it); for every other type
 * the tree is cleared. */
int32_t rvi_set_dtype_info(dtype_info* out, const ad_rec* apd, const ipd_rec* ipd);

#ifdef __cplusplus
}
#endif

#endif
