/* Process-private and process-shared mutexes, the mapped shared mutex and
 * the counted condition.  A lock that cannot be taken or left ends the process
 * (zv_sys_halt, code -1); callers never test for failure.  The thread library
 * fails those only on a lock object that is no longer one (its memory freed or
 * overwritten) or on a thread leaving a lock it does not hold: what the lock
 * guards can no longer be trusted, and going on without it, or waiting for
 * ever, would be worse.  A lock that cannot be made or freed does not end the
 * process: the failure is written to the event log (ERROR) and the call
 * answers it (0 from the creations and frees that answer), so that a handle
 * released while another thread of the application still holds one of its
 * locks costs the application that handle, not its process.  The one survived
 * condition of an entry is a robust mutex whose owner died: the next caller
 * owns it (logged at INFO). */
#ifndef RVI_OS_MUTEX_H
#define RVI_OS_MUTEX_H

#include <pthread.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct os_mutex2 {
    pthread_mutex_t mutex;
    uint16_t wait_time; /* µs (mod 65536) of the last blocked entry through os_mutex_enter_wevt_org */
    int32_t owner;      /* -1 after every entry and exit; carries no identity */
} os_mutex2;

/* A process-shared, robust mutex in an anonymous shared mapping: shared with
 * child processes forked after its creation.  A holder that dies (a process
 * ended, a thread gone) leaves it to the next entry, which learns of it
 * (os_shared_mutex_enter_ex).  Only the process that made it destroys it:
 * another one's free lets go of its copy of the pointer and nothing else. */
typedef struct os_shared_mutex {
    pthread_mutex_t* mutex;
    uint16_t wait;
    int32_t creator; /* the process that made it */
} os_shared_mutex;

/* Results of the entries that tell of a dead holder. */
#define OS_SHARED_MUTEX_BUSY 0
#define OS_SHARED_MUTEX_TAKEN 1
#define OS_SHARED_MUTEX_TAKEN_OWNER_DIED 2

/* Condition with a count of signals given and not yet consumed. */
typedef struct os_cond {
    pthread_cond_t cond;
    int32_t count;
} os_cond;

/* Size the caller's error buffer of os_shared_mutex_create must have. */
#define OS_SHARED_MUTEX_ERR_LEN 128

extern int32_t global_n_mutexes;
extern int32_t os_mutex_init_cnt;
extern os_mutex2 interlock_mutex;

int32_t os_mutex2_create(os_mutex2* m);
int32_t os_mutex2_create_share(os_mutex2* m);
int32_t os_mutex2_free(os_mutex2* m);
void os_mutex2_set_level(os_mutex2* m, int32_t level);
int32_t os_mutex2_try_enter(os_mutex2* m);
void os_mutex2_enter(os_mutex2* m);
void os_mutex2_exit(os_mutex2* m);
uint16_t os_mutex_enter_wevt_org(os_mutex2* m, int32_t spin);
int64_t os_mutex_enter_sess_wevt(void* sess, os_mutex2* m, void* wait_obj, uint16_t evt_no, int64_t report);
int32_t os_mutex_create_ext(os_mutex2** out);
int32_t os_mutex_enter_ext(os_mutex2* m);
int32_t os_mutex_exit_ext(os_mutex2* m);
int32_t os_mutex_free_ext(os_mutex2* m);
int32_t os_mutex2_init(void);
void os_mutex2_deinit(void);

int32_t os_shared_mutex_create(os_shared_mutex* m, char* err_buf);
/* 1 when taken (from a dead holder too), 0 when busy. */
int32_t os_shared_mutex_try_enter(os_shared_mutex* m);
/* Taken; from a dead holder it is taken over (logged at INFO). */
void os_shared_mutex_enter(os_shared_mutex* m);
/* OS_SHARED_MUTEX_TAKEN, or OS_SHARED_MUTEX_TAKEN_OWNER_DIED when the holder
 * died with it: the caller owns it, and what it guards is as the dead holder
 * left it. */
int32_t os_shared_mutex_enter_ex(os_shared_mutex* m);
/* OS_SHARED_MUTEX_BUSY, or one of the two results of os_shared_mutex_enter_ex. */
int32_t os_shared_mutex_try_enter_ex(os_shared_mutex* m);
void os_shared_mutex_exit(os_shared_mutex* m);
int32_t os_shared_mutex_free(os_shared_mutex* m);

void os_cond_create(os_cond* c, int32_t count);
void os_cond_free(os_cond* c);
void os_cond_wait(os_cond* c, os_mutex2* m);
void os_cond_set(os_cond* c, os_mutex2* m);
void os_cond_set_ex(os_cond* c, os_mutex2* m, int32_t n);

#ifdef __cplusplus
}

namespace rvi::os_detail {
/* Stops the process (code -1) with a fixed text, or with fmt formatted with a
 * thread-library result code; for the entries and exits that must not fail. */
[[noreturn]] void lock_halt(const char* text);
[[noreturn]] void lock_halt_code(const char* fmt, int code);
/* Writes a failed creation or release of a lock object to the event log
 * (ERROR, the text and the thread library's code); the caller answers it. */
void lock_fault(const char* text, int code);
} // namespace rvi::os_detail
#endif

#endif
