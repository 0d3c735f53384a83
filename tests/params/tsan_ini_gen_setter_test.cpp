// Four threads changing distinct parameters in memory and file at once: the parameter lock
// orders them, so every change is in force and in the file afterwards.
#include "params/ini_gen.h"
#include "params/ini_setter.h"
#include "params/ini_slot.h"
#include "params/ini_value.h"

#include "ini_gen_host.h"
#include "support/deadline_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <utility>
#include <vector>

namespace rvi_t_tsan_ini_gen_setter_test { // own names: the test programs are unity builds

namespace {

using paramstest::GenTest;

class SetterThreadsTest : public GenTest {};

TEST_F(SetterThreadsTest, FourThreadsLoseNoChange)
{
    ini_set_default_value(&global_ini_info);
    write(path_, "INSTANCE_NAME = THREADS\n");
    snprintf(global_ini_info.ini_path, sizeof global_ini_info.ini_path, "%s", path_.c_str());
    // Integer parameters of memory-and-file scope without host notices, each with a value
    // other than its default.
    std::vector<std::pair<int32_t, int32_t>> paras;
    for (int32_t no = 0; no < INI_PARA_COUNT && paras.size() < 40; no++) {
        const ini_para_desc& d = zvini_alter_array_1[no];
        if (!ini_para_is_integer(no) || d.kind < INI_KIND_SYS || d.write_mode != INI_WRITE_ALWAYS ||
            d.min < 0 || static_cast<uint32_t>(d.min) >= d.max || d.max > 65535 ||
            no == INI_P_RLOG_APPEND_LOGIC || no == INI_P_MEMORY_LEAK_CHECK || no == INI_P_ENABLE_MONITOR ||
            no == INI_P_ENABLE_MONITOR_BP || no == INI_P_FAST_EXTEND_WITH_DS || no == INI_P_OLAP_FLAG ||
            no == INI_P_SVR_LOG)
            continue;
        int32_t def = rvi::params::slot_load_i32(d.default_value);
        paras.emplace_back(no, def == d.min ? d.min + 1 : d.min);
    }
    ASSERT_EQ(paras.size(), 40u);
    std::vector<rvi_test::DeadlineThread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([&, t] {
            for (size_t i = static_cast<size_t>(t); i < paras.size(); i += 4) {
                const void* v = reinterpret_cast<const void*>(static_cast<intptr_t>(paras[i].second));
                if (ini_set_para_value(nullptr, 1, ini_get_para_name(paras[i].first), v) != 0)
                    failures[static_cast<size_t>(t)]++;
            }
        });
    }
    // Threads stuck on the lock stop the run rather than hanging it.
    for (rvi_test::DeadlineThread& th : threads)
        th.join(std::chrono::seconds(120));
    for (int f : failures)
        EXPECT_EQ(f, 0);
    ASSERT_EQ(ini_read_tmp_ini_info(nullptr), 0);
    for (auto& [no, v] : paras) {
        EXPECT_EQ(ini_get_value(nullptr, no), v) << ini_get_para_name(no);
        EXPECT_EQ(ini_get_tmp_ini_value(no), v) << ini_get_para_name(no);
    }
}

} // namespace

}  // namespace rvi_t_tsan_ini_gen_setter_test
