// Thread creation, identity, sleeping and per-thread information.
#include "os/thread.h"

#include <errno.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <mutex>
#include <new>
#include <type_traits>

#include "errlog/elog.h"
#include "os/mutex.h"
#include "os/os_var.h"
#include "os/sysinfo.h"
#include "util/aq_print.h"
#include "util/dlink.h"

namespace rvi::os_detail {

namespace {

// Starts threads, keeps a record of the running ones and gives each thread a slot for its own
// information record. The public creators reduce a name to a kind letter, which decides stack size
// and processor choice, and meet in one worker routine. That routine links a start box into a live
// list under a mutex; the new thread waits on the same mutex, runs the caller's function and
// removes its box on the way out. The liveness query reads this list instead of the handle. The
// session functions at the end work on a record that the calling thread must have registered
// first.
const char* const kWorkerNames[] = {"uthr_worker_thread", "uthr_task_thread",   "uthr_db_thread",
                                    "lthd_worker_thread", "pthd_worker_thread", "ethd_worker_thread"};

} // namespace

// Matches by substring, so "uthr_db_thread_3" also counts as 'W'. A null name, or one that matches
// nothing, gives 'X'.
char thread_kind(const char* name, bool joinable)
{
    if (name == nullptr)
        return 'X';
    // Joinable threads are compared with the first five names, so "ethd_worker_thread" gives 'W'
    // only for a detached thread. The order of the name table therefore matters.
    size_t n = joinable ? 5 : 6;
    for (size_t i = 0; i < n; i++) {
        if (strstr(name, kWorkerNames[i]) != nullptr)
            return 'W';
    }
    if (strstr(name, "os_io") != nullptr)
        return 'I';
    return 'X';
}

// The configured size, held in units of 1024 bytes, applies to kind 'W'; other kinds get the fixed
// size. The result is rounded down to a multiple of 1024.
size_t thread_stack_size(char kind)
{
    size_t bytes = OS_THREAD_STACK_OTHER;
    if (kind == 'W')
        bytes = (size_t)(uint32_t)global_os_var.worker_stack_kb * 1024;
    return bytes / 1024 * 1024;
}

// Chooses the processor for a new thread, or -1 for no binding. It advances the counters in st, so
// the caller must hold the lock that guards them, and ncpu must be the real processor count.
int32_t pick_cpu(cpu_bind_state* st, char kind, int32_t explicit_cpu, int32_t cpu_percent, int32_t ncpu)
{
    bool has_explicit = explicit_cpu != OS_THREAD_NO_CPU;
    if (!has_explicit && cpu_percent == 0)
        return -1;
    // Reached only with an explicit processor. One percent keeps the computation below meaningful
    // while the explicit choice still decides the result.
    if (cpu_percent == 0)
        cpu_percent = 1;
    // Rounds to the nearest whole processor: 50 percent of 8 gives (400 + 50) / 100 = 4, while 10
    // percent of 1 gives 0 and is raised to 1, which also keeps the modulo below from dividing by
    // zero.
    int32_t usable = (cpu_percent * ncpu + 50) / 100;
    if (usable < 1)
        usable = 1;
    if (kind == 'W') {
        // Workers are dealt out in turn: with 4 usable processors they get 0, 1, 2, 3, then 0
        // again. An explicitly placed worker advances the counter too.
        int32_t old = st->workers++;
        return has_explicit ? explicit_cpu : old % usable;
    }
    // When the whole machine may be used, threads other than workers stay unbound, even if a
    // processor was asked for, and no counter moves.
    if (usable == ncpu)
        return -1;
    // Kinds 'I' and others share one rotation through the sum of their counters, so an 'I' thread
    // followed by an 'X' thread lands on neighbouring processors.
    int32_t cpu = has_explicit ? explicit_cpu : (st->io + st->other) % usable;
    if (kind == 'I')
        st->io++;
    else
        st->other++;
    return cpu;
}

// Reduces a mask to one number, looking only at the first word that is not zero. The result is the
// highest processor set in that word: if words[1] is 0x4 and words[0] is 0, it is 64 + 2 = 66.
int32_t affinity_from_mask(const uint64_t words[16])
{
    int k = 0;
    uint64_t w = 0;
    for (k = 0; k < 16; k++) {
        w = words[k];
        if (w != 0)
            break;
    }
    if (w == 0)
        return 959; // empty mask
    // The two lowest bits of the word both set are reported as 0xFFFF instead of a processor
    // number.
    if ((w & 3u) == 3u)
        return 0xFFFF;
    return 64 * k + (63 - __builtin_clzll(w));
}

} // namespace rvi::os_detail

