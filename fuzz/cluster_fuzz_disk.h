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

} // namespace cluster_fuzz

#endif
