// The message exchange: session choice, send and receive under the channel mutex, frame-layer
// codes, the transaction's moves, the start of failover, the read/write re-send and the
// simple request to the other server of a read/write split.

#include "rvi/rvi_msg.h"

#include "comm/comm_msg.h"
#include "mem/mem2_pool.h"
#include "mem/ri_alloc.h"
#include "os/atomic.h"
#include "os/event.h"
#include "os/fork.h"
#include "os/mutex.h"
#include "os/thread.h"
#include "rvi/rvi_login.h"
#include "rvi/rvi_login_one.h"
#include "rvi/rvi_module.h"
#include "rvi/rvi_resp.h"
#include "rvi/rvi_switch.h"
#include "rvi/rvi_sync_tsk.h"
#include "rvi/rvi_tcp_detect.h"
#include "rvi/rvi_tran.h"
#include "rvi/rvi_tran_state.h"
#include "util/ticks.h"

#include <errno.h>
#include <string.h>

#include <atomic>

namespace {

namespace m = rvi::msg;

// The last session generation handed out (rvi_set_con_login).
std::atomic<int64_t> g_generations{0};

void sleep_default(uint32_t ms)
{
    os_thread_sleep(ms);
}

// The library's own collaborators: the TCP-detect references resolve to null until that unit
// is part of the library; the statement members come from the statement hooks
// (take_stmt_collaborators, when the library loads).  Constant-initialised, since that fill
// runs from a load-time object of another unit, possibly before this unit's dynamic
// initialisation would have run.
constinit m::collaborators g_own = {
    rvi_switch_server,
    rvi_adjust_switch_level,
    rvi_login_standby,
    rvi_commit_standby,
    nullptr, // reprepare_if_necessary
    nullptr, // syn_rw_sql
    nullptr, // alloc_stmt_inner
    nullptr, // free_stmt_inner
    nullptr, // create_default_cursorname
    nullptr, // req_set_cur_name
    nullptr, // stmt_is_prepared
    nullptr, // stmt_reset_for_prepare
    nullptr, // stmt_set_cur_svr_prepared
    nullptr, // req_prepare
    nullptr, // resp_prepare
    rvi_need_comm_again,
    rvi_add_port_tcp_detect,
    sleep_default,
};

const m::collaborators* g_table = &g_own;

// The tests' look at an exchange that let the channel mutex go and has not yet returned its
// answer (rvi::msg::set_answered_for_test).
std::atomic<m::AnsweredFn> g_answered{nullptr};

void answered(rvi_con* con, msgbuf* buf)
{
    if (m::AnsweredFn fn = g_answered.load(std::memory_order_acquire); fn != nullptr)
        fn(con, buf);
}

// The calls on the connection that read the session without a statement's call lock: the
// connection the thread's call counts for, its nesting and whether it is parked.  One
// connection per thread: a call made inside another connection's call (a cancel's own
// connection) is not counted.
struct use_rec {
    rvi_con* con;
    uint32_t depth;
    uint8_t parked;
};
thread_local use_rec t_use = {nullptr, 0, 0};

// The kernel's id of the thread, asked for once (0: not yet); a system call costs as much as a
// small exchange's own work.  Constant-initialised, so that a read is one TLS access with no
// guard of a dynamic initialisation; an exchange reads it once.  (The initial-exec model would
// save that access's call, but puts the library's whole TLS block, buffers of other units
// included, in the static block a library loaded with dlopen may find too small.)
thread_local int32_t t_thread_id = 0;

void park(rvi_con* con, rvi_park* p)
{
    p->key = rvi_thread_key();
    p->counted = 0;
    os_mutex2_enter(&con->sess_mutex);
    rvi_lst_add_last(&con->parked, p, offsetof(rvi_park, lnk));
    if (t_use.con == con && t_use.depth > 0 && t_use.parked == 0) {
        t_use.parked = 1;
        p->counted = 1;
        --con->sess_users;
    }
    os_mutex2_exit(&con->sess_mutex);
}

// Back from the blocking point, counted again at once: the caller looks for a change still
// running where it can wait for it (it may hold the channel mutex here, which a change needs).
void unpark(rvi_con* con, rvi_park* p)
{
    os_mutex2_enter(&con->sess_mutex);
    rvi_lst_remove(&con->parked, p, offsetof(rvi_park, lnk));
    if (p->counted != 0) {
        t_use.parked = 0;
        ++con->sess_users;
    }
    os_mutex2_exit(&con->sess_mutex);
}

// Serialises the adoptions of inherited channel locks (adopt_chan); a process-wide lock that
// every fork holds across it (api/fork.h).
os_mutex2 g_adopt = {PTHREAD_MUTEX_INITIALIZER, 0, -1};

// The channel lock of a connection made in a parent process is the parent's, shared through
// the fork: a child that took it would wait for the parent's calls, and one killed while it
// held it would leave the parent's session to be given up as broken.  The child's copy of the
// connection gets a lock of its own at its first use here; the parent's is let go of unchanged.
// Should the new lock not be made, the copy is used without one: every call on it that could
// reach the server is refused before it would take the lock.
void adopt_chan(rvi_con* con)
{
    const uint32_t gen = os_fork_gen();
    os_mutex2_enter(&g_adopt);
    if (__atomic_load_n(&con->chan_gen, __ATOMIC_ACQUIRE) != gen) {
        os_shared_mutex own;
        char err[OS_SHARED_MUTEX_ERR_LEN];
        if (os_shared_mutex_create(&own, err) == 1)
            con->chan_mutex = own;
        else
            con->chan_mutex.mutex = nullptr;
        __atomic_store_n(&con->chan_gen, gen, __ATOMIC_RELEASE);
    }
    os_mutex2_exit(&g_adopt);
}

// A holder of the channel lock died with it (a process the lock is shared with was killed in an
// exchange): what it sent or left unread on the sessions' ports is unknown, so their connections
// are broken, and the next exchange meets a broken port: it fails (or fails over) and the
// session is lost, as on any broken connection.
void chan_owner_died(rvi_con* con)
{
    if (con->svr != nullptr)
        comm_server_break_port(con->svr->port);
    if (con->svr_standby != nullptr)
        comm_server_break_port(con->svr_standby->port);
}

// chan_enter's rest once its try found the mutex busy, or taken from a dead holder.
__attribute__((noinline)) void chan_wait(rvi_con* con, int32_t got)
{
    if (got == OS_SHARED_MUTEX_BUSY) {
        rvi_park p;
        park(con, &p);
        got = os_shared_mutex_enter_ex(&con->chan_mutex);
        unpark(con, &p);
    }
    if (got == OS_SHARED_MUTEX_TAKEN_OWNER_DIED)
        chan_owner_died(con);
}

// The channel mutex; a thread that must wait for it is parked meanwhile, since the holder may
// be a redirect that waits for the calls of the connection to park.  The lock is robust: taken
// from a holder that died, it comes with the session's connection broken (chan_owner_died).
// In line: taken by every exchange, its waits and adoptions out of line.
inline __attribute__((always_inline)) void chan_enter(rvi_con* con)
{
    if (__builtin_expect(__atomic_load_n(&con->chan_gen, __ATOMIC_ACQUIRE) != os_fork_gen(), 0))
        adopt_chan(con);
    if (con->chan_mutex.mutex == nullptr)
        return;
    int32_t got = os_shared_mutex_try_enter_ex(&con->chan_mutex);
    if (__builtin_expect(got != OS_SHARED_MUTEX_TAKEN, 0))
        chan_wait(con, got);
}

void chan_exit(rvi_con* con)
{
    if (con->chan_mutex.mutex != nullptr)
        os_shared_mutex_exit(&con->chan_mutex);
}

// With chan_mutex held: waits until no other thread walks the server list or redirects.  The
// change's owner itself goes on (its nested exchanges log in the new session).
void wait_for_walk(rvi_con* con, int32_t self)
{
    while (con->switching != 0 && __atomic_load_n(&con->switch_owner, __ATOMIC_SEQ_CST) != self &&
           !rvi_con_inherited(con)) {
        chan_exit(con);
        rvi_park p;
        park(con, &p);
        os_event2_wait(&con->switch_event);
        unpark(con, &p);
        chan_enter(con);
    }
}

// With chan_mutex held: this thread starts a walk or a redirect; the others wait from now on.
// The owner is stored in the one order of every thread's look at it (rvi_msg_changing): a
// call that took a statement's lock before it is seen by the change's look at the locks.
void begin_walk(rvi_con* con, int32_t self)
{
    os_event2_reset(&con->switch_event);
    con->switching = 1;
    __atomic_store_n(&con->switch_owner, self, __ATOMIC_SEQ_CST);
}

// With chan_mutex held (or as the owner of the redirect, which holds it).
void end_change(rvi_con* con)
{
    con->switching = 0;
    __atomic_store_n(&con->switch_owner, -1, __ATOMIC_SEQ_CST);
    os_event2_set(&con->switch_event);
}

// True when no call of another thread may read the session: none counted, and every call lock
// of the statements free, the owner's own or held by a parked thread.
bool quiet(rvi_con* con, uint64_t self)
{
    os_mutex2_enter(&con->sess_mutex);
    const bool users = con->sess_users > 0;
    os_mutex2_exit(&con->sess_mutex);
    return !users && rvi_stmt_hooks_get()->calls_parked(con, self) != 0;
}

void end_walk(rvi_con* con)
{
    chan_enter(con);
    end_change(con);
    chan_exit(con);
}

uint16_t request_cmd(const msgbuf* buf)
{
    return static_cast<uint16_t>(buf->first_data[MSG_OFF_CMD] | buf->first_data[MSG_OFF_CMD + 1] << 8);
}

// The session's transaction goes with it.  With uncommitted work the application must learn
// that its transaction is gone: a commit that found the flag clean would report success for
// work that was never committed.
void note_session_lost(rvi_con* con)
{
    rvi_tran_step(con, RVI_TRAN_SESSION_LOST);
}

// The keys a cancel logs in with, copied whole once a session is complete (set 1 or 2), or
// dropped (set 0) once it is gone: a cancel never reads the sessions themselves, which a change
// rewrites under it.  A copy overwrites its slot whole; a slot no longer covered loses its
// credentials, under the lock the cancel copies them with.
void publish_cancel_keys(rvi_con* con, bool complete)
{
    os_mutex2_enter(&con->sess_mutex);
    uint8_t set = 0;
    if (complete && con->svr != nullptr) {
        con->cancel_keys[0] = con->svr->key;
        set = 1;
        if (con->svr_standby != nullptr) {
            con->cancel_keys[1] = con->svr_standby->key;
            // The standby's TLS startup is made with the primary's certificates: its own key
            // has none.
            memcpy(con->cancel_keys[1].ssl_path, con->svr->key.ssl_path, sizeof con->cancel_keys[1].ssl_path);
            memcpy(con->cancel_keys[1].ssl_pwd, con->svr->key.ssl_pwd, sizeof con->cancel_keys[1].ssl_pwd);
            set = 2;
        }
    }
    if (set < con->cancel_keys_set)
        rvi_con_trim_cancel_keys(con, set);
    con->cancel_keys_set = set;
    os_mutex2_exit(&con->sess_mutex);
}

// With chan_mutex held, or as the owner of the walk or the redirect.
void disconn_held(rvi_con* con)
{
    con->walk_due = 0;
    rvi_stmt_hooks_get()->invalidate_all(con);
    rvi_free_con_svr(con, 1);
    rvi_tran_step(con, RVI_TRAN_DISCONNECT);
    publish_cancel_keys(con, false);
}

// After an exchange, with chan_mutex held: a lost session (or, under read/write separation, a
// server whose mode changed) starts a walk when AUTO_RECONNECT allows it, else the sessions
// are released.  Releases chan_mutex; true when this call then walks.  The decision is the
// call's own: the shared flag may belong to another thread's walk.
inline __attribute__((always_inline)) bool settle(rvi_con* con, int32_t rc, bool mode_changed, int32_t self)
{
    bool walk = false;
    if (rc >= 0 ? mode_changed : rc == RVI_ERR_NETWORK) {
        note_session_lost(con);
        con->port_alive = 0;
        // A kill ending the connection's transfers wants no other server.
        if (rc >= 0 || (con->svc_set.auto_reconnect == 1 && rvi_msg_breaking(con) == 0)) {
            begin_walk(con, self);
            walk = true;
        } else {
            // Released here, under the mutex: no other thread is inside an exchange on these
            // sessions, and none enters one before port_alive shows them gone.
            disconn_held(con);
        }
    }
    chan_exit(con);
    return walk;
}

// The walk a settled exchange started; its result is the call's.
int32_t walk_after(rvi_con* con)
{
    int32_t r = rvi_comm_switch(con);
    end_walk(con);
    return r;
}

// With chan_mutex held and the port not alive: a primary session lost where no walk could run
// (walk_due) is failed over now, with AUTO_RECONNECT, as if this exchange had met the loss
// itself.  True when the caller is to return walk_after's result (settle released the mutex).
bool walk_if_due(rvi_con* con, int32_t self)
{
    if (con->walk_due == 0 || con->svc_set.auto_reconnect != 1)
        return false;
    con->walk_due = 0;
    return settle(con, RVI_ERR_NETWORK, false, self);
}

// The connection whose sess_mutex guards con's io_sd and io_breaks: con's own, or the one a
// cancel's connection works for (rvi_msg_helper_begin), whose kill breaks both.
rvi_con* io_guard(rvi_con* con)
{
    return con->io_helper_of != nullptr ? con->io_helper_of : con;
}

// A kill's break (step 1) or its end (-1) on one connection, under the guard of its io_sd: the
// count is the break word of the connection's ports too, read by their waits without the mutex.
void break_io(rvi_con* con, int32_t step)
{
    if (step > 0) {
        __atomic_add_fetch(&con->io_breaks, 1, __ATOMIC_SEQ_CST);
        comm_break_socket(__atomic_load_n(&con->io_sd, __ATOMIC_SEQ_CST));
    } else {
        __atomic_sub_fetch(&con->io_breaks, 1, __ATOMIC_SEQ_CST);
    }
}

// A transfer that failed is waited again when TCP detection takes the port's time-out (and
// decides whether the server lives), unless the port's call has no time left: a login's
// time-out ran out, or a kill broke it.
bool detect_again(comm_port* port, int32_t dir)
{
    const m::collaborators& p = m::peers();
    if (p.need_comm_again == nullptr || p.add_port_tcp_detect == nullptr || comm_port_left_ms(port) == 0 ||
        p.need_comm_again(port, dir) == 0)
        return false;
    p.add_port_tcp_detect(port);
    return true;
}

// rvi_send_msg and rvi_recv_msg.  Each wait below them reads the port's call (its deadline:
// comm_port_set_deadline), so a transfer under a login's time-out ends with -70019 once it is
// over, however the answer is cut into pieces.
inline __attribute__((always_inline)) int32_t send_msg(comm_port* port, msgbuf* buf)
{
    int32_t rc;
    do {
        rc = msgbuf_send(rvi_mdl_get_env(), port, buf);
    } while (rc == COMM_MSG_ERR_TRANS && detect_again(port, RVI_DETECT_SEND));
    rvi_tcp_detect_drop_port(port);
    if (rc == 0)
        return RVI_WARN_SUCCESS;
    if (rc == RVI_ERR_OUT_OF_MEMORY)
        return rc;
    return rvi_comm_code(rc);
}

// In line: the receive of every exchange.
inline __attribute__((always_inline)) int32_t recv_msg(comm_port* port, msgbuf* buf)
{
    void* env = rvi_mdl_get_env();
    for (;;) {
        // The earlier answer dropped (a heap block of it kept as this answer's area), so that
        // none is lost when the frame layer hands out a new block.
        // The area is never null nor below MSGBUF_RECV_CAP, and the port is the caller's
        // (rvi_recv_msg checks it): the frame layer need not check them again.
        static_assert(MSGBUF_RECV_CAP >= MSG_HEAD_LEN, "a receive area holds at least a header");
        const uint32_t cap = msgbuf_recv_area(buf);
        int32_t rc = comm_msg_recv_checked(env, port, &buf->recv_len, &buf->recv, cap);
        if (rc == 0) {
            msgbuf_recv_landed(buf);
            rvi_tcp_detect_drop_port(port);
            return RVI_WARN_SUCCESS;
        }
        bool partial = buf->recv_len != 0;
        buf->recv_len = 0;
        if (rc == COMM_MSG_ERR_TRANS && !partial && detect_again(port, RVI_DETECT_RECV))
            continue;
        rvi_tcp_detect_drop_port(port);
        return rvi_comm_code(rc);
    }
}

// The socket named for a kill and the count of kills are read and written atomically, in one
// order for every thread (sequentially consistent): a transfer names its socket, then looks at
// the count; a kill counts itself, then reads the socket, under sess_mutex.  Either the kill
// finds the socket named (and breaks it), or the transfer finds the kill counted (and is
// refused).  A transfer that finds a kill counted as it names or gives up its socket waits for
// sess_mutex once: a kill that read the socket has shut it down by then, so the owner never
// closes a number a kill is about to shut down.  The usual transfer takes no lock.
void wait_for_break(rvi_con* con)
{
    rvi_con* guard = io_guard(con);
    os_mutex2_enter(&guard->sess_mutex);
    os_mutex2_exit(&guard->sess_mutex);
}

// rvi_msg_io_begin and rvi_msg_io_end, in line in the exchange.
inline __attribute__((always_inline)) int32_t io_begin(rvi_con* con, const comm_port* port, int64_t* prev)
{
    // Read by the owner, which alone changes the port: the kill reads only the number.
    const int64_t sd = comm_port_break_socket(port);
    *prev = __atomic_load_n(&con->io_sd, __ATOMIC_RELAXED); // written by this thread alone
    __atomic_store_n(&con->io_sd, sd, __ATOMIC_SEQ_CST);
    if (__atomic_load_n(&con->io_breaks, __ATOMIC_SEQ_CST) == 0)
        return 0;
    __atomic_store_n(&con->io_sd, *prev, __ATOMIC_SEQ_CST);
    wait_for_break(con);
    return RVI_ERR_NETWORK;
}

inline __attribute__((always_inline)) void io_end(rvi_con* con, int64_t prev)
{
    __atomic_store_n(&con->io_sd, prev, __ATOMIC_SEQ_CST);
    if (__atomic_load_n(&con->io_breaks, __ATOMIC_SEQ_CST) != 0)
        wait_for_break(con);
}

// A server that ends a session on its own (its idle time-out, a stop, an administrator's kill)
// does so far more often after a while without requests than within a moment of its last
// answer.  A request that may leave its outcome unknown looks at its port first only when the
// port's last read began at least this long ago (comm_port.recv_ms: when the read, or the
// exchange it answered, began): a session answering a request a row keeps its one send and
// one receive, and a session left idle learns before the request goes that its server ended
// it.  A server that
// ends the session within this time is learnt from the transfer (exchange_on_target); a
// request that went and got no answer stays unknown either way.
constexpr int64_t kQuietLookMs = 250;

bool quiet_port(const comm_port* port, int64_t now)
{
    const int64_t last = port->recv_ms;
    return last == 0 || now - last >= kQuietLookMs;
}

// One send/receive pair on the buffer's target session, with chan_mutex held (or as the
// owner of the walk or the redirect).  The statement id is written here, on every road, so
// that the request names the statement as the receiving session knows it.
// The pair is published as the request in flight (rvi_con.inflight) until its answer is read,
// under a tag of its own (*tag when asked for), so that a cancel reaches the session the
// request went to and the exchange knows afterwards whether a cancel went out for it.
// *sent (when asked for) says whether the request reached the server, so that a failure after
// it is a request whose answer never came.  A request written to a session that had ended
// before it (the server stopped between two requests) never reached it: the write itself
// fails (a Unix-domain socket, a reset already seen), or the port shows it afterwards
// (comm_port_request_unread: the peer's end of stream with the request unacknowledged).
// look_first: a request whose lost answer would leave its outcome unknown first looks at a
// port that has been quiet (quiet_port) and goes only when the port shows its peer still
// there; one whose session is seen ended is never sent, and fails as a lost session does.
// In line in its few callers: the exchange of every request.
inline __attribute__((always_inline)) int32_t exchange_on_target(rvi_con* con, msgbuf* buf,
                                                                 int32_t* tag = nullptr,
                                                                 bool look_first = false,
                                                                 bool* sent = nullptr)
{
    rvi_con_svr_info* s = buf->target == MSGBUF_TARGET_STANDBY ? con->svr_standby : con->svr;
    if (sent != nullptr)
        *sent = false;
    if (s == nullptr || s->port == nullptr)
        return RVI_ERR_CONNECTION_NOT_OPENED;
    // The exchange's one clock reading: the look at a quiet port, and the start of the
    // answer's read (comm_port.recv_clock).
    const int64_t now = zv_get_msec_tick_count();
    if (look_first && quiet_port(s->port, now) && comm_port_peer_closed(s->port) != 0)
        return RVI_ERR_NETWORK;
    msgbuf_stamp_stmt_id(buf);
    // The number wraps (at most 2^29 exchanges apart share a tag); a tag is never 0.  The
    // atomics are os_interlock_inc's and os_interlock_set's, in line.
    const int32_t no = static_cast<int32_t>(__atomic_add_fetch(
                           reinterpret_cast<volatile uint32_t*>(&con->exchange_no), 1u, __ATOMIC_ACQ_REL)) &
                       0x1FFFFFFF;
    const int32_t t = (no + 1) * 2 + (buf->target == MSGBUF_TARGET_STANDBY ? 1 : 0);
    (void)__atomic_exchange_n(&con->inflight, t, __ATOMIC_ACQUIRE);
    // Named as the port a kill breaks, and bounded by the call's clock (a login's time-out)
    // when one runs: every wait of the pair ends by its one deadline.
    int64_t prev = -1;
    int32_t rc = io_begin(con, s->port, &prev);
    if (rc == 0) {
        const int64_t end = rvi_msg_call_deadline_ms(con);
        const int64_t outer = s->port->vio.deadline;
        if (end != 0)
            comm_port_set_deadline(s->port, end);
        rc = send_msg(s->port, buf);
        if (rc == RVI_WARN_SUCCESS) {
            if (sent != nullptr)
                *sent = true;
            s->port->recv_clock = now;
            rc = recv_msg(s->port, buf);
            s->port->recv_clock = 0;
            // A peer that had ended its stream before the request arrived shows it now.
            if (sent != nullptr && rc == RVI_ERR_NETWORK && comm_port_request_unread(s->port) != 0)
                *sent = false;
        }
        if (end != 0)
            comm_port_set_deadline(s->port, outer);
        io_end(con, prev);
    }
    (void)__atomic_exchange_n(&con->inflight, 0, __ATOMIC_ACQUIRE);
    buf->serial = rvi_msg_next_serial(con);
    if (tag != nullptr)
        *tag = t;
    return rc;
}

// The session a request is first sent under: for a request naming a valid statement, the
// generation the statement's ids were given under, so that one a change did not reach (a
// statement being released, off the connection's list) never names an id of a replaced
// session to the new one: the exchange refuses it (-70065).  An invalid statement is refused
// for what it is (-70103).
int64_t stamp_for(rvi_con* con, const msgbuf* buf)
{
    const rvi_stmt_hooks* h = rvi_stmt_hooks_get();
    if (buf->stmt != nullptr && h->invalid(buf->stmt) == 0) {
        const int64_t gen = h->id_gen(buf->stmt);
        if (gen != 0)
            return gen;
    }
    return con->login_seq;
}

int32_t answer_code(const msgbuf* buf)
{
    int32_t rc = 0;
    return rvi_resp_get_ret_code(buf, &rc) == 0 ? rc : 0;
}

// The read/write re-send of a standby answer that calls for the primary: commit what the
// standby session did, turn the buffer to the primary and send it there.  When the commit or
// the re-prepare fails the standby's answer stands, still marked as the standby's.  The commit
// goes to the standby whatever the next target is: the primary may hold the open
// transaction's work, which only the application ends.
int32_t rw_resend(rvi_con* con, msgbuf* buf, int32_t standby_rc, bool count_standby)
{
    const m::collaborators& p = m::peers();
    if (p.commit_standby == nullptr)
        return standby_rc;
    int32_t c = p.commit_standby(con);
    if (c != 0 && c != 1)
        return standby_rc;
    if (count_standby)
        os_interlock_inc64(&con->trx_cnt_standby);
    msgbuf_switch_comm_svr(buf);
    // The standby's commit may have carried out a redirect its answer asked for: the request
    // then goes to the new primary, stamped with its session as the redirect's own request is
    // (rvi_msg_without_rw_switch stamps it), unless its caller pinned it to the old one.
    const int64_t stamp = buf->stamp;
    if (buf->stamp_own != 0)
        buf->stamp = 0;
    if (buf->stmt != nullptr && (p.reprepare_if_necessary == nullptr || p.reprepare_if_necessary(buf) < 0)) {
        msgbuf_switch_comm_svr(buf);
        buf->stamp = stamp; // the standby's answer stands, of the session it was sent under
        return standby_rc;
    }
    return rvi_msg_without_rw_switch(con, buf);
}

} // namespace

