/* Server date/time values and date/time text delivered into the application's date, time and
 * timestamp structures (C types 13, 14, 15, and the default C type of DATE, TIME and
 * TIMESTAMP), one value at a time and a range of rows at a time.
 *
 * Stored values are decoded (a batch already holds them decoded) and the structure takes
 * the fields it has room for; what it has no room for (the time of a date, the date and
 * fraction of a time, the zone of a zoned value) is dropped without a warning.  A DATE reads
 * 00:00:00, a TIME 1900-01-01.  A TIMESTAMP column marked WITH LOCAL TIME ZONE (scale word
 * bit 0x1000) is moved from the database's zone into the session's, by the session zone less
 * the database zone in minutes: in the single-value members that take TIMESTAMP columns and
 * in the row-range members alike, so that a block fetch and get-data deliver the same
 * fields.  A TIMESTAMP WITH TIME ZONE arrives in its own zone, unconverted.
 *
 * Text is cut to its first 32,767 bytes and parsed by the session's format of the target
 * (DATE, TIME or TIMESTAMP) when the context holds one, else in the default date/time forms;
 * text neither accepts, or empty text, is -70015.  Single values: consumed is the source
 * length, stored and needed 6 (16 for the timestamp structure); the capacity is not looked at
 * (a fixed-width C type); a stored form shorter than its type's is -70013.  Row ranges: an
 * element length below the structure's width fails the whole call with -70018 before any
 * row; a row that does not parse is -70015 for that row alone.  No member warns.
 *
 * Single values follow the contract of conv/dtype2ctype.h, row ranges that of
 * conv/d2c_range.h. */
#ifndef RVI_CONV_D2C_DT_H
#define RVI_CONV_D2C_DT_H

#include "calc/date_value.h"
#include "conv/d2c_range.h"
#include "conv/dtype2ctype.h"
#include "rvi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The timestamp structure of a decoded value: the six fields and the whole nine-digit
 * fraction. */
void rvi_ddt_set_cdt_val(const zvtime* value, rvi_timestamp* out);

D2C_CONV_DECL(rvi_ddate2cdate); /* DATE */
D2C_CONV_DECL(rvi_ddt2cdate);   /* TIMESTAMP, moved for a local-zone column */
D2C_CONV_DECL(rvi_dtm2ctm);     /* TIME */
D2C_CONV_DECL(rvi_ddt2ctm);     /* TIMESTAMP, moved for a local-zone column */
D2C_CONV_DECL(rvi_ddt2ctmsp);   /* DATE, TIME, TIMESTAMP; moved for a local-zone column */
D2C_CONV_DECL(rvi_dtstz2ctmsp); /* TIMESTAMP WITH TIME ZONE, in the value's own zone */
D2C_CONV_DECL(rvi_dchr2cdate);
D2C_CONV_DECL(rvi_dchr2ctm);
D2C_CONV_DECL(rvi_dchr2ctmsp);

/* Row ranges: consumed per row the column's declared length (date and time structures), 9
 * (timestamp structure), or 3, 5 and 8 for text rows. */
D2C_CONV_EX_DECL(rvi_ddate2cdate_ex); /* DATE, TIMESTAMP */
D2C_CONV_EX_DECL(rvi_dtm2ctm_ex);     /* TIME, TIMESTAMP */
D2C_CONV_EX_DECL(rvi_ddt2cdt_ex);     /* DATE, TIME, TIMESTAMP, TIMESTAMP WITH TIME ZONE */
D2C_CONV_EX_DECL(rvi_dchr2cdate_ex);
D2C_CONV_EX_DECL(rvi_dchr2ctm_ex);
D2C_CONV_EX_DECL(rvi_dchr2ctmsp_ex);

#ifdef __cplusplus
}
#endif

#endif
