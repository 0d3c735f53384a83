// EP guids drawn by two threads at once: all distinct, and spread over 64 bits rather than
// confined below 2^32 like a value scaled from a millisecond tick.
#include "cluster/vtdsk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace rvi_t_tsan_vdisk_guid_test { // own names: the test programs are unity builds

namespace {

TEST(VdiskGuidThreads, TenThousandFromTwoThreadsAreDistinct)
{
    constexpr int kEach = 5000;
    std::vector<uint64_t> a(kEach), b(kEach);
    std::atomic<int> done{0};
    std::atomic<int> bad{0};
    auto draw = [&](std::vector<uint64_t>* out) {
        uint64_t prev = 0;
        for (uint64_t& v : *out) {
            bad += vtd_guid_ts_gen(prev, &v) != 0;
            prev = v;
        }
        done++;
    };
    std::thread t1(draw, &a);
    std::thread t2(draw, &b);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (done < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (done < 2) {
        ADD_FAILURE() << "guid threads hang";
        std::abort();
    }
    t1.join();
    t2.join();
    ASSERT_EQ(bad, 0);

    std::vector<uint64_t> all(a);
    all.insert(all.end(), b.begin(), b.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a guid repeats";
    EXPECT_EQ(std::count(all.begin(), all.end(), 0u), 0);
    EXPECT_GE(all.back(), 1ull << 32) << "every guid below 2^32";
}

} // namespace

}  // namespace rvi_t_tsan_vdisk_guid_test
