// QPC role tests, the parallel-policy rules and the debug assertion halt.
#include "params/ini_qpc.h"
#include "params/ini_value.h"
#include "params_host.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/child_wait.h"

namespace rvi_t_ini_qpc_test { // own names: the test programs are unity builds

namespace {

using paramstest::FakeHooks;
using paramstest::ParamsTest;

// The value -1 can't serve as the marker, because it is one of the flags under test.
constexpr int32_t kDefaultFlag = -2; // leave SYS_DEBUG_FLAG at its default

// The columns of by_mode are indexed directly by QPC_MODE, so a row needs six values in mode
// order. A row with fewer would still compile, with zeros for the rest. Expectations follow the
// table and not the names: is_qpc_sp_or_bp, for one, is also 1 in mode 4.
struct Predicate {
    const char* name;
    int32_t (*fn)(void);
    int32_t by_mode[6]; // QPC_MODE 0 to 5
};

// Expected values typed from the role table: 0 none, 1 MP, 2 BP, 3 SP, 4 BS, 5 out of range.
const Predicate k_predicates[] = {
    {"is_qpc_sys", is_qpc_sys, {0, 1, 1, 1, 1, 1}},
    {"is_qpc_mp", is_qpc_mp, {0, 1, 0, 0, 0, 0}},
    {"is_qpc_bp", is_qpc_bp, {0, 0, 1, 0, 0, 0}},
    {"is_qpc_sp", is_qpc_sp, {0, 0, 0, 1, 0, 0}},
    {"is_qpc_bs", is_qpc_bs, {0, 0, 0, 0, 1, 0}},
    {"is_qpc_sp_or_bp", is_qpc_sp_or_bp, {0, 0, 1, 1, 1, 0}},
    {"is_qpc_sp_or_bs", is_qpc_sp_or_bs, {0, 0, 0, 1, 1, 0}},
    {"is_qpc_sp_or_mp", is_qpc_sp_or_mp, {0, 1, 0, 1, 0, 0}},
    {"is_qpc_sp_or_mp_or_bs", is_qpc_sp_or_mp_or_bs, {0, 1, 0, 1, 1, 0}},
    {"is_qpc_bp_or_bs", is_qpc_bp_or_bs, {0, 0, 1, 0, 1, 0}},
    {"is_qpc_bp_or_mp", is_qpc_bp_or_mp, {0, 1, 1, 0, 0, 0}},
    {"is_qpc_bp_or_mp_or_bs", is_qpc_bp_or_mp_or_bs, {0, 1, 1, 0, 1, 0}},
    {"is_qpc_mp_or_bs", is_qpc_mp_or_bs, {0, 1, 0, 0, 1, 0}},
};

TEST_F(ParamsTest, RoleMatrix)
{
    // Mode 5 belongs to no role. It is stored and returned unchanged, the role tests answer 0, and
    // is_qpc_sys answers 1 because it asks for any value other than 0.
    for (int32_t mode = 0; mode <= 5; mode++) {
        ini_set_value_low(INI_P_QPC_MODE, mode, 0);
        EXPECT_EQ(ini_get_qpc_mode(), mode);
        for (const Predicate& p : k_predicates)
            EXPECT_EQ(p.fn(), p.by_mode[mode]) << p.name << " with QPC_MODE " << mode;
    }
    // A negative mode behaves like 5: not 0, hence is_qpc_sys, but no role.
    ini_set_value_low(INI_P_QPC_MODE, -1, 0);
    for (const Predicate& p : k_predicates)
        EXPECT_EQ(p.fn(), p.fn == is_qpc_sys ? 1 : 0) << p.name << " with QPC_MODE -1";
}

TEST(QpcNames, RoleByName)
{
    // The whole name must match, in any case. "M" and "MPP" show that neither a prefix nor a
    // longer word is enough, and " SP" that blanks are not trimmed. Unknown names give 0, the same
    // number as no role.
    struct Case {
        const char* name;
        int32_t mode;
    } cases[] = {{"MP", 1}, {"bp", 2}, {"Sp", 3}, {"bs", 4}, {"", 0}, {"MPP", 0}, {"M", 0}, {" SP", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(ini_get_qpc_mode_by_name(c.name), c.mode) << '"' << c.name << '"';
    // A null name is allowed and counts as no role.
    EXPECT_EQ(ini_get_qpc_mode_by_name(nullptr), 0);
}

TEST_F(ParamsTest, ClusterWordsBesideTheRole)
{
    EXPECT_EQ(ini_get_qpc_magic(), 0u);
    // The top bit is set on purpose, so a detour through a signed value would show in the
    // comparison.
    ini_set_qpc_magic(0xCAFEF00Du);
    EXPECT_EQ(ini_get_qpc_magic(), 0xCAFEF00Du);
    ini_set_value_low(INI_P_QPC_LOG_INTERVAL, 60, 0);
    EXPECT_EQ(ini_get_qpc_log_interval(), 60);
    EXPECT_EQ(is_raft_shadow(), 0);
    ini_set_value_low(INI_P_RAFT_SHADOW, 1, 0);
    EXPECT_EQ(is_raft_shadow(), 1);
}

TEST_F(ParamsTest, PolicyAdjustmentAfterAFileRead)
{
    // New LPQ is bit 2 of the policy word, value 4. Clearing it turns 6 into 2, and a word without
    // it is left alone. The factor moves from its default 58.0 to 2.0 just when the bit survives,
    // so the policy and factor columns have to change together.
    struct Case {
        int32_t policy, mpp_ini, qpc_mode;
        int32_t policy_after;
        double factor_after;
        const char* why;
    } cases[] = {
        {6, 1, 0, 2, 58.0, "a cluster feature clears new LPQ, factor unchanged"},
        {6, 0, 0, 6, 2.0, "no feature, no QPC node: new LPQ kept, factor 2.0"},
        {6, 0, 3, 2, 58.0, "a QPC node clears new LPQ"},
        {2, 0, 0, 2, 58.0, "no new LPQ asked: nothing changes"},
        {4, 0, 0, 4, 2.0, "bit 2 alone"},
    };
    for (const Case& c : cases) {
        rvi::params::reset_for_test();
        // The adjustment works on the file reader's record, so the policy and the MPP setting go
        // there and the results are read back from there.
        ini_info* rec = &temp_ini_info;
        // The defaults come before the settings; filled in afterwards, they would overwrite them.
        ini_set_default_value_low(rec, 0);
        // Unlike the two settings below, the role is set with the ordinary setter, outside the
        // file reader's record.
        ini_set_value_low(INI_P_QPC_MODE, c.qpc_mode, 0);
        // The setter takes a pointer-sized argument that carries the number itself, not the
        // address of one.
        ini_set_tmp_para_value(INI_P_PARALLEL_POLICY, reinterpret_cast<const void*>(intptr_t{c.policy}));
        ini_set_tmp_para_value(INI_P_MPP_INI, reinterpret_cast<const void*>(intptr_t{c.mpp_ini}));
        EXPECT_EQ(ini_adjust_parallel_policy_value(rec), 0);
        EXPECT_EQ(ini_get_tmp_ini_value(INI_P_PARALLEL_POLICY), c.policy_after) << c.why;
        // Exact comparison is fine here: 2.0 and 58.0 have exact binary forms.
        EXPECT_EQ(ini_get_tmp_ini_double_value(INI_P_LPQ_MOTION_FACTOR), c.factor_after) << c.why;
    }
}

TEST_F(ParamsTest, PolicyNeedsAdjustWithAnyClusterFeature)
{
    EXPECT_EQ(ini_parallel_policy_need_adjust(), 0);
    // Each parameter is switched on alone and back off, so an answer of 1 can come just from the
    // one named in the message. A parameter left on would hide a later one that has no effect.
    for (int32_t no : {INI_P_ENABLE_ECS, INI_P_DW_PORT, INI_P_MPP_INI, INI_P_MPP_FILE_INI, INI_P_DFS_INI,
                       INI_P_QPC_MODE}) {
        ini_set_value_low(no, 1, 0);
        EXPECT_EQ(ini_parallel_policy_need_adjust(), 1) << ini_get_para_name(no);
        ini_set_value_low(no, 0, 0);
    }
    EXPECT_EQ(ini_parallel_policy_need_adjust(), 0);
}

TEST_F(ParamsTest, PolicyWordOfAnEnvironment)
{
    // The three sources hold different words, 4, 1 and 6, so the result tells which one was used:
    // the first pointer of the environment, then the second, then the parameter.
    int32_t sess_word = 4;
    int32_t ctx_word = 1;
    ini_set_value_low(INI_P_PARALLEL_POLICY, 6, 0);
    ini_pll_env both{&sess_word, &ctx_word};
    ini_pll_env ctx_only{nullptr, &ctx_word};
    ini_pll_env none{nullptr, nullptr};
    EXPECT_EQ(ini_get_parallel_policy_by_env(&both), 4);
    EXPECT_EQ(ini_get_parallel_policy_by_env(&ctx_only), 1);
    EXPECT_EQ(ini_get_parallel_policy_by_env(&none), 6);
    // The same order applied to bit 2: 4 has it, 1 does not, and with no pointers the parameter's
    // 6 has it.
    EXPECT_EQ(is_new_lpq_by_env(&both), 1);
    EXPECT_EQ(is_new_lpq_by_env(&ctx_only), 0);
    EXPECT_EQ(is_new_lpq_by_env(&none), 1);
    EXPECT_EQ(is_new_lpq(4), 1);
    // The role overrides the policy word wherever it comes from; even an explicit word of 4 gives
    // 0 now.
    ini_set_value_low(INI_P_QPC_MODE, 2, 0);
    EXPECT_EQ(is_new_lpq_by_env(&both), 0) << "never on a QPC node";
    EXPECT_EQ(is_new_lpq(4), 0);
}

namespace forbid {
// What the hook returns: 1 forbids the parallel work, 0 lets it pass.
int32_t answer = 0;
// Counts calls, so a test can prove that the hook was not asked.
int calls = 0;
// A plain function with no state of its own, hence the two variables above. It also checks what
// the caller hands over: an environment, and the installed global table.
int32_t hook(void* env, cfg_hook* hooks)
{
    calls++;
    EXPECT_NE(env, nullptr);
    EXPECT_EQ(hooks, &global_cfg_hook);
    return answer;
}
} // namespace forbid

TEST_F(ParamsTest, ParallelWorkInsideATransaction)
{
    // A word of 4 asks for new LPQ. The second environment has no pointers and falls back to the
    // parameter, which has no such bit after the reset.
    int32_t word = 4;
    ini_pll_env lpq{&word, nullptr};
    ini_pll_env none{nullptr, nullptr};
    // A client process: no hook, all zero.
    EXPECT_EQ(is_new_lpq_by_env(&none), 0);
    EXPECT_EQ(is_trx_pll_validate_by_env(&none), 0);
    EXPECT_EQ(is_trx_pll_validate_by_env(&lpq), 1);

    FakeHooks hooks;
    hooks.table.trx_pll_forbid = forbid::hook;
    // Installed after the table is filled, so the hook is in place for the calls below.
    hooks.install();
    forbid::answer = 1;
    EXPECT_EQ(is_trx_pll_validate_by_env(&lpq), 0) << "the environment forbids it";
    forbid::answer = 0;
    EXPECT_EQ(is_trx_pll_validate_by_env(&lpq), 1);
    // Permission from the host is not enough; without new LPQ the answer stays 0.
    EXPECT_EQ(is_trx_pll_validate_by_env(&none), 0);

    int before = forbid::calls;
    ini_set_value_low(INI_P_QPC_MODE, 1, 0);
    // The hook would forbid if it were asked. An answer of 1 with an unchanged call count shows
    // that the role is tested first.
    forbid::answer = 1;
    EXPECT_EQ(is_trx_pll_validate_by_env(&none), 1) << "a QPC node always allows it";
    EXPECT_EQ(forbid::calls, before) << "without asking the host";
}

// The assertion runs in a child process, so that a halt ends the child and not the test
// program, and the wait has a deadline: the child's wait status, -1 when it did not end
// within 30 s (it is then killed).
int assertion_in_child(int32_t flag, uint32_t level)
{
    // The child gets a copy of the output buffers. Text still waiting in them could be printed a
    // second time if the child's exit flushes them.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // Changes the child's copy of the globals; the test program's own values stay as they
        // were.
        rvi::params::reset_for_test();
        if (flag != kDefaultFlag)
            ini_set_value_low(INI_P_SYS_DEBUG_FLAG, flag, 0);
        sys_debug_assert_fault_ex("assertion under test", -109, level);
        // Reached when the assertion returned. _exit skips the exit handlers inherited from the
        // test program, and status 0 tells the parent that nothing halted.
        _exit(0);
    }
    // A failed fork is reported as -1 too, so the caller has one value to check for a run without
    // a result.
    return pid < 0 ? -1 : rvi_test::wait_child(pid, 30);
}

TEST(DebugAssertion, HaltsExactlyWhenTheFlagReachesTheLevel)
{
    // A halt is due when the flag, taken as unsigned, is at least the level. The flag 2 halts at
    // level 2 but not at 3, and -1 becomes 0xFFFFFFFF, which reaches even the largest level.
    struct Row {
        int32_t flag;
        uint32_t level;
        bool halts;
        const char* why;
    } rows[] = {
        {kDefaultFlag, 1, false, "the default flag is below level 1"},
        {kDefaultFlag, 0, true, "level 0 always halts"},
        {2, 3, false, "below the level"},
        {2, 2, true, "at the level"},
        {3, 2, true, "above the level"},
        {-1, 3, true, "-1 compares as unsigned: the largest flag"},
        {-1, 0xFFFFFFFFu, true, "even at the largest level"},
    };
    for (const Row& r : rows) {
        int status = assertion_in_child(r.flag, r.level);
        ASSERT_NE(status, -1) << r.why << ": the child did not end within its deadline";
        // A halt is an ordinary exit with status 255. A child killed by a signal fails here and is
        // not mistaken for a halt.
        ASSERT_TRUE(WIFEXITED(status)) << r.why << ": wait status " << status;
        EXPECT_EQ(WEXITSTATUS(status), r.halts ? 255 : 0) << r.why;
    }
}

} // namespace

}  // namespace rvi_t_ini_qpc_test
