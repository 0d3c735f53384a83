/* Application values toward binary, BLOB and ROWID columns: the members of c2d_map
 * (conv/ctype2dtype.h) whose target is BLOB (class 12), BINARY (17), VARBINARY (18) or ROWID
 * (28).
 *
 * Binary values are copied: BLOB takes them whole within the destination's capacity (a longer
 * piece is refused with -70005, never cut); BINARY clears the column length of the destination
 * and copies the value to its start (stored length: the column length); VARBINARY stores the
 * value as it is.  A value longer than a BINARY or VARBINARY column is refused with -70005.
 * Text toward these three is read as hexadecimal digits (an optional "0x", an odd count taking
 * a leading zero); BINARY and VARBINARY decode it into a work area and compare it with the
 * column before the destination is touched.  Text of more than 65,534 bytes is refused with
 * -70005, undecodable text with -70013; UTF-16 text longer than 2,048 bytes after conversion
 * is converted in an area taken from the interface's allocator (-70017 when it cannot be had)
 * and released before the member returns.  A BLOB column of scale 5 holds objects in their byte
 * form: binary, and the bytes hexadecimal text decodes to, must start with the header of the
 * column's own type (the object layer's check, conv/obj_conv.h), else -70013.
 *
 * ROWIDs travel by the protocol level of the context: above 8 the 12-byte binary form, else the
 * old 8-byte form (a 64-bit value in the machine's order) packed by the context's ROWID layout.
 * Text must be the 18-character ROWID text (-70011 otherwise), binary the 12-byte form
 * (-70011); a ROWID the old form cannot hold is -70100.  Integers are old-form ROWIDs (32-bit
 * ones read as unsigned): stored as they are at level 8 and below, unpacked above it, where an
 * integer whose fields lie outside the layout is refused with -70012 (the unpacking alone
 * would make it the zero ROWID, and a WHERE ROWID = ? would name row 0).
 *
 * All members follow c2d_conv_fn; source consumed is the source length, or for UTF-16 text the
 * characters converted. */
#ifndef RVI_CONV_C2D_BIN_H
#define RVI_CONV_C2D_BIN_H

#include "conv/ctype2dtype.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Longest hexadecimal text toward BINARY and VARBINARY. */
#define RVI_C2D_HEX_TEXT_MAX 65534

C2D_CONV_DECL(rvi_cchr2dblob);
C2D_CONV_DECL(rvi_cchr2dbin);
C2D_CONV_DECL(rvi_cchr2dvbin);
C2D_CONV_DECL(rvi_cchr2drd);
C2D_CONV_DECL(rvi_cslong2drd);
C2D_CONV_DECL(rvi_culong2drd);
C2D_CONV_DECL(rvi_csbint2drd);
C2D_CONV_DECL(rvi_cubint2drd);
C2D_CONV_DECL(rvi_cbin2dblob);
C2D_CONV_DECL(rvi_cbin2dbin);
C2D_CONV_DECL(rvi_cbin2dvbin);
C2D_CONV_DECL(rvi_cbin2drd);

#ifdef __cplusplus
}
#endif

#endif
