/* The message exchange: every request a builder put into a message buffer goes to a server
 * session of its connection here, and its answer comes back into the buffer's receive area
 * for a parser to read.
 *
 * rvi_msg is the road of every call that talks to the server: it replays queued
 * session-state statements (rvi/rvi_sync_tsk.h), chooses the session (the primary, or the
 * standby under read/write separation), then sends and receives under the connection's
 * channel mutex, moves the transaction's state, maps the frame layer's codes to the
 * interface's, follows the server's SWITCH notice (rvi/rvi_switch.h), walks the server list
 * again when the session is lost and AUTO_RECONNECT is on, and re-sends a failed standby
 * read to the primary.  The other entry points are narrower roads of the same exchange.
 * Results are internal codes: 70000 (or another non-negative value) on success, negative on
 * failure; the caller records them.
 *
 * Sessions: a buffer carries the session generation it was first sent under (its stamp); a
 * buffer of an older generation is refused with -70065 without touching the network.  The
 * statement id of the buffer's target session is written into header bytes 0 to 3 right
 * before every send, so a request always names the statement as the receiving session
 * knows it, also after a rebuild.
 *
 * Locks and ownership:
 *   - chan_mutex serialises every send/receive pair of a connection; every road takes it,
 *     and every road that touches a session's port does so while holding it or while it
 *     owns the walk or the redirect below.  Sessions and ports are therefore released only
 *     by a thread that holds chan_mutex or owns the walk or redirect in progress, never
 *     while another thread is inside an exchange on them.
 *   - A failover walk runs without chan_mutex: the thread that starts it sets `switching`
 *     and `switch_owner` under the mutex, and every other road of the connection waits on
 *     `switch_event` until the walk ends.  The owner's own nested exchanges (the login of
 *     the new session) go on.
 *   - A redirect runs inside an exchange that holds chan_mutex; only its owner
 *     (`redirect_owner`) skips taking the mutex again in its nested exchanges.  It marks
 *     itself like a walk (`switching`, `switch_owner`), so that other threads wait on
 *     `switch_event` for its end too.
 *   - Lock order: chan_mutex before list_mutex before sess_mutex.
 *   - chan_mutex is shared with the processes forked after the connection was made.  In such
 *     a child the connection is inherited (rvi_con_inherited): every road of the exchange
 *     refuses it with -70036 before anything else, its chan_mutex is replaced by one of the
 *     child's own at its first use, and a change its parent had begun is not waited for.  A
 *     holder that died with chan_mutex leaves the session's ports broken to the next taker.
 *
 * Session changes.  A walk or a redirect rewrites the session in place (the sessions' keys and
 * ports, what the startup and login answers set, the read/write state) and the statements'
 * server ids, so no other thread may be reading any of it meanwhile.  Once marked, the change
 * waits until every call of another thread that may read the session is parked (rvi_msg_park):
 * a call on a statement holds the statement's call lock, and the statement layer tells whether
 * each such lock is free, the changing thread's own or held by a parked thread (the hook
 * calls_parked); the calls on the connection that read the session without such a lock
 * (statement allocation and release) count themselves with rvi_msg_use_enter.  A call parks
 * while it waits at a blocking point: the channel mutex (rvi_msg_chan_enter), the switch event,
 * another thread's sync-task replay, another statement's call lock.  A statement call that
 * begins, or leaves such a point holding a statement lock, while another thread's change runs
 * waits for its end (rvi_msg_settle).  The keys rvi_cancel logs in with are copied whole from the
 * last complete session (rvi_msg_cancel_keys), never read from a session being rewritten.
 *
 * Transactions: the exchange moves the connection's transaction state (rvi/rvi_tran_state.h)
 * under chan_mutex, in the exchange whose request causes the move, before the mutex goes: the
 * admission of the request (while a transaction is lost with its session nothing but its end
 * and requests that run nothing is sent, on every road: -70022 unsent; the application's
 * commit of it is sent as a rollback and answers -70022), then the event of its answer, then
 * a lost session.  Answer readers never move it.  A request that was sent and whose answer the
 * lost session took has an unknown outcome: what that leaves (rvi_tran_unanswered) moves the
 * transaction before the session's loss does, and a commit, or any request that may have
 * committed some of an open transaction (or, with autocommit on, its own work: then where a
 * failover follows), answers -70022 whatever the walk after it found, never -70065 (which asks
 * for the request to be issued again).  Such a request is sent only
 * once its port shows the session still there, so that one whose server went away before it
 * left fails as a lost session does.
 *
 * Read/write separation with autocommit off: once a request that leaves work was answered by
 * the primary, the transaction is pinned there (tran_on_primary) and every request whose
 * target is left open goes to the primary, reads included, until the transaction ends.  The
 * re-send of a refused standby request first commits the standby session alone
 * (MSGBUF_TRAN_ROLE_STANDBY_END, through rvi_msg_without_rw_switch: never re-sent itself,
 * never the lost transaction's end), never the primary's open work. */
