/*
 * Carries out page reads and writes on ordinary files, ASM handles and DFS handles, either in the
 * caller's thread or through two queues served by I/O threads. os_io takes a task from a fixed
 * pool, fills it and queues it; a thread transfers the data, runs the completion call-back and
 * returns the task. Semaphores count free and queued tasks, while free_mutex guards the pool, the
 * statistics and the page controls that the query functions scan. os_file_sys_init must run before
 * requests can be queued, and a failed transfer halts the process.
 */
#include "os/osio.h"

#include "errlog/elog.h"
#include "errlog/halt.h"
#include "os/atomic.h"
#include "os/file.h"
#include "os/os_mem.h"
#include "os/os_var.h"
#include "os/osio_seam.h"
#include "os/thread.h"
#include "util/aq_print.h"
#include "util/ticks.h"

#include <errno.h>
#include "os/file_checksum.h"

#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/uio.h>


// Declared with C linkage in the header.
os_sys_t os_sys;

namespace {

using ParaValueFn = int32_t (*)(int32_t number);
using PageIoFn = void (*)(void* ctx, void* buf, int32_t multi_page, os_page_ctl* page_ctl);
using AsyncDoneFn = void (*)(void* buf, uint32_t len, os_io_task* task);
using CondTestFn = int32_t (*)(int32_t what);
using HashCreateFn = void* (*)(uint32_t cells);
using HashDestroyFn = void (*)(void* table);
using AsmAioFn = int32_t (*)(void* ctx, void* conn, os_file_handle h, int32_t zero, uint64_t offset, void* buf,
                             uint32_t len, uint32_t* out_bytes, int32_t zero2, int32_t* sys_err, char* text,
                             int32_t* code);
using AsmTaskCreateFn = void* (*)(void* check_code);
using AsmTaskFreeFn = void (*)(void* task);
using DfsAsyncReadFn = int32_t (*)(void* conn, os_file_handle h, uint64_t offset, void* buf, uint32_t len,
                                   void** out_req);
using DfsAsyncWaitFn = int32_t (*)(void* conn, os_file_handle h, void* req);
using DfsFlushFn = int32_t (*)(void* conn, os_file_handle h, uint64_t offset, const void* buf, uint32_t len,
                               uint64_t page_word, uint32_t checksum);

constexpr int32_t kAsmOutOfSpace = -11003;
constexpr int kAsmTasksPerThread = 12;
constexpr const char kThreadName[] = "zv_osio_thd";

/* Odd before the increment: queue 1; even: queue 2. */
volatile int32_t g_queue_counter = 1;
// Null selects the real tick counter; a test may put its own clock here.
rvi::os_io::UsecClockFn g_clock = nullptr;

uint64_t now_us() { return g_clock != nullptr ? g_clock() : (uint64_t)zv_get_usec_tick_count(); }

// Asks the host for parameter no. A missing hook and a parameter set to 0 both return 0, so
// *installed is what tells them apart.
int32_t para(int32_t no, bool* installed)
{
    auto fn = reinterpret_cast<ParaValueFn>(global_os_hook.slot[OS_HOOK_PARA_VALUE]);
    *installed = fn != nullptr;
    return fn != nullptr ? fn(no) : 0;
}

// A zero or negative setting falls back to 8192, which also keeps the division in scatter_io away
// from zero.
uint32_t page_size() { return global_os_var.page_size > 0 ? (uint32_t)global_os_var.page_size : 8192u; }

// The list helpers take no lock; the caller holds the mutex of the list. Adding at the head and
// taking at the tail makes a first-in, first-out queue, which is how both the request queues and
// the free task list are used.
template <class L, class N> void list_add_head(L* l, N* n)
{
    n->prev = nullptr;
    n->next = l->head;
    if (l->head != nullptr)
        l->head->prev = n;
    else
        l->tail = n;
    l->head = n;
    l->len++;
}

template <class L, class N> void list_add_tail(L* l, N* n)
{
    n->next = nullptr;
    n->prev = l->tail;
    if (l->tail != nullptr)
        l->tail->next = n;
    else
        l->head = n;
    l->tail = n;
    l->len++;
}

// Returns null on an empty list. Taking the last node must also clear head, or the list would
// still point at a node that has left it.
template <class L> auto list_take_tail(L* l) -> decltype(l->tail)
{
    auto n = l->tail;
    if (n == nullptr)
        return nullptr;
    l->tail = n->prev;
    if (l->tail != nullptr)
        l->tail->next = nullptr;
    else
        l->head = nullptr;
    n->prev = n->next = nullptr;
    l->len--;
    return n;
}

template <class L> auto list_take_head(L* l) -> decltype(l->head)
{
    auto n = l->head;
    if (n == nullptr)
        return nullptr;
    l->head = n->next;
    if (l->head != nullptr)
        l->head->prev = nullptr;
    else
        l->tail = nullptr;
    n->prev = n->next = nullptr;
    l->len--;
    return n;
}

// ASM handles lie below -1 and DFS handles are non-negative with the marker bit set, so -1 counts
// as neither and is handled as an ordinary descriptor.
bool is_asm(os_file_handle h) { return h < -1; }
bool is_dfs(os_file_handle h) { return h >= 0 && (h & OS_FILE_DFS_HANDLE_BIT) != 0; }

void call_page_io(void* ctx, void* buf, int32_t multi, os_page_ctl* pc)
{
    auto fn = reinterpret_cast<PageIoFn>(global_os_hook.slot[OS_HOOK_PAGE_IO]);
    if (fn != nullptr)
        fn(ctx, buf, multi, pc);
}

/* Scatter transfer of len / page_size pages; positioned, so no descriptor lock is needed. */
bool scatter_io(int fd, uint64_t offset, void* buf, uint32_t len, int32_t op)
{
    // For a scatter request buf is not the data but an array of page pointers, one for each page
    // of the file range.
    uint32_t ps = page_size();
    uint32_t n = len / ps;
    void** pages = static_cast<void**>(buf);
    // Nothing to transfer is a success; pages to transfer without a pointer array is a failure.
    if (n == 0 || pages == nullptr)
        return n == 0;
    // Pages go out in batches of at most 64, so 150 pages take batches of 64, 64 and 22.
    struct iovec iov[64];
    uint32_t done = 0;
    while (done < n) {
        uint32_t k = n - done < 64 ? n - done : 64;
        for (uint32_t i = 0; i < k; i++) {
            iov[i].iov_base = pages[done + i];
            iov[i].iov_len = ps;
        }
        uint64_t want = (uint64_t)k * ps;
        uint64_t got = 0;
        uint64_t off = offset + (uint64_t)done * ps;
        /* A short transfer continues with the rest of the vector. */
        int first = 0;
        while (got < want) {
            ssize_t r = op == OS_IO_READ ? preadv(fd, iov + first, (int)(k - first), (off_t)(off + got))
                                         : pwritev(fd, iov + first, (int)(k - first), (off_t)(off + got));
            // An interrupted call moved no data and is simply repeated.
            if (r < 0 && errno == EINTR)
                continue;
            // Zero bytes also ends in failure, for instance a read at the end of the file; looping
            // on it would never finish.
            if (r <= 0)
                return false;
            got += (uint64_t)r;
            size_t left = (size_t)r;
            // Moves the vector past the bytes already done. With two 8192-byte pages and r =
            // 10000, the first entry is used up, the second advances by 1808 and keeps 6384, and
            // the next call starts at off + 10000.
            while (left > 0 && first < (int)k) {
                if (left >= iov[first].iov_len) {
                    left -= iov[first].iov_len;
                    iov[first].iov_len = 0;
                    first++;
                } else {
                    iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + left;
                    iov[first].iov_len -= left;
                    left = 0;
                }
            }
        }
        done += k;
    }
    return true;
}

// Blocks while every task is in use, since free_sema is raised once for each task put on the free
// list. This is what limits the number of requests in flight.
os_io_task* take_free_task(os_page_ctl* pc, uint64_t start)
{
    for (;;) {
        os_semaphore_p(&os_sys.free_sema);
        os_mutex2_enter(&os_sys.free_mutex);
        os_io_task* t = list_take_tail(&os_sys.free_list);
        // Set under free_mutex because the query functions read these fields under it; from here
        // on the page shows up as being in I/O.
        if (t != nullptr) {
            t->start_us = start;
            t->end_us = 0;
            t->page_ctl = pc;
        }
        os_mutex2_exit(&os_sys.free_mutex);
        if (t != nullptr)
            return t;
        // The wait was passed but the list was empty, so pause and wait again.
        os_thread_sleep_low(1);
    }
}

// Puts a finished task back in the pool and adds its time to the statistics. The I/O thread calls
// it last, when nothing needs the task's fields any more.
void return_task(os_io_task* t)
{
    os_mutex2_enter(&os_sys.free_mutex);
    // A task marked by os_io_timeout_simulation is held back: it stays off the free list,
    // free_sema is not raised, and its page_ctl remains set, so the page keeps looking like one
    // whose I/O never ended.
    if (t->discard == 1) {
        os_mutex2_exit(&os_sys.free_mutex);
        return;
    }
    list_add_head(&os_sys.free_list, t);
    // start_us is 0 for an untimed request, which therefore does not enter the statistics.
    if (t->start_us > 0 && t->end_us > t->start_us) {
        os_sys.n_timed++;
        uint32_t el = (uint32_t)(t->end_us - t->start_us);
        os_sys.total_us += el;
        os_sys.cur_period_us += el;
        // Every period-th timed request closes a period. With period 4 and times 100, 200, 100 and
        // 300, last_period_us becomes 700 and the running sum restarts at 0.
        if (os_sys.period != 0 && os_sys.n_timed % os_sys.period == 0) {
            os_sys.last_period_us = os_sys.cur_period_us;
            os_sys.cur_period_us = 0;
        }
    }
    // A null page_ctl is what marks the task as idle for the functions that scan the pool.
    t->page_ctl = nullptr;
    t->start_us = 0;
    t->end_us = 0;
    t->discard = 0;
    os_mutex2_exit(&os_sys.free_mutex);
    // Raised only after the task is on the list, so a woken taker can find it.
    os_semaphore_v(&os_sys.free_sema);
}

/* Appends entry at *count, doubling the array when it is full. */
template <class T> T* arr_push(T* arr, T* own, uint32_t* cap, uint32_t* count, T entry)
{
    // Capacity grows 0, 8, 16, 32 and so on. own is the array the caller passed in: it is copied
    // from but not freed, while an outgrown array allocated here is.
    if (*count >= *cap) {
        uint32_t ncap = *cap == 0 ? 8 : *cap * 2;
        T* n = static_cast<T*>(os_malloc((uint64_t)ncap * sizeof(T)));
        // Without memory the entry is dropped and the old array, still holding its earlier
        // entries, stays in use.
        if (n == nullptr)
            return arr;
        if (*count > 0)
            memcpy(n, arr, (size_t)*count * sizeof(T));
        if (arr != own)
            os_free(arr);
        arr = n;
        *cap = ncap;
    }
    arr[(*count)++] = entry;
    return arr;
}

// Collects page controls of tasks in flight, appending after the *count entries already there, so
// the caller sets *count beforehand. If the result differs from the array passed in, it came from
// os_malloc and the caller has to release it with os_free.
os_page_ctl** pages_with_status(uint32_t* cap, uint32_t* count, os_page_ctl** arr, bool reading_too)
{
    os_page_ctl** own = arr;
    if (os_sys.tasks == nullptr)
        return arr;
    os_mutex2_enter(&os_sys.free_mutex);
    for (uint32_t i = 0; i < os_sys.n_tasks; i++) {
        os_page_ctl* pc = os_sys.tasks[i].page_ctl;
        // Idle tasks, requests without a page control and pages carrying the skip mark are left
        // out.
        if (pc == nullptr || pc->part1 == OS_PAGE_SKIP_PART1)
            continue;
        int32_t st = os_interlock_read(&pc->status);
        if (st == OS_PAGE_STATUS_WRITING || (reading_too && st == OS_PAGE_STATUS_READING))
            arr = arr_push(arr, own, cap, count, pc);
    }
    os_mutex2_exit(&os_sys.free_mutex);
    return arr;
}

} // namespace

