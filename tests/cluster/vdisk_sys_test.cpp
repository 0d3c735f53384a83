// The voting disk's open and close, version in force, header checks, group count, retried I/O
// and guid, over hand-built sparse disks.  Pauses are recorded, never slept.
#include "cluster/vtdsk.h"
#include "errlog/elog.h"
#include "os/os_var.h"
#include "os/storage.h"
#include "vdisk_test_disk.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <thread>

namespace rvi_t_vdisk_sys_test { // own names: the test programs are unity builds

using namespace vdisktest;
using vavtest::Bytes;

namespace {

// Pins the reference checksum to two fixed values. The other tests seal their disks with that same
// function, so an error in it would otherwise sit on both sides of their comparisons.
TEST(VdiskChecksum, HeadersWorkedOutByHand)
{
    // Disk header sector: group id 125, version 4099, magic.
    Bytes s = vavtest::disk_header(125, 4099);
    EXPECT_EQ(vavtest::get32(s, 508), 0x8000B569u);
    // "VTDSK", 257 at 5, n_group 1 at 17.
    Bytes h(1024, 0);
    memcpy(h.data(), "VTDSK", 5);
    // 257 is 0x0101, so stored low byte first at 5 it gives 1 at bytes 5 and 6 and zeros at 7 and
    // 8. The count's high byte at 18 is zero too.
    h[5] = 0x01;
    h[6] = 0x01;
    h[17] = 1;
    EXPECT_EQ(vavtest::ref_checksum(h.data(), 1020), 0x80004C0Bu);
}

using VdiskSys = VdiskTest;

// Takes a disk from two groups to one and compares the full 1,024 bytes, so a stray byte outside
// the known fields fails as well. The write list holds one (offset, length) pair per seam call,
// which is how a header written in pieces would show up.
TEST_F(VdiskSys, GroupCountSetWritesTheWholeSealedHeaderOnce)
{
    build_vdisk(disk, 4099, 2);
    ASSERT_EQ(vtd_sys_open(disk.path().c_str(), 1), 0);
    clear_io();
    ASSERT_EQ(vtd_n_group_set(1), 0);

    // Byte for byte: signature, 257, count 1, the checksum worked out above; the rest zero.
    Bytes want(1024, 0);
    memcpy(want.data(), "VTDSK", 5);
    want[5] = 0x01;
    want[6] = 0x01;
    want[17] = 1;
    // 0x80004C0B stored low byte first: 0B 4C 00 80.
    want[1020] = 0x0B;
    want[1021] = 0x4C;
    want[1022] = 0x00;
    want[1023] = 0x80;
    EXPECT_EQ(disk.read(kHead, 1024), want);
    ASSERT_EQ(io().writes.size(), 1u) << "one write for the whole header";
    EXPECT_EQ(io().writes[0], std::make_pair(static_cast<long long>(kHead), 1024ul));

    // Cached: no read for the count, and a check of the disk passes.
    clear_io();
    // The I/O record was cleared after the set, so a read issued to answer the count would appear
    // in it.
    uint16_t n = 0;
    ASSERT_EQ(vtd_n_group_get(&n), 0);
    EXPECT_EQ(n, 1);
    EXPECT_TRUE(io().reads.empty());
    EXPECT_EQ(vtd_hdr_check_checksum(), 0);
}

TEST_F(VdiskSys, GroupCountOutsideOneToTwentyIsRefusedUnwritten)
{
    build_vdisk(disk, 4099, 2);
    ASSERT_EQ(vtd_sys_open(disk.path().c_str(), 1), 0);
    Bytes before = disk.read(kHead, 1024);
    // 0 and 21 sit just outside the accepted range and 0xFFFF is the largest value the type holds.
    // The sector is compared after each refusal, since an error code alone would not show that
    // nothing was written.
    for (uint16_t bad : {0, 21, 0xFFFF}) {
        EXPECT_EQ(vtd_n_group_set(bad), -14008) << bad;
        EXPECT_EQ(disk.read(kHead, 1024), before) << bad;
    }
    // The upper bound itself is accepted. A null result pointer is not an error either while a
    // disk is open and its count is known.
    EXPECT_EQ(vtd_n_group_set(20), 0);
    EXPECT_EQ(vtd_n_group_get(nullptr), 0);
}

// Sealing uses the count held in memory and does not fetch it from the disk. Opening with 0 skips
// the header checks, so it neither rejects the broken checksum nor learns the count; an explicit
// read of the count has to come first.
TEST_F(VdiskSys, SealingWithNoCountKnownIsRefused)
{
    build_vdisk(disk, 4099, 2);
    // A header whose count was changed without a new checksum.
    Bytes h = vtd_header(2);
    // The checksum still belongs to count 2, so the header is unsealed until the second sealing
    // call below.
    h[17] = 7;
    disk.write(kHead, h);
    ASSERT_EQ(vtd_sys_open(disk.path().c_str(), 0), 0);
    clear_io();
    EXPECT_EQ(vtd_hdr_set_checksum(), -14008);
    EXPECT_TRUE(io().writes.empty());
    EXPECT_EQ(disk.read(kHead, 1024), h);

    // Once read, the count is sealed as the disk holds it.
    uint16_t n = 0;
    ASSERT_EQ(vtd_n_group_get(&n), 0);
    EXPECT_EQ(n, 7);
    ASSERT_EQ(vtd_hdr_set_checksum(), 0);
    EXPECT_EQ(disk.read(kHead, 1024), vtd_header(7));

    // Closing forgets the count: sealing is refused again.
    ASSERT_EQ(vtd_sys_close(), 0);
    ASSERT_EQ(vtd_sys_open(disk.path().c_str(), 0), 0);
    EXPECT_EQ(vtd_hdr_set_checksum(), -14008);
}

// One damaged or unusual disk: the edit is applied to a good three-group disk, rc is what opening
// with checks must return, and the last field tells whether the checks got as far as reading the
// voting-disk header.
struct CheckRow {
    const char* why;
    std::function<void(vavtest::Disk&)> edit;
    int32_t rc;
    bool reads_vtd_header;
};

// Rows that fail on the disk header must stop before the voting-disk header is read, and so must
// rows accepted early. Comparing the reads as well as the result tells "accepted after checking"
// from "accepted without looking".
TEST_F(VdiskSys, HeaderChecks)
{
    // A chk of 1 keeps the checksum computed by the builder; another value, 0 included, overwrites
    // it at 508. So 1 itself cannot be stored as a wrong checksum through this helper.
    auto disk_hdr = [](uint16_t gid, uint32_t ver, uint32_t magic, uint32_t chk) {
        Bytes b = vavtest::disk_header(gid, ver, magic);
        if (chk != 1)
            vavtest::put32(b, 508, chk);
        return b;
    };
    const CheckRow rows[] = {
        {"a good disk", [](vavtest::Disk&) {}, 0, true},
        {"version 4097: an old disk, nothing more is checked",
         [&](vavtest::Disk& d) {
             // Group id 1, checksum 5 and an all-zero voting-disk header would be refused if they
             // were looked at, so a result of 0 shows that the version ended the checks.
             d.write(0, disk_hdr(1, 4097, 0x68658377u, 5));
             d.write(kHead, Bytes(1024, 0));
         },
         0, false},
        {"another magic: not this format, accepted",
         [&](vavtest::Disk& d) {
             d.write(0, disk_hdr(1, 4099, 0x12345678u, 5));
             d.write(kHead, Bytes(1024, 0));
         },
         0, false},
        {"disk header checksum wrong",
         [&](vavtest::Disk& d) { d.write(0, disk_hdr(125, 4099, 0x68658377u, 5)); }, -13217, false},
        {"disk header checksum 0 is not tested",
         [&](vavtest::Disk& d) { d.write(0, disk_hdr(125, 4099, 0x68658377u, 0)); }, 0, true},
        {"group id of a registry disk",
         [&](vavtest::Disk& d) { d.write(0, disk_hdr(126, 4099, 0x68658377u, 1)); }, -13217, false},
        {"no groups", [](vavtest::Disk& d) { d.write(kHead, vtd_header(0)); }, -13217, true},
        {"header version 258: neither signature nor checksum tested",
         [](vavtest::Disk& d) { d.write(kHead, vtd_header(3, 258, "XXXXX", false)); }, 0, true},
        {"signature in lower case", [](vavtest::Disk& d) { d.write(kHead, vtd_header(3, 257, "vtdsk")); }, 0,
         true},
        {"signature wrong", [](vavtest::Disk& d) { d.write(kHead, vtd_header(3, 257, "VTDSX")); }, -13217,
         true},
        {"header checksum wrong",
         [](vavtest::Disk& d) {
             Bytes h = vtd_header(3);
             // Flips one bit of the stored checksum and leaves the data it covers alone; the next
             // row does the reverse.
             h[1020] ^= 1;
             d.write(kHead, h);
         },
         -13217, true},
        {"count changed after sealing",
         [](vavtest::Disk& d) {
             Bytes h = vtd_header(3);
             h[17] = 4;
             d.write(kHead, h);
         },
         -13217, true},
    };
    for (const CheckRow& r : rows) {
        SCOPED_TRACE(r.why);
        // Writes both headers afresh, so the edit of one row does not leak into the next.
        build_vdisk(disk, 4099, 3);
        r.edit(disk);
        clear_io();
        EXPECT_EQ(vtd_sys_open(disk.path().c_str(), 1), r.rc);
        EXPECT_EQ(read_at(static_cast<long long>(kHead)), r.reads_vtd_header);
        EXPECT_NE(g_vtd_handle, -1) << "a failed check leaves the disk open";
        // Needed even after a failed check: the disk is still open then, and the next row's open
        // would return -14007.
        vtd_sys_close();
    }
}

// With base 1 MiB the voting-disk header lies at 9 MiB, where the builder put count 5. The 8 MiB
// position holds a valid header with count 9, so a missed base gives a wrong number instead of an
// error.
TEST_F(VdiskSys, Version4100MovesEveryPositionByOneMiB)
{
    build_vdisk(disk, 4100, 5);
    disk.write(kHead, vtd_header(9)); // what a reader without the base would see
    ASSERT_EQ(vtd_sys_open(disk.path().c_str(), 1), 0);
    EXPECT_EQ(g_vtd_ver, 4100);
    uint16_t n = 0;
    ASSERT_EQ(vtd_n_group_get(&n), 0);
    EXPECT_EQ(n, 5);
    EXPECT_TRUE(read_at(static_cast<long long>(kMiB + kHead)));
}

// Only the disk header at 0 loses its checksum. The version then stays 0 although the sector says
// 4100, so the base is 0 and the count comes from 8 MiB (2), not from 9 MiB (5).
TEST_F(VdiskSys, StoredChecksumZeroPassesButDoesNotDetect4100)
{
    build_vdisk(disk, 4100, 5);
    Bytes s = vavtest::disk_header(125, 4100);
    vavtest::put32(s, 508, 0);
    disk.write(0, s);
    disk.write(kHead, vtd_header(2));
    ASSERT_EQ(vtd_sys_open(disk.path().c_str(), 1), 0);
    EXPECT_EQ(g_vtd_ver, 0);
    uint16_t n = 0;
    ASSERT_EQ(vtd_n_group_get(&n), 0);
    EXPECT_EQ(n, 2) << "read at base 0";
}

// The version in force is process-wide state, and closing must reset it. If 4100 survived, the
// second disk would be read 1 MiB too far on and give 11.
TEST_F(VdiskSys, A4099DiskAfterA4100DiskIsReadAtBaseZero)
{
    vavtest::Disk first;
    build_vdisk(first, 4100, 5);
    ASSERT_EQ(vtd_sys_open(first.path().c_str(), 1), 0);
    ASSERT_EQ(g_vtd_ver, 4100);
    ASSERT_EQ(vtd_sys_close(), 0);
    EXPECT_EQ(g_vtd_ver, 0);

    build_vdisk(disk, 4099, 3);
    disk.write(kMiB + kHead, vtd_header(11)); // where a stale base would look
    clear_io();
    ASSERT_EQ(vtd_sys_open(disk.path().c_str(), 1), 0);
    // A 4099 disk leaves the version at 0; 4099 itself is not recorded.
    EXPECT_EQ(g_vtd_ver, 0);
    EXPECT_EQ(io().reads.front().first, 0) << "disk header read at 0";
    uint16_t n = 0;
    ASSERT_EQ(vtd_n_group_get(&n), 0);
    EXPECT_EQ(n, 3);
}

TEST_F(VdiskSys, HostVersionOverridesBeforeAndAfterOpening)
{
    build_vdisk(disk, 4099, 3);
    disk.write(kMiB + kHead, vtd_header(11));
    // Before opening: kept, the disk header is then read at 1 MiB.
    vtd_set_disk_version_ex(4100);
    // Opening with 0 matters here: this disk has no header at 1 MiB, and the version set by the
    // host must stand regardless.
    ASSERT_EQ(vtd_sys_open(disk.path().c_str(), 0), 0);
    EXPECT_EQ(g_vtd_ver, 4100);
    uint16_t n = 0;
    ASSERT_EQ(vtd_n_group_get(&n), 0);
    EXPECT_EQ(n, 11);
    vtd_sys_close();

    // After opening.
    ASSERT_EQ(vtd_sys_open(disk.path().c_str(), 0), 0);
    // The close above also dropped the host's version, so the second half starts from a plain 4099
    // disk.
    EXPECT_EQ(g_vtd_ver, 0);
    // The count is first fetched after this call, so 11 shows that the new base applies to a disk
    // that is already open.
    vtd_set_disk_version_ex(4100);
    ASSERT_EQ(vtd_n_group_get(&n), 0);
    EXPECT_EQ(n, 11);
}

TEST_F(VdiskSys, HeaderPositionFollowsTheHost)
{
    build_vdisk(disk, 4099, 3);
    disk.write(2 * kMiB, vtd_header(6));
    // Must precede the open, because opening with checks already reads the voting-disk header. The
    // builder's header with count 3 stays at 8 MiB as a decoy, and TearDown restores the default
    // position.
    vtd_asm_head_size_set(2 * kMiB);
    ASSERT_EQ(vtd_sys_open(disk.path().c_str(), 1), 0);
    uint16_t n = 0;
    ASSERT_EQ(vtd_n_group_get(&n), 0);
    EXPECT_EQ(n, 6);
}

TEST_F(VdiskSys, OpeningErrors)
{
    EXPECT_EQ(vtd_sys_open((disk.path() + ".none").c_str(), 0), -14006);
    EXPECT_EQ(vtd_sys_open(nullptr, 0), -14006);
    EXPECT_EQ(vtd_sys_open("", 0), -14006);
    // A directory exists but is no disk.
    std::string dir = disk.path() + ".d";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    EXPECT_EQ(vtd_sys_open(dir.c_str(), 0), -4546);
    rmdir(dir.c_str());
    // None of the failed opens may leave a handle behind, or the next open would be refused as a
    // second one.
    EXPECT_EQ(g_vtd_handle, -1);

    build_vdisk(disk, 4099, 3);
    ASSERT_EQ(vtd_sys_open(disk.path().c_str(), 0), 0);
    EXPECT_STREQ(g_vtd_path, disk.path().c_str());
    EXPECT_EQ(g_vtd_type, 3);
    // A second open is refused whether or not checks are asked for, even for the same path.
    EXPECT_EQ(vtd_sys_open(disk.path().c_str(), 0), -14007);
    EXPECT_EQ(vtd_sys_open(disk.path().c_str(), 1), -14007);
    ASSERT_EQ(vtd_sys_close(), 0);
    EXPECT_EQ(g_vtd_handle, -1);
    EXPECT_STREQ(g_vtd_path, "");
    EXPECT_EQ(vtd_sys_open(disk.path().c_str(), 0), 0);
}

TEST_F(VdiskSys, NoDiskOpen)
{
    uint8_t buf[512] = {};
    EXPECT_EQ(vtd_read_buf(0, buf, 512), -14001);
    EXPECT_EQ(vtd_write_buf(0, buf, 512), -14001);
    uint16_t n = 0;
    EXPECT_EQ(vtd_n_group_get(&n), -14001);
    EXPECT_EQ(vtd_n_group_set(2), -14001);
    EXPECT_EQ(vtd_hdr_check_checksum(), -14001);
    // Closing with nothing open succeeds, so a clean-up may call it unconditionally.
    EXPECT_EQ(vtd_sys_close(), 0);
}

TEST_F(VdiskSys, SixFailedReadsThenSuccessAfter63Ms)
{
    build_vdisk(disk, 4099, 4);
    ASSERT_EQ(vtd_sys_open(disk.path().c_str(), 0), 0);
    clear_io();
    // Set after opening so that the version read does not use up the failures. Each failed attempt
    // costs one seam call, because a short read is not retried below: six failures and one success
    // make seven reads, with pauses of 1+2+4+8+16+32 = 63 ms between them.
    io().fail_reads = 6;
    uint16_t n = 0;
    ASSERT_EQ(vtd_n_group_get(&n), 0);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(io().sleeps, (std::vector<uint32_t>{1, 2, 4, 8, 16, 32}));
    EXPECT_EQ(slept_ms(), 63u);
    ASSERT_EQ(io().reads.size(), 7u);
    for (const auto& r : io().reads)
        EXPECT_EQ(r.first, static_cast<long long>(kHead)) << "the base is added once, not per attempt";
}

TEST_F(VdiskSys, OneFailedWriteIsRetried)
{
    build_vdisk(disk, 4100, 4);
    ASSERT_EQ(vtd_sys_open(disk.path().c_str(), 0), 0);
    clear_io();
    // The file layer's own loop makes 101 calls before the attempt fails.
    io().fail_writes = 101;
    ASSERT_EQ(vtd_n_group_set(6), 0);
    EXPECT_EQ(io().sleeps, (std::vector<uint32_t>{1}));
    // The record holds 102 calls, 101 failed ones and the one that succeeded; the last is the one
    // that reached the disk.
    EXPECT_EQ(io().writes.back().first, static_cast<long long>(kMiB + kHead));
    EXPECT_EQ(disk.read(kMiB + kHead, 1024), vtd_header(6));
}

// One failure more than the six that can be recovered from. The threadsafe style runs the test
// again in a new process, so the seams are set inside the statement. Exit code 3 means the open
// failed and 4 that the process survived; neither satisfies the SIGABRT expectation.
TEST(VdiskSysDeath, SevenFailedReadsHalt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    vavtest::Disk disk;
    build_vdisk(disk, 4099, 4);
    EXPECT_EXIT(
        {
            rvi::cluster::set_sleep_for_test(record_sleep);
            rvi::os::set_pread_for_test(seam_pread);
            if (vtd_sys_open(disk.path().c_str(), 0) != 0)
                _exit(3);
            io().fail_reads = 7;
            uint16_t n = 0;
            vtd_n_group_get(&n);
            _exit(4);
        },
        testing::KilledBySignal(SIGABRT), "");
}

// Seven attempts of 101 calls each, 707 failures in all, since the file layer repeats a failed
// pwrite itself. One call fewer would let the last attempt succeed.
TEST(VdiskSysDeath, SevenFailedWritesHalt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    vavtest::Disk disk;
    build_vdisk(disk, 4099, 4);
    EXPECT_EXIT(
        {
            rvi::cluster::set_sleep_for_test(record_sleep);
            rvi::os::set_pwrite_for_test(seam_pwrite);
            if (vtd_sys_open(disk.path().c_str(), 0) != 0)
                _exit(3);
            io().fail_writes = 7 * 101;
            vtd_n_group_set(2);
            _exit(4);
        },
        testing::KilledBySignal(SIGABRT), "");
}

// The disk stays open when its version read fails; that read halts the process, so the state
// is observed from the halt's last call-back.
std::string g_halting_path;

// Runs in the dying child. A second open returns -14007 only while the first still holds the disk,
// and _exit ends the process before the abort, so the answer travels out as exit code 42 or 1.
void report_open_state(elog_halt_notice*)
{
    bool opened = g_vtd_handle != -1 && vtd_sys_open(g_halting_path.c_str(), 0) == -14007;
    _exit(opened ? 42 : 1);
}

TEST(VdiskSysDeath, FailedVersionReadLeavesTheDiskOpen)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    vavtest::Disk disk;
    build_vdisk(disk, 4099, 4);
    // The call-back receives only the halt notice, so the path has to reach it through a global.
    g_halting_path = disk.path();
    EXPECT_EXIT(
        {
            rvi::cluster::set_sleep_for_test(record_sleep);
            rvi::os::set_pread_for_test(seam_pread);
            global_elog_hook.halt_notice = report_open_state;
            io().fail_reads = 7;
            vtd_sys_open(g_halting_path.c_str(), 0);
            _exit(4);
        },
        testing::ExitedWithCode(42), "");
}

// pwrite seams of the child: die before the header write reaches the disk, or just after.
long die_before_write(int, const void*, unsigned long, long long)
{
    // SIGKILL cannot be caught, so no clean-up code runs; the return only satisfies the signature.
    raise(SIGKILL);
    return -1;
}

long die_after_write(int fd, const void* buf, unsigned long len, long long off)
{
    // Once pwrite returns, the kernel holds the data, and it outlives the process. This covers the
    // death of the process, not a power loss.
    long r = pwrite(fd, buf, len, off);
    (void)r;
    raise(SIGKILL);
    return -1;
}

// The child opens the disk itself and installs the seam only in its own memory, so the parent
// keeps no disk open and no seam set. The result is a wait status, or -1 when fork fails, which
// the caller's check for SIGKILL rejects.
int run_killed_child(const std::string& path, rvi::os::PwriteFn seam)
{
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (vtd_sys_open(path.c_str(), 0) != 0)
            _exit(3);
        rvi::os::set_pwrite_for_test(seam);
        vtd_n_group_set(5);
        _exit(4); // not reached when the seam fires
    }
    return vavtest::wait_child(pid);
}

