// What the cluster fuzz targets share: one scratch disk file per process (removed at exit, in
// memory when the system offers it, since closing a disk flushes it and a flush to a real
// disk per input would cost more than all the rest), the cutter that takes the next piece of
// the input, and the sealer that stores a sector's strict checksum.
#ifndef RVI_FUZZ_CLUSTER_FUZZ_DISK_H
#define RVI_FUZZ_CLUSTER_FUZZ_DISK_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cluster/vav_sys.h"
#include "os/file_checksum.h"

namespace cluster_fuzz {

inline std::string& scratch_path()
{
    static std::string p;
    return p;
}

inline void remove_scratch()
{
    if (!scratch_path().empty())
        unlink(scratch_path().c_str());
}

// The scratch file's path, created on the first call (name: "rvi_fuzz_<tag>_XXXXXX"); pauses
// of the cluster modules are switched off at the same time.
inline const std::string& scratch_disk(const char* tag)
{
    if (!scratch_path().empty())
        return scratch_path();
    for (const char* dir : {"/dev/shm", "/tmp"}) {
        std::string tmpl = std::string(dir) + "/rvi_fuzz_" + tag + "_XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        int fd = mkstemp(buf.data());
        if (fd < 0)
            continue;
        close(fd);
        scratch_path() = buf.data();
        atexit(remove_scratch);
        rvi::cluster::set_sleep_for_test([](uint32_t) {});
        return scratch_path();
    }
    abort();
}

inline void seal(uint8_t* p, uint32_t at)
{
    uint32_t v = os_file_calc_checksum_strict(p, at);
    memcpy(p + at, &v, 4); // little-endian host
}

// Takes up to len bytes of the input into a zeroed piece of that length.
inline std::vector<uint8_t> take(const uint8_t*& data, size_t& size, size_t len)
{
    std::vector<uint8_t> out(len, 0);
    size_t n = size < len ? size : len;
    if (n > 0)
        memcpy(out.data(), data, n);
    data += n;
    size -= n;
    return out;
}

// Lays the fuzzed member of a three-level disk set out from the input: a flag byte, then the
// disk header, the descriptor sector at the AU size the header names (cut to 3 MiB so that
// the sparse file stays small), the directory sector of entry first_entry + (0..4) and the
// extent-descriptor sector of that entry's first AU (its number masked by au_mask), each of
// the first three sealed when the flags say.  Returns the flag byte.
inline uint8_t put_v3_member(int fd, const uint8_t*& data, size_t& size, uint32_t first_entry, uint32_t au_mask)
{
    std::vector<uint8_t> flags = take(data, size, 1);
    std::vector<uint8_t> hdr = take(data, size, 512);
    std::vector<uint8_t> desc = take(data, size, 512);
    std::vector<uint8_t> dir = take(data, size, 512);
    std::vector<uint8_t> xsec = take(data, size, 512);
    if (flags[0] & 1)
        seal(hdr.data(), 252);
    if (flags[0] & 2)
        seal(desc.data(), 508);
    if (flags[0] & 4)
        seal(dir.data(), 508);
    uint32_t au = static_cast<uint32_t>((hdr[0] | hdr[1] << 8) & 3) * 1048576u;
    uint32_t dir_au = static_cast<uint32_t>(desc[58]) & 7;
    uint32_t first_au = (dir[265] | dir[266] << 8) & au_mask;
    pwrite(fd, hdr.data(), 512, 0);
    if (au != 0) {
        pwrite(fd, desc.data(), 512, au);
        uint32_t k = first_entry + (flags[0] >> 3) % 5;
        pwrite(fd, dir.data(), 512, static_cast<off_t>(dir_au) * au + 3584 + (k - 8) * 512);
        uint64_t per_au = au / 32;
        uint64_t xpos = (first_au - first_au % per_au) * au + (first_au % per_au) * 32;
        pwrite(fd, xsec.data(), 512, static_cast<off_t>(xpos - xpos % 512));
    }
    return flags[0];
}

} // namespace cluster_fuzz

#endif
