/* The call lock of a statement: the calls on one statement run one at a time.
 *
 * Every public call on a statement, or on one of its implicit descriptors, holds the
 * statement's call lock from before its worker starts until it has returned (the guards
 * below, taken by the calls layer and by the extended calls of this layer), so that two
 * threads using one statement see their calls interleaved whole.  The lock is recursive for
 * its holder: a worker that re-enters the public interface on its own statement (a direct
 * execution with bound parameters runs rvi_exec) takes it again.
 *
 * Not under the lock: rvi_cancel, which must reach a running call at once (it takes the lock
 * only when it is free, and otherwise cancels the server operation without touching the
 * statement but for its records), and the diagnostic calls, whose area has a mutex of its own.
 * A cancel counts itself on the statement instead, from its start to its end, and a release
 * waits for it (see "Cancels" below).
 *
 * Lock order: the call lock before the connection's channel and list mutexes, never the
 * other way.  A walk over a connection's statements under the list mutex may only try the
 * lock: the rollback reset of every statement (RVSQL_ATTR_STMT_AFTER_ROLLBACK 1) resets a
 * statement whose lock it gets and leaves the others a mark, which the holder's call
 * applies when it ends (or the next call when it begins); either way a statement whose
 * results come from an answer read after the rollback's (a later exchange serial,
 * rvi_msg_next_serial) is left as it is.  A kill marks every statement
 * and waits, between walks, until each mark is gone: a mark goes when the lock changes
 * hands, so once it is gone the call that held the lock has returned.  A kill and a lost
 * session free a pooled statement only once they get its lock: the release that pooled it
 * holds it until just after (rvi_stmt_free_pool_unlocked).  A release
 * (rvi_free_stmt, a logout, the release of a connection) takes the lock, waiting for a call
 * in progress, and gives it up before the record goes (rvi_free_stmt_low).
 *
 * Calls queued on the lock.  A public call reads the statement's incarnation (see "Cancels")
 * before it takes the lock and holds the statement only when the incarnation is still the
 * record's once it has it: a call that waited while a release took the statement (or a pool
 * hand-out gave the record to a new statement) leaves the lock as it found it and answers
 * RVSQL_INVALID_HANDLE, its handle made null for the worker, which refuses it without reading
 * the record.  A call that has to wait counts itself on the statement (call_waiters) before
 * it looks at the incarnation, and leaves the count after its last touch of the record; the
 * release that gives the record back waits, after it let the lock go, until that count is 0
 * (rvi_stmt_waiters_gone).  So a queued call never wakes on a record cleared or reused, nor
 * reads its connection, which the release may free next.
 *
 * Session changes (rvi/rvi_msg.h): a walk or a redirect waits until every call lock of the
 * connection's statements is free, its own or held by a thread parked at a blocking point
 * (rvi_stmt_calls_parked); a thread waiting for a call lock is parked meanwhile.  A call that
 * begins while another thread's change runs waits for its end (rvi_stmt_call_begin).  A
 * redirect marks (RVI_STMT_MARK_REBUILD) a statement whose call in progress (another thread's,
 * or the redirecting call itself) works on what the old session held for it: the next call on
 * it rebuilds it on the new session first (stmt/stmt_rebuild.h).
 *
 * Cancels.  rvi_cancel begins by reading the statement's incarnation (rvi_stmt_cancel_begin:
 * a number given when the record becomes a live handle, made or handed out of the pool, which
 * no record had before, and 0 once a release shut it), then joins the statement's count of
 * cancels (rvi_stmt_cancel_join) only while that incarnation is still the record's, before it
 * reads anything else of it, and leaves it when it is done (rvi_stmt_cancel_leave), whether it
 * took the call lock or went to the server past the call in progress.  So a cancel begun on a
 * handle never reaches a statement made later in the same record (a pooled statement handed
 * out again, a released record reused): it answers RVSQL_INVALID_HANDLE.  Its join and leave,
 * and a release's shut, take the statement's cancel gate, one of a fixed set of mutexes of the
 * module chosen by the record's address, never a mutex of the connection: the connection may
 * be released (and its record reused) while a cancel that has not joined still waits to.
 * Every release of a statement record (rvi_free_stmt, a logout, the release of a connection),
 * once it owns the statement (off its list, its call lock taken), shuts the statement to
 * cancels at once and waits, parked, for those in progress (rvi_stmt_cancels_shut) before it
 * touches the record: a cancel's records never land in a released, pooled or reused statement,
 * and a stream of new cancels cannot hold a release up.  A logout takes a
 * statement off the list under the tag RVI_STMT_TAG_LEAVING: every call refuses it as a
 * released handle except rvi_cancel, so that the call in progress the logout waits for can
 * still be cancelled, until the release shuts it (the tag then 0).  A session change does not
 * wait for a cancel past the call in progress: that one reads nothing of the session but the
 * keys copied for it (rvi_msg_cancel_keys) and atomic words, and a change releases no
 * statement a cancel can join (only pooled ones, which are shut); a cancel holding the call
 * lock is a call like any other to a change. */