#ifndef RVI_RVI_RVI_MSG_H
#define RVI_RVI_RVI_MSG_H

#include "comm/comm_port.h"
#include "rvi.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_resolve.h"
#include "rvi/rvi_stmt_hooks.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Commands the exchange itself knows. */
#define RVI_CMD_STMT_ALLOCATE 3
#define RVI_CMD_STMT_FREE 4
#define RVI_CMD_COMMIT 8
#define RVI_CMD_ROLLBACK 9
#define RVI_CMD_NO_NOTICE_163 163 /* answers never examined for a notice */
#define RVI_CMD_STARTUP_OK 228

/* Directions of the TCP-detect test. */
#define RVI_DETECT_RECV 0
#define RVI_DETECT_SEND 1

#define RVI_RETCODE_NO_MORE_ROWS (-7036)
#define RVI_SWITCH_ERR_TEXT_LEN 4096 /* error text of one attempt; its area has one byte more */

/* The connection's order of exchanges and rollbacks: every exchange takes the next serial
 * when its answer is in (msgbuf.serial), and so does a rollback that sends nothing or a
 * result opened without an exchange.  The rollback reset of the statements (attribute
 * 12410) spares a statement whose results come from an answer later than the rollback's.
 * Atomic: an exchange holds chan_mutex or owns the walk, the others hold nothing. */
uint64_t rvi_msg_next_serial(rvi_con* con);

/* The normal exchange: sync-task replay (-70105 when it fails), session choice, then
 * rvi_msg_inner with the read/write re-send allowed. */
int32_t rvi_msg(rvi_con* con, msgbuf* buf);
/* Takes chan_mutex and runs rvi_msg_inner without the re-send; the target must be set. */
int32_t rvi_msg_without_rw_switch(rvi_con* con, msgbuf* buf);
/* Entered with chan_mutex held (by this thread); always releases it. */
int32_t rvi_msg_inner(rvi_con* con, msgbuf* buf, uint8_t resend);
/* One send/receive on the primary (standby 0) or standby (1) session with no failover:
 * target and stamp are set here.  -70025 when the session has no port; on -70019 for the
 * primary port_alive is cleared, and a session that was in force (not one being logged in)
 * is marked walk_due: with AUTO_RECONNECT the next exchange that may fail over (rvi_msg,
 * rvi_msg_without_rw_switch, rvi_msg_direct) walks the server list before anything else, as
 * it would have had it met the loss itself.  A redirect whose switch fails marks it too. */
int32_t rvi_msg_without_switch(rvi_con* con, msgbuf* buf, uint8_t standby);
/* The liveness request (CMD_CON_IS_ACTIVE built in buf) on the primary with no failover, once
 * no walk runs: -70025 when the port is not alive, -70054 unsent when the primary's version
 * word is below min_version.  A transport failure leaves port_alive as it is and breaks the
 * port, so that the next exchange meets the dead session itself and fails over
 * (AUTO_RECONNECT) or disconnects as it would have without the check. */
int32_t rvi_msg_check_alive(rvi_con* con, msgbuf* buf, uint32_t min_version);
/* The lost-transaction mark and tran_on_primary, read under chan_mutex once no change of
 * another thread runs. */
