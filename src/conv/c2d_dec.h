/* Application values toward decimal and floating-point columns: the members of c2d_map
 * (conv/ctype2dtype.h) whose target is DEC (class 9), REAL (10) or DOUBLE (11).
 *
 * DEC.  The column's declared type is precision P = the low 8 bits of the dtype_info length
 * and scale S = the low 8 bits of its scale; S = 129 is the floating form (P binary digits),
 * and a column without precision (P = 0) takes S = 129 as 0.  The value is built as a decimal
 * and fitted to (P, S) in one call of the decimal routines (integers, floats and doubles by
 * value; unsigned 64-bit values of 2^63 and more, NUMERIC structures and text through their
 * decimal text), then written as the stored form xdec_rec, 1 to 21 bytes, whose length is the
 * stored length.  A value the decimal routines refuse (too many integer digits for (P, S), an
 * infinity) answers -70013; text that is not a number (or is empty, blank, or longer than
 * 1,024 bytes) -70011.
 *
 * REAL and DOUBLE: IEEE single and double precision in the machine's byte order, stored length
 * 4 and 8.  Integers convert to the nearest value with their own signedness (64-bit integers
 * into REAL through double precision); a double beyond the float range becomes an infinity
 * without an error.  Text may be exactly NAN, INF (any letter case) or -INF; any other text is
 * read by the number parser (blanks, sign, point, exponent).
 *
 * Binary sources must have the target's width exactly (19 bytes, a NUMERIC structure, for DEC),
 * else -70012.  A destination too small for the value is refused with -70005 before anything
 * is written.  No member returns a warning.  Nothing allocates. */
#ifndef RVI_CONV_C2D_DEC_H
#define RVI_CONV_C2D_DEC_H

#include "conv/ctype2dtype.h"

#ifdef __cplusplus
extern "C" {
#endif

C2D_CONV_DECL(rvi_cchr2ddec);
C2D_CONV_DECL(rvi_cchr2dfloat);
C2D_CONV_DECL(rvi_cchr2ddoub);
C2D_CONV_DECL(rvi_csshort2ddec);
C2D_CONV_DECL(rvi_csshort2dfloat);
C2D_CONV_DECL(rvi_csshort2ddoub);
C2D_CONV_DECL(rvi_cushort2ddec);
C2D_CONV_DECL(rvi_cushort2dfloat);
C2D_CONV_DECL(rvi_cushort2ddoub);
C2D_CONV_DECL(rvi_cslong2ddec);
C2D_CONV_DECL(rvi_cslong2dfloat);
C2D_CONV_DECL(rvi_cslong2ddoub);
C2D_CONV_DECL(rvi_culong2ddec);
C2D_CONV_DECL(rvi_culong2dfloat);
C2D_CONV_DECL(rvi_culong2ddoub);
C2D_CONV_DECL(rvi_cfloat2ddec);
C2D_CONV_DECL(rvi_cfloat2dfloat);
C2D_CONV_DECL(rvi_cfloat2ddoub);
C2D_CONV_DECL(rvi_cdoub2ddec);
C2D_CONV_DECL(rvi_cdoub2dfloat);
C2D_CONV_DECL(rvi_cdoub2ddoub);
C2D_CONV_DECL(rvi_cbit2ddec);
C2D_CONV_DECL(rvi_cbit2dfloat);
C2D_CONV_DECL(rvi_cbit2ddoub);
C2D_CONV_DECL(rvi_cstint2ddec);
C2D_CONV_DECL(rvi_cstint2dfloat);
C2D_CONV_DECL(rvi_cstint2ddoub);
C2D_CONV_DECL(rvi_cutint2ddec);
C2D_CONV_DECL(rvi_cutint2dfloat);
C2D_CONV_DECL(rvi_cutint2ddoub);
C2D_CONV_DECL(rvi_csbint2ddec);
C2D_CONV_DECL(rvi_csbint2dfloat);
C2D_CONV_DECL(rvi_csbint2ddoub);
C2D_CONV_DECL(rvi_cubint2ddec);
C2D_CONV_DECL(rvi_cubint2dfloat);
C2D_CONV_DECL(rvi_cubint2ddoub);
C2D_CONV_DECL(rvi_cbin2ddec);
C2D_CONV_DECL(rvi_cbin2dfloat);
C2D_CONV_DECL(rvi_cbin2ddoub);
C2D_CONV_DECL(rvi_cnum2ddec);
C2D_CONV_DECL(rvi_cnum2dfloat);
C2D_CONV_DECL(rvi_cnum2ddoub);
/* Single-field intervals: the named field, negated when the sign is 1; a SECOND interval's
 * fraction is not used. */
C2D_CONV_DECL(rvi_civY2ddec);
C2D_CONV_DECL(rvi_civY2dfloat);
C2D_CONV_DECL(rvi_civY2ddoub);
C2D_CONV_DECL(rvi_civM2ddec);
C2D_CONV_DECL(rvi_civM2dfloat);
C2D_CONV_DECL(rvi_civM2ddoub);
C2D_CONV_DECL(rvi_civD2ddec);
C2D_CONV_DECL(rvi_civD2dfloat);
C2D_CONV_DECL(rvi_civD2ddoub);
C2D_CONV_DECL(rvi_civH2ddec);
C2D_CONV_DECL(rvi_civH2dfloat);
C2D_CONV_DECL(rvi_civH2ddoub);
C2D_CONV_DECL(rvi_civMI2ddec);
C2D_CONV_DECL(rvi_civMI2dfloat);
C2D_CONV_DECL(rvi_civMI2ddoub);
C2D_CONV_DECL(rvi_civS2ddec);
C2D_CONV_DECL(rvi_civS2dfloat);
C2D_CONV_DECL(rvi_civS2ddoub);

#ifdef __cplusplus
}
#endif

#endif
