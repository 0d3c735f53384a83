/* Fitting a value cell to its column definition before it is stored.
 *
 * A value computed or received for a column may be longer than the column
 * allows, carry more trailing blanks or characters than it holds, more
 * decimal digits than its precision and scale, or more fractional-second
 * digits than its precision.  dop_adjust_value brings it to the column's
 * form in place, or refuses it.  Settings read (types/dta_var.h): word 9
 * (compatibility mode 2: a silent change of the blank count is refused with
 * -6108) and word 12 (1: over-long strings and binaries are cut instead of
 * refused).  A session's own truncation switch lives in a settings block
 * whose layout is the host's; the layer cannot read it, so word 12 alone
 * decides here, as it does without a session.
 *
 * Failures are pushed on the environment's error stack under the function's
 * name and returned: -6108 "String truncated", -2255 "Invalid BFILE data",
 * -503, the decimal and date/time calculus's codes, the host's LOB check. */
#ifndef RVI_TYPES_DOP_ADJUST_H
#define RVI_TYPES_DOP_ADJUST_H

#include <stdint.h>

#include "types/dop.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fits the cell to the column type t (L its len, S its prec, C its clen).
 * Statuses 0 and 3 give 0 at once.  By type:
 *   CHAR, CHAR unpadded  nstr_adjust_n_blanks.
 *   VARCHAR  the BFILE locator: "dir:file[:id]" loses its id (":" and ten
 *            digits) and its blanks, else -2255; fixed character length:
 *            nstr_adjust_char_clen; otherwise longer than L bytes: cut to L
 *            (word 12 = 1) or -6108; then blanks beyond L: -6108 in mode 2,
 *            else as many as fit; then, with character-length semantics and
 *            more than C characters with the blanks: dop_adjust_clen_value.
 *   BIT      a non-zero value becomes 1.
 *   DEC, 24, 25  rounded to precision L and scale S (xdec_format).
 *   BLOB, TEXT   the host's LOB check (hook slot 26) as for a value to be
 *            written; without a host the value is kept and 0 returned.
 *   TIME, TIMESTAMP, 22, 23  the fraction rounded to S & 0xFFF digits when
 *            that is below 6; 26 and 27 when below 9.
 *   BINARY   shorter than L: zero bytes up to L; longer: cut (word 12 = 1)
 *            or -6108.
 *   VARBINARY  longer than L: cut (word 12 = 1) or -6108.
 *   other types  nothing. */
int32_t dop_adjust_value(exec_env* env, rt_memobj* mo, const ntype* t, dop_data* cell);

/* A character value of `chars` complete characters and `incomplete` bytes of
 * a cut-short last character (each counted as a character) against the
 * limit: above it the value is cut after `limit` characters (word 12 = 1)
 * or refused with -6108; otherwise its blank count becomes what the limit
 * leaves (-6108 in compatibility mode 2). */
int32_t dop_adjust_clen_value(exec_env* env, rt_memobj* mo, dop_data* cell, uint32_t chars, uint32_t incomplete,
                              uint32_t limit);

/* 1 when a value of the column type may need dop_adjust_value: the BFILE
 * locator and VARCHAR with character-length semantics, BIT, decimals with a
 * declared precision or scale, TIME, TIMESTAMP, 22 and 23 of a precision
 * other than 6, 26 and 27 of one other than 9; else 0. */
int32_t dop_should_adjust_value_for_fbtr(const ntype* t);

#ifdef __cplusplus
}
#endif

#endif