namespace {

using rvi::os_detail::cpu_bind_state;

os_thread_create_fn g_create_fn = nullptr; // null: the thread library's

// The locks and the list below live in static storage and have no destructor to run: a
// detached thread may end after the library's static objects were destroyed, and unloading the
// library (dlclose) leaves nothing of them behind on the heap.
static_assert(std::is_trivially_destructible_v<std::mutex>);

// Processor-binding state of the detached and of the joinable creator.
int32_t g_ncpu = 0;
constinit std::mutex g_bind_mutex;
// Separate counters, so detached and joinable threads each go through the processors from 0,
// independently of one another. Both are guarded by g_bind_mutex.
cpu_bind_state g_bind_detached;
cpu_bind_state g_bind_joinable;

// What a thread started here begins with; it stays, linked into the live list, until the thread
// leaves its start routine.
struct start_box {
    os_thread_start_fn start;
    void* arg;
    // Filled in by the creator once the thread exists, while g_live_mutex is still held; until
    // then it is OS_THREAD_INVALID.
    pthread_t th;
    start_box* prev;
    start_box* next;
};

// Threads started here that have not yet left their start routine.  Lets os_thread_is_alive
// answer without touching a handle whose thread may be gone (and whose memory may be freed).
// Under g_live_mutex.
constinit std::mutex g_live_mutex;
start_box* g_live = nullptr;

// Inserts at the head in constant time. The caller holds g_live_mutex.
void link_live(start_box* b)
{
    b->prev = nullptr;
    b->next = g_live;
    if (g_live != nullptr)
        g_live->prev = b;
    g_live = b;
}

void unlink_live(start_box* b)
{
    rvi::util::dlink_unlink(g_live, b);
}

// Owns the box for the life of the start routine. Unlinking comes before the delete, so a walk of
// the list under the mutex cannot meet freed memory.
struct live_guard {
    start_box* box;
    ~live_guard()
    {
        {
            std::lock_guard<std::mutex> lk(g_live_mutex);
            unlink_live(box);
        }
        delete box;
    }
};

void* thread_trampoline(void* p)
{
    auto* box = static_cast<start_box*>(p);
    // Waits for the creator to have recorded this thread, then runs; the record goes when the
    // start routine returns or the thread exits.
    {
        // The creator holds this mutex from before the create call until the box is linked.
        // Without the wait, a short thread could unlink and delete its box before it was ever in
        // the list.
        std::lock_guard<std::mutex> lk(g_live_mutex);
    }
    live_guard guard{box};
    return box->start(box->arg);
}

// One attribute step failed: halt, or report on standard error.
pthread_t attr_fail(int32_t halt, const char* halt_fmt, const char* text, int e)
{
    if (halt)
        rvi::os_detail::lock_halt_code(halt_fmt, e);
    errno = e;
    perror(text);
    return OS_THREAD_INVALID;
}

// Returns the handle, or OS_THREAD_INVALID on failure when halt is 0. Every way out after a
// successful init destroys the attributes, and the two mutexes are taken one after the other,
// never nested.
pthread_t create_worker(os_thread_start_fn start, void* arg, int32_t* out_id, char kind, int32_t halt,
                        int32_t cpu, bool joinable)
{
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc != 0)
        return attr_fail(halt, "pthread_attr_init error in os_thread_create with errno %d",
                         "pthread_attr_init error in os_thread_create!", rc);

