// Voting disks for tests: sparse files laid out byte by byte from the disk format, with
// positions and checksums worked out here, independently of the code under test.  Also the
// seams every voting-disk test shares: a recorded (never slept) pause and a pread/pwrite pair
// that counts transfers and can fail chosen ones.
#ifndef RVI_TESTS_CLUSTER_VDISK_TEST_DISK_H
#define RVI_TESTS_CLUSTER_VDISK_TEST_DISK_H

#include "cluster/vav_sys.h"
#include "cluster/vtdsk.h"
#include "os/file.h"
#include "vav_test_disk.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace vdisktest {

using vavtest::Bytes;

constexpr uint64_t kMiB = 1048576;
constexpr uint64_t kHead = 8 * kMiB; // H, the default voting-disk header position

inline uint64_t base_of(uint32_t disk_version)
{
    return disk_version == 4100 ? kMiB : 0;
}

// A(g) and E(g, i), absolute on the disk.
inline uint64_t area_pos(uint32_t disk_version, uint32_t g)
{
    return base_of(disk_version) + kHead + 1024 + g * 135168ull;
}

inline uint64_t block_pos(uint32_t disk_version, uint32_t g, uint32_t i)
{
    return area_pos(disk_version, g) + 4096 + i * 8192ull;
}

// The 1,024-byte voting-disk header, sealed at 1,020 unless told otherwise.
inline Bytes vtd_header(uint16_t n_group, uint32_t version = 257, const char* sig = "VTDSK",
                        bool sealed = true)
{
    Bytes b(1024, 0);
    vavtest::put_text(b, 0, sig);
    vavtest::put32(b, 5, version);
    vavtest::put16(b, 17, n_group);
    if (sealed)
        vavtest::seal(b, 1020);
    return b;
}

// Basic-info sector of a group.
inline Bytes binfo_sector(uint16_t type, uint16_t n_ep)
{
    Bytes b(512, 0);
    vavtest::put16(b, 0, type);
    vavtest::put16(b, 2, n_ep);
    return b;
}

// A sparse voting disk with room for 20 groups: disk header(s) and the voting-disk header.
inline void build_vdisk(vavtest::Disk& d, uint32_t disk_version, uint16_t n_group)
{
    d.create(disk_version, base_of(disk_version) + kHead + 1024 + 20 * 135168ull);
    d.write(0, vavtest::disk_header(125, disk_version));
    if (disk_version == 4100)
        d.write(kMiB, vavtest::disk_header(125, disk_version));
    d.write(base_of(disk_version) + kHead, vtd_header(n_group));
}

// ---- seams ----

struct Io {
    std::vector<uint32_t> sleeps;
    std::function<void(uint32_t)> on_sleep;
    std::vector<std::pair<long long, unsigned long>> reads; // (offset, length)
    std::vector<std::pair<long long, unsigned long>> writes;
    int fail_reads = 0;  // the next n reads see the end of the file
    int fail_writes = 0; // the next n pwrite calls fail
    std::function<void(long long, unsigned long)> before_write;
};

inline Io& io()
{
    static Io s;
    return s;
}

inline void record_sleep(uint32_t ms)
{
    io().sleeps.push_back(ms);
    if (io().on_sleep)
        io().on_sleep(ms);
}

inline long seam_pread(int fd, void* buf, unsigned long len, long long off)
{
    io().reads.emplace_back(off, len);
    if (io().fail_reads > 0) {
        io().fail_reads--;
        return 0; // a short read: fails at once, without the file layer's own retries
    }
    return pread(fd, buf, len, off);
}

inline long seam_pwrite(int fd, const void* buf, unsigned long len, long long off)
{
    if (io().before_write)
        io().before_write(off, len);
    io().writes.emplace_back(off, len);
    if (io().fail_writes > 0) {
        io().fail_writes--;
        errno = EIO;
        return -1;
    }
    return pwrite(fd, buf, len, off);
}

inline uint32_t slept_ms()
{
    uint32_t t = 0;
    for (uint32_t s : io().sleeps)
        t += s;
    return t;
}

inline bool read_at(long long off)
{
    for (const auto& r : io().reads)
        if (r.first == off)
            return true;
    return false;
}

// Installs the seams, and leaves the process as it found it: no disk open, default H.
class VdiskTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        io() = Io{};
        rvi::cluster::set_sleep_for_test(record_sleep);
        rvi::os::set_pread_for_test(seam_pread);
        rvi::os::set_pwrite_for_test(seam_pwrite);
    }
    void TearDown() override
    {
        vtd_sys_close();
        vtd_asm_head_size_set(VTD_ASM_HEAD_SIZE);
        rvi::cluster::set_sleep_for_test(nullptr);
        rvi::os::set_pread_for_test(nullptr);
        rvi::os::set_pwrite_for_test(nullptr);
        io() = Io{};
    }
    void clear_io()
    {
        io().reads.clear();
        io().writes.clear();
        io().sleeps.clear();
    }
    vavtest::Disk disk;
};

} // namespace vdisktest

#endif
