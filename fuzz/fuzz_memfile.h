/* A file in memory for fuzz targets whose readers take a path: one memfd per process whose
 * content each input replaces, reached as /proc/self/fd/N.  No disk I/O per input and
 * nothing left behind when libFuzzer ends the process. */
#ifndef RVI_FUZZ_MEMFILE_H
#define RVI_FUZZ_MEMFILE_H

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

namespace fuzzmem {

struct MemFile {
    int fd = -1;
    char path[64] = "";
};

inline MemFile& file()
{
    static MemFile f;
    if (f.fd < 0) {
        f.fd = memfd_create("rvi_fuzz_input", 0);
        if (f.fd < 0)
            abort();
        snprintf(f.path, sizeof f.path, "/proc/self/fd/%d", f.fd);
    }
    return f;
}

/* The path of the in-memory file. */
inline const char* path()
{
    return file().path;
}

/* Replaces the file's content with size bytes of data. */
inline void put(const void* data, size_t size)
{
    MemFile& f = file();
    if (ftruncate(f.fd, 0) != 0)
        abort();
    if (size > 0 && pwrite(f.fd, data, size, 0) != static_cast<ssize_t>(size))
        abort();
}

/* A broken expectation ends the run as a finding. */
inline void check(bool ok)
{
    if (!ok)
        abort();
}

} // namespace fuzzmem

#endif
