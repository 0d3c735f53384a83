// The call lock of a statement: one public call on a statement at a time, recursive for its
// holder, with the marks a walk over the connection's statements leaves while another thread's
// call holds the lock (a rollback reset to do, a kill waiting for the call's end).  The taking
// and giving that find the lock free are inline in the header; here are the steps past them:
// the holder's nesting, the wait on the lock's word, the wake-up of a sleeper and the marks,
// and the kill's wait for the calls on a connection's statements.

#include "stmt/stmt_lock.h"

#include "os/mutex.h"
#include "os/thread.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_msg.h"
#include "stmt/desc.h"
#include "stmt/stmt_rebuild.h"

#include <stdint.h>

#include <atomic>
#include <mutex>
#include <utility>

namespace {

// Rebuilds at most at the beginning of one call (rvi_stmt_call_begin).
constexpr int kRebuildPasses = 16;

std::atomic_ref<uint32_t> state(rvi_stmt* stmt)
{
    return std::atomic_ref<uint32_t>(stmt->call_state);
}

bool mine(const rvi_stmt* stmt)
{
    return __atomic_load_n(&stmt->call_owner, __ATOMIC_RELAXED) == rvi_stmt_lock_self();
}

// The reset of the rollback of that serial, by the lock's holder: none for results that come
// from an answer read after the rollback's.
void reset_unless_later(rvi_stmt* stmt, uint64_t rollback)
{
    if (stmt->answer_serial <= rollback)
        stmt_reset_for_rollback(stmt);
}

// A kill's mark needs nothing done: its going tells the kill that the lock changed hands.  A
// rollback's mark resets for the latest rollback that left one (an earlier one's reset is in it).
// A rebuild's mark stays for the beginning of the next call (rvi_stmt_call_begin).
void apply_mark(rvi_stmt* stmt)
{
    constexpr uint8_t kTaken = RVI_STMT_MARK_ROLLBACK | RVI_STMT_MARK_KILL;
    if ((__atomic_fetch_and(&stmt->call_marks, static_cast<uint8_t>(~kTaken), __ATOMIC_SEQ_CST) &
         RVI_STMT_MARK_ROLLBACK) != 0)
        reset_unless_later(stmt, __atomic_load_n(&stmt->rollback_serial, __ATOMIC_SEQ_CST));
}

// The lock just taken: its holder, and a rollback that passed while another call held it done
// before this call looks.
void take(rvi_stmt* stmt)
{
    __atomic_store_n(&stmt->call_owner, rvi_stmt_lock_self(), __ATOMIC_RELAXED);
    if (__atomic_load_n(&stmt->call_marks, __ATOMIC_SEQ_CST) != 0)
        apply_mark(stmt);
}

bool try_take(rvi_stmt* stmt)
{
    uint32_t expected = RVI_STMT_LOCK_FREE;
    return state(stmt).compare_exchange_strong(expected, RVI_STMT_LOCK_HELD, std::memory_order_seq_cst,
                                               std::memory_order_seq_cst);
}

// The first walk of a kill: no statement joins the connection, every statement is refused from
// now on (a call that begins reads its flag once it holds the lock, and answers at once) and
// marked, so that the end of a call in progress shows.
void mark_for_kill(rvi_con* con)
{
    con->stmts_closed = 1;
    for (auto* s = static_cast<rvi_stmt*>(con->stmt_lst.head); s != nullptr;
         s = static_cast<rvi_stmt*>(rvi_lst_next(s, offsetof(rvi_stmt, lnk)))) {
        rvi_stmt_set_valid(s, 0);
        __atomic_fetch_or(&s->call_marks, RVI_STMT_MARK_KILL, __ATOMIC_SEQ_CST);
    }
}

// A later walk of a kill, under the list mutex: true when no call that was in progress at the
// first walk still runs, and no release of a statement.  A marked statement whose lock is free
// is taken and given back, which clears its mark; a pooled one (only the release that put it
// there may still hold its lock) is freed once its lock is free, as no call may hand it out
// again.
bool calls_ended(rvi_con* con)
{
    bool ended = con->stmts_leaving == 0; // a release off the list talks to the server too
    for (auto* s = static_cast<rvi_stmt*>(con->stmt_lst.head); s != nullptr;
         s = static_cast<rvi_stmt*>(rvi_lst_next(s, offsetof(rvi_stmt, lnk)))) {
        if ((__atomic_load_n(&s->call_marks, __ATOMIC_SEQ_CST) & RVI_STMT_MARK_KILL) == 0)
            continue;
        if (rvi_stmt_lock_try(s) != 0)
            rvi_stmt_lock_exit(s);
        else
            ended = false;
    }
    return rvi_stmt_free_pool_unlocked(con) != 0 && ended;
}

std::atomic<rvi::stmt::CancelWaitFn> g_cancel_wait{nullptr};
std::atomic<rvi::stmt::LockWaitFn> g_lock_wait{nullptr};

// The cancel gates: a fixed set of the module's mutexes, one per statement record by its
// address.  A cancel joins a statement under its gate, which a release also takes to shut the
// statement: a mutex of the connection would do, but for a cancel that has not joined yet the
// connection (and its mutexes) may be released meanwhile.  Sixteen: a fork takes them all at
// once with the library's other process-wide locks (api/fork.h), and a thread that holds more
// than 64 locks at once is more than the thread sanitizer the tests run under can follow.
constexpr size_t kGates = 16;
std::mutex g_gates[kGates];

std::mutex& gate_of(const void* rec)
{
    const auto a = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(rec));
    return g_gates[(a * UINT64_C(0x9E3779B97F4A7C15)) >> 60];
}
static_assert(kGates == 16, "the gate is the top 4 bits of the address's hash");

