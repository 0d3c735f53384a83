/* The version-3 voting disk's I/O engine: tasks and their cache, the
 * per-thread queues, the I/O threads with their bookkeeping, handing a
 * request out to the copies, and starting and stopping the engine. */
#include "cluster/vtd_pio.h"

#include "cluster/vav_sys.h"
#include "cluster/vtdsk_vocab.h"
#include "errlog/elog.h"
#include "errlog/halt.h"
#include "os/atomic.h"
#include "os/file.h"
#include "os/os_mem.h"
#include "os/thread.h"
#include "util/ticks.h"

#include <stddef.h>
#include <string.h>

// Carries disk requests from submitters to one I/O thread per copy and brings the results back.
// vtd3_pll_io_prepare stamps cached tasks with the handle and base position of each usable copy,
// the submitter enqueues them, and vtd3_pll_io_thread runs them and sets each task's event. After
// each read or write vtd3_pll_io_finish settles the slot's pending count and state. All of it
// shares g_vtd_sys, with separate mutexes for the slots, the task cache and the queues.
// vtd3_engine_start has to run before a request is prepared, and vtd3_engine_stop sends the
// threads their exit tasks before it frees the locks.
vtd3_sys g_vtd_sys;

namespace {

constexpr uint32_t kSlowIoMs = 1000;
constexpr uint32_t kStopPollMs = 100;
// 30 polls of 100 ms bound the wait for leaving threads to about 3 s.
constexpr int kStopPolls = 30;

uint32_t (*g_ticks)(void) = nullptr;
int32_t (*g_flush)(os_file_handle) = nullptr;

uint8_t* align_up(uint8_t* p)
{
    uintptr_t v = reinterpret_cast<uintptr_t>(p);
    // Rounds up to the next multiple of 512: 1000 + 511 = 1511 is masked to 1024, and an address
    // of 1024 stays 1024. The result lies at most 511 bytes further on, which is why buffers are
    // allocated with one extra sector.
    return reinterpret_cast<uint8_t*>((v + VTD3_SECTOR - 1) & ~static_cast<uintptr_t>(VTD3_SECTOR - 1));
}

// Takes no lock itself; the caller holds the list's mutex, or runs while no other thread can reach
// the list.
void list_push_back(vtd3_tsk_list* l, vtd3_io_tsk* t)
{
    t->next = nullptr;
    t->prev = l->last;
    if (l->last != nullptr)
        l->last->next = t;
    else
        l->first = t;
    l->last = t;
    l->count++;
}

vtd3_io_tsk* list_pop_front(vtd3_tsk_list* l)
{
    vtd3_io_tsk* t = l->first;
    if (t == nullptr)
        return nullptr;
    l->first = t->next;
    if (l->first != nullptr)
        l->first->prev = nullptr;
    else
        l->last = nullptr;
    l->count--;
    // Cleared links keep a task that has left the list from pointing at tasks that may be freed
    // later.
    t->next = t->prev = nullptr;
    return t;
}

void tsk_destroy(vtd3_io_tsk* t)
{
    os_event2_free(&t->done);
    os_free(t);
}

/* A task from the front of the cache, or a new one. */
vtd3_io_tsk* tsk_take()
{
    os_mutex2_enter(&g_vtd_sys.cache_mutex);
    vtd3_io_tsk* t = list_pop_front(&g_vtd_sys.cache);
    os_mutex2_exit(&g_vtd_sys.cache_mutex);
    return t != nullptr ? t : vtd3_io_tsk_create();
}

/* Returns an unused task (no references handed out) to the cache. */
void tsk_put_back(vtd3_io_tsk* t)
{
    // A task fresh from the cache or from create has a count of 0, so it gets one reference here
    // for vtd3_io_tsk_free to drop.
    t->ref = 1;
    vtd3_io_tsk_free(t);
}

bool is_read_type(uint8_t type)
{
    return type == VTD3_IO_READ || type == VTD3_IO_READ_LOW || type == VTD3_IO_READ_NO_CHECK;
}

int32_t flush_handle(os_file_handle h)
{
    return g_flush != nullptr ? g_flush(h) : os_file_flush(h);
}

/* Gives every task of a prepared request its buffer for len bytes. */
void give_buffers(vtd3_io_tsk** tsks, uint16_t count, uint32_t len)
{
    // Up to 65536 bytes fit the inline buffer that buf already points to.
    if (len <= VTD3_TSK_INLINE_LEN)
        return;
    for (uint16_t i = 0; i < count; i++) {
        if (tsks[i] == nullptr)
            continue;
        auto* raw = static_cast<uint8_t*>(os_malloc(static_cast<uint64_t>(len) + VTD3_SECTOR));
        if (raw == nullptr)
            zv_sys_halt("vtd3 IO alloc buf out of memory.", -1);
        // heap_buf keeps the address os_malloc returned, since that one must be freed; buf is the
        // aligned address inside it.
        tsks[i]->heap_buf = raw;
        tsks[i]->buf = align_up(raw);
    }
}

} // namespace