    int32_t bind;
    {
        // Creation is rare: one small lock keeps the counters whole.
        std::lock_guard<std::mutex> lk(g_bind_mutex);
        // The processor count is read once, at the first creation, and reused from then on; later
        // changes to the machine or container are not noticed.
        if (g_ncpu == 0)
            g_ncpu = cpu_get_cpu_num();
        int32_t percent = global_os_var.cpu_percent;
        // The 16-bit mask turns a choice of -1 into 0xFFFF before it is compared with
        // OS_THREAD_NO_CPU. Joinable threads never carry an explicit processor.
        bind = rvi::os_detail::pick_cpu(joinable ? &g_bind_joinable : &g_bind_detached, kind,
                                        joinable ? OS_THREAD_NO_CPU : (cpu & 0xFFFF), percent, g_ncpu);
    }
    if (bind >= 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (bind < CPU_SETSIZE)
            CPU_SET(bind, &set);
        // Binding is optional: if the mask is refused, the attributes are built anew without it
        // and the thread is created unbound. This must precede the stack and detach settings,
        // which a new init would lose.
        if (pthread_attr_setaffinity_np(&attr, sizeof set, &set) != 0) {
            pthread_attr_destroy(&attr);
            if ((rc = pthread_attr_init(&attr)) != 0)
                return attr_fail(halt, "pthread_attr_init error in os_thread_create with errno %d",
                                 "pthread_attr_init error in os_thread_create!", rc);
        }
    }

    if ((rc = pthread_attr_setstacksize(&attr, rvi::os_detail::thread_stack_size(kind))) != 0) {
        pthread_attr_destroy(&attr);
        return attr_fail(halt, "pthread_attr_setstacksize error in os_thread_create with errno %d",
                         "pthread_attr_setstacksize error in os_thread_create!", rc);
    }
    rc = pthread_attr_setdetachstate(&attr, joinable ? PTHREAD_CREATE_JOINABLE : PTHREAD_CREATE_DETACHED);
    if (rc != 0) {
        pthread_attr_destroy(&attr);
        return attr_fail(halt, "pthread_attr_setdetachstate error in os_thread_create with errno %d",
                         "pthread_attr_setdetachstate error in os_thread_create!", rc);
    }

    os_thread_create_fn create = g_create_fn != nullptr ? g_create_fn : pthread_create;
    auto* box = new (std::nothrow) start_box{start, arg, OS_THREAD_INVALID, nullptr, nullptr};
    pthread_t th = OS_THREAD_INVALID;
    if (box == nullptr) {
        rc = ENOMEM;
    } else {
        for (int tries = 0;; tries++) {
            {
                std::lock_guard<std::mutex> lk(g_live_mutex);
                // The new thread may start at once, but it stops at the mutex in thread_trampoline
                // until this block ends.
                rc = create(&th, &attr, thread_trampoline, box);
                if (rc == 0) {
                    box->th = th;
                    link_live(box);
                }
            }
            // Only EAGAIN, a temporary lack of resources, is retried: up to 50 times with 10 ms
            // between attempts, about half a second in all. The mutex is free during the sleep, so
            // other threads can start and finish.
            if (rc != EAGAIN || tries >= 50)
                break;
            os_thread_sleep(10);
        }
        // On failure the trampoline never ran, so the box still belongs to the creator. After
        // success it belongs to the new thread and may already be gone.
        if (rc != 0)
            delete box;
    }
    pthread_attr_destroy(&attr);

    if (rc != 0) {
        if (halt)
            rvi::os_detail::lock_halt_code("pthread_create error in os_thread_create with errno %d", rc);
        if (joinable) {
            aq_fprintf_inner(stderr, "pthread_create error in os_thread create with %d!", rc);
        } else {
            errno = rc;
            perror("pthread_create error in os_thread_create!");
        }
        return OS_THREAD_INVALID;
    }
    // The id is the low 32 bits of the handle, not the kernel thread id that os_thread_self_id
    // gives. The thread may already be running when it is stored.
    if (out_id != nullptr)
        *out_id = (int32_t)(uint64_t)th;
    return th;
}

