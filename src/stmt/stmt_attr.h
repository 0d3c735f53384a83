/* Statement attributes by identifier: the workers of rvi_set_stmt_attr and rvi_get_stmt_attr
 * (the traced calls are the calls layer's, api/attr.cpp), also for the library's own
 * statements.
 *
 * Values live in the statement or in its current descriptors: the row array size, bind type,
 * bind offset and operation array of rows in the current ARD, those of parameters in the
 * current APD (which an explicit descriptor may replace, attributes 10010 and 10011), the
 * status arrays and processed counters in the IRD and IPD.  Cursor type (6), concurrency (7),
 * scrollable (-1) and sensitivity (-2) move together; type, concurrency and bookmarks refuse a
 * change while a result is open (-70027).  Counts that size arrays (9, 22, 27) must be
 * positive (-70053).  The fetch budget (20005) is in KiB, 32 to 65,536 on a session whose login
 * answer gave a default and 0 on one without.
 *
 * Every successful change ends in rvi_stmt_settings_changed (stmt/stmt.h), so that nothing
 * worked out from the old settings is used again.
 *
 * Results: 0, 1 with 70007 when a value was adjusted, -1 with a record, -2 for a bad handle.
 * No lock of its own: an application does not set a statement's attributes while another
 * thread uses it; attaching an explicit descriptor takes that descriptor's mutex. */
#ifndef RVI_STMT_STMT_ATTR_H
#define RVI_STMT_STMT_ATTR_H

#include "rvi.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t rvi_set_stmt_attr_inner(rhstmt handle, srint4 attr, rpointer value, srint4 len);
int32_t rvi_get_stmt_attr_inner(rhstmt handle, srint4 attr, rpointer value, srint4 buf_len, srint4* len);

#ifdef __cplusplus
}
#endif

#endif
