// Removing a copy from an open version-3 voting disk while one of its writes is still held
// up in the copy: the removal waits for the write to end, then the copy is written no more.
#include "vdisk3_dcrv_disk.h"
#include "vdisk_pio_test_disk.h"

#include "cluster/vtd3_blk.h"
#include "cluster/vtd3_sys.h"

#include <cstdlib>
#include <future>

namespace rvi_t_tsan_vdisk3_test { // own names: the test programs are unity builds

using namespace dcrvtest;

TEST(Vdisk3Threads, RemovalWaitsForTheCopysPendingWrite)
{
    DcrvSet set;
    std::vector<Member> m(3);
    for (uint16_t i = 0; i < 3; i++)
        m[i].copy_no = i;
    set.add_set(m, {"a.asm", "b.asm", "c.asm"}, {true, true, true});
    ASSERT_EQ(vtd3_sys_open(set.dir().c_str(), 0, 0xFFFF, 0, 10, 0), 0);
    std::string gone = set.path_of("b.asm");
    int fd = -1;
    for (int i = 0; i < 3; i++)
        if (gone == g_vtd_sys.objs[i].path)
            fd = g_vtd_sys.objs[i].handle;
    piotest::FdState* s = piotest::state_of(fd);
    ASSERT_NE(s, nullptr);
    s->mode = piotest::kBlock;
    s->released = false;
    rvi::os::set_pread_for_test(piotest::seam_pread);
    rvi::os::set_pwrite_for_test(piotest::seam_pwrite);

    constexpr uint64_t kTs1 = kVoteAu * kMiB + 8192 + 512;
    constexpr uint64_t kTs2 = kTs1 + 4096;
    ASSERT_EQ(vtd3_blk_timestamp_flush(0, 0, 0, 1, 160, nullptr, nullptr), 0) << "a majority took it";
    ASSERT_TRUE(piotest::wait_for([&] { return s->blocked.load() == 1; }));

    auto removal = std::async(std::launch::async, [&] {
        uint16_t before = 0, after = 0;
        return vtd3_sys_mod_disk(VTD3_MDCRV_DEL, gone.c_str(), &before, &after);
    });
    EXPECT_EQ(removal.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "the removal returned while the copy's write was held";
    s->released = true;
    // The future joins its thread when destroyed: a removal that never returns stops the
    // test here rather than hanging it.
    if (removal.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the removal hangs after the write was released";
        std::abort();
    }
    EXPECT_EQ(removal.get(), 0);
    EXPECT_EQ(vavtest::get32(DcrvSet::read(gone, kTs1 + 504, 4), 0), 16u) << "the held write ended";

    ASSERT_EQ(vtd3_blk_timestamp_flush(0, 1, 0, 1, 160, nullptr, nullptr), 0);
    EXPECT_EQ(vtd3_sys_close(), 0);
    rvi::os::set_pread_for_test(nullptr);
    rvi::os::set_pwrite_for_test(nullptr);
    s->mode = piotest::kNormal;
    EXPECT_EQ(DcrvSet::read(gone, kTs2, 512), Bytes(512, 0)) << "the removed copy is written no more";
    EXPECT_EQ(vavtest::get32(DcrvSet::read(set.path_of("a.asm"), kTs2 + 504, 4), 0), 16u);
}

}  // namespace rvi_t_tsan_vdisk3_test
