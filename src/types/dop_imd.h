/* The intermediate form of a value: a cell's value without its status word,
 * in which a host keeps values between the steps of an evaluation.
 *
 * At the start of the intermediate area, by type id: the 4-byte value of
 * 3, 5, 6, 7 and 10; the 8-byte value of 8 and 11; the 30-byte xdec of 9,
 * 24 and 25; the 13-byte zvtime of the date/time types (14 to 16, 22, 23,
 * 26, 27); the 12-byte interval_ym of 20, the 24-byte interval_dt of 21; the
 * 16-byte zvrd of 28.  For the string types (0, 1, 2, 12, 17, 18, 19) the
 * area is itself a string value (nstr), which holds its own status.
 * BOOLEAN (13), type 4 and ids above 28 have no intermediate form.
 *
 * Failures are pushed on the environment's error stack under the function's
 * name: -503 from a string copy, -543 for a type without the form (also
 * logged at ERROR level as an internal error). */
#ifndef RVI_TYPES_DOP_IMD_H
#define RVI_TYPES_DOP_IMD_H

#include <stdint.h>

#include "types/dop.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The cell's value into the area (a string by nstr_assign); types without
 * the form copy nothing and give 0. */
int32_t dop_to_imd(exec_env* env, rt_memobj* mo, const dop_data* cell, uint16_t type, void* imd);
/* The area's value into the cell, whose status becomes 1; a string cell is
 * emptied and assigned the area's string, status included. */
int32_t dop_from_imd(exec_env* env, rt_memobj* mo, dop_data* cell, uint16_t type, const void* imd);
/* The cell made NULL: status 0; a string cell also empty (its block given
 * back), without owner, its data on the inline buffer; a ROWID cell holds
 * the undefined ROWID. */
int32_t dop_null_from_imd(exec_env* env, rt_memobj* mo, dop_data* cell, uint16_t type);

#ifdef __cplusplus
}
#endif

#endif
