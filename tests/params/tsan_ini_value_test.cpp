// Eight threads setting and reading parameter values at once: integers and doubles are
// never torn, and a text read that meets a rewrite is always terminated inside its slot.
#include "params/ini_slot.h"
#include "params/ini_value.h"
#include "params_host.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace rvi_t_tsan_ini_value_test { // own names: the test programs are unity builds

namespace {

using paramstest::ParamsTest;

// Four writer threads flip an integer, a double and a text parameter between two known values
// each, while four readers fetch them and count every result that no writer could have left. The
// main thread stores valid values before starting them, polls a completion counter up to a
// deadline, joins, and only then checks the failure counts. The two integers differ in all four
// bytes, so a half-and-half read such as 0x1111EEEE matches neither.
constexpr int32_t k_int_a = 0x11111111;
constexpr int32_t k_int_b = 0x7EEEEEEE;
constexpr double k_dbl_a = 1.5;
constexpr double k_dbl_b = -2.25e300;
constexpr int k_rounds = 4000;

TEST_F(ParamsTest, EightThreadsNeverSeeTornValues)
{
    const uint32_t cap = rvi::params::text_capacity(INI_P_INSTANCE_NAME);
    const std::string long_text(cap, 'A'); // fills the slot to its last character
    const std::string short_text(5, 'B');
    ini_set_value_low(INI_P_CTL_BAK_NUM, k_int_a, 0);
    ini_set_double_value_low(INI_P_CKPT_FLUSH_RATE, 0, k_dbl_a);
    ini_set_str_value(INI_P_INSTANCE_NAME, long_text.c_str());

    std::atomic<int> done{0};
    std::atomic<int> bad_int{0}, bad_dbl{0}, bad_text{0};
    std::vector<std::thread> threads;
    // Even thread numbers write and odd ones read, giving four of each.
    for (int t = 0; t < 8; t++) {
        threads.emplace_back([&, t] {
            bool writer = t % 2 == 0;
            char buf[256];
            for (int i = 0; i < k_rounds; i++) {
                if (writer) {
                    // Writers have even t, so this depends on i alone: all of them store the first
                    // set in even rounds and the second in odd ones.
                    bool a = (i + t) % 2 == 0;
                    ini_set_value_low(INI_P_CTL_BAK_NUM, a ? k_int_a : k_int_b, 0);
                    ini_set_double_value_low(INI_P_CKPT_FLUSH_RATE, 0, a ? k_dbl_a : k_dbl_b);
                    ini_set_str_value(INI_P_INSTANCE_NAME, a ? long_text.c_str() : short_text.c_str());
                } else {
                    int32_t v = ini_get_value(nullptr, INI_P_CTL_BAK_NUM);
                    if (v != k_int_a && v != k_int_b)
                        bad_int++;
                    double d = ini_get_double_value(INI_P_CKPT_FLUSH_RATE);
                    if (d != k_dbl_a && d != k_dbl_b)
                        bad_dbl++;
                    size_t n = rvi::params::copy_str_value(INI_P_INSTANCE_NAME, buf, sizeof buf);
                    const char* slot =
                        reinterpret_cast<const char*>(zvini_alter_array_1[INI_P_INSTANCE_NAME].value);
                    // A read that overlaps a rewrite may mix both texts, so only the length range
                    // and the letters are checked. The terminator is loaded atomically because
                    // writers may be storing to the slot at that moment.
                    bool ok = n <= cap && n >= short_text.size() &&
                              std::atomic_ref<const char>(slot[cap]).load(std::memory_order_relaxed) == '\0';
                    for (size_t k = 0; ok && k < n; k++)
                        ok = buf[k] == 'A' || buf[k] == 'B';
                    if (!ok)
                        bad_text++;
                }
            }
            done++;
        });
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (done.load() < 8 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (done.load() < 8) {
        ADD_FAILURE() << "threads did not finish within the deadline";
        abort(); // they hold the lock or spin: joining would hang
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(bad_int.load(), 0);
    EXPECT_EQ(bad_dbl.load(), 0);
    EXPECT_EQ(bad_text.load(), 0);
    // No writer is left, so a mixed text is no longer acceptable here.
    std::string last(ini_get_str_value(INI_P_INSTANCE_NAME));
    EXPECT_TRUE(last == long_text || last == short_text);
}

} // namespace

}  // namespace rvi_t_tsan_ini_value_test