namespace rvi::cluster {

uint32_t vtd3_now()
{
    return g_ticks != nullptr ? g_ticks() : zv_get_tick_count();
}

void set_vtd3_ticks_for_test(uint32_t (*ticks)(void))
{
    g_ticks = ticks;
}

void set_vtd3_flush_for_test(int32_t (*flush)(os_file_handle h))
{
    g_flush = flush;
}

void vtd3_engine_start(void)
{
    os_mutex2_create(&g_vtd_sys.obj_mutex);
    os_mutex2_create(&g_vtd_sys.cache_mutex);
    os_event2_create(&g_vtd_sys.removal_event);
    g_vtd_sys.cache = vtd3_tsk_list{};
    // Filled without the cache mutex, because no I/O thread exists yet.
    for (uint32_t k = 0; k < VTD3_TSK_CACHE_MAX; k++)
        list_push_back(&g_vtd_sys.cache, vtd3_io_tsk_create());
    for (int i = 0; i < VTD3_N_THREADS; i++) {
        os_mutex2_create(&g_vtd_sys.queue_mutex[i]);
        os_semaphore_create2(&g_vtd_sys.sema[i], 0);
        g_vtd_sys.queue[i] = vtd3_tsk_list{};
        g_vtd_sys.busy_tick[i] = 0;
        g_vtd_sys.reopen_pass[i] = 0;
    }
    // Set to the full count before the first thread starts, so that the decrement of a leaving
    // thread has a complete total to work on.
    os_interlock_write(&g_vtd_sys.n_live_threads, VTD3_N_THREADS);
    for (intptr_t i = 0; i < VTD3_N_THREADS; i++) {
        // The thread number itself travels in the pointer argument, so no storage has to outlive
        // this loop.
        if (os_thread_create(vtd3_pll_io_thread, reinterpret_cast<void*>(i), nullptr, "vtd3_pll_io_thread") ==
            OS_THREAD_INVALID)
            zv_sys_halt("vtd3_pll_io_thread create failure", -1);
    }
    // Set last: vtd3_read_buf_low and vtd3_write_buf refuse with VTD3_ERR_NOT_OPEN until the
    // queues and threads are there.
    g_vtd_sys.inited = 1;
}

void vtd3_engine_stop(void)
{
    if (g_vtd_sys.inited == 0)
        return;
    // Cleared before the exit tasks go out, so that reads and writes arriving from here on are
    // turned away. It also makes a second stop return at once.
    g_vtd_sys.inited = 0;
    vtd3_pll_io_exit();
    for (int k = 0; k < kStopPolls && os_interlock_read(&g_vtd_sys.n_live_threads) != 0; k++)
        os_thread_sleep(kStopPollMs);
    while (vtd3_io_tsk* t = list_pop_front(&g_vtd_sys.cache))
        tsk_destroy(t);
    os_mutex2_free(&g_vtd_sys.obj_mutex);
    os_mutex2_free(&g_vtd_sys.cache_mutex);
    os_event2_free(&g_vtd_sys.removal_event);
    for (int i = 0; i < VTD3_N_THREADS; i++) {
        os_mutex2_free(&g_vtd_sys.queue_mutex[i]);
        os_semaphore_free(&g_vtd_sys.sema[i]);
    }
}

} // namespace rvi::cluster

