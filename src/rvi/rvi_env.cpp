// The environment handle: allocation and release (the traced calls are api/handle.cpp).

#include "rvi/rvi_env.h"

#include "mem/ri_alloc.h"
#include "os/fork.h"
#include "rvi/rvi_handle.h"
#include "rvi/rvi_init.h"
#include "rvi/rvi_module.h"
#include "rvi/rvi_tcp_detect.h"
#include "rvi/rvi_trace.h"

#include <string.h>

#include <atomic>

namespace {

// The environments of the process that are allocated and not released.  The release of the
// last one drops the keys client-side encryption cached (rvi_mdl_fenc_drop_keys): they are the
// application's secrets, and no connection is left to use them.
std::atomic<int32_t> g_live_envs{0};

bool env_valid(const void* env)
{
    return hhead_magic_valid(env, RVSQL_HANDLE_ENV) != 0;
}

} // namespace

extern "C" {

void rvi_init_env(rvi_env* env)
{
    memset(env, 0, sizeof *env);
    ri_create_mutex(&rvi_mem_mgmt, &env->env_mutex, __FILE__, __LINE__);
    env->con_lst = rvi_list{};
    env->con_pool = rvi_list{};
    rvi_init_diag(&env->diag, RVSQL_HANDLE_ENV, env);
    // Every call on the environment (a connection allocated by each of several threads, for
    // one) clears its diagnostics first, so the area is guarded like a connection's.
    ri_create_mutex(&rvi_mem_mgmt, &env->diag_mutex, __FILE__, __LINE__);
    rvi_diag_set_guard(&env->diag, &env->diag_mutex);
    env->local_code = rvi_mdl_get_local_coding();
    env->lang_id = rvi_mdl_get_langid();
    env->vendor_attr = 1;
    env->fork_gen = os_fork_gen();
    hhead_set_magic(env, RVSQL_HANDLE_ENV); // last: the handle is valid only when complete
}

void rvi_deinit_env(rvi_env* env)
{
    hhead_bzero(env); // first: a concurrent or later call with this handle is refused
    rvi_deinit_diag(&env->diag);
    rvi_diag_set_guard(&env->diag, nullptr);
    ri_free_mutex(&rvi_mem_mgmt, &env->diag_mutex);
    ri_free_mutex(&rvi_mem_mgmt, &env->env_mutex);
}

int32_t rvi_alloc_env_inner(rhenv* out)
{
    int32_t r = rvi_module_init();
    if (r != 0)
        return r;
    // The TCP-detect thread starts here, once per process, when TCP detection is on.
    rvi_tcp_detect_start();
    if (out == nullptr)
        return RVSQL_ERROR;
    auto* env = static_cast<rvi_env*>(rvi_hndl_rec_alloc(RVSQL_HANDLE_ENV, sizeof(rvi_env)));
    if (env == nullptr)
        return RVSQL_ERROR;
    rvi_init_env(env);
    g_live_envs.fetch_add(1, std::memory_order_relaxed);
    rvi_mdl_set_can_modify(0);
    *out = env;
    // The trace goes on being refused record by record; the application learns it here, at the
    // call every application makes first, with the environment working all the same.
    char why[RVI_TRC_PATH_MAX + 160];
    if (rvi_trace_file_refusal(why, sizeof why) != 0) {
        rvi_diag_add_rec(&env->diag, RVI_WARN_OPTION_VALUE_CHANGED, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, why,
                         env->lang_id, env->local_code);
        return RVSQL_SUCCESS_WITH_INFO;
    }
    return RVSQL_SUCCESS;
}

int32_t rvi_free_env_inner(rhenv handle)
{
    if (!env_valid(handle))
        return RVSQL_INVALID_HANDLE;
    auto* env = static_cast<rvi_env*>(handle);
    if (env->fork_gen != os_fork_gen()) {
        // Inherited through a fork: let go of, like its connections (rvi_con_let_go), without
        // a lock a thread of the parent may have held; the record stays in the handle store.
        // It counts no more; the keys are dropped by the release of the child's own last one.
        hhead_bzero(env);
        g_live_envs.fetch_sub(1, std::memory_order_relaxed);
        return RVSQL_SUCCESS;
    }
    rvi_diag_clear_inl(&env->diag);
    // The connection list is read under the environment's mutex: a connection being
    // allocated on another thread is either counted or not yet linked.
    os_mutex2_enter(&env->env_mutex);
    int32_t connections = env->con_lst.count;
    os_mutex2_exit(&env->env_mutex);
    if (connections > 0) {
        rvi_diag_add_rec(&env->diag, RVI_ERR_FUNCTION_SEQUENCE, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr,
                         env->lang_id, env->local_code);
        return RVSQL_ERROR;
    }
    // con_pool stays empty (connections are never pooled), so nothing is released from it.
    rvi_deinit_env(env);
    rvi_hndl_rec_release(RVSQL_HANDLE_ENV, env, sizeof(rvi_env));
    if (g_live_envs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        rvi_mdl_fenc_drop_keys();
    return RVSQL_SUCCESS;
}

} // extern "C"
