// Tokenizing from several threads at once: each thread with its own arena or
// provider handle, the registered arenas of the back-quote rewriter among
// them; every thread must see its own words only.
#include "clex/clex.h"
#include "clex/clex_heap.h"
#include "rvi_clex.h"
#include "support/deadline_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace rvi_t_tsan_clex_threads_test { // own names: the test programs are unity builds

namespace {

TEST(ClexThreads, TokenizeAtOnce)
{
    constexpr int kThreads = 6;
    constexpr int kRounds = 300;
    std::atomic<int> bad{0};
    std::vector<rvi_test::DeadlineThread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &bad] {
            const std::string sql = "SELECT c" + std::to_string(t) + " FROM `t` WHERE a = " + std::to_string(t) +
                                    " AND b = 'v''" + std::to_string(t) + "'";
            const std::string want = "SELECT c" + std::to_string(t) + " FROM \"t\" WHERE a = " +
                                     std::to_string(t) + " AND b = 'v''" + std::to_string(t) + "' ";
            clex_provider* h = nullptr;
            if (clex_for_provider_init(nullptr, &h) != 0) {
                bad++;
                return;
            }
            std::vector<char> out(2 * sql.size() + 1);
            for (int i = 0; i < kRounds; ++i) {
                if (clex_get_word_lst_with_bquote(sql.c_str(), out.data()) != 1 || want != out.data())
                    bad++;
                const char* text = nullptr;
                uint64_t packed = 0;
                if (clex_for_provider(nullptr, h, sql.c_str()) != 0 ||
                    clex_for_provider_get_first_node(h, &text, &packed) != 0 || std::string(text) != "SELECT" ||
                    clex_for_provider_get_next_node(h, &text, &packed) != 0 ||
                    std::string(text) != "c" + std::to_string(t))
                    bad++;
            }
            clex_for_provider_deinit(nullptr, h);
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace

}  // namespace rvi_t_tsan_clex_threads_test