namespace rvi::os_io {
// Passing null brings the real clock back.
void set_usec_clock_for_test(UsecClockFn fn) { g_clock = fn; }
} // namespace rvi::os_io

extern "C" {

os_sys_t* os_sys_get(void) { return &os_sys; }
int32_t os_get_n_io_thread(void) { return global_os_var.n_io_threads; }
int32_t os_io_timeout_get(void) { return global_os_var.io_timeout; }

// Builds the pool, the queues and the locks, then starts two threads for each configured one, one
// per queue. All lists and semaphores must be ready before the first thread runs. Returns 1 also
// when no threads are configured.
int32_t os_file_sys_init(void* cpu_arg)
{
    int32_t n = global_os_var.n_io_threads;
    // Cleared before any thread starts, because a thread leaves as soon as it wakes and sees stop
    // set.
    os_sys.stop = 0;
    os_sys.n_threads = n > 0 ? n : 0;
    // No locks or tasks are created in this case, and os_io then works synchronously as long as
    // tasks is null.
    if (n <= 0)
        return 1;
    os_mutex2_create(&os_sys.mutex);
    os_mutex2_set_level(&os_sys.mutex, -9);
    os_event2_create(&os_sys.pwr_event);
    os_event2_reset(&os_sys.pwr_event);
    os_sys.pwr_free = {};
    os_sys.pwr_pending = {};
    os_sys.hdfs_conn = nullptr;
    os_sys.hdfs_next_no = 0;
    auto hcreate = reinterpret_cast<HashCreateFn>(global_os_hook.slot[OS_HOOK_FSYS_HASH_CREATE]);
    // The table belongs to the host: its hook creates it and a matching hook destroys it at
    // shutdown.
    os_sys.hdfs_table = hcreate != nullptr ? hcreate(OS_HDFS_TABLE_CELLS) : nullptr;
    os_mutex2_create(&os_sys.hdfs_mutex);
    os_mutex2_set_level(&os_sys.hdfs_mutex, -9);

    uint32_t nt = (uint32_t)n * OS_IO_TASKS_PER_THREAD;
    os_sys.n_tasks = nt;
    os_sys.tasks = static_cast<os_io_task*>(os_malloc((uint64_t)nt * sizeof(os_io_task)));
    os_mutex2_create(&os_sys.free_mutex);
    os_mutex2_set_level(&os_sys.free_mutex, -31);
    os_cond_create(&os_sys.free_cond, 0);
    // Starts at 0 and is raised once per task in the loop below, so its count matches the length
    // of the free list.
    os_semaphore_create2(&os_sys.free_sema, 0);
    os_sys.free_list = {};
    os_sys.n_timed = 0;
    os_sys.total_us = 0;
    os_sys.last_period_us = 0;
    os_sys.cur_period_us = 0;
    bool have = false;
    int32_t period = para(OS_PARA_QSC_IOSPEED_RECENT_COUNT, &have);
    // A missing hook or a value that is not positive selects the default period.
    os_sys.period = have && period > 0 ? (uint32_t)period : OS_IO_STAT_PERIOD;

    os_sys.index_map = static_cast<uint32_t*>(os_malloc((uint64_t)nt * sizeof(uint32_t)));
    for (os_io_queue& q : os_sys.queues) {
        os_mutex2_create(&q.mutex);
        os_mutex2_set_level(&q.mutex, -31);
        os_cond_create(&q.cond, 0);
        os_semaphore_create2(&q.sema, 0);
        q.list = {};
    }
    os_sys.pwr_nodes = static_cast<os_io_pwr_node*>(os_malloc((uint64_t)nt * sizeof(os_io_pwr_node)));
    if (os_sys.tasks == nullptr || os_sys.index_map == nullptr || os_sys.pwr_nodes == nullptr)
        zv_sys_halt("os_file_sys_init: out of memory", -503);
    for (uint32_t i = 0; i < nt; i++) {
        memset(&os_sys.tasks[i], 0, sizeof(os_io_task));
        os_mutex2_enter(&os_sys.free_mutex);
        list_add_head(&os_sys.free_list, &os_sys.tasks[i]);
        os_mutex2_exit(&os_sys.free_mutex);
        os_semaphore_v(&os_sys.free_sema);
        // Spreads neighbouring tasks over n groups of OS_IO_TASKS_PER_THREAD entries. With n = 2,
        // task 5 gets entry 5 / 2 = 2 of group 5 % 2 = 1, and no two tasks share an entry.
        os_sys.index_map[i / (uint32_t)n + (i % (uint32_t)n) * OS_IO_TASKS_PER_THREAD] = i;
        memset(&os_sys.pwr_nodes[i], 0, sizeof(os_io_pwr_node));
        list_add_tail(&os_sys.pwr_free, &os_sys.pwr_nodes[i]);
    }
    os_mutex2_enter(&os_sys.mutex);
    // Set to the full number before any thread is created, so that a shutdown waits for all of
    // them, including those that have not run yet.
    os_sys.n_started = 2 * n;
    os_mutex2_exit(&os_sys.mutex);
    for (int32_t i = 0; i < n; i++) {
        os_thread_create_with_cpu_bind(cpu_arg, cpu_arg, os_io_thread, &os_sys.queues[0], nullptr, kThreadName);
        os_thread_create_with_cpu_bind(cpu_arg, cpu_arg, os_io_thread, &os_sys.queues[1], nullptr, kThreadName);
    }
    os_thread_sleep_low(50);
    return 1;
}

// Stops the threads, waits until each has counted itself out, and only then frees what they share.
// Requests have to be finished before the call, since a woken thread tests stop before it takes a
// task.
void os_file_sys_destory(void)
{
    // Must come before the semaphores are raised, or a woken thread would find stop still clear
    // and go back to waiting.
    os_sys.stop = 1;
    // Covers a layer started without threads and a repeated call, as n_threads is set to 0 at the
    // end.
    if (os_sys.n_threads <= 0)
        return;
    os_mutex2_enter(&os_sys.mutex);
    os_sys.n_ended = 0;
    os_mutex2_exit(&os_sys.mutex);
    // Each queue has n_threads threads and each wait uses up one count, so every thread gets its
    // own wake-up.
    for (int32_t i = 0; i < os_sys.n_threads; i++) {
        os_semaphore_v(&os_sys.queues[0].sema);
        os_semaphore_v(&os_sys.queues[1].sema);
    }
    for (;;) {
        os_mutex2_enter(&os_sys.mutex);
        bool all = os_sys.n_ended == os_sys.n_started;
        os_mutex2_exit(&os_sys.mutex);
        if (all)
            break;
        sched_yield();
    }
    os_free(os_sys.index_map);
    os_sys.index_map = nullptr;
    for (os_io_queue& q : os_sys.queues) {
        os_mutex2_free(&q.mutex);
        os_cond_free(&q.cond);
        os_semaphore_free(&q.sema);
        q.list = {};
    }
    auto hdestroy = reinterpret_cast<HashDestroyFn>(global_os_hook.slot[OS_HOOK_FSYS_HASH_DESTROY]);
    // Without the destroy hook the table is left to the host; the pointer is cleared either way.
    if (os_sys.hdfs_table != nullptr && hdestroy != nullptr)
        hdestroy(os_sys.hdfs_table);
    os_sys.hdfs_table = nullptr;
    os_mutex2_free(&os_sys.hdfs_mutex);
    os_mutex2_free(&os_sys.free_mutex);
    os_cond_free(&os_sys.free_cond);
    os_semaphore_free(&os_sys.free_sema);
    os_sys.free_list = {};
    os_free(os_sys.tasks);
    // From here os_io transfers synchronously and the query functions return without touching the
    // freed mutex.
    os_sys.tasks = nullptr;
    os_sys.n_tasks = 0;
    os_mutex2_free(&os_sys.mutex);
    os_event2_free(&os_sys.pwr_event);
    os_free(os_sys.pwr_nodes);
    os_sys.pwr_nodes = nullptr;
    os_sys.pwr_free = {};
    os_sys.pwr_pending = {};
    os_sys.n_threads = 0;
}

int32_t os_file_read(void* ctx, os_file_handle h, uint64_t offset, void* buf, uint32_t len, int32_t write_type,
                     os_page_ctl* page_ctl, int32_t spare)
{
    // With no I/O threads configured the request is made synchronous, whatever the caller asked
    // for.
    int32_t wt = global_os_var.n_io_threads != 0 ? write_type : OS_IO_WRITE_SYNC;
    return os_io(ctx, h, offset, buf, len, OS_IO_READ, wt, page_ctl);
}

int32_t os_file_write(void* ctx, os_file_handle h, uint64_t offset, void* buf, uint32_t len, int32_t write_type,
                      os_page_ctl* page_ctl, int32_t spare)
{
    int32_t wt = global_os_var.n_io_threads != 0 ? write_type : OS_IO_WRITE_SYNC;
    return os_io(ctx, h, offset, buf, len, OS_IO_WRITE, wt, page_ctl);
}

// Entry point for both directions. A synchronous request is complete on return; for a queued one,
// 1 only means accepted, and buf and page_ctl must stay valid until a thread has completed it.
int32_t os_io(void* ctx, os_file_handle h, uint64_t offset, void* buf, uint32_t len, uint32_t op_word,
              int32_t write_type, os_page_ctl* page_ctl)
{
    // The low byte of op_word is the operation; the scatter flag is tested separately.
    int32_t op = (int32_t)(op_word & 0xFF);
    int32_t scatter = (op_word & OS_IO_SCATTER) != 0 ? 1 : 0;
    uint32_t ps = page_size();
    // Set when the data goes somewhere other than the page control's own buffer and is not exactly
    // one page, for example 32768 bytes with 8192-byte pages. It selects the multi-page read entry
    // for DFS handles.
    int32_t multi = page_ctl != nullptr && buf != page_ctl->buf && len != ps ? 1 : 0;
    /* Without started threads there is no queue to put a request on. */
    if (write_type == OS_IO_WRITE_SYNC || os_sys.tasks == nullptr) {
        // Scatter requests skip the page call-back, as buf holds pointers and not a page.
        if (scatter)
            return os_io_low(ctx, h, offset, buf, len, op, 1, multi);
        os_io_low(ctx, h, offset, buf, len, op, 0, multi);
        call_page_io(ctx, buf, op == OS_IO_READ && len > ps ? 1 : 0, page_ctl);
        return 1;
    }
    void* req = nullptr;
    // The read is started here in the caller's thread; the I/O thread later only waits for it
    // through dfs_req.
    if (op == OS_IO_READ && is_dfs(h) && os_dfs_file_async_read_by_offset != nullptr) {
        int32_t rc = reinterpret_cast<DfsAsyncReadFn>(os_dfs_file_async_read_by_offset)(global_os_var.dfs_conn, h,
                                                                                         offset, buf, len, &req);
        if (rc < 0) {
            elog_report_ex(ELOG_ERROR, "os_dfs_file_async_read_by_offset error! handle: 0x%x, offset: %lld, %d, "
                                       "[CODE: %d]",
                           (unsigned)h, (long long)offset, (int)len, rc);
            zv_sys_halt("os_dfs_file_async_read_by_offset failed", rc);
        }
        // Success without a request object leaves nothing to wait for, so the page is completed at
        // once and no task is used.
        if (req == nullptr) {
            call_page_io(ctx, buf, len > ps ? 1 : 0, page_ctl);
            return 1;
        }
    }
    bool hook = false;
    // Timing needs the parameter hook and one of three settings: the monitor at 1, a non-zero I/O
    // time-out, or the slow-device check at 1. Otherwise start stays 0, which marks the request as
    // untimed.
    bool timed = para(OS_PARA_ENABLE_MONITOR, &hook) == 1;
    if (hook && !timed)
        timed = para(OS_PARA_IO_TIMEOUT, &hook) != 0 || para(OS_PARA_QSC_SLOW_DEVICE_CHECK, &hook) == 1;
    uint64_t start = hook && timed ? now_us() : 0;
    // May block until a task is free. The task is on no list while it is filled, so the transfer
    // fields need no lock.
    os_io_task* t = take_free_task(page_ctl, start);
    t->write_type = write_type;
    t->op = op;
    t->scatter = scatter;
    t->handle = h;
    t->buf = buf;
    t->offset = offset;
    t->len = len;
    t->dfs_req = req;
    t->multi_page = multi;
    t->ctx = ctx;
    // The atomic counter alternates requests between the queues: starting from 1, they go to
    // queues[0], queues[1], queues[0] and so on, whichever thread sends them.
    int32_t before = os_interlock_inc(&g_queue_counter) - 1;
    os_io_queue* q = (before & 1) != 0 ? &os_sys.queues[0] : &os_sys.queues[1];
    os_mutex2_enter(&q->mutex);
    list_add_head(&q->list, t);
    os_mutex2_exit(&q->mutex);
    // One count per queued task, raised after the insert so that the woken thread finds it.
    os_semaphore_v(&q->sema);
    return 1;
}

// Picks the storage back end from the handle value alone. Every branch returns 1 on success and
// halts on failure, so callers have no error code to handle.
int32_t os_io_low(void* ctx, os_file_handle h, uint64_t offset, void* buf, uint32_t len, int32_t op,
                  int32_t scatter, int32_t multi_page)
{
    if (is_asm(h))
        return os_asm_io_low(ctx, h, offset, buf, len, op, scatter, multi_page);
    if (is_dfs(h))
        return os_dfs_io_low(ctx, h, offset, buf, len, op, scatter, multi_page);
    return os_io_low_real(ctx, h, offset, buf, len, op, scatter, multi_page);
}

int32_t os_io_low_real(void* ctx, os_file_handle h, uint64_t offset, void* buf, uint32_t len, int32_t op,
                       int32_t scatter, int32_t multi_page)
{
    if (scatter) {
        if (scatter_io(h, offset, buf, len, op))
            return 1;
        // Saved first, because the reporting calls may change errno.
        int err = errno;
        elog_fatal_report(ELOG_NO_EID, 0,
                          "os_io_low scatter %s error! err no: %d, handle: %d, offset: %lld, length: %d",
                          op == OS_IO_READ ? "read" : "write", err, (int)h, (long long)offset, (int)len);
        zv_sys_halt("", 0);
    }
    int64_t n = op == OS_IO_READ ? os_pread(h, buf, len, offset) : os_pwrite(h, buf, len, offset, 0);
    // A short transfer counts as a failure just like an error; only the full length is accepted.
    if (n == (int64_t)len)
        return 1;
    int err = errno;
    if (op == OS_IO_READ)
        elog_fatal_report(ELOG_NO_EID, 0,
                          "os_io_low read error! err no: %d, handle: %d, offset: %lld, buffer: 0x%x, length: %d", err,
                          (int)h, (long long)offset, (unsigned)(uintptr_t)buf, (int)len);
    else
        elog_fatal_report(ELOG_NO_EID, 0,
                          "os_io_low write error! err no: %d, handle: %d, offset: %lld, buffer: 0x%x, length: %d",
                          err, (int)h, (long long)offset, (unsigned)(uintptr_t)buf, (int)len);
    // The function has no return after this point and relies on the halt not coming back.
    zv_sys_halt("", 0);
}

int32_t os_asm_io_low(void* ctx, os_file_handle h, uint64_t offset, void* buf, uint32_t len, int32_t op,
                      int32_t scatter, int32_t multi_page)
{
    bool rd = op == OS_IO_READ;
    // ASM entries take one contiguous buffer, so a scatter request stops the process here.
    if (scatter)
        zv_sys_halt(rd ? "scatter_flag, read\n" : "scatter_flag, write\n", 0);
    os_fun_ptr entry = rd ? os_asm_file_async_read_by_offset : os_asm_file_async_write_by_offset;
    // Starts at 0, so a missing entry point is reported below as a transfer of 0 bytes.
    uint32_t bytes = 0;
    int32_t sys_err = 0;
    int32_t code = 0;
    char text[OS_ASM_ERR_TEXT_LEN] = {0};
    if (entry != nullptr) {
        reinterpret_cast<AsmAioFn>(entry)(ctx, global_os_var.asm_conn, h, 0, offset, buf, len, &bytes, 0, &sys_err,
                                          text, &code);
        // Success is judged by the byte count; the entry's return value is not looked at.
        if (bytes == len)
            return 1;
    }
    if (rd)
        elog_fatal_report(ELOG_NO_EID, 0,
                          "os_asm_io_low read error! handle: 0x%x, offset: %lld, buffer: 0x%x, length: %d, read "
                          "bytes: %d, code: %d, last_errno: %d",
                          (unsigned)h, (long long)offset, (unsigned)(uintptr_t)buf, (int)len, (int)bytes, code,
                          sys_err);
    else
        elog_fatal_report(ELOG_NO_EID, 0,
                          "os_asm_io_low write error! handle: 0x%x, offset: %lld, buffer: 0x%x, length: %d, write "
                          "bytes: %d, code: %d, last_errno: %d",
                          (unsigned)h, (long long)offset, (unsigned)(uintptr_t)buf, (int)len, (int)bytes, code,
                          sys_err);
    // Only a write can need new space, so the extra hint is limited to that direction.
    if (!rd && code == kAsmOutOfSpace)
        elog_fatal_report(ELOG_NO_EID, 0, "ASM disk may be out of space, please check and try again.");
    zv_sys_halt("", 0);
}

int32_t os_dfs_io_low(void* ctx, os_file_handle h, uint64_t offset, void* buf, uint32_t len, int32_t op,
                      int32_t scatter, int32_t multi_page)
{
    void* conn = global_os_var.dfs_conn;
    if (op == OS_IO_READ) {
        // The multi-page entry is optional; without it a large read uses the ordinary one.
        os_dfs_file_read_t rd = multi_page && os_dfs_file_read_for_multi_page != nullptr
                                    ? reinterpret_cast<os_dfs_file_read_t>(os_dfs_file_read_for_multi_page)
                                    : os_dfs_file_read_by_offset;
        int32_t rc = rd != nullptr ? rd(conn, h, offset, buf, len, -1) : OS_FILE_ERR_OPEN;
        if (rc >= 0)
            return 1;
        elog_report_ex(ELOG_ERROR,
                       "os_dfs_io_low->os_dfs_file_read_by_offset error! handle: 0x%x, offset:%lld, length:%d, "
                       "[CODE: %d]",
                       (unsigned)h, (long long)offset, (int)len, rc);
        zv_sys_halt("os_dfs_io_low read failed", rc);
    }
    // The flush entry is preferred for writes, as it also takes a page word and a checksum; the
    // plain write below is used when it is absent.
    if (os_dfs_file_flush != nullptr) {
        const uint8_t* p = static_cast<const uint8_t*>(buf);
        uint64_t word = 0;
        uint32_t sum = 0;
        // The word occupies bytes 28 to 35 of the page, hence the minimum of 36; a shorter buffer
        // passes 0.
        if (len >= 36)
            memcpy(&word, p + 28, sizeof word);
        bool have = false;
        // The header fields read below take bytes 0 to 7. Without a parameter hook para returns 0
        // and no checksum is made.
        if (len >= 8 && para(OS_PARA_DFS_PAGE_FLUSH_VALIDATE, &have) != 0) {
            uint16_t a = 0;
            uint16_t b = 0;
            uint32_t no = 0;
            memcpy(&a, p, 2);
            memcpy(&b, p + 2, 2);
            memcpy(&no, p + 4, 4);
            // The page with both leading fields 0 and number 1 is written with checksum 0; all
            // others get a computed one.
            bool first_page = a == 0 && b == 0 && no == 1;
            if (!first_page)
                sum = os_file_gen_page_checksum_for_dfs(buf, 0, page_size());
        }
        int32_t rc = reinterpret_cast<DfsFlushFn>(os_dfs_file_flush)(conn, h, offset, buf, len, word, sum);
        if (rc >= 0)
            return 1;
        elog_report_ex(ELOG_ERROR,
                       "os_dfs_io_low->os_dfs_file_flush error! handle: 0x%x, offset:%lld, length:%d, [CODE: %d]",
                       (unsigned)h, (long long)offset, (int)len, rc);
        zv_sys_halt("os_dfs_io_low write failed", rc);
    }
    int32_t rc = os_dfs_file_write_by_offset != nullptr ? os_dfs_file_write_by_offset(conn, h, offset, len, buf, 1)
                                                        : OS_FILE_ERR_OPEN;
    if (rc >= 0)
        return 1;
    elog_report_ex(ELOG_ERROR,
                   "os_dfs_io_low->os_dfs_file_write_by_offset error! handle: 0x%x, offset:%lld, length:%d, "
                   "[CODE: %d]",
                   (unsigned)h, (long long)offset, (int)len, rc);
    zv_sys_halt("os_dfs_io_low write failed", rc);
}

// Runs the host's call-back for a finished transfer. It must come before return_task, which clears
// page_ctl and lets the task be reused.
int32_t os_io_complete(void* ctx, os_io_task* t)
{
    // A scatter request completes as a whole through its own hook, which receives the task itself.
    if (t->scatter) {
        auto fn = reinterpret_cast<AsyncDoneFn>(global_os_hook.slot[OS_HOOK_IO_COMPLETE]);
        if (fn != nullptr)
            fn(t->buf, t->len, t);
        return 1;
    }
    // discard is set under this mutex by another thread, so it is read under it too. The call-back
    // runs outside, so it does not hold up other users of the pool.
    os_mutex2_enter(&os_sys.free_mutex);
    int32_t discard = t->discard;
    os_mutex2_exit(&os_sys.free_mutex);
    if (discard == 0 && (t->write_type == OS_IO_WRITE_PAGE || global_os_var.n_io_threads == 0))
        call_page_io(ctx, t->buf, t->len > page_size() ? 1 : 0, t->page_ctl);
    return 1;
}

void* os_io_thread(void* queue)
{
    os_thread_vtab_reg_ex(nullptr, kThreadName, "os io thread", -1, __FILE__, __LINE__);
    void* tasks[kAsmTasksPerThread] = {nullptr};
    bool made = false;
    // Both entry points are needed to create the tasks, and made remembers whether there is
    // anything to free after the loop.
    if (os_buf4_check_code != nullptr && os_asm_io_tsk_create != nullptr) {
        for (void*& t : tasks)
            t = reinterpret_cast<AsmTaskCreateFn>(os_asm_io_tsk_create)(os_buf4_check_code);
        made = true;
    }
    os_io_thread_sema(static_cast<os_io_queue*>(queue));
    if (made && os_asm_io_tsk_free_real != nullptr)
        for (void* t : tasks)
            if (t != nullptr)
                reinterpret_cast<AsmTaskFreeFn>(os_asm_io_tsk_free_real)(t);
    os_thread_exit_ex(nullptr);
    /* Counted as ended only now: after this the thread touches nothing the stopping side
     * frees or a host may change. */
    os_mutex2_enter(&os_sys.mutex);
    os_sys.n_ended++;
    os_mutex2_exit(&os_sys.mutex);
    return nullptr;
}

// Serves one queue until stop is set: take the oldest request, transfer it or wait for it,
// complete it, time it, return the task.
void os_io_thread_sema(os_io_queue* q)
{
    for (;;) {
        os_semaphore_p(&q->sema);
        // Tested right after waking, because at shutdown the semaphore is raised without a task
        // behind it.
        if (os_interlock_read(&os_sys.stop))
            return;
        auto cond = reinterpret_cast<CondTestFn>(global_os_hook.slot[OS_HOOK_COND_TEST]);
        // While the host's hook answers non-zero the thread holds off, and the request stays in
        // the queue.
        while (cond != nullptr && cond(32) != 0)
            os_thread_sleep_low(100);
        os_mutex2_enter(&q->mutex);
        os_io_task* t = list_take_tail(&q->list);
        os_mutex2_exit(&q->mutex);
        if (t == nullptr)
            continue;
        // os_io already started this read, so only its end is awaited; transferring again would do
        // the work twice.
        if (t->dfs_req != nullptr) {
            int32_t rc = os_dfs_file_async_wait == nullptr
                             ? OS_FILE_ERR_OPEN
                             : reinterpret_cast<DfsAsyncWaitFn>(os_dfs_file_async_wait)(global_os_var.dfs_conn,
                                                                                        t->handle, t->dfs_req);
            if (rc < 0) {
                elog_report_ex(ELOG_ERROR, "os_dfs_file_async_wait error! handle: 0x%x, offset: %lld, %d, [CODE: %d]",
                               (unsigned)t->handle, (long long)t->offset, (int)t->len, rc);
                zv_sys_halt("os_dfs_file_async_wait failed", rc);
            }
        } else {
            os_io_low(t->ctx, t->handle, t->offset, t->buf, t->len, t->op, t->scatter, t->multi_page);
        }
        os_io_complete(t->ctx, t);
        os_mutex2_enter(&os_sys.free_mutex);
        // Copied under the mutex and before return_task, which resets both fields.
        uint64_t start = t->start_us;
        os_page_ctl* pc = t->page_ctl;
        os_mutex2_exit(&os_sys.free_mutex);
        if (start > 0) {
            uint64_t end = now_us();
            os_mutex2_enter(&os_sys.free_mutex);
            // Has to be stored before return_task, which works out the elapsed time from it.
            t->end_us = end;
            os_mutex2_exit(&os_sys.free_mutex);
            // Times are in microseconds and the message in milliseconds: 2500400 is printed as
            // 2500.
            if (pc != nullptr && end > start && end - start > OS_IO_SLOW_US)
                elog_warn_report(OS_EID_SLOW_IO, 0, "page[%d, %d, %d] disk IO uses %dms", (int)pc->part1,
                                 (int)pc->part2, (int)pc->page_no, (int)((end - start) / 1000));
        }
        return_task(t);
    }
}

// Moves a node from the free list to the end of the pending list, filled with the given values.
// Returns null when the layer is not set up or no node is free; it does not wait. The returned
// node stays linked in the pending list.
os_io_pwr_node* os_io_pwr_task_gen(uint16_t v1, uint16_t v2, uint32_t v3, uint64_t v4, uint8_t len,
                                   const void* data)
{
    if (os_sys.pwr_nodes == nullptr)
        return nullptr;
    os_mutex2_enter(&os_sys.mutex);
    os_io_pwr_node* n = list_take_head(&os_sys.pwr_free);
    if (n == nullptr) {
        os_mutex2_exit(&os_sys.mutex);
        return nullptr;
    }
    n->v1 = v1;
    n->v2 = v2;
    n->v3 = v3;
    n->v4 = v4;
    n->len = len;
    // Two lengths are special: 0 copies 4 bytes and 255 copies none, while 10 copies 10. The node
    // keeps the original len, and the copy is capped at the size of its data area.
    size_t copy = len == 0 ? 4 : len == 255 ? 0 : len;
    if (copy > OS_IO_PWR_DATA_MAX)
        copy = OS_IO_PWR_DATA_MAX;
    if (copy > 0 && data != nullptr)
        memcpy(n->data, data, copy);
    // The event is set only when the list goes from empty to non-empty. Testing and adding under
    // one lock keeps that transition from being missed.
    bool was_empty = os_sys.pwr_pending.len == 0;
    list_add_tail(&os_sys.pwr_pending, n);
    if (was_empty)
        os_event2_set(&os_sys.pwr_event);
    os_mutex2_exit(&os_sys.mutex);
    return n;
}

// Copies all values under one hold of the lock, so they belong together; null pointers are
// skipped. last_us and cur_us are sums over a period, not averages.
int32_t os_io_statistics_get(uint64_t* count, uint64_t* total_us, uint32_t* period, uint64_t* last_us,
                             uint64_t* cur_us)
{
    // The mutex exists only while the pool does.
    bool on = os_sys.tasks != nullptr;
    if (on)
        os_mutex2_enter(&os_sys.free_mutex);
    if (count != nullptr)
        *count = os_sys.n_timed;
    if (total_us != nullptr)
        *total_us = os_sys.total_us;
    if (period != nullptr)
        *period = os_sys.period;
    if (last_us != nullptr)
        *last_us = os_sys.last_period_us;
    if (cur_us != nullptr)
        *cur_us = os_sys.cur_period_us;
    if (on)
        os_mutex2_exit(&os_sys.free_mutex);
    return 0;
}

// Lists the addresses of pages whose request has run for at least threshold_us and reports the
// longest such time, 0 if there is none. Addresses are copied, so they stay usable after the tasks
// move on. The array follows the rules of arr_push.
os_io_page_addr* os_io_timeout_page_get(uint64_t threshold_us, uint32_t* cap, uint32_t* count,
                                        os_io_page_addr* arr, uint64_t* longest_us)
{
    os_io_page_addr* own = arr;
    uint64_t now = now_us();
    uint64_t longest = 0;
    if (os_sys.tasks != nullptr && cap != nullptr && count != nullptr) {
        os_mutex2_enter(&os_sys.free_mutex);
        for (uint32_t i = 0; i < os_sys.n_tasks; i++) {
            const os_io_task& t = os_sys.tasks[i];
            if (t.page_ctl == nullptr)
                continue;
            // now was read before the lock was taken, so a request may have started after it; the
            // test keeps the unsigned difference from wrapping. With now 5000 and a start of 2000
            // the result is 3000.
            uint64_t ran = now > t.start_us ? now - t.start_us : 0;
            if (ran < threshold_us)
                continue;
            arr = arr_push(arr, own, cap, count, os_io_page_addr{t.page_ctl->part1, t.page_ctl->part2,
                                                                 t.page_ctl->page_no});
            if (ran > longest)
                longest = ran;
        }
        os_mutex2_exit(&os_sys.free_mutex);
    }
    if (longest_us != nullptr)
        *longest_us = longest;
    return arr;
}

os_page_ctl** os_io_writing_page_get(uint32_t* cap, uint32_t* count, os_page_ctl** arr)
{
    if (cap == nullptr || count == nullptr)
        return arr;
    // Pages being written only; os_local_io_page_get includes those being read. Either way the
    // status may change once the lock is released.
    return pages_with_status(cap, count, arr, false);
}

os_page_ctl** os_local_io_page_get(uint32_t* cap, uint32_t* count, os_page_ctl** arr)
{
    if (cap == nullptr || count == nullptr)
        return arr;
    return pages_with_status(cap, count, arr, true);
}

// Compares pointers, not page numbers. Only queued requests use tasks, so a page in a synchronous
// transfer is not found.
int32_t os_page_is_local_io(const os_page_ctl* page_ctl)
{
    if (os_sys.tasks == nullptr || page_ctl == nullptr)
        return 0;
    int32_t found = 0;
    os_mutex2_enter(&os_sys.free_mutex);
    for (uint32_t i = 0; i < os_sys.n_tasks && !found; i++)
        found = os_sys.tasks[i].page_ctl == page_ctl ? 1 : 0;
    os_mutex2_exit(&os_sys.free_mutex);
    return found;
}

// Counts tasks with a page control; queued requests without one are not included.
int32_t os_io_page_num_get(void)
{
    if (os_sys.tasks == nullptr)
        return 0;
    int32_t n = 0;
    os_mutex2_enter(&os_sys.free_mutex);
    for (uint32_t i = 0; i < os_sys.n_tasks; i++)
        if (os_sys.tasks[i].page_ctl != nullptr)
            n++;
    os_mutex2_exit(&os_sys.free_mutex);
    return n;
}

// Marks the first busy task so that its I/O seems never to end: os_io_complete skips the page
// call-back and return_task keeps the task out of the pool, which is one smaller from then on.
// Returns 0 in every case; the outcome is only printed.
int32_t os_io_timeout_simulation(void)
{
    if (os_sys.tasks == nullptr) {
        aq_fprintf_inner(stderr, "simulation failed\n");
        return 0;
    }
    os_page_ctl* pc = nullptr;
    os_mutex2_enter(&os_sys.free_mutex);
    for (uint32_t i = 0; i < os_sys.n_tasks; i++) {
        if (os_sys.tasks[i].page_ctl != nullptr) {
            os_sys.tasks[i].discard = 1;
            pc = os_sys.tasks[i].page_ctl;
            // One task per call is enough; a further call may hit the same one while its page_ctl
            // is set.
            break;
        }
    }
    os_mutex2_exit(&os_sys.free_mutex);
    if (pc != nullptr)
        aq_fprintf_inner(stderr, "page:(%d, %d, %d), status:(%d) simulation io timeout discard\n", (int)pc->part1,
                         (int)pc->part2, (int)pc->page_no, (int)os_interlock_read(&pc->status));
    else
        aq_fprintf_inner(stderr, "simulation failed\n");
    return 0;
}

} // extern "C"
