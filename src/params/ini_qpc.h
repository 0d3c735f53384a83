/* The instance's role in a QPC cluster (QPC_MODE in force: 0 none, 1 MP, 2 BP, 3 SP,
 * 4 BS) and its tests, the rules that tie the parallel-query policy to the cluster
 * features, and the debug assertion halt of the configuration code.  In a process that
 * read no parameter file every test answers that the instance is no cluster node. */
#ifndef RVI_PARAMS_INI_QPC_H
#define RVI_PARAMS_INI_QPC_H

#include <stdint.h>

#include "params/ini_table.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QPC_MODE_NONE 0
#define QPC_MODE_MP 1
#define QPC_MODE_BP 2
#define QPC_MODE_SP 3
#define QPC_MODE_BS 4

/* Bit of PARALLEL_POLICY that asks for the new local parallel query. */
#define INI_PLL_NEW_LPQ 0x4

/* A host environment as the policy rules see it: the parallel-policy word of its session
 * and of its host context, each null when the environment has none. */
typedef struct ini_pll_env {
    const int32_t* sess_policy;
    const int32_t* ctx_policy;
} ini_pll_env;

int32_t ini_get_qpc_mode_by_name(const char* name);
int32_t ini_get_qpc_mode(void);
uint32_t ini_get_qpc_magic(void);
void ini_set_qpc_magic(uint32_t magic);
int32_t ini_get_qpc_log_interval(void);
int32_t is_raft_shadow(void);

int32_t is_qpc_sys(void);
int32_t is_qpc_mp(void);
int32_t is_qpc_bp(void);
int32_t is_qpc_sp(void);
int32_t is_qpc_bs(void);
int32_t is_qpc_sp_or_bp(void);
int32_t is_qpc_sp_or_bs(void);
int32_t is_qpc_sp_or_mp(void);
int32_t is_qpc_sp_or_mp_or_bs(void);
int32_t is_qpc_bp_or_bs(void);
int32_t is_qpc_bp_or_mp(void);
int32_t is_qpc_bp_or_mp_or_bs(void);
int32_t is_qpc_mp_or_bs(void);

int32_t ini_parallel_policy_need_adjust(void);
int32_t ini_adjust_parallel_policy_value(ini_info* rec);
int32_t is_new_lpq(int32_t policy);
int32_t ini_get_parallel_policy_by_env(const ini_pll_env* env);
int32_t is_new_lpq_by_env(const ini_pll_env* env);
int32_t is_trx_pll_validate_by_env(ini_pll_env* env);

/* Halts with msg and code when SYS_DEBUG_FLAG in force (unsigned) is at least level. */
void sys_debug_assert_fault_ex(const char* msg, int32_t code, uint32_t level);

#ifdef __cplusplus
}
#endif

#endif
