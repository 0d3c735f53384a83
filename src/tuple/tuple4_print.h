/* Diagnostic dumps of tuples, index keys and value cells for developers of
 * a host: a detailed listing of a tuple's columns (to a file or to the
 * console) and compact one-line forms.
 *
 * Console output goes through aq_printf_inner's switch (util/aq_print.h):
 * it stays silent until a host switches console printing on.  A file is
 * always written: it is opened for appending (created owner-only, never
 * through a symbolic link), failing that for writing.  Values are printed
 * from their cells, which are only read: a string prints its stored bytes
 * (without its trailing-blank count) up to the first zero byte. */
#ifndef RVI_TUPLE_TUPLE4_PRINT_H
#define RVI_TUPLE_TUPLE4_PRINT_H

#include <stdint.h>
#include <stdio.h>

#include "tuple/tuple4.h"
#include "tuple/tuple4_key.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The detailed listing: a ruler, "----tuple has %d fields-----", a line per
 * printable column (BLOB, TEXT, BOOLEAN and the types without a value are
 * passed over), a ruler.  to_file 0: the console.  0 when the file cannot
 * be opened, else 1. */
int32_t tuple4_print(const tuple4* tp, const tuple4_tab_desc* d, int32_t to_file, const char* path);
/* The compact form of one value to the console ("NULL ", "SQL_MIN ",
 * "42  ", ...), no line break. */
void tuple4_dop_data_print(const dop_data* cell, uint16_t type);
/* The compact forms of the column cells (not the MVCC and ROWID cells). */
void tuple4_print_simple(const tuple4* tp, const tuple4_tab_desc* d);
/* The compact forms of the key columns' main cells. */
void tuple4_key_print_simple(const tuple4_key* key, const tuple4_idx_desc* d);

#ifdef __cplusplus
}

namespace rvi::tuple {

/* The detailed listing and the compact form into a stream (stdout obeys
 * the console switch). */
void tuple_print_to(FILE* out, const tuple4* tp, const tuple4_tab_desc* d);
void dop_data_print_to(FILE* out, const dop_data* cell, uint16_t type);

} // namespace rvi::tuple
#endif

#endif
