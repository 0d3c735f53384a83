// Opening, closing and changing a version-3 voting-disk copy set of sparse DCRV members in a
// temporary directory, with the real engine threads.
#include "vdisk3_dcrv_disk.h"
#include "vdisk_test_disk.h"

#include "cluster/vtd3_blk.h"
#include "cluster/vtd3_sys.h"
#include "os/atomic.h"

#include <dirent.h>

namespace rvi_t_vdisk3_sys_test { // own names: the test programs are unity builds

using namespace dcrvtest;

namespace {

// Byte offset of the voting area within a member file: AU 20 of 1 MiB each, which is 20,971,520.
// It holds only for members with that AU size and first AU.
constexpr uint64_t kArea = kVoteAu * kMiB;

// The count includes the entries for the directory itself and its parent and the descriptor
// opendir uses, so only the difference between two calls means anything. Returns -1 if the
// directory cannot be opened.
int open_fds()
{
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr)
        return -1;
    while (readdir(d) != nullptr)
        n++;
    closedir(d);
    return n;
}

// A timestamp sector as the engine writes it.
Bytes ts_sector(uint64_t ver)
{
    Bytes b(512, 0);
    vavtest::put64(b, 0, ver);
    vavtest::put32(b, 504, 16);
    // Sealed last, because the checksum has to cover the version and the 16 put in before it.
    vavtest::seal(b, 508);
    return b;
}

// The engine keeps its state in the global g_vtd_sys, so TearDown closes it after each test, even
// one that failed half-way. Tests that close for themselves cause a second close. The files in set
// are destroyed only after TearDown.
class Vdisk3Sys : public ::testing::Test {
  protected:
    void TearDown() override { vtd3_sys_close(); }
    int32_t open_set(uint16_t grp = 0xFFFF, uint16_t ep = 0)
    {
        return vtd3_sys_open(set.dir().c_str(), 0, grp, ep, 10, 0);
    }
    // Adds up the pending requests of all objects under obj_mutex, so the sum is taken at one
    // moment. The mutex is released before the sleep to let the engine threads finish their work.
    // Gives up with false after 10 seconds.
    bool settled()
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            os_mutex2_enter(&g_vtd_sys.obj_mutex);
            int p = 0;
            for (auto& o : g_vtd_sys.objs)
                p += o.n_pending;
            os_mutex2_exit(&g_vtd_sys.obj_mutex);
            if (p == 0)
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    DcrvSet set;
};

} // namespace

TEST_F(Vdisk3Sys, ThreeCopiesOpenWriteNothingAndCloseCleanly)
{
    int fds = open_fds();
    // The last list says which of the members get a file; MissingCopies uses false for those left
    // out. The name b.ASM must be found too, so the extension may be in upper case.
    set.add_set(members(3), {"a.asm", "b.ASM", "c.asm"}, {true, true, true});
    ASSERT_EQ(open_set(), 0);
    EXPECT_EQ(vtd_sys_inited(), 1);
    EXPECT_EQ(vtd3_sys_get_version(), 12289u);
    EXPECT_EQ(vtd3_sys_get_au_size(), kMiB);
    EXPECT_EQ(vtd3_sys_get(), &g_vtd_sys);
    uint8_t st[5];
    // -1 asks for the state of the whole set, an index for one copy. The array gets five entries:
    // 1 for each copy in use and 2 for the two unused slots. The answer for -1 is 2 here and again
    // after the close, so it does not tell an open set from a closed one.
    EXPECT_EQ(vtd3_get_dcrv_stat(st, -1), 2);
    EXPECT_EQ((std::vector<uint8_t>(st, st + 5)), (std::vector<uint8_t>{1, 1, 1, 2, 2}));
    EXPECT_EQ(vtd3_get_dcrv_stat(nullptr, -1), 2);
    EXPECT_EQ(vtd3_get_dcrv_stat(nullptr, 1), 1);
    // 257 bytes hold a path of the longest accepted length, 256, and its terminator.
    char paths[5][257];
    ASSERT_EQ(vtd3_get_dcrv_path(paths), 3);
    EXPECT_EQ(std::string(paths[1]), set.path_of("b.ASM"));
    EXPECT_EQ(vtd3_dcrv_is_exist(set.path_of("c.asm").c_str()), 1);
    EXPECT_EQ(vtd3_dcrv_is_exist("/nowhere.asm"), 0);

    // Group index 0xFFFF: nothing written, the write versions start at 1.
    for (auto& p : set.paths)
        EXPECT_EQ(DcrvSet::read(p, kArea, 0x34400), Bytes(0x34400, 0)) << p;
    uint64_t ver = 0;
    ASSERT_EQ(vtd3_blk_timestamp_flush(0, 0, 77, 1, 160, nullptr, &ver), 0);
    EXPECT_EQ(ver, 1u);
    ASSERT_TRUE(settled());
    // Block 0 of group 0 starts 8,192 bytes into the area and its second sector is the timestamp.
    // The four bytes are the low half of the version, which is 1; the ts of 77 passed in is not
    // stored.
    for (auto& p : set.paths)
        EXPECT_EQ(vavtest::get32(DcrvSet::read(p, kArea + 8192 + 512, 8), 0), 1u) << p;

    ASSERT_EQ(vtd3_sys_close(), 0);
    EXPECT_EQ(vtd_sys_inited(), 0);
    EXPECT_EQ(os_interlock_read(&g_vtd_sys.n_live_threads), 0);
    EXPECT_EQ(open_fds(), fds) << "every handle closed";
    EXPECT_EQ(vtd3_get_dcrv_stat(nullptr, -1), 2) << "closed";
}

