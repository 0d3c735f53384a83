// Messages built while other threads change the values they carry: every message is
// whole (its entries add up to its length) and the builders and setters share the
// parameter lock without a race.
#include "compconf/ini_sync.h"
#include "mem/mem2_pool.h"
#include "params/ini_value.h"
#include "params/params_host.h"
#include "support/deadline_thread.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace rvi_t_tsan_ini_sync_test { // own names: the test programs are unity builds

namespace {

using paramstest::ParamsTest;

constexpr int k_rounds = 60;

// Adds up the entries of a for-all message in name form from their own length fields.
bool entries_fill(const unsigned char* m, uint32_t len)
{
    uint32_t at = 0;
    while (at < len) {
        if (len - at < 2)
            return false;
        uint32_t n = m[at] | m[at + 1] << 8;
        if (len - at < 2 + n + 4)
            return false;
        at += 2 + n;
        uint32_t pair = m[at] | m[at + 1] << 8 | m[at + 2] << 16 | static_cast<uint32_t>(m[at + 3]) << 24;
        at += 4;
        if (len - at < pair)
            return false;
        at += pair;
    }
    return at == len;
}

TEST_F(ParamsTest, BuildersAndSettersShareTheLock)
{
    ini_mutex_create();
    ini_set_tmp_para_value(INI_P_ARCH_INI, reinterpret_cast<const void*>(static_cast<intptr_t>(1)));
    ini_set_tmp_para_value(INI_P_MAL_INI, reinterpret_cast<const void*>(static_cast<intptr_t>(1)));
    const std::string long_text(60, 'x');
    std::atomic<int> bad{0};
    std::atomic<bool> stop{false};
    rvi_test::DeadlineThread setter([&] {
        for (int i = 0; !stop.load(); i++) {
            ini_set_str_value(INI_P_ELOG_ERR_ARR, (i & 1) != 0 ? long_text.c_str() : "");
            ini_set_value_low(INI_P_MAX_SESSIONS, 100 + (i & 7), 0);
        }
    });
    std::vector<rvi_test::DeadlineThread> builders;
    for (int t = 0; t < 3; t++) {
        builders.emplace_back([&] {
            for (int r = 0; r < k_rounds; r++) {
                unsigned char* buf = nullptr;
                uint32_t len = 0;
                int32_t code = 0;
                if (ini_sync_msg_build(nullptr, 1, 1, &buf, &len, &code) != 0 || code != 0 ||
                    buf == nullptr || !entries_fill(buf, len))
                    bad++;
                if (buf != nullptr)
                    mem_free(nullptr, buf);
            }
        });
    }
    // Threads stuck on the lock stop the run rather than hanging it.
    for (rvi_test::DeadlineThread& b : builders)
        b.join(std::chrono::seconds(120));
    stop = true;
    setter.join(std::chrono::seconds(120));
    EXPECT_EQ(bad.load(), 0);
}

} // namespace

} // namespace rvi_t_tsan_ini_sync_test
