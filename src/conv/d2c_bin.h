/* Server values delivered to the application as binary (C type 12, and the default C type of
 * BINARY and VARBINARY): fixed-width values as their native in-memory form (integers and floats
 * in the machine's byte order, a DEC as the NUMERIC structure, intervals as rvi_interval by
 * the column's interval kind, a ROWID as its 12-byte binary form), binary and character values
 * as their bytes cut to the buffer with 70004.  With the context's hexadecimal-binary setting
 * (connection attribute 12424) a character value is read as hexadecimal digits and the bytes
 * they stand for are delivered; a character that is not a digit is -70097.
 *
 * A fixed-width single value needs a capacity of its width (-70018 below it); a row-range
 * member checks the element length once for the whole range (-70018 for the call, every row
 * then marked failed).  The members clear an interval structure whole before its fields are
 * written, and refuse a column whose interval kind is outside its family with -70008 instead
 * of a structure the application would read stale bytes from.  A zero DEC gets precision 1.
 *
 * Single values follow the contract of conv/dtype2ctype.h, row ranges that of
 * conv/d2c_range.h.  The class and array object byte form (rvi_dcls2cbin) is in
 * conv/obj_conv.h. */
#ifndef RVI_CONV_D2C_BIN_H
#define RVI_CONV_D2C_BIN_H

#include "calc/interval_value.h"
#include "conv/d2c_range.h"
#include "conv/dtype2ctype.h"
#include "rvi.h"

#ifdef __cplusplus
extern "C" {
#endif

D2C_CONV_DECL(rvi_dbit2cbin); /* one byte: 1 for a value other than 0 */
D2C_CONV_DECL(rvi_dtint2cbin);
D2C_CONV_DECL(rvi_dsint2cbin);
D2C_CONV_DECL(rvi_dint2cbin);
D2C_CONV_DECL(rvi_dbint2cbin);
D2C_CONV_DECL(rvi_dfloat2cbin);
D2C_CONV_DECL(rvi_ddoub2cbin);
D2C_CONV_DECL(rvi_ddec2cbin); /* rvi_numeric of the decimal's own precision and scale */
/* The application's date, time and timestamp structures (a TIMESTAMP WITH LOCAL TIME ZONE in the
 * session's zone). */
D2C_CONV_DECL(rvi_ddate2cbin);
D2C_CONV_DECL(rvi_dtm2cbin);
D2C_CONV_DECL(rvi_ddt2cbin);
D2C_CONV_DECL(rvi_divYM2cbin);
D2C_CONV_DECL(rvi_divDT2cbin);
/* The worker of rvi_divDT2cbin and rvi_divDT2cbin_ex: fills dst from the day-time value src by
 * the column's interval kind (3 DAY .. 12 SECOND): the interval code, the sign (1 when a field
 * the kind holds is negative) and the held fields as magnitudes, the fraction as microseconds
 * x 1,000.  The other fields keep what dst held.  70000; -70008 and nothing written for a kind
 * outside 3 .. 12. */
int32_t rvi_divDT2cbin_low(const interval_dt* src, rvi_interval* dst, int16_t kind);
D2C_CONV_DECL(rvi_drd2cbin); /* the 12 bytes as they came */
D2C_CONV_DECL(rvi_dbin2cbin);
D2C_CONV_DECL(rvi_dchr2cbin);

/* Row ranges.  The 32-bit batch classes: the low byte (BIT: 1 for not 0), 16 bits, 32 bits. */
D2C_CONV_EX_DECL(rvi_dbit2cbin_ex);
D2C_CONV_EX_DECL(rvi_dtint2cbin_ex);
D2C_CONV_EX_DECL(rvi_dsint2cbin_ex);
D2C_CONV_EX_DECL(rvi_dint2cbin_ex);
D2C_CONV_EX_DECL(rvi_dbint2cbin_ex);
D2C_CONV_EX_DECL(rvi_dfloat2cbin_ex);
D2C_CONV_EX_DECL(rvi_ddoub2cbin_ex);
/* The rvi_numeric of rvi_ddec2cbin per row; an element below 19 bytes fails the whole call. */
D2C_CONV_EX_DECL(rvi_ddec2cbin_ex);
D2C_CONV_EX_DECL(rvi_divYM2cbin_ex);
D2C_CONV_EX_DECL(rvi_divDT2cbin_ex);
/* An element below 12 bytes is -70018 for its row. */
D2C_CONV_EX_DECL(rvi_drd2cbin_ex);
D2C_CONV_EX_DECL(rvi_dbin2cbin_ex);
/* Without the hexadecimal setting the trailing blanks are written back; with it a cell with
 * trailing blanks is -70097 for its row. */
D2C_CONV_EX_DECL(rvi_dchr2cbin_ex);

#ifdef __cplusplus
}
#endif

#endif