void rvi_msg_tran_state(rvi_con* con, uint8_t* lost, uint8_t* on_primary);
/* logged_in, read under sess_mutex: a login, a walk or a redirect (rvi_set_con_login) and a
 * logout or failed login (rvi_set_con_logout) write it under chan_mutex and sess_mutex both,
 * so a call may read it under either.  Neither a
 * request in flight nor a walk in progress is waited for (a kill must not wait for them before
 * it closes the statements). */
uint8_t rvi_msg_logged_in(rvi_con* con);
/* Sends len bytes the caller built (header and body) on the primary and receives the answer
 * into *recv: on entry *recv_len is the capacity of *recv (at least 64 bytes); an answer
 * that does not fit arrives in a block of the frame layer (mem_malloc_ex) that replaces
 * *recv and that the caller frees with mem_free.  On return *recv_len is the answer's
 * length.  -70025 when the port is not alive. */
int32_t rvi_msg_direct(rvi_con* con, uint8_t* data, uint32_t len, uint8_t** recv, uint32_t* recv_len);
/* rvi_msg_direct pinned to the primary session of generation gen (0: the session in force), as
 * msgbuf_pin pins a buffer: once another session replaced it the bytes are refused unsent with
 * -70065, ahead of the transaction's admission, as the exchange refuses a pinned buffer. */
int32_t rvi_msg_direct_on(rvi_con* con, int64_t gen, uint8_t* data, uint32_t len, uint8_t** recv,
                          uint32_t* recv_len);

/* Blocking transfers a kill can end (rvi_kill_con).  A transfer that may wait for the server
 * (an exchange, the TLS handshake of a login) names its port's socket with rvi_msg_io_begin and
 * gives it up with rvi_msg_io_end (prev: what begin returned) before anything may close the
 * port; begin refuses (RVI_ERR_NETWORK, nothing named) while a kill is breaking the
 * connection's transfers.  rvi_msg_break_begin counts a kill and breaks the socket named then
 * (shut down, as TCP detection does, so that the blocked send or receive fails at once; the
 * descriptor stays its owner's, and the kill reads nothing of the port), rvi_msg_break_end
 * uncounts it.  rvi_msg_breaking tells a walk to try no further server.  The socket and the
 * count are atomic, the kill's steps under sess_mutex, which a transfer takes only when it meets
 * a kill (the usual one takes no lock).  The count (rvi_con.io_breaks) is also the break word of
 * every port of the connection (comm_port_set_break, given by rvi_init_comm_port_low): the waits
 * a shutdown cannot wake, or that have no socket named yet (a connect in progress, reliable
 * UDP's and RDMA's polls, local IPC), look at it between short steps and end with the
 * transfer's failure. */
int32_t rvi_msg_io_begin(rvi_con* con, const comm_port* port, int64_t* prev);
void rvi_msg_io_end(rvi_con* con, int64_t prev);
void rvi_msg_break_begin(rvi_con* con);
void rvi_msg_break_end(rvi_con* con);
int32_t rvi_msg_breaking(rvi_con* con);
/* A connection a call of con opens for its own work (rvi_cancel's): from rvi_msg_helper_begin to
 * rvi_msg_helper_end a kill of con breaks the helper's transfers and waits as it breaks con's own
 * (the helper's io_sd and break count are then guarded by con's sess_mutex).  Begin refuses
 * (RVI_ERR_NETWORK, nothing joined) while a kill of con is breaking its transfers.  Called by the
 * helper's own thread, around every transfer of the helper. */
int32_t rvi_msg_helper_begin(rvi_con* con, rvi_con* helper);
void rvi_msg_helper_end(rvi_con* con, rvi_con* helper);
/* The login time-out (rvi_con.login_deadline): the milliseconds left, at least 1, while one
 * runs; 0 when it ran out; -1 when no login time-out runs. */
int64_t rvi_msg_login_left_ms(const rvi_con* con);
/* The same clock as the deadline of the connection's ports (comm_port_set_deadline: ms of the
 * monotonic clock), which every wait of a transfer of the connection reads while it runs; 0
 * when none runs.  Reads no clock. */
int64_t rvi_msg_call_deadline_ms(const rvi_con* con);
/* Starts the clock of a login or of a failover walk, which logs in too, when the login
 * time-out (attribute 103, seconds) is above 0; a clock already running goes on.  Returns what
 * rvi_msg_login_clock_end puts back. */
