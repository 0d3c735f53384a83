// Thread tests of the registry, locked pools and system blocks (also run
// under ThreadSanitizer).
#include "mem/mem2_pool.h"
#include "mem/ri_alloc.h"
#include "os/os_mem.h"

#include "mem_test_util.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace rvi_t_tsan_mem_test { // own names: the test programs are unity builds

namespace {

constexpr int kThreads = 4;

template <typename F> void run_threads(F&& body)
{
    // std::thread copies body, but what the body captured by reference stays alive, because the
    // joins come before the return.
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t)
        ts.emplace_back(body, t);
    for (auto& t : ts)
        t.join();
}

TEST(MemThreads, RegistryWithTrackingOnKeepsEveryRecord)
{
    memtest::TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string report = dir.file("rvi_leak.log");
    static ri_mem_mgmt m;
    ri_mem_init(1, &m, report.c_str());
    std::vector<std::vector<void*>> kept(kThreads);
    run_threads([&](int t) {
        // Seeding with the thread number gives each thread its own sequence of choices, the same
        // on each run.
        std::mt19937 rng(t);
        std::vector<void*> live;
        for (int i = 0; i < 3000; ++i) {
            if (live.empty() || rng() % 2) {
                live.push_back(ri_malloc(&m, 16 + rng() % 64, "tsan.c", t));
            } else {
                size_t k = rng() % live.size();
                ri_free(&m, live[k]);
                // The last pointer moves into the gap, so removal needs no shifting; the order of
                // live does not matter.
                live[k] = live.back();
                live.pop_back();
            }
        }
        // The vector was sized before the threads started and each thread writes its own element,
        // so no lock is needed.
        kept[t] = live;
    });
    // The registry is closed while the kept blocks are still allocated: it must return 1 and
    // report one line for each of them.
    EXPECT_EQ(ri_mem_deinit(&m), 1);
    std::istringstream in(memtest::read_file(report));
    size_t lines = 0, want = 0;
    for (std::string l; std::getline(in, l);)
        ++lines;
    // The registry is already closed here, so the blocks go back through plain free.
    for (auto& v : kept) {
        want += v.size();
        for (void* p : v)
            free(p);
    }
    EXPECT_EQ(lines, want);
}

TEST(MemThreads, LockedPoolServesManyThreads)
{
    mem2_pool* pool = mem2_pool_create_low(nullptr, nullptr, "LOCKED", 0x10000, 0x10000, 0, 1, 0, nullptr,
                                           __FILE__, __LINE__);
    ASSERT_NE(pool, nullptr);
    mem2_pool_set_check(pool, 0, 1);
    // Taken before the first allocation, as the level the pool must return to once the threads
    // have freed their blocks.
    uint64_t res0 = pool->reserved;
    run_threads([&](int t) {
        std::mt19937 rng(100 + t);
        std::vector<uint8_t*> live;
        for (int i = 0; i < 4000; ++i) {
            if (live.empty() || rng() % 3) {
                // About one request in eight asks for 20000 to 69999 bytes, some of them above the
                // 0x10000 given at creation; the others ask for 1 to 500.
                uint32_t n = rng() % 8 == 0 ? 20000 + rng() % 50000 : 1 + rng() % 500;
                auto* p = static_cast<uint8_t*>(mem2_malloc_ex(nullptr, pool, n, 0, __FILE__, __LINE__));
                ASSERT_NE(p, nullptr);
                memset(p, t, n);
                live.push_back(p);
            } else {
                size_t k = rng() % live.size();
                mem2_free(nullptr, live[k]);
                live[k] = live.back();
                live.pop_back();
            }
        }
        for (auto* p : live)
            mem2_free(nullptr, p);
    });
    EXPECT_EQ(pool->req_bytes, 0u);
    EXPECT_EQ(pool->n_alloc, pool->n_free);
    EXPECT_EQ(pool->reserved, res0);
    mem2_pool_destroy(nullptr, pool);
}

TEST(MemThreads, ReservationCountsStayExact)
{
    // Both globals are process-wide, so they are saved whole and put back at the end for the tests
    // that follow.
    os_var_t saved_var = global_os_var;
    os_mem_info saved_info = global_os_mem_info;
    global_os_var.mem_reserve_on = 1;
    global_os_mem_info.limit = 1ULL << 40;
    global_os_mem_info.reserved = 0;
    run_threads([](int t) {
        for (int i = 0; i < 5000; ++i) {
            // The sizes start at 0, so zero-byte requests must be reserved and released in balance
            // too.
            void* p = os_malloc(static_cast<uint64_t>(i % 300));
            void* q = mem_malloc_ex(nullptr, static_cast<uint32_t>(i % 100), __FILE__, __LINE__);
            os_free(p);
            mem_free(nullptr, q);
        }
    });
    EXPECT_EQ(os_mem_reserved_size(), 0u);
    global_os_var = saved_var;
    global_os_mem_info = saved_info;
}

} // namespace

}  // namespace rvi_t_tsan_mem_test
