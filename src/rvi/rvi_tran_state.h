/* The transaction state of a connection: its one owner.
 *
 * Where a connection's transaction stands is a handful of fields of rvi_con (rvi/rvi_con.h):
 * open work (tran_clean 0), work lost with its session (tran_lost), the transaction pinned to
 * the primary under read/write separation (tran_on_primary), work held by the standby session
 * (tran_standby_work, tran_standby_wrote), a part the read/write re-send committed on the
 * standby (tran_split), a lost transaction's outcome left unknown (tran_unknown), and the global
 * (XA) branch (xa_active).  They change only here, by
 * rvi_tran_step, and only under the connection's channel mutex (or as the owner of the walk or
 * the redirect, which stands for it), by the step that causes the change: the exchange whose
 * request it is, before it lets the mutex go (rvi/rvi_msg.h), a lost session's walk, a
 * disconnect, logout, the autocommit attribute.  A request of another thread that runs later
 * sees the change, and none is ever made from an answer after another request could have run.
 * Readers take the mutex too (rvi_tran_open and the rest below).
 *
 * States (one bit each; any combination the events below leave):
 *
 *   OPEN      work since the transaction's last end (autocommit off): tran_clean 0
 *   LOST      the session that held open work is gone: nothing but the transaction's end is
 *             sent until the application ends it (the admission below), and its commit
 *             answers -70022
 *   PINNED    read/write separation: a request of the open transaction ran on the primary,
 *             so every request that leaves its target open goes there until the end
 *   SB_WORK   the standby session holds work of the open transaction
 *   SB_WROTE  ... and some of it was a write (an execution that is no query)
 *   SPLIT     standby work that the standby had written was committed on its own (the
 *             re-send): a rollback can no longer undo all of the transaction
 *   XA        a global branch is started on the session
 *   UNKNOWN   with LOST: a request of the transaction that may have committed some of it was
 *             sent and its answer never came, so its end cannot say what it undid
 *
 * Events and what they do (set, cleared; "." leaves a bit alone):
 *
 *   event           made when                                    OPEN LOST PINNED SB_* SPLIT XA UNKN
 *   WORK            a request that leaves work is answered by     1    .    1*     .    .    .  .
 *                   the primary, autocommit off
 *   WORK_STANDBY    the same answered by the standby              1    .    .      W    .    .  .
 *   WRITE_STANDBY   an execution answered by the standby that     1    .    .      WW   .    .  .
 *                   is no query (a write the standby took)
 *   COMMIT          a commit answered without error: the          0    .    0      0    0    .  .
 *                   command, SQL (the answer's function code),
 *                   a load that committed the session's work
 *   ROLLBACK        a rollback answered without error: the        0    0    0      0    0n   .  0u
 *                   command or SQL
 *   LOST_COMMIT     a commit met LOST: the rollback sent in its   0    0    0      0    0    .  0u
 *                   place was answered without error, -70022
 *   END_REFUSED     the server refused an end: the command        .    .    .      .    .    .  .
 *                   commit or rollback, the rollback a commit
 *                   met LOST went as, the standby's share alone
 *   END_UNKNOWN     an end sent whose answer never came (see      0    0    0      0    0    0  0U
 *                   below): over, its outcome unknown
 *   WORK_UNKNOWN    another request that may have committed       1    1    .      .    .    .  1
 *                   some of the transaction sent whose answer
 *                   never came, autocommit off
 *   DONE_UNKNOWN    the same with autocommit on: the request      .    .    .      .    .    .  .
 *                   committed its own work, or not
 *   STANDBY_COMMIT  the standby session's share alone committed   0p   .    .      0    s    .  .
 *                   (the re-send's commit, or the first half of
 *                   a commit both sessions hold work of)
 *   STANDBY_ROLLBACK                                              0p   .    .      0    .    .  .
 *                   the standby session's share alone rolled
 *                   back (the first half of such a rollback)
 *   SESSION_LOST    the primary session was lost or replaced      .    o    .      0    .    0  .
 *   DISCONNECT      the sessions were released, none follows      0    0    0      0    0    0  0
 *   RW_CLEARED      the read/write run state was cleared          .    .    0      0    .    .  .
 *   RESET           a new connection, a logout, a failed login    0    0    0      0    0    0  0
 *   AUTOCOMMIT_OFF  autocommit turned off from on                 0    .    0      0    0    .  .
 *   XA_START        an XA start answered with result 0            .    .    1*     .    .    1  .
 *   XA_LEAVE        another XA verb with result 0 in a branch     0    .    0      .    .    0  .
 *   XA_OTHER        an XA verb outside a branch, or refused       .    .    .      .    .    0  .
 *
 *   1*  only under read/write separation;  W: SB_WORK;  WW: SB_WORK and SB_WROTE;
 *   0n  a rollback that finds SPLIT notes MSGBUF_TRAN_NOTE_PART_KEPT on its message: its
 *       caller answers -1 with a record that the standby's part stayed committed (the rest is
 *       rolled back and the transaction over: an application that tests for success must not
 *       read a rollback that left work committed as done);
 *   0u  an end that finds UNKNOWN notes MSGBUF_TRAN_NOTE_UNKNOWN: its caller answers -1 with
 *       -70022 saying that the outcome is unknown, the transaction over all the same;
 *   0U  notes MSGBUF_TRAN_NOTE_UNKNOWN always;
 *   0p  cleared unless PINNED (then the primary still holds work);
 *   s   set when SB_WROTE was;  o  set when OPEN or XA was: a branch started on the session
 *       is lost with it whether or not it had work yet (the branch's next statements would
 *       otherwise run on the new session outside any branch).
 *
 * A COMMIT leaves LOST: half of a lost transaction may not end the mark (only a rollback, the
 * commit the admission sent as one, a disconnect or a reset do).  An end the server refused
 * moves nothing: a lost transaction whose rollback was refused stays LOST, and its next end
 * goes as a rollback again.  Work inside an XA branch is OPEN until the session leaves the
 * branch; the branch's end is not the local transaction's commit.
 *
 * A request whose answer never came (rvi_tran_unanswered): its bytes left for the server and
 * the session was lost before the answer arrived, so the server may have carried it out or
 * not; nothing on this side can tell which.  What that leaves depends on the request's kind
 * alone, never on a reading of what a server does with a text:
 *   - a rollback (the command, the one a commit met LOST went as, a text that is a rollback
 *     alone) and a request that runs nothing: nothing of the transaction can have been
 *     committed, the lost session took it (SESSION_LOST, which follows);
 *   - an end that commits: the application's commit (MSGBUF_TRAN_ROLE_END), the fast loader's
 *     commit and the end of a load, an XA commit (one-phase too), prepare, rollback or forget,
 *     and an execution of a text that is a commit alone: END_UNKNOWN, the
 *     transaction over (the session is gone, so whatever it did not commit is rolled back) and
 *     the call answers -70022;
 *   - an XA start: the branch may have begun (XA_START), and is lost with the session;
 *   - with autocommit off every other request the admission holds back while LOST (an
 *     execution of any other text, which a procedure, a commit among other statements or DDL
 *     may have committed, data at execution, a load's rows, a LOB write...) and the standby's
 *     commit of a share it had written: WORK_UNKNOWN, the call answers -70022, and the
 *     transaction waits for its end as a lost one does, which answers -70022 too;
 *   - with autocommit on the same requests (the standby holds no share then): DONE_UNKNOWN,
 *     which moves nothing (no transaction is left open), but the call answers -70022 in place
 *     of the failover's -70065 or -70066: the server commits what a request does as it does it,
 *     so issuing it again may do it twice.  Without a failover it answers -70019, as every call
 *     that lost its session does.
 * The exchange learns that the session was gone before the request left (the port shows its
 * peer closed) where its transport can tell; such a request was never sent, and only the
 * session's loss moves the transaction.
 *
 * Admission: before a request is sent (rvi_tran_admit, same mutex).  While LOST nothing that
 * could do work or end a transaction reaches the server, whatever its text: what a server or a
 * procedure makes of a text (nested comments, blocks, dynamic SQL, a procedure's own commit, a
 * commit before DDL) no reading of it on this side can tell, and a commit of the new session's
 * half would store part of a transaction whose other part is gone.  So every request is
 * refused unsent (-70022) but
 *   - the application's end (MSGBUF_TRAN_ROLE_END: rvi_commit, rvi_rollback, rvi_end_tran):
 *     its rollback goes as it is, its commit goes as a rollback (LOST_COMMIT afterwards);
 *   - an execution of a text that is a rollback alone (MSGBUF_TRAN_TEXT_ROLLBACK_ALONE: the
 *     statement ROLLBACK [WORK | TRANSACTION] and nothing else, stmt/tran_text.h), which ends
 *     LOST only when the server's answer says it rolled back;
 *   - requests that neither run nor end anything: allocating, naming, closing and freeing a
 *     statement, a prepare without execution and its plan, fetching and getting data, reading
 *     a LOB, a column's encryption key, the liveness request and the logout.
 * A request whose bytes the caller built (the fast loader's direct insert: msgbuf null) is
 * refused.  An end of the standby session's share alone (MSGBUF_TRAN_ROLE_STANDBY_END: the
 * re-send's own commit, the standby half of an end that both sessions hold work of) is never
 * turned into a rollback and never ends LOST: that transaction is the application's to end. */
