/* Application values toward bit, integer and boolean columns: the members of c2d_map
 * (conv/ctype2dtype.h) whose target is BIT (class 3), TINYINT (5), SMALLINT (6), INTEGER (7),
 * BIGINT (8) or BOOLEAN (13).  Each target is a native integer written at the start of the
 * destination in the machine's byte order: BIT and BOOLEAN one unsigned byte (0 or 1),
 * TINYINT, SMALLINT, INTEGER and BIGINT signed integers of 1, 2, 4 and 8 bytes.
 *
 * The one rule of the family: a value that does not fit its target is refused with -70012,
 * never wrapped.  Integers are checked with their own signedness; into BIT every value other
 * than 0 gives 1; BOOLEAN takes only 0 and 1.  A float or double is truncated toward zero and
 * answers 70005 with the value stored when the stored integer, converted back to the source's
 * own floating type, differs from the source; the float bound of INTEGER (2^31) and the bound
 * of BIGINT (2^63) saturate at the type's maximum, which that type cannot tell from the bound,
 * so they answer 70000.  Text is read by
 * str2int64_with_blank (blanks around, a fraction rounded half away from zero); NUMERIC
 * structures by their decimal text; binary must have the target's width exactly; the
 * single-field interval structures give their field, negated when the sign is 1.
 *
 * All members follow c2d_conv_fn: the stored length is the target's width; source consumed and
 * source bytes consumed are the source length as given (for UTF-16 text, source consumed is the
 * characters converted).  A destination smaller than the target's width is refused with -70005
 * before anything is written.  Results besides 70000: 70005, -70005, -70011 (text that is not an
 * integer, or longer than 1,024 bytes), -70012, -70006 and -70007 (a NUMERIC precision or scale
 * out of range).  Nothing allocates. */
#ifndef RVI_CONV_C2D_INT_H
#define RVI_CONV_C2D_INT_H

