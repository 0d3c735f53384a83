/* A file in memory for fuzz targets whose readers take a path: one memfd per process whose
 * content each input replaces, reached as /proc/self/fd/N.  No disk I/O per input and
 * nothing left behind when libFuzzer ends the process. */
#ifndef RVI_FUZZ_MEMFILE_H
#define RVI_FUZZ_MEMFILE_H

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <dirent.h>
#include <errno.h>
#include <ftw.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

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

/* Removes a directory with everything in it. */
inline void remove_tree(const char* dir)
{
    nftw(
        dir, [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

/* Removes the scratch directories of this tag that processes no longer running left in base:
 * a process that libFuzzer ends on a time-out or a finding leaves through _Exit, which runs no
 * exit handler, so its directory is taken away by the next run instead. */
inline void remove_orphans(const char* base, const char* tag)
{
    std::string prefix = std::string("rvi_fuzz_") + tag + "_";
    DIR* d = opendir(base);
    if (d == nullptr)
        return;
    while (struct dirent* e = readdir(d)) {
        if (strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0)
            continue;
        char* end = nullptr;
        long pid = strtol(e->d_name + prefix.size(), &end, 10);
        if (end == e->d_name + prefix.size() || *end != '_' || pid <= 0)
            continue;
        if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            remove_tree((std::string(base) + "/" + e->d_name).c_str());
    }
    closedir(d);
}

/* A scratch directory for readers that need named files beside each other: made once per
 * process ("rvi_fuzz_<tag>_<pid>_XXXXXX", in memory when /dev/shm is there) and removed with
 * everything in it when the process ends; one that an ended run left is removed by the next
 * (remove_orphans).  With loadable set it holds libraries the process loads, and stays off
 * /dev/shm, which is often mounted without execute rights. */
inline const char* scratch_dir(const char* tag, bool loadable = false)
{
    static std::string dir;
    if (!dir.empty())
        return dir.c_str();
    for (const char* base : {"/dev/shm", "/tmp"}) {
        if (loadable && strcmp(base, "/dev/shm") == 0)
            continue;
        remove_orphans(base, tag);
        std::string tmpl =
            std::string(base) + "/rvi_fuzz_" + tag + "_" + std::to_string(static_cast<long>(getpid())) + "_XXXXXX";
        if (mkdtemp(tmpl.data()) != nullptr) {
            dir = tmpl;
            atexit([] { remove_tree(dir.c_str()); });
            return dir.c_str();
        }
    }
    abort();
}

} // namespace fuzzmem

#endif