// Incarnations are never reused: a 64-bit count from 1.
std::atomic<uint64_t> g_incarnations{0};

uint64_t incarnation_of(const rvi_stmt* stmt)
{
    return __atomic_load_n(&stmt->incarnation, __ATOMIC_SEQ_CST);
}

void set_incarnation(rvi_stmt* stmt, uint64_t v)
{
    __atomic_store_n(&stmt->incarnation, v, __ATOMIC_SEQ_CST);
}

std::atomic_ref<uint32_t> cancels_of(rvi_stmt* stmt)
{
    return std::atomic_ref<uint32_t>(stmt->cancels);
}

std::atomic_ref<uint32_t> waiters_of(rvi_stmt* stmt)
{
    return std::atomic_ref<uint32_t>(stmt->call_waiters);
}

// A waiting call's last touch of the record, under the gate: a release that sees the count at 0
// there may give the record back at once, so the wake-up is made before it can.
void leave_waiters(rvi_stmt* stmt)
{
    std::lock_guard<std::mutex> g(gate_of(stmt));
    if (waiters_of(stmt).fetch_sub(1, std::memory_order_seq_cst) == 1)
        waiters_of(stmt).notify_all();
}

// Atomic: a cancel may look while the logout that took the statement retags it.
uint64_t tag_of(const void* handle)
{
    return __atomic_load_n(static_cast<const hhead*>(handle), __ATOMIC_RELAXED);
}

// A statement's record by its tag: one in use, or one a logout is releasing.  A pointer that is
// not a record's (8-byte) alignment is none.
bool cancellable_tag(const void* handle)
{
    if ((reinterpret_cast<uintptr_t>(handle) & 7u) != 0)
        return false;
    const uint64_t tag = tag_of(handle);
    return tag == hhead_tag_of(RVSQL_HANDLE_STMT) || tag == RVI_STMT_TAG_LEAVING;
}

rvi_stmt* stmt_of_desc(void* handle)
{
    if (hhead_tag_valid(handle, RVSQL_HANDLE_DESC) == 0)
        return nullptr;
    const auto* desc = static_cast<const rvi_desc*>(handle);
    if (desc->kind < RVI_DESC_IRD || desc->kind > RVI_DESC_APD)
        return nullptr;
    return hhead_tag_valid(desc->owner, RVSQL_HANDLE_STMT) != 0 ? static_cast<rvi_stmt*>(desc->owner) : nullptr;
}

} // namespace