int64_t rvi_msg_login_clock_begin(rvi_con* con);
void rvi_msg_login_clock_end(rvi_con* con, int64_t prev);
/* One server's share of a running clock, for an attempt of a walk that has parts servers left
 * to try in its pass, this one included: the deadline becomes now + what is left / parts (never
 * later than it was) until rvi_msg_login_clock_end puts back what this returns.  No clock
 * running, or parts 1 or less: nothing changes. */
int64_t rvi_msg_login_clock_share(rvi_con* con, uint32_t parts);

/* Sends the buffer through the port's frame layer: 70000, -70017, -70019, -70068, -70082. */
int32_t rvi_send_msg(comm_port* port, msgbuf* buf);
/* Receives one answer into the buffer's receive area: 70000, -70019, -70020, -70069,
 * -70083. */
int32_t rvi_recv_msg(comm_port* port, msgbuf* buf);
/* Frame-layer codes into internal ones: 0 70000; -6007 -70019; -6009 -70068; -6148
 * -70082; -6008 -70069; -6153 -70083; -1 (check failed) -70020; anything else -70019. */
int32_t rvi_comm_code(int32_t frame_code);

/* Records a SWITCH notice of the answer (data, len bytes) on the connection; true when
 * read/write separation runs and the answering session's server mode differs from the
 * mode in the answer.  The caller holds chan_mutex. */
int32_t rvi_stat_need_swich_n(rvi_con* con, uint8_t standby, const uint8_t* data, uint32_t len);
/* The same for a whole answer at header: its 64-byte header followed by as many body bytes
 * as the header's body length (bytes 6..9) says, all readable. */
int32_t rvi_stat_need_swich(rvi_con* con, uint8_t standby, const uint8_t* header);
/* True when code is negative and not -7036 (no more rows). */
int32_t rvi_rw_sqlcode_need_switch(int32_t code);
/* True for -70019, -70065 and -70066. */
int32_t rvi_retcode_is_net_error(int32_t code);

/* Under chan_mutex (not taken again by the redirect's owner) clears port_alive. */
void rvi_set_port_alive_false(rvi_con* con);
/* Under chan_mutex: login_seq takes a new generation (greater than every one handed out
 * before, to any connection of the process), logged_in and port_alive set. */
void rvi_set_con_login(rvi_con* con);
/* Marks every statement invalid, frees the pooled statements and the sessions' ports (the
 * primary's record stays for the next login), forgets a lost transaction.  Takes chan_mutex
 * unless the caller owns the redirect in progress; the owner of a walk may call it. */
void rvi_disconn_low(rvi_con* con);
/* rvi_set_port_alive_false and rvi_disconn_low under one hold of chan_mutex. */
void rvi_disconn(rvi_con* con);

/* Sends an already built simple request to the other server of a read/write split and reads a
 * simple answer.  A transport failure: a record on diag, -1.  A refusal: diag cleared, *ok 0,
 * result 0.  Success: *ok 1, result 0. */
int32_t rvi_rw_syn_simple_op(rvi_con* con, rvi_diag* diag, msgbuf* buf, uint8_t* ok);

/* ---- session changes and the calls they wait for ---- */
/* A call waiting at a blocking point: a record on its stack, listed under sess_mutex from
 * rvi_msg_park to rvi_msg_unpark.  counted: the call took itself out of sess_users. */
typedef struct rvi_park {
    uint64_t key; /* rvi_thread_key of the waiting thread */
    uint8_t counted;
    rvi_lnk lnk;
} rvi_park;
void rvi_msg_park(rvi_con* con, rvi_park* park);
void rvi_msg_unpark(rvi_con* con, rvi_park* park);
/* 1 when the thread of that key waits at a blocking point of the connection. */
int32_t rvi_msg_parked(rvi_con* con, uint64_t key);
/* 1 while a walk or a redirect of another thread runs on the connection.  Never on a connection
 * inherited through a fork: a change its parent had begun goes on in the parent alone. */
