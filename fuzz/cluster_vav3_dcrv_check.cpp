// The registry copy-set check over three members, two of them sound and built once, the
// third made from the input: its disk header, descriptor sector, a directory entry of the
// registry files and the extent-descriptor sector of the entry's first AU, with an option to
// seal each sector, and its place among the three.  The members end before any registry area,
// so an input that passes every check reaches the election, whose reads of whole areas then
// fail at once: the election's comparisons of 4-MiB areas are left to the unit tests, which
// keeps the target fast.
#include "cluster/vav3_dcrv.h"
#include "cluster_fuzz_disk.h"

#include <fcntl.h>
#include <unistd.h>

using namespace cluster_fuzz;

namespace {

constexpr uint32_t kMiB = 1048576;
constexpr uint32_t kDirAu = 2;
constexpr uint32_t kRegAu = 24;
constexpr uint32_t kMemberLen = 3 * kMiB;

void put16(uint8_t* p, uint32_t off, uint16_t v)
{
    memcpy(p + off, &v, 2);
}

void put32(uint8_t* p, uint32_t off, uint32_t v)
{
    memcpy(p + off, &v, 4);
}

// A sound member with copy number c of a three-copy set of generation 1, sequence 1.
int sound_member(const std::string& path, uint16_t c)
{
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ftruncate(fd, kMemberLen) != 0)
        abort();
    uint8_t s[512] = {};
    put16(s, 0, 1);
    put16(s, 2, c);
    put32(s, 8, 12289);
    put32(s, 12, 0x21352811u);
    put16(s, 16, 126);
    put32(s, 18, 1);
    put16(s, 110, 1);
    seal(s, 252);
    pwrite(fd, s, 512, 0);
    memset(s, 0, 512);
    put16(s, 0, 126);
    put32(s, 2, 1);
    put32(s, 6, 1);
    put16(s, 10, 2);
    put16(s, 44, 1);
    put16(s, 52, 3);
    put32(s, 58, kDirAu);
    seal(s, 508);
    pwrite(fd, s, 512, kMiB);
    memset(s, 0, 512);
    put16(s, 0, 8);
    put32(s, 265, kRegAu);
    seal(s, 508);
    pwrite(fd, s, 512, kDirAu * kMiB + 3584);
    uint8_t x[32] = {};
    put16(x, 24, 8);
    put16(x, 30, static_cast<uint16_t>((os_file_calc_checksum_strict(x, 30) & 0xFFFF) + 0x1111));
    pwrite(fd, x, 32, kRegAu * 32);
    return fd;
}

struct Sound {
    int fd[2];
    std::string path[2];
    Sound()
    {
        const std::string& base = scratch_disk("vav3_dcrv_check");
        for (int i = 0; i < 2; i++) {
            path[i] = base + ".m" + std::to_string(i);
            fd[i] = sound_member(path[i], static_cast<uint16_t>(i));
        }
        atexit([] {
            unlink((scratch_path() + ".m0").c_str());
            unlink((scratch_path() + ".m1").c_str());
        });
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Sound sound;
    int fd = open(scratch_path().c_str(), O_RDWR | O_TRUNC);
    if (fd < 0)
        return 0;
    /* AU numbers are kept small, below the members' end. */
    uint8_t flags = put_v3_member(fd, data, size, 8, 0x1F);
    /* The fuzzed member takes place 0, 1 or 2 among the three. */
    os_file_handle h[3];
    uint32_t place = (flags >> 6) % 3;
    for (uint32_t i = 0, s = 0; i < 3; i++)
        h[i] = i == place ? fd : sound.fd[s++];
    int64_t starts[3];
    uint16_t copy = 0, src = 0;
    uint32_t seq = 0, version = 0, au_out = 0;
    vav3_dcrv_check_and_get(3, h, starts, &copy, &seq, &version, &au_out, 1, &src);
    version = 0;
    vav3_dcrv_check_and_get(1, &fd, starts, &copy, &seq, &version, &au_out, 1, &src);
    close(fd);
    return 0;
}