#ifndef RVI_STMT_STMT_LOCK_H
#define RVI_STMT_STMT_LOCK_H

#include "rvi/rvi_con.h"
#include "stmt/child_call.h"
#include "stmt/stmt.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The lock is call_state (0 free, 1 held, 2 held and awaited: the holder wakes a sleeper when
 * it lets go), call_owner (the holding thread: its thread pointer, which no other live thread
 * shares) and call_depth (its holder's entries past the first, so 0 whenever the lock is free
 * or held once). */
#define RVI_STMT_LOCK_FREE 0
#define RVI_STMT_LOCK_HELD 1
#define RVI_STMT_LOCK_AWAITED 2
/* The marks left for the lock's holder (call_marks): a rollback reset to do, a kill waiting
 * for the call's end.  The holder's end clears them, or the next call's beginning. */
#define RVI_STMT_MARK_ROLLBACK 1
#define RVI_STMT_MARK_KILL 2
/* A redirect left the statement invalid to be rebuilt on the new session; the beginning of the
 * next call on it does it (neither the end of a call nor a walk's take of the lock does: the
 * rebuild talks to the server).  A lost session clears it: its statements stay invalid. */
#define RVI_STMT_MARK_REBUILD 4
static inline uint64_t rvi_stmt_lock_self(void)
{
    return rvi_thread_key();
}
/* A redirect left the statement's rebuild to its next call. */
static inline int rvi_stmt_rebuild_pending(rvi_stmt* stmt)
{
    return (__atomic_load_n(&stmt->call_marks, __ATOMIC_SEQ_CST) & RVI_STMT_MARK_REBUILD) != 0;
}

/* The tag of a statement a logout took off its connection's list and has not yet shut to
 * cancels: no kind's tag, so every call but rvi_cancel refuses it. */
#define RVI_STMT_TAG_LEAVING UINT64_C(0x95D1E07A3C6B48F1)

/* True for a statement a logout took and has not shut yet. */
static inline int rvi_stmt_leaving(const rvi_stmt* stmt)
{
    return __atomic_load_n(&stmt->hhead, __ATOMIC_RELAXED) == RVI_STMT_TAG_LEAVING;
}

/* The lock of a new statement record, free; rvi_stmt_lock_free lets it go when the caller
 * holds it, before the record is released. */
void rvi_stmt_lock_init(rvi_stmt* stmt);
void rvi_stmt_lock_free(rvi_stmt* stmt);
/* Takes the lock, waiting for the call that holds it; again for its holder. */
void rvi_stmt_lock_enter(rvi_stmt* stmt);
/* The same for a call that read the statement's incarnation before (never 0): 1 with the lock
 * taken while the record still holds that incarnation; 0 when it no longer does (released,
 * pooled or handed out again meanwhile), the lock and the record as they were (a waiting call
 * counts itself while it waits, which the release waits for). */
