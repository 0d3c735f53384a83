// Converters toward the server on several threads at once, each with its own context filled
// from one connection: the contexts share the connection's session format, which a
// conversion must only read (date text is parsed through each context's own copy of it, and
// interval text with an environment of the call).  Every thread checks its own results.

#include "conv/ctype2dtype.h"
#include "rvi/rvi_zone.h"

#include "conv_ctx.h"
#include "rvi.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace rvi_t_tsan_c2d_test { // own names: the test programs are unity builds

namespace {

TEST(C2dThreads, OwnContextsShareTheSessionFormat)
{
    convtest::SessionCon sc("DD-MON-YYYY");
    ASSERT_NE(sc.con, nullptr);
    rvi_con* k = sc.con;

    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            rvi_zone_info z;
            rvi_init_zone_info(&z, k);
            const dtype_info vchr{DT_VARCHAR, 32, 0, nullptr};
            const dtype_info i4{DT_INT, 4, 0, nullptr};
            const dtype_info date{DT_DATE, 3, 0, nullptr};
            const dtype_info ds{DT_INTERVAL_DT, 24, 6 << 8 | 2 << 4 | 6, nullptr}; // DAY(2) TO SECOND(6)
            char dst[32];
            uint64_t len, chars, bytes;
            for (int i = 0; i < kRounds; ++i) {
                rvi_date d = {2024, 1, static_cast<uint16_t>(1 + (i + t) % 28)};
                char want[16];
                snprintf(want, sizeof want, "%02d-JAN-2024", d.day);
                if (rvi_ctype2dtype(&d, 6, RVSQL_C_DATE, dst, sizeof dst, &vchr, &z, &len, &chars, &bytes) !=
                        70000 ||
                    std::string(dst, len) != want)
                    failures.fetch_add(1);
                int32_t v = i * kThreads + t, back = -1;
                if (rvi_ctype2dtype(&v, 4, RVSQL_C_SLONG, dst, sizeof dst, &i4, &z, &len, &chars, &bytes) !=
                    70000)
                    failures.fetch_add(1);
                memcpy(&back, dst, 4);
                if (back != v)
                    failures.fetch_add(1);
                // The same date back as text through the session format: its 3-byte word.
                const uint32_t word = 2024u | 1u << 15 | static_cast<uint32_t>(d.day) << 19;
                if (rvi_ctype2dtype(want, static_cast<int64_t>(strlen(want)), RVSQL_C_CHAR, dst, sizeof dst, &date,
                                    &z, &len, &chars, &bytes) != 70000 ||
                    len != 3 || memcmp(dst, &word, 3) != 0)
                    failures.fetch_add(1);
                char iv[16];
                snprintf(iv, sizeof iv, "%d 02:03:04", i % 100);
                int32_t days = -1;
                if (rvi_ctype2dtype(iv, static_cast<int64_t>(strlen(iv)), RVSQL_C_CHAR, dst, sizeof dst, &ds, &z,
                                    &len, &chars, &bytes) != 70000 ||
                    len != 24)
                    failures.fetch_add(1);
                memcpy(&days, dst, 4);
                if (days != i % 100)
                    failures.fetch_add(1);
            }
            rvi_deinit_zone_info(&z);
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace

}  // namespace rvi_t_tsan_c2d_test
