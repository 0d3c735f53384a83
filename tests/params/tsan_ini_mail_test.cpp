// Two threads adding mail sites at once: the record's mutex and the directory lock order
// the changes, so every site is in the table and in the file afterwards.
#include "params/ini_mail.h"
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "params_host.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <system_error>

namespace rvi_t_tsan_ini_mail_test { // own names: the test programs are unity builds

namespace {

class MailThreadsTest : public paramstest::ParamsTest {
  protected:
    void SetUp() override
    {
        // The base set-up resets the records, so it has to run before the pool size is set below.
        ParamsTest::SetUp();
        std::string tmpl = testing::TempDir() + "rvi_mal_thr_XXXXXX";
        // mkdtemp replaces the X characters in place, so the path is final only after this call.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        ini_set_value(INI_P_MAIL_VPOOL_SIZE, 128);
    }
    void TearDown() override
    {
        mal_cfg_sys_destroy();
        // With an error code, a failed removal does not throw out of the teardown.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        ParamsTest::TearDown();
    }
    std::string dir_;
};

std::string site_name(int k, int i)
{
    return "T" + std::to_string(k) + "_" + std::to_string(i);
}

TEST_F(MailThreadsTest, TwoThreadsAddingSitesKeepAll)
{
    mal_cfg_sys_init_ex();
    ASSERT_EQ(mal_cfg_try_config(), 0);
    // Failures are counted and returned, so the checks run on the main thread. Both threads use
    // ports 10000 to 10049, but names and hosts differ: "T0_3" on "h0", "T1_3" on "h1".
    auto adder = [this](int k) {
        int bad = 0;
        for (int i = 0; i < 50; i++) {
            std::string name = site_name(k, i);
            std::string host = "h" + std::to_string(k);
            if (mal_cfg_sys_add(name.c_str(), (name + "I").c_str(), host.c_str(),
                                static_cast<uint16_t>(10000 + i), "", 0, dir_.c_str(), 0, 0, 0) != 0)
                bad++;
        }
        return bad;
    };
    std::future<int> a = std::async(std::launch::async, adder, 0);
    std::future<int> b = std::async(std::launch::async, adder, 1);
    for (std::future<int>* f : {&a, &b}) {
        if (f->wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
            ADD_FAILURE() << "an adding thread hung";
            // Returning would not help: the destructor of a future from std::async waits for its
            // thread, so the test would still hang.
            abort();
        }
        EXPECT_EQ(f->get(), 0);
    }
    ASSERT_EQ(mal_cfg_get_n_site(), 100);
    exec_env env{};
    // Loads the table again from the file. Still 100 sites, not fewer or 200, means that no site
    // was lost in the file or added twice.
    ASSERT_EQ(mal_cfg_sys_init(&env, (dir_ + "/zvmal.ini").c_str(), 0), 0);
    ASSERT_EQ(mal_cfg_get_n_site(), 100);
    for (int k = 0; k < 2; k++) {
        for (int i = 0; i < 50; i++)
            EXPECT_NE(mal_cfg_sys_find_mal(nullptr, site_name(k, i).c_str()), nullptr) << site_name(k, i);
    }
}

} // namespace

}  // namespace rvi_t_tsan_ini_mail_test
