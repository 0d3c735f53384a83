/* QPC role tests, parallel-policy rules and the debug assertion. */
#include "params/ini_qpc.h"

#include "errlog/halt.h"
#include "params/cfg_hook.h"
#include "params/ini_slot.h"
#include "params/ini_value.h"
#include "util/ascii.h"

#include <strings.h>

namespace {

using rvi::params::slot_load_i32;
using rvi::params::slot_store_f64;
using rvi::params::slot_store_i32;

// Takes the record as an argument so that one rule can judge either the record being read or the
// one in force; the table row supplies the offset of the value.
int32_t rec_value(const ini_info* rec, int32_t no)
{
    return slot_load_i32(rec->slots + zvini_alter_array_1[no].value_offset);
}

int32_t mode()
{
    return rec_value(&global_ini_info, INI_P_QPC_MODE);
}

// Bit v of the mask is set when the test is true for QPC_MODE v; values outside 0 to 4 are
// no role at all.
int32_t role_in(uint32_t mask)
{
    // The mode is loaded once, so the range test and the shift see the same value even if it
    // changes meanwhile; the range test also keeps the shift count valid. With mask 0x14 (modes 2
    // and 4) and mode 4, 0x14 >> 4 is 1 and the answer is 1.
    int32_t m = mode();
    return m >= 0 && m <= 4 && (mask >> m & 1u) != 0 ? 1 : 0;
}

constexpr uint32_t bit(int32_t v)
{
    return 1u << v;
}

bool cluster_features_on(const ini_info* rec)
{
    return rec_value(rec, INI_P_ENABLE_ECS) != 0 || rec_value(rec, INI_P_DW_PORT) != 0 ||
           rec_value(rec, INI_P_MPP_INI) != 0 || rec_value(rec, INI_P_MPP_FILE_INI) != 0 ||
           rec_value(rec, INI_P_DFS_INI) != 0;
}

} // namespace

extern "C" {

int32_t ini_get_qpc_mode_by_name(const char* name)
{
    static const char* const names[] = {"MP", "BP", "SP", "BS"};
    if (name == nullptr)
        return QPC_MODE_NONE;
    // The position in names plus one is the role code ("SP" at index 2 gives 3), so the order of
    // the texts must follow the QPC_MODE_ constants.
    for (int32_t i = 0; i < 4; i++)
        if (utl_ascii_casecmp(name, names[i]) == 0)
            return i + 1;
    return QPC_MODE_NONE;
}

int32_t ini_get_qpc_mode(void)
{
    return mode();
}

uint32_t ini_get_qpc_magic(void)
{
    return static_cast<uint32_t>(slot_load_i32(&global_ini_info.qpc_magic));
}

void ini_set_qpc_magic(uint32_t magic)
{
    slot_store_i32(&global_ini_info.qpc_magic, static_cast<int32_t>(magic));
}

int32_t ini_get_qpc_log_interval(void)
{
    return rec_value(&global_ini_info, INI_P_QPC_LOG_INTERVAL);
}

int32_t is_raft_shadow(void)
{
    return rec_value(&global_ini_info, INI_P_RAFT_SHADOW);
}

int32_t is_qpc_sys(void)
{
    // Unlike the role tests below, this counts a nonzero mode outside 1 to 4 as a cluster too.
    return mode() != 0 ? 1 : 0;
}
int32_t is_qpc_mp(void)
{
    return role_in(bit(1));
}
int32_t is_qpc_bp(void)
{
    return role_in(bit(2));
}
int32_t is_qpc_sp(void)
{
    return role_in(bit(3));
}
int32_t is_qpc_bs(void)
{
    return role_in(bit(4));
}
int32_t is_qpc_sp_or_bp(void)
{
    return role_in(bit(2) | bit(3) | bit(4));
}
int32_t is_qpc_sp_or_bs(void)
{
    return role_in(bit(3) | bit(4));
}
int32_t is_qpc_sp_or_mp(void)
{
    return role_in(bit(1) | bit(3));
}
int32_t is_qpc_sp_or_mp_or_bs(void)
{
    return role_in(bit(1) | bit(3) | bit(4));
}
int32_t is_qpc_bp_or_bs(void)
{
    return role_in(bit(2) | bit(4));
}
int32_t is_qpc_bp_or_mp(void)
{
    return role_in(bit(1) | bit(2));
}
int32_t is_qpc_bp_or_mp_or_bs(void)
{
    return role_in(bit(1) | bit(2) | bit(4));
}
int32_t is_qpc_mp_or_bs(void)
{
    return role_in(bit(1) | bit(4));
}

int32_t ini_parallel_policy_need_adjust(void)
{
    return cluster_features_on(&global_ini_info) || is_qpc_sys() ? 1 : 0;
}

int32_t ini_adjust_parallel_policy_value(ini_info* rec)
{
    void* policy_slot = rec->slots + zvini_alter_array_1[INI_P_PARALLEL_POLICY].value_offset;
    int32_t policy = slot_load_i32(policy_slot);
    // The cluster features come from rec, but the QPC mode comes from the record in force, so the
    // mode must be stored there before this call, as after_lines_global does. Policy 5 becomes 1.
    if ((policy & INI_PLL_NEW_LPQ) != 0 && (cluster_features_on(rec) || is_qpc_sys())) {
        policy &= ~INI_PLL_NEW_LPQ;
        slot_store_i32(policy_slot, policy);
    }
    // Tests the policy after the adjustment: if the bit survived, the motion factor is set to 2.0
    // over whatever the file gave.
    if (is_new_lpq(policy))
        slot_store_f64(rec->slots + zvini_alter_array_1[INI_P_LPQ_MOTION_FACTOR].value_offset, 2.0);
    return 0;
}

int32_t is_new_lpq(int32_t policy)
{
    return !is_qpc_sys() && (policy & INI_PLL_NEW_LPQ) != 0 ? 1 : 0;
}

int32_t ini_get_parallel_policy_by_env(const ini_pll_env* env)
{
    // The narrowest setting wins: the session's word, then that of the host context, then the
    // server parameter.
    if (env != nullptr && env->sess_policy != nullptr)
        return *env->sess_policy;
    if (env != nullptr && env->ctx_policy != nullptr)
        return *env->ctx_policy;
    return rec_value(&global_ini_info, INI_P_PARALLEL_POLICY);
}

int32_t is_new_lpq_by_env(const ini_pll_env* env)
{
    if (is_qpc_sys())
        return 0;
    return (ini_get_parallel_policy_by_env(env) & INI_PLL_NEW_LPQ) != 0 ? 1 : 0;
}

int32_t is_trx_pll_validate_by_env(ini_pll_env* env)
{
    // Three answers in order: a cluster says yes without asking the hook, a hook result of exactly
    // 1 says no, and otherwise the new local parallel query policy decides.
    if (is_qpc_sys())
        return 1;
    if (global_cfg_hook.trx_pll_forbid != nullptr &&
        global_cfg_hook.trx_pll_forbid(env, &global_cfg_hook) == 1)
        return 0;
    return is_new_lpq_by_env(env);
}

void sys_debug_assert_fault_ex(const char* msg, int32_t code, uint32_t level)
{
    // The comparison is unsigned: a negative flag counts as a very large one and halts at nearly
    // every level, and level 0 halts whatever the flag is.
    uint32_t flag = static_cast<uint32_t>(rec_value(&global_ini_info, INI_P_SYS_DEBUG_FLAG));
    if (flag >= level)
        zv_sys_halt(msg, code);
}

} // extern "C"