using rvi::cluster::vtd3_now;

extern "C" {

vtd3_io_tsk* vtd3_io_tsk_create(void)
{
    auto* t = static_cast<vtd3_io_tsk*>(os_malloc(sizeof(vtd3_io_tsk)));
    if (t == nullptr)
        zv_sys_halt("vtd create io tsk out of memory.", -1);
    // Clears the fields up to inline_raw and leaves the 66048 bytes of buffer space as they are.
    // The reference count starts at 0 and is set when the task is handed out.
    memset(t, 0, offsetof(vtd3_io_tsk, inline_raw));
    t->inline_buf = align_up(t->inline_raw);
    t->buf = t->inline_buf;
    t->handle = OS_FILE_INVALID_HANDLE;
    os_event2_create(&t->done);
    return t;
}

void vtd3_io_tsk_free(vtd3_io_tsk* tsk)
{
    if (tsk == nullptr)
        return;
    // The decrement is atomic, so of submitter and I/O thread exactly the one that brings the
    // count to 0 goes on to recycle the task.
    if (os_interlock_dec(&tsk->ref) != 0)
        return;
    // A heap buffer is sized for one request, so it goes before caching; a cached task holds its
    // inline buffer alone.
    if (tsk->heap_buf != nullptr) {
        os_free(tsk->heap_buf);
        tsk->heap_buf = nullptr;
    }
    tsk->buf = tsk->inline_buf;
    os_mutex2_enter(&g_vtd_sys.cache_mutex);
    bool keep = g_vtd_sys.cache.count < VTD3_TSK_CACHE_MAX;
    if (keep)
        list_push_back(&g_vtd_sys.cache, tsk);
    os_mutex2_exit(&g_vtd_sys.cache_mutex);
    // Destroyed after the mutex is released, which keeps the freeing out of the locked section.
    if (!keep)
        tsk_destroy(tsk);
}

void vtd3_sys_io_tsk_enqueue(vtd3_io_tsk* tsk)
{
    uint16_t i = tsk->thr_no;
    os_mutex2_enter(&g_vtd_sys.queue_mutex[i]);
    list_push_back(&g_vtd_sys.queue[i], tsk);
    os_mutex2_exit(&g_vtd_sys.queue_mutex[i]);
    // Signalled after the task is linked, so a woken thread finds it in the queue. Each signal
    // stands for one queued task.
    os_semaphore_v(&g_vtd_sys.sema[i]);
}

vtd3_io_tsk* vtd3_sys_io_tsk_check(uint16_t thr_no)
{
    // Blocks until a task has been queued for this thread. Tasks come out in the order they went
    // in.
    os_semaphore_p(&g_vtd_sys.sema[thr_no]);
    os_mutex2_enter(&g_vtd_sys.queue_mutex[thr_no]);
    vtd3_io_tsk* t = list_pop_front(&g_vtd_sys.queue[thr_no]);
    os_mutex2_exit(&g_vtd_sys.queue_mutex[thr_no]);
    return t;
}

int32_t vtd3_file_write_by_offset(os_file_handle h, uint64_t pos, const void* buf, uint32_t len)
{
    /* ASM handles are negative and may carry the same bit. */
    if (h <= 0 || (h & OS_FILE_DFS_HANDLE_BIT) == 0)
        return os_file_write_by_offset(h, pos, buf, len) == 1 ? 1 : 0;
    const auto* p = static_cast<const uint8_t*>(buf);
    // A DFS handle gets one write per sector: 1300 bytes go out as 512, 512 and 276. The first
    // failing piece ends the write with 0, and the pieces before it stay written.
    for (uint32_t done = 0; done < len; done += VTD3_SECTOR) {
        uint32_t piece = len - done < VTD3_SECTOR ? len - done : VTD3_SECTOR;
        if (os_file_write_by_offset(h, pos + done, p + done, piece) != 1)
            return 0;
    }
    return 1;
}

void* vtd3_pll_io_thread(void* arg)
{
    auto i = static_cast<uint16_t>(reinterpret_cast<intptr_t>(arg));
    for (;;) {
        vtd3_io_tsk* t = vtd3_sys_io_tsk_check(i);
        if (t == nullptr)
            continue;
        if (t->type == VTD3_IO_EXIT) {
            os_event2_set(&t->done);
            // The task goes back before the live count drops, because vtd3_engine_stop empties the
            // cache and frees its mutex once the count reads 0.
            vtd3_io_tsk_free(t);
            os_interlock_dec(&g_vtd_sys.n_live_threads);
            os_thread_exit_ex(nullptr);
            return nullptr;
        }
        uint32_t start = vtd3_now();
        // busy_tick holds the start tick while the request runs and goes back to 0 afterwards.
        os_interlock_write(&g_vtd_sys.busy_tick[i], static_cast<int32_t>(start));
        int32_t ok;
        if (is_read_type(t->type)) {
            ok = os_file_read_by_offset(t->handle, t->pos, t->buf, t->len) == 1;
        } else {
            // A write succeeds only if the flush does too, so an acknowledged copy has been
            // flushed and not merely written.
            ok = vtd3_file_write_by_offset(t->handle, t->pos, t->buf, t->len) == 1 &&
                 flush_handle(t->handle) == 1;
        }
        uint32_t end = vtd3_now();
        os_interlock_write(&g_vtd_sys.busy_tick[i], 0);
        if (!ok)
            elog_report_ex(ELOG_WARNING,
                           "vtd3_pll_io_thread[thr_no:%d] IO %s failed, disk handle:%d, offset:%lld, len:%d.",
                           (int)i, vtd3_io_type_str_get(t->type), (int)t->handle, (long long)t->pos,
                           (int)t->len);
        if (zv_get_tick_count_interval(start, end) > kSlowIoMs)
            elog_report_ex(ELOG_WARNING,
                           "vtd3_pll_io_thread[thr_no:%d] IO %s time > 1s, (%d-%d)ms, disk handle:%d, "
                           "offset:%lld, len:%d",
                           (int)i, vtd3_io_type_str_get(t->type), (int)end, (int)start, (int)t->handle,
                           (long long)t->pos, (int)t->len);
        // Result first, event second: a submitter that wakes reads the result straight away. The
        // thread's own reference keeps the task valid even if the submitter drops its own at this
        // point.
        os_interlock_write(&t->result, ok ? VTD3_TSK_DONE : VTD3_TSK_FAILED);
        os_event2_set(&t->done);
        vtd3_pll_io_finish(i, ok);
        vtd3_io_tsk_free(t);
    }
}

void vtd3_pll_io_finish(uint16_t thr_no, int32_t success)
{
    os_mutex2_enter(&g_vtd_sys.obj_mutex);
    for (uint16_t k = 0; k < VTD3_N_THREADS; k++) {
        vtd3_io_obj* o = &g_vtd_sys.objs[k];
        // Searched by thread number, since a slot's index can change while its thread number
        // stays.
        if (o->thr_no != thr_no)
            continue;
        if (o->n_pending > 0)
            o->n_pending--;
        if (!success && o->state == VTD3_DCRV_OK) {
            elog_report_ex(ELOG_WARNING, "vtd3_pll_io_finish set dcrv[%d]'s state to error, disk path: %s",
                           (int)thr_no, o->path);
            o->state = VTD3_DCRV_FAILED;
        }
        // Other queued tasks may still use the same handle. With three pending and the first one
        // failing, the slot turns FAILED at once, but the handle is closed only when the third has
        // ended.
        if (o->n_pending == 0) {
            if (o->state == VTD3_DCRV_FAILED) {
                if (o->handle != OS_FILE_INVALID_HANDLE)
                    os_file_close(o->handle);
                o->handle = OS_FILE_INVALID_HANDLE;
                // A waiting replacement handle takes over here, after the last task on the old
                // handle, and makes the copy usable again.
                if (o->new_handle != OS_FILE_INVALID_HANDLE) {
                    o->handle = o->new_handle;
                    o->state = VTD3_DCRV_OK;
                    o->new_handle = OS_FILE_INVALID_HANDLE;
                }
            }
            // A slot at or past n_copy no longer belongs to the set; with n_copy 2 that means
            // index 2 and up. Its last task has ended, so whoever waits for the removal can go on.
            if (k >= g_vtd_sys.n_copy)
                os_event2_set(&g_vtd_sys.removal_event);
        }
        break;
    }
    os_mutex2_exit(&g_vtd_sys.obj_mutex);
}

void vtd3_pll_io_prepare(uint8_t type, uint32_t len, uint16_t* count, vtd3_io_tsk** tsks)
{
    // All five tasks are taken before the copy mutex, because taking one locks the cache mutex and
    // the two are not to be nested. Those left over go back at the end.
    vtd3_io_tsk* taken[VTD3_N_THREADS];
    for (int i = 0; i < VTD3_N_THREADS; i++) {
        taken[i] = tsk_take();
        tsks[i] = nullptr;
    }
    // Exit goes to all five threads, whatever the copies' states. No pending count is raised, as
    // the thread leaves without calling vtd3_pll_io_finish.
    if (type == VTD3_IO_EXIT) {
        for (uint16_t i = 0; i < VTD3_N_THREADS; i++) {
            vtd3_io_tsk* t = taken[i];
            t->type = VTD3_IO_EXIT;
            t->thr_no = i;
            t->result = VTD3_TSK_PENDING;
            t->ref = 2;
            os_event2_reset(&t->done);
            tsks[i] = t;
            taken[i] = nullptr;
        }
        *count = VTD3_N_THREADS;
        return;
    }
    os_mutex2_enter(&g_vtd_sys.obj_mutex);
    uint16_t n = g_vtd_sys.n_copy > VTD3_N_THREADS ? VTD3_N_THREADS : g_vtd_sys.n_copy;
    for (uint16_t i = 0; i < n; i++) {
        vtd3_io_obj* o = &g_vtd_sys.objs[i];
        // A copy that is not OK leaves a null entry at its index, which is still included in the
        // count.
        if (o->state != VTD3_DCRV_OK)
            continue;
        // Counted under the same lock that covers copying the handle, so vtd3_pll_io_finish cannot
        // close the handle while this task is outstanding.
        o->n_pending++;
        vtd3_io_tsk* t = taken[i];
        taken[i] = nullptr;
        t->type = type;
        t->thr_no = o->thr_no;
        t->handle = o->handle;
        // Only the base of the voting area; the submitter adds or substitutes the request's
        // position before queueing.
        t->pos = o->area_base;
        t->result = VTD3_TSK_PENDING;
        // One reference for the submitter and one for the I/O thread.
        t->ref = 2;
        t->len = len;
        os_event2_reset(&t->done);
        tsks[i] = t;
    }
    os_mutex2_exit(&g_vtd_sys.obj_mutex);
    *count = n;
    // Allocation happens outside the copy mutex; the tasks are not queued yet, so no I/O thread
    // sees them without a buffer.
    give_buffers(tsks, n, len);
    for (int i = 0; i < VTD3_N_THREADS; i++) {
        if (taken[i] != nullptr)
            tsk_put_back(taken[i]);
    }
}

void vtd3_pll_io_exit(void)
{
    vtd3_io_tsk* tsks[VTD3_N_THREADS];
    uint16_t count = 0;
    vtd3_pll_io_prepare(VTD3_IO_EXIT, 0, &count, tsks);
    // The queues are first in, first out, so each thread completes the requests queued earlier
    // before it meets its exit task.
    for (uint16_t i = 0; i < count; i++)
        vtd3_sys_io_tsk_enqueue(tsks[i]);
    for (uint16_t i = 0; i < count; i++) {
        os_event2_wait(&tsks[i]->done);
        vtd3_io_tsk_free(tsks[i]);
    }
}

} // extern "C"
