// The registry over a DCRV copy set (and over one version-1 disk): loading, the lookups, the
// choice between disagreeing copies by their write counters, writes that need a majority,
// member changes and command mode, over sparse "*.asm" members.
#include "vav3_test_set.h"

#include "params/params_host.h"

#include "cluster/vav3_sys.h"
#include "cluster/vav_sys.h"
#include "os/file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <functional>

namespace rvi_t_vav3_sys_test { // own names: the test programs are unity builds

using namespace vav3test;

namespace {

// Drives the whole registry over real member files: loading, lookups, the choice between copies
// that disagree, majority writes and member changes. Time is virtual: the sleep hook advances
// g_now and counts in g_sleeps, and the tick hook returns g_now, so time-outs pass at once and the
// number of retries can be checked. A test plays another node by writing blocks straight to the
// member files, either before a call or from g_on_sleep in the middle of one. Calls that are
// expected to stop the process run in a forked child.
std::atomic<uint32_t> g_now{0};
std::atomic<uint32_t> g_sleeps{0};
std::function<void()> g_on_sleep;

uint32_t virtual_ticks()
{
    return g_now.load();
}

// The clock and the count move before the callback runs, so a callback that tests for g_sleeps ==
// 3 acts during the third sleep, before the next read.
void virtual_sleep(uint32_t ms)
{
    g_now += ms;
    g_sleeps++;
    if (g_on_sleep)
        g_on_sleep();
}

// By default EP 1 of the three is on the error list and the disk-check count is 120.
vavtest::Group db_group(std::vector<uint8_t> errs = {1}, std::string name = "GRP_DB")
{
    return {4, std::move(name), {0, 1, 2}, std::move(errs), 120};
}

// Group block i of a member as stored.
Bytes block_of(const DcrvSet& set, const std::string& name, uint32_t i = 2)
{
    return DcrvSet::read(set.path_of(name), grp_pos(i), 4096);
}

// Runs fn in a child and returns its wait status (-1 when it hangs).
int in_child(const std::function<void()>& fn)
{
    // The child starts with a copy of the loaded registry and of the virtual clock, and nothing it
    // changes in memory comes back. It leaves by _exit so that it never goes on into the rest of
    // the test program; status 0 means that fn returned.
    pid_t pid = fork();
    if (pid == 0) {
        fn();
        _exit(0);
    }
    return vavtest::wait_child(pid);
}

// A process that stops itself may end by SIGABRT or with exit code 255. The value -1 for a hung
// child is ruled out first, since it is no wait status to take apart.
bool halted(int status)
{
    return status != -1 && ((WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) ||
                            (WIFEXITED(status) && WEXITSTATUS(status) == 255));
}

class Vav3Sys : public ::testing::Test {
  protected:
    void SetUp() override
    {
        g_now = 0;
        g_sleeps = 0;
        g_on_sleep = nullptr;
        rvi::cluster::set_sleep_for_test(virtual_sleep);
        rvi::cluster::set_vav3_ticks_for_test(virtual_ticks);
    }
    void TearDown() override
    {
        // The registry goes first, while the virtual clock and sleep are still in place.
        vav3_sys_destroy(nullptr);
        rvi::cluster::set_sleep_for_test(nullptr);
        rvi::cluster::set_vav3_ticks_for_test(nullptr);
        g_on_sleep = nullptr;
    }
    int32_t init(const std::string& path, uint16_t type = 0, std::string* msg = nullptr)
    {
        // The text and the length start with values that do not match each other, so the check
        // below fails if the call leaves either one unset, on success as well as on failure.
        char buf[VAV_MSG_LEN] = "x";
        uint32_t len = 12345;
        int32_t rc = vav3_sys_init(nullptr, path.c_str(), type, 7, buf, &len);
        EXPECT_EQ(len, strlen(buf));
        if (msg != nullptr)
            *msg = buf;
        return rc;
    }
    // Loads group block 2 (the DB group) through the counters rule into dest.
    int32_t load_db_block(Bytes& dest)
    {
        alignas(512) static uint8_t space[5][65536];
        // One buffer for each of the five possible copies. They are static because together they
        // take 320 KiB.
        uint8_t* bufs[5] = {space[0], space[1], space[2], space[3], space[4]};
        dest.assign(4096, 0);
        // The position counts from the start of the registry area: one header block of 4096 bytes,
        // then groups 0 and 1, puts group 2 at 3 * 4096 = 12288. The result is 1 when a majority
        // shares a counter and 0 when none does.
        return vav3_load_from_disk_low(dest.data(), 3 * 4096, 4096, VAV3_LOAD_GRP, bufs);
    }
    DcrvSet set;
};

} // namespace

TEST_F(Vav3Sys, VersionFollowsWhatIsLoaded)
{
    EXPECT_EQ(vav3_sys_get_ver(), 4100u) << "nothing loaded";
    EXPECT_EQ(vav3_sys_get_vav_offset(), -1);
    for (uint32_t version : {4099u, 4100u}) {
        vavtest::Disk d;
        vavtest::build_standard(d, version);
        ASSERT_EQ(init(d.path()), 0);
        EXPECT_EQ(vav3_sys_get_ver(), version);
        EXPECT_EQ(vav3_sys_get_vav_offset(), 8388608);
        // Lookups go to the version-1 registry.
        EXPECT_EQ(vav3_dll_get_n_group(4), 1);
        vav_ep_info ep;
        ASSERT_EQ(vav3_dll_get_ep_info_by_type(4, 1, &ep), 0);
        EXPECT_STREQ(ep.ep_host, "::1");
        // Unloading brings back the default version 4100, and the next round starts with nothing
        // loaded.
        vav3_sys_destroy(nullptr);
        EXPECT_EQ(vav3_sys_get_ver(), 4100u);
    }
    build_set(set, 3);
    ASSERT_EQ(init(set.dir()), 0);
    EXPECT_EQ(vav3_sys_get_ver(), 12289u);
    EXPECT_EQ(vav3_sys_get_vav_offset(), static_cast<int64_t>(kArea));
}

TEST_F(Vav3Sys, LookupsAnswerFromTheLoadedImage)
{
    build_set(set, 3);
    // Type 4 selects the database group, found as group 2; the own number 7 comes from the init
    // helper.
    ASSERT_EQ(init(set.dir(), 4), 0);
    EXPECT_EQ(global_vav3_sys.own_grp, 2);
    EXPECT_EQ(global_vav3_sys.own_no, 7);
    EXPECT_EQ(global_vav3_sys.timeout_ms, 120000u) << "the own group's disk-check count in seconds";

    vav_hdr_info hdr;
    ASSERT_EQ(vav3_dll_get_hdr_info(&hdr), 0);
    EXPECT_EQ(hdr.n_group, 3);
    EXPECT_STREQ(hdr.vtd_path, "/dcrv/vtd");
    // The header record has room for 128 characters of the path, so a longer test directory is
    // expected to be cut there.
    EXPECT_EQ(std::string(hdr.vav_path), set.path_of("d0.asm").substr(0, 128));
    EXPECT_EQ(hdr.oguid, 0x1122334455667788ull);
    char vtd[257];
    ASSERT_EQ(vav3_dll_get_vtd_path(vtd), 0);
    EXPECT_STREQ(vtd, "/dcrv/vtd");

    vav_grp_info grp;
    ASSERT_EQ(vav3_dll_get_grp_info(2, &grp), 0);
    EXPECT_EQ(grp.group_type, 4);
    EXPECT_EQ(grp.timestamp, 7u);
    EXPECT_EQ(grp.dskchk_cnt, 120u);
    EXPECT_EQ(vav3_dll_get_disk_err_cnt(2), 120u);
    EXPECT_EQ(vav3_dll_get_n_group(3), 1);
    EXPECT_EQ(vav3_dll_find_group_seqno(4, 2), 2);
    EXPECT_EQ(vav3_dll_find_group_seqno(4, 9), 0xFFFF);
    uint8_t idx = 0;
    // The group is stored in capitals, so this and the "ep03" lookup show that names match without
    // regard to case.
    EXPECT_EQ(vav3_dll_get_group_seq_by_name("grp_asm", &idx), 0);
    EXPECT_EQ(idx, 1);
    EXPECT_EQ(vav3_dll_get_group_seq_by_name("nope", &idx), -13211);

    vav_ep_info ep;
    ASSERT_EQ(vav3_dll_get_ep_info_by_type(3, 0, &ep), 0);
    EXPECT_STREQ(ep.ep_host, "::1") << "brackets removed";
    EXPECT_EQ(ep.lsnr_port, 9349);
    ASSERT_EQ(vav3_dll_get_ep_info_by_name(4, "ep03", &ep), 0);
    EXPECT_EQ(ep.vav_seqno, 2);
    EXPECT_EQ(vav3_dll_get_ep_info_by_name(4, "EP09", &ep), -13209);
    uint16_t vs = 0, es = 0, gi = 0;
    ASSERT_EQ(vav3_dll_get_group_seq_by_type(4, "EP02", &vs, &es, &gi), 0);
    EXPECT_EQ(vs, 1);
    EXPECT_EQ(gi, 2);
    EXPECT_EQ(vav3_dll_get_group_seq_by_type(4, "EP09", &vs, &es, &gi), -13203);
    // The group index is set to 0xFFFF on failure, so the 2 from the earlier call does not remain.
    EXPECT_EQ(gi, 0xFFFF);

    uint8_t n_ep = 0, ok_n = 0, ok[16] = {}, arr[16] = {}, map[16] = {};
    // EP 1 is on the error list, which leaves EPs 0 and 2 as the two good ones. Map entries past
    // the last EP hold 0xFF.
    ASSERT_EQ(vav3_dll_group_get_ok_ep_arr_ex(2, &n_ep, &ok_n, ok, arr, map, 1), 0);
    EXPECT_EQ(n_ep, 3);
    EXPECT_EQ(ok_n, 2);
    EXPECT_EQ(ok[0], 0);
    EXPECT_EQ(ok[1], 2);
    EXPECT_EQ(map[2], 2);
    EXPECT_EQ(map[3], 0xFF);
    uint8_t err_n = 0, errs[16] = {};
    ASSERT_EQ(vav3_dll_group_get_err_ep_arr(2, &err_n, errs, map), 0);
    EXPECT_EQ(err_n, 1);
    EXPECT_EQ(errs[0], 1);

    uint16_t n = 0;
    char paths[5][257];
    ASSERT_EQ(vav3_dll_get_disk_path(&n, paths), 0);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(std::string(paths[2]), set.path_of("d2.asm"));
}

TEST_F(Vav3Sys, TwoOfThreeMembersLoadAndServe)
{
    build_set(set, 3, {true, false, true});
    ASSERT_EQ(init(set.dir(), 2), 0);
    // The count is that of the copies the set names, including the absent one, whose handle is -1.
    // Majorities are reckoned from 3, so two copies are just enough to read and to write.
    EXPECT_EQ(global_vav3_sys.n_copy, 3);
    EXPECT_EQ(global_vav3_sys.copies[1].handle, -1);
    EXPECT_EQ(global_vav3_sys.own_grp, 0);
    EXPECT_EQ(global_vav3_sys.timeout_ms, 60000u);
    vav_grp_info grp;
    ASSERT_EQ(vav3_dll_get_grp_info_ex(2, &grp, 1), 0) << "two of three copies read and agree";
    ASSERT_EQ(vav3_dll_group_append_err_ep(2, 0), 0) << "two of three copies written";
    EXPECT_EQ(block_of(set, "d2.asm")[147], 2);
}

TEST_F(Vav3Sys, InitialisationFailuresSayWhy)
{
    std::string msg;
    EXPECT_EQ(init(""), -13307);
    char buf[VAV_MSG_LEN];
    uint32_t len = 0;
    EXPECT_EQ(vav3_sys_init(nullptr, "", 0, 0, buf, &len), -13307);
    EXPECT_STREQ(buf, "vav file path is empty\n");
    // The length counts the line feed but not the terminator: 22 characters and the line feed make
    // 23.
    EXPECT_EQ(len, 23u);

    build_set(set, 3, {true, false, false});
    int before = open_fds();
    EXPECT_EQ(vav3_sys_init(nullptr, set.dir().c_str(), 0, 0, buf, &len), -11061);
    EXPECT_STREQ(buf, "vav get disk from load dir failed\n");
    EXPECT_EQ(len, 34u);
    EXPECT_EQ(open_fds(), before);
    EXPECT_EQ(vav3_sys_get_ver(), 4100u);

    // A directory whose only disk is a version-1 disk holds no DCRV member at all.
    vavtest::Disk v1;
    vavtest::build_standard(v1);
    std::string dir = v1.path().substr(0, v1.path().rfind('/'));
    std::string asm_name = dir + "/old.asm";
    // The old disk gets the .asm ending so that the scan does not skip it for its name alone. It
    // is renamed back afterwards because v1 still knows it by its first path.
    ASSERT_EQ(rename(v1.path().c_str(), asm_name.c_str()), 0);
    EXPECT_EQ(init(dir, 0, &msg), -4601);
    EXPECT_EQ(msg, "vav get disk from load dir failed\n");
    ASSERT_EQ(rename(asm_name.c_str(), v1.path().c_str()), 0);
}

TEST_F(Vav3Sys, HeaderBlockFaultsAreRefused)
{
    struct Case {
        const char* why;
        Bytes hdr;
        int32_t rc;
        const char* msg;
    } cases[] = {
        {"checksum", {}, -13217, "VAV disk check checksum failed, please check and try again."},
        {"newer registry", vavtest::header_block(0x104, 3), -11033,
         "VAV version mismatched, server version:0x103, vav version:0x104 please check and try again"},
        {"signature", vavtest::header_block(0x103, 3, "/v", 1, 0x11223344), -13306, "Decode VAV disk failed"},
        {"a member that differs", {}, -13217, "VAV disk check failed, please check and try again."},
    };
    cases[0].hdr = vavtest::header_block(0x103, 3);
    // Flipped after the block was built, so its checksum no longer fits.
    cases[0].hdr[100] ^= 1;
    for (Case& c : cases) {
        DcrvSet s;
        build_set(s, 2);
        if (std::string(c.why) == "a member that differs") {
            // Only one of two members is changed. Neither has a majority, so this case already
            // fails when the areas are compared.
            DcrvSet::write(s.path_of("d1.asm"), kArea + 50, Bytes{1});
        } else {
            // Both members get the same faulty header. If they differed, the comparison of the
            // members would fail first and the fault in the header would never be reported.
            for (int i = 0; i < 2; i++)
                DcrvSet::write(s.path_of(names(2)[i]), kArea, c.hdr);
        }
        int before = open_fds();
        std::string msg;
        EXPECT_EQ(init(s.dir(), 0, &msg), c.rc) << c.why;
        EXPECT_EQ(msg, c.msg) << c.why;
        EXPECT_EQ(open_fds(), before) << c.why;
    }
}

TEST_F(Vav3Sys, CopiesAgreeByWriteCounters)
{
    build_set(set, 3);
    ASSERT_EQ(init(set.dir()), 0);
    Bytes seven = group_block_ts(db_group({1}, "SEVEN"), 7);
    Bytes eight = group_block_ts(db_group({}, "EIGHT"), 8);
    Bytes six = group_block_ts(db_group({}, "SIX"), 6);
    Bytes torn = seven;
    // The block keeps its counter 7 and the checksum of the old name, so it counts towards the
    // majority but is not sound.
    torn[2] = 'X'; // the name changed after sealing
    struct Case {
        const char* why;
        Bytes b0, b1, b2;
        int32_t rc;
        const Bytes* want;
    } cases[] = {
        {"7 7 8: two agree", seven, seven, eight, 1, &seven},
        {"8 7 7: order does not matter", eight, seven, seven, 1, &seven},
        {"6 7 8: no majority, newest", six, seven, eight, 0, &eight},
        {"7 7 8, first 7 torn: the sound 7", torn, seven, eight, 1, &seven},
        {"7 7 8, both 7 torn: the torn one, for the checksum test", torn, torn, eight, 1, &torn},
    };
    // The blocks change on disk while the registry stays loaded, so the results must come from a
    // new read. Agreement looks at the counters alone; the checksum only decides which of the
    // agreeing copies is taken.
    for (const Case& c : cases) {
        DcrvSet::write(set.path_of("d0.asm"), grp_pos(2), c.b0);
        DcrvSet::write(set.path_of("d1.asm"), grp_pos(2), c.b1);
        DcrvSet::write(set.path_of("d2.asm"), grp_pos(2), c.b2);
        Bytes got;
        EXPECT_EQ(load_db_block(got), c.rc) << c.why;
        EXPECT_EQ(got, *c.want) << c.why;
    }
    // Through the lookup: both sevens torn fail after six checks, five pauses of a second.
    g_sleeps = 0;
    vav_grp_info grp;
    EXPECT_EQ(vav3_dll_get_grp_info_ex(2, &grp, 1), -13217);
    EXPECT_EQ(g_sleeps.load(), 5u);
}

TEST_F(Vav3Sys, DisagreementIsReadAgainUntilAgreementOrTimeOut)
{
    build_set(set, 3);
    ASSERT_EQ(init(set.dir()), 0);
    // With the 7 that build_set left on d1.asm, the copies now hold 6, 7 and 8, and no two agree.
    DcrvSet::write(set.path_of("d0.asm"), grp_pos(2), group_block_ts(db_group({}, "SIX"), 6));
    DcrvSet::write(set.path_of("d2.asm"), grp_pos(2), group_block_ts(db_group({}, "EIGHT"), 8));
    // The writer that is at work finishes the third copy after a few rounds.
    g_on_sleep = [&] {
        // The third sleep brings d1.asm to 8, so the next read finds 8 on two of three copies.
        // Three sleeps of 10 ms give the 30 on the virtual clock.
        if (g_sleeps == 3)
            DcrvSet::write(set.path_of("d1.asm"), grp_pos(2), group_block_ts(db_group({}, "EIGHT"), 8));
    };
    vav_grp_info grp;
    ASSERT_EQ(vav3_dll_get_grp_info_ex(2, &grp, 1), 0);
    EXPECT_EQ(std::string(grp.grp_name), "EIGHT");
    EXPECT_EQ(grp.timestamp, 8u);
    EXPECT_EQ(g_sleeps.load(), 3u);
    EXPECT_EQ(g_now.load(), 30u) << "10 ms between rounds";

    // Copies that never agree stop the process once the read time-out has passed.
    DcrvSet::write(set.path_of("d1.asm"), grp_pos(2), group_block_ts(db_group({}, "SEVEN"), 7));
    // Without the callback nothing repairs the copies, and they stay at 6, 7 and 8 until the
    // virtual clock passes the time-out.
    g_on_sleep = nullptr;
    int status = in_child([] {
        vav_grp_info g2;
        vav3_dll_get_grp_info_ex(2, &g2, 1);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << "status " << status;
}

TEST_F(Vav3Sys, CommandModeReadsWhatOneCopyHolds)
{
    build_set(set, 3);
    ASSERT_EQ(init(set.dir()), 0);
    // Copies 1 and 2 become unreadable: closed, and gone from the directory.
    vav3_sys_close_handle(1);
    vav3_sys_close_handle(2);
    // Closing alone is not enough, because the next read would open a closed copy again by its
    // path.
    unlink(set.path_of("d1.asm").c_str());
    unlink(set.path_of("d2.asm").c_str());
    int status = in_child([] {
        vav_grp_info grp;
        vav3_dll_get_grp_info_ex(2, &grp, 1);
    });
    EXPECT_TRUE(halted(status)) << "a minority read stops the process; status " << status;
    // Set only after the child has shown the normal behaviour: one copy of three stops the process
    // without the flag and is accepted with it.
    vav3_sys_set_cmd_flag(1);
    vav_grp_info grp;
    ASSERT_EQ(vav3_dll_get_grp_info_ex(2, &grp, 1), 0);
    EXPECT_EQ(std::string(grp.grp_name), "GRP_DB");
    // The sleeps made in the child do not count here, since fork gave it its own copy of the
    // counter.
    EXPECT_EQ(g_sleeps.load(), 0u) << "command mode reads once";
}

TEST_F(Vav3Sys, GroupWritesCarryACounterAboveEveryCopy)
{
    build_set(set, 3);
    ASSERT_EQ(init(set.dir()), 0);
    vav_grp_info grp;
    // The record was read with counter 7. Adding one to that would give 8, below the 11 now on two
    // disks, and the write would look old; the counter has to be one above the highest found on
    // disk.
    ASSERT_EQ(vav3_dll_get_grp_info(2, &grp), 0);
    // Another node has meanwhile written counter 11 to two copies.
    for (const char* n : {"d0.asm", "d2.asm"})
        DcrvSet::write(set.path_of(n), grp_pos(2), group_block_ts(db_group({}), 11));
    grp.err_n_ep = 0;
    ASSERT_EQ(vav3_dll_set_grp_info(2, &grp), 0);
    EXPECT_EQ(grp.timestamp, 12u) << "stored back into the record";
    Bytes want = group_block_ts(db_group({}), 12);
    // Setting the count to 0 does not clear the array, and the record is written as it stands. The
    // expected block takes over the array and is then sealed again to match.
    for (int i = 0; i < 16; i++)
        want[148 + i] = grp.err_ep_arr[i];
    vavtest::seal(want, 4092);
    for (const std::string& n : names(3))
        EXPECT_EQ(block_of(set, n), want) << n;
    // A second writer with the same older read goes above again.
    vav_grp_info older;
    ASSERT_EQ(vav3_dll_get_grp_info(1, &older), 0);
    ASSERT_EQ(vav3_dll_set_grp_info(2, &grp), 0);
    EXPECT_EQ(grp.timestamp, 13u);
}

TEST_F(Vav3Sys, ErrorListEditsReachEveryCopy)
{
    build_set(set, 3);
    ASSERT_EQ(init(set.dir()), 0);
    ASSERT_EQ(vav3_dll_group_append_err_ep(2, 2), 0);
    Bytes b = block_of(set, "d1.asm");
    // Byte 147 holds the number of failed EPs, and the list starts at byte 148. EP 1 was there
    // from the start, so EP 2 is added behind it.
    EXPECT_EQ(b[147], 2);
    EXPECT_EQ(b[148], 1);
    EXPECT_EQ(b[149], 2);
    EXPECT_EQ(vavtest::get32(b, 4092), vavtest::ref_checksum(b.data(), 4092));
    ASSERT_EQ(vav3_dll_group_append_err_ep(2, 2), 0) << "already failed: nothing written";
    // The whole block is compared, its counter included, so a repeated append must not even raise
    // the counter.
    EXPECT_EQ(block_of(set, "d1.asm"), b);
    ASSERT_EQ(vav3_dll_group_remove_err_ep(2, 1), 0);
    b = block_of(set, "d0.asm");
    // Removing EP 1 moves EP 2 to the front, so the list has no gap.
    EXPECT_EQ(b[147], 1);
    EXPECT_EQ(b[148], 2);
    ASSERT_EQ(vav3_dll_group_err_ep_clear(2), 0);
    b = block_of(set, "d2.asm");
    EXPECT_EQ(b[147], 0);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(b[148 + i], 0xFF);
    EXPECT_EQ(vavtest::get32(b, 176), 10u) << "7, then three writes";
}

TEST_F(Vav3Sys, WriterKilledAfterTheFirstCopyLeavesThePreviousBlock)
{
    build_set(set, 3);
    Bytes before = block_of(set, "d0.asm");
    int status = in_child([&] {
        // The hook is a plain function pointer, so the lambda can capture nothing and its counter
        // has to be static.
        static std::atomic<int> writes{0};
        rvi::os::set_pwrite_for_test([](int fd, const void* buf, unsigned long len, long long off) -> long {
            // The first write goes through in full and the second kills the process before it
            // starts, which leaves exactly one copy changed.
            if (writes++ == 1)
                raise(SIGKILL);
            return pwrite(fd, buf, len, off);
        });
        // The exit codes tell an init that failed (3) from a writer that survived (4); the test
        // accepts neither.
        if (vav3_sys_init(nullptr, set.dir().c_str(), 0, 0, nullptr, nullptr) != 0)
            _exit(3);
        vav3_dll_group_append_err_ep(2, 0);
        _exit(4);
    });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    EXPECT_NE(block_of(set, "d0.asm"), before) << "the first copy was written";
    EXPECT_EQ(block_of(set, "d1.asm"), before);
    ASSERT_EQ(init(set.dir()), 0);
    vav_grp_info grp;
    ASSERT_EQ(vav3_dll_get_grp_info_ex(2, &grp, 1), 0);
    // The copies hold 8, 7 and 7, so the two older ones form the majority and the unfinished write
    // is dropped: counter 7, with EP 1 alone on the error list.
    EXPECT_EQ(grp.timestamp, 7u);
    EXPECT_EQ(grp.err_n_ep, 1);
}

TEST_F(Vav3Sys, MemberChanges)
{
    build_set(set, 5);
    ASSERT_EQ(init(set.dir()), 0);
    // A sixth disk of the same set is one too many.
    Member extra = members(5)[4];
    std::string p6 = set.add(extra, "extra.asm");
    add_registry_file(p6);
    uint16_t n_old = 0, n_new = 0;
    EXPECT_EQ(vav3_sys_mod_disk(0, p6.c_str(), &n_old, &n_new), -11055);
    EXPECT_EQ(vav3_sys_mod_disk(1, "/not/there.asm", &n_old, &n_new), -11013);

    // Removal raises the sequence: the removed disk is refused from then on.
    std::string gone = set.path_of("d1.asm");
    ASSERT_EQ(vav3_sys_mod_disk(1, gone.c_str(), &n_old, &n_new), 0);
    EXPECT_EQ(n_old, 5);
    EXPECT_EQ(n_new, 4);
    EXPECT_EQ(global_vav3_sys.seq, 2u);
    // The removed disk still carries sequence 1 while the set has moved on to 2. That difference
    // keeps it from being opened or added again as a current member.
    EXPECT_EQ(vav3_sys_reopen_disk(gone.c_str()), -1);
    EXPECT_EQ(vav3_sys_mod_disk(0, gone.c_str(), &n_old, &n_new), -11055) << "its sequence is older";
    uint16_t n = 0;
    char paths[5][257];
    vav3_dll_get_disk_path(&n, paths);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(std::string(paths[1]), set.path_of("d2.asm"));
    // The list closes up after a removal, but the copy numbers do not change: index 1 now holds
    // copy 2. Index and copy number must not be used for each other from here on.
    EXPECT_EQ(global_vav3_sys.copies[1].copy_no, 2);

    // A disk of another version is refused.
    vavtest::Disk v1;
    vavtest::build_standard(v1);
    EXPECT_EQ(vav3_sys_mod_disk(0, v1.path().c_str(), &n_old, &n_new), -13218);
    EXPECT_EQ(vav3_sys_mod_disk(0, "/not/there.asm", &n_old, &n_new), -4546);

    // A flush with one copy closed (and gone) reaches the others.
    vav3_sys_close_handle(3);
    unlink(set.path_of("d3.asm").c_str());
    ASSERT_EQ(vav3_dll_group_append_err_ep(2, 0), 0);
    // d1.asm is left out because it is no longer a member, and d3.asm because its file is gone.
    // Three of four copies are still a majority.
    for (const char* nm : {"d0.asm", "d2.asm", "d4.asm"})
        EXPECT_EQ(block_of(set, nm)[147], 2) << nm;
}

TEST_F(Vav3Sys, ReopenNeedsTheCurrentSequence)
{
    build_set(set, 3);
    ASSERT_EQ(init(set.dir()), 0);
    // The handle belongs to the caller and is not put into the copy table, so the test closes it.
    os_file_handle h = vav3_sys_reopen_disk(set.path_of("d1.asm").c_str());
    EXPECT_NE(h, -1);
    os_file_close(h);
    EXPECT_EQ(vav3_sys_reopen_disk(set.path_of("none.asm").c_str()), -1);
    // A closed copy is opened again by the next read that reaches it.
    vav3_sys_close_handle(1);
    EXPECT_EQ(global_vav3_sys.copies[1].handle, -1);
    vav_grp_info grp;
    // The read would have its majority from the two copies left, yet it also opens copy 1 again,
    // as its new handle shows.
    ASSERT_EQ(vav3_dll_get_grp_info_ex(2, &grp, 1), 0);
    EXPECT_NE(global_vav3_sys.copies[1].handle, -1);
}

}  // namespace rvi_t_vav3_sys_test
