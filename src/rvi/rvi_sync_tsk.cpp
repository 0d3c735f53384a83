// Sync tasks of read/write separation: queue, replay by one thread at a time, release.

#include "rvi/rvi_sync_tsk.h"

#include "mem/ri_alloc.h"
#include "os/event.h"
#include "os/mutex.h"
#include "rvi/rvi_msg.h"

#include <stddef.h>
#include <string.h>

namespace {

constexpr size_t kTargetAt = 0;
constexpr size_t kGenerationAt = 1;
constexpr size_t kSqlAt = 9;

// Puts the tasks of taken back in front of whatever was queued meanwhile, in their order.
void put_back(rvi_con* con, rvi_list* taken)
{
    const size_t off = offsetof(rvi_sync_tsk, lnk);
    while (taken->tail != nullptr) {
        void* t = taken->tail;
        rvi_lst_remove(taken, t, off);
        rvi_lst_add_first(&con->sync_tsk_lst, t, off);
    }
}

// The end of a replay: the tasks not handled go back, the waiting threads go on.
void finish(rvi_con* con, rvi_list* taken)
{
    os_mutex2_enter(&con->list_mutex);
    put_back(con, taken);
    con->sync_owner = -1;
    rvi_sync_tsk_note(con);
    os_event2_set(&con->sync_event);
    os_mutex2_exit(&con->list_mutex);
}

// Runs the tasks of the current generation through the session-state synchronisation on a
// statement of their own; tasks of older generations are dropped.  A task that fails stays
// at the front of taken.
bool replay(rvi_con* con, rvi_list* taken, int64_t generation)
{
    const rvi::msg::collaborators& p = rvi::msg::peers();
    const size_t off = offsetof(rvi_sync_tsk, lnk);
    rhstmt h = nullptr;
    if (p.alloc_stmt_inner == nullptr || p.alloc_stmt_inner(con, &h) != 0 || h == nullptr) {
        // The failed allocation cleared the connection's records and left its own: it does
        // not belong to the caller's call.
        rvi_diag_clear_inl(&con->diag);
        return false;
    }
    auto* tmp = static_cast<rvi_stmt*>(h);
    bool ok = true;
    while (auto* t = static_cast<rvi_sync_tsk*>(taken->head)) {
        if (rvi_sync_tsk_generation(t) == generation) {
            // The statement's text is the task's for the length of the call.
            const rvi_stmt_hooks* hooks = rvi_stmt_hooks_get();
            char* own = hooks->swap_sql(tmp, const_cast<char*>(rvi_sync_tsk_sql(t)));
            int32_t answering = rvi_sync_tsk_target(t) == 0 ? 1 : 0;
            int32_t r = p.syn_rw_sql != nullptr ? p.syn_rw_sql(tmp, answering, generation, 1) : -1;
            hooks->swap_sql(tmp, own);
            if (r != 0) {
                ok = false;
                break;
            }
        }
        rvi_lst_remove(taken, t, off);
        ri_free(&rvi_mem_mgmt, t);
    }
    if (p.free_stmt_inner != nullptr)
        p.free_stmt_inner(tmp, 0);
    return ok;
}

} // namespace

extern "C" {

uint8_t rvi_sync_tsk_target(const rvi_sync_tsk* tsk)
{
    return tsk->data[kTargetAt];
}

int64_t rvi_sync_tsk_generation(const rvi_sync_tsk* tsk)
{
    int64_t g;
    memcpy(&g, tsk->data + kGenerationAt, sizeof g);
    return g;
}

const char* rvi_sync_tsk_sql(const rvi_sync_tsk* tsk)
{
    return reinterpret_cast<const char*>(tsk->data + kSqlAt);
}

int32_t rvi_add_one_sync_tsk(rvi_con* con, uint8_t kind, uint8_t target, int64_t generation, const char* sql)
{
    if (sql == nullptr)
        return 0;
    size_t n = strlen(sql);
    auto* t = static_cast<rvi_sync_tsk*>(
        ri_malloc(&rvi_mem_mgmt, sizeof(rvi_sync_tsk) + kSqlAt + n + 1, __FILE__, __LINE__));
    if (t == nullptr)
        return 0;
    t->data = reinterpret_cast<uint8_t*>(t + 1);
    t->kind = kind;
    t->data[kTargetAt] = target;
    memcpy(t->data + kGenerationAt, &generation, sizeof generation);
    memcpy(t->data + kSqlAt, sql, n + 1);
    os_mutex2_enter(&con->list_mutex);
    rvi_lst_add_last(&con->sync_tsk_lst, t, offsetof(rvi_sync_tsk, lnk));
    rvi_sync_tsk_note(con);
    os_mutex2_exit(&con->list_mutex);
    return 0;
}

} // extern "C"

namespace {

// rvi_deal_sync_tsks once a task or a replay is seen: apart, so that the usual exchange's
// check sets up no frame for it.
__attribute__((noinline)) int32_t deal_busy(rvi_con* con)
{
    const int32_t self = rvi_msg_thread_id();
    os_mutex2_enter(&con->list_mutex);
    while (con->sync_owner != -1 && con->sync_owner != self) {
        os_mutex2_exit(&con->list_mutex);
        // Parked: the replaying thread may wait for a session change, which waits for this call.
        rvi_park parked;
        rvi_msg_park(con, &parked);
        os_event2_wait(&con->sync_event);
        rvi_msg_unpark(con, &parked);
        os_mutex2_enter(&con->list_mutex);
    }
    if (con->sync_owner == self || con->sync_tsk_lst.count == 0) {
        os_mutex2_exit(&con->list_mutex);
        return 1;
    }
    os_event2_reset(&con->sync_event);
    rvi_list taken = con->sync_tsk_lst;
    rvi_lst_init(&con->sync_tsk_lst);
    con->sync_owner = self;
    rvi_sync_tsk_note(con);
    os_mutex2_exit(&con->list_mutex);

    // The session state is read under chan_mutex (lock order: chan before list, and the list
    // mutex is not held here): a walk changes both.
    int64_t generation = 0;
    uint8_t rw_active = 0;
    rvi_msg_session_state(con, &generation, &rw_active);
    bool ok = true;
    if (rw_active == 1)
        ok = replay(con, &taken, generation);
    else
        rvi_destroy_all_sync_tsk_low(&taken);
    finish(con, &taken);
    return ok ? 1 : 0;
}

} // namespace

extern "C" {

int32_t rvi_deal_sync_tsks(rvi_con* con)
{
    // The usual exchange finds no task and no replay: it needs no lock to learn that (a task
    // queued meanwhile is replayed by the next exchange, as if queued after this one).
    if (__atomic_load_n(&con->sync_busy, __ATOMIC_ACQUIRE) == 0)
        return 1;
    return deal_busy(con);
}

void rvi_destroy_all_sync_tsk_low(rvi_list* list)
{
    while (void* t = rvi_lst_take_first(list, offsetof(rvi_sync_tsk, lnk)))
        ri_free(&rvi_mem_mgmt, t);
}

void rvi_sync_tsk_note(rvi_con* con)
{
    const uint8_t busy = con->sync_tsk_lst.count != 0 || con->sync_owner != -1 ? 1 : 0;
    __atomic_store_n(&con->sync_busy, busy, __ATOMIC_RELEASE);
}

} // extern "C"