TEST(VdiskSysKill, KilledDuringGroupCountSetLeavesOldOrNewHeader)
{
    struct Row {
        const char* why;
        rvi::os::PwriteFn seam;
        uint16_t count;
    } rows[] = {{"killed before the write", die_before_write, 2},
                {"killed after the write", die_after_write, 5}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        vavtest::Disk disk;
        build_vdisk(disk, 4099, 2);
        int status = run_killed_child(disk.path(), r.seam);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
        Bytes h = disk.read(kHead, 1024);
        // The whole header is compared, so a mix of old count and new checksum, or the reverse,
        // matches neither row.
        EXPECT_EQ(h, vtd_header(r.count));
        EXPECT_EQ(vavtest::get32(h, 1020), vavtest::ref_checksum(h.data(), 1020));
    }
}

// Each value is passed back in as the previous one, so neighbours in the chain must differ. One
// value of 2^32 or more among the thousand is enough to show that the upper half is used.
TEST(VdiskGuid, NeverTheOldValueNorZeroAndSpreadOver64Bits)
{
    uint64_t prev = 0;
    bool high = false;
    for (int k = 0; k < 1000; k++) {
        uint64_t v = 0;
        ASSERT_EQ(vtd_guid_ts_gen(prev, &v), 0);
        ASSERT_NE(v, prev);
        ASSERT_NE(v, 0u);
        high = high || v >= (1ull << 32);
        prev = v;
    }
    EXPECT_TRUE(high);
    EXPECT_EQ(vtd_guid_ts_gen(1, nullptr), -4702);
}

} // namespace