// With one of three copies missing the set still opens and the lost copy keeps its index. With two
// of three missing it is refused with -11061.
TEST_F(Vdisk3Sys, MissingCopies)
{
    set.add_set(members(3), {"a.asm", "b.asm", "c.asm"}, {true, false, true});
    ASSERT_EQ(open_set(), 0);
    EXPECT_EQ(vtd3_get_dcrv_stat(nullptr, 1), 3) << "the missing copy is FAILED";
    EXPECT_EQ(vtd3_get_dcrv_stat(nullptr, 2), 1);
    // Closed here because the next open, on another directory, uses the same global state.
    vtd3_sys_close();

    DcrvSet two_missing;
    two_missing.add_set(members(3), {"a.asm", "b.asm", "c.asm"}, {false, true, false});
    EXPECT_EQ(vtd3_sys_open(two_missing.dir().c_str(), 0, 0xFFFF, 0, 10, 0), -11061);
    EXPECT_EQ(vtd_sys_inited(), 0);
}

// Both generations lie in one directory and each is complete, so the choice rests on the
// generation, the second argument of members, and not on which files are present.
TEST_F(Vdisk3Sys, NewestGenerationWinsAndClaimsMustAgree)
{
    set.add_set(members(3, 1), {"old0.asm", "old1.asm", "old2.asm"}, {true, true, true});
    set.add_set(members(3, 2), {"new0.asm", "new1.asm", "new2.asm"}, {true, true, true});
    ASSERT_EQ(open_set(), 0);
    char paths[5][257];
    ASSERT_EQ(vtd3_get_dcrv_path(paths), 3);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(std::string(paths[i]), set.path_of("new" + std::to_string(i) + ".asm"));
    vtd3_sys_close();

    // Two disks that both claim copy 1 of one generation and sequence.
    DcrvSet clash;
    std::vector<Member> m = members(3);
    clash.add_set(m, {"a.asm", "b.asm", "c.asm"}, {true, true, true});
    // A copy of member 1 keeps its copy number, generation and sequence; only the file name is
    // different.
    Member dup = m[1];
    std::string p = clash.add(dup, "b2.asm");
    // Five path slots of 512 bytes, one for each copy number. Slot 1 gets this file's own path, so
    // the duplicate names itself as copy 1 while the other members name b.asm. The zero fill
    // terminates the string. It is written after add, which creates the file.
    Bytes table(5 * 512, 0);
    memcpy(table.data() + 512, p.c_str(), p.size());
    DcrvSet::write(p, kMiB + 1024, table);
    EXPECT_EQ(vtd3_sys_open(clash.dir().c_str(), 0, 0xFFFF, 0, 10, 0), -11055);
}

