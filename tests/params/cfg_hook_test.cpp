// The host hook table: where each argument of the installer lands, the fixed pattern, and
// the test for a required slot that the host left empty.
#include "params/cfg_hook.h"
#include "params_host.h"

#include <gtest/gtest.h>

#include <string.h>

namespace rvi_t_cfg_hook_test { // own names: the test programs are unity builds

namespace {

using paramstest::EventLogCapture;
using paramstest::FakeHooks;
using paramstest::ParamsTest;

class CfgHookTest : public ParamsTest {};

// Marker k: a distinct address that is never called.
char g_markers[31];

template <typename T> T mark(int k)
{
    return reinterpret_cast<T>(static_cast<void*>(&g_markers[k]));
}

// The slot at position s of the table, read as the pointer it holds.
void* slot_at(int s)
{
    void* slots[31];
    memcpy(slots, &global_cfg_hook, sizeof slots);
    return slots[s];
}

TEST_F(CfgHookTest, ThirtyOneMarkersLandInTheirSlots)
{
    // Argument k carries marker k; arguments 23 and 24 (counted from 1) are the two that
    // cross over.
    cfg_dll_hook_init(
        mark<cfg_hash_create_fn>(0), mark<cfg_hash_free_fn>(1), mark<cfg_dt_format_fn>(2),
        mark<cfg_dt_decode_fn>(3), mark<cfg_dt_parse_fn>(4), mark<cfg_dt_cmp_fn>(5), mark<cfg_dt_check_fn>(6),
        mark<cfg_path_test_fn>(7), mark<cfg_path_test_fn>(8), &g_markers[9], mark<cfg_opt_value_fn>(10),
        mark<cfg_timer_start_fn>(11), mark<cfg_key_unwrap_fn>(12), mark<cfg_key_unwrap_fn>(13),
        mark<cfg_key_unwrap_fn>(14), mark<cfg_key_unwrap_fn>(15), mark<cfg_rep_switch_fn>(16),
        mark<cfg_dbc_option_fn>(17), mark<cfg_dbc_config_fn>(18), mark<cfg_u32_notice_fn>(19),
        mark<cfg_u32_notice_fn>(20), mark<cfg_monitor_on_fn>(21), mark<cfg_timer_validate_fn>(22),
        mark<cfg_bp_monitor_on_fn>(23), mark<cfg_parse_int_fn>(24), mark<cfg_u32_notice_fn>(25),
        mark<cfg_page_read_flag_fn>(26), mark<cfg_u32_notice_fn>(27), mark<cfg_cluster_paras_fn>(28),
        mark<cfg_sess_para_check_fn>(29), mark<cfg_trx_pll_forbid_fn>(30));
    for (int slot = 0; slot < 31; slot++) {
        int want = slot == 22 ? 23 : slot == 23 ? 22 : slot;
        EXPECT_EQ(slot_at(slot), static_cast<void*>(&g_markers[want])) << "slot " << slot;
    }
    // By name, the two that cross over.
    EXPECT_EQ(reinterpret_cast<void*>(global_cfg_hook.timer_validate), static_cast<void*>(&g_markers[22]));
    EXPECT_EQ(reinterpret_cast<void*>(global_cfg_hook.bp_monitor_on), static_cast<void*>(&g_markers[23]));
    EXPECT_EQ(global_cfg_hook.host_data, static_cast<void*>(&g_markers[9]));
    EXPECT_EQ(reinterpret_cast<void*>(global_cfg_hook.key_unwrap[3]), static_cast<void*>(&g_markers[15]));
}

TEST_F(CfgHookTest, FixedPattern)
{
    unsigned char a[15];
    unsigned char b[15];
    memset(a, 0xEE, sizeof a);
    memset(b, 0x11, sizeof b);
    EXPECT_EQ(cfg_rand_data(a + 1), 1);
    EXPECT_EQ(cfg_rand_data(b + 1), 1);
    EXPECT_EQ(memcmp(a + 1, b + 1, 13), 0) << "the same 13 bytes whatever the record held";
    EXPECT_EQ(a[0], 0xEE);
    EXPECT_EQ(a[14], 0xEE) << "nothing beyond the 13 bytes";
    EXPECT_EQ(cfg_rand_data(nullptr), 0);
}

TEST_F(CfgHookTest, EmptyRequiredSlotIsReportedNotCalled)
{
    EventLogCapture log;
    FakeHooks hooks;
    hooks.table.dir_exists = [](const char*) -> int32_t { return 1; };
    hooks.install();
    EXPECT_TRUE(rvi::params::cfg_hook_present(7, "ini_read_startup"));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(rvi::params::cfg_hook_present(0, "rep_sys_init"));
    EXPECT_FALSE(rvi::params::cfg_hook_present(31, "x")) << "no such slot";
    std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("rep_sys_init: host hook 0 is not installed"), std::string::npos) << lines[0];
}

} // namespace

}  // namespace rvi_t_cfg_hook_test