namespace {

// A distributed-file-system back end that keeps what it is given in memory.
std::vector<std::pair<uint64_t, uint32_t>> g_dfs_writes;
Bytes g_dfs_disk;

int32_t dfs_write(void*, os_file_handle, uint64_t offset, uint32_t len, const void* buf, int32_t)
{
    g_dfs_writes.emplace_back(offset, len);
    // Growing fills the gap with zeros, so after a first write at 8 MiB, offsets in the vector
    // equal offsets on the disk.
    if (offset + len > g_dfs_disk.size())
        g_dfs_disk.resize(offset + len);
    memcpy(g_dfs_disk.data() + offset, buf, len);
    return 0;
}

// Opens a local file normally, then swaps the handle, type, connection and write function for the
// in-memory back end during a single call. The 1,024-byte header must arrive as two writes of 512
// bytes, in ascending order.
TEST_F(VdiskSys, DistributedFileSystemWritesGoInSectors)
{
    build_vdisk(disk, 4099, 2);
    ASSERT_EQ(vtd_sys_open(disk.path().c_str(), 0), 0);
    os_var_t saved = global_os_var;
    os_dfs_file_write_t saved_write = os_dfs_file_write_by_offset;
    int32_t local = g_vtd_handle;
    static int conn;
    global_os_var.dfs_conn = &conn;
    os_dfs_file_write_by_offset = dfs_write;
    g_dfs_writes.clear();
    g_dfs_disk.clear();
    g_vtd_handle = OS_FILE_DFS_HANDLE_BIT | 7;
    g_vtd_type = 4;

    // The result is kept and asserted only after the globals are restored. A failing ASSERT
    // returns at once, and TearDown would then close the made-up handle instead of the local one.
    int32_t rc = vtd_n_group_set(4);

    g_vtd_handle = local;
    g_vtd_type = 3;
    os_dfs_file_write_by_offset = saved_write;
    global_os_var = saved;
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(g_dfs_writes, (std::vector<std::pair<uint64_t, uint32_t>>{{kHead, 512}, {kHead + 512, 512}}));
    ASSERT_EQ(g_dfs_disk.size(), kHead + 1024);
    EXPECT_EQ(Bytes(g_dfs_disk.begin() + kHead, g_dfs_disk.end()), vtd_header(4));
}

} // namespace

}  // namespace rvi_t_vdisk_sys_test