TEST_F(Vdisk3Sys, OpeningEpHeartbeatMovesTenThousandAhead)
{
    set.add_set(members(3), {"a.asm", "b.asm", "c.asm"}, {true, true, true});
    // Group 1, EP 2, second sector: 69,632 + 8,192 + 8,192 + 512 = 86,528 bytes into the area. All
    // copies get the same old heartbeat, 500.
    for (auto& p : set.paths)
        DcrvSet::write(p, kArea + 69632 + 8192 + 2 * 4096 + 512, ts_sector(500));
    Bytes hdr(512, 0), zero(512, 0);
    memcpy(hdr.data() + 8, "VTDSK", 5);
    vavtest::put32(hdr, 13, 258);
    // Byte 25 holds the number of groups, which vtd3_n_group_get returns below. The seal must come
    // after this.
    hdr[25] = 2;
    vavtest::seal(hdr, 508);
    vavtest::seal(zero, 508);
    for (auto& p : set.paths) {
        DcrvSet::write(p, kArea, hdr);
        for (uint64_t off = 512; off < 4096; off += 512)
            DcrvSet::write(p, kArea + off, zero);
    }
    ASSERT_EQ(open_set(1, 2), 0);
    uint16_t n_group = 0;
    ASSERT_EQ(vtd3_n_group_get(&n_group), 0);
    EXPECT_EQ(n_group, 2) << "read from the header after opening";
    uint64_t ts = 0;
    ASSERT_EQ(vtd3_blk_timestamp_read(1, 2, &ts, 0), 0);
    // 500 + 10,000: opening as this EP goes on from the heartbeat found on disk instead of
    // starting at 1. The next flush takes 10501 and ignores the ts of 0 it is given.
    EXPECT_EQ(ts, 10500u);
    uint64_t ver = 0;
    ASSERT_EQ(vtd3_blk_timestamp_flush(1, 2, 0, 1, 160, nullptr, &ver), 0);
    EXPECT_EQ(ver, 10501u);
}

// On a plain file the vtd3 calls work on the version-1 layout: what they write is read back here
// with the vtd functions. The disk is built with version 4099, while vtd3_sys_get_version answers
// 4100.
TEST_F(Vdisk3Sys, PlainFileOpensAsVersionOne)
{
    vavtest::Disk disk;
    vdisktest::build_vdisk(disk, 4099, 2);
    ASSERT_EQ(vtd3_sys_open(disk.path().c_str(), 1, 0xFFFF, 0, 0, 0), 0);
    EXPECT_EQ(vtd3_sys_get_version(), 4100u);
    EXPECT_EQ(vtd3_blk_timestamp_check(0, 0, 1, 2, 3), 1) << "no such check on version 1";
    uint64_t ver = 0, ts = 0;
    ASSERT_EQ(vtd3_blk_timestamp_flush(1, 3, 1234, 4, 169, "ignored", &ver), 0);
    ASSERT_EQ(vtd_blk_timestamp_read(1, 3, &ts), 0);
    EXPECT_EQ(ts, 1234u) << "the given ts is stored on version 1";
    ASSERT_EQ(vtd3_group_stas_flush(1, 5, 6), 0);
    uint8_t a = 0, b = 0;
    ASSERT_EQ(vtd_group_stas_read(1, &a, &b), 0);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 6);
    EXPECT_EQ(vtd3_sys_close(), 0);
}

