// The registry over a copy set while the version-3 voting disk of the same set is open: its
// reads and writes go through the voting disk's parallel engine, and failed voting-disk
// members are opened again automatically.
#include "vav3_test_set.h"

#include "params/params_host.h"
#include "support/deadline_thread.h"

#include "cluster/vav3_sys.h"
#include "cluster/vtd3_sys.h"

#include <unistd.h>

namespace rvi_t_vav3_engine_test { // own names: the test programs are unity builds

using namespace vav3test;

namespace {

class Vav3Engine : public ::testing::Test {
  protected:
    void TearDown() override
    {
        vav3_sys_destroy(nullptr);
        vtd3_sys_close();
    }
    DcrvSet set;
};

} // namespace

TEST_F(Vav3Engine, ReadsAndWritesGoThroughTheEngine)
{
    build_set(set, 3);
    ASSERT_EQ(vtd3_sys_open(set.dir().c_str(), 0, 0xFFFF, 0, 10, 0), 0);
    ASSERT_EQ(vav3_sys_init(nullptr, set.dir().c_str(), 4, 0, nullptr, nullptr), 0);
    ASSERT_EQ(vav3_dll_group_append_err_ep(2, 0), 0);
    // The engine's write returns once a majority of the copies took it; the last copy may
    // still be writing.  Wait for it, so that its late write cannot land over the other
    // node's write below.
    for (const std::string& n : names(3)) {
        EXPECT_TRUE(rvi_test::wait_for(
            [&] {
                Bytes w = DcrvSet::read(set.path_of(n), grp_pos(2), 4096);
                return w[147] == 2 && w[149] == 0 && vavtest::get32(w, 176) == 8u &&
                       vavtest::get32(w, 4092) == vavtest::ref_checksum(w.data(), 4092);
            },
            std::chrono::seconds(10)))
            << n << ": the engine's write never reached this copy";
        Bytes b = DcrvSet::read(set.path_of(n), grp_pos(2), 4096);
        EXPECT_EQ(b[147], 2) << n;
        EXPECT_EQ(b[149], 0) << n;
        EXPECT_EQ(vavtest::get32(b, 176), 8u) << n;
        EXPECT_EQ(vavtest::get32(b, 4092), vavtest::ref_checksum(b.data(), 4092)) << n;
    }
    // Another node's write to two copies is what the next reload answers.
    for (const char* n : {"d0.asm", "d2.asm"})
        DcrvSet::write(set.path_of(n), grp_pos(2), group_block_ts({4, "NEWER", {0, 1}, {}, 60}, 20));
    vav_grp_info grp;
    ASSERT_EQ(vav3_dll_get_grp_info_ex(2, &grp, 1), 0);
    EXPECT_STREQ(grp.grp_name, "NEWER");
    EXPECT_EQ(grp.n_ep, 2);
}

TEST_F(Vav3Engine, FailedVotingMemberIsOpenedAgain)
{
    build_set(set, 3);
    ASSERT_EQ(vtd3_sys_open(set.dir().c_str(), 0, 0xFFFF, 0, 10, 0), 0);
    ASSERT_EQ(vav3_sys_init(nullptr, set.dir().c_str(), 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(vav3_dcrv_disk_auto_open(nullptr), 0) << "nothing failed";
    paramstest::EventLogCapture log;
    vtd3_sys_close_handle(1);
    char paths[5][257];
    EXPECT_EQ(vav3_dcrv_disk_auto_open(paths), 1);
    EXPECT_EQ(std::string(paths[0]), set.path_of("d1.asm"));
    EXPECT_TRUE(has_line(log.lines(),
                         "vav3_dcrv_disk_auto_open open dcrv disk[" + set.path_of("d1.asm") + "] success"));
    vtd3_sys* v = vtd3_sys_get();
    os_mutex2_enter(&v->obj_mutex);
    bool handed = false;
    for (uint16_t i = 0; i < v->n_copy; i++)
        if (v->objs[i].thr_no == 1)
            handed = v->objs[i].new_handle != -1 || v->objs[i].state == VTD3_DCRV_OK;
    os_mutex2_exit(&v->obj_mutex);
    EXPECT_TRUE(handed);

    // A failed member whose disk is gone is tried and given up; one whose disk fails the
    // registry check is closed again.
    vtd3_sys_close_handle(2);
    unlink(set.path_of("d2.asm").c_str());
    EXPECT_EQ(vav3_dcrv_disk_auto_open(paths), 0);
    vtd3_sys_close_handle(0);
    DcrvSet::write(set.path_of("d0.asm"), dcrvtest::kDirAu * kMiB + 3584, Bytes(512, 0)); // no registry file
    EXPECT_EQ(vav3_dcrv_disk_auto_open(paths), 0);
    EXPECT_TRUE(has_line(log.lines(), "vav3_dcrv_disk_auto_open open dcrv disk[" + set.path_of("d0.asm") +
                                          "] check vav failed"));
}

}  // namespace rvi_t_vav3_engine_test
