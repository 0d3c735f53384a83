/* The one-line text of a value for messages, the sameness test of two
 * values, and two range tests on the host's instruction codes.
 *
 * Nothing here allocates or fails; the sameness test reads settings words 5
 * (case-sensitive strings) and 8 (database time zone), and compatibility
 * mode 3 through the binary comparison. */
#ifndef RVI_TYPES_DOP_STR_H
#define RVI_TYPES_DOP_STR_H

#include <stdint.h>

#include "types/dop.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DOP_VALUE_TEXT_MIN 129 /* destination bytes of dop_value_to_str */

/* The text of the cell's value as type id `type`, NUL-terminated, into dest
 * (DOP_VALUE_TEXT_MIN bytes):
 *   status 0                             "NULL"
 *   CHAR, CHAR unpadded, VARCHAR, TEXT   the value's bytes and blanks, up to
 *                                        128; a longer one as its first 125
 *                                        bytes and ".."
 *   BIT, TINYINT, SMALLINT, INTEGER, BOOLEAN  "%d"; BIGINT "%lld"
 *   DEC, 24, 25                          the decimal's scientific text
 *   REAL "%1.7E", DOUBLE "%1.15E"
 *   BLOB, BINARY, VARBINARY              "0x" and the upper-case hex digits
 *                                        of at most the first 48 bytes
 *   YEAR TO MONTH, DAY TO SECOND         the interval literal in the value's
 *                                        own type word
 *   date/time types                      the default text with every
 *                                        fraction digit (trailing zeros
 *                                        dropped)
 * Type 4, ROWID and ids above it write nothing, whatever the status (some
 * of them have no status word).  0. */
int32_t dop_value_to_str(uint16_t type, const dop_data* cell, char* dest);

/* 1 when the two values of type id `type` are the same, else 0.  Two NULLs
 * are the same, a NULL and a value are not.  Strings compare by the data
 * layer's text order (CHAR blank-padded, VARCHAR ignoring trailing blanks,
 * bytes when word 5 is set, else case-blind), binaries by nbin_cmp, numbers
 * by value, decimals, date/time values and intervals by their calculus
 * order (a TIME WITH TIME ZONE without zone in the database zone, word 8).
 * Values of BLOB, TEXT, ROWID and the NULL type are never the same; type 4
 * and ids above 29 never, not even as NULLs. */
int32_t dop_is_same(exec_env* ctx, uint16_t type, const dop_data* a, const dop_data* b);

/* 1 for the codes 419 and 420, else 0. */
int32_t dop_is_supstore(uint16_t code);
/* 1 for the codes 441 to 444, else 0. */
int32_t dop_lea_need_rt_cls(uint16_t code);

#ifdef __cplusplus
}
#endif

#endif
