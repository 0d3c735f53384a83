/* Fitting the values of a batch column to the column definition of a table
 * before they are stored (inserted, updated, loaded): character limits,
 * fixed character lengths, BFILE ids, BIT values, decimal precision and
 * scale, fractional-second precision.  Everything is done in place on the
 * first n logical rows (through the entry's row map); NULL rows are never
 * touched, and a column marked all_not_null is taken at its word.
 *
 * Settings read (types/dta_var.h): word 9 (compatibility mode 2: a silent
 * change of the blank count fails) and word 12 (1: over-long fixed-length
 * values are cut instead of failing).  Lengths and blank counts are taken at
 * their full 32 bits.
 *
 * The walk stops at the first failing row: the rows before it stay fitted,
 * that row and those after it are unchanged.  A failure is handed to the
 * error watch (elog_try_report_zverr) and returned, not pushed (no
 * environment is given): -2255 "Invalid BFILE data", -6108 "String
 * truncated", or the decimal and date/time calculus's codes.  The row range,
 * the row map and the descriptor are trusted (at most the column's rows). */
#ifndef RVI_BATCH_BDTA3_ADJUST_H
#define RVI_BATCH_BDTA3_ADJUST_H

#include <stdint.h>

#include "batch/bdta3.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Rows 0 to n - 1 by the descriptor's type id:
 *   VARCHAR, the BFILE locator (len 512, prec 6)  bdta3_col_adjust_bfile_values
 *   VARCHAR otherwise      bdta3_col_adjust_clen_values
 *   BIT                    bdta3_col_adjust_bit_values
 *   DEC, 24, 25            rounded to precision len and scale prec
 *                          (xdec_format; prec 129 the float form)
 *   TIME, TIMESTAMP, 22, 23, 26, 27  the fraction rounded to prec's digits
 *                          (low 12 bits) when they are at most 8
 *   others (CHAR 0 and 1, DATE, integers, floating point, binaries, LOBs,
 *   intervals, ROWID)      nothing.
 * 0 or the first failure. */
int32_t bdta3_col_adjust_values(bdta3_col* col, uint32_t n, const ntype* t);

/* BFILE texts "dir:file:id" of rows start to start + n - 1 lose ":id"; the
 * stored length shrinks and the blank count becomes 0.  A text that is not
 * "dir:file" with an optional ":" and ten-digit id: -2255. */
int32_t bdta3_col_adjust_bfile_values(bdta3_col* col, uint32_t start, uint32_t n);

/* Character values of a row range against the descriptor's character limit
 * (clen): with fixed character length (types 0, 1, 2 with prec 8) each cell
 * is fitted by bdta3_adjust_fix_clen_value, otherwise the range is checked
 * by bdta3_col_adjust_vclen_values. */
int32_t bdta3_col_adjust_clen_values(bdta3_col* col, uint32_t start, uint32_t n, const ntype* t);

/* Checks, without changing anything, that no value of the range has more
 * characters with its trailing blanks than the limit (a cut-short last
 * character counted byte by byte): -6108 at the first that has. */
int32_t bdta3_col_adjust_vclen_values(bdta3_col* col, uint32_t start, uint32_t n, uint16_t limit);

/* Fits one cell to exactly `limit` characters: more stored characters are
 * cut (word 12 = 1) or give -6108; fewer get the blanks that make up the
 * limit (-6108 in compatibility mode 2 when blanks would be dropped). */
int32_t bdta3_adjust_fix_clen_value(bdta3_colstr* cell, uint16_t limit);

/* The cell's stored length becomes len bytes (at most its length) and its
 * blank count 0. */
void bdta3_trunc_value(bdta3_colstr* cell, uint16_t len);

/* Rows 0 to n - 1 of a BIT column: a value other than 0 becomes 1.  0. */
int32_t bdta3_col_adjust_bit_values(bdta3_col* col, uint32_t n);

#ifdef __cplusplus
}
#endif

#endif