int32_t rvi_stmt_lock_enter_live(rvi_stmt* stmt, uint64_t incarnation);
int32_t rvi_stmt_lock_enter_live_busy(rvi_stmt* stmt, uint64_t incarnation);
/* By the release that gives the record back, after it let the lock go and shut the statement:
 * returns once no call waits for the lock any more. */
void rvi_stmt_waiters_gone(rvi_stmt* stmt);
/* 1 when the lock was free (or is the caller's) and is now taken, 0 when another thread
 * holds it. */
int32_t rvi_stmt_lock_try(rvi_stmt* stmt);
void rvi_stmt_lock_exit(rvi_stmt* stmt);
/* The out-of-line steps of the inline taking and giving below: a lock found taken (the
 * holder's nesting, or a wait), a mark found, a sleeper to wake. */
void rvi_stmt_lock_enter_busy(rvi_stmt* stmt);
void rvi_stmt_lock_taken_marked(rvi_stmt* stmt);
void rvi_stmt_lock_exit_marked(rvi_stmt* stmt);
void rvi_stmt_lock_wake(rvi_stmt* stmt);
/* The reset of the rollback of that serial (rvi_msg_next_serial) for a statement of a walk
 * under the list mutex: done now when the lock is free (or the caller's), else when the
 * holder's call ends; either way none when the statement's results come from an answer read
 * after the rollback's (rvi_stmt.answer_serial). */
void rvi_stmt_reset_for_rollback_when_free(rvi_stmt* stmt, uint64_t serial);
/* The statements of a connection being killed.  rvi_stmt_close_all marks every statement
 * invalid, so that a call beginning on one answers at once without touching the sessions,
 * and closes the connection to new statements until its logout (rvi_con.stmts_closed).
 * Then, once no request can be sent any more, rvi_stmt_wait_calls returns when every call
 * that was in progress on one of them has returned, with the pooled statements freed.  It
 * waits between walks under the list mutex, holding nothing: a call in progress may take the
 * channel and list mutexes.  A statement whose lock the caller itself holds is not waited
 * for. */
void rvi_stmt_close_all(struct rvi_con* con);
void rvi_stmt_wait_calls(struct rvi_con* con);
/* Under the list mutex: frees every pooled statement whose lock is free (only the release that
 * put it there may still hold it, until just after it did so).  1 when the pool is empty. */
int32_t rvi_stmt_free_pool_unlocked(struct rvi_con* con);
/* The beginning of a public call that took the statement's lock first (its holder's first
 * entry): waits, parked, while another thread's session change runs on its connection, then
 * rebuilds the statement when a redirect left it the mark, again when a redirect made while
 * that rebuild waited marked it anew. */
void rvi_stmt_call_begin(rvi_stmt* stmt);
/* The start of rvi_cancel: the incarnation of the statement handle names (a statement, or one
 * a logout is releasing, that no release shut yet); 0 for any other handle.  The tag and the
 * incarnation are read together under the statement's cancel gate, under which a release shuts
 * it and a hand-out gives it a new incarnation: never the tag of one statement with the
 * incarnation of the next one of the record. */
uint64_t rvi_stmt_cancel_begin(void* handle);
/* rvi_cancel's count on the statement: 1 with *out the statement when the record still holds
 * that incarnation (not 0), now counted; 0 when it does not (released, pooled or reused since:
 * nothing of it was read).  Takes the statement's cancel gate. */
int32_t rvi_stmt_cancel_join(void* handle, uint64_t incarnation, rvi_stmt** out);
void rvi_stmt_cancel_leave(rvi_stmt* stmt);
/* A new incarnation for a record becoming a live handle (rvi_init_stmt, the pool's hand-out). */
void rvi_stmt_cancels_open(rvi_stmt* stmt);
/* Incarnation 0 for a record given back that never was a handle, or was shut already. */
void rvi_stmt_cancels_close(rvi_stmt* stmt);
/* By the release that owns the statement (the list mutex may be held): shuts it to new
 * cancels (and clears a logout's tag); 1 when none is in progress, else 0. */
