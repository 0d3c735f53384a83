// Two threads adding timers at once: the timer mutex and the directory lock order the
// changes, so every timer is in the list and in the file afterwards.
#include "compconf/timer_cfg.h"
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "params/params_host.h"
#include "timer_cfg_fake_host.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <system_error>

namespace rvi_t_tsan_timer_cfg_test { // own names: the test programs are unity builds

namespace {

// Each test works in a new directory of its own, which INI_P_CONFIG_PATH points at, and the date
// hooks are replaced by fakes.
class TimerThreadsTest : public paramstest::ParamsTest {
  protected:
    void SetUp() override
    {
        ParamsTest::SetUp();
        std::string tmpl = testing::TempDir() + "rvi_timer_thr_XXXXXX";
        // mkdtemp overwrites the X's in place, so tmpl holds the real directory name only after
        // this call.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        ini_set_str_value(INI_P_CONFIG_PATH, dir_.c_str());
        hooks_.table.dt_parse = timertest::fake_parse;
        hooks_.table.dt_check = timertest::fake_check;
        hooks_.table.dt_cmp = timertest::fake_cmp;
        hooks_.table.dt_decode = timertest::fake_decode;
        hooks_.table.dt_format = timertest::fake_format;
        hooks_.install();
    }
    void TearDown() override
    {
        // The timer record goes first, while its directory and the base fixture's parameters still
        // exist.
        ntimer_cfg_sys_destroy();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        ParamsTest::TearDown();
    }
    std::string dir_;
    paramstest::FakeHooks hooks_;
};

std::string timer_name(int k, int i)
{
    return "T" + std::to_string(k) + "_" + std::to_string(i);
}

TEST_F(TimerThreadsTest, TwoThreadsAddingTimersKeepAll)
{
    exec_env env{};
    ASSERT_EQ(ntimer_cfg_sys_init(&env, 1), 0); // creates the empty file
    // k keeps the two threads' names apart: T0_0 to T0_49 against T1_0 to T1_49, so no add can
    // fail as a duplicate.
    auto adder = [](int k) {
        unsigned char start[13], end[13], ds[13], de[13];
        timertest::fake_parse("06:00:00", 8, start);
        timertest::fake_parse("07:00:00", 8, end);
        timertest::fake_parse("2024-02-01 00:00:00", 19, ds);
        timertest::fake_parse("2024-03-01 00:00:00", 19, de);
        int bad = 0;
        for (int i = 0; i < 50; i++) {
            // Each call has its own exec_env and out pointer, so the threads meet only inside the
            // timer code.
            exec_env e{};
            ntimer_cfg* out = nullptr;
            if (ntimer_cfg_add_timer(&e, &out, timer_name(k, i).c_str(), 10, 0, 0, 0, "", start, end, ds, de,
                                     0, "", 0) != 0 ||
                out == nullptr)
                bad++;
        }
        return bad;
    };
    // Without launch::async the library may defer the call until get(), and the two adders would
    // then not overlap.
    std::future<int> a = std::async(std::launch::async, adder, 0);
    std::future<int> b = std::async(std::launch::async, adder, 1);
    for (std::future<int>* f : {&a, &b}) {
        if (f->wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
            ADD_FAILURE() << "an adding thread hung";
            // A plain return would not end the test: the destructor of a future from std::async
            // waits for its thread, which is the one that hangs.
            abort();
        }
        EXPECT_EQ(f->get(), 0);
    }
    ASSERT_EQ(ntimer_cfg_sys_get()->count, 100);
    ntimer_cfg_sys_destroy();
    // The first count came from the list in memory. Destroying it and initialising again makes the
    // second count, and the name lookups below, depend on what reached the file.
    ASSERT_EQ(ntimer_cfg_sys_init(&env, 1), 0);
    ASSERT_EQ(ntimer_cfg_sys_get()->count, 100);
    for (int k = 0; k < 2; k++) {
        for (int i = 0; i < 50; i++)
            EXPECT_NE(ntimer_cfg_find_by_name(timer_name(k, i).c_str()), nullptr) << timer_name(k, i);
    }
}

} // namespace

} // namespace rvi_t_tsan_timer_cfg_test
