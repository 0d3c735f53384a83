// Helpers of the service-setting tests: a module started from a service file of the test's
// choice, rewriting the file with a new modification time, and a fake clock.
#ifndef RVI_TESTS_RVI_SVC_TEST_UTIL_H
#define RVI_TESTS_RVI_SVC_TEST_UTIL_H

#include "rvi/rvi_resolve.h"
#include "rvi/rvi_svc.h"
#include "rvi/rvi_svc_cache.h"
#include "rvi_test_util.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>
#include <utime.h>

#include <atomic>
#include <fstream>
#include <string>

namespace svctest {

inline std::atomic<int64_t> g_fake_now{1'000'000};
inline int64_t fake_now()
{
    return g_fake_now.load();
}

// Resolves a service and copies its settings into set under the service-list lock, the
// way a login does.
inline int32_t apply_service(const char* name, rvi_svc_set* set)
{
    rvi_svr_lst lst;
    rvi_svr_lst_init(&lst);
    os_rwlock* lock = nullptr;
    svc_node* node = nullptr;
    int32_t r = rvi_resolve_svc_name(&lst, name, 5236, &lock, &node);
    if (r == 70000) {
        r = rvi_apply_svc_node(node, set);
        os_rwlock_s_unlock(lock);
    }
    rvi_reset_con_svc(&lst);
    return r;
}

// The module restarted from a service file; the library is left as loading left it.
class SvcModule : public ::testing::Test {
  protected:
    void start(const std::string& text)
    {
        dir_.write(text);
        set_mtime(mtime_);
        rvitest::release_all();
        ASSERT_EQ(rvi_init(), 0);
    }
    // Rewrites the file; its modification time moves on by 10 seconds (or stays when keep).
    // The new text replaces the old in one rename, so a reader never sees half a file.
    void rewrite(const std::string& text, bool keep_time = false)
    {
        const std::string tmp = file() + ".new";
        {
            std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
            f << text;
        }
        if (!keep_time)
            mtime_ += 10;
        struct utimbuf u = {static_cast<time_t>(mtime_), static_cast<time_t>(mtime_)};
        ASSERT_EQ(utime(tmp.c_str(), &u), 0);
        ASSERT_EQ(rename(tmp.c_str(), file().c_str()), 0);
    }
    std::string file() const { return dir_.path() + "/zv_svc.conf"; }
    void set_mtime(int64_t t) const
    {
        struct utimbuf u = {static_cast<time_t>(t), static_cast<time_t>(t)};
        ASSERT_EQ(utime(file().c_str(), &u), 0);
    }
    void TearDown() override
    {
        rvi::svc::set_sec_clock_for_test(nullptr);
        rvi::svc::set_refresh_hook_for_test(nullptr);
        rvi::svc::set_codes_alloc_for_test(nullptr);
        // The next test starts from the defaults, not from this test's settings (a
        // LOGIN_CERTIFICATE left behind would change how later tests log in).
        dir_.write("");
        rvitest::release_all();
        rvi_init();
    }

    rvitest::SvcDir dir_;
    int64_t mtime_ = 1'600'000'000;
};

} // namespace svctest

#endif