extern "C" {

void rvi_stmt_lock_init(rvi_stmt* stmt)
{
    stmt->call_state = RVI_STMT_LOCK_FREE;
    stmt->call_depth = 0;
    stmt->call_owner = 0;
    stmt->call_marks = 0;
    stmt->diag_readers = 0;
    stmt->diag_reads = 0;
    stmt->cancels = 0;
    rvi_stmt_cancels_open(stmt);
    stmt->rollback_serial = 0;
    stmt->answer_serial = 0;
}

void rvi_stmt_lock_free(rvi_stmt* stmt)
{
    if (!mine(stmt))
        return;
    stmt->call_depth = 0;
    __atomic_store_n(&stmt->call_owner, 0, __ATOMIC_RELAXED);
    if (state(stmt).exchange(RVI_STMT_LOCK_FREE, std::memory_order_seq_cst) == RVI_STMT_LOCK_AWAITED)
        state(stmt).notify_all();
}

void rvi_stmt_lock_enter(rvi_stmt* stmt)
{
    rvi::stmt::lock_enter(stmt);
}

void rvi_stmt_lock_exit(rvi_stmt* stmt)
{
    rvi::stmt::lock_exit(stmt);
}

void rvi_stmt_lock_enter_busy(rvi_stmt* stmt)
{
    if (mine(stmt)) {
        ++stmt->call_depth;
        return;
    }
    // Marked awaited, so that the holder wakes a sleeper when it lets go; whoever finds the word
    // free takes it (still marked awaited: another thread may be asleep on it).  Parked while it
    // waits: this thread may hold other statements' locks, and the holder may wait for a
    // session change that waits for those.
    rvi_con* con = stmt->con;
    rvi_park parked;
    if (con != nullptr)
        rvi_msg_park(con, &parked);
    while (state(stmt).exchange(RVI_STMT_LOCK_AWAITED, std::memory_order_seq_cst) != RVI_STMT_LOCK_FREE)
        state(stmt).wait(RVI_STMT_LOCK_AWAITED, std::memory_order_relaxed);
    take(stmt);
    if (con != nullptr) {
        rvi_msg_unpark(con, &parked);
        rvi_msg_settle(con); // a change begun meanwhile ends before this thread goes on
    }
}

int32_t rvi_stmt_lock_enter_live(rvi_stmt* stmt, uint64_t inc)
{
    return rvi::stmt::lock_enter_live(stmt, inc) ? 1 : 0;
}

int32_t rvi_stmt_lock_enter_live_busy(rvi_stmt* stmt, uint64_t inc)
{
    if (mine(stmt)) {
        ++stmt->call_depth;
        return 1;
    }
    // Counted before the look at the incarnation, which a release shuts before it looks at the
    // count: either the release waits for this call, or this call sees the statement shut and
    // touches nothing of the record but the count.
    waiters_of(stmt).fetch_add(1, std::memory_order_seq_cst);
    if (incarnation_of(stmt) != inc) {
        leave_waiters(stmt);
        return 0;
    }
    if (rvi::stmt::LockWaitFn fn = g_lock_wait.load(std::memory_order_acquire); fn != nullptr)
        fn(stmt);
    rvi_con* con = stmt->con;
    rvi_park parked;
    rvi_msg_park(con, &parked);
    bool held = false;
    // As rvi_stmt_lock_enter_busy, but the statement is looked at again after each wake-up: a
    // release that took it lets the lock go (freeing or pooling the record), which wakes this
    // call.
    while (incarnation_of(stmt) == inc) {
        if (state(stmt).exchange(RVI_STMT_LOCK_AWAITED, std::memory_order_seq_cst) == RVI_STMT_LOCK_FREE) {
            held = true;
            break;
        }
        state(stmt).wait(RVI_STMT_LOCK_AWAITED, std::memory_order_relaxed);
    }
    if (held && incarnation_of(stmt) != inc) { // released between the look and the take
        state(stmt).exchange(RVI_STMT_LOCK_FREE, std::memory_order_seq_cst);
        held = false;
    }
    if (held)
        take(stmt);
    else
        state(stmt).notify_all(); // the wake-up that came for another waiting call goes on to it
    rvi_msg_unpark(con, &parked);
    leave_waiters(stmt);
    if (held)
        rvi_msg_settle(con); // a change begun meanwhile ends before this thread goes on
    return held ? 1 : 0;
}

void rvi_stmt_waiters_gone(rvi_stmt* stmt)
{
    for (;;) {
        uint32_t left;
        {
            std::lock_guard<std::mutex> g(gate_of(stmt));
            left = waiters_of(stmt).load(std::memory_order_seq_cst);
        }
        if (left == 0)
            return;
        waiters_of(stmt).wait(left, std::memory_order_seq_cst);
    }
}

void rvi_stmt_lock_taken_marked(rvi_stmt* stmt)
{
    apply_mark(stmt);
}

void rvi_stmt_lock_exit_marked(rvi_stmt* stmt)
{
    apply_mark(stmt);
    __atomic_store_n(&stmt->call_owner, 0, __ATOMIC_RELAXED);
    if (state(stmt).exchange(RVI_STMT_LOCK_FREE, std::memory_order_seq_cst) == RVI_STMT_LOCK_AWAITED)
        rvi_stmt_lock_wake(stmt);
}

void rvi_stmt_lock_wake(rvi_stmt* stmt)
{
    state(stmt).notify_one();
}

int32_t rvi_stmt_lock_try(rvi_stmt* stmt)
{
    if (mine(stmt)) {
        ++stmt->call_depth;
        return 1;
    }
    if (!try_take(stmt))
        return 0;
    take(stmt);
    return 1;
}

int32_t rvi_stmt_free_pool_unlocked(rvi_con* con)
{
    for (auto* s = static_cast<rvi_stmt*>(con->stmt_pool.head); s != nullptr;) {
        auto* next = static_cast<rvi_stmt*>(rvi_lst_next(s, offsetof(rvi_stmt, pool_lnk)));
        if (rvi_stmt_lock_try(s) != 0) {
            rvi_lst_remove(&con->stmt_pool, s, offsetof(rvi_stmt, pool_lnk));
            rvi_free_stmt_low(s); // gives the lock up
        }
        s = next;
    }
    return con->stmt_pool.count == 0 ? 1 : 0;
}

void rvi_stmt_close_all(rvi_con* con)
{
    os_mutex2_enter(&con->list_mutex);
    mark_for_kill(con);
    os_mutex2_exit(&con->list_mutex);
}

void rvi_stmt_wait_calls(rvi_con* con)
{
    os_mutex2_enter(&con->list_mutex);
    bool ended = calls_ended(con);
    os_mutex2_exit(&con->list_mutex);
    // A call in progress needs the list and channel mutexes to end: the wait holds neither.
    // The lock of a statement cannot be slept on here, since the call holding it may free
    // the record; a call's end is looked for again every millisecond.
    while (!ended) {
        os_thread_sleep(1);
        os_mutex2_enter(&con->list_mutex);
        ended = calls_ended(con);
        os_mutex2_exit(&con->list_mutex);
    }
}

uint64_t rvi_stmt_cancel_begin(void* handle)
{
    // The first look tells only that the record is a statement's (a record never changes kind).
    // Then the tag and the incarnation are read together, under the gate: a release and a new
    // hand-out of the record between two separate looks would pair this handle's tag with the
    // next statement's incarnation.
    if (handle == nullptr || !cancellable_tag(handle))
        return 0;
    std::lock_guard<std::mutex> g(gate_of(handle));
    return cancellable_tag(handle) ? incarnation_of(static_cast<const rvi_stmt*>(handle)) : 0;
}

void rvi_stmt_gates_fork_take(void)
{
    for (std::mutex& g : g_gates)
        g.lock();
}

void rvi_stmt_gates_fork_give(void)
{
    for (std::mutex& g : g_gates)
        g.unlock();
}

int32_t rvi_stmt_cancel_join(void* handle, uint64_t incarnation, rvi_stmt** out)
{
    *out = nullptr;
    if (handle == nullptr || incarnation == 0)
        return 0;
    auto* stmt = static_cast<rvi_stmt*>(handle);
    // Looked at again under the gate under which a release shuts the statement and a hand-out
    // gives it a new incarnation: a record released, pooled or reused since the cancel began
    // is not joined, and nothing else of it is read.
    std::lock_guard<std::mutex> g(gate_of(stmt));
    if (incarnation_of(stmt) != incarnation)
        return 0;
    cancels_of(stmt).fetch_add(1, std::memory_order_seq_cst);
    *out = stmt;
    return 1;
}

void rvi_stmt_cancel_leave(rvi_stmt* stmt)
{
    // Under the gate: a release that sees the count at 0 there may free the record at once,
    // so the wake-up is made before it can.
    std::lock_guard<std::mutex> g(gate_of(stmt));
    if (cancels_of(stmt).fetch_sub(1, std::memory_order_seq_cst) == 1)
        cancels_of(stmt).notify_all();
}

void rvi_stmt_cancels_open(rvi_stmt* stmt)
{
    std::lock_guard<std::mutex> g(gate_of(stmt));
    set_incarnation(stmt, g_incarnations.fetch_add(1, std::memory_order_relaxed) + 1);
}

void rvi_stmt_cancels_close(rvi_stmt* stmt)
{
    std::lock_guard<std::mutex> g(gate_of(stmt));
    set_incarnation(stmt, 0);
}

int32_t rvi_stmt_cancels_shut_held(rvi_stmt* stmt)
{
    std::lock_guard<std::mutex> g(gate_of(stmt));
    set_incarnation(stmt, 0);
    if (rvi_stmt_leaving(stmt))
        __atomic_store_n(&stmt->hhead, hhead{0}, __ATOMIC_RELAXED);
    return cancels_of(stmt).load(std::memory_order_seq_cst) == 0 ? 1 : 0;
}

void rvi_stmt_cancels_shut(rvi_stmt* stmt)
{
    rvi_con* con = stmt->con;
    rvi_stmt_cancels_shut_held(stmt);
    // Shut, the count only falls.  Its end is seen under the gate, under which the last cancel
    // wakes the release: the record is not given back while that cancel still touches it.
    for (;;) {
        uint32_t left;
        {
            std::lock_guard<std::mutex> g(gate_of(stmt));
            left = cancels_of(stmt).load(std::memory_order_seq_cst);
        }
        if (left == 0)
            return;
        if (rvi::stmt::CancelWaitFn fn = g_cancel_wait.load(std::memory_order_acquire); fn != nullptr)
            fn(stmt);
        // Parked: the release may be counted as the session's use (a logout, a free), and a
        // cancel may wait for a session change to end before it goes on.  A cancel that left
        // since the look above changed the count, so the wait returns at once.
        rvi_park parked;
        rvi_msg_park(con, &parked);
        cancels_of(stmt).wait(left, std::memory_order_seq_cst);
        rvi_msg_unpark(con, &parked);
        rvi_msg_settle(con);
    }
}

void rvi_stmt_call_begin(rvi_stmt* stmt)
{
    rvi_msg_settle(stmt->con);
    // A redirect that came while the rebuild waited for the channel found the statement held
    // and still tied to the old session, and marked it again: its ids are of the session that
    // redirect replaced.  It is rebuilt once more on the session now in force, so that the call
    // does not find it invalid, as after a lost session.  Each pass follows a change of session
    // made by another thread meanwhile; the bound keeps a server that redirects without end
    // from holding the call here.
    for (int pass = 0; pass < kRebuildPasses && rvi_stmt_rebuild_pending(stmt); ++pass)
        rvi_stmt_rebuild_marked(stmt);
}

int32_t rvi_stmt_calls_parked(rvi_con* con, uint64_t self)
{
    os_mutex2_enter(&con->list_mutex);
    bool parked = true;
    for (auto* s = static_cast<rvi_stmt*>(con->stmt_lst.head); s != nullptr && parked;
         s = static_cast<rvi_stmt*>(rvi_lst_next(s, offsetof(rvi_stmt, lnk)))) {
        if (state(s).load(std::memory_order_seq_cst) == RVI_STMT_LOCK_FREE)
            continue;
        // A holder not stored yet (0) is one that has just taken the lock: not parked.
        const uint64_t owner = __atomic_load_n(&s->call_owner, __ATOMIC_SEQ_CST);
        parked = owner == self || (owner != 0 && rvi_msg_parked(con, owner) != 0);
    }
    os_mutex2_exit(&con->list_mutex);
    return parked ? 1 : 0;
}

void rvi_stmt_reset_for_rollback_when_free(rvi_stmt* stmt, uint64_t serial)
{
    if (mine(stmt)) { // the rollback came from a call on this very statement
        reset_unless_later(stmt, serial);
        return;
    }
    // The rollback's serial, unless a later rollback's is there, and then the mark: a holder
    // that cannot be locked out now finds it when its call ends, or the next call when it
    // begins; one that let go meanwhile leaves the lock to the try below.
    uint64_t held = __atomic_load_n(&stmt->rollback_serial, __ATOMIC_SEQ_CST);
    while (held < serial && !__atomic_compare_exchange_n(&stmt->rollback_serial, &held, serial, false,
                                                         __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
    }
    __atomic_fetch_or(&stmt->call_marks, RVI_STMT_MARK_ROLLBACK, __ATOMIC_SEQ_CST);
    if (rvi_stmt_lock_try(stmt) != 0)
        rvi_stmt_lock_exit(stmt); // taking and giving the lock apply the mark
}

} // extern "C"

namespace rvi::stmt {

void set_cancel_wait_for_test(CancelWaitFn fn)
{
    g_cancel_wait.store(fn, std::memory_order_release);
}

void set_lock_wait_for_test(LockWaitFn fn)
{
    g_lock_wait.store(fn, std::memory_order_release);
}

void* DescCallLock::owner_of(void* handle)
{
    return stmt_of_desc(handle);
}

DescPairLock::DescPairLock(void*& a, void*& b)
    : first_(stmt_of_desc(a)), second_(stmt_of_desc(b)), call_a_(a, RVSQL_HANDLE_DESC), call_b_(b, RVSQL_HANDLE_DESC)
{
    rvi_stmt* const of_a = first_;
    rvi_stmt* const of_b = second_;
    if (first_ == second_)
        second_ = nullptr;
    else if (first_ != nullptr && second_ != nullptr && second_ < first_)
        std::swap(first_, second_);
    const uint64_t inc_first = first_ != nullptr ? incarnation(first_) : 0;
    const uint64_t inc_second = second_ != nullptr ? incarnation(second_) : 0;
    rvi_stmt* gone[2] = {nullptr, nullptr};
    if (first_ != nullptr && (inc_first == 0 || !lock_enter_live(first_, inc_first)))
        gone[0] = std::exchange(first_, nullptr);
    if (second_ != nullptr && (inc_second == 0 || !lock_enter_live(second_, inc_second)))
        gone[1] = std::exchange(second_, nullptr);
    for (rvi_stmt* g : gone) {
        if (g == nullptr)
            continue;
        if (g == of_a)
            a = nullptr;
        if (g == of_b)
            b = nullptr;
    }
    if (first_ != nullptr)
        call_begin(first_);
    if (second_ != nullptr)
        call_begin(second_);
}

DescPairLock::~DescPairLock()
{
    if (second_ != nullptr)
        lock_exit(second_);
    if (first_ != nullptr)
        lock_exit(first_);
}

} // namespace rvi::stmt
