/* What the watcher, watch-monitor and cluster-monitor file targets share: the input laid
 * into one memory file that the readers open by path, and the abort on a broken rule. */
#ifndef RVI_FUZZ_COMPCONF_WATCH_FUZZ_H
#define RVI_FUZZ_COMPCONF_WATCH_FUZZ_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

namespace watchfuzz {

inline void check(bool ok)
{
    if (!ok)
        abort();
}

/* Replaces the memory file's content with data and returns its path. */
inline const char* put_file(const uint8_t* data, size_t size)
{
    static int fd = -1;
    static char path[64];
    if (fd < 0) {
        fd = memfd_create("compconf_watch_fuzz", 0);
        check(fd >= 0);
        snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    }
    check(ftruncate(fd, 0) == 0);
    if (size > 0)
        check(pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
    return path;
}

} // namespace watchfuzz

#endif
