/* Replaceable clock and reset of the parameter system's process-wide state. */
#include "params/cfg_seam.h"

#include "os/thread.h"
#include "params/cfg_hook.h"
#include "params/ini_check.h"
#include "params/ini_sysinfo.h"
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "util/ticks.h"

#include <string.h>

#include <initializer_list>

namespace rvi::params {

namespace {
SleepFn g_sleep = nullptr;
TickFn g_tick = nullptr;
} // namespace

void cfg_sleep_ms(uint32_t ms)
{
    if (g_sleep != nullptr)
        g_sleep(ms);
    else
        os_thread_sleep(ms);
}

uint32_t cfg_tick_count()
{
    return g_tick != nullptr ? g_tick() : zv_get_tick_count();
}

void set_clock_for_test(SleepFn sleep_fn, TickFn tick_fn)
{
    g_sleep = sleep_fn;
    g_tick = tick_fn;
}

void reset_for_test()
{
    for (ini_info* rec : {&global_ini_info, &temp_ini_info, &default_ini_info}) {
        release_long_texts(rec);
        memset(rec, 0, sizeof *rec);
    }
    free_retired_long_texts();
    for (int32_t i = 0; i < INI_PARA_COUNT; i++)
        zvini_alter_array_1[i].write_mode = table_write_mode(i);
    // A read of zv.ini without QPC lowers this one maximum.
    zvini_alter_array_1[INI_P_BDTA_PACKAGE_COMPRESS].max = table_max(INI_P_BDTA_PACKAGE_COMPRESS);
    // The parameter tear-down destroys the mutex; the next test's readers need it again.
    ini_mutex_create();
    memset(&global_cfg_hook, 0, sizeof global_cfg_hook);
    global_sysinfo_load = 0;
    sysinfo_load_assert = 0;
    set_remote_archive_source(nullptr);
    set_sql_log_mask_source(nullptr);
    set_raft_count_source(nullptr);
    set_clock_for_test(nullptr, nullptr);
}

} // namespace rvi::params
