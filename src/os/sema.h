/* The in-process counting semaphore, and os_sema2: a System V semaphore used
 * as a cross-process lock and as a single-instance guard (value 1 while one
 * process holds it; SEM_UNDO gives a dead holder's unit back), with an
 * optional POSIX shared-memory object holding a robust process-shared mutex.
 * The semaphore sets and shared-memory objects are created owner-only (0600). */
#ifndef RVI_OS_SEMA_H
#define RVI_OS_SEMA_H

#include <pthread.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct semid_ds;

typedef struct os_semaphore {
    pthread_mutex_t mutex;
    pthread_cond_t cond; /* CLOCK_MONOTONIC */
    int32_t count;
} os_semaphore;

int32_t os_semaphore_create(os_semaphore* s);
int32_t os_semaphore_create2(os_semaphore* s, int32_t count);
int32_t os_semaphore_free(os_semaphore* s);
int32_t os_semaphore_p(os_semaphore* s);
int32_t os_semaphore_p_timeout(os_semaphore* s, uint32_t ms);
int32_t os_semaphore_batch_p(os_semaphore* s);
int32_t os_semaphore_v(os_semaphore* s);
int32_t os_semaphore_batch_v(os_semaphore* s, int32_t n);

#define OS_SEMA2_NAME_LEN 64
#define OS_SEMA2_SHM_NAME_LEN 256
#define OS_SEMA2_SHM_SIZE 104
/* Size of the message buffer of os_sema2_is_exist. */
#define OS_SEMA2_MSG_LEN 256

typedef struct os_sema2 {
    char name[OS_SEMA2_NAME_LEN]; /* "Global\ZV$INNER<key>", display only */
    int32_t sem_id;
    uint32_t key;                         /* 0: nothing held */
    char shm_name[OS_SEMA2_SHM_NAME_LEN]; /* set by the caller for the _ex calls */
    void* shm_addr;                       /* OS_SEMA2_SHM_SIZE bytes, a robust mutex */
} os_sema2;

uint32_t os_sema2_key_get(const char* text, int32_t inst, int32_t ignored);
int32_t os_sema2_name_get(char* buf, const char* text, int32_t no);
int32_t os_sema2_create(os_sema2* g, const char* text, int32_t inst, int32_t* err);
int32_t os_sema2_create_low(os_sema2* g, uint32_t key, int32_t* err, int32_t ignored);
int32_t os_sema2_id_get(os_sema2* g, uint32_t key, int32_t* err_no);
int32_t os_sema2_is_exist(const char* text, int32_t inst, int32_t ignored, char* msg);
int32_t os_sema2_p(os_sema2* g);
int32_t os_sema2_v(os_sema2* g);
int32_t os_sema2_free(os_sema2* g);
int64_t os_sema2_otime_get(int32_t sem_id);
/* The System V semaphore set's record (IPC_STAT): 0, or -1 with errno. */
int32_t os_sema_stat(int32_t sem_id, struct semid_ds* out);
int32_t os_sema2_create_low_ex(os_sema2* g, int32_t* err_no);
int32_t os_sema2_id_get_ex(os_sema2* g, int32_t* err_no);
int32_t os_sema2_free_ex(os_sema2* g);

#ifdef __cplusplus
}
#endif

#endif