int32_t rvi_stmt_cancels_shut_held(rvi_stmt* stmt);
/* The same, then waits parked for the cancels in progress. */
void rvi_stmt_cancels_shut(rvi_stmt* stmt);
/* 1 when every call lock of the connection's statements is free, held by self or held by a
 * thread parked at a blocking point (rvi_msg_parked); takes the list mutex.  The hook
 * calls_parked of rvi/rvi_stmt_hooks.h. */
int32_t rvi_stmt_calls_parked(struct rvi_con* con, uint64_t self);
/* The cancel gates across a fork (os/fork.h): taken before it, given back after it in both
 * processes. */
void rvi_stmt_gates_fork_take(void);
void rvi_stmt_gates_fork_give(void);

#ifdef __cplusplus
}

namespace rvi::stmt {

/* Test seam: called by a release that found cancels in progress on the statement it owns, each
 * time before it waits for them (null calls nothing). */
using CancelWaitFn = void (*)(rvi_stmt* stmt);
void set_cancel_wait_for_test(CancelWaitFn fn);
/* Test seam: called by a call that found the statement's lock taken, counted among its waiting
 * calls, before it waits (null calls nothing). */
using LockWaitFn = void (*)(rvi_stmt* stmt);
void set_lock_wait_for_test(LockWaitFn fn);

// The statement's incarnation, which a call reads before it takes the lock.
inline uint64_t incarnation(const rvi_stmt* stmt)
{
    return __atomic_load_n(&stmt->incarnation, __ATOMIC_SEQ_CST);
}

// Taking and giving the lock, inline: a call that finds the lock free takes it with one
// compare-and-swap and gives it with one exchange (a fetch of every row does both), and reaches
// the out-of-line steps only when the lock is busy, awaited or carries a mark.  The
// mark is read in the one order of the lock's operations (sequentially consistent), so that a
// mark the holder's end missed is seen by the next call's start.
inline void lock_enter(rvi_stmt* stmt)
{
    uint32_t expected = RVI_STMT_LOCK_FREE;
    if (__builtin_expect(__atomic_compare_exchange_n(&stmt->call_state, &expected, RVI_STMT_LOCK_HELD, false,
                                                     __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST),
                         1)) {
        __atomic_store_n(&stmt->call_owner, rvi_stmt_lock_self(), __ATOMIC_RELAXED);
        if (__builtin_expect(__atomic_load_n(&stmt->call_marks, __ATOMIC_SEQ_CST) != 0, 0))
            rvi_stmt_lock_taken_marked(stmt);
        return;
    }
    rvi_stmt_lock_enter_busy(stmt);
}

// lock_enter for a call that read the incarnation first: the lock found free costs one load
// more, the look at the incarnation once held (before a mark is applied: the record of a
// statement released meanwhile is left as it is).
inline bool lock_enter_live(rvi_stmt* stmt, uint64_t inc)
{
    uint32_t expected = RVI_STMT_LOCK_FREE;
    if (__builtin_expect(__atomic_compare_exchange_n(&stmt->call_state, &expected, RVI_STMT_LOCK_HELD, false,
                                                     __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST),
                         1)) {
        if (__builtin_expect(incarnation(stmt) != inc, 0)) {
            if (__atomic_exchange_n(&stmt->call_state, RVI_STMT_LOCK_FREE, __ATOMIC_SEQ_CST) ==
                RVI_STMT_LOCK_AWAITED)
                rvi_stmt_lock_wake(stmt);
            return false;
        }
        __atomic_store_n(&stmt->call_owner, rvi_stmt_lock_self(), __ATOMIC_RELAXED);
        if (__builtin_expect(__atomic_load_n(&stmt->call_marks, __ATOMIC_SEQ_CST) != 0, 0))
            rvi_stmt_lock_taken_marked(stmt);
        return true;
    }
    return rvi_stmt_lock_enter_live_busy(stmt, inc) != 0;
}

inline void lock_exit(rvi_stmt* stmt)
{
    if (__builtin_expect(stmt->call_depth != 0, 0)) { // a nested entry of the holder
        --stmt->call_depth;
        return;
    }
    if (__builtin_expect(__atomic_load_n(&stmt->call_marks, __ATOMIC_SEQ_CST) != 0, 0)) {
        rvi_stmt_lock_exit_marked(stmt);
        return;
    }
    __atomic_store_n(&stmt->call_owner, 0, __ATOMIC_RELAXED);
    if (__atomic_exchange_n(&stmt->call_state, RVI_STMT_LOCK_FREE, __ATOMIC_SEQ_CST) == RVI_STMT_LOCK_AWAITED)
        rvi_stmt_lock_wake(stmt);
}

// The first entry of a call: a session change of another thread running (its owner is stored
// in the one order of every look at it, after the change's own look at the locks would have
// missed this one), or a rebuild left to it, is seen with two loads.
inline void call_begin(rvi_stmt* stmt)
{
    if (stmt->call_depth != 0)
        return;
    if (__builtin_expect(__atomic_load_n(&stmt->con->switch_owner, __ATOMIC_SEQ_CST) != -1 ||
                             rvi_stmt_rebuild_pending(stmt),
                         0))
        rvi_stmt_call_begin(stmt);
}

// The statement behind a public call's handle, locked for the call; nothing for a handle that
// is not a statement, which the worker then refuses.  A statement released while the call
// waited for its lock (or shut to calls already) is not locked either, and the call's handle
// becomes null: the worker refuses it (RVSQL_INVALID_HANDLE) without reading the record.
class CallLock {
  public:
    explicit CallLock(void*& handle) : CallLock(handle, handle) {}
    // The statement stmt_handle names, locked for a call on call_handle (the statement or one of
    // its implicit descriptors), which becomes null when the statement is gone.
    CallLock(void* stmt_handle, void*& call_handle) : stmt_(nullptr)
    {
        if (hhead_tag_valid(stmt_handle, RVSQL_HANDLE_STMT) == 0)
            return;
        auto* s = static_cast<rvi_stmt*>(stmt_handle);
        // A statement of a connection inherited through a fork: its lock may be held by a
        // thread of the parent, which is not here to give it back.  The call goes on unlocked
        // (this process has no other call on it) to its refusal: the exchange refuses every
        // request of an inherited connection (rvi/rvi_con.h).
        if (__builtin_expect(rvi_con_inherited(s->con), 0))
            return;
        const uint64_t inc = incarnation(s);
        if (inc == 0 || !lock_enter_live(s, inc)) {
            call_handle = nullptr;
            return;
        }
        stmt_ = s;
        call_begin(stmt_);
    }
    ~CallLock()
    {
        if (stmt_ != nullptr)
            lock_exit(stmt_);
    }
    CallLock(const CallLock&) = delete;
    CallLock& operator=(const CallLock&) = delete;

  private:
    rvi_stmt* stmt_;
};

// The statement owning an implicit descriptor (its IRD, IPD, ARD or APD), locked for a call on
// the descriptor.  An explicit descriptor belongs to its connection and takes no lock: its call
// is counted on the connection instead, whose release waits for it (stmt/child_call.h).
class DescCallLock {
  public:
    explicit DescCallLock(void*& handle) : lock_(owner_of(handle), handle), call_(handle, RVSQL_HANDLE_DESC) {}

  private:
    static void* owner_of(void* handle);
    CallLock lock_;
    ChildCall call_;
};

// Two descriptors' statements, locked in address order so that two copies between the same
// statements on two threads cannot wait for each other; one lock when both are the same.
class DescPairLock {
  public:
    // A handle whose statement was released while the copy waited becomes null, as with CallLock.
    DescPairLock(void*& a, void*& b);
    ~DescPairLock();
    DescPairLock(const DescPairLock&) = delete;
    DescPairLock& operator=(const DescPairLock&) = delete;

  private:
    rvi_stmt* first_;
    rvi_stmt* second_;
    ChildCall call_a_;
    ChildCall call_b_;
};

} // namespace rvi::stmt

#endif

#endif