pthread_t create_named(os_thread_start_fn start, void* arg, int32_t* out_id, const char* name, int32_t halt,
                       int32_t cpu, bool joinable)
{
    char kind = rvi::os_detail::thread_kind(name, joinable);
    pthread_t th = joinable ? os_thread_create_low2_ex(start, arg, out_id, kind, halt)
                            : os_thread_create_low2(start, arg, out_id, kind, halt, cpu);
    if (th == OS_THREAD_INVALID) {
        elog_report_ex(ELOG_FATAL, "Fail to create thread %s", name != nullptr ? name : "");
        return OS_THREAD_INVALID;
    }
    if (out_id != nullptr)
        *out_id = (int32_t)(uint64_t)th;
    return th;
}

// Gives the calling thread's record, or null when the information is switched off or nothing was
// registered. The thrd_ accessors rely on that null to become no-ops.
thrd_info* current_info()
{
    if (global_os_var.thrd_info_on == 0)
        return nullptr;
    return static_cast<thrd_info*>(pthread_getspecific((pthread_key_t)global_os_var.worker_index));
}

} // namespace

extern "C" {

pthread_t os_thread_create(os_thread_start_fn start, void* arg, int32_t* out_id, const char* name)
{
    return os_thread_create_low(start, arg, out_id, name, 1, OS_THREAD_NO_CPU);
}

pthread_t os_thread_create_2(os_thread_start_fn start, void* arg, int32_t* out_id, const char* name)
{
    return os_thread_create_low(start, arg, out_id, name, 0, OS_THREAD_NO_CPU);
}

pthread_t os_thread_create_with_cpu_bind(void* sel_arg, void* hook_arg, os_thread_start_fn start, void* arg,
                                         int32_t* out_id, const char* name)
{
    using select_fn = int32_t (*)(void*, void*);
    // Without a hook the choice is -1, which create_worker masks to 0xFFFF.
    auto select = reinterpret_cast<select_fn>(global_os_hook.slot[OS_HOOK_CPU_CHOOSE]);
    int32_t cpu = select != nullptr ? select(sel_arg, hook_arg) : -1;
    return os_thread_create_low(start, arg, out_id, name, 1, cpu);
}

pthread_t os_thread_create_low(os_thread_start_fn start, void* arg, int32_t* out_id, const char* name,
                               int32_t halt, int32_t cpu)
{
    return create_named(start, arg, out_id, name, halt, cpu, false);
}

pthread_t os_thread_create_low2(os_thread_start_fn start, void* arg, int32_t* out_id, char kind, int32_t halt,
                                int32_t cpu)
{
    return create_worker(start, arg, out_id, kind, halt, cpu, false);
}

pthread_t os_thread_create_2_ex(os_thread_start_fn start, void* arg, int32_t* out_id, const char* name)
{
    return os_thread_create_low_ex(start, arg, out_id, name, 0);
}

pthread_t os_thread_create_low_ex(os_thread_start_fn start, void* arg, int32_t* out_id, const char* name,
                                  int32_t halt)
{
    return create_named(start, arg, out_id, name, halt, OS_THREAD_NO_CPU, true);
}

pthread_t os_thread_create_low2_ex(os_thread_start_fn start, void* arg, int32_t* out_id, char kind,
                                   int32_t halt)
{
    return create_worker(start, arg, out_id, kind, halt, OS_THREAD_NO_CPU, true);
}

// Null restores pthread_create. The return value is never null, so it can be passed back later. A
// replacement must start the routine on another thread: the caller holds g_live_mutex, which the
// trampoline also locks.
os_thread_create_fn os_thread_set_create_fn(os_thread_create_fn fn)
{
    os_thread_create_fn old = g_create_fn != nullptr ? g_create_fn : pthread_create;
    g_create_fn = fn;
    return old;
}

// Works only for handles from the joinable (_ex) creators. It returns the pthread_join error code,
// 0 on success, and drops the thread's own result.
int32_t os_thread_join(pthread_t th, void*)
{
    return pthread_join(th, nullptr);
}

int32_t os_thread_self_id(void)
{
    return (int32_t)syscall(SYS_gettid);
}

void os_thread_exit_ex(void* host_arg)
{
    using exit_fn = void (*)(void*, int32_t);
    auto hook = reinterpret_cast<exit_fn>(global_os_hook.slot[OS_HOOK_THREAD_EXIT]);
    if (hook != nullptr)
        hook(host_arg, os_thread_self_id());
}

void os_thread_end(void) {}

int32_t os_thread_set_priority(pthread_t, int32_t)
{
    return 1;
}

void os_thread_sleep_low(uint32_t ms)
{
    if (ms == 0) {
        sched_yield();
        return;
    }
    // Splits the time as nanosleep requires, with nanoseconds below one billion: 1500 ms becomes 1
    // s and 500000000 ns.
    struct timespec ts = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

void os_thread_sleep(uint32_t ms)
{
    os_thread_sleep_low(ms);
}

void os_thread_sleep_us(uint32_t us)
{
    if (us == 0) {
        sched_yield();
        return;
    }
    struct timespec ts = {(time_t)(us / 1000000), (long)(us % 1000000) * 1000L};
    nanosleep(&ts, nullptr);
}

int32_t os_thread_is_alive(pthread_t th)
{
    // The caller is alive by definition, which also covers threads not started here, such as the
    // main thread. Asked about from elsewhere, those give 0 because they have no box.
    if (pthread_equal(th, pthread_self()))
        return 1;
    std::lock_guard<std::mutex> lk(g_live_mutex);
    for (const start_box* b = g_live; b != nullptr; b = b->next)
        if (pthread_equal(b->th, th))
            return 1;
    return 0;
}

// Holding both locks across a fork keeps the child from inheriting one locked by a thread that
// does not exist there, or a half-changed list. os_thread_fork_give must follow in parent and
// child alike.
void os_thread_fork_take(void)
{
    g_bind_mutex.lock();
    g_live_mutex.lock();
}

void os_thread_fork_give(void)
{
    g_live_mutex.unlock();
    g_bind_mutex.unlock();
}

int32_t os_thread_sigmask(int how, const sigset_t* set, sigset_t* old)
{
    pthread_sigmask(how, set, old);
    return 0;
}

void* os_thread_vtab_reg_ex(void* host_arg, const char* name, const char* text, int64_t reg_val,
                            const char* file, int32_t line)
{
    if (name != nullptr) {
        char comm[16];
        // The kernel keeps 16 bytes including the terminator, so "uthr_worker_thread" becomes
        // "uthr_worker_thr". The name is set on the calling thread.
        snprintf(comm, sizeof comm, "%s", name);
        prctl(PR_SET_NAME, comm, 0, 0, 0);
    }
    using reg_fn = void* (*)(void*, const char*, const char*, const char*, int32_t);
    using reg2_fn = void (*)(void*, int64_t);
    auto reg = reinterpret_cast<reg_fn>(global_os_hook.slot[OS_HOOK_THREAD_REG]);
    if (reg == nullptr)
        return nullptr;
    void* ret = reg(host_arg, name, text, file, line);
    auto reg2 = reinterpret_cast<reg2_fn>(global_os_hook.slot[OS_HOOK_THREAD_REG2]);
    // The second hook receives what the first returned; a reg_val of -1 means there is nothing to
    // pass on.
    if (reg_val != -1 && reg2 != nullptr)
        reg2(ret, reg_val);
    return ret;
}

// Gives -1 if the attributes cannot be read and 0xFFFF if the mask cannot; affinity_from_mask can
// also return 0xFFFF, so that value alone does not prove a failure.
int32_t os_thread_getaffinity(void)
{
    pthread_t self = pthread_self();
    pthread_attr_t attr;
    if (pthread_getattr_np(self, &attr) != 0) {
        aq_fprintf_inner(stderr, "pthread_id: %ld, pthread_getattr_np failed\n", (long)self);
        return -1;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    int rc = pthread_attr_getaffinity_np(&attr, sizeof set, &set);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        aq_fprintf_inner(stderr, "pthread_id: %ld, pthread_attr_getaffinity_np failed\n", (long)self);
        return 0xFFFF;
    }
    uint64_t words[16];
    static_assert(sizeof words == sizeof set, "a 1024-bit processor mask");
    memcpy(words, &set, sizeof words);
    return rvi::os_detail::affinity_from_mask(words);
}

int32_t os_tls_alloc_key(pthread_key_t* key)
{
    // No destructor is registered, so a value still stored when a thread ends is not freed by the
    // key.
    return pthread_key_create(key, nullptr) == 0 ? 0 : -119;
}

int32_t os_tls_free_key(pthread_key_t key)
{
    return pthread_key_delete(key) == 0 ? 0 : -120;
}

int32_t os_tls_set_value(pthread_key_t key, void* value)
{
    return pthread_setspecific(key, value) == 0 ? 0 : -121;
}

void* os_tls_get_value(pthread_key_t key)
{
    return pthread_getspecific(key);
}

void thrd_enable(void)
{
    global_os_var.thrd_info_on = 1;
}
void thrd_disable(void)
{
    global_os_var.thrd_info_on = 0;
}

thrd_info* thrd_info_lookup(void)
{
    return current_info();
}

// Stores only the pointer, so rec must stay valid until thrd_info_reset or the end of the thread.
// A null rec empties the slot, and while the information is off nothing is stored and 0 is
// returned.
int32_t thrd_info_init(void* owner, thrd_info* rec)
{
    if (global_os_var.thrd_info_on == 0)
        return 0;
    if (rec != nullptr) {
        memset(rec, 0, sizeof *rec);
        rec->sess_id = -1;
        rec->thread_id = os_thread_self_id();
        rec->flag = 'N';
        rec->owner = owner;
        rec->pha = nullptr;
    }
    return os_tls_set_value((pthread_key_t)global_os_var.worker_index, rec);
}

// Does not look at the on/off switch, so a record registered earlier can still be detached after
// thrd_disable.
void thrd_info_reset(void)
{
    os_tls_set_value((pthread_key_t)global_os_var.worker_index, nullptr);
}

void thrd_set_sessid_low(thrd_info* rec, void* sess)
{
    // The value -1 stands for no session: the id is cleared but the time zone is kept. Any other
    // pointer is read as a thrd_sess_head and must not be null.
    if (sess == (void*)-1) {
        rec->sess_id = -1;
        return;
    }
    const auto* head = static_cast<const thrd_sess_head*>(sess);
    rec->sess_id = head->sess_id;
    rec->time_zone = head->time_zone;
}

void thrd_set_sessid(void* sess)
{
    if (thrd_info* rec = current_info())
        thrd_set_sessid_low(rec, sess);
}

void thrd_reset_sessid(void)
{
    thrd_set_sessid((void*)-1);
}

int64_t thrd_get_sessid(void)
{
    thrd_info* rec = current_info();
    return rec != nullptr ? rec->sess_id : -1;
}

void thrd_set_local_time_zone(int16_t minutes)
{
    if (thrd_info* rec = current_info())
        rec->time_zone = minutes;
}

void* thrd_get_pha(void)
{
    thrd_info* rec = current_info();
    return rec != nullptr ? rec->pha : nullptr;
}

void thrd_set_pha(void* pha)
{
    if (thrd_info* rec = current_info())
        rec->pha = pha;
}

} // extern "C"
