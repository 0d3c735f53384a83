// Registry disks for tests: sparse files in a temporary directory, laid out byte by byte from
// the disk format with a checksum computed here, independently of the code under test.
#ifndef RVI_TESTS_CLUSTER_VAV_TEST_DISK_H
#define RVI_TESTS_CLUSTER_VAV_TEST_DISK_H

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include "support/child_wait.h"
#include "support/le_bytes.h"
#include "support/temp_dir.h"

namespace vavtest {

using Bytes = std::vector<uint8_t>;

constexpr uint64_t kMiB = 1048576;
constexpr uint64_t kImageLen = 0xC01000;

// CRC-16 (reflected 0xA001, start 0) over the range read from its last byte to its first,
// top bit set: the sector checksum, written out bit by bit.
inline uint32_t ref_checksum(const uint8_t* p, size_t n)
{
    uint32_t v = 0;
    for (size_t i = n; i > 0; i--) {
        v ^= p[i - 1];
        for (int b = 0; b < 8; b++) {
            bool out = (v & 1) != 0;
            v >>= 1;
            if (out)
                v ^= 0xA001;
        }
    }
    return v | 0x80000000u;
}

// The shared writers and reader under the names the registry tests use.
inline constexpr auto& put16 = lebytes::p16;
inline constexpr auto& put32 = lebytes::p32;
inline constexpr auto& put64 = lebytes::p64;
inline constexpr auto& get32 = lebytes::g32;

inline void put_text(Bytes& b, size_t off, const std::string& s)
{
    memcpy(b.data() + off, s.data(), s.size());
}

// Stores the checksum of bytes [0, at) at byte at.
inline void seal(Bytes& b, size_t at)
{
    put32(b, at, ref_checksum(b.data(), at));
}

// Disk header sector: group id, version, magic; sealed unless told otherwise.
inline Bytes disk_header(uint16_t group_id, uint32_t version, uint32_t magic = 0x68658377u,
                         bool sealed = true)
{
    Bytes b(512, 0);
    put16(b, 0, group_id);
    put32(b, 8, version);
    put32(b, 12, magic);
    if (sealed)
        seal(b, 508);
    else
        put32(b, 508, ref_checksum(b.data(), 508) ^ 0x10);
    return b;
}

// Header block of the registry area.
inline Bytes header_block(uint16_t version, uint16_t n_group, const std::string& vtd = "/dev/vtd",
                          uint64_t oguid = 0x1122334455667788ull, uint32_t sig = 0x5A764852u)
{
    Bytes b(4096, 0);
    put32(b, 0, sig);
    put16(b, 4, version);
    put16(b, 6, n_group);
    put_text(b, 8, vtd);
    put64(b, 266, oguid);
    for (int i = 0; i < 48; i++)
        b[274 + i] = static_cast<uint8_t>(0xC0 + i);
    seal(b, 4092);
    return b;
}

struct Group {
    uint16_t type;
    std::string name;
    std::vector<uint8_t> eps;
    std::vector<uint8_t> err_eps;
    uint32_t dskchk = 60;
};

inline Bytes group_block(const Group& g)
{
    Bytes b(4096, 0);
    put16(b, 0, g.type);
    put_text(b, 2, g.name);
    b[130] = static_cast<uint8_t>(g.eps.size());
    memset(b.data() + 131, 0, 16);
    for (size_t k = 0; k < g.eps.size(); k++)
        b[131 + k] = g.eps[k];
    b[147] = static_cast<uint8_t>(g.err_eps.size());
    memset(b.data() + 148, 0xFF, 16);
    for (size_t k = 0; k < g.err_eps.size(); k++)
        b[148 + k] = g.err_eps[k];
    put32(b, 164, g.dskchk);
    seal(b, 4092);
    return b;
}

struct Ep {
    Ep(uint16_t seq, std::string n, std::string h, uint16_t p = 5236, std::string v = "", uint16_t cp = 0,
       uint32_t key = 0, uint32_t size = 0, std::string asm_p = "", std::string bak_p = "")
        : ep_seqno(seq), name(std::move(n)), host(std::move(h)), port(p), vip(std::move(v)), check_port(cp),
          shm_key(key), shm_size(size), asm_path(std::move(asm_p)), bak_path(std::move(bak_p))
    {
    }
    uint16_t ep_seqno;
    std::string name;
    std::string host;
    uint16_t port;
    std::string vip;
    uint16_t check_port;
    uint32_t shm_key;
    uint32_t shm_size;
    std::string asm_path;
    std::string bak_path;
};

// EP record sealed the way writers do: over 65,532 bytes.
inline Bytes ep_record(const Ep& e)
{
    Bytes b(65536, 0);
    put16(b, 0, 1);
    put16(b, 2, e.ep_seqno);
    put_text(b, 4, e.name);
    put_text(b, 512, e.host);
    put16(b, 640, e.port);
    put_text(b, 644, e.vip);
    put16(b, 772, e.check_port);
    put32(b, 1024, e.shm_key);
    put32(b, 1028, e.shm_size);
    put_text(b, 1536, e.asm_path);
    put_text(b, 1792, e.bak_path);
    seal(b, 65532);
    return b;
}

inline uint32_t ep_area_base(uint16_t type)
{
    return type == 2 ? 0x101000u : type == 3 ? 0x201000u : 0x301000u;
}

// A sparse disk file in its own temporary directory, removed with the object.
class Disk {
  public:
    Disk()
    {
        dir_ = rvi_test::make_temp_dir("vav");
        path_ = dir_ + "/vav.disk";
    }
    ~Disk()
    {
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }
    const std::string& path() const { return path_; }

