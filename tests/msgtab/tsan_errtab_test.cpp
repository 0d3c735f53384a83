#include "msgtab/errtab.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace rvi_t_tsan_errtab_test { // own names: the test programs are unity builds

namespace {

// Readers format codes while the table is loaded under them: each answer
// is either the unloaded one or the loaded one, never anything torn.
TEST(ErrTabThreads, ReadersDuringAndAfterLoad) {
    std::atomic<bool> go{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!go.load()) std::this_thread::yield();
            char buf[ZVERR_DESC_LEN];
            for (int i = 0; i < 20000; ++i) {
                zverr_get_err_desc_with_langage(-6108, 1, nullptr, buf, 0);
                if (std::strcmp(buf, "String truncated") != 0 &&
                    std::strcmp(buf, "Undefined exception") != 0)
                    bad.fetch_add(1);
                if (zverr_cvt_lookup(-503) != -25) bad.fetch_add(1);
            }
        });
    }
    go.store(true);
    EXPECT_EQ(zverr_sys_init(0, 0), 0);
    for (auto& r : readers) r.join();
    EXPECT_EQ(bad.load(), 0);
    char buf[ZVERR_DESC_LEN];
    zverr_get_err_desc_with_langage(-6108, 1, nullptr, buf, 0);
    EXPECT_STREQ(buf, "String truncated");
    zverr_sys_deinit();
}

}  // namespace

}  // namespace rvi_t_tsan_errtab_test
