/* Application values toward character columns: the members of c2d_map (conv/ctype2dtype.h)
 * whose target is CHAR (classes 0 and 1), VARCHAR (class 2) or TEXT (class 19).  The server
 * form of all three is the text in the server code page, without a terminator.
 *
 * Character text is converted between code pages by the mode of the connection's code-page
 * record (0 none, 1 UTF-8 to the server code page, 2 the client code page to UTF-8, 3 GBK to
 * GB18030); text whose context code page is UTF-16 goes through the UTF-16 members.  Every
 * other application type is first written as text in a fixed form (decimal numbers, the
 * session's date formats, SQL interval literals, hexadecimal digits, or binary bytes taken as
 * text in the server code page) and then placed like text.
 *
 * How the text meets the column:
 *   CHAR     padded with blanks to the column length, which is the stored length; the
 *            destination must hold the column length, checked before anything is written;
 *   VARCHAR  stored as long as it is;
 *   TEXT     bounded by the destination alone: character text (and binary) cut at the
 *            capacity stops after its last whole character and answers 70002 with the bytes
 *            written, the characters and the source bytes taken, so that the caller can send
 *            the rest; a typed value's text that does not fit is refused with -70005.
 * Nothing is cut silently in CHAR and VARCHAR: a longer text is refused with -70005, unless
 * the context's blank-cut flag is set and every byte beyond the column length of character
 * text is a blank, in which case it is cut to the column length.
 *
 * Results besides 70000: -70005 (too long for the column or the destination), -70013 (text
 * the code-page converters refuse), -70016 (a date field out of range), -70010 and -70012 (an
 * interval code or fraction out of range), -70006 and -70007 (a NUMERIC precision or scale
 * out of range), 70002 (TEXT cut, above). */
#ifndef RVI_CONV_C2D_CHAR_H
#define RVI_CONV_C2D_CHAR_H

#include "conv/ctype2dtype.h"

#ifdef __cplusplus
extern "C" {
#endif

/* True when the text is not longer than limit, or every byte from limit to its end is a
 * blank. */
int32_t rvi_str_excess_chr_is_space(const char* text, int64_t len, int64_t limit);

/* Character text (C type 0); UTF-16 text is handed on to the UTF-16 members. */
C2D_CONV_DECL(rvi_cchr2dchr);
C2D_CONV_DECL(rvi_cchr2dvchr);
C2D_CONV_DECL(rvi_cchr2dtext);
/* UTF-16 text: source consumed is the characters converted, source bytes the length given.
 * TEXT takes UTF-16 through rvi_utf16todvchr, so the column length bounds it too. */
C2D_CONV_DECL(rvi_utf16todchr);
C2D_CONV_DECL(rvi_utf16todvchr);

/* Integers as decimal text, a minus sign for negative values. */
C2D_CONV_DECL(rvi_csshort2dchr);
C2D_CONV_DECL(rvi_csshort2dvchr);
C2D_CONV_DECL(rvi_csshort2dtext);
C2D_CONV_DECL(rvi_cushort2dchr);
C2D_CONV_DECL(rvi_cushort2dvchr);
C2D_CONV_DECL(rvi_cushott2dtext);
C2D_CONV_DECL(rvi_cslong2dchr);
C2D_CONV_DECL(rvi_cslong2dvchr);
C2D_CONV_DECL(rvi_cslong2dtext);
C2D_CONV_DECL(rvi_culong2dchr);
C2D_CONV_DECL(rvi_culong2dvchr);
C2D_CONV_DECL(rvi_culong2dtext);
C2D_CONV_DECL(rvi_cstint2dchr);
C2D_CONV_DECL(rvi_cstint2dvchr);
C2D_CONV_DECL(rvi_cstint2dtext);
C2D_CONV_DECL(rvi_cutint2dchr);
C2D_CONV_DECL(rvi_cutint2dvchr);
C2D_CONV_DECL(rvi_cutint2dtext);
C2D_CONV_DECL(rvi_csbint2dchr);
C2D_CONV_DECL(rvi_csbint2dvchr);
C2D_CONV_DECL(rvi_csbint2dtext);
C2D_CONV_DECL(rvi_cubint2dchr);
C2D_CONV_DECL(rvi_cubint2dvchr);
C2D_CONV_DECL(rvi_cubint2dtext);
/* Floats and doubles in the context's float-text mode; "Inf", "-Inf", "Nan". */
C2D_CONV_DECL(rvi_cfloat2dchr);
C2D_CONV_DECL(rvi_cfloat2dvchr);
C2D_CONV_DECL(rvi_cfloat2dtext);
C2D_CONV_DECL(rvi_cdoub2dchr);
C2D_CONV_DECL(rvi_cdoub2dvchr);
C2D_CONV_DECL(rvi_cdoub2dtext);
/* A bit: "1" when the source length is not 0 and the byte is not 0, else "0". */
C2D_CONV_DECL(rvi_cbit2dchr);
C2D_CONV_DECL(rvi_cbit2dvchr);
C2D_CONV_DECL(rvi_cbit2dtext);
/* Binary: hexadecimal digits into CHAR and VARCHAR under the binary-as-hex flag, else the
 * whole characters at the start of the bytes in the server code page. */
C2D_CONV_DECL(rvi_cbin2dchr);
C2D_CONV_DECL(rvi_cbin2dvchr);
C2D_CONV_DECL(rvi_cbin2dtext);
/* Date, time and timestamp structures in the session's format or the default form. */
C2D_CONV_DECL(rvi_cdate2dchr);
C2D_CONV_DECL(rvi_cdate2dvchr);
C2D_CONV_DECL(rvi_cdate2dtext);
C2D_CONV_DECL(rvi_ctm2dchr);
C2D_CONV_DECL(rvi_ctm2dvchr);
C2D_CONV_DECL(rvi_ctm2dtext);
C2D_CONV_DECL(rvi_ctmsp2dchr);
C2D_CONV_DECL(rvi_ctmsp2dvchr);
C2D_CONV_DECL(rvi_ctmsp2dtext);
/* NUMERIC structure as decimal text. */
C2D_CONV_DECL(rvi_cnum2dchr);
C2D_CONV_DECL(rvi_cnum2dvchr);
C2D_CONV_DECL(rvi_cnum2dtext);
/* Any of the thirteen interval structures as its SQL interval literal. */
C2D_CONV_DECL(rvi_cinterval2dchr);
C2D_CONV_DECL(rvi_cinterval2dvchr);
C2D_CONV_DECL(rvi_cinterval2dtext);

#ifdef __cplusplus
}
#endif

#endif
