/* Server values delivered into the application's integer types (C types 8, 9, 1, 2, 3, 4, 10,
 * 11), float, double and bit, single values.  Members are named rvi_d<source>2c<target>: sources dbit, dtint (also
 * BOOLEAN), dsint, dint, dbint, dfloat, ddoub, ddec, dchr, divYM, divDT, drd, dbin; targets
 * cstint, cutint, cssint, cusint, csint, cuint, csbint, cubint.  The value is written at the
 * target's full width; consumed is the source length, stored and needed the width.  A value
 * that does not fit is -70012 with nothing written.  REAL and DOUBLE sources truncate toward
 * zero and answer 70005 when a fraction was dropped (a NaN stores 0 with 70005); DEC sources
 * round half away from zero with no warning.
 *
 * All follow the converter contract of conv/dtype2ctype.h. */
#ifndef RVI_CONV_D2C_NUM_H
#define RVI_CONV_D2C_NUM_H

#include "conv/d2c_range.h"
#include "conv/dtype2ctype.h"

#ifdef __cplusplus
extern "C" {
#endif

#define D2C_INT_TARGETS(src)                                                                                 \
    D2C_CONV_DECL(rvi_##src##2cstint);                                                                       \
    D2C_CONV_DECL(rvi_##src##2cutint);                                                                       \
    D2C_CONV_DECL(rvi_##src##2cssint);                                                                       \
    D2C_CONV_DECL(rvi_##src##2cusint);                                                                       \
    D2C_CONV_DECL(rvi_##src##2cuint);                                                                        \
    D2C_CONV_DECL(rvi_##src##2cubint)

D2C_INT_TARGETS(dbit);
D2C_CONV_DECL(rvi_dbit2csint);
D2C_CONV_DECL(rvi_dbit2csbint);
D2C_INT_TARGETS(dtint);
D2C_CONV_DECL(rvi_dtint2csint);
D2C_CONV_DECL(rvi_dtint2csbint);
D2C_INT_TARGETS(dsint);
D2C_CONV_DECL(rvi_dsint2csint);
D2C_CONV_DECL(rvi_dsint2csbint);
D2C_INT_TARGETS(dint);
D2C_CONV_DECL(rvi_dint2csbint);
D2C_INT_TARGETS(dbint);
D2C_CONV_DECL(rvi_dbint2csint);
D2C_INT_TARGETS(dfloat);
D2C_CONV_DECL(rvi_dfloat2csint);
D2C_CONV_DECL(rvi_dfloat2csbint);
D2C_INT_TARGETS(ddoub);
D2C_CONV_DECL(rvi_ddoub2csint);
D2C_CONV_DECL(rvi_ddoub2csbint);
/* DEC: a stored form of bad length or shape is -70013, never read as zero. */
D2C_INT_TARGETS(ddec);
D2C_CONV_DECL(rvi_ddec2csint);
D2C_CONV_DECL(rvi_ddec2csbint);
D2C_INT_TARGETS(dchr);
D2C_CONV_DECL(rvi_dchr2csint);
D2C_CONV_DECL(rvi_dchr2csbint);
D2C_INT_TARGETS(divYM);
D2C_CONV_DECL(rvi_divYM2csint);
D2C_CONV_DECL(rvi_divYM2csbint);
D2C_INT_TARGETS(divDT);
D2C_CONV_DECL(rvi_divDT2csint);
D2C_CONV_DECL(rvi_divDT2csbint);
/* BINARY: the last up to 8 bytes big-endian, every earlier byte 0 (else -70013). */
D2C_CONV_DECL(rvi_dbin2csbint);
D2C_CONV_DECL(rvi_dbin2cubint);
/* ROWID: the 12-byte form packed into the old 64-bit form by the context's ROWID layout
 * (-70012 when the layout cannot hold it); signed 32-bit takes the packed bits as a signed
 * number in its range, unsigned 32-bit at most 4294967295, the 64-bit targets the bits as they
 * are. */
D2C_CONV_DECL(rvi_drd2csint);
D2C_CONV_DECL(rvi_drd2cuint);
D2C_CONV_DECL(rvi_drd2csbint);
D2C_CONV_DECL(rvi_drd2cubint);

#undef D2C_INT_TARGETS

/* Float (C type 5), double (6) and bit (7) targets.  Float from DOUBLE and DEC refuses a
 * non-zero magnitude outside the normal, finite single-precision range (-70012); text beyond
 * the double range is -70011, text beyond the float range becomes an infinity.  Bit is 1 when
 * the value counts as true: non-zero integers, floating values other than zero (a NaN is true),
 * a DEC or text that rounds to a non-zero integer, an interval field other than zero.  No
 * member gives a warning. */
#define D2C_FP_TARGETS(src)                                                                                  \
    D2C_CONV_DECL(rvi_##src##2cfloat);                                                                       \
    D2C_CONV_DECL(rvi_##src##2cdoub);                                                                        \
    D2C_CONV_DECL(rvi_##src##2cbit)

D2C_FP_TARGETS(dbit);
D2C_FP_TARGETS(dtint);
D2C_FP_TARGETS(dsint);
D2C_FP_TARGETS(dint);
D2C_FP_TARGETS(dbint);
D2C_FP_TARGETS(dfloat);
D2C_CONV_DECL(rvi_ddoub2cfloat);
D2C_CONV_DECL(rvi_ddoub2cbit);
D2C_FP_TARGETS(ddec);
D2C_FP_TARGETS(dchr);
D2C_FP_TARGETS(divYM);
D2C_FP_TARGETS(divDT);

#undef D2C_FP_TARGETS

/* NUMERIC (C type 16): precision by source (BIT 1, TINYINT 3, SMALLINT 5, INTEGER 10, BIGINT 19,
 * intervals 10, REAL, DOUBLE and text 38; DEC its own digits, one more when all follow the
 * point), scale 0 (DEC its own); the value's decimal text parsed into the structure.  A text
 * the parser refuses (exponent form, too many digits, not a number) and a DEC needing a
 * precision above 38 are -70013. */
D2C_CONV_DECL(rvi_dbit2cnum);
D2C_CONV_DECL(rvi_dtint2cnum);
D2C_CONV_DECL(rvi_dsint2cnum);
D2C_CONV_DECL(rvi_dint2cnum);
D2C_CONV_DECL(rvi_dbint2cnum);
D2C_CONV_DECL(rvi_dfloat2cnum);
D2C_CONV_DECL(rvi_ddoub2cnum);
D2C_CONV_DECL(rvi_ddec2cnum);
D2C_CONV_DECL(rvi_dchr2cnum);
D2C_CONV_DECL(rvi_divYM2cnum);
D2C_CONV_DECL(rvi_divDT2cnum);

/* Row ranges (batch columns), with the d2c_conv_ex_fn contract.  The 32-bit element classes
 * (BIT, TINYINT, SMALLINT, INTEGER) share the dint members; rvi_dtint2cstint_ex and
 * rvi_dsint2cssint_ex (also rvi_dtint2cssint_ex) keep the low bits with no test and
 * rvi_dtint2cutint_ex refuses negatives.  REAL and DOUBLE test bounds on every target and never
 * warn (a NaN stores 0); a DEC row is true for bit when it is not zero (0.3 gives 1, no rounding);
 * text is read without its trailing blanks.  Each failing row is marked, the others converted. */
D2C_CONV_EX_DECL(rvi_dbint2cbit_ex);
D2C_CONV_EX_DECL(rvi_dbint2cdoub_ex);
D2C_CONV_EX_DECL(rvi_dbint2cfloat_ex);
D2C_CONV_EX_DECL(rvi_dbint2csint_ex);
D2C_CONV_EX_DECL(rvi_dbint2cssint_ex);
D2C_CONV_EX_DECL(rvi_dbint2cstint_ex);
D2C_CONV_EX_DECL(rvi_dbint2cubint_ex);
D2C_CONV_EX_DECL(rvi_dbint2cuint_ex);
D2C_CONV_EX_DECL(rvi_dbint2cusint_ex);
D2C_CONV_EX_DECL(rvi_dbint2cutint_ex);
D2C_CONV_EX_DECL(rvi_dchr2cbit_ex);
D2C_CONV_EX_DECL(rvi_dchr2cdoub_ex);
D2C_CONV_EX_DECL(rvi_dchr2cfloat_ex);
D2C_CONV_EX_DECL(rvi_dchr2csbint_ex);
D2C_CONV_EX_DECL(rvi_dchr2csint_ex);
D2C_CONV_EX_DECL(rvi_dchr2cssint_ex);
D2C_CONV_EX_DECL(rvi_dchr2cstint_ex);
D2C_CONV_EX_DECL(rvi_dchr2cubint_ex);
D2C_CONV_EX_DECL(rvi_dchr2cuint_ex);
D2C_CONV_EX_DECL(rvi_dchr2cusint_ex);
D2C_CONV_EX_DECL(rvi_dchr2cutint_ex);
D2C_CONV_EX_DECL(rvi_ddec2cbit_ex);
D2C_CONV_EX_DECL(rvi_ddec2cdoub_ex);
D2C_CONV_EX_DECL(rvi_ddec2cfloat_ex);
D2C_CONV_EX_DECL(rvi_ddec2csbint_ex);
D2C_CONV_EX_DECL(rvi_ddec2csint_ex);
D2C_CONV_EX_DECL(rvi_ddec2cssint_ex);
D2C_CONV_EX_DECL(rvi_ddec2cstint_ex);
D2C_CONV_EX_DECL(rvi_ddec2cubint_ex);
D2C_CONV_EX_DECL(rvi_ddec2cuint_ex);
D2C_CONV_EX_DECL(rvi_ddec2cusint_ex);
D2C_CONV_EX_DECL(rvi_ddec2cutint_ex);
D2C_CONV_EX_DECL(rvi_ddoub2cbit_ex);
D2C_CONV_EX_DECL(rvi_ddoub2cfloat_ex);
D2C_CONV_EX_DECL(rvi_ddoub2csbint_ex);
D2C_CONV_EX_DECL(rvi_ddoub2csint_ex);
D2C_CONV_EX_DECL(rvi_ddoub2cssint_ex);
D2C_CONV_EX_DECL(rvi_ddoub2cstint_ex);
D2C_CONV_EX_DECL(rvi_ddoub2cubint_ex);
D2C_CONV_EX_DECL(rvi_ddoub2cuint_ex);
D2C_CONV_EX_DECL(rvi_ddoub2cusint_ex);
D2C_CONV_EX_DECL(rvi_ddoub2cutint_ex);
D2C_CONV_EX_DECL(rvi_dfloat2cbit_ex);
D2C_CONV_EX_DECL(rvi_dfloat2cdoub_ex);
D2C_CONV_EX_DECL(rvi_dfloat2cfloat_ex);
D2C_CONV_EX_DECL(rvi_dfloat2csbint_ex);
D2C_CONV_EX_DECL(rvi_dfloat2csint_ex);
D2C_CONV_EX_DECL(rvi_dfloat2cssint_ex);
D2C_CONV_EX_DECL(rvi_dfloat2cstint_ex);
D2C_CONV_EX_DECL(rvi_dfloat2cubint_ex);
D2C_CONV_EX_DECL(rvi_dfloat2cuint_ex);
D2C_CONV_EX_DECL(rvi_dfloat2cusint_ex);
D2C_CONV_EX_DECL(rvi_dfloat2cutint_ex);
D2C_CONV_EX_DECL(rvi_dint2cbit_ex);
D2C_CONV_EX_DECL(rvi_dint2cdoub_ex);
D2C_CONV_EX_DECL(rvi_dint2cfloat_ex);
D2C_CONV_EX_DECL(rvi_dint2csbint_ex);
D2C_CONV_EX_DECL(rvi_dint2cssint_ex);
D2C_CONV_EX_DECL(rvi_dint2cstint_ex);
D2C_CONV_EX_DECL(rvi_dint2cubint_ex);
D2C_CONV_EX_DECL(rvi_dint2cuint_ex);
D2C_CONV_EX_DECL(rvi_dint2cusint_ex);
D2C_CONV_EX_DECL(rvi_dint2cutint_ex);
D2C_CONV_EX_DECL(rvi_dsint2cssint_ex);
/* The 32-bit element classes whose single values refuse what rvi_dint2cuint_ex and
 * rvi_dint2cubint_ex take or refuse otherwise: SMALLINT into unsigned 32 bits (a negative value
 * is out of range, not wrapped); BIT, TINYINT and SMALLINT into unsigned 64 bits (-70012, where
 * a negative INTEGER is -70013). */
D2C_CONV_EX_DECL(rvi_dsint2cuint_ex);
D2C_CONV_EX_DECL(rvi_dsint2cubint_ex);
/* BIT rows: each 32-bit element read as 1 when it is not 0, as the single value's byte is. */
D2C_CONV_EX_DECL(rvi_dbit2cstint_ex);
D2C_CONV_EX_DECL(rvi_dbit2cutint_ex);
D2C_CONV_EX_DECL(rvi_dbit2cssint_ex);
D2C_CONV_EX_DECL(rvi_dbit2cusint_ex);
D2C_CONV_EX_DECL(rvi_dbit2csint_ex);
D2C_CONV_EX_DECL(rvi_dbit2cuint_ex);
D2C_CONV_EX_DECL(rvi_dbit2csbint_ex);
D2C_CONV_EX_DECL(rvi_dbit2cubint_ex);
D2C_CONV_EX_DECL(rvi_dbit2cfloat_ex);
D2C_CONV_EX_DECL(rvi_dbit2cdoub_ex);
D2C_CONV_EX_DECL(rvi_dbit2cnum_ex);
D2C_CONV_EX_DECL(rvi_dtint2cssint_ex);
D2C_CONV_EX_DECL(rvi_dtint2cstint_ex);
D2C_CONV_EX_DECL(rvi_dtint2cutint_ex);
/* Interval rows: kinds other than YEAR, MONTH (year-month) and DAY, HOUR, MINUTE, SECOND
 * (day-time) fail the whole call with -70008, no row touched. */
D2C_CONV_EX_DECL(rvi_divYM2cstint_ex);
D2C_CONV_EX_DECL(rvi_divYM2cutint_ex);
D2C_CONV_EX_DECL(rvi_divYM2cssint_ex);
D2C_CONV_EX_DECL(rvi_divYM2cusint_ex);
D2C_CONV_EX_DECL(rvi_divYM2csint_ex);
D2C_CONV_EX_DECL(rvi_divYM2cuint_ex);
D2C_CONV_EX_DECL(rvi_divYM2csbint_ex);
D2C_CONV_EX_DECL(rvi_divYM2cubint_ex);
D2C_CONV_EX_DECL(rvi_divYM2cfloat_ex);
D2C_CONV_EX_DECL(rvi_divYM2cdoub_ex);
D2C_CONV_EX_DECL(rvi_divYM2cbit_ex);
D2C_CONV_EX_DECL(rvi_divDT2cstint_ex);
D2C_CONV_EX_DECL(rvi_divDT2cutint_ex);
D2C_CONV_EX_DECL(rvi_divDT2cssint_ex);
D2C_CONV_EX_DECL(rvi_divDT2cusint_ex);
D2C_CONV_EX_DECL(rvi_divDT2csint_ex);
D2C_CONV_EX_DECL(rvi_divDT2cuint_ex);
D2C_CONV_EX_DECL(rvi_divDT2csbint_ex);
D2C_CONV_EX_DECL(rvi_divDT2cubint_ex);
D2C_CONV_EX_DECL(rvi_divDT2cfloat_ex);
D2C_CONV_EX_DECL(rvi_divDT2cdoub_ex);
D2C_CONV_EX_DECL(rvi_divDT2cbit_ex);
/* ROWID rows (in-memory zvrd, 16 bytes consumed) packed by the context's layout as for a single
 * value; a failed packing or a value that does not fit is -70012 for the row.  BINARY rows: the
 * cell's bytes as a big-endian number as for a single value. */
D2C_CONV_EX_DECL(rvi_drd2csint_ex);
D2C_CONV_EX_DECL(rvi_drd2cuint_ex);
D2C_CONV_EX_DECL(rvi_drd2csbint_ex);
D2C_CONV_EX_DECL(rvi_drd2cubint_ex);
D2C_CONV_EX_DECL(rvi_dbin2csbint_ex);
D2C_CONV_EX_DECL(rvi_dbin2cubint_ex);
/* NUMERIC rows: the structure of the single-value members, written whole or not at all; any
 * failed row is -70013.  rvi_dint2cnum_ex (BIT, TINYINT, SMALLINT, INTEGER columns) takes the
 * precision from the column's type (1, 3, 5, 10) and prints the 32-bit element as it is (a BIT
 * element 5 gives magnitude 5).
 * An element below 19 bytes fails the whole call with -70018 (every member: none writes past
 * an element).  Interval kinds are tested once, as for the integer targets. */
D2C_CONV_EX_DECL(rvi_dint2cnum_ex);
D2C_CONV_EX_DECL(rvi_dbint2cnum_ex);
D2C_CONV_EX_DECL(rvi_dfloat2cnum_ex);
D2C_CONV_EX_DECL(rvi_ddoub2cnum_ex);
D2C_CONV_EX_DECL(rvi_ddec2cnum_ex);
D2C_CONV_EX_DECL(rvi_dchr2cnum_ex);
D2C_CONV_EX_DECL(rvi_divYM2cnum_ex);
D2C_CONV_EX_DECL(rvi_divDT2cnum_ex);

#ifdef __cplusplus
}
#endif

#endif