    // A sparse file of the given size (default: the whole image past the disk base).
    void create(uint32_t version, uint64_t size = 0)
    {
        version_ = version;
        if (size == 0)
            size = base() + kImageLen;
        int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
        close(fd);
    }
    uint64_t base() const { return version_ == 4100 ? kMiB : 0; }
    uint64_t area() const { return base() + 8 * kMiB; }
    uint64_t group_pos(uint32_t i) const { return area() + (i + 1) * 4096ull; }
    uint64_t ep_pos(uint16_t type, uint32_t s) const { return area() + ep_area_base(type) + s * 65536ull; }

    void write(uint64_t pos, const Bytes& b) const
    {
        int fd = open(path_.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, b.data(), b.size(), static_cast<off_t>(pos)), static_cast<ssize_t>(b.size()));
        close(fd);
    }
    Bytes read(uint64_t pos, size_t len) const
    {
        Bytes b(len, 0);
        int fd = open(path_.c_str(), O_RDONLY);
        if (fd >= 0) {
            ssize_t r = pread(fd, b.data(), len, static_cast<off_t>(pos));
            b.resize(r > 0 ? static_cast<size_t>(r) : 0);
            close(fd);
        }
        return b;
    }
    Bytes whole() const { return read(0, base() + kImageLen); }

    // A loadable registry: disk header(s), header block, groups and EP records.
    void build(uint32_t version, const std::vector<Group>& groups,
               const std::vector<std::pair<uint16_t, Ep>>& eps)
    {
        create(version);
        write(0, disk_header(126, version));
        if (version == 4100)
            write(kMiB, disk_header(126, version));
        write(area(), header_block(0x103, static_cast<uint16_t>(groups.size())));
        for (size_t i = 0; i < groups.size(); i++)
            write(group_pos(static_cast<uint32_t>(i)), group_block(groups[i]));
        std::vector<int> next(5, 0);
        for (const auto& [type, ep] : eps)
            write(ep_pos(type, static_cast<uint32_t>(next[type]++)), ep_record(ep));
    }

  private:
    std::string dir_;
    std::string path_;
    uint32_t version_ = 4099;
};

using rvi_test::wait_child;

// Three groups: CSS (EPs 0, 1), ASM (EPs 0, 1), DB (EPs 0, 1, 2 with DB EP 1 failed).
inline void build_standard(Disk& d, uint32_t version = 4099)
{
    d.build(version,
            {{2, "GRP_CSS", {0, 1}, {}}, {3, "GRP_ASM", {0, 1}, {}}, {4, "GRP_DB", {0, 1, 2}, {1}, 120}},
            {{2, {0, "CSS0", "10.0.0.1", 9341}},
             {2, {1, "CSS1", "10.0.0.2", 9341}},
             {3, {0, "ASM0", "10.0.0.1", 9349}},
             {3, {1, "ASM1", "10.0.0.2", 9349}},
             {4, {0, "EP01", "10.0.0.1", 5236, "10.0.1.1", 9000, 0x1234, 64, "/asm/load", "/bak"}},
             {4, {7, "EP02", "[::1]", 5237}},
             {4, {2, "EP03", "[fe80::1]", 5238}}});
}

} // namespace vavtest

#endif
