/* Server values that are not character text delivered to the application as text (C type 0,
 * and the default C type where a text member is the default: DEC, TIME WITH TIME ZONE,
 * TIMESTAMP WITH TIME ZONE): integers, decimals, floating point, dates and times, intervals,
 * ROWIDs and binary values.
 *
 * Each member reads the value's stored form (checking its length first: a source shorter
 * than its form, or a malformed decimal, gives -70013 "Convert failure"), writes the text into
 * a local buffer and delivers it by one rule: a text that does not fit whole is refused with
 * -70018 "Buffer not enough" when the context asks for a terminator or for UTF-16, and is cut
 * with 70004 only when the terminator is off.  A ROWID text (18 characters) is never cut.
 * Binary values are the exception: their hexadecimal text (two lower-case digits a byte) is
 * cut at whole bytes whatever the context says.  Without a destination every member tells the
 * length the text needs and answers 70004.
 *
 * UTF-16 output (the context's output code page 12) always ends with two zero bytes; a date
 * or time text is turned into UTF-16 from the client code page, in which its month and day
 * names were written.
 *
 * A TIMESTAMP WITH LOCAL TIME ZONE (type 16 or 26, scale flag 0x1000) is shown in the session's
 * time zone: moved by the context's session zone less the database zone.
 *
 * All follow the converter contract of conv/dtype2ctype.h.  Nothing is allocated. */
#ifndef RVI_CONV_D2C_TEXT_H
#define RVI_CONV_D2C_TEXT_H

#include "conv/d2c_range.h"
#include "conv/dtype2ctype.h"

#ifdef __cplusplus
extern "C" {
#endif

D2C_CONV_DECL(rvi_dbit2cnchr);   /* "1" for a non-zero byte, else "0" */
D2C_CONV_DECL(rvi_dtint2cnchr);  /* signed decimal of the 8-bit value */
D2C_CONV_DECL(rvi_dsint2cnchr);  /* 16-bit */
D2C_CONV_DECL(rvi_dint2cnchr);   /* 32-bit */
D2C_CONV_DECL(rvi_dbint2cnchr);  /* 64-bit */
D2C_CONV_DECL(rvi_ddec2cnchr);   /* plain positional decimal text */
D2C_CONV_DECL(rvi_dfloat2cnchr); /* in the context's number-text mode */
D2C_CONV_DECL(rvi_ddoub2cnchr);
/* The session format of the type, else its default text. */
D2C_CONV_DECL(rvi_ddate2cnchr);
D2C_CONV_DECL(rvi_dtm2cnchr);
D2C_CONV_DECL(rvi_ddt2cnchr);
D2C_CONV_DECL(rvi_dtmtz2cnchr);
D2C_CONV_DECL(rvi_dtstz2cnchr);
/* The INTERVAL literal of the value's own type word. */
D2C_CONV_DECL(rvi_divYM2cnchr);
D2C_CONV_DECL(rvi_divDT2cnchr);
/* The 18 characters of the 12-byte binary ROWID. */
D2C_CONV_DECL(rvi_drd2cnchr);
/* BLOB, BINARY and VARBINARY as hexadecimal digits; consumed counts the bytes whose digits were
 * stored. */
D2C_CONV_DECL(rvi_dbin2cnchr);

/* Lean forms (conv/dtype2ctype.h): a positive decimal, and a DATE, TIME or TIMESTAMP written
 * by a session format the direct writer knows, into a buffer with room for the text and its
 * terminator, in a code page other than UTF-16. */
D2C_DIRECT_DECL(rvi_ddec2cnchr_direct);
D2C_DIRECT_DECL(rvi_ddate2cnchr_direct);
D2C_DIRECT_DECL(rvi_dtm2cnchr_direct);
D2C_DIRECT_DECL(rvi_ddt2cnchr_direct);
/* Row ranges: each row is delivered by the rule of its single-value twin into its element.
 * The 32-bit batch classes (BIT, TINYINT, SMALLINT, INTEGER) share one member.  A date or time
 * that cannot be formatted, and a ROWID in UTF-16 into elements below 38 bytes, fail the whole
 * range. */
D2C_CONV_EX_DECL(rvi_dint2cnchr_ex);
D2C_CONV_EX_DECL(rvi_dbint2cnchr_ex);
D2C_CONV_EX_DECL(rvi_ddec2cnchr_ex);
D2C_CONV_EX_DECL(rvi_dfloat2cnchr_ex);
D2C_CONV_EX_DECL(rvi_ddoub2cnchr_ex);
D2C_CONV_EX_DECL(rvi_ddate2cnchr_ex); /* DATE, TIME, TIMESTAMP and the two with time zone */
D2C_CONV_EX_DECL(rvi_divYM2cnchr_ex);
D2C_CONV_EX_DECL(rvi_divDT2cnchr_ex);
D2C_CONV_EX_DECL(rvi_drd2cnchr_ex);
D2C_CONV_EX_DECL(rvi_dbin2cnchr_ex);
/* The text rvi_ddec2cnchr_ex delivers for a batch DEC element (its xdec): 70000 with the text in
 * t (room bytes, its length in *n, no terminator), or the code the member answers for it. */
int32_t rvi_ddec_elem_text(const uint8_t* elem, char* t, uint32_t room, uint32_t* n);
#define RVI_DEC_TEXT_ROOM 512 /* what rvi_ddec_elem_text may need */

#ifdef __cplusplus
}

struct zvtime;
/* Decodes the stored date/time value of wire type dt (false for a type without a date/time
 * form or a source shorter than it); with local_zone a TIMESTAMP WITH LOCAL TIME ZONE is moved
 * into the session's zone.  Shared by the text and the binary members. */
bool d2c_datetime_decode(const void* src, uint32_t src_len, const dtype_info* dt, const struct rvi_zone_info* ctx,
                         bool local_zone, zvtime* out);
#endif

#endif
