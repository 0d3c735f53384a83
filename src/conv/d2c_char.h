/* Character values of the server (CHAR, CHAR stored unpadded, VARCHAR, TEXT) delivered to
 * the application as text: in the client code page, or in UTF-16 when the context's output
 * code page is 12.  Text leaves the server in the server's code page; these converters measure
 * the whole converted value first, then write as many whole characters as fit, add the
 * terminator the context asks for (always two zero bytes in UTF-16) and keep the value's
 * blanks.  Nothing is allocated: the text is converted straight into the application's
 * buffer.
 *
 * Conversion by the code-page record's mode for received text: 1 UTF-8 into the client code
 * page, 2 the server code page into UTF-8, 4 GB18030 into GBK, any other mode copies the
 * bytes.  With the context's character check on, a text that ends inside a character fails
 * with -70037 under modes 1 and 2; without it the cut character is dropped.
 *
 * The needed length of a CHAR column (classes 0 and 1) copied without conversion is the
 * column's declared length, not the bytes the value arrived with: applications read it as the
 * column's width and rely on it.
 *
 * All three follow the converter contract of conv/dtype2ctype.h. */
#ifndef RVI_CONV_D2C_CHAR_H
#define RVI_CONV_D2C_CHAR_H

#include "conv/d2c_range.h"
#include "conv/dtype2ctype.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Classes 0, 1, 2 and 19 into C type 0 and the default C type. */
D2C_CONV_DECL(rvi_dchr2cnchr);
/* The UTF-16 form, from the server code page; a capacity below 2 writes nothing (70004). */
D2C_CONV_DECL(rvi_dchr2utf16);
/* A BFILE column as text: the id after a second colon is not delivered, and a text cut at
 * the capacity is not reported (70000). */
D2C_CONV_DECL(rvi_dbfile2cnchr);

/* The lean form of rvi_dchr2cnchr (conv/dtype2ctype.h): a value copied as it is (no code-page
 * conversion, or ASCII between two code pages that hold ASCII as itself; not a CHAR column
 * declared wider than the value) into a buffer with room for it and its terminator. */
D2C_DIRECT_DECL(rvi_dchr2cnchr_direct);
/* rvi_dchr2cnchr_direct's checks that depend only on the column and the context: 1 when every
 * value of at least *min_len bytes that fits with its terminator is copied as it is (no
 * UTF-16, a terminator, no code-page conversion in force), else 0. */
int32_t rvi_dchr_copy_road(const dtype_info* dt, const struct rvi_zone_info* ctx, uint32_t* min_len);

/* Classes 0, 1 and 2, a range of rows: each cell's stored bytes are converted as by
 * rvi_dchr2cnchr (or rvi_dchr2utf16) and its trailing blanks, which the batch does not store,
 * are appended as far as the element goes (70004 when they do not all fit).  A strict count
 * that finds a text ending inside a character fails the whole range with -70037. */
D2C_CONV_EX_DECL(rvi_dchr2cnchr_ex);

#ifdef __cplusplus
}
#endif

#endif
