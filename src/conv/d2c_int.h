/* Server values delivered into the application's integer types (C types 1 to 4 and 8 to 11).
 * A target is written at its full width in the machine's byte order; the destination capacity
 * is not consulted, as the width of a fixed-width C type is the application's promise.  The
 * members tell consumed = the source length and stored = needed = the target width; a null
 * destination only learns the width (70004).  A source shorter than its form is refused with
 * -70013 "Convert failure".
 *
 * All follow the converter contract of conv/dtype2ctype.h. */
#ifndef RVI_CONV_D2C_INT_H
#define RVI_CONV_D2C_INT_H

#include "conv/d2c_range.h"
#include "conv/dtype2ctype.h"

#ifdef __cplusplus
extern "C" {
#endif

/* INTEGER into a signed 32-bit integer (the INTEGER default): the value as it is. */
D2C_CONV_DECL(rvi_dint2csint);
/* BIGINT into a signed 64-bit integer (the BIGINT default): the value as it is. */
D2C_CONV_DECL(rvi_dbint2csbint);

/* Row ranges.  The 32-bit batch classes (BIT, TINYINT, SMALLINT, INTEGER) into a signed 32-bit
 * integer, BIGINT into a signed 64-bit integer: the value as it is, lengths the target width,
 * consumed the column's width.  An element below the width fails the range with -70018. */
D2C_CONV_EX_DECL(rvi_dint2csint_ex);
D2C_CONV_EX_DECL(rvi_dbint2csbint_ex);

#ifdef __cplusplus
}
#endif

#endif
