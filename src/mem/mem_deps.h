/* What the memory units need from the rest of the OS layer: the fatal
 * halt, the process-private and mapped mutexes and the OS-layer settings.
 *
 * TEMPORARY: the owners of these units have not landed yet.  The
 * declarations below follow their published names and signatures; the
 * matching weak fall-backs in mem_standin.cpp give way to the real
 * definitions as soon as those are linked in.  Once they land, this
 * header becomes a set of includes of theirs. */
#ifndef RVI_MEM_MEM_DEPS_H
#define RVI_MEM_MEM_DEPS_H

#include <pthread.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* fatal halt: never returns */
void zv_sys_halt(const char* msg, int32_t code) __attribute__((noreturn));

typedef struct os_mutex2 {
    pthread_mutex_t mutex;
    uint16_t wait_time;
    int32_t owner;
} os_mutex2;

typedef struct os_shared_mutex {
    pthread_mutex_t* mutex;
    uint16_t wait;
} os_shared_mutex;

int32_t os_mutex2_create(os_mutex2* m);
int32_t os_mutex2_free(os_mutex2* m);
void os_mutex2_enter(os_mutex2* m);
void os_mutex2_exit(os_mutex2* m);
int64_t os_mutex_enter_sess_wevt(void* sess, os_mutex2* m, void* wait_obj, uint16_t evt_no,
                                 int64_t report);
int32_t os_shared_mutex_create(os_shared_mutex* m, char* err_buf);
int32_t os_shared_mutex_free(os_shared_mutex* m);

typedef struct os_var_struct {
    int32_t use_direct_io;
    int32_t zero_fill;
    int32_t page_size;
    int32_t file_trace;
    int32_t n_io_threads;
    int32_t spin_count;
    int32_t worker_stack_kb;
    int32_t worker_index;
    int32_t thrd_info_on;
    int32_t mem_reserve_on;
    int32_t mem_stat_on;
    int32_t cpu_percent;
    int32_t page_check;
    int32_t fast_extend;
    void* asm_conn;
    void* dfs_conn;
    int32_t asm_local;
    uint16_t file_create_opt;
    int32_t region_mode;
    int32_t dfs_sys_info;
    int32_t asm_au_count;
    int32_t asm_au_size;
    int32_t io_timeout;
    int32_t dss_env;
} os_var_t;

extern os_var_t global_os_var;

#ifdef __cplusplus
}
#endif

#endif