static inline int32_t rvi_msg_changing(const rvi_con* con, int32_t self)
{
    const int32_t owner = __atomic_load_n(&con->switch_owner, __ATOMIC_SEQ_CST);
    return owner != -1 && owner != self && !rvi_con_inherited(con) ? 1 : 0;
}
/* Waits, parked, until no change of another thread runs on the connection. */
void rvi_msg_settle(rvi_con* con);
/* A call on the connection that reads the session without a statement's call lock: counted
 * from enter to exit, except while parked.  Enter waits for a change of another thread to end
 * first.  Returns the token exit takes: 0 when the thread already counts for another
 * connection (the inner connection's call is then not counted). */
int32_t rvi_msg_use_enter(rvi_con* con);
void rvi_msg_use_exit(rvi_con* con, int32_t token);
/* The channel mutex, parked while the enter waits for it, and held once no change of another
 * thread runs: a call parked here may be counted out by a change that begins meanwhile, which
 * then rewrites the session under the call's reads (the change's own owner goes on). */
void rvi_msg_chan_enter(rvi_con* con);
void rvi_msg_chan_exit(rvi_con* con);
/* The process-wide mutex under which a forked child gives an inherited connection a channel lock
 * of its own, across a fork (os/fork.h): taken before it, given back after it in both processes. */
void rvi_msg_fork_take(void);
void rvi_msg_fork_give(void);
/* Copies the keys of the connection's last complete session (the standby's when standby is 1
 * and one was logged in, with the primary's certificate path and key password, which a
 * standby's TLS startup uses): 0, or -1 when there is none.  The caller wipes the copy. */
int32_t rvi_msg_cancel_keys(rvi_con* con, uint8_t standby, rvi_key_info* out);
/* Drops those keys (their credentials wiped) under the lock rvi_msg_cancel_keys copies them
 * with: a logout and a failed login leave no copy, and a cancel then finds none. */
void rvi_msg_drop_cancel_keys(rvi_con* con);
/* The session a cancel goes to: that of the request in flight (1 the standby, 0 the primary),
 * which is marked cancelled, so that a read/write-separating exchange does not send its failed
 * answer's request again to the primary; with none in flight, the connection's current target. */
uint8_t rvi_msg_cancel_target(rvi_con* con);

/* ---- owners ---- */
/* The calling thread's kernel id, the identity every owner field holds. */
int32_t rvi_msg_thread_id(void);
/* True when the calling thread carries out the connection's redirect or failover walk. */
int32_t rvi_msg_owns_redirect(rvi_con* con);
int32_t rvi_msg_owns_switch(rvi_con* con);
/* Makes the calling thread the owner of a walk, once no other walk runs (takes and leaves
 * chan_mutex); rvi_msg_end_walk ends it and wakes the waiting exchanges. */
void rvi_msg_take_walk(rvi_con* con);
void rvi_msg_end_walk(rvi_con* con);
/* The owner of a walk or a redirect, once it is marked: takes itself out of the counts (self,
 * a record on its stack) and waits until no call of another thread may read the session;
 * rvi_msg_unquiesce counts it again. */
void rvi_msg_quiesce(rvi_con* con, rvi_park* self);
void rvi_msg_unquiesce(rvi_con* con, rvi_park* self);
/* With chan_mutex held: a redirect marks itself as the connection's change (as a walk does);
 * unmarking ends it and wakes the threads waiting on the switch event. */
void rvi_msg_mark_redirect(rvi_con* con);
void rvi_msg_unmark_redirect(rvi_con* con);
/* The session generation and whether a standby session runs, read under chan_mutex once no
 * walk of another thread is in progress. */
void rvi_msg_session_state(rvi_con* con, int64_t* generation, uint8_t* rw_active);
/* 1 while the session of generation gen is the connection's, its primary (svr 0) or, under
 * read/write separation, its standby (1): logged in with no login, walk or redirect since, the
 * standby still open.  Read under chan_mutex once no change of another thread runs; a handle
 * naming an object of that session (a LOB locator, a BFILE) is refused with -70065 once not. */
int32_t rvi_msg_session_is(rvi_con* con, int64_t gen, int32_t svr);
/* The session is given up (caller holds chan_mutex or owns the walk or redirect): when it
 * held uncommitted work the connection's transaction is marked lost. */
void rvi_msg_session_lost(rvi_con* con);

