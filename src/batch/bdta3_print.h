/* Diagnostic texts of batches and value cells.
 *
 * A value prints by its type id: strings as their stored bytes (trailing
 * blanks not shown), integers in decimal, REAL and DOUBLE with "%f" (DOUBLE
 * "%63.52lf" in the batch and cell dumps), decimals, dates, intervals and
 * ROWIDs through the value calculus' text writers; a ROWID that does not
 * convert prints "ROWID data error", any other type "-".  A row without an
 * address (NULL, or a special status in a column that may hold NULLs)
 * prints "NULL".
 *
 * The dumps go through the switchable console printer (aq_fprintf_inner),
 * which writes nothing until a host switches console printing on; a row
 * text goes into the caller's buffer. */
#ifndef RVI_BATCH_BDTA3_PRINT_H
#define RVI_BATCH_BDTA3_PRINT_H

#include <stdint.h>
#include <stdio.h>

#include "batch/bdta3.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The row's values joined by "|" and a newline, a string longer than 48
 * bytes as "too long to show", into buf with a NUL; the length before the
 * newline.  buf holds the row's whole text: 48 bytes for each string
 * column and 511 for each other one, a byte between two columns, the
 * newline and the NUL always suffice. */
int32_t bdta3_print_single_row(char* buf, const bdta3* batch, uint32_t row);
/* The same into buf of size bytes: when the text, its newline and the NUL
 * do not fit, -6108 with as much of the text as fits, cut at a character
 * boundary, and a NUL (nothing for size 0). */
int32_t bdta3_print_single_row_cap(char* buf, uint32_t size, const bdta3* batch, uint32_t row);
/* "rows: %d, cols: %d", then per row its number from first on and the
 * values separated by tabs. */
void bdta3_print_ex(FILE* stream, const bdta3* batch, uint32_t first);
void bdta3_print(FILE* stream, const bdta3* batch);
/* The cell's value by type id and a blank; the status is not looked at. */
void dop_data_print(FILE* stream, uint16_t type, const dop_data* cell);

#ifdef __cplusplus
}
#endif

#endif
