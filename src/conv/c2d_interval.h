/* Application values toward interval columns: the members of c2d_map (conv/ctype2dtype.h)
 * whose target is class 20 (INTERVAL YEAR, YEAR TO MONTH, MONTH) or class 21 (the day-time
 * kinds DAY .. SECOND).  The column's type word is the low 16 bits of its dtype_info scale
 * (kind x 256 + leading precision x 16 + fractional precision, calc/interval_value.h); the
 * stored forms are interval_ym (12 bytes) and interval_dt (24 bytes) as
 * zv_interval_ym_write_to_rec and zv_interval_dt_write_to_rec write them.
 *
 * Integers fill the single field of a single-field column with type word 0.  Class 20: YEAR or
 * MONTH only (YEAR TO MONTH is -70008), the value within the signed 32-bit range (-70012).
 * Class 21: the magnitude within the column's leading precision (10^p - 1, 1 for p = 0;
 * -70012), then DAY, HOUR, MINUTE or SECOND only (-70008).
 *
 * Interval structures (rvi_interval, the C type naming its kind) keep the column's type word.
 * Year-month ones store years and months as given, negated when the sign is 1; a field above
 * 2,147,483,647 would wrap in the stored 32-bit field and is refused with -70012.  Day-time
 * ones are re-expressed in the column's fields, in 64 bits: source units larger than the
 * column's leading unit are converted into it and added, a source leading unit smaller than the
 * column's is split into the column's leading unit and the units below by division and
 * remainder, other fields are carried into the field of their unit (also where the column's
 * kind does not show it).  The fraction (nanoseconds, at most 999,999,999, else -70012) becomes
 * microseconds, truncated; when the column's kind ends in SECOND they may not exceed the
 * maximum of its fractional precision (10^p - 1, 1 for p = 0; -70012), so 0.5 s (500,000
 * microseconds) is refused by SECOND(3) and stored by SECOND(6).  The leading field is checked
 * against the leading precision (-70012), so DAY 50,000 into SECOND(9) is refused.  Column
 * kinds outside DAY .. SECOND are -70008.
 *
 * Text is taken into the text work area (conv/c2d_work.h: -70011 above 1,024 bytes or for
 * UTF-16 text that does not convert), parsed by zv_interval_ym_from_char or
 * zv_interval_dt_from_char for the column's type word (-70011 when it does not parse) and
 * written with the type word the parser sets.  The parser runs with an environment of the call
 * without an error stack: concurrent conversions share nothing.
 *
 * All members follow c2d_conv_fn; stored length 12 or 24; source consumed and source bytes
 * consumed are the source length (UTF-16 text: characters converted).  A destination smaller
 * than the stored form is refused with -70005 before anything is written.  Nothing allocates
 * beyond the parser's stack scratch. */
#ifndef RVI_CONV_C2D_INTERVAL_H
#define RVI_CONV_C2D_INTERVAL_H

#include "conv/ctype2dtype.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Text. */
C2D_CONV_DECL(rvi_cchr2divYM);
C2D_CONV_DECL(rvi_cchr2divDT);
/* Integers of 16, 32, 8 and 64 bits, signed and unsigned. */
C2D_CONV_DECL(rvi_csshort2divYM);
C2D_CONV_DECL(rvi_csshort2divDT);
C2D_CONV_DECL(rvi_cushort2divYM);
C2D_CONV_DECL(rvi_cushort2divDT);
C2D_CONV_DECL(rvi_cslong2divYM);
C2D_CONV_DECL(rvi_cslong2divDT);
C2D_CONV_DECL(rvi_culong2divYM);
C2D_CONV_DECL(rvi_culong2divDT);
C2D_CONV_DECL(rvi_cstint2divYM);
C2D_CONV_DECL(rvi_cstint2divDT);
C2D_CONV_DECL(rvi_cutint2divYM);
C2D_CONV_DECL(rvi_cutint2divDT);
C2D_CONV_DECL(rvi_csbint2divYM);
C2D_CONV_DECL(rvi_csbint2divDT);
C2D_CONV_DECL(rvi_cubint2divYM);
C2D_CONV_DECL(rvi_cubint2divDT);
/* Year-month structures. */
C2D_CONV_DECL(rvi_civY2divYM);
C2D_CONV_DECL(rvi_civM2divYM);
C2D_CONV_DECL(rvi_civYM2divYM);
/* Day-time structures. */
C2D_CONV_DECL(rvi_civD2divDT);
C2D_CONV_DECL(rvi_civH2divDT);
C2D_CONV_DECL(rvi_civMI2divDT);
C2D_CONV_DECL(rvi_civS2divDT);
C2D_CONV_DECL(rvi_civDH2divDT);
C2D_CONV_DECL(rvi_civDMI2divDT);
C2D_CONV_DECL(rvi_civDS2divDT);
C2D_CONV_DECL(rvi_civHMI2divDT);
C2D_CONV_DECL(rvi_civHS2divDT);
C2D_CONV_DECL(rvi_civMIS2divDT);

#ifdef __cplusplus
}
#endif

#endif