/* ---- collaborators ----
 * The login and transaction units' steps come from their own headers (rvi/rvi_login.h,
 * rvi/rvi_login_one.h, rvi/rvi_tran.h), the TCP-detect pair from rvi/rvi_tcp_detect.h.  The
 * statement collaborators come from the statement layer's hook table (rvi/rvi_stmt_hooks.h).
 * Without one the step it serves fails cleanly: no read/write re-send, no re-prepare or cursor
 * name after a rebuild, no replay of queued session statements. */

#ifdef __cplusplus
}

namespace rvi::msg {
/* The collaborators above as one table, with the sleep between passes of a walk. */
struct collaborators {
    int32_t (*switch_server)(rvi_con*, char*, const rvi_svr_ent*);
    void (*adjust_switch_level)(int32_t, int32_t, int32_t, uint8_t, uint16_t*);
    int32_t (*login_standby)(rvi_con*);
    int32_t (*commit_standby)(rvi_con*);
    int32_t (*reprepare_if_necessary)(msgbuf*);
    int32_t (*syn_rw_sql)(rvi_stmt*, int32_t, int64_t, uint8_t);
    int32_t (*alloc_stmt_inner)(rhcon, rhstmt*);
    int32_t (*free_stmt_inner)(rhstmt, uint8_t);
    void (*create_default_cursorname)(rvi_stmt*);
    int32_t (*req_set_cur_name)(msgbuf*, rvi_stmt*, const char*, int32_t, int32_t);
    int32_t (*stmt_is_prepared)(const rvi_stmt*);
    void (*stmt_reset_for_prepare)(rvi_stmt*);
    void (*stmt_set_cur_svr_prepared)(rvi_stmt*, int32_t);
    int32_t (*req_prepare)(rvi_stmt*, msgbuf*, const char*, uint8_t);
    int32_t (*resp_prepare)(rvi_stmt*, msgbuf*);
    int32_t (*need_comm_again)(comm_port*, int32_t);
    void (*add_port_tcp_detect)(comm_port*);
    void (*sleep_ms)(uint32_t ms);
};
/* The table in force: the test table when one is set, else the library's own. */
const collaborators& peers();
/* Test seam: replaces the whole table (a null member is a missing collaborator); null
 * restores the library's own.  Set while no exchange runs. */
void set_collaborators_for_test(const collaborators* table);
/* Test seam: called by rvi_msg_inner once it let the channel mutex go, before it returns the
 * answer to its caller's reader (null calls nothing): a test holds a thread there to let
 * another thread's requests run between an exchange and the reading of its answer. */
using AnsweredFn = void (*)(rvi_con* con, msgbuf* buf);
void set_answered_for_test(AnsweredFn fn);
/* Takes the statement members of the library's own table from the statement hooks
 * (rvi_set_stmt_hooks); while no exchange runs. */
void take_stmt_collaborators(const rvi_stmt_hooks& hooks);

/* The channel mutex for a scope (rvi_msg_chan_enter, rvi_msg_chan_exit), not taken again by
 * the owner of a redirect, which holds it: the lock of the connection's flags that the
 * exchange writes. */
class ChanHold {
  public:
    explicit ChanHold(rvi_con* con) : con_(con), lock_(rvi_msg_owns_redirect(con) == 0)
    {
        if (lock_)
            rvi_msg_chan_enter(con_);
    }
    ~ChanHold()
    {
        if (lock_)
            rvi_msg_chan_exit(con_);
    }
    ChanHold(const ChanHold&) = delete;
    ChanHold& operator=(const ChanHold&) = delete;

  private:
    rvi_con* con_;
    bool lock_;
};

/* A call on the connection that reads the session without a statement's call lock, counted
 * for its length (rvi_msg_use_enter, rvi_msg_use_exit). */
class SessionUse {
  public:
    explicit SessionUse(rvi_con* con) : con_(con), token_(rvi_msg_use_enter(con)) {}
    ~SessionUse() { rvi_msg_use_exit(con_, token_); }
    SessionUse(const SessionUse&) = delete;
    SessionUse& operator=(const SessionUse&) = delete;

  private:
    rvi_con* con_;
    int32_t token_;
};
} // namespace rvi::msg
#endif

#endif
