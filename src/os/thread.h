/* Threads: creation with a stack and processor binding chosen from the
 * thread's name, the EAGAIN retry rule (50 retries, 10 ms apart), sleeping,
 * identity, naming, thread-local keys and the per-thread information record
 * that a host keeps for its worker threads. */
#ifndef RVI_OS_THREAD_H
#define RVI_OS_THREAD_H

#include <pthread.h>
#include <signal.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* (*os_thread_start_fn)(void* arg);
/* Same contract as pthread_create; replaceable for tests. */
typedef int (*os_thread_create_fn)(pthread_t* th, const pthread_attr_t* attr, void* (*start)(void*),
                                   void* arg);

#define OS_THREAD_INVALID ((pthread_t)-1)
#define OS_THREAD_NO_CPU 0xFFFF
#define OS_THREAD_STACK_OTHER 0x100000

/* Per-thread information, owned by the host and reached through the
 * thread-local key worker_index of the OS settings. */
typedef struct thrd_info {
    int32_t thread_id; /* kernel thread id */
    int64_t sess_id;   /* -1: serves no session */
    uint8_t host[64];  /* the host's fields, zero-filled here */
    char flag;         /* 'N' after initialisation */
    int16_t time_zone; /* minutes */
    void* pha;
    void* owner;
} thrd_info;

/* The beginning of a host's session record, as thrd_set_sessid_low reads it. */
typedef struct thrd_sess_head {
    int64_t sess_id;
    int16_t time_zone;
} thrd_sess_head;

pthread_t os_thread_create(os_thread_start_fn start, void* arg, int32_t* out_id, const char* name);
pthread_t os_thread_create_2(os_thread_start_fn start, void* arg, int32_t* out_id, const char* name);
pthread_t os_thread_create_with_cpu_bind(void* sel_arg, void* hook_arg, os_thread_start_fn start, void* arg,
                                         int32_t* out_id, const char* name);
pthread_t os_thread_create_low(os_thread_start_fn start, void* arg, int32_t* out_id, const char* name,
                               int32_t halt, int32_t cpu);
pthread_t os_thread_create_low2(os_thread_start_fn start, void* arg, int32_t* out_id, char kind, int32_t halt,
                                int32_t cpu);
pthread_t os_thread_create_2_ex(os_thread_start_fn start, void* arg, int32_t* out_id, const char* name);
pthread_t os_thread_create_low_ex(os_thread_start_fn start, void* arg, int32_t* out_id, const char* name,
                                  int32_t halt);
pthread_t os_thread_create_low2_ex(os_thread_start_fn start, void* arg, int32_t* out_id, char kind,
                                   int32_t halt);

/* Replaces the thread library's create call (NULL restores it); returns the
 * previous one.  For tests of the retry rule and of the attributes. */
os_thread_create_fn os_thread_set_create_fn(os_thread_create_fn fn);

int32_t os_thread_join(pthread_t th, void* ignored);
int32_t os_thread_self_id(void);
void os_thread_exit_ex(void* host_arg);
void os_thread_end(void);
int32_t os_thread_set_priority(pthread_t th, int32_t prio);
void os_thread_sleep_low(uint32_t ms);
void os_thread_sleep(uint32_t ms);
void os_thread_sleep_us(uint32_t us);
/* 1 for the calling thread and for a thread started here that has not yet
 * returned from its start routine; 0 otherwise. */
int32_t os_thread_is_alive(pthread_t th);
int32_t os_thread_sigmask(int how, const sigset_t* set, sigset_t* old);
/* The module's own locks (processor binding, the live list), taken before a fork and given back
 * after it, in both processes (os/fork.h). */
void os_thread_fork_take(void);
void os_thread_fork_give(void);
void* os_thread_vtab_reg_ex(void* host_arg, const char* name, const char* text, int64_t reg_val,
                            const char* file, int32_t line);
int32_t os_thread_getaffinity(void);

int32_t os_tls_alloc_key(pthread_key_t* key);
int32_t os_tls_free_key(pthread_key_t key);
int32_t os_tls_set_value(pthread_key_t key, void* value);
void* os_tls_get_value(pthread_key_t key);

void thrd_enable(void);
void thrd_disable(void);
thrd_info* thrd_info_lookup(void);
int32_t thrd_info_init(void* owner, thrd_info* rec);
void thrd_info_reset(void);
void thrd_set_sessid_low(thrd_info* rec, void* sess);
void thrd_set_sessid(void* sess);
void thrd_reset_sessid(void);
int64_t thrd_get_sessid(void);
void thrd_set_local_time_zone(int16_t minutes);
void* thrd_get_pha(void);
void thrd_set_pha(void* pha);

#ifdef __cplusplus
}

namespace rvi::os_detail {

/* Thread kind from its name: 'W' worker, 'I' I/O, 'X' other.  The joinable
 * creators know the first five worker names only. */
char thread_kind(const char* name, bool joinable);
/* Stack size in bytes of a kind (a multiple of 1024). */
size_t thread_stack_size(char kind);

/* Processor-binding counters of one creation worker. */
struct cpu_bind_state {
    int32_t workers = 0;
    int32_t io = 0;
    int32_t other = 0;
};
/* The processor to bind a new thread to, or -1 for none; moves the counters. */
int32_t pick_cpu(cpu_bind_state* st, char kind, int32_t explicit_cpu, int32_t cpu_percent, int32_t ncpu);
/* The processor number os_thread_getaffinity derives from a 1024-bit mask. */
int32_t affinity_from_mask(const uint64_t words[16]);

} // namespace rvi::os_detail
#endif

#endif