#include "conv/ctype2dtype.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Character text. */
C2D_CONV_DECL(rvi_cchr2dbit);
C2D_CONV_DECL(rvi_cchr2dtint);
C2D_CONV_DECL(rvi_cchr2dsint);
C2D_CONV_DECL(rvi_cchr2dint);
C2D_CONV_DECL(rvi_cchr2dint64);
/* Integers of 16, 32, 8 and 64 bits, signed and unsigned. */
C2D_CONV_DECL(rvi_csshort2dbit);
C2D_CONV_DECL(rvi_csshort2dtint);
C2D_CONV_DECL(rvi_csshort2dsint);
C2D_CONV_DECL(rvi_csshort2dint);
C2D_CONV_DECL(rvi_csshort2dint64);
C2D_CONV_DECL(rvi_csshort2dbool);
C2D_CONV_DECL(rvi_cushort2dbit);
C2D_CONV_DECL(rvi_cushort2dtint);
C2D_CONV_DECL(rvi_cushort2dsint);
C2D_CONV_DECL(rvi_cushort2dint);
C2D_CONV_DECL(rvi_cushort2dint64);
C2D_CONV_DECL(rvi_cushort2dbool);
C2D_CONV_DECL(rvi_cslong2dbit);
C2D_CONV_DECL(rvi_cslong2dtint);
C2D_CONV_DECL(rvi_cslong2dsint);
C2D_CONV_DECL(rvi_cslong2dint);
C2D_CONV_DECL(rvi_cslong2dint64);
C2D_CONV_DECL(rvi_cslong2dbool);
C2D_CONV_DECL(rvi_culong2dbit);
C2D_CONV_DECL(rvi_culong2dtint);
C2D_CONV_DECL(rvi_culong2dsint);
C2D_CONV_DECL(rvi_culong2dint);
C2D_CONV_DECL(rvi_culong2dint64);
C2D_CONV_DECL(rvi_culong2dbool);
C2D_CONV_DECL(rvi_cstint2dbit);
C2D_CONV_DECL(rvi_cstint2dtint);
C2D_CONV_DECL(rvi_cstint2dsint);
C2D_CONV_DECL(rvi_cstint2dint);
C2D_CONV_DECL(rvi_cstint2dint64);
C2D_CONV_DECL(rvi_cstint2dbool);
C2D_CONV_DECL(rvi_cutint2dbit);
C2D_CONV_DECL(rvi_cutint2dtint);
C2D_CONV_DECL(rvi_cutint2dsint);
C2D_CONV_DECL(rvi_cutint2dint);
C2D_CONV_DECL(rvi_cutint2dint64);
C2D_CONV_DECL(rvi_cutint2dbool);
C2D_CONV_DECL(rvi_csbint2dbit);
C2D_CONV_DECL(rvi_csbint2dtint);
C2D_CONV_DECL(rvi_csbint2dsint);
C2D_CONV_DECL(rvi_csbint2dint);
C2D_CONV_DECL(rvi_csbint2dint64);
C2D_CONV_DECL(rvi_csbint2dbool);
C2D_CONV_DECL(rvi_cubint2dbit);
C2D_CONV_DECL(rvi_cubint2dtint);
C2D_CONV_DECL(rvi_cubint2dsint);
C2D_CONV_DECL(rvi_cubint2dint);
C2D_CONV_DECL(rvi_cubint2dint64);
C2D_CONV_DECL(rvi_cubint2dbool);
/* Float and double. */
C2D_CONV_DECL(rvi_cfloat2dbit);
C2D_CONV_DECL(rvi_cfloat2dtint);
C2D_CONV_DECL(rvi_cfloat2dsint);
C2D_CONV_DECL(rvi_cfloat2dint);
C2D_CONV_DECL(rvi_cfloat2dint64);
C2D_CONV_DECL(rvi_cdoub2dbit);
C2D_CONV_DECL(rvi_cdoub2dtint);
C2D_CONV_DECL(rvi_cdoub2dsint);
C2D_CONV_DECL(rvi_cdoub2dint);
C2D_CONV_DECL(rvi_cdoub2dint64);
/* Bit: into the integers a source length of 0 is the value 0. */
C2D_CONV_DECL(rvi_cbit2dbit);
C2D_CONV_DECL(rvi_cbit2dtint);
C2D_CONV_DECL(rvi_cbit2dsint);
C2D_CONV_DECL(rvi_cbit2dint);
C2D_CONV_DECL(rvi_cbit2dint64);
C2D_CONV_DECL(rvi_cbit2dbool);
/* Binary of exactly the target's width, in the machine's order. */
C2D_CONV_DECL(rvi_cbin2dbit);
C2D_CONV_DECL(rvi_cbin2dtint);
C2D_CONV_DECL(rvi_cbin2dsint);
C2D_CONV_DECL(rvi_cbin2dint);
C2D_CONV_DECL(rvi_cbin2dint64);
/* NUMERIC structure. */
C2D_CONV_DECL(rvi_cnum2dbit);
C2D_CONV_DECL(rvi_cnum2dtint);
C2D_CONV_DECL(rvi_cnum2dsint);
C2D_CONV_DECL(rvi_cnum2dint);
C2D_CONV_DECL(rvi_cnum2dint64);
/* Single-field intervals: YEAR, MONTH, DAY, HOUR, MINUTE, SECOND (its fraction unused). */
C2D_CONV_DECL(rvi_civY2dbit);
C2D_CONV_DECL(rvi_civY2dtint);
C2D_CONV_DECL(rvi_civY2dsint);
C2D_CONV_DECL(rvi_civY2dint);
C2D_CONV_DECL(rvi_civY2dint64);
C2D_CONV_DECL(rvi_civM2dbit);
C2D_CONV_DECL(rvi_civM2dtint);
C2D_CONV_DECL(rvi_civM2dsint);
C2D_CONV_DECL(rvi_civM2dint);
C2D_CONV_DECL(rvi_civM2dint64);
C2D_CONV_DECL(rvi_civD2dbit);
C2D_CONV_DECL(rvi_civD2dtint);
C2D_CONV_DECL(rvi_civD2dsint);
C2D_CONV_DECL(rvi_civD2dint);
C2D_CONV_DECL(rvi_civD2dint64);
C2D_CONV_DECL(rvi_civH2dbit);
C2D_CONV_DECL(rvi_civH2dtint);
C2D_CONV_DECL(rvi_civH2dsint);
C2D_CONV_DECL(rvi_civH2dint);
C2D_CONV_DECL(rvi_civH2dint64);
C2D_CONV_DECL(rvi_civMI2dbit);
C2D_CONV_DECL(rvi_civMI2dtint);
C2D_CONV_DECL(rvi_civMI2dsint);
C2D_CONV_DECL(rvi_civMI2dint);
C2D_CONV_DECL(rvi_civMI2dint64);
C2D_CONV_DECL(rvi_civS2dbit);
C2D_CONV_DECL(rvi_civS2dtint);
C2D_CONV_DECL(rvi_civS2dsint);
C2D_CONV_DECL(rvi_civS2dint);
C2D_CONV_DECL(rvi_civS2dint64);

#ifdef __cplusplus
}
#endif

#endif