namespace rvi::msg {

const collaborators& peers()
{
    return *g_table;
}

void set_collaborators_for_test(const collaborators* table)
{
    g_table = table != nullptr ? table : &g_own;
}

void set_answered_for_test(AnsweredFn fn)
{
    g_answered.store(fn, std::memory_order_release);
}

void take_stmt_collaborators(const rvi_stmt_hooks& h)
{
    g_own.reprepare_if_necessary = h.reprepare_if_necessary;
    g_own.syn_rw_sql = h.syn_rw_sql;
    g_own.alloc_stmt_inner = h.alloc_stmt_inner;
    g_own.free_stmt_inner = h.free_stmt_inner;
    g_own.create_default_cursorname = h.create_default_cursorname;
    g_own.req_set_cur_name = h.req_set_cur_name;
    g_own.stmt_is_prepared = h.is_prepared;
    g_own.stmt_reset_for_prepare = h.reset_for_prepare;
    g_own.stmt_set_cur_svr_prepared = h.set_cur_svr_prepared;
    g_own.req_prepare = h.req_prepare;
    g_own.resp_prepare = h.resp_prepare;
}

} // namespace rvi::msg

extern "C" {

uint64_t rvi_msg_next_serial(rvi_con* con)
{
    // One read-modify-write: the serials are handed out in one order whatever the memory order.
    return __atomic_add_fetch(&con->xchg_serial, 1, __ATOMIC_RELAXED);
}

int32_t rvi_msg_thread_id(void)
{
    int32_t id = t_thread_id;
    if (__builtin_expect(id == 0, 0))
        t_thread_id = id = os_thread_self_id();
    return id;
}

int32_t rvi_msg_owns_redirect(rvi_con* con)
{
    return os_interlock_read(&con->redirect_owner) == rvi_msg_thread_id() ? 1 : 0;
}

int32_t rvi_msg_owns_switch(rvi_con* con)
{
    return os_interlock_read(&con->switch_owner) == rvi_msg_thread_id() ? 1 : 0;
}

void rvi_msg_take_walk(rvi_con* con)
{
    const int32_t self = rvi_msg_thread_id();
    chan_enter(con);
    wait_for_walk(con, self);
    begin_walk(con, self);
    chan_exit(con);
}

void rvi_msg_end_walk(rvi_con* con)
{
    end_walk(con);
}

void rvi_msg_session_state(rvi_con* con, int64_t* generation, uint8_t* rw_active)
{
    chan_enter(con);
    wait_for_walk(con, rvi_msg_thread_id());
    *generation = con->login_seq;
    *rw_active = con->rw_active;
    chan_exit(con);
}

int32_t rvi_msg_session_is(rvi_con* con, int64_t gen, int32_t svr)
{
    // The owner of a redirect holds the mutex and reads what it has rewritten itself.
    const bool lock = rvi_msg_owns_redirect(con) == 0;
    if (lock) {
        chan_enter(con);
        wait_for_walk(con, rvi_msg_thread_id());
    }
    const bool is = con->logged_in != 0 && gen != 0 && gen == con->login_seq &&
                    (svr != MSGBUF_TARGET_STANDBY || (con->rw_active != 0 && con->svr_standby != nullptr));
    if (lock)
        chan_exit(con);
    return is ? 1 : 0;
}

void rvi_msg_session_lost(rvi_con* con)
{
    note_session_lost(con);
}

void rvi_msg_park(rvi_con* con, rvi_park* p)
{
    park(con, p);
}

void rvi_msg_unpark(rvi_con* con, rvi_park* p)
{
    unpark(con, p);
}

int32_t rvi_msg_parked(rvi_con* con, uint64_t key)
{
    os_mutex2_enter(&con->sess_mutex);
    bool found = false;
    for (auto* p = static_cast<rvi_park*>(con->parked.head); p != nullptr && !found;
         p = static_cast<rvi_park*>(rvi_lst_next(p, offsetof(rvi_park, lnk))))
        found = p->key == key;
    os_mutex2_exit(&con->sess_mutex);
    return found ? 1 : 0;
}

void rvi_msg_settle(rvi_con* con)
{
    const int32_t self = rvi_msg_thread_id();
    while (rvi_msg_changing(con, self) != 0) {
        rvi_park p;
        park(con, &p);
        // The event is reset before the owner is stored and set after it is cleared: a change
        // that ended since the look leaves it set.
        if (rvi_msg_changing(con, self) != 0)
            os_event2_wait(&con->switch_event);
        unpark(con, &p);
    }
}

int32_t rvi_msg_use_enter(rvi_con* con)
{
    if (t_use.con == con) {
        ++t_use.depth;
        return 1;
    }
    if (t_use.con != nullptr)
        return 0;
    const int32_t self = rvi_msg_thread_id();
    for (;;) {
        // Counted under the same mutex as the change's look at the count, once the change is
        // seen not to run: either the change sees the count, or the count sees the change.
        os_mutex2_enter(&con->sess_mutex);
        const bool changing = rvi_msg_changing(con, self) != 0;
        if (!changing)
            ++con->sess_users;
        os_mutex2_exit(&con->sess_mutex);
        if (!changing)
            break;
        // Parked: the thread may hold a statement's call lock (a release made by a call).
        rvi_park p;
        park(con, &p);
        if (rvi_msg_changing(con, self) != 0)
            os_event2_wait(&con->switch_event);
        unpark(con, &p);
    }
    t_use = use_rec{con, 1, 0};
    return 1;
}

void rvi_msg_use_exit(rvi_con* con, int32_t token)
{
    if (token == 0 || t_use.con != con || --t_use.depth != 0)
        return;
    os_mutex2_enter(&con->sess_mutex);
    if (t_use.parked == 0)
        --con->sess_users;
    os_mutex2_exit(&con->sess_mutex);
    t_use = use_rec{nullptr, 0, 0};
}

void rvi_msg_chan_enter(rvi_con* con)
{
    chan_enter(con);
    // A wait for the mutex was a park: a change of another thread may have begun meanwhile,
    // counting on this call to stay away from the session until its end.
    wait_for_walk(con, rvi_msg_thread_id());
}

void rvi_msg_chan_exit(rvi_con* con)
{
    chan_exit(con);
}

void rvi_msg_fork_take(void)
{
    os_mutex2_enter(&g_adopt);
}

void rvi_msg_fork_give(void)
{
    os_mutex2_exit(&g_adopt);
}

void rvi_msg_quiesce(rvi_con* con, rvi_park* self)
{
    park(con, self);
    // Rare and short: the calls it waits for are at work between two blocking points.
    while (!quiet(con, self->key))
        os_thread_sleep(1);
}

void rvi_msg_unquiesce(rvi_con* con, rvi_park* self)
{
    unpark(con, self);
}

void rvi_msg_mark_redirect(rvi_con* con)
{
    begin_walk(con, rvi_msg_thread_id());
}

void rvi_msg_unmark_redirect(rvi_con* con)
{
    end_change(con);
}

void rvi_msg_drop_cancel_keys(rvi_con* con)
{
    publish_cancel_keys(con, false);
}

uint8_t rvi_msg_cancel_target(rvi_con* con)
{
    const int32_t t = os_interlock_read(&con->inflight);
    if (t == 0)
        return os_interlock_read(&con->rw_target) != 0 ? 1 : 0;
    os_interlock_set(&con->cancelled, t);
    return static_cast<uint8_t>(t & 1);
}

int32_t rvi_msg_io_begin(rvi_con* con, const comm_port* port, int64_t* prev)
{
    return io_begin(con, port, prev);
}

void rvi_msg_io_end(rvi_con* con, int64_t prev)
{
    io_end(con, prev);
}

void rvi_msg_break_begin(rvi_con* con)
{
    os_mutex2_enter(&con->sess_mutex);
    // The socket stays its owner's, who gives it up here before it may close it: it is only
    // shut down, never closed, so that its number cannot go to another socket meanwhile.  The
    // connections of the cancels in progress are broken with the connection's own transfers.
    break_io(con, 1);
    for (auto* h = static_cast<rvi_con*>(con->io_helpers.head); h != nullptr;
         h = static_cast<rvi_con*>(rvi_lst_next(h, offsetof(rvi_con, io_helper_lnk))))
        break_io(h, 1);
    os_mutex2_exit(&con->sess_mutex);
}

void rvi_msg_break_end(rvi_con* con)
{
    os_mutex2_enter(&con->sess_mutex);
    break_io(con, -1);
    for (auto* h = static_cast<rvi_con*>(con->io_helpers.head); h != nullptr;
         h = static_cast<rvi_con*>(rvi_lst_next(h, offsetof(rvi_con, io_helper_lnk))))
        break_io(h, -1);
    os_mutex2_exit(&con->sess_mutex);
}

int32_t rvi_msg_breaking(rvi_con* con)
{
    return __atomic_load_n(&con->io_breaks, __ATOMIC_SEQ_CST) != 0 ? 1 : 0;
}

int32_t rvi_msg_helper_begin(rvi_con* con, rvi_con* helper)
{
    os_mutex2_enter(&con->sess_mutex);
    const bool refused = __atomic_load_n(&con->io_breaks, __ATOMIC_SEQ_CST) != 0;
    if (!refused) {
        helper->io_helper_of = con;
        rvi_lst_add_last(&con->io_helpers, helper, offsetof(rvi_con, io_helper_lnk));
    }
    os_mutex2_exit(&con->sess_mutex);
    return refused ? RVI_ERR_NETWORK : 0;
}

void rvi_msg_helper_end(rvi_con* con, rvi_con* helper)
{
    os_mutex2_enter(&con->sess_mutex);
    rvi_lst_remove(&con->io_helpers, helper, offsetof(rvi_con, io_helper_lnk));
    // The kills of con begun since the helper joined and not ended yet counted on it as well:
    // their ends will not reach it any more.
    __atomic_sub_fetch(&helper->io_breaks, __atomic_load_n(&con->io_breaks, __ATOMIC_SEQ_CST), __ATOMIC_SEQ_CST);
    __atomic_store_n(&helper->io_sd, -1, __ATOMIC_SEQ_CST);
    helper->io_helper_of = nullptr;
    os_mutex2_exit(&con->sess_mutex);
}

int64_t rvi_msg_login_left_ms(const rvi_con* con)
{
    const int64_t deadline = __atomic_load_n(&con->login_deadline, __ATOMIC_RELAXED);
    if (deadline == 0)
        return -1;
    const int64_t left_us = deadline - zv_get_usec_tick_count();
    return left_us <= 0 ? 0 : (left_us + 999) / 1000;
}

int64_t rvi_msg_call_deadline_ms(const rvi_con* con)
{
    const int64_t deadline = __atomic_load_n(&con->login_deadline, __ATOMIC_RELAXED);
    return deadline == 0 ? 0 : (deadline + 999) / 1000;
}

int64_t rvi_msg_login_clock_begin(rvi_con* con)
{
    const int64_t prev = __atomic_load_n(&con->login_deadline, __ATOMIC_RELAXED);
    const int64_t s = rvi_con_whole32(&con->login_timeout);
    if (prev == 0 && s > 0)
        __atomic_store_n(&con->login_deadline, zv_get_usec_tick_count() + s * 1000000, __ATOMIC_RELAXED);
    return prev;
}

void rvi_msg_login_clock_end(rvi_con* con, int64_t prev)
{
    __atomic_store_n(&con->login_deadline, prev, __ATOMIC_RELAXED);
}

int64_t rvi_msg_login_clock_share(rvi_con* con, uint32_t parts)
{
    const int64_t whole = __atomic_load_n(&con->login_deadline, __ATOMIC_RELAXED);
    if (whole == 0 || parts <= 1)
        return whole;
    const int64_t now = zv_get_usec_tick_count();
    if (whole > now)
        __atomic_store_n(&con->login_deadline, now + (whole - now) / parts, __ATOMIC_RELAXED);
    return whole;
}

int32_t rvi_msg_cancel_keys(rvi_con* con, uint8_t standby, rvi_key_info* out)
{
    os_mutex2_enter(&con->sess_mutex);
    const uint8_t set = con->cancel_keys_set;
    if (set != 0)
        *out = con->cancel_keys[standby != 0 && set == 2 ? 1 : 0];
    os_mutex2_exit(&con->sess_mutex);
    return set != 0 ? 0 : -1;
}

int32_t rvi_comm_code(int32_t frame_code)
{
    switch (frame_code) {
    case 0:
        return RVI_WARN_SUCCESS;
    case COMM_MSG_ERR_CPR:
        return RVI_ERR_COMPRESS;
    case COMM_MSG_ERR_ENCRYPT:
        return RVI_ERR_ENCRYPT;
    case COMM_MSG_ERR_UNCPR:
        return RVI_ERR_DECOMPRESS;
    case COMM_MSG_ERR_DECRYPT:
        return RVI_ERR_DECRYPT;
    case COMM_MSG_ERR_CHECK:
        return RVI_ERR_CRC;
    default:
        // -6007 and any code this layer does not know: a failure is never taken for success.
        return RVI_ERR_NETWORK;
    }
}

int32_t rvi_send_msg(comm_port* port, msgbuf* buf)
{
    return send_msg(port, buf);
}

int32_t rvi_recv_msg(comm_port* port, msgbuf* buf)
{
    if (port == nullptr) {
        msgbuf_recv_area(buf); // the earlier answer dropped, as a failed receive leaves it
        return rvi_comm_code(COMM_MSG_ERR_TRANS);
    }
    return recv_msg(port, buf);
}

int32_t rvi_stat_need_swich(rvi_con* con, uint8_t standby, const uint8_t* header)
{
    if (header == nullptr)
        return 0;
    // The answer's extent is what its header says: the header and the body length at bytes
    // 6..9 (a negative or oversized length counts as the largest frame's body).
    const uint32_t body = static_cast<uint32_t>(header[MSG_OFF_BODY_LEN]) |
                          static_cast<uint32_t>(header[MSG_OFF_BODY_LEN + 1]) << 8 |
                          static_cast<uint32_t>(header[MSG_OFF_BODY_LEN + 2]) << 16 |
                          static_cast<uint32_t>(header[MSG_OFF_BODY_LEN + 3]) << 24;
    const uint32_t len = MSG_HEAD_SIZE + (body < COMM_MSG_MAX_BODY ? body : COMM_MSG_MAX_BODY);
    return rvi_stat_need_swich_n(con, standby, header, len);
}

int32_t rvi_stat_need_swich_n(rvi_con* con, uint8_t standby, const uint8_t* data, uint32_t len)
{
    char target[RVI_CON_SWITCH_TARGET_LEN + 1];
    if (rvi_answer_points_at_notice(data, len) != 0 && rvi_read_switch_notice(data, len, target) == 1) {
        con->switch_notice = 1;
        memcpy(con->switch_target, target, sizeof con->switch_target);
    }
    if (con->rw_active != 1 || len < MSG_HEAD_SIZE)
        return 0;
    uint16_t cmd = static_cast<uint16_t>(data[MSG_OFF_CMD] | data[MSG_OFF_CMD + 1] << 8);
    if (cmd == RVI_CMD_NO_NOTICE_163 || cmd == RVI_CMD_STARTUP_OK)
        return 0;
    const rvi_con_svr_info* s = standby ? con->svr_standby : con->svr;
    auto mode = static_cast<int16_t>(data[MSG_OFF_SVR_MODE] | data[MSG_OFF_SVR_MODE + 1] << 8);
    return s != nullptr && s->key.svr_mode != mode ? 1 : 0;
}

int32_t rvi_rw_sqlcode_need_switch(int32_t code)
{
    return code < 0 && code != RVI_RETCODE_NO_MORE_ROWS ? 1 : 0;
}

int32_t rvi_retcode_is_net_error(int32_t code)
{
    return code == RVI_ERR_NETWORK || code == RVI_ERR_SWITCHED || code == RVI_ERR_SWITCH_FAILED ? 1 : 0;
}

void rvi_set_port_alive_false(rvi_con* con)
{
    bool lock = rvi_msg_owns_redirect(con) == 0;
    if (lock)
        chan_enter(con);
    con->port_alive = 0;
    if (lock)
        chan_exit(con);
}

void rvi_set_con_login(rvi_con* con)
{
    bool lock = rvi_msg_owns_redirect(con) == 0;
    if (lock)
        chan_enter(con);
    // One count for every connection of the process: a generation names one session of one
    // connection, so that a name of another connection's session (a LOB locator, a statement,
    // a BFILE) is never taken for one of this session because both are its first.
    con->login_seq = g_generations.fetch_add(1, std::memory_order_relaxed) + 1;
    // Also under sess_mutex: a kill reads it there, without waiting for the channel.
    os_mutex2_enter(&con->sess_mutex);
    con->logged_in = 1;
    os_mutex2_exit(&con->sess_mutex);
    con->port_alive = 1;
    con->walk_due = 0;
    rvi_login_hold_transport(con);
    rvi_con_set_sess_open(con, 1);
    publish_cancel_keys(con, true);
    if (lock)
        chan_exit(con);
}

void rvi_disconn_low(rvi_con* con)
{
    bool lock = rvi_msg_owns_redirect(con) == 0;
    if (lock)
        chan_enter(con);
    disconn_held(con);
    if (lock)
        chan_exit(con);
}

void rvi_disconn(rvi_con* con)
{
    bool lock = rvi_msg_owns_redirect(con) == 0;
    if (lock)
        chan_enter(con);
    con->port_alive = 0;
    disconn_held(con);
    if (lock)
        chan_exit(con);
}

// rvi_msg_inner for the thread self (rvi_msg_thread_id), read once by the caller.
static int32_t msg_inner(rvi_con* con, msgbuf* buf, uint8_t resend, int32_t self);

int32_t rvi_msg(rvi_con* con, msgbuf* buf)
{
    if (rvi_con_inherited(con))
        return RVI_ERR_HANDLE_STATUS;
    if (rvi_deal_sync_tsks(con) == 0)
        return RVI_ERR_PRIMARY_STANDBY_LINK;
    const int32_t self = rvi_msg_thread_id();
    chan_enter(con);
    // The session is chosen and stamped once no walk runs: a walk changes both, and a request
    // not yet sent belongs to the session it will be sent on.
    wait_for_walk(con, self);
    if (buf->target == MSGBUF_TARGET_NONE) {
        if (con->force_primary == 1 || con->tran_on_primary == 1 ||
            (buf->stmt != nullptr && rvi_stmt_hooks_get()->must_primary(buf->stmt) == 1))
            buf->target = MSGBUF_TARGET_PRIMARY;
        else
            buf->target =
                os_interlock_read(&con->rw_target) == 1 ? MSGBUF_TARGET_STANDBY : MSGBUF_TARGET_PRIMARY;
    }
    if (buf->stamp == 0) {
        buf->stamp = stamp_for(con, buf);
        buf->stamp_own = 1;
    }
    return msg_inner(con, buf, 1, self);
}

int32_t rvi_msg_without_rw_switch(rvi_con* con, msgbuf* buf)
{
    if (rvi_con_inherited(con))
        return RVI_ERR_HANDLE_STATUS;
    const int32_t self = rvi_msg_thread_id();
    chan_enter(con);
    wait_for_walk(con, self);
    if (buf->stamp == 0) {
        buf->stamp = stamp_for(con, buf);
        buf->stamp_own = 1;
    }
    return msg_inner(con, buf, 0, self);
}

int32_t rvi_msg_inner(rvi_con* con, msgbuf* buf, uint8_t resend)
{
    return msg_inner(con, buf, resend, rvi_msg_thread_id());
}

static int32_t msg_inner(rvi_con* con, msgbuf* buf, uint8_t resend, int32_t self)
{
    wait_for_walk(con, self);
    if (con->port_alive == 0) {
        if (walk_if_due(con, self))
            return walk_after(con);
        chan_exit(con);
        return RVI_ERR_CONNECTION_NOT_OPENED;
    }
    if (buf->stamp != con->login_seq) {
        buf->moved = 1;
        chan_exit(con);
        return RVI_ERR_SWITCHED;
    }
    int32_t rc = rvi_redirect_con_if_necessary(con);
    if (rc < 0) {
        chan_exit(con);
        return rc;
    }
    // The request goes on to the new session, first sent under its generation; but one its
    // caller pinned to the session it replaced (the rest of what went there: a batch's next
    // part, a value's next piece, the follow-up an answer asked for) goes nowhere else.
    if (rc == RVI_WARN_CONNECTION_SWITCHED) {
        if (buf->stamp_own == 0) {
            buf->moved = 1;
            chan_exit(con);
            return RVI_ERR_SWITCHED;
        }
        buf->stamp = stamp_for(con, buf);
        // A request meant for the standby goes to the primary when the new primary has none
        // (or its standby could not be logged in).
        if (buf->target == MSGBUF_TARGET_STANDBY && con->svr_standby == nullptr)
            buf->target = MSGBUF_TARGET_PRIMARY;
    }
    if (buf->stmt != nullptr && rvi_stmt_hooks_get()->invalid(buf->stmt) != 0) {
        chan_exit(con);
        return RVI_ERR_STATEMENT_INVALID;
    }
    const uint16_t cmd = request_cmd(buf);
    const int32_t target = buf->target;
    // What the transaction's state lets go: while a transaction is lost with its session only
    // its end and requests that run nothing are sent, and the application's commit of it rolls
    // back instead.
    const int32_t admit = rvi_tran_admit(con, buf, cmd);
    if (admit == RVI_TRAN_REFUSE) {
        chan_exit(con);
        return RVI_ERR_TRANSACTION_UNKNOWN;
    }
    const bool lost_commit = admit == RVI_TRAN_SEND_AS_ROLLBACK;
    if (lost_commit)
        msgbuf_set_ncmd(buf, RVI_CMD_ROLLBACK);
    // What the request leaves should its answer never come.
    const rvi_tran_ev unanswered = rvi_tran_unanswered(con, buf, cmd, lost_commit ? 1 : 0);
    int32_t tag = 0;
    bool sent = false;
    rc = exchange_on_target(con, buf, &tag, unanswered != RVI_TRAN_NONE, &sent);
    if (lost_commit)
        msgbuf_set_ncmd(buf, RVI_CMD_COMMIT);

    bool changed = false;
    bool unknown = false; // answers -70022 however the loss goes on
    bool moved = false;   // answers -70022 in place of a failover's answer
    if (rc >= 0) {
        // The transaction moves here, before the mutex goes: a request of another thread that
        // runs once it is let go meets the state this answer left.
        buf->tran_note = rvi_tran_step(con, rvi_tran_event_of(con, buf, cmd, target, lost_commit ? 1 : 0));
        // Most answers carry no notice, and most connections no read/write pair.
        if (rvi_answer_points_at_notice(buf->recv, buf->recv_len) != 0 || con->rw_active == 1) {
            changed =
                rvi_stat_need_swich_n(con, target == MSGBUF_TARGET_STANDBY, buf->recv, buf->recv_len) != 0;
            buf->recv_len = rvi_answer_drop_notice(buf->recv, buf->recv_len);
        }
    } else if (rc == RVI_ERR_NETWORK && sent) {
        // Sent, and the session lost before its answer came: the server may have carried it
        // out.  Moved before the session's loss below, which then finds the transaction over
        // (an end) or lost with its outcome unknown.
        buf->tran_note = rvi_tran_step(con, unanswered);
        unknown = unanswered == RVI_TRAN_END_UNKNOWN || unanswered == RVI_TRAN_WORK_UNKNOWN;
        // With autocommit on the request may have done and committed its own work: it answers
        // -70022 in place of the failover's answer, which would invite it again (and do it
        // twice).  With no failover it answers -70019 as any call that lost its session does:
        // the session is gone, and what the server made of the request is not known either way.
        moved = unknown || unanswered == RVI_TRAN_DONE_UNKNOWN;
    }
    // Read while the mutex is held: a walk started by another thread once it is released
    // clears them.
    const bool rw = con->rw_active == 1;
    const bool count_standby = con->rw_percent != 0;
    if (settle(con, rc, changed, self)) {
        // The walk's outcome is the connection's; what the call asked for is not known to
        // have failed, so it never answers as if to be issued again.
        const int32_t walked = walk_after(con);
        return moved ? RVI_ERR_TRANSACTION_UNKNOWN : walked;
    }
    answered(con, buf);
    if (unknown)
        return RVI_ERR_TRANSACTION_UNKNOWN;
    if (rc < 0)
        return rc;
    if (lost_commit)
        return RVI_ERR_TRANSACTION_UNKNOWN;
    // A request the application cancelled is not sent again, nor is the re-send's own commit,
    // nor one naming objects of the standby's session (a LOB of its locator): their failures
    // stand.
    if (rw && resend == 1 && target == MSGBUF_TARGET_STANDBY && buf->pinned == 0 &&
        buf->tran_role != MSGBUF_TRAN_ROLE_STANDBY_END &&
        rvi_rw_sqlcode_need_switch(answer_code(buf)) != 0 && os_interlock_read(&con->cancelled) != tag)
        return rw_resend(con, buf, rc, count_standby);
    return rc;
}

int32_t rvi_msg_without_switch(rvi_con* con, msgbuf* buf, uint8_t standby)
{
    if (rvi_con_inherited(con))
        return RVI_ERR_HANDLE_STATUS;
    const bool lock = rvi_msg_owns_redirect(con) == 0;
    if (lock) {
        chan_enter(con);
        wait_for_walk(con, rvi_msg_thread_id());
    }
    buf->target = standby ? MSGBUF_TARGET_STANDBY : MSGBUF_TARGET_PRIMARY;
    buf->stamp = con->login_seq;
    int32_t rc = exchange_on_target(con, buf);
    // No notice is followed here; one the server appended is still no part of the answer.
    if (rc >= 0)
        buf->recv_len = rvi_answer_drop_notice(buf->recv, buf->recv_len);
    if (rc == RVI_ERR_NETWORK && !standby) {
        // A session in force (not one being logged in) is lost with no walk here: the next
        // exchange that may fail over does.
        if (con->port_alive == 1)
            con->walk_due = 1;
        con->port_alive = 0;
    }
    if (lock)
        chan_exit(con);
    return rc;
}

int32_t rvi_msg_check_alive(rvi_con* con, msgbuf* buf, uint32_t min_version)
{
    if (rvi_con_inherited(con))
        return RVI_ERR_HANDLE_STATUS;
    chan_enter(con);
    wait_for_walk(con, rvi_msg_thread_id());
    // A separating connection works on both sessions: without its standby it cannot go on.
    if (con->port_alive == 0 || con->svr == nullptr ||
        (con->rw_active == 1 && (con->svr_standby == nullptr || con->svr_standby->port == nullptr))) {
        chan_exit(con);
        return RVI_ERR_CONNECTION_NOT_OPENED;
    }
    if (static_cast<uint32_t>(con->svr->key.svr_version) < min_version) {
        chan_exit(con);
        return RVI_ERR_NOT_IMPLEMENTED;
    }
    buf->target = MSGBUF_TARGET_PRIMARY;
    buf->stamp = con->login_seq;
    int32_t rc = exchange_on_target(con, buf);
    if (rc >= 0)
        buf->recv_len = rvi_answer_drop_notice(buf->recv, buf->recv_len);
    // The session stays alive for the exchange: the next ordinary call meets the broken port,
    // fails over or disconnects as it would have on its own.  Broken here so that no answer
    // that arrives late can be taken for that call's.
    if (rc == RVI_ERR_NETWORK)
        comm_server_break_port(con->svr->port);
    chan_exit(con);
    return rc;
}

void rvi_msg_tran_state(rvi_con* con, uint8_t* lost, uint8_t* on_primary)
{
    chan_enter(con);
    wait_for_walk(con, rvi_msg_thread_id());
    *lost = con->tran_lost;
    *on_primary = con->tran_on_primary;
    chan_exit(con);
}

uint8_t rvi_msg_logged_in(rvi_con* con)
{
    os_mutex2_enter(&con->sess_mutex);
    const uint8_t in = con->logged_in;
    os_mutex2_exit(&con->sess_mutex);
    return in;
}

int32_t rvi_msg_direct(rvi_con* con, uint8_t* data, uint32_t len, uint8_t** recv, uint32_t* recv_len)
{
    return rvi_msg_direct_on(con, 0, data, len, recv, recv_len);
}

int32_t rvi_msg_direct_on(rvi_con* con, int64_t gen, uint8_t* data, uint32_t len, uint8_t** recv,
                          uint32_t* recv_len)
{
    if (data == nullptr || len < MSG_HEAD_SIZE || recv == nullptr || *recv == nullptr ||
        recv_len == nullptr || *recv_len < MSG_HEAD_SIZE)
        return RVI_ERR_PARAMETER_VALUE;
    if (rvi_con_inherited(con))
        return RVI_ERR_HANDLE_STATUS;
    const uint32_t cap = *recv_len;
    const int32_t self = rvi_msg_thread_id();
    chan_enter(con);
    wait_for_walk(con, self);
    if (con->port_alive == 0 && walk_if_due(con, self))
        return walk_after(con);
    comm_port* port = con->svr != nullptr ? con->svr->port : nullptr;
    if (con->port_alive == 0 || port == nullptr) {
        chan_exit(con);
        return RVI_ERR_CONNECTION_NOT_OPENED;
    }
    if (gen != 0 && gen != con->login_seq) {
        chan_exit(con);
        return RVI_ERR_SWITCHED;
    }
    // The caller's bytes may hold any request: none goes while a transaction is lost.
    const auto cmd = static_cast<uint16_t>(data[MSG_OFF_CMD] | data[MSG_OFF_CMD + 1] << 8);
    if (rvi_tran_admit(con, nullptr, cmd) == RVI_TRAN_REFUSE) {
        chan_exit(con);
        return RVI_ERR_TRANSACTION_UNKNOWN;
    }
    // What the request leaves should its answer never come.  As the exchange does: a request
    // whose lost answer would leave the outcome unknown is not sent to a quiet session that is
    // gone already, and one the port shows to have reached no server counts as unsent.
    const rvi_tran_ev unanswered = rvi_tran_unanswered(con, nullptr, cmd, 0);
    if (unanswered != RVI_TRAN_NONE && quiet_port(port, zv_get_msec_tick_count()) &&
        comm_port_peer_closed(port) != 0) {
        if (settle(con, RVI_ERR_NETWORK, false, self))
            return walk_after(con);
        return RVI_ERR_NETWORK;
    }
    void* env = rvi_mdl_get_env();
    // The frame layer may append its 4-byte CRC trailer right after the frame; the caller's
    // bytes have no room promised behind them, so such a frame goes from a copy.
    uint8_t* frame = data;
    uint8_t* copy = nullptr;
    if (port->vio.type != VIO_TYPE_IPC && comm_msg_tail_len_get(port) != 0) {
        copy =
            static_cast<uint8_t*>(ri_malloc(&rvi_mem_mgmt, len + COMM_MSG_TRAILER_LEN, __FILE__, __LINE__));
        if (copy == nullptr) {
            chan_exit(con);
            return RVI_ERR_OUT_OF_MEMORY;
        }
        memcpy(copy, data, len);
        frame = copy;
    }
    int32_t f;
    do {
        f = comm_msg_send(env, port, frame, len);
    } while (f == COMM_MSG_ERR_TRANS && detect_again(port, RVI_DETECT_SEND));
    rvi_tcp_detect_drop_port(port);
    if (copy != nullptr)
        ri_free(&rvi_mem_mgmt, copy);
    int32_t rc = rvi_comm_code(f);
    bool sent = rc == RVI_WARN_SUCCESS;
    if (rc == RVI_WARN_SUCCESS) {
        uint8_t* const caller = *recv;
        for (;;) {
            *recv_len = 0;
            f = comm_msg_recv(env, port, recv_len, recv, cap);
            if (f == COMM_MSG_ERR_TRANS && *recv_len == 0 && detect_again(port, RVI_DETECT_RECV)) {
                if (*recv != caller) {
                    mem_free(env, *recv);
                    *recv = caller;
                }
                continue;
            }
            break;
        }
        rvi_tcp_detect_drop_port(port);
        rc = rvi_comm_code(f);
        if (rc == RVI_ERR_NETWORK && comm_port_request_unread(port) != 0)
            sent = false;
        if (rc != RVI_WARN_SUCCESS) {
            // A failed receive leaves the caller with its own area, nothing to free.
            if (*recv != caller) {
                mem_free(env, *recv);
                *recv = caller;
            }
            *recv_len = 0;
        }
    }
    bool changed = false;
    if (rc == RVI_WARN_SUCCESS) {
        // Whatever the caller's message was, with autocommit off the session holds work.
        if (con->autocommit == 0)
            rvi_tran_step(con, RVI_TRAN_WORK);
        changed = rvi_stat_need_swich_n(con, 0, *recv, *recv_len) != 0;
        *recv_len = rvi_answer_drop_notice(*recv, *recv_len);
    }
    // As the exchange answers (rvi_msg_inner): with autocommit on only in place of a failover's.
    const bool moved = rc == RVI_ERR_NETWORK && sent && unanswered != RVI_TRAN_NONE;
    const bool unknown = moved && unanswered != RVI_TRAN_DONE_UNKNOWN;
    if (moved)
        rvi_tran_step(con, unanswered);
    if (settle(con, rc, changed, self)) {
        const int32_t walked = walk_after(con);
        return moved ? RVI_ERR_TRANSACTION_UNKNOWN : walked;
    }
    return unknown ? RVI_ERR_TRANSACTION_UNKNOWN : rc;
}

int32_t rvi_rw_syn_simple_op(rvi_con* con, rvi_diag* diag, msgbuf* buf, uint8_t* ok)
{
    *ok = 0;
    msgbuf_switch_comm_svr(buf);
    int32_t rc = rvi_msg_without_rw_switch(con, buf);
    if (rc < 0) {
        rvi_diag_add_rec(diag, rc, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr, con->cnvt.lang,
                         con->cnvt.client_code);
        return RVSQL_ERROR;
    }
    if (rvi_resp_nsimple(diag, buf, &con->cnvt) < 0) {
        // The other server refusing is not the caller's failure: it is simply not involved.
        rvi_diag_clear_inl(diag);
        return 0;
    }
    *ok = 1;
    return 0;
}

} // extern "C"
