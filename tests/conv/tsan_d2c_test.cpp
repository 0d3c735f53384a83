// The dispatcher toward the application is reentrant: threads with contexts of their own
// convert through the one constant table at once, each getting its own values right.

#include "conv/dtype2ctype.h"

#include "d2c_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace rvi_t_tsan_d2c_test { // own names: the test programs are unity builds

using namespace d2ctest;

namespace {

TEST(D2cThreads, ThreadsConvertAtOnce)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            Ctx ctx(t % 2 == 0 ? PG_UTF8 : PG_GBK, PG_UTF8);
            const dtype_info i4 = dtype(DT_INT, 4);
            const dtype_info vc = dtype(DT_VARCHAR, 32);
            char out[32];
            uint32_t consumed = 0;
            int64_t stored = 0;
            int64_t needed = 0;
            for (int i = 0; i < kRounds; ++i) {
                const int32_t v = t * 100000 + i;
                int32_t rc =
                    rvi_dtype2ctype(&i4, &v, 4, 0, out, sizeof out, &ctx.z, &consumed, &stored, &needed);
                if (rc != RVI_WARN_SUCCESS || std::string(out) != std::to_string(v))
                    ++failures[t];
                const std::string s = "row " + std::to_string(v);
                rc = rvi_dtype2ctype(&vc, s.data(), static_cast<uint32_t>(s.size()), 0, out, sizeof out,
                                     &ctx.z, &consumed, &stored, &needed);
                if (rc != RVI_WARN_SUCCESS || std::string(out) != s)
                    ++failures[t];
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}

} // namespace

}  // namespace rvi_t_tsan_d2c_test
