// The test seams themselves: the virtual clock, the reset of the records, the console and
// event-log captures and the hook table installer.
#include "params/cfg_seam.h"
#include "params/ini_value.h"
#include "params_host.h"

#include <gtest/gtest.h>

namespace rvi_t_cfg_seam_test { // own names: the test programs are unity builds

namespace {

using paramstest::ConsoleCapture;
using paramstest::EventLogCapture;
using paramstest::FakeHooks;
using paramstest::VirtualClock;

// The clock lives in an inner block because its destructor has to run before the last lines, which
// read the real tick.
TEST(CfgSeam, VirtualClockMovesOnlyWhenSleeping)
{
    {
        VirtualClock clock(1000);
        EXPECT_EQ(rvi::params::cfg_tick_count(), 1000u);
        rvi::params::cfg_sleep_ms(3);
        rvi::params::cfg_sleep_ms(3);
        EXPECT_EQ(rvi::params::cfg_tick_count(), 1006u);
        // sleeps counts calls rather than milliseconds: two sleeps of 3 ms move the clock from
        // 1000 to 1006 but leave the counter at 2.
        EXPECT_EQ(VirtualClock::sleeps.load(), 2u);
        // advance moves the time without a sleep, so 1006 becomes 61006.
        VirtualClock::advance(60000);
        EXPECT_EQ(rvi::params::cfg_tick_count(), 61006u);
    }
    // Restored: the system tick moves on its own.
    uint32_t a = rvi::params::cfg_tick_count();
    rvi::params::cfg_sleep_ms(5);
    // Just 1 ms is demanded of a 5 ms sleep, which leaves room for a coarse system tick.
    EXPECT_GE(rvi::params::cfg_tick_count() - a, 1u);
}

TEST(CfgSeam, ResetFreesAndZeroes)
{
    // Each kind of state is made dirty first, as a reset that did nothing would pass on values
    // that are still zero.
    ini_set_default_value(&global_ini_info);
    ini_set_str_value(INI_P_LOAD_TABLE, std::string(2000, 'l').c_str()); // a heap buffer to free
    ini_set_str_value(INI_P_LOAD_HTABLE, "H1");                          // a list node to free
    ini_set_value_low(INI_P_QPC_MODE, 3, 0);
    zvini_alter_array_1[INI_P_MAX_BUFFER].write_mode = 1;
    global_sysinfo_load = 1;
    global_cfg_hook.host_data = &global_sysinfo_load;
    rvi::params::reset_for_test();
    EXPECT_STREQ(ini_get_str_value(INI_P_LOAD_TABLE), "");
    EXPECT_EQ(global_ini_info.load_htable_list.count, 0u);
    EXPECT_EQ(ini_get_value(nullptr, INI_P_QPC_MODE), 0);
    EXPECT_EQ(zvini_alter_array_1[INI_P_MAX_BUFFER].write_mode, 0);
    EXPECT_EQ(global_sysinfo_load, 0);
    EXPECT_EQ(global_cfg_hook.host_data, nullptr);
}

TEST(CfgSeam, ConsoleCaptureSeesTheConsolePrinter)
{
    std::string text;
    {
        ConsoleCapture console;
        aq_fprintf_inner(stderr, "zv.ini: %d lines\n", 3);
        // The text is copied out while the capture is alive; the check that printing is off again
        // needs its destructor to have run.
        text = console.text();
    }
    EXPECT_EQ(text, "zv.ini: 3 lines\n");
    EXPECT_EQ(enable_aq_print, 0) << "printing switched off again";
}

TEST(CfgSeam, EventLogCaptureSeesReports)
{
    EventLogCapture log;
    elog_report_ex(ELOG_WARNING, "zvmal.ini %s", "missing");
    std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "zvmal.ini missing");
}

TEST(CfgSeam, FakeHooksInstallAndLeave)
{
    {
        FakeHooks hooks;
        hooks.table.dir_exists = [](const char*) -> int32_t { return 1; };
        hooks.install();
        ASSERT_NE(global_cfg_hook.dir_exists, nullptr);
        EXPECT_EQ(global_cfg_hook.dir_exists("/"), 1);
    }
    // Leaving the block takes the table out again, so a later test does not call this test's
    // lambda.
    EXPECT_EQ(global_cfg_hook.dir_exists, nullptr);
}

TEST(CfgHook, InitFillsSlotsWithTheTwoSwappedArguments)
{
    auto s22 = [](void*) {};
    auto s23 = [](void*, const void*) -> int32_t { return 0; };
    auto s29 = [](void*, int32_t, const char*, int64_t*, void*, void*, int32_t*, int32_t*) -> int32_t {
        return 0;
    };
    int data = 0;
    // The lambdas are named after the slot, counted from 0, that they end up in: argument 23
    // (counted from 1) is s23 and goes to slot 23, argument 24 is s22 and goes to slot 22.
    cfg_dll_hook_init(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &data,
                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr, nullptr, s23, s22, nullptr, nullptr, nullptr, nullptr, nullptr, s29,
                      nullptr);
    EXPECT_EQ(global_cfg_hook.host_data, &data);
    EXPECT_EQ(global_cfg_hook.bp_monitor_on, static_cast<cfg_bp_monitor_on_fn>(s22));
    EXPECT_EQ(global_cfg_hook.timer_validate, static_cast<cfg_timer_validate_fn>(s23));
    EXPECT_EQ(global_cfg_hook.sess_para_check, static_cast<cfg_sess_para_check_fn>(s29));
    // Emptied by hand, since this test has no fixture and host_data points at a local that dies
    // with it.
    global_cfg_hook = cfg_hook{};
    unsigned char a[13] = {}, b[13] = {};
    EXPECT_EQ(cfg_rand_data(a), 1);
    cfg_rand_data(b);
    EXPECT_EQ(memcmp(a, b, 13), 0) << "a fixed pattern";
}

} // namespace

}  // namespace rvi_t_cfg_seam_test
