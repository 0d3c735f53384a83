/*
 * Keeps the single process-wide copy of the OS settings and of the host's call-back table, and
 * gives a host plain functions to fill them. Built-in values hold from program start, so code that
 * reads a setting works without a host. A host overwrites settings in bulk or one at a time, and
 * lends its hooks in two groups that touch different slots. Stores are plain assignments with no
 * lock, so settings belong before the start of the threads that read them.
 */
#include "os/os_var.h"

extern "C" {

// The initialisers are positional: a field added to os_var_t needs its value at the same place
// here, or the later values shift to the wrong fields.
os_var_t global_os_var = {
    /* use_direct_io   */ 0,
    /* zero_fill       */ 0,
    /* page_size       */ 8192,
    /* file_trace      */ 0,
    /* n_io_threads    */ 2,
    /* spin_count      */ 3000,
    /* worker_stack_kb */ 512,
    /* worker_index    */ 0,
    /* thrd_info_on    */ 0,
    /* mem_reserve_on  */ 0,
    /* mem_stat_on     */ 0,
    /* cpu_percent     */ 0,
    /* page_check      */ 0,
    /* fast_extend     */ 0,
    /* asm_conn        */ nullptr,
    /* dfs_conn        */ nullptr,
    /* asm_local       */ 0,
    /* file_create_opt */ 0,
    /* region_mode     */ 0,
    /* dfs_sys_info    */ 0,
    /* asm_au_count    */ 0,
    /* asm_au_size     */ 0,
    /* io_timeout      */ 0,
    /* dss_env         */ 0,
};

os_hook_t global_os_hook = {};

os_var_t* global_os_var_get(void)
{
    return &global_os_var;
}

// The parameter order differs from the field order, for example dss_env comes before fast_extend,
// and all parameters are int32_t, so the compiler will not notice two swapped arguments. The
// connections, region_mode and the ASM values keep what they had.
void os_dll_var_init(int32_t use_direct_io, int32_t zero_fill, int32_t page_size, int32_t file_trace,
                     int32_t n_io_threads, int32_t spin_count, int32_t worker_stack_kb, int32_t worker_index,
                     int32_t thrd_info_on, int32_t mem_reserve_on, int32_t cpu_percent, int32_t page_check,
                     int32_t dss_env, int32_t fast_extend, int32_t io_timeout, int32_t mem_stat_on)
{
    os_var_t* v = &global_os_var;
    v->use_direct_io = use_direct_io;
    v->zero_fill = zero_fill;
    v->page_size = page_size;
    v->file_trace = file_trace;
    v->n_io_threads = n_io_threads;
    v->spin_count = spin_count;
    v->worker_stack_kb = worker_stack_kb;
    v->worker_index = worker_index;
    v->thrd_info_on = thrd_info_on;
    v->mem_reserve_on = mem_reserve_on;
    v->cpu_percent = cpu_percent;
    v->page_check = page_check;
    v->dss_env = dss_env;
    v->fast_extend = fast_extend;
    v->io_timeout = io_timeout;
    v->mem_stat_on = mem_stat_on;
}

void os_dll_hook_init(void* ignored, void* page_io, void* thread_reg, void* thread_exit, void* para_value,
                      void* host_data, void* fsys_hash_create, void* fsys_hash_destroy, void* cond_test,
                      void* cpu_choose)
{
    void** s = global_os_hook.slot;
    // With slot 0 null, completing a queued scatter request runs no call-back.
    s[OS_HOOK_IO_COMPLETE] = nullptr;
    s[OS_HOOK_PAGE_IO] = page_io;
    s[OS_HOOK_THREAD_REG] = thread_reg;
    s[OS_HOOK_THREAD_EXIT] = thread_exit;
    s[OS_HOOK_PARA_VALUE] = para_value;
    s[OS_HOOK_HOST_DATA] = host_data;
    s[OS_HOOK_FSYS_HASH_CREATE] = fsys_hash_create;
    s[OS_HOOK_FSYS_HASH_DESTROY] = fsys_hash_destroy;
    s[OS_HOOK_COND_TEST] = cond_test;
    s[OS_HOOK_CPU_CHOOSE] = cpu_choose;
}

void os_dll_hook_init_for_exe(void* thread_reg2, void* sess_wait_begin, void* sess_wait_end)
{
    void** s = global_os_hook.slot;
    s[OS_HOOK_THREAD_REG2] = thread_reg2;
    s[OS_HOOK_SESS_WAIT_BEGIN] = sess_wait_begin;
    s[OS_HOOK_SESS_WAIT_END] = sess_wait_end;
}

int32_t os_dll_set_page_check(int32_t v)
{
    return global_os_var.page_check = v;
}

int32_t os_dll_set_cpu_percent(int32_t v)
{
    return global_os_var.cpu_percent = v;
}

int32_t os_dll_set_fast_extend_with_ds(int32_t v)
{
    return global_os_var.fast_extend = v;
}

int32_t os_set_region_mode(int32_t v)
{
    return global_os_var.region_mode = v;
}

int32_t os_dll_get_worker_index(void)
{
    return global_os_var.worker_index;
}

void os_make_magic(uint8_t* buf, uint8_t start, uint8_t len)
{
    if (buf == nullptr)
        return;
    // The cast wraps modulo 256: start 250 with len 10 gives 250 to 255, then 0 to 3.
    for (uint32_t i = 0; i < len; i++)
        buf[i] = static_cast<uint8_t>(start + i);
}

} // extern "C"
