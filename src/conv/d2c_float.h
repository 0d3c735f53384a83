/* Server values delivered into the application's float (C type 5), double (6) and bit (7).
 * A target is written at its full width; the destination capacity is not consulted.  The
 * members tell consumed = the source length and stored = needed = the target width; a null
 * destination only learns the width (70004).  A source shorter than its form is refused with
 * -70013 "Convert failure".
 *
 * All follow the converter contract of conv/dtype2ctype.h. */
#ifndef RVI_CONV_D2C_FLOAT_H
#define RVI_CONV_D2C_FLOAT_H

#include "conv/d2c_range.h"
#include "conv/dtype2ctype.h"

#ifdef __cplusplus
extern "C" {
#endif

/* DOUBLE into a double (the DOUBLE default): the eight bytes unchanged, NaNs and infinities
 * included. */
D2C_CONV_DECL(rvi_ddoub2cdoub);
/* A range of DOUBLE rows into doubles; an element below 8 bytes fails the range with -70018. */
D2C_CONV_EX_DECL(rvi_ddoub2cdoub_ex);

#ifdef __cplusplus
}
#endif

#endif
