/* The LOB-locator calls: length, read, write, truncate, assign, compare, and filling a locator
 * from a descriptor the application holds.
 *
 * A locator (stmt/lob_lctr.h) is bound once it was filled from a column, an output parameter,
 * another locator or a descriptor; bound_svr then names the server that delivered the value and
 * gen its session.  Every request about it goes to that session (writes and truncations of a
 * standby's value included: the primary's LOB of the same ids is another), and once the session
 * is gone every call answers -1 with -70065 and sends nothing.  An in-row
 * value is held whole in the locator's lob_info: it is read and measured without an exchange,
 * and writes and truncations are applied to it locally after the server took them.  Positions
 * are 1-based, characters for TEXT and bytes for BLOB, and travel 0-based.
 *
 * Every worker checks the tag (-2, no record), clears the locator's diagnostics, and answers
 * 0, 1 (a warning recorded), 100 or -1 (an error recorded on the locator, row and column -1).
 * A locator is used by one thread at a time; exchanges take the connection's channel mutex. */
#ifndef RVI_STMT_LOB_CALL_H
#define RVI_STMT_LOB_CALL_H

#include "rvi.h"
#include "stmt/lob_lctr.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_LOB_WRITE_AREA 4096 /* UTF-16 text converted on the stack up to this many bytes */

/* Clears the locator's diagnostics and adds one record in the connection's language. */
void rvi_lob_diag_add_rec(rvi_lob_lctr* lob, int32_t code, int64_t row, int32_t col, const char* text);

int32_t rvi_lob_get_length_inner(rhloblctr lob, int64_t* len);
/* count 0: as many units as fit.  wide: character data as UTF-16. */
int32_t rvi_lob_read_inner(rhloblctr lob, uint64_t start, int16_t ctype, int64_t count, void* buf, int64_t buf_len,
                           int64_t* out_count, int64_t* out_bytes, int32_t wide);
int32_t rvi_lob_write_inner(rhloblctr lob, uint64_t start, int16_t ctype, const void* data, uint64_t len,
                            uint64_t* written, int32_t wide);
int32_t rvi_lob_truncate_inner(rhloblctr lob, uint64_t new_len, uint64_t* out_len);
int32_t rvi_lob_assign_inner(rhloblctr src, rhloblctr dst);
int32_t rvi_lob_is_equal_inner(rhloblctr a, rhloblctr b, int32_t* flag);

#ifdef __cplusplus
}
#endif

#endif
