// Many submitters on one copy set whose third copy is slow: every write lands on every copy,
// every read returns what its thread last wrote, and no task is lost or freed early.
#include "vdisk_pio_test_disk.h"

#include <cstdlib>
#include <future>

namespace rvi_t_tsan_vdisk_pio_test { // own names: the test programs are unity builds

using namespace piotest;

TEST(VdiskPioThreads, EightSubmittersMixedIoWithOneSlowCopy)
{
    constexpr int kThreads = 8;
    constexpr int kOps = 500;
    constexpr uint32_t kArea = 16384; // per thread: four places of 1 KiB or 2 KiB
    CopySet cs(3);
    cs.set_mode(2, kSlow);
    auto worker = [](int t) -> int {
        int wrong = 0;
        uint64_t last[4] = {};
        for (int op = 0; op < kOps; op++) {
            int place = (op / 2) % 4;
            uint32_t len = place % 2 == 0 ? 1024 : 2048;
            uint64_t pos = static_cast<uint64_t>(t) * kArea + place * 4096u;
            if (op % 2 == 0) {
                Bytes b(len, 0);
                for (uint32_t s = 0; s < len; s += 512) {
                    memset(b.data() + s + 8, (t * 16 + op) & 0xFF, 496);
                    vavtest::put32(b, s + 504, place == 3 ? 16 : 0);
                }
                uint64_t ver = 0;
                if (vtd3_write_buf(pos, b.data(), len, 0, &ver) != 0)
                    wrong++;
                last[place] = ver;
            } else {
                Bytes out(len, 0);
                int rc = op % 4 == 1 ? vtd3_read_buf(pos, out.data(), len)
                                     : vtd3_read_buf_low(pos, out.data(), len, 1, 0, nullptr);
                if (rc != 0 || get64(out, 0) != last[place] || out[8] != ((t * 16 + op - 1) & 0xFF))
                    wrong++;
            }
        }
        return wrong;
    };
    std::vector<std::future<int>> runs;
    for (int t = 0; t < kThreads; t++)
        runs.push_back(std::async(std::launch::async, worker, t));
    for (auto& r : runs) {
        // A future of std::async joins its thread when destroyed: returning past a hung
        // submitter would hang the run, so the test stops there instead.
        if (r.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
            ADD_FAILURE() << "submitter threads hang";
            std::abort();
        }
        EXPECT_EQ(r.get(), 0);
    }
    ASSERT_TRUE(wait_for([&] { return cs.pending(2) == 0; }));
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(cs.state(i), VTD3_DCRV_OK);
    // The slow copy caught up: it holds the same bytes as the others.
    EXPECT_EQ(cs.get(2, 0, kThreads * kArea), cs.get(0, 0, kThreads * kArea));
    EXPECT_EQ(g_vtd_sys.write_ver, kThreads * kOps / 2);
}

}  // namespace rvi_t_tsan_vdisk_pio_test
