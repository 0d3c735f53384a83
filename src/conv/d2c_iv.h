/* Server values delivered into the application's interval structure rvi_interval (C types 17
 * to 29), one value at a time and a range of rows at a time: numbers into the single-field
 * kinds, year-month intervals into YEAR, MONTH and YEAR TO MONTH, day-time intervals into the
 * ten day-time kinds, and interval text into all thirteen.
 *
 * The structure is built cleared, with the interval code of the C type; the sign field
 * carries the sign (1 negative) and every field a magnitude.  The value is re-expressed in
 * the target's fields: the leading field takes everything at or above its unit (a day is 24
 * hours, 1,440 minutes, 86,400 seconds; a year 12 months), each further field its remainder,
 * and what is finer than the target's last field is dropped without a warning.  Products and
 * sums are taken in 64 bits: a magnitude that does not fit the 32-bit field is -70012 (BIGINT
 * 5,000,000,000 as a YEAR, a DAY of 50,000 as SECOND), never stored modulo 2^32.  Numbers:
 * integers give their exact magnitude; REAL and DOUBLE are truncated toward zero (a NaN gives
 * 0, sign 0); a DEC is rounded half away from zero to a 32-bit integer, and one outside that
 * range, or a stored form the decimal reader refuses, is -70013.  An interval column whose
 * kind (bits 8 to 15 of its scale word) is outside its family is -70008.  Interval text is cut
 * to its first 32,767 bytes and read as an interval of the target's own kind with leading
 * precision 9 and fractional precision 6 (a full INTERVAL literal is converted to it); text
 * that does not read is -70008.
 *
 * Single values: consumed is the source length, stored and needed 28; the capacity is not
 * looked at (a fixed-width C type); a source shorter than its form is -70013.  Row ranges: an
 * element length below 28 fails the whole call with -70018 before any row (as does a column
 * kind outside the family, with -70008); a value that fails is recorded for its row alone.
 * Consumed per row: the column's declared length for the 32-bit integer classes, 8 for
 * BIGINT and DOUBLE, 4 for REAL, 30 for DEC, 12 for a year-month interval, 24 for a day-time
 * interval, and the full text length (trailing blanks included) for text.
 *
 * Single values follow the contract of conv/dtype2ctype.h, row ranges that of
 * conv/d2c_range.h. */
#ifndef RVI_CONV_D2C_IV_H
#define RVI_CONV_D2C_IV_H

#include "calc/interval_value.h"
#include "conv/d2c_range.h"
#include "conv/dtype2ctype.h"
#include "rvi.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The interval type word of kind with leading precision 9 and fractional precision 6:
 * kind x 256 + 150. */
uint32_t rvi_ymdt_get_max_prec(int32_t kind);

/* Numbers into the single-field kinds YEAR, MONTH, DAY, HOUR, MINUTE and SECOND. */
#define D2C_IV_SINGLE_FIELD(src)                                                                             \
    D2C_CONV_DECL(rvi_##src##2civY);                                                                         \
    D2C_CONV_DECL(rvi_##src##2civM);                                                                         \
    D2C_CONV_DECL(rvi_##src##2civD);                                                                         \
    D2C_CONV_DECL(rvi_##src##2civH);                                                                         \
    D2C_CONV_DECL(rvi_##src##2civMI);                                                                        \
    D2C_CONV_DECL(rvi_##src##2civS)
#define D2C_IV_SINGLE_FIELD_EX(src)                                                                          \
    D2C_CONV_EX_DECL(rvi_##src##2civY_ex);                                                                   \
    D2C_CONV_EX_DECL(rvi_##src##2civM_ex);                                                                   \
    D2C_CONV_EX_DECL(rvi_##src##2civD_ex);                                                                   \
    D2C_CONV_EX_DECL(rvi_##src##2civH_ex);                                                                   \
    D2C_CONV_EX_DECL(rvi_##src##2civMI_ex);                                                                  \
    D2C_CONV_EX_DECL(rvi_##src##2civS_ex)

D2C_IV_SINGLE_FIELD(dtint);
D2C_IV_SINGLE_FIELD(dsint);
D2C_IV_SINGLE_FIELD(dint);
D2C_IV_SINGLE_FIELD(dbint);
D2C_IV_SINGLE_FIELD(dfloat);
D2C_IV_SINGLE_FIELD(ddoub);
D2C_IV_SINGLE_FIELD(ddec);
/* Rows: the 32-bit batch classes (TINYINT, SMALLINT, INTEGER) share the dint members. */
D2C_IV_SINGLE_FIELD_EX(dint);
D2C_IV_SINGLE_FIELD_EX(dbint);
D2C_IV_SINGLE_FIELD_EX(dfloat);
D2C_IV_SINGLE_FIELD_EX(ddoub);
D2C_IV_SINGLE_FIELD_EX(ddec);

/* Year-month intervals into YEAR, MONTH and YEAR TO MONTH. */
D2C_CONV_DECL(rvi_divYM2civY);
D2C_CONV_DECL(rvi_divYM2civM);
D2C_CONV_DECL(rvi_divYM2civYM);
D2C_CONV_EX_DECL(rvi_divYM2civY_ex);
D2C_CONV_EX_DECL(rvi_divYM2civM_ex);
D2C_CONV_EX_DECL(rvi_divYM2civYM_ex);

/* Day-time intervals into the ten day-time kinds.  The worker (_low) fills a cleared
 * structure from a value of source kind kind whose fields the kind does not hold are 0: code,
 * fields and sign; 70000, -70012 for a field beyond 32 bits, -70008 for a kind outside 3 to
 * 12. */
#define D2C_IV_DT(tgt)                                                                                       \
    int32_t rvi_divDT2civ##tgt##_low(const interval_dt* src, rvi_interval* dst, int16_t kind);               \
    D2C_CONV_DECL(rvi_divDT2civ##tgt);                                                                       \
    D2C_CONV_EX_DECL(rvi_divDT2civ##tgt##_ex)

D2C_IV_DT(D);
D2C_IV_DT(H);
D2C_IV_DT(MI);
D2C_IV_DT(S);
D2C_IV_DT(DH);
D2C_IV_DT(DMI);
D2C_IV_DT(DS);
D2C_IV_DT(HMI);
D2C_IV_DT(HS);
D2C_IV_DT(MIS);

/* Interval text into all thirteen kinds. */
#define D2C_IV_TEXT(tgt)                                                                                     \
    D2C_CONV_DECL(rvi_dchr2civ##tgt);                                                                        \
    D2C_CONV_EX_DECL(rvi_dchr2civ##tgt##_ex)

D2C_IV_TEXT(Y);
D2C_IV_TEXT(M);
D2C_IV_TEXT(YM);
D2C_IV_TEXT(D);
D2C_IV_TEXT(H);
D2C_IV_TEXT(MI);
D2C_IV_TEXT(S);
D2C_IV_TEXT(DH);
D2C_IV_TEXT(DMI);
D2C_IV_TEXT(DS);
D2C_IV_TEXT(HMI);
D2C_IV_TEXT(HS);
D2C_IV_TEXT(MIS);

#undef D2C_IV_SINGLE_FIELD
#undef D2C_IV_SINGLE_FIELD_EX
#undef D2C_IV_DT
#undef D2C_IV_TEXT

#ifdef __cplusplus
}
#endif

#endif
