/* The session's access mode as the client changes it on a logged-in session:
 *
 *   SP_SET_SESSION_READONLY(n)    (any letter case, blanks and a ';' after it; n 0 or 1)
 *
 * executed at once.  1 makes the session's database read-only (SQLite's query_only, as a
 * read-only login does), 0 writable again; the answer is a call's, without rows.  Any other n
 * is refused with err_syntax. */
#ifndef RVI_PEER_PEER_READONLY_H
#define RVI_PEER_PEER_READONLY_H

#include "peer/peer_session.h"

#include <stddef.h>
#include <stdint.h>

namespace rvi::peer {

/* True for a text of that call; *mode gets n (-1 when n is not a digit string). */
bool peer_readonly_call(const char* sql, size_t n, int64_t* mode);
/* Applies mode to the session and answers the call. */
peer_action peer_run_readonly(peer_session* s, int32_t stmt_id, int64_t mode, wire_buf* ans);

} // namespace rvi::peer

#endif
