// DCRV copy sets for tests: members are sparse "*.asm" files of 32 MiB in one temporary
// directory, each laid out byte by byte (disk header, descriptor sector, copy path table,
// directory entries, extent descriptors) with the checksums computed here, independently of
// the code under test.  AUs are 1 MiB; the directory is AU 2; the voting file starts at AU 20.
#ifndef RVI_TESTS_CLUSTER_VDISK3_DCRV_DISK_H
#define RVI_TESTS_CLUSTER_VDISK3_DCRV_DISK_H

#include "vav_test_disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace dcrvtest {

using vavtest::Bytes;
using vavtest::kMiB;

constexpr uint64_t kMemberLen = 32 * kMiB + 4096; // above 33,554,431 bytes
constexpr uint32_t kDirAu = 2;
constexpr uint32_t kVoteAu = 20;

using vavtest::put16;

// What one member says of itself and of its set.
struct Member {
    uint16_t copy_no = 0;
    uint32_t gen = 1;
    uint32_t seq = 1;
    uint16_t n_copy = 3;
    uint16_t state = 1;
    uint16_t group_id = 126;
    uint16_t au_mib = 1;
    uint32_t version = 12289;
    uint16_t file_no = 13; // number of the voting file in the directory
    uint32_t first_au = kVoteAu;
};

// Members 0 to n - 1 of one copy set of n.
inline std::vector<Member> members(int n, uint32_t gen = 1, uint32_t seq = 1)
{
    std::vector<Member> m(n);
    for (int i = 0; i < n; i++) {
        m[i].copy_no = static_cast<uint16_t>(i);
        m[i].gen = gen;
        m[i].seq = seq;
        m[i].n_copy = static_cast<uint16_t>(n);
    }
    return m;
}

inline Bytes dcrv_header(const Member& m)
{
    Bytes b(512, 0);
    put16(b, 0, m.au_mib);
    put16(b, 2, m.copy_no);
    vavtest::put32(b, 8, m.version);
    vavtest::put32(b, 12, 0x21352811u);
    put16(b, 16, m.group_id);
    vavtest::put32(b, 18, m.gen);
    put16(b, 110, m.state);
    vavtest::seal(b, 252);
    return b;
}

inline Bytes dcrv_descriptor(const Member& m)
{
    Bytes b(512, 0);
    put16(b, 0, 126);
    vavtest::put32(b, 2, m.gen);
    vavtest::put32(b, 6, m.seq);
    put16(b, 10, 2);
    put16(b, 44, m.au_mib);
    put16(b, 52, m.n_copy);
    vavtest::put32(b, 58, kDirAu);
    vavtest::seal(b, 508);
    return b;
}

inline Bytes dir_entry(uint16_t file_no, uint32_t first_au)
{
    Bytes b(512, 0);
    put16(b, 0, file_no);
    vavtest::put32(b, 265, first_au);
    vavtest::seal(b, 508);
    return b;
}

// 32-byte extent descriptor: owning file at 24, extent number (3 bytes) at 26, check at 30.
inline Bytes xdesc(uint16_t file_no, uint32_t ext_no = 0)
{
    Bytes b(32, 0);
    put16(b, 24, file_no);
    b[26] = static_cast<uint8_t>(ext_no);
    b[27] = static_cast<uint8_t>(ext_no >> 8);
    b[28] = static_cast<uint8_t>(ext_no >> 16);
    put16(b, 30, static_cast<uint16_t>((vavtest::ref_checksum(b.data(), 30) & 0xFFFF) + 0x1111));
    return b;
}

class DcrvSet {
  public:
    DcrvSet() { dir_ = rvi_test::make_temp_dir("dcrv"); }
    ~DcrvSet()
    {
        for (auto& p : paths)
            unlink(p.c_str());
        rmdir(dir_.c_str());
    }
    const std::string& dir() const { return dir_; }

    std::string path_of(const std::string& name) const { return dir_ + "/" + name; }

    // A whole copy set: member k is named names[k] and registered under its copy number in
    // every member's path table; members whose present flag is false are registered only.
    void add_set(const std::vector<Member>& ms, const std::vector<std::string>& names,
                 const std::vector<bool>& present)
    {
        Bytes table(5 * 512, 0);
        for (size_t k = 0; k < ms.size(); k++) {
            std::string p = path_of(names[k]);
            memcpy(table.data() + ms[k].copy_no * 512ull, p.c_str(), p.size());
        }
        for (size_t k = 0; k < ms.size(); k++) {
            if (!present[k])
                continue;
            std::string p = add(ms[k], names[k]);
            write(p, ms[k].au_mib * kMiB + 1024, table);
        }
    }

    // Adds a member file laid out from m; its own slot of the copy path table names it.
    std::string add(const Member& m, const std::string& name)
    {
        std::string p = dir_ + "/" + name;
        int fd = open(p.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(ftruncate(fd, static_cast<off_t>(kMemberLen)), 0);
        close(fd);
        paths.push_back(p);
        uint64_t au = m.au_mib * kMiB;
        write(p, 0, dcrv_header(m));
        write(p, au, dcrv_descriptor(m));
        Bytes slot(512, 0);
        memcpy(slot.data(), p.c_str(), std::min<size_t>(p.size(), 256));
        if (m.copy_no <= 4)
            write(p, au + 1024 + m.copy_no * 512ull, slot);
        write(p, kDirAu * au + 3584 + (m.file_no - 8) * 512ull, dir_entry(m.file_no, m.first_au));
        uint64_t per_au = au / 32;
        uint64_t xpos = (m.first_au - m.first_au % per_au) * au + (m.first_au % per_au) * 32;
        write(p, xpos, xdesc(m.file_no));
        return p;
    }
    static void write(const std::string& p, uint64_t pos, const Bytes& b)
    {
        int fd = open(p.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, b.data(), b.size(), static_cast<off_t>(pos)), static_cast<ssize_t>(b.size()));
        close(fd);
    }
    static Bytes read(const std::string& p, uint64_t pos, size_t len)
    {
        Bytes b(len, 0);
        int fd = open(p.c_str(), O_RDONLY);
        if (fd >= 0) {
            ssize_t r = pread(fd, b.data(), len, static_cast<off_t>(pos));
            b.resize(r > 0 ? static_cast<size_t>(r) : 0);
            close(fd);
        }
        return b;
    }
    std::vector<std::string> paths;

  private:
    std::string dir_;
};

} // namespace dcrvtest

#endif
