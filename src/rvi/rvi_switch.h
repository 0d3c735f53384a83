/* Failover of a connection: the server's SWITCH notice, the redirect it asks for, the walk
 * over the server list for a new primary session; once a new session is in force the
 * statement layer rebuilds the connection's statements on it (rvi/rvi_stmt_hooks.h).
 *
 * A SWITCH notice rides in an answer: when the u16 at header offset 16 is not 0, the answer
 * carries at that offset (from the start of the header) an i32 keyword length k, k bytes of
 * keyword ("SWITCH", any case), an i32 target length t and t bytes of target text
 * "host:port" (t = 0: no target).  Answers to commands 163 and 228 carry none.  Everything
 * in it comes from the wire: an offset inside the header or past the answer, a keyword
 * longer than 135 bytes, a target longer than 64 bytes or holding a zero byte, or any length
 * that runs past the answer makes the notice ignored.  The notice only records the request;
 * the next exchange carries it out (rvi_redirect_con_if_necessary), before its own request
 * is sent.  A named target is followed only when it is one of the connection's configured
 * servers (host ignoring case, same port): credentials never go to a host the user did not
 * name.  Any other target is refused with a diagnostic on the connection and the exchange
 * goes on with the current session.
 *
 * Locks: the redirect runs inside an exchange that holds chan_mutex, as its owner
 * (rvi/rvi_msg.h); the walk runs without chan_mutex as the owner of the connection's
 * `switching` flag, or inside a redirect.  Both mark themselves as the connection's session
 * change and wait until the other threads' calls are parked before they rewrite the session
 * (rvi_msg_quiesce).  A redirect puts the new session in force (rvi_set_con_login) before it
 * rebuilds the statements on it.  Once a new session is in force, by a walk or a redirect, the
 * session settings the application made by SQL are set on it (and its standby) first
 * (rvi/rvi_sess_sql.h); when one cannot be carried, a redirect does not send the request that
 * met it on to the new session but answers the move (-70065). */
#ifndef RVI_RVI_RVI_SWITCH_H
#define RVI_RVI_RVI_SWITCH_H

#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_resolve.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_SWITCH_KEYWORD_MAX 135
#define RVI_SWITCH_RATING_NONE 65535
#define RVI_EXCEED_SESSION_LIMIT (-6001) /* the server has no room for another session */

/* Header offset of the u16 that points at an answer's notice (0: none). */
#define RVI_ANSWER_NOTICE_AT 16

/* Whether the header of an answer of len bytes points at a notice at all: an answer that does
 * not (almost every one) needs neither rvi_read_switch_notice nor rvi_answer_drop_notice. */
static inline int32_t rvi_answer_points_at_notice(const uint8_t* data, uint32_t len)
{
    return data != NULL && len >= MSG_HEAD_SIZE &&
                   (uint32_t)(data[RVI_ANSWER_NOTICE_AT] | data[RVI_ANSWER_NOTICE_AT + 1] << 8) >=
                       MSG_HEAD_SIZE
               ? 1
               : 0;
}

/* Reads the SWITCH notice of an answer of len bytes (header included).  1 with the target
 * text (possibly empty) in target (RVI_CON_SWITCH_TARGET_LEN + 1 bytes, terminated); 0 when
 * the answer carries no notice or one that is ignored (target then empty). */
int32_t rvi_read_switch_notice(const uint8_t* data, uint32_t len, char* target);
/* Where the data of an answer of len bytes ends: at its notice when the header points at one
 * whose fields read (whatever its keyword), else at len.  A server appends the notice to
 * whatever the answer holds, so rows that run "to the end of the answer" end there. */
uint32_t rvi_answer_data_end(const uint8_t* data, uint32_t len);
/* The answer without its notice, once the exchange has read it: the length up to where the
 * notice starts (rvi_answer_data_end), the header's notice offset cleared and its body length
 * cut to match.  So every parser,
 * of whatever answer (LOB pieces, get-data and put-data, fast loader, XA, catalog, rows), reads
 * what the server answered and nothing of the notice, which it may append to any answer. */
uint32_t rvi_answer_drop_notice(uint8_t* data, uint32_t len);
/* Splits a target at its last ':' into the host (brackets of an IPv6 address removed; at
 * least 1, at most RVI_SVR_HOST_MAX bytes; host gets RVI_SVR_HOST_BUF bytes) and a port of
 * 1 to 5 decimal digits up to 65535.  0, or -1 when the text is not of that form. */
int32_t rvi_parse_switch_target(const char* text, char* host, uint16_t* port);
/* The index of the entry of lst with that host (ignoring case) and port; -1 when none. */
int32_t rvi_switch_target_index(const rvi_svr_lst* lst, const char* host, uint16_t port);

/* Carries out a recorded notice; the caller holds chan_mutex.  70000 when none was recorded
 * or its target was refused, 70015 after a switch and rebuild, -70065 after them when a
 * session setting made by SQL could not be carried, else a negative code. */
int32_t rvi_redirect_con_if_necessary(rvi_con* con);
/* Walks the server list for a new primary: SWITCH_TIMES passes over the list from the
 * EP_SELECTION (or seeded) start in ring order, after a lost session the server it was lost on
 * moved to the end of each pass (a redirect without a target keeps the ring order), rating each session by LOGIN_MODE, sleeping SWITCH_INTERVAL ms after
 * each full pass.  Under a login time-out each server gets its share of what is left
 * (rvi_msg_login_clock_share), and the pauses end with it.  -70065 on success (the request was not
 * answered), -70066 on failure (the connection is disconnected).  A caller that owns
 * neither the redirect nor a walk in progress is made the walk's owner for the call. */
int32_t rvi_comm_switch(rvi_con* con);

#ifdef __cplusplus
}
#endif

#endif