// The steps build on each other: the set grows from 3 to 4 copies, then shrinks to 1, and each
// result depends on the changes before it.
TEST_F(Vdisk3Sys, AddAndRemoveCopies)
{
    set.add_set(members(3), {"a.asm", "b.asm", "c.asm"}, {true, true, true});
    ASSERT_EQ(open_set(), 0);
    Member fourth;
    // The new disk must bring a free copy number; 0 to 2 are taken.
    fourth.copy_no = 3;
    fourth.n_copy = 4;
    std::string p4 = set.add(fourth, "d.asm");
    uint16_t before = 9, after = 9;
    ASSERT_EQ(vtd3_sys_mod_disk(VTD3_MDCRV_ADD, p4.c_str(), &before, &after), 0);
    EXPECT_EQ(before, 3);
    EXPECT_EQ(after, 4);
    EXPECT_EQ(vtd3_sys_mod_disk(VTD3_MDCRV_ADD, p4.c_str(), &before, &after), -11055);
    EXPECT_EQ(before, 0) << "outputs cleared";
    EXPECT_EQ(vtd3_sys_mod_disk(VTD3_MDCRV_ADD, "/no/such/disk.asm", nullptr, nullptr), -4546);
    ASSERT_EQ(vtd3_blk_timestamp_flush(0, 3, 0, 1, 160, nullptr, nullptr), 0);
    ASSERT_TRUE(settled());
    // set.paths includes d.asm by now, so the loop also shows that the added copy takes part in
    // writes. Byte 504 of a timestamp sector holds 16, and the sector was zero before.
    for (auto& p : set.paths)
        EXPECT_EQ(vavtest::get32(DcrvSet::read(p, kArea + 8192 + 3 * 4096 + 512 + 504, 4), 0), 16u)
            << "the write reached " << p;

    std::string gone = set.path_of("b.asm");
    ASSERT_EQ(vtd3_sys_mod_disk(VTD3_MDCRV_DEL, gone.c_str(), &before, &after), 0);
    EXPECT_EQ(before, 4);
    EXPECT_EQ(after, 3);
    EXPECT_EQ(vtd3_dcrv_is_exist(gone.c_str()), 0);
    // EP 4 is used because b.asm already received EP 3's sector while it was a member. EP 4's
    // sector was never written, so zeros there show that the removal took effect.
    ASSERT_EQ(vtd3_blk_timestamp_flush(0, 4, 0, 1, 160, nullptr, nullptr), 0);
    ASSERT_TRUE(settled());
    EXPECT_EQ(DcrvSet::read(gone, kArea + 8192 + 4 * 4096 + 512, 512), Bytes(512, 0))
        << "removed copy untouched";
    EXPECT_EQ(vtd3_sys_mod_disk(VTD3_MDCRV_DEL, gone.c_str(), nullptr, nullptr), -11013);

    ASSERT_EQ(vtd3_sys_mod_disk(VTD3_MDCRV_DEL, set.path_of("a.asm").c_str(), nullptr, nullptr), 0);
    ASSERT_EQ(vtd3_sys_mod_disk(VTD3_MDCRV_DEL, set.path_of("c.asm").c_str(), nullptr, nullptr), 0);
    // The refusal leaves the set as it was: the count stays 1 and d.asm is still a member.
    EXPECT_EQ(vtd3_sys_mod_disk(VTD3_MDCRV_DEL, p4.c_str(), &before, &after), -11061)
        << "the last usable copy";
    EXPECT_EQ(g_vtd_sys.n_copy, 1);
    EXPECT_EQ(vtd3_dcrv_is_exist(p4.c_str()), 1);
}

// Bad paths give -11002, while a proper directory without a disk gives -4601. No member is added
// to set here, so its directory serves as the empty one.
TEST_F(Vdisk3Sys, CopySetDirectoryErrors)
{
    // A slash and 256 letters make 257 bytes, one more than allowed.
    std::string long_path(257, 'd');
    long_path[0] = '/';
    struct {
        std::string dir;
        int32_t rc;
        const char* why;
    } rows[] = {
        {"", -11002, "empty"},
        {long_path, -11002, "longer than 256 bytes"},
        {"+DATA/vote", -11002, "a disk-group path"},
        {"/proc/self/status", -11002, "not a directory"},
        {set.dir() + "/", -4601, "no DCRV disk in it (a final slash is dropped)"},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(vtd3_sys_load_disks(r.dir.c_str()), r.rc);
    }
}

}  // namespace rvi_t_vdisk3_sys_test
