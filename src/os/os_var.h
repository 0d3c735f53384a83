/* Process-wide settings of the OS layer and the table of call-backs a host
 * process may lend it.  Without a host every setting keeps its built-in
 * value and every hook stays null; users test a hook before calling it. */
#ifndef RVI_OS_OS_VAR_H
#define RVI_OS_OS_VAR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct os_var_struct {
    int32_t use_direct_io;    /* 1: direct, synchronous I/O on ordinary files */
    int32_t zero_fill;        /* 1: clear cut/deleted file parts and checked memory */
    int32_t page_size;        /* database page size in bytes */
    int32_t file_trace;       /* 1: log every file open and close */
    int32_t n_io_threads;     /* asynchronous I/O threads of the file layer */
    int32_t spin_count;       /* failed spin attempts before yielding */
    int32_t worker_stack_kb;  /* stack size (KiB) of worker threads */
    int32_t worker_index;     /* TLS key of the per-thread information record */
    int32_t thrd_info_on;     /* 1: per-thread information is maintained */
    int32_t mem_reserve_on;   /* 1: system memory counts against the budget */
    int32_t mem_stat_on;      /* 1: system memory counted by size class */
    int32_t cpu_percent;      /* share of processors for worker binding; 0 none */
    int32_t page_check;       /* page-check level for a host's page I/O */
    int32_t fast_extend;      /* 1: try posix_fallocate when extending files */
    void* asm_conn;           /* connection to the ASM storage server */
    void* dfs_conn;           /* connection to the distributed file system */
    int32_t asm_local;        /* 1: the ASM server runs on this host */
    uint16_t file_create_opt; /* default option word for back-end file creation */
    int32_t region_mode;      /* region mode for back-end file creation */
    int32_t dfs_sys_info;     /* result of the DFS system initialisation */
    int32_t asm_au_count;     /* allocation-unit values reported by the ASM server */
    int32_t asm_au_size;
    int32_t io_timeout; /* I/O time-out of the I/O threads */
    int32_t dss_env;    /* 1: the process runs on shared storage */
} os_var_t;

/* Hook slots, in table order. */
enum {
    OS_HOOK_IO_COMPLETE = 0,
    OS_HOOK_PAGE_IO = 1,
    OS_HOOK_THREAD_REG = 2,
    OS_HOOK_THREAD_EXIT = 3,
    OS_HOOK_PARA_VALUE = 4,
    OS_HOOK_HOST_DATA = 5,
    OS_HOOK_FSYS_HASH_CREATE = 6,
    OS_HOOK_FSYS_HASH_DESTROY = 7,
    OS_HOOK_THREAD_REG2 = 8,
    OS_HOOK_SESS_WAIT_BEGIN = 9,
    OS_HOOK_SESS_WAIT_END = 10,
    OS_HOOK_COND_TEST = 11,
    OS_HOOK_CPU_CHOOSE = 12,
    OS_HOOK_N_SLOTS = 13
};

typedef struct os_hook_struct {
    void* slot[OS_HOOK_N_SLOTS];
} os_hook_t;

extern os_var_t global_os_var;
extern os_hook_t global_os_hook;

os_var_t* global_os_var_get(void);

void os_dll_var_init(int32_t use_direct_io, int32_t zero_fill, int32_t page_size, int32_t file_trace,
                     int32_t n_io_threads, int32_t spin_count, int32_t worker_stack_kb, int32_t worker_index,
                     int32_t thrd_info_on, int32_t mem_reserve_on, int32_t cpu_percent, int32_t page_check,
                     int32_t dss_env, int32_t fast_extend, int32_t io_timeout, int32_t mem_stat_on);

/* The first argument is ignored; fills slots 1-7, 11 and 12, clears slot 0. */
void os_dll_hook_init(void* ignored, void* page_io, void* thread_reg, void* thread_exit, void* para_value,
                      void* host_data, void* fsys_hash_create, void* fsys_hash_destroy, void* cond_test,
                      void* cpu_choose);
/* Fills slots 8, 9 and 10. */
void os_dll_hook_init_for_exe(void* thread_reg2, void* sess_wait_begin, void* sess_wait_end);

int32_t os_dll_set_page_check(int32_t v);
int32_t os_dll_set_cpu_percent(int32_t v);
int32_t os_dll_set_fast_extend_with_ds(int32_t v);
int32_t os_set_region_mode(int32_t v);
int32_t os_dll_get_worker_index(void);

/* Writes len bytes start, start + 1, ... (modulo 256) into buf. */
void os_make_magic(uint8_t* buf, uint8_t start, uint8_t len);

#ifdef __cplusplus
}
#endif

#endif