#ifndef RVI_RVI_RVI_TRAN_STATE_H
#define RVI_RVI_RVI_TRAN_STATE_H

#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum rvi_tran_ev {
    RVI_TRAN_NONE = 0,
    RVI_TRAN_WORK,
    RVI_TRAN_WORK_STANDBY,
    RVI_TRAN_WRITE_STANDBY,
    RVI_TRAN_COMMIT,
    RVI_TRAN_ROLLBACK,
    RVI_TRAN_LOST_COMMIT,
    RVI_TRAN_END_REFUSED,
    RVI_TRAN_END_UNKNOWN,
    RVI_TRAN_WORK_UNKNOWN,
    RVI_TRAN_DONE_UNKNOWN,
    RVI_TRAN_STANDBY_COMMIT,
    RVI_TRAN_STANDBY_ROLLBACK,
    RVI_TRAN_SESSION_LOST,
    RVI_TRAN_DISCONNECT,
    RVI_TRAN_RW_CLEARED,
    RVI_TRAN_RESET,
    RVI_TRAN_AUTOCOMMIT_OFF,
    RVI_TRAN_XA_START,
    RVI_TRAN_XA_LEAVE,
    RVI_TRAN_XA_OTHER,
    RVI_TRAN_EVENTS
} rvi_tran_ev;

