// Helpers shared by the file-creation and directory tests: reading a whole file, a stat
// stand-in that makes chosen files look like raw devices, and the stand-in connections.
#ifndef RVI_TESTS_OS_FILE_CREATE_UTIL_H
#define RVI_TESTS_OS_FILE_CREATE_UTIL_H

#include "os/storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

namespace fctest {

inline void* const kAsmConn = reinterpret_cast<void*>(0xA5A5);
inline void* const kDfsConn = reinterpret_cast<void*>(0xD5D5);

inline std::string read_all(const std::string& p)
{
    std::string out;
    int fd = open(p.c_str(), O_RDONLY);
    if (fd < 0)
        return out;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    close(fd);
    return out;
}

// True when something (a link included) is at p.
inline bool exists(const std::string& p)
{
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

// Files whose name begins with "raw", and the descriptor g_raw_fd, look like raw devices
// (character devices of the raw driver); install with rvi::os::set_stat_for_test.
inline int g_raw_fd = -1;
inline int raw_stat(const char* path, int fd, uint32_t* mode, uint64_t* rdev)
{
    struct stat st;
    int rc = path != nullptr ? stat(path, &st) : fstat(fd, &st);
    if (rc != 0)
        return rc;
    *mode = st.st_mode;
    *rdev = st.st_rdev;
    bool raw = path == nullptr && fd == g_raw_fd;
    if (path != nullptr) {
        std::string p(path);
        raw = p.compare(p.rfind('/') + 1, 3, "raw") == 0;
    }
    if (raw) {
        *mode = S_IFCHR | 0660;
        *rdev = makedev(OS_RAW_DRIVER_MAJOR, 1);
    }
    return 0;
}

} // namespace fctest

#endif
