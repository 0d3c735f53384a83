/* Application values toward integer columns: the members of c2d_map (conv/ctype2dtype.h)
 * whose target is a native integer written at the start of the destination in the machine's
 * byte order.  A value that does not fit its target is refused with -70012, never wrapped.
 *
 * All members follow c2d_conv_fn: the stored length is the target's width, source consumed
 * and source bytes consumed are the source length as given.  A destination smaller than the
 * target's width is refused with -70005 before anything is written. */
#ifndef RVI_CONV_C2D_INT_H
#define RVI_CONV_C2D_INT_H

#include "conv/ctype2dtype.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Signed 32-bit into INTEGER, signed 64-bit into BIGINT: always fit, copied. */
C2D_CONV_DECL(rvi_cslong2dint);
C2D_CONV_DECL(rvi_csbint2dint64);

#ifdef __cplusplus
}
#endif

#endif