/* What the admission decides for a request about to be sent. */
#define RVI_TRAN_SEND 0
#define RVI_TRAN_SEND_AS_ROLLBACK 1 /* a commit while LOST: send a rollback, LOST_COMMIT after */
#define RVI_TRAN_REFUSE 2           /* any other request while LOST: -70022 unsent */

/* The transition of an event (caller holds chan_mutex or owns the walk or the redirect):
 * MSGBUF_TRAN_NOTE_* for the caller to report. */
uint8_t rvi_tran_step(rvi_con* con, rvi_tran_ev ev);
/* The admission of a request with command cmd (same lock); buf null for a request whose bytes
 * the caller built. */
int32_t rvi_tran_admit(const rvi_con* con, const msgbuf* buf, uint16_t cmd);
/* The event of a request with command cmd answered on target (MSGBUF_TARGET_*), its answer in
 * the buffer; as_rollback: the admission sent it as a rollback.  Reads the request's marks,
 * its header and the answer's header fields only (same lock). */
rvi_tran_ev rvi_tran_event_of(const rvi_con* con, const msgbuf* buf, uint16_t cmd, int32_t target,
                              int32_t as_rollback);
/* The event of a request with command cmd that was sent and whose answer never came (see
 * above); buf null for bytes the caller built; as_rollback as above.  RVI_TRAN_NONE when its
 * loss says nothing beyond the session's.  The exchange asks it before the request leaves too,
 * to look first whether the session is gone already (same lock). */
rvi_tran_ev rvi_tran_unanswered(const rvi_con* con, const msgbuf* buf, uint16_t cmd, int32_t as_rollback);

/* ---- readers: each takes chan_mutex (not the owner of a redirect, which holds it) ---- */
/* 1 while a transaction is open: autocommit off and OPEN, a lost transaction waiting to be
 * ended, or (with_xa) a global branch. */
int32_t rvi_tran_open(rvi_con* con, int32_t with_xa);
/* 1 when a commit or rollback has nothing to send: no branch, no lost transaction, and
 * autocommit on or nothing open. */
int32_t rvi_tran_nothing_to_end(rvi_con* con);
/* 1 while a global branch is started. */
int32_t rvi_tran_in_branch(rvi_con* con);
/* 1 when the standby session holds work of a transaction that is not pinned to the primary:
 * a request that must run on the primary ends that work first, as the re-send does. */
int32_t rvi_tran_standby_open(rvi_con* con);
/* 1 when the standby session holds work (the re-send's commit has something to end). */
int32_t rvi_tran_standby_work(rvi_con* con);
/* 1 when both sessions hold work of the transaction (pinned to the primary while the standby
 * holds work it took before): its end must reach the standby too. */
int32_t rvi_tran_standby_beside(rvi_con* con);
/* Autocommit turned off (AUTOCOMMIT_OFF when it was on) or on (after the caller's commit). */
void rvi_tran_set_autocommit(rvi_con* con, uint8_t on);

#ifdef __cplusplus
}
#endif

#endif
